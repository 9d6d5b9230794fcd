// The number slots of ucs2, utf16, utf16le and utf32: text to integers and doubles, integers to
// text, and a small formatter. Characters are decoded through the record's mb_wc and written
// through its wc_mb, so one body serves all four sets; utf32 reads and writes its 4-byte units
// directly where a character is known to be one unit. Everything is reentrant; only the rare
// number longer than the stack buffer of the ASCII-copy parsers touches the heap.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <type_traits>

#include "charsets/unicode.h"
#include "hostlib/dtoa.h"
#include "hostlib/int_conv.h"
#include "hostlib/qo_memory.h"
#include "util/powers_of_ten.h"

namespace {

// A decode result that means "these bytes are not a character" (as opposed to "the text ends").
inline bool is_illegal(int cnv) {
  return cnv <= 0 && cnv >= -100;
}

inline bool base_ok(int base) {
  return base >= 2 && base <= 36;
}

// ---- radix parsers: one scanner for 32- and 64-bit magnitudes ----------------------------------

struct radix_result {
  bool done;  // err and endptr are final and the result is 0
  bool negative;
  bool overflow;
};

// Reads spaces and signs, then the digits of base into a magnitude of type U. Once the value
// would pass U's maximum the digits are still consumed but no longer added.
template <typename U>
U scan_radix(const CHARSET_INFO *cs, const char *nptr, size_t len, int base, const char **endptr,
             int *err, radix_result *r) {
  const auto *s = reinterpret_cast<const uchar *>(nptr);
  const auto *e = s + len;
  const char *dummy;
  if (endptr == nullptr) endptr = &dummy;
  r->done = true;
  r->negative = false;
  r->overflow = false;
  *err = 0;
  if (!base_ok(base)) {
    *endptr = nptr;
    *err = QO_ERRNO_EDOM;
    return 0;
  }

  qo_wc_t wc;
  int cnv;
  for (;; s += cnv) {
    cnv = cs->cset->mb_wc(cs, &wc, s, e);
    if (cnv <= 0) {
      *endptr = reinterpret_cast<const char *>(s);
      *err = is_illegal(cnv) ? EILSEQ : QO_ERRNO_EDOM;
      return 0;
    }
    if (wc == ' ' || wc == '\t' || wc == '+') continue;
    if (wc == '-') {
      r->negative = !r->negative;
      continue;
    }
    break;
  }

  const U cutoff = static_cast<U>(~static_cast<U>(0)) / static_cast<U>(base);
  const uint cutlim = static_cast<uint>(static_cast<U>(~static_cast<U>(0)) % static_cast<U>(base));
  const uchar *digits = s;
  U value = 0;
  for (;; s += cnv) {
    cnv = cs->cset->mb_wc(cs, &wc, s, e);
    if (is_illegal(cnv)) {
      *endptr = reinterpret_cast<const char *>(s);
      *err = EILSEQ;
      return 0;
    }
    if (cnv < 0) break;  // the text ends (possibly inside a cut character)
    uint d;
    if (wc >= '0' && wc <= '9') {
      d = static_cast<uint>(wc - '0');
    } else if (wc >= 'A' && wc <= 'Z') {
      d = static_cast<uint>(wc - 'A' + 10);
    } else if (wc >= 'a' && wc <= 'z') {
      d = static_cast<uint>(wc - 'a' + 10);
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
  *endptr = reinterpret_cast<const char *>(s);
  if (s == digits) {
    *err = QO_ERRNO_EDOM;
    return 0;
  }
  r->done = false;
  return value;
}

// ---- the fast decimal parser: one body, the unit reader as the axis -----------------------------

// ucs2, utf16 and utf16le: characters come from the record's decoder.
struct mb2_units {
  static constexpr size_t kUnit = 2;
  static int next(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
    return cs->cset->mb_wc(cs, wc, s, e);
  }
};

// utf32: a unit is a character only when its first three bytes are zero; any other unit is
// "not a character" here, which stops the number like any non-digit.
struct utf32_units {
  static constexpr size_t kUnit = 4;
  static int next(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
    if (e - s < 4) return QO_CS_TOOSMALL4;
    if (s[0] != 0 || s[1] != 0 || s[2] != 0) return QO_CS_ILSEQ;
    *wc = s[3];
    return 4;
  }
};

// Whether the 20 digits i (9), j (9) and k (2) exceed 2^64 - 1, or 2^63 when negative.
inline bool twenty_digits_overflow(ulonglong i, ulonglong j, ulonglong k, bool negative) {
  // (limit / 10^11, (limit % 10^11) / 100, limit % 100) of 2^64 - 1 and 2^63.
  static constexpr ulonglong kCutoffPos = 184467440, kCutoffPos2 = 737095516, kCutoffPos3 = 15;
  static constexpr ulonglong kCutoffNeg = 92233720, kCutoffNeg2 = 368547758, kCutoffNeg3 = 8;
  if (negative)
    return i > kCutoffNeg ||
           (i == kCutoffNeg && (j > kCutoffNeg2 || (j == kCutoffNeg2 && k > kCutoffNeg3)));
  return i > kCutoffPos ||
         (i == kCutoffPos && (j > kCutoffPos2 || (j == kCutoffPos2 && k > kCutoffPos3)));
}

template <typename Units>
longlong strtoll10_wide(const CHARSET_INFO *cs, const char *nptr, const char **endptr, int *error) {
  static constexpr ulonglong kMinMagnitude = static_cast<ulonglong>(LLONG_MAX) + 1;

  if (endptr == nullptr) {
    *error = QO_ERRNO_EDOM;
    return 0;
  }
  const auto *s = reinterpret_cast<const uchar *>(nptr);
  const auto *given_end = reinterpret_cast<const uchar *>(*endptr);
  size_t len = given_end > s ? static_cast<size_t>(given_end - s) : 0;
  const uchar *e = s + len / Units::kUnit * Units::kUnit;

  qo_wc_t wc = 0;
  int cnv;
  bool negative = false;
  ulonglong i = 0, j = 0, k = 0;

  // True when a decimal digit starts at p; its value goes to *d and its length to cnv.
  auto digit_at = [&](const uchar *p, uint *d) {
    cnv = Units::next(cs, &wc, p, e);
    if (cnv <= 0 || wc < '0' || wc > '9') return false;
    *d = static_cast<uint>(wc - '0');
    return true;
  };

  for (;; s += cnv) {
    cnv = Units::next(cs, &wc, s, e);
    if (cnv <= 0) goto no_conv;
    if (wc != ' ' && wc != '\t') break;
  }

  *error = 0;
  if (wc == '-') {
    *error = -1;
    negative = true;
    s += cnv;
  } else if (wc == '+') {
    s += cnv;
  }

  {
    uint d;
    cnv = Units::next(cs, &wc, s, e);
    if (cnv <= 0) goto no_conv;  // a sign with nothing after it
    if (wc == '0') {
      // Leading zeros: text that ends within them is 0.
      do {
        s += cnv;
        cnv = Units::next(cs, &wc, s, e);
        if (cnv <= 0 && s >= e) {
          *endptr = reinterpret_cast<const char *>(e);
          return 0;
        }
      } while (cnv > 0 && wc == '0');
    } else if (wc < '0' || wc > '9') {
      goto no_conv;
    }

    int count = 0;
    while (count < 9 && digit_at(s, &d)) {
      i = i * 10 + d;
      s += cnv;
      count++;
    }
    if (!digit_at(s, &d)) {
      *endptr = reinterpret_cast<const char *>(s);
      return negative ? -static_cast<longlong>(i) : static_cast<longlong>(i);
    }

    count = 0;
    while (count < 9 && digit_at(s, &d)) {
      j = j * 10 + d;
      s += cnv;
      count++;
    }
    if (!digit_at(s, &d)) {
      ulonglong v = i * vxlut_pow10<ub8>.at[count] + j;  // below 10^18
      *endptr = reinterpret_cast<const char *>(s);
      return negative ? -static_cast<longlong>(v) : static_cast<longlong>(v);
    }

    // The 19th digit.
    k = d;
    s += cnv;
    if (!digit_at(s, &d)) {
      ulonglong v = i * vxlut_pow10<ub8>.at[10] + j * 10 + k;
      *endptr = reinterpret_cast<const char *>(s);
      if (!negative) return static_cast<longlong>(v);
      if (v > kMinMagnitude) goto overflow;
      if (v == kMinMagnitude) return LLONG_MIN;
      return -static_cast<longlong>(v);
    }

    // The 20th digit; one more right after it is always too many.
    k = k * 10 + d;
    s += cnv;
    *endptr = reinterpret_cast<const char *>(s);
    if (digit_at(s, &d)) goto overflow;
    if (twenty_digits_overflow(i, j, k, negative)) goto overflow;
    ulonglong v = i * vxlut_pow10<ub8>.at[11] + j * 100 + k;
    return negative ? static_cast<longlong>(0 - v) : static_cast<longlong>(v);
  }

overflow:
  *error = QO_ERRNO_ERANGE;
  return negative ? LLONG_MIN : static_cast<longlong>(ULLONG_MAX);

no_conv:
  *error = QO_ERRNO_EDOM;
  *endptr = nptr;
  return 0;
}

// ---- the ASCII copy of a number -----------------------------------------------------------------

// The characters of a decimal number with fraction and exponent ("0".."9", "+", "-", ".", "E",
// "e", spaces) all lie in U+0001..U+0065, and each is one unit (mbminlen bytes) of these sets.
class ascii_copy {
 public:
  ascii_copy() = default;
  ascii_copy(const ascii_copy &) = delete;
  ascii_copy &operator=(const ascii_copy &) = delete;
  ~ascii_copy() { qo_free(heap_); }

  // Copies the leading run of such characters of [nptr, nptr + len). False when the run did not
  // fit the stack buffer and no heap buffer of its size could be had.
  bool copy(const CHARSET_INFO *cs, const char *nptr, size_t len) {
    const auto *s = reinterpret_cast<const uchar *>(nptr);
    const auto *e = s + len;
    length_ = 0;
    while (length_ < sizeof(stack_) && take(cs, &s, e, &stack_[length_])) length_++;
    if (length_ < sizeof(stack_)) return true;

    // A long number: count the rest of the run, then copy all of it into one heap block.
    size_t more = 0;
    for (const uchar *t = s; take(cs, &t, e, nullptr);) more++;
    if (more == 0) return true;
    heap_ = static_cast<char *>(qo_malloc(kMemoryKey, length_ + more, 0));
    if (heap_ == nullptr) return false;
    memcpy(heap_, stack_, length_);
    while (take(cs, &s, e, &heap_[length_])) length_++;
    return true;
  }

  const char *data() const { return heap_ != nullptr ? heap_ : stack_; }
  size_t length() const { return length_; }

 private:
  static constexpr PSI_memory_key kMemoryKey = 0;  // not instrumented

  // Decodes one character at *s; when it belongs to the run, stores it (if out is given),
  // advances *s and returns true.
  static bool take(const CHARSET_INFO *cs, const uchar **s, const uchar *e, char *out) {
    qo_wc_t wc;
    int cnv = cs->cset->mb_wc(cs, &wc, *s, e);
    if (cnv <= 0 || wc == 0 || wc > 'e') return false;
    if (out != nullptr) *out = static_cast<char>(wc);
    *s += cnv;
    return true;
  }

  char stack_[256];
  char *heap_ = nullptr;
  size_t length_ = 0;
};

// ---- integers to text: one body for both widths -------------------------------------------------

template <typename T>
size_t int10_to_str_wide(const CHARSET_INFO *cs, char *dst, size_t len, int radix, T val) {
  char buffer[24];
  char *end = buffer + sizeof(buffer);
  char *p = end;
  const bool negative = radix < 0 && val < 0;
  ulonglong uval = static_cast<ulonglong>(static_cast<std::make_unsigned_t<T>>(val));
  if (negative) uval = 0 - uval;  // the magnitude, also of the smallest value
  do {
    *--p = static_cast<char>('0' + uval % 10);
    uval /= 10;
  } while (uval != 0);
  if (negative) *--p = '-';

  auto *d = reinterpret_cast<uchar *>(dst);
  auto *de = d + len;
  for (; d < de && p < end; p++) {
    int cnv = cs->cset->wc_mb(cs, static_cast<uchar>(*p), d, de);
    if (cnv <= 0) break;
    d += cnv;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

// ---- the formatter: one body, the unit writer as the axis ---------------------------------------

// ucs2, utf16 and utf16le: through the record's encoder, so that utf16le gets its own byte
// order. The terminator is one zero byte, not counted.
struct mb2_writer {
  static constexpr size_t kTerminator = 1;
  static constexpr bool kCountTerminator = false;
  static constexpr size_t kUnit = 2;
  static constexpr size_t kNumberRoom = 32;
  static int put(const CHARSET_INFO *cs, uchar c, uchar *d, uchar *e) {
    return cs->cset->wc_mb(cs, c, d, e);
  }
};

// utf32: the unit 00 00 00 c; the terminator is four zero bytes and is counted.
struct utf32_writer {
  static constexpr size_t kTerminator = 4;
  static constexpr bool kCountTerminator = true;
  static constexpr size_t kUnit = 4;
  static constexpr size_t kNumberRoom = 64;
  static int put(const CHARSET_INFO *, uchar c, uchar *d, uchar *e) {
    if (e - d < 4) return QO_CS_TOOSMALL4;
    d[0] = d[1] = d[2] = 0;
    d[3] = c;
    return 4;
  }
};

template <typename W>
size_t vsnprintf_wide(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, va_list args) {
  if (n < W::kTerminator) return 0;  // not even the terminator fits
  auto *start = reinterpret_cast<uchar *>(to);
  auto *d = start;
  auto *limit = start + n;           // the whole output
  auto *e = limit - W::kTerminator;  // where units must end
  auto put = [&](uchar c) {
    int cnv = W::put(cs, c, d, e);
    if (cnv <= 0) return false;
    d += cnv;
    return true;
  };
  auto put_all = [&](const char *s) {
    for (; *s != '\0'; s++) {
      if (!put(static_cast<uchar>(*s))) return false;
    }
    return true;
  };

  for (; *fmt != '\0'; fmt++) {
    if (*fmt != '%') {
      if (!put(static_cast<uchar>(*fmt))) break;
      continue;
    }
    // Width and precision are ignored.
    fmt++;
    while ((*fmt >= '0' && *fmt <= '9') || *fmt == '.' || *fmt == '-') fmt++;
    bool is_long = false;
    if (*fmt == 'l') {
      is_long = true;
      fmt++;
    }
    if (*fmt == 's') {
      const char *s = va_arg(args, const char *);
      if (s == nullptr) s = "(null)";
      if (!put_all(s)) break;  // cut where the room ends
      continue;
    }
    if (*fmt == 'd' || *fmt == 'u') {
      // "l" takes a long, as the printf format check of the declaration demands of callers.
      char buf[24];
      if (*fmt == 'd') {
        long v = is_long ? va_arg(args, long) : va_arg(args, int);
        longlong10_to_str(v, buf, -10);
      } else {
        ulong v = is_long ? va_arg(args, ulong) : va_arg(args, uint);
        longlong10_to_str(static_cast<longlong>(v), buf, 10);
      }
      // A number is written whole or not at all.
      if (static_cast<size_t>(limit - d) < W::kNumberRoom ||
          strlen(buf) * W::kUnit > static_cast<size_t>(e - d))
        break;
      put_all(buf);
      continue;
    }
    if (!put('%')) break;
    if (*fmt == '\0') break;  // a lone "%" ends the format
  }
  memset(d, 0, W::kTerminator);
  return static_cast<size_t>(d - start) + (W::kCountTerminator ? W::kTerminator : 0);
}

}  // namespace

// ---- radix parsers ------------------------------------------------------------------------------

long qo_strntol_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                           const char **endptr, int *err) {
  radix_result r;
  uint32 v = scan_radix<uint32>(cs, nptr, len, base, endptr, err, &r);
  if (r.done) return 0;
  if (r.overflow || v > (r.negative ? 2147483648U : 2147483647U)) {
    *err = QO_ERRNO_ERANGE;
    return r.negative ? INT32_MIN : INT32_MAX;
  }
  return r.negative ? -static_cast<long>(v) : static_cast<long>(v);
}

ulong qo_strntoul_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                             const char **endptr, int *err) {
  radix_result r;
  uint32 v = scan_radix<uint32>(cs, nptr, len, base, endptr, err, &r);
  if (r.done) return 0;
  if (r.overflow) {
    *err = QO_ERRNO_ERANGE;
    return 0xFFFFFFFFUL;
  }
  return r.negative ? static_cast<ulong>(-static_cast<long>(v)) : static_cast<ulong>(v);
}

longlong qo_strntoll_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                                const char **endptr, int *err) {
  radix_result r;
  uint64 v = scan_radix<uint64>(cs, nptr, len, base, endptr, err, &r);
  if (r.done) return 0;
  const uint64 limit = r.negative ? static_cast<uint64>(LLONG_MAX) + 1 : LLONG_MAX;
  if (r.overflow || v > limit) {
    *err = QO_ERRNO_ERANGE;
    return r.negative ? LLONG_MIN : LLONG_MAX;
  }
  return r.negative ? static_cast<longlong>(0 - v) : static_cast<longlong>(v);
}

ulonglong qo_strntoull_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                                  const char **endptr, int *err) {
  radix_result r;
  uint64 v = scan_radix<uint64>(cs, nptr, len, base, endptr, err, &r);
  if (r.done) return 0;
  if (r.overflow) {
    *err = QO_ERRNO_ERANGE;
    return ~0ULL;
  }
  return r.negative ? 0 - v : v;
}

