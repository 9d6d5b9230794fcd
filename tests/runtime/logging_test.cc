#include "base/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/node_config.h"
#include "support/json_check.h"
#include "support/process.h"

namespace runtime_logging_test {

namespace {

using vxltest::ReadFile;
using vxltest::SplitLines;

ub8 fake_now = 1700000000;
ub8 FakeClock() {
  return fake_now;
}

// Starts the logger on a file in a fresh directory; ends it and restores the
// process-wide state afterwards.
class Logger : public testing::Test {
 protected:
  void SetUp() override {
    fake_now = 1700000000;
    vxlmlog_set_clock(FakeClock);
    path_ = dir_.File("node.log");
  }
  void TearDown() override {
    // A test's configuration is its own local: forgotten before the closing lines are logged.
    vxlmrt_set_global_cfg(nullptr);
    vxlglog_fini(nullptr);
    vxlmlog_set_clock(nullptr);
  }
  rt_error_t Start(const char *list, ub1 format = VXLMLOG_FORMAT_PLAIN,
                   const char *cluster = nullptr, ub8 size_mb = 0, ub8 minutes = 0) {
    snprintf(list_, sizeof(list_), "%s", list);
    vxlglog_params_t p = {};
    p.log_output_file_vxlgrtb_params = path_.c_str();
    p.log_verbosity_params = list_;
    p.log_rotation_sizelimit_params = size_mb;
    p.log_rotation_timelimit_params = minutes;
    p.analytics_cluster_id = cluster;
    p.log_format = format;
    rt_error_t rc = vxlglog_init(nullptr, &p);
    // Start-up writes its own lines; the tests look only at theirs. The file
    // is open for appending, so later lines start at offset 0.
    if (rc == RT_OK) truncate(path_.c_str(), 0);
    return rc;
  }
  std::vector<std::string> Lines() { return SplitLines(ReadFile(path_)); }

  vxltest::TempDir dir_;
  std::string path_;
  char list_[VXLGLOG_USER_PARAMS_MAXLEN];
};

TEST_F(Logger, PlainLineFormat) {
  ASSERT_EQ(Start("*|*|logfile"), RT_OK);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "hello %d", 42);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "from main");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "note");
  vxlglog_log(VXLGLOG_SYSTEM, VXLGLOG_RUNTIME_COMP, "system");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string stamp = R"(^\d{4}-(0[1-9]|1[0-2])-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z 1 )";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp + R"(\[Warning\] \[QO-011071\] \[Network\] hello 42$)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(stamp + R"(\[ERROR\] \[QO-011071\] \[Main\] from main$)")))
      << lines[1];
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(stamp + R"(\[Note\] \[QO-011071\] \[Data\] note$)")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(stamp + R"(\[System\] \[QO-011071\] \[RuntimeSystem\] system$)")))
      << lines[3];
}

// A line's time is one clock reading: its seconds and microseconds both come from the one
// timespec, so a reading just before or just after a second's end keeps its own second.
TEST(LogStamp, SecondsAndMicrosecondsComeFromOneReading) {
  const struct {
    struct timespec now;
    const char *stamp;
  } cases[] = {
      {{1798469265, 983993000}, "2026-12-28T14:47:45.983993Z"},
      {{1798469265, 999999999}, "2026-12-28T14:47:45.999999Z"},
      {{1798469266, 1359000}, "2026-12-28T14:47:46.001359Z"},
      {{0, 0}, "1970-01-01T00:00:00.000000Z"},
      {{951868799, 500}, "2000-02-29T23:59:59.000000Z"},
      {{951868800, 1000}, "2000-03-01T00:00:00.000001Z"},
  };
  for (const auto &c : cases) {
    char stamp[VXLMLOG_STAMP_SIZE];
    vxlmlog_format_stamp(&c.now, stamp);
    EXPECT_STREQ(stamp, c.stamp);
  }
}

