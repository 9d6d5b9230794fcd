// main() of a fuzz program built without libFuzzer: replays the files named
// on the command line, or every file in named directories, through
// LLVMFuzzerTestOneInput. Include once, after that function.
#pragma once

#ifndef VXL_LIBFUZZER
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz_replay {

inline int ReplayFile(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "%s: cannot open\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

}  // namespace fuzz_replay

int main(int argc, char **argv) {
  int failures = 0, files = 0;
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "%s: not found\n", argv[i]);
      failures++;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      failures += fuzz_replay::ReplayFile(argv[i]);
      files++;
      continue;
    }
    DIR *dir = opendir(argv[i]);
    if (dir == nullptr) {
      failures++;
      continue;
    }
    while (struct dirent *e = readdir(dir)) {
      std::string path = std::string(argv[i]) + "/" + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        failures += fuzz_replay::ReplayFile(path);
        files++;
      }
    }
    closedir(dir);
  }
  printf("replayed %d inputs\n", files);
  return failures == 0 ? 0 : 1;
}
#endif
