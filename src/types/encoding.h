// Encoding headers, encoding stacks and relation encodings: how the bytes of
// a column value buffer are to be read, layer by layer, and their wire forms.
//
// Ownership: a stack is one allocation (head plus pointer array) and owns its
// headers, each an allocation of its own; a relation encoding owns its arrays
// and stacks. All of them live in the allocator interface they were built
// with, and must be destroyed through the same one. No locking: whoever owns
// the allocator owns the objects.
//
// Header byte layouts are a wire format (little-endian, natural alignment):
// headers are copied byte for byte into wire stacks and network vectors.
//
// Wire input: the readers take bytes from the network and check every count,
// offset and kind against the length they are given; bad input is refused
// with a status (ERANGE_VXLOCOT_RET for counts and offsets past the bytes or
// too many length buffers, FUNKNOWN_VXLOCOT_RET for a kind that cannot come
// from the wire). This library cannot log: the caller logs the refusal.
//
// The run-length and constant kinds are not implemented: their table
// operations stop the process ("Not implemented"); the wire readers refuse
// them instead.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>

#include "base/allocator_interface.h"
#include "base/base_types.h"
#include "types/dictionary_layouts.h"
#include "types/plan_encodings.h"

typedef ub2 vxlocot_vid_t;  // column (vector) index of a relation

// ---- Kinds ----

// One definition list, so that other units can expand it (names, tables).
#define VXLOTP_ETYPE_DEFINITIONS              \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_DSB, 0)       \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_VAR, 1)       \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_PVAR, 2)      \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_FIX, 3)       \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_DATE, 4)      \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_DICT, 5)      \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_ARLE, 6)      \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_BV, 7)        \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_CONST, 8)     \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_ROWID, 9)     \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_INTEGER, 10)  \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_FLOATING, 11) \
  VXLOTP_ETYPE_DEF(VXLOTP_ETYPE_BITS, 12)

// 32 bits wide on the wire; a fixed underlying type makes every received
// value a valid object of the type.
typedef enum vxlotp_etype : ub4 {
#define VXLOTP_ETYPE_DEF(NAME, VAL) NAME = VAL,
  VXLOTP_ETYPE_DEFINITIONS
#undef VXLOTP_ETYPE_DEF
      VXLOTP_ETYPE_MAX = 13,
} vxlotp_etype;

typedef enum vxlotp_dsbw : ub4 {
  VXLOTP_DSBW_INVAL = 0,
  VXLOTP_DSBW_1 = 1,
  VXLOTP_DSBW_2 = 2,
  VXLOTP_DSBW_4 = 4,
  VXLOTP_DSBW_8 = 8,
  VXLOTP_DSBW_16 = 16,
  VXLOTP_DSBW_32 = 32,
  VXLOTP_DSBW_MIN = 1,
  VXLOTP_DSBW_MAX = 32,
} vxlotp_dsbw;

typedef enum vxlotp_dsbe : sb1 {
  VXLOTP_DSBE_MIN = -64,
  VXLOTP_DSBE_MAX = 63,
  VXLOTP_DSBE_INVAL = static_cast<sb1>(0xff),
} vxlotp_dsbe;

typedef enum vxlotp_raw_type : ub4 {
  VXLOTP_RAW_INV = 0,
  VXLOTP_RAW_ON = 1,
  VXLOTP_RAW_VCHAR = 2,
  VXLOTP_RAW_MAX = 3,
} vxlotp_raw_type;

typedef enum vxlotp_la_width : ub4 {
  VXLOTP_LAW_INV = 0,
  VXLOTP_LAW_ONE = 1,
  VXLOTP_LAW_TWO = 2,
  VXLOTP_LAW_FOUR = 4,
  VXLOTP_LAW_EIGHT = 8,
  VXLOTP_LAW_MAX = 9,
} vxlotp_la_width;

typedef enum vxlotp_lwidth : ub4 {
  VXLOTP_LWIDTH_INV = 0,
  VXLOTP_LWIDTH_ONE = 1,
  VXLOTP_LWIDTH_TWO = 2,
  VXLOTP_LWIDTH_FOUR = 4,
  VXLOTP_LWIDTH_EIGHT = 8,
  VXLOTP_LWIDTH_MAX = 9,
} vxlotp_lwidth;

