// Builders of chunks in memory and of network chunks in send buffers, used
// by the write accessors.
//
// A built chunk keeps its metadata in its own growing arena of 32 KiB units
// (freed in one step with the chunk) and its value buffers on the node heap.
// A network chunk lives in a send buffer; the 16 bytes just before it hold
// the payload address (first 8) and the packet address (last 8), so the
// packet can be found from the chunk. Buffers are handed out in request
// order behind the chunk's metadata and never past the room the buffer was
// built with.
//
// Threads: a chunk or network chunk under construction belongs to its
// builder's core. Statuses are vxlocot_ret_t values.
#pragma once

#include "colstore/chunks/chunk.h"
#include "colstore/chunks/network_chunk.h"
#include "types/encoding.h"

#define VXLMDL_CNK_META_UNIT_SIZE 0x8000u  // bytes of a chunk metadata unit
#define VXLMDL_NCNK_PTRS_SIZE 16u          // payload and packet addresses before the chunk
#define VXLMDL_NCNK_META_ALIGN 1024u

// A chunk with cid and nvec (no vectors yet) in a fresh arena; ubsa is filled
// with the chunk's allocator interface (metadata from the arena, value
// buffers from the heap) and the chunk's allocation record is dense over it.
// FNOMEM_VXLOCOT_RET (nothing kept) when any of it cannot be allocated.
vxlocot_ret_t vxlmdl_cnk_create(vxlodl_cnk **cnk, vxlocot_cid_t cid, vxlocot_vid_t nvec,
                                vxlodlma_t *ubsa);
// The chunk's metadata allocator.
void vxlmdl_get_cnk_metalloc(vxlodl_cnk *cnk, vxlodlma_t **sa);
// A chunk of vxlmdl_cnk_create that a query writes: its value buffers from now on come from the
// relation frame heap, which keeps freed memory faulted in for the next query.
void vxlmdl_cnk_use_relation_heap(vxlodl_cnk *cnk);
// Releases the metadata arena of a chunk whose allocation record is not sparse.
void vxlmdl_cnk_alloc_destroy(vxlodl_cnk *cnk);
// One more length-array buffer of the header's vbsize bytes, allocated from
// sa as a value buffer and recorded in the header's next slot; *bufx gets its
// index. NULL (nothing recorded) when the header already holds 16 or the
// buffer cannot be allocated.
void *vxlmdl_cnk_get_new_la_buf(vxlodl_cnk *cnk, vxlotp_eh_var *veh, vxlodlma_t *sa, ub4 *bufx);

// Builds a network chunk for ncol columns with the given stacks behind
// header_sz caller bytes in a send buffer of header_sz + dl_nbuf_size bytes.
// header_sz must be at least 16 (ERANGE_VXLOCOT_RET otherwise). Each column
// gets a share of the buffers that fit behind the metadata: a variable-length
// column (top header VAR) M - F - 2V + 2, a fixed column of weight w (stack
// width, plus 1 with NULLs) ceil(w (M - 2V) / S), where M is the buffer
// count, V and F the variable and fixed column counts, S the fixed weights'
// sum. FNOMEM_VXLOCOT_RET when the buffer cannot be had or the layout does
// not fit (the buffer is then freed), FUNKNOWN_VXLOCOT_RET for a header kind
// without a wire size; *ncnk is NULL on every failure.
vxlocot_ret_t vxlmdl_ncnk_create(vxlodl_ncnk **ncnk, vxlotp_ehs **vec_ehs, vxlocot_vid_t ncol,
                                 ub4 header_sz, vxlodl_ncnk_vbtype ncnk_type, ub4 vb_size,
                                 ub4 dl_nbuf_size);
// Lays out network vector col_id at *cur_offset bytes from the chunk start
// ser_buf, with room for nbufs buffer offsets; advances *cur_offset and
// reduces *buf_rem by its size. FNOMEM_VXLOCOT_RET (cursors unchanged) when
// it does not fit in *buf_rem.
vxlocot_ret_t vxlmdl_init_nvec_ra(ub1 *ser_buf, vxlodl_nvec **nvecp, vxlocot_size_t *buf_rem,
                                  vxlocot_vid_t col_id, vxlotp_ehs **vec_ehs,
                                  vxlodl_ncnk_vbtype ncnk_type, ub8 *cur_offset, ub4 nbufs,
                                  ub4 vb_size);
// Buffer bufx of column col; NULL when the column has no such buffer.
void *vxlmdl_ncnk_get_buf(vxlodl_ncnk *ncnk, vxlocot_vid_t col, ub4 bufx);
// The next data buffer for column col. A chunk that is not rowwise is a
// program error (panic). NULL when the chunk has handed out all its buffers
// or the column all of its share.
void *vxlmdl_ncnk_get_new_buf(vxlodl_ncnk *ncnk, vxlocot_vid_t col);
// The next buffer as a length array of the VAR header veh (inside the
// chunk). NULL for a chunk that is not rowwise, a header already holding 16,
// or when all buffers are handed out.
void *vxlmdl_ncnk_get_new_la_buf(vxlodl_ncnk *ncnk, vxlotp_eh_var *veh);
void vxlmdl_ncnk_set_nrow(vxlodl_ncnk *ncnk, ub4 nrow);
// Sets the row counts and returns the packet and payload addresses and the
// payload bytes that the chunk's data occupies (up to its last used buffer).
void vxlmdl_get_nw_pckt(vxlodl_ncnk *ncnk, ub4 nrow, void **pkt, void **payload, ub4 *payload_sz);