TEST_F(Logger, DefaultListWritesNoteV4AndAboveButNotNote) {
  ASSERT_EQ(Start("*|NOTEV4|logfile,*|WARN|logfile,*|ERROR|logfile,*|SYSTEM|logfile"), RT_OK);
  for (int comp = 0; comp < 12; ++comp) {
    auto id = static_cast<vxlglog_comp_id>(comp);
    vxlglog_log_internal(VXLGLOG_NOTE, id, "hidden");
    vxlglog_log_internal(VXLGLOG_NOTEV4, id, "v4");
    vxlglog_log_internal(VXLGLOG_WARNING, id, "warn");
    vxlglog_log_internal(VXLGLOG_ERROR, id, "error");
    vxlglog_log_internal(VXLGLOG_SYSTEM, id, "system");
  }
  std::string text = ReadFile(path_);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(Lines().size(), 12u * 4u);
}

// A repeated line reads as that many single calls would write it, in both formats; a count
// of zero or a disabled cell writes nothing.
TEST_F(Logger, RepeatedLineWritesOneLinePerCount) {
  for (ub1 format : {VXLMLOG_FORMAT_PLAIN, VXLMLOG_FORMAT_TPX}) {
    SCOPED_TRACE(static_cast<int>(format));
    ASSERT_EQ(Start("*|WARN|logfile,DATA|INFO|logfile", format), RT_OK);
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "one %d", 1);
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, 3, " row %s ", "kept");
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, 0, "none");
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_NET_COMP, 4, "hidden");
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "last");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    const std::string want = format == VXLMLOG_FORMAT_PLAIN ? "[Note] [QO-011071] [Data]  row kept "
                                                            : "\"msg\":\" row kept \"}";
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NE(lines[i].find(want), std::string::npos) << lines[i];
      EXPECT_EQ(lines[i].size() - lines[i].find(want), want.size()) << lines[i];
    }
    EXPECT_NE(lines[0].find("one 1"), std::string::npos);
    EXPECT_NE(lines[4].find("last"), std::string::npos);
    EXPECT_EQ(ReadFile(path_).find("hidden"), std::string::npos);
    EXPECT_EQ(ReadFile(path_).find("none"), std::string::npos);
    vxlglog_fini(nullptr);
  }
}

struct ListCase {
  const char *list;
  rt_error_t rc;
  // Cells expected set, as "COMP/SEV" ids; "all" and "none" for the whole matrix.
  std::vector<std::pair<int, int>> cells;
  bool all = false;
  bool limits_taken = true;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ListCase &c, std::ostream *os) {
  *os << c.list;
}

class VerbosityList : public Logger, public testing::WithParamInterface<ListCase> {};

