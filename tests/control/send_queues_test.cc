// The pending-send lists, the send window, the completion callbacks and the
// send-buffer pool. Posts go to a transport context with no sockets: a post
// only appends to the send queue's buffer list, which the tests read back in
// post order and complete by hand.
#include "control/send_queues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "control/monotonic_clock.h"
#include "support/log_capture.h"

namespace control_send_queues_test {

using vxltest::LogCapture;

namespace {

bool g_fail_alloc = false;

void *test_alloc(void *, sb4 size, boolean, const char *) {
  if (g_fail_alloc) return nullptr;
  return calloc(1, static_cast<size_t>(size));
}
void test_free(void *, void *mem, const char *) {
  free(mem);
}

class SendQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&ctx_, 0, sizeof(ctx_));
    ctx_.ctx.fipc_ctx_int_alloc.malloc_fipc_alloc_ctx = test_alloc;
    ctx_.ctx.fipc_ctx_int_alloc.mfree_fipc_alloc_ctx = test_free;
    vxlcrtnw_gl_ctx.ctx_vxlcrtnw = &ctx_;
    g_fail_alloc = false;
    vxlcrtnw_sendq_init();
    live_ = NewSq(ESTABLISHED_FIPC_QSTATE);
    dead_ = NewSq(DISCONNECTED_FIPC_QSTATE);
  }

  void TearDown() override {
    for (fipc_tcp_sq_t *s : sqs_) {
      CompleteAll(s, FIPC_RET_TERMINATE);
      delete s;
    }
    sqs_.clear();
    // Whatever was never posted: release as a dropped send would.
    for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++) {
      while (vxlcrtnw_send_que_t *e = vxlcrtnw_sendq_peek(q)) {
        if (e->cb_fn_vxlcrtnw_send_que == vxlcrtnw_send_handler_cb) {
          vxlmrtm_free_nw(e->vec_vxlcrtnw_send_que->data_fipc_vec);
          vxlmrtm_free(e->vec_vxlcrtnw_send_que);
        }
        vxlcrtnw_sendq_rem(q);
      }
    }
    vxlcrtnw_gl_ctx.ctx_vxlcrtnw = nullptr;
  }

  fipc_sq_t *NewSq(fipc_qstate_t state) {
    auto *s = new fipc_tcp_sq_t();
    s->q.state_fipc_sq = state;
    sqs_.push_back(s);
    return &s->q;
  }

  // A message buffer whose first byte is tag, and its vector.
  static fipc_vec_t *NewVec(ub1 tag) {
    auto *buf = static_cast<ub1 *>(vxlmrtm_malloc_nw(32));
    memset(buf, 0, 32);
    buf[0] = tag;
    auto *v = static_cast<fipc_vec_t *>(vxlmrtm_malloc(sizeof(fipc_vec_t)));
    v->data_fipc_vec = buf;
    v->len_fipc_vec = 32;
    return v;
  }

  void AddUnicasts(ub4 q, ub4 n, ub1 first_tag = 0) {
    for (ub4 i = 0; i < n; i++)
      ASSERT_TRUE(vxlcrtnw_sendq_add(NewVec(static_cast<ub1>(first_tag + i)), live_, nullptr,
                                     vxlcrtnw_send_handler_cb, q));
  }

  // Tags of the messages posted to sq, in post order.
  static std::vector<int> Posted(fipc_sq_t *sq) {
    std::vector<int> tags;
    auto *s = reinterpret_cast<fipc_tcp_sq_t *>(sq);
    for (auto *e = s->buffers__fipc_tcp_sq.head; e != nullptr; e = e->next)
      tags.push_back(static_cast<ub1 *>(e->vec->data_fipc_vec)[0]);
    return tags;
  }

  // Completes the oldest posted message of sq with status, as the transport does.
  void CompleteOne(fipc_sq_t *sq, fipc_ret_t status) {
    auto *s = reinterpret_cast<fipc_tcp_sq_t *>(sq);
    fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
    ASSERT_NE(e, nullptr);
    s->buffers__fipc_tcp_sq.head = e->next;
    if (e->next == nullptr) s->buffers__fipc_tcp_sq.tail = nullptr;
    e->cb(&ctx_.ctx, sq, e->vec, e->cookie, status);
    free(e);
  }

  void CompleteAll(fipc_tcp_sq_t *s, fipc_ret_t status) {
    while (s->buffers__fipc_tcp_sq.head != nullptr) CompleteOne(&s->q, status);
  }

  static ub8 Count(ub4 q) { return vxlcrtnw_sendq[q].count_vxlcrtnw_send_que_head; }

  fipc_tcp_ctx ctx_;
  std::vector<fipc_tcp_sq_t *> sqs_;
  fipc_sq_t *live_ = nullptr;
  fipc_sq_t *dead_ = nullptr;
};

