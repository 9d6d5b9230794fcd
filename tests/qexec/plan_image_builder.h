// Builds QUERY commands with plan images for the reader's tests: records laid
// out at 8-byte alignment from byte offsets (not from the node's structures),
// pointer fields written as writer addresses obase + offset once the writer
// base is chosen. Every pointer field is declared either relocated (with its
// target) or kept (with its stored value), so a test can check the whole
// image after relocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace plan_test {

constexpr size_t kCmd = 112;
constexpr size_t kHead = 16;
constexpr size_t kRoot = 152;

class Image {
 public:
  Image() { bytes_.resize(kHead + kRoot); }

  size_t alloc(size_t size, size_t align = 8) {
    size_t off = (bytes_.size() + align - 1) / align * align;
    bytes_.resize(off + size);
    return off;
  }
  template <class T>
  void put(size_t off, T v) {
    memcpy(&bytes_[off], &v, sizeof(T));
  }
  template <class T>
  T get(size_t off) const {
    T v;
    memcpy(&v, &bytes_[off], sizeof(T));
    return v;
  }
  // The pointer field at off designates target (relocated).
  void reloc(size_t off, size_t target) { relocs_.push_back({off, target}); }
  // The pointer field at off holds a raw value the reader must keep.
  void keep(size_t off, uint64_t value) {
    put<uint64_t>(off, value);
    keeps_.push_back({off, value});
  }
  // A raw pointer value (e.g. for malformed images): not checked.
  void raw(size_t off, uint64_t value) { raws_.push_back({off, value}); }

  size_t size() const { return bytes_.size(); }

  // The image bytes with pointers for writer base obase.
  std::vector<uint8_t> bytes(uint64_t obase) const {
    std::vector<uint8_t> b = bytes_;
    auto w = [&](size_t off, uint64_t v) { memcpy(&b[off], &v, 8); };
    for (auto &r : relocs_) w(r.off, obase + r.target);
    for (auto &r : raws_) w(r.off, r.target);
    w(0, obase);
    w(8, b.size());
    return b;
  }

  struct Field {
    size_t off;
    uint64_t target;
  };
  const std::vector<Field> &relocs() const { return relocs_; }
  const std::vector<Field> &keeps() const { return keeps_; }

  // ---- records (offsets as the host writes them) ----

  size_t enc(uint32_t type = 8) {
    size_t e = alloc(16);
    put<uint32_t>(e, type);
    put<uint32_t>(e + 8, 4);
    return e;
  }
  // A column (120 bytes) at off with its encoding relocated and the two
  // pointers the reader leaves alone kept.
  void column(size_t off, uint32_t relid, uint16_t colid, uint32_t strg = 2, uint32_t dist = 2) {
    put<uint32_t>(off, 1);
    put<uint32_t>(off + 4, relid);
    put<uint16_t>(off + 8, colid);
    put<uint32_t>(off + 72, strg);
    put<uint32_t>(off + 76, dist);
    put<uint32_t>(off + 80, 1);
    reloc(off + 64, enc());
    keep(off + 56, 0xAAAA000000000056ull);  // part_key_list
    keep(off + 88, 0xAAAA000000000088ull);  // auxcolrefs
  }
  size_t relcol(uint32_t relid, uint16_t colid, uint32_t strg = 2, uint32_t dist = 2) {
    size_t c = alloc(144);
    column(c, relid, colid, strg, dist);
    put<uint32_t>(c + 120, relid);
    put<uint8_t>(c + 124, 1);
    return c;
  }
  // A column reference (32) at off pointing at col; its operand encoding is
  // not relocated where the reference stands in a list.
  void colref(size_t off, size_t col) {
    put<uint32_t>(off, 1);
    reloc(off + 16, col);
  }
  // A projection (152) at off: produced column's and source's encodings and
  // the source's reference relocated.
  void projection(size_t off, size_t src_col) {
    put<uint32_t>(off, 2);
    reloc(off + 64, enc());
    keep(off + 56, 0xBBBB000000000056ull);
    keep(off + 88, 0xBBBB000000000088ull);
    put<uint32_t>(off + 120, 1);
    reloc(off + 128, enc());
    reloc(off + 136, src_col);
  }
  size_t projections(size_t n, size_t src_col) {
    size_t a = alloc(152 * n);
    for (size_t i = 0; i < n; ++i) projection(a + 152 * i, src_col);
    return a;
  }
  // An array of output relations (104 each), n_cols column references each,
  // all pointing at col_target.
  size_t intrels(const std::vector<uint32_t> &relids, size_t ncols, size_t col_target) {
    size_t arr = alloc(104 * (relids.empty() ? 1 : relids.size()));
    for (size_t i = 0; i < relids.size(); ++i) {
      size_t r = arr + 104 * i;
      put<uint32_t>(r, relids[i]);
      put<uint16_t>(r + 20, static_cast<uint16_t>(ncols));
      put<uint32_t>(r + 32, 2);
      put<uint32_t>(r + 92, 1);
      if (ncols > 0) {
        size_t a = alloc(32 * ncols);
        for (size_t k = 0; k < ncols; ++k) colref(a + 32 * k, col_target);
        reloc(r + 24, a);
      }
    }
    return arr;
  }
  // Operands: a column reference, a constant, an operation.
  size_t opn_col(size_t col) {
    size_t o = alloc(32);
    put<uint32_t>(o, 1);
    reloc(o + 8, enc());
    reloc(o + 16, col);
    return o;
  }
  size_t opn_const(uint32_t len) {
    size_t o = alloc(32);
    put<uint32_t>(o, 3);
    reloc(o + 8, enc());
    put<uint32_t>(o + 16, len);
    reloc(o + 24, alloc(len == 0 ? 1 : len, 1));
    return o;
  }
  size_t opn_opt(const std::vector<size_t> &args, size_t result) {
    size_t o = alloc(40);
    put<uint32_t>(o, 2);
    reloc(o + 8, enc());
    put<uint32_t>(o + 16, 18);
    put<uint16_t>(o + 22, static_cast<uint16_t>(args.size()));
    size_t a = alloc(8 * (args.empty() ? 1 : args.size()));
    for (size_t i = 0; i < args.size(); ++i) reloc(a + 8 * i, args[i]);
    reloc(o + 24, a);
    reloc(o + 32, result);
    return o;
  }
  size_t pointer_array(const std::vector<size_t> &targets) {
    size_t a = alloc(8 * (targets.empty() ? 1 : targets.size()));
    for (size_t i = 0; i < targets.size(); ++i) reloc(a + 8 * i, targets[i]);
    return a;
  }

