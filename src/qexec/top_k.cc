// The top-k operator (see top_k.h). Rows are compared only through the compare kernels of the
// key columns and moved only through the copy and swap kernels, so every tile type the
// kernels know orders as they decide (NULL lowest, NaN after every number, -0.0 equal to +0.0,
// decimals by value, padded strings under their collation).
#include "qexec/top_k.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/logging.h"
#include "kernels/topk_kernels.h"
#include "operators/kernel_registry.h"
#include "operators/kernel_types.h"
#include "qexec/read_accessor.h"
#include "qexec/relation_accessor.h"
#include "qexec/write_accessor.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kTopkMax = 1;  // plan key type MAX: descending
constexpr ub4 kTopkMin = 2;  // plan key type MIN: ascending

vxlmqxop_topkheap2_args_t *as_args(vxlmqxop_args_t *a) { return reinterpret_cast<vxlmqxop_topkheap2_args_t *>(a); }

// A column the kept rows live in: an output column, or the operator's own column of a key
// that is not an output column.
struct WorkCol {
  ub4 in_pos = 0;  // the input tile position it copies from
  bool is_key = false;
  bool own = false;
  vxlmqx_col_t own_col{};
  std::vector<ub1> own_buf;  // own columns: values of every slot, then the NULL bits
  ub4 bytes = 0;             // bytes of one value
  vxlmpr_topk_copy_col_fp copy = nullptr;
  vxlmpr_swap_key_fp swap = nullptr;
};

struct Key {
  ub4 work = 0;
  vxloqc_opt_type clause = VXLOQC_OPT_TYPE_GT;
  vxlmpr_compare_key_fp cmp = nullptr;
};

struct State {
  std::vector<WorkCol> work;  // the output columns in order, then the non-projected keys
  std::vector<Key> keys;
  std::vector<vxlotp_ehs *> encs;  // the output columns' stacks
  ub4 nout = 0;
  bool failed = false;
  bool ready = false;    // kernels chosen and the output's encodings set
  bool started = false;  // a partition is being gathered
  bool full = false, limit_only = false;
  ub8 k = 0;    // rows kept in this partition
  ub4 cap = 0;  // output slots the partition needs: k + 1
  ub4 held = 0;
  ub4 spare = 0;  // the free slot once k rows are held
  ub8 arrivals = 0;
  std::vector<ub4> heap;  // slot numbers, the row that comes last at the root
  std::vector<ub8> seq;   // arrival number of each slot's row
  vxlmqx_col_t *out_cols = nullptr;
};

void fail(State *st, const char *what) {
  if (!st->failed) vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k stopped: %s", what);
  st->failed = true;
}

vxlmqx_col_t *col_of(State *st, WorkCol &w) { return w.own ? &w.own_col : &st->out_cols[&w - st->work.data()]; }

// Whether the row in slot a comes before the row in slot b: key by key, then by arrival.
bool comes_first(State *st, ub4 a, ub4 b) {
  for (const Key &key : st->keys) {
    vxlmpr_compare_key_args_t args{col_of(st, st->work[key.work]), a, b};
    const ub1 r = key.cmp(&args);
    if (r == 1) return true;
    if (r == 2) return false;
  }
  return st->seq[a] < st->seq[b];
}

void sift_up(State *st, ub4 i) {
  while (i > 0) {
    const ub4 p = (i - 1) / 2;
    if (!comes_first(st, st->heap[p], st->heap[i])) break;
    std::swap(st->heap[p], st->heap[i]);
    i = p;
  }
}

void sift_down(State *st, ub4 i) {
  for (;;) {
    const ub4 l = 2 * i + 1, r = l + 1;
    ub4 last = i;
    if (l < st->held && comes_first(st, st->heap[last], st->heap[l])) last = l;
    if (r < st->held && comes_first(st, st->heap[last], st->heap[r])) last = r;
    if (last == i) return;
    std::swap(st->heap[i], st->heap[last]);
    i = last;
  }
}

