// The UCA 4.0.0 and 5.2.0 collations: the scanner that turns a string into the primary weights
// of the collation's weight record, and the comparison, sort-key, hash, LIKE and case-blind
// comparison slots built on it, with their handler tables. Reentrant and lock-free: every
// operation only reads the record, which is complete once the collation's init slot has run.
//
// One scanner template over the decoder: the record's mb_wc slot, or the utf8mb4 decoder inlined
// for the utf8mb4 collations. The scanner never yields a 0 weight: an entry or a contraction
// whose weights start with 0 is ignorable and the scanner reads on. So every operation sees the
// same sequence of positive weights, and a tailored contraction weighing 0 cannot end one
// operation early but not another.
//
// Agreement of the operations: strings equal under strnncollsp have weight sequences that differ
// only in trailing weights equal to the space weight; the hash holds such weights back until a
// different one follows, so these strings hash alike (also when the trailing characters are not
// spaces but weigh like one, U+00A0 or U+3000), and their padded sort keys are equal.
#include <cstring>

#include "charsets/multi_byte.h"
#include "charsets/uca.h"
#include "charsets/unicode.h"
#include "charsets/utf8_codec.h"
#include "charsets/wildcmp.h"

namespace {

// Decodes through the record's mb_wc slot.
struct SlotDecoder {
  const CHARSET_INFO *cs;
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    return cs->cset->mb_wc(cs, wc, s, e);
  }
};

// The utf8mb4 decoder inline, with the rules of its mb_wc slot.
struct Utf8mb4Decoder {
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    return qo_utf8::decode<true>(wc, s, e);
  }
};

template <class Decoder>
Decoder make_decoder(const CHARSET_INFO *cs);
template <>
SlotDecoder make_decoder<SlotDecoder>(const CHARSET_INFO *cs) {
  return SlotDecoder{cs};
}
template <>
Utf8mb4Decoder make_decoder<Utf8mb4Decoder>(const CHARSET_INFO *) {
  return Utf8mb4Decoder{};
}

// The first weight of U+0020 in the collation's own record.
uint16 space_weight(const QO_UCA_INFO *uca) {
  return uca->weights[0][0x20 * uca->lengths[0]];
}

// Implicit weights of a code point without a page: the first is returned, the second pending.
uint16 implicit_base(qo_wc_t wc) {
  if (wc >= 0x3400 && wc <= 0x4DB5) return 0xFB80;
  if (wc >= 0x4E00 && wc <= 0x9FA5) return 0xFB40;
  return 0xFBC0;
}

// The scanner state of one string (qo_uca_scanner with its per-encoding part).
template <class Decoder>
class uca_scanner_any {
 public:
  uca_scanner_any(const CHARSET_INFO *cs, const uchar *s, size_t len)
      : wbeg(nochar),
        sbeg(s),
        send(s + len),
        uca(cs->uca),
        cs_(cs),
        sbeg_dup(s),
        mb_wc(make_decoder<Decoder>(cs)) {
    implicit[0] = implicit[1] = 0;
  }

  // The next primary weight (1 to 0xFFFF), or -1 at the end of the input (which includes an
  // illegal or cut sequence).
  int next() {
    if (*wbeg != 0) return *wbeg++;
    for (;;) {
      qo_wc_t wc;
      const int mblen = mb_wc(&wc, sbeg, send);
      if (mblen <= 0) {
        weight_lv++;
        return -1;
      }
      sbeg += mblen;
      char_index++;
      if (wc > uca->maxchar) {
        wbeg = nochar;
        return 0xFFFD;
      }
      if (uca->have_contractions) {
        const uint16 *cweight = contraction_weights(wc);
        if (cweight != nullptr) {
          wbeg = cweight;
          if (*wbeg != 0) return *wbeg++;
          continue;  // a contraction weighing nothing is ignorable
        }
        prev_char = wc;
      }
      const uint16 *page = uca->weights[wc >> 8];
      if (page != nullptr) {
        wbeg = page + (wc & 0xFF) * uca->lengths[wc >> 8];
        if (*wbeg != 0) return *wbeg++;
        continue;  // ignorable
      }
      implicit[0] = static_cast<uint16>((wc & 0x7FFF) | 0x8000);
      implicit[1] = 0;
      wbeg = implicit;
      return implicit_base(wc) + static_cast<int>(wc >> 15);
    }
  }

