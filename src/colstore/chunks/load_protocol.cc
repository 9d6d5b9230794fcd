// Load-protocol writers and the checks of received load packets.
//
// Fields are written and, in the checks, read with byte copies at their
// layout offsets: a writer's cursor need not be aligned, and a check never
// reads past the bytes it was given whatever the packet says.
#include "colstore/chunks/load_protocol.h"

#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "control/receive_path.h"

static_assert(std::endian::native == std::endian::little,
              "load packets are little-endian and copied byte for byte");

const char *const vxlodl_nhdr_type_str[4] = {"Raw Relation", "Versioned Relation",
                                             "Dictionary Codes", "Dictionary Mappings"};

static_assert(offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr) == VXLCRTNW_LOAD_PACKET_SIZE_OFFSET);

namespace {

template <typename T>
void put_field(ub1 *p, size_t off, T v) {
  memcpy(p + off, &v, sizeof(v));
}

template <typename T>
T get_field(const void *p, size_t off) {
  T v;
  memcpy(&v, static_cast<const ub1 *>(p) + off, sizeof(v));
  return v;
}

constexpr ub8 align8(ub8 n) {
  return (n + 7u) & ~static_cast<ub8>(7u);
}

inline bool fits(const vxlocot_size_t *buf_rem, vxlocot_size_t need) {
  return *buf_rem >= need;
}

inline void advance_buf(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_size_t n) {
  *buf += n;
  *buf_rem -= n;
}

// Every header field except the packet size, which the sender sets, and the
// padding.
void put_nhdr(ub1 *p, vxlodl_nmsgt type, vxlocot_oid_t oid, vxlocot_pid_t pid, boolean eot) {
  put_field<ub4>(p, offsetof(vxlodl_nhdr, mag_vxlodl_nhdr), VXLODL_NMAGIC);
  put_field<ub4>(p, offsetof(vxlodl_nhdr, ver_vxlodl_nhdr), VXLODL_NVER);
  put_field<ub4>(p, offsetof(vxlodl_nhdr, type_vxlodl_nhdr), type);
  put_field<ub4>(p, offsetof(vxlodl_nhdr, oid_vxlodl_nhdr), oid);
  put_field<ub8>(p, offsetof(vxlodl_nhdr, pid_vxlodl_nhdr), pid);
  put_field<boolean>(p, offsetof(vxlodl_nhdr, eot_vxlodl_nhdr), eot);
}

void put_cmd(ub1 *p, vxlodl_cmdt cmdt, vxlocot_oid_t oid, vxlocot_pid_t pid, boolean eot) {
  put_nhdr(p, CMD_VXLODL_NMSGT, oid, pid, eot);
  put_field<ub4>(p, offsetof(vxlodl_cmd, type_vxlodl_cmd), cmdt);
}

void put_nw_name(ub1 *p, size_t off, const fipc_qname_t *nw_name) {
  if (nw_name != nullptr) memcpy(p + off, nw_name, sizeof(*nw_name));
}

// ---- Checks ----

// The reason of a refusal, logged once by the public entry point.
struct Verdict {
  vxlocot_ret_t ret = OK_VXLOCOT_RET;
  char why[160] = "";
};

__attribute__((format(printf, 3, 4))) vxlocot_ret_t refuse_packet(Verdict *v, vxlocot_ret_t ret,
                                                                  const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf(v->why, sizeof(v->why), fmt, args);
  va_end(args);
  v->ret = ret;
  return ret;
}

vxlocot_ret_t report(const Verdict &v, vxlocot_size_t len) {
  if (v.ret != OK_VXLOCOT_RET) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Load packet refused (%zu bytes): %s",
                        len, v.why);
  }
  return v.ret;
}

