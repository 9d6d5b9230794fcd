// Chunks, column vectors, value buffers and allocation records.
#include "colstore/chunks/chunk.h"

#include <cctype>
#include <cstring>

#include "base/assertions.h"
#include "types/dictionary_layouts.h"

namespace {

void *ma_alloc(vxlodlma_t *ma, size_t size, boolean is_vb) {
  void *p = nullptr;
  if (vxlodlma_alloc(&p, size, ma, is_vb) != OK_VXLOCOT_RET) return nullptr;
  return p;
}

// Value buffers go back to the heap they came from when the allocator has one.
void give_back_vb(void *data, vxlodlma_t *ma) {
  if (data == nullptr) return;
  if (ma->heapfree_vxlodlma != nullptr) {
    vxlodlma_heapfree(data, ma);
  } else {
    vxlodlma_free(data, ma);
  }
}

vxlocot_ret_t ainf_create(vxlodl_cnk_ainf_t **ainf, vxlodl_cnk_alloct type,
                          vxlodl_cnk_free_fp free_fp, void *base, void *ctx, vxlodlma_t *ma) {
  auto *rec = static_cast<vxlodl_cnk_ainf_t *>(ma_alloc(ma, sizeof(vxlodl_cnk_ainf_t), FALSE));
  if (rec == nullptr) return FNOMEM_VXLOCOT_RET;
  auto *copy = static_cast<vxlodlma_t *>(ma_alloc(ma, sizeof(vxlodlma_t), FALSE));
  if (copy == nullptr) {
    vxlodlma_free(rec, ma);
    return FNOMEM_VXLOCOT_RET;
  }
  *copy = *ma;
  rec->type_vxlodl_cnk_ainf = type;
  rec->free_fp_vxlodl_cnk_ainf = free_fp;
  rec->base_vxlodl_cnk_ainf = base;
  rec->ctx_vxlodl_cnk_ainf = ctx;
  rec->metalloc_vxlodl_cnk_ainf = copy;
  *ainf = rec;
  return OK_VXLOCOT_RET;
}

// Little-endian unsigned value of n (at most 8) bytes.
ub8 load_le(const ub1 *p, ub4 n) {
  ub8 v = 0;
  memcpy(&v, p, n > 8 ? 8 : n);
  return v;
}

// Bits [bit, bit + nbits) counted from p, least significant bit first.
ub8 load_bits(const ub1 *p, ub8 bit, ub4 nbits) {
  ub8 v = 0;
  for (ub4 k = 0; k < nbits && k < 64; k++) {
    ub8 b = bit + k;
    v |= static_cast<ub8>((p[b >> 3] >> (b & 7)) & 1u) << k;
  }
  return v;
}

}  // namespace

// ---- Allocation records ----

vxlocot_ret_t vxlodl_cnk_ainf_dense_create(vxlodl_cnk_ainf_t **ainf, vxlodlma_t *ma) {
  return ainf_create(ainf, DENSE_VXLODL_CNK_ALLOCT, nullptr, nullptr, nullptr, ma);
}

vxlocot_ret_t vxlodl_cnk_ainf_sparse_create(vxlodl_cnk_ainf_t **ainf, vxlodlma_t *ma) {
  return ainf_create(ainf, SPARSE_VXLODL_CNK_ALLOCT, nullptr, nullptr, nullptr, ma);
}

vxlocot_ret_t vxlodl_cnk_ainf_nw_create(vxlodl_cnk_ainf_t **ainf, vxlodl_cnk_free_fp free_fp,
                                        void *base, void *ctx, vxlodlma_t *ma) {
  return ainf_create(ainf, NW_VXLODL_CNK_ALLOCT, free_fp, base, ctx, ma);
}

// ---- Chunks ----