// Rows first .. first + n - 1 of an input tile column, as a column of their own.
vxlmqx_col_t row_view(const vxlmqx_col_t *in, ub4 bytes, ub4 first) {
  vxlmqx_col_t v = *in;
  v.data_vxlmqx_col += static_cast<size_t>(first) * bytes;
  v.nullbitvec_startidx_vxlmqx_col += first;
  return v;
}

// Copies input rows first .. first + n - 1 into slots slot .. slot + n - 1 of the work columns
// chosen by `which` (0 all, 1 the keys, 2 the rest).
vxlmqxop_status_t copy_rows(State *st, vxlmqx_col_t *in_cols, ub4 first, ub4 n, ub4 slot, int which) {
  vxlmqxop_status_t status = 0;
  for (WorkCol &w : st->work) {
    if ((which == 1 && !w.is_key) || (which == 2 && w.is_key)) continue;
    vxlmqx_col_t view = row_view(&in_cols[w.in_pos], w.bytes, first);
    if (w.own) w.own_col.charset_vxlmqx_col = view.charset_vxlmqx_col;
    vxlmpr_topk_copy_col_args_t args{&view, col_of(st, w), slot, n};
    status |= vxlmqxop_status_from_kernel(w.copy(&args));
  }
  return status;
}

// Starts a partition: k from the plan, or the input's total rows for a full ordering; the
// output tiles enlarged to k + 1 rows when they are smaller.
void begin_partition(vxlmqxop_topkheap2_args_t *a, State *st, vxlmqxra2_t *in_ra, vxlmqxra2_t *out_ra) {
  st->started = true;
  st->held = 0;
  st->arrivals = 0;
  st->out_cols = nullptr;
  st->ready = false;
  const sb4 plan_k = a->k_value_vxlmqxop_topkheap2_args_t;
  st->k = plan_k > 0 ? static_cast<ub8>(plan_k) : vxlmqxra2_read_get_total_rows(in_ra);
  if (st->full) vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "\nMAX-NROWS = %llu\n", static_cast<unsigned long long>(st->k));
  // Every slot must fit the output tile, which lives in the core's scratch memory.
  if (st->k + 1 > VXLMQXRA2_DMEM_SIZE) {
    fail(st, "k rows do not fit the scratch memory");
    return;
  }
  st->cap = static_cast<ub4>(st->k + 1);
  st->spare = static_cast<ub4>(st->k);
  if (out_ra->n_rows_vxlmqxra2 < st->cap) {
    vxlmqxra2_resize_tiles(out_ra, st->cap);
    if (out_ra->n_rows_vxlmqxra2 < st->cap) {
      fail(st, "the output tiles cannot hold k rows");
      return;
    }
  }
  st->heap.assign(st->cap, 0);
  st->seq.assign(st->cap, 0);
  for (WorkCol &w : st->work) {
    if (!w.own) continue;
    w.own_buf.clear();
  }
}

bool is_var(const vxlotp_ehs *e) { return e->encs_vxlotp_ehs[0]->type_vxlotp_eh == VXLOTP_ETYPE_VAR; }

