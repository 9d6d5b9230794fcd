// The UCA 9.0.0 steps of the tailoring build (see uca900_tailoring.h) and their tables.
#include "charsets/uca900_tailoring.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "charsets/uca900_tailoring.inc"

const Char_grp_info char_grp_infos[5] = {
    {CHARGRP_CORE, {0x0000, 0x1C46}},     {CHARGRP_LATIN, {0x1C47, 0x1FB5}},
    {CHARGRP_CYRILLIC, {0x2022, 0x21E1}}, {CHARGRP_ARAB, {0x22FD, 0x23D6}},
    {CHARGRP_KANA, {0x3D5A, 0x3D8B}},
};

namespace {

constexpr uint16 kZhOldBegin = 0x1C47;
constexpr uint16 kZhOldEnd = 0x54A3;
constexpr uint16 kZhNewBegin = 0xBDC4;

bool is_single_shift(const QO_COLL_RULE &r) {
  return r.curr[0] != 0 && r.curr[1] == 0 && !r.with_context;
}

size_t dec_len(const Unidata_decomp &d) {
  return qo_wstrnlen(d.dec_codes, 6);
}

// Does d decompose like the origin plus extra marks? The extra code points go to tail.
bool inherits(const Unidata_decomp &d, const qo_wc_t *origin, size_t olen, qo_wc_t *tail,
              size_t *tlen) {
  const size_t dlen = dec_len(d);
  if (dlen == 0 || olen == 0 || d.dec_codes[0] != origin[0]) return false;
  size_t j = 1;
  *tlen = 0;
  for (size_t i = 1; i < olen; i++) {
    for (;;) {
      if (j >= dlen) return false;  // d ends before the origin
      if (d.dec_codes[j] == origin[i]) {
        j++;
        break;
      }
      if (qo_uca900_ccc(d.dec_codes[j]) == qo_uca900_ccc(origin[i])) return false;
      tail[(*tlen)++] = d.dec_codes[j++];
    }
  }
  while (j < dlen) tail[(*tlen)++] = d.dec_codes[j++];
  return true;
}

// Single-code-point shifts of the list, to tell which characters already have a rule.
std::set<qo_wc_t> single_shifts(const QO_COLL_RULES *rules) {
  std::set<qo_wc_t> out;
  for (size_t i = 0; i < rules->nrules; i++) {
    if (rules->rule[i].curr[0] != 0 && rules->rule[i].curr[1] == 0) {
      out.insert(rules->rule[i].curr[0]);
    }
  }
  return out;
}

struct Tailored {
  const QO_UCA_INFO *built;
  QO_UCA_INFO *source;
};
std::mutex tailored_mutex;
std::vector<Tailored> tailored_records;

uint16 *ce_weight(uint16 *to, size_t stride, size_t ce, size_t level) {
  return to + (3 * ce + level) * stride;
}

// Rows a 9.0.0 page needs: 1 + 3 x its largest CE count.
size_t page_rows(const uint16 *page) {
  size_t n = 0;
  for (size_t c = 0; c < 256; c++) n = std::max<size_t>(n, page[c]);
  return 1 + 3 * n;
}

}  // namespace

int qo_uca900_ccc(qo_wc_t wc) {
  const Combining_mark *end = combining_marks + combining_marks_count;
  const Combining_mark *m = std::lower_bound(
      combining_marks, end, wc, [](const Combining_mark &a, qo_wc_t b) { return a.charcode < b; });
  return m == end ? 0 : m->ccc;
}

const Unidata_decomp *qo_uca900_find_decomp(qo_wc_t wc) {
  const Unidata_decomp *end = uni_dec + UNI_DEC_COUNT;
  const Unidata_decomp *d = std::lower_bound(
      uni_dec, end, wc, [](const Unidata_decomp &a, qo_wc_t b) { return a.charcode < b; });
  return d != end && d->charcode == wc ? d : nullptr;
}