TEST_F(SendQueues, EachSendQueueHasItsOwnWindow) {
  // Sends in flight on the queue -> how many of its 10 entries one turn (at most 8) starts.
  struct Case {
    ub4 in_flight, started;
  } cases[] = {{128, 0}, {200, 0}, {125, 3}, {127, 1}, {120, 8}, {0, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "in flight " << c.in_flight);
    live_->owner_in_flight_fipc_sq = c.in_flight;
    AddUnicasts(VXLCRTNW_QOS_HIGH, 10);
    vxlcrtnw_sendq_proc(VXLCRTNW_MAX_SEND_COUNT);
    EXPECT_EQ(Posted(live_).size(), c.started);
    EXPECT_EQ(live_->owner_in_flight_fipc_sq, c.in_flight + c.started);
    EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 10u - c.started);
    TearDown();
    SetUp();
  }
}

TEST_F(SendQueues, AFullSendQueueHoldsBackOnlyItsOwnEntries) {
  // The first queue takes nothing: its window fills, and the other queue's entries pass its
  // waiting ones, which keep their order.
  fipc_sq_t *other = NewSq(ESTABLISHED_FIPC_QSTATE);
  AddUnicasts(VXLCRTNW_QOS_HIGH, 4, 0);
  for (ub1 i = 0; i < 4; i++)
    ASSERT_TRUE(vxlcrtnw_sendq_add(NewVec(static_cast<ub1>(100 + i)), other, nullptr,
                                   vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_HIGH));
  EXPECT_EQ(live_->owner_bytes_fipc_sq, 4u * 32u);
  live_->owner_in_flight_fipc_sq = VXLCRTNW_MAX_IN_FLIGHT;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(VXLCRTNW_MAX_SEND_COUNT));
  EXPECT_EQ(Posted(other), (std::vector<int>{100, 101, 102, 103}));
  EXPECT_TRUE(Posted(live_).empty());
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 4u);
  // Completions free its window and account for its bytes.
  live_->owner_in_flight_fipc_sq = 1;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(VXLCRTNW_MAX_SEND_COUNT));
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 1, 2, 3}));
  CompleteAll(reinterpret_cast<fipc_tcp_sq_t *>(live_), FIPC_RET_SUCC);
  CompleteAll(reinterpret_cast<fipc_tcp_sq_t *>(other), FIPC_RET_SUCC);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 1u);
  EXPECT_EQ(live_->owner_bytes_fipc_sq, 0u);
  EXPECT_EQ(other->owner_in_flight_fipc_sq, 0u);
  EXPECT_EQ(other->owner_bytes_fipc_sq, 0u);
}

// A pass passes each waiting entry once: entries of a full queue interleaved with others keep
// their places, the others go in order, and the next pass looks at the waiting ones again.
// A callback that purges the full queue mid-pass takes the entry the pass resumes after.
TEST_F(SendQueues, APassResumesAfterTheEntriesOfFullQueues) {
  fipc_sq_t *other = NewSq(ESTABLISHED_FIPC_QSTATE);
  for (ub1 i = 0; i < 3; i++) {
    AddUnicasts(VXLCRTNW_QOS_HIGH, 1, i);
    ASSERT_TRUE(vxlcrtnw_sendq_add(NewVec(static_cast<ub1>(100 + i)), other, nullptr,
                                   vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_HIGH));
  }
  live_->owner_in_flight_fipc_sq = VXLCRTNW_MAX_IN_FLIGHT;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(other), (std::vector<int>{100, 101, 102}));
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 3u);
  live_->owner_in_flight_fipc_sq = VXLCRTNW_MAX_IN_FLIGHT - 2;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 1}));
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 1u);

  // The full queue's last entry is passed over; a dropped entry behind it purges that queue.
  static fipc_sq_t *purged = nullptr;
  static int calls = 0;
  purged = live_;
  calls = 0;
  fipc_scb_t purge = [](fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *vec, fipc_cookie_t, fipc_ret_t) {
    calls++;
    vxlmrtm_free_nw(vec->data_fipc_vec);
    vxlmrtm_free(vec);
    vxlcrtnw_sendq_purge(purged);
  };
  ASSERT_TRUE(vxlcrtnw_sendq_add(NewVec(50), dead_, nullptr, purge, VXLCRTNW_QOS_HIGH));
  ASSERT_TRUE(
      vxlcrtnw_sendq_add(NewVec(103), other, nullptr, vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_HIGH));
  // A post from the other list keeps the pass going, so it visits this list again.
  ASSERT_TRUE(
      vxlcrtnw_sendq_add(NewVec(104), other, nullptr, vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_LOW));
  vxlcrtnw_qosq = VXLCRTNW_QOS_HIGH;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Posted(other), (std::vector<int>{100, 101, 102, 104, 103}));
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 1}));
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 0u);
  EXPECT_EQ(Count(VXLCRTNW_QOS_LOW), 0u);
  EXPECT_EQ(live_->owner_bytes_fipc_sq, 2u * 32u);  // the purged entry's bytes left
}

