// Runs a program as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace vxltest {

struct ProcessResult {
  int exit_status = -1;  // exit code, or -1 when killed
  int signal = 0;        // the terminating signal, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs program with args (argv[0] is program), standard input from /dev/null,
// and kills it after timeout_ms.
ProcessResult RunProcess(const std::string &program, const std::vector<std::string> &args,
                         int timeout_ms = 30000);

// A fresh directory under TMPDIR that is removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
std::vector<std::string> SplitLines(const std::string &text);

}  // namespace vxltest
