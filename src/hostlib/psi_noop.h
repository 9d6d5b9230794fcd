// Instrumentation services through which the host library reports mutexes,
// files, memory, threads and the like to a performance monitor. The node
// installs no monitor: every service pointer starts at its do-nothing table
// and the library calls the services unconditionally. The pointers are set
// (if ever) before threads start and only read afterwards; the no-op tables
// are constant and every slot is reentrant.
//
// Handles (instrumented objects, lockers, shares, progress records) are
// opaque; the no-op tables hand out null handles and key 0.
#pragma once

#include <pthread.h>

#include <cstddef>

// Opaque instrumented objects and lockers.
struct PSI_mutex;
struct PSI_rwlock;
struct PSI_cond;
struct PSI_file;
struct PSI_socket;
struct PSI_thread;
struct PSI_table_share;
struct PSI_table;
struct PSI_metadata_lock;
struct PSI_stage_progress;
struct PSI_prepared_stmt;
struct PSI_sp_share;
struct PSI_mutex_locker;
struct PSI_rwlock_locker;
struct PSI_cond_locker;
struct PSI_file_locker;
struct PSI_socket_locker;
struct PSI_table_locker;
struct PSI_metadata_locker;
struct PSI_idle_locker;
struct PSI_statement_locker;
struct PSI_transaction_locker;
struct PSI_digest_locker;
struct PSI_sp_locker;
// Caller-provided storage of a locker, and records only a monitor reads.
struct PSI_mutex_locker_state;
struct PSI_rwlock_locker_state;
struct PSI_cond_locker_state;
struct PSI_file_locker_state;
struct PSI_socket_locker_state;
struct PSI_table_locker_state;
struct PSI_metadata_locker_state;
struct PSI_idle_locker_state;
struct PSI_statement_locker_state;
struct PSI_transaction_locker_state;
struct PSI_sp_locker_state;
struct PSI_engine_data_lock_inspector;
struct PSI_thread_attrs;
struct PSI_notification;

// Instrument keys; 0 means "not instrumented".
typedef unsigned int PSI_mutex_key;
typedef unsigned int PSI_rwlock_key;
typedef unsigned int PSI_cond_key;
typedef unsigned int PSI_file_key;
typedef unsigned int PSI_socket_key;
typedef unsigned int PSI_thread_key;
typedef unsigned int PSI_memory_key;
typedef unsigned int PSI_stage_key;
typedef unsigned int PSI_statement_key;

