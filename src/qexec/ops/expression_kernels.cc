// The expression operator's node set-up and kernel choice: where each operand and result lives,
// the working kernel type of each operand, the decimal alignment of operands, the node kind, and
// the kernels that compute a node's value and its NULL bits.
//
// Choices that keep results right:
//   - a node is held to its kind's contract (expression_contract.h) before anything reads its
//     operands: operand count, each operand's kind and the kind of its encoding, the kind of its
//     result's encoding;
//   - a comparison with a constant works in DOUBLE when either side is FLOAT or DOUBLE, and in
//     a signed type of one more digit than the wider side when a signed side of lower precision
//     meets an unsigned one, so a negative constant never becomes a huge unsigned one;
//   - constants are converted once, at set-up; a constant's NULL state is its NULL flag alone;
//   - a constant in a slot that the kernels read a row a row (the contract's ROWS slots: the
//     casts, the functions of one value, CASE's condition, the connectives, the NULL tests) is
//     spread once over a column of the tile's capacity, after its conversion to the working
//     type, and is a column to the node from then on: the node answers as it would over a
//     column holding the constant in every row;
//   - a null-safe comparison is never NULL: its result's NULL bits are cleared, no NULL kernel
//     runs;
//   - every string operand and result names a collation the node knows (the string kernels
//     fail without one);
//   - a kernel that is not there (a family not built yet, an axis value outside its lists, an
//     operation without a kind) refuses the plan with the node, its operation and the family
//     named; nothing is ever called through null.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/logging.h"
#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/arith/column_const_arith.h"
#include "kernels/decimal/decimal_arith_float.h"
#include "kernels/decimal/decimal_cast.h"
#include "kernels/decimal/decimal_rescale.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "kernels/decimal/decimal_to_float.h"
#include "kernels/filter/filter.h"
#include "kernels/movement/bit_vector.h"
#include "kernels/movement/column_copy.h"
#include "kernels/movement/constant_column.h"
#include "kernels/registry/kernel_registry_module.h"
#include "kernels/string/string_layout.h"
#include "kernels/truth/expression_bits.h"
#include "kernels/truth/null_test.h"
#include "qexec/ops/expression_contract.h"
#include "qexec/ops/expression_internal.h"
#include "qexec/ops/expression_lookup.h"
#include "qexec/task/operator_support.h"
#include "types/string_bridge.h"

using namespace vxlmqxop_expr_2_impl;

namespace {

typedef vxlmqxop_expr_2_pr_type_t kind_t;

bool is_comparison(ub4 op) {
  return (op >= VXLOQC_OPT_TYPE_GT && op <= VXLOQC_OPT_TYPE_NSEQ) || op == VXLOQC_OPT_TYPE_NE;
}
bool is_connective(ub4 op) {
  return op == VXLOQC_OPT_TYPE_AND || op == VXLOQC_OPT_TYPE_OR || op == VXLOQC_OPT_TYPE_XOR;
}
// Operations whose kernels write one bit a row.
bool is_truth(ub4 op) {
  return is_comparison(op) || is_connective(op) || op == VXLOQC_OPT_TYPE_LIKE ||
         op == VXLOQC_OPT_TYPE_NOT_LIKE || op == VXLOQC_OPT_TYPE_IS_NULL ||
         op == VXLOQC_OPT_TYPE_NOT_NULL;
}
bool is_complex(vxlmpr_dtype d) {
  return d == VXLMPR_DTYPE_DSB16 || d == VXLMPR_DTYPE_DSB32;
}
bool is_signed(vxlmpr_dtype d) {
  return (d >= VXLMPR_DTYPE_SB1 && d <= VXLMPR_DTYPE_SB8) || is_complex(d);
}
bool is_unsigned(vxlmpr_dtype d) {
  return d <= VXLMPR_DTYPE_UB8;
}
bool is_floating(vxlmpr_dtype d) {
  return d == VXLMPR_DTYPE_FLOAT || d == VXLMPR_DTYPE_DOUBLE;
}

// Digits a kernel type holds; 0 for every type that is not a plain or wide integer.
ub4 precision(vxlmpr_dtype d) {
  switch (d) {
    case VXLMPR_DTYPE_UB1:
    case VXLMPR_DTYPE_SB1:
      return 3;
    case VXLMPR_DTYPE_UB2:
    case VXLMPR_DTYPE_SB2:
      return 5;
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
      return 10;
    case VXLMPR_DTYPE_UB8:
    case VXLMPR_DTYPE_SB8:
      return 19;
    case VXLMPR_DTYPE_DSB16:
      return 36;
    case VXLMPR_DTYPE_DSB32:
      return 72;
    default:
      return 0;
  }
}
vxlmpr_dtype type_for(ub4 p) {
  if (p > 36) return VXLMPR_DTYPE_DSB32;
  if (p > 18) return VXLMPR_DTYPE_DSB16;
  if (p > 9) return VXLMPR_DTYPE_SB8;
  if (p > 4) return VXLMPR_DTYPE_SB4;
  if (p > 2) return VXLMPR_DTYPE_SB2;
  return VXLMPR_DTYPE_SB1;
}

// A decimal constant's stored number as signed base-10^9 limbs, least significant first: three
// for a narrow one (SB1 .. SB8), four or eight for a wide one (DSB16, DSB32); 0 for another type.
ub4 decimal_limbs(vxlmpr_dtype t, const ub1 *p, sb4 (&limbs)[8]) {
  sb8 x = 0;
  switch (t) {
    case VXLMPR_DTYPE_SB1:
      x = vxlmpr_mem::Load<sb1>(p);
      break;
    case VXLMPR_DTYPE_SB2:
      x = vxlmpr_mem::Load<sb2>(p);
      break;
    case VXLMPR_DTYPE_SB4:
      x = vxlmpr_mem::Load<sb4>(p);
      break;
    case VXLMPR_DTYPE_SB8:
      x = vxlmpr_mem::Load<sb8>(p);
      break;
    case VXLMPR_DTYPE_DSB16:
    case VXLMPR_DTYPE_DSB32: {
      const ub4 n = t == VXLMPR_DTYPE_DSB16 ? 4 : 8;
      memcpy(limbs, p, n * sizeof(sb4));
      return n;
    }
    default:
      return 0;
  }
  constexpr sb8 kBase = 1000000000;
  limbs[0] = static_cast<sb4>(x % kBase);
  limbs[1] = static_cast<sb4>(x / kBase % kBase);
  limbs[2] = static_cast<sb4>(x / kBase / kBase);
  return 3;
}

// The value of a constant stored as type t with decimal exponent e (t one of UB1 .. SB8, FLOAT,
// DOUBLE, DSB16, DSB32; the buffer holds at least 8 bytes, 16 or 32 for a wide decimal) as a
// DOUBLE: a decimal's (a wide one, or a narrow one with e != 0) stored number x 10^e rounded
// once, like a column's; another type's value x 10^e, the power applied by division for a
// negative e so that 15 x 10^-1 is the double nearest 1.5.
double precision_as_double(vxlmpr_dtype t, sb4 e, const ub1 *p) {
  sb4 limbs[8];
  const ub4 n = decimal_limbs(t, p, limbs);
  if (n > 3 || (n == 3 && e != 0)) return vxlmpr_dsb_value_double(limbs, n, e);
  double v = 0;
  switch (t) {
    case VXLMPR_DTYPE_UB1:
      v = vxlmpr_mem::Load<ub1>(p);
      break;
    case VXLMPR_DTYPE_UB2:
      v = vxlmpr_mem::Load<ub2>(p);
      break;
    case VXLMPR_DTYPE_UB4:
      v = vxlmpr_mem::Load<ub4>(p);
      break;
    case VXLMPR_DTYPE_UB8:
      v = static_cast<double>(vxlmpr_mem::Load<ub8>(p));
      break;
    case VXLMPR_DTYPE_SB1:
      v = vxlmpr_mem::Load<sb1>(p);
      break;
    case VXLMPR_DTYPE_SB2:
      v = vxlmpr_mem::Load<sb2>(p);
      break;
    case VXLMPR_DTYPE_SB4:
      v = vxlmpr_mem::Load<sb4>(p);
      break;
    case VXLMPR_DTYPE_SB8:
      v = static_cast<double>(vxlmpr_mem::Load<sb8>(p));
      break;
    case VXLMPR_DTYPE_FLOAT:
      v = vxlmpr_mem::Load<float>(p);
      break;
    default:
      v = vxlmpr_mem::Load<double>(p);
      break;
  }
  if (e > 0) return v * std::pow(10.0, e);
  if (e < 0) return v / std::pow(10.0, -e);
  return v;
}

sb4 exponent(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  return h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_DSB
             ? reinterpret_cast<const vxlotp_eh_dsb *>(h)->exp_vxlotp_eh_dsb
             : 0;
}
vxlotp_date_type date_type(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  return h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_DATE
             ? reinterpret_cast<const vxlotp_eh_date *>(h)->type_vxlotp_eh_date
             : VXLOTP_DATE_INVALID;
}

bool is_const(const vxlmqxop_expr_2_opn_t *o) {
  return o != nullptr && o->type_vxlmqxop_expr_2_opn_t == VXLOQC_OPN_TYPE_CONST;
}
const vxlotp_ehs *ehs_of(const vxlmqxop_expr_2_opn_t *o) {
  return o != nullptr ? o->ehs_vxlmqxop_expr_2_opn_t : nullptr;
}
// Operand k of node n, a node of this kind, is a constant spread over the tile's rows.
bool spread(const vxlmqxop_expr_2_opt_t *n, vxlmqxop_expr_2_pr_type_t kind, ub4 k) {
  return is_const(arg(n, k)) &&
         vxlmqxop_expr_2_spreads_constant(kind, n->type_vxlmqxop_expr_2_opt_t, k);
}

// Heap bytes one expression operator's scratch columns may take together: a tile of 4,096 rows
// of 64 KiB strings, its lengths, and a few such columns beside it.
constexpr ub8 kScratchLimit = 1ull << 30;

// A scratch column of n rows for a value of working type w in stack e; key node id x 4 + slot.
vxlmqx_col_t *scratch_column(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 key,
                             const vxlotp_ehs *e, vxlmpr_dtype w, bool nulls, ub4 n) {
  vxlmqx_col_t *c =
      vxlmqxopusb_search_colid(st->sbuf_vxlmqxop_exprst_2_t, st->n_sbuf_vxlmqxop_exprst_2_t, key);
  if (c != nullptr) return c;
  if (st->n_sbuf_vxlmqxop_exprst_2_t >= st->cap_sbuf_vxlmqxop_exprst_2_t) return nullptr;
  const ub8 wbits = vxlmpr_dtype_get_width_bits(w);
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  ub8 data = 0, extra = 0;
  ub4 lw = 0;
  if (h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
    lw = static_cast<ub4>((wbits + 7) / 8);
    if (lw == 0) lw = 2;
    data =
        static_cast<ub8>(n) * reinterpret_cast<const vxlotp_eh_var *>(h)->max_width_vxlotp_eh_var;
    data = (data + lw - 1) / lw * lw;
    extra = static_cast<ub8>(n + 1) * lw;
  } else if (h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) {
    const auto *p = reinterpret_cast<const vxlotp_eh_pvar *>(h);
    data = static_cast<ub8>(n) *
           (static_cast<ub8>(p->length_width_vxlotp_eh_pvar) + p->max_width_vxlotp_eh_pvar);
  } else {
    data = (static_cast<ub8>(n) * (wbits == 0 ? 8 : wbits) + 7) / 8;
  }
  // Whole 64-bit words: the bit kernels write a tile's bits a word at a time.
  data = (data + 7) & ~7ull;
  const ub8 size = data + extra + 8 + (n + 7) / 8 + 8;
  if (size > 0xFFFFFFF0u || key > 0xFFFF) return nullptr;
  // A plan's widths and tile rows size these columns, and nothing else bounds what they take
  // from the heap: one operator's scratch columns together stay within kScratchLimit.
  ub8 taken = size;
  for (ub4 s = 0; s < st->n_sbuf_vxlmqxop_exprst_2_t; s++)
    taken += st->sbuf_vxlmqxop_exprst_2_t[s].size_vxlmqxopusb;
  if (taken > kScratchLimit) {
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Expression (operator %u): scratch columns of %llu bytes exceed the operator's %llu",
        static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
        static_cast<unsigned long long>(taken), static_cast<unsigned long long>(kScratchLimit));
    return nullptr;
  }
  c = vxlmqxopusb_alloc(a->base_vxlmqxop_expr_2_args_t.allocator_vxlmqxop_args_t,
                        &st->sbuf_vxlmqxop_exprst_2_t[st->n_sbuf_vxlmqxop_exprst_2_t], size, key,
                        "rav2:expr:opstate:scratch_buf");
  if (c == nullptr) return nullptr;
  st->n_sbuf_vxlmqxop_exprst_2_t++;
  memset(c->data_vxlmqx_col, 0, size);
  c->len_data_vxlmqx_col = static_cast<ub4>(data);
  c->encstack_vxlmqx_col = const_cast<vxlotp_ehs *>(e);
  c->has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
  if (lw != 0) {
    c->la_vxlmqx_col = c->data_vxlmqx_col + data;
    c->nullbitvec_vxlmqx_col = nullptr;
  } else {
    c->nullbitvec_vxlmqx_col = c->data_vxlmqx_col + size;
  }
  c->nullbitvec_startidx_vxlmqx_col = 0;
  return c;
}

// A padded constant's slot in bytes (its stack's width); 0 for a constant of another kind.
ub8 padded_slot(const vxlmqxop_expr_2_const_t *k) {
  const vxlotp_ehs *e = k->base_vxlmqxop_expr_2_const_t.ehs_vxlmqxop_expr_2_opn_t;
  return vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR) ? (e->width_vxlotp_ehs + 7ull) / 8 : 0;
}

