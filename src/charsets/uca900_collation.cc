// The UCA 9.0.0 collations: the weight scanner (one template over the decoder and the number of
// levels), the comparison, sort-key, hash and propagate slots built on it, the two slots of the
// byte-order companion utf8mb4_0900_bin, the built-in parameter records and the handler tables.
// Reentrant and lock-free: a scanner lives on the caller's stack and only reads the collation
// record, which is complete once the collation's init slot has run.
//
// Safe forms chosen here, where a literal reading would let weights escape or read out of range:
// - A code point above U+10FFFF (only a foreign decoder can return one) weighs as U+FFFD, and a
//   code point above the record's maxchar gets implicit weights: neither indexes the pages.
// - When a level ends, pending weights and the previous character are dropped: no weight of
//   one level comes out at the next, and no previous-context pair joins the string's last
//   character with its first one.
// - A character whose first collation element is 0 at a level still yields its later elements
//   at that level (so they are neither lost nor carried into the next level); a contraction or
//   context entry that weighs 0 at a level yields its later elements or nothing. The scanner
//   therefore returns 0 only as the level separator, which keeps compare, sort key and hash in
//   step.
// - The Hangul syllables U+D700..U+D7A3, whose page the table has but which have no entries,
//   weigh as their jamo like all other syllables (not as ignorables).
// - A fourth level exists only with the Japanese parameters; otherwise it holds no weights.
// - The sort-key bound counts the longest expansions (U+FDFA's 18 elements, 8 elements of a
//   tailored one-byte character), so a buffer of that size never cuts a key.
#include <cstring>
#include <type_traits>

#include "charsets/multi_byte.h"
#include "charsets/uca.h"
#include "charsets/unicode.h"
#include "charsets/utf8_codec.h"

// ---- parameter records ------------------------------------------------------------------------

Reorder_param zh_reorder_param = {
    {CHARGRP_NONE, CHARGRP_NONE, CHARGRP_NONE, CHARGRP_NONE},
    {{{0x1C47, 0x54A3}, {0xBDC4, 0xF620}}},
    1,
    0x54A3,
};
Reorder_param ja_reorder_param = {
    {CHARGRP_LATIN, CHARGRP_KANA, CHARGRP_NONE, CHARGRP_NONE}, {}, 0, 0};
Reorder_param ru_reorder_param = {
    {CHARGRP_CYRILLIC, CHARGRP_NONE, CHARGRP_NONE, CHARGRP_NONE}, {}, 0, 0};
Reorder_param hr_reorder_param = {
    {CHARGRP_LATIN, CHARGRP_CYRILLIC, CHARGRP_NONE, CHARGRP_NONE}, {}, 0, 0};

Coll_param zh_coll_param = {&zh_reorder_param, false, CASE_FIRST_OFF};
Coll_param ja_coll_param = {&ja_reorder_param, false, CASE_FIRST_OFF};
Coll_param ru_coll_param = {&ru_reorder_param, false, CASE_FIRST_OFF};
Coll_param hr_coll_param = {&hr_reorder_param, false, CASE_FIRST_OFF};
Coll_param da_coll_param = {nullptr, false, CASE_FIRST_UPPER};
Coll_param vi_coll_param = {nullptr, true, CASE_FIRST_OFF};

namespace {

constexpr qo_wc_t kMaxUnicode = 0x10FFFF;
constexpr uint kRowStride = 768;  // one CE to the next, in a 9.0.0 page

// Weights per level a sort key may need per input byte: the utf8mb4 decoder on the built-in
// table (U+FDFA: 18 elements in 3 bytes) and on a tailored one (8 elements for a one-byte
// character); any other decoder, per character read (at least one byte each).
constexpr size_t kMaxWeightsPerByteBuiltin = 6;
constexpr size_t kMaxWeightsPerByteTailored = 8;
constexpr size_t kMaxWeightsPerChar = 18;

// ---- decoders ---------------------------------------------------------------------------------

struct Mb_wc_utf8mb4 {
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    return qo_utf8::decode<true>(wc, s, e);
  }
};

