#include "operators/kernel_types.h"

#include <cstring>

#include "kernels/decimal_to_dsb.h"
#include "operators/kernel_registry.h"
#include "operators/kernel_type_traits.h"
#include "qexec/tile_column.h"
#include "types/string_bridge.h"

namespace {

// Kernel type of each dictionary layout, indexed by the layout's value (4_2 is 9, 8_0 is 8).
constexpr vxlmpr_dtype kDictTypes[VXLOTPDT_DICTWT_MAX] = {
    VXLMPR_DTYPE_END,       // INVAL
    VXLMPR_DTYPE_DICT_1_0,  // 1
    VXLMPR_DTYPE_DICT_2_0,  // 2
    VXLMPR_DTYPE_DICT_1_1,  // 3
    VXLMPR_DTYPE_DICT_4_0,  // 4
    VXLMPR_DTYPE_DICT_2_1,  // 5
    VXLMPR_DTYPE_DICT_2_2,  // 6
    VXLMPR_DTYPE_DICT_4_1,  // 7
    VXLMPR_DTYPE_DICT_8_0,  // 8
    VXLMPR_DTYPE_DICT_4_2,  // 9
    VXLMPR_DTYPE_DICT_4_4,  // 10
    VXLMPR_DTYPE_DICT_8_1,  // 11
    VXLMPR_DTYPE_DICT_8_2,  // 12
    VXLMPR_DTYPE_DICT_8_4,  // 13
};

// By the length width in bytes (1, 2, 4, 8) from the first of four consecutive types.
vxlmpr_dtype by_length_width(ub4 bytes, vxlmpr_dtype first) {
  switch (bytes) {
    case 1:
      return first;
    case 2:
      return static_cast<vxlmpr_dtype>(first + 1);
    case 4:
      return static_cast<vxlmpr_dtype>(first + 2);
    case 8:
      return static_cast<vxlmpr_dtype>(first + 3);
    default:
      return VXLMPR_DTYPE_END;
  }
}

template <class Length>
int compare_special(const CHARSET_INFO *cs, const ub1 *left, const ub1 *right,
                    int (*compare)(const CHARSET_INFO *, const ub1 *, const void *, const ub1 *,
                                   const void *)) {
  constexpr Length kNull = static_cast<Length>(~Length{0});
  Length left_length, right_length;
  memcpy(&left_length, left, sizeof(Length));
  memcpy(&right_length, right, sizeof(Length));
  if (left_length == kNull) return right_length == kNull ? 0 : -1;
  if (right_length == kNull) return 1;
  return compare(cs, left + sizeof(Length), left, right + sizeof(Length), right);
}

// The kind of a kernel type; false for NONE, END and anything else.
bool is_kind(vxlmpr_dtype dtype, vxlmpr_fw::DtypeKind kind) {
  return dtype < vxlmpr_fw::kDtypeCount && vxlmpr_fw::kDtypeInfo[dtype].kind == kind;
}

const vxlotp_eh *first_header(const vxlotp_ehs *ehs) {
  if (ehs == nullptr || ehs->nenc_vxlotp_ehs == 0) return nullptr;
  return ehs->encs_vxlotp_ehs[0];
}

}  // namespace

vxlmpr_dtype vxlmpr_dtype_get_from_enc(const vxlotp_ehs *ehs) {
  const vxlotp_eh *eh = first_header(ehs);
  if (eh == nullptr) return VXLMPR_DTYPE_END;
  switch (eh->type_vxlotp_eh) {
    case VXLOTP_ETYPE_DSB: {
      const auto *dsb = reinterpret_cast<const vxlotp_eh_dsb *>(eh);
      switch (dsb->width_vxlotp_eh_dsb) {
        case 1:
          return VXLMPR_DTYPE_SB1;
        case 2:
          return VXLMPR_DTYPE_SB2;
        case 4:
          return VXLMPR_DTYPE_SB4;
        case 8:
          return VXLMPR_DTYPE_SB8;
        case 16:
          return VXLMPR_DTYPE_DSB16;
        case 32:
          return VXLMPR_DTYPE_DSB32;
        default:
          return VXLMPR_DTYPE_END;
      }
    }
    case VXLOTP_ETYPE_VAR:
      return by_length_width(reinterpret_cast<const vxlotp_eh_var *>(eh)->lawidth_vxlotp_eh_var,
                             VXLMPR_DTYPE_VLEN_LATYPE_UB1);
    case VXLOTP_ETYPE_PVAR:
      return by_length_width(
          reinterpret_cast<const vxlotp_eh_pvar *>(eh)->length_width_vxlotp_eh_pvar,
          VXLMPR_DTYPE_PVCHAR_LTYPE_UB1);
    case VXLOTP_ETYPE_DATE:
      switch (reinterpret_cast<const vxlotp_eh_date *>(eh)->type_vxlotp_eh_date) {
        case VXLOTP_DATE_TIME:
          return VXLMPR_DTYPE_SB8;
        case VXLOTP_DATE:
          return VXLMPR_DTYPE_SB4;
        case VXLOTP_TIME:
          return VXLMPR_DTYPE_SB8;
        case VXLOTP_YEAR:
          return VXLMPR_DTYPE_UB1;
        default:
          return VXLMPR_DTYPE_END;
      }
    case VXLOTP_ETYPE_DICT: {
      const ub4 layout = reinterpret_cast<const vxlotp_eh_dict *>(eh)->dictwt_vxlotp_eh_dict;
      return layout < VXLOTPDT_DICTWT_MAX ? kDictTypes[layout] : VXLMPR_DTYPE_END;
    }
    case VXLOTP_ETYPE_BV:
      return VXLMPR_DTYPE_UB1;
    case VXLOTP_ETYPE_ROWID:
      return VXLMPR_DTYPE_UB8;
    case VXLOTP_ETYPE_INTEGER: {
      const auto *inum = reinterpret_cast<const vxlotp_eh_inum *>(eh);
      const ub4 width = inum->width_vxlotp_eh_inum;
      if (width == VXLOTP_INUMW_INVAL) return VXLMPR_DTYPE_ALL_ONES;
      const bool is_unsigned = inum->sign_vxlotp_eh_inum == VXLOTP_INUM_UNSIGNED;
      return by_length_width(width, is_unsigned ? VXLMPR_DTYPE_UB1 : VXLMPR_DTYPE_SB1);
    }
    case VXLOTP_ETYPE_FLOATING:
      switch (reinterpret_cast<const vxlotp_eh_fnum *>(eh)->width_vxlotp_eh_fnum) {
        case VXLOTP_FNUMW_INVAL:
          return VXLMPR_DTYPE_ALL_ONES;
        case VXLOTP_FNUMW_4:
          return VXLMPR_DTYPE_FLOAT;
        case VXLOTP_FNUMW_8:
          return VXLMPR_DTYPE_DOUBLE;
        default:
          return VXLMPR_DTYPE_END;
      }
    default:  // FIX, ARLE, CONST, BITS and unknown kinds
      return VXLMPR_DTYPE_END;
  }
}