TEST_P(VerbosityList, FillsMatrix) {
  const ListCase &c = GetParam();
  snprintf(list_, sizeof(list_), "%s", c.list);
  vxlglog_params_t p = {};
  p.log_verbosity_params = list_;
  p.log_rotation_timelimit_params = 1;
  EXPECT_EQ(vxlmlog_parse_verbosity_params(&p), c.rc) << c.list;
  for (int comp = 0; comp < 16; ++comp) {
    for (int sev = 0; sev < 10; ++sev) {
      bool on = vxlglog_get_target_by_severity_component(static_cast<vxlglog_comp_id>(comp), sev);
      bool want = c.all;
      for (auto [wc, ws] : c.cells) want = want || (wc == comp && ws == sev);
      EXPECT_EQ(on, want) << c.list << " cell " << comp << "/" << sev;
    }
  }
  // Rotation limits are taken over only when the whole list was read.
  ASSERT_EQ(vxlmlog_init_low_level(path_.c_str()), RT_OK);
  vxlglog_params_t start = {};
  ASSERT_EQ(vxlglog_init(nullptr, nullptr), RT_OK);
  (void)start;
  fake_now += 3600;
  if (c.rc == RT_OK) {
    EXPECT_EQ(vxlglog_check_logrotation() != 0, c.limits_taken) << c.list;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logger, VerbosityList,
    testing::Values(ListCase{"*|*|x", RT_OK, {}, true},
                    ListCase{"*|*|x,NET|WARN|y", RT_ERR_BADPARAM, {}, true},
                    ListCase{"NET|WARN|a,NET|WARN|b", RT_ERR_BADPARAM, {}, true},
                    ListCase{"NET|WARN|a,NET|ERROR|b", RT_OK, {{11, 4}, {11, 5}}},
                    ListCase{"NET|*|a,*|WARN|b", RT_ERR_BADPARAM, {}, true},
                    ListCase{"Net|WARN|a", RT_ERR_BADPARAM, {}, true},
                    ListCase{"NET|warn|a", RT_ERR_BADPARAM, {}, true},
                    ListCase{"NET|WARN|a,BOGUS|WARN|a", RT_ERR_BADPARAM, {}, true},
                    ListCase{"NET|WARN|a,MAIN|INFO", RT_ERR_BADPARAM, {{11, 4}}},
                    ListCase{"NET", RT_ERR_BADPARAM, {}},
                    ListCase{"|||,NET|WARN|a", RT_OK, {}, false, false},
                    ListCase{"NET|WARN|a,||,MAIN|INFO|a", RT_OK, {{11, 4}}, false, false},
                    ListCase{",,,,", RT_OK, {}}, ListCase{"", RT_OK, {}},
                    ListCase{",,MAIN|INFO|x||extra|words,,,LOG|MIN|y", RT_OK, {{0, 2}, {1, 0}}},
                    ListCase{"TIMER|TRACE|t,SCHED|NOTEV4|t,ERR|SYSTEM|t,QCOMP|*|t",
                             RT_OK,
                             {{8, 1},
                              {9, 3},
                              {10, 6},
                              {6, 0},
                              {6, 1},
                              {6, 2},
                              {6, 3},
                              {6, 4},
                              {6, 5},
                              {6, 6},
                              {6, 7},
                              {6, 8},
                              {6, 9}}}));

TEST_F(Logger, InvalidListFailsStartUpWithMessageOnStandardStream) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Start("NET|WARN|a,NET|WARN|b"), RT_ERR_LOG_INIT_FAIL);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find(
          "[ERROR] [QO-011071] [Main] Invalid verbosity parameter passed to initialize logging"),
      std::string::npos)
      << err;
  EXPECT_EQ(access(path_.c_str(), F_OK), -1);  // no log file opened
}

TEST_F(Logger, WithoutFileLinesGoToStandardErrorWhenRedirected) {
  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal";
  path_.clear();
  vxlglog_params_t p = {};
  snprintf(list_, sizeof(list_), "*|*|x");
  p.log_verbosity_params = list_;
  ASSERT_EQ(vxlglog_init(nullptr, &p), RT_OK);
  testing::internal::CaptureStderr();
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "to stderr");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ERROR] [QO-011071] [HA] to stderr\n"), std::string::npos) << err;
}

// The length of the text in front of the message for one line.
size_t PrefixLength(const std::string &line, const std::string &msg) {
  return line.size() - msg.size();
}

TEST_F(Logger, PlainComposedFormatOf1023CharactersFitsOneMoreDoesNot) {
  ASSERT_EQ(Start("*|*|x"), RT_OK);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "probe");
  size_t prefix = PrefixLength(Lines().at(0), "probe");
  // prefix + format + "\n" = 1023 characters fits the 1024-byte buffer.
  std::string fits(1023 - prefix - 1, 'a');
  std::string over = fits + "b";
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, fits.c_str(), 0);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, over.c_str(), 0);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size() + 1, 1023u);
  EXPECT_EQ(lines[1].substr(prefix), fits);
  EXPECT_EQ(lines[2].substr(27, prefix - 27),
            lines[1].substr(27, prefix - 27));  // prefix kept, after the time
  EXPECT_EQ(lines[2].substr(prefix), "[Too small buffer for log]");
}

TEST_F(Logger, ShortFormatWithHugeArgumentsIsWrittenWhole) {
  for (ub1 format : {VXLMLOG_FORMAT_PLAIN, VXLMLOG_FORMAT_TPX}) {
    vxlglog_fini(nullptr);
    unlink(path_.c_str());
    ASSERT_EQ(Start("*|*|x", format), RT_OK);
    std::string big(6000, 'z');
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "<%s>", big.c_str());
    std::string text = ReadFile(path_);
    EXPECT_NE(text.find("<" + big + ">"), std::string::npos);
  }
}

