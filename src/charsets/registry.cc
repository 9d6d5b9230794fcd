// The character-set registry: collation ids and names to records, filled once per process with
// the built-in records and what the index file adds; a record is readied on its first lookup.
//
// Locking: the initialisation runs once under its own mutex (resettable by charset_uninit);
// loading a definition file and readying a record run under THR_LOCK_charset; a ready record is
// returned without a lock (QO_CS_READY is published with a release store). The name maps change
// only during the initialisation and while a file is loaded, so name lookups take
// THR_LOCK_charset.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "charsets/charset_info.h"
#include "charsets/czech_thai.h"
#include "charsets/east_asian.h"
#include "charsets/gb18030.h"
#include "charsets/uca900_records.h"
#include "charsets/uca_records.h"
#include "charsets/unicode.h"
#include "hostlib/library.h"
#include "hostlib/qo_files.h"
#include "hostlib/qo_memory.h"
#include "hostlib/str_funcs.h"

CHARSET_INFO *all_charsets[QO_ALL_CHARSETS_SIZE];
CHARSET_INFO *default_charset_info = &qo_charset_latin1;
const char *charsets_dir = nullptr;
int (*qo_string_stack_guard)(int) = nullptr;

PSI_memory_key key_memory_charset_file;
PSI_memory_key key_memory_charset_loader;

namespace {

void default_reporter(enum loglevel, uint, ...) {}

}  // namespace

void (*qo_charset_error_reporter)(enum loglevel, uint, ...) = default_reporter;