TEST_F(SendQueues, OneListAloneGetsTheWholeThreshold) {
  AddUnicasts(VXLCRTNW_QOS_HIGH, 10);
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 2u);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 8u);
}

TEST_F(SendQueues, PostsAlternateAndTheStartingListCarriesOver) {
  AddUnicasts(VXLCRTNW_QOS_LOW, 4, 0);    // tags 0..3
  AddUnicasts(VXLCRTNW_QOS_HIGH, 4, 10);  // tags 10..13
  vxlcrtnw_qosq = VXLCRTNW_QOS_HIGH;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(5));
  EXPECT_EQ(Posted(live_), (std::vector<int>{10, 0, 11, 1, 12}));
  // The fifth post came from list 1, so the next call begins with list 0.
  EXPECT_EQ(vxlcrtnw_qosq, VXLCRTNW_QOS_LOW);
  EXPECT_TRUE(vxlcrtnw_sendq_proc(2));
  EXPECT_EQ(Posted(live_), (std::vector<int>{10, 0, 11, 1, 12, 2, 13}));
  // Only list 0 is left: it gets every post.
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(live_).back(), 3);
  EXPECT_FALSE(vxlcrtnw_sendq_proc(8));
}

TEST_F(SendQueues, InitDrawsTheStartingListAtRandom) {
  bool seen[2] = {false, false};
  for (int i = 0; i < 200 && !(seen[0] && seen[1]); i++) {
    vxlcrtnw_sendq_init();
    ASSERT_LE(vxlcrtnw_qosq, 1u);
    seen[vxlcrtnw_qosq] = true;
    EXPECT_EQ(Count(0), 0u);
    EXPECT_EQ(Count(1), 0u);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(SendQueues, DisconnectedEntriesAreDroppedOnePerVisitWithoutCompletion) {
  for (ub1 i = 0; i < 3; i++)
    ASSERT_TRUE(
        vxlcrtnw_sendq_add(NewVec(i), dead_, nullptr, vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_HIGH));
  for (ub8 left = 3; left > 0; left--) {
    EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
    EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), left - 1);
  }
  EXPECT_FALSE(vxlcrtnw_sendq_proc(8));
  // Never posted: the window is untouched and the bytes leave the queue's account. Their
  // buffers are freed (a leak would show under the leak checker).
  EXPECT_EQ(dead_->owner_in_flight_fipc_sq, 0u);
  EXPECT_EQ(dead_->owner_bytes_fipc_sq, 0u);
}

TEST_F(SendQueues, FailedPostClosesTheListForThePassAndKeepsTheEntry) {
  AddUnicasts(VXLCRTNW_QOS_LOW, 2, 0);
  AddUnicasts(VXLCRTNW_QOS_HIGH, 2, 10);
  g_fail_alloc = true;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_TRUE(Posted(live_).empty());
  EXPECT_EQ(Count(VXLCRTNW_QOS_LOW), 2u);
  EXPECT_EQ(Count(VXLCRTNW_QOS_HIGH), 2u);
  EXPECT_EQ(vxlcrtnw_sendq[0].failed_vxlcrtnw_send_que_head, 1u);
  EXPECT_EQ(vxlcrtnw_sendq[1].failed_vxlcrtnw_send_que_head, 1u);
  g_fail_alloc = false;
  vxlcrtnw_qosq = VXLCRTNW_QOS_LOW;
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 10, 1, 11}));
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 4u);
}

