// LPAD and RPAD (vxlmpr_pad_vlen) through their lookup: the worked entries and strides, values
// in no list, the NULL-target entries; the worked rows of each clause, the NULL rows, the
// width examples; and the fault rules: an empty pad, negative targets, targets no result can
// hold, NULL constants told by their axis, a NULL into a result without NULLs. No kernel
// allocates. Every entry is checked against a Python model by string_pad_check.py.
#include "kernels/string/string_pad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "types/string_bridge.h"
#include "varlen_results.h"
#include "varlen_tiles.h"

namespace kernels_string_pad_test {

namespace {

using Value = std::optional<std::string>;
using Fn = vxlmpr_pad_vlen_fp;

constexpr ub4 kLatin1Bin = 47, kUtf8mb4 = 255;
constexpr vxlmpr_dtype V1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1, V2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2;
constexpr vxlmpr_dtype kTargets[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                     VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                     VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr vxloqc_opt_type LPAD = VXLOQC_OPT_TYPE_LPAD, RPAD = VXLOQC_OPT_TYPE_RPAD;
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, OUT_OF_RANGE = VXLMPR_DTYPE_RET_OUT_OF_RANGE,
              ERROR = VXLMPR_DTYPE_RET_ERROR;

size_t Width(vxlmpr_dtype t) {
  return t == V1 ? 1 : 2;
}

// An operand: a column of rows or a one-row constant.
struct Operand {
  std::unique_ptr<vxltest::VarlenTile> tile;
  std::unique_ptr<vxltest::VarlenConstant> constant;
  vxlmqx_col_t *col() { return tile ? &tile->col : &constant->col; }
};
Operand Column(const std::vector<Value> &rows, vxlmpr_dtype t, ub4 cs = kLatin1Bin) {
  Operand o;
  o.tile = std::make_unique<vxltest::VarlenTile>(rows, Width(t), cs);
  return o;
}
Operand Constant(const Value &v, ub4 cs = kLatin1Bin) {
  Operand o;
  o.constant = std::make_unique<vxltest::VarlenConstant>(v, cs);
  return o;
}

// The target: one value of the type's width (low bytes of v), then garbage.
struct Target {
  ub1 data[16];
  vxlmqx_col_t col{};
  explicit Target(ub8 v) {
    memset(data, 0xa5, sizeof data);
    memcpy(data, &v, 8);
    col.data_vxlmqx_col = data;
    col.len_data_vxlmqx_col = 8;
  }
};

// A result of `room` data bytes with lengths of type t.
struct Out : vxltest::VarlenOut {
  Out(ub4 nrows, vxlmpr_dtype t, size_t room, boolean nulls = 1)
      : VarlenOut(nrows, Width(t), room, nulls) {}
};

class StringPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_pad_vlen_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_pad_vlen_ctx, nullptr);
    for (ub4 id : {kLatin1Bin, kUtf8mb4}) ASSERT_NE(vxlostr_get_charset_by_id(id), nullptr);
  }
  void TearDown() override {
    vxlmpr_pad_vlen_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_pad_vlen_ctx, nullptr);
  }
  Fn Get(vxlmpr_dtype l1, vxlmpr_dtype t, vxlmpr_dtype l3, vxlmpr_dtype l4, vxloqc_opt_type c,
         ub4 k1, ub4 k3, ub4 h1, ub4 h2, ub4 h3) {
    return vxlmpr_pad_vlen_fp_get(&reg_, l1, t, l3, l4, c, k1, k3, h1, h2, h3);
  }
  // One call with no allocation; its status.
  static ub1 Call(Fn fn, Operand &s, Target &t, Operand &p, Out &out, ub4 nrows) {
    ub1 rc = 0xee;
    EXPECT_NE(fn, nullptr);
    if (fn == nullptr) return rc;
    EXPECT_EQ(
        vxltest::AllocationsDuring([&] { rc = fn(s.col(), &t.col, p.col(), &out.col, nrows); }),
        0u);
    return rc;
  }
  // LPAD or RPAD of column rows with 1-byte lengths, a UB8 target, into 2-byte lengths.
  std::vector<Value> Pad(vxloqc_opt_type c, const std::vector<Value> &s, ub8 target,
                         const std::vector<Value> &p, ub1 *rc = nullptr, ub4 cs = kLatin1Bin) {
    const ub4 n = static_cast<ub4>(s.size());
    Operand a = Column(s, V1, cs), b = Column(p, V1, cs);
    Target t(target);
    Out out(n, V2, 4096);
    const ub1 r = Call(Get(V1, VXLMPR_DTYPE_UB8, V1, V2, c, 0, 0, 1, 0, 1), a, t, b, out, n);
    if (rc != nullptr)
      *rc = r;
    else
      EXPECT_EQ(r, OK);
    return out.Read(n);
  }
  vxlmpr_ctx_t reg_{};
};