// ---- decimal parsers ----------------------------------------------------------------------------

longlong qo_strtoll10_mb2(const CHARSET_INFO *cs, const char *nptr, const char **endptr,
                          int *error) {
  return strtoll10_wide<mb2_units>(cs, nptr, endptr, error);
}

longlong qo_strtoll10_utf32(const CHARSET_INFO *cs, const char *nptr, const char **endptr,
                            int *error) {
  return strtoll10_wide<utf32_units>(cs, nptr, endptr, error);
}

// A number whose copy cannot be had (a run longer than the stack buffer and no heap) is
// reported as out of range with nothing read: the caller warns and the value is never a
// silently wrong one.
ulonglong qo_strntoull10rnd_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len,
                                       int unsigned_flag, const char **endptr, int *err) {
  ascii_copy buf;
  const char *dummy;
  if (endptr == nullptr) endptr = &dummy;
  if (!buf.copy(cs, nptr, len)) {
    *endptr = nptr;
    *err = QO_ERRNO_ERANGE;
    return 0;
  }
  const char *stop;
  ulonglong v = qo_strntoull10rnd_8bit(cs, buf.data(), buf.length(), unsigned_flag, &stop, err);
  *endptr = nptr + static_cast<size_t>(stop - buf.data()) * cs->mbminlen;
  return v;
}