namespace {

// Where the definition files live when charsets_dir is not set.
constexpr const char kShareDir[] = "/usr/share/qorim";
constexpr const char kHomeDir[] = "/usr";
constexpr const char kCharsetDirName[] = "charsets/";
constexpr const char kIndexFile[] = "Index.xml";

// Longest name kept as a map key.
constexpr size_t kMaxNameKey = 254;
// Definition files larger than this are not read.
constexpr size_t kMaxDefinitionFile = 1024 * 1024;

// Ids of the records whose operations a Unicode definition borrows.
constexpr uint kUcs2UnicodeCi = 128;
constexpr uint kUtf16UnicodeCi = 101;
constexpr uint kUtf32UnicodeCi = 160;
constexpr uint kUtf8UnicodeCi = 192;
constexpr uint kUtf8mb4UnicodeCi = 224;

using NameMap = std::unordered_map<std::string, uint>;

NameMap *coll_name_num_map = nullptr;
NameMap *cs_name_pri_num_map = nullptr;
NameMap *cs_name_bin_num_map = nullptr;

std::atomic<bool> charsets_initialized{false};
std::mutex charsets_init_mutex;

// Lower-cases with the latin1 case map and cuts to the key length.
std::string name_key(const char *name) {
  size_t len = strnlen(name, kMaxNameKey);
  std::string key(name, len);
  for (char &c : key) c = static_cast<char>(to_lower_latin1[static_cast<uchar>(c)]);
  return key;
}

uint map_find(const NameMap *map, const char *name) {
  if (map == nullptr || name == nullptr) return 0;
  auto it = map->find(name_key(name));
  return it == map->end() ? 0 : it->second;
}

void state_or(CHARSET_INFO *cs, uint flags) {
  __atomic_fetch_or(&cs->state, flags, __ATOMIC_RELEASE);
}

// Maps the record's names (with the given state) into the three maps.
void map_names(const CHARSET_INFO *cs, uint number, uint state) {
  if (cs->name != nullptr) (*coll_name_num_map)[name_key(cs->name)] = number;
  if (cs->csname == nullptr) return;
  if (state & QO_CS_PRIMARY) (*cs_name_pri_num_map)[name_key(cs->csname)] = number;
  if (state & QO_CS_BINSORT) (*cs_name_bin_num_map)[name_key(cs->csname)] = number;
}

void *loader_once_alloc(size_t size) {
  return qo_once_alloc(size, QO_WME);
}
void *loader_malloc(size_t size) {
  return qo_malloc(key_memory_charset_loader, size, QO_WME);
}
void *loader_realloc(void *p, size_t size) {
  return qo_realloc(key_memory_charset_loader, p, size, QO_WME);
}
void loader_free(void *p) {
  qo_free(p);
}

// The directory followed by a file name, in a buffer of FN_REFLEN bytes.
void charsets_file_path(char *buf, const char *file1, const char *file2) {
  char *end = get_charsets_dir(buf);
  size_t room = FN_REFLEN - 1 - static_cast<size_t>(end - buf);
  snprintf(end, room + 1, "%s%s", file1, file2 != nullptr ? file2 : "");
}

void init_compiled_charsets() {
  add_compiled_collation(&qo_charset_bin);
  add_compiled_collation(&qo_charset_latin1);
  add_compiled_collation(&qo_charset_latin1_bin);
  add_compiled_collation(&qo_charset_latin1_german2_ci);
  // The multi-byte and Unicode records, in the order of their character sets.
  add_compiled_collation(&qo_charset_big5_chinese_ci);
  add_compiled_collation(&qo_charset_big5_bin);
  add_compiled_collation(&qo_charset_cp1250_czech_cs);
  add_compiled_collation(&qo_charset_cp932_japanese_ci);
  add_compiled_collation(&qo_charset_cp932_bin);
  add_compiled_collation(&qo_charset_latin2_czech_cs);
  add_compiled_collation(&qo_charset_eucjpms_japanese_ci);
  add_compiled_collation(&qo_charset_eucjpms_bin);
  add_compiled_collation(&qo_charset_euckr_korean_ci);
  add_compiled_collation(&qo_charset_euckr_bin);
  add_compiled_collation(&qo_charset_gb2312_chinese_ci);
  add_compiled_collation(&qo_charset_gb2312_bin);
  add_compiled_collation(&qo_charset_gbk_chinese_ci);
  add_compiled_collation(&qo_charset_gbk_bin);
  add_compiled_collation(&qo_charset_gb18030_chinese_ci);
  add_compiled_collation(&qo_charset_gb18030_bin);
  add_compiled_collation(&qo_charset_gb18030_unicode_520_ci);
  add_compiled_collation(&qo_charset_sjis_japanese_ci);
  add_compiled_collation(&qo_charset_sjis_bin);
  add_compiled_collation(&qo_charset_tis620_thai_ci);
  add_compiled_collation(&qo_charset_tis620_bin);
  add_compiled_collation(&qo_charset_ucs2_general_ci);
  add_compiled_collation(&qo_charset_ucs2_bin);
  add_compiled_collation(&qo_charset_ucs2_general_qorim500_ci);
  for (CHARSET_INFO &cs : qo_charset_ucs2_uca) add_compiled_collation(&cs);
  add_compiled_collation(&qo_charset_ujis_japanese_ci);
  add_compiled_collation(&qo_charset_ujis_bin);
  add_compiled_collation(&qo_charset_utf8_general_ci);
  add_compiled_collation(&qo_charset_utf8_tolower_ci);
  add_compiled_collation(&qo_charset_utf8_bin);
  add_compiled_collation(&qo_charset_utf8_general_qorim500_ci);
  for (CHARSET_INFO &cs : qo_charset_utf8_uca) add_compiled_collation(&cs);
  add_compiled_collation(&qo_charset_utf8mb4_general_ci);
  add_compiled_collation(&qo_charset_utf8mb4_bin);
  for (CHARSET_INFO &cs : qo_charset_utf8mb4_uca) add_compiled_collation(&cs);
  for (CHARSET_INFO &cs : qo_charset_utf8mb4_0900) add_compiled_collation(&cs);
  add_compiled_collation(&qo_charset_utf16_general_ci);
  add_compiled_collation(&qo_charset_utf16_bin);
  add_compiled_collation(&qo_charset_utf16le_general_ci);
  add_compiled_collation(&qo_charset_utf16le_bin);
  for (CHARSET_INFO &cs : qo_charset_utf16_uca) add_compiled_collation(&cs);
  add_compiled_collation(&qo_charset_utf32_general_ci);
  add_compiled_collation(&qo_charset_utf32_bin);
  for (CHARSET_INFO &cs : qo_charset_utf32_uca) add_compiled_collation(&cs);

  for (CHARSET_INFO *cs = compiled_charsets; cs->name != nullptr; cs++) {
    add_compiled_collation(cs);
  }
}

void init_available_charsets() {
  if (charsets_initialized.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(charsets_init_mutex);
  if (charsets_initialized.load(std::memory_order_relaxed)) return;

  memset(all_charsets, 0, sizeof(all_charsets));
  coll_name_num_map = new NameMap();
  cs_name_pri_num_map = new NameMap();
  cs_name_bin_num_map = new NameMap();
  init_compiled_charsets();

  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  char path[FN_REFLEN];
  charsets_file_path(path, kIndexFile, nullptr);
  qo_read_charset_file(&loader, path, 0);

  qo_set_end_hook(charset_uninit);
  charsets_initialized.store(true, std::memory_order_release);
}

// Runs the init slots of a record that is not ready; the caller holds THR_LOCK_charset.
bool ready_record(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader) {
  if (qo_cs_state(cs) & QO_CS_READY) return false;
  if (cs->cset->init != nullptr && cs->cset->init(cs, loader)) return true;
  if (cs->coll->init != nullptr && cs->coll->init(cs, loader)) return true;
  state_or(cs, QO_CS_READY);
  return false;
}

CHARSET_INFO *get_internal_charset(QO_CHARSET_LOADER *loader, uint cs_number, int flags) {
  CHARSET_INFO *cs = all_charsets[cs_number];
  if (cs == nullptr || (qo_cs_state(cs) & QO_CS_READY)) return cs;

  qo_mutex_lock(&THR_LOCK_charset);
  if (!(qo_cs_state(cs) & (QO_CS_COMPILED | QO_CS_LOADED))) {
    QO_CHARSET_LOADER file_loader;
    qo_charset_loader_init_qosys(&file_loader);
    char path[FN_REFLEN];
    charsets_file_path(path, cs->csname, ".xml");
    qo_read_charset_file(&file_loader, path, flags);
  }
  CHARSET_INFO *result = nullptr;
  if (qo_cs_state(cs) & QO_CS_AVAILABLE) {
    if (!ready_record(cs, loader)) result = cs;
  }
  qo_mutex_unlock(&THR_LOCK_charset);
  return result;
}

void report_unknown(int error, const char *what) {
  char index_file[FN_REFLEN];
  charsets_file_path(index_file, kIndexFile, nullptr);
  qo_error(error, 0, what, index_file);
}

bool starts_with_nocase(const char *s, const char *prefix) {
  for (; *prefix != '\0'; s++, prefix++) {
    if (to_lower_latin1[static_cast<uchar>(*s)] != static_cast<uchar>(*prefix)) return false;
  }
  return true;
}

uint find_collation_number(const char *name) {
  qo_mutex_lock(&THR_LOCK_charset);
  uint id = map_find(coll_name_num_map, name);
  qo_mutex_unlock(&THR_LOCK_charset);
  return id;
}

uint find_charset_number(const char *cs_name, uint cs_flags) {
  const NameMap *map = nullptr;
  if (cs_flags & QO_CS_PRIMARY) {
    map = cs_name_pri_num_map;
  } else if (cs_flags & QO_CS_BINSORT) {
    map = cs_name_bin_num_map;
  } else {
    return 0;
  }
  qo_mutex_lock(&THR_LOCK_charset);
  uint id = map_find(map, cs_name);
  qo_mutex_unlock(&THR_LOCK_charset);
  return id;
}

}  // namespace

void qo_charset_loader_init_qosys(QO_CHARSET_LOADER *loader) {
  loader->errcode = 0;
  loader->errarg[0] = '\0';
  loader->once_alloc = loader_once_alloc;
  loader->mem_malloc = loader_malloc;
  loader->mem_realloc = loader_realloc;
  loader->mem_free = loader_free;
  loader->reporter = qo_charset_error_reporter;
  loader->add_collation = add_collation;
}

void add_compiled_collation(CHARSET_INFO *cs) {
  all_charsets[cs->number] = cs;
  map_names(cs, cs->number, cs->state);
  state_or(cs, QO_CS_AVAILABLE);
}

namespace {

// A copy of a text that lives as long as the records; null for null, and when out of memory.
const char *dup_text(const char *s) {
  return s == nullptr ? nullptr : qo_once_strdup(s, 0);
}

// Whether the collation name is registered to a record this definition may not take: a
// registered name is taken only by the character-set file completing the record its index
// entry declared (same id, neither built in nor loaded yet).
bool name_taken_elsewhere(const CHARSET_INFO *cs) {
  const uint known = map_find(coll_name_num_map, cs->name);
  return known != 0 && (known != cs->number || all_charsets[known] == nullptr ||
                        (qo_cs_state(all_charsets[known]) & (QO_CS_COMPILED | QO_CS_LOADED)));
}

// The record of the definition's id, allocated (zeroed) when there is none yet; null when
// out of memory.
CHARSET_INFO *record_for(uint number) {
  CHARSET_INFO *newcs = all_charsets[number];
  if (newcs == nullptr) {
    newcs = static_cast<CHARSET_INFO *>(qo_once_alloc(sizeof(CHARSET_INFO), QO_ZEROFILL));
    if (newcs == nullptr) return nullptr;
    memset(newcs, 0, sizeof(*newcs));
    all_charsets[number] = newcs;
  }
  return newcs;
}

// A built-in record keeps its tables and operations; only its texts change. True when out of
// memory.
bool copy_texts_to_compiled(CHARSET_INFO *newcs, const CHARSET_INFO *cs) {
  newcs->number = cs->number;
  if (cs->comment != nullptr && (newcs->comment = dup_text(cs->comment)) == nullptr) return true;
  if (cs->csname != nullptr && (newcs->csname = dup_text(cs->csname)) == nullptr) return true;
  if (cs->name != nullptr && (newcs->name = dup_text(cs->name)) == nullptr) return true;
  return false;
}

// Copies the definition's texts and tables into the record and sets the defaults (one compare
// level, case changes keep the length) that borrowed operations may replace. True when out of
// memory.
bool copy_definition(CHARSET_INFO *newcs, const CHARSET_INFO *cs) {
  newcs->number = cs->number;
  if (cs->csname != nullptr && (newcs->csname = dup_text(cs->csname)) == nullptr) return true;
  if (cs->name != nullptr && (newcs->name = dup_text(cs->name)) == nullptr) return true;
  if (cs->comment != nullptr && (newcs->comment = dup_text(cs->comment)) == nullptr) return true;
  if (cs->ctype != nullptr) {
    newcs->ctype = static_cast<const uchar *>(qo_once_memdup(cs->ctype, QO_CS_CTYPE_TABLE_SIZE, 0));
    if (newcs->ctype == nullptr) return true;
  }
  if (cs->to_lower != nullptr) {
    newcs->to_lower = static_cast<const uchar *>(qo_once_memdup(cs->to_lower, 256, 0));
    if (newcs->to_lower == nullptr) return true;
  }
  if (cs->to_upper != nullptr) {
    newcs->to_upper = static_cast<const uchar *>(qo_once_memdup(cs->to_upper, 256, 0));
    if (newcs->to_upper == nullptr) return true;
  }
  if (cs->sort_order != nullptr) {
    newcs->sort_order = static_cast<const uchar *>(qo_once_memdup(cs->sort_order, 256, 0));
    if (newcs->sort_order == nullptr) return true;
  }
  if (cs->tab_to_uni != nullptr) {
    newcs->tab_to_uni = static_cast<const uint16 *>(
        qo_once_memdup(cs->tab_to_uni, QO_CS_TO_UNI_TABLE_SIZE * sizeof(uint16), 0));
    if (newcs->tab_to_uni == nullptr) return true;
  }
  if (cs->tailoring != nullptr && (newcs->tailoring = dup_text(cs->tailoring)) == nullptr) {
    return true;
  }
  newcs->levels_for_compare = 1;
  newcs->caseup_multiply = 1;
  newcs->casedn_multiply = 1;
  return false;
}

// What a definition of a Unicode character set borrows from a built-in record: its id (0 for
// an 8-bit character set), the state flags it adds, and whether it takes the class table and
// then rebuilds the lexer maps from it.
struct UnicodeBorrow {
  uint source = 0;
  uint flags = 0;
  bool take_ctype = false;
  bool rebuild_maps = false;
};

UnicodeBorrow unicode_borrow_for(const char *csname) {
  UnicodeBorrow b;
  if (!strcmp(csname, "ucs2")) {
    b.source = kUcs2UnicodeCi;
    b.flags = 0x22c8;
  } else if (!strcmp(csname, "utf16")) {
    b.source = kUtf16UnicodeCi;
    b.flags = 0x22c8;
  } else if (!strcmp(csname, "utf32")) {
    b.source = kUtf32UnicodeCi;
    b.flags = 0x22c8;
  } else if (!strcmp(csname, "utf8") || !strcmp(csname, "utf8mb3")) {
    b.source = kUtf8UnicodeCi;
    b.flags = 0x2c8;
    b.take_ctype = b.rebuild_maps = true;
  } else if (!strcmp(csname, "utf8mb4")) {
    b.source = kUtf8mb4UnicodeCi;
    b.flags = 0x2c8;
    b.take_ctype = true;
  }
  return b;
}

// Gives a Unicode definition the operations of the built-in record it borrows from. True when
// the lexer maps cannot be built.
bool borrow_unicode_operations(CHARSET_INFO *newcs, const UnicodeBorrow &borrow) {
  // Without the record to borrow from, the collation stays unavailable.
  const CHARSET_INFO *src = all_charsets[borrow.source];
  if (src == nullptr) return false;
  newcs->cset = src->cset;
  newcs->coll = src->coll;
  newcs->strxfrm_multiply = src->strxfrm_multiply;
  newcs->min_sort_char = src->min_sort_char;
  newcs->max_sort_char = src->max_sort_char;
  newcs->mbminlen = src->mbminlen;
  newcs->mbmaxlen = src->mbmaxlen;
  newcs->caseup_multiply = src->caseup_multiply;
  newcs->casedn_multiply = src->casedn_multiply;
  // The lexer maps come from the file's class table; utf8 rebuilds them from the one
  // it borrows, utf8mb4 keeps them.
  if (newcs->ctype != nullptr && init_state_maps(newcs)) return true;
  if (borrow.take_ctype) {
    newcs->ctype = src->ctype;
    if (borrow.rebuild_maps && init_state_maps(newcs)) return true;
  }
  state_or(newcs, borrow.flags);
  return false;
}

// Gives an 8-bit definition the simple operations and the state its tables earn; cs is the
// definition as read. True when the lexer maps cannot be built.
bool complete_8bit_record(CHARSET_INFO *newcs, const CHARSET_INFO *cs) {
  newcs->coll = (qo_cs_state(newcs) & QO_CS_BINSORT) ? &qo_collation_8bit_bin_handler
                                                     : &qo_collation_8bit_simple_ci_handler;
  newcs->cset = &qo_charset_8bit_handler;
  newcs->mbminlen = 1;
  newcs->mbmaxlen = 1;
  newcs->mbmaxlenlen = 1;
  newcs->strxfrm_multiply = 1;
  // The maps need the operations (mbcharlen) as well as the class table.
  if (newcs->ctype != nullptr && init_state_maps(newcs)) return true;
  uint state = qo_cs_state(newcs);
  if (newcs->csname != nullptr && newcs->tab_to_uni != nullptr && newcs->ctype != nullptr &&
      newcs->to_upper != nullptr && newcs->to_lower != nullptr && newcs->number != 0 &&
      newcs->name != nullptr && ((state & QO_CS_BINSORT) || newcs->sort_order != nullptr)) {
    state_or(newcs, QO_CS_LOADED);
  }
  state_or(newcs, QO_CS_AVAILABLE);
  const uchar *w = newcs->sort_order;
  if (w != nullptr && w[uchar{'A'}] < w[uchar{'a'}] && w[uchar{'a'}] < w[uchar{'B'}])
    state_or(newcs, QO_CS_CSSORT);
  if (qo_charset_is_8bit_pure_ascii(newcs)) state_or(newcs, QO_CS_PUREASCII);
  if (!qo_charset_is_ascii_compatible(cs)) state_or(newcs, QO_CS_NONASCII);
  return false;
}

// Fills a record that is not built in from its definition. True when it cannot be filled.
bool load_definition(CHARSET_INFO *newcs, const CHARSET_INFO *cs) {
  if (copy_definition(newcs, cs)) return true;
  const UnicodeBorrow borrow = unicode_borrow_for(cs->csname != nullptr ? cs->csname : "");
  if (borrow.source != 0) return borrow_unicode_operations(newcs, borrow);
  return complete_8bit_record(newcs, cs);
}

// Clears the parser's record for the next definition.
void clear_definition(CHARSET_INFO *cs) {
  cs->number = 0;
  cs->primary_number = 0;
  cs->binary_number = 0;
  cs->name = nullptr;
  cs->state = 0;
  cs->sort_order = nullptr;
}

}  // namespace

int add_collation(CHARSET_INFO *cs) {
  if (cs->name == nullptr) return 0;
  if (name_taken_elsewhere(cs)) return 0;
  if (cs->number == 0 || cs->number >= QO_ALL_CHARSETS_SIZE) return 0;

  CHARSET_INFO *newcs = record_for(cs->number);
  if (newcs == nullptr) return 1;

  if (cs->primary_number == cs->number) cs->state |= QO_CS_PRIMARY;
  if (cs->binary_number == cs->number) cs->state |= QO_CS_BINSORT;
  state_or(newcs, cs->state);
  map_names(cs, cs->number, cs->state);

  if (qo_cs_state(newcs) & QO_CS_COMPILED) {
    if (copy_texts_to_compiled(newcs, cs)) return 1;
  } else {
    if (load_definition(newcs, cs)) return 1;
  }

  clear_definition(cs);
  return 0;
}

bool qo_read_charset_file(QO_CHARSET_LOADER *loader, const char *filename, int flags) {
  struct stat st;
  if (qo_stat(filename, &st, flags) == nullptr) return true;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxDefinitionFile) return true;
  const size_t len = static_cast<size_t>(st.st_size);

