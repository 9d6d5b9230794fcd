// The per-kind header operations and their tables.
#include <cstring>

#include "base/assertions.h"
#include "types/encoding.h"

namespace {

vxlotp_eh *alloc_zeroed(vxlocot_size_t size, vxlodlma_t *ma) {
  void *block = nullptr;
  if (vxlodlma_alloc(&block, size, ma, FALSE) != OK_VXLOCOT_RET || block == nullptr) {
    return nullptr;
  }
  memset(block, 0, size);
  return static_cast<vxlotp_eh *>(block);
}

template <typename T>
const T *as(const vxlotp_eh *eh) {
  return reinterpret_cast<const T *>(eh);
}

}  // namespace

// alloc, free and size of a kind whose header is the record TYPE.
#define VXLOTP_DEFINE_KIND_STORAGE(KIND, TYPE)                  \
  vxlotp_eh *vxlotp_eh_##KIND##_alloc(vxlodlma_t *ma) {         \
    return alloc_zeroed(sizeof(TYPE), ma);                      \
  }                                                             \
  void vxlotp_eh_##KIND##_free(vxlotp_eh *eh, vxlodlma_t *ma) { \
    vxlodlma_free(eh, ma);                                      \
  }                                                             \
  vxlocot_size_t vxlotp_eh_##KIND##_size(void) {                \
    return sizeof(TYPE);                                        \
  }

VXLOTP_DEFINE_KIND_STORAGE(dsb, vxlotp_eh_dsb)
VXLOTP_DEFINE_KIND_STORAGE(var, vxlotp_eh_var)
VXLOTP_DEFINE_KIND_STORAGE(pvar, vxlotp_eh_pvar)
VXLOTP_DEFINE_KIND_STORAGE(fix, vxlotp_eh_fix)
VXLOTP_DEFINE_KIND_STORAGE(date, vxlotp_eh_date)
VXLOTP_DEFINE_KIND_STORAGE(dict, vxlotp_eh_dict)
VXLOTP_DEFINE_KIND_STORAGE(bv, vxlotp_eh)
VXLOTP_DEFINE_KIND_STORAGE(rowid, vxlotp_eh_rowid)
VXLOTP_DEFINE_KIND_STORAGE(inum, vxlotp_eh_inum)
VXLOTP_DEFINE_KIND_STORAGE(fnum, vxlotp_eh_fnum)
VXLOTP_DEFINE_KIND_STORAGE(bits, vxlotp_eh_bits)
#undef VXLOTP_DEFINE_KIND_STORAGE

// ---- Equality ----

vxlocot_ret_t vxlotp_eh_dsb_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_dsb>(a), *r = as<vxlotp_eh_dsb>(b);
  *eq = l->width_vxlotp_eh_dsb == r->width_vxlotp_eh_dsb &&
        l->exp_vxlotp_eh_dsb == r->exp_vxlotp_eh_dsb;
  return OK_VXLOCOT_RET;
}

