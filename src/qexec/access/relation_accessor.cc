#include "qexec/access/relation_accessor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/assertions.h"
#include "base/logging.h"
#include "runtime/panic.h"
#include "types/dictionary_layouts.h"

namespace {

inline ub8 round8(ub8 n) {
  return (n + 7) & ~static_cast<ub8>(7);
}
inline ub8 null_bytes(ub4 n_rows) {
  return (static_cast<ub8>(n_rows) + 7) / 8;
}

inline bool has_la(const vxlmqxra2_column_t *c) {
  return (c->length_vxlmqxra2_column & VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY) != 0 &&
         c->length_vxlmqxra2_column != VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE;
}
inline bool has_pla(const vxlmqxra2_column_t *c) {
  return (c->length_vxlmqxra2_column & VXLOCOTY_METADATA_TYPE_PREFIX_LENGTH_ARRAY) != 0 &&
         c->length_vxlmqxra2_column != VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE;
}
inline bool has_length_metadata(const vxlmqxra2_column_t *c) {
  return has_la(c) || has_pla(c);
}

// Nullable columns of writers, and of any accessor that gathers, keep their NULL bits in the
// last bytes of their own value buffer.
inline bool needs_null_space(const vxlmqxra2_t *ra, const vxlmqxra2_column_t *c) {
  if (!c->is_nullable_vxlmqxra2_column) return false;
  return ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE ||
         ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE ||
         vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER);
}

void give_null_space(vxlmqx_col_t *d, ub8 size, ub4 n_rows) {
  ub8 nb = null_bytes(n_rows);
  if (nb > size) nb = size;
  memset(d->data_vxlmqx_col + size - nb, 0, nb);
  d->nullbitvec_vxlmqx_col = d->data_vxlmqx_col + size;
  d->nullbitvec_startidx_vxlmqx_col = 0;
}

// Bytes of the tile space: each column buffer is carved at a multiple of 8 bytes, so every
// column may round up by up to 8 bytes beyond the plan's sizes.
ub8 tile_space_bytes(const vxlmqxra2_t *ra, ub8 total_tile_size) {
  return static_cast<ub8>(ra->n_buffers_vxlmqxra2) *
         (round8(total_tile_size) + 8ull * ra->n_cols_vxlmqxra2);
}

bool is_bounded(const vxlmrtms_t *a) {
  return a->alloc_aligned_vxlmrtms_t == vxlmrtms_alloc_aligned;
}

// Whether `size` bytes at alignment 16 can be had from `a` without the bounded allocator's
// out-of-memory stop.
bool fits_allocator(const vxlmrtms_t *a, ub8 size) {
  if (size > VXLMQXRA2_DMEM_SIZE) return false;
  if (!is_bounded(a)) return true;
  return static_cast<ub8>(vxlmrtms_get_free_mem(a)) >= size + 16;
}

// The accessor's tile space, `space` bytes from the scratch allocator (checked by the caller to
// fit) under a bounded allocator of its own; false (logged) when the heap cannot give that
// allocator's record.
bool make_tile_space(vxlmqxra2_t *ra, vxlmrtms_t *scratch, ub8 space) {
  ub1 *tile_space = vxlmqxra2_alloc(scratch, space, "rav2:tile_space");
  vxlmrtms_bounded_create(&ra->tile_allocator_vxlmqxra2, tile_space, static_cast<ub4>(space), 0);
  if (ra->tile_allocator_vxlmqxra2 != nullptr) return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Relation accessor: no memory for its tile space's allocator");
  return false;
}

}  // namespace

ub4 vxlmqxra2_la_width(const vxlotp_ehs *ehs) {
  const vxlotp_eh_var *veh = vxlotp_ehs_var(ehs);
  if (veh == nullptr) return 0;
  ub4 lw = veh->lawidth_vxlotp_eh_var;
  return (lw == 1 || lw == 2 || lw == 4 || lw == 8) ? lw : 0;
}

ub8 vxlmqxra2_la_get(const ub1 *la, ub4 lw, ub4 i) {
  const ub1 *p = la + static_cast<size_t>(i) * lw;
  switch (lw) {
    case 1:
      return *p == 0xFFu ? ~0ull : *p;
    case 2: {
      ub2 v;
      memcpy(&v, p, 2);
      return v == 0xFFFFu ? ~0ull : v;
    }
    case 4: {
      ub4 v;
      memcpy(&v, p, 4);
      return v == 0xFFFFFFFFu ? ~0ull : v;
    }
    case 8: {
      ub8 v;
      memcpy(&v, p, 8);
      return v;
    }
    default:
      VXL_UNREACHABLE();
  }
}

ub8 vxlmqxra2_la_bytes(const ub1 *la, ub4 lw, ub4 n) {
  ub8 sum = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub8 len = vxlmqxra2_la_get(la, lw, i);
    if (len != ~0ull) sum += len;
  }
  return sum;
}

bool vxlmqxra2_var_values_or_stand_in(vxlmqx_col_t *col, ub4 lw, ub4 n) {
  static ub1 no_values[8];
  if (col->data_vxlmqx_col != nullptr) return true;
  if (col->la_vxlmqx_col == nullptr || lw == 0 ||
      vxlmqxra2_la_bytes(col->la_vxlmqx_col, lw, n) != 0)
    return false;
  col->data_vxlmqx_col = no_values;
  return true;
}

namespace {

template <typename S, typename D>
bool convert_lengths(ub1 *dst, const ub1 *src, ub4 n, ub4 *row) {
  constexpr S kSrcNull = static_cast<S>(~S{0});
  constexpr D kDstNull = static_cast<D>(~D{0});
  for (ub4 i = 0; i < n; i++) {
    S v;
    memcpy(&v, src + static_cast<size_t>(i) * sizeof(S), sizeof(S));
    D out = kDstNull;
    if (v != kSrcNull) {
      if constexpr (sizeof(S) > sizeof(D)) {
        if (v >= kDstNull) {
          *row = i;
          return false;
        }
      }
      out = static_cast<D>(v);
    }
    memcpy(dst + static_cast<size_t>(i) * sizeof(D), &out, sizeof(D));
  }
  return true;
}

template <typename S>
bool convert_lengths_from(ub1 *dst, ub4 dlw, const ub1 *src, ub4 n, ub4 *row) {
  switch (dlw) {
    case 1:
      return convert_lengths<S, ub1>(dst, src, n, row);
    case 2:
      return convert_lengths<S, ub2>(dst, src, n, row);
    case 4:
      return convert_lengths<S, ub4>(dst, src, n, row);
    case 8:
      return convert_lengths<S, ub8>(dst, src, n, row);
    default:
      *row = n;
      return false;
  }
}

}  // namespace

bool vxlmqxra2_la_convert(ub1 *dst, ub4 dlw, const ub1 *src, ub4 slw, ub4 n, ub4 *row) {
  switch (slw) {
    case 1:
      return convert_lengths_from<ub1>(dst, dlw, src, n, row);
    case 2:
      return convert_lengths_from<ub2>(dst, dlw, src, n, row);
    case 4:
      return convert_lengths_from<ub4>(dst, dlw, src, n, row);
    case 8:
      return convert_lengths_from<ub8>(dst, dlw, src, n, row);
    default:
      *row = n;
      return false;
  }
}

ub4 vxlmqxra2_widenable_width(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1) return 0;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_DSB) {
    const ub4 w = reinterpret_cast<const vxlotp_eh_dsb *>(h)->width_vxlotp_eh_dsb;
    return (w >= 1 && w <= 32 && (w & (w - 1)) == 0) ? w : 0;
  }
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER) {
    const auto *i = reinterpret_cast<const vxlotp_eh_inum *>(h);
    const ub4 w = i->width_vxlotp_eh_inum;
    // Unsigned ones too: a host sends them in the narrowest width as it does signed ones, and
    // they are zero-extended (vxlmqxra2_unsigned_values).
    const bool signed_or_not = i->sign_vxlotp_eh_inum == VXLOTP_INUM_SIGNED ||
                               i->sign_vxlotp_eh_inum == VXLOTP_INUM_UNSIGNED;
    return (signed_or_not && w >= 1 && w <= 8 && (w & (w - 1)) == 0) ? w : 0;
  }
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_FLOATING) {
    const ub4 w = reinterpret_cast<const vxlotp_eh_fnum *>(h)->width_vxlotp_eh_fnum;
    return w == 4 || w == 8 ? w : 0;
  }
  return 0;
}

