#include "hostlib/library.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "hostlib/psi_noop.h"
#include "hostlib/qo_files.h"
#include "support/message_capture.h"

namespace hostlib_library_test {

namespace {

using Captured = vxltest::CapturedMessage;
Captured &g_captured = vxltest::captured_message();
constexpr auto capture_hook = vxltest::capture_message_hook;

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qo_init();
    saved_hook_ = error_handler_hook;
    error_handler_hook = capture_hook;
    g_captured = Captured();
  }
  void TearDown() override {
    error_handler_hook = saved_hook_;
    qo_error_unregister_all();
  }
  void (*saved_hook_)(unsigned int, const char *, int) = nullptr;
};

// Restarts the library with the environment variable set (or unset) as given.
void restart_with(const char *var, std::optional<std::string> value) {
  qo_end(0);
  if (value) {
    setenv(var, value->c_str(), 1);
  } else {
    unsetenv(var);
  }
  ASSERT_FALSE(qo_init());
  unsetenv(var);
}

TEST(LibraryInit, SecondInitReturnsAtOnceAndEndWithoutInitDoesNothing) {
  qo_end(0);
  EXPECT_FALSE(qo_init_done);
  qo_end(QO_CHECK_ERROR);  // not initialised: no effect
  EXPECT_FALSE(qo_init_done);
  EXPECT_FALSE(qo_init());
  EXPECT_TRUE(qo_init_done);
  qo_umask = 1;  // a second qo_init must not reset anything
  EXPECT_FALSE(qo_init());
  EXPECT_EQ(qo_umask, 1);
  qo_end(0);
  EXPECT_FALSE(qo_init_done);
  EXPECT_FALSE(qo_init());
}

TEST(LibraryInit, UmaskIsOctalWithLeadingZeroElseDecimal) {
  struct Case {
    std::optional<std::string> value;
    int expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0640},  {"022", 0622},
      {"18", 0622},          {"abc", 0600},
      {"  027", 0627},       {"\t\n077", 0677},
      {"0", 0600},           {"-5", 0600},
      {"08", 0600},          {"7", 0607},
      {"0777", 0777},        {"", 0600},
      {"99999999999", 0600}, {"2147483647", 2147483647},
      {"18abc", 0622},
  };
  for (const Case &c : cases) {
    restart_with("UMASK", c.value);
    EXPECT_EQ(qo_umask, c.expected) << (c.value ? *c.value : "<unset>");
  }
  restart_with("UMASK_DIR", std::nullopt);
  EXPECT_EQ(qo_umask_dir, 0750);
  restart_with("UMASK_DIR", "022");
  EXPECT_EQ(qo_umask_dir, 0722);
  restart_with("UMASK_DIR", "18");
  EXPECT_EQ(qo_umask_dir, 0722);
  restart_with("UMASK_DIR", "x");
  EXPECT_EQ(qo_umask_dir, 0700);
  EXPECT_EQ(qo_umask, 0640);
}

TEST(LibraryInit, HomeDirIsTakenFromHomeAndCutAt511Bytes) {
  const char *old_home = getenv("HOME");
  const std::string saved = old_home != nullptr ? old_home : "";
  restart_with("HOME", std::nullopt);
  EXPECT_EQ(home_dir, nullptr);

  qo_end(0);
  setenv("HOME", "/home/someone", 1);
  ASSERT_FALSE(qo_init());
  ASSERT_NE(home_dir, nullptr);
  EXPECT_STREQ(home_dir, "/home/someone");

  qo_end(0);
  const std::string long_home = "/" + std::string(700, 'h');
  setenv("HOME", long_home.c_str(), 1);
  ASSERT_FALSE(qo_init());
  ASSERT_NE(home_dir, nullptr);
  EXPECT_EQ(strlen(home_dir), 511u);

  qo_end(0);
  if (old_home != nullptr) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  qo_init();
}

TEST(LibraryInit, GlobalMutexesExistAndCarryNullHandles) {
  qo_init();
  for (qo_mutex_t *m : {&THR_LOCK_malloc, &THR_LOCK_open, &THR_LOCK_charset, &THR_LOCK_lock,
                        &THR_LOCK_qoisam, &THR_LOCK_qoisam_mmap, &THR_LOCK_heap, &THR_LOCK_net}) {
    EXPECT_EQ(m->m_psi, nullptr);
    EXPECT_EQ(qo_mutex_lock(m), 0);
    EXPECT_EQ(qo_mutex_unlock(m), 0);
  }
  EXPECT_FALSE(qo_thread_init());
}

void *errno_in_thread(void *arg) {
  int *seen = static_cast<int *>(arg);
  seen[0] = qo_errno();
  set_qo_errno(7);
  seen[1] = qo_errno();
  qo_thread_end();
  return nullptr;
}

TEST(LibraryErrno, ErrorNumberIsPerThread) {
  qo_init();
  set_qo_errno(5);
  int seen[2] = {-1, -1};
  qo_thread_handle thread;
  ASSERT_EQ(qo_thread_create(&thread, nullptr, errno_in_thread, seen), 0);
  ASSERT_EQ(qo_thread_join(&thread, nullptr), 0);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 7);
  EXPECT_EQ(qo_errno(), 5);
}

