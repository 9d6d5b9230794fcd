// The QUERY command, its dependency list and the plan image: wire records
// written by the host's plan compiler as a memory image whose pointers hold
// the addresses the objects had in the writer. The node relocates the image
// in place (adds one constant to every pointer field it knows) and then uses
// the records directly.
//
// All records are little-endian with the natural alignment of a 64-bit
// machine; every layout is checked below. The image comes from outside: the
// reader (vxlmqxqs_read_query) checks every length, count, offset and pointer
// before it is used, relocates each pointer field at most once, bounds its
// walks, and refuses a bad image with a status and a reason text.
//
// The records are used by the job actor that owns the query (and read by its
// task actors); nothing writes them after the relocation.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "control/network_name.h"
#include "qexec/query/query_id.h"
#include "runtime/actors.h"
#include "types/plan_encodings.h"

// ---- Query command ----

typedef struct vxloqxq_query {
  vxloqxq_rqid_t rqid_vxloqxq_query_t;
  ub8 pid_vxloqxq_query_t;  // host foreground: fg of the host address, pid of ABORT_DONE
  vxlocot_jobid jobid_vxloqxq_query_t;
  ub8 txid_vxloqxq_query_t;
  ub4 sz_qdag_vxloqxq_query_t;
  ub4 pad0_vxloqxq_query_t;
  sb8 off_qdag_vxloqxq_query_t;  // from the command's first byte
  ub1 cnt_deplst_vxloqxq_query_t;
  ub1 sz_deplst_vxloqxq_query_t;  // only logged
  ub1 pad1_vxloqxq_query_t[6];
  sb8 off_deplst_vxloqxq_query_t;  // from the command's first byte
  fipc_qname_t nwname_vxloqxq_query_t;
  ub1 generate_trace_query_t;
  ub1 pad2_vxloqxq_query_t[7];
} vxloqxq_query_t;
static_assert(sizeof(vxloqxq_query_t) == 112);
static_assert(offsetof(vxloqxq_query_t, pid_vxloqxq_query_t) == 16);
static_assert(offsetof(vxloqxq_query_t, jobid_vxloqxq_query_t) == 24);
static_assert(offsetof(vxloqxq_query_t, txid_vxloqxq_query_t) == 56);
static_assert(offsetof(vxloqxq_query_t, sz_qdag_vxloqxq_query_t) == 64);
static_assert(offsetof(vxloqxq_query_t, off_qdag_vxloqxq_query_t) == 72);
static_assert(offsetof(vxloqxq_query_t, cnt_deplst_vxloqxq_query_t) == 80);
static_assert(offsetof(vxloqxq_query_t, sz_deplst_vxloqxq_query_t) == 81);
static_assert(offsetof(vxloqxq_query_t, off_deplst_vxloqxq_query_t) == 88);
static_assert(offsetof(vxloqxq_query_t, nwname_vxloqxq_query_t) == 96);
static_assert(offsetof(vxloqxq_query_t, generate_trace_query_t) == 104);

// ---- Enumerations ----

enum vxloqc_phyopt_type : ub4 {
  VXLOQC_PHYOPT_TYPE_BVFLT = 1,
  VXLOQC_PHYOPT_TYPE_RIDFLT = 2,
  VXLOQC_PHYOPT_TYPE_HAGG = 3,
  VXLOQC_PHYOPT_TYPE_SORT = 4,
  VXLOQC_PHYOPT_TYPE_JBUILD = 5,
  VXLOQC_PHYOPT_TYPE_JPROBE = 6,
  VXLOQC_PHYOPT_TYPE_JMERGE = 7,
  VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT = 8,
  VXLOQC_PHYOPT_TYPE_PLAT = 9,
  VXLOQC_PHYOPT_TYPE_SENDRSLT = 10,
  VXLOQC_PHYOPT_TYPE_NWSEND = 11,
  VXLOQC_PHYOPT_TYPE_NWRCV = 12,
  VXLOQC_PHYOPT_TYPE_TRNSCD = 13,
  VXLOQC_PHYOPT_TYPE_NWTNSCD = 14,
  VXLOQC_PHYOPT_TYPE_EXPR = 15,
  VXLOQC_PHYOPT_TYPE_BFBUILD = 16,
  VXLOQC_PHYOPT_TYPE_BFAPPLY = 17,
  VXLOQC_PHYOPT_TYPE_HSTOPK = 18,
  VXLOQC_PHYOPT_TYPE_FTAG = 19,
  VXLOQC_PHYOPT_TYPE_END = 20,
};

enum vxloqc_opn_type : ub4 {
  VXLOQC_OPN_TYPE_COL = 1,
  VXLOQC_OPN_TYPE_OPT = 2,
  VXLOQC_OPN_TYPE_CONST = 3
};

enum vxloqc_col_subtype : ub4 {
  VXLOQC_COL_SUBTYPE_VAL = 1,
  VXLOQC_COL_SUBTYPE_RIDPROJ = 2,
  VXLOQC_COL_SUBTYPE_BVPROJ = 3,
  VXLOQC_COL_SUBTYPE_HT_BKT = 4,
  VXLOQC_COL_SUBTYPE_HT_NXT = 5,
  VXLOQC_COL_SUBTYPE_RANDOM_ACCESS = 6,
  VXLOQC_COL_SUBTYPE_END = 7,
};

enum vxloqc_strg_type : ub4 {
  VXLOQC_STRG_TYPE_DMEM = 1,
  VXLOQC_STRG_TYPE_DRAM = 2,
  VXLOQC_STRG_TYPE_HYBRD = 3,
  VXLOQC_STRG_TYPE_NETWORK = 4,
  VXLOQC_STRG_TYPE_END = 5,
};

