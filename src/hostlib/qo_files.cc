#include "hostlib/qo_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "hostlib/library.h"
#include "hostlib/qo_memory.h"
#include "hostlib/str_funcs.h"

ssize_t (*mock_read)(int fd, void *buf, size_t count) = nullptr;

// ---- the file registry -----------------------------------------------------------------------

namespace {

struct FileInfo {
  char *m_name;  // owned copy, or null
  OpenType m_type;
};

// Indexed by descriptor; guarded by THR_LOCK_open.
FileInfo *fivec = nullptr;
size_t fivec_size = 0;

// Grows the registry to at least n entries. Running out of memory here ends the process (the
// registry cannot go on without its entries).
void fivec_grow(size_t n) {
  if (n <= fivec_size) return;
  size_t new_size = std::max<size_t>(n, fivec_size * 2);
  if (new_size > SIZE_MAX / sizeof(FileInfo)) new_size = n;
  auto *grown = static_cast<FileInfo *>(
      qo_realloc(key_memory_qo_file_info, fivec, new_size * sizeof(FileInfo), QO_FAE));
  for (size_t i = fivec_size; i < new_size; i++) grown[i] = FileInfo{nullptr, UNOPEN};
  fivec = grown;
  fivec_size = new_size;
}

}  // namespace

namespace file_info {

void CountFileOpen(OpenType previous, OpenType now) {
  switch (now) {
    case UNOPEN:
      return;
    case STREAM_BY_FOPEN:
      ++qo_stream_opened;
      break;
    case STREAM_BY_FDOPEN:
      ++qo_stream_opened;
      if (previous != UNOPEN) {
        // The descriptor was counted as a file: it now counts as a stream instead.
        --qo_file_opened;
        return;
      }
      break;
    default:
      ++qo_file_opened;
      break;
  }
  ++qo_file_total_opened;
}

void CountFileClose(OpenType type) {
  switch (type) {
    case UNOPEN:
      return;
    case STREAM_BY_FOPEN:
    case STREAM_BY_FDOPEN:
      --qo_stream_opened;
      break;
    default:
      --qo_file_opened;
      break;
  }
  --qo_file_total_opened;
}

void RegisterFilename(int fd, const char *name, OpenType type) {
  if (fd < 0) return;
  qo_mutex_lock(&THR_LOCK_open);
  fivec_grow(static_cast<size_t>(fd) + 1);
  FileInfo &fi = fivec[fd];
  CountFileOpen(fi.m_type, type);
  qo_free(fi.m_name);
  fi.m_name = qo_strdup(key_memory_qo_file_info, name, QO_FAE);
  fi.m_type = type;
  qo_mutex_unlock(&THR_LOCK_open);
}

void UnregisterFilename(int fd) {
  qo_mutex_lock(&THR_LOCK_open);
  if (fd >= 0 && static_cast<size_t>(fd) < fivec_size && fivec[fd].m_type != UNOPEN) {
    FileInfo &fi = fivec[fd];
    CountFileClose(fi.m_type);
    qo_free(fi.m_name);
    fi = FileInfo{nullptr, UNOPEN};
  }
  qo_mutex_unlock(&THR_LOCK_open);
}

}  // namespace file_info

void QoFileInit() {
  qo_mutex_lock(&THR_LOCK_open);
  fivec = nullptr;
  fivec_size = 0;
  qo_mutex_unlock(&THR_LOCK_open);
}

void QoFileEnd() {
  qo_mutex_lock(&THR_LOCK_open);
  for (size_t i = 0; i < fivec_size; i++) qo_free(fivec[i].m_name);
  qo_free(fivec);
  fivec = nullptr;
  fivec_size = 0;
  qo_mutex_unlock(&THR_LOCK_open);
}

const char *qo_filename(int fd) {
  const char *name;
  qo_mutex_lock(&THR_LOCK_open);
  if (fd < 0 || static_cast<size_t>(fd) >= fivec_size) {
    name = "<fd out of range>";
  } else if (fivec[fd].m_type == UNOPEN || fivec[fd].m_name == nullptr) {
    name = "<unopen fd>";
  } else {
    name = fivec[fd].m_name;
  }
  qo_mutex_unlock(&THR_LOCK_open);
  return name;
}

unsigned int qo_set_max_open_files(unsigned int files) {
  struct rlimit existing;
  if (getrlimit(RLIMIT_NOFILE, &existing) != 0) return files;
  const unsigned int old_cur =
      existing.rlim_cur > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(existing.rlim_cur);
  if (existing.rlim_cur >= files) return old_cur;
  struct rlimit wanted;
  wanted.rlim_cur = files;
  wanted.rlim_max = files;
  if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) return old_cur;
  return files;
}

