#include "hostlib/library.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "hostlib/int_conv.h"
#include "hostlib/psi_noop.h"
#include "hostlib/qo_files.h"
#include "hostlib/qo_memory.h"
#include "hostlib/str_funcs.h"

// ---- process-wide state ----------------------------------------------------------------------

const char *qo_progname = nullptr;
namespace {
std::atomic<void (*)()> end_hook{nullptr};
}  // namespace
bool qo_init_done = false;
int qo_umask = 0640;
int qo_umask_dir = 0750;
char *home_dir = nullptr;
char home_dir_buff[FN_REFLEN];
char curr_dir[FN_REFLEN];

unsigned int qo_file_opened = 0;
unsigned int qo_stream_opened = 0;
unsigned int qo_file_total_opened = 0;

// Statically initialised so that a stray use before qo_init still finds a usable mutex.
qo_mutex_t THR_LOCK_malloc = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_open = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_charset = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_lock = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_qoisam = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_qoisam_mmap = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_heap = {PTHREAD_MUTEX_INITIALIZER, nullptr};
qo_mutex_t THR_LOCK_net = {PTHREAD_MUTEX_INITIALIZER, nullptr};
pthread_mutexattr_t qo_fast_mutexattr;
pthread_mutexattr_t qo_errorcheck_mutexattr;

namespace {

thread_local int thr_qo_errno = 0;
bool qo_thread_global_init_done = false;

void enter_cond_dummy(void *, pthread_cond_t *, qo_mutex_t *, const void *, void *, const char *,
                      const char *, int) {}
void exit_cond_dummy(void *, const void *, const char *, const char *, int) {}
void enter_stage_dummy(void *, const void *, void *, const char *, const char *, int) {}
void set_waiting_for_disk_space_dummy(void *, bool) {}
int is_killed_dummy(const void *) {
  return 0;
}

}  // namespace

void (*error_handler_hook)(unsigned int, const char *, int) = qo_message_stderr;
void (*fatal_error_handler_hook)(unsigned int, const char *, int) = qo_message_stderr;
void (*local_message_hook)(enum loglevel, unsigned int, va_list) = qo_message_local_stderr;
void (*enter_cond_hook)(void *, pthread_cond_t *, qo_mutex_t *, const void *, void *, const char *,
                        const char *, int) = enter_cond_dummy;
void (*exit_cond_hook)(void *, const void *, const char *, const char *, int) = exit_cond_dummy;
void (*enter_stage_hook)(void *, const void *, void *, const char *, const char *,
                         int) = enter_stage_dummy;
void (*set_waiting_for_disk_space_hook)(void *, bool) = set_waiting_for_disk_space_dummy;
int (*is_killed_hook)(const void *) = is_killed_dummy;

// ---- error number ----------------------------------------------------------------------------

int qo_errno() {
  return thr_qo_errno;
}
void set_qo_errno(int error) {
  thr_qo_errno = error;
}

// ---- start-up and shut-down ------------------------------------------------------------------

namespace {

// A leading '0' selects octal, anything else decimal; unreadable text gives 0.
int atoi_octal(const char *str) {
  while (*str && qo_latin1_isspace(static_cast<unsigned char>(*str))) str++;
  long tmp = 0;
  const int saved_errno = errno;
  str2int(str, *str == '0' ? 8 : 10, 0, INT_MAX, &tmp);
  errno = saved_errno;
  return static_cast<int>(tmp);
}

}  // namespace

bool qo_init() {
  if (qo_init_done) return false;
  qo_init_done = true;
  qo_umask = 0640;
  qo_umask_dir = 0750;
  if (const char *str = getenv("UMASK")) qo_umask = atoi_octal(str) | 0600;
  if (const char *str = getenv("UMASK_DIR")) qo_umask_dir = atoi_octal(str) | 0700;

  if (qo_thread_global_init()) return true;
  if (qo_thread_init()) return true;

  home_dir = nullptr;
  if (const char *home = getenv("HOME")) home_dir = intern_filename(home_dir_buff, home);

  QoFileInit();
  return false;
}

void qo_set_end_hook(void (*hook)()) {
  end_hook.store(hook, std::memory_order_release);
}