ub1 vxlmpr_dtype_is_complex_dsb(vxlmpr_dtype dtype) {
  return is_kind(dtype, vxlmpr_fw::DtypeKind::kDecimal);
}

ub1 vxlmpr_dtype_is_dictionary_encoding(vxlmpr_dtype dtype) {
  return is_kind(dtype, vxlmpr_fw::DtypeKind::kDictionary);
}

ub1 vxlmpr_dtype_is_varlen_encoding(vxlmpr_dtype dtype) {
  return is_kind(dtype, vxlmpr_fw::DtypeKind::kVarLength);
}

ub1 vxlmpr_dtype_is_pvarchar_encoding(vxlmpr_dtype dtype) {
  return is_kind(dtype, vxlmpr_fw::DtypeKind::kPadded);
}

ub4 vxlmpr_dtype_get_width_bits(vxlmpr_dtype dtype) {
  return dtype < vxlmpr_fw::kDtypeCount ? vxlmpr_fw::kDtypeInfo[dtype].width_bits : 0;
}

int vxlostr_compare_special_unaligned_ub1(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right) {
  return compare_special<ub1>(cs, left, right, vxlostr_compare_unaligned_ub1);
}
int vxlostr_compare_special_unaligned_ub2(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right) {
  return compare_special<ub2>(cs, left, right, vxlostr_compare_unaligned_ub2);
}
int vxlostr_compare_special_unaligned_ub4(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right) {
  return compare_special<ub4>(cs, left, right, vxlostr_compare_unaligned_ub4);
}
int vxlostr_compare_special_unaligned_ub8(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right) {
  return compare_special<ub8>(cs, left, right, vxlostr_compare_unaligned_ub8);
}

vxlocot_ret_t vxlmpr_convert_complex_dsb(const vxlotp_ehs *src, const vxlotp_ehs *des,
                                         void *col_src, void *col_des, ub4 nrows) {
  const vxlmpr_dtype t1 = vxlmpr_dtype_get_from_enc(src);
  const vxlmpr_dtype t2 = vxlmpr_dtype_get_from_enc(des);
  const vxlotp_eh *src_eh = first_header(src);
  const vxlotp_eh *des_eh = first_header(des);
  // The destination exponent lives in a DSB header only; any other is not a decimal target.
  if (des_eh == nullptr || des_eh->type_vxlotp_eh != VXLOTP_ETYPE_DSB) return FUNKNOWN_VXLOCOT_RET;
  const vxlotp_dsbe src_exp =
      src_eh != nullptr && src_eh->type_vxlotp_eh == VXLOTP_ETYPE_DSB
          ? reinterpret_cast<const vxlotp_eh_dsb *>(src_eh)->exp_vxlotp_eh_dsb
          : static_cast<vxlotp_dsbe>(0);
  const vxlotp_dsbe des_exp = reinterpret_cast<const vxlotp_eh_dsb *>(des_eh)->exp_vxlotp_eh_dsb;

  vxlmqx_col_t in_col;
  vxlmqx_col_t out_col;
  memset(&in_col, 0, sizeof in_col);
  memset(&out_col, 0, sizeof out_col);
  in_col.data_vxlmqx_col = static_cast<ub1 *>(col_src);
  out_col.data_vxlmqx_col = static_cast<ub1 *>(col_des);

  vxlmpr_ctx_t *pr_ctx;
  vxlmpr_get_ctx(&pr_ctx);
  // Checked variant (check_out_of_range TRUE). Types outside the family's lists (END, a narrow
  // destination) find no kernel, nor does a node without a registry.
  const vxlmpr_complex_dsb_scale_fp rescale = vxlmpr_complex_dsb_scale_fp_get(pr_ctx, t1, t2, 1);
  if (rescale == nullptr) return FUNKNOWN_VXLOCOT_RET;
  return rescale(&out_col, &in_col, des_exp, src_exp, nrows) == VXLMPR_DTYPE_RET_OK
             ? OK_VXLOCOT_RET
             : FUNKNOWN_VXLOCOT_RET;
}
