#include "colstore/versions/transaction_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "types/decimal.h"
#include "types/dictionary_layouts.h"

namespace {

inline ub4 vec_bytes(const vxlodl_vec *vec) {
  return vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
}

inline void set_bit(ub1 *base, ub4 i, bool on) {
  ub1 *p = base - (i >> 3) - 1;
  ub1 m = static_cast<ub1>(1u << (i & 7));
  if (on)
    *p |= m;
  else
    *p &= static_cast<ub1>(~m);
}

}  // namespace

vxlocot_ret_t vxlmdlqt_tmp_create(vxlmdlqt_tmp_t *tmp, const vxlodl_cnk *cnk, ub4 nvec, ub4 rows) {
  *tmp = {};
  for (ub4 v = 0; v < nvec; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    ub4 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
    const vxlotp_eh *top = vxlotp_ehs_top(vec->estack_vxlodl_vec);
    if (w == 0 || w % 8 != 0 || top == nullptr || top->type_vxlotp_eh == VXLOTP_ETYPE_VAR)
      return ERANGE_VXLOCOT_RET;
  }
  tmp->nvec = nvec;
  tmp->rows = rows;
  size_t n = nvec == 0 ? 1 : nvec;
  tmp->width = static_cast<ub4 *>(vxlmrtm_calloc(n, sizeof(ub4)));
  tmp->lw = static_cast<ub4 *>(vxlmrtm_calloc(n, sizeof(ub4)));
  tmp->nulls = static_cast<ub1 *>(vxlmrtm_calloc(n, 1));
  tmp->data = static_cast<ub1 **>(vxlmrtm_calloc(n, sizeof(ub1 *)));
  tmp->nullbv = static_cast<ub1 **>(vxlmrtm_calloc(n, sizeof(ub1 *)));
  bool ok = tmp->width && tmp->lw && tmp->nulls && tmp->data && tmp->nullbv;
  for (ub4 v = 0; ok && v < nvec; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    tmp->width[v] = vec_bytes(vec);
    tmp->lw[v] = vxlmdlqt_stack_part_width(vec->estack_vxlodl_vec);
    tmp->nulls[v] = vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec) ? 1 : 0;
    size_t vb = static_cast<size_t>(rows) * tmp->width[v];
    size_t nb = tmp->nulls[v] ? rows / 8 + 1 : 0;
    tmp->data[v] = static_cast<ub1 *>(vxlmrtm_calloc(1, vb + nb + 1));
    ok = tmp->data[v] != nullptr;
    if (ok && tmp->nulls[v]) tmp->nullbv[v] = tmp->data[v] + vb + nb;
  }
  if (!ok) {
    vxlmdlqt_tmp_destroy(tmp);
    return FNOMEM_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

void vxlmdlqt_tmp_destroy(vxlmdlqt_tmp_t *tmp) {
  if (tmp->data != nullptr)
    for (ub4 v = 0; v < tmp->nvec; v++) vxlmrtm_free(tmp->data[v]);
  vxlmrtm_free(tmp->width);
  vxlmrtm_free(tmp->lw);
  vxlmrtm_free(tmp->nulls);
  vxlmrtm_free(tmp->data);
  vxlmrtm_free(tmp->nullbv);
  *tmp = {};
}

vxlocot_ret_t vxlmdlqt_tmp_widen(vxlmdlqt_tmp_t *t, ub4 v, ub4 bytes, ub4 lw) {
  // A padded slot's length is never 0 bytes: a 0 on either side is a dictionary record's
  // missing subcode (or a kind without parts), which the records take as they widen.
  if (t->lw[v] == 0 || lw == 0) t->lw[v] = lw;
  // Slots behind another length take exactly the output's width, which may be fewer bytes.
  const bool relength = t->lw[v] != 0 && lw != 0 && lw != t->lw[v];
  if (relength) t->lw[v] = lw;
  if (relength && bytes < t->width[v]) {
    t->width[v] = bytes;
    if (t->nulls[v])
      t->nullbv[v] = t->data[v] + static_cast<size_t>(t->rows) * bytes + t->rows / 8 + 1;
    return OK_VXLOCOT_RET;
  }
  if (bytes <= t->width[v]) return OK_VXLOCOT_RET;
  const size_t vb = static_cast<size_t>(t->rows) * bytes;
  const size_t nb = t->nulls[v] ? t->rows / 8 + 1 : 0;
  auto *data = static_cast<ub1 *>(vxlmrtm_calloc(1, vb + nb + 1));
  if (data == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmrtm_free(t->data[v]);
  t->data[v] = data;
  t->width[v] = bytes;
  if (t->nulls[v]) t->nullbv[v] = data + vb + nb;
  return OK_VXLOCOT_RET;
}

vxlmdlqt_widen_kind vxlmdlqt_widen_kind_of(vxlotp_etype type, vxlotp_inum_sign sign) {
  if (type == VXLOTP_ETYPE_DSB) return vxlmdlqt_widen_kind::kDecimal;
  if (type == VXLOTP_ETYPE_DICT) return vxlmdlqt_widen_kind::kDictCode;
  if (type == VXLOTP_ETYPE_PVAR) return vxlmdlqt_widen_kind::kPadded;
  return type == VXLOTP_ETYPE_INTEGER && sign == VXLOTP_INUM_UNSIGNED
             ? vxlmdlqt_widen_kind::kUnsigned
             : vxlmdlqt_widen_kind::kSigned;
}

vxlmdlqt_widen_kind vxlmdlqt_stack_widen_kind(const vxlotp_ehs *e) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr) return vxlmdlqt_widen_kind::kSigned;
  return vxlmdlqt_widen_kind_of(
      top->type_vxlotp_eh, top->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER
                               ? reinterpret_cast<const vxlotp_eh_inum *>(top)->sign_vxlotp_eh_inum
                               : VXLOTP_INUM_SIGN_INVALID);
}