// Kernels from the input's current stacks, and the output's encodings.
void choose(State *st, vxlmqxra2_read_info_t *info, vxlmqxra2_t *in_ra, vxlmqxra2_t *out_ra) {
  vxlmpr_ctx_t *prctx = nullptr;
  vxlmpr_get_ctx(&prctx);
  if (prctx == nullptr || info->enc_vxlmqxra2_read_info == nullptr) {
    fail(st, "the input gives no encodings");
    return;
  }
  for (size_t i = 0; i < st->work.size(); i++) {
    WorkCol &w = st->work[i];
    if (w.in_pos >= in_ra->n_cols_vxlmqxra2) {
      fail(st, "a column lies outside the input tile");
      return;
    }
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[w.in_pos];
    if (e == nullptr || e->nenc_vxlotp_ehs == 0 || e->encs_vxlotp_ehs[0] == nullptr) {
      fail(st, "an input column has no encoding");
      return;
    }
    if (is_var(e)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: column %zu is of variable length, which no top-k kernel moves", i);
      fail(st, "a variable-length column");
      return;
    }
    const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc(e);
    const ub4 nulls = e->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh ? 1 : 0;
    w.bytes = (e->width_vxlotp_ehs + 7) / 8;
    if (dt == VXLMPR_DTYPE_END || static_cast<ub4>(dt) == ~0u || w.bytes == 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: column %zu has no kernel type", i);
      fail(st, "an encoding without a kernel type");
      return;
    }
    w.copy = vxlmpr_topk_copy_col_fp_get(prctx, dt, nulls);
    w.swap = vxlmpr_swap_key_fp_get(prctx, dt, nulls);
    if (w.copy == nullptr || w.swap == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: no topk_copy_col or swap_key kernel for dtype=%u nulls=%u",
                  static_cast<ub4>(dt), nulls);
      fail(st, "a kernel is missing");
      return;
    }
    if (i < st->nout) {
      st->encs[i] = e;
    } else {
      // The key's own column: values for every slot, then its NULL bits, anchored at the end.
      const size_t vbytes = static_cast<size_t>(st->cap) * w.bytes;
      const size_t nbytes = (st->cap + 7) / 8 + 8;
      w.own_buf.assign(vbytes + nbytes, 0);
      vxlmqx_col_t &c = w.own_col;
      memset(&c, 0, sizeof(c));
      c.data_vxlmqx_col = w.own_buf.data();
      c.len_data_vxlmqx_col = static_cast<ub4>(vbytes);
      c.encstack_vxlmqx_col = e;
      c.has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
      c.nullbitvec_vxlmqx_col = w.own_buf.data() + w.own_buf.size();
    }
  }
  for (Key &key : st->keys) {
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[st->work[key.work].in_pos];
    const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc(e);
    const ub4 nulls = e->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh ? 1 : 0;
    // The compare kernel calls every pair of padded strings a tie under a collation the node
    // does not know, which would order such keys by arrival alone.
    if (vxlmpr_dtype_is_pvarchar_encoding(dt) &&
        vxlostr_get_charset_by_id(reinterpret_cast<const vxlotp_eh_pvar *>(e->encs_vxlotp_ehs[0])->charset_id_vxlotp_eh_pvar) ==
            nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: a padded-string key is under a collation this node does not know");
      fail(st, "an unknown collation");
      return;
    }
    key.cmp = vxlmpr_compare_key_fp_get(prctx, dt, key.clause, nulls);
    if (key.cmp == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: no compare_key kernel for dtype=%u clause=%u nulls=%u",
                  static_cast<ub4>(dt), static_cast<ub4>(key.clause), nulls);
      fail(st, "a kernel is missing");
      return;
    }
  }
  if (vxlmqxra2_write_set_encoding(out_ra, st->encs.data(), 0) != RT_OK) {
    fail(st, "the output relation refuses the input encodings");
    return;
  }
  st->ready = true;
}

// A new chunk while rows are kept: the kept rows are in the current stacks, so the new ones
// must be equal to them (then only the pointers move to the new chunk's stacks).
void keep_stacks(State *st, vxlmqxra2_read_info_t *info) {
  for (size_t i = 0; i < st->work.size(); i++) {
    WorkCol &w = st->work[i];
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[w.in_pos];
    const vxlotp_ehs *cur = i < st->nout ? st->encs[i] : w.own_col.encstack_vxlmqx_col;
    boolean eq = FALSE;
    if (e == nullptr || vxlotp_ehs_eq(&eq, cur, e) != OK_VXLOCOT_RET || !eq) {
      fail(st, "the encodings changed within a partition");
      return;
    }
    if (i < st->nout)
      st->encs[i] = e;
    else
      w.own_col.encstack_vxlmqx_col = e;
  }
}

