// The internal DMEM accessor (version 1): tiles passed from one operator of a task to the next
// inside scratch memory. The producer's get_out_tiles/commit_out and the consumer's
// get_in_tiles walk the same ring in the same order, so the k-th tile written is the k-th read.
// A BUF column (a hash table, typically) has one buffer shared by the whole ring.
//
// Hardware partitioning needs a partitioning engine this platform does not have: creating such
// an accessor is refused with a status (its set-up and platform hooks remain only as guards).
#pragma once

#include "qexec/access_v1/v1_read_accessor.h"

typedef struct vxlmqxra_int_dmem {
  vxlmqxra_t base_vxlmqxra_int_dmem_t;
  ub1 hw_support_vxlmqxra_int_dmem_t;
  ub1 persist_vxlmqxra_int_dmem_t;
  ub1 cur_write_buf_vxlmqxra_int_dmem_t;
} vxlmqxra_int_dmem_t;

int vxlmqxra_int_dmem_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                             ub4 n_buffers, ub1 phase, ub1 hw_support, ub1 persist);
int vxlmqxra_int_dmem_start(vxlmqxra_t *ra);
vxlmqxra_bid_t vxlmqxra_int_dmem_get_in_tiles(vxlmqxra_t *ra, void **buffers,
                                              vxlmqxra_info_in_t *info);
vxlmqxra_bid_t vxlmqxra_int_dmem_get_out_tiles(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t pid);
void vxlmqxra_int_dmem_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t bid);
void vxlmqxra_int_dmem_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlocot_pid_t pid,
                                  vxlmqxra_info_out_t *info);
ub1 vxlmqxra_int_dmem_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                          vxlmqxra_access_path_t path);
void vxlmqxra_int_dmem_destroy(vxlmqxra_t *ra);

typedef enum vxlmqxra_hwpart_mode {
  VXLMQXRA_HWPART_MODE_RANGE = 0,
  VXLMQXRA_HWPART_MODE_RADIX = 1,
  VXLMQXRA_HWPART_MODE_HASH_RADIX = 2,
} vxlmqxra_hwpart_mode_t;

typedef struct vxlmqxra_hwpart_ranges {
  vxlotp_ehs *ehs;
  ub8 ranges[31];
} vxlmqxra_hwpart_ranges;

// Always RT_ERR_NOTIMPLEMENTED (logged), *ra null: no partitioning engine on this platform.
int vxlmqxra_hwpart_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker,
                           ub4 fifo_size, ub4 n_rows_ddr_to_dms, ub4 n_rows_dms_to_dmem,
                           ub4 n_rows_fifo_pop, ub4 fmark, ub1 phase);
// Each refuses with RT_ERR_NOTIMPLEMENTED (logged).
int vxlmqxra_setup_hwpart_hash_radix(vxlmqxra_t *ra, ub1 start, ub1 num_bits);
int vxlmqxra_setup_hwpart_radix(vxlmqxra_t *ra, ub1 start, ub1 num_bits);
int vxlmqxra_setup_hwpart_ranges(vxlmqxra_t *ra, vxlmqxra_hwpart_ranges *ranges);
