// The directly indexed join table (kernels/join/join_direct.h): one build body over the key type
// and the row-number width, one probe body over the key width, the row-number width and
// whether NULL bits are read.
#include "kernels/join/join_direct.h"

#include <smmintrin.h>

#include <array>
#include <bit>
#include <type_traits>

#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_table_get.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/unaligned.h"
#include "kernels/join/hash_join_body.h"

namespace {

using vxlmpr_ibc::IndexType;

// A column's NULL bits a word of 64 rows at a time, the word of the last row asked kept.
class NullRows {
 public:
  NullRows(const vxlmqx_col_t *c, ub4 nrows)
      : anchor_(c->nullbitvec_vxlmqx_col), start_(c->nullbitvec_startidx_vxlmqx_col), n_(nrows) {}
  bool present() const { return anchor_ != nullptr; }
  bool operator()(ub4 r) {
    const ub4 base = r & ~63u;
    if (base != base_) {
      base_ = base;
      const ub4 left = n_ - base;
      word_ = vxlmpr_loop::LoadNullRows(anchor_, ub8{start_} + base, left < 64 ? left : 64u);
    }
    return ((word_ >> (r & 63u)) & 1u) != 0;
  }

 private:
  const ub1 *anchor_;
  ub4 start_, n_;
  ub4 base_ = ~0u;
  ub8 word_ = 0;
};

// Offsets of key min + d from d, in the key type's unsigned bits: a key outside [min, max]
// gives an offset of at least range.
template <class U>
ub8 OffsetOf(U key, U min) {
  return static_cast<ub8>(static_cast<U>(key - min));
}

template <class C, class I>
ub1 DirectBuildBody(vxlmpr_ibc_direct_build_args_t *a) {
  using U = std::make_unsigned_t<C>;
  vxlmpr_ibc_direct_table_t *t = a->table_vxlmpr_ibc_direct_build_args;
  const vxlmqx_col_t *key = a->key_vxlmpr_ibc_direct_build_args;
  const ub4 n = a->nrows_vxlmpr_ibc_direct_build_args;
  t->range_vxlmpr_ibc_direct_table = 0;
  t->min_vxlmpr_ibc_direct_table = 0;
  t->unique_vxlmpr_ibc_direct_table = 0;
  const ub1 *data = key->data_vxlmqx_col;
  auto value = [data](ub4 r) { return vxlmpr_mem::Load<C>(data + size_t{r} * sizeof(C)); };
  NullRows nulls(key, n);
  const bool test = nulls.present();
  bool any = false;
  C lo{}, hi{};
  if (!test) {
    // Without NULL bits the bounds take no branch a row, and the loop runs in vector lanes: a
    // partition whose keys span too far (any hash-split build side) is refused after this pass.
    if (n > 0) {
      lo = hi = value(0);
      any = true;
      for (ub4 r = 1; r < n; ++r) {
        const C v = value(r);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
    }
  } else {
    for (ub4 r = 0; r < n; ++r) {
      if (nulls(r)) continue;
      const C v = value(r);
      if (!any || v < lo) lo = v;
      if (!any || v > hi) hi = v;
      any = true;
    }
  }
  if (!any) return VXLMPR_DTYPE_RET_OK;  // no key: every probe row misses
  const ub8 span = OffsetOf<U>(static_cast<U>(hi), static_cast<U>(lo));
  if (span >= a->max_range_vxlmpr_ibc_direct_build_args ||
      n > a->rows_capacity_vxlmpr_ibc_direct_build_args || n > ub8{vxlmpr_ibc::kEnd<I>})
    return VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  const ub4 range = static_cast<ub4>(span + 1);
  ub4 *off = t->offsets_vxlmpr_ibc_direct_table;
  auto *rows = static_cast<ub1 *>(t->rows_vxlmpr_ibc_direct_table);
  for (ub4 d = 0; d <= range; ++d) off[d] = 0;
  NullRows again(key, n);
  for (ub4 r = 0; r < n; ++r)
    if (!(test && again(r))) ++off[OffsetOf<U>(static_cast<U>(value(r)), static_cast<U>(lo)) + 1];
  bool unique = true;
  for (ub4 d = 1; d <= range; ++d) unique = unique && off[d] <= 1;
  if (unique) {
    // Each key's row in its own entry; the entry past the range stays all ones.
    for (ub4 d = 0; d <= range; ++d) off[d] = ~ub4{0};
    NullRows again2(key, n);
    for (ub4 r = 0; r < n; ++r)
      if (!(test && again2(r))) off[OffsetOf<U>(static_cast<U>(value(r)), static_cast<U>(lo))] = r;
    t->min_vxlmpr_ibc_direct_table = static_cast<ub8>(static_cast<U>(lo));
    t->range_vxlmpr_ibc_direct_table = range;
    t->unique_vxlmpr_ibc_direct_table = 1;
    return VXLMPR_DTYPE_RET_OK;
  }
  for (ub4 d = 0; d < range; ++d) off[d + 1] += off[d];
  // off[d] serves as key d's cursor, ending at the next key's start; then moved back by one.
  NullRows third(key, n);
  for (ub4 r = 0; r < n; ++r) {
    if (test && third(r)) continue;
    const ub8 d = OffsetOf<U>(static_cast<U>(value(r)), static_cast<U>(lo));
    vxlmpr_mem::Store<I>(rows + size_t{off[d]++} * sizeof(I), static_cast<I>(r));
  }
  for (ub4 d = range; d > 0; --d) off[d] = off[d - 1];
  off[0] = 0;
  t->min_vxlmpr_ibc_direct_table = static_cast<ub8>(static_cast<U>(lo));
  t->range_vxlmpr_ibc_direct_table = range;
  return VXLMPR_DTYPE_RET_OK;
}

// For each mask of four W-byte lanes, the byte shuffle that moves the lanes it selects to the
// front, in order.
template <unsigned W>
constexpr std::array<std::array<ub1, 16>, 16> kLeftPack = [] {
  std::array<std::array<ub1, 16>, 16> t{};
  for (unsigned m = 0; m < 16; ++m) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      if (((m >> lane) & 1u) == 0) continue;
      for (unsigned b = 0; b < W; ++b) t[m][W * k + b] = static_cast<ub1>(W * lane + b);
      ++k;
    }
    for (unsigned rest = W * k; rest < 16; ++rest) t[m][rest] = 0x80;
  }
  return t;
}();