bool vxlmqxra2_floating_values(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  return h != nullptr && ehs->nenc_vxlotp_ehs == 1 && h->type_vxlotp_eh == VXLOTP_ETYPE_FLOATING;
}

void vxlmqxra2_widen_floats(ub1 *dst, const ub1 *src, ub4 n) {
  for (ub4 i = 0; i < n; i++) {
    float f;
    memcpy(&f, src + static_cast<size_t>(i) * sizeof f, sizeof f);
    const double d = f;
    memcpy(dst + static_cast<size_t>(i) * sizeof d, &d, sizeof d);
  }
}

bool vxlmqxra2_narrow_floats(ub1 *dst, const ub1 *src, ub4 n, const ub1 *nullbv, ub8 nullstart,
                             ub4 *row) {
  for (ub4 i = 0; i < n; i++) {
    double d;
    memcpy(&d, src + static_cast<size_t>(i) * sizeof d, sizeof d);
    const bool null = nullbv != nullptr && vxlmqxra2_bv_bittest(nullbv, nullstart + i) != 0;
    const float f = null ? 0.0f : static_cast<float>(d);
    // A NaN stays a NaN; any other value must come back whole, or it would change.
    if (!null && d == d && static_cast<double>(f) != d) {
      *row = i;
      return false;
    }
    memcpy(dst + static_cast<size_t>(i) * sizeof f, &f, sizeof f);
  }
  return true;
}

bool vxlmqxra2_unsigned_values(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  return h != nullptr && ehs->nenc_vxlotp_ehs == 1 && h->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER &&
         reinterpret_cast<const vxlotp_eh_inum *>(h)->sign_vxlotp_eh_inum == VXLOTP_INUM_UNSIGNED;
}

namespace {

template <ub4 W>
using narrow_t =
    std::conditional_t<W == 1, sb1,
                       std::conditional_t<W == 2, sb2, std::conditional_t<W == 4, sb4, sb8>>>;
template <ub4 W>
using unsigned_t =
    std::conditional_t<W == 1, ub1,
                       std::conditional_t<W == 2, ub2, std::conditional_t<W == 4, ub4, ub8>>>;
// The integer of W bytes (at most 8) a value is read as: unsigned ones zero-extend and fit by
// their own range.
template <ub4 W, bool kUnsigned>
using int_t = std::conditional_t<kUnsigned, unsigned_t<W>, narrow_t<W>>;

// The widths are constants here, so each row takes a few moves. Values of 1 to 8 bytes are
// plain integers; wide ones (16, 32) are decimals of signed base-10^9 limbs, least significant
// first, each with the value's sign, so a zero limb extends any of them.
template <ub4 SW, ub4 DW, bool kUnsigned>
void widen_rows(ub1 *dst, const ub1 *src, ub4 n) {
  static_assert(SW < DW);
  for (ub4 i = 0; i < n; i++) {
    const ub1 *s = src + static_cast<size_t>(i) * SW;
    ub1 *d = dst + static_cast<size_t>(i) * DW;
    if constexpr (DW <= 8) {
      int_t<SW, kUnsigned> v;
      memcpy(&v, s, SW);
      const int_t<DW, kUnsigned> w = v;
      memcpy(d, &w, DW);
    } else if constexpr (kUnsigned) {
      // No unsigned value is wider than 8 bytes.
      VXL_UNREACHABLE();
    } else if constexpr (SW <= 8) {
      narrow_t<SW> v;
      memcpy(&v, s, SW);
      const sb4 sign = v < 0 ? -1 : 1;
      ub8 m = v < 0 ? ub8{0} - static_cast<ub8>(static_cast<sb8>(v)) : static_cast<ub8>(v);
      sb4 limbs[DW / 4];
      for (ub4 k = 0; k < DW / 4; k++) {
        limbs[k] = sign * static_cast<sb4>(m % 1000000000u);
        m /= 1000000000u;
      }
      memcpy(d, limbs, DW);
    } else {
      memcpy(d, s, SW);
      memset(d + SW, 0, DW - SW);
    }
  }
}

template <ub4 SW>
bool widen_from(ub1 *dst, ub4 dw, const ub1 *src, ub4 n, bool is_unsigned) {
  const auto to = [&]<ub4 DW>() {
    if constexpr (SW < DW) {
      if constexpr (DW <= 8) {
        if (is_unsigned) {
          widen_rows<SW, DW, true>(dst, src, n);
          return true;
        }
      } else if (is_unsigned) {
        return false;
      }
      widen_rows<SW, DW, false>(dst, src, n);
      return true;
    }
    return false;
  };
  switch (dw) {
    case 2:
      return to.template operator()<2>();
    case 4:
      return to.template operator()<4>();
    case 8:
      return to.template operator()<8>();
    case 16:
      return to.template operator()<16>();
    case 32:
      return to.template operator()<32>();
    default:
      return false;
  }
}

}  // namespace

bool vxlmqxra2_widen_values(ub1 *dst, ub4 dw, const ub1 *src, ub4 sw, ub4 n, bool is_unsigned) {
  switch (sw) {
    case 1:
      return widen_from<1>(dst, dw, src, n, is_unsigned);
    case 2:
      return widen_from<2>(dst, dw, src, n, is_unsigned);
    case 4:
      return widen_from<4>(dst, dw, src, n, is_unsigned);
    case 8:
      return widen_from<8>(dst, dw, src, n, is_unsigned);
    case 16:
      return !is_unsigned && widen_from<16>(dst, dw, src, n, false);
    default:
      return false;
  }
}

namespace {

// A value is checked before it is cut: one that the narrower width cannot hold is never
// written as another. A NULL row's bytes hold no value: it is written as zero.
template <ub4 SW, ub4 DW, bool kUnsigned>
bool narrow_rows(ub1 *dst, const ub1 *src, ub4 n, const ub1 *nullbv, ub8 nullstart, ub4 *row) {
  static_assert(DW < SW && DW <= 16);
  const auto unfit = [&](ub4 i) {
    if (nullbv != nullptr && vxlmqxra2_bv_bittest(nullbv, nullstart + i) != 0) return false;
    *row = i;
    return true;
  };
  for (ub4 i = 0; i < n; i++) {
    const ub1 *s = src + static_cast<size_t>(i) * SW;
    ub1 *d = dst + static_cast<size_t>(i) * DW;
    if constexpr (SW <= 8) {
      int_t<SW, kUnsigned> v;
      memcpy(&v, s, SW);
      if (v < std::numeric_limits<int_t<DW, kUnsigned>>::min() ||
          v > std::numeric_limits<int_t<DW, kUnsigned>>::max()) {
        if (unfit(i)) return false;
        v = 0;
      }
      const int_t<DW, kUnsigned> w = static_cast<int_t<DW, kUnsigned>>(v);
      memcpy(d, &w, DW);
    } else if constexpr (kUnsigned) {
      VXL_UNREACHABLE();
    } else {
      // Limbs past the first four put the value beyond 10^36, which 16 bytes and less cannot
      // hold; the first four sum exactly in 128 bits whatever their signs.
      sb4 limbs[SW / 4];
      memcpy(limbs, s, SW);
      bool fits = true;
      for (ub4 k = 4; k < SW / 4; k++) fits = fits && limbs[k] == 0;
      if constexpr (DW == 16) {
        if (!fits) {
          if (unfit(i)) return false;
          memset(d, 0, DW);
          continue;
        }
        memcpy(d, limbs, DW);
      } else {
        __int128 v = 0;
        for (ub4 k = 4; k-- > 0;) v = v * 1000000000 + limbs[k];
        if (!fits || v < std::numeric_limits<narrow_t<DW>>::min() ||
            v > std::numeric_limits<narrow_t<DW>>::max()) {
          if (unfit(i)) return false;
          v = 0;
        }
        const narrow_t<DW> w = static_cast<narrow_t<DW>>(v);
        memcpy(d, &w, DW);
      }
    }
  }
  return true;
}

template <ub4 SW>
bool narrow_from(ub1 *dst, ub4 dw, const ub1 *src, ub4 n, const ub1 *nullbv, ub8 nullstart,
                 ub4 *row, bool is_unsigned) {
  const auto to = [&]<ub4 DW>() {
    if constexpr (DW < SW && SW <= 8) {
      if (is_unsigned) return narrow_rows<SW, DW, true>(dst, src, n, nullbv, nullstart, row);
    }
    if constexpr (DW < SW) {
      if (!is_unsigned) return narrow_rows<SW, DW, false>(dst, src, n, nullbv, nullstart, row);
    }
    *row = n;
    return false;
  };
  switch (dw) {
    case 1:
      return to.template operator()<1>();
    case 2:
      return to.template operator()<2>();
    case 4:
      return to.template operator()<4>();
    case 8:
      return to.template operator()<8>();
    case 16:
      return to.template operator()<16>();
    default:
      *row = n;
      return false;
  }
}

}  // namespace

