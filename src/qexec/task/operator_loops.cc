// The operator-driving loops: on the execution token a task's operators are given their
// arguments and opened, the loop of the task's accessor version calls their produce operations
// until the input is exhausted, and every opened operator is closed once.
//
// Operator errors never stop a task: the loop ORs them (and the errors its accessors recorded)
// into the query's status word, which the task actors of a troupe share. Nothing allocates
// here.
#include "base/assertions.h"
#include "base/logging.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_internal.h"
#include "qexec/task/task_object.h"
#include "runtime/panic.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"

namespace {

void or_status(vxlmqxqt_t *t, ub4 bits) {
  if (bits != 0 && t->status_vxlmqxqt_t != nullptr) t->status_vxlmqxqt_t->fetch_or(bits);
}

// Faults the accessors recorded while tiles flowed become the query's ERROR.
void fold_accessor_errors(vxlmqxqt_t *t) {
  if (t->master2_vxlmqxqt_t != nullptr && vxlmqxrm2_get_error(t->master2_vxlmqxqt_t) != RT_OK)
    or_status(t, VXLOQXQ_STATUS_ERROR);
  if (t->master1_vxlmqxqt_t != nullptr && vxlmqxrm_get_error(t->master1_vxlmqxqt_t) != RT_OK)
    or_status(t, VXLOQXQ_STATUS_ERROR);
}

// The one end of a version-2 run: the accessors stop, which sends or hands over what the writers
// still hold, and what that could not do is the query's ERROR as well.
void stop_accessors(vxlmqxqt_t *t, boolean is_eod) {
  vxlmqxrm2_stop(t->master2_vxlmqxqt_t, is_eod);
  fold_accessor_errors(t);
}

// One call of a version-1 operator that has not reported DONE yet; 1 when it reports DONE now.
// DONE counts with error bits beside it: such an operator has finished all the same and is not
// called again.
ub4 v1_call(vxlmqxqt_t *t, vxlmqxqt_op_t *inst, ub8 *tsc) {
  inst->is_started_vxlmqxqt_op_t = true;
  vxlmqxi_op_produce(inst, tsc);
  const vxlmqxop_status_t st = inst->last_status_vxlmqxqt_op_t;
  or_status(t, vxlmqxi_fold_status(st));
  if ((st & VXLMQXOP_STATUS_DONE) == 0) return 0;
  inst->is_done_vxlmqxqt_op_t = true;
  return 1;
}

// Whether the task must stop before its end (its query withdrawn, or the node stopping); checked
// between units and passes, as the READ accessors check per tile. A task cut short leaves
// partial outputs: its query gets ERROR, so that nothing takes them for a result.
bool must_stop(vxlmqxqt_t *t) {
  bool stop;
  if (t->master2_vxlmqxqt_t != nullptr) {
    stop = vxlmqxrm2_check_in(t->master2_vxlmqxqt_t) != FALSE;
  } else {
    stop = vxlmrtsc_check_in() != FALSE;
    stop = stop || (t->query_vxlmqxqt_t != nullptr &&
                    t->query_vxlmqxqt_t->withdrawn_vxlmqxq_t.load(std::memory_order_relaxed));
  }
  if (!stop) return false;
  if (!t->stopped_vxlmqxqt_t) {
    t->stopped_vxlmqxqt_t = true;
    const vxlmqxq_t *q = t->query_vxlmqxqt_t;
    vxlglog_log(
        VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "Query %llu: task %u stopped before its end: %s",
        q != nullptr ? static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t) : 0ull,
        t->task_vxlmqxqt_t != nullptr ? t->task_vxlmqxqt_t->taskid_vxloqc_task_t : 0u,
        q != nullptr && q->withdrawn_vxlmqxq_t.load(std::memory_order_relaxed)
            ? "the query was withdrawn"
            : "the node is stopping");
    or_status(t, VXLOQXQ_STATUS_ERROR);
  }
  return true;
}

