// Network chunk writer, checked reader, packet locator, estimate and printer.
#include "colstore/chunks/network_chunk.h"

#include <cstring>

#include "base/logging.h"
#include "colstore/chunks/load_protocol.h"
#include "types/dictionary_layouts.h"

namespace {

// Load-protocol header fields, read by offset: a packet may sit at any address.
constexpr size_t kNhdrSize = sizeof(vxlodl_nhdr);
constexpr size_t kNhdrTypeOff = offsetof(vxlodl_nhdr, type_vxlodl_nhdr);
constexpr size_t kNhdrOidOff = offsetof(vxlodl_nhdr, oid_vxlodl_nhdr);
constexpr size_t kNhdrPidOff = offsetof(vxlodl_nhdr, pid_vxlodl_nhdr);
constexpr size_t kNhdrPcktSzOff = offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr);
constexpr size_t kNhdrEotOff = offsetof(vxlodl_nhdr, eot_vxlodl_nhdr);
constexpr size_t kNvhdrSzOff = offsetof(vxlodl_nvhdr, sz_vxlodl_nvhdr);
constexpr size_t kNvhdrMinSize = VXLODL_NVHDR_SIZEOF(0);
constexpr size_t kNmhdrSize = sizeof(vxlodl_nmhdr);
constexpr size_t kNmhdrDidOff = offsetof(vxlodl_nmhdr, did_vxlodl_nmhdr);

constexpr ub4 kNcnkHead = 28;  // fixed part of the chunk head
constexpr ub4 kNvecHead = 24;  // fixed part of a vector head

// Wire fields are read and written through byte copies: a packet may sit at
// any address.
ub2 rd2(const ub1 *p) {
  ub2 v;
  memcpy(&v, p, 2);
  return v;
}
ub4 rd4(const ub1 *p) {
  ub4 v;
  memcpy(&v, p, 4);
  return v;
}
ub8 rd8(const ub1 *p) {
  ub8 v;
  memcpy(&v, p, 8);
  return v;
}
void wr2(ub1 *p, ub2 v) {
  memcpy(p, &v, 2);
}
void wr4(ub1 *p, ub4 v) {
  memcpy(p, &v, 4);
}

bool kind_on_wire(ub4 kind) {
  return kind < VXLOTP_ETYPE_MAX && kind != VXLOTP_ETYPE_ARLE && kind != VXLOTP_ETYPE_CONST;
}

bool lawidth_ok(ub4 lw) {
  return lw == VXLOTP_LAW_ONE || lw == VXLOTP_LAW_TWO || lw == VXLOTP_LAW_FOUR ||
         lw == VXLOTP_LAW_EIGHT;
}

// Length arrays that a VAR header's rows need, counted in 64 bits (the
// value types' 32-bit count can wrap for huge row counts).
ub8 var_nbuf64(ub4 rows, ub4 lw, ub4 lvb) {
  return rows == 0 ? 0 : (static_cast<ub8>(rows) - 1) * lw / lvb + 1;
}

// ---- Writer sizing ----

struct VecPlan {
  ub8 head;    // bytes of the network vector head
  ub4 var_nb;  // VAR length arrays that go on the wire
};

vxlocot_ret_t plan_vec(VecPlan *plan, const vxlodl_vec *vec) {
  const vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
  if (ehs == nullptr) return ERANGE_VXLOCOT_RET;
  ub8 hdr_bytes = 0;
  for (ub2 j = 0; j < ehs->nenc_vxlotp_ehs; j++) {
    const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[j];
    if (eh == nullptr) return ERANGE_VXLOCOT_RET;
    if (!kind_on_wire(eh->type_vxlotp_eh)) return FUNKNOWN_VXLOCOT_RET;
    hdr_bytes += VXLODL_ALIGN_NUM_8BYTES(vxlotp_eh_size(eh->type_vxlotp_eh));
  }
  if (vec->nbuf_vxlodl_vec > 0xFFFF) return ERANGE_VXLOCOT_RET;
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++) {
    if (vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb == nullptr) return ERANGE_VXLOCOT_RET;
  }
  plan->head = VXLODL_NVEC_SIZEOF(ehs->nenc_vxlotp_ehs, vec->nbuf_vxlodl_vec, hdr_bytes);
  plan->var_nb = 0;
  if (const vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec)) {
    if (veh->nprows_vxlotp_eh_var > 0) {
      ub4 lw = veh->lawidth_vxlotp_eh_var, lvb = veh->vbsize_vxlotp_eh_var;
      if (!lawidth_ok(lw) || lvb < lw || lvb > vec->vb_size_vxlodl_vec) return ERANGE_VXLOCOT_RET;
      ub8 nb = var_nbuf64(veh->nprows_vxlotp_eh_var, lw, lvb);
      if (nb > VXLOTP_VAR_LEN_VB_MAX) return ERANGE_VXLOCOT_RET;
      for (ub4 j = 0; j < nb; j++) {
        if (veh->vbs_vxlotp_eh_var[j] == nullptr) return ERANGE_VXLOCOT_RET;
      }
      plan->var_nb = static_cast<ub4>(nb);
    }
  }
  return OK_VXLOCOT_RET;
}

ub8 vec_data_bytes(const VecPlan &plan, const vxlodl_vec *vec) {
  return (static_cast<ub8>(plan.var_nb) + vec->nbuf_vxlodl_vec) * vec->vb_size_vxlodl_vec;
}

