// A query's setup, run by its job actor once the network relations the query receives have
// arrived: the relation ids of every task's inputs and outputs, the relations the query creates,
// the trackers of its inputs, the task troupes and the post-query actions.
#include "qexec/query/query_setup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/versions/transaction_meta.h"
#include "qexec/query/query_stats.h"
#include "runtime/bootstrap.h"

namespace {

// Partitions per node of a relation a query creates.
constexpr ub8 kMaxPartsPerNode = 1u << 20;

// Checks of a task that setup and the run rely on; false (with a reason).
bool check_task(vxloqc_task_t *t, char *why) {
  if (t->opt_count_vxloqc_task_t > VXLMQXQ_MAX_OPS_PER_TASK) {
    snprintf(why, VXLMQC_REASON_SIZE, "task %u has %u operators (at most %u)",
             t->taskid_vxloqc_task_t, t->opt_count_vxloqc_task_t, VXLMQXQ_MAX_OPS_PER_TASK);
    return false;
  }
  if (t->iprel_count_vxloqc_task_t > VXLMQXQ_MAX_IREL_TO_TASK) {
    snprintf(why, VXLMQC_REASON_SIZE, "task %u has %u input relations (at most %u)",
             t->taskid_vxloqc_task_t, t->iprel_count_vxloqc_task_t, VXLMQXQ_MAX_IREL_TO_TASK);
    return false;
  }
  for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
    const ub4 type = t->execordr_optlist_vxloqc_task_t[k]->type_vxloqc_phyopt_t;
    if (vxlmqc_phyopt_record_size(type) == 0) {
      snprintf(why, VXLMQC_REASON_SIZE, "task %u has an operator of invalid type %u",
               t->taskid_vxloqc_task_t, type);
      return false;
    }
  }
  return true;
}

}  // namespace

bool vxlmqxqs_input_relid(const vxloqc_task_t *t, ub4 n, ub4 *relid) {
  ub4 count = 0;
  bool got = false;
  for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
    const vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
    for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; ++c) {
      const ub4 r = op->old_ip_vxloqc_phyopt_t[c]->relid_vxloqc_relcol_t;
      // New unless an earlier operator read the relation, or an earlier column
      // of this operator is of the relation or in DMEM.
      bool is_new = true;
      for (ub4 pk = 0; pk < k && is_new; ++pk) {
        const vxloqc_phyopt_t *po = t->execordr_optlist_vxloqc_task_t[pk];
        for (ub4 pc = 0; pc < po->old_nip_vxloqc_phyopt_t && is_new; ++pc)
          if (po->old_ip_vxloqc_phyopt_t[pc]->relid_vxloqc_relcol_t == r) is_new = false;
      }
      for (ub4 pc = 0; pc < c && is_new; ++pc) {
        const vxloqc_relcol_t *e = op->old_ip_vxloqc_phyopt_t[pc];
        if (e->relid_vxloqc_relcol_t == r ||
            e->col_vxloqc_relcol_t.strg_vxloqc_col_t == VXLOQC_STRG_TYPE_DMEM)
          is_new = false;
      }
      if (is_new) ++count;
      if (count == n + 1) {
        *relid = r;
        got = true;
      }
      if (count > n + 1) return got;
    }
  }
  return got;
}

ub4 vxlmqxqs_input_rel_cols(const vxloqc_phyopt_t *op, ub4 j) {
  const ub4 n = op->old_nip_vxloqc_phyopt_t;
  const ub4 r = op->old_ip_vxloqc_phyopt_t[j]->relid_vxloqc_relcol_t;
  for (ub4 k = 0; k < j; ++k)
    if (op->old_ip_vxloqc_phyopt_t[k]->relid_vxloqc_relcol_t == r) return 0;
  ub4 ncols = 1;
  for (ub4 k = j + 1; k < n; ++k)
    if (op->old_ip_vxloqc_phyopt_t[k]->relid_vxloqc_relcol_t == r) ++ncols;
  return ncols;
}

void vxlmqxqs_describe_input(vxlmqxq_rel_id *r, const vxloqc_relcol_t *col, ub4 ncols) {
  r->ncol_vxlmqxq_rel_id = ncols;
  r->coltype_vxlmqxq_rel_id = col->col_vxloqc_relcol_t.subtype_vxloqc_col_t;
  r->reltype_vxlmqxq_rel_id =
      col->is_base_vxloqc_relcol_t == 1 ? VXLOQC_REL_TYPE_BASE : VXLOQC_REL_TYPE_INTERMEDIATE;
  r->auxrel_vxlmqxq_rel_id = col->auxrel_vxloqc_relcol_t;
  r->auxcol_vxlmqxq_rel_id = col->auxcol_vxloqc_relcol_t;
  r->load_scheme_vxlmqxq_rel_id = col->col_vxloqc_relcol_t.local_dist_scheme_vxloqc_col_t;
}

