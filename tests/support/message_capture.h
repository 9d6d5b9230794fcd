// Records what reaches the host library's message hook instead of writing
// it, for the tests of code that reports through numbered messages.
#pragma once

#include <string>

#include "hostlib/library.h"

namespace vxltest {

struct CapturedMessage {
  unsigned int nr = 0;
  std::string text;
  int flags = 0;
  int calls = 0;
};

inline CapturedMessage &captured_message() {
  static CapturedMessage last;
  return last;
}

inline void capture_message_hook(unsigned int nr, const char *text, int flags) {
  CapturedMessage &c = captured_message();
  c.nr = nr;
  c.text = text;
  c.flags = flags;
  c.calls++;
}

}  // namespace vxltest