inline __m128i PackLanes(__m128i v, const std::array<std::array<ub1, 16>, 16> &table,
                         unsigned mask) {
  return _mm_shuffle_epi8(v,
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(table[mask].data())));
}

// The entries of four 4-byte keys at p, each key min + d at entry d and one outside [min, max]
// at entry range, which is all ones. The four are worked out in one vector and moved to integer
// registers two to a move: a move a lane shared one port and bounded the whole probe loop, and
// the subtraction and bound a lane in integer registers cost three operations a row.
struct EntryOffsets {
  ub4 d[4];
  EntryOffsets(const ub1 *p, ub4 min, ub4 range) {
    const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i at = _mm_min_epu32(_mm_sub_epi32(keys, _mm_set1_epi32(static_cast<int>(min))),
                                     _mm_set1_epi32(static_cast<int>(range)));
    const auto lo = static_cast<ub8>(_mm_cvtsi128_si64(at));
    const auto hi = static_cast<ub8>(_mm_extract_epi64(at, 1));
    d[0] = static_cast<ub4>(lo);
    d[1] = static_cast<ub4>(lo >> 32);
    d[2] = static_cast<ub4>(hi);
    d[3] = static_cast<ub4>(hi >> 32);
  }
};

// The values entries of four 4-byte keys at p: their low halves in lanes, and in found the
// lanes whose key has a row (the signs of the high halves; the entry past the range has none).
inline __m128i ValueLanes(const ub1 *p, ub4 min, ub4 range, const ub8 *values, unsigned &found) {
  const EntryOffsets e(p, min, range);
  // Entries 0, 1 and 2, 3 in two registers.
  const __m128i e01 =
      _mm_insert_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + e.d[0])),
                       static_cast<long long>(values[e.d[1]]), 1);
  const __m128i e23 =
      _mm_insert_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values + e.d[2])),
                       static_cast<long long>(values[e.d[3]]), 1);
  const __m128 a = _mm_castsi128_ps(e01), b = _mm_castsi128_ps(e23);
  found = static_cast<unsigned>(_mm_movemask_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Values alone, rows r .. in blocks of 16 while one fits before stop: a block's values are
// stored as they come, and only a block with a row that has no partner is closed up after, in
// place (group j is read before anything is stored past its own lanes). Where every probe row
// finds its key, a row costs no pack and no count. Returns the row it stopped at; the stores
// stay within the rows read, as in UniqueProbeLanes.
ub4 UniqueProbeValueBlocks(const ub1 *data, ub4 r, ub4 stop, ub4 min, ub4 range, const ub8 *values,
                           ub1 *build_rows, ub4 &np_out) {
  ub4 np = np_out;
  for (; stop - r >= 16; r += 16) {
    vxlmpr_mem::PrefetchAhead(data + size_t{r} * 4, 64);
    ub1 *at = build_rows + size_t{np} * 4;
    unsigned masks = 0;
#pragma GCC unroll 4
    for (unsigned j = 0; j < 4; ++j) {
      unsigned found;
      const __m128i v = ValueLanes(data + size_t{r + 4 * j} * 4, min, range, values, found);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16 * j), v);
      masks |= found << (4 * j);
    }
    if (masks == 0xFFFFu) {
      np += 16;
      continue;
    }
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned m = (masks >> (4 * j)) & 15u;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * j));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(build_rows + size_t{np} * 4),
                       PackLanes(v, kLeftPack<4>, m));
      np += static_cast<ub4>(std::popcount(m));
    }
  }
  np_out = np;
  return r;
}