ub4 vxlmdlqt_stack_length_width(const vxlotp_ehs *e) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr || e->nenc_vxlotp_ehs != 1 || top->type_vxlotp_eh != VXLOTP_ETYPE_PVAR)
    return 0;
  const ub4 lw = reinterpret_cast<const vxlotp_eh_pvar *>(top)->length_width_vxlotp_eh_pvar;
  return lw == 1 || lw == 2 || lw == 4 || lw == 8 ? lw : 0;
}

ub4 vxlmdlqt_stack_part_width(const vxlotp_ehs *e) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr || e->nenc_vxlotp_ehs != 1 || top->type_vxlotp_eh != VXLOTP_ETYPE_DICT)
    return vxlmdlqt_stack_length_width(e);
  const ub4 l = reinterpret_cast<const vxlotp_eh_dict *>(top)->dictwt_vxlotp_eh_dict;
  return l > VXLOTPDT_DICTWT_INVAL && l < VXLOTPDT_DICTWT_MAX
             ? static_cast<ub4>(vxlotpdt_dictwt_subcode_size[l])
             : 0;
}

ub4 vxlmdlqt_slot_length_width_for(ub8 value_bytes) {
  return value_bytes < 0xFFull         ? 1
         : value_bytes < 0xFFFFull     ? 2
         : value_bytes < 0xFFFFFFFFull ? 4
                                       : 8;
}

namespace {

// A padded slot of src_bytes behind an src_lw-byte length written as one of dst_bytes behind a
// dst_lw-byte length: the length rewritten (all ones stays all ones; one past the source's value
// bytes, which a valid slot never has, as those bytes), the value bytes copied, the rest 0.
void widen_slot(ub1 *dst, ub4 dst_bytes, ub4 dst_lw, const ub1 *src, ub4 src_bytes, ub4 src_lw) {
  ub8 len = 0;
  memcpy(&len, src, src_lw);
  const ub8 ones = src_lw == 8 ? ~ub8{0} : (ub8{1} << (8 * src_lw)) - 1;
  const ub8 out = len == ones ? ~ub8{0} : std::min<ub8>(len, src_bytes - src_lw);
  memcpy(dst, &out, dst_lw);
  const ub4 value = std::min(src_bytes - src_lw, dst_bytes - dst_lw);
  memcpy(dst + dst_lw, src + src_lw, value);
  memset(dst + dst_lw + value, 0, dst_bytes - dst_lw - value);
}

bool all_ones(const ub1 *p, ub4 n) {
  return std::all_of(p, p + n, [](ub1 x) { return x == 0xFF; });
}

// A dictionary record of a code of src_bytes - src_sub bytes and a subcode of src_sub written
// as one of dst_bytes - dst_sub and dst_sub: each part keeps its value (all ones stays all ones),
// a missing subcode reads as 0, or all ones behind the all-ones (NULL) code. Its callers widen
// only (each part at least as wide), which always holds.
void widen_record(ub1 *dst, ub4 dst_bytes, ub4 dst_sub, const ub1 *src, ub4 src_bytes,
                  ub4 src_sub) {
  if (!vxlotpdt_convert_record(dst, dst_bytes - dst_sub, dst_sub, src, src_bytes - src_sub,
                               src_sub))
    VXL_UNREACHABLE();
}

// A decimal of src_bytes written as limbs of a wide one of dst_bytes (16 or 32, more than
// src_bytes).
void widen_decimal(ub1 *dst, ub4 dst_bytes, const ub1 *src, ub4 src_bytes) {
  vxlotp_dsb32 out;
  if (src_bytes > 8) {
    vxlotp_dsb16 in;
    memcpy(&in, src, sizeof(in));
    vxlotp_dsb32_to_dsb32(&in, &out, 0, 0, 0);
  } else {
    sb8 v = 0;
    vxlmdlqt_widen_value(reinterpret_cast<ub1 *>(&v), 8, src, src_bytes,
                         vxlmdlqt_widen_kind::kSigned);
    if (dst_bytes == sizeof(vxlotp_dsb16)) {
      vxlotp_dsb16 out16;
      vxlotp_dsb8_to_dsb32(&v, &out16, 0, 0);
      memcpy(dst, &out16, sizeof(out16));
      return;
    }
    vxlotp_dsb8_to_dsb32(&v, &out, 0, 0);
  }
  memcpy(dst, &out, sizeof(out));
}

}  // namespace

