#include "hostlib/int_conv.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "util/powers_of_ten.h"

const char _dig_vec_lower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char _dig_vec_upper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {

// Space class of latin1 bytes: the ASCII white space 0x09..0x0D, the space
// and the no-break space 0xA0.
constexpr bool is_latin1_space_byte(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0;
}

struct Latin1SpaceTable {
  bool is_space[256];
  constexpr Latin1SpaceTable() : is_space() {
    for (int c = 0; c < 256; c++) is_space[c] = is_latin1_space_byte(static_cast<unsigned char>(c));
  }
};

constexpr Latin1SpaceTable kLatin1Spaces;

}  // namespace

bool qo_latin1_isspace(unsigned char c) {
  return kLatin1Spaces.is_space[c];
}

namespace {

// The 100 digit pairs "00".."99", so that decimal output takes one division
// per two digits.
struct DigitPairs {
  char pair[200];
  constexpr DigitPairs() : pair() {
    for (int i = 0; i < 100; i++) {
      pair[2 * i] = static_cast<char>('0' + i / 10);
      pair[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};

constexpr DigitPairs kDigitPairs;

// 2^63: the magnitude of the smallest long long.
constexpr unsigned long long kMinLongLongMagnitude = 9223372036854775808ULL;
// Bounds on (i, j, k) of a 20-digit number: 18446744073709551615 and
// 9223372036854775808 split as 9 + 9 + 2 digits.
constexpr unsigned long long kPosLimitI = 184467440, kPosLimitJ = 737095516, kPosLimitK = 15;
constexpr unsigned long long kNegLimitI = 92233720, kNegLimitJ = 368547758, kNegLimitK = 8;
// Without an end pointer the text is read at most this far past the blanks.
constexpr size_t kMaxUnboundedScan = 65535;

inline bool digit_at(const char *s, const char *end, unsigned *d) {
  if (s == end) return false;
  unsigned c = static_cast<unsigned char>(*s) - '0';
  if (c > 9) return false;
  *d = c;
  return true;
}

}  // namespace

char *longlong10_to_str(long long val, char *dst, int radix) {
  unsigned long long uval = static_cast<unsigned long long>(val);
  if (radix < 0 && val < 0) {
    *dst++ = '-';
    uval = 0ULL - uval;  // also right for the smallest value
  }
  char buf[20];
  char *p = buf + sizeof(buf);
  while (uval >= 100) {
    unsigned pair = static_cast<unsigned>(uval % 100);
    uval /= 100;
    p -= 2;
    memcpy(p, kDigitPairs.pair + 2 * pair, 2);
  }
  if (uval >= 10) {
    p -= 2;
    memcpy(p, kDigitPairs.pair + 2 * uval, 2);
  } else {
    *--p = static_cast<char>('0' + uval);
  }
  size_t len = static_cast<size_t>(buf + sizeof(buf) - p);
  memcpy(dst, p, len);
  dst += len;
  *dst = '\0';
  return dst;
}

char *ll2str(long long val, char *dst, int radix, bool upcase) {
  const char *digits = upcase ? _dig_vec_upper : _dig_vec_lower;
  unsigned long long uval = static_cast<unsigned long long>(val);
  if (radix < 0) {
    if (radix < -36 || radix > -2) return nullptr;
    if (val < 0) {
      *dst++ = '-';
      uval = 0ULL - uval;
    }
    radix = -radix;
  } else if (radix < 2 || radix > 36) {
    return nullptr;
  }
  char buf[64];
  char *p = buf + sizeof(buf);
  unsigned long long r = static_cast<unsigned>(radix);
  do {
    *--p = digits[uval % r];
    uval /= r;
  } while (uval != 0);
  size_t len = static_cast<size_t>(buf + sizeof(buf) - p);
  memcpy(dst, p, len);
  dst += len;
  *dst = '\0';
  return dst;
}

long long qo_strtoll10(const char *nptr, const char **endptr, int *error) {
  const char *s = nptr;
  const char *end;
  if (endptr != nullptr) {
    end = *endptr;
    while (s != end && (*s == ' ' || *s == '\t')) s++;
  } else {
    while (*s == ' ' || *s == '\t') s++;
    end = s + strnlen(s, kMaxUnboundedScan);
  }

  bool negative = false;
  *error = 0;
  if (s == end) goto no_number;
  if (*s == '-') {
    negative = true;
    *error = -1;
    if (++s == end) goto no_number;
  } else if (*s == '+') {
    if (++s == end) goto no_number;
  }

  {
    unsigned d;
    if (*s == '0') {
      while (s != end && *s == '0') s++;
      if (s == end) {
        if (endptr != nullptr) *endptr = end;
        return 0;
      }
    } else if (!digit_at(s, end, &d)) {
      goto no_number;
    }

    // Up to 9 digits in i, 9 more in j, then 1 or 2 in k: none of the three
    // parts can overflow, and the full value is checked before it is formed.
    unsigned long long i = 0, j = 0, k = 0;
    int count = 0;
    while (count < 9 && digit_at(s, end, &d)) {
      i = i * 10 + d;
      s++;
      count++;
    }
    if (!digit_at(s, end, &d)) {
      if (endptr != nullptr) *endptr = s;
      return negative ? -static_cast<long long>(i) : static_cast<long long>(i);
    }

    count = 0;
    while (count < 9 && digit_at(s, end, &d)) {
      j = j * 10 + d;
      s++;
      count++;
    }
    if (!digit_at(s, end, &d)) {
      unsigned long long scale = vxlut_pow10<ub8>.at[count];
      long long li = static_cast<long long>(i * scale + j);  // below 10^18
      if (endptr != nullptr) *endptr = s;
      return negative ? -li : li;
    }

    // The 19th digit.
    k = d;
    s++;
    if (!digit_at(s, end, &d)) {
      unsigned long long li = i * vxlut_pow10<ub8>.at[10] + j * 10 + k;
      if (endptr != nullptr) *endptr = s;
      if (!negative) return static_cast<long long>(li);
      if (li > kMinLongLongMagnitude) goto out_of_range;
      if (li == kMinLongLongMagnitude) return LLONG_MIN;
      return -static_cast<long long>(li);
    }

    // The 20th digit; a 21st is always too many.
    k = k * 10 + d;
    s++;
    if (endptr != nullptr) *endptr = s;
    if (digit_at(s, end, &d)) goto out_of_range;
    if (negative) {
      if (i > kNegLimitI ||
          (i == kNegLimitI && (j > kNegLimitJ || (j == kNegLimitJ && k > kNegLimitK))))
        goto out_of_range;
    } else {
      if (i > kPosLimitI ||
          (i == kPosLimitI && (j > kPosLimitJ || (j == kPosLimitJ && k > kPosLimitK))))
        goto out_of_range;
    }
    unsigned long long li = i * vxlut_pow10<ub8>.at[11] + j * 100 + k;
    return negative ? static_cast<long long>(0ULL - li) : static_cast<long long>(li);
  }

out_of_range:
  *error = QO_ERRNO_ERANGE;
  return negative ? LLONG_MIN : static_cast<long long>(ULLONG_MAX);

no_number:
  *error = QO_ERRNO_EDOM;
  if (endptr != nullptr) *endptr = nptr;
  return 0;
}

namespace {

// Value of a digit character in radixes up to 36, or 127 for anything else.
inline int char_digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 127;
}

}  // namespace

const char *str2int(const char *src, int radix, long lower, long upper, long *val) {
  *val = 0;
  if (radix < 2 || radix > 36) {
    errno = EDOM;
    return nullptr;
  }
  // The value is built negative so that the smallest long fits; limit bounds
  // what is still allowed of the digits not yet added.
  long neg_lower = lower > 0 ? -lower : lower;
  long neg_upper = upper > 0 ? -upper : upper;
  long limit = neg_lower < neg_upper ? neg_lower : neg_upper;

  while (kLatin1Spaces.is_space[static_cast<unsigned char>(*src)]) src++;
  bool negative = false;
  if (*src == '-') {
    negative = true;
    src++;
  } else if (*src == '+') {
    src++;
  }

  const char *start = src;
  while (*src == '0') src++;
  const char *first_digit = src;
  int n = 0;
  while (n < 20 && char_digit_value(static_cast<unsigned char>(*src)) < radix) {
    src++;
    n++;
  }
  if (start == src) {
    errno = EDOM;
    return nullptr;
  }

  long sum = 0;
  long scale = -1;
  for (const char *p = src; p != first_digit;) {
    --p;
    long d = char_digit_value(static_cast<unsigned char>(*p));
    if (-d < limit) {
      errno = ERANGE;
      return nullptr;
    }
    limit = (limit + d) / radix;
    sum += d * scale;
    if (p == first_digit) break;
    if (limit == 0) {
      // Only zeros may follow; scale need not (and could not always) grow.
      while (p != first_digit) {
        --p;
        if (*p != '0') {
          errno = ERANGE;
          return nullptr;
        }
      }
      break;
    }
    scale *= radix;
  }

  if (negative) {
    if (sum < lower) {
      errno = ERANGE;
      return nullptr;
    }
  } else {
    if (sum == LONG_MIN || -sum > upper) {
      errno = ERANGE;
      return nullptr;
    }
    sum = -sum;
  }
  *val = sum;
  errno = 0;
  return src;
}