bool vxlmqxra2_narrow_values(ub1 *dst, ub4 dw, const ub1 *src, ub4 sw, ub4 n, const ub1 *nullbv,
                             ub8 nullstart, ub4 *row, bool is_unsigned) {
  switch (sw) {
    case 2:
      return narrow_from<2>(dst, dw, src, n, nullbv, nullstart, row, is_unsigned);
    case 4:
      return narrow_from<4>(dst, dw, src, n, nullbv, nullstart, row, is_unsigned);
    case 8:
      return narrow_from<8>(dst, dw, src, n, nullbv, nullstart, row, is_unsigned);
    case 16:
      return narrow_from<16>(dst, dw, src, n, nullbv, nullstart, row, is_unsigned);
    case 32:
      return narrow_from<32>(dst, dw, src, n, nullbv, nullstart, row, is_unsigned);
    default:
      *row = n;
      return false;
  }
}

bool vxlmqxra2_dsb_exp(const vxlotp_ehs *ehs, sb4 *exp) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1 || h->type_vxlotp_eh != VXLOTP_ETYPE_DSB)
    return false;
  *exp = reinterpret_cast<const vxlotp_eh_dsb *>(h)->exp_vxlotp_eh_dsb;
  return true;
}

bool vxlmqxra2_exact_exp(const vxlotp_ehs *ehs, sb4 *exp) {
  if (vxlmqxra2_dsb_exp(ehs, exp)) return true;
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1 || h->type_vxlotp_eh != VXLOTP_ETYPE_INTEGER ||
      reinterpret_cast<const vxlotp_eh_inum *>(h)->sign_vxlotp_eh_inum != VXLOTP_INUM_SIGNED ||
      vxlmqxra2_widenable_width(ehs) == 0)
    return false;
  *exp = 0;
  return true;
}

namespace {

// Wide decimals of 16 bytes hold four limbs of nine digits at most: every value of the forms
// but a 32-byte one lies within 10^36 in magnitude, which 128 bits hold with room for one more
// power of ten (read_decimal takes 32 bytes whose upper limbs are zero; rescaling reads them
// whole, read_wide).
constexpr __int128 kWideTop = static_cast<__int128>(1000000000000000000ll) * 1000000000000000000ll;

bool read_decimal(const ub1 *s, ub4 w, __int128 *v) {
  switch (w) {
    case 1:
      *v = static_cast<sb1>(s[0]);
      return true;
    case 2: {
      sb2 x;
      memcpy(&x, s, 2);
      *v = x;
      return true;
    }
    case 4: {
      sb4 x;
      memcpy(&x, s, 4);
      *v = x;
      return true;
    }
    case 8: {
      sb8 x;
      memcpy(&x, s, 8);
      *v = x;
      return true;
    }
    default: {
      sb4 limbs[8];
      memcpy(limbs, s, w);
      for (ub4 k = 4; k < w / 4; k++)
        if (limbs[k] != 0) return false;
      __int128 x = 0;
      for (ub4 k = 4; k-- > 0;) x = x * 1000000000 + limbs[k];
      *v = x;
      return true;
    }
  }
}

bool write_decimal(ub1 *d, ub4 w, __int128 v) {
  const auto put = [&]<typename T>(T) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    const T x = static_cast<T>(v);
    memcpy(d, &x, sizeof(T));
    return true;
  };
  switch (w) {
    case 1:
      return put(sb1{});
    case 2:
      return put(sb2{});
    case 4:
      return put(sb4{});
    case 8:
      return put(sb8{});
    default: {
      if (v <= -kWideTop || v >= kWideTop) return false;
      const sb4 sign = v < 0 ? -1 : 1;
      __int128 m = v < 0 ? -v : v;
      sb4 limbs[8] = {};
      for (ub4 k = 0; k < 4; k++) {
        limbs[k] = sign * static_cast<sb4>(m % 1000000000);
        m /= 1000000000;
      }
      memcpy(d, limbs, w);
      return true;
    }
  }
}

bool decimal_width(ub4 w) {
  return w == 1 || w == 2 || w == 4 || w == 8 || w == 16 || w == 32;
}

// A decimal of up to 72 digits, what 32 bytes hold past the 128 bits of the narrower forms: its
// magnitude in base-10^9 limbs (least significant first) and its sign.
struct WideMagnitude {
  ub4 limb[8];
  bool negative;
};

constexpr ub4 kLimbBase = 1000000000;

// False for 32 bytes whose limbs are no such value: one past 10^9 in magnitude, or limbs of
// both signs.
bool read_wide(const ub1 *s, ub4 w, WideMagnitude *x) {
  *x = {};
  if (w != 32) {
    __int128 v = 0;
    if (!read_decimal(s, w, &v)) return false;
    x->negative = v < 0;
    unsigned __int128 m =
        v < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
              : static_cast<unsigned __int128>(v);
    for (ub4 k = 0; k < 8 && m != 0; k++, m /= kLimbBase)
      x->limb[k] = static_cast<ub4>(m % kLimbBase);
    return true;
  }
  sb4 limbs[8];
  memcpy(limbs, s, sizeof limbs);
  sb4 sign = 0;
  for (ub4 k = 0; k < 8; k++) {
    const sb4 l = limbs[k];
    if (l == 0) continue;
    if (l <= -static_cast<sb4>(kLimbBase) || l >= static_cast<sb4>(kLimbBase)) return false;
    const sb4 ls = l < 0 ? -1 : 1;
    if (sign != 0 && ls != sign) return false;
    sign = ls;
    x->limb[k] = static_cast<ub4>(l < 0 ? -l : l);
  }
  x->negative = sign < 0;
  return true;
}

bool wide_is_zero(const WideMagnitude &x) {
  for (ub4 l : x.limb)
    if (l != 0) return false;
  return true;
}

ub4 pow10_below_limb(ub4 r) {
  ub4 p = 1;
  while (r-- > 0) p *= 10;
  return p;
}

// x times 10^e; false when 72 digits cannot hold it.
bool wide_scale_up(WideMagnitude *x, sb4 e) {
  if (wide_is_zero(*x)) return true;
  const ub4 q = static_cast<ub4>(e) / 9, r = static_cast<ub4>(e) % 9;
  if (q >= 8) return false;
  for (ub4 k = 8 - q; k < 8; k++)
    if (x->limb[k] != 0) return false;
  for (ub4 k = 8; k-- > q;) x->limb[k] = x->limb[k - q];
  for (ub4 k = 0; k < q; k++) x->limb[k] = 0;
  const ub8 p = pow10_below_limb(r);
  ub8 carry = 0;
  for (ub4 &l : x->limb) {
    const ub8 t = l * p + carry;
    l = static_cast<ub4>(t % kLimbBase);
    carry = t / kLimbBase;
  }
  return carry == 0;
}

// x divided by 10^e; false when that loses a digit.
bool wide_scale_down(WideMagnitude *x, sb4 e) {
  if (wide_is_zero(*x)) return true;
  const ub4 q = static_cast<ub4>(e) / 9, r = static_cast<ub4>(e) % 9;
  if (q >= 8) return false;
  for (ub4 k = 0; k < q; k++)
    if (x->limb[k] != 0) return false;
  for (ub4 k = 0; k + q < 8; k++) x->limb[k] = x->limb[k + q];
  for (ub4 k = 8 - q; k < 8; k++) x->limb[k] = 0;
  const ub8 p = pow10_below_limb(r);
  ub8 rem = 0;
  for (ub4 k = 8; k-- > 0;) {
    const ub8 t = rem * kLimbBase + x->limb[k];
    x->limb[k] = static_cast<ub4>(t / p);
    rem = t % p;
  }
  return rem == 0;
}