struct Mb_wc_through_function_pointer {
  explicit Mb_wc_through_function_pointer(const CHARSET_INFO *cs)
      : m_funcptr(cs->cset->mb_wc), m_cs(cs) {}
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    *wc = 0;
    return m_funcptr(m_cs, wc, s, e);
  }
  int (*m_funcptr)(const CHARSET_INFO *, qo_wc_t *, const uchar *, const uchar *);
  const CHARSET_INFO *m_cs;
};

// ---- the scanner ------------------------------------------------------------------------------

bool is_hiragana(qo_wc_t wc) {
  return wc >= 0x3041 && wc <= 0x3096;
}
bool is_katakana(qo_wc_t wc) {
  return (wc >= 0x30A1 && wc <= 0x30FA) || (wc >= 0xFF66 && wc <= 0xFF9D);
}

// The fields shared with the legacy scanner.
struct qo_uca_scanner {
  uint weight_lv = 0;
  const uint16 *wbeg = nochar;
  uint wbeg_stride = 0;
  const uchar *sbeg;
  const uchar *send;
  const QO_UCA_INFO *uca;
  uint16 implicit[QO_UCA_IMPLICIT_SIZE] = {};
  qo_wc_t prev_char = 0;
  const CHARSET_INFO *cs;
};

template <class Mb_wc, int LEVELS_FOR_COMPARE>
class uca_scanner_900 : public qo_uca_scanner {
  static_assert(LEVELS_FOR_COMPARE >= 1 && LEVELS_FOR_COMPARE <= 4);

 public:
  uca_scanner_900(const Mb_wc &mb_wc_arg, const CHARSET_INFO *cs_arg, const uchar *str, size_t len)
      : mb_wc(mb_wc_arg) {
    sbeg = str;
    send = str + len;
    sbeg_dup = str;
    uca = cs_arg->uca;
    cs = cs_arg;
    npages = qo_uca_npages(uca);
    is_ja = cs->coll_param == &ja_coll_param;
  }

  uint get_weight_level() const { return weight_lv; }

  // The next weight of the current level (1 to 0xFFFF), 0 at the end of a level that another
  // follows (the scanner is already back at the string's start), -1 after the last level.
  int next() {
    int r = next_raw();
    if (r > 0 && cs->coll_param != nullptr) {
      if (cs->coll_param->reorder_param != nullptr && weight_lv == 0) r = apply_reorder_param(r);
      if (cs->coll_param->case_first != CASE_FIRST_OFF) r = apply_case_first(r);
    }
    return r;
  }

  // Hands every result of next() but the final -1 to func (level separators included) until
  // func returns false. Untailored collations on the built-in table take runs of four printable
  // ASCII bytes without decoding; they weigh exactly as next() would weigh them.
  template <class Func>
  void for_each_weight(Func func) {
    const bool fast = cs->tailoring == nullptr && cs->mbminlen == 1 && cs->coll_param == nullptr &&
                      uca == &qo_uca_v900;
    for (;;) {
      if (fast) {
        while (num_of_ce_left == 0 && weight_lv < 3 && send - sbeg >= 4 && printable(sbeg[0]) &&
               printable(sbeg[1]) && printable(sbeg[2]) && printable(sbeg[3])) {
          const uint16 *row = uca->weights[0] + 256 + 256 * weight_lv;
          if (!func(row[sbeg[0]]) || !func(row[sbeg[1]]) || !func(row[sbeg[2]]) ||
              !func(row[sbeg[3]])) {
            return;
          }
          sbeg += 4;
        }
      }
      const int w = next();
      if (w < 0 || !func(w)) return;
    }
  }

 private:
  static bool printable(uchar c) { return c >= 0x20 && c <= 0x7E; }

  // Passes the pending weights, skipping zeros.
  bool more_weight(int *w) {
    while (num_of_ce_left > 0) {
      const uint16 v = *wbeg;
      wbeg += wbeg_stride;
      num_of_ce_left--;
      if (v != 0) {
        *w = v;
        return true;
      }
    }
    return false;
  }

  // Makes count elements pending, the current level's weight of the first at base + weight_lv x
  // level_step, and gives the first non-zero one.
  bool start_elements(const uint16 *base, uint level_step, uint stride, uint count, int *w) {
    wbeg = base + weight_lv * level_step;
    wbeg_stride = stride;
    num_of_ce_left = count;
    return more_weight(w);
  }