typedef enum vxlotp_date_type : ub4 {
  VXLOTP_DATE_INVALID = 0,
  VXLOTP_DATE_TIME = 1,
  VXLOTP_DATE = 2,
  VXLOTP_TIME = 3,
  VXLOTP_YEAR = 4,
  VXLOTP_DATE_MAX = 5,
} vxlotp_date_type;

// Bytes of one value of a date type (its packed form fixes them); 0 for no date type.
inline ub4 vxlotp_date_type_width(ub4 type) {
  switch (type) {
    case VXLOTP_DATE:
      return 4;
    case VXLOTP_DATE_TIME:
    case VXLOTP_TIME:
      return 8;
    case VXLOTP_YEAR:
      return 1;
    default:
      return 0;
  }
}

typedef enum vxlotp_inumw : ub4 {
  VXLOTP_INUMW_INVAL = 0,
  VXLOTP_INUMW_1 = 1,
  VXLOTP_INUMW_2 = 2,
  VXLOTP_INUMW_4 = 4,
  VXLOTP_INUMW_8 = 8,
} vxlotp_inumw;

typedef enum vxlotp_inum_sign : ub1 {
  VXLOTP_INUM_SIGN_INVALID = 0,
  VXLOTP_INUM_SIGNED = 1,
  VXLOTP_INUM_UNSIGNED = 2,
} vxlotp_inum_sign;

typedef enum vxlotp_fnumw : ub4 {
  VXLOTP_FNUMW_INVAL = 0,
  VXLOTP_FNUMW_4 = 4,
  VXLOTP_FNUMW_8 = 8,
} vxlotp_fnumw;

typedef ub8 vxlotp_did;  // dictionary id

// Value ranges that go with the integer and floating kinds: the full ranges
// of the types of those widths (for floating types, lowest to largest finite).
inline constexpr sb1 VXLOTP_INUM_S1_MIN = std::numeric_limits<sb1>::min();
inline constexpr sb1 VXLOTP_INUM_S1_MAX = std::numeric_limits<sb1>::max();
inline constexpr sb2 VXLOTP_INUM_S2_MIN = std::numeric_limits<sb2>::min();
inline constexpr sb2 VXLOTP_INUM_S2_MAX = std::numeric_limits<sb2>::max();
inline constexpr sb4 VXLOTP_INUM_S4_MIN = std::numeric_limits<sb4>::min();
inline constexpr sb4 VXLOTP_INUM_S4_MAX = std::numeric_limits<sb4>::max();
inline constexpr sb8 VXLOTP_INUM_S8_MIN = std::numeric_limits<sb8>::min();
inline constexpr sb8 VXLOTP_INUM_S8_MAX = std::numeric_limits<sb8>::max();
inline constexpr ub1 VXLOTP_INUM_U1_MIN = 0;
inline constexpr ub1 VXLOTP_INUM_U1_MAX = std::numeric_limits<ub1>::max();
inline constexpr ub2 VXLOTP_INUM_U2_MIN = 0;
inline constexpr ub2 VXLOTP_INUM_U2_MAX = std::numeric_limits<ub2>::max();
inline constexpr ub4 VXLOTP_INUM_U4_MIN = 0;
inline constexpr ub4 VXLOTP_INUM_U4_MAX = std::numeric_limits<ub4>::max();
inline constexpr ub8 VXLOTP_INUM_U8_MIN = 0;
inline constexpr ub8 VXLOTP_INUM_U8_MAX = std::numeric_limits<ub8>::max();
inline constexpr float VXLOTP_MIN_float = std::numeric_limits<float>::lowest();
inline constexpr float VXLOTP_MAX_float = std::numeric_limits<float>::max();
inline constexpr double VXLOTP_MIN_double = std::numeric_limits<double>::lowest();
inline constexpr double VXLOTP_MAX_double = std::numeric_limits<double>::max();

#define VXLOTP_WIDTH_MAX_BITS 256
#define VXLOTP_VAR_LEN_VB_MAX 16  // length-array buffers of one VAR header

// ---- Headers ----

// The common head, first member of every kind's header: a pointer to any
// header is a pointer to its common head.
typedef struct vxlotp_eh {
  vxlotp_etype type_vxlotp_eh;
  boolean has_nulls_vxlotp_eh;  // NULL values may occur in the data
} vxlotp_eh;