// A padded constant is one slot: its length in the header's length width, then its bytes. Its
// kernels copy the whole slot (CASE) and read the bytes its length names (COMPRESS, the
// comparisons), so the slot must hold the length field and no more bytes than the longest
// constant (its buffer is sized to it), and a length must lie within the slot's value area,
// the header's max width and the bytes the plan gave. Why such a constant is refused; nullptr
// when it is not (or is no padded constant).
const char *padded_constant_fault(const vxlmqxop_expr_2_const_t *k) {
  const vxlotp_eh *h = vxlotp_ehs_top(k->base_vxlmqxop_expr_2_const_t.ehs_vxlmqxop_expr_2_opn_t);
  if (h == nullptr || h->type_vxlotp_eh != VXLOTP_ETYPE_PVAR) return nullptr;
  const auto *p = reinterpret_cast<const vxlotp_eh_pvar *>(h);
  const ub4 lw = p->length_width_vxlotp_eh_pvar;
  const ub8 slot = padded_slot(k);
  if ((lw != 1 && lw != 2 && lw != 4 && lw != 8) || slot < lw)
    return "a padded constant's slot cannot hold its length";
  if (slot > 0xFFFFull + 8) return "a padded constant's slot is longer than 65543 bytes";
  if (k->isnull_vxlmqxop_expr_2_const_t) return nullptr;
  if (k->len_vxlmqxop_expr_2_const_t < lw)
    return "a padded constant is shorter than its length field";
  ub8 m = 0;
  for (ub4 b = 0; b < lw; b++) m |= static_cast<ub8>(k->val_vxlmqxop_expr_2_const_t[b]) << (8 * b);
  if (m > slot - lw || m > p->max_width_vxlotp_eh_pvar || m > k->len_vxlmqxop_expr_2_const_t - lw)
    return "a padded constant's length exceeds its slot";
  return nullptr;
}

// A constant as a one-row column: max(length, 32, a padded constant's slot) data bytes, then
// the byte of its NULL bit.
vxlmqx_col_t *constant_column(vxlmqxop_expr_2_args_t *a, const vxlmqxop_expr_2_const_t *k) {
  vxlmrtms_t *al = a->base_vxlmqxop_expr_2_args_t.allocator_vxlmqxop_args_t;
  auto *c = static_cast<vxlmqx_col_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqx_col_t), "rav2:expr:opstate:const_buf"));
  ub4 len = k->len_vxlmqxop_expr_2_const_t > 32 ? k->len_vxlmqxop_expr_2_const_t : 32;
  if (padded_slot(k) > len) len = static_cast<ub4>(padded_slot(k));
  auto *buf = static_cast<ub1 *>(vxlmqxop_zalloc(al, len + 16ull, "rav2:expr:opstate:const_data"));
  if (c == nullptr || buf == nullptr) return nullptr;
  vxlotp_ehs *e = k->base_vxlmqxop_expr_2_const_t.ehs_vxlmqxop_expr_2_opn_t;
  c->data_vxlmqx_col = buf;
  c->len_data_vxlmqx_col = len;
  c->used_data_vxlmqx_col = len;
  c->encstack_vxlmqx_col = e;
  c->has_nulls_vxlmqx_col = k->isnull_vxlmqxop_expr_2_const_t ? TRUE : FALSE;
  c->nullbitvec_startidx_vxlmqx_col = 0;
  c->nullbitvec_vxlmqx_col = k->isnull_vxlmqxop_expr_2_const_t ? buf + len + 8 : nullptr;
  if (k->isnull_vxlmqxop_expr_2_const_t) buf[len + 7] = 0xFF;
  if (k->is_varlen_const) {
    const ub4 lw = vxlmqxra2_la_width(e) != 0 ? vxlmqxra2_la_width(e) : 2;
    auto *la = static_cast<ub1 *>(vxlmqxop_zalloc(al, 8, "rav2:expr:opstate:const_la"));
    if (la == nullptr) return nullptr;
    const ub8 v = k->isnull_vxlmqxop_expr_2_const_t ? ~0ull : k->len_vxlmqxop_expr_2_const_t;
    memcpy(la, &v, lw);
    c->la_vxlmqx_col = la;
    c->nullbitvec_vxlmqx_col = nullptr;
  }
  return c;
}

// The collation of a variable-length stack's top header; NULL for any other stack or an
// unknown id (a string of an unknown one refuses the plan: vxlmqxop_expr_2_check_collations).
const CHARSET_INFO *var_collation(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr || h->type_vxlotp_eh != VXLOTP_ETYPE_VAR) return nullptr;
  return vxlostr_get_charset_by_id(
      reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var);
}

bool is_pad(ub4 op) {
  return op == VXLOQC_OPT_TYPE_LPAD || op == VXLOQC_OPT_TYPE_RPAD;
}

// Logs that a string of node n names a collation the node does not know; returns false.
bool refuse_collation(vxlmqxop_expr_2_args_t *a, const vxlmqxop_expr_2_opt_t *n, ub4 k, ub4 id) {
  char what[24] = "the result";
  if (k < 3) snprintf(what, sizeof what, "operand %u", k + 1);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Expression (operator %u), node %u (%s): %s is a string of collation %u, which the "
              "node does not know",
              static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
              n->id_vxlmqxop_expr_2_opt_t, vxlmqxop_op_name(n->type_vxlmqxop_expr_2_opt_t), what,
              id);
  return false;
}

// The integer of kernel type t at p, a negative one as 0; false for a type that is not one of
// the eight integers.
bool read_count(vxlmpr_dtype t, const ub1 *p, ub8 *count) {
  auto take = [&](auto v) {
    *count = v < 0 ? 0 : static_cast<ub8>(v);
    return true;
  };
  switch (t) {
    case VXLMPR_DTYPE_UB1: {
      ub1 v;
      memcpy(&v, p, 1);
      return take(v);
    }
    case VXLMPR_DTYPE_UB2: {
      ub2 v;
      memcpy(&v, p, 2);
      return take(v);
    }
    case VXLMPR_DTYPE_UB4: {
      ub4 v;
      memcpy(&v, p, 4);
      return take(v);
    }
    case VXLMPR_DTYPE_UB8: {
      ub8 v;
      memcpy(&v, p, 8);
      return take(v);
    }
    case VXLMPR_DTYPE_SB1: {
      sb1 v;
      memcpy(&v, p, 1);
      return take(v);
    }
    case VXLMPR_DTYPE_SB2: {
      sb2 v;
      memcpy(&v, p, 2);
      return take(v);
    }
    case VXLMPR_DTYPE_SB4: {
      sb4 v;
      memcpy(&v, p, 4);
      return take(v);
    }
    case VXLMPR_DTYPE_SB8: {
      sb8 v;
      memcpy(&v, p, 8);
      return take(v);
    }
    default:
      return false;
  }
}

// The padding kernels write up to target x (widest character) bytes a row into a result area
// of n x the result's maximum width: a target whose rows may not fit their share is refused.
// The target must be a constant (the kernels read one value); a NULL or negative one writes no
// bytes. A target of another type has no kernel, which the lookup refuses.
bool pad_target_fits(const vxlmqxop_expr_2_opt_t *n, const vxlmqxop_expr_2_fp_state_t *fs,
                     const vxlotp_ehs *const ehs[4]) {
  const vxlmqxop_expr_2_opn_t *o = arg(n, 1);
  if (!is_const(o)) return false;
  if (reinterpret_cast<const vxlmqxop_expr_2_const_t *>(o)->isnull_vxlmqxop_expr_2_const_t)
    return true;
  const vxlmqx_col_t *c = fs->bufs_vxlmqxop_expr_2_fp_state_t[1];
  ub8 chars = 0;
  if (c == nullptr ||
      !read_count(fs->dtypes_vxlmqxop_expr_2_fp_state_t[1], c->data_vxlmqx_col, &chars))
    return true;
  const vxlotp_eh *h = vxlotp_ehs_top(ehs[3]);
  if (h == nullptr || h->type_vxlotp_eh != VXLOTP_ETYPE_VAR)
    return true;  // no string result: no kernel
  ub8 widest = 1;
  for (ub4 k : {0u, 2u}) {
    const CHARSET_INFO *cs = var_collation(ehs[k]);
    if (cs != nullptr && static_cast<ub8>(vxlostr_charset_maxlen(cs)) > widest)
      widest = static_cast<ub8>(vxlostr_charset_maxlen(cs));
  }
  const ub8 max_width = reinterpret_cast<const vxlotp_eh_var *>(h)->max_width_vxlotp_eh_var;
  return chars <= max_width / widest;
}

// The kernel family named when a node has no kernel.
struct Lookup {
  vxlmpr_family_id fid = VXLMPR_FID_COUNT;
  vxlmpr_any_fp fp = nullptr;
};

// Every kernel outside the lookup table is found here too, so that each choice is logged alike.
vxlmpr_any_fp find_kernel(const vxlmpr_ctx_t *ctx, vxlmpr_family_id fid,
                          std::initializer_list<ub4> values) {
  return ctx != nullptr ? vxlmqxop_expr_2_find_kernel(ctx, fid, values.begin(),
                                                      static_cast<ub4>(values.size()))
                        : nullptr;
}

bool refuse_kernel(vxlmqxop_expr_2_args_t *a, const vxlmqxop_expr_2_opt_t *n, const char *which,
                   vxlmpr_family_id fid, const vxlmqxop_expr_2_fp_state_t *fs) {
  const ub4 id = n->id_vxlmqxop_expr_2_opt_t, op = n->type_vxlmqxop_expr_2_opt_t;
  if (fid >= VXLMPR_FID_COUNT &&
      fs->type_vxlmqxop_expr_2_fp_state_t == VXLMQXOP_EXPR_2_PR_TYPE_NONE) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Expression (operator %u), node %u (%s): no %s kernel: the operation with %u "
                "operands has no node kind",
                static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t), id,
                vxlmqxop_op_name(op), which, static_cast<ub4>(n->nargs_vxlmqxop_expr_2_opt_t));
  } else if (fid >= VXLMPR_FID_COUNT) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Expression (operator %u), node %u (%s): no %s kernel: no kernel family takes "
                "these operands "
                "(types %u, %u, %u, result %u)",
                static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t), id,
                vxlmqxop_op_name(op), which,
                static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[0]),
                static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[1]),
                static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[2]),
                static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[3]));
  } else {
    const bool built = vxlmpr_families[fid].find_vxlmpr_family_entry != nullptr;
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Expression (operator %u), node %u (%s): no %s kernel: %s %s (types %u, %u, %u, result %u)",
        static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t), id,
        vxlmqxop_op_name(op), which, vxlmpr_families[fid].name_vxlmpr_family_entry,
        built ? "has no kernel for these axis values" : "family not built yet",
        static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[0]),
        static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[1]),
        static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[2]),
        static_cast<ub4>(fs->dtypes_vxlmqxop_expr_2_fp_state_t[3]));
  }
  return false;
}

// Names of a contract's operand and result kinds, for the refusal's line.
const char *takes_name(ub1 t) {
  switch (t) {
    case VXLMQXOP_EXPR_2_TAKES_COL:
      return "a column";
    case VXLMQXOP_EXPR_2_TAKES_CONST:
      return "a constant";
    case VXLMQXOP_EXPR_2_TAKES_OPT:
      return "an operation's result";
    case VXLMQXOP_EXPR_2_TAKES_TILE:
      return "a column or an operation's result";
    default:
      return "nothing";
  }
}
const char *writes_name(ub1 r) {
  switch (r) {
    case VXLMQXOP_EXPR_2_WRITES_BV:
      return "a bit vector";
    case VXLMQXOP_EXPR_2_WRITES_FIXED:
      return "a fixed-width value";
    case VXLMQXOP_EXPR_2_WRITES_VAR:
      return "a variable-length string";
    case VXLMQXOP_EXPR_2_WRITES_PVAR:
      return "a padded string";
    default:
      return "an encoding without a kind";
  }
}

const char *reads_name(ub1 k) {
  switch (k) {
    case VXLMQXOP_EXPR_2_READS_BV:
      return "a bit vector";
    case VXLMQXOP_EXPR_2_READS_FIXED:
      return "a fixed-width value";
    case VXLMQXOP_EXPR_2_READS_DECIMAL:
      return "a decimal";
    case VXLMQXOP_EXPR_2_READS_DATE:
      return "a date or time";
    case VXLMQXOP_EXPR_2_READS_VAR:
      return "a variable-length string";
    case VXLMQXOP_EXPR_2_READS_PVAR:
      return "a padded string";
    default:
      return "of an encoding without a kind";
  }
}

// A result stack of a kind the node's kernels cannot write is refused; `where` names the stack.
bool result_fits(vxlmqxop_args_t *base, const vxlmqxop_expr_2_opt_t *n,
                 const vxlmqxop_expr_2_contract_t *c, const vxlotp_ehs *e, const char *where) {
  const ub1 r = vxlmqxop_expr_2_result_class(e);
  if ((r & c->results) != 0) return true;
  char why[160];
  snprintf(why, sizeof why, "%s is %s, which the operation's kernels cannot write", where,
           writes_name(r));
  return refuse(base, why, n->id_vxlmqxop_expr_2_opt_t, n->type_vxlmqxop_expr_2_opt_t);
}

// The operands whose values a node of this kind compares, orders or chooses between (first and
// second, 0-based; first == second for none).
struct value_pair {
  ub4 first, second;
};
value_pair compared_operands(vxlmqxop_expr_2_pr_type_t kind) {
  switch (kind) {
    case VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_COL:
    case VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_CONST:
    case VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_COL:
    case VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_CONST:
    case VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL:
    case VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST:
    case VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL:
      return {0, 1};
    case VXLMQXOP_EXPR_2_PR_TYPE_CASE:
      return {1, 2};
    default:
      return {0, 0};
  }
}

const char *date_type_name(vxlotp_date_type t) {
  switch (t) {
    case VXLOTP_DATE:
      return "a DATE";
    case VXLOTP_DATE_TIME:
      return "a DATETIME";
    case VXLOTP_TIME:
      return "a TIME";
    case VXLOTP_YEAR:
      return "a YEAR";
    default:
      return "a value of no date type";
  }
}

