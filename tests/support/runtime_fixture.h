// Boots a real runtime (worker threads and boot modules) for tests of actors
// and everything built on them, and stops it the real way: the node's own
// SHUTDOWN message. Runtime boots the runtime's own modules and any rows a
// test adds; Node (node_fixture.h) boots the whole node with its control thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/actors.h"
#include "runtime/bootstrap.h"

namespace vxltest {

class Runtime {
 public:
  // Starts num_cores workers with the runtime's boot modules followed by
  // `modules`, and waits until every one is up.
  explicit Runtime(ub4 num_cores, const std::vector<vxlgrtb_module_t> &modules = {});
  // Shuts the node down and joins every thread.
  virtual ~Runtime();
  Runtime(const Runtime &) = delete;
  Runtime &operator=(const Runtime &) = delete;

  ub4 cores() const { return cores_; }
  // Runs fn on a worker thread as core `core` (inside an actor's behaviour on
  // that core) and waits for it: the place to create actors, send messages
  // and read per-core state the way runtime code does.
  void RunOnCore(ub4 core, const std::function<void()> &fn);
  // Polls pred every millisecond until it holds or timeout_ms passes.
  static bool WaitFor(const std::function<bool()> &pred, int timeout_ms = 10000);

 protected:
  // What a fixture above the runtime starts once the workers run, and stops
  // once they are gone.
  struct Extras {
    std::function<void()> after_start;
    std::function<void()> after_stop;
  };
  // Boots with the given whole table (null: the runtime's rows and `modules`).
  Runtime(ub4 num_cores, vxlgrtb_module_t *table, ub4 n, Extras extras);

 private:
  void Boot(vxlgrtb_module_t *table, ub4 n);
  ub4 cores_;
  vxlon_cfg_t cfg_;
  bool own_log_ = false;
  vxlgrtb_params_t params_;
  std::vector<vxlgrtb_module_t> table_;
  vxlgrtb_module_t *saved_modules_ = nullptr;
  ub4 saved_n_ = 0;
  Extras extras_;
};

}  // namespace vxltest