enum vxloqc_destination_flag : ub4 {
  VXLOQC_DEST_RDBMS = 1,
  VXLOQC_DEST_VEXAL_UCAST = 2,
  VXLOQC_DEST_VEXAL_BCAST = 3,
  VXLOQC_DEST_END = 4,
};

enum vxloqc_rel_type : ub4 { VXLOQC_REL_TYPE_BASE = 1, VXLOQC_REL_TYPE_INTERMEDIATE = 2 };
enum vxloqc_rel_dist_scheme : ub4 {
  VXLOQC_REL_DIST_REPLICATED = 1,
  VXLOQC_REL_DIST_DISTRIBUTED = 2
};

enum vxloqc_sdop_flag : ub4 {
  VXLOQC_SDOP_ALL_DPU = 1,
  VXLOQC_SDOP_ONE_DPU = 2,
  VXLOQC_SDOP_ALL_DPU_ONE_DOMAIN = 3,
  VXLOQC_SDOP_ALL_DPU_SOME_DOMAIN = 4,
  VXLOQC_SDOP_ONE_DPU_ALL_DOMAIN = 5,
  VXLOQC_SDOP_ONE_DPU_SOME_DOMAIN = 6,
};
enum vxloqc_ddop_flag : ub4 { VXLOQC_DDOP_ALL = 1, VXLOQC_DDOP_ONE = 2 };
enum vxloqc_ip_granularity_type : ub4 {
  VXLOQC_IP_GRAN_CHUNK = 1,
  VXLOQC_IP_GRAN_PART = 2,
  VXLOQC_IP_GRAN_REL = 3
};
enum vxloqc_intrel_scope : ub4 {
  VXLOQC_INTREL_SCOPE_INVALID = 0,
  VXLOQC_INTREL_SCOPE_QUERY = 1,
  VXLOQC_INTREL_SCOPE_GLOBAL = 2
};
enum vxloqc_rqep_actyp : ub4 { VXLOQC_RQEP_ACTYP_PROMOTE = 1 };
enum vxloqc_hash_fn_type : ub4 {
  VXLOQC_HASH_FN_TYPE_CRC32 = 1,
  VXLOQC_HASH_FN_TYPE_MOD = 2,
  VXLOQC_HASH_FN_TYPE_WYHASH64 = 3,
  VXLOQC_HASH_FN_TYPE_NOHASH = 4,
  VXLOQC_HASH_FN_TYPE_END = 5,
};

// ---- Plan records ----

typedef struct vxloqc_tree {
  struct vxloqc_tree *child_vxloqc_tree_t;
  struct vxloqc_tree *sib_vxloqc_tree_t;
} vxloqc_tree_t;
static_assert(sizeof(vxloqc_tree_t) == 16);

typedef struct vxloqcc_cost_elem {
  ub4 type_vxloqcc_cost_elem_t;
  ub8 time_vxloqcc_cost_elem_t;
  ub8 data_sz_vxloqcc_cost_elem_t;
} vxloqcc_cost_elem_t;
static_assert(sizeof(vxloqcc_cost_elem_t) == 24);

typedef struct vxloqcc_cost {
  ub2 ncost_elem_vxloqcc_cost_t;
  vxloqcc_cost_elem_t *cost_elems_vxloqcc_cost_t;
} vxloqcc_cost_t;
static_assert(sizeof(vxloqcc_cost_t) == 16);

typedef struct vxloqc_syscfg {
  ub4 ndpu_vxloqc_syscfg_t;
  ub8 cpu_hz_vxloqc_syscfg_t;
  ub8 mem_bw_vxloqc_syscfg_t;
  ub8 l1_net_bw_vxloqc_syscfg_t;
  ub8 l2_net_bw_vxloqc_syscfg_t;
  ub8 l3_net_bw_vxloqc_syscfg_t;
  ub8 dmem_sz_vxloqc_syscfg_t;
  ub8 dram_sz_vxloqc_syscfg_t;
  ub1 hwpart_supp_vxloqc_syscfg_t;
} vxloqc_syscfg_t;
static_assert(sizeof(vxloqc_syscfg_t) == 72);
static_assert(offsetof(vxloqc_syscfg_t, hwpart_supp_vxloqc_syscfg_t) == 64);

typedef struct vxloqc_rqep_actdesc {
  ub4 type_vxloqc_rqep_actdesc;  // vxloqc_rqep_actyp
} vxloqc_rqep_actdesc;

typedef struct vxloqc_rqep_actdesc_promo {
  vxloqc_rqep_actdesc base_vxloqc_rqep_actdesc;
  ub4 oid_vxloqc_rqep_actdesc;
  ub4 pool_type_vxloqc_rqep_actdesc;  // vxlodl_pool
} vxloqc_rqep_actdesc_promo;
static_assert(sizeof(vxloqc_rqep_actdesc_promo) == 12);

#define VXLOQC_RQEP_MAX_ACTIONS 2
typedef struct vxloqc_rqep_actlist {
  ub2 len_vxloqc_rqep_actlist;
  vxloqc_rqep_actdesc *actions_vxloqc_rqep_actlist[VXLOQC_RQEP_MAX_ACTIONS];
} vxloqc_rqep_actlist;
static_assert(sizeof(vxloqc_rqep_actlist) == 24);

struct vxloqc_task;

