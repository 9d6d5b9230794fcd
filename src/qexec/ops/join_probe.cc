// The hash-join probe operator for version-2 accessors.
//
// Kernels are chosen afresh whenever either side's encodings change; a lookup that finds no
// kernel, a kernel that fails, or an output tile that cannot be had stops the operator with
// ERROR: from then on it commits its input tiles unprobed. Plan values that serve as positions
// or widths are checked in create_args and open, which refuse the plan.
#include "qexec/ops/join_probe.h"

#include <cstring>
#include <initializer_list>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernels/join/join_direct.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/movement/selection_gather.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"

// The listed pairs that agree on every key column claim their build rows, as the semi-join
// compare claims them; hit positions of idx_bytes bytes.
static void claim_agreeing_pairs(vxlmqxop_join_probe_args_t *prb,
                                 vxlmqxop_join_primitive_args_t *pri, ub4 idx_bytes) {
  ub1 *verdict = pri->do_keys_match_vxlmqxop_join_primitive_args_t;
  const void *hits = pri->hit_positions_vxlmqxop_join_primitive_args_t;
  for (ub4 i = 0; i < pri->nummatches_vxlmqxop_join_primitive_args_t; i++) {
    const ub4 a = pri->matches_vxlmqxop_join_primitive_args_t[i];
    if (verdict[a] == 0) continue;
    const ub4 h = idx_bytes == 1   ? static_cast<const ub1 *>(hits)[a]
                  : idx_bytes == 2 ? static_cast<const ub2 *>(hits)[a]
                                   : static_cast<const ub4 *>(hits)[a];
    vxlmpr_ibc_probe_semijoin_claim(prb, pri, a, h, verdict);
  }
}

// One key compare kernel of whichever family the key's place asks for. claim_bytes: the last
// key of a semi join whose build rows join once, compared NULL-safe by the first-key or
// composite compare (or, without keys, by TRUE), whose agreeing pairs then claim their build
// rows (hit positions of that many bytes); 0 otherwise.
struct key_fn {
  vxlmpr_ibc_probe_keycmp_fp first;
  vxlmpr_ibc_probe_compkeycmp_fp comp;
  vxlmpr_ibc_probe_semijoin_keycmp_fp semi;
  ub4 claim_bytes;
  bool ok() const { return first != nullptr || comp != nullptr || semi != nullptr; }
  ub1 operator()(vxlmqxop_join_probe_args_t *prb, vxlmqxop_join_primitive_args_t *pri) const {
    if (semi != nullptr) {
      vxlmpr_ibc_probe_semijoin_keycmp_args_t x{prb, pri};
      return semi(&x);
    }
    ub1 r;
    if (first != nullptr) {
      vxlmpr_ibc_probe_keycmp_args_t x{prb, pri};
      r = first(&x);
    } else {
      vxlmpr_ibc_probe_compkeycmp_args_t x{prb, pri};
      r = comp(&x);
    }
    if (claim_bytes != 0) claim_agreeing_pairs(prb, pri, claim_bytes);
    return r;
  }
};

// One projection kernel, of the build or the probe family.
struct proj_fn {
  vxlmpr_ibc_probe_projbuildcol_fp build;
  vxlmpr_ibc_probe_projprobecol_fp probe;
  // A build column without NULLs whose values copy whole: the pairs' build rows gathered
  // straight from the 4-byte hit positions, not through two lists of positions that only
  // count up (the pair walks' windows).
  vxlmpr_bvsel_fp pair_gather;
  bool ok() const { return build != nullptr || probe != nullptr; }
  ub1 operator()(vxlmqxop_join_probe_args_t *prb, vxlmqxop_join_primitive_args_t *pri) const {
    if (build != nullptr) {
      vxlmpr_ibc_probe_projbuildcol_args_t x{prb, pri};
      return build(&x);
    }
    vxlmpr_ibc_probe_projprobecol_args_t x{prb, pri};
    return probe(&x);
  }
};

struct vxlmqxop_ibc_probe2_state {
  vxlmqxra2_t *in_build_ra2;
  vxlmqxra2_t *in_probe_ra2;
  vxlmqxra2_t *out_ra2;
  vxlmqx_col_t *httile;   // the current partition's table, or null
  vxlmqx_col_t *outtile;  // the current output tile, or null
  ub4 out_rows;           // rows an output tile holds
  ub4 probe_rows;         // rows a probe tile holds at most
  ub2 *key_cols_build;    // tile positions
  ub2 *key_cols_probe;
  ub2 *col_id_proj_cols;         // tile position of each output column in its side
  sb2 *rightsemiouter_projcols;  // probe tile positions, -1 NULL
  ub2 *overflow_col_of;          // build tile position -> overflow column, all ones for none
  vxlmqx_col_t *overflow_cols;   // the build tile's columns pointed at the overflow
  vxlmqx_col_t **probe_ptrs;     // the kernels take tiles as arrays of column pointers
  vxlmqx_col_t **build_ptrs;
  vxlmqx_col_t **overflow_ptrs;
  vxlotp_ehs **enc;        // output encodings
  vxlotp_ehs **build_enc;  // encodings of the build tile's columns
  vxlotp_ehs **probe_enc;
  vxlotp_ehs **nullable_copies;  // per output column, a private copy that says NULLs occur
  ub4 hashed_key_col;
  ub4 hash_width;
  sb4 num_matches;
  boolean dmem_resilient_mode;
  boolean nullablekeys;
  boolean ready;  // kernels chosen for the current encodings
  boolean failed;
  ub1 *outerjoin_bitmap;
  ub1 *firstmatch_heap;  // the first-match vector when it outgrew the plan's, or null
  vxlmqxop_join_dmemres_args_t *dmemresjoin;
  vxlmqxop_join_probe_args_t *prb_args;
  vxlmqxop_join_primitive_args_t *pri;
  ub4 *overflow_hits;
  ub1 *found;  // semi join of build type 1: probe rows of the tile that found their partner
  void *main_hits;
  vxlmpr_ibc_probe_htlookup1_fp fp_htlookup1, fp_dmemres_htlookup1;
  vxlmpr_ibc_probe_htlookupnext_fp fp_htlookupnext, fp_dmemres_htlookupnext;
  // Per key: the first is keycmp (or semijoin_keycmp), later ones compkeycmp, the last of a
  // build-type-0 semi join semijoin_keycmp.
  struct key_fn *fp_keys;
  struct key_fn *fp_dmemres_keys;
  struct proj_fn *fp_projcol;  // per output column, main table
  struct proj_fn *fp_dmemres_projcol;
  struct proj_fn *fp_rso_projcol;  // right semi outer map, probe side
  // A single key under EQ walks each probe row's whole chain in one kernel call, for the main
  // and the overflow table; null where the join takes the step-by-step walk.
  vxlmpr_ibc_probe_walk_fp fp_walk, fp_dmemres_walk;
  // Small integer build keys: the partition's directly indexed table, used instead of the
  // buckets and chains when fp_direct is set (its arrays on the heap, taken at first need).
  vxlmpr_ibc_probe_direct_fp fp_direct;
  vxlmpr_ibc_direct_table_t direct;
  ub4 direct_max_range;  // entries of the offset array less one
  ub4 direct_rows_cap;   // entries of the rows array
  ub4 table_rows;        // rows of the current partition's main table
  boolean direct_built;  // the current partition's keys are in `direct`
  // A unique direct table and one output column, of 4-byte build values without NULLs that copy
  // whole: the column's value of each key, marked when the key has a row, parallel to the
  // offsets (direct_max_range + 1 entries, taken at first need), so that the probe lists the
  // output values themselves.
  ub8 *direct_values;
  boolean values_built;            // direct_values holds the current partition's values
  vxlmqxop_tilesize_t *positions;  // 0, 1, 2, ...: projection windows over the pair lists
  vxlmqxop_tilesize_t *pair_rows;  // while pairs are projected: their probe rows, else null
  // The current probe tile's rows whose key a narrower table key cannot hold (1 each), or null
  // when it has none; per key, the marks of its slot (null: none) and the window's own values.
  ub1 *unfit_rows;
  ub1 *unfit_buf;
  const ub1 **key_unfit;
  const ub1 **key_unfit_values;
  ub4 *key_unfit_width;
  sb4 *key_unfit_exp;
  // Per output column, the narrowed key whose probe slot it projects, else -1; per such key its
  // values at the probe's own width for the current tile (wide_buf, wide_cols) and the stack
  // they go out under.
  sb2 *proj_wide_key;
  ub1 **wide_buf;
  vxlmqx_col_t *wide_cols;
  vxlotp_ehs **wide_enc;
  vxlodlma_t ma;
};

namespace {

using st_t = vxlmqxop_ibc_probe2_state_t;

vxlmqxop_ibc_probe2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_ibc_probe2_args_t *>(a);
}

ub1 refuse(const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Hash-join probe refused: %s", what);
  return 1;
}

void fail(st_t *st, const char *what) {
  if (!st->failed)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Hash-join probe stopped: %s", what);
  st->failed = TRUE;
}

// Position of the column with plan id `id` among an input's columns, or -1.
int position_of(const vxlmqxop_args_ra_t *ref, ub4 id) {
  const ub4 s = vxlmqxop_input_slot(ref, id);
  return s == kVxlmqxopNoSlot || s > 0x7FFFFFFFu ? -1 : static_cast<int>(s);
}

ub4 idxtype_of(ub4 hw) {
  return hw == 1 ? 0 : hw == 2 ? 1 : 2;
}

// The NULL projection: zeroed values with their NULL bits set.
void project_null(vxlmqxop_join_primitive_args_t *pri) {
  const ub4 w = pri->outehs_vxlmqxop_join_primitive_args_t != nullptr
                    ? (pri->outehs_vxlmqxop_join_primitive_args_t->width_vxlotp_ehs + 7) / 8
                    : 0;
  auto *out = static_cast<ub1 *>(pri->outcolumn_vxlmqxop_join_primitive_args_t);
  const ub4 first = pri->outcol_startoffset_vxlmqxop_join_primitive_args_t;
  const ub4 n = pri->projrows_num_vxlmqxop_join_primitive_args_t;
  if (out != nullptr && w > 0)
    memset(out + static_cast<ub8>(first) * w, 0, static_cast<ub8>(n) * w);
  if (pri->outcol_nullbv_vxlmqxop_join_primitive_args_t != nullptr)
    for (ub4 r = 0; r < n; r++)
      vxlmqxra2_bv_bitset(pri->outcol_nullbv_vxlmqxop_join_primitive_args_t,
                          pri->outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t + first + r);
}

// The compare kernel of a key for hit positions of idxtype idx: the first-key compare for the
// first key, the composite one for the others, the semi-join compare for the last key of a
// semi join whose build rows join once (claims). The semi-join compare tests plain equality, so
// under NSEQ, where a NULL meets a NULL, the NULL-safe compare decides and its agreeing pairs
// claim their build rows after it.
key_fn key_kernel(const vxlmpr_ctx_t *ctx, vxloqc_opt_type opt, bool first, bool claims, ub4 idx,
                  vxlmpr_dtype kt, ub4 nullable) {
  key_fn f{};
  if (claims && opt != VXLOQC_OPT_TYPE_NSEQ) {
    f.semi = vxlmpr_ibc_probe_semijoin_keycmp_fp_get(ctx, idx, kt, nullable);
    return f;
  }
  if (claims) f.claim_bytes = ub4{1} << idx;
  if (first)
    f.first = vxlmpr_ibc_probe_keycmp_fp_get(ctx, opt, idx, kt, nullable);
  else
    f.comp = vxlmpr_ibc_probe_compkeycmp_fp_get(ctx, opt, idx, kt, nullable);
  return f;
}

// The whole-chain walk serves an inner join (or an outer join of type 2, whose rows are the
// inner join's) on one key under EQ, or under NSEQ when neither side has NULLs, of a type the
// walk compares. Other joins keep the step-by-step walk.
void choose_walk(const vxlmpr_ctx_t *ctx, const vxlmqxop_ibc_probe2_args_t *a, st_t *st, ub4 htype,
                 ub4 idx) {
  st->fp_walk = nullptr;
  st->fp_dmemres_walk = nullptr;
  if (a->num_key_cols_vxlmqxop_ibc_probe2_args != 1 ||
      a->is_semijoin_vxlmqxop_ibc_probe2_args != 0 || a->is_outerjoin_vxlmqxop_ibc_probe2_args == 1)
    return;
  const vxlotp_ehs *pe = st->probe_enc[st->key_cols_probe[0]];
  const vxlotp_ehs *be = st->build_enc[st->key_cols_build[0]];
  if (pe == nullptr || st->positions == nullptr) return;
  const ub4 nullable = (vxlotp_ehs_has_nulls(pe) || vxlotp_ehs_has_nulls(be)) ? 1 : 0;
  if (a->keycmp_optyp_vxlmqxop_ibc_probe2_args[0] != VXLOQC_OPT_TYPE_EQ && nullable != 0) return;
  const vxlmpr_dtype kt = vxlmpr_dtype_get_from_enc(pe);
  vxlmpr_ibc_probe_walk_fp f = vxlmpr_ibc_probe_walk_fp_get(ctx, htype, idx, kt, nullable);
  vxlmpr_ibc_probe_walk_fp fd = vxlmpr_ibc_probe_walk_fp_get(ctx, htype, 2, kt, nullable);
  if (f == nullptr || fd == nullptr) return;
  st->fp_walk = f;
  st->fp_dmemres_walk = fd;
}

