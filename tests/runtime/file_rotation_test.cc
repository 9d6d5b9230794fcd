// Moving a rotated file aside: the first free name of the second, never over another file.
#include "base/file_rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace runtime_file_rotation_test {

namespace {

void Write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Each case: the file to rotate (its name in the folder, or none), what already stands in the
// folder (names; "@" before a name makes it a dangling symbolic link), the suffix, and the
// name taken or the error.
TEST(FileRotation, TakesTheFirstFreeNameAndReplacesNothing) {
  const struct Case {
    const char *what;
    const char *file;
    std::vector<std::string> taken;
    const char *suffix;
    const char *want;  // the name taken; null when it fails
    int rc;
  } cases[] = {
      {"a free name", "t.json", {}, "json", "t.json_7.json", 0},
      {"two names taken",
       "t.json",
       {"t.json_7.json", "t.json_7_1.json"},
       "json",
       "t.json_7_2.json",
       0},
      {"a count taken, the first name free", "t.log", {"t.log_7_1.log"}, "log", "t.log_7.log", 0},
      {"a dangling link is a taken name", "t.log", {"@t.log_7.log"}, "log", "t.log_7_1.log", 0},
      {"no suffix", "t", {"t_7"}, "", "t_7_1", 0},
      {"no file", nullptr, {}, "log", nullptr, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vxltest::TempDir dir;
    const std::string path = dir.File(c.file != nullptr ? c.file : "gone.log");
    if (c.file != nullptr) Write(path, "current");
    for (const std::string &t : c.taken) {
      if (t[0] == '@')
        ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File(t.substr(1)).c_str()), 0);
      else
        Write(dir.File(t), "earlier " + t);
    }
    char *rotated = reinterpret_cast<char *>(1);
    const int rc = vxlglog_file_rotate(path.c_str(), 7, c.suffix, &rotated);
    EXPECT_EQ(rc, c.rc);
    if (c.want == nullptr) {
      EXPECT_EQ(rotated, nullptr);
    } else {
      ASSERT_NE(rotated, nullptr);
      EXPECT_EQ(std::string(rotated), dir.File(c.want));
      EXPECT_EQ(vxltest::ReadFile(dir.File(c.want)), "current");
      EXPECT_FALSE(Exists(path));
    }
    free(rotated);
    for (const std::string &t : c.taken) {
      if (t[0] == '@')
        EXPECT_TRUE(Exists(dir.File(t.substr(1)))) << t;
      else
        EXPECT_EQ(vxltest::ReadFile(dir.File(t)), "earlier " + t);
    }
  }
}

// A rotated name longer than a directory entry holds fails with the rename's error and leaves
// the file where it is; so does a folder that is not there.
TEST(FileRotation, ARenameThatFailsLeavesTheFile) {
  vxltest::TempDir dir;
  const std::string path = dir.File(std::string(NAME_MAX - 8, 'n') + ".log");
  Write(path, "current");
  char *rotated = nullptr;
  EXPECT_EQ(vxlglog_file_rotate(path.c_str(), 1700000000, "log", &rotated), ENAMETOOLONG);
  EXPECT_EQ(rotated, nullptr);
  EXPECT_EQ(vxltest::ReadFile(path), "current");
  EXPECT_EQ(vxlglog_file_rotate(dir.File("no/such.log").c_str(), 1, "log", &rotated), ENOENT);
  EXPECT_EQ(rotated, nullptr);
}

}  // namespace

}  // namespace runtime_file_rotation_test
