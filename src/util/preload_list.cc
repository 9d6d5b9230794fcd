#include "util/preload_list.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/logging.h"

namespace {

// One list line, its line feed included, is read at most this size minus one
// at a time; a longer line arrives in pieces.
constexpr int kLineBuffer = 4096;

void *pl_alloc(size_t size, vxloutma_t *ma) {
  void *p = nullptr;
  if (vxloutma_alloc(&p, size, ma) != OK_VXLOCOT_RET) return nullptr;
  return p;
}

void log_unreadable(const char *path, int err) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload file %s cannot be read: %s", path,
              strerror(err));
}

// Fails the load: closes fp and logs why, errno taken before closing.
sb8 fail_load(const char *path, FILE *fp, int err, ub1 **buffer) {
  if (fp != nullptr) fclose(fp);
  log_unreadable(path, err);
  *buffer = nullptr;
  return -1;
}

// Reads the list into paths (in file order) and returns how many it holds.
ub4 read_list(char *input_file, FILE *list, vxloutl_t *paths, vxloutma_t *ma) {
  char line[kLineBuffer];
  ub4 n = 0;
  while (fgets(line, sizeof line, list) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    if (len <= 2) continue;  // blank lines and stray short ones
    if (n == UINT32_MAX) {
      log_unreadable(input_file, EOVERFLOW);
      break;
    }
    auto *entry = static_cast<vxlgdlpl_file_t *>(pl_alloc(sizeof(vxlgdlpl_file_t), ma));
    char *name = entry != nullptr ? static_cast<char *>(pl_alloc(len + 1, ma)) : nullptr;
    if (name == nullptr) {
      if (entry != nullptr) vxloutma_free(entry, ma);
      log_unreadable(input_file, ENOMEM);
      break;
    }
    memcpy(name, line, len + 1);
    entry->file_name_vxlgdlpl_file = name;
    vxloutl_insert_tail(paths, entry);
    n++;
  }
  if (ferror(list)) log_unreadable(input_file, EIO);
  return n;
}

}  // namespace

sb8 vxlgdlpp_posix_load_file(char *path, ub1 **buffer, vxloutma_t *ma) {
  FILE *fp = fopen(path, "rb");
  if (fp == nullptr) return fail_load(path, nullptr, errno, buffer);
  // Sizes are taken in 64 bits so that files of 2 GiB and more load whole.
  if (fseeko(fp, 0, SEEK_END) != 0) return fail_load(path, fp, errno, buffer);
  off_t end = ftello(fp);
  if (end < 0) return fail_load(path, fp, errno, buffer);
  if (fseeko(fp, 0, SEEK_SET) != 0) return fail_load(path, fp, errno, buffer);

  size_t size = static_cast<size_t>(end);
  auto *buf = static_cast<ub1 *>(pl_alloc(size + 1, ma));
  if (buf == nullptr) return fail_load(path, fp, ENOMEM, buffer);
  size_t got = fread(buf, 1, size, fp);
  fclose(fp);
  // Bytes that did not arrive must not pass for data.
  if (got != size) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload file %s: read %llu of %llu bytes", path,
                static_cast<unsigned long long>(got), static_cast<unsigned long long>(size));
    vxloutma_free(buf, ma);
    *buffer = nullptr;
    return -1;
  }
  *buffer = buf;
  return static_cast<sb8>(size);
}

vxlgdlpl_info_t *vxlgdlpp_get_preload_info(char *input_file, vxloutma_t *ma) {
  auto *info = static_cast<vxlgdlpl_info_t *>(pl_alloc(sizeof(vxlgdlpl_info_t), ma));
  if (info == nullptr) return nullptr;
  *info = vxlgdlpl_info_t{};

  FILE *list = fopen(input_file, "r");
  if (list == nullptr) return info;

  vxloutl_t paths;
  vxloutl_create(&paths, sizeof(vxlgdlpl_file_t), offsetof(vxlgdlpl_file_t, list_vxlgdlpl_file));
  ub4 n = read_list(input_file, list, &paths, ma);
  fclose(list);

  if (n > 0) {
    auto *bins = static_cast<vxlgdlpl_table_t *>(pl_alloc(n * sizeof(vxlgdlpl_table_t), ma));
    if (bins == nullptr) {
      log_unreadable(input_file, ENOMEM);
    } else {
      ub4 i = 0;
      for (auto *f = static_cast<vxlgdlpl_file_t *>(vxloutl_head(&paths)); f != nullptr;
           f = static_cast<vxlgdlpl_file_t *>(vxloutl_next(&paths, f)), i++) {
        ub1 *buf = nullptr;
        sb8 size = vxlgdlpp_posix_load_file(f->file_name_vxlgdlpl_file, &buf, ma);
        bins[i].size_vxlgdlpl_table = static_cast<vxlocot_size_t>(size);  // -1 stays all ones
        bins[i].bin_vxlgdlpl_table = buf;
      }
      info->n_data_bin_vxlgdlpl_info = n;
      info->data_bin_vxlgdlpl_info = bins;
    }
  }

  for (auto *f = static_cast<vxlgdlpl_file_t *>(vxloutl_head(&paths)); f != nullptr;
       f = static_cast<vxlgdlpl_file_t *>(vxloutl_head(&paths))) {
    vxloutl_remove(&paths, f);
    vxloutma_free(f->file_name_vxlgdlpl_file, ma);
    vxloutma_free(f, ma);
  }
  vxloutl_destroy(&paths);
  return info;
}

void vxlgdlpp_free_preload_info(vxlgdlpl_info_t *info, vxloutma_t *ma) {
  if (info == nullptr) return;
  for (ub4 i = 0; i < info->n_queries_vxlgdlpl_info; i++) {
    if (info->queries_vxlgdlpl_info[i].bin_vxlgdlpl_query != nullptr) {
      vxloutma_free(info->queries_vxlgdlpl_info[i].bin_vxlgdlpl_query, ma);
    }
  }
  if (info->queries_vxlgdlpl_info != nullptr) vxloutma_free(info->queries_vxlgdlpl_info, ma);

  struct {
    ub4 n;
    vxlgdlpl_table_t *bins;
  } const tables[] = {
      {info->n_data_bin_vxlgdlpl_info, info->data_bin_vxlgdlpl_info},
      {info->n_append_bin_vxlgdlpl_info, info->append_bin_vxlgdlpl_info},
      {info->n_update_bin_vxlgdlpl_info, info->update_bin_vxlgdlpl_info},
  };
  for (const auto &t : tables) {
    for (ub4 i = 0; i < t.n; i++) {
      if (t.bins[i].bin_vxlgdlpl_table != nullptr) vxloutma_free(t.bins[i].bin_vxlgdlpl_table, ma);
    }
    if (t.bins != nullptr) vxloutma_free(t.bins, ma);
  }
  vxloutma_free(info, ma);
}
