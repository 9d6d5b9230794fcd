// The QUERY command and plan image reader: every pointer field the walk
// relocates lands on its record, every field it keeps stays as written, and
// malformed commands and images are refused with a status, never read
// outside the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qexec/plan_image_builder.h"
#include "qexec/query/plan_image.h"

namespace qexec_plan_reader_test {

namespace {

using plan_test::Image;

// A frame in 8-aligned memory, as the network layer hands it over.
struct Frame {
  std::vector<uint64_t> words;
  size_t len = 0;
  uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
  uint8_t *image() { return data() + image_off; }
  size_t image_off = 0;
};

constexpr uint64_t kBase = 0x7F0000100000ull;

// Lays the command and image out; obase 0 means "the image's own address".
Frame make_frame(const Image &im, uint64_t obase = kBase,
                 const std::function<void(std::vector<uint8_t> &)> &patch = nullptr) {
  Frame f;
  std::vector<uint8_t> probe = plan_test::command(im.bytes(0));
  f.words.resize(probe.size() / 8 + 2);
  f.image_off = probe.size() - im.size();
  const uint64_t base = obase != 0 ? obase : reinterpret_cast<uint64_t>(f.data() + f.image_off);
  std::vector<uint8_t> bytes = plan_test::command(im.bytes(base));
  if (patch) patch(bytes);
  f.words.assign(bytes.size() / 8 + 2, 0);
  memcpy(f.data(), bytes.data(), bytes.size());
  f.len = bytes.size();
  return f;
}

vxlmqc_read_status read(Frame &f, vxloqc_rqep_desc_t **root = nullptr, std::string *why = nullptr) {
  char reason[VXLMQC_REASON_SIZE];
  vxloqc_rqep_desc_t *r = nullptr;
  vxlmqc_read_status st = vxlmqc_read_query(f.data(), f.len, &r, reason);
  if (root != nullptr) *root = r;
  if (why != nullptr) *why = reason;
  return st;
}

// After a successful read: every declared pointer relocated onto its target,
// every kept pointer unchanged.
void expect_relocated(Frame &f, const Image &im) {
  const uint64_t at = reinterpret_cast<uint64_t>(f.image());
  for (auto &r : im.relocs()) {
    uint64_t v;
    memcpy(&v, f.image() + r.off, 8);
    EXPECT_EQ(v, at + r.target) << "field at image offset " << r.off;
  }
  for (auto &k : im.keeps()) {
    uint64_t v;
    memcpy(&v, f.image() + k.off, 8);
    EXPECT_EQ(v, k.target) << "kept field at image offset " << k.off;
  }
}

// A column whose encoding (and other pointers) the walk must leave alone:
// the temporary columns inside JBUILD and BFBUILD/BFAPPLY records.
void kept_column(Image &im, size_t off, uint64_t tag) {
  im.put<uint32_t>(off, 2);
  im.keep(off + 64, tag);
  im.keep(off + 56, tag + 1);
  im.keep(off + 88, tag + 2);
}

// Every operator kind with a record, an invalid kind whose record stays as
// written while the walk goes on to its child, two tasks and two actions.
Image golden_image() {
  Image im;
  const size_t c1 = im.relcol(100, 1), c2 = im.relcol(100, 2);
  std::vector<size_t> chain;

  // BVFLT: predicate tree + operation list (an operation of nargs 0 too).
  const size_t f = im.op(1, 1, 144, {c1, c2}, im.intrels({200}, 1, c1), 1);
  const size_t fopt =
      im.opn_opt({im.opn_col(c1), im.opn_const(4), im.opn_opt({}, im.opn_col(c2))}, im.opn_col(c2));
  im.reloc(f + 120, fopt);
  im.put<uint16_t>(f + 128, 1);
  im.reloc(f + 136, im.pointer_array({fopt}));
  chain.push_back(f);

  // HAGG: keys, aggregates, operations, root operations, overflow relation;
  // the payload column pointer is kept.
  const size_t h = im.op(3, 2, 224, {c1}, im.intrels({201}, 1, c2), 1);
  im.put<uint16_t>(h + 120, 2);
  im.reloc(h + 128, im.projections(2, c1));
  im.keep(h + 136, 0xD0D0000000000136ull);
  const size_t hopt = im.opn_opt({im.opn_col(c1)}, im.opn_col(c2));
  im.put<uint16_t>(h + 160, 1);
  im.reloc(h + 168, im.pointer_array({hopt}));
  im.reloc(h + 176, im.pointer_array({hopt}));
  im.put<uint16_t>(h + 184, 1);
  im.reloc(h + 192, im.alloc(2, 2));
  im.put<uint8_t>(h + 200, 1);
  im.reloc(h + 208, im.intrels({301}, 1, c2));
  chain.push_back(h);

  // JBUILD: keys and projections; the hash-table columns keep their encodings.
  const size_t jb = im.op(5, 3, 408, {c1});
  kept_column(im, jb + 120, 0xE0E0000000000000ull);
  kept_column(im, jb + 240, 0xE1E1000000000000ull);
  im.put<uint16_t>(jb + 360, 2);
  const size_t keys = im.alloc(64);
  im.colref(keys, c1);
  im.colref(keys + 32, c2);
  im.reloc(jb + 368, keys);
  im.put<uint16_t>(jb + 376, 1);
  im.reloc(jb + 384, im.projections(1, c1));
  chain.push_back(jb);

  // JPROBE, semi-join 1 (right semi projections kept) and 2 (relocated).
  for (uint8_t semi : {1, 2}) {
    const size_t jp = im.op(6, static_cast<uint16_t>(3 + semi), 224, {c1});
    im.put<uint16_t>(jp + 136, 1);
    const size_t kp = im.alloc(64);
    im.colref(kp, c1);
    im.colref(kp + 32, c2);
    im.reloc(jp + 144, kp);
    im.put<uint16_t>(jp + 152, 1);
    im.reloc(jp + 160, im.projections(1, c2));
    im.put<uint16_t>(jp + 168, 2);
    im.reloc(jp + 176, im.alloc(4, 2));
    im.put<uint8_t>(jp + 184, semi);
    im.reloc(jp + 200, im.alloc(4, 4));
    im.put<uint16_t>(jp + 208, 1);
    if (semi == 2)
      im.reloc(jp + 216, im.alloc(2, 2));
    else
      im.keep(jp + 216, 0xF00D000000000216ull);
    chain.push_back(jp);
  }

  // LRCRC32SWPRT: of the keys only the source reference is relocated.
  const size_t lr = im.op(8, 6, 184, {c1});
  const size_t key = im.alloc(152);
  im.put<uint32_t>(key, 2);
  im.keep(key + 64, 0x1111000000000064ull);
  im.keep(key + 56, 0x1111000000000056ull);
  im.keep(key + 88, 0x1111000000000088ull);
  im.keep(key + 128, 0x1111000000000128ull);
  im.reloc(key + 136, c1);
  im.put<uint16_t>(lr + 120, 1);
  im.reloc(lr + 128, key);
  im.put<uint16_t>(lr + 136, 1);
  im.reloc(lr + 144, im.projections(1, c2));
  chain.push_back(lr);

  // SENDRSLT.
  const size_t sr = im.op(10, 7, 136, {c1});
  im.put<uint16_t>(sr + 120, 2);
  im.reloc(sr + 128, im.projections(2, c1));
  chain.push_back(sr);

  // TRNSCD: the source reference, the kind and the produced column's encoding.
  const size_t tr = im.op(13, 8, 144, {c2});
  const size_t pair = im.alloc(160);
  im.column(pair, 100, 9);
  im.colref(pair + 120, c2);
  im.reloc(pair + 152, im.alloc(4, 4));
  im.put<uint16_t>(tr + 120, 1);
  im.reloc(tr + 128, pair);
  chain.push_back(tr);

  // EXPR: one projection per column of the first output relation.
  const size_t ex = im.op(15, 9, 168, {c1}, im.intrels({202}, 2, c1), 1);
  const size_t eopt = im.opn_opt({im.opn_col(c1), im.opn_col(c2)}, im.opn_col(c1));
  im.put<uint16_t>(ex + 120, 1);
  im.reloc(ex + 128, im.alloc(2, 2));
  im.reloc(ex + 136, im.pointer_array({eopt}));
  im.put<uint16_t>(ex + 144, 1);
  im.reloc(ex + 152, im.pointer_array({eopt}));
  im.reloc(ex + 160, im.projections(2, c2));
  chain.push_back(ex);

  // BFBUILD and two BFAPPLYs: one shares the build's hash-function list (its
  // entries relocated once), one has a list of its own (entries relocated).
  const size_t h1 = im.alloc(24), h2 = im.alloc(24);
  im.put<uint32_t>(h1, 1);
  im.put<uint32_t>(h2, 3);
  const size_t shared_list = im.pointer_array({h1, h2});
  const size_t own_list = im.pointer_array({h2});
  for (int k = 0; k < 3; ++k) {
    const size_t b = im.op(k == 0 ? 16 : 17, static_cast<uint16_t>(10 + k), 280, {c1});
    kept_column(im, b + 128, 0x2222000000000000ull + (static_cast<uint64_t>(k) << 20));
    im.put<uint16_t>(b + 248, 1);
    const size_t kc = im.alloc(32);
    im.colref(kc, c1);
    im.reloc(b + 256, kc);
    im.put<uint8_t>(b + 264, k == 2 ? 1 : 2);
    im.reloc(b + 272, k == 2 ? own_list : shared_list);
    chain.push_back(b);
  }

  // HSTOPK.
  const size_t tk = im.op(18, 13, 176, {c1});
  im.put<uint16_t>(tk + 120, 1);
  im.reloc(tk + 128, im.projections(1, c1));
  im.put<uint16_t>(tk + 136, 1);
  im.reloc(tk + 144, im.projections(1, c2));
  im.reloc(tk + 160, im.alloc(4, 4));
  chain.push_back(tk);

  // FTAG.
  const size_t ft = im.op(19, 14, 168, {c1});
  im.put<uint16_t>(ft + 122, 1);
  im.reloc(ft + 128, im.pointer_array({im.opn_col(c2)}));
  im.reloc(ft + 136, im.pointer_array({}));
  im.reloc(ft + 152, im.alloc(2, 2));
  chain.push_back(ft);

  // SORT has no record: its fields stay, its child is walked.
  const size_t so = im.alloc(120);
  im.put<uint32_t>(so + 16, 4);
  im.keep(so + 32, 0x5050000000000032ull);
  im.keep(so + 72, 0x5050000000000072ull);
  const size_t under = im.op(10, 15, 136, {c2});
  im.child(so, under);
  chain.push_back(so);

  for (size_t i = 0; i + 1 < chain.size(); ++i) im.sib(chain[i], chain[i + 1]);
  const size_t t1 = im.task(1, {f, h}), t2 = im.task(2, {sr, under});
  im.root(2, f, {t1, t2}, {500, 501});
  return im;
}

TEST(PlanReader, GoldenImageRelocatesEveryListedFieldAndKeepsTheRest) {
  Image im = golden_image();
  Frame f = make_frame(im);
  vxloqc_rqep_desc_t *root = nullptr;
  std::string why;
  ASSERT_EQ(read(f, &root, &why), VXLMQC_READ_OK) << why;
  EXPECT_EQ(reinterpret_cast<uint8_t *>(root), f.image() + plan_test::kHead);
  EXPECT_EQ(root->task_count_vxloqc_rqep_desc_t, 2u);
  EXPECT_EQ(root->syscfg_vxlrqc_rqep_desc_t.ndpu_vxloqc_syscfg_t, 2u);
  expect_relocated(f, im);
  // Through the relocated records: the first task's operators, its columns.
  vxloqc_task_t *t = root->execordr_tasklist_vxloqc_rqep_desc_t[0];
  ASSERT_EQ(t->opt_count_vxloqc_task_t, 2);
  EXPECT_EQ(t->execordr_optlist_vxloqc_task_t[0]
                ->old_ip_vxloqc_phyopt_t[1]
                ->col_vxloqc_relcol_t.colid_vxloqc_col_t,
            2);
  EXPECT_EQ(
      root->actlist_vxloqc_rqep_desc_t.actions_vxloqc_rqep_actlist[1]->type_vxloqc_rqep_actdesc,
      1u);
}

// A plan of n SENDRSLT operators chained as siblings, one task naming the first.
Image chain_image(size_t n, size_t tasks = 1, uint16_t actions = 0) {
  Image im;
  const size_t c = n > 0 ? im.relcol(100, 1) : 0;
  size_t first = 0, prev = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t o = im.op(10, static_cast<uint16_t>(i + 1), 136, {c});
    if (i == 0)
      first = o;
    else
      im.sib(prev, o);
    prev = o;
  }
  std::vector<size_t> ts;
  for (size_t i = 0; i < tasks; ++i) ts.push_back(im.task(static_cast<uint32_t>(i), {first}));
  std::vector<uint32_t> acts;
  for (uint16_t i = 0; i < actions; ++i) acts.push_back(600 + i);
  im.root(1, n > 0 ? first : 0, ts, acts);
  return im;
}

TEST(PlanReader, EdgeCasesAreRelocated) {
  struct Case {
    const char *name;
    Image image;
    uint64_t obase;
    uint32_t tasks;
    uint16_t actions;
  };
  const Case cases[] = {
      {"writer base equals the receiving address", chain_image(3), 0, 1, 0},
      {"zero tasks", chain_image(2, 0), kBase, 0, 0},
      {"no operator at all", chain_image(0, 0), kBase, 0, 0},
      {"a chain of 1000 siblings", chain_image(1000), kBase, 1, 0},
      {"two actions", chain_image(1, 1, 2), kBase, 1, 2},
      {"a base below the image's own address", chain_image(2), 0x1000, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Frame f = make_frame(c.image, c.obase);
    vxloqc_rqep_desc_t *root = nullptr;
    std::string why;
    ASSERT_EQ(read(f, &root, &why), VXLMQC_READ_OK) << why;
    EXPECT_EQ(root->task_count_vxloqc_rqep_desc_t, c.tasks);
    EXPECT_EQ(root->actlist_vxloqc_rqep_desc_t.len_vxloqc_rqep_actlist, c.actions);
    expect_relocated(f, c.image);
  }
}

TEST(PlanReader, SharedOperandIsRelocatedOnce) {
  Image im;
  const size_t c1 = im.relcol(100, 1);
  const size_t shared = im.opn_opt({im.opn_col(c1)}, im.opn_col(c1));
  const size_t a = im.op(1, 1, 144, {c1}), b = im.op(1, 2, 144, {c1});
  im.reloc(a + 120, shared);
  im.reloc(b + 120, shared);
  im.reloc(a + 136, im.pointer_array({}));
  im.reloc(b + 136, im.pointer_array({}));
  im.sib(a, b);
  im.root(1, a, {im.task(1, {a, b})});
  Frame f = make_frame(im);
  std::string why;
  ASSERT_EQ(read(f, nullptr, &why), VXLMQC_READ_OK) << why;
  expect_relocated(f, im);
}

// A filter (operator opid) over one column, its record edited by edit(image, filter, column).
Image filter_image(const std::function<void(Image &, size_t, size_t)> &edit, uint16_t opid = 1) {
  Image im;
  const size_t c1 = im.relcol(100, 1);
  const size_t o = im.op(1, opid, 144, {c1});
  edit(im, o, c1);
  im.root(1, o, {im.task(1, {o})});
  return im;
}

// A filter whose predicate is a column operand with an encoding of this kind.
Image filter_with_operand_enc(uint32_t kind, uint16_t opid = 1) {
  return filter_image(
      [kind](Image &im, size_t o, size_t c1) {
        const size_t col = im.opn_col(c1);
        im.reloc(col + 8, im.enc(kind));
        im.reloc(o + 120, col);
      },
      opid);
}

// Malformed commands and images: each refused with a status (under ASan:
// without reading outside the frame).
TEST(PlanReader, MalformedImagesAreRefused) {
  using Patch = std::function<void(std::vector<uint8_t> &)>;
  auto set8 = [](std::vector<uint8_t> &b, size_t off, uint64_t v) { memcpy(&b[off], &v, 8); };
  const size_t img = 112;  // image offset in the frame (no dependency list)
  struct Case {
    const char *name;
    std::function<Image()> build;
    Patch patch;
    vxlmqc_read_status want;
  };
  const std::vector<Case> cases = {
      {"pointer outside the image",
       [] {
         Image im = chain_image(1);
         im.raw(plan_test::kHead + 112, kBase + im.size() + 64);
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"pointer below the writer base",
       [] {
         Image im = chain_image(1);
         im.raw(plan_test::kHead + 104, kBase - 8);
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"record straddling the image's end",
       [] {
         Image im = chain_image(1);
         const size_t tail = im.alloc(8);
         im.raw(plan_test::kHead + 112, kBase + tail);  // a 16-byte cost record at the last 8 bytes
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"misaligned record",
       [] {
         Image im = chain_image(1);
         const size_t t = im.alloc(128);
         im.raw(plan_test::kHead + 104, kBase + t + 4);
         im.put<uint32_t>(plan_test::kHead + 96, 1);
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"count beyond the image",
       [] {
         Image im;
         const size_t c = im.relcol(100, 1);
         const size_t o = im.op(10, 1, 136, {c});
         im.put<uint16_t>(o + 120, 60000);
         im.reloc(o + 128, im.projections(1, c));
         im.root(1, o, {im.task(1, {o})});
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"null array with entries",
       [] {
         Image im;
         const size_t o = im.op(10, 1, 136);
         im.put<uint16_t>(o + 120, 1);
         im.root(1, o, {im.task(1, {o})});
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"plan image outside the frame", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) { set8(b, 72, b.size() - 100); }, VXLMQC_READ_BAD_COMMAND},
      {"negative image offset", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) { set8(b, 72, static_cast<uint64_t>(-16)); },
       VXLMQC_READ_BAD_COMMAND},
      {"image size past the frame", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) {
         const uint32_t sz = static_cast<uint32_t>(b.size());
         memcpy(&b[64], &sz, 4);
       },
       VXLMQC_READ_BAD_COMMAND},
      {"image smaller than its head and root", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) {
         const uint32_t sz = 160;
         memcpy(&b[64], &sz, 4);
       },
       VXLMQC_READ_BAD_IMAGE},
      {"dependency list outside the frame", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) {
         b[80] = 4;
         set8(b, 88, b.size() - 64);
       },
       VXLMQC_READ_BAD_COMMAND},
      {"misaligned image", [] { return chain_image(1); },
       [&](std::vector<uint8_t> &b) {
         set8(b, 72, img + 4);
         uint32_t sz;
         memcpy(&sz, &b[64], 4);
         sz -= 8;
         memcpy(&b[64], &sz, 4);
       },
       VXLMQC_READ_BAD_IMAGE},
      {"operand cycle",
       [] {
         Image im;
         const size_t c1 = im.relcol(100, 1);
         const size_t o = im.op(1, 1, 144, {c1});
         const size_t opt = im.opn_opt({im.opn_col(c1)}, im.opn_col(c1));
         // The operation is its own first argument.
         const size_t args = im.alloc(8);
         im.reloc(args, opt);
         im.raw(opt + 24, kBase + args);
         im.reloc(o + 120, opt);
         im.root(1, o, {im.task(1, {o})});
         return im;
       },
       nullptr, VXLMQC_READ_TOO_DEEP},
      {"operand of kind 7",
       [] {
         return filter_image([](Image &im, size_t o, size_t c1) {
           const size_t bad = im.opn_col(c1);
           im.put<uint32_t>(bad, 7);
           im.reloc(o + 120, bad);
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"operand encoding of unknown kind", [] { return filter_with_operand_enc(99); }, nullptr,
       VXLMQC_READ_BAD_IMAGE},
      {"padded string encoding whose slot bits pass 32 bits",
       [] {
         // 0xFFFFFFFF value bytes and prefix bytes: the stack's slot width in bits wrapped to
         // 8, and a scratch column of one byte a row was written with slots of 4 GB.
         return filter_image([](Image &im, size_t o, size_t c1) {
           const size_t col = im.opn_col(c1);
           const size_t e = im.alloc(24);
           im.put<uint32_t>(e, 6);
           im.put<uint32_t>(e + 8, 0xFFFFFFFFu);
           im.put<uint32_t>(e + 12, 0xFFFFFFFFu);
           im.put<uint32_t>(e + 16, 45);
           im.reloc(col + 8, e);
           im.reloc(o + 120, col);
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"operation list entry that is a column operand",
       [] {
         return filter_image([](Image &im, size_t o, size_t c1) {
           im.put<uint16_t>(o + 128, 1);
           im.reloc(o + 136, im.pointer_array({im.opn_col(c1)}));
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"operation result that is a constant",
       [] {
         // Read as a column reference, the constant's length would stand for the column's address.
         return filter_image([](Image &im, size_t o, size_t c1) {
           im.reloc(o + 120, im.opn_opt({im.opn_col(c1)}, im.opn_const(4)));
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"operation result that is an operation",
       [] {
         return filter_image([](Image &im, size_t o, size_t c1) {
           im.reloc(o + 120, im.opn_opt({im.opn_col(c1)}, im.opn_opt({}, im.opn_col(c1))));
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"operation list entry aimed at the image head",
       [] {
         return filter_image([](Image &im, size_t o, size_t) {
           im.put<uint16_t>(o + 128, 1);
           const size_t lst = im.alloc(8);
           im.raw(lst, kBase);
           im.reloc(o + 136, lst);
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"column reference aimed at itself",
       [] {
         // The reference is read as a column: its encoding field (past the 32-byte reference)
         // holds no address of the image.
         return filter_image([](Image &im, size_t o, size_t c1) {
           const size_t col = im.opn_col(c1);
           im.alloc(120);
           im.raw(col + 16, kBase + col);
           im.raw(col + 64, 0x5151515151515151ull);
           im.reloc(o + 120, col);
         });
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"more than two actions",
       [] {
         Image im = chain_image(1, 1, 2);
         im.put<uint16_t>(plan_test::kHead + 128, 3);
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
      {"task naming an operator outside the tree",
       [] {
         Image im;
         const size_t c = im.relcol(100, 1);
         const size_t in = im.op(10, 1, 136, {c}), out = im.op(10, 2, 136, {c});
         im.root(1, in, {im.task(1, {out})});
         return im;
       },
       nullptr, VXLMQC_READ_BAD_IMAGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image im = c.build();
    Frame f = make_frame(im, kBase, c.patch);
    vxloqc_rqep_desc_t *root = reinterpret_cast<vxloqc_rqep_desc_t *>(1);
    std::string why;
    EXPECT_EQ(read(f, &root, &why), c.want) << why;
    EXPECT_EQ(root, nullptr);
    EXPECT_FALSE(why.empty());
  }
}

TEST(PlanReader, ARefusalInAnOperatorsRecordsNamesTheOperator) {
  Image im = filter_with_operand_enc(0, 7);
  Frame f = make_frame(im);
  std::string why;
  EXPECT_EQ(read(f, nullptr, &why), VXLMQC_READ_BAD_IMAGE);
  EXPECT_EQ(why, "operator 7 (kind 1): operand encoding of unknown kind 0");
}

TEST(PlanReader, CyclesAndDeepChainsAreRefused) {
  struct Case {
    const char *name;
    size_t depth;
    bool cycle;
  };
  for (const Case &c :
       {Case{"child points at itself", 1, true}, Case{"child cycle of three", 3, true},
        Case{"100,000-deep child chain", 100000, false}}) {
    SCOPED_TRACE(c.name);
    Image im;
    std::vector<size_t> ops;
    for (size_t i = 0; i < c.depth; ++i) ops.push_back(im.op(10, static_cast<uint16_t>(i), 136));
    for (size_t i = 0; i + 1 < ops.size(); ++i) im.child(ops[i], ops[i + 1]);
    if (c.cycle) im.child(ops.back(), ops.front());
    im.root(1, ops[0], {im.task(1, {ops[0]})});
    Frame f = make_frame(im);
    std::string why;
    EXPECT_EQ(read(f, nullptr, &why), VXLMQC_READ_TOO_DEEP) << why;
  }
}

// A filter whose operations stand in its execution order (leaves first), its predicate the
// last of them unless predicate is false. make(image, column, nodes so far) adds the next
// operation and returns its record.
Image operation_image(
    size_t n, bool predicate,
    const std::function<size_t(Image &, size_t, const std::vector<size_t> &)> &make) {
  return filter_image([&](Image &im, size_t o, size_t c1) {
    std::vector<size_t> nodes;
    for (size_t i = 0; i < n; ++i) nodes.push_back(make(im, c1, nodes));
    if (predicate) im.reloc(o + 120, nodes.back());
    im.put<uint16_t>(o + 128, static_cast<uint16_t>(n));
    im.reloc(o + 136, im.pointer_array(nodes));
  });
}

// Operation i takes operation i - 1 (or the column) as its arguments, `fan` times over.
size_t chained_operation(Image &im, size_t c1, const std::vector<size_t> &nodes, size_t fan) {
  const size_t below = nodes.empty() ? im.opn_col(c1) : nodes.back();
  return im.opn_opt(std::vector<size_t>(fan, below), im.opn_col(c1));
}

// Every node of a tree stands in its execution order too: each operation record is walked
// once, so a valid tree of a few hundred nodes (or a DAG of shared sub-trees) is read in
// about one visit per pointer, and the depth bound holds however a node is first reached.
TEST(PlanReader, OperationTreesAreWalkedOnceAndBoundedInDepth) {
  struct Case {
    const char *name;
    size_t nodes;
    size_t fan;
    bool predicate;
    vxlmqc_read_status want;
  };
  const Case cases[] = {
      {"a chain of 200 operations", 200, 1, true, VXLMQC_READ_OK},
      {"a chain of 250 operations", 250, 1, true, VXLMQC_READ_OK},
      {"a ladder of 60 operations, each taking the one below twice", 60, 2, true, VXLMQC_READ_OK},
      {"a chain of 300 operations", 300, 1, true, VXLMQC_READ_TOO_DEEP},
      {"a ladder of 300 operations", 300, 2, true, VXLMQC_READ_TOO_DEEP},
      // Each reached first at the top of the walk, below its predecessor already walked.
      {"a chain of 300 named only by its execution order", 300, 1, false, VXLMQC_READ_TOO_DEEP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image im = operation_image(c.nodes, c.predicate,
                               [&](Image &m, size_t c1, const std::vector<size_t> &nodes) {
                                 return chained_operation(m, c1, nodes, c.fan);
                               });
    Frame f = make_frame(im);
    std::string why;
    ASSERT_EQ(read(f, nullptr, &why), c.want) << why;
    if (c.want == VXLMQC_READ_OK)
      expect_relocated(f, im);
    else
      EXPECT_NE(why.find("deeper than 256"), std::string::npos) << why;
  }
}

// Operation records that share one argument array: each walks the whole array, so the visits
// grow as records times entries while the image grows as their sum; the budget ends the walk.
TEST(PlanReader, ASharedArgumentArrayIsBoundedByTheVisitBudget) {
  Image im = filter_image([](Image &m, size_t o, size_t c1) {
    std::vector<size_t> cols;
    for (int i = 0; i < 2000; ++i) cols.push_back(m.opn_col(c1));
    const size_t shared = m.pointer_array(cols);
    std::vector<size_t> nodes;
    for (int i = 0; i < 2000; ++i) {
      const size_t n = m.opn_opt({}, m.opn_col(c1));
      m.put<uint16_t>(n + 22, 2000);
      m.raw(n + 24, kBase + shared);
      nodes.push_back(n);
    }
    m.put<uint16_t>(o + 128, static_cast<uint16_t>(nodes.size()));
    m.reloc(o + 136, m.pointer_array(nodes));
  });
  Frame f = make_frame(im);
  std::string why;
  EXPECT_EQ(read(f, nullptr, &why), VXLMQC_READ_TOO_DEEP) << why;
  EXPECT_NE(why.find("visits more records than the image holds"), std::string::npos) << why;
}

TEST(PlanReader, ShortFramesAreRefused) {
  for (size_t len : {0u, 16u, 111u}) {
    SCOPED_TRACE(len);
    std::vector<uint64_t> buf(16, 0);
    char reason[VXLMQC_REASON_SIZE];
    vxloqc_rqep_desc_t *root = nullptr;
    EXPECT_EQ(vxlmqc_read_query(buf.data(), len, &root, reason), VXLMQC_READ_BAD_COMMAND);
    EXPECT_EQ(root, nullptr);
  }
}

TEST(PlanReader, QueryIdsCompareWithoutTheirPadding) {
  vxloqxq_rqid_t a{7, 2, 0, 3}, b{7, 2, 0xFFFF, 3}, c{7, 3, 0, 3};
  EXPECT_TRUE(vxloqxq_rqid_equals(&a, &b));
  EXPECT_TRUE(vxloqxq_rqid_equals(&a, &a));
  EXPECT_FALSE(vxloqxq_rqid_equals(&a, &c));
}

}  // namespace

}  // namespace qexec_plan_reader_test
