// Prints heap sorts and primary-key orderings made by the sort kernels for sort_heaps_check.py,
// which recomputes them in Python from the values' meaning.
//
// Records, one a line, fields separated by spaces; a value is its stored bytes in hex:
//   heap <type> <ASC|DESC> <n>      a tile sorted in place from the identity permutation,
//   in <value>...                   then its values before,
//   out <value>...                  after,
//   perm <entry>...                 and the permutation after
//   chunk <n> <nkeys>               a chunk ordered by its key columns (ascending), then per key
//   key <type> <value>...           its input values and
//   keyout <type> <value>...        its values after the ordering;
//   perm <entry>...                 the permutation after the key sorts,
//   permafter <entry>...            after the permutation of the payload column,
//   mask <byte>...                  the final run mask,
//   payload <bits> <value>...       the payload column (UB4 row numbers) after the ordering,
//                                   with its NULL bits before it as a 0/1 string,
//   nullsout <bits>                 and the NULL bits after it
//   end
// <type> is the kernel type's number.
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kernels/sort/sort_kernels.h"
#include "key_model.h"

namespace {

using namespace vxltest;

vxlmpr_ctx_t reg;

void PrintValues(const char *tag, const TypeCase &tc, const std::vector<ub1> &v, size_t n) {
  printf("%s", tag);
  for (size_t i = 0; i < n; ++i) {
    printf(" ");
    for (size_t b = 0; b < tc.width; ++b) printf("%02x", v[i * tc.width + b]);
  }
  printf("\n");
}

void PrintList(const char *tag, const ub4 *p, size_t n) {
  printf("%s", tag);
  for (size_t i = 0; i < n; ++i) printf(" %u", p[i]);
  printf("\n");
}

std::string Bits(const std::vector<ub1> &anchor_buf, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += ((anchor_buf[anchor_buf.size() - 1 - (i >> 3)] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

void HeapSorts(std::mt19937 &rng) {
  for (const TypeCase &tc : kTypes) {
    for (vxloqc_opt_type op : {VXLOQC_OPT_TYPE_DESC, VXLOQC_OPT_TYPE_ASC}) {
      for (size_t n : {1u, 2u, 3u, 17u, 64u, 65u, 300u}) {
        std::vector<ub1> v = RandomTile(tc, n, rng);
        printf("heap %u %s %zu\n", tc.type, op == VXLOQC_OPT_TYPE_ASC ? "ASC" : "DESC", n);
        PrintValues("in", tc, v, n);
        std::vector<ub4> perm(n);
        std::iota(perm.begin(), perm.end(), 0u);
        vxlmpr_sort_heaps_fp_get(&reg, tc.type, op)(v.data(), perm.data(), static_cast<sb4>(n));
        PrintValues("out", tc, v, n);
        PrintList("perm", perm.data(), n);
        printf("end\n");
      }
    }
  }
}

void Chunks(std::mt19937 &rng) {
  for (int c = 0; c < 150; ++c) {
    const size_t n = 1 + rng() % (c % 10 == 0 ? 2000 : 120);
    const size_t nkeys = 1 + rng() % 3;
    printf("chunk %zu %zu\n", n, nkeys);
    std::vector<const TypeCase *> types;
    std::vector<std::vector<ub1>> cols;
    for (size_t j = 0; j < nkeys; ++j) {
      types.push_back(&kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])]);
      cols.push_back(RandomTile(*types.back(), n, rng));
      printf("key %u", types.back()->type);
      PrintValues("", *types.back(), cols.back(), n);
    }
    std::vector<ub4> payload(n);
    std::iota(payload.begin(), payload.end(), 0u);
    std::vector<ub1> nulls(n / 8 + 2);
    for (ub1 &b : nulls) b = static_cast<ub1>(rng());
    const std::string nulls_in = Bits(nulls, n);

    const sb4 len = static_cast<sb4>(n);
    std::vector<ub4> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::vector<ub1> mask(n, 0);
    for (size_t j = 0; j < nkeys; ++j) {
      const vxlmpr_dtype t = types[j]->type;
      const ub4 w = static_cast<ub4>(types[j]->width);
      if (j > 0) vxlmpr_sort_permute_fp_get(&reg, t)(cols[j].data(), perm.data(), len, w);
      vxlmpr_sort_nextcol_fp_get(&reg, t, VXLOQC_OPT_TYPE_ASC)(cols[j].data(), perm.data(),
                                                               mask.data(), len, w);
      vxlmpr_sort_umask_fp_get(&reg, t)(cols[j].data(), mask.data(), len, w);
    }
    for (size_t j = 0; j < nkeys; ++j) {
      printf("keyout %u", types[j]->type);
      PrintValues("", *types[j], cols[j], n);
    }
    PrintList("perm", perm.data(), n);
    vxlmpr_sort_permute_null_fp_get(&reg, VXLMPR_DTYPE_UB4)(
        payload.data(), nulls.data() + nulls.size(), perm.data(), len, 4);
    PrintList("permafter", perm.data(), n);
    printf("mask");
    for (ub1 m : mask) printf(" %u", m);
    printf("\npayload %s", nulls_in.c_str());
    PrintList("", payload.data(), n);
    printf("nullsout %s\nend\n", Bits(nulls, n).c_str());
  }
}

}  // namespace

int main() {
  vxlmpr_sort_heaps_fp_init(&reg);
  vxlmpr_sort_nextcol_fp_init(&reg);
  vxlmpr_sort_permute_fp_init(&reg);
  vxlmpr_sort_permute_null_fp_init(&reg);
  vxlmpr_sort_umask_fp_init(&reg);
  std::mt19937 rng(71);
  HeapSorts(rng);
  Chunks(rng);
  return 0;
}
