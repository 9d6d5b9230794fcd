// A query's setup (query_setup.cc), called by its job actor (query_job.cc).
#pragma once

#include "qexec/query/query.h"
#include "runtime/actors.h"

// Sets up query q run by job actor self once the network relations it receives are in nw_rels
// (relation id, a heap key, to the receiving relation). False with the reason written into
// reason (VXLMQC_REASON_SIZE bytes).
bool vxlmqxqs_setup(vxlmrtsa_id_t self, vxlmqxq_t *q, vxlmutm_t *nw_rels, char *reason);

// The counting rule: walking the task's operators in execution order and each
// one's input columns, a column is new unless an earlier operator reads its
// relation or an earlier column of its operator is of that relation or in
// DMEM; input n is the relation of the last column at which n + 1 new columns
// have been counted. False when there are fewer.
bool vxlmqxqs_input_relid(const vxloqc_task_t *task, ub4 n, ub4 *relid);
// An operator's input columns grouped by relation, each relation at its first column: how many
// of op's input columns are of the relation of input column j, or 0 when an earlier input
// column is of that relation (the group was counted there).
ub4 vxlmqxqs_input_rel_cols(const vxloqc_phyopt_t *op, ub4 j);
// The chunk-window size for op's inputs: the first input description that holds op's first
// input column (its relation and column id) names a relation, and the first description of that
// relation gives the size, whatever window later descriptions of it give; -1 when op has no
// input column or no input description holds it.
sb8 vxlmqxqs_first_column_window(const vxloqc_phyopt_t *op);
// The fields of an input relation id that its first input column gives (column type,
// base or intermediate, auxiliary relation and column, load scheme), and its column count.
void vxlmqxqs_describe_input(vxlmqxq_rel_id *r, const vxloqc_relcol_t *col, ub4 ncols);
// The tracker manager of input r (its relation id; rel, the relation in memory) over the columns
// of the relation that task t reads, in order of first appearance, the schema in q's memory.
// False with the reason written into why (n bytes), r's manager null, when the task reads too
// many columns or memory or the manager cannot be had.
bool vxlmqxqs_input_tracker_manager(vxlmqxq_t *q, vxloqc_task_t *t, vxlmqxq_rel_id *r,
                                    vxlmdl_rel *rel, char *why, size_t n);