  uchar *buf = static_cast<uchar *>(qo_malloc(key_memory_charset_file, len + 1, flags));
  if (buf == nullptr) return true;
  int fd = qo_open(filename, O_RDONLY, flags);
  if (fd < 0) {
    qo_free(buf);
    return true;
  }
  size_t got = qo_read(fd, buf, len, flags);
  qo_close(fd, flags);

  bool failed = true;
  if (got == len) {
    if (qo_parse_charset_xml(loader, reinterpret_cast<const char *>(buf), len)) {
      qo_printf_error(EE_UNKNOWN_CHARSET, "Error while parsing '%s': %s\n", 0, filename,
                      loader->errarg);
    } else {
      failed = false;
    }
  }
  qo_free(buf);
  return failed;
}

char *get_charsets_dir(char *buf) {
  char dir[FN_REFLEN];
  if (charsets_dir != nullptr) {
    strmake(dir, charsets_dir, FN_REFLEN - 1);
  } else if (test_if_hard_path(kShareDir) || !strncmp(kShareDir, kHomeDir, strlen(kHomeDir))) {
    strxmov(dir, kShareDir, "/", kCharsetDirName, nullptr);
  } else {
    strxmov(dir, kHomeDir, "/", kShareDir, "/", kCharsetDirName, nullptr);
  }
  size_t len = normalize_dirname(buf, dir);
  return buf + len;
}

