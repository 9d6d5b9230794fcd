#include "base/logging.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/file_rotation.h"
#include "base/log_limiter.h"
#include "base/memory.h"
#include "base/node_config.h"

const char *const vxlglog_comp_name[VXLGLOG_COMPONENTS] = {
    "NoFormat", "LoggingComp", "MemoryComp", "RuntimeSystem", "HA",    "Qexec", "Qcomp", "Data",
    "Timer",    "Sched",       "Error",      "Network",       nullptr, nullptr, nullptr, nullptr};

namespace {

// Words of the -q list, indexed by component id and by severity.
const char *const kComponentWords[] = {"MAIN",  "LOG",  "MEM",   "RUNTIME", "HA",  "QEXEC",
                                       "QCOMP", "DATA", "TIMER", "SCHED",   "ERR", "NET"};
const char *const kSeverityWords[] = {"MIN", "TRACE", "INFO", "NOTEV4", "WARN", "ERROR", "SYSTEM"};
constexpr int kComponentWordCount = sizeof(kComponentWords) / sizeof(kComponentWords[0]);
constexpr int kSeverityWordCount = sizeof(kSeverityWords) / sizeof(kSeverityWords[0]);

constexpr char kTooSmall[] = "[Too small buffer for log]";
constexpr size_t kPathBufSize = 4096;

typedef struct vxlglog_logctx {
  FILE *target_vxlglog_logctx;
  const char *target_filepath_vxlglog_logctx;
  const char *target_filesuffix_vxlglog_logctx;
  vxlglog_component_t **components_vxlglog_logctx;
  pthread_rwlock_t lock_vxlglog_logctx;
  ub8 rotation_size_vxlglog_logctx;
  ub8 rotation_time_vxlglog_logctx;
  ub8 rotation_lasttime_vxlglog_logctx;
  const char *analytics_cluster_id;
  ub1 log_format;
  // Wall-clock second of the last rotation failure logged (0: none); under the write lock.
  ub8 rotation_failure_logged_vxlglog_logctx;
} vxlmlog_logctx_t;

// The lock is usable from load time on: lines are written before
// vxlglog_init (start-up messages) and after vxlglog_fini (late failures).
// It prefers the writer: with every core logging, readers overlap without a
// gap and a rotating core would otherwise wait on them without end. No
// thread takes it for reading twice, which that kind of lock forbids.
vxlmlog_logctx_t log_ctx = {
    nullptr, nullptr, nullptr, nullptr, PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP,
    0,       0,       0,       nullptr, VXLMLOG_FORMAT_PLAIN,
    0};

// Cells are read on every log call from any thread; relaxed atomics cost a
// plain load and keep a cell changed while others log well-defined.
bool target_status[VXLGLOG_COMPONENTS][VXLGLOG_MAX];

bool cell(ub4 comp, ub4 sev) {
  return __atomic_load_n(&target_status[comp][sev], __ATOMIC_RELAXED);
}
void set_cell(ub4 comp, ub4 sev, bool on) {
  __atomic_store_n(&target_status[comp][sev], on, __ATOMIC_RELAXED);
}
void set_all_cells(bool on) {
  for (ub4 c = 0; c < VXLGLOG_COMPONENTS; ++c) {
    for (ub4 s = 0; s < VXLGLOG_MAX; ++s) set_cell(c, s, on);
  }
}

char *stored_path = nullptr;

ub8 default_clock() {
  return static_cast<ub8>(time(nullptr));
}

// Without the runtime there are no cores: every line says core 0.
ub4 no_core_id() {
  return 0;
}
vxlmlog_core_id_fp core_id_source = no_core_id;
vxlmlog_clock_fp wall_clock = default_clock;

// ---- Line output ----

// Writes text as the inside of a JSON string: quotes, backslashes and control
// characters escaped, well-formed UTF-8 kept, stray bytes as \u00XX so that
// every TPX line parses.
void put_json_escaped(FILE *out, const char *text, size_t len) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < len) {
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          fputs_unlocked("\\\"", out);
          break;
        case '\\':
          fputs_unlocked("\\\\", out);
          break;
        case '\b':
          fputs_unlocked("\\b", out);
          break;
        case '\f':
          fputs_unlocked("\\f", out);
          break;
        case '\n':
          fputs_unlocked("\\n", out);
          break;
        case '\r':
          fputs_unlocked("\\r", out);
          break;
        case '\t':
          fputs_unlocked("\\t", out);
          break;
        default:
          if (c < 0x20 || c == 0x7f)
            fprintf(out, "\\u%04x", c);
          else
            putc_unlocked(c, out);
      }
      ++i;
      continue;
    }
    // Length of a well-formed UTF-8 sequence starting here, 0 when malformed.
    size_t n = 0;
    if (c >= 0xc2 && c <= 0xdf)
      n = 2;
    else if (c >= 0xe0 && c <= 0xef)
      n = 3;
    else if (c >= 0xf0 && c <= 0xf4)
      n = 4;
    if (n != 0 && i + n <= len) {
      for (size_t k = 1; k < n; ++k) {
        if ((s[i + k] & 0xc0) != 0x80) n = 0;
      }
      // Overlong forms, surrogates and code points past U+10FFFF.
      if (n == 3 && ((c == 0xe0 && s[i + 1] < 0xa0) || (c == 0xed && s[i + 1] >= 0xa0))) n = 0;
      if (n == 4 && ((c == 0xf0 && s[i + 1] < 0x90) || (c == 0xf4 && s[i + 1] >= 0x90))) n = 0;
    } else {
      n = 0;
    }
    if (n == 0) {
      fprintf(out, "\\u%04x", c);
      ++i;
    } else {
      fwrite_unlocked(s + i, 1, n, out);
      i += n;
    }
  }
}