typedef struct vxloqc_rqep_desc {
  ub4 version_vxloqc_rqep_desc_t;
  vxloqc_syscfg_t syscfg_vxlrqc_rqep_desc_t;
  ub1 nwop_vxloqc_rqep_desc_t;
  vxloqc_tree_t *root_vxloqc_rqep_desc_t;
  ub4 task_count_vxloqc_rqep_desc_t;  // used as 16-bit
  struct vxloqc_task **execordr_tasklist_vxloqc_rqep_desc_t;
  vxloqcc_cost_t *cost_vxloqc_rqep_desc_t;
  ub4 mode_vxloqc_rqep_desc_t;
  vxloqc_rqep_actlist actlist_vxloqc_rqep_desc_t;
} vxloqc_rqep_desc_t;
static_assert(sizeof(vxloqc_rqep_desc_t) == 152);
static_assert(offsetof(vxloqc_rqep_desc_t, syscfg_vxlrqc_rqep_desc_t) == 8);
static_assert(offsetof(vxloqc_rqep_desc_t, nwop_vxloqc_rqep_desc_t) == 80);
static_assert(offsetof(vxloqc_rqep_desc_t, root_vxloqc_rqep_desc_t) == 88);
static_assert(offsetof(vxloqc_rqep_desc_t, task_count_vxloqc_rqep_desc_t) == 96);
static_assert(offsetof(vxloqc_rqep_desc_t, execordr_tasklist_vxloqc_rqep_desc_t) == 104);
static_assert(offsetof(vxloqc_rqep_desc_t, cost_vxloqc_rqep_desc_t) == 112);
static_assert(offsetof(vxloqc_rqep_desc_t, mode_vxloqc_rqep_desc_t) == 120);
static_assert(offsetof(vxloqc_rqep_desc_t, actlist_vxloqc_rqep_desc_t) == 128);

typedef struct vxloqc_ldpu {
  ub2 domid_vxloqc_ldpu_t;
  ub2 dpuid_vxloqc_ldpu_t;
} vxloqc_ldpu_t;

typedef struct vxloqc_sdop {
  ub4 flag_vxloqc_sdop_t;  // vxloqc_sdop_flag
  ub4 dpualloc_vxloqc_sdop_t;
  ub4 nlist_vxloqc_sdop_t;
  vxloqc_ldpu_t *ldpu_vxloqc_sdop_t;  // kept as the writer stored it
} vxloqc_sdop_t;
static_assert(sizeof(vxloqc_sdop_t) == 24);

typedef struct vxloqc_taskinfo {
  vxloqc_sdop_t sdop_vxloqc_taskinfo_t;
  ub4 ddop_vxloqc_taskinfo_t;     // vxloqc_ddop_flag
  ub4 sched_vxloqc_taskinfo_t;    // vxloqc_tasksched
  ub4 ip_gran_vxloqc_taskinfo_t;  // vxloqc_ip_granularity_type
} vxloqc_taskinfo_t;
static_assert(sizeof(vxloqc_taskinfo_t) == 40);
static_assert(offsetof(vxloqc_taskinfo_t, ip_gran_vxloqc_taskinfo_t) == 32);

struct vxloqc_phyopt;

typedef struct vxloqc_task {
  ub4 taskid_vxloqc_task_t;
  ub2 iprel_count_vxloqc_task_t;
  ub4 ip_strg_vxloqc_task_t[2];
  ub4 op_strg_vxloqc_task_t;
  ub4 op_dest_vxloqc_task_t;
  ub2 qid_vxloqc_task_t;
  vxloqc_taskinfo_t info_vxloqc_task_t;
  ub2 opt_count_vxloqc_task_t;
  vxloqc_tree_t *root_vxloqc_task_t;
  struct vxloqc_phyopt **execordr_optlist_vxloqc_task_t;
  ub1 version_flag_vxloqc_task_t;
  ub8 time_cost_vxloqc_task_t;
  ub4 cost_type_vxloqc_task_t;
} vxloqc_task_t;
static_assert(sizeof(vxloqc_task_t) == 120);
static_assert(offsetof(vxloqc_task_t, iprel_count_vxloqc_task_t) == 4);
static_assert(offsetof(vxloqc_task_t, ip_strg_vxloqc_task_t) == 8);
static_assert(offsetof(vxloqc_task_t, op_strg_vxloqc_task_t) == 16);
static_assert(offsetof(vxloqc_task_t, op_dest_vxloqc_task_t) == 20);
static_assert(offsetof(vxloqc_task_t, qid_vxloqc_task_t) == 24);
static_assert(offsetof(vxloqc_task_t, info_vxloqc_task_t) == 32);
static_assert(offsetof(vxloqc_task_t, opt_count_vxloqc_task_t) == 72);
static_assert(offsetof(vxloqc_task_t, root_vxloqc_task_t) == 80);
static_assert(offsetof(vxloqc_task_t, execordr_optlist_vxloqc_task_t) == 88);
static_assert(offsetof(vxloqc_task_t, version_flag_vxloqc_task_t) == 96);
static_assert(offsetof(vxloqc_task_t, time_cost_vxloqc_task_t) == 104);
static_assert(offsetof(vxloqc_task_t, cost_type_vxloqc_task_t) == 112);

typedef struct vxloqc_rcrc32params {
  ub4 stbitpos_vxloqc_rcrc32_t;
  ub4 numradixbits_vxloqc_rcrc32_t;
  ub8 bktcount_vxloqc_rcrc32_t;
} vxloqc_rcrc32params_t;
static_assert(sizeof(vxloqc_rcrc32params_t) == 16);