  uint char_index = 0;
  uint weight_lv = 0;

 private:
  // Weights of a previous-context entry or of the longest contraction that starts with wc (the
  // input moved past it), or null.
  const uint16 *contraction_weights(qo_wc_t wc) {
    const char *flags = uca->contraction_flags;
    if (flags == nullptr || uca->contraction_nodes == nullptr) return nullptr;
    if (qo_uca_can_be_previous_context_tail(flags, wc) && wbeg != nochar &&
        qo_uca_can_be_previous_context_head(flags, prev_char)) {
      const QO_CONTRACTIONS &top = *uca->contraction_nodes;
      auto it = find_contraction_part_in_trie(top, wc);
      if (it != top.end() && it->ch == wc) {
        auto ctx = find_contraction_part_in_trie(it->child_nodes_context, prev_char);
        if (ctx != it->child_nodes_context.end() && ctx->ch == prev_char &&
            ctx->is_contraction_tail) {
          prev_char = 0;
          return ctx->weight;
        }
      }
    }
    if (qo_uca_can_be_contraction_head(flags, wc)) return contraction_find(wc);
    return nullptr;
  }

  const uint16 *contraction_find(qo_wc_t wc) {
    const uchar *best_end = nullptr;
    const QO_CONTRACTION *best =
        qo_uca_longest_contraction(*uca->contraction_nodes, wc, sbeg, send, mb_wc, &best_end);
    if (best == nullptr) return nullptr;
    sbeg = best_end;
    char_index += static_cast<uint>(best->contraction_len - 1);
    return best->weight;
  }

  const uint16 *wbeg;
  const uchar *sbeg;
  const uchar *send;
  const QO_UCA_INFO *uca;
  uint16 implicit[QO_UCA_IMPLICIT_SIZE];
  qo_wc_t prev_char = 0;
  [[maybe_unused]] const CHARSET_INFO *cs_;
  [[maybe_unused]] const uchar *sbeg_dup;
  Decoder mb_wc;
};

// ---- the operations, over one decoder ---------------------------------------------------------

template <class D>
int strnncoll_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
                  bool t_is_prefix) {
  uca_scanner_any<D> sscan(cs, s, slen);
  uca_scanner_any<D> tscan(cs, t, tlen);
  int s_res, t_res;
  do {
    s_res = sscan.next();
    t_res = tscan.next();
  } while (s_res == t_res && s_res > 0);
  if (s_res > 0 && t_res < 0) return t_is_prefix ? 0 : 1;
  if (s_res < 0 && t_res > 0) return -1;
  return s_res - t_res;  // 0 when both ended
}

template <class D>
int strnncollsp_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                    size_t tlen) {
  uca_scanner_any<D> sscan(cs, s, slen);
  uca_scanner_any<D> tscan(cs, t, tlen);
  int s_res, t_res;
  do {
    s_res = sscan.next();
    t_res = tscan.next();
  } while (s_res == t_res && s_res > 0);
  if (s_res > 0 && t_res < 0) {
    const int space = space_weight(cs->uca);
    for (; s_res > 0; s_res = sscan.next()) {
      if (s_res != space) return s_res - space;
    }
    return 0;
  }
  if (s_res < 0 && t_res > 0) {
    const int space = space_weight(cs->uca);
    for (; t_res > 0; t_res = tscan.next()) {
      if (t_res != space) return space - t_res;
    }
    return 0;
  }
  return s_res - t_res;
}