vxlocot_ret_t check_nhdr(const void *pkt, vxlocot_size_t len, vxlocot_size_t *pckt_len,
                         Verdict *v) {
  if (len < sizeof(vxlodl_nhdr)) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "truncated header");
  }
  ub4 mag = get_field<ub4>(pkt, offsetof(vxlodl_nhdr, mag_vxlodl_nhdr));
  if (mag != VXLODL_NMAGIC) return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "bad magic 0x%x", mag);
  ub4 ver = get_field<ub4>(pkt, offsetof(vxlodl_nhdr, ver_vxlodl_nhdr));
  if (ver != VXLODL_NVER) return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "bad version %u", ver);
  ub4 type = get_field<ub4>(pkt, offsetof(vxlodl_nhdr, type_vxlodl_nhdr));
  if (type > RSP_VXLODL_NMSGT) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "unknown message type %u", type);
  }
  // A boolean on the wire: no sender writes anything but 0 or 1.
  ub1 eot = get_field<ub1>(pkt, offsetof(vxlodl_nhdr, eot_vxlodl_nhdr));
  if (eot > 1) return refuse_packet(v, ERANGE_VXLOCOT_RET, "end-of-transfer byte 0x%x", eot);
  ub4 psz = get_field<ub4>(pkt, offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr));
  if (psz != 0 && psz < sizeof(vxlodl_nhdr)) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "packet size %u shorter than the header", psz);
  }
  if (psz > len) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "packet size %u past the bytes received", psz);
  }
  *pckt_len = psz != 0 ? psz : len;
  return OK_VXLOCOT_RET;
}

ub4 pkt_type(const void *pkt) {
  return get_field<ub4>(pkt, offsetof(vxlodl_nhdr, type_vxlodl_nhdr));
}

// Wire size of each command, by vxlodl_cmdt; RENC's is its fixed part plus
// the smallest relation encoding (its two counts).
constexpr vxlocot_size_t kCmdSize[] = {
    sizeof(vxlodl_cmd_ldbgn),      sizeof(vxlodl_cmd_ldend),      sizeof(vxlodl_cmd) + 4,
    sizeof(vxlodl_cmd_unld),       sizeof(vxlodl_cmd_update_bgn), sizeof(vxlodl_cmd_update_bgn),
    sizeof(vxlodl_cmd_update_end), sizeof(vxlodl_cmd_endtrans),   sizeof(vxlodl_cmd),
    sizeof(vxlodl_cmd_gc),
};
static_assert(sizeof(kCmdSize) / sizeof(kCmdSize[0]) == GC_VXLODL_CMDT + 1);