// The operations that compute with their operands' numbers.
bool computes_with_numbers(ub4 op) {
  return op == VXLOQC_OPT_TYPE_ADD || op == VXLOQC_OPT_TYPE_SUB || op == VXLOQC_OPT_TYPE_MUL ||
         op == VXLOQC_OPT_TYPE_DIV || op == VXLOQC_OPT_TYPE_MOD;
}

// Packed values of two date types are different numbers for one instant (a DATE is
// year << 9 | month << 5 | day, a DATETIME the same day shifted by 46 bits with a year * 13
// term), and a packed date is no number its host would compare or compute with (there DATE
// 2024-02-28 beside a number is 20240228), so the kernels' integer comparison of a date with a
// date of another type or with a number, and their arithmetic on a date, answer nothing the
// values mean. A plan casts one side first; a node using the packed values as they are is
// refused. Dates of one type order as their packed values do, so they compare, and GREATEST,
// LEAST and CASE choose between them.
bool date_types_agree(vxlmqxop_args_t *base, const vxlmqxop_expr_2_opt_t *n,
                      vxlmqxop_expr_2_pr_type_t kind) {
  const value_pair p = compared_operands(kind);
  if (p.first == p.second || p.second >= n->nargs_vxlmqxop_expr_2_opt_t) return true;
  const vxlotp_date_type a = date_type(ehs_of(arg(n, p.first))),
                         b = date_type(ehs_of(arg(n, p.second)));
  if (a == VXLOTP_DATE_INVALID && b == VXLOTP_DATE_INVALID) return true;
  char why[160];
  if (computes_with_numbers(n->type_vxlmqxop_expr_2_opt_t)) {
    const ub4 k = a != VXLOTP_DATE_INVALID ? p.first : p.second;
    snprintf(why, sizeof why, "operand %u is %s, whose packed value is no number to compute with",
             k + 1, date_type_name(a != VXLOTP_DATE_INVALID ? a : b));
    return refuse(base, why, n->id_vxlmqxop_expr_2_opt_t, n->type_vxlmqxop_expr_2_opt_t);
  }
  if (a == b) return true;
  snprintf(why, sizeof why, "operands %u and %u are %s and %s, whose packed values do not compare",
           p.first + 1, p.second + 1, date_type_name(a), date_type_name(b));
  return refuse(base, why, n->id_vxlmqxop_expr_2_opt_t, n->type_vxlmqxop_expr_2_opt_t);
}

// WEEK and WEEKDAY read a DATE or a DATETIME. A TIME has no date of its own: its bits read as a
// DATETIME give the zero date (the kernels then take the clock's date, whatever the TIME's
// sign or days) or, from 32 hours on, a day of year 0. A plan places a TIME on a date first.
bool week_of_a_date(vxlmqxop_args_t *base, const vxlmqxop_expr_2_opt_t *n,
                    vxlmqxop_expr_2_pr_type_t kind) {
  if (kind != VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK || date_type(ehs_of(arg(n, 0))) != VXLOTP_TIME)
    return true;
  return refuse(base, "operand 1 is a TIME, which has no date to take a week or weekday of",
                n->id_vxlmqxop_expr_2_opt_t, n->type_vxlmqxop_expr_2_opt_t);
}

// DATE_ADD's and DATE_SUB's amount, WEEK's and WEEKDAY's mode, SUBSTR's position and length,
// RIGHT's count and the LPAD and RPAD target count whole units, and their kernels take the
// stored number as that count: a decimal with a fraction or a positive exponent is no such count
// (the amount 2.00 stored as 200 at exponent -2 moved a date by 200 days, SUBSTR from 2.00 began
// at character 200). A plan rounds such a value to an integer first; a node handing it over as
// it is is refused. The operands that count, as bits of their positions.
ub4 counting_operands(ub4 op, vxlmqxop_expr_2_pr_type_t kind) {
  if (op == VXLOQC_OPT_TYPE_DATEADD || op == VXLOQC_OPT_TYPE_DATESUB ||
      kind == VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK || op == VXLOQC_OPT_TYPE_RIGHT ||
      op == VXLOQC_OPT_TYPE_LPAD || op == VXLOQC_OPT_TYPE_RPAD)
    return 1u << 1;
  if (op == VXLOQC_OPT_TYPE_SUBSTR) return 1u << 1 | 1u << 2;
  return 0;
}

bool counts_whole_units(vxlmqxop_args_t *base, const vxlmqxop_expr_2_opt_t *n,
                        vxlmqxop_expr_2_pr_type_t kind) {
  const ub4 op = n->type_vxlmqxop_expr_2_opt_t, counting = counting_operands(op, kind);
  for (ub4 k = 1; k < n->nargs_vxlmqxop_expr_2_opt_t && k < 3; k++) {
    const sb4 e = exponent(ehs_of(arg(n, k)));
    if ((counting & 1u << k) == 0 || e == 0) continue;
    char why[160];
    snprintf(why, sizeof why,
             "operand %u is a decimal of exponent %d, where the operation counts whole units",
             k + 1, e);
    return refuse(base, why, n->id_vxlmqxop_expr_2_opt_t, op);
  }
  return true;
}

// The node against its kind's contract: operand count, each operand's kind, the result's
// encoding kind. Checked before anything else reads the operands.
bool keeps_contract(vxlmqxop_expr_2_args_t *a, const vxlmqxop_expr_2_opt_t *n,
                    vxlmqxop_expr_2_pr_type_t kind) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_expr_2_args_t;
  const ub4 op = n->type_vxlmqxop_expr_2_opt_t, id = n->id_vxlmqxop_expr_2_opt_t,
            nargs = n->nargs_vxlmqxop_expr_2_opt_t;
  const vxlmqxop_expr_2_contract_t *c = vxlmqxop_expr_2_contract_of(kind, op);
  if (c == nullptr || nargs < c->min_args || nargs > c->max_args) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Expression (operator %u), node %u (%s): no main kernel: the operation with %u "
                "operands has no node kind",
                static_cast<ub4>(base->opid_vxlmqxop_args_t), id, vxlmqxop_op_name(op), nargs);
    return false;
  }
  for (ub4 k = 0; k < nargs; k++) {
    const vxlmqxop_expr_2_opn_t *o = arg(n, k);
    if (o == nullptr) return refuse(base, "an operand is missing", id, op);
    const ub1 got = vxlmqxop_expr_2_operand_class(o->type_vxlmqxop_expr_2_opn_t);
    if ((got & c->operands[k]) != 0) continue;
    if (got == 0)
      return refuse(base, "an operand is neither a column, an operation nor a constant", id, op);
    char why[160];
    snprintf(why, sizeof why, "operand %u is %s, where the operation takes only %s", k + 1,
             takes_name(got), takes_name(c->operands[k]));
    return refuse(base, why, id, op);
  }
  // Each operand's encoding, whatever its shape: the kernels read it as their slot's kind.
  for (ub4 k = 0; k < nargs; k++) {
    const ub1 kind = vxlmqxop_expr_2_operand_kind(ehs_of(arg(n, k)));
    if ((kind & c->reads[k]) != 0) continue;
    char why[160];
    snprintf(why, sizeof why, "operand %u is %s, which the operation's kernels do not read there",
             k + 1, reads_name(kind));
    return refuse(base, why, id, op);
  }
  if (!date_types_agree(base, n, kind) || !week_of_a_date(base, n, kind) ||
      !counts_whole_units(base, n, kind))
    return false;
  const vxlotp_ehs *result = n->base_vxlmqxop_expr_2_opt_t.ehs_vxlmqxop_expr_2_opn_t;
  if (!result_fits(base, n, c, result, "the result's encoding")) return false;
  if (c->copies != 0 && vxlmqxop_expr_2_result_class(ehs_of(arg(n, c->copies - 1u))) !=
                            vxlmqxop_expr_2_result_class(result)) {
    char why[160];
    snprintf(why, sizeof why,
             "operand %u is copied into the result as it is, and its encoding is not of the "
             "result's kind",
             static_cast<ub4>(c->copies));
    return refuse(base, why, id, op);
  }
  return true;
}

// How an operation's node kind follows from its operands: most operations have one kind
// whatever their operands; comparisons and two-operand arithmetic take it from which operands
// are constants, the date operations from whether an operand is a TIME.
enum class kind_rule : ub1 {
  kFixed,       // kind
  kPredicate,   // two operands: BPRED_COL_COL, _COL_CONST, _CONST_COL or _CONST_CONST
  kConnective,  // two operands: kind
  kArithmetic,  // two operands: BEXPR_COL_COL, _COL_CONST or _CONST_COL (a constant first wins)
  kByTime,      // time_kind when the first operand is a TIME, else kind
  kDateArith,   // by the date types of both operands (date_arith_kind)
};

struct kind_entry {
  kind_rule rule;
  kind_t kind;
  kind_t time_kind;
};
constexpr kind_entry entry(kind_rule rule, kind_t kind = VXLMQXOP_EXPR_2_PR_TYPE_NONE,
                           kind_t time_kind = VXLMQXOP_EXPR_2_PR_TYPE_NONE) {
  return {rule, kind, time_kind};
}

// The rule of every operation code; a code without an entry (0, NG, TRUE, the aggregates, PI,
// SIGN, DESC, ASC, CEILING) has no kind.
constexpr std::array<kind_entry, VXLOQC_OPT_TYPE_END> kKinds = [] {
  std::array<kind_entry, VXLOQC_OPT_TYPE_END> t{};
  using R = kind_rule;
  // clang-format off
  for (ub4 op : {VXLOQC_OPT_TYPE_GT, VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_LE,
                 VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ, VXLOQC_OPT_TYPE_NE})
    t[op] = entry(R::kPredicate);
  for (ub4 op : {VXLOQC_OPT_TYPE_AND, VXLOQC_OPT_TYPE_OR, VXLOQC_OPT_TYPE_XOR})
    t[op] = entry(R::kConnective, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY);
  for (ub4 op : {VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_MUL, VXLOQC_OPT_TYPE_SUB,
                 VXLOQC_OPT_TYPE_DIV, VXLOQC_OPT_TYPE_MOD, VXLOQC_OPT_TYPE_MIN,
                 VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST, VXLOQC_OPT_TYPE_STRCMP})
    t[op] = entry(R::kArithmetic);
  for (ub4 op : {VXLOQC_OPT_TYPE_EXYR, VXLOQC_OPT_TYPE_EXMO, VXLOQC_OPT_TYPE_EXDY,
                 VXLOQC_OPT_TYPE_EXHR, VXLOQC_OPT_TYPE_EXMIN, VXLOQC_OPT_TYPE_EXSEC,
                 VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_TO_DAYS, VXLOQC_OPT_TYPE_EXDATE})
    t[op] = entry(R::kByTime, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT,
                  VXLMQXOP_EXPR_2_PR_TYPE_TIME_EXTRACT);
  for (ub4 op : {VXLOQC_OPT_TYPE_DATEADD, VXLOQC_OPT_TYPE_DATESUB, VXLOQC_OPT_TYPE_TIMESTAMPDIFF})
    t[op] = entry(R::kDateArith);
  for (ub4 op : {VXLOQC_OPT_TYPE_LOG, VXLOQC_OPT_TYPE_LOG10, VXLOQC_OPT_TYPE_ABS,
                 VXLOQC_OPT_TYPE_ACOS, VXLOQC_OPT_TYPE_ASIN, VXLOQC_OPT_TYPE_ATAN,
                 VXLOQC_OPT_TYPE_CEIL, VXLOQC_OPT_TYPE_COS, VXLOQC_OPT_TYPE_COT,
                 VXLOQC_OPT_TYPE_DEGREES, VXLOQC_OPT_TYPE_RADIANS, VXLOQC_OPT_TYPE_EXP,
                 VXLOQC_OPT_TYPE_FLOOR, VXLOQC_OPT_TYPE_SQRT, VXLOQC_OPT_TYPE_TAN,
                 VXLOQC_OPT_TYPE_SIN})
    t[op] = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_UNARY_MATH);
  t[VXLOQC_OPT_TYPE_CAST_AS_DATETIME] = entry(R::kByTime, VXLMQXOP_EXPR_2_PR_TYPE_CAST_DATETIME,
                                              VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_DATETIME);
  t[VXLOQC_OPT_TYPE_CAST_AS_TIME]     = entry(R::kByTime, VXLMQXOP_EXPR_2_PR_TYPE_CAST_AS_TIME,
                                              VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_TIME);
  t[VXLOQC_OPT_TYPE_CASE]             = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CASE);
  t[VXLOQC_OPT_TYPE_LIKE]             = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_LIKE);
  t[VXLOQC_OPT_TYPE_NOT_LIKE]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_NOT_LIKE);
  t[VXLOQC_OPT_TYPE_IS_NULL]          = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_ISNULL);
  t[VXLOQC_OPT_TYPE_NOT_NULL]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_NOTNULL);
  t[VXLOQC_OPT_TYPE_TRIM]             = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_TRIM);
  t[VXLOQC_OPT_TYPE_LTRIM]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_LTRIM);
  t[VXLOQC_OPT_TYPE_RTRIM]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_RTRIM);
  t[VXLOQC_OPT_TYPE_FIND_IN_SET]      = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_FIND_IN_SET);
  t[VXLOQC_OPT_TYPE_UPPER]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_UPPER);
  t[VXLOQC_OPT_TYPE_LOWER]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_LOWER);
  t[VXLOQC_OPT_TYPE_CONCAT]           = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CONCAT);
  t[VXLOQC_OPT_TYPE_CONCAT_WS]        = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CONCAT_WS);
  t[VXLOQC_OPT_TYPE_CONVERT]          = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CONVERT);
  t[VXLOQC_OPT_TYPE_SUBSTR]           = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_STRING_SUBSTR);
  t[VXLOQC_OPT_TYPE_RIGHT]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_RIGHT);
  t[VXLOQC_OPT_TYPE_CHAR_LENGTH]      = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CHAR_LENGTH);
  t[VXLOQC_OPT_TYPE_LENGTH]           = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_LENGTH);
  t[VXLOQC_OPT_TYPE_INSTR]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_INSTR);
  t[VXLOQC_OPT_TYPE_LPAD]             = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_LPAD);
  t[VXLOQC_OPT_TYPE_RPAD]             = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_RPAD);
  t[VXLOQC_OPT_TYPE_RO]               = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_ROUND);
  t[VXLOQC_OPT_TYPE_TR]               = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_TR);
  t[VXLOQC_OPT_TYPE_CAST_STR_DATE]    = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CAST_STR_DATE);
  t[VXLOQC_OPT_TYPE_EXWEEK]           = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK);
  t[VXLOQC_OPT_TYPE_EXWEEKDAY]        = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK);
  t[VXLOQC_OPT_TYPE_MKCOL]            = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_MKCOL);
  t[VXLOQC_OPT_TYPE_CAST_INT]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_BV_TO_INT);
  t[VXLOQC_OPT_TYPE_CAST_DOUBLE]      = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_DECIMAL_TO_FLOAT);
  t[VXLOQC_OPT_TYPE_CAST_DECIMAL]     = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CAST_AS_DECIMAL);
  t[VXLOQC_OPT_TYPE_CAST_VARCHAR]     = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_CAST_VARCHAR);
  t[VXLOQC_OPT_TYPE_DECOMPRESS]       = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_DECOMPRESS);
  t[VXLOQC_OPT_TYPE_COMPRESS]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_COMPRESS);
  t[VXLOQC_OPT_TYPE_STR_TO_DATE]      = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_STR_TO_DATE);
  t[VXLOQC_OPT_TYPE_DATE_FMT]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_DATE_FMT);
  t[VXLOQC_OPT_TYPE_TIME_FMT]         = entry(R::kFixed, VXLMQXOP_EXPR_2_PR_TYPE_TIME_FMT);
  // clang-format on
  return t;
}();