bool write_wide(ub1 *d, ub4 w, const WideMagnitude &x) {
  if (w == 32) {
    sb4 limbs[8];
    for (ub4 k = 0; k < 8; k++)
      limbs[k] = x.negative ? -static_cast<sb4>(x.limb[k]) : static_cast<sb4>(x.limb[k]);
    memcpy(d, limbs, sizeof limbs);
    return true;
  }
  for (ub4 k = 4; k < 8; k++)
    if (x.limb[k] != 0) return false;
  __int128 v = 0;
  for (ub4 k = 4; k-- > 0;) v = v * kLimbBase + x.limb[k];
  return write_decimal(d, w, x.negative ? -v : v);
}

}  // namespace

bool vxlmqxra2_rescale_values(ub1 *dst, ub4 dw, sb4 de, const ub1 *src, ub4 sw, sb4 se, ub4 n,
                              const ub1 *nullbv, ub8 nullstart, ub4 *row) {
  const sb4 e = se > de ? se - de : de - se;
  // Past 37 powers no value but 0 survives the change; 0 is written as it is.
  if (!decimal_width(dw) || !decimal_width(sw)) {
    *row = n;
    return false;
  }
  __int128 p = 1;
  for (sb4 k = 0; k < std::min(e, 37); k++) p *= 10;
  for (ub4 i = 0; i < n; i++) {
    ub1 *d = dst + static_cast<size_t>(i) * dw;
    if (nullbv != nullptr && vxlmqxra2_bv_bittest(nullbv, nullstart + i) != 0) {
      memset(d, 0, dw);
      continue;
    }
    if (sw == 32 || dw == 32) {
      // Up to 72 digits: past the 128 bits below, in limbs.
      WideMagnitude x;
      const bool fits = read_wide(src + static_cast<size_t>(i) * sw, sw, &x) &&
                        (se > de   ? wide_scale_up(&x, e)
                         : se < de ? wide_scale_down(&x, e)
                                   : true) &&
                        write_wide(d, dw, x);
      if (!fits) {
        *row = i;
        return false;
      }
      continue;
    }
    __int128 v = 0;
    bool fits = read_decimal(src + static_cast<size_t>(i) * sw, sw, &v);
    if (fits && v != 0 && se > de) {
      fits = e <= 37 && v < kWideTop * 10 / p && v > -kWideTop * 10 / p;
      if (fits) v *= p;
    } else if (fits && v != 0 && se < de) {
      fits = e <= 37 && v % p == 0;  // digits would be lost
      if (fits) v /= p;
    }
    if (!fits || !write_decimal(d, dw, v)) {
      *row = i;
      return false;
    }
  }
  return true;
}

ub4 vxlmqxra2_code_width(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1 || h->type_vxlotp_eh != VXLOTP_ETYPE_DICT) return 0;
  switch (reinterpret_cast<const vxlotp_eh_dict *>(h)->dictwt_vxlotp_eh_dict) {
    case VXLOTPDT_DICTWT_1_0:
      return 1;
    case VXLOTPDT_DICTWT_2_0:
      return 2;
    case VXLOTPDT_DICTWT_4_0:
      return 4;
    case VXLOTPDT_DICTWT_8_0:
      return 8;
    default:
      return 0;
  }
}

ub4 vxlmqxra2_dict_layout(const vxlotp_ehs *ehs) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1 || h->type_vxlotp_eh != VXLOTP_ETYPE_DICT) return 0;
  const ub4 l = reinterpret_cast<const vxlotp_eh_dict *>(h)->dictwt_vxlotp_eh_dict;
  return l > VXLOTPDT_DICTWT_INVAL && l < VXLOTPDT_DICTWT_MAX ? l : 0;
}

bool vxlmqxra2_dict_convert(ub1 *dst, ub4 dl, const ub1 *src, ub4 sl, ub4 n, ub4 *row) {
  if (dl <= VXLOTPDT_DICTWT_INVAL || dl >= VXLOTPDT_DICTWT_MAX || sl <= VXLOTPDT_DICTWT_INVAL ||
      sl >= VXLOTPDT_DICTWT_MAX) {
    *row = n;
    return false;
  }
  const ub4 dc = static_cast<ub4>(vxlotpdt_dictwt_code_size[dl]);
  const ub4 ds = static_cast<ub4>(vxlotpdt_dictwt_subcode_size[dl]);
  const ub4 sc = static_cast<ub4>(vxlotpdt_dictwt_code_size[sl]);
  const ub4 ss = static_cast<ub4>(vxlotpdt_dictwt_subcode_size[sl]);
  for (ub4 i = 0; i < n; i++)
    if (!vxlotpdt_convert_record(dst + static_cast<size_t>(i) * (dc + ds), dc, ds,
                                 src + static_cast<size_t>(i) * (sc + ss), sc, ss)) {
      *row = i;
      return false;
    }
  return true;
}

bool vxlmqxra2_dict_convert_nulls(ub1 *dst, ub4 dl, const ub1 *src, ub4 sl, ub4 n,
                                  const ub1 *nullbv, ub8 nullstart, ub4 *row) {
  if (nullbv == nullptr || dl <= VXLOTPDT_DICTWT_INVAL || dl >= VXLOTPDT_DICTWT_MAX ||
      sl <= VXLOTPDT_DICTWT_INVAL || sl >= VXLOTPDT_DICTWT_MAX)
    return vxlmqxra2_dict_convert(dst, dl, src, sl, n, row);
  const size_t db = static_cast<size_t>(vxlotpdt_dictwt_bytes[dl]);
  const size_t sb = static_cast<size_t>(vxlotpdt_dictwt_bytes[sl]);
  // Runs of rows that are not NULL convert in one call each.
  for (ub4 i = 0; i < n;) {
    if (vxlmqxra2_bv_bittest(nullbv, nullstart + i)) {
      memset(dst + i * db, 0xFF, db);
      i++;
      continue;
    }
    ub4 end = i + 1;
    while (end < n && !vxlmqxra2_bv_bittest(nullbv, nullstart + end)) end++;
    ub4 bad = 0;
    if (!vxlmqxra2_dict_convert(dst + i * db, dl, src + i * sb, sl, end - i, &bad)) {
      *row = i + bad;
      return false;
    }
    i = end;
  }
  return true;
}

ub4 vxlmqxra2_widen_key(ub1 *dst, ub4 dw, const ub1 *src, const vxlotp_ehs *e, ub4 n) {
  if (const ub4 cw = vxlmqxra2_code_width(e); cw != 0) {
    ub4 row = 0;
    return cw < dw && vxlmqxra2_la_convert(dst, dw, src, cw, n, &row) ? cw : 0;
  }
  const ub4 vw = vxlmqxra2_widenable_width(e);
  if (vxlmqxra2_floating_values(e)) {
    if (vw != 4 || dw != 8) return 0;
    vxlmqxra2_widen_floats(dst, src, n);
    return vw;
  }
  return vw != 0 && vw < dw &&
                 vxlmqxra2_widen_values(dst, dw, src, vw, n, vxlmqxra2_unsigned_values(e))
             ? vw
             : 0;
}

ub4 vxlmqxra2_padded_form(const vxlotp_ehs *ehs, ub4 *mw) {
  const vxlotp_eh *h = vxlotp_ehs_top(ehs);
  if (h == nullptr || ehs->nenc_vxlotp_ehs != 1 || h->type_vxlotp_eh != VXLOTP_ETYPE_PVAR) return 0;
  const auto *p = reinterpret_cast<const vxlotp_eh_pvar *>(h);
  const ub4 lw = p->length_width_vxlotp_eh_pvar;
  if (lw != 1 && lw != 2 && lw != 4 && lw != 8) return 0;
  *mw = p->max_width_vxlotp_eh_pvar;
  return lw;
}