TEST_F(Logger, TpxLinesAreValidJsonWithExpectedMembers) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_TPX), RT_OK);
  const std::string tricky =
      "quote\" back\\ tab\t nl\n cr\r bell\x07 pct%% utf8 \xc3\xa9 bad \xff\xc3 end";
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "%s", tricky.c_str());
  vxlon_cfg_t cfg = {7, 0, 0, VXLON_LEVEL_DOMAIN, VXLON_ROLE_ACTIVE};
  vxlmrt_set_global_cfg(&cfg);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "after %s", "bootstrap");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) {
    vxltest::JsonObject obj;
    std::string err;
    ASSERT_TRUE(vxltest::ParseJson(line, &obj, &err)) << err << ": " << line;
    EXPECT_EQ(obj.members.count("analyticsClusterId"), 0u);
    EXPECT_EQ(obj.members["coreid"], "1");
    EXPECT_FALSE(obj.is_string["ts"]);
  }
  vxltest::JsonObject first, second;
  vxltest::ParseJson(lines[0], &first, nullptr);
  vxltest::ParseJson(lines[1], &second, nullptr);
  EXPECT_EQ(first.members["nodeId"], "-1");
  EXPECT_EQ(first.members["severity"], "Warning");
  EXPECT_EQ(first.members["component"], "Network");
  EXPECT_EQ(first.members["msg"],
            "quote\" back\\ tab\t nl\n cr\r bell\x07 pct%% utf8 \xc3\xa9 bad \xc3\xbf\xc3\x83 end");
  EXPECT_EQ(second.members["nodeId"], "7");
  EXPECT_EQ(second.members["component"], "Main");
  EXPECT_EQ(second.members["msg"], "after bootstrap");
  // Keys in a fixed order: ts, nodeId, coreid, severity, component, msg.
  EXPECT_EQ(lines[1].rfind("{\"ts\":", 0), 0u);
  EXPECT_NE(lines[1].find(",\"nodeId\":7,\"coreid\":1,\"severity\":\"ERROR\",\"component\":"
                          "\"Main\",\"msg\":\"after "
                          "bootstrap\"}"),
            std::string::npos);
}

TEST_F(Logger, TpxClusterIdIsLiteralAndEscaped) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_TPX, "c%s\"%n"), RT_OK);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "msg");
  vxltest::JsonObject obj;
  std::string line = Lines().at(0);
  ASSERT_TRUE(vxltest::ParseJson(line, &obj, nullptr)) << line;
  EXPECT_EQ(obj.members["analyticsClusterId"], "c%s\"%n");
  EXPECT_EQ(line.find("{\"ts\":"), 0u);
  EXPECT_LT(line.find("\"analyticsClusterId\""), line.find("\"nodeId\""));
}

TEST_F(Logger, TpxEmptyClusterIdHasNoMember) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_TPX, ""), RT_OK);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "msg");
  EXPECT_EQ(ReadFile(path_).find("analyticsClusterId"), std::string::npos);
}

TEST_F(Logger, TpxTooLongFormatKeepsPrefixAndStaysJson) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_TPX, "cluster"), RT_OK);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "probe");
  size_t prefix = PrefixLength(Lines().at(0), "probe\"}");
  std::string fits(1023 - prefix - 3, 'a');  // closing "}\n
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, fits.c_str(), 0);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, (fits + "b").c_str(), 0);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size() + 1, 1023u);
  vxltest::JsonObject obj;
  ASSERT_TRUE(vxltest::ParseJson(lines[2], &obj, nullptr));
  EXPECT_EQ(obj.members["msg"], "[Too small buffer for log]");
  EXPECT_EQ(obj.members["analyticsClusterId"], "cluster");
}

TEST_F(Logger, ComponentLevelHoldsBackLowerSeverities) {
  ASSERT_EQ(Start("*|*|x"), RT_OK);
  vxlglog_component_t *ha = vxlglog_get_component_byid(VXLGLOG_HA_COMP);
  ASSERT_NE(ha, nullptr);
  vxlglog_set_severity(VXLGLOG_WARNING, ha);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "below");
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_HA_COMP, "at");
  std::string text = ReadFile(path_);
  EXPECT_EQ(text.find("below"), std::string::npos);
  EXPECT_NE(text.find("at"), std::string::npos);
}

