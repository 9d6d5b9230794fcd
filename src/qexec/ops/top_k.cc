// The top-k operator (see top_k.h). Rows are compared only through the top-k kernels of the key
// columns and moved only through the copy and swap kernels, so every tile type the kernels know
// orders as they decide (NULL lowest, NaN after every number, -0.0 equal to +0.0, decimals by
// value, padded strings under their collation).
#include "qexec/ops/top_k.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/movement/column_copy.h"
#include "kernels/sort/topk_heap.h"
#include "kernels/sort/topk_kernels.h"
#include "kernels/string/string_layout.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kTopkMax = 1;  // plan key type MAX: descending
constexpr ub4 kTopkMin = 2;  // plan key type MIN: ascending

vxlmqxop_topkheap2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_topkheap2_args_t *>(a);
}

// A column the kept rows live in: an output column, or the operator's own column of a key that
// is not an output column (values and NULL bits for every slot).
struct StoredCol {
  ub4 in_pos = 0;       // the input tile position it copies from
  bool own = false;     // a key column of the operator's own
  bool marker = false;  // a nullable key column: NULL rows keep the kernels' NULL marker
  vxlmqx_col_t own_col{};
  vxlotp_ehs *enc = nullptr;  // the stack its values are in
  vxlmpr_dtype dtype = VXLMPR_DTYPE_END;
  ub4 nulls = 0;
  ub4 bytes = 0;  // one value (a padded slot: the stack's width)
  vxlmpr_key_copy_fp key_copy = nullptr;
  vxlmpr_index_copy_fp index_copy = nullptr;
  vxlmpr_swap_key_fp swap = nullptr;
  vxlmpr_topk_copy_col_fp copy = nullptr;
  // The stack the plan reads it in (null: none the operator can build).
  const vxlotp_ehs *plan = nullptr;
  // A variable-length column: no top-k kernel moves one, so its rows are kept as padded slots
  // of the plan's longest value (enc, of the operator's own), each tile's values unpacked into
  // `slots` and the kept rows packed back into the output's lengths at the flush.
  bool var = false;
  vxlotp_ehs *in_enc = nullptr;  // the current chunk's stack
  vxlmqx_col_t slots{};
  vxlmpr_decompress_vlen_fp unpack = nullptr;
  vxlmpr_compress_vlen_fp pack = nullptr;
};

struct Key {
  ub4 stored = 0;  // its stored column
  vxloqc_opt_type clause = VXLOQC_OPT_TYPE_GT;
  vxlmpr_topk_heap_col_fp heap_fp = nullptr;
  vxlmpr_compare_key_fp cmp = nullptr;
  vxlmqxop_topkvt_t heap{};
};

struct State {
  std::vector<StoredCol> cols;  // the output columns in order, then the non-projected keys
  std::vector<Key> keys;
  std::vector<vxlotp_ehs *> encs;  // the output columns' stacks
  // Copies of input stacks with the NULL flag set, for the output columns that keep NULL bits
  // while the partition's current chunk has none (null entries: the input's stack serves).
  std::vector<vxlotp_ehs *> null_encs;
  ub4 nout = 0;
  ub4 n_nonprojected = 0;
  bool failed = false;
  bool ready = false;    // kernels chosen, buffers laid out and the output's encodings set
  bool started = false;  // a partition is being gathered
  bool full = false, limit_only = false;
  bool sort = false;  // sort at the flush
  // k rows do not fit output tiles in the scratch memory: every stored column is of the
  // operator's own, in the node heap, and the flush writes the rows out tile by tile.
  bool own_all = false;
  ub8 k = 0;  // rows kept in this partition
  // An input without a row count, for a full ordering or a k above the output tiles' rows: k
  // is at most what the scratch memory holds.
  bool to_scratch = false;
  // k is below the plan's (the input's row count, or what the scratch memory holds): more rows
  // than it cannot be kept right.
  bool k_below_plan = false;
  // k is below the plan's (wanted) and the kept rows grow as more come (grow_kept).
  bool grows = false;
  ub8 wanted = 0;     // the rows a top-k over an input without a row count asks for
  ub4 cap = 0;        // rows per input tile: row ids from here on are output slots
  ub4 held = 0;       // limit-only and full ordering: rows gathered
  ub8 arrivals = 0;   // rows of the partition seen before the current tile
  bool ftile = true;  // the next tile is the partition's first
  vxlmpr_topk_heap_combine_fp combine = nullptr;
  vxlmqx_col_t *out_cols = nullptr;
  // The current tile's columns with the variable-length ones as their padded slots.
  std::vector<vxlmqx_col_t> view;
  // Stacks of the operator's own: the padded slots of the variable-length columns, and their
  // output stacks, whose longest value is the plan's (earlier chunks' rows go out with a later
  // chunk's stack).
  std::vector<vxlotp_ehs *> own_encs;
  // Buffers sized for the partition's k, in one block of the node heap.
  ub1 *block = nullptr;
  ub8 block_bytes = 0;
  ub4 *encindex = nullptr;  // heap 0's row ids (k + 1)
  ub1 *valid = nullptr;     // output slot in use (k + 1)
  ub8 *seq = nullptr;       // arrival number of each slot's row (k + 1)
  ub4 *list_a = nullptr;    // candidates and tie lists, alternating (k + cap each)
  ub4 *list_b = nullptr;
  ub4 *perm = nullptr;  // the flush's order (k + 1)
  ub1 *done = nullptr;  // the flush's visited slots (k + 1)
};

void fail(State *st, const char *what) {
  if (!st->failed) vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k stopped: %s", what);
  st->failed = true;
}

void fold(State *st, vxlmqxop_status_t *status, ub1 r, const char *what) {
  if (r == 0) return;
  *status |= vxlmqxop_status_from_kernel(r);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: %s returned %u", what,
              static_cast<ub4>(r));
  fail(st, "a kernel failed");
}

vxlmqx_col_t *col_of(State *st, StoredCol &c) {
  return c.own ? &c.own_col : &st->out_cols[&c - st->cols.data()];
}

ub8 round64(ub8 x) {
  return (x + 63) & ~ub8{63};
}
ub8 null_bytes(ub8 rows) {
  return (rows + 7) / 8 + 8;
}

// Bytes of the partition's buffers for k kept rows, once the input capacity and every stored
// column's width are known.
ub8 block_bytes_for(const State *st, ub8 k) {
  const ub8 k1 = k + 1;
  const ub8 lists = k + st->cap;
  ub8 need = round64(4 * k1) + round64(k1) + round64(8 * k1) + 2 * round64(4 * lists) +
             round64(4 * k1) + round64(k1);
  if (!st->limit_only && !st->full) {
    for (const Key &key : st->keys) {
      const ub8 w = st->cols[key.stored].bytes;
      need += round64(w * k1) + round64(null_bytes(k1)) + round64(4 * k1) +
              round64(VXLMQXOP_TOPK_TEMP_DATA_ITEMS * w);
    }
  }
  for (const StoredCol &c : st->cols)
    if (c.own) need += round64(c.bytes * k1) + round64(null_bytes(k1));
  return need;
}

// A top-k over an input without a row count whose k rows (want) the scratch memory cannot hold:
// they are kept in the operator's own columns when those take at most a quarter of the node
// heap (the partitions of other cores may do as much). A k the quarter cannot hold at once (a
// LIMIT far above the rows that come) starts at start rows and grows as rows come (grow_kept).
// Otherwise the stored columns stay as they were.
bool keep_own(State *st, ub8 want, ub8 start) {
  if (want == 0 || want + 1 + st->cap > 0xFFFFFFFFull) return false;
  for (ub4 i = 0; i < st->nout; i++) st->cols[i].own = true;
  const ub8 quarter = vxlgrt_get_heap_size() / 4;
  if (block_bytes_for(st, want) <= quarter || block_bytes_for(st, start) <= quarter) {
    st->own_all = true;
    st->grows = block_bytes_for(st, want) > quarter;
    st->k = st->grows ? start : want;
    return true;
  }
  for (ub4 i = 0; i < st->nout; i++) st->cols[i].own = st->cols[i].var;
  return false;
}