vxlocot_ret_t check_renc(const ub1 *nreh, vxlocot_size_t nreh_len, Verdict *v) {
  ub2 ncom = get_field<ub2>(nreh, offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh));
  ub2 nout = get_field<ub2>(nreh, offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh));
  ub8 table = offsetof(vxlotp_nreh_t, com_enc_vxlotp_nreh) + 4 * (static_cast<ub8>(ncom) + nout);
  if (table > nreh_len) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET,
                         "re-encode command: %u + %u column stacks past the packet", ncom, nout);
  }
  for (ub2 i = 0; i < ncom; i++) {
    if (vxlotp_nreh_get_com_ehs(nreh, nreh_len, i) == nullptr) {
      return refuse_packet(v, ERANGE_VXLOCOT_RET,
                           "re-encode command: column %u stack past the packet", i);
    }
  }
  for (ub2 i = 0; i < nout; i++) {
    if (vxlotp_nreh_get_out_ehs(nreh, nreh_len, i) == nullptr) {
      return refuse_packet(v, ERANGE_VXLOCOT_RET,
                           "re-encode command: outlier %u stack past the packet", i);
    }
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t check_cmd_body(const void *pkt, vxlocot_size_t plen, Verdict *v) {
  if (pkt_type(pkt) != CMD_VXLODL_NMSGT) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "message type %u is not a command",
                         pkt_type(pkt));
  }
  if (plen < sizeof(vxlodl_cmd)) return refuse_packet(v, ERANGE_VXLOCOT_RET, "truncated command");
  ub4 cmdt = get_field<ub4>(pkt, offsetof(vxlodl_cmd, type_vxlodl_cmd));
  if (cmdt > GC_VXLODL_CMDT)
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "unknown command %u", cmdt);
  if (plen < kCmdSize[cmdt]) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "command %u truncated: %zu of %zu bytes", cmdt,
                         plen, kCmdSize[cmdt]);
  }
  switch (cmdt) {
    case LDBGN_VXLODL_CMDT: {
      ub4 pool = get_field<ub4>(pkt, offsetof(vxlodl_cmd_ldbgn, pool_vxlodl_cmd_ldbgn));
      if (pool > OVERFLOW_VXLODL_POOL) {
        return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "load begin: unknown pool %u", pool);
      }
      ub4 ldtype = get_field<ub4>(pkt, offsetof(vxlodl_cmd_ldbgn, ldtype_vxlodl_cmd_ldbgn));
      if (ldtype > reload_vxlodl_load_type) {
        return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "load begin: unknown load type %u", ldtype);
      }
      ub2 nkey = get_field<ub2>(pkt, offsetof(vxlodl_cmd_ldbgn, rsch_vxlodl_cmd_ldbgn) +
                                         offsetof(vxlodl_rsch, pkey_ncols_vxlodl_rsch));
      if (nkey > VXLODL_RSCH_MAX_PKEY_COLS) {
        return refuse_packet(v, ERANGE_VXLOCOT_RET, "load begin: %u primary-key columns", nkey);
      }
      break;
    }
    case ENDTRANS_VXLODL_CMDT: {
      ub4 st = get_field<ub4>(pkt, offsetof(vxlodl_cmd_endtrans, is_aborted_vxlodl_cmd_endtrans));
      if (st > unknown_vxlodl_trans_status) {
        return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "end of transaction: unknown status %u", st);
      }
      break;
    }
    case RENC_VXLODL_CMDT:
      return check_renc(static_cast<const ub1 *>(pkt) + sizeof(vxlodl_cmd),
                        plen - sizeof(vxlodl_cmd), v);
    default:
      break;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t check_nvhdr_body(const void *pkt, vxlocot_size_t plen, Verdict *v) {
  if (pkt_type(pkt) != VER_VXLODL_NMSGT) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "message type %u is not versioned data",
                         pkt_type(pkt));
  }
  if (plen < sizeof(vxlodl_nvhdr)) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "truncated versioned header");
  }
  ub4 chty = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr));
  if (chty > append_vxlodl_change_type) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "versioned header: unknown change type %u", chty);
  }
  ub4 flag = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, flag_ntrans_vxlodl_nvhdr));
  if (flag > one_vxlodl_ntrans_flag) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "versioned header: unknown flag %u", flag);
  }
  ub8 nuu = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, nuu_vxlodl_nvhdr));
  ub8 per = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, nuu_vb_ntrans_vxlodl_nvhdr));
  ub8 vb_size = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, uu_vb_size_ntrans_vxlodl_nvhdr));
  // The receiver takes the transaction from the first change record.
  if (nuu == 0)
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "versioned header without change records");
  if (per == 0) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "versioned header: 0 change records per buffer");
  }
  ub8 nbuf = (nuu + per - 1) / per;
  if (nbuf > VXLODLFN_MAX_UUVB) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET,
                         "versioned header: %" PRIu64 " change-record buffers", nbuf);
  }
  ub8 hsz = VXLODL_NVHDR_SIZEOF(nbuf);
  if (hsz > plen) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET,
                         "versioned header: %" PRIu64 " bytes past the packet", hsz);
  }
  ub8 sz = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, sz_vxlodl_nvhdr));
  if (sz % 8 != 0 || sz < hsz || sz > plen) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET,
                         "versioned header: chunk offset %" PRIu64 " invalid", sz);
  }
  for (ub8 b = 0; b < nbuf; b++) {
    ub8 off = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr) + 4 * b);
    ub8 nrec = nuu - b * per < per ? nuu - b * per : per;
    ub8 used = nrec * sizeof(vxlodl_uu);
    if (off % 8 != 0 || off < hsz || used > vb_size || off + used > sz) {
      return refuse_packet(v, ERANGE_VXLOCOT_RET,
                           "versioned header: change-record buffer %" PRIu64 " at %" PRIu64
                           " (%" PRIu64 " records) outside the header area",
                           b, off, nrec);
    }
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t check_nmhdr_body(const void *pkt, vxlocot_size_t plen, Verdict *v) {
  if (pkt_type(pkt) != MAP_VXLODL_NMSGT) {
    return refuse_packet(v, FUNKNOWN_VXLOCOT_RET, "message type %u is not a dictionary map",
                         pkt_type(pkt));
  }
  if (plen < sizeof(vxlodl_nmhdr)) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "truncated dictionary-map header");
  }
  ub4 total = get_field<ub4>(pkt, offsetof(vxlodl_nmhdr, total_vbs_vxlodl_nmhdr));
  ub4 index = get_field<ub4>(pkt, offsetof(vxlodl_nmhdr, vb_index_vxlodl_nmhdr));
  if (index >= total) {
    return refuse_packet(v, ERANGE_VXLOCOT_RET, "dictionary map: buffer %u of %u", index, total);
  }
  return OK_VXLOCOT_RET;
}

