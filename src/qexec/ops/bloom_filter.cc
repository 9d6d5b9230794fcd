// The bloom-filter build and apply operators on the version-1 accessors.
#include "qexec/ops/bloom_filter.h"

#include <cstddef>
#include <cstring>

#include "base/logging.h"
#include "kernel_framework/tile_column.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_int_dmem_accessor.h"
#include "qexec/query/plan_image.h"
#include "qexec/task/operator_support.h"
#include "types/dictionary_layouts.h"

static_assert(sizeof(vxlmqxop_bf_build_args_t) == sizeof(vxlmqxop_bf_apply_args_t));
static_assert(offsetof(vxlmqxop_bf_build_args_t, n_rows_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, n_rows_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, bufsize_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, bufsize_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, num_key_cols_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, num_key_cols_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, key_cols_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, key_cols_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, num_hashfns_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, num_hashfns_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, hashfns_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, hashfns_vxlmqxop_bf_apply_args));
static_assert(offsetof(vxlmqxop_bf_build_args_t, need_crc32_vxlmqxop_bf_build_args) ==
              offsetof(vxlmqxop_bf_apply_args_t, need_crc32_vxlmqxop_bf_apply_args));
// The plan reader reads both plan records through the build's layout as well.
static_assert(sizeof(vxloqc_bfbuild_t) == sizeof(vxloqc_bfapply_t));
static_assert(offsetof(vxloqc_bfbuild_t, hashfn_list_vxloqc_bfbuild_t) ==
              offsetof(vxloqc_bfapply_t, hashfn_list_vxloqc_bfapply_t));
static_assert(offsetof(vxloqc_bfbuild_t, keycol_vxloqc_bfbuild_t) ==
              offsetof(vxloqc_bfapply_t, keycol_vxloqc_bfapply_t));

namespace {

using build_args_t = vxlmqxop_bf_build_args_t;
using apply_args_t = vxlmqxop_bf_apply_args_t;
using build_st_t = vxlmqxop_bf_build_state_t;
using apply_st_t = vxlmqxop_bf_apply_state_t;

build_args_t *as_build(vxlmqxop_args_t *a) {
  return reinterpret_cast<build_args_t *>(a);
}

ub1 refuse(const char *op, const char *what, unsigned long long value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "%s refused: %s (%llu)", op, what, value);
  return 1;
}

bool refused(const char *op, const char *what, unsigned long long value) {
  refuse(op, what, value);
  return false;
}

// The filter's first bytes (at most 8) as a number, for the log.
unsigned long long head8(const void *p, ub4 bytes) {
  ub8 v = 0;
  if (p != nullptr) memcpy(&v, p, bytes < 8 ? bytes : 8);
  return static_cast<unsigned long long>(v);
}

unsigned long long pid_of(const vxlmqxra_info_in_t &info) {
  return static_cast<unsigned long long>(info.part_id_vxlmqxra_info_in_t);
}

// The values a hash function reads in a tile of n rows: column c of the tile (the key-hash
// column, at hash_pos), or a MOD function's key as 32-bit values. A host sends a column's chunks
// in the narrowest width that holds their values: an integer key (unsigned ones zero-extended) or
// dictionary code of 1 or 2 bytes is widened into wide (room for max_rows values) first. A NULL key
// reads as 0, as the join's and the split's key hashing has it, whatever its slot holds: the values
// then go through wide too. A decimal key of another exponent than the plan's (ra's column c), or
// an integer one under a decimal plan, is rescaled to it there, so that a value reads alike at
// any exponent. Null when the column is missing or of another width, holds a decimal the plan's
// exponent cannot hold in 32 bits, or a dictionary record whose code or subcode the plan's
// layout cannot hold.
const void *fn_input(vxlmqxra_t *ra, void *const *in, const vxlmqxra_info_in_t &info, ub4 c,
                     ub4 hash_pos, ub4 n, ub1 *wide, ub4 max_rows) {
  if (in[c] == nullptr) return nullptr;
  if (c >= hash_pos || info.enc_vxlmqxra_info_in_t == nullptr ||
      info.enc_vxlmqxra_info_in_t[c] == nullptr)
    return in[c];
  const vxlotp_ehs *e = info.enc_vxlmqxra_info_in_t[c];
  const ub1 *nulls = vxlotp_ehs_has_nulls(e) && info.nulls_vxlmqxra_info_in_t != nullptr &&
                             info.null_start_vxlmqxra_info_in_t != nullptr
                         ? info.nulls_vxlmqxra_info_in_t[c]
                         : nullptr;
  const vxlmqxra_column_t *pc = vxlmqxra_get_column(ra, c);
  sb4 wexp = 0;
  const bool rescale = pc != nullptr && pc->plan_is_dsb_vxlmqxra_column_t &&
                       vxlmqxra2_exact_exp(e, &wexp) && wexp != pc->plan_dsb_exp_vxlmqxra_column_t;
  // Dictionary records of another layout than the plan's read as the plan's records they stand
  // for, as the readers bring them: a code is its value only in the plan's layout.
  const ub4 pl = pc != nullptr ? pc->plan_dictwt_vxlmqxra_column_t : 0;
  const ub4 wl = vxlmqxra2_dict_layout(e);
  const bool relayout = pl != 0 && wl != 0 && wl != pl;
  if (e->width_vxlotp_ehs == 32 && nulls == nullptr && !rescale && !relayout) return in[c];
  if (wide == nullptr || n > max_rows) return nullptr;
  if (ub4 row = 0; relayout) {
    if (vxlotpdt_dictwt_bytes[pl] != sizeof(ub4) ||
        !vxlmqxra2_dict_convert_nulls(wide, pl, static_cast<const ub1 *>(in[c]), wl, n, nulls,
                                      nulls != nullptr ? info.null_start_vxlmqxra_info_in_t[c] : 0,
                                      &row))
      return nullptr;
  } else if (rescale) {
    if (!vxlmqxra2_rescale_values(
            wide, 4, pc->plan_dsb_exp_vxlmqxra_column_t, static_cast<const ub1 *>(in[c]),
            e->width_vxlotp_ehs / 8, wexp, n, nulls,
            nulls != nullptr ? info.null_start_vxlmqxra_info_in_t[c] : 0, &row))
      return nullptr;
  } else if (e->width_vxlotp_ehs == 32) {
    memcpy(wide, in[c], sizeof(ub4) * static_cast<size_t>(n));
  } else if (vxlmqxra2_widen_key(wide, 4, static_cast<const ub1 *>(in[c]), e, n) == 0) {
    return nullptr;
  }
  if (nulls != nullptr) {
    const ub4 start = info.null_start_vxlmqxra_info_in_t[c];
    for (ub4 r = 0; r < n; r++)
      if (vxlmqxra2_bv_bittest(nulls, ub8{start} + r))
        memset(wide + sizeof(ub4) * r, 0, sizeof(ub4));
  }
  return wide;
}