vxlocot_ret_t vxlodl_cnk_create(vxlodl_cnk **cnk, vxlocot_cid_t cid, vxlocot_vid_t nvec,
                                vxlodl_cnk_ainf_t *ainf, vxlodlma_t *ma) {
  size_t size = sizeof(vxlodl_cnk) + sizeof(vxlodl_vec *) * nvec;
  auto *c = static_cast<vxlodl_cnk *>(ma_alloc(ma, size, FALSE));
  if (c == nullptr) return FNOMEM_VXLOCOT_RET;
  // Zeroed so that a chunk given up half-built can be torn down safely.
  memset(c, 0, size);
  c->cid_vxlodl_cnk = cid;
  c->nvec_vxlodl_cnk = nvec;
  c->ainf_vxlodl_cnk = ainf;
  *cnk = c;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cnk_vbuf_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma) {
  vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
  switch (ainf->type_vxlodl_cnk_ainf) {
    case DENSE_VXLODL_CNK_ALLOCT:
      for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
        if (cnk->vecs_vxlodl_cnk[v] != nullptr)
          vxlodl_vec_destroy_dense(cnk->vecs_vxlodl_cnk[v], ma);
      }
      break;
    case NW_VXLODL_CNK_ALLOCT:
      if (ainf->free_fp_vxlodl_cnk_ainf != nullptr) {
        ainf->free_fp_vxlodl_cnk_ainf(ainf->base_vxlodl_cnk_ainf, ainf->ctx_vxlodl_cnk_ainf, ainf);
      }
      break;
    case SPARSE_VXLODL_CNK_ALLOCT:
      for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
        if (cnk->vecs_vxlodl_cnk[v] != nullptr) {
          vxlodl_vec_destroy_sparse(cnk->vecs_vxlodl_cnk[v], ma);
          cnk->vecs_vxlodl_cnk[v] = nullptr;
        }
      }
      break;
    default:
      VXL_UNREACHABLE();
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cnk_metadata_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma) {
  vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
  switch (ainf->type_vxlodl_cnk_ainf) {
    case DENSE_VXLODL_CNK_ALLOCT:
    case NW_VXLODL_CNK_ALLOCT:
      // The arena holds the chunk record and usually the allocation record.
      vxlodlma_destroy(ainf->metalloc_vxlodl_cnk_ainf);
      break;
    case SPARSE_VXLODL_CNK_ALLOCT: {
      if (cnk->ehs_vxlodl_cnk != nullptr) vxlodlma_free(cnk->ehs_vxlodl_cnk, ma);
      vxlodlma_t *metalloc = ainf->metalloc_vxlodl_cnk_ainf;
      vxlodlma_free(cnk, ma);
      vxlodlma_free(metalloc, ma);
      vxlodlma_free(ainf, ma);
      break;
    }
    default:
      VXL_UNREACHABLE();
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cnk_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma) {
  vxlodl_cnk_vbuf_destroy(cnk, ma);
  vxlodl_cnk_metadata_destroy(cnk, ma);
  return OK_VXLOCOT_RET;
}

// ---- Vectors ----

vxlodl_vec *vxlodl_vec_alloc(ub2 nenc, ub2 pp, vxlocot_vbsize_t vb_size, vxlodlma_t *ma) {
  (void)nenc;
  auto *vec = static_cast<vxlodl_vec *>(ma_alloc(ma, sizeof(vxlodl_vec), FALSE));
  if (vec == nullptr) return nullptr;
  memset(vec, 0, sizeof(*vec));
  if (pp != 0) {
    size_t isz = sizeof(vxlodl_vb **) * pp;
    vec->buffers_vxlodl_vec = static_cast<vxlodl_vb ***>(ma_alloc(ma, isz, FALSE));
    if (vec->buffers_vxlodl_vec == nullptr) {
      vxlodlma_free(vec, ma);
      return nullptr;
    }
    memset(vec->buffers_vxlodl_vec, 0, isz);
  }
  vec->pp_vxlodl_vec = pp;
  vec->vb_size_vxlodl_vec = vb_size;
  return vec;
}

vxlocot_ret_t vxlodl_vec_init(vxlodl_vec *vec, ub2 nenc) {
  (void)nenc;
  vec->nprows_vxlodl_vec = 0;
  vec->nlrows_vxlodl_vec = 0;
  vec->nbuf_vxlodl_vec = 0;
  return OK_VXLOCOT_RET;
}

bool vxlodl_vec_double_index_sz(vxlodl_vec *vec, vxlodlma_t *ma) {
  ub4 old_pp = vec->pp_vxlodl_vec;
  // Doubling an empty index would leave it empty; ub2 bounds the slots.
  ub4 new_pp = old_pp == 0 ? 1 : old_pp * 2;
  if (new_pp > 0xFFFF) return true;
  size_t isz = sizeof(vxlodl_vb **) * new_pp;
  auto *index = static_cast<vxlodl_vb ***>(ma_alloc(ma, isz, FALSE));
  if (index == nullptr) return true;
  memset(index, 0, isz);
  if (old_pp != 0) {
    memcpy(index, vec->buffers_vxlodl_vec, sizeof(vxlodl_vb **) * old_pp);
    vxlodlma_free(vec->buffers_vxlodl_vec, ma);
  }
  vec->buffers_vxlodl_vec = index;
  vec->pp_vxlodl_vec = static_cast<ub2>(new_pp);
  return false;
}

vxlodl_vb *vxlodl_vec_append_buf(vxlodl_vec *vec, vxlodl_vb *new_vb, vxlodlma_t *ma) {
  ub4 n = vec->nbuf_vxlodl_vec;
  ub4 page = n / VXLODL_VEC_PP_CNK;
  while (page >= vec->pp_vxlodl_vec) {
    if (vxlodl_vec_double_index_sz(vec, ma)) return nullptr;
  }
  if (n % VXLODL_VEC_PP_CNK == 0) {
    size_t psz = sizeof(vxlodl_vb *) * VXLODL_VEC_PP_CNK;
    auto *pg = static_cast<vxlodl_vb **>(ma_alloc(ma, psz, FALSE));
    if (pg == nullptr) return nullptr;
    memset(pg, 0, psz);
    vec->buffers_vxlodl_vec[page] = pg;
  }
  vec->buffers_vxlodl_vec[page][n % VXLODL_VEC_PP_CNK] = new_vb;
  new_vb->index_vxlodl_vb = n;
  vec->nbuf_vxlodl_vec = n + 1;
  return new_vb;
}

vxlodl_vb *vxlodl_vec_get_new_buf(vxlodl_vec *vec, vxlodlma_t *ma) {
  auto *vb = static_cast<vxlodl_vb *>(ma_alloc(ma, sizeof(vxlodl_vb), FALSE));
  if (vb == nullptr) return nullptr;
  vb->data_vxlodl_vb = ma_alloc(ma, vec->vb_size_vxlodl_vec, TRUE);
  if (vb->data_vxlodl_vb == nullptr) {
    vxlodlma_free(vb, ma);
    return nullptr;
  }
  if (vxlodl_vec_append_buf(vec, vb, ma) == nullptr) {
    give_back_vb(vb->data_vxlodl_vb, ma);
    vxlodlma_free(vb, ma);
    return nullptr;
  }
  return vb;
}

namespace {

// Rows per buffer for a value of w bits plus an optional NULL bit.
ub4 rows_per_buf_bits(ub8 vb_size, ub8 w, bool with_nulls) {
  ub8 per_row = w + (with_nulls ? 1 : 0);
  if (per_row == 0) return 0;
  ub8 rows = 8 * vb_size / per_row;
  return rows > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ub4>(rows);
}

}  // namespace

ub4 vxlodl_vec_rows_per_buf(const vxlodl_vec *vec, bool with_nulls) {
  if (vec->estack_vxlodl_vec == nullptr) return 0;
  ub4 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
  if (w == 0 || w % 8 != 0) return 0;
  return rows_per_buf_bits(vec->vb_size_vxlodl_vec, w, with_nulls);
}

namespace {

vxlocot_ret_t locate_row(ub1 **row, ub4 *index, ub4 *nrow_rem, ub1 **buf_end, const vxlodl_vec *vec,
                         ub4 rid, bool with_nulls) {
  ub4 rpb = vxlodl_vec_rows_per_buf(vec, with_nulls);
  if (rpb == 0 || rid >= vec->nprows_vxlodl_vec) return ERANGE_VXLOCOT_RET;
  ub4 bufx = rid / rpb;
  if (bufx >= vec->nbuf_vxlodl_vec) return ERANGE_VXLOCOT_RET;
  ub4 i = rid % rpb;
  auto *data = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, bufx)->data_vxlodl_vb);
  *row = data + static_cast<size_t>(i) * (vec->estack_vxlodl_vec->width_vxlotp_ehs / 8);
  *index = i;
  ub4 in_buf = rpb - i;
  ub4 left = vec->nprows_vxlodl_vec - rid;
  *nrow_rem = in_buf < left ? in_buf : left;
  *buf_end = data + vec->vb_size_vxlodl_vec;
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlodl_vec_get_row_by_rid(void **row, ub4 *nrow_rem, const vxlodl_vec *vec, ub4 rid) {
  ub1 *r, *end;
  ub4 i, rem;
  vxlocot_ret_t ret = locate_row(&r, &i, &rem, &end, vec, rid, false);
  if (ret != OK_VXLOCOT_RET) return ret;
  *row = r;
  *nrow_rem = rem;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_vec_get_row_by_rid_null(void **row, ub1 **nullbv, ub4 *i_nullbv, ub4 *nrow_rem,
                                             const vxlodl_vec *vec, ub4 rid) {
  ub1 *r, *end;
  ub4 i, rem;
  vxlocot_ret_t ret = locate_row(&r, &i, &rem, &end, vec, rid, true);
  if (ret != OK_VXLOCOT_RET) return ret;
  *row = r;
  *nullbv = end;
  *i_nullbv = i;
  *nrow_rem = rem;
  return OK_VXLOCOT_RET;
}

namespace {

void vec_destroy(vxlodl_vec *vec, vxlodlma_t *ma, bool free_data) {
  vxlotp_ehs_destroy(vec->estack_vxlodl_vec, ma);
  ub4 nbuf = vec->nbuf_vxlodl_vec;
  for (ub4 i = 0; i < nbuf; i++) {
    vxlodl_vb *vb = vxlodl_vec_get_buf(vec, i);
    if (vb == nullptr) continue;
    if (free_data && vb->data_vxlodl_vb != nullptr) vxlodlma_free(vb->data_vxlodl_vb, ma);
    vxlodlma_free(vb, ma);
  }
  ub4 npages = (nbuf + VXLODL_VEC_PP_CNK - 1) / VXLODL_VEC_PP_CNK;
  for (ub4 p = 0; p < npages; p++) vxlodlma_free(vec->buffers_vxlodl_vec[p], ma);
  if (vec->buffers_vxlodl_vec != nullptr) vxlodlma_free(vec->buffers_vxlodl_vec, ma);
  vxlodlma_free(vec, ma);
}

}  // namespace

void vxlodl_vec_destroy_sparse(vxlodl_vec *vec, vxlodlma_t *ma) {
  vec_destroy(vec, ma, true);
}

void vxlodl_vec_destroy_nw(vxlodl_vec *vec, vxlodlma_t *ma) {
  vec_destroy(vec, ma, false);
}

void vxlodl_vec_destroy_dense(vxlodl_vec *vec, vxlodlma_t *ma) {
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++) {
    vxlodl_vb *vb = vxlodl_vec_get_buf(vec, i);
    if (vb != nullptr) give_back_vb(vb->data_vxlodl_vb, ma);
  }
  const vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec);
  if (veh != nullptr) {
    ub4 n = veh->nbuf_vxlotp_eh_var;
    if (n > VXLOTP_VAR_LEN_VB_MAX) n = VXLOTP_VAR_LEN_VB_MAX;
    for (ub4 j = 0; j < n; j++) give_back_vb(veh->vbs_vxlotp_eh_var[j], ma);
  }
}