// Charset, buffers and row counts describe the data held, not its encoding.
vxlocot_ret_t vxlotp_eh_var_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_var>(a), *r = as<vxlotp_eh_var>(b);
  *eq = l->rty_vxlotp_eh_var == r->rty_vxlotp_eh_var &&
        l->align_vxlotp_eh_var == r->align_vxlotp_eh_var &&
        l->max_width_vxlotp_eh_var == r->max_width_vxlotp_eh_var &&
        l->lawidth_vxlotp_eh_var == r->lawidth_vxlotp_eh_var;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_pvar_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_pvar>(a), *r = as<vxlotp_eh_pvar>(b);
  *eq = l->max_width_vxlotp_eh_pvar == r->max_width_vxlotp_eh_pvar &&
        l->length_width_vxlotp_eh_pvar == r->length_width_vxlotp_eh_pvar;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_fix_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  *eq = as<vxlotp_eh_fix>(a)->width_vxlotp_eh_fix == as<vxlotp_eh_fix>(b)->width_vxlotp_eh_fix;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_date_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_date>(a), *r = as<vxlotp_eh_date>(b);
  *eq = l->type_vxlotp_eh_date == r->type_vxlotp_eh_date &&
        l->width_vxlotp_eh_date == r->width_vxlotp_eh_date;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_dict_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_dict>(a), *r = as<vxlotp_eh_dict>(b);
  *eq = l->did_vxlotp_eh_dict == r->did_vxlotp_eh_dict &&
        l->dictwt_vxlotp_eh_dict == r->dictwt_vxlotp_eh_dict &&
        l->is_global_vxlotp_eh_dict == r->is_global_vxlotp_eh_dict;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_bv_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  *eq = a->type_vxlotp_eh == VXLOTP_ETYPE_BV && b->type_vxlotp_eh == VXLOTP_ETYPE_BV;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_rowid_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  *eq = as<vxlotp_eh_rowid>(a)->width_vxlotp_eh_rowid ==
        as<vxlotp_eh_rowid>(b)->width_vxlotp_eh_rowid;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_inum_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  const auto *l = as<vxlotp_eh_inum>(a), *r = as<vxlotp_eh_inum>(b);
  *eq = l->width_vxlotp_eh_inum == r->width_vxlotp_eh_inum &&
        l->sign_vxlotp_eh_inum == r->sign_vxlotp_eh_inum;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_fnum_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  *eq = as<vxlotp_eh_fnum>(a)->width_vxlotp_eh_fnum == as<vxlotp_eh_fnum>(b)->width_vxlotp_eh_fnum;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_eh_bits_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  *eq = a->type_vxlotp_eh == VXLOTP_ETYPE_BITS && b->type_vxlotp_eh == VXLOTP_ETYPE_BITS &&
        as<vxlotp_eh_bits>(a)->numbits_vxlotp_eh_bits ==
            as<vxlotp_eh_bits>(b)->numbits_vxlotp_eh_bits;
  return OK_VXLOCOT_RET;
}

// ---- Kinds that are not implemented ----

#define VXLOTP_DEFINE_MISSING_KIND(KIND)                                                 \
  vxlotp_eh *vxlotp_eh_##KIND##_alloc(vxlodlma_t *) {                                    \
    VXL_NOT_IMPLEMENTED();                                                               \
  }                                                                                      \
  void vxlotp_eh_##KIND##_free(vxlotp_eh *, vxlodlma_t *) {                              \
    VXL_NOT_IMPLEMENTED();                                                               \
  }                                                                                      \
  vxlocot_size_t vxlotp_eh_##KIND##_size(void) {                                         \
    VXL_NOT_IMPLEMENTED();                                                               \
  }                                                                                      \
  vxlocot_ret_t vxlotp_eh_##KIND##_eq(boolean *, const vxlotp_eh *, const vxlotp_eh *) { \
    VXL_NOT_IMPLEMENTED();                                                               \
  }

VXLOTP_DEFINE_MISSING_KIND(arle)
VXLOTP_DEFINE_MISSING_KIND(const)
#undef VXLOTP_DEFINE_MISSING_KIND

// ---- Tables, in vxlotp_etype order ----

#define VXLOTP_KIND_TABLE(OP)                                                                 \
  {                                                                                           \
    vxlotp_eh_dsb_##OP, vxlotp_eh_var_##OP, vxlotp_eh_pvar_##OP, vxlotp_eh_fix_##OP,          \
        vxlotp_eh_date_##OP, vxlotp_eh_dict_##OP, vxlotp_eh_arle_##OP, vxlotp_eh_bv_##OP,     \
        vxlotp_eh_const_##OP, vxlotp_eh_rowid_##OP, vxlotp_eh_inum_##OP, vxlotp_eh_fnum_##OP, \
        vxlotp_eh_bits_##OP                                                                   \
  }

const vxlotp_eh_alloc_fp _vxlotp_eh_alloc[VXLOTP_ETYPE_MAX] = VXLOTP_KIND_TABLE(alloc);
const vxlotp_eh_free_fp _vxlotp_eh_free[VXLOTP_ETYPE_MAX] = VXLOTP_KIND_TABLE(free);
const vxlotp_eh_size_fp _vxlotp_eh_size[VXLOTP_ETYPE_MAX] = VXLOTP_KIND_TABLE(size);
const vxlotp_eh_eq_fp _vxlotp_eh_eq[VXLOTP_ETYPE_MAX] = VXLOTP_KIND_TABLE(eq);
#undef VXLOTP_KIND_TABLE

