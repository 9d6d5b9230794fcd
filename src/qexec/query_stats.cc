#include "qexec/query_stats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logging.h"
#include "runtime/platform.h"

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
      f = fopen(file, "a+");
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
