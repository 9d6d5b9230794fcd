// The generic operations of the single-byte character sets: byte/code-point conversion through
// tab_to_uni and its reverse map, case mapping through to_upper/to_lower, number parsing and
// formatting. Reentrant once the record is ready; only qo_cset_init_8bit writes the record (under
// the registry lock).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "charsets/charset_info.h"
#include "hostlib/dtoa.h"
#include "hostlib/int_conv.h"
#include "hostlib/qo_memory.h"
#include "hostlib/qo_time.h"

namespace {

// ---- the reverse map ---------------------------------------------------------------------------

struct uni_page {
  int nchars;
  uint16 from;
  uint16 to;
};

void *init_alloc(QO_CHARSET_LOADER *loader, size_t size) {
  if (loader != nullptr && loader->once_alloc != nullptr) return loader->once_alloc(size);
  return qo_once_alloc(size, 0);
}

// Pages with more characters come first so the common lookups stop early.
bool page_before(const uni_page &a, const uni_page &b) {
  if (a.nchars != b.nchars) return a.nchars > b.nchars;
  return static_cast<int>(a.from) - static_cast<int>(b.to) < 0;
}

bool create_fromuni(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader) {
  uni_page idx[256];
  memset(idx, 0, sizeof(idx));
  for (int i = 0; i < 256; i++) {
    uint16 wc = cs->tab_to_uni[i];
    if (wc == 0 && i != 0) continue;
    uni_page &pg = idx[wc >> 8];
    if (pg.nchars == 0) {
      pg.from = pg.to = wc;
    } else {
      pg.from = std::min(pg.from, wc);
      pg.to = std::max(pg.to, wc);
    }
    pg.nchars++;
  }
  std::stable_sort(idx, idx + 256, page_before);

  int npages = 0;
  QO_UNI_IDX ranges[256];
  for (int i = 0; i < 256 && idx[i].nchars != 0; i++) {
    size_t n = static_cast<size_t>(idx[i].to - idx[i].from) + 1;
    uchar *tab = static_cast<uchar *>(init_alloc(loader, n));
    if (tab == nullptr) return true;
    memset(tab, 0, n);
    // Bytes without a character (code point 0) never encode U+0000; the lowest byte of a code
    // point that several bytes share wins.
    for (int ch = 1; ch < 256; ch++) {
      uint16 wc = cs->tab_to_uni[ch];
      if (wc == 0 || wc < idx[i].from || wc > idx[i].to) continue;
      size_t ofs = wc - idx[i].from;
      if (tab[ofs] == 0) tab[ofs] = static_cast<uchar>(ch);
    }
    ranges[npages].from = idx[i].from;
    ranges[npages].to = idx[i].to;
    ranges[npages].tab = tab;
    npages++;
  }
  auto *table = static_cast<QO_UNI_IDX *>(init_alloc(loader, sizeof(QO_UNI_IDX) * (npages + 1)));
  if (table == nullptr) return true;
  memcpy(table, ranges, sizeof(QO_UNI_IDX) * npages);
  memset(&table[npages], 0, sizeof(QO_UNI_IDX));
  cs->tab_from_uni = table;
  return false;
}

// ---- case mapping: one body, the map as the axis -----------------------------------------------

template <const uchar *CHARSET_INFO::*Map>
size_t case_str_8bit(const CHARSET_INFO *cs, char *str) {
  const uchar *map = cs->*Map;
  char *p = str;
  for (; *p != '\0'; p++) *p = static_cast<char>(map[static_cast<uchar>(*p)]);
  return static_cast<size_t>(p - str);
}

template <const uchar *CHARSET_INFO::*Map>
size_t case_8bit(const CHARSET_INFO *cs, char *src, size_t srclen, char *, size_t) {
  const uchar *map = cs->*Map;
  for (size_t i = 0; i < srclen; i++) src[i] = static_cast<char>(map[static_cast<uchar>(src[i])]);
  return srclen;
}

// ---- integers to text: one body for both widths -------------------------------------------------

template <typename T>
size_t int10_to_str_8bit(char *dst, size_t len, int radix, T val) {
  using U = std::make_unsigned_t<T>;
  char buffer[24];
  char *p = buffer + sizeof(buffer);
  size_t sign = 0;
  U uval = static_cast<U>(val);
  if (len == 0) return 0;
  if (radix < 0 && val < 0) {
    uval = static_cast<U>(0) - uval;  // the magnitude, also of the smallest value
    *dst++ = '-';
    len--;
    sign = 1;
  }
  do {
    *--p = static_cast<char>('0' + uval % 10);
    uval /= 10;
  } while (uval != 0);
  size_t digits = std::min(len, static_cast<size_t>(buffer + sizeof(buffer) - p));
  memcpy(dst, p, digits);
  return digits + sign;
}

// ---- text to integers: one scanner for every width ----------------------------------------------

struct scanned {
  bool negative;
  bool overflow;
  bool ok;  // a digit was found
};

// Reads spaces, a sign and digits of base into a magnitude of type U; once the value would pass
// U's maximum the digits are still consumed but no longer added.
template <typename U>
U scan_integer(const CHARSET_INFO *cs, const char *nptr, size_t len, int base, const char **end,
               scanned *r) {
  const char *s = nptr;
  const char *e = nptr + len;
  r->negative = r->overflow = r->ok = false;
  if (base < 2 || base > 36) {
    if (end != nullptr) *end = nptr;
    return 0;
  }
  while (s < e && qo_isspace(cs, static_cast<uchar>(*s))) s++;
  if (s == e) {
    if (end != nullptr) *end = nptr;
    return 0;
  }
  if (*s == '-') {
    r->negative = true;
    s++;
  } else if (*s == '+') {
    s++;
  }
  const U cutoff = static_cast<U>(~static_cast<U>(0)) / static_cast<U>(base);
  const uint cutlim = static_cast<uint>(static_cast<U>(~static_cast<U>(0)) % static_cast<U>(base));
  const char *digits = s;
  U value = 0;
  for (; s != e; s++) {
    uchar c = static_cast<uchar>(*s);
    uint d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    if (d >= static_cast<uint>(base)) break;
    if (value > cutoff || (value == cutoff && d > cutlim)) {
      r->overflow = true;
    } else {
      value = value * static_cast<U>(base) + d;
    }
  }
  if (s == digits) {
    if (end != nullptr) *end = nptr;
    return 0;
  }
  r->ok = true;
  if (end != nullptr) *end = s;
  return value;
}

}  // namespace

