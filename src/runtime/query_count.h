// Query objects alive on the node: query execution counts each one in when it makes it and out
// when it destroys it, so that the control thread hands the heap's free pages back only while
// none is (it cannot see queries that send it nothing). The count sits below both, so that
// neither library reaches into the other for it.
#pragma once

#include "base/base_types.h"

void vxlcrt_count_query(bool alive);
ub4 vxlcrt_queries_alive();
