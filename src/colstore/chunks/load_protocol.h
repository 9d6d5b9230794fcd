// vxlodl load protocol: the packets with which the host database loads
// tables, sends changes and drives garbage collection, and the node's
// responses. Every packet starts with the 32-byte header vxlodl_nhdr; data
// packets carry a network chunk behind their header, command packets one
// command body, response packets one response body.
//
// Wire format: little-endian, natural alignment, offsets from the start of
// the load-protocol header (the bytes behind the 16-byte network header).
// The records below are the layouts; received packets are used in place once
// checked, so a packet buffer must be 8-byte aligned (heap and network
// buffers are).
//
// Writers take a cursor (*buf, *buf_rem). They check the room for the whole
// message first; when it does not fit they write nothing, leave both cursors
// as they were and return FNOMEM_VXLOCOT_RET. Otherwise they write the
// message's fields (never its padding, nor fields named as the caller's),
// advance *buf and reduce *buf_rem by the message size.
//
// Readers: packets come from the network and from recorded files. Nothing of
// a packet may be used before its check (vxlodl_npacket_check or the check of
// its kind) accepted it. A check reads only the len bytes it is given,
// refuses a bad packet with a status and one ERROR line in the DATA log:
// FUNKNOWN_VXLOCOT_RET for a wrong magic or version, or a message, command
// or enumeration value the node does not take; ERANGE_VXLOCOT_RET for a
// packet shorter than its layout, a declared size or offset past the packet,
// or a count too large.
//
// No state; every function may run on any thread.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/allocator_interface.h"
#include "base/base_types.h"
#include "control/network_name.h"
#include "runtime/actors.h"  // vxlocot_jobid
#include "runtime/message_header.h"
#include "types/encoding.h"

typedef ub4 vxlocot_oid_t;   // relation (object) id
typedef ub8 vxlocot_pid_t;   // partition id
typedef ub8 vxlocot_txid_t;  // transaction id
typedef ub8 vxlocot_scn_t;   // system change number
typedef ub8 vxlocot_uuid_t;  // update-unit id

// ---- Constants ----

#define VXLODL_NMAGIC 0xCAFE0401u
#define VXLODL_NVER 1u

#define VXLODL_NPCKT_SZ_LG (512u * 1024u)
#define VXLODL_CONFIG_NPCKT_SZ VXLODL_NPCKT_SZ_LG
#define VXLODL_MAX_NPCKT_SZ VXLODL_NPCKT_SZ_LG
#define VXLODL_NPCKT_SZ_SM 1024u

#define VXLODL_DEFAULT_LOAD_TRANS_ID 0u
#define VEXAL_LOAD_SCN 1u  // change number of an initial load
#define VXLODL_PHYS_NWNAME_SZ 68u

// Value-buffer sizes of load packets.
#define VXLODLFN_VBSIZE_MIN_VALUE 1024u
#define VXLODLFN_VBSIZE_MAX_VALUE (32u * 1024u)
#define VXLODLFN_VBSIZE_INC_VALUE 1024u
#define VXLODLFN_MAX_ENC 1u  // headers per column stack in load packets
#define VXLODLFN_VARLEN_LENGTH_WIDTH VXLOTP_LAW_TWO
// V rounded up to a multiple of M, a power of two.
#define VXLODLFN_ROUND_UP(V, M) (((V) + ((M)-1)) & ~((M)-1))
#define VXLODLFN_MAX_UUVB 64u  // change-record buffers of a versioned header

// ---- Header ----

typedef enum vxlodl_nmsgt : ub4 {
  REL_VXLODL_NMSGT = 0,  // relation data
  VER_VXLODL_NMSGT = 1,  // versioned changes
  DCT_VXLODL_NMSGT = 2,  // dictionary codes: no format
  MAP_VXLODL_NMSGT = 3,  // dictionary mappings
  CMD_VXLODL_NMSGT = 4,
  RSP_VXLODL_NMSGT = 5,
} vxlodl_nmsgt;

// Printed names of the four data-packet types, indexed by vxlodl_nmsgt.
extern const char *const vxlodl_nhdr_type_str[4];

