// The version-1 send-result operator against accessors written here: scripted input tiles
// (rows, yield points, end of data) and an output accessor that keeps what was committed. It
// checks the bytes copied per column, the tile and end-of-data commits, the relation-count
// warning and refusals, and that a tile it cannot carry stops it with ERROR without writing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qexec/access/relation_accessor.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/ops/send_result.h"
#include "support/accessor_fixture.h"
#include "support/node_fixture.h"

namespace qexec_send_result_v1_test {

namespace {

using vxltest::TaskMemory;

constexpr ub4 kTileRows = 64;

struct Tile {
  ub4 rows = 0;
  bool yield = false;
  bool eod = false;
};

struct Committed {
  ub4 rows;
  bool eod;
  std::vector<std::string> cols;  // the bytes of each column's rows
  std::vector<std::string> lens;  // variable-length columns: the rows' length entries
};

// One fake accessor; vxlmqxra_t first so that the slots can cast back.
struct Fake {
  vxlmqxra_t base{};
  // Input side.
  std::vector<Tile> script;
  size_t next = 0;
  std::vector<std::vector<ub1>> data;  // per column: the values of every scripted row
  ub4 consumed = 0;                    // rows handed out so far
  vxlotp_ehs **encs = nullptr;
  // Variable-length columns: per column the length entries of every scripted row (empty for
  // fixed width), their width, the value bytes handed out so far and the info's pointers.
  std::vector<std::vector<ub1>> lens;
  std::vector<ub4> lws;
  std::vector<ub8> byte_off;
  std::vector<ub1 *> lens_ptrs;
  int in_commits = 0;
  // Output side.
  std::vector<std::vector<ub1>> out;  // per column: one tile
  std::vector<ub4> out_widths;        // bits
  std::vector<Committed> commits;
  bool refuse_out = false;
};

Fake *F(vxlmqxra_t *ra) {
  return reinterpret_cast<Fake *>(ra);
}

vxlmqxra_bid_t fake_get_in(vxlmqxra_t *ra, void **buffers, vxlmqxra_info_in_t *info) {
  Fake *f = F(ra);
  Tile t;
  t.eod = true;
  if (f->next < f->script.size()) t = f->script[f->next++];
  memset(info, 0, sizeof(*info));
  info->n_rows_vxlmqxra_info_in_t = t.rows;
  info->yield_point_vxlmqxra_info_in_t = t.yield ? TRUE : FALSE;
  info->end_of_data_vxlmqxra_info_in_t = t.eod ? TRUE : FALSE;
  info->enc_vxlmqxra_info_in_t = t.eod ? nullptr : f->encs;
  f->lens_ptrs.assign(f->data.size() + 1, nullptr);
  f->byte_off.resize(f->data.size(), 0);
  for (size_t c = 0; c < f->data.size(); c++) {
    if (c < f->lens.size() && !f->lens[c].empty()) {
      const ub4 lw = f->lws[c];
      ub1 *la = f->lens[c].data() + static_cast<size_t>(f->consumed) * lw;
      buffers[c] = t.eod ? nullptr : f->data[c].data() + f->byte_off[c];
      f->lens_ptrs[c] = t.eod ? nullptr : la;
      if (!t.yield && !t.eod)
        for (ub4 r = 0; r < t.rows; r++) {
          const ub8 len = vxlmqxra2_la_get(la, lw, r);
          if (len != ~0ull) f->byte_off[c] += len;
        }
      continue;
    }
    const ub4 w = (f->encs[c]->width_vxlotp_ehs + 7) / 8;
    buffers[c] = t.eod ? nullptr : f->data[c].data() + static_cast<size_t>(f->consumed) * w;
  }
  if (!f->lens.empty()) info->lens_vxlmqxra_info_in_t = f->lens_ptrs.data();
  if (!t.yield) f->consumed += t.rows;
  return 0;
}
void fake_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t) {
  F(ra)->in_commits++;
}
vxlmqxra_bid_t fake_get_out(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t) {
  Fake *f = F(ra);
  if (f->refuse_out) return -1;
  for (size_t c = 0; c < f->out.size(); c++) {
    std::fill(f->out[c].begin(), f->out[c].end(), 0xEE);
    buffers[c] = f->out[c].data();
  }
  return 0;
}
void fake_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t, vxlocot_pid_t, vxlmqxra_info_out_t *info) {
  Fake *f = F(ra);
  Committed c{
      info->n_rows_vxlmqxra_info_out_t, info->end_of_data_vxlmqxra_info_out_t != FALSE, {}, {}};
  for (size_t k = 0; k < f->out.size(); k++) {
    const ub1 *la =
        info->lens_vxlmqxra_info_out_t != nullptr ? info->lens_vxlmqxra_info_out_t[k] : nullptr;
    const ub4 lw =
        c.rows > 0 && la != nullptr ? vxlmqxra2_la_width(info->enc_vxlmqxra_info_out_t[k]) : 0;
    if (lw == 0) {
      c.cols.emplace_back(reinterpret_cast<const char *>(f->out[k].data()),
                          static_cast<size_t>(c.rows) * ((f->out_widths[k] + 7) / 8));
      c.lens.emplace_back();
      continue;
    }
    // The lengths must lie inside the output buffer, behind the values.
    EXPECT_GE(la, f->out[k].data());
    EXPECT_LE(la + static_cast<size_t>(c.rows) * lw, f->out[k].data() + f->out[k].size());
    ub8 bytes = 0;
    for (ub4 r = 0; r < c.rows; r++) {
      const ub8 len = vxlmqxra2_la_get(la, lw, r);
      if (len != ~0ull) bytes += len;
    }
    c.cols.emplace_back(reinterpret_cast<const char *>(f->out[k].data()), bytes);
    c.lens.emplace_back(reinterpret_cast<const char *>(la), static_cast<size_t>(c.rows) * lw);
  }
  f->commits.push_back(c);
}
void fake_destroy(vxlmqxra_t *) {}