typedef struct vxloqc_hwpart_params {
  ub1 enable_flag_vxloqc_hwpart_params_t;
  ub4 type_vxloqc_hwpart_params_t;
} vxloqc_hwpart_params_t;
static_assert(sizeof(vxloqc_hwpart_params_t) == 8);

typedef struct vxloqc_hwpart_rcrc32_params {
  vxloqc_hwpart_params_t base_vxloqc_hwpart_rcrc32_params_t;
  vxloqc_rcrc32params_t param_vxloqc_hwpart_rcrc32_params_t;
} vxloqc_hwpart_rcrc32_params_t;
static_assert(sizeof(vxloqc_hwpart_rcrc32_params_t) == 24);

typedef struct vxloqc_col {
  ub4 type_vxloqc_col_t;
  ub4 relid_vxloqc_col_t;
  ub2 colid_vxloqc_col_t;
  ub4 dtype_vxloqc_col_t;
  ub4 width_vxloqc_col_t;
  ub1 nullable_vxloqc_col_t;
  ub8 nrows_vxloqc_col_t;
  ub8 nparts_per_dpu_vxloqc_col_t;
  ub8 total_nparts_vxloqc_col_t;
  ub1 num_part_keys_vxloqc_col_t;
  void *part_key_list_vxloqc_col_t;  // kept as the writer stored it
  vxloqc_enc_t *enc_vxloqc_col_t;
  ub4 strg_vxloqc_col_t;
  ub4 local_dist_scheme_vxloqc_col_t;
  ub4 subtype_vxloqc_col_t;
  ub2 nauxcols_vxloqc_col_t;
  void *auxcolrefs_vxloqc_col_t;  // kept as the writer stored it
  ub4 sourcerel_vxloqc_col_t;
  ub8 selectivity_in_vxloqc_col_t;
  ub8 selectivity_out_vxloqc_col_t;
} vxloqc_col_t;
typedef vxloqc_col_t vxloqc_tmpcol_t;
static_assert(sizeof(vxloqc_col_t) == 120);
static_assert(offsetof(vxloqc_col_t, colid_vxloqc_col_t) == 8);
static_assert(offsetof(vxloqc_col_t, dtype_vxloqc_col_t) == 12);
static_assert(offsetof(vxloqc_col_t, nullable_vxloqc_col_t) == 20);
static_assert(offsetof(vxloqc_col_t, nrows_vxloqc_col_t) == 24);
static_assert(offsetof(vxloqc_col_t, num_part_keys_vxloqc_col_t) == 48);
static_assert(offsetof(vxloqc_col_t, part_key_list_vxloqc_col_t) == 56);
static_assert(offsetof(vxloqc_col_t, enc_vxloqc_col_t) == 64);
static_assert(offsetof(vxloqc_col_t, strg_vxloqc_col_t) == 72);
static_assert(offsetof(vxloqc_col_t, subtype_vxloqc_col_t) == 80);
static_assert(offsetof(vxloqc_col_t, nauxcols_vxloqc_col_t) == 84);
static_assert(offsetof(vxloqc_col_t, auxcolrefs_vxloqc_col_t) == 88);
static_assert(offsetof(vxloqc_col_t, sourcerel_vxloqc_col_t) == 96);
static_assert(offsetof(vxloqc_col_t, selectivity_out_vxloqc_col_t) == 112);

typedef struct vxloqc_relcol {
  vxloqc_col_t col_vxloqc_relcol_t;
  ub4 relid_vxloqc_relcol_t;
  ub1 is_base_vxloqc_relcol_t;
  ub4 target_mtype_vxloqc_relcol_t;
  ub4 target_mwidth_vxloqc_relcol_t;
  ub4 auxrel_vxloqc_relcol_t;
  ub2 auxcol_vxloqc_relcol_t;
} vxloqc_relcol_t;
static_assert(sizeof(vxloqc_relcol_t) == 144);
static_assert(offsetof(vxloqc_relcol_t, relid_vxloqc_relcol_t) == 120);
static_assert(offsetof(vxloqc_relcol_t, is_base_vxloqc_relcol_t) == 124);
static_assert(offsetof(vxloqc_relcol_t, target_mtype_vxloqc_relcol_t) == 128);
static_assert(offsetof(vxloqc_relcol_t, auxrel_vxloqc_relcol_t) == 136);
static_assert(offsetof(vxloqc_relcol_t, auxcol_vxloqc_relcol_t) == 140);

typedef struct vxloqc_opn {
  ub4 type_vxloqc_opn_t;  // vxloqc_opn_type
  ub4 dtype_vxloqc_opn_t;
  vxloqc_enc_t *enc_vxloqc_opn_t;
} vxloqc_opn_t;
static_assert(sizeof(vxloqc_opn_t) == 16);

typedef struct vxloqc_colref {
  vxloqc_opn_t opn_vxloqc_colref_t;
  vxloqc_col_t *ref_vxloqc_colref_t;
  ub4 target_mtype_vxloqc_colref_t;
  ub4 target_mwidth_vxloqc_colref_t;
} vxloqc_colref_t;
static_assert(sizeof(vxloqc_colref_t) == 32);

typedef struct vxloqc_opt {
  vxloqc_opn_t opn_vxloqc_opt_t;
  ub4 type_vxloqc_opt_t;
  ub2 id_vxloqc_opt_t;
  ub2 nargs_vxloqc_opt_t;
  vxloqc_opn_t **args_vxloqc_opt_t;
  vxloqc_opn_t *op_vxloqc_opt_t;
} vxloqc_opt_t;
static_assert(sizeof(vxloqc_opt_t) == 40);
static_assert(offsetof(vxloqc_opt_t, args_vxloqc_opt_t) == 24);