typedef struct vxlotp_eh_dsb {
  vxlotp_eh hdr_vxlotp_eh_dsb;
  vxlotp_dsbw width_vxlotp_eh_dsb;  // bytes of one value
  vxlotp_dsbe exp_vxlotp_eh_dsb;    // decimal exponent
} vxlotp_eh_dsb;

typedef struct vxlotp_eh_var {
  vxlotp_eh hdr_vxlotp_eh_var;
  vxlotp_raw_type rty_vxlotp_eh_var;
  ub1 align_vxlotp_eh_var;
  ub4 max_width_vxlotp_eh_var;                     // longest value in bytes
  vxlotp_la_width lawidth_vxlotp_eh_var;           // bytes of one length entry
  ub4 vbsize_vxlotp_eh_var;                        // bytes of one length buffer
  ub4 charset_id_vxlotp_eh_var;                    // collation id
  ub4 nprows_vxlotp_eh_var;                        // rows whose lengths are held
  ub2 nbuf_vxlotp_eh_var;                          // length buffers in use
  ub4 vbos_vxlotp_eh_var[VXLOTP_VAR_LEN_VB_MAX];   // offsets of the buffers
  void *vbs_vxlotp_eh_var[VXLOTP_VAR_LEN_VB_MAX];  // the buffers in memory
} vxlotp_eh_var;

typedef struct vxlotp_eh_pvar {
  vxlotp_eh hdr_vxlotp_eh_pvar;
  ub4 max_width_vxlotp_eh_pvar;               // bytes of the value slot
  vxlotp_lwidth length_width_vxlotp_eh_pvar;  // bytes of the length prefix
  ub4 charset_id_vxlotp_eh_pvar;
} vxlotp_eh_pvar;

typedef struct vxlotp_eh_fix {
  vxlotp_eh hdr_vxlotp_eh_fix;
  ub2 width_vxlotp_eh_fix;  // bytes
} vxlotp_eh_fix;

typedef struct vxlotp_eh_date {
  vxlotp_eh hdr_vxlotp_eh_date;
  vxlotp_date_type type_vxlotp_eh_date;
  ub2 width_vxlotp_eh_date;  // bytes of one value
} vxlotp_eh_date;

typedef struct vxlotp_eh_dict {
  vxlotp_eh hdr_vxlotp_eh_dict;
  boolean is_global_vxlotp_eh_dict;
  vxlotp_did did_vxlotp_eh_dict;
  vxlotpdt_dictwt dictwt_vxlotp_eh_dict;  // code layout
} vxlotp_eh_dict;

typedef struct vxlotp_eh_rowid {
  vxlotp_eh hdr_vxlotp_eh_rowid;
  ub2 width_vxlotp_eh_rowid;
} vxlotp_eh_rowid;

typedef struct vxlotp_eh_inum {
  vxlotp_eh hdr_vxlotp_eh_inum;
  vxlotp_inumw width_vxlotp_eh_inum;
  vxlotp_inum_sign sign_vxlotp_eh_inum;
} vxlotp_eh_inum;

typedef struct vxlotp_eh_fnum {
  vxlotp_eh hdr_vxlotp_eh_fnum;
  vxlotp_fnumw width_vxlotp_eh_fnum;
} vxlotp_eh_fnum;

typedef struct vxlotp_eh_bits {
  vxlotp_eh hdr_vxlotp_eh_bits;
  ub1 numbits_vxlotp_eh_bits;  // bits of one value
} vxlotp_eh_bits;

