// Prints the sort key (hex, one line per input line) of every UTF-8 line of standard input under
// an untailored UCA collation of utf8mb4, for the check against Perl's Unicode::Collate
// (uca_perl_check.pl): 400 and 520 (primary level only; nweights is the line's character count,
// so the keys carry the weights only) and 900-1, 900-2, 900-3 (UCA 9.0.0 with one to three
// levels: the registered utf8mb4_0900_ai_ci, utf8mb4_0900_as_ci and utf8mb4_0900_as_cs, ids 255,
// 305 and 278). The keys' byte order is the order of strnncoll.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charsets/uca.h"
#include "charsets/unicode.h"

int main(int argc, char **argv) {
  const char *const usage = "usage: %s 400|520|900-1|900-2|900-3 < words\n";
  if (argc != 2) {
    fprintf(stderr, usage, argv[0]);
    return 2;
  }
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.sort_order = nullptr;
  if (strcmp(argv[1], "400") == 0 || strcmp(argv[1], "520") == 0) {
    const bool v520 = strcmp(argv[1], "520") == 0;
    cs.name = v520 ? "utf8mb4_unicode_520_ci" : "utf8mb4_unicode_ci";
    cs.coll = &qo_collation_any_uca_handler;
    cs.uca = v520 ? &qo_uca_v520 : &qo_uca_v400;
    cs.caseinfo = v520 ? &qo_unicase_unicode520 : &qo_unicase_default;
    cs.strxfrm_multiply = 8;
  } else if (strncmp(argv[1], "900-", 4) == 0 && argv[1][4] >= '1' && argv[1][4] <= '3' &&
             argv[1][5] == '\0') {
    static const uint kIds[] = {255, 305, 278};  // one, two and three levels
    const CHARSET_INFO *registered = get_charset(kIds[argv[1][4] - '1'], 0);
    if (registered == nullptr || registered->levels_for_compare != argv[1][4] - '0') {
      fprintf(stderr, "collation %u is not registered as expected\n", kIds[argv[1][4] - '1']);
      return 1;
    }
    cs = *registered;
  } else {
    fprintf(stderr, usage, argv[0]);
    return 2;
  }

  std::vector<uchar> key;
  char line[4096];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    key.resize(cs.coll->strnxfrmlen(&cs, len) + len * 32 + 2);
    const uint nchars = static_cast<uint>(cs.cset->numchars(&cs, line, line + len));
    const size_t n = cs.coll->strnxfrm(&cs, key.data(), key.size(), nchars,
                                       reinterpret_cast<const uchar *>(line), len, 0);
    std::string hex;
    for (size_t i = 0; i < n; i++) {
      char b[3];
      snprintf(b, sizeof b, "%02X", key[i]);
      hex += b;
    }
    printf("%s\n", hex.c_str());
  }
  return 0;
}