// The directly indexed table of a new partition, from the build side alone: for a join the
// whole-chain walk may serve (one key, inner or outer type 2, not semi), a partition without
// overflow whose integer keys span at most direct_max_range. While the partition has one,
// the probe input loads its tiles without hashes (hashed on demand if the probe side's key
// turns out not to fit).
void build_direct(const vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  st->direct_built = FALSE;
  st->values_built = FALSE;
  if (a->num_key_cols_vxlmqxop_ibc_probe2_args == 1 &&
      a->is_semijoin_vxlmqxop_ibc_probe2_args == 0 &&
      a->is_outerjoin_vxlmqxop_ibc_probe2_args != 1 && !st->dmem_resilient_mode &&
      st->httile != nullptr) {
    const vxlotp_ehs *be = st->build_enc[st->key_cols_build[0]];
    const ub4 idx = idxtype_of(a->htcolwidth_vxlmqxop_ibc_probe2_args);
    const vxlmpr_ibc_direct_build_fp build =
        be != nullptr ? vxlmpr_ibc_direct_build_fp_get(vxlmpr_dtype_get_from_enc(be), idx)
                      : nullptr;
    if (build != nullptr && st->direct.offsets_vxlmpr_ibc_direct_table == nullptr) {
      const ub8 tile_rows = st->in_build_ra2->n_rows_vxlmqxra2;
      st->direct_max_range = static_cast<ub4>(tile_rows * 8 < 1024    ? 1024
                                              : tile_rows * 8 > 65536 ? 65536
                                                                      : tile_rows * 8);
      st->direct_rows_cap = static_cast<ub4>(tile_rows);
      st->direct.offsets_vxlmpr_ibc_direct_table =
          static_cast<ub4 *>(vxlmrtm_malloc((ub8{st->direct_max_range} + 1) * sizeof(ub4)));
      st->direct.rows_vxlmpr_ibc_direct_table = vxlmrtm_malloc(tile_rows * sizeof(ub4) + 8);
      if (st->direct.rows_vxlmpr_ibc_direct_table == nullptr)
        st->direct_max_range = 0;  // the walk serves
    }
    if (build != nullptr && st->direct.offsets_vxlmpr_ibc_direct_table != nullptr &&
        st->direct_max_range > 0) {
      vxlmqx_col_t key = st->httile[st->key_cols_build[0]];
      if (!key.has_nulls_vxlmqx_col) key.nullbitvec_vxlmqx_col = nullptr;
      vxlmpr_ibc_direct_build_args_t b{&key, st->table_rows, st->direct_max_range,
                                       st->direct_rows_cap, &st->direct};
      st->direct_built = build(&b) == VXLMPR_DTYPE_RET_OK ? TRUE : FALSE;
    }
  }
  vxlmqxra2_ext_hashing_defer(st->in_probe_ra2, st->direct_built);
}

// The partition's direct table serves when the whole-chain walk would and the probe key is
// of the build key's type.
void choose_direct(st_t *st, ub4 idx) {
  st->fp_direct = nullptr;
  if (!st->direct_built || st->fp_walk == nullptr) return;
  const vxlotp_ehs *pe = st->probe_enc[st->key_cols_probe[0]];
  const vxlotp_ehs *be = st->build_enc[st->key_cols_build[0]];
  if (pe == nullptr || be == nullptr || pe->width_vxlotp_ehs != be->width_vxlotp_ehs) return;
  const vxlmpr_dtype kt = vxlmpr_dtype_get_from_enc(pe);
  if (vxlmpr_dtype_get_from_enc(be) != kt) return;
  st->fp_direct = vxlmpr_ibc_probe_direct_fp_get(kt, idx, vxlotp_ehs_has_nulls(pe) ? 1 : 0);
}

// The first probe key of stacks encs that is not under the collation the plan names for it, else
// the key count: the input hashes a string key and the compare reads it under its chunk's own
// collation, so a chunk of another collation would miss the keys the plan's calls equal.
ub4 probe_key_off_plan(const vxlmqxop_ibc_probe2_args_t *a, const st_t *st, vxlotp_ehs *const *encs,
                       ub4 ncols) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args;
  for (ub4 k = 0; encs != nullptr && k < nkeys; k++) {
    const ub4 c = st->key_cols_probe[k];
    if (!vxlmqxop_is_collation_planned(a->plan_key_ehs_probe_vxlmqxop_ibc_probe2_args[k],
                                       c < ncols ? encs[c] : nullptr))
      return k;
  }
  return nkeys;
}

// Whether the probe's current key stacks are under the plan's collations; false (logged,
// stopped) otherwise.
bool probe_keys_under_plan(const vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  const ub4 ncols = st->in_probe_ra2->n_cols_vxlmqxra2;
  const ub4 k = probe_key_off_plan(a, st, st->probe_enc, ncols);
  if (k >= a->num_key_cols_vxlmqxop_ibc_probe2_args) return true;
  const ub4 c = st->key_cols_probe[k];
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Hash-join probe: key %u's collation %u differs from the plan's %u", k,
              vxlotp_ehs_collation(c < ncols ? st->probe_enc[c] : nullptr),
              vxlotp_ehs_collation(a->plan_key_ehs_probe_vxlmqxop_ibc_probe2_args[k]));
  fail(st, "a key's collation differs from the plan's");
  return false;
}

// Chooses every kernel from the current encodings of both sides. False: the operator stopped.
bool choose_kernels(vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  if (ctx == nullptr) {
    fail(st, "no kernel registry");
    return false;
  }
  if (!probe_keys_under_plan(a, st)) return false;
  const ub4 hw = a->htcolwidth_vxlmqxop_ibc_probe2_args, idx = idxtype_of(hw);
  const ub4 htype = st->hash_width == 4 ? 0 : 1;
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args;
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_probe2_args;
  st->fp_htlookup1 = vxlmpr_ibc_probe_htlookup1_fp_get(ctx, htype, idx);
  st->fp_dmemres_htlookup1 = vxlmpr_ibc_probe_htlookup1_fp_get(ctx, htype, 2);
  st->fp_htlookupnext = vxlmpr_ibc_probe_htlookupnext_fp_get(ctx, idx);
  st->fp_dmemres_htlookupnext = vxlmpr_ibc_probe_htlookupnext_fp_get(ctx, 2);
  if (st->fp_htlookup1 == nullptr || st->fp_dmemres_htlookup1 == nullptr ||
      st->fp_htlookupnext == nullptr || st->fp_dmemres_htlookupnext == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash-join probe: no lookup kernel for htype=%u idxtype=%u", htype, idx);
    fail(st, "a lookup kernel is missing");
    return false;
  }
  const bool semi0 = a->is_semijoin_vxlmqxop_ibc_probe2_args != 0 &&
                     a->semijoin_buildrel_type_vxlmqxop_ibc_probe2_args == 0;
  if (nkeys == 0) {
    // Every chained row agrees; a semi join of build type 0 claims each build row at its first
    // probe row, as after a NULL-safe compare.
    st->fp_keys[0] =
        key_fn{vxlmpr_ibc_probe_keycmp_fp_get(ctx, VXLOQC_OPT_TYPE_TRUE, idx, VXLMPR_DTYPE_UB4, 0),
               nullptr, nullptr, semi0 ? ub4{1} << idx : 0};
    st->fp_dmemres_keys[0] =
        key_fn{vxlmpr_ibc_probe_keycmp_fp_get(ctx, VXLOQC_OPT_TYPE_TRUE, 2, VXLMPR_DTYPE_UB4, 0),
               nullptr, nullptr, semi0 ? ub4{4} : 0};
    if (!st->fp_keys[0].ok() || !st->fp_dmemres_keys[0].ok()) {
      fail(st, "no key compare kernel for TRUE");
      return false;
    }
  }
  for (ub4 k = 0; k < nkeys; k++) {
    const vxlotp_ehs *pe = st->probe_enc[st->key_cols_probe[k]];
    const vxlotp_ehs *be = st->build_enc[st->key_cols_build[k]];
    const vxlmpr_dtype kt = pe != nullptr ? vxlmpr_dtype_get_from_enc(pe) : VXLMPR_DTYPE_END;
    const ub4 nullable = (vxlotp_ehs_has_nulls(pe) || vxlotp_ehs_has_nulls(be)) ? 1 : 0;
    const vxloqc_opt_type opt = a->keycmp_optyp_vxlmqxop_ibc_probe2_args[k];
    // A fixed-width key is hashed by its bytes and compared at one width for both sides: a probe
    // chunk whose key is of another width than the table's (a host sends each chunk in the
    // narrowest width its values fit) would find no partner, or a wrong one. Keys of one width
    // hash and compare alike whatever their signedness. Padded keys hash by their values, but
    // the compare reads both sides' slots with the probe's length prefix: a chunk whose prefix
    // is of another width than the table's would find no partner either. A table without rows
    // is looked up in no way.
    const vxlmpr_dtype bt = be != nullptr ? vxlmpr_dtype_get_from_enc(be) : VXLMPR_DTYPE_END;
    const bool has_rows = st->table_rows > 0 || st->dmem_resilient_mode;
    const bool padded = vxlmpr_dtype_is_pvarchar_encoding(kt);
    if (has_rows && ((padded && kt != bt) ||
                     (!padded && !vxlmpr_dtype_is_varlen_encoding(kt) &&
                      vxlmpr_dtype_get_width_bits(kt) != vxlmpr_dtype_get_width_bits(bt)))) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: key %u is of type %u in the probe chunk, %u in the table", k,
                  static_cast<ub4>(kt), static_cast<ub4>(bt));
      fail(st, "a probe key's encoding is not the table's");
      return false;
    }
    const key_fn f = key_kernel(ctx, opt, k == 0, semi0 && k + 1 == nkeys, idx, kt, nullable);
    const key_fn fd = key_kernel(ctx, opt, k == 0, semi0 && k + 1 == nkeys, 2, kt, nullable);
    if (!f.ok() || !fd.ok()) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: no key compare kernel for key %u (opt=%u idxtype=%u keytype=%u "
                  "nullable=%u)",
                  k, static_cast<ub4>(opt), idx, static_cast<ub4>(kt), nullable);
      fail(st, "a key compare kernel is missing");
      return false;
    }
    st->fp_keys[k] = f;
    st->fp_dmemres_keys[k] = fd;
  }
  for (ub4 i = 0; i < nproj; i++) {
    const bool build = a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] == 0;
    const vxlotp_ehs *e = st->enc[i];
    const vxlmpr_dtype ct = e != nullptr ? vxlmpr_dtype_get_from_enc(e) : VXLMPR_DTYPE_END;
    const ub4 nullable = vxlotp_ehs_has_nulls(e) ? 1 : 0;
    proj_fn f{}, fd{}, fr{};
    if (build) {
      f.build = vxlmpr_ibc_probe_projbuildcol_fp_get(ctx, idx, ct, nullable);
      fd.build = vxlmpr_ibc_probe_projbuildcol_fp_get(ctx, 2, ct, nullable);
      // Integer, decimal and dictionary values; padded strings copy their slots apart.
      if (nullable == 0) {
        fd.pair_gather = vxlmpr_bvsel_fp_get(ctx, ct);
        if (idx == 2) f.pair_gather = fd.pair_gather;
      }
    } else {
      f.probe = vxlmpr_ibc_probe_projprobecol_fp_get(ctx, idx, ct, nullable);
      fd.probe = vxlmpr_ibc_probe_projprobecol_fp_get(ctx, 2, ct, nullable);
    }
    fr.probe = vxlmpr_ibc_probe_projprobecol_fp_get(ctx, idx, ct, nullable);
    if (!f.ok() || !fd.ok() || !fr.ok()) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: no projection kernel for column %u (side=%u idxtype=%u "
                  "coltype=%u nullable=%u)",
                  i, build ? 0u : 1u, idx, static_cast<ub4>(ct), nullable);
      fail(st, "a projection kernel is missing");
      return false;
    }
    st->fp_projcol[i] = f;
    st->fp_dmemres_projcol[i] = fd;
    st->fp_rso_projcol[i] = fr;
  }
  choose_walk(ctx, a, st, htype, idx);
  choose_direct(st, idx);
  st->values_built = FALSE;  // whether the values serve is asked again of the new kernels
  st->ready = TRUE;
  return true;
}

// Output encodings from both sides' current encodings; the outer side's are marked nullable.
bool update_encodings(vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_probe2_args;
  for (ub4 i = 0; i < nproj; i++) {
    const ub1 side = a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i];
    vxlotp_ehs *e =
        side == 0 ? st->build_enc[st->col_id_proj_cols[i]] : st->probe_enc[st->col_id_proj_cols[i]];
    // A side that brought no encoding (a build partition without rows on a core that has seen
    // none) has the plan's.
    if (vxlotp_ehs_top(e) == nullptr) e = a->enctmp_vxlmqxop_ibc_probe2_args[i];
    if (vxlotp_ehs_top(e) == nullptr) {
      fail(st, "an input column has no encoding");
      return false;
    }
    // A narrowed key goes out at the probe column's own width, with NULLs where its chunk has.
    const sb2 wk = st->proj_wide_key[i];
    const bool chunk_nulls = vxlotp_ehs_has_nulls(e);
    if (wk >= 0) e = a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args[wk];
    // A right semi outer join fills column i of a probe row without a partner from its map:
    // NULL, or a probe column that may hold NULLs where the projected column holds none.
    const sb2 rso = st->rightsemiouter_projcols != nullptr ? st->rightsemiouter_projcols[i] : 0;
    const bool rso_nulls = a->is_semijoin_vxlmqxop_ibc_probe2_args == 2 &&
                           st->rightsemiouter_projcols != nullptr &&
                           (rso < 0 || vxlotp_ehs_has_nulls(st->probe_enc[rso]));
    const bool must_null = (a->is_outerjoin_vxlmqxop_ibc_probe2_args == 1 && side == 0) ||
                           (a->is_outerjoin_vxlmqxop_ibc_probe2_args == 2 && side == 1) ||
                           (a->is_semijoin_vxlmqxop_ibc_probe2_args == 2 && side == 0) ||
                           rso_nulls || (wk >= 0 && chunk_nulls);
    if (must_null && !vxlotp_ehs_has_nulls(e)) {
      vxlotp_ehs *c = nullptr;
      if (vxlotp_ehs_cpy(&c, e, &st->ma) != OK_VXLOCOT_RET || c == nullptr) {
        fail(st, "no memory for an output encoding");
        return false;
      }
      c->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
      e = c;
    }
    // The map's probe column is copied by the kernel of column i's values: of another layout
    // it would be read at the wrong width (past its tile when wider) or scale.
    boolean same = TRUE;
    if (a->is_semijoin_vxlmqxop_ibc_probe2_args == 2 && st->rightsemiouter_projcols != nullptr &&
        rso >= 0 && vxlotp_ehs_top(st->probe_enc[rso]) != nullptr &&
        (vxlotp_ehs_eq(&same, e, st->probe_enc[rso]) != OK_VXLOCOT_RET || !same)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: output column %u and its right semi outer probe column are "
                  "not of one type",
                  i);
      fail(st, "a right semi outer map entry is not of its output column's type");
      return false;
    }
    if (!vxlmqxop_out_col_holds(&a->base_vxlmqxop_ibc_probe2_args, "Join probe", st->out_ra2, i,
                                e)) {
      fail(st, "an output column cannot hold its values");
      return false;
    }
    st->enc[i] = e;
    if (wk >= 0) st->wide_enc[wk] = e;
  }
  if (vxlmqxra2_write_set_encoding(st->out_ra2, st->enc, 0) != RT_OK) {
    fail(st, "the output relation refuses the encodings");
    return false;
  }
  st->outtile = nullptr;
  return true;
}

