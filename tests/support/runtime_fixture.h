// Boots a real runtime (worker threads, the ten boot modules, the control
// stand-in) for tests of actors and everything built on them, and stops it
// the real way: the node's own SHUTDOWN message.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "runtime/actors.h"
#include "runtime/bootstrap.h"

namespace vxltest {

class Runtime {
 public:
  // Starts num_cores workers and waits until every boot module is up.
  explicit Runtime(ub4 num_cores);
  // Shuts the node down and joins every thread.
  ~Runtime();
  Runtime(const Runtime &) = delete;
  Runtime &operator=(const Runtime &) = delete;

  ub4 cores() const { return cores_; }
  // Runs fn on a worker thread as core `core` (inside an actor's behaviour on
  // that core) and waits for it: the place to create actors, send messages
  // and read per-core state the way runtime code does.
  void RunOnCore(ub4 core, const std::function<void()> &fn);
  // Polls pred every millisecond until it holds or timeout_ms passes.
  static bool WaitFor(const std::function<bool()> &pred, int timeout_ms = 10000);

 private:
  ub4 cores_;
  vxlon_cfg_t cfg_;
  bool own_log_ = false;
  vxlgrtb_params_t params_;
};

}  // namespace vxltest