void qo_end(int infoflag) {
  if (!qo_init_done) return;
  QoFileEnd();

  if ((infoflag & QO_CHECK_ERROR) && (qo_file_opened != 0 || qo_stream_opened != 0)) {
    char ebuff[QOSYS_ERRMSG_SIZE];
    snprintf(ebuff, sizeof(ebuff), get_global_errmsg(EE_OPEN_WARNING),
             static_cast<int>(qo_file_opened), static_cast<int>(qo_stream_opened));
    qo_message_stderr(EE_OPEN_WARNING, ebuff, 0);
  }

  qo_error_unregister_all();
  if (void (*hook)() = end_hook.load(std::memory_order_acquire)) hook();
  qo_once_free();

  struct rusage rus;
  if ((infoflag & QO_GIVE_INFO) && getrusage(RUSAGE_SELF, &rus) == 0) {
    fprintf(stderr,
            "\nUser time %.2f, System time %.2f\n"
            "                              Maximum resident set size %ld, Integral resident set "
            "size %ld\n"
            "Non-physical pagefaults %ld, Physical pagefaults %ld, Swaps %ld\n"
            "Blocks in %ld out %ld, Messages in %ld out %ld, Signals %ld\n"
            "Voluntary context switches %ld, Involuntary context switches %ld\n",
            (rus.ru_utime.tv_sec * 100 + rus.ru_utime.tv_usec / 10000) / 100.0,
            (rus.ru_stime.tv_sec * 100 + rus.ru_stime.tv_usec / 10000) / 100.0, rus.ru_maxrss,
            rus.ru_idrss, rus.ru_minflt, rus.ru_majflt, rus.ru_nswap, rus.ru_inblock,
            rus.ru_oublock, rus.ru_msgsnd, rus.ru_msgrcv, rus.ru_nsignals, rus.ru_nvcsw,
            rus.ru_nivcsw);
  }

  qo_thread_end();
  qo_thread_global_end();
  qo_init_done = false;
}

// ---- thread globals --------------------------------------------------------------------------

PSI_memory_key key_memory_qo_file_info = 0;
PSI_memory_key key_memory_QO_DIR = 0;