bool get_out_tile(vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  vxlmqx_col_t *o = nullptr;
  vxlmqxra2_write_info_t *wi = vxlmqxra2_write_get_tiles(st->out_ra2, &o, 0);
  if (wi == nullptr || o == nullptr) {
    fail(st, "no output tile");
    return false;
  }
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_probe2_args; i++) {
    o[i].has_nulls_vxlmqx_col = vxlotp_ehs_has_nulls(st->enc[i]) ? TRUE : FALSE;
    st->prb_args->outbuf_vxlmqxop_join_probe_args_t[i] = o[i].data_vxlmqx_col;
  }
  st->outtile = o;
  return true;
}

// Whether column i of the right semi outer map, filled from probe tile slot `slot`, holds
// the current tile's keys: its type is the slot's as shown, at the table's narrower width, so a
// key that width cannot hold has no place in it (logged).
bool rso_holds_keys(const vxlmqxop_ibc_probe2_args_t *a, const st_t *st, ub4 i, ub4 slot) {
  for (ub4 k = 0; k < a->num_key_cols_vxlmqxop_ibc_probe2_args; k++)
    if (st->key_unfit[k] != nullptr && st->key_cols_probe[k] == slot) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: right semi outer column %u cannot hold a probe key of %u "
                  "bytes",
                  i, st->key_unfit_width[k]);
      return false;
    }
  return true;
}

// Writes one window of the candidate list into every output column. outer_relid 0xFF: the
// matched pairs; 0: probe rows alone with NULL build columns; 1: probe rows alone through the
// right semi outer map.
ub1 write_projcols(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                   vxlmqx_col_t *build, bool overflow, ub1 outer_relid) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  ub1 worst = 0;
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_probe2_args; i++) {
    vxlmqx_col_t *oc = &st->outtile[i];
    pri->outcolumn_vxlmqxop_join_primitive_args_t = oc->data_vxlmqx_col;
    pri->outcol_nullbv_vxlmqxop_join_primitive_args_t =
        oc->has_nulls_vxlmqx_col ? oc->nullbitvec_vxlmqx_col : nullptr;
    pri->outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t = oc->nullbitvec_startidx_vxlmqx_col;
    pri->outehs_vxlmqxop_join_primitive_args_t = st->enc[i];
    vxlmqx_col_t *src = nullptr;
    proj_fn fp{};
    ub4 probe_slot = ~0u;  // of the right semi outer map
    if (outer_relid == 1) {
      const sb2 pos = st->rightsemiouter_projcols[i];
      if (pos >= 0) {
        src = &probe[pos];
        fp = st->fp_rso_projcol[i];
        probe_slot = static_cast<ub4>(pos);
      }
      pri->srcrel_vxlmqxop_join_primitive_args_t = 1;
    } else {
      const ub1 side = a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i];
      pri->srcrel_vxlmqxop_join_primitive_args_t = side;
      // Pairs of the whole-chain walk: probe rows from the pair list; build rows through the
      // positions into hit_positions, which holds the pairs' build rows.
      if (st->pair_rows != nullptr)
        pri->matches_vxlmqxop_join_primitive_args_t = side == 0 ? st->positions : st->pair_rows;
      if (side == 0 && outer_relid == 0) {
        src = nullptr;
      } else if (st->pair_rows != nullptr && side == 0 &&
                 (overflow ? st->fp_dmemres_projcol : st->fp_projcol)[i].pair_gather != nullptr) {
        // The window's pairs are positions start .. start + n - 1 of the hit positions.
        const vxlmqx_col_t &in = build[st->col_id_proj_cols[i]];
        vxlmqx_col_t from = in, to = *oc;
        const ub4 width = st->enc[i]->width_vxlotp_ehs / 8;
        to.data_vxlmqx_col =
            oc->data_vxlmqx_col +
            static_cast<size_t>(pri->outcol_startoffset_vxlmqxop_join_primitive_args_t) * width;
        ub4 *hits = static_cast<ub4 *>(pri->hit_positions_vxlmqxop_join_primitive_args_t) +
                    pri->projrows_startidx_vxlmqxop_join_primitive_args_t;
        const ub1 r = (overflow ? st->fp_dmemres_projcol : st->fp_projcol)[i].pair_gather(
            &to, &from, hits, pri->projrows_num_vxlmqxop_join_primitive_args_t);
        if (r != 0 && worst == 0) worst = r;
        continue;
      } else {
        src = side == 0 ? &build[st->col_id_proj_cols[i]] : &probe[st->col_id_proj_cols[i]];
        if (side == 1 && st->proj_wide_key[i] >= 0) src = &st->wide_cols[st->proj_wide_key[i]];
        fp = overflow ? st->fp_dmemres_projcol[i] : st->fp_projcol[i];
      }
    }
    if (src == nullptr) {
      project_null(pri);
      continue;
    }
    pri->inpcolumn_vxlmqxop_join_primitive_args_t = src->data_vxlmqx_col;
    pri->inpcol_nullbv_vxlmqxop_join_primitive_args_t =
        src->has_nulls_vxlmqx_col ? src->nullbitvec_vxlmqx_col : nullptr;
    pri->inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t = src->nullbitvec_startidx_vxlmqx_col;
    pri->inehs_vxlmqxop_join_primitive_args_t = src->encstack_vxlmqx_col;
    const ub1 r = fp(st->prb_args, pri);
    if (r != 0 && worst == 0) worst = r;
    if (r == 0 && st->unfit_rows != nullptr && probe_slot != ~0u &&
        !rso_holds_keys(a, st, i, probe_slot) && worst == 0)
      worst = VXLMPR_DTYPE_RET_ERROR;
  }
  return worst;
}

// Emits numprojrows rows of the candidate list (positions in projrows) into output tiles,
// committing every tile that fills.
vxlmqxop_status_t emit(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                       vxlmqx_col_t *build, bool overflow, ub1 outer_relid, ub4 *outsize) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  ub4 left = pri->numprojrows_vxlmqxop_join_primitive_args_t;
  pri->projrows_startidx_vxlmqxop_join_primitive_args_t = 0;
  st->num_matches += static_cast<sb4>(left);
  while (left > 0) {
    if (st->outtile == nullptr && !get_out_tile(a, st)) return VXLMQXOP_STATUS_ERROR;
    const ub4 cap = st->out_rows - *outsize;
    const ub4 chunk = left < cap ? left : cap;
    pri->outcol_startoffset_vxlmqxop_join_primitive_args_t =
        static_cast<vxlmqxop_tilesize_t>(*outsize);
    pri->projrows_num_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(chunk);
    const ub1 r = write_projcols(a, st, probe, build, overflow, outer_relid);
    if (r != 0) {
      fail(st, "a projection kernel failed");
      return vxlmqxop_status_from_kernel(r);
    }
    pri->projrows_startidx_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(
        pri->projrows_startidx_vxlmqxop_join_primitive_args_t + chunk);
    *outsize += chunk;
    left -= chunk;
    if (*outsize == st->out_rows) {
      vxlmqxra2_write_commit(st->out_ra2, *outsize, 0);
      *outsize = 0;
      st->outtile = nullptr;
    }
  }
  return 0;
}

// Pairs as many as a probe tile holds rows at a time from `list` (a kernel call that lists
// the next batch: false when it failed), each batch projected at once.
template <class List>
vxlmqxop_status_t emit_pairs(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                             vxlmqx_col_t *build, bool overflow, ub4 *outsize, List &&list) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  vxlmqxop_tilesize_t *matches = pri->matches_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t *projrows = pri->projrows_vxlmqxop_join_primitive_args_t;
  vxlmqxop_status_t status = 0;
  pri->projrows_vxlmqxop_join_primitive_args_t = st->positions;
  st->pair_rows = matches;
  for (bool more = true; more;) {
    ub4 npairs = 0;
    const ub1 r = list(&npairs, &more);
    if (r != 0) {
      fail(st, "the chain walk failed");
      status = vxlmqxop_status_from_kernel(r);
      break;
    }
    pri->numprojrows_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(npairs);
    if (npairs > 0) {
      status |= emit(a, st, probe, build, overflow, 0xFF, outsize);
      if (st->failed) {
        status |= VXLMQXOP_STATUS_ERROR;
        break;
      }
    }
    // Long chains pair without end, or walk without pairing: a task that must stop leaves the
    // rest.
    if (more && vxlmqxrm2_check_in(st->in_probe_ra2->ctx_vxlmqxra2)) break;
  }
  st->pair_rows = nullptr;
  pri->matches_vxlmqxop_join_primitive_args_t = matches;
  pri->projrows_vxlmqxop_join_primitive_args_t = projrows;
  pri->nummatches_vxlmqxop_join_primitive_args_t = 0;
  return status;
}

// A batch's pair count must fit the window counts (tile sizes).
ub4 pair_capacity(const st_t *st) {
  return st->probe_rows < 0xFFFFu ? st->probe_rows : 0xFFFFu;
}

// Chain steps a walk kernel call takes at most: a task checks in between calls, also along
// chains whose rows all miss (no pair fills the lists). About 0.1 ms of walking.
constexpr ub4 kWalkSteps = ub4{1} << 16;

// The whole-chain walk over one table.
vxlmqxop_status_t walk_chains(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                              vxlmqx_col_t *build, bool overflow, ub4 *outsize) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  vxlmpr_ibc_probe_walk_args_t w{st->prb_args,
                                 pri->numinputrows_vxlmqxop_join_primitive_args_t,
                                 0,
                                 ~ub4{0},
                                 pair_capacity(st),
                                 kWalkSteps,
                                 pri->matches_vxlmqxop_join_primitive_args_t,
                                 pri->hit_positions_vxlmqxop_join_primitive_args_t,
                                 0};
  const vxlmpr_ibc_probe_walk_fp fp = overflow ? st->fp_dmemres_walk : st->fp_walk;
  return emit_pairs(a, st, probe, build, overflow, outsize, [&](ub4 *npairs, bool *more) {
    const ub1 r = fp(&w);
    *npairs = w.npairs_vxlmpr_ibc_probe_walk_args_t;
    *more = w.row_vxlmpr_ibc_probe_walk_args_t < w.nrows_vxlmpr_ibc_probe_walk_args_t;
    return r;
  });
}

// The values table of the partition's unique direct table when the join's one output column
// can be listed from it (see direct_values); false when it cannot.
bool values_table(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, const vxlmqx_col_t *build) {
  if (st->values_built) return true;
  if (st->direct.unique_vxlmpr_ibc_direct_table == 0 ||
      a->num_proj_cols_vxlmqxop_ibc_probe2_args != 1 ||
      a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[0] != 0 ||
      st->fp_projcol[0].pair_gather == nullptr || st->enc[0] == nullptr ||
      st->enc[0]->width_vxlotp_ehs != 32 || vxlotp_ehs_has_nulls(st->enc[0]))
    return false;
  if (st->direct_values == nullptr) {
    st->direct_values =
        static_cast<ub8 *>(vxlmrtm_malloc((ub8{st->direct_max_range} + 1) * sizeof(ub8)));
    if (st->direct_values == nullptr) return false;
  }
  const ub1 *col = build[st->col_id_proj_cols[0]].data_vxlmqx_col;
  const ub4 range = st->direct.range_vxlmpr_ibc_direct_table;
  const ub4 *off = st->direct.offsets_vxlmpr_ibc_direct_table;
  for (ub4 d = 0; d <= range; d++) {
    ub4 v = 0;
    ub8 found = 0;
    if (off[d] != ~ub4{0}) {
      memcpy(&v, col + static_cast<size_t>(off[d]) * 4, 4);
      found = VXLMPR_IBC_DIRECT_VALUE_FOUND;
    }
    st->direct_values[d] = found | v;
  }
  st->values_built = TRUE;
  return true;
}

