#include "qexec/query/query_stats.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_rotation.h"
#include "base/logging.h"
#include "base/node_config.h"
#include "qexec/query/query.h"
#include "runtime/platform.h"
#include "util/json_builder.h"

vxlmqxs_config_ctx vxlmqxs_configctx;

namespace {

// Whether lock_configctx is initialised, so that a second init without fini
// neither re-initialises a live lock nor loses an open trace file.
bool lock_ready = false;

bool set_nonempty(const char *s) {
  return s != nullptr && s[0] != '\0';
}

// 0 when path names an existing directory the process may create files in,
// else the reason as an errno value.
int check_dir(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (access(path, W_OK | X_OK) != 0) return errno;
  return 0;
}

// The trace file for appending; a symbolic link planted at its path is not followed.
FILE *open_trace_file(const char *path) {
  const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "a+");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

rt_error_t vxlmqxs_stat_init(vxlmqxs_config_params *params) {
  if (lock_ready) vxlmqxs_stat_fini();

  vxlmqxs_config_ctx &c = vxlmqxs_configctx;
  c.target_configctx = nullptr;
  c.json_dir_configctx[0] = '\0';
  c.json_file_configctx[0] = '\0';
  pthread_rwlock_init(&c.lock_configctx, nullptr);
  lock_ready = true;
  c.rotation_size_configctx = 0;
  c.rotation_time_configctx = 0;
  c.json_file_format_configctx = params != nullptr ? params->json_file_format_config_params : 0;
  c.analytics_cluster_id_configctx =
      params != nullptr ? params->analytics_cluster_id_config_params : nullptr;
  c.rotation_lasttime_configctx = rt_platform_get_time_sec();
  if (params == nullptr) return RT_OK;

  const char *dir = params->json_dir_config_params;
  if (set_nonempty(dir)) {
    int err = strlen(dir) < VXLMQXS_PATH_SIZE ? check_dir(dir) : ENAMETOOLONG;
    if (err != 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Invalid directory path %s for json files: %s", dir, strerror(err));
      return RT_ERR_ACCESS;
    }
    memcpy(c.json_dir_configctx, dir, strlen(dir) + 1);
    return RT_OK;
  }

  const char *file = params->json_file_config_params;
  if (set_nonempty(file)) {
    FILE *f = nullptr;
    int err = ENAMETOOLONG;
    if (strlen(file) < VXLMQXS_PATH_SIZE) {
      f = open_trace_file(file);
      err = errno;
    }
    if (f == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Invalid file %s for tracing: %s", file,
                  strerror(err));
      return RT_ERR_ACCESS;
    }
    memcpy(c.json_file_configctx, file, strlen(file) + 1);
    c.target_configctx = f;
    c.rotation_size_configctx = params->rotation_size_config_params;
    c.rotation_time_configctx = params->rotation_time_config_params;
  }
  return RT_OK;
}

void vxlmqxs_stat_fini() {
  vxlmqxs_config_ctx &c = vxlmqxs_configctx;
  if (c.target_configctx != nullptr) {
    fclose(c.target_configctx);
    c.target_configctx = nullptr;
  }
  if (lock_ready) {
    pthread_rwlock_destroy(&c.lock_configctx);
    lock_ready = false;
  }
}

// ---- Query profiles ----

namespace {

// A phase time: 0 when either end was never taken.
ub8 span(ub8 start, ub8 end) {
  return start == 0 || end == 0 || end < start ? 0 : end - start;
}

}  // namespace

