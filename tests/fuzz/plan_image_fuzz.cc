// Fuzz target for the QUERY command and plan image reader: arbitrary bytes as
// the payload of a QUERY frame. An image the reader accepts must be readable
// through every record setup and the task actors reach (tasks, their
// operators, input columns and descriptions, output relations, actions).
//
// With -DVXL_LIBFUZZER this is a libFuzzer target; otherwise main() replays
// the files named on the command line, or every file in named directories.
#include <cstdint>
#include <cstring>
#include <vector>

#include "qexec/query/plan_image.h"

namespace {

volatile uint64_t g_sink;

void Walk(vxloqc_rqep_desc_t *root) {
  uint64_t sum = root->syscfg_vxlrqc_rqep_desc_t.ndpu_vxloqc_syscfg_t;
  for (uint32_t i = 0; i < (root->task_count_vxloqc_rqep_desc_t & 0xFFFF); ++i) {
    vxloqc_task_t *t = root->execordr_tasklist_vxloqc_rqep_desc_t[i];
    sum += t->info_vxloqc_task_t.ddop_vxloqc_taskinfo_t;
    for (uint32_t k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
      vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
      sum += op->type_vxloqc_phyopt_t;
      if (vxlmqc_phyopt_record_size(op->type_vxloqc_phyopt_t) == 0) continue;
      for (uint32_t c = 0; c < op->old_nip_vxloqc_phyopt_t; ++c) {
        vxloqc_relcol_t *rc = op->old_ip_vxloqc_phyopt_t[c];
        sum += rc->relid_vxloqc_relcol_t + rc->col_vxloqc_relcol_t.colid_vxloqc_col_t;
        if (rc->col_vxloqc_relcol_t.enc_vxloqc_col_t != nullptr)
          sum += rc->col_vxloqc_relcol_t.enc_vxloqc_col_t->type_vxloqc_enc_t;
      }
      for (uint32_t d = 0; d < op->nip_vxloqc_phyopt_t; ++d) {
        vxloqc_vrel_t *v = &op->ip_vxloqc_phyopt_t[d];
        for (uint32_t c = 0; c < v->ncols_vxloqc_vrel_t; ++c)
          sum += v->relcol_vxloqc_vrel_t[c].relid_vxloqc_relcol_t;
      }
      for (uint32_t o = 0; o < op->nop_vxloqc_phyopt_t; ++o) {
        vxloqc_intrel_t *r = &op->op_vxloqc_phyopt_t[o];
        for (uint32_t c = 0; c < r->ncols_vxloqc_intrel_t; ++c)
          if (r->col_vxloqc_intrel_t[c].ref_vxloqc_colref_t != nullptr)
            sum += r->col_vxloqc_intrel_t[c].ref_vxloqc_colref_t->colid_vxloqc_col_t;
      }
    }
  }
  for (uint32_t i = 0; i < root->actlist_vxloqc_rqep_desc_t.len_vxloqc_rqep_actlist; ++i)
    sum += reinterpret_cast<vxloqc_rqep_actdesc_promo *>(
               root->actlist_vxloqc_rqep_desc_t.actions_vxloqc_rqep_actlist[i])
               ->oid_vxloqc_rqep_actdesc;
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An 8-aligned copy of exactly the frame's bytes (the network layer hands
  // frames over aligned); the reader must stay inside it.
  std::vector<uint64_t> words(size / 8 + 1);
  uint8_t *frame = reinterpret_cast<uint8_t *>(words.data());
  if (size > 0) memcpy(frame, data, size);
  std::vector<uint8_t> exact(frame, frame + size);
  // Read twice: in the aligned copy, and in an exact-size buffer (so that a
  // read past the end is caught even within the last word).
  for (uint8_t *buf : {frame, exact.empty() ? nullptr : exact.data()}) {
    if (buf == nullptr) continue;
    if (buf == exact.data()) memcpy(buf, data, size);
    char reason[VXLMQC_REASON_SIZE];
    vxloqc_rqep_desc_t *root = nullptr;
    if (vxlmqc_read_query(buf, size, &root, reason) == VXLMQC_READ_OK) Walk(root);
  }
  return 0;
}

#include "fuzz_replay.h"
