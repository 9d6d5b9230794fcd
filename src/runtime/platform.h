// POSIX platform layer: the thread-local core identity and the clocks.
//
// Every thread knows which core it runs as; a thread whose core id was never
// set (the main thread) runs as core 1.
#pragma once

#include "util/base_types.h"

ub4 rt_platform_get_core_id();
void rt_platform_set_core_id(ub4 id);
boolean rt_platform_get_in_rpc();
void rt_platform_set_in_rpc(boolean in_rpc);

// Wall-clock (CLOCK_REALTIME) readings.
ub8 rt_platform_get_time_ns();
ub8 rt_platform_get_time_ps();
ub8 rt_platform_get_time_sec();

// Whether addr lies in the calling core's scratch area (DMEM) user space.
boolean vxlmrtm_is_dmem_address(const void *addr);