void vxlmqxqj_accumulate_tprof_texec_stats(vxlmqxq_t *q, vxlmqxs_tprof *tprof,
                                           vxlmqxs_trt_stats **per_core, ub4 k) {
  if (k == 0 || per_core == nullptr) return;
  vxlmqxs_trt_stats *first = nullptr;
  ub4 n = 0;
  for (ub4 c = 0; c < k; c++)
    if (per_core[c] != nullptr) {
      if (first == nullptr) first = per_core[c];
      n++;
    }
  if (first == nullptr) return;
  auto *acc = static_cast<vxlmqxs_trt_stats *>(
      vxlmqxq_alloc(q, sizeof(vxlmqxs_trt_stats), "stats:qtrt_accum"));
  if (acc == nullptr) return;
  acc->n_ops_vxlmqxs_trt_stats = first->n_ops_vxlmqxs_trt_stats;
  for (ub4 i = 0; i < acc->n_ops_vxlmqxs_trt_stats && i < VXLMQXS_MAX_OPTS_IN_TASK; i++) {
    vxlmqxs_op_prof *a = &acc->op_prof_vxlmqxs_trt_stats[i];
    const vxlmqxs_op_prof *f = &first->op_prof_vxlmqxs_trt_stats[i];
    a->n_in_rels_vxlmqxs_op_prof = f->n_in_rels_vxlmqxs_op_prof;
    a->n_out_rels_vxlmqxs_op_prof = f->n_out_rels_vxlmqxs_op_prof;
    a->opt_vxlmqxs_op_prof = f->opt_vxlmqxs_op_prof;
    for (ub4 c = 0; c < k; c++) {
      if (per_core[c] == nullptr) continue;
      const vxlmqxs_op_prof *p = &per_core[c]->op_prof_vxlmqxs_trt_stats[i];
      for (ub4 r = 0; r < VXLMQXS_MAX_IN_RELS_TO_TASK; r++)
        a->n_in_rows_vxlmqxs_op_prof[r] += p->n_in_rows_vxlmqxs_op_prof[r];
      for (ub4 r = 0; r < VXLMQXS_MAX_OUT_RELS_TO_TASK; r++)
        a->n_out_rows_vxlmqxs_op_prof[r] += p->n_out_rows_vxlmqxs_op_prof[r];
      a->opexec_time_vxlmqxs_op_prof += p->opexec_time_vxlmqxs_op_prof;
      a->opexec_cycles_vxlmqxs_op_prof += p->opexec_cycles_vxlmqxs_op_prof;
    }
    a->opexec_time_vxlmqxs_op_prof /= n;
    a->opexec_cycles_vxlmqxs_op_prof /= n;
  }
  tprof->qt_accum_rt_stats_vxlmqxs_tprof = acc;
}

void vxlmqxs_qprof_dump_stats(const vxlmqxq_t *q) {
  const vxlmqxs_qprof &p = q->qprof_vxlmqxq_t;
  const vxloqxq_rqid_t &id = q->rqid_vxlmqxq_t;
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " Query Profile Stats: ");
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " qid=%llu fr_id=%hu  execution_count=%u",
              static_cast<unsigned long long>(id.qid_vxloqxq_rqid_t), id.fr_vxloqxq_rqid_t,
              id.excnt_vxloqxq_rqid_t);
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " num_tasks=%d",
              static_cast<int>(p.ntasks_vxlmqxs_qprof));
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " num_cores=%d",
              static_cast<int>(p.ncores_vxlmqxs_qprof));
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " sdop_query=%d",
              static_cast<int>(p.sdop_vxlmqxs_qprof));
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " qsetup_time(ns)=%llu",
              static_cast<unsigned long long>(
                  span(p.setup_start_vxlmqxs_qprof, p.setup_end_vxlmqxs_qprof)));
  vxlglog_log(
      VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " total  qexec_time(ns)=%llu",
      static_cast<unsigned long long>(span(p.exec_start_vxlmqxs_qprof, p.exec_end_vxlmqxs_qprof)));
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " qcleanup_time(ns)=%llu",
              static_cast<unsigned long long>(
                  span(p.cleanup_start_vxlmqxs_qprof, p.cleanup_end_vxlmqxs_qprof)));
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, " Query Profile Stats End ");
}

// ---- JSON trace ----

