// Fuzz target for the checks of received load messages.
//
// Each input is tried twice: as a whole LOAD network message (network
// header, then the packet) and as a bare load-protocol packet. Whatever a
// check accepts is then used the way the node uses it (fields, change
// records, the re-encode command's relation encoding, the chunk area), so
// that a check that promises too much shows up as an out-of-bounds read
// under ASan. The per-kind checks must agree with the packet check.
//
// Built with -DVXL_LIBFUZZER and -fsanitize=fuzzer it is a libFuzzer
// target; otherwise main() replays the files and directories named on the
// command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/logging.h"
#include "colstore/chunks/load_protocol.h"

namespace {

volatile ub1 g_sink;

void touch(const ub1 *p, vxlocot_size_t n) {
  ub1 x = 0;
  for (vxlocot_size_t i = 0; i < n; i++) x ^= p[i];
  g_sink = x;
}

vxlocot_ret_t heap_alloc(void **buf, size_t size, vxlodlma_args_t, boolean) {
  *buf = malloc(size == 0 ? 1 : size);
  return *buf != nullptr ? OK_VXLOCOT_RET : FNOMEM_VXLOCOT_RET;
}

vxlocot_ret_t heap_free(void *buf, vxlodlma_args_t) {
  free(buf);
  return OK_VXLOCOT_RET;
}

vxlodlma_t g_heap = {heap_alloc, heap_free, nullptr, nullptr, nullptr};

FILE *null_out() {
  static FILE *out = fopen("/dev/null", "w");
  return out;
}

// Stops the run when a check accepts what another check of the same packet
// refuses: one of them is wrong.
void require(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "load message checks disagree: %s\n", what);
    abort();
  }
}

void use_command(const ub1 *pkt, vxlocot_size_t plen) {
  require(vxlodl_cmd_check(pkt, plen) == OK_VXLOCOT_RET, "command");
  const auto *cmd = reinterpret_cast<const vxlodl_cmd *>(pkt);
  switch (cmd->type_vxlodl_cmd) {
    case LDBGN_VXLODL_CMDT: {
      const auto *ld = reinterpret_cast<const vxlodl_cmd_ldbgn *>(pkt);
      const vxlodl_rsch *rsch = &ld->rsch_vxlodl_cmd_ldbgn;
      for (ub2 i = 0; i < rsch->pkey_ncols_vxlodl_rsch; i++) {
        g_sink = static_cast<ub1>(rsch->pkey_col_ids_vxlodl_rsch[i]);
      }
      touch(pkt, sizeof(vxlodl_cmd_ldbgn));
      break;
    }
    case RENC_VXLODL_CMDT: {
      const auto *renc = reinterpret_cast<const vxlodl_cmd_renc *>(pkt);
      vxlocot_ret_t ret = OK_VXLOCOT_RET;
      vxlotp_reh_t *reh = vxlotp_nreh_to_reh(renc->tar_encs_vxlodl_cmd_renc,
                                             plen - sizeof(vxlodl_cmd), &g_heap, &ret);
      if (reh != nullptr) vxlotp_reh_destroy(reh, &g_heap);
      if (null_out() != nullptr) vxlodl_cmd_renc_print(null_out(), renc, plen, &g_heap);
      break;
    }
    case UNLD_VXLODL_CMDT:
      touch(pkt, sizeof(vxlodl_cmd_unld));
      break;
    case UPDATE_BGN_VXLODL_CMDT:
    case INSERT_BGN_VXLODL_CMDT:
      touch(pkt, sizeof(vxlodl_cmd_update_bgn));
      break;
    case UPDATE_END_VXLODL_CMDT:
      touch(pkt, sizeof(vxlodl_cmd_update_end));
      break;
    case ENDTRANS_VXLODL_CMDT:
      touch(pkt, sizeof(vxlodl_cmd_endtrans));
      break;
    case GC_VXLODL_CMDT:
      touch(pkt, sizeof(vxlodl_cmd_gc));
      break;
    default:
      touch(pkt, sizeof(vxlodl_cmd));
      break;
  }
}

void use_versioned(const ub1 *pkt, vxlocot_size_t plen) {
  require(vxlodl_nvhdr_check(pkt, plen) == OK_VXLOCOT_RET, "versioned header");
  const auto *h = reinterpret_cast<const vxlodl_nvhdr *>(pkt);
  ub4 per = h->nuu_vb_ntrans_vxlodl_nvhdr;
  for (ub4 n = 0; n < h->nuu_vxlodl_nvhdr; n++) {
    const ub1 *rec = pkt + h->uu_vbs_off_ntrans_vxlodl_nvhdr[n / per] +
                     static_cast<vxlocot_size_t>(sizeof(vxlodl_uu)) * (n % per);
    const auto *uu = reinterpret_cast<const vxlodl_uu *>(rec);
    g_sink = static_cast<ub1>(uu->txid_vxlodl_uu ^ uu->ntrans_vxlodl_uu ^ uu->nrow_vxlodl_uu);
  }
}

void use_packet(const ub1 *pkt, vxlocot_size_t len) {
  vxlocot_size_t plen = 0;
  vxlocot_size_t off = 0;
  if (vxlodl_npacket_check(pkt, len, &plen, &off) != OK_VXLOCOT_RET) return;
  require(plen <= len && off <= plen, "packet bounds");
  vxlocot_size_t hlen = 0;
  require(vxlodl_nhdr_check(pkt, len, &hlen) == OK_VXLOCOT_RET && hlen == plen, "header");
  touch(pkt, sizeof(vxlodl_nhdr));
  switch (reinterpret_cast<const vxlodl_nhdr *>(pkt)->type_vxlodl_nhdr) {
    case CMD_VXLODL_NMSGT:
      use_command(pkt, plen);
      break;
    case VER_VXLODL_NMSGT:
      use_versioned(pkt, plen);
      break;
    case MAP_VXLODL_NMSGT:
      require(vxlodl_nmhdr_check(pkt, plen) == OK_VXLOCOT_RET, "map header");
      touch(pkt, sizeof(vxlodl_nmhdr));
      break;
    default:
      break;
  }
  // The network chunk's bytes, handed to the chunk reader.
  touch(pkt + off, plen - off);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Refusals are the common case here; their log lines would only slow the run.
  static const bool muted = (vxlglog_reset_target(VXLGLOG_DATA_COMP, VXLGLOG_ERROR), true);
  (void)muted;

  // A heap block of exactly the input's size: aligned as received packets
  // are, and any read past it is caught.
  std::unique_ptr<ub1[]> msg(new ub1[size == 0 ? 1 : size]);
  if (size != 0) memcpy(msg.get(), data, size);

  const void *pkt = nullptr;
  vxlocot_size_t pkt_len = 0;
  if (vxlodl_nmsg_check(msg.get(), size, &pkt, &pkt_len) == OK_VXLOCOT_RET) {
    use_packet(static_cast<const ub1 *>(pkt), pkt_len);
  }
  use_packet(msg.get(), size);
  return 0;
}

#include "fuzz_replay.h"