// An input without a row count: a full ordering keeps as many rows as its buffers and the
// output tiles can hold in the scratch memory, a top-k the plan's k (want) rows, in the
// operator's own columns when the scratch memory cannot hold them and the node heap can, else
// as many as the scratch memory holds; k becomes that, and the output tiles are enlarged to
// it. False (ERROR) when not even one row fits.
bool size_to_scratch(State *st, vxlmqxra2_t *out_ra, ub8 want) {
  ub8 hi = vxlmqxra2_max_tile_rows(out_ra, VXLMQXRA2_DMEM_SIZE);
  hi = hi > 0 ? hi - 1 : 0;
  ub8 lo = 0;
  while (lo < hi) {
    const ub8 mid = lo + (hi - lo + 1) / 2;
    if (block_bytes_for(st, mid) <= VXLMQXRA2_DMEM_SIZE)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (want > lo && keep_own(st, want, lo > 0 ? lo : 1)) {
    st->k_below_plan = false;
    return true;
  }
  if (lo == 0) {
    fail(st, "not one row fits the scratch memory");
    return false;
  }
  st->k = want != 0 && want <= lo ? want : lo;
  st->k_below_plan = want > lo;
  if (st->full)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "\nMAX-NROWS = %llu\n",
                static_cast<unsigned long long>(st->k));
  if (out_ra->n_rows_vxlmqxra2 < st->k + 1) {
    vxlmqxra2_resize_tiles(out_ra, static_cast<ub4>(st->k + 1));
    st->out_cols = nullptr;
    if (out_ra->n_rows_vxlmqxra2 < st->k + 1) {
      fail(st, "the output tiles cannot hold k rows");
      return false;
    }
  }
  return true;
}

// The partition's buffers: laid out once its k, the input capacity and every stored column's
// width are known. False (ERROR) when they do not fit a core's scratch memory.
bool lay_out(State *st) {
  const ub8 k1 = st->k + 1;
  const ub8 lists = st->k + st->cap;
  const ub8 need = block_bytes_for(st, st->k);
  // A column's values are measured in 32 bits.
  for (const StoredCol &c : st->cols) {
    if (static_cast<ub8>(c.bytes) * k1 <= 0xFFFFFFFFull) continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: k = %llu rows of %u bytes exceed a column's 4 GiB",
                static_cast<unsigned long long>(st->k), c.bytes);
    fail(st, "k rows exceed a column's 4 GiB");
    return false;
  }
  if (need > st->block_bytes) {
    if (st->block != nullptr) vxlmrtm_free(st->block);
    st->block = static_cast<ub1 *>(vxlmrtm_malloc_aligned(need, 64));
    st->block_bytes = st->block != nullptr ? need : 0;
    if (st->block == nullptr) {
      fail(st, "no memory for the kept rows");
      return false;
    }
  }
  memset(st->block, 0, need);
  ub1 *p = st->block;
  auto take = [&p](ub8 bytes) {
    ub1 *q = p;
    p += round64(bytes);
    return q;
  };
  st->encindex = reinterpret_cast<ub4 *>(take(4 * k1));
  st->valid = take(k1);
  st->seq = reinterpret_cast<ub8 *>(take(8 * k1));
  st->list_a = reinterpret_cast<ub4 *>(take(4 * lists));
  st->list_b = reinterpret_cast<ub4 *>(take(4 * lists));
  st->perm = reinterpret_cast<ub4 *>(take(4 * k1));
  st->done = take(k1);
  ub4 npk = 0;
  for (size_t i = 0; i < st->keys.size(); i++) {
    Key &key = st->keys[i];
    StoredCol &sc = st->cols[key.stored];
    vxlmqxop_topkvt_t &h = key.heap;
    memset(&h, 0, sizeof(h));
    h.max_size_vxlmqxop_topkvt_t = static_cast<ub4>(st->k);
    h.n_col_vxlmqxop_topkvt_t = st->nout;
    h.n_scol_vxlmqxop_topkvt_t = static_cast<ub4>(st->keys.size());
    h.idx_in_projlist_vxlmqxop_topkvt_t =
        key.stored >= st->nout ? -static_cast<sb4>(++npk) : static_cast<sb4>(key.stored);
    if (st->limit_only || st->full) continue;
    const ub8 w = sc.bytes;
    vxlmqx_col_t &c = h.col_vxlmqxop_topkvt_t;
    c.data_vxlmqx_col = take(w * k1);
    c.len_data_vxlmqx_col = static_cast<ub4>(w * k1);
    ub1 *nb = take(null_bytes(k1));
    c.nullbitvec_vxlmqx_col = nb + null_bytes(k1);
    c.has_nulls_vxlmqx_col = sc.nulls ? TRUE : FALSE;
    c.encstack_vxlmqx_col = sc.enc;
    h.rowidx_vxlmqxop_topkvt_t = i == 0 ? st->encindex : reinterpret_cast<ub4 *>(take(4 * k1));
    h.temp_data_vxlmqxop_topkvt_t = take(VXLMQXOP_TOPK_TEMP_DATA_ITEMS * w);
    h.temp_data_size_vxlmqxop_topkvt_t = static_cast<ub4>(VXLMQXOP_TOPK_TEMP_DATA_ITEMS * w);
  }
  for (StoredCol &sc : st->cols) {
    if (!sc.own) continue;
    vxlmqx_col_t &c = sc.own_col;
    memset(&c, 0, sizeof(c));
    c.data_vxlmqx_col = take(sc.bytes * k1);
    c.len_data_vxlmqx_col = static_cast<ub4>(sc.bytes * k1);
    ub1 *nb = take(null_bytes(k1));
    c.nullbitvec_vxlmqx_col = nb + null_bytes(k1);
    c.has_nulls_vxlmqx_col = sc.nulls ? TRUE : FALSE;
    c.encstack_vxlmqx_col = sc.enc;
  }
  return true;
}

// Kept rows that grow (grows): buffers for at least rows kept rows, twice as many as now when a
// quarter of the node heap holds them, at most the plan's k; the kept rows stay in their slots,
// which the heaps' entries name. False (ERROR) when not even rows fit that quarter, or the heap
// gives no block for them. Kept apart from the per-tile path, which it would slow when inlined.
[[gnu::noinline]] bool grow_kept(State *st, ub8 rows) {
  const ub8 quarter = vxlgrt_get_heap_size() / 4;
  ub8 k = std::min<ub8>(std::max<ub8>(2 * st->k, rows), st->wanted);
  if (block_bytes_for(st, k) > quarter) k = std::min<ub8>(rows, st->wanted);
  if (block_bytes_for(st, k) > quarter) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: the input gives more than the %llu rows a quarter of the node heap holds "
                "for k = %llu",
                static_cast<unsigned long long>(st->k),
                static_cast<unsigned long long>(st->wanted));
    fail(st, "the kept rows would take more than a quarter of the node heap");
    return false;
  }
  const ub8 k1 = st->k + 1;
  ub1 *old = st->block;
  const ub4 *encindex = st->encindex;
  const ub1 *valid = st->valid;
  const ub8 *seq = st->seq;
  std::vector<vxlmqxop_topkvt_t> heaps;
  for (const Key &key : st->keys) heaps.push_back(key.heap);
  std::vector<vxlmqx_col_t> owns;
  for (const StoredCol &c : st->cols) owns.push_back(c.own_col);
  st->block = nullptr;
  st->block_bytes = 0;
  st->k = k;
  const bool laid = lay_out(st);
  // Values and row ids slot by slot; NULL bits run backward from their column's anchor.
  auto copy_col = [k1](vxlmqx_col_t &to, const vxlmqx_col_t &from, ub8 bytes) {
    memcpy(to.data_vxlmqx_col, from.data_vxlmqx_col, bytes * k1);
    memcpy(to.nullbitvec_vxlmqx_col - null_bytes(k1), from.nullbitvec_vxlmqx_col - null_bytes(k1),
           null_bytes(k1));
  };
  if (laid) {
    memcpy(st->encindex, encindex, 4 * k1);
    memcpy(st->valid, valid, k1);
    memcpy(st->seq, seq, 8 * k1);
    for (size_t i = 0; i < st->keys.size(); i++) {
      vxlmqxop_topkvt_t &h = st->keys[i].heap;
      h.size_vxlmqxop_topkvt_t = heaps[i].size_vxlmqxop_topkvt_t;
      if (st->limit_only || st->full) continue;
      copy_col(h.col_vxlmqxop_topkvt_t, heaps[i].col_vxlmqxop_topkvt_t,
               st->cols[st->keys[i].stored].bytes);
      if (i != 0) memcpy(h.rowidx_vxlmqxop_topkvt_t, heaps[i].rowidx_vxlmqxop_topkvt_t, 4 * k1);
    }
    for (size_t i = 0; i < st->cols.size(); i++)
      if (st->cols[i].own) copy_col(st->cols[i].own_col, owns[i], st->cols[i].bytes);
  }
  vxlmrtm_free(old);
  return laid;
}

