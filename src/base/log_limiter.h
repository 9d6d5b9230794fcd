// Rate limiting of log lines about bad input from outside.
//
// A hostile or broken peer can send bad frames as fast as the network carries
// them; one ERROR line each would fill the disk and bury everything else. A
// limiter lets the first line of a key (kind, source) through, then drops the
// lines of that key for one interval and counts them. The count is handed to
// the next line of the key written after the interval, or to a summary taken
// by vxlglog_limiter_take_expired when the key has gone quiet.
//
// Keys: `site` names the kind of line (a call site), `source` the sender (a
// peer's IPv4 address; 0 where the caller cannot tell senders apart).
//
// Memory is a fixed table. When it is full a new key takes the slot of the key
// seen longest ago, preferring one without dropped lines; the evicted key logs
// again on its next line, and its dropped lines, if any, are handed back to be
// reported at once.
//
// Thread safety: every operation takes the limiter's mutex; any thread may call
// any of them. pending_vxlglog_limiter is also read without the lock as a cheap
// "anything to report?" test.
#pragma once

#include <pthread.h>

#include "base/base_types.h"

// Milliseconds between two written lines of one key.
#define VXLGLOG_LIMIT_INTERVAL_MS 5000u
#define VXLGLOG_LIMIT_SLOTS 128u
// The text kept per key for its summary line, terminator included.
#define VXLGLOG_LIMIT_TEXT 240u

// A monotonic clock in milliseconds.
typedef ub8 (*vxlglog_limit_clock_fp)();

typedef struct vxlglog_limit_slot {
  ub8 site_vxlglog_limit_slot;
  ub8 source_vxlglog_limit_slot;
  ub8 window_start_vxlglog_limit_slot;  // when the key's last line was written
  ub8 last_seen_vxlglog_limit_slot;
  ub8 dropped_vxlglog_limit_slot;  // lines dropped since the last written one
  ub4 level_vxlglog_limit_slot;
  ub4 comp_vxlglog_limit_slot;
  boolean used_vxlglog_limit_slot;
  char text_vxlglog_limit_slot[VXLGLOG_LIMIT_TEXT];  // the last written line's message
} vxlglog_limit_slot_t;

typedef struct vxlglog_limiter {
  pthread_mutex_t lock_vxlglog_limiter;
  vxlglog_limit_clock_fp clock_vxlglog_limiter;
  ub8 interval_vxlglog_limiter;
  ub4 pending_vxlglog_limiter;  // slots with dropped lines; atomic reads outside the lock
  vxlglog_limit_slot_t slots_vxlglog_limiter[VXLGLOG_LIMIT_SLOTS];
} vxlglog_limiter_t;

// One line offered to the limiter, or one count handed back for reporting.
typedef struct vxlglog_limit_line {
  ub8 site_vxlglog_limit_line;
  ub8 source_vxlglog_limit_line;
  ub4 level_vxlglog_limit_line;
  ub4 comp_vxlglog_limit_line;
  const char *text_vxlglog_limit_line;  // the expanded message
} vxlglog_limit_line_t;

typedef struct vxlglog_limit_report {
  ub4 level_vxlglog_limit_report;
  ub4 comp_vxlglog_limit_report;
  ub8 dropped_vxlglog_limit_report;
  char text_vxlglog_limit_report[VXLGLOG_LIMIT_TEXT];
} vxlglog_limit_report_t;

// The system's monotonic clock in milliseconds.
ub8 vxlglog_limit_monotonic_ms();

// Requires: l not in use by other threads. A null clock selects the monotonic one.
void vxlglog_limiter_init(vxlglog_limiter_t *l, vxlglog_limit_clock_fp clock, ub8 interval_ms);
// Forgets every key and count.
void vxlglog_limiter_reset(vxlglog_limiter_t *l);
void vxlglog_limiter_set_clock(vxlglog_limiter_t *l, vxlglog_limit_clock_fp clock);

// Decides whether the line is written now. TRUE: write it; *dropped is the
// number of lines of its key dropped since the key's last written line (the
// text to append to it). FALSE: the line is dropped and counted.
// When a new key evicted one with dropped lines, *evicted (if not null) gets
// that count and *has_evicted is set: the caller reports it at once.
boolean vxlglog_limiter_admit(vxlglog_limiter_t *l, const vxlglog_limit_line_t *line, ub8 *dropped,
                              vxlglog_limit_report_t *evicted, boolean *has_evicted);

// Moves up to max counts into out: those of keys whose interval has run out
// (every key with dropped lines when all is TRUE). Each reported key starts a
// new interval, as if its summary were a written line. Returns how many.
ub4 vxlglog_limiter_take_expired(vxlglog_limiter_t *l, vxlglog_limit_report_t *out, ub4 max,
                                 boolean all);
