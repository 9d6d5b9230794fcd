// Correctly rounded decimal <-> binary conversion.
//
// Text to double: a fast path for short mantissas with small exponents,
// where one exact double operation rounds correctly; otherwise exact
// big-integer arithmetic yields the leading 64 bits of the value and a
// sticky bit, which are rounded half to even. Double to text: the digits of
// d = R / S are generated with big integers, with the rounding interval of d
// (M-, M+) deciding when a shorter string already reads back as d.
//
// Big integers come from a bump area on the converting function's stack;
// freed blocks go to per-size free lists, so ordinary conversions never use
// the heap.
#include "hostlib/dtoa.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

void *(*qo_dtoa_malloc)(size_t size) = malloc;
void (*qo_dtoa_free)(void *ptr) = free;

namespace {

typedef uint32_t ULong;
typedef unsigned __int128 u128;

// Largest size class kept on a free list.
constexpr int Kmax = 15;
// Stack area of one conversion: 460 pointers.
constexpr size_t kStackAreaSize = 460 * sizeof(char *);
// Significant digits of a mantissa kept exactly; more digits only matter
// through whether any of them is nonzero (a double's halfway points have
// at most 767 significant digits).
constexpr int kMaxMantDigits = 800;
// Fraction digits past this many significant digits are ignored.
constexpr int kMaxSigDigits = 30;
// Digits a dtoa string can have in modes 2 and 3 (the exact expansion of a
// double is shorter).
constexpr int kMaxDtoaDigits = 1100;

struct Bigint {
  union {
    ULong *x;
    Bigint *next;
  } p;
  int k, maxwds, sign, wds;
};
static_assert(sizeof(Bigint) == 24, "block header is 24 bytes");

struct Stack_alloc {
  char *begin;
  char *free;
  char *end;
  Bigint *freelist[Kmax + 1];
  Bigint *p5s[16];  // 5^(4 * 2^i), built on demand, live as long as the area
};

void stack_alloc_init(Stack_alloc *alloc, char *area, size_t size) {
  alloc->begin = alloc->free = area;
  alloc->end = area + size;
  memset(alloc->freelist, 0, sizeof(alloc->freelist));
  memset(alloc->p5s, 0, sizeof(alloc->p5s));
}

const double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kTensMax = 22;
const int p05[3] = {5, 25, 125};

Bigint *Balloc(int k, Stack_alloc *alloc) {
  Bigint *rv;
  if (k <= Kmax && alloc->freelist[k]) {
    rv = alloc->freelist[k];
    alloc->freelist[k] = rv->p.next;
  } else {
    int x = 1 << k;
    size_t len = (sizeof(Bigint) + static_cast<size_t>(x) * sizeof(ULong) + 7) & ~size_t{7};
    if (static_cast<size_t>(alloc->end - alloc->free) >= len) {
      rv = reinterpret_cast<Bigint *>(alloc->free);
      alloc->free += len;
    } else {
      rv = static_cast<Bigint *>(qo_dtoa_malloc(len));
      if (!rv) return nullptr;
    }
    rv->k = k;
    rv->maxwds = x;
  }
  rv->sign = rv->wds = 0;
  rv->p.x = reinterpret_cast<ULong *>(rv + 1);
  return rv;
}

void Bfree(Bigint *v, Stack_alloc *alloc) {
  if (!v) return;
  char *c = reinterpret_cast<char *>(v);
  if (c < alloc->begin || c >= alloc->end) {
    qo_dtoa_free(v);
  } else if (v->k <= Kmax) {
    v->p.next = alloc->freelist[v->k];
    alloc->freelist[v->k] = v;
  }
}

// A block with room for n words.
Bigint *balloc_words(int n, Stack_alloc *alloc) {
  int k = 0;
  while ((1 << k) < n) k++;
  return Balloc(k, alloc);
}

void trim(Bigint *b) {
  while (b->wds > 0 && b->p.x[b->wds - 1] == 0) b->wds--;
}

int hi0bits(ULong x) {
  return x ? __builtin_clz(x) : 32;
}

int bitlen(const Bigint *b) {
  return b->wds == 0 ? 0 : 32 * b->wds - hi0bits(b->p.x[b->wds - 1]);
}

bool is_zero(const Bigint *b) {
  return b->wds == 0;
}

Bigint *i2b(uint64_t v, Stack_alloc *alloc) {
  Bigint *b = Balloc(1, alloc);
  if (!b) return nullptr;
  b->p.x[0] = static_cast<ULong>(v);
  b->p.x[1] = static_cast<ULong>(v >> 32);
  b->wds = 2;
  trim(b);
  return b;
}

Bigint *copy(const Bigint *b, Stack_alloc *alloc) {
  Bigint *r = Balloc(b->k, alloc);
  if (!r) return nullptr;
  r->wds = b->wds;
  r->sign = b->sign;
  memcpy(r->p.x, b->p.x, static_cast<size_t>(b->wds) * sizeof(ULong));
  return r;
}

// b * m + a; consumes b.
Bigint *multadd(Bigint *b, ULong m, ULong a, Stack_alloc *alloc) {
  if (!b) return nullptr;
  uint64_t carry = a;
  for (int i = 0; i < b->wds; i++) {
    uint64_t y = static_cast<uint64_t>(b->p.x[i]) * m + carry;
    b->p.x[i] = static_cast<ULong>(y);
    carry = y >> 32;
  }
  if (carry) {
    if (b->wds >= b->maxwds) {
      Bigint *b1 = Balloc(b->k + 1, alloc);
      if (!b1) {
        Bfree(b, alloc);
        return nullptr;
      }
      memcpy(b1->p.x, b->p.x, static_cast<size_t>(b->wds) * sizeof(ULong));
      b1->wds = b->wds;
      Bfree(b, alloc);
      b = b1;
    }
    b->p.x[b->wds++] = static_cast<ULong>(carry);
  }
  return b;
}

// a * b, a new block.
Bigint *mult(const Bigint *a, const Bigint *b, Stack_alloc *alloc) {
  if (!a || !b) return nullptr;
  int wc = a->wds + b->wds;
  Bigint *c = balloc_words(wc < 1 ? 1 : wc, alloc);
  if (!c) return nullptr;
  ULong *xc = c->p.x;
  memset(xc, 0, static_cast<size_t>(wc) * sizeof(ULong));
  for (int j = 0; j < b->wds; j++) {
    uint64_t y = b->p.x[j];
    if (!y) continue;
    uint64_t carry = 0;
    for (int i = 0; i < a->wds; i++) {
      uint64_t z = a->p.x[i] * y + xc[i + j] + carry;
      xc[i + j] = static_cast<ULong>(z);
      carry = z >> 32;
    }
    xc[j + a->wds] = static_cast<ULong>(carry);
  }
  c->wds = wc;
  trim(c);
  return c;
}

// b * 5^k; consumes b. The powers 5^4, 5^8, ... are kept in the area.
Bigint *pow5mult(Bigint *b, int k, Stack_alloc *alloc) {
  if (!b) return nullptr;
  if (k & 3) b = multadd(b, p05[(k & 3) - 1], 0, alloc);
  k >>= 2;
  for (int i = 0; k && b; i++) {
    if (i >= 16) {
      Bfree(b, alloc);
      return nullptr;
    }
    Bigint *p5 = alloc->p5s[i];
    if (!p5) {
      p5 = i == 0 ? i2b(625, alloc) : mult(alloc->p5s[i - 1], alloc->p5s[i - 1], alloc);
      if (!p5) {
        Bfree(b, alloc);
        return nullptr;
      }
      alloc->p5s[i] = p5;
    }
    if (k & 1) {
      Bigint *b1 = mult(b, p5, alloc);
      Bfree(b, alloc);
      b = b1;
    }
    k >>= 1;
  }
  return b;
}

// b << n; consumes b.
Bigint *lshift(Bigint *b, int n, Stack_alloc *alloc) {
  if (!b) return nullptr;
  if (n <= 0 || is_zero(b)) return b;
  int words = n >> 5, bits = n & 31;
  int need = b->wds + words + 1;
  Bigint *b1 = b;
  if (need > b->maxwds) {
    b1 = balloc_words(need, alloc);
    if (!b1) {
      Bfree(b, alloc);
      return nullptr;
    }
  }
  const ULong *x = b->p.x;
  ULong *x1 = b1->p.x;
  // From the top down, so the shift may work in place.
  if (bits) {
    x1[b->wds + words] = x[b->wds - 1] >> (32 - bits);
    for (int i = b->wds - 1; i > 0; i--) x1[i + words] = (x[i] << bits) | (x[i - 1] >> (32 - bits));
    x1[words] = x[0] << bits;
  } else {
    x1[b->wds + words] = 0;
    for (int i = b->wds - 1; i >= 0; i--) x1[i + words] = x[i];
  }
  for (int i = 0; i < words; i++) x1[i] = 0;
  b1->wds = need;
  trim(b1);
  if (b1 != b) Bfree(b, alloc);
  return b1;
}

int cmp(const Bigint *a, const Bigint *b) {
  if (a->wds != b->wds) return a->wds < b->wds ? -1 : 1;
  for (int i = a->wds - 1; i >= 0; i--) {
    if (a->p.x[i] != b->p.x[i]) return a->p.x[i] < b->p.x[i] ? -1 : 1;
  }
  return 0;
}

// a -= b in place; requires a >= b.
void sub_in_place(Bigint *a, const Bigint *b) {
  int64_t borrow = 0;
  for (int i = 0; i < a->wds; i++) {
    int64_t y = static_cast<int64_t>(a->p.x[i]) - (i < b->wds ? b->p.x[i] : 0) - borrow;
    borrow = y < 0;
    a->p.x[i] = static_cast<ULong>(y);
  }
  trim(a);
}

// |a - b| as a new block, sign set when a < b.
Bigint *diff(const Bigint *a, const Bigint *b, Stack_alloc *alloc) {
  if (!a || !b) return nullptr;
  int i = cmp(a, b);
  int sign = 0;
  if (i < 0) {
    const Bigint *t = a;
    a = b;
    b = t;
    sign = 1;
  }
  Bigint *c = copy(a, alloc);
  if (!c) return nullptr;
  sub_in_place(c, b);
  c->sign = sign;
  return c;
}

// Up to 128 bits of b starting at bit t.
u128 bits_from(const Bigint *b, int t) {
  int w = t >> 5, sh = t & 31;
  u128 r = 0;
  for (int j = 0; j < 5; j++) {
    int idx = w + j;
    if (idx >= b->wds) break;
    int pos = 32 * j - sh;
    u128 v = b->p.x[idx];
    if (pos < 0)
      r |= v >> -pos;
    else if (pos < 128)
      r |= v << pos;
  }
  return r;
}

// floor(b / S), which must be below 2^64; b becomes b mod S.
uint64_t quorem(Bigint *b, const Bigint *S) {
  int n = bitlen(S);
  int t = n > 64 ? n - 64 : 0;
  u128 stop = bits_from(S, t);
  u128 btop = bits_from(b, t);
  // With t > 0 the divisor's dropped bits make stop + 1 an upper bound,
  // so the estimate never exceeds the quotient (and misses it by <= 3).
  uint64_t q = static_cast<uint64_t>(t ? btop / (stop + 1) : btop / stop);
  if (q) {
    u128 carry = 0;
    int64_t borrow = 0;
    for (int i = 0; i < b->wds; i++) {
      u128 p = (i < S->wds ? static_cast<u128>(q) * S->p.x[i] : 0) + carry;
      carry = p >> 32;
      int64_t y = static_cast<int64_t>(b->p.x[i]) - static_cast<ULong>(p) - borrow;
      borrow = y < 0;
      b->p.x[i] = static_cast<ULong>(y);
    }
    trim(b);
  }
  while (cmp(b, S) >= 0) {
    sub_in_place(b, S);
    q++;
  }
  return q;
}

// Decimal digits to a big integer.
Bigint *s2b(const char *digits, int nd, Stack_alloc *alloc) {
  int first = nd % 9 ? nd % 9 : 9;
  ULong v = 0;
  for (int i = 0; i < first; i++) v = v * 10 + static_cast<ULong>(digits[i] - '0');
  Bigint *b = i2b(v, alloc);
  for (int i = first; i < nd && b; i += 9) {
    v = 0;
    for (int j = 0; j < 9; j++) v = v * 10 + static_cast<ULong>(digits[i + j] - '0');
    b = multadd(b, 1000000000, v, alloc);
  }
  return b;
}

// (q + f) * 2^e2 with 0 <= f < 1 (f > 0 iff sticky), rounded half to even.
// Returns false on overflow.
bool round_pack(uint64_t q, bool sticky, long e2, double *out) {
  int p = 64 - __builtin_clzll(q);
  long shift = p - 53;
  if (-1074 - e2 > shift) shift = -1074 - e2;  // subnormal: lowest bit is 2^-1074
  uint64_t mant;
  if (shift <= 0) {
    mant = q << -shift;  // exact (no sticky bits exist when the value is this short)
  } else if (shift > 64) {
    mant = 0;
  } else {
    mant = shift == 64 ? 0 : q >> shift;
    bool rbit = (q >> (shift - 1)) & 1;
    bool rest = sticky || (shift > 1 && (q & ((uint64_t{1} << (shift - 1)) - 1)) != 0);
    if (rbit && (rest || (mant & 1))) mant++;
  }
  long lowexp = e2 + shift;
  if (mant == (uint64_t{1} << 53)) {
    mant >>= 1;
    lowexp++;
  }
  uint64_t bits;
  if (mant >= (uint64_t{1} << 52)) {
    long biased = lowexp + 1075;
    if (biased >= 2047) return false;
    bits = (static_cast<uint64_t>(biased) << 52) | (mant & ((uint64_t{1} << 52) - 1));
  } else {
    bits = mant;  // subnormal or zero
  }
  memcpy(out, &bits, sizeof bits);
  return true;
}

bool is_space(char c) {
  return c == ' ' || (c >= 9 && c <= 13);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// D * 10^dexp correctly rounded, D given by nd > 0 digits; false on overflow.
// Sets *nomem when the heap fallback failed.
bool decimal_to_double(const char *digits, int nd, long dexp, double *out, bool *nomem) {
  alignas(8) char area[kStackAreaSize];
  Stack_alloc alloc;
  stack_alloc_init(&alloc, area, sizeof area);
  *nomem = false;

  Bigint *D = s2b(digits, nd, &alloc);
  uint64_t q;
  bool sticky;
  long e2;
  if (dexp >= 0) {
    Bigint *M = pow5mult(D, static_cast<int>(dexp), &alloc);
    if (!M) {
      *nomem = true;
      return true;
    }
    int bl = bitlen(M);
    int t = bl > 64 ? bl - 64 : 0;
    q = static_cast<uint64_t>(bits_from(M, t));
    sticky = false;
    for (int i = 0; i < (t >> 5) && !sticky; i++) sticky = M->p.x[i] != 0;
    if (!sticky && (t & 31)) sticky = (M->p.x[t >> 5] & ((ULong{1} << (t & 31)) - 1)) != 0;
    e2 = dexp + t;
    Bfree(M, &alloc);
  } else {
    int k = static_cast<int>(-dexp);
    Bigint *B = pow5mult(i2b(1, &alloc), k, &alloc);
    if (!D || !B) {
      Bfree(D, &alloc);
      Bfree(B, &alloc);
      *nomem = true;
      return true;
    }
    // Scale so that A / B lies in (2^62, 2^64).
    int s = 63 + bitlen(B) - bitlen(D);
    Bigint *A = D;
    if (s >= 0)
      A = lshift(A, s, &alloc);
    else
      B = lshift(B, -s, &alloc);
    if (!A || !B) {
      Bfree(A, &alloc);
      Bfree(B, &alloc);
      *nomem = true;
      return true;
    }
    q = quorem(A, B);
    sticky = !is_zero(A);
    e2 = -static_cast<long>(s) - k;
    Bfree(A, &alloc);
    Bfree(B, &alloc);
  }
  return round_pack(q, sticky, e2, out);
}

}  // namespace

double qo_strtod(const char *str, const char **end, int *error) {
  *error = 0;
  const char *s = str;
  const char *e = *end;
  while (s < e && is_space(*s)) s++;
  bool neg = false;
  if (s < e && (*s == '+' || *s == '-')) {
    neg = *s == '-';
    s++;
  }

  // Significant digits; value = digits * 10^dexp.
  char digits[kMaxMantDigits + 2];
  int nd = 0;
  int nsig = 0;
  long dexp = 0;
  bool dropped_nonzero = false;
  bool any_digit = false;
  while (s < e && *s == '0') {
    s++;
    any_digit = true;
  }
  for (; s < e && is_digit(*s); s++) {
    any_digit = true;
    nsig++;
    if (nd < kMaxMantDigits) {
      digits[nd++] = *s;
    } else {
      dexp++;
      if (*s != '0') dropped_nonzero = true;
    }
  }
  if (s < e && *s == '.') {
    s++;
    if (nsig == 0) {
      for (; s < e && *s == '0'; s++) {
        any_digit = true;
        dexp--;
      }
    }
    for (; s < e && is_digit(*s); s++) {
      any_digit = true;
      if (nsig < kMaxSigDigits) {
        nsig++;
        digits[nd++] = *s;
        dexp--;
      }
    }
  }
  if (!any_digit) {
    *end = str;
    return 0.0;
  }

  if (s < e && (*s == 'e' || *s == 'E')) {
    const char *e_start = s++;
    bool eneg = false;
    if (s < e && (*s == '+' || *s == '-')) {
      eneg = *s == '-';
      s++;
    }
    if (s < e && is_digit(*s)) {
      while (s < e && *s == '0') s++;
      const char *first = s;
      long L = 0;
      for (; s < e && is_digit(*s); s++) {
        int d = *s - '0';
        if (L > (214748338 - d) / 10) break;
        L = 10 * L + d;
      }
      long ex = (s - first > 8 || L > 19999) ? 19999 : L;
      dexp += eneg ? -ex : ex;
    } else {
      s = e_start;  // "1e", "1e+": the number ends before the 'e'
    }
  }
  *end = s;

  // Dropped nonzero digits only decide ties: one more '1' stands for them.
  if (dropped_nonzero) {
    digits[nd++] = '1';
    dexp--;
  }
  while (nd > 0 && digits[nd - 1] == '0') {
    nd--;
    dexp++;
  }
  double r;
  if (nd == 0) {
    r = 0.0;
  } else if (nd + dexp > DBL_MAX_10_EXP + 1) {
    *error = QO_DTOA_OVERFLOW;
    r = DBL_MAX;
  } else if (nd + dexp < -323) {
    r = 0.0;  // below half the smallest subnormal
  } else if (nd <= 15 && dexp >= -kTensMax && dexp <= kTensMax + 15 - nd) {
    uint64_t v = 0;
    for (int i = 0; i < nd; i++) v = v * 10 + static_cast<uint64_t>(digits[i] - '0');
    r = static_cast<double>(v);  // exact below 2^53
    if (dexp < 0)
      r /= tens[-dexp];
    else if (dexp <= kTensMax)
      r *= tens[dexp];
    else
      r = (r * tens[dexp - kTensMax]) * tens[kTensMax];  // first product still exact
  } else {
    bool nomem;
    if (!decimal_to_double(digits, nd, dexp, &r, &nomem)) {
      *error = QO_DTOA_OVERFLOW;
      r = DBL_MAX;
    } else if (nomem) {
      *error = QO_DTOA_NOMEM;
      r = 0.0;
    }
  }
  return neg ? -r : r;
}

double qo_atof(const char *nptr) {
  const char *end = nptr + strnlen(nptr, 65535);
  int error;
  return qo_strtod(nptr, &end, &error);
}

namespace {

// The digit buffer of a dtoa result: the caller's when big enough.
char *dtoa_out(size_t need, char *buf, size_t buf_size) {
  if (buf && need <= buf_size) return buf;
  return static_cast<char *>(qo_dtoa_malloc(need));
}

char *dtoa_text(const char *text, char **rve, char *buf, size_t buf_size) {
  size_t n = strlen(text);
  char *out = dtoa_out(n + 1, buf, buf_size);
  if (!out) return nullptr;
  memcpy(out, text, n + 1);
  if (rve) *rve = out + n;
  return out;
}

// 2r compared with s.
int cmp_half(const Bigint *r, const Bigint *s, Stack_alloc *alloc, bool *nomem) {
  Bigint *t = lshift(copy(r, alloc), 1, alloc);
  if (!t) {
    *nomem = true;
    return 0;
  }
  int c = cmp(t, s);
  Bfree(t, alloc);
  return c;
}

// Adds one unit in the last place of out[0..*n); a carry out of the first
// digit gives "1" and moves the decimal point.
void round_up(char *out, int *n, int *decpt) {
  int j = *n - 1;
  while (j >= 0 && out[j] == '9') j--;
  if (j < 0) {
    out[0] = '1';
    *n = 1;
    (*decpt)++;
  } else {
    out[j]++;
    *n = j + 1;
  }
}

// Sets d = R / S with the rounding interval (d - Mm / S, d + Mp / S) of d = m * 2^be (boundary:
// at a power of two), scaled so that R / S = d / 10^(k+1), and returns k = floor(log10 d). A
// failed allocation leaves a null among them.
inline int scale_interval(uint64_t m, int be, bool boundary, Stack_alloc *alloc, Bigint **R,
                          Bigint **S, Bigint **Mp, Bigint **Mm) {
  if (be >= 0) {
    *R = lshift(i2b(m, alloc), be + (boundary ? 2 : 1), alloc);
    *S = i2b(boundary ? 4 : 2, alloc);
    *Mp = lshift(i2b(1, alloc), be + (boundary ? 1 : 0), alloc);
    *Mm = lshift(i2b(1, alloc), be, alloc);
  } else {
    *R = i2b(boundary ? 4 * m : 2 * m, alloc);
    *S = lshift(i2b(1, alloc), -be + (boundary ? 2 : 1), alloc);
    *Mp = i2b(boundary ? 2 : 1, alloc);
    *Mm = i2b(1, alloc);
  }

  // k = floor(log10 d), estimated from the binary exponent (never too
  // high, at most one too low); scale so that R / S = d / 10^(k+1).
  int bl = 64 - __builtin_clzll(m);
  int k = static_cast<int>(std::floor((bl - 1 + be) * 0.30102999566398114));
  if (k + 1 >= 0) {
    *S = lshift(pow5mult(*S, k + 1, alloc), k + 1, alloc);
  } else {
    *R = lshift(pow5mult(*R, -k - 1, alloc), -k - 1, alloc);
    *Mp = lshift(pow5mult(*Mp, -k - 1, alloc), -k - 1, alloc);
    *Mm = lshift(pow5mult(*Mm, -k - 1, alloc), -k - 1, alloc);
  }
  if (*R && *S && cmp(*R, *S) >= 0) {
    k++;
    *S = multadd(*S, 10, 0, alloc);
  }
  if (*R && *S) {
    // Guard against an estimate one too high from rounding in the product.
    Bigint *r10 = multadd(copy(*R, alloc), 10, 0, alloc);
    if (r10 && cmp(r10, *S) < 0) {
      k--;
      *R = multadd(*R, 10, 0, alloc);
      *Mp = multadd(*Mp, 10, 0, alloc);
      *Mm = multadd(*Mm, 10, 0, alloc);
    }
    Bfree(r10, alloc);
  }
  return k;
}

}  // namespace

char *dtoa(double d, int mode, int ndigits, int *decpt, int *sign, char **rve, char *buf,
           size_t buf_size) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  *sign = static_cast<int>(u >> 63);
  int ex = static_cast<int>((u >> 52) & 0x7ff);
  uint64_t frac = u & ((uint64_t{1} << 52) - 1);
  if (ex == 0x7ff) {
    *decpt = DTOA_OVERFLOW;
    return dtoa_text(frac ? "NaN" : "Infinity", rve, buf, buf_size);
  }
  if (ex == 0 && frac == 0) {
    *decpt = 1;
    return dtoa_text("0", rve, buf, buf_size);
  }
  if (mode < 0 || mode > 5 || mode == 1) mode = 0;