  // An operator record of the given size with its base: input columns,
  // one input description per relation, outputs.
  size_t op(uint32_t type, uint16_t id, size_t size, const std::vector<size_t> &inputs = {},
            size_t outputs = 0, size_t n_outputs = 0) {
    size_t o = alloc(size);
    put<uint32_t>(o + 16, type);
    put<uint16_t>(o + 20, id);
    if (!inputs.empty()) {
      put<uint16_t>(o + 68, static_cast<uint16_t>(inputs.size()));
      reloc(o + 72, pointer_array(inputs));
      size_t ip = alloc(64);
      put<uint32_t>(ip, get<uint32_t>(inputs[0] + 120));
      put<uint16_t>(ip + 4, 1);
      reloc(ip + 8, inputs[0]);
      put<uint32_t>(ip + 56, 64);
      put<uint16_t>(o + 40, 1);
      reloc(o + 48, ip);
    }
    if (n_outputs > 0) {
      put<uint16_t>(o + 28, static_cast<uint16_t>(n_outputs));
      reloc(o + 32, outputs);
    }
    return o;
  }
  void sib(size_t from, size_t to) { reloc(from + 8, to); }
  void child(size_t from, size_t to) { reloc(from, to); }

  size_t task(uint32_t id, const std::vector<size_t> &ops, uint32_t sdop = 1, uint32_t ddop = 2) {
    size_t t = alloc(120);
    put<uint32_t>(t, id);
    put<uint32_t>(t + 32, sdop);
    keep(t + 48, 0xCCCC000000000048ull);  // ldpu
    put<uint32_t>(t + 56, ddop);
    put<uint16_t>(t + 72, static_cast<uint16_t>(ops.size()));
    if (!ops.empty()) reloc(t + 80, ops.back());
    reloc(t + 88, pointer_array(ops));
    put<uint8_t>(t + 96, 2);
    for (size_t o : ops) reloc(o + 56, t);
    return t;
  }
  // The root: tree, tasks (list order), cost, actions (oids).
  void root(uint32_t ndpu, size_t tree, const std::vector<size_t> &tasks,
            const std::vector<uint32_t> &actions = {}) {
    put<uint32_t>(kHead, 1);
    put<uint32_t>(kHead + 8, ndpu);
    if (tree != 0) reloc(kHead + 88, tree);
    put<uint32_t>(kHead + 96, static_cast<uint32_t>(tasks.size()));
    reloc(kHead + 104, pointer_array(tasks));
    size_t cost = alloc(16);
    put<uint16_t>(cost, 2);
    reloc(cost + 8, alloc(48));
    reloc(kHead + 112, cost);
    put<uint16_t>(kHead + 128, static_cast<uint16_t>(actions.size()));
    for (size_t i = 0; i < actions.size(); ++i) {
      size_t a = alloc(12, 4);
      put<uint32_t>(a, 1);
      put<uint32_t>(a + 4, actions[i]);
      reloc(kHead + 136 + 8 * i, a);
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<Field> relocs_, keeps_, raws_;
};

// A frame payload: command, dependency list, image (at an 8-aligned offset).
inline std::vector<uint8_t> command(const std::vector<uint8_t> &image, uint8_t ndeps = 0,
                                    uint64_t qid = 7) {
  std::vector<uint8_t> f(kCmd + 32 * ndeps);
  f.resize((f.size() + 7) / 8 * 8);
  const uint64_t off_qdag = f.size();
  memcpy(&f[0], &qid, 8);
  uint32_t sz = static_cast<uint32_t>(image.size());
  memcpy(&f[64], &sz, 4);
  memcpy(&f[72], &off_qdag, 8);
  f[80] = ndeps;
  f[81] = 32;
  uint64_t off_dep = kCmd;
  memcpy(&f[88], &off_dep, 8);
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

}  // namespace plan_test