// Draining while the transport cannot take a post must return (the entries
// stay for a later turn) instead of retrying forever.
TEST_F(SendQueues, DrainReturnsWhenNoPostCanBeMade) {
  AddUnicasts(VXLCRTNW_QOS_LOW, 2, 0);
  g_fail_alloc = true;
  vxlcrtnw_sendq_drain();
  g_fail_alloc = false;
  EXPECT_TRUE(Posted(live_).empty());
  EXPECT_EQ(Count(VXLCRTNW_QOS_LOW), 2u);
  vxlcrtnw_sendq_drain();
  EXPECT_EQ(Posted(live_), (std::vector<int>{0, 1}));
}

TEST_F(SendQueues, OnlyOwnCallbacksAreCounted) {
  static int other_calls = 0;
  fipc_scb_t other = [](fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *vec, fipc_cookie_t, fipc_ret_t) {
    other_calls++;
    vxlmrtm_free_nw(vec->data_fipc_vec);
    vxlmrtm_free(vec);
  };
  other_calls = 0;
  ASSERT_TRUE(vxlcrtnw_sendq_add(NewVec(1), live_, nullptr, other, VXLCRTNW_QOS_LOW));
  AddUnicasts(VXLCRTNW_QOS_HIGH, 1, 2);
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(Posted(live_).size(), 2u);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 1u);
  CompleteOne(live_, FIPC_RET_SUCC);
  CompleteOne(live_, FIPC_RET_SUCC);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 0u);
  EXPECT_EQ(other_calls, 1);
}

TEST_F(SendQueues, UnicastCompletionCountsFreesAndLogsRealErrors) {
  struct Case {
    fipc_ret_t status;
    bool logged;
  } cases[] = {{FIPC_RET_SUCC, false},
               {FIPC_RET_TERMINATE, false},
               {FIPC_RET_SQ_DISCONNECTED, true},
               {FIPC_RET_FAIL_NET + 104, true}};
  // Every status completes the send: one fewer in the queue's window each time.
  ub4 done = 0;
  live_->owner_in_flight_fipc_sq = sizeof(cases) / sizeof(cases[0]);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    vxlcrtnw_send_handler_cb(&ctx_.ctx, live_, NewVec(0), nullptr, c.status);
    EXPECT_EQ(live_->owner_in_flight_fipc_sq, sizeof(cases) / sizeof(cases[0]) - ++done);
    std::string line = "NW: Got send err: " + std::to_string(c.status);
    EXPECT_EQ(cap.Text().find(line) != std::string::npos, c.logged) << cap.Text();
  }
}

// Three destinations of one broadcast: the buffer is shared and freed by the
// last completion, whatever the statuses.
TEST_F(SendQueues, BroadcastFreesOnceAfterTheLastCompletion) {
  fipc_vec_t *vec = NewVec(7);
  auto *bc = static_cast<vxlcrtnw_bcookie_t *>(vxlmrtm_malloc(sizeof(vxlcrtnw_bcookie_t)));
  bc->allocptr_vxlcrtnw_bcookie = nullptr;
  bc->count_vxlcrtnw_bcookie = 3;
  fipc_sq_t *a = NewSq(ESTABLISHED_FIPC_QSTATE);
  fipc_sq_t *b = NewSq(ESTABLISHED_FIPC_QSTATE);
  for (fipc_sq_t *sq : {live_, a, b})
    ASSERT_TRUE(vxlcrtnw_sendq_add(vec, sq, bc, vxlcrtnw_bcast_handler_cb, VXLCRTNW_QOS_HIGH));
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  for (fipc_sq_t *sq : {live_, a, b}) EXPECT_EQ(sq->owner_in_flight_fipc_sq, 1u);
  {
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    CompleteOne(a, FIPC_RET_FAIL_NET + 32);
    EXPECT_NE(cap.Text().find("NW: Got send err: 1032"), std::string::npos);
  }
  EXPECT_EQ(bc->count_vxlcrtnw_bcookie, 2u);
  CompleteOne(live_, FIPC_RET_SUCC);
  EXPECT_EQ(bc->count_vxlcrtnw_bcookie, 1u);
  EXPECT_EQ(static_cast<ub1 *>(vec->data_fipc_vec)[0], 7);  // still alive
  CompleteOne(b, FIPC_RET_TERMINATE);                       // frees buffer, vector and cookie
  for (fipc_sq_t *sq : {live_, a, b}) EXPECT_EQ(sq->owner_in_flight_fipc_sq, 0u);
}