// Rows r .. of 4-byte keys, four at a time while four more fit before stop, into a unique
// table's 4-byte entries: the four entries loaded, and the ones found stored packed at
// build_rows + np (and their row numbers at probe_rows + np when listed). The stores of four
// after np stay within the batch's capacity, since np never passes the rows read. With kValues
// the lanes stored are the values of the values table's entries, which also say whether their
// keys have a row: the offsets are not read (one load a row where two were). Returns the row
// it stopped at. The count is kept in a local: through the reference, which the stores might
// alias, each group of four waited for the previous group's count to reach memory.
template <bool kList, bool kValues>
ub4 UniqueProbeLanes(const ub1 *data, ub4 r, ub4 stop, ub4 min, ub4 range, const ub4 *off,
                     const ub8 *values, vxlmqxop_tilesize_t *probe_rows, ub1 *build_rows,
                     ub4 &np_out) {
  static_assert(sizeof(vxlmqxop_tilesize_t) == 2);
  ub4 np = np_out;
  const __m128i none = _mm_set1_epi32(-1);
  for (; stop - r >= 4; r += 4) {
    // The keys of a tile stand in the chunk read in place: asked for ahead, their lines are in
    // cache when their turn comes instead of each group of four waiting on memory.
    vxlmpr_mem::PrefetchAhead(data + size_t{r} * 4, 16);
    const ub1 *keys = data + size_t{r} * 4;
    __m128i out;
    unsigned found;
    if constexpr (kValues) {
      out = ValueLanes(keys, min, range, values, found);
    } else {
      const EntryOffsets e(keys, min, range);
      out = _mm_setr_epi32(static_cast<int>(off[e.d[0]]), static_cast<int>(off[e.d[1]]),
                           static_cast<int>(off[e.d[2]]), static_cast<int>(off[e.d[3]]));
      found =
          ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(out, none)))) &
          15u;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(build_rows + size_t{np} * 4),
                     PackLanes(out, kLeftPack<4>, found));
    if constexpr (kList) {
      const __m128i rows = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(r)),
                                         _mm_setr_epi16(0, 1, 2, 3, 0, 0, 0, 0));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(probe_rows + np),
                       PackLanes(rows, kLeftPack<2>, found));
    }
    np += static_cast<ub4>(std::popcount(found));
  }
  np_out = np;
  return r;
}

