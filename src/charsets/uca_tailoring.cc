// Building a UCA collation's weight record from its tailoring rules: the init and uninit slots
// of every UCA collation. Runs once per collation under THR_LOCK_charset (the registry readies
// records under it). The pages a rule touches are copied from the built-in record into
// never-freed memory and rewritten there; all other pages stay shared with the built-in record.
//
// Rule texts come from outside (definition files), so every write is bounded by the entry it
// goes to, and a rule whose character has no entry to write to fails the build with an error
// instead of writing through a missing page.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "charsets/uca.h"
#include "charsets/uca900_tailoring.h"
#include "charsets/uca_rules.h"
#include "charsets/unicode.h"

namespace {

// Loader error codes of the build (the host library's messages of the same numbers).
constexpr uint kErrResetBeforePrimary = QO_COLL_ERR_RESET_BEFORE_PRIMARY;
constexpr uint kErrResetBeforeSecondary = QO_COLL_ERR_RESET_BEFORE_SECONDARY;
constexpr uint kErrResetBeforeTertiary = QO_COLL_ERR_RESET_BEFORE_TERTIARY;
constexpr uint kErrShiftOutOfRange = QO_COLL_ERR_SHIFT_OUT_OF_RANGE;
constexpr uint kErrResetOutOfRange = QO_COLL_ERR_RESET_OUT_OF_RANGE;

// An entry holds at most 25 values: 24 weights and their ending 0 (legacy), or the count row
// and 8 CEs (UCA 9.0.0).
constexpr size_t kMaxEntryLength = QO_UCA_MAX_WEIGHT_SIZE;

// Collation elements an entry or contraction node holds in a UCA 9.0.0 record.
constexpr size_t kMaxCes900 = 8;

void set_error(QO_CHARSET_LOADER *loader, uint errcode, const char *fmt, unsigned long value) {
  loader->errcode = errcode;
  snprintf(loader->errarg, sizeof(loader->errarg), fmt, value);
}

// Codes 88 and 89: a shifted or reset character above the table.
bool check_rules(QO_CHARSET_LOADER *loader, const QO_COLL_RULES *rules, const QO_UCA_INFO *src) {
  for (size_t i = 0; i < rules->nrules; i++) {
    const QO_COLL_RULE &r = rules->rule[i];
    if (r.curr[0] > src->maxchar) {
      set_error(loader, kErrShiftOutOfRange, "u%04lX", static_cast<unsigned long>(r.curr[0]));
      return true;
    }
    if (r.base[0] > src->maxchar) {
      set_error(loader, kErrResetOutOfRange, "u%04lX", static_cast<unsigned long>(r.base[0]));
      return true;
    }
  }
  return false;
}

// Legacy shift: only the primary difference moves a character in a primary-only table.
bool apply_shift(QO_CHARSET_LOADER *loader, const QO_COLL_RULES *rules, const QO_COLL_RULE *r,
                 uint16 *to, size_t nweights) {
  if (r->before_level == 1 && nweights < 2) {
    set_error(loader, kErrResetBeforePrimary, "U+%04lX", static_cast<unsigned long>(r->base[0]));
    return true;
  }
  if (nweights == 0) {
    to[0] = static_cast<uint16>(r->diff[0]);
    return false;
  }
  to[nweights - 1] = static_cast<uint16>(to[nweights - 1] + r->diff[0]);
  if (r->before_level == 1) {
    to[nweights - 2]--;
    // Keeps characters shifted before the next reset apart from those shifted after it.
    if (rules->shift_after_method == qo_shift_method_expand) {
      to[nweights - 1] = static_cast<uint16>(to[nweights - 1] + 0x1000);
    }
  }
  return false;
}

// UCA 9.0.0 shift: the differences go to the last CE; a before-reset lowers the nearest earlier
// CE that has a weight at its level.
bool apply_shift_900(QO_CHARSET_LOADER *loader, const QO_COLL_RULES *rules, const QO_COLL_RULE *r,
                     uint16 *to, size_t stride, size_t nces) {
  uint16 *last = nces > 0 ? to + (nces - 1) * 3 * stride : nullptr;
  if (last != nullptr) {
    for (size_t level = 0; level < 3; level++) {
      last[level * stride] = static_cast<uint16>(last[level * stride] + r->diff[level]);
    }
  }
  if (r->before_level < 1 || r->before_level > 3) return false;
  const size_t level = r->before_level - 1;
  for (size_t ce = nces >= 2 ? nces - 1 : 0; ce-- > 0;) {
    uint16 *w = to + (3 * ce + level) * stride;
    if (*w == 0) continue;
    (*w)--;
    if (rules->shift_after_method == qo_shift_method_expand) {
      last[level * stride] = static_cast<uint16>(last[level * stride] + (0x1000 >> (4 * level)));
    }
    return false;
  }
  static const uint kErrors[3] = {kErrResetBeforePrimary, kErrResetBeforeSecondary,
                                  kErrResetBeforeTertiary};
  set_error(loader, kErrors[level], "U+%04lX", static_cast<unsigned long>(r->base[0]));
  return true;
}

// Writes one rule into the new record; true on failure (the loader says why, or nothing for an
// allocation failure).
bool apply_one_rule(const CHARSET_INFO *cs, QO_CHARSET_LOADER *loader, const QO_COLL_RULES *rules,
                    const QO_COLL_RULE *r, const QO_UCA_INFO *src, QO_UCA_INFO *dst) {
  size_t nreset = qo_wstrnlen(r->base, QO_UCA_MAX_EXPANSION);
  size_t nshift = qo_wstrnlen(r->curr, QO_UCA_MAX_CONTRACTION);
  const bool v900 = dst->version == UCA_V900;
  uint16 *to;
  size_t to_stride = 1;
  size_t to_length;
  uint16 *to_num_ce = nullptr;

  if (nshift >= 2) {
    qo_uca_add_contraction_flags(dst->contraction_flags, r->curr, nshift, r->with_context);
    QO_CONTRACTION *node;
    try {
      node = add_contraction_to_trie(dst->contraction_nodes, r->curr, nshift, r->with_context);
    } catch (const std::bad_alloc &) {
      return true;
    }
    to = node->weight;
    to_length = QO_UCA_MAX_CONTRACTION_WEIGHTS;
    to_num_ce = &node->weight[QO_UCA_MAX_CONTRACTION_WEIGHTS];
  } else {
    qo_wc_t c = r->curr[0];
    size_t p = c >> 8;
    if (dst->lengths[p] == 0 || dst->weights[p] == nullptr) {
      // "=" right after a reset onto a page without table: there is no entry to give the
      // character, and inventing one would change every other character of the page.
      set_error(loader, kErrShiftOutOfRange, "u%04lX", static_cast<unsigned long>(c));
      return true;
    }
    to_length = dst->lengths[p] - 1u;
    if (v900) {
      // CE 0's primary in row 1; the CE count in row 0.
      to = dst->weights[p] + 256 + (c & 0xFF);
      to_stride = 256;
      to_num_ce = dst->weights[p] + (c & 0xFF);
    } else {
      to = dst->weights[p] + (c & 0xFF) * dst->lengths[p];
    }
  }

  size_t n = qo_char_weight_put(dst, to, to_stride, to_length, to_num_ce, r, nreset, dst->version);
  if (v900) change_weight_if_case_first(cs, src, dst, r, to, to_stride, n);
  return v900 ? apply_shift_900(loader, rules, r, to, to_stride, n)
              : apply_shift(loader, rules, r, to, n);
}

// Sizes, copies and rewrites the pages of dst (whose version and maxchar are src's).
bool init_weight_level(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader, const QO_COLL_RULES *rules,
                       QO_UCA_INFO *dst, const QO_UCA_INFO *src) {
  if (check_rules(loader, rules, src)) return true;

  size_t npages = qo_uca_npages(src);
  // UCA 9.0.0 lengths only serve the build; the stored record has none.
  dst->lengths = static_cast<uchar *>(src->version == UCA_V900 ? loader->mem_malloc(npages)
                                                               : loader->once_alloc(npages));
  dst->weights = static_cast<uint16 **>(loader->once_alloc(npages * sizeof(uint16 *)));
  if (dst->lengths == nullptr || dst->weights == nullptr) return true;
  memcpy(dst->lengths, src->lengths, npages);
  memcpy(dst->weights, src->weights, npages * sizeof(uint16 *));

  // Pages of shifted characters get room for the reset's weights plus the shift; a null page
  // pointer marks them for copying.
  size_t ncontractions = 0;
  for (size_t i = 0; i < rules->nrules; i++) {
    const QO_COLL_RULE &r = rules->rule[i];
    if (r.curr[1] != 0) {
      ncontractions++;
      continue;
    }
    size_t p = r.curr[0] >> 8;
    if (r.base[1] != 0) {
      dst->lengths[p] = kMaxEntryLength;
    } else if ((r.diff[0] || r.diff[1] || r.diff[2]) &&
               static_cast<size_t>(src->lengths[p]) + 2 >= dst->lengths[p]) {
      size_t len = static_cast<size_t>(src->lengths[p]) + 3;
      dst->lengths[p] = static_cast<uchar>(len < kMaxEntryLength ? len : kMaxEntryLength);
    } else if (dst->lengths[p] < src->lengths[p]) {
      dst->lengths[p] = src->lengths[p];
    }
    dst->weights[p] = nullptr;
  }

  if (ncontractions != 0) {
    dst->have_contractions = true;
    dst->contraction_nodes = new (std::nothrow) QO_CONTRACTIONS();
    dst->contraction_flags = static_cast<char *>(loader->once_alloc(QO_UCA_CNT_FLAG_SIZE));
    if (dst->contraction_nodes == nullptr || dst->contraction_flags == nullptr) return true;
    memset(dst->contraction_flags, 0, QO_UCA_CNT_FLAG_SIZE);
  }

  const bool v900 = src->version == UCA_V900;
  const bool chinese = v900 && cs->coll_param == &zh_coll_param;
  const bool japanese = v900 && cs->coll_param == &ja_coll_param;
  std::unique_ptr<bool[]> written;
  if (chinese || japanese) {
    // The Han pages replace whole pages; those a rule writes into get a private copy.
    written.reset(new (std::nothrow) bool[npages]());
    if (written == nullptr) return true;
    for (size_t i = 0; i < rules->nrules; i++) {
      if (rules->rule[i].curr[1] == 0) written[rules->rule[i].curr[0] >> 8] = true;
    }
  }
  if (chinese) {
    if (modify_all_zh_pages(cs, loader, src, dst, written.get())) return true;
  } else {
    for (size_t p = 0; p < npages; p++) {
      if (dst->weights[p] == nullptr && dst->lengths[p] != 0 &&
          qo_uca_copy_page(cs, loader, src, dst, p)) {
        return true;
      }
    }
  }
  if (japanese && copy_ja_han_pages(loader, dst, written.get())) return true;

  for (size_t i = 0; i < rules->nrules; i++) {
    if (apply_one_rule(cs, loader, rules, &rules->rule[i], src, dst)) return true;
  }
  return false;
}

// Ends a UCA 9.0.0 build: frees the working lengths of source and result (idempotent).
void release_working_lengths(QO_CHARSET_LOADER *loader, QO_UCA_INFO *src, uchar *src_lengths,
                             QO_UCA_INFO *dst) {
  if (src == nullptr || src->version != UCA_V900) return;
  if (src_lengths != nullptr && src->lengths == src_lengths) {
    loader->mem_free(src_lengths);
    src->lengths = nullptr;
  }
  if (dst->lengths != nullptr) {
    loader->mem_free(dst->lengths);
    dst->lengths = nullptr;
  }
}

}  // namespace

