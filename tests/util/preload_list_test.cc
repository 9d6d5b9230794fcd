#include "util/preload_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/logging.h"
#include "support/log_capture.h"

namespace util_preload_list_test {

namespace {

// Counts live blocks and refuses blocks above a size limit, so that tests see
// that everything came from and went back to the given allocator, and can
// ask for huge sizes without allocating them.
struct TestHeap {
  long live = 0;
  size_t limit = SIZE_MAX;
  std::vector<size_t> refused;
};

vxlocot_ret_t TestAlloc(void **buf, size_t size, vxloutma_args_t args) {
  auto *heap = static_cast<TestHeap *>(args);
  if (size > heap->limit) {
    heap->refused.push_back(size);
    *buf = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  *buf = malloc(size == 0 ? 1 : size);
  heap->live++;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t TestFree(void *buf, vxloutma_args_t args) {
  static_cast<TestHeap *>(args)->live--;
  free(buf);
  return OK_VXLOCOT_RET;
}

// ERROR lines of the data component, captured while alive.
class DataErrorLog : public vxltest::LogCapture {
 public:
  DataErrorLog() : LogCapture(VXLGLOG_DATA_COMP, VXLGLOG_ERROR) {}
};

constexpr vxlocot_size_t kUnreadable = static_cast<vxlocot_size_t>(-1);

class PreloadList : public ::testing::Test {
 protected:
  PreloadList() : ma_{TestAlloc, TestFree, nullptr, &heap_} {}

  void SetUp() override {
    char tmpl[] = "/tmp/preload_list_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    if (info_ != nullptr) vxlgdlpp_free_preload_info(info_, &ma_);
    EXPECT_EQ(heap_.live, 0) << "blocks not returned to the allocator";
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes a file under the test directory and returns its path.
  std::string Write(const std::string &name, const std::string &content) {
    std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
      fwrite(content.data(), 1, content.size(), f);
      fclose(f);
    }
    return path;
  }

  vxlgdlpl_info_t *Load(const std::string &list_content) {
    std::string list = Write("list.txt", list_content);
    info_ = vxlgdlpp_get_preload_info(list.data(), &ma_);
    return info_;
  }

  static std::string Bytes(const vxlgdlpl_table_t &t) {
    return std::string(reinterpret_cast<const char *>(t.bin_vxlgdlpl_table), t.size_vxlgdlpl_table);
  }

  static void ExpectOnlyLoads(const vxlgdlpl_info_t *info) {
    EXPECT_EQ(info->n_queries_vxlgdlpl_info, 0u);
    EXPECT_EQ(info->queries_vxlgdlpl_info, nullptr);
    EXPECT_EQ(info->n_append_bin_vxlgdlpl_info, 0u);
    EXPECT_EQ(info->append_bin_vxlgdlpl_info, nullptr);
    EXPECT_EQ(info->n_update_bin_vxlgdlpl_info, 0u);
    EXPECT_EQ(info->update_bin_vxlgdlpl_info, nullptr);
  }

  TestHeap heap_;
  vxloutma_t ma_;
  std::string dir_;
  vxlgdlpl_info_t *info_ = nullptr;
};

TEST_F(PreloadList, LoadsListedFilesInOrder) {
  std::string a = Write("a.bin", std::string("first\0with nul", 14));
  std::string b = Write("b.bin", "second");
  std::string c = Write("c.bin", "third file");
  vxlgdlpl_info_t *info = Load(a + "\n\n" + b + "\n" + c + "\n");
  ASSERT_NE(info, nullptr);
  ExpectOnlyLoads(info);
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 3u);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[0]), std::string("first\0with nul", 14));
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[1]), "second");
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[2]), "third file");
}

TEST_F(PreloadList, LastLineNeedsNoLineFeed) {
  std::string a = Write("a.bin", "A");
  std::string b = Write("b.bin", "BB");
  vxlgdlpl_info_t *info = Load(a + "\n" + b);
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 2u);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[1]), "BB");
}

TEST_F(PreloadList, LinesOfTwoCharactersOrFewerAreSkipped) {
  struct Case {
    const char *list;
    ub4 entries;
  };
  // A three-character line is a path even if nothing is there; a carriage
  // return before the line feed counts as one of its characters.
  const Case cases[] = {
      {"", 0},   {"\n", 0},         {"a\n", 0},   {"ab\n", 0},
      {"ab", 0}, {"\n\nab\n\n", 0}, {"/zq\n", 1}, {"/z\r\n", 1},
  };
  for (const Case &c : cases) {
    vxlgdlpl_info_t *info = Load(c.list);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->n_data_bin_vxlgdlpl_info, c.entries) << ::testing::PrintToString(c.list);
    if (c.entries == 1) {
      EXPECT_EQ(info->data_bin_vxlgdlpl_info[0].size_vxlgdlpl_table, kUnreadable);
    } else {
      EXPECT_EQ(info->data_bin_vxlgdlpl_info, nullptr);
    }
    vxlgdlpp_free_preload_info(info, &ma_);
    info_ = nullptr;
  }
}

TEST_F(PreloadList, CarriageReturnStaysPartOfThePath) {
  std::string plain = Write("f", "without CR");
  Write("f\r", "with CR");
  vxlgdlpl_info_t *info = Load(plain + "\r\n");
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 1u);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[0]), "with CR");
}