// The output tile of the partition, its NULL bits cleared and its flags from the encodings.
bool fetch_output(State *st, vxlmqxra2_t *out_ra) {
  if (st->out_cols != nullptr) return true;
  vxlmqx_col_t *cols = nullptr;
  vxlmqxra2_write_info_t *winfo = vxlmqxra2_write_get_tiles(out_ra, &cols, 0);
  if (winfo == nullptr || cols == nullptr) {
    fail(st, "no output tile");
    return false;
  }
  if (winfo->n_rows_vxlmqxra2_write_info < st->cap) {
    fail(st, "the output tile cannot hold k rows");
    return false;
  }
  for (ub4 i = 0; i < st->nout; i++) {
    vxlmqx_col_t *c = &cols[i];
    const bool nulls = st->encs[i]->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh != 0;
    c->has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
    c->nullbitvec_startidx_vxlmqx_col = 0;
    if (nulls) {
      if (c->nullbitvec_vxlmqx_col == nullptr) {
        fail(st, "an output column has no NULL bits");
        return false;
      }
      memset(c->nullbitvec_vxlmqx_col - (st->cap + 7) / 8, 0, (st->cap + 7) / 8);
    }
  }
  st->out_cols = cols;
  return true;
}

// One input tile's rows into the kept rows.
vxlmqxop_status_t take_rows(State *st, vxlmqx_col_t *in_cols, ub4 n) {
  vxlmqxop_status_t status = 0;
  if (st->full || st->limit_only) {
    const ub8 room = st->k - st->held;
    if (st->full && n > room) {
      fail(st, "the input holds more rows than its total");
      return VXLMQXOP_STATUS_ERROR;
    }
    const ub4 m = static_cast<ub4>(std::min<ub8>(room, n));
    if (m == 0) return 0;
    status |= copy_rows(st, in_cols, 0, m, st->held, 0);
    for (ub4 i = 0; i < m; i++) st->seq[st->held + i] = st->arrivals++;
    st->held += m;
    return status;
  }
  // Heap mode: the first k rows fill the slots; every later row is a candidate against the
  // root, copied in full only when it displaces it.
  const ub4 m = static_cast<ub4>(std::min<ub8>(st->k - st->held, n));
  if (m > 0) {
    status |= copy_rows(st, in_cols, 0, m, st->held, 0);
    for (ub4 i = 0; i < m; i++) {
      const ub4 slot = st->held;
      st->seq[slot] = st->arrivals++;
      st->heap[st->held++] = slot;
      sift_up(st, slot);
    }
  }
  for (ub4 r = m; r < n; r++) {
    const ub4 cand = st->spare;
    status |= copy_rows(st, in_cols, r, 1, cand, 1);
    st->seq[cand] = st->arrivals++;
    if (!comes_first(st, cand, st->heap[0])) continue;
    status |= copy_rows(st, in_cols, r, 1, cand, 2);
    st->spare = st->heap[0];
    st->heap[0] = cand;
    sift_down(st, 0);
  }
  return status;
}