int qo_coll_check_rule_and_inherit(QO_COLL_RULES *rules, bool every_rule) {
  std::vector<bool> added(UNI_DEC_COUNT, false);
  std::set<qo_wc_t> has_rule = single_shifts(rules);
  const size_t nrules = rules->nrules;  // rules appended here are not sources
  // A character the weight record cannot hold gets no rule (the built-in record holds all).
  const qo_wc_t maxchar = rules->uca != nullptr ? rules->uca->maxchar : 0x10FFFF;
  for (size_t i = 0; i < nrules; i++) {
    if (!every_rule && !is_single_shift(rules->rule[i])) continue;
    const qo_wc_t c = rules->rule[i].curr[0];
    if (c == 0) continue;
    const Unidata_decomp *cd = qo_uca900_find_decomp(c);
    if (cd != nullptr && cd->decomp_tag != DECOMP_TAG_NONE) continue;
    qo_wc_t origin[6] = {c};
    size_t olen = 1;
    if (cd != nullptr) {
      olen = dec_len(*cd);
      memcpy(origin, cd->dec_codes, sizeof(origin));
    }
    for (size_t k = 0; k < UNI_DEC_COUNT; k++) {
      const Unidata_decomp &d = uni_dec[k];
      if (d.decomp_tag != DECOMP_TAG_NONE || added[k] || d.charcode > maxchar) continue;
      qo_wc_t tail[6];
      size_t tlen = 0;
      if (!inherits(d, origin, olen, tail, &tlen)) continue;
      if (has_rule.count(d.charcode) != 0) continue;
      QO_COLL_RULE r;
      memset(&r, 0, sizeof(r));
      r.curr[0] = d.charcode;
      r.base[0] = c;
      for (size_t t = 0; t < tlen && t + 1 < QO_UCA_MAX_EXPANSION; t++) r.base[t + 1] = tail[t];
      if (qo_coll_rules_add(rules, &r) != 0) return -1;
      added[k] = true;
      has_rule.insert(d.charcode);
    }
  }
  return 0;
}

int qo_add_normalization_rules(QO_COLL_RULES *rules) {
  std::set<qo_wc_t> heads;
  for (size_t i = 0; i < rules->nrules; i++) heads.insert(rules->rule[i].curr[0]);
  std::set<qo_wc_t> has_rule = single_shifts(rules);
  const qo_wc_t maxchar = rules->uca != nullptr ? rules->uca->maxchar : 0x10FFFF;
  for (const Unidata_decomp &d : uni_dec) {
    if (d.decomp_tag != DECOMP_TAG_NONE || d.charcode > maxchar ||
        has_rule.count(d.charcode) != 0) {
      continue;
    }
    bool hit = false;
    for (size_t j = 1; j < 6 && d.dec_codes[j] != 0; j++) {
      if (heads.count(d.dec_codes[j]) != 0) hit = true;
    }
    if (!hit) continue;
    QO_COLL_RULE r;
    memset(&r, 0, sizeof(r));
    r.curr[0] = d.charcode;
    memcpy(r.base, d.dec_codes, sizeof(r.base));
    if (qo_coll_rules_add(rules, &r) != 0) return -1;
    has_rule.insert(d.charcode);
  }
  return 0;
}

void qo_calc_char_grp_param(Reorder_param *param) {
  uint16 next = START_WEIGHT_TO_REORDER;
  int n = 0;
  for (int i = 0; i < QO_UCA_MAX_CHAR_GRP && param->reorder_grp[i] != CHARGRP_NONE; i++) {
    for (const Char_grp_info &info : char_grp_infos) {
      if (info.group != param->reorder_grp[i]) continue;
      const Weight_boundary &old = info.grp_wt_bdy;
      param->wt_rec[i].old_wt_bdy = old;
      param->wt_rec[i].new_wt_bdy = {next, static_cast<uint16>(next + (old.end - old.begin))};
      next = static_cast<uint16>(param->wt_rec[i].new_wt_bdy.end + 1);
    }
    n = i + 1;
  }
  param->wt_rec_num = n;
}