void vxlmdlqt_widen_value(ub1 *dst, ub4 dst_bytes, const ub1 *src, ub4 src_bytes,
                          vxlmdlqt_widen_kind kind, ub4 dst_lw, ub4 src_lw) {
  if (kind == vxlmdlqt_widen_kind::kDictCode && (dst_lw != 0 || src_lw != 0) &&
      src_bytes >= src_lw && dst_bytes >= dst_lw) {
    widen_record(dst, dst_bytes, dst_lw, src, src_bytes, src_lw);
    return;
  }
  if (kind == vxlmdlqt_widen_kind::kPadded && dst_lw != 0 && src_lw != 0 && dst_lw != src_lw &&
      src_bytes >= src_lw && dst_bytes >= dst_lw) {
    widen_slot(dst, dst_bytes, dst_lw, src, src_bytes, src_lw);
    return;
  }
  const bool wide = dst_bytes == sizeof(vxlotp_dsb16) || dst_bytes == sizeof(vxlotp_dsb32);
  if (kind == vxlmdlqt_widen_kind::kDecimal && wide && src_bytes < dst_bytes &&
      (src_bytes <= 8 || src_bytes == sizeof(vxlotp_dsb16))) {
    widen_decimal(dst, dst_bytes, src, src_bytes);
    return;
  }
  const ub4 b = std::min(src_bytes, dst_bytes);
  memcpy(dst, src, b);
  bool ones = false;  // the high bytes all ones
  if (kind == vxlmdlqt_widen_kind::kSigned || kind == vxlmdlqt_widen_kind::kDecimal)
    ones = b > 0 && (src[b - 1] & 0x80) != 0;
  else if (kind == vxlmdlqt_widen_kind::kDictCode)
    ones = b > 0 && all_ones(src, b);
  memset(dst + b, ones ? 0xFF : 0, dst_bytes - b);
}

bool vxlmdlqt_cnk_widen_columns(vxlodl_cnk *cnk, const ub4 *bytes, ub4 nvec, const ub4 *lws) {
  if (cnk->nvec_vxlodl_cnk < nvec) return false;
  for (ub4 v = 0; v < nvec; v++) {
    vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    vxlotp_ehs *e = vec == nullptr ? nullptr : vec->estack_vxlodl_vec;
    if (e == nullptr) return false;
    const ub4 lw = vxlmdlqt_stack_length_width(e);
    const bool relength = lws != nullptr && lws[v] != 0 && lw != 0 && lws[v] != lw;
    // Slots behind another length must keep their value bytes; other values their width.
    if (relength ? e->width_vxlotp_ehs / 8 - lw > bytes[v] - std::min(bytes[v], lws[v])
                 : e->width_vxlotp_ehs > 8u * bytes[v])
      return false;
    vxlotp_eh *top = vxlotp_ehs_top(e);
    if (top != nullptr && e->nenc_vxlotp_ehs == 1 && top->type_vxlotp_eh == VXLOTP_ETYPE_DICT) {
      // Code and subcode widen apart: the record's width alone does not name its layout.
      auto *d = reinterpret_cast<vxlotp_eh_dict *>(top);
      const ub4 sub = lws != nullptr ? lws[v] : 0, l = d->dictwt_vxlotp_eh_dict;
      const vxlotpdt_dictwt wide =
          bytes[v] > sub ? vxlotpdt_layout_of(bytes[v] - sub, sub) : VXLOTPDT_DICTWT_INVAL;
      if (wide == VXLOTPDT_DICTWT_INVAL || l <= VXLOTPDT_DICTWT_INVAL || l >= VXLOTPDT_DICTWT_MAX ||
          vxlotpdt_dictwt_code_size[l] > vxlotpdt_dictwt_code_size[wide] ||
          vxlotpdt_dictwt_subcode_size[l] > vxlotpdt_dictwt_subcode_size[wide])
        return false;
      if (wide == l) continue;
      if (vec->nprows_vxlodl_vec != 0) return false;
      d->dictwt_vxlotp_eh_dict = wide;
      e->width_vxlotp_ehs = 8u * bytes[v];
      continue;
    }
    if (e->width_vxlotp_ehs == 8u * bytes[v] && !relength) continue;
    if (top == nullptr || vec->nprows_vxlodl_vec != 0 || e->nenc_vxlotp_ehs != 1) return false;
    if (top->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER)
      reinterpret_cast<vxlotp_eh_inum *>(top)->width_vxlotp_eh_inum =
          static_cast<vxlotp_inumw>(bytes[v]);
    else if (top->type_vxlotp_eh == VXLOTP_ETYPE_DSB)
      reinterpret_cast<vxlotp_eh_dsb *>(top)->width_vxlotp_eh_dsb =
          static_cast<vxlotp_dsbw>(bytes[v]);
    else if (top->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) {
      auto *p = reinterpret_cast<vxlotp_eh_pvar *>(top);
      if (relength) p->length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(lws[v]);
      if (bytes[v] <= p->length_width_vxlotp_eh_pvar) return false;
      p->max_width_vxlotp_eh_pvar = bytes[v] - p->length_width_vxlotp_eh_pvar;
    } else {
      return false;
    }
    e->width_vxlotp_ehs = 8u * bytes[v];
  }
  return true;
}

void vxlmdlqt_tmp_set_null(vxlmdlqt_tmp_t *t, ub4 v, ub4 r, bool is_null) {
  if (t->nullbv[v] != nullptr) set_bit(t->nullbv[v], r, is_null);
}