namespace {

// The first failure of a run of failures to create per-query files is logged, later ones not.
std::atomic<bool> once_flag{false};

// A document's memory: an arena sized for the document, so that building can fail without the
// builder touching a null pointer. Past the arena, requests are served from a sink that is
// never printed and the document is marked as failed.
struct DocArena {
  ub1 *base = nullptr;
  size_t size = 0;
  size_t used = 0;
  bool failed = false;
  alignas(16) ub1 sink[4096];
};

vxlocot_ret_t arena_alloc(void **buf, size_t size, vxloutma_args_t args) {
  auto *a = static_cast<DocArena *>(args);
  const size_t need = (size + 15) & ~static_cast<size_t>(15);
  if (a->base != nullptr && a->used + need <= a->size) {
    *buf = a->base + a->used;
    a->used += need;
  } else {
    // The builder copies at most one node, key or short value into what it gets here.
    a->failed = true;
    *buf = a->sink;
  }
  memset(*buf, 0, need <= sizeof(a->sink) ? need : sizeof(a->sink));
  return OK_VXLOCOT_RET;
}
vxlocot_ret_t arena_free(void *, vxloutma_args_t) {
  return OK_VXLOCOT_RET;
}

const sb1 *K(const char *k) {
  return reinterpret_cast<const sb1 *>(k);
}

template <typename T>
void add_num(vxloutjs_object_t *o, const char *key, T v, vxloutma_t *ma) {
  vxloutjs_add_number(o, K(key), reinterpret_cast<const ub1 *>(&v), sizeof(T), ma);
}

vxloutjs_object_t *memory_json(vxloutma_t *ma) {
  vxloutjs_object_t *m = nullptr;
  vxloutjs_create_object(&m, ma);
  const ub8 zero = 0;  // the node keeps no heap figures
  add_num(m, "heap_size", zero, ma);
  add_num(m, "free_heap", zero, ma);
  add_num(m, "nw_heap_size", zero, ma);
  add_num(m, "free_nw_heap", zero, ma);
  return m;
}

vxloutjs_object_t *operator_json(ub4 index, const vxloqc_phyopt_t *op, const vxlmqxs_op_prof *p,
                                 vxloutma_t *ma) {
  vxloutjs_object_t *o = nullptr;
  vxloutjs_create_object(&o, ma);
  add_num(o, "operator_id", static_cast<ub4>(index), ma);
  add_num(o, "operator_type", static_cast<ub4>(op != nullptr ? op->type_vxloqc_phyopt_t : 0), ma);
  add_num(o, "avg_compl_time", static_cast<ub8>(p != nullptr ? p->opexec_time_vxlmqxs_op_prof : 0),
          ma);
  const ub4 nin = p != nullptr ? p->n_in_rels_vxlmqxs_op_prof : 0;
  add_num(o, "n_in_rels", nin, ma);
  if (nin > 0) {
    vxloutjs_object_t *arr = nullptr;
    vxloutjs_create_array(&arr, ma);
    for (ub4 i = 0; i < nin && i < VXLMQXS_MAX_IN_RELS_TO_TASK; i++) {
      vxloutjs_object_t *e = nullptr;
      vxloutjs_create_object(&e, ma);
      add_num(e, "in_rel_idx", i, ma);
      add_num(e, "num", static_cast<ub8>(p->n_in_rows_vxlmqxs_op_prof[i]), ma);
      vxloutjs_add_object_to_array(arr, e, ma);
    }
    vxloutjs_add_array(o, K("in_relations"), arr, ma);
  }
  const ub4 nout = p != nullptr ? p->n_out_rels_vxlmqxs_op_prof : 0;
  add_num(o, "n_out_rels", nout, ma);
  if (nout > 0) {
    vxloutjs_object_t *arr = nullptr;
    vxloutjs_create_array(&arr, ma);
    for (ub4 i = 0; i < nout && i < VXLMQXS_MAX_OUT_RELS_TO_TASK; i++) {
      vxloutjs_object_t *e = nullptr;
      vxloutjs_create_object(&e, ma);
      add_num(e, "out_rel_idx", i, ma);
      add_num(e, "num", static_cast<ub8>(p->n_out_rows_vxlmqxs_op_prof[i]), ma);
      vxloutjs_add_object_to_array(arr, e, ma);
    }
    vxloutjs_add_array(o, K("out_relations"), arr, ma);
  }
  add_num(o, "total_cycles", static_cast<ub8>(p != nullptr ? p->opexec_cycles_vxlmqxs_op_prof : 0),
          ma);
  return o;
}

vxloutjs_object_t *task_json(const vxlmqxs_tprof *tp, vxloutma_t *ma) {
  vxloutjs_object_t *o = nullptr;
  vxloutjs_create_object(&o, ma);
  const vxloqc_task_t *t = tp->task_vxlmqxs_tprof;
  const bool ran = tp->ran_vxlmqxs_tprof;
  add_num(o, "task_id",
          static_cast<ub4>(t != nullptr ? t->taskid_vxloqc_task_t : tp->taskid_vxlmqxs_tprof), ma);
  add_num(o, "task_time",
          ran ? span(tp->texec_start_vxlmqxs_tprof, tp->texec_end_vxlmqxs_tprof) : 0ull, ma);
  add_num(o, "task_start", static_cast<ub8>(ran ? tp->texec_start_vxlmqxs_tprof : 0), ma);
  add_num(o, "task_end", static_cast<ub8>(ran ? tp->texec_end_vxlmqxs_tprof : 0), ma);
  add_num(o, "is_in_nw", static_cast<ub1>(tp->in_nw_vxlmqxs_tprof ? 1 : 0), ma);
  add_num(o, "is_out_nw", static_cast<ub1>(tp->out_nw_vxlmqxs_tprof ? 1 : 0), ma);
  add_num(o, "ddop_flag", static_cast<ub4>(tp->ddop_vxlmqxs_tprof), ma);
  vxloutjs_add_object(o, K("memory"), memory_json(ma), ma);
  add_num(o, "in_nw_wait_time",
          ran && tp->in_nw_vxlmqxs_tprof
              ? span(tp->nw_wait_start_vxlmqxs_tprof, tp->nw_wait_end_vxlmqxs_tprof)
              : 0ull,
          ma);
  const ub4 nops = t != nullptr ? t->opt_count_vxloqc_task_t : 0;
  add_num(o, "num_operators", nops, ma);
  vxloutjs_object_t *arr = nullptr;
  vxloutjs_create_array(&arr, ma);
  const vxlmqxs_trt_stats *acc = ran ? tp->qt_accum_rt_stats_vxlmqxs_tprof : nullptr;
  bool gang = false;
  for (ub4 i = 0; i < nops && i < VXLMQXS_MAX_OPTS_IN_TASK; i++) {
    const vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[i];
    if (op->hwpart_param_vxloqc_phyopt_t.base_vxloqc_hwpart_rcrc32_params_t
            .enable_flag_vxloqc_hwpart_params_t)
      gang = true;
    const vxlmqxs_op_prof *p = acc != nullptr && i < acc->n_ops_vxlmqxs_trt_stats
                                   ? &acc->op_prof_vxlmqxs_trt_stats[i]
                                   : nullptr;
    vxloutjs_add_object_to_array(arr, operator_json(i, op, p, ma), ma);
  }
  vxloutjs_add_array(o, K("operators"), arr, ma);
  vxloutjs_add_boolean(o, K("gangscheduling"), gang ? TRUE : FALSE, ma);
  return o;
}

vxloutjs_object_t *qprof_json(const vxlmqxq_t *q, vxloutma_t *ma) {
  const vxlmqxs_qprof &p = q->qprof_vxlmqxq_t;
  const vxloqxq_rqid_t &id = q->rqid_vxlmqxq_t;
  vxloutjs_object_t *o = nullptr;
  vxloutjs_create_object(&o, ma);
  add_num(o, "query_id", static_cast<ub8>(id.qid_vxloqxq_rqid_t), ma);
  add_num(o, "fragment_id", static_cast<ub2>(id.fr_vxloqxq_rqid_t), ma);
  add_num(o, "execution_count", static_cast<ub4>(id.excnt_vxloqxq_rqid_t), ma);
  add_num(o, "domain_id", static_cast<ub4>(vxlmrt_get_domain_id()), ma);
  add_num(o, "node_id", static_cast<ub4>(vxlmrt_get_node_id()), ma);
  add_num(o, "num_tasks", static_cast<ub4>(p.ntasks_vxlmqxs_qprof), ma);
  add_num(o, "num_cores", static_cast<ub4>(p.ncores_vxlmqxs_qprof), ma);
  add_num(o, "sdop", static_cast<ub4>(p.sdop_vxlmqxs_qprof), ma);
  add_num(o, "qsetup_time(ns)", span(p.setup_start_vxlmqxs_qprof, p.setup_end_vxlmqxs_qprof), ma);
  add_num(o, "qexec_time(ns)", span(p.exec_start_vxlmqxs_qprof, p.exec_end_vxlmqxs_qprof), ma);
  add_num(o, "qcleanup_time(ns)", span(p.cleanup_start_vxlmqxs_qprof, p.cleanup_end_vxlmqxs_qprof),
          ma);
  vxloutjs_add_object(o, K("memory"), memory_json(ma), ma);
  vxloutjs_object_t *arr = nullptr;
  vxloutjs_create_array(&arr, ma);
  for (ub4 i = 0; i < p.ntasks_vxlmqxs_qprof && p.tprof_vxlmqxs_qprof != nullptr; i++)
    vxloutjs_add_object_to_array(arr, task_json(&p.tprof_vxlmqxs_qprof[i], ma), ma);
  vxloutjs_add_array(o, K("tasks"), arr, ma);
  return o;
}

void write_tpx(FILE *f, vxloutjs_object_t *doc, vxloutma_t *ma) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const unsigned long long ms =
      static_cast<unsigned long long>(tv.tv_sec) * 1000ull + tv.tv_usec / 1000;
  fprintf(f, "{\"ts\":%llu,\"nodeId\":%u,", ms, vxlmrt_get_node_id());
  const char *cid = vxlmqxs_configctx.analytics_cluster_id_configctx;
  if (cid != nullptr && cid[0] != '\0') {
    fputs("\"analtyicsClusterId\":\"", f);
    vxloutjs_printf_escaped_string(cid, f);
    fputs("\",", f);
  }
  fputs("\"msg\":\"", f);
  vxloutjs_to_json_tpx(doc, f, ma);
  fputs("\"}\n", f);
}

}  // namespace