typedef struct vxloqc_const {
  vxloqc_opn_t opn_vxloqc_const_t;
  ub4 len_vxloqc_const_t;
  ub1 isnull_vxloqc_const_t;
  void *val_vxloqc_const_t;
} vxloqc_const_t;
static_assert(sizeof(vxloqc_const_t) == 32);

typedef struct vxloqc_proj_obj {
  vxloqc_tmpcol_t op_vxloqc_proj_obj_t;
  vxloqc_colref_t pcol_vxloqc_proj_obj_t;
} vxloqc_proj_obj_t;
static_assert(sizeof(vxloqc_proj_obj_t) == 152);

typedef struct vxloqc_jkey_obj {
  vxloqc_colref_t key_vxloqc_jkey_obj_t[2];  // build side, probe side
} vxloqc_jkey_obj_t;
static_assert(sizeof(vxloqc_jkey_obj_t) == 64);

typedef struct vxloqc_rainfo {
  ub4 ip_tile_rows_vxloqc_rainfo_t;
  ub4 op_tile_rows_vxloqc_rainfo_t;
  ub1 ip_n_tiles_vxloqc_rainfo_t;
  ub1 op_n_tiles_vxloqc_rainfo_t;
  ub8 n_parts_vxloqc_rainfo_t;
  ub2 extra_buff_vxloqc_rainfo_t;
  ub4 dest_vxloqc_rainfo_t;
  ub1 op_bvgather_vxloqc_rainfo_t;
} vxloqc_rainfo_t;
static_assert(sizeof(vxloqc_rainfo_t) == 40);
static_assert(offsetof(vxloqc_rainfo_t, n_parts_vxloqc_rainfo_t) == 16);
static_assert(offsetof(vxloqc_rainfo_t, dest_vxloqc_rainfo_t) == 28);
static_assert(offsetof(vxloqc_rainfo_t, op_bvgather_vxloqc_rainfo_t) == 32);

typedef struct vxloqc_intrel {
  ub4 relid_vxloqc_intrel_t;
  ub4 refrel_vxloqc_intrel_t;
  ub4 optid_vxloqc_intrel_t;
  ub1 refcount_vxloqc_intrel_t;
  ub4 baserel_vxloqc_intrel_t;
  ub2 ncols_vxloqc_intrel_t;
  vxloqc_colref_t *col_vxloqc_intrel_t;
  ub4 strg_vxloqc_intrel_t;
  ub4 sys_dist_scheme_vxloqc_intrel_t;
  vxloqc_rainfo_t rainfo_vxloqc_intrel_t;
  ub8 nparts_per_dpu_vxloqc_intrel_t;
  ub4 auxflag_vxloqc_intrel_t;
  ub4 scope_vxloqc_intrel_t;
  ub4 vbsz_vxloqc_intrel_t;
  ub4 minvbsz_vxloqc_intrel_t;
} vxloqc_intrel_t;
static_assert(sizeof(vxloqc_intrel_t) == 104);
static_assert(offsetof(vxloqc_intrel_t, baserel_vxloqc_intrel_t) == 16);
static_assert(offsetof(vxloqc_intrel_t, ncols_vxloqc_intrel_t) == 20);
static_assert(offsetof(vxloqc_intrel_t, col_vxloqc_intrel_t) == 24);
static_assert(offsetof(vxloqc_intrel_t, strg_vxloqc_intrel_t) == 32);
static_assert(offsetof(vxloqc_intrel_t, rainfo_vxloqc_intrel_t) == 40);
static_assert(offsetof(vxloqc_intrel_t, nparts_per_dpu_vxloqc_intrel_t) == 80);
static_assert(offsetof(vxloqc_intrel_t, scope_vxloqc_intrel_t) == 92);
static_assert(offsetof(vxloqc_intrel_t, minvbsz_vxloqc_intrel_t) == 100);

typedef struct vxloqc_vrel {
  ub4 relid_vxloqc_vrel_t;
  ub2 ncols_vxloqc_vrel_t;
  vxloqc_relcol_t *relcol_vxloqc_vrel_t;
  vxloqc_rainfo_t rainfo_vxloqc_vrel_t;
  ub4 cnkv_vxloqc_vrel_t;
  ub4 sys_dist_scheme_vxloqc_vrel_t;
} vxloqc_vrel_t;
static_assert(sizeof(vxloqc_vrel_t) == 64);
static_assert(offsetof(vxloqc_vrel_t, cnkv_vxloqc_vrel_t) == 56);