CHARSET_INFO *get_charset(uint cs_number, int flags) {
  // The default record is asked for constantly: it skips the registry's initialisation.
  if (cs_number == default_charset_info->number) {
    CHARSET_INFO *cs = default_charset_info;
    if (qo_cs_state(cs) & QO_CS_READY) return cs;
    QO_CHARSET_LOADER loader;
    qo_charset_loader_init_qosys(&loader);
    qo_mutex_lock(&THR_LOCK_charset);
    bool failed = ready_record(cs, &loader);
    qo_mutex_unlock(&THR_LOCK_charset);
    return failed ? nullptr : cs;
  }

  init_available_charsets();
  if (cs_number >= QO_ALL_CHARSETS_SIZE) return nullptr;

  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  CHARSET_INFO *cs = get_internal_charset(&loader, cs_number, flags);
  if (cs == nullptr && (flags & QO_WME)) {
    char number[16];
    snprintf(number, sizeof(number), "#%u", cs_number);
    report_unknown(EE_UNKNOWN_CHARSET, number);
  }
  return cs;
}

CHARSET_INFO *get_charset_if_ready(uint cs_number) {
  if (cs_number == default_charset_info->number)
    return (qo_cs_state(default_charset_info) & QO_CS_READY) ? default_charset_info : nullptr;
  if (!charsets_initialized.load(std::memory_order_acquire) || cs_number >= QO_ALL_CHARSETS_SIZE)
    return nullptr;
  CHARSET_INFO *cs = all_charsets[cs_number];
  return cs != nullptr && (qo_cs_state(cs) & QO_CS_READY) ? cs : nullptr;
}