// Plan values shared by both operators: filter size, key column ids and the hash functions.
// A hash type other than CRC32 and MOD, a key without a column or with column id 0, or a MOD
// function without a key is refused. Bit positions beyond a ub1 are kept as 255, which the
// parameter check at open refuses.
ub1 fill_args(build_args_t *a, vxloqc_phyopt_t *plan_op, const char *op) {
  auto *p = reinterpret_cast<vxloqc_bfbuild_t *>(plan_op);
  vxlmrtms_t *al = a->base_vxlmqxop_bf_build_args.allocator_vxlmqxop_args_t;
  a->n_rows_vxlmqxop_bf_build_args = p->size_vxloqc_bfbuild_t;
  a->bufsize_vxlmqxop_bf_build_args = p->size_vxloqc_bfbuild_t >> 3;
  const ub2 nkeys = p->keycount_vxloqc_bfbuild_t;
  a->num_key_cols_vxlmqxop_bf_build_args = nkeys;
  a->key_cols_vxlmqxop_bf_build_args =
      static_cast<ub2 *>(vxlmqxop_zalloc(al, sizeof(ub2) * nkeys, "bf:keycols"));
  for (ub4 i = 0; i < nkeys; i++) {
    const vxloqc_col_t *c = p->keycol_vxloqc_bfbuild_t != nullptr
                                ? p->keycol_vxloqc_bfbuild_t[i].ref_vxloqc_colref_t
                                : nullptr;
    if (c == nullptr || c->colid_vxloqc_col_t == 0) return refuse(op, "a key without a column", i);
    a->key_cols_vxlmqxop_bf_build_args[i] = c->colid_vxloqc_col_t;
  }
  const ub4 nfns = p->num_hashfn_vxloqc_bfbuild_t;
  a->num_hashfns_vxlmqxop_bf_build_args = nfns;
  a->hashfns_vxlmqxop_bf_build_args =
      static_cast<vxlmpr_hash_args_t **>(vxlmqxop_zalloc(al, sizeof(void *) * nfns, "bf:hashfns"));
  a->need_crc32_vxlmqxop_bf_build_args = FALSE;
  for (ub4 i = 0; i < nfns; i++) {
    const vxloqc_hash_fn_t *f =
        p->hashfn_list_vxloqc_bfbuild_t != nullptr ? p->hashfn_list_vxloqc_bfbuild_t[i] : nullptr;
    if (f == nullptr) return refuse(op, "a hash function without a record", i);
    if (f->type_vxloqc_hash_fn_t == VXLOQC_HASH_FN_TYPE_CRC32) {
      const auto *crc = reinterpret_cast<const vxloqc_crc32_hash_fn_t *>(f);
      auto *r = static_cast<vxlmpr_radixhash_args_t *>(
          vxlmqxop_zalloc(al, sizeof(vxlmpr_radixhash_args_t), "bf:radix"));
      const ub4 lo = crc->param_vxloqc_crc32_hash_fn_t.stbitpos_vxloqc_rcrc32_t;
      const ub4 nb = crc->param_vxloqc_crc32_hash_fn_t.numradixbits_vxloqc_rcrc32_t;
      r->base_vxlmpr_radixhash_args.type_vxlmpr_hash_args = VXLMPR_HASH_TYPE_RADIX;
      r->lowbitpos_vxlmpr_radixhash_args = static_cast<ub1>(lo > 255 ? 255 : lo);
      r->numbits_vxlmpr_radixhash_args = static_cast<ub1>(nb > 255 ? 255 : nb);
      a->hashfns_vxlmqxop_bf_build_args[i] = &r->base_vxlmpr_radixhash_args;
      a->need_crc32_vxlmqxop_bf_build_args = TRUE;
    } else if (f->type_vxloqc_hash_fn_t == VXLOQC_HASH_FN_TYPE_MOD) {
      if (nkeys == 0) return refuse(op, "a MOD hash function without a key column", i);
      auto *m = static_cast<vxlmpr_hash_args_t *>(
          vxlmqxop_zalloc(al, sizeof(vxlmpr_hash_args_t), "bf:mod"));
      m->type_vxlmpr_hash_args = VXLMPR_HASH_TYPE_MOD;
      a->hashfns_vxlmqxop_bf_build_args[i] = m;
    } else {
      return refuse(op, "a hash function of a type other than CRC32 and MOD",
                    f->type_vxloqc_hash_fn_t);
    }
  }
  return 0;
}

// The single-stack output encoding: one bit-vector header without NULLs, width 1.
vxlotp_ehs **bv_encs(vxlmrtms_t *al) {
  auto **encs = static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(al, sizeof(void *), "bf:out_encs"));
  auto *s = static_cast<vxlotp_ehs *>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *), "bf:out_ehs"));
  auto *h = static_cast<vxlotp_eh *>(vxlmqxop_zalloc(al, sizeof(vxlotp_eh), "bf:out_eh"));
  h->type_vxlotp_eh = VXLOTP_ETYPE_BV;
  h->has_nulls_vxlotp_eh = FALSE;
  s->nenc_vxlotp_ehs = 1;
  s->width_vxlotp_ehs = 1;
  s->encs_vxlotp_ehs[0] = h;
  encs[0] = s;
  return encs;
}

// Bytes of the tile column 0 of ra: the room a filter or bit vector has.
ub8 tile_bytes0(vxlmqxra_t *ra) {
  const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, 0);
  return c != nullptr ? vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t)
                      : 0;
}

// Where function fn reads its hashes in the tiles of in_ra, with its mask and shift: RADIX the
// key-hash column (after the columns the accessor reads), MOD the first key column, whose
// values must be 32 bits wide. The kernel's parameter check (and a power-of-two size for MOD)
// keeps every bit index inside the filter. Set-up of key hashing is done by the caller.
bool place_fn(const build_args_t *a, const vxlmqxop_args_ra_t *in, ub4 hash_pos, ub4 i, ub2 *colid,
              ub4 *mask, ub1 *shift, const char *op) {
  const vxlmpr_hash_args_t *fn = a->hashfns_vxlmqxop_bf_build_args[i];
  const ub4 size = a->n_rows_vxlmqxop_bf_build_args;
  if (vxlmpr_bf_hash_params(fn, size, mask, shift) != VXLMPR_DTYPE_RET_OK)
    return refused(op,
                   "a hash function whose bits do not fit the filter, or a filter size that is not "
                   "a positive multiple of 8",
                   size);
  if (fn->type_vxlmpr_hash_args == VXLMPR_HASH_TYPE_RADIX) {
    *colid = static_cast<ub2>(hash_pos);
    return true;
  }
  if ((size & (size - 1)) != 0)
    return refused(op, "a MOD hash function over a filter size that is not a power of two", size);
  const ub2 key = a->key_cols_vxlmqxop_bf_build_args[0];
  const vxlmqxop_args_in_col_t *c = vxlmqxop_input_col(in, key);
  if (c == nullptr)
    return refused(op, "a MOD hash function over a key column its input does not read", key);
  if (c->width_bits_vxlmqxop_args_in_col_t != 32)
    return refused(op, "a MOD hash function over a key that is not 32 bits wide",
                   c->width_bits_vxlmqxop_args_in_col_t);
  *colid = static_cast<ub2>(c->buf_idx_vxlmqxop_args_in_col_t);
  return true;
}

