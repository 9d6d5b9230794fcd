// Fuzz target for the network chunk reader: arbitrary bytes as a load packet
// and as a bare network chunk. A chunk the reader accepts must be readable
// row by row (printed in full) and must survive a write and a second read.
//
// With -DVXL_LIBFUZZER this is a libFuzzer target; otherwise main() replays
// the files named on the command line, or every file in named directories.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colstore/chunks/network_chunk.h"

namespace {

vxlocot_ret_t HeapAlloc(void **buf, size_t size, vxlodlma_args_t, boolean) {
  *buf = malloc(size == 0 ? 1 : size);
  return *buf == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}
vxlocot_ret_t HeapFree(void *buf, vxlodlma_args_t) {
  free(buf);
  return OK_VXLOCOT_RET;
}
vxlodlma_t g_heap = {HeapAlloc, HeapFree, nullptr, nullptr, nullptr};

void Release(vxlodl_cnk *cnk) {
  for (ub2 v = 0; v < cnk->nvec_vxlodl_cnk; v++)
    vxlodl_vec_destroy_nw(cnk->vecs_vxlodl_cnk[v], &g_heap);
  free(cnk);
}

// The writer's output area, allocated once and grown on demand: a fresh
// zero-filled area per input cost more than everything else the program
// does. Only the bytes the writer reports are read back, from an exact-size
// copy.
constexpr size_t kMaxOut = size_t{1} << 26;
std::vector<ub1> g_out;

void Exercise(vxlodl_cnk *cnk, size_t input_size) {
  static FILE *sink = fopen("/dev/null", "w");
  vxlodl_cnk_print(sink, cnk);
  // Whatever was accepted can be written again and reads back. An accepted
  // chunk's buffers fit its input, so the writer needs about as much room
  // as the input took: start there and grow only when it says so.
  size_t want = 2 * input_size + 4096;
  if (g_out.size() < want) g_out.resize(want < kMaxOut ? want : kMaxOut);
  vxlocot_size_t rem = 0;
  for (;;) {
    ub1 *cur = g_out.data();
    rem = g_out.size();
    vxlocot_ret_t rc = vxlodl_cnk_to_ncnk(&cur, &rem, cnk);
    if (rc == OK_VXLOCOT_RET) break;
    if (rc != FNOMEM_VXLOCOT_RET || g_out.size() >= kMaxOut) return;
    g_out.resize(2 * g_out.size() < kMaxOut ? 2 * g_out.size() : kMaxOut);
  }
  size_t written = g_out.size() - rem;
  std::unique_ptr<ub1[]> exact(new ub1[written == 0 ? 1 : written]);
  memcpy(exact.get(), g_out.data(), written);
  vxlodl_cnk *again = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(exact.get()), written,
                                         cnk->ainf_vxlodl_cnk, 1, &g_heap, nullptr);
  if (again == nullptr) abort();  // the writer produced what the reader refuses
  Release(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy: the reader must stay inside it.
  std::vector<ub1> pkt(data, data + size);
  vxlodl_cnk_ainf_t ainf = {NW_VXLODL_CNK_ALLOCT, nullptr, nullptr, nullptr, &g_heap};
  ub1 *p = size == 0 ? nullptr : pkt.data();
  if (vxlodl_cnk *cnk = vxlodl_nhdr_get_cnk(p, size, &ainf, 1, &g_heap, nullptr)) {
    Exercise(cnk, size);
    Release(cnk);
  }
  if (vxlodl_cnk *cnk = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(p), size, &ainf, 0,
                                           &g_heap, nullptr)) {
    Exercise(cnk, size);
    Release(cnk);
  }
  return 0;
}

#include "fuzz_replay.h"