// Writes a planned vector head at out (room checked by the caller).
void write_nvec_head(ub1 *out, const vxlodl_vec *vec, const VecPlan &plan) {
  const vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
  ub2 nenc = ehs->nenc_vxlotp_ehs;
  ub2 nbuf = static_cast<ub2>(vec->nbuf_vxlodl_vec);
  memset(out, 0, plan.head);
  wr4(out + 0, vec->nprows_vxlodl_vec);
  wr4(out + 4, vec->nlrows_vxlodl_vec);
  wr4(out + 8, vec->vb_size_vxlodl_vec);
  wr2(out + 12, nenc);
  wr2(out + 14, nbuf);
  wr2(out + 16, nbuf);
  ub8 pos = VXLODL_NVEC_ENCHEADERS_OFFSET(nenc);
  for (ub2 j = 0; j < nenc; j++) {
    const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[j];
    size_t size = vxlotp_eh_size(eh->type_vxlotp_eh);
    wr4(out + kNvecHead + 4 * j, static_cast<ub4>(pos));
    memcpy(out + pos, eh, size);
    if (eh->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
      auto *copy = reinterpret_cast<vxlotp_eh_var *>(out + pos);
      vxlotp_eh_var tmp;
      memcpy(&tmp, copy, sizeof(tmp));
      // Only the top header's length arrays travel in the data area.
      tmp.nbuf_vxlotp_eh_var = static_cast<ub2>(j == 0 ? plan.var_nb : 0);
      // Offsets are placed by the chunk writer; addresses mean nothing on the wire.
      memset(tmp.vbos_vxlotp_eh_var, 0, sizeof(tmp.vbos_vxlotp_eh_var));
      memset(tmp.vbs_vxlotp_eh_var, 0, sizeof(tmp.vbs_vxlotp_eh_var));
      memcpy(copy, &tmp, sizeof(tmp));
    }
    pos += VXLODL_ALIGN_NUM_8BYTES(size);
  }
  wr4(out + 20, static_cast<ub4>(pos));
}

// Copies a planned vector's data at out (room checked by the caller).
void write_nvec_data(ub1 *out, const vxlodl_vec *vec, const VecPlan &plan) {
  ub4 vb = vec->vb_size_vxlodl_vec;
  if (const vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec)) {
    ub4 lvb = veh->vbsize_vxlotp_eh_var;
    for (ub4 j = 0; j < plan.var_nb; j++, out += vb) {
      memcpy(out, veh->vbs_vxlotp_eh_var[j], lvb);
      memset(out + lvb, 0, vb - lvb);
    }
    for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++, out += vb) {
      memcpy(out, vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb, vb);
    }
    return;
  }
  ub8 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
  bool whole = w == 0 || vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec);
  ub8 rpb = whole ? 0 : 8ull * vb / w;
  ub8 rows_left = vec->nprows_vxlodl_vec;
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++, out += vb) {
    const void *src = vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb;
    ub8 n = vb;
    // The NULL bitmap sits at the buffer's end, so buffers with NULLs go
    // whole; others only up to their rows.
    if (!whole) {
      ub8 rows = rows_left < rpb ? rows_left : rpb;
      rows_left -= rows;
      n = (rows * w + 7) / 8;
      if (n > vb) n = vb;
    }
    memcpy(out, src, n);
    memset(out + n, 0, vb - n);
  }
}

// ---- Reader checks ----

struct NvecInfo {
  ub4 nprows, nlrows, vb_size;
  ub2 nenc, nbuf;
  ub4 width;     // stack width in bits
  ub4 var_nb;    // length arrays of a VAR top header
  ub4 var_lvb;   // bytes of each of those length arrays
  ub8 head_end;  // bytes from the vector's start to the end of its reserved offset array
};