const char *component_name(vxlglog_comp_id comp_id, char (&buf)[VXLGLOG_COMP_NAME_BUF]) {
  snprintf(buf, sizeof(buf), "Main");
  vxlglog_component_t *c = vxlglog_get_component_byid(comp_id);
  if (c != nullptr) snprintf(buf, sizeof(buf), "%s", c->name_vxlglog_component);
  return buf;
}

bool has_cluster_id() {
  return log_ctx.analytics_cluster_id != nullptr && log_ctx.analytics_cluster_id[0] != '\0';
}

// Expands the caller's message; the stack buffer serves all but huge lines.
void put_tpx_message(FILE *out, const char *format, va_list args) {
  char stack_buf[VXLGLOG_LOG_MAX];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(stack_buf, sizeof(stack_buf), format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(stack_buf)) {
    put_json_escaped(out, stack_buf, static_cast<size_t>(n));
    return;
  }
  char *heap_buf = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (heap_buf == nullptr) {
    put_json_escaped(out, stack_buf, sizeof(stack_buf) - 1);
    return;
  }
  vsnprintf(heap_buf, static_cast<size_t>(n) + 1, format, args);
  put_json_escaped(out, heap_buf, static_cast<size_t>(n));
  free(heap_buf);
}

}  // namespace

// ---- Severity and component words ----

const char *loglevel_number_to_literal(vxlglog_severity level) {
  switch (level) {
    case VXLGLOG_NOTE:
    case VXLGLOG_NOTEV4:
      return "Note";
    case VXLGLOG_WARNING:
      return "Warning";
    case VXLGLOG_ERROR:
      return "ERROR";
    case VXLGLOG_SYSTEM:
      return "System";
    default:
      return "Default";
  }
}

sb4 vxlmlog_get_severity_byname(const char *sev) {
  if (sev == nullptr) return -1;
  for (int i = 0; i < kSeverityWordCount; ++i) {
    if (strcmp(sev, kSeverityWords[i]) == 0) return i;
  }
  return -1;
}

sb4 vxlglog_get_componentid_byname(const char *comp) {
  if (comp == nullptr) return -1;
  for (int i = 0; i < kComponentWordCount; ++i) {
    if (strcmp(comp, kComponentWords[i]) == 0) return i;
  }
  return -1;
}

// ---- Writing lines ----

void vxlglog_log_internal(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format,
                          ...) {
  if (comp_id >= VXLGLOG_COMPONENTS || level >= VXLGLOG_MAX || !cell(comp_id, level)) return;
  va_list args;
  va_start(args, format);
  vxlmlog_log(level, comp_id, format, args);
  va_end(args);
}

void vxlglog_log_internal_va(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format,
                             va_list args) {
  vxlmlog_log(level, comp_id, format, args);
}

void vxlmlog_format_stamp(const struct timespec *now, char out[VXLMLOG_STAMP_SIZE]) {
  const time_t secs = now->tv_sec;
  struct tm utc;
  gmtime_r(&secs, &utc);
  // strftime writes the fields gmtime_r keeps in range at their own width; from snprintf the
  // compiler sees only ints of any width, and warns that the stamp may not fit.
  size_t len = strftime(out, VXLMLOG_STAMP_SIZE, "%Y-%m-%dT%H:%M:%S", &utc);
  snprintf(out + len, VXLMLOG_STAMP_SIZE - len, ".%06luZ",
           static_cast<unsigned long>(now->tv_nsec / 1000));
}