ub4 vxlmdlq_pos_out_vb(vxlodlma_t *ma, vxlodl_vec *vec, ub4 vec_nrows, ub4 rwidth, ub1 **row) {
  ub4 per = rwidth == 0 ? 0 : vec->vb_size_vxlodl_vec / rwidth;
  if (per == 0) {
    // A buffer that holds no row: nothing can be written.
    *row = nullptr;
    return 0;
  }
  ub8 room = static_cast<ub8>(vec->nbuf_vxlodl_vec) * per - vec_nrows;
  if (vec->nbuf_vxlodl_vec * static_cast<ub8>(per) < vec_nrows) room = 0;
  if (room == 0) {
    if (vxlodl_vec_get_new_buf(vec, ma) == nullptr) {
      *row = nullptr;
      return 0;
    }
    room = per;
  }
  ub4 bufx = vec_nrows / per;
  *row = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, bufx)->data_vxlodl_vb) +
         static_cast<size_t>(vec_nrows % per) * rwidth;
  return static_cast<ub4>(room);
}

ub4 vxlmdlq_pos_out_vb_null(vxlodlma_t *ma, vxlodl_vec *vec, ub4 vec_nrows, ub4 rwidth, ub1 **row,
                            ub1 **nullbv, ub4 *nullbv_offset) {
  ub4 per = static_cast<ub4>(8ull * vec->vb_size_vxlodl_vec / (8ull * rwidth + 1));
  if (per == 0) {
    *row = nullptr;
    return 0;
  }
  ub8 have = static_cast<ub8>(vec->nbuf_vxlodl_vec) * per;
  ub8 room = have > vec_nrows ? have - vec_nrows : 0;
  if (room == 0) {
    if (vxlodl_vec_get_new_buf(vec, ma) == nullptr) {
      *row = nullptr;
      return 0;
    }
    room = per;
  }
  ub1 *b = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, vec_nrows / per)->data_vxlodl_vb);
  *row = b + static_cast<size_t>(vec_nrows % per) * rwidth;
  *nullbv = b + vec->vb_size_vxlodl_vec;
  *nullbv_offset = vec_nrows % per;
  return static_cast<ub4>(room);
}

const ub1 *vxlmdlqt_cnk_row(const vxlodl_cnk *cnk, ub4 v, ub4 r, bool *is_null) {
  const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
  bool nulls = vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec);
  ub4 b = vec_bytes(vec);
  ub4 per = nulls ? static_cast<ub4>(8ull * vec->vb_size_vxlodl_vec / (8ull * b + 1))
                  : vec->vb_size_vxlodl_vec / b;
  const ub1 *buf = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, r / per)->data_vxlodl_vb);
  ub4 i = r % per;
  *is_null = nulls && ((buf[vec->vb_size_vxlodl_vec - 1 - i / 8] >> (i & 7)) & 1) != 0;
  return buf + static_cast<size_t>(i) * b;
}

bool vxlmdlqt_cnk_put(vxlodl_cnk *o_cnk, ub4 v, ub4 at, const ub1 *src, bool is_null,
                      vxlodlma_t *ma) {
  vxlodl_vec *vec = o_cnk->vecs_vxlodl_cnk[v];
  ub4 b = vec_bytes(vec);
  ub1 *row = nullptr;
  if (vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec)) {
    ub1 *nb = nullptr;
    ub4 off = 0;
    if (vxlmdlq_pos_out_vb_null(ma, vec, at, b, &row, &nb, &off) == 0) return false;
    memcpy(row, src, b);
    set_bit(nb, off, is_null);
  } else {
    if (vxlmdlq_pos_out_vb(ma, vec, at, b, &row) == 0) return false;
    memcpy(row, src, b);
  }
  return true;
}

void vxlmdlqt_cnk_set_rows(vxlodl_cnk *o_cnk, ub4 n) {
  for (ub4 v = 0; v < o_cnk->nvec_vxlodl_cnk; v++) {
    o_cnk->vecs_vxlodl_cnk[v]->nprows_vxlodl_vec = n;
    o_cnk->vecs_vxlodl_cnk[v]->nlrows_vxlodl_vec = n;
  }
  __atomic_store_n(&o_cnk->nrow_vxlodl_cnk, n, __ATOMIC_RELEASE);
}

namespace {

inline bool tmp_is_null(ub1 *const *nullbv, ub4 v, ub4 r) {
  return nullbv[v] != nullptr && ((*(nullbv[v] - (r >> 3) - 1) >> (r & 7)) & 1) != 0;
}

inline bool bit_at(const ub1 *base, ub4 i) {
  return ((*(base - (i >> 3) - 1) >> (i & 7)) & 1) != 0;
}

// Where the output vector's rows from `at` on go: the rows left in the buffer that holds row
// at (a new buffer taken when the last is full; 0 when that fails), *row its address, and for a
// vector with NULL bits *nb the bitmap's base and *noff the row's index in the buffer.
ub4 out_run(vxlodlma_t *ma, vxlodl_vec *vec, ub4 at, ub4 b, ub1 **row, ub1 **nb, ub4 *noff) {
  *nb = nullptr;
  if (vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec))
    return vxlmdlq_pos_out_vb_null(ma, vec, at, b, row, nb, noff);
  return vxlmdlq_pos_out_vb(ma, vec, at, b, row);
}

}  // namespace