// Starts a partition: k from the plan, or the input's total rows for a full ordering; the
// output tiles enlarged when they hold fewer than k rows.
void begin_partition(vxlmqxop_topkheap2_args_t *a, State *st, vxlmqxra2_t *in_ra,
                     vxlmqxra2_t *out_ra) {
  st->started = true;
  st->own_all = false;
  st->grows = false;
  st->held = 0;
  st->arrivals = 0;
  st->ftile = true;
  st->out_cols = nullptr;
  st->ready = false;
  for (Key &key : st->keys) key.heap.size_vxlmqxop_topkvt_t = 0;
  const sb4 plan_k = a->k_value_vxlmqxop_topkheap2_args_t;
  const ub8 rows = vxlmqxra2_read_get_total_rows(in_ra);
  st->k = plan_k > 0 ? static_cast<ub8>(plan_k) : rows;
  // A LIMIT above the rows the input can give keeps them all: its buffers and output tiles are
  // sized for those rows, not for the plan's k.
  st->k_below_plan = plan_k > 0 && rows > 0 && rows < st->k;
  if (st->k_below_plan) st->k = rows;
  // Without a row count k is known once the columns' widths are (size_to_scratch).
  st->to_scratch = st->full ? st->k == 0 : rows == 0 && st->k > out_ra->n_rows_vxlmqxra2;
  st->wanted = st->full ? 0 : st->k;
  if (st->to_scratch) return;
  if (st->full)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "\nMAX-NROWS = %llu\n",
                static_cast<unsigned long long>(st->k));
  // Row ids of input rows and kept slots share 32 bits.
  if (st->k + 1 + st->cap > 0xFFFFFFFFull) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: k = %llu and %u rows per input tile exceed 32-bit row ids",
                static_cast<unsigned long long>(st->k), st->cap);
    fail(st, "k rows exceed 32-bit row ids");
    return;
  }
  // Output tiles that hold k rows in the scratch memory keep them in place; larger k keep them
  // in the operator's own columns.
  const bool own_all = out_ra->n_rows_vxlmqxra2 < st->k &&
                       vxlmqxra2_max_tile_rows(out_ra, static_cast<ub4>(st->k + 1)) < st->k + 1;
  st->own_all = own_all;
  if (!own_all && out_ra->n_rows_vxlmqxra2 < st->k) {
    vxlmqxra2_resize_tiles(out_ra, static_cast<ub4>(st->k + 1));
    if (out_ra->n_rows_vxlmqxra2 < st->k) fail(st, "the output tiles cannot hold k rows");
  }
}

void drop_null_encs(State *st) {
  for (vxlotp_ehs *&e : st->null_encs) {
    vxlotp_ehs_destroy(e, &VXLMRTM_DLCOMMON_CTX);
    e = nullptr;
  }
}

// The output stack of column i: the input's, or a copy of it that allows NULLs when the kept
// rows keep NULL bits and the current chunk says it has none. Null when no memory.
vxlotp_ehs *output_stack(State *st, size_t i, vxlotp_ehs *e) {
  if (st->cols[i].nulls == 0 || vxlotp_ehs_has_nulls(e)) return e;
  vxlotp_ehs *copy = nullptr;
  if (vxlotp_ehs_cpy(&copy, e, &VXLMRTM_DLCOMMON_CTX) != OK_VXLOCOT_RET || copy == nullptr)
    return nullptr;
  copy->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
  st->null_encs[i] = copy;
  return copy;
}

void drop_own_encs(State *st) {
  for (vxlotp_ehs *e : st->own_encs) vxlotp_ehs_destroy(e, &VXLMRTM_DLCOMMON_CTX);
  st->own_encs.clear();
}

// A stack of the operator's own (freed at close or when the kernels are chosen again): a copy
// of e, or a new one-header stack when e is null. Null when no memory.
vxlotp_ehs *own_stack(State *st, const vxlotp_ehs *e) {
  vxlotp_ehs *s = nullptr;
  if (e != nullptr) {
    if (vxlotp_ehs_cpy(&s, e, &VXLMRTM_DLCOMMON_CTX) != OK_VXLOCOT_RET) s = nullptr;
  } else if (vxlotp_ehs_create(&s, 1, &VXLMRTM_DLCOMMON_CTX) == OK_VXLOCOT_RET && s != nullptr) {
    s->encs_vxlotp_ehs[0] = vxlotp_eh_alloc(VXLOTP_ETYPE_PVAR, &VXLMRTM_DLCOMMON_CTX);
    if (s->encs_vxlotp_ehs[0] == nullptr) {
      vxlotp_ehs_destroy(s, &VXLMRTM_DLCOMMON_CTX);
      s = nullptr;
    }
  } else {
    s = nullptr;
  }
  if (s != nullptr) st->own_encs.push_back(s);
  return s;
}

// The padded layout of variable-length column i of chunk stack e: slots of the column's longest
// value (the relation's declared width, which its tiles are sized by; the plan encoding's when
// it declares none) under the plan's collation when the node knows it, else the chunk's; the
// prefix the narrowest whose all-ones (the NULL marker) no length reaches; the unpacking and
// packing kernels; for an output column, the output stack. False (ERROR, logged) when no
// longest value of 1 to 65,535 bytes is declared or a kernel is missing.
bool choose_var(State *st, StoredCol &c, size_t i, vxlotp_ehs *e, ub4 declared_bits,
                vxlmpr_ctx_t *prctx) {
  const vxlotp_eh_var *v = vxlotp_ehs_var(e);
  const vxlotp_eh_var *pv = vxlotp_ehs_var(c.plan);
  const ub4 w = declared_bits != 0 ? (declared_bits + 7) / 8
                : pv != nullptr    ? pv->max_width_vxlotp_eh_var
                                   : 0;
  if (v == nullptr || w == 0 || w > 0xFFFF) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: variable-length column %zu has no declared longest value of 1 to 65,535 "
                "bytes (%u)",
                i, w);
    fail(st, "a variable-length column without a declared longest value");
    return false;
  }
  const ub4 lw = w < 0xFF ? 1 : w < 0xFFFF ? 2 : 4;
  const ub4 coll =
      pv != nullptr && vxlostr_get_charset_by_id(pv->charset_id_vxlotp_eh_var) != nullptr
          ? pv->charset_id_vxlotp_eh_var
          : v->charset_id_vxlotp_eh_var;
  vxlotp_ehs *slot = own_stack(st, nullptr);
  if (slot == nullptr) {
    fail(st, "no memory for a padded stack");
    return false;
  }
  vxlotp_eh_pvar_init(reinterpret_cast<vxlotp_eh_pvar *>(slot->encs_vxlotp_ehs[0]), w,
                      static_cast<vxlotp_lwidth>(lw), coll);
  slot->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = c.nulls ? TRUE : FALSE;
  slot->width_vxlotp_ehs = 8 * (w + lw);
  const vxlmpr_dtype vt = vxlmpr_dtype_get_from_enc(e);
  const vxlmpr_dtype pt = vxlmpr_dtype_get_from_enc(slot);
  c.unpack = vxlmpr_decompress_vlen_fp_get(prctx, vt, pt, c.nulls);
  c.pack = vxlmpr_compress_vlen_fp_get(prctx, pt, vt, c.nulls);
  if (c.unpack == nullptr || c.pack == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: no string unpacking or packing kernel for column %zu (dtype=%u)", i,
                static_cast<ub4>(vt));
    fail(st, "a kernel is missing");
    return false;
  }
  const ub8 bytes = static_cast<ub8>(st->cap) * (w + lw);
  if (c.slots.data_vxlmqx_col == nullptr || c.slots.len_data_vxlmqx_col < bytes) {
    if (c.slots.data_vxlmqx_col != nullptr) vxlmrtm_free(c.slots.data_vxlmqx_col);
    memset(&c.slots, 0, sizeof(c.slots));
    if (bytes > 0xFFFFFFFFull - null_bytes(st->cap)) {
      fail(st, "a tile of padded slots is too large");
      return false;
    }
    c.slots.data_vxlmqx_col =
        static_cast<ub1 *>(vxlmrtm_malloc_aligned(bytes + null_bytes(st->cap), 64));
    if (c.slots.data_vxlmqx_col == nullptr) {
      fail(st, "no memory for a tile of padded slots");
      return false;
    }
    memset(c.slots.data_vxlmqx_col, 0, bytes + null_bytes(st->cap));
    c.slots.len_data_vxlmqx_col = static_cast<ub4>(bytes);
  }
  // NULL bits run backward from the end of the block, behind the slots.
  c.slots.nullbitvec_vxlmqx_col =
      c.slots.data_vxlmqx_col + c.slots.len_data_vxlmqx_col + null_bytes(st->cap);
  c.slots.nullbitvec_startidx_vxlmqx_col = 0;
  c.slots.has_nulls_vxlmqx_col = c.nulls ? TRUE : FALSE;
  c.slots.encstack_vxlmqx_col = slot;
  c.in_enc = e;
  c.enc = slot;
  if (i < st->nout) {
    vxlotp_ehs *out = own_stack(st, e);
    if (out == nullptr) {
      fail(st, "no memory for an output encoding");
      return false;
    }
    vxlotp_ehs_var(out)->max_width_vxlotp_eh_var = w;
    if (c.nulls) out->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
    st->encs[i] = out;
  }
  return true;
}