// ---- initialisation and lengths
// ------------------------------------------------------------------

bool qo_cset_init_8bit(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader) {
  cs->pad_char = ' ';
  cs->caseup_multiply = 1;
  cs->casedn_multiply = 1;
  if (cs->tab_to_uni == nullptr) return true;
  return create_fromuni(cs, loader);
}

uint qo_mbcharlen_8bit(const CHARSET_INFO *, uint) {
  return 1;
}

size_t qo_numchars_8bit(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

size_t qo_numcells_8bit(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b);
}

size_t qo_charpos_8bit(const CHARSET_INFO *, const char *, const char *, size_t pos) {
  return pos;
}

size_t qo_well_formed_len_8bit(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                               int *error) {
  *error = 0;
  return std::min(nchars, static_cast<size_t>(e - b));
}

size_t qo_well_formed_len_ascii(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                                int *error) {
  *error = 0;
  for (const char *p = b; p < e; p++) {
    if (static_cast<uchar>(*p) >= 0x80) {
      *error = 1;
      break;
    }
  }
  return std::min(nchars, static_cast<size_t>(e - b));
}

size_t qo_lengthsp_8bit(const CHARSET_INFO *, const char *ptr, size_t length) {
  static const uint64_t kSpaces = 0x2020202020202020ULL;
  const char *end = ptr + length;
  while (end - ptr >= 8) {
    uint64_t block;
    memcpy(&block, end - 8, 8);
    if (block != kSpaces) break;
    end -= 8;
  }
  while (end > ptr && end[-1] == ' ') end--;
  return static_cast<size_t>(end - ptr);
}

// ---- conversion
// -----------------------------------------------------------------------------------

int qo_mb_wc_8bit(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  *wc = cs->tab_to_uni[*s];
  return (*wc == 0 && *s != 0) ? -1 : 1;
}

