// vxlmpr_bexpr_const_col through its lookup, constant type by constant type: worked rows of
// checked ADD, SUB and MUL and of DIV and MOD, one table per constant type and operation group,
// each value written as the rules give it (not as the kernel computes it); every ADD, SUB, MUL,
// DIV and MOD cell of a constant of UB4 .. DOUBLE on 2,000 random pairs against the model of
// arith_model.h; the division table of each integer constant type, its kinds derived here from
// the divisor test; the limits of every integer output; every cell that meets a signed minimum
// divided by -1; the unchecked cells per constant type; NULL bits at odd start indexes and zero
// divisors among ordinary rows.
//
// A worked row is one line of text: constant type, column type, output type, operation, the
// constant, the column value, then
//   ADD/SUB/MUL: the stored value and "ok" or "oor" (the status of a row that is not NULL);
//   DIV or MOD:  the stored value, then optionally the division kind (S32, S64, U32, U64);
//   DM:          DIV's and MOD's stored values, then optionally the kind.
// A DIV or MOD row whose divisor is zero (0, +0.0, -0.0) is a zero-divisor row. Values are
// decimal integers, floating literals, inf, -inf, nan, or sums of terms such as 2^64-1 or
// 2^-24+2^-60; "fin" as a stored value asks only for a finite value.
//
// Every row runs three times on one row: the output's flag set and the row's bit clear (the
// status given; a zero divisor sets the bit), the bit set (the same value, status OK, the bit
// kept: a non-finite floating ADD in a NULL row is no longer reported either), and the flag clear
// with no NULL vector (the status given: a zero divisor still reports ZERO_DIV).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "arith_model.h"
#include "arith_sweep_value.h"
#include "arith_test_values.h"
#include "kernels/arith/arith_cells.h"
#include "kernels/arith/const_column_arith.h"

