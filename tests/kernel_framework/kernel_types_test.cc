// Kernel data types: the mapping from encoding headers, the predicates and widths, the
// NULL-aware padded-string comparison, and the decimal column conversion's refusals.
#include "kernel_framework/kernel_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_framework/kernel_registry.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "runtime/bootstrap.h"
#include "types/decimal.h"
#include "types/dictionary_layouts.h"
#include "types/string_bridge.h"

namespace kernel_framework_kernel_types_test {

namespace {

// A one-header encoding stack around a header the test owns.
class Stack {
 public:
  explicit Stack(vxlotp_eh *eh) {
    auto *s = reinterpret_cast<vxlotp_ehs *>(buf_);
    s->nenc_vxlotp_ehs = 1;
    s->padding_vxlotp_ehs = 0;
    s->width_vxlotp_ehs = 0;
    s->encs_vxlotp_ehs[0] = eh;
  }
  const vxlotp_ehs *get() const { return reinterpret_cast<const vxlotp_ehs *>(buf_); }

 private:
  alignas(8) unsigned char buf_[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
};

// One header of every kind, its distinguishing field set to `value`.
struct AnyHeader {
  union {
    vxlotp_eh eh;
    vxlotp_eh_dsb dsb;
    vxlotp_eh_var var;
    vxlotp_eh_pvar pvar;
    vxlotp_eh_fix fix;
    vxlotp_eh_date date;
    vxlotp_eh_dict dict;
    vxlotp_eh_rowid rowid;
    vxlotp_eh_inum inum;
    vxlotp_eh_fnum fnum;
    vxlotp_eh_bits bits;
  } u;
  AnyHeader(vxlotp_etype type, ub4 value, vxlotp_inum_sign sign = VXLOTP_INUM_SIGNED) {
    memset(&u, 0, sizeof u);
    u.eh.type_vxlotp_eh = type;
    switch (type) {
      case VXLOTP_ETYPE_DSB:
        u.dsb.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(value);
        break;
      case VXLOTP_ETYPE_VAR:
        u.var.lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(value);
        break;
      case VXLOTP_ETYPE_PVAR:
        u.pvar.length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(value);
        break;
      case VXLOTP_ETYPE_FIX:
        u.fix.width_vxlotp_eh_fix = static_cast<ub2>(value);
        break;
      case VXLOTP_ETYPE_DATE:
        u.date.type_vxlotp_eh_date = static_cast<vxlotp_date_type>(value);
        break;
      case VXLOTP_ETYPE_DICT:
        u.dict.dictwt_vxlotp_eh_dict = static_cast<vxlotpdt_dictwt>(value);
        break;
      case VXLOTP_ETYPE_ROWID:
        u.rowid.width_vxlotp_eh_rowid = static_cast<ub2>(value);
        break;
      case VXLOTP_ETYPE_INTEGER:
        u.inum.width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(value);
        u.inum.sign_vxlotp_eh_inum = sign;
        break;
      case VXLOTP_ETYPE_FLOATING:
        u.fnum.width_vxlotp_eh_fnum = static_cast<vxlotp_fnumw>(value);
        break;
      case VXLOTP_ETYPE_BITS:
        u.bits.numbits_vxlotp_eh_bits = static_cast<ub1>(value);
        break;
      default:
        break;
    }
  }
};

struct MappingCase {
  vxlotp_etype type;
  ub4 value;
  vxlotp_inum_sign sign;
  ub4 expected;
};

constexpr ub4 END = 2147483647u;
constexpr ub4 ALL_ONES = 0xffffffffu;
constexpr vxlotp_inum_sign S = VXLOTP_INUM_SIGNED;
constexpr vxlotp_inum_sign U = VXLOTP_INUM_UNSIGNED;
constexpr vxlotp_inum_sign N = VXLOTP_INUM_SIGN_INVALID;

// Every kind and width, with the expected kernel type by its number.
const MappingCase kMapping[] = {
    // DSB by width in bytes: 1..8 are the signed integers, 16 and 32 the wide decimals.
    {VXLOTP_ETYPE_DSB, 1, S, 4},
    {VXLOTP_ETYPE_DSB, 2, S, 5},
    {VXLOTP_ETYPE_DSB, 4, S, 6},
    {VXLOTP_ETYPE_DSB, 8, S, 7},
    {VXLOTP_ETYPE_DSB, 16, S, 8},
    {VXLOTP_ETYPE_DSB, 32, S, 9},
    {VXLOTP_ETYPE_DSB, 0, S, END},
    {VXLOTP_ETYPE_DSB, 3, S, END},
    {VXLOTP_ETYPE_DSB, 64, S, END},
    // VAR by length-array width.
    {VXLOTP_ETYPE_VAR, 1, S, 12},
    {VXLOTP_ETYPE_VAR, 2, S, 13},
    {VXLOTP_ETYPE_VAR, 4, S, 14},
    {VXLOTP_ETYPE_VAR, 8, S, 15},
    {VXLOTP_ETYPE_VAR, 0, S, END},
    {VXLOTP_ETYPE_VAR, 3, S, END},
    {VXLOTP_ETYPE_VAR, 9, S, END},
    // PVAR by length-prefix width.
    {VXLOTP_ETYPE_PVAR, 1, S, 16},
    {VXLOTP_ETYPE_PVAR, 2, S, 17},
    {VXLOTP_ETYPE_PVAR, 4, S, 18},
    {VXLOTP_ETYPE_PVAR, 8, S, 19},
    {VXLOTP_ETYPE_PVAR, 0, S, END},
    {VXLOTP_ETYPE_PVAR, 16, S, END},
    {VXLOTP_ETYPE_FIX, 8, S, END},
    // DATE by its type: DATE_TIME, DATE, TIME, YEAR.
    {VXLOTP_ETYPE_DATE, 1, S, 7},
    {VXLOTP_ETYPE_DATE, 2, S, 6},
    {VXLOTP_ETYPE_DATE, 3, S, 7},
    {VXLOTP_ETYPE_DATE, 4, S, 0},
    {VXLOTP_ETYPE_DATE, 0, S, END},
    {VXLOTP_ETYPE_DATE, 5, S, END},
    // DICT by layout name; the layout values 8 (8_0) and 9 (4_2) are out of name order.
    {VXLOTP_ETYPE_DICT, 1, S, 20},
    {VXLOTP_ETYPE_DICT, 3, S, 21},
    {VXLOTP_ETYPE_DICT, 2, S, 22},
    {VXLOTP_ETYPE_DICT, 5, S, 23},
    {VXLOTP_ETYPE_DICT, 6, S, 24},
    {VXLOTP_ETYPE_DICT, 4, S, 25},
    {VXLOTP_ETYPE_DICT, 7, S, 26},
    {VXLOTP_ETYPE_DICT, 9, S, 27},
    {VXLOTP_ETYPE_DICT, 10, S, 28},
    {VXLOTP_ETYPE_DICT, 8, S, 29},
    {VXLOTP_ETYPE_DICT, 11, S, 30},
    {VXLOTP_ETYPE_DICT, 12, S, 31},
    {VXLOTP_ETYPE_DICT, 13, S, 32},
    {VXLOTP_ETYPE_DICT, 0, S, END},
    {VXLOTP_ETYPE_DICT, 14, S, END},
    {VXLOTP_ETYPE_DICT, 1000, S, END},
    {VXLOTP_ETYPE_ARLE, 0, S, END},
    // BV whatever its width, ROWID always 8 bytes.
    {VXLOTP_ETYPE_BV, 0, S, 0},
    {VXLOTP_ETYPE_CONST, 0, S, END},
    {VXLOTP_ETYPE_ROWID, 4, S, 3},
    // INTEGER by sign and width; width 0 is the all-ones value.
    {VXLOTP_ETYPE_INTEGER, 1, U, 0},
    {VXLOTP_ETYPE_INTEGER, 2, U, 1},
    {VXLOTP_ETYPE_INTEGER, 4, U, 2},
    {VXLOTP_ETYPE_INTEGER, 8, U, 3},
    {VXLOTP_ETYPE_INTEGER, 1, S, 4},
    {VXLOTP_ETYPE_INTEGER, 2, S, 5},
    {VXLOTP_ETYPE_INTEGER, 4, S, 6},
    {VXLOTP_ETYPE_INTEGER, 8, S, 7},
    {VXLOTP_ETYPE_INTEGER, 8, N, 7},  // any sign but UNSIGNED is signed
    {VXLOTP_ETYPE_INTEGER, 0, S, ALL_ONES},
    {VXLOTP_ETYPE_INTEGER, 0, U, ALL_ONES},
    {VXLOTP_ETYPE_INTEGER, 3, S, END},
    {VXLOTP_ETYPE_INTEGER, 5, U, END},
    {VXLOTP_ETYPE_INTEGER, 6, S, END},
    {VXLOTP_ETYPE_INTEGER, 7, S, END},
    {VXLOTP_ETYPE_INTEGER, 16, U, END},
    // FLOATING by width.
    {VXLOTP_ETYPE_FLOATING, 4, S, 10},
    {VXLOTP_ETYPE_FLOATING, 8, S, 11},
    {VXLOTP_ETYPE_FLOATING, 0, S, ALL_ONES},
    {VXLOTP_ETYPE_FLOATING, 2, S, END},
    {VXLOTP_ETYPE_FLOATING, 16, S, END},
    {VXLOTP_ETYPE_BITS, 3, S, END},
    {static_cast<vxlotp_etype>(13), 0, S, END},
    {static_cast<vxlotp_etype>(0xdeadbeef), 0, S, END},
};

TEST(KernelTypes, EncodingToKernelType) {
  for (const MappingCase &c : kMapping) {
    AnyHeader h(c.type, c.value, c.sign);
    Stack stack(&h.u.eh);
    EXPECT_EQ(static_cast<ub4>(vxlmpr_dtype_get_from_enc(stack.get())), c.expected)
        << "kind " << c.type << " value " << c.value << " sign " << int(c.sign);
    // The lookup form folds the all-ones value into END and keeps every other answer.
    const ub4 lookup = c.expected == ALL_ONES ? END : c.expected;
    EXPECT_EQ(static_cast<ub4>(vxlmpr_dtype_get_from_enc_or_end(stack.get())), lookup)
        << "kind " << c.type << " value " << c.value << " sign " << int(c.sign);
  }
}

TEST(KernelTypes, OnlyTheFirstHeaderCountsAndAnEmptyStackHasNoType) {
  AnyHeader outer(VXLOTP_ETYPE_DICT, VXLOTPDT_DICTWT_4_2);
  AnyHeader inner(VXLOTP_ETYPE_VAR, 2);
  alignas(8) unsigned char buf[sizeof(vxlotp_ehs) + 2 * sizeof(vxlotp_eh *)];
  auto *s = reinterpret_cast<vxlotp_ehs *>(buf);
  s->nenc_vxlotp_ehs = 2;
  s->padding_vxlotp_ehs = 0;
  s->width_vxlotp_ehs = 48;
  s->encs_vxlotp_ehs[0] = &outer.u.eh;
  s->encs_vxlotp_ehs[1] = &inner.u.eh;
  EXPECT_EQ(vxlmpr_dtype_get_from_enc(s), VXLMPR_DTYPE_DICT_4_2);
  s->nenc_vxlotp_ehs = 0;
  EXPECT_EQ(vxlmpr_dtype_get_from_enc(s), VXLMPR_DTYPE_END);
  EXPECT_EQ(vxlmpr_dtype_get_from_enc(nullptr), VXLMPR_DTYPE_END);
}

// Widths come from facts outside the kernel-type table: the size of each type's C type (for
// the strings, of its length field), and for a dictionary layout the code and subcode bytes
// its name gives.
TEST(KernelTypes, WidthsAreTheSizesOfTheValues) {
  const struct {
    vxlmpr_dtype type;
    size_t bytes;
  } cases[] = {
      {VXLMPR_DTYPE_UB1, sizeof(ub1)},
      {VXLMPR_DTYPE_UB2, sizeof(ub2)},
      {VXLMPR_DTYPE_UB4, sizeof(ub4)},
      {VXLMPR_DTYPE_UB8, sizeof(ub8)},
      {VXLMPR_DTYPE_SB1, sizeof(sb1)},
      {VXLMPR_DTYPE_SB2, sizeof(sb2)},
      {VXLMPR_DTYPE_SB4, sizeof(sb4)},
      {VXLMPR_DTYPE_SB8, sizeof(sb8)},
      {VXLMPR_DTYPE_DSB16, sizeof(vexal_dsb16)},
      {VXLMPR_DTYPE_DSB32, sizeof(vexal_dsb32)},
      {VXLMPR_DTYPE_FLOAT, sizeof(float)},
      {VXLMPR_DTYPE_DOUBLE, sizeof(double)},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB1, 1},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB2, 2},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB4, 4},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB8, 8},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 1},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 2},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 4},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 8},
      {VXLMPR_DTYPE_DICT_1_0, 1 + 0},
      {VXLMPR_DTYPE_DICT_1_1, 1 + 1},
      {VXLMPR_DTYPE_DICT_2_0, 2 + 0},
      {VXLMPR_DTYPE_DICT_2_1, 2 + 1},
      {VXLMPR_DTYPE_DICT_2_2, 2 + 2},
      {VXLMPR_DTYPE_DICT_4_0, 4 + 0},
      {VXLMPR_DTYPE_DICT_4_1, 4 + 1},
      {VXLMPR_DTYPE_DICT_4_2, 4 + 2},
      {VXLMPR_DTYPE_DICT_4_4, 4 + 4},
      {VXLMPR_DTYPE_DICT_8_0, 8 + 0},
      {VXLMPR_DTYPE_DICT_8_1, 8 + 1},
      {VXLMPR_DTYPE_DICT_8_2, 8 + 2},
      {VXLMPR_DTYPE_DICT_8_4, 8 + 4},
  };
  // Every kernel type once, in its enumeration order.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), static_cast<size_t>(VXLMPR_DTYPE_NONE));
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    ASSERT_EQ(static_cast<size_t>(cases[i].type), i);
    EXPECT_EQ(vxlmpr_dtype_get_width_bits(cases[i].type), 8 * cases[i].bytes) << i;
  }
  // The packed dictionary records are exactly their code and subcode.
  EXPECT_EQ(sizeof(vxlotpdt_dict_2_1), 3u);
  EXPECT_EQ(sizeof(vxlotpdt_dict_8_4), 12u);
  for (ub4 t : {33u, 34u, 40u, 2147483647u, 0xffffffffu})
    EXPECT_EQ(vxlmpr_dtype_get_width_bits(static_cast<vxlmpr_dtype>(t)), 0u) << t;
}

