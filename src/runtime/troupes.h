// Troupes: groups of actors with one behaviour, member i on worker core i,
// addressed together by round-robin, broadcast or gang-scheduled broadcast.
//
// A troupe record is written at creation and only read afterwards. The gang
// lock is touched only in serialized calls on the gang-scheduling core, and is
// held only while one gang-scheduled send issues its copies and run-next
// requests, never while a member runs.
#pragma once

#include "runtime/actors.h"

typedef uintptr_t vxlmrtst_id_t;
#define VXLMRTST_NULL_TROUPE ((vxlmrtst_id_t)0)
#define VXLMRTST_GET_GS_LOCK_SUCCESS 1
#define VXLMRTST_GET_GS_LOCK_FAILED 0

typedef struct vxlmrtst {
  vxlmrtst_id_t id_vxlmrtst;
  vxlmrtsa_id_t parent_vxlmrtst;
  ub4 size_vxlmrtst;
  vxlmrtsa_id_t *actors_vxlmrtst;  // dop ids, stored right after the record
} vxlmrtst_t;

typedef vxlocot_ret_t (*vxlmrtst_dist_fp)(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                          vxlmrtsa_msg_t *msg, void *state);

typedef struct vxlmrtst_dist {
  vxlmrtst_dist_fp dist_fp;
  void *state;
} vxlmrtst_dist_t;

extern vxlmrtst_dist_t _vxlmrtst_dist_bcast_def;
extern vxlmrtst_dist_t _vxlmrtst_dist_gang_sched_def;
#define VXLMRTST_DIST_BCAST_DEF (&_vxlmrtst_dist_bcast_def)
#define VXLMRTST_DIST_GANG_SCHED_DEF (&_vxlmrtst_dist_gang_sched_def)

extern volatile ub4 vxlmrtst_gs_lock_state;
extern ub4 vxlmrtst_gang_scheduling_core;

void vxlmrtst_init();
void vxlmrtst_cleanup();
vxlocot_ret_t vxlmrtst_create(vxlmrtst_t **troupe, vxlmrtsa_id_t parent, ub4 dop);
vxlocot_ret_t vxlmrtst_add(vxlmrtst_id_t *troupe_id, vxlmrtsa_id_t parent, ub4 dop,
                           vxlmrtsa_priority prio, vxlmrtsa_actor_types type, vxlmrtsa_act_fp act,
                           void **init_args);
vxlocot_ret_t vxlmrtst_kill(vxlmrtst_id_t troupe);
void vxlmrtst_destroy(vxlmrtst_id_t troupe);
void vxlmrtst_free(vxlmrtst_id_t troupe);
ub4 vxlmrtst_get_dop(vxlmrtst_id_t troupe);
vxlocot_ret_t vxlmrtst_get_actor(vxlmrtsa_id_t *actor, vxlmrtst_id_t troupe, ub4 idx);
vxlocot_ret_t vxlmrtst_dist_rr_create(vxlmrtst_dist_t **dist);
void vxlmrtst_dist_rr_destroy(vxlmrtst_dist_t *dist);
vxlocot_ret_t vxlmrtst_dist_bcast_create(vxlmrtst_dist_t **dist);
void vxlmrtst_dist_bcast_destroy(vxlmrtst_dist_t *dist);
vxlocot_ret_t vxlmrtst_dist_rr_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                                    ub4 *state);
vxlocot_ret_t vxlmrtst_dist_bcast_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                       vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtst_dist_gang_sched_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                            vxlmrtsa_msg_t *msg);
// Sends msg through a distribution.
vxlocot_ret_t vxlmrtst_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                            vxlmrtst_dist_t *dist);