// One destination's connection is gone: the others still get the message and
// the shared buffer is freed exactly once.
TEST_F(SendQueues, BroadcastWithADisconnectedDestinationStillReachesTheOthers) {
  fipc_vec_t *vec = NewVec(9);
  auto *bc = static_cast<vxlcrtnw_bcookie_t *>(vxlmrtm_malloc(sizeof(vxlcrtnw_bcookie_t)));
  bc->allocptr_vxlcrtnw_bcookie = nullptr;
  bc->count_vxlcrtnw_bcookie = 3;
  fipc_sq_t *b = NewSq(ESTABLISHED_FIPC_QSTATE);
  for (fipc_sq_t *sq : {live_, dead_, b})
    ASSERT_TRUE(vxlcrtnw_sendq_add(vec, sq, bc, vxlcrtnw_bcast_handler_cb, VXLCRTNW_QOS_HIGH));
  vxlcrtnw_qosq = VXLCRTNW_QOS_HIGH;
  while (vxlcrtnw_sendq_proc(8)) {
  }
  EXPECT_EQ(Posted(live_), std::vector<int>{9});
  EXPECT_EQ(Posted(b), std::vector<int>{9});
  EXPECT_EQ(bc->count_vxlcrtnw_bcookie, 2u);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 1u);
  EXPECT_EQ(b->owner_in_flight_fipc_sq, 1u);
  EXPECT_EQ(dead_->owner_in_flight_fipc_sq, 0u);
  CompleteOne(live_, FIPC_RET_SUCC);
  CompleteOne(b, FIPC_RET_SUCC);  // the last one: frees
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 0u);
  EXPECT_EQ(b->owner_in_flight_fipc_sq, 0u);
}

TEST_F(SendQueues, BroadcastCompletionWithoutCookieOnlyCounts) {
  vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4, nullptr);
  fipc_vec_t *vec = NewVec(1);
  live_->owner_in_flight_fipc_sq = 1;
  {
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    vxlcrtnw_bcast_handler_cb(&ctx_.ctx, live_, vec, nullptr, FIPC_RET_SUCC);
    EXPECT_NE(cap.Text().find("bcast should have a non-null cookie"), std::string::npos);
  }
  vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4);
  EXPECT_EQ(live_->owner_in_flight_fipc_sq, 0u);
  EXPECT_EQ(static_cast<ub1 *>(vec->data_fipc_vec)[0], 1);  // not freed
  vxlmrtm_free_nw(vec->data_fipc_vec);
  vxlmrtm_free(vec);
}

TEST_F(SendQueues, FullListRefusesTheEntry) {
  vxlcrtnw_sendq[VXLCRTNW_QOS_LOW].count_vxlcrtnw_send_que_head = VXLCRTNW_SENDQ_THRESH;
  fipc_vec_t v = {nullptr, 0};
  {
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    EXPECT_FALSE(vxlcrtnw_sendq_add(&v, live_, nullptr, nullptr, VXLCRTNW_QOS_LOW));
    EXPECT_NE(cap.Text().find("Adding to send queue failed"), std::string::npos);
  }
  EXPECT_EQ(vxlcrtnw_sendq_peek(VXLCRTNW_QOS_LOW), nullptr);
  vxlcrtnw_sendq[VXLCRTNW_QOS_LOW].count_vxlcrtnw_send_que_head = 0;
}

TEST_F(SendQueues, ListNumberAboveOneEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fipc_vec_t v = {nullptr, 0};
  EXPECT_EXIT(vxlcrtnw_sendq_add(&v, live_, nullptr, nullptr, 2), ::testing::ExitedWithCode(10),
              "");
}