using BodyCheck = vxlocot_ret_t (*)(const void *, vxlocot_size_t, Verdict *);

vxlocot_ret_t check_with_header(const void *pkt, vxlocot_size_t len, BodyCheck body) {
  Verdict v;
  vxlocot_size_t plen = 0;
  if (check_nhdr(pkt, len, &plen, &v) == OK_VXLOCOT_RET) body(pkt, plen, &v);
  return report(v, len);
}

}  // namespace

// ---- Writers ----

vxlocot_ret_t vxlodl_nhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlodl_nmsgt type,
                                 vxlocot_oid_t oid, vxlocot_pid_t pid, boolean eot) {
  if (!fits(buf_rem, sizeof(vxlodl_nhdr))) return FNOMEM_VXLOCOT_RET;
  put_nhdr(*buf, type, oid, pid, eot);
  advance_buf(buf, buf_rem, sizeof(vxlodl_nhdr));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_nrhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, boolean eot) {
  return vxlodl_nhdr_create(buf, buf_rem, REL_VXLODL_NMSGT, oid, pid, eot);
}

vxlocot_ret_t vxlodl_nvhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, boolean eot, ub4 sz, ub4 nuu,
                                  vxlodl_ntrans_flag flag, const vxlodl_uu *uus) {
  (void)uus;
  constexpr vxlocot_size_t kWritten = VXLODL_NVHDR_SIZEOF(1);
  static_assert(kWritten == 128);
  ub8 sz8 = align8(sz);
  // The aligned size must still be a ub4 packet offset.
  if (sz8 > UINT32_MAX) return FNOMEM_VXLOCOT_RET;
  if (!fits(buf_rem, sz8 > kWritten ? sz8 : kWritten)) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_nhdr(p, VER_VXLODL_NMSGT, oid, pid, eot);
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, sz_vxlodl_nvhdr), static_cast<ub4>(sz8));
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, nuu_vxlodl_nvhdr), nuu);
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr), append_vxlodl_change_type);
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, flag_ntrans_vxlodl_nvhdr), flag);
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, nuu_vb_ntrans_vxlodl_nvhdr), nuu);
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, uu_vb_size_ntrans_vxlodl_nvhdr),
                 static_cast<ub4>(sizeof(vxlodl_uu) * nuu));
  put_field<ub4>(p, offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr),
                 static_cast<ub4>(kWritten));
  advance_buf(buf, buf_rem, kWritten);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_uu_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_uuid_t uuid,
                               vxlocot_scn_t scn, boolean eot, ub4 nrow, ub4 ntrans,
                               vxlocot_txid_t trans) {
  (void)eot;
  if (!fits(buf_rem, sizeof(vxlodl_uu))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_field<ub8>(p, offsetof(vxlodl_uu, uuid_vxlodl_uu), uuid);
  put_field<ub8>(p, offsetof(vxlodl_uu, txid_vxlodl_uu), trans);
  put_field<ub8>(p, offsetof(vxlodl_uu, scn_vxlodl_uu), scn);
  put_field<ub4>(p, offsetof(vxlodl_uu, nrow_vxlodl_uu), nrow);
  put_field<ub4>(p, offsetof(vxlodl_uu, ntrans_vxlodl_uu), ntrans);
  advance_buf(buf, buf_rem, sizeof(vxlodl_uu));
  return OK_VXLOCOT_RET;
}

ub4 vxlodl_uu_get_sz(void) {
  return sizeof(vxlodl_uu);
}

vxlocot_ret_t vxlodl_nmhdr_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                  vxlocot_pid_t pid, vxlotp_did did, boolean eot) {
  if (!fits(buf_rem, sizeof(vxlodl_nmhdr))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_nhdr(p, MAP_VXLODL_NMSGT, oid, pid, eot);
  put_field<ub8>(p, offsetof(vxlodl_nmhdr, did_vxlodl_nmhdr), did);
  put_field<ub4>(p, offsetof(vxlodl_nmhdr, total_vbs_vxlodl_nmhdr), 1);
  put_field<ub4>(p, offsetof(vxlodl_nmhdr, vb_index_vxlodl_nmhdr), 0);
  advance_buf(buf, buf_rem, sizeof(vxlodl_nmhdr));
  return OK_VXLOCOT_RET;
}

void vxlodl_ndhdr_create(ub1 **, vxlocot_size_t *, vxlocot_oid_t, vxlocot_pid_t, boolean) {
  VXL_NOT_IMPLEMENTED();
}

vxlocot_ret_t vxlodl_nrsp_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                 vxlocot_pid_t pid, vxlodl_nrspt nrspt, boolean eot) {
  if (!fits(buf_rem, VXLODL_NRSP_SZ)) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_nhdr(p, RSP_VXLODL_NMSGT, oid, pid, eot);
  put_field<ub4>(p, offsetof(vxlodl_nrsp, type_vxlodl_nrsp), nrspt);
  advance_buf(buf, buf_rem, VXLODL_NRSP_SZ);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_nrsp_gc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                    vxlodl_nrspt nrspt, const vxlodl_gc_stats *gc_stats,
                                    boolean eot) {
  if (!fits(buf_rem, VXLODL_NRSP_GC_SZ)) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_nhdr(p, RSP_VXLODL_NMSGT, oid, 0, eot);
  put_field<ub4>(p, offsetof(vxlodl_nrsp, type_vxlodl_nrsp), nrspt);
  memcpy(p + offsetof(vxlodl_nrsp_gc, stats_vxlodl_nrsp_gc), gc_stats, sizeof(*gc_stats));
  advance_buf(buf, buf_rem, VXLODL_NRSP_GC_SZ);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_ldbgn_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                      vxlodl_pool pool, vxlocot_pid_t pid, ub8 fg_id, ub2 inst_id,
                                      vxlodl_load_type ld_type, const fipc_qname_t *nw_name,
                                      const vxlodl_rsch *rschema) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_ldbgn))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, LDBGN_VXLODL_CMDT, oid, pid, FALSE);
  put_field<ub4>(p, offsetof(vxlodl_cmd_ldbgn, pool_vxlodl_cmd_ldbgn), pool);
  put_field<ub4>(p, offsetof(vxlodl_cmd_ldbgn, ldtype_vxlodl_cmd_ldbgn), ld_type);
  ub1 *rsch = p + offsetof(vxlodl_cmd_ldbgn, rsch_vxlodl_cmd_ldbgn);
  if (rschema != nullptr) {
    memcpy(rsch, rschema, sizeof(vxlodl_rsch));
  } else {
    memset(rsch, 0, sizeof(vxlodl_rsch));
  }
  put_field<ub8>(p, offsetof(vxlodl_cmd_ldbgn, fg_id_vxlodl_cmd_ldbgn), fg_id);
  put_field<ub2>(p, offsetof(vxlodl_cmd_ldbgn, inst_id_vxlodl_cmd_ldbgn), inst_id);
  put_nw_name(p, offsetof(vxlodl_cmd_ldbgn, nw_name_vxlodl_cmd_ldbgn), nw_name);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_ldbgn));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_update_bgn_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                           vxlocot_txid_t txid, vxlocot_pid_t pid, ub8 fg_id,
                                           ub2 inst_id, const fipc_qname_t *nw_name,
                                           boolean direct_load) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_update_bgn))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, direct_load ? UPDATE_BGN_VXLODL_CMDT : INSERT_BGN_VXLODL_CMDT, oid, pid, FALSE);
  put_field<ub8>(p, offsetof(vxlodl_cmd_update_bgn, trans_id_vxlodl_cmd_update_bgn), txid);
  put_field<ub8>(p, offsetof(vxlodl_cmd_update_bgn, fg_id_vxlodl_cmd_update_bgn), fg_id);
  put_field<ub2>(p, offsetof(vxlodl_cmd_update_bgn, inst_id_vxlodl_cmd_update_bgn), inst_id);
  put_nw_name(p, offsetof(vxlodl_cmd_update_bgn, nw_name_vxlodl_cmd_update_bgn), nw_name);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_update_bgn));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_unld_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                     vxlocot_pid_t pid, ub8 fg_id, ub2 inst_id,
                                     const fipc_qname_t *nw_name) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_unld))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, UNLD_VXLODL_CMDT, oid, pid, FALSE);
  put_field<ub8>(p, offsetof(vxlodl_cmd_unld, fg_id_vxlodl_cmd_unld), fg_id);
  put_field<ub2>(p, offsetof(vxlodl_cmd_unld, inst_id_vxlodl_cmd_unld), inst_id);
  put_nw_name(p, offsetof(vxlodl_cmd_unld, nw_name_vxlodl_cmd_unld), nw_name);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_unld));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_gc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid, ub8 fg_id,
                                   ub2 inst_id, const fipc_qname_t *nw_name) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_gc))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, GC_VXLODL_CMDT, oid, 0, FALSE);
  put_field<ub8>(p, offsetof(vxlodl_cmd_gc, fg_id_vxlodl_cmd_gc), fg_id);
  put_field<ub2>(p, offsetof(vxlodl_cmd_gc, inst_id_vxlodl_cmd_gc), inst_id);
  put_nw_name(p, offsetof(vxlodl_cmd_gc, nw_name_vxlodl_cmd_gc), nw_name);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_gc));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_ldend_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                      vxlocot_pid_t pid) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_ldend))) return FNOMEM_VXLOCOT_RET;
  put_cmd(*buf, LDEND_VXLODL_CMDT, oid, pid, FALSE);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_ldend));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_update_end_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                           vxlocot_pid_t pid, vxlocot_txid_t txid) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_update_end))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, UPDATE_END_VXLODL_CMDT, oid, pid, FALSE);
  put_field<ub8>(p, offsetof(vxlodl_cmd_update_end, trans_id_vxlodl_cmd_update_end), txid);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_update_end));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_endtrans_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_pid_t pid,
                                         vxlocot_txid_t txid, vxlocot_scn_t scn,
                                         vxlodl_trans_status is_aborted) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd_endtrans))) return FNOMEM_VXLOCOT_RET;
  ub1 *p = *buf;
  put_cmd(p, ENDTRANS_VXLODL_CMDT, 0, pid, FALSE);
  put_field<ub8>(p, offsetof(vxlodl_cmd_endtrans, trans_id_vxlodl_cmd_endtrans), txid);
  put_field<ub4>(p, offsetof(vxlodl_cmd_endtrans, is_aborted_vxlodl_cmd_endtrans), is_aborted);
  put_field<ub8>(p, offsetof(vxlodl_cmd_endtrans, scn_vxlodl_cmd_endtrans), scn);
  advance_buf(buf, buf_rem, sizeof(vxlodl_cmd_endtrans));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_renc_create(ub1 **buf, vxlocot_size_t *buf_rem, vxlocot_oid_t oid,
                                     vxlocot_pid_t pid, const vxlotp_reh_t *tar_enc) {
  if (!fits(buf_rem, sizeof(vxlodl_cmd))) return FNOMEM_VXLOCOT_RET;
  // The encoding first: its writer is all or nothing, so nothing is written
  // when it does not fit behind the command.
  ub1 *enc = *buf + sizeof(vxlodl_cmd);
  vxlocot_size_t enc_rem = *buf_rem - sizeof(vxlodl_cmd);
  vxlocot_ret_t ret = vxlotp_reh_to_nreh(&enc, &enc_rem, tar_enc);
  if (ret != OK_VXLOCOT_RET) return ret;
  put_cmd(*buf, RENC_VXLODL_CMDT, oid, pid, TRUE);
  *buf = enc;
  *buf_rem = enc_rem;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlodl_cmd_renc_print(FILE *out, const vxlodl_cmd_renc *cmd, vxlocot_size_t cmd_len,
                                    vxlodlma_t *ma) {
  if (cmd_len < sizeof(vxlodl_cmd)) return ERANGE_VXLOCOT_RET;
  fprintf(out, "OID: %u\n", get_field<ub4>(cmd, offsetof(vxlodl_nhdr, oid_vxlodl_nhdr)));
  vxlocot_ret_t ret = OK_VXLOCOT_RET;
  vxlotp_reh_t *reh =
      vxlotp_nreh_to_reh(cmd->tar_encs_vxlodl_cmd_renc, cmd_len - sizeof(vxlodl_cmd), ma, &ret);
  if (reh == nullptr) return ret;
  ret = vxlotp_reh_print(out, reh);
  vxlotp_reh_destroy(reh, ma);
  return ret;
}

// ---- Checks ----

vxlocot_ret_t vxlodl_nmsg_check(const void *msg, vxlocot_size_t len, const void **pkt,
                                vxlocot_size_t *pkt_len) {
  Verdict v;
  if (len < sizeof(vxlomsg_msghdr_t)) {
    refuse_packet(&v, ERANGE_VXLOCOT_RET, "truncated network header");
  } else if (ub4 typ = get_field<ub4>(msg, offsetof(vxlomsg_msghdr_t, typ_vxlomsg_msghdr));
             typ != VXLOMSG_MSG_TYPES_LOAD) {
    refuse_packet(&v, FUNKNOWN_VXLOCOT_RET, "network message type %u is not LOAD", typ);
  } else {
    ub8 off = get_field<ub8>(msg, offsetof(vxlomsg_msghdr_t, data_vxlomsg_msghdr));
    // The packet is used in place: it must stay 8-aligned behind the header.
    if (off < VXLOMSG_HDR_SIZE || off > len || off % 8 != 0) {
      refuse_packet(&v, ERANGE_VXLOCOT_RET, "network payload offset %" PRIu64 " invalid", off);
    } else {
      *pkt = static_cast<const ub1 *>(msg) + off;
      *pkt_len = len - off;
    }
  }
  return report(v, len);
}

vxlocot_ret_t vxlodl_nhdr_check(const void *pkt, vxlocot_size_t len, vxlocot_size_t *pckt_len) {
  Verdict v;
  vxlocot_size_t plen = 0;
  if (check_nhdr(pkt, len, &plen, &v) == OK_VXLOCOT_RET && pckt_len != nullptr) {
    *pckt_len = plen;
  }
  return report(v, len);
}

vxlocot_ret_t vxlodl_cmd_check(const void *pkt, vxlocot_size_t len) {
  return check_with_header(pkt, len, check_cmd_body);
}

vxlocot_ret_t vxlodl_nvhdr_check(const void *pkt, vxlocot_size_t len) {
  return check_with_header(pkt, len, check_nvhdr_body);
}

vxlocot_ret_t vxlodl_nmhdr_check(const void *pkt, vxlocot_size_t len) {
  return check_with_header(pkt, len, check_nmhdr_body);
}

vxlocot_ret_t vxlodl_npacket_check(const void *pkt, vxlocot_size_t len, vxlocot_size_t *pckt_len,
                                   vxlocot_size_t *ncnk_off) {
  Verdict v;
  vxlocot_size_t plen = 0;
  vxlocot_size_t off = 0;
  if (check_nhdr(pkt, len, &plen, &v) == OK_VXLOCOT_RET) {
    switch (pkt_type(pkt)) {
      case REL_VXLODL_NMSGT:
        off = sizeof(vxlodl_nhdr);
        break;
      case VER_VXLODL_NMSGT:
        if (check_nvhdr_body(pkt, plen, &v) == OK_VXLOCOT_RET) {
          off = get_field<ub4>(pkt, offsetof(vxlodl_nvhdr, sz_vxlodl_nvhdr));
        }
        break;
      case MAP_VXLODL_NMSGT:
        check_nmhdr_body(pkt, plen, &v);
        off = sizeof(vxlodl_nmhdr);
        break;
      case CMD_VXLODL_NMSGT:
        check_cmd_body(pkt, plen, &v);
        break;
      case DCT_VXLODL_NMSGT:
        refuse_packet(&v, FUNKNOWN_VXLOCOT_RET, "dictionary-code packets have no format");
        break;
      default:
        refuse_packet(&v, FUNKNOWN_VXLOCOT_RET, "message type %u is not taken by the node",
                      pkt_type(pkt));
        break;
    }
  }
  if (v.ret == OK_VXLOCOT_RET) {
    if (pckt_len != nullptr) *pckt_len = plen;
    if (ncnk_off != nullptr) *ncnk_off = off;
  }
  return report(v, len);
}