// At the end of a task that reads by partitions, or of one whose first operator spills, the one
// more call the readers of a ring's rows of every partition take: its flush at the end of the
// data (vxlmqxra2_dmem_read_one_run); so does a ring's reader by partitions, whose last
// partition no next one flushes (vxlmqxra2_dmem_read_flush_due). The other operators ended with
// their last partition or pass and are not called again. Nothing is published here: the last pass
// released its chunks, and the master's stop sends the rows written now.
void end_runs_across_parts(vxlmqxqt_t *t, vxlmqxrm2_t *m) {
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    const vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
    bool one_run = false;
    for (ub4 k = 0; k < a->n_in_relacs_vxlmqxop_args_t && !one_run; k++)
      one_run =
          vxlmqxra2_dmem_read_one_run(a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t) ||
          vxlmqxra2_dmem_read_flush_due(a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t);
    if (!one_run) continue;
    vxlmqxqt_config_ras(inst, m, TRUE);
    ub8 tsc = vxlmrt_rdtsc();
    vxlmqxi_op_produce(inst, &tsc);
    or_status(t, vxlmqxi_fold_status(inst->last_status_vxlmqxqt_op_t));
  }
}

// Sets whether the DMEM readers of the task see the end of the data.
void hold_ring_ends(vxlmqxrm2_t *m, boolean eod) {
  for (ub4 i = 0; i < m->n_dmem_read_ras_vxlmqxrm2; i++)
    vxlmqxra2_read_reset_progress(m->dmem_read_ras_vxlmqxrm2[i], eod);
}

// The readers of a full ring take its tiles now, in the middle of the writer's call: a join
// gives any number of rows for one probe tile, an expression a whole chunk window's, and its
// call ends only when its input yields. Each reader reads the ring until it is empty and
// yields, as it does when the loop calls it after the writer; the loop calls it again then for
// the rest. Only operators whose every input is a ring are called here: one that also reads
// stored chunks would take a window of them too early.
void drain_ring(void *arg, vxlmqxra2_t *writer) {
  auto *t = static_cast<vxlmqxqt_t *>(arg);
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    if (inst->in_produce_vxlmqxqt_op_t || !inst->opened_vxlmqxqt_op_t) continue;
    const vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
    bool reads_it = false, rings_only = a->n_in_relacs_vxlmqxop_args_t > 0;
    for (ub4 k = 0; k < a->n_in_relacs_vxlmqxop_args_t; k++) {
      const vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
      if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ) {
        rings_only = false;
        break;
      }
      reads_it = reads_it || ra->sharing_vxlmqxra2.parent_ra == writer;
    }
    if (!reads_it || !rings_only) continue;
    ub8 tsc = vxlmrt_rdtsc();
    vxlmqxi_op_produce(inst, &tsc);
    or_status(t, vxlmqxi_fold_status(inst->last_status_vxlmqxqt_op_t));
  }
}

}  // namespace

ub4 vxlmqxi_fold_status(vxlmqxop_status_t st) {
  ub4 q = 0;
  if (st & VXLMQXOP_STATUS_OUT_OF_RANGE) q |= VXLOQXQ_STATUS_OUT_OF_RANGE;
  if (st & VXLMQXOP_STATUS_DIVISION_BY_ZERO) q |= VXLOQXQ_STATUS_DIVISION_BY_ZERO;
  if (st & VXLMQXOP_STATUS_ERROR) q |= VXLOQXQ_STATUS_ERROR;
  return q;
}

ub4 vxlmqxi_op_produce(vxlmqxqt_op_t *inst, ub8 *tsc) {
  vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
  a->opid_vxlmqxop_args_t =
      inst->c_op_vxlmqxqt_op_t != nullptr ? inst->c_op_vxlmqxqt_op_t->id_vxloqc_phyopt_t : 0;
  inst->reset_state_vxlmqxqt_op_t = false;
  // The counter alone, and one read a call: reads cost a few per cent of a scan's tiles, so the
  // read that ends one operator's call starts the next one's. A counter that went back (another
  // core's) adds nothing.
  inst->in_produce_vxlmqxqt_op_t = true;
  inst->last_status_vxlmqxqt_op_t =
      inst->op_vxlmqxqt_op_t->produce_vxlmqxop_t(a, inst->state_vxlmqxqt_op_t);
  inst->in_produce_vxlmqxqt_op_t = false;
  const ub8 c1 = vxlmrt_rdtsc();
  if (c1 > *tsc) inst->exec_cycles_vxlmqxqt_op_t += c1 - *tsc;
  *tsc = c1;
  return inst->last_status_vxlmqxqt_op_t == VXLMQXOP_STATUS_DONE ? 1 : 0;
}

void vxlmqxqt_config_ras(vxlmqxqt_op_t *inst, vxlmqxrm2_t *master, boolean is_eod) {
  vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
  if (!is_eod && master->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_CNKV)
    for (ub4 k = 0; k < a->n_in_relacs_vxlmqxop_args_t; k++) {
      vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
      if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
        vxlmqxra2_read_memtransfer_cnkv(ra,
                                        vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->prev_ehs);
    }
  for (ub4 k = 0; k < a->n_out_relacs_vxlmqxop_args_t; k++) {
    vxlmqxra2_t *ra = a->out_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
    if (ra != nullptr) vxlmqxra2_write_config(ra);
  }
}