typedef struct vxlodl_nhdr {
  ub4 mag_vxlodl_nhdr;  // VXLODL_NMAGIC
  ub4 ver_vxlodl_nhdr;  // VXLODL_NVER
  vxlodl_nmsgt type_vxlodl_nhdr;
  vxlocot_oid_t oid_vxlodl_nhdr;
  vxlocot_pid_t pid_vxlodl_nhdr;
  ub4 pckt_sz_vxlodl_nhdr;  // set by the sender; 0 when not set
  boolean eot_vxlodl_nhdr;  // last packet of the transmission
} vxlodl_nhdr;
static_assert(sizeof(vxlodl_nhdr) == 32);
static_assert(offsetof(vxlodl_nhdr, ver_vxlodl_nhdr) == 4);
static_assert(offsetof(vxlodl_nhdr, type_vxlodl_nhdr) == 8);
static_assert(offsetof(vxlodl_nhdr, oid_vxlodl_nhdr) == 12);
static_assert(offsetof(vxlodl_nhdr, pid_vxlodl_nhdr) == 16);
static_assert(offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr) == 24);
static_assert(offsetof(vxlodl_nhdr, eot_vxlodl_nhdr) == 28);

// ---- Commands ----

typedef enum vxlodl_cmdt : ub4 {
  LDBGN_VXLODL_CMDT = 0,
  LDEND_VXLODL_CMDT = 1,
  RENC_VXLODL_CMDT = 2,
  UNLD_VXLODL_CMDT = 3,
  UPDATE_BGN_VXLODL_CMDT = 4,
  INSERT_BGN_VXLODL_CMDT = 5,
  UPDATE_END_VXLODL_CMDT = 6,
  ENDTRANS_VXLODL_CMDT = 7,
  UPDATE_SYNC_VXLODL_CMDT = 8,  // no body, no writer
  GC_VXLODL_CMDT = 9,
} vxlodl_cmdt;

typedef struct vxlodl_cmd {
  vxlodl_nhdr hdr_vxlodl_cmd;  // type CMD
  vxlodl_cmdt type_vxlodl_cmd;
} vxlodl_cmd;
static_assert(sizeof(vxlodl_cmd) == 40);
static_assert(offsetof(vxlodl_cmd, type_vxlodl_cmd) == 32);

typedef enum vxlodl_pool : ub4 {
  SNAPSHOT_VXLODL_POOL = 0,
  TRANS_VXLODL_POOL = 1,
  TRANS_META_VXLODL_POOL = 2,
  INTERMEDIATE_VXLODL_POOL = 3,
  OVERFLOW_VXLODL_POOL = 4,
} vxlodl_pool;

typedef enum vxlodl_load_type : ub4 {
  initial_vxlodl_load_type = 0,
  initial_nomap_vxlodl_load_type = 1,
  reload_vxlodl_load_type = 2,
} vxlodl_load_type;

#define VXLODL_RSCH_MAX_PKEY_COLS 16u

// Relation schema of a load: the primary-key columns and logical partitions.
typedef struct vxlodl_rsch {
  ub2 pkey_ncols_vxlodl_rsch;  // at most VXLODL_RSCH_MAX_PKEY_COLS
  vxlocot_lpid_t nlparts_vxlodl_rsch;
  ub2 pkey_col_ids_vxlodl_rsch[VXLODL_RSCH_MAX_PKEY_COLS];
} vxlodl_rsch;
static_assert(sizeof(vxlodl_rsch) == 36);
static_assert(offsetof(vxlodl_rsch, nlparts_vxlodl_rsch) == 2);
static_assert(offsetof(vxlodl_rsch, pkey_col_ids_vxlodl_rsch) == 4);

typedef struct vxlodl_cmd_ldbgn {
  vxlodl_cmd cmd_vxlodl_cmd_ldbgn;
  vxlodl_pool pool_vxlodl_cmd_ldbgn;
  vxlodl_load_type ldtype_vxlodl_cmd_ldbgn;
  vxlodl_rsch rsch_vxlodl_cmd_ldbgn;
  ub8 fg_id_vxlodl_cmd_ldbgn;
  ub2 inst_id_vxlodl_cmd_ldbgn;
  fipc_qname_t nw_name_vxlodl_cmd_ldbgn;
} vxlodl_cmd_ldbgn;
static_assert(sizeof(vxlodl_cmd_ldbgn) == 112);
static_assert(offsetof(vxlodl_cmd_ldbgn, pool_vxlodl_cmd_ldbgn) == 40);
static_assert(offsetof(vxlodl_cmd_ldbgn, ldtype_vxlodl_cmd_ldbgn) == 44);
static_assert(offsetof(vxlodl_cmd_ldbgn, rsch_vxlodl_cmd_ldbgn) == 48);
static_assert(offsetof(vxlodl_cmd_ldbgn, fg_id_vxlodl_cmd_ldbgn) == 88);
static_assert(offsetof(vxlodl_cmd_ldbgn, inst_id_vxlodl_cmd_ldbgn) == 96);
static_assert(offsetof(vxlodl_cmd_ldbgn, nw_name_vxlodl_cmd_ldbgn) == 100);

