// Definition files: the XML subset parser, the loader that turns files into collations, the
// registry reading an index and a character-set file, and conversion between character sets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charsets/charset_info.h"
#include "charsets/convert.h"
#include "charsets/test_utf8.h"
#include "charsets/xml_parser.h"

namespace charsets_charset_files_test {

namespace {

// ---- the XML parser --------------------------------------------------------------------------

std::vector<std::string> &events() {
  static std::vector<std::string> list;
  return list;
}
int record_enter(QO_XML_PARSER *p, const char *s, size_t n) {
  events().push_back((p->current_node_type == QO_XML_NODE_ATTR ? "attr " : "enter ") +
                     std::string(s, n));
  return 0;
}
int record_value(QO_XML_PARSER *, const char *s, size_t n) {
  events().push_back("value [" + std::string(s, n) + "]");
  return 0;
}
int record_leave(QO_XML_PARSER *, const char *s, size_t n) {
  events().push_back("leave " + std::string(s, n));
  return 0;
}

std::vector<std::string> parse_events(const std::string &doc, int flags, int *rc) {
  events().clear();
  QO_XML_PARSER p;
  qo_xml_parser_create(&p);
  p.flags = flags;
  qo_xml_set_enter_handler(&p, record_enter);
  qo_xml_set_value_handler(&p, record_value);
  qo_xml_set_leave_handler(&p, record_leave);
  *rc = qo_xml_parse(&p, doc.data(), doc.size());
  qo_xml_parser_free(&p);
  return events();
}

TEST(XmlParser, ElementsAttributesTextCommentsAndCdata) {
  const std::string doc =
      "<?xml version='1.0' encoding=\"utf-8\"?>\n"
      "<!DOCTYPE charsets SYSTEM \"x.dtd\">\n"
      "<!-- a comment with <tags> -->\n"
      "<charsets><charset name=\"  latin1  \" primary>\n"
      "  text  <!--><map/><![CDATA[ <raw> ]]>\n"
      "</charset></charsets>";
  int rc = -1;
  std::vector<std::string> got = parse_events(doc, 0, &rc);
  const std::vector<std::string> want = {
      "enter xml",
      "attr xml/version",
      "value [1.0]",
      "leave xml/version",
      "attr xml/encoding",
      "value [utf-8]",
      "leave xml/encoding",
      "leave xml",
      "enter DOCTYPE",
      "attr DOCTYPE/charsets",   // an identifier without "=" is an attribute without value
      "leave DOCTYPE/charsets",  // and the token after it is dropped
      "leave DOCTYPE",
      "enter charsets",
      "enter charsets/charset",
      "attr charsets/charset/name",
      "value [latin1]",  // quoted values are trimmed
      "leave charsets/charset/name",
      "value [text]",  // "<!-->" is a whole comment
      "enter charsets/charset/map",
      "leave charsets/charset/map",
      "value [ <raw> ]",  // CDATA is handed on as it is
      "leave charsets/charset",
      "leave charsets",
  };
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, want);

  // Relative names and untrimmed values.
  got = parse_events("<a x=' v '> t <b/></a>",
                     QO_XML_FLAG_RELATIVE_NAMES | QO_XML_FLAG_SKIP_TEXT_NORMALIZATION, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"enter a", "attr x", "value [ v ]", "leave x",
                                           "value [ t ]", "enter b", "leave b", "leave a"}));
}