  alignas(8) char area[kStackAreaSize];
  Stack_alloc alloc;
  stack_alloc_init(&alloc, area, sizeof area);

  uint64_t m = ex ? frac | (uint64_t{1} << 52) : frac;
  int be = ex ? ex - 1075 : -1074;
  bool even = (m & 1) == 0;
  // At a power of two the gap below d is half the gap above it.
  bool boundary = frac == 0 && ex > 1;

  // d = R / S; the rounding interval of d is (d - Mm / S, d + Mp / S).
  Bigint *R, *S, *Mp, *Mm;
  int k = scale_interval(m, be, boundary, &alloc, &R, &S, &Mp, &Mm);
  bool nomem = !R || !S || !Mp || !Mm;
  *decpt = k + 1;

  bool shortest = mode == 0 || mode == 4 || mode == 5;
  long ilim;
  if (mode == 0)
    ilim = 17;
  else if (mode == 2 || mode == 4)
    ilim = ndigits <= 0 ? 1 : ndigits;
  else
    ilim = static_cast<long>(k) + 1 + ndigits;
  if (ilim > kMaxDtoaDigits) ilim = kMaxDtoaDigits;
  if (shortest && ilim > 17) ilim = 17;

  char *out =
      nomem ? nullptr : dtoa_out(static_cast<size_t>(ilim > 0 ? ilim : 1) + 1, buf, buf_size);
  int n = 0;
  if (out && ilim <= 0) {
    // Fixed-point modes with no digit position at or above the last one asked
    // for: the value rounds to 0 or to one unit there (ties to 0).
    if (ilim == 0 && cmp_half(R, S, &alloc, &nomem) > 0) {
      out[n++] = '1';
      *decpt = k + 2;
    } else {
      *decpt = -ndigits;
    }
  } else if (out) {
    for (int i = 0; !nomem; i++) {
      R = multadd(R, 10, 0, &alloc);
      if (shortest) {
        Mp = multadd(Mp, 10, 0, &alloc);
        Mm = multadd(Mm, 10, 0, &alloc);
      }
      if (!R || !Mp || !Mm) {
        nomem = true;
        break;
      }
      int dig = static_cast<int>(quorem(R, S));
      if (shortest) {
        // Stop when the digits so far, or the same with the last one
        // raised, lie inside the rounding interval.
        int jlow = cmp(R, Mm);
        Bigint *gap = diff(S, R, &alloc);
        if (!gap) {
          nomem = true;
          break;
        }
        int jhigh = cmp(Mp, gap);
        Bfree(gap, &alloc);
        bool low = jlow < 0 || (jlow == 0 && even);
        bool high = jhigh > 0 || (jhigh == 0 && even);
        if (low || high) {
          bool up = high;
          if (low && high) {
            int c = cmp_half(R, S, &alloc, &nomem);
            up = c > 0 || (c == 0 && (dig & 1));
          }
          out[n++] = static_cast<char>('0' + dig);
          if (up) round_up(out, &n, decpt);
          break;
        }
      }
      out[n++] = static_cast<char>('0' + dig);
      if (n >= ilim) {
        int c = cmp_half(R, S, &alloc, &nomem);
        if (c > 0 || (c == 0 && (dig & 1))) round_up(out, &n, decpt);
        break;
      }
      if (is_zero(R)) break;
    }
  }
  if (nomem) {
    if (out && out != buf) qo_dtoa_free(out);
    return nullptr;
  }
  if (!out) return nullptr;
  while (n > 0 && out[n - 1] == '0') n--;
  out[n] = '\0';
  if (rve) *rve = out + n;
  return out;
}

