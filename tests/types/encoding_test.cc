#include "types/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/byte_builder.h"
#include "support/file_capture.h"
#include "types/test_allocator.h"

namespace types_encoding_test {

namespace {

// ---- Helpers ----

using vxltest::Bytes;

void put_u4(std::vector<ub1> &b, size_t at, ub4 x) {
  memcpy(b.data() + at, &x, 4);
}
void put_u2(std::vector<ub1> &b, size_t at, ub2 x) {
  memcpy(b.data() + at, &x, 2);
}

// The two bytes after a wire stack's count are never written; the writer
// tests fill the output with this and the expected bytes carry it there.
constexpr ub1 kUnwritten = 0xEE;

using vxltest::CapturePrinted;

const vxlotp_etype kImplementedKinds[] = {
    VXLOTP_ETYPE_DSB,     VXLOTP_ETYPE_VAR,      VXLOTP_ETYPE_PVAR, VXLOTP_ETYPE_FIX,
    VXLOTP_ETYPE_DATE,    VXLOTP_ETYPE_DICT,     VXLOTP_ETYPE_BV,   VXLOTP_ETYPE_ROWID,
    VXLOTP_ETYPE_INTEGER, VXLOTP_ETYPE_FLOATING, VXLOTP_ETYPE_BITS,
};

int var_buffer_marker;  // a real address to put into a VAR buffer slot

class Encoding : public ::testing::Test {
 protected:
  void TearDown() override {
    for (vxlotp_ehs *s : stacks_) vxlotp_ehs_destroy(s, ma());
    for (vxlotp_reh_t *r : rehs_) vxlotp_reh_destroy(r, ma());
    EXPECT_EQ(alloc_.live(), 0u);
  }

  vxlodlma_t *ma() { return alloc_.ma(); }

  template <typename T = vxlotp_eh>
  T *header(vxlotp_etype kind, bool nulls = false) {
    vxlotp_eh *eh = vxlotp_eh_alloc(kind, ma());
    EXPECT_NE(eh, nullptr);
    eh->type_vxlotp_eh = kind;
    eh->has_nulls_vxlotp_eh = nulls ? TRUE : FALSE;
    return reinterpret_cast<T *>(eh);
  }

  // A header of the kind with a distinctive value in every field.
  vxlotp_eh *sample(vxlotp_etype kind) {
    switch (kind) {
      case VXLOTP_ETYPE_DSB: {
        auto *h = header<vxlotp_eh_dsb>(kind, true);
        h->width_vxlotp_eh_dsb = VXLOTP_DSBW_16;
        h->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-7);
        return &h->hdr_vxlotp_eh_dsb;
      }
      case VXLOTP_ETYPE_VAR: {
        auto *h = header<vxlotp_eh_var>(kind);
        vxlotp_eh_var_init(h, VXLOTP_RAW_VCHAR, 4, 300, VXLOTP_LAW_FOUR, 4096, 45);
        h->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = TRUE;
        h->nprows_vxlotp_eh_var = 1500;
        h->nbuf_vxlotp_eh_var = 2;
        h->vbos_vxlotp_eh_var[0] = 1000;
        h->vbos_vxlotp_eh_var[1] = 5096;
        h->vbs_vxlotp_eh_var[0] = &var_buffer_marker;
        return &h->hdr_vxlotp_eh_var;
      }
      case VXLOTP_ETYPE_PVAR: {
        auto *h = header<vxlotp_eh_pvar>(kind);
        vxlotp_eh_pvar_init(h, 40, VXLOTP_LWIDTH_TWO, 8);
        return &h->hdr_vxlotp_eh_pvar;
      }
      case VXLOTP_ETYPE_FIX: {
        auto *h = header<vxlotp_eh_fix>(kind);
        h->width_vxlotp_eh_fix = 13;
        return &h->hdr_vxlotp_eh_fix;
      }
      case VXLOTP_ETYPE_DATE: {
        auto *h = header<vxlotp_eh_date>(kind, true);
        h->type_vxlotp_eh_date = VXLOTP_TIME;
        h->width_vxlotp_eh_date = 3;
        return &h->hdr_vxlotp_eh_date;
      }
      case VXLOTP_ETYPE_DICT: {
        auto *h = header<vxlotp_eh_dict>(kind);
        h->is_global_vxlotp_eh_dict = FALSE;
        h->did_vxlotp_eh_dict = 0xA1B2C3D4E5F60718ull;
        h->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
        return &h->hdr_vxlotp_eh_dict;
      }
      case VXLOTP_ETYPE_BV:
        return header(kind, true);
      case VXLOTP_ETYPE_ROWID: {
        auto *h = header<vxlotp_eh_rowid>(kind);
        h->width_vxlotp_eh_rowid = 4;
        return &h->hdr_vxlotp_eh_rowid;
      }
      case VXLOTP_ETYPE_INTEGER: {
        auto *h = header<vxlotp_eh_inum>(kind);
        h->width_vxlotp_eh_inum = VXLOTP_INUMW_2;
        h->sign_vxlotp_eh_inum = VXLOTP_INUM_UNSIGNED;
        return &h->hdr_vxlotp_eh_inum;
      }
      case VXLOTP_ETYPE_FLOATING: {
        auto *h = header<vxlotp_eh_fnum>(kind);
        h->width_vxlotp_eh_fnum = VXLOTP_FNUMW_8;
        return &h->hdr_vxlotp_eh_fnum;
      }
      case VXLOTP_ETYPE_BITS: {
        auto *h = header<vxlotp_eh_bits>(kind, true);
        h->numbits_vxlotp_eh_bits = 5;
        return &h->hdr_vxlotp_eh_bits;
      }
      default:
        ADD_FAILURE() << "no sample of kind " << kind;
        return nullptr;
    }
  }

  // A stack owned by the fixture (unless handed to a relation encoding).
  vxlotp_ehs *stack(ub4 width, std::initializer_list<vxlotp_eh *> headers) {
    vxlotp_ehs *s = nullptr;
    EXPECT_EQ(vxlotp_ehs_create(&s, static_cast<ub2>(headers.size()), ma()), OK_VXLOCOT_RET);
    s->width_vxlotp_ehs = width;
    ub2 i = 0;
    for (vxlotp_eh *eh : headers) s->encs_vxlotp_ehs[i++] = eh;
    stacks_.push_back(s);
    return s;
  }

  vxlotp_ehs *own(vxlotp_ehs *s) {
    if (s != nullptr) stacks_.push_back(s);
    return s;
  }

  // A relation encoding that takes over the given stacks.
  vxlotp_reh_t *reh(std::initializer_list<vxlotp_ehs *> com,
                    std::initializer_list<vxlotp_ehs *> out) {
    vxlotp_reh_t *r =
        vxlotp_reh_create(static_cast<ub2>(com.size()), static_cast<ub2>(out.size()), ma());
    EXPECT_NE(r, nullptr);
    ub2 i = 0;
    for (vxlotp_ehs *s : com) r->com_enc_vxlotp_reh[i++] = release(s);
    i = 0;
    for (vxlotp_ehs *s : out) r->out_enc_vxlotp_reh[i++] = release(s);
    rehs_.push_back(r);
    return r;
  }

  vxlotp_reh_t *own(vxlotp_reh_t *r) {
    if (r != nullptr) rehs_.push_back(r);
    return r;
  }

  vxlotp_ehs *release(vxlotp_ehs *s) {
    std::erase(stacks_, s);
    return s;
  }

  boolean equal(const vxlotp_ehs *a, const vxlotp_ehs *b) {
    boolean eq = 2;
    EXPECT_EQ(vxlotp_ehs_eq(&eq, a, b), OK_VXLOCOT_RET);
    return eq;
  }

  // Wire bytes of a stack or relation encoding, in a buffer of exactly that size.
  template <typename T, typename W>
  std::vector<ub1> to_wire(const T *obj, W writer) {
    std::vector<ub1> buf(4096, kUnwritten);
    ub1 *cursor = buf.data();
    vxlocot_size_t rem = buf.size();
    EXPECT_EQ(writer(&cursor, &rem, obj), OK_VXLOCOT_RET);
    EXPECT_EQ(static_cast<size_t>(cursor - buf.data()), buf.size() - rem);
    buf.resize(buf.size() - rem);
    buf.shrink_to_fit();
    return buf;
  }

