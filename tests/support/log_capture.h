// Enables one (component, severity) log cell while alive and collects what
// is logged meanwhile, with the limiter of repeated lines emptied first.
// Without a log file the log writes to standard output or standard error, so
// both are captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/logging.h"

namespace vxltest {

// How many times what stands in text (a log line's words, say).
inline size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LogCapture {
 public:
  LogCapture(vxlglog_comp_id comp, vxlglog_severity sev)
      : comp_(comp), sev_(sev), was_on_(vxlglog_get_target_by_severity_component(comp, sev)) {
    // Each capture sees its lines about bad input as a fresh node would.
    vxlglog_limit_reset();
    vxlmlog_set_target(comp, static_cast<int>(sev), nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  ~LogCapture() { Text(); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  const std::string &Text() {
    if (capturing_) {
      capturing_ = false;
      text_ = ::testing::internal::GetCapturedStdout();
      text_ += ::testing::internal::GetCapturedStderr();
      if (!was_on_) vxlglog_reset_target(comp_, sev_);
    }
    return text_;
  }

 private:
  vxlglog_comp_id comp_;
  vxlglog_severity sev_;
  boolean was_on_;
  bool capturing_ = true;
  std::string text_;
};

}  // namespace vxltest