// DATEADD, DATESUB and TIMESTAMPDIFF: a DATETIME and a TIME, or a TIME and a DATETIME, are a
// difference; otherwise an addition to a DATETIME or DATE, or to a TIME.
kind_t date_arith_kind(vxlotp_date_type t1, vxlotp_date_type t2) {
  if (t1 == VXLOTP_DATE_TIME)
    return t2 == VXLOTP_TIME ? VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_DATETIME
                             : VXLMQXOP_EXPR_2_PR_TYPE_DATEADD;
  if (t1 == VXLOTP_TIME)
    return t2 == VXLOTP_DATE_TIME ? VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_TIME
                                  : VXLMQXOP_EXPR_2_PR_TYPE_DATEADD_TIME;
  return t2 == VXLOTP_TIME ? VXLMQXOP_EXPR_2_PR_TYPE_DATEADD_TIME : VXLMQXOP_EXPR_2_PR_TYPE_DATEADD;
}

}  // namespace

vxlmqxop_expr_2_pr_type_t vxlmqxop_expr_2_kind(const vxlmqxop_expr_2_opt_t *n) {
  const ub4 op = n->type_vxlmqxop_expr_2_opt_t;
  if (op >= kKinds.size()) return VXLMQXOP_EXPR_2_PR_TYPE_NONE;
  const kind_entry &e = kKinds[op];
  const vxlmqxop_expr_2_opn_t *a1 = arg(n, 0), *a2 = arg(n, 1);
  const bool two = a1 != nullptr && a2 != nullptr;
  const bool k1 = is_const(a1), k2 = is_const(a2);
  switch (e.rule) {
    case kind_rule::kFixed:
      return e.kind;
    case kind_rule::kPredicate:
      if (!two) return VXLMQXOP_EXPR_2_PR_TYPE_NONE;
      if (k1 && k2) return VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_CONST;
      if (k1) return VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_COL;
      return k2 ? VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_CONST : VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_COL;
    case kind_rule::kConnective:
      return two ? e.kind : VXLMQXOP_EXPR_2_PR_TYPE_NONE;
    case kind_rule::kArithmetic:
      if (!two) return VXLMQXOP_EXPR_2_PR_TYPE_NONE;
      if (k1) return VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL;
      return k2 ? VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST : VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL;
    case kind_rule::kByTime:
      return date_type(ehs_of(a1)) == VXLOTP_TIME ? e.time_kind : e.kind;
    case kind_rule::kDateArith:
      return date_arith_kind(date_type(ehs_of(a1)), date_type(ehs_of(a2)));
  }
  return VXLMQXOP_EXPR_2_PR_TYPE_NONE;
}

namespace {

// What the set-up of one node works out step by step, and the state it fills.
struct pr_setup_t {
  vxlmqxop_expr_2_args_t *a;
  vxlmqxop_exprst_2_t *st;
  ub4 i;
  vxlmqxop_args_t *base;
  const vxlmqxop_expr_2_opt_t *n;
  vxlmqxop_expr_2_fp_state_t *fs;
  ub4 op, id, nargs;
  const vxlotp_ehs *ehs[4];
  sb4 e[4];             // the exponents of the operands and of the result
  sb4 d[4];             // their changes
  vxlotp_etype t1;      // the first operand's encoding type
  vxlmpr_dtype src[4];  // the stored types
  vxlmpr_dtype w[4];    // the working types
  bool tolerance;
  bool unary;
  bool unscale[3];  // the operand, a decimal, is read as its value in w (DOUBLE or FLOAT)
  bool wide_exp;    // the kernel reads the wide operand's exponent from a column of its own
  bool carry;       // a ROUND with no digit to drop, carried over by TRUNCATE's kernels
  bool narrow;      // the result is computed in w[3], wider, and narrowed into its own type
  bool exact;       // an exact ADD, SUB, MUL, DIV or MOD rounded once into FLOAT or DOUBLE
  bool spread[3];   // the operand is a constant spread over the tile's rows: a column here
};

// ROUND of an integer to d >= 0 places, or of a decimal to at least its own places, has no
// digit to drop: the value rounded is the value itself (brought up to d places), which
// TRUNCATE's kernels carry over. Brought to d + 1 places for ROUND's digit drop instead, in the
// result's type, a value beyond a tenth of that type's range overflowed: ROUND(127, 0) of a
// TINYINT gave -1 and ROUND of the DECIMAL(18,2) 9999999999999999.99 to 2 places
// -8446744073709551.63, each with OUT_OF_RANGE.
bool round_keeps_value(const pr_setup_t &c) {
  if (c.op != VXLOQC_OPT_TYPE_RO || vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_FLOATING))
    return false;
  if (c.t1 == VXLOTP_ETYPE_INTEGER) return c.e[1] <= 0;
  if (c.t1 == VXLOTP_ETYPE_DSB) return c.e[0] >= -30 && c.e[1] <= c.e[0];
  return false;
}

// The date operations whose kernels store integers: the extractions, WEEK, WEEKDAY and
// TIMESTAMPDIFF.
bool gives_whole_numbers_of_dates(ub4 op) {
  return (op >= VXLOQC_OPT_TYPE_EXYR && op <= VXLOQC_OPT_TYPE_EXDATE) ||
         op == VXLOQC_OPT_TYPE_EXWEEK || op == VXLOQC_OPT_TYPE_EXWEEKDAY ||
         op == VXLOQC_OPT_TYPE_TIMESTAMPDIFF;
}

// Exponents and their changes.
// ROUND and TRUNCATE of a decimal leave its value at the places' exponent: a decimal result
// takes it at its own (before, ROUND(-2.59, 0) into a DECIMAL(10,1) gave -0.3); any other result
// at exponent 0 when the places are above it, else as it is.
sb4 places_to_result(const pr_setup_t &c) {
  if (vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_DSB)) return c.e[3] - c.e[1];
  return c.e[1] > 0 ? -c.e[1] : 0;
}

// A decimal result of fewer places than ROUND or TRUNCATE gives would have the value cut once
// more, by the result's rescale: ROUND(2.46, 2) into one place gave 2.4. A plan rounds or
// truncates to the result's places.
bool result_keeps_places(const pr_setup_t &c) {
  if ((c.op != VXLOQC_OPT_TYPE_RO && c.op != VXLOQC_OPT_TYPE_TR) ||
      !vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_DSB) || c.d[3] <= 0)
    return true;
  return refuse(c.base, "the result keeps fewer places than ROUND or TRUNCATE gives", c.id, c.op);
}

bool pr_exponent_changes(pr_setup_t &c) {
  const ub4 op = c.op;
  sb4(&e)[4] = c.e;
  sb4(&d)[4] = c.d;
  const vxlotp_etype t1 = c.t1;
  if (is_comparison(op)) {
    const sb4 m = e[0] < e[1] ? e[0] : e[1];
    d[0] = m - e[0];
    d[1] = m - e[1];
  } else if (op == VXLOQC_OPT_TYPE_ADD || op == VXLOQC_OPT_TYPE_SUB || op == VXLOQC_OPT_TYPE_MOD ||
             op == VXLOQC_OPT_TYPE_GREATEST || op == VXLOQC_OPT_TYPE_LEAST) {
    sb4 m = e[0] < e[1] ? e[0] : e[1];
    m = m < e[3] ? m : e[3];
    d[0] = m - e[0];
    d[1] = m - e[1];
    d[3] = e[3] - m;
  } else if (op == VXLOQC_OPT_TYPE_MUL) {
    d[3] = e[3] - e[0] - e[1];
  } else if (op == VXLOQC_OPT_TYPE_DIV) {
    d[0] = e[3] + e[1] - e[0];
  } else if (op == VXLOQC_OPT_TYPE_CASE) {
    d[1] = e[3] - e[1];
    d[2] = e[3] - e[2];
  } else if (op == VXLOQC_OPT_TYPE_RO && !c.carry) {
    if (t1 == VXLOTP_ETYPE_DSB) {
      if (e[1] < -29) {
        d[0] = -e[0] - 31;
        d[3] = 0;
      } else {
        d[0] = e[1] - e[0] - 1;
        d[3] = places_to_result(c);
      }
    } else if (t1 == VXLOTP_ETYPE_INTEGER) {
      // An integer rounded to d >= 0 places is at exponent 0, brought to the result's.
      if (e[1] <= 0) {
        d[0] = -1;
        d[3] = e[3];
      } else {
        d[0] = e[1] - e[0] - 1;
        d[3] = e[3] - e[1];
      }
    } else if (t1 != VXLOTP_ETYPE_FLOATING) {
      d[0] = e[1] - e[0] - 1;
      d[3] = e[3] - e[1];
    }
  } else if (op == VXLOQC_OPT_TYPE_TR || c.carry) {
    if (t1 == VXLOTP_ETYPE_DSB) {
      if (e[1] < -29) {
        d[0] = -e[0] - 30;
        d[3] = 0;
      } else {
        d[0] = e[1] - e[0];
        d[3] = places_to_result(c);
      }
    } else if (t1 == VXLOTP_ETYPE_INTEGER) {
      // An integer cut to d >= 0 places is itself, at exponent 0: a decimal result takes it at
      // its own exponent (before, TRUNCATE(1, 1) into DECIMAL(19,1) gave 0.1).
      if (e[1] > 0) {
        d[0] = e[1] - e[0];
        d[3] = e[3] - e[1];
      } else {
        d[3] = e[3];
      }
    } else if (t1 != VXLOTP_ETYPE_FLOATING) {
      d[0] = e[1] - e[0];
      d[3] = e[3] - e[1];
    }
  } else if (op == VXLOQC_OPT_TYPE_CAST_DOUBLE) {
    d[3] = -e[0];
  } else if (gives_whole_numbers_of_dates(op)) {
    // The kernels store whole numbers, which a decimal result holds at its own exponent
    // (before, YEAR into a DECIMAL(10,2) gave 20.24 for 2024).
    d[3] = e[3];
  }
  if (!result_keeps_places(c)) return false;
  for (ub4 k = 0; k < 4; k++) {
    if (d[k] < VXLOTP_DSBE_MIN || d[k] > VXLOTP_DSBE_MAX)
      return refuse(c.base, "an exponent change out of range", c.id, op);
    c.fs->expns_vxlmqxop_expr_2_fp_state_t[k] = static_cast<vxlotp_dsbe>(d[k]);
  }
  return true;
}

// Source and working types. An encoding without a kernel type is refused before any lookup.
bool pr_working_types(pr_setup_t &c) {
  const ub4 op = c.op, id = c.id, nargs = c.nargs;
  const vxlmqxop_expr_2_opt_t *n = c.n;
  vxlmpr_dtype(&src)[4] = c.src;
  vxlmpr_dtype(&w)[4] = c.w;
  src[0] = src[1] = src[2] = VXLMPR_DTYPE_SB1;
  src[3] = vxlmpr_dtype_get_from_enc_or_end(c.ehs[3]);
  for (ub4 k = 0; k < nargs; k++) {
    if (arg(n, k) == nullptr) return refuse(c.base, "an operand is missing", id, op);
    src[k] = vxlmpr_dtype_get_from_enc_or_end(c.ehs[k]);
  }
  for (ub4 k = 0; k < 4; k++)
    if (src[k] == VXLMPR_DTYPE_END)
      return refuse(c.base, "an operand or the result has an encoding without a kernel type", id,
                    op);
  for (ub4 k = 0; k < 4; k++) w[k] = src[k];
  const bool precision_rule =
      is_comparison(op) || op == VXLOQC_OPT_TYPE_DIV || op == VXLOQC_OPT_TYPE_MOD;
  for (ub4 k = 0; k < 3; k++)
    if (c.d[k] != 0)
      w[k] = precision_rule
                 ? type_for(precision(src[k]) + (c.d[k] < 0 ? static_cast<ub4>(-c.d[k]) : 0))
                 : src[3];
  // ROUND and TRUNCATE have kernels from a decimal of either width into one of the same width
  // only: a narrow decimal already at the places it is handed over at, or an integer, goes into
  // a wide result widened (before, the pair's stub ended the query with ERROR).
  if ((op == VXLOQC_OPT_TYPE_RO || op == VXLOQC_OPT_TYPE_TR) &&
      (c.t1 == VXLOTP_ETYPE_DSB || c.t1 == VXLOTP_ETYPE_INTEGER) && !is_complex(w[0]) &&
      is_complex(src[3]))
    w[0] = src[3];
  // A comparison with a tolerance keeps its two operand types (its kernels take equality, order
  // and distance in a common type of their own, alike for a constant and a column) and reads
  // its precision as a DOUBLE, converted here once from the constant.
  c.tolerance = is_comparison(op) && nargs == 3;
  if (c.tolerance) {
    if (!is_const(arg(n, 2)) || is_complex(src[2]) || src[2] > VXLMPR_DTYPE_DOUBLE)
      return refuse(c.base, "the precision of a tolerance comparison is not a numeric constant", id,
                    op);
    w[2] = VXLMPR_DTYPE_DOUBLE;
  }
  return true;
}