// One instrument to register: where its key is stored, and its name.
struct PSI_mutex_info {
  PSI_mutex_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_rwlock_info {
  PSI_rwlock_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_cond_info {
  PSI_cond_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_file_info {
  PSI_file_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_socket_info {
  PSI_socket_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_thread_info {
  PSI_thread_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_memory_info {
  PSI_memory_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_stage_info {
  PSI_stage_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};
struct PSI_statement_info {
  PSI_statement_key *m_key;
  const char *m_name;
  unsigned int m_flags;
};

typedef void *(*psi_start_routine)(void *arg);

struct PSI_system_service_t {
  void (*unload_plugin)(const char *plugin_name);
};

struct PSI_data_lock_service_t {
  void (*register_data_lock)(PSI_engine_data_lock_inspector *inspector);
  void (*unregister_data_lock)(PSI_engine_data_lock_inspector *inspector);
};

struct PSI_memory_service_t {
  void (*register_memory)(const char *category, PSI_memory_info *info, int count);
  // The three below return the key to keep with the block and store its
  // owning thread in *owner.
  PSI_memory_key (*memory_alloc)(PSI_memory_key key, size_t size, PSI_thread **owner);
  PSI_memory_key (*memory_realloc)(PSI_memory_key key, size_t old_size, size_t new_size,
                                   PSI_thread **owner);
  PSI_memory_key (*memory_claim)(PSI_memory_key key, size_t size, PSI_thread **owner, bool claim);
  void (*memory_free)(PSI_memory_key key, size_t size, PSI_thread *owner);
};

struct PSI_error_service_t {
  void (*log_error)(unsigned int error_num, int error_operation);
};

struct PSI_transaction_service_t {
  PSI_transaction_locker *(*get_thread_transaction_locker)(PSI_transaction_locker_state *state,
                                                           const void *xid,
                                                           const unsigned long long *trxid,
                                                           int isolation_level, bool read_only,
                                                           bool autocommit);
  void (*start_transaction)(PSI_transaction_locker *locker, const char *src_file,
                            unsigned int src_line);
  void (*set_transaction_xid)(PSI_transaction_locker *locker, const void *xid, int xa_state);
  void (*set_transaction_xa_state)(PSI_transaction_locker *locker, int xa_state);
  void (*set_transaction_gtid)(PSI_transaction_locker *locker, const void *sid,
                               const void *gtid_spec);
  void (*set_transaction_trxid)(PSI_transaction_locker *locker, const unsigned long long *trxid);
  void (*inc_transaction_savepoints)(PSI_transaction_locker *locker, unsigned long count);
  void (*inc_transaction_rollback_to_savepoint)(PSI_transaction_locker *locker,
                                                unsigned long count);
  void (*inc_transaction_release_savepoint)(PSI_transaction_locker *locker, unsigned long count);
  void (*end_transaction)(PSI_transaction_locker *locker, bool commit);
};

struct PSI_statement_service_t {
  void (*register_statement)(const char *category, PSI_statement_info *info, int count);
  PSI_statement_locker *(*get_thread_statement_locker)(PSI_statement_locker_state *state,
                                                       PSI_statement_key key, const void *charset,
                                                       PSI_sp_share *sp_share);
  PSI_statement_locker *(*refine_statement)(PSI_statement_locker *locker, PSI_statement_key key);
  void (*start_statement)(PSI_statement_locker *locker, const char *db, unsigned int db_length,
                          const char *src_file, unsigned int src_line);
  void (*set_statement_text)(PSI_statement_locker *locker, const char *text, unsigned int text_len);
  void (*set_statement_query_id)(PSI_statement_locker *locker, unsigned long long query_id);
  void (*set_statement_lock_time)(PSI_statement_locker *locker, unsigned long long lock_time);
  void (*set_statement_rows_sent)(PSI_statement_locker *locker, unsigned long long count);
  void (*set_statement_rows_examined)(PSI_statement_locker *locker, unsigned long long count);
  void (*inc_statement_created_tmp_disk_tables)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_created_tmp_tables)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_select_full_join)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_select_full_range_join)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_select_range)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_select_range_check)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_select_scan)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_sort_merge_passes)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_sort_range)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_sort_rows)(PSI_statement_locker *locker, unsigned long count);
  void (*inc_statement_sort_scan)(PSI_statement_locker *locker, unsigned long count);
  void (*set_statement_no_index_used)(PSI_statement_locker *locker);
  void (*set_statement_no_good_index_used)(PSI_statement_locker *locker);
  void (*end_statement)(PSI_statement_locker *locker, void *stmt_da);
  PSI_prepared_stmt *(*create_prepared_stmt)(void *identity, unsigned int stmt_id,
                                             PSI_statement_locker *locker, const char *stmt_name,
                                             size_t stmt_name_length, const char *sql_text,
                                             size_t sql_text_length);
  void (*destroy_prepared_stmt)(PSI_prepared_stmt *prepared_stmt);
  void (*reprepare_prepared_stmt)(PSI_prepared_stmt *prepared_stmt);
  void (*execute_prepared_stmt)(PSI_statement_locker *locker, PSI_prepared_stmt *prepared_stmt);
  void (*set_prepared_stmt_text)(PSI_prepared_stmt *prepared_stmt, const char *text,
                                 unsigned int text_len);
  PSI_digest_locker *(*digest_start)(PSI_statement_locker *locker);
  void (*digest_end)(PSI_digest_locker *locker, const void *digest);
  PSI_sp_share *(*get_sp_share)(unsigned int object_type, const char *schema_name,
                                unsigned int schema_name_length, const char *object_name,
                                unsigned int object_name_length);
  void (*release_sp_share)(PSI_sp_share *share);
  PSI_sp_locker *(*start_sp)(PSI_sp_locker_state *state, PSI_sp_share *sp_share);
  void (*end_sp)(PSI_sp_locker *locker);
  void (*drop_sp)(unsigned int object_type, const char *schema_name,
                  unsigned int schema_name_length, const char *object_name,
                  unsigned int object_name_length);
};