// Header-kind field checks, and the stack width a top header gives.
vxlocot_ret_t check_header(const ub1 *h, ub4 kind, ub8 *width, const char **why) {
  ub8 w = 0;
  switch (kind) {
    case VXLOTP_ETYPE_DSB: {
      ub4 bw = rd4(h + offsetof(vxlotp_eh_dsb, width_vxlotp_eh_dsb));
      if (bw != 1 && bw != 2 && bw != 4 && bw != 8 && bw != 16 && bw != 32) {
        *why = "decimal width";
        return ERANGE_VXLOCOT_RET;
      }
      // Kernels scale by powers of ten within the type's exponent range; an exponent past it
      // would be passed on to the host as it came, naming no decimal it can hold.
      const sb1 exp = static_cast<sb1>(h[offsetof(vxlotp_eh_dsb, exp_vxlotp_eh_dsb)]);
      if (exp < VXLOTP_DSBE_MIN || exp > VXLOTP_DSBE_MAX) {
        *why = "decimal exponent";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * bw;
      break;
    }
    case VXLOTP_ETYPE_INTEGER: {
      ub4 bw = rd4(h + offsetof(vxlotp_eh_inum, width_vxlotp_eh_inum));
      if (bw != 1 && bw != 2 && bw != 4 && bw != 8) {
        *why = "integer width";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * bw;
      break;
    }
    case VXLOTP_ETYPE_FLOATING: {
      ub4 bw = rd4(h + offsetof(vxlotp_eh_fnum, width_vxlotp_eh_fnum));
      if (bw != 4 && bw != 8) {
        *why = "floating width";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * bw;
      break;
    }
    case VXLOTP_ETYPE_VAR:
      w = 0;
      break;
    case VXLOTP_ETYPE_PVAR: {
      // The kernels read the length in front of each slot at one of the four widths.
      const ub4 lw = rd4(h + offsetof(vxlotp_eh_pvar, length_width_vxlotp_eh_pvar));
      if (!lawidth_ok(lw)) {
        *why = "padded length width";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull *
          (static_cast<ub8>(rd4(h + offsetof(vxlotp_eh_pvar, max_width_vxlotp_eh_pvar))) + lw);
      break;
    }
    case VXLOTP_ETYPE_FIX:
      w = 8ull * rd2(h + offsetof(vxlotp_eh_fix, width_vxlotp_eh_fix));
      break;
    case VXLOTP_ETYPE_ROWID: {
      // The kernels read every row id as an 8-byte number, the chunk's buffers at the header's
      // width: a narrower header would have rows read and written 8 bytes each past the values.
      const ub4 bw = rd2(h + offsetof(vxlotp_eh_rowid, width_vxlotp_eh_rowid));
      if (bw != sizeof(ub8)) {
        *why = "row id width";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * bw;
      break;
    }
    case VXLOTP_ETYPE_DATE: {
      // The date type picks the values' form and the kernels that read them: a header naming
      // none would load, and every query over the column would be refused.
      const ub4 dt = rd4(h + offsetof(vxlotp_eh_date, type_vxlotp_eh_date));
      if (dt == VXLOTP_DATE_INVALID || dt >= VXLOTP_DATE_MAX) {
        *why = "date type";
        return ERANGE_VXLOCOT_RET;
      }
      // The kernels step through the values at the date type's width, the chunk's buffers at
      // the header's: the two must agree, or rows are read from the wrong bytes and past the
      // buffers' ends.
      const ub4 bw = rd2(h + offsetof(vxlotp_eh_date, width_vxlotp_eh_date));
      if (bw != vxlotp_date_type_width(dt)) {
        *why = "date width";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * bw;
      break;
    }
    case VXLOTP_ETYPE_DICT: {
      ub4 wt = rd4(h + offsetof(vxlotp_eh_dict, dictwt_vxlotp_eh_dict));
      if (wt == VXLOTPDT_DICTWT_INVAL || wt >= VXLOTPDT_DICTWT_MAX) {
        *why = "dictionary layout";
        return ERANGE_VXLOCOT_RET;
      }
      w = 8ull * static_cast<ub8>(vxlotpdt_dictwt_bytes[wt]);
      break;
    }
    case VXLOTP_ETYPE_BV:
      w = 1;
      break;
    case VXLOTP_ETYPE_BITS:
      w = h[offsetof(vxlotp_eh_bits, numbits_vxlotp_eh_bits)];
      break;
    default:
      *why = "encoding kind";
      return FUNKNOWN_VXLOCOT_RET;
  }
  if (kind != VXLOTP_ETYPE_VAR && (w == 0 || w > 0xFFFFFFFFull)) {
    *why = "value width";
    return ERANGE_VXLOCOT_RET;
  }
  *width = w;
  return OK_VXLOCOT_RET;
}

// Packs rows values of the lengths in the arrays (entries of type T, lvb
// bytes an array) into nbuf buffers of vb bytes as the layout does; false
// when a value is longer than the header's max width or a buffer, or the buffers run out.
// Readers size padded gathers, sort keys and result slots by the max width: a longer value
// would be cut or overrun them.
template <typename T>
bool walk_lengths(const ub1 *const *arrays, ub4 rows, ub4 lvb, ub4 vb, ub4 nbuf, ub4 max_width,
                  const char **why) {
  const ub4 per_array = lvb / sizeof(T);
  const T sentinel = static_cast<T>(~static_cast<T>(0));
  ub8 cb = 0, off = 0;
  ub4 r = 0;
  for (ub4 j = 0; r < rows; j++) {
    const ub1 *la = arrays[j];
    ub4 n = rows - r < per_array ? rows - r : per_array;
    for (ub4 e = 0; e < n; e++) {
      T v;
      memcpy(&v, la + static_cast<size_t>(e) * sizeof(T), sizeof(T));
      if (v == sentinel || v == 0) continue;
      if (v > max_width) {
        *why = "value length for the header's max width";
        return false;
      }
      if (v > vb) {
        *why = "value length";
        return false;
      }
      if (off + v > vb) {
        cb++;
        off = 0;
      }
      off += v;
    }
    r += n;
  }
  if (off > 0 && cb >= nbuf) {
    *why = "values past the buffers";
    return false;
  }
  return true;
}

// The VAR header at h (hoff bytes into a vector of len bytes): its length
// arrays lie in the bytes; for the top header also every row's value fits the
// vector's buffers as the layout packs them.
vxlocot_ret_t check_var(const ub1 *h, ub8 hoff, ub8 len, ub8 data_start, bool top,
                        const NvecInfo &vi, ub4 *nb_out, const char **why) {
  vxlotp_eh_var veh;
  memcpy(&veh, h, sizeof(veh));
  ub4 nb = veh.nbuf_vxlotp_eh_var;
  if (nb > VXLOTP_VAR_LEN_VB_MAX) {
    *why = "length arrays";
    return ERANGE_VXLOCOT_RET;
  }
  ub4 lw = veh.lawidth_vxlotp_eh_var, lvb = veh.vbsize_vxlotp_eh_var;
  ub4 rows = veh.nprows_vxlotp_eh_var;
  if (rows > 0 || nb > 0) {
    if (!lawidth_ok(lw) || lvb < lw || lvb % lw != 0) {
      *why = "length array layout";
      return ERANGE_VXLOCOT_RET;
    }
  }
  // Counted in 64 bits: the 32-bit count of the value types can wrap here.
  for (ub4 j = 0; j < nb; j++) {
    ub8 at = hoff + veh.vbos_vxlotp_eh_var[j];
    if (at < data_start || at + static_cast<ub8>(lvb) > len) {
      *why = "length array offset";
      return ERANGE_VXLOCOT_RET;
    }
  }
  *nb_out = nb;
  if (!top) return OK_VXLOCOT_RET;
  if (var_nbuf64(rows, lw, lvb) > nb) {
    *why = "length arrays for the rows";
    return ERANGE_VXLOCOT_RET;
  }
  if (vi.nprows > rows) {
    *why = "rows without lengths";
    return ERANGE_VXLOCOT_RET;
  }
  // Walk the lengths as a reader of the column will.
  const ub1 *arrays[VXLOTP_VAR_LEN_VB_MAX];
  for (ub4 j = 0; j < nb; j++) arrays[j] = h + veh.vbos_vxlotp_eh_var[j];
  const ub4 mw = veh.max_width_vxlotp_eh_var;
  bool ok;
  switch (lw) {
    case 1:
      ok = walk_lengths<ub1>(arrays, rows, lvb, vi.vb_size, vi.nbuf, mw, why);
      break;
    case 2:
      ok = walk_lengths<ub2>(arrays, rows, lvb, vi.vb_size, vi.nbuf, mw, why);
      break;
    case 4:
      ok = walk_lengths<ub4>(arrays, rows, lvb, vi.vb_size, vi.nbuf, mw, why);
      break;
    default:
      ok = walk_lengths<ub8>(arrays, rows, lvb, vi.vb_size, vi.nbuf, mw, why);
      break;
  }
  return ok ? OK_VXLOCOT_RET : ERANGE_VXLOCOT_RET;
}

// Every slot of a padded top header (at h) holds a length its slot can take, or the all-ones
// NULL length: readers of the column copy and compare as many bytes as the length names.
template <typename T>
bool walk_slots(const ub1 *p, const NvecInfo &vi, ub8 boff, ub4 max_width, bool nulls,
                const char **why) {
  const ub8 slot = sizeof(T) + static_cast<ub8>(max_width);
  const ub8 per_buf = 8ull * vi.vb_size / (8 * slot + (nulls ? 1 : 0));
  const T sentinel = static_cast<T>(~static_cast<T>(0));
  for (ub4 r = 0; r < vi.nprows; r++) {
    const ub1 *buf = p + rd4(p + boff + 4ull * (r / per_buf));
    T len;
    memcpy(&len, buf + (r % per_buf) * slot, sizeof(T));
    if (len != sentinel && len > max_width) {
      *why = "padded value length";
      return false;
    }
  }
  return true;
}

vxlocot_ret_t check_pvar_slots(const ub1 *p, const ub1 *h, const NvecInfo &vi, ub8 boff,
                               const char **why) {
  const ub4 lw = rd4(h + offsetof(vxlotp_eh_pvar, length_width_vxlotp_eh_pvar));
  const ub4 mw = rd4(h + offsetof(vxlotp_eh_pvar, max_width_vxlotp_eh_pvar));
  const bool nulls = h[offsetof(vxlotp_eh, has_nulls_vxlotp_eh)] != 0;
  bool ok;
  switch (lw) {
    case 1:
      ok = walk_slots<ub1>(p, vi, boff, mw, nulls, why);
      break;
    case 2:
      ok = walk_slots<ub2>(p, vi, boff, mw, nulls, why);
      break;
    case 4:
      ok = walk_slots<ub4>(p, vi, boff, mw, nulls, why);
      break;
    default:
      ok = walk_slots<ub8>(p, vi, boff, mw, nulls, why);
      break;
  }
  return ok ? OK_VXLOCOT_RET : ERANGE_VXLOCOT_RET;
}

// The network vector at p, with len bytes from it to the end of its chunk.
// Its head (fixed part, header offsets, encoding headers, the buffer-offset
// array reserved for alloc_nbuf entries) comes first, in that order; its
// buffers and length arrays lie in the data area, which begins at data_from
// bytes from the vector (the chunk's metadata size), or right after the
// vector's own head when data_from is 0 (a vector read on its own).
vxlocot_ret_t check_nvec(NvecInfo *vi, const ub1 *p, ub8 len, ub8 data_from, const char **why) {
  if (len < kNvecHead) {
    *why = "vector head length";
    return ERANGE_VXLOCOT_RET;
  }
  vi->nprows = rd4(p + 0);
  vi->nlrows = rd4(p + 4);
  vi->vb_size = rd4(p + 8);
  vi->nenc = rd2(p + 12);
  vi->nbuf = rd2(p + 14);
  ub2 alloc_nbuf = rd2(p + 16);
  ub8 boff = rd4(p + 20);
  vi->var_nb = 0;
  vi->var_lvb = 0;
  if (vi->nlrows != vi->nprows) {
    *why = "logical row count";
    return ERANGE_VXLOCOT_RET;
  }
  const ub8 hdrs_at = VXLODL_NVEC_ENCHEADERS_OFFSET(vi->nenc);
  if (vi->nenc == 0 || hdrs_at > len) {
    *why = "encoding header count";
    return ERANGE_VXLOCOT_RET;
  }
  if (vi->nbuf > alloc_nbuf || vi->nbuf > VXLODL_VEC_MAX_VB_CNK) {
    *why = "buffer count";
    return ERANGE_VXLOCOT_RET;
  }
  // Writers of a chunk's later rows take buffers of this size, so it is checked whether or not
  // the vector has buffers yet.
  if (vi->vb_size == 0) {
    *why = "buffer size";
    return ERANGE_VXLOCOT_RET;
  }
  if (boff < hdrs_at || boff % 4 != 0 || boff + 4ull * vi->nbuf > len) {
    *why = "buffer offset array";
    return ERANGE_VXLOCOT_RET;
  }
  // The whole reservation belongs to the head, which ends where the data
  // area begins at the latest.
  vi->head_end = boff + 4ull * alloc_nbuf;
  const ub8 data_start = data_from == 0 ? vi->head_end : data_from;
  if (vi->head_end > data_start || vi->head_end > len) {
    *why = "reserved buffer count";
    return ERANGE_VXLOCOT_RET;
  }
  for (ub2 i = 0; i < vi->nbuf; i++) {
    ub8 at = rd4(p + boff + 4ull * i);
    if (at < data_start || at + static_cast<ub8>(vi->vb_size) > len) {
      *why = "buffer offset";
      return ERANGE_VXLOCOT_RET;
    }
  }
  bool top_nulls = false;
  ub4 top_kind = 0;
  for (ub2 j = 0; j < vi->nenc; j++) {
    ub8 hoff = rd4(p + kNvecHead + 4ull * j);
    if (hoff < hdrs_at || hoff + sizeof(vxlotp_eh) > boff) {
      *why = "encoding header offset";
      return ERANGE_VXLOCOT_RET;
    }
    ub4 kind = rd4(p + hoff);
    if (!kind_on_wire(kind)) {
      *why = "encoding kind";
      return FUNKNOWN_VXLOCOT_RET;
    }
    if (hoff + vxlotp_eh_size(static_cast<vxlotp_etype>(kind)) > boff) {
      *why = "encoding header length";
      return ERANGE_VXLOCOT_RET;
    }
    ub8 w;
    vxlocot_ret_t ret = check_header(p + hoff, kind, &w, why);
    if (ret != OK_VXLOCOT_RET) return ret;
    if (j == 0) {
      vi->width = static_cast<ub4>(w);
      top_kind = kind;
      top_nulls = p[hoff + offsetof(vxlotp_eh, has_nulls_vxlotp_eh)] != 0;
    }
    if (kind == VXLOTP_ETYPE_VAR) {
      ub4 nb;
      ret = check_var(p + hoff, hoff, len, data_start, j == 0, *vi, &nb, why);
      if (ret != OK_VXLOCOT_RET) return ret;
      if (j == 0) {
        vi->var_nb = nb;
        vi->var_lvb = rd4(p + hoff + offsetof(vxlotp_eh_var, vbsize_vxlotp_eh_var));
      }
    }
  }
  if (top_kind != VXLOTP_ETYPE_VAR) {
    ub8 per_row = static_cast<ub8>(vi->width) + (top_nulls ? 1 : 0);
    ub8 per_buf = per_row == 0 ? 0 : 8ull * vi->vb_size / per_row;
    if (per_buf == 0) {
      *why = "buffer size below one row";
      return ERANGE_VXLOCOT_RET;
    }
    ub8 capacity = static_cast<ub8>(vi->nbuf) * per_buf;
    if (vi->nprows > capacity) {
      *why = "rows past the buffers";
      return ERANGE_VXLOCOT_RET;
    }
    if (top_kind == VXLOTP_ETYPE_PVAR)
      return check_pvar_slots(p, p + rd4(p + kNvecHead), *vi, boff, why);
  }
  return OK_VXLOCOT_RET;
}

// Builds a vector over checked bytes; NULL when memory runs out.
vxlodl_vec *build_vec(ub1 *p, const NvecInfo &vi, ub2 pp, vxlodlma_t *ma) {
  vxlodl_vec *vec = vxlodl_vec_alloc(vi.nenc, pp, vi.vb_size, ma);
  if (vec == nullptr) return nullptr;
  vxlodl_vec_init(vec, vi.nenc);
  vec->nlrows_vxlodl_vec = vi.nlrows;
  vec->nprows_vxlodl_vec = vi.nprows;
  ub4 boff = rd4(p + 20);
  for (ub2 i = 0; i < vi.nbuf; i++) {
    void *rec = nullptr;
    if (vxlodlma_alloc(&rec, sizeof(vxlodl_vb), ma, FALSE) != OK_VXLOCOT_RET) {
      vxlodl_vec_destroy_nw(vec, ma);
      return nullptr;
    }
    auto *vb = static_cast<vxlodl_vb *>(rec);
    vb->data_vxlodl_vb = p + rd4(p + boff + 4u * i);
    if (vxlodl_vec_append_buf(vec, vb, ma) == nullptr) {
      vxlodlma_free(vb, ma);
      vxlodl_vec_destroy_nw(vec, ma);
      return nullptr;
    }
  }
  vxlotp_ehs *ehs = nullptr;
  if (vxlotp_ehs_create(&ehs, vi.nenc, ma) != OK_VXLOCOT_RET) {
    vxlodl_vec_destroy_nw(vec, ma);
    return nullptr;
  }
  vxlodl_vec_set_ehs(vec, ehs);
  for (ub2 j = 0; j < vi.nenc; j++) {
    ub4 hoff = rd4(p + kNvecHead + 4u * j);
    auto kind = static_cast<vxlotp_etype>(rd4(p + hoff));
    vxlotp_eh *eh = vxlotp_eh_alloc(kind, ma);
    if (eh == nullptr) {
      vxlodl_vec_destroy_nw(vec, ma);
      return nullptr;
    }
    memcpy(eh, p + hoff, vxlotp_eh_size(kind));
    ehs->encs_vxlotp_ehs[j] = eh;
    if (kind == VXLOTP_ETYPE_VAR) {
      auto *veh = reinterpret_cast<vxlotp_eh_var *>(eh);
      for (ub4 k = 0; k < VXLOTP_VAR_LEN_VB_MAX; k++) {
        veh->vbs_vxlotp_eh_var[k] =
            k < veh->nbuf_vxlotp_eh_var ? p + hoff + veh->vbos_vxlotp_eh_var[k] : nullptr;
      }
    }
  }
  ehs->width_vxlotp_ehs = vi.width;
  return vec;
}

void refuse_chunk(vxlocot_ret_t *ret, vxlocot_ret_t status, const char *what, ub8 len,
                  const char *why) {
  if (ret != nullptr) *ret = status;
  if (status == FNOMEM_VXLOCOT_RET) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "%s of %llu bytes: out of memory",
                        what, static_cast<unsigned long long>(len));
  } else {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "%s of %llu bytes refused: bad %s",
                        what, static_cast<unsigned long long>(len), why);
  }
}

// Releases a chunk read over a packet without touching the allocation
// record (the caller's) or the packet.
void drop_read_cnk(vxlodl_cnk *cnk, vxlodlma_t *ma) {
  for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    if (cnk->vecs_vxlodl_cnk[v] != nullptr) vxlodl_vec_destroy_nw(cnk->vecs_vxlodl_cnk[v], ma);
  }
  vxlodlma_free(cnk, ma);
}

}  // namespace

// ---- Writers ----

vxlocot_ret_t vxlodl_vec_to_nvec(ub1 **nvecp, vxlocot_size_t *buf_rem, const vxlodl_vec *vec) {
  VecPlan plan;
  vxlocot_ret_t ret = plan_vec(&plan, vec);
  if (ret != OK_VXLOCOT_RET) return ret;
  if (plan.head > *buf_rem) return FNOMEM_VXLOCOT_RET;
  write_nvec_head(*nvecp, vec, plan);
  *nvecp += plan.head;
  *buf_rem -= plan.head;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_vec_to_nvec_data(ub1 **buf, vxlocot_size_t *buf_rem, vxlodl_nvec *nvec,
                                      const vxlodl_vec *vec) {
  (void)nvec;
  VecPlan plan;
  vxlocot_ret_t ret = plan_vec(&plan, vec);
  if (ret != OK_VXLOCOT_RET) return ret;
  ub8 bytes = vec_data_bytes(plan, vec);
  if (bytes > *buf_rem) return FNOMEM_VXLOCOT_RET;
  write_nvec_data(*buf, vec, plan);
  *buf += bytes;
  *buf_rem -= bytes;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cnk_to_ncnk(ub1 **ncnkp, vxlocot_size_t *buf_rem, const vxlodl_cnk *cnk) {
  vxlocot_vid_t nvec = cnk->nvec_vxlodl_cnk;
  ub8 head = VXLODL_NCNK_SIZEOF(nvec);
  ub8 total = head, data_bytes = 0;
  for (vxlocot_vid_t v = 0; v < nvec; v++) {
    VecPlan plan;
    vxlocot_ret_t ret = plan_vec(&plan, cnk->vecs_vxlodl_cnk[v]);
    if (ret != OK_VXLOCOT_RET) return ret;
    total += plan.head;
    data_bytes += vec_data_bytes(plan, cnk->vecs_vxlodl_cnk[v]);
  }
  ub8 meta = total;
  total += data_bytes;
  if (total > *buf_rem) return FNOMEM_VXLOCOT_RET;
  if (total > 0xFFFFFFFFull) return ERANGE_VXLOCOT_RET;  // offsets are 32 bits

  ub1 *base = *ncnkp;
  memset(base + 10, 0, 2);
  memset(base + kNcnkHead, 0, head - kNcnkHead);
  wr4(base + 0, cnk->cid_vxlodl_cnk);
  wr4(base + 4, cnk->nrow_vxlodl_cnk);
  wr2(base + 8, nvec);

  ub8 pos = head;
  for (vxlocot_vid_t v = 0; v < nvec; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    VecPlan plan;
    plan_vec(&plan, vec);
    wr4(base + kNcnkHead + 4u * v, static_cast<ub4>(pos));
    write_nvec_head(base + pos, vec, plan);
    pos += plan.head;
  }

  // Place the data: per vector its length arrays, then its value buffers.
  // Positions run in bytes, as vectors may differ in buffer size.
  ub8 k = 0, data = pos, dpos = pos;
  pos = head;
  for (vxlocot_vid_t v = 0; v < nvec; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    VecPlan plan;
    plan_vec(&plan, vec);
    ub1 *nv = base + pos;
    ub8 vb = vec->vb_size_vxlodl_vec;
    if (vxlotp_ehs_is_var(vec->estack_vxlodl_vec)) {
      ub8 hpos = pos + rd4(nv + kNvecHead);
      for (ub4 j = 0; j < plan.var_nb; j++, dpos += vb) {
        wr4(base + hpos + offsetof(vxlotp_eh_var, vbos_vxlotp_eh_var) + 4u * j,
            static_cast<ub4>(dpos - hpos));
      }
      k += plan.var_nb;
    }
    ub1 *boffs = nv + rd4(nv + 20);
    for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++, dpos += vb) {
      wr4(boffs + 4u * i, static_cast<ub4>(dpos - pos));
    }
    k += vec->nbuf_vxlodl_vec;
    pos += plan.head;
  }
  wr4(base + 24, static_cast<ub4>(meta));
  wr4(base + 12, static_cast<ub4>(k));

  ub1 *out = base + data;
  for (vxlocot_vid_t v = 0; v < nvec; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    VecPlan plan;
    plan_vec(&plan, vec);
    write_nvec_data(out, vec, plan);
    out += vec_data_bytes(plan, vec);
  }
  *ncnkp += total;
  *buf_rem -= total;
  return OK_VXLOCOT_RET;
}

// ---- Readers ----

vxlodl_vec *vxlodl_nvec_to_vec(vxlodl_nvec *nvec, vxlocot_size_t nvec_len, ub2 pp, vxlodlma_t *ma,
                               vxlocot_ret_t *ret) {
  auto *p = reinterpret_cast<ub1 *>(nvec);
  NvecInfo vi;
  const char *why = "";
  vxlocot_ret_t st = check_nvec(&vi, p, nvec_len, 0, &why);
  if (st != OK_VXLOCOT_RET) {
    refuse_chunk(ret, st, "Network vector", nvec_len, why);
    return nullptr;
  }
  vxlodl_vec *vec = build_vec(p, vi, pp, ma);
  if (vec == nullptr) {
    refuse_chunk(ret, FNOMEM_VXLOCOT_RET, "Network vector", nvec_len, why);
    return nullptr;
  }
  if (ret != nullptr) *ret = OK_VXLOCOT_RET;
  return vec;
}

vxlodl_cnk *vxlodl_ncnk_to_cnk(vxlodl_ncnk *ncnk, vxlocot_size_t ncnk_len, vxlodl_cnk_ainf_t *ainf,
                               ub2 pp, vxlodlma_t *ma, vxlocot_ret_t *ret) {
  auto *p = reinterpret_cast<ub1 *>(ncnk);
  const char *why = "";
  vxlocot_ret_t st = OK_VXLOCOT_RET;
  if (ncnk_len < kNcnkHead) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Network chunk", ncnk_len, "chunk head length");
    return nullptr;
  }
  ub2 nvec = rd2(p + 8);
  ub8 head = VXLODL_NCNK_SIZEOF(nvec);
  if (head > ncnk_len) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Network chunk", ncnk_len, "vector count");
    return nullptr;
  }
  ub4 nrow = rd4(p + 4);
  // Rows live in the vectors: rows without any vector would be counted in the partition and
  // read by nothing.
  if (nvec == 0 && nrow != 0) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Network chunk", ncnk_len, "row count");
    return nullptr;
  }
  // The heads fill the metadata area, the buffers the data area behind it.
  ub8 meta = rd4(p + 24);
  if (meta < head || meta > ncnk_len) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Network chunk", ncnk_len, "metadata size");
    return nullptr;
  }
  ub8 nvbuf = 0, data_bytes = 0;
  // Everything is checked before the chunk is built; the vector summaries
  // are kept so that nothing is checked twice.
  NvecInfo *infos = nullptr;
  if (nvec > 0 && vxlodlma_alloc(reinterpret_cast<void **>(&infos), sizeof(NvecInfo) * nvec, ma,
                                 FALSE) != OK_VXLOCOT_RET) {
    refuse_chunk(ret, FNOMEM_VXLOCOT_RET, "Network chunk", ncnk_len, why);
    return nullptr;
  }
  // Vectors follow each other in vector order, each head after the last.
  ub8 heads_end = head;
  for (ub2 v = 0; v < nvec; v++) {
    ub8 off = rd4(p + kNcnkHead + 4u * v);
    if (off < heads_end || off >= meta) {
      st = ERANGE_VXLOCOT_RET;
      why = "vector offset";
      break;
    }
    st = check_nvec(&infos[v], p + off, ncnk_len - off, meta - off, &why);
    if (st != OK_VXLOCOT_RET) break;
    heads_end = off + infos[v].head_end;
    // Every vector holds every row of the chunk, no more and no fewer.
    if (infos[v].nprows != nrow) {
      st = ERANGE_VXLOCOT_RET;
      why = "row count";
      break;
    }
    nvbuf += static_cast<ub8>(infos[v].var_nb) + infos[v].nbuf;
    data_bytes += static_cast<ub8>(infos[v].var_nb) * infos[v].var_lvb +
                  static_cast<ub8>(infos[v].nbuf) * infos[v].vb_size;
  }
  if (st == OK_VXLOCOT_RET && nvbuf != rd4(p + 12)) {
    st = ERANGE_VXLOCOT_RET;
    why = "data buffer count";
  }
  // The data area has room for every buffer the vectors claim, so a chunk
  // never stands for more bytes than its packet carries.
  if (st == OK_VXLOCOT_RET && data_bytes > ncnk_len - meta) {
    st = ERANGE_VXLOCOT_RET;
    why = "data area size";
  }
  vxlodl_cnk *cnk = nullptr;
  if (st == OK_VXLOCOT_RET &&
      vxlodl_cnk_create(&cnk, rd4(p + 0), nvec, ainf, ma) != OK_VXLOCOT_RET) {
    st = FNOMEM_VXLOCOT_RET;
  }
  if (st == OK_VXLOCOT_RET) {
    vxlodl_cnk_set_nrow(cnk, nrow);
    for (ub2 v = 0; v < nvec; v++) {
      vxlodl_vec *vec = build_vec(p + rd4(p + kNcnkHead + 4u * v), infos[v], pp, ma);
      if (vec == nullptr) {
        drop_read_cnk(cnk, ma);
        cnk = nullptr;
        st = FNOMEM_VXLOCOT_RET;
        break;
      }
      vxlodl_cnk_set_vec(cnk, vec, v);
    }
  }
  if (infos != nullptr) vxlodlma_free(infos, ma);
  if (st != OK_VXLOCOT_RET) {
    refuse_chunk(ret, st, "Network chunk", ncnk_len, why);
    return nullptr;
  }
  if (ret != nullptr) *ret = OK_VXLOCOT_RET;
  return cnk;
}