CHARSET_INFO *qo_collation_get_by_name(QO_CHARSET_LOADER *loader, const char *name, int flags) {
  uint id = get_collation_number(name);
  CHARSET_INFO *cs = id != 0 ? get_internal_charset(loader, id, flags) : nullptr;
  if (cs == nullptr && (flags & QO_WME)) report_unknown(EE_UNKNOWN_COLLATION, name);
  return cs;
}

CHARSET_INFO *get_charset_by_name(const char *cs_name, int flags) {
  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  return qo_collation_get_by_name(&loader, cs_name, flags);
}

CHARSET_INFO *qo_charset_get_by_name(QO_CHARSET_LOADER *loader, const char *cs_name, uint cs_flags,
                                     int flags) {
  uint id = get_charset_number(cs_name, cs_flags);
  CHARSET_INFO *cs = id != 0 ? get_internal_charset(loader, id, flags) : nullptr;
  if (cs == nullptr && (flags & QO_WME)) report_unknown(EE_UNKNOWN_CHARSET, cs_name);
  return cs;
}

CHARSET_INFO *get_charset_by_csname(const char *cs_name, uint cs_flags, int flags) {
  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  return qo_charset_get_by_name(&loader, cs_name, cs_flags, flags);
}

uint get_collation_number(const char *name) {
  init_available_charsets();
  uint id = find_collation_number(name);
  if (id != 0) return id;
  char alias[64];
  if (starts_with_nocase(name, "utf8mb3_")) {
    snprintf(alias, sizeof(alias), "utf8_%s", name + 8);
    return find_collation_number(alias);
  }
  if (starts_with_nocase(name, "utf8mb4_no_0900_")) {
    snprintf(alias, sizeof(alias), "utf8mb4_da_0900_%s", name + 16);
    return find_collation_number(alias);
  }
  return 0;
}

