#include "base/frame_heap.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "base/sanitizers.h"

#if defined(VXL_ASAN)
#include <sanitizer/asan_interface.h>
#define VXL_FRAME_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VXL_FRAME_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// A gap behind every allocation, so that reading past a frame's end is caught.
constexpr vxlocot_size_t kRedZone = 64;
#else
#define VXL_FRAME_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define VXL_FRAME_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr vxlocot_size_t kRedZone = 0;
#endif

namespace {

constexpr vxlocot_size_t kAlign = 64;
constexpr ub4 kNoBlock = 0xFFFFFFFFu;

class Heap {
 public:
  bool SetUp(vxlocot_size_t bytes, ub4 warm_blocks, bool prefault);
  void *Alloc(vxlocot_size_t size);
  void Free(void *p);
  ub4 ReleaseWarm();
  bool In(const void *p) const {
    const ub1 *base = Base();
    if (base == nullptr || p == nullptr) return false;
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b < static_cast<uintptr_t>(nblocks_) * kFrameHeapBlockBytes;
  }
  vxlmrtm_frame_heap_stats_t Stats();

  std::once_flag once;
  bool ok = false;

 private:
  ub1 *Base() const { return __atomic_load_n(&base_, __ATOMIC_ACQUIRE); }
  ub1 *BlockAddr(ub4 b) const {
    return base_ + static_cast<vxlocot_size_t>(b) * kFrameHeapBlockBytes;
  }
  void PutFreeBlock(ub4 b);
  void RetireCurrent();
  bool TakeBlock();

  ub1 *base_ = nullptr;  // published last by SetUp: In() reads it without the lock
  ub4 nblocks_ = 0;
  // Per block: allocations not yet freed, plus one while the block is the
  // current one. Whoever brings it to 0 puts the block on a free list.
  std::atomic<ub4> *live_ = nullptr;
  std::atomic<ub8> live_allocs_{0};