// A comparison of a constant with an operand of another type compares both in one type wide
// enough for either.
void pr_widen_comparison(pr_setup_t &c) {
  const vxlmqxop_expr_2_opt_t *n = c.n;
  vxlmpr_dtype(&w)[4] = c.w;
  if (c.tolerance || !is_comparison(c.op) || !(is_const(arg(n, 0)) || is_const(arg(n, 1))) ||
      w[0] == w[1])
    return;
  const ub4 p0 = precision(w[0]), p1 = precision(w[1]);
  const ub4 lo = p0 <= p1 ? 0 : 1, hi = 1 - lo;
  if (is_floating(w[0]) || is_floating(w[1])) {
    w[0] = w[1] = VXLMPR_DTYPE_DOUBLE;
  } else if (p0 != p1 && is_signed(w[lo]) && is_unsigned(w[hi])) {
    w[0] = w[1] = type_for(precision(w[hi]) + 1);
  } else if (p0 != p1) {
    w[lo] = w[hi];
  } else {
    w[0] = w[1] = type_for(p0 + 1);
  }
}

// A unary math function of a wide decimal: ABS, CEIL and FLOOR into an integer or a decimal
// are exact on the limbs (ABS keeps the exponent, CEIL and FLOOR give exponent 0, as the
// host's types do); every other function, and any function into FLOAT or DOUBLE, reads the
// value rounded once to DOUBLE.
bool pr_unary_wide(pr_setup_t &c) {
  const ub4 op = c.op;
  const sb4(&e)[4] = c.e;
  const bool exact =
      (op == VXLOQC_OPT_TYPE_ABS || op == VXLOQC_OPT_TYPE_CEIL || op == VXLOQC_OPT_TYPE_FLOOR) &&
      !is_floating(c.src[3]);
  if (!exact) {
    if (-e[0] < VXLOTP_DSBE_MIN || -e[0] > VXLOTP_DSBE_MAX)
      return refuse(c.base, "an exponent change out of range", c.id, op);
    c.w[0] = VXLMPR_DTYPE_DOUBLE;
    c.unscale[0] = true;
    // The wide column's conversion applies the exponent itself.
    c.fs->expns_vxlmqxop_expr_2_fp_state_t[0] = static_cast<vxlotp_dsbe>(-e[0]);
    return true;
  }
  if (op == VXLOQC_OPT_TYPE_ABS) {
    if (e[3] != e[0])
      return refuse(c.base, "ABS of a wide decimal into another exponent", c.id, op);
    return true;
  }
  if (e[3] != 0)
    return refuse(c.base, "CEIL or FLOOR of a wide decimal into a decimal with a fraction", c.id,
                  op);
  c.wide_exp = true;
  return true;
}

// A unary math function of a narrow decimal works on the decimal's value, not on its stored
// number: the operand becomes a DOUBLE with its exponent applied (a column per tile, a
// constant once below), or, for CEIL and FLOOR, limbs. ABS into a decimal of the same exponent
// keeps the stored numbers; a decimal result with a fraction would need its own rescale, and is
// refused.
bool pr_unary_unscale(pr_setup_t &c) {
  const ub4 op = c.op;
  const sb4(&e)[4] = c.e;
  c.unary = c.fs->type_vxlmqxop_expr_2_fp_state_t == VXLMQXOP_EXPR_2_PR_TYPE_UNARY_MATH;
  for (bool &u : c.unscale) u = false;
  c.wide_exp = false;
  if (c.unary && is_complex(c.src[0])) return pr_unary_wide(c);
  if (c.unary && c.t1 == VXLOTP_ETYPE_DSB && !is_complex(c.src[0]) && e[0] != 0 &&
      !(op == VXLOQC_OPT_TYPE_ABS && vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_DSB) &&
        e[3] == e[0])) {
    if (vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_DSB) && e[3] != 0)
      return refuse(c.base, "a unary function of a decimal into a decimal with a fraction", c.id,
                    op);
    // CEIL and FLOOR into an integer or a decimal are exact: the operand, converted exactly to
    // limbs per tile, takes the wide kernels. Through DOUBLE a stored number past 2^53 lost its
    // last digit (CEIL of 99999999999999.01 gave 99999999999999).
    if ((op == VXLOQC_OPT_TYPE_CEIL || op == VXLOQC_OPT_TYPE_FLOOR) && !is_floating(c.src[3])) {
      c.w[0] = VXLMPR_DTYPE_DSB16;
      c.wide_exp = true;
      return true;
    }
    if (-e[0] < VXLOTP_DSBE_MIN || -e[0] > VXLOTP_DSBE_MAX)
      return refuse(c.base, "an exponent change out of range", c.id, op);
    c.w[0] = VXLMPR_DTYPE_DOUBLE;
    c.unscale[0] = true;
  }
  return true;
}

// A node of floating values with decimal operands (a comparison with a FLOAT or DOUBLE operand;
// ADD, SUB, MUL, DIV, MOD, GREATEST, LEAST or CASE into a FLOAT or DOUBLE) works on the values in
// DOUBLE, as the host does: each decimal is read as its value in DOUBLE (in FLOAT for a pick among
// exact operands into FLOAT, below), the other operands as they are, and nothing is rescaled after.
// A narrow decimal is its stored number over 10^scale; a wide one (limbs) is its value rounded once
// from the limbs and exponent, whatever the exponent. Bringing the operands to one exponent instead
// scales through integers, which truncates: a floating constant or column became an integer before
// it was scaled (0.00 = 0.5 held, 0.3 > 0.25 did not, MOD 0.3 divided by zero) and a decimal
// brought to a DOUBLE result lost its fraction (a CASE of 0.01 gave 0.0); wide decimals had no such
// path at all.
bool pr_floating_values(pr_setup_t &c) {
  const ub4 op = c.op;
  const vxlmpr_dtype(&src)[4] = c.src;
  const auto decimal = [&](ub4 k) {
    return is_complex(src[k]) || (c.e[k] != 0 && !is_floating(src[k]));
  };
  // CAST AS DOUBLE (FLOAT) of a decimal column (or a constant, spread as one): its value
  // rounded once, straight into the result's type. The stored number converted and then
  // scaled in floating point rounded twice (7994620.51 became the FLOAT 7994621).
  if (op == VXLOQC_OPT_TYPE_CAST_DOUBLE && c.t1 == VXLOTP_ETYPE_DSB && decimal(0) &&
      is_floating(src[3])) {
    c.w[0] = src[3];
    c.unscale[0] = true;
    c.d[0] = c.d[3] = 0;
    c.fs->expns_vxlmqxop_expr_2_fp_state_t[3] = static_cast<vxlotp_dsbe>(0);
    return true;
  }
  bool floating = false, decimals = false;
  for (ub4 k = 0; k < c.nargs && k < 3; k++) {
    floating = floating || is_floating(src[k]);
    decimals = decimals || decimal(k);
  }
  // ADD, SUB, MUL, GREATEST and LEAST of a decimal and a FLOAT or DOUBLE into a floating result
  // too: the floating side scaled up to the decimal's places and the result down again rounded
  // twice and overflowed (-3 + 1e-05 gave -2.9999900000000004, GREATEST of 0 and 1e-300
  // 1.0000000000000002e-300, and the largest DOUBLE became an infinity, with OUT_OF_RANGE).
  if (is_comparison(op)) {
    if (c.tolerance || c.nargs < 2 || !floating) return true;
  } else if (op == VXLOQC_OPT_TYPE_ADD || op == VXLOQC_OPT_TYPE_SUB || op == VXLOQC_OPT_TYPE_MUL) {
    // Two decimals (or a decimal and an integer): the exact result rounded once, by
    // pr_exact_floating.
    if (!floating || !is_floating(src[3]) || c.e[3] != 0) return true;
  } else if (op == VXLOQC_OPT_TYPE_GREATEST || op == VXLOQC_OPT_TYPE_LEAST) {
    // Into a floating result, two decimals (or a decimal and an integer) too: rounding keeps
    // order, so the pick among the values each rounded once is the exact answer rounded once.
    // Brought to one exponent in DOUBLE and the pick scaled down after, a stored number past
    // 2^53 was rounded two or three times (GREATEST of 90071992547409.93 and 1.01 gave
    // 90071992547409.92).
    if (!is_floating(src[3]) || c.e[3] != 0) return true;
  } else if (op == VXLOQC_OPT_TYPE_DIV || op == VXLOQC_OPT_TYPE_MOD || op == VXLOQC_OPT_TYPE_CASE) {
    if (!is_floating(src[3]) || c.e[3] != 0) return true;
  } else {
    return true;
  }
  if (!decimals) return true;
  // GREATEST, LEAST and CASE of exact operands only into FLOAT read each decimal straight into
  // FLOAT: the pick (or the branch taken) is then the exact value rounded once. Through DOUBLE
  // a value just past a FLOAT tie landed on the tie and rounded the other way
  // (GREATEST(n, 16777217.0000000001) gave 16777216.0). Beside a FLOAT or DOUBLE operand the
  // values meet in DOUBLE, as the host's do.
  const bool pick =
      op == VXLOQC_OPT_TYPE_GREATEST || op == VXLOQC_OPT_TYPE_LEAST || op == VXLOQC_OPT_TYPE_CASE;
  const vxlmpr_dtype into =
      pick && !floating && src[3] == VXLMPR_DTYPE_FLOAT ? VXLMPR_DTYPE_FLOAT : VXLMPR_DTYPE_DOUBLE;
  // CASE's condition (operand 1) is a truth column and keeps its type.
  const ub4 first = op == VXLOQC_OPT_TYPE_CASE ? 1 : 0;
  for (ub4 k = first; k < c.nargs && k < 3; k++) {
    vxlotp_dsbe change = static_cast<vxlotp_dsbe>(0);
    if (decimal(k)) {
      if (-c.e[k] < VXLOTP_DSBE_MIN || -c.e[k] > VXLOTP_DSBE_MAX)
        return refuse(c.base, "an exponent change out of range", c.id, op);
      c.w[k] = into;
      c.unscale[k] = true;
      // A wide column's conversion applies the exponent itself.
      if (is_complex(src[k])) change = static_cast<vxlotp_dsbe>(-c.e[k]);
    } else {
      // A comparison's two sides meet in one type; a FLOAT widens exactly.
      c.w[k] = is_comparison(op) ? VXLMPR_DTYPE_DOUBLE : src[k];
    }
    c.d[k] = 0;
    c.fs->expns_vxlmqxop_expr_2_fp_state_t[k] = change;
  }
  c.d[3] = 0;
  c.fs->expns_vxlmqxop_expr_2_fp_state_t[3] = static_cast<vxlotp_dsbe>(0);
  return true;
}

// ADD, SUB, MUL, DIV and MOD of a decimal beside a decimal or an integer (no FLOAT or DOUBLE
// operand) into FLOAT or DOUBLE: the exact result rounded once, by vxlmpr_decimal_arith_float's
// kernels. The operands stay at their own types and exponents; nothing is rescaled before or after.
// Brought to one exponent in the result's type and scaled down after, a stored number past 2^53
// was rounded two or three times (90071992547409.93 + 0 gave 90071992547409.92), into FLOAT the
// operands too (1e18 gave 1.0000000530262262e18), and a zero product with a negative operand
// was -0.0 where the exact product is 0. A quotient of the operands each read as its value in
// DOUBLE was rounded three times (0.01 / 0.10 gave 0.09999999999999999), and a remainder of
// them was the remainder of the rounded operands (MOD(9999999999999999.99, 1.00) gave 0.0).
bool pr_exact_floating(pr_setup_t &c) {
  const ub4 op = c.op;
  c.exact = false;
  if ((op != VXLOQC_OPT_TYPE_ADD && op != VXLOQC_OPT_TYPE_SUB && op != VXLOQC_OPT_TYPE_MUL &&
       op != VXLOQC_OPT_TYPE_DIV && op != VXLOQC_OPT_TYPE_MOD) ||
      c.nargs != 2 || !is_floating(c.src[3]) || c.tolerance)
    return true;
  bool decimal = false;
  for (ub4 k = 0; k < 2; k++) {
    if (is_floating(c.src[k])) return true;
    decimal = decimal || is_complex(c.src[k]) || vxlotp_ehs_top_is(c.ehs[k], VXLOTP_ETYPE_DSB);
  }
  if (!decimal || vxlmpr_decimal_arith_float_fp_get(op, c.src[0], c.src[1], c.src[3]) == nullptr)
    return true;
  for (ub4 k = 0; k < 4; k++) {
    if (k < 2) c.unscale[k] = false;
    c.w[k] = c.src[k];
    c.d[k] = 0;
    c.fs->expns_vxlmqxop_expr_2_fp_state_t[k] = static_cast<vxlotp_dsbe>(0);
  }
  c.exact = true;
  return true;
}