namespace {

// `count` copies of one line, under one stream lock and with one flush: a caller that reports
// an event per row of a tile writes them all at once instead of one system call each.
void write_lines(vxlglog_severity level, vxlglog_comp_id comp_id, ub4 count, const char *format,
                 va_list args) {
  if (log_ctx.log_format != VXLMLOG_FORMAT_PLAIN && log_ctx.log_format != VXLMLOG_FORMAT_TPX)
    return;

  // One reading of the clock gives the seconds and the microseconds: two readings put a line
  // written across a second's end almost a second early.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long usec = static_cast<unsigned long>(now.tv_nsec / 1000);
  char stamp[VXLMLOG_STAMP_SIZE];
  vxlmlog_format_stamp(&now, stamp);

  char comp_buf[VXLGLOG_COMP_NAME_BUF];
  const char *comp = component_name(comp_id, comp_buf);
  const char *sev = loglevel_number_to_literal(level);
  ub4 core = __atomic_load_n(&core_id_source, __ATOMIC_ACQUIRE)();

  // The prefix is expanded here and never used as a format, so names and the
  // cluster id cannot act as conversions. Its length, the caller's format and
  // the line's end decide whether the message fits the composition buffer.
  char prefix[256];
  int prefix_len;
  size_t id_len = 0;
  if (log_ctx.log_format == VXLMLOG_FORMAT_PLAIN) {
    prefix_len =
        snprintf(prefix, sizeof(prefix), "%s %u [%s] [QO-011071] [%s] ", stamp, core, sev, comp);
  } else {
    ub8 ts = static_cast<ub8>(now.tv_sec) * 1000ull + usec / 1000;
    prefix_len =
        snprintf(prefix, sizeof(prefix), "{\"ts\":%llu,", static_cast<unsigned long long>(ts));
    if (has_cluster_id())
      id_len = strlen(log_ctx.analytics_cluster_id) + strlen("\"analyticsClusterId\":\"\",");
  }
  if (prefix_len < 0) return;

  char tail[160];
  int tail_len = 0;
  if (log_ctx.log_format == VXLMLOG_FORMAT_TPX) {
    vxlon_cfg_t *cfg = vxlmrt_get_global_cfg();
    long long node_id = cfg == nullptr ? -1 : static_cast<long long>(cfg->node_id);
    tail_len = snprintf(tail, sizeof(tail),
                        "\"nodeId\":%lld,\"coreid\":%u,\"severity\":\"%s\",\"component\":\"",
                        node_id, core, sev);
    if (tail_len < 0) return;
  }
  const char *line_end = log_ctx.log_format == VXLMLOG_FORMAT_PLAIN ? "\n" : "\"}\n";
  size_t composed =
      static_cast<size_t>(prefix_len) + id_len + static_cast<size_t>(tail_len) +
      (log_ctx.log_format == VXLMLOG_FORMAT_TPX ? strlen(comp) + strlen("\",\"msg\":\"") : 0) +
      strlen(format) + strlen(line_end);
  bool too_long = composed > VXLGLOG_LOG_MAX - 1;

  pthread_rwlock_rdlock(&log_ctx.lock_vxlglog_logctx);
  FILE *out = log_ctx.target_vxlglog_logctx != nullptr ? log_ctx.target_vxlglog_logctx
                                                       : vxlmlog_target_if_no_log_file();
  vxlglog_component_t *rec = vxlglog_get_component_byid(comp_id);
  if (rec == nullptr || rec->level_vxlglog_component <= level) {
    // One stream lock around the pieces keeps concurrent lines whole.
    flockfile(out);
    for (ub4 n = 0; n < count; n++) {
      va_list line_args;
      va_copy(line_args, args);
      fwrite_unlocked(prefix, 1, static_cast<size_t>(prefix_len), out);
      if (log_ctx.log_format == VXLMLOG_FORMAT_PLAIN) {
        if (too_long)
          fputs_unlocked(kTooSmall, out);
        else
          vfprintf(out, format, line_args);
      } else {
        if (has_cluster_id()) {
          fputs_unlocked("\"analyticsClusterId\":\"", out);
          put_json_escaped(out, log_ctx.analytics_cluster_id, strlen(log_ctx.analytics_cluster_id));
          fputs_unlocked("\",", out);
        }
        fwrite_unlocked(tail, 1, static_cast<size_t>(tail_len), out);
        put_json_escaped(out, comp, strlen(comp));
        fputs_unlocked("\",\"msg\":\"", out);
        if (too_long)
          fputs_unlocked(kTooSmall, out);
        else
          put_tpx_message(out, format, line_args);
      }
      fputs_unlocked(line_end, out);
      va_end(line_args);
    }
    fflush_unlocked(out);
    funlockfile(out);
  }
  pthread_rwlock_unlock(&log_ctx.lock_vxlglog_logctx);
}

}  // namespace