typedef struct vxloqc_phyopt {
  vxloqc_tree_t node_vxloqc_phyopt_t;
  ub4 type_vxloqc_phyopt_t;  // vxloqc_phyopt_type
  ub2 id_vxloqc_phyopt_t;
  ub4 logicalop_id_vxloqc_phyopt_t;
  ub2 nop_vxloqc_phyopt_t;
  vxloqc_intrel_t *op_vxloqc_phyopt_t;
  ub2 nip_vxloqc_phyopt_t;
  vxloqc_vrel_t *ip_vxloqc_phyopt_t;
  vxloqc_task_t *tsk_vxloqc_phyopt_t;
  ub4 sc_size_vxloqc_phyopt_t;
  ub2 old_nip_vxloqc_phyopt_t;
  vxloqc_relcol_t **old_ip_vxloqc_phyopt_t;
  vxloqc_hwpart_rcrc32_params_t hwpart_param_vxloqc_phyopt_t;
  vxloqcc_cost_t cost_vxloqc_phyopt_t;
} vxloqc_phyopt_t;
static_assert(sizeof(vxloqc_phyopt_t) == 120);
static_assert(offsetof(vxloqc_phyopt_t, type_vxloqc_phyopt_t) == 16);
static_assert(offsetof(vxloqc_phyopt_t, id_vxloqc_phyopt_t) == 20);
static_assert(offsetof(vxloqc_phyopt_t, logicalop_id_vxloqc_phyopt_t) == 24);
static_assert(offsetof(vxloqc_phyopt_t, nop_vxloqc_phyopt_t) == 28);
static_assert(offsetof(vxloqc_phyopt_t, op_vxloqc_phyopt_t) == 32);
static_assert(offsetof(vxloqc_phyopt_t, nip_vxloqc_phyopt_t) == 40);
static_assert(offsetof(vxloqc_phyopt_t, ip_vxloqc_phyopt_t) == 48);
static_assert(offsetof(vxloqc_phyopt_t, tsk_vxloqc_phyopt_t) == 56);
static_assert(offsetof(vxloqc_phyopt_t, sc_size_vxloqc_phyopt_t) == 64);
static_assert(offsetof(vxloqc_phyopt_t, old_nip_vxloqc_phyopt_t) == 68);
static_assert(offsetof(vxloqc_phyopt_t, old_ip_vxloqc_phyopt_t) == 72);
static_assert(offsetof(vxloqc_phyopt_t, hwpart_param_vxloqc_phyopt_t) == 80);
static_assert(offsetof(vxloqc_phyopt_t, cost_vxloqc_phyopt_t) == 104);

typedef struct vxloqc_fltr {
  vxloqc_phyopt_t base_vxloqc_fltr_t;
  vxloqc_opn_t *fltr_vxloqc_fltr_t;
  ub2 nopts_vxloqc_fltr_t;
  vxloqc_opt_t **optarray_execordr_vxloqc_fltr_t;
} vxloqc_fltr_t;
static_assert(sizeof(vxloqc_fltr_t) == 144);

typedef struct vxloqc_hagg {
  vxloqc_phyopt_t base_vxloqc_hagg_t;
  ub2 nkeys_vxloqc_hagg_t;
  vxloqc_proj_obj_t *kcol_vxloqc_hagg_t;
  void *pyld_col_vxloqc_hagg_t;  // kept as the writer stored it
  vxloqc_rcrc32params_t ht_rcrc32params_vxloqc_hagg_t;
  ub2 naggs_vxloqc_hagg_t;
  vxloqc_opn_t **agg_expr_vxloqc_hagg_t;
  vxloqc_opt_t **opt_execordr_vxloqc_hagg_t;
  ub2 optn_vxloqc_hagg_t;
  ub2 *root_opts_vxloqc_hagg_t;
  ub1 overflow_vxloqc_hagg_t;
  vxloqc_intrel_t *ovrel_vxloqc_hagg_t;
  ub1 is_final_vxloqc_hagg_t;
  ub4 hash_fn_vxloqc_hagg_t;
} vxloqc_hagg_t;
static_assert(sizeof(vxloqc_hagg_t) == 224);
static_assert(offsetof(vxloqc_hagg_t, ht_rcrc32params_vxloqc_hagg_t) == 144);
static_assert(offsetof(vxloqc_hagg_t, naggs_vxloqc_hagg_t) == 160);
static_assert(offsetof(vxloqc_hagg_t, optn_vxloqc_hagg_t) == 184);
static_assert(offsetof(vxloqc_hagg_t, root_opts_vxloqc_hagg_t) == 192);
static_assert(offsetof(vxloqc_hagg_t, overflow_vxloqc_hagg_t) == 200);
static_assert(offsetof(vxloqc_hagg_t, ovrel_vxloqc_hagg_t) == 208);
static_assert(offsetof(vxloqc_hagg_t, hash_fn_vxloqc_hagg_t) == 220);

typedef struct vxloqc_jbuild_ht {
  vxloqc_tmpcol_t htcol_vxloqc_jbuild_ht_t[2];
  ub2 kcount_vxloqc_jbuild_ht_t;
  vxloqc_colref_t *kcol_vxloqc_jbuild_ht_t;
  ub2 projcount_vxloqc_jbuild_ht_t;
  vxloqc_proj_obj_t *projcol_vxloqc_jbuild_ht_t;
} vxloqc_jbuild_ht_t;
static_assert(sizeof(vxloqc_jbuild_ht_t) == 272);

typedef struct vxloqc_jbuild {
  vxloqc_phyopt_t base_vxloqc_jbuild_t;
  vxloqc_jbuild_ht_t htout_vxloqc_jbuild_t;
  vxloqc_rcrc32params_t ht_rcrc32params_vxloqc_jbuild_t;
} vxloqc_jbuild_t;
static_assert(sizeof(vxloqc_jbuild_t) == 408);
static_assert(offsetof(vxloqc_jbuild_t, ht_rcrc32params_vxloqc_jbuild_t) == 392);