void dtoa_free(char *digits, char *buf, size_t buf_size) {
  if (digits && (digits < buf || digits >= buf + buf_size)) qo_dtoa_free(digits);
}

namespace {

size_t write_not_finite(char *to, bool *error) {
  to[0] = '0';
  to[1] = '\0';
  if (error) *error = true;
  return 1;
}

size_t fcvt_internal(double x, int precision, bool pad, char *to, bool *error) {
  if (!std::isfinite(x)) return write_not_finite(to, error);
  char buf[DTOA_BUFF_SIZE];
  int decpt, sign;
  char *rve;
  // Modes 4 and 5 never give more than 17 digits, so buf always holds them.
  char *res = dtoa(x, 5, precision, &decpt, &sign, &rve, buf, sizeof buf);
  if (!res) return write_not_finite(to, error);
  char *dst = to;
  if (sign) *dst++ = '-';
  const char *src = res;
  int nd = static_cast<int>(rve - res);
  bool point = false;
  int frac_digits = 0;
  if (decpt <= 0) {
    *dst++ = '0';
    *dst++ = '.';
    point = true;
    for (int i = decpt; i < 0; i++) *dst++ = '0';
    memcpy(dst, src, static_cast<size_t>(nd));
    dst += nd;
    frac_digits = nd - decpt;
  } else {
    for (int i = 0; i < nd; i++) {
      if (i == decpt) {
        *dst++ = '.';
        point = true;
      }
      *dst++ = src[i];
    }
    for (int i = nd; i < decpt; i++) *dst++ = '0';
    frac_digits = nd > decpt ? nd - decpt : 0;
  }
  if (pad && precision > 0) {
    if (!point) *dst++ = '.';
    for (int i = frac_digits; i < precision; i++) *dst++ = '0';
  }
  *dst = '\0';
  dtoa_free(res, buf, sizeof buf);
  if (error) *error = false;
  return static_cast<size_t>(dst - to);
}

int exp_digits(int e) {
  if (e < 0) e = -e;
  return e < 10 ? 1 : (e < 100 ? 2 : 3);
}

// Length of the fixed form of nd digits with the point at decpt.
int fixed_len(int nd, int decpt) {
  if (decpt <= 0) return 2 - decpt + nd;
  return decpt >= nd ? decpt : nd + 1;
}

int exp_len(int nd, int decpt) {
  int e = decpt - 1;
  return nd + (nd > 1 ? 1 : 0) + 1 + (e < 0 ? 1 : 0) + exp_digits(e);
}

// Significant digits each form can show in avail bytes.
int fixed_room(int avail, int decpt) {
  if (decpt <= 0) return avail - 2 + decpt;
  if (decpt > avail) return 0;
  return decpt >= avail - 1 ? decpt : avail - 1;
}

int exp_room(int avail, int decpt) {
  int e = decpt - 1;
  int room = avail - (1 + (e < 0 ? 1 : 0) + exp_digits(e));
  if (room >= 3) return room - 1;
  return room >= 1 ? 1 : 0;
}

char *write_fixed(char *dst, const char *src, int nd, int decpt) {
  if (decpt <= 0) {
    *dst++ = '0';
    *dst++ = '.';
    for (int i = decpt; i < 0; i++) *dst++ = '0';
    memcpy(dst, src, static_cast<size_t>(nd));
    return dst + nd;
  }
  for (int i = 0; i < nd; i++) {
    if (i == decpt) *dst++ = '.';
    *dst++ = src[i];
  }
  for (int i = nd; i < decpt; i++) *dst++ = '0';
  return dst;
}

char *write_exp(char *dst, const char *src, int nd, int decpt) {
  *dst++ = src[0];
  if (nd > 1) {
    *dst++ = '.';
    memcpy(dst, src + 1, static_cast<size_t>(nd - 1));
    dst += nd - 1;
  }
  int e = decpt - 1;
  *dst++ = 'e';
  if (e < 0) {
    *dst++ = '-';
    e = -e;
  }
  if (e >= 100) *dst++ = static_cast<char>('0' + e / 100);
  if (e >= 10) *dst++ = static_cast<char>('0' + e / 10 % 10);
  *dst++ = static_cast<char>('0' + e % 10);
  return dst;
}

}  // namespace

