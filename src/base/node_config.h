// Process-wide node and heap configuration, set by the entry point before the
// worker threads start and only read afterwards.
#pragma once

#include "base/base_types.h"

typedef enum vxlon_level {
  VXLON_LEVEL_ROOT = 0,
  VXLON_LEVEL_DOMAIN = 1,
  VXLON_LEVEL_LEAF = 2
} vxlon_level;
typedef enum vxlon_role {
  VXLON_ROLE_OFF = 0,
  VXLON_ROLE_ACTIVE = 1,
  VXLON_ROLE_SPARE = 2
} vxlon_role;

typedef struct vxlon_cfg {
  ub4 node_id;
  ub4 domain_id;
  ub4 state;  // not used by the node
  vxlon_level level;
  vxlon_role role;
} vxlon_cfg_t;

typedef struct vxlgrt_config {
  ub8 heap_size_vxlgrt_config;    // bytes
  ub8 nwheap_size_vxlgrt_config;  // bytes
} vxlgrt_config_t;

// Sizes that are not 0 replace the held ones (4 GiB and 3.5 GiB at start).
void vxlgrt_set_config(const vxlgrt_config_t *cfg);
ub8 vxlgrt_get_heap_size();
ub8 vxlgrt_get_nw_heap_size();

// Seconds a query's task may wait for rows from other nodes with nothing of its network inputs
// arriving (no row, no end of a relation) before its query ends with an error; 0: no bound.
#define VXLGRT_NW_INPUT_WAIT_DEFAULT_S 60u
void vxlgrt_set_nw_input_wait_s(ub4 seconds);
ub4 vxlgrt_get_nw_input_wait_s();

// Seconds a host's answer connection may take no byte, with more than the send queues' bound
// waiting for it, before the node resets it (a longer wait for a host whose window opens by
// much at a time: see vxlcrtnw_sendq_stall_wait_us). At least 1.
#define VXLGRT_HOST_STALL_WAIT_DEFAULT_S 10u
#define VXLGRT_HOST_STALL_WAIT_MAX_S 3600u
void vxlgrt_set_host_stall_wait_s(ub4 seconds);
ub4 vxlgrt_get_host_stall_wait_s();

// Seconds a load or append may hear nothing from its host before the data layer gives it up as
// a cut one; 0: no bound. Long enough for a host busy between its chunks.
#define VXLGRT_LOAD_IDLE_WAIT_DEFAULT_S 600u
void vxlgrt_set_load_idle_wait_s(ub4 seconds);
ub4 vxlgrt_get_load_idle_wait_s();

// The caller keeps the record alive until the runtime is terminated.
void vxlmrt_set_global_cfg(vxlon_cfg_t *cfg);
vxlon_cfg_t *vxlmrt_get_global_cfg();
ub4 vxlmrt_get_node_id();
ub4 vxlmrt_get_domain_id();
vxlon_level vxlmrt_get_level();
vxlon_role vxlmrt_get_role();