vxlotp_ehs *vxlmqxra2_unpadded_stack(void *mem, const vxlotp_ehs *e, ub4 lw) {
  ub4 mw = 0;
  if (vxlmqxra2_padded_form(e, &mw) == 0) return nullptr;
  const auto *pv = reinterpret_cast<const vxlotp_eh_pvar *>(vxlotp_ehs_top(e));
  const size_t head = vxlmqxra2_unpadded_stack_bytes - sizeof(vxlotp_eh_var);
  auto *var = reinterpret_cast<vxlotp_eh_var *>(static_cast<ub1 *>(mem) + head);
  memset(static_cast<void *>(var), 0, sizeof(*var));
  vxlotp_eh_var_init(var, VXLOTP_RAW_INV, 0, mw, static_cast<vxlotp_la_width>(lw), 0,
                     pv->charset_id_vxlotp_eh_pvar);
  var->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = pv->hdr_vxlotp_eh_pvar.has_nulls_vxlotp_eh;
  auto *shown = static_cast<vxlotp_ehs *>(mem);
  shown->nenc_vxlotp_ehs = 1;
  shown->padding_vxlotp_ehs = 0;
  shown->width_vxlotp_ehs = 0;  // as every stack of variable-length values
  shown->encs_vxlotp_ehs[0] = &var->hdr_vxlotp_eh_var;
  return shown;
}

namespace {

// A length is checked before its bytes are copied: the slots come from the host.
template <typename S, typename D>
bool convert_slots(ub1 *dst, ub4 dmw, const ub1 *src, ub4 smw, ub4 n, ub4 *row) {
  constexpr S kSrcNull = static_cast<S>(~S{0});
  constexpr D kDstNull = static_cast<D>(~D{0});
  const size_t ss = sizeof(S) + static_cast<size_t>(smw), ds = sizeof(D) + static_cast<size_t>(dmw);
  const ub8 longest = std::min<ub8>(std::min<ub8>(smw, dmw), static_cast<ub8>(kDstNull) - 1);
  for (ub4 i = 0; i < n; i++) {
    const ub1 *s = src + static_cast<size_t>(i) * ss;
    ub1 *d = dst + static_cast<size_t>(i) * ds;
    S v;
    memcpy(&v, s, sizeof(S));
    D out = kDstNull;
    size_t len = 0;
    if (v != kSrcNull) {
      if (static_cast<ub8>(v) > longest) {
        *row = i;
        return false;
      }
      out = static_cast<D>(v);
      len = static_cast<size_t>(v);
    }
    memcpy(d, &out, sizeof(D));
    memcpy(d + sizeof(D), s + sizeof(S), len);
    memset(d + sizeof(D) + len, 0, dmw - len);
  }
  return true;
}

template <typename S>
bool convert_slots_from(ub1 *dst, ub4 dlw, ub4 dmw, const ub1 *src, ub4 smw, ub4 n, ub4 *row) {
  switch (dlw) {
    case 1:
      return convert_slots<S, ub1>(dst, dmw, src, smw, n, row);
    case 2:
      return convert_slots<S, ub2>(dst, dmw, src, smw, n, row);
    case 4:
      return convert_slots<S, ub4>(dst, dmw, src, smw, n, row);
    case 8:
      return convert_slots<S, ub8>(dst, dmw, src, smw, n, row);
    default:
      *row = n;
      return false;
  }
}

}  // namespace

bool vxlmqxra2_pad_convert(ub1 *dst, ub4 dlw, ub4 dmw, const ub1 *src, ub4 slw, ub4 smw, ub4 n,
                           ub4 *row) {
  switch (slw) {
    case 1:
      return convert_slots_from<ub1>(dst, dlw, dmw, src, smw, n, row);
    case 2:
      return convert_slots_from<ub2>(dst, dlw, dmw, src, smw, n, row);
    case 4:
      return convert_slots_from<ub4>(dst, dlw, dmw, src, smw, n, row);
    case 8:
      return convert_slots_from<ub8>(dst, dlw, dmw, src, smw, n, row);
    default:
      *row = n;
      return false;
  }
}

bool vxlmqxra2_unpad_convert(ub1 *la, ub4 dlw, ub1 *vals, const ub1 *src, ub4 slw, ub4 smw, ub4 n,
                             const ub1 *nulls, ub8 nulls_start, ub4 *row) {
  if ((slw != 1 && slw != 2 && slw != 4 && slw != 8) ||
      (dlw != 1 && dlw != 2 && dlw != 4 && dlw != 8)) {
    *row = n;
    return false;
  }
  const ub8 src_null = slw == 8 ? ~ub8{0} : (ub8{1} << (8 * slw)) - 1;
  const ub8 dst_null = dlw == 8 ? ~ub8{0} : (ub8{1} << (8 * dlw)) - 1;
  const size_t slot = static_cast<size_t>(slw) + smw;
  size_t off = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub1 *s = src + i * slot;
    ub8 len = 0;
    memcpy(&len, s, slw);  // little-endian: the low bytes
    const bool null =
        len == src_null || (nulls != nullptr && vxlmqxra2_bv_bittest(nulls, nulls_start + i));
    if (!null && (len > smw || len >= dst_null)) {
      *row = i;
      return false;
    }
    const ub8 entry = null ? dst_null : len;
    memcpy(la + static_cast<size_t>(i) * dlw, &entry, dlw);
    if (null) continue;
    memcpy(vals + off, s + slw, static_cast<size_t>(len));
    off += static_cast<size_t>(len);
  }
  return true;
}

bool vxlmqxra2_pad_values(ub1 *dst, ub4 dlw, ub4 dmw, ub1 *nulls, const ub1 *la, ub4 slw,
                          const ub1 *vals, ub4 n, ub4 *row) {
  if ((slw != 1 && slw != 2 && slw != 4 && slw != 8) ||
      (dlw != 1 && dlw != 2 && dlw != 4 && dlw != 8)) {
    *row = n;
    return false;
  }
  const ub8 dst_null = dlw == 8 ? ~ub8{0} : (ub8{1} << (8 * dlw)) - 1;
  const size_t slot = static_cast<size_t>(dlw) + dmw;
  const size_t nbytes = (static_cast<size_t>(n) + 7) / 8;
  memset(nulls - nbytes, 0, nbytes);
  size_t off = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub8 len = vxlmqxra2_la_get(la, slw, i);
    const bool null = len == ~ub8{0};
    if (!null && (len > dmw || len >= dst_null)) {
      *row = i;
      return false;
    }
    ub1 *d = dst + i * slot;
    const ub8 prefix = null ? dst_null : len;
    memcpy(d, &prefix, dlw);
    const size_t bytes = null ? 0 : static_cast<size_t>(len);
    memcpy(d + dlw, vals + off, bytes);
    memset(d + dlw + bytes, 0, dmw - bytes);
    off += bytes;
    if (null) vxlmqxra2_bv_bitsetval(nulls, i, 1);
  }
  return true;
}

bool vxlmqxra2_col_holds(const vxlmqxra2_t *ra, ub4 pos, const vxlotp_ehs *e) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr || ra == nullptr || pos >= ra->n_cols_vxlmqxra2) return false;
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[pos];
  if (top->has_nulls_vxlotp_eh && !c->is_nullable_vxlmqxra2_column) return false;
  // Variable-length values keep their lengths in the column's length array.
  if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) return has_la(c);
  // A column laid out for lengths keeps no NULL bits: fixed-width values (an input column the
  // plan calls variable-length) do not fit its tiles.
  if (has_la(c)) return false;
  return e->width_vxlotp_ehs <= c->max_width_bits_vxlmqxra2_column;
}

int vxlmqxra2_check_sizes(ub4 n_rows, ub4 n_cols, ub4 n_buffers, ub8 total_tile_size) {
  const char *why = nullptr;
  if (n_buffers == 0 || (n_buffers & (n_buffers - 1)) != 0) {
    why = "buffer count is not a power of two";
  } else if (n_rows == 0) {
    why = "tile row count is 0";
  } else if (n_cols == 0 || n_cols > 0xFFFFu) {
    why = "column count is out of range";
  } else if (total_tile_size > VXLMQXRA2_DMEM_SIZE ||
             static_cast<ub8>(n_buffers) * total_tile_size > VXLMQXRA2_DMEM_SIZE) {
    why = "tile space does not fit the core's scratch memory";
  }
  if (why == nullptr) return RT_OK;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Relation accessor refused: %s (rows %u, columns %u, buffers %u, tile bytes %llu)",
              why, n_rows, n_cols, n_buffers, static_cast<unsigned long long>(total_tile_size));
  return RT_ERR_BADPARAM;
}

int vxlmqxra2_create_allocator(vxlmrtms_t **allocator, ub4 unit_size) {
  vxlmrtms_ub_t *ub = nullptr;
  vxlmrtms_ub_create(&ub, unit_size);
  *allocator = ub != nullptr ? &ub->base_vxlmrtms_ub_t : nullptr;
  if (ub != nullptr) return RT_OK;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Accessor refused: no memory for its allocator");
  return RT_ERR_MEM;
}

