#include "runtime/platform.h"

#include <ctime>

namespace {

struct rt_platform_posix_tls_t {
  ub4 core_id = 1;
  boolean now_in_rpc = FALSE;
};

thread_local rt_platform_posix_tls_t rt_coredata;

}  // namespace

ub4 rt_platform_get_core_id() { return rt_coredata.core_id; }
void rt_platform_set_core_id(ub4 id) { rt_coredata.core_id = id; }
boolean rt_platform_get_in_rpc() { return rt_coredata.now_in_rpc; }
void rt_platform_set_in_rpc(boolean in_rpc) { rt_coredata.now_in_rpc = in_rpc; }

ub8 rt_platform_get_time_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<ub8>(ts.tv_sec) * 1000000000ull + static_cast<ub8>(ts.tv_nsec);
}

ub8 rt_platform_get_time_ps() { return rt_platform_get_time_ns() * 1000ull; }

ub8 rt_platform_get_time_sec() { return static_cast<ub8>(time(nullptr)); }

// The per-core scratch areas come with the worker cores; until a thread has
// one, no address is in DMEM.
boolean vxlmrtm_is_dmem_address(const void *) { return FALSE; }
