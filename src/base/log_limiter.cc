#include "base/log_limiter.h"

#include <time.h>

#include <cstring>

namespace {

void copy_text(char (&dst)[VXLGLOG_LIMIT_TEXT], const char *src) {
  if (src == nullptr) src = "";
  size_t n = strnlen(src, VXLGLOG_LIMIT_TEXT - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void set_pending(vxlglog_limiter_t *l, ub4 n) {
  __atomic_store_n(&l->pending_vxlglog_limiter, n, __ATOMIC_RELAXED);
}

void take(vxlglog_limiter_t *l, vxlglog_limit_slot_t *s, vxlglog_limit_report_t *out) {
  out->level_vxlglog_limit_report = s->level_vxlglog_limit_slot;
  out->comp_vxlglog_limit_report = s->comp_vxlglog_limit_slot;
  out->dropped_vxlglog_limit_report = s->dropped_vxlglog_limit_slot;
  memcpy(out->text_vxlglog_limit_report, s->text_vxlglog_limit_slot, VXLGLOG_LIMIT_TEXT);
  s->dropped_vxlglog_limit_slot = 0;
  set_pending(l, l->pending_vxlglog_limiter - 1);
}

// The slot a new key takes: a free one, else the one seen longest ago among
// those without dropped lines, else the one seen longest ago.
vxlglog_limit_slot_t *victim(vxlglog_limiter_t *l) {
  vxlglog_limit_slot_t *quiet = nullptr;
  vxlglog_limit_slot_t *any = nullptr;
  for (vxlglog_limit_slot_t &s : l->slots_vxlglog_limiter) {
    if (!s.used_vxlglog_limit_slot) return &s;
    if (s.dropped_vxlglog_limit_slot == 0) {
      if (quiet == nullptr || s.last_seen_vxlglog_limit_slot < quiet->last_seen_vxlglog_limit_slot)
        quiet = &s;
    } else if (any == nullptr ||
               s.last_seen_vxlglog_limit_slot < any->last_seen_vxlglog_limit_slot) {
      any = &s;
    }
  }
  return quiet != nullptr ? quiet : any;
}

}  // namespace

ub8 vxlglog_limit_monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ub8>(ts.tv_sec) * 1000u + static_cast<ub8>(ts.tv_nsec) / 1000000u;
}

void vxlglog_limiter_init(vxlglog_limiter_t *l, vxlglog_limit_clock_fp clock, ub8 interval_ms) {
  memset(l, 0, sizeof(*l));
  pthread_mutex_init(&l->lock_vxlglog_limiter, nullptr);
  l->clock_vxlglog_limiter = clock != nullptr ? clock : vxlglog_limit_monotonic_ms;
  l->interval_vxlglog_limiter = interval_ms;
}

void vxlglog_limiter_reset(vxlglog_limiter_t *l) {
  pthread_mutex_lock(&l->lock_vxlglog_limiter);
  memset(l->slots_vxlglog_limiter, 0, sizeof(l->slots_vxlglog_limiter));
  set_pending(l, 0);
  pthread_mutex_unlock(&l->lock_vxlglog_limiter);
}

void vxlglog_limiter_set_clock(vxlglog_limiter_t *l, vxlglog_limit_clock_fp clock) {
  pthread_mutex_lock(&l->lock_vxlglog_limiter);
  l->clock_vxlglog_limiter = clock != nullptr ? clock : vxlglog_limit_monotonic_ms;
  pthread_mutex_unlock(&l->lock_vxlglog_limiter);
}

boolean vxlglog_limiter_admit(vxlglog_limiter_t *l, const vxlglog_limit_line_t *line, ub8 *dropped,
                              vxlglog_limit_report_t *evicted, boolean *has_evicted) {
  *dropped = 0;
  if (has_evicted != nullptr) *has_evicted = FALSE;
  pthread_mutex_lock(&l->lock_vxlglog_limiter);
  const ub8 now = l->clock_vxlglog_limiter();
  vxlglog_limit_slot_t *slot = nullptr;
  for (vxlglog_limit_slot_t &s : l->slots_vxlglog_limiter) {
    if (s.used_vxlglog_limit_slot && s.site_vxlglog_limit_slot == line->site_vxlglog_limit_line &&
        s.source_vxlglog_limit_slot == line->source_vxlglog_limit_line) {
      slot = &s;
      break;
    }
  }
  if (slot != nullptr) {
    slot->last_seen_vxlglog_limit_slot = now;
    // A clock that went back counts as a fresh interval, never as a long silence.
    if (now >= slot->window_start_vxlglog_limit_slot &&
        now - slot->window_start_vxlglog_limit_slot < l->interval_vxlglog_limiter) {
      if (slot->dropped_vxlglog_limit_slot++ == 0) set_pending(l, l->pending_vxlglog_limiter + 1);
      pthread_mutex_unlock(&l->lock_vxlglog_limiter);
      return FALSE;
    }
    if (slot->dropped_vxlglog_limit_slot != 0) {
      *dropped = slot->dropped_vxlglog_limit_slot;
      slot->dropped_vxlglog_limit_slot = 0;
      set_pending(l, l->pending_vxlglog_limiter - 1);
    }
  } else {
    slot = victim(l);
    if (slot->used_vxlglog_limit_slot && slot->dropped_vxlglog_limit_slot != 0) {
      if (evicted != nullptr && has_evicted != nullptr) {
        take(l, slot, evicted);
        *has_evicted = TRUE;
      } else {
        set_pending(l, l->pending_vxlglog_limiter - 1);
      }
    }
    slot->used_vxlglog_limit_slot = TRUE;
    slot->site_vxlglog_limit_slot = line->site_vxlglog_limit_line;
    slot->source_vxlglog_limit_slot = line->source_vxlglog_limit_line;
    slot->dropped_vxlglog_limit_slot = 0;
    slot->last_seen_vxlglog_limit_slot = now;
  }
  slot->window_start_vxlglog_limit_slot = now;
  slot->level_vxlglog_limit_slot = line->level_vxlglog_limit_line;
  slot->comp_vxlglog_limit_slot = line->comp_vxlglog_limit_line;
  copy_text(slot->text_vxlglog_limit_slot, line->text_vxlglog_limit_line);
  pthread_mutex_unlock(&l->lock_vxlglog_limiter);
  return TRUE;
}

ub4 vxlglog_limiter_take_expired(vxlglog_limiter_t *l, vxlglog_limit_report_t *out, ub4 max,
                                 boolean all) {
  if (max == 0 || __atomic_load_n(&l->pending_vxlglog_limiter, __ATOMIC_RELAXED) == 0) return 0;
  ub4 n = 0;
  pthread_mutex_lock(&l->lock_vxlglog_limiter);
  const ub8 now = l->clock_vxlglog_limiter();
  for (vxlglog_limit_slot_t &s : l->slots_vxlglog_limiter) {
    if (n == max) break;
    if (!s.used_vxlglog_limit_slot || s.dropped_vxlglog_limit_slot == 0) continue;
    const bool expired = now < s.window_start_vxlglog_limit_slot ||
                         now - s.window_start_vxlglog_limit_slot >= l->interval_vxlglog_limiter;
    if (!all && !expired) continue;
    take(l, &s, &out[n++]);
    s.window_start_vxlglog_limit_slot = now;
  }
  pthread_mutex_unlock(&l->lock_vxlglog_limiter);
  return n;
}