// ---- file calls ------------------------------------------------------------------------------

int qo_open(const char *name, int flags, int qo_flags) {
  int fd;
  do {
    fd = open(name, flags, qo_umask);
  } while (fd == -1 && errno == EINTR);

  if (fd >= 0) {
    file_info::RegisterFilename(fd, name, FILE_BY_OPEN);
    return fd;
  }
  const int err = errno;
  set_qo_errno(err);
  if (qo_flags & (QO_WME | QO_FAE)) {
    char errbuf[128];
    qo_error(EE_FILENOTFOUND, 0, name, err, qo_strerror(errbuf, sizeof(errbuf), err));
  }
  return -1;
}

int qo_close(int fd, int qo_flags) {
  // The registry entry goes before the descriptor does: keep its name for the message.
  char name[FN_REFLEN];
  strmake(name, qo_filename(fd), sizeof(name) - 1);
  file_info::UnregisterFilename(fd);

  // No retry on EINTR: Linux has released the descriptor by then, and a
  // second close could close one another thread has just opened.
  int err = close(fd);
  if (err != 0 && errno == EINTR) err = 0;

  if (err != 0) {
    const int close_errno = errno;
    set_qo_errno(close_errno);
    if (qo_flags & (QO_WME | QO_FAE)) {
      char errbuf[128];
      qo_error(EE_BADCLOSE, 0, name, close_errno, qo_strerror(errbuf, sizeof(errbuf), close_errno));
    }
  }
  return err;
}

size_t qo_read(int fd, uchar *buffer, size_t count, int qo_flags) {
  const bool nabp = (qo_flags & (QO_NABP | QO_FNABP)) != 0;
  const bool full_io = (qo_flags & QO_FULL_IO) != 0;
  size_t save_count = 0;

  for (;;) {
    errno = 0;
    const ssize_t got =
        mock_read != nullptr ? mock_read(fd, buffer, count) : read(fd, buffer, count);
    if (got >= 0 && static_cast<size_t>(got) == count) {
      if (nabp) return 0;
      return full_io ? save_count + count : count;
    }

    const int read_errno = errno;
    set_qo_errno(read_errno);
    if (read_errno == 0 || (got > 0 && nabp)) set_qo_errno(HA_ERR_FILE_TOO_SHORT);
    if ((got == 0 || got == -1) && read_errno == EINTR) continue;

    if (qo_flags & (QO_WME | QO_FAE | QO_FNABP)) {
      char errbuf[128];
      if (got == -1) {
        qo_error(EE_READ, 0, qo_filename(fd), qo_errno(),
                 qo_strerror(errbuf, sizeof(errbuf), qo_errno()));
      } else if (nabp) {
        qo_error(EE_EOFERR, 0, qo_filename(fd), qo_errno(),
                 qo_strerror(errbuf, sizeof(errbuf), qo_errno()));
      }
    }

    if (got < 0) return static_cast<size_t>(-1);
    const size_t readbytes = static_cast<size_t>(got);
    if (nabp) {
      if (!full_io || readbytes == 0) return static_cast<size_t>(-1);
    } else if (!full_io || readbytes == 0) {
      return full_io ? save_count + readbytes : readbytes;
    }
    buffer += readbytes;
    count -= readbytes;
    save_count += readbytes;
  }
}

struct stat *qo_stat(const char *path, struct stat *area, int qo_flags) {
  if (stat(path, area) == 0) return area;
  const int err = errno;
  set_qo_errno(err);
  if (qo_flags & (QO_WME | QO_FAE)) {
    char errbuf[128];
    qo_error(EE_STAT, 0, path, err, qo_strerror(errbuf, sizeof(errbuf), err));
  }
  return nullptr;
}

int qo_fstat(int fd, struct stat *area) {
  return fstat(fd, area);
}

// ---- names -----------------------------------------------------------------------------------

size_t dirname_length(const char *name) {
  const char *last = strrchr(name, '/');
  return last != nullptr ? static_cast<size_t>(last - name) + 1 : 0;
}

char *convert_dirname(char *to, const char *from, const char *from_end) {
  // At most FN_REFLEN - 2 bytes, so that the '/' and the NUL still fit.
  size_t length = FN_REFLEN - 2;
  if (from_end != nullptr) {
    length = from_end > from ? std::min<size_t>(static_cast<size_t>(from_end - from), length) : 0;
  }
  char *end = strmake(to, from, length);
  if (end != to && end[-1] != '/') {
    *end++ = '/';
    *end = '\0';
  }
  return end;
}