// The exponents of an exact ADD, SUB, MUL, DIV or MOD into FLOAT or DOUBLE as its kernel's third
// column, one record (slot 2 is free: the node has two operands).
bool pr_exact_params(pr_setup_t &c) {
  c.fs->exact_floating_vxlmqxop_expr_2_fp_state_t = c.exact ? TRUE : FALSE;
  if (!c.exact) return true;
  vxlmpr_decimal_arith_float_params p{};
  p.exp1 = c.e[0];
  p.exp2 = c.e[1];
  p.const1 = is_const(arg(c.n, 0)) && !c.spread[0] ? 1 : 0;
  p.const2 = is_const(arg(c.n, 1)) && !c.spread[1] ? 1 : 0;
  constexpr ub4 kWords = sizeof p / sizeof(sb4);
  vxlmqx_col_t *x =
      scratch_column(c.a, c.st, c.id * 4u + 2, c.ehs[0], VXLMPR_DTYPE_SB4, false, kWords);
  if (x == nullptr) return refuse(c.base, "no column for the operands' exponents", c.id, c.op);
  memcpy(x->data_vxlmqx_col, &p, sizeof p);
  c.fs->where_vxlmqxop_expr_2_fp_state_t[2] = kWhereOwn;
  c.fs->bufs_vxlmqxop_expr_2_fp_state_t[2] = x;
  return true;
}

// A MOD into a result at coarser places than its operands' takes the remainder at the
// operands' places in the result's type and brings it down after. The integer kernels store a
// remainder the type does not hold wrapped, which the bringing down then turns into another
// value with status OK (DECIMAL(18,2) MOD INT into INT gave 15543522 for 273241560). A remainder
// is smaller in magnitude than the divisor and no larger than the dividend: the node is refused
// when the result's type may not hold one at the operands' places.
__int128 largest_magnitude(vxlmpr_dtype t) {
  const ub4 bits = vxlmpr_dtype_get_width_bits(t);
  const __int128 one = 1;
  return is_unsigned(t) ? (one << bits) - 1 : one << (bits - 1);
}
// The magnitude operand k's values may reach in its stored type: a constant's own; false for a
// NULL constant, which makes every row NULL.
bool operand_magnitude(const pr_setup_t &c, ub4 k, __int128 *bound) {
  const vxlmpr_dtype t = c.src[k];
  *bound = largest_magnitude(t);
  if (!is_const(arg(c.n, k))) return true;
  const auto *kc = reinterpret_cast<const vxlmqxop_expr_2_const_t *>(arg(c.n, k));
  if (kc->isnull_vxlmqxop_expr_2_const_t) return false;
  const ub4 width = vxlmpr_dtype_get_width_bits(t) / 8;
  if (kc->len_vxlmqxop_expr_2_const_t < width) return true;
  ub8 raw = 0;
  for (ub4 b = 0; b < width; b++)
    raw |= static_cast<ub8>(kc->val_vxlmqxop_expr_2_const_t[b]) << (8 * b);
  __int128 v = static_cast<__int128>(raw);
  if (!is_unsigned(t) && width < 8 && (raw >> (8 * width - 1)) != 0)
    v -= static_cast<__int128>(1) << (8 * width);
  else if (!is_unsigned(t) && width == 8)
    v = static_cast<sb8>(raw);
  *bound = v < 0 ? -v : v;
  return true;
}

// A bound brought up by `up` places (up < 0 adds digits); past 2^100 it stops growing, beyond
// every result type.
__int128 scaled_bound(__int128 bound, sb4 up) {
  const __int128 far = static_cast<__int128>(1) << 100;
  for (; up < 0 && bound < far; up++) bound *= 10;
  for (; up > 0 && bound > 0; up--) bound /= 10;
  return bound;
}

bool pr_remainder_fits(pr_setup_t &c) {
  const vxlmpr_dtype(&src)[4] = c.src;
  if (c.op != VXLOQC_OPT_TYPE_MOD || c.d[3] <= 0) return true;
  for (ub4 k : {0u, 1u, 3u})
    if (is_complex(c.w[k]) || is_floating(c.w[k]) || is_complex(src[k]) || is_floating(src[k]))
      return true;  // the wide kernels report a remainder the result does not hold
  __int128 bound[2];
  for (ub4 k = 0; k < 2; k++) {
    if (!operand_magnitude(c, k, &bound[k])) return true;
    bound[k] = scaled_bound(bound[k], c.d[k] < 0 ? c.d[k] : 0);
  }
  const __int128 most = bound[0] < bound[1] - 1 ? bound[0] : bound[1] - 1;
  if (most <= largest_magnitude(src[3]) - (is_unsigned(src[3]) ? 0 : 1)) return true;
  return refuse(c.base,
                "a remainder brought to the result's places that the result's type may not hold "
                "at the operands' places",
                c.id, c.op);
}

// A DIV into a signed result with a decimal beside it divides in the integer kernels, which
// store a quotient the result's type does not hold wrapped (SMALLINT UNSIGNED DIV 0.001 into a
// 4-byte decimal at 2 places gave -20364345.92 for 65535 with status OK). Where the dividend,
// brought to its places, over the smallest divisor may leave the result's type, the quotient is
// taken in the type the kernel divides in and narrowed after with the rescale's range check;
// where every quotient fits, the node stays as it is.
void pr_quotient_fits(pr_setup_t &c) {
  const vxlmpr_dtype(&src)[4] = c.src;
  c.narrow = false;
  if (c.op != VXLOQC_OPT_TYPE_DIV || !is_signed(src[3]) ||
      !(c.d[0] != 0 || vxlotp_ehs_top_is(c.ehs[3], VXLOTP_ETYPE_DSB) ||
        vxlotp_ehs_top_is(c.ehs[0], VXLOTP_ETYPE_DSB) ||
        vxlotp_ehs_top_is(c.ehs[1], VXLOTP_ETYPE_DSB)))
    return;
  for (ub4 k : {0u, 1u, 3u})
    if (is_complex(c.w[k]) || is_floating(c.w[k]) || is_complex(src[k]) || is_floating(src[k]))
      return;  // the wide and floating kernels check their results themselves
  __int128 dividend, divisor;
  if (!operand_magnitude(c, 0, &dividend) || !operand_magnitude(c, 1, &divisor)) return;
  if (!is_const(arg(c.n, 1)) || divisor == 0) divisor = 1;
  if (scaled_bound(dividend, c.d[0]) / divisor <= vxlmpr_arith::IntegerMax(src[3])) return;
  // The type the kernel divides in; an unsigned one of the result's width (a BIGINT UNSIGNED
  // dividend into an 8-byte decimal) is narrowed too, as its quotients past 2^63 - 1 wrap.
  const vxlmpr_dtype wide = vxlmpr_arith::DivideType(c.w[0], src[3]);
  if (wide == src[3]) return;
  c.w[3] = wide;
  c.narrow = true;
}

// A MOD or a ROUND or TRUNCATE of wide decimals into a narrow signed result computes in the wide
// type and narrows after, with the rescale's range check; the result's own type is too small
// to work in. A MOD into coarser places takes its remainder at the operands' places first: in
// the result's type DECIMAL(36,2) MOD 10^18 into BIGINT (remainders up to 10^20 - 1
// hundredths) ended out of range though every remainder brought down fits. ROUND and TRUNCATE
// have kernels from a wide decimal into one of the same width only (into an 8-byte decimal the
// node ended ERROR).
void pr_wide_then_narrow(pr_setup_t &c) {
  const vxlmpr_dtype(&src)[4] = c.src;
  if (c.narrow || !is_signed(src[3]) || is_complex(src[3])) return;
  if (c.op == VXLOQC_OPT_TYPE_MOD && c.d[3] > 0 && (is_complex(c.w[0]) || is_complex(c.w[1])) &&
      !is_floating(c.w[0]) && !is_floating(c.w[1])) {
    // The largest remainder at the operands' places: below the divisor, at most the dividend.
    const __int128 far = static_cast<__int128>(1) << 100;
    __int128 bound[2];
    for (ub4 k = 0; k < 2; k++) {
      if (is_complex(src[k])) {
        bound[k] = far;
      } else {
        if (!operand_magnitude(c, k, &bound[k])) return;
        bound[k] = scaled_bound(bound[k], c.d[k] < 0 ? c.d[k] : 0);
      }
    }
    const __int128 most = bound[0] < bound[1] - 1 ? bound[0] : bound[1] - 1;
    if (most <= vxlmpr_arith::IntegerMax(src[3])) return;
    c.w[3] = c.w[0] == VXLMPR_DTYPE_DSB32 || c.w[1] == VXLMPR_DTYPE_DSB32 ? VXLMPR_DTYPE_DSB32
                                                                          : VXLMPR_DTYPE_DSB16;
    c.narrow = true;
    return;
  }
  if ((c.op == VXLOQC_OPT_TYPE_RO || c.op == VXLOQC_OPT_TYPE_TR) && c.t1 == VXLOTP_ETYPE_DSB &&
      is_complex(src[0])) {
    c.w[0] = c.w[3] = src[0];
    c.narrow = true;
  }
}

// ROUND or TRUNCATE of an integer or a narrow decimal into FLOAT or DOUBLE: the operand's value
// in DOUBLE, rounded or cut to d places by the floating kernel, nothing rescaled before or
// after. Brought to d + 1 places (or d) as for an integer result, the operand reached the
// floating kernel, which applied d once more: ROUND(2147483647, 0) into DOUBLE gave
// 21474836470.0, ROUND(2147483647, -2) 21474840000.0.
bool pr_places_in_double(pr_setup_t &c) {
  const ub4 op = c.op;
  if ((op != VXLOQC_OPT_TYPE_RO && op != VXLOQC_OPT_TYPE_TR) || !is_floating(c.src[3]) ||
      is_floating(c.src[0]) || is_complex(c.src[0]) ||
      (c.t1 != VXLOTP_ETYPE_INTEGER && c.t1 != VXLOTP_ETYPE_DSB))
    return true;
  c.d[0] = c.d[3] = 0;
  c.fs->expns_vxlmqxop_expr_2_fp_state_t[0] = static_cast<vxlotp_dsbe>(0);
  c.fs->expns_vxlmqxop_expr_2_fp_state_t[3] = static_cast<vxlotp_dsbe>(0);
  c.w[0] = VXLMPR_DTYPE_DOUBLE;
  if (c.t1 == VXLOTP_ETYPE_DSB && c.e[0] != 0) {
    if (-c.e[0] < VXLOTP_DSBE_MIN || -c.e[0] > VXLOTP_DSBE_MAX)
      return refuse(c.base, "an exponent change out of range", c.id, op);
    c.unscale[0] = true;
  }
  return true;
}

// Rescale kernels.
bool pr_rescale_kernels(pr_setup_t &c) {
  const ub4 op = c.op, id = c.id, nargs = c.nargs;
  const vxlmqxop_expr_2_opt_t *n = c.n;
  vxlmqxop_expr_2_fp_state_t *fs = c.fs;
  const vxlmpr_dtype(&src)[4] = c.src;
  const vxlmpr_dtype(&w)[4] = c.w;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  for (ub4 k = 0; k < 4; k++) {
    if (k < 3 && k >= nargs) continue;
    if (c.d[k] == 0 && w[k] == src[k]) continue;
    if (c.tolerance && k == 2) continue;  // converted with the constant below
    if (k < 3 && c.unscale[k] && is_const(arg(n, k)) && !c.spread[k]) continue;  // likewise
    if (k < 3 && c.unscale[k]) {
      // A decimal column's values, each rounded once from its stored number and exponent.
      fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] = vxlmpr_decimal_value_fp_get(src[k], w[k]);
      if (fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] == nullptr)
        return refuse(c.base, "no conversion of a decimal operand to FLOAT or DOUBLE", id, op);
      if (-c.e[k] < VXLOTP_DSBE_MIN || -c.e[k] > VXLOTP_DSBE_MAX)
        return refuse(c.base, "an exponent change out of range", id, op);
      fs->expns_vxlmqxop_expr_2_fp_state_t[k] = static_cast<vxlotp_dsbe>(-c.e[k]);
      continue;
    }
    vxlmqxop_expr_2_scale_prfp_t fp = nullptr;
    vxlmpr_family_id fid;
    if (is_complex(w[k])) {
      fid = VXLMPR_FID_complex_dsb_scale;
      // A DIV's dividend brought down to the quotient's places, and a MOD's remainder brought
      // down to the result's, drop digits the result has no place for: the quotient and the
      // remainder are cut toward zero, not out of range (7.25 DIV 2 into an integer is 3).
      const bool cut = c.d[k] > 0 && ((op == VXLOQC_OPT_TYPE_DIV && k == 0) ||
                                      (op == VXLOQC_OPT_TYPE_MOD && k == 3));
      const ub4 check = op == VXLOQC_OPT_TYPE_RO || op == VXLOQC_OPT_TYPE_TR || cut ? 0 : 1;
      fp = reinterpret_cast<vxlmqxop_expr_2_scale_prfp_t>(
          k == 3 ? find_kernel(ctx, fid, {w[k], src[k], check})
                 : find_kernel(ctx, fid, {src[k], w[k], check}));
    } else {
      // An operand goes from its stored type to its working type, the result the other way.
      fid = VXLMPR_FID_scale_dsb;
      fp = reinterpret_cast<vxlmqxop_expr_2_scale_prfp_t>(
          k == 3 ? find_kernel(ctx, fid, {w[k], src[k]}) : find_kernel(ctx, fid, {src[k], w[k]}));
    }
    if (fp == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u), node %u (%s): no rescale kernel for operand %u: %s "
                  "has none from type %u to %u",
                  static_cast<ub4>(c.base->opid_vxlmqxop_args_t), id, vxlmqxop_op_name(op), k + 1,
                  vxlmpr_families[fid].name_vxlmpr_family_entry, static_cast<ub4>(src[k]),
                  static_cast<ub4>(w[k]));
      return false;
    }
    fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] = fp;
  }
  return true;
}