// A stack of one header of the given kind and width.
struct Stack {
  explicit Stack(vxlotp_etype type, ub4 width_bits) {
    mem.resize(sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *));
    s = reinterpret_cast<vxlotp_ehs *>(mem.data());
    s->nenc_vxlotp_ehs = 1;
    s->width_vxlotp_ehs = width_bits;
    eh.type_vxlotp_eh = type;
    eh.has_nulls_vxlotp_eh = FALSE;
    s->encs_vxlotp_ehs[0] = &eh;
  }
  std::vector<ub1> mem;
  vxlotp_ehs *s;
  vxlotp_eh eh{};
};

// A stack whose top header is a VAR header with lengths of lw bytes.
struct VarStack {
  VarStack(ub4 lw, bool nulls) {
    mem.resize(sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *));
    s = reinterpret_cast<vxlotp_ehs *>(mem.data());
    s->nenc_vxlotp_ehs = 1;
    s->width_vxlotp_ehs = 8;
    veh.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    veh.hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = nulls ? TRUE : FALSE;
    veh.lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(lw);
    s->encs_vxlotp_ehs[0] = &veh.hdr_vxlotp_eh_var;
  }
  std::vector<ub1> mem;
  vxlotp_ehs *s;
  vxlotp_eh_var veh{};
};

