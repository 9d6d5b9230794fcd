// The frame heaps (where large received frames live) and the move of a kept
// frame from the receive heap to the keep heap.
#include "base/frame_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "runtime/actors.h"
#include "runtime/data_layer_arena.h"
#include "runtime/network_services.h"

namespace runtime_frame_heap_test {

namespace {

constexpr vxlocot_size_t kBlock = kFrameHeapBlockBytes;
constexpr ub4 kReceiveBlocks = 3;
constexpr ub4 kKeepBlocks = 4;
constexpr ub4 kKeepWarm = 1;
constexpr ub4 kRelationBlocks = 3;

// Every test of this program sets the heaps up alike (the first set-up in a
// process decides), and leaves no allocation behind.
class FrameHeap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(vxlmrtm_frame_heap_setup(VXLMRTM_FRAME_HEAP_RECEIVE, kReceiveBlocks * kBlock,
                                         kReceiveBlocks, TRUE));
    ASSERT_TRUE(vxlmrtm_frame_heap_setup(VXLMRTM_FRAME_HEAP_KEEP, kKeepBlocks * kBlock + 100,
                                         kKeepWarm, FALSE));
    // Every free block stays warm, as on the node.
    ASSERT_TRUE(vxlmrtm_frame_heap_setup(VXLMRTM_FRAME_HEAP_RELATION, kRelationBlocks * kBlock, ~0u,
                                         FALSE));
  }
  void TearDown() override {
    EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_RECEIVE).live_allocs, 0u);
    EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_KEEP).live_allocs, 0u);
    EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_RELATION).live_allocs, 0u);
  }
  static vxlmrtm_frame_heap_stats_t Stats(vxlmrtm_frame_heap_id_t id) {
    return vxlmrtm_frame_heap_get_stats(id);
  }
};

TEST_F(FrameHeap, ServesOnlyTheSizesBetweenItsBoundsAndTheNodeHeapFreesThem) {
  EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_KEEP).blocks_total, kKeepBlocks);  // rounded down
  struct Case {
    vxlocot_size_t size;
    bool served;
  } cases[] = {{0, false},
               {kFrameHeapMinBytes - 1, false},
               {kFrameHeapMinBytes, true},
               {480 * 1024 + 20, true},
               {kBlock, true},
               {kBlock + 1, false}};
  for (vxlmrtm_frame_heap_id_t id : {VXLMRTM_FRAME_HEAP_RECEIVE, VXLMRTM_FRAME_HEAP_KEEP}) {
    vxlmrtm_frame_heap_id_t other =
        id == VXLMRTM_FRAME_HEAP_KEEP ? VXLMRTM_FRAME_HEAP_RECEIVE : VXLMRTM_FRAME_HEAP_KEEP;
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "heap " << id << ", " << c.size << " bytes");
      auto *p = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(id, c.size));
      ASSERT_EQ(p != nullptr, c.served);
      if (p == nullptr) continue;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
      EXPECT_TRUE(vxlmrtm_frame_heap_in(id, p));
      EXPECT_TRUE(vxlmrtm_frame_heap_in(id, p + c.size - 1));
      EXPECT_FALSE(vxlmrtm_frame_heap_in(other, p));
      EXPECT_TRUE(vxlmrtm_frame_heap_owns(p + c.size / 2));
      memset(p, 0xA5, c.size);
      EXPECT_EQ(Stats(id).live_allocs, 1u);
      // Frames are released through either free function of the node heap.
      if (c.size % 2 == 0) {
        vxlmrtm_free_nw(p);
      } else {
        vxlmrtm_free(p);
      }
      EXPECT_EQ(Stats(id).live_allocs, 0u);
    }
  }
  void *heap_block = vxlmrtm_malloc(kFrameHeapMinBytes);
  EXPECT_FALSE(vxlmrtm_frame_heap_owns(heap_block));
  EXPECT_FALSE(vxlmrtm_frame_heap_owns(nullptr));
  vxlmrtm_free(heap_block);
}

