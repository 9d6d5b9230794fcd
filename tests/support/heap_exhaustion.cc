#include "support/heap_exhaustion.h"

#include <sys/resource.h>

#include <cstdlib>

namespace vxltest {

void ExhaustHeap() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_DATA, &none);
  // Per size class from large to small, so no cached chunk of any size is left.
  for (size_t size = 4096; size >= 8; size -= 8) {
    while (void *p = malloc(size)) *static_cast<volatile char *>(p) = 0;  // kept until exit
  }
}

}  // namespace vxltest