size_t dirname_part(char *to, const char *name, size_t *to_length) {
  const size_t length = dirname_length(name);
  *to_length = static_cast<size_t>(convert_dirname(to, name, name + length) - to);
  return length;
}

char *intern_filename(char *to, const char *from) {
  char buff[FN_REFLEN];
  if (from == to) {
    strmake(buff, from, FN_REFLEN - 1);
    from = buff;
  }
  size_t to_length;
  const size_t length = dirname_part(to, from, &to_length);
  strmake(to + to_length, from + length, FN_REFLEN - 1 - to_length);
  return to;
}

size_t system_filename(char *to, const char *from) {
  return static_cast<size_t>(strmake(to, from, FN_REFLEN - 1) - to);
}

bool test_if_hard_path(const char *name) {
  if (name[0] == '/') return true;
  // home_dir itself is tested only for a leading '/': a HOME of "~/x" must not recurse.
  if (name[0] == '~' && name[1] == '/') return home_dir != nullptr && home_dir[0] == '/';
  return false;
}

bool has_path(const char *name) {
  return strchr(name, '/') != nullptr;
}

int qo_getwd(char *buf, size_t size, int qo_flags) {
  if (size == 0) return -1;
  if (curr_dir[0] != '\0') {
    strmake(buf, curr_dir, size - 1);
    return 0;
  }
  if (size < 2) return -1;
  if (getcwd(buf, size - 2) == nullptr) {
    const int err = errno;
    set_qo_errno(err);
    if (qo_flags & QO_WME) {
      char errbuf[128];
      qo_error(EE_GETWD, 0, err, qo_strerror(errbuf, sizeof(errbuf), err));
    }
    return -1;
  }
  char *pos = buf + strlen(buf);
  if (pos == buf || pos[-1] != '/') {
    pos[0] = '/';
    pos[1] = '\0';
  }
  strmake(curr_dir, buf, FN_REFLEN - 1);
  return 0;
}

int qo_setwd(const char *dir, int qo_flags) {
  const char *start = dir;
  if (dir[0] == '\0') dir = "/";
  const int res = chdir(dir);
  if (res != 0) {
    const int err = errno;
    set_qo_errno(err);
    if (qo_flags & QO_WME) {
      char errbuf[128];
      qo_error(EE_SETWD, 0, start, err, qo_strerror(errbuf, sizeof(errbuf), err));
    }
    return res;
  }
  // Only an absolute name can be cached: the platform does not expand '~'.
  if (start[0] == '/') {
    char *pos = strmake(curr_dir, start, FN_REFLEN - 2);
    if (pos[-1] != '/') {
      pos[0] = '/';
      pos[1] = '\0';
    }
  } else {
    curr_dir[0] = '\0';
  }
  return res;
}

namespace {

// Splits a path into its components; the absolute flag says whether it starts with '/'.
void split_components(const std::string &path, bool *absolute, std::vector<std::string> *out) {
  *absolute = !path.empty() && path[0] == '/';
  out->clear();
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) out->push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
}

}  // namespace

size_t cleanup_dirname(char *to, const char *from) {
  const std::string input(from, strnlen(from, FN_REFLEN - 1));
  const size_t last_slash = input.rfind('/');
  // The part behind the last '/' is a file name and stays as it is.
  const std::string tail = last_slash == std::string::npos ? input : input.substr(last_slash + 1);
  const std::string dir = last_slash == std::string::npos ? "" : input.substr(0, last_slash + 1);

  bool absolute = !dir.empty() && dir[0] == '/';
  std::vector<std::string> out;
  size_t pos = absolute ? 1 : 0;
  while (pos < dir.size()) {
    const size_t slash = dir.find('/', pos);
    const std::string comp = dir.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty()) continue;  // "//"
    if (comp == ".") {
      if (out.empty() && !absolute) out.push_back(comp);  // a leading "./" stays
      continue;
    }
    if (comp != "..") {
      out.push_back(comp);
      continue;
    }
    if (out.size() == 1 && !absolute && (out[0] == "~" || out[0] == ".")) {
      // "~/.." and "./.." resolve against the home and the working directory.
      char buf[FN_REFLEN];
      const char *base = nullptr;
      if (out[0] == "~") {
        base = home_dir;
      } else if (qo_getwd(buf, sizeof(buf), 0) == 0) {
        base = buf;
      }
      if (base == nullptr) {
        out.push_back(comp);
        continue;
      }
      split_components(base, &absolute, &out);
    }
    if (out.empty()) {
      if (!absolute) out.push_back(comp);  // "/.." is "/"
    } else if (out.back() == ".." || out.back()[0] == '~' ||
               (out.size() == 1 && !absolute && out[0] == ".")) {
      out.push_back(comp);  // nothing to remove: "../..", "~user/.." stay
    } else {
      out.pop_back();
    }
  }

  std::string result = absolute ? "/" : "";
  for (const std::string &c : out) result += c + "/";
  result += tail;
  return static_cast<size_t>(strmake(to, result.c_str(), FN_REFLEN - 1) - to);
}