void vxlmqxs_qprof_dump_stats_json(const vxlmqxq_t *q) {
  vxlmqxs_config_ctx &c = vxlmqxs_configctx;
  const unsigned long long qid = q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t;
  const bool dir_mode = c.json_dir_configctx[0] != '\0' && c.json_file_configctx[0] == '\0';
  const bool file_mode = c.json_file_configctx[0] != '\0' && c.target_configctx != nullptr;
  if (!dir_mode && !file_mode) {
    if (!once_flag.exchange(true))
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "NOT WRITING JSON FILE");
    return;
  }
  // Build the document first, in an arena of its own.
  DocArena *arena = static_cast<DocArena *>(vxlmrtm_calloc(1, sizeof(DocArena)));
  size_t ops = 0;
  for (ub4 i = 0; i < q->qprof_vxlmqxq_t.ntasks_vxlmqxs_qprof &&
                  q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof != nullptr;
       i++) {
    const vxloqc_task_t *t = q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof[i].task_vxlmqxs_tprof;
    ops += 1 + (t != nullptr ? t->opt_count_vxloqc_task_t : 0);
  }
  if (arena != nullptr) {
    arena->size = 16384 + ops * 8192;
    arena->base = static_cast<ub1 *>(vxlmrtm_malloc(arena->size));
  }
  if (arena == nullptr || arena->base == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "No memory for the JSON profile of query %llu: skipped", qid);
    if (arena != nullptr) vxlmrtm_free(arena);
    return;
  }
  vxloutma_t ma = {arena_alloc, arena_free, nullptr, arena};
  vxloutjs_object_t *doc = qprof_json(q, &ma);
  if (arena->failed || doc == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "The JSON profile of query %llu could not be built: skipped", qid);
  } else if (dir_mode) {
    char path[VXLMQXS_PATH_SIZE + 128];
    const int len =
        snprintf(path, sizeof(path), "%s/_temp_%llu_%hu_%u_%u_%u.json", c.json_dir_configctx, qid,
                 q->rqid_vxlmqxq_t.fr_vxloqxq_rqid_t, q->rqid_vxlmqxq_t.excnt_vxloqxq_rqid_t,
                 vxlmrt_get_domain_id(), vxlmrt_get_node_id());
    if (len < 0 || len > VXLMQXS_PATH_SIZE) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "json file name for query %llu is too long %u",
                  qid, static_cast<unsigned>(len < 0 ? 0 : len));
    } else {
      // A new file only: an existing file or a planted link at the name is not written through.
      const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
      if (f == nullptr) {
        const int err = errno;
        if (fd >= 0) close(fd);
        if (!once_flag.exchange(true))
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                      "Failed to create json file %s for query %llu : %s", path, qid,
                      strerror(err));
      } else {
        once_flag.store(false);
        vxloutjs_to_json(doc, f, &ma);
        fclose(f);
        vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, "Produced profiling trace in JSON file %s ",
                    path);
      }
    }
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, "Query %llu has been completed", qid);
  } else {
    pthread_rwlock_wrlock(&c.lock_configctx);
    if (c.target_configctx != nullptr) {
      if (c.json_file_format_configctx == VXLMQXS_FORMAT_TPX) {
        write_tpx(c.target_configctx, doc, &ma);
      } else {
        fprintf(c.target_configctx, "BEGIN: query %llu\n", qid);
        vxloutjs_to_json(doc, c.target_configctx, &ma);
        fprintf(c.target_configctx, "END: query %llu\n", qid);
      }
      fflush(c.target_configctx);
    }
    pthread_rwlock_unlock(&c.lock_configctx);
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, "Profiling trace generated in tracing file");
    vxlmqxs_rotate_stats_trace();
  }
  vxlmrtm_free(arena->base);
  vxlmrtm_free(arena);
}