void vxlmlog_log(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format,
                 va_list args) {
  write_lines(level, comp_id, 1, format, args);
}

void vxlglog_log_repeat(vxlglog_severity level, vxlglog_comp_id comp_id, ub4 count,
                        const char *format, ...) {
  if (count == 0 || comp_id >= VXLGLOG_COMPONENTS || level >= VXLGLOG_MAX || !cell(comp_id, level))
    return;
  va_list args;
  va_start(args, format);
  write_lines(level, comp_id, count, format, args);
  va_end(args);
}

// ---- Lines about bad input from outside ----

namespace {

// A limiter of lines, one for each interval, initialised on first use: lines may be written
// before vxlglog_init.
template <ub4 interval_ms>
vxlglog_limiter_t *limiter_of() {
  static vxlglog_limiter_t *l = [] {
    static vxlglog_limiter_t storage;
    vxlglog_limiter_init(&storage, nullptr, interval_ms);
    return &storage;
  }();
  return l;
}

vxlglog_limiter_t *limiter() {
  return limiter_of<VXLGLOG_LIMIT_INTERVAL_MS>();
}

thread_local ub8 current_source = 0;

void log_text(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void log_text(vxlglog_severity level, vxlglog_comp_id comp_id, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vxlmlog_log(level, comp_id, format, args);
  va_end(args);
}

// A count with no new line to carry it. It leads with the count, so that it
// reads as the continuation of the key's last line, not as one more event.
void write_report(const vxlglog_limit_report_t &r) {
  log_text(static_cast<vxlglog_severity>(r.level_vxlglog_limit_report),
           static_cast<vxlglog_comp_id>(r.comp_vxlglog_limit_report), VXLGLOG_LIMIT_HELD_TEXT,
           static_cast<unsigned long long>(r.dropped_vxlglog_limit_report),
           r.text_vxlglog_limit_report);
}

// The logger's own lines on standard error (the log file gone missing): every query's end
// may write them, so each is written at most once a second, with the count of those held back.
vxlglog_limiter_t *stderr_limiter() {
  return limiter_of<VXLGLOG_LIMIT_STDERR_INTERVAL_MS>();
}

void write_stderr_report(const vxlglog_limit_report_t &r) {
  fprintf(stderr, VXLGLOG_LIMIT_HELD_TEXT "\n",
          static_cast<unsigned long long>(r.dropped_vxlglog_limit_report),
          r.text_vxlglog_limit_report);
}

// Writes the counts of l's keys whose interval has run out (every count when all is TRUE).
void write_held(vxlglog_limiter_t *l, boolean all, void (*write)(const vxlglog_limit_report_t &)) {
  vxlglog_limit_report_t reports[8];
  ub4 n;
  while ((n = vxlglog_limiter_take_expired(l, reports, 8, all)) > 0) {
    for (ub4 i = 0; i < n; ++i) write(reports[i]);
  }
}

// The kinds of the logger's own lines on standard error. Both lines of a rotation that finds
// the log file gone say that one fact: they share one kind, so one line a second says it.
constexpr ub8 kLogFileMissing = 1;

// One of the logger's own lines on standard error; site tells its kind.
void stderr_line(ub8 site, const char *text) {
  vxlglog_limit_line_t line = {site, 0, VXLGLOG_WARNING, VXLGLOG_LOG_COMP, text};
  ub8 dropped = 0;
  vxlglog_limit_report_t evicted;
  boolean has_evicted = FALSE;
  const boolean write =
      vxlglog_limiter_admit(stderr_limiter(), &line, &dropped, &evicted, &has_evicted);
  if (has_evicted) write_stderr_report(evicted);
  if (!write) return;
  if (dropped == 0)
    fprintf(stderr, "%s\n", text);
  else
    fprintf(stderr, "%s" VXLGLOG_LIMIT_MORE_TEXT "\n", text,
            static_cast<unsigned long long>(dropped));
}

}  // namespace

boolean vxlglog_limit_admit(vxlglog_severity level, vxlglog_comp_id comp_id, ub8 site, ub8 source,
                            const char *text, ub8 *dropped) {
  vxlglog_limit_line_t line = {site, source, level, static_cast<ub4>(comp_id), text};
  vxlglog_limit_report_t evicted;
  boolean has_evicted = FALSE;
  boolean write = vxlglog_limiter_admit(limiter(), &line, dropped, &evicted, &has_evicted);
  if (has_evicted) write_report(evicted);
  return write;
}

void vxlglog_log_limited_internal(vxlglog_severity level, vxlglog_comp_id comp_id, ub8 site,
                                  ub8 source, const char *format, ...) {
  if (comp_id >= VXLGLOG_COMPONENTS || level >= VXLGLOG_MAX || !cell(comp_id, level)) return;
  char text[VXLGLOG_LOG_MAX];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  ub8 dropped = 0;
  if (vxlglog_limit_admit(level, comp_id, site, source, text, &dropped)) {
    // Without a count the line is the caller's own format, as vxlglog_log writes it.
    if (dropped == 0)
      vxlmlog_log(level, comp_id, format, args);
    else
      log_text(level, comp_id, "%s" VXLGLOG_LIMIT_MORE_TEXT, text,
               static_cast<unsigned long long>(dropped));
  }
  va_end(args);
}

void vxlglog_limit_sweep() {
  write_held(limiter(), FALSE, write_report);
  write_held(stderr_limiter(), FALSE, write_stderr_report);
}

ub8 vxlglog_limit_source() {
  return current_source;
}
void vxlglog_limit_set_source(ub8 source) {
  current_source = source;
}

void vxlglog_limit_reset() {
  vxlglog_limiter_reset(limiter());
  vxlglog_limiter_reset(stderr_limiter());
}

void vxlglog_limit_set_clock(ub8 (*clock)()) {
  vxlglog_limiter_set_clock(limiter(), clock);
  vxlglog_limiter_set_clock(stderr_limiter(), clock);
}

void vxlglog_fipc_log_internal(struct fipc_ctx *, int level, const char *, unsigned int,
                               const char *, const char *msg, ...) {
  if (level != static_cast<int>(VXLGLOG_WARNING) && level != static_cast<int>(VXLGLOG_ERROR))
    return;
  va_list args;
  va_start(args, msg);
  vxlglog_log_internal_va(static_cast<vxlglog_severity>(level), VXLGLOG_NET_COMP, msg, args);
  va_end(args);
}

// ---- The enable matrix ----

boolean vxlmlog_set_target(int logcomp, int sev_id, char *) {
  if (cell(logcomp, sev_id)) return TRUE;
  set_cell(logcomp, sev_id, true);
  return FALSE;
}

void vxlglog_reset_target(vxlglog_comp_id logcomp, vxlglog_severity sev_id) {
  set_cell(logcomp, sev_id, false);
}

void vxlglog_enable_all_loggingtargets() {
  set_all_cells(true);
}

boolean vxlglog_get_target_by_severity_component(vxlglog_comp_id comp_id, vxlglog_severity level) {
  return cell(comp_id, level) ? TRUE : FALSE;
}

void vxlglog_set_target_by_severity_component(vxlglog_comp_id, vxlglog_severity, char *) {}

rt_error_t vxlmlog_parse_verbosity_params(vxlglog_params_t *params) {
  set_all_cells(false);
  char *list = params->log_verbosity_params;
  if (list == nullptr) return RT_OK;

  char *field_save = nullptr;
  for (char *field = strtok_r(list, ",", &field_save); field != nullptr;
       field = strtok_r(nullptr, ",", &field_save)) {
    char *word_save = nullptr;
    char *comp = strtok_r(field, "|", &word_save);
    if (comp == nullptr) return RT_OK;  // a field of bars ends the list
    char *sev = strtok_r(nullptr, "|", &word_save);
    char *target = sev == nullptr ? nullptr : strtok_r(nullptr, "|", &word_save);
    if (sev == nullptr || target == nullptr) return RT_ERR_BADPARAM;

    int comp_lo, comp_hi, sev_lo, sev_hi;
    bool bad = false;
    if (strcmp(comp, "*") == 0) {
      comp_lo = 0;
      comp_hi = VXLGLOG_COMPONENTS - 1;
    } else {
      comp_lo = comp_hi = vxlglog_get_componentid_byname(comp);
      bad = comp_lo < 0;
    }
    if (strcmp(sev, "*") == 0) {
      sev_lo = 0;
      sev_hi = VXLGLOG_MAX - 1;
    } else {
      sev_lo = sev_hi = vxlmlog_get_severity_byname(sev);
      bad = bad || sev_lo < 0;
    }
    for (int c = comp_lo; !bad && c <= comp_hi; ++c) {
      for (int s = sev_lo; !bad && s <= sev_hi; ++s) bad = vxlmlog_set_target(c, s, target);
    }
    if (bad) {
      vxlglog_enable_all_loggingtargets();
      return RT_ERR_BADPARAM;
    }
  }
  log_ctx.rotation_size_vxlglog_logctx = params->log_rotation_sizelimit_params;
  log_ctx.rotation_time_vxlglog_logctx = params->log_rotation_timelimit_params;
  return RT_OK;
}

// ---- Components ----

namespace {

rt_error_t vxlmlog_insert_component(vxlglog_component_t *component) {
  vxlglog_component_t **slots = log_ctx.components_vxlglog_logctx;
  if (slots == nullptr ||
      vxlglog_get_component_byname(component->name_vxlglog_component) != nullptr)
    return RT_ERR_LOG_INIT_FAIL;
  for (ub4 i = 0; i < VXLGLOG_COMPONENTS; ++i) {
    if (slots[i] == nullptr) {
      slots[i] = component;
      return RT_OK;
    }
  }
  return RT_ERR_LOG_INIT_FAIL;
}

}  // namespace

vxlglog_component_t *vxlglog_new_component(const char *name, vxlglog_severity level,
                                           vxlglog_target target_mask) {
  auto *c = static_cast<vxlglog_component_t *>(vxlmrtm_malloc(sizeof(vxlglog_component_t)));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP, "Cound not allocate space for new component %s.",
                name);
    return nullptr;
  }
  c->name_vxlglog_component = name;
  c->nameLength_vxlglog_component = static_cast<ub4>(strlen(name));
  c->level_vxlglog_component = level;
  c->target_mask_vxlglog_component = target_mask;
  if (vxlmlog_insert_component(c) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP, "Insertion of new component %s failed!", name);
    vxlmrtm_free(c);
    return nullptr;
  }
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_LOG_COMP, "New component was inserted succesfully");
  return c;
}

