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

// A program running in the background, its output going to files, so a test
// can act on it while it runs.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string &program, const std::vector<std::string> &args,
                    const std::string &out_dir);
  ~BackgroundProcess();  // kills the process if it still runs
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;
  int pid() const { return pid_; }
  void Signal(int signo);
  // Waits for the exit; on timeout kills the process and reports timed_out.
  ProcessResult Wait(int timeout_ms);
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  int pid_ = -1;
  bool reaped_ = false;
  std::string out_path_, err_path_;
};

// Starts a server, waits until it runs at least min_threads threads (its
// workers and control thread are up, so it has installed its stop handling),
// sends SIGTERM and waits for the exit. A program that ends by itself first
// is reported as it ended.
ProcessResult RunAndStop(const std::string &program, const std::vector<std::string> &args,
                         int min_threads, int timeout_ms = 30000);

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