// The directly indexed table of the main table's rows.
vxlmqxop_status_t probe_direct(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                               vxlmqx_col_t *build, ub4 *outsize) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  vxlmqx_col_t key = probe[st->key_cols_probe[0]];
  if (!key.has_nulls_vxlmqx_col) key.nullbitvec_vxlmqx_col = nullptr;
  if (values_table(a, st, build)) {
    // The probe lists the output values straight into the output tiles.
    vxlmpr_ibc_probe_direct_args_t d{&key,
                                     &st->direct,
                                     pri->numinputrows_vxlmqxop_join_primitive_args_t,
                                     0,
                                     ~ub4{0},
                                     0,
                                     nullptr,
                                     nullptr,
                                     0,
                                     st->direct_values};
    while (d.row_vxlmpr_ibc_probe_direct_args < d.nrows_vxlmpr_ibc_probe_direct_args) {
      if (st->outtile == nullptr && !get_out_tile(a, st)) return VXLMQXOP_STATUS_ERROR;
      const ub4 room = st->out_rows - *outsize, most = pair_capacity(st);
      d.capacity_vxlmpr_ibc_probe_direct_args = room < most ? room : most;
      d.build_rows_vxlmpr_ibc_probe_direct_args =
          st->outtile[0].data_vxlmqx_col + static_cast<size_t>(*outsize) * 4;
      const ub1 r = st->fp_direct(&d);
      if (r != 0) {
        fail(st, "the direct probe failed");
        return vxlmqxop_status_from_kernel(r);
      }
      *outsize += d.npairs_vxlmpr_ibc_probe_direct_args;
      st->num_matches += static_cast<sb4>(d.npairs_vxlmpr_ibc_probe_direct_args);
      if (*outsize == st->out_rows) {
        vxlmqxra2_write_commit(st->out_ra2, *outsize, 0);
        *outsize = 0;
        st->outtile = nullptr;
      }
      if (d.row_vxlmpr_ibc_probe_direct_args < d.nrows_vxlmpr_ibc_probe_direct_args &&
          vxlmqxrm2_check_in(st->in_probe_ra2->ctx_vxlmqxra2))
        break;
    }
    return 0;
  }
  // Probe rows are listed only for output columns of the probe side.
  bool probe_side = false;
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_probe2_args; i++)
    probe_side = probe_side || a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] != 0;
  vxlmpr_ibc_probe_direct_args_t d{
      &key,
      &st->direct,
      pri->numinputrows_vxlmqxop_join_primitive_args_t,
      0,
      ~ub4{0},
      pair_capacity(st),
      probe_side ? pri->matches_vxlmqxop_join_primitive_args_t : nullptr,
      pri->hit_positions_vxlmqxop_join_primitive_args_t,
      0,
      nullptr};
  return emit_pairs(a, st, probe, build, false, outsize, [&](ub4 *npairs, bool *more) {
    const ub1 r = st->fp_direct(&d);
    *npairs = d.npairs_vxlmpr_ibc_probe_direct_args;
    *more = d.row_vxlmpr_ibc_probe_direct_args < d.nrows_vxlmpr_ibc_probe_direct_args;
    return r;
  });
}

// The semi join of build type 1: a probe row leaves the walk at its first partner, marked in
// st->found so that the overflow's walk passes it by. No other join reads the marks.
bool leaves_at_first_partner(const vxlmqxop_ibc_probe2_args_t *a) {
  return a->is_semijoin_vxlmqxop_ibc_probe2_args != 0 &&
         a->semijoin_buildrel_type_vxlmqxop_ibc_probe2_args == 1;
}

// The chain walk over one table (main or overflow) for the candidates of the current tile.
vxlmqxop_status_t walk(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                       vxlmqx_col_t *build, bool overflow, ub4 *outsize) {
  // The one-kernel walks look up every probe row: a tile with unfit keys takes the steps.
  if (st->unfit_rows == nullptr) {
    if (st->fp_direct != nullptr && !overflow) return probe_direct(a, st, probe, build, outsize);
    if (st->fp_walk != nullptr) return walk_chains(a, st, probe, build, overflow, outsize);
  }
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args;
  const key_fn *keys = overflow ? st->fp_dmemres_keys : st->fp_keys;
  auto first = overflow ? st->fp_dmemres_htlookup1 : st->fp_htlookup1;
  auto next = overflow ? st->fp_dmemres_htlookupnext : st->fp_htlookupnext;
  vxlmpr_ibc_probe_htlookup1_args_t la{st->prb_args, pri};
  vxlmpr_ibc_probe_htlookupnext_args_t na{st->prb_args, pri};
  ub1 r = first(&la);
  if (r != 0) {
    fail(st, "the first lookup failed");
    return vxlmqxop_status_from_kernel(r);
  }
  const bool pkfk = leaves_at_first_partner(a);
  if ((pkfk && overflow) || st->unfit_rows != nullptr) {
    // A probe row that found its partner in the main table does not search the overflow; one
    // whose key the table's width cannot hold equals none of its keys.
    const ub1 *gone = pkfk && overflow ? st->found : nullptr;
    ub4 keep = 0;
    for (ub4 i = 0; i < pri->nummatches_vxlmqxop_join_primitive_args_t; i++) {
      const vxlmqxop_tilesize_t row = pri->matches_vxlmqxop_join_primitive_args_t[i];
      if ((gone == nullptr || gone[row] == 0) &&
          (st->unfit_rows == nullptr || st->unfit_rows[row] == 0))
        pri->matches_vxlmqxop_join_primitive_args_t[keep++] = row;
    }
    pri->nummatches_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(keep);
  }
  const bool marks =
      a->is_outerjoin_vxlmqxop_ibc_probe2_args == 1 || a->is_semijoin_vxlmqxop_ibc_probe2_args == 2;
  vxlmqxop_status_t status = 0;
  while (pri->nummatches_vxlmqxop_join_primitive_args_t > 0) {
    const ub4 nk = nkeys == 0 ? 1 : nkeys;
    for (ub4 k = 0; k < nk; k++) {
      pri->jkeyidx_vxlmqxop_join_primitive_args_t = static_cast<ub2>(k);
      r = keys[k](st->prb_args, pri);
      if (r != 0) {
        // A failing compare leaves its verdicts 0: nothing joins on them, and the query
        // learns of it.
        status |= vxlmqxop_kernel_status(&a->base_vxlmqxop_ibc_probe2_args, "Join probe",
                                         "the key compare of key", k, r);
      }
    }
    const ub4 nm = pri->nummatches_vxlmqxop_join_primitive_args_t;
    const vxlmqxop_tilesize_t *cand = pri->matches_vxlmqxop_join_primitive_args_t;
    const ub1 *verdict = pri->do_keys_match_vxlmqxop_join_primitive_args_t;
    vxlmqxop_tilesize_t *projrows = pri->projrows_vxlmqxop_join_primitive_args_t;
    // Without a branch: about half the candidates of a chain level agree, which no branch
    // predictor guesses. Every position is stored; the end moves on only past agreeing ones.
    // The verdict is read before the store, whose address waits for the count.
    ub4 np = 0;
    for (ub4 i = 0; i < nm; i++) {
      const ub4 keep = verdict[cand[i]] != 0 ? 1u : 0u;
      projrows[np] = static_cast<vxlmqxop_tilesize_t>(i);
      np += keep;
    }
    pri->numprojrows_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(np);
    if (np > 0) {
      if (marks && st->outerjoin_bitmap != nullptr)
        for (ub4 k = 0; k < np; k++)
          vxlmqxra2_bv_bitclear_forwards(st->outerjoin_bitmap,
                                         pri->matches_vxlmqxop_join_primitive_args_t
                                             [pri->projrows_vxlmqxop_join_primitive_args_t[k]]);
      status |= emit(a, st, probe, build, overflow, 0xFF, outsize);
      if (st->failed) return status | VXLMQXOP_STATUS_ERROR;
    }
    if (pkfk) {
      // A probe row leaves the walk at its first partner.
      ub4 keep = 0;
      for (ub4 i = 0; i < nm; i++) {
        const vxlmqxop_tilesize_t row = pri->matches_vxlmqxop_join_primitive_args_t[i];
        if (pri->do_keys_match_vxlmqxop_join_primitive_args_t[row] == 0)
          pri->matches_vxlmqxop_join_primitive_args_t[keep++] = row;
        else
          st->found[row] = 1;
      }
      pri->nummatches_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(keep);
      if (keep == 0) break;
    }
    if (vxlmqxrm2_check_in(st->in_probe_ra2->ctx_vxlmqxra2)) break;
    r = next(&na);
    if (r != 0) {
      fail(st, "the next lookup failed");
      return status | vxlmqxop_status_from_kernel(r);
    }
  }
  return status;
}

// Emits the probe rows whose outer-join bit is still set.
vxlmqxop_status_t produce_unmatched(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *probe,
                                    ub4 n, ub4 *outsize) {
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  ub4 np = 0;
  for (ub4 r = 0; r < n; r++)
    if (vxlmqxra2_bv_bittest_forwards(st->outerjoin_bitmap, r)) {
      pri->matches_vxlmqxop_join_primitive_args_t[np] = static_cast<vxlmqxop_tilesize_t>(r);
      pri->projrows_vxlmqxop_join_primitive_args_t[np] = static_cast<vxlmqxop_tilesize_t>(np);
      np++;
    }
  pri->nummatches_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(np);
  pri->numprojrows_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(np);
  if (np == 0) return 0;
  return emit(a, st, probe, nullptr, false, a->is_semijoin_vxlmqxop_ibc_probe2_args == 2 ? 1 : 0,
              outsize);
}

// Takes a new partition's table: its columns, encodings, overflow and first-match vector.
bool take_table(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *ht,
                vxlmqxra2_read_info_t *info) {
  st->httile = ht;
  st->direct_built = FALSE;
  vxlmqxra2_ext_hashing_defer(st->in_probe_ra2, FALSE);
  const ub4 ncols = st->in_build_ra2->n_cols_vxlmqxra2;
  if (info->enc_vxlmqxra2_read_info != nullptr)
    for (ub4 c = 0; c < ncols; c++) st->build_enc[c] = info->enc_vxlmqxra2_read_info[c];
  else if (ht != nullptr)
    for (ub4 c = 0; c < ncols; c++) st->build_enc[c] = ht[c].encstack_vxlmqx_col;
  st->ready = FALSE;
  const ub4 R = info->n_rows_vxlmqxra2_read_info;
  st->dmemresjoin =
      static_cast<vxlmqxop_join_dmemres_args_t *>(vxlmqxra2_read_get_shared_data(st->in_build_ra2));
  st->dmem_resilient_mode = st->dmemresjoin != nullptr ? TRUE : FALSE;
  ub4 over = 0;
  if (st->dmemresjoin != nullptr) {
    over = st->dmemresjoin->curr_num_rows_vxlmqxop_join_dmemres_args;
    if (over > R || st->dmemresjoin->hash_width_vxlmqxop_join_dmemres_args != st->hash_width) {
      fail(st, "the overflow table does not match the partition");
      return false;
    }
  }
  // The build stamps its entry width on the hash-table columns' row-id encoding.
  for (const ub4 c :
       {a->next_col_vxlmqxop_ibc_probe2_args, a->bucket_col_vxlmqxop_ibc_probe2_args}) {
    const vxlotp_ehs *e = st->build_enc[c];
    if (e != nullptr && e->width_vxlotp_ehs != 8u * a->htcolwidth_vxlmqxop_ibc_probe2_args) {
      fail(st, "the build's table entries are not of the width the probe reads");
      return false;
    }
  }
  vxlmqxop_join_probe_args_t *prb = st->prb_args;
  prb->build_overflow_offset_vxlmqxop_join_probe_args_t = R - over;
  st->table_rows = R - over;
  if (a->is_semijoin_vxlmqxop_ibc_probe2_args != 0 &&
      a->semijoin_buildrel_type_vxlmqxop_ibc_probe2_args == 0) {
    if (R > prb->build_numrows_vxlmqxop_join_probe_args_t) {
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                  "Semijoin bitvector no longer fits in DMEM (sz=%u).", R);
      if (st->firstmatch_heap != nullptr) vxlmrtm_free(st->firstmatch_heap);
      st->firstmatch_heap = static_cast<ub1 *>(vxlmrtm_malloc(R / 8 + 2));
      if (st->firstmatch_heap == nullptr) {
        fail(st, "no memory for the first-match vector");
        return false;
      }
      prb->firstmatch_bitvector_vxlmqxop_join_probe_args_t = st->firstmatch_heap;
      prb->build_numrows_vxlmqxop_join_probe_args_t = R;
    }
    const ub4 b = prb->build_numrows_vxlmqxop_join_probe_args_t;
    if (prb->firstmatch_bitvector_vxlmqxop_join_probe_args_t != nullptr)
      memset(prb->firstmatch_bitvector_vxlmqxop_join_probe_args_t, 0,
             b / 8 + 1 + (b % 8 != 0 ? 1 : 0));
  }
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "JPROBE: Max build rows = %u", R);
  if (ht == nullptr) return true;
  prb->next_vxlmqxop_join_probe_args_t = ht[a->next_col_vxlmqxop_ibc_probe2_args].data_vxlmqx_col;
  prb->bucket_vxlmqxop_join_probe_args_t =
      ht[a->bucket_col_vxlmqxop_ibc_probe2_args].data_vxlmqx_col;
  if (st->dmemresjoin != nullptr) {
    // The build tile's projected columns, pointed at the overflow's regions.
    vxlmqxop_join_dmemres_args_t *d = st->dmemresjoin;
    for (ub4 c = 0; c < ncols; c++) {
      st->overflow_cols[c] = ht[c];
      const ub2 oc = st->overflow_col_of[c];
      if (oc == 0xFFFF || oc >= d->num_cols_vxlmqxop_join_dmemres_args) continue;
      st->overflow_cols[c].data_vxlmqx_col =
          static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[oc]);
      st->overflow_cols[c].nullbitvec_vxlmqx_col = vxlmqxop_join_get_null_bv(d, oc);
      st->overflow_cols[c].nullbitvec_startidx_vxlmqx_col = 0;
    }
  }
  if (st->table_rows == 0) {
    // Nothing to look up: the partition's probe tiles need no hashes.
    vxlmqxra2_ext_hashing_defer(st->in_probe_ra2, TRUE);
    return true;
  }
  build_direct(a, st);
  return true;
}

}  // namespace

