// Prints, for a deterministic set of byte strings, each input and what qo_error hands to the
// message hook, both in hex, one pair per line; message_utf8_check.py compares them with
// Python's strict UTF-8 decoding.
#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/library.h"

namespace {

std::string g_text;
void capture(unsigned int, const char *text, int) {
  g_text = text;
}

void dump(const std::string &in) {
  qo_error(43, 0, in.c_str());  // "%s."
  std::string out = g_text.substr(0, g_text.size() - 1);
  for (unsigned char c : in) printf("%02x", c);
  putchar(' ');
  for (unsigned char c : out) printf("%02x", c);
  putchar('\n');
}

}  // namespace

int main() {
  qo_init();
  error_handler_hook = capture;

  // Bytes at every boundary of the lead and continuation ranges.
  const std::vector<unsigned char> edges = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                            0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                            0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
  for (int a = 1; a < 256; a++) dump(std::string(1, static_cast<char>(a)));
  for (int a = 1; a < 256; a++) {
    for (int b = 1; b < 256; b++) dump({static_cast<char>(a), static_cast<char>(b)});
  }
  for (unsigned char a : edges) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        dump({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (unsigned char d : edges) {
          dump({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                static_cast<char>(d)});
        }
      }
    }
  }
  // Longer random strings drawn mostly from the edge bytes.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 50000; i++) {
    std::string s;
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int len = 1 + static_cast<int>((state >> 33) % 24);
    for (int j = 0; j < len; j++) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned pick = static_cast<unsigned>(state >> 33);
      s += static_cast<char>(pick % 4 == 0 ? 1 + pick / 4 % 255 : edges[pick / 4 % edges.size()]);
    }
    dump(s);
  }
  qo_end(0);
  return 0;
}
