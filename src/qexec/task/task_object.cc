// The task object's life: the plan checks that need no accessor, the object made for a plan task
// (its operators, their scratch pads, its accessor master), its teardown and its run statistics.
// Each operator's accessors are wired in task_wiring.cc.
#include "qexec/task/task_object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_internal.h"

namespace vxlmqxqt_impl {

bool failf(char *why, size_t n, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, n, fmt, ap);
  va_end(ap);
  return false;
}

void *talloc(vxlmqxqt_t *t, ub8 size, const char *tag) {
  void *p = t->allocator_vxlmqxqt_t->alloc_aligned_vxlmrtms_t(t->allocator_vxlmqxqt_t,
                                                              static_cast<ub4>(size), 8, tag);
  if (p != nullptr) memset(p, 0, size);
  return p;
}

}  // namespace vxlmqxqt_impl

using namespace vxlmqxqt_impl;

namespace {

bool pow2(ub4 v) {
  return v != 0 && (v & (v - 1)) == 0;
}

bool setup_scratch(vxlmqxqt_t *t, vxloqc_phyopt_t *op, vxlmqxqt_op_t *inst, char *why, size_t wn) {
  vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
  const ub4 size = op != nullptr ? op->sc_size_vxloqc_phyopt_t : 0;
  if (size == 0) return true;
  const ub8 aligned = (static_cast<ub8>(size) + 7) & ~7ull;
  if (!promise_scratch(t, aligned, why, wn, "a scratch pad")) return false;
  args->sc_vxlmqxop_args_t = t->sa_vxlmqxqt_t->alloc_aligned_vxlmrtms_t(
      t->sa_vxlmqxqt_t, static_cast<ub4>(aligned), 8, "qt:op_scratch_pad");
  args->sc_size_vxlmqxop_args_t = size;
  vxlmrtms_create(&args->sc_alloc_vxlmqxop_args_t, args->sc_vxlmqxop_args_t, size, 0);
  return true;
}

}  // namespace

