// Destination addresses, the control thread's destination map and the
// logical-id table.
//
// A destination record is used as a hash-map key compared byte by byte, so
// every setter clears the whole record (union bytes and padding included)
// before filling it; build records only through the setters or
// vxlgrtnw_cpy_destaddr.
// Threads: the destination map belongs to the control thread alone. The
// logical-id table is written only by the control thread and read without a
// lock by worker cores; an entry is two 16-bit fields, each stored whole.
// Ownership: the map owns its key records and connection records (node heap).
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "base/errors.h"
#include "control/network_name.h"
#include "runtime/hash_map.h"

typedef enum vxlgrtnw_destaddr_type {
  VXLGRTNW_DESTADDR_TYPE_DPU_PHY = 0,  // a node by domain and node id
  VXLGRTNW_DESTADDR_TYPE_RDBMS = 1,    // an endpoint on the host-database side
  VXLGRTNW_DESTADDR_TYPE_DPU_LOG = 2,  // a node by its logical id
} vxlgrtnw_destaddr_type;
typedef ub4 vxlgrtnw_destaddr_type_t;

typedef struct vxlgrtnw_destaddr {
  vxlgrtnw_destaddr_type_t type_vxlgrtnw_destaddr;
  union {
    struct {
      ub8 fg_vxlgrtnw_destaddr;    // host-side group id
      ub2 inst_vxlgrtnw_destaddr;  // instance id
      ub2 frag_vxlgrtnw_destaddr;  // fragment id
      // A query's answers go to the listener its command named, numbered by
      // vxlgrtnw_answer_listener: hosts that share a foreground id each get their own. 0 for
      // the load path, whose answers follow the host's newest endpoint.
      ub4 listener_vxlgrtnw_destaddr;
    } rdbms_vxlgrtnw_destaddr;
    struct {
      ub2 domain_vxlgrtnw_destaddr;
      ub2 node_vxlgrtnw_destaddr;
    } phy_vxlgrtnw_destaddr;
    ub2 dpu_logical_vxlgrtnw_destaddr;
  } vxlgrtnw_destaddr_val;
} vxlgrtnw_destaddr_t;
static_assert(sizeof(vxlgrtnw_destaddr_t) == 24);
static_assert(offsetof(vxlgrtnw_destaddr_t, vxlgrtnw_destaddr_val) == 8);
static_assert(offsetof(vxlgrtnw_destaddr_t,
                       vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.inst_vxlgrtnw_destaddr) == 16);
static_assert(offsetof(vxlgrtnw_destaddr_t,
                       vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.frag_vxlgrtnw_destaddr) == 18);
static_assert(offsetof(vxlgrtnw_destaddr_t,
                       vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr) == 10);

typedef fipc_qname_t vxlgrtnw_nwname_t;

// ---- Destination setters (any thread) ----

void vxlgrtnw_set_dpu_phy_destaddr(vxlgrtnw_destaddr_t *d, ub2 domain, ub2 node);
void vxlgrtnw_set_rdbms_destaddr(vxlgrtnw_destaddr_t *d, ub8 fg, ub2 inst, ub2 frag,
                                 ub4 listener = 0);
// The number of a host listener for query destinations (never 0): one number per address and
// port for as long as the process runs, given on first sight. Any thread.
ub4 vxlgrtnw_answer_listener(const fipc_qname_t *name);
void vxlgrtnw_set_dpu_log_destaddr(vxlgrtnw_destaddr_t *d, ub2 logical_id);
void vxlgrtnw_cpy_destaddr(vxlgrtnw_destaddr_t *dst, const vxlgrtnw_destaddr_t *src);

// ---- Destination map (control thread only) ----

struct fipc_sq;
typedef struct fipc_sq fipc_sq_t;

typedef struct vxlcrtnw_conn_info {
  fipc_qname_t rname_vxlcrtnw_conn_info;  // the peer's network name
  fipc_sq_t *rque_vxlcrtnw_conn_info;     // the send queue opened to it
  ub1 enabled_vxlcrtnw_conn_info;         // 1 when messages may be sent on it
  // A query's host destination (listener not 0) is kept while queries use it: those that opened
  // it and have not released it, and since when none has (0: in use, or not a query's).
  ub4 users_vxlcrtnw_conn_info;
  ub8 idle_us_vxlcrtnw_conn_info;
} vxlcrtnw_conn_info_t;

typedef struct vxlgrtnw_ctx {
  vxloutm_t destaddr_to_nw_vxlgrtnw_ctx;  // destaddr record -> vxlcrtnw_conn_info
} vxlgrtnw_ctx_t;