TEST(XmlParser, PathGrowsPastTheStaticBuffer) {
  std::string doc;
  const std::string name(100, 'n');
  for (int i = 0; i < 40; i++) doc += "<" + name + std::to_string(i) + ">";
  for (int i = 39; i >= 0; i--) doc += "</" + name + std::to_string(i) + ">";
  int rc = -1;
  std::vector<std::string> got = parse_events(doc, 0, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(got.size(), 80u);
  size_t path_len = 0;
  for (int i = 0; i < 40; i++) path_len += name.size() + std::to_string(i).size() + (i ? 1 : 0);
  EXPECT_EQ(got[39].size(), strlen("enter ") + path_len);
  EXPECT_EQ(got[40], got[39].replace(0, 5, "leave"));
}

// ---- the loader ------------------------------------------------------------------------------

// What the loader handed to add_collation, copied out of the scratch record.
struct Completed {
  uint number, primary_number, binary_number, state;
  std::string csname, name, comment, tailoring;
  bool tailoring_set;
  std::vector<uchar> ctype, to_lower, to_upper, sort_order;
  std::vector<uint16> tab_to_uni;
};
std::vector<Completed> &completed() {
  static std::vector<Completed> list;
  return list;
}
std::vector<std::string> &warnings() {
  static std::vector<std::string> list;
  return list;
}

int capture_collation(CHARSET_INFO *cs) {
  Completed c;
  c.number = cs->number;
  c.primary_number = cs->primary_number;
  c.binary_number = cs->binary_number;
  c.state = cs->state;
  c.csname = cs->csname ? cs->csname : "";
  c.name = cs->name ? cs->name : "";
  c.comment = cs->comment ? cs->comment : "";
  c.tailoring_set = cs->tailoring != nullptr;
  c.tailoring = cs->tailoring ? cs->tailoring : "";
  if (cs->ctype) c.ctype.assign(cs->ctype, cs->ctype + 257);
  if (cs->to_lower) c.to_lower.assign(cs->to_lower, cs->to_lower + 256);
  if (cs->to_upper) c.to_upper.assign(cs->to_upper, cs->to_upper + 256);
  if (cs->sort_order) c.sort_order.assign(cs->sort_order, cs->sort_order + 256);
  if (cs->tab_to_uni) c.tab_to_uni.assign(cs->tab_to_uni, cs->tab_to_uni + 256);
  completed().push_back(c);
  return 0;
}

void capture_warning(enum loglevel level, uint code, ...) {
  va_list ap;
  va_start(ap, code);
  int len = va_arg(ap, int);
  const char *text = va_arg(ap, const char *);
  va_end(ap);
  warnings().push_back(std::to_string(level) + " " + std::to_string(code) + " " +
                       std::string(text, static_cast<size_t>(len)));
}

void test_loader(QO_CHARSET_LOADER *loader) {
  memset(loader, 0, sizeof(*loader));
  loader->once_alloc = malloc;
  loader->mem_malloc = malloc;
  loader->mem_realloc = realloc;
  loader->mem_free = free;
  loader->reporter = capture_warning;
  loader->add_collation = capture_collation;
}

// Parses a definition; returns the loader's error text ("" on success).
std::string load(const std::string &doc) {
  completed().clear();
  warnings().clear();
  QO_CHARSET_LOADER loader;
  test_loader(&loader);
  if (!qo_parse_charset_xml(&loader, doc.data(), doc.size())) return "";
  return loader.errarg[0] ? loader.errarg : "(no text)";
}

std::string hex_list(int count, int (*value)(int)) {
  std::string s;
  char buf[16];
  for (int i = 0; i < count; i++) {
    snprintf(buf, sizeof(buf), "%s0x%02X", i % 16 ? " " : "\n", value(i));
    s += buf;
  }
  return s;
}

TEST(CharsetLoader, FillsTheScratchRecord) {
  const std::string doc =
      "<charsets>\n"
      "<charset name='vxlt'>\n"
      " <description> Test set </description>\n"
      " <primary-id>2040</primary-id><binary-id>2041x</binary-id>\n"
      " <ctype><map>" +
      hex_list(300, [](int i) { return i & 0xFF; }) +
      "</map></ctype>\n"
      " <lower><map>" +
      hex_list(256, [](int i) { return 255 - i; }) +
      "</map></lower>\n"
      " <upper><map>00 1 0x2\tff</map></upper>\n"
      " <unicode><map>" +
      hex_list(256, [](int i) { return i < 128 ? i : 0x400 + i; }) +
      "</map></unicode>\n"
      " <collation name='vxlt_general_ci' id='2040'>\n"
      "  <flag>p</flag><flag>binary</flag><flag></flag>\n"
      "  <map>" +
      hex_list(256, [](int i) { return i / 2; }) +
      "</map>\n"
      " </collation>\n"
      " <collation name='vxlt_bin' id='2041'/>\n"
      "</charset>\n"
      "<charset><name>second</name><collation name='second_ci' id='2042'/></charset>\n"
      "</charsets>";
  ASSERT_EQ(load(doc), "");
  ASSERT_EQ(completed().size(), 3u);
  const Completed &a = completed()[0];
  EXPECT_EQ(a.csname, "vxlt");
  EXPECT_EQ(a.name, "vxlt_general_ci");
  EXPECT_EQ(a.comment, "Test set");
  EXPECT_EQ(a.number, 2040u);
  EXPECT_EQ(a.primary_number, 2040u);
  EXPECT_EQ(a.binary_number, 2041u);  // digits up to the first other byte
  EXPECT_EQ(a.state, static_cast<uint>(QO_CS_PRIMARY | QO_CS_BINSORT));
  ASSERT_EQ(a.ctype.size(), 257u);
  EXPECT_EQ(a.ctype[256], 0);  // 300 numbers fill 257 entries; entry 256 is number 256 & 0xFF
  EXPECT_EQ(a.ctype[255], 255);
  EXPECT_EQ(a.to_lower[0], 255);
  EXPECT_EQ(a.to_lower[255], 0);
  EXPECT_EQ(a.to_upper[1], 1);
  EXPECT_EQ(a.to_upper[2], 2);
  EXPECT_EQ(a.to_upper[3], 0xFF);
  EXPECT_EQ(a.to_upper[4], 0) << "entries past the list stay zero";
  EXPECT_EQ(a.tab_to_uni[0x41], 0x41);
  EXPECT_EQ(a.tab_to_uni[0xC0], 0x4C0);
  EXPECT_EQ(a.sort_order[0xFF], 0x7F);
  EXPECT_FALSE(a.tailoring_set);

  // The second collation of the set keeps the set's tables but nothing of the first collation.
  const Completed &b = completed()[1];
  EXPECT_EQ(b.name, "vxlt_bin");
  EXPECT_EQ(b.number, 2041u);
  EXPECT_EQ(b.state, 0u);
  EXPECT_EQ(b.primary_number, 0u);
  EXPECT_TRUE(b.sort_order.empty());
  EXPECT_EQ(b.tab_to_uni, a.tab_to_uni);

  // A new charset element starts from an empty record.
  const Completed &c = completed()[2];
  EXPECT_EQ(c.csname, "second");
  EXPECT_TRUE(c.ctype.empty());
  EXPECT_TRUE(c.tab_to_uni.empty());
  EXPECT_EQ(c.comment, "");
  EXPECT_TRUE(warnings().empty());
}

TEST(CharsetLoader, RuleText) {
  struct Case {
    const char *rules;  // inside <collation>
    const char *tailoring;
  } cases[] = {
      {"<settings><strength>2</strength><caseFirst>upper</caseFirst>"
       "<hiraganaQuaternary>on</hiraganaQuaternary></settings><version>9.0</version>",
       "[strength 2][caseFirst upper][hiraganaQ on][version 9.0]"},
      {"<suppress_contractions>[a]</suppress_contractions><optimize>[b]</optimize>"
       "<shift-after-method>simple</shift-after-method>",
       "[suppress contractions [a]][optimize [b]][shift-after-method simple]"},
      {"<rules><reset>a</reset><p>b</p><s>c</s><t>d</t><q>e</q><i>f</i></rules>",
       " &a<b<<c<<<d<<<<e=f"},
      {"<rules><reset><before>1</before>x</reset><reset><last_non_ignorable/></reset>"
       "<p>z</p><reset><first_primary_ignorable/></reset><reset><last_variable/></reset></rules>",
       " &[before 1]x &[last non-ignorable]<z &[first primary ignorable] &[last variable]"},
      {"<rules><reset>a</reset><x><context>ch</context><p>b</p><extend>h</extend></x>"
       "<x><t>c</t></x></rules>",
       " &a<ch|b / h<<<c"},
      {"<rules><reset>a</reset><pc>b\\u00E9\xC3\xA9z\\</pc><ic>xy</ic></rules>",
       " &a<b<\\u00E9<\xC3\xA9<z<\\=x=y"},
      {"<rules><reset>a</reset><sc>b\xE9z</sc></rules>",  // an invalid sequence ends the value
       " &a<<b"},
      {"<rules><reset>a</reset><x><context>" /* over 63 bytes: not a context */
       "0123456789012345678901234567890123456789012345678901234567890123"
       "</context><p>b</p></x></rules>",
       " &a<b"},
  };
  for (const Case &c : cases) {
    const std::string doc = "<charsets><charset name='utf8'><collation name='t' id='2043'>" +
                            std::string(c.rules) + "</collation></charset></charsets>";
    ASSERT_EQ(load(doc), "") << c.rules;
    ASSERT_EQ(completed().size(), 1u);
    EXPECT_TRUE(completed()[0].tailoring_set) << c.rules;
    EXPECT_EQ(completed()[0].tailoring, c.tailoring) << c.rules;
  }

  // A long rule list grows the text; a later collation without rules in the same set sees the
  // rule buffer, emptied.
  std::string many;
  for (int i = 0; i < 5000; i++) many += "<p>abcdefghij</p>";
  ASSERT_EQ(load("<charsets><charset name='utf8'><collation name='t' id='2043'><rules>" + many +
                 "</rules></collation><collation name='u' id='2044'/></charset></charsets>"),
            "");
  ASSERT_EQ(completed().size(), 2u);
  EXPECT_EQ(completed()[0].tailoring.size(), 5000u * 11);
  EXPECT_TRUE(completed()[1].tailoring_set);
  EXPECT_EQ(completed()[1].tailoring, "");
}

TEST(CharsetLoader, UnknownTagsAreReportedAndSkipped) {
  ASSERT_EQ(load("<charsets><charset name='x' colour='red'><shade>1</shade>"
                 "<collation name='x_ci' id='2043'/></charset></charsets>"),
            "");
  EXPECT_EQ(warnings(), (std::vector<std::string>{"2 90 charsets/charset/colour",
                                                  "2 90 charsets/charset/shade"}));
  EXPECT_EQ(completed().size(), 1u);
}

TEST(CharsetLoader, MalformedFilesReportLineAndPosition) {
  struct Case {
    const char *doc;
    const char *error;
  } cases[] = {
      {"<a></b>", "at line 1 pos 6: '</b>' unexpected ('</a>' wanted)"},
      {"<a>\n  </bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb>",
       "at line 2 pos 45: '</bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb>' unexpected ('</a>' wanted)"},
      {"</a>", "at line 1 pos 3: '</a>' unexpected (END-OF-INPUT wanted)"},
      {"<a>\n<b>\n", "at line 3 pos 1: unexpected END-OF-INPUT"},
      {"<a\n=", "at line 2 pos 2: '=' unexpected ('>' wanted)"},
      {"<1>", "at line 1 pos 1: unknown token unexpected (ident or '/' wanted)"},
      {"</=>", "at line 1 pos 3: '=' unexpected (ident wanted)"},
      {"<a b=>", "at line 1 pos 6: '>' unexpected (ident or string wanted)"},
      {"<?xml version='1'>", "at line 1 pos 18: '>' unexpected ('?' wanted)"},
      {"<a></a x>", "at line 1 pos 8: IDENT unexpected ('>' wanted)"},
      {"<a>\n<![CDATA[ never closed ]]",
       "at line 2 pos 26: unexpected END-OF-INPUT (']]>' wanted)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(load(c.doc), c.error) << c.doc;
  }
}

TEST(CharsetLoader, RefusesUnsafeValues) {
  const std::string long_name(32, 'n');
  struct Case {
    std::string body;  // inside <charset>
    const char *error;
  } cases[] = {
      {"<name>" + long_name + "</name>", "name too long"},
      {"<collation name='" + long_name + "' id='2043'/>", "name too long"},
      {"<collation name='x'><id>4294967296</id></collation>", "number out of range"},
      {"<primary-id>99999999999999999999</primary-id>", "number out of range"},
      {"<lower><map>00 01 100</map></lower>", "bad map entry"},
      {"<unicode><map>0 10000</map></unicode>", "bad map entry"},
      {"<upper><map>00 zz</map></upper>", "bad map entry"},
      {"<collation name='x' id='2043'><map>0x</map></collation>", "bad map entry"},
  };
  for (const Case &c : cases) {
    const std::string err = load("<charsets><charset>" + c.body + "</charset></charsets>");
    EXPECT_NE(err.find(c.error), std::string::npos) << c.body << " gave " << err;
    EXPECT_EQ(err.rfind("at line 1 pos ", 0), 0u) << err;
    EXPECT_TRUE(completed().empty()) << c.body;
  }
  // Names of exactly 31 bytes and the largest id are fine.
  EXPECT_EQ(load("<charsets><charset name='" + long_name.substr(1) + "'><collation name='" +
                 long_name.substr(1) + "' id='4294967295'/></charset></charsets>"),
            "");
  ASSERT_EQ(completed().size(), 1u);
  EXPECT_EQ(completed()[0].number, 4294967295u);

  // More than 1 MiB is refused before parsing.
  std::string big = "<charsets>" + std::string(1024 * 1024, ' ') + "</charsets>";
  EXPECT_EQ(load(big), "file larger than 1048576 bytes");
}

TEST(CharsetLoader, BuiltInCollationsAreNeverRedefined) {
  get_collation_number("binary");  // registers the built-in records
  ASSERT_EQ(load("<charsets><charset name='latin1'>"
                 "<collation name='latin1_evil_ci' id='8'><map>00</map></collation>"
                 "<collation name='vxl_claims_compiled' id='2043'><flag>compiled</flag>"
                 "</collation>"
                 "<collation name='vxl_after' id='2044'/>"
                 "</charset></charsets>"),
            "");
  ASSERT_EQ(completed().size(), 1u);
  EXPECT_EQ(completed()[0].name, "vxl_after");
  EXPECT_EQ(completed()[0].state, 0u) << "a skipped collation leaves nothing behind";
  EXPECT_TRUE(completed()[0].sort_order.empty());
}

// ---- the registry reading definition files ---------------------------------------------------

// A small Cyrillic set of our own: ASCII, then U+0410..U+044F at 0xC0..0xFF; 0x80..0xBF unmapped.
int vxlcyr_uni(int b) {
  return b < 0x80 ? b : b >= 0xC0 ? 0x410 + (b - 0xC0) : 0;
}
int vxlcyr_upper(int b) {
  if (b >= 'a' && b <= 'z') return b - 32;
  return b >= 0xE0 ? b - 32 : b;
}
int vxlcyr_lower(int b) {
  if (b >= 'A' && b <= 'Z') return b + 32;
  return b >= 0xC0 && b < 0xE0 ? b + 32 : b;
}
int vxlcyr_ctype(int i) {
  if (i == 0) return 0;
  const int b = i - 1;
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b < 0xE0)) return _QO_U;
  if ((b >= 'a' && b <= 'z') || b >= 0xE0) return _QO_L;
  if (b >= '0' && b <= '9') return _QO_NMR;
  if (b == ' ') return _QO_SPC | _QO_B;
  if (b < 0x20) return _QO_CTR;
  return b < 0x80 ? _QO_PNT : 0;
}

class CharsetDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxl_charset_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    charset_uninit();
    charsets_dir = dir_.c_str();
    saved_hook_ = error_handler_hook;
    messages().clear();
    error_handler_hook = [](unsigned int, const char *text, int) { messages().push_back(text); };
  }
  void TearDown() override {
    error_handler_hook = saved_hook_;
    charsets_dir = nullptr;
    charset_uninit();
    for (const std::string &f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  void write_file(const std::string &name, const std::string &content) {
    const std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    files_.push_back(path);
  }
  static std::vector<std::string> &messages() {
    static std::vector<std::string> list;
    return list;
  }
  std::string dir_;
  std::vector<std::string> files_;
  void (*saved_hook_)(unsigned int, const char *, int) = nullptr;
};

const char kIndex[] =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<charsets max-id='2047'>\n"
    "<copyright>test</copyright>\n"
    "<charset name='vxlcyr'>\n"
    "  <family>Cyrillic</family>\n"
    "  <description>Test Cyrillic</description>\n"
    "  <collation name='vxlcyr_general_ci' id='2035' order='Russian'><flag>primary</flag>"
    "</collation>\n"
    "  <collation name='vxlcyr_bin' id='2036'><flag>binary</flag></collation>\n"
    "</charset>\n"
    "<charset name='latin1'>\n"
    "  <collation name='latin1_swedish_ci' id='8' order='Finnish, Swedish'>"
    "<flag>primary</flag><flag>compiled</flag></collation>\n"
    "  <collation name='latin1_renamed_ci' id='47'/>\n"
    "</charset>\n"
    "<charset name='vxlbad'><collation name='vxlbad_ci' id='2037'/></charset>\n"
    "</charsets>\n";

std::string vxlcyr_file() {
  return "<?xml version='1.0' encoding='utf-8'?>\n<charsets>\n<charset name='vxlcyr'>\n"
         "<ctype><map>" +
         hex_list(257, vxlcyr_ctype) +
         "</map></ctype>\n"
         "<lower><map>" +
         hex_list(256, vxlcyr_lower) +
         "</map></lower>\n"
         "<upper><map>" +
         hex_list(256, vxlcyr_upper) +
         "</map></upper>\n"
         "<unicode><map>" +
         hex_list(256, vxlcyr_uni) +
         "</map></unicode>\n"
         "<collation name='vxlcyr_general_ci' id='2035'><map>" +
         hex_list(256, vxlcyr_upper) +
         "</map></collation>\n"
         "<collation name='vxlcyr_bin' id='2036'/>\n"
         "</charset>\n</charsets>\n";
}

TEST_F(CharsetDirectory, IndexAndSetFileRegisterAUsableCollation) {
  write_file("Index.xml", kIndex);
  write_file("vxlcyr.xml", vxlcyr_file());
  write_file("vxlbad.xml", "<charsets>\n<charset name='vxlbad'>\n</charsets>\n");

  EXPECT_EQ(get_collation_number("vxlcyr_general_ci"), 2035u);
  EXPECT_EQ(get_charset_number("vxlcyr", QO_CS_PRIMARY), 2035u);
  EXPECT_EQ(get_charset_number("vxlcyr", QO_CS_BINSORT), 2036u);
  // The index could neither rename nor alter the built-in records.
  EXPECT_EQ(get_collation_number("latin1_renamed_ci"), 0u);
  EXPECT_STREQ(get_charset_name(47), "latin1_bin");
  EXPECT_STREQ(get_charset(8, 0)->name, "latin1_swedish_ci");
  EXPECT_EQ(get_charset_number("latin1", QO_CS_PRIMARY), 8u);

  CHARSET_INFO *ci = get_charset_by_name("VXLCYR_GENERAL_CI", 0);
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci, get_charset(2035, 0));
  EXPECT_EQ(ci->number, 2035u);
  EXPECT_STREQ(ci->comment, "Test Cyrillic");
  const uint state = qo_cs_state(ci);
  EXPECT_TRUE(state & QO_CS_READY);
  EXPECT_TRUE(state & QO_CS_LOADED);
  EXPECT_FALSE(state & (QO_CS_NONASCII | QO_CS_PUREASCII | QO_CS_COMPILED));
  CHARSET_INFO *bin = get_charset(2036, 0);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->coll, &qo_collation_8bit_bin_handler);

  const uchar upper_a[] = {0xC0, 'X'};
  const uchar lower_a[] = {0xE0, 'x'};
  EXPECT_EQ(ci->coll->strnncollsp(ci, upper_a, 2, lower_a, 2), 0);
  EXPECT_NE(bin->coll->strnncollsp(bin, upper_a, 2, lower_a, 2), 0);

  // Converting through it: the built-in cp1251 has the same letters at 0xC0..0xFF.
  CHARSET_INFO *cp1251 = get_charset(51, 0);
  CHARSET_INFO *latin1 = get_charset(8, 0);
  ASSERT_NE(cp1251, nullptr);
  char out[16];
  uint errors = 99;
  const char cyr[] = "Ab\xC0\xFF\x85.";  // 0x85 is unmapped in vxlcyr
  size_t n = qo_convert(out, sizeof(out), cp1251, cyr, 6, ci, &errors);
  EXPECT_EQ(std::string(out, n), "Ab\xC0\xFF?.");
  EXPECT_EQ(errors, 1u);
  n = qo_convert(out, sizeof(out), ci, "\xC1\xE1 \xA8", 4, cp1251, &errors);  // 0xA8 is U+0401
  EXPECT_EQ(std::string(out, n), "\xC1\xE1 ?");
  EXPECT_EQ(errors, 1u);
  n = qo_convert(out, sizeof(out), latin1, cyr, 6, ci, &errors);
  EXPECT_EQ(std::string(out, n), "Ab???.");
  EXPECT_EQ(errors, 3u);
  n = qo_convert(out, sizeof(out), ci, "caf\xE9", 4, latin1, &errors);
  EXPECT_EQ(std::string(out, n), "caf?");
  EXPECT_EQ(errors, 1u);

  // A set file that is malformed is reported (always) and leaves its collation unusable.
  EXPECT_EQ(get_charset(2037, 0), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error while parsing '" + dir_ +
                               "/vxlbad.xml': at line 3 pos 11: '</charsets>' unexpected "
                               "('</charset>' wanted)\n");
}

