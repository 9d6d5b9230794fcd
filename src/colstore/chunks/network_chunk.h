// Network chunks: the wire form of a chunk, one relocatable byte block that
// load packets, query data and result relations carry.
//
// Layout (little-endian, every offset relative to the structure holding it):
// the chunk head with one offset per network vector; then the network
// vectors (head, encoding headers padded to 8 bytes, buffer-offset array);
// then the data area: per vector in order, first the VAR length arrays (when
// its top header is VAR), then its value buffers, each vb_size bytes.
//
// Reading builds a chunk whose value buffers point into the packet: the
// packet must outlive the chunk. The reader takes bytes from the network:
// every count, offset, length and header kind is checked against the bytes
// it is given before anything is used or allocated, and against the chunk's
// own counts and layout: every vector holds the chunk's rows (physical and
// logical alike), vector heads follow each other inside the metadata area,
// and buffers and length arrays lie in the data area behind it, which has
// room for all of them. A bad packet is refused
// with a status (ERANGE_VXLOCOT_RET for counts, offsets and lengths,
// FUNKNOWN_VXLOCOT_RET for unknown or unsupported kinds and message types,
// FNOMEM_VXLOCOT_RET when memory runs out) and a log line.
//
// Writers are all or nothing: when the whole result does not fit they write
// nothing, leave the cursor and remaining size as they were, and return
// FNOMEM_VXLOCOT_RET. Bytes the layout leaves unused are written as zeros
// (no stale memory goes onto the network), except the chunk head's vbtype
// and max_nvbuf fields, which the caller sets.
//
// Plain functions without state; callable from any core.
#pragma once

#include <cstdio>

#include "base/base_types.h"
#include "colstore/chunks/chunk.h"
#include "types/encoding.h"

#define VXLODL_ALIGN_NUM_8BYTES(n) ((static_cast<ub8>(n) + 7) & ~static_cast<ub8>(7))

typedef enum vxlodl_ncnk_vbtype : ub4 {
  INVALID_VXLODL_NCNK = 0,
  ROWWISE_VXLODL_NCNK = 1,
  COLUMNWISE_VXLODL_NCNK = 2,
  MAX_VXLODL_NCNK = 3,
} vxlodl_ncnk_vbtype;

typedef struct vxlodl_ncnk {
  ub4 cid_vxlodl_ncnk;
  ub4 nrow_vxlodl_ncnk;
  ub2 nvec_vxlodl_ncnk;
  ub2 padding_vxlodl_ncnk;
  ub4 nvbuf_vxlodl_ncnk;  // data buffers, length arrays included
  vxlodl_ncnk_vbtype vbtype_vxlodl_ncnk;
  ub4 max_nvbuf_vxlodl_ncnk;  // buffers the packet has room for
  ub4 meta_size_vxlodl_ncnk;  // bytes from the chunk's start to the first data buffer
  ub4 vecs_vxlodl_ncnk[];     // offset of each network vector from the chunk's start
} vxlodl_ncnk;

typedef struct vxlodl_nvec {
  ub4 nprows_vxlodl_nvec;
  ub4 nlrows_vxlodl_nvec;
  ub4 vb_size_vxlodl_nvec;
  ub2 nenc_vxlodl_nvec;
  ub2 nbuf_vxlodl_nvec;
  ub2 alloc_nbuf_vxlodl_nvec;
  ub2 padding_vxlodl_nvec;
  ub4 boff_offset_vxlodl_nvec;  // from this vector's start to its buffer-offset array
  ub4 enc_stack_vxlodl_nvec[];  // from this vector's start to each encoding header
} vxlodl_nvec;