int qo_wc_mb_8bit(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (cs->tab_from_uni == nullptr) return QO_CS_ILUNI;
  for (const QO_UNI_IDX *idx = cs->tab_from_uni; idx->tab != nullptr; idx++) {
    if (idx->from <= wc && idx->to >= wc) {
      s[0] = idx->tab[wc - idx->from];
      return (s[0] == 0 && wc != 0) ? QO_CS_ILUNI : 1;
    }
  }
  return QO_CS_ILUNI;
}

int qo_mb_ctype_8bit(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e) {
  if (s >= e) {
    *ctype = 0;
    return QO_CS_TOOSMALL;
  }
  *ctype = cs->ctype[*s + 1];
  return 1;
}

size_t qo_caseup_str_8bit(const CHARSET_INFO *cs, char *str) {
  return case_str_8bit<&CHARSET_INFO::to_upper>(cs, str);
}

size_t qo_casedn_str_8bit(const CHARSET_INFO *cs, char *str) {
  return case_str_8bit<&CHARSET_INFO::to_lower>(cs, str);
}

size_t qo_caseup_8bit(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_8bit<&CHARSET_INFO::to_upper>(cs, src, srclen, dst, dstlen);
}

size_t qo_casedn_8bit(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_8bit<&CHARSET_INFO::to_lower>(cs, src, srclen, dst, dstlen);
}

// ---- formatting
// -------------------------------------------------------------------------------------

size_t qo_snprintf_8bit(const CHARSET_INFO *, char *to, size_t n, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int result = vsnprintf(to, n, fmt, args);
  va_end(args);
  return static_cast<size_t>(result);
}

size_t qo_long10_to_str_8bit(const CHARSET_INFO *, char *dst, size_t len, int radix, long val) {
  return int10_to_str_8bit<long>(dst, len, radix, val);
}

size_t qo_longlong10_to_str_8bit(const CHARSET_INFO *, char *dst, size_t len, int radix,
                                 longlong val) {
  return int10_to_str_8bit<longlong>(dst, len, radix, val);
}

void qo_fill_8bit(const CHARSET_INFO *, char *s, size_t len, int fill) {
  memset(s, fill, len);
}

// ---- number parsers
// ------------------------------------------------------------------------------------

long qo_strntol_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base, const char **end,
                     int *err) {
  scanned r;
  uint32_t v = scan_integer<uint32_t>(cs, s, len, base, end, &r);
  if (!r.ok) {
    *err = QO_ERRNO_EDOM;
    return 0;
  }
  if (r.overflow || v > (r.negative ? 2147483648U : 2147483647U)) {
    *err = QO_ERRNO_ERANGE;
    return r.negative ? INT32_MIN : INT32_MAX;
  }
  *err = 0;
  return r.negative ? -static_cast<long>(v) : static_cast<long>(v);
}

ulong qo_strntoul_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                       const char **end, int *err) {
  scanned r;
  uint32_t v = scan_integer<uint32_t>(cs, s, len, base, end, &r);
  if (!r.ok) {
    *err = QO_ERRNO_EDOM;
    return 0;
  }
  if (r.overflow) {
    *err = QO_ERRNO_ERANGE;
    return 0xFFFFFFFFUL;
  }
  *err = 0;
  return r.negative ? static_cast<ulong>(-static_cast<long>(v)) : static_cast<ulong>(v);
}

longlong qo_strntoll_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                          const char **end, int *err) {
  scanned r;
  uint64_t v = scan_integer<uint64_t>(cs, s, len, base, end, &r);
  if (!r.ok) {
    *err = QO_ERRNO_EDOM;
    return 0;
  }
  const uint64_t limit = r.negative ? static_cast<uint64_t>(LLONG_MAX) + 1 : LLONG_MAX;
  if (r.overflow || v > limit) {
    *err = QO_ERRNO_ERANGE;
    return r.negative ? LLONG_MIN : LLONG_MAX;
  }
  *err = 0;
  return r.negative ? static_cast<longlong>(0 - v) : static_cast<longlong>(v);
}

ulonglong qo_strntoull_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                            const char **end, int *err) {
  scanned r;
  uint64_t v = scan_integer<uint64_t>(cs, s, len, base, end, &r);
  if (!r.ok) {
    *err = QO_ERRNO_EDOM;
    return 0;
  }
  if (r.overflow) {
    *err = QO_ERRNO_ERANGE;
    return ~0ULL;
  }
  *err = 0;
  return r.negative ? 0 - v : v;
}

