// The host library's file layer: open, read and close with retry on interrupted calls and
// optional messages; the process-wide registry of open descriptors (guarded by THR_LOCK_open);
// stat calls; directory and file names.
//
// Names are limited to 511 bytes plus NUL: every function that writes a name writes at most
// FN_REFLEN (512) bytes into its destination, cutting longer results. A directory name in
// internal form ends with '/'. Open, read and close take no lock themselves; curr_dir is a
// cache without a lock, written only by qo_getwd and qo_setwd.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "hostlib/psi_noop.h"

typedef unsigned char uchar;

enum OpenType {
  UNOPEN = 0,
  FILE_BY_OPEN = 1,
  FILE_BY_CREATE = 2,
  STREAM_BY_FOPEN = 3,
  STREAM_BY_FDOPEN = 4,
  FILE_BY_MKSTEMP = 5,
  FILE_BY_O_TMPFILE = 6,
};

extern PSI_memory_key key_memory_qo_file_info;
extern PSI_memory_key key_memory_QO_DIR;

// ---- the file registry -----------------------------------------------------------------------

namespace file_info {
void RegisterFilename(int fd, const char *name, OpenType type);
void UnregisterFilename(int fd);
void CountFileOpen(OpenType previous, OpenType now);
void CountFileClose(OpenType type);
}  // namespace file_info

// Create and destroy the registry (at qo_init and qo_end).
void QoFileInit();
void QoFileEnd();

// The registered name of fd; valid until fd is unregistered.
const char *qo_filename(int fd);
unsigned int qo_set_max_open_files(unsigned int files);

// ---- file calls ------------------------------------------------------------------------------

// Test hook: when set, qo_read reads through it instead of the platform's read.
extern ssize_t (*mock_read)(int fd, void *buf, size_t count);

int qo_open(const char *name, int flags, int qo_flags);
int qo_close(int fd, int qo_flags);
size_t qo_read(int fd, uchar *buffer, size_t count, int qo_flags);
struct stat *qo_stat(const char *path, struct stat *area, int qo_flags);
int qo_fstat(int fd, struct stat *area);

// ---- names -----------------------------------------------------------------------------------

size_t dirname_length(const char *name);
char *convert_dirname(char *to, const char *from, const char *from_end);
size_t dirname_part(char *to, const char *name, size_t *to_length);
char *intern_filename(char *to, const char *from);
size_t system_filename(char *to, const char *from);
bool test_if_hard_path(const char *name);
bool has_path(const char *name);

int qo_getwd(char *buf, size_t size, int qo_flags);
int qo_setwd(const char *dir, int qo_flags);
size_t cleanup_dirname(char *to, const char *from);
size_t normalize_dirname(char *to, const char *from);
size_t unpack_dirname(char *to, const char *from);
size_t unpack_filename(char *to, const char *from);

// ---- directories and users -------------------------------------------------------------------

#define QO_DONT_SORT 512
#define QO_WANT_STAT 1024

struct MEM_ROOT;

struct FILEINFO {
  char *name;
  struct stat *mystat;  // with QO_WANT_STAT, else null
};

struct QO_DIR {
  FILEINFO *dir_entry;
  unsigned int number_off_files;
  MEM_ROOT *root;  // names and stat areas
};

QO_DIR *qo_dir(const char *path, int qo_flags);
void qo_dirend(QO_DIR *buffer);

// Copies of a user's record; all empty (user id 0) when there is no such user.
struct PasswdValue {
  std::string pw_name;
  std::string pw_passwd;
  uid_t pw_uid = 0;
  gid_t pw_gid = 0;
  std::string pw_gecos;
  std::string pw_dir;
  std::string pw_shell;
};

PasswdValue qo_getpwuid(uid_t uid);
PasswdValue qo_getpwnam(const char *name);
