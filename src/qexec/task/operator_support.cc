#include "qexec/task/operator_support.h"

#include <cstring>

#include "base/logging.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/string/length_array.h"
#include "qexec/access/relation_accessor.h"
#include "types/dictionary_layouts.h"
#include "types/string_bridge.h"

vxlocot_ret_t vxlmqxop_ma_alloc(void **buf, size_t size, vxlodlma_args_t args, boolean) {
  auto *al = static_cast<vxlmrtms_t *>(args);
  *buf = size > kVxlmqxopMaxBlock
             ? nullptr
             : al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(size), 8, "qexec:op:ma");
  return *buf != nullptr ? OK_VXLOCOT_RET : FNOMEM_VXLOCOT_RET;
}

vxlocot_ret_t vxlmqxop_ma_free(void *, vxlodlma_args_t) {
  return OK_VXLOCOT_RET;
}

void *vxlmqxop_zalloc(vxlmrtms_t *al, ub8 size, const char *tag, ub1 align) {
  if (size > kVxlmqxopMaxBlock) return nullptr;
  void *p = al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(size + 8), align, tag);
  if (p != nullptr) memset(p, 0, size + 8);
  return p;
}

bool vxlmqxop_plan_key_collation(const vxloqc_enc_t *e, ub4 *coll) {
  *coll = 0;
  if (e == nullptr || e->type_vxloqc_enc_t != VXLOQC_ENC_TYPE_VARLEN) return true;
  const ub4 id = reinterpret_cast<const vxloqc_var_enc_t *>(e)->charset_id_vxloqc_var_enc_t;
  if (id == 0 || id == vxlostr_get_binary_charset_id()) return true;
  *coll = id;
  return vxlostr_get_charset_by_id(id) != nullptr;
}

bool vxlmqxop_is_collation_planned(const vxlotp_ehs *planned, const vxlotp_ehs *actual) {
  return vxlmqxop_is_collation_id_planned(vxlotp_ehs_collation(planned), actual);
}

bool vxlmqxop_is_collation_id_planned(ub4 want, const vxlotp_ehs *actual) {
  const CHARSET_INFO *planned = want != 0 ? vxlostr_get_charset_by_id(want) : nullptr;
  if (planned == nullptr) return true;
  const ub4 got = vxlotp_ehs_collation(actual);
  return got == want || vxlostr_get_charset_by_id(got) == planned;
}

const vxlmqxop_args_in_col_t *vxlmqxop_input_col(const vxlmqxop_args_ra_t *ref, ub4 colid) {
  for (ub4 k = 0; k < ref->n_cols_vxlmqxop_args_ra_t; k++) {
    const vxlmqxop_args_in_col_t *c = ref->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t[k];
    if (c != nullptr && c->col_id_vxlmqxop_args_in_col_t == colid) return c;
  }
  return nullptr;
}

ub4 vxlmqxop_input_slot(const vxlmqxop_args_ra_t *ref, ub4 colid) {
  const vxlmqxop_args_in_col_t *c = vxlmqxop_input_col(ref, colid);
  return c != nullptr ? c->buf_idx_vxlmqxop_args_in_col_t : kVxlmqxopNoSlot;
}

bool vxlmqxop_task_reads_partitions(const vxloqc_phyopt_t *op, const char *what) {
  const vxloqc_task_t *task = op->tsk_vxloqc_phyopt_t;
  if (task != nullptr && task->info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t == VXLOQC_IP_GRAN_PART)
    return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "%s refused: its task reads its inputs at granularity %u, not partition by partition",
              what, task != nullptr ? task->info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t : 0u);
  return false;
}

namespace {

// The value width (bytes) a fixed-width plan encoding gives, judged against the widths its kind
// has: a DATE is a YEAR (1), a DATE (4) or a DATETIME or TIME (8) and is read at that width
// whatever the plan says, so any other width has the kernels read past its values. Null when
// the width fits; otherwise what is wrong, for the log.
const char *plan_width_fault(const vxloqc_enc_t *e, ub4 *width) {
  switch (e->type_vxloqc_enc_t) {
    case VXLOQC_ENC_TYPE_DATE:
      *width = reinterpret_cast<const vxloqc_date_enc_t *>(e)->width_vxloqc_date_enc_t;
      return *width == 1 || *width == 4 || *width == 8 ? nullptr : "DATE";
    case VXLOQC_ENC_TYPE_DSB:
      *width = reinterpret_cast<const vxloqc_dsb_enc_t *>(e)->width_vxloqc_dsb_enc_t;
      return *width != 0 && *width <= 32 && (*width & (*width - 1)) == 0 ? nullptr : "DSB";
    case VXLOQC_ENC_TYPE_INTEGER:
      *width = reinterpret_cast<const vxloqc_inum_enc_t *>(e)->width_vxloqc_inum_enc_t;
      return *width == 1 || *width == 2 || *width == 4 || *width == 8 ? nullptr : "INTEGER";
    case VXLOQC_ENC_TYPE_FLOATING:
      *width = reinterpret_cast<const vxloqc_real_enc_t *>(e)->width_vxloqc_real_enc_t;
      return *width == 4 || *width == 8 ? nullptr : "FLOATING";
    default:
      return nullptr;
  }
}

}  // namespace