  int end_level() {
    weight_lv++;
    wbeg = nochar;
    num_of_ce_left = 0;
    prev_char = 0;
    if (weight_lv < static_cast<uint>(LEVELS_FOR_COMPARE)) {
      if (LEVELS_FOR_COMPARE == 4 && is_ja && weight_lv == 3 && !has_quaternary_weight) {
        return -1;  // no kana: no quaternary level at all
      }
      sbeg = sbeg_dup;
      return 0;
    }
    return -1;
  }

  // Weights of a contraction or context node: index weight_lv + 3 i, i < 8, within the 24.
  bool start_node(const QO_CONTRACTION *node, int *w) {
    const uint max_ces = (QO_UCA_MAX_CONTRACTION_WEIGHTS - 1 - weight_lv) / 3 + 1;
    return start_elements(node->weight, 1, 3, max_ces < 8 ? max_ces : 8, w);
  }

  int next_raw() {
    int w;
    for (;;) {
      if (more_weight(&w)) return w;
      qo_wc_t wc;
      const int mblen = mb_wc(&wc, sbeg, send);
      if (mblen <= 0) return end_level();
      sbeg += mblen;
      if (wc > kMaxUnicode) wc = 0xFFFD;
      if (LEVELS_FOR_COMPARE == 4 && weight_lv >= 3 && !is_ja) continue;

      if (uca->have_contractions && uca->contraction_flags != nullptr &&
          uca->contraction_nodes != nullptr) {
        const char *flags = uca->contraction_flags;
        if (qo_uca_can_be_previous_context_tail(flags, wc) &&
            qo_uca_can_be_previous_context_head(flags, prev_char)) {
          const QO_CONTRACTION *node = context_find(wc);
          if (node != nullptr) {
            if (LEVELS_FOR_COMPARE == 4 && weight_lv == 3 && is_ja) {
              num_of_ce_left = 0;
              wbeg = nochar;
              const qo_wc_t prev = prev_char;
              prev_char = 0;
              if (is_katakana(prev)) return JA_KATA_QUAT_WEIGHT;
              if (is_hiragana(prev)) return JA_HIRA_QUAT_WEIGHT;
              if (node->weight[3] != 0) return node->weight[3];
              continue;
            }
            prev_char = 0;
            if (start_node(node, &w)) return w;
            continue;
          }
        }
        if (qo_uca_can_be_contraction_head(flags, wc)) {
          const QO_CONTRACTION *node = contraction_find(wc);
          if (node != nullptr) {
            if (start_node(node, &w)) return w;
            continue;
          }
        }
        prev_char = wc;
      }

      if (LEVELS_FOR_COMPARE == 4 && is_ja) {
        if (weight_lv == 0) {
          if (is_hiragana(wc) || is_katakana(wc) || wc == 0x309D || wc == 0x309E ||
              (wc >= 0x30FC && wc <= 0x30FE)) {
            has_quaternary_weight = true;
          }
        } else if (weight_lv == 3) {
          num_of_ce_left = 0;
          wbeg = nochar;
          if (is_hiragana(wc) || wc == 0x309D || wc == 0x309E) return JA_HIRA_QUAT_WEIGHT;
          if (is_katakana(wc) || (wc >= 0x30FC && wc <= 0x30FE)) return JA_KATA_QUAT_WEIGHT;
          continue;
        }
      }

      const uint16 *page = (wc >> 8) < npages ? uca->weights[wc >> 8] : nullptr;
      if (page != nullptr) {
        const uint col = wc & 0xFF;
        // The syllables U+D700..U+D7A3 share page 0xD7 with jamo but have no entries of their
        // own: they weigh as their jamo like every other syllable.
        if (page[col] != 0 || wc < 0xD700 || wc > 0xD7A3) {
          if (start_elements(page + 256 + col, 256, kRowStride, page[col], &w)) return w;
          continue;  // ignorable at this level
        }
      }
      if (next_implicit(wc, &w)) return w;
    }
  }