// ---- Variable-length helpers ----

ub8 vxlodl_var_get_len(const vxlotp_eh_var *veh, ub4 i) {
  ub4 lw = veh->lawidth_vxlotp_eh_var;
  ub8 pos = static_cast<ub8>(i) * lw;
  ub8 bufx = pos / veh->vbsize_vxlotp_eh_var;
  ub8 off = pos % veh->vbsize_vxlotp_eh_var;
  ub8 v = load_le(static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[bufx]) + off, lw);
  ub8 sentinel = lw >= 8 ? VXLOTP_LAW_EIGHT_SENTINEL_NULL : ((1ull << (8 * lw)) - 1);
  return v == sentinel ? ~0ull : v;
}

// ---- Printing ----

void vxlodlf_log_str_in_hex_format(FILE *out, const void *buff, ub4 len, ub4 fix_output_line_len) {
  const auto *p = static_cast<const ub1 *>(buff);
  for (ub4 i = 0; i < len; i++) fprintf(out, "%2x ", p[i]);
  for (ub4 i = len; i < fix_output_line_len; i++) fputs("   ", out);
  for (ub4 i = 0; i < len; i++) fputc(isprint(p[i]) ? p[i] : '.', out);
  fputc('\n', out);
}

void vxlodlf_log_row_info_in_hex_format(FILE *out, ub4 rowid, const void *row_content, ub4 len,
                                        ub4 fix_output_line_len) {
  fprintf(out, "%05d:(%04d)- ", static_cast<int>(rowid), static_cast<int>(len));
  if (len == 0) {
    fputs("NULL\n", out);
    return;
  }
  ub4 line = fix_output_line_len == 0 ? len : fix_output_line_len;
  const auto *p = static_cast<const ub1 *>(row_content);
  for (ub4 off = 0; off < len; off += line) {
    if (off != 0) fprintf(out, "%14s", "");
    ub4 n = len - off < line ? len - off : line;
    vxlodlf_log_str_in_hex_format(out, p + off, n, line);
  }
}

