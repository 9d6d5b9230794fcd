// Changes by primary key: groups, splits, deletes, missing keys and order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "colstore/reads/query_metadata.h"
#include "support/log_capture.h"
#include "transaction_test_support.h"

namespace colstore_transaction_pkey_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::TxnTest;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;
constexpr vxlmdlqt_meta_status_t kOk = VXLMDLQT_META_STATUS_OK;

// Table: key, nullable value, row id. Change chunks add the change type.
const std::vector<Col> kTable = {Col{8, false}, Col{8, true}, Col{8, false}};
const std::vector<Col> kChange = {Col{8, false}, Col{8, true}, Col{8, false}, Col{1, false}};

Row TRow(ub8 key) {
  return {Cell(key), key % 3 == 0 ? Cell() : Cell(key * 7), Cell(key + 1000000)};
}
Row CRow(ub8 key, ub1 type, ub8 value = 0) {
  return {Cell(key), Cell(value), Cell(key + 1000000), Cell(type)};
}

// One loaded unit of the given keys (ascending) in partition 1, from scn 2.
vxlmdl_rel *Table(vxlocot_oid_t oid, const std::vector<ub8> &keys) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1, {0});
  std::vector<Row> rows;
  for (ub8 k : keys) rows.push_back(TRow(k));
  txntest::AddLoaded(rel, 1, txntest::BuildData(kTable, rows, 4096),
                     {{1, 0, 2, kCur, 0, static_cast<ub4>(keys.size())}});
  return rel;
}

std::vector<ub8> Keys(ub8 from, ub8 step, ub4 n) {
  std::vector<ub8> k;
  for (ub4 i = 0; i < n; i++) k.push_back(from + step * i);
  return k;
}

// Applies one record of change rows at scn by key.
txntest::Applied Apply(vxlmdl_rel *rel, ub8 scn, const std::vector<Row> &rows, ub8 uuid = 0,
                       const std::vector<Col> &shape = kChange) {
  return txntest::Apply(rel, {{uuid, scn, 0, static_cast<ub4>(rows.size())}}, rows, shape,
                        txntest::By::kKey, 4096);
}

std::vector<ub8> SeenKeys(vxlmdl_rel *rel, ub8 scn) {
  std::vector<ub8> k;
  for (const Row &r : txntest::ReadPart(rel, 1, scn)) k.push_back(*r[0]);
  return k;
}

TEST_F(TxnTest, GrownUnitsAreSortedAndSplitWithoutAnEmptyPiece) {
  struct Case {
    ub4 stored, inserted;
    std::vector<ub4> pieces;
  };
  std::vector<Case> cases = {
      {80, 30, {56, 54}}, {80, 21, {51, 50}}, {6300, 100, std::vector<ub4>(80, 80)}};
  vxlocot_oid_t oid = 601;
  for (const Case &c : cases) {
    On(0, [&] {
      vxlmdl_rel *rel = Table(oid++, Keys(0, 10, c.stored));
      std::vector<Row> rows;
      for (ub8 k : Keys(5, 10, c.inserted)) rows.push_back(CRow(k, insert_vxlodl_row_change));
      const txntest::Applied a = Apply(rel, 5, rows);
      ASSERT_EQ(a.status, kOk);
      const std::vector<Version> &vs = a.versions;
      ASSERT_EQ(vs.size(), c.pieces.size()) << c.stored << "+" << c.inserted;
      ub4 first = 0;
      for (size_t i = 0; i < vs.size(); i++) {
        EXPECT_EQ(vs[i].nrows, c.pieces[i]);
        EXPECT_EQ(vs[i].first, first);
        EXPECT_EQ(vs[i].uuid,
                  i == 0 ? 1u : 1u + i);  // the first keeps its id, the rest take new ones
        first += vs[i].nrows;
      }
      std::vector<ub8> want = Keys(0, 10, c.stored);
      for (ub8 k : Keys(5, 10, c.inserted)) want.push_back(k);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(SeenKeys(rel, 5), want);
      EXPECT_EQ(SeenKeys(rel, 4), Keys(0, 10, c.stored));
      // NULL bits went with their rows through the key sort.
      for (const Row &r : txntest::ReadPart(rel, 1, 5)) {
        if (*r[0] % 10 == 0) {
          EXPECT_EQ(r, TRow(*r[0]));
        }
      }
      // A later change lands in the piece that holds its key.
      if (c.pieces.size() == 2) {
        const txntest::Applied a2 = Apply(rel, 6, {CRow(780, replace_vxlodl_row_change, 9)});
        EXPECT_EQ(a2.status, kOk);
        ASSERT_EQ(a2.versions.size(), 1u);
        EXPECT_EQ(a2.versions[0].uuid, 2u);
      }
      vxlmdlq_rel_destroy(rel);
    });
  }
}