std::vector<Value> V(std::initializer_list<const char *> rows) {
  return vxltest::StringRows(rows);
}

// ---- The table ----

TEST_F(StringPadTest, WorkedEntriesStridesAndValuesInNoList) {
  const Fn *fp = reg_.vxlmpr_pad_vlen_ctx->fp_vxlmpr_pad_vlen_ctx;
  const vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB4 = VXLMPR_DTYPE_UB4, UB8 = VXLMPR_DTYPE_UB8,
                     SB1 = VXLMPR_DTYPE_SB1, SB8 = VXLMPR_DTYPE_SB8;
  EXPECT_EQ(Get(V1, UB1, V1, V1, LPAD, 0, 0, 0, 0, 0), fp[0]);
  EXPECT_EQ(Get(V1, UB1, V1, V1, LPAD, 0, 0, 0, 0, 1), fp[1]);
  EXPECT_EQ(Get(V1, UB1, V1, V1, LPAD, 0, 0, 0, 1, 0), fp[2]);
  EXPECT_EQ(Get(V1, UB1, V1, V1, RPAD, 0, 0, 0, 0, 0), fp[32]);
  EXPECT_EQ(Get(V1, UB4, V2, V1, RPAD, 0, 0, 0, 0, 0), fp[672]);
  EXPECT_EQ(Get(V1, SB1, V1, V1, LPAD, 0, 0, 0, 0, 0), fp[1024]);
  EXPECT_EQ(Get(V1, UB8, V1, V1, LPAD, 0, 0, 0, 0, 0), fp[768]);
  EXPECT_EQ(Get(V2, UB1, V1, V1, LPAD, 0, 0, 0, 0, 0), fp[2048]);
  EXPECT_EQ(Get(V2, SB8, V2, V2, RPAD, 1, 1, 1, 1, 1), fp[4095]);
  for (ub4 i = 0; i < 4096; ++i) ASSERT_NE(fp[i], nullptr) << i;
  // Values in no list.
  EXPECT_EQ(Get(VXLMPR_DTYPE_VLEN_LATYPE_UB4, UB1, V1, V1, LPAD, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB8, V1, LPAD, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, VXLMPR_DTYPE_DOUBLE, V1, V1, LPAD, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, VXLMPR_DTYPE_DSB16, V1, V1, LPAD, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, UB1, V1, V1, VXLOQC_OPT_TYPE_CONCAT, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, UB1, V1, V1, LPAD, 0, 0, 2, 0, 0), nullptr);
  EXPECT_EQ(Get(V1, UB1, V1, V1, LPAD, 0, 0, 0, 0, 7), nullptr);
}

TEST_F(StringPadTest, EveryNullTargetEntryWritesOnlyItsMarkers) {
  const Fn *fp = reg_.vxlmpr_pad_vlen_ctx->fp_vxlmpr_pad_vlen_ctx;
  for (ub4 e = 2; e < 4096; e += 4) {
    for (ub4 h3 = 0; h3 < 2; ++h3) {
      const vxlmpr_dtype l4 = (e >> 6) & 1 ? V2 : V1;
      // Operands no kernel may read: null pointers everywhere.
      vxlmqx_col_t none{};
      Out out(3, l4, 8);
      ub1 rc = 0xee;
      EXPECT_EQ(
          vxltest::AllocationsDuring([&] { rc = fp[e + h3](&none, &none, &none, &out.col, 3); }),
          0u);
      ASSERT_EQ(rc, OK) << e + h3;
      for (ub4 i = 0; i < 3; ++i) ASSERT_EQ(out.Length(i), out.Marker()) << e + h3;
      ASSERT_EQ(out.la[3 * out.width], 0xa5) << e + h3;
      for (ub1 b : out.data) ASSERT_EQ(b, 0xa5) << e + h3;
    }
  }
}