namespace {

// Instrument keys of the library; they stay 0 while no monitor is installed.
PSI_mutex_key key_THR_LOCK_malloc, key_THR_LOCK_open, key_THR_LOCK_charset, key_THR_LOCK_lock,
    key_THR_LOCK_qoisam, key_THR_LOCK_qoisam_mmap, key_THR_LOCK_heap, key_THR_LOCK_net,
    key_THR_LOCK_threads, key_IO_CACHE_append_buffer_lock, key_IO_CACHE_SHARE_mutex,
    key_KEY_CACHE_cache_lock, key_TMPDIR_mutex, key_THR_LOCK_alarm;
PSI_rwlock_key key_SAFE_HASH_lock;
PSI_cond_key key_IO_CACHE_SHARE_cond, key_IO_CACHE_SHARE_cond_writer, key_THR_COND_threads;
PSI_file_key key_file_charset, key_file_proc_meminfo, key_file_config;
PSI_stage_key key_stage_waiting_for_table_level_lock;
PSI_memory_key key_memory_charset_file, key_memory_charset_loader, key_memory_lf_node,
    key_memory_lf_dynarray, key_memory_lf_slist, key_memory_LIST, key_memory_IO_CACHE,
    key_memory_KEY_CACHE, key_memory_SAFE_HASH_ENTRY, key_memory_QO_TMPDIR_full_list,
    key_memory_QO_BITMAP_bitmap, key_memory_qo_compress_alloc, key_memory_qo_err_head,
    key_memory_MY_STAT, key_memory_TREE, key_memory_defaults;
PSI_thread_key key_thread_timer_notifier;

PSI_mutex_info all_qosys_mutexes[] = {
    {&key_THR_LOCK_malloc, "THR_LOCK_malloc", 0},
    {&key_THR_LOCK_open, "THR_LOCK_open", 0},
    {&key_THR_LOCK_charset, "THR_LOCK_charset", 0},
    {&key_THR_LOCK_lock, "THR_LOCK_lock", 0},
    {&key_THR_LOCK_qoisam, "THR_LOCK_qoisam", 0},
    {&key_THR_LOCK_qoisam_mmap, "THR_LOCK_qoisam_mmap", 0},
    {&key_THR_LOCK_heap, "THR_LOCK_heap", 0},
    {&key_THR_LOCK_net, "THR_LOCK_net", 0},
    {&key_THR_LOCK_threads, "THR_LOCK_threads", 0},
    {&key_IO_CACHE_append_buffer_lock, "IO_CACHE::append_buffer_lock", 0},
    {&key_IO_CACHE_SHARE_mutex, "IO_CACHE::SHARE_mutex", 0},
    {&key_KEY_CACHE_cache_lock, "KEY_CACHE::cache_lock", 0},
    {&key_TMPDIR_mutex, "TMPDIR_mutex", 0},
    {&key_THR_LOCK_alarm, "THR_LOCK_alarm", 0},
};
PSI_rwlock_info all_qosys_rwlocks[] = {{&key_SAFE_HASH_lock, "SAFE_HASH::lock", 0}};
PSI_cond_info all_qosys_conds[] = {
    {&key_IO_CACHE_SHARE_cond, "IO_CACHE_SHARE::cond", 0},
    {&key_IO_CACHE_SHARE_cond_writer, "IO_CACHE_SHARE::cond_writer", 0},
    {&key_THR_COND_threads, "THR_COND_threads", 0},
};
PSI_file_info all_qosys_files[] = {
    {&key_file_charset, "charset", 0},
    {&key_file_proc_meminfo, "proc_meminfo", 0},
    {&key_file_config, "config", 0},
};
PSI_stage_info all_qosys_stages[] = {
    {&key_stage_waiting_for_table_level_lock, "Waiting for table level lock", 0}};
PSI_memory_info all_qosys_memory[] = {
    {&key_memory_charset_file, "charset_file", 0},
    {&key_memory_charset_loader, "charset_loader", 0},
    {&key_memory_lf_node, "lf_node", 0},
    {&key_memory_lf_dynarray, "lf_dynarray", 0},
    {&key_memory_lf_slist, "lf_slist", 0},
    {&key_memory_LIST, "LIST", 0},
    {&key_memory_IO_CACHE, "IO_CACHE", 0},
    {&key_memory_KEY_CACHE, "KEY_CACHE", 0},
    {&key_memory_SAFE_HASH_ENTRY, "SAFE_HASH_ENTRY", 0},
    {&key_memory_QO_DIR, "QO_DIR", 0},
    {&key_memory_QO_TMPDIR_full_list, "QO_TMPDIR::full_list", 0},
    {&key_memory_QO_BITMAP_bitmap, "QO_BITMAP::bitmap", 0},
    {&key_memory_qo_compress_alloc, "qo_compress_alloc", 0},
    {&key_memory_qo_err_head, "qo_err_head", 0},
    {&key_memory_qo_file_info, "qo_file_info", 0},
    {&key_memory_MY_STAT, "QO_STAT", 0},
    {&key_memory_TREE, "TREE", 0},
    {&key_memory_defaults, "defaults", 0},
};
PSI_thread_info all_qosys_threads[] = {{&key_thread_timer_notifier, "thread_timer_notifier", 0}};

template <typename T, size_t N>
constexpr int array_count(T (&)[N]) {
  return static_cast<int>(N);
}

static_assert(array_count(all_qosys_mutexes) == 14 && array_count(all_qosys_memory) == 18);

void qo_init_qosys_psi_keys() {
  const char *category = "qosys";
  psi_mutex_service->register_mutex(category, all_qosys_mutexes, array_count(all_qosys_mutexes));
  psi_rwlock_service->register_rwlock(category, all_qosys_rwlocks, array_count(all_qosys_rwlocks));
  psi_cond_service->register_cond(category, all_qosys_conds, array_count(all_qosys_conds));
  psi_file_service->register_file(category, all_qosys_files, array_count(all_qosys_files));
  psi_stage_service->register_stage(category, all_qosys_stages, array_count(all_qosys_stages));
  psi_memory_service->register_memory(category, all_qosys_memory, array_count(all_qosys_memory));
  psi_thread_service->register_thread(category, all_qosys_threads, array_count(all_qosys_threads));
}

void init_global_mutex(PSI_mutex_key key, qo_mutex_t *m, const pthread_mutexattr_t *attr) {
  m->m_psi = psi_mutex_service->init_mutex(key, &m->m_mutex);
  pthread_mutex_init(&m->m_mutex, attr);
}

void destroy_global_mutex(qo_mutex_t *m) {
  if (m->m_psi != nullptr) {
    psi_mutex_service->destroy_mutex(m->m_psi);
    m->m_psi = nullptr;
  }
  pthread_mutex_destroy(&m->m_mutex);
}

}  // namespace