double qo_strntod_8bit(const CHARSET_INFO *, const char *s, size_t len, const char **end,
                       int *err) {
  const char *stop;
  if (len == 0x7FFFFFFF) len = 65535;  // "no length": read no further than a short number can be
  stop = s + len;
  double result = qo_strtod(s, &stop, err);
  if (end != nullptr) *end = stop;
  return result;
}

longlong qo_strtoll10_8bit(const CHARSET_INFO *, const char *nptr, const char **endptr,
                           int *error) {
  return qo_strtoll10(nptr, endptr, error);
}

namespace {

// Applies the decimal shift of the digits read (a dot and an exponent) to ull, rounding half up;
// addon rounds up by the first digit that did not fit, dropped is that digit when it lies before
// the dot. True on an overflow.
inline bool apply_decimal_shift(ulonglong *ull, longlong shift, bool addon, int dropped) {
  static const ulonglong kCutoff = ~0ULL / 10;
  if (shift == 0) {
    if (addon) {
      if (*ull == ~0ULL) return true;
      ++*ull;
    }
    return false;
  }
  if (shift < 0) {
    if (shift < -19) {
      *ull = 0;
      return false;
    }
    ulonglong div = log_10_int[-shift];
    ulonglong rem = *ull % div;
    *ull /= div;
    if (rem * 2 >= div) ++*ull;
    return false;
  }
  if (shift > 20) {
    if (*ull == 0) return false;
    return true;
  }
  for (; shift > 0; shift--) {
    if (*ull > kCutoff) return true;
    *ull *= 10;
    // The first multiplication takes back the digit that did not fit, so 2^64 is an overflow.
    if (dropped >= 0) {
      if (*ull > ~0ULL - static_cast<ulonglong>(dropped)) return true;
      *ull += static_cast<ulonglong>(dropped);
      dropped = -1;
    }
  }
  return false;
}

// The value of a magnitude read with its sign, clipped to the signed or unsigned range.
inline ulonglong signed_result(ulonglong ull, bool negative, int unsigned_flag, int *error) {
  if (!unsigned_flag) {
    if (negative) {
      if (ull >= static_cast<ulonglong>(LLONG_MAX) + 1) {
        *error = (ull == static_cast<ulonglong>(LLONG_MAX) + 1) ? 0 : QO_ERRNO_ERANGE;
        return static_cast<ulonglong>(LLONG_MIN);
      }
      *error = 0;
      return static_cast<ulonglong>(-static_cast<longlong>(ull));
    }
    if (ull > static_cast<ulonglong>(LLONG_MAX)) {
      *error = QO_ERRNO_ERANGE;
      return static_cast<ulonglong>(LLONG_MAX);
    }
    *error = 0;
    return ull;
  }
  if (negative && ull != 0) {
    *error = QO_ERRNO_ERANGE;
    return 0;
  }
  *error = 0;
  return ull;
}

}  // namespace