// Key hashing on the rows' accessor; the position of the hash column in its tiles.
bool setup_hashing(const build_args_t *a, vxlmqxra_t *ra, ub4 *hash_pos, const char *op) {
  *hash_pos = ra->n_cols_vxlmqxra_t;
  if (!a->need_crc32_vxlmqxop_bf_build_args) return true;
  for (ub4 k = 0; k < a->num_key_cols_vxlmqxop_bf_build_args; k++)
    if (vxlmqxra_setup_key(ra, a->key_cols_vxlmqxop_bf_build_args[k]) != RT_OK)
      return refused(op, "a key column", k);
  if (a->num_key_cols_vxlmqxop_bf_build_args == 0)
    return refused(op, "a CRC32 hash function without a key column", 0);
  vxlmqxra_setup_get_hash(ra);
  return true;
}

void build_fail(build_st_t *st, const char *what) {
  if (!st->failed_vxlmqxop_bf_build_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Bloom-filter build stopped: %s", what);
  st->failed_vxlmqxop_bf_build_state = TRUE;
}

void apply_fail(apply_st_t *st, const char *what) {
  if (!st->failed_vxlmqxop_bf_apply_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Bloom-filter apply stopped: %s", what);
  st->failed_vxlmqxop_bf_apply_state = TRUE;
}

// ---- Build ----

// A new filter: an output tile cleared to all zeros.
void open_filter(build_args_t *a, build_st_t *st) {
  vxlmqxra_t *out_ra = st->out_ra_vxlmqxop_bf_build_state;
  st->obid_vxlmqxop_bf_build_state =
      out_ra->get_out_tiles_vxlmqxra_t(out_ra, st->out_vxlmqxop_bf_build_state, 0);
  if (st->obid_vxlmqxop_bf_build_state < 0 || st->out_vxlmqxop_bf_build_state[0] == nullptr) {
    st->out_vxlmqxop_bf_build_state[0] = nullptr;
    build_fail(st, "no output tile for a filter");  // the accessor recorded why
    return;
  }
  memset(st->out_vxlmqxop_bf_build_state[0], 0, a->bufsize_vxlmqxop_bf_build_args);
}

void commit_filter(build_args_t *a, build_st_t *st, boolean eod) {
  vxlmqxra_t *out_ra = st->out_ra_vxlmqxop_bf_build_state;
  vxlmqxra_info_out_t out{};
  // A build that met no partition has no filter to give to a relation of filters, only the end
  // of its output: an empty one would name partition 0 and clear every probe row of a partition
  // of that number on each node it is broadcast to. The task's DMEM ring names no partition: its
  // reader takes the empty filter for the probe rows beside it, which have no partner.
  const bool none = st->is_first_vxlmqxop_bf_build_state &&
                    out_ra->commit_out_vxlmqxra_t != vxlmqxra_int_dmem_commit_out;
  out.n_rows_vxlmqxra_info_out_t = none ? 0 : a->n_rows_vxlmqxop_bf_build_args;
  out.enc_vxlmqxra_info_out_t = st->out_encs_vxlmqxop_bf_build_state;
  out.end_of_data_vxlmqxra_info_out_t = eod;
  // Each filter is a chunk of its build partition's id: an apply reads a probe partition beside
  // the filter of the same id, also when the filters reach it over the network.
  out.end_of_part_vxlmqxra_info_out_t = TRUE;
  out_ra->commit_out_vxlmqxra_t(out_ra, st->obid_vxlmqxop_bf_build_state,
                                st->pid_vxlmqxop_bf_build_state, &out);
}

}  // namespace

ub4 vxlmqxop_bf_build_get_args_size() {
  return static_cast<ub4>(sizeof(build_args_t));
}
ub4 vxlmqxop_bf_apply_get_args_size() {
  return static_cast<ub4>(sizeof(apply_args_t));
}

ub1 vxlmqxop_bf_build_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op) {
  return fill_args(as_build(args), plan_op, "Bloom-filter build");
}

ub1 vxlmqxop_bf_apply_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op) {
  return fill_args(as_build(args), plan_op, "Bloom-filter apply");
}

ub1 vxlmqxop_bf_build_open(vxlmqxop_args_t *args, void **state) {
  static const char kOp[] = "Bloom-filter build";
  build_args_t *a = as_build(args);
  *state = nullptr;
  vxlmqxra_t *in_ra = args->n_in_relacs_vxlmqxop_args_t > 0
                          ? args->in_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t
                          : nullptr;
  vxlmqxra_t *out_ra = args->n_out_relacs_vxlmqxop_args_t > 0
                           ? args->out_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t
                           : nullptr;
  if (in_ra == nullptr || out_ra == nullptr)
    return refuse(kOp, "no version-1 input or output relation", 0);
  // The filter is one tile of the output: its bytes must fit the tile's first column.
  if (tile_bytes0(out_ra) < a->bufsize_vxlmqxop_bf_build_args)
    return refuse(kOp, "a filter larger than an output tile", a->n_rows_vxlmqxop_bf_build_args);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  auto *st = static_cast<build_st_t *>(vxlmqxop_zalloc(al, sizeof(build_st_t), "bf_build:state"));
  st->in_ra_vxlmqxop_bf_build_state = in_ra;
  st->out_ra_vxlmqxop_bf_build_state = out_ra;
  st->alloc_vxlmqxop_bf_build_state = nullptr;
  st->is_first_vxlmqxop_bf_build_state = TRUE;
  st->obid_vxlmqxop_bf_build_state = -1;
  ub4 hash_pos = 0;
  if (!setup_hashing(a, in_ra, &hash_pos, kOp)) return 1;
  const ub4 nfns = a->num_hashfns_vxlmqxop_bf_build_args;
  st->hashfns_vxlmqxop_bf_build_state = static_cast<vxlmqxop_bf_build_hashfn_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_bf_build_hashfn_t) * nfns, "bf_build:fns"));
  for (ub4 i = 0; i < nfns; i++) {
    vxlmqxop_bf_build_hashfn_t *h = &st->hashfns_vxlmqxop_bf_build_state[i];
    auto *pr = static_cast<vxlmpr_bf_build_args_t *>(
        vxlmqxop_zalloc(al, sizeof(vxlmpr_bf_build_args_t), "bf_build:kargs"));
    ub4 mask = 0;
    ub1 shift = 0;
    if (!place_fn(a, &args->in_relacs_vxlmqxop_args_t[0], hash_pos, i,
                  &h->colid_vxlmqxop_bf_build_hashfn, &mask, &shift, kOp))
      return 1;
    pr->mask_vxlmpr_bf_build_args_t = mask;
    pr->shift_vxlmpr_bf_build_args_t = shift;
    h->pr_args_vxlmqxop_bf_build_hashfn = pr;
    h->fp_vxlmqxop_bf_build_hashfn = vxlmpr_bf_build_ub4;
  }
  // One pointer per column the input accessor hands out, the hash column included.
  st->in_vxlmqxop_bf_build_state = static_cast<void **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (in_ra->n_cols_vxlmqxra_t + 1), "bf_build:in"));
  st->out_vxlmqxop_bf_build_state = static_cast<void **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (out_ra->n_cols_vxlmqxra_t + 1), "bf_build:out"));
  st->out_encs_vxlmqxop_bf_build_state = bv_encs(al);
  st->wide_key_vxlmqxop_bf_build_state = static_cast<ub1 *>(vxlmqxop_zalloc(
      al, sizeof(ub4) * static_cast<ub8>(in_ra->n_rows_vxlmqxra_t), "bf_build:key"));
  *state = st;
  return 0;
}