sb4 vxlmdlqt_decimal_shift(const vxlotp_ehs *from, const vxlotp_ehs *to) {
  auto exp_of = [](const vxlotp_ehs *e, sb4 *x) {
    if (e == nullptr || e->nenc_vxlotp_ehs != 1 || e->encs_vxlotp_ehs[0] == nullptr ||
        e->encs_vxlotp_ehs[0]->type_vxlotp_eh != VXLOTP_ETYPE_DSB)
      return false;
    const auto *h = reinterpret_cast<const vxlotp_eh_dsb *>(e->encs_vxlotp_ehs[0]);
    const ub4 b = e->width_vxlotp_ehs / 8;
    if (b == 0 || b > 32 || (b & (b - 1)) != 0 ||
        8u * h->width_vxlotp_eh_dsb != e->width_vxlotp_ehs)
      return false;
    *x = static_cast<sb4>(h->exp_vxlotp_eh_dsb);
    return true;
  };
  sb4 f = 0, t = 0;
  if (!exp_of(from, &f) || !exp_of(to, &t)) return 0;
  return f - t;
}

bool vxlmdlqt_decimal_shifted(sb8 x, sb4 shift, ub4 bytes, sb8 *out) {
  if (shift < 0 || shift > 18) return false;
  if (__builtin_mul_overflow(x, vxlotpdb_unit_pow_10[shift], &x)) return false;
  const sb8 hi = bytes >= 8 ? INT64_MAX : (sb8{1} << (8 * bytes - 1)) - 1;
  if (x > hi || x < -hi) return false;
  *out = x;
  return true;
}

ub4 vxlmdlqt_decimal_shift_bytes(ub4 bytes, sb4 shift) {
  if (bytes > 8) return shift > 0 ? 32 : bytes;  // limbs: 36 digits, then 72
  const sb8 hi = bytes >= 8 ? INT64_MAX : (sb8{1} << (8 * bytes - 1)) - 1;
  for (ub4 b = 1; b < 8; b *= 2) {
    sb8 y = 0;
    if (vxlmdlqt_decimal_shifted(hi, shift, b, &y)) return b;
  }
  return 8;
}

namespace {

// A decimal of any width as its sign and its magnitude in base-10^9 digits, least significant
// first: a scaled integer of 1 to 8 bytes, or the limbs of 16 or 32 bytes (each limb holding
// the sign of the whole).
struct Magnitude {
  static constexpr ub4 kLimbs = 8;
  bool neg = false;
  ub8 d[kLimbs] = {};
};

constexpr ub8 kLimbBase = 1000000000;

Magnitude magnitude_of(const ub1 *src, ub4 ib) {
  Magnitude m;
  if (ib <= 8) {
    sb8 x = 0;
    vxlmdlqt_widen_value(reinterpret_cast<ub1 *>(&x), 8, src, ib, vxlmdlqt_widen_kind::kSigned);
    m.neg = x < 0;
    ub8 u = m.neg ? 0 - static_cast<ub8>(x) : static_cast<ub8>(x);
    for (ub4 i = 0; u != 0; i++, u /= kLimbBase) m.d[i] = u % kLimbBase;
    return m;
  }
  for (ub4 i = 0; i < ib / 4 && i < Magnitude::kLimbs; i++) {
    sb4 l = 0;
    memcpy(&l, src + 4 * i, 4);
    if (l < 0) m.neg = true;
    m.d[i] = static_cast<ub8>(l < 0 ? -static_cast<sb8>(l) : l);
  }
  return m;
}

// m times 10^k (0 <= k <= 9); false when it passes the 8 limbs.
bool times_pow10(Magnitude *m, ub4 k) {
  const ub8 f = static_cast<ub8>(vxlotpdb_unit_pow_10[k]);
  ub8 carry = 0;
  for (ub8 &l : m->d) {
    const ub8 x = l * f + carry;  // below 10^18
    l = x % kLimbBase;
    carry = x / kLimbBase;
  }
  return carry == 0;
}

// m over 10^k (0 <= k <= 9); false when that is not exact.
bool over_pow10(Magnitude *m, ub4 k) {
  const ub8 f = static_cast<ub8>(vxlotpdb_unit_pow_10[k]);
  ub8 rem = 0;
  for (ub4 i = Magnitude::kLimbs; i-- > 0;) {
    const ub8 x = rem * kLimbBase + m->d[i];  // below 10^18
    m->d[i] = x / f;
    rem = x % f;
  }
  return rem == 0;
}

// Writes m into dst in b bytes (1, 2, 4, 8 or limbs of 16 or 32); false when it does not fit
// (the minimum of a scaled integer is left out: NULL rows hold it).
bool put_magnitude(ub1 *dst, ub4 b, const Magnitude &m) {
  if (b <= 8) {
    for (ub4 i = 3; i < Magnitude::kLimbs; i++)
      if (m.d[i] != 0) return false;
    const unsigned __int128 u =
        (static_cast<unsigned __int128>(m.d[2]) * kLimbBase + m.d[1]) * kLimbBase + m.d[0];
    const unsigned __int128 hi = b >= 8 ? INT64_MAX : (ub8{1} << (8 * b - 1)) - 1;
    if (u > hi) return false;
    const sb8 x = m.neg ? -static_cast<sb8>(u) : static_cast<sb8>(u);
    memcpy(dst, &x, b);  // little-endian: the low bytes
    return true;
  }
  const ub4 n = b / 4;
  for (ub4 i = n; i < Magnitude::kLimbs; i++)
    if (m.d[i] != 0) return false;
  for (ub4 i = 0; i < n && i < Magnitude::kLimbs; i++) {
    const sb4 l = static_cast<sb4>(m.neg ? -static_cast<sb8>(m.d[i]) : static_cast<sb8>(m.d[i]));
    memcpy(dst + 4 * i, &l, 4);
  }
  return true;
}

}  // namespace