vxlodl_ncnk *vxlodl_nhdr_get_ncnk(void *hdr, vxlocot_size_t pckt_len, vxlocot_size_t *ncnk_len,
                                  vxlocot_ret_t *ret) {
  auto *p = static_cast<ub1 *>(hdr);
  if (pckt_len < kNhdrSize) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Load packet", pckt_len, "header length");
    return nullptr;
  }
  if (rd4(p) != VXLODL_NMAGIC || rd4(p + 4) != VXLODL_NVER) {
    refuse_chunk(ret, FUNKNOWN_VXLOCOT_RET, "Load packet", pckt_len, "magic or version");
    return nullptr;
  }
  ub8 off;
  switch (rd4(p + kNhdrTypeOff)) {
    case REL_VXLODL_NMSGT:
      off = kNhdrSize;
      break;
    case VER_VXLODL_NMSGT:
      if (pckt_len < kNvhdrSzOff + 4) {
        refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Load packet", pckt_len, "versioned header length");
        return nullptr;
      }
      off = rd4(p + kNvhdrSzOff);
      if (off < kNvhdrMinSize || off % 8 != 0) {
        refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Load packet", pckt_len, "versioned header size");
        return nullptr;
      }
      break;
    case MAP_VXLODL_NMSGT:
      off = kNmhdrSize;
      break;
    default:
      refuse_chunk(ret, FUNKNOWN_VXLOCOT_RET, "Load packet", pckt_len,
                   "message type for chunk data");
      return nullptr;
  }
  if (off > pckt_len) {
    refuse_chunk(ret, ERANGE_VXLOCOT_RET, "Load packet", pckt_len, "network chunk offset");
    return nullptr;
  }
  *ncnk_len = pckt_len - off;
  if (ret != nullptr) *ret = OK_VXLOCOT_RET;
  return reinterpret_cast<vxlodl_ncnk *>(p + off);
}