static_assert(sizeof(vxlotp_eh) == 8);
static_assert(offsetof(vxlotp_eh, type_vxlotp_eh) == 0);
static_assert(offsetof(vxlotp_eh, has_nulls_vxlotp_eh) == 4);
static_assert(sizeof(vxlotp_eh_dsb) == 16);
static_assert(offsetof(vxlotp_eh_dsb, width_vxlotp_eh_dsb) == 8);
static_assert(offsetof(vxlotp_eh_dsb, exp_vxlotp_eh_dsb) == 12);
static_assert(sizeof(vxlotp_eh_var) == 232);
static_assert(offsetof(vxlotp_eh_var, rty_vxlotp_eh_var) == 8);
static_assert(offsetof(vxlotp_eh_var, align_vxlotp_eh_var) == 12);
static_assert(offsetof(vxlotp_eh_var, max_width_vxlotp_eh_var) == 16);
static_assert(offsetof(vxlotp_eh_var, lawidth_vxlotp_eh_var) == 20);
static_assert(offsetof(vxlotp_eh_var, vbsize_vxlotp_eh_var) == 24);
static_assert(offsetof(vxlotp_eh_var, charset_id_vxlotp_eh_var) == 28);
static_assert(offsetof(vxlotp_eh_var, nprows_vxlotp_eh_var) == 32);
static_assert(offsetof(vxlotp_eh_var, nbuf_vxlotp_eh_var) == 36);
static_assert(offsetof(vxlotp_eh_var, vbos_vxlotp_eh_var) == 40);
static_assert(offsetof(vxlotp_eh_var, vbs_vxlotp_eh_var) == 104);
static_assert(sizeof(void *) == 8);
static_assert(sizeof(vxlotp_eh_pvar) == 20);
static_assert(offsetof(vxlotp_eh_pvar, max_width_vxlotp_eh_pvar) == 8);
static_assert(offsetof(vxlotp_eh_pvar, length_width_vxlotp_eh_pvar) == 12);
static_assert(offsetof(vxlotp_eh_pvar, charset_id_vxlotp_eh_pvar) == 16);
static_assert(sizeof(vxlotp_eh_fix) == 12);
static_assert(offsetof(vxlotp_eh_fix, width_vxlotp_eh_fix) == 8);
static_assert(sizeof(vxlotp_eh_date) == 16);
static_assert(offsetof(vxlotp_eh_date, type_vxlotp_eh_date) == 8);
static_assert(offsetof(vxlotp_eh_date, width_vxlotp_eh_date) == 12);
static_assert(sizeof(vxlotp_eh_dict) == 32);
static_assert(offsetof(vxlotp_eh_dict, is_global_vxlotp_eh_dict) == 8);
static_assert(offsetof(vxlotp_eh_dict, did_vxlotp_eh_dict) == 16);
static_assert(offsetof(vxlotp_eh_dict, dictwt_vxlotp_eh_dict) == 24);
static_assert(sizeof(vxlotp_eh_rowid) == 12);
static_assert(offsetof(vxlotp_eh_rowid, width_vxlotp_eh_rowid) == 8);
static_assert(sizeof(vxlotp_eh_inum) == 16);
static_assert(offsetof(vxlotp_eh_inum, width_vxlotp_eh_inum) == 8);
static_assert(offsetof(vxlotp_eh_inum, sign_vxlotp_eh_inum) == 12);
static_assert(sizeof(vxlotp_eh_fnum) == 12);
static_assert(offsetof(vxlotp_eh_fnum, width_vxlotp_eh_fnum) == 8);
static_assert(sizeof(vxlotp_eh_bits) == 12);
static_assert(offsetof(vxlotp_eh_bits, numbits_vxlotp_eh_bits) == 8);

// ---- Stacks and relation encodings ----

// Headers outermost first; one allocation holds the head and the array.
typedef struct vxlotp_ehs {
  ub2 nenc_vxlotp_ehs;
  ub2 padding_vxlotp_ehs;  // 0 in every stack built here; never compared
  ub4 width_vxlotp_ehs;    // bits of one value ("Row Width")
  vxlotp_eh *encs_vxlotp_ehs[];
} vxlotp_ehs;

static_assert(offsetof(vxlotp_ehs, encs_vxlotp_ehs) == 8);

typedef struct vxlotp_reh {
  vxlocot_vid_t com_nvec_vxlotp_reh;
  vxlotp_ehs **com_enc_vxlotp_reh;  // one stack per column
  ub2 out_nvec_vxlotp_reh;
  vxlotp_ehs **out_enc_vxlotp_reh;  // NULL when out_nvec is 0
} vxlotp_reh_t;

// ---- Wire forms (layout records; read and written through byte copies,
// as wire stacks follow each other without alignment) ----