bool qo_uca_copy_page(CHARSET_INFO *, QO_CHARSET_LOADER *loader, const QO_UCA_INFO *src,
                      QO_UCA_INFO *dst, size_t page) {
  const size_t dst_len = dst->lengths[page];
  const size_t src_len = src->lengths[page];
  const size_t entries = 256 * dst_len;
  uint16 *to = static_cast<uint16 *>(loader->once_alloc(entries * sizeof(uint16)));
  if (to == nullptr) return true;
  memset(to, 0, entries * sizeof(uint16));
  dst->weights[page] = to;
  const uint16 *from = src->weights[page];
  if (from == nullptr || src_len == 0) return false;  // a page without table starts empty
  if (src->version == UCA_V900) {
    // The rows keep their positions; the wider page only adds rows.
    memcpy(to, from, 256 * src_len * sizeof(uint16));
    return false;
  }
  // A row per code point, widened with zeros at its end.
  for (size_t chc = 0; chc < 256; chc++) {
    memcpy(to + chc * dst_len, from + chc * src_len, src_len * sizeof(uint16));
  }
  return false;
}

size_t qo_char_weight_put(const QO_UCA_INFO *dst, uint16 *to, size_t to_stride, size_t to_length,
                          uint16 *to_num_ce, const QO_COLL_RULE *rule, size_t base_len,
                          enum_uca_ver version) {
  const bool v900 = version == UCA_V900;
  const qo_wc_t *str = rule->base;
  size_t count = 0;
  while (base_len > 0 && count < to_length) {
    const uint16 *from = nullptr;
    size_t from_stride = 1;
    size_t from_length = 0;  // weights to copy at most (legacy: up to a 0 weight)
    // The longest contraction of the new record at this position first.
    for (size_t len = base_len; len > 1; len--) {
      from = qo_uca_contraction_weight(dst->contraction_nodes, str, len);
      if (from != nullptr) {
        from_length =
            v900 ? 3u * from[QO_UCA_MAX_CONTRACTION_WEIGHTS] : QO_UCA_MAX_CONTRACTION_WEIGHTS;
        if (from_length > QO_UCA_MAX_CONTRACTION_WEIGHTS) {
          from_length = QO_UCA_MAX_CONTRACTION_WEIGHTS;
        }
        str += len;
        base_len -= len;
        break;
      }
    }
    if (from == nullptr) {
      const qo_wc_t wc = *str++;
      base_len--;
      const uint16 *page = wc <= dst->maxchar ? dst->weights[wc >> 8] : nullptr;
      if (page == nullptr) continue;  // no entry: contributes nothing
      if (v900) {
        from = page + 256 + (wc & 0xFF);
        from_stride = 256;
        from_length = 3u * page[wc & 0xFF];
        // Never past the page's rows, whatever its count row says.
        const size_t rows = dst->lengths[wc >> 8];
        if (rows == 0) continue;
        if (from_length > rows - 1) from_length = rows - 1;
      } else {
        from_length = dst->lengths[wc >> 8];
        from = page + (wc & 0xFF) * from_length;
      }
    }
    for (size_t i = 0; i < from_length && count < to_length; i++) {
      const uint16 w = from[i * from_stride];
      if (!v900 && w == 0) break;
      *to = w;
      to += to_stride;
      count++;
    }
  }

  if (!v900) {
    *to = 0;
    return count;
  }
  // A shifted character weighs as its reset followed by one extra CE carrying the differences;
  // it goes in only whole.
  if ((rule->diff[0] || rule->diff[1] || rule->diff[2]) && count + 3 <= to_length) {
    to[0] = rule->diff[0] ? dst->extra_ce_pri_base : 0;
    to[to_stride] = rule->diff[1] ? dst->extra_ce_sec_base : 0;
    to[2 * to_stride] = rule->diff[2] ? dst->extra_ce_ter_base : 0;
    count += 3;
  }
  size_t nces = count / 3;
  if (nces > kMaxCes900) nces = kMaxCes900;
  if (to_num_ce != nullptr) *to_num_ce = static_cast<uint16>(nces);
  return nces;
}