  TestAllocator alloc_;
  std::vector<vxlotp_ehs *> stacks_;
  std::vector<vxlotp_reh_t *> rehs_;
};

// Compares two headers byte for byte; VAR buffer pointers must have been
// cleared in `got`, since addresses do not travel.
void expect_same_header(const vxlotp_eh *want, const vxlotp_eh *got) {
  ASSERT_EQ(want->type_vxlotp_eh, got->type_vxlotp_eh);
  size_t size = vxlotp_eh_size(want->type_vxlotp_eh);
  if (want->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
    size = offsetof(vxlotp_eh_var, vbs_vxlotp_eh_var);
    const auto *var = reinterpret_cast<const vxlotp_eh_var *>(got);
    for (void *p : var->vbs_vxlotp_eh_var) EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(memcmp(want, got, size), 0) << "kind " << want->type_vxlotp_eh;
}

// ---- Header kinds ----

TEST_F(Encoding, KindSizesAndZeroedAllocation) {
  const struct {
    vxlotp_etype kind;
    size_t size;
  } sizes[] = {
      {VXLOTP_ETYPE_DSB, 16},      {VXLOTP_ETYPE_VAR, 232},  {VXLOTP_ETYPE_PVAR, 20},
      {VXLOTP_ETYPE_FIX, 12},      {VXLOTP_ETYPE_DATE, 16},  {VXLOTP_ETYPE_DICT, 32},
      {VXLOTP_ETYPE_BV, 8},        {VXLOTP_ETYPE_ROWID, 12}, {VXLOTP_ETYPE_INTEGER, 16},
      {VXLOTP_ETYPE_FLOATING, 12}, {VXLOTP_ETYPE_BITS, 12},
  };
  for (const auto &c : sizes) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(vxlotp_eh_size(c.kind), c.size);
    EXPECT_EQ(_vxlotp_eh_size[c.kind](), c.size);
    // The allocator fills blocks with a pattern; headers come back zeroed,
    // so no stale bytes reach the wire through padding.
    vxlotp_eh *eh = vxlotp_eh_alloc(c.kind, ma());
    ASSERT_NE(eh, nullptr);
    EXPECT_FALSE(alloc_.last_is_vb());
    EXPECT_EQ(std::vector<ub1>(reinterpret_cast<ub1 *>(eh), reinterpret_cast<ub1 *>(eh) + c.size),
              std::vector<ub1>(c.size, 0));
    vxlotp_eh_free(c.kind, eh, ma());
  }
  alloc_.FailFrom(0);
  EXPECT_EQ(vxlotp_eh_alloc(VXLOTP_ETYPE_DICT, ma()), nullptr);
}

TEST(EncodingDeath, RunLengthAndConstantKindsAreNotImplemented) {
  TestAllocator alloc;
  vxlotp_eh head = {};
  boolean eq;
  for (const char *name : {"arle", "const"}) {
    SCOPED_TRACE(name);
    vxlotp_etype kind = std::string(name) == "arle" ? VXLOTP_ETYPE_ARLE : VXLOTP_ETYPE_CONST;
    head.type_vxlotp_eh = kind;
    auto pattern = [&](const char *op) {
      return std::string("@vxlotp_eh_") + name + "_" + op +
             " ERROR: Assertion \\(FALSE\\) failed: Not implemented";
    };
    EXPECT_DEATH(vxlotp_eh_alloc(kind, alloc.ma()), pattern("alloc"));
    EXPECT_DEATH(vxlotp_eh_free(kind, &head, alloc.ma()), pattern("free"));
    EXPECT_DEATH(vxlotp_eh_size(kind), pattern("size"));
    EXPECT_DEATH(vxlotp_eh_eq(kind, &eq, &head, &head), pattern("eq"));
  }
}

TEST_F(Encoding, VarAndPvarHelpers) {
  auto *var = header<vxlotp_eh_var>(VXLOTP_ETYPE_VAR, true);
  var->hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_DSB;  // init sets the kind itself
  vxlotp_eh_var_init(var, VXLOTP_RAW_ON, 8, 255, VXLOTP_LAW_TWO, 16384, 33);
  EXPECT_EQ(var->hdr_vxlotp_eh_var.type_vxlotp_eh, VXLOTP_ETYPE_VAR);
  EXPECT_EQ(var->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh, FALSE);
  EXPECT_EQ(var->rty_vxlotp_eh_var, VXLOTP_RAW_ON);
  EXPECT_EQ(var->align_vxlotp_eh_var, 8);
  EXPECT_EQ(var->max_width_vxlotp_eh_var, 255u);
  EXPECT_EQ(var->lawidth_vxlotp_eh_var, VXLOTP_LAW_TWO);
  EXPECT_EQ(var->vbsize_vxlotp_eh_var, 16384u);
  EXPECT_EQ(var->charset_id_vxlotp_eh_var, 33u);

  // Row-count cases, last one wrapping in 32 bits as the arithmetic says.
  const struct {
    ub4 nprows, lawidth, vbsize;
    ub2 nbuf;
  } nbufs[] = {
      {0, 2, 16384, 0},    {1, 2, 16384, 1}, {8192, 2, 16384, 1},
      {8193, 2, 16384, 2}, {17, 8, 64, 3},   {0x80000001u, 2, 16, 1},
  };
  for (const auto &c : nbufs) {
    var->nprows_vxlotp_eh_var = c.nprows;
    var->lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(c.lawidth);
    var->vbsize_vxlotp_eh_var = c.vbsize;
    EXPECT_EQ(vxlotp_eh_var_nbuf(var), c.nbuf) << c.nprows << " rows";
  }

  var->nbuf_vxlotp_eh_var = 3;
  var->vbos_vxlotp_eh_var[15] = 7;
  var->vbs_vxlotp_eh_var[2] = &var_buffer_marker;
  vxlotp_eh_var_reset(var);
  EXPECT_EQ(var->nprows_vxlotp_eh_var, 0u);
  EXPECT_EQ(var->nbuf_vxlotp_eh_var, 0);
  for (int i = 0; i < VXLOTP_VAR_LEN_VB_MAX; i++) {
    EXPECT_EQ(var->vbos_vxlotp_eh_var[i], 0u);
    EXPECT_EQ(var->vbs_vxlotp_eh_var[i], nullptr);
  }
  EXPECT_EQ(var->vbsize_vxlotp_eh_var, 16u) << "description fields stay";
  vxlotp_eh_free(VXLOTP_ETYPE_VAR, &var->hdr_vxlotp_eh_var, ma());

  auto *pvar = header<vxlotp_eh_pvar>(VXLOTP_ETYPE_PVAR, true);
  pvar->hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_FIX;
  vxlotp_eh_pvar_init(pvar, 64, VXLOTP_LWIDTH_FOUR, 224);
  EXPECT_EQ(pvar->hdr_vxlotp_eh_pvar.type_vxlotp_eh, VXLOTP_ETYPE_PVAR);
  EXPECT_EQ(pvar->hdr_vxlotp_eh_pvar.has_nulls_vxlotp_eh, FALSE);
  EXPECT_EQ(pvar->max_width_vxlotp_eh_pvar, 64u);
  EXPECT_EQ(pvar->length_width_vxlotp_eh_pvar, VXLOTP_LWIDTH_FOUR);
  EXPECT_EQ(pvar->charset_id_vxlotp_eh_pvar, 224u);
  vxlotp_eh_free(VXLOTP_ETYPE_PVAR, &pvar->hdr_vxlotp_eh_pvar, ma());
}

// ---- Equality ----

TEST_F(Encoding, HeaderEqualityFollowsEachKindsRule) {
  const struct {
    const char *what;
    vxlotp_etype kind;
    std::function<void(vxlotp_eh *)> change;
    bool equal;
  } cases[] = {
      {"dsb width", VXLOTP_ETYPE_DSB,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_dsb *>(h)->width_vxlotp_eh_dsb = VXLOTP_DSBW_8;
       },
       false},
      {"dsb exp", VXLOTP_ETYPE_DSB,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_dsb *>(h)->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(7);
       },
       false},
      {"nulls flag is not compared", VXLOTP_ETYPE_DSB,
       [](vxlotp_eh *h) { h->has_nulls_vxlotp_eh = FALSE; }, true},
      {"var rty", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_var *>(h)->rty_vxlotp_eh_var = VXLOTP_RAW_ON;
       },
       false},
      {"var align", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_var *>(h)->align_vxlotp_eh_var = 8; }, false},
      {"var max width", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_var *>(h)->max_width_vxlotp_eh_var = 301; },
       false},
      {"var length width", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_var *>(h)->lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
       },
       false},
      {"var charset", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var = 8; },
       true},
      {"var buffers and rows", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) { vxlotp_eh_var_reset(reinterpret_cast<vxlotp_eh_var *>(h)); }, true},
      {"var buffer size", VXLOTP_ETYPE_VAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_var *>(h)->vbsize_vxlotp_eh_var = 64; }, true},
      {"pvar charset", VXLOTP_ETYPE_PVAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar = 33; },
       true},
      {"pvar max width", VXLOTP_ETYPE_PVAR,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_pvar *>(h)->max_width_vxlotp_eh_pvar = 41; },
       false},
      {"pvar prefix width", VXLOTP_ETYPE_PVAR,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_pvar *>(h)->length_width_vxlotp_eh_pvar = VXLOTP_LWIDTH_ONE;
       },
       false},
      {"fix width", VXLOTP_ETYPE_FIX,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_fix *>(h)->width_vxlotp_eh_fix = 14; }, false},
      {"date type", VXLOTP_ETYPE_DATE,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_date *>(h)->type_vxlotp_eh_date = VXLOTP_DATE_TIME;
       },
       false},
      {"date width", VXLOTP_ETYPE_DATE,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_date *>(h)->width_vxlotp_eh_date = 8; },
       false},
      {"dict id", VXLOTP_ETYPE_DICT,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_dict *>(h)->did_vxlotp_eh_dict ^= 1ull << 40;
       },
       false},
      {"dict layout", VXLOTP_ETYPE_DICT,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_dict *>(h)->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_8_0;
       },
       false},
      {"dict global", VXLOTP_ETYPE_DICT,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_dict *>(h)->is_global_vxlotp_eh_dict = TRUE; },
       false},
      {"rowid width", VXLOTP_ETYPE_ROWID,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_rowid *>(h)->width_vxlotp_eh_rowid = 8; },
       false},
      {"integer width", VXLOTP_ETYPE_INTEGER,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_inum *>(h)->width_vxlotp_eh_inum = VXLOTP_INUMW_4;
       },
       false},
      {"integer sign", VXLOTP_ETYPE_INTEGER,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_inum *>(h)->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
       },
       false},
      {"floating width", VXLOTP_ETYPE_FLOATING,
       [](vxlotp_eh *h) {
         reinterpret_cast<vxlotp_eh_fnum *>(h)->width_vxlotp_eh_fnum = VXLOTP_FNUMW_4;
       },
       false},
      {"bit vectors", VXLOTP_ETYPE_BV, [](vxlotp_eh *h) { h->has_nulls_vxlotp_eh = FALSE; }, true},
      {"bits count", VXLOTP_ETYPE_BITS,
       [](vxlotp_eh *h) { reinterpret_cast<vxlotp_eh_bits *>(h)->numbits_vxlotp_eh_bits = 6; },
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vxlotp_ehs *a = stack(64, {sample(c.kind)});
    vxlotp_ehs *b = stack(64, {sample(c.kind)});
    EXPECT_EQ(equal(a, b), TRUE) << "identical samples";
    c.change(b->encs_vxlotp_ehs[0]);
    EXPECT_EQ(equal(a, b), c.equal ? TRUE : FALSE);
    EXPECT_EQ(equal(b, a), c.equal ? TRUE : FALSE);
  }
}