// ---- Wrappers ----

vxlotp_eh *vxlotp_eh_alloc(vxlotp_etype type, vxlodlma_t *ma) {
  if (type >= VXLOTP_ETYPE_MAX) VXL_UNREACHABLE();
  return _vxlotp_eh_alloc[type](ma);
}

void vxlotp_eh_free(vxlotp_etype type, vxlotp_eh *eh, vxlodlma_t *ma) {
  if (type >= VXLOTP_ETYPE_MAX) VXL_UNREACHABLE();
  _vxlotp_eh_free[type](eh, ma);
}

vxlocot_size_t vxlotp_eh_size(vxlotp_etype type) {
  if (type >= VXLOTP_ETYPE_MAX) VXL_UNREACHABLE();
  return _vxlotp_eh_size[type]();
}

vxlocot_ret_t vxlotp_eh_eq(vxlotp_etype type, boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b) {
  if (type >= VXLOTP_ETYPE_MAX) VXL_UNREACHABLE();
  return _vxlotp_eh_eq[type](eq, a, b);
}

vxlocot_ret_t vxlotp_eh_cpy(vxlotp_eh **dest, const vxlotp_eh *src, vxlodlma_t *ma) {
  vxlotp_eh *eh = vxlotp_eh_alloc(src->type_vxlotp_eh, ma);
  *dest = eh;
  if (eh == nullptr) return FNOMEM_VXLOCOT_RET;
  memcpy(eh, src, vxlotp_eh_size(src->type_vxlotp_eh));
  return OK_VXLOCOT_RET;
}

// ---- Header helpers ----

void vxlotp_eh_var_init(vxlotp_eh_var *var_eh, vxlotp_raw_type rty, ub1 align, ub4 max_width,
                        vxlotp_la_width lawidth, ub4 la_vb_size, ub4 charset_id) {
  var_eh->hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
  var_eh->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = FALSE;
  var_eh->rty_vxlotp_eh_var = rty;
  var_eh->align_vxlotp_eh_var = align;
  var_eh->max_width_vxlotp_eh_var = max_width;
  var_eh->lawidth_vxlotp_eh_var = lawidth;
  var_eh->vbsize_vxlotp_eh_var = la_vb_size;
  var_eh->charset_id_vxlotp_eh_var = charset_id;
  vxlotp_eh_var_reset(var_eh);
}

void vxlotp_eh_var_reset(vxlotp_eh_var *var_eh) {
  var_eh->nprows_vxlotp_eh_var = 0;
  var_eh->nbuf_vxlotp_eh_var = 0;
  for (ub4 i = 0; i < VXLOTP_VAR_LEN_VB_MAX; i++) {
    var_eh->vbos_vxlotp_eh_var[i] = 0;
    var_eh->vbs_vxlotp_eh_var[i] = nullptr;
  }
}

ub2 vxlotp_eh_var_nbuf(const vxlotp_eh_var *veh) {
  ub4 nprows = veh->nprows_vxlotp_eh_var;
  if (nprows == 0) return 0;
  ub4 lawidth = veh->lawidth_vxlotp_eh_var;
  return static_cast<ub2>(((nprows - 1u) * lawidth) / veh->vbsize_vxlotp_eh_var + 1u);
}

void vxlotp_eh_pvar_init(vxlotp_eh_pvar *var_eh, ub4 max_width, vxlotp_lwidth length_width,
                         ub4 charset_id) {
  var_eh->hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
  var_eh->hdr_vxlotp_eh_pvar.has_nulls_vxlotp_eh = FALSE;
  var_eh->max_width_vxlotp_eh_pvar = max_width;
  var_eh->length_width_vxlotp_eh_pvar = length_width;
  var_eh->charset_id_vxlotp_eh_pvar = charset_id;
}