vxlodl_cnk *vxlodl_nhdr_get_cnk(void *hdr, vxlocot_size_t pckt_len, vxlodl_cnk_ainf_t *ainf, ub2 pp,
                                vxlodlma_t *ma, vxlocot_ret_t *ret) {
  vxlocot_size_t len = 0;
  vxlodl_ncnk *ncnk = vxlodl_nhdr_get_ncnk(hdr, pckt_len, &len, ret);
  if (ncnk == nullptr) return nullptr;
  return vxlodl_ncnk_to_cnk(ncnk, len, ainf, pp, ma, ret);
}

// ---- Estimates ----

ub4 vxlodl_get_enchdr_size(vxlotp_etype enc) {
  static const ub4 sizes[VXLOTP_ETYPE_MAX] = {16, 232, 20, 12, 16, 32, 0, 8, 0, 12, 16, 12, 12};
  return enc < VXLOTP_ETYPE_MAX ? sizes[enc] : 0;
}

ub4 vxlodl_nett_hdrsize_calc(vxlocot_vid_t nvec, vxlotp_ehs *const *vec_ehs, ub4 chnksize,
                             ub4 vbsize) {
  if (vbsize == 0) return 0;
  // Signed 64-bit throughout: the shares can go negative for small packets.
  sb8 total = chnksize / vbsize;
  sb8 nvar = 0, wsum = 0;
  for (vxlocot_vid_t c = 0; c < nvec; c++) {
    const vxlotp_eh *top = vxlotp_ehs_top(vec_ehs[c]);
    if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
      nvar++;
    } else {
      wsum += vec_ehs[c]->width_vxlotp_ehs + (top->has_nulls_vxlotp_eh ? 1 : 0);
    }
  }
  sb8 fixed_bufs = total - 2 * nvar;
  sb8 size = 0;
  for (sb8 d = 1;; d *= 2) {
    size = static_cast<sb8>(VXLODL_NCNK_SIZEOF(nvec));
    sb8 var_share = (total - nvec - nvar + 2) / d;
    for (vxlocot_vid_t c = 0; c < nvec; c++) {
      const vxlotp_eh *top = vxlotp_ehs_top(vec_ehs[c]);
      sb8 g;
      if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
        g = var_share;
      } else {
        sb8 w = vec_ehs[c]->width_vxlotp_ehs + (top->has_nulls_vxlotp_eh ? 1 : 0);
        sb8 num = fixed_bufs * w;
        g = num <= 0 || wsum == 0 ? 0 : (num + wsum - 1) / wsum;
      }
      if (g < 0) g = 0;
      size +=
          32 +
          static_cast<sb8>(VXLODL_ALIGN_NUM_8BYTES(vxlodl_get_enchdr_size(top->type_vxlotp_eh))) +
          static_cast<sb8>(VXLODL_ALIGN_NUM_8BYTES(4 * g));
    }
    size = (size + 1023) / 1024 * 1024;
    if ((static_cast<sb8>(chnksize) - size) / static_cast<sb8>(vbsize) >= nvec + nvar) break;
    // Once the VAR share is 0 further halving changes nothing.
    if (nvar == 0 || var_share <= 0) break;
  }
  return size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<ub4>(size);
}