// A block returns to the free blocks only once every allocation cut from it is
// freed and allocation has moved on to another block.
TEST_F(FrameHeap, ABlockIsFreeOnlyWhenItsLastAllocationGoes) {
  const vxlmrtm_frame_heap_id_t id = VXLMRTM_FRAME_HEAP_RECEIVE;
  // Three blocks: one whole, one cut in two, and one whole again.
  void *first = vxlmrtm_frame_heap_alloc(id, kBlock);
  void *a = vxlmrtm_frame_heap_alloc(id, kBlock / 4);
  void *b = vxlmrtm_frame_heap_alloc(id, kBlock / 4);
  void *last = vxlmrtm_frame_heap_alloc(id, kBlock);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kBlock, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(last) % kBlock, 0u);
  EXPECT_LT(a, b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) / kBlock, reinterpret_cast<uintptr_t>(b) / kBlock);
  vxlmrtm_free_nw(first);
  const ub4 warm = Stats(id).blocks_warm;  // the first block's, among others
  vxlmrtm_free_nw(a);
  EXPECT_EQ(Stats(id).blocks_warm, warm);  // b still lives in that block
  vxlmrtm_free_nw(b);
  EXPECT_EQ(Stats(id).blocks_warm, warm + 1);
  vxlmrtm_free_nw(last);
  // The last block was still the current one: it is free once allocation moves on.
  void *next = vxlmrtm_frame_heap_alloc(id, kBlock);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Stats(id).blocks_touched, kReceiveBlocks);
  vxlmrtm_free_nw(next);
}

// The keep heap holds kKeepBlocks blocks and keeps kKeepWarm of them faulted in
// when freed; the others go back to the system and are handed out again.
TEST_F(FrameHeap, UsedUpHeapRefusesAndFreedBlocksAreHandedOutAgain) {
  const vxlmrtm_frame_heap_id_t id = VXLMRTM_FRAME_HEAP_KEEP;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::vector<ub1 *> blocks;
    for (ub4 i = 0; i < kKeepBlocks; i++) {
      auto *p = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(id, kBlock));
      ASSERT_NE(p, nullptr) << i;
      p[0] = static_cast<ub1>(i);
      p[kBlock - 1] = static_cast<ub1>(i);
      blocks.push_back(p);
    }
    EXPECT_EQ(vxlmrtm_frame_heap_alloc(id, kFrameHeapMinBytes), nullptr);
    EXPECT_EQ(std::set<ub1 *>(blocks.begin(), blocks.end()).size(), kKeepBlocks);
    for (ub4 i = 0; i < kKeepBlocks; i++) {
      EXPECT_EQ(blocks[i][0], static_cast<ub1>(i));
      EXPECT_EQ(blocks[i][kBlock - 1], static_cast<ub1>(i));
    }
    for (ub1 *p : blocks) vxlmrtm_free_nw(p);
    EXPECT_EQ(Stats(id).blocks_warm, kKeepWarm);
    EXPECT_EQ(Stats(id).blocks_touched, kKeepBlocks);
  }
}

// The relation heap keeps every freed block faulted in until its warm blocks are released; they
// are handed out again after the fresh ones.
TEST_F(FrameHeap, RelationHeapKeepsFreedBlocksWarmUntilReleased) {
  const vxlmrtm_frame_heap_id_t id = VXLMRTM_FRAME_HEAP_RELATION;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::vector<ub1 *> blocks;
    for (ub4 i = 0; i < kRelationBlocks; i++) {
      auto *p = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(id, kBlock));
      ASSERT_NE(p, nullptr) << i;
      memset(p, static_cast<int>(i + 1), kBlock);
      blocks.push_back(p);
    }
    EXPECT_EQ(vxlmrtm_frame_heap_alloc(id, kFrameHeapMinBytes), nullptr);
    for (ub4 i = 0; i < kRelationBlocks; i++)
      EXPECT_EQ(blocks[i][kBlock / 2], static_cast<ub1>(i + 1));
    for (ub1 *p : blocks) vxlmrtm_free(p);
    EXPECT_EQ(Stats(id).blocks_warm, kRelationBlocks);
    EXPECT_EQ(vxlmrtm_frame_heap_release_warm(id), kRelationBlocks);
    EXPECT_EQ(Stats(id).blocks_warm, 0u);
    EXPECT_EQ(vxlmrtm_frame_heap_release_warm(id), 0u);
  }
  EXPECT_EQ(vxlmrtm_frame_heap_release_warm(VXLMRTM_FRAME_HEAP_COUNT), 0u);
}