struct PSI_stage_service_t {
  void (*register_stage)(const char *category, PSI_stage_info *info, int count);
  PSI_stage_progress *(*start_stage)(PSI_stage_key key, const char *src_file, int src_line);
  PSI_stage_progress *(*get_current_stage_progress)();
  void (*end_stage)();
};

struct PSI_idle_service_t {
  PSI_idle_locker *(*start_idle_wait)(PSI_idle_locker_state *state, const char *src_file,
                                      unsigned int src_line);
  void (*end_idle_wait)(PSI_idle_locker *locker);
};

struct PSI_mdl_service_t {
  PSI_metadata_lock *(*create_metadata_lock)(void *identity, const void *mdl_key, int mdl_type,
                                             int mdl_duration, int mdl_status, const char *src_file,
                                             unsigned int src_line);
  void (*set_metadata_lock_status)(PSI_metadata_lock *lock, int mdl_status);
  void (*destroy_metadata_lock)(PSI_metadata_lock *lock);
  PSI_metadata_locker *(*start_metadata_wait)(PSI_metadata_locker_state *state,
                                              PSI_metadata_lock *mdl, const char *src_file,
                                              unsigned int src_line);
  void (*end_metadata_wait)(PSI_metadata_locker *locker, int rc);
};

struct PSI_table_service_t {
  PSI_table_share *(*get_table_share)(bool temporary, void *share);
  void (*release_table_share)(PSI_table_share *share);
  void (*drop_table_share)(bool temporary, const char *schema_name, int schema_name_length,
                           const char *table_name, int table_name_length);
  PSI_table *(*open_table)(PSI_table_share *share, const void *identity);
  void (*unbind_table)(PSI_table *table);
  PSI_table *(*rebind_table)(PSI_table_share *share, const void *identity, PSI_table *table);
  void (*close_table)(void *server_share, PSI_table *table);
  PSI_table_locker *(*start_table_io_wait)(PSI_table_locker_state *state, PSI_table *table, int op,
                                           unsigned int index, const char *src_file,
                                           unsigned int src_line);
  void (*end_table_io_wait)(PSI_table_locker *locker, unsigned long long numrows);
  PSI_table_locker *(*start_table_lock_wait)(PSI_table_locker_state *state, PSI_table *table,
                                             int op, unsigned long flags, const char *src_file,
                                             unsigned int src_line);
  void (*end_table_lock_wait)(PSI_table_locker *locker);
  void (*unlock_table)(PSI_table *table);
};

struct PSI_socket_service_t {
  void (*register_socket)(const char *category, PSI_socket_info *info, int count);
  PSI_socket *(*init_socket)(PSI_socket_key key, const int *fd, const void *addr,
                             unsigned int addr_len);
  void (*destroy_socket)(PSI_socket *socket);
  PSI_socket_locker *(*start_socket_wait)(PSI_socket_locker_state *state, PSI_socket *socket,
                                          int op, size_t count, const char *src_file,
                                          unsigned int src_line);
  void (*end_socket_wait)(PSI_socket_locker *locker, size_t byte_count);
  void (*set_socket_state)(PSI_socket *socket, int state);
  void (*set_socket_info)(PSI_socket *socket, const int *fd, const void *addr,
                          unsigned int addr_len);
  void (*set_socket_thread_owner)(PSI_socket *socket);
};

struct PSI_file_service_t {
  void (*register_file)(const char *category, PSI_file_info *info, int count);
  void (*create_file)(PSI_file_key key, const char *name, int file);
  PSI_file_locker *(*get_thread_file_name_locker)(PSI_file_locker_state *state, PSI_file_key key,
                                                  int op, const char *name, const void *identity);
  PSI_file_locker *(*get_thread_file_stream_locker)(PSI_file_locker_state *state, PSI_file *file,
                                                    int op);
  PSI_file_locker *(*get_thread_file_descriptor_locker)(PSI_file_locker_state *state, int file,
                                                        int op);
  void (*start_file_open_wait)(PSI_file_locker *locker, const char *src_file,
                               unsigned int src_line);
  PSI_file *(*end_file_open_wait)(PSI_file_locker *locker, void *result);
  void (*end_file_open_wait_and_bind_to_descriptor)(PSI_file_locker *locker, int file);
  void (*end_temp_file_open_wait_and_bind_to_descriptor)(PSI_file_locker *locker, int file,
                                                         const char *filename);
  void (*start_file_wait)(PSI_file_locker *locker, size_t count, const char *src_file,
                          unsigned int src_line);
  void (*end_file_wait)(PSI_file_locker *locker, size_t count);
  void (*start_file_close_wait)(PSI_file_locker *locker, const char *src_file,
                                unsigned int src_line);
  void (*end_file_close_wait)(PSI_file_locker *locker, int rc);
  void (*start_file_rename_wait)(PSI_file_locker *locker, size_t count, const char *old_name,
                                 const char *new_name, const char *src_file, unsigned int src_line);
  void (*end_file_rename_wait)(PSI_file_locker *locker, const char *old_name, const char *new_name,
                               int rc);
};