bool vxlmqxs_check_tracerotation() {
  vxlmqxs_config_ctx &c = vxlmqxs_configctx;
  if (c.rotation_time_configctx != 0 &&
      rt_platform_get_time_sec() - c.rotation_lasttime_configctx >= c.rotation_time_configctx * 60)
    return true;
  if (c.rotation_size_configctx != 0) {
    struct stat st;
    if (stat(c.json_file_configctx, &st) == 0 &&
        static_cast<ub8>(st.st_size) >= (c.rotation_size_configctx << 20))
      return true;
  }
  return false;
}

void vxlmqxs_rotate_stats_trace() {
  vxlmqxs_config_ctx &c = vxlmqxs_configctx;
  if (c.json_file_configctx[0] == '\0') return;
  pthread_rwlock_wrlock(&c.lock_configctx);
  if (c.target_configctx != nullptr && vxlmqxs_check_tracerotation()) {
    const unsigned long long now = rt_platform_get_time_sec();
    // Two rotations in one second: the second gets a count rather than replacing the first.
    char *rotated = nullptr;
    const int rc = vxlglog_file_rotate(c.json_file_configctx, now, "json", &rotated);
    free(rotated);
    if (rc == 0) {
      FILE *f = open_trace_file(c.json_file_configctx);
      if (f != nullptr) {
        fclose(c.target_configctx);
        c.target_configctx = f;
        c.rotation_lasttime_configctx = now;
      } else {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Trace file %s could not be opened again: %s", c.json_file_configctx,
                    strerror(errno));
      }
    }
  }
  pthread_rwlock_unlock(&c.lock_configctx);
}