TEST_F(HookTest, NumberedMessageIsFormattedWithItsArguments) {
  qo_error(EE_STAT, ME_BELL, "/tmp/x", 2, "No such file or directory");
  EXPECT_EQ(g_captured.nr, static_cast<unsigned>(EE_STAT));
  EXPECT_EQ(g_captured.flags, ME_BELL);
  EXPECT_EQ(g_captured.text, "Can't get stat of '/tmp/x' (OS errno 2 - No such file or directory)");

  qo_error(EE_OUTOFMEMORY, 0, 4096u);
  EXPECT_EQ(g_captured.text, "Out of memory (Needed 4096 bytes)");
  qo_error(EE_CAPACITY_EXCEEDED, 0, 18446744073709551615ULL);
  EXPECT_EQ(g_captured.text, "Memory capacity exceeded (capacity 18446744073709551615 bytes)");
  qo_error(42, 0, 6ul);
  EXPECT_EQ(g_captured.text, "LoadLibrary(\"kernel32.dll\") failed: GetLastError returns 6.");
}

TEST_F(HookTest, UnregisteredOrEmptyNumbersGiveUnknownError) {
  for (int nr : {8, 0, -3, 92, 5000}) {
    qo_error(nr, 0, "unused");
    EXPECT_EQ(g_captured.text, "Unknown error " + std::to_string(nr));
    EXPECT_EQ(g_captured.nr, static_cast<unsigned>(nr));
  }
}

TEST_F(HookTest, MessagesAreCutAt511Bytes) {
  const std::string arg(2000, 'a');
  qo_error(43, 0, arg.c_str());
  EXPECT_EQ(g_captured.text, std::string(511, 'a'));
  qo_printf_error(77, "%s", 0, arg.c_str());
  EXPECT_EQ(g_captured.text, std::string(511, 'a'));
  EXPECT_EQ(g_captured.nr, 77u);
}

TEST_F(HookTest, MalformedUtf8BytesBecomeQuestionMarks) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"\xC3\x28", "?("},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC0\xAF", "??"},                 // overlong lead bytes
      {"\xE0\x80\xAF", "???"},            // overlong three-byte form
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xF4\x90\x80\x80", "????"},       // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", "?????"},  // five-byte form
      {"\x80\xBF", "??"},                 // lone continuation bytes
      {"\xE2\x82", "??"},                 // cut by the end of the text
      {"\xE2\x82x", "??x"},
      {"\xF0\x9F\x98", "???"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // the highest forms
  };
  for (const Case &c : cases) {
    qo_error(43, 0, c.in);
    EXPECT_EQ(g_captured.text, std::string(c.out) + ".") << c.in;
  }
}

TEST_F(HookTest, Utf8CleanupAppliesToASequenceCutAt511Bytes) {
  std::string arg(510, 'a');
  arg += "\xE2\x82\xAC";  // the euro sign straddles the cut
  qo_error(43, 0, arg.c_str());
  EXPECT_EQ(g_captured.text, std::string(510, 'a').append("?"));
}

TEST_F(HookTest, PrintfErrorAndMessageHandTextOver) {
  qo_printf_error(EE_UNKNOWN_CHARSET, "Error while parsing '%s': %s\n", 0, "/x/Index.xml", "bad");
  EXPECT_EQ(g_captured.nr, static_cast<unsigned>(EE_UNKNOWN_CHARSET));
  EXPECT_EQ(g_captured.text, "Error while parsing '/x/Index.xml': bad\n");
  qo_message(3, "ready text", ME_ERRORLOG);
  EXPECT_EQ(g_captured.text, "ready text");
  EXPECT_EQ(g_captured.flags, ME_ERRORLOG);
}

const char *range_100_200(int nr) {
  return nr == 150 ? "one fifty %d" : nr == 151 ? "" : nullptr;
}
const char *range_other(int) {
  return "other";
}

