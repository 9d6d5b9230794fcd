#include "qexec/access/network_chunk_room.h"

#include "base/logging.h"

namespace {

// Buffers every column takes as a chunk opens: one each, two for a VAR column.
ub4 first_buffers(vxlotp_ehs *const *ehs, ub4 ncol) {
  ub4 needed = ncol;
  for (ub4 c = 0; c < ncol; c++)
    if (vxlotp_ehs_is_var(ehs[c])) needed++;
  return needed;
}

// Whether a packet of packet_bytes behind the headers holds `needed` buffers of vb bytes behind
// the metadata the chunk reserves for them (the room vxlmdl_ncnk_create gives the chunk).
bool packet_holds(vxlotp_ehs *const *ehs, ub4 ncol, ub4 vb, ub4 packet_bytes, ub4 needed) {
  const ub4 meta =
      vxlodl_nett_hdrsize_calc(static_cast<vxlocot_vid_t>(ncol), ehs, packet_bytes, vb);
  if (meta >= packet_bytes) return false;
  return (packet_bytes - meta) / vb >= needed;
}

}  // namespace

ub4 vxlmqx_nw_vb_size(vxlotp_ehs *const *ehs, ub4 ncol, ub4 plan_vb, ub4 packet_bytes) {
  constexpr ub4 kStep = 1024;
  const ub4 needed = first_buffers(ehs, ncol);
  if (plan_vb == 0 || needed == 0 || packet_holds(ehs, ncol, plan_vb, packet_bytes, needed))
    return plan_vb;
  ub4 floor = kStep;
  for (ub4 c = 0; c < ncol; c++) {
    if (!vxlotp_ehs_is_var(ehs[c])) continue;
    const ub4 longest = vxlotp_ehs_var(ehs[c])->max_width_vxlotp_eh_var;
    if (longest > floor) floor = longest;
  }
  // Start near the share of the packet each buffer can have, then step down past the metadata.
  ub4 vb = packet_bytes / needed / kStep * kStep;
  if (vb >= plan_vb) vb = (plan_vb - 1) / kStep * kStep;
  for (; vb >= floor && vb >= kStep; vb -= kStep)
    if (packet_holds(ehs, ncol, vb, packet_bytes, needed)) return vb;
  return plan_vb;
}

bool vxlmqx_nw_cnk_has_room(const vxlodl_ncnk *ncnk, vxlotp_ehs *const *ehs, ub4 ncol, ub4 vb_size,
                            ub4 packet_bytes, const void *writer, vxlocot_oid_t relid,
                            ub8 log_source) {
  const ub4 needed = first_buffers(ehs, ncol);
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
