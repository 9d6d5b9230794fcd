// Drives the top-k heap kernels as the top-k operator does, over random multi-key ORDER BY ...
// LIMIT k cases, and prints every input row and the kept rows after each tile for
// topk_heap_check.py to compare with Python's sorted()[:k].
//
// Per tile: the first key column's kernel takes every row of the tile against the heap of the
// rows kept so far; while a key column reports ties, the next one decides among them on an
// empty heap for the places left; while the first key's heap is short, the combine pushes the
// rows tied on every key (as many as places remain) and the later key columns' heaps back into
// it. Newcomers then take free output slots (the top-k value copy writes them, NULL keys as
// their marker), and the heap's row ids become output slots. Some cases end as a sorted result
// does: the kept rows put in order with the key comparison and the key swap. Cases without a
// LIMIT (k printed as -1) append every tile with the value copy and sort the whole output.
//
// Output, one record a line, fields separated by spaces:
//   case <id> <k> <nkeys>               then per key: key <GT|LT> <kind>
//   row <number> <value>...             an input row (the number counts rows of the case)
//   kept <tile> <number> <value>...     a row kept after a tile
//   sorted <number> <value>...          the result in its final order
//   bad <text>                          a driver-side consistency failure
//   end
// Values: N for NULL; integers and dictionary codes in decimal; FLOAT and DOUBLE in C99 hex
// (nan, inf); decimals as their limbs, lowest first, joined by ':'; padded strings as hex
// bytes, '-' for the empty string. Generated keys include the values a NULL row is held as
// (0 unsigned, code 0, the signed minimum, the lowest finite floats) and negative infinity: a
// NULL must still order before them.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/sort/topk_heap.h"
#include "kernels/sort/topk_kernels.h"
#include "topk_heap_columns.h"