ub1 vxlmqxop_bf_build_reset_state(vxlmqxop_args_t *, void *state) {
  static_cast<build_st_t *>(state)->out_vxlmqxop_bf_build_state[0] = nullptr;
  return 0;
}

ub1 vxlmqxop_bf_build_close(vxlmqxop_args_t *, void *state) {
  auto *st = static_cast<build_st_t *>(state);
  if (st != nullptr && st->alloc_vxlmqxop_bf_build_state != nullptr)
    vxlmrtms_destroy(st->alloc_vxlmqxop_bf_build_state);
  return 0;
}

vxlmqxop_status_t vxlmqxop_bf_build_produce(vxlmqxop_args_t *args, void *state) {
  build_args_t *a = as_build(args);
  auto *st = static_cast<build_st_t *>(state);
  vxlmqxra_t *in_ra = st->in_ra_vxlmqxop_bf_build_state;
  void **in = st->in_vxlmqxop_bf_build_state;
  const ub4 nfns = a->num_hashfns_vxlmqxop_bf_build_args;
  const ub4 hash_pos = in_ra->n_cols_vxlmqxra_t - (a->need_crc32_vxlmqxop_bf_build_args ? 1 : 0);
  vxlmqxop_status_t status = 0;
  vxlmqxra_info_in_t info{};
  vxlmqxra_bid_t ibid = in_ra->get_in_tiles_vxlmqxra_t(in_ra, in, &info);
  if (st->out_vxlmqxop_bf_build_state[0] == nullptr && !st->failed_vxlmqxop_bf_build_state)
    open_filter(a, st);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "+++ BF_BUILD get input tiles (beg.):  pid: %llu, nrows: %u", pid_of(info),
              info.n_rows_vxlmqxra_info_in_t);
  while (!info.end_of_data_vxlmqxra_info_in_t && !info.yield_point_vxlmqxra_info_in_t) {
    if (!st->failed_vxlmqxop_bf_build_state) {
      if (info.part_bound_vxlmqxra_info_in_t && !st->is_first_vxlmqxop_bf_build_state) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                    "BF build: partition boundary, flushing current buffer");
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                    "[CO-inloop] first 8 bytes of BF built for part BEFORE part %llu: %llx",
                    pid_of(info),
                    head8(st->out_vxlmqxop_bf_build_state[0], a->bufsize_vxlmqxop_bf_build_args));
        commit_filter(a, st, FALSE);
        vxlmqxop_bf_build_reset_state(args, st);
        open_filter(a, st);
      }
      st->is_first_vxlmqxop_bf_build_state = FALSE;
      if (info.part_id_vxlmqxra_info_in_t != VXLMQXRA_PID_NONE)
        st->pid_vxlmqxop_bf_build_state = info.part_id_vxlmqxra_info_in_t;
    }
    const ub4 n = info.n_rows_vxlmqxra_info_in_t;
    if (!st->failed_vxlmqxop_bf_build_state && n > 0) {
      for (ub4 i = 0; i < nfns && !st->failed_vxlmqxop_bf_build_state; i++) {
        vxlmqxop_bf_build_hashfn_t *h = &st->hashfns_vxlmqxop_bf_build_state[i];
        vxlmpr_bf_build_args_t *pr = h->pr_args_vxlmqxop_bf_build_hashfn;
        const void *keys = fn_input(in_ra, in, info, h->colid_vxlmqxop_bf_build_hashfn, hash_pos, n,
                                    st->wide_key_vxlmqxop_bf_build_state, in_ra->n_rows_vxlmqxra_t);
        if (keys == nullptr) {
          build_fail(
              st,
              "a hash function's input column is missing, not 32 bits wide, or holds a decimal "
              "its planned exponent or a dictionary record its planned layout cannot hold");
          break;
        }
        pr->inhashedkey_vxlmpr_bf_build_args_t = const_cast<void *>(keys);
        pr->bloomfilter_vxlmpr_bf_build_args_t = st->out_vxlmqxop_bf_build_state[0];
        pr->nrows_vxlmpr_bf_build_args_t = n;
        const vxlmqxop_status_t ks =
            vxlmqxop_status_from_kernel(h->fp_vxlmqxop_bf_build_hashfn(pr));
        status |= ks;
        if (ks & VXLMQXOP_STATUS_ERROR) build_fail(st, "a bloom-filter build kernel failed");
      }
    }
    in_ra->commit_in_vxlmqxra_t(in_ra, ibid);
    ibid = in_ra->get_in_tiles_vxlmqxra_t(in_ra, in, &info);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "+++ BF_BUILD get input tiles (loop):  pid: %llu, nrows: %u", pid_of(info),
                info.n_rows_vxlmqxra_info_in_t);
  }
  if (st->failed_vxlmqxop_bf_build_state) status |= VXLMQXOP_STATUS_ERROR;
  if (!info.end_of_data_vxlmqxra_info_in_t) return VXLMQXOP_STATUS_HAS_MORE | status;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "[CO-end] first 8 bytes of BF built for part BEFORE part %llu: %llx", pid_of(info),
              head8(st->out_vxlmqxop_bf_build_state[0], a->bufsize_vxlmqxop_bf_build_args));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[CO-end] num rows out = %d ",
              static_cast<int>(a->n_rows_vxlmqxop_bf_build_args));
  if (st->out_vxlmqxop_bf_build_state[0] != nullptr) commit_filter(a, st, TRUE);
  return VXLMQXOP_STATUS_DONE | status;
}

// ---- Apply ----