ub4 vxlmqxop_ibc_probe2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_ibc_probe2_args_t));
}

namespace {

// The hash's radix bits and the table's buckets. A record with keys carries its key lists.
ub1 take_geometry(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp) {
  const vxloqc_rcrc32params_t &p = jp->ht_rcrc32params_vxloqc_jprobe_t;
  const ub4 bits = p.numradixbits_vxloqc_rcrc32_t;
  if (vxlmpr_ibc_radix_geometry(p.stbitpos_vxloqc_rcrc32_t, bits, &a->mask_vxlmqxop_ibc_probe2_args,
                                &a->shift_vxlmqxop_ibc_probe2_args) != 0)
    return refuse("radix bits and start bit outside a 64-bit hash");
  const ub4 nkeys = jp->keycount_vxloqc_jprobe_t;
  if (nkeys > 0 &&
      (jp->keypair_vxloqc_jprobe_t == nullptr || jp->keycmp_optyp_vxloqc_jprobe_t == nullptr))
    return refuse("the key list is missing");
  a->bucket_count_vxlmqxop_ibc_probe2_args = p.bktcount_vxloqc_rcrc32_t;
  if (p.bktcount_vxloqc_rcrc32_t == 0) return refuse("bucket count 0");
  if (nkeys > 0 &&
      vxlmpr_ibc_check_table(a->mask_vxlmqxop_ibc_probe2_args, a->shift_vxlmqxop_ibc_probe2_args, 8,
                             p.bktcount_vxloqc_rcrc32_t) != 0)
    return refuse("the radix bits address more buckets than the table has");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[PROBE-INFO] shift=%u",
              a->shift_vxlmqxop_ibc_probe2_args);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[DEBUG] radix-bits=%d, bucket-size=%d",
              static_cast<int>(bits), static_cast<int>(1ull << bits));
  return 0;
}

// The key pairs and their comparisons; *build_relid is the build relation of the first key.
ub1 take_keys(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp, vxlmrtms_t *al,
              ub4 *build_relid) {
  const ub4 nkeys = jp->keycount_vxloqc_jprobe_t;
  a->num_key_cols_vxlmqxop_ibc_probe2_args = static_cast<ub2>(nkeys);
  a->key_cols_build_vxlmqxop_ibc_probe2_args = static_cast<ub2 *>(
      al->alloc_aligned_vxlmrtms_t(al, 2 * nkeys + 8, 8, "ibc_probe2:key_cols_build"));
  a->key_cols_probe_vxlmqxop_ibc_probe2_args = static_cast<ub2 *>(
      al->alloc_aligned_vxlmrtms_t(al, 2 * nkeys + 8, 8, "ibc_probe2:key_cols_probe"));
  a->keycmp_optyp_vxlmqxop_ibc_probe2_args = static_cast<vxloqc_opt_type *>(
      al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(sizeof(vxloqc_opt_type) * (nkeys + 1)), 8,
                                   "ibc_probe2:key_cmp_typ_probe"));
  a->plan_key_ehs_probe_vxlmqxop_ibc_probe2_args = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nkeys + 8, 8, "ibc_probe2:key_ehs_probe"));
  a->key_narrowed_vxlmqxop_ibc_probe2_args = static_cast<boolean *>(al->alloc_aligned_vxlmrtms_t(
      al, static_cast<ub4>(sizeof(boolean) * (nkeys + 1)), 8, "ibc_probe2:key_narrowed"));
  a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nkeys + 8, 8, "ibc_probe2:key_own_ehs"));
  for (ub4 i = 0; i < nkeys; i++) {
    const vxloqc_col_t *b =
        jp->keypair_vxloqc_jprobe_t[i].key_vxloqc_jkey_obj_t[0].ref_vxloqc_colref_t;
    const vxloqc_col_t *q =
        jp->keypair_vxloqc_jprobe_t[i].key_vxloqc_jkey_obj_t[1].ref_vxloqc_colref_t;
    if (b == nullptr || q == nullptr) return refuse("a key pair names no column");
    a->key_cols_build_vxlmqxop_ibc_probe2_args[i] = b->colid_vxloqc_col_t;
    a->key_cols_probe_vxlmqxop_ibc_probe2_args[i] = q->colid_vxloqc_col_t;
    // The table holds its keys at the width the build's plan gives them.
    vxlotp_ehs *e = vxlmqxop_plan_enc_stack(b->enc_vxloqc_col_t, &a->ma_vxlmqxop_ibc_probe2_args);
    vxlotp_ehs *pe = vxlmqxop_plan_enc_stack(q->enc_vxloqc_col_t, &a->ma_vxlmqxop_ibc_probe2_args);
    const ub4 bw = vxlmqxra2_widenable_width(e);
    // An exact probe key of another exponent than the table's may hold values that the
    // table's exponent cannot (1.2345 beside keys of two places, 0.39 beside integers): like a
    // wider one, such a value equals no key of the table. Beside integer keys the probe's
    // decimals are read at exponent 0 in the table's width, which hash and compare as those
    // integers do.
    sb4 bexp = 0, pexp = 0;
    const bool rescaled =
        vxlmqxra2_exact_exp(e, &bexp) && vxlmqxra2_exact_exp(pe, &pexp) && bexp != pexp;
    if (rescaled && !vxlmqxra2_dsb_exp(e, &bexp)) {
      vxlotp_ehs *d = nullptr;
      if (vxlotp_ehs_cpy(&d, pe, &a->ma_vxlmqxop_ibc_probe2_args) != OK_VXLOCOT_RET || d == nullptr)
        return refuse("no memory for a key's encoding");
      auto *h = reinterpret_cast<vxlotp_eh_dsb *>(d->encs_vxlotp_ehs[0]);
      h->width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(bw);
      h->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(0);
      d->width_vxlotp_ehs = 8 * bw;
      e = d;
    }
    a->key_narrowed_vxlmqxop_ibc_probe2_args[i] =
        bw != 0 && (vxlmqxra2_widenable_width(pe) > bw || rescaled) ? TRUE : FALSE;
    a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args[i] = pe;
    if (bw == 0) e = pe;
    a->plan_key_ehs_probe_vxlmqxop_ibc_probe2_args[i] = e;
    const ub4 opt = jp->keycmp_optyp_vxloqc_jprobe_t[i];
    if (opt != VXLOQC_OPT_TYPE_EQ && opt != VXLOQC_OPT_TYPE_NSEQ)
      return refuse("a key comparison other than EQ or NSEQ");
    a->keycmp_optyp_vxlmqxop_ibc_probe2_args[i] = static_cast<vxloqc_opt_type>(opt);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "JPROBE KEY-%d-OPTYP = %s\n", static_cast<int>(i),
                opt == VXLOQC_OPT_TYPE_NSEQ ? "VXLOQC_OPT_TYPE_NSEQ" : "VXLOQC_OPT_TYPE_EQ");
    if (i == 0) *build_relid = b->relid_vxloqc_col_t;
  }
  return 0;
}

// Entry `entry` of the record's hash-table column list, or null when the list has none there.
const vxloqc_col_t *plan_table_input(const vxloqc_jprobe_t *jp, const vxloqc_phyopt_t *phyopt,
                                     ub4 entry) {
  const ub2 *hti = jp->htcol_idx_vxloqc_jprobe_t;
  const ub4 nhti = jp->nhtcols_vxloqc_jprobe_t;
  if (hti == nullptr || entry >= nhti || hti[entry] >= phyopt->old_nip_vxloqc_phyopt_t ||
      phyopt->old_ip_vxloqc_phyopt_t == nullptr ||
      phyopt->old_ip_vxloqc_phyopt_t[hti[entry]] == nullptr)
    return nullptr;
  return &phyopt->old_ip_vxloqc_phyopt_t[hti[entry]]->col_vxloqc_relcol_t;
}

// A probe without keys: one bucket, every build row a match; *build_relid is the relation of the
// build column in entry 9 of the hash-table list.
ub1 take_keyless(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp,
                 const vxloqc_phyopt_t *phyopt, ub4 *build_relid) {
  a->keycmp_optyp_vxlmqxop_ibc_probe2_args[0] = VXLOQC_OPT_TYPE_TRUE;
  // Without keys every hash is 0: one bucket.
  a->shift_vxlmqxop_ibc_probe2_args = 0;
  a->mask_vxlmqxop_ibc_probe2_args = 0;
  const vxloqc_col_t *c9 = plan_table_input(jp, phyopt, 9);
  if (c9 == nullptr)
    return refuse("a probe without keys names no build column in entry 9 of its hash-table list");
  *build_relid = c9->relid_vxloqc_col_t;
  return 0;
}

// The outer and semi join kinds.
ub1 take_join_kind(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp) {
  const ub1 outer = jp->is_outerjoin_vxloqc_jprobe_t ? jp->outerjoin_type_vxloqc_jprobe_t : 0;
  if (outer > 2) return refuse("outer join type");
  a->is_outerjoin_vxlmqxop_ibc_probe2_args = outer;
  if (jp->is_semijoin_vxloqc_jprobe_t > 2 || jp->semijoin_buildrel_type_vxloqc_jprobe_t > 1)
    return refuse("semi join kind");
  a->is_semijoin_vxlmqxop_ibc_probe2_args = jp->is_semijoin_vxloqc_jprobe_t;
  a->semijoin_buildrel_type_vxlmqxop_ibc_probe2_args = jp->semijoin_buildrel_type_vxloqc_jprobe_t;
  a->semijoin_bitvec_sz_vxlmqxop_ibc_probe2_args = jp->semijoin_bitvec_sz_vxloqc_jprobe_t;
  return 0;
}

// The projected columns, each marked as the build's (0) or the probe's (1).
ub1 take_projection(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp, vxlmrtms_t *al,
                    ub4 build_relid) {
  const ub4 nproj = jp->projcount_vxloqc_jprobe_t;
  if (nproj > 0 && jp->projcol_vxloqc_jprobe_t == nullptr)
    return refuse("the projection list is missing");
  a->num_proj_cols_vxlmqxop_ibc_probe2_args = static_cast<ub2>(nproj);
  a->col_id_proj_cols_vxlmqxop_ibc_probe2_args = static_cast<ub2 *>(
      al->alloc_aligned_vxlmrtms_t(al, 2 * nproj + 8, 8, "ibc_probe2:col_id_proj_cols"));
  a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args =
      static_cast<ub1 *>(al->alloc_aligned_vxlmrtms_t(al, nproj + 8, 8, "ibc_probe2:relid_arr"));
  a->enctmp_vxlmqxop_ibc_probe2_args = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nproj + 8, 8, "ibc_probe2:enctmp_ptrs"));
  for (ub4 i = 0; i < nproj; i++) {
    const vxloqc_col_t *c =
        jp->projcol_vxloqc_jprobe_t[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
    if (c == nullptr) return refuse("a projected column names no column");
    a->col_id_proj_cols_vxlmqxop_ibc_probe2_args[i] = c->colid_vxloqc_col_t;
    const ub1 side = (c->type_vxloqc_col_t == 1 && c->relid_vxloqc_col_t == build_relid) ? 0 : 1;
    a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] = side;
    // The output column's own encoding, else its input's.
    const vxloqc_enc_t *pe =
        jp->projcol_vxloqc_jprobe_t[i].op_vxloqc_proj_obj_t.enc_vxloqc_col_t != nullptr
            ? jp->projcol_vxloqc_jprobe_t[i].op_vxloqc_proj_obj_t.enc_vxloqc_col_t
            : c->enc_vxloqc_col_t;
    vxlotp_ehs *e = vxlmqxop_plan_enc_stack(pe, &a->ma_vxlmqxop_ibc_probe2_args);
    const ub1 outer = a->is_outerjoin_vxlmqxop_ibc_probe2_args;
    if (vxlotp_ehs_top(e) != nullptr && ((outer == 1 && side == 0) || (outer == 2 && side == 1)))
      vxlotp_ehs_top(e)->has_nulls_vxlotp_eh = TRUE;
    a->enctmp_vxlmqxop_ibc_probe2_args[i] = e;
  }
  return 0;
}

// The table's bucket and next columns and the width of their entries.
ub1 take_table_columns(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp,
                       const vxloqc_phyopt_t *phyopt) {
  const vxloqc_col_t *bc = plan_table_input(jp, phyopt, 0), *nc = plan_table_input(jp, phyopt, 1);
  if (bc == nullptr || nc == nullptr) return refuse("the hash-table column list");
  if (bc->colid_vxloqc_col_t == 0 || nc->colid_vxloqc_col_t == 0)
    return refuse("hash-table column id 0");
  a->bucket_col_vxlmqxop_ibc_probe2_args = bc->colid_vxloqc_col_t - 1u;
  a->next_col_vxlmqxop_ibc_probe2_args = nc->colid_vxloqc_col_t - 1u;
  const ub4 hw = (nc->width_vxloqc_col_t + 7) / 8;
  if (hw != 1 && hw != 2 && hw != 4) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash col width: %u - only 1, 2 or 4 bytes is expected!", hw);
    return 1;
  }
  a->htcolwidth_vxlmqxop_ibc_probe2_args = static_cast<ub2>(hw);
  return 0;
}