  bool next_implicit(qo_wc_t wc, int *w) {
    qo_wc_t jamo[3];
    const int njamo = qo_decompose_hangul_syllable(wc, jamo);
    if (njamo > 0) {
      qo_put_jamo_weights(jamo, njamo);
      return start_elements(implicit, 1, 3, static_cast<uint>(njamo), w);
    }
    uint16 aaaa, bbbb;
    if (wc >= 0x17000 && wc <= 0x18AFF) {
      aaaa = 0xFB00;
      bbbb = static_cast<uint16>((wc - 0x17000) | 0x8000);
    } else {
      uint16 base;
      if ((wc >= 0x3400 && wc <= 0x4DB5) || (wc >= 0x20000 && wc <= 0x2A6D6) ||
          (wc >= 0x2A700 && wc <= 0x2B734) || (wc >= 0x2B740 && wc <= 0x2B81D) ||
          (wc >= 0x2B820 && wc <= 0x2CEA1)) {
        base = 0xFB80;
      } else if ((wc >= 0x4E00 && wc <= 0x9FD5) || (wc >= 0xFA0E && wc <= 0xFA29)) {
        base = 0xFB40;
      } else {
        base = 0xFBC0;
      }
      aaaa = static_cast<uint16>(base + (wc >> 15));
      bbbb = static_cast<uint16>((wc & 0x7FFF) | 0x8000);
    }
    if (cs->coll_param == &zh_coll_param) aaaa = change_zh_implicit(aaaa);
    implicit[0] = aaaa;
    implicit[1] = 0x0020;
    implicit[2] = 0x0002;
    implicit[3] = bbbb;
    implicit[4] = 0;
    implicit[5] = 0;
    return start_elements(implicit, 1, 3, 2, w);
  }

  // The first CE of each jamo into implicit[3k .. 3k + 2] (zeros for a jamo without entry).
  void qo_put_jamo_weights(const qo_wc_t *jamo, int count) {
    for (int k = 0; k < count; k++) {
      const uint16 *page = (jamo[k] >> 8) < npages ? uca->weights[jamo[k] >> 8] : nullptr;
      const uint col = jamo[k] & 0xFF;
      for (uint level = 0; level < 3; level++) {
        implicit[3 * k + level] =
            page != nullptr && page[col] > 0 ? qo_uca900_weight(page, col, 0, level) : 0;
      }
    }
  }

  const QO_CONTRACTION *context_find(qo_wc_t wc) const {
    const QO_CONTRACTIONS &top = *uca->contraction_nodes;
    auto it = find_contraction_part_in_trie(top, wc);
    if (it == top.end() || it->ch != wc) return nullptr;
    auto ctx = find_contraction_part_in_trie(it->child_nodes_context, prev_char);
    if (ctx == it->child_nodes_context.end() || ctx->ch != prev_char || !ctx->is_contraction_tail) {
      return nullptr;
    }
    return &*ctx;
  }

  // The longest contraction starting with wc (already read); moves sbeg past it.
  const QO_CONTRACTION *contraction_find(qo_wc_t wc) {
    const uchar *best_end = nullptr;
    const QO_CONTRACTION *best =
        qo_uca_longest_contraction(*uca->contraction_nodes, wc, sbeg, send, mb_wc, &best_end);
    if (best != nullptr) sbeg = best_end;
    return best;
  }

  int apply_reorder_param(int w) {
    if (cs->coll_param == &zh_coll_param) return w;
    const Reorder_param *param = cs->coll_param->reorder_param;
    if (w < START_WEIGHT_TO_REORDER || w > param->max_weight) return w;
    const int nrec =
        param->wt_rec_num < QO_UCA_MAX_REORDER_RECS ? param->wt_rec_num : QO_UCA_MAX_REORDER_RECS;
    for (int i = 0; i < nrec; i++) {
      const Reorder_wt_rec &rec = param->wt_rec[i];
      if (w < rec.old_wt_bdy.begin || w > rec.old_wt_bdy.end) continue;
      if (param == &ja_reorder_param && rec.new_wt_bdy.begin == 0) {
        return_origin_weight = !return_origin_weight;
        if (return_origin_weight) return w;
        wbeg -= wbeg_stride;  // the next call gives w again
        num_of_ce_left++;
        return QO_UCA900_JA_EXPANSION_WEIGHT;
      }
      return static_cast<uint16>(w - rec.old_wt_bdy.begin + rec.new_wt_bdy.begin);
    }
    return w;
  }