static_assert(offsetof(vxlodl_ncnk, cid_vxlodl_ncnk) == 0);
static_assert(offsetof(vxlodl_ncnk, nrow_vxlodl_ncnk) == 4);
static_assert(offsetof(vxlodl_ncnk, nvec_vxlodl_ncnk) == 8);
static_assert(offsetof(vxlodl_ncnk, padding_vxlodl_ncnk) == 10);
static_assert(offsetof(vxlodl_ncnk, nvbuf_vxlodl_ncnk) == 12);
static_assert(offsetof(vxlodl_ncnk, vbtype_vxlodl_ncnk) == 16);
static_assert(offsetof(vxlodl_ncnk, max_nvbuf_vxlodl_ncnk) == 20);
static_assert(offsetof(vxlodl_ncnk, meta_size_vxlodl_ncnk) == 24);
static_assert(offsetof(vxlodl_ncnk, vecs_vxlodl_ncnk) == 28);
static_assert(sizeof(vxlodl_ncnk) == 28);
static_assert(offsetof(vxlodl_nvec, nprows_vxlodl_nvec) == 0);
static_assert(offsetof(vxlodl_nvec, nlrows_vxlodl_nvec) == 4);
static_assert(offsetof(vxlodl_nvec, vb_size_vxlodl_nvec) == 8);
static_assert(offsetof(vxlodl_nvec, nenc_vxlodl_nvec) == 12);
static_assert(offsetof(vxlodl_nvec, nbuf_vxlodl_nvec) == 14);
static_assert(offsetof(vxlodl_nvec, alloc_nbuf_vxlodl_nvec) == 16);
static_assert(offsetof(vxlodl_nvec, padding_vxlodl_nvec) == 18);
static_assert(offsetof(vxlodl_nvec, boff_offset_vxlodl_nvec) == 20);
static_assert(offsetof(vxlodl_nvec, enc_stack_vxlodl_nvec) == 24);
static_assert(sizeof(vxlodl_nvec) == 24);

// Bytes of the chunk head for nvec vectors.
#define VXLODL_NCNK_SIZEOF(nvec) VXLODL_ALIGN_NUM_8BYTES(28 + 4 * static_cast<ub8>(nvec))
// Offset of the first encoding header in a network vector.
#define VXLODL_NVEC_ENCHEADERS_OFFSET(nenc) VXLODL_ALIGN_NUM_8BYTES(24 + 4 * static_cast<ub8>(nenc))
// Offset of the buffer-offset array, given the padded header bytes.
#define VXLODL_NVEC_BOFFS_OFFSET(nenc, hdr_bytes) \
  (VXLODL_NVEC_ENCHEADERS_OFFSET(nenc) + VXLODL_ALIGN_NUM_8BYTES(hdr_bytes))
// Bytes of a whole network vector head.
#define VXLODL_NVEC_SIZEOF(nenc, nbuf, hdr_bytes)                     \
  VXLODL_ALIGN_NUM_8BYTES(VXLODL_NVEC_BOFFS_OFFSET(nenc, hdr_bytes) + \
                          VXLODL_ALIGN_NUM_8BYTES(4 * static_cast<ub8>(nbuf)))
// Locators inside a network vector this node wrote or the reader accepted.
#define VXLODL_NVEC_BOFFS(nvec) \
  reinterpret_cast<ub4 *>(reinterpret_cast<ub1 *>(nvec) + (nvec)->boff_offset_vxlodl_nvec)
#define VXLODL_NVEC_BUFFER(nvec, i) (reinterpret_cast<ub1 *>(nvec) + VXLODL_NVEC_BOFFS(nvec)[i])
#define VXLODL_NVEC_ENCHEADERS(nvec, i) \
  (reinterpret_cast<ub1 *>(nvec) + (nvec)->enc_stack_vxlodl_nvec[i])

// ---- Writers ----

// Writes cnk as a network chunk at *ncnkp (all or nothing). ERANGE when a
// vector cannot be expressed (more than 65535 buffers, a VAR header with
// more than 16 length arrays, missing or longer than vb_size, offsets past
// 4 GiB); FUNKNOWN for a header kind without a wire size.
vxlocot_ret_t vxlodl_cnk_to_ncnk(ub1 **ncnkp, vxlocot_size_t *buf_rem, const vxlodl_cnk *cnk);
// Writes one network vector head; its buffer offsets (and VAR length-array
// offsets) are zero until the chunk writer places the data.
vxlocot_ret_t vxlodl_vec_to_nvec(ub1 **nvecp, vxlocot_size_t *buf_rem, const vxlodl_vec *vec);
// Copies one vector's length arrays and value buffers, each a whole vb_size
// slot; a partly filled last buffer keeps its NULL bitmap, unused bytes are
// zero.
vxlocot_ret_t vxlodl_vec_to_nvec_data(ub1 **buf, vxlocot_size_t *buf_rem, vxlodl_nvec *nvec,
                                      const vxlodl_vec *vec);

// ---- Readers ----