typedef struct vxlodl_cmd_ldend {
  vxlodl_cmd cmd_vxlodl_cmd_ldend;
} vxlodl_cmd_ldend;
static_assert(sizeof(vxlodl_cmd_ldend) == 40);

// The target relation encoding in its wire form (vxlotp_nreh) fills the rest
// of the packet.
typedef struct vxlodl_cmd_renc {
  vxlodl_cmd cmd_vxlodl_cmd_renc;
  ub1 tar_encs_vxlodl_cmd_renc[];
} vxlodl_cmd_renc;
static_assert(offsetof(vxlodl_cmd_renc, tar_encs_vxlodl_cmd_renc) == 40);

typedef struct vxlodl_cmd_unld {
  vxlodl_cmd cmd_vxlodl_cmd_unld;
  ub8 fg_id_vxlodl_cmd_unld;
  ub2 inst_id_vxlodl_cmd_unld;
  fipc_qname_t nw_name_vxlodl_cmd_unld;
} vxlodl_cmd_unld;
static_assert(sizeof(vxlodl_cmd_unld) == 64);
static_assert(offsetof(vxlodl_cmd_unld, fg_id_vxlodl_cmd_unld) == 40);
static_assert(offsetof(vxlodl_cmd_unld, inst_id_vxlodl_cmd_unld) == 48);
static_assert(offsetof(vxlodl_cmd_unld, nw_name_vxlodl_cmd_unld) == 52);

// UPDATE_BGN and INSERT_BGN.
typedef struct vxlodl_cmd_update_bgn {
  vxlodl_cmd cmd_vxlodl_cmd_update_bgn;
  vxlocot_txid_t trans_id_vxlodl_cmd_update_bgn;
  ub8 fg_id_vxlodl_cmd_update_bgn;
  ub2 inst_id_vxlodl_cmd_update_bgn;
  fipc_qname_t nw_name_vxlodl_cmd_update_bgn;
} vxlodl_cmd_update_bgn;
static_assert(sizeof(vxlodl_cmd_update_bgn) == 72);
static_assert(offsetof(vxlodl_cmd_update_bgn, trans_id_vxlodl_cmd_update_bgn) == 40);
static_assert(offsetof(vxlodl_cmd_update_bgn, fg_id_vxlodl_cmd_update_bgn) == 48);
static_assert(offsetof(vxlodl_cmd_update_bgn, inst_id_vxlodl_cmd_update_bgn) == 56);
static_assert(offsetof(vxlodl_cmd_update_bgn, nw_name_vxlodl_cmd_update_bgn) == 60);

typedef struct vxlodl_cmd_update_end {
  vxlodl_cmd cmd_vxlodl_cmd_update_end;
  vxlocot_txid_t trans_id_vxlodl_cmd_update_end;
} vxlodl_cmd_update_end;
static_assert(sizeof(vxlodl_cmd_update_end) == 48);
static_assert(offsetof(vxlodl_cmd_update_end, trans_id_vxlodl_cmd_update_end) == 40);

typedef enum vxlodl_trans_status : ub4 {
  committed_vxlodl_trans_status = 0,
  aborted_vxlodl_trans_status = 1,
  unknown_vxlodl_trans_status = 2,
} vxlodl_trans_status;