bool vxlmqxqt_check_plan(const vxloqc_task_t *task, ub1 version, ub4 scratch_size, char *why,
                         size_t wn) {
  if (version != 1 && version != 2)
    return failf(why, wn, "task %u has accessor version %u, which this node does not run",
                 task->taskid_vxloqc_task_t, version);
  if (task->opt_count_vxloqc_task_t > VXLMQXS_MAX_OPTS_IN_TASK)
    return failf(why, wn, "task %u has %u operators", task->taskid_vxloqc_task_t,
                 task->opt_count_vxloqc_task_t);
  ub8 pads = 0;
  for (ub4 i = 0; i < task->opt_count_vxloqc_task_t; i++) {
    const vxloqc_phyopt_t *op = task->execordr_optlist_vxloqc_task_t[i];
    const ub4 type = op->type_vxloqc_phyopt_t;
    if (vxlmqxol_get(type, version) == nullptr)
      return failf(why, wn, "operator %u of kind %u has no operator for accessor version %u",
                   op->id_vxloqc_phyopt_t, type, version);
    if (op->hwpart_param_vxloqc_phyopt_t.base_vxloqc_hwpart_rcrc32_params_t
            .enable_flag_vxloqc_hwpart_params_t != 0)
      return failf(why, wn,
                   "operator %u asks for hardware partitioning, which this platform has not",
                   op->id_vxloqc_phyopt_t);
    if (op->old_nip_vxloqc_phyopt_t == 0)
      return failf(why, wn, "operator %u has no input column", op->id_vxloqc_phyopt_t);
    for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; c++) {
      const vxloqc_relcol_t *rc = op->old_ip_vxloqc_phyopt_t[c];
      bool found = false;
      for (ub4 r = 0; r < op->nip_vxloqc_phyopt_t && !found; r++)
        found = op->ip_vxloqc_phyopt_t[r].relid_vxloqc_vrel_t == rc->relid_vxloqc_relcol_t;
      if (!found)
        return failf(why, wn,
                     "operator %u reads column %u of relation %u, which is not among its inputs",
                     op->id_vxloqc_phyopt_t, rc->col_vxloqc_relcol_t.colid_vxloqc_col_t,
                     rc->relid_vxloqc_relcol_t);
      const ub4 kind = rc->col_vxloqc_relcol_t.subtype_vxloqc_col_t;
      if (kind != VXLOQC_COL_SUBTYPE_VAL && kind != VXLOQC_COL_SUBTYPE_BVPROJ &&
          kind != VXLOQC_COL_SUBTYPE_HT_BKT && kind != VXLOQC_COL_SUBTYPE_HT_NXT)
        return failf(why, wn, "operator %u reads a column of kind %u, which is not served",
                     op->id_vxloqc_phyopt_t, kind);
    }
    const bool overflow = spills_to_overflow(op);
    if (overflow && reinterpret_cast<const vxloqc_hagg_t *>(op)->ovrel_vxloqc_hagg_t == nullptr)
      return failf(why, wn, "group-by %u spills without an overflow relation record",
                   op->id_vxloqc_phyopt_t);
    for (ub4 k = 0; k < op->nop_vxloqc_phyopt_t + (overflow ? 1u : 0u); k++) {
      const vxloqc_rainfo_t *ri = k < op->nop_vxloqc_phyopt_t
                                      ? &op->op_vxloqc_phyopt_t[k].rainfo_vxloqc_intrel_t
                                      : &reinterpret_cast<const vxloqc_hagg_t *>(op)
                                             ->ovrel_vxloqc_hagg_t->rainfo_vxloqc_intrel_t;
      if (ri->op_tile_rows_vxloqc_rainfo_t == 0 || !pow2(ri->op_n_tiles_vxloqc_rainfo_t))
        return failf(why, wn, "output %u of operator %u has %u tiles of %u rows", k,
                     op->id_vxloqc_phyopt_t, ri->op_n_tiles_vxloqc_rainfo_t,
                     ri->op_tile_rows_vxloqc_rainfo_t);
      if (k == 0 &&
          (ri->ip_tile_rows_vxloqc_rainfo_t == 0 || !pow2(ri->ip_n_tiles_vxloqc_rainfo_t)))
        return failf(why, wn, "operator %u reads %u tiles of %u rows", op->id_vxloqc_phyopt_t,
                     ri->ip_n_tiles_vxloqc_rainfo_t, ri->ip_tile_rows_vxloqc_rainfo_t);
    }
    pads += (static_cast<ub8>(op->sc_size_vxloqc_phyopt_t) + 7) & ~7ull;
  }
  if (pads > scratch_size)
    return failf(why, wn, "the scratch pads of task %u take %llu bytes, the core has %u",
                 task->taskid_vxloqc_task_t, static_cast<unsigned long long>(pads), scratch_size);
  return true;
}

int vxlmqxqt_create_empty(vxlmqxqt_t **out, ub1 version, vxlmqxrm2_cor_t cor, void *sa_area,
                          ub4 sa_size, std::atomic<ub4> *status) {
  *out = nullptr;
  auto *t = static_cast<vxlmqxqt_t *>(vxlmrtm_calloc(1, sizeof(vxlmqxqt_t)));
  if (t == nullptr) return RT_ERR_MEM;
  t->version_vxlmqxqt_t = version;
  t->status_vxlmqxqt_t = status;
  t->sa_area_vxlmqxqt_t = sa_area;
  t->sa_size_vxlmqxqt_t = sa_size;
  vxlmrtms_ub_t *ub = nullptr;
  vxlmrtms_ub_create(&ub, VXLMQXRA2_ALLOCATOR_UNIT);
  t->allocator_vxlmqxqt_t = &ub->base_vxlmrtms_ub_t;
  vxlmrtms_bounded_create(&t->sa_vxlmqxqt_t, sa_area, sa_size, 0);
  t->own_sa_vxlmqxqt_t = true;
  t->ops_vxlmqxqt_t =
      static_cast<vxlmqxqt_op_t **>(talloc(t, sizeof(void *) * VXLMQXS_MAX_OPTS_IN_TASK, "qt:ops"));
  if (version == 2) {
    const int rc = vxlmqxrm2_create(
        &t->master2_vxlmqxqt_t, t->sa_vxlmqxqt_t, VXLMQXRM2_MAX_READ_RAS, VXLMQXRM2_MAX_WRITE_RAS,
        VXLMQXRM2_MAX_DMEM_READ_RAS, VXLMQXRM2_MAX_DMEM_WRITE_RAS, cor, t->allocator_vxlmqxqt_t);
    if (rc != RT_OK) {
      vxlmqxqt_destroy(t);
      return rc;
    }
  }
  *out = t;
  return RT_OK;
}