// Each probe row's offset looked up and its rows listed; the pair is stored before the test
// of the count, which moves on only for rows of the key.
template <class U, class I, bool kNullable>
ub1 DirectProbeBody(vxlmpr_ibc_probe_direct_args_t *a) {
  const vxlmpr_ibc_direct_table_t *t = a->table_vxlmpr_ibc_probe_direct_args;
  const vxlmqx_col_t *key = a->key_vxlmpr_ibc_probe_direct_args;
  const ub4 n = a->nrows_vxlmpr_ibc_probe_direct_args;
  const ub4 cap = a->capacity_vxlmpr_ibc_probe_direct_args;
  const ub4 range = t->range_vxlmpr_ibc_direct_table;
  const U min = static_cast<U>(t->min_vxlmpr_ibc_direct_table);
  const ub4 *off = t->offsets_vxlmpr_ibc_direct_table;
  const auto *rows = static_cast<const ub1 *>(t->rows_vxlmpr_ibc_direct_table);
  const ub1 *data = key->data_vxlmqx_col;
  vxlmqxop_tilesize_t *probe_rows = a->probe_rows_vxlmpr_ibc_probe_direct_args;
  auto *build_rows = static_cast<ub1 *>(a->build_rows_vxlmpr_ibc_probe_direct_args);
  NullRows nulls(key, n);
  const bool test = kNullable && nulls.present();
  ub4 r = a->row_vxlmpr_ibc_probe_direct_args;
  ub4 resume = a->at_vxlmpr_ibc_probe_direct_args;
  ub4 np = 0;
  const ub8 *values = a->values_vxlmpr_ibc_probe_direct_args;
  if (values != nullptr && (sizeof(I) != 4 || t->unique_vxlmpr_ibc_direct_table == 0))
    return VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  if (t->unique_vxlmpr_ibc_direct_table != 0) {
    // At most one pair a row, and without a branch: a key outside the range reads the
    // all-ones entry past it; the count moves on for a row found.
    const ub4 stop = n - r < cap ? n : r + cap;
    auto rows_of = [&](auto list_probe) {
      for (; r < stop; ++r) {
        const ub8 d = OffsetOf<U>(vxlmpr_mem::Load<U>(data + size_t{r} * sizeof(U)), min);
        const ub8 at = d < range ? d : range;
        const ub4 e = off[at];
        const bool found = e != ~ub4{0} && !(test && nulls(r));
        if constexpr (decltype(list_probe)::value)
          probe_rows[np] = static_cast<vxlmqxop_tilesize_t>(r);
        vxlmpr_mem::Store<I>(build_rows + size_t{np} * sizeof(I),
                             static_cast<I>(values != nullptr ? static_cast<ub4>(values[at]) : e));
        np += found ? 1u : 0u;
      }
    };
    if constexpr (sizeof(U) == 4 && sizeof(I) == 4) {
      if (!test) {
        if (values != nullptr)
          r = probe_rows != nullptr
                  ? UniqueProbeLanes<true, true>(data, r, stop, min, range, off, values, probe_rows,
                                                 build_rows, np)
                  : UniqueProbeLanes<false, true>(
                        data,
                        UniqueProbeValueBlocks(data, r, stop, min, range, values, build_rows, np),
                        stop, min, range, off, values, nullptr, build_rows, np);
        else
          r = probe_rows != nullptr
                  ? UniqueProbeLanes<true, false>(data, r, stop, min, range, off, nullptr,
                                                  probe_rows, build_rows, np)
                  : UniqueProbeLanes<false, false>(data, r, stop, min, range, off, nullptr, nullptr,
                                                   build_rows, np);
      }
    }
    if (probe_rows != nullptr)
      rows_of(std::true_type{});
    else
      rows_of(std::false_type{});
    a->row_vxlmpr_ibc_probe_direct_args = r;
    a->at_vxlmpr_ibc_probe_direct_args = ~ub4{0};
    a->npairs_vxlmpr_ibc_probe_direct_args = np;
    return VXLMPR_DTYPE_RET_OK;
  }
  for (; r < n; ++r) {
    if (test && nulls(r)) continue;
    const ub8 d = OffsetOf<U>(vxlmpr_mem::Load<U>(data + size_t{r} * sizeof(U)), min);
    if (d >= range) continue;
    ub4 j = resume != ~ub4{0} ? resume : off[d];
    const ub4 end = off[d + 1];
    resume = ~ub4{0};
    for (; j < end; ++j) {
      if (np == cap) {
        a->row_vxlmpr_ibc_probe_direct_args = r;
        a->at_vxlmpr_ibc_probe_direct_args = j;
        a->npairs_vxlmpr_ibc_probe_direct_args = np;
        return VXLMPR_DTYPE_RET_OK;
      }
      if (probe_rows != nullptr) probe_rows[np] = static_cast<vxlmqxop_tilesize_t>(r);
      vxlmpr_mem::Store<I>(build_rows + size_t{np} * sizeof(I),
                           vxlmpr_mem::Load<I>(rows + size_t{j} * sizeof(I)));
      ++np;
    }
  }
  a->row_vxlmpr_ibc_probe_direct_args = n;
  a->at_vxlmpr_ibc_probe_direct_args = ~ub4{0};
  a->npairs_vxlmpr_ibc_probe_direct_args = np;
  return VXLMPR_DTYPE_RET_OK;
}

