// The promote actor: turns intermediate relations that a query made into
// base relations in the relation table, and takes a base relation out of
// service and hands it to the cleanup job. One HIGH-priority actor created
// with the data-layer context.
//
// The actor changes the relations' fields directly: a relation sent for
// promotion must no longer be used by its query (the post-query action runs
// after the query's tasks have ended). One request carries every relation a
// query promotes, and they are made all or none: a query its host is told
// failed never leaves a table behind. The requester receives exactly one
// PRMTDONE_VXLMDL_MSGT per relation of the request, whose payload word tells the result:
// VXLMDL_PRMTDONE_PROMOTED, or a refusal, which gives the relation back to the requester
// (vxlmdl_prmtdone_returned; the requester frees it once its own trackers over it are gone,
// VXLMDL_PRMTDONE_FAILED when the request named none). Overflow relations keep their partition
// list and cannot become base relations; such a relation, one whose oid is already in the
// relation table or named twice in the request, and a request whose requester's gate is shut
// (below) are logged, and the whole request is refused; a refused relation is left as it came
// unless the relation table refused it at the last step.
#pragma once

#include <atomic>

#include "colstore/store/relations.h"
#include "runtime/actors.h"

#define VXLMDL_PRMTDONE_PROMOTED (static_cast<void *>(nullptr))
#define VXLMDL_PRMTDONE_FAILED (reinterpret_cast<void *>(static_cast<uintptr_t>(1)))

// The relation a PRMTDONE payload gives back to the requester; null when it gives none.
inline vxlmdl_rel *vxlmdl_prmtdone_returned(void *pay) {
  return pay == VXLMDL_PRMTDONE_PROMOTED || pay == VXLMDL_PRMTDONE_FAILED
             ? nullptr
             : static_cast<vxlmdl_rel *>(pay);
}

// A requester's gate over its promotions: whichever comes first of the promote actor taking a
// promotion into effect and the requester withdrawing them decides, once, for all of its
// requests. A requester whose end (an abort) comes while its promotions are on their way thus
// either makes no table, each request then refused and its relation given back, or ends as done
// with the tables made; never is it answered aborted while a table it made appears.
enum : ub4 {
  VXLMDL_PRMT_GATE_OPEN = 0,
  VXLMDL_PRMT_GATE_TAKEN = 1,  // a promotion took effect: the others follow
  VXLMDL_PRMT_GATE_SHUT = 2,   // withdrawn: every promotion is refused
};
// The promote actor's side: true when the promotion may take effect (a null gate always).
inline bool vxlmdl_prmt_gate_take(std::atomic<ub4> *gate) {
  if (gate == nullptr) return true;
  ub4 seen = VXLMDL_PRMT_GATE_OPEN;
  return gate->compare_exchange_strong(seen, VXLMDL_PRMT_GATE_TAKEN) ||
         seen == VXLMDL_PRMT_GATE_TAKEN;
}
// The requester's side: true when its promotions are withdrawn, false when one took effect.
inline bool vxlmdl_prmt_gate_shut(std::atomic<ub4> *gate) {
  ub4 seen = VXLMDL_PRMT_GATE_OPEN;
  return gate->compare_exchange_strong(seen, VXLMDL_PRMT_GATE_SHUT) ||
         seen == VXLMDL_PRMT_GATE_SHUT;
}

typedef struct vxlmdl_prmt_intrel_msg {
  // The relations, all or none of which become tables; the array follows the request.
  vxlmdl_rel **rels_vxlmdl_prmt_intrel_msg;
  ub4 n_rels_vxlmdl_prmt_intrel_msg;
  vxlodl_pool pool_vxlmdl_prmt_intrel_msg;  // asked for; the actor does not use it
  // The requester's gate (null: none); it outlives the request's answer.
  std::atomic<ub4> *gate_vxlmdl_prmt_intrel_msg;
} vxlmdl_prmt_intrel_msg_t;

// n relations (at least 1) copied from rels.
vxlocot_ret_t vxlmdlj_prmt_intrel_msg_init(vxlmdl_prmt_intrel_msg_t **msg_pay,
                                           vxlmdl_rel *const *rels, ub4 n, vxlodl_pool pool,
                                           std::atomic<ub4> *gate = nullptr);
// Sends one promote request for the n relations of rels from self to the promote actor; the
// request is freed by the actor. FNOMEM_VXLOCOT_RET when it cannot be allocated (or n is 0),
// the send's status when it cannot be sent (nothing kept).
vxlocot_ret_t vxlmdlj_prmt_rels(vxlmrtsa_id_t self, vxlmdl_rel *const *rels, ub4 n,
                                vxlodl_pool pool, std::atomic<ub4> *gate = nullptr);
// The request for one relation.
vxlocot_ret_t vxlmdlj_prmt_rel(vxlmrtsa_id_t self, vxlmdl_rel *rel, vxlodl_pool pool,
                               std::atomic<ub4> *gate = nullptr);
// Walks every chunk of every partition's delta store; changes nothing.
void vxlmdlj_prmt_make_visible_all(vxlmdl_rel *rel);

vxlocot_ret_t vxlmdla_prmt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// The two requests; sender is who receives PRMTDONE.
void vxlmdla_promote_relations(vxlmdl_rel *const *rels, ub4 n, vxlodl_pool pool, vxlmrtsa_id_t self,
                               vxlmrtsa_id_t sender, std::atomic<ub4> *gate = nullptr);
void vxlmdla_unload_base_relation(vxlocot_oid_t oid, vxlmrtsa_id_t self);