// Moves the kept rows into rows 0 .. held - 1, sorted under the keys (LIMIT alone keeps input
// order), and commits them.
vxlmqxop_status_t flush(State *st, vxlmqxra2_t *out_ra) {
  vxlmqxop_status_t status = 0;
  st->started = false;
  if (st->held == 0 || st->out_cols == nullptr) {
    st->held = 0;
    return 0;
  }
  std::vector<ub4> order(st->held);
  if (st->full || st->limit_only) {
    for (ub4 i = 0; i < st->held; i++) order[i] = i;
  } else {
    std::copy(st->heap.begin(), st->heap.begin() + st->held, order.begin());
  }
  if (!st->limit_only)
    std::sort(order.begin(), order.end(), [st](ub4 a, ub4 b) { return comes_first(st, a, b); });
  // perm[j]: the slot whose row goes to row j; the slots not kept fill the rows after them.
  std::vector<ub4> perm(st->cap);
  std::vector<ub1> used(st->cap, 0);
  for (ub4 j = 0; j < st->held; j++) {
    perm[j] = order[j];
    used[order[j]] = 1;
  }
  ub4 next = st->held;
  for (ub4 s = 0; s < st->cap; s++)
    if (!used[s]) perm[next++] = s;
  std::vector<ub1> done(st->cap, 0);
  for (ub4 i = 0; i < st->cap; i++) {
    if (done[i]) continue;
    ub4 j = i;
    for (;;) {
      done[j] = 1;
      const ub4 s = perm[j];
      if (s == i) break;
      for (ub4 c = 0; c < st->nout; c++) {
        vxlmpr_swap_key_args_t args{&st->out_cols[c], &st->out_cols[c], j, s};
        status |= vxlmqxop_status_from_kernel(st->work[c].swap(&args));
      }
      j = s;
    }
  }
  vxlmqxra2_write_commit(out_ra, st->held, 0);
  st->held = 0;
  st->out_cols = nullptr;
  return status;
}

ub4 colref_colid(const vxloqc_proj_obj_t *p) {
  const vxloqc_col_t *ref = p->pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
  return ref != nullptr ? ref->colid_vxloqc_col_t : ~0u;
}

}  // namespace

ub4 vxlmqxop_topkheap2_get_args_size() { return static_cast<ub4>(sizeof(vxlmqxop_topkheap2_args_t)); }

ub1 vxlmqxop_topkheap2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_topkheap2_args_t *a = as_args(opargs);
  auto *tk = reinterpret_cast<vxloqc_heapselect_topk_t *>(plan_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nkeys = tk->nkeys_vxloqc_heapselect_topk_t;
  const ub4 nout = tk->nproj_vxloqc_heapselect_topk_t;
  if ((nkeys > 0 && (tk->kcol_vxloqc_heapselect_topk_t == nullptr || tk->type_vxloqc_heapselect_topk_t == nullptr)) ||
      (nout > 0 && tk->pcol_vxloqc_heapselect_topk_t == nullptr) || nout == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: the plan lists %u keys and %u columns without their records",
                nkeys, nout);
    return 1;
  }
  const sb8 k = tk->k_vxloqc_heapselect_topk_t;
  if (k > 0x7FFFFFFE) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: k of %lld is too large", static_cast<long long>(k));
    return 1;
  }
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
  a->out_colids_vxlmqxop_topkheap2_args_t =
      static_cast<ub4 *>(al->alloc_aligned_vxlmrtms_t(al, 4 * nout + 8, 8, "tkh2:colid_map"));
  for (ub4 i = 0; i < nkeys; i++) {
    const ub4 type = tk->type_vxloqc_heapselect_topk_t[i];
    if (type != kTopkMax && type != kTopkMin) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: key %u has direction %u, neither MAX nor MIN", i, type);
      return 1;
    }
    a->opt_type_vxlmqxop_topkheap2_args_t[i] = type;
    a->key_colids_vxlmqxop_topkheap2_args_t[i] = colref_colid(&tk->kcol_vxloqc_heapselect_topk_t[i]);
  }
  for (ub4 i = 0; i < nout; i++) a->out_colids_vxlmqxop_topkheap2_args_t[i] = colref_colid(&tk->pcol_vxloqc_heapselect_topk_t[i]);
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
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k projects %u columns into an output relation of %u", nout,
                out->n_cols_vxlmqxop_args_ra_t);
    return 1;
  }
  // The input tile position of a column id; ~0 when the input does not carry it.
  auto position = [in](ub4 colid) -> ub4 {
    for (ub4 c = 0; c < in->n_cols_vxlmqxop_args_ra_t; c++) {
      const vxlmqxop_args_in_col_t *ic = in->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t[c];
      if (ic != nullptr && ic->col_id_vxlmqxop_args_in_col_t == colid) return ic->buf_idx_vxlmqxop_args_in_col_t;
    }
    return ~0u;
  };
  auto *st = new (std::nothrow) State();
  if (st == nullptr) return 1;
  st->nout = nout;
  st->work.resize(nout);
  st->encs.assign(nout + 1, nullptr);
  for (ub4 i = 0; i < nout; i++) {
    st->work[i].in_pos = position(a->out_colids_vxlmqxop_topkheap2_args_t[i]);
    if (st->work[i].in_pos == ~0u) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: output column %u (id %u) is not an input column", i,
                  a->out_colids_vxlmqxop_topkheap2_args_t[i]);
      delete st;
      return 1;
    }
  }
  for (ub4 i = 0; i < nkeys; i++) {
    const ub4 colid = a->key_colids_vxlmqxop_topkheap2_args_t[i];
    const ub4 pos = position(colid);
    if (pos == ~0u) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Top-k: key %u (id %u) is not an input column", i, colid);
      delete st;
      return 1;
    }
    Key key;
    key.clause = a->opt_type_vxlmqxop_topkheap2_args_t[i] == kTopkMax ? VXLOQC_OPT_TYPE_LT : VXLOQC_OPT_TYPE_GT;
    ub4 w = 0;
    while (w < st->work.size() && st->work[w].in_pos != pos) w++;
    if (w == st->work.size()) {
      WorkCol own;
      own.in_pos = pos;
      own.own = true;
      st->work.push_back(std::move(own));
    }
    st->work[w].is_key = true;
    key.work = w;
    st->keys.push_back(key);
  }
  st->full = a->k_value_vxlmqxop_topkheap2_args_t <= 0;
  st->limit_only = !st->full && nkeys == 0;
  *state = st;
  return 0;
}

