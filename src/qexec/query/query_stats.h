// Start and end of the query-statistics (JSON trace) writer.
//
// The trace settings live in one process-wide record. vxlmqxs_stat_init and
// vxlmqxs_stat_fini run on the main thread, before the worker cores start and
// after they have stopped; in between the record is only read, except for the
// trace file, which writers use under lock_configctx.
//
// The writer works in one of three modes: directory mode (json_dir_configctx
// non-empty: one JSON file per query in that directory), file mode
// (json_file_configctx non-empty and target_configctx open for appending) or
// no trace (both empty).
#pragma once

#include <pthread.h>

#include <cstdio>

#include "base/base_types.h"
#include "base/errors.h"

#define VXLMQXS_PATH_SIZE 4096

#define VXLMQXS_FORMAT_PRETTY 0
#define VXLMQXS_FORMAT_TPX 1

// Settings handed over at start-up; strings may be null or empty.
typedef struct vxlmqxs_config_params {
  const char *json_dir_config_params;
  const char *json_file_config_params;
  ub8 rotation_size_config_params;  // MiB, 0: never by size
  ub8 rotation_time_config_params;  // minutes, 0: never by age
  ub1 json_file_format_config_params;
  const char *analytics_cluster_id_config_params;  // kept by reference
} vxlmqxs_config_params;

typedef struct vxlmqxs_config_ctx {
  FILE *target_configctx;  // the trace file in file mode, else null
  char json_dir_configctx[VXLMQXS_PATH_SIZE];
  char json_file_configctx[VXLMQXS_PATH_SIZE];
  pthread_rwlock_t lock_configctx;
  ub8 rotation_size_configctx;      // MiB; set in file mode only
  ub8 rotation_time_configctx;      // minutes; set in file mode only
  ub8 rotation_lasttime_configctx;  // seconds since the epoch
  ub1 json_file_format_configctx;
  const char *analytics_cluster_id_configctx;
} vxlmqxs_config_ctx;

extern vxlmqxs_config_ctx vxlmqxs_configctx;

// Checks and takes the settings. RT_ERR_ACCESS (logged) when the directory is
// not an existing directory the process may write into, or the file cannot be
// opened for appending; RT_OK otherwise, also without params or without either
// path. The directory wins when both are given.
rt_error_t vxlmqxs_stat_init(vxlmqxs_config_params *params);
// Closes the trace file, if open, and releases the lock. Safe without init.
void vxlmqxs_stat_fini();

// ---- Query profiles ----

struct vxlmqxq;
struct vxlmqxs_tprof;
struct vxlmqxs_trt_stats;

// The task profile's accumulated statistics from the k per-actor records (null entries are
// skipped): row counts summed, times and cycles averaged over the actors. Allocated from the
// query's allocator; nothing when k is 0 or out of memory.
void vxlmqxqj_accumulate_tprof_texec_stats(struct vxlmqxq *q, struct vxlmqxs_tprof *tprof,
                                           struct vxlmqxs_trt_stats **per_core, ub4 k);
// The query's profile to the log (" Query Profile Stats: " ... " Query Profile Stats End ").
// Phases whose times were never taken count 0.
void vxlmqxs_qprof_dump_stats(const struct vxlmqxq *q);
// The query's profile as a JSON document into the trace (directory or file mode).
void vxlmqxs_qprof_dump_stats_json(const struct vxlmqxq *q);
// Rotation of the trace file (file mode): due by age or size; renames and reopens.
bool vxlmqxs_check_tracerotation();
void vxlmqxs_rotate_stats_trace();