typedef struct vxlodl_cmd_endtrans {
  vxlodl_cmd cmd_vxlodl_cmd_endtrans;
  vxlocot_txid_t trans_id_vxlodl_cmd_endtrans;
  vxlodl_trans_status is_aborted_vxlodl_cmd_endtrans;
  vxlocot_scn_t scn_vxlodl_cmd_endtrans;
} vxlodl_cmd_endtrans;
static_assert(sizeof(vxlodl_cmd_endtrans) == 64);
static_assert(offsetof(vxlodl_cmd_endtrans, trans_id_vxlodl_cmd_endtrans) == 40);
static_assert(offsetof(vxlodl_cmd_endtrans, is_aborted_vxlodl_cmd_endtrans) == 48);
static_assert(offsetof(vxlodl_cmd_endtrans, scn_vxlodl_cmd_endtrans) == 56);

typedef struct vxlodl_cmd_gc {
  vxlodl_cmd cmd_vxlodl_cmd_gc;
  vxlocot_scn_t compact_scn_vxlodl_cmd_gc;
  vxlocot_scn_t db_scn_vxlodl_cmd_gc;
  ub8 fg_id_vxlodl_cmd_gc;
  ub2 inst_id_vxlodl_cmd_gc;
  fipc_qname_t nw_name_vxlodl_cmd_gc;
} vxlodl_cmd_gc;
static_assert(sizeof(vxlodl_cmd_gc) == 80);
static_assert(offsetof(vxlodl_cmd_gc, compact_scn_vxlodl_cmd_gc) == 40);
static_assert(offsetof(vxlodl_cmd_gc, db_scn_vxlodl_cmd_gc) == 48);
static_assert(offsetof(vxlodl_cmd_gc, fg_id_vxlodl_cmd_gc) == 56);
static_assert(offsetof(vxlodl_cmd_gc, inst_id_vxlodl_cmd_gc) == 64);
static_assert(offsetof(vxlodl_cmd_gc, nw_name_vxlodl_cmd_gc) == 68);

// ---- Responses ----

typedef enum vxlodl_nrspt : ub4 {
  RTR_VXLODL_NRSPT = 0,
  LDD_VXLODL_NRSPT = 1,    // loaded
  LDABT_VXLODL_NRSPT = 2,  // load aborted
  UNLDD_VXLODL_NRSPT = 3,  // unloaded
  RENCD_VXLODL_NRSPT = 4,  // re-encoded
  RELDD_VXLODL_NRSPT = 5,  // reloaded
  UPDATED_VXLRDL_NRSPT = 6,
  GCD_VXLODL_NRSPT = 7,  // garbage collected
} vxlodl_nrspt;

#define VXLODL_NRSP_SZ 40u

typedef struct vxlodl_nrsp {
  vxlodl_nhdr hdr_vxlodl_nrsp;  // type RSP
  vxlodl_nrspt type_vxlodl_nrsp;
} vxlodl_nrsp;
static_assert(sizeof(vxlodl_nrsp) == VXLODL_NRSP_SZ);
static_assert(offsetof(vxlodl_nrsp, type_vxlodl_nrsp) == 32);

typedef enum vxlodl_cp_status : ub4 {
  VXLODL_CP_STATUS_OK = 0,
  VXLODL_CP_STATUS_CP_ERR_STOPPED = 2,
} vxlodl_cp_status_t;

typedef struct vxlodl_gc_stats {
  ub4 num_chunk_init_vxlodl_gc_stats;
  ub4 num_chunk_rem_vxlodl_gc_stats;
  ub4 num_chunk_dealloc_vxlodl_gc_stats;
  ub4 num_uu_init_vxlodl_gc_stats;
  ub4 num_uu_rem_vxlodl_gc_stats;
  ub4 num_uu_dealloc_vxlodl_gc_stats;
  vxlodl_cp_status_t cp_status_vxlodl_gc_stats;
} vxlodl_gc_stats;
static_assert(sizeof(vxlodl_gc_stats) == 28);
static_assert(offsetof(vxlodl_gc_stats, cp_status_vxlodl_gc_stats) == 24);

// The garbage-collection response: a response of type GCD, partition 0, then
// the statistics. Its wire size is VXLODL_NRSP_GC_SZ (the record's sizeof
// adds tail padding that is not sent).
typedef struct vxlodl_nrsp_gc {
  vxlodl_nrsp rsp_vxlodl_nrsp_gc;
  vxlodl_gc_stats stats_vxlodl_nrsp_gc;
} vxlodl_nrsp_gc;
#define VXLODL_NRSP_GC_SZ 68u
static_assert(offsetof(vxlodl_nrsp_gc, stats_vxlodl_nrsp_gc) == 40);
static_assert(offsetof(vxlodl_nrsp_gc, stats_vxlodl_nrsp_gc) + sizeof(vxlodl_gc_stats) ==
              VXLODL_NRSP_GC_SZ);