typedef struct vxlotp_nehs {
  ub2 nenc_vxlotp_nehs;
  ub2 unused_vxlotp_nehs;  // never written
  ub4 width_vxlotp_nehs;
  ub4 encs_vxlotp_nehs[];  // offset of header i from the start of the stack
  // then the headers, back to back, each exactly its kind's size
} vxlotp_nehs_t;

typedef struct vxlotp_nreh {
  ub2 com_nvec_vxlotp_nreh;
  ub2 out_nvec_vxlotp_nreh;
  // Offsets from the start of this record to each wire stack: common ones
  // (0 to com - 1), then outliers (com to com + out - 1); then the stacks.
  ub4 com_enc_vxlotp_nreh[];
} vxlotp_nreh_t;

static_assert(offsetof(vxlotp_nehs_t, width_vxlotp_nehs) == 4);
static_assert(offsetof(vxlotp_nehs_t, encs_vxlotp_nehs) == 8);
static_assert(offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh) == 2);
static_assert(offsetof(vxlotp_nreh_t, com_enc_vxlotp_nreh) == 4);

// ---- Per-kind operation tables, indexed by vxlotp_etype ----

// Allocations zero the whole header (so no stale heap bytes reach the wire
// through padding); NULL when the allocator has no memory.
typedef vxlotp_eh *(*vxlotp_eh_alloc_fp)(vxlodlma_t *ma);
typedef void (*vxlotp_eh_free_fp)(vxlotp_eh *eh, vxlodlma_t *ma);
typedef vxlocot_size_t (*vxlotp_eh_size_fp)(void);
// Sets *eq; returns OK_VXLOCOT_RET. The kinds are compared by the caller.
typedef vxlocot_ret_t (*vxlotp_eh_eq_fp)(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b);

extern const vxlotp_eh_alloc_fp _vxlotp_eh_alloc[VXLOTP_ETYPE_MAX];
extern const vxlotp_eh_free_fp _vxlotp_eh_free[VXLOTP_ETYPE_MAX];
extern const vxlotp_eh_size_fp _vxlotp_eh_size[VXLOTP_ETYPE_MAX];
extern const vxlotp_eh_eq_fp _vxlotp_eh_eq[VXLOTP_ETYPE_MAX];

#define VXLOTP_DECLARE_KIND_OPS(KIND)                          \
  vxlotp_eh *vxlotp_eh_##KIND##_alloc(vxlodlma_t *ma);         \
  void vxlotp_eh_##KIND##_free(vxlotp_eh *eh, vxlodlma_t *ma); \
  vxlocot_size_t vxlotp_eh_##KIND##_size(void);                \
  vxlocot_ret_t vxlotp_eh_##KIND##_eq(boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b);
VXLOTP_DECLARE_KIND_OPS(dsb)
VXLOTP_DECLARE_KIND_OPS(var)
VXLOTP_DECLARE_KIND_OPS(pvar)
VXLOTP_DECLARE_KIND_OPS(fix)
VXLOTP_DECLARE_KIND_OPS(date)
VXLOTP_DECLARE_KIND_OPS(dict)
VXLOTP_DECLARE_KIND_OPS(arle)
VXLOTP_DECLARE_KIND_OPS(bv)
VXLOTP_DECLARE_KIND_OPS(const)
VXLOTP_DECLARE_KIND_OPS(rowid)
VXLOTP_DECLARE_KIND_OPS(inum)
VXLOTP_DECLARE_KIND_OPS(fnum)
VXLOTP_DECLARE_KIND_OPS(bits)
#undef VXLOTP_DECLARE_KIND_OPS

// Wrappers taking the kind; a kind outside the enumeration is a program error.
vxlotp_eh *vxlotp_eh_alloc(vxlotp_etype type, vxlodlma_t *ma);
void vxlotp_eh_free(vxlotp_etype type, vxlotp_eh *eh, vxlodlma_t *ma);
vxlocot_size_t vxlotp_eh_size(vxlotp_etype type);
vxlocot_ret_t vxlotp_eh_eq(vxlotp_etype type, boolean *eq, const vxlotp_eh *a, const vxlotp_eh *b);
// A new header of src's kind holding src's bytes; FNOMEM_VXLOCOT_RET (and
// *dest NULL) when it cannot be allocated.
vxlocot_ret_t vxlotp_eh_cpy(vxlotp_eh **dest, const vxlotp_eh *src, vxlodlma_t *ma);

