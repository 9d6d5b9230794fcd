// The built-in UCA weight records, the contraction trie and the small lookup functions over a
// weight record. The weight pages are generated from the DUCET files (tools/gen_uca_tables.py).
#include <algorithm>

#include "charsets/uca.h"

// The generated pages and the per-page arrays uca_length, uca_weight, uca520_length,
// uca520_weight and uca900_weight.
#include "charsets/uca_tables.inc"  // NOLINT(build/include_order)

const uint16 nochar[1] = {0};

QO_UCA_INFO qo_uca_v400 = {
    UCA_V400, 0xFFFF, uca_length, uca_weight,
    false,    // have_contractions
    nullptr,  // contraction_nodes
    nullptr,  // contraction_flags
    0x0009,   // first_non_ignorable
    0xA48C,   // last_non_ignorable
    0x0332,   // first_primary_ignorable
    0x20EA,   // last_primary_ignorable
    0x0000,   // first_secondary_ignorable
    0xFE73,   // last_secondary_ignorable
    0x0000,   // first_tertiary_ignorable
    0xFE73,   // last_tertiary_ignorable
    0x0000,   // first_trailing
    0x0000,   // last_trailing
    0x0009,   // first_variable
    0x2183,   // last_variable
    0,        // extra_ce_pri_base
    0,        // extra_ce_sec_base
    0,        // extra_ce_ter_base
};

QO_UCA_INFO qo_uca_v520 = {
    UCA_V520,
    0x10FFFF,
    uca520_length,
    uca520_weight,
    false,
    nullptr,
    nullptr,
    0x0009,   // first_non_ignorable
    0x1342E,  // last_non_ignorable
    0x0332,   // first_primary_ignorable
    0x101FD,  // last_primary_ignorable
    0x0000,   // first_secondary_ignorable
    0xFE73,   // last_secondary_ignorable
    0x0000,   // first_tertiary_ignorable
    0xFE73,   // last_tertiary_ignorable
    0x0000,   // first_trailing
    0x0000,   // last_trailing
    0x0009,   // first_variable
    0x1D371,  // last_variable
    0,
    0,
    0,
};

QO_UCA_INFO qo_uca_v900 = {
    UCA_V900,      0x10FFFF,
    nullptr,  // lengths: computed by the tailoring step when it needs them
    uca900_weight, false,    nullptr, nullptr,
    0x0009,   // first_non_ignorable
    0x14646,  // last_non_ignorable
    0x0332,   // first_primary_ignorable
    0x101FD,  // last_primary_ignorable
    0x0000,   // first_secondary_ignorable
    0xFE73,   // last_secondary_ignorable
    0x0000,   // first_tertiary_ignorable
    0xFE73,   // last_tertiary_ignorable
    0x0000,   // first_trailing
    0x0000,   // last_trailing
    0x0009,   // first_variable
    0x1D371,  // last_variable
    0x54A4,   // extra_ce_pri_base
    0x0115,   // extra_ce_sec_base
    0x0020,   // extra_ce_ter_base
};

// ---- contraction flags ------------------------------------------------------------------------

void qo_uca_add_contraction_flags(char *flags, const qo_wc_t *wc, size_t len, bool with_context) {
  if (len < 2) return;
  if (with_context) {
    qo_uca_add_contraction_flag(flags, wc[0], QO_UCA_FLAG_CONTEXT_HEAD);
    qo_uca_add_contraction_flag(flags, wc[len - 1], QO_UCA_FLAG_CONTEXT_TAIL);
    return;
  }
  qo_uca_add_contraction_flag(flags, wc[0], QO_UCA_FLAG_CONTRACTION_HEAD);
  int mid = QO_UCA_FLAG_CONTRACTION_MID1;
  for (size_t i = 1; i + 1 < len && mid <= QO_UCA_FLAG_CONTRACTION_MID4; i++, mid <<= 1) {
    qo_uca_add_contraction_flag(flags, wc[i], mid);
  }
  qo_uca_add_contraction_flag(flags, wc[len - 1], QO_UCA_FLAG_CONTRACTION_TAIL);
}

// ---- the trie ---------------------------------------------------------------------------------