void qo_calc_char_grp_gap_param(Reorder_param *param) {
  int n = param->wt_rec_num;
  uint16 next = n > 0 ? static_cast<uint16>(param->wt_rec[n - 1].new_wt_bdy.end + 1)
                      : static_cast<uint16>(START_WEIGHT_TO_REORDER);
  const Char_grp_info *prev = nullptr;
  for (const Char_grp_info &e : char_grp_infos) {
    bool listed = false;
    for (int i = 0; i < QO_UCA_MAX_CHAR_GRP && param->reorder_grp[i] != CHARGRP_NONE; i++) {
      if (param->reorder_grp[i] == e.group) listed = true;
    }
    if (!listed) continue;
    param->max_weight = std::max(param->max_weight, e.grp_wt_bdy.end);
    Weight_boundary gap = {0, 0};
    bool have_gap = false;
    if (prev != nullptr && prev->grp_wt_bdy.end < e.grp_wt_bdy.begin - 1) {
      gap = {static_cast<uint16>(prev->grp_wt_bdy.end + 1),
             static_cast<uint16>(e.grp_wt_bdy.begin - 1)};
      have_gap = true;
    } else if (prev == nullptr && e.grp_wt_bdy.begin > START_WEIGHT_TO_REORDER) {
      gap = {START_WEIGHT_TO_REORDER, static_cast<uint16>(e.grp_wt_bdy.begin - 1)};
      have_gap = true;
    }
    // The record table is fixed; the built-in groups never fill it.
    if (have_gap && n < QO_UCA_MAX_REORDER_RECS) {
      param->wt_rec[n].old_wt_bdy = gap;
      param->wt_rec[n].new_wt_bdy = {next, static_cast<uint16>(next + (gap.end - gap.begin))};
      next = static_cast<uint16>(param->wt_rec[n].new_wt_bdy.end + 1);
      n++;
    }
    prev = &e;
  }
  param->wt_rec_num = n;
}

void adjust_japanese_weight(Reorder_param *param) {
  const int n = param->wt_rec_num;
  if (n < 2 || n >= QO_UCA_MAX_REORDER_RECS) return;
  param->wt_rec[n - 1].new_wt_bdy = {0, 0};
  param->wt_rec[n].old_wt_bdy = {static_cast<uint16>(param->wt_rec[1].old_wt_bdy.end + 1),
                                 kZhOldEnd};
  param->wt_rec[n].new_wt_bdy = {0, 0};
  param->max_weight = kZhOldEnd;
  param->wt_rec_num = n + 1;
}

bool qo_uca900_prepare_rules(const CHARSET_INFO *cs, QO_COLL_RULES *rules) {
  const Coll_param *param = cs->coll_param;
  const bool chinese = param == &zh_coll_param;
  const bool japanese = param == &ja_coll_param;
  try {
    if (qo_coll_check_rule_and_inherit(rules, chinese) != 0) return true;
    Reorder_param *reorder = param != nullptr ? param->reorder_param : nullptr;
    // Computed aside and stored only when it differs: a second build leaves the records that
    // running scanners read alone.
    Reorder_param fresh;
    if (reorder != nullptr && !chinese) {
      memset(&fresh, 0, sizeof(fresh));
      memcpy(fresh.reorder_grp, reorder->reorder_grp, sizeof(fresh.reorder_grp));
      qo_calc_char_grp_param(&fresh);
      qo_calc_char_grp_gap_param(&fresh);
    }
    if (param != nullptr && param->norm_enabled && qo_add_normalization_rules(rules) != 0) {
      return true;
    }
    if (reorder != nullptr && !chinese) {
      if (japanese) adjust_japanese_weight(&fresh);
      if (memcmp(&fresh, reorder, sizeof(fresh)) != 0) *reorder = fresh;
    }
  } catch (const std::bad_alloc &) {
    return true;
  }
  return false;
}