TEST_F(TxnTest, DeletingEveryRowOfAUnitLeavesAnEmptyVersion) {
  On(0, [] {
    vxlmdl_rel *rel = Table(610, Keys(0, 1, 20));
    std::vector<Row> rows;
    for (ub8 k = 0; k < 20; k++) rows.push_back(CRow(k, delete_vxlodl_row_change));
    const txntest::Applied a = Apply(rel, 5, rows);
    EXPECT_EQ(a.status, kOk);
    ASSERT_EQ(a.versions.size(), 1u);
    EXPECT_EQ(a.versions[0].nrows, 0u);
    EXPECT_TRUE(SeenKeys(rel, 5).empty());
    EXPECT_EQ(SeenKeys(rel, 4).size(), 20u);
    vxlmdlq_rel_destroy(rel);
  });
}

// Each change applies to the stored row it names: a replacement of a key not stored is an
// insert, a delete of one changes nothing, also in a unit without a version (keys below every
// unit); the stored rows named are replaced or removed.
// A delete or replacement of a key that is not stored means the host's table and the node's
// differ: the message is refused whole, whichever of its units the missing key falls in, and
// the host learns it from the status.
TEST_F(TxnTest, ChangesNamingNoStoredKeyRefuseTheMessageWhole) {
  On(0, [] {
    const std::vector<std::vector<std::pair<ub8, ub1>>> cases = {
        {{3, delete_vxlodl_row_change}},  // below every unit
        {{45, replace_vxlodl_row_change}},
        {{50, replace_vxlodl_row_change}, {55, delete_vxlodl_row_change}},
        {{10, replace_vxlodl_row_change},
         {60, delete_vxlodl_row_change},
         {305, delete_vxlodl_row_change}},  // the last past every unit
    };
    for (size_t i = 0; i < cases.size(); i++) {
      SCOPED_TRACE(i);
      vxlmdl_rel *rel = Table(static_cast<vxlocot_oid_t>(611 + 100 * i), Keys(10, 10, 30));
      std::vector<Row> rows;
      for (const auto &[k, t] : cases[i]) rows.push_back(CRow(k, t, 4));
      EXPECT_EQ(Apply(rel, 5, rows).status, VXLMDLQT_META_STATUS_CP_PKEY_NOT_FOUND);
      std::vector<ub8> seen = SeenKeys(rel, 5);
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, Keys(10, 10, 30));
      for (const Row &r : txntest::ReadPart(rel, 1, 5))
        if (*r[0] == 50) {
          EXPECT_NE(r[1], Cell(4));
        }
      EXPECT_EQ(txntest::Collect(rel, 100, 100).cp_status_vxlodl_gc_stats,
                VXLODL_CP_STATUS_CP_ERR_STOPPED);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

TEST_F(TxnTest, KeysBelowEveryUnitFormAGroupOfUnitZero) {
  On(0, [] {
    vxlmdl_rel *rel = Table(612, Keys(1000, 10, 10));
    vxlmdlqt_meta_t *m = txntest::Meta(rel);
    ub8 keys[] = {3, 7, 1000, 1005, 2000};
    std::vector<ub8> ids;
    std::vector<ub4> counts, firsts;
    vxlmdlqt_meta__get_uuids(m, reinterpret_cast<ub1 *>(keys), 5, 0, &ids, &counts, &firsts);
    EXPECT_EQ(ids, (std::vector<ub8>{0, 1}));
    EXPECT_EQ(counts, (std::vector<ub4>{2, 3}));
    EXPECT_EQ(firsts, (std::vector<ub4>{0, 2}));
    const txntest::Applied a =
        Apply(rel, 5, {CRow(3, insert_vxlodl_row_change), CRow(7, insert_vxlodl_row_change)});
    EXPECT_EQ(a.status, kOk);
    ASSERT_EQ(a.versions.size(), 1u);
    EXPECT_EQ(a.versions[0].uuid, 0u);
    EXPECT_EQ(a.versions[0].nrows, 2u);
    EXPECT_EQ(SeenKeys(rel, 5).size(), 12u);
    vxlmdlq_rel_destroy(rel);
  });
}

// Changes read row ids as 8-byte words: a narrower row-id column is refused, also into a table
// with no stored rows to compare it with, where the new versions would keep it as it came. Key
// columns and row ids name rows: flagged with NULL bits where the stored rows are not (or where
// there are none), they are taken where none of them is NULL, into versions that keep the stored
// rows' flags, and a NULL there is refused.
TEST_F(TxnTest, ARowIdOrKeyColumnThatCannotNameRowsRefusesAChangeByKey) {
  struct Case {
    Col key, rid;
    bool loaded;
    bool null;            // the second row is NULL in the flagged key or row-id column
    const char *refusal;  // nullptr: applied
  };
  const char *kind = "a column of another kind, width, exponent or character set";
  const char *null = "a NULL in a key or row-id column";
  const std::vector<Case> cases = {
      {Col{8}, Col{1}, false, false, "row ids that are not 8 bytes"},
      {Col{8}, Col{2}, false, false, "row ids that are not 8 bytes"},
      {Col{8}, Col{4}, false, false, "row ids that are not 8 bytes"},
      {Col{8}, Col{4}, true, false, kind},
      {Col{8}, Col{8, true}, false, false, nullptr},
      {Col{8}, Col{8, true}, true, false, nullptr},
      {Col{8, true}, Col{8}, false, false, nullptr},
      {Col{8, true}, Col{8}, true, false, nullptr},
      {Col{8, true}, Col{8, true}, true, false, nullptr},
      {Col{8}, Col{8, true}, false, true, null},
      {Col{8}, Col{8, true}, true, true, null},
      {Col{8, true}, Col{8}, false, true, null},
      {Col{8, true}, Col{8}, true, true, null},
      {Col{8}, Col{8}, false, false, nullptr},
  };
  vxlocot_oid_t oid = 640;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "key " << c.key.bytes << (c.key.nullable ? " nullable" : "") << ", row ids "
                 << c.rid.bytes << (c.rid.nullable ? " nullable" : "") << ", loaded " << c.loaded
                 << (c.null ? ", a NULL" : ""));
    On(0, [&] {
      vxlmdl_rel *rel = c.loaded ? Table(oid++, {10, 20}) : txntest::MakeTable(oid++, 1, {0});
      const std::vector<Col> shape = {c.key, Col{8, true}, c.rid, Col{1, false}};
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
      const Cell key7 = c.null && c.key.nullable ? Cell() : Cell(7);
      const Cell rid7 = c.null && !c.key.nullable ? Cell() : Cell(7);
      const txntest::Applied a = Apply(rel, 5,
                                       {{Cell(3), Cell(1), Cell(3), Cell(insert_vxlodl_row_change)},
                                        {key7, Cell(2), rid7, Cell(insert_vxlodl_row_change)}},
                                       0, shape);
      std::vector<ub8> stored = c.loaded ? std::vector<ub8>{10, 20} : std::vector<ub8>{};
      if (c.refusal == nullptr) {
        EXPECT_EQ(a.status, kOk) << log.Text();
        // The versions flag NULLs in the value alone, as the stored rows do.
        EXPECT_EQ(a.flagged, (std::vector<bool>{false, true, false}));
        stored.insert(stored.begin(), {3, 7});
        std::vector<ub8> seen = SeenKeys(rel, 5);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, stored);
      } else {
        EXPECT_EQ(a.status, VXLMDLQT_META_STATUS_CP_ERROR);
        EXPECT_NE(log.Text().find(std::string("refused: ") + c.refusal), std::string::npos)
            << log.Text();
        EXPECT_EQ(SeenKeys(rel, 5), stored);
      }
      vxlmdlq_rel_destroy(rel);
    });
  }
}