int vxlmqxqt_create_empty_v1(vxlmqxqt_t **out, vxloqc_tasksched_t sched, vxlmqxrm_cor_t cor,
                             void *sa_area, ub4 sa_size, std::atomic<ub4> *status) {
  vxlmqxqt_t *t = nullptr;
  int rc = vxlmqxqt_create_empty(&t, 1, VXLMQXRM2_COR_CNKV, sa_area, sa_size, status);
  if (rc != RT_OK) return rc;
  rc = vxlmqxrm_create(&t->master1_vxlmqxqt_t, t->sa_vxlmqxqt_t, 1, sched, cor);
  if (rc != RT_OK) {
    vxlmqxqt_destroy(t);
    return rc;
  }
  t->master1_vxlmqxqt_t->task_vxlmqxrm_t = t;
  *out = t;
  return RT_OK;
}

vxlmqxqt_op_t *vxlmqxqt_op_create(vxlmqxqt_t *t, const vxlmqxop_t *op, vxloqc_phyopt_t *c_op) {
  if (t->n_ops_vxlmqxqt_t >= VXLMQXS_MAX_OPTS_IN_TASK) return nullptr;
  auto *inst = static_cast<vxlmqxqt_op_t *>(talloc(t, sizeof(vxlmqxqt_op_t), "qt:task_op"));
  if (inst == nullptr) return nullptr;
  const ub4 size = (op->get_args_size_vxlmqxop_t() + 63) & ~63u;
  inst->args_vxlmqxqt_op_t =
      static_cast<vxlmqxop_args_t *>(t->allocator_vxlmqxqt_t->alloc_aligned_vxlmrtms_t(
          t->allocator_vxlmqxqt_t, size, 64, "qt:opargs"));
  if (inst->args_vxlmqxqt_op_t == nullptr) return nullptr;
  memset(inst->args_vxlmqxqt_op_t, 0, size);
  vxlmrtms_ub_t *ub = nullptr;
  vxlmrtms_ub_create(&ub, VXLMQXQT_OP_ALLOC_SIZE);
  inst->args_vxlmqxqt_op_t->allocator_vxlmqxop_args_t = &ub->base_vxlmrtms_ub_t;
  inst->args_vxlmqxqt_op_t->type_vxlmqxop_args_t = op->type_vxlmqxop_t;
  inst->op_vxlmqxqt_op_t = op;
  inst->c_op_vxlmqxqt_op_t = c_op;
  inst->reset_state_vxlmqxqt_op_t = true;
  inst->last_status_vxlmqxqt_op_t = VXLMQXOP_STATUS_NONE;
  t->ops_vxlmqxqt_t[t->n_ops_vxlmqxqt_t++] = inst;
  return inst;
}