// Whether every padded key of the input's current stacks orders under the collation the plan
// names for it: the compare and heap kernels order padded strings under their chunk's own
// collation. (A variable-length key is re-laid under the plan's collation.) False (logged,
// failed) otherwise; asked at every new chunk encoding, also while rows are held.
bool keys_under_plan_collation(State *st, const vxlmqxra2_read_info_t *info, ub4 ncols) {
  for (const Key &key : st->keys) {
    const StoredCol &c = st->cols[key.stored];
    const vxlotp_ehs *e = c.in_pos < ncols ? info->enc_vxlmqxra2_read_info[c.in_pos] : nullptr;
    if (e == nullptr || vxlotp_ehs_is_var(e) || vxlmqxop_is_collation_planned(c.plan, e)) continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: a key's collation %u differs from the plan's %u", vxlotp_ehs_collation(e),
                vxlotp_ehs_collation(c.plan));
    fail(st, "a key's collation differs from the plan's");
    return false;
  }
  return true;
}

// Kernels from the input's current stacks, the partition's buffers and the output's encodings.
// A column the plan declares nullable takes the nullable kernels whatever its current chunk
// says: its chunks flag NULL presence one by one, and the kept rows outlive the chunk (the
// nullable kernels read an input's NULL bits only where its tile has them).
void choose(State *st, vxlmqxra2_read_info_t *info, vxlmqxra2_t *in_ra, vxlmqxra2_t *out_ra) {
  vxlmpr_ctx_t *prctx = nullptr;
  vxlmpr_get_ctx(&prctx);
  if (prctx == nullptr || info->enc_vxlmqxra2_read_info == nullptr) {
    fail(st, "the input gives no encodings");
    return;
  }
  if (!keys_under_plan_collation(st, info, in_ra->n_cols_vxlmqxra2)) return;
  drop_null_encs(st);
  drop_own_encs(st);
  st->null_encs.assign(st->nout, nullptr);
  for (size_t i = 0; i < st->cols.size(); i++) {
    StoredCol &c = st->cols[i];
    if (c.in_pos >= in_ra->n_cols_vxlmqxra2) {
      fail(st, "a column lies outside the input tile");
      return;
    }
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[c.in_pos];
    if (vxlotp_ehs_top(e) == nullptr) {
      fail(st, "an input column has no encoding");
      return;
    }
    c.nulls =
        vxlotp_ehs_has_nulls(e) || in_ra->cols_vxlmqxra2[c.in_pos].is_nullable_vxlmqxra2_column ? 1
                                                                                                : 0;
    c.var = vxlotp_ehs_is_var(e);
    if (i < st->nout) c.own = c.var || st->own_all;
    if (c.var &&
        !choose_var(st, c, i, e, in_ra->cols_vxlmqxra2[c.in_pos].max_width_bits_vxlmqxra2_column,
                    prctx))
      return;
    if (c.var) e = c.enc;
    const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc(e);
    if (dt == VXLMPR_DTYPE_END || static_cast<ub4>(dt) == ~0u ||
        static_cast<size_t>(dt) >= vxlmpr_fw::kDtypeCount) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: column %zu has an encoding without a kernel type", i);
      fail(st, "an encoding without a kernel type");
      return;
    }
    const vxlmpr_fw::DtypeInfo &ti = vxlmpr_fw::kDtypeInfo[static_cast<size_t>(dt)];
    c.enc = e;
    c.dtype = dt;
    c.bytes = ti.kind == vxlmpr_fw::DtypeKind::kPadded ? (e->width_vxlotp_ehs + 7) / 8
                                                       : ti.width_bits / 8;
    if (c.bytes == 0) {
      fail(st, "a column of no width");
      return;
    }
    c.key_copy = vxlmpr_key_copy_fp_get(prctx, dt, c.nulls);
    c.index_copy = vxlmpr_index_copy_fp_get(prctx, dt, c.nulls);
    c.swap = vxlmpr_swap_key_fp_get(prctx, dt, c.nulls);
    c.copy = vxlmpr_topk_copy_col_fp_get(prctx, dt, c.nulls);
    if (c.key_copy == nullptr || c.index_copy == nullptr || c.swap == nullptr ||
        c.copy == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: no vxlmpr_key_copy, vxlmpr_index_copy, vxlmpr_swap_key or "
                  "vxlmpr_topk_copy_col kernel for "
                  "dtype=%u nullable=%u",
                  static_cast<ub4>(dt), c.nulls);
      fail(st, "a kernel is missing");
      return;
    }
    c.marker = false;
    if (i < st->nout && !c.var) {
      st->encs[i] = output_stack(st, i, e);
      if (st->encs[i] == nullptr) {
        fail(st, "no memory for an output encoding");
        return;
      }
    }
  }
  for (Key &key : st->keys) {
    StoredCol &c = st->cols[key.stored];
    // The compare and heap kernels call every pair of padded strings a tie under a collation
    // the node does not know, which would order such keys by arrival alone.
    if (vxlmpr_dtype_is_pvarchar_encoding(c.dtype) &&
        vxlostr_get_charset_by_id(
            reinterpret_cast<const vxlotp_eh_pvar *>(c.enc->encs_vxlotp_ehs[0])
                ->charset_id_vxlotp_eh_pvar) == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: a padded-string key is under a collation this node does not know");
      fail(st, "an unknown collation");
      return;
    }
    c.marker = c.nulls != 0;
    key.heap_fp = vxlmpr_topk_heap_col_fp_get(prctx, c.dtype, key.clause, c.nulls);
    key.cmp = vxlmpr_compare_key_fp_get(prctx, c.dtype, key.clause, c.nulls);
    if (key.heap_fp == nullptr || key.cmp == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: no vxlmpr_topk_heap_col or vxlmpr_compare_key kernel for dtype=%u "
                  "clause=%u nullable=%u",
                  static_cast<ub4>(c.dtype), static_cast<ub4>(key.clause), c.nulls);
      fail(st, "a kernel is missing");
      return;
    }
  }
  st->combine = nullptr;
  if (!st->keys.empty()) {
    const Key &k0 = st->keys[0];
    const StoredCol &c0 = st->cols[k0.stored];
    st->combine = vxlmpr_topk_heap_combine_fp_get(prctx, c0.dtype, k0.clause, c0.nulls);
    if (st->combine == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: no vxlmpr_topk_heap_combine kernel for dtype=%u clause=%u nullable=%u",
                  static_cast<ub4>(c0.dtype), static_cast<ub4>(k0.clause), c0.nulls);
      fail(st, "a kernel is missing");
      return;
    }
  }
  if (st->to_scratch && !size_to_scratch(st, out_ra, st->wanted)) return;
  if (!lay_out(st)) return;
  if (vxlmqxra2_write_set_encoding(out_ra, st->encs.data(), 0) != RT_OK) {
    fail(st, "the output relation refuses the input encodings");
    return;
  }
  st->ready = true;
}

// Whether the NULLs of a chunk of encodings e fit the kept column c, the i-th; else st fails.
bool nulls_fit(State *st, const vxlotp_ehs *e, const StoredCol &c, size_t i) {
  if (!vxlotp_ehs_has_nulls(e) || c.nulls != 0) return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Top-k: column %zu has NULLs in a chunk, and the plan declares it without", i);
  fail(st, "NULLs in a column declared without them");
  return false;
}

// A new chunk while rows are kept: the kept rows are in the current stacks, so the new ones
// must lay values out as they do (then only the pointers move to the new chunk's stacks). The
// NULL flag may differ: a column whose kernels keep NULL bits takes a chunk with or without
// NULLs, one whose kernels keep none refuses a chunk with NULLs.
void keep_stacks(State *st, vxlmqxra2_read_info_t *info) {
  for (size_t i = 0; i < st->cols.size(); i++) {
    StoredCol &c = st->cols[i];
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[c.in_pos];
    if (c.var) {
      // The kept slots hold any chunk's values up to the plan's longest: its lengths must be
      // read as the unpacking kernel was chosen for, under the same collation.
      const vxlotp_eh_var *v = vxlotp_ehs_var(e);
      const vxlotp_eh_var *held = vxlotp_ehs_var(c.in_enc);
      if (v == nullptr || held == nullptr || e->nenc_vxlotp_ehs != c.in_enc->nenc_vxlotp_ehs ||
          v->lawidth_vxlotp_eh_var != held->lawidth_vxlotp_eh_var ||
          v->charset_id_vxlotp_eh_var != held->charset_id_vxlotp_eh_var) {
        fail(st, "the encodings changed within a partition");
        return;
      }
      if (!nulls_fit(st, e, c, i)) return;
      c.in_enc = e;
      continue;
    }
    boolean eq = FALSE;
    if (e == nullptr || vxlotp_ehs_eq(&eq, c.enc, e) != OK_VXLOCOT_RET || !eq) {
      fail(st, "the encodings changed within a partition");
      return;
    }
    if (!nulls_fit(st, e, c, i)) return;
    c.enc = e;
    if (i < st->nout) {
      // The previous chunk's stack may go with it: the output keeps a copy that allows NULLs.
      vxlotp_ehs *out = st->null_encs[i] != nullptr ? st->null_encs[i] : output_stack(st, i, e);
      if (out == nullptr) {
        fail(st, "no memory for an output encoding");
        return;
      }
      st->encs[i] = out;
      if (st->out_cols != nullptr) st->out_cols[i].encstack_vxlmqx_col = out;
    }
    if (c.own) c.own_col.encstack_vxlmqx_col = e;
  }
  for (Key &key : st->keys)
    key.heap.col_vxlmqxop_topkvt_t.encstack_vxlmqx_col = st->cols[key.stored].enc;
}

