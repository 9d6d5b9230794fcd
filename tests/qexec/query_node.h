// A running node for the query module's own actors: the runtime's boot modules, the data layer,
// the query execution module and HA (whose hardware information the query module waits for).
#pragma once

#include <vector>

#include "colstore/actor/data_layer_module.h"
#include "control/ha_module.h"
#include "qexec/query/query_exec_module.h"
#include "support/control_fixture.h"

namespace vxltest {

// The node's boot table; a node keeps a pointer into it, so it outlives the node.
inline std::vector<vxlgrtb_module_t> QueryNodeModules() {
  std::vector<vxlgrtb_module_t> table(vxlmrtb_runtime_modules_def,
                                      vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
  table.push_back(vxlmdl_module);
  table.push_back(vxlmqx_module);
  table.push_back(vxlmha_module);
  return table;
}

}  // namespace vxltest
