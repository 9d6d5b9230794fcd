#include "hostlib/qo_files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hostlib/library.h"
#include "support/message_capture.h"

namespace hostlib_qo_files_test {

namespace {

using Captured = vxltest::CapturedMessage;
Captured &g_file_captured = vxltest::captured_message();
constexpr auto capture_hook = vxltest::capture_message_hook;

class QoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qo_init();
    saved_ = error_handler_hook;
    error_handler_hook = capture_hook;
    g_file_captured = Captured();
    char tmpl[] = "/tmp/qo_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/four.bin";
    FILE *f = fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("abcd", f);
    fclose(f);
  }
  void TearDown() override {
    error_handler_hook = saved_;
    mock_read = nullptr;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string errtext(int nr) {
    char buf[128];
    return qo_strerror(buf, sizeof(buf), nr);
  }
  void (*saved_)(unsigned int, const char *, int) = nullptr;
  std::string dir_;
  std::string path_;
};

TEST_F(QoFilesTest, OpenOfAMissingFileReportsOnlyWhenAsked) {
  const std::string missing = dir_ + "/missing.xml";
  set_qo_errno(0);
  EXPECT_EQ(qo_open(missing.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(qo_errno(), ENOENT);
  EXPECT_EQ(g_file_captured.calls, 0);

  EXPECT_EQ(qo_open(missing.c_str(), O_RDONLY, QO_WME), -1);
  EXPECT_EQ(g_file_captured.nr, static_cast<unsigned>(EE_FILENOTFOUND));
  EXPECT_EQ(g_file_captured.text,
            "File '" + missing + "' not found (OS errno 2 - " + errtext(ENOENT) + ")");

  // Message 29 whatever the cause.
  EXPECT_EQ(qo_open(dir_.c_str(), O_WRONLY, QO_FAE), -1);
  EXPECT_EQ(g_file_captured.text,
            "File '" + dir_ + "' not found (OS errno 21 - " + errtext(EISDIR) + ")");
}

TEST_F(QoFilesTest, RegistryNamesAndCountsOpenDescriptors) {
  const unsigned files = qo_file_opened;
  const unsigned total = qo_file_total_opened;
  const int fd = qo_open(path_.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_STREQ(qo_filename(fd), path_.c_str());
  EXPECT_EQ(qo_file_opened, files + 1);
  EXPECT_EQ(qo_file_total_opened, total + 1);
  EXPECT_EQ(qo_close(fd, 0), 0);
  EXPECT_STREQ(qo_filename(fd), "<unopen fd>");
  EXPECT_EQ(qo_file_opened, files);
  EXPECT_EQ(qo_file_total_opened, total);
  EXPECT_STREQ(qo_filename(-1), "<fd out of range>");
  EXPECT_STREQ(qo_filename(1 << 30), "<fd out of range>");

  // A second close fails and names what the registry knows.
  EXPECT_EQ(qo_close(fd, QO_WME), -1);
  EXPECT_EQ(qo_errno(), EBADF);
  EXPECT_EQ(g_file_captured.text,
            "Error on close of '<unopen fd>' (OS errno 9 - " + errtext(EBADF) + ")");
}

TEST_F(QoFilesTest, CountersFollowTheOpenTypes) {
  const unsigned files = qo_file_opened, streams = qo_stream_opened, total = qo_file_total_opened;
  const int fd = 1000;  // registry entries only; no descriptor is touched
  file_info::RegisterFilename(fd, "f", FILE_BY_CREATE);
  EXPECT_EQ(qo_file_opened, files + 1);
  file_info::RegisterFilename(fd, "s", STREAM_BY_FDOPEN);  // the file becomes a stream
  EXPECT_EQ(qo_file_opened, files);
  EXPECT_EQ(qo_stream_opened, streams + 1);
  EXPECT_EQ(qo_file_total_opened, total + 1);
  EXPECT_STREQ(qo_filename(fd), "s");
  file_info::UnregisterFilename(fd);
  file_info::UnregisterFilename(fd);  // already empty: no change
  EXPECT_EQ(qo_stream_opened, streams);
  EXPECT_EQ(qo_file_total_opened, total);

  file_info::RegisterFilename(fd, "n", STREAM_BY_FDOPEN);  // fresh fdopen counts in the total
  EXPECT_EQ(qo_file_total_opened, total + 1);
  file_info::UnregisterFilename(fd);
  file_info::RegisterFilename(fd, "u", UNOPEN);
  EXPECT_EQ(qo_file_total_opened, total);
  EXPECT_STREQ(qo_filename(fd), "<unopen fd>");
  file_info::UnregisterFilename(123456);  // beyond the registry
  EXPECT_EQ(qo_file_opened, files);
}

TEST_F(QoFilesTest, ReadOfAShortFile) {
  struct Case {
    int flags;
    size_t first;
    int error;  // qo_errno after the first read
  };
  const size_t kFail = static_cast<size_t>(-1);
  const Case cases[] = {
      {0, 4, HA_ERR_FILE_TOO_SHORT},
      {QO_FULL_IO, 4, HA_ERR_FILE_TOO_SHORT},
      {QO_NABP, kFail, HA_ERR_FILE_TOO_SHORT},
      {QO_NABP | QO_FULL_IO, kFail, HA_ERR_FILE_TOO_SHORT},
  };
  for (const Case &c : cases) {
    const int fd = qo_open(path_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    uchar buf[10];
    set_qo_errno(0);
    EXPECT_EQ(qo_read(fd, buf, sizeof(buf), c.flags), c.first) << c.flags;
    EXPECT_EQ(qo_errno(), c.error) << c.flags;
    if (!(c.flags & QO_NABP)) {
      EXPECT_EQ(qo_read(fd, buf, sizeof(buf), c.flags), 0u);
    }
    EXPECT_EQ(g_file_captured.calls, 0);
    qo_close(fd, 0);
  }

  const int fd = qo_open(path_.c_str(), O_RDONLY, 0);
  uchar buf[4];
  EXPECT_EQ(qo_read(fd, buf, 4, QO_NABP), 0u);
  EXPECT_EQ(memcmp(buf, "abcd", 4), 0);
  EXPECT_EQ(qo_read(fd, buf, 4, QO_FNABP), static_cast<size_t>(-1));
  EXPECT_EQ(g_file_captured.nr, static_cast<unsigned>(EE_EOFERR));
  EXPECT_EQ(g_file_captured.text, "Unexpected EOF found when reading file '" + path_ +
                                      "' (OS errno 175 - The file is too short)");
  qo_close(fd, 0);

  EXPECT_EQ(qo_read(-1, buf, 4, QO_WME), static_cast<size_t>(-1));
  EXPECT_EQ(qo_errno(), EBADF);
  EXPECT_EQ(g_file_captured.text,
            "Error reading file '<fd out of range>' (OS errno 9 - " + errtext(EBADF) + ")");
}

// Hands out the scripted results one per call.
std::vector<ssize_t> g_script;
size_t g_step = 0;
ssize_t scripted_read(int, void *buf, size_t count) {
  if (g_step >= g_script.size()) return 0;
  const ssize_t r = g_script[g_step++];
  if (r == -2) {  // interrupted
    errno = EINTR;
    return -1;
  }
  if (r > 0) memset(buf, 'x', std::min<size_t>(static_cast<size_t>(r), count));
  return r;
}

TEST_F(QoFilesTest, ReadRetriesInterruptsAndCollectsPiecesWithFullIo) {
  mock_read = scripted_read;
  uchar buf[10];
  struct Case {
    std::vector<ssize_t> script;
    int flags;
    size_t result;
  };
  const size_t kFail = static_cast<size_t>(-1);
  const Case cases[] = {
      {{-2, 10}, 0, 10},
      {{3, 7}, QO_FULL_IO, 10},
      {{3, 4, 0}, QO_FULL_IO, 7},
      {{3, 7}, 0, 3},
      {{3, 7}, QO_NABP | QO_FULL_IO, 0},
      {{3, 0}, QO_NABP | QO_FULL_IO, kFail},
      {{3, 7}, QO_NABP, kFail},
      {{-2, 3, -2, 7}, QO_FULL_IO, 10},
  };
  for (const Case &c : cases) {
    g_script = c.script;
    g_step = 0;
    EXPECT_EQ(qo_read(3, buf, sizeof(buf), c.flags), c.result) << c.flags;
  }
}

TEST_F(QoFilesTest, StatReportsWithMessage13) {
  struct stat st;
  EXPECT_EQ(qo_stat(path_.c_str(), &st, 0), &st);
  EXPECT_EQ(st.st_size, 4);
  const std::string missing = dir_ + "/nope";
  EXPECT_EQ(qo_stat(missing.c_str(), &st, QO_WME), nullptr);
  EXPECT_EQ(qo_errno(), ENOENT);
  EXPECT_EQ(g_file_captured.text,
            "Can't get stat of '" + missing + "' (OS errno 2 - " + errtext(ENOENT) + ")");
  const int fd = qo_open(path_.c_str(), O_RDONLY, 0);
  EXPECT_EQ(qo_fstat(fd, &st), 0);
  qo_close(fd, 0);
}

TEST(QoFileNames, DirnameLengthAndConvert) {
  EXPECT_EQ(dirname_length("/x/y.xml"), 3u);
  EXPECT_EQ(dirname_length("y.xml"), 0u);
  EXPECT_EQ(dirname_length("a/b/"), 4u);

  char to[FN_REFLEN];
  struct Case {
    const char *from;
    const char *expected;
  };
  for (const Case &c : {Case{"a/b", "a/b/"}, Case{"", ""}, Case{"a/", "a/"}, Case{"/", "/"}}) {
    char *end = convert_dirname(to, c.from, nullptr);
    EXPECT_STREQ(to, c.expected);
    EXPECT_EQ(end, to + strlen(c.expected));
  }
  const std::string long_name(600, 'n');
  char *end = convert_dirname(to, long_name.c_str(), nullptr);
  EXPECT_EQ(strlen(to), 511u);
  EXPECT_EQ(to[510], '/');
  EXPECT_EQ(end, to + 511);
  const char *from = "abcdef";
  convert_dirname(to, from, nullptr);
  convert_dirname(to, from, from + 3);
  EXPECT_STREQ(to, "abc/");

  size_t to_length = 0;
  EXPECT_EQ(dirname_part(to, "/usr/share/x.xml", &to_length), 11u);
  EXPECT_STREQ(to, "/usr/share/");
  EXPECT_EQ(to_length, 11u);

  EXPECT_TRUE(has_path("a/b"));
  EXPECT_FALSE(has_path("ab"));
}

TEST(QoFileNames, InternAndSystemFilenamesStayWithin511Bytes) {
  char to[FN_REFLEN];
  EXPECT_STREQ(intern_filename(to, "/d/f.xml"), "/d/f.xml");
  EXPECT_STREQ(intern_filename(to, "plain"), "plain");
  const std::string long_file = "/dir/" + std::string(900, 'f');
  intern_filename(to, long_file.c_str());
  EXPECT_EQ(strlen(to), 511u);
  EXPECT_EQ(std::string(to, 5), "/dir/");

  char same[2048];
  snprintf(same, sizeof(same), "%s", long_file.c_str());
  intern_filename(same, same);
  EXPECT_EQ(strlen(same), 511u);

  EXPECT_EQ(system_filename(to, long_file.c_str()), 511u);
  EXPECT_EQ(system_filename(to, "x/y"), 3u);
}

class QoHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *h = getenv("HOME");
    had_home_ = h != nullptr;
    if (had_home_) saved_home_ = h;
  }
  void TearDown() override {
    if (had_home_) {
      setenv("HOME", saved_home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    qo_end(0);
    qo_init();
  }
  void set_home(const char *home) {
    qo_end(0);
    if (home != nullptr) {
      setenv("HOME", home, 1);
    } else {
      unsetenv("HOME");
    }
    qo_init();
  }
  bool had_home_ = false;
  std::string saved_home_;
};

TEST_F(QoHomeTest, HardPathsDependOnHome) {
  set_home("/home/u");
  EXPECT_TRUE(test_if_hard_path("/usr"));
  EXPECT_FALSE(test_if_hard_path("usr"));
  EXPECT_TRUE(test_if_hard_path("~/x"));
  EXPECT_FALSE(test_if_hard_path("~x"));
  set_home("relative/home");
  EXPECT_FALSE(test_if_hard_path("~/x"));
  set_home("~/loop");  // must not recurse
  EXPECT_FALSE(test_if_hard_path("~/x"));
  set_home(nullptr);
  EXPECT_FALSE(test_if_hard_path("~/x"));
}

TEST_F(QoHomeTest, TildeExpandsToHome) {
  set_home("/home/u/");
  char to[FN_REFLEN];
  struct Case {
    const char *from;
    const char *expected;
  };
  const Case cases[] = {
      {"~/x", "/home/u/x/"},       {"~", "/home/u/"},
      {"~/a/../b/", "/home/u/b/"}, {"/abs//dir/./sub", "/abs/dir/sub/"},
      {"rel/x/..", "rel/"},        {"~no_such_user_qo_test/x", "~no_such_user_qo_test/x/"},
  };
  for (const Case &c : cases) {
    const size_t n = unpack_dirname(to, c.from);
    EXPECT_STREQ(to, c.expected) << c.from;
    EXPECT_EQ(n, strlen(c.expected));
  }
  EXPECT_EQ(unpack_filename(to, "~/dir/f.xml"), strlen("/home/u/dir/f.xml"));
  EXPECT_STREQ(to, "/home/u/dir/f.xml");

  const PasswdValue root = qo_getpwnam("root");
  if (!root.pw_name.empty()) {
    unpack_dirname(to, "~root/x");
    EXPECT_EQ(std::string(to), (root.pw_dir == "/" ? "" : root.pw_dir) + "/x/");
    EXPECT_EQ(qo_getpwuid(root.pw_uid).pw_name, "root");
  }
  EXPECT_TRUE(qo_getpwnam("no_such_user_qo_test").pw_name.empty());
}

TEST_F(QoHomeTest, ExpansionThatWouldNotFitIsLeftAlone) {
  const std::string home = "/" + std::string(400, 'h');
  set_home(home.c_str());
  char to[FN_REFLEN];
  const std::string rest = std::string(200, 'r');
  unpack_dirname(to, ("~/" + rest).c_str());
  EXPECT_EQ(std::string(to), "~/" + rest + "/");
  unpack_dirname(to, "~/short");
  EXPECT_EQ(std::string(to), home + "/short/");
}

TEST(QoFileNames, CleanupDirname) {
  char to[FN_REFLEN];
  struct Case {
    const char *from;
    const char *expected;
  };
  const Case cases[] = {
      {"/a/./b//c/", "/a/b/c/"},
      {"/a/b/../c/", "/a/c/"},
      {"../a/", "../a/"},
      {"a/../../b/", "../b/"},
      {"/../a/", "/a/"},
      {"./a/", "./a/"},
      {"a/b/file", "a/b/file"},
      {"a/../f", "f"},
      {"~user/../x/", "~user/../x/"},
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cleanup_dirname(to, c.from), strlen(c.expected)) << c.from;
    EXPECT_STREQ(to, c.expected) << c.from;
  }
  const std::string long_dir = "/" + std::string(700, 'd') + "/";
  EXPECT_EQ(cleanup_dirname(to, long_dir.c_str()), 511u);
}

TEST_F(QoFilesTest, WorkingDirectoryIsCachedWithATrailingSlash) {
  char saved[FN_REFLEN];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  curr_dir[0] = '\0';
  char buf[FN_REFLEN];
  ASSERT_EQ(qo_getwd(buf, sizeof(buf), 0), 0);
  EXPECT_EQ(std::string(buf), std::string(saved) + (strcmp(saved, "/") ? "/" : ""));
  EXPECT_STREQ(curr_dir, buf);
  EXPECT_EQ(qo_getwd(buf, 0, 0), -1);

  ASSERT_EQ(qo_setwd(dir_.c_str(), 0), 0);
  EXPECT_EQ(std::string(curr_dir), dir_ + "/");
  char small[5];
  ASSERT_EQ(qo_getwd(small, sizeof(small), 0), 0);
  EXPECT_EQ(std::string(small), dir_.substr(0, 4));

  const std::string missing = dir_ + "/none";
  EXPECT_NE(qo_setwd(missing.c_str(), QO_WME), 0);
  EXPECT_EQ(g_file_captured.nr, static_cast<unsigned>(EE_SETWD));
  EXPECT_EQ(g_file_captured.text,
            "Can't change dir to '" + missing + "' (OS errno 2 - " + errtext(ENOENT) + ")");
  ASSERT_EQ(qo_setwd(saved, 0), 0);
  ASSERT_EQ(qo_setwd("..", 0), 0);
  EXPECT_EQ(curr_dir[0], '\0');  // a relative name clears the cache
  ASSERT_EQ(qo_setwd(saved, 0), 0);
}

TEST_F(QoFilesTest, DirectoryListingIsSorted) {
  for (const char *name : {"b.xml", "a.xml", "c"}) {
    FILE *f = fopen((dir_ + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  QO_DIR *d = qo_dir(dir_.c_str(), QO_WANT_STAT);
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  for (unsigned i = 0; i < d->number_off_files; i++) {
    names.push_back(d->dir_entry[i].name);
    EXPECT_NE(d->dir_entry[i].mystat, nullptr);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.xml", "b.xml", "c", "four.bin"}));
  qo_dirend(d);

  d = qo_dir((dir_ + "/").c_str(), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->number_off_files, 6u);
  EXPECT_EQ(d->dir_entry[0].mystat, nullptr);
  qo_dirend(d);

  const std::string missing = dir_ + "/none";
  EXPECT_EQ(qo_dir(missing.c_str(), QO_WME), nullptr);
  EXPECT_EQ(g_file_captured.text,
            "Can't read dir of '" + missing + "' (OS errno 2 - " + errtext(ENOENT) + ")");
  for (const char *name : {"b.xml", "a.xml", "c"}) unlink((dir_ + "/" + name).c_str());
}

TEST(QoFileLimits, MaxOpenFilesNeverLowersTheLimit) {
  const unsigned current = qo_set_max_open_files(1);
  EXPECT_GE(current, 3u);
  EXPECT_EQ(qo_set_max_open_files(current), current);
}

}  // namespace

}  // namespace hostlib_qo_files_test
