// The network write accessor (version 2): a WRITE accessor whose chunks are network chunks built
// directly inside send buffers. When such a chunk is published, the 80 bytes reserved in front
// of it receive the 48-byte query-data header and the 32-byte load header, and the packet goes
// to one peer node (by partition), to every node of the query, or to the host database.
//
// Packet layout behind the 16-byte network header: query-data header (kind DATA_PKT, pid = the
// accessor's rdbms_pid, oid = the relation id, dop = sdop), load header (REL, the relation id,
// the chunk's final partition id, packet size = packet length less 48), then the network chunk.
//
// Threads: the task actor's core. A packet handed to the send layer belongs to it.
// Errors: a packet that cannot be built or handed over (a destination with no known address, a
// refused post) is freed and an error recorded on the master: no data is dropped silently. What
// happens after the hand-off (the control thread's connections) is the send layer's.
#pragma once

#include "qexec/access/write_accessor.h"

// The packet size the task wiring passes (512 KiB less the 16-byte network header).
#define VXLMQXRA2_NW_PACKET_SIZE 524272u

// A WRITE accessor (vxlmqxra2_write_create with rel, rdbms_pid and vb_size) set up for network
// output (vxlmqxra2_write_nw_setup). rel receives the partitions UCAST keeps on this node and
// may be null when none is. Refuses what either refuses; *ra is null then.
int vxlmqxra2_nw_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                        ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator,
                        vxlocot_oid_t relid, vxloqc_destination_flag op_dest, ub2 sdop,
                        const vxloqc_sdop_t *dest_map, const vxlgrtnw_destaddr_t *rdbms_destaddr,
                        vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid, ub8 rdbms_pid,
                        vxlocot_vbsize_t vb_size, ub4 nbuf_size);
// Why a network writer cannot send to this destination, or null when it can: an sdop of 0 (the
// partition's node is pid mod sdop + 1), a destination kind other than RDBMS, UCAST or BCAST,
// the host destination without an address, or a packet size that leaves no room behind the
// headers or exceeds what the send layer takes in one unicast. The network writers of both
// generations refuse by it.
const char *vxlmqx_nw_destination_refusal(vxloqc_destination_flag op_dest, ub2 sdop,
                                          const vxlgrtnw_destaddr_t *rdbms_destaddr, ub4 nbuf_size);
// Marks a WRITE accessor as a network accessor and stores its destination. RT_ERR_BADPARAM
// (logged) for another kind and for what vxlmqx_nw_destination_refusal refuses. Hands the
// writer vxlmqxra2_nw_commit_cnk to send its network chunks by.
int vxlmqxra2_write_nw_setup(vxlmqxra2_t *ra, vxlocot_oid_t relid, vxloqc_destination_flag op_dest,
                             ub2 sdop, const vxloqc_sdop_t *dest_map,
                             const vxlgrtnw_destaddr_t *rdbms_destaddr, ub4 nbuf_size);
// Sends a published network chunk of nrows rows for partition pid (final): a chunk of 0 rows
// is freed and nothing is sent. The packet always leaves the caller: sent, or freed with the
// error recorded on the master.
void vxlmqxra2_nw_commit_cnk(vxlmqxra2_t *ra, vxlodl_ncnk *ncnk, ub4 nrows, vxlocot_oid_t relid,
                             vxlocot_pid_t pid);
// Writes the query-data and load headers in front of a published network chunk of nrows rows
// (nrows > 0) and sends the packet to its destination: the node of partition pid (UCAST), every
// node (BCAST, message type bcast_msg_type) or the host (RDBMS, rdbms_destaddr). The packet
// always leaves the caller: sent, or freed. RT_OK, or the error with *what saying why. Shared by
// the version-1 and version-2 network writers, so that both send the same layout.
int vxlmqx_nw_send_ncnk(vxlodl_ncnk *ncnk, ub4 nrows, vxlocot_oid_t relid, vxlocot_pid_t pid,
                        const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, ub2 sdop,
                        vxloqc_destination_flag dest_type,
                        const vxlgrtnw_destaddr_t *rdbms_destaddr, ub4 bcast_msg_type,
                        const char **what);