struct PSI_cond_service_t {
  void (*register_cond)(const char *category, PSI_cond_info *info, int count);
  PSI_cond *(*init_cond)(PSI_cond_key key, const void *identity);
  void (*destroy_cond)(PSI_cond *cond);
  void (*signal_cond)(PSI_cond *cond);
  void (*broadcast_cond)(PSI_cond *cond);
  PSI_cond_locker *(*start_cond_wait)(PSI_cond_locker_state *state, PSI_cond *cond,
                                      PSI_mutex *mutex, int op, const char *src_file,
                                      unsigned int src_line);
  void (*end_cond_wait)(PSI_cond_locker *locker, int rc);
};

struct PSI_rwlock_service_t {
  void (*register_rwlock)(const char *category, PSI_rwlock_info *info, int count);
  PSI_rwlock *(*init_rwlock)(PSI_rwlock_key key, const void *identity);
  void (*destroy_rwlock)(PSI_rwlock *rwlock);
  PSI_rwlock_locker *(*start_rwlock_rdwait)(PSI_rwlock_locker_state *state, PSI_rwlock *rwlock,
                                            int op, const char *src_file, unsigned int src_line);
  void (*end_rwlock_rdwait)(PSI_rwlock_locker *locker, int rc);
  PSI_rwlock_locker *(*start_rwlock_wrwait)(PSI_rwlock_locker_state *state, PSI_rwlock *rwlock,
                                            int op, const char *src_file, unsigned int src_line);
  void (*end_rwlock_wrwait)(PSI_rwlock_locker *locker, int rc);
  void (*unlock_rwlock)(PSI_rwlock *rwlock);
};

struct PSI_mutex_service_t {
  void (*register_mutex)(const char *category, PSI_mutex_info *info, int count);
  PSI_mutex *(*init_mutex)(PSI_mutex_key key, const void *identity);
  void (*destroy_mutex)(PSI_mutex *mutex);
  PSI_mutex_locker *(*start_mutex_wait)(PSI_mutex_locker_state *state, PSI_mutex *mutex, int op,
                                        const char *src_file, unsigned int src_line);
  void (*end_mutex_wait)(PSI_mutex_locker *locker, int rc);
  void (*unlock_mutex)(PSI_mutex *mutex);
};