// A right semi outer join's map from output columns to probe columns.
ub1 take_right_semi_outer_map(vxlmqxop_ibc_probe2_args_t *a, const vxloqc_jprobe_t *jp,
                              vxlmrtms_t *al) {
  a->rightsemiouter_numprojcols_vxlmqxop_ibc_probe2_args = 0;
  a->rightsemiouter_projcols_vxlmqxop_ibc_probe2_args = nullptr;
  if (a->is_semijoin_vxlmqxop_ibc_probe2_args != 2) return 0;
  const ub4 n = jp->rightsemiouter_numprojcols_vxloqc_jprobe_t;
  if (n != jp->projcount_vxloqc_jprobe_t || jp->rightsemiouter_projcols_vxloqc_jprobe_t == nullptr)
    return refuse("the right semi outer map does not cover the output columns");
  a->rightsemiouter_numprojcols_vxlmqxop_ibc_probe2_args = static_cast<ub2>(n);
  a->rightsemiouter_projcols_vxlmqxop_ibc_probe2_args =
      static_cast<sb2 *>(al->alloc_aligned_vxlmrtms_t(al, 2 * n + 8, 8, "ibc_probe2:rsonprj"));
  memcpy(a->rightsemiouter_projcols_vxlmqxop_ibc_probe2_args,
         jp->rightsemiouter_projcols_vxloqc_jprobe_t, 2ull * n);
  return 0;
}

// The plan record's keys, projections, join kind and table columns into the arguments.
ub1 take_record(vxlmqxop_args_t *args, vxloqc_phyopt_t *phyopt) {
  vxlmqxop_ibc_probe2_args_t *a = as_args(args);
  const auto *jp = reinterpret_cast<const vxloqc_jprobe_t *>(phyopt);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  ub4 build_relid = ~0u;
  a->ma_vxlmqxop_ibc_probe2_args = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  if (const ub1 r = take_geometry(a, jp); r != 0) return r;
  if (const ub1 r = take_keys(a, jp, al, &build_relid); r != 0) return r;
  if (jp->keycount_vxloqc_jprobe_t == 0)
    if (const ub1 r = take_keyless(a, jp, phyopt, &build_relid); r != 0) return r;
  if (const ub1 r = take_join_kind(a, jp); r != 0) return r;
  if (const ub1 r = take_projection(a, jp, al, build_relid); r != 0) return r;
  if (const ub1 r = take_table_columns(a, jp, phyopt); r != 0) return r;
  return take_right_semi_outer_map(a, jp, al);
}

}  // namespace

ub1 vxlmqxop_ibc_probe2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *phyopt) {
  // The build side comes one partition's table at a time, each begun by a partition's bound.
  if (!vxlmqxop_task_reads_partitions(phyopt, "Hash-join probe")) return 1;
  return take_record(args, phyopt);
}

namespace {

// The inputs and output the operator needs and the table's geometry.
ub1 check_shape(const vxlmqxop_args_t *args, const vxlmqxop_ibc_probe2_args_t *a) {
  if (args->n_in_relacs_vxlmqxop_args_t != 2 || args->n_out_relacs_vxlmqxop_args_t != 1 ||
      args->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      args->in_relacs_vxlmqxop_args_t[1].ra2_vxlmqxop_args_ra_t == nullptr ||
      args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse("needs two version-2 inputs and one version-2 output");
  const vxlmqxra2_t *bra = args->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  const vxlmqxra2_t *pra = args->in_relacs_vxlmqxop_args_t[1].ra2_vxlmqxop_args_ra_t;
  const vxlmqxra2_t *out = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  const ub4 bcols = bra->n_cols_vxlmqxra2;
  if (out->n_cols_vxlmqxra2 != a->num_proj_cols_vxlmqxop_ibc_probe2_args)
    return refuse("the output relation's column count");
  if (a->next_col_vxlmqxop_ibc_probe2_args >= bcols ||
      a->bucket_col_vxlmqxop_ibc_probe2_args >= bcols ||
      a->next_col_vxlmqxop_ibc_probe2_args == a->bucket_col_vxlmqxop_ibc_probe2_args)
    return refuse("the hash-table columns are not in the build input");
  const ub4 hw = a->htcolwidth_vxlmqxop_ibc_probe2_args;
  // The table's tiles are its writer's: their bucket and next columns must hold entries of the
  // width the probe reads, and the bucket column every bucket.
  const vxlmqxra2_t *writer = bra->sharing_vxlmqxra2.parent_ra;
  for (const vxlmqxra2_t *ra : {bra, writer}) {
    if (ra == nullptr) continue;
    if (a->next_col_vxlmqxop_ibc_probe2_args >= ra->n_cols_vxlmqxra2 ||
        a->bucket_col_vxlmqxop_ibc_probe2_args >= ra->n_cols_vxlmqxra2)
      return refuse("the hash-table columns are not in the build's table");
    const vxlmqxra2_column_t &b = ra->cols_vxlmqxra2[a->bucket_col_vxlmqxop_ibc_probe2_args];
    const vxlmqxra2_column_t &n = ra->cols_vxlmqxra2[a->next_col_vxlmqxop_ibc_probe2_args];
    if (!vxlmqxop_join_entry_widths_fit(b, n, hw, "Hash-join probe", "build's")) return 1;
    if (b.buf_size_vxlmqxra2_column <
        static_cast<ub8>(hw) * a->bucket_count_vxlmqxop_ibc_probe2_args)
      return refuse("the build tile's bucket column is smaller than the bucket count");
  }
  const ub4 t = pra->n_rows_vxlmqxra2;
  if (t == 0 || t > 0xFFFF) return refuse("probe tile rows outside 1 to 65535");
  if (out->n_rows_vxlmqxra2 == 0 || out->n_rows_vxlmqxra2 > 0xFFFF)
    return refuse("output tile rows outside 1 to 65535");
  return 0;
}

// The key and projected columns' positions in the inputs' tiles.
ub1 map_columns(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmrtms_t *sc,
                const vxlmqxop_args_ra_t *bref, const vxlmqxop_args_ra_t *pref) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args,
            nproj = a->num_proj_cols_vxlmqxop_ibc_probe2_args;
  const ub4 bcols = st->in_build_ra2->n_cols_vxlmqxra2, pcols = st->in_probe_ra2->n_cols_vxlmqxra2;
  st->key_cols_build =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, 2ull * nkeys, "ibc_probe2:key_cols_build", 8));
  st->key_cols_probe =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, 2ull * nkeys, "ibc_probe2:key_cols_probe", 8));
  st->col_id_proj_cols =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, 2ull * nproj, "ibc_probe2:col_id_proj_cols", 8));
  for (ub4 k = 0; k < nkeys; k++) {
    const int b = position_of(bref, a->key_cols_build_vxlmqxop_ibc_probe2_args[k]);
    const int q = position_of(pref, a->key_cols_probe_vxlmqxop_ibc_probe2_args[k]);
    if (b < 0 || q < 0 || static_cast<ub4>(b) >= bcols || static_cast<ub4>(q) >= pcols)
      return refuse("a key column is in neither input");
    st->key_cols_build[k] = static_cast<ub2>(b);
    st->key_cols_probe[k] = static_cast<ub2>(q);
  }
  for (ub4 i = 0; i < nproj; i++) {
    const vxlmqxop_args_ra_t *ref =
        a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] == 0 ? bref : pref;
    const int pos = position_of(ref, a->col_id_proj_cols_vxlmqxop_ibc_probe2_args[i]);
    if (pos < 0 || static_cast<ub4>(pos) >= (ref == bref ? bcols : pcols)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: projected column id %u is in no input",
                  a->col_id_proj_cols_vxlmqxop_ibc_probe2_args[i]);
      return 1;
    }
    st->col_id_proj_cols[i] = static_cast<ub2>(pos);
  }
  if (a->is_semijoin_vxlmqxop_ibc_probe2_args == 2) {
    // Translated into a new array, each entry once.
    st->rightsemiouter_projcols =
        static_cast<sb2 *>(vxlmqxop_zalloc(sc, 2ull * nproj, "ibc_probe2:rsonprj", 8));
    for (ub4 i = 0; i < nproj; i++) {
      const sb2 id = a->rightsemiouter_projcols_vxlmqxop_ibc_probe2_args[i];
      if (id < 0) {
        st->rightsemiouter_projcols[i] = -1;
        continue;
      }
      const int pos = position_of(pref, static_cast<ub4>(id));
      if (pos < 0 || static_cast<ub4>(pos) >= pcols)
        return refuse("a right semi outer map entry names no probe column");
      st->rightsemiouter_projcols[i] = static_cast<sb2>(pos);
    }
  }
  return 0;
}

// The overflow tile and the column pointer arrays the kernels read through.
void overflow_layout(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmrtms_t *sc) {
  const ub4 bcols = st->in_build_ra2->n_cols_vxlmqxra2, pcols = st->in_probe_ra2->n_cols_vxlmqxra2;
  // The overflow holds the build's projected columns in tile order, the hash-table ones left out.
  st->overflow_col_of =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, 2ull * bcols, "ibc_probe2:overflow_cols", 8));
  for (ub4 c = 0, k = 0; c < bcols; c++) {
    if (c == a->next_col_vxlmqxop_ibc_probe2_args || c == a->bucket_col_vxlmqxop_ibc_probe2_args)
      st->overflow_col_of[c] = 0xFFFF;
    else
      st->overflow_col_of[c] = static_cast<ub2>(k++);
  }
  st->overflow_cols = static_cast<vxlmqx_col_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqx_col_t) * bcols, "ibc_probe2:overflow_tile", 8));
  st->probe_ptrs = static_cast<vxlmqx_col_t **>(
      vxlmqxop_zalloc(sc, 8ull * (pcols + 1), "ibc_probe2:probecolptrs", 8));
  st->build_ptrs =
      static_cast<vxlmqx_col_t **>(vxlmqxop_zalloc(sc, 8ull * bcols, "ibc_probe2:buildcolptrs", 8));
  st->overflow_ptrs = static_cast<vxlmqx_col_t **>(
      vxlmqxop_zalloc(sc, 8ull * bcols, "ibc_probe2:overflowcolptrs", 8));
  for (ub4 c = 0; c < bcols; c++) st->overflow_ptrs[c] = &st->overflow_cols[c];
}

// The probe input hashes its keys into a hash column of 4 or 8 bytes.
ub1 probe_hashing(const vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  vxlmqxra2_t *pra = st->in_probe_ra2;
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args;
  const ub4 pcols = pra->n_cols_vxlmqxra2;
  vxlmqxra2_ext_keys_set_n_keys(pra, nkeys);
  for (ub4 k = 0; k < nkeys; k++)
    if (vxlmqxra2_ext_setup_key(pra, a->key_cols_probe_vxlmqxop_ibc_probe2_args[k]) != RT_OK)
      return refuse("a probe key");
  // A host sends each chunk in the narrowest form that holds its values: a narrower decimal,
  // integer or dictionary-code key comes widened to the width of the table's keys, and
  // a padded key behind another length prefix re-laid behind the table's, so it hashes and
  // compares as the same value there (the compare takes each side's slot size).
  for (ub4 k = 0; k < nkeys; k++) {
    const vxlotp_ehs *e = a->plan_key_ehs_probe_vxlmqxop_ibc_probe2_args[k];
    if (vxlmqxra2_la_width(e) == 0 &&
        vxlmqxra2_read_plan_stack(pra, st->key_cols_probe[k], e) != RT_OK)
      return refuse("the probe input cannot give a key at its planned width");
    if (a->key_narrowed_vxlmqxop_ibc_probe2_args[k] &&
        vxlmqxra2_read_mark_unfit(pra, st->key_cols_probe[k]) != RT_OK)
      return refuse("the probe input cannot mark keys the table's width cannot hold");
    // A variable-length key's chunk of padded slots comes unpacked: it hashes from lengths.
    if (vxlmqxra2_la_width(e) != 0 &&
        vxlmqxra2_read_plan_string_layout(pra, st->key_cols_probe[k], e) != RT_OK)
      return refuse("the probe input cannot give a key in its planned layout");
  }
  // A padded probe column projected beside the keys comes in the output column's slot and
  // length prefix too, whatever prefix each chunk has (a key's slot keeps its key's plan).
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_probe2_args; i++) {
    const ub4 slot = st->col_id_proj_cols[i];
    const vxlotp_ehs *e = a->enctmp_vxlmqxop_ibc_probe2_args[i];
    ub4 mw = 0;
    if (a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] != 1 || vxlmqxra2_padded_form(e, &mw) == 0)
      continue;
    bool key = false;
    for (ub4 k = 0; k < nkeys && !key; k++) key = st->key_cols_probe[k] == slot;
    if (!key && vxlmqxra2_read_plan_stack(pra, slot, e) != RT_OK)
      return refuse("the probe input cannot give a projected column in its planned slots");
  }
  if (vxlmqxra2_ext_setup_hashing(
          pra, nkeys > 0 ? VXLOQC_HASH_FN_TYPE_WYHASH64 : VXLOQC_HASH_FN_TYPE_NOHASH) != RT_OK)
    return refuse("the probe input cannot hash its keys");
  st->hashed_key_col = vxlmqxra2_ext_hashing_get_colid(pra);
  if (st->hashed_key_col >= pcols) return refuse("no hash column");
  const ub8 hbits = pra->cols_vxlmqxra2[st->hashed_key_col].max_width_bits_vxlmqxra2_column;
  if (hbits != 32 && hbits != 64) return refuse("hash width other than 4 or 8 bytes");
  st->hash_width = static_cast<ub4>(hbits / 8);
  if (nkeys > 0 &&
      vxlmpr_ibc_check_table(a->mask_vxlmqxop_ibc_probe2_args, a->shift_vxlmqxop_ibc_probe2_args,
                             st->hash_width, a->bucket_count_vxlmqxop_ibc_probe2_args) != 0)
    return refuse("the radix bits address more buckets than the table has");

  return 0;
}