sb8 vxlmqxqs_first_column_window(const vxloqc_phyopt_t *op) {
  if (op->old_nip_vxloqc_phyopt_t == 0) return -1;
  const vxloqc_relcol_t *first = op->old_ip_vxloqc_phyopt_t[0];
  for (ub4 d = 0; d < op->nip_vxloqc_phyopt_t; ++d) {
    const vxloqc_vrel_t *v = &op->ip_vxloqc_phyopt_t[d];
    for (ub4 c = 0; c < v->ncols_vxloqc_vrel_t; ++c)
      if (v->relcol_vxloqc_vrel_t[c].relid_vxloqc_relcol_t == first->relid_vxloqc_relcol_t &&
          v->relcol_vxloqc_vrel_t[c].col_vxloqc_relcol_t.colid_vxloqc_col_t ==
              first->col_vxloqc_relcol_t.colid_vxloqc_col_t) {
        // The first description of v's relation gives the window, v itself at the latest, even
        // when a later one names the column with another window.
        ub4 e = 0;
        while (op->ip_vxloqc_phyopt_t[e].relid_vxloqc_vrel_t != v->relid_vxloqc_vrel_t) ++e;
        return op->ip_vxloqc_phyopt_t[e].cnkv_vxloqc_vrel_t;
      }
  }
  return -1;
}

bool vxlmqxqs_input_tracker_manager(vxlmqxq_t *q, vxloqc_task_t *t, vxlmqxq_rel_id *r,
                                    vxlmdl_rel *rel, char *why, size_t n) {
  const ub4 relid = r->rel_id_vxlmqxq_rel_id;
  ub4 ids[VXLMQXQ_MAX_OPS_PER_TASK * 64];
  const ub4 cap = sizeof(ids) / sizeof(ids[0]);
  ub4 nids = 0;
  for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
    vxloqc_phyopt_t *o = t->execordr_optlist_vxloqc_task_t[k];
    for (ub4 c = 0; c < o->old_nip_vxloqc_phyopt_t; ++c) {
      vxloqc_relcol_t *rc = o->old_ip_vxloqc_phyopt_t[c];
      if (rc->relid_vxloqc_relcol_t != relid) continue;
      const ub4 id = rc->col_vxloqc_relcol_t.colid_vxloqc_col_t;
      bool seen = false;
      for (ub4 x = 0; x < nids && !seen; ++x) seen = ids[x] == id;
      if (seen) continue;
      if (nids == cap) {
        snprintf(why, n, "relation %u: too many columns in one task", relid);
        return false;
      }
      ids[nids++] = id;
    }
  }
  auto *schema = static_cast<vxlmdlq_schema_t *>(
      vxlmqxq_alloc(q, sizeof(vxlmdlq_schema_t) + sizeof(ub4) * nids, "dlq:sch"));
  if (schema == nullptr) {
    snprintf(why, n, "no memory for the schema of relation %u", relid);
    return false;
  }
  schema->cols_vxlmdlq_schema = nids;
  for (ub4 x = 0; x < nids; ++x) {
    schema->map_vxlmdlq_schema[x] = 0xFFFFFFFFu;
    vxlmdlq_schema_setup_col(schema, x, ids[x]);
  }
  vxlmdlq_meta_t *meta = vxlmdl_rel_get_qmeta(rel);
  const int rc = vxlmqxq_create_tkm(q, meta, &r->tkm_vxlmqxq_rel_id, schema);
  if (rc == VXLMDLQERRCOLLECTED) {
    r->tkm_vxlmqxq_rel_id = nullptr;
    snprintf(why, n,
             "it reads rel %u at snapshot %lld, below the snapshot its versions were "
             "collected at (%lld)",
             relid, static_cast<long long>(q->scn_vxlmqxq_t),
             static_cast<long long>(vxlmdlqt_collected_scn(meta)));
    return false;
  }
  if (rc != 0 || r->tkm_vxlmqxq_rel_id == nullptr) {
    r->tkm_vxlmqxq_rel_id = nullptr;
    snprintf(why, n, "no tracker manager for relation %u", relid);
    return false;
  }
  return true;
}