bool vxlmdlqt_decimal_moved(ub1 *dst, ub4 b, const ub1 *src, ub4 ib, sb4 shift) {
  if (shift < -72 || shift > 72) return false;
  Magnitude m = magnitude_of(src, ib);
  for (sb4 k = shift; k > 0; k -= 9)
    if (!times_pow10(&m, static_cast<ub4>(std::min<sb4>(k, 9)))) return false;
  for (sb4 k = -shift; k > 0; k -= 9)
    if (!over_pow10(&m, static_cast<ub4>(std::min<sb4>(k, 9)))) return false;
  return put_magnitude(dst, b, m);
}

bool vxlmdlqt_put_decimal_shifted(ub1 *dst, ub4 b, const ub1 *src, ub4 ib, sb4 shift,
                                  bool is_null) {
  if (is_null) {
    vxlmdlqt_widen_value(dst, b, src, ib, vxlmdlqt_widen_kind::kDecimal);
    return true;
  }
  if (shift < 0 || shift > 18) return false;
  ub1 out[32];
  if (b > sizeof(out) || !vxlmdlqt_decimal_moved(out, b, src, ib, shift)) return false;
  memcpy(dst, out, b);
  return true;
}

bool vxlmdlqt_cnk_decimals_fit(const vxlodl_cnk *i_cnk, ub4 from, ub4 n, const vxlodl_cnk *o_cnk,
                               ub4 nvec) {
  for (ub4 v = 0; v < nvec && v < i_cnk->nvec_vxlodl_cnk && v < o_cnk->nvec_vxlodl_cnk; v++) {
    const vxlotp_ehs *ie = i_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec;
    const vxlotp_ehs *oe = o_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec;
    const sb4 shift = vxlmdlqt_decimal_shift(ie, oe);
    if (shift == 0) continue;
    const ub4 ib = ie->width_vxlotp_ehs / 8, b = oe->width_vxlotp_ehs / 8;
    for (ub4 r = from; r < from + n; r++) {
      bool isn = false;
      const ub1 *p = vxlmdlqt_cnk_row(i_cnk, v, r, &isn);
      ub1 y[32];
      if (!isn && !vxlmdlqt_put_decimal_shifted(y, b, p, ib, shift, false)) return false;
    }
  }
  return true;
}

bool vxlmdlqt_cnk_copy_rows(vxlodl_cnk *o_cnk, ub4 v, ub4 at, const vxlodl_cnk *i_cnk, ub4 from,
                            ub4 n, vxlodlma_t *ma) {
  const vxlodl_vec *iv = i_cnk->vecs_vxlodl_cnk[v];
  vxlodl_vec *ov = o_cnk->vecs_vxlodl_cnk[v];
  const ub4 b = vec_bytes(ov), ib = vec_bytes(iv);
  // Of a dictionary record, the subcode's bytes: code and subcode must each fit.
  const ub4 ilw = vxlmdlqt_stack_part_width(iv->estack_vxlodl_vec);
  const ub4 olw = vxlmdlqt_stack_part_width(ov->estack_vxlodl_vec);
  const bool dict =
      vxlmdlqt_stack_widen_kind(iv->estack_vxlodl_vec) == vxlmdlqt_widen_kind::kDictCode;
  if (ib == 0 || ib < ilw || ib - ilw > b - std::min(b, olw) || (ilw == olw && ib > b) ||
      (dict && ilw > olw))
    return false;
  const bool in_nulls = vxlotp_ehs_has_nulls(iv->estack_vxlodl_vec);
  const vxlmdlqt_widen_kind kind = vxlmdlqt_stack_widen_kind(iv->estack_vxlodl_vec);
  const sb4 shift = vxlmdlqt_decimal_shift(iv->estack_vxlodl_vec, ov->estack_vxlodl_vec);
  const ub4 iper = in_nulls ? static_cast<ub4>(8ull * iv->vb_size_vxlodl_vec / (8ull * ib + 1))
                            : iv->vb_size_vxlodl_vec / ib;
  while (n > 0) {
    const ub1 *ibuf = static_cast<const ub1 *>(vxlodl_vec_get_buf(iv, from / iper)->data_vxlodl_vb);
    const ub4 ioff = from % iper;
    ub1 *row = nullptr, *nb = nullptr;
    ub4 noff = 0;
    const ub4 room = out_run(ma, ov, at, b, &row, &nb, &noff);
    if (room == 0 || row == nullptr) return false;
    const ub4 k = std::min({n, iper - ioff, room});
    if (shift != 0) {
      for (ub4 i = 0; i < k; i++)
        if (!vxlmdlqt_put_decimal_shifted(
                row + static_cast<size_t>(i) * b, b, ibuf + static_cast<size_t>(ioff + i) * ib, ib,
                shift, in_nulls && bit_at(ibuf + iv->vb_size_vxlodl_vec, ioff + i)))
          return false;
    } else if (ib == b && ilw == olw) {
      memcpy(row, ibuf + static_cast<size_t>(ioff) * b, static_cast<size_t>(k) * b);
    } else {
      for (ub4 i = 0; i < k; i++)
        vxlmdlqt_widen_value(row + static_cast<size_t>(i) * b, b,
                             ibuf + static_cast<size_t>(ioff + i) * ib, ib, kind, olw, ilw);
    }
    if (nb != nullptr)
      for (ub4 i = 0; i < k; i++)
        set_bit(nb, noff + i, in_nulls && bit_at(ibuf + iv->vb_size_vxlodl_vec, ioff + i));
    from += k;
    at += k;
    n -= k;
  }
  return true;
}

