#include "qexec/access/accessor_platform.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/logging.h"
#include "kernel_framework/grpby_args.h"
#include "kernel_framework/hash_kernels.h"
#include "runtime/panic.h"
#include "types/dictionary_layouts.h"
#include "types/string_bridge.h"

void vxlmqxrp2_setup() {}

void vxlmqxrp2_dms_cleanup() {}
void vxlmqxrp2_master_config_memtransfer(vxlmqxrm2_t *, boolean) {}
void vxlmqxrp2_read_trigger_memtransfer_cnkv(vxlmqxra2_t *, boolean) {}
void vxlmqxrp2_read_length_array(vxlmqxra2_t *) {}
void vxlmqxrp2_release_length_array(vxlmqxra2_t *) {}
void vxlmqxrp2_write_prepare_tiles(vxlmqxra2_t *) {}

vxlmqxra2_tile_t *vxlmqxrp2_get_columns(vxlmqxra2_t *ra) {
  return static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_dequeue(ra->buffers_vxlmqxra2));
}

void vxlmqxrp2_write_data(vxlmqxra2_t *, const void *dmem_addr, void *dram_addr, ub8 sz) {
  if (sz > 0) memcpy(dram_addr, dmem_addr, sz);
}

void vxlmqxrp2_write_data_stream(vxlmqxra2_t *ra, const void *dmem_addr, void *dram_addr, ub8 sz) {
  constexpr ub8 kStreamFrom = 4096;
  if (sz < kStreamFrom) {
    vxlmqxrp2_write_data(ra, dmem_addr, dram_addr, sz);
    return;
  }
  auto *to = static_cast<ub1 *>(dram_addr);
  const auto *from = static_cast<const ub1 *>(dmem_addr);
  const ub8 head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  memcpy(to, from, head);
  ub8 at = head;
  for (; at + 64 <= sz; at += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + 48));
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + at), a);
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + at + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + at + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i *>(to + at + 48), d);
  }
  memcpy(to + at, from + at, sz - at);
  // Streaming stores are ordered by no later store: the fence puts them before the commit that
  // hands the rows on.
  _mm_sfence();
}

void vxlmqxrp2_write_enqueue_tile(vxlmqxra2_t *ra, vxlmqxra2_tile_t *tile) {
  vxlmqxra2_rb_enqueue(ra->buffers_vxlmqxra2, tile);
}

void vxlmqxrp2_write_cleanup(vxlmqxra2_t *) {}
void vxlmqxrp2_write_wait_for_done(vxlmqxra2_t *) {}
void vxlmqxrp2_clear_event(vxlmqxra2_t *, vxlmqxra2_tile_t *) {}

#define VXLMQXRP2_UNIMPLEMENTED() \
  vxlgrter_panic_handler(VXLGRTER_CODE_UNIMPLEMENTED, nullptr, __FILE__, __LINE__, __func__)
void vxlmqxrp2_hwpart_init(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}
void vxlmqxrp2_hwpart_read_get_tiles(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}
void vxlmqxrp2_hwpart_read_commit(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}
void vxlmqxrp2_hwpart_config_memtransfer(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}
void vxlmqxrp2_hwpart_finalize(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}
void vxlmqxrp2_hwpart_get_next_part_p(vxlmqxra2_t *) {
  VXLMQXRP2_UNIMPLEMENTED();
}

// ---- Key hashing ----

ub4 vxlmqxra2_hash_width_bits(vxloqc_hash_fn_type hash_fn) {
  return (hash_fn == VXLOQC_HASH_FN_TYPE_WYHASH64 || hash_fn == VXLOQC_HASH_FN_TYPE_MOD) ? 64 : 32;
}

