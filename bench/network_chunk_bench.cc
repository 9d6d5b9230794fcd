// Network chunk write and read throughput beside memcpy of the same bytes.
//
// The chunk is a load-packet-sized one (about 512 KiB of data): a 4-byte
// integer column, a nullable 8-byte date column and a string column, in
// 16 KiB buffers. Writing copies every buffer; reading only checks the
// packet and builds the chunk's metadata over it (no value data is copied),
// so its rate is bytes of packet accepted per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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

constexpr ub4 kVb = 16 * 1024;
constexpr ub4 kRows = 40000;

vxlotp_ehs *Stack(vxlotp_etype kind, ub4 width, bool nulls) {
  vxlotp_ehs *ehs;
  vxlotp_ehs_create(&ehs, 1, &g_heap);
  vxlotp_eh *eh = vxlotp_eh_alloc(kind, &g_heap);
  eh->type_vxlotp_eh = kind;
  eh->has_nulls_vxlotp_eh = nulls;
  ehs->encs_vxlotp_ehs[0] = eh;
  ehs->width_vxlotp_ehs = width;
  return ehs;
}

vxlodl_vec *FixedVec(vxlotp_ehs *ehs, bool nulls) {
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 8, kVb, &g_heap);
  vxlodl_vec_init(vec, 1);
  vxlodl_vec_set_ehs(vec, ehs);
  vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = kRows;
  ub4 w = ehs->width_vxlotp_ehs;
  ub4 rpb = static_cast<ub4>(8ull * kVb / (w + (nulls ? 1 : 0)));
  for (ub4 r = 0; r < kRows; r += rpb) {
    vxlodl_vb *vb = vxlodl_vec_get_new_buf(vec, &g_heap);
    memset(vb->data_vxlodl_vb, static_cast<int>(r), kVb);
  }
  return vec;
}

vxlodl_cnk *BuildChunk() {
  vxlodl_cnk_ainf_t *ainf;
  vxlodl_cnk_ainf_sparse_create(&ainf, &g_heap);
  vxlodl_cnk *cnk;
  vxlodl_cnk_create(&cnk, 1, 3, ainf, &g_heap);
  vxlodl_cnk_set_nrow(cnk, kRows);
  vxlotp_ehs *i4 = Stack(VXLOTP_ETYPE_INTEGER, 32, false);
  reinterpret_cast<vxlotp_eh_inum *>(i4->encs_vxlotp_ehs[0])->width_vxlotp_eh_inum = VXLOTP_INUMW_4;
  reinterpret_cast<vxlotp_eh_inum *>(i4->encs_vxlotp_ehs[0])->sign_vxlotp_eh_inum =
      VXLOTP_INUM_SIGNED;
  vxlodl_cnk_set_vec(cnk, FixedVec(i4, false), 0);
  vxlotp_ehs *dt = Stack(VXLOTP_ETYPE_DATE, 64, true);
  auto *deh = reinterpret_cast<vxlotp_eh_date *>(dt->encs_vxlotp_ehs[0]);
  deh->type_vxlotp_eh_date = VXLOTP_DATE_TIME;
  deh->width_vxlotp_eh_date = 8;
  vxlodl_cnk_set_vec(cnk, FixedVec(dt, true), 1);

  // Strings of 0 to 11 bytes, 2-byte lengths in 16 KiB length arrays.
  vxlotp_ehs *vs = Stack(VXLOTP_ETYPE_VAR, 0, false);
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(vs->encs_vxlotp_ehs[0]);
  vxlotp_eh_var_init(veh, VXLOTP_RAW_VCHAR, 0, 11, VXLOTP_LAW_TWO, kVb, 45);
  veh->nprows_vxlotp_eh_var = kRows;
  veh->nbuf_vxlotp_eh_var = vxlotp_eh_var_nbuf(veh);
  for (ub4 j = 0; j < veh->nbuf_vxlotp_eh_var; j++) veh->vbs_vxlotp_eh_var[j] = malloc(kVb);
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 8, kVb, &g_heap);
  vxlodl_vec_init(vec, 1);
  vxlodl_vec_set_ehs(vec, vs);
  vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = kRows;
  ub4 off = kVb;
  for (ub4 r = 0; r < kRows; r++) {
    ub2 len = static_cast<ub2>(r % 12);
    memcpy(static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[2 * r / kVb]) + 2 * r % kVb, &len, 2);
    if (len == 0) continue;
    if (off + len > kVb) {
      vxlodl_vec_get_new_buf(vec, &g_heap);
      off = 0;
    }
    memset(
        static_cast<ub1 *>(vxlodl_vec_get_buf(vec, vec->nbuf_vxlodl_vec - 1)->data_vxlodl_vb) + off,
        'x', len);
    off += len;
  }
  vxlodl_cnk_set_vec(cnk, vec, 2);
  return cnk;
}

struct Fixture {
  vxlodl_cnk *cnk = BuildChunk();
  std::vector<ub1> packet;
  Fixture() {
    packet.resize(2u << 20);
    ub1 *cur = packet.data();
    vxlocot_size_t rem = packet.size();
    if (vxlodl_cnk_to_ncnk(&cur, &rem, cnk) != OK_VXLOCOT_RET) abort();
    packet.resize(packet.size() - rem);
  }
};

Fixture &Shared() {
  static Fixture f;
  return f;
}

void BM_NetworkChunkWrite(benchmark::State &state) {
  Fixture &f = Shared();
  std::vector<ub1> out(f.packet.size());
  for (auto _ : state) {
    ub1 *cur = out.data();
    vxlocot_size_t rem = out.size();
    if (vxlodl_cnk_to_ncnk(&cur, &rem, f.cnk) != OK_VXLOCOT_RET) state.SkipWithError("write");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.packet.size());
}

void BM_NetworkChunkRead(benchmark::State &state) {
  Fixture &f = Shared();
  vxlodl_cnk_ainf_t ainf = {NW_VXLODL_CNK_ALLOCT, nullptr, nullptr, nullptr, &g_heap};
  for (auto _ : state) {
    vxlodl_cnk *cnk = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(f.packet.data()),
                                         f.packet.size(), &ainf, 8, &g_heap, nullptr);
    if (cnk == nullptr) state.SkipWithError("read");
    benchmark::DoNotOptimize(cnk);
    for (ub2 v = 0; v < cnk->nvec_vxlodl_cnk; v++)
      vxlodl_vec_destroy_nw(cnk->vecs_vxlodl_cnk[v], &g_heap);
    free(cnk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.packet.size());
}

void BM_MemcpySameBytes(benchmark::State &state) {
  Fixture &f = Shared();
  std::vector<ub1> out(f.packet.size());
  for (auto _ : state) {
    memcpy(out.data(), f.packet.data(), f.packet.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.packet.size());
}

BENCHMARK(BM_NetworkChunkWrite);
BENCHMARK(BM_NetworkChunkRead);
BENCHMARK(BM_MemcpySameBytes);

}  // namespace