// An output tile, its flags from the encodings and the NULL bits of its first `want` rows
// cleared; *rows its capacity. Null (failed) when there is none.
vxlmqx_col_t *output_tile(State *st, vxlmqxra2_t *out_ra, ub8 want, ub4 *rows) {
  vxlmqx_col_t *cols = nullptr;
  vxlmqxra2_write_info_t *winfo = vxlmqxra2_write_get_tiles(out_ra, &cols, 0);
  if (winfo == nullptr || cols == nullptr || winfo->n_rows_vxlmqxra2_write_info == 0) {
    fail(st, "no output tile");
    return nullptr;
  }
  *rows = winfo->n_rows_vxlmqxra2_write_info;
  const ub8 nb = (std::min<ub8>(want, *rows) + 7) / 8;
  for (ub4 i = 0; i < st->nout; i++) {
    vxlmqx_col_t *c = &cols[i];
    const bool nulls = st->cols[i].nulls != 0;
    c->has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
    c->nullbitvec_startidx_vxlmqx_col = 0;
    c->encstack_vxlmqx_col = st->encs[i];
    c->pad_vxlmqx_col = 0;
    // A variable-length column marks its NULLs in its lengths.
    if (st->cols[i].var) {
      if (c->la_vxlmqx_col == nullptr) {
        fail(st, "a variable-length output column has no lengths");
        return nullptr;
      }
    } else if (nulls) {
      if (c->nullbitvec_vxlmqx_col == nullptr) {
        fail(st, "an output column has no NULL bits");
        return nullptr;
      }
      memset(c->nullbitvec_vxlmqx_col - nb, 0, nb);
    }
  }
  return cols;
}

// The output tile that holds the partition's kept rows in place (none when they are kept in
// the operator's own columns).
bool fetch_output(State *st, vxlmqxra2_t *out_ra) {
  if (st->out_cols != nullptr || st->own_all) return true;
  ub4 rows = 0;
  vxlmqx_col_t *cols = output_tile(st, out_ra, st->k + 1, &rows);
  if (cols == nullptr) return false;
  if (rows < st->k) {
    fail(st, "the output tile cannot hold k rows");
    return false;
  }
  st->out_cols = cols;
  return true;
}

// Rows first .. first + n - 1 of an input tile column, as a column of their own.
vxlmqx_col_t row_view(const vxlmqx_col_t *in, ub4 bytes, ub4 first) {
  vxlmqx_col_t v = *in;
  v.data_vxlmqx_col += static_cast<size_t>(first) * bytes;
  v.nullbitvec_startidx_vxlmqx_col += first;
  return v;
}

// Input row r into output slot `slot` of every stored column. A nullable key column takes the
// kernels' NULL marker for a NULL row (the heap kernels read earlier output rows as they
// stand), so it moves with the top-k value copy; every other column with the key copy.
void place_row(State *st, vxlmqx_col_t *in_cols, ub4 r, ub4 slot, vxlmqxop_status_t *status) {
  for (StoredCol &c : st->cols) {
    vxlmqx_col_t *in = &in_cols[c.in_pos];
    vxlmqx_col_t *out = col_of(st, c);
    if (c.marker) {
      vxlmqx_col_t view = row_view(in, c.bytes, r);
      vxlmpr_topk_copy_col_args_t args{&view, out, slot, 1};
      fold(st, status, c.copy(&args), "vxlmpr_topk_copy_col");
    } else {
      vxlmpr_key_copy_args_t args{in, out, r, slot};
      fold(st, status, c.key_copy(&args), "vxlmpr_key_copy");
    }
  }
}

// Input rows 0 .. n - 1 appended to every stored column from row `at` (limit-only and full
// ordering).
void append_rows(State *st, vxlmqx_col_t *in_cols, ub4 n, ub4 at, vxlmqxop_status_t *status) {
  for (StoredCol &c : st->cols) {
    vxlmpr_topk_copy_col_args_t args{&in_cols[c.in_pos], col_of(st, c), at, n};
    fold(st, status, c.copy(&args), "vxlmpr_topk_copy_col");
  }
}

// The arrival number of a row id of the current tile.
ub8 arrival(const State *st, ub4 id) {
  return id >= st->cap ? st->seq[id - st->cap] : st->arrivals + id;
}

// Heap mode, phase 1 of a tile after the first: heap 0's values, from the kept rows' slots.
void load_heap0(State *st, vxlmqxop_status_t *status) {
  Key &k0 = st->keys[0];
  vxlmqxop_topkvt_t *h0 = &k0.heap;
  if (st->ftile || h0->size_vxlmqxop_topkvt_t == 0) return;
  vxlmpr_index_copy_args_t args{col_of(st, st->cols[k0.stored]),
                                &h0->col_vxlmqxop_topkvt_t,
                                st->encindex,
                                1,
                                h0->size_vxlmqxop_topkvt_t,
                                0,
                                st->cap};
  fold(st, status, st->cols[k0.stored].index_copy(&args), "vxlmpr_index_copy");
}

// Where the keys' heaps left the tile: the rows still tied on every key read (tail, ntail), the
// rows still to choose (remaining) and the last key read.
struct KeyWalk {
  ub4 *tail;
  ub4 ntail;
  sb8 remaining;
  size_t last;
};

// Heap mode, phase 2: the keys' heaps, key by key. The first key reads every row of the tile
// (no list); later keys read the rows tied before.
KeyWalk walk_keys(State *st, vxlmqx_col_t *in_cols, ub4 n, vxlmqxop_status_t *status) {
  ub4 *cand = nullptr, *tail = st->list_b;
  ub4 ncand = n;
  KeyWalk w{tail, 0, static_cast<sb8>(st->k), 0};
  for (size_t j = 0; j < st->keys.size() && !st->failed; j++) {
    Key &key = st->keys[j];
    if (j > 0) key.heap.size_vxlmqxop_topkvt_t = 0;
    ub4 rtail = 0;
    vxlmpr_topk_heap_col_args_t args{};
    args.inbuf_vxlmpr_topk_heap_col_args_t = &in_cols[st->cols[key.stored].in_pos];
    args.rowidx_vxlmpr_topk_heap_col_args_t = cand;
    args.rowidx_size_vxlmpr_topk_heap_col_args_t = ncand;
    args.heap_vxlmpr_topk_heap_col_args_t = &key.heap;
    args.colkvalue_vxlmpr_topk_heap_col_args_t = static_cast<ub4>(w.remaining);
    args.tail_vxlmpr_topk_heap_col_args_t = tail;
    args.valid_bit_vxlmpr_topk_heap_col_args_t = st->valid;
    args.ftile_vxlmpr_topk_heap_col_args_t = st->ftile ? 1 : 0;
    args.firstcol_vxlmpr_topk_heap_col_args_t = j == 0 ? 1 : 0;
    args.code_vxlmpr_topk_heap_col_args_t = st->cap;
    args.outbuf_vxlmpr_topk_heap_col_args_t = col_of(st, st->cols[key.stored]);
    args.rtail_size_vxlmpr_topk_heap_col_args_t = &rtail;
    fold(st, status, key.heap_fp(&args), "vxlmpr_topk_heap_col");
    w.remaining -= key.heap.size_vxlmqxop_topkvt_t;
    w.last = j;
    w.tail = tail;
    w.ntail = rtail;
    // Rows tied at this key's boundary are decided by the next key.
    if (rtail == 0 || w.remaining <= 0 || j + 1 == st->keys.size()) break;
    cand = tail;
    tail = cand == st->list_b ? st->list_a : st->list_b;
    ncand = rtail;
  }
  return w;
}