// Each operator runs until it has reported DONE itself: a count of DONE reports that is never
// reset would end the task when an early operator reports DONE once per pass, before a later
// one has flushed its rows.
void vxlmqxi_loop_v1(vxlmqxqt_t *t) {
  vxlmqxrm_t *m = t->master1_vxlmqxqt_t;
  const ub4 n = t->n_ops_vxlmqxqt_t;
  for (ub4 i = 0; i < n; i++) {
    t->ops_vxlmqxqt_t[i]->is_started_vxlmqxqt_op_t = false;
    t->ops_vxlmqxqt_t[i]->is_done_vxlmqxqt_op_t = false;
  }
  ub4 done = 0;
  switch (m->access_type_vxlmqxrm_t) {
    case VXLOQC_TASKSCHED_INTERLEAVED:
      if (m->start_vxlmqxrm_t(m) != RT_OK) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "The accessors of the task could not start");
        or_status(t, VXLOQXQ_STATUS_ERROR);
        return;
      }
      if (n == 0) return;
      for (;;) {
        ub8 tsc = vxlmrt_rdtsc();
        for (ub4 i = 0; i < n; i++) {
          vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
          if (!inst->is_done_vxlmqxqt_op_t) done += v1_call(t, inst, &tsc);
        }
        fold_accessor_errors(t);
        if (done >= n || must_stop(t)) return;
        m->config_mem_transfer_vxlmqxrm_t(m, -1);
      }
    case VXLOQC_TASKSCHED_PHASES:
      if (n == 0) return;
      for (;;) {
        for (ub4 i = 0; i < n; i++) {
          vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
          if (inst->is_done_vxlmqxqt_op_t) continue;
          if (!inst->is_started_vxlmqxqt_op_t) {
            if (m->start_vxlmqxrm_t(m) != RT_OK) {
              // Later phases' accessors never started: nothing further can run.
              vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                          "The accessors of phase %u could not start", i);
              or_status(t, VXLOQXQ_STATUS_ERROR);
              fold_accessor_errors(t);
              return;
            }
          } else {
            m->config_mem_transfer_vxlmqxrm_t(m, static_cast<sb4>(i));
          }
          ub8 tsc = vxlmrt_rdtsc();
          done += v1_call(t, inst, &tsc);
        }
        fold_accessor_errors(t);
        if (done >= n || must_stop(t)) return;
      }
    default:
      // The master refuses other schedules when it is made.
      VXL_UNREACHABLE();
  }
}