// Keys below every unit's first key and keys from unit 0's own first key on are one group of
// unit 0: when the first part splits the unit, a change in the second still finds its row.
TEST_F(TxnTest, RowsBelowAndWithinUnitZeroAreOneGroup) {
  On(0, [] {
    vxlmdl_rel *rel = Table(614, Keys(100000, 10, 30));
    std::vector<Row> first;
    for (ub8 k : Keys(1000, 10, 90)) first.push_back(CRow(k, insert_vxlodl_row_change, 1));
    ASSERT_EQ(Apply(rel, 5, first).status, kOk);  // unit 0: 90 rows from key 1000 on
    std::vector<Row> second;
    for (ub8 k : Keys(500, 1, 20)) second.push_back(CRow(k, insert_vxlodl_row_change, 2));
    second.push_back(CRow(1890, replace_vxlodl_row_change, 4));
    EXPECT_EQ(Apply(rel, 6, second).status, kOk);
    std::vector<ub8> seen = SeenKeys(rel, 6);
    std::sort(seen.begin(), seen.end());
    std::vector<ub8> want = Keys(500, 1, 20);
    for (ub8 k : Keys(1000, 10, 90)) want.push_back(k);
    for (ub8 k : Keys(100000, 10, 30)) want.push_back(k);
    EXPECT_EQ(seen, want);
    for (const Row &r : txntest::ReadPart(rel, 1, 6))
      if (*r[0] == 1890) {
        EXPECT_EQ(r[1], Cell(4));
      }
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, AnOutOfOrderKeyMessageStopsEveryLaterOne) {
  On(0, [] {
    vxlmdl_rel *rel = Table(613, Keys(0, 10, 10));
    EXPECT_EQ(Apply(rel, 8, {CRow(5, insert_vxlodl_row_change)}).status, kOk);
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    EXPECT_EQ(Apply(rel, 7, {CRow(15, insert_vxlodl_row_change)}).status,
              VXLMDLQT_META_STATUS_CP_ERROR);
    EXPECT_NE(log.Text().find("Received changes that are in the past\n"), std::string::npos)
        << log.Text();
    const txntest::Applied ignored = Apply(rel, 9, {CRow(25, insert_vxlodl_row_change)});
    EXPECT_EQ(ignored.status, VXLMDLQT_META_STATUS_CP_ERROR);
    EXPECT_TRUE(ignored.versions.empty());
    std::vector<ub8> want = Keys(0, 10, 10);
    want.push_back(5);
    std::sort(want.begin(), want.end());
    std::vector<ub8> seen = SeenKeys(rel, 100);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, want);
    vxlmdlq_rel_destroy(rel);
  });
}

// A value column loaded at several widths (each chunk in the narrowest width its values fit, NULL
// bits in some chunks only) takes changes by key at any width of its kind: every stored row a
// change merges keeps its value, whatever the widths of its chunk and of the message, and the
// message's values keep theirs. The apply step alone refuses a value column of another exponent
// (the node rescales such a message to the stored exponent before it applies it), the table as it
// was.
TEST_F(TxnTest, ValueColumnsOfEveryWidthTakeChangesByKey) {
  On(0, [] {
    using Load = txntest::WidthLoad;
    struct Case {
      const char *what;
      std::vector<Load> loads;  // one unit each, keys 1000 * i + 1 .. 3
      Col change;               // the message's value column
      bool split;               // the first unit grows past a unit's size
      const char *refusal;      // nullptr: applied
    };
    const std::vector<Load> up = {{1, true}, {2, false}, {8, false}};
    const std::vector<Load> down = {{8, false}, {2, true}, {1, false}};
    const std::vector<Case> cases = {
        {"1, 2, 8 bytes; 1-byte changes", up, Col{1, false}, false, nullptr},
        {"1, 2, 8 bytes; 8-byte changes", up, Col{8, true}, false, nullptr},
        {"1, 2, 8 bytes; 2-byte changes, split", up, Col{2, true}, true, nullptr},
        {"8, 2, 1 bytes; 1-byte changes, split", down, Col{1, false}, true, nullptr},
        {"8, 2, 1 bytes; 8-byte changes", down, Col{8, false}, false, nullptr},
        {"2 bytes; 1-byte changes, split", {{2, false}}, Col{1, true}, true, nullptr},
        {"1 byte; 8-byte changes, split", {{1, false}}, Col{8, false}, true, nullptr},
        {"1, 8 bytes; 2-byte changes of another exponent",
         {{1, false}, {8, false}},
         Col{2, false, 2},
         false,
         "refused: a column of another kind, width, exponent or character set"},
        {"8 bytes; 4-byte changes of another exponent",
         {{8, true}},
         Col{4, true, -1},
         false,
         "refused: a column of another kind, width, exponent or character set"},
    };
    auto lo = txntest::WidthMin;
    auto hi = txntest::WidthMax;
    auto cell = txntest::CellOf;
    vxlocot_oid_t oid = 530;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      vxlmdl_rel *rel = txntest::MakeTable(oid++, 1, {0});
      auto want = txntest::LoadWidths(
          rel, c.loads,
          [](ub8 key, Cell v) {
            return Row{Cell(key), v, Cell(key + 1000000)};
          },
          [](Col v) {
            return std::vector<Col>{Col{8, false}, v, Col{8, false}};
          });
      const auto before = want;
      // In every unit: its first row replaced by the message width's lowest value, its second
      // deleted, its third kept as stored, a new row of the highest value (or a NULL).
      std::vector<Row> rows;
      auto change = [&](ub8 key, vxlodl_row_change t, std::optional<sb8> v) {
        rows.push_back({Cell(key), cell(v), Cell(key + 1000000), Cell(static_cast<ub1>(t))});
        want.erase(
            std::remove_if(want.begin(), want.end(), [&](const auto &w) { return w.first == key; }),
            want.end());
        if (t != delete_vxlodl_row_change) want.emplace_back(key, v);
      };
      const ub4 m = c.change.bytes;
      for (ub4 i = 0; i < c.loads.size(); i++) {
        change(1000 * i + 1, replace_vxlodl_row_change, lo(m));
        change(1000 * i + 2, delete_vxlodl_row_change, 0);
        change(1000 * i + 4, insert_vxlodl_row_change,
               c.change.nullable ? std::nullopt : std::optional<sb8>(hi(m)));
      }
      if (c.split) {
        // Sorted by key and split with the kernels of the output's value width.
        for (ub8 key = 10; key < 130; key++)
          change(key, insert_vxlodl_row_change, static_cast<sb8>(key % 100) - 50);
      }
      std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return *a[0] < *b[0]; });
      std::sort(want.begin(), want.end());
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
      const std::vector<Col> shape = {Col{8, false}, c.change, Col{8, false}, Col{1, false}};
      const txntest::Applied applied = Apply(rel, 5, rows, 0, shape);
      if (c.refusal == nullptr) {
        EXPECT_EQ(applied.status, kOk) << log.Text();
        if (c.split) {
          EXPECT_GT(applied.versions.size(), c.loads.size());
        }
        EXPECT_EQ(txntest::ValuesOf(rel, 100, 0, 1), want);
      } else {
        EXPECT_EQ(applied.status, VXLMDLQT_META_STATUS_CP_ERROR);
        EXPECT_NE(log.Text().find(c.refusal), std::string::npos) << log.Text();
        EXPECT_EQ(txntest::ValuesOf(rel, 100, 0, 1), before);
      }
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// The keys (sign-extended from each chunk's key width) of the rows of partition 1 seen at scn,
// sorted, with their values.
std::vector<std::pair<sb8, Cell>> SignedRows(vxlmdl_rel *rel, ub8 scn) {
  std::vector<std::pair<sb8, Cell>> out;
  vxlmdl_part *part = vxlmdl_rel_get_part(txntest::Meta(rel)->rel_vxlmdlqt_meta, 1);
  vxlmdl_part_iter pit;
  vxlmdl_part_iter_setup(part, &pit);
  vxlodl_cnk *u = nullptr;
  while (vxlmdl_part_iter_next(&pit, &u) == OK_VXLOCOT_RET && u != nullptr) {
    const ub4 bits = u->cm_vxlodl_cnk->vecs_vxlodl_cnk[0]->estack_vxlodl_vec->width_vxlotp_ehs;
    for (const Row &r : txntest::ReadUu(u, scn)) {
      out.emplace_back(txntest::SignExtend(*r[0], bits), r[1]);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Col> KeyedShape(ub4 key_bytes, bool change) {
  std::vector<Col> c = change ? kChange : kTable;
  c[0].bytes = key_bytes;
  return c;
}

TEST_F(TxnTest, KeysWidenToAWiderChunkAndChangesOfEveryWidthFindTheirRows) {
  On(0, [] {
    // Every narrower decimal key width into every wider one: the narrow unit holds the narrow
    // width's extremes, a wide unit keys above and one keys below them (a zero fill of the
    // negative keys would make the units overlap and stop changes). Changes by key at the
    // narrow width, at the wide one, and at the wide one into a table of narrow keys only.
    enum class Then { kWideUnitsNarrowChange, kWideUnitsWideChange, kWideChangeOnly };
    const ub4 widths[] = {1, 2, 4, 8};
    vxlocot_oid_t oid = 560;
    for (ub4 narrow : widths) {
      for (ub4 wide : widths) {
        if (wide <= narrow) continue;
        for (Then then :
             {Then::kWideUnitsNarrowChange, Then::kWideUnitsWideChange, Then::kWideChangeOnly}) {
          SCOPED_TRACE(testing::Message()
                       << narrow << " into " << wide << " bytes, case " << static_cast<int>(then));
          const sb8 lo = narrow == 8 ? INT64_MIN : -(sb8{1} << (8 * narrow - 1));
          const sb8 hi = narrow == 8 ? INT64_MAX : (sb8{1} << (8 * narrow - 1)) - 1;
          auto k = [](sb8 x) { return Cell(static_cast<ub8>(x)); };
          // Row ids of their own: a change finds its row by key among rows of its row id.
          auto rid = [](sb8 x) { return Cell(static_cast<ub8>(x) + 1000000); };
          auto table_row = [&](sb8 x) { return Row{k(x), Cell(7), rid(x)}; };
          auto change = [&](sb8 x, vxlodl_row_change t, ub8 v) {
            return Row{k(x), Cell(v), rid(x), Cell(static_cast<ub1>(t))};
          };
          vxlmdl_rel *rel = txntest::MakeTable(oid++, 1, {0});
          std::vector<std::pair<sb8, Cell>> want;
          auto load = [&](ub4 bytes, ub8 uuid, std::vector<sb8> keys) {
            std::vector<Row> rows;
            for (sb8 x : keys) {
              rows.push_back(table_row(x));
              want.emplace_back(x, Cell(7));
            }
            txntest::AddLoaded(rel, 1, txntest::BuildData(KeyedShape(bytes, false), rows, 4096),
                               {{uuid, 0, 2, kCur, 0, static_cast<ub4>(keys.size())}});
          };
          load(narrow, 1, {lo, -1, 0, 1, hi});
          if (then != Then::kWideChangeOnly) {
            load(wide, 2, {hi + 1, hi + 5});
            load(wide, 3, {lo - 10, lo - 5});
            EXPECT_EQ(txntest::Meta(rel)->status_vxlmdlqt_meta, kOk);
          }
          EXPECT_EQ(txntest::Meta(rel)->pkey_size_vxlmdlqt_meta,
                    then == Then::kWideChangeOnly ? narrow : wide);
          auto set = [&](sb8 x, Cell v) {
            for (auto &w : want)
              if (w.first == x) w.second = v;
          };
          auto drop = [&](sb8 x) {
            want.erase(std::remove_if(want.begin(), want.end(),
                                      [&](const auto &w) { return w.first == x; }),
                       want.end());
          };
          std::vector<Row> rows = {change(lo, replace_vxlodl_row_change, 5),
                                   change(hi, delete_vxlodl_row_change, 0),
                                   change(-1, replace_vxlodl_row_change, 6)};
          set(lo, Cell(5));
          drop(hi);
          set(-1, Cell(6));
          if (then == Then::kWideUnitsWideChange) {
            rows.push_back(change(hi + 1, replace_vxlodl_row_change, 8));
            rows.push_back(change(lo - 5, delete_vxlodl_row_change, 0));
            set(hi + 1, Cell(8));
            drop(lo - 5);
          }
          if (then == Then::kWideChangeOnly) {
            rows.push_back(change(hi + 3, insert_vxlodl_row_change, 9));
            want.emplace_back(hi + 3, Cell(9));
          }
          if (then == Then::kWideUnitsNarrowChange) {
            // Grows the narrow unit past a unit's size: sorted by key and split at the wide width.
            for (sb8 x = 2; x < 102; x++) {
              rows.push_back(change(x, insert_vxlodl_row_change, 9));
              want.emplace_back(x, Cell(9));
            }
          }
          // A host sends a record's rows in key order.
          std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return static_cast<sb8>(*a[0]) < static_cast<sb8>(*b[0]);
          });
          const ub4 msg = then == Then::kWideUnitsNarrowChange ? narrow : wide;
          const txntest::Applied applied = Apply(rel, 5, rows, 0, KeyedShape(msg, true));
          EXPECT_EQ(applied.status, kOk);
          if (then == Then::kWideUnitsNarrowChange) {
            EXPECT_EQ(applied.versions.size(), 2u);
          }
          EXPECT_EQ(txntest::Meta(rel)->pkey_size_vxlmdlqt_meta, wide);
          std::sort(want.begin(), want.end());
          EXPECT_EQ(SignedRows(rel, 100), want);
          vxlmdlq_rel_destroy(rel);
        }
      }
    }
  });
}

}  // namespace

}  // namespace colstore_transaction_pkey_test
