// Dictionary code layouts: the packed per-row records of a dictionary-coded
// column (a code, then an optional subcode, both unsigned little-endian),
// their NULL records, size tables, and the code readers and writers the
// re-encode after a load goes through.
//
// Every per-layout table is indexed by the layout's value, not by the order
// in which the enumerators are declared (4_2 is declared before 8_0).
// Equality, ordering and hashing of dictionary values use the code alone.
// Code 0 is never handed out: a dictionary's row id is code - 1.
// All of it is constant data and pure functions: safe on any thread.
#pragma once

#include "base/base_types.h"

typedef ub4 vxlocot_rid_t;  // row id inside a chunk or a dictionary

typedef enum vxlotpdt_dictwt : ub4 {
  VXLOTPDT_DICTWT_INVAL = 0,
  VXLOTPDT_DICTWT_1_0 = 1,
  VXLOTPDT_DICTWT_2_0 = 2,
  VXLOTPDT_DICTWT_1_1 = 3,
  VXLOTPDT_DICTWT_4_0 = 4,
  VXLOTPDT_DICTWT_2_1 = 5,
  VXLOTPDT_DICTWT_2_2 = 6,
  VXLOTPDT_DICTWT_4_1 = 7,
  VXLOTPDT_DICTWT_4_2 = 9,
  VXLOTPDT_DICTWT_8_0 = 8,
  VXLOTPDT_DICTWT_4_4 = 10,
  VXLOTPDT_DICTWT_8_1 = 11,
  VXLOTPDT_DICTWT_8_2 = 12,
  VXLOTPDT_DICTWT_8_4 = 13,
  VXLOTPDT_DICTWT_MAX = 14,
} vxlotpdt_dictwt;

// ---- Records ----

#define VXLOTPDT_PACKED __attribute__((packed))

typedef struct VXLOTPDT_PACKED vxlotpdt_dict_1_0 {
  ub1 code;
} vxlotpdt_dict_1_0;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_2_0 {
  ub2 code;
} vxlotpdt_dict_2_0;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_1_1 {
  ub1 code;
  ub1 subcode;
} vxlotpdt_dict_1_1;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_4_0 {
  ub4 code;
} vxlotpdt_dict_4_0;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_2_1 {
  ub2 code;
  ub1 subcode;
} vxlotpdt_dict_2_1;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_2_2 {
  ub2 code;
  ub2 subcode;
} vxlotpdt_dict_2_2;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_4_1 {
  ub4 code;
  ub1 subcode;
} vxlotpdt_dict_4_1;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_8_0 {
  ub8 code;
} vxlotpdt_dict_8_0;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_4_2 {
  ub4 code;
  ub2 subcode;
} vxlotpdt_dict_4_2;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_4_4 {
  ub4 code;
  ub4 subcode;
} vxlotpdt_dict_4_4;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_8_1 {
  ub8 code;
  ub1 subcode;
} vxlotpdt_dict_8_1;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_8_2 {
  ub8 code;
  ub2 subcode;
} vxlotpdt_dict_8_2;
typedef struct VXLOTPDT_PACKED vxlotpdt_dict_8_4 {
  ub8 code;
  ub4 subcode;
} vxlotpdt_dict_8_4;

// NULL records: code and subcode all ones.
inline constexpr vxlotpdt_dict_1_0 VXLOTPDT_NULL_DICT_1_0 = {0xFF};
inline constexpr vxlotpdt_dict_2_0 VXLOTPDT_NULL_DICT_2_0 = {0xFFFF};
inline constexpr vxlotpdt_dict_1_1 VXLOTPDT_NULL_DICT_1_1 = {0xFF, 0xFF};
inline constexpr vxlotpdt_dict_4_0 VXLOTPDT_NULL_DICT_4_0 = {0xFFFFFFFFu};
inline constexpr vxlotpdt_dict_2_1 VXLOTPDT_NULL_DICT_2_1 = {0xFFFF, 0xFF};
inline constexpr vxlotpdt_dict_2_2 VXLOTPDT_NULL_DICT_2_2 = {0xFFFF, 0xFFFF};
inline constexpr vxlotpdt_dict_4_1 VXLOTPDT_NULL_DICT_4_1 = {0xFFFFFFFFu, 0xFF};
inline constexpr vxlotpdt_dict_8_0 VXLOTPDT_NULL_DICT_8_0 = {~0ull};
inline constexpr vxlotpdt_dict_4_2 VXLOTPDT_NULL_DICT_4_2 = {0xFFFFFFFFu, 0xFFFF};
inline constexpr vxlotpdt_dict_4_4 VXLOTPDT_NULL_DICT_4_4 = {0xFFFFFFFFu, 0xFFFFFFFFu};
inline constexpr vxlotpdt_dict_8_1 VXLOTPDT_NULL_DICT_8_1 = {~0ull, 0xFF};
inline constexpr vxlotpdt_dict_8_2 VXLOTPDT_NULL_DICT_8_2 = {~0ull, 0xFFFF};
inline constexpr vxlotpdt_dict_8_4 VXLOTPDT_NULL_DICT_8_4 = {~0ull, 0xFFFFFFFFu};