size_t normalize_dirname(char *to, const char *from) {
  char buff[FN_REFLEN];
  intern_filename(buff, from);
  size_t length = strlen(buff);
  if (length > 0 && buff[length - 1] != '/') {
    if (length > FN_REFLEN - 2) length = FN_REFLEN - 2;
    buff[length] = '/';
    buff[length + 1] = '\0';
  }
  return cleanup_dirname(to, buff);
}

size_t unpack_dirname(char *to, const char *from) {
  char buff[FN_REFLEN];
  normalize_dirname(buff, from);
  if (buff[0] == '~') {
    char *suffix = strchr(buff, '/');  // a normalised name ends with '/'
    if (suffix != nullptr) {
      const std::string user(buff + 1, static_cast<size_t>(suffix - buff) - 1);
      std::string expansion;
      bool found = false;
      if (user.empty()) {
        if (home_dir != nullptr) {
          expansion = home_dir;
          found = true;
        }
      } else {
        PasswdValue pw = qo_getpwnam(user.c_str());
        if (!pw.pw_name.empty()) {
          expansion = pw.pw_dir;
          found = true;
        }
      }
      if (found) {
        if (!expansion.empty() && expansion.back() == '/') expansion.pop_back();
        const std::string result = expansion + suffix;
        // Expand only when the result fits; otherwise the name is left as it was.
        if (result.size() < FN_REFLEN) memcpy(buff, result.c_str(), result.size() + 1);
      }
    }
  }
  return system_filename(to, buff);
}

size_t unpack_filename(char *to, const char *from) {
  char buff[FN_REFLEN];
  size_t n_length;
  const size_t length = dirname_part(buff, from, &n_length);
  const char *file = from + length;
  if (n_length + strlen(file) < FN_REFLEN) {
    unpack_dirname(buff, buff);
    n_length = strlen(buff);
    strmake(buff + n_length, file, FN_REFLEN - 1 - n_length);
  } else {
    strmake(buff, from, FN_REFLEN - 1);
  }
  return system_filename(to, buff);
}

// ---- directories -----------------------------------------------------------------------------

namespace {

struct QoDirStorage {
  QO_DIR dir;
  MEM_ROOT root;
  QoDirStorage() : root(key_memory_QO_DIR, 32768) {}
};

bool comp_names(const FILEINFO &a, const FILEINFO &b) {
  return strcmp(a.name, b.name) < 0;
}

QO_DIR *qo_dir_fail(int err, const char *path, int qo_flags) {
  set_qo_errno(err);
  if (qo_flags & (QO_WME | QO_FAE)) {
    char errbuf[128];
    qo_error(EE_DIR, 0, path, err, qo_strerror(errbuf, sizeof(errbuf), err));
  }
  return nullptr;
}

}  // namespace