TEST_F(Logger, ComponentRegistry) {
  EXPECT_EQ(vxlglog_get_component_byid(VXLGLOG_NET_COMP), nullptr);  // before start-up
  ASSERT_EQ(Start("*|*|x"), RT_OK);
  EXPECT_EQ(vxlglog_get_component_byid(VXLGLOG_NO_FORMAT), nullptr);
  vxlglog_component_t *net = vxlglog_get_component_byid(VXLGLOG_NET_COMP);
  ASSERT_NE(net, nullptr);
  EXPECT_STREQ(net->name_vxlglog_component, "Network");
  EXPECT_EQ(net->nameLength_vxlglog_component, 7u);
  EXPECT_EQ(net->target_mask_vxlglog_component, VXLGLOG_FILE);
  EXPECT_EQ(vxlglog_get_component_byname("Timer"), vxlglog_get_component_byid(VXLGLOG_TIMER_COMP));
  EXPECT_EQ(vxlglog_get_component_byid(static_cast<vxlglog_comp_id>(12)), nullptr);
  // A duplicate name is refused.
  EXPECT_EQ(vxlglog_new_component("Network", 0, VXLGLOG_FILE), nullptr);
  EXPECT_NE(ReadFile(path_).find("Insertion of new component Network failed!"), std::string::npos);
  // A new name takes the first free slot (12).
  vxlglog_component_t *extra = vxlglog_new_component("Extra", 0, VXLGLOG_FILE);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(vxlglog_get_component_byid(static_cast<vxlglog_comp_id>(12)), extra);
  EXPECT_EQ(vxlglog_set_target(extra, VXLGLOG_MEMORY), RT_ERR_LOG_INIT_FAIL);
  EXPECT_EQ(vxlglog_set_target(extra, VXLGLOG_STDERR), RT_OK);
  EXPECT_EQ(vxlglog_set_target(nullptr, VXLGLOG_FILE), RT_ERR_LOG_INIT_FAIL);
}

TEST_F(Logger, WordLookups) {
  EXPECT_EQ(vxlmlog_get_severity_byname("MIN"), 0);
  EXPECT_EQ(vxlmlog_get_severity_byname("INFO"), 2);
  EXPECT_EQ(vxlmlog_get_severity_byname("SYSTEM"), 6);
  EXPECT_EQ(vxlmlog_get_severity_byname("Note"), -1);
  EXPECT_EQ(vxlmlog_get_severity_byname(nullptr), -1);
  EXPECT_EQ(vxlglog_get_componentid_byname("MAIN"), 0);
  EXPECT_EQ(vxlglog_get_componentid_byname("NET"), 11);
  EXPECT_EQ(vxlglog_get_componentid_byname("*"), -1);
  EXPECT_STREQ(loglevel_number_to_literal(0), "Default");
  EXPECT_STREQ(loglevel_number_to_literal(1), "Default");
  EXPECT_STREQ(loglevel_number_to_literal(3), "Note");
  EXPECT_STREQ(loglevel_number_to_literal(9), "Default");
}

TEST_F(Logger, TransportWarningsBypassTheMatrix) {
  ASSERT_EQ(Start("MAIN|ERROR|x"), RT_OK);
  vxlglog_fipc_log_internal(nullptr, 4, "f.c", 1, "fn", "transport %s", "warning");
  vxlglog_fipc_log_internal(nullptr, 5, "f.c", 1, "fn", "transport %s", "error");
  vxlglog_fipc_log_internal(nullptr, 3, "f.c", 1, "fn", "transport %s", "info");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[Warning] [QO-011071] [Network] transport warning"), std::string::npos);
  EXPECT_NE(lines[1].find("[ERROR] [QO-011071] [Network] transport error"), std::string::npos);
}