// The data layer's allocator for query relations takes value buffers from the relation heap where
// it serves their size, the rest from the arena or the node heap; heapfree gives back either.
TEST_F(FrameHeap, QueryRelationValueBuffersComeFromTheRelationHeap) {
  vxlmrtms_dlub_t *arena = nullptr;
  ASSERT_EQ(vxlmrtms_dlub_create(&arena, 4096), OK_VXLOCOT_RET);
  struct Case {
    vxlocot_size_t size;
    boolean is_vb;
    bool in_heap;
  } cases[] = {{64 * 1024, TRUE, true},
               {kFrameHeapMinBytes - 1, TRUE, false},
               {kBlock + 1, TRUE, false},
               {64 * 1024, FALSE, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, value buffer " << int{c.is_vb});
    void *p = nullptr;
    ASSERT_EQ(vxlmrtms_dlub_alloc_relation(&p, c.size, arena, c.is_vb), OK_VXLOCOT_RET);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, c.size);
    EXPECT_EQ(vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_RELATION, p) != FALSE, c.in_heap);
    if (c.is_vb) {
      const ub8 live = Stats(VXLMRTM_FRAME_HEAP_RELATION).live_allocs;
      vxlmrtms_dlub_heapfree(p, arena);
      EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_RELATION).live_allocs, live - (c.in_heap ? 1 : 0));
    }
  }
  vxlmrtms_dlub_release(arena);
}

// Frames cut and freed by several threads at once never overlap, and every
// allocation is given back.
TEST_F(FrameHeap, ThreadsShareTheHeapsWithoutOverlap) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &bad] {
      struct Live {
        ub1 *p;
        vxlocot_size_t n;
        ub1 mark;
      };
      std::vector<Live> live;
      ub8 seed = 0x9E3779B97F4A7C15ull * static_cast<ub8>(t + 1);
      for (int r = 0; r < kRounds; r++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        vxlocot_size_t n = kFrameHeapMinBytes + (seed >> 33) % (600 * 1024);
        auto id = (r % 3 == 0) ? VXLMRTM_FRAME_HEAP_KEEP : VXLMRTM_FRAME_HEAP_RECEIVE;
        auto *p = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(id, n));
        if (p == nullptr) p = static_cast<ub1 *>(vxlmrtm_malloc_nw(n));  // as callers do
        ub1 mark = static_cast<ub1>(t * 61 + r);
        memset(p, mark, n);
        live.push_back({p, n, mark});
        if (live.size() > 3 || r == kRounds - 1) {
          while (!live.empty()) {
            Live l = live.back();
            live.pop_back();
            if (l.p[0] != l.mark || l.p[l.n / 2] != l.mark || l.p[l.n - 1] != l.mark) bad[t]++;
            vxlmrtm_free_nw(l.p);
          }
        }
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// ---- Keeping a frame ----

// A received frame as the dispatcher hands it on: a 16-byte network header,
// then the payload; the message names the payload, the frame is the free context.
struct Frame {
  ub1 *base;
  vxlmrtsa_msg_t msg;
};

Frame MakeFrame(ub1 *base, vxlocot_size_t size) {
  for (vxlocot_size_t i = 0; i < size; i++) base[i] = static_cast<ub1>(i * 7 + 3);
  Frame f{base, {}};
  vxlmrtsa_msg_init(&f.msg, VXLMRT_MSG_TYPES_NW, base + 16, vxlmrtnw_free_nwpckg, base);
  f.msg.len_vxlmrtsa_msg = static_cast<ub4>(size - 16);
  return f;
}

bool SameBytes(const vxlmrtsa_msg_t &m, vxlocot_size_t size) {
  auto *b = static_cast<const ub1 *>(m.pay_free_ctx_vxlmrtsa_msg);
  if (static_cast<const ub1 *>(m.pay_vxlmrtsa_msg) != b + 16) return false;
  if (m.len_vxlmrtsa_msg != size - 16) return false;
  for (vxlocot_size_t i = 0; i < size; i++)
    if (b[i] != static_cast<ub1>(i * 7 + 3)) return false;
  return true;
}

// Received frames fill the receive heap, then the keep heap (a loaded chunk read there stays on
// large pages without a copy); past both, the C heap serves them.
TEST_F(FrameHeap, ReceivedFramesGoToTheReceiveHeapThenTheKeepHeap) {
  std::vector<void *> frames;
  const auto next = [&] {
    void *p = vxlmrtm_frame_heap_alloc_received(kBlock);
    if (p != nullptr) frames.push_back(p);
    return p;
  };
  for (ub4 i = 0; i < kReceiveBlocks; i++)
    EXPECT_TRUE(vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_RECEIVE, next())) << i;
  for (ub4 i = 0; i < kKeepBlocks; i++)
    EXPECT_TRUE(vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_KEEP, next())) << i;
  EXPECT_EQ(next(), nullptr);
  // Sizes the heaps do not serve are not taken from the keep heap either.
  EXPECT_EQ(vxlmrtm_frame_heap_alloc_received(kFrameHeapMinBytes - 1), nullptr);
  // A freed receive block is used again before the keep heap.
  vxlmrtm_free_nw(frames.front());
  frames.erase(frames.begin());
  EXPECT_TRUE(vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_RECEIVE, next()));
  for (void *p : frames) vxlmrtm_free_nw(p);
}