namespace {

using namespace vxltest;

vxlmpr_ctx_t reg;

const char *KindName(KeyKind k) {
  switch (k) {
    case KeyKind::kUnsigned:
      return "u";
    case KeyKind::kSigned:
      return "s";
    case KeyKind::kFloat:
      return "f";
    case KeyKind::kDouble:
      return "d";
    case KeyKind::kDsb16:
    case KeyKind::kDsb32:
      return "dec";
    case KeyKind::kDict:
      return "dict";
    case KeyKind::kPadded:
      return "pad";
  }
  return "?";
}

ub8 LoadUnsigned(const ub1 *p, size_t n) {
  ub8 v = 0;
  memcpy(&v, p, n);
  return v;
}

std::string Text(const KeyType &kt, const ub1 *p) {
  char buf[128];
  switch (kt.kind) {
    case KeyKind::kUnsigned:
    case KeyKind::kDict:
      snprintf(buf, sizeof buf, "%" PRIu64, LoadUnsigned(p, kt.code_bytes));
      return buf;
    case KeyKind::kSigned: {
      const int shift = 64 - 8 * static_cast<int>(kt.width);
      snprintf(buf, sizeof buf, "%" PRId64,
               static_cast<int64_t>(LoadUnsigned(p, kt.width) << shift) >> shift);
      return buf;
    }
    case KeyKind::kFloat:
    case KeyKind::kDouble: {
      double d;
      if (kt.kind == KeyKind::kFloat) {
        float f;
        memcpy(&f, p, 4);
        d = f;
      } else {
        memcpy(&d, p, 8);
      }
      if (std::isnan(d)) return "nan";
      snprintf(buf, sizeof buf, "%a", d);
      return buf;
    }
    case KeyKind::kDsb16:
    case KeyKind::kDsb32: {
      std::string s;
      for (size_t w = 0; w < kt.width / 4; ++w) {
        sb4 limb;
        memcpy(&limb, p + 4 * w, 4);
        s += (w ? ":" : "") + std::to_string(limb);
      }
      return s;
    }
    case KeyKind::kPadded: {
      const ub8 len = LoadUnsigned(p, kt.code_bytes);
      if (len > kt.width - kt.code_bytes) return "bad-length";
      if (len == 0) return "-";
      std::string s;
      for (ub8 i = 0; i < len; ++i) {
        snprintf(buf, sizeof buf, "%02x", p[kt.code_bytes + i]);
        s += buf;
      }
      return s;
    }
  }
  return "?";
}

// A random key value with many ties.
void RandomValue(const KeyType &kt, ub1 *p, std::mt19937_64 &rng) {
  for (size_t b = 0; b < kt.width; ++b) p[b] = static_cast<ub1>(rng());
  const unsigned pick = rng() % 6;
  switch (kt.kind) {
    case KeyKind::kUnsigned:
    case KeyKind::kDict: {
      const ub8 max = kt.code_bytes == 8 ? ~ub8{0} : (ub8{1} << (8 * kt.code_bytes)) - 1;
      const ub8 pool[] = {1, 0, 3, 5, max - 1, max};
      memcpy(p, &pool[pick], kt.code_bytes);
      break;
    }
    case KeyKind::kSigned: {
      const int bits = 8 * static_cast<int>(kt.width);
      const sb8 max = bits == 64 ? std::numeric_limits<sb8>::max() : (sb8{1} << (bits - 1)) - 1;
      const sb8 pool[] = {-3, -max - 1, 0, 2, max, -max};
      memcpy(p, &pool[pick], kt.width);
      break;
    }
    case KeyKind::kFloat:
    case KeyKind::kDouble: {
      // The last pick: an infinity, a large number or the type's lowest finite value.
      const unsigned edge = static_cast<unsigned>(rng() % 4);
      const double inf = std::numeric_limits<double>::infinity();
      const double pool[] = {-2.5, -0.0,         0.0,
                             1.5,  std::nan(""), edge < 2 ? (edge ? inf : -inf) : 1e30};
      if (kt.kind == KeyKind::kFloat) {
        float f = static_cast<float>(pool[pick]);
        if (pick == 5 && edge == 3) f = std::numeric_limits<float>::lowest();
        memcpy(p, &f, 4);
      } else {
        double d = pool[pick];
        if (pick == 5 && edge == 3) d = std::numeric_limits<double>::lowest();
        memcpy(p, &d, 8);
      }
      break;
    }
    case KeyKind::kDsb16:
    case KeyKind::kDsb32: {
      // Normal form: every limb within +-999999999 and carrying the value's sign.
      const size_t limbs = kt.width / 4;
      const sb4 sign = rng() % 2 ? -1 : 1;
      memset(p, 0, kt.width);
      const sb4 low[] = {0, 1, 7, 999999999, 1, 0};
      const sb4 w0 = sign * low[pick];
      memcpy(p, &w0, 4);
      if (rng() % 3 == 0) {
        const size_t at = 1 + rng() % (limbs - 1);
        const sb4 w = sign * static_cast<sb4>(1 + rng() % 2);
        memcpy(p + 4 * at, &w, 4);
      }
      break;
    }
    case KeyKind::kPadded: {
      static const char *const pool[] = {"", "a", "ab", "b", "ba", "a b"};
      const std::string s = pool[pick];
      const ub8 len = s.size();
      memcpy(p, &len, kt.code_bytes);
      memcpy(p + kt.code_bytes, s.data(), s.size());
      break;
    }
  }
}

struct Key {
  KeyType kt;
  bool gt;
  ub4 nullable;
  vxlmpr_topk_heap_col_fp insert;
  KeyColumn out;  // the key's output column, one slot per kept row
  KeyHeap heap;
  std::unique_ptr<KeyColumn> tile;  // the current input tile's column
  Key(const KeyType &t, bool g, ub4 n, ub4 k)
      : kt(t), gt(g), nullable(n), out(t, k + 1, 0), heap(t.width, k) {
    insert =
        vxlmpr_topk_heap_col_fp_get(&reg, t.type, g ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_LT, n);
    out.col.has_nulls_vxlmqx_col = nullable;
  }
};

// Copies input row r of `in` into output slot `slot` with the top-k value copy (one-row view).
void CopyRow(const KeyColumn &in, KeyColumn &out, ub4 r, ub4 slot, ub4 nullable) {
  vxlmqx_col_t view = in.col;
  view.data_vxlmqx_col = const_cast<ub1 *>(in.data.data()) + r * in.kt.width;
  view.nullbitvec_startidx_vxlmqx_col = in.col.nullbitvec_startidx_vxlmqx_col + r;
  vxlmpr_topk_copy_col_args_t a{&view, &out.col, slot, 1};
  vxlmpr_topk_copy_col_fp_get(&reg, in.kt.type, nullable)(&a);
}

// The flush of a sorted result: rows 0 .. rows - 1 of the output ordered by the key comparison,
// key by key, then moved along each cycle of the order with the key swap in every column.
void SortAndPrint(std::vector<Key> &keys, KeyColumn &numbers, ub4 rows) {
  std::vector<vxlmpr_compare_key_fp> compare;
  for (const Key &key : keys)
    compare.push_back(vxlmpr_compare_key_fp_get(
        &reg, key.kt.type, key.gt ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_LT, key.nullable));
  std::vector<ub4> order(rows);
  for (ub4 i = 0; i < rows; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](ub4 x, ub4 y) {
    for (size_t j = 0; j < keys.size(); ++j) {
      vxlmpr_compare_key_args_t a{&keys[j].out.col, x, y};
      const ub1 r = compare[j](&a);
      if (r != 0) return r == 1;
    }
    return false;
  });
  auto swap_rows = [&](ub4 x, ub4 y) {
    for (Key &key : keys) {
      vxlmpr_swap_key_args_t a{&key.out.col, &key.out.col, x, y};
      vxlmpr_swap_key_fp_get(&reg, key.kt.type, key.nullable)(&a);
    }
    vxlmpr_swap_key_args_t a{&numbers.col, &numbers.col, x, y};
    vxlmpr_swap_key_fp_get(&reg, VXLMPR_DTYPE_UB4, 0)(&a);
  };
  std::vector<bool> done(rows, false);
  for (ub4 i = 0; i < rows; ++i) {
    if (done[i]) continue;
    done[i] = true;
    for (ub4 cur = i; !done[order[cur]]; cur = order[cur]) {
      swap_rows(cur, order[cur]);
      done[order[cur]] = true;
    }
  }
  for (ub4 slot = 0; slot < rows; ++slot) {
    ub4 number;
    memcpy(&number, numbers.Row(slot), 4);
    printf("sorted %u", number);
    for (Key &key : keys)
      printf(" %s", key.out.IsNull(slot) ? "N" : Text(key.kt, key.out.Row(slot)).c_str());
    printf("\n");
  }
}