TEST_F(Logger, RotatesByAge) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 0, 1), RT_OK);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "before");
  fake_now += 59;
  vxlglog_rotate_log();
  EXPECT_EQ(access((path_ + "_1700000059.log").c_str(), F_OK), -1);
  fake_now += 1;
  vxlglog_rotate_log();
  std::string rotated = path_ + "_1700000060.log";
  EXPECT_NE(ReadFile(rotated).find("before"), std::string::npos);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "after");
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_NE(ReadFile(path_).find("after"), std::string::npos);
  // The age counts from the last rotation.
  fake_now += 59;
  EXPECT_EQ(vxlglog_check_logrotation(), FALSE);
  fake_now += 1;
  EXPECT_EQ(vxlglog_check_logrotation(), TRUE);
}

TEST_F(Logger, RotatesBySize) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 1, 0), RT_OK);
  std::string chunk(900, 'q');
  vxlglog_rotate_log();
  EXPECT_EQ(Lines().size(), 0u);
  for (int i = 0; i < 1200; ++i) vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "%s", chunk.c_str());
  fake_now += 5;
  vxlglog_rotate_log();
  EXPECT_GE(ReadFile(path_ + "_1700000005.log").size(), 1048576u);
  EXPECT_EQ(ReadFile(path_).size(), 0u);
}

TEST_F(Logger, MissingFileRotatesOnlyWithSizeLimit) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 0, 0), RT_OK);
  unlink(path_.c_str());
  vxlglog_rotate_log();
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "into the deleted file");
  EXPECT_EQ(access(path_.c_str(), F_OK), -1);

  vxlglog_fini(nullptr);
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 100, 0), RT_OK);
  unlink(path_.c_str());
  vxlglog_limit_reset();  // an earlier test's line of this kind is not held against this one
  testing::internal::CaptureStderr();
  vxlglog_rotate_log();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Log file not found. Triggering the log rotation\n"), std::string::npos);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "into the new file");
  EXPECT_NE(ReadFile(path_).find("into the new file"), std::string::npos);
}

ub8 limiter_ms = 0;
ub8 LimiterClock() {
  return limiter_ms;
}

// A log whose folder is gone cannot be made again: every query's end finds it missing. Standard
// error hears of it once a second, with the count of the lines held back.
TEST_F(Logger, MissingFolderIsReportedOnceASecondWithACount) {
  limiter_ms = 100000;
  vxlglog_limit_set_clock(LimiterClock);
  vxlglog_limit_reset();
  const std::string folder = dir_.File("logs");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  path_ = folder + "/node.log";
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 100, 0), RT_OK);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) vxlglog_rotate_log();  // two lines' worth each
  vxlglog_limit_sweep();                               // within the second: nothing more
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Log file not found. Triggering the log rotation\n");
  limiter_ms += 1000;
  testing::internal::CaptureStderr();
  vxlglog_limit_sweep();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "\xE2\x80\xA6 and 199 more like it: Log file not found. Triggering the log "
            "rotation\n");
  // The next line after a quiet second is written again, as the first was.
  limiter_ms += 1000;
  testing::internal::CaptureStderr();
  vxlglog_rotate_log();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Log file not found. Triggering the log rotation\n");
  testing::internal::CaptureStderr();
  vxlglog_fini(nullptr);  // what is held back is written before the end
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\xE2\x80\xA6 and 1 more like it: Log file not found"), std::string::npos)
      << err;
  vxlglog_limit_set_clock(nullptr);
  vxlglog_limit_reset();
  path_ = dir_.File("node.log");
  ASSERT_EQ(Start("*|*|x"), RT_OK);  // the fixture ends a running logger
}

// Every query's end retries a rotation that failed; the failure is logged once a second.
TEST_F(Logger, FailedRenameKeepsTheOldStreamAndRetries) {
  // The log's name fits a directory entry, its rotated name ("_<seconds>" more) does not: the
  // rename fails.
  path_ = dir_.File(std::string(NAME_MAX - 8, 'n') + ".log");
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 0, 1), RT_OK);
  const std::string failed =
      "[ERROR] [QO-011071] [LoggingComp] Rotation failed while renaming the current log file";
  fake_now += 60;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) vxlglog_rotate_log();
  // The log file is there: its rename failed for another cause than a missing file.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "still here");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(failed), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("still here"), std::string::npos) << lines[1];
  // The last rotation time did not move, so the next check tries again.
  fake_now += 1;
  EXPECT_EQ(vxlglog_check_logrotation(), TRUE);
  vxlglog_rotate_log();
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find(failed), std::string::npos) << lines[2];
}