bool qo_uca900_install_page(QO_CHARSET_LOADER *loader, QO_UCA_INFO *dst, size_t p,
                            const uint16 *page, bool written) {
  const size_t rows = page_rows(page);
  if (!written) {
    dst->weights[p] = const_cast<uint16 *>(page);
    dst->lengths[p] = static_cast<uchar>(rows);
    return false;
  }
  // A rule writes here: a private copy, with room for what the build sized for it.
  const size_t total = std::max<size_t>(rows, dst->lengths[p]);
  uint16 *copy = static_cast<uint16 *>(loader->once_alloc(256 * total * sizeof(uint16)));
  if (copy == nullptr) return true;
  memset(copy, 0, 256 * total * sizeof(uint16));
  memcpy(copy, page, 256 * rows * sizeof(uint16));
  dst->weights[p] = copy;
  dst->lengths[p] = static_cast<uchar>(total);
  return false;
}

bool copy_ja_han_pages(QO_CHARSET_LOADER *loader, QO_UCA_INFO *dst, const bool *written) {
  for (size_t i = 0; i < JA_HAN_PAGE_COUNT; i++) {
    const size_t p = JA_HAN_FIRST_PAGE + i;
    if (qo_uca900_install_page(loader, dst, p, ja_han_pages[i], written[p])) return true;
  }
  return false;
}

bool modify_all_zh_pages(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader, const QO_UCA_INFO *src,
                         QO_UCA_INFO *dst, const bool *written) {
  const size_t npages = qo_uca_npages(dst);
  for (size_t p = 0; p < npages; p++) {
    if (dst->lengths[p] == 0) continue;
    const bool han_page = p >= MIN_ZH_HAN_PAGE && p <= MAX_ZH_HAN_PAGE &&
                          zh_han_pages[p - MIN_ZH_HAN_PAGE] != nullptr;
    if (han_page) continue;  // replaced whole below
    if (qo_uca_copy_page(cs, loader, src, dst, p)) return true;
    uint16 *page = dst->weights[p];
    for (size_t col = 0; col < 256; col++) {
      const size_t n = std::min<size_t>(page[col], (dst->lengths[p] - 1) / 3);
      for (size_t j = 0; j < n; j++) {
        uint16 *w = page + 256 + 3 * j * 256 + col;
        if (*w >= kZhOldBegin && *w <= kZhOldEnd) {
          *w = static_cast<uint16>(*w + (kZhNewBegin - kZhOldBegin));
          continue;
        }
        if (*w < 0xFB00 || j + 1 >= n) continue;
        uint16 *next = w + 3 * 256;
        bool mapped = false;
        if (*w >= 0xFB40 && *w <= 0xFBC1) {
          const uint16 base = *w <= 0xFB7F ? 0xFB40 : *w <= 0xFBBF ? 0xFB80 : 0xFBC0;
          const qo_wc_t han = (static_cast<qo_wc_t>(*w - base) << 15) | (*next & 0x7FFF);
          const Zh_han_weight *end = zh_han_to_single_weight + ZH_HAN_WEIGHT_PAIRS;
          const Zh_han_weight *hit =
              std::lower_bound(zh_han_to_single_weight, end, han,
                               [](const Zh_han_weight &a, qo_wc_t b) { return a.charcode < b; });
          if (hit != end && hit->charcode == han) {
            *w = hit->weight;
            *next = 0;
            mapped = true;
          }
        }
        if (!mapped) *w = change_zh_implicit(*w);
        j++;  // the second implicit CE is done
      }
    }
  }
  for (size_t p = MIN_ZH_HAN_PAGE; p <= MAX_ZH_HAN_PAGE && p < npages; p++) {
    const uint16 *page = zh_han_pages[p - MIN_ZH_HAN_PAGE];
    if (page != nullptr && qo_uca900_install_page(loader, dst, p, page, written[p])) return true;
  }
  return false;
}