// ---- Rows ----

TEST_F(StringPadTest, WorkedRowsOfBothClauses) {
  struct {
    const char *s;
    ub8 target;
    const char *p, *lpad, *rpad;
  } const rows[] = {{"hi", 5, "ab", "abahi", "hiaba"},
                    {"hello", 3, "xy", "hel", "hel"},
                    {"hi", 2, "xy", "hi", "hi"},
                    {"hi", 0, "xy", "", ""},
                    {"", 3, "ab", "aba", "aba"},
                    {"", 0, "ab", "", ""},
                    {"abc", 9, "xyz", "xyzxyzabc", "abcxyzxyz"},
                    {"hello", 3, "", "hel", "hel"},
                    {"hi", 2, "", "hi", "hi"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.s) + " to " + std::to_string(r.target) + " with " + r.p);
    EXPECT_EQ(Pad(LPAD, V({r.s}), r.target, V({r.p})), V({r.lpad}));
    EXPECT_EQ(Pad(RPAD, V({r.s}), r.target, V({r.p})), V({r.rpad}));
  }
  // Cursors: the pad moves on cut rows; results lie back to back.
  EXPECT_EQ(Pad(LPAD, V({"hello", "hi"}), 3, V({"xy", "zz"})), V({"hel", "zhi"}));
  EXPECT_EQ(Pad(RPAD, V({"hi", "hello"}), 3, V({"x", "x"})), V({"hix", "hel"}));
}

TEST_F(StringPadTest, MultiByteCharactersAreNeverSplit) {
  const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";  // 2 and 3 bytes in utf8mb4
  EXPECT_EQ(Pad(LPAD, {e + e + "a"}, 2, {"x"}, nullptr, kUtf8mb4), std::vector<Value>{e + e});
  EXPECT_EQ(Pad(LPAD, {e}, 3, {e}, nullptr, kUtf8mb4), std::vector<Value>{e + e + e});
  EXPECT_EQ(Pad(LPAD, {"a"}, 4, {euro + e}, nullptr, kUtf8mb4),
            std::vector<Value>{euro + e + euro + "a"});
  EXPECT_EQ(Pad(RPAD, {"a"}, 4, {euro + e}, nullptr, kUtf8mb4),
            std::vector<Value>{"a" + euro + e + euro});
}

TEST_F(StringPadTest, NullRowsOfEitherOperand) {
  const auto s = V({"ab", nullptr, "abcdefg", "", nullptr, "xyz"});
  const auto p = V({"*", "-=", nullptr, "+.", nullptr, "#"});
  EXPECT_EQ(Pad(LPAD, s, 5, p), V({"***ab", nullptr, nullptr, "+.+.+", nullptr, "##xyz"}));
  EXPECT_EQ(Pad(RPAD, s, 5, p), V({"ab***", nullptr, nullptr, "+.+.+", nullptr, "xyz##"}));
  for (vxloqc_opt_type c : {LPAD, RPAD})
    EXPECT_EQ(Pad(c, s, 2, p), V({"ab", nullptr, nullptr, "+.", nullptr, "xy"}));
  EXPECT_EQ(Pad(LPAD, V({"ab", nullptr, "c"}), 4, V({"x", "yy", "z"})),
            V({"xxab", nullptr, "zzzc"}));
  EXPECT_EQ(Pad(RPAD, V({"ab", nullptr, "c"}), 4, V({"x", "yy", "z"})),
            V({"abxx", nullptr, "czzz"}));
}

TEST_F(StringPadTest, LengthWidthsMeetOnlyInTheResult) {
  std::string pad;
  for (int i = 0; i < 100; ++i) pad += "\xe2\x82\xac";
  Operand s = Column({"ab"}, V1, kUtf8mb4), p = Column({pad}, V2, kUtf8mb4);
  Target t5(5);
  Out narrow(1, V1, 64);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V2, V1, LPAD, 0, 0, 0, 0, 0), s, t5, p, narrow, 1), OK);
  EXPECT_EQ(narrow.Read(1), std::vector<Value>{pad.substr(0, 9) + "ab"});
  Operand p1 = Column({"\xe2\x82\xac"}, V1, kUtf8mb4);
  Target t202(202);
  Out wide(1, V2, 700);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V2, LPAD, 0, 0, 0, 0, 0), s, t202, p1, wide, 1), OK);
  EXPECT_EQ(wide.Length(0), 602u);
  // An all-ones length is NULL in each operand's own width.
  Operand s1 = Column({std::nullopt, "a"}, V1), p2 = Column({"x", std::nullopt}, V2);
  Target t3(3);
  Out out(2, V1, 16);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V2, V1, RPAD, 0, 0, 1, 0, 1), s1, t3, p2, out, 2), OK);
  EXPECT_EQ(out.Read(2), V({nullptr, nullptr}));
}