int vxlmqxra2_init(vxlmqxra2_t *ra, vxlmqxra2_types_t type, vxlmqxra2_ctx_t *ctx, ub4 n_rows,
                   ub2 n_cols, ub4 n_buffers, ub8 total_tile_size) {
  // Every field not set below starts at zero (no tiles, rings, length buffers or extensions).
  memset(ra, 0, sizeof(*ra));
  const int rc = vxlmqxra2_create_allocator(&ra->allocator_vxlmqxra2, VXLMQXRA2_ALLOCATOR_UNIT);
  if (rc != RT_OK) return rc;
  ra->type_vxlmqxra2 = type;
  ra->ctx_vxlmqxra2 = ctx;
  ra->n_rows_vxlmqxra2 = n_rows;
  ra->n_cols_vxlmqxra2 = n_cols;
  ra->n_buffers_vxlmqxra2 = n_buffers;
  ra->total_tile_size_vxlmqxra2 = total_tile_size;
  ra->stats_vxlmqxra2 = reinterpret_cast<vxlmqxra2_stats_t *>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_stats_t), "rav2:stats"));
  memset(ra->stats_vxlmqxra2, 0, sizeof(vxlmqxra2_stats_t));
  ra->stats_vxlmqxra2->typeofra = type;
  ra->cols_vxlmqxra2 = reinterpret_cast<vxlmqxra2_column_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_column_t) * n_cols, "rav2:columns"));
  memset(ra->cols_vxlmqxra2, 0, sizeof(vxlmqxra2_column_t) * n_cols);
  auto *plat = reinterpret_cast<vxlmqxra2_plat_t *>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_plat_t), "rav2:posix:plat"));
  plat->selrows_vxlmqxra2_plat = nullptr;
  plat->cur_cnkv_vxlmqxra2_plat = nullptr;
  ra->platform_vxlmqxra2 = plat;
  return RT_OK;
}

vxlmqxra2_t *vxlmqxra2_create_record(vxlmrtms_t *allocator, size_t record_size, const char *tag,
                                     vxlmqxra2_types_t type, vxlmqxra2_ctx_t *ctx, ub4 n_rows,
                                     ub2 n_cols, ub4 n_buffers, ub8 total_tile_size, int *rc) {
  *rc = vxlmqxra2_check_sizes(n_rows, n_cols, n_buffers, total_tile_size);
  if (*rc != RT_OK) return nullptr;
  ub1 *record = vxlmqxra2_alloc(allocator, record_size, tag);
  memset(record, 0, record_size);
  auto *ra = reinterpret_cast<vxlmqxra2_t *>(record);
  *rc = vxlmqxra2_init(ra, type, ctx, n_rows, n_cols, n_buffers, total_tile_size);
  return *rc == RT_OK ? ra : nullptr;
}

ub4 vxlmqxra2_setup_column(vxlmqxra2_t *ra, ub4 cid, ub8 max_width_bits, ub8 buf_size,
                           boolean persist, boolean is_nullable, vxlmqxra2_column_type_t type,
                           vxlocoty_metadata_type length) {
  ub4 slot;
  switch (type) {
    case VXLMQXRA2_COLUMN_TYPE_COL:
    case VXLMQXRA2_COLUMN_TYPE_BUCKET:
      slot = ra->n_coltype_cols_vxlmqxra2++;
      break;
    case VXLMQXRA2_COLUMN_TYPE_BV:
    case VXLMQXRA2_COLUMN_TYPE_HASH:
      slot = ra->n_cols_vxlmqxra2 - 1u;
      break;
    default:
      VXL_UNREACHABLE();
  }
  if (slot >= ra->n_cols_vxlmqxra2) VXL_UNREACHABLE();
  vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[slot];
  c->cid_vxlmqxra2_column = cid;
  c->bid_vxlmqxra2_column = cid - 1;
  c->cnkvidx_vxlmqxra2_column = 0xFFFFFFFFu;
  c->max_width_bits_vxlmqxra2_column = max_width_bits;
  c->buf_size_vxlmqxra2_column = buf_size;
  c->data_size_vxlmqxra2_column = 0;
  c->persist_vxlmqxra2_column = persist;
  c->is_nullable_vxlmqxra2_column = is_nullable;
  c->type_vxlmqxra2_column = type;
  c->length_vxlmqxra2_column = length;
  c->la_vxlmqxra2_column = nullptr;
  c->plan_la_width_vxlmqxra2_column = 0;
  c->plan_value_width_vxlmqxra2_column = 0;
  c->plan_is_dsb_vxlmqxra2_column = FALSE;
  c->plan_is_float_vxlmqxra2_column = FALSE;
  c->plan_dsb_exp_vxlmqxra2_column = 0;
  c->plan_is_unsigned_vxlmqxra2_column = FALSE;
  c->plan_kind_only_vxlmqxra2_column = FALSE;
  c->plan_pad_width_vxlmqxra2_column = 0;
  c->plan_pad_la_width_vxlmqxra2_column = 0;
  c->plan_pad_slot_vxlmqxra2_column = FALSE;
  c->plan_dictwt_vxlmqxra2_column = 0;
  if ((type == VXLMQXRA2_COLUMN_TYPE_COL || type == VXLMQXRA2_COLUMN_TYPE_BUCKET) &&
      has_length_metadata(c))
    ra->n_la_cols_vxlmqxra2++;
  switch (ra->type_vxlmqxra2) {
    case VXLMQXRA2_TYPES_READ:
      if (type != VXLMQXRA2_COLUMN_TYPE_HASH && ra->setup_column_fp_vxlmqxra2 != nullptr)
        ra->setup_column_fp_vxlmqxra2(ra, slot);
      break;
    case VXLMQXRA2_TYPES_WRITE:
      c->la_vxlmqxra2_column = reinterpret_cast<ub1 **>(
          vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(ub1 *), "rav2:write_tile_la"));
      *c->la_vxlmqxra2_column = nullptr;
      break;
    default:
      break;
  }
  return slot;
}

void vxlmqxra2_set_total_tile_size(vxlmqxra2_t *ra, ub8 size) {
  ra->total_tile_size_vxlmqxra2 = size;
}

int vxlmqxra2_rb_create(vxlmqxra2_rb_t **rb, ub4 size, vxlmrtms_t *allocator) {
  auto *r = reinterpret_cast<vxlmqxra2_rb_t *>(
      vxlmqxra2_alloc(allocator, sizeof(vxlmqxra2_rb_t), "rav2:rb"));
  r->buffer_vxlmqxra2_rb = reinterpret_cast<void **>(
      vxlmqxra2_alloc(allocator, sizeof(void *) * size, "rav2:rb:buffer"));
  r->size_vxlmqxra2_rb = size;
  r->count_vxlmqxra2_rb = r->head_vxlmqxra2_rb = r->tail_vxlmqxra2_rb = r->cur_idx_vxlmqxra2_rb = 0;
  *rb = r;
  return RT_OK;
}

void vxlmqxra2_rb_destroy(vxlmqxra2_rb_t *) {}