// ---- Data packets ----

// Relation data: the header, then the network chunk at offset 32.

typedef enum vxlodl_change_type : ub4 {
  none_vxlodl_change_type = 0,
  update_vxlodl_change_type = 1,
  append_vxlodl_change_type = 2,
} vxlodl_change_type;

// A change row's type byte (the last vector of a change chunk) takes the packet's enumeration,
// but what it says is what becomes of the row it names: none inserts it, update deletes it and
// append replaces it. Read every type byte through vxlodl_row_change_of; invalid_vxlodl_row_change
// for a byte past the enumeration.
typedef enum vxlodl_row_change : ub1 {
  insert_vxlodl_row_change = none_vxlodl_change_type,
  delete_vxlodl_row_change = update_vxlodl_change_type,
  replace_vxlodl_row_change = append_vxlodl_change_type,
  invalid_vxlodl_row_change,
} vxlodl_row_change;
inline vxlodl_row_change vxlodl_row_change_of(ub1 type) {
  return type <= replace_vxlodl_row_change ? static_cast<vxlodl_row_change>(type)
                                           : invalid_vxlodl_row_change;
}

typedef enum vxlodl_ntrans_flag : ub4 {
  zero_vxlodl_ntrans_flag = 0,
  one_vxlodl_ntrans_flag = 1,
} vxlodl_ntrans_flag;

// One change record (update unit) of a versioned packet.
typedef struct vxlodl_uu {
  vxlocot_uuid_t uuid_vxlodl_uu;
  vxlocot_txid_t txid_vxlodl_uu;
  vxlocot_scn_t scn_vxlodl_uu;
  vxlocot_lpid_t pid_vxlodl_uu;  // logical partition
  ub4 objid_vxlodl_uu;
  ub4 nrow_vxlodl_uu;
  ub4 ntrans_vxlodl_uu;
} vxlodl_uu;
static_assert(sizeof(vxlodl_uu) == 40);
static_assert(offsetof(vxlodl_uu, txid_vxlodl_uu) == 8);
static_assert(offsetof(vxlodl_uu, scn_vxlodl_uu) == 16);
static_assert(offsetof(vxlodl_uu, pid_vxlodl_uu) == 24);
static_assert(offsetof(vxlodl_uu, objid_vxlodl_uu) == 28);
static_assert(offsetof(vxlodl_uu, nrow_vxlodl_uu) == 32);
static_assert(offsetof(vxlodl_uu, ntrans_vxlodl_uu) == 36);

// Versioned changes. Change record n lies 40 × (n mod nuu_vb_ntrans) bytes
// after offset uu_vbs_off_ntrans[n / nuu_vb_ntrans]; the network chunk is at
// sz.
typedef struct vxlodl_nvhdr {
  vxlodl_nhdr hdr_vxlodl_nvhdr;  // type VER
  ub4 sz_vxlodl_nvhdr;           // packet start to the network chunk, a multiple of 8
  ub4 nuu_vxlodl_nvhdr;          // change records
  vxlodl_change_type chty_vxlodl_nvhdr;
  vxlodl_ntrans_flag flag_ntrans_vxlodl_nvhdr;
  vxlocot_jobid jobid_vxlodl_nvhdr;
  vxlocot_jobid deplst_vxlodl_nvhdr;   // the job this one depends on
  ub4 nuu_vb_ntrans_vxlodl_nvhdr;      // change records per buffer
  ub4 uu_vb_size_ntrans_vxlodl_nvhdr;  // bytes of each change-record buffer
  ub4 uu_vbs_off_ntrans_vxlodl_nvhdr[];
} vxlodl_nvhdr;
static_assert(sizeof(vxlodl_nvhdr) == 120);
static_assert(offsetof(vxlodl_nvhdr, sz_vxlodl_nvhdr) == 32);
static_assert(offsetof(vxlodl_nvhdr, nuu_vxlodl_nvhdr) == 36);
static_assert(offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr) == 40);
static_assert(offsetof(vxlodl_nvhdr, flag_ntrans_vxlodl_nvhdr) == 44);
static_assert(offsetof(vxlodl_nvhdr, jobid_vxlodl_nvhdr) == 48);
static_assert(offsetof(vxlodl_nvhdr, deplst_vxlodl_nvhdr) == 80);
static_assert(offsetof(vxlodl_nvhdr, nuu_vb_ntrans_vxlodl_nvhdr) == 112);
static_assert(offsetof(vxlodl_nvhdr, uu_vb_size_ntrans_vxlodl_nvhdr) == 116);
static_assert(offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr) == 120);