// Heap mode, phase 3: heap 0 takes the rows tied on every key in arrival order, then the later
// keys' winners.
void combine_heaps(State *st, vxlmqx_col_t *in_cols, ub4 n, const KeyWalk &w,
                   vxlmqxop_status_t *status) {
  Key &k0 = st->keys[0];
  vxlmqxop_topkvt_t *h0 = &k0.heap;
  if (h0->size_vxlmqxop_topkvt_t >= st->k || (w.ntail == 0 && w.last == 0)) return;
  vxlmpr_topk_heap_combine_args_t args{};
  args.inbuf_vxlmpr_topk_heap_combine_args_t = &in_cols[st->cols[k0.stored].in_pos];
  args.outbuf_vxlmpr_topk_heap_combine_args_t = col_of(st, st->cols[k0.stored]);
  args.heap1_vxlmpr_topk_heap_combine_args_t = h0;
  args.valid_bit_vxlmpr_topk_heap_combine_args_t = st->valid;
  args.code_vxlmpr_topk_heap_combine_args_t = st->cap;
  args.nrows_vxlmpr_topk_heap_combine_args_t = n;
  if (w.ntail > 0 && w.remaining > 0) {
    std::stable_sort(w.tail, w.tail + w.ntail,
                     [st](ub4 x, ub4 y) { return arrival(st, x) < arrival(st, y); });
    args.rowidx2_vxlmpr_topk_heap_combine_args_t = w.tail;
    args.startPos_vxlmpr_topk_heap_combine_args_t = 0;
    args.endPos_vxlmpr_topk_heap_combine_args_t =
        static_cast<ub4>(std::min<sb8>(w.remaining, w.ntail) - 1);
    fold(st, status, st->combine(&args), "vxlmpr_topk_heap_combine");
  }
  for (size_t j = 1; j <= w.last && !st->failed; j++) {
    vxlmqxop_topkvt_t *h = &st->keys[j].heap;
    if (h->size_vxlmqxop_topkvt_t == 0) continue;
    args.rowidx2_vxlmpr_topk_heap_combine_args_t = h->rowidx_vxlmqxop_topkvt_t;
    args.startPos_vxlmpr_topk_heap_combine_args_t = 1;
    args.endPos_vxlmpr_topk_heap_combine_args_t = h->size_vxlmqxop_topkvt_t;
    fold(st, status, st->combine(&args), "vxlmpr_topk_heap_combine");
  }
}

// Heap mode, phase 4: the kept input rows into output slots. On the partition's first tile heap
// positions 1 .. size become slots 0 .. size - 1; later, kept input rows take the free slots,
// lowest first. False when a kept row finds no free slot.
bool seat_kept_rows(State *st, vxlmqx_col_t *in_cols, vxlmqxop_status_t *status) {
  const ub4 cap = st->cap;
  const ub4 size = st->keys[0].heap.size_vxlmqxop_topkvt_t;
  if (st->ftile) {
    for (StoredCol &c : st->cols) {
      if (c.marker || size == 0) continue;
      vxlmpr_index_copy_args_t args{
          &in_cols[c.in_pos], col_of(st, c), st->encindex, 0, size - 1, 1, 0};
      fold(st, status, c.index_copy(&args), "vxlmpr_index_copy");
    }
    for (ub4 i = 1; i <= size; i++) {
      const ub4 r = st->encindex[i];
      for (StoredCol &c : st->cols) {
        if (!c.marker) continue;
        vxlmqx_col_t view = row_view(&in_cols[c.in_pos], c.bytes, r);
        vxlmpr_topk_copy_col_args_t args{&view, col_of(st, c), i - 1, 1};
        fold(st, status, c.copy(&args), "vxlmpr_topk_copy_col");
      }
      st->seq[i - 1] = st->arrivals + r;
      st->encindex[i] = cap + i - 1;
    }
    memset(st->valid, 0, st->k + 1);
    memset(st->valid, 1, size);
    return true;
  }
  ub4 next = 0;
  for (ub4 i = 1; i <= size && !st->failed; i++) {
    const ub4 r = st->encindex[i];
    if (r >= cap) continue;
    while (next < st->k && st->valid[next]) next++;
    if (next >= st->k) {
      fail(st, "no free output slot for a kept row");
      return false;
    }
    place_row(st, in_cols, r, next, status);
    st->valid[next] = 1;
    st->seq[next] = st->arrivals + r;
    st->encindex[i] = cap + next;
    next++;
  }
  return true;
}

// Heap mode, one tile: the keys' heaps decide which rows are kept; kept input rows move into
// free output slots. Each phase is called only here: the compiler inlines it, and the tile's
// work stays one function, as fast as when it was written whole.
void heap_tile(State *st, vxlmqx_col_t *in_cols, ub4 n, vxlmqxop_status_t *status) {
  load_heap0(st, status);
  const KeyWalk w = walk_keys(st, in_cols, n, status);
  if (st->failed) return;
  combine_heaps(st, in_cols, n, w, status);
  if (st->failed) return;
  if (!seat_kept_rows(st, in_cols, status)) return;
  st->ftile = false;
}

// The tile's variable-length columns unpacked into their padded slots; in_cols then the tile's
// columns with those in their place.
void unpack_tile(State *st, vxlmqx_col_t *&in_cols, ub4 ncols, ub4 n, vxlmqxop_status_t *status) {
  bool any = false;
  for (StoredCol &c : st->cols) any = any || c.var;
  if (!any) return;
  st->view.assign(in_cols, in_cols + ncols);
  for (StoredCol &c : st->cols) {
    if (!c.var) continue;
    vxlmqx_col_t *in = &in_cols[c.in_pos];
    // The unpacking kernels read values back to back, from a stand-in in a chunk without any.
    if (in->data_vxlmqx_col == nullptr &&
        vxlmqxra2_var_values_or_stand_in(&st->view[c.in_pos], vxlmqxra2_la_width(c.in_enc), n))
      in = &st->view[c.in_pos];
    if (in->la_vxlmqx_col == nullptr || in->data_vxlmqx_col == nullptr || in->pad_vxlmqx_col != 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: variable-length input column %u has no lengths, no values or slots of "
                  "%u bytes",
                  c.in_pos, in->pad_vxlmqx_col);
      fail(st, "a variable-length input column the unpacking kernels cannot read");
      return;
    }
    fold(st, status, c.unpack(in, nullptr, nullptr, &c.slots, n), "vxlmpr_decompress_vlen");
    st->view[c.in_pos] = c.slots;
  }
  in_cols = st->view.data();
}

// One input tile's rows into the kept rows.
void take_rows(State *st, vxlmqx_col_t *in_cols, ub4 ncols, ub4 n, vxlmqxop_status_t *status) {
  if (n > st->cap) {
    fail(st, "an input tile holds more rows than its capacity");
    return;
  }
  unpack_tile(st, in_cols, ncols, n, status);
  if (st->failed) return;
  if (st->grows && st->k < st->wanted && st->arrivals + n > st->k &&
      !grow_kept(st, st->arrivals + n))
    return;
  if (st->k_below_plan && st->arrivals + n > st->k) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: the input gives more than the %llu rows kept for a larger k (its row "
                "count, or what a core's scratch memory holds)",
                static_cast<unsigned long long>(st->k));
    fail(st, "the input gives more rows than were kept for a larger k");
    return;
  }
  if (st->full || st->limit_only) {
    const ub8 room = st->k - st->held;
    if (st->full && n > room) {
      if (st->to_scratch) {
        // The rows are ordered in one block: more than it holds cannot be ordered here.
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Top-k: the input gives more than the %llu rows a core's scratch memory "
                    "holds for its ordering",
                    static_cast<unsigned long long>(st->k));
        fail(st, "the input gives more rows than the scratch memory holds");
      } else {
        fail(st,
             "the input gives more rows than the task's stored inputs hold, the room kept for "
             "them");
      }
      return;
    }
    const ub4 m = static_cast<ub4>(std::min<ub8>(room, n));
    if (m > 0) append_rows(st, in_cols, m, st->held, status);
    for (ub4 i = 0; i < m; i++) st->seq[st->held + i] = st->arrivals + i;
    st->held += m;
  } else {
    heap_tile(st, in_cols, n, status);
  }
  st->arrivals += n;
}

// Whether the row in slot a comes before the row in slot b: key by key, then by arrival.
bool comes_first(State *st, ub4 a, ub4 b) {
  for (const Key &key : st->keys) {
    vxlmpr_compare_key_args_t args{col_of(st, st->cols[key.stored]), a, b};
    const ub1 r = key.cmp(&args);
    if (r == 1) return true;
    if (r == 2) return false;
  }
  return st->seq[a] < st->seq[b];
}

