// What a printing function writes to a FILE *, captured in memory.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace vxltest {

// Runs print on a memory stream and returns the exact bytes it wrote.
std::string CapturePrinted(const std::function<void(FILE *)> &print);

}  // namespace vxltest
