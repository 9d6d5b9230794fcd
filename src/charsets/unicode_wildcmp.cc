// LIKE for the Unicode character sets: characters are decoded with the record's decoder, the
// wildcards and the escape are code points, and two characters match when their weights under
// the given case table are equal (their code points when there is no table). Reentrant and
// lock-free; the matcher loop and its bounds are those of charsets/wildcmp.h.
#include "charsets/unicode.h"
#include "charsets/utf8_codec.h"
#include "charsets/wildcmp.h"

namespace {

// Decodes through the record's mb_wc slot.
struct SlotDecoder {
  static int decode(const CHARSET_INFO *cs, qo_wc_t *wc, const char *s, const char *e) {
    return cs->cset->mb_wc(cs, wc, reinterpret_cast<const uchar *>(s),
                           reinterpret_cast<const uchar *>(e));
  }
};

// The utf8 and utf8mb4 decoders inline: the same rules as their mb_wc slots, without a call per
// character.
template <bool kMb4>
struct Utf8Decoder {
  static int decode(const CHARSET_INFO *, qo_wc_t *wc, const char *s, const char *e) {
    return qo_utf8::decode<kMb4>(wc, reinterpret_cast<const uchar *>(s),
                                 reinterpret_cast<const uchar *>(e));
  }
};

template <class Decoder>
struct UnicodeChars {
  const CHARSET_INFO *cs;
  const QO_UNICASE_INFO *weights;  // null: code points compare as they are

  using Lit = qo_wc_t;
  static constexpr bool kEscapeFirst = true;
  // A w_one with no string left is a failed decode, a plain mismatch like any other.
  static constexpr int kShortResult = 1;

  qo_wc_t weigh(qo_wc_t wc) const {
    return weights != nullptr ? qo_tosort_unicode(weights, wc, cs->state) : wc;
  }
  static qo_wc_t wild_code(int w) { return static_cast<qo_wc_t>(w); }
  int classify(const char *w, const char *we, qo_wc_t *code) const {
    return Decoder::decode(cs, code, w, we);
  }
  int literal(const char *, const char *, qo_wc_t code, int len, Lit *lit) const {
    *lit = weigh(code);
    return len;
  }
  int match(Lit lit, const char *s, const char *se) const {
    qo_wc_t wc;
    const int n = Decoder::decode(cs, &wc, s, se);
    return n > 0 && weigh(wc) == lit ? n : 0;
  }
  int skip(const char *s, const char *se) const {
    qo_wc_t wc;
    const int n = Decoder::decode(cs, &wc, s, se);
    return n > 0 ? n : 0;
  }
  int scan_step(Lit lit, const char *s, const char *se, bool *hit) const {
    qo_wc_t wc;
    const int n = Decoder::decode(cs, &wc, s, se);
    if (n <= 0) return 0;
    *hit = weigh(wc) == lit;
    return n;
  }
};

template <class Decoder>
int wildcmp_with(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                 const char *wildend, int escape, int w_one, int w_many,
                 const QO_UNICASE_INFO *weights) {
  const UnicodeChars<Decoder> chars{cs, weights};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

// The collation slots: kCaseTable compares by the record's case table, else by code point.
template <bool kCaseTable>
int wildcmp_slot(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                 const char *wildend, int escape, int w_one, int w_many) {
  return qo_wildcmp_unicode(cs, str, str_end, wildstr, wildend, escape, w_one, w_many,
                            kCaseTable ? cs->caseinfo : nullptr);
}

}  // namespace

int qo_wildcmp_unicode(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one, int w_many,
                       const QO_UNICASE_INFO *weights) {
  const auto mb_wc = cs->cset->mb_wc;
  if (mb_wc == qo_mb_wc_utf8mb4_thunk) {
    return wildcmp_with<Utf8Decoder<true>>(cs, str, str_end, wildstr, wildend, escape, w_one,
                                           w_many, weights);
  }
  if (mb_wc == qo_mb_wc_utf8_thunk) {
    return wildcmp_with<Utf8Decoder<false>>(cs, str, str_end, wildstr, wildend, escape, w_one,
                                            w_many, weights);
  }
  return wildcmp_with<SlotDecoder>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many,
                                   weights);
}

int qo_wildcmp_utf8(const CHARSET_INFO *cs, const char *str, const char *str_end,
                    const char *wildstr, const char *wildend, int escape, int w_one, int w_many) {
  return wildcmp_slot<true>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_utf8mb4(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one,
                       int w_many) {
  return wildcmp_slot<true>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_ucs2_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one,
                       int w_many) {
  return wildcmp_slot<true>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_ucs2_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many) {
  return wildcmp_slot<false>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_utf16_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many) {
  return wildcmp_slot<true>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_utf16_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                         const char *wildstr, const char *wildend, int escape, int w_one,
                         int w_many) {
  return wildcmp_slot<false>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_utf32_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many) {
  return wildcmp_slot<true>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
int qo_wildcmp_utf32_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                         const char *wildstr, const char *wildend, int escape, int w_one,
                         int w_many) {
  return wildcmp_slot<false>(cs, str, str_end, wildstr, wildend, escape, w_one, w_many);
}
