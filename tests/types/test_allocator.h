// An allocator interface for tests: it tracks live blocks (so leaks and
// foreign frees show), fills new blocks with a pattern (so fields left
// unset show), and can refuse the n-th allocation from now on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "base/allocator_interface.h"

class TestAllocator {
 public:
  static constexpr ub1 kFill = 0xA5;

  TestAllocator() {
    ma_.alloc_vxlodlma = &TestAllocator::Alloc;
    ma_.free_vxlodlma = &TestAllocator::Free;
    ma_.heapfree_vxlodlma = nullptr;
    ma_.destroy_vxlodlma = nullptr;
    ma_.args_vxlodlma = this;
  }
  ~TestAllocator() {
    EXPECT_TRUE(live_.empty()) << live_.size() << " blocks leaked";
    for (auto &block : live_) free(block.first);
  }
  TestAllocator(const TestAllocator &) = delete;
  TestAllocator &operator=(const TestAllocator &) = delete;

  vxlodlma_t *ma() { return &ma_; }
  size_t live() const { return live_.size(); }
  long allocs() const { return allocs_; }
  bool last_is_vb() const { return last_is_vb_; }
  // The n-th allocation from now (0 = the next) and every later one fail.
  void FailFrom(long n) { fail_from_ = allocs_ + n; }
  void NeverFail() { fail_from_ = -1; }

 private:
  static vxlocot_ret_t Alloc(void **buf, size_t size, vxlodlma_args_t args, boolean is_vb) {
    auto *self = static_cast<TestAllocator *>(args);
    self->last_is_vb_ = is_vb != 0;
    if (self->fail_from_ >= 0 && self->allocs_ >= self->fail_from_) {
      self->allocs_++;
      return FNOMEM_VXLOCOT_RET;
    }
    self->allocs_++;
    void *block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) return FNOMEM_VXLOCOT_RET;
    memset(block, kFill, size);
    self->live_[block] = size;
    *buf = block;
    return OK_VXLOCOT_RET;
  }

  static vxlocot_ret_t Free(void *buf, vxlodlma_args_t args) {
    auto *self = static_cast<TestAllocator *>(args);
    auto it = self->live_.find(buf);
    EXPECT_NE(it, self->live_.end()) << "free of a block this allocator did not hand out";
    if (it == self->live_.end()) return FUNKNOWN_VXLOCOT_RET;
    self->live_.erase(it);
    free(buf);
    return OK_VXLOCOT_RET;
  }

  vxlodlma_t ma_;
  std::map<void *, size_t> live_;
  long allocs_ = 0;
  long fail_from_ = -1;
  bool last_is_vb_ = false;
};