int vxlmqxqt_create(vxlmqxqt_t **out, vxloqc_task_t *task, vxlmqxq_t *q, void *sa_area, ub4 sa_size,
                    char *why, size_t wn) {
  *out = nullptr;
  const ub1 version = task->version_flag_vxloqc_task_t;
  if (!vxlmqxqt_check_plan(task, version, sa_size, why, wn)) return RT_ERR_BADPARAM;
  const ub4 gran = task->info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t;
  if (gran < VXLOQC_IP_GRAN_CHUNK || gran > VXLOQC_IP_GRAN_REL) {
    failf(why, wn, "task %u has input granularity %u", task->taskid_vxloqc_task_t, gran);
    return RT_ERR_BADPARAM;
  }
  vxlmqxqt_t *t = nullptr;
  int rc = RT_OK;
  if (version == 1) {
    // The version-1 master reads by chunks or partitions and runs its accessors interleaved or
    // phase by phase.
    const ub4 sched = task->info_vxloqc_task_t.sched_vxloqc_taskinfo_t;
    if (gran == VXLOQC_IP_GRAN_REL ||
        (sched != VXLOQC_TASKSCHED_INTERLEAVED && sched != VXLOQC_TASKSCHED_PHASES)) {
      failf(why, wn,
            "task %u has input granularity %u and schedule %u, which version 1 does not run",
            task->taskid_vxloqc_task_t, gran, sched);
      return RT_ERR_BADPARAM;
    }
    rc = vxlmqxqt_create_empty_v1(
        &t, static_cast<vxloqc_tasksched_t>(sched),
        gran == VXLOQC_IP_GRAN_PART ? VXLMQXRM_COR_PART : VXLMQXRM_COR_CHUNK, sa_area, sa_size,
        q != nullptr ? &q->status_vxlmqxq_t : nullptr);
  } else {
    rc = vxlmqxqt_create_empty(&t, version, static_cast<vxlmqxrm2_cor_t>(gran), sa_area, sa_size,
                               q != nullptr ? &q->status_vxlmqxq_t : nullptr);
  }
  if (rc != RT_OK) {
    failf(why, wn, "the task object cannot be made (%d)", rc);
    return rc;
  }
  t->task_vxlmqxqt_t = task;
  t->query_vxlmqxqt_t = q;
  if (t->master2_vxlmqxqt_t != nullptr && q != nullptr) {
    t->master2_vxlmqxqt_t->withdrawn_vxlmqxrm2 = &q->withdrawn_vxlmqxq_t;
    t->master2_vxlmqxqt_t->log_source_vxlmqxrm2 = q->serial_vxlmqxq_t;
  }
  if (t->master1_vxlmqxqt_t != nullptr && q != nullptr)
    t->master1_vxlmqxqt_t->log_source_vxlmqxrm_t = q->serial_vxlmqxq_t;
  for (ub4 i = 0; i < task->opt_count_vxloqc_task_t; i++) {
    vxloqc_phyopt_t *op = task->execordr_optlist_vxloqc_task_t[i];
    if (op->hwpart_param_vxloqc_phyopt_t.base_vxloqc_hwpart_rcrc32_params_t
            .enable_flag_vxloqc_hwpart_params_t != 0)
      t->gang_sched_vxlmqxqt_t = true;
    vxlmqxqt_op_t *inst =
        vxlmqxqt_op_create(t, vxlmqxol_get(op->type_vxloqc_phyopt_t, version), op);
    bool ok =
        inst != nullptr || failf(why, wn, "no memory for operator %u", op->id_vxloqc_phyopt_t);
    ok = ok && setup_scratch(t, op, inst, why, wn);
    vxlmqxq_rel_id_list *ins =
        q != nullptr ? vxlmqxq_get_in_rel_ids(q, op->id_vxloqc_phyopt_t) : nullptr;
    ok = ok && wire_operator(Wiring{t, op, inst, ins, i, why, wn}, version);
    if (!ok) {
      vxlmqxqt_destroy(t);
      return RT_ERR_BADPARAM;
    }
  }
  *out = t;
  return RT_OK;
}

void vxlmqxqt_destroy(vxlmqxqt_t *t) {
  if (t == nullptr) return;
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
    vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
    // Version-1 accessors are released through their master below.
    for (ub4 k = 0; k < a->n_in_relacs_vxlmqxop_args_t && a->in_relacs_vxlmqxop_args_t != nullptr;
         k++)
      if (a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t != nullptr)
        vxlmqxra2_read_destroy(a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t);
    for (ub4 k = 0; k < a->n_out_relacs_vxlmqxop_args_t && a->out_relacs_vxlmqxop_args_t != nullptr;
         k++)
      if (a->out_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t != nullptr)
        vxlmqxra2_write_destroy(a->out_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t);
    if (a->sc_alloc_vxlmqxop_args_t != nullptr) vxlmrtms_destroy(a->sc_alloc_vxlmqxop_args_t);
    vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(a->allocator_vxlmqxop_args_t));
  }
  if (t->master2_vxlmqxqt_t != nullptr) vxlmqxrm2_destroy(t->master2_vxlmqxqt_t);
  if (vxlmqxrm_t *m = t->master1_vxlmqxqt_t) {
    // Every version-1 accessor registered itself on the master; its destroy slot takes it off.
    while (auto *ra = static_cast<vxlmqxra_t *>(vxloutl_head(&m->ras_vxlmqxrm_t)))
      ra->destroy_vxlmqxra_t(ra);
    vxlmqxrm_destroy(m);
  }
  if (t->own_sa_vxlmqxqt_t && t->sa_vxlmqxqt_t != nullptr)
    vxlmrtms_bounded_destroy(t->sa_vxlmqxqt_t);
  if (t->allocator_vxlmqxqt_t != nullptr)
    vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(t->allocator_vxlmqxqt_t));
  vxlmrtm_free(t);
}