// The rotated name takes the suffix of the file name, never text after a dot in a folder's
// name; a file name without a suffix gives rotated names without one. Each case rotates twice
// within one second.
TEST_F(Logger, RotatedNamesTakeTheFileNamesSuffix) {
  const struct {
    const char *folder, *file, *first, *second;
  } cases[] = {
      {"x.d", "node", "node_1700000000", "node_1700000000_1"},
      {"y.d", "node.log", "node.log_1700000000.log", "node.log_1700000000_1.log"},
      {"a.b.c", "n.tar.gz", "n.tar.gz_1700000000.gz", "n.tar.gz_1700000000_1.gz"},
      {"plain", ".hidden", ".hidden_1700000000.hidden", ".hidden_1700000000_1.hidden"},
  };
  const std::string chunk(1000, 's');
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.file);
    const std::string folder = dir_.File(c.folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    path_ = folder + "/" + c.file;
    ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 1, 0), RT_OK);
    testing::internal::CaptureStderr();
    for (int r = 0; r < 2; ++r) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "file %d", r);
      for (int i = 0; i < 1100; ++i)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "%s", chunk.c_str());
      vxlglog_rotate_log();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int r = 0;
    for (const char *name : {c.first, c.second}) {
      std::vector<std::string> lines = SplitLines(ReadFile(folder + "/" + name));
      ASSERT_EQ(lines.size(), 1101u) << name;
      EXPECT_NE(lines[0].find("file " + std::to_string(r++)), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFile(path_).size(), 0u);
    std::vector<std::string> entries;
    for (const auto &e : std::filesystem::directory_iterator(folder))
      entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = {c.file, c.first, c.second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    vxlglog_fini(nullptr);
  }
}

TEST_F(Logger, ConcurrentWritersKeepLinesWholeAcrossRotation) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_TPX, nullptr, 0, 1), RT_OK);
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "writer %d line %d", t, i);
    });
  }
  for (int r = 0; r < 3; ++r) {
    fake_now += 60;  // each rotation gets its own name
    vxlglog_rotate_log();
  }
  for (std::thread &w : writers) w.join();
  vxlglog_fini(nullptr);  // its closing line is not a writer's
  size_t total = 0;
  for (const std::string &file :
       {path_, path_ + "_1700000060.log", path_ + "_1700000120.log", path_ + "_1700000180.log"}) {
    for (const std::string &line : SplitLines(ReadFile(file))) {
      std::string err;
      EXPECT_TRUE(vxltest::ParseJson(line, nullptr, &err)) << err << ": " << line;
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<size_t>(kThreads * kLines) + 1);
}

// Rotations within one second each get a file of their own: the first the second's name, the
// later ones that name with a count, none replacing an earlier one.
TEST_F(Logger, RotationsWithinOneSecondKeepEveryFile) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 1, 0), RT_OK);
  std::string chunk(1000, 'r');
  const std::string names[] = {path_ + "_1700000000.log", path_ + "_1700000000_1.log",
                               path_ + "_1700000000_2.log"};
  for (int r = 0; r < 3; ++r) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "file %d", r);
    for (int i = 0; i < 1100; ++i)
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "%s", chunk.c_str());
    vxlglog_rotate_log();
  }
  for (int r = 0; r < 3; ++r) {
    std::string text = ReadFile(names[r]);
    EXPECT_GE(text.size(), 1048576u) << names[r];
    std::vector<std::string> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 1101u) << names[r];
    EXPECT_NE(lines[0].find("file " + std::to_string(r)), std::string::npos) << names[r];
  }
  EXPECT_EQ(ReadFile(path_).size(), 0u);
}

