#include "qexec/query/query_stats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "support/log_capture.h"
#include "support/process.h"

namespace qexec_query_stats_test {

namespace {

using vxltest::ReadFile;

class QueryStatsInit : public testing::Test {
 protected:
  void TearDown() override { vxlmqxs_stat_fini(); }

  // Runs the start check with the error cell of RUNTIME enabled and keeps
  // what it logged.
  rt_error_t Init(const std::string *dir, const std::string *file) {
    vxlmqxs_config_params p = {};
    p.json_dir_config_params = dir != nullptr ? dir->c_str() : nullptr;
    p.json_file_config_params = file != nullptr ? file->c_str() : nullptr;
    p.rotation_size_config_params = 16;
    p.rotation_time_config_params = 60;
    p.json_file_format_config_params = VXLMQXS_FORMAT_TPX;
    p.analytics_cluster_id_config_params = "cluster-7";
    vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    rt_error_t rc = vxlmqxs_stat_init(&p);
    log_ = cap.Text();
    return rc;
  }

  static void Touch(const std::string &path, const std::string &text = "") {
    std::ofstream(path, std::ios::binary) << text;
  }

  vxltest::TempDir tmp_;
  std::string log_;
};

TEST_F(QueryStatsInit, WithoutSettingsThereIsNoTrace) {
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlmqxs_stat_init(nullptr), RT_OK);
  EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
  EXPECT_STREQ(vxlmqxs_configctx.json_dir_configctx, "");
  EXPECT_STREQ(vxlmqxs_configctx.json_file_configctx, "");

  vxlmqxs_config_params zero = {};
  EXPECT_EQ(vxlmqxs_stat_init(&zero), RT_OK);
  EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
  EXPECT_EQ(cap.Text(), "");

