#include "support/file_capture.h"

#include <cstdlib>

namespace vxltest {

std::string CapturePrinted(const std::function<void(FILE *)> &print) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  print(f);
  fclose(f);
  std::string out(data, size);
  free(data);
  return out;
}

}  // namespace vxltest