ulonglong qo_strntoull10rnd_8bit(const CHARSET_INFO *, const char *str, size_t length,
                                 int unsigned_flag, const char **endptr, int *error) {
  static const ulonglong kCutoff = ~0ULL / 10;  // 0x1999999999999999
  static const uint kCutlim = ~0ULL % 10;       // 5
  const char *end = str + length;
  const char *dummy;
  if (endptr == nullptr) endptr = &dummy;
  const char *dot = nullptr;
  bool negative = false;
  bool addon = false;
  int dropped = -1;  // the first integer digit that did not fit, or -1
  longlong shift = 0;
  ulonglong ull;

  while (str < end && (*str == ' ' || *str == '\t')) str++;
  if (str >= end) goto ret_edom;
  if (*str == '-' || *str == '+') {
    negative = (*str == '-');
    if (++str == end) goto ret_edom;
  }
  {
    const char *beg = str;
    const char *end9 = (end - str > 9) ? str + 9 : end;
    ulonglong ul = 0;
    uint ch;
    for (; str < end9 && (ch = static_cast<uchar>(*str - '0')) < 10; str++) ul = ul * 10 + ch;
    if (str >= end) {
      *endptr = str;
      if (negative) {
        if (unsigned_flag) {
          *error = ul ? QO_ERRNO_ERANGE : 0;
          return 0;
        }
        *error = 0;
        return static_cast<ulonglong>(-static_cast<longlong>(ul));
      }
      *error = 0;
      return ul;
    }
    size_t digits = static_cast<size_t>(str - beg);
    for (ull = ul; str < end; str++) {
      ch = static_cast<uchar>(*str - '0');
      if (ch < 10) {
        if (ull < kCutoff || (ull == kCutoff && ch <= kCutlim)) {
          ull = ull * 10 + ch;
          digits++;
          if (dot != nullptr) shift--;
          continue;
        }
        // The value is full: round by this digit and count or skip the rest.
        addon = ch >= 5;
        if (dot == nullptr) {
          dropped = static_cast<int>(ch);
          for (; str < end && static_cast<uchar>(*str - '0') < 10; str++) shift++;
          if (str < end && *str == '.') {
            str++;
            while (str < end && static_cast<uchar>(*str - '0') < 10) str++;
          }
        } else {
          while (str < end && static_cast<uchar>(*str - '0') < 10) str++;
        }
        break;
      }
      if (*str == '.' && dot == nullptr) {
        dot = str + 1;
        continue;
      }
      break;
    }
    if (digits == 0) {
      str = beg;
      goto ret_edom;
    }
  }

  if (str < end && (*str == 'e' || *str == 'E')) {
    str++;
    if (str < end) {
      bool neg_exp = (*str == '-');
      if (*str == '-' || *str == '+') str++;
      longlong exponent = 0;
      uint ch;
      for (; str < end && (ch = static_cast<uchar>(*str - '0')) < 10; str++) {
        if (exponent > (LLONG_MAX - static_cast<longlong>(ch)) / 10) goto ret_too_big;
        exponent = exponent * 10 + ch;
      }
      shift += neg_exp ? -exponent : exponent;
    }
  }

  if (apply_decimal_shift(&ull, shift, addon, dropped)) goto ret_too_big;
  *endptr = str;
  return signed_result(ull, negative, unsigned_flag, error);

ret_too_big:
  *endptr = str;
  *error = QO_ERRNO_ERANGE;
  return unsigned_flag
             ? ~0ULL
             : (negative ? static_cast<ulonglong>(LLONG_MIN) : static_cast<ulonglong>(LLONG_MAX));

ret_edom:
  *endptr = str;
  *error = QO_ERRNO_EDOM;
  return 0;
}

size_t qo_scan_8bit(const CHARSET_INFO *cs, const char *b, const char *e, int sq) {
  const char *s = b;
  if (b >= e) return 0;
  switch (sq) {
    case QO_SEQ_INTTAIL:
      if (*s != '.') return 0;
      for (s++; s != e && *s == '0'; s++) {
      }
      return static_cast<size_t>(s - b);
    case QO_SEQ_SPACES:
      while (s < e && qo_isspace(cs, static_cast<uchar>(*s))) s++;
      return static_cast<size_t>(s - b);
    default:
      return 0;
  }
}

// ---- handler tables
// ----------------------------------------------------------------------------------

#define QO_8BIT_CHARSET_HANDLER(well_formed_len)                                                  \
  {                                                                                               \
    qo_cset_init_8bit, nullptr, qo_mbcharlen_8bit, qo_numchars_8bit, qo_charpos_8bit,             \
        well_formed_len, qo_lengthsp_8bit, qo_numcells_8bit, qo_mb_wc_8bit, qo_wc_mb_8bit,        \
        qo_mb_ctype_8bit, qo_caseup_str_8bit, qo_casedn_str_8bit, qo_caseup_8bit, qo_casedn_8bit, \
        qo_snprintf_8bit, qo_long10_to_str_8bit, qo_longlong10_to_str_8bit, qo_fill_8bit,         \
        qo_strntol_8bit, qo_strntoul_8bit, qo_strntoll_8bit, qo_strntoull_8bit, qo_strntod_8bit,  \
        qo_strtoll10_8bit, qo_strntoull10rnd_8bit, qo_scan_8bit                                   \
  }

const QO_CHARSET_HANDLER qo_charset_8bit_handler = QO_8BIT_CHARSET_HANDLER(qo_well_formed_len_8bit);
const QO_CHARSET_HANDLER qo_charset_ascii_handler =
    QO_8BIT_CHARSET_HANDLER(qo_well_formed_len_ascii);