namespace {

vxlocot_ret_t print_var_rows(FILE *out, const vxlodl_vec *vec, const vxlotp_eh_var *veh) {
  ub4 lw = veh->lawidth_vxlotp_eh_var;
  ub4 lvb = veh->vbsize_vxlotp_eh_var;
  if (lw == 0 || lvb == 0 || lvb % lw != 0) return ERANGE_VXLOCOT_RET;
  ub4 vb_size = vec->vb_size_vxlodl_vec;
  ub4 cb = 0, off = 0;
  for (ub4 r = 0; r < vec->nprows_vxlodl_vec; r++) {
    ub8 entry = static_cast<ub8>(r) * lw / lvb;
    if (r >= veh->nprows_vxlotp_eh_var || entry >= veh->nbuf_vxlotp_eh_var ||
        entry >= VXLOTP_VAR_LEN_VB_MAX || veh->vbs_vxlotp_eh_var[entry] == nullptr) {
      return ERANGE_VXLOCOT_RET;
    }
    ub8 len = vxlodl_var_get_len(veh, r);
    if (vxlodl_var_len_is_null(len)) {
      vxlodlf_log_row_info_in_hex_format(out, r, "<NULL>", 6, 16);
      continue;
    }
    if (len > vb_size) return ERANGE_VXLOCOT_RET;
    if (off + len > vb_size) {
      cb++;
      off = 0;
    }
    if (len > 0 && cb >= vec->nbuf_vxlodl_vec) return ERANGE_VXLOCOT_RET;
    const ub1 *val =
        len > 0 ? static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, cb)->data_vxlodl_vb) + off
                : nullptr;
    vxlodlf_log_row_info_in_hex_format(out, r, val, static_cast<ub4>(len), 16);
    off += static_cast<ub4>(len);
  }
  return OK_VXLOCOT_RET;
}