#define VXLGRTNW_NUM_BUCKETS 32u

// The process's one destination map, created by the control thread.
extern vxlgrtnw_ctx_t *vxlcrtnw_gl_nwnm_tbl;

// RT_ERR_MEM_ALLOCATION (and *ctx = null) when out of memory.
rt_error_t vxlgrtnw_create_ctx(vxlgrtnw_ctx_t **ctx);
// Frees every key, every connection record, the map and ctx (null allowed).
void vxlgrtnw_destroy_ctx(vxlgrtnw_ctx_t *ctx);
// Files conn under dest; both come from the node heap and belong to the map
// from then on. An entry with an equal key gets the new key and record and
// the old ones are freed. On failure (RT_ERR_MEM_ALLOCATION, RT_ERR_NULLPARAM)
// nothing changes and dest and conn stay the caller's.
rt_error_t vxlgrtnw_add_destaddr_to_nw(vxlgrtnw_ctx_t *ctx, vxlgrtnw_destaddr_t *dest,
                                       vxlcrtnw_conn_info_t *conn);
// The connection record filed under dest, or null.
vxlcrtnw_conn_info_t *vxlgrtnw_get_nwname(vxlgrtnw_ctx_t *ctx, const vxlgrtnw_destaddr_t *dest);
// Removes the entry and frees its stored key; the record, returned, becomes
// the caller's. Null when there is no such entry.
vxlcrtnw_conn_info_t *vxlgrtnw_del_nwname(vxlgrtnw_ctx_t *ctx, const vxlgrtnw_destaddr_t *dest);
// A send queue may be filed under several destinations (the transport keeps
// one queue per peer name). TRUE, with the destination copied to *found
// (null allowed), when some destination of this type has a record naming sq.
boolean vxlgrtnw_find_by_queue(vxlgrtnw_ctx_t *ctx, const fipc_sq_t *sq,
                               vxlgrtnw_destaddr_type_t type, vxlgrtnw_destaddr_t *found);
// Removes every destination whose record names sq, freeing keys and records;
// the number removed.
ub4 vxlgrtnw_del_by_queue(vxlgrtnw_ctx_t *ctx, const fipc_sq_t *sq);

// ---- Logical-id table ----

#define VXLGRTNW_NUM_VXL_DPUS 1440u
#define VXLGRTNW_CLID_UNKNOWN 0xFFFFu

// The control thread writes entries while workers read them (a query's set-up checks its
// nodes): each entry is read and written whole, as one aligned 4-byte atomic.
typedef struct alignas(4) vxlgrtnw_clid_map {
  ub2 domain_vxlgrtnw_clid_map;  // 0xFFFF: unknown
  ub2 node_vxlgrtnw_clid_map;    // 0xFFFF: unknown
} vxlgrtnw_clid_map_t;

// TRUE when a node or domain id can be entered in the logical-id table: 0xFFFF is its mark of
// an unknown field, so a node of that id could never be found by its logical id.
boolean vxlgrtnw_physical_id_ok(ub4 id);

// VXLGRTNW_NUM_VXL_DPUS + 1 entries, indexed by logical id; null until init.
extern vxlgrtnw_clid_map_t *vxlgrtnw_gl_clid_tbl;

// Allocates the table with every entry unknown (an existing table is reset).
// RT_ERR_MEM_ALLOCATION when out of memory.
rt_error_t vxlgrtnw_clid_map_init();
// RT_ERR_OUTOFRANGE (logged) for an id above VXLGRTNW_NUM_VXL_DPUS, which is
// not stored; RT_ERR_INITVAL without a table.
rt_error_t vxlgrtnw_set_clid_map(ub2 clid, ub2 domain, ub2 node);
// As vxlgrtnw_set_clid_map with the domain and node of d; RT_ERR_BADPARAM
// (logged) when d is not a physical destination.
rt_error_t vxlgrtnw_set_clid_from_destaddr(const vxlgrtnw_destaddr_t *d, ub2 clid);
// TRUE when both fields of the entry are known; *domain and *node receive the
// entry (0xFFFF for an id out of range or without a table).
boolean vxlgrtnw_get_clid_map(ub2 clid, ub2 *domain, ub2 *node);
// Fills d as a physical destination from the entry, unknown fields included;
// TRUE when both are known.
boolean vxlgrtnw_set_destaddr_from_clid(vxlgrtnw_destaddr_t *d, ub2 clid);
void vxlgrtnw_clid_map_free();