  int apply_case_first(int w) const {
    if (cs->coll_param->case_first == CASE_FIRST_UPPER && weight_lv == 2 && w < 0x20) {
      return is_tertiary_weight_upper_case(static_cast<uint16>(w)) ? (w | CASE_FIRST_UPPER_MASK)
                                                                   : (w | CASE_FIRST_LOWER_MASK);
    }
    return w;
  }

  uint num_of_ce_left = 0;
  const uchar *sbeg_dup;
  Mb_wc mb_wc;
  bool return_origin_weight = true;
  bool has_quaternary_weight = false;
  size_t npages;
  bool is_ja;
};

// ---- the operations over one decoder and level count ------------------------------------------

template <class Mb_wc, int L>
int qo_strnncoll_uca(const CHARSET_INFO *cs, const Mb_wc &mb_wc, const uchar *s, size_t slen,
                     const uchar *t, size_t tlen, bool t_is_prefix) {
  uca_scanner_900<Mb_wc, L> sscan(mb_wc, cs, s, slen);
  uca_scanner_900<Mb_wc, L> tscan(mb_wc, cs, t, tlen);
  uint k = 0;
  for (;;) {
    int s_res = sscan.next();
    const int t_res = tscan.next();
    const bool s_left = sscan.get_weight_level() != k;
    const bool t_left = tscan.get_weight_level() != k;
    if (s_res == t_res && s_res >= 0) {
      if (!s_left && !t_left) continue;
      if (s_left && t_left) {
        k++;
        continue;
      }
    } else if (sscan.get_weight_level() == tscan.get_weight_level()) {
      return s_res - t_res;  // also 0 when both ended
    }
    // Exactly one scanner has left level k.
    if (!t_left) return -1;
    if (!t_is_prefix) return 1;
    while (sscan.get_weight_level() == k) {
      s_res = sscan.next();
      if (s_res == -1) return -1 - t_res;
    }
    k++;
  }
}

template <class Mb_wc, int L>
size_t qo_strnxfrm_uca_900_tmpl(const CHARSET_INFO *cs, const Mb_wc &mb_wc, uchar *dst,
                                size_t dstlen, const uchar *src, size_t srclen, uint flags) {
  uchar *const d0 = dst;
  uchar *const end = dst + (dstlen & ~static_cast<size_t>(1));
  if (end > dst) {
    uca_scanner_900<Mb_wc, L> scan(mb_wc, cs, src, srclen);
    scan.for_each_weight([&dst, end](int w) {
      dst[0] = static_cast<uchar>(w >> 8);
      dst[1] = static_cast<uchar>(w & 0xFF);
      dst += 2;
      return dst < end;
    });
  }
  if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
    memset(dst, 0, static_cast<size_t>(end - dst));
    dst = end;
  }
  return static_cast<size_t>(dst - d0);
}

template <class Mb_wc, int L>
void qo_hash_sort_uca_900_tmpl(const CHARSET_INFO *cs, const Mb_wc &mb_wc, const uchar *s,
                               size_t slen, uint64 *nr1) {
  uint64 h = *nr1 ^ 0xcbf29ce484222325ULL;
  uca_scanner_900<Mb_wc, L> scan(mb_wc, cs, s, slen);
  scan.for_each_weight([&h](int w) {
    h = (h ^ static_cast<uint64>(w)) * 0x100000001b3ULL;
    return true;
  });
  *nr1 = h;
}

// Calls fn(decoder, std::integral_constant<int, levels>) for the collation's instance.
template <class Mb_wc, class Fn>
auto with_levels(const CHARSET_INFO *cs, const Mb_wc &mb_wc, Fn fn) {
  switch (cs->levels_for_compare) {
    case 1:
      return fn(mb_wc, std::integral_constant<int, 1>{});
    case 2:
      return fn(mb_wc, std::integral_constant<int, 2>{});
    case 4:
      return fn(mb_wc, std::integral_constant<int, 4>{});
    default:
      return fn(mb_wc, std::integral_constant<int, 3>{});
  }
}

template <class Fn>
auto with_instance(const CHARSET_INFO *cs, Fn fn) {
  if (cs->cset->mb_wc == qo_mb_wc_utf8mb4_thunk) return with_levels(cs, Mb_wc_utf8mb4{}, fn);
  return with_levels(cs, Mb_wc_through_function_pointer(cs), fn);
}