namespace {

class Setup {
 public:
  Setup(vxlmrtsa_id_t self, vxlmqxq_t *q, vxlmutm_t *nw_rels, char *reason)
      : self_(self), q_(q), nw_rels_(nw_rels), reason_(reason) {}

  bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reason_, VXLMQC_REASON_SIZE, fmt, ap);
    va_end(ap);
    return false;
  }

  // The relation oid: the query's own output of that id, else the relation
  // table's (a table). The output comes first: a table loaded under the same
  // id is not what the query's later tasks read. found is false when it is
  // neither.
  vxlmdl_rel *find_rel(ub4 oid, ub4 *storage, vxlmqxq_rel_id **producer, bool *found) {
    *producer = nullptr;
    *storage = VXLOQC_STRG_TYPE_DRAM;
    *found = true;
    vxlmqxq_rel_id *r = vxlmqxq_get_out_rel_id(q_, oid);
    if (r != nullptr) {
      *storage = r->residence_vxlmqxq_rel_id;
      *producer = r;
      return r->rel_vxlmqxq_rel_id;
    }
    vxlmdl_rt *rt = vxlmdl_ctx_get_rt();
    vxlmdl_rel *rel = rt != nullptr ? vxlmdl_rt_get_rel(rt, oid) : nullptr;
    if (rel != nullptr) return rel;
    *found = false;
    return nullptr;
  }

  vxlmdl_rel *create_intrel(ub4 oid, ub8 nparts, bool overflow) {
    // The partition count sizes the relation's partition map: from the plan,
    // so bounded before it is allocated.
    if (nparts == 0 || nparts > kMaxPartsPerNode) {
      fail("relation %u asks for %llu partitions (1 to %llu)", oid,
           static_cast<unsigned long long>(nparts),
           static_cast<unsigned long long>(kMaxPartsPerNode));
      return nullptr;
    }
    vxlmdl_rel *rel = nullptr;
    if (vxlmdlq_rel_create(&rel, oid, nparts, nullptr,
                           overflow ? static_cast<vxlodl_pool>(4) : INTERMEDIATE_VXLODL_POOL) !=
        OK_VXLOCOT_RET)
      return nullptr;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Relation %u created (ptr=%p)", oid,
                static_cast<void *>(&rel));
    return rel;
  }

  vxlmqxq_rel_id *output_rel(vxlmqxq_task &task, vxloqc_phyopt_t *op, vxloqc_intrel_t *ir,
                             bool *is_nw) {
    const ub4 oid = ir->relid_vxloqc_intrel_t;
    const ub2 opid = op->id_vxloqc_phyopt_t;
    vxlmqxq_rel_id *r = nullptr;
    if (ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_DMEM) {
      r = vxlmqxq_rel_id_create(q_, oid, nullptr, opid, VXLOQC_STRG_TYPE_DMEM, true, 0);
    } else {
      vxlmdl_rel *rel = nullptr;
      if (ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_DRAM) {
        rel = create_intrel(oid, ir->nparts_per_dpu_vxloqc_intrel_t, false);
      } else if (ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_NETWORK) {
        *is_nw = true;
        rel = static_cast<vxlmdl_rel *>(
            vxlmutm_get(nw_rels_, const_cast<ub4 *>(&oid)).pay_vxlmutm_pair);
        if (rel == nullptr) rel = create_intrel(oid, ir->nparts_per_dpu_vxloqc_intrel_t, false);
      } else {
        fail("output relation %u has storage %u", oid, ir->strg_vxloqc_intrel_t);
        return nullptr;
      }
      if (rel == nullptr) {
        if (reason_[0] == '\0') fail("output relation %u could not be created", oid);
        return nullptr;
      }
      r = vxlmqxq_rel_id_create(q_, oid, rel, opid, ir->strg_vxloqc_intrel_t,
                                ir->scope_vxloqc_intrel_t == VXLOQC_INTREL_SCOPE_QUERY, 0);
      if (r == nullptr) {
        // Nobody else knows the relation yet.
        if (vxlmutm_get(nw_rels_, const_cast<ub4 *>(&oid)).pay_vxlmutm_pair != rel)
          vxlmdlq_rel_destroy(rel);
        fail("no memory for relation id %u", oid);
        return nullptr;
      }
      r->is_nw_vxlmqxq_rel_id = ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_NETWORK;
    }
    if (r == nullptr || !vxlmqxq_add_out_rel(q_, r)) {
      fail("no memory for relation id %u", oid);
      return nullptr;
    }
    (void)task;
    return r;
  }

  bool outputs(vxlmqxq_task &task, vxloqc_phyopt_t *op, bool *is_nw) {
    for (ub4 i = 0; i < op->nop_vxloqc_phyopt_t; ++i) {
      vxlmqxq_rel_id *r = output_rel(task, op, &op->op_vxloqc_phyopt_t[i], is_nw);
      if (r == nullptr) return false;
      task.out_rel_id_vxlmqxq_task = r;
    }
    return true;
  }

  vxlmdlq_tk_t *tracker(ub4 relid, vxlmdlq_tkm_t *tkm, vxlmutm_t *tk_map, bool *shared) {
    auto *rec = static_cast<vxlmqxq_tk *>(vxlmutm_get(tk_map, &relid).pay_vxlmutm_pair);
    if (rec != nullptr) {
      *shared = true;
      return rec->tk_vxlmqxq_tk;
    }
    *shared = false;
    rec = static_cast<vxlmqxq_tk *>(vxlmqxq_alloc(q_, sizeof(vxlmqxq_tk), "qs:qtk"));
    if (rec == nullptr) return nullptr;
    rec->oid_vxlmqxq_tk = relid;
    if (vxlmdlq_tkm_create_rel_tk2(tkm, &rec->tk_vxlmqxq_tk) != 0 || rec->tk_vxlmqxq_tk == nullptr)
      return nullptr;
    vxlmutm_pair orig;
    if (vxlmutm_put(&orig, tk_map, {rec, rec}) != OK_VXLOCOT_RET) {
      vxlmdlq_destroy_tk(rec->tk_vxlmqxq_tk);
      return nullptr;
    }
    return rec->tk_vxlmqxq_tk;
  }

  bool input_rel(vxloqc_task_t *t, vxloqc_phyopt_t *op, vxloqc_relcol_t *col, ub4 storage,
                 vxlmdl_rel *rel, ub4 relid, ub4 ncols, vxlmutm_t *tk_map, vxlmqxq_rel_id *producer,
                 ub4 cnkv) {
    vxlmqxq_rel_id *r =
        vxlmqxq_rel_id_create(q_, relid, rel, op->id_vxloqc_phyopt_t,
                              col->col_vxloqc_relcol_t.strg_vxloqc_col_t, false, cnkv);
    if (r == nullptr) return fail("no memory for relation id %u", relid);
    vxlmqxqs_describe_input(r, col, ncols);
    r->is_nw_vxlmqxq_rel_id = storage == VXLOQC_STRG_TYPE_NETWORK;
    if (!vxlmqxq_add_rel_id(q_, r)) return fail("no memory for relation id %u", relid);
    if (r->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM) return true;
    if (rel == nullptr) return fail("input relation %u has no relation in memory", relid);
    const ub4 scheme = r->load_scheme_vxlmqxq_rel_id;
    if (scheme != VXLOQC_REL_DIST_DISTRIBUTED && scheme != VXLOQC_REL_DIST_REPLICATED)
      return fail("input relation %u has distribution scheme %u", relid, scheme);
    return tracker_manager(t, r, rel) && input_trackers(t, r, relid, tk_map, producer);
  }

  bool tracker_manager(vxloqc_task_t *t, vxlmqxq_rel_id *r, vxlmdl_rel *rel) {
    return vxlmqxqs_input_tracker_manager(q_, t, r, rel, reason_, VXLMQC_REASON_SIZE);
  }

  // The trackers a distributed input is read by (shared by the task's actors unless it is read
  // partition by partition), and the producer's count of readers.
  bool input_trackers(vxloqc_task_t *t, vxlmqxq_rel_id *r, ub4 relid, vxlmutm_t *tk_map,
                      vxlmqxq_rel_id *producer) {
    const ub4 scheme = r->load_scheme_vxlmqxq_rel_id;
    const ub4 ddop = t->info_vxloqc_task_t.ddop_vxloqc_taskinfo_t;
    if (scheme == VXLOQC_REL_DIST_DISTRIBUTED) {
      if (t->info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t != VXLOQC_IP_GRAN_PART) {
        bool shared = false;
        r->tk_vxlmqxq_rel_id = tracker(relid, r->tkm_vxlmqxq_rel_id, tk_map, &shared);
        r->tk_shared_vxlmqxq_rel_id = shared;
        if (r->tk_vxlmqxq_rel_id == nullptr) return fail("no tracker for relation %u", relid);
        if (t->version_flag_vxloqc_task_t != 1 && t->version_flag_vxloqc_task_t != 2)
          return fail("task %u has accessor version %u", t->taskid_vxloqc_task_t,
                      t->version_flag_vxloqc_task_t);
        if (!shared && producer != nullptr) vxlmqxq_rel_id_inc_refcount_distributed(producer);
      } else if (producer != nullptr) {
        // Each partition is read once, by one reader, which gives its value buffers back when
        // it is done with it. Uncounted, the chunks would keep them: the reader's release and
        // the teardown of a collected relation both skip chunks whose count is 0.
        vxlmqxq_rel_id_inc_refcount_distributed(producer);
      }
      if (vxlmdlq_tkm_create_ptk2(r->tkm_vxlmqxq_rel_id, &r->ptk_vxlmqxq_rel_id) != 0) {
        r->ptk_vxlmqxq_rel_id = nullptr;
        return fail("no partition tracker for relation %u", relid);
      }
    } else if (producer != nullptr) {
      vxlmqxq_rel_id_inc_refcount_replicated(producer, ddop);
    }
    return true;
  }

  bool spill_rel(vxlmqxq_rel_id *ip, vxlmqxq_rel_id *opr, vxloqc_phyopt_t *op, vxlmutm_t *tk_map) {
    vxlmdl_rel *rel = create_intrel(opr->rel_id_vxlmqxq_rel_id, 1, true);
    if (rel == nullptr)
      return fail("overflow relation %u could not be created", opr->rel_id_vxlmqxq_rel_id);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "Set GC strategy for relation %u (ptr=%p): refcount=%d, gc_config=%d, gc_gran=%d, "
                "gc_sched=%d",
                opr->rel_id_vxlmqxq_rel_id, static_cast<void *>(rel), 1, 1, 1, 1);
    vxlmdl_rel_set_gc_properties(rel, 1, 1, 1, 1);
    vxlmqxq_rel_id *ov =
        vxlmqxq_rel_id_create(q_, opr->rel_id_vxlmqxq_rel_id, rel, op->id_vxloqc_phyopt_t,
                              VXLOQC_STRG_TYPE_DRAM, true, ip->cnkv_size_vxlmqxq_rel_id);
    if (ov == nullptr) {
      vxlmdlq_rel_destroy(rel);
      return fail("no memory for the overflow relation id");
    }
    opr->ovflw_rel_vxlmqxq_rel_id = ov;
    return spill_trackers(ip, ov, tk_map);
  }

  bool spill_trackers(vxlmqxq_rel_id *ip, vxlmqxq_rel_id *ov, vxlmutm_t *tk_map) {
    return vxlmqxq_rel_id_read_on_into(q_, ip, ov, tk_map, reason_, VXLMQC_REASON_SIZE);
  }

  bool operator_(vxloqc_task_t *t, vxlmqxq_task &task, vxloqc_phyopt_t *op, vxlmutm_t *tk_map,
                 bool *is_nw) {
    vxlmqxq_rel_id *last_in = nullptr;
    for (ub4 j = 0; j < op->old_nip_vxloqc_phyopt_t; ++j) {
      const ub4 ncols = vxlmqxqs_input_rel_cols(op, j);
      if (ncols == 0) continue;
      vxloqc_relcol_t *col = op->old_ip_vxloqc_phyopt_t[j];
      const ub4 r = col->relid_vxloqc_relcol_t;
      ub4 storage = 0;
      vxlmqxq_rel_id *producer = nullptr;
      bool found = false;
      vxlmdl_rel *rel = find_rel(r, &storage, &producer, &found);
      if (!found) return fail("input relation %u is neither loaded nor written by the query", r);
      const sb8 cnkv = vxlmqxqs_first_column_window(op);
      if (cnkv < 0)
        return fail("operator %u has no chunk-window description for its first input column",
                    op->id_vxloqc_phyopt_t);
      if (!input_rel(t, op, col, storage, rel, r, ncols, tk_map, producer, static_cast<ub4>(cnkv)))
        return false;
      vxlmqxq_rel_id_list *l = vxlmqxq_get_in_rel_ids(q_, op->id_vxloqc_phyopt_t);
      last_in = l != nullptr
                    ? static_cast<vxlmqxq_rel_id *>(vxloutl_tail(&l->list_vxlmqxq_rel_id_list))
                    : nullptr;
    }
    if (!outputs(task, op, is_nw)) return false;
    if (op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_HAGG &&
        reinterpret_cast<vxloqc_hagg_t *>(op)->overflow_vxloqc_hagg_t != 0) {
      if (last_in == nullptr || task.out_rel_id_vxlmqxq_task == nullptr)
        return fail("group-by %u spills without input or output relation", op->id_vxloqc_phyopt_t);
      return spill_rel(last_in, task.out_rel_id_vxlmqxq_task, op, tk_map);
    }
    return true;
  }

  // The task's record, its relations and its actors: the steps below, in order.
  bool task_(ub4 i, vxloqc_task_t *t) {
    vxlmqxq_task &task = task_record(i, t);
    if (!check_task(t, reason_)) return false;
    bool is_nw = false;
    if (vxlmqxqj_is_node_participating(t)) {
      if (!participating_task(t, task, &is_nw)) return false;
    } else if (task.sdop_vxlmqxq_task == VXLOQC_SDOP_ONE_DPU) {
      // Shadow outputs: later tasks on this node find their relation ids.
      for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k)
        if (!outputs(task, t->execordr_optlist_vxloqc_task_t[k], &is_nw)) return false;
      task.is_out_nw_vxlmqxq_task = is_nw;
    }
    task_profile(i, t, task);
    return true;
  }

  // The transaction tables the tasks this node runs read (relations no operator of the query
  // writes), when there are two or more: their views are taken together, before any of them is
  // registered. A plan with a task that fails its checks is refused by the setup that follows.
  bool views_at_once(vxloqc_rqep_desc_t *p, ub4 n) {
    constexpr ub4 kMax = 64;
    const vxlmdlq_meta_t *metas[kMax];
    ub4 count = 0;
    vxlmdl_rt *rt = vxlmdl_ctx_get_rt();
    if (rt == nullptr) return true;
    char why[VXLMQC_REASON_SIZE];
    for (ub4 i = 0; i < n; ++i)
      if (!check_task(p->execordr_tasklist_vxloqc_rqep_desc_t[i], why)) return true;
    for (ub4 i = 0; i < n; ++i) {
      vxloqc_task_t *t = p->execordr_tasklist_vxloqc_rqep_desc_t[i];
      if (!vxlmqxqj_is_node_participating(t)) continue;
      for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
        const vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
        for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; ++c) {
          const ub4 relid = op->old_ip_vxloqc_phyopt_t[c]->relid_vxloqc_relcol_t;
          if (written(p, n, relid)) continue;
          const vxlmdl_rel *rel = vxlmdl_rt_get_rel(rt, relid);
          if (rel == nullptr || rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL) continue;
          const vxlmdlq_meta_t *meta = vxlmdl_rel_get_qmeta(rel);
          bool seen = false;
          for (ub4 m = 0; m < count && !seen; ++m) seen = metas[m] == meta;
          if (!seen && count < kMax) metas[count++] = meta;
        }
      }
    }
    return count < 2 || vxlmqxq_take_views(q_, metas, count);
  }

  static bool written(vxloqc_rqep_desc_t *p, ub4 n, ub4 relid) {
    for (ub4 i = 0; i < n; ++i) {
      const vxloqc_task_t *t = p->execordr_tasklist_vxloqc_rqep_desc_t[i];
      for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
        const vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
        for (ub4 o = 0; o < op->nop_vxloqc_phyopt_t; ++o)
          if (op->op_vxloqc_phyopt_t[o].relid_vxloqc_intrel_t == relid) return true;
      }
    }
    return false;
  }

  vxlmqxq_task &task_record(ub4 i, vxloqc_task_t *t) {
    vxlmqxq_task &task = q_->tasks_vxlmqxq_t[i];
    memset(&task, 0, sizeof(task));
    task.plan_vxlmqxq_task = t;
    task.taskid_vxlmqxq_task = i;
    task.out_dest_node_vxlmqxq_task = t->op_dest_vxloqc_task_t;
    task.ddop_vxlmqxq_task = t->info_vxloqc_task_t.ddop_vxloqc_taskinfo_t;
    task.sdop_vxlmqxq_task = t->info_vxloqc_task_t.sdop_vxloqc_taskinfo_t.flag_vxloqc_sdop_t;
    task.num_irel_vxlmqxq_task = t->iprel_count_vxloqc_task_t;
    return task;
  }

  // A task this node runs: its tracker map, its operators' relations, its inputs, its actors.
  bool participating_task(vxloqc_task_t *t, vxlmqxq_task &task, bool *is_nw) {
    const ub4 dop = vxlmqxqs_get_task_ddop(t);
    if (dop == 0)
      return fail("task %u has ddop %u", t->taskid_vxloqc_task_t, task.ddop_vxlmqxq_task);
    if (!tracker_map(task)) return false;
    for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
      vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
      if (op->hwpart_param_vxloqc_phyopt_t.base_vxloqc_hwpart_rcrc32_params_t
              .enable_flag_vxloqc_hwpart_params_t)
        task.gang_sched_vxlmqxq_task = true;
      // A send result of two relations (more the operator refuses) pairs the n-th row of one
      // with the n-th of the other, as each relation's chunks come. On a node of several cores
      // one relation's chunks are not in the order of the other's (the cores that load a table
      // each add the chunks they build, and the cores of a troupe draw each relation's chunks
      // on their own): a chunk of one would meet another chunk of the other, of the same size,
      // pairing rows wrong.
      if (const ub4 cores = vxlmrt_get_num_cores();
          op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_SENDRSLT && op->nip_vxloqc_phyopt_t == 2 &&
          cores > 1)
        return fail(
            "task %u sends the rows of two relations side by side on a node of %u cores, where "
            "their chunks come in no set order: the inputs' rows do not pair up",
            t->taskid_vxloqc_task_t, cores);
      if (!operator_(t, task, op, task.tk_map_vxlmqxq_task, is_nw)) return false;
    }
    task.is_out_nw_vxlmqxq_task = *is_nw;
    return task_inputs(t, task) && task_actors(t, task, dop);
  }

  bool tracker_map(vxlmqxq_task &task) {
    task.tk_map_vxlmqxq_task = vxlmutm_alloc();
    if (task.tk_map_vxlmqxq_task == nullptr ||
        vxlmutm_init(task.tk_map_vxlmqxq_task, 4, VXLMQXQS_MAX_TKS_PER_TASK) != OK_VXLOCOT_RET) {
      vxlmrtm_free(task.tk_map_vxlmqxq_task);
      task.tk_map_vxlmqxq_task = nullptr;
      return fail("no memory for the tracker map");
    }
    return true;
  }

  // The task's input relations and which of them arrive over the network.
  bool task_inputs(vxloqc_task_t *t, vxlmqxq_task &task) {
    for (ub4 n = 0; n < t->iprel_count_vxloqc_task_t; ++n) {
      ub4 relid = 0;
      if (!vxlmqxqs_input_relid(t, n, &relid))
        return fail("task %u names fewer distinct inputs than its %u input relations",
                    t->taskid_vxloqc_task_t, t->iprel_count_vxloqc_task_t);
      ub4 storage = 0;
      vxlmqxq_rel_id *producer = nullptr;
      bool found = false;
      task.in_rel_id_vxlmqxq_task[n] = find_rel(relid, &storage, &producer, &found);
      if (!found)
        return fail("input relation %u is neither loaded nor written by the query", relid);
      if (n < 2 && t->ip_strg_vxloqc_task_t[n] == VXLOQC_STRG_TYPE_NETWORK) {
        // Rows from other nodes land only in a relation this node announced for them; the
        // query's own relation of any other kind (one for the host, or in DRAM) stays empty
        // or holds this node's part, whatever the writers send: reading it is not the whole.
        if (producer != nullptr &&
            vxlmutm_get(nw_rels_, &relid).pay_vxlmutm_pair != producer->rel_vxlmqxq_rel_id)
          return fail(
              "task %u reads relation %u from other nodes, and the query does not write it for "
              "them",
              t->taskid_vxloqc_task_t, relid);
        task.is_in_nw_vxlmqxq_task[n] = true;
        ++task.num_nw_irel_vxlmqxq_task;
      }
    }
    return true;
  }

  // One task actor per core of the task's degree of parallelism.
  bool task_actors(vxloqc_task_t *t, vxlmqxq_task &task, ub4 dop) {
    auto **params =
        static_cast<vxlmqxqt_params_t **>(vxlmqxq_alloc(q_, sizeof(void *) * dop, "qs:qt_paramss"));
    if (params == nullptr) return fail("no memory for the task actors' parameters");
    for (ub4 a = 0; a < dop; ++a) {
      params[a] = static_cast<vxlmqxqt_params_t *>(
          vxlmqxq_alloc(q_, sizeof(vxlmqxqt_params_t), "qs:qt_params"));
      if (params[a] == nullptr) return fail("no memory for the task actors' parameters");
      params[a]->c_task_vxlmqxqt_params_t = t;
      params[a]->tk_map_vxlmqxqt_params_t = task.tk_map_vxlmqxq_task;
    }
    if (vxlmrtst_add(&task.task_vxlmqxq_task, self_, dop, VXLMRTSA_PRIO_LOW,
                     VXLMRTSA_QUERY_TASK_ACTOR_TYPE, vxlmqxqt_act,
                     reinterpret_cast<void **>(params)) != OK_VXLOCOT_RET) {
      task.task_vxlmqxq_task = 0;
      return fail("the task actors of task %u could not be created", t->taskid_vxloqc_task_t);
    }
    return true;
  }

  void task_profile(ub4 i, vxloqc_task_t *t, const vxlmqxq_task &task) {
    vxlmqxs_tprof &tp = q_->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof[i];
    tp.in_nw_vxlmqxs_tprof = task.num_nw_irel_vxlmqxq_task > 0;
    tp.out_nw_vxlmqxs_tprof = task.is_out_nw_vxlmqxq_task;
    tp.ddop_vxlmqxs_tprof = task.ddop_vxlmqxq_task;
    tp.taskid_vxlmqxs_tprof = t->taskid_vxloqc_task_t;
    tp.task_vxlmqxs_tprof = t;
  }

  bool run() {
    vxloqc_rqep_desc_t *p = q_->qdag_vxlmqxq_t;
    const ub4 n = q_->n_tasks_vlxmqxq_t;
    if (!views_at_once(p, n)) return fail("no memory for the views of the query's tables");
    for (ub4 i = 0; i < n; ++i)
      if (!task_(i, p->execordr_tasklist_vxloqc_rqep_desc_t[n - 1 - i])) return false;
    for (ub4 i = 0; i < q_->n_pqas_vxlmqxq_t; ++i) {
      q_->pqas_vxlmqxq_t[i] =
          vxlmqxq_pqa_create(p->actlist_vxloqc_rqep_desc_t.actions_vxloqc_rqep_actlist[i], q_);
      if (q_->pqas_vxlmqxq_t[i] == nullptr) return fail("post-query action %u cannot be made", i);
    }
    // Collection properties of the relations the query writes: the readers of its tasks give
    // each chunk's value buffers back as the last of them is done with it. A relation no task
    // reads, or one promoted into a table, keeps its chunks uncounted and whole: counted from
    // 0 its buffers would never be given back, and a table's must outlive its writer's readers.
    vxlmutm_iter it;
    vxlmutm_iter_init(&it, q_->out_rel_ids_vxlmqxq_t);
    for (vxlmutm_pair pr = vxlmutm_get_next(&it); pr.key_vxlmutm_pair != nullptr;
         pr = vxlmutm_get_next(&it)) {
      auto *r = static_cast<vxlmqxq_rel_id *>(pr.pay_vxlmutm_pair);
      if (r->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM || r->rel_vxlmqxq_rel_id == nullptr)
        continue;
      if (r->refcount_vxlmqxq_rel_id == 0 || vxlmqxq_is_promoted(q_, r)) continue;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "Set GC strategy for relation %u (ptr=%p): refcount=%d, gc_config=%d, "
                  "gc_gran=%d, gc_sched=%d",
                  r->rel_id_vxlmqxq_rel_id, static_cast<void *>(r->rel_vxlmqxq_rel_id),
                  r->refcount_vxlmqxq_rel_id, 1, 1, 1);
      vxlmdl_rel_set_gc_properties(r->rel_vxlmqxq_rel_id, r->refcount_vxlmqxq_rel_id, 1, 1, 1);
    }
    return true;
  }

 private:
  vxlmrtsa_id_t self_;
  vxlmqxq_t *q_;
  vxlmutm_t *nw_rels_;  // relation id (heap key) -> receiving relation
  char *reason_;        // VXLMQC_REASON_SIZE bytes
};

}  // namespace

bool vxlmqxqs_setup(vxlmrtsa_id_t self, vxlmqxq_t *q, vxlmutm_t *nw_rels, char *reason) {
  Setup setup(self, q, nw_rels, reason);
  return setup.run();
}