vxlglog_component_t *vxlglog_get_component_byid(vxlglog_comp_id comp_id) {
  if (log_ctx.components_vxlglog_logctx == nullptr || comp_id == 0 || comp_id >= VXLGLOG_COMPONENTS)
    return nullptr;
  return log_ctx.components_vxlglog_logctx[comp_id];
}

vxlglog_component_t *vxlglog_get_component_byname(const char *name) {
  if (log_ctx.components_vxlglog_logctx == nullptr || name == nullptr) return nullptr;
  for (ub4 i = 0; i < VXLGLOG_COMPONENTS; ++i) {
    vxlglog_component_t *c = log_ctx.components_vxlglog_logctx[i];
    if (c != nullptr && strcmp(c->name_vxlglog_component, name) == 0) return c;
  }
  return nullptr;
}

void vxlglog_set_severity(vxlglog_severity level, vxlglog_component_t *component) {
  if (component != nullptr) component->level_vxlglog_component = level;
}

rt_error_t vxlglog_set_target(vxlglog_component_t *c, vxlglog_target logTarget) {
  if (c == nullptr || (logTarget & (VXLGLOG_FILE | VXLGLOG_STDERR)) == 0)
    return RT_ERR_LOG_INIT_FAIL;
  c->target_mask_vxlglog_component = logTarget;
  return RT_OK;
}

