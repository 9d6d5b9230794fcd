#include "types/string_bridge.h"

#include "charsets/convert.h"
#include "charsets/unicode.h"

namespace {
constexpr vxlostr_charset_id_t kBinaryCharsetId = 63;
}  // namespace

vxlostr_charset_id_t vxlostr_get_binary_charset_id() {
  return kBinaryCharsetId;
}

const CHARSET_INFO *vxlostr_get_charset_by_id(vxlostr_charset_id_t charset_id) {
  return get_charset(charset_id, 0);
}

const CHARSET_INFO *vxlostr_get_ready_charset_by_id(vxlostr_charset_id_t charset_id) {
  return get_charset_if_ready(charset_id);
}

int vxlostr_charset_maxlen(const CHARSET_INFO *cs) {
  return static_cast<int>(cs->mbmaxlen);
}

int vxlostr_charset_convert(char *to, size_t to_length, const CHARSET_INFO *to_cs, const char *from,
                            size_t from_length, const CHARSET_INFO *from_cs, uint *errors) {
  uint lost = 0;
  const size_t written = qo_convert(to, to_length, to_cs, from, from_length, from_cs, &lost);
  *errors += lost;
  return static_cast<int>(written);
}

int vxlostr_charset_convert_whole(char *to, size_t to_length, const CHARSET_INFO *to_cs,
                                  const char *from, size_t from_length, const CHARSET_INFO *from_cs,
                                  uint *errors, bool *whole) {
  uint lost = 0;
  size_t consumed = 0;
  const size_t written =
      qo_convert(to, to_length, to_cs, from, from_length, from_cs, &lost, &consumed);
  *errors += lost;
  *whole = consumed == from_length;
  return static_cast<int>(written);
}

int vxlostr_is_conv_needed(const CHARSET_INFO *cs_out) {
  return cs_out->number == kBinaryCharsetId;
}

int vxlostr_compare(const CHARSET_INFO *cs, const ub1 *a, size_t a_length, const ub1 *b,
                    size_t b_length) {
  return cs->coll->strnncollsp(cs, a, a_length, b, b_length);
}

int vxlostr_compare_ignore_padding(const CHARSET_INFO *cs, const ub1 *a, size_t a_length,
                                   const ub1 *b, size_t b_length) {
  return cs->coll->strnncoll(cs, a, a_length, b, b_length, false);
}

namespace {

// The case slots take a writable source; when the set may grow the text the source is only
// read, otherwise it is copied to the output first and converted in place.
size_t change_case(const CHARSET_INFO *cs, const char *a, size_t a_length, char *b, uchar multiply,
                   size_t (*slot)(const CHARSET_INFO *, char *, size_t, char *, size_t)) {
  if (multiply == 1) {
    if (a_length != 0 && a != b) memmove(b, a, a_length);
    return slot(cs, b, a_length, b, a_length);
  }
  return slot(cs, const_cast<char *>(a), a_length, b, a_length * multiply);
}

}  // namespace

size_t vxlostr_tolower(const CHARSET_INFO *cs, const char *a, size_t a_length, char *b) {
  return change_case(cs, a, a_length, b, cs->casedn_multiply, cs->cset->casedn);
}

size_t vxlostr_toupper(const CHARSET_INFO *cs, const char *a, size_t a_length, char *b) {
  return change_case(cs, a, a_length, b, cs->caseup_multiply, cs->cset->caseup);
}

size_t vxlostr_change_case(const CHARSET_INFO *cs, bool upper, const char *a, size_t a_length,
                           char *b, size_t room, bool *no_room) {
  *no_room = false;
  size_t n = 0;
  // A Unicode set maps from the source itself, into all the room there is: its case tables may
  // lengthen a character while declaring no growth, which the in-place form cannot take.
  if (qo_case_utf8_apart(cs, upper, a, a_length, b, room, &n, no_room)) return n;
  return upper ? vxlostr_toupper(cs, a, a_length, b) : vxlostr_tolower(cs, a, a_length, b);
}

size_t vxlostr_case_room(const CHARSET_INFO *cs, size_t a_length, bool upper) {
  const size_t m = upper ? cs->caseup_multiply : cs->casedn_multiply;
  if (m <= 1) return a_length;
  return a_length > ~size_t{0} / m ? ~size_t{0} : a_length * m;
}

int vxlostr_wildcmp(const CHARSET_INFO *cs, const char *str, size_t str_len, const char *wildstr,
                    size_t wildstr_len, int escape_char) {
  const int w_one = escape_char == '_' ? -1 : '_';
  const int w_many = escape_char == '%' ? -1 : '%';
  return cs->coll->wildcmp(cs, str, str + str_len, wildstr, wildstr + wildstr_len, escape_char,
                           w_one, w_many);
}

void vxlostr_hash(const CHARSET_INFO *cs, const ub1 *str, size_t str_len, ub8 *hash) {
  uint64 nr1 = 1;
  uint64 nr2 = 4;
  cs->coll->hash_sort(cs, str, str_len, &nr1, &nr2);
  *hash = nr1;
}