ub8 vxlmqxqt_ticks_to_ns(ub8 ticks, ub8 span_ns, ub8 span_ticks) {
  // Spans from clocks that went back (sb8 below 0) give no rate.
  if (static_cast<sb8>(span_ns) <= 0 || static_cast<sb8>(span_ticks) <= 0) return 0;
  if (ticks >= span_ticks) return span_ns;
  return static_cast<ub8>(static_cast<unsigned __int128>(ticks) * span_ns / span_ticks);
}

vxlmqxs_trt_stats *vxlmqxqt_update_stats(vxlmqxqt_t *t) {
  if (t->stats_vxlmqxqt_t == nullptr)
    t->stats_vxlmqxqt_t =
        static_cast<vxlmqxs_trt_stats *>(talloc(t, sizeof(vxlmqxs_trt_stats), "stats:qtrt"));
  vxlmqxs_trt_stats *s = t->stats_vxlmqxqt_t;
  if (s == nullptr) return nullptr;
  memset(s, 0, sizeof(*s));
  s->n_ops_vxlmqxs_trt_stats = t->n_ops_vxlmqxqt_t;
  for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
    const vxlmqxqt_op_t *inst = t->ops_vxlmqxqt_t[i];
    const vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
    vxlmqxs_op_prof *p = &s->op_prof_vxlmqxs_trt_stats[i];
    p->opt_vxlmqxs_op_prof = inst->c_op_vxlmqxqt_op_t;
    p->n_in_rels_vxlmqxs_op_prof = a->n_in_relacs_vxlmqxop_args_t < VXLMQXS_MAX_IN_RELS_TO_TASK
                                       ? a->n_in_relacs_vxlmqxop_args_t
                                       : VXLMQXS_MAX_IN_RELS_TO_TASK;
    p->n_out_rels_vxlmqxs_op_prof = a->n_out_relacs_vxlmqxop_args_t < VXLMQXS_MAX_OUT_RELS_TO_TASK
                                        ? a->n_out_relacs_vxlmqxop_args_t
                                        : VXLMQXS_MAX_OUT_RELS_TO_TASK;
    for (ub4 k = 0; k < p->n_in_rels_vxlmqxs_op_prof; k++) {
      const vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
      const vxlmqxra_t *ra1 = a->in_relacs_vxlmqxop_args_t[k].ra_vxlmqxop_args_ra_t;
      p->n_in_rows_vxlmqxs_op_prof[k] = ra != nullptr && ra->stats_vxlmqxra2 != nullptr
                                            ? ra->stats_vxlmqxra2->prows
                                        : ra1 != nullptr ? ra1->prows_vxlmqxra_t
                                                         : 0;
    }
    for (ub4 k = 0; k < p->n_out_rels_vxlmqxs_op_prof; k++) {
      const vxlmqxra2_t *ra = a->out_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
      const vxlmqxra_t *ra1 = a->out_relacs_vxlmqxop_args_t[k].ra_vxlmqxop_args_ra_t;
      p->n_out_rows_vxlmqxs_op_prof[k] = ra != nullptr && ra->stats_vxlmqxra2 != nullptr
                                             ? ra->stats_vxlmqxra2->prows
                                         : ra1 != nullptr ? ra1->prows_vxlmqxra_t
                                                          : 0;
    }
    p->opexec_time_vxlmqxs_op_prof = vxlmqxqt_ticks_to_ns(
        inst->exec_cycles_vxlmqxqt_op_t, t->end_time_vxlmqxqt_t - t->start_time_vxlmqxqt_t,
        t->end_tsc_vxlmqxqt_t - t->start_tsc_vxlmqxqt_t);
    p->opexec_cycles_vxlmqxs_op_prof = inst->exec_cycles_vxlmqxqt_op_t;
  }
  return s;
}
