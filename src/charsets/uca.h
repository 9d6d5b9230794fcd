// The weights of the Unicode Collation Algorithm (UCA) collations: the weight record of one
// collation (QO_UCA_INFO) with its pages and contraction trie, the small lookup functions over
// them, the operations of the UCA 4.0.0, 5.2.0 and 9.0.0 collations and their handler tables.
//
// Ownership and threads: the built-in records (qo_uca_v400, qo_uca_v520, qo_uca_v900) and their
// pages are static data shared by every collation of their version; their pages live in
// read-only memory (the page pointers are not const only so that a tailored record can hold its
// own, writable, pages through the same fields). A tailored record is built once, under
// THR_LOCK_charset, by the collation's init slot; it points at the built-in pages it does not
// change, owns copies of those it changes (never-freed memory), and owns its trie (heap vectors and
// nodes, released by the uninit slot). Once the collation is ready every function here only reads
// the record and is reentrant.
//
// Invariants: the pages of a record number (maxchar + 1) >> 8; a null page pointer means no
// entry for any code point of the page (implicit weights); every trie level is sorted by `ch`
// with unique `ch`; `contraction_flags` is non-null exactly when `have_contractions` is set.
#pragma once

#include <cstddef>
#include <vector>

#include "charsets/charset_info.h"

// ---- the record -------------------------------------------------------------------------------

enum enum_uca_ver { UCA_V400 = 0, UCA_V520 = 1, UCA_V900 = 2 };

// Bits of the contraction flag table, indexed by code point & 0xFFF (a set bit means "may be").
#define QO_UCA_FLAG_CONTRACTION_HEAD 0x01
#define QO_UCA_FLAG_CONTRACTION_TAIL 0x02
#define QO_UCA_FLAG_CONTRACTION_MID1 0x04
#define QO_UCA_FLAG_CONTRACTION_MID2 0x08
#define QO_UCA_FLAG_CONTRACTION_MID3 0x10
#define QO_UCA_FLAG_CONTRACTION_MID4 0x20
#define QO_UCA_FLAG_CONTEXT_HEAD 0x40
#define QO_UCA_FLAG_CONTEXT_TAIL 0x80

#define QO_UCA_CNT_FLAG_SIZE 4096
#define QO_UCA_CNT_FLAG_MASK 4095
// Code points of the longest contraction, and 16-bit values of one trie node's weight array.
#define QO_UCA_MAX_CONTRACTION 6
#define QO_UCA_MAX_WEIGHT_SIZE 25
// Weights a contraction node holds (legacy: ended by a 0 weight when fewer; UCA 9.0.0: 8 CEs,
// the CE count in weight[24]).
#define QO_UCA_MAX_CONTRACTION_WEIGHTS 24
// Implicit weights of a code point without page: two weights and the ending 0.
#define QO_UCA_IMPLICIT_SIZE 10

// One node of the contraction trie.
struct QO_CONTRACTION {
  qo_wc_t ch;
  // The next code point of longer contractions through this node, sorted by ch.
  std::vector<QO_CONTRACTION> child_nodes;
  // Previous-context entries: the preceding character that changes this character's weights.
  std::vector<QO_CONTRACTION> child_nodes_context;
  uint16 weight[QO_UCA_MAX_WEIGHT_SIZE];
  // A contraction (or context entry) ends here; otherwise the node only leads on.
  bool is_contraction_tail;
  size_t contraction_len;
};

typedef std::vector<QO_CONTRACTION> QO_CONTRACTIONS;

struct QO_UCA_INFO {
  enum_uca_ver version;
  // Largest code point the pages cover; the scanners weigh any code point above it as 0xFFFD.
  qo_wc_t maxchar;
  // Per page: 16-bit entries per code point (4.0.0, 5.2.0) or 256-entry rows (9.0.0); 0 = no
  // table. Null in the built-in 9.0.0 record (synthesize_lengths_900 computes it).
  uchar *lengths;
  // Per page (code point >> 8): the page's entries, or null.
  uint16 **weights;
  bool have_contractions;
  QO_CONTRACTIONS *contraction_nodes;  // top level of the trie; null when there are none
  char *contraction_flags;             // QO_UCA_CNT_FLAG_SIZE bytes; null without contractions
  // The code points the logical positions of the tailoring syntax stand for.
  qo_wc_t first_non_ignorable;
  qo_wc_t last_non_ignorable;
  qo_wc_t first_primary_ignorable;
  qo_wc_t last_primary_ignorable;
  qo_wc_t first_secondary_ignorable;
  qo_wc_t last_secondary_ignorable;
  qo_wc_t first_tertiary_ignorable;
  qo_wc_t last_tertiary_ignorable;
  qo_wc_t first_trailing;
  qo_wc_t last_trailing;
  qo_wc_t first_variable;
  qo_wc_t last_variable;
  // Weights of the extra CE that UCA 9.0.0 tailoring appends to a shifted character.
  uint16 extra_ce_pri_base;
  uint16 extra_ce_sec_base;
  uint16 extra_ce_ter_base;
};