// ---- Start and end ----

rt_error_t vxlmlog_init_low_level(const char *file_path) {
  if (file_path == nullptr || file_path[0] == '\0') {
    log_ctx.target_vxlglog_logctx = nullptr;
    log_ctx.target_filepath_vxlglog_logctx = nullptr;
    log_ctx.target_filesuffix_vxlglog_logctx = nullptr;
    return RT_OK;
  }
  FILE *f = fopen(file_path, "a+");
  if (f == nullptr) return RT_ERR_LOG_INIT_FAIL;
  // The suffix is the file name's: a dot in a folder's name starts none, or the rotated name
  // would lie in a folder that does not exist.
  const char *slash = strrchr(file_path, '/');
  const char *name = slash != nullptr ? slash + 1 : file_path;
  const char *dot = strrchr(name, '.');
  log_ctx.target_vxlglog_logctx = f;
  log_ctx.target_filepath_vxlglog_logctx = file_path;
  log_ctx.target_filesuffix_vxlglog_logctx = dot != nullptr ? dot + 1 : name + strlen(name);
  return RT_OK;
}

rt_error_t vxlglog_init_low_level(const char *path) {
  log_ctx.components_vxlglog_logctx = nullptr;
  return vxlmlog_init_low_level(path);
}

rt_error_t vxlglog_init(void **ctx, vxlglog_params_t *params) {
  if (params != nullptr) {
    if (vxlmlog_parse_verbosity_params(params) != RT_OK) {
      // A triple without severity or target leaves the matrix as far as it was set, often
      // empty: the node would end with status 1 and not a word. It ends anyway, so every cell
      // is set for this line and the caller's.
      vxlglog_enable_all_loggingtargets();
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP,
                  "Invalid verbosity parameter passed to initialize logging");
      return RT_ERR_LOG_INIT_FAIL;
    }
    rt_error_t rc = vxlglog_init_low_level(params->log_output_file_vxlgrtb_params);
    if (rc != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP, "Failed to initialize log_file %s\n",
                  params->log_output_file_vxlgrtb_params);
      return rc;
    }
    log_ctx.rotation_lasttime_vxlglog_logctx = wall_clock();
    log_ctx.analytics_cluster_id = params->analytics_cluster_id;
    log_ctx.log_format = params->log_format;
  }

  auto **slots = static_cast<vxlglog_component_t **>(
      vxlmrtm_calloc(VXLGLOG_COMPONENTS, sizeof(vxlglog_component_t *)));
  if (slots == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP,
                "Logging library: Failed to allocate memory for components array!");
    return RT_ERR_LOG_INIT_FAIL;
  }
  log_ctx.components_vxlglog_logctx = slots;
  if (ctx != nullptr) *ctx = &log_ctx;

  for (ub4 id = 0; id < VXLGLOG_COMPONENTS; ++id) {
    const char *name = vxlglog_comp_name[id];
    if (name == nullptr) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_LOG_COMP,
                  "Logging library: Empty entry; vxlglog_comp_name[%d] == NULL!", id);
      continue;
    }
    if (vxlglog_new_component(name, 0, VXLGLOG_FILE) == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP,
                  "Logging library: logging component %s failed to be created.", name);
      return RT_ERR_LOG_INIT_FAIL;
    }
    vxlglog_log(VXLGLOG_NOTE, static_cast<vxlglog_comp_id>(id),
                "Logging component %s successfully created.", name);
  }
  if (vxlglog_get_component_byid(VXLGLOG_LOG_COMP) != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_LOG_COMP,
                "Logging module initialized. Logging components created!");
  } else {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP,
                "Logging library: Couldn't find newly created component %s", vxlglog_comp_name[0]);
  }
  return RT_OK;
}

