#include "runtime/query_count.h"

#include <atomic>

namespace {
std::atomic<ub4> queries_alive{0};
}  // namespace

void vxlcrt_count_query(bool alive) {
  if (alive)
    queries_alive.fetch_add(1, std::memory_order_relaxed);
  else
    queries_alive.fetch_sub(1, std::memory_order_relaxed);
}

ub4 vxlcrt_queries_alive() {
  return queries_alive.load(std::memory_order_relaxed);
}
