// What a started vxlserver writes to its log, read back from the real files.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/json_check.h"
#include "support/process.h"

namespace server_node_logging_test {

namespace {

using vxltest::ReadFile;
using vxltest::SplitLines;

TEST(NodeLog, VerboseBoxAndConfigurationAppearWhenInfoIsOn) {
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY,
      {"-v", "-n", "7", "-c", "4", "-H", "64", "-p", "5123", "-d", "30", "-q", "MAIN|INFO|x"}, 6);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Before the logger starts every cell is on, so the box shows either way.
  for (const char *text :
       {"[Note] [QO-011071] [Main] +---------------------------------------------+\n",
        "[Note] [QO-011071] [Main] |                    VEXAL                    |\n",
        "[Note] [QO-011071] [Main]   Configuration\n",
        "[Note] [QO-011071] [Main]   Heap Size (MB)                  64\n",
        "[Note] [QO-011071] [Main]   VEXAL Node                       7\n",
        "[Note] [QO-011071] [Main]   Number of dbCores                4\n",
        "[Note] [QO-011071] [Main]   Port for OOB                  5123\n",
        "[Note] [QO-011071] [Main]   LOG/TRACE Rotation Period (mins)               30\n",
        "[Note] [QO-011071] [Main]   LOG FILE not provided so logs will be output to "
        "stderr|stdout (default)\n"}) {
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\nin:\n" << r.err;
  }
  EXPECT_EQ(r.err.find("Rotation Size"), std::string::npos);  // -b not given
  // A NOTEV4 line after start-up: the list enables INFO only.
  EXPECT_EQ(r.err.find("JSON Directory/File is NONE"), std::string::npos);
}

TEST(NodeLog, DefaultListHidesConfigurationLines) {
  vxltest::ProcessResult r =
      vxltest::RunAndStop(VXL_SERVER_BINARY, {"-v", "-n", "7", "-c", "4"}, 6);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("VEXAL"), std::string::npos);
  EXPECT_EQ(r.err.find("  Configuration"), std::string::npos);
}

TEST(NodeLog, PlainLinesInTheLogFile) {
  vxltest::TempDir dir;
  std::string log = dir.File("n.log");
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY, {"-v", "-n", "7", "-c", "2", "-l", log, "-q", "*|*|x"}, 4);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_FALSE(lines.empty());
  std::regex plain(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z \d+ \[(Default|Note|Warning|ERROR|System)\] \[QO-011071\] \[[A-Za-z]+\] .*$)");
  for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, plain)) << line;
  EXPECT_NE(lines.back().find("[Note] [QO-011071] [LoggingComp] closing the log file"),
            std::string::npos);
}

TEST(NodeLog, TpxLinesInTheLogFileAreJson) {
  vxltest::TempDir dir;
  std::string log = dir.File("n.log");
  vxltest::ProcessResult r = vxltest::RunAndStop(
      VXL_SERVER_BINARY,
      {"-v", "-n", "7", "-c", "2", "-l", log, "-q", "*|*|x", "-f", "TPX", "-a", "acme \"prod\" %s"},
      4);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> lines = SplitLines(ReadFile(log));
  ASSERT_GT(lines.size(), 10u);
  for (const std::string &line : lines) {
    vxltest::JsonObject obj;
    std::string err;
    ASSERT_TRUE(vxltest::ParseJson(line, &obj, &err)) << err << ": " << line;
    EXPECT_EQ(obj.members["analyticsClusterId"], "acme \"prod\" %s");
    EXPECT_TRUE(obj.members["nodeId"] == "-1" || obj.members["nodeId"] == "7") << line;
    for (const char *key : {"ts", "coreid", "severity", "component", "msg"})
      EXPECT_EQ(obj.members.count(key), 1u);
  }
}

}  // namespace

}  // namespace server_node_logging_test