TEST(KernelTypes, Predicates) {
  for (ub4 t = 0; t <= 40; ++t) {
    const auto d = static_cast<vxlmpr_dtype>(t);
    SCOPED_TRACE(t);
    EXPECT_EQ(vxlmpr_dtype_is_complex_dsb(d), t == 8 || t == 9);
    EXPECT_EQ(vxlmpr_dtype_is_varlen_encoding(d), t >= 12 && t <= 15);
    EXPECT_EQ(vxlmpr_dtype_is_pvarchar_encoding(d), t >= 16 && t <= 19);
    EXPECT_EQ(vxlmpr_dtype_is_dictionary_encoding(d), t >= 20 && t <= 32);
  }
  for (vxlmpr_dtype d : {VXLMPR_DTYPE_END, VXLMPR_DTYPE_ALL_ONES}) {
    EXPECT_EQ(vxlmpr_dtype_get_width_bits(d), 0u);
    EXPECT_EQ(vxlmpr_dtype_is_dictionary_encoding(d), 0);
    EXPECT_EQ(vxlmpr_dtype_is_complex_dsb(d), 0);
  }
}

// A padded-string slot: the length in the first N bytes (all ones for NULL), then the bytes.
template <class L>
std::vector<ub1> Slot(const char *s) {
  std::vector<ub1> v(sizeof(L) + 16, 0);
  L len = s == nullptr ? static_cast<L>(~L{0}) : static_cast<L>(strlen(s));
  memcpy(v.data(), &len, sizeof(L));
  if (s != nullptr) memcpy(v.data() + sizeof(L), s, strlen(s));
  return v;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

template <class L>
void CheckCompareSpecial(int (*cmp)(const CHARSET_INFO *, const ub1 *, const ub1 *)) {
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(8);  // latin1, PAD SPACE
  ASSERT_NE(cs, nullptr);
  const struct {
    const char *left;
    const char *right;
    int sign;
  } cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "", -1},  {"", nullptr, 1},  {nullptr, "a", -1},
      {"zz", nullptr, 1},    {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "ab  ", 0},
      {"", "", 0},           {"ab", "abc", -1},
  };
  for (const auto &c : cases) {
    auto l = Slot<L>(c.left), r = Slot<L>(c.right);
    // Unaligned slots: the length need not sit on its natural boundary.
    std::vector<ub1> lu(l.size() + 1), ru(r.size() + 1);
    memcpy(lu.data() + 1, l.data(), l.size());
    memcpy(ru.data() + 1, r.data(), r.size());
    EXPECT_EQ(Sign(cmp(cs, lu.data() + 1, ru.data() + 1)), c.sign)
        << sizeof(L) << ": " << (c.left ? c.left : "NULL") << " vs "
        << (c.right ? c.right : "NULL");
  }
}