void change_weight_if_case_first(const CHARSET_INFO *cs, const QO_UCA_INFO *builtin,
                                 const QO_UCA_INFO *dst, const QO_COLL_RULE *r, uint16 *to,
                                 size_t stride, size_t n) {
  if (cs->coll_param == nullptr || cs->coll_param->case_first != CASE_FIRST_UPPER ||
      cs->levels_for_compare != 3 || n == 0) {
    return;
  }
  auto pri = [&](size_t ce) { return ce_weight(to, stride, ce, 0); };
  auto ter = [&](size_t ce) { return ce_weight(to, stride, ce, 2); };
  const bool extra_ce = r->before_level == 1 || r->diff[0] != 0;
  uint16 mark = 0;
  bool spread_only = false;
  for (size_t i = 0; i < n; i++) {
    if (*ter(i) > 0x100) spread_only = true;
  }
  if (!spread_only) {
    size_t t = 0;
    for (size_t i = 0; i < n; i++) t += *pri(i) != 0;
    if (extra_ce && t > 0) t--;
    // Built-in CEs of the shift's code points with a primary.
    std::vector<std::pair<uint16, uint16>> own;  // (primary, tertiary)
    for (size_t c = 0; c < QO_UCA_MAX_CONTRACTION && r->curr[c] != 0; c++) {
      const qo_wc_t wc = r->curr[c];
      if (wc > builtin->maxchar) continue;
      const uint16 *page = builtin->weights[wc >> 8];
      if (page == nullptr) continue;
      for (size_t j = 0; j < page[wc & 0xFF]; j++) {
        const uint16 p = qo_uca900_weight(page, wc & 0xFF, j, 0);
        if (p != 0) own.emplace_back(p, qo_uca900_weight(page, wc & 0xFF, j, 2));
      }
    }
    const size_t o = own.size();
    size_t k = o <= t ? o : (t > 0 ? t - 1 : 0);
    size_t pos = 0;  // next written CE to look at
    bool upper = false, lower = false;
    for (const auto &ce : own) {
      const bool is_upper = is_tertiary_weight_upper_case(ce.second);
      if (k > 0) {
        while (pos < n && *pri(pos) == 0) pos++;
        if (pos < n) {
          mark = is_upper ? CASE_FIRST_UPPER_MASK : CASE_FIRST_LOWER_MASK;
          *ter(pos) = static_cast<uint16>(*ter(pos) | mark);
          pos++;
        }
        k--;
      } else if (is_upper) {
        upper = true;
      } else {
        lower = true;
      }
    }
    if (o <= t) {
      for (size_t i = 0; i < t - o && pos < n; i++, pos++) {
        if (*pri(pos) != 0 && *pri(pos) < dst->extra_ce_pri_base) *ter(pos) = 0;
      }
    } else {
      mark = upper && lower ? CASE_FIRST_MIXED_MASK
             : upper        ? CASE_FIRST_UPPER_MASK
                            : CASE_FIRST_LOWER_MASK;
      bool pass = extra_ce;
      for (size_t i = n; i-- > 0;) {
        if (*pri(i) == 0 || *pri(i) >= dst->extra_ce_pri_base) continue;
        if (pass) {
          pass = false;
          continue;
        }
        *ter(i) = static_cast<uint16>(*ter(i) | mark);
        break;
      }
    }
  }
  // Spread the marks over the CEs that have none.
  for (size_t i = 0; i < n; i++) {
    uint16 *w = ter(i);
    if (*w > 0x100) {
      mark = static_cast<uint16>(*w & 0xFF00);
    } else if (*w != 0) {
      *w = static_cast<uint16>(*w | mark);
    }
  }
}

QO_UCA_INFO *qo_uca900_tailoring_source(QO_UCA_INFO *uca) {
  std::lock_guard<std::mutex> guard(tailored_mutex);
  for (const Tailored &t : tailored_records) {
    if (t.built == uca) return t.source;
  }
  return uca;
}

void qo_uca900_remember_tailoring(const QO_UCA_INFO *built, QO_UCA_INFO *source) {
  std::lock_guard<std::mutex> guard(tailored_mutex);
  try {
    tailored_records.push_back({built, source});
  } catch (const std::bad_alloc &) {
    // Forgetting only costs the protection against a second build from this record.
  }
}