// The built-in records, one per UCA version, and their tables (generated from the DUCET).
extern QO_UCA_INFO qo_uca_v400;
extern QO_UCA_INFO qo_uca_v520;
extern uchar uca_length[256];
extern uint16 *uca_weight[256];
extern uchar uca520_length[4352];
extern uint16 *uca520_weight[4352];

// A weight string holding only the ending 0: no weights pending.
extern const uint16 nochar[1];

// ---- page access ------------------------------------------------------------------------------

// Number of pages of a record.
inline size_t qo_uca_npages(const QO_UCA_INFO *uca) {
  return static_cast<size_t>((uca->maxchar + 1) >> 8);
}

// The entry of wc in a 4.0.0 or 5.2.0 record (primary weights ended by 0 when shorter than the
// page's length), or null when wc is above maxchar or its page has no table.
inline const uint16 *qo_uca_legacy_entry(const QO_UCA_INFO *uca, qo_wc_t wc) {
  if (wc > uca->maxchar) return nullptr;
  const uint16 *page = uca->weights[wc >> 8];
  if (page == nullptr) return nullptr;
  return page + (wc & 0xFF) * uca->lengths[wc >> 8];
}

// ---- contraction flags ------------------------------------------------------------------------

inline bool qo_uca_can_be_contraction_head(const char *flags, qo_wc_t wc) {
  return flags[wc & QO_UCA_CNT_FLAG_MASK] & QO_UCA_FLAG_CONTRACTION_HEAD;
}
inline bool qo_uca_can_be_contraction_tail(const char *flags, qo_wc_t wc) {
  return flags[wc & QO_UCA_CNT_FLAG_MASK] & QO_UCA_FLAG_CONTRACTION_TAIL;
}
inline bool qo_uca_can_be_previous_context_head(const char *flags, qo_wc_t wc) {
  return flags[wc & QO_UCA_CNT_FLAG_MASK] & QO_UCA_FLAG_CONTEXT_HEAD;
}
inline bool qo_uca_can_be_previous_context_tail(const char *flags, qo_wc_t wc) {
  return flags[wc & QO_UCA_CNT_FLAG_MASK] & QO_UCA_FLAG_CONTEXT_TAIL;
}
inline void qo_uca_add_contraction_flag(char *flags, qo_wc_t wc, int flag) {
  flags[wc & QO_UCA_CNT_FLAG_MASK] = static_cast<char>(flags[wc & QO_UCA_CNT_FLAG_MASK] | flag);
}

// Sets the flags of one shift of len (2 to QO_UCA_MAX_CONTRACTION) code points: for a plain
// contraction head, MID1.. in order, tail; for a context rule (wc[0] the preceding character,
// wc[1] the character) the context head and tail flags.
void qo_uca_add_contraction_flags(char *flags, const qo_wc_t *wc, size_t len, bool with_context);

// ---- the contraction trie ---------------------------------------------------------------------

// Lower bound of wc in a sorted trie level: the first node whose ch is not below wc, or end.
QO_CONTRACTIONS::const_iterator find_contraction_part_in_trie(const QO_CONTRACTIONS &nodes,
                                                              qo_wc_t wc);
QO_CONTRACTIONS::iterator find_contraction_part_in_trie(QO_CONTRACTIONS &nodes, qo_wc_t wc);

// Weights of the contraction wc[0..len) (len >= 1), or null when the path does not exist or
// does not end a contraction. nodes may be null.
const uint16 *qo_uca_contraction_weight(const QO_CONTRACTIONS *nodes, const qo_wc_t *wc,
                                        size_t len);
// The two-code-point form; null also for a null or empty trie.
const uint16 *qo_uca_contraction2_weight(const QO_CONTRACTIONS *nodes, qo_wc_t wc1, qo_wc_t wc2);

// The longest contraction that starts with wc (already read) and goes on with the characters
// at [s, e), read by mb_wc(&wc, s, e) (a decoder's result: bytes read, <= 0 at the end or on a
// bad sequence); null when there is none, else *end is where its last character ends.
template <class MbWc>
inline const QO_CONTRACTION *qo_uca_longest_contraction(const QO_CONTRACTIONS &top, qo_wc_t wc,
                                                        const uchar *s, const uchar *e, MbWc &mb_wc,
                                                        const uchar **end) {
  auto it = find_contraction_part_in_trie(top, wc);
  if (it == top.end() || it->ch != wc) return nullptr;
  const QO_CONTRACTION *node = &*it;
  const QO_CONTRACTION *best = nullptr;
  for (size_t depth = 1; depth < QO_UCA_MAX_CONTRACTION; depth++) {
    qo_wc_t next_wc;
    const int mblen = mb_wc(&next_wc, s, e);
    if (mblen <= 0) break;
    auto child = find_contraction_part_in_trie(node->child_nodes, next_wc);
    if (child == node->child_nodes.end() || child->ch != next_wc) break;
    s += mblen;
    node = &*child;
    if (node->is_contraction_tail) {
      best = node;
      *end = s;
    }
  }
  return best;
}