// The operator's argument record, its master and the fake accessors of one test.
struct Harness {
  void Init() {
    ASSERT_EQ(
        vxlmqxrm_create(&master, mem.scratch, 1, VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_CHUNK),
        RT_OK);
    vxlmrtms_ub_t *ub = nullptr;
    vxlmrtms_ub_create(&ub, 4096);
    args = static_cast<vxlmqxop_sndrslt_args_t *>(calloc(1, vxlmqxop_results_get_args_size()));
    args->base_vxlmqxop_sndrslt_args_t.allocator_vxlmqxop_args_t = &ub->base_vxlmrtms_ub_t;
  }
  void Fini() {
    for (auto &f : fakes) {
      vxlmqxra_common_destroy_columns(&f->base);
      vxlmqxra_cleanup(&f->base);
    }
    vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(
        args->base_vxlmqxop_sndrslt_args_t.allocator_vxlmqxop_args_t));
    free(args);
    vxlmqxrm_destroy(master);
  }

  // An accessor with columns of the given widths (bits).
  Fake *Make(const std::vector<ub4> &widths) {
    fakes.push_back(std::make_unique<Fake>());
    Fake *f = fakes.back().get();
    vxlmqxra_init(&f->base, master, kTileRows, 1, 0, nullptr, fake_destroy, fake_get_in,
                  fake_get_out, fake_commit_in, fake_commit_out, nullptr, nullptr, nullptr);
    for (size_t c = 0; c < widths.size(); c++) {
      EXPECT_EQ(vxlmqxra_setup_column(&f->base, static_cast<ub2>(c + 1), VXLMQXRA_COLUMN_TYPE_COL,
                                      TRUE, widths[c]),
                RT_OK);
      f->out.emplace_back(static_cast<size_t>(kTileRows) * ((widths[c] + 7) / 8));
      f->out_widths.push_back(widths[c]);
    }
    return f;
  }
  // Wires inputs and outputs into the argument record and runs create_args and open.
  ub1 Open(std::vector<Fake *> ins, std::vector<Fake *> outs, ub4 in_ncols) {
    in_refs.assign(ins.size(), vxlmqxop_args_ra_t{});
    out_refs.assign(outs.size(), vxlmqxop_args_ra_t{});
    for (size_t i = 0; i < ins.size(); i++)
      in_refs[i] = {1, &ins[i]->base, nullptr, ins[i]->base.n_cols_vxlmqxra_t, {}};
    for (size_t i = 0; i < outs.size(); i++)
      out_refs[i] = {1, &outs[i]->base, nullptr, outs[i]->base.n_cols_vxlmqxra_t, {}};
    vxlmqxop_args_t *a = &args->base_vxlmqxop_sndrslt_args_t;
    a->n_in_relacs_vxlmqxop_args_t = static_cast<ub4>(ins.size());
    a->in_relacs_vxlmqxop_args_t = in_refs.empty() ? nullptr : in_refs.data();
    a->n_out_relacs_vxlmqxop_args_t = static_cast<ub4>(outs.size());
    a->out_relacs_vxlmqxop_args_t = out_refs.empty() ? nullptr : out_refs.data();
    vxloqc_phyopt_t plan{};
    plan.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_SENDRSLT;
    plan.old_nip_vxloqc_phyopt_t = in_ncols;
    vxlmqxop_results_create_args(a, &plan);
    EXPECT_EQ(args->phy_type_vxlmqxop_sndrslt_args_t, VXLOQC_PHYOPT_TYPE_SENDRSLT);
    EXPECT_EQ(args->in_ncols_vxlmqxop_sndrslt_args_t, in_ncols);
    return vxlmqxop_results_open(a, &state);
  }
  vxlmqxop_status_t Produce() {
    return vxlmqxop_results_produce(&args->base_vxlmqxop_sndrslt_args_t, state);
  }
  void Close() {
    vxlmqxop_results_close(&args->base_vxlmqxop_sndrslt_args_t, state);  // frees the state
    state = nullptr;
  }

  TaskMemory mem;
  vxlmqxrm_t *master = nullptr;
  vxlmqxop_sndrslt_args_t *args = nullptr;
  void *state = nullptr;
  std::vector<std::unique_ptr<Fake>> fakes;
  std::vector<vxlmqxop_args_ra_t> in_refs, out_refs;
};

class SendResultV1Test : public ::testing::Test, public Harness {
 protected:
  void SetUp() override { Init(); }
  void TearDown() override { Fini(); }
};

// String columns need the copy kernels, which a running node registers.
class SendResultV1StringTest : public vxltest::AccessorNodeTest {
 protected:
  // Runs body on a worker of node 1 with a fresh harness.
  void Run(const std::function<void(Harness &)> &body) {
    On(1, [&] {
      Harness h;
      h.Init();
      body(h);
      h.Fini();
    });
  }
};

// Input columns of 8 and 2 bytes holding a pattern that tells every row and byte apart.
void Fill(Fake *in, Stack *a, Stack *b, ub4 rows) {
  in->data.assign(2, {});
  for (ub4 r = 0; r < rows; r++) {
    const ub8 v = 0x0102030405060708ull * (r + 1);
    const ub2 s = static_cast<ub2>(0xA000 + r);
    in->data[0].insert(in->data[0].end(), reinterpret_cast<const ub1 *>(&v),
                       reinterpret_cast<const ub1 *>(&v) + 8);
    in->data[1].insert(in->data[1].end(), reinterpret_cast<const ub1 *>(&s),
                       reinterpret_cast<const ub1 *>(&s) + 2);
  }
  static vxlotp_ehs *encs[2];
  encs[0] = a->s;
  encs[1] = b->s;
  in->encs = encs;
}