// Bytes of a versioned header with n change-record buffers.
#define VXLODL_NVHDR_SIZEOF(n) ((120u + 4u * (ub4)(n) + 7u) & ~7u)

// Dictionary mappings: the header, then the network chunk at offset 56.
typedef struct vxlodl_nmhdr {
  vxlodl_nhdr hdr_vxlodl_nmhdr;  // type MAP
  vxlotp_did did_vxlodl_nmhdr;
  vxlotp_did new_did_vxlodl_nmhdr;
  ub4 total_vbs_vxlodl_nmhdr;  // buffers of the whole map
  ub4 vb_index_vxlodl_nmhdr;   // index of this packet's first buffer in the map
} vxlodl_nmhdr;
static_assert(sizeof(vxlodl_nmhdr) == 56);
static_assert(offsetof(vxlodl_nmhdr, did_vxlodl_nmhdr) == 32);
static_assert(offsetof(vxlodl_nmhdr, new_did_vxlodl_nmhdr) == 40);
static_assert(offsetof(vxlodl_nmhdr, total_vbs_vxlodl_nmhdr) == 48);
static_assert(offsetof(vxlodl_nmhdr, vb_index_vxlodl_nmhdr) == 52);

// ---- Writers ----

vxlocot_ret_t vxlodl_nhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlodl_nmsgt type,
                                 vxlocot_oid_t oid, vxlocot_pid_t pid, boolean eot);
vxlocot_ret_t vxlodl_nrhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, boolean eot);
// Needs ALIGN8(sz) bytes and at least the 128 it writes: the header with one
// change-record buffer at offset 128 holding nuu records of 40 bytes, which
// the caller writes behind it (vxlodl_uu_create). Advances 128 bytes. jobid
// and deplst are the caller's; uus is not read.
vxlocot_ret_t vxlodl_nvhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, boolean eot, ub4 sz, ub4 nuu,
                                  vxlodl_ntrans_flag flag, const vxlodl_uu *uus);
// pid and objid are the caller's; eot is not stored (a record has none).
vxlocot_ret_t vxlodl_uu_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_uuid_t uuid,
                               vxlocot_scn_t scn, boolean eot, ub4 nrow, ub4 ntrans,
                               vxlocot_txid_t trans);
ub4 vxlodl_uu_get_sz(void);
// total_vbs 1, vb_index 0; new_did is the caller's.
vxlocot_ret_t vxlodl_nmhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, vxlotp_did did, boolean eot);
// Dictionary-code packets have no format: stops the process ("Not implemented").
[[noreturn]] void vxlodl_ndhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                      vxlocot_pid_t pid, boolean eot);
vxlocot_ret_t vxlodl_nrsp_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                 vxlocot_pid_t pid, vxlodl_nrspt nrspt, boolean eot);
// 68 bytes, partition 0, the statistics copied.
vxlocot_ret_t vxlodl_nrsp_gc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                    vxlodl_nrspt nrspt, const vxlodl_gc_stats *gc_stats,
                                    boolean eot);

// Command writers. A NULL nw_name leaves the network name unwritten; a NULL
// rschema writes a zero schema.
vxlocot_ret_t vxlodl_cmd_ldbgn_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                      vxlodl_pool pool, vxlocot_pid_t pid, ub8 fg_id, ub2 inst_id,
                                      vxlodl_load_type ld_type, const fipc_qname_t *nw_name,
                                      const vxlodl_rsch *rschema);
// UPDATE_BGN when direct_load, else INSERT_BGN.
vxlocot_ret_t vxlodl_cmd_update_bgn_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                           vxlocot_txid_t txid, vxlocot_pid_t pid, ub8 fg_id,
                                           ub2 inst_id, const fipc_qname_t *nw_name,
                                           boolean direct_load);