bool create_tailoring(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader) {
  if (cs->tailoring == nullptr) return false;

  loader->errcode = 0;
  loader->errarg[0] = '\0';
  QO_COLL_RULES rules;
  memset(&rules, 0, sizeof(rules));
  rules.uca = cs->uca != nullptr ? cs->uca : &qo_uca_v400;
  rules.loader = loader;
  QO_UCA_INFO new_uca;
  memset(&new_uca, 0, sizeof(new_uca));
  QO_UCA_INFO *src = nullptr;
  QO_UCA_INFO *copy = nullptr;
  uchar *src_lengths = nullptr;  // UCA 9.0.0: the source's page lengths while building

  if (qo_coll_rule_parse(&rules, cs->tailoring, cs->tailoring + strlen(cs->tailoring), cs->name)) {
    goto failed;
  }

  switch (rules.uca->version) {
    case UCA_V520:
      src = &qo_uca_v520;
      cs->caseinfo = &qo_unicase_unicode520;
      break;
    case UCA_V400:
      src = &qo_uca_v400;
      if (cs->caseinfo == nullptr) cs->caseinfo = &qo_unicase_default;
      break;
    case UCA_V900:
      if (qo_uca900_prepare_rules(cs, &rules)) goto failed;
      // A record that an earlier init built is never tailored again: back to its source.
      src = cs->uca != nullptr ? qo_uca900_tailoring_source(cs->uca) : &qo_uca_v400;
      if (cs->caseinfo == nullptr) cs->caseinfo = &qo_unicase_default;
      break;
  }

  new_uca.version = src->version;
  new_uca.maxchar = src->maxchar;
  if (cs->uca != nullptr) {
    new_uca.extra_ce_pri_base = cs->uca->extra_ce_pri_base;
    new_uca.extra_ce_sec_base = cs->uca->extra_ce_sec_base;
    new_uca.extra_ce_ter_base = cs->uca->extra_ce_ter_base;
  }
  if (src->version == UCA_V900 && cs->coll_param == &zh_coll_param) {
    new_uca.extra_ce_pri_base = ZH_EXTRA_CE_PRI_BASE;
  }

  // A UCA 9.0.0 record keeps no lengths; the build works with ones made from its pages. The
  // registry lock keeps two builds from sharing the source's array.
  if (src->version == UCA_V900 && src->lengths == nullptr) {
    src_lengths = static_cast<uchar *>(loader->mem_malloc(qo_uca_npages(src)));
    if (src_lengths == nullptr) goto failed;
    synthesize_lengths_900(src_lengths, src->weights, qo_uca_npages(src));
    src->lengths = src_lengths;
  }

  if (init_weight_level(cs, loader, &rules, &new_uca, src)) goto failed;
  release_working_lengths(loader, src, src_lengths, &new_uca);

  copy = static_cast<QO_UCA_INFO *>(loader->once_alloc(sizeof(QO_UCA_INFO)));
  if (copy == nullptr) goto failed;
  *copy = new_uca;
  if (src->version == UCA_V900) qo_uca900_remember_tailoring(copy, src);
  cs->uca = copy;
  loader->mem_free(rules.rule);
  return false;

failed:
  release_working_lengths(loader, src, src_lengths, &new_uca);
  loader->mem_free(rules.rule);
  // The trie is the one part of a failed build that is not never-freed memory.
  qo_uca_destroy_contractions(new_uca.contraction_nodes);
  if (loader->errcode != 0 && loader->reporter != nullptr) {
    loader->reporter(ERROR_LEVEL, loader->errcode, loader->errarg);
  }
  return true;
}

bool qo_coll_init_uca(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader) {
  cs->pad_char = ' ';
  cs->ctype = ctype_utf8;
  if (cs->caseinfo == nullptr) cs->caseinfo = &qo_unicase_default;
  if (cs->uca == nullptr) cs->uca = &qo_uca_v400;
  return create_tailoring(cs, loader);
}

void qo_coll_uninit_uca(CHARSET_INFO *cs) {
  if (cs->uca == nullptr || cs->uca->contraction_nodes == nullptr) return;
  qo_uca_destroy_contractions(cs->uca->contraction_nodes);
  cs->uca->contraction_nodes = nullptr;
  // Without its trie the record must not send the scanners into it.
  cs->uca->have_contractions = false;
  __atomic_fetch_and(&cs->state, ~static_cast<uint>(QO_CS_READY), __ATOMIC_RELEASE);
}
