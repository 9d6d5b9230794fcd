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

#include "base/errors.h"
#include "base/base_types.h"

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
