// A test stand-in for the hash group-by operator: it plays the operator's hash-table start and
// per-tile steps over the group-by kernels, with the kernels, the hash table's columns and the
// spill tile handed in by the test. It is the reference the group-by kernels' tests (and the
// operator's, once written) check their flow against.
//
// Per tile: same_keys_bv all ones; every row's bucket from its hash ((hash & mask) >> shift);
// rows in order, a free bucket opening a group (insert list), a taken one going to the recheck
// list; the new rows' hashes stored and the insertion kernels run; recheck rows whose hash
// differs from their bucket's spilled, the recheck kernels run over the others, the survivors
// appended to the insert list and the rest spilled; the spill list copied in batches that fill
// the spill tile (a full tile is handed to on_spill_full and starts again at row 0); each
// aggregate's kernel run over the insert list.
//
// Statuses are folded, not ignored: ERROR from any kernel beats OUT_OF_RANGE, which beats OK.
// Nothing here allocates after construction.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "kernel_framework/grpby_args.h"
#include "kernel_framework/tile_column.h"
#include "kernels/group_by/group_by_kernels.h"

namespace vxltest {

struct GbyKey {
  ub4 in_col;                     // the key's input column
  vxlmpr_grpby_insert_fp insert;  // fixed-width or variable-length
  vxlmpr_grpby_recheck_fp recheck;
  ub2 max_width;  // variable length: the slot width (vlen_maxw)
};

struct GbyAgg {
  ub4 in_col;  // the argument's input column (COUNT(*) reads none, any column will do)
  vxlmpr_grpby_agg_init_fp init;
  vxlmpr_grpby_agg_cnt_fp fold;  // COUNT, SUM, MIN or MAX: one signature
};

struct GbySpillCol {
  vxlmpr_grpby_spill_fp spill;  // fixed-width or variable-length
  ub2 vlen_maxw;                // the spill column's own slot width (variable length)
};

// The worse of two kernel statuses for the query: ERROR, then OUT_OF_RANGE, then OK.
inline ub1 FoldStatus(ub1 a, ub1 b) {
  auto rank = [](ub1 s) {
    return s == VXLMPR_DTYPE_RET_OK ? 0 : s == VXLMPR_DTYPE_RET_OUT_OF_RANGE ? 1 : 2;
  };
  return rank(b) > rank(a) ? b : a;
}

class GbyDriver {
 public:
  // Buckets (hash & mask) >> shift; tiles of at most tile_rows rows.
  GbyDriver(ub8 mask, ub4 shift, ub4 tile_rows)
      : mask_(mask),
        shift_(shift),
        num_buckets_(static_cast<ub4>((mask >> shift) + 1)),
        occupied_((num_buckets_ + 7) / 8),
        ht_hash_(num_buckets_),
        ht_pos_(tile_rows),
        insert_(tile_rows + 1),
        recheck_(tile_rows + 1),
        spill_(tile_rows + 1),
        same_keys_((tile_rows + 7) / 8 + 1) {}

  std::vector<GbyKey> keys;
  std::vector<GbyAgg> aggs;
  std::vector<GbySpillCol> spill_cols;          // one per input column, in input order
  std::vector<vxlmqx_col_t *> ht_key_cols;      // the hash table's key columns, in key order
  std::vector<vxlmqx_col_t *> ht_agg_cols;      // its aggregate columns, in aggregate order
  std::vector<vxlmqx_col_t *> spill_tile;       // the spill tile's columns, in input order
  ub4 spill_capacity = 0;                       // rows of one spill tile
  std::function<void(ub4 rows)> on_spill_full;  // a full spill tile, before it is reused

  ub4 num_buckets() const { return num_buckets_; }
  bool Occupied(ub4 k) const { return (occupied_[k >> 3] >> (k & 7)) & 1; }
  ub4 spill_fill() const { return nspill_; }
  ub4 filled_buckets() const { return filled_; }

  // A fresh hash table: the key columns' NULL bits cleared (where they have NULLs), every
  // aggregate's start values written, occupancy and stored hashes cleared.
  ub1 Start() {
    ub1 status = VXLMPR_DTYPE_RET_OK;
    for (vxlmqx_col_t *c : ht_key_cols)
      if (c->has_nulls_vxlmqx_col)
        vxlmqxra2_bv_clear_bitvector(c->nullbitvec_vxlmqx_col, 0, num_buckets_);
    for (size_t a = 0; a < aggs.size(); ++a)
      status = FoldStatus(status, aggs[a].init(ht_agg_cols[a], num_buckets_));
    std::fill(occupied_.begin(), occupied_.end(), 0);
    std::fill(ht_hash_.begin(), ht_hash_.end(), 0);
    filled_ = 0;
    return status;
  }