TEST_F(SendResultV1Test, TilesAreCopiedWholeAndTheEndOfDataIsCommittedOnce) {
  Stack a(VXLOTP_ETYPE_INTEGER, 64), b(VXLOTP_ETYPE_DSB, 16);
  Fake *in = Make({64, 16});
  Fake *out = Make({64, 16});
  Fill(in, &a, &b, 100);
  in->script = {{kTileRows, false, false}, {0, true, false}, {36, false, false}, {0, false, true}};
  ASSERT_EQ(Open({in}, {out}, 2), 0);
  // Up to the yield point: one tile, nothing held back.
  EXPECT_EQ(Produce(), VXLMQXOP_STATUS_HAS_MORE);
  ASSERT_EQ(out->commits.size(), 1u);
  EXPECT_EQ(in->in_commits, 1);
  EXPECT_EQ(Produce(), VXLMQXOP_STATUS_DONE);
  ASSERT_EQ(out->commits.size(), 3u);
  EXPECT_EQ(in->in_commits, 2);
  EXPECT_EQ((std::vector<ub4>{out->commits[0].rows, out->commits[1].rows, out->commits[2].rows}),
            (std::vector<ub4>{kTileRows, 36, 0}));
  EXPECT_EQ((std::vector<bool>{out->commits[0].eod, out->commits[1].eod, out->commits[2].eod}),
            (std::vector<bool>{false, false, true}));
  // Every byte of every row, in order, and nothing past the rows.
  for (size_t c = 0; c < 2; c++) {
    const std::string all = out->commits[0].cols[c] + out->commits[1].cols[c];
    EXPECT_EQ(all,
              std::string(reinterpret_cast<const char *>(in->data[c].data()), in->data[c].size()))
        << c;
  }
  Close();
}

TEST_F(SendResultV1Test, AFirstTileAtTheEndOfDataCommitsOneEndTileAndReportsDone) {
  Stack a(VXLOTP_ETYPE_INTEGER, 64), b(VXLOTP_ETYPE_DSB, 16);
  Fake *in = Make({64, 16});
  Fake *out = Make({64, 16});
  Fill(in, &a, &b, 0);
  ASSERT_EQ(Open({in}, {out}, 2), 0);
  EXPECT_EQ(Produce(), VXLMQXOP_STATUS_DONE);
  ASSERT_EQ(out->commits.size(), 1u);
  EXPECT_TRUE(out->commits[0].eod);
  EXPECT_EQ(out->commits[0].rows, 0u);
  EXPECT_EQ(in->in_commits, 0);
  Close();
}

TEST_F(SendResultV1Test, MoreThanOneInputWarnsAndGoesOnWithTheFirstWhileNoneIsRefused) {
  Stack a(VXLOTP_ETYPE_INTEGER, 64), b(VXLOTP_ETYPE_DSB, 16);
  {
    SCOPED_TRACE("two inputs, one output");
    Fake *in = Make({64, 16});
    Fake *other = Make({64});
    Fake *out = Make({64, 16});
    Fill(in, &a, &b, 10);
    in->script = {{10, false, false}};
    ASSERT_EQ(Open({in, other}, {out}, 3), 0);
    EXPECT_EQ(Produce(), VXLMQXOP_STATUS_DONE);
    ASSERT_EQ(out->commits.size(), 2u);
    EXPECT_EQ(out->commits[0].rows, 10u);
    Close();
  }
  Fake *in = Make({64, 16});
  Fake *out = Make({64, 16});
  Fake *narrow = Make({64});
  EXPECT_NE(Open({}, {out}, 2), 0) << "no input";
  EXPECT_EQ(state, nullptr);
  EXPECT_NE(Open({in}, {}, 2), 0) << "no output";
  EXPECT_NE(Open({narrow}, {out}, 1), 0) << "fewer input columns than the output has";
}

TEST_F(SendResultV1Test, ATileItCannotCarryStopsItWithErrorAndTheInputIsStillConsumed) {
  Stack a(VXLOTP_ETYPE_INTEGER, 64), b(VXLOTP_ETYPE_DSB, 16), var(VXLOTP_ETYPE_VAR, 8),
      wide(VXLOTP_ETYPE_DSB, 32), nulls(VXLOTP_ETYPE_DSB, 16);
  nulls.eh.has_nulls_vxlotp_eh = TRUE;
  const struct {
    const char *name;
    Stack *second;
    ub4 rows;
    bool refuse_out;
  } cases[] = {
      {"a variable-length column without lengths", &var, 10, false},
      {"a column wider than its output column", &wide, 10, false},
      {"a column with NULLs whose tile brings no NULL bits", &nulls, 10, false},
      {"more rows than an output tile", &b, kTileRows + 1, false},
      {"no output tile", &b, 10, true},
  };
  VarStack var_lens(1, true);
  var.s = var_lens.s;  // a variable-length column whose tile brings no lengths
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fake *in = Make({64, 32});
    Fake *out = Make({64, 16});
    Fill(in, &a, c.second, c.rows * 2);
    in->script = {{c.rows, false, false}, {c.rows, false, false}};
    out->refuse_out = c.refuse_out;
    ASSERT_EQ(Open({in}, {out}, 2), 0);
    EXPECT_EQ(Produce(), VXLMQXOP_STATUS_DONE | VXLMQXOP_STATUS_ERROR);
    EXPECT_EQ(in->in_commits, 2);
    // Only the end of the result is committed, with no rows.
    if (!c.refuse_out) {
      ASSERT_EQ(out->commits.size(), 1u);
      EXPECT_TRUE(out->commits[0].eod);
      EXPECT_EQ(out->commits[0].rows, 0u);
    } else {
      EXPECT_TRUE(out->commits.empty());
    }
    Close();
  }
}