void print_date(FILE *out, int r, const ub1 *p, ub4 b, const vxlotp_eh_date *deh) {
  if (b == 8) {
    sb8 v;
    memcpy(&v, p, 8);
    if (deh->type_vxlotp_eh_date == VXLOTP_TIME) {
      ub8 a = v < 0 ? 0 - static_cast<ub8>(v) : static_cast<ub8>(v);
      fprintf(out, "%d:\t%llu\t%04d:%02d:%02d.%06d\n", r, static_cast<unsigned long long>(v),
              static_cast<int>(a >> 36), static_cast<int>((a >> 30) & 63),
              static_cast<int>((a >> 24) & 63), static_cast<int>(a & 0xFFFFFF));
    } else {
      sb8 ym = v >> 46;
      sb8 hms = (v >> 24) % (1 << 17);
      fprintf(out, "%d:\t%llu\t%04d-%02d-%02d %02d:%02d:%02d.%06d\n", r,
              static_cast<unsigned long long>(v), static_cast<int>(ym / 13),
              static_cast<int>(ym % 13), static_cast<int>((v >> 41) & 31),
              static_cast<int>(hms >> 12), static_cast<int>((hms >> 6) % 64),
              static_cast<int>((v >> 24) & 63), static_cast<int>(v % (1 << 24)));
    }
  } else if (b == 1) {
    fprintf(out, "%d:\t%u\n", r, static_cast<unsigned>(p[0]) + 1900u);
  } else if (b == 4) {
    sb4 v;
    memcpy(&v, p, 4);
    fprintf(out, "%d:\t%u\t%04d-%02d-%02d\n", r, static_cast<unsigned>(v), static_cast<int>(v >> 9),
            static_cast<int>((v >> 5) & 15), static_cast<int>(v & 31));
  } else {
    fprintf(out, "%d:\t%u\n", r, static_cast<unsigned>(load_le(p, b < 4 ? b : 4)));
  }
}

