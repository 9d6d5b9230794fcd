// An encoding stack of one header as the one-string kernels read it: an integer or decimal
// header of a number column, or the header of a variable-length or padded string column.
#pragma once

#include <cstring>

#include "types/encoding.h"

namespace vxltest {

struct HeaderStack {
  alignas(8) ub1 buf[sizeof(vxlotp_ehs) + sizeof(void *)] = {};
  union {
    vxlotp_eh plain;
    vxlotp_eh_dsb dsb;
    vxlotp_eh_inum inum;
    vxlotp_eh_var var;
    vxlotp_eh_pvar pvar;
  } h;
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(buf); }
  explicit HeaderStack(vxlotp_etype type, ub4 width_bits = 0) {
    memset(&h, 0, sizeof h);
    h.plain.type_vxlotp_eh = type;
    ehs()->nenc_vxlotp_ehs = 1;
    ehs()->width_vxlotp_ehs = width_bits;
    ehs()->encs_vxlotp_ehs[0] = &h.plain;
  }
  HeaderStack(const HeaderStack &) = delete;
  HeaderStack &operator=(const HeaderStack &) = delete;
  // A decimal header with `exp` (the power of ten of the stored integer).
  static void Decimal(HeaderStack &s, int exp) {
    s.h.dsb.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
    s.h.dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(exp);
  }
  // A variable-length string header with its collation and longest value.
  static void Varlen(HeaderStack &s, ub4 collation, ub4 max_width) {
    s.h.var.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    s.h.var.charset_id_vxlotp_eh_var = collation;
    s.h.var.max_width_vxlotp_eh_var = max_width;
  }
  // A padded string header: slots of slot_bytes bytes.
  static void Padded(HeaderStack &s, ub4 collation, ub4 slot_bytes) {
    s.h.pvar.hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
    s.h.pvar.charset_id_vxlotp_eh_pvar = collation;
    s.h.pvar.max_width_vxlotp_eh_pvar = slot_bytes;
    s.ehs()->width_vxlotp_ehs = slot_bytes * 8;
  }
};

}  // namespace vxltest