double qo_strntod_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len,
                             const char **endptr, int *err) {
  ascii_copy buf;
  const char *dummy;
  if (endptr == nullptr) endptr = &dummy;
  *err = 0;
  if (!buf.copy(cs, nptr, len)) {
    *endptr = nptr;
    *err = QO_ERRNO_ERANGE;
    return 0;
  }
  const char *stop = buf.data() + buf.length();
  double v = qo_strtod(buf.data(), &stop, err);
  *endptr = nptr + static_cast<size_t>(stop - buf.data()) * cs->mbminlen;
  return v;
}

// ---- integers to text ---------------------------------------------------------------------------

size_t qo_l10tostr_mb2_or_mb4(const CHARSET_INFO *cs, char *dst, size_t len, int radix, long val) {
  return int10_to_str_wide<long>(cs, dst, len, radix, val);
}

size_t qo_ll10tostr_mb2_or_mb4(const CHARSET_INFO *cs, char *dst, size_t len, int radix,
                               longlong val) {
  return int10_to_str_wide<longlong>(cs, dst, len, radix, val);
}

// ---- formatting ---------------------------------------------------------------------------------

size_t qo_snprintf_mb2(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t written = vsnprintf_wide<mb2_writer>(cs, to, n, fmt, args);
  va_end(args);
  return written;
}

size_t qo_snprintf_utf32(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t written = vsnprintf_wide<utf32_writer>(cs, to, n, fmt, args);
  va_end(args);
  return written;
}