namespace {

// As vxlmdlqt_cnk_copy_rows, from a temporary array (data, NULL bitmap base or NULL) of vector
// v's width.
bool copy_tmp_rows(vxlodl_cnk *o_cnk, ub4 v, ub4 at, const ub1 *data, const ub1 *nullbv, ub4 from,
                   ub4 n, vxlodlma_t *ma) {
  vxlodl_vec *ov = o_cnk->vecs_vxlodl_cnk[v];
  const ub4 b = vec_bytes(ov);
  while (n > 0) {
    ub1 *row = nullptr, *nb = nullptr;
    ub4 noff = 0;
    const ub4 room = out_run(ma, ov, at, b, &row, &nb, &noff);
    if (room == 0 || row == nullptr) return false;
    const ub4 k = std::min(n, room);
    memcpy(row, data + static_cast<size_t>(from) * b, static_cast<size_t>(k) * b);
    if (nb != nullptr)
      for (ub4 i = 0; i < k; i++)
        set_bit(nb, noff + i, nullbv != nullptr && bit_at(nullbv, from + i));
    from += k;
    at += k;
    n -= k;
  }
  return true;
}

}  // namespace

namespace {

// The code and subcode bytes of a one-header dictionary stack (valid: it is one).
struct dict_parts {
  bool valid;
  sb8 code, sub;
};
dict_parts dict_parts_of(const vxlotp_ehs *e) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr || e->nenc_vxlotp_ehs != 1 || top->type_vxlotp_eh != VXLOTP_ETYPE_DICT)
    return {false, 0, 0};
  const ub4 l = reinterpret_cast<const vxlotp_eh_dict *>(top)->dictwt_vxlotp_eh_dict;
  if (l <= VXLOTPDT_DICTWT_INVAL || l >= VXLOTPDT_DICTWT_MAX) return {false, 0, 0};
  return {true, vxlotpdt_dictwt_code_size[l], vxlotpdt_dictwt_subcode_size[l]};
}

}  // namespace

bool vxlmdlqt_cnk_rows_fit(const vxlodl_cnk *a, const vxlodl_cnk *b, ub4 nvec,
                           const ub1 *narrower) {
  if (a->nvec_vxlodl_cnk < nvec || b->nvec_vxlodl_cnk < nvec) return false;
  for (ub4 v = 0; v < nvec; v++) {
    const vxlodl_vec *x = a->vecs_vxlodl_cnk[v], *y = b->vecs_vxlodl_cnk[v];
    const bool may_widen = narrower != nullptr && narrower[v] != 0;
    if (vxlotp_ehs_has_nulls(x->estack_vxlodl_vec) && !vxlotp_ehs_has_nulls(y->estack_vxlodl_vec))
      return false;
    const dict_parts xd = dict_parts_of(x->estack_vxlodl_vec);
    const dict_parts yd = dict_parts_of(y->estack_vxlodl_vec);
    // Records as wide may be of other layouts (2_0 and 1_1): code and subcode must each fit, and
    // be as wide unless the copy widens them.
    if (xd.valid && yd.valid) {
      if (xd.code > yd.code || xd.sub > yd.sub ||
          (!may_widen && (xd.code != yd.code || xd.sub != yd.sub)))
        return false;
      continue;
    }
    // Slots behind lengths of another width move into as many value bytes or more, behind
    // lengths that hold them.
    const ub4 xl = vxlmdlqt_stack_length_width(x->estack_vxlodl_vec);
    const ub4 yl = vxlmdlqt_stack_length_width(y->estack_vxlodl_vec);
    if (xl != 0 && yl != 0 && xl != yl) {
      const ub4 xv = vec_bytes(x) - xl, yv = vec_bytes(y) - yl;
      if (!may_widen || xv > yv || vxlmdlqt_slot_length_width_for(xv) > yl) return false;
      continue;
    }
    if (vec_bytes(x) > vec_bytes(y) || (vec_bytes(x) < vec_bytes(y) && !may_widen)) return false;
  }
  return true;
}