  // Folds one input tile of nrows rows (in: the input columns by position; hashes: one per
  // row). Returns the folded status of every kernel run.
  ub1 Tile(vxlmqx_col_t *const *in, const ub8 *hashes, ub4 nrows) {
    ub1 status = VXLMPR_DTYPE_RET_OK;
    std::fill(same_keys_.begin(), same_keys_.end(), 0xFF);
    ub4 ninsert = 0, nrecheck = 0, nspill = 0;
    for (ub4 r = 0; r < nrows; ++r) {
      const ub4 k = static_cast<ub4>((hashes[r] & mask_) >> shift_);
      ht_pos_[r] = k;
      if (!Occupied(k)) {
        occupied_[k >> 3] |= static_cast<ub1>(1u << (k & 7));
        ++filled_;
        insert_[ninsert++] = static_cast<ub2>(r);
      } else {
        recheck_[nrecheck++] = static_cast<ub2>(r);
      }
    }
    insert_[ninsert] = VXLMQXOP_GBY_LIST_END;
    for (ub4 i = 0; i < ninsert; ++i) ht_hash_[ht_pos_[insert_[i]]] = hashes[insert_[i]];
    for (const GbyKey &key : keys)
      status =
          FoldStatus(status, key.insert(in[key.in_col], ninsert, ht_key_cols[&key - keys.data()],
                                        insert_.data(), ht_pos_.data(), key.max_width,
                                        static_cast<ub2>(keys.size())));
    ub4 kept = 0;
    for (ub4 j = 0; j < nrecheck; ++j) {
      const ub2 r = recheck_[j];
      if (hashes[r] == ht_hash_[ht_pos_[r]])
        recheck_[kept++] = r;
      else
        spill_[nspill++] = r;
    }
    recheck_[kept] = VXLMQXOP_GBY_LIST_END;
    for (const GbyKey &key : keys)
      status = FoldStatus(status, key.recheck(in[key.in_col], kept, ht_key_cols[&key - keys.data()],
                                              recheck_.data(), ht_pos_.data(), same_keys_.data()));
    for (ub4 j = 0; j < kept; ++j) {
      if ((same_keys_[j >> 3] >> (j & 7)) & 1)
        insert_[ninsert++] = recheck_[j];
      else
        spill_[nspill++] = recheck_[j];
    }
    insert_[ninsert] = VXLMQXOP_GBY_LIST_END;
    spill_[nspill] = VXLMQXOP_GBY_LIST_END;
    status = FoldStatus(status, Spill(in, nspill));
    for (size_t a = 0; a < aggs.size(); ++a)
      status = FoldStatus(status, aggs[a].fold(in[aggs[a].in_col], ninsert, ht_agg_cols[a],
                                               ht_pos_.data(), insert_.data()));
    return status;
  }

 private:
  ub1 Spill(vxlmqx_col_t *const *in, ub4 n) {
    ub1 status = VXLMPR_DTYPE_RET_OK;
    ub4 offset = 0;
    while (n > 0) {
      const ub4 m = nspill_ + n <= spill_capacity ? n : spill_capacity - nspill_;
      for (size_t c = 0; c < spill_cols.size(); ++c)
        status =
            FoldStatus(status, spill_cols[c].spill(in[c], spill_tile[c], m, nspill_, spill_.data(),
                                                   offset, spill_cols[c].vlen_maxw));
      nspill_ += m;
      if (nspill_ == spill_capacity) {
        if (on_spill_full) on_spill_full(nspill_);
        nspill_ = 0;
      }
      offset += m;
      n -= m;
    }
    return status;
  }

  ub8 mask_;
  ub4 shift_;
  ub4 num_buckets_;
  std::vector<ub1> occupied_;
  std::vector<ub8> ht_hash_;
  std::vector<ub4> ht_pos_;
  std::vector<ub2> insert_, recheck_, spill_;
  std::vector<ub1> same_keys_;
  ub4 nspill_ = 0;
  ub4 filled_ = 0;
};

}  // namespace vxltest