// ---- Header helpers ----

void vxlotp_eh_var_init(vxlotp_eh_var *var_eh, vxlotp_raw_type rty, ub1 align, ub4 max_width,
                        vxlotp_la_width lawidth, ub4 la_vb_size, ub4 charset_id);
// Forgets the rows and buffers; the description fields stay.
void vxlotp_eh_var_reset(vxlotp_eh_var *var_eh);
// Length-array buffers that nprows rows need (0 for no rows).
ub2 vxlotp_eh_var_nbuf(const vxlotp_eh_var *veh);
void vxlotp_eh_pvar_init(vxlotp_eh_pvar *var_eh, ub4 max_width, vxlotp_lwidth length_width,
                         ub4 charset_id);

// ---- Stacks ----

// A stack of nenc headers: padding and width 0, every header pointer NULL.
vxlocot_ret_t vxlotp_ehs_create(vxlotp_ehs **ehs, ub2 nenc, vxlodlma_t *ma);
// A deep copy of src. On FNOMEM_VXLOCOT_RET what was built is freed and
// *dest is NULL.
vxlocot_ret_t vxlotp_ehs_cpy(vxlotp_ehs **dest, const vxlotp_ehs *src, vxlodlma_t *ma);
// *eq: same nenc and width and every header equal by its kind's rule.
// NULL stacks are unequal to everything.
vxlocot_ret_t vxlotp_ehs_eq(boolean *eq, const vxlotp_ehs *a, const vxlotp_ehs *b);
// *eq: vxlotp_ehs_eq and every header's NULL flag the same. A host flags NULL presence chunk by
// chunk, so two chunks of one column may differ in nothing else: whoever keeps kernels or an
// output header for a column's stack asks this one; vxlotp_ehs_eq is for the value layout alone.
vxlocot_ret_t vxlotp_ehs_eq_nulls(boolean *eq, const vxlotp_ehs *a, const vxlotp_ehs *b);
// vxlotp_ehs_eq_nulls as a truth, where two NULL stacks are the same (neither known yet).
bool vxlotp_ehs_same_stack(const vxlotp_ehs *a, const vxlotp_ehs *b);
// vxlotp_ehs_same_stack of each of n pairs a[i], b[i]; false when either list is NULL.
bool vxlotp_ehs_same_stacks(const vxlotp_ehs *const *a, const vxlotp_ehs *const *b, ub4 n);
// Frees the headers (NULL entries are skipped); destroy also frees the stack.
// Both accept a NULL stack.
void vxlotp_ehs_free(vxlotp_ehs *ehs, vxlodlma_t *ma);
void vxlotp_ehs_destroy(vxlotp_ehs *ehs, vxlodlma_t *ma);

vxlocot_ret_t vxlotp_eh_print(FILE *out, const vxlotp_eh *eh);
vxlocot_ret_t vxlotp_ehs_print(FILE *out, const vxlotp_ehs *ehs);

// ---- The top of a stack ----

// The top header (the first, outermost one) says how a column's values lie in a tile and whether
// NULLs may occur; operators and accessors ask it chunk by chunk, so these stay inline. A NULL
// stack, an empty one and one whose first slot is empty have no top.