void vxlmqxi_loop_v2(vxlmqxqt_t *t) {
  vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
  const ub4 n = t->n_ops_vxlmqxqt_t;
  const bool spill = vxlmqxqt_impl::reads_on_into_overflow(
      n, [t](ub4 i) { return t->ops_vxlmqxqt_t[i]->c_op_vxlmqxqt_op_t; });
  const vxlmqxrm2_cor_t cor = m->read_cor_vxlmqxrm2;
  for (ub4 i = 0; i < t->n_dmem_rels_vxlmqxqt_t; i++)
    vxlmqxra2_dmem_write_set_drain(t->dmem_rels_vxlmqxqt_t[i].ra_vxlmqxqt_outrel_t, drain_ring, t);
  if (vxlmqxrm2_start(m) != RT_OK) {
    // Refused tile spaces are recorded; nothing can run.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "The accessors of the task could not start");
    or_status(t, VXLOQXQ_STATUS_ERROR);
    stop_accessors(t, TRUE);
    return;
  }
  // A spilling group-by gets one more unit (the spill relation's) after the data ends,
  // and another after every end at which its writer had handed over spilled partitions since
  // the unit before: the input's tracker reads on into the spill relation, so that unit reads
  // them (or finds them taken by another core of the task, which then reads on itself). Each
  // pass over spilled rows keeps at least one group, so the spills run out.
  bool spill_unit_given = false;
  ub4 spills_read_on = 0;
  // An input without any unit still gives every operator one call with the end of data: the
  // last stage of an aggregation writes its row of start values there.
  bool unit_given = false;
  // One counter read per operator call, none per pass: an operator's ticks run from the previous
  // call's end, so they take in the set-up of its accessors and, for the first operator, the
  // fetch of the unit or window it reads.
  ub8 tsc = vxlmrt_rdtsc();
  for (;;) {
    if (must_stop(t)) {
      stop_accessors(t, TRUE);
      return;
    }
    const boolean eod = vxlmqxrm2_get_data(m);
    // A spilling first operator writes its rows again after each pass over spilled rows: the
    // ring readers behind it see no end of the data until the last pass (end_runs_across_parts),
    // so that a full ordering orders the rows of every pass together.
    if (eod && spill && cor == VXLMQXRM2_COR_CNKV) hold_ring_ends(m, FALSE);
    if (eod && unit_given && (cor == VXLMQXRM2_COR_PART || cor == VXLMQXRM2_COR_REL)) {
      if (cor == VXLMQXRM2_COR_PART) end_runs_across_parts(t, m);
      stop_accessors(t, eod);
      return;
    }
    unit_given = true;
    // A partition read one chunk window a pass (a filter's bits feed a gathering reader) takes
    // as many passes as it has windows, and one more that finds none and flushes.
    do {
      vxlmqxrm2_begin_window_pass(m);
      for (ub4 i = 0; i < n; i++) {
        vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
        vxlmqxqt_config_ras(inst, m, eod);
        vxlmqxi_op_produce(inst, &tsc);
        or_status(t, vxlmqxi_fold_status(inst->last_status_vxlmqxqt_op_t));
      }
      vxlmqxrm2_mark_done_data(m);
    } while (m->window_pending_vxlmqxrm2 && !eod && !must_stop(t));
    vxlmqxrm2_trigger_write_publish(m, eod && spill ? TRUE : FALSE);
    fold_accessor_errors(t);
    if ((eod && cor == VXLMQXRM2_COR_CNKV) || cor == VXLMQXRM2_COR_REL) {
      if (spill && (!spill_unit_given || m->spilled_parts_vxlmqxrm2 != spills_read_on)) {
        spill_unit_given = true;
        spills_read_on = m->spilled_parts_vxlmqxrm2;
        continue;
      }
      if (spill && cor == VXLMQXRM2_COR_CNKV) {
        hold_ring_ends(m, TRUE);
        end_runs_across_parts(t, m);
      }
      stop_accessors(t, TRUE);
      return;
    }
  }
}

ub4 vxlmqxi_int_qt(vxlmqxqt_t *t) {
  t->start_time_vxlmqxqt_t = vxlmrtt_get_ns();
  t->start_tsc_vxlmqxqt_t = vxlmrt_rdtsc();
  bool runnable = true;
  // Arguments from the plan, then the run states; an operator that cannot serve its plan
  // record ends the run before any produce.
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t && runnable; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    if (inst->c_op_vxlmqxqt_op_t != nullptr &&
        inst->op_vxlmqxqt_op_t->create_args_vxlmqxop_t(inst->args_vxlmqxqt_op_t,
                                                       inst->c_op_vxlmqxqt_op_t) != 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Operator %u cannot take its plan record", i);
      runnable = false;
    }
  }
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t && runnable; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "phyopt id%d",
                inst->c_op_vxlmqxqt_op_t != nullptr
                    ? static_cast<int>(inst->c_op_vxlmqxqt_op_t->id_vxloqc_phyopt_t)
                    : 0);
    if (inst->op_vxlmqxqt_op_t->open_vxlmqxop_t(inst->args_vxlmqxqt_op_t,
                                                &inst->state_vxlmqxqt_op_t) != 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Operator %u could not be opened", i);
      runnable = false;
      break;
    }
    inst->opened_vxlmqxqt_op_t = true;
  }
  if (runnable) {
    if (t->version_vxlmqxqt_t == 2)
      vxlmqxi_loop_v2(t);
    else if (t->version_vxlmqxqt_t == 1)
      vxlmqxi_loop_v1(t);
    else
      VXL_UNREACHABLE();
  } else {
    or_status(t, VXLOQXQ_STATUS_ERROR);
  }
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    if (!inst->opened_vxlmqxqt_op_t) continue;
    inst->op_vxlmqxqt_op_t->close_vxlmqxop_t(inst->args_vxlmqxqt_op_t, inst->state_vxlmqxqt_op_t);
    inst->opened_vxlmqxqt_op_t = false;
  }
  t->end_time_vxlmqxqt_t = vxlmrtt_get_ns();
  t->end_tsc_vxlmqxqt_t = vxlmrt_rdtsc();
  return 1;
}
