// Checks that one collation's operations agree with each other over a list of byte strings:
// strnncollsp and strnncoll are antisymmetric and transitive, strings equal under strnncollsp
// hash alike and get equal sort keys, and sort keys order as strnncollsp. Header-only, for the
// tests of every character set; failures are reported through GoogleTest with the strings in
// hex.
//
// Sort keys are made with nweights = the longest string's character count and a buffer of
// strnxfrmlen(longest byte length x mbmaxlen) bytes, padded to that length. Their order is
// compared with strnncollsp only when both strings are well-formed (every mb_wc result
// positive): on an ill-formed sequence the comparisons fall back to the raw bytes, which a key of
// weights cannot express.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "charsets/charset_info.h"

namespace collprop {

inline std::string hex(const std::string &s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "(empty)" : out;
}

inline int sign(int v) {
  return (v > 0) - (v < 0);
}

inline const uchar *bytes_of(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

// Characters as the mb_wc slot sees them; an ill-formed byte counts as one.
inline size_t char_count(const CHARSET_INFO *cs, const std::string &s) {
  const uchar *p = bytes_of(s);
  const uchar *e = p + s.size();
  size_t n = 0;
  for (; p < e; n++) {
    qo_wc_t wc;
    int r = cs->cset->mb_wc(cs, &wc, p, e);
    p += r > 0 ? r : 1;
  }
  return n;
}

inline bool well_formed(const CHARSET_INFO *cs, const std::string &s) {
  const uchar *p = bytes_of(s);
  const uchar *e = p + s.size();
  while (p < e) {
    qo_wc_t wc;
    int r = cs->cset->mb_wc(cs, &wc, p, e);
    if (r <= 0) return false;
    p += r;
  }
  return true;
}

struct Options {
  // Transitivity is checked over triples of the first this many strings (cubic work).
  size_t triple_limit = 40;
  // Failures reported per property before the rest are only counted.
  int report_limit = 10;
};

class Checker {
 public:
  Checker(const CHARSET_INFO *cs, const std::vector<std::string> &strings, Options opt)
      : cs_(cs), strings_(strings), opt_(opt) {}

  void run() {
    const size_t n = strings_.size();
    size_t max_chars = 0, max_bytes = 0;
    for (const std::string &s : strings_) {
      max_chars = std::max(max_chars, char_count(cs_, s));
      max_bytes = std::max(max_bytes, s.size());
    }
    const size_t dstlen = cs_->coll->strnxfrmlen(cs_, max_bytes * cs_->mbmaxlen);
    sp_.assign(n * n, 0);
    co_.assign(n * n, 0);
    for (size_t i = 0; i < n; i++) {
      keys_.push_back(key(strings_[i], static_cast<uint>(max_chars), dstlen));
      hashes_.push_back(hash(strings_[i]));
      ok_.push_back(well_formed(cs_, strings_[i]));
      for (size_t j = 0; j < n; j++) {
        const std::string &a = strings_[i], &b = strings_[j];
        sp_[i * n + j] =
            sign(cs_->coll->strnncollsp(cs_, bytes_of(a), a.size(), bytes_of(b), b.size()));
        co_[i * n + j] =
            sign(cs_->coll->strnncoll(cs_, bytes_of(a), a.size(), bytes_of(b), b.size(), false));
      }
    }
    for (size_t i = 0; i < n; i++) {
      for (size_t j = 0; j < n; j++) check_pair(i, j);
    }
    const size_t m = std::min(n, opt_.triple_limit);
    for (size_t i = 0; i < m; i++) {
      for (size_t j = 0; j < m; j++) {
        for (size_t k = 0; k < m; k++) {
          check_triple("strnncollsp", sp_, i, j, k);
          check_triple("strnncoll", co_, i, j, k);
        }
      }
    }
    for (const auto &[what, count] : failures_) {
      if (count > opt_.report_limit) {
        ADD_FAILURE() << cs_->name << ": " << count - opt_.report_limit << " more failures of "
                      << what;
      }
    }
  }

 private:
  std::string key(const std::string &s, uint nweights, size_t dstlen) const {
    std::string k(dstlen, '\x5A');
    size_t len = cs_->coll->strnxfrm(cs_, reinterpret_cast<uchar *>(k.data()), dstlen, nweights,
                                     bytes_of(s), s.size(), QO_STRXFRM_PAD_TO_MAXLEN);
    EXPECT_LE(len, dstlen) << cs_->name << " key of " << hex(s);
    k.resize(std::min(len, dstlen));
    return k;
  }

  std::pair<uint64, uint64> hash(const std::string &s) const {
    uint64 nr1 = 1, nr2 = 4;
    cs_->coll->hash_sort(cs_, bytes_of(s), s.size(), &nr1, &nr2);
    return {nr1, nr2};
  }

  // Counts a failure and says whether it is still to be reported.
  bool fail(const char *what) {
    for (auto &f : failures_) {
      if (f.first == what) return ++f.second <= opt_.report_limit;
    }
    failures_.push_back({what, 1});
    return true;
  }

  void check_pair(size_t i, size_t j) {
    const size_t n = strings_.size();
    const std::string &a = strings_[i], &b = strings_[j];
    const int sp = sp_[i * n + j];
    if (sp != -sp_[j * n + i] && fail("strnncollsp antisymmetry")) {
      ADD_FAILURE() << cs_->name << ": strnncollsp(" << hex(a) << ", " << hex(b) << ") = " << sp
                    << " but the reverse gives " << sp_[j * n + i];
    }
    if (co_[i * n + j] != -co_[j * n + i] && fail("strnncoll antisymmetry")) {
      ADD_FAILURE() << cs_->name << ": strnncoll(" << hex(a) << ", " << hex(b)
                    << ") = " << co_[i * n + j] << " but the reverse gives " << co_[j * n + i];
    }
    if (sp == 0 && hashes_[i] != hashes_[j] && fail("equal strings, equal hashes")) {
      ADD_FAILURE() << cs_->name << ": " << hex(a) << " and " << hex(b)
                    << " are equal under strnncollsp but hash differently";
    }
    const int key_order = sign(keys_[i].compare(keys_[j]));
    if (sp == 0 && key_order != 0 && fail("equal strings, equal sort keys")) {
      ADD_FAILURE() << cs_->name << ": " << hex(a) << " and " << hex(b)
                    << " are equal under strnncollsp but their sort keys " << hex(keys_[i])
                    << " and " << hex(keys_[j]) << " differ";
    }
    if (ok_[i] && ok_[j] && sp != key_order && fail("sort-key order")) {
      ADD_FAILURE() << cs_->name << ": strnncollsp(" << hex(a) << ", " << hex(b) << ") = " << sp
                    << " but the sort keys " << hex(keys_[i]) << " and " << hex(keys_[j])
                    << " compare " << key_order;
    }
  }

  void check_triple(const char *what, const std::vector<int> &cmp, size_t i, size_t j, size_t k) {
    const size_t n = strings_.size();
    const int ij = cmp[i * n + j], jk = cmp[j * n + k], ik = cmp[i * n + k];
    // a <= b and b <= c give a <= c, strictly when either step is strict.
    if (ij <= 0 && jk <= 0) {
      const int want = (ij < 0 || jk < 0) ? -1 : 0;
      if (ik != want && fail(what)) {
        ADD_FAILURE() << cs_->name << ": " << what << " is not transitive over " << hex(strings_[i])
                      << " (" << ij << ") " << hex(strings_[j]) << " (" << jk << ") "
                      << hex(strings_[k]) << ": first against last gives " << ik;
      }
    }
  }

  const CHARSET_INFO *cs_;
  const std::vector<std::string> &strings_;
  Options opt_;
  std::vector<int> sp_, co_;
  std::vector<std::string> keys_;
  std::vector<std::pair<uint64, uint64>> hashes_;
  std::vector<bool> ok_;
  std::vector<std::pair<std::string, int>> failures_;
};

// Runs every check over all pairs (and triples of the first opt.triple_limit strings).
inline void check_collation(const CHARSET_INFO *cs, const std::vector<std::string> &strings,
                            Options opt = Options()) {
  Checker(cs, strings, opt).run();
}

}  // namespace collprop
