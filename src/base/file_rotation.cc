#include "base/file_rotation.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// path renamed to name unless name is taken (EEXIST then). A file system without the
// no-replace flag takes a link to the new name, which fails as well on a taken name, and the
// old name's removal.
int move_unless_taken(const char *path, const char *name) {
  if (renameat2(AT_FDCWD, path, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (link(path, name) != 0) return errno;
  if (unlink(path) != 0) {
    const int e = errno;
    unlink(name);
    return e;
  }
  return 0;
}

}  // namespace

int vxlglog_file_rotate(const char *path, unsigned long long now, const char *suffix,
                        char **rotated) {
  *rotated = nullptr;
  constexpr unsigned kMaxCount = 100000;
  const char *dot = suffix[0] != '\0' ? "." : "";
  const int need = snprintf(nullptr, 0, "%s_%llu_%u%s%s", path, now, kMaxCount, dot, suffix);
  if (need < 0) return kVxlglogRotateNoName;
  const size_t size = static_cast<size_t>(need) + 1;
  char *name = static_cast<char *>(malloc(size));
  if (name == nullptr) return kVxlglogRotateNoName;
  for (unsigned count = 0; count < kMaxCount; ++count) {
    const int n = count == 0
                      ? snprintf(name, size, "%s_%llu%s%s", path, now, dot, suffix)
                      : snprintf(name, size, "%s_%llu_%u%s%s", path, now, count, dot, suffix);
    if (n < 0 || static_cast<size_t>(n) >= size) break;
    const int rc = move_unless_taken(path, name);
    if (rc == 0) {
      *rotated = name;
      return 0;
    }
    // Only a name that is taken is passed over.
    if (rc != EEXIST) {
      free(name);
      return rc;
    }
  }
  free(name);
  return kVxlglogRotateNoName;
}
