// An encoding stack with one padded varlen header, as the padded-string kernels read it: the
// row width in bits, the length field's width and the collation id.
#pragma once

#include <cstring>

#include "types/encoding.h"

namespace vxltest {

struct PaddedStack {
  alignas(8) ub1 buf[sizeof(vxlotp_ehs) + sizeof(void *)];
  vxlotp_eh_pvar hdr{};
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(buf); }
  PaddedStack(ub4 width_bits, ub4 length_width, ub4 collation) {
    memset(buf, 0, sizeof buf);
    hdr.hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
    hdr.max_width_vxlotp_eh_pvar = width_bits / 8;
    hdr.length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(length_width);
    hdr.charset_id_vxlotp_eh_pvar = collation;
    ehs()->nenc_vxlotp_ehs = 1;
    ehs()->width_vxlotp_ehs = width_bits;
    ehs()->encs_vxlotp_ehs[0] = &hdr.hdr_vxlotp_eh_pvar;
  }
};

}  // namespace vxltest