bool qo_thread_global_init() {
  if (qo_thread_global_init_done) return false;
  qo_thread_global_init_done = true;

  pthread_mutexattr_init(&qo_fast_mutexattr);
  pthread_mutexattr_settype(&qo_fast_mutexattr, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutexattr_init(&qo_errorcheck_mutexattr);
  pthread_mutexattr_settype(&qo_errorcheck_mutexattr, PTHREAD_MUTEX_ERRORCHECK);

  init_global_mutex(key_THR_LOCK_malloc, &THR_LOCK_malloc, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_open, &THR_LOCK_open, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_charset, &THR_LOCK_charset, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_lock, &THR_LOCK_lock, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_qoisam, &THR_LOCK_qoisam, nullptr);
  init_global_mutex(key_THR_LOCK_qoisam_mmap, &THR_LOCK_qoisam_mmap, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_heap, &THR_LOCK_heap, &qo_fast_mutexattr);
  init_global_mutex(key_THR_LOCK_net, &THR_LOCK_net, &qo_fast_mutexattr);
  return false;
}

void qo_thread_global_end() {
  pthread_mutexattr_destroy(&qo_fast_mutexattr);
  pthread_mutexattr_destroy(&qo_errorcheck_mutexattr);

  destroy_global_mutex(&THR_LOCK_malloc);
  destroy_global_mutex(&THR_LOCK_open);
  destroy_global_mutex(&THR_LOCK_lock);
  destroy_global_mutex(&THR_LOCK_qoisam);
  destroy_global_mutex(&THR_LOCK_qoisam_mmap);
  destroy_global_mutex(&THR_LOCK_heap);
  destroy_global_mutex(&THR_LOCK_net);
  destroy_global_mutex(&THR_LOCK_charset);

  // Back to the static state, so that a late stray use still finds a usable mutex.
  for (qo_mutex_t *m : {&THR_LOCK_malloc, &THR_LOCK_open, &THR_LOCK_lock, &THR_LOCK_qoisam,
                        &THR_LOCK_qoisam_mmap, &THR_LOCK_heap, &THR_LOCK_net, &THR_LOCK_charset}) {
    *m = qo_mutex_t{PTHREAD_MUTEX_INITIALIZER, nullptr};
  }
  qo_thread_global_init_done = false;
}

void qo_thread_global_reinit() {
  qo_init_qosys_psi_keys();
  destroy_global_mutex(&THR_LOCK_heap);
  init_global_mutex(key_THR_LOCK_heap, &THR_LOCK_heap, &qo_fast_mutexattr);
  destroy_global_mutex(&THR_LOCK_net);
  init_global_mutex(key_THR_LOCK_net, &THR_LOCK_net, &qo_fast_mutexattr);
  destroy_global_mutex(&THR_LOCK_qoisam);
  init_global_mutex(key_THR_LOCK_qoisam, &THR_LOCK_qoisam, nullptr);
  destroy_global_mutex(&THR_LOCK_malloc);
  init_global_mutex(key_THR_LOCK_malloc, &THR_LOCK_malloc, &qo_fast_mutexattr);
  destroy_global_mutex(&THR_LOCK_open);
  init_global_mutex(key_THR_LOCK_open, &THR_LOCK_open, &qo_fast_mutexattr);
  destroy_global_mutex(&THR_LOCK_charset);
  init_global_mutex(key_THR_LOCK_charset, &THR_LOCK_charset, &qo_fast_mutexattr);
}

bool qo_thread_init() {
  return !qo_thread_global_init_done;
}

void qo_thread_end() {
  psi_thread_service->delete_current_thread();
}

// ---- threads ---------------------------------------------------------------------------------

int qo_thread_create(qo_thread_handle *thread, const pthread_attr_t *attr, qo_start_routine func,
                     void *arg) {
  return pthread_create(thread, attr, func, arg);
}

int qo_thread_join(qo_thread_handle *thread, void **value_ptr) {
  return pthread_join(*thread, value_ptr);
}

int qo_thread_cancel(qo_thread_handle *thread) {
  return pthread_cancel(*thread);
}

void qo_thread_exit(void *value_ptr) {
  pthread_exit(value_ptr);
}

// ---- messages --------------------------------------------------------------------------------

const char *globerrs[EE_ERROR_LAST] = {
    "Can't create/write to file '%s' (OS errno %d - %s)",              // 1
    "Error reading file '%s' (OS errno %d - %s)",                      // 2
    "Error writing file '%s' (OS errno %d - %s)",                      // 3
    "Error on close of '%s' (OS errno %d - %s)",                       // 4
    "Out of memory (Needed %u bytes)",                                 // 5
    "Error on delete of '%s' (OS errno %d - %s)",                      // 6
    "Error on rename of '%s' to '%s' (OS errno %d - %s)",              // 7
    "",                                                                // 8
    "Unexpected EOF found when reading file '%s' (OS errno %d - %s)",  // 9
    "Can't lock file (OS errno %d - %s)",                              // 10
    "Can't unlock file (OS errno %d - %s)",                            // 11
    "Can't read dir of '%s' (OS errno %d - %s)",                       // 12
    "Can't get stat of '%s' (OS errno %d - %s)",                       // 13
    "Can't change size of file (OS errno %d - %s)",                    // 14
    "Can't open stream from handle (OS errno %d - %s)",                // 15
    "Can't get working directory (OS errno %d - %s)",                  // 16
    "Can't change dir to '%s' (OS errno %d - %s)",                     // 17
    "Warning: '%s' had %d links",                                      // 18
    "Warning: %d files and %d streams are left open",                  // 19
    "Disk is full writing '%s' (OS errno %d - %s). Waiting for someone to free "
    "space...",                                        // 20
    "Can't create directory '%s' (OS errno %d - %s)",  // 21
    "Character set '%s' is not a compiled character set and is not specified in "
    "the '%s' file",                                               // 22
    "Out of resources when opening file '%s' (OS errno %d - %s)",  // 23
    "Can't read value for symlink '%s' (Error %d - %s)",           // 24
    "Can't create symlink '%s' pointing at '%s' (Error %d - %s)",  // 25
    "Error on realpath() on '%s' (Error %d - %s)",                 // 26
    "Can't sync file '%s' to disk (OS errno %d - %s)",             // 27
    "Collation '%s' is not a compiled collation and is not specified in the '%s' "
    "file",                                                           // 28
    "File '%s' not found (OS errno %d - %s)",                         // 29
    "File '%s' (fileno: %d) was not closed",                          // 30
    "Cannot change ownership of the file '%s' (OS errno %d - %s)",    // 31
    "Cannot change permissions of the file '%s' (OS errno %d - %s)",  // 32
    "Cannot seek in file '%s' (OS errno %d - %s)",                    // 33
    "Memory capacity exceeded (capacity %llu bytes)",                 // 34
    "Disk is full writing '%s' (OS errno %d - %s). Waiting for someone to free "
    "space... Retry in %d secs. Message reprinted in %d secs.",                  // 35
    "Failed to create timer (OS errno %d).",                                     // 36
    "Failed to delete timer (OS errno %d).",                                     // 37
    "Failed to create timer queue (OS errno %d).",                               // 38
    "Failed to start timer notify thread.",                                      // 39
    "Failed to create event to interrupt timer notifier thread (OS errno %d).",  // 40
    "Failed to register timer event with queue (OS errno %d), exiting timer "
    "notifier thread.",                                                 // 41
    "LoadLibrary(\"kernel32.dll\") failed: GetLastError returns %lu.",  // 42
    "%s.",                                                              // 43
    "Failed to determine large page size.",                             // 44
    "Error in qo_thread_global_end(): %d thread(s) did not exit.",      // 45
    "Failed to create IO completion port (OS errno %d).",               // 46
    "Failed to open required defaults file: %s",                        // 47
    "Fatal error in defaults handling. Program aborted!",               // 48
    "Wrong '!%s' directive in config file %s at line %d.",              // 49
    "Skipping '%s' directive as maximum include recursion level was reached in "
    "file %s at line %d.",                                                 // 50
    "Wrong group definition in config file %s at line %d.",                // 51
    "Found option without preceding group in config file %s at line %d.",  // 52
    "%s should be readable/writable only by current user.",                // 53
    "World-writable config file '%s' is ignored.",                         // 54
    "%s: Option '%s' was used, but is disabled.",                          // 55
    "%s: Option '-%c' was used, but is disabled.",                         // 56
    "Using a password on the command line interface can be insecure.",     // 57
    "Unknown suffix '%c' used for variable '%s' (value '%s').",            // 58
    "SSL error: %s from '%s'.",                                            // 59
    "SSL error: %s.",                                                      // 60
    "%d  %s.",                                                             // 61
    "Packets out of order (found %u, expected %u).",                       // 62
    "Unknown option to protocol: %s.",                                     // 63
    "Failed to locate server public key '%s'.",                            // 64
    "Public key is not in Privacy Enhanced Mail format: '%s'.",            // 65
    "%s.",                                                                 // 66
    "unknown variable '%s'.",                                              // 67
    "unknown option '--%s'.",                                              // 68
    "%s: unknown option '-%c'.",                                           // 69
    "%s: option '--%s' cannot take an argument.",                          // 70
    "%s: option '--%s' requires an argument.",                             // 71
    "%s: option '-%c' requires an argument.",                              // 72
    "%s: ignoring option '--%s' due to invalid value '%s'.",               // 73
    "%s: Empty value for '%s' specified.",                                 // 74
    "%s: Maximum value of '%s' cannot be set.",                            // 75
    "option '%s': boolean value '%s' was not recognized. Set to OFF.",     // 76
    "%s: Error while setting value '%s' to '%s'.",                         // 77
    "Incorrect integer value: '%s'.",                                      // 78
    "Incorrect unsigned integer value: '%s'.",                             // 79
    "option '%s': signed value %s adjusted to %s.",                        // 80
    "option '%s': unsigned value %s adjusted to %s.",                      // 81
    "option '%s': value %s adjusted to %s.",                               // 82
    "option '%s': value %g adjusted to %g.",                               // 83
    "Invalid decimal value for option '%s'.",                              // 84
    "%s.",                                                                 // 85
    "Failed to reset before a primary ignorable character %s.",            // 86
    "Failed to reset before a tertiary ignorable character %s.",           // 87
    "Shift character out of range: %s.",                                   // 88
    "Reset character out of range: %s.",                                   // 89
    "Unknown LDML tag: '%.*s'.",                                           // 90
    "Failed to reset before a secondary ignorable character %s.",          // 91
};

const char *get_global_errmsg(int nr) {
  if (nr < EE_ERROR_FIRST || nr > EE_ERROR_LAST) return nullptr;
  return globerrs[nr - 1];
}

qo_err_head qo_errmsgs_globerrs = {nullptr, get_global_errmsg, EE_ERROR_FIRST, EE_ERROR_LAST};
qo_err_head *qo_errmsgs_list = &qo_errmsgs_globerrs;

namespace {

const char *qo_get_err_msg(int nr) {
  const qo_err_head *meh_p = qo_errmsgs_list;
  while (meh_p != nullptr && meh_p->last < nr) meh_p = meh_p->next;
  if (meh_p == nullptr || nr < meh_p->first || meh_p->get_errmsg == nullptr) return nullptr;
  const char *format = meh_p->get_errmsg(nr);
  if (format == nullptr || format[0] == '\0') return nullptr;
  return format;
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at s (NUL-terminated), or 0 when the byte at s does
// not begin one. Overlong forms, surrogates and code points above 0x10FFFF are not well-formed.
size_t utf8_sequence_length(const unsigned char *s) {
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return is_continuation(s[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!is_continuation(s[1]) || !is_continuation(s[2])) return 0;
    const unsigned cp = ((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF7) {
    if (!is_continuation(s[1]) || !is_continuation(s[2]) || !is_continuation(s[3])) return 0;
    const unsigned cp =
        ((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// A message may carry file names or other bytes from outside; what reaches the hooks is clean
// UTF-8, one '?' per byte that is not part of a well-formed sequence.
void utf8_cleanup(char *text) {
  unsigned char *p = reinterpret_cast<unsigned char *>(text);
  while (*p != 0) {
    // A NUL stops the continuation tests above, so a cut sequence is never read past.
    const size_t len = utf8_sequence_length(p);
    if (len == 0) {
      *p++ = '?';
    } else {
      p += len;
    }
  }
}

}  // namespace

void qo_error(int nr, int flags, ...) {
  char ebuff[QOSYS_ERRMSG_SIZE];
  const char *format = qo_get_err_msg(nr);
  if (format == nullptr) {
    snprintf(ebuff, sizeof(ebuff), "Unknown error %d", nr);
  } else {
    va_list args;
    va_start(args, flags);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(ebuff, sizeof(ebuff), format, args);
#pragma GCC diagnostic pop
    va_end(args);
  }
  utf8_cleanup(ebuff);
  (*error_handler_hook)(static_cast<unsigned int>(nr), ebuff, flags);
}

void qo_printf_error(unsigned int nr, const char *format, int flags, ...) {
  va_list args;
  va_start(args, flags);
  qo_printv_error(nr, format, flags, args);
  va_end(args);
}

void qo_printv_error(unsigned int nr, const char *format, int flags, va_list ap) {
  char ebuff[QOSYS_ERRMSG_SIZE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vsnprintf(ebuff, sizeof(ebuff), format, ap);
#pragma GCC diagnostic pop
  (*error_handler_hook)(nr, ebuff, flags);
}

void qo_message(unsigned int nr, const char *text, int flags) {
  (*error_handler_hook)(nr, text, flags);
}

bool qo_error_register(const char *(*get_errmsg)(int), int first, int last) {
  qo_err_head *meh_p =
      static_cast<qo_err_head *>(qo_malloc(key_memory_qo_err_head, sizeof(qo_err_head), QO_WME));
  if (meh_p == nullptr) return true;
  meh_p->get_errmsg = get_errmsg;
  meh_p->first = first;
  meh_p->last = last;

  // Ranges are kept sorted; a range that shares even one number with another is refused.
  qo_err_head **search_meh_pp = &qo_errmsgs_list;
  while (*search_meh_pp != nullptr && (*search_meh_pp)->last < first) {
    search_meh_pp = &(*search_meh_pp)->next;
  }
  if (*search_meh_pp != nullptr && (*search_meh_pp)->first <= last) {
    qo_free(meh_p);
    return true;
  }
  meh_p->next = *search_meh_pp;
  *search_meh_pp = meh_p;
  return false;
}

bool qo_error_unregister(int first, int last) {
  qo_err_head **search_meh_pp = &qo_errmsgs_list;
  while (*search_meh_pp != nullptr && (*search_meh_pp)->last < last) {
    search_meh_pp = &(*search_meh_pp)->next;
  }
  qo_err_head *meh_p = *search_meh_pp;
  if (meh_p == nullptr || meh_p->first != first || meh_p->last != last) return true;
  if (meh_p == &qo_errmsgs_globerrs) return true;  // the built-in range stays
  *search_meh_pp = meh_p->next;
  qo_free(meh_p);
  return false;
}

void qo_error_unregister_all() {
  qo_err_head *cursor = qo_errmsgs_list;
  while (cursor != nullptr) {
    qo_err_head *saved_next = cursor->next;
    if (cursor != &qo_errmsgs_globerrs) qo_free(cursor);
    cursor = saved_next;
  }
  qo_errmsgs_globerrs.next = nullptr;
  qo_errmsgs_list = &qo_errmsgs_globerrs;
}

void qo_message_stderr(unsigned int, const char *text, int flags) {
  fflush(stdout);
  if (flags & ME_BELL) fputc('\007', stderr);
  if (qo_progname != nullptr) {
    const char *base = strrchr(qo_progname, '/');
    base = base != nullptr ? base + 1 : qo_progname;
    const size_t len = strlen(base);
    fprintf(stderr, "%.*s: ", static_cast<int>(len < INT_MAX ? len : INT_MAX), base);
  }
  fputs(text, stderr);
  fputc('\n', stderr);
  fflush(stderr);
}

void qo_message_local_stderr(enum loglevel ll, unsigned int ecode, va_list args) {
  char buff[1024];
  const char *level = ll == ERROR_LEVEL ? "ERROR" : ll == WARNING_LEVEL ? "Warning" : "Note";
  int len = snprintf(buff, sizeof(buff), "[%s] ", level);
  const char *format = ecode <= static_cast<unsigned int>(INT_MAX)
                           ? get_global_errmsg(static_cast<int>(ecode))
                           : nullptr;
  if (format != nullptr && format[0] != '\0') {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(buff + len, sizeof(buff) - len, format, args);
#pragma GCC diagnostic pop
  } else {
    snprintf(buff + len, sizeof(buff) - len, "Unknown error %u", ecode);
  }
  qo_message_stderr(0, buff, 0);
}

void qo_message_local(enum loglevel ll, unsigned int ecode, ...) {
  va_list args;
  va_start(args, ecode);
  (*local_message_hook)(ll, ecode, args);
  va_end(args);
}

namespace {

// Texts shown for the storage-engine error numbers 120 to 208.
const char *const handler_error_messages[] = {
    "Key not found on read or update",                                       // 120
    "Duplicate key on write or update",                                      // 121
    "Unspecified internal error in the storage engine",                      // 122
    "The row was changed by someone else since it was read",                 // 123
    "Index number out of range for this table",                              // 124
    "Undefined handler error 125",                                           // 125
    "The index file is damaged",                                             // 126
    "The data file is damaged",                                              // 127
    "The storage engine ran out of memory",                                  // 128
    "Undefined handler error 129",                                           // 129
    "The file has an unknown format",                                        // 130
    "Operation not supported by this storage engine",                        // 131
    "The data file was written by an older version",                         // 132
    "Update without a row read before it",                                   // 133
    "The row was already deleted, or the data file is damaged",              // 134
    "The data file is full",                                                 // 135
    "The index file is full",                                                // 136
    "No more rows: read past the end of the file",                           // 137
    "The table uses an unsupported extension",                               // 138
    "The row is too large",                                                  // 139
    "Invalid table creation options",                                        // 140
    "Duplicate unique key or constraint on write or update",                 // 141
    "The table uses an unknown character set",                               // 142
    "The definitions of the merged tables do not match",                     // 143
    "The table is damaged and the last repair failed",                       // 144
    "The table was marked as damaged and needs a repair",                    // 145
    "Lock wait timed out; retry the transaction",                            // 146
    "The lock table is full",                                                // 147
    "Updates are not allowed in a read-only transaction",                    // 148
    "Deadlock found while locking; retry the transaction",                   // 149
    "A foreign key constraint is malformed",                                 // 150
    "A child row cannot be added: a foreign key constraint fails",           // 151
    "A parent row cannot be deleted: a foreign key constraint fails",        // 152
    "No savepoint with that name",                                           // 153
    "Non-unique key block size",                                             // 154
    "The table does not exist in the storage engine",                        // 155
    "The table already exists in the storage engine",                        // 156
    "Could not connect to the storage engine",                               // 157
    "The value is NULL where it may not be",                                 // 158
    "The table definition changed; reopen the table",                        // 159
    "The foreign data source rejected the request",                          // 160
    "The table definition is not up to date",                                // 161
    "The table was marked read-only",                                        // 162
    "The table was created in a newer format",                               // 163
    "Auto-increment value out of range",                                     // 164
    "Row format or partitioning mismatch in the engine",                     // 165
    "No partition found for the given value",                                // 166
    "The query was interrupted",                                             // 167
    "The engine needs this table rebuilt",                                   // 168
    "The engine does not support this operation on the table",               // 169
    "Too many concurrent transactions",                                      // 170
    "Row not found in the table read by the index",                          // 171
    "The index is corrupted",                                                // 172
    "The undo log record is too big",                                        // 173
    "The table has an undefined index",                                      // 174
    "The file is too short",                                                 // 175
    "The fields of the index are too long",                                  // 176
    "The index column is too long",                                          // 177
    "The table is in use by another transaction",                            // 178
    "Tablespace is missing for the table",                                   // 179
    "Tablespace already exists",                                             // 180
    "The tablespace is full",                                                // 181
    "The tablespace is not empty",                                           // 182
    "Wrong file name",                                                       // 183
    "The operation was not executed",                                        // 184
    "The value computed for a generated column is invalid",                  // 185
    "A foreign key cascade exceeded its depth limit",                        // 186
    "Lock wait was aborted because the transaction was chosen as a victim",  // 187
    "Too many nested triggers or cascades",                                  // 188
    "The storage engine is read-only",                                       // 189
    "Encryption key is missing",                                             // 190
    "Decryption failed",                                                     // 191
    "The table is corrupt in the data dictionary",                           // 192
    "Error reading the data dictionary",                                     // 193
    "The operation is not allowed on a temporary table",                     // 194
    "Table schema mismatch",                                                 // 195
    "The engine's rollback segment is full",                                 // 196
    "The spatial index value is invalid",                                    // 197
    "The full-text index is corrupt",                                        // 198
    "Too many words for the full-text index",                                // 199
    "The server is in read-only mode",                                       // 200
    "The resource is busy",                                                  // 201
    "The operation timed out in the engine",                                 // 202
    "The data is too large to compress",                                     // 203
    "Could not decompress the data",                                         // 204
    "No data was found in the page",                                         // 205
    "The page is damaged",                                                   // 206
    "Wrong checksum on a page",                                              // 207
    "The storage engine reported an unknown error",                          // 208
};

constexpr int HA_ERR_FIRST = 120;
constexpr int HA_ERR_LAST = 208;
static_assert(sizeof(handler_error_messages) / sizeof(handler_error_messages[0]) ==
              HA_ERR_LAST - HA_ERR_FIRST + 1);

}  // namespace

char *qo_strerror(char *buf, size_t len, int nr) {
  if (buf == nullptr || len == 0) return buf;
  buf[0] = '\0';
  const char *msg;
  if (nr >= HA_ERR_FIRST && nr <= HA_ERR_LAST) {
    msg = handler_error_messages[nr - HA_ERR_FIRST];
  } else {
    // The GNU form may return its own static text instead of filling buf.
    msg = strerror_r(nr, buf, len);
  }
  if (msg != buf) strmake(buf, msg != nullptr ? msg : "", len - 1);
  if (buf[0] == '\0' || strcmp(buf, "No error information") == 0) {
    strmake(buf, "Unknown error", len - 1);
  }
  return buf;
}

void wait_for_free_space(const char *filename, int errors) {
  if (errors % 10 == 0) {
    char errbuf[128];
    const int err = qo_errno();
    qo_message_local(ERROR_LEVEL, EE_DISK_FULL_WITH_RETRY_MSG, filename, err,
                     qo_strerror(errbuf, sizeof(errbuf), err), 60, 600);
  }
  // Give the user a minute to free some space, but stop waiting when the work was killed.
  sleep(1);
  for (int i = 1; i < 60 && (*is_killed_hook)(nullptr) == 0; i++) sleep(1);
}