namespace {

int refuse_key(const char *what, ub4 value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Key hashing refused: %s (%u)", what, value);
  return RT_ERR_NOTIMPLEMENTED;
}

// The fixed-width kernels of one hash form, folding or storing a first key.
struct FixedKernels {
  vxlmpr_hash_crc32_fp dict[VXLOTPDT_DICTWT_MAX];  // dictionary layouts by layout value
  vxlmpr_hash_crc32_fp ub1, ub2, ub4, ub8, dsb16, dsb32;
};

// The kernels of one hash form (32-bit CRC-32C or 64-bit wyhash64), by name.
struct HashForm {
  FixedKernels fixed;                     // fold onto the running hash
  FixedKernels first;                     // store the first key's hash
  vxlmpr_hash_crc32_fp varlen[4];         // length entries 1, 2, 4, 8 bytes
  vxlmpr_hash_collation_fp collation[4];  // length prefix 1, 2, 4, 8 bytes
  vxlmpr_hash_varlen_collation_fp varlen_collation[4];
};

#define VXLMQXRA2_FIXED_KERNELS(F)                                                 \
  FixedKernels {                                                                   \
    {nullptr,                                                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_1_0,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_2_0,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_1_1,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_4_0,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_2_1,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_2_2,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_4_1,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_8_0,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_4_2,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_4_4,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_8_1,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_8_2,                                      \
     vxlmpr_hash_##F##_VXLMPR_DTYPE_DICT_8_4},                                     \
        vxlmpr_hash_##F##_VXLMPR_DTYPE_UB1, vxlmpr_hash_##F##_VXLMPR_DTYPE_UB2,    \
        vxlmpr_hash_##F##_VXLMPR_DTYPE_UB4, vxlmpr_hash_##F##_VXLMPR_DTYPE_UB8,    \
        vxlmpr_hash_##F##_VXLMPR_DTYPE_DSB16, vxlmpr_hash_##F##_VXLMPR_DTYPE_DSB32 \
  }
#define VXLMQXRA2_HASH_FORM(F, W)                                                                  \
  HashForm {                                                                                       \
    VXLMQXRA2_FIXED_KERNELS(F), VXLMQXRA2_FIXED_KERNELS(F##_first),                                \
        {vxlmpr_hash_varlen_##F##_ub1, vxlmpr_hash_varlen_##F##_ub2, vxlmpr_hash_varlen_##F##_ub4, \
         vxlmpr_hash_varlen_##F##_ub8},                                                            \
        {vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_##W,                     \
         vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_##W,                     \
         vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB4_VXLMPR_DTYPE_##W,                     \
         vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_##W},                    \
    {                                                                                              \
      vxlmpr_hash_varlen_collation_##F##_ub1, vxlmpr_hash_varlen_collation_##F##_ub2,              \
          vxlmpr_hash_varlen_collation_##F##_ub4, vxlmpr_hash_varlen_collation_##F##_ub8           \
    }                                                                                              \
  }

const HashForm kCrc32 = VXLMQXRA2_HASH_FORM(crc32, UB4);
const HashForm kWyhash64 = VXLMQXRA2_HASH_FORM(wyhash64, UB8);
#undef VXLMQXRA2_HASH_FORM
#undef VXLMQXRA2_FIXED_KERNELS

// first_bytes: 0 to fold onto the running hash; else the key is the tile's first and the hash
// column's first first_bytes bytes are its hashes, stored by a fixed form's _first kernel, or
// zeroed and folded onto by the forms that have none.
int fold(const HashForm &f, vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows, ub4 width,
         const vxlotp_eh *eh, ub1 *wstrbuf, ub8 wstrbuf_size, bool collated, ub8 first_bytes) {
  if (eh == nullptr) return refuse_key("key without encoding", 0);
  const FixedKernels &fx = first_bytes != 0 ? f.first : f.fixed;
  const auto clear = [&] {
    if (first_bytes != 0) memset(hashcol->data_vxlmqx_col, 0, first_bytes);
  };
  if (collated && eh->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
    const auto *v = reinterpret_cast<const vxlotp_eh_var *>(eh);
    const ub4 k = vxlmpr_grpby_latype_of_width(v->lawidth_vxlotp_eh_var);
    if (k >= 4)
      return refuse_key("variable-length key with lengths of this many bytes",
                        v->lawidth_vxlotp_eh_var);
    clear();
    if (f.varlen_collation[k](hashcol, valcol, n_rows, wstrbuf, wstrbuf_size) !=
        VXLMPR_DTYPE_RET_OK)
      return refuse_key("variable-length key cannot be hashed under its collation",
                        v->charset_id_vxlotp_eh_var);
    return RT_OK;
  }
  switch (eh->type_vxlotp_eh) {
    case VXLOTP_ETYPE_PVAR: {
      const auto *p = reinterpret_cast<const vxlotp_eh_pvar *>(eh);
      int k;
      switch (p->length_width_vxlotp_eh_pvar) {
        case VXLOTP_LWIDTH_ONE:
          k = 0;
          break;
        case VXLOTP_LWIDTH_TWO:
          k = 1;
          break;
        case VXLOTP_LWIDTH_FOUR:
          k = 2;
          break;
        case VXLOTP_LWIDTH_EIGHT:
          k = 3;
          break;
        default:
          clear();
          return RT_OK;  // other length widths leave the hash unchanged
      }
      if (vxlostr_get_charset_by_id(p->charset_id_vxlotp_eh_pvar) == nullptr)
        return refuse_key("unknown character set of a padded-string key",
                          p->charset_id_vxlotp_eh_pvar);
      clear();
      if (f.collation[k](hashcol, valcol, n_rows, wstrbuf, wstrbuf_size) != VXLMPR_DTYPE_RET_OK)
        return refuse_key("padded-string key cannot be hashed", p->charset_id_vxlotp_eh_pvar);
      return RT_OK;
    }
    case VXLOTP_ETYPE_DICT: {
      const ub4 wt = reinterpret_cast<const vxlotp_eh_dict *>(eh)->dictwt_vxlotp_eh_dict;
      if (wt == VXLOTPDT_DICTWT_INVAL || wt >= VXLOTPDT_DICTWT_MAX)
        return refuse_key("invalid dictionary layout of a key", wt);
      fx.dict[wt](hashcol, valcol, n_rows);
      return RT_OK;
    }
    default:
      break;
  }
  switch (width) {
    case 0: {
      if (eh->type_vxlotp_eh != VXLOTP_ETYPE_VAR) return refuse_key("key of width 0", 0);
      const ub4 lw = reinterpret_cast<const vxlotp_eh_var *>(eh)->lawidth_vxlotp_eh_var;
      const ub4 k = vxlmpr_grpby_latype_of_width(lw);
      if (k >= 4) return refuse_key("variable-length key with lengths of this many bytes", lw);
      clear();
      f.varlen[k](hashcol, valcol, n_rows);
      return RT_OK;
    }
    case 8:
      fx.ub1(hashcol, valcol, n_rows);
      return RT_OK;
    case 16:
      fx.ub2(hashcol, valcol, n_rows);
      return RT_OK;
    case 32:
      fx.ub4(hashcol, valcol, n_rows);
      return RT_OK;
    case 64:
      fx.ub8(hashcol, valcol, n_rows);
      return RT_OK;
    case 128:
      fx.dsb16(hashcol, valcol, n_rows);
      return RT_OK;
    case 256:
      fx.dsb32(hashcol, valcol, n_rows);
      return RT_OK;
    default:
      return refuse_key("fixed-width key of this many bits", width);
  }
}

}  // namespace

int vxlmqxra2_utils_calculate_crc32(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows,
                                    ub4 column_width_bits, const vxlotp_eh *eh, ub1 *wstrbuf,
                                    ub8 wstrbuf_size) {
  return fold(kCrc32, hashcol, valcol, n_rows, column_width_bits, eh, wstrbuf, wstrbuf_size, false,
              0);
}

int vxlmqxra2_utils_calculate_wyhash64(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows,
                                       ub4 column_width_bits, const vxlotp_eh *eh, ub1 *wstrbuf,
                                       ub8 wstrbuf_size) {
  // The 64-bit kernels have the 32-bit kernels' shape.
  return fold(kWyhash64, hashcol, valcol, n_rows, column_width_bits, eh, wstrbuf, wstrbuf_size,
              false, 0);
}

int vxlmqxra2_utils_calculate_fakehash(vxlmqx_col_t *, vxlmqx_col_t *, ub4, ub4, const vxlotp_eh *,
                                       ub1 *, ub8) {
  return RT_OK;
}

namespace {

template <class T>
void canonical_values(ub1 *data, ub4 n) {
  for (ub4 i = 0; i < n; i++) {
    T x;
    memcpy(&x, data + sizeof(T) * i, sizeof(T));
    if (std::isnan(x))
      x = std::numeric_limits<T>::quiet_NaN();
    else if (x == 0)
      x = 0;
    memcpy(data + sizeof(T) * i, &x, sizeof(T));
  }
}

}  // namespace

bool vxlmqxra2_floating_key(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  return h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_FLOATING &&
         (e->width_vxlotp_ehs == 32 || e->width_vxlotp_ehs == 64);
}

void vxlmqxra2_canonical_floats(ub1 *data, ub4 n, const vxlotp_ehs *e) {
  if (e->width_vxlotp_ehs == 64)
    canonical_values<double>(data, n);
  else
    canonical_values<float>(data, n);
}

ub8 vxlmqxra2_padded_key_wstr_bytes(const vxlotp_ehs *e) {
  if (!vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR)) return 0;
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(
      reinterpret_cast<const vxlotp_eh_pvar *>(vxlotp_ehs_top(e))->charset_id_vxlotp_eh_pvar);
  if (cs == nullptr) return 0;
  return (static_cast<ub8>(cs->mbmaxlen) * ((e->width_vxlotp_ehs + 7) / 8) + 1) & ~1ull;
}

ub8 vxlmqxra2_key_wstr_bytes(const vxlotp_ehs *e, bool collated) {
  // The most bytes of a collated variable-length key's weight string that its hash folds.
  constexpr ub8 kMaxWeightString = 65536;
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return 0;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) return vxlmqxra2_padded_key_wstr_bytes(e);
  if (h->type_vxlotp_eh != VXLOTP_ETYPE_VAR) return 0;
  const auto *v = reinterpret_cast<const vxlotp_eh_var *>(h);
  const CHARSET_INFO *cs = v->charset_id_vxlotp_eh_var != 0
                               ? vxlostr_get_charset_by_id(v->charset_id_vxlotp_eh_var)
                               : nullptr;
  if (cs == nullptr) return 0;
  const ub8 size = collated ? std::min<ub8>(vxlostr_hashwstr_room(cs, v->max_width_vxlotp_eh_var),
                                            kMaxWeightString)
                            : static_cast<ub8>(cs->mbmaxlen) * ((e->width_vxlotp_ehs + 7) / 8);
  return (size + 1) & ~1ull;
}

ub4 vxlmqxra2_hash_key_int_bytes(const vxlotp_ehs *e) {
  // An integer top reaches fold's width switch, whose 8- to 64-bit arms are the unsigned
  // kernels of those widths; NULLs would be zeroed in a copy first.
  if (!vxlotp_ehs_top_is(e, VXLOTP_ETYPE_INTEGER) || vxlotp_ehs_has_nulls(e)) return 0;
  switch (e->width_vxlotp_ehs) {
    case 8:
    case 16:
    case 32:
    case 64:
      return e->width_vxlotp_ehs / 8;
    default:
      return 0;
  }
}

namespace {

int fold_key(vxloqc_hash_fn_type hash_fn, vxlmqx_col_t *hashcol, const vxlmqx_col_t *key_col,
             const vxlotp_ehs *e, ub4 n_rows, ub1 *key_copy, boolean collated, ub1 *wstrbuf,
             ub8 wstrbuf_size, bool first) {
  const HashForm *form = nullptr;  // null: no hash, the column stays zero
  switch (hash_fn) {
    case VXLOQC_HASH_FN_TYPE_CRC32:
      form = &kCrc32;
      break;
    case VXLOQC_HASH_FN_TYPE_NOHASH:
      break;
    case VXLOQC_HASH_FN_TYPE_WYHASH64:
    case VXLOQC_HASH_FN_TYPE_MOD:
      form = &kWyhash64;
      break;
    default:
      return refuse_key("hash function", hash_fn);
  }
  const ub8 first_bytes =
      first ? static_cast<ub8>(n_rows) * (vxlmqxra2_hash_width_bits(hash_fn) / 8) : 0;
  if (form == nullptr) {
    if (first_bytes != 0) memset(hashcol->data_vxlmqx_col, 0, first_bytes);
    return RT_OK;
  }
  vxlmqx_col_t key = *key_col;
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (key.has_nulls_vxlmqx_col && h != nullptr && h->type_vxlotp_eh != VXLOTP_ETYPE_VAR &&
      h->type_vxlotp_eh != VXLOTP_ETYPE_PVAR && e->width_vxlotp_ehs <= 256 && key_copy != nullptr) {
    memcpy(key_copy, key.data_vxlmqx_col, (static_cast<ub8>(n_rows) * e->width_vxlotp_ehs + 7) / 8);
    key.data_vxlmqx_col = key_copy;
  }
  if (key_copy != nullptr && vxlmqxra2_floating_key(e)) {
    if (key.data_vxlmqx_col != key_copy) {
      memcpy(key_copy, key.data_vxlmqx_col, static_cast<ub8>(n_rows) * e->width_vxlotp_ehs / 8);
      key.data_vxlmqx_col = key_copy;
    }
    vxlmqxra2_canonical_floats(key.data_vxlmqx_col, n_rows, e);
  }
  return fold(*form, hashcol, &key, n_rows, e->width_vxlotp_ehs, h, wstrbuf, wstrbuf_size,
              collated != FALSE, first_bytes);
}

}  // namespace

int vxlmqxra2_hash_fold_key(vxloqc_hash_fn_type hash_fn, vxlmqx_col_t *hashcol,
                            const vxlmqx_col_t *key_col, const vxlotp_ehs *e, ub4 n_rows,
                            ub1 *key_copy, boolean collated, ub1 *wstrbuf, ub8 wstrbuf_size) {
  return fold_key(hash_fn, hashcol, key_col, e, n_rows, key_copy, collated, wstrbuf, wstrbuf_size,
                  false);
}

int vxlmqxra2_hash_first_key(vxloqc_hash_fn_type hash_fn, vxlmqx_col_t *hashcol,
                             const vxlmqx_col_t *key_col, const vxlotp_ehs *e, ub4 n_rows,
                             ub1 *key_copy, boolean collated, ub1 *wstrbuf, ub8 wstrbuf_size) {
  return fold_key(hash_fn, hashcol, key_col, e, n_rows, key_copy, collated, wstrbuf, wstrbuf_size,
                  true);
}

int vxlmqxrp2_posix_hash_calculation(vxlmqxra2_t *ra, const vxlmqxra2_ext_hashing_t *hash,
                                     const vxlmqxra2_ext_keys_t *keys, ub1 *key_copy,
                                     vxlmqxra2_tile_t *tile, vxlotp_ehs **ehs, ub4 n_selrows,
                                     ub4 col) {
  vxlmqx_col_t *hashcol = &tile->cols_vxlmqxra2_tile[col];
  const vxlmqxra2_column_t *hc = &ra->cols_vxlmqxra2[col];
  // The first key stores the selected rows' hashes; the rows past them are zeroed, as is the
  // whole column of a tile without keys.
  const ub8 bytes =
      (static_cast<ub8>(ra->n_rows_vxlmqxra2) * hc->max_width_bits_vxlmqxra2_column + 7) / 8;
  const ub8 stored = keys->n_keys == 0
                         ? 0
                         : std::min<ub8>(bytes, static_cast<ub8>(n_selrows) *
                                                    (vxlmqxra2_hash_width_bits(hash->hash_fn) / 8));
  memset(hashcol->data_vxlmqx_col + stored, 0, bytes - stored);
  hashcol->has_nulls_vxlmqx_col = FALSE;
  for (ub4 k = 0; k < keys->n_keys; k++) {
    const ub4 s = keys->keys[k];
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    const boolean collated = keys->collated != nullptr && keys->collated[k] ? TRUE : FALSE;
    const int rc = (k == 0 ? vxlmqxra2_hash_first_key : vxlmqxra2_hash_fold_key)(
        hash->hash_fn, hashcol, &tile->cols_vxlmqxra2_tile[s], ehs[s], n_selrows, key_copy,
        collated, c->wstring_buffer_vxlmqxra2_column, c->wstrbuf_size_vxlmqxra2_column);
    if (rc != RT_OK) return rc;
  }
  return RT_OK;
}
