// Start-up and shut-down of the host support library, its process-wide mutexes, the per-thread
// error number and the numbered message system.
//
// Lifecycle: the caller sets qo_progname, calls qo_init once before any other use and qo_end
// last; both are idempotent through qo_init_done. The global mutexes exist from qo_init to
// qo_end. Message ranges and hooks are set up before threads start and only read afterwards;
// the error number is per thread. Calls that return bool return true on failure.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>

// Flags passed last to most library calls.
#define QO_FNABP 2      // read/write: anything short of the full count is an error, with message
#define QO_NABP 4       // read/write: anything short of the full count is an error
#define QO_FAE 8        // failure is fatal
#define QO_WME 16       // write a message on failure
#define QO_ZEROFILL 32  // zero the allocated memory
#define QO_FULL_IO 512  // keep reading until the count is reached or the file ends

// Flags of qo_end.
#define QO_CHECK_ERROR 1  // warn about files and streams left open
#define QO_GIVE_INFO 2    // print the process's resource usage

// Message flags handed on to the hooks.
#define ME_BELL 4
#define ME_ERRORLOG 64
#define ME_FATALERROR 1024

// Size of a formatted message, terminating NUL included.
#define QOSYS_ERRMSG_SIZE 512
// Size of the library's name buffers (511 bytes and a NUL).
#define FN_REFLEN 512

// Global message codes (entries of globerrs) used by the library itself.
#define EE_READ 2
#define EE_BADCLOSE 4
#define EE_OUTOFMEMORY 5
#define EE_EOFERR 9
#define EE_DIR 12
#define EE_STAT 13
#define EE_GETWD 16
#define EE_SETWD 17
#define EE_OPEN_WARNING 19
#define EE_UNKNOWN_CHARSET 22
#define EE_UNKNOWN_COLLATION 28
#define EE_FILENOTFOUND 29
#define EE_CAPACITY_EXCEEDED 34
#define EE_DISK_FULL_WITH_RETRY_MSG 35
#define EE_ERROR_FIRST 1
#define EE_ERROR_LAST 91

// Error number stored when a read comes back short (file too short).
#define HA_ERR_FILE_TOO_SHORT 175

enum loglevel { SYSTEM_LEVEL = 0, ERROR_LEVEL = 1, WARNING_LEVEL = 2, INFORMATION_LEVEL = 3 };

// ---- process-wide state ----------------------------------------------------------------------

extern const char *qo_progname;  // argv[0], set by the caller before qo_init
extern bool qo_init_done;
extern int qo_umask;      // mode for files the library creates
extern int qo_umask_dir;  // mode for directories the library creates
extern char *home_dir;    // HOME in internal form, or null
extern char home_dir_buff[FN_REFLEN];
extern char curr_dir[FN_REFLEN];  // cached working directory ending in '/', or empty

// File registry counters, guarded by THR_LOCK_open.
extern unsigned int qo_file_opened;
extern unsigned int qo_stream_opened;
extern unsigned int qo_file_total_opened;

// ---- hooks -----------------------------------------------------------------------------------

extern void (*error_handler_hook)(unsigned int error, const char *str, int flags);
extern void (*fatal_error_handler_hook)(unsigned int error, const char *str, int flags);
extern void (*local_message_hook)(enum loglevel ll, unsigned int ecode, va_list args);

struct qo_mutex_t;
// Notifications for an embedding server; the defaults do nothing.
extern void (*enter_cond_hook)(void *opaque_thd, pthread_cond_t *cond, qo_mutex_t *mutex,
                               const void *stage, void *old_stage, const char *src_function,
                               const char *src_file, int src_line);
extern void (*exit_cond_hook)(void *opaque_thd, const void *stage, const char *src_function,
                              const char *src_file, int src_line);
extern void (*enter_stage_hook)(void *opaque_thd, const void *new_stage, void *old_stage,
                                const char *src_function, const char *src_file, int src_line);
extern void (*set_waiting_for_disk_space_hook)(void *opaque_thd, bool waiting);
// Whether the current work was killed; the default answers 0.
extern int (*is_killed_hook)(const void *opaque_thd);

// ---- mutexes ---------------------------------------------------------------------------------

struct PSI_mutex;

// A platform mutex and its instrumentation handle (always null: no monitor is installed).
struct qo_mutex_t {
  pthread_mutex_t m_mutex;
  PSI_mutex *m_psi;
};

extern qo_mutex_t THR_LOCK_malloc, THR_LOCK_open, THR_LOCK_charset, THR_LOCK_lock, THR_LOCK_qoisam,
    THR_LOCK_qoisam_mmap, THR_LOCK_heap, THR_LOCK_net;
extern pthread_mutexattr_t qo_fast_mutexattr;        // adaptive
extern pthread_mutexattr_t qo_errorcheck_mutexattr;  // error-checking

inline int qo_mutex_lock(qo_mutex_t *m) {
  return pthread_mutex_lock(&m->m_mutex);
}
inline int qo_mutex_unlock(qo_mutex_t *m) {
  return pthread_mutex_unlock(&m->m_mutex);
}

// ---- start-up and shut-down ------------------------------------------------------------------

bool qo_init();
void qo_end(int infoflag);
// A library above this one that keeps state the once-allocations hold (the character-set
// registry) hands qo_end its shut-down, called before those allocations are freed; NULL: none.
void qo_set_end_hook(void (*hook)());

bool qo_thread_global_init();
void qo_thread_global_end();
void qo_thread_global_reinit();
bool qo_thread_init();
void qo_thread_end();

// ---- error number ----------------------------------------------------------------------------

int qo_errno();
void set_qo_errno(int error);

// ---- threads ---------------------------------------------------------------------------------

typedef pthread_t qo_thread_handle;
typedef void *(*qo_start_routine)(void *);

int qo_thread_create(qo_thread_handle *thread, const pthread_attr_t *attr, qo_start_routine func,
                     void *arg);
int qo_thread_join(qo_thread_handle *thread, void **value_ptr);
int qo_thread_cancel(qo_thread_handle *thread);
[[noreturn]] void qo_thread_exit(void *value_ptr);

// ---- messages --------------------------------------------------------------------------------

// A registered range of message numbers and the function that gives their formats.
struct qo_err_head {
  qo_err_head *next;
  const char *(*get_errmsg)(int nr);  // null or empty result: no format
  int first;
  int last;
};

extern qo_err_head *qo_errmsgs_list;
extern qo_err_head qo_errmsgs_globerrs;  // {null, get_global_errmsg, 1, 91}, always last
extern const char *globerrs[EE_ERROR_LAST];

const char *get_global_errmsg(int nr);

void qo_error(int nr, int flags, ...);
void qo_printf_error(unsigned int nr, const char *format, int flags, ...)
    __attribute__((format(printf, 2, 4)));
void qo_printv_error(unsigned int nr, const char *format, int flags, va_list ap);
void qo_message(unsigned int nr, const char *text, int flags);

bool qo_error_register(const char *(*get_errmsg)(int), int first, int last);
bool qo_error_unregister(int first, int last);
void qo_error_unregister_all();

void qo_message_stderr(unsigned int nr, const char *text, int flags);
void qo_message_local_stderr(enum loglevel ll, unsigned int ecode, va_list args);
void qo_message_local(enum loglevel ll, unsigned int ecode, ...);

char *qo_strerror(char *buf, size_t len, int nr);

void wait_for_free_space(const char *filename, int errors);
