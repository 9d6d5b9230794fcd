// Prints generated cases of the scalar wide-decimal operations with their results, one case a
// line, for decimal_scalar_check.py to recompute with Python's decimal module. N is the limb
// count (4 for DSB16, 8 for DSB32); a.., b.., o.. are N limbs each, least significant first.
//
//   ASG type v N st o..              assign of integer v of type sb1..ub8
//   ASW NI NO st a.. o..             assign between the wide forms
//   EXP N chk inexp outexp st a.. o..    exponent change (chk 0 FALSE, 1 TRUE)
//   ADD|SUB|MUL|DIV|MOD|GRT|LST N st a.. b.. o..
//   CMP N r a.. b..                  r the compare result as a signed byte
//
// The binary operations whose output may be an input are run a second and third time with the
// output on inbuf1 and on inbuf2 (exponent change: on its input); those lines carry the tag
// with "@1" or "@2" appended and must give the same result. Every operand sits at an odd
// address, so nothing may assume alignment.
//
// The generator is a fixed-seed splitmix64, so every run prints the same cases.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "../support/splitmix.h"
#include "kernels/decimal/decimal_scalar.h"
#include "util/powers_of_ten.h"

namespace {

vxltest::SplitMix64 g_rng(0xD5B16D5B32ULL);

ub8 Next() {
  return g_rng.Next();
}
ub8 Below(ub8 n) {
  return g_rng.Below(n);
}

// A normalised value of exactly `digits` digits (0 gives 0) in n limbs, of random sign.
// Limbs are often all nines or zeros, so carries and borrows run across limbs.
void ValueOfDigits(sb4 *w, int n, int digits) {
  for (int i = 0; i < n; ++i) w[i] = 0;
  if (digits <= 0) return;
  const int style = static_cast<int>(Below(6));
  const int top = (digits - 1) / 9;
  const int top_digits = digits - 9 * top;
  for (int i = 0; i <= top; ++i) {
    const sb4 limit = i == top ? vxlut_pow10<sb4>.at[top_digits] : 1000000000;
    sb4 l;
    if (style == 0) {
      l = limit - 1;  // 10^digits - 1
    } else if (style == 1) {
      l = i == top ? limit / 10 : 0;  // 10^(digits - 1)
    } else if (style == 2) {
      l = Below(2) ? limit - 1 : 0;
    } else {
      l = static_cast<sb4>(Below(static_cast<ub8>(limit)));
    }
    if (i == top && l < limit / 10) l = limit / 10 + static_cast<sb4>(Below(limit - limit / 10));
    w[i] = l;
  }
  if (Below(2)) {
    for (int i = 0; i < n; ++i) w[i] = -w[i];
  }
}

void RandomValue(sb4 *w, int n) {
  const int max_digits = 9 * n;
  ValueOfDigits(w, n, Below(12) == 0 ? 0 : 1 + static_cast<int>(Below(max_digits)));
}

void PrintLimbs(const sb4 *w, int n) {
  for (int i = 0; i < n; ++i) printf(" %d", w[i]);
}

// Operands live at odd offsets of these buffers.
alignas(64) ub1 g_buf1[64];
alignas(64) ub1 g_buf2[64];
alignas(64) ub1 g_buf3[64];
ub1 *const kIn1 = g_buf1 + 3;
ub1 *const kIn2 = g_buf2 + 5;
ub1 *const kOut = g_buf3 + 1;

// ---- Assign ----

template <class T>
void AssignInt(const char *type, vxlmpr_complex_dsb_assign_fp f16, vxlmpr_complex_dsb_assign_fp f32,
               T v) {
  sb4 o[8];
  memcpy(kIn1, &v, sizeof v);
  ub1 st = f16(kIn1, kOut);
  memcpy(o, kOut, 16);
  printf("ASG %s %s 4 %u", type, std::to_string(v).c_str(), st);
  PrintLimbs(o, 4);
  printf("\n");
  st = f32(kIn1, kOut);
  memcpy(o, kOut, 32);
  printf("ASG %s %s 8 %u", type, std::to_string(v).c_str(), st);
  PrintLimbs(o, 8);
  printf("\n");
}

template <class T>
T IntValue() {
  using L = std::numeric_limits<T>;
  switch (Below(6)) {
    case 0:
      return L::min();
    case 1:
      return L::max();
    case 2:
      return static_cast<T>(L::min() + static_cast<T>(Below(3)));
    case 3:
      return static_cast<T>(Below(3));
    default:
      return static_cast<T>(Next());
  }
}

#define VXL_ASSIGN_CASE(T, NAME)                                                       \
  AssignInt<T>(#T, vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_##NAME##_VXLMPR_DTYPE_DSB16, \
               vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_##NAME##_VXLMPR_DTYPE_DSB32, IntValue<T>())

void DumpAssign() {
  for (int i = 0; i < 200; ++i) {
    VXL_ASSIGN_CASE(sb1, SB1);
    VXL_ASSIGN_CASE(sb2, SB2);
    VXL_ASSIGN_CASE(sb4, SB4);
    VXL_ASSIGN_CASE(sb8, SB8);
    VXL_ASSIGN_CASE(ub1, UB1);
    VXL_ASSIGN_CASE(ub2, UB2);
    VXL_ASSIGN_CASE(ub4, UB4);
    VXL_ASSIGN_CASE(ub8, UB8);
  }
  const vxlmpr_complex_dsb_assign_fp wide[2][2] = {
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB32}};
  for (int i = 0; i < 600; ++i) {
    const int ni = Below(2) ? 8 : 4, no = Below(2) ? 8 : 4;
    sb4 a[8], o[8];
    // Narrowings often sit just around 36 digits.
    const int digits = ni == 8 && no == 4 && Below(2) ? 35 + static_cast<int>(Below(3))
                                                      : static_cast<int>(Below(9 * ni + 1));
    ValueOfDigits(a, ni, digits);
    memcpy(kIn1, a, 4 * ni);
    const ub1 st = wide[ni / 8][no / 8](kIn1, kOut);
    memcpy(o, kOut, 4 * no);
    printf("ASW %d %d %u", ni, no, st);
    PrintLimbs(a, ni);
    PrintLimbs(o, no);
    printf("\n");
  }
}

// ---- Exponent change ----

void DumpExpChange() {
  const vxlmpr_complex_dsb_exp_change_fp f[2][2] = {
      {vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_FALSE,
       vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_TRUE},
      {vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_FALSE,
       vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_TRUE}};
  for (int i = 0; i < 4000; ++i) {
    const int n = Below(2) ? 8 : 4;
    const int chk = static_cast<int>(Below(2));
    sb4 a[8], o[8];
    RandomValue(a, n);
    int inexp = static_cast<int>(Below(128)) - 64;
    int outexp;
    if (Below(3) == 0) {
      outexp = static_cast<int>(Below(128)) - 64;  // anything, often beyond the width
    } else {
      outexp = inexp + static_cast<int>(Below(2 * 9 * n + 3)) - (9 * n + 1);
      if (outexp < -64) outexp = -64;
      if (outexp > 63) outexp = 63;
    }
    // Scale-downs that drop only zeros: an exact division must report nothing.
    if (Below(8) == 0 && outexp > inexp && outexp - inexp < 9 * n) {
      const vxlotp_dsbe up = static_cast<vxlotp_dsbe>(outexp - inexp);
      f[n / 8][0](a, o, up, static_cast<vxlotp_dsbe>(0));
      memcpy(a, o, 4 * n);
    }
    for (int where = 0; where < 2; ++where) {
      memcpy(kIn1, a, 4 * n);
      ub1 *out = where == 0 ? kOut : kIn1;
      const ub1 st = f[n / 8][chk](kIn1, out, static_cast<vxlotp_dsbe>(inexp),
                                   static_cast<vxlotp_dsbe>(outexp));
      memcpy(o, out, 4 * n);
      printf("EXP%s %d %d %d %d %u", where == 0 ? "" : "@1", n, chk, inexp, outexp, st);
      PrintLimbs(a, n);
      PrintLimbs(o, n);
      printf("\n");
    }
  }
}

// ---- Binary operations ----

using Binary = ub1 (*)(void *, void *, void *);

// where: 0 separate output, 1 output on inbuf1, 2 output on inbuf2.
void RunBinary(const char *tag, Binary f, int n, const sb4 *a, const sb4 *b, int where) {
  sb4 o[8];
  memcpy(kIn1, a, 4 * n);
  memcpy(kIn2, b, 4 * n);
  ub1 *out = where == 0 ? kOut : where == 1 ? kIn1 : kIn2;
  const ub1 st = f(kIn1, kIn2, out);
  memcpy(o, out, 4 * n);
  printf("%s%s %d %u", tag, where == 0 ? "" : where == 1 ? "@1" : "@2", n, st);
  PrintLimbs(a, n);
  PrintLimbs(b, n);
  PrintLimbs(o, n);
  printf("\n");
}

struct BinaryOp {
  const char *tag;
  Binary f16, f32;
  bool in_place;
};

const BinaryOp kOps[] = {
    {"ADD", vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD,
     vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD, true},
    {"SUB", vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_SUB,
     vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_SUB, true},
    {"MUL", vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MUL,
     vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MUL, false},
    {"DIV", vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_DIV,
     vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_DIV, false},
    {"MOD", vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MOD,
     vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MOD, true},
    {"GRT", vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GREATEST,
     vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GREATEST, true},
    {"LST", vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LEAST,
     vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LEAST, true},
};

void EmitBinary(const BinaryOp &op, int n, const sb4 *a, const sb4 *b) {
  const Binary f = n == 4 ? op.f16 : op.f32;
  RunBinary(op.tag, f, n, a, b, 0);
  if (op.in_place) {
    RunBinary(op.tag, f, n, a, b, 1);
    RunBinary(op.tag, f, n, a, b, 2);
  }
}

void EmitCompare(int n, const sb4 *a, const sb4 *b) {
  memcpy(kIn1, a, 4 * n);
  memcpy(kIn2, b, 4 * n);
  const ub1 r = n == 4 ? vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16(kIn1, kIn2)
                       : vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32(kIn1, kIn2);
  printf("CMP %d %d", n, static_cast<sb1>(r));
  PrintLimbs(a, n);
  PrintLimbs(b, n);
  printf("\n");
}

// Operand pairs aimed at each operation's hard spots.
void PairFor(const char *tag, int n, sb4 *a, sb4 *b) {
  const int max_digits = 9 * n;
  const int shape = static_cast<int>(Below(4));
  if (shape == 0) {  // independent random values
    RandomValue(a, n);
    RandomValue(b, n);
    return;
  }
  if (strcmp(tag, "MUL") == 0) {
    // Digit counts summing to around the width: the overflow boundary.
    const int da = 1 + static_cast<int>(Below(max_digits));
    int db = max_digits + 1 - da + static_cast<int>(Below(3)) - 1;
    if (db < 1) db = 1;
    if (db > max_digits) db = max_digits;
    ValueOfDigits(a, n, da);
    ValueOfDigits(b, n, db);
    return;
  }
  if (strcmp(tag, "DIV") == 0 || strcmp(tag, "MOD") == 0) {
    // Divisors of every length, dividends a little longer, equal or shorter.
    const int db = 1 + static_cast<int>(Below(max_digits));
    int da = db + static_cast<int>(Below(max_digits + 1)) - (shape == 1 ? 2 : 0);
    if (da > max_digits) da = max_digits;
    if (da < 0) da = 0;
    ValueOfDigits(b, n, db);
    ValueOfDigits(a, n, da);
    if (shape == 3) {  // a = b, or b +- 1
      const sb4 one[8] = {1};
      memcpy(a, b, 4 * n);
      if (Below(2)) {
        const Binary add = n == 4 ? kOps[0].f16 : kOps[0].f32;
        add(a, const_cast<sb4 *>(one), a);
      }
    }
    return;
  }
  // Add, subtract, compare: equal magnitudes, near-equal values, full-width values.
  const int d = shape == 1 ? max_digits - static_cast<int>(Below(2))
                           : 1 + static_cast<int>(Below(max_digits));
  ValueOfDigits(a, n, d);
  if (shape == 2) {
    memcpy(b, a, 4 * n);
    if (Below(2)) {
      for (int i = 0; i < n; ++i) b[i] = -b[i];
    }
    const int k = static_cast<int>(Below(static_cast<ub8>(n)));
    if (Below(2) && b[k] != 0) b[k] += b[k] > 0 ? -1 : 1;
  } else {
    ValueOfDigits(b, n, d - static_cast<int>(Below(3)));
  }
}

void DumpBinary() {
  for (const BinaryOp &op : kOps) {
    for (int i = 0; i < 3000; ++i) {
      const int n = Below(2) ? 8 : 4;
      sb4 a[8], b[8];
      PairFor(op.tag, n, a, b);
      EmitBinary(op, n, a, b);
    }
  }
  for (int i = 0; i < 3000; ++i) {
    const int n = Below(2) ? 8 : 4;
    sb4 a[8], b[8];
    PairFor("CMP", n, a, b);
    EmitCompare(n, a, b);
  }
}

// Fixed cases: zero, one, the extremes of each width, the sentinel, single-limb operands.
void DumpEdges() {
  for (int n : {4, 8}) {
    sb4 vals[8][8] = {};
    int count = 0;
    sb4 *zero = vals[count++];
    (void)zero;
    sb4 *one = vals[count++];
    one[0] = 1;
    sb4 *minus_one = vals[count++];
    minus_one[0] = -1;
    sb4 *max = vals[count++];
    sb4 *min = vals[count++];
    for (int i = 0; i < n; ++i) max[i] = 999999999, min[i] = -999999999;
    sb4 *base = vals[count++];
    base[1] = 1;
    sb4 *seven = vals[count++];
    seven[0] = 7;
    sb4 *minus_two = vals[count++];
    minus_two[0] = -2;
    for (const BinaryOp &op : kOps) {
      for (int x = 0; x < count; ++x)
        for (int y = 0; y < count; ++y) EmitBinary(op, n, vals[x], vals[y]);
    }
    for (int x = 0; x < count; ++x)
      for (int y = 0; y < count; ++y) EmitCompare(n, vals[x], vals[y]);
  }
}

}  // namespace

int main() {
  DumpAssign();
  DumpExpChange();
  DumpBinary();
  DumpEdges();
  return 0;
}
