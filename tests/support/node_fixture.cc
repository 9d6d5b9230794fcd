#include "support/node_fixture.h"

#include "server/boot_modules.h"

namespace vxltest {

Node::Node(ub4 num_cores)
    : Control(num_cores, vxlmrtb_main_modules_def, vxlmrtb_n_main_modules_def) {}

}  // namespace vxltest