TEST_F(StringPadTest, OneTargetInEveryType) {
  for (vxlmpr_dtype t : kTargets) {
    for (ub8 v : {ub8{0}, ub8{5}, ub8{127}}) {
      SCOPED_TRACE(std::to_string(t) + ": " + std::to_string(v));
      Operand s = Column(V({"AB", ""}), V1), p = Column(V({"xy", "xyz"}), V1);
      Target tg(v);
      Out out(2, V2, 512);
      ASSERT_EQ(Call(Get(V1, t, V1, V2, LPAD, 0, 0, 0, 0, 0), s, tg, p, out, 2), OK);
      EXPECT_EQ(out.Read(2), Pad(LPAD, V({"AB", ""}), v, V({"xy", "xyz"})));
    }
  }
}

// ---- Fault rules ----

TEST_F(StringPadTest, AnEmptyPadThatIsNeededGivesNull) {
  for (vxloqc_opt_type c : {LPAD, RPAD}) {
    EXPECT_EQ(
        Pad(c, V({"hi", "hi", "", "hello"}), 4, V({"", "ab", "", ""})),
        c == LPAD ? V({nullptr, "abhi", nullptr, "hell"}) : V({nullptr, "hiab", nullptr, "hell"}));
    EXPECT_EQ(Pad(c, V({"hi", ""}), 2, V({"", ""})), V({"hi", nullptr}));
  }
}

TEST_F(StringPadTest, NegativeTargetsGiveNull) {
  struct {
    vxlmpr_dtype t;
    ub8 v;
  } const cases[] = {{VXLMPR_DTYPE_SB1, 0xff},    {VXLMPR_DTYPE_SB1, 0x80},
                     {VXLMPR_DTYPE_SB2, 0x8000},  {VXLMPR_DTYPE_SB4, 0xffffffff},
                     {VXLMPR_DTYPE_SB8, ~ub8{0}}, {VXLMPR_DTYPE_SB8, ub8{1} << 63}};
  for (const auto &k : cases) {
    for (vxloqc_opt_type c : {LPAD, RPAD}) {
      Operand s = Column(V({"hello", "", nullptr}), V1), p = Constant(Value("x"));
      Target t(k.v);
      Out out(3, V1, 16);
      EXPECT_EQ(Call(Get(V1, k.t, V1, V1, c, 0, 1, 1, 0, 0), s, t, p, out, 3), OK);
      EXPECT_EQ(out.Read(3), V({nullptr, nullptr, nullptr}));
      for (ub1 b : out.data) EXPECT_EQ(b, 0xa5);
    }
  }
  // The same bytes as unsigned types are counts: 0xff pads to 255 characters.
  EXPECT_EQ(Pad(RPAD, V({"ab"}), 255, V({"x"})), std::vector<Value>{"ab" + std::string(253, 'x')});
}