void print_dict(FILE *out, int r, const ub1 *p, ub4 b, const vxlotp_eh_dict *deh) {
  ub4 wt = deh->dictwt_vxlotp_eh_dict;
  if (wt == VXLOTPDT_DICTWT_INVAL || wt >= VXLOTPDT_DICTWT_MAX ||
      static_cast<ub4>(vxlotpdt_dictwt_bytes[wt]) > b) {
    fprintf(out, "%d:\t%u\n", r, static_cast<unsigned>(load_le(p, b < 4 ? b : 4)));
    return;
  }
  ub4 cs = static_cast<ub4>(vxlotpdt_dictwt_code_size[wt]);
  ub4 ss = static_cast<ub4>(vxlotpdt_dictwt_subcode_size[wt]);
  ub8 code = load_le(p, cs);
  if (ss == 0) {
    if (cs == 8) {
      fprintf(out, "%d:\t%llu\n", r, static_cast<unsigned long long>(code));
    } else {
      fprintf(out, "%d:\t%u\n", r, static_cast<unsigned>(code));
    }
  } else {
    unsigned sub = static_cast<unsigned>(load_le(p + cs, ss));
    if (cs == 8) {
      fprintf(out, "%d:\t%llu.%u\n", r, static_cast<unsigned long long>(code), sub);
    } else {
      fprintf(out, "%d:\t%u.%u\n", r, static_cast<unsigned>(code), sub);
    }
  }
}