  std::mutex lock_;  // everything below
  ub4 current_ = kNoBlock;
  vxlocot_size_t offset_ = 0;  // next free byte of the current block
  ub4 next_fresh_ = 0;         // blocks from here on were never handed out
  ub4 warm_max_ = 0;
  ub4 *warm_ = nullptr;  // free blocks still faulted in (a stack)
  ub4 nwarm_ = 0;
  ub4 *cold_ = nullptr;  // free blocks given back to the system (a stack)
  ub4 ncold_ = 0;
};

Heap heaps[VXLMRTM_FRAME_HEAP_COUNT];

bool Heap::SetUp(vxlocot_size_t bytes, ub4 warm_blocks, bool prefault) {
  vxlocot_size_t n = bytes / kFrameHeapBlockBytes;
  if (n == 0) n = 1;
  if (n > 0xFFFFFFF0u) n = 0xFFFFFFF0u;
  if (warm_blocks > n) warm_blocks = static_cast<ub4>(n);
  const vxlocot_size_t span = n * kFrameHeapBlockBytes;
  // One block more, trimmed again, for a start aligned to a block (large pages need 2 MiB).
  const vxlocot_size_t reserve = span + kFrameHeapBlockBytes;
  void *m = mmap(nullptr, reserve, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return false;
  auto raw = reinterpret_cast<uintptr_t>(m);
  uintptr_t start =
      (raw + kFrameHeapBlockBytes - 1) & ~static_cast<uintptr_t>(kFrameHeapBlockBytes - 1);
  if (start > raw) munmap(m, start - raw);
  uintptr_t end = start + span;
  if (raw + reserve > end) munmap(reinterpret_cast<void *>(end), raw + reserve - end);
  auto *base = reinterpret_cast<ub1 *>(start);
#ifdef MADV_HUGEPAGE
  (void)madvise(base, span, MADV_HUGEPAGE);  // advice: fine when the system refuses it
#endif
  if (prefault) {
    bool done = false;
#ifdef MADV_POPULATE_WRITE
    done = madvise(base, span, MADV_POPULATE_WRITE) == 0;
#endif
    for (vxlocot_size_t off = 0; !done && off < span; off += 4096)
      static_cast<volatile ub1 *>(base)[off] = 0;
  }
  auto *live = static_cast<std::atomic<ub4> *>(calloc(n, sizeof(std::atomic<ub4>)));
  auto *warm = static_cast<ub4 *>(calloc(warm_blocks + 1, sizeof(ub4)));
  auto *cold = static_cast<ub4 *>(calloc(n, sizeof(ub4)));
  if (live == nullptr || warm == nullptr || cold == nullptr) {
    free(live);
    free(warm);
    free(cold);
    munmap(base, span);
    return false;
  }
  for (vxlocot_size_t i = 0; i < n; i++) new (&live[i]) std::atomic<ub4>(0);
  std::lock_guard<std::mutex> g(lock_);
  live_ = live;
  warm_ = warm;
  warm_max_ = warm_blocks;
  cold_ = cold;
  nblocks_ = static_cast<ub4>(n);
  __atomic_store_n(&base_, base, __ATOMIC_RELEASE);
  return true;
}

// Under the lock: a block of no allocations joins the free blocks.
void Heap::PutFreeBlock(ub4 b) {
  VXL_FRAME_HEAP_POISON(BlockAddr(b), kFrameHeapBlockBytes);
  if (nwarm_ < warm_max_) {
    warm_[nwarm_++] = b;
    return;
  }
  // Its memory goes back to the system; the addresses stay reserved.
  (void)madvise(BlockAddr(b), kFrameHeapBlockBytes, MADV_DONTNEED);
  cold_[ncold_++] = b;
}

// Under the lock: drops the current block's own count.
void Heap::RetireCurrent() {
  if (current_ == kNoBlock) return;
  ub4 b = current_;
  current_ = kNoBlock;
  if (live_[b].fetch_sub(1, std::memory_order_acq_rel) == 1) PutFreeBlock(b);
}

// Under the lock: a new current block, faulted-in ones first; false when none is left.
bool Heap::TakeBlock() {
  ub4 b;
  if (nwarm_ > 0) {
    b = warm_[--nwarm_];
  } else if (next_fresh_ < nblocks_) {
    b = next_fresh_++;
  } else if (ncold_ > 0) {
    b = cold_[--ncold_];
  } else {
    return false;
  }
  VXL_FRAME_HEAP_POISON(BlockAddr(b), kFrameHeapBlockBytes);  // until cut into allocations
  live_[b].store(1, std::memory_order_relaxed);
  current_ = b;
  offset_ = 0;
  return true;
}

void *Heap::Alloc(vxlocot_size_t size) {
  if (size < kFrameHeapMinBytes || size > kFrameHeapBlockBytes) return nullptr;
  if (Base() == nullptr) return nullptr;
  vxlocot_size_t need = (size + kRedZone + kAlign - 1) & ~(kAlign - 1);
  if (need > kFrameHeapBlockBytes) need = kFrameHeapBlockBytes;  // a block's only allocation
  std::lock_guard<std::mutex> g(lock_);
  if (current_ == kNoBlock || offset_ + need > kFrameHeapBlockBytes) {
    RetireCurrent();
    if (!TakeBlock()) return nullptr;
  }
  ub1 *p = BlockAddr(current_) + offset_;
  offset_ += need;
  live_[current_].fetch_add(1, std::memory_order_relaxed);
  live_allocs_.fetch_add(1, std::memory_order_relaxed);
  VXL_FRAME_HEAP_UNPOISON(p, size);
  return p;
}

void Heap::Free(void *p) {
  auto b = static_cast<ub4>((static_cast<ub1 *>(p) - base_) / kFrameHeapBlockBytes);
  live_allocs_.fetch_sub(1, std::memory_order_relaxed);
  if (live_[b].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard<std::mutex> g(lock_);
  PutFreeBlock(b);
}

ub4 Heap::ReleaseWarm() {
  if (Base() == nullptr) return 0;
  std::lock_guard<std::mutex> g(lock_);
  const ub4 n = nwarm_;
  while (nwarm_ > 0) {
    const ub4 b = warm_[--nwarm_];
    (void)madvise(BlockAddr(b), kFrameHeapBlockBytes, MADV_DONTNEED);
    cold_[ncold_++] = b;
  }
  return n;
}

vxlmrtm_frame_heap_stats_t Heap::Stats() {
  vxlmrtm_frame_heap_stats_t s = {};
  if (Base() == nullptr) return s;
  std::lock_guard<std::mutex> g(lock_);
  s.blocks_total = nblocks_;
  s.blocks_touched = next_fresh_;
  s.blocks_warm = nwarm_;
  s.live_allocs = live_allocs_.load(std::memory_order_relaxed);
  return s;
}

bool valid(vxlmrtm_frame_heap_id_t id) {
  return id >= 0 && id < VXLMRTM_FRAME_HEAP_COUNT;
}

}  // namespace

boolean vxlmrtm_frame_heap_setup(vxlmrtm_frame_heap_id_t id, vxlocot_size_t bytes, ub4 warm_blocks,
                                 boolean prefault) {
  if (!valid(id)) return FALSE;
  Heap &h = heaps[id];
  std::call_once(h.once, [&] { h.ok = h.SetUp(bytes, warm_blocks, prefault != FALSE); });
  return h.ok ? TRUE : FALSE;
}

void *vxlmrtm_frame_heap_alloc(vxlmrtm_frame_heap_id_t id, vxlocot_size_t size) {
  return valid(id) ? heaps[id].Alloc(size) : nullptr;
}

void *vxlmrtm_frame_heap_alloc_received(vxlocot_size_t size) {
  void *frame = vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_RECEIVE, size);
  return frame != nullptr ? frame : vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_KEEP, size);
}

boolean vxlmrtm_frame_heap_in(vxlmrtm_frame_heap_id_t id, const void *p) {
  return valid(id) && heaps[id].In(p) ? TRUE : FALSE;
}

boolean vxlmrtm_frame_heap_owns(const void *p) {
  for (Heap &h : heaps)
    if (h.In(p)) return TRUE;
  return FALSE;
}

void vxlmrtm_frame_heap_free(void *p) {
  for (Heap &h : heaps) {
    if (h.In(p)) {
      h.Free(p);
      return;
    }
  }
}

ub4 vxlmrtm_frame_heap_release_warm(vxlmrtm_frame_heap_id_t id) {
  return valid(id) ? heaps[id].ReleaseWarm() : 0;
}

vxlmrtm_frame_heap_stats_t vxlmrtm_frame_heap_get_stats(vxlmrtm_frame_heap_id_t id) {
  return valid(id) ? heaps[id].Stats() : vxlmrtm_frame_heap_stats_t{};
}