// Output columns of the probe's narrowed keys: their values come at the probe's own width, so
// that a value the table's width cannot hold goes out whole.
void wide_keys(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmrtms_t *sc) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args,
            nproj = a->num_proj_cols_vxlmqxop_ibc_probe2_args;
  const ub4 nk = nkeys == 0 ? 1 : nkeys;
  st->proj_wide_key =
      static_cast<sb2 *>(vxlmqxop_zalloc(sc, 2ull * nproj + 2, "ibc_probe2:proj_wide_key", 8));
  st->wide_buf = static_cast<ub1 **>(vxlmqxop_zalloc(sc, 8ull * nk, "ibc_probe2:wide_bufs", 8));
  st->wide_cols = static_cast<vxlmqx_col_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqx_col_t) * nk, "ibc_probe2:wide_cols", 8));
  st->wide_enc =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(sc, 8ull * nk, "ibc_probe2:wide_enc", 8));
  for (ub4 i = 0; i < nproj; i++) {
    st->proj_wide_key[i] = -1;
    if (a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args[i] != 1) continue;
    for (ub4 k = 0; k < nkeys && st->proj_wide_key[i] < 0; k++) {
      if (!a->key_narrowed_vxlmqxop_ibc_probe2_args[k] ||
          st->key_cols_probe[k] != st->col_id_proj_cols[i])
        continue;
      st->proj_wide_key[i] = static_cast<sb2>(k);
      if (st->wide_buf[k] == nullptr)
        st->wide_buf[k] = static_cast<ub1 *>(vxlmqxop_zalloc(
            sc,
            ub8{st->probe_rows} *
                vxlmqxra2_widenable_width(a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args[k]),
            "ibc_probe2:wide_buf", 64));
    }
  }
}

// The kernels' state: encodings, kernel choices, match and hit arrays of a probe tile, the
// probe arguments, and the bit vectors of semi and outer joins.
void kernel_state(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmrtms_t *sc) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_probe2_args,
            nproj = a->num_proj_cols_vxlmqxop_ibc_probe2_args;
  const ub4 bcols = st->in_build_ra2->n_cols_vxlmqxra2, pcols = st->in_probe_ra2->n_cols_vxlmqxra2;
  const ub4 t = st->probe_rows;
  st->enc = static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(sc, 8ull * nproj, "ibc_probe2:enc_ptrs", 8));
  st->build_enc =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(sc, 8ull * bcols, "ibc_probe2:build_enc", 8));
  st->probe_enc =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(sc, 8ull * pcols, "ibc_probe2:probe_enc", 8));
  const ub4 nk = nkeys == 0 ? 1 : nkeys;
  st->fp_keys =
      static_cast<key_fn *>(vxlmqxop_zalloc(sc, sizeof(key_fn) * nk, "ibc_probe2:key_fptrs", 8));
  st->fp_dmemres_keys = static_cast<key_fn *>(
      vxlmqxop_zalloc(sc, sizeof(key_fn) * nk, "ibc_probe2:dmemres_key_fptrs", 8));
  st->fp_projcol = static_cast<proj_fn *>(
      vxlmqxop_zalloc(sc, sizeof(proj_fn) * nproj, "ibc_probe2:proj_fptrs", 8));
  st->fp_dmemres_projcol = static_cast<proj_fn *>(
      vxlmqxop_zalloc(sc, sizeof(proj_fn) * nproj, "ibc_probe2:dmemres_proj_fptrs", 8));
  st->fp_rso_projcol = static_cast<proj_fn *>(
      vxlmqxop_zalloc(sc, sizeof(proj_fn) * nproj, "ibc_probe2:rso_proj_fptrs", 8));

  st->prb_args = static_cast<vxlmqxop_join_probe_args_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqxop_join_probe_args_t), "ibc_probe2:prb_args", 64));
  st->pri = static_cast<vxlmqxop_join_primitive_args_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqxop_join_primitive_args_t), "ibc_probe2:primitive_args", 64));
  vxlmqxop_join_probe_args_t *prb = st->prb_args;
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  pri->matches_vxlmqxop_join_primitive_args_t =
      static_cast<vxlmqxop_tilesize_t *>(vxlmqxop_zalloc(sc, 2ull * t, "ibc_probe2:matches", 64));
  st->main_hits = vxlmqxop_zalloc(sc, 4ull * t, "ibc_probe2:hits", 64);
  st->overflow_hits =
      static_cast<ub4 *>(vxlmqxop_zalloc(sc, 4ull * t, "ibc_probe2:overflow_hits", 64));
  st->found = static_cast<ub1 *>(vxlmqxop_zalloc(sc, t, "ibc_probe2:found", 64));
  st->unfit_buf = static_cast<ub1 *>(vxlmqxop_zalloc(sc, t, "ibc_probe2:unfit_rows", 64));
  st->key_unfit = static_cast<const ub1 **>(vxlmqxop_zalloc(sc, 8ull * nk, "ibc_probe2:unfit", 8));
  st->key_unfit_values =
      static_cast<const ub1 **>(vxlmqxop_zalloc(sc, 8ull * nk, "ibc_probe2:unfit_values", 8));
  st->key_unfit_width =
      static_cast<ub4 *>(vxlmqxop_zalloc(sc, 4ull * nk, "ibc_probe2:unfit_width", 8));
  st->key_unfit_exp = static_cast<sb4 *>(vxlmqxop_zalloc(sc, 4ull * nk, "ibc_probe2:unfit_exp", 8));
  wide_keys(a, st, sc);
  pri->hit_positions_vxlmqxop_join_primitive_args_t = st->main_hits;
  pri->do_keys_match_vxlmqxop_join_primitive_args_t =
      static_cast<ub1 *>(vxlmqxop_zalloc(sc, t, "ibc_probe2:do_keys_match", 64));
  pri->projrows_vxlmqxop_join_primitive_args_t =
      static_cast<vxlmqxop_tilesize_t *>(vxlmqxop_zalloc(sc, 2ull * t, "ibc_probe2:projrows", 64));
  st->positions =
      static_cast<vxlmqxop_tilesize_t *>(vxlmqxop_zalloc(sc, 2ull * t, "ibc_probe2:positions", 64));
  if (st->positions != nullptr)
    for (ub4 i = 0; i < t; i++) st->positions[i] = static_cast<vxlmqxop_tilesize_t>(i);
  prb->outbuf_vxlmqxop_join_probe_args_t =
      static_cast<void **>(vxlmqxop_zalloc(sc, 8ull * nproj, "ibc_probe2:outcolptrs", 8));
  prb->key_cols_build_vxlmqxop_join_probe_args_t = st->key_cols_build;
  prb->key_cols_probe_vxlmqxop_join_probe_args_t = st->key_cols_probe;
  prb->rel_id_proj_cols_vxlmqxop_join_probe_args_t = a->rel_id_proj_cols_vxlmqxop_ibc_probe2_args;
  prb->col_id_proj_cols_vxlmqxop_join_probe_args_t = st->col_id_proj_cols;
  prb->num_key_cols_vxlmqxop_join_probe_args_t = static_cast<ub2>(nkeys);
  prb->num_proj_cols_vxlmqxop_join_probe_args_t = static_cast<ub2>(nproj);
  prb->mask_vxlmqxop_join_probe_args_t = a->mask_vxlmqxop_ibc_probe2_args;
  prb->shift_vxlmqxop_join_probe_args_t = a->shift_vxlmqxop_ibc_probe2_args;
  if (a->is_semijoin_vxlmqxop_ibc_probe2_args != 0 &&
      a->semijoin_buildrel_type_vxlmqxop_ibc_probe2_args == 0) {
    // A plan size of 0 holds no rows (no wrap of 8 x size - 8).
    const ub4 sz = a->semijoin_bitvec_sz_vxlmqxop_ibc_probe2_args;
    if (sz > 0 && sz < (1u << 20)) {
      prb->firstmatch_bitvector_vxlmqxop_join_probe_args_t =
          static_cast<ub1 *>(vxlmqxop_zalloc(sc, sz, "ibc_probe2:firstmatchbv", 64));
      prb->build_numrows_vxlmqxop_join_probe_args_t = 8 * sz - 8;
    }
  }
  if (a->is_outerjoin_vxlmqxop_ibc_probe2_args == 1 ||
      a->is_semijoin_vxlmqxop_ibc_probe2_args == 2) {
    st->outerjoin_bitmap = static_cast<ub1 *>(
        vxlmqxop_zalloc(sc, (t + 7) / 8, "ibc_probe2:outerjoin_bitmap_probe", 8));
    if (a->is_semijoin_vxlmqxop_ibc_probe2_args == 2)
      prb->right_semi_outerjoin_bitmap_vxlmqxop_ibc_probe_args_t = st->outerjoin_bitmap;
  }
}

// Takes the build side's table for the partition a probe tile's reset_state begins.
void take_partition_table(vxlmqxop_ibc_probe2_args_t *a, st_t *st) {
  vxlmqx_col_t *ht = nullptr;
  vxlmqxra2_read_info_t *hi = vxlmqxra2_read_get_tiles(st->in_build_ra2, &ht);
  // Several probe tiles of a partition may say reset_state; the partition's table,
  // once taken, stays.
  if (ht == nullptr || ht != st->httile) {
    for (int guard = 0;
         guard < 4 && hi->flush_out_vxlmqxra2_read_info && !hi->reset_state_vxlmqxra2_read_info;
         guard++) {
      vxlmqxra2_read_commit(st->in_build_ra2);
      hi = vxlmqxra2_read_get_tiles(st->in_build_ra2, &ht);
    }
    if (!hi->reset_state_vxlmqxra2_read_info || ht == nullptr) {
      fail(st, "no hash table for the partition");
    } else {
      st->num_matches = 0;
      take_table(a, st, ht, hi);
    }
  }
}

}  // namespace

ub1 vxlmqxop_ibc_probe2_open(vxlmqxop_args_t *args, void **state) {
  vxlmqxop_ibc_probe2_args_t *a = as_args(args);
  vxlmrtms_t *sc = args->sc_alloc_vxlmqxop_args_t != nullptr ? args->sc_alloc_vxlmqxop_args_t
                                                             : args->allocator_vxlmqxop_args_t;
  *state = nullptr;
  if (const ub1 r = check_shape(args, a); r != 0) return r;
  vxlmqxop_args_ra_t *bref = &args->in_relacs_vxlmqxop_args_t[0],
                     *pref = &args->in_relacs_vxlmqxop_args_t[1];
  vxlmqxra2_t *out = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  auto *st = static_cast<st_t *>(vxlmqxop_zalloc(sc, sizeof(st_t), "ibc_probe2:state", 64));
  st->in_build_ra2 = bref->ra2_vxlmqxop_args_ra_t;
  st->in_probe_ra2 = pref->ra2_vxlmqxop_args_ra_t;
  st->out_ra2 = out;
  st->out_rows = out->n_rows_vxlmqxra2;
  st->probe_rows = st->in_probe_ra2->n_rows_vxlmqxra2;
  st->ma.alloc_vxlodlma = vxlmqxop_ma_alloc;
  st->ma.free_vxlodlma = vxlmqxop_ma_free;
  st->ma.args_vxlodlma = args->allocator_vxlmqxop_args_t;
  if (const ub1 r = map_columns(a, st, sc, bref, pref); r != 0) return r;
  overflow_layout(a, st, sc);
  if (const ub1 r = probe_hashing(a, st); r != 0) return r;
  kernel_state(a, st, sc);
  *state = st;
  return 0;
}

namespace {

// Whether a new chunk of the probe side brings the stacks (layout and NULL flag) its kernels
// were chosen for: then nothing chosen from them changes.
// A chunk of another collation in the same layout counts as new: its keys are checked again.
bool probe_stacks_kept(const vxlmqxop_ibc_probe2_args_t *a, const st_t *st,
                       const vxlmqxra2_read_info_t *info) {
  const ub4 n = st->in_probe_ra2->n_cols_vxlmqxra2;
  return st->ready && !st->failed &&
         vxlotp_ehs_same_stacks(st->probe_enc, info->enc_vxlmqxra2_read_info, n) &&
         probe_key_off_plan(a, st, info->enc_vxlmqxra2_read_info, n) ==
             a->num_key_cols_vxlmqxop_ibc_probe2_args;
}

// The current probe tile's rows whose key the table's narrower width cannot hold, into
// st->unfit_rows (null when none): they equal no key of the table. Whether there is one.
bool take_unfit_rows(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, ub4 n) {
  st->unfit_rows = nullptr;
  for (ub4 k = 0; k < a->num_key_cols_vxlmqxop_ibc_probe2_args; k++) {
    st->key_unfit[k] = nullptr;
    if (!a->key_narrowed_vxlmqxop_ibc_probe2_args[k]) continue;
    const ub1 *m =
        vxlmqxra2_read_unfit_rows(st->in_probe_ra2, st->key_cols_probe[k], &st->key_unfit_values[k],
                                  &st->key_unfit_width[k], &st->key_unfit_exp[k]);
    if (m == nullptr) continue;
    st->key_unfit[k] = m;
    if (st->unfit_rows == nullptr) {
      memcpy(st->unfit_buf, m, n);
      st->unfit_rows = st->unfit_buf;
    } else {
      for (ub4 r = 0; r < n; r++) st->unfit_buf[r] |= m[r];
    }
  }
  return st->unfit_rows != nullptr;
}

// Decimal key k of the current probe tile back at the probe column's own width and exponent
// into buf: the tile's values from the table's exponent te, an unfit row's from the window's
// own. False (logged, stopped) for a value the probe column cannot hold.
bool rescale_projected_key(st_t *st, ub4 k, ub1 *buf, ub4 ow, sb4 oe, const vxlmqx_col_t &col,
                           ub4 tw, sb4 te, ub4 n) {
  ub4 row = 0;
  bool ok = vxlmqxra2_rescale_values(buf, ow, oe, col.data_vxlmqx_col, tw, te, n,
                                     col.has_nulls_vxlmqx_col ? col.nullbitvec_vxlmqx_col : nullptr,
                                     col.nullbitvec_startidx_vxlmqx_col, &row);
  const ub1 *marks = st->key_unfit[k];
  const ub4 vw = st->key_unfit_width[k];
  for (ub4 r = 0; ok && marks != nullptr && r < n; r++)
    if (marks[r] != 0)
      ok = vxlmqxra2_rescale_values(buf + static_cast<size_t>(r) * ow, ow, oe,
                                    st->key_unfit_values[k] + static_cast<size_t>(r) * vw, vw,
                                    st->key_unfit_exp[k], 1, nullptr, 0, &row);
  if (!ok) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash-join probe: decimal key %u cannot go out at its column's %u bytes at "
                "exponent %d",
                k, ow, static_cast<int>(oe));
    fail(st, "a projected key cannot go out at its column's width");
  }
  return ok;
}