// ---- Size tables, indexed by layout value (entry 0: invalid, -1) ----

inline constexpr sb8 vxlotpdt_dictwt_bytes[VXLOTPDT_DICTWT_MAX] = {-1, 1, 2, 2, 4, 3,  4,
                                                                   5,  8, 6, 8, 9, 10, 12};
inline constexpr sb8 vxlotpdt_dictwt_code_size[VXLOTPDT_DICTWT_MAX] = {-1, 1, 2, 1, 4, 2, 2,
                                                                       4,  8, 4, 4, 8, 8, 8};
inline constexpr sb8 vxlotpdt_dictwt_subcode_size[VXLOTPDT_DICTWT_MAX] = {-1, 0, 0, 1, 0, 1, 2,
                                                                          1,  0, 2, 4, 1, 2, 4};

// Whether layout l is a valid one of codes without subcode.
inline constexpr bool vxlotpdt_code_only(ub4 l) {
  return l > VXLOTPDT_DICTWT_INVAL && l < VXLOTPDT_DICTWT_MAX &&
         vxlotpdt_dictwt_subcode_size[l] == 0;
}
// The layout of codes of code_bytes bytes (2, 4 or 8; any other: 1) without a subcode.
inline constexpr vxlotpdt_dictwt vxlotpdt_code_only_layout(ub4 code_bytes) {
  return code_bytes == 2   ? VXLOTPDT_DICTWT_2_0
         : code_bytes == 4 ? VXLOTPDT_DICTWT_4_0
         : code_bytes == 8 ? VXLOTPDT_DICTWT_8_0
                           : VXLOTPDT_DICTWT_1_0;
}

// The layout of codes of code_bytes bytes followed by subcodes of sub_bytes (0: none), or
// VXLOTPDT_DICTWT_INVAL when no layout has those widths.
inline constexpr vxlotpdt_dictwt vxlotpdt_layout_of(ub4 code_bytes, ub4 sub_bytes) {
  for (ub4 l = VXLOTPDT_DICTWT_INVAL + 1; l < VXLOTPDT_DICTWT_MAX; l++)
    if (vxlotpdt_dictwt_code_size[l] == static_cast<sb8>(code_bytes) &&
        vxlotpdt_dictwt_subcode_size[l] == static_cast<sb8>(sub_bytes))
      return static_cast<vxlotpdt_dictwt>(l);
  return VXLOTPDT_DICTWT_INVAL;
}

// Writes the record at src, a code of src_code bytes and a subcode of src_sub bytes (0: none),
// as one of dst_code and dst_sub bytes at dst (code widths 1, 2, 4 or 8, subcode widths 0, 1, 2
// or 4), each part keeping its value: an all-ones part stays all ones, a missing subcode reads
// as 0, or as all ones behind the all-ones (NULL) code. False, nothing written, where a narrower
// part cannot hold its value (one at or above the narrower part's all ones, which would read as
// that) or the destination has no subcode for a non-zero one; widening always holds.
bool vxlotpdt_convert_record(ub1 *dst, ub4 dst_code, ub4 dst_sub, const ub1 *src, ub4 src_code,
                             ub4 src_sub);

// ---- Names the generated kernels use per layout ----

// Code type by code width.
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_1_0 ub1
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_1_1 ub1
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_2_0 ub2
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_2_1 ub2
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_2_2 ub2
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_4_0 ub4
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_4_1 ub4
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_4_2 ub4
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_4_4 ub4
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_8_0 ub8
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_8_1 ub8
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_8_2 ub8
#define VXLOTPDT_DCODE_VXLMPR_DTYPE_DICT_8_4 ub8