bool vxlmqxop_plan_enc_convertible(const vxloqc_enc_t *e) {
  if (e == nullptr) return false;
  ub4 width = 0;
  if (plan_width_fault(e, &width) != nullptr) return false;
  switch (e->type_vxloqc_enc_t) {
    case VXLOQC_ENC_TYPE_DATE:
    case VXLOQC_ENC_TYPE_DSB:
    case VXLOQC_ENC_TYPE_PVARLEN:
    case VXLOQC_ENC_TYPE_VARLEN:
    case VXLOQC_ENC_TYPE_INTEGER:
    case VXLOQC_ENC_TYPE_FLOATING:
      return true;
    case VXLOQC_ENC_TYPE_GDICT: {
      const ub4 wt = reinterpret_cast<const vxloqc_dict_enc_t *>(e)->dictwt_vxloqc_dict_enc_t;
      return wt > VXLOTPDT_DICTWT_INVAL && wt < VXLOTPDT_DICTWT_MAX;
    }
    default:
      return false;
  }
}

vxlmqxop_status_t vxlmqxop_kernel_status(const vxlmqxop_args_t *a, const char *op, const char *what,
                                         ub4 item, ub4 kernel_result) {
  const vxlmqxop_status_t s = vxlmqxop_status_from_kernel(kernel_result);
  if (s & VXLMQXOP_STATUS_ERROR)
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "%s (operator %u): %s %u failed (kernel result %u)", op,
                        a == nullptr ? 0u : static_cast<ub4>(a->opid_vxlmqxop_args_t), what, item,
                        kernel_result);
  return s;
}

vxlotp_ehs *vxlmqxop_plan_enc_stack(const vxloqc_enc_t *e, vxlodlma_t *ma, bool bits_ok) {
  if (e == nullptr) return nullptr;
  const bool bits = bits_ok && e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_NO_ENC;
  ub4 width = 0;
  if (const char *kind = plan_width_fault(e, &width)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "A plan encoding %s of %u bytes is refused: no value of the kind has that width",
                kind, width);
    return nullptr;
  }
  if (!bits && !vxlmqxop_plan_enc_convertible(e)) return nullptr;
  // A string encoding's collation is loaded here, at set-up: the kernels that read it only
  // find a loaded one (a load allocates and may read a file). An unknown id stays for the
  // operator to judge.
  if (e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_VARLEN)
    vxlostr_get_charset_by_id(
        reinterpret_cast<const vxloqc_var_enc_t *>(e)->charset_id_vxloqc_var_enc_t);
  else if (e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_PVARLEN)
    vxlostr_get_charset_by_id(
        reinterpret_cast<const vxloqc_pvar_enc_t *>(e)->charset_id_vxloqc_pvar_enc_t);
  return vxlotp_qcpenc_to_qexenc(e, ma);
}