QO_DIR *qo_dir(const char *path, int qo_flags) {
  // The directory's name with a '/', and room behind it for each entry's name when stating.
  char tmp_path[FN_REFLEN];
  const char *dir_name = path[0] != '\0' ? path : ".";
  const size_t dir_len = strlen(dir_name);
  if (dir_len > FN_REFLEN - 2) return qo_dir_fail(ENAMETOOLONG, path, qo_flags);
  char *tmp_file = strmake(tmp_path, dir_name, dir_len);
  if (tmp_file[-1] != '/') {
    *tmp_file++ = '/';
    *tmp_file = '\0';
  }

  DIR *dirp = opendir(tmp_path);
  if (dirp == nullptr) return qo_dir_fail(errno, path, qo_flags);

  void *mem = qo_malloc(key_memory_QO_DIR, sizeof(QoDirStorage), qo_flags & (QO_WME | QO_FAE));
  if (mem == nullptr) {
    const int err = qo_errno();
    closedir(dirp);
    return qo_dir_fail(err, path, qo_flags);
  }
  auto *storage = new (mem) QoDirStorage();
  QO_DIR *result = &storage->dir;
  result->root = &storage->root;
  result->number_off_files = 0;
  size_t capacity = 100;
  result->dir_entry = static_cast<FILEINFO *>(
      qo_malloc(key_memory_QO_DIR, capacity * sizeof(FILEINFO), qo_flags & (QO_WME | QO_FAE)));

  int err = 0;
  if (result->dir_entry == nullptr) err = ENOMEM;
  while (err == 0) {
    errno = 0;
    struct dirent *dp = readdir(dirp);
    if (dp == nullptr) {
      err = errno;
      break;
    }
    FILEINFO finfo{nullptr, nullptr};
    if (qo_flags & QO_WANT_STAT) {
      const size_t name_len = strlen(dp->d_name);
      if (static_cast<size_t>(tmp_file - tmp_path) + name_len > FN_REFLEN - 1) {
        err = ENAMETOOLONG;
        break;
      }
      finfo.mystat = static_cast<struct stat *>(result->root->Alloc(sizeof(struct stat)));
      if (finfo.mystat == nullptr) {
        err = ENOMEM;
        break;
      }
      memcpy(tmp_file, dp->d_name, name_len + 1);
      if (qo_stat(tmp_path, finfo.mystat, 0) == nullptr) {
        err = qo_errno();
        break;
      }
      if (!(finfo.mystat->st_mode & S_IRUSR)) continue;  // the owner may not read it
    }
    finfo.name = strdup_root(result->root, dp->d_name);
    if (finfo.name == nullptr) {
      err = ENOMEM;
      break;
    }
    if (result->number_off_files == capacity) {
      if (capacity > SIZE_MAX / 2 / sizeof(FILEINFO) || capacity * 2 > UINT_MAX) {
        err = ENOMEM;
        break;
      }
      auto *grown = static_cast<FILEINFO *>(qo_realloc(key_memory_QO_DIR, result->dir_entry,
                                                       capacity * 2 * sizeof(FILEINFO),
                                                       qo_flags & (QO_WME | QO_FAE)));
      if (grown == nullptr) {
        err = qo_errno();
        break;
      }
      result->dir_entry = grown;
      capacity *= 2;
    }
    result->dir_entry[result->number_off_files++] = finfo;
  }
  closedir(dirp);

  if (err != 0) {
    qo_dirend(result);
    return qo_dir_fail(err, path, qo_flags);
  }
  if (!(qo_flags & QO_DONT_SORT)) {
    std::sort(result->dir_entry, result->dir_entry + result->number_off_files, comp_names);
  }
  return result;
}

void qo_dirend(QO_DIR *buffer) {
  if (buffer == nullptr) return;
  auto *storage = reinterpret_cast<QoDirStorage *>(buffer);
  qo_free(buffer->dir_entry);
  storage->~QoDirStorage();
  qo_free(storage);
}

// ---- users -----------------------------------------------------------------------------------

namespace {

template <typename Lookup>
PasswdValue passwd_lookup(Lookup lookup) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t bufsize = suggested > 0 ? static_cast<size_t>(suggested) : 256;
  std::vector<char> buf(bufsize);
  struct passwd pwd;
  struct passwd *res = nullptr;
  for (;;) {
    const int rc = lookup(&pwd, buf.data(), buf.size(), &res);
    if (rc == EINTR) continue;
    if (rc == ERANGE && buf.size() < (static_cast<size_t>(1) << 30)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    break;
  }
  PasswdValue value;
  if (res == nullptr) return value;
  value.pw_name = res->pw_name != nullptr ? res->pw_name : "";
  value.pw_passwd = res->pw_passwd != nullptr ? res->pw_passwd : "";
  value.pw_uid = res->pw_uid;
  value.pw_gid = res->pw_gid;
  value.pw_gecos = res->pw_gecos != nullptr ? res->pw_gecos : "";
  value.pw_dir = res->pw_dir != nullptr ? res->pw_dir : "";
  value.pw_shell = res->pw_shell != nullptr ? res->pw_shell : "";
  return value;
}

}  // namespace

PasswdValue qo_getpwuid(uid_t uid) {
  return passwd_lookup([uid](struct passwd *pwd, char *buf, size_t len, struct passwd **res) {
    return getpwuid_r(uid, pwd, buf, len, res);
  });
}

PasswdValue qo_getpwnam(const char *name) {
  return passwd_lookup([name](struct passwd *pwd, char *buf, size_t len, struct passwd **res) {
    return getpwnam_r(name, pwd, buf, len, res);
  });
}