rt_error_t vxlmlog_fini(void *) {
  // Counts still waiting would be lost with the file.
  write_held(limiter(), TRUE, write_report);
  write_held(stderr_limiter(), TRUE, write_stderr_report);
  if (log_ctx.target_vxlglog_logctx != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_LOG_COMP, "closing the log file");
    pthread_rwlock_wrlock(&log_ctx.lock_vxlglog_logctx);
    fclose(log_ctx.target_vxlglog_logctx);
    __atomic_store_n(&log_ctx.target_vxlglog_logctx, nullptr, __ATOMIC_RELAXED);
    pthread_rwlock_unlock(&log_ctx.lock_vxlglog_logctx);
  }
  free(stored_path);
  stored_path = nullptr;
  return RT_OK;
}

rt_error_t vxlglog_fini(void *) {
  vxlmlog_fini(nullptr);
  vxlglog_component_t **slots = log_ctx.components_vxlglog_logctx;
  log_ctx.components_vxlglog_logctx = nullptr;
  if (slots != nullptr) {
    for (ub4 i = 0; i < VXLGLOG_COMPONENTS; ++i) vxlmrtm_free(slots[i]);
    vxlmrtm_free(slots);
  }
  log_ctx.target_filepath_vxlglog_logctx = nullptr;
  log_ctx.target_filesuffix_vxlglog_logctx = nullptr;
  log_ctx.analytics_cluster_id = nullptr;
  log_ctx.log_format = VXLMLOG_FORMAT_PLAIN;
  log_ctx.rotation_size_vxlglog_logctx = 0;
  log_ctx.rotation_time_vxlglog_logctx = 0;
  log_ctx.rotation_failure_logged_vxlglog_logctx = 0;
  // The lock stays usable: it is statically initialised and lines may still
  // be written to the standard stream after this.
  return RT_OK;
}

// ---- Log file and rotation ----

FILE *vxlmlog_get_target() {
  return log_ctx.target_vxlglog_logctx;
}

FILE *vxlmlog_target_if_no_log_file() {
  return isatty(STDOUT_FILENO) ? stdout : stderr;
}

void vxlmlog_set_core_id_source(vxlmlog_core_id_fp source) {
  __atomic_store_n(&core_id_source, source != nullptr ? source : no_core_id, __ATOMIC_RELEASE);
}

void vxlmlog_set_clock(vxlmlog_clock_fp clock) {
  wall_clock = clock != nullptr ? clock : default_clock;
}

