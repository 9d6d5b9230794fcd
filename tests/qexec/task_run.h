// A version-2 task run in a test: each operator's relation references wired into its
// arguments (OperatorRefs, also for tests that drive an operator by hand), the task loop run,
// and the teardown (the references taken back, the accessors destroyed, readers before
// writers, then the task). Accessors are created by the test and handed over with the wiring.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <utility>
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

// One operator's relation references, set into its arguments and kept in place while it runs;
// taken back (the counts set to 0) when this goes. The accessors stay the caller's.
class OperatorRefs {
 public:
  OperatorRefs(vxlmqxop_args_t *args, std::vector<RunInput> ins, std::vector<RunOutput> outs)
      : args_(args), ins_(std::move(ins)), outs_(std::move(outs)) {
    col_ptrs_.resize(ins_.size());
    for (size_t i = 0; i < ins_.size(); i++) {
      for (vxlmqxop_args_in_col_t &c : ins_[i].cols) col_ptrs_[i].push_back(&c);
      vxlmqxop_args_ra_t ref{};
      ref.version_vxlmqxop_args_ra_t = 2;
      ref.ra2_vxlmqxop_args_ra_t = ins_[i].ra;
      ref.n_cols_vxlmqxop_args_ra_t = static_cast<ub4>(ins_[i].cols.size());
      ref.col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t =
          col_ptrs_[i].empty() ? nullptr : col_ptrs_[i].data();
      in_refs_.push_back(ref);
    }
    for (const RunOutput &out : outs_) {
      vxlmqxop_args_ra_t ref{};
      ref.version_vxlmqxop_args_ra_t = 2;
      ref.ra2_vxlmqxop_args_ra_t = out.ra;
      ref.n_cols_vxlmqxop_args_ra_t = out.n_cols;
      out_refs_.push_back(ref);
    }
    args->n_in_relacs_vxlmqxop_args_t = static_cast<ub4>(in_refs_.size());
    args->in_relacs_vxlmqxop_args_t = in_refs_.empty() ? nullptr : in_refs_.data();
    args->n_out_relacs_vxlmqxop_args_t = static_cast<ub4>(out_refs_.size());
    args->out_relacs_vxlmqxop_args_t = out_refs_.empty() ? nullptr : out_refs_.data();
  }
  ~OperatorRefs() { Release(); }
  OperatorRefs(const OperatorRefs &) = delete;
  OperatorRefs &operator=(const OperatorRefs &) = delete;

  // Takes the references back from the arguments, once: whoever destroys them next (the task)
  // leaves the accessors alone, and arguments freed since are not written.
  void Release() {
    if (args_ == nullptr) return;
    args_->n_in_relacs_vxlmqxop_args_t = 0;
    args_->n_out_relacs_vxlmqxop_args_t = 0;
    args_ = nullptr;
  }
  const std::vector<RunInput> &ins() const { return ins_; }
  const std::vector<RunOutput> &outs() const { return outs_; }

 private:
  vxlmqxop_args_t *args_;
  std::vector<RunInput> ins_;
  std::vector<RunOutput> outs_;
  std::vector<std::vector<vxlmqxop_args_in_col_t *>> col_ptrs_;
  std::vector<vxlmqxop_args_ra_t> in_refs_, out_refs_;
};

class TaskRun {
 public:
  explicit TaskRun(vxlmqxqt_t *t) : t_(t) {}
  // The usual case: one operator, wired at once.
  TaskRun(vxlmqxqt_t *t, vxlmqxop_args_t *args, std::vector<RunInput> ins,
          std::vector<RunOutput> outs)
      : t_(t) {
    Wire(args, std::move(ins), std::move(outs));
  }
  ~TaskRun() { Finish(); }
  TaskRun(const TaskRun &) = delete;
  TaskRun &operator=(const TaskRun &) = delete;

  // Sets the operator's input and output references; the accessors are destroyed by Finish.
  void Wire(vxlmqxop_args_t *args, std::vector<RunInput> ins, std::vector<RunOutput> outs) {
    ops_.emplace_back(args, std::move(ins), std::move(outs));
  }

  // The task loop over the wired task; its result (1: the task ran to its end).
  ub4 Run() { return vxlmqxi_int_qt(t_); }

  // Takes the references back, destroys the accessors and the task; once.
  void Finish() {
    if (t_ == nullptr) return;
    for (OperatorRefs &op : ops_) op.Release();
    for (const OperatorRefs &op : ops_)
      for (const RunInput &in : op.ins()) vxlmqxra2_read_destroy(in.ra);
    for (const OperatorRefs &op : ops_)
      for (const RunOutput &out : op.outs()) vxlmqxra2_write_destroy(out.ra);
    vxlmqxqt_destroy(t_);
    t_ = nullptr;
  }

 private:
  vxlmqxqt_t *t_ = nullptr;
  std::deque<OperatorRefs> ops_;  // a deque keeps each one in place while more are wired
};

}  // namespace vxltest