// Strings with 1- and 2-byte lengths: empty values, NULLs (an all-ones length taking no
// bytes) and values up to the longest, over two tiles; the output tile gets the values back
// to back and the lengths unchanged, handed to the writer in the info record.
TEST_F(SendResultV1StringTest, StringsGoOutWithTheirLengthsNullsAndEmptyValues) {
  constexpr ub4 kMax = 40;
  for (ub4 lw : {1u, 2u})
    Run([&](Harness &t) {
      SCOPED_TRACE(lw);
      Stack a(VXLOTP_ETYPE_INTEGER, 64);
      VarStack var(lw, true);
      Fake *in = t.Make({64, 8 * kMax});
      Fake *out = t.Make({64, 8 * kMax + VXLMQXRA_VAR_LEN_BITS});
      const ub4 rows = 100;
      in->data.assign(2, {});
      in->lens.assign(2, {});
      in->lws = {0, lw};
      std::vector<std::string> values;
      for (ub4 r = 0; r < rows; r++) {
        const ub8 v = r * 0x10001ull;
        in->data[0].insert(in->data[0].end(), reinterpret_cast<const ub1 *>(&v),
                           reinterpret_cast<const ub1 *>(&v) + 8);
        const bool null = r % 7 == 3;
        std::string s = null || r % 5 == 0
                            ? std::string()
                            : std::string(r % (kMax + 1), static_cast<char>('a' + r % 26));
        if (r == 1) s = std::string(kMax, 'z');
        values.push_back(s);
        in->data[1].insert(in->data[1].end(), s.begin(), s.end());
        const ub2 len = null ? static_cast<ub2>(0xFFFF) : static_cast<ub2>(s.size());
        in->lens[1].insert(in->lens[1].end(), reinterpret_cast<const ub1 *>(&len),
                           reinterpret_cast<const ub1 *>(&len) + lw);
      }
      vxlotp_ehs *encs[2] = {a.s, var.s};
      in->encs = encs;
      in->script = {{kTileRows, false, false}, {rows - kTileRows, false, false}};
      ASSERT_EQ(t.Open({in}, {out}, 2), 0);
      EXPECT_EQ(t.Produce(), VXLMQXOP_STATUS_DONE);
      ASSERT_EQ(out->commits.size(), 3u);
      std::string got_values, got_lens, got_fixed;
      for (int k = 0; k < 2; k++) {
        got_fixed += out->commits[k].cols[0];
        got_values += out->commits[k].cols[1];
        got_lens += out->commits[k].lens[1];
      }
      EXPECT_EQ(got_fixed, std::string(in->data[0].begin(), in->data[0].end()));
      EXPECT_EQ(got_values, std::string(in->data[1].begin(), in->data[1].end()));
      EXPECT_EQ(got_lens, std::string(in->lens[1].begin(), in->lens[1].end()));
      t.Close();
    });
}

// Strings longer in sum than the output column holds stop the operator rather than run past
// its buffer.
TEST_F(SendResultV1StringTest, StringsLongerThanTheOutputTileHoldsStopItWithError) {
  Run([&](Harness &t) {
    Stack a(VXLOTP_ETYPE_INTEGER, 64);
    VarStack var(1, false);
    Fake *in = t.Make({64, 8 * 200});
    Fake *out = t.Make({64, 8 * 4 + VXLMQXRA_VAR_LEN_BITS});  // room for 4 bytes a row
    in->data.assign(2, {});
    in->lens.assign(2, {});
    in->lws = {0, 1};
    for (ub4 r = 0; r < 10; r++) {
      in->data[0].resize(in->data[0].size() + 8, static_cast<ub1>(r));
      in->data[1].resize(in->data[1].size() + 200, 'q');
      in->lens[1].push_back(200);
    }
    vxlotp_ehs *encs[2] = {a.s, var.s};
    in->encs = encs;
    in->script = {{10, false, false}};
    ASSERT_EQ(t.Open({in}, {out}, 2), 0);
    EXPECT_EQ(t.Produce(), VXLMQXOP_STATUS_DONE | VXLMQXOP_STATUS_ERROR);
    ASSERT_EQ(out->commits.size(), 1u);
    EXPECT_EQ(out->commits[0].rows, 0u);
    t.Close();
  });
}

}  // namespace

}  // namespace qexec_send_result_v1_test
