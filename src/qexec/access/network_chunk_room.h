// The room a network chunk has for its columns' first buffers.
#pragma once

#include "base/base_types.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/chunks/network_chunk.h"
#include "types/encoding.h"

// Whether a network chunk just built, for ncol columns of stacks ehs in packet_bytes bytes behind
// the headers, has room for the buffers every column takes as the chunk opens: a value buffer
// each, a length buffer too for a VAR column. When it has not, no chunk of these columns fits a
// packet at this buffer size whatever the rows: logged, naming the writer, relation relid and
// the numbers, and false. Every writer of the query meets it, chunk after chunk: the line is
// rate-limited by log_source, the query's serial, so that each query writes it once. Both
// generations of network writers check by it.
bool vxlmqx_nw_cnk_has_room(const vxlodl_ncnk *ncnk, vxlotp_ehs *const *ehs, ub4 ncol, ub4 vb_size,
                            ub4 packet_bytes, const void *writer, vxlocot_oid_t relid,
                            ub8 log_source);

// The value-buffer size of a network chunk of ncol columns of stacks ehs in packet_bytes bytes
// behind the headers, for a plan asking for plan_vb. Buffers are sized per vector on the wire, so
// when the columns' first buffers (a length buffer too for a VAR column) do not fit the packet at
// plan_vb, the largest smaller size in whole KiB that fits is taken, never below 1 KiB nor below
// the longest value of a VAR column (such a value must fit one buffer). plan_vb itself when it
// fits, or when no smaller size does (vxlmqx_nw_cnk_has_room then refuses the chunk).
ub4 vxlmqx_nw_vb_size(vxlotp_ehs *const *ehs, ub4 ncol, ub4 plan_vb, ub4 packet_bytes);
