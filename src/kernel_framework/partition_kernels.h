// Software-partitioning kernels. A key kernel reads a tile's hash values and produces a count
// per partition and the tile's row indexes grouped by partition (stable: ascending rows within
// each partition). A column kernel copies the rows named by a slice of that row list, or a
// contiguous run of rows in the single-partition case, into an output tile at a row offset,
// with their NULL bits.
//
// Every kernel takes one argument record of its family (seven records of the same layout).
// Counts, row indexes and offsets are 16-bit and wrap at 16 bits. Callers size every array:
// countperpart and tmpoffsets numparts entries, partrowidxlist the tile's rows, and the output
// tile room for outoffset + nrows rows. Kernels touch only what they are given; any worker may
// run them at any time. They never allocate.
//
// Variable-length rows carry NULL as the all-ones length, which occupies no bytes: the column
// kernels pass the marker on to the output and copy no bytes for it.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// Field use by kernel kind:
//   inbuf           key: ub4 or ub8 hash per row          column: input vxlmqx_col_t*
//   outbuf          -                                     column: output vxlmqx_col_t*
//   countperpart    key out: rows per partition           -
//   partrowidxlist  key out: rows grouped by partition    row-list column in: rows to copy
//   tmpoffsets      key out: end of each partition's rows single-partition column in: [0] is
//                                                         the first input row
//   numparts        key: partitions (1 to 65535)          -
//   lowbitpos       key: lowest hash bit used             -
//   numradixbits    extended radix: hash bits used        -
//   nrows           key: rows in the tile                 column: rows to copy
//   outoffset       -                                     column: first output row
#define VXLMPR_SWPART_DEFINE_ARGS(fam)                \
  typedef struct vxlmpr_swpart_##fam##_args {         \
    void *inbuf_vxlmpr_swpart_##fam##_args_t;         \
    void *outbuf_vxlmpr_swpart_##fam##_args_t;        \
    ub2 *countperpart_vxlmpr_swpart_##fam##_args_t;   \
    ub2 *partrowidxlist_vxlmpr_swpart_##fam##_args_t; \
    ub2 *tmpoffsets_vxlmpr_swpart_##fam##_args_t;     \
    ub4 numparts_vxlmpr_swpart_##fam##_args_t;        \
    ub4 lowbitpos_vxlmpr_swpart_##fam##_args_t;       \
    ub4 numradixbits_vxlmpr_swpart_##fam##_args_t;    \
    ub4 nrows_vxlmpr_swpart_##fam##_args_t;           \
    ub2 outoffset_vxlmpr_swpart_##fam##_args_t;       \
  } vxlmpr_swpart_##fam##_args_t;                     \
  typedef ub1 (*vxlmpr_swpart_##fam##_fp)(vxlmpr_swpart_##fam##_args_t * args);

// clang-format off
#define VXLMPR_SWPART_FAMILIES(X) \
  X(hashonly) X(extendedradix) X(npart1) X(partcol) X(partcol_vlen) X(npart1partcol) \
  X(npart1partcol_vlen)
// clang-format on

VXLMPR_SWPART_FAMILIES(VXLMPR_SWPART_DEFINE_ARGS)

struct vxlmpr_swpart_hashonly_ctx {
  vxlmpr_dtype *htype_vxlmpr_swpart_hashonly_ctx;
  vxlmpr_swpart_hashonly_fp *fp_vxlmpr_swpart_hashonly_ctx;
};
struct vxlmpr_swpart_extendedradix_ctx {
  vxlmpr_dtype *htype_vxlmpr_swpart_extendedradix_ctx;
  vxlmpr_swpart_extendedradix_fp *fp_vxlmpr_swpart_extendedradix_ctx;
};
struct vxlmpr_swpart_npart1_ctx {
  vxlmpr_dtype *htype_vxlmpr_swpart_npart1_ctx;
  vxlmpr_swpart_npart1_fp *fp_vxlmpr_swpart_npart1_ctx;
};
struct vxlmpr_swpart_partcol_ctx {
  vxlmpr_dtype *coltype_vxlmpr_swpart_partcol_ctx;
  ub4 *nullable_vxlmpr_swpart_partcol_ctx;
  vxlmpr_swpart_partcol_fp *fp_vxlmpr_swpart_partcol_ctx;
};
struct vxlmpr_swpart_partcol_vlen_ctx {
  ub4 *latype_vxlmpr_swpart_partcol_vlen_ctx;
  vxlmpr_swpart_partcol_vlen_fp *fp_vxlmpr_swpart_partcol_vlen_ctx;
};
struct vxlmpr_swpart_npart1partcol_ctx {
  vxlmpr_dtype *coltype_vxlmpr_swpart_npart1partcol_ctx;
  ub4 *nullable_vxlmpr_swpart_npart1partcol_ctx;
  vxlmpr_swpart_npart1partcol_fp *fp_vxlmpr_swpart_npart1partcol_ctx;
};
struct vxlmpr_swpart_npart1partcol_vlen_ctx {
  ub4 *latype_vxlmpr_swpart_npart1partcol_vlen_ctx;
  vxlmpr_swpart_npart1partcol_vlen_fp *fp_vxlmpr_swpart_npart1partcol_vlen_ctx;
};

// The scatter kernel's record: rows of one tile of 8-byte hashes, up to two fixed-width
// columns. Per partition p, tiles[c][p] is where its next row goes in column c of its output
// tile and room[p] how many rows that tile has left (a partition without rows may have no
// tile); spill[c] has room for nrows values. Out: countperpart[p], the partition's rows, and
// spillstart[p], its first position in the tile's partition order.
typedef struct vxlmpr_swpart_scatter_args {
  const ub1 *hashes_vxlmpr_swpart_scatter_args_t;
  const ub1 *src_vxlmpr_swpart_scatter_args_t[2];
  ub1 *const *tiles_vxlmpr_swpart_scatter_args_t[2];
  const ub2 *room_vxlmpr_swpart_scatter_args_t;
  ub1 *spill_vxlmpr_swpart_scatter_args_t[2];
  ub2 *countperpart_vxlmpr_swpart_scatter_args_t;
  ub2 *spillstart_vxlmpr_swpart_scatter_args_t;
  ub4 numparts_vxlmpr_swpart_scatter_args_t;
  ub4 lowbitpos_vxlmpr_swpart_scatter_args_t;
  ub4 nrows_vxlmpr_swpart_scatter_args_t;
} vxlmpr_swpart_scatter_args_t;
typedef ub1 (*vxlmpr_swpart_scatter_fp)(vxlmpr_swpart_scatter_args_t *args);

struct vxlmpr_swpart_scatter_ctx {
  ub4 *width0_vxlmpr_swpart_scatter_ctx;
  ub4 *width1_vxlmpr_swpart_scatter_ctx;
  vxlmpr_swpart_scatter_fp *fp_vxlmpr_swpart_scatter_ctx;
};

// Key kernels (htype VXLMPR_DTYPE_UB4 or VXLMPR_DTYPE_UB8, the width of the hash values).
//   hash-only:      p(h) = (h >> lowbitpos) & (numparts - 1); meant for power-of-two counts.
//   extended radix: p(h) = (((h >> lowbitpos) & (2^numradixbits - 1)) * numparts)
//                   >> numradixbits, in the hash's width.
// Shift counts are taken modulo the width. Both return VXLMPR_DTYPE_RET_ERROR, writing
// nothing, when numparts is 0 or above 65535. The single-partition kernel sets
// countperpart[0] = nrows and nothing else.
vxlmpr_swpart_hashonly_fp vxlmpr_swpart_hashonly_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype htype);
vxlmpr_swpart_extendedradix_fp vxlmpr_swpart_extendedradix_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype htype);
vxlmpr_swpart_npart1_fp vxlmpr_swpart_npart1_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype htype);

