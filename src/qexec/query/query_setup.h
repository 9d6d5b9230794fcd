// A query's setup (query_setup.cc), called by its job actor (query_job.cc).
#pragma once

#include "qexec/query/query.h"
#include "runtime/actors.h"

// Sets up query q run by job actor self once the network relations it receives are in nw_rels
// (relation id, a heap key, to the receiving relation). False with the reason written into
// reason (VXLMQC_REASON_SIZE bytes).
bool vxlmqxqs_setup(vxlmrtsa_id_t self, vxlmqxq_t *q, vxlmutm_t *nw_rels, char *reason);