  const std::string empty;
  EXPECT_EQ(Init(&empty, &empty), RT_OK);
  EXPECT_EQ(log_, "");
  EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
  EXPECT_STREQ(vxlmqxs_configctx.json_dir_configctx, "");
  EXPECT_STREQ(vxlmqxs_configctx.json_file_configctx, "");
  // Format and cluster id are kept whatever the mode; rotation only in file mode.
  EXPECT_EQ(vxlmqxs_configctx.json_file_format_configctx, VXLMQXS_FORMAT_TPX);
  EXPECT_STREQ(vxlmqxs_configctx.analytics_cluster_id_configctx, "cluster-7");
  EXPECT_EQ(vxlmqxs_configctx.rotation_size_configctx, 0u);
  EXPECT_EQ(vxlmqxs_configctx.rotation_time_configctx, 0u);
  EXPECT_GT(vxlmqxs_configctx.rotation_lasttime_configctx, 0u);
}

// One row per way the settings can be wrong or right.
struct Case {
  const char *name;
  std::function<void(const vxltest::TempDir &)> prepare;
  const char *dir;   // relative to the temporary directory, "." for itself
  const char *file;  // likewise
  rt_error_t rc;
  const char *log;  // expected line with %s for the path; null: nothing logged
};

TEST_F(QueryStatsInit, ChecksTheDirectoryOrTheFile) {
  auto none = [](const vxltest::TempDir &) {};
  const Case cases[] = {
      {"existing directory", none, ".", nullptr, RT_OK, nullptr},
      {"missing directory", none, "no/such/dir", nullptr, RT_ERR_ACCESS,
       "Invalid directory path %s for json files: No such file or directory"},
      {"regular file as directory", [](const vxltest::TempDir &t) { Touch(t.File("plain")); },
       "plain", nullptr, RT_ERR_ACCESS,
       "Invalid directory path %s for json files: Not a directory"},
      {"file in a missing directory", none, nullptr, "missing/trace.json", RT_ERR_ACCESS,
       "Invalid file %s for tracing: No such file or directory"},
      {"directory as file", none, nullptr, ".", RT_ERR_ACCESS,
       "Invalid file %s for tracing: Is a directory"},
      {"new file", none, nullptr, "trace.json", RT_OK, nullptr},
      {"directory wins over file", none, ".", "never.json", RT_OK, nullptr},
      {"bad directory is not rescued by a good file", none, "missing", "trace.json", RT_ERR_ACCESS,
       "Invalid directory path %s for json files: No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxltest::TempDir t;
    c.prepare(t);
    auto path = [&](const char *rel) { return std::string(rel) == "." ? t.path() : t.File(rel); };
    const std::string dir = c.dir != nullptr ? path(c.dir) : "";
    const std::string file = c.file != nullptr ? path(c.file) : "";

    EXPECT_EQ(Init(&dir, &file), c.rc);
    if (c.log == nullptr) {
      EXPECT_EQ(log_, "");
    } else {
      char want[8192];
      snprintf(want, sizeof(want), c.log, (c.dir != nullptr ? dir : file).c_str());
      EXPECT_NE(log_.find(want), std::string::npos) << log_;
      EXPECT_NE(log_.find("[ERROR] "), std::string::npos) << log_;
    }

    const bool file_mode = c.rc == RT_OK && c.dir == nullptr;
    EXPECT_EQ(vxlmqxs_configctx.target_configctx != nullptr, file_mode);
    EXPECT_STREQ(vxlmqxs_configctx.json_dir_configctx, c.rc == RT_OK ? dir.c_str() : "");
    EXPECT_STREQ(vxlmqxs_configctx.json_file_configctx, file_mode ? file.c_str() : "");
    if (c.file != nullptr && c.rc == RT_OK && !file_mode) {
      struct stat st;
      EXPECT_NE(stat(file.c_str(), &st), 0) << "directory mode must not create the trace file";
    }
    vxlmqxs_stat_fini();
    EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
  }
}

TEST_F(QueryStatsInit, OverlongPathsAreRefused) {
  const std::string dir = tmp_.path() + "/" + std::string(VXLMQXS_PATH_SIZE, 'd');
  EXPECT_EQ(Init(&dir, nullptr), RT_ERR_ACCESS);
  EXPECT_NE(log_.find("for json files: File name too long"), std::string::npos) << log_;

  const std::string file = tmp_.path() + "/" + std::string(VXLMQXS_PATH_SIZE, 'f');
  EXPECT_EQ(Init(nullptr, &file), RT_ERR_ACCESS);
  EXPECT_NE(log_.find("for tracing: File name too long"), std::string::npos) << log_;
  EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
}

// File mode appends to what is there, and fini flushes and closes the stream;
// start and end can be repeated.
TEST_F(QueryStatsInit, FileModeAppendsAndFiniCloses) {
  const std::string file = tmp_.File("trace.json");
  Touch(file, "old\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Init(nullptr, &file), RT_OK);
    EXPECT_EQ(log_, "");
    ASSERT_NE(vxlmqxs_configctx.target_configctx, nullptr);
    EXPECT_EQ(vxlmqxs_configctx.rotation_size_configctx, 16u);
    EXPECT_EQ(vxlmqxs_configctx.rotation_time_configctx, 60u);
    fputs("new\n", vxlmqxs_configctx.target_configctx);
    vxlmqxs_stat_fini();
    EXPECT_EQ(vxlmqxs_configctx.target_configctx, nullptr);
  }
  EXPECT_EQ(ReadFile(file), "old\nnew\nnew\n");
  vxlmqxs_stat_fini();  // a second end is harmless
}

// A second start without an end replaces the first trace file instead of
// losing it open.
TEST_F(QueryStatsInit, RestartClosesThePreviousFile) {
  const std::string first = tmp_.File("first.json");
  const std::string second = tmp_.File("second.json");
  ASSERT_EQ(Init(nullptr, &first), RT_OK);
  fputs("one\n", vxlmqxs_configctx.target_configctx);
  ASSERT_EQ(Init(nullptr, &second), RT_OK);
  EXPECT_EQ(ReadFile(first), "one\n");
  EXPECT_STREQ(vxlmqxs_configctx.json_file_configctx, second.c_str());
}

}  // namespace

}  // namespace qexec_query_stats_test