// Chunks of one column may differ in their NULL flag alone: the layout equality takes them as
// alike, the equality with NULL flags does not, at any header of the stack.
TEST_F(Encoding, StackEqualityWithNullFlags) {
  auto eq_nulls = [](const vxlotp_ehs *a, const vxlotp_ehs *b) {
    boolean eq = 2;
    EXPECT_EQ(vxlotp_ehs_eq_nulls(&eq, a, b), OK_VXLOCOT_RET);
    return eq;
  };
  vxlotp_ehs *base = stack(32, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
  base->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = FALSE;
  base->encs_vxlotp_ehs[1]->has_nulls_vxlotp_eh = FALSE;
  for (ub2 at : {0, 1}) {
    SCOPED_TRACE(at);
    vxlotp_ehs *other = stack(32, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
    other->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = FALSE;
    other->encs_vxlotp_ehs[1]->has_nulls_vxlotp_eh = FALSE;
    EXPECT_EQ(eq_nulls(base, other), TRUE);
    other->encs_vxlotp_ehs[at]->has_nulls_vxlotp_eh = TRUE;
    EXPECT_EQ(equal(base, other), TRUE) << "the layout is the same";
    EXPECT_EQ(eq_nulls(base, other), FALSE);
    EXPECT_EQ(eq_nulls(other, base), FALSE);
  }
  vxlotp_ehs *wider = stack(40, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
  EXPECT_EQ(eq_nulls(base, wider), FALSE) << "a layout change stays a change";
  EXPECT_EQ(eq_nulls(base, nullptr), FALSE);
  EXPECT_EQ(vxlotp_ehs_has_nulls(nullptr), FALSE);
  EXPECT_EQ(vxlotp_ehs_has_nulls(stack(8, {})), FALSE);
  base->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
  EXPECT_EQ(vxlotp_ehs_has_nulls(base), TRUE) << "the top header says";
}

// Only the first header counts, a stack without one (none, empty, an empty first slot) has no
// top, and padded strings are not variable-length.
TEST_F(Encoding, StackTop) {
  vxlotp_eh *var = header(VXLOTP_ETYPE_VAR, true);
  vxlotp_eh *pvar = header(VXLOTP_ETYPE_PVAR);
  vxlotp_eh *dsb = header(VXLOTP_ETYPE_DSB, true);
  vxlotp_eh *fix = header(VXLOTP_ETYPE_FIX);
  struct Case {
    const char *what;
    const vxlotp_ehs *ehs;
    const vxlotp_eh *top;
    bool is_var;
    boolean nulls;
  };
  const Case cases[] = {
      {"no stack", nullptr, nullptr, false, FALSE},
      {"empty", stack(8, {}), nullptr, false, FALSE},
      {"empty first slot", stack(8, {nullptr}), nullptr, false, FALSE},
      {"VAR", stack(64, {var}), var, true, TRUE},
      {"PVAR", stack(64, {pvar}), pvar, false, FALSE},
      {"VAR below DSB", stack(64, {dsb, header(VXLOTP_ETYPE_VAR)}), dsb, false, TRUE},
      {"DSB below FIX", stack(64, {fix, header(VXLOTP_ETYPE_DSB, true)}), fix, false, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vxlotp_ehs_top(c.ehs), c.top);
    EXPECT_EQ(vxlotp_ehs_is_var(c.ehs), c.is_var);
    EXPECT_EQ(vxlotp_ehs_top_is(c.ehs, VXLOTP_ETYPE_VAR), c.is_var);
    EXPECT_EQ(vxlotp_ehs_var(c.ehs),
              c.is_var ? reinterpret_cast<const vxlotp_eh_var *>(c.top) : nullptr);
    EXPECT_EQ(vxlotp_ehs_has_nulls(c.ehs), c.nulls);
    if (c.top != nullptr) {
      EXPECT_TRUE(vxlotp_ehs_top_is(c.ehs, c.top->type_vxlotp_eh));
    }
  }
}

TEST_F(Encoding, StackEquality) {
  auto fix_and_rowid_alike = [&](vxlotp_etype kind) {
    // FIX and ROWID headers have the same bytes after the kind.
    auto *h = header<vxlotp_eh_fix>(kind);
    h->width_vxlotp_eh_fix = 4;
    return &h->hdr_vxlotp_eh_fix;
  };
  vxlotp_ehs *base = stack(32, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});

  vxlotp_ehs *padded = stack(32, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
  padded->padding_vxlotp_ehs = 0x1234;
  EXPECT_EQ(equal(base, padded), TRUE) << "padding is ignored";

  vxlotp_ehs *wider = stack(40, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
  EXPECT_EQ(equal(base, wider), FALSE) << "width";

  vxlotp_ehs *shorter = stack(32, {sample(VXLOTP_ETYPE_DSB)});
  EXPECT_EQ(equal(base, shorter), FALSE) << "header count";

  vxlotp_ehs *second_differs = stack(32, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_FIX)});
  reinterpret_cast<vxlotp_eh_fix *>(second_differs->encs_vxlotp_ehs[1])->width_vxlotp_eh_fix = 1;
  EXPECT_EQ(equal(base, second_differs), FALSE) << "the walk reaches the second header";

  vxlotp_ehs *fix = stack(32, {fix_and_rowid_alike(VXLOTP_ETYPE_FIX)});
  vxlotp_ehs *rowid = stack(32, {fix_and_rowid_alike(VXLOTP_ETYPE_ROWID)});
  EXPECT_EQ(equal(fix, rowid), FALSE) << "kinds differ";

  EXPECT_EQ(equal(base, nullptr), FALSE);
  EXPECT_EQ(equal(nullptr, base), FALSE);

  vxlotp_ehs *empty_a = stack(8, {});
  vxlotp_ehs *empty_b = stack(8, {});
  EXPECT_EQ(equal(empty_a, empty_b), TRUE);

  // The bit-vector and bits rules also look at the kinds themselves.
  boolean eq = TRUE;
  vxlotp_eh *bv = sample(VXLOTP_ETYPE_BV), *bits = sample(VXLOTP_ETYPE_BITS);
  vxlotp_ehs *hold = stack(8, {bv, bits});
  (void)hold;
  vxlotp_eh_bv_eq(&eq, bv, bits);
  EXPECT_EQ(eq, FALSE);
  eq = TRUE;
  vxlotp_eh_bits_eq(&eq, bits, bv);
  EXPECT_EQ(eq, FALSE);
}

// ---- Copy, create, destroy ----

TEST_F(Encoding, CopyIsDeepAndCleansUpWhenMemoryRunsOut) {
  vxlotp_ehs *src =
      stack(77, {sample(VXLOTP_ETYPE_DICT), sample(VXLOTP_ETYPE_VAR), sample(VXLOTP_ETYPE_BV)});
  src->padding_vxlotp_ehs = 9;

  vxlotp_ehs *copy = nullptr;
  ASSERT_EQ(vxlotp_ehs_cpy(&copy, src, ma()), OK_VXLOCOT_RET);
  own(copy);
  EXPECT_EQ(copy->nenc_vxlotp_ehs, 3);
  EXPECT_EQ(copy->width_vxlotp_ehs, 77u);
  EXPECT_EQ(copy->padding_vxlotp_ehs, 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(copy->encs_vxlotp_ehs[i], src->encs_vxlotp_ehs[i]);
    size_t size = vxlotp_eh_size(src->encs_vxlotp_ehs[i]->type_vxlotp_eh);
    EXPECT_EQ(memcmp(copy->encs_vxlotp_ehs[i], src->encs_vxlotp_ehs[i], size), 0);
  }

  // The stack, then each header: a failure at any of the four allocations
  // gives FNOMEM, no stack and nothing left allocated.
  const size_t live = alloc_.live();
  for (long n = 0; n < 4; n++) {
    alloc_.FailFrom(n);
    vxlotp_ehs *failed = reinterpret_cast<vxlotp_ehs *>(&var_buffer_marker);
    EXPECT_EQ(vxlotp_ehs_cpy(&failed, src, ma()), FNOMEM_VXLOCOT_RET) << n;
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(alloc_.live(), live) << n;
  }
  alloc_.NeverFail();

  vxlotp_eh *one = nullptr;
  alloc_.FailFrom(0);
  EXPECT_EQ(vxlotp_eh_cpy(&one, src->encs_vxlotp_ehs[0], ma()), FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(one, nullptr);
}

TEST_F(Encoding, RelationEncodingCreateAndDestroy) {
  vxlotp_reh_t *r = own(vxlotp_reh_create(3, 0, ma()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->com_nvec_vxlotp_reh, 3);
  EXPECT_EQ(r->out_nvec_vxlotp_reh, 0);
  EXPECT_EQ(r->out_enc_vxlotp_reh, nullptr) << "no outlier array without outliers";
  for (int i = 0; i < 3; i++) EXPECT_EQ(r->com_enc_vxlotp_reh[i], nullptr);
  // Destroy copes with a partly filled encoding.
  r->com_enc_vxlotp_reh[1] = release(stack(8, {sample(VXLOTP_ETYPE_DATE)}));

  // The record, the common array, the outlier array: a failure at any of
  // them leaves nothing allocated.
  const size_t live = alloc_.live();
  for (long n = 0; n < 3; n++) {
    alloc_.FailFrom(n);
    EXPECT_EQ(vxlotp_reh_create(2, 1, ma()), nullptr) << n;
    EXPECT_EQ(alloc_.live(), live) << n;
  }
}

// ---- Printing ----

TEST_F(Encoding, StackPrintIsExact) {
  auto *dsb = header<vxlotp_eh_dsb>(VXLOTP_ETYPE_DSB, true);
  dsb->width_vxlotp_eh_dsb = VXLOTP_DSBW_8;
  dsb->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-3);
  auto *var = header<vxlotp_eh_var>(VXLOTP_ETYPE_VAR);
  auto *pvar = header<vxlotp_eh_pvar>(VXLOTP_ETYPE_PVAR, true);
  auto *fix = header<vxlotp_eh_fix>(VXLOTP_ETYPE_FIX, true);
  fix->width_vxlotp_eh_fix = 12;
  auto *date = header<vxlotp_eh_date>(VXLOTP_ETYPE_DATE, true);
  date->type_vxlotp_eh_date = VXLOTP_DATE;
  date->width_vxlotp_eh_date = 4;
  auto *dict = header<vxlotp_eh_dict>(VXLOTP_ETYPE_DICT);
  dict->did_vxlotp_eh_dict = (1ull << 40) | 42;
  dict->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
  dict->is_global_vxlotp_eh_dict = TRUE;
  auto *bv = header(VXLOTP_ETYPE_BV, true);
  auto *rowid = header<vxlotp_eh_rowid>(VXLOTP_ETYPE_ROWID);
  rowid->width_vxlotp_eh_rowid = 4;
  auto *inum = header<vxlotp_eh_inum>(VXLOTP_ETYPE_INTEGER);
  inum->width_vxlotp_eh_inum = VXLOTP_INUMW_8;
  inum->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
  auto *fnum = header<vxlotp_eh_fnum>(VXLOTP_ETYPE_FLOATING);
  fnum->width_vxlotp_eh_fnum = VXLOTP_FNUMW_8;
  auto *bits = header<vxlotp_eh_bits>(VXLOTP_ETYPE_BITS, true);
  bits->numbits_vxlotp_eh_bits = 3;

  vxlotp_ehs *s =
      stack(77, {&dsb->hdr_vxlotp_eh_dsb, &var->hdr_vxlotp_eh_var, &pvar->hdr_vxlotp_eh_pvar,
                 &fix->hdr_vxlotp_eh_fix, &date->hdr_vxlotp_eh_date, &dict->hdr_vxlotp_eh_dict, bv,
                 &rowid->hdr_vxlotp_eh_rowid, &inum->hdr_vxlotp_eh_inum, &fnum->hdr_vxlotp_eh_fnum,
                 &bits->hdr_vxlotp_eh_bits});
  const std::string want =
      "NEnc:\t\t11\n"
      "Row Width (bits):\t77\n"
      "\nDSB Encoding Header:\nWidth:\t8\nExp:\t-3\nNULLs:\tare present\n"
      "\nVariable Width Encoding Header:\nNULLs:\tare not present\n"
      "\nPadded Variable Width Encoding Header:\nNULLs:\tare present\n"
      "\nFixed Width Encoding Header:\nWidth:\t12\n"
      "\nDate Encoding Header:\nType:\t2\nWidth:\t4\nNULLs:\tare present\n"
      "\nDictionary Encoding Header:\nDID:\t1099511627818\nWidth:\t9\nGlobal?:\tTrue\n"
      "NULLs:\tare not present\n"
      "\nBit Vector Encoding Header: (No additional data)\n"
      "\nRowid Encoding Header:\nwidth:\t4\n"
      "\nInteger Encoding Header:\nwidth:\t8\nsign:\t1\n"
      "\nFloating Point Encoding Header:\nwidth:\t8\n"
      "\nBITS Encoding Header:\nWidth-bits:\t3\nNULLs:\tare present\n";
  EXPECT_EQ(CapturePrinted([&](FILE *f) { vxlotp_ehs_print(f, s); }), want);

  // Kinds without a printer print nothing.
  for (ub4 kind : {6u, 8u, 13u, 0xFFFFFFFFu}) {
    vxlotp_eh other = {static_cast<vxlotp_etype>(kind), TRUE};
    EXPECT_EQ(CapturePrinted([&](FILE *f) { vxlotp_eh_print(f, &other); }), "") << kind;
  }
}

TEST_F(Encoding, RelationEncodingPrintsBothGroups) {
  auto *fix = header<vxlotp_eh_fix>(VXLOTP_ETYPE_FIX);
  fix->width_vxlotp_eh_fix = 2;
  vxlotp_reh_t *r = reh({stack(16, {&fix->hdr_vxlotp_eh_fix}), stack(0, {})},
                        {stack(8, {header(VXLOTP_ETYPE_BV)})});
  const std::string want =
      "Common NVec: 2\n"
      "\nVec: 0\nNEnc:\t\t1\nRow Width (bits):\t16\n\nFixed Width Encoding Header:\nWidth:\t2\n"
      "\nVec: 1\nNEnc:\t\t0\nRow Width (bits):\t0\n"
      "\nOutlier NVec: 1\n"
      "\nVec: 0\nNEnc:\t\t1\nRow Width (bits):\t8\n"
      "\nBit Vector Encoding Header: (No additional data)\n";
  EXPECT_EQ(CapturePrinted([&](FILE *f) { vxlotp_reh_print(f, r); }), want);
}

// ---- Wire forms: golden bytes ----

// A DICT header over a FIX header, row width 48, as the layouts put it.
Bytes golden_dict_fix_stack() {
  Bytes b;
  b.u2(2).u1(kUnwritten).u1(kUnwritten).u4(48).u4(16).u4(48);
  // DICT: kind, has_nulls, pad, is_global, pad, did, layout, pad
  b.u4(5).u1(1).fill(3).u1(1).fill(7).u8(0x0102030405060708ull).u4(9).fill(4);
  // FIX: kind, has_nulls, pad, width, pad
  b.u4(3).u1(0).fill(3).u2(7).fill(2);
  return b;
}

// Common: an empty stack of width 8. Outlier: a BV header with NULLs, width 1.
Bytes golden_relation() {
  Bytes b;
  b.u2(1).u2(1).u4(12).u4(20);
  b.u2(0).u1(kUnwritten).u1(kUnwritten).u4(8);
  b.u2(1).u1(kUnwritten).u1(kUnwritten).u4(1).u4(12).u4(7).u1(1).fill(3);
  return b;
}

class EncodingWire : public Encoding {
 protected:
  vxlotp_ehs *dict_fix_stack() {
    auto *dict = header<vxlotp_eh_dict>(VXLOTP_ETYPE_DICT, true);
    dict->is_global_vxlotp_eh_dict = TRUE;
    dict->did_vxlotp_eh_dict = 0x0102030405060708ull;
    dict->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
    auto *fix = header<vxlotp_eh_fix>(VXLOTP_ETYPE_FIX);
    fix->width_vxlotp_eh_fix = 7;
    return stack(48, {&dict->hdr_vxlotp_eh_dict, &fix->hdr_vxlotp_eh_fix});
  }

  vxlotp_reh_t *golden_reh() {
    return reh({stack(8, {})}, {stack(1, {header(VXLOTP_ETYPE_BV, true)})});
  }
};

TEST_F(EncodingWire, StackWriterProducesTheLayout) {
  const Bytes want = golden_dict_fix_stack();
  ASSERT_EQ(want.v.size(), 60u);
  std::vector<ub1> buf(want.v.size() + 5, kUnwritten);
  ub1 *cursor = buf.data();
  vxlocot_size_t rem = want.v.size() + 5;
  ASSERT_EQ(vxlotp_ehs_to_nehs(&cursor, &rem, dict_fix_stack()), OK_VXLOCOT_RET);
  EXPECT_EQ(cursor, buf.data() + 60);
  EXPECT_EQ(rem, 5u);
  std::vector<ub1> expect = want.v;
  expect.resize(buf.size(), kUnwritten);  // nothing written past the stack
  EXPECT_EQ(buf, expect);
}

TEST_F(EncodingWire, EmptyStackIsEightBytes) {
  std::vector<ub1> buf(8, kUnwritten);
  ub1 *cursor = buf.data();
  vxlocot_size_t rem = 8;
  ASSERT_EQ(vxlotp_ehs_to_nehs(&cursor, &rem, stack(24, {})), OK_VXLOCOT_RET);
  EXPECT_EQ(rem, 0u);
  EXPECT_EQ(buf, Bytes().u2(0).u1(kUnwritten).u1(kUnwritten).u4(24).v);

  vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
  vxlotp_ehs *back = own(vxlotp_nehs_to_ehs(buf.data(), buf.size(), ma(), &ret));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ret, OK_VXLOCOT_RET);
  EXPECT_EQ(back->nenc_vxlotp_ehs, 0);
  EXPECT_EQ(back->width_vxlotp_ehs, 24u);
}

TEST_F(EncodingWire, StackReaderTakesTheLayout) {
  std::vector<ub1> wire = golden_dict_fix_stack().v;
  vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
  vxlotp_ehs *got = own(vxlotp_nehs_to_ehs(wire.data(), wire.size(), ma(), &ret));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ret, OK_VXLOCOT_RET);
  vxlotp_ehs *want = dict_fix_stack();
  EXPECT_EQ(got->nenc_vxlotp_ehs, 2);
  EXPECT_EQ(got->padding_vxlotp_ehs, 0);
  EXPECT_EQ(got->width_vxlotp_ehs, 48u);
  for (int i = 0; i < 2; i++) expect_same_header(want->encs_vxlotp_ehs[i], got->encs_vxlotp_ehs[i]);
  // The stack lives in the reader's allocator, not in the packet.
  std::fill(wire.begin(), wire.end(), 0);
  EXPECT_EQ(equal(got, want), TRUE);
}

TEST_F(EncodingWire, RelationWriterAndReaderFollowTheLayout) {
  const Bytes want = golden_relation();
  ASSERT_EQ(want.v.size(), 40u);
  std::vector<ub1> buf(want.v.size(), kUnwritten);
  ub1 *cursor = buf.data();
  vxlocot_size_t rem = buf.size();
  ASSERT_EQ(vxlotp_reh_to_nreh(&cursor, &rem, golden_reh()), OK_VXLOCOT_RET);
  EXPECT_EQ(cursor, buf.data() + buf.size());
  EXPECT_EQ(rem, 0u);
  EXPECT_EQ(buf, want.v);

  vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
  vxlotp_reh_t *got = own(vxlotp_nreh_to_reh(want.v.data(), want.v.size(), ma(), &ret));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ret, OK_VXLOCOT_RET);
  ASSERT_EQ(got->com_nvec_vxlotp_reh, 1);
  ASSERT_EQ(got->out_nvec_vxlotp_reh, 1);
  EXPECT_EQ(got->com_enc_vxlotp_reh[0]->nenc_vxlotp_ehs, 0);
  EXPECT_EQ(got->com_enc_vxlotp_reh[0]->width_vxlotp_ehs, 8u);
  vxlotp_ehs *out = got->out_enc_vxlotp_reh[0];
  ASSERT_EQ(out->nenc_vxlotp_ehs, 1);
  EXPECT_EQ(out->width_vxlotp_ehs, 1u);
  EXPECT_EQ(out->encs_vxlotp_ehs[0]->type_vxlotp_eh, VXLOTP_ETYPE_BV);
  EXPECT_EQ(out->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh, TRUE);

  EXPECT_EQ(vxlotp_nreh_get_com_ehs(want.v.data(), want.v.size(), 0), want.v.data() + 12);
  EXPECT_EQ(vxlotp_nreh_get_out_ehs(want.v.data(), want.v.size(), 0), want.v.data() + 20);
  EXPECT_EQ(vxlotp_nreh_get_com_ehs(want.v.data(), want.v.size(), 1), nullptr);
  EXPECT_EQ(vxlotp_nreh_get_out_ehs(want.v.data(), want.v.size(), 1), nullptr);
}