int vxlmqxra2_start(vxlmqxra2_t *ra) {
  vxlmrtms_t *scratch = vxlmqxrm2_get_scratch_alloc(ra->ctx_vxlmqxra2);
  const ub4 nb = ra->n_buffers_vxlmqxra2;
  const ub8 space = tile_space_bytes(ra, ra->total_tile_size_vxlmqxra2);
  // Everything this start takes from the scratch allocator, checked before the first request.
  const ub8 need = space + 2 * (sizeof(vxlmqxra2_rb_t) + sizeof(void *) * nb + 16) +
                   nb * (sizeof(vxlmqxra2_tile_t) + sizeof(void *) + 16) + 64;
  if (!fits_allocator(scratch, need)) {
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Relation accessor refused: tile space of %llu bytes does not fit the scratch memory",
        static_cast<unsigned long long>(space));
    return RT_ERR_BADPARAM;
  }
  vxlmqxra2_rb_create(&ra->buffers_vxlmqxra2, nb, scratch);
  vxlmqxra2_ext_sharing_t *sh = &ra->sharing_vxlmqxra2;
  if (sh->is_remote_commit &&
      sh->commit_type == VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_NEXT && sh->out_rb == nullptr)
    vxlmqxra2_rb_create(&sh->out_rb, nb, scratch);
  if (sh->is_remote_get) {
    if (sh->parent_ra == nullptr || sh->parent_ra->sharing_vxlmqxra2.out_rb == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Relation accessor refused: sharing accessor without a started parent");
      return RT_ERR_BADPARAM;
    }
    sh->in_rb = sh->parent_ra->sharing_vxlmqxra2.out_rb;
    return RT_OK;
  }
  if (!make_tile_space(ra, scratch, space)) return RT_ERR_MEM;
  ra->tiles_vxlmqxra2 = reinterpret_cast<vxlmqxra2_tile_t **>(
      vxlmqxra2_alloc(scratch, sizeof(vxlmqxra2_tile_t *) * nb, "rav2:tiles"));
  for (ub4 b = 0; b < nb; b++) {
    auto *t = reinterpret_cast<vxlmqxra2_tile_t *>(
        vxlmqxra2_alloc(scratch, sizeof(vxlmqxra2_tile_t), "rav2:tile"));
    memset(t, 0, sizeof(*t));
    t->bid_vxlmqxra2_tile = b;
    t->id_vxlmqxra2_tile = static_cast<ub1>(b);
    t->write_info_vxlmqxra2_tile.n_rows_vxlmqxra2_write_info = ra->n_rows_vxlmqxra2;
    t->cols_vxlmqxra2_tile = reinterpret_cast<vxlmqx_col_t *>(vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, sizeof(vxlmqx_col_t) * ra->n_cols_vxlmqxra2, "rav2:cols"));
    memset(t->cols_vxlmqxra2_tile, 0, sizeof(vxlmqx_col_t) * ra->n_cols_vxlmqxra2);
    t->own_data_vxlmqxra2_tile = reinterpret_cast<ub1 **>(vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, sizeof(ub1 *) * ra->n_cols_vxlmqxra2, "rav2:own_data"));
    memset(t->own_data_vxlmqxra2_tile, 0, sizeof(ub1 *) * ra->n_cols_vxlmqxra2);
    ra->tiles_vxlmqxra2[b] = t;
    vxlmqxra2_rb_enqueue(ra->buffers_vxlmqxra2, t);
  }
  return RT_OK;
}

namespace {

// Whether the tiles' column buffers, per_tile bytes a tile from `from_offset`, fit the tile
// space; logged when they do not.
bool tiles_fit(const vxlmqxra2_t *ra, ub8 from_offset, ub8 per_tile) {
  if (from_offset + static_cast<ub8>(ra->n_buffers_vxlmqxra2) * per_tile <=
      vxlmrtms_get_size(ra->tile_allocator_vxlmqxra2))
    return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Relation accessor refused: column buffers of %llu bytes exceed the tile size %llu",
              static_cast<unsigned long long>(per_tile),
              static_cast<unsigned long long>(ra->total_tile_size_vxlmqxra2));
  return false;
}

// Carves every tile's buffer of slot s, `size` bytes, from the tile space. With lengths, a
// column with length metadata gets its length arrays (length arrays from the accessor's own
// allocator at 8 bytes a row, so that every length width an encoding may bring fits them, for
// a kind other than READ, whose lengths point into the chunk; prefix-length arrays from the
// tile space) and no NULL area; without, every column that needs one gets its NULL area.
void carve_column(vxlmqxra2_t *ra, ub4 s, ub8 size, bool lengths) {
  vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  const ub4 n_rows = ra->n_rows_vxlmqxra2;
  const bool own_la = ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ;
  for (ub4 b = 0; b < ra->n_buffers_vxlmqxra2; b++) {
    vxlmqx_col_t *d = &ra->tiles_vxlmqxra2[b]->cols_vxlmqxra2_tile[s];
    d->data_vxlmqx_col =
        vxlmqxra2_alloc(ra->tile_allocator_vxlmqxra2, round8(size), "rav2:tile_buffer");
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "Allocated tile for buf=%d, col=%d, ptr=%p, size=%d", static_cast<int>(b),
                static_cast<int>(s), static_cast<void *>(d->data_vxlmqx_col),
                static_cast<int>(size));
    ra->tiles_vxlmqxra2[b]->own_data_vxlmqxra2_tile[s] = d->data_vxlmqx_col;
    d->len_data_vxlmqx_col = d->used_data_vxlmqx_col = static_cast<ub4>(size);
    d->has_nulls_vxlmqx_col = c->is_nullable_vxlmqxra2_column;
    d->la_vxlmqx_col = d->pla_vxlmqx_col = nullptr;
    d->nullbitvec_vxlmqx_col = nullptr;
    d->nullbitvec_startidx_vxlmqx_col = 0;
    if (lengths && has_length_metadata(c)) {
      if (own_la && has_la(c))
        d->la_vxlmqx_col = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, 8ull * n_rows, "rav2:la");
      if (has_pla(c))
        d->pla_vxlmqx_col =
            vxlmqxra2_alloc(ra->tile_allocator_vxlmqxra2, round8(4ull * n_rows + 4), "rav2:pla");
    } else if (needs_null_space(ra, c)) {
      give_null_space(d, size, n_rows);
    }
  }
}

}  // namespace

int vxlmqxra2_allocate_tiles_max(vxlmqxra2_t *ra) {
  const ub4 n_rows = ra->n_rows_vxlmqxra2;
  ub8 per_tile = 0;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    ub8 less = 0;
    if (has_la(c))
      less += 2ull * n_rows;
    else if (c->la_vxlmqxra2_column != nullptr)
      *c->la_vxlmqxra2_column = nullptr;
    if (has_pla(c)) less += 4ull * n_rows;
    if (c->buf_size_vxlmqxra2_column < less ||
        (needs_null_space(ra, c) && !has_length_metadata(c) &&
         c->buf_size_vxlmqxra2_column < null_bytes(n_rows))) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Relation accessor refused: column %u's tile buffer of %llu bytes is too small",
                  c->cid_vxlmqxra2_column,
                  static_cast<unsigned long long>(c->buf_size_vxlmqxra2_column));
      return RT_ERR_BADPARAM;
    }
    c->data_size_vxlmqxra2_column = c->buf_size_vxlmqxra2_column - less;
    per_tile +=
        round8(c->data_size_vxlmqxra2_column) + (has_pla(c) ? round8(4ull * n_rows + 4) : 0);
  }
  if (!tiles_fit(ra, 0, per_tile)) return RT_ERR_BADPARAM;
  vxlmrtms_reset_to_start(ra->tile_allocator_vxlmqxra2);
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
    carve_column(ra, s, ra->cols_vxlmqxra2[s].data_size_vxlmqxra2_column, true);
  return RT_OK;
}

int vxlmqxra2_allocate_tiles(vxlmqxra2_t *ra, ub4 from_offset) {
  ub8 per_tile = 0;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
    per_tile += round8(ra->cols_vxlmqxra2[s].buf_size_vxlmqxra2_column);
  if (!tiles_fit(ra, from_offset, per_tile)) return RT_ERR_BADPARAM;
  vxlmrtms_reset_to_start(ra->tile_allocator_vxlmqxra2);
  vxlmrtms_set_current_offset(ra->tile_allocator_vxlmqxra2, from_offset);
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    c->data_size_vxlmqxra2_column = c->buf_size_vxlmqxra2_column;
    carve_column(ra, s, c->buf_size_vxlmqxra2_column, false);
  }
  return RT_OK;
}

// Bytes of column c's tile buffer for n rows of its widest values: the values (or their NULL
// bits) and what its length and offset arrays take of the buffer as vxlmqxra2_allocate_tiles_max
// counts them, so that every row's value fits at its widest.
static ub8 resized_buf_bytes(const vxlmqxra2_column_t *c, ub4 n) {
  const ub8 lengths = (has_la(c) ? 2ull * n : 0) + (has_pla(c) ? 4ull * n : 0);
  return round8(static_cast<ub8>(n) * ((c->max_width_bits_vxlmqxra2_column + 7) / 8)) +
         round8(null_bytes(n)) + lengths;
}

// Bytes of one of ra's tiles resized to n rows.
static ub8 resized_tile_bytes(const vxlmqxra2_t *ra, ub4 n) {
  ub8 total = 0;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    total += resized_buf_bytes(c, n) + (has_pla(c) ? round8(4ull * n + 4) : 0);
  }
  return total;
}