TEST_F(HookTest, RangesRegisterOnlyWithoutOverlap) {
  EXPECT_FALSE(qo_error_register(range_100_200, 100, 200));
  EXPECT_TRUE(qo_error_register(range_other, 100, 200));
  EXPECT_TRUE(qo_error_register(range_other, 150, 300));
  EXPECT_TRUE(qo_error_register(range_other, 50, 120));
  EXPECT_TRUE(qo_error_register(range_other, 200, 210));  // shares 200
  EXPECT_FALSE(qo_error_register(range_other, 92, 99));
  EXPECT_TRUE(qo_error_register(range_other, 50, 60));  // inside the built-in 1..91
  EXPECT_TRUE(qo_error_register(range_other, 91, 91));
  EXPECT_FALSE(qo_error_register(range_other, 201, 300));

  qo_error(150, 0, 7);
  EXPECT_EQ(g_captured.text, "one fifty 7");
  qo_error(151, 0);
  EXPECT_EQ(g_captured.text, "Unknown error 151");
  qo_error(152, 0);
  EXPECT_EQ(g_captured.text, "Unknown error 152");
  qo_error(95, 0);
  EXPECT_EQ(g_captured.text, "other");
  qo_error(EE_EOFERR, 0, "f", 0, "x");
  EXPECT_EQ(g_captured.text, "Unexpected EOF found when reading file 'f' (OS errno 0 - x)");

  EXPECT_TRUE(qo_error_unregister(100, 199));
  EXPECT_TRUE(qo_error_unregister(1, 91));  // the built-in range stays
  EXPECT_FALSE(qo_error_unregister(100, 200));
  qo_error(150, 0, 7);
  EXPECT_EQ(g_captured.text, "Unknown error 150");

  qo_error_unregister_all();
  EXPECT_EQ(qo_errmsgs_list, &qo_errmsgs_globerrs);
  EXPECT_EQ(qo_errmsgs_globerrs.next, nullptr);
  qo_error(95, 0);
  EXPECT_EQ(g_captured.text, "Unknown error 95");
  EXPECT_FALSE(qo_error_register(range_other, 92, 99));
}

TEST(LibraryMessages, DefaultHookWritesBaseNameColonTextNewline) {
  qo_init();
  const char *saved = qo_progname;
  qo_progname = "/usr/bin/prog";
  testing::internal::CaptureStderr();
  qo_error(EE_GETWD, 0, 13, "Permission denied");
  qo_message(0, "x", ME_BELL);
  qo_progname = "plain";
  qo_message(0, "y", 0);
  qo_progname = nullptr;
  qo_message(0, "z", 0);
  const std::string err = testing::internal::GetCapturedStderr();
  qo_progname = saved;
  EXPECT_EQ(err,
            "prog: Can't get working directory (OS errno 13 - Permission denied)\n"
            "\aprog: x\nplain: y\nz\n");
}

TEST(LibraryMessages, LocalMessagesCarryTheirLevel) {
  qo_init();
  const char *saved = qo_progname;
  qo_progname = "p";
  testing::internal::CaptureStderr();
  qo_message_local(ERROR_LEVEL, EE_DISK_FULL_WITH_RETRY_MSG, "/d/f", 28, "No space left on device",
                   60, 600);
  qo_message_local(WARNING_LEVEL, EE_OPEN_WARNING, 1, 2);
  qo_message_local(INFORMATION_LEVEL, 43, "info");
  qo_message_local(SYSTEM_LEVEL, 43, "sys");
  const std::string err = testing::internal::GetCapturedStderr();
  qo_progname = saved;
  EXPECT_EQ(err,
            "p: [ERROR] Disk is full writing '/d/f' (OS errno 28 - No space left on device). "
            "Waiting for someone to free space... Retry in 60 secs. Message reprinted in 600 "
            "secs.\n"
            "p: [Warning] Warning: 1 files and 2 streams are left open\n"
            "p: [Note] info.\n"
            "p: [Note] sys.\n");
}

TEST(LibraryMessages, StrerrorGivesPlatformAndHandlerTexts) {
  char buf[128];
  EXPECT_STREQ(qo_strerror(buf, sizeof(buf), ENOENT), strerror(ENOENT));
  EXPECT_STREQ(qo_strerror(buf, sizeof(buf), 125), "Undefined handler error 125");
  EXPECT_STREQ(qo_strerror(buf, sizeof(buf), 129), "Undefined handler error 129");
  EXPECT_STREQ(qo_strerror(buf, sizeof(buf), HA_ERR_FILE_TOO_SHORT), "The file is too short");
  EXPECT_GT(strlen(qo_strerror(buf, sizeof(buf), 120)), 0u);
  EXPECT_GT(strlen(qo_strerror(buf, sizeof(buf), 208)), 0u);
  char small[6];
  EXPECT_STREQ(qo_strerror(small, sizeof(small), 125), "Undef");
  EXPECT_STREQ(qo_strerror(small, sizeof(small), ENOENT), std::string(strerror(ENOENT), 5).c_str());
}

TEST(LibraryEnd, CheckErrorWarnsAboutFilesLeftOpen) {
  qo_end(0);
  ASSERT_FALSE(qo_init());
  const int fd = qo_open("/dev/null", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  const char *saved = qo_progname;
  qo_progname = "prog";
  testing::internal::CaptureStderr();
  qo_end(QO_CHECK_ERROR | QO_GIVE_INFO);
  const std::string err = testing::internal::GetCapturedStderr();
  qo_progname = saved;
  EXPECT_EQ(err.rfind("prog: Warning: 1 files and 0 streams are left open\n", 0), 0u) << err;
  EXPECT_NE(err.find("\nUser time "), std::string::npos);
  EXPECT_NE(err.find("Voluntary context switches "), std::string::npos);
  // The registry is gone with qo_end; the descriptor is still the caller's to close.
  close(fd);
  file_info::CountFileClose(FILE_BY_OPEN);
  ASSERT_FALSE(qo_init());
  EXPECT_EQ(qo_file_opened, 0u);
}

}  // namespace

}  // namespace hostlib_library_test