size_t vxlostr_wstrmaxlen(const CHARSET_INFO *cs, size_t strlen) {
  return cs->coll->strnxfrmlen(cs, strlen);
}

size_t vxlostr_hashwstr_room(const CHARSET_INFO *cs, size_t bytes) {
  const size_t m = cs->mbmaxlen > 0 ? cs->mbmaxlen : 1;
  if (bytes > ~size_t{0} / m) return ~size_t{0};
  return cs->coll->strnxfrmlen(cs, bytes * m);
}

size_t vxlostr_wstr(const CHARSET_INFO *cs, ub1 *buf, size_t buf_size, uint max_char_length,
                    const ub1 *str, size_t len, uint flags) {
  return cs->coll->strnxfrm(cs, buf, buf_size, max_char_length, str, len, flags);
}

size_t vxlostr_numchars(const CHARSET_INFO *cs, const char *ptr, size_t len) {
  return cs->cset->numchars(cs, ptr, ptr + len);
}

size_t vxlostr_lengthsp(const CHARSET_INFO *cs, const char *ptr, size_t len) {
  return cs->cset->lengthsp(cs, ptr, len);
}

size_t vxlostr_ascii_char(const CHARSET_INFO *cs, ub1 c, ub1 (&out)[4]) {
  const int n = vxlostr_ascii_is_bytes(cs) ? 0 : cs->cset->wc_mb(cs, c, out, out + sizeof out);
  if (n > 0) return static_cast<size_t>(n);
  out[0] = c;
  return 1;
}

size_t vxlostr_space(const CHARSET_INFO *cs, ub1 (&sp)[4]) {
  return vxlostr_ascii_char(cs, 0x20, sp);
}

size_t vxlostr_widen_ascii(const CHARSET_INFO *cs, char *text, size_t len) {
  ub1 sp[4];
  if (vxlostr_ascii_is_bytes(cs)) return len;
  const size_t w = vxlostr_space(cs, sp);
  if (w == 1) return len;
  // From the last character back: character i goes to bytes i * w to (i + 1) * w - 1, all at or
  // after byte i, so the characters still to be read (0 to i - 1) stay whole.
  auto *t = reinterpret_cast<uchar *>(text);
  for (size_t i = len; i-- > 0;) {
    const uchar c = t[i];
    cs->cset->wc_mb(cs, c, t + i * w, t + (i + 1) * w);
  }
  return len * w;
}

size_t vxlostr_hashwstr(const CHARSET_INFO *cs, ub1 *buffer, size_t buffer_size, const ub1 *str,
                        size_t len) {
  const char *text = reinterpret_cast<const char *>(str);
  // Under NO PAD trailing spaces count: cutting them would part 'a ' from 'a ' followed by an
  // ignorable character, which compare equal.
  const bool pad_space = cs->pad_attribute == PAD_SPACE;
  const size_t l = pad_space ? vxlostr_lengthsp(cs, text, len) : len;
  const size_t n = vxlostr_numchars(cs, text, l);
  size_t key = vxlostr_wstr(cs, buffer, buffer_size, static_cast<uint>(n), str, l, 0);
  if (!pad_space || key == 0) return key;
  // Under PAD SPACE whatever weighs as a space at the end does not count, not only the 0x20
  // bytes lengthsp cuts: a no-break space, or a space followed by an ignorable character,
  // compares equal to nothing there. The key's trailing space weights go too.
  // A space's weights depend on the collation alone: each thread keeps those of the last one
  // asked, since the keys of one column come one after another.
  struct SpaceKey {
    const CHARSET_INFO *cs;
    uint number;
    const QO_COLLATION_HANDLER *coll;
    size_t w;
    ub1 key[64];
  };
  thread_local SpaceKey last = {nullptr, 0, nullptr, 0, {}};
  if (last.cs != cs || last.number != cs->number || last.coll != cs->coll) {
    ub1 sp[4];
    const size_t sp_bytes = vxlostr_space(cs, sp);
    last.w = vxlostr_wstr(cs, last.key, sizeof last.key, 1, sp, sp_bytes, 0);
    last.cs = cs;
    last.number = cs->number;
    last.coll = cs->coll;
  }
  const size_t w = last.w;
  if (w == 0 || w >= sizeof last.key) return key;
  while (key >= w && memcmp(buffer + key - w, last.key, w) == 0) key -= w;
  return key;
}

size_t vxlostr_charpos(const CHARSET_INFO *cs, const char *start, const char *end, size_t pos) {
  return cs->cset->charpos(cs, start, end, pos);
}

double vxlostr_to_real(const CHARSET_INFO *cs, const char *ptr, size_t length_bytes) {
  const char *end = nullptr;
  int error = 0;
  return cs->cset->strntod(cs, ptr, length_bytes, &end, &error);
}