size_t qo_fcvt(double x, int precision, char *to, bool *error) {
  return fcvt_internal(x, precision, true, to, error);
}

size_t qo_fcvt_compact(double x, char *to, bool *error) {
  return fcvt_internal(x, 17, false, to, error);
}

size_t qo_gcvt(double x, qo_gcvt_arg_type type, int width, char *to, bool *error) {
  if (!std::isfinite(x)) return write_not_finite(to, error);
  if (error) *error = false;
  if (width < 1) width = 1;
  char buf[DTOA_BUFF_SIZE];
  int decpt, sign;
  char *rve;
  int want = width;
  if (type == QO_GCVT_ARG_FLOAT && want > FLT_DIG) want = FLT_DIG;
  char *res = dtoa(x, 4, want, &decpt, &sign, &rve, buf, sizeof buf);
  if (!res) return write_not_finite(to, error);
  int nd = static_cast<int>(rve - res);
  int avail = width - (sign ? 1 : 0);

  bool fixed;
  int keep = nd;
  if (avail >= 1 && fixed_len(nd, decpt) <= avail && decpt >= -14 && decpt <= 15) {
    fixed = true;
  } else if (avail >= 1 && exp_len(nd, decpt) <= avail) {
    fixed = false;
  } else {
    // Some digits must go: take the form that keeps more of them.
    int fr = avail >= 1 ? fixed_room(avail, decpt) : 0;
    int er = avail >= 1 ? exp_room(avail, decpt) : 0;
    fixed = fr >= er;
    keep = fixed ? fr : er;
  }
  // Re-generate with fewer digits until the text fits; rounding may move
  // the point and lengthen it.
  while (keep >= 1 && keep < nd) {
    res = dtoa(x, 4, keep, &decpt, &sign, &rve, buf, sizeof buf);
    if (!res) return write_not_finite(to, error);
    nd = static_cast<int>(rve - res);
    if (error) *error = true;
    int len = fixed ? fixed_len(nd, decpt) : exp_len(nd, decpt);
    if (len <= avail) break;
    keep = nd - 1;
  }
  if (keep < 1) {
    // Not even one digit fits in width.
    if (error) *error = true;
    to[0] = '0';
    to[1] = '\0';
    return 1;
  }
  char *dst = to;
  if (sign) *dst++ = '-';
  dst = fixed ? write_fixed(dst, res, nd, decpt) : write_exp(dst, res, nd, decpt);
  *dst = '\0';
  return static_cast<size_t>(dst - to);
}