// The current probe tile's narrowed keys that output columns project, at the probe's own width
// (and exponent): the tile's values widened back, an unfit row's its own. False (logged,
// stopped) when the window's values are wider than that.
bool widen_projected_keys(const vxlmqxop_ibc_probe2_args_t *a, st_t *st, const vxlmqx_col_t *tile,
                          ub4 n) {
  for (ub4 k = 0; k < a->num_key_cols_vxlmqxop_ibc_probe2_args; k++) {
    ub1 *buf = st->wide_buf[k];
    if (buf == nullptr) continue;
    const ub4 slot = st->key_cols_probe[k];
    const vxlotp_ehs *shown = st->probe_enc[slot];
    const ub4 ow = vxlmqxra2_widenable_width(a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args[k]);
    const ub4 tw = vxlmqxra2_widenable_width(shown);
    vxlmqx_col_t &w = st->wide_cols[k];
    w = tile[slot];
    w.encstack_vxlmqx_col = st->wide_enc[k];
    sb4 oe = 0, te = 0;
    if (vxlmqxra2_exact_exp(a->plan_key_own_ehs_vxlmqxop_ibc_probe2_args[k], &oe) &&
        vxlmqxra2_exact_exp(shown, &te) && (oe != te || tw != ow)) {
      if (!rescale_projected_key(st, k, buf, ow, oe, tile[slot], tw, te, n)) return false;
      w.data_vxlmqx_col = buf;
      continue;
    }
    if (tw == ow) continue;
    const ub1 *from = tile[slot].data_vxlmqx_col;
    const bool ok = tw < ow && (vxlmqxra2_floating_values(shown)
                                    ? (vxlmqxra2_widen_floats(buf, from, n), true)
                                    : vxlmqxra2_widen_values(buf, ow, from, tw, n,
                                                             vxlmqxra2_unsigned_values(shown)));
    const ub1 *marks = st->key_unfit[k];
    const ub4 vw = st->key_unfit_width[k];
    if (!ok || (marks != nullptr && vw != ow)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join probe: key %u of %u bytes cannot go out at its column's %u", k,
                  marks != nullptr ? vw : tw, ow);
      fail(st, "a projected key cannot go out at its column's width");
      return false;
    }
    for (ub4 r = 0; marks != nullptr && r < n; r++)
      if (marks[r] != 0)
        memcpy(buf + static_cast<size_t>(r) * ow,
               st->key_unfit_values[k] + static_cast<size_t>(r) * vw, ow);
    w.data_vxlmqx_col = buf;
  }
  return true;
}

// A probe tile walked through the partition's main table, then, in DMEM-resilient mode, its
// overflow table.
vxlmqxop_status_t walk_tables(vxlmqxop_ibc_probe2_args_t *a, st_t *st, vxlmqx_col_t *prbtile,
                              ub4 *outsize) {
  vxlmqxop_join_probe_args_t *prb = st->prb_args;
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  vxlmqxop_status_t status = 0;
  // Main table.
  for (ub4 c = 0; c < st->in_build_ra2->n_cols_vxlmqxra2; c++) st->build_ptrs[c] = &st->httile[c];
  prb->in_build_vxlmqxop_join_probe_args_t = st->build_ptrs;
  prb->next_vxlmqxop_join_probe_args_t =
      st->httile[a->next_col_vxlmqxop_ibc_probe2_args].data_vxlmqx_col;
  prb->bucket_vxlmqxop_join_probe_args_t =
      st->httile[a->bucket_col_vxlmqxop_ibc_probe2_args].data_vxlmqx_col;
  pri->hit_positions_vxlmqxop_join_primitive_args_t = st->main_hits;
  pri->build_overflow_offset_vxlmqxop_join_primitive_args_t = 0;
  const ub4 saved_offset = prb->build_overflow_offset_vxlmqxop_join_probe_args_t;
  // The main table's rows count from 0 in the first-match vector.
  prb->build_overflow_offset_vxlmqxop_join_probe_args_t = 0;
  status |= walk(a, st, prbtile, st->httile, false, outsize);
  prb->build_overflow_offset_vxlmqxop_join_probe_args_t = saved_offset;
  if (st->dmem_resilient_mode && !st->failed) {
    vxlmqxop_join_dmemres_args_t *d = st->dmemresjoin;
    prb->in_build_vxlmqxop_join_probe_args_t = st->overflow_ptrs;
    prb->next_vxlmqxop_join_probe_args_t = d->next_overflow_vxlmqxop_join_dmemres_args;
    prb->bucket_vxlmqxop_join_probe_args_t = d->buckets_vxlmqxop_join_dmemres_args;
    pri->hit_positions_vxlmqxop_join_primitive_args_t = st->overflow_hits;
    pri->build_overflow_offset_vxlmqxop_join_primitive_args_t = saved_offset;
    pri->numprojrows_vxlmqxop_join_primitive_args_t = 0;
    pri->nummatches_vxlmqxop_join_primitive_args_t = 0;
    status |= walk(a, st, prbtile, st->overflow_cols, true, outsize);
    pri->hit_positions_vxlmqxop_join_primitive_args_t = st->main_hits;
    pri->build_overflow_offset_vxlmqxop_join_primitive_args_t = 0;
  }
  return status;
}

}  // namespace

vxlmqxop_status_t vxlmqxop_ibc_probe2_produce(vxlmqxop_args_t *args, void *state) {
  vxlmqxop_ibc_probe2_args_t *a = as_args(args);
  auto *st = static_cast<st_t *>(state);
  vxlmqxop_join_probe_args_t *prb = st->prb_args;
  vxlmqxop_join_primitive_args_t *pri = st->pri;
  // Stepping by windows, a build that gathers its rows by a filter's bits hands its table over
  // in the pass after its last window: until then the probe leaves its rows unread.
  if (st->httile == nullptr && vxlmqxra2_dmem_read_waits(st->in_build_ra2))
    return VXLMQXOP_STATUS_HAS_MORE;
  ub4 outsize = 0;
  // A tile left partly filled by the previous call is committed at once: the output ring is
  // the write accessor's, and a later call cannot know the tile is still the same.
  vxlmqx_col_t *prbtile = nullptr;
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) {
    // Every chunk asks for its encodings to be looked at again; a chunk whose stacks are the
    // ones the kernels were chosen for keeps them, its output tile and the values table.
    const bool reeval = info->reeval_encoding_vxlmqxra2_read_info &&
                        (info->reset_state_vxlmqxra2_read_info || !probe_stacks_kept(a, st, info));
    if (info->flush_out_vxlmqxra2_read_info || reeval) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "IBC Probe: partition/encoding boundary, flushing current table and outputs");
      if (outsize > 0) {
        vxlmqxra2_write_commit(st->out_ra2, outsize, 0);
        outsize = 0;
        st->outtile = nullptr;
      }
    }
    if (info->reset_state_vxlmqxra2_read_info && !st->failed) take_partition_table(a, st);
    if (info->reeval_encoding_vxlmqxra2_read_info && !st->failed) {
      const ub4 pcols = st->in_probe_ra2->n_cols_vxlmqxra2;
      if (info->enc_vxlmqxra2_read_info != nullptr)
        for (ub4 c = 0; c < pcols; c++) st->probe_enc[c] = info->enc_vxlmqxra2_read_info[c];
      if (reeval) st->ready = FALSE;
    }
  };
  // The yield tile is committed, and with a partition's end the build side's table too.
  auto on_yield = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) {
    if (outsize > 0) {
      vxlmqxra2_write_commit(st->out_ra2, outsize, 0);
      st->outtile = nullptr;
    }
    // The read info belongs to the tile: read before the commit recycles it.
    const bool partition_end = info->flush_out_vxlmqxra2_read_info;
    vxlmqxra2_read_commit(st->in_probe_ra2);
    if (st->httile != nullptr && partition_end) {
      // The partition is over: its table goes back to the build side's ring.
      vxlmqxra2_read_commit(st->in_build_ra2);
      st->httile = nullptr;
    }
  };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    const ub4 n = info->n_rows_vxlmqxra2_read_info;
    if (st->failed || n == 0 || prbtile == nullptr || st->httile == nullptr) return;
    if (n > st->probe_rows) {
      fail(st, "a probe tile larger than planned");
      return;
    }
    // A table without rows (an empty build partition) joins nothing: a join of pairs writes no
    // row, and one that keeps the probe rows without a partner (outer type 1, right semi outer)
    // writes them all, without a lookup.
    const bool no_table = st->table_rows == 0 && !st->dmem_resilient_mode;
    if (no_table && st->outerjoin_bitmap == nullptr) return;
    if (!st->ready) {
      if (prbtile != nullptr && info->enc_vxlmqxra2_read_info == nullptr)
        for (ub4 c = 0; c < st->in_probe_ra2->n_cols_vxlmqxra2; c++)
          if (st->probe_enc[c] == nullptr) st->probe_enc[c] = prbtile[c].encstack_vxlmqx_col;
      if (outsize > 0) {
        vxlmqxra2_write_commit(st->out_ra2, outsize, 0);
        outsize = 0;
      }
      if (!update_encodings(a, st) || !choose_kernels(a, st)) {
        *status |= VXLMQXOP_STATUS_ERROR;
        return;
      }
    }
    const bool unfit = take_unfit_rows(a, st, n);
    if (!widen_projected_keys(a, st, prbtile, n)) {
      *status |= VXLMQXOP_STATUS_ERROR;
      return;
    }
    if (!no_table && (st->fp_direct == nullptr || unfit) &&
        vxlmqxra2_read_hash_tile(st->in_probe_ra2) != RT_OK) {
      fail(st, "the probe keys cannot be hashed");
      *status |= VXLMQXOP_STATUS_ERROR;
      return;
    }
    for (ub4 c = 0; c < st->in_probe_ra2->n_cols_vxlmqxra2; c++) st->probe_ptrs[c] = &prbtile[c];
    prb->in_probe_vxlmqxop_join_probe_args_t = st->probe_ptrs;
    prb->hashed_keys_probe_vxlmqxop_join_probe_args_t = prbtile[st->hashed_key_col].data_vxlmqx_col;
    pri->numinputrows_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(n);
    pri->numprojrows_vxlmqxop_join_primitive_args_t = 0;
    pri->nummatches_vxlmqxop_join_primitive_args_t = 0;
    if (st->outerjoin_bitmap != nullptr) memset(st->outerjoin_bitmap, 0xFF, (n + 7) / 8);
    if (leaves_at_first_partner(a)) memset(st->found, 0, n);
    if (no_table) {
      *status |= produce_unmatched(a, st, prbtile, n, &outsize);
      return;
    }
    *status |= walk_tables(a, st, prbtile, &outsize);
    if (st->outerjoin_bitmap != nullptr && !st->failed)
      *status |= produce_unmatched(a, st, prbtile, n, &outsize);
  };
  return vxlmqxop_read_loop(st->in_probe_ra2, &prbtile, nullptr, on_flags, on_yield, on_rows,
                            [&] { return st->failed != FALSE; });
}

ub1 vxlmqxop_ibc_probe2_close(vxlmqxop_args_t *, void *state) {
  if (state == nullptr) return 0;
  auto *st = static_cast<st_t *>(state);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[DEBUG] IBC-PROBE - #matches: %d",
              st->num_matches);
  if (st->firstmatch_heap != nullptr) vxlmrtm_free(st->firstmatch_heap);
  st->firstmatch_heap = nullptr;
  if (st->direct.offsets_vxlmpr_ibc_direct_table != nullptr)
    vxlmrtm_free(st->direct.offsets_vxlmpr_ibc_direct_table);
  if (st->direct.rows_vxlmpr_ibc_direct_table != nullptr)
    vxlmrtm_free(st->direct.rows_vxlmpr_ibc_direct_table);
  if (st->direct_values != nullptr) vxlmrtm_free(st->direct_values);
  st->direct_values = nullptr;
  st->direct.offsets_vxlmpr_ibc_direct_table = nullptr;
  st->direct.rows_vxlmpr_ibc_direct_table = nullptr;
  st->fp_direct = nullptr;
  return 0;
}

ub1 vxlmqxop_ibc_probe2_reset_state(vxlmqxop_args_t *, void *state) {
  if (state == nullptr) return 0;
  auto *st = static_cast<st_t *>(state);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "IBC PROBE MATCHES: %d", st->num_matches);
  st->num_matches = 0;
  return 0;
}

sb4 vxlmqxop_ibc_probe2_num_matches(const void *state) {
  return state != nullptr ? static_cast<const st_t *>(state)->num_matches : 0;
}

const vxlmqxop_t vxlmqxop_ibc_probe2 = {
    VXLMQXOP_TYPE_IBC_JOIN_PROBE2,   vxlmqxop_ibc_probe2_open,
    vxlmqxop_ibc_probe2_produce,     vxlmqxop_ibc_probe2_close,
    vxlmqxop_ibc_probe2_create_args, vxlmqxop_ibc_probe2_get_args_size,
    vxlmqxop_ibc_probe2_reset_state,
};