// ---- Printing ----

vxlocot_ret_t vxlodl_npacket_print(FILE *out, void *nhdr, vxlocot_size_t pckt_len, vxlodlma_t *ma) {
  vxlocot_ret_t st;
  vxlocot_size_t len = 0;
  vxlodl_ncnk *ncnk = vxlodl_nhdr_get_ncnk(nhdr, pckt_len, &len, &st);
  if (ncnk == nullptr) return st;
  const auto *p = static_cast<const ub1 *>(nhdr);
  ub4 type = rd4(p + kNhdrTypeOff);
  fprintf(out, "Mag: %x\n", rd4(p));
  fprintf(out, "Packet Size: %d\n", static_cast<int>(rd4(p + kNhdrPcktSzOff)));
  fprintf(out, "Type: %s\n", vxlodl_nhdr_type_str[type]);
  fprintf(out, "OID: %u\n", rd4(p + kNhdrOidOff));
  fprintf(out, "PID: %lld\n", static_cast<long long>(rd8(p + kNhdrPidOff)));
  fprintf(out, "EOT?:\t%s\n", p[kNhdrEotOff] ? "TRUE" : "FALSE");
  if (type == MAP_VXLODL_NMSGT) {
    fprintf(out, "\nMap for DID: %lld\n", static_cast<long long>(rd8(p + kNmhdrDidOff)));
  }
  vxlodl_cnk_ainf_t *ainf = nullptr;
  if (vxlodl_cnk_ainf_nw_create(&ainf, nullptr, nhdr, nullptr, ma) != OK_VXLOCOT_RET) {
    return FNOMEM_VXLOCOT_RET;
  }
  vxlodl_cnk *cnk = vxlodl_ncnk_to_cnk(ncnk, len, ainf, VXLODL_VEC_PP_CNK, ma, &st);
  if (cnk != nullptr) {
    fprintf(out, "CID:\t%d\n", static_cast<int>(cnk->cid_vxlodl_cnk));
    fprintf(out, "NRow:\t%d\n", static_cast<int>(cnk->nrow_vxlodl_cnk));
    fprintf(out, "NVec:\t%d\n", static_cast<int>(cnk->nvec_vxlodl_cnk));
    for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk && st == OK_VXLOCOT_RET; v++) {
      fprintf(out, "\nVec %d:\n", static_cast<int>(v));
      st = vxlodl_vec_print(out, cnk->vecs_vxlodl_cnk[v]);
    }
    drop_read_cnk(cnk, ma);
  }
  vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, ma);
  vxlodlma_free(ainf, ma);
  return st;
}