// Inserts a shift of len (2 to QO_UCA_MAX_CONTRACTION) code points into the trie and returns the
// node whose `weight` receives the rule's weights (is_contraction_tail and contraction_len set).
// A plain contraction is the path wc[0] .. wc[len-1]; a context rule (with_context, len 2) is
// wc[1] at the top level with wc[0] in its child_nodes_context. The flags are not touched (see
// qo_uca_add_contraction_flags). May throw std::bad_alloc.
QO_CONTRACTION *add_contraction_to_trie(QO_CONTRACTIONS *nodes, const qo_wc_t *wc, size_t len,
                                        bool with_context);

// Deletes a trie made by the tailoring step (every node's vectors, then the top vector).
void qo_uca_destroy_contractions(QO_CONTRACTIONS *nodes);

// ---- small helpers ----------------------------------------------------------------------------

// Lengths of a UCA 9.0.0 record's pages: 0 without table or when row 0 is all zero, else
// 1 + 3 x the largest CE count of row 0.
void synthesize_lengths_900(uchar *lengths, const uint16 *const *weights, size_t npages);

// Splits a precomposed Hangul syllable into 2 or 3 conjoining jamo; 0 outside 0xAC00..0xD7AF.
int qo_decompose_hangul_syllable(qo_wc_t syllable, qo_wc_t *jamo);

// Count of leading non-zero code points among the first n.
size_t qo_wstrnlen(const qo_wc_t *s, size_t n);

// ---- the UCA 4.0.0 and 5.2.0 collation operations --------------------------------------------

// init and uninit of every UCA collation (the tailoring step).
bool qo_coll_init_uca(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader);
void qo_coll_uninit_uca(CHARSET_INFO *cs);

int qo_strnncoll_any_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix);
int qo_strnncoll_ucs2_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                          size_t tlen, bool t_is_prefix);
int qo_strnncollsp_any_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen);
int qo_strnncollsp_ucs2_uca(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                            size_t tlen);
size_t qo_strnxfrm_any_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrm_ucs2_uca(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                            const uchar *src, size_t srclen, uint flags);
void qo_hash_sort_any_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                          uint64 *nr2);
void qo_hash_sort_ucs2_uca(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2);