uint get_charset_number(const char *cs_name, uint cs_flags) {
  init_available_charsets();
  uint id = find_charset_number(cs_name, cs_flags);
  if (id == 0 && qo_strcasecmp_8bit(&qo_charset_latin1, cs_name, "utf8mb3") == 0) {
    id = find_charset_number("utf8", cs_flags);
  }
  return id;
}

const char *get_charset_name(uint cs_number) {
  init_available_charsets();
  if (cs_number < QO_ALL_CHARSETS_SIZE) {
    const CHARSET_INFO *cs = all_charsets[cs_number];
    if (cs != nullptr && cs->number == cs_number && cs->name != nullptr) return cs->name;
  }
  return "?";
}

bool resolve_charset(const char *cs_name, const CHARSET_INFO *default_cs, const CHARSET_INFO **cs) {
  *cs = get_charset_by_csname(cs_name, QO_CS_PRIMARY, 0);
  if (*cs == nullptr) {
    *cs = default_cs;
    return true;
  }
  return false;
}

bool resolve_collation(const char *cl_name, const CHARSET_INFO *default_cl,
                       const CHARSET_INFO **cl) {
  *cl = get_charset_by_name(cl_name, 0);
  if (*cl == nullptr) {
    *cl = default_cl;
    return true;
  }
  return false;
}