// Limits too large to count in bytes or seconds mean "never", not a product that wrapped to a
// small limit and rotates at every check.
TEST_F(Logger, HugeLimitsNeverRotate) {
  const struct {
    ub8 size_mb, minutes;
  } cases[] = {
      {1ull << 44, 0},                 // times 1 MiB is 2^64
      {~0ull, 0},                      // the largest -b
      {0, 307445734561825861ull},      // times 60 wraps to 44 seconds
      {0, ~0ull},                      // the largest -d
      {(1ull << 44) + 1, 1ull << 60},  // both
  };
  for (const auto &c : cases) {
    ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, c.size_mb, c.minutes), RT_OK);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "kept");
    fake_now += 3600;
    EXPECT_EQ(vxlglog_check_logrotation(), FALSE) << c.size_mb << " MiB, " << c.minutes << " min";
    vxlglog_rotate_log();
    EXPECT_NE(ReadFile(path_).find("kept"), std::string::npos);
    vxlglog_fini(nullptr);
    unlink(path_.c_str());
  }
}

// Cores log and rotate at once, as worker cores do when their queries end: every line lands
// exactly once, whole, in the rotated files or the live one, and each rotated file was
// rotated for its size.
TEST_F(Logger, ConcurrentWritersAndRotatorsLoseNoLine) {
  ASSERT_EQ(Start("*|*|x", VXLMLOG_FORMAT_PLAIN, nullptr, 1, 0), RT_OK);
  constexpr int kWriters = 4, kLines = 6000, kLinesPerQuery = 100;
  const std::string pad(200, 'p');
  std::atomic<int> writing{kWriters};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([t, &pad, &writing] {
      for (int i = 0; i < kLines; ++i) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "writer %d line %d %s", t, i, pad.c_str());
        if (i % kLinesPerQuery == kLinesPerQuery - 1) vxlglog_rotate_log();
      }
      writing.fetch_sub(1);
    });
  }
  // And a core that ends queries without logging.
  threads.emplace_back([&writing] {
    while (writing.load() > 0) vxlglog_rotate_log();
  });
  for (std::thread &t : threads) t.join();
  vxlglog_fini(nullptr);  // its closing line is not a writer's

  std::vector<std::vector<bool>> seen(kWriters, std::vector<bool>(kLines, false));
  const std::regex line_re(
      R"(^\S+ \d+ \[ERROR\] \[QO-011071\] \[Qexec\] writer (\d+) line (\d+) p{200}$)");
  int rotated = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
    std::string file = entry.path().string();
    ASSERT_EQ(file.rfind(path_, 0), 0u) << file;
    std::string text = ReadFile(file);
    if (file != path_) {
      ++rotated;
      EXPECT_TRUE(
          std::regex_match(file.substr(path_.size()), std::regex(R"(_1700000000(_\d+)?\.log)")))
          << file;
      EXPECT_GE(text.size(), 1048576u) << file;
      EXPECT_LT(text.size(), 1048576u + kWriters * kLinesPerQuery * 300) << file;
    }
    for (const std::string &line : SplitLines(text)) {
      std::smatch m;
      if (line.find("closing the log file") != std::string::npos) continue;
      ASSERT_TRUE(std::regex_match(line, m, line_re)) << file << ": " << line;
      int t = std::stoi(m[1]), i = std::stoi(m[2]);
      ASSERT_TRUE(t < kWriters && i < kLines) << line;
      EXPECT_FALSE(seen[t][i]) << "twice: " << line;
      seen[t][i] = true;
    }
  }
  // About 5.9 MiB of lines; a file grows past the limit by fewer than kLinesPerQuery lines of
  // each writer before one of them rotates it.
  EXPECT_GE(rotated, 4);
  int lost = 0;
  std::string first_lost;
  for (int t = 0; t < kWriters; ++t) {
    for (int i = 0; i < kLines; ++i) {
      if (seen[t][i]) continue;
      if (lost++ == 0) first_lost = "writer " + std::to_string(t) + " line " + std::to_string(i);
    }
  }
  EXPECT_EQ(lost, 0) << "first lost: " << first_lost;
}

}  // namespace

}  // namespace runtime_logging_test