namespace {

apply_args_t *as_apply(vxlmqxop_args_t *a) {
  return reinterpret_cast<apply_args_t *>(a);
}

// One filter tile of the first input into bf[0] (its bid in ibid_bf) and info: the one held back
// from the previous partition, else the next one the reader hands out. A reader gives up a call
// at its ring's turn (interleaved) and at the start of the partition the master moved the inputs
// to; the filter comes at a later call. The probe tile in hand stays paired with its output tile,
// so the filter is read again here, for one turn at most.
void next_filter_tile(apply_st_t *st, vxlmqxra_info_in_t *info) {
  if (st->has_pending_vxlmqxop_bf_apply_state) {
    *info = st->pending_info_vxlmqxop_bf_apply_state;
    st->has_pending_vxlmqxop_bf_apply_state = FALSE;
    return;
  }
  vxlmqxra_t *bf_ra = st->bf_ra_vxlmqxop_bf_apply_state;
  // The task's DMEM ring names no partition; a reader of a filter relation names the chunk's.
  *info = vxlmqxra_info_in_t{};
  info->part_id_vxlmqxra_info_in_t = VXLMQXRA_PID_NONE;
  st->ibid_bf_vxlmqxop_bf_apply_state =
      bf_ra->get_in_tiles_vxlmqxra_t(bf_ra, st->bf_vxlmqxop_bf_apply_state, info);
  for (ub4 turn = 0; turn <= bf_ra->n_buffers_vxlmqxra_t && info->n_rows_vxlmqxra_info_in_t == 0 &&
                     info->yield_point_vxlmqxra_info_in_t && !info->end_of_data_vxlmqxra_info_in_t;
       turn++) {
    *info = vxlmqxra_info_in_t{};
    info->part_id_vxlmqxra_info_in_t = VXLMQXRA_PID_NONE;
    st->ibid_bf_vxlmqxop_bf_apply_state =
        bf_ra->get_in_tiles_vxlmqxra_t(bf_ra, st->bf_vxlmqxop_bf_apply_state, info);
  }
}

// A reader of a filter relation says how many bits it handed out; the internal DMEM ring hands
// out the tile as written.
bool whole_filter(const apply_args_t *a, const apply_st_t *st, const vxlmqxra_info_in_t &info) {
  const bool reader = info.enc_vxlmqxra_info_in_t != nullptr;
  return !info.end_of_data_vxlmqxra_info_in_t && !info.yield_point_vxlmqxra_info_in_t &&
         st->bf_vxlmqxop_bf_apply_state[0] != nullptr &&
         (!reader || info.n_rows_vxlmqxra_info_in_t >= a->n_rows_vxlmqxop_bf_apply_args);
}

// Whether reading the filter input past its partition could move the inputs on: it picks the
// partitions, or none does yet.
bool filters_lead(const vxlmqxra_t *bf_ra) {
  const vxlmqxrm_t *m = bf_ra->master_vxlmqxra_t;
  return m != nullptr && m->cor_vxlmqxrm_t == VXLMQXRM_COR_PART &&
         (m->lead_vxlmqxrm_t == nullptr || m->lead_vxlmqxrm_t == bf_ra->mtk_vxlmqxra_t);
}

// The next filter from the first input into the merged filter, and the partition it names. Each
// build node broadcasts a filter of its partition, so a filter relation holds one filter of a
// partition per node, and a probe row's partner may have set its bits in any of them: the
// filters of one partition are ORed. The DMEM ring (one build, no partition named) gives one
// filter a partition. A filter of another partition read past this one's is held back for it.
vxlocot_pid_t read_filter(apply_args_t *a, apply_st_t *st) {
  vxlmqxra_t *bf_ra = st->bf_ra_vxlmqxop_bf_apply_state;
  vxlmqxop_bf_apply_reset_state(&a->base_vxlmqxop_bf_apply_args, st);
  vxlmqxra_info_in_t bfinfo{};
  next_filter_tile(st, &bfinfo);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "=== BF_APPLY get BF tiles (reset): pid: %llu, nrows: %u", pid_of(bfinfo),
              bfinfo.n_rows_vxlmqxra_info_in_t);
  st->is_first_vxlmqxop_bf_apply_state = FALSE;
  if (!whole_filter(a, st, bfinfo)) {
    apply_fail(st, "no whole filter for a partition of the probe rows");
    return VXLMQXRA_PID_NONE;
  }
  const ub4 bytes = a->bufsize_vxlmqxop_bf_apply_args;
  ub1 *merged = st->merged_vxlmqxop_bf_apply_state;
  memcpy(merged, st->bf_vxlmqxop_bf_apply_state[0], bytes);
  bf_ra->commit_in_vxlmqxra_t(bf_ra, st->ibid_bf_vxlmqxop_bf_apply_state);
  st->is_bf_init_vxlmqxop_bf_apply_state = TRUE;
  const vxlocot_pid_t pid = bfinfo.part_id_vxlmqxra_info_in_t;
  if (bfinfo.enc_vxlmqxra_info_in_t == nullptr || pid == VXLMQXRA_PID_NONE || filters_lead(bf_ra))
    return pid;
  for (;;) {
    vxlmqxra_info_in_t more{};
    next_filter_tile(st, &more);
    if (more.n_rows_vxlmqxra_info_in_t == 0 || !whole_filter(a, st, more)) break;
    if (more.part_id_vxlmqxra_info_in_t != pid) {
      st->pending_info_vxlmqxop_bf_apply_state = more;
      st->has_pending_vxlmqxop_bf_apply_state = TRUE;
      break;
    }
    const ub1 *f = static_cast<const ub1 *>(st->bf_vxlmqxop_bf_apply_state[0]);
    for (ub4 k = 0; k < bytes; k++) merged[k] |= f[k];
    bf_ra->commit_in_vxlmqxra_t(bf_ra, st->ibid_bf_vxlmqxop_bf_apply_state);
  }
  return pid;
}

// The filter of probe partition pid. Partition by partition the master stands both inputs on
// one partition; chunk by chunk each input walks its own partitions in an order of its own, and
// a filter of another partition than the probe rows' would clear the bits of rows with
// partners: the apply stops with ERROR instead. A filter that names no partition (the task's
// DMEM ring, read partition by partition only) is taken as it comes.
vxlmqxop_bf_apply_part_filter_t *part_filter(apply_st_t *st, vxlocot_pid_t pid) {
  vxlmqxop_bf_apply_part_filter_t *f = st->parts_vxlmqxop_bf_apply_state;
  while (f != nullptr && f->pid_vxlmqxop_bf_apply_part_filter != pid)
    f = f->next_vxlmqxop_bf_apply_part_filter;
  return f;
}

