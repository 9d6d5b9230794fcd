// A version-2 task run in a test: each operator's relation references wired into its
// arguments, the task loop run, and the teardown (the references taken back, the accessors
// destroyed, readers before writers, then the task). Accessors are created by the test and
// handed over here with the wiring.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator.h"
#include "qexec/task/task_object.h"

namespace vxltest {

// An input relation of an operator: a read accessor and its columns (plan column id, buffer
// index, width in bits).
struct RunInput {
  vxlmqxra2_t *ra;
  std::vector<vxlmqxop_args_in_col_t> cols;
};

// An output relation of an operator: a writer (WRITE or DMEM) and its column count.
struct RunOutput {
  vxlmqxra2_t *ra;
  ub4 n_cols;
};

class TaskRun {
 public:
  explicit TaskRun(vxlmqxqt_t *t) : t_(t) {}
  // The usual case: one operator, wired at once.
  TaskRun(vxlmqxqt_t *t, vxlmqxop_args_t *args, std::vector<RunInput> ins, std::vector<RunOutput> outs) : t_(t) {
    Wire(args, std::move(ins), std::move(outs));
  }
  ~TaskRun() { Finish(); }
  TaskRun(const TaskRun &) = delete;
  TaskRun &operator=(const TaskRun &) = delete;

  // Sets the operator's input and output references; the accessors are destroyed by Finish.
  void Wire(vxlmqxop_args_t *args, std::vector<RunInput> ins, std::vector<RunOutput> outs) {
    Operator &op = ops_.emplace_back();
    op.args = args;
    op.ins = std::move(ins);
    op.col_ptrs.resize(op.ins.size());
    for (size_t i = 0; i < op.ins.size(); i++) {
      RunInput &in = op.ins[i];
      for (vxlmqxop_args_in_col_t &c : in.cols) op.col_ptrs[i].push_back(&c);
      vxlmqxop_args_ra_t ref{};
      ref.version_vxlmqxop_args_ra_t = 2;
      ref.ra2_vxlmqxop_args_ra_t = in.ra;
      ref.n_cols_vxlmqxop_args_ra_t = static_cast<ub4>(in.cols.size());
      ref.col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t = op.col_ptrs[i].empty() ? nullptr : op.col_ptrs[i].data();
      op.in_refs.push_back(ref);
    }
    for (const RunOutput &out : outs) {
      vxlmqxop_args_ra_t ref{};
      ref.version_vxlmqxop_args_ra_t = 2;
      ref.ra2_vxlmqxop_args_ra_t = out.ra;
      ref.n_cols_vxlmqxop_args_ra_t = out.n_cols;
      op.out_refs.push_back(ref);
    }
    args->n_in_relacs_vxlmqxop_args_t = static_cast<ub4>(op.in_refs.size());
    args->in_relacs_vxlmqxop_args_t = op.in_refs.empty() ? nullptr : op.in_refs.data();
    args->n_out_relacs_vxlmqxop_args_t = static_cast<ub4>(op.out_refs.size());
    args->out_relacs_vxlmqxop_args_t = op.out_refs.empty() ? nullptr : op.out_refs.data();
  }

  // The task loop over the wired task; its result (1: the task ran to its end).
  ub4 Run() { return vxlmqxi_int_qt(t_); }

  // Takes the references back, destroys the accessors and the task; once.
  void Finish() {
    if (t_ == nullptr) return;
    for (Operator &op : ops_) {
      op.args->n_in_relacs_vxlmqxop_args_t = 0;
      op.args->n_out_relacs_vxlmqxop_args_t = 0;
    }
    for (Operator &op : ops_)
      for (const RunInput &in : op.ins) vxlmqxra2_read_destroy(in.ra);
    for (Operator &op : ops_)
      for (const vxlmqxop_args_ra_t &out : op.out_refs) vxlmqxra2_write_destroy(out.ra2_vxlmqxop_args_ra_t);
    vxlmqxqt_destroy(t_);
    t_ = nullptr;
  }

 private:
  // One operator's references; a deque keeps each one in place while more are wired.
  struct Operator {
    vxlmqxop_args_t *args = nullptr;
    std::vector<RunInput> ins;
    std::vector<std::vector<vxlmqxop_args_in_col_t *>> col_ptrs;
    std::vector<vxlmqxop_args_ra_t> in_refs, out_refs;
  };
  vxlmqxqt_t *t_ = nullptr;
  std::deque<Operator> ops_;
};

}  // namespace vxltest