// The kept rows 0 .. n - 1 of the operator's own columns written out and committed, as many
// per output tile as it holds.
void write_out(State *st, vxlmqxra2_t *out_ra, ub4 n, vxlmqxop_status_t *status) {
  for (ub4 off = 0; off < n && !st->failed;) {
    ub4 rows = 0;
    vxlmqx_col_t *out = output_tile(st, out_ra, n - off, &rows);
    if (out == nullptr) return;
    const ub4 m = std::min(n - off, rows);
    for (ub4 c = 0; c < st->nout && !st->failed; c++) {
      StoredCol &sc = st->cols[c];
      vxlmqx_col_t view = row_view(&sc.own_col, sc.bytes, off);
      if (sc.var) {
        fold(st, status, sc.pack(&view, nullptr, nullptr, &out[c], m), "vxlmpr_compress_vlen");
      } else {
        vxlmpr_topk_copy_col_args_t args{&view, &out[c], 0, m};
        fold(st, status, sc.copy(&args), "vxlmpr_topk_copy_col");
      }
    }
    if (!st->failed) vxlmqxra2_write_commit(out_ra, m, 0);
    off += m;
  }
}

// Moves the kept rows into rows 0 .. n - 1, in order, and commits them.
void flush(State *st, vxlmqxra2_t *out_ra, vxlmqxop_status_t *status) {
  st->started = false;
  const bool heap = !st->full && !st->limit_only;
  const ub4 n = heap ? (st->keys.empty() ? 0 : st->keys[0].heap.size_vxlmqxop_topkvt_t) : st->held;
  if (n == 0 || (st->out_cols == nullptr && !st->own_all) || st->failed) {
    st->held = 0;
    st->out_cols = nullptr;
    return;
  }
  // Slots 0 .. span - 1 hold every kept row.
  const ub4 span = heap ? static_cast<ub4>(st->k) : st->held;
  ub4 *order = st->perm;
  for (ub4 i = 0; i < n; i++) order[i] = heap ? st->encindex[i + 1] - st->cap : i;
  // Unsorted, the rows keep the order of their slots (a heap's slots are 0 .. n - 1 unless
  // fewer than k rows came, so the rows mostly stay where they are).
  if (st->sort)
    std::stable_sort(order, order + n, [st](ub4 a, ub4 b) { return comes_first(st, a, b); });
  else if (heap)
    std::sort(order, order + n);
  // order[j]: the slot whose row goes to row j; the slots not kept fill the rows after them.
  memset(st->done, 0, span);
  for (ub4 j = 0; j < n; j++) st->done[order[j]] = 1;
  ub4 next = n;
  for (ub4 s = 0; s < span; s++)
    if (!st->done[s]) order[next++] = s;
  memset(st->done, 0, span);
  for (ub4 i = 0; i < span && !st->failed; i++) {
    if (st->done[i]) continue;
    ub4 j = i;
    for (;;) {
      st->done[j] = 1;
      const ub4 s = order[j];
      if (s == i) break;
      for (ub4 c = 0; c < st->nout; c++) {
        vxlmqx_col_t *col = col_of(st, st->cols[c]);
        vxlmpr_swap_key_args_t args{col, col, j, s};
        fold(st, status, st->cols[c].swap(&args), "vxlmpr_swap_key");
      }
      j = s;
    }
  }
  if (st->own_all) {
    write_out(st, out_ra, n, status);
  } else {
    for (ub4 c = 0; c < st->nout && !st->failed; c++) {
      if (!st->cols[c].var) continue;
      fold(st, status,
           st->cols[c].pack(&st->cols[c].own_col, nullptr, nullptr, &st->out_cols[c], n),
           "vxlmpr_compress_vlen");
    }
    if (!st->failed) vxlmqxra2_write_commit(out_ra, n, 0);
  }
  st->held = 0;
  if (!st->keys.empty()) st->keys[0].heap.size_vxlmqxop_topkvt_t = 0;
  st->out_cols = nullptr;
}

ub4 colref_colid(const vxloqc_proj_obj_t *p) {
  const vxloqc_col_t *ref = p->pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
  return ref != nullptr ? ref->colid_vxloqc_col_t : ~0u;
}

// The position among the plan's input columns of the column a projection names (by relation, a
// temporary column counting as relation all ones, and column id); -1 when none.
sb4 colref_input_position(const vxloqc_phyopt_t *plan_op, const vxloqc_proj_obj_t *p) {
  const vxloqc_col_t *ref = p->pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
  if (ref == nullptr || plan_op->old_ip_vxloqc_phyopt_t == nullptr) return -1;
  const ub4 relid = ref->type_vxloqc_col_t == 1 ? ref->relid_vxloqc_col_t : ~0u;
  for (ub4 k = 0; k < plan_op->old_nip_vxloqc_phyopt_t; k++) {
    const vxloqc_relcol_t *ic = plan_op->old_ip_vxloqc_phyopt_t[k];
    if (ic != nullptr && ic->relid_vxloqc_relcol_t == relid &&
        ic->col_vxloqc_relcol_t.colid_vxloqc_col_t == ref->colid_vxloqc_col_t)
      return static_cast<sb4>(k);
  }
  return -1;
}

// The stack a projection's column is planned in: its reference's operand encoding, else its
// column's.
vxlotp_ehs *planned_stack(vxlmqxop_topkheap2_args_t *a, const vxloqc_proj_obj_t *p) {
  const vxloqc_colref_t &ref = p->pcol_vxloqc_proj_obj_t;
  const vxloqc_enc_t *e = ref.opn_vxloqc_colref_t.enc_vxloqc_opn_t;
  if (e == nullptr && ref.ref_vxloqc_colref_t != nullptr)
    e = ref.ref_vxloqc_colref_t->enc_vxloqc_col_t;
  return vxlmqxop_plan_enc_stack(e, &a->ma_vxlmqxop_topkheap2_args_t);
}

}  // namespace

ub4 vxlmqxop_topkheap2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_topkheap2_args_t));
}

ub1 vxlmqxop_topkheap2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_topkheap2_args_t *a = as_args(opargs);
  auto *tk = reinterpret_cast<vxloqc_heapselect_topk_t *>(plan_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nkeys = tk->nkeys_vxloqc_heapselect_topk_t;
  const ub4 nout = tk->nproj_vxloqc_heapselect_topk_t;
  if ((nkeys > 0 && (tk->kcol_vxloqc_heapselect_topk_t == nullptr ||
                     tk->type_vxloqc_heapselect_topk_t == nullptr)) ||
      (nout > 0 && tk->pcol_vxloqc_heapselect_topk_t == nullptr) || nout == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k: the plan lists %u keys and %u columns without their records", nkeys, nout);
    return 1;
  }
  // A k above any row count a partition can have (row ids are 32 bits) asks for every row.
  const sb8 k = std::min<sb8>(tk->k_vxloqc_heapselect_topk_t, 0x7FFFFFFF);
  a->n_incol_vxlmqxop_topkheap2_args_t = plan_op->old_nip_vxloqc_phyopt_t;
  a->n_outcol_vxlmqxop_topkheap2_args_t = static_cast<ub2>(nout);
  a->n_scol_vxlmqxop_topkheap2_args_t = static_cast<ub2>(nkeys);
  a->k_value_vxlmqxop_topkheap2_args_t = k > 0 ? static_cast<sb4>(k) : -1;
  a->is_sort_vxlmqxop_topkheap2_args_t = tk->sorted_results_vxloqc_heapselect_topk_t ? TRUE : FALSE;
  a->is_local_merge_vxlmqxop_topkheap2_args_t = tk->merge_vxloqc_heapselect_topk_t ? TRUE : FALSE;
  a->key_colids_vxlmqxop_topkheap2_args_t =
      static_cast<ub4 *>(al->alloc_aligned_vxlmrtms_t(al, 4 * nkeys + 8, 8, "tkh2:key_colids"));
  a->opt_type_vxlmqxop_topkheap2_args_t =
      static_cast<ub4 *>(al->alloc_aligned_vxlmrtms_t(al, 4 * nkeys + 8, 8, "tkh2:opt_type"));
  a->colidmap_vxlmqxop_topkheap2_args_t =
      static_cast<sb4 *>(al->alloc_aligned_vxlmrtms_t(al, 4 * nout + 8, 8, "tkh2:colid_map"));
  a->num_nonprojected_keycols_vxlmqxop_topkheap2_args_t = 0;
  a->ma_vxlmqxop_topkheap2_args_t = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  a->plan_ehs_vxlmqxop_topkheap2_args_t = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs *) * (nout + nkeys), "tkh2:plan_ehs"));
  if (a->key_colids_vxlmqxop_topkheap2_args_t == nullptr ||
      a->opt_type_vxlmqxop_topkheap2_args_t == nullptr ||
      a->colidmap_vxlmqxop_topkheap2_args_t == nullptr ||
      a->plan_ehs_vxlmqxop_topkheap2_args_t == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: no memory for the operator's arguments");
    return 1;
  }
  for (ub4 i = 0; i < nkeys; i++) {
    const ub4 type = tk->type_vxloqc_heapselect_topk_t[i];
    if (type != kTopkMax && type != kTopkMin) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: key %u has direction %u, neither MAX nor MIN", i, type);
      return 1;
    }
    a->opt_type_vxlmqxop_topkheap2_args_t[i] = type;
    a->key_colids_vxlmqxop_topkheap2_args_t[i] =
        colref_colid(&tk->kcol_vxloqc_heapselect_topk_t[i]);
    a->plan_ehs_vxlmqxop_topkheap2_args_t[nout + i] =
        planned_stack(a, &tk->kcol_vxloqc_heapselect_topk_t[i]);
  }
  for (ub4 i = 0; i < nout; i++) {
    a->plan_ehs_vxlmqxop_topkheap2_args_t[i] =
        planned_stack(a, &tk->pcol_vxloqc_heapselect_topk_t[i]);
    a->colidmap_vxlmqxop_topkheap2_args_t[i] =
        colref_input_position(plan_op, &tk->pcol_vxloqc_heapselect_topk_t[i]);
    if (a->colidmap_vxlmqxop_topkheap2_args_t[i] < 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: output column %u (id %u) is not an input column", i,
                  colref_colid(&tk->pcol_vxloqc_heapselect_topk_t[i]));
      return 1;
    }
  }
  return 0;
}