ub4 vxlmqxra2_max_tile_rows(vxlmqxra2_t *ra, ub4 limit) {
  vxlmrtms_t *scratch = vxlmqxrm2_get_scratch_alloc(ra->ctx_vxlmqxra2);
  ub4 lo = ra->n_rows_vxlmqxra2;
  if (limit <= lo) return lo;
  ub4 hi = limit;
  // The space grows with the rows: the largest count that fits, by halving.
  while (lo < hi) {
    const ub4 mid = lo + (hi - lo + 1) / 2;
    if (fits_allocator(scratch, tile_space_bytes(ra, resized_tile_bytes(ra, mid))))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

void vxlmqxra2_resize_tiles(vxlmqxra2_t *ra, ub4 new_nrows) {
  if (new_nrows <= ra->n_rows_vxlmqxra2) return;
  const ub8 total = resized_tile_bytes(ra, new_nrows);
  vxlmrtms_t *scratch = vxlmqxrm2_get_scratch_alloc(ra->ctx_vxlmqxra2);
  if (!fits_allocator(scratch, tile_space_bytes(ra, total))) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Relation accessor: tiles of %u rows do not fit the scratch memory", new_nrows);
    vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_MEM);
    return;
  }
  ra->n_rows_vxlmqxra2 = new_nrows;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    c->buf_size_vxlmqxra2_column = resized_buf_bytes(c, new_nrows);
  }
  ra->total_tile_size_vxlmqxra2 = total;
  vxlmrtms_bounded_destroy(ra->tile_allocator_vxlmqxra2);
  const ub8 space = tile_space_bytes(ra, total);
  if (!make_tile_space(ra, scratch, space)) {
    vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_MEM);
    return;
  }
  // Carved as at the start, so that variable-length columns get their length arrays again.
  if (vxlmqxra2_allocate_tiles_max(ra) != RT_OK)
    vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_BADPARAM);
}

ub8 vxlmqxra2_utils_get_row_width_and_nrows(vxlmqxra2_t *ra, vxlotp_ehs **ehs, ub4 *n_rows) {
  ub8 width = 0, bucket_bits = 0;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    switch (c->type_vxlmqxra2_column) {
      case VXLMQXRA2_COLUMN_TYPE_HASH:
        width += c->max_width_bits_vxlmqxra2_column;
        break;
      case VXLMQXRA2_COLUMN_TYPE_COL: {
        const vxlotp_ehs *e = ehs[s];
        width += e->width_vxlotp_ehs;
        if (vxlotp_ehs_has_nulls(e)) width += 1;
        break;
      }
      case VXLMQXRA2_COLUMN_TYPE_BUCKET:
        bucket_bits += c->data_size_vxlmqxra2_column * 8;
        break;
      default:
        VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
    }
  }
  ub8 rows = 0;
  const ub8 bits = ra->total_tile_size_vxlmqxra2 * 8;
  if (width > 0 && bits > bucket_bits) rows = (bits - bucket_bits) / width;
  if (rows >= 64) rows &= ~static_cast<ub8>(63);
  *n_rows = rows > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ub4>(rows);
  return width;
}

void vxlmqxra2_utils_calculate_pla(vxlmqxra2_t *ra, vxlotp_ehs **ehs, vxlmqxra2_tile_t *tile,
                                   ub4 n_rows) {
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    if (c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL || !has_pla(c)) continue;
    const ub4 lw = vxlmqxra2_la_width(ehs[s]);
    vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
    if (lw == 0 || d->pla_vxlmqx_col == nullptr || d->la_vxlmqx_col == nullptr) continue;
    // Offsets from the lengths at their own width; a NULL takes no bytes.
    ub4 off = 0;
    for (ub4 i = 0; i <= n_rows; i++) {
      memcpy(d->pla_vxlmqx_col + 4ull * i, &off, 4);
      if (i == n_rows) break;
      ub8 len = vxlmqxra2_la_get(d->la_vxlmqx_col, lw, i);
      if (len != ~0ull) off += static_cast<ub4>(len);
    }
  }
}

void vxlmqxra2_cleanup(vxlmqxra2_t *ra) {
  vxlmqxra2_rb_destroy(ra->buffers_vxlmqxra2);
  if (ra->tile_allocator_vxlmqxra2 != nullptr)
    vxlmrtms_bounded_destroy(ra->tile_allocator_vxlmqxra2);
  ra->tile_allocator_vxlmqxra2 = nullptr;
  if (ra->la_buffers_vxlmqxra2 != nullptr) vxlmrtm_free(ra->la_buffers_vxlmqxra2);
  if (ra->la_n_rows_vxlmqxra2 != nullptr) vxlmrtm_free(ra->la_n_rows_vxlmqxra2);
  vxlmrtms_t *a = ra->allocator_vxlmqxra2;
  ra->allocator_vxlmqxra2 = nullptr;
  // The accessor's record itself may live in this allocator: it goes last.
  if (a != nullptr) vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(a));
}

// ---- Extensions ----

void vxlmqxra2_ext_setup_bvgather(vxlmqxra2_t *ra, vxlmqxra2_t *bv_ra, ub4 bv_colid, boolean slice,
                                  boolean) {
  ra->enabled_exts_vxlmqxra2 |= VXLMQXRA2_EXT_TYPES_BVGATHER;
  ra->bvgather_vxlmqxra2.enabled = TRUE;
  ra->bvgather_vxlmqxra2.slice = slice;
  ra->bvgather_vxlmqxra2.bv_ra = bv_ra;
  ra->bvgather_vxlmqxra2.bv_colid = bv_colid;
  ra->bvgather_vxlmqxra2.manual = TRUE;
}

void vxlmqxra2_ext_setup_sharing(vxlmqxra2_t *ra, vxlmqxra2_t *parent_ra) {
  vxlmqxra2_t *base = parent_ra;
  while (base != nullptr && base->sharing_vxlmqxra2.is_remote_get)
    base = base->sharing_vxlmqxra2.parent_ra;
  if (parent_ra != nullptr) {
    parent_ra->sharing_vxlmqxra2.is_remote_commit = TRUE;
    parent_ra->sharing_vxlmqxra2.commit_type = VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_NEXT;
    parent_ra->sharing_vxlmqxra2.base_ra = base;
  }
  ra->enabled_exts_vxlmqxra2 |= VXLMQXRA2_EXT_TYPES_SHARING;
  ra->sharing_vxlmqxra2.is_remote_get = TRUE;
  ra->sharing_vxlmqxra2.is_remote_commit = TRUE;
  ra->sharing_vxlmqxra2.commit_type = VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_BASE;
  ra->sharing_vxlmqxra2.base_ra = base;
  ra->sharing_vxlmqxra2.parent_ra = parent_ra;
}

namespace {
int refuse_hwpart(const char *who) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "%s: hardware partitioning is not available on this platform", who);
  return RT_ERR_NOTIMPLEMENTED;
}
}  // namespace

int vxlmqxra2_ext_setup_hwpart_radix(vxlmqxra2_t *, ub1, ub1) {
  return refuse_hwpart("vxlmqxra2_ext_setup_hwpart_radix");
}
int vxlmqxra2_ext_setup_hwpart_hash_radix(vxlmqxra2_t *, ub1, ub1) {
  return refuse_hwpart("vxlmqxra2_ext_setup_hwpart_hash_radix");
}
int vxlmqxra2_ext_setup_hwpart_range(vxlmqxra2_t *, vxlmqxra2_ext_hwpart_ranges_t *) {
  return refuse_hwpart("vxlmqxra2_ext_setup_hwpart_range");
}
int vxlmqxra2_ext_setup_hwpart_double_buffering(vxlmqxra2_t *, boolean) {
  return refuse_hwpart("vxlmqxra2_ext_setup_hwpart_double_buffering");
}

void vxlmqxra2_write_set_shared_data(vxlmqxra2_t *ra, void *data) {
  ra->enabled_exts_vxlmqxra2 |= VXLMQXRA2_EXT_TYPES_HTBLSPILL;
  ra->sharing_vxlmqxra2.args_from_build_to_probe = data;
}
void vxlmqxra2_write_reset_shared_data(vxlmqxra2_t *ra) {
  ra->enabled_exts_vxlmqxra2 &= ~static_cast<ub4>(VXLMQXRA2_EXT_TYPES_HTBLSPILL);
  ra->sharing_vxlmqxra2.args_from_build_to_probe = nullptr;
}
