// Boots the whole node in-process: every boot module of the node's table and
// the control thread, serving on loopback.
#pragma once

#include "support/control_fixture.h"

namespace vxltest {

class Node : public Control {
 public:
  explicit Node(ub4 num_cores);
};

}  // namespace vxltest