template <class D>
size_t strnxfrm_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                    const uchar *src, size_t srclen, uint flags) {
  uchar *d0 = dst;
  uchar *de = dst + dstlen;
  uca_scanner_any<D> scan(cs, src, srclen);
  int w;
  while (dst < de && (w = scan.next()) > 0) {
    *dst++ = static_cast<uchar>(w >> 8);
    if (dst == de) return static_cast<size_t>(dst - d0);
    *dst++ = static_cast<uchar>(w & 0xFF);
  }
  const uint16 space = space_weight(cs->uca);
  const uchar hi = static_cast<uchar>(space >> 8);
  const uchar lo = static_cast<uchar>(space & 0xFF);
  // More code points read than nweights wraps to a large count: the padding fills the room.
  for (uint32 n = static_cast<uint32>(nweights - scan.char_index); dst < de && n > 0; n--) {
    *dst++ = hi;
    if (dst < de) *dst++ = lo;
  }
  if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
    while (dst < de) {
      *dst++ = hi;
      if (dst < de) *dst++ = lo;
    }
  }
  return static_cast<size_t>(dst - d0);
}

template <class D>
void hash_sort_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1, uint64 *nr2) {
  len = cs->cset->lengthsp(cs, reinterpret_cast<const char *>(key), len);
  uca_scanner_any<D> scan(cs, key, len);
  const int space = space_weight(cs->uca);
  uint64 n1 = *nr1, n2 = *nr2;
  size_t pending_spaces = 0;  // space weights not yet known to be followed by another weight
  int w;
  while ((w = scan.next()) > 0) {
    if (w == space) {
      pending_spaces++;
      continue;
    }
    for (; pending_spaces > 0; pending_spaces--) {
      qo_hash_add(&n1, &n2, static_cast<uint64>(space >> 8));
      qo_hash_add(&n1, &n2, static_cast<uint64>(space & 0xFF));
    }
    qo_hash_add(&n1, &n2, static_cast<uint64>(w >> 8));
    qo_hash_add(&n1, &n2, static_cast<uint64>(w & 0xFF));
  }
  *nr1 = n1;
  *nr2 = n2;
}

bool is_utf8mb4(const CHARSET_INFO *cs) {
  return cs->cset->mb_wc == qo_mb_wc_utf8mb4_thunk;
}

// ---- LIKE -------------------------------------------------------------------------------------

// Characters decoded with the record's decoder, compared with qo_uca_charcmp.
struct UcaChars {
  const CHARSET_INFO *cs;

  using Lit = qo_wc_t;
  static constexpr bool kEscapeFirst = true;
  static constexpr int kShortResult = 1;

  int decode(qo_wc_t *wc, const char *s, const char *e) const {
    return cs->cset->mb_wc(cs, wc, reinterpret_cast<const uchar *>(s),
                           reinterpret_cast<const uchar *>(e));
  }
  static qo_wc_t wild_code(int w) { return static_cast<qo_wc_t>(w); }
  int classify(const char *w, const char *we, qo_wc_t *code) const { return decode(code, w, we); }
  int literal(const char *, const char *, qo_wc_t code, int len, Lit *lit) const {
    *lit = code;
    return len;
  }
  int match(Lit lit, const char *s, const char *se) const {
    qo_wc_t wc;
    const int n = decode(&wc, s, se);
    return n > 0 && qo_uca_charcmp(cs, wc, lit) == 0 ? n : 0;
  }
  int skip(const char *s, const char *se) const {
    qo_wc_t wc;
    const int n = decode(&wc, s, se);
    return n > 0 ? n : 0;
  }
  int scan_step(Lit lit, const char *s, const char *se, bool *hit) const {
    qo_wc_t wc;
    const int n = decode(&wc, s, se);
    if (n <= 0) return 0;
    *hit = qo_uca_charcmp(cs, wc, lit) == 0;
    return n;
  }
};

// UCA 9.0.0 page access: weight of CE j at level l of the code point at column col.
uint16 weight_900(const uint16 *page, size_t col, size_t j, size_t level) {
  return page[256 + (3 * j + level) * 256 + col];
}

