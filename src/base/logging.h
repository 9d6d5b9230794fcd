// The node's one text log.
//
// Any thread may log at any time. Which lines are written is decided per
// (component, severity) cell of an enable matrix that the -q list fills at
// start-up; the matrix, the components and the format are written only before
// other threads log and are read without locking. Writers hold the log's lock
// for reading; rotation holds it for writing while it swaps the stream.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/base_types.h"
#include "base/errors.h"

typedef ub4 vxlglog_severity;
#define VXLGLOG_MIN 0u
#define VXLGLOG_TRACE 1u
#define VXLGLOG_NOTE 2u
#define VXLGLOG_NOTEV4 3u
#define VXLGLOG_WARNING 4u
#define VXLGLOG_ERROR 5u
#define VXLGLOG_SYSTEM 6u
#define VXLGLOG_MAX 10u
#define VXLGLOG_DEBUG_LEVEL VXLGLOG_NOTEV4

typedef enum vxlglog_comp_id {
  VXLGLOG_NO_FORMAT = 0,
  VXLGLOG_LOG_COMP = 1,
  VXLGLOG_MEM_COMP = 2,
  VXLGLOG_RUNTIME_COMP = 3,
  VXLGLOG_HA_COMP = 4,
  VXLGLOG_QEXEC_COMP = 5,
  VXLGLOG_QCOMP_COMP = 6,
  VXLGLOG_DATA_COMP = 7,
  VXLGLOG_TIMER_COMP = 8,
  VXLGLOG_SCHED_COMP = 9,
  VXLGLOG_ERR_COMP = 10,
  VXLGLOG_NET_COMP = 11,
  VXLGLOG_MAX_COMP = 16,
} vxlglog_comp_id;
#define VXLGLOG_COMPONENTS 16u

typedef ub4 vxlglog_target;
#define VXLGLOG_NOTARGET 0u
#define VXLGLOG_MEMORY 1u
#define VXLGLOG_FILE 2u
#define VXLGLOG_STDERR 4u

typedef enum vxlglog_event {
  VXLGLOG_START_EVENTS = 0,
  VXLGLOG_SCAN_START = 10,
  VXLGLOG_SCAN_END = 11,
  VXLGLOG_END_EVENTS = 100,
} vxlglog_event;

#define VXLGLOG_LOG_MAX 1024
#define VXLGLOG_USER_PARAMS_MAXLEN 1024
#define VXLGLOG_COMP_NAME_BUF 30
#define VXLGLOG_NUM_SEGMENTS 32
#define VXLMLOG_LOG_OVER_MBOX 0
#define VXLMLOG_LOG_OVER_MEMORY 1
#define VXLMLOG_LOG_MEDIUM VXLMLOG_LOG_OVER_MEMORY

#define VXLMLOG_FORMAT_PLAIN 0
#define VXLMLOG_FORMAT_TPX 1

extern const char *const vxlglog_comp_name[VXLGLOG_COMPONENTS];

typedef struct vxlglog_component {
  const char *name_vxlglog_component;  // constant text, not copied
  ub4 nameLength_vxlglog_component;
  vxlglog_severity level_vxlglog_component;  // lowest severity written
  vxlglog_target target_mask_vxlglog_component;
} vxlglog_component_t;

typedef struct vxlglog_params {
  const char *log_output_file_vxlgrtb_params;  // null or empty: standard stream
  char *log_verbosity_params;                  // cut up in place while parsed
  ub8 log_rotation_sizelimit_params;           // MiB, 0: none
  ub8 log_rotation_timelimit_params;           // minutes, 0: none
  const char *analytics_cluster_id;
  ub1 log_format;
} vxlglog_params_t;

// ---- Writing lines ----