TEST_F(FrameHeap, AKeptFrameMovesFromTheReceiveHeapToTheKeepHeap) {
  const vxlocot_size_t size = 200 * 1024 + 5;
  auto *in = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_RECEIVE, size));
  ASSERT_NE(in, nullptr);
  Frame f = MakeFrame(in, size);
  vxlmrtnw_keep_frame(&f.msg);
  EXPECT_TRUE(vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_KEEP, f.msg.pay_free_ctx_vxlmrtsa_msg));
  EXPECT_TRUE(SameBytes(f.msg, size));
  EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_RECEIVE).live_allocs, 0u);
  EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_KEEP).live_allocs, 1u);
  // Kept again (a forwarded message): nothing moves.
  void *kept = f.msg.pay_free_ctx_vxlmrtsa_msg;
  vxlmrtnw_keep_frame(&f.msg);
  EXPECT_EQ(f.msg.pay_free_ctx_vxlmrtsa_msg, kept);
  vxlmrtsa_msg_free_pay(&f.msg);
}

TEST_F(FrameHeap, AFullKeepHeapSendsTheKeptFrameToTheCHeap) {
  std::vector<void *> fill;
  while (void *p = vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_KEEP, kBlock)) fill.push_back(p);
  const vxlocot_size_t size = 64 * 1024;
  auto *in = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_RECEIVE, size));
  ASSERT_NE(in, nullptr);
  Frame f = MakeFrame(in, size);
  vxlmrtnw_keep_frame(&f.msg);
  EXPECT_FALSE(vxlmrtm_frame_heap_owns(f.msg.pay_free_ctx_vxlmrtsa_msg));
  EXPECT_TRUE(SameBytes(f.msg, size));
  EXPECT_EQ(Stats(VXLMRTM_FRAME_HEAP_RECEIVE).live_allocs, 0u);
  vxlmrtsa_msg_free_pay(&f.msg);
  for (void *p : fill) vxlmrtm_free_nw(p);
}

// Frames from the C heap, and payloads that are not received frames, stay where they are.
TEST_F(FrameHeap, OnlyReceivedFramesInTheReceiveHeapMove) {
  const vxlocot_size_t size = 64 * 1024;
  auto *heap_frame = static_cast<ub1 *>(vxlmrtm_malloc_nw(size));
  Frame a = MakeFrame(heap_frame, size);
  vxlmrtnw_keep_frame(&a.msg);
  EXPECT_EQ(a.msg.pay_free_ctx_vxlmrtsa_msg, heap_frame);
  EXPECT_TRUE(SameBytes(a.msg, size));
  vxlmrtsa_msg_free_pay(&a.msg);

  auto *in = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_RECEIVE, size));
  ASSERT_NE(in, nullptr);
  Frame b = MakeFrame(in, size);
  b.msg.pay_free_vxlmrtsa_msg = nullptr;  // somebody else's buffer: not a received frame
  vxlmrtnw_keep_frame(&b.msg);
  EXPECT_EQ(b.msg.pay_free_ctx_vxlmrtsa_msg, in);
  // A length that runs past the frame's memory is not trusted either.
  Frame c = MakeFrame(in, size);
  c.msg.len_vxlmrtsa_msg = static_cast<ub4>(kBlock);
  vxlmrtnw_keep_frame(&c.msg);
  EXPECT_EQ(c.msg.pay_free_ctx_vxlmrtsa_msg, in);
  vxlmrtm_free_nw(in);
  vxlmrtnw_keep_frame(nullptr);
}

}  // namespace

}  // namespace runtime_frame_heap_test
