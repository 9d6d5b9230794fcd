#include "qexec/ops/group_by_key_map.h"

#include <cstring>

namespace {

template <class K>
ub4 note_rows(vxlmqxop_gby_key_map_t *m, const ub1 *keys, const ub2 *list, ub4 n, const ub4 *pos) {
  ub4 *const map = m->rows_vxlmqxop_gby_key_map;
  ub4 noted = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub4 r = list != nullptr ? list[i] : i;
    if (!m->used_vxlmqxop_gby_key_map) {
      // A quarter of the window below the first key, for keys that run downwards too.
      m->base_vxlmqxop_gby_key_map =
          static_cast<K>(vxlmpr_mem::Load<K>(keys + sizeof(K) * r) - kGbyKeyMapSize / 4);
      m->used_vxlmqxop_gby_key_map = TRUE;
    }
    const ub4 e =
        vxlmqxop_gby_key_map_distance<K>(keys, r, static_cast<K>(m->base_vxlmqxop_gby_key_map));
    if (e < kGbyKeyMapSize) {
      map[e] = pos[r] * kGbyKeyMapSlotBytes;
      noted++;
    }
  }
  return noted;
}

}  // namespace

bool vxlmqxop_gby_key_map_start(vxlmqxop_gby_key_map_t *m, vxlmpr_dtype dtype) {
  ub4 bytes = 0;
  switch (dtype) {
    case VXLMPR_DTYPE_SB1:
    case VXLMPR_DTYPE_UB1:
      bytes = 1;
      break;
    case VXLMPR_DTYPE_SB2:
    case VXLMPR_DTYPE_UB2:
      bytes = 2;
      break;
    case VXLMPR_DTYPE_SB4:
    case VXLMPR_DTYPE_UB4:
      bytes = 4;
      break;
    default:
      return false;
  }
  const ub1 type = static_cast<ub1>(dtype + 1);
  if (m->type_vxlmqxop_gby_key_map != type) {
    vxlmqxop_gby_key_map_clear(m);
    m->type_vxlmqxop_gby_key_map = type;
    m->key_bytes_vxlmqxop_gby_key_map = static_cast<ub1>(bytes);
  }
  return true;
}

void vxlmqxop_gby_key_map_clear(vxlmqxop_gby_key_map_t *m) {
  if (m->used_vxlmqxop_gby_key_map && m->rows_vxlmqxop_gby_key_map != nullptr)
    memset(m->rows_vxlmqxop_gby_key_map, 0xFF, sizeof(ub4) * kGbyKeyMapSize);
  m->used_vxlmqxop_gby_key_map = FALSE;
  m->rest_vxlmqxop_gby_key_map = 0;
}

ub4 vxlmqxop_gby_key_map_note(vxlmqxop_gby_key_map_t *m, const ub1 *keys, const ub2 *list, ub4 n,
                              const ub4 *pos) {
  switch (m->key_bytes_vxlmqxop_gby_key_map) {
    case 1:
      return note_rows<ub1>(m, keys, list, n, pos);
    case 2:
      return note_rows<ub2>(m, keys, list, n, pos);
    case 4:
      return note_rows<ub4>(m, keys, list, n, pos);
    default:
      return 0;
  }
}