const char *vxlmqxop_op_name(ub4 op, vxlmqxop_op_words words) {
  if (words == VXLMQXOP_OP_WORDS_AGGREGATE) {
    switch (op) {
      case VXLOQC_OPT_TYPE_SM:
        return "SUM";
      case VXLOQC_OPT_TYPE_CO:
        return "COUNT";
      case VXLOQC_OPT_TYPE_COSTR:
        return "COUNT of strings";
      case VXLOQC_OPT_TYPE_MN:
        return "MIN";
      case VXLOQC_OPT_TYPE_MX:
        return "MAX";
      default:
        break;
    }
  }
  // Indexed by operation code, five a line.
  // clang-format off
  static const char *const names[] = {
      /*  0 */ "0", "GT", "LT", "GE", "LE",
      /*  5 */ "EQ", "NSEQ", "TRUE", "NE", "SM",
      /* 10 */ "CO", "COSTR", "MN", "MX", "AVG",
      /* 15 */ "AND", "OR", "XOR", "ADD", "MUL",
      /* 20 */ "SUB", "DIV", "MOD", "NG", "MIN",
      /* 25 */ "CASE", "LIKE", "NOT_LIKE", "IS_NULL", "NOT_NULL",
      /* 30 */ "GREATEST", "LEAST", "TRIM", "FIND_IN_SET", "UPPER",
      /* 35 */ "LOWER", "STRCMP", "CONCAT", "CONCAT_WS", "CONVERT",
      /* 40 */ "SUBSTR", "LTRIM", "RTRIM", "RIGHT", "CHAR_LENGTH",
      /* 45 */ "LENGTH", "INSTR", "LPAD", "RPAD", "LOG",
      /* 50 */ "LOG10", "PI", "ABS", "ACOS", "ASIN",
      /* 55 */ "ATAN", "CEIL", "RO", "TR", "CEILING",
      /* 60 */ "COS", "COT", "DEGREES", "RADIANS", "EXP",
      /* 65 */ "FLOOR", "SQRT", "TAN", "SIN", "SIGN",
      /* 70 */ "DESC", "ASC", "EXYR", "EXMO", "EXDY",
      /* 75 */ "EXHR", "EXMIN", "EXSEC", "EXUSEC", "TO_DAYS",
      /* 80 */ "EXDATE", "CAST_AS_DATETIME", "CAST_AS_TIME", "CAST_STR_DATE", "EXWEEK",
      /* 85 */ "EXWEEKDAY", "DATEADD", "DATESUB", "TIMESTAMPDIFF", "MKCOL",
      /* 90 */ "CAST_INT", "CAST_DOUBLE", "CAST_DECIMAL", "CAST_VARCHAR", "DECOMPRESS",
      /* 95 */ "COMPRESS", "STR_TO_DATE", "DATE_FMT", "TIME_FMT"};
  // clang-format on
  static_assert(sizeof(names) / sizeof(names[0]) == VXLOQC_OPT_TYPE_END);
  return op < VXLOQC_OPT_TYPE_END ? names[op] : "an unknown operation";
}

bool vxlmqxop_out_col_holds(const vxlmqxop_args_t *args, const char *what, const vxlmqxra2_t *out,
                            ub4 pos, const vxlotp_ehs *e) {
  if (vxlmqxra2_col_holds(out, pos, e)) return true;
  const vxlmqxra2_column_t *oc =
      out != nullptr && pos < out->n_cols_vxlmqxra2 ? &out->cols_vxlmqxra2[pos] : nullptr;
  const bool nulls = vxlotp_ehs_has_nulls(e);
  vxlglog_log(
      VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
      "%s (operator %u): output column %u (%llu bits%s) cannot hold its values (%u bits%s)", what,
      static_cast<ub4>(args->opid_vxlmqxop_args_t), pos,
      oc != nullptr ? static_cast<unsigned long long>(oc->max_width_bits_vxlmqxra2_column) : 0ull,
      oc != nullptr && oc->is_nullable_vxlmqxra2_column ? ", NULLs" : "",
      e != nullptr ? e->width_vxlotp_ehs : 0, nulls ? ", NULLs" : "");
  return false;
}

bool vxlmqxop_inputs_out_of_step(const vxlmqxop_args_t *args, const char *what, const ub4 *pending,
                                 ub4 nin) {
  for (ub4 r = 0; r < nin; r++) {
    if (pending[r] == 0) continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "%s (operator %u): input %u has %u rows left where another input has none: "
                "the inputs' rows do not pair up",
                what, static_cast<ub4>(args->opid_vxlmqxop_args_t), r, pending[r]);
    return true;
  }
  return false;
}

ub4 vxlmqxop_rows_that_fit(const vxlmqxop_args_t *args, const char *what, const vxlmqx_col_t *in,
                           const vxlmqx_col_t *out, ub4 pos, ub4 nrows) {
  if (nrows == 0 || !vxlotp_ehs_is_var(in->encstack_vxlmqx_col)) return nrows;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const vxlmpr_rowsel_vlen_fp fit =
      ctx != nullptr && in->la_vxlmqx_col != nullptr
          ? vxlmpr_rowsel_vlen_fp_get(ctx, vxlmpr_dtype_get_from_enc(in->encstack_vxlmqx_col), 1)
          : nullptr;
  ub4 rows = 0, bytes = 0;
  if (fit != nullptr) fit(in->la_vxlmqx_col, 0, nrows, out->len_data_vxlmqx_col, &rows, &bytes);
  if (rows == 0)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "%s (operator %u): output column %u holds %u bytes a tile, and its next value is "
                "longer",
                what, static_cast<ub4>(args->opid_vxlmqxop_args_t), pos, out->len_data_vxlmqx_col);
  return rows;
}