vxlocot_ret_t vxlmdlqt_meta__copy_tmp_to_cnk(vxlodl_cnk *o_cnk, ub4 nrows, ub1 *const *tmp,
                                             ub1 *const *tmp_nullbv, ub4 tmp_offset,
                                             vxlodlma_t *ma) {
  ub4 base = o_cnk->nrow_vxlodl_cnk;
  for (ub4 v = 0; v < o_cnk->nvec_vxlodl_cnk; v++)
    if (!copy_tmp_rows(o_cnk, v, base, tmp[v], tmp_nullbv[v], tmp_offset, nrows, ma))
      return FNOMEM_VXLOCOT_RET;
  vxlmdlqt_cnk_set_rows(o_cnk, base + nrows);
  return OK_VXLOCOT_RET;
}

ub4 vxlmdlqt_meta__copy_cnk_to_tmp(const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i, const ub4 *skip,
                                   ub4 n_skip, const vxlmdlqt_tmp_t *out, ub4 out_start,
                                   const vxlodl_cnk *layout) {
  const ub4 nvec = std::min<ub4>(i_cnk->nvec_vxlodl_cnk, out->nvec);
  // Calls f(r, o) for each row r not skipped and its place o in the arrays; the rows taken.
  const auto each_row = [&](auto f) {
    ub4 o = out_start, s = 0;
    for (ub4 r = i_start; r < i_start + n_i; r++) {
      while (s < n_skip && skip[s] < r) s++;
      if (s < n_skip && skip[s] == r) continue;
      f(r, o++);
    }
    return o - out_start;
  };
  if (nvec == 0) return each_row([](ub4, ub4) {});
  ub4 taken = 0;
  // A vector at a time: what its stack says holds for all its rows.
  for (ub4 v = 0; v < nvec; v++) {
    const vxlotp_ehs *e = i_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec;
    const sb4 shift =
        layout == nullptr || v >= layout->nvec_vxlodl_cnk
            ? 0
            : vxlmdlqt_decimal_shift(e, layout->vecs_vxlodl_cnk[v]->estack_vxlodl_vec);
    const ub4 ib = e->width_vxlotp_ehs / 8, ob = out->width[v], olw = out->lw[v];
    const vxlmdlqt_widen_kind kind = vxlmdlqt_stack_widen_kind(e);
    const ub4 ilw = vxlmdlqt_stack_part_width(e);
    ub1 *nulls = out->nullbv[v];
    taken = each_row([&](ub4 r, ub4 o) {
      bool isn = false;
      const ub1 *src = vxlmdlqt_cnk_row(i_cnk, v, r, &isn);
      // Checked beforehand (vxlmdlqt_cnk_decimals_fit): the value fits.
      if (shift != 0)
        vxlmdlqt_put_decimal_shifted(vxlmdlqt_tmp_row(out, v, o), ob, src, ib, shift, isn);
      else
        vxlmdlqt_widen_value(vxlmdlqt_tmp_row(out, v, o), ob, src, ib, kind, olw, ilw);
      if (nulls != nullptr) set_bit(nulls, o, isn);
    });
  }
  return taken;
}

vxlocot_ret_t vxlmdlqt_meta__copy_cnk_to_cnk(const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i,
                                             vxlodl_cnk *o_cnk, vxlodlma_t *ma) {
  ub4 base = o_cnk->nrow_vxlodl_cnk;
  for (ub4 v = 0; v < o_cnk->nvec_vxlodl_cnk; v++)
    if (!vxlmdlqt_cnk_copy_rows(o_cnk, v, base, i_cnk, i_start, n_i, ma)) return FNOMEM_VXLOCOT_RET;
  vxlmdlqt_cnk_set_rows(o_cnk, base + n_i);
  return OK_VXLOCOT_RET;
}

ub4 vxlmdlqt_meta__copy_tmp_to_tmp(ub1 *const *data, ub1 *const *data_nullbv, const vxlodl_cnk *cnk,
                                   ub4 i_start, ub4 n_i, const ub4 *skip, ub4 n_skip,
                                   ub1 *const *out, ub1 *const *out_nullbv, ub4 out_start) {
  const ub4 nvec = cnk->nvec_vxlodl_cnk;
  ub4 o = out_start;
  ub4 s = 0;
  for (ub4 r = i_start; r < i_start + n_i; r++) {
    while (s < n_skip && skip[s] < r) s++;
    if (s < n_skip && skip[s] == r) continue;
    for (ub4 v = 0; v < nvec; v++) {
      const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
      const ub4 w = vec_bytes(vec);
      memcpy(out[v] + static_cast<size_t>(o) * w, data[v] + static_cast<size_t>(r) * w, w);
      if (vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec) && out_nullbv[v] != nullptr)
        set_bit(out_nullbv[v], o, tmp_is_null(data_nullbv, v, r));
    }
    o++;
  }
  return o - out_start;
}

void vxlmdlqt_meta_print_tmp_data_vec(ub1 *const *tmp, ub4 nrows, const vxlodl_cnk *cnk) {
  if (!vxlglog_get_target_by_severity_component(VXLGLOG_DATA_COMP, VXLGLOG_NOTE)) return;
  for (ub4 v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Vector %d:", static_cast<int>(v));
    const ub4 w = vec_bytes(cnk->vecs_vxlodl_cnk[v]);
    for (ub4 r = 0; r < nrows; r++) {
      long long x = 0;
      memcpy(&x, tmp[v] + static_cast<size_t>(r) * w, w < 8 ? w : 8);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "%lld", x);
    }
  }
}