// The top header; NULL when the stack has none.
inline const vxlotp_eh *vxlotp_ehs_top(const vxlotp_ehs *ehs) {
  return ehs != nullptr && ehs->nenc_vxlotp_ehs > 0 ? ehs->encs_vxlotp_ehs[0] : nullptr;
}
inline vxlotp_eh *vxlotp_ehs_top(vxlotp_ehs *ehs) {
  return ehs != nullptr && ehs->nenc_vxlotp_ehs > 0 ? ehs->encs_vxlotp_ehs[0] : nullptr;
}
// Whether the stack has a top header of kind t.
inline bool vxlotp_ehs_top_is(const vxlotp_ehs *ehs, vxlotp_etype t) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  return h != nullptr && h->type_vxlotp_eh == t;
}
// Variable-length values in value buffers behind a length array (a VAR top); padded strings
// (PVAR, fixed slots) are not.
inline bool vxlotp_ehs_is_var(const vxlotp_ehs *ehs) {
  return vxlotp_ehs_top_is(ehs, VXLOTP_ETYPE_VAR);
}
// The top header as a VAR header; NULL when the top is not VAR.
inline const vxlotp_eh_var *vxlotp_ehs_var(const vxlotp_ehs *ehs) {
  return vxlotp_ehs_is_var(ehs) ? reinterpret_cast<const vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0])
                                : nullptr;
}
inline vxlotp_eh_var *vxlotp_ehs_var(vxlotp_ehs *ehs) {
  return vxlotp_ehs_is_var(ehs) ? reinterpret_cast<vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0])
                                : nullptr;
}
// The collation a string stack's values compare and hash under: the id its top header names
// (VAR or PVAR); 0 for a stack of another kind or without a top.
inline ub4 vxlotp_ehs_collation(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr) return 0;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_VAR)
    return reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
    return reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar;
  return 0;
}
// TRUE when the top header says NULLs may occur; FALSE for a stack without a top. A chunk's
// answer holds for that chunk alone.
inline boolean vxlotp_ehs_has_nulls(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  return h != nullptr && h->has_nulls_vxlotp_eh ? TRUE : FALSE;
}

// ---- Relation encodings ----

// Both arrays are allocated with every entry NULL; an array of 0 entries is
// not allocated (NULL). NULL when an allocation fails (nothing is kept).
vxlotp_reh_t *vxlotp_reh_create(ub2 nvec_com, ub2 nvec_out, vxlodlma_t *ma);
// Destroys every stack and both arrays; accepts NULL entries and NULL.
void vxlotp_reh_destroy(vxlotp_reh_t *reh, vxlodlma_t *ma);
vxlocot_ret_t vxlotp_reh_print(FILE *out, const vxlotp_reh_t *reh);

// ---- Wire forms ----

// Writes ehs at *nehsp and advances *nehsp and reduces *buf_rem by the bytes
// written. When the whole stack does not fit, nothing is written, neither
// cursor moves and the result is FNOMEM_VXLOCOT_RET.
vxlocot_ret_t vxlotp_ehs_to_nehs(ub1 **nehsp, vxlocot_size_t *buf_rem, const vxlotp_ehs *ehs);
// Reads the wire stack in the nehs_len bytes at nehs into a new stack in ma.
// NULL on failure, with the reason in *ret when ret is not NULL: ERANGE
// (truncated, an offset or a header past the bytes, more than 16 length
// buffers), FUNKNOWN (unknown, run-length or constant kind), FNOMEM.
// Buffer pointers of VAR headers mean nothing on the wire: they read as NULL.
vxlotp_ehs *vxlotp_nehs_to_ehs(const void *nehs, vxlocot_size_t nehs_len, vxlodlma_t *ma,
                               vxlocot_ret_t *ret);

// Writes reh at *nreh, all or nothing, like vxlotp_ehs_to_nehs.
vxlocot_ret_t vxlotp_reh_to_nreh(ub1 **nreh, vxlocot_size_t *buf_rem, const vxlotp_reh_t *reh);
// Reads a wire relation encoding of nreh_len bytes; failures as for
// vxlotp_nehs_to_ehs, and nothing is kept on failure.
vxlotp_reh_t *vxlotp_nreh_to_reh(const void *nreh, vxlocot_size_t nreh_len, vxlodlma_t *ma,
                                 vxlocot_ret_t *ret);
// The wire stack of common column vecx (or of outlier vecx) inside the
// nreh_len bytes at nreh; NULL when vecx is out of range or its offset lies
// outside the record. The stack's bytes run to the end of the record.
const ub1 *vxlotp_nreh_get_com_ehs(const void *nreh, vxlocot_size_t nreh_len, ub2 vecx);
const ub1 *vxlotp_nreh_get_out_ehs(const void *nreh, vxlocot_size_t nreh_len, ub2 vecx);

// ---- Plan encodings ----

// The one-header execution stack for a plan column encoding. The plan
// reader must have refused FIXLEN, BITS and unknown types: they stop the
// process here, as does a dictionary layout outside the tables. NULL when
// memory runs out (nothing kept).
vxlotp_ehs *vxlotp_qcpenc_to_qexenc(const vxloqc_enc_t *qcomp_enc, vxlodlma_t *ma);