// Every filter of the first input, ORed by the partition it names. False (logged) for a tile
// that is no whole filter of a named partition, no memory, or a reader that hands out nothing
// but empty tiles.
bool read_all_filters(apply_args_t *a, apply_st_t *st) {
  vxlmqxra_t *bf_ra = st->bf_ra_vxlmqxop_bf_apply_state;
  vxlmrtms_t *al = a->base_vxlmqxop_bf_apply_args.allocator_vxlmqxop_args_t;
  const ub4 bytes = a->bufsize_vxlmqxop_bf_apply_args;
  for (ub4 empty = 0; empty <= 2u * (ub4{bf_ra->n_buffers_vxlmqxra_t} + 2u);) {
    vxlmqxra_info_in_t info{};
    next_filter_tile(st, &info);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "=== BF_APPLY get BF tiles (all): pid: %llu, nrows: %u, end: %d", pid_of(info),
                info.n_rows_vxlmqxra_info_in_t,
                static_cast<int>(info.end_of_data_vxlmqxra_info_in_t));
    if (info.end_of_data_vxlmqxra_info_in_t) return true;
    if (info.n_rows_vxlmqxra_info_in_t == 0) {
      empty++;  // a boundary between the relation's partitions
      continue;
    }
    empty = 0;
    const vxlocot_pid_t pid = info.part_id_vxlmqxra_info_in_t;
    if (!whole_filter(a, st, info) || pid == VXLMQXRA_PID_NONE) {
      apply_fail(st, "a filter of the filter relation is not whole or names no partition");
      return false;
    }
    vxlmqxop_bf_apply_part_filter_t *f = part_filter(st, pid);
    if (f == nullptr) {
      f = static_cast<vxlmqxop_bf_apply_part_filter_t *>(
          vxlmqxop_zalloc(al, sizeof(vxlmqxop_bf_apply_part_filter_t), "bf_apply:part"));
      ub1 *b = f != nullptr ? static_cast<ub1 *>(vxlmqxop_zalloc(al, bytes, "bf_apply:part_bits"))
                            : nullptr;
      if (b == nullptr) {
        apply_fail(st, "no memory for the filters of the partitions");
        return false;
      }
      f->pid_vxlmqxop_bf_apply_part_filter = pid;
      f->bits_vxlmqxop_bf_apply_part_filter = b;
      f->next_vxlmqxop_bf_apply_part_filter = st->parts_vxlmqxop_bf_apply_state;
      st->parts_vxlmqxop_bf_apply_state = f;
    }
    const ub1 *in = static_cast<const ub1 *>(st->bf_vxlmqxop_bf_apply_state[0]);
    for (ub4 k = 0; k < bytes; k++) f->bits_vxlmqxop_bf_apply_part_filter[k] |= in[k];
    bf_ra->commit_in_vxlmqxra_t(bf_ra, st->ibid_bf_vxlmqxop_bf_apply_state);
  }
  apply_fail(st, "the filter relation hands out only empty tiles");
  return false;
}

// Chunk by chunk the probe rows come partition after partition in an order of their own, and
// the filter relation in another: its filters are all read first, and each probe partition
// takes its partition's. A partition the build did not meet has no partner: an empty filter.
bool load_filter_by_table(apply_args_t *a, apply_st_t *st, vxlocot_pid_t pid) {
  const vxlmqxra_t *bf_ra = st->bf_ra_vxlmqxop_bf_apply_state;
  const vxlmqxrm_t *m = bf_ra->master_vxlmqxra_t;
  if (m == nullptr || m->cor_vxlmqxrm_t == VXLMQXRM_COR_PART ||
      bf_ra->get_in_tiles_vxlmqxra_t == vxlmqxra_int_dmem_get_in_tiles || pid == VXLMQXRA_PID_NONE)
    return false;
  st->is_first_vxlmqxop_bf_apply_state = FALSE;
  // Cores that share the filter relation's chunks each meet some of a partition's filters: the
  // bits the others hold would be cleared.
  if (bf_ra->mtk_vxlmqxra_t == nullptr || !bf_ra->mtk_vxlmqxra_t->whole_vxlmqxrm_tk_t) {
    apply_fail(st,
               "the filter relation is shared among the cores reading chunk by chunk, not "
               "read whole by each");
    return true;
  }
  if (!st->parts_read_vxlmqxop_bf_apply_state) {
    if (!read_all_filters(a, st)) return true;
    st->parts_read_vxlmqxop_bf_apply_state = TRUE;
  }
  const vxlmqxop_bf_apply_part_filter_t *f = part_filter(st, pid);
  if (f != nullptr)
    memcpy(st->merged_vxlmqxop_bf_apply_state, f->bits_vxlmqxop_bf_apply_part_filter,
           a->bufsize_vxlmqxop_bf_apply_args);
  else
    memset(st->merged_vxlmqxop_bf_apply_state, 0, a->bufsize_vxlmqxop_bf_apply_args);
  st->is_bf_init_vxlmqxop_bf_apply_state = TRUE;
  st->parts_pid_vxlmqxop_bf_apply_state = pid;
  return true;
}

void load_filter(apply_args_t *a, apply_st_t *st, vxlocot_pid_t pid) {
  if (load_filter_by_table(a, st, pid)) return;
  const vxlocot_pid_t got = read_filter(a, st);
  if (st->failed_vxlmqxop_bf_apply_state || pid == VXLMQXRA_PID_NONE || got == VXLMQXRA_PID_NONE ||
      got == pid)
    return;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Bloom-filter apply: the filter of build partition %llu met the probe rows of "
              "partition %llu",
              static_cast<unsigned long long>(got), static_cast<unsigned long long>(pid));
  apply_fail(st, "the filters are out of step with the probe partitions");
}

}  // namespace

