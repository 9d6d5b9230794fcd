// The template bodies of the software-partitioning kernels, shared by the seven family units.
// Only those units include this; everyone else looks kernels up through
// kernel_framework/partition_kernels.h.
//
// The seven argument records share one layout under different field names; each is read into
// a View once per call, and one body per behaviour works on the View. Column copies move bytes
// and are instantiated once per value width, not once per type.
#pragma once

#include <algorithm>
#include <cstring>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/length_entries.h"
#include "kernel_framework/partition_kernels.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_swpart {

struct View {
  void *inbuf;
  void *outbuf;
  ub2 *countperpart;
  ub2 *partrowidxlist;
  ub2 *tmpoffsets;
  ub4 numparts;
  ub4 lowbitpos;
  ub4 numradixbits;
  ub4 nrows;
  ub2 outoffset;
};

#define VXLMPR_SWPART_VIEW(fam)                               \
  inline View ToView(const vxlmpr_swpart_##fam##_args_t *a) { \
    return {a->inbuf_vxlmpr_swpart_##fam##_args_t,            \
            a->outbuf_vxlmpr_swpart_##fam##_args_t,           \
            a->countperpart_vxlmpr_swpart_##fam##_args_t,     \
            a->partrowidxlist_vxlmpr_swpart_##fam##_args_t,   \
            a->tmpoffsets_vxlmpr_swpart_##fam##_args_t,       \
            a->numparts_vxlmpr_swpart_##fam##_args_t,         \
            a->lowbitpos_vxlmpr_swpart_##fam##_args_t,        \
            a->numradixbits_vxlmpr_swpart_##fam##_args_t,     \
            a->nrows_vxlmpr_swpart_##fam##_args_t,            \
            a->outoffset_vxlmpr_swpart_##fam##_args_t};       \
  }
VXLMPR_SWPART_FAMILIES(VXLMPR_SWPART_VIEW)
#undef VXLMPR_SWPART_VIEW

using vxlmpr_mem::Load;
using vxlmpr_mem::Store;

// ---- Key kernels ----

// A count the 16-bit counters and offsets cannot serve (0 would also make the hash-only mask
// all ones and index past countperpart).
inline bool BadPartCount(ub4 numparts) {
  return numparts == 0 || numparts > 65535;
}

struct HashOnly {
  template <class H>
  static ub4 Part(H h, const View &v) {
    constexpr ub4 kBits = sizeof(H) * 8;
    return static_cast<ub4>((h >> (v.lowbitpos % kBits)) & static_cast<H>(v.numparts - 1));
  }
};

// The product is at most (2^r - 1) * numparts before the shift by at least r, so the
// partition is below numparts for every r; in 32 bits the product wraps, which only lowers it.
struct ExtendedRadix {
  template <class H>
  static ub4 Part(H h, const View &v) {
    constexpr ub4 kBits = sizeof(H) * 8;
    const ub4 mask = (1u << (v.numradixbits % 32)) - 1u;
    const H slice = (h >> (v.lowbitpos % kBits)) & static_cast<H>(mask);
    return static_cast<ub4>(static_cast<H>(slice * static_cast<H>(v.numparts)) >>
                            (v.numradixbits % kBits));
  }
};

// Counting sort of the tile's rows by partition. Up to kFewParts partitions the tile is taken
// as kStreams slices side by side, each with its own counters and offsets: a counter's next
// increment then waits on the same slice's row before it, one of kStreams in flight, not on
// the tile's row just before, whose partition the processor cannot know ahead (one loop that
// read a partition's offset, wrote the row at it and stored it again made every row wait on
// the store of the row before). A partition holds slice 0's rows first, then slice 1's, ...:
// its rows stay in tile order.
// (Keeping each row's partition from the counting pass, not its hash read again: no faster.)
inline constexpr ub4 kFewParts = 256;
inline constexpr ub4 kStreams = 4;

template <class Policy, class H>
inline ub4 PartOfRow(const ub1 *hashes, ub4 r, const View &v) {
  return Policy::Part(Load<H>(hashes + static_cast<size_t>(r) * sizeof(H)), v);
}

// Calls f(k, r) for every row r of slice k, slice by slice interleaved: rows k * q + j for
// j < q, then the rows past kStreams * q, which go with the last slice.
template <class F>
inline void ForSliceRows(ub4 nrows, F &&f) {
  const ub4 q = nrows / kStreams, tail = kStreams * q;
  for (ub4 j = 0; j < q; ++j) {
#pragma GCC unroll 4
    for (ub4 k = 0; k < kStreams; ++k) f(k, k * q + j);
  }
  for (ub4 r = tail; r < nrows; ++r) f(kStreams - 1, r);
}

// Counts each slice's rows per partition into offs, then turns offs into each slice's first
// position in the tile's partition order; countperpart gets the rows per partition, and
// starts (when given) each partition's first position.
template <class Policy, class H>
void SliceOffsets(const View &v, ub2 (&offs)[kStreams][kFewParts], ub2 *starts) {
  const ub1 *hashes = static_cast<const ub1 *>(v.inbuf);
  memset(offs, 0, sizeof(offs));
  ForSliceRows(v.nrows, [&](ub4 k, ub4 r) { ++offs[k][PartOfRow<Policy, H>(hashes, r, v)]; });
  ub2 sum = 0;
  for (ub4 p = 0; p < v.numparts; ++p) {
    const ub2 start = sum;
    if (starts != nullptr) starts[p] = start;
    for (ub4 k = 0; k < kStreams; ++k) {
      const ub2 c = offs[k][p];
      offs[k][p] = sum;
      sum = static_cast<ub2>(sum + c);
    }
    v.countperpart[p] = static_cast<ub2>(sum - start);
  }
}

template <class Policy, class H>
void KeyBodyFewParts(const View &v) {
  const ub1 *hashes = static_cast<const ub1 *>(v.inbuf);
  ub2 offs[kStreams][kFewParts];
  SliceOffsets<Policy, H>(v, offs, v.tmpoffsets);
  for (ub4 p = 0; p < v.numparts; ++p)
    v.tmpoffsets[p] = static_cast<ub2>(v.tmpoffsets[p] + v.countperpart[p]);
  ub2 *list = v.partrowidxlist;
  ForSliceRows(v.nrows, [&](ub4 k, ub4 r) {
    list[offs[k][PartOfRow<Policy, H>(hashes, r, v)]++] = static_cast<ub2>(r);
  });
}

// Scatter of up to two fixed-width columns by the hash-only partition of 8-byte hashes, in
// the order the key kernel's row list gives: a partition whose rows fit in its tile's room
// has them written at its tile position, rows in tile order; one that does not has them in
// the spill columns at its place in the tile's partition order (spillstart), for the caller
// to copy on across tiles. Width 0 for the second column: one column. One pass over the rows
// writes both columns, where a row list read once per column cost a pass more and a random
// read per value.
template <size_t kW0, size_t kW1>
ub1 ScatterBody(vxlmpr_swpart_scatter_args_t *a) {
  const ub4 np = a->numparts_vxlmpr_swpart_scatter_args_t;
  const ub4 n = a->nrows_vxlmpr_swpart_scatter_args_t;
  if (BadPartCount(np) || np > kFewParts || n > 65535) return VXLMPR_DTYPE_RET_ERROR;
  View v{};
  v.inbuf = const_cast<ub1 *>(a->hashes_vxlmpr_swpart_scatter_args_t);
  v.countperpart = a->countperpart_vxlmpr_swpart_scatter_args_t;
  v.numparts = np;
  v.lowbitpos = a->lowbitpos_vxlmpr_swpart_scatter_args_t;
  v.nrows = n;
  ub2 offs[kStreams][kFewParts];
  ub2 *starts = a->spillstart_vxlmpr_swpart_scatter_args_t;
  SliceOffsets<HashOnly, ub8>(v, offs, starts);
  // Row position pos of partition p goes to base[c][p] + pos * width: the tile row at
  // pos - start, or the spill row at pos. Unsigned sums wrap back into the buffer.
  uintptr_t base[2][kFewParts];
  constexpr size_t kW[2] = {kW0, kW1};
  for (ub4 c = 0; c < (kW1 == 0 ? 1u : 2u); ++c) {
    for (ub4 p = 0; p < np; ++p) {
      const bool fits = v.countperpart[p] <= a->room_vxlmpr_swpart_scatter_args_t[p];
      base[c][p] = fits ? reinterpret_cast<uintptr_t>(a->tiles_vxlmpr_swpart_scatter_args_t[c][p]) -
                              uintptr_t{starts[p]} * kW[c]
                        : reinterpret_cast<uintptr_t>(a->spill_vxlmpr_swpart_scatter_args_t[c]);
    }
  }
  const ub1 *hashes = a->hashes_vxlmpr_swpart_scatter_args_t;
  const ub1 *s0 = a->src_vxlmpr_swpart_scatter_args_t[0];
  const ub1 *s1 = a->src_vxlmpr_swpart_scatter_args_t[1];
  ForSliceRows(n, [&](ub4 k, ub4 r) {
    const ub4 p = PartOfRow<HashOnly, ub8>(hashes, r, v);
    const uintptr_t pos = offs[k][p]++;
    memcpy(reinterpret_cast<ub1 *>(base[0][p] + pos * kW0), s0 + kW0 * r, kW0);
    if constexpr (kW1 != 0)
      memcpy(reinterpret_cast<ub1 *>(base[1][p] + pos * kW1), s1 + kW1 * r, kW1);
  });
  return VXLMPR_DTYPE_RET_OK;
}

template <class Policy, class H, class Args>
ub1 KeyBody(Args *args) {
  const View v = ToView(args);
  if (BadPartCount(v.numparts)) return VXLMPR_DTYPE_RET_ERROR;
  if (v.numparts <= kFewParts) {
    KeyBodyFewParts<Policy, H>(v);
    return VXLMPR_DTYPE_RET_OK;
  }
  const ub1 *hashes = static_cast<const ub1 *>(v.inbuf);
  ub2 *count = v.countperpart;
  ub2 *offs = v.tmpoffsets;
  memset(count, 0, static_cast<size_t>(v.numparts) * sizeof(ub2));
  for (ub4 r = 0; r < v.nrows; ++r) {
    ++count[Policy::Part(Load<H>(hashes + static_cast<size_t>(r) * sizeof(H)), v)];
  }
  ub2 sum = 0;
  for (ub4 p = 0; p < v.numparts; ++p) {
    offs[p] = sum;
    sum = static_cast<ub2>(sum + count[p]);
  }
  for (ub4 r = 0; r < v.nrows; ++r) {
    const ub4 p = Policy::Part(Load<H>(hashes + static_cast<size_t>(r) * sizeof(H)), v);
    v.partrowidxlist[offs[p]] = static_cast<ub2>(r);
    ++offs[p];
  }
  return VXLMPR_DTYPE_RET_OK;
}

template <class Args>
ub1 Npart1Body(Args *args) {
  const View v = ToView(args);
  v.countperpart[0] = static_cast<ub2>(v.nrows);
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Fixed-width column kernels ----

// Bytes per value: a fixed width, or 0 for padded strings, whose slot comes from the column.
template <vxlmpr_dtype kType>
constexpr size_t ValueBytes() {
  if constexpr (kType >= VXLMPR_DTYPE_PVCHAR_LTYPE_UB1 && kType <= VXLMPR_DTYPE_PVCHAR_LTYPE_UB8)
    return 0;
  else
    return sizeof(vxlmpr_fw::CType<kType>);
}

// Row-list copy; kWidth 0 reads the slot size from the input's encoding stack.
template <size_t kWidth, bool kNullable, class Args>
ub1 PartcolBody(Args *args) {
  const View v = ToView(args);
  auto *in = static_cast<vxlmqx_col_t *>(v.inbuf);
  auto *out = static_cast<vxlmqx_col_t *>(v.outbuf);
  size_t width = kWidth;
  if constexpr (kWidth == 0) {
    if (in->encstack_vxlmqx_col == nullptr) return VXLMPR_DTYPE_RET_ERROR;
    width = (static_cast<size_t>(in->encstack_vxlmqx_col->width_vxlotp_ehs) + 7) / 8;
  }
  const ub1 *src = in->data_vxlmqx_col;
  ub1 *dst = out->data_vxlmqx_col + static_cast<size_t>(v.outoffset) * width;
  if constexpr (kWidth == 0) {
    for (ub4 i = 0; i < v.nrows; ++i)
      memcpy(dst + i * width, src + size_t{v.partrowidxlist[i]} * width, width);
  } else {
#pragma GCC unroll 4
    for (ub4 i = 0; i < v.nrows; ++i)
      memcpy(dst + i * kWidth, src + size_t{v.partrowidxlist[i]} * kWidth, kWidth);
  }
  if constexpr (kNullable) {
    if (in->has_nulls_vxlmqx_col) {
      // Bit positions are kept to 16 bits, as the row numbers are. The listed rows' bits make
      // one word per 64 output rows; a run that would wrap past output bit 65535 goes bit by bit.
      const ub1 *in_nulls = in->nullbitvec_vxlmqx_col;
      ub1 *out_nulls = out->nullbitvec_vxlmqx_col;
      const ub4 start = in->nullbitvec_startidx_vxlmqx_col;
      auto in_bit = [&](ub4 i) {
        return vxlmqxra2_bv_bittest(in_nulls, (v.partrowidxlist[i] + start) & 0xffffu) != 0;
      };
      if (ub4{v.outoffset} + v.nrows <= 0x10000u) {
        vxlmpr_loop::ForEachWord(v.nrows, [&](ub4 base, unsigned n) {
          vxlmpr_loop::StoreNullRows(out_nulls, ub8{v.outoffset} + base,
                                     vxlmpr_loop::RowsWord(base, n, in_bit), n);
        });
      } else {
        for (ub4 i = 0; i < v.nrows; ++i)
          vxlmqxra2_bv_bitsetval(out_nulls, (v.outoffset + i) & 0xffffu, in_bit(i));
      }
      out->nullbitvec_startidx_vxlmqx_col = 0;
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Contiguous copy of rows tmpoffsets[0] onward.
template <size_t kWidth, bool kNullable, class Args>
ub1 Npart1PartcolBody(Args *args) {
  const View v = ToView(args);
  auto *in = static_cast<vxlmqx_col_t *>(v.inbuf);
  auto *out = static_cast<vxlmqx_col_t *>(v.outbuf);
  const ub4 s = v.tmpoffsets[0];
  memcpy(out->data_vxlmqx_col + static_cast<size_t>(v.outoffset) * kWidth,
         in->data_vxlmqx_col + static_cast<size_t>(s) * kWidth,
         static_cast<size_t>(v.nrows) * kWidth);
  if constexpr (kNullable) {
    if (in->has_nulls_vxlmqx_col) {
      vxlmqxra2_bv_copy_bitvector_backwards(out->nullbitvec_vxlmqx_col, in->nullbitvec_vxlmqx_col,
                                            v.outoffset, in->nullbitvec_startidx_vxlmqx_col + s,
                                            v.nrows);
      out->nullbitvec_startidx_vxlmqx_col = 0;
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Variable-length column kernels ----

// Bytes a row occupies: none for the NULL marker.
template <class LenT>
inline ub4 StoredBytes(LenT len) {
  return len == vxlmpr_ops::kNullLength<LenT> ? 0u : static_cast<ub4>(len);
}

// Copies input row r to output row o at byte offset *writeoff and advances it.
template <class LenT>
inline void CopyVlenRow(const vxlmqx_col_t *in, vxlmqx_col_t *out, size_t r, size_t o,
                        ub4 *writeoff) {
  const LenT len = Load<LenT>(in->la_vxlmqx_col + r * sizeof(LenT));
  Store<LenT>(out->la_vxlmqx_col + o * sizeof(LenT), len);
  Store<ub4>(out->pla_vxlmqx_col + o * 4, *writeoff);
  const ub4 bytes = StoredBytes(len);
  if (bytes != 0) {
    memcpy(out->data_vxlmqx_col + *writeoff,
           in->data_vxlmqx_col + Load<ub4>(in->pla_vxlmqx_col + r * 4), bytes);
    *writeoff += bytes;
  }
}

// The end of output row outoffset - 1, where appended rows start.
template <class LenT>
inline ub4 AppendOffset(const vxlmqx_col_t *out, ub2 outoffset) {
  if (outoffset == 0) return 0;
  const size_t last = outoffset - 1u;
  return StoredBytes(Load<LenT>(out->la_vxlmqx_col + last * sizeof(LenT))) +
         Load<ub4>(out->pla_vxlmqx_col + last * 4);
}

template <class LenT, class Args>
ub1 PartcolVlenBody(Args *args) {
  const View v = ToView(args);
  auto *in = static_cast<const vxlmqx_col_t *>(v.inbuf);
  auto *out = static_cast<vxlmqx_col_t *>(v.outbuf);
  ub4 writeoff = AppendOffset<LenT>(out, v.outoffset);
  for (ub4 i = 0; i < v.nrows; ++i)
    CopyVlenRow<LenT>(in, out, v.partrowidxlist[i], static_cast<size_t>(v.outoffset) + i,
                      &writeoff);
  return VXLMPR_DTYPE_RET_OK;
}

template <class LenT, class Args>
ub1 Npart1PartcolVlenBody(Args *args) {
  const View v = ToView(args);
  auto *in = static_cast<const vxlmqx_col_t *>(v.inbuf);
  auto *out = static_cast<vxlmqx_col_t *>(v.outbuf);
  const size_t s = v.tmpoffsets[0];
  ub4 writeoff = AppendOffset<LenT>(out, v.outoffset);
  for (ub4 k = 0; k < v.nrows; ++k)
    CopyVlenRow<LenT>(in, out, s + k, static_cast<size_t>(v.outoffset) + k, &writeoff);
  out->used_data_vxlmqx_col = writeoff;
  return VXLMPR_DTYPE_RET_OK;
}

}  // namespace vxlmpr_swpart