TEST_F(PreloadList, MissingFileFailsOnlyItsEntry) {
  std::string a = Write("a.bin", "aaa");
  std::string c = Write("c.bin", "ccc");
  std::string missing = dir_ + "/missing.bin";
  DataErrorLog log;
  vxlgdlpl_info_t *info = Load(a + "\n" + missing + "\n" + c + "\n");
  EXPECT_NE(
      log.Text().find("Preload file " + missing + " cannot be read: No such file or directory"),
      std::string::npos)
      << log.Text();
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 3u);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[0]), "aaa");
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[1].size_vxlgdlpl_table, kUnreadable);
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[1].bin_vxlgdlpl_table, nullptr);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[2]), "ccc");
}

TEST_F(PreloadList, EmptyFileGetsSizeZeroAndABuffer) {
  std::string e = Write("empty.bin", "");
  vxlgdlpl_info_t *info = Load(e + "\n");
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 1u);
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[0].size_vxlgdlpl_table, 0u);
  EXPECT_NE(info->data_bin_vxlgdlpl_info[0].bin_vxlgdlpl_table, nullptr);
}

TEST_F(PreloadList, MissingListGivesEmptyRecord) {
  std::string missing = dir_ + "/no-such-list.txt";
  DataErrorLog log;
  info_ = vxlgdlpp_get_preload_info(missing.data(), &ma_);
  EXPECT_EQ(log.Text(), "");  // a missing list is not an error
  ASSERT_NE(info_, nullptr);
  ExpectOnlyLoads(info_);
  EXPECT_EQ(info_->n_data_bin_vxlgdlpl_info, 0u);
  EXPECT_EQ(info_->data_bin_vxlgdlpl_info, nullptr);
}

TEST_F(PreloadList, LongLinesAreReadInPieces) {
  std::string tail = Write("t.bin", "tail piece");
  // 4095 characters fill one read; the rest of the line is the next piece.
  std::string head(4095, 'x');
  // A line of 4094 characters and its line feed is read whole.
  std::string whole(4094, 'y');
  vxlgdlpl_info_t *info = Load(head + tail + "\n" + whole + "\n");
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 3u);
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[0].size_vxlgdlpl_table, kUnreadable);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[1]), "tail piece");
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[2].size_vxlgdlpl_table, kUnreadable);
}

TEST_F(PreloadList, SizeIsTakenInSixtyFourBits) {
  // A sparse file just over 4 GiB: a 32-bit size would come out as 3.
  std::string big = dir_ + "/big.bin";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const off_t size = (off_t{1} << 32) + 3;
  if (ftruncate(fd, size) != 0) {
    close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  close(fd);
  // The allocator refuses the buffer, so the test reads nothing; it sees the
  // size that was asked for, and the refusal fails the entry cleanly.
  heap_.limit = 1 << 20;
  ub1 *buf = reinterpret_cast<ub1 *>(1);
  DataErrorLog log;
  EXPECT_EQ(vxlgdlpp_posix_load_file(big.data(), &buf, &ma_), -1);
  EXPECT_NE(log.Text().find("Preload file " + big + " cannot be read: Cannot allocate memory"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(buf, nullptr);
  ASSERT_EQ(heap_.refused.size(), 1u);
  EXPECT_EQ(heap_.refused[0], static_cast<size_t>(size) + 1);
}

TEST_F(PreloadList, ShortReadFailsTheEntry) {
  // sysfs attributes report a size of a page but deliver a few bytes.
  const char *path = "/sys/devices/system/cpu/online";
  struct stat st;
  FILE *f = fopen(path, "rb");
  if (f == nullptr || stat(path, &st) != 0) {
    if (f != nullptr) fclose(f);
    GTEST_SKIP() << path << " not available";
  }
  char tmp[8192];
  size_t real = fread(tmp, 1, sizeof tmp, f);
  fclose(f);
  if (st.st_size <= 0 || static_cast<size_t>(st.st_size) <= real) {
    GTEST_SKIP() << path << " reports its real size";
  }
  std::string ok = Write("ok.bin", "ok!");
  DataErrorLog log;
  vxlgdlpl_info_t *info = Load(std::string(path) + "\n" + ok + "\n");
  EXPECT_NE(log.Text().find("Preload file " + std::string(path) + ": read " + std::to_string(real) +
                            " of " + std::to_string(st.st_size) + " bytes"),
            std::string::npos)
      << log.Text();
  ASSERT_EQ(info->n_data_bin_vxlgdlpl_info, 2u);
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[0].size_vxlgdlpl_table, kUnreadable);
  EXPECT_EQ(info->data_bin_vxlgdlpl_info[0].bin_vxlgdlpl_table, nullptr);
  EXPECT_EQ(Bytes(info->data_bin_vxlgdlpl_info[1]), "ok!");
}

TEST_F(PreloadList, LoadFileReturnsSizeAndWholeContent) {
  std::string content(100000, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 7);
  std::string p = Write("data.bin", content);
  ub1 *buf = nullptr;
  ASSERT_EQ(vxlgdlpp_posix_load_file(p.data(), &buf, &ma_), 100000);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), content.size()), content);
  vxloutma_free(buf, &ma_);
}

}  // namespace

}  // namespace util_preload_list_test