vxlocot_ret_t vxlodl_cmd_unld_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                     vxlocot_pid_t pid, ub8 fg_id, ub2 inst_id,
                                     const fipc_qname_t *nw_name);
// Partition 0; compact_scn and db_scn are the caller's.
vxlocot_ret_t vxlodl_cmd_gc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid, ub8 fg_id,
                                   ub2 inst_id, const fipc_qname_t *nw_name);
vxlocot_ret_t vxlodl_cmd_ldend_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                      vxlocot_pid_t pid);
vxlocot_ret_t vxlodl_cmd_update_end_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                           vxlocot_pid_t pid, vxlocot_txid_t txid);
// Relation id 0.
vxlocot_ret_t vxlodl_cmd_endtrans_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_pid_t pid,
                                         vxlocot_txid_t txid, vxlocot_scn_t scn,
                                         vxlodl_trans_status is_aborted);
// The command (eot true) and the wire form of tar_enc behind it; all or
// nothing: FNOMEM_VXLOCOT_RET when either does not fit.
vxlocot_ret_t vxlodl_cmd_renc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                     vxlocot_pid_t pid, const vxlotp_reh_t *tar_enc);

// "OID: %u\n", then the target relation encoding read into ma, printed and
// destroyed. cmd_len is the packet's length, which bounds the reading; the
// reader's status is returned when the encoding cannot be read.
vxlocot_ret_t vxlodl_cmd_renc_print(FILE *out, const vxlodl_cmd_renc *cmd, vxlocot_size_t cmd_len,
                                    vxlodlma_t *ma);

// ---- Checks of received packets ----

// A LOAD network message of len bytes: the network header, type LOAD, its
// payload offset at least 16 and inside the message. *pkt and *pkt_len
// receive the load-protocol packet behind it (the packet itself is not
// checked).
vxlocot_ret_t vxlodl_nmsg_check(const void *msg, vxlocot_size_t len, const void **pkt,
                                vxlocot_size_t *pkt_len);

// The header of a packet of len received bytes: 32 bytes present, magic,
// version, a known type, an end-of-transfer byte of 0 or 1; a packet size, when the sender set one
// (not 0), of at least 32 bytes and not past len. *pckt_len (may be NULL) receives the bytes that
// belong to the packet: the set size, else len. Every check below does this first and bounds the
// rest by *pckt_len.
vxlocot_ret_t vxlodl_nhdr_check(const void *pkt, vxlocot_size_t len, vxlocot_size_t *pckt_len);

// A command packet: type CMD, a known command, the packet long enough for
// its body, enumeration values and the schema's key-column count in range;
// for RENC, the wire relation encoding's stack offsets inside the packet
// (vxlotp_nreh_to_reh reads the rest, bounded by the packet).
vxlocot_ret_t vxlodl_cmd_check(const void *pkt, vxlocot_size_t len);

// A versioned packet: chty and flag_ntrans known; at least one change
// record; the change-record buffers (nuu / nuu_vb_ntrans, rounded up, at
// most VXLODLFN_MAX_UUVB) with their offsets listed inside the header's
// bytes, each 8-aligned, behind the header, its records inside
// uu_vb_size_ntrans and before sz; sz a multiple of 8 inside the packet.
vxlocot_ret_t vxlodl_nvhdr_check(const void *pkt, vxlocot_size_t len);

// A dictionary-map packet: 56 header bytes, at least one map buffer and
// vb_index below total_vbs.
vxlocot_ret_t vxlodl_nmhdr_check(const void *pkt, vxlocot_size_t len);

// Any packet the node takes: REL, VER and MAP data packets and commands.
// Dictionary-code packets (no format) and responses (the node sends them,
// never takes them) are refused with FUNKNOWN_VXLOCOT_RET. On success
// *pckt_len (may be NULL) is as for vxlodl_nhdr_check and *ncnk_off (may be
// NULL) receives the offset of the network chunk of a data packet (0 for a
// command); the chunk's bytes, *pckt_len − *ncnk_off of them, are checked by
// the network chunk reader.
vxlocot_ret_t vxlodl_npacket_check(const void *pkt, vxlocot_size_t len, vxlocot_size_t *pckt_len,
                                   vxlocot_size_t *ncnk_off);