ub1 vxlmqxop_bf_apply_open(vxlmqxop_args_t *args, void **state) {
  static const char kOp[] = "Bloom-filter apply";
  apply_args_t *a = as_apply(args);
  build_args_t *fa = as_build(args);
  *state = nullptr;
  vxlmqxra_t *bf_ra = args->n_in_relacs_vxlmqxop_args_t > 0
                          ? args->in_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t
                          : nullptr;
  vxlmqxra_t *in_ra = args->n_in_relacs_vxlmqxop_args_t > 1
                          ? args->in_relacs_vxlmqxop_args_t[1].ra_vxlmqxop_args_ra_t
                          : nullptr;
  vxlmqxra_t *out_ra = args->n_out_relacs_vxlmqxop_args_t > 0
                           ? args->out_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t
                           : nullptr;
  if (bf_ra == nullptr || in_ra == nullptr || out_ra == nullptr)
    return refuse(kOp, "needs two version-1 inputs (filters, probe rows) and an output",
                  args->n_in_relacs_vxlmqxop_args_t);
  if (tile_bytes0(bf_ra) < a->bufsize_vxlmqxop_bf_apply_args)
    return refuse(kOp, "a filter larger than a tile of the filter input",
                  a->n_rows_vxlmqxop_bf_apply_args);
  // The build writes one filter per partition into the task's DMEM ring, and this operator reads
  // one per partition: the ring pairs them only phase by phase. Interleaved, the ring's writer
  // keeps a buffer every few tiles for the reader's yields, and filters would be read for the
  // wrong partitions.
  if (bf_ra->get_in_tiles_vxlmqxra_t == vxlmqxra_int_dmem_get_in_tiles &&
      bf_ra->master_vxlmqxra_t != nullptr &&
      bf_ra->master_vxlmqxra_t->access_type_vxlmqxrm_t != VXLOQC_TASKSCHED_PHASES)
    return refuse(kOp, "filters passed in the task's DMEM ring outside a phase-by-phase schedule",
                  bf_ra->master_vxlmqxra_t->access_type_vxlmqxrm_t);
  // Chunk by chunk the build and probe inputs each walk their partitions in an order of their
  // own, so the k-th filter of the ring belongs to another partition than the k-th probe
  // partition, and the ring carries no partition id to tell.
  if (bf_ra->get_in_tiles_vxlmqxra_t == vxlmqxra_int_dmem_get_in_tiles &&
      bf_ra->master_vxlmqxra_t != nullptr &&
      bf_ra->master_vxlmqxra_t->cor_vxlmqxrm_t != VXLMQXRM_COR_PART)
    return refuse(kOp, "filters passed in the task's DMEM ring to a task read chunk by chunk",
                  bf_ra->master_vxlmqxra_t->cor_vxlmqxrm_t);
  // The bit vector of a probe tile is written whole into one output tile.
  if (out_ra->n_rows_vxlmqxra_t < in_ra->n_rows_vxlmqxra_t ||
      tile_bytes0(out_ra) < (out_ra->n_rows_vxlmqxra_t + 7) / 8)
    return refuse(kOp, "an output tile smaller than a probe tile's bit vector",
                  out_ra->n_rows_vxlmqxra_t);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  auto *st = static_cast<apply_st_t *>(vxlmqxop_zalloc(al, sizeof(apply_st_t), "bf_apply:state"));
  st->bf_ra_vxlmqxop_bf_apply_state = bf_ra;
  st->in_ra_vxlmqxop_bf_apply_state = in_ra;
  st->out_ra_vxlmqxop_bf_apply_state = out_ra;
  st->alloc_vxlmqxop_bf_apply_state = nullptr;
  st->is_first_vxlmqxop_bf_apply_state = TRUE;
  st->is_bf_init_vxlmqxop_bf_apply_state = FALSE;
  st->obid_vxlmqxop_bf_apply_state = -1;
  st->ibid_bf_vxlmqxop_bf_apply_state = -1;
  ub4 hash_pos = 0;
  if (!setup_hashing(fa, in_ra, &hash_pos, kOp)) return 1;
  const ub4 nfns = a->num_hashfns_vxlmqxop_bf_apply_args;
  st->hashfns_vxlmqxop_bf_apply_state = static_cast<vxlmqxop_bf_apply_hashfn_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_bf_apply_hashfn_t) * nfns, "bf_apply:fns"));
  for (ub4 i = 0; i < nfns; i++) {
    vxlmqxop_bf_apply_hashfn_t *h = &st->hashfns_vxlmqxop_bf_apply_state[i];
    auto *pr = static_cast<vxlmpr_bf_apply_args_t *>(
        vxlmqxop_zalloc(al, sizeof(vxlmpr_bf_apply_args_t), "bf_apply:kargs"));
    ub4 mask = 0;
    ub1 shift = 0;
    if (!place_fn(fa, &args->in_relacs_vxlmqxop_args_t[1], hash_pos, i,
                  &h->colid_vxlmqxop_bf_apply_hashfn, &mask, &shift, kOp))
      return 1;
    pr->mask_vxlmpr_bf_apply_args_t = mask;
    pr->shift_vxlmpr_bf_apply_args_t = shift;
    h->pr_args_vxlmqxop_bf_apply_hashfn = pr;
    h->fp_vxlmqxop_bf_apply_hashfn = vxlmpr_bf_apply_ub4;
  }
  st->bf_vxlmqxop_bf_apply_state = static_cast<void **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (bf_ra->n_cols_vxlmqxra_t + 1), "bf_apply:bf"));
  st->in_vxlmqxop_bf_apply_state = static_cast<void **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (in_ra->n_cols_vxlmqxra_t + 1), "bf_apply:in"));
  st->out_vxlmqxop_bf_apply_state = static_cast<void **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (out_ra->n_cols_vxlmqxra_t + 1), "bf_apply:out"));
  st->out_encs_vxlmqxop_bf_apply_state = bv_encs(al);
  st->wide_key_vxlmqxop_bf_apply_state = static_cast<ub1 *>(vxlmqxop_zalloc(
      al, sizeof(ub4) * static_cast<ub8>(in_ra->n_rows_vxlmqxra_t), "bf_apply:key"));
  st->merged_vxlmqxop_bf_apply_state =
      static_cast<ub1 *>(vxlmqxop_zalloc(al, a->bufsize_vxlmqxop_bf_apply_args, "bf_apply:filter"));
  if (st->merged_vxlmqxop_bf_apply_state == nullptr)
    return refuse(kOp, "no memory for the filter", a->bufsize_vxlmqxop_bf_apply_args);
  *state = st;
  return 0;
}

ub1 vxlmqxop_bf_apply_reset_state(vxlmqxop_args_t *, void *state) {
  static_cast<apply_st_t *>(state)->is_bf_init_vxlmqxop_bf_apply_state = FALSE;
  return 0;
}

ub1 vxlmqxop_bf_apply_close(vxlmqxop_args_t *, void *state) {
  auto *st = static_cast<apply_st_t *>(state);
  if (st != nullptr && st->alloc_vxlmqxop_bf_apply_state != nullptr)
    vxlmrtms_destroy(st->alloc_vxlmqxop_bf_apply_state);
  return 0;
}