vxlocot_ret_t print_fixed_rows(FILE *out, const vxlodl_vec *vec, const vxlotp_eh *top) {
  ub4 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
  vxlotp_etype kind = top->type_vxlotp_eh;
  bool null_test =
      top->has_nulls_vxlotp_eh != 0 && (kind == VXLOTP_ETYPE_BITS || kind == VXLOTP_ETYPE_DSB ||
                                        kind == VXLOTP_ETYPE_DATE || kind == VXLOTP_ETYPE_DICT);
  bool nulls_in_layout = top->has_nulls_vxlotp_eh != 0;
  ub4 rpb = rows_per_buf_bits(vec->vb_size_vxlodl_vec, w, nulls_in_layout);
  if (rpb == 0) return vec->nprows_vxlodl_vec == 0 ? OK_VXLOCOT_RET : ERANGE_VXLOCOT_RET;
  ub4 b = w / 8;
  for (ub4 r = 0; r < vec->nprows_vxlodl_vec; r++) {
    ub4 bufx = r / rpb, i = r % rpb;
    if (bufx >= vec->nbuf_vxlodl_vec) return ERANGE_VXLOCOT_RET;
    const auto *data = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, bufx)->data_vxlodl_vb);
    int ri = static_cast<int>(r);
    if (null_test) {
      ub1 nb = data[vec->vb_size_vxlodl_vec - (i >> 3) - 1];
      if ((nb >> (i & 7)) & 1) {
        fprintf(out, "%d:\tNULL\n", ri);
        continue;
      }
    }
    if (w % 8 != 0) {
      // Bit-packed rows (BITS, BV).
      ub8 bit = static_cast<ub8>(i) * w;
      if (kind == VXLOTP_ETYPE_BITS) {
        fprintf(out, "%d:\t", ri);
        for (ub4 k = w; k > 0; k--) fputc(load_bits(data, bit + k - 1, 1) ? '1' : '0', out);
        fputc('\n', out);
      } else {
        fprintf(out, "%d:\t%u\n", ri, static_cast<unsigned>(load_bits(data, bit, w < 32 ? w : 32)));
      }
      continue;
    }
    const ub1 *p = data + static_cast<size_t>(i) * b;
    switch (kind) {
      case VXLOTP_ETYPE_BITS:
        fprintf(out, "%d:\t", ri);
        for (ub4 k = w; k > 0; k--) fputc(load_bits(p, k - 1, 1) ? '1' : '0', out);
        fputc('\n', out);
        break;
      case VXLOTP_ETYPE_DSB:
        if (b > 8) {
          fprintf(out, "%d:\t", ri);
          for (ub4 l = 0; l + 4 <= b; l += 4) {
            sb4 limb;
            memcpy(&limb, p + l, 4);
            fprintf(out, "%09d", limb);
          }
          fputs(".\n", out);
        } else {
          ub8 v = load_le(p, b);
          if (b < 8 && ((v >> (8 * b - 1)) & 1)) v |= ~0ull << (8 * b);
          fprintf(out, "%d:\t%lld\n", ri, static_cast<long long>(v));
        }
        break;
      case VXLOTP_ETYPE_DATE:
        print_date(out, ri, p, b, reinterpret_cast<const vxlotp_eh_date *>(top));
        break;
      case VXLOTP_ETYPE_DICT:
        print_dict(out, ri, p, b, reinterpret_cast<const vxlotp_eh_dict *>(top));
        break;
      case VXLOTP_ETYPE_ROWID:
        fprintf(out, "%d:\t%llu\n", ri, static_cast<unsigned long long>(load_le(p, b)));
        break;
      default:
        fprintf(out, "%d:\t%u\n", ri, static_cast<unsigned>(load_le(p, b < 4 ? b : 4)));
        break;
    }
  }
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlodl_vec_print(FILE *out, const vxlodl_vec *vec) {
  fprintf(out, "NLRows:\t\t%d\n", static_cast<int>(vec->nlrows_vxlodl_vec));
  fprintf(out, "NPRows:\t\t%d\n", static_cast<int>(vec->nprows_vxlodl_vec));
  fprintf(out, "NBuf:\t\t%d\n", static_cast<int>(vec->nbuf_vxlodl_vec));
  const vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
  const vxlotp_eh *top = vxlotp_ehs_top(ehs);
  if (top == nullptr) return ERANGE_VXLOCOT_RET;
  vxlotp_ehs_print(out, ehs);
  fputs("\nVector Data:\n", out);
  vxlocot_ret_t ret;
  if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
    ret = print_var_rows(out, vec, reinterpret_cast<const vxlotp_eh_var *>(top));
  } else {
    ret = print_fixed_rows(out, vec, top);
  }
  fputc('\n', out);
  return ret;
}

vxlocot_ret_t vxlodl_cnk_print(FILE *out, const vxlodl_cnk *cnk) {
  fprintf(out, "CID:\t%d\n", static_cast<int>(cnk->cid_vxlodl_cnk));
  fprintf(out, "NVec:\t%d\n", static_cast<int>(cnk->nvec_vxlodl_cnk));
  fprintf(out, "NRow:\t%d\n", static_cast<int>(cnk->nrow_vxlodl_cnk));
  for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    fprintf(out, "\nVec %d:\n", static_cast<int>(v));
    vxlocot_ret_t ret = vxlodl_vec_print(out, cnk->vecs_vxlodl_cnk[v]);
    if (ret != OK_VXLOCOT_RET) return ret;
  }
  return OK_VXLOCOT_RET;
}