int charcmp_900(const CHARSET_INFO *cs, qo_wc_t wc1, qo_wc_t wc2) {
  const QO_UCA_INFO *uca = cs->uca;
  const uint16 *p1 = uca->weights[wc1 >> 8];
  const uint16 *p2 = uca->weights[wc2 >> 8];
  if (p1 == nullptr || p2 == nullptr) return 1;
  const size_t c1 = wc1 & 0xFF, c2 = wc2 & 0xFF;
  const size_t n1 = p1[c1], n2 = p2[c2];
  const uint16 pri1 = n1 > 0 ? weight_900(p1, c1, 0, 0) : 0;
  const uint16 pri2 = n2 > 0 ? weight_900(p2, c2, 0, 0) : 0;
  if (pri1 != 0 && pri2 != 0 && pri1 != pri2) return 1;
  for (size_t level = 0; level < cs->levels_for_compare && level < 3; level++) {
    size_t j1 = 0, j2 = 0;
    for (;;) {
      while (j1 < n1 && weight_900(p1, c1, j1, level) == 0) j1++;
      while (j2 < n2 && weight_900(p2, c2, j2, level) == 0) j2++;
      if (j1 == n1 || j2 == n2) {
        if (j1 != n1 || j2 != n2) return 1;
        break;
      }
      if (weight_900(p1, c1, j1, level) != weight_900(p2, c2, j2, level)) return 1;
      j1++;
      j2++;
    }
  }
  return 0;
}

}  // namespace

// ---- entry points -----------------------------------------------------------------------------

int qo_strnncoll_any_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix) {
  if (is_utf8mb4(cs)) return strnncoll_uca<Utf8mb4Decoder>(cs, s, slen, t, tlen, t_is_prefix);
  return strnncoll_uca<SlotDecoder>(cs, s, slen, t, tlen, t_is_prefix);
}

int qo_strnncoll_ucs2_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                          size_t tlen, bool t_is_prefix) {
  return strnncoll_uca<SlotDecoder>(cs, s, slen, t, tlen, t_is_prefix);
}

int qo_strnncollsp_any_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen) {
  if (is_utf8mb4(cs)) return strnncollsp_uca<Utf8mb4Decoder>(cs, s, slen, t, tlen);
  return strnncollsp_uca<SlotDecoder>(cs, s, slen, t, tlen);
}

int qo_strnncollsp_ucs2_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                            size_t tlen) {
  return strnncollsp_uca<SlotDecoder>(cs, s, slen, t, tlen);
}

size_t qo_strnxfrm_any_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags) {
  if (is_utf8mb4(cs)) {
    return strnxfrm_uca<Utf8mb4Decoder>(cs, dst, dstlen, nweights, src, srclen, flags);
  }
  return strnxfrm_uca<SlotDecoder>(cs, dst, dstlen, nweights, src, srclen, flags);
}

size_t qo_strnxfrm_ucs2_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                            const uchar *src, size_t srclen, uint flags) {
  return strnxfrm_uca<SlotDecoder>(cs, dst, dstlen, nweights, src, srclen, flags);
}

void qo_hash_sort_any_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                          uint64 *nr2) {
  if (is_utf8mb4(cs)) return hash_sort_uca<Utf8mb4Decoder>(cs, key, len, nr1, nr2);
  hash_sort_uca<SlotDecoder>(cs, key, len, nr1, nr2);
}

void qo_hash_sort_ucs2_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2) {
  hash_sort_uca<SlotDecoder>(cs, key, len, nr1, nr2);
}

int qo_uca_charcmp(const CHARSET_INFO *cs, qo_wc_t wc1, qo_wc_t wc2) {
  if (wc1 == wc2) return 0;
  const QO_UCA_INFO *uca = cs->uca;
  if (wc1 > uca->maxchar || wc2 > uca->maxchar) return 1;
  if (uca->version == UCA_V900) return charcmp_900(cs, wc1, wc2);
  const uint16 *w1 = qo_uca_legacy_entry(uca, wc1);
  const uint16 *w2 = qo_uca_legacy_entry(uca, wc2);
  if (w1 == nullptr || w2 == nullptr) return 1;
  if (w1[0] != w2[0]) return 1;
  const size_t l1 = uca->lengths[wc1 >> 8];
  const size_t l2 = uca->lengths[wc2 >> 8];
  const size_t common = l1 < l2 ? l1 : l2;
  if (memcmp(w1, w2, common * sizeof(uint16)) != 0) return 1;
  if (l1 > common) return w1[common] != 0;
  if (l2 > common) return w2[common] != 0;
  return 0;
}