namespace {

// Whether the log is due for rotation. `report` says a missing file on standard error; the
// check made before taking the lock stays silent, the one under the lock reports.
bool rotation_due(bool report) {
  const ub8 now = wall_clock();
  const ub8 minutes = log_ctx.rotation_time_vxlglog_logctx;
  ub8 age_limit;
  // A limit too large to count in seconds is never reached.
  if (minutes != 0 && !__builtin_mul_overflow(minutes, 60ull, &age_limit) &&
      now - __atomic_load_n(&log_ctx.rotation_lasttime_vxlglog_logctx, __ATOMIC_RELAXED) >=
          age_limit)
    return true;
  const ub8 size_mb = log_ctx.rotation_size_vxlglog_logctx;
  if (size_mb == 0) return false;
  struct stat st;
  if (stat(log_ctx.target_filepath_vxlglog_logctx, &st) == 0) {
    ub8 size_limit;
    return !__builtin_mul_overflow(size_mb, 1048576ull, &size_limit) &&
           static_cast<ub8>(st.st_size) >= size_limit;
  }
  if (errno == ENOENT) {
    if (report) stderr_line(kLogFileMissing, "Log file not found. Triggering the log rotation");
    return true;
  }
  return false;
}

}  // namespace

boolean vxlglog_check_logrotation() {
  return rotation_due(true) ? TRUE : FALSE;
}

void vxlglog_rotate_log() {
  // Every query's end comes here: the check without the lock keeps the writers
  // going when there is nothing to rotate.
  if (__atomic_load_n(&log_ctx.target_vxlglog_logctx, __ATOMIC_RELAXED) == nullptr ||
      !rotation_due(false))
    return;
  pthread_rwlock_wrlock(&log_ctx.lock_vxlglog_logctx);
  // Re-check under the lock: another core may have rotated or closed it.
  if (log_ctx.target_vxlglog_logctx == nullptr || !vxlglog_check_logrotation()) {
    pthread_rwlock_unlock(&log_ctx.lock_vxlglog_logctx);
    return;
  }
  const char *path = log_ctx.target_filepath_vxlglog_logctx;
  const char *suffix = log_ctx.target_filesuffix_vxlglog_logctx;
  unsigned long long now = wall_clock();
  const char *failure = nullptr;

  char *rotated = nullptr;
  const int rc = vxlglog_file_rotate(path, now, suffix, &rotated);
  if (rc == kVxlglogRotateNoName) {
    failure = "Rotation failed while preparing rotated log file name";
  } else {
    const bool moved = rc == 0;
    // ENOENT also names a missing folder of the rotated name: only a log file that is gone
    // is rotated by opening a new one.
    struct stat st;
    if (!moved && (rc != ENOENT || lstat(path, &st) == 0)) {
      failure = "Rotation failed while renaming the current log file";
    } else {
      if (!moved) stderr_line(kLogFileMissing, "Log file not found for rotation");
      FILE *fresh = fopen(path, "a+");
      if (fresh == nullptr) {
        if (moved) rename(rotated, path);
        failure = "Rotation failed while opening the new log file";
      } else {
        fclose(log_ctx.target_vxlglog_logctx);
        __atomic_store_n(&log_ctx.target_vxlglog_logctx, fresh, __ATOMIC_RELAXED);
        __atomic_store_n(&log_ctx.rotation_lasttime_vxlglog_logctx, now, __ATOMIC_RELAXED);
      }
    }
  }
  free(rotated);
  // Every query's end retries a failed rotation: one line a second says it.
  if (failure != nullptr) {
    if (log_ctx.rotation_failure_logged_vxlglog_logctx == now)
      failure = nullptr;
    else
      log_ctx.rotation_failure_logged_vxlglog_logctx = now;
  }
  pthread_rwlock_unlock(&log_ctx.lock_vxlglog_logctx);
  // Logged after the release: a line under the write lock would deadlock.
  if (failure != nullptr) vxlglog_log(VXLGLOG_ERROR, VXLGLOG_LOG_COMP, "%s", failure);
}

// ---- Entry points kept for the other platforms' log transport ----

rt_error_t vxlglog_flush() {
  return RT_OK;
}
void vxlmlog_segment_flushed(struct vxlgrtmb_message *) {}
void vxlmlog_remote_segment_flush(struct vxlgrtmb_message *) {}
void vxlmlogp_flush() {}
void vxlmlogp_segment_flushed(struct vxlgrtmb_message *) {}
void vxlmlogp_remote_segment_flush() {}
void vxlglog_mark_event(vxlglog_component_t *, vxlglog_event) {}

void vxlmlog_set_path(char *path) {
  if (path == nullptr) {
    free(stored_path);
    stored_path = nullptr;
    return;
  }
  if (stored_path == nullptr) stored_path = static_cast<char *>(malloc(kPathBufSize));
  if (stored_path == nullptr) return;
  snprintf(stored_path, kPathBufSize, "%s", path);
}

char *vxlmlog_get_path() {
  return stored_path;
}