// A queue over the bound is stalled only when its socket has taken no byte and no send of it
// has completed for its stall wait: a slow reader takes a long frame in pieces.
TEST_F(SendQueues, StalledOnlyWhenNothingWasTakenForTheStallWait) {
  const ub8 wait = vxlcrtnw_sendq_stall_wait_us(live_);
  ASSERT_EQ(wait, VXLGRT_HOST_STALL_WAIT_DEFAULT_S * 1000000ull);
  const ub8 now = vxlcrt_monotonic_us();
  ASSERT_GT(now, 3 * wait);
  const ub8 long_ago = now - wait - wait / 2;
  const ub8 lately = now - wait / 4;
  const ub8 over = VXLCRTNW_MAX_QUEUED_BYTES + 1;
  live_->sockfd_fipc_sq = -1;  // no socket to look at: the times alone decide
  const struct {
    const char *what;
    ub8 bytes, progress_us, taken_us;
    boolean stalled;
  } cases[] = {
      {"at the bound", VXLCRTNW_MAX_QUEUED_BYTES, long_ago, 0, FALSE},
      {"nothing ever taken", over, long_ago, 0, TRUE},
      {"nothing taken lately", over, long_ago, long_ago, TRUE},
      {"bytes taken lately, no send completed", over, long_ago, lately, FALSE},
      {"a send completed lately", over, lately, long_ago, FALSE},
      {"a new backlog", over, lately, 0, FALSE},
  };
  for (const auto &c : cases) {
    live_->owner_bytes_fipc_sq = c.bytes;
    live_->owner_progress_us_fipc_sq = c.progress_us;
    live_->taken_us_fipc_sq = c.taken_us;
    EXPECT_EQ(vxlcrtnw_sendq_stalled(live_), c.stalled) << c.what;
  }
  live_->owner_bytes_fipc_sq = 0;
}

// A host whose window opens by much at a time shows its reads that seldom: it is given as long
// as that much takes at the slowest rate served, between the configured wait and six times it.
TEST_F(SendQueues, StallWaitGrowsWithWhatThePeerTookAtOnce) {
  const ub8 base = VXLGRT_HOST_STALL_WAIT_DEFAULT_S * 1000000ull;
  const ub8 rate = VXLCRTNW_STALL_SLOWEST_BYTES_PER_S;
  const struct {
    ub8 burst, wait_us;
  } cases[] = {
      {0, base},
      {rate * VXLGRT_HOST_STALL_WAIT_DEFAULT_S, base},
      {rate * VXLGRT_HOST_STALL_WAIT_DEFAULT_S + rate / 2, base + 500000u},
      {rate * 46, 46000000u},
      {rate * 1000, base * VXLCRTNW_STALL_WAIT_FACTOR_MAX},
  };
  for (const auto &c : cases) {
    live_->burst_fipc_sq = c.burst;
    EXPECT_EQ(vxlcrtnw_sendq_stall_wait_us(live_), c.wait_us) << c.burst;
  }
  vxlgrt_set_host_stall_wait_s(2);
  live_->burst_fipc_sq = rate * 1000;
  EXPECT_EQ(vxlcrtnw_sendq_stall_wait_us(live_), 12000000u);
  vxlgrt_set_host_stall_wait_s(VXLGRT_HOST_STALL_WAIT_DEFAULT_S);
  live_->burst_fipc_sq = 0;
}

TEST(SendBufferPool, HandsOutTwoBuffersAndTakesThemBack) {
  vxlcrtnwp_init();
  auto *first = static_cast<ub1 *>(vxlcrtnwp_get_buf());
  auto *second = static_cast<ub1 *>(vxlcrtnwp_get_buf());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + VXLCRTNWP_BUF_SIZE);
  EXPECT_EQ(vxlcrtnwp_get_buf(), nullptr);
  memset(second, 0xAB, VXLCRTNWP_BUF_SIZE);  // the whole buffer is usable
  ub1 outside = 0;
  vxlcrtnwp_put_buf(&outside);
  vxlcrtnwp_put_buf(first + 2 * VXLCRTNWP_BUF_SIZE);  // one past the end
  EXPECT_EQ(vxlcrtnwp_get_buf(), nullptr);
  vxlcrtnwp_put_buf(second + 100);  // any address inside gives the buffer back
  EXPECT_EQ(vxlcrtnwp_get_buf(), second);
  vxlcrtnwp_put_buf(first);
  EXPECT_EQ(vxlcrtnwp_get_buf(), first);
  vxlcrtnwp_shutdown();
  EXPECT_EQ(vxlcrtnwp_get_buf(), nullptr);
  vxlcrtnwp_shutdown();  // never set up again: harmless
}

}  // namespace

}  // namespace control_send_queues_test