bool qo_charset_same(const CHARSET_INFO *cs1, const CHARSET_INFO *cs2) {
  return cs1 == cs2 || !strcmp(cs1->csname, cs2->csname);
}

void charset_uninit() {
  std::lock_guard<std::mutex> guard(charsets_init_mutex);
  if (!charsets_initialized.load(std::memory_order_relaxed)) return;
  for (CHARSET_INFO *cs : all_charsets) {
    if (cs != nullptr && cs->coll != nullptr && cs->coll->uninit != nullptr) cs->coll->uninit(cs);
  }
  delete coll_name_num_map;
  delete cs_name_pri_num_map;
  delete cs_name_bin_num_map;
  coll_name_num_map = cs_name_pri_num_map = cs_name_bin_num_map = nullptr;
  charsets_initialized.store(false, std::memory_order_release);
}

// ---- escaping ---------------------------------------------------------------------------------

namespace {

// Copies from into to under the byte rule of escape (which writes at most 2 bytes for one input
// byte). A valid multi-byte character is copied whole; with a non-zero mb_escape, a byte that
// would start one where none stands gets mb_escape before it, so that the escape the byte rule
// adds after it cannot combine with it.
template <typename Escape>
size_t escape_text(const CHARSET_INFO *cs, char *to, size_t to_length, const char *from,
                   size_t length, char mb_escape, Escape escape) {
  const char *to_start = to;
  const char *end = from + length;
  const char *to_end = to_start + (to_length != 0 ? to_length - 1 : 2 * length);
  bool overflow = false;
  const bool mb = use_mb(cs);
  for (; from < end; from++) {
    if (mb) {
      uint len = cs->cset->ismbchar(cs, from, end);
      if (len != 0) {
        if (to + len > to_end) {
          overflow = true;
          break;
        }
        while (len--) *to++ = *from++;
        from--;
        continue;
      }
      if (mb_escape != 0 && qo_mbcharlen(cs, static_cast<uchar>(*from)) > 1) {
        if (to + 2 > to_end) {
          overflow = true;
          break;
        }
        *to++ = mb_escape;
        *to++ = *from;
        continue;
      }
    }
    char out[2];
    size_t n = escape(*from, out);
    if (to + n > to_end) {
      overflow = true;
      break;
    }
    memcpy(to, out, n);
    to += n;
  }
  *to = '\0';
  return overflow ? static_cast<size_t>(-1) : static_cast<size_t>(to - to_start);
}

}  // namespace

size_t escape_string_for_qorim(const CHARSET_INFO *cs, char *to, size_t to_length, const char *from,
                               size_t length) {
  return escape_text(cs, to, to_length, from, length, '\\', [](char c, char *out) -> size_t {
    char e = 0;
    switch (c) {
      case 0:
        e = '0';
        break;
      case '\n':
        e = 'n';
        break;
      case '\r':
        e = 'r';
        break;
      case '\032':
        e = 'Z';
        break;
      case '\'':
      case '"':
      case '\\':
        e = c;
        break;
      default:
        out[0] = c;
        return 1;
    }
    out[0] = '\\';
    out[1] = e;
    return 2;
  });
}

size_t escape_quotes_for_qorim(const CHARSET_INFO *cs, char *to, size_t to_length, const char *from,
                               size_t length, char quote) {
  // Doubling a quote cannot join a lone lead byte to anything: such bytes are copied as they are.
  return escape_text(cs, to, to_length, from, length, 0, [quote](char c, char *out) {
    out[0] = c;
    if (c != quote) return static_cast<size_t>(1);
    out[1] = quote;
    return static_cast<size_t>(2);
  });
}