struct PSI_thread_service_t {
  void (*register_thread)(const char *category, PSI_thread_info *info, int count);
  // Starts the thread and returns the platform's result (0 = started).
  int (*spawn_thread)(PSI_thread_key key, pthread_t *thread, const pthread_attr_t *attr,
                      psi_start_routine start_routine, void *arg);
  PSI_thread *(*new_thread)(PSI_thread_key key, const void *identity, unsigned long long thread_id);
  void (*set_thread_id)(PSI_thread *thread, unsigned long long id);
  unsigned long long (*get_current_thread_internal_id)();
  unsigned long long (*get_thread_internal_id)(PSI_thread *thread);
  PSI_thread *(*get_thread_by_id)(unsigned long long processlist_id);
  void (*set_thread_THD)(PSI_thread *thread, void *thd);
  void (*set_thread_os_id)(PSI_thread *thread);
  PSI_thread *(*get_thread)();
  void (*set_thread_user)(const char *user, int user_len);
  void (*set_thread_user_host)(const char *user, int user_len, const char *host, int host_len);
  void (*set_thread_db)(const char *db, int db_len);
  void (*set_thread_command)(int command);
  void (*set_connection_type)(int conn_type);
  void (*set_thread_start_time)(long long start_time);
  void (*set_thread_info)(const char *info, unsigned int info_len);
  int (*set_thread_resource_group)(const char *group_name, int group_name_len, void *user_data);
  int (*set_thread_resource_group_by_id)(PSI_thread *thread, unsigned long long thread_id,
                                         const char *group_name, int group_name_len,
                                         void *user_data);
  void (*set_thread)(PSI_thread *thread);
  void (*aggregate_thread_status)(PSI_thread *thread);
  void (*delete_current_thread)();
  void (*delete_thread)(PSI_thread *thread);
  int (*set_thread_connect_attrs)(const char *buffer, unsigned int length, const void *from_cs);
  void (*get_current_thread_event_id)(unsigned long long *thread_internal_id,
                                      unsigned long long *event_id);
  void (*get_thread_event_id)(PSI_thread *thread, unsigned long long *thread_internal_id,
                              unsigned long long *event_id);
  int (*get_thread_system_attrs)(PSI_thread_attrs *thread_attrs);
  int (*get_thread_system_attrs_by_id)(PSI_thread *thread, unsigned long long thread_id,
                                       PSI_thread_attrs *thread_attrs);
  int (*register_notification)(const PSI_notification *callbacks, bool with_ref_count);
  int (*unregister_notification)(int handle);
  void (*notify_session_connect)(PSI_thread *thread);
  void (*notify_session_disconnect)(PSI_thread *thread);
  void (*notify_session_change_user)(PSI_thread *thread);
};

// The do-nothing tables.
extern const PSI_system_service_t psi_system_noop;
extern const PSI_data_lock_service_t psi_data_lock_noop;
extern const PSI_memory_service_t psi_memory_noop;
extern const PSI_error_service_t psi_error_noop;
extern const PSI_transaction_service_t psi_transaction_noop;
extern const PSI_statement_service_t psi_statement_noop;
extern const PSI_stage_service_t psi_stage_noop;
extern const PSI_idle_service_t psi_idle_noop;
extern const PSI_mdl_service_t psi_mdl_noop;
extern const PSI_table_service_t psi_table_noop;
extern const PSI_socket_service_t psi_socket_noop;
extern const PSI_file_service_t psi_file_noop;
extern const PSI_cond_service_t psi_cond_noop;
extern const PSI_rwlock_service_t psi_rwlock_noop;
extern const PSI_mutex_service_t psi_mutex_noop;
extern const PSI_thread_service_t psi_thread_noop;

// The services in use; each points at its no-op table until replaced.
extern const PSI_system_service_t *psi_system_service;
extern const PSI_data_lock_service_t *psi_data_lock_service;
extern const PSI_memory_service_t *psi_memory_service;
extern const PSI_error_service_t *psi_error_service;
extern const PSI_transaction_service_t *psi_transaction_service;
extern const PSI_statement_service_t *psi_statement_service;
extern const PSI_stage_service_t *psi_stage_service;
extern const PSI_idle_service_t *psi_idle_service;
extern const PSI_mdl_service_t *psi_mdl_service;
extern const PSI_table_service_t *psi_table_service;
extern const PSI_socket_service_t *psi_socket_service;
extern const PSI_file_service_t *psi_file_service;
extern const PSI_cond_service_t *psi_cond_service;
extern const PSI_rwlock_service_t *psi_rwlock_service;
extern const PSI_mutex_service_t *psi_mutex_service;
extern const PSI_thread_service_t *psi_thread_service;

// Install a monitor's table (a pointer to the matching *_service_t).
void set_psi_system_service(void *table);
void set_psi_data_lock_service(void *table);
void set_psi_memory_service(void *table);
void set_psi_error_service(void *table);
void set_psi_transaction_service(void *table);
void set_psi_statement_service(void *table);
void set_psi_stage_service(void *table);
void set_psi_idle_service(void *table);
void set_psi_mdl_service(void *table);
void set_psi_table_service(void *table);
void set_psi_socket_service(void *table);
void set_psi_file_service(void *table);
void set_psi_cond_service(void *table);
void set_psi_rwlock_service(void *table);
void set_psi_mutex_service(void *table);
void set_psi_thread_service(void *table);