void vxlglog_log_internal(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void vxlglog_log_internal_va(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format,
                             va_list args) __attribute__((format(printf, 3, 0)));
void vxlmlog_log(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// `count` lines as that many vxlglog_log calls with these arguments would write them, under
// one stream lock and with one flush: for an event reported once per row of a batch.
void vxlglog_log_repeat(vxlglog_severity level, vxlglog_comp_id comp_id, ub4 count,
                        const char *format, ...) __attribute__((format(printf, 4, 5)));

// vxlglog_log(LEVEL, COMPONENT, format, ...): trace lines are compiled out.
#define vxlglog_log(level, comp, ...) vxlglog_log_##level(level, comp, __VA_ARGS__)
#define vxlglog_log_VXLGLOG_TRACE(level, comp, ...) \
  do {                                              \
  } while (0)
#define vxlglog_log_VXLGLOG_NOTE(level, comp, ...) \
  vxlglog_log_internal(VXLGLOG_NOTE, comp, __VA_ARGS__)
#define vxlglog_log_VXLGLOG_NOTEV4(level, comp, ...) \
  vxlglog_log_internal(VXLGLOG_NOTEV4, comp, __VA_ARGS__)
#define vxlglog_log_VXLGLOG_WARNING(level, comp, ...) \
  vxlglog_log_internal(VXLGLOG_WARNING, comp, __VA_ARGS__)
#define vxlglog_log_VXLGLOG_ERROR(level, comp, ...) \
  vxlglog_log_internal(VXLGLOG_ERROR, comp, __VA_ARGS__)
#define vxlglog_log_VXLGLOG_SYSTEM(level, comp, ...) vxlglog_log_internal(level, comp, __VA_ARGS__)

// ---- Lines about bad input from outside ----
//
// vxlglog_log_limited(LEVEL, COMPONENT, source, format, ...) writes like
// vxlglog_log, but repeated lines of one call site and one source (a peer's
// IPv4 address in network order, 0 where senders cannot be told apart) are
// written once per VXLGLOG_LIMIT_INTERVAL_MS. The lines dropped meanwhile are
// counted; the next line written for that key ends in
// VXLGLOG_LIMIT_MORE_TEXT with the count, and vxlglog_limit_sweep writes
// the count of a key that has gone quiet as a VXLGLOG_LIMIT_HELD_TEXT line.
// A line that follows no dropped one reads exactly as vxlglog_log would write it.

// The logger's own lines on standard error (a log file gone missing) are limited the same way,
// at most one per VXLGLOG_LIMIT_STDERR_INTERVAL_MS.
#define VXLGLOG_LIMIT_STDERR_INTERVAL_MS 1000u

// The suffix of a line that carries a count; its argument is an unsigned long long.
#define VXLGLOG_LIMIT_MORE_TEXT " \xE2\x80\xA6 and %llu more like it"
// A count written on a line of its own (the key went quiet, or left the
// table): it continues the key's last written line, whose message follows.
// Arguments: the count (unsigned long long), the message (string).
#define VXLGLOG_LIMIT_HELD_TEXT "\xE2\x80\xA6 and %llu more like it: %s"

// The kind of a limited line: its call site.
#define VXLGLOG_LIMIT_SITE(file, line)                                             \
  ((static_cast<ub8>(reinterpret_cast<uintptr_t>(file)) * 0x9E3779B97F4A7C15ull) ^ \
   static_cast<ub8>(line))

#define vxlglog_log_limited(level, comp, source, ...)                               \
  vxlglog_log_limited_internal(level, comp, VXLGLOG_LIMIT_SITE(__FILE__, __LINE__), \
                               static_cast<ub8>(source), __VA_ARGS__)

void vxlglog_log_limited_internal(vxlglog_severity level, vxlglog_comp_id comp_id, ub8 site,
                                  ub8 source, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// For a module that writes its lines through its own hook (the TCP transport):
// TRUE when the line with this expanded text is to be written now; *dropped
// is then the count to append (0: append nothing). A count that had to be
// evicted from the table is written here at once.
boolean vxlglog_limit_admit(vxlglog_severity level, vxlglog_comp_id comp_id, ub8 site, ub8 source,
                            const char *text, ub8 *dropped);

// Writes the counts of keys whose interval has run out. Cheap when there is
// nothing to write; the control thread calls it on each turn of its loop, and
// vxlglog_fini writes whatever is left.
void vxlglog_limit_sweep();

// The source of limited lines that a caller cannot name itself: the peer whose
// frame this thread is handing on, 0 outside. The transport sets it around its
// receive callback.
ub8 vxlglog_limit_source();
void vxlglog_limit_set_source(ub8 source);

// Forgets every key and count, standard error's too (tests start each capture from a clean
// table).
void vxlglog_limit_reset();
// The limiters' monotonic clock in milliseconds; null restores the system's.
void vxlglog_limit_set_clock(ub8 (*clock)());

// ---- Start and end ----

rt_error_t vxlglog_init(void **ctx, vxlglog_params_t *params);
rt_error_t vxlglog_fini(void *ctx);
rt_error_t vxlglog_init_low_level(const char *path);
rt_error_t vxlmlog_init_low_level(const char *file_path);
rt_error_t vxlmlog_fini(void *ctx);

// ---- The enable matrix ----

rt_error_t vxlmlog_parse_verbosity_params(vxlglog_params_t *params);
boolean vxlmlog_set_target(int logcomp, int sev_id, char *file);
void vxlglog_reset_target(vxlglog_comp_id logcomp, vxlglog_severity sev_id);
void vxlglog_enable_all_loggingtargets();
boolean vxlglog_get_target_by_severity_component(vxlglog_comp_id comp_id, vxlglog_severity level);
void vxlglog_set_target_by_severity_component(vxlglog_comp_id comp_id, vxlglog_severity level,
                                              char *target);
sb4 vxlmlog_get_severity_byname(const char *sev);
sb4 vxlglog_get_componentid_byname(const char *comp);
const char *loglevel_number_to_literal(vxlglog_severity level);

// ---- Components ----

vxlglog_component_t *vxlglog_new_component(const char *name, vxlglog_severity level,
                                           vxlglog_target target_mask);
vxlglog_component_t *vxlglog_get_component_byid(vxlglog_comp_id comp_id);
vxlglog_component_t *vxlglog_get_component_byname(const char *name);
void vxlglog_set_severity(vxlglog_severity level, vxlglog_component_t *component);
rt_error_t vxlglog_set_target(vxlglog_component_t *c, vxlglog_target logTarget);

// ---- Log file and rotation ----

FILE *vxlmlog_get_target();
FILE *vxlmlog_target_if_no_log_file();
boolean vxlglog_check_logrotation();
void vxlglog_rotate_log();

// The wall clock (seconds) that rotation reads; tests replace it to step time.
typedef ub8 (*vxlmlog_clock_fp)();
void vxlmlog_set_clock(vxlmlog_clock_fp clock);

// The time of a PLAIN line, "YYYY-MM-DDTHH:MM:SS.uuuuuuZ" in UTC, seconds and microseconds from
// the one clock reading now (a year past 9999 is cut to fit).
#define VXLMLOG_STAMP_SIZE 28
void vxlmlog_format_stamp(const struct timespec *now, char out[VXLMLOG_STAMP_SIZE]);

// The calling thread's core id written in each line. The runtime installs its
// own (rt_platform_get_core_id) when it is linked; without one every line says core 0.
typedef ub4 (*vxlmlog_core_id_fp)();
void vxlmlog_set_core_id_source(vxlmlog_core_id_fp source);

// ---- Entry points kept for the other platforms' log transport ----

struct vxlgrtmb_message;
rt_error_t vxlglog_flush();
void vxlmlog_segment_flushed(struct vxlgrtmb_message *msg);
void vxlmlog_remote_segment_flush(struct vxlgrtmb_message *msg);
void vxlmlogp_flush();
void vxlmlogp_segment_flushed(struct vxlgrtmb_message *msg);
void vxlmlogp_remote_segment_flush();
void vxlglog_mark_event(vxlglog_component_t *component, vxlglog_event event);
void vxlmlog_set_path(char *path);
char *vxlmlog_get_path();

// Log hook handed to the TCP transport: its warnings (4) and errors (5) are
// written under the network component whatever the matrix says.
struct fipc_ctx;
void vxlglog_fipc_log_internal(struct fipc_ctx *ctx, int level, const char *file, unsigned int line,
                               const char *func, const char *msg, ...)
    __attribute__((format(printf, 6, 7)));