namespace kernels_const_column_arith_rows_test {

namespace {

using namespace vxltest::arith;
using i128 = __int128;

// ---- Values written as text ----

vxlmpr_dtype TypeNamed(const std::string &s) {
  static const std::pair<const char *, vxlmpr_dtype> kNames[] = {
      {"UB1", UB1}, {"UB2", UB2}, {"UB4", UB4}, {"UB8", UB8}, {"SB1", SB1},
      {"SB2", SB2}, {"SB4", SB4}, {"SB8", SB8}, {"FLT", FLT}, {"DBL", DBL}};
  for (const auto &[name, t] : kNames)
    if (s == name) return t;
  ADD_FAILURE() << "no type " << s;
  return UB1;
}

// The terms of a sum: "2^64-1" gives {+2^64, -1}; a sign after e, E or ^ belongs to its term.
std::vector<std::string> Terms(const std::string &s) {
  std::vector<std::string> terms;
  size_t start = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if ((s[i] == '+' || s[i] == '-') && s[i - 1] != 'e' && s[i - 1] != 'E' && s[i - 1] != '^') {
      terms.push_back(s.substr(start, i - start));
      start = i;
    }
  }
  terms.push_back(s.substr(start));
  return terms;
}

// An exact integer.
i128 IntValue(const std::string &s) {
  i128 v = 0;
  for (std::string t : Terms(s)) {
    const bool neg = t[0] == '-';
    if (t[0] == '-' || t[0] == '+') t = t.substr(1);
    i128 term = 0;
    if (const size_t caret = t.find('^'); caret != std::string::npos) {
      term = i128{1} << std::stoi(t.substr(caret + 1));
    } else {
      for (char c : t) {
        EXPECT_TRUE(c >= '0' && c <= '9') << "not an integer: " << s;
        term = term * 10 + (c - '0');
      }
    }
    v += neg ? -term : term;
  }
  return v;
}

// The bit pattern of a value written for type t: an integer reduced to t's width; a single
// literal read straight as t (strtof for FLOAT: no double rounding); a sum formed exactly in
// long double, then rounded to t once.
ub8 ValueBits(const std::string &s, vxlmpr_dtype t) {
  if (IsInt(t)) return static_cast<ub8>(static_cast<u128>(IntValue(s))) & Mask(t);
  const std::vector<std::string> terms = Terms(s);
  if (terms.size() == 1 && s.find('^') == std::string::npos)
    return t == FLT ? F32(std::strtof(s.c_str(), nullptr)) : F64(std::strtod(s.c_str(), nullptr));
  long double v = 0;
  for (std::string term : terms) {
    const bool neg = term[0] == '-';
    if (term[0] == '-' || term[0] == '+') term = term.substr(1);
    const size_t caret = term.find('^');
    const long double x = caret != std::string::npos
                              ? std::ldexp(1.0L, std::stoi(term.substr(caret + 1)))
                              : std::strtold(term.c_str(), nullptr);
    v += neg ? -x : x;
  }
  return t == FLT ? F32(static_cast<float>(v)) : F64(static_cast<double>(v));
}

// ---- Running rows ----

struct Call {
  ub1 status;
  ub8 stored;
  bool bit_after;
};

// One row of cell (d1, d2, d3, op) on the constant x and the column value y; flag: the output
// has a NULL vector, whose row bit (start index 5) is null_before.
Call RunOne(const vxlmpr_ctx_t &reg, vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
            vxloqc_opt_type op, ub8 x, ub8 y, bool flag, bool null_before) {
  TileCall k(1, 1, 1, Width(d1), Width(d2), Width(d3), flag, 5,
             {0x00, static_cast<ub1>(null_before ? 0x20 : 0x00)});
  Put(k.c1.data_vxlmqx_col, x, Width(d1));
  Put(k.c2.data_vxlmqx_col, y, Width(d2));
  const ub1 st =
      vxlmpr_bexpr_const_col_fp_get(&reg, d1, d2, d3, op)(&k.c1, &k.c2, nullptr, &k.o, 1);
  ub8 got = 0;
  memcpy(&got, k.o.data_vxlmqx_col, Width(d3));
  for (size_t b = 1 + Width(d3); b < k.out.size(); ++b) EXPECT_EQ(k.out[b], 0xa5) << "past the row";
  EXPECT_EQ(k.out[0], 0xa5) << "before the row";
  if (flag) {
    EXPECT_EQ(k.nulls[0], 0x00) << "a bit of another row";
  }
  return {st, got, flag && k.Null(5)};
}

// Runs the rows of a table, each in its three NULL situations.
void RunRows(const vxlmpr_ctx_t &reg, const char *const *rows, size_t n) {
  for (size_t r = 0; r < n; ++r) {
    SCOPED_TRACE(testing::Message() << "row: " << rows[r]);
    std::istringstream in(rows[r]);
    std::string t1, t2, t3, opname, xs, ys, w1, w2, w3;
    in >> t1 >> t2 >> t3 >> opname >> xs >> ys >> w1 >> w2 >> w3;
    const vxlmpr_dtype d1 = TypeNamed(t1), d2 = TypeNamed(t2), d3 = TypeNamed(t3);
    const ub8 x = ValueBits(xs, d1), y = ValueBits(ys, d2);
    struct Want {
      vxloqc_opt_type op;
      std::string value;
    };
    std::vector<Want> wants;
    ub1 status = OK;
    std::string kind;
    if (opname == "ADD" || opname == "SUB" || opname == "MUL") {
      wants.push_back({opname == "ADD" ? ADD : opname == "SUB" ? SUB : MUL, w1});
      ASSERT_TRUE(w2 == "ok" || w2 == "oor");
      status = w2 == "oor" ? OOR : OK;
    } else if (opname == "DM") {
      wants = {{DIV, w1}, {MOD, w2}};
      kind = w3;
    } else {
      ASSERT_TRUE(opname == "DIV" || opname == "MOD");
      wants.push_back({opname == "DIV" ? DIV : MOD, w1});
      kind = w2;
    }
    const bool zero = (opname == "DM" || opname == "DIV" || opname == "MOD") && IsZero(y, d2);
    if (zero) status = ZD;
    const bool integers = IsInt(d1) && IsInt(d2) && IsInt(d3);
    const i128 xi = integers ? Wrap(IntValue(xs), d1) : 0,
               yi = integers ? Wrap(IntValue(ys), d2) : 0;
    if (!kind.empty()) {
      ASSERT_TRUE(integers);
      EXPECT_EQ(KindName(DivisionOf(d1, d2, d3, yi).kind), kind) << "division kind";
    }
    for (const Want &w : wants) {
      SCOPED_TRACE(testing::Message() << "op " << w.op);
      for (const auto &[flag, null_before] :
           {std::pair{true, false}, {true, true}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << "flag " << flag << " NULL " << null_before);
        const Call c = RunOne(reg, d1, d2, d3, w.op, x, y, flag, null_before);
        if (w.value == "fin") {
          double v;
          if (d3 == FLT) {
            float f;
            const ub4 b = static_cast<ub4>(c.stored);
            memcpy(&f, &b, 4);
            v = f;
          } else {
            memcpy(&v, &c.stored, 8);
          }
          EXPECT_TRUE(std::isfinite(v)) << v;
        } else {
          EXPECT_TRUE(SameStored(c.stored, ValueBits(w.value, d3), d3))
              << std::hex << "stored " << c.stored << " want " << ValueBits(w.value, d3);
        }
        EXPECT_EQ(c.status, null_before ? OK : status);
        EXPECT_EQ(c.bit_after, flag && (null_before || zero));
      }
      // The integer model agrees with the written value (a slip in a row shows here too).
      if (w.op == DIV || w.op == MOD) {
        if (integers && !zero) {
          EXPECT_EQ(
              static_cast<ub8>(static_cast<u128>(ModelDivide(d1, d2, d3, w.op == MOD, xi, yi))) &
                  Mask(d3),
              ValueBits(w.value, d3))
              << "model";
        }
      }
    }
  }
}

class ConstColumnRowsTest : public ArithFamilies {
 protected:
  template <size_t N>
  void Rows(const char *const (&rows)[N]) {
    RunRows(reg_, rows, N);
  }
};

// ---- ADD, SUB and MUL by constant type ----
// Rows marked "NULL row" were worked for a NULL row where a floating ADD reported: it no longer
// does (every row runs with its bit set too, and must then report nothing).

TEST_F(ConstColumnRowsTest, Ub4ConstantAddSubMul) {
  const char *const rows[] = {
      "UB4 UB4 UB4 ADD 4294967295 1 0 oor",
      "UB4 UB4 UB4 ADD 4294967295 4294967295 4294967294 oor",
      "UB4 UB4 UB4 ADD 4294967295 0 4294967295 ok",
      "UB4 UB1 UB1 SUB 0 1 255 oor",
      "UB4 UB1 UB1 SUB 300 44 0 oor",
      "UB4 UB1 UB1 SUB 300 45 255 ok",
      "UB4 UB8 UB8 SUB 5 6 2^64-1 oor",
      "UB4 UB8 UB8 SUB 5 5 0 ok",
      "UB4 SB1 UB1 ADD 0 -1 255 oor",
      "UB4 SB1 UB1 ADD 0 127 127 ok",
      "UB4 SB4 SB4 MUL 2 -1073741825 2147483646 oor",
      "UB4 SB4 SB4 MUL 2 -1073741824 -2147483648 ok",
      "UB4 SB8 SB8 MUL 4294967295 2147483648 9223372034707292160 ok",
      "UB4 SB8 SB8 MUL 4294967295 2147483649 -9223372034707292161 oor",
      "UB4 SB8 SB8 MUL 4294967295 -2147483648 -9223372034707292160 ok",
      "UB4 SB8 SB8 MUL 4294967295 -2147483649 9223372034707292161 oor",
      "UB4 UB1 UB1 ADD 255 1 0 oor",
      "UB4 UB4 FLT ADD 16777217 1 16777216 ok",
      "UB4 UB4 FLT ADD 16777217 16777217 33554432 ok",
      "UB4 UB4 DBL ADD 16777217 1 16777218 ok",
      "UB4 DBL FLT ADD 16777217 1.0 16777216 ok",
      "UB4 DBL FLT MUL 4294967295 1e29 inf oor",
      "UB4 DBL FLT ADD 0 3.5e38 inf oor",  // NULL row
      "UB4 DBL FLT ADD 0 3.4028235e38 3.4028234663852886e38 ok",
      "UB4 FLT FLT SUB 0 nan nan oor",
      "UB4 FLT FLT SUB 0 inf -inf oor",
      "UB4 SB8 DBL ADD 0 9007199254740993 9007199254740992 ok",
      "UB4 UB8 FLT ADD 0 2^64-1 2^64 ok",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Ub8ConstantAddSubMul) {
  const char *const rows[] = {
      "UB8 UB8 UB8 ADD 2^64-1 1 0 oor",
      "UB8 UB8 UB8 ADD 2^64-2 1 2^64-1 ok",
      "UB8 UB8 UB8 SUB 5 6 2^64-1 oor",
      "UB8 UB8 UB8 SUB 5 5 0 ok",
      "UB8 SB1 UB8 SUB 2^64-1 -1 0 oor",
      "UB8 UB8 SB8 ADD 2^63-1 0 2^63-1 ok",
      "UB8 UB8 SB8 ADD 2^63-1 1 -2^63 oor",
      "UB8 UB8 SB8 SUB 0 2^64-1 1 oor",
      "UB8 SB8 SB8 ADD 2^63 -1 2^63-1 ok",
      "UB8 SB8 SB8 ADD 2^63 0 -2^63 oor",
      "UB8 SB8 SB8 MUL 2^63 -1 -2^63 ok",
      "UB8 SB8 SB8 MUL 2^63 1 -2^63 oor",
      "UB8 SB8 SB8 MUL 2^64-1 -1 1 oor",
      "UB8 SB8 UB8 MUL 0 -2^63 0 ok",
      "UB8 SB8 UB8 MUL 4294967295 4294967297 2^64-1 ok",
      "UB8 SB8 UB8 MUL 4294967295 4294967298 4294967294 oor",
      "UB8 SB1 UB8 MUL 1 -1 2^64-1 oor",
      "UB8 UB4 UB4 MUL 2^32 0 0 ok",
      "UB8 UB4 UB4 MUL 2^32 1 0 oor",
      "UB8 UB1 SB1 SUB 0 128 -128 ok",
      "UB8 UB1 SB1 SUB 0 129 127 oor",
      "UB8 UB1 SB1 SUB 0 255 1 oor",
      "UB8 SB1 SB1 SUB 0 127 -127 ok",
      "UB8 SB8 SB1 ADD 100 -228 -128 ok",
      "UB8 SB8 SB1 ADD 100 -229 127 oor",
      "UB8 SB8 SB1 ADD 100 27 127 ok",
      "UB8 SB8 SB1 ADD 100 28 -128 oor",
      "UB8 SB8 SB4 SUB 2^31 1 2147483647 ok",
      "UB8 SB8 SB4 SUB 2^31 0 -2147483648 oor",
      "UB8 SB8 SB4 SUB 2^31 4294967296 -2147483648 ok",
      "UB8 SB2 SB2 ADD 0 -32768 -32768 ok",
      "UB8 UB1 UB1 ADD 2^64-1 5 4 oor",
      "UB8 FLT FLT ADD 0 inf inf oor",  // NULL row
      "UB8 FLT FLT SUB 0 inf -inf oor",
      "UB8 DBL FLT SUB 0 3.5e38 -inf oor",
      // The constant and 64-bit column values rounded once.
      "UB8 UB1 FLT ADD 2^63+2^39+1 0 2^63+2^40 ok",
      "UB8 UB1 FLT ADD 2^63+2^39 0 2^63 ok",
      "UB8 UB1 DBL ADD 2^63+2^10+1 0 2^63+2^11 ok",
      "UB8 UB1 DBL ADD 2^64-2^10 0 2^64 ok",
      "UB8 UB1 DBL ADD 2^64-1 255 2^64 ok",
      "UB8 UB1 FLT ADD 16777217 0 16777216 ok",
      "UB8 UB1 FLT ADD 16777217 1 16777216 ok",
      "UB8 UB8 FLT ADD 2^64-1 2^64-1 2^65 ok",
      "UB8 UB8 FLT SUB 0 2^64-1 -2^64 ok",
      "UB8 UB8 FLT SUB 16777217 16777216 0 ok",
      "UB8 UB8 DBL ADD 0 2^63+2^10+1 2^63+2^11 ok",
      "UB8 UB8 DBL SUB 2^53+1 2^53 0 ok",
      "UB8 UB4 FLT ADD 0 16777217 16777216 ok",
      "UB8 UB4 FLT ADD 0 4294967295 4294967296 ok",
      "UB8 SB4 FLT ADD 0 2147483647 2147483648 ok",
      "UB8 SB8 DBL ADD 0 9007199254740993 9007199254740992 ok",
      "UB8 DBL FLT ADD 16777217 0.5 16777216 ok",
      "UB8 DBL FLT ADD 1 2^-24+2^-60 1 ok",
      // Non-finite results.
      "UB8 UB8 FLT MUL 2^64-1 2^64-1 inf oor",
      "UB8 UB8 FLT MUL 2^64-1 2^64-2^40 3.4028234663852886e38 ok",
      "UB8 UB8 FLT MUL 2^64-1 2^64-2^39 inf oor",
      "UB8 UB8 FLT MUL 18446743523953737727 2^64-1 3.4028234663852886e38 ok",
      "UB8 UB8 DBL MUL 2^64-1 2^64-1 2^128 ok",
      "UB8 SB8 FLT MUL 2^64-1 -2^63 -2^127 ok",
      "UB8 DBL FLT ADD 0 3.4028235677973366e38 inf oor",
      "UB8 DBL FLT ADD 0 3.4028235677973362e38 3.4028234663852886e38 ok",
      "UB8 DBL FLT ADD 0 -3.4028235677973366e38 -inf oor",
      "UB8 DBL FLT MUL 2^64-1 18446742974197923840.0 3.4028234663852886e38 ok",
      "UB8 DBL FLT MUL 2^64-1 18446744073709551616.0 inf oor",
      "UB8 FLT FLT MUL 2^64-1 18446744073709551616.0 inf oor",
      "UB8 FLT FLT MUL 2^64-1 -18446744073709551616.0 -inf oor",
      "UB8 FLT FLT MUL 2^64-1 18446742974197923840.0 3.4028234663852886e38 ok",
      "UB8 FLT FLT ADD 2^64-1 3.4028234663852886e38 3.4028234663852886e38 ok",
      "UB8 FLT DBL MUL 2^64-1 3.4028234663852886e38 6.2771013612422616e57 ok",
      "UB8 FLT DBL MUL 2^64-1 inf inf oor",
      "UB8 DBL DBL MUL 2^64-1 9.7453140113e288 1.7976931348438694e308 ok",
      "UB8 DBL DBL MUL 2^64-1 9.7453140114e288 inf oor",
      "UB8 DBL DBL ADD 2^64-1 1.7976931348623157e308 1.7976931348623157e308 ok",
      "UB8 DBL DBL ADD 2^64-1 -inf -inf oor",
      "UB8 FLT FLT MUL 0 inf nan oor",
      "UB8 FLT FLT MUL 0 nan nan oor",
      "UB8 FLT FLT ADD 0 -0.0 0.0 ok",
      "UB8 FLT FLT MUL 0 -1.0 -0.0 ok",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb1ConstantAddSubMul) {
  const char *const rows[] = {
      "SB1 UB1 UB1 ADD -128 0 128 oor",
      "SB1 UB1 UB1 ADD 127 255 126 oor",
      "SB1 UB1 UB2 ADD 127 255 382 ok",
      "SB1 UB1 UB2 ADD -1 0 65535 oor",
      "SB1 SB1 SB1 MUL -128 -128 0 oor",
      "SB1 SB1 UB1 MUL -2 1 254 oor",
      "SB1 SB1 UB2 MUL -2 1 65534 oor",
      "SB1 SB1 UB2 MUL -3 1 65533 oor",
      "SB1 SB8 UB8 MUL 1 -2 2^64-2 oor",
      "SB1 SB8 UB8 MUL 0 -2 0 ok",
      "SB1 UB8 UB8 ADD 127 2^64-1 126 oor",
      "SB1 UB8 UB8 ADD -1 0 2^64-1 oor",
      "SB1 UB8 UB8 ADD -1 1 0 ok",
      "SB1 UB8 UB8 SUB 0 1 2^64-1 oor",
      "SB1 UB8 UB8 SUB 127 127 0 ok",
      "SB1 UB8 UB8 MUL -128 2^64-1 128 oor",
      "SB1 UB8 UB8 MUL 127 2^64-1 18446744073709551489 oor",
      "SB1 UB8 UB8 MUL 0 2^64-1 0 ok",
      "SB1 UB8 SB8 ADD 127 9223372036854775680 2^63-1 ok",
      "SB1 UB8 SB8 ADD 127 9223372036854775681 -2^63 oor",
      "SB1 UB8 SB8 SUB 127 2^64-1 128 oor",
      "SB1 UB8 SB8 SUB -128 9223372036854775680 -2^63 ok",
      "SB1 UB8 SB8 SUB -128 9223372036854775681 2^63-1 oor",
      "SB1 SB8 SB8 ADD 127 2^63-1 -9223372036854775682 oor",
      "SB1 SB8 SB8 ADD -128 -2^63 9223372036854775680 oor",
      "SB1 SB8 SB8 SUB -1 -2^63 2^63-1 ok",
      "SB1 SB8 SB8 SUB 0 -2^63 -2^63 oor",
      "SB1 SB8 SB8 SUB -128 2^63-1 9223372036854775681 oor",
      "SB1 SB8 SB8 MUL -128 -2^63 0 oor",
      "SB1 SB8 SB8 MUL -1 -2^63 -2^63 oor",
      "SB1 SB8 SB8 MUL 1 -2^63 -2^63 ok",
      "SB1 UB4 UB4 ADD 127 4294967295 126 oor",
      "SB1 UB4 SB4 SUB -128 4294967295 -127 oor",
      "SB1 DBL FLT ADD 0 3.4028235677973366e38 inf oor",  // NULL row
      "SB1 DBL FLT SUB 0 3.4028235677973366e38 -inf oor",
      "SB1 FLT FLT ADD 0 nan nan oor",  // NULL row
      "SB1 FLT FLT SUB 0 nan nan oor",
      "SB1 FLT FLT MUL 0 nan nan oor",
      "SB1 FLT DBL ADD 127 inf inf oor",  // NULL row
      "SB1 FLT DBL SUB 127 inf -inf oor",
      "SB1 SB4 FLT ADD 1 16777217 16777216 ok",
      "SB1 UB4 FLT ADD 1 16777217 16777216 ok",
      "SB1 UB8 FLT ADD 0 2^64-1 2^64 ok",
      "SB1 UB8 FLT ADD 0 2^63+2^39+1 2^63+2^40 ok",
      "SB1 UB8 FLT SUB 1 2^63+2^39+1 -2^63-2^40 ok",
      "SB1 UB8 DBL ADD 0 2^64-1 2^64 ok",
      "SB1 SB8 DBL ADD 1 2^53+1 2^53 ok",
      "SB1 UB2 FLT MUL -128 65535 -8388480 ok",
      "SB1 UB4 FLT MUL 127 4294967295 545460846592 ok",
      "SB1 UB4 DBL MUL -128 4294967295 -549755813760 ok",
      "SB1 UB8 FLT MUL 127 2^64-1 2342736497361113055232 ok",
      "SB1 SB8 DBL MUL -128 -2^63 2^70 ok",
      "SB1 DBL FLT ADD 1 2^-24+2^-60 1 ok",
      "SB1 DBL FLT ADD 0 3.4028235677973362e38 3.4028234663852886e38 ok",
      "SB1 FLT FLT MUL 2 3.4028234663852886e38 inf oor",
      "SB1 FLT FLT MUL -128 3.4028234663852886e38 -inf oor",
      "SB1 FLT FLT ADD 127 3.4028234663852886e38 3.4028234663852886e38 ok",
      "SB1 FLT DBL MUL -128 3.4028234663852886e38 -2^135+2^111 ok",
      "SB1 FLT DBL ADD 1 2^-149 1 ok",
      "SB1 DBL DBL MUL -128 1.5e306 -inf oor",
      "SB1 DBL DBL ADD 127 1.7976931348623157e308 1.7976931348623157e308 ok",
      "SB1 FLT FLT MUL 0 -1.0 -0.0 ok",
      "SB1 DBL DBL ADD 0 -0.0 0.0 ok",
      "SB1 FLT FLT MUL 0 inf nan oor",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb2ConstantAddSubMul) {
  const char *const rows[] = {
      "SB2 UB8 UB1 ADD -32768 32768 0 ok",
      "SB2 UB8 UB1 ADD -32768 0 0 oor",
      "SB2 UB8 UB1 ADD 32767 2^64-1 254 oor",
      "SB2 SB2 SB2 SUB -32768 32767 1 oor",
      "SB2 SB2 SB2 SUB -32768 0 -32768 ok",
      "SB2 SB2 SB2 MUL -32768 -1 -32768 oor",
      "SB2 SB2 SB2 MUL -32768 -32768 0 oor",
      "SB2 UB2 UB2 ADD 32767 32768 65535 ok",
      "SB2 UB2 UB2 ADD 32767 32769 0 oor",
      "SB2 UB2 SB2 SUB -32768 0 -32768 ok",
      "SB2 UB2 SB2 SUB -32768 1 32767 oor",
      "SB2 UB1 SB1 ADD -128 0 -128 ok",
      "SB2 UB1 SB1 ADD -128 255 127 ok",
      "SB2 SB1 UB1 MUL -1 -128 128 ok",
      "SB2 SB1 UB1 MUL -1 127 129 oor",
      "SB2 SB1 UB4 MUL -2 1 4294967294 oor",
      "SB2 SB1 UB4 MUL 1 -2 4294967294 oor",
      "SB2 UB1 UB8 ADD -1 0 2^64-1 oor",
      "SB2 UB1 UB8 ADD -1 1 0 ok",
      "SB2 UB4 UB4 ADD 32767 4294967295 32766 oor",
      "SB2 UB4 SB4 SUB -32768 4294967295 -32767 oor",
      "SB2 UB4 SB4 ADD 32767 2147450880 2147483647 ok",
      "SB2 UB4 SB4 ADD 32767 2147450881 -2147483648 oor",
      "SB2 SB4 SB4 ADD -32768 -2147450880 -2147483648 ok",
      "SB2 SB4 SB4 ADD -32768 -2147450881 2147483647 oor",
      "SB2 SB4 SB4 MUL -32768 65536 -2147483648 ok",
      "SB2 SB4 SB4 MUL -32768 -65536 -2147483648 oor",
      "SB2 UB8 UB1 MUL 2 2^63 0 oor",
      "SB2 UB8 UB1 MUL 2 127 254 ok",
      "SB2 UB8 UB1 MUL 2 128 0 oor",
      "SB2 UB8 UB1 MUL -1 2^64-1 1 oor",
      "SB2 UB8 UB1 MUL -1 1 255 oor",
      "SB2 UB8 UB1 MUL -1 0 0 ok",
      "SB2 UB8 UB1 MUL -5 0 0 ok",
      "SB2 UB8 UB1 MUL 0 2^64-1 0 ok",
      "SB2 UB8 SB8 MUL -1 2^63 -2^63 ok",
      "SB2 UB8 SB8 MUL -1 2^63+1 2^63-1 oor",
      "SB2 SB8 UB8 MUL -1 -2^63 2^63 ok",
      "SB2 SB8 UB8 MUL 2 -1 2^64-2 oor",
      "SB2 SB8 SB8 MUL -1 -2^63 -2^63 oor",
      "SB2 SB8 SB8 MUL -32768 2^48 -2^63 ok",
      "SB2 SB8 SB8 MUL -32768 -2^48 -2^63 oor",
      "SB2 SB8 SB8 SUB 32767 -2^63 -9223372036854743041 oor",
      "SB2 SB8 SB8 ADD -32768 -9223372036854743040 -2^63 ok",
      "SB2 SB8 SB8 ADD -32768 -9223372036854743041 2^63-1 oor",
      "SB2 UB1 UB1 ADD 200 100 44 oor",
      "SB2 UB8 UB1 SUB 100 101 255 oor",
      "SB2 DBL FLT ADD 0 3.4028235677973366e38 inf oor",  // NULL row
      "SB2 DBL FLT SUB 0 3.4028235677973366e38 -inf oor",
      "SB2 FLT FLT ADD 1 inf inf oor",  // NULL row
      "SB2 FLT FLT ADD 1 nan nan oor",  // NULL row
      "SB2 FLT FLT SUB 1 -inf inf oor",
      "SB2 FLT FLT MUL 32767 3.4028234663852886e38 inf oor",
      "SB2 DBL DBL ADD 1 inf inf oor",  // NULL row
      "SB2 DBL DBL ADD 1 nan nan oor",  // NULL row
      "SB2 DBL DBL SUB 1 inf -inf oor",
      "SB2 DBL DBL SUB 1 nan nan oor",
      "SB2 SB4 FLT ADD 1 16777217 16777216 ok",
      "SB2 SB4 FLT ADD 1 2147483647 2147483648 ok",
      "SB2 UB8 FLT ADD 0 2^64-1 2^64 ok",
      "SB2 UB8 FLT ADD 0 2^63+2^39+1 2^63+2^40 ok",
      "SB2 SB8 DBL ADD 1 2^53+1 2^53 ok",
      "SB2 UB8 DBL SUB 0 2^64-1 -2^64 ok",
      "SB2 UB2 FLT MUL 32767 65535 2147385344 ok",
      "SB2 UB2 FLT MUL -32768 65535 -2147450880 ok",
      "SB2 UB4 FLT MUL 32767 4294967295 140733193388032 ok",
      "SB2 UB4 DBL MUL -32768 4294967295 -140737488322560 ok",
      "SB2 UB8 FLT MUL -32768 2^64-1 -2^79 ok",
      "SB2 SB8 DBL MUL -32768 -2^63 2^78 ok",
      "SB2 DBL FLT ADD 1 2^-24+2^-60 1 ok",
      "SB2 DBL FLT ADD 0 3.4028235677973366e38 inf oor",
      "SB2 DBL FLT ADD 0 3.4028235677973362e38 3.4028234663852886e38 ok",
      "SB2 DBL FLT ADD 1 3.5e38 inf oor",
      "SB2 DBL FLT ADD 1 1e-50 1 ok",
      "SB2 DBL FLT MUL 32767 1.0e34 3.276699938978229e38 ok",
      "SB2 DBL FLT MUL 32767 1.1e34 inf oor",
      "SB2 FLT FLT MUL 2 3.4028234663852886e38 inf oor",
      "SB2 FLT FLT MUL -32768 3.4028234663852886e38 -inf oor",
      "SB2 FLT FLT ADD 32767 3.4028234663852886e38 3.4028234663852886e38 ok",
      "SB2 FLT DBL MUL -32768 3.4028234663852886e38 -1.1150371934651314e43 ok",
      "SB2 FLT DBL ADD 1 2^-149 1 ok",
      "SB2 DBL DBL MUL -32768 5.5e303 -inf oor",
      "SB2 DBL DBL MUL -32768 5.4e303 fin ok",
      "SB2 DBL DBL ADD 32767 1.7976931348623157e308 1.7976931348623157e308 ok",
      "SB2 FLT FLT MUL 0 -1.0 -0.0 ok",
      "SB2 FLT FLT ADD 0 -0.0 0.0 ok",
      "SB2 DBL DBL ADD 0 -0.0 0.0 ok",
      "SB2 FLT FLT SUB 0 0.0 0.0 ok",
      "SB2 FLT FLT SUB 0 -0.0 0.0 ok",
      "SB2 FLT FLT MUL 0 inf nan oor",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb4ConstantAddSubMul) {
  const char *const rows[] = {
      "SB4 SB4 SB4 ADD 2147483647 2147483647 -2 oor",
      "SB4 SB4 SB4 ADD 2147483647 1 -2147483648 oor",
      "SB4 SB4 SB4 SUB -2147483648 1 2147483647 oor",
      "SB4 SB4 SB4 SUB 0 -2147483648 -2147483648 oor",
      "SB4 SB4 SB4 SUB -1 -2147483648 2147483647 ok",
      "SB4 SB4 SB4 MUL -2147483648 -1 -2147483648 oor",
      "SB4 SB4 SB4 MUL -2147483648 1 -2147483648 ok",
      "SB4 SB4 UB4 MUL -1 -2147483648 2147483648 ok",
      "SB4 SB4 UB4 MUL -1 2147483647 2147483649 oor",
      "SB4 SB4 UB8 MUL -2147483648 -2147483648 4611686018427387904 ok",
      "SB4 SB4 UB8 MUL 1 -2147483648 18446744071562067968 oor", "SB4 UB1 UB1 ADD -1 0 255 oor",
      "SB4 UB1 UB1 ADD -1 1 0 ok", "SB4 UB1 UB1 ADD 200 55 255 ok", "SB4 UB1 UB1 ADD 200 56 0 oor",
      "SB4 UB1 SB1 ADD 100 27 127 ok", "SB4 UB1 SB1 ADD 100 28 -128 oor",
      "SB4 UB1 SB2 SUB -32768 0 -32768 ok", "SB4 UB1 SB2 SUB -32768 1 32767 oor",
      "SB4 UB1 SB1 SUB -2147483648 0 0 oor", "SB4 UB2 UB2 MUL -1 1 65535 oor",
      "SB4 UB2 UB2 MUL -5 0 0 ok", "SB4 UB4 SB4 ADD 2147483647 0 2147483647 ok",
      "SB4 UB4 SB4 ADD 2147483647 1 -2147483648 oor",
      "SB4 UB4 UB4 ADD 2147483647 2147483648 4294967295 ok",
      "SB4 UB4 UB4 ADD 2147483647 2147483649 0 oor", "SB4 UB4 UB4 MUL 2147483647 2 4294967294 ok",
      "SB4 UB4 UB4 MUL 2147483647 3 2147483645 oor", "SB4 SB8 UB4 SUB 0 -4294967295 4294967295 ok",
      "SB4 SB8 UB4 SUB 0 -4294967296 0 oor", "SB4 UB8 SB4 MUL 2 1073741823 2147483646 ok",
      "SB4 UB8 SB4 MUL 2 1073741824 -2147483648 oor",
      "SB4 UB8 UB8 ADD 2147483647 2^64-1 2147483646 oor", "SB4 UB8 UB8 ADD -1 0 2^64-1 oor",
      "SB4 UB8 UB8 ADD -1 1 0 ok", "SB4 UB8 UB8 SUB 5 6 2^64-1 oor", "SB4 UB8 UB8 SUB 5 5 0 ok",
      "SB4 UB8 UB8 MUL -2147483648 2^64-1 2147483648 oor", "SB4 UB8 UB8 MUL -1 0 0 ok",
      "SB4 UB8 UB8 MUL 2 2^63 0 oor", "SB4 UB8 SB8 MUL -1 2^63 -2^63 ok",
      "SB4 UB8 SB8 MUL -1 2^63+1 2^63-1 oor", "SB4 UB8 SB8 MUL 0 2^64-1 0 ok",
      "SB4 UB8 SB8 ADD 2147483647 9223372034707292160 2^63-1 ok",
      "SB4 UB8 SB8 ADD 2147483647 9223372034707292161 -2^63 oor",
      "SB4 UB8 SB8 SUB -2147483648 9223372034707292160 -2^63 ok",
      "SB4 UB8 SB8 SUB -2147483648 9223372034707292161 2^63-1 oor",
      "SB4 SB8 SB8 ADD -2147483648 -2^63 9223372034707292160 oor",
      "SB4 SB8 SB8 ADD 2147483647 9223372034707292160 2^63-1 ok",
      "SB4 SB8 SB8 ADD 2147483647 9223372034707292161 -2^63 oor",
      "SB4 SB8 SB8 SUB -1 2^63-1 -2^63 ok", "SB4 SB8 SB8 SUB -2 2^63-1 2^63-1 oor",
      "SB4 SB8 SB8 SUB 0 -2^63 -2^63 oor", "SB4 SB8 SB8 MUL 2 -4611686018427387904 -2^63 ok",
      "SB4 SB8 SB8 MUL -2 -4611686018427387904 -2^63 oor",
      "SB4 SB8 SB8 MUL -2147483648 -1 2147483648 ok", "SB4 SB8 SB8 MUL -2147483648 -2^63 0 oor",
      "SB4 SB8 UB8 MUL -2147483648 -2^63 0 oor", "SB4 SB8 UB8 MUL 1 -2 2^64-2 oor",
      "SB4 SB1 UB8 MUL -3 1 2^64-3 oor", "SB4 SB1 UB8 MUL -2 1 2^64-2 oor",
      "SB4 SB1 UB8 MUL 1 -2 2^64-2 oor", "SB4 SB1 UB8 MUL -4 -128 512 ok",
      // FLOAT and DOUBLE outputs.
      "SB4 UB1 FLT ADD 16777217 0 16777216 ok", "SB4 UB1 FLT ADD 16777217 1 16777216 ok",
      "SB4 UB1 FLT ADD 16777217 2 16777218 ok", "SB4 UB1 FLT ADD 16777217 3 16777220 ok",
      "SB4 UB1 DBL ADD 16777217 1 16777218 ok", "SB4 SB4 FLT ADD 2147483647 0 2147483648 ok",
      "SB4 SB4 FLT ADD 2147483647 -2147483648 0.0 ok",
      "SB4 SB4 FLT SUB -2147483648 2147483647 -4294967296 ok",
      "SB4 SB4 DBL ADD -2147483648 -2147483648 -4294967296 ok",
      "SB4 SB4 DBL MUL 2147483647 2147483647 4611686014132420608 ok",
      "SB4 SB4 DBL MUL -2147483648 -2147483648 4611686018427387904 ok",
      "SB4 UB4 FLT ADD 0 16777217 16777216 ok", "SB4 UB4 FLT ADD 0 4294967295 4294967296 ok",
      "SB4 UB8 FLT ADD 0 2^64-1 2^64 ok", "SB4 UB8 FLT ADD 0 2^63+2^39 2^63 ok",
      "SB4 UB8 FLT ADD 0 2^63+2^39+1 2^63+2^40 ok", "SB4 UB8 FLT MUL -2147483648 2^64-1 -2^95 ok",
      "SB4 UB8 DBL ADD 1 2^53+1 2^53 ok", "SB4 UB8 DBL ADD 1 9007199254740995 9007199254740996 ok",
      "SB4 UB8 DBL SUB 0 2^64-1 -2^64 ok", "SB4 SB8 DBL ADD 1 2^53+1 2^53 ok",
      "SB4 UB1 FLT MUL -5 0 -0.0 ok", "SB4 SB4 DBL MUL 0 -5 -0.0 ok", "SB4 SB4 DBL ADD -3 3 0.0 ok",
      "SB4 SB4 DBL SUB -3 -3 0.0 ok", "SB4 FLT FLT ADD 16777217 1.0 16777216 ok",
      "SB4 FLT FLT ADD 2147483647 3.4028234663852886e38 3.4028234663852886e38 ok",
      "SB4 FLT FLT MUL 2 3.4028234663852886e38 inf oor", "SB4 FLT FLT ADD 1 inf inf oor",
      "SB4 FLT FLT SUB 1 nan nan oor",
      "SB4 FLT DBL MUL 2147483647 3.4028234663852886e38 7.307507747690261e47 ok",
      "SB4 FLT DBL MUL 0 inf nan oor", "SB4 DBL FLT ADD 16777217 1.0 16777216 ok",
      "SB4 DBL FLT ADD 1 3.5e38 inf oor", "SB4 DBL FLT ADD 1 -3.5e38 -inf oor",
      "SB4 DBL FLT ADD 0 3.4028235677973366e38 inf oor",
      "SB4 DBL FLT ADD 0 3.4028235677973362e38 3.4028234663852886e38 ok",
      "SB4 DBL FLT MUL 2 2e38 inf oor", "SB4 DBL DBL MUL 2 1.7976931348623157e308 inf oor",
      "SB4 DBL DBL MUL -2147483648 1e300 -inf oor",
      "SB4 DBL DBL ADD 2147483647 1.7976931348623157e308 1.7976931348623157e308 ok",
      // NULL rows.
      "SB4 FLT FLT ADD 0 inf inf oor",  // NULL row
      "SB4 FLT FLT MUL 0 inf nan oor", "SB4 DBL DBL SUB 0 inf -inf oor",
      "SB4 DBL DBL ADD 0 nan nan oor",  // NULL row
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb8ConstantAddSub) {
  const char *const rows[] = {
      "SB8 UB1 UB1 ADD 0 255 255 ok",
      "SB8 UB1 UB1 ADD 1 255 0 oor",
      "SB8 UB1 UB1 ADD -1 0 255 oor",
      "SB8 SB1 SB1 ADD 100 27 127 ok",
      "SB8 SB1 SB1 ADD 100 28 -128 oor",
      "SB8 UB8 UB8 ADD 2^63-1 2^64-1 2^63-2 oor",
      "SB8 UB8 UB8 ADD -2^63 2^64-1 2^63-1 ok",
      "SB8 UB8 SB8 ADD -2^63 2^64-1 2^63-1 ok",
      "SB8 SB8 UB8 SUB 2^63-1 -2^63 2^64-1 ok",
      "SB8 SB8 UB8 SUB 0 1 2^64-1 oor",
      "SB8 SB8 SB8 SUB 0 -2^63 -2^63 oor",
      "SB8 SB8 SB8 SUB -2^63 1 2^63-1 oor",
      "SB8 SB8 SB8 ADD -2^63 -1 2^63-1 oor",
      "SB8 UB1 FLT ADD 2^24+1 0 2^24 ok",
      "SB8 UB1 DBL ADD 2^24+1 0 2^24+1 ok",
      "SB8 UB4 FLT ADD 1 2^24 2^24 ok",
      "SB8 UB4 DBL ADD 1 2^24 2^24+1 ok",
      "SB8 UB8 FLT ADD 2^63-1 2^64-1 2^64+2^63 ok",
      "SB8 UB8 DBL ADD 2^63-1 2^64-1 2^64+2^63 ok",
      "SB8 DBL FLT ADD 1 2^-24+2^-50 1+2^-23 ok",
      "SB8 DBL DBL ADD 1 2^-24+2^-50 1+2^-24+2^-50 ok",
      "SB8 DBL FLT ADD 0 1e39 inf oor",
      "SB8 DBL DBL ADD 0 1e39 1e39 ok",
      "SB8 FLT FLT ADD 0 inf inf oor",
      "SB8 FLT FLT SUB 0 inf -inf oor",
      "SB8 FLT FLT ADD 0 nan nan oor",
      "SB8 FLT FLT SUB 0 nan nan oor",
      "SB8 FLT FLT ADD 2^63-1 3.4028234663852886e38 3.4028234663852886e38 ok",
      "SB8 FLT FLT ADD 0 -0.0 0.0 ok",
      "SB8 FLT FLT SUB 0 -0.0 0.0 ok",
      "SB8 DBL DBL ADD 0 -0.0 0.0 ok",
      "SB8 DBL DBL SUB 0 -0.0 0.0 ok",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb8ConstantMul) {
  const char *const rows[] = {
      "SB8 UB1 UB1 MUL 255 1 255 ok",
      "SB8 UB1 UB1 MUL 16 16 0 oor",
      "SB8 UB1 UB1 MUL -1 1 255 oor",
      "SB8 UB1 UB1 MUL -1 0 0 ok",
      "SB8 SB1 SB1 MUL -1 127 -127 ok",
      "SB8 SB1 SB1 MUL -1 -128 -128 oor",
      "SB8 UB2 SB2 MUL -1 32768 -32768 ok",
      "SB8 UB2 SB2 MUL 2 16384 -32768 oor",
      "SB8 SB8 SB8 MUL -1 -2^63 -2^63 oor",
      "SB8 SB8 SB8 MUL -2^32 2^31 -2^63 ok",
      "SB8 SB8 SB8 MUL 2^32 2^31 -2^63 oor",
      "SB8 UB8 SB8 MUL -1 2^63 -2^63 ok",
      "SB8 UB8 SB8 MUL -1 2^63+1 2^63-1 oor",
      "SB8 UB8 UB1 MUL -1 2^63 0 oor",
      "SB8 UB8 UB8 MUL 2^63-1 3 2^63-3 oor",
      "SB8 UB8 UB8 MUL 1 2^64-1 2^64-1 ok",
      "SB8 UB8 UB8 MUL -1 0 0 ok",
      "SB8 UB8 UB8 MUL -1 1 2^64-1 oor",
      "SB8 SB8 UB8 MUL -2^63 -1 2^63 ok",
      "SB8 SB8 UB8 MUL -2^63 -2 0 oor",
      "SB8 SB8 UB8 MUL 1 -2 2^64-2 oor",
      "SB8 SB1 UB8 MUL 1 -128 2^64-128 oor",
      "SB8 SB2 UB8 MUL 1 -128 2^64-128 oor",
      "SB8 SB4 UB8 MUL 1 -128 2^64-128 oor",
      "SB8 SB4 UB4 MUL -1 -2^31 2^31 ok",
      "SB8 UB1 FLT MUL 2^24+1 3 50331648 ok",
      "SB8 UB1 DBL MUL 2^24+1 3 50331651 ok",
      "SB8 SB8 FLT MUL -2^63 -2^63 2^126 ok",
      "SB8 UB8 FLT MUL -2^63 2^64-1 -2^127 ok",
      "SB8 SB1 FLT MUL 0 -5 -0.0 ok",
      "SB8 DBL FLT MUL 2^24+1 1.0 2^24 ok",
      "SB8 FLT DBL MUL 2^24+1 1.0 2^24+1 ok",
      "SB8 DBL FLT MUL 2 2.0e38 inf oor",
      "SB8 DBL DBL MUL 2 2.0e38 4.0e38 ok",
      "SB8 DBL DBL MUL 2 1.0e308 inf oor",
      "SB8 FLT FLT MUL 2 3.0e38 inf oor",
      "SB8 FLT FLT MUL 0 inf nan oor",
      "SB8 FLT FLT MUL 0 nan nan oor",
      "SB8 FLT DBL MUL -2^63 3.4028234663852886e38 -2^191+2^167 ok",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, FloatingConstantAddSubMul) {
  const char *const rows[] = {
      "DBL DBL FLT ADD 2^24+1 -2^24 0 ok",
      "DBL DBL DBL ADD 2^24+1 -2^24 1 ok",
      "DBL DBL FLT ADD 1.0e39 -1.0e39 inf oor",
      "DBL UB1 FLT MUL 1.0e39 0 nan oor",
      "DBL UB1 FLT MUL 1.0e39 1 inf oor",
      "DBL FLT FLT MUL 1.0e-50 1.0e30 0 ok",
      "DBL FLT DBL MUL 1.0e-50 1.0e30 1.0000000150474662e-20 ok",
      "FLT DBL FLT MUL 1.0e-30 1.0e39 1.0e9 ok",
      "FLT DBL FLT ADD 2^24 1+2^-27 2^24+2 ok",
      "FLT DBL FLT SUB 3.0e38 -1.0e38 inf oor",
      "FLT DBL DBL SUB 3.0e38 -1.0e38 fin ok",
      "FLT UB4 FLT ADD 0 2^24+1 2^24 ok",
      "FLT UB4 FLT ADD 0 2^32-1 2^32 ok",
      "FLT UB8 FLT ADD 0 2^63+2^39+1 2^63+2^40 ok",
      "FLT SB8 DBL ADD 0 2^53+1 2^53 ok",
      "DBL UB8 DBL SUB 0 2^64-1 -2^64 ok",
      "DBL SB4 DBL SUB 0 -2^31 2^31 ok",
      "FLT FLT FLT SUB 1 inf -inf oor",
      "FLT FLT FLT SUB -0.0 0.0 -0.0 ok",
      "FLT FLT FLT MUL 2^-149 1.5 2^-148 ok",
  };
  Rows(rows);
}

// ---- DIV and MOD by constant type ----
// A zero divisor with the flag clear reports ZERO_DIV and reads and writes no NULL bit (MOD used
// to test the row's bit alone, whatever the flag said): every zero-divisor row runs so too.

TEST_F(ConstColumnRowsTest, Ub4ConstantDivMod) {
  const char *const rows[] = {
      "UB4 SB1 SB8 DM 10 -3 -3 1 S64",
      "UB4 SB1 UB1 DM 10 -3 0 10 U32",
      "UB4 SB1 UB4 DM 10 -3 0 10 U32",
      "UB4 SB1 SB1 DM 10 -3 0 10 U32",
      "UB4 SB1 SB4 DM 10 -3 0 10 U32",
      "UB4 SB1 UB8 DM 10 -3 0 10 U64",
      "UB4 SB4 SB4 DM 4294967295 -1 1 0 U32",
      "UB4 SB4 UB4 DM 4294967295 -1 1 0 U32",
      "UB4 SB4 SB8 DM 4294967295 -1 -4294967295 0 S64",
      "UB4 SB4 UB8 DM 4294967295 -1 0 4294967295 U64",
      "UB4 SB4 SB4 DM 4294967295 -2 1 1 U32",
      "UB4 SB4 SB8 DM 4294967295 -2 -2147483647 1 S64",
      "UB4 UB8 SB1 DM 4294967295 2^64-1 1 0 U32",
      "UB4 UB8 SB4 DM 4294967295 2^64-1 1 0 U32",
      "UB4 UB8 UB1 DM 4294967295 2^64-1 0 255 U64",
      "UB4 UB8 UB4 DM 4294967295 2^64-1 0 4294967295 U64",
      "UB4 UB8 UB8 DM 4294967295 2^64-1 0 4294967295 U64",
      "UB4 UB8 SB8 DM 4294967295 2^64-1 -4294967295 0 S64",
      "UB4 UB8 SB4 DM 4294967295 2^64-2^31 1 2147483647 U32",
      "UB4 UB8 UB4 DM 4294967295 2^64-2^31 0 4294967295 U64",
      "UB4 UB8 SB8 DM 4294967295 2^64-2^31 -1 2147483647 S64",
      "UB4 UB8 SB4 DM 4294967295 2^31 1 2147483647 U64",
      "UB4 UB8 SB8 DM 100 2^64-100 -1 0",
      "UB4 SB8 SB1 DM 1000 -3 0 -24 U32",
      "UB4 SB8 SB1 DM 1000 -200 -5 0 S64",
      "UB4 SB8 SB1 DM 1000 -4294967296 0 -24 S64",
      "UB4 SB8 SB4 DM 1000 -3 0 1000 U32",
      "UB4 SB8 SB4 DM 1000 -200 0 1000 U32",
      "UB4 SB8 UB1 DM 1000 -3 179 1 S64",
      "UB4 SB8 UB1 DM 1000 -200 251 0 S64",
      "UB4 SB8 SB8 DM 1000 -3 -333 1",
      "UB4 SB8 UB8 DM 1000 -3 0 1000 U64",
      "UB4 UB4 SB1 DM 4294967295 4294967295 1 0",
      "UB4 UB4 SB1 DM 4294967295 4294967167 1 -128",
      "UB4 UB4 SB1 DM 4294967295 2147483648 1 -1",
      // Quotients and remainders beyond the output: their low bits, no status.
      "UB4 UB1 UB1 DIV 4294967295 1 255",
      "UB4 UB1 UB2 DIV 4294967295 1 65535",
      "UB4 UB1 SB1 DIV 4294967295 1 -1",
      "UB4 UB1 SB2 DIV 4294967295 1 -1",
      "UB4 UB1 SB4 DIV 4294967295 1 -1",
      "UB4 UB1 SB4 DIV 4294967295 2 2147483647",
      "UB4 UB1 SB2 DIV 4294967295 3 21845",
      "UB4 UB1 SB1 DIV 300 1 44",
      "UB4 UB2 UB1 MOD 1000 2000 232",
      "UB4 UB2 SB1 MOD 1000 2000 -24",
      "UB4 UB1 UB1 DM 7 0 0 0",
      // FLOAT and DOUBLE outputs.
      "UB4 UB1 FLT DIV 16777217 1 16777216",
      "UB4 UB1 DBL DIV 16777217 1 16777217",
      "UB4 UB1 FLT DIV 16777217 3 5592405.5",
      "UB4 UB1 DBL DIV 16777217 3 5592405.666666667",
      "UB4 UB1 FLT DIV 4294967295 3 1431655808",
      "UB4 UB1 DBL DIV 4294967295 3 1431655765",
      "UB4 DBL FLT DIV 16777217 0.001 16777216000",
      "UB4 DBL FLT DIV 16777217 3.0 5592405.5",
      "UB4 DBL FLT DIV 16777217 16777217.0 0.99999994",
      "UB4 DBL FLT DIV 16777217 1e39 1.67772167e-32",
      "UB4 DBL FLT DIV 16777217 inf 0.0",
      "UB4 DBL FLT DIV 16777217 1e-310 inf",
      "UB4 DBL DBL DIV 16777217 0.001 16777217000",
      "UB4 DBL DBL DIV 16777217 16777217.0 1",
      "UB4 FLT FLT DIV 4294967295 1.4e-45 inf",
      "UB4 FLT DBL DIV 4294967295 1.4e-45 3.064991081018154e+54",
      "UB4 SB4 FLT DIV 1 16777217 5.96046448e-08",
      "UB4 SB4 DBL DIV 1 16777217 5.960464122267716e-08",
      "UB4 UB8 FLT DIV 4294967295 2^64-1 2.32830644e-10",
      "UB4 UB8 DBL DIV 4294967295 2^64-1 2.3283064359965952e-10",
      "UB4 SB1 FLT DIV 0 -3 -0.0",
      "UB4 SB1 DBL DIV 0 -3 -0.0",
      "UB4 DBL DBL DIV 1 nan nan",
      "UB4 FLT FLT DIV 1 nan nan",
      "UB4 FLT FLT DIV 1 -0.0 0.0",
      "UB4 DBL DBL DIV 1 -0.0 0.0",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Ub8ConstantDivMod) {
  const char *const rows[] = {
      "UB8 SB1 UB4 DM 2^40 -1 256 256 U64",
      "UB8 SB1 SB4 DM 2^40 -1 0 0 U64",
      "UB8 SB1 SB8 DM 2^40 -1 0 2^40 U64",
      "UB8 SB1 UB8 DM 2^40 -1 0 2^40 U64",
      "UB8 SB1 UB1 DM 2^64-1 -1 1 0",
      "UB8 SB1 SB1 DM 2^64-1 -1 1 0",
      "UB8 SB1 SB4 DM 2^64-1 -1 1 0",
      "UB8 SB1 SB8 DM 2^64-1 -1 1 0",
      "UB8 SB1 UB8 DM 2^64-1 -1 1 0",
      "UB8 SB1 UB4 DM 2^64-1 -1 1 0",
      "UB8 SB8 SB8 DM 10 -3 0 10",
      "UB8 SB8 UB8 DM 10 -3 0 10",
      "UB8 SB8 UB4 DM 10 -3 0 10",
      "UB8 SB4 UB4 DM 2^32 -1 1 1",
      "UB8 SB4 UB4 DM 2^32 -2 1 2",
      "UB8 SB4 UB4 DM 2^32 3 1431655765 1",
      "UB8 SB4 UB8 DM 2^32 -1 0 2^32",
      "UB8 SB4 SB4 DM 2^32 -1 0 0",
      "UB8 SB2 UB4 DM 100000 -1 0 100000",
      "UB8 SB2 SB2 DM 100000 -1 0 -31072",
      "UB8 SB2 UB2 MOD 100000 -1 34464",
      "UB8 SB2 UB4 DM 100000 7 14285 5",
      "UB8 UB4 SB1 DM 2^64-1 4294967295 1 0",
      "UB8 UB4 SB1 DM 2^64-1 4294967167 -127 0",
      "UB8 UB4 SB1 DM 2^64-1 2147483648 -1 -1",
      "UB8 UB4 SB2 DM 2^64-1 4294967167 1 128",
      "UB8 UB4 SB4 DM 2^64-1 4294967167 1 128",
      "UB8 UB4 SB4 DM 2^64-1 2147483648 1 2147483647",
      "UB8 UB4 UB4 DM 2^64-1 4294967167 129 16640",
      "UB8 UB4 UB4 DM 2^64-1 2147483648 4294967295 2147483647",
      "UB8 UB4 UB4 DM 2^64-1 2147483647 4 3",
      "UB8 UB8 SB8 DIV 2^64-1 1 -1",
      "UB8 UB8 SB8 DM 2^64-1 2^64-1 1 0",
      "UB8 UB8 SB8 DM 2^64-1 2^64-2 1 1",
      "UB8 UB8 SB1 DIV 2^64-1 1 -1",
      "UB8 UB8 SB1 DIV 2^64-1 2^64-1 1",
      "UB8 UB8 SB1 DIV 2^64-1 2^64-2 1",
      "UB8 UB1 UB1 DIV 2^64-1 1 255",
      "UB8 UB1 SB1 DIV 2^64-1 1 -1",
      "UB8 UB1 SB4 DIV 2^64-1 1 -1",
      "UB8 UB1 SB8 DIV 2^64-1 1 -1",
      "UB8 UB1 UB4 DIV 2^64-1 1 4294967295",
      "UB8 UB1 SB8 DIV 2^64-1 2 2^63-1",
      "UB8 UB1 SB8 DIV 2^64-1 3 6148914691236517205",
      "UB8 UB1 UB4 DIV 2^64-1 3 1431655765",
      "UB8 SB8 UB4 DIV 1000000000000 7 1123222089",
      "UB8 UB2 SB2 DIV 1000000 9 -19961",
      "UB8 UB1 UB1 DM 7 0 0 0",
      // FLOAT and DOUBLE outputs.
      "UB8 UB1 DBL DIV 2^64-1 1 2^64",
      "UB8 UB1 FLT DIV 2^64-1 1 2^64",
      "UB8 UB1 DBL DIV 2^64-1 3 6.148914691236517e+18",
      "UB8 UB1 FLT DIV 2^64-1 3 6.14891487e+18",
      "UB8 UB1 DBL DIV 2^53+1 1 2^53",
      "UB8 DBL FLT DIV 2^64-1 3.0 6.14891487e+18",
      "UB8 DBL FLT DIV 2^64-1 0.001 1.84467441e+22",
      "UB8 DBL FLT DIV 2^64-1 1e-310 inf",
      "UB8 DBL FLT DIV 2^64-1 nan nan",
      "UB8 DBL DBL DIV 2^64-1 3.0 6.148914691236517e+18",
      "UB8 DBL DBL DIV 2^64-1 0.001 1.8446744073709552e+22",
      "UB8 UB8 FLT DIV 1 16777217 5.96046448e-08",
      "UB8 UB8 DBL DIV 1 16777217 5.960464122267716e-08",
      "UB8 UB8 DBL DIV 1 2^53+1 1.1102230246251565e-16",
      "UB8 FLT FLT DIV 2^64-1 1.4e-45 inf",
      "UB8 FLT DBL DIV 2^64-1 1.4e-45 1.3164036458569648e+64",
      "UB8 SB8 FLT DIV 2^64-1 -1 -1.84467441e+19",
      "UB8 SB8 DBL DIV 2^64-1 -1 -1.8446744073709552e+19",
      "UB8 SB1 FLT DIV 0 -3 -0.0",
      "UB8 SB1 DBL DIV 0 -3 -0.0",
      "UB8 DBL DBL DIV 1 nan nan",
      "UB8 DBL DBL DIV 1 -0.0 0.0",
      "UB8 FLT FLT DIV 1 -0.0 0.0",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb1ConstantDivMod) {
  const char *const rows[] = {
      "SB1 UB4 UB4 DM -128 3 1431655722 2 U32",
      "SB1 UB1 UB4 DIV -128 3 1431655722 U32",
      "SB1 UB1 SB4 DM -128 3 -42 -2 S32",
      "SB1 UB1 UB1 DM -128 3 214 254 S32",
      "SB1 UB1 SB4 DM -7 2 -3 -1 S32",
      "SB1 UB1 UB8 DM -7 2 9223372036854775804 1 U64",
      "SB1 SB1 SB1 DM -128 -1 -128 0",
      "SB1 SB1 SB2 DM -128 -1 128 0",
      "SB1 SB1 UB1 DM -128 -1 128 0",
      "SB1 UB4 SB1 DM -128 4294967295 -128 0",
      "SB1 UB4 SB4 DIV -128 4294967295 128",
      "SB1 UB4 UB4 DM -128 4294967295 0 4294967168 U32",
      "SB1 UB4 SB1 DM -128 4294967167 1 1 U32",
      "SB1 UB8 UB4 DM -1 2 2147483647 1 U32",
      "SB1 UB8 UB4 DM -1 4294967296 4294967295 4294967295 U64",
      "SB1 UB8 SB8 DM -128 2^64-1 128 0",
      "SB1 UB8 UB8 DM -128 2^64-1 0 18446744073709551488 U64",
      "SB1 UB8 SB4 DIV -128 2^64-1 128 S32",
      "SB1 UB8 SB4 DM -128 2^63 1 -128 U64",
      "SB1 SB8 UB4 DIV -128 -1 128 S64",
      "SB1 SB8 UB4 DIV -128 3 1431655722 U32",
      "SB1 SB8 UB4 DM -128 4294967299 0 4294967168 S64",
      "SB1 UB4 UB2 DM -100 65536 65535 65436 U32",
      "SB1 UB4 UB2 DM -100 65535 0 65436 S32",
      "SB1 UB1 SB1 DM 127 200 0 127 S32",
      "SB1 SB4 UB4 DM -128 -1 0 4294967168 U32",
      "SB1 SB4 UB4 DM 100 -1 0 100",
      "SB1 SB2 UB8 DM -100 -1 0 18446744073709551516",
      "SB1 SB1 UB4 DM -3 -5 1 2 U32",
      "SB1 SB1 UB4 DM -5 -3 0 4294967291 U32",
      "SB1 UB1 UB1 DIV -128 1 128",
      "SB1 UB1 SB1 DIV -128 1 -128",
      "SB1 UB1 UB1 DM -7 0 0 0",
      // FLOAT and DOUBLE outputs.
      "SB1 DBL FLT DIV 1 0.001 1000",
      "SB1 DBL FLT DIV 1 16777217.0 5.96046412e-08",
      "SB1 SB4 FLT DIV 1 16777217 5.96046448e-08",
      "SB1 UB8 FLT DIV 1 16777217 5.96046448e-08",
      "SB1 DBL FLT DIV -128 1e39 -1.28000005e-37",
      "SB1 DBL FLT DIV -128 1e-310 -inf",
      "SB1 DBL DBL DIV -128 1e-310 -inf",
      "SB1 DBL FLT DIV -128 3.0 -42.6666679",
      "SB1 UB1 DBL DIV -128 3 -42.666666666666664",
      "SB1 DBL FLT DIV -128 inf -0.0",
      "SB1 FLT FLT DIV -128 1.4e-45 -inf",
      "SB1 DBL DBL DIV 1 nan nan",
      "SB1 DBL DBL DIV 0 nan nan",
      "SB1 FLT FLT DIV 1 -0.0 0.0",
      "SB1 DBL DBL DIV 1 -0.0 0.0",
      "SB1 SB1 FLT DIV 0 -1 -0.0",
      "SB1 FLT DBL DIV 1 0.1 9.99999985098839",
      "SB1 UB8 FLT DIV -128 2^64-1 -6.9388939e-18",
      "SB1 SB8 DBL DIV 1 2^53+1 1.1102230246251565e-16",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb2ConstantDivMod) {
  const char *const rows[] = {
      "SB2 UB4 UB4 DM -32768 3 1431644842 2 U32",
      "SB2 UB1 UB4 DIV -32768 3 1431644842 U32",
      "SB2 UB1 SB4 DM -32768 3 -10922 -2 S32",
      "SB2 UB1 UB1 DM -32768 3 86 254 S32",
      "SB2 UB1 SB4 DM -7 2 -3 -1 S32",
      "SB2 UB1 UB8 DM -7 2 9223372036854775804 1 U64",
      "SB2 UB1 UB8 DM -32768 2 9223372036854759424 0 U64",
      "SB2 SB1 UB2 DM -32768 -1 32768 0",
      "SB2 SB1 SB4 DM -32768 -1 32768 0",
      "SB2 SB1 SB2 DM -32768 -1 -32768 0",
      "SB2 SB1 SB1 DM -32768 -1 0 0",
      "SB2 SB1 UB1 DM -32768 -1 0 0",
      "SB2 UB4 SB2 DM -32768 4294967295 -32768 0",
      "SB2 UB4 SB1 DM -32768 4294967295 0 0",
      "SB2 UB4 SB4 DIV -32768 4294967295 32768",
      "SB2 UB4 UB4 DM -32768 4294967295 0 4294934528 U32",
      "SB2 UB4 SB2 DM -32768 4294934527 1 1 U32",
      "SB2 UB8 UB4 DM -1 2 2147483647 1 U32",
      "SB2 UB8 UB4 DM -1 4294967296 4294967295 4294967295 U64",
      "SB2 UB8 UB4 DM -32768 4294967296 4294967295 4294934528 U64",
      "SB2 UB8 SB8 DM -32768 2^64-1 32768 0",
      "SB2 UB8 UB8 DM -32768 2^64-1 0 18446744073709518848 U64",
      "SB2 UB8 SB4 DIV -32768 2^64-1 32768 S32",
      "SB2 UB8 SB4 DM -32768 2^63 1 -32768 U64",
      "SB2 SB8 UB4 DIV -32768 -1 32768 S64",
      "SB2 SB8 UB4 DIV -32768 3 1431644842 U32",
      "SB2 SB8 UB4 DM -32768 4294967299 0 4294934528 S64",
      "SB2 UB4 UB2 DM -100 65536 65535 65436 U32",
      "SB2 UB4 UB2 DM -100 65535 0 65436 S32",
      "SB2 UB1 SB1 DM 127 200 0 127 S32",
      "SB2 SB4 UB4 DM -32768 -1 0 4294934528 U32",
      "SB2 SB4 UB4 DM 100 -1 0 100",
      "SB2 SB2 UB8 DM -100 -1 0 18446744073709551516",
      "SB2 SB1 UB4 DM -3 -5 1 2 U32",
      "SB2 SB1 UB4 DM -5 -3 0 4294967291 U32",
      "SB2 UB1 SB1 DIV 32767 1 -1",
      "SB2 UB1 UB1 DIV 32767 1 255",
      "SB2 UB1 SB1 DIV -32768 1 0",
      "SB2 UB1 UB1 DIV -32768 1 0",
      "SB2 UB1 UB1 DM -7 0 0 0",
      // FLOAT and DOUBLE outputs.
      "SB2 DBL FLT DIV 1 0.001 1000",
      "SB2 DBL FLT DIV 1 16777217.0 5.96046412e-08",
      "SB2 SB4 FLT DIV 1 16777217 5.96046448e-08",
      "SB2 UB8 FLT DIV 1 16777217 5.96046448e-08",
      "SB2 DBL FLT DIV -32768 1e39 -3.27680013e-35",
      "SB2 DBL FLT DIV -32768 1e-310 -inf",
      "SB2 DBL DBL DIV -32768 1e-310 -inf",
      "SB2 DBL FLT DIV -32768 3.0 -10922.667",
      "SB2 UB1 DBL DIV -32768 3 -10922.666666666666",
      "SB2 DBL FLT DIV -32768 inf -0.0",
      "SB2 FLT FLT DIV -32768 1.4e-45 -inf",
      "SB2 DBL DBL DIV 1 nan nan",
      "SB2 DBL DBL DIV 0 nan nan",
      "SB2 FLT FLT DIV 1 -0.0 0.0",
      "SB2 DBL DBL DIV 1 -0.0 0.0",
      "SB2 SB1 FLT DIV 0 -1 -0.0",
      "SB2 FLT DBL DIV 1 0.1 9.99999985098839",
      "SB2 UB8 FLT DIV -32768 2^64-1 -1.77635684e-15",
      "SB2 SB8 DBL DIV 1 2^53+1 1.1102230246251565e-16",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb4ConstantDivMod) {
  const char *const rows[] = {
      "SB4 SB4 UB1 DM -7 2 253 255",
      "SB4 SB4 UB1 DM -7 -2 3 255",
      "SB4 SB4 UB1 DM -7 1000 0 249",
      "SB4 UB4 UB1 DM -1000 10 156 0 S32",
      "SB4 UB4 UB1 DM -1000 255 253 21 S32",
      "SB4 UB4 UB1 DM -1000 256 252 24 U32",
      "SB4 UB4 UB1 DM -1000 1000 54 40 U32",
      "SB4 UB4 SB1 DM -1000 127 -7 -111 S32",
      "SB4 UB4 SB1 DM -1000 128 -8 24 U32",
      "SB4 UB4 SB1 DM -1000 4294967168 7 -104 S32",
      "SB4 UB4 SB1 DM -1000 4294967295 -24 0 S32",
      "SB4 UB4 SB4 DM -2147483648 4294967294 1073741824 0",
      "SB4 UB4 SB4 DM -2147483648 2147483648 1 0",
      "SB4 UB4 UB4 DM -1000 10 429496629 6 U32",
      "SB4 UB4 UB2 DM -100 65536 65535 65436 U32",
      "SB4 UB4 UB2 DM -100 65535 0 65436 S32",
      "SB4 SB1 UB4 DM -7 -1 0 4294967289 U32",
      "SB4 SB1 UB4 DM -7 2 2147483644 1",
      "SB4 SB1 UB4 DM 7 -1 0 7",
      "SB4 SB4 UB4 DM -2147483648 -1 0 2147483648 U32",
      "SB4 SB4 UB4 DM -2147483648 2 1073741824 0",
      "SB4 SB1 UB8 DM -2147483648 -1 0 18446744071562067968 U64",
      "SB4 SB4 UB8 DM -1 2 9223372036854775807 1 U64",
      "SB4 UB8 UB1 DM -1000 10 156 0 S32",
      "SB4 UB8 UB1 DM -1000 1000 238 104 U64",
      "SB4 UB8 UB4 DM -1 2 2147483647 1 U32",
      "SB4 UB8 UB4 DM -1 4294967296 4294967295 4294967295 U64",
      "SB4 UB8 SB4 DM -2147483648 2147483648 -1 0 U64",
      "SB4 UB8 SB4 DM -2147483648 2^64-2^31 1 0 S32",
      "SB4 UB8 SB8 DIV -1000 18446744073709551606 100 S64",
      "SB4 SB8 UB4 DM -1000 10 429496629 6 U32",
      "SB4 SB8 UB4 DM -1000 -10 100 0 S64",
      "SB4 SB8 UB4 DM -1000 4294967296 0 4294966296 S64",
      "SB4 SB8 UB1 DM -2147483648 -1 0 0 S64",
      "SB4 SB4 SB8 DM -2147483648 -1 2147483648 0 S64",
      "SB4 SB8 SB4 DIV -2147483648 4294967295 0 S64",
      "SB4 SB8 SB4 DIV -2147483648 -4294967296 0 S64",
      "SB4 SB4 SB4 DM -2147483648 1 -2147483648 0",
      "SB4 SB4 SB4 DM -2147483648 2 -1073741824 0",
      "SB4 SB2 UB1 DM -1000 -3 77 255",
      "SB4 SB2 UB1 DM -1000 300 253 156",
      "SB4 SB4 UB1 DIV 1000 1 232",
      "SB4 UB1 UB1 DM 7 0 0 0",
      // FLOAT and DOUBLE outputs.
      "SB4 SB4 FLT DIV 16777217 1 16777216",
      "SB4 SB4 DBL DIV 16777217 1 16777217",
      "SB4 SB4 FLT DIV 2147483647 1 2147483648",
      "SB4 UB8 FLT DIV 1 2^64-1 2^-64",
      "SB4 DBL FLT DIV 1 3.0 0.333333343",
      "SB4 DBL FLT DIV 1 0.001 1000",
      "SB4 DBL FLT DIV 16777217 0.001 16777216000",
      "SB4 DBL FLT DIV 1 1e-300 inf",
      "SB4 DBL FLT DIV 1 1e300 0.0",
      "SB4 FLT FLT DIV 1 -0.0 0.0",
      "SB4 FLT FLT DIV 1 nan nan",
      "SB4 FLT FLT DIV 1 inf 0.0",
      "SB4 FLT FLT DIV 1 -inf -0.0",
      "SB4 FLT FLT DIV 1 1.4e-45 inf",
      "SB4 DBL DBL DIV -1 1e-320 -inf",
      "SB4 FLT DBL DIV 1 0.1 9.99999985098839",
      "SB4 SB8 DBL DIV 1 2^53+1 1.1102230246251565e-16",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb8AndFloatingConstantDiv) {
  const char *const rows[] = {
      "SB8 UB1 SB8 DIV -10 3 -3",
      "SB8 UB1 UB8 DIV -10 3 6148914691236517202",
      "SB8 SB1 SB8 DIV 10 -1 -10",
      "SB8 SB1 UB4 DIV 10 -1 0",
      "SB8 UB4 SB4 DIV 10 4294967295 -10",
      "SB8 UB4 SB1 DIV 10 4294967295 -10",
      "SB8 UB4 SB8 DIV 10 4294967295 0",
      "SB8 UB4 SB2 DIV 1000 4294967040 -3",
      "SB8 UB4 SB4 DIV 1000 4294967040 -3",
      "SB8 UB4 SB1 DIV 1000 4294967040 0",
      "SB8 UB8 UB1 DIV -1000 10 156 S64",
      "SB8 UB8 UB8 DIV -1000 10 1844674407370955061 U64",
      "SB8 UB8 UB1 DIV -1000 300 112 U64",
      "SB8 UB8 SB8 DIV -1000 2^64-1 1000",
      "SB8 UB8 SB1 DIV -1000 2^64-1 -24",
      "SB8 UB8 UB4 DIV -1000 2^64-1 0",
      "SB8 UB8 SB2 DIV -1000 2^64-200 5",
      "SB8 UB8 SB1 DIV -1000 2^64-200 0",
      "SB8 UB1 SB1 DIV 1000 3 77",
      "SB8 UB1 UB1 DIV -1000 3 179",
      "SB8 UB1 SB1 DIV -1000 3 -77",
      "SB8 SB8 UB1 DIV -7 2 253",
      "SB8 UB1 UB1 DIV -7 0 0",
      "DBL UB1 FLT DIV 0.1 23 0.0043478264",
      "DBL UB1 DBL DIV 0.1 23 0.004347826086956522",
      "SB8 DBL FLT DIV 1 0.001 1000",
      "DBL DBL FLT DIV 1 0.001 1000",
      "SB8 FLT FLT DIV 1 0.001 999.99994",
      "SB8 DBL FLT DIV 1 1e-300 inf",
      "SB8 DBL FLT DIV 1 0.0 0.0",
      "SB8 FLT DBL DIV 1 -0.0 0.0",
      "SB8 FLT DBL DIV 1 nan nan",
      "SB8 UB8 FLT DIV -1 2^64-1 -2^-64",
      "SB8 UB8 DBL DIV -1 2^64-1 -2^-64",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, Sb8ConstantMod) {
  const char *const rows[] = {
      "SB8 UB1 UB1 MOD -7 3 255",
      "SB8 UB1 UB4 MOD -7 3 4294967295",
      "SB8 UB1 UB8 MOD -7 3 0",
      "SB8 SB1 SB8 MOD 7 -2 1",
      "SB8 SB1 UB1 MOD 7 -2 1",
      "SB8 SB1 UB4 MOD 7 -2 7",
      "SB8 SB1 UB8 MOD 7 -2 7",
      "SB8 SB1 SB8 MOD -7 -2 -1",
      "SB8 SB1 UB8 MOD -7 -2 2^64-7",
      "SB8 UB4 SB4 MOD 1000 2^32-256 232",
      "SB8 UB4 SB2 MOD 1000 2^32-256 232",
      "SB8 UB4 SB1 MOD 1000 2^32-256 -24",
      "SB8 UB4 SB8 MOD 1000 2^32-256 1000",
      "SB8 UB4 SB4 MOD 1000 2^32-1 0",
      "SB8 UB4 SB8 MOD 1000 2^32-1 1000",
      "SB8 UB8 UB1 MOD -1000 7 250",
      "SB8 UB8 UB8 MOD -1000 7 3",
      "SB8 UB8 UB1 MOD -1000 300 216",
      "SB8 UB8 UB2 MOD -1000 300 65436",
      "SB8 UB8 UB1 MOD -1000 256 24",
      "SB8 UB8 UB1 MOD -1000 255 21",
      "SB8 UB8 SB8 MOD -1000 2^64-7 -6",
      "SB8 UB8 SB1 MOD -1000 2^64-7 -6",
      "SB8 UB8 SB2 MOD -1000 2^64-300 -100",
      "SB8 UB8 SB1 MOD -1000 2^64-300 24",
      "SB8 SB8 SB8 MOD -2^63 -1 0",
      "SB8 UB8 SB8 MOD -2^63 2^64-1 0",
      "SB8 UB8 UB8 MOD -2^63 2^64-1 2^63",
      "SB8 SB8 SB8 MOD -2^63 3 -2",
      "SB8 SB8 UB8 MOD -2^63 3 2",
      "SB8 SB2 SB8 MOD 2^63-1 -32768 32767",
      "SB8 UB1 SB8 MOD -7 0 0",
  };
  Rows(rows);
}

TEST_F(ConstColumnRowsTest, FloatingMod) {
  const char *const rows[] = {
      "FLT FLT FLT MOD 5.5 -2.0 1.5", "FLT FLT FLT MOD 5.5 -0.0 0.0",
      "DBL DBL DBL MOD 5.5 -0.0 0.0", "DBL DBL DBL MOD 5.5 nan nan",
      "UB8 UB1 DBL MOD 2^64-1 10 6",  "UB8 UB1 FLT MOD 2^64-1 10 6",
      "SB8 UB1 DBL MOD 2^53+1 2 0.0", "DBL DBL FLT MOD 1e300 1e301 inf",
      "DBL DBL DBL MOD inf 3 nan",    "FLT SB1 FLT MOD -inf -2 nan",
      "DBL DBL DBL MOD 5 inf 5",      "DBL DBL DBL MOD 0 3 0.0",
      "DBL DBL DBL MOD -0.0 3 -0.0",  "FLT UB1 DBL MOD -0.0 7 -0.0",
  };
  Rows(rows);
}

// ---- Random pairs against the model ----

// A random value of t (arith_sweep_value.h); a divisor column (small) holds -3 .. 3 a quarter of
// the time.
ub8 SweepOperand(vxltest::SplitMix64 &rng, vxlmpr_dtype t, bool small) {
  if (small && rng.Below(4) == 0) {
    const int v = static_cast<int>(rng.Below(7)) - 3;
    return IsFloat(t) ? ValueBits(std::to_string(v), t) : static_cast<ub8>(v) & Mask(t);
  }
  return SweepValue(rng, t);
}

// Every cell that computes, 40 constants over 50 column values each, the flag clear and set
// in turn (a quarter of the rows NULL): values, status and NULL bits as the model has them.
TEST_F(ConstColumnRowsTest, RandomPairsMatchTheModel) {
  vxltest::SplitMix64 rng(0xC0257C23ULL);
  constexpr ub4 kRows = 50;
  size_t cells = 0;
  for (vxlmpr_dtype d1 : {UB4, UB8, SB1, SB2, SB4, SB8, FLT, DBL})
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : {ADD, SUB, MUL, DIV, MOD}) {
          if (IsInt(d3) && !(IsInt(d1) && IsInt(d2))) continue;
          ++cells;
          const auto fn = ConstCol(d1, d2, d3, op);
          const bool divides = op == DIV || op == MOD;
          const size_t w1 = Width(d1), w2 = Width(d2), w3 = Width(d3);
          for (int call = 0; call < 40; ++call) {
            const bool flag = call % 2 != 0;
            std::vector<ub1> bits(16);
            for (ub1 &b : bits) b = static_cast<ub1>(rng.Next() & rng.Next());
            const ub4 start = static_cast<ub4>(rng.Below(16));
            TileCall k(1, kRows, kRows, w1, w2, w3, flag, start, bits);
            const ub8 x = SweepOperand(rng, d1, false);
            Put(k.c1.data_vxlmqx_col, x, w1);
            std::vector<ub8> ys(kRows);
            for (ub4 i = 0; i < kRows; ++i) {
              ys[i] = SweepOperand(rng, d2, divides);
              Put(k.c2.data_vxlmqx_col + i * w2, ys[i], w2);
            }
            const ub1 st = fn(&k.c1, &k.c2, nullptr, &k.o, kRows);
            ub1 want_st = OK;
            const Num xn = Read(k.c1.data_vxlmqx_col, d1);
            for (ub4 i = 0; i < kRows; ++i) {
              const ModelRow r = Model(d1, d2, d3, op, xn, Read(k.c2.data_vxlmqx_col + i * w2, d2));
              ub8 got = 0;
              memcpy(&got, k.o.data_vxlmqx_col + i * w3, w3);
              const bool null = flag && vxlmqxra2_bv_bittest(bits.data() + bits.size(), start + i);
              // Out of range outranks a zero divisor met in another row.
              if (r.cond != kNone && !null)
                want_st = r.cond == kOverflow || want_st == OOR ? OOR : ZD;
              ASSERT_TRUE(SameStored(got, Bits(r.v, d3), d3))
                  << "cell " << d1 << " " << d2 << " " << d3 << " op " << op << std::hex << " x "
                  << x << " y " << ys[i] << " stored " << got << " model " << Bits(r.v, d3);
              if (flag) {
                ASSERT_EQ(k.Null(start + i), null || r.cond == kZero) << "row " << i;
              }
            }
            ASSERT_EQ(st, want_st) << "cell " << d1 << " " << d2 << " " << d3 << " op " << op;
          }
        }
  EXPECT_EQ(cells, 2720u);
}

// ---- The division kind of every integer DIV and MOD cell ----

// For each integer constant type up to SB4 (SB1, SB2 and SB4 share one), the division table row
// by row: column type, output type, then the column values for which the divisor test fails (the
// column value divides) and those for which it holds (the value reduced to the output divides),
// as ranges lo..hi:KIND, or lo..hi:KIND:OFFSET when the kind reads the divisor as Y + OFFSET. The
// model's divisor test is held to each range at both ends and its middle (the kind named when it
// differs), the ranges cover every non-zero column value, and the kernel divides those values as
// the model does.
struct KindTable {
  std::vector<vxlmpr_dtype> constants;  // SB1, SB2 and SB4 widen alike: one table
  std::vector<const char *> rows;
};
const KindTable kKindTables[] = {
    {{UB4},
     {
         "UB1 UB1 | never | 1..255:U32",
         "UB1 UB2 | never | 1..255:U32",
         "UB1 UB4 | never | 1..255:U32",
         "UB1 UB8 | never | 1..255:U64",
         "UB1 SB1 | 128..255:U32 | 1..127:U32",
         "UB1 SB2 | never | 1..255:U32",
         "UB1 SB4 | never | 1..255:U32",
         "UB1 SB8 | never | 1..255:S64",
         "UB2 UB1 | 256..65535:U32 | 1..255:U32",
         "UB2 UB2 | never | 1..65535:U32",
         "UB2 UB4 | never | 1..65535:U32",
         "UB2 UB8 | never | 1..65535:U64",
         "UB2 SB1 | 128..65535:U32 | 1..127:U32",
         "UB2 SB2 | 32768..65535:U32 | 1..32767:U32",
         "UB2 SB4 | never | 1..65535:U32",
         "UB2 SB8 | never | 1..65535:S64",
         "UB4 UB1 | 256..2^32-1:U32 | 1..255:U32",
         "UB4 UB2 | 65536..2^32-1:U32 | 1..65535:U32",
         "UB4 UB4 | never | 1..2^32-1:U32",
         "UB4 UB8 | never | 1..2^32-1:U64",
         "UB4 SB1 | 128..2^32-129:U32 | 1..127:U32;2^32-128..2^32-1:U32",
         "UB4 SB2 | 32768..2^32-32769:U32 | 1..32767:U32;2^32-32768..2^32-1:U32",
         "UB4 SB4 | never | 1..2^32-1:U32",
         "UB4 SB8 | never | 1..2^32-1:S64",
         "UB8 UB1 | 256..2^64-1:U64 | 1..255:U32",
         "UB8 UB2 | 65536..2^64-1:U64 | 1..65535:U32",
         "UB8 UB4 | 2^32..2^64-1:U64 | 1..2^32-1:U32",
         "UB8 UB8 | never | 1..2^64-1:U64",
         "UB8 SB1 | 128..2^64-129:U64 | 1..127:U32;2^64-128..2^64-1:U32:-2^64+2^32",
         "UB8 SB2 | 32768..2^64-32769:U64 | 1..32767:U32;2^64-32768..2^64-1:U32:-2^64+2^32",
         "UB8 SB4 | 2^31..2^64-2^31-1:U64 | 1..2^31-1:U32;2^64-2^31..2^64-1:U32:-2^64+2^32",
         "UB8 SB8 | never | 1..2^63-1:S64;2^63..2^64-1:S64:-2^64",
         "SB1 UB1 | -128..-1:U32:+2^32 | 1..127:U32",
         "SB1 UB2 | -128..-1:U32:+2^32 | 1..127:U32",
         "SB1 UB4 | never | -128..-1:U32:+2^32;1..127:U32",
         "SB1 UB8 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB1 | never | -128..-1:U32:+2^32;1..127:U32",
         "SB1 SB2 | never | -128..-1:U32:+2^32;1..127:U32",
         "SB1 SB4 | never | -128..-1:U32:+2^32;1..127:U32",
         "SB1 SB8 | never | -128..-1:S64;1..127:S64",
         "SB2 UB1 | -32768..-1:U32:+2^32;256..32767:U32 | 1..255:U32",
         "SB2 UB2 | -32768..-1:U32:+2^32 | 1..32767:U32",
         "SB2 UB4 | never | -32768..-1:U32:+2^32;1..32767:U32",
         "SB2 UB8 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB2 SB1 | -32768..-129:U32:+2^32;128..32767:U32 | -128..-1:U32:+2^32;1..127:U32",
         "SB2 SB2 | never | -32768..-1:U32:+2^32;1..32767:U32",
         "SB2 SB4 | never | -32768..-1:U32:+2^32;1..32767:U32",
         "SB2 SB8 | never | -32768..-1:S64;1..32767:S64",
         "SB4 UB1 | -2^31..-1:U32:+2^32;256..2^31-1:U32 | 1..255:U32",
         "SB4 UB2 | -2^31..-1:U32:+2^32;65536..2^31-1:U32 | 1..65535:U32",
         "SB4 UB4 | never | -2^31..-1:U32:+2^32;1..2^31-1:U32",
         "SB4 UB8 | never | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB4 SB1 | -2^31..-129:U32:+2^32;128..2^31-1:U32 | -128..-1:U32:+2^32;1..127:U32",
         "SB4 SB2 | -2^31..-32769:U32:+2^32;32768..2^31-1:U32 | -32768..-1:U32:+2^32;1..32767:U32",
         "SB4 SB4 | never | -2^31..-1:U32:+2^32;1..2^31-1:U32",
         "SB4 SB8 | never | -2^31..-1:S64;1..2^31-1:S64",
         "SB8 UB1 | -2^63..-1:S64;256..2^63-1:S64 | 1..255:U32",
         "SB8 UB2 | -2^63..-1:S64;65536..2^63-1:S64 | 1..65535:U32",
         "SB8 UB4 | -2^63..-1:S64;2^32..2^63-1:S64 | 1..2^32-1:U32",
         "SB8 UB8 | never | -2^63..-1:U64:+2^64;1..2^63-1:U64",
         "SB8 SB1 | -2^63..-129:S64;128..2^63-1:S64 | -128..-1:U32:+2^32;1..127:U32",
         "SB8 SB2 | -2^63..-32769:S64;32768..2^63-1:S64 | -32768..-1:U32:+2^32;1..32767:U32",
         "SB8 SB4 | -2^63..-2^31-1:S64;2^31..2^63-1:S64 | -2^31..-1:U32:+2^32;1..2^31-1:U32",
         "SB8 SB8 | never | -2^63..-1:S64;1..2^63-1:S64",
     }},
    {{UB8},
     {
         "UB1 UB1 | never | 1..255:U64",
         "UB1 UB2 | never | 1..255:U64",
         "UB1 UB4 | never | 1..255:U64",
         "UB1 UB8 | never | 1..255:U64",
         "UB1 SB1 | 128..255:U64 | 1..127:U64",
         "UB1 SB2 | never | 1..255:U64",
         "UB1 SB4 | never | 1..255:U64",
         "UB1 SB8 | never | 1..255:U64",
         "UB2 UB1 | 256..65535:U64 | 1..255:U64",
         "UB2 UB2 | never | 1..65535:U64",
         "UB2 UB4 | never | 1..65535:U64",
         "UB2 UB8 | never | 1..65535:U64",
         "UB2 SB1 | 128..65535:U64 | 1..127:U64",
         "UB2 SB2 | 32768..65535:U64 | 1..32767:U64",
         "UB2 SB4 | never | 1..65535:U64",
         "UB2 SB8 | never | 1..65535:U64",
         "UB4 UB1 | 256..2^32-1:U64 | 1..255:U64",
         "UB4 UB2 | 65536..2^32-1:U64 | 1..65535:U64",
         "UB4 UB4 | never | 1..2^32-1:U64",
         "UB4 UB8 | never | 1..2^32-1:U64",
         "UB4 SB1 | 128..2^32-129:U64 | 1..127:U64;2^32-128..2^32-1:U64:+2^64-2^32",
         "UB4 SB2 | 32768..2^32-32769:U64 | 1..32767:U64;2^32-32768..2^32-1:U64:+2^64-2^32",
         "UB4 SB4 | never | 1..2^31-1:U64;2^31..2^32-1:U64:+2^64-2^32",
         "UB4 SB8 | never | 1..2^32-1:U64",
         "UB8 UB1 | 256..2^64-1:U64 | 1..255:U64",
         "UB8 UB2 | 65536..2^64-1:U64 | 1..65535:U64",
         "UB8 UB4 | 2^32..2^64-1:U64 | 1..2^32-1:U64",
         "UB8 UB8 | never | 1..2^64-1:U64",
         "UB8 SB1 | 128..2^64-129:U64 | 1..127:U64;2^64-128..2^64-1:U64",
         "UB8 SB2 | 32768..2^64-32769:U64 | 1..32767:U64;2^64-32768..2^64-1:U64",
         "UB8 SB4 | 2^31..2^64-2^31-1:U64 | 1..2^31-1:U64;2^64-2^31..2^64-1:U64",
         "UB8 SB8 | never | 1..2^64-1:U64",
         "SB1 UB1 | -128..-1:U64:+2^64 | 1..127:U64",
         "SB1 UB2 | -128..-1:U64:+2^64 | 1..127:U64",
         "SB1 UB4 | never | -128..-1:U64:+2^32;1..127:U64",
         "SB1 UB8 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB1 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB2 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB4 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB8 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB2 UB1 | -32768..-1:U64:+2^64;256..32767:U64 | 1..255:U64",
         "SB2 UB2 | -32768..-1:U64:+2^64 | 1..32767:U64",
         "SB2 UB4 | never | -32768..-1:U64:+2^32;1..32767:U64",
         "SB2 UB8 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB2 SB1 | -32768..-129:U64:+2^64;128..32767:U64 | -128..-1:U64:+2^64;1..127:U64",
         "SB2 SB2 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB2 SB4 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB2 SB8 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB4 UB1 | -2^31..-1:U64:+2^64;256..2^31-1:U64 | 1..255:U64",
         "SB4 UB2 | -2^31..-1:U64:+2^64;65536..2^31-1:U64 | 1..65535:U64",
         "SB4 UB4 | never | -2^31..-1:U64:+2^32;1..2^31-1:U64",
         "SB4 UB8 | never | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB4 SB1 | -2^31..-129:U64:+2^64;128..2^31-1:U64 | -128..-1:U64:+2^64;1..127:U64",
         "SB4 SB2 | -2^31..-32769:U64:+2^64;32768..2^31-1:U64 | -32768..-1:U64:+2^64;1..32767:U64",
         "SB4 SB4 | never | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB4 SB8 | never | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB8 UB1 | -2^63..-1:U64:+2^64;256..2^63-1:U64 | 1..255:U64",
         "SB8 UB2 | -2^63..-1:U64:+2^64;65536..2^63-1:U64 | 1..65535:U64",
         "SB8 UB4 | -2^63..-1:U64:+2^64;2^32..2^63-1:U64 | 1..2^32-1:U64",
         "SB8 UB8 | never | -2^63..-1:U64:+2^64;1..2^63-1:U64",
         "SB8 SB1 | -2^63..-129:U64:+2^64;128..2^63-1:U64 | -128..-1:U64:+2^64;1..127:U64",
         "SB8 SB2 | -2^63..-32769:U64:+2^64;32768..2^63-1:U64 | -32768..-1:U64:+2^64;1..32767:U64",
         "SB8 SB4 | -2^63..-2^31-1:U64:+2^64;2^31..2^63-1:U64 | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB8 SB8 | never | -2^63..-1:U64:+2^64;1..2^63-1:U64",
     }},
    {{SB1, SB2, SB4},
     {
         "UB1 UB1 | never | 1..255:S32",
         "UB1 UB2 | never | 1..255:S32",
         "UB1 UB4 | never | 1..255:U32",
         "UB1 UB8 | never | 1..255:U64",
         "UB1 SB1 | 128..255:S32 | 1..127:S32",
         "UB1 SB2 | never | 1..255:S32",
         "UB1 SB4 | never | 1..255:S32",
         "UB1 SB8 | never | 1..255:S64",
         "UB2 UB1 | 256..65535:S32 | 1..255:S32",
         "UB2 UB2 | never | 1..65535:S32",
         "UB2 UB4 | never | 1..65535:U32",
         "UB2 UB8 | never | 1..65535:U64",
         "UB2 SB1 | 128..65535:S32 | 1..127:S32",
         "UB2 SB2 | 32768..65535:S32 | 1..32767:S32",
         "UB2 SB4 | never | 1..65535:S32",
         "UB2 SB8 | never | 1..65535:S64",
         "UB4 UB1 | 256..2^32-1:U32 | 1..255:S32",
         "UB4 UB2 | 65536..2^32-1:U32 | 1..65535:S32",
         "UB4 UB4 | never | 1..2^32-1:U32",
         "UB4 UB8 | never | 1..2^32-1:U64",
         "UB4 SB1 | 128..2^32-129:U32 | 1..127:S32;2^32-128..2^32-1:S32:-2^32",
         "UB4 SB2 | 32768..2^32-32769:U32 | 1..32767:S32;2^32-32768..2^32-1:S32:-2^32",
         "UB4 SB4 | never | 1..2^31-1:S32;2^31..2^32-1:S32:-2^32",
         "UB4 SB8 | never | 1..2^32-1:S64",
         "UB8 UB1 | 256..2^64-1:U64 | 1..255:S32",
         "UB8 UB2 | 65536..2^64-1:U64 | 1..65535:S32",
         "UB8 UB4 | 2^32..2^64-1:U64 | 1..2^32-1:U32",
         "UB8 UB8 | never | 1..2^64-1:U64",
         "UB8 SB1 | 128..2^64-129:U64 | 1..127:S32;2^64-128..2^64-1:S32:-2^64",
         "UB8 SB2 | 32768..2^64-32769:U64 | 1..32767:S32;2^64-32768..2^64-1:S32:-2^64",
         "UB8 SB4 | 2^31..2^64-2^31-1:U64 | 1..2^31-1:S32;2^64-2^31..2^64-1:S32:-2^64",
         "UB8 SB8 | never | 1..2^63-1:S64;2^63..2^64-1:S64:-2^64",
         "SB1 UB1 | -128..-1:S32 | 1..127:S32",
         "SB1 UB2 | -128..-1:S32 | 1..127:S32",
         "SB1 UB4 | never | -128..-1:U32:+2^32;1..127:U32",
         "SB1 UB8 | never | -128..-1:U64:+2^64;1..127:U64",
         "SB1 SB1 | never | -128..-1:S32;1..127:S32",
         "SB1 SB2 | never | -128..-1:S32;1..127:S32",
         "SB1 SB4 | never | -128..-1:S32;1..127:S32",
         "SB1 SB8 | never | -128..-1:S64;1..127:S64",
         "SB2 UB1 | -32768..-1:S32;256..32767:S32 | 1..255:S32",
         "SB2 UB2 | -32768..-1:S32 | 1..32767:S32",
         "SB2 UB4 | never | -32768..-1:U32:+2^32;1..32767:U32",
         "SB2 UB8 | never | -32768..-1:U64:+2^64;1..32767:U64",
         "SB2 SB1 | -32768..-129:S32;128..32767:S32 | -128..-1:S32;1..127:S32",
         "SB2 SB2 | never | -32768..-1:S32;1..32767:S32",
         "SB2 SB4 | never | -32768..-1:S32;1..32767:S32",
         "SB2 SB8 | never | -32768..-1:S64;1..32767:S64",
         "SB4 UB1 | -2^31..-1:S32;256..2^31-1:S32 | 1..255:S32",
         "SB4 UB2 | -2^31..-1:S32;65536..2^31-1:S32 | 1..65535:S32",
         "SB4 UB4 | never | -2^31..-1:U32:+2^32;1..2^31-1:U32",
         "SB4 UB8 | never | -2^31..-1:U64:+2^64;1..2^31-1:U64",
         "SB4 SB1 | -2^31..-129:S32;128..2^31-1:S32 | -128..-1:S32;1..127:S32",
         "SB4 SB2 | -2^31..-32769:S32;32768..2^31-1:S32 | -32768..-1:S32;1..32767:S32",
         "SB4 SB4 | never | -2^31..-1:S32;1..2^31-1:S32",
         "SB4 SB8 | never | -2^31..-1:S64;1..2^31-1:S64",
         "SB8 UB1 | -2^63..-1:S64;256..2^63-1:S64 | 1..255:S32",
         "SB8 UB2 | -2^63..-1:S64;65536..2^63-1:S64 | 1..65535:S32",
         "SB8 UB4 | -2^63..-1:S64;2^32..2^63-1:S64 | 1..2^32-1:U32",
         "SB8 UB8 | never | -2^63..-1:U64:+2^64;1..2^63-1:U64",
         "SB8 SB1 | -2^63..-129:S64;128..2^63-1:S64 | -128..-1:S32;1..127:S32",
         "SB8 SB2 | -2^63..-32769:S64;32768..2^63-1:S64 | -32768..-1:S32;1..32767:S32",
         "SB8 SB4 | -2^63..-2^31-1:S64;2^31..2^63-1:S64 | -2^31..-1:S32;1..2^31-1:S32",
         "SB8 SB8 | never | -2^63..-1:S64;1..2^63-1:S64",
     }},
};

std::vector<std::string> Split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}
std::string Trim(const std::string &s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST_F(ConstColumnRowsTest, DivisionKindsByTable) {
  for (const KindTable &table : kKindTables) {
    EXPECT_EQ(table.rows.size(), 64u);
    for (const vxlmpr_dtype d1 : table.constants) {
      const i128 d1_lo = IsSigned(d1) ? -(i128{1} << (8 * Width(d1) - 1)) : 0;
      const i128 d1_hi =
          IsSigned(d1) ? (i128{1} << (8 * Width(d1) - 1)) - 1 : (i128{1} << (8 * Width(d1))) - 1;
      for (const char *row : table.rows) {
        SCOPED_TRACE(testing::Message() << "constant " << d1 << ": " << row);
        const std::vector<std::string> cols = Split(row, '|');
        ASSERT_EQ(cols.size(), 3u);
        std::istringstream types(cols[0]);
        std::string t2, t3;
        types >> t2 >> t3;
        const vxlmpr_dtype d2 = TypeNamed(t2), d3 = TypeNamed(t3);
        u128 covered = 0;
        for (const bool holds : {false, true}) {
          const std::string side = Trim(cols[holds ? 2 : 1]);
          if (side == "never") continue;
          for (const std::string &range : Split(side, ';')) {
            const std::vector<std::string> f = Split(range, ':');
            ASSERT_GE(f.size(), 2u);
            const size_t dots = f[0].find("..");
            const i128 lo = IntValue(f[0].substr(0, dots)), hi = IntValue(f[0].substr(dots + 2));
            const i128 offset = f.size() > 2 ? IntValue(f[2]) : 0;
            ASSERT_LE(lo, hi);
            covered += static_cast<u128>(hi - lo) + 1;
            for (const i128 y : {lo, lo + (hi - lo) / 2, hi}) {
              ASSERT_NE(y, 0);
              const Division dv = DivisionOf(d1, d2, d3, y);
              EXPECT_EQ(dv.fits, holds) << "y " << static_cast<double>(y);
              EXPECT_EQ(KindName(dv.kind), f[1]) << "y " << static_cast<double>(y);
              EXPECT_TRUE(dv.divisor == y + offset) << "y " << static_cast<double>(y);
              for (const i128 x : {d1_lo, d1_hi, i128{-1}, i128{7}}) {
                const i128 xv = Wrap(x, d1);
                for (const bool mod : {false, true}) {
                  const Call c =
                      RunOne(reg_, d1, d2, d3, mod ? MOD : DIV,
                             static_cast<ub8>(static_cast<u128>(xv)) & Mask(d1),
                             static_cast<ub8>(static_cast<u128>(y)) & Mask(d2), true, false);
                  bool beyond = false;
                  const i128 want = ModelDivide(d1, d2, d3, mod, xv, y, &beyond);
                  EXPECT_EQ(c.stored & Mask(d3),
                            static_cast<ub8>(static_cast<u128>(want)) & Mask(d3))
                      << "x " << static_cast<double>(xv) << " y " << static_cast<double>(y)
                      << " mod " << mod;
                  EXPECT_EQ(c.status, beyond ? OOR : OK);
                }
              }
            }
          }
        }
        // Every non-zero column value lies in exactly one range.
        EXPECT_TRUE(covered == (u128{1} << (8 * Width(d2))) - 1);
      }
    }
  }
}

// With an SB8 constant every division is 64 bits wide: for each column and output type, the
// quotient's divisor as the division rules put it (U64 into UB8; a negative SB1, SB2 or SB4 value
// modulo 2^32 into UB4; a UB4 value read as a signed 32-bit s, or a UB8 value read as a signed
// 64-bit s, divides as s when s fits a signed output; a UB8 value below a UB1, UB2 or UB4
// output's limit divides signed; everything else divides signed by the value itself), held to
// the divisor test and the kernel on every type's edge values.
TEST_F(ConstColumnRowsTest, DivisionKindsWithAnSb8Constant) {
  const vxlmpr_dtype ints[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8};
  const auto range = [](vxlmpr_dtype t) {
    return IsSigned(t)
               ? std::pair{-(i128{1} << (8 * Width(t) - 1)), (i128{1} << (8 * Width(t) - 1)) - 1}
               : std::pair{i128{0}, (i128{1} << (8 * Width(t))) - 1};
  };
  for (vxlmpr_dtype d2 : ints) {
    for (vxlmpr_dtype d3 : ints) {
      const bool small_signed = d2 == SB1 || d2 == SB2 || d2 == SB4;
      for (const ub8 bits : Edges(d2)) {
        const i128 v = Wrap(bits, d2);
        if (v == 0) continue;
        SCOPED_TRACE(testing::Message()
                     << "column " << d2 << " output " << d3 << " v " << static_cast<double>(v));
        vxlmpr_dtype kind = SB8;
        i128 by = v;
        if (d3 == UB8) {
          kind = UB8;
          by = Wrap(v, UB8);
        } else if (small_signed && d3 == UB4) {
          by = v < 0 ? v + (i128{1} << 32) : v;
        } else if (d2 == UB4 && (d3 == SB1 || d3 == SB2 || d3 == SB4)) {
          const i128 s = v >= (i128{1} << 31) ? v - (i128{1} << 32) : v;
          if (s >= range(d3).first && s <= range(d3).second) by = s;
        } else if (d2 == UB8 && (d3 == UB1 || d3 == UB2 || d3 == UB4)) {
          if (v > range(d3).second) kind = UB8;
        } else if (d2 == UB8) {
          const i128 s = v >= (i128{1} << 63) ? v - (i128{1} << 64) : v;
          if (s >= range(d3).first && s <= range(d3).second) {
            by = s;
          } else {
            kind = UB8;
          }
        }
        const Division dv = DivisionOf(SB8, d2, d3, v);
        EXPECT_EQ(KindName(dv.kind), KindName(kind));
        EXPECT_TRUE(dv.divisor == by);
        for (const i128 x : {-(i128{1} << 63), (i128{1} << 63) - 1, i128{-1000}, i128{7}}) {
          for (const bool mod : {false, true}) {
            const Call c = RunOne(reg_, SB8, d2, d3, mod ? MOD : DIV,
                                  static_cast<ub8>(static_cast<u128>(x)), bits, true, false);
            bool beyond = false;
            const i128 want = ModelDivide(SB8, d2, d3, mod, x, v, &beyond);
            EXPECT_EQ(c.stored & Mask(d3), static_cast<ub8>(static_cast<u128>(want)) & Mask(d3))
                << "x " << static_cast<double>(x) << " mod " << mod;
            EXPECT_EQ(c.status, beyond ? OOR : OK);
          }
        }
      }
    }
  }
}

// ---- The limits of every integer output, for every integer constant type ----

// Exactly at the output's largest and smallest value and one beyond, reached by ADD and MUL
// (constant 1 with a UB8 column) and SUB (constant 0 minus a UB8 column), and for a signed
// constant by MUL with -1: the stored value is the exact result's low bits, reported when the
// exact result leaves the output.
TEST_F(ConstColumnRowsTest, IntegerOutputLimits) {
  for (vxlmpr_dtype d1 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8}) {
    for (vxlmpr_dtype d3 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8}) {
      const i128 lo = IsSigned(d3) ? -(i128{1} << (8 * Width(d3) - 1)) : 0;
      const i128 hi =
          IsSigned(d3) ? (i128{1} << (8 * Width(d3) - 1)) - 1 : (i128{1} << (8 * Width(d3))) - 1;
      struct Probe {
        vxloqc_opt_type op;
        i128 x, y;
      };
      std::vector<Probe> probes = {
          {ADD, 1, hi - 1}, {ADD, 1, hi}, {SUB, 0, -lo}, {SUB, 0, -lo + 1}, {MUL, 1, hi}};
      if (hi < (i128{1} << 64) - 1) probes.push_back({MUL, 1, hi + 1});
      if (IsSigned(d1)) {
        probes.push_back({MUL, -1, -lo});
        probes.push_back({MUL, -1, -lo + 1});
      }
      for (const Probe &p : probes) {
        const i128 exact = p.op == ADD ? p.x + p.y : p.op == SUB ? p.x - p.y : p.x * p.y;
        SCOPED_TRACE(testing::Message() << "constant " << d1 << " output " << d3 << " op " << p.op
                                        << " exact " << static_cast<double>(exact));
        const ub8 x = static_cast<ub8>(static_cast<u128>(p.x)) & Mask(d1);
        const Call c = RunOne(reg_, d1, UB8, d3, p.op, x, static_cast<ub8>(p.y), true, false);
        EXPECT_EQ(c.stored & Mask(d3), static_cast<ub8>(static_cast<u128>(exact)) & Mask(d3));
        EXPECT_EQ(c.status, exact < lo || exact > hi ? OOR : OK);
        EXPECT_FALSE(c.bit_after);
      }
    }
  }
}

// ---- The signed minimum divided by -1 ----

// Every integer cell of the constant -2^31 (SB4) and -2^63 (SB8) over the column values -1,
// 2^32 - 1 and 2^64 - 1 (each cut to the column type): no trap (under the sanitizers too), the
// exact quotient's low bits (the negated dividend where the kind reads the divisor as -1), the
// remainder 0 there. A DIV whose kind reads the divisor as -1 in the constant's own width (S32
// for SB4, S64 for SB8) is out of range, unless the row is NULL; every other row reports nothing.
// With the SB4 constant, 24 cells divide -2^31 by -1 in S32; with SB8, 32 divide -2^63 in S64.
TEST_F(ConstColumnRowsTest, SignedMinimumByMinusOne) {
  for (const vxlmpr_dtype d1 : {SB4, SB8}) {
    size_t out_of_range_cells = 0;
    const i128 x = d1 == SB4 ? -(i128{1} << 31) : -(i128{1} << 63);
    for (vxlmpr_dtype d2 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8}) {
      for (vxlmpr_dtype d3 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8}) {
        bool cell_out_of_range = false;
        for (const i128 y : {i128{-1}, (i128{1} << 32) - 1, (i128{1} << 64) - 1}) {
          const i128 yv = Wrap(y, d2);
          const Division dv = DivisionOf(d1, d2, d3, yv);
          const bool own_width = dv.kind == d1 && dv.divisor == -1;
          for (const bool mod : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "constant " << d1 << " column " << d2 << " output " << d3 << " mod "
                         << mod << " kind " << KindName(dv.kind));
            const Call c = RunOne(reg_, d1, d2, d3, mod ? MOD : DIV,
                                  static_cast<ub8>(static_cast<u128>(x)) & Mask(d1),
                                  static_cast<ub8>(static_cast<u128>(yv)) & Mask(d2), true, false);
            EXPECT_EQ(c.stored & Mask(d3),
                      static_cast<ub8>(static_cast<u128>(ModelDivide(d1, d2, d3, mod, x, yv))) &
                          Mask(d3));
            if (dv.divisor == -1 && mod) {
              EXPECT_EQ(c.stored & Mask(d3), 0u);
            }
            EXPECT_EQ(c.status, own_width && !mod ? OOR : OK);
            cell_out_of_range |= c.status == OOR;
            EXPECT_FALSE(c.bit_after);
            // The same row already NULL: computed alike, nothing reported, still NULL.
            const Call n = RunOne(reg_, d1, d2, d3, mod ? MOD : DIV,
                                  static_cast<ub8>(static_cast<u128>(x)) & Mask(d1),
                                  static_cast<ub8>(static_cast<u128>(yv)) & Mask(d2), true, true);
            EXPECT_EQ(n.stored & Mask(d3), c.stored & Mask(d3));
            EXPECT_EQ(n.status, OK);
            EXPECT_TRUE(n.bit_after);
          }
        }
        out_of_range_cells += cell_out_of_range ? 1 : 0;
      }
    }
    EXPECT_EQ(out_of_range_cells, d1 == SB4 ? 24u : 32u) << "constant " << d1;
  }
  // The 24 cells: the column value that S32 reads as -1 exists and the kind is S32.
  size_t cells = 0;
  for (vxlmpr_dtype d2 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8})
    for (vxlmpr_dtype d3 : {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8}) {
      bool any = false;
      for (const i128 y : {i128{-1}, (i128{1} << 32) - 1, (i128{1} << 64) - 1}) {
        const Division dv = DivisionOf(SB4, d2, d3, Wrap(y, d2));
        any |= dv.kind == SB4 && dv.divisor == -1;
      }
      cells += any ? 1 : 0;
    }
  EXPECT_EQ(cells, 24u);
}

// ---- Which cells are checked ----

// The unchecked ADD, SUB and MUL pairs (column type, output type) of each constant type, as
// listed for the family, are exactly the cells the classification leaves unchecked; and the
// checked cells per constant type number as the tables give them.
TEST_F(ConstColumnRowsTest, UncheckedPairsAndCheckedCounts) {
  using vxlmpr_arith_cells::CellKind;
  using vxlmpr_arith_cells::Kind;
  using Pairs = std::vector<std::pair<vxlmpr_dtype, vxlmpr_dtype>>;
  const Pairs sb1 = {{UB1, SB2}, {UB1, SB4}, {UB1, SB8}, {UB2, SB4}, {UB2, SB8}, {UB4, SB8},
                     {SB1, SB2}, {SB1, SB4}, {SB1, SB8}, {SB2, SB4}, {SB2, SB8}, {SB4, SB8}};
  const Pairs sb2 = {{UB1, SB4}, {UB1, SB8}, {UB2, SB4}, {UB2, SB8}, {UB4, SB8},
                     {SB1, SB4}, {SB1, SB8}, {SB2, SB4}, {SB2, SB8}, {SB4, SB8}};
  const Pairs sb4 = {{UB1, SB8}, {UB2, SB8}, {UB4, SB8}, {SB1, SB8}, {SB2, SB8}, {SB4, SB8}};
  struct Listed {
    vxlmpr_dtype d1;
    Pairs add, sub, mul;
  };
  const Listed listed[] = {
      {UB4,
       {{UB1, UB8},
        {UB1, SB8},
        {UB2, UB8},
        {UB2, SB8},
        {UB4, UB8},
        {UB4, SB8},
        {SB1, SB8},
        {SB2, SB8},
        {SB4, SB8}},
       {{UB1, SB8}, {UB2, SB8}, {UB4, SB8}, {SB1, SB8}, {SB2, SB8}, {SB4, SB8}},
       {{UB1, UB8},
        {UB1, SB8},
        {UB2, UB8},
        {UB2, SB8},
        {UB4, UB8},
        {SB1, SB8},
        {SB2, SB8},
        {SB4, SB8}}},
      {UB8, {}, {}, {}},
      {SB1, sb1, sb1, sb1},
      {SB2, sb2, sb2, sb2},
      {SB4, sb4, sb4, sb4},
      {SB8, {}, {}, {}},
  };
  const vxlmpr_dtype ints[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8};
  for (const Listed &l : listed) {
    for (const auto &[op, pairs] : {std::pair{ADD, l.add}, {SUB, l.sub}, {MUL, l.mul}}) {
      Pairs got;
      for (vxlmpr_dtype d2 : ints)
        for (vxlmpr_dtype d3 : ints)
          if (CellKind(l.d1, d2, d3, op) == Kind::kUnchecked) got.push_back({d2, d3});
      EXPECT_EQ(got, pairs) << "constant " << l.d1 << " op " << op;
    }
  }
  // Checked ADD, SUB and MUL (integer and floating outputs) per constant type, and the DIV and
  // MOD cells that compute (integer DIV and MOD, floating DIV).
  const auto count = [](vxlmpr_dtype d1, std::initializer_list<vxloqc_opt_type> ops) {
    size_t n = 0;
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : ops) {
          const Kind k = CellKind(d1, d2, d3, op);
          n += k == Kind::kChecked || k == Kind::kFloatArith || k == Kind::kIntegerDiv ||
                       k == Kind::kIntegerMod || k == Kind::kFloatDiv
                   ? 1
                   : 0;
        }
    return n;
  };
  EXPECT_EQ(count(UB4, {ADD, SUB, MUL}), 229u);
  EXPECT_EQ(count(UB8, {ADD, SUB, MUL}), 252u);
  EXPECT_EQ(count(SB1, {ADD, SUB, MUL}), 216u);
  EXPECT_EQ(count(SB2, {ADD, SUB, MUL}), 222u);
  EXPECT_EQ(count(SB4, {ADD, SUB, MUL}), 234u);
  EXPECT_EQ(count(SB8, {ADD, SUB}), 168u);
  EXPECT_EQ(count(SB8, {MUL}), 84u);
  EXPECT_EQ(count(FLT, {ADD, SUB, MUL}) + count(DBL, {ADD, SUB, MUL}), 120u);
  for (vxlmpr_dtype d1 : {UB4, UB8, SB1, SB2, SB4}) EXPECT_EQ(count(d1, {DIV, MOD}), 148u) << d1;
}

// ---- Several rows: NULL bits at their positions, zero divisors among ordinary rows ----

struct Tile {
  ub1 status;
  std::vector<ub8> stored;
  std::vector<bool> null_after;
  std::vector<ub1> bytes;  // the whole NULL vector after the call
};

// One call over the column values ys (text, of type d2) on the constant x; flag: the output has
// a NULL vector of 8 bytes, rows from bit `start`, the rows in nulls set before the call.
Tile RunTile(const vxlmpr_ctx_t &reg, const char *t1, const char *t2, const char *t3,
             vxloqc_opt_type op, const char *x, const std::vector<const char *> &ys, bool flag,
             ub4 start, const std::vector<ub4> &nulls) {
  const vxlmpr_dtype d1 = TypeNamed(t1), d2 = TypeNamed(t2), d3 = TypeNamed(t3);
  const size_t n = ys.size();
  TileCall k(1, n, n, Width(d1), Width(d2), Width(d3), flag, start, std::vector<ub1>(8, 0));
  for (ub4 r : nulls) vxlmqxra2_bv_bitset(k.nulls.data() + k.nulls.size(), start + r);
  Put(k.c1.data_vxlmqx_col, ValueBits(x, d1), Width(d1));
  for (size_t i = 0; i < n; ++i)
    Put(k.c2.data_vxlmqx_col + i * Width(d2), ValueBits(ys[i], d2), Width(d2));
  Tile t;
  t.status = vxlmpr_bexpr_const_col_fp_get(&reg, d1, d2, d3, op)(&k.c1, &k.c2, nullptr, &k.o,
                                                                 static_cast<ub4>(n));
  for (size_t i = 0; i < n; ++i) {
    ub8 v = 0;
    memcpy(&v, k.o.data_vxlmqx_col + i * Width(d3), Width(d3));
    t.stored.push_back(v);
    t.null_after.push_back(flag && k.Null(start + static_cast<ub4>(i)));
  }
  for (size_t b = 1 + n * Width(d3); b < k.out.size(); ++b) EXPECT_EQ(k.out[b], 0xa5);
  t.bytes = k.nulls;
  return t;
}

std::vector<ub8> Bits(vxlmpr_dtype t, const std::vector<const char *> &values) {
  std::vector<ub8> v;
  for (const char *s : values) v.push_back(ValueBits(s, t));
  return v;
}

TEST_F(ConstColumnRowsTest, OverflowRowsAndTheirNullBits) {
  // Twenty rows from start 13, row 7 alone out of range: its bit is bit 20, bit 4 of the third
  // byte below the vector's address.
  for (const auto &[t1, x, ordinary, wide, at7, others] :
       {std::tuple{"SB2", "200", "10", "100", 44u, 210u}, {"UB8", "250", "1", "10", 4u, 251u}}) {
    std::vector<const char *> ys(20, ordinary);
    ys[7] = wide;
    for (const auto &[nulls, want] : {std::pair{std::vector<ub4>{7}, OK},
                                      {std::vector<ub4>{6, 8}, OOR},
                                      {std::vector<ub4>{}, OOR}}) {
      const Tile t = RunTile(reg_, t1, "UB1", "UB1", ADD, x, ys, true, 13, nulls);
      EXPECT_EQ(t.status, want) << t1;
      for (size_t i = 0; i < 20; ++i) EXPECT_EQ(t.stored[i], i == 7 ? at7 : others) << i;
      if (nulls.size() == 1) {
        EXPECT_EQ(t.bytes[5], 0x10);  // third byte below the address
      }
    }
  }
  // A first row that reports, rows in range after it: every row written, OUT_OF_RANGE.
  Tile t = RunTile(reg_, "SB2", "UB1", "UB1", ADD, "200", {"100", "1", "2", "3"}, true, 0, {});
  EXPECT_EQ(t.status, OOR);
  EXPECT_EQ(t.stored, (std::vector<ub8>{44, 201, 202, 203}));
  // Three rows, the middle one out of range, start 3 (its bit is bit 4 of the byte below).
  for (const auto &[flag, nulls, want] : {std::tuple{true, std::vector<ub4>{1}, OK},
                                          {true, std::vector<ub4>{}, OOR},
                                          {false, std::vector<ub4>{}, OOR}}) {
    t = RunTile(reg_, "SB4", "UB1", "UB1", ADD, "200", {"1", "100", "2"}, flag, 3, nulls);
    EXPECT_EQ(t.status, want);
    EXPECT_EQ(t.stored, (std::vector<ub8>{201, 44, 202}));
    if (flag && !nulls.empty()) {
      EXPECT_EQ(t.bytes[7], 0x10);
    }
  }
  // Three out-of-range rows: only the middle one not NULL reports; all three NULL do not.
  t = RunTile(reg_, "SB8", "SB8", "SB8", MUL, "-1", {"-2^63", "-2^63", "-2^63"}, true, 7, {0, 2});
  EXPECT_EQ(t.status, OOR);
  t = RunTile(reg_, "SB8", "SB8", "SB8", MUL, "-1", {"-2^63", "-2^63", "-2^63"}, true, 7,
              {0, 1, 2});
  EXPECT_EQ(t.status, OK);
  EXPECT_EQ(t.bytes[6] & 0x01, 0x01);  // row 1 from start 7 is bit 0 of the second byte below
  // One non-finite row among finite ones.
  t = RunTile(reg_, "FLT", "DBL", "FLT", ADD, "1", {"1", "1e39", "2"}, true, 0, {});
  EXPECT_EQ(t.status, OOR);
  EXPECT_EQ(t.stored, Bits(FLT, {"2", "inf", "3"}));
}

TEST_F(ConstColumnRowsTest, ZeroDivisorsAmongOrdinaryRows) {
  // A zero in row 1 of four, start 13: its bit (14) set, the other rows divided, ZERO_DIV; with
  // the flag clear the same values and ZERO_DIV, and no NULL vector at all.
  for (const bool flag : {true, false}) {
    const Tile t =
        RunTile(reg_, "SB8", "SB1", "SB8", DIV, "-10", {"3", "0", "-2", "5"}, flag, 13, {});
    EXPECT_EQ(t.status, ZD);
    EXPECT_EQ(t.stored, Bits(SB8, {"-3", "0", "5", "-2"}));
    EXPECT_EQ(t.null_after, (std::vector<bool>{false, flag, false, false}));
  }
  // Row 0 from start 13 is bit 5 of the second byte below the address.
  Tile t = RunTile(reg_, "SB8", "SB1", "SB8", MOD, "7", {"0", "2"}, true, 13, {});
  EXPECT_EQ(t.bytes[6], 0x20);
  EXPECT_EQ(t.status, ZD);
  // A zero in a row already NULL: 0, the bit kept, no status; the other NULL row divided.
  t = RunTile(reg_, "SB8", "SB1", "SB8", DIV, "-10", {"3", "0", "-2"}, true, 13, {1, 2});
  EXPECT_EQ(t.status, OK);
  EXPECT_EQ(t.stored, Bits(SB8, {"-3", "0", "5"}));
  EXPECT_EQ(t.null_after, (std::vector<bool>{false, true, true}));
  // -7 MOD [3, 0, 2] into SB8; then a zero in row 3 from start 13 (bit 16: bit 0 of the byte
  // three below the address).
  t = RunTile(reg_, "SB8", "UB1", "SB8", MOD, "-7", {"3", "0", "2"}, true, 0, {});
  EXPECT_EQ(t.status, ZD);
  EXPECT_EQ(t.stored, Bits(SB8, {"-1", "0", "-1"}));
  EXPECT_EQ(t.null_after, (std::vector<bool>{false, true, false}));
  t = RunTile(reg_, "SB8", "UB1", "SB8", MOD, "-7", {"3", "1", "2", "0", "5"}, true, 13, {});
  EXPECT_EQ(t.bytes[5], 0x01);
  EXPECT_EQ(t.null_after, (std::vector<bool>{false, false, false, true, false}));
  // 7 DIV [0, 1, 1]: the first row's bit alone.
  t = RunTile(reg_, "SB4", "SB4", "SB4", DIV, "7", {"0", "1", "1"}, true, 0, {});
  EXPECT_EQ(t.status, ZD);
  EXPECT_EQ(t.stored, Bits(SB4, {"0", "7", "7"}));
  EXPECT_EQ(t.null_after, (std::vector<bool>{true, false, false}));
  // The floating remainder: -7 and 7 MOD [2, -2, 0, 3] into DOUBLE, flag set and clear, and with
  // row 0 NULL before the call (computed all the same).
  for (const bool flag : {true, false}) {
    for (const auto &[x, want] :
         {std::pair{"-7", std::vector<const char *>{"-1", "-1", "0.0", "-1"}},
          {"7", std::vector<const char *>{"1", "1", "0.0", "1"}}}) {
      t = RunTile(reg_, "SB4", "SB1", "DBL", MOD, x, {"2", "-2", "0", "3"}, flag, 0, {});
      EXPECT_EQ(t.status, ZD);
      EXPECT_EQ(t.stored, Bits(DBL, want));
      EXPECT_EQ(t.null_after, (std::vector<bool>{false, false, flag, false}));
    }
  }
  t = RunTile(reg_, "SB4", "SB1", "DBL", MOD, "-7", {"2", "-2", "0", "3"}, true, 5, {0, 2});
  EXPECT_EQ(t.status, OK);
  EXPECT_EQ(t.stored, Bits(DBL, {"-1", "-1", "0.0", "-1"}));
  EXPECT_EQ(t.null_after, (std::vector<bool>{true, false, true, false}));
  // Several zero divisors: each row NULL, ZERO_DIV once, the rows between divided.
  t = RunTile(reg_, "SB8", "SB8", "SB8", MOD, "-7", {"0", "3", "0", "4", "0"}, true, 2, {});
  EXPECT_EQ(t.status, ZD);
  EXPECT_EQ(t.null_after, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_EQ(t.stored, Bits(SB8, {"0", "-1", "0", "-3", "0"}));
}

TEST_F(ConstColumnRowsTest, NoRows) {
  for (vxloqc_opt_type op : kClauses)
    for (const char *t3 : {"UB1", "SB8", "FLT", "DBL"}) {
      const Tile t = RunTile(reg_, "SB4", "SB4", t3, op, "7", {}, true, 3, {});
      EXPECT_EQ(t.status, OK);
      EXPECT_EQ(t.bytes, std::vector<ub1>(8, 0));
    }
}

}  // namespace

}  // namespace kernels_const_column_arith_rows_test