vxlmqxop_status_t vxlmqxop_bf_apply_produce(vxlmqxop_args_t *args, void *state) {
  apply_args_t *a = as_apply(args);
  auto *st = static_cast<apply_st_t *>(state);
  vxlmqxra_t *in_ra = st->in_ra_vxlmqxop_bf_apply_state;
  vxlmqxra_t *out_ra = st->out_ra_vxlmqxop_bf_apply_state;
  void **in = st->in_vxlmqxop_bf_apply_state;
  void **out = st->out_vxlmqxop_bf_apply_state;
  const ub4 nfns = a->num_hashfns_vxlmqxop_bf_apply_args;
  const ub4 hash_pos = in_ra->n_cols_vxlmqxra_t - (a->need_crc32_vxlmqxop_bf_apply_args ? 1 : 0);
  // Every row bit of an output tile, the last partial byte included.
  const ub4 bv_bytes = (out_ra->n_rows_vxlmqxra_t + 7) / 8;
  vxlmqxop_status_t status = 0;
  vxlmqxra_info_in_t info{};
  vxlmqxra_bid_t ibid = in_ra->get_in_tiles_vxlmqxra_t(in_ra, in, &info);
  st->obid_vxlmqxop_bf_apply_state = out_ra->get_out_tiles_vxlmqxra_t(out_ra, out, 0);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "=== BF_APPLY (beg.) get data tiles: pid: %llu, nrows: %u", pid_of(info),
              info.n_rows_vxlmqxra_info_in_t);
  while (!info.end_of_data_vxlmqxra_info_in_t && !info.yield_point_vxlmqxra_info_in_t) {
    const ub4 n = info.n_rows_vxlmqxra_info_in_t;
    // Chunk by chunk each tile takes its partition's filter, boundary or not.
    if (!st->failed_vxlmqxop_bf_apply_state &&
        ((info.part_bound_vxlmqxra_info_in_t && !st->is_first_vxlmqxop_bf_apply_state) ||
         !st->is_bf_init_vxlmqxop_bf_apply_state ||
         (st->parts_read_vxlmqxop_bf_apply_state &&
          info.part_id_vxlmqxra_info_in_t != st->parts_pid_vxlmqxop_bf_apply_state)))
      load_filter(a, st, info.part_id_vxlmqxra_info_in_t);
    if (!st->failed_vxlmqxop_bf_apply_state &&
        (st->obid_vxlmqxop_bf_apply_state < 0 || out[0] == nullptr))
      apply_fail(st, "no output tile for a bit vector");  // the accessor recorded why
    if (!st->failed_vxlmqxop_bf_apply_state && n > out_ra->n_rows_vxlmqxra_t)
      apply_fail(st, "a probe tile with more rows than an output tile");
    if (!st->failed_vxlmqxop_bf_apply_state) {
      memset(out[0], 0xFF, bv_bytes);
      for (ub4 i = 0; i < nfns && n > 0 && !st->failed_vxlmqxop_bf_apply_state; i++) {
        vxlmqxop_bf_apply_hashfn_t *h = &st->hashfns_vxlmqxop_bf_apply_state[i];
        vxlmpr_bf_apply_args_t *pr = h->pr_args_vxlmqxop_bf_apply_hashfn;
        const void *keys = fn_input(in_ra, in, info, h->colid_vxlmqxop_bf_apply_hashfn, hash_pos, n,
                                    st->wide_key_vxlmqxop_bf_apply_state, in_ra->n_rows_vxlmqxra_t);
        if (keys == nullptr) {
          apply_fail(
              st,
              "a hash function's input column is missing, not 32 bits wide, or holds a decimal "
              "its planned exponent or a dictionary record its planned layout cannot hold");
          break;
        }
        pr->inhashedkey_vxlmpr_bf_apply_args_t = const_cast<void *>(keys);
        pr->bloomfilter_vxlmpr_bf_apply_args_t = st->merged_vxlmqxop_bf_apply_state;
        pr->outbv_vxlmpr_bf_apply_args_t = out[0];
        pr->nrows_vxlmpr_bf_apply_args_t = n;
        const vxlmqxop_status_t ks =
            vxlmqxop_status_from_kernel(h->fp_vxlmqxop_bf_apply_hashfn(pr));
        status |= ks;
        if (ks & VXLMQXOP_STATUS_ERROR) apply_fail(st, "a bloom-filter apply kernel failed");
      }
    }
    if (!st->failed_vxlmqxop_bf_apply_state) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "=== BF_APPLY commit output tile : nrows: %u, outbv: %llu", n,
                  head8(out[0], (n + 7) / 8));
      vxlmqxra_info_out_t o{};
      o.n_rows_vxlmqxra_info_out_t = n;
      o.enc_vxlmqxra_info_out_t = st->out_encs_vxlmqxop_bf_apply_state;
      out_ra->commit_out_vxlmqxra_t(out_ra, st->obid_vxlmqxop_bf_apply_state, 0, &o);
    }
    in_ra->commit_in_vxlmqxra_t(in_ra, ibid);
    ibid = in_ra->get_in_tiles_vxlmqxra_t(in_ra, in, &info);
    st->obid_vxlmqxop_bf_apply_state = out_ra->get_out_tiles_vxlmqxra_t(out_ra, out, 0);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "=== BF_APPLY (loop) get data tiles: pid: %llu, nrows: %u", pid_of(info),
                info.n_rows_vxlmqxra_info_in_t);
  }
  if (st->failed_vxlmqxop_bf_apply_state) status |= VXLMQXOP_STATUS_ERROR;
  if (!info.end_of_data_vxlmqxra_info_in_t) return VXLMQXOP_STATUS_HAS_MORE | status;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "=== BF_APPLY commit output tile (remaining output tuples ) : nrows: %u, outbv: %llu",
              info.n_rows_vxlmqxra_info_in_t, 0ull);
  // The end of data tells the writer the result is complete, also after a failure.
  if (st->obid_vxlmqxop_bf_apply_state >= 0) {
    vxlmqxra_info_out_t o{};
    o.n_rows_vxlmqxra_info_out_t = 0;
    o.enc_vxlmqxra_info_out_t = st->out_encs_vxlmqxop_bf_apply_state;
    o.end_of_data_vxlmqxra_info_out_t = TRUE;
    out_ra->commit_out_vxlmqxra_t(out_ra, st->obid_vxlmqxop_bf_apply_state, 0, &o);
  } else {
    apply_fail(st, "no output tile for the end of the result");
    status |= VXLMQXOP_STATUS_ERROR;
  }
  // Filters are released as they are merged; one held back for a partition that never came is
  // released here.
  if (st->has_pending_vxlmqxop_bf_apply_state) {
    st->bf_ra_vxlmqxop_bf_apply_state->commit_in_vxlmqxra_t(st->bf_ra_vxlmqxop_bf_apply_state,
                                                            st->ibid_bf_vxlmqxop_bf_apply_state);
    st->has_pending_vxlmqxop_bf_apply_state = FALSE;
  }
  st->is_bf_init_vxlmqxop_bf_apply_state = FALSE;
  return VXLMQXOP_STATUS_DONE | status;
}

const vxlmqxop_t vxlmqxop_bf_build = {
    VXLMQXOP_TYPE_BF_BUILD,        vxlmqxop_bf_build_open,        vxlmqxop_bf_build_produce,
    vxlmqxop_bf_build_close,       vxlmqxop_bf_build_create_args, vxlmqxop_bf_build_get_args_size,
    vxlmqxop_bf_build_reset_state,
};

const vxlmqxop_t vxlmqxop_bf_apply = {
    VXLMQXOP_TYPE_BF_APPLY,        vxlmqxop_bf_apply_open,        vxlmqxop_bf_apply_produce,
    vxlmqxop_bf_apply_close,       vxlmqxop_bf_apply_create_args, vxlmqxop_bf_apply_get_args_size,
    vxlmqxop_bf_apply_reset_state,
};