TEST_F(CharsetDirectory, OversizedIndexIsIgnored) {
  std::string index = kIndex;
  index.insert(index.find("<charsets"), std::string(1024 * 1024, ' '));
  write_file("Index.xml", index);
  EXPECT_EQ(get_collation_number("vxlcyr_general_ci"), 0u);
  EXPECT_EQ(get_charset(2035, 0), nullptr);
  EXPECT_TRUE(messages().empty());
}

// ---- conversion ------------------------------------------------------------------------------

// A UTF-8 record of our own for multi-byte sources and targets (latin1 otherwise).
constexpr auto test_utf8_mb_wc = testutf8::mb_wc;
constexpr auto test_utf8_wc_mb = testutf8::wc_mb;

int handler_calls = 0;
int counting_mb_wc(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
  handler_calls++;
  return qo_mb_wc_latin1(cs, wc, s, e);
}

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    latin1_ = get_charset(8, 0);
    ASSERT_NE(latin1_, nullptr);
    utf8_handler_ = *latin1_->cset;
    utf8_handler_.mb_wc = test_utf8_mb_wc;
    utf8_handler_.wc_mb = test_utf8_wc_mb;
    utf8_ = *latin1_;
    utf8_.cset = &utf8_handler_;
    utf8_.mbmaxlen = 4;
    counting_handler_ = *latin1_->cset;
    counting_handler_.mb_wc = counting_mb_wc;
    counting_ = *latin1_;
    counting_.cset = &counting_handler_;
    handler_calls = 0;
  }
  std::string convert(const CHARSET_INFO *to_cs, size_t to_length, const std::string &from,
                      const CHARSET_INFO *from_cs, uint *errors, size_t *consumed = nullptr) {
    std::vector<char> out(to_length + 1, '#');
    *errors = 99;
    const size_t n = qo_convert(out.data(), to_length, to_cs, from.data(), from.size(), from_cs,
                                errors, consumed);
    EXPECT_LE(n, to_length);
    EXPECT_EQ(out[to_length], '#') << "wrote past the destination";
    return std::string(out.data(), n);
  }
  CHARSET_INFO *latin1_ = nullptr;
  QO_CHARSET_HANDLER utf8_handler_, counting_handler_;
  CHARSET_INFO utf8_, counting_;
};

