// What the filter kernel tests share: the clauses in table order and what each says of an
// order, and typed test columns built from written values at an odd address, with a NULL vector
// when asked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bit_buffers.h"
#include "kernels/filter/filter.h"

namespace vxltest {

constexpr vxloqc_opt_type kFilterClauses[] = {
    VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,  VXLOQC_OPT_TYPE_GT,
    VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE, VXLOQC_OPT_TYPE_NSEQ};

enum class FilterCls { kUnsigned, kSigned, kFloat, kDict, kDecimal };
struct FilterType {
  vxlmpr_dtype dtype;
  FilterCls cls;
  size_t width;       // bytes per row
  size_t code_width;  // bytes compared
};
// The bvflt dtype axis in table order, with record widths written out.
inline constexpr FilterType kFilterTypes[] = {{VXLMPR_DTYPE_UB1, FilterCls::kUnsigned, 1, 1},
                                              {VXLMPR_DTYPE_UB2, FilterCls::kUnsigned, 2, 2},
                                              {VXLMPR_DTYPE_UB4, FilterCls::kUnsigned, 4, 4},
                                              {VXLMPR_DTYPE_UB8, FilterCls::kUnsigned, 8, 8},
                                              {VXLMPR_DTYPE_SB1, FilterCls::kSigned, 1, 1},
                                              {VXLMPR_DTYPE_SB2, FilterCls::kSigned, 2, 2},
                                              {VXLMPR_DTYPE_SB4, FilterCls::kSigned, 4, 4},
                                              {VXLMPR_DTYPE_SB8, FilterCls::kSigned, 8, 8},
                                              {VXLMPR_DTYPE_FLOAT, FilterCls::kFloat, 4, 4},
                                              {VXLMPR_DTYPE_DOUBLE, FilterCls::kFloat, 8, 8},
                                              {VXLMPR_DTYPE_DICT_1_0, FilterCls::kDict, 1, 1},
                                              {VXLMPR_DTYPE_DICT_1_1, FilterCls::kDict, 2, 1},
                                              {VXLMPR_DTYPE_DICT_2_0, FilterCls::kDict, 2, 2},
                                              {VXLMPR_DTYPE_DICT_2_1, FilterCls::kDict, 3, 2},
                                              {VXLMPR_DTYPE_DICT_2_2, FilterCls::kDict, 4, 2},
                                              {VXLMPR_DTYPE_DICT_4_0, FilterCls::kDict, 4, 4},
                                              {VXLMPR_DTYPE_DICT_4_1, FilterCls::kDict, 5, 4},
                                              {VXLMPR_DTYPE_DICT_4_2, FilterCls::kDict, 6, 4},
                                              {VXLMPR_DTYPE_DICT_4_4, FilterCls::kDict, 8, 4},
                                              {VXLMPR_DTYPE_DICT_8_0, FilterCls::kDict, 8, 8},
                                              {VXLMPR_DTYPE_DICT_8_1, FilterCls::kDict, 9, 8},
                                              {VXLMPR_DTYPE_DICT_8_2, FilterCls::kDict, 10, 8},
                                              {VXLMPR_DTYPE_DICT_8_4, FilterCls::kDict, 12, 8}};

// A one-row constant column: 32 data bytes (plus one NULL byte behind them when marked).
struct FilterConstant {
  ub1 buf[40];
  vxlmqx_col_t col{};
  // mode 0: no NULL flag; 1: flagged, bit 0 clear (not NULL); 2: NULL.
  FilterConstant(const ub1 *value, size_t width, int mode) {
    memset(buf, 0x3c, sizeof(buf));
    memcpy(buf, value, width);
    col.data_vxlmqx_col = buf;
    col.has_nulls_vxlmqx_col = mode != 0 ? TRUE : FALSE;
    buf[32] = mode == 2 ? 0xff : 0xfe;
    col.nullbitvec_vxlmqx_col = mode != 0 ? buf + 33 : nullptr;
  }
  bool IsNull() const { return col.has_nulls_vxlmqx_col && (buf[32] & 1); }
};

// Whether a clause holds for an order result: -1 less, 0 equal, 1 greater, 2 unordered (a NaN).
inline bool Holds(vxloqc_opt_type clause, int order) {
  switch (clause) {
    case VXLOQC_OPT_TYPE_EQ:
    case VXLOQC_OPT_TYPE_NSEQ:
      return order == 0;
    case VXLOQC_OPT_TYPE_NE:
      return order != 0;
    case VXLOQC_OPT_TYPE_LT:
      return order == -1;
    case VXLOQC_OPT_TYPE_LE:
      return order == -1 || order == 0;
    case VXLOQC_OPT_TYPE_GT:
      return order == 1;
    case VXLOQC_OPT_TYPE_GE:
      return order == 1 || order == 0;
    default:
      ADD_FAILURE() << "clause " << clause;
      return false;
  }
}

// The order of two values of one type by its own operators.
template <class T>
int OrderOf(T a, T b) {
  return a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
}

inline size_t Width(vxlmpr_dtype t) {
  return vxlmpr_dtype_get_width_bits(t) / 8;
}

// A value as written in a case: an integer (two's complement bits of the type) or a real.
struct Val {
  __int128 i = 0;
  double f = 0;
  bool real = false;
};
inline Val I(__int128 v) {
  return {v, 0, false};
}
inline Val F(double v) {
  return {0, v, true};
}

// v in the bytes of type t (an integer into FLOAT or DOUBLE by the compiler's conversion).
inline void Put(vxlmpr_dtype t, const Val &v, ub1 *p) {
  if (t == VXLMPR_DTYPE_FLOAT) {
    const float x = static_cast<float>(v.real ? v.f : static_cast<double>(v.i));
    memcpy(p, &x, 4);
  } else if (t == VXLMPR_DTYPE_DOUBLE) {
    const double x = v.real ? v.f : static_cast<double>(v.i);
    memcpy(p, &x, 8);
  } else {
    const auto bits = static_cast<unsigned __int128>(v.i);
    for (size_t k = 0; k < Width(t); ++k) p[k] = static_cast<ub1>(bits >> (8 * k));
  }
}

// A column of rows at an odd address: raw bytes to fill, or values of type t.
struct Column {
  std::vector<ub1> data;
  vxlmqx_col_t col{};
  explicit Column(size_t bytes) : data(1 + bytes + 8) { col.data_vxlmqx_col = data.data() + 1; }
  Column(vxlmpr_dtype t, const std::vector<Val> &vals) : Column(vals.size() * Width(t)) {
    for (size_t i = 0; i < vals.size(); ++i) Put(t, vals[i], col.data_vxlmqx_col + i * Width(t));
  }
  void SetNulls(BackwardBits *bits, ub4 start, ub1 flag = 1) {
    col.has_nulls_vxlmqx_col = flag;
    col.nullbitvec_vxlmqx_col = bits->anchor();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
};

}  // namespace vxltest
