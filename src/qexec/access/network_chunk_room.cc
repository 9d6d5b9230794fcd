#include "qexec/access/network_chunk_room.h"

#include "base/logging.h"

bool vxlmqx_nw_cnk_has_room(const vxlodl_ncnk *ncnk, vxlotp_ehs *const *ehs, ub4 ncol, ub4 vb_size,
                            ub4 packet_bytes, const void *writer, vxlocot_oid_t relid,
                            ub8 log_source) {
  ub4 needed = ncol;
  for (ub4 c = 0; c < ncol; c++)
    if (vxlotp_ehs_is_var(ehs[c])) needed++;
  const ub4 room = vxlodl_ncnk_get_max_bufs(ncnk);
  if (needed <= room) return true;
  vxlglog_log_limited(
      VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, log_source,
      "Network writer %p: relation %u refused: its %u columns need %u value buffers of %u "
      "bytes, a packet of %u bytes has room for %u behind the chunk's %u bytes of "
      "metadata; the plan's value-buffer size is too large for this many columns",
      writer, static_cast<unsigned>(relid), ncol, needed, vb_size, packet_bytes, room,
      vxlodl_ncnk_get_metadata_size(ncnk));
  return false;
}
