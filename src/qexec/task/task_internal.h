// Shared between the task object's two files: its life — the plan checks, the object made for a
// plan task, its teardown and statistics (task_object.cc) — and the wiring of each operator's
// accessors (task_wiring.cc). Used by those two files, and by the operator loops
// (operator_loops.cc) for whether the task reads on into an overflow relation.
#pragma once

#include <cstddef>

#include "qexec/query/query.h"

// The task object's types (qexec/task/task_object.h), declared here so that this header and the
// object's include each other one way only.
typedef struct vxlmqxqt vxlmqxqt_t;
typedef struct vxlmqxqt_op vxlmqxqt_op_t;

namespace vxlmqxqt_impl {

// Writes the reason into why (n bytes); returns false.
bool failf(char *why, size_t n, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Zeroed memory from the task allocator; null when out of memory.
void *talloc(vxlmqxqt_t *t, ub8 size, const char *tag);
// A group-by whose plan asks for an overflow relation: its spill output is that relation's writer.
bool spills_to_overflow(const vxloqc_phyopt_t *op);
// Whether the task's input reads on into the overflow relation of a group-by that reads the
// input itself: the first operator, or one behind the filters whose bits it gathers by. op_at(i)
// is the plan record of the task's operator i of n (null: none).
template <class OpAt>
bool reads_on_into_overflow(ub4 n, OpAt op_at) {
  for (ub4 i = 0; i < n; i++) {
    const vxloqc_phyopt_t *op = op_at(i);
    if (op == nullptr) return false;
    if (spills_to_overflow(op)) return true;
    if (op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_BVFLT) return false;
  }
  return false;
}
// Scratch the wiring promises: refused when it would exceed the core's scratch area.
bool promise_scratch(vxlmqxqt_t *t, ub8 bytes, char *why, size_t n, const char *what);

// What the wiring of one operator works on: the task, the plan operator and its instance.
struct Wiring {
  vxlmqxqt_t *t;
  vxloqc_phyopt_t *op;
  vxlmqxqt_op_t *inst;
  vxlmqxq_rel_id_list *ins;  // the operator's input relations; null when it has none
  ub4 op_index;
  char *why;
  size_t wn;
};

// The operator's readers and writers, of the task's accessor version.
bool wire_operator(const Wiring &w, ub1 version);

}  // namespace vxlmqxqt_impl
