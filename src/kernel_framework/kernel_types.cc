#include "kernel_framework/kernel_types.h"

#include <cstring>

#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/tile_column.h"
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

}  // namespace

vxlmpr_dtype vxlmpr_dtype_get_from_enc(const vxlotp_ehs *ehs) {
  const vxlotp_eh *eh = vxlotp_ehs_top(ehs);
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