// Constant operand k, in its working type in col, spread over cap rows (the tile's capacity)
// into a column of the node's own, as a column holding it in every row: a truth value as bits,
// anything else through the constant-column kernel; a NULL constant makes every row NULL. Null
// (logged) when there is no column or kernel for it.
vxlmqx_col_t *spread_constant(pr_setup_t &c, ub4 k, const vxlmqxop_expr_2_const_t *kc,
                              const vxlmqx_col_t *col, ub4 cap) {
  const bool null = kc->isnull_vxlmqxop_expr_2_const_t != 0;
  const vxlotp_ehs *e = c.ehs[k];
  vxlmqx_col_t *t = scratch_column(c.a, c.st, c.id * 4u + k, e, c.w[k], null, cap);
  if (t == nullptr) {
    refuse(c.base, "no column to spread a constant over", c.id, c.op);
    return nullptr;
  }
  t->charset_vxlmqx_col = col->charset_vxlmqx_col;
  if (vxlotp_ehs_top_is(e, VXLOTP_ETYPE_BV)) {
    bool truth = false;
    for (ub4 b = 0; b < kc->len_vxlmqxop_expr_2_const_t; b++)
      truth = truth || kc->val_vxlmqxop_expr_2_const_t[b] != 0;
    memset(t->data_vxlmqx_col, truth && !null ? 0xFF : 0, t->len_data_vxlmqx_col);
    if (null) vxlmqxra2_bv_set_bitvector(t->nullbitvec_vxlmqx_col, 0, cap);
    return t;
  }
  // The rows a string constant fills: its bytes in every row, or its whole slot.
  ub8 row_bytes = 0;
  if (kc->is_varlen_const && !null) row_bytes = col->len_data_vxlmqx_col;
  if (vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR)) row_bytes = (e->width_vxlotp_ehs + 7ull) / 8;
  if (row_bytes * cap > t->len_data_vxlmqx_col) {
    refuse(c.base, "a string constant is longer than its encoding's maximum width", c.id, c.op);
    return nullptr;
  }
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const vxlmpr_mkcol_fp mk = ctx != nullptr ? vxlmpr_mkcol_fp_get(ctx, c.w[k]) : nullptr;
  if (mk == nullptr) {
    refuse(c.base, "no vxlmpr_mkcol kernel spreads the constant", c.id, c.op);
    return nullptr;
  }
  mk(const_cast<vxlmqx_col_t *>(col), nullptr, nullptr, t, cap);
  return t;
}

// A constant operand k: its value over the working type's width in a column of the node's own.
bool pr_constant_operand(pr_setup_t &c, ub4 k, const vxlmqxop_expr_2_const_t *kc, ub4 cap) {
  vxlmqxop_expr_2_args_t *a = c.a;
  vxlmqxop_exprst_2_t *st = c.st;
  vxlmqxop_expr_2_fp_state_t *fs = c.fs;
  const ub4 op = c.op, id = c.id;
  const vxlotp_ehs *const(&ehs)[4] = c.ehs;
  if (const char *why = padded_constant_fault(kc)) return refuse(c.base, why, id, op);
  vxlmqx_col_t *col = constant_column(a, kc);
  if (col == nullptr) return refuse(c.base, "no memory for a constant", id, op);
  // A string constant compares and matches under the first operand's collation; LPAD and
  // RPAD count each string's characters under its own, and a date format (of DATE_FORMAT,
  // TIME_FORMAT or STR_TO_DATE) is read in its own.
  if (kc->is_varlen_const)
    col->charset_vxlmqx_col =
        var_collation(is_pad(op) || op == VXLOQC_OPT_TYPE_DATE_FMT ||
                              op == VXLOQC_OPT_TYPE_TIME_FMT || op == VXLOQC_OPT_TYPE_STR_TO_DATE
                          ? ehs[k]
                          : ehs[0]);
  // The value over the working type's width, converted once: constants are never
  // rescaled per tile.
  const ub4 ww = (vxlmpr_dtype_get_width_bits(c.w[k]) + 7) / 8;
  memset(col->data_vxlmqx_col, 0, ww < col->len_data_vxlmqx_col ? ww : col->len_data_vxlmqx_col);
  ub8 nb = (ehs[k]->width_vxlotp_ehs + 7ull) / 8;
  if (nb > kc->len_vxlmqxop_expr_2_const_t) nb = kc->len_vxlmqxop_expr_2_const_t;
  if (nb > col->len_data_vxlmqx_col) nb = col->len_data_vxlmqx_col;
  if (nb > 0) memcpy(col->data_vxlmqx_col, kc->val_vxlmqxop_expr_2_const_t, nb);
  if ((c.tolerance && k == 2) || (k < 3 && c.unscale[k] && !c.spread[k])) {
    // The value in the working type: a decimal read as a FLOAT is its value rounded once into
    // FLOAT, as a column's is (a DOUBLE there would be read by its first four bytes).
    sb4 limbs[8];
    const ub4 nl = decimal_limbs(c.src[k], col->data_vxlmqx_col, limbs);
    if (c.w[k] == VXLMPR_DTYPE_FLOAT && nl > 0) {
      const float f = vxlmpr_dsb_value_float(limbs, nl, c.e[k]);
      memcpy(col->data_vxlmqx_col, &f, sizeof f);
    } else {
      const double p = precision_as_double(c.src[k], c.e[k], col->data_vxlmqx_col);
      memcpy(col->data_vxlmqx_col, &p, sizeof p);
    }
  }
  if (kc->is_varlen_const)
    col->len_data_vxlmqx_col = static_cast<ub4>((ehs[k]->width_vxlotp_ehs + 7ull) / 8);
  if (fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] != nullptr) {
    ub1 value[48] = {0};
    memcpy(value, col->data_vxlmqx_col,
           col->len_data_vxlmqx_col < 40 ? col->len_data_vxlmqx_col : 40);
    vxlmqx_col_t from = *col;
    from.data_vxlmqx_col = value;
    memset(col->data_vxlmqx_col, 0, col->len_data_vxlmqx_col);
    st->setup_status_vxlmqxop_exprst_2_t |= vxlmqxop_kernel_status(
        &a->base_vxlmqxop_expr_2_args_t, "Expression", "the constant rescale of node", c.i,
        fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k](
            col, &from, fs->expns_vxlmqxop_expr_2_fp_state_t[k], static_cast<vxlotp_dsbe>(0), 1));
    fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] = nullptr;
  }
  if (c.spread[k]) {
    col = spread_constant(c, k, kc, col, cap);
    if (col == nullptr) return false;
  }
  fs->where_vxlmqxop_expr_2_fp_state_t[k] = kWhereOwn;
  fs->bufs_vxlmqxop_expr_2_fp_state_t[k] = col;
  return true;
}

// Operand buffers: an input column, an earlier node's result or a constant of the node's own.
bool pr_operand_buffers(pr_setup_t &c, ub4 cap) {
  vxlmqxop_expr_2_args_t *a = c.a;
  vxlmqxop_exprst_2_t *st = c.st;
  vxlmqxop_args_t *base = c.base;
  vxlmqxop_expr_2_fp_state_t *fs = c.fs;
  const ub4 op = c.op, id = c.id, i = c.i;
  for (ub4 k = 0; k < 3; k++) {
    fs->where_vxlmqxop_expr_2_fp_state_t[k] = kWhereNone;
    if (k >= c.nargs) continue;
    const vxlmqxop_expr_2_opn_t *o = arg(c.n, k);
    switch (o->type_vxlmqxop_expr_2_opn_t) {
      case VXLOQC_OPN_TYPE_COL: {
        const auto *col = reinterpret_cast<const vxlmqxop_expr_2_col_t *>(o);
        if (!locate_column(base, st, col->relid_vxlmqxop_expr_2_col_t,
                           col->colid_vxlmqxop_expr_2_col_t,
                           &fs->where_vxlmqxop_expr_2_fp_state_t[k],
                           &fs->offsets_vxlmqxop_expr_2_fp_state_t[k]))
          return refuse(base, "an operand column is in no input", id, op);
        break;
      }
      case VXLOQC_OPN_TYPE_OPT: {
        const ub4 ref =
            reinterpret_cast<const vxlmqxop_expr_2_opt_t *>(o)->id_vxlmqxop_expr_2_opt_t;
        ub4 j = 0;
        while (j < i && a->expr_nodes_vxlmqxop_expr_2_args_t[j]->id_vxlmqxop_expr_2_opt_t != ref)
          j++;
        if (j == i) return refuse(base, "an operand is no earlier node's result", id, op);
        const vxlmqxop_expr_2_fp_state_t *src_fs = &st->pr_vxlmqxop_exprst_2_t[j];
        fs->where_vxlmqxop_expr_2_fp_state_t[k] = src_fs->where_vxlmqxop_expr_2_fp_state_t[3];
        fs->offsets_vxlmqxop_expr_2_fp_state_t[k] = src_fs->offsets_vxlmqxop_expr_2_fp_state_t[3];
        fs->bufs_vxlmqxop_expr_2_fp_state_t[k] = src_fs->bufs_vxlmqxop_expr_2_fp_state_t[3];
        break;
      }
      case VXLOQC_OPN_TYPE_CONST:
        if (!pr_constant_operand(c, k, reinterpret_cast<const vxlmqxop_expr_2_const_t *>(o), cap))
          return false;
        break;
      default:
        return refuse(base, "an operand is neither a column, an operation nor a constant", id, op);
    }
  }
  return true;
}

// The result: straight into its output column when it is one, else a scratch column; and the
// scratch columns of the operands rescaled per tile.
bool pr_result_placement(pr_setup_t &c, ub4 cap) {
  vxlmqxop_expr_2_args_t *a = c.a;
  vxlmqxop_exprst_2_t *st = c.st;
  vxlmqxop_args_t *base = c.base;
  const vxlmqxop_expr_2_opt_t *n = c.n;
  vxlmqxop_expr_2_fp_state_t *fs = c.fs;
  const ub4 op = c.op, id = c.id;
  const vxlotp_ehs *const(&ehs)[4] = c.ehs;
  fs->where_vxlmqxop_expr_2_fp_state_t[3] = kWhereNone;
  for (ub4 col = 0; col < a->n_out_cols_vxlmqxop_expr_2_args_t; col++) {
    const vxlmqxop_expr_2_col_t *m = &a->out_map_vxlmqxop_expr_2_args_t[col];
    if (m->coltype_vxlmqxop_expr_2_col_t == VXLOQC_COL_TYPE_TMPCOL &&
        m->relid_vxlmqxop_expr_2_col_t == n->ir_relid_vxlmqxop_expr_2_opt_t &&
        m->colid_vxlmqxop_expr_2_col_t == id) {
      fs->where_vxlmqxop_expr_2_fp_state_t[3] = kWhereOutput;
      fs->offsets_vxlmqxop_expr_2_fp_state_t[3] = col;
      break;
    }
  }
  // A bit-vector output column (a filter's bits: one bit a row) holds only a truth result; any
  // other kernel writes whole values a row and would run past it.
  if (fs->where_vxlmqxop_expr_2_fp_state_t[3] == kWhereOutput &&
      vxlotp_ehs_top_is(st->out_ehs_vxlmqxop_exprst_2_t[fs->offsets_vxlmqxop_expr_2_fp_state_t[3]],
                        VXLOTP_ETYPE_BV) &&
      !is_truth(op))
    return refuse(
        base,
        "a bit-vector output column takes only a comparison, a connective, LIKE or a NULL test", id,
        op);
  if (fs->where_vxlmqxop_expr_2_fp_state_t[3] == kWhereOutput &&
      !result_fits(base, n, vxlmqxop_expr_2_contract_of(fs->type_vxlmqxop_expr_2_fp_state_t, op),
                   st->out_ehs_vxlmqxop_exprst_2_t[fs->offsets_vxlmqxop_expr_2_fp_state_t[3]],
                   "the output column's encoding"))
    return false;
  const bool nulls3 = vxlotp_ehs_has_nulls(ehs[3]) != 0;
  fs->wide_result_vxlmqxop_expr_2_fp_state_t = nullptr;
  if (c.narrow) {
    // DIV, MOD, ROUND and TRUNCATE have two operands: slot 2 is free for the wide result.
    vxlmqx_col_t *q = scratch_column(a, st, id * 4u + 2, ehs[3], c.w[3], nulls3, cap);
    if (q == nullptr) return refuse(base, "no scratch column for the wide result", id, op);
    fs->wide_result_vxlmqxop_expr_2_fp_state_t = q;
  }
  if (fs->where_vxlmqxop_expr_2_fp_state_t[3] == kWhereNone) {
    vxlmqx_col_t *r =
        scratch_column(a, st, id * 4u + 3, ehs[3], c.narrow ? c.src[3] : c.w[3], nulls3, cap);
    if (r == nullptr) return refuse(base, "no scratch column for the result", id, op);
    // A string result read by a later node is read under its encoding's collation.
    r->charset_vxlmqx_col = var_collation(ehs[3]);
    fs->where_vxlmqxop_expr_2_fp_state_t[3] = kWhereOwn;
    fs->bufs_vxlmqxop_expr_2_fp_state_t[3] = r;
  }
  // Scratch columns for operands rescaled per tile.
  for (ub4 k = 0; k < 3; k++) {
    if (fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] == nullptr) continue;
    fs->scratch_bufs_vxlmqxop_expr_2_fp_state_t[k] =
        scratch_column(a, st, id * 4u + k, ehs[k], c.w[k], vxlotp_ehs_has_nulls(ehs[k]) != 0, cap);
    if (fs->scratch_bufs_vxlmqxop_expr_2_fp_state_t[k] == nullptr)
      return refuse(base, "no scratch column for a rescaled operand", id, op);
  }
  return true;
}

}  // namespace