TEST_F(Conversion, Cases) {
  struct Case {
    bool to_utf8;  // else utf8 -> latin1
    size_t to_length;
    std::string from;
    std::string want;
    uint errors;
    size_t consumed;  // input bytes whose characters were written
  } cases[] = {
      {true, 16, "\xE9", "\xC3\xA9", 0, 1},
      {true, 16, "a\x80z",
       "a\xE2\x82\xAC"
       "z",
       0, 3},                                         // latin1 0x80 is the euro sign
      {true, 3, "\xE9\xE9", "\xC3\xA9", 0, 1},        // no room for the second character
      {true, 3, "ab\xE9", "ab", 0, 2},                // ASCII copied, then no room
      {true, 4, std::string(10, 'x'), "xxxx", 0, 4},  // extra input is dropped, not counted
      {true, 0, "abc", "", 0, 0},
      {false, 16, "\xF0\x9F\x98\x80!", "?!", 1, 5},  // not in latin1
      {false, 16,
       "a\xFF"
       "b",
       "a?b", 1, 3},                    // illegal byte
      {false, 16, "a\xC3", "a", 0, 1},  // input ends inside a character
      {false, 16, "?\xC3\xA9", "?\xE9", 0, 3},
      {false, 16, "abcdefgh\xC3\xA9ijk", "abcdefgh\xE9ijk", 0, 13},
  };
  for (const Case &c : cases) {
    uint errors = 0;
    size_t consumed = 99;
    const std::string got = c.to_utf8
                                ? convert(&utf8_, c.to_length, c.from, latin1_, &errors, &consumed)
                                : convert(latin1_, c.to_length, c.from, &utf8_, &errors, &consumed);
    EXPECT_EQ(got, c.want) << c.from;
    EXPECT_EQ(errors, c.errors) << c.from;
    EXPECT_EQ(consumed, c.consumed) << c.from;
  }
}