typedef struct vxloqc_jprobe {
  vxloqc_phyopt_t base_vxloqc_jprobe_t;
  vxloqc_rcrc32params_t ht_rcrc32params_vxloqc_jprobe_t;
  ub2 keycount_vxloqc_jprobe_t;
  vxloqc_jkey_obj_t *keypair_vxloqc_jprobe_t;
  ub2 projcount_vxloqc_jprobe_t;
  vxloqc_proj_obj_t *projcol_vxloqc_jprobe_t;
  ub2 nhtcols_vxloqc_jprobe_t;
  ub2 *htcol_idx_vxloqc_jprobe_t;
  ub1 is_semijoin_vxloqc_jprobe_t;
  ub1 semijoin_buildrel_type_vxloqc_jprobe_t;
  ub4 semijoin_bitvec_sz_vxloqc_jprobe_t;
  ub1 is_outerjoin_vxloqc_jprobe_t;
  ub1 outerjoin_type_vxloqc_jprobe_t;
  ub4 *keycmp_optyp_vxloqc_jprobe_t;
  ub2 rightsemiouter_numprojcols_vxloqc_jprobe_t;
  sb2 *rightsemiouter_projcols_vxloqc_jprobe_t;
} vxloqc_jprobe_t;
static_assert(sizeof(vxloqc_jprobe_t) == 224);
static_assert(offsetof(vxloqc_jprobe_t, keycount_vxloqc_jprobe_t) == 136);
static_assert(offsetof(vxloqc_jprobe_t, nhtcols_vxloqc_jprobe_t) == 168);
static_assert(offsetof(vxloqc_jprobe_t, is_semijoin_vxloqc_jprobe_t) == 184);
static_assert(offsetof(vxloqc_jprobe_t, semijoin_bitvec_sz_vxloqc_jprobe_t) == 188);
static_assert(offsetof(vxloqc_jprobe_t, is_outerjoin_vxloqc_jprobe_t) == 192);
static_assert(offsetof(vxloqc_jprobe_t, keycmp_optyp_vxloqc_jprobe_t) == 200);
static_assert(offsetof(vxloqc_jprobe_t, rightsemiouter_numprojcols_vxloqc_jprobe_t) == 208);
static_assert(offsetof(vxloqc_jprobe_t, rightsemiouter_projcols_vxloqc_jprobe_t) == 216);

typedef struct vxloqc_local_rcrc32part {
  vxloqc_phyopt_t base_vxloqc_local_rcrc32part_t;
  ub2 kcount_vxloqc_local_rcrc32part_t;
  vxloqc_proj_obj_t *key_vxloqc_local_rcrc32part_t;
  ub2 pcount_vxloqc_local_rcrc32part_t;
  vxloqc_proj_obj_t *proj_vxloqc_local_rcrc32part_t;
  vxloqc_rcrc32params_t param_vxloqc_local_rcrc32part_t;
  ub4 part_type_vxloqc_local_rcrc32part_t;
  ub1 send_required_vxloqc_local_rcrc32part_t;
  ub4 radix_type_vxloqc_local_rcrc32part_t;
} vxloqc_local_rcrc32part_t;
static_assert(sizeof(vxloqc_local_rcrc32part_t) == 184);
static_assert(offsetof(vxloqc_local_rcrc32part_t, param_vxloqc_local_rcrc32part_t) == 152);
static_assert(offsetof(vxloqc_local_rcrc32part_t, radix_type_vxloqc_local_rcrc32part_t) == 176);

typedef struct vxloqc_send_res {
  vxloqc_phyopt_t base_vxloqc_send_res_t;
  ub2 nproj_vxloqc_send_res_t;
  vxloqc_proj_obj_t *pcol_vxloqc_send_res_t;
} vxloqc_send_res_t;
static_assert(sizeof(vxloqc_send_res_t) == 136);

typedef struct vxloqc_trans_info {
  ub4 type_vxloqc_trans_info_t;
} vxloqc_trans_info_t;

typedef struct vxloqc_ip_target_pair {
  vxloqc_tmpcol_t op_vxloqc_ip_target_pair_t;
  vxloqc_colref_t col_vxloqc_ip_target_pair_t;
  vxloqc_trans_info_t *trans_info_vxloqc_ip_target_pair_t;
} vxloqc_ip_target_pair_t;
static_assert(sizeof(vxloqc_ip_target_pair_t) == 160);

typedef struct vxloqc_transcode {
  vxloqc_phyopt_t base_vxloqc_transcode_t;
  ub2 args_vxloqc_transcode_t;
  vxloqc_ip_target_pair_t *arg_vxloqc_transcode_t;
  ub1 send_required_vxloqc_transcode_t;
} vxloqc_transcode_t;
static_assert(sizeof(vxloqc_transcode_t) == 144);

typedef struct vxloqc_expr {
  vxloqc_phyopt_t base_vxloqc_expr_t;
  ub2 ntrees_vxloqc_expr_t;
  ub2 *nopts_vxloqc_expr_t;
  vxloqc_opn_t **expr_trees_vxloqc_expr_t;
  ub2 num_opts_vxloqc_expr_t;
  vxloqc_opt_t **optarray_execordr_vxloqc_expr_t;
  vxloqc_proj_obj_t *opmap_vxloqc_expr_t;
} vxloqc_expr_t;
static_assert(sizeof(vxloqc_expr_t) == 168);

typedef struct vxloqc_hash_fn {
  ub4 type_vxloqc_hash_fn_t;  // vxloqc_hash_fn_type
} vxloqc_hash_fn_t;

typedef struct vxloqc_crc32_hash_fn {
  vxloqc_hash_fn_t base_vxloqc_crc32_hash_fn_t;
  vxloqc_rcrc32params_t param_vxloqc_crc32_hash_fn_t;
} vxloqc_crc32_hash_fn_t;
static_assert(sizeof(vxloqc_crc32_hash_fn_t) == 24);

