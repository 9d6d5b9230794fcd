// The character-set registry: lookups by id and name, readiness, definitions added by the
// loader, the definition-file reader and the escaping helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "charsets/charset_info.h"

namespace charsets_registry_test {

namespace {

// Collects the host library's messages while alive.
class MessageCapture {
 public:
  MessageCapture() : saved_(error_handler_hook) {
    messages().clear();
    error_handler_hook = [](unsigned int nr, const char *text, int) {
      messages().push_back({nr, text});
    };
  }
  ~MessageCapture() { error_handler_hook = saved_; }

  struct Message {
    unsigned int nr;
    std::string text;
  };
  static std::vector<Message> &messages() {
    static std::vector<Message> list;
    return list;
  }

 private:
  void (*saved_)(unsigned int, const char *, int);
};

std::string index_file_path() {
  char dir[FN_REFLEN];
  get_charsets_dir(dir);
  return std::string(dir) + "Index.xml";
}

TEST(CharsetRegistry, LookupById) {
  struct Case {
    uint id;
    const char *name;  // null: no record
  } cases[] = {
      {8, "latin1_swedish_ci"},
      {31, "latin1_german2_ci"},
      {47, "latin1_bin"},
      {63, "binary"},
      {17, nullptr},  // filename is built in but not registered
      {100, nullptr},
      {0, nullptr},
      {2047, nullptr},
      {2048, nullptr},
      {~0u, nullptr},
  };
  MessageCapture capture;
  get_collation_number("binary");  // registers everything
  for (const Case &c : cases) {
    CHARSET_INFO *cs = get_charset(c.id, 0);
    if (c.name == nullptr) {
      EXPECT_EQ(cs, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(cs, nullptr) << c.id;
    EXPECT_STREQ(cs->name, c.name);
    EXPECT_EQ(cs->number, c.id);
    const uint state = qo_cs_state(cs);
    EXPECT_TRUE(state & QO_CS_READY) << c.id;
    EXPECT_TRUE(state & QO_CS_AVAILABLE) << c.id;
    EXPECT_TRUE(state & QO_CS_COMPILED) << c.id;
  }
  EXPECT_TRUE(MessageCapture::messages().empty()) << "lookups without QO_WME are silent";
}

TEST(CharsetRegistry, UnknownIdReportsOnlyWhenAsked) {
  MessageCapture capture;
  EXPECT_EQ(get_charset(2048, QO_WME), nullptr);
  EXPECT_TRUE(MessageCapture::messages().empty());

  EXPECT_EQ(get_charset(100, QO_WME), nullptr);
  ASSERT_EQ(MessageCapture::messages().size(), 1u);
  EXPECT_EQ(MessageCapture::messages()[0].nr, unsigned{EE_UNKNOWN_CHARSET});
  EXPECT_EQ(MessageCapture::messages()[0].text,
            "Character set '#100' is not a compiled character set and is not specified in the '" +
                index_file_path() + "' file");

  EXPECT_EQ(get_charset_by_name("no_such_collation", QO_WME), nullptr);
  EXPECT_EQ(get_charset_by_csname("no_such_set", QO_CS_PRIMARY, QO_WME), nullptr);
  ASSERT_EQ(MessageCapture::messages().size(), 3u);
  EXPECT_EQ(MessageCapture::messages()[1].nr, unsigned{EE_UNKNOWN_COLLATION});
  EXPECT_EQ(MessageCapture::messages()[1].text,
            "Collation 'no_such_collation' is not a compiled collation and is not specified in "
            "the '" +
                index_file_path() + "' file");
  EXPECT_EQ(MessageCapture::messages()[2].nr, unsigned{EE_UNKNOWN_CHARSET});
}

TEST(CharsetRegistry, DefaultRecordIsReadyWithoutInitialisation) {
  charset_uninit();
  CHARSET_INFO *cs = get_charset(8, 0);
  ASSERT_EQ(cs, default_charset_info);
  EXPECT_TRUE(qo_cs_state(cs) & QO_CS_READY);
  EXPECT_STREQ(cs->name, "latin1_swedish_ci");
}

TEST(CharsetRegistry, LookupByName) {
  EXPECT_EQ(get_collation_number("latin1_swedish_ci"), 8u);
  EXPECT_EQ(get_collation_number("LATIN1_Bin"), 47u);
  EXPECT_EQ(get_collation_number("binary"), 63u);
  EXPECT_EQ(get_collation_number("latin1"), 0u);
  EXPECT_EQ(get_collation_number(""), 0u);
  EXPECT_EQ(get_collation_number(std::string(400, 'a').c_str()), 0u);

  EXPECT_EQ(get_charset_number("latin1", QO_CS_PRIMARY), 8u);
  EXPECT_EQ(get_charset_number("Latin1", QO_CS_BINSORT), 47u);
  EXPECT_EQ(get_charset_number("binary", QO_CS_PRIMARY), 63u);
  EXPECT_EQ(get_charset_number("binary", QO_CS_BINSORT), 63u);
  EXPECT_EQ(get_charset_number("latin1", 0), 0u);
  EXPECT_EQ(get_charset_number("nothing", QO_CS_PRIMARY), 0u);

  EXPECT_STREQ(get_charset_name(31), "latin1_german2_ci");
  EXPECT_STREQ(get_charset_name(17), "?");
  EXPECT_STREQ(get_charset_name(2047), "?");
  EXPECT_STREQ(get_charset_name(5000), "?");

  CHARSET_INFO *cs = get_charset_by_name("LATIN1_GERMAN2_CI", 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->number, 31u);
  cs = get_charset_by_csname("latin1", QO_CS_BINSORT, 0);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->number, 47u);

  const CHARSET_INFO *found = nullptr;
  EXPECT_FALSE(resolve_charset("latin1", &qo_charset_bin, &found));
  EXPECT_EQ(found, &qo_charset_latin1);
  EXPECT_TRUE(resolve_charset("nothing", &qo_charset_bin, &found));
  EXPECT_EQ(found, &qo_charset_bin);
  EXPECT_FALSE(resolve_collation("latin1_bin", &qo_charset_bin, &found));
  EXPECT_EQ(found, &qo_charset_latin1_bin);
  EXPECT_TRUE(resolve_collation("nothing", &qo_charset_latin1, &found));
  EXPECT_EQ(found, &qo_charset_latin1);

  EXPECT_TRUE(qo_charset_same(&qo_charset_latin1, &qo_charset_latin1_bin));
  EXPECT_FALSE(qo_charset_same(&qo_charset_latin1, &qo_charset_bin));
}

TEST(CharsetRegistry, StandardLoader) {
  QO_CHARSET_LOADER loader;
  memset(&loader, 0x5A, sizeof(loader));
  qo_charset_loader_init_qosys(&loader);
  EXPECT_EQ(loader.errcode, 0u);
  EXPECT_EQ(loader.errarg[0], '\0');
  EXPECT_EQ(loader.add_collation, &add_collation);
  EXPECT_EQ(loader.reporter, qo_charset_error_reporter);
  void *p = loader.mem_malloc(16);
  ASSERT_NE(p, nullptr);
  p = loader.mem_realloc(p, 64);
  ASSERT_NE(p, nullptr);
  loader.mem_free(p);
  EXPECT_NE(loader.once_alloc(8), nullptr);
}

TEST(CharsetRegistry, CharsetsDirectory) {
  char buf[FN_REFLEN];
  char *end = get_charsets_dir(buf);
  EXPECT_STREQ(buf, "/usr/share/qorim/charsets/");
  EXPECT_EQ(end, buf + strlen(buf));

  charsets_dir = "/tmp/vxl_charsets_dir";
  end = get_charsets_dir(buf);
  EXPECT_STREQ(buf, "/tmp/vxl_charsets_dir/");
  EXPECT_EQ(*(end - 1), '/');

  std::string long_dir = "/" + std::string(700, 'd');
  charsets_dir = long_dir.c_str();
  end = get_charsets_dir(buf);
  EXPECT_LT(strlen(buf), size_t{FN_REFLEN});
  charsets_dir = nullptr;
}

// ---- definition files ----------------------------------------------------------------------

class CharsetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxl_charset_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string &f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string write_file(const std::string &name, const std::string &content) {
    std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(CharsetFileTest, ReadsOnlyExistingFilesUpToOneMebibyte) {
  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  MessageCapture capture;

  const std::string missing = dir_ + "/missing.xml";
  EXPECT_TRUE(qo_read_charset_file(&loader, missing.c_str(), 0));
  EXPECT_TRUE(MessageCapture::messages().empty());
  EXPECT_TRUE(qo_read_charset_file(&loader, missing.c_str(), QO_WME));
  EXPECT_EQ(MessageCapture::messages().size(), 1u);  // the stat failure, when asked

  MessageCapture::messages().clear();
  const std::string big = write_file("big.xml", std::string(1024 * 1024 + 1, ' '));
  EXPECT_TRUE(qo_read_charset_file(&loader, big.c_str(), QO_WME));
  EXPECT_TRUE(MessageCapture::messages().empty()) << "an oversized file is ignored silently";

  const std::string small = write_file("Index.xml", "<charsets>\n</charsets>\n");
  EXPECT_FALSE(qo_read_charset_file(&loader, small.c_str(), QO_WME));
  EXPECT_TRUE(MessageCapture::messages().empty());
}

// ---- definitions added by the loader ------------------------------------------------------

// A scratch record as the definition-file parser fills it, with latin1's tables.
CHARSET_INFO scratch_definition(uint number, const char *name, const char *csname) {
  CHARSET_INFO cs;
  memset(&cs, 0, sizeof(cs));
  cs.number = number;
  cs.name = name;
  cs.csname = csname;
  cs.comment = "test definition";
  cs.ctype = ctype_latin1;
  cs.to_lower = to_lower_latin1;
  cs.to_upper = to_upper_latin1;
  cs.sort_order = sort_order_latin1;
  cs.tab_to_uni = cs_to_uni;
  return cs;
}

TEST(CharsetDefinitions, SingleByteDefinitionBecomesUsableRecord) {
  CHARSET_INFO scratch = scratch_definition(2001, "vxltest_general_ci", "vxltest");
  scratch.primary_number = 2001;
  ASSERT_EQ(get_collation_number("vxltest_general_ci"), 0u);  // initialises the registry
  ASSERT_EQ(add_collation(&scratch), 0);

  // The scratch record is reset for the next collation.
  EXPECT_EQ(scratch.name, nullptr);
  EXPECT_EQ(scratch.sort_order, nullptr);
  EXPECT_EQ(scratch.number, 0u);
  EXPECT_EQ(scratch.primary_number, 0u);
  EXPECT_EQ(scratch.state, 0u);

  CHARSET_INFO *rec = all_charsets[2001];
  ASSERT_NE(rec, nullptr);
  const uint state = qo_cs_state(rec);
  EXPECT_TRUE(state & QO_CS_AVAILABLE);
  EXPECT_TRUE(state & QO_CS_LOADED);
  EXPECT_TRUE(state & QO_CS_PRIMARY);
  EXPECT_FALSE(state & QO_CS_READY) << "readied only on first use";
  EXPECT_FALSE(state & (QO_CS_CSSORT | QO_CS_PUREASCII | QO_CS_NONASCII | QO_CS_COMPILED));
  EXPECT_EQ(rec->cset, &qo_charset_8bit_handler);
  EXPECT_EQ(rec->coll, &qo_collation_8bit_simple_ci_handler);
  EXPECT_EQ(rec->mbminlen, 1u);
  EXPECT_EQ(rec->mbmaxlen, 1u);
  EXPECT_EQ(rec->levels_for_compare, 1);
  EXPECT_STREQ(rec->comment, "test definition");
  // Tables are the registry's own copies.
  EXPECT_NE(rec->ctype, ctype_latin1);
  EXPECT_EQ(memcmp(rec->ctype, ctype_latin1, QO_CS_CTYPE_TABLE_SIZE), 0);
  EXPECT_NE(rec->tab_to_uni, cs_to_uni);
  EXPECT_EQ(memcmp(rec->tab_to_uni, cs_to_uni, 512), 0);
  ASSERT_NE(rec->state_maps, nullptr);
  EXPECT_EQ(rec->state_maps->main_map[static_cast<uchar>('x')], QO_LEX_IDENT_OR_HEX);

  EXPECT_EQ(get_collation_number("VXLTEST_GENERAL_CI"), 2001u);
  EXPECT_EQ(get_charset_number("vxltest", QO_CS_PRIMARY), 2001u);

  CHARSET_INFO *cs = get_charset(2001, 0);
  ASSERT_EQ(cs, rec);
  EXPECT_TRUE(qo_cs_state(cs) & QO_CS_READY);
  EXPECT_NE(cs->tab_from_uni, nullptr) << "the character-set init slot ran";
  EXPECT_EQ(cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>("abc"), 3,
                                  reinterpret_cast<const uchar *>("ABC  "), 5),
            0);
}

TEST(CharsetDefinitions, FlagsFromTheDefinition) {
  get_collation_number("binary");

  // Binary sort without a weight table is complete and uses the byte-order collation.
  CHARSET_INFO bin = scratch_definition(2002, "vxltest_bin", "vxltest");
  bin.sort_order = nullptr;
  bin.binary_number = 2002;
  ASSERT_EQ(add_collation(&bin), 0);
  ASSERT_NE(all_charsets[2002], nullptr);
  EXPECT_EQ(all_charsets[2002]->coll, &qo_collation_8bit_bin_handler);
  EXPECT_TRUE(qo_cs_state(all_charsets[2002]) & QO_CS_LOADED);
  EXPECT_TRUE(qo_cs_state(all_charsets[2002]) & QO_CS_BINSORT);
  EXPECT_EQ(get_charset_number("vxltest", QO_CS_BINSORT), 2002u);

  // Without a code-point table the definition is incomplete: available, but its file would be
  // read on first use, and its init fails without the table.
  CHARSET_INFO partial = scratch_definition(2003, "vxltest3_general_ci", "vxltest3");
  partial.tab_to_uni = nullptr;
  ASSERT_EQ(add_collation(&partial), 0);
  ASSERT_NE(all_charsets[2003], nullptr);
  EXPECT_FALSE(qo_cs_state(all_charsets[2003]) & QO_CS_LOADED);
  EXPECT_TRUE(qo_cs_state(all_charsets[2003]) & QO_CS_AVAILABLE);
  EXPECT_EQ(get_charset(2003, 0), nullptr);
  EXPECT_FALSE(qo_cs_state(all_charsets[2003]) & QO_CS_READY);

  // A weight table with A < a < B is case-sensitive; an ASCII-only code-point table is pure
  // ASCII; a set that moves ASCII letters is not ASCII-compatible.
  static uchar cs_weights[256];
  static uint16 ascii_only[256];
  for (int i = 0; i < 256; i++) {
    cs_weights[i] = static_cast<uchar>(i);
    ascii_only[i] = static_cast<uint16>(i < 128 ? i : 0);
  }
  cs_weights[uchar{'A'}] = 1;
  cs_weights[uchar{'a'}] = 2;
  cs_weights[uchar{'B'}] = 3;
  ascii_only[uchar{'A'}] = 'B';
  CHARSET_INFO sens = scratch_definition(2004, "vxltest4_cs", "vxltest4");
  sens.sort_order = cs_weights;
  sens.tab_to_uni = ascii_only;
  ASSERT_EQ(add_collation(&sens), 0);
  const uint state = qo_cs_state(all_charsets[2004]);
  EXPECT_TRUE(state & QO_CS_CSSORT);
  EXPECT_TRUE(state & QO_CS_PUREASCII);
  EXPECT_TRUE(state & QO_CS_NONASCII);
}

TEST(CharsetDefinitions, IgnoredDefinitions) {
  get_collation_number("binary");
  // A name already registered changes nothing, and the scratch record is not reset.
  CHARSET_INFO dup = scratch_definition(2005, "LATIN1_BIN", "latin1");
  EXPECT_EQ(add_collation(&dup), 0);
  EXPECT_EQ(all_charsets[2005], nullptr);
  EXPECT_EQ(dup.number, 2005u);
  EXPECT_EQ(get_collation_number("latin1_bin"), 47u);

  for (uint number : {0u, 2048u, 5000u}) {
    CHARSET_INFO bad = scratch_definition(number, "vxltest_out_of_range", "vxltest");
    EXPECT_EQ(add_collation(&bad), 0);
    EXPECT_EQ(bad.number, number);
  }
  EXPECT_EQ(get_collation_number("vxltest_out_of_range"), 0u);

  CHARSET_INFO unnamed = scratch_definition(2006, nullptr, "vxltest");
  EXPECT_EQ(add_collation(&unnamed), 0);
  EXPECT_EQ(all_charsets[2006], nullptr);
}

TEST(CharsetDefinitions, BuiltInRecordOnlyChangesItsTexts) {
  get_collation_number("binary");
  static CHARSET_INFO builtin = qo_charset_latin1_bin;
  builtin.number = 2010;
  builtin.name = "vxltest_builtin_bin";
  builtin.csname = "vxltest_builtin";  // keeps latin1's name maps as they are
  add_compiled_collation(&builtin);
  EXPECT_TRUE(qo_cs_state(&builtin) & QO_CS_AVAILABLE);

  CHARSET_INFO redefined = scratch_definition(2010, "vxltest_renamed_bin", "vxltest_renamed");
  redefined.comment = "renamed";
  ASSERT_EQ(add_collation(&redefined), 0);
  EXPECT_STREQ(builtin.name, "vxltest_renamed_bin");
  EXPECT_STREQ(builtin.comment, "renamed");
  EXPECT_STREQ(builtin.csname, "vxltest_renamed");
  EXPECT_EQ(builtin.ctype, ctype_latin1);
  EXPECT_EQ(builtin.sort_order, nullptr);
  EXPECT_EQ(builtin.coll, &qo_collation_8bit_bin_handler);
  EXPECT_EQ(get_collation_number("vxltest_renamed_bin"), 2010u);
}

TEST(CharsetDefinitions, UnicodeAliases) {
  get_collation_number("binary");
  // The alias rules map utf8mb3_ names to utf8_ and utf8mb4_no_0900_ to utf8mb4_da_0900_.
  CHARSET_INFO utf8 = scratch_definition(2030, "utf8_vxltest_ci", "utf8");
  ASSERT_EQ(add_collation(&utf8), 0);
  CHARSET_INFO utf8mb4 = scratch_definition(2031, "utf8mb4_da_0900_vxltest", "utf8mb4");
  ASSERT_EQ(add_collation(&utf8mb4), 0);
  EXPECT_EQ(get_collation_number("UTF8MB3_VXLTEST_CI"), 2030u);
  EXPECT_EQ(get_collation_number("utf8mb4_no_0900_vxltest"), 2031u);
  EXPECT_EQ(get_collation_number("utf8mb3_nothing"), 0u);
  // Without the Unicode record to borrow from, such a definition never becomes usable here.
  if (all_charsets[192] == nullptr) {
    EXPECT_EQ(get_charset(2030, 0), nullptr);
  }
}

// ---- readiness and threads -------------------------------------------------------------------

TEST(CharsetRegistry, ConcurrentFirstUse) {
  charset_uninit();
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<uint> numbers(kThreads);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      numbers[t] = get_collation_number("latin1_german2_ci");
    });
  }
  go = true;
  for (auto &th : threads) th.join();
  for (uint n : numbers) EXPECT_EQ(n, 31u);

