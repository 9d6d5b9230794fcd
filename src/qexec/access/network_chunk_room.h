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