constexpr std::array<vxlmpr_dtype, 8> kIntegerKeys{
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
    VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};

struct BuildRecord {
  vxlmpr_dtype *keytype;
  ub4 *idxtype;
  vxlmpr_ibc_direct_build_fp *fp;
};
struct BuildFamily {
  using Record = BuildRecord;
  using Fn = vxlmpr_ibc_direct_build_fp;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::keytype, kIntegerKeys},
                 vxlmpr_fw::Axis{&Record::idxtype, vxlmpr_ibc::kIdxtypes}};
  template <vxlmpr_dtype kType, ub4 kIdxtype>
  static constexpr Fn Kernel() {
    return &DirectBuildBody<vxlmpr_fw::CType<kType>, IndexType<kIdxtype>>;
  }
};
static_assert(vxlmpr_fw::TableSize<BuildFamily>() == 24);

// The probe compares bits: a signed key type shares its unsigned twin's kernel.
struct ProbeRecord {
  vxlmpr_dtype *keytype;
  ub4 *idxtype;
  ub4 *nullable;
  vxlmpr_ibc_probe_direct_fp *fp;
};
struct ProbeFamily {
  using Record = ProbeRecord;
  using Fn = vxlmpr_ibc_probe_direct_fp;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::keytype, kIntegerKeys},
                 vxlmpr_fw::Axis{&Record::idxtype, vxlmpr_ibc::kIdxtypes},
                 vxlmpr_fw::Axis{&Record::nullable, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kIdxtype, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &DirectProbeBody<std::make_unsigned_t<vxlmpr_fw::CType<kType>>, IndexType<kIdxtype>,
                            kNullable != 0>;
  }
};
static_assert(vxlmpr_fw::TableSize<ProbeFamily>() == 48);

}  // namespace

vxlmpr_ibc_direct_build_fp vxlmpr_ibc_direct_build_fp_get(vxlmpr_dtype keytype, ub4 idxtype) {
  return vxlmpr_fw::TableGet<BuildFamily>(keytype, idxtype);
}

vxlmpr_ibc_probe_direct_fp vxlmpr_ibc_probe_direct_fp_get(vxlmpr_dtype keytype, ub4 idxtype,
                                                          ub4 nullable) {
  return vxlmpr_fw::TableGet<ProbeFamily>(keytype, idxtype, nullable);
}