// LIKE character comparison: 0 when wc1 and wc2 match under the collation's weights.
int qo_uca_charcmp(const CHARSET_INFO *cs, qo_wc_t wc1, qo_wc_t wc2);
int qo_wildcmp_uca(const CHARSET_INFO *cs, const char *str, const char *str_end,
                   const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
// Case-insensitive comparison of NUL-terminated strings through caseinfo's tolower.
int qo_strcasecmp_uca(const CHARSET_INFO *cs, const char *s, const char *t);

extern const QO_COLLATION_HANDLER qo_collation_any_uca_handler;
extern const QO_COLLATION_HANDLER qo_collation_ucs2_uca_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf16_uca_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf32_uca_handler;
extern const QO_COLLATION_HANDLER qo_collation_gb18030_uca_handler;

// ---- UCA 9.0.0 ---------------------------------------------------------------------------------
//
// The built-in 9.0.0 record (no lengths: synthesize_lengths_900 computes them when a tailoring
// needs them) and its 4352 page pointers. A page holds row 0 (CE count per code point) and then
// the primary, secondary and tertiary rows of each CE: weight (j, level) of column c is
// page[256 + (3 j + level) 256 + c].
extern QO_UCA_INFO qo_uca_v900;
extern uint16 *uca900_weight[4352];

// Weight of CE j at level (0 primary, 1 secondary, 2 tertiary) of column col of a 9.0.0 page.
inline uint16 qo_uca900_weight(const uint16 *page, size_t col, size_t j, size_t level) {
  return page[256 + (3 * j + level) * 256 + col];
}

// Script groups that reordering moves to the front.
enum enum_char_grp {
  CHARGRP_NONE = 0,
  CHARGRP_CORE = 1,
  CHARGRP_LATIN = 2,
  CHARGRP_CYRILLIC = 3,
  CHARGRP_ARAB = 4,
  CHARGRP_KANA = 5,
  CHARGRP_OTHERS = 6,
};

enum enum_case_first { CASE_FIRST_OFF = 0, CASE_FIRST_UPPER = 1, CASE_FIRST_LOWER = 2 };

struct Weight_boundary {
  uint16 begin;
  uint16 end;  // inclusive
};

// Primary weights old_wt_bdy.begin..end map to new_wt_bdy.begin onward; a new range {0, 0} in
// the Japanese records marks the two-weight expansion (0xFB86 in front of the weight).
struct Reorder_wt_rec {
  Weight_boundary old_wt_bdy;
  Weight_boundary new_wt_bdy;
};

#define QO_UCA_MAX_CHAR_GRP 4
#define QO_UCA_MAX_REORDER_RECS 8

struct Reorder_param {
  enum_char_grp reorder_grp[QO_UCA_MAX_CHAR_GRP];  // CHARGRP_NONE in unused slots
  Reorder_wt_rec wt_rec[QO_UCA_MAX_REORDER_RECS];
  int wt_rec_num;     // records in use
  uint16 max_weight;  // largest weight any record moves
};

struct Coll_param {
  Reorder_param *reorder_param;  // null: no script reordering
  bool norm_enabled;             // read by the tailoring only
  enum_case_first case_first;
};

// The smallest primary weight that reordering moves.
#define START_WEIGHT_TO_REORDER 0x1C47
// Quaternary weights of hiragana and katakana (four-level Japanese collation).
#define JA_HIRA_QUAT_WEIGHT 2
#define JA_KATA_QUAT_WEIGHT 8
// High bits that upper-case-first puts on tertiary weights.
#define CASE_FIRST_UPPER_MASK 0x100
#define CASE_FIRST_MIXED_MASK 0x200
#define CASE_FIRST_LOWER_MASK 0x300
// The weight that the Japanese two-weight expansion puts in front of a moved primary.
#define QO_UCA900_JA_EXPANSION_WEIGHT 0xFB86

// The built-in parameter records and their reorder records, defined in uca900_collation.cc
// (static data; the scanner tells the Chinese and Japanese collations by their address). The
// zh reorder record holds its one record; the ja, ru and hr records start with their groups
// only and the tailoring step fills their wt_rec records on first use (under
// THR_LOCK_charset, before any scanner reads them).
extern Reorder_param zh_reorder_param;
extern Reorder_param ja_reorder_param;
extern Reorder_param ru_reorder_param;
extern Reorder_param hr_reorder_param;
extern Coll_param zh_coll_param;
extern Coll_param ja_coll_param;
extern Coll_param ru_coll_param;
extern Coll_param hr_coll_param;
extern Coll_param da_coll_param;
extern Coll_param vi_coll_param;

// True for the tertiary weights of upper-case forms (0x08-0x0C, 0x0E, 0x11, 0x12, 0x1D).
inline bool is_tertiary_weight_upper_case(uint16 weight) {
  return weight == 0x08 || weight == 0x09 || weight == 0x0A || weight == 0x0B || weight == 0x0C ||
         weight == 0x0E || weight == 0x11 || weight == 0x12 || weight == 0x1D;
}

// First implicit weight of a code point without page, as the Chinese collation moves it.
inline uint16 change_zh_implicit(uint16 weight) {
  switch (weight) {
    case 0xFB00:
      return 0xF621;
    case 0xFB40:
      return 0xBDBF;
    case 0xFB41:
      return 0xBDC0;
    case 0xFB80:
      return 0xBDC1;
    case 0xFB84:
      return 0xBDC2;
    case 0xFB85:
      return 0xBDC3;
    default:
      return static_cast<uint16>(weight - 0x059E);
  }
}

// ---- the UCA 9.0.0 collation operations (uca900_collation.cc) ----------------------------------

int qo_strnncoll_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix);
int qo_strnncollsp_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen);
// Writes the sort key (weights MSB first, 00 00 between levels), cut at the largest even length
// that fits; nweights is ignored, of the flags only QO_STRXFRM_PAD_TO_MAXLEN counts.
size_t qo_strnxfrm_uca_900(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags);
// A true bound on the sort-key bytes of len input bytes.
size_t qo_strnxfrmlen_uca_900(const CHARSET_INFO *cs, size_t len);
// FNV-1a over the 16-bit weights (separators included) into *nr1; *nr2 is untouched.
void qo_hash_sort_uca_900(const CHARSET_INFO *cs, const uchar *s, size_t slen, uint64 *nr1,
                          uint64 *nr2);
bool qo_propagate_uca_900(const CHARSET_INFO *cs, const uchar *str, size_t len);

size_t qo_strnxfrm_utf8mb4_0900_bin(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                                    uint nweights, const uchar *src, size_t srclen, uint flags);
int qo_strnncollsp_utf8mb4_0900_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen,
                                    const uchar *t, size_t tlen);

extern const QO_COLLATION_HANDLER qo_collation_uca_900_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf8mb4_0900_bin_handler;