typedef struct vxloqc_bfbuild {
  vxloqc_phyopt_t base_vxloqc_bfbuild_t;
  ub4 size_vxloqc_bfbuild_t;
  vxloqc_tmpcol_t bfcol_vxloqc_bfbuild_t;
  ub2 keycount_vxloqc_bfbuild_t;
  vxloqc_colref_t *keycol_vxloqc_bfbuild_t;
  ub1 num_hashfn_vxloqc_bfbuild_t;
  vxloqc_hash_fn_t **hashfn_list_vxloqc_bfbuild_t;
} vxloqc_bfbuild_t;
static_assert(sizeof(vxloqc_bfbuild_t) == 280);
static_assert(offsetof(vxloqc_bfbuild_t, bfcol_vxloqc_bfbuild_t) == 128);
static_assert(offsetof(vxloqc_bfbuild_t, keycount_vxloqc_bfbuild_t) == 248);
static_assert(offsetof(vxloqc_bfbuild_t, num_hashfn_vxloqc_bfbuild_t) == 264);
static_assert(offsetof(vxloqc_bfbuild_t, hashfn_list_vxloqc_bfbuild_t) == 272);

typedef struct vxloqc_bfapply {
  vxloqc_phyopt_t base_vxloqc_bfapply_t;
  ub4 size_vxloqc_bfapply_t;
  vxloqc_tmpcol_t bvcol_vxloqc_bfapply_t;
  ub2 keycount_vxloqc_bfapply_t;
  vxloqc_colref_t *keycol_vxloqc_bfapply_t;
  ub1 num_hashfn_vxloqc_bfapply_t;
  vxloqc_hash_fn_t **hashfn_list_vxloqc_bfapply_t;
} vxloqc_bfapply_t;
static_assert(sizeof(vxloqc_bfapply_t) == 280);

typedef struct vxloqc_heapselect_topk {
  vxloqc_phyopt_t base_vxloqc_heapselect_topk_t;
  ub2 nkeys_vxloqc_heapselect_topk_t;
  vxloqc_proj_obj_t *kcol_vxloqc_heapselect_topk_t;
  ub2 nproj_vxloqc_heapselect_topk_t;
  vxloqc_proj_obj_t *pcol_vxloqc_heapselect_topk_t;
  sb8 k_vxloqc_heapselect_topk_t;
  ub4 *type_vxloqc_heapselect_topk_t;
  ub1 sorted_results_vxloqc_heapselect_topk_t;
  ub2 merge_vxloqc_heapselect_topk_t;
} vxloqc_heapselect_topk_t;
static_assert(sizeof(vxloqc_heapselect_topk_t) == 176);
static_assert(offsetof(vxloqc_heapselect_topk_t, merge_vxloqc_heapselect_topk_t) == 170);

typedef struct vxloqc_ftag {
  vxloqc_phyopt_t base_vxloqc_ftag_t;
  ub1 idx_vxloqc_ftag_t;
  ub2 naggs_vxloqc_ftag_t;
  vxloqc_opn_t **agg_expr_vxloqc_ftag_t;
  vxloqc_opt_t **opt_execordr_vxloqc_ftag_t;
  ub2 optn_vxloqc_ftag_t;
  ub2 *root_opts_vxloqc_ftag_t;
  ub4 patn_vxloqc_ftag_t;
  ub2 nftags_vxloqc_ftag_t;
} vxloqc_ftag_t;
static_assert(sizeof(vxloqc_ftag_t) == 168);
static_assert(offsetof(vxloqc_ftag_t, naggs_vxloqc_ftag_t) == 122);
static_assert(offsetof(vxloqc_ftag_t, patn_vxloqc_ftag_t) == 160);
static_assert(offsetof(vxloqc_ftag_t, nftags_vxloqc_ftag_t) == 164);

// ---- Reading a QUERY command ----

#define VXLOQC_IMAGE_HEAD_SIZE 16u

// Relocation descriptor: relocating p means p - obase + nbase.
typedef struct vxlmqc_deser_desc {
  sb8 obase_vxlmqc_deser_desc_t;
  size_t buffsize_vxlmqc_deser_desc_t;  // the image's extent, from the command
  sb8 nbase_vxlmqc_deser_desc_t;
} vxlmqc_deser_desc_t;

// Status of the reader; anything but OK refuses the query.
enum vxlmqc_read_status : ub4 {
  VXLMQC_READ_OK = 0,
  VXLMQC_READ_BAD_COMMAND = 1,  // the command or its lists do not lie inside the frame
  VXLMQC_READ_BAD_IMAGE = 2,    // a length, count, offset or pointer of the image is wrong
  VXLMQC_READ_TOO_DEEP = 3,     // a walk exceeds its depth or visit bound (cycles land here)
  VXLMQC_READ_NO_MEMORY = 4,
};

#define VXLMQC_REASON_SIZE 160u

// Checks the command that starts at cmd (frame_len bytes from cmd to the
// frame's end), its dependency list and plan image, and relocates the image
// in place. On VXLMQC_READ_OK *root is the plan root (image + 16); otherwise
// *root is null and reason (VXLMQC_REASON_SIZE bytes) names the failed
// check. A refused image may be partly relocated. Logs nothing: callers log.
vxlmqc_read_status vxlmqc_read_query(void *cmd, size_t frame_len, vxloqc_rqep_desc_t **root,
                                     char *reason);

// vxlmqc_read_query plus the dependency-list lines under QEXEC and, for a
// refused image, an ERROR line with the reason. Null when refused.
vxloqc_rqep_desc_t *vxlmqxqs_deserialize_qdag(vxloqxq_query_t *cmd, size_t frame_len,
                                              vxlmqc_read_status *status);

// The record size of an operator type that has a record, else 0.
size_t vxlmqc_phyopt_record_size(ub4 type);