ub1 vxlmqxop_topkheap2_close(vxlmqxop_args_t *, void *state) {
  delete static_cast<State *>(state);
  return 0;
}

vxlmqxop_status_t vxlmqxop_topkheap2_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_topkheap2_args_t *a = as_args(opargs);
  auto *st = static_cast<State *>(state);
  vxlmqxra2_t *in_ra = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out_ra = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxop_status_t status = VXLMQXOP_STATUS_HAS_MORE;
  for (;;) {
    vxlmqx_col_t *in_cols = nullptr;
    vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(in_ra, &in_cols);
    const ub4 n = info->n_rows_vxlmqxra2_read_info;
    if (info->flags_set_vxlmqxra2_read_info && !st->failed) {
      if (info->reset_state_vxlmqxra2_read_info) {
        // Rows of a partition that ended without a flush are committed, not dropped.
        if (st->held > 0) status |= flush(st, out_ra);
        st->started = false;
      }
      if (info->reeval_encoding_vxlmqxra2_read_info && info->enc_vxlmqxra2_read_info != nullptr && st->ready) {
        if (st->held == 0)
          st->ready = false;
        else
          keep_stacks(st, info);
      }
    }
    if (n > 0 && !st->failed && in_cols != nullptr) {
      if (!st->started) begin_partition(a, st, in_ra, out_ra);
      if (!st->failed && !st->ready) choose(st, info, in_ra, out_ra);
      if (!st->failed && fetch_output(st, out_ra)) status |= take_rows(st, in_cols, n);
    }
    if (info->flags_set_vxlmqxra2_read_info && info->flush_out_vxlmqxra2_read_info && !st->failed)
      status |= flush(st, out_ra);
    if (st->failed) status |= VXLMQXOP_STATUS_ERROR;
    if (info->yield_vxlmqxra2_read_info) return status;
    vxlmqxra2_read_commit(in_ra);
  }
}

const vxlmqxop_t vxlmqxop_topkheap_op2 = {
    VXLMQXOP_TYPE_TOPK,          vxlmqxop_topkheap2_open,          vxlmqxop_topkheap2_produce,
    vxlmqxop_topkheap2_close,    vxlmqxop_topkheap2_create_args,   vxlmqxop_topkheap2_get_args_size,
    nullptr,
};