TEST_F(StringPadTest, TargetsNoResultCanHoldAreOutOfRange) {
  struct {
    vxlmpr_dtype t, l4;
    ub8 v;
  } const cases[] = {{VXLMPR_DTYPE_UB1, V1, 255},
                     {VXLMPR_DTYPE_UB2, V2, 65535},
                     {VXLMPR_DTYPE_UB4, V2, ub8{1} << 31},
                     {VXLMPR_DTYPE_UB4, V1, 0xffffffff},
                     {VXLMPR_DTYPE_UB8, V2, (ub8{1} << 32) + 1},
                     {VXLMPR_DTYPE_UB8, V2, ub8{1} << 63},
                     {VXLMPR_DTYPE_UB8, V1, ~ub8{0}},
                     {VXLMPR_DTYPE_SB8, V2, (ub8{1} << 63) - 1}};
  for (const auto &k : cases) {
    for (vxloqc_opt_type c : {LPAD, RPAD}) {
      SCOPED_TRACE(std::to_string(k.t) + ": " + std::to_string(k.v));
      // Every row needs padding; the rows after a refused one are still computed.
      Operand s = Column(V({"ab", nullptr, "c"}), V1), p = Column(V({"x", "y", ""}), V1);
      Target t(k.v);
      Out out(3, k.l4, 1 << 17);
      EXPECT_EQ(Call(Get(V1, k.t, V1, k.l4, c, 0, 0, 1, 0, 1), s, t, p, out, 3), OUT_OF_RANGE);
      EXPECT_EQ(out.Read(3), V({nullptr, nullptr, nullptr}));
      for (size_t b = 0; b < 64; ++b) ASSERT_EQ(out.data[b], 0xa5);
    }
  }
  // A result area too small for the rows: the row that does not fit is refused, none overrun.
  Operand s = Column(V({"ab", "cd"}), V1), p = Constant(Value("x"));
  Target t(4);
  Out out(2, V1, 7);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 0, 1, 0, 0, 0), s, t, p, out, 2),
            OUT_OF_RANGE);
  EXPECT_EQ(out.Read(2), V({"xxab", nullptr}));
}

TEST_F(StringPadTest, ConstantsAreNullByTheirAxis) {
  for (ub4 len_data : {0u, 1u, 255u, 65535u, 0xffffffffu}) {
    // A NULL constant string: every row NULL whatever the constant's length field says.
    Operand s = Constant(Value("hello")), p = Column(V({"x", nullptr, "zz"}), V1);
    s.col()->len_data_vxlmqx_col = len_data;
    Target t(3);
    Out out(3, V2, 32);
    EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V2, RPAD, 1, 0, 1, 0, 1), s, t, p, out, 3), OK);
    EXPECT_EQ(out.Read(3), V({nullptr, nullptr, nullptr}));
    // A NULL constant pad, also on rows that would be cut.
    Operand s2 = Column(V({"abcdef", "a"}), V1), p2 = Constant(Value("x"));
    Out out2(2, V1, 32);
    EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 0, 1, 0, 0, 1), s2, t, p2, out2, 2), OK);
    EXPECT_EQ(out2.Read(2), V({nullptr, nullptr}));
  }
  // The same constants with the axis FALSE are values, a 255-byte one included.
  const std::string longer(255, 'q');
  Operand s = Constant(Value(longer)), p = Column(V({"x", "y"}), V1);
  Target t(255);
  Out out(2, V2, 1024);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V2, RPAD, 1, 0, 0, 0, 1), s, t, p, out, 2), OK);
  EXPECT_EQ(out.Read(2), (std::vector<Value>{longer, longer}));
  Operand e = Constant(Value("")), pads = Column(V({"xy", "z", "pq"}), V1);
  Target t3(3);
  Out out3(3, V1, 16);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 1, 0, 0, 0, 0), e, t3, pads, out3, 3), OK);
  EXPECT_EQ(out3.Read(3), V({"xyx", "zzz", "pqp"}));
}

TEST_F(StringPadTest, NullIntoAResultWithoutNullsAndNoCharacterSet) {
  Operand s = Column(V({"a", nullptr, "b"}), V1), p = Constant(Value("x"));
  Target t(2);
  Out out(3, V1, 16, 0);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 0, 1, 1, 0, 0), s, t, p, out, 3), ERROR);
  EXPECT_EQ(out.Read(3), V({"xa", "", "xb"}));
  Operand bare = Column(V({"a"}), V1, 4000);  // an id with no character set
  Out none(1, V1, 16);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 0, 1, 0, 0, 0), bare, t, p, none, 1),
            ERROR);
  EXPECT_EQ(none.la[0], 0xa5);
  // No rows: nothing written.
  Out empty(0, V1, 0);
  EXPECT_EQ(Call(Get(V1, VXLMPR_DTYPE_UB1, V1, V1, LPAD, 0, 1, 0, 0, 0), s, t, p, empty, 0), OK);
  EXPECT_EQ(empty.la[0], 0xa5);
}

}  // namespace

}  // namespace kernels_string_pad_test