// ---- Wire forms: round trips ----

TEST_F(EncodingWire, EveryKindSurvivesTheWire) {
  for (vxlotp_etype kind : kImplementedKinds) {
    SCOPED_TRACE(kind);
    vxlotp_ehs *src = stack(40, {sample(kind)});
    std::vector<ub1> wire = to_wire(src, vxlotp_ehs_to_nehs);
    EXPECT_EQ(wire.size(), 8 + 4 + vxlotp_eh_size(kind));
    vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
    vxlotp_ehs *back = own(vxlotp_nehs_to_ehs(wire.data(), wire.size(), ma(), &ret));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ret, OK_VXLOCOT_RET);
    EXPECT_EQ(equal(src, back), TRUE);
    expect_same_header(src->encs_vxlotp_ehs[0], back->encs_vxlotp_ehs[0]);
  }
}

TEST_F(EncodingWire, RelationEncodingsSurviveTheWire) {
  // Headers of every size, so stacks land at offsets of every residue.
  vxlotp_reh_t *with_outliers =
      reh({stack(8, {sample(VXLOTP_ETYPE_PVAR), sample(VXLOTP_ETYPE_DICT)}),
           stack(0, {sample(VXLOTP_ETYPE_VAR)}), stack(3, {})},
          {stack(16, {sample(VXLOTP_ETYPE_BITS), sample(VXLOTP_ETYPE_FIX)}),
           stack(64, {sample(VXLOTP_ETYPE_FLOATING)})});
  vxlotp_reh_t *without_outliers =
      reh({stack(8, {sample(VXLOTP_ETYPE_DATE)}), stack(32, {sample(VXLOTP_ETYPE_INTEGER)})}, {});

  for (vxlotp_reh_t *src : {with_outliers, without_outliers}) {
    std::vector<ub1> wire = to_wire(src, vxlotp_reh_to_nreh);
    vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
    vxlotp_reh_t *back = own(vxlotp_nreh_to_reh(wire.data(), wire.size(), ma(), &ret));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ret, OK_VXLOCOT_RET);
    ASSERT_EQ(back->com_nvec_vxlotp_reh, src->com_nvec_vxlotp_reh);
    ASSERT_EQ(back->out_nvec_vxlotp_reh, src->out_nvec_vxlotp_reh);
    for (ub2 i = 0; i < src->com_nvec_vxlotp_reh; i++) {
      EXPECT_EQ(equal(src->com_enc_vxlotp_reh[i], back->com_enc_vxlotp_reh[i]), TRUE) << i;
      ub4 off;
      memcpy(&off, wire.data() + 4 + 4 * i, 4);
      EXPECT_EQ(vxlotp_nreh_get_com_ehs(wire.data(), wire.size(), i), wire.data() + off);
    }
    for (ub2 j = 0; j < src->out_nvec_vxlotp_reh; j++) {
      EXPECT_EQ(equal(src->out_enc_vxlotp_reh[j], back->out_enc_vxlotp_reh[j]), TRUE) << j;
    }
    if (src->out_nvec_vxlotp_reh == 0) {
      EXPECT_EQ(back->out_enc_vxlotp_reh, nullptr);
      // Head and offsets are 4 + 4 x com bytes, then the common stacks.
      EXPECT_EQ(wire.size(), 4 + 4 * 2 + (12 + 16) + (12 + 16));
    }
    // Both groups print the same as the original.
    EXPECT_EQ(CapturePrinted([&](FILE *f) { vxlotp_reh_print(f, back); }),
              CapturePrinted([&](FILE *f) { vxlotp_reh_print(f, src); }));
  }
}