namespace {

bool node_before(const QO_CONTRACTION &node, qo_wc_t wc) {
  return node.ch < wc;
}

// The node for wc in a level, inserted (zeroed, in order) when absent.
QO_CONTRACTION *find_or_insert(QO_CONTRACTIONS *nodes, qo_wc_t wc) {
  auto it = find_contraction_part_in_trie(*nodes, wc);
  if (it == nodes->end() || it->ch != wc) {
    QO_CONTRACTION node{};
    node.ch = wc;
    it = nodes->insert(it, std::move(node));
  }
  return &*it;
}

void destroy_level(QO_CONTRACTIONS *nodes) {
  for (QO_CONTRACTION &node : *nodes) {
    destroy_level(&node.child_nodes);
    destroy_level(&node.child_nodes_context);
  }
  QO_CONTRACTIONS().swap(*nodes);
}

}  // namespace

QO_CONTRACTIONS::const_iterator find_contraction_part_in_trie(const QO_CONTRACTIONS &nodes,
                                                              qo_wc_t wc) {
  return std::lower_bound(nodes.begin(), nodes.end(), wc, node_before);
}

QO_CONTRACTIONS::iterator find_contraction_part_in_trie(QO_CONTRACTIONS &nodes, qo_wc_t wc) {
  return std::lower_bound(nodes.begin(), nodes.end(), wc, node_before);
}

const uint16 *qo_uca_contraction_weight(const QO_CONTRACTIONS *nodes, const qo_wc_t *wc,
                                        size_t len) {
  if (nodes == nullptr || len == 0) return nullptr;
  const QO_CONTRACTION *node = nullptr;
  for (size_t i = 0; i < len; i++) {
    const QO_CONTRACTIONS &level = node == nullptr ? *nodes : node->child_nodes;
    auto it = find_contraction_part_in_trie(level, wc[i]);
    if (it == level.end() || it->ch != wc[i]) return nullptr;
    node = &*it;
  }
  return node->is_contraction_tail ? node->weight : nullptr;
}

const uint16 *qo_uca_contraction2_weight(const QO_CONTRACTIONS *nodes, qo_wc_t wc1, qo_wc_t wc2) {
  if (nodes == nullptr || nodes->empty()) return nullptr;
  const qo_wc_t wc[2] = {wc1, wc2};
  return qo_uca_contraction_weight(nodes, wc, 2);
}

QO_CONTRACTION *add_contraction_to_trie(QO_CONTRACTIONS *nodes, const qo_wc_t *wc, size_t len,
                                        bool with_context) {
  QO_CONTRACTION *node;
  if (with_context) {
    QO_CONTRACTION *ch = find_or_insert(nodes, wc[1]);
    node = find_or_insert(&ch->child_nodes_context, wc[0]);
    node->contraction_len = 2;
  } else {
    node = find_or_insert(nodes, wc[0]);
    for (size_t i = 1; i < len; i++) node = find_or_insert(&node->child_nodes, wc[i]);
    node->contraction_len = len;
  }
  node->is_contraction_tail = true;
  return node;
}

void qo_uca_destroy_contractions(QO_CONTRACTIONS *nodes) {
  if (nodes == nullptr) return;
  destroy_level(nodes);
  delete nodes;
}

// ---- small helpers ----------------------------------------------------------------------------

void synthesize_lengths_900(uchar *lengths, const uint16 *const *weights, size_t npages) {
  for (size_t p = 0; p < npages; p++) {
    const uint16 *page = weights[p];
    if (page == nullptr) {
      lengths[p] = 0;
      continue;
    }
    uint16 m = *std::max_element(page, page + 256);
    lengths[p] = m == 0 ? 0 : static_cast<uchar>(1 + 3 * m);
  }
}

int qo_decompose_hangul_syllable(qo_wc_t syllable, qo_wc_t *jamo) {
  if (syllable < 0xAC00 || syllable > 0xD7AF) return 0;
  const qo_wc_t i = syllable - 0xAC00;
  const qo_wc_t t = i % 28;
  jamo[0] = 0x1100 + i / 588;
  jamo[1] = 0x1161 + (i % 588) / 28;
  if (t == 0) {
    jamo[2] = 0;
    return 2;
  }
  jamo[2] = 0x11A7 + t;
  return 3;
}

size_t qo_wstrnlen(const qo_wc_t *s, size_t n) {
  size_t i = 0;
  while (i < n && s[i] != 0) i++;
  return i;
}