// Row-list column kernels: fixed-width, dictionary (whole packed record) and padded-string
// (whole slot of ceil(width / 8) bytes) columns; nullable instances copy NULL bits when the
// input has NULLs and then set the output's start index to 0. The padded-string kernel returns
// VXLMPR_DTYPE_RET_ERROR, writing nothing, when the input has no encoding stack.
vxlmpr_swpart_partcol_fp vxlmpr_swpart_partcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype coltype, ub4 nullable);
// Row-list variable-length kernels (latype 0 to 3: 1-, 2-, 4- and 8-byte lengths): rows are
// appended after the output's last row (outoffset - 1), lengths and offsets written.
vxlmpr_swpart_partcol_vlen_fp vxlmpr_swpart_partcol_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                ub4 latype);
// Single-partition column kernels: input rows tmpoffsets[0] ... + nrows - 1 to output rows
// outoffset onward.
vxlmpr_swpart_npart1partcol_fp vxlmpr_swpart_npart1partcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype coltype,
                                                                  ub4 nullable);
// Single-partition variable-length kernels: input rows tmpoffsets[0] ... + nrows - 1 appended
// after output row outoffset - 1 like the row-list kernel; the output's used_data becomes the
// end of the last row written. From row 0 to row 0 over the whole tile this is a copy of the
// value area and of the length and offset arrays.
vxlmpr_swpart_npart1partcol_vlen_fp vxlmpr_swpart_npart1partcol_vlen_fp_get(
    const vxlmpr_ctx_t *pr_ctx, ub4 latype);
// Scatter kernels: value widths width0 (1, 2, 4 or 8 bytes) and width1 (0: no second column,
// or 1, 2, 4, 8), no NULLs; partition p(h) = (h >> lowbitpos) & (numparts - 1) of each row's
// 8-byte hash. A partition's rows land in the order the hash-only key kernel lists them. A
// partition whose countperpart[p] <= room[p] has its rows written from tiles[c][p] on, and
// its spill rows are left as they were; any other has them in spill[c] from spillstart[p] on.
// VXLMPR_DTYPE_RET_ERROR, writing nothing, for numparts 0 or above 256, or more than 65535 rows.
vxlmpr_swpart_scatter_fp vxlmpr_swpart_scatter_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 width0,
                                                      ub4 width1);
// The value width a scatter kernel takes for a column of type dt: 1, 2, 4 or 8 for plain
// fixed-width types, 0 for every other (dictionary, padded, wider).
ub4 vxlmpr_swpart_scatter_width(vxlmpr_dtype dt);
