// Fuzz target for what runs a plan the reader accepted: arbitrary bytes as the payload of a
// QUERY frame (the seeds are plans the query tests send), read by the plan reader, then set up
// and run as the node's job actor sets up and runs it, on a worker core of a node booted in this
// process: the query object, the relation ids and trackers of every task's input and output
// relations, the task object (operator instances, accessors, scratch), and the operators'
// create_args, open, produce and close over small tables made from the plan's own column
// widths. A plan must be refused with a reason or run; never assert or fault.
//
// Every input builds and frees all it uses on one core: its tables, its relations, its query
// and task objects. The node (its worker and control threads) is booted once and idles between
// inputs. Results meant for the host go to the control thread, which drops them: there is no
// host connection.
//
// With -DVXL_LIBFUZZER this is a libFuzzer target; otherwise main() replays the files named on
// the command line, or every file in named directories.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "../../bench/bench_node.h"
#include "base/logging.h"
#include "colstore/actor/data_layer_module.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/control_ha.h"
#include "control/ha_module.h"
#include "kernels/registry/kernel_registry_module.h"
#include "qexec/query/plan_image.h"
#include "qexec/query/query.h"
#include "qexec/query/query_setup.h"
#include "qexec/task/task_object.h"
#include "runtime/platform.h"
#include "support/control_fixture.h"

namespace {

// More rows than one default tile, in more than one value buffer.
constexpr ub4 kRows = 300;
constexpr ub4 kVb = 1024;
constexpr ub8 kMaxParts = 1u << 20;
constexpr ub4 kCore = 1;

vxltest::Runtime *booted = nullptr;

// The node stops, its threads joined, before exit destroys the objects they read (the module
// table among them): a node left running at exit crashed the process now and then.
void StopNode() {
  delete booted;
  booted = nullptr;
}

vxltest::Runtime *Node() {
  static vxltest::Runtime *node = [] {
    vxltest::Runtime *n = vxlbench::StartNode();
    vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; });
    booted = n;
    std::atexit(StopNode);
    return n;
  }();
  return node;
}

// One query on the calling core: what it creates, freed in reverse at the end.
class Run {
 public:
  Run(vxloqc_rqep_desc_t *root, vxloqxq_query_t *cmd) : root_(root), cmd_(cmd) {}
  ~Run() {
    // The relations are this run's: the query must neither free them nor hand them over.
    for (vxlmqxq_rel_id *r : ids_) {
      r->is_freeable_vxlmqxq_rel_id = false;
      if (r->ovflw_rel_vxlmqxq_rel_id != nullptr)
        r->ovflw_rel_vxlmqxq_rel_id->rel_vxlmqxq_rel_id = nullptr;
    }
    vxlmqxq_destroy(0, q_);
    for (vxlmdl_rel *rel : rels_) vxlmdlq_rel_destroy(rel);
    for (auto &t : tables_) vxlmdlq_rel_destroy(t.second);
  }
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;

  void Go() {
    vxloqxq_rqid_t rqid{};
    rqid.qid_vxloqxq_rqid_t = 1;
    rqid.excnt_vxloqxq_rqid_t = 1;
    if (vxlmqxq_create(&q_, &rqid, 0, 1, root_, cmd_) != RT_OK) return;
    q_->has_host_vxlmqxq_t = true;
    const ub4 n = q_->n_tasks_vlxmqxq_t;
    // Every task of the plan, as if this node ran them all, in execution order.
    for (ub4 i = 0; i < n; ++i)
      if (!Task(root_->execordr_tasklist_vxloqc_rqep_desc_t[n - 1 - i])) return;
  }