ub1 vxlmqxop_topkheap2_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_topkheap2_args_t *a = as_args(opargs);
  *state = nullptr;
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 1) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k needs one input and one output: (%u, %u)",
                opargs->n_in_relacs_vxlmqxop_args_t, opargs->n_out_relacs_vxlmqxop_args_t);
    return 1;
  }
  const ub4 nout = a->n_outcol_vxlmqxop_topkheap2_args_t;
  const ub4 nkeys = a->n_scol_vxlmqxop_topkheap2_args_t;
  vxlmqxop_args_ra_t *in = &opargs->in_relacs_vxlmqxop_args_t[0];
  vxlmqxop_args_ra_t *out = &opargs->out_relacs_vxlmqxop_args_t[0];
  if (in->ra2_vxlmqxop_args_ra_t == nullptr || out->ra2_vxlmqxop_args_ra_t == nullptr ||
      out->n_cols_vxlmqxop_args_ra_t != nout) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Top-k projects %u columns into an output relation of %u", nout,
                out->n_cols_vxlmqxop_args_ra_t);
    return 1;
  }
  auto *st = new (std::nothrow) State();
  if (st == nullptr) return 1;
  st->nout = nout;
  st->cols.resize(nout);
  st->encs.assign(nout + 1, nullptr);
  // The input columns are wired in the plan's order of its input columns, all of the one input.
  for (ub4 i = 0; i < nout; i++) {
    const sb4 at = a->colidmap_vxlmqxop_topkheap2_args_t[i];
    const vxlmqxop_args_in_col_t *ic =
        at >= 0 && static_cast<ub4>(at) < in->n_cols_vxlmqxop_args_ra_t
            ? in->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t[at]
            : nullptr;
    if (ic == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: output column %u (input position %d) is not an input column", i, at);
      delete st;
      return 1;
    }
    st->cols[i].in_pos = ic->buf_idx_vxlmqxop_args_in_col_t;
  }
  for (ub4 i = 0; i < nkeys; i++) {
    const ub4 colid = a->key_colids_vxlmqxop_topkheap2_args_t[i];
    const ub4 pos = vxlmqxop_input_slot(in, colid);
    if (pos == kVxlmqxopNoSlot) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: key %u (id %u) is not an input column",
                  i, colid);
      delete st;
      return 1;
    }
    Key key;
    key.clause = a->opt_type_vxlmqxop_topkheap2_args_t[i] == kTopkMax ? VXLOQC_OPT_TYPE_LT
                                                                      : VXLOQC_OPT_TYPE_GT;
    ub4 w = 0;
    while (w < st->cols.size() && st->cols[w].in_pos != pos) w++;
    if (w == st->cols.size()) {
      StoredCol own;
      own.in_pos = pos;
      own.own = true;
      st->cols.push_back(own);
      st->n_nonprojected++;
    }
    key.stored = w;
    st->keys.push_back(key);
  }
  a->num_nonprojected_keycols_vxlmqxop_topkheap2_args_t = static_cast<ub2>(st->n_nonprojected);
  // The kept rows hold one layout for the whole partition, while a host sends each chunk in the
  // narrowest form that holds its values: narrower decimal, integer and dictionary-code
  // columns are read widened to the plan's width, padded strings in the plan's slot and
  // length prefix, the length entries of variable-length ones at the plan's width (the
  // unpacking kernel is chosen once for the partition).
  for (ub4 i = 0; i < nout + nkeys; i++) {
    const vxlotp_ehs *e = a->plan_ehs_vxlmqxop_topkheap2_args_t[i];
    StoredCol &sc = st->cols[i < nout ? i : st->keys[i - nout].stored];
    if (sc.plan == nullptr) sc.plan = e;
    if (vxlmqxra2_read_plan_whole_stack(in->ra2_vxlmqxop_args_ra_t, sc.in_pos, e) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Top-k: %s %u cannot be read at its planned width", i < nout ? "column" : "key",
                  i < nout ? i : i - nout);
      delete st;
      return 1;
    }
  }
  st->cap = in->ra2_vxlmqxop_args_ra_t->n_rows_vxlmqxra2;
  st->full = a->k_value_vxlmqxop_topkheap2_args_t <= 0;
  st->limit_only = !st->full && nkeys == 0;
  // A local merge asks for its rows sorted; the per-core stages that feed one need not be.
  // Limit-only rows are in arrival order already.
  st->sort =
      !st->limit_only &&
      ((a->is_local_merge_vxlmqxop_topkheap2_args_t && a->is_sort_vxlmqxop_topkheap2_args_t) ||
       st->full);
  *state = st;
  return 0;
}

ub1 vxlmqxop_topkheap2_close(vxlmqxop_args_t *, void *state) {
  auto *st = static_cast<State *>(state);
  if (st != nullptr && st->block != nullptr) vxlmrtm_free(st->block);
  if (st != nullptr) {
    drop_null_encs(st);
    drop_own_encs(st);
    for (StoredCol &c : st->cols)
      if (c.slots.data_vxlmqx_col != nullptr) vxlmrtm_free(c.slots.data_vxlmqx_col);
  }
  delete st;
  return 0;
}

vxlmqxop_status_t vxlmqxop_topkheap2_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_topkheap2_args_t *a = as_args(opargs);
  auto *st = static_cast<State *>(state);
  vxlmqxra2_t *in_ra = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out_ra = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqx_col_t *in_cols = nullptr;
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (st->failed) return;
    if (info->reset_state_vxlmqxra2_read_info) {
      // Rows of a partition that ended without a flush are committed, not dropped.
      if (st->started) flush(st, out_ra, status);
      st->started = false;
    }
    if (info->reeval_encoding_vxlmqxra2_read_info && info->enc_vxlmqxra2_read_info != nullptr &&
        st->ready) {
      if (!keys_under_plan_collation(st, info, in_ra->n_cols_vxlmqxra2)) return;
      const bool holding = st->started && (st->held > 0 || !st->ftile);
      if (!holding)
        st->ready = false;
      else
        keep_stacks(st, info);
    }
  };
  // A yield tile is taken as any other (its rows, then the flush it may carry) and stays
  // uncommitted: the next call reads it again.
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    const ub4 n = info->n_rows_vxlmqxra2_read_info;
    if (n > 0 && !st->failed && in_cols != nullptr) {
      if (!st->started) begin_partition(a, st, in_ra, out_ra);
      if (!st->failed && !st->ready) choose(st, info, in_ra, out_ra);
      if (!st->failed && fetch_output(st, out_ra))
        take_rows(st, in_cols, in_ra->n_cols_vxlmqxra2, n, status);
    }
    if (info->flags_set_vxlmqxra2_read_info && info->flush_out_vxlmqxra2_read_info && !st->failed &&
        st->started)
      flush(st, out_ra, status);
  };
  return vxlmqxop_read_loop(in_ra, &in_cols, nullptr, on_flags, on_rows, on_rows,
                            [&] { return st->failed; });
}

const vxlmqxop_t vxlmqxop_topkheap_op2 = {
    VXLMQXOP_TYPE_TOPK,
    vxlmqxop_topkheap2_open,
    vxlmqxop_topkheap2_produce,
    vxlmqxop_topkheap2_close,
    vxlmqxop_topkheap2_create_args,
    vxlmqxop_topkheap2_get_args_size,
    nullptr,
};