  // A definition readied by several threads at once: one init, one record for all.
  CHARSET_INFO scratch = scratch_definition(2020, "vxltest_threads_ci", "vxltest_threads");
  ASSERT_EQ(add_collation(&scratch), 0);
  ASSERT_FALSE(qo_cs_state(all_charsets[2020]) & QO_CS_READY);
  go = false;
  threads.clear();
  std::vector<CHARSET_INFO *> records(kThreads);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      records[t] = get_charset(2020, 0);
      // Everything the init slots built is visible once the record is handed out.
      if (records[t] != nullptr && records[t]->tab_from_uni == nullptr) records[t] = nullptr;
    });
  }
  go = true;
  for (auto &th : threads) th.join();
  for (CHARSET_INFO *cs : records) EXPECT_EQ(cs, all_charsets[2020]);
}

TEST(CharsetRegistry, UninitKeepsRecordsReady) {
  ASSERT_NE(get_charset(47, 0), nullptr);
  charset_uninit();
  EXPECT_TRUE(qo_cs_state(&qo_charset_latin1_bin) & QO_CS_READY);
  EXPECT_EQ(get_charset(47, 0), &qo_charset_latin1_bin);
  EXPECT_EQ(get_collation_number("latin1_bin"), 47u);
}

// ---- escaping --------------------------------------------------------------------------------