bool vxlmqxop_expr_2_pr_state_setup(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 i) {
  pr_setup_t c{};
  c.a = a;
  c.st = st;
  c.i = i;
  c.base = &a->base_vxlmqxop_expr_2_args_t;
  const vxlmqxop_expr_2_opt_t *n = c.n = a->expr_nodes_vxlmqxop_expr_2_args_t[i];
  vxlmqxop_expr_2_fp_state_t *fs = c.fs = &st->pr_vxlmqxop_exprst_2_t[i];
  const ub4 op = c.op = n->type_vxlmqxop_expr_2_opt_t, id = c.id = n->id_vxlmqxop_expr_2_opt_t;
  const ub4 nargs = c.nargs = n->nargs_vxlmqxop_expr_2_opt_t;
  if (nargs > 3) return refuse(c.base, "more than three operands", id, op);
  if (nargs > 0 && n->args_vxlmqxop_expr_2_opt_t == nullptr)
    return refuse(c.base, "the operands are missing", id, op);
  fs->type_vxlmqxop_expr_2_fp_state_t = vxlmqxop_expr_2_kind(n);
  if (!keeps_contract(a, n, fs->type_vxlmqxop_expr_2_fp_state_t)) return false;
  c.ehs[0] = ehs_of(arg(n, 0));
  c.ehs[1] = ehs_of(arg(n, 1));
  c.ehs[2] = ehs_of(arg(n, 2));
  c.ehs[3] = n->base_vxlmqxop_expr_2_opt_t.ehs_vxlmqxop_expr_2_opn_t;
  c.e[3] = exponent(c.ehs[3]);
  for (ub4 k = 0; k < nargs; k++) c.e[k] = exponent(c.ehs[k]);
  const vxlotp_eh *h1 = vxlotp_ehs_top(c.ehs[0]);
  c.t1 = h1 != nullptr ? h1->type_vxlotp_eh : VXLOTP_ETYPE_MAX;
  c.carry = round_keeps_value(c);
  if (c.carry) fs->type_vxlmqxop_expr_2_fp_state_t = VXLMQXOP_EXPR_2_PR_TYPE_TR;
  for (ub4 k = 0; k < 3; k++) c.spread[k] = spread(n, fs->type_vxlmqxop_expr_2_fp_state_t, k);
  if (!pr_exponent_changes(c) || !pr_working_types(c)) return false;
  pr_widen_comparison(c);
  if (!pr_unary_unscale(c) || !pr_floating_values(c) || !pr_exact_floating(c) ||
      !pr_places_in_double(c) || !pr_remainder_fits(c))
    return false;
  pr_quotient_fits(c);
  pr_wide_then_narrow(c);
  // ROUND and TRUNCATE take d once for the node: from the places' exponent (integers and
  // decimals) or from their first row (FLOAT, DOUBLE). Places from a column would be read as
  // one d for every row.
  if ((op == VXLOQC_OPT_TYPE_RO || op == VXLOQC_OPT_TYPE_TR) && !is_const(arg(n, 1)))
    return refuse(c.base, "ROUND or TRUNCATE takes its places from a constant only", id, op);
  for (ub4 k = 0; k < 4; k++) fs->dtypes_vxlmqxop_expr_2_fp_state_t[k] = c.w[k];
  if (!pr_rescale_kernels(c)) return false;
  const ub4 cap = st->in_ra_vxlmqxop_exprst_2_t[0]->n_rows_vxlmqxra2;
  if (!pr_operand_buffers(c, cap) || !pr_exact_params(c)) return false;
  if (c.wide_exp) {
    // The operand's exponent as the kernel's second column, one row.
    vxlmqx_col_t *x = scratch_column(a, st, id * 4u + 1, c.ehs[0], VXLMPR_DTYPE_SB4, false, 1);
    if (x == nullptr) return refuse(c.base, "no column for the operand's exponent", id, op);
    const sb4 e0 = c.e[0];
    memcpy(x->data_vxlmqx_col, &e0, sizeof e0);
    fs->where_vxlmqxop_expr_2_fp_state_t[1] = kWhereOwn;
    fs->bufs_vxlmqxop_expr_2_fp_state_t[1] = x;
  }
  if (is_pad(op) && !pad_target_fits(n, fs, c.ehs)) {
    return refuse(c.base,
                  "the target of LPAD or RPAD is not a constant, or its characters at the widest "
                  "character of the string or the pad exceed the result's maximum width",
                  id, op);
  }
  if (!pr_result_placement(c, cap)) return false;
  fs->clear_nulls_vxlmqxop_expr_2_fp_state_t = op == VXLOQC_OPT_TYPE_NSEQ ? TRUE : FALSE;
  return true;
}

namespace {

// Whether the node's result column carries NULL bits: its output column's stack, or its own.
bool result_nulls(vxlmqxop_expr_2_args_t *a, const vxlmqxop_exprst_2_t *st,
                  const vxlmqxop_expr_2_opt_t *n, const vxlmqxop_expr_2_fp_state_t *fs) {
  if (fs->where_vxlmqxop_expr_2_fp_state_t[3] == kWhereOutput)
    return vxlotp_ehs_has_nulls(
               st->out_ehs_vxlmqxop_exprst_2_t[fs->offsets_vxlmqxop_expr_2_fp_state_t[3]]) != 0;
  (void)a;
  return vxlotp_ehs_has_nulls(n->base_vxlmqxop_expr_2_opt_t.ehs_vxlmqxop_expr_2_opn_t) != 0;
}

}  // namespace

bool vxlmqxop_expr_2_choose_kernels(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 i) {
  const vxlmqxop_expr_2_opt_t *n = a->expr_nodes_vxlmqxop_expr_2_args_t[i];
  vxlmqxop_expr_2_fp_state_t *fs = &st->pr_vxlmqxop_exprst_2_t[i];
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const ub4 op = n->type_vxlmqxop_expr_2_opt_t;
  const ub4 nargs = n->nargs_vxlmqxop_expr_2_opt_t;
  const vxlmpr_dtype d1 = fs->dtypes_vxlmqxop_expr_2_fp_state_t[0],
                     d2 = fs->dtypes_vxlmqxop_expr_2_fp_state_t[1],
                     d3 = fs->dtypes_vxlmqxop_expr_2_fp_state_t[2],
                     dout = fs->dtypes_vxlmqxop_expr_2_fp_state_t[3];
  const vxlmqxop_expr_2_opn_t *o1 = arg(n, 0), *o2 = arg(n, 1), *o3 = arg(n, 2);
  const ub4 h1 = vxlotp_ehs_has_nulls(ehs_of(o1)), h2 = vxlotp_ehs_has_nulls(ehs_of(o2)),
            h3 = vxlotp_ehs_has_nulls(ehs_of(o3));
  // A constant spread over the tile's rows is a column to the kernels.
  const kind_t type = fs->type_vxlmqxop_expr_2_fp_state_t;
  const ub4 k1 = is_const(o1) && !spread(n, type, 0) ? 1 : 0,
            k2 = is_const(o2) && !spread(n, type, 1) ? 1 : 0,
            k3 = is_const(o3) && !spread(n, type, 2) ? 1 : 0;
  const ub4 c1 = o1 != nullptr && !k1 ? VXLMPR_OPN_TYPE_COL : VXLMPR_OPN_TYPE_CONST;
  const ub4 c2 = o2 != nullptr && !k2 ? VXLMPR_OPN_TYPE_COL : VXLMPR_OPN_TYPE_CONST;
  const ub4 c3 = o3 != nullptr && !k3 ? VXLMPR_OPN_TYPE_COL : VXLMPR_OPN_TYPE_CONST;
  const bool v1 = vxlotp_ehs_is_var(ehs_of(o1)), v2 = vxlotp_ehs_is_var(ehs_of(o2));
  bool all_var = nargs > 0;
  for (ub4 k = 0; k < nargs; k++) all_var = all_var && vxlotp_ehs_is_var(ehs_of(arg(n, k)));
  vxlmqxop_expr_2_facts_t f{};
  f.d[0] = d1;
  f.d[1] = d2;
  f.d[2] = d3;
  f.d[3] = dout;
  f.clause = op;
  f.nargs = nargs;
  f.h[0] = h1, f.h[1] = h2, f.h[2] = h3;
  f.k[0] = k1, f.k[1] = k2, f.k[2] = k3;
  f.c[0] = c1, f.c[1] = c2, f.c[2] = c3;
  f.var1 = v1;
  f.all_var = all_var;
  Lookup m;
  if (fs->exact_floating_vxlmqxop_expr_2_fp_state_t) {
    m.fp = reinterpret_cast<vxlmpr_any_fp>(vxlmpr_decimal_arith_float_fp_get(op, d1, d2, dout));
  } else if (const vxlmqxop_expr_2_lookup_t *row =
                 vxlmqxop_expr_2_lookup_row(fs->type_vxlmqxop_expr_2_fp_state_t, f)) {
    m.fid = row->fid;
    m.fp = vxlmqxop_expr_2_lookup_kernel(ctx, row, f);
  }
  if (m.fp == nullptr) {
    if (fs->type_vxlmqxop_expr_2_fp_state_t == VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_COL) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u), node %u (%s): no main kernel: a comparison with its "
                  "constant first has none",
                  static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
                  n->id_vxlmqxop_expr_2_opt_t, vxlmqxop_op_name(op));
      return false;
    }
    return refuse_kernel(a, n, "main", m.fid, fs);
  }
  // A table entry that only answers ERROR (an integer result from a FLOAT or DOUBLE operand:
  // the host casts the operand first) computes nothing: refused here, with the reason, rather
  // than failing every tile.
  if (reinterpret_cast<vxlmqxop_expr_2_prfp_t>(m.fp) ==
      vxlmpr_fw::kErrorStub<vxlmqxop_expr_2_prfp_t>) {
    const vxlmpr_dtype *t = fs->dtypes_vxlmqxop_expr_2_fp_state_t;
    auto floating = [](vxlmpr_dtype d) {
      return d == VXLMPR_DTYPE_FLOAT || d == VXLMPR_DTYPE_DOUBLE;
    };
    const bool from_floating =
        t[3] <= VXLMPR_DTYPE_SB8 &&
        (floating(t[0]) || (n->nargs_vxlmqxop_expr_2_opt_t > 1 && floating(t[1])));
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Expression (operator %u), node %u (%s): no main kernel: %s (types %u, %u, %u, "
                "result %u)",
                static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
                n->id_vxlmqxop_expr_2_opt_t, vxlmqxop_op_name(op),
                from_floating ? "an integer result of a floating operand is not computed; the "
                                "operand is cast first"
                              : "the kernel table computes nothing for these types",
                static_cast<ub4>(t[0]), static_cast<ub4>(t[1]), static_cast<ub4>(t[2]),
                static_cast<ub4>(t[3]));
    return false;
  }
  fs->fp_vxlmqxop_expr_2_fp_state_t = reinterpret_cast<vxlmqxop_expr_2_prfp_t>(m.fp);
  // The NULL kernel: only for a result with NULL bits that are not its lengths; a null-safe
  // comparison has its NULL bits cleared instead.
  fs->nulls_fp_vxlmqxop_expr_2_fp_state_t = nullptr;
  const kind_t kind = fs->type_vxlmqxop_expr_2_fp_state_t;
  if (!result_nulls(a, st, n, fs) || vxlmpr_dtype_is_varlen_encoding(dout) ||
      fs->clear_nulls_vxlmqxop_expr_2_fp_state_t)
    return true;
  if (kind == VXLMQXOP_EXPR_2_PR_TYPE_ISNULL || kind == VXLMQXOP_EXPR_2_PR_TYPE_NOTNULL ||
      kind == VXLMQXOP_EXPR_2_PR_TYPE_TRIM ||
      (kind >= VXLMQXOP_EXPR_2_PR_TYPE_FIND_IN_SET &&
       kind <= VXLMQXOP_EXPR_2_PR_TYPE_STRING_SUBSTR) ||
      kind == VXLMQXOP_EXPR_2_PR_TYPE_STR_TO_DATE)
    return true;
  Lookup nl;
  if (kind == VXLMQXOP_EXPR_2_PR_TYPE_CASE) {
    nl.fid = VXLMPR_FID_case_expr_nulls;
    nl.fp = find_kernel(ctx, nl.fid, {c2, c3, h2, h3});
  } else {
    const vxlmpr_dtype l1 = v1 ? d1 : VXLMPR_DTYPE_NONE;
    const vxlmpr_dtype l2 = nargs >= 2 && v2 ? d2 : VXLMPR_DTYPE_NONE;
    nl.fid = VXLMPR_FID_bexpr_nulls;
    nl.fp = find_kernel(ctx, nl.fid,
                        {l1, l2, c1, nargs >= 2 ? c2 : static_cast<ub4>(VXLMPR_OPN_TYPE_CONST), h1,
                         nargs >= 2 ? h2 : 0u});
  }
  if (nl.fp == nullptr) return refuse_kernel(a, n, "NULL-bit", nl.fid, fs);
  fs->nulls_fp_vxlmqxop_expr_2_fp_state_t = reinterpret_cast<vxlmqxop_expr_2_prfp_t>(nl.fp);
  return true;
}

bool vxlmqxop_expr_2_string_collation_known(const vxlotp_ehs *e, ub4 *id) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  *id = 0;
  if (h == nullptr) return true;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_VAR)
    *id = reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var;
  else if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
    *id = reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar;
  else
    return true;
  return vxlostr_get_charset_by_id(*id) != nullptr;
}

bool vxlmqxop_expr_2_check_collations(vxlmqxop_expr_2_args_t *a, ub4 i) {
  const vxlmqxop_expr_2_opt_t *n = a->expr_nodes_vxlmqxop_expr_2_args_t[i];
  ub4 id = 0;
  for (ub4 k = 0; k < n->nargs_vxlmqxop_expr_2_opt_t && k < 3; k++)
    if (!vxlmqxop_expr_2_string_collation_known(ehs_of(arg(n, k)), &id))
      return refuse_collation(a, n, k, id);
  if (!vxlmqxop_expr_2_string_collation_known(
          n->base_vxlmqxop_expr_2_opt_t.ehs_vxlmqxop_expr_2_opn_t, &id))
    return refuse_collation(a, n, 3, id);
  return true;
}

vxlmpr_copy_vlen_fp vxlmqxop_expr_2_copy_kernel(const vxlotp_ehs *e) {
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc_or_end(e);
  if (ctx == nullptr || dt == VXLMPR_DTYPE_END) return nullptr;
  const bool var = vxlotp_ehs_is_var(e);
  return reinterpret_cast<vxlmpr_copy_vlen_fp>(
      find_kernel(ctx, VXLMPR_FID_copy_vlen,
                  {var ? 1u : 0u, vxlotp_ehs_has_nulls(e) ? 1u : 0u, var ? VXLMPR_DTYPE_UB1 : dt,
                   var ? dt : VXLMPR_DTYPE_VLEN_LATYPE_UB1}));
}