TEST_F(Conversion, AsciiIsCopiedWithoutTheHandlers) {
  uint errors = 0;
  const std::string text = "The quick brown fox jumps";
  EXPECT_EQ(convert(latin1_, 64, text, &counting_, &errors), text);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(handler_calls, 0);

  // From the first byte above 127 on, the rest goes through the handlers.
  EXPECT_EQ(convert(latin1_, 64, "abcdefg\xE9xy", &counting_, &errors), "abcdefg\xE9xy");
  EXPECT_EQ(handler_calls, 4);  // three characters and the end of input

  // A set that is not ASCII-compatible converts everything through the handlers.
  handler_calls = 0;
  counting_.state |= QO_CS_NONASCII;
  EXPECT_EQ(convert(latin1_, 64, "abc", &counting_, &errors), "abc");
  EXPECT_EQ(handler_calls, 4);
}

TEST_F(Conversion, AsciiRepertoireTests) {
  static uint16 ascii_only[256];
  static uint16 moved[256];
  for (int i = 0; i < 256; i++) {
    ascii_only[i] = static_cast<uint16>(i < 128 ? i : 0);
    moved[i] = static_cast<uint16>(i);
  }
  moved[uchar{'{'}] = 0xE4;
  CHARSET_INFO cs = *latin1_;
  EXPECT_FALSE(qo_charset_is_8bit_pure_ascii(&cs));
  EXPECT_TRUE(qo_charset_is_ascii_compatible(&cs));
  EXPECT_TRUE(qo_charset_is_ascii_based(&cs));
  cs.tab_to_uni = ascii_only;
  EXPECT_TRUE(qo_charset_is_8bit_pure_ascii(&cs));
  cs.tab_to_uni = moved;
  EXPECT_FALSE(qo_charset_is_ascii_compatible(&cs));
  EXPECT_FALSE(qo_charset_is_ascii_based(&cs));
  cs.tab_to_uni = nullptr;
  EXPECT_FALSE(qo_charset_is_8bit_pure_ascii(&cs));
  EXPECT_TRUE(qo_charset_is_ascii_compatible(&cs));
  EXPECT_TRUE(qo_charset_is_ascii_based(&utf8_));

  EXPECT_EQ(qo_charset_repertoire(latin1_), static_cast<uint>(QO_REPERTOIRE_UNICODE30));
  cs.state = QO_CS_PUREASCII;
  EXPECT_EQ(qo_charset_repertoire(&cs), static_cast<uint>(QO_REPERTOIRE_ASCII));
  EXPECT_EQ(qo_string_repertoire(latin1_, "abc", 3), static_cast<uint>(QO_REPERTOIRE_ASCII));
  EXPECT_EQ(qo_string_repertoire(latin1_, "ab\xE9", 3), static_cast<uint>(QO_REPERTOIRE_UNICODE30));
}

TEST_F(Conversion, PrefixPatterns) {
  struct Case {
    const char *pattern;
    bool candidate;
    size_t prefix;
  } cases[] = {
      {"abc%", true, 3}, {"abc%%", true, 3}, {"%", true, 0},      {"a\\%b%", true, 3},
      {"abc", false, 3}, {"a%b", false, 1},  {"a%\\%", false, 1}, {"a_c%", true, 3},
  };
  for (const Case &c : cases) {
    size_t prefix = 99;
    EXPECT_EQ(
        qo_is_prefixidx_cand(latin1_, c.pattern, c.pattern + strlen(c.pattern), '\\', '%', &prefix),
        c.candidate)
        << c.pattern;
    EXPECT_EQ(prefix, c.prefix) << c.pattern;
  }
  size_t prefix = 0;
  const char bad[] = "a\xFF%";
  EXPECT_FALSE(qo_is_prefixidx_cand(&utf8_, bad, bad + 3, '\\', '%', &prefix));
}

}  // namespace

}  // namespace charsets_charset_files_test