// A two-byte set for the escaping rules: 0x81 starts a character whose second byte is 0x40 or
// above.
uint fake_ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  return (e - p >= 2 && static_cast<uchar>(p[0]) == 0x81 && static_cast<uchar>(p[1]) >= 0x40) ? 2
                                                                                              : 0;
}
uint fake_mbcharlen(const CHARSET_INFO *, uint c) {
  return c == 0x81 ? 2 : 1;
}

CHARSET_INFO fake_mb_record() {
  static QO_CHARSET_HANDLER handler;
  handler = qo_charset_8bit_handler;
  handler.ismbchar = fake_ismbchar;
  handler.mbcharlen = fake_mbcharlen;
  CHARSET_INFO cs = qo_charset_latin1;
  cs.cset = &handler;
  cs.mbmaxlen = 2;
  return cs;
}

TEST(CharsetEscaping, EscapeString) {
  char out[64];
  const std::string in("a'b\"c\\d\0e\nf\rg\x1Ah", 15);
  size_t n = escape_string_for_qorim(&qo_charset_latin1, out, sizeof(out), in.data(), in.size());
  EXPECT_EQ(std::string(out, n), "a\\'b\\\"c\\\\d\\0e\\nf\\rg\\Zh");
  EXPECT_EQ(out[n], '\0');

  // Too small: all ones, output cut after the last whole piece.
  n = escape_string_for_qorim(&qo_charset_latin1, out, 4, "ab'c", 4);
  EXPECT_EQ(n, static_cast<size_t>(-1));
  EXPECT_STREQ(out, "ab");

  // to_length 0 allows twice the input.
  n = escape_string_for_qorim(&qo_charset_latin1, out, 0, "''", 2);
  EXPECT_EQ(std::string(out, n), "\\'\\'");

  const CHARSET_INFO mb = fake_mb_record();
  // A valid two-byte character is copied whole even when its second byte is a quote-like byte;
  // a lone lead byte gets a backslash.
  n = escape_string_for_qorim(&mb, out, sizeof(out), "\x81\x5C'x\x81", 5);
  EXPECT_EQ(std::string(out, n), "\x81\x5C\\'x\\\x81");
}

TEST(CharsetEscaping, EscapeQuotes) {
  char out[64];
  size_t n = escape_quotes_for_qorim(&qo_charset_latin1, out, sizeof(out), "it's \"x\"", 8, '\'');
  EXPECT_EQ(std::string(out, n), "it''s \"x\"");
  n = escape_quotes_for_qorim(&qo_charset_latin1, out, 3, "a'", 2, '\'');
  EXPECT_EQ(n, static_cast<size_t>(-1));
  EXPECT_STREQ(out, "a");

  const CHARSET_INFO mb = fake_mb_record();
  n = escape_quotes_for_qorim(&mb, out, sizeof(out), "\x81\x60'\x81", 4, '\'');
  EXPECT_EQ(std::string(out, n), "\x81\x60''\x81");
}

}  // namespace

}  // namespace charsets_registry_test