int qo_wildcmp_uca(const CHARSET_INFO *cs, const char *str, const char *str_end,
                   const char *wildstr, const char *wildend, int escape, int w_one, int w_many) {
  const UcaChars chars{cs};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

int qo_strcasecmp_uca(const CHARSET_INFO *cs, const char *s, const char *t) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uchar *ss = reinterpret_cast<const uchar *>(s);
  const uchar *ts = reinterpret_cast<const uchar *>(t);
  // Code points of the case table's lower-case forms; characters above its range stay as they
  // are.
  auto lower = [uni](qo_wc_t wc) -> qo_wc_t {
    if (wc > uni->maxchar) return wc;
    const QO_UNICASE_CHARACTER *page = uni->page[wc >> 8];
    return page != nullptr ? page[wc & 0xFF].tolower : wc;
  };
  while (ss[0] != 0 && ts[0] != 0) {
    qo_wc_t s_wc, t_wc;
    if (ss[0] < 0x80) {
      s_wc = lower(ss[0]);
      ss++;
    } else {
      const int n =
          cs->cset->mb_wc(cs, &s_wc, ss, ss + strnlen(reinterpret_cast<const char *>(ss), 4));
      if (n <= 0)
        return strcmp(reinterpret_cast<const char *>(ss), reinterpret_cast<const char *>(ts));
      ss += n;
      s_wc = lower(s_wc);
    }
    if (ts[0] < 0x80) {
      t_wc = lower(ts[0]);
      ts++;
    } else {
      const int n =
          cs->cset->mb_wc(cs, &t_wc, ts, ts + strnlen(reinterpret_cast<const char *>(ts), 4));
      if (n <= 0)
        return strcmp(reinterpret_cast<const char *>(ss), reinterpret_cast<const char *>(ts));
      ts += n;
      t_wc = lower(t_wc);
    }
    if (s_wc != t_wc) return static_cast<int>(s_wc) - static_cast<int>(t_wc);
  }
  return static_cast<int>(ss[0]) - static_cast<int>(ts[0]);
}

// ---- handler tables ---------------------------------------------------------------------------

const QO_COLLATION_HANDLER qo_collation_any_uca_handler = {
    qo_coll_init_uca,    qo_coll_uninit_uca,    qo_strnncoll_any_uca, qo_strnncollsp_any_uca,
    qo_strnxfrm_any_uca, qo_strnxfrmlen_simple, qo_like_range_mb,     qo_wildcmp_uca,
    qo_strcasecmp_uca,   qo_instr_mb,           qo_hash_sort_any_uca, qo_propagate_complex,
};

const QO_COLLATION_HANDLER qo_collation_ucs2_uca_handler = {
    qo_coll_init_uca,
    qo_coll_uninit_uca,
    qo_strnncoll_ucs2_uca,
    qo_strnncollsp_ucs2_uca,
    qo_strnxfrm_ucs2_uca,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_uca,
    nullptr,
    qo_instr_mb,
    qo_hash_sort_ucs2_uca,
    qo_propagate_complex,
};

const QO_COLLATION_HANDLER qo_collation_utf16_uca_handler = {
    qo_coll_init_uca,
    qo_coll_uninit_uca,
    qo_strnncoll_any_uca,
    qo_strnncollsp_any_uca,
    qo_strnxfrm_any_uca,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_uca,
    nullptr,
    qo_instr_mb,
    qo_hash_sort_any_uca,
    qo_propagate_complex,
};

const QO_COLLATION_HANDLER qo_collation_utf32_uca_handler = {
    qo_coll_init_uca,
    qo_coll_uninit_uca,
    qo_strnncoll_any_uca,
    qo_strnncollsp_any_uca,
    qo_strnxfrm_any_uca,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_uca,
    nullptr,
    qo_instr_mb,
    qo_hash_sort_any_uca,
    qo_propagate_complex,
};

const QO_COLLATION_HANDLER qo_collation_gb18030_uca_handler = {
    qo_coll_init_uca,
    qo_coll_uninit_uca,
    qo_strnncoll_any_uca,
    qo_strnncollsp_any_uca,
    qo_strnxfrm_any_uca,
    qo_strnxfrmlen_simple,
    qo_like_range_mb,
    qo_wildcmp_uca,
    nullptr,
    qo_instr_mb,
    qo_hash_sort_any_uca,
    qo_propagate_complex,
};
