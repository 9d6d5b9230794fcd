// A running runtime with the control thread serving on loopback.
#pragma once

#include "support/runtime_fixture.h"

namespace vxltest {

class Control : public Runtime {
 public:
  // Boots `table` (null: the runtime's own boot modules) and starts the control thread.
  explicit Control(ub4 num_cores, vxlgrtb_module_t *table = nullptr, ub4 n = 0);
};

}  // namespace vxltest