TEST(KernelTypes, PaddedStringComparisonPutsNullFirst) {
  CheckCompareSpecial<ub1>(vxlostr_compare_special_unaligned_ub1);
  CheckCompareSpecial<ub2>(vxlostr_compare_special_unaligned_ub2);
  CheckCompareSpecial<ub4>(vxlostr_compare_special_unaligned_ub4);
  CheckCompareSpecial<ub8>(vxlostr_compare_special_unaligned_ub8);
}

// With the node's registry up, the conversion runs the checked rescale kernel of the pair:
// SB8 at exponent 0 to DSB16 at exponent -2 multiplies by 100; a digit dropped at the bottom
// (DSB16 at -2 back to SB8) is out of range and fails the conversion.
TEST(KernelTypes, DecimalConversionRunsTheRegistrysRescaleKernel) {
  vxlmpr_ctx_t reg{};
  vxlmpr_complex_dsb_scale_fp_init(&reg);
  ASSERT_NE(reg.vxlmpr_complex_dsb_scale_ctx, nullptr);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, &reg);
  AnyHeader src(VXLOTP_ETYPE_DSB, 8);
  AnyHeader des(VXLOTP_ETYPE_DSB, 16);
  des.u.dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-2);
  Stack s(&src.u.eh), d(&des.u.eh);
  sb8 in[2] = {12345, -7};
  vexal_dsb16 out[2];
  memset(out, 0x77, sizeof out);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(s.get(), d.get(), in, out, 2), OK_VXLOCOT_RET);
  // Limb 0 holds the nine lowest digits; the others are 0 for these values.
  EXPECT_EQ(out[0].dsb4[0], 1234500);
  EXPECT_EQ(out[1].dsb4[0], -700);
  for (int limb = 1; limb < 4; ++limb) {
    EXPECT_EQ(out[0].dsb4[limb], 0);
    EXPECT_EQ(out[1].dsb4[limb], 0);
  }
  // Narrowing to SB8 has no kernel; a DSB16 to DSB16 at a higher exponent drops digits.
  AnyHeader coarse(VXLOTP_ETYPE_DSB, 16);
  coarse.u.dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(0);
  Stack c(&coarse.u.eh);
  vexal_dsb16 back[2];
  out[0].dsb4[0] = 1234501;
  EXPECT_EQ(vxlmpr_convert_complex_dsb(d.get(), s.get(), out, in, 2), FUNKNOWN_VXLOCOT_RET);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(d.get(), c.get(), out, back, 2), FUNKNOWN_VXLOCOT_RET);
  out[0].dsb4[0] = 1234500;
  EXPECT_EQ(vxlmpr_convert_complex_dsb(d.get(), c.get(), out, back, 2), OK_VXLOCOT_RET);
  EXPECT_EQ(back[0].dsb4[0], 12345);
  EXPECT_EQ(back[1].dsb4[0], -7);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, nullptr);
  vxlmpr_complex_dsb_scale_fp_destroy(&reg);
}

}  // namespace

}  // namespace kernel_framework_kernel_types_test