// Hash kernels by code width: the subcode never takes part in a hash.
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_1_0 vxlmpr_crc32_ub1
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_1_1 vxlmpr_crc32_ub1
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_2_0 vxlmpr_crc32_ub2
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_2_1 vxlmpr_crc32_ub2
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_2_2 vxlmpr_crc32_ub2
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_4_0 vxlmpr_crc32_ub4
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_4_1 vxlmpr_crc32_ub4
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_4_2 vxlmpr_crc32_ub4
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_4_4 vxlmpr_crc32_ub4
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_8_0 vxlmpr_crc32_ub8
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_8_1 vxlmpr_crc32_ub8
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_8_2 vxlmpr_crc32_ub8
#define VXLOTPDT_CRC32_VXLMPR_DTYPE_DICT_8_4 vxlmpr_crc32_ub8

#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_1_0 vxlmpr_wyhash64_ub1
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_1_1 vxlmpr_wyhash64_ub1
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_2_0 vxlmpr_wyhash64_ub2
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_2_1 vxlmpr_wyhash64_ub2
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_2_2 vxlmpr_wyhash64_ub2
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_4_0 vxlmpr_wyhash64_ub4
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_4_1 vxlmpr_wyhash64_ub4
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_4_2 vxlmpr_wyhash64_ub4
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_4_4 vxlmpr_wyhash64_ub4
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_8_0 vxlmpr_wyhash64_ub8
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_8_1 vxlmpr_wyhash64_ub8
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_8_2 vxlmpr_wyhash64_ub8
#define VXLOTPDT_WYHASH64_VXLMPR_DTYPE_DICT_8_4 vxlmpr_wyhash64_ub8

// Record index per layout in kernel-type order (not layout-value order).
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_1_0 1
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_1_1 2
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_2_0 3
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_2_1 4
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_2_2 5
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_4_0 6
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_4_1 7
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_4_2 8
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_4_4 9
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_8_0 10
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_8_1 11
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_8_2 12
#define VXLOTPDT_DSTRUCT_VXLMPR_DTYPE_DICT_8_4 13
// The variable-length kernel types follow the dictionary ones.
#define VXLOTPDT_NDSTRUCT_VXLMPR_DTYPE_VLEN_LATYPE_UB1 14
#define VXLOTPDT_NDSTRUCT_VXLMPR_DTYPE_VLEN_LATYPE_UB2 15
#define VXLOTPDT_NDSTRUCT_VXLMPR_DTYPE_VLEN_LATYPE_UB4 16
#define VXLOTPDT_NDSTRUCT_VXLMPR_DTYPE_VLEN_LATYPE_UB8 17

// Compares the codes of two records of type STRUCT with OP; subcodes are
// ignored.
#define VXLOTPDT_DSTRUCT_COMPARE(STRUCT, LEFT, OP, RIGHT) \
  (static_cast<STRUCT>(LEFT).code OP static_cast<STRUCT>(RIGHT).code)

// ---- Code readers and writers ----

// Row id of the record at buffer: its code - 1 in unsigned 32-bit arithmetic
// (the low 32 bits for 8-byte codes); code 0 gives 0xFFFFFFFF.
typedef vxlocot_rid_t (*vxlotpdt_dictw_get_rid_fp)(const void *buffer);
// Writes the code part of the record at dicttype from the code-width value at
// code; the subcode bytes stay as they are.
typedef void (*vxlotpdt_dictw_set_code_fp)(void *dicttype, const void *code);

vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_1_0(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_2_0(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_1_1(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_4_0(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_2_1(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_2_2(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_4_1(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_8_0(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_4_2(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_4_4(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_8_1(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_8_2(const void *buffer);
vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_8_4(const void *buffer);

void vxlotpdt_dictw_set_code_dict_1_0(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_2_0(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_1_1(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_4_0(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_2_1(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_2_2(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_4_1(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_8_0(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_4_2(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_4_4(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_8_1(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_8_2(void *dicttype, const void *code);
void vxlotpdt_dictw_set_code_dict_8_4(void *dicttype, const void *code);

// Indexed by layout value; entry 0 is NULL.
extern const vxlotpdt_dictw_get_rid_fp vxlotpdt_dictw_get_rid_fps[VXLOTPDT_DICTWT_MAX];
extern const vxlotpdt_dictw_set_code_fp vxlotpdt_dictw_set_code_fps[VXLOTPDT_DICTWT_MAX];