// Builds a chunk over the ncnk_len bytes of a received network chunk (value
// buffers point into them). NULL on refusal or allocation failure, with the
// status in *ret when ret is not NULL; nothing is kept then (the allocation
// record stays the caller's).
vxlodl_cnk *vxlodl_ncnk_to_cnk(vxlodl_ncnk *ncnk, vxlocot_size_t ncnk_len, vxlodl_cnk_ainf_t *ainf,
                               ub2 pp, vxlodlma_t *ma, vxlocot_ret_t *ret);
// One vector over the nvec_len bytes from a network vector to the end of its
// network chunk; its buffers must lie behind its own head.
vxlodl_vec *vxlodl_nvec_to_vec(vxlodl_nvec *nvec, vxlocot_size_t nvec_len, ub2 pp, vxlodlma_t *ma,
                               vxlocot_ret_t *ret);

// The network chunk behind a load-protocol header in a packet of pckt_len
// bytes: after the 32-byte header (relation data), at the versioned header's
// size (versioned changes), after the 56-byte mapping header (dictionary
// mappings). Other message types carry no network chunk and are refused, as
// are a bad magic or version and offsets past the packet. *ncnk_len gets the
// bytes from the network chunk to the packet's end.
vxlodl_ncnk *vxlodl_nhdr_get_ncnk(void *hdr, vxlocot_size_t pckt_len, vxlocot_size_t *ncnk_len,
                                  vxlocot_ret_t *ret);
vxlodl_cnk *vxlodl_nhdr_get_cnk(void *hdr, vxlocot_size_t pckt_len, vxlodl_cnk_ainf_t *ainf, ub2 pp,
                                vxlodlma_t *ma, vxlocot_ret_t *ret);

// ---- Field access (on network chunks this node wrote or the reader accepted) ----

inline vxlodl_nvec *vxlodl_ncnk_get_nvec(vxlodl_ncnk *ncnk, vxlocot_vid_t vid) {
  return reinterpret_cast<vxlodl_nvec *>(reinterpret_cast<ub1 *>(ncnk) +
                                         ncnk->vecs_vxlodl_ncnk[vid]);
}
inline vxlotp_eh *vxlodl_nvec_get_enc(vxlodl_nvec *nvec, ub2 encx) {
  return reinterpret_cast<vxlotp_eh *>(VXLODL_NVEC_ENCHEADERS(nvec, encx));
}
inline void *vxlodl_nvec_get_buf(vxlodl_nvec *nvec, ub2 bufx) {
  return VXLODL_NVEC_BUFFER(nvec, bufx);
}
inline void vxlodl_ncnk_set_max_bufs(vxlodl_ncnk *ncnk, ub4 max_nvbuf) {
  ncnk->max_nvbuf_vxlodl_ncnk = max_nvbuf;
}
inline ub4 vxlodl_ncnk_get_max_bufs(const vxlodl_ncnk *ncnk) {
  return ncnk->max_nvbuf_vxlodl_ncnk;
}
inline void vxlodl_ncnk_set_metadata_size(vxlodl_ncnk *ncnk, ub4 meta_size) {
  ncnk->meta_size_vxlodl_ncnk = meta_size;
}
inline ub4 vxlodl_ncnk_get_metadata_size(const vxlodl_ncnk *ncnk) {
  return ncnk->meta_size_vxlodl_ncnk;
}

// ---- Estimates and printing ----

// Header size by kind for estimates; 0 for ARLE, CONST and unknown kinds.
ub4 vxlodl_get_enchdr_size(vxlotp_etype enc);
// Metadata bytes to reserve in a packet of chnksize data bytes with buffers
// of vbsize bytes for columns with the given stacks. The divisor of the VAR
// columns' share doubles at most until their share is 0; when even then too
// few buffers remain, that last size is returned (0 when vbsize is 0).
ub4 vxlodl_nett_hdrsize_calc(vxlocot_vid_t nvec, vxlotp_ehs *const *vec_ehs, ub4 chnksize,
                             ub4 vbsize);
// Prints a load packet of pckt_len bytes (header, then its chunk); the chunk
// is read through ma and released again. Refusals as for the reader.
vxlocot_ret_t vxlodl_npacket_print(FILE *out, void *nhdr, vxlocot_size_t pckt_len, vxlodlma_t *ma);