// ---- Wire forms: writers short of room ----

TEST_F(EncodingWire, WritersShortOfRoomWriteNothing) {
  auto *dict = header<vxlotp_eh_dict>(VXLOTP_ETYPE_DICT);
  dict->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_1_0;
  struct Case {
    const char *what;
    size_t need;
    std::function<vxlocot_ret_t(ub1 **, vxlocot_size_t *)> write;
  };
  vxlotp_ehs *one_dict = stack(8, {&dict->hdr_vxlotp_eh_dict});
  vxlotp_ehs *dict_fix = dict_fix_stack();
  vxlotp_ehs *empty = stack(0, {});
  vxlotp_reh_t *relation = golden_reh();
  const Case cases[] = {
      {"one DICT header", 44,
       [&](ub1 **c, vxlocot_size_t *r) { return vxlotp_ehs_to_nehs(c, r, one_dict); }},
      {"DICT over FIX", 60,
       [&](ub1 **c, vxlocot_size_t *r) { return vxlotp_ehs_to_nehs(c, r, dict_fix); }},
      {"empty stack", 8,
       [&](ub1 **c, vxlocot_size_t *r) { return vxlotp_ehs_to_nehs(c, r, empty); }},
      {"relation", 40,
       [&](ub1 **c, vxlocot_size_t *r) { return vxlotp_reh_to_nreh(c, r, relation); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t room = 0; room <= c.need; room++) {
      std::vector<ub1> buf(c.need, kUnwritten);
      ub1 *cursor = buf.data();
      vxlocot_size_t rem = room;
      vxlocot_ret_t ret = c.write(&cursor, &rem);
      if (room < c.need) {
        ASSERT_EQ(ret, FNOMEM_VXLOCOT_RET) << room;
        EXPECT_EQ(cursor, buf.data()) << room;
        EXPECT_EQ(rem, room);
        EXPECT_EQ(buf, std::vector<ub1>(c.need, kUnwritten)) << room;
      } else {
        EXPECT_EQ(ret, OK_VXLOCOT_RET);
        EXPECT_EQ(cursor, buf.data() + c.need);
        EXPECT_EQ(rem, 0u);
      }
    }
  }
}

// ---- Wire forms: malformed input ----

// A stack of one VAR header with 10 rows in one length buffer.
Bytes var_stack_bytes() {
  Bytes b;
  b.u2(1).u2(0).u4(0).u4(12);
  b.u4(1).u1(1).fill(3).u4(2).u1(0).fill(3).u4(100).u4(2).u4(16384).u4(33).u4(10).u2(1).fill(2);
  b.u4(0).fill(15 * 4).fill(16 * 8, 0x77);  // offsets, then foreign buffer addresses
  return b;
}

struct Malformed {
  const char *what;
  std::vector<ub1> (*base)();
  std::function<void(std::vector<ub1> &)> change;
  vxlocot_ret_t want;
};

std::vector<ub1> dict_fix_base() {
  return golden_dict_fix_stack().v;
}
std::vector<ub1> var_base() {
  return var_stack_bytes().v;
}
std::vector<ub1> relation_base() {
  return golden_relation().v;
}

TEST_F(EncodingWire, MalformedStacksAreRefused) {
  // Offsets in the DICT-over-FIX stack: count 0, offsets 8 and 12, DICT at
  // 16, FIX at 48 (60 bytes). In the VAR stack the header starts at 12.
  const Malformed cases[] = {
      {"empty", dict_fix_base, [](auto &b) { b.clear(); }, ERANGE_VXLOCOT_RET},
      {"head cut", dict_fix_base, [](auto &b) { b.resize(7); }, ERANGE_VXLOCOT_RET},
      {"offsets cut", dict_fix_base, [](auto &b) { b.resize(12); }, ERANGE_VXLOCOT_RET},
      {"count past the end", dict_fix_base, [](auto &b) { put_u2(b, 0, 40); }, ERANGE_VXLOCOT_RET},
      {"largest count", dict_fix_base, [](auto &b) { put_u2(b, 0, 0xFFFF); }, ERANGE_VXLOCOT_RET},
      {"offset past the end", dict_fix_base, [](auto &b) { put_u4(b, 12, 1000); },
       ERANGE_VXLOCOT_RET},
      {"offset at the end", dict_fix_base, [](auto &b) { put_u4(b, 12, 60); }, ERANGE_VXLOCOT_RET},
      {"offset all ones", dict_fix_base, [](auto &b) { put_u4(b, 8, 0xFFFFFFFF); },
       ERANGE_VXLOCOT_RET},
      {"offset into the offsets", dict_fix_base, [](auto &b) { put_u4(b, 8, 4); },
       ERANGE_VXLOCOT_RET},
      {"last header cut", dict_fix_base, [](auto &b) { b.resize(59); }, ERANGE_VXLOCOT_RET},
      {"kind turns a header longer than the bytes", dict_fix_base,
       [](auto &b) { put_u4(b, 48, VXLOTP_ETYPE_DICT); }, ERANGE_VXLOCOT_RET},
      {"unknown kind", dict_fix_base, [](auto &b) { put_u4(b, 48, 13); }, FUNKNOWN_VXLOCOT_RET},
      {"kind all ones", dict_fix_base, [](auto &b) { put_u4(b, 16, 0xFFFFFFFF); },
       FUNKNOWN_VXLOCOT_RET},
      {"run-length kind", dict_fix_base, [](auto &b) { put_u4(b, 48, VXLOTP_ETYPE_ARLE); },
       FUNKNOWN_VXLOCOT_RET},
      {"constant kind", dict_fix_base, [](auto &b) { put_u4(b, 16, VXLOTP_ETYPE_CONST); },
       FUNKNOWN_VXLOCOT_RET},
      {"dictionary layout outside the tables", dict_fix_base,
       [](auto &b) { put_u4(b, 16 + 24, VXLOTPDT_DICTWT_MAX); }, ERANGE_VXLOCOT_RET},
      {"last dictionary layout", dict_fix_base,
       [](auto &b) { put_u4(b, 16 + 24, VXLOTPDT_DICTWT_8_4); }, OK_VXLOCOT_RET},
      {"valid VAR", var_base, [](auto &) {}, OK_VXLOCOT_RET},
      {"sixteen length buffers", var_base, [](auto &b) { put_u2(b, 12 + 36, 16); }, OK_VXLOCOT_RET},
      {"too many length buffers", var_base, [](auto &b) { put_u2(b, 12 + 36, 17); },
       ERANGE_VXLOCOT_RET},
      {"rows without a buffer size", var_base, [](auto &b) { put_u4(b, 12 + 24, 0); },
       ERANGE_VXLOCOT_RET},
      {"no rows, no buffer size", var_base,
       [](auto &b) {
         put_u4(b, 12 + 24, 0);
         put_u4(b, 12 + 32, 0);
         put_u2(b, 12 + 36, 0);
       },
       OK_VXLOCOT_RET},
      {"VAR cut", var_base, [](auto &b) { b.pop_back(); }, ERANGE_VXLOCOT_RET},
  };
  for (const Malformed &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> bytes = c.base();
    c.change(bytes);
    // Exactly the bytes given: a read past them trips the address sanitizer.
    std::vector<ub1> wire(bytes.begin(), bytes.end());
    vxlocot_ret_t ret = OK_VXLOCOT_RET == c.want ? FUNKNOWN_VXLOCOT_RET : OK_VXLOCOT_RET;
    vxlotp_ehs *got = vxlotp_nehs_to_ehs(wire.data(), wire.size(), ma(), &ret);
    EXPECT_EQ(ret, c.want);
    if (c.want == OK_VXLOCOT_RET) {
      ASSERT_NE(got, nullptr);
      for (ub2 i = 0; i < got->nenc_vxlotp_ehs; i++) {
        if (got->encs_vxlotp_ehs[i]->type_vxlotp_eh != VXLOTP_ETYPE_VAR) continue;
        for (void *p :
             reinterpret_cast<vxlotp_eh_var *>(got->encs_vxlotp_ehs[i])->vbs_vxlotp_eh_var) {
          EXPECT_EQ(p, nullptr) << "foreign buffer address kept";
        }
      }
      vxlotp_ehs_destroy(got, ma());
    } else {
      EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(alloc_.live(), 0u);
  }
  // The status pointer is optional.
  std::vector<ub1> cut(dict_fix_base());
  cut.resize(20);
  EXPECT_EQ(vxlotp_nehs_to_ehs(cut.data(), cut.size(), ma(), nullptr), nullptr);
}

TEST_F(EncodingWire, MalformedRelationEncodingsAreRefused) {
  // Golden relation: counts at 0 and 2, offsets 12 and 20 at 4 and 8; the
  // outlier stack's BV header at 32 (40 bytes).
  const Malformed cases[] = {
      {"empty", relation_base, [](auto &b) { b.clear(); }, ERANGE_VXLOCOT_RET},
      {"counts cut", relation_base, [](auto &b) { b.resize(3); }, ERANGE_VXLOCOT_RET},
      {"offsets cut", relation_base, [](auto &b) { b.resize(8); }, ERANGE_VXLOCOT_RET},
      {"common count past the end", relation_base, [](auto &b) { put_u2(b, 0, 100); },
       ERANGE_VXLOCOT_RET},
      {"outlier count past the end", relation_base, [](auto &b) { put_u2(b, 2, 0xFFFF); },
       ERANGE_VXLOCOT_RET},
      {"stack offset at the end", relation_base, [](auto &b) { put_u4(b, 8, 40); },
       ERANGE_VXLOCOT_RET},
      {"stack offset past the end", relation_base, [](auto &b) { put_u4(b, 8, 0x7FFFFFFF); },
       ERANGE_VXLOCOT_RET},
      {"stack offset into the offsets", relation_base, [](auto &b) { put_u4(b, 4, 4); },
       ERANGE_VXLOCOT_RET},
      {"outlier stack cut", relation_base, [](auto &b) { b.resize(39); }, ERANGE_VXLOCOT_RET},
      {"outlier header of unknown kind", relation_base, [](auto &b) { put_u4(b, 32, 99); },
       FUNKNOWN_VXLOCOT_RET},
      {"outlier header of constant kind", relation_base,
       [](auto &b) { put_u4(b, 32, VXLOTP_ETYPE_CONST); }, FUNKNOWN_VXLOCOT_RET},
  };
  for (const Malformed &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> bytes = c.base();
    c.change(bytes);
    std::vector<ub1> wire(bytes.begin(), bytes.end());
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    EXPECT_EQ(vxlotp_nreh_to_reh(wire.data(), wire.size(), ma(), &ret), nullptr);
    EXPECT_EQ(ret, c.want);
    EXPECT_EQ(alloc_.live(), 0u) << "the common stack read first is given back";
  }

  // The stack getters check the same bounds.
  std::vector<ub1> bad = relation_base();
  put_u4(bad, 8, 40);
  EXPECT_NE(vxlotp_nreh_get_com_ehs(bad.data(), bad.size(), 0), nullptr);
  EXPECT_EQ(vxlotp_nreh_get_out_ehs(bad.data(), bad.size(), 0), nullptr);
  put_u4(bad, 4, 3);
  EXPECT_EQ(vxlotp_nreh_get_com_ehs(bad.data(), bad.size(), 0), nullptr);
  std::vector<ub1> cut = relation_base();
  cut.resize(8);
  EXPECT_EQ(vxlotp_nreh_get_com_ehs(cut.data(), cut.size(), 0), nullptr);
  EXPECT_EQ(vxlotp_nreh_get_out_ehs(cut.data(), 3, 0), nullptr);
}

TEST_F(EncodingWire, ReadersGiveBackEverythingWhenMemoryRunsOut) {
  const std::vector<ub1> wire =
      to_wire(reh({stack(8, {sample(VXLOTP_ETYPE_DSB), sample(VXLOTP_ETYPE_VAR)})},
                  {stack(16, {sample(VXLOTP_ETYPE_BITS)})}),
              vxlotp_reh_to_nreh);
  const size_t live = alloc_.live();
  // Record, two arrays, two stacks, three headers.
  for (long n = 0;; n++) {
    alloc_.FailFrom(n);
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    vxlotp_reh_t *got = vxlotp_nreh_to_reh(wire.data(), wire.size(), ma(), &ret);
    if (got != nullptr) {
      EXPECT_EQ(n, 8);
      EXPECT_EQ(ret, OK_VXLOCOT_RET);
      vxlotp_reh_destroy(got, ma());
      break;
    }
    EXPECT_EQ(ret, FNOMEM_VXLOCOT_RET) << n;
    EXPECT_EQ(alloc_.live(), live) << n;
    ASSERT_LT(n, 8);
  }
}

// ---- Plan encodings ----

union PlanEnc {
  vxloqc_enc_t base;
  vxloqc_date_enc_t date;
  vxloqc_dict_enc_t dict;
  vxloqc_dsb_enc_t dsb;
  vxloqc_pvar_enc_t pvar;
  vxloqc_var_enc_t var;
  vxloqc_inum_enc_t inum;
  vxloqc_real_enc_t real;
};

PlanEnc plan(vxloqc_enc_type type, bool nulls) {
  PlanEnc p;
  memset(&p, 0, sizeof(p));
  p.base.type_vxloqc_enc_t = type;
  p.base.is_throughout_vxloqc_enc_t = TRUE;
  p.base.has_nulls_vxloqc_enc_t = nulls ? TRUE : FALSE;
  return p;
}

TEST_F(Encoding, PlanEncodingsMapToOneHeaderStacks) {
  struct Case {
    const char *what;
    PlanEnc plan;
    ub4 width;
    std::function<vxlotp_eh *()> want;  // the expected header
  };
  auto date = [&](bool nulls, ub4 width, bool time) {
    PlanEnc p = plan(VXLOQC_ENC_TYPE_DATE, nulls);
    p.date.width_vxloqc_date_enc_t = width;
    p.date.has_time_encoded_t = time ? TRUE : FALSE;
    return p;
  };
  auto want_date = [&](bool nulls, vxlotp_date_type type, ub2 width) {
    return [=, this] {
      auto *h = header<vxlotp_eh_date>(VXLOTP_ETYPE_DATE, nulls);
      h->type_vxlotp_eh_date = type;
      h->width_vxlotp_eh_date = width;
      return &h->hdr_vxlotp_eh_date;
    };
  };
  PlanEnc gdict = plan(VXLOQC_ENC_TYPE_GDICT, true);
  gdict.dict.dictid_vxloqc_dict_enc_t = 513;
  gdict.dict.dictwt_vxloqc_dict_enc_t = VXLOTPDT_DICTWT_4_2;
  PlanEnc gdict80 = gdict;
  gdict80.dict.dictwt_vxloqc_dict_enc_t = VXLOTPDT_DICTWT_8_0;
  PlanEnc dsb = plan(VXLOQC_ENC_TYPE_DSB, false);
  dsb.dsb.width_vxloqc_dsb_enc_t = 16;
  dsb.dsb.exp_vxloqc_dsb_enc_t = -5;
  PlanEnc pvar = plan(VXLOQC_ENC_TYPE_PVARLEN, true);
  pvar.pvar.max_defined_width_vxloqc_pvar_enc_t = 30;
  pvar.pvar.metadata_width_vxloqc_pvar_enc_t = 4;  // the prefix is always two bytes
  pvar.pvar.charset_id_vxloqc_pvar_enc_t = 45;
  PlanEnc var = plan(VXLOQC_ENC_TYPE_VARLEN, false);
  var.var.metadata_type_vxloqc_var_enc_t = VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY;
  var.var.metadata_width_vxloqc_var_enc_t = 4;
  var.var.max_defined_width_vxloqc_var_enc_t = 1000;
  var.var.charset_id_vxloqc_var_enc_t = 63;
  PlanEnc sint = plan(VXLOQC_ENC_TYPE_INTEGER, true);
  sint.inum.width_vxloqc_inum_enc_t = 4;
  sint.inum.signed_vxloqc_inum_enc_t = TRUE;
  PlanEnc uns = sint;
  uns.inum.signed_vxloqc_inum_enc_t = FALSE;
  PlanEnc real = plan(VXLOQC_ENC_TYPE_FLOATING, false);
  real.real.width_vxloqc_real_enc_t = 8;

  const Case cases[] = {
      {"no encoding", plan(VXLOQC_ENC_TYPE_NO_ENC, true), 8,
       [&] { return header(VXLOTP_ETYPE_BV, true); }},
      {"datetime", date(false, 8, false), 64, want_date(false, VXLOTP_DATE_TIME, 8)},
      {"time", date(true, 3, true), 24, want_date(true, VXLOTP_TIME, 3)},
      {"date", date(false, 4, true), 32, want_date(false, VXLOTP_DATE, 4)},
      {"year", date(false, 1, true), 8, want_date(false, VXLOTP_YEAR, 1)},
      {"dictionary 4_2", gdict, 48,
       [&] {
         auto *h = header<vxlotp_eh_dict>(VXLOTP_ETYPE_DICT, true);
         h->is_global_vxlotp_eh_dict = TRUE;
         h->did_vxlotp_eh_dict = 513;
         h->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
         return &h->hdr_vxlotp_eh_dict;
       }},
      {"dictionary 8_0", gdict80, 64,
       [&] {
         auto *h = header<vxlotp_eh_dict>(VXLOTP_ETYPE_DICT, true);
         h->is_global_vxlotp_eh_dict = TRUE;
         h->did_vxlotp_eh_dict = 513;
         h->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_8_0;
         return &h->hdr_vxlotp_eh_dict;
       }},
      {"decimal", dsb, 128,
       [&] {
         auto *h = header<vxlotp_eh_dsb>(VXLOTP_ETYPE_DSB);
         h->width_vxlotp_eh_dsb = VXLOTP_DSBW_16;
         h->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-5);
         return &h->hdr_vxlotp_eh_dsb;
       }},
      {"padded string", pvar, 8 * 30 + 16,
       [&] {
         auto *h = header<vxlotp_eh_pvar>(VXLOTP_ETYPE_PVAR, true);
         h->max_width_vxlotp_eh_pvar = 30;
         h->length_width_vxlotp_eh_pvar = VXLOTP_LWIDTH_TWO;
         h->charset_id_vxlotp_eh_pvar = 45;
         return &h->hdr_vxlotp_eh_pvar;
       }},
      {"string", var, 0,
       [&] {
         auto *h = header<vxlotp_eh_var>(VXLOTP_ETYPE_VAR);
         h->max_width_vxlotp_eh_var = 1000;
         h->lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
         h->charset_id_vxlotp_eh_var = 63;
         return &h->hdr_vxlotp_eh_var;
       }},
      {"signed integer", sint, 32,
       [&] {
         auto *h = header<vxlotp_eh_inum>(VXLOTP_ETYPE_INTEGER, true);
         h->width_vxlotp_eh_inum = VXLOTP_INUMW_4;
         h->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
         return &h->hdr_vxlotp_eh_inum;
       }},
      {"unsigned integer", uns, 32,
       [&] {
         auto *h = header<vxlotp_eh_inum>(VXLOTP_ETYPE_INTEGER, true);
         h->width_vxlotp_eh_inum = VXLOTP_INUMW_4;
         h->sign_vxlotp_eh_inum = VXLOTP_INUM_UNSIGNED;
         return &h->hdr_vxlotp_eh_inum;
       }},
      {"floating", real, 64,
       [&] {
         auto *h = header<vxlotp_eh_fnum>(VXLOTP_ETYPE_FLOATING);
         h->width_vxlotp_eh_fnum = VXLOTP_FNUMW_8;
         return &h->hdr_vxlotp_eh_fnum;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vxlotp_ehs *got = own(vxlotp_qcpenc_to_qexenc(&c.plan.base, ma()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->nenc_vxlotp_ehs, 1);
    EXPECT_EQ(got->padding_vxlotp_ehs, 0);
    EXPECT_EQ(got->width_vxlotp_ehs, c.width);
    vxlotp_ehs *want = stack(c.width, {c.want()});
    // Byte for byte: every field not named stays 0.
    expect_same_header(want->encs_vxlotp_ehs[0], got->encs_vxlotp_ehs[0]);
  }
}

TEST(EncodingDeath, PlanEncodingsWithoutAnExecutionForm) {
  TestAllocator alloc;
  for (ub4 type : {0u, 5u, 10u, 11u, 0xFFFFFFFFu}) {
    PlanEnc p = plan(static_cast<vxloqc_enc_type>(type), false);
    EXPECT_DEATH(vxlotp_qcpenc_to_qexenc(&p.base, alloc.ma()),
                 "@vxlotp_qcpenc_to_qexenc ERROR: Assertion \\(FALSE\\) failed: Unreachable code")
        << type;
  }
  for (ub4 layout : {0u, 14u}) {
    PlanEnc p = plan(VXLOQC_ENC_TYPE_GDICT, false);
    p.dict.dictwt_vxloqc_dict_enc_t = static_cast<vxlotpdt_dictwt>(layout);
    EXPECT_DEATH(vxlotp_qcpenc_to_qexenc(&p.base, alloc.ma()), "failed: Unreachable code")
        << layout;
  }
}

// A plan's operator set-up meets the memory running out as a refusal of the query, not a stop of
// the node: whichever allocation fails, nothing is returned and nothing kept.
TEST_F(Encoding, PlanEncodingWithoutMemoryIsNull) {
  PlanEnc p = plan(VXLOQC_ENC_TYPE_NO_ENC, false);
  for (long n : {0L, 1L}) {  // the stack, then its header
    TestAllocator alloc;
    alloc.FailFrom(n);
    EXPECT_EQ(vxlotp_qcpenc_to_qexenc(&p.base, alloc.ma()), nullptr) << n;
    EXPECT_EQ(alloc.live(), 0u) << n;
  }
}

}  // namespace

}  // namespace types_encoding_test