uint levels_of(const CHARSET_INFO *cs) {
  const uint l = cs->levels_for_compare;
  return l == 1 || l == 2 || l == 4 ? l : 3;
}

}  // namespace

// ---- entry points -----------------------------------------------------------------------------

int qo_strnncoll_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix) {
  return with_instance(cs, [&](const auto &mb_wc, auto levels) {
    return qo_strnncoll_uca<std::decay_t<decltype(mb_wc)>, decltype(levels)::value>(
        cs, mb_wc, s, slen, t, tlen, t_is_prefix);
  });
}

int qo_strnncollsp_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen) {
  return qo_strnncoll_uca_900(cs, s, slen, t, tlen, false);
}

size_t qo_strnxfrm_uca_900(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint,
                           const uchar *src, size_t srclen, uint flags) {
  return with_instance(cs, [&](const auto &mb_wc, auto levels) {
    return qo_strnxfrm_uca_900_tmpl<std::decay_t<decltype(mb_wc)>, decltype(levels)::value>(
        cs, mb_wc, dst, dstlen, src, srclen, flags);
  });
}

size_t qo_strnxfrmlen_uca_900(const CHARSET_INFO *cs, size_t len) {
  const size_t levels = levels_of(cs);
  // The nominal figure: 8 weights per 4 input bytes and level.
  size_t per = (2 * len + 6) / 8 * 8;
  size_t worst;
  if (cs->cset->mb_wc == qo_mb_wc_utf8mb4_thunk) {
    worst =
        len * (cs->uca == &qo_uca_v900 ? kMaxWeightsPerByteBuiltin : kMaxWeightsPerByteTailored);
  } else {
    worst = len * kMaxWeightsPerChar;
  }
  if (worst > per) per = worst;
  size_t n = levels * per;
  // The Japanese two-weight expansion can double the primary level.
  if (cs->coll_param != nullptr && cs->coll_param->reorder_param != nullptr) n += per;
  return 2 * (n + levels - 1);
}

void qo_hash_sort_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, uint64 *nr1,
                          uint64 *) {
  with_instance(cs, [&](const auto &mb_wc, auto levels) {
    qo_hash_sort_uca_900_tmpl<std::decay_t<decltype(mb_wc)>, decltype(levels)::value>(cs, mb_wc, s,
                                                                                      slen, nr1);
  });
}

bool qo_propagate_uca_900(const CHARSET_INFO *cs, const uchar *, size_t) {
  return !cs->uca->have_contractions;
}

size_t qo_strnxfrm_utf8mb4_0900_bin(const CHARSET_INFO *, uchar *dst, size_t dstlen, uint,
                                    const uchar *src, size_t srclen, uint flags) {
  const size_t n = dstlen < srclen ? dstlen : srclen;
  if (n > 0 && dst != src) memmove(dst, src, n);
  if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
    memset(dst + n, 0, dstlen - n);
    return dstlen;
  }
  return n;
}

int qo_strnncollsp_utf8mb4_0900_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen,
                                    const uchar *t, size_t tlen) {
  return qo_strnncoll_mb_bin(cs, s, slen, t, tlen, false);
}

// ---- handler tables ---------------------------------------------------------------------------

const QO_COLLATION_HANDLER qo_collation_uca_900_handler = {
    qo_coll_init_uca,     qo_coll_uninit_uca,
    qo_strnncoll_uca_900, qo_strnncollsp_uca_900,
    qo_strnxfrm_uca_900,  qo_strnxfrmlen_uca_900,
    qo_like_range_mb,     qo_wildcmp_uca,
    qo_strcasecmp_uca,    qo_instr_mb,
    qo_hash_sort_uca_900, qo_propagate_uca_900,
};

const QO_COLLATION_HANDLER qo_collation_utf8mb4_0900_bin_handler = {
    nullptr,
    nullptr,
    qo_strnncoll_mb_bin,
    qo_strnncollsp_utf8mb4_0900_bin,
    qo_strnxfrm_utf8mb4_0900_bin,
    qo_strnxfrmlen_simple,
    qo_like_range_mb,
    qo_wildcmp_mb_bin,
    qo_strcasecmp_mb_bin,
    qo_instr_mb,
    qo_hash_sort_mb_bin,
    qo_propagate_simple,
};