void RunCase(int id, std::mt19937_64 &rng) {
  const bool no_limit = rng() % 5 == 0;
  const bool sorted = no_limit || rng() % 2 == 0;
  const ub4 cap = 1 + static_cast<ub4>(rng() % 80);
  const int ntiles = 1 + static_cast<int>(rng() % 5);
  // Without a LIMIT the output holds every row.
  const ub4 k = no_limit ? cap * ntiles : 1 + static_cast<ub4>(rng() % (rng() % 4 == 0 ? 3 : 60));
  const int nkeys = 1 + static_cast<int>(rng() % 3);
  std::vector<Key> keys;
  keys.reserve(nkeys);
  for (int j = 0; j < nkeys; ++j) {
    const KeyType &kt = kKeyTypes[rng() % (sizeof kKeyTypes / sizeof kKeyTypes[0])];
    keys.emplace_back(kt, rng() % 2 == 0, static_cast<ub4>(rng() % 2), k);
  }
  printf("case %d %d %d\n", id, no_limit ? -1 : static_cast<int>(k), nkeys);
  for (const Key &key : keys) printf("key %s %s\n", key.gt ? "GT" : "LT", KindName(key.kt.kind));

  const Key &first = keys[0];
  auto combine = vxlmpr_topk_heap_combine_fp_get(
      &reg, first.kt.type, first.gt ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_LT, first.nullable);
  // The row numbers travel in a column of their own, as any projected column would.
  const KeyType &ub4_type = kKeyTypes[2];
  KeyColumn numbers_out(ub4_type, k + 1, 0);
  std::vector<ub1> valid(k + 1, 0);
  std::vector<ub4> list_a(k + cap), list_b(k + cap);
  bool ftile = true;
  ub4 row_base = 0;

  for (int t = 0; t < ntiles; ++t) {
    const ub4 n = 1 + static_cast<ub4>(rng() % cap);
    KeyColumn numbers(ub4_type, n, 0);
    for (Key &key : keys) {
      key.tile = std::make_unique<KeyColumn>(key.kt, n, static_cast<ub4>(rng() % 8));
      KeyColumn &col = *key.tile;
      col.col.has_nulls_vxlmqx_col = key.nullable;
      for (ub4 r = 0; r < n; ++r) {
        RandomValue(key.kt, col.Row(r), rng);
        if (key.nullable && rng() % 5 == 0) col.SetNull(r, true);
      }
    }
    for (ub4 r = 0; r < n; ++r) {
      const ub4 number = row_base + r;
      memcpy(numbers.Row(r), &number, 4);
      printf("row %u", number);
      for (Key &key : keys)
        printf(" %s", key.tile->IsNull(r) ? "N" : Text(key.kt, key.tile->Row(r)).c_str());
      printf("\n");
    }

    if (no_limit) {  // the tile appended behind the rows gathered so far
      for (Key &key : keys) {
        vxlmpr_topk_copy_col_args_t a{&key.tile->col, &key.out.col, row_base, n};
        vxlmpr_topk_copy_col_fp_get(&reg, key.kt.type, key.nullable)(&a);
      }
      vxlmpr_topk_copy_col_args_t a{&numbers.col, &numbers_out.col, row_base, n};
      vxlmpr_topk_copy_col_fp_get(&reg, VXLMPR_DTYPE_UB4, 0)(&a);
      row_base += n;
      continue;
    }

    // The first key's heap holds the kept rows: reload its values from the output column.
    Key &k0 = keys[0];
    for (ub4 i = 1; i <= k0.heap.Size(); ++i) {
      const ub4 slot = k0.heap.ids[i] - cap;
      if (memcmp(k0.heap.Slot(i), k0.out.Row(slot), k0.kt.width) != 0)
        printf("bad heap value of slot %u differs from its output row\n", i);
      memcpy(k0.heap.Slot(i), k0.out.Row(slot), k0.kt.width);
    }
    for (size_t j = 1; j < keys.size(); ++j) keys[j].heap.rec.size_vxlmqxop_topkvt_t = 0;

    ub4 *cands = list_a.data(), *tail = list_b.data();
    ub4 ncand = n;
    for (ub4 r = 0; r < n; ++r) cands[r] = r;
    ub4 remaining = k, ties = 0;
    size_t used = 0;
    for (size_t j = 0; j < keys.size(); ++j) {
      Key &key = keys[j];
      key.heap.rec.max_size_vxlmqxop_topkvt_t = j == 0 ? k : remaining;
      ub4 rtail = 0;
      vxlmpr_topk_heap_col_args_t a{&key.tile->col,
                                    cands,
                                    ncand,
                                    &key.heap.rec,
                                    key.heap.rec.max_size_vxlmqxop_topkvt_t,
                                    tail,
                                    valid.data(),
                                    static_cast<ub1>(ftile),
                                    static_cast<ub1>(j == 0),
                                    cap,
                                    &key.out.col,
                                    &rtail};
      if (key.insert(&a) != VXLMPR_DTYPE_RET_OK) printf("bad status of the insertion\n");
      remaining -= key.heap.Size();
      used = j + 1;
      ties = rtail;
      if (rtail == 0) break;
      std::swap(cands, tail);
      ncand = rtail;
    }

    if (k0.heap.Size() < k && !(ftile && remaining >= n)) {
      vxlmpr_topk_heap_combine_args_t c{
          &k0.tile->col, &k0.out.col, &k0.heap.rec, nullptr, valid.data(), cap, 0, 0, n};
      if (ties > 0 && remaining > 0) {  // rows tied on every key, as many as places remain
        c.rowidx2_vxlmpr_topk_heap_combine_args_t = cands;
        c.endPos_vxlmpr_topk_heap_combine_args_t = std::min(remaining, ties) - 1;
        combine(&c);
      }
      for (size_t j = 1; j < used && k0.heap.Size() < k; ++j) {
        if (keys[j].heap.Size() == 0) continue;
        c.rowidx2_vxlmpr_topk_heap_combine_args_t = keys[j].heap.ids.data() + 1;
        c.endPos_vxlmpr_topk_heap_combine_args_t = keys[j].heap.Size() - 1;
        combine(&c);
      }
    }

    // Newcomers into free output slots.
    auto place = [&](ub4 r, ub4 slot) {
      for (Key &key : keys) CopyRow(*key.tile, key.out, r, slot, key.nullable);
      CopyRow(numbers, numbers_out, r, slot, 0);
    };
    if (ftile) {
      for (ub4 i = 1; i <= k0.heap.Size(); ++i) {
        place(k0.heap.ids[i], i - 1);
        k0.heap.ids[i] = cap + i - 1;
      }
      for (ub4 s = 0; s <= k; ++s) valid[s] = s < k0.heap.Size();
    } else {
      ub4 next = 0;
      for (ub4 i = 1; i <= k0.heap.Size(); ++i) {
        if (k0.heap.ids[i] >= cap) continue;
        while (next < k && valid[next]) ++next;
        if (next >= k) {
          printf("bad no free output slot\n");
          break;
        }
        valid[next] = 1;
        place(k0.heap.ids[i], next);
        k0.heap.ids[i] = cap + next;
        ++next;
      }
    }
    ftile = false;

    // The kept rows, and the valid bytes of exactly their slots.
    std::vector<ub1> used_slots(k + 1, 0);
    for (ub4 i = 1; i <= k0.heap.Size(); ++i) {
      const ub4 slot = k0.heap.ids[i] - cap;
      used_slots[slot] = 1;
      ub4 number;
      memcpy(&number, numbers_out.Row(slot), 4);
      printf("kept %d %u", t, number);
      for (Key &key : keys)
        printf(" %s", key.out.IsNull(slot) ? "N" : Text(key.kt, key.out.Row(slot)).c_str());
      printf("\n");
    }
    if (used_slots != valid) printf("bad valid bytes differ from the kept slots\n");
    row_base += n;
  }
  if (no_limit) {
    SortAndPrint(keys, numbers_out, row_base);
  } else if (sorted) {
    // The kept rows move to slots 0 .. size - 1 first: the flush sorts a dense result.
    Key &k0 = keys[0];
    const ub4 size = k0.heap.Size();
    std::vector<ub4> slots;
    for (ub4 i = 1; i <= size; ++i) slots.push_back(k0.heap.ids[i] - cap);
    std::sort(slots.begin(), slots.end());
    for (ub4 i = 0; i < size; ++i) {
      if (slots[i] == i) continue;
      for (Key &key : keys) {
        vxlmpr_swap_key_args_t a{&key.out.col, &key.out.col, i, slots[i]};
        vxlmpr_swap_key_fp_get(&reg, key.kt.type, key.nullable)(&a);
      }
      vxlmpr_swap_key_args_t a{&numbers_out.col, &numbers_out.col, i, slots[i]};
      vxlmpr_swap_key_fp_get(&reg, VXLMPR_DTYPE_UB4, 0)(&a);
    }
    SortAndPrint(keys, numbers_out, size);
  }
  printf("end\n");
}

}  // namespace

int main() {
  vxlmpr_topk_heap_col_fp_init(&reg);
  vxlmpr_topk_heap_combine_fp_init(&reg);
  vxlmpr_topk_copy_col_fp_init(&reg);
  vxlmpr_compare_key_fp_init(&reg);
  vxlmpr_swap_key_fp_init(&reg);
  std::mt19937_64 rng(20261217);
  for (int id = 0; id < 1500; ++id) RunCase(id, rng);
  vxlmpr_topk_heap_col_fp_destroy(&reg);
  vxlmpr_topk_heap_combine_fp_destroy(&reg);
  vxlmpr_topk_copy_col_fp_destroy(&reg);
  vxlmpr_compare_key_fp_destroy(&reg);
  vxlmpr_swap_key_fp_destroy(&reg);
  return 0;
}