 private:
  bool Task(vxloqc_task_t *t) {
    if (t->opt_count_vxloqc_task_t > VXLMQXQ_MAX_OPS_PER_TASK ||
        t->iprel_count_vxloqc_task_t > VXLMQXQ_MAX_IREL_TO_TASK)
      return false;
    for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k)
      if (vxlmqc_phyopt_record_size(t->execordr_optlist_vxloqc_task_t[k]->type_vxloqc_phyopt_t) ==
          0)
        return false;
    if (vxlmqxqs_get_task_ddop(t) == 0) return false;
    for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k)
      if (!Operator(t, t->execordr_optlist_vxloqc_task_t[k])) return false;
    vxlmrtm_dmem_info info{};
    vxlmrtm_get_dmem_info(&info);
    if (info.start == nullptr) return false;
    char why[VXLMQXQT_REASON_SIZE] = "";
    vxlmqxqt_t *task = nullptr;
    if (vxlmqxqt_create(&task, t, q_, info.start, info.size, why, sizeof(why)) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "task %u refused: %s", t->taskid_vxloqc_task_t,
                  why);
      return false;
    }
    vxlmqxi_int_qt(task);
    vxlmqxqt_destroy(task);
    return true;
  }

  // A table for a relation the query reads but does not write: as many columns as the highest
  // column id the plan names for it, each of the width the plan gives its first mention (1, 2,
  // 4 or 8 bytes; 8 for any other), kRows rows of small values with repeats.
  vxlmdl_rel *Table(ub4 relid) {
    auto it = tables_.find(relid);
    if (it != tables_.end()) return it->second;
    std::vector<ub4> widths;
    for (ub4 i = 0; i < q_->n_tasks_vlxmqxq_t; ++i) {
      vxloqc_task_t *t = root_->execordr_tasklist_vxloqc_rqep_desc_t[i];
      for (ub4 k = 0; k < t->opt_count_vxloqc_task_t && k < VXLMQXQ_MAX_OPS_PER_TASK; ++k) {
        vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
        if (vxlmqc_phyopt_record_size(op->type_vxloqc_phyopt_t) == 0) continue;
        for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; ++c) {
          const vxloqc_col_t &col = op->old_ip_vxloqc_phyopt_t[c]->col_vxloqc_relcol_t;
          if (op->old_ip_vxloqc_phyopt_t[c]->relid_vxloqc_relcol_t != relid) continue;
          const ub4 id = col.colid_vxloqc_col_t;
          if (id == 0 || id > 64) continue;
          if (widths.size() < id) widths.resize(id, 0);
          const ub4 w = col.width_vxloqc_col_t / 8;
          if (widths[id - 1] == 0) widths[id - 1] = (w == 1 || w == 2 || w == 4 || w == 8) ? w : 8;
        }
      }
    }
    for (ub4 &w : widths)
      if (w == 0) w = 8;
    if (widths.empty()) widths.push_back(8);
    vxlmdl_rel *rel = nullptr;
    if (vxlmdlq_rel_create(&rel, relid, 1, nullptr, SNAPSHOT_VXLODL_POOL) != OK_VXLOCOT_RET)
      return nullptr;
    vxlodl_cnk *cnk = vxlbench::IntChunk(
        0, kRows, widths, kVb, [](ub4 r, ub4 c) { return (r * 7 + c) % 23; }, true);
    vxlmdl_cswriter_append_cnk(rel, 0, cnk);
    tables_[relid] = rel;
    return rel;
  }

  vxlmqxq_rel_id *NewId(ub4 oid, vxlmdl_rel *rel, ub2 opid, ub4 residence, ub4 cnkv) {
    vxlmqxq_rel_id *r = vxlmqxq_rel_id_create(q_, oid, rel, opid, residence, false, cnkv);
    if (r != nullptr) ids_.push_back(r);
    return r;
  }

  vxlmdl_rel *NewRel(ub4 oid, ub8 nparts) {
    if (nparts == 0 || nparts > kMaxParts) return nullptr;
    vxlmdl_rel *rel = nullptr;
    if (vxlmdlq_rel_create(&rel, oid, nparts, nullptr, INTERMEDIATE_VXLODL_POOL) != OK_VXLOCOT_RET)
      return nullptr;
    rels_.push_back(rel);
    return rel;
  }

  // The input relation ids of one relation an operator reads, with a tracker manager over
  // the columns the task reads of it, and a relation and a partition tracker.
  bool Input(vxloqc_task_t *t, vxloqc_phyopt_t *op, vxloqc_relcol_t *col, ub4 relid, ub4 ncols,
             ub4 cnkv) {
    vxlmqxq_rel_id *producer = vxlmqxq_get_out_rel_id(q_, relid);
    vxlmdl_rel *rel = producer != nullptr ? producer->rel_vxlmqxq_rel_id : Table(relid);
    vxlmqxq_rel_id *r =
        NewId(relid, rel, op->id_vxloqc_phyopt_t, col->col_vxloqc_relcol_t.strg_vxloqc_col_t, cnkv);
    if (r == nullptr) return false;
    vxlmqxqs_describe_input(r, col, ncols);
    if (!vxlmqxq_add_rel_id(q_, r)) return false;
    if (r->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM) return true;
    const ub4 scheme = r->load_scheme_vxlmqxq_rel_id;
    if (rel == nullptr ||
        (scheme != VXLOQC_REL_DIST_DISTRIBUTED && scheme != VXLOQC_REL_DIST_REPLICATED))
      return false;
    char why[VXLMQC_REASON_SIZE];
    if (!vxlmqxqs_input_tracker_manager(q_, t, r, rel, why, sizeof(why))) return false;
    if (scheme != VXLOQC_REL_DIST_DISTRIBUTED) return true;
    if (t->info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t != VXLOQC_IP_GRAN_PART &&
        (vxlmdlq_tkm_create_rel_tk2(r->tkm_vxlmqxq_rel_id, &r->tk_vxlmqxq_rel_id) != 0 ||
         r->tk_vxlmqxq_rel_id == nullptr))
      return false;
    if (vxlmdlq_tkm_create_ptk2(r->tkm_vxlmqxq_rel_id, &r->ptk_vxlmqxq_rel_id) != 0) {
      r->ptk_vxlmqxq_rel_id = nullptr;
      return false;
    }
    return true;
  }

  bool Output(vxloqc_phyopt_t *op, vxloqc_intrel_t *ir, vxlmqxq_rel_id **out) {
    const ub4 oid = ir->relid_vxloqc_intrel_t;
    vxlmdl_rel *rel = nullptr;
    if (ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_DRAM ||
        ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_NETWORK) {
      rel = NewRel(oid, ir->nparts_per_dpu_vxloqc_intrel_t);
      if (rel == nullptr) return false;
    } else if (ir->strg_vxloqc_intrel_t != VXLOQC_STRG_TYPE_DMEM) {
      return false;
    }
    vxlmqxq_rel_id *r = NewId(oid, rel, op->id_vxloqc_phyopt_t, ir->strg_vxloqc_intrel_t, 0);
    if (r == nullptr) return false;
    r->is_nw_vxlmqxq_rel_id = ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_NETWORK;
    *out = r;
    return vxlmqxq_add_out_rel(q_, r);
  }

  // The relation ids of one operator's inputs and outputs, as the job actor's set-up makes them.
  bool Operator(vxloqc_task_t *t, vxloqc_phyopt_t *op) {
    vxlmqxq_rel_id *last_in = nullptr, *last_out = nullptr;
    for (ub4 j = 0; j < op->old_nip_vxloqc_phyopt_t; ++j) {
      const ub4 ncols = vxlmqxqs_input_rel_cols(op, j);
      if (ncols == 0) continue;
      vxloqc_relcol_t *col = op->old_ip_vxloqc_phyopt_t[j];
      const ub4 r = col->relid_vxloqc_relcol_t;
      const sb8 cnkv = vxlmqxqs_first_column_window(op);
      if (cnkv < 0) return false;
      if (!Input(t, op, col, r, ncols, static_cast<ub4>(cnkv))) return false;
      vxlmqxq_rel_id_list *l = vxlmqxq_get_in_rel_ids(q_, op->id_vxloqc_phyopt_t);
      last_in = l != nullptr
                    ? static_cast<vxlmqxq_rel_id *>(vxloutl_tail(&l->list_vxlmqxq_rel_id_list))
                    : nullptr;
    }
    for (ub4 i = 0; i < op->nop_vxloqc_phyopt_t; ++i)
      if (!Output(op, &op->op_vxloqc_phyopt_t[i], &last_out)) return false;
    if (op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_HAGG &&
        reinterpret_cast<vxloqc_hagg_t *>(op)->overflow_vxloqc_hagg_t != 0) {
      if (last_in == nullptr || last_out == nullptr) return false;
      vxlmdl_rel *rel = NewRel(last_out->rel_id_vxlmqxq_rel_id, 1);
      if (rel == nullptr) return false;
      vxlmqxq_rel_id *ov = NewId(last_out->rel_id_vxlmqxq_rel_id, rel, op->id_vxloqc_phyopt_t,
                                 VXLOQC_STRG_TYPE_DRAM, last_in->cnkv_size_vxlmqxq_rel_id);
      if (ov == nullptr) return false;
      last_out->ovflw_rel_vxlmqxq_rel_id = ov;
      char why[256];
      if (!vxlmqxq_rel_id_read_on_into(q_, last_in, ov, nullptr, why, sizeof(why))) return false;
    }
    return true;
  }

  vxloqc_rqep_desc_t *root_;
  vxloqxq_query_t *cmd_;
  vxlmqxq_t *q_ = nullptr;
  std::vector<vxlmqxq_rel_id *> ids_;
  std::vector<vxlmdl_rel *> rels_;
  std::map<ub4, vxlmdl_rel *> tables_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An 8-aligned copy of the frame, as the network layer hands frames over.
  std::vector<uint64_t> words(size / 8 + 1);
  uint8_t *frame = reinterpret_cast<uint8_t *>(words.data());
  if (size > 0) memcpy(frame, data, size);
  char reason[VXLMQC_REASON_SIZE];
  vxloqc_rqep_desc_t *root = nullptr;
  if (vxlmqc_read_query(frame, size, &root, reason) != VXLMQC_READ_OK) return 0;
  Node()->RunOnCore(kCore, [&] {
    Run run(root, reinterpret_cast<vxloqxq_query_t *>(frame));
    run.Go();
  });
  return 0;
}

#include "fuzz_replay.h"
