#include "hostlib/psi_noop.h"

#include <type_traits>

#include "hostlib/library.h"

namespace {

// The three behaviours shared by almost every slot, instantiated from the
// slot's own function-pointer type so that a table entry cannot disagree
// with its declaration.
template <typename Fn>
struct noop_of;

template <typename R, typename... Args>
struct noop_of<R (*)(Args...)> {
  static R nothing(Args...) requires std::is_void_v<R> {}
  static R null(Args...) requires std::is_pointer_v<R> { return nullptr; }
  static R zero(Args...) requires std::is_integral_v<R> { return 0; }
};

}  // namespace

// Defines <slot>_noop for a slot of service table type T with one of the
// behaviours above (nothing, null or zero).
#define QO_PSI_NOOP(T, slot, behaviour) \
  static constexpr decltype(T::slot) slot##_noop = &noop_of<decltype(T::slot)>::behaviour

// ---- system ----------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_system_service_t, unload_plugin, nothing);

const PSI_system_service_t psi_system_noop = {
    .unload_plugin = unload_plugin_noop,
};

// ---- data lock -------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_data_lock_service_t, register_data_lock, nothing);
QO_PSI_NOOP(PSI_data_lock_service_t, unregister_data_lock, nothing);

const PSI_data_lock_service_t psi_data_lock_noop = {
    .register_data_lock = register_data_lock_noop,
    .unregister_data_lock = unregister_data_lock_noop,
};

// ---- memory ----------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_memory_service_t, register_memory, nothing);
QO_PSI_NOOP(PSI_memory_service_t, memory_free, nothing);

// Blocks belong to no instrumented thread and carry key 0.
static PSI_memory_key memory_alloc_noop(PSI_memory_key, size_t, PSI_thread **owner) {
  *owner = nullptr;
  return 0;
}

static PSI_memory_key memory_realloc_noop(PSI_memory_key, size_t, size_t, PSI_thread **owner) {
  *owner = nullptr;
  return 0;
}

static PSI_memory_key memory_claim_noop(PSI_memory_key, size_t, PSI_thread **owner, bool) {
  *owner = nullptr;
  return 0;
}

const PSI_memory_service_t psi_memory_noop = {
    .register_memory = register_memory_noop,
    .memory_alloc = memory_alloc_noop,
    .memory_realloc = memory_realloc_noop,
    .memory_claim = memory_claim_noop,
    .memory_free = memory_free_noop,
};

// ---- error -----------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_error_service_t, log_error, nothing);

const PSI_error_service_t psi_error_noop = {
    .log_error = log_error_noop,
};

// ---- transaction -----------------------------------------------------------------------------

#define QO_PSI_TXN(slot, behaviour) QO_PSI_NOOP(PSI_transaction_service_t, slot, behaviour)
QO_PSI_TXN(get_thread_transaction_locker, null);
QO_PSI_TXN(start_transaction, nothing);
QO_PSI_TXN(set_transaction_xid, nothing);
QO_PSI_TXN(set_transaction_xa_state, nothing);
QO_PSI_TXN(set_transaction_gtid, nothing);
QO_PSI_TXN(set_transaction_trxid, nothing);
QO_PSI_TXN(inc_transaction_savepoints, nothing);
QO_PSI_TXN(inc_transaction_rollback_to_savepoint, nothing);
QO_PSI_TXN(inc_transaction_release_savepoint, nothing);
QO_PSI_TXN(end_transaction, nothing);
#undef QO_PSI_TXN

const PSI_transaction_service_t psi_transaction_noop = {
    .get_thread_transaction_locker = get_thread_transaction_locker_noop,
    .start_transaction = start_transaction_noop,
    .set_transaction_xid = set_transaction_xid_noop,
    .set_transaction_xa_state = set_transaction_xa_state_noop,
    .set_transaction_gtid = set_transaction_gtid_noop,
    .set_transaction_trxid = set_transaction_trxid_noop,
    .inc_transaction_savepoints = inc_transaction_savepoints_noop,
    .inc_transaction_rollback_to_savepoint = inc_transaction_rollback_to_savepoint_noop,
    .inc_transaction_release_savepoint = inc_transaction_release_savepoint_noop,
    .end_transaction = end_transaction_noop,
};

// ---- statement -------------------------------------------------------------------------------

#define QO_PSI_STMT(slot, behaviour) QO_PSI_NOOP(PSI_statement_service_t, slot, behaviour)
QO_PSI_STMT(register_statement, nothing);
QO_PSI_STMT(get_thread_statement_locker, null);
QO_PSI_STMT(refine_statement, null);
QO_PSI_STMT(start_statement, nothing);
QO_PSI_STMT(set_statement_text, nothing);
QO_PSI_STMT(set_statement_query_id, nothing);
QO_PSI_STMT(set_statement_lock_time, nothing);
QO_PSI_STMT(set_statement_rows_sent, nothing);
QO_PSI_STMT(set_statement_rows_examined, nothing);
QO_PSI_STMT(inc_statement_created_tmp_disk_tables, nothing);
QO_PSI_STMT(inc_statement_created_tmp_tables, nothing);
QO_PSI_STMT(inc_statement_select_full_join, nothing);
QO_PSI_STMT(inc_statement_select_full_range_join, nothing);
QO_PSI_STMT(inc_statement_select_range, nothing);
QO_PSI_STMT(inc_statement_select_range_check, nothing);
QO_PSI_STMT(inc_statement_select_scan, nothing);
QO_PSI_STMT(inc_statement_sort_merge_passes, nothing);
QO_PSI_STMT(inc_statement_sort_range, nothing);
QO_PSI_STMT(inc_statement_sort_rows, nothing);
QO_PSI_STMT(inc_statement_sort_scan, nothing);
QO_PSI_STMT(set_statement_no_index_used, nothing);
QO_PSI_STMT(set_statement_no_good_index_used, nothing);
QO_PSI_STMT(end_statement, nothing);
QO_PSI_STMT(create_prepared_stmt, null);
QO_PSI_STMT(destroy_prepared_stmt, nothing);
QO_PSI_STMT(reprepare_prepared_stmt, nothing);
QO_PSI_STMT(execute_prepared_stmt, nothing);
QO_PSI_STMT(set_prepared_stmt_text, nothing);
QO_PSI_STMT(digest_start, null);
QO_PSI_STMT(digest_end, nothing);
QO_PSI_STMT(get_sp_share, null);
QO_PSI_STMT(release_sp_share, nothing);
QO_PSI_STMT(start_sp, null);
QO_PSI_STMT(end_sp, nothing);
QO_PSI_STMT(drop_sp, nothing);
#undef QO_PSI_STMT

const PSI_statement_service_t psi_statement_noop = {
    .register_statement = register_statement_noop,
    .get_thread_statement_locker = get_thread_statement_locker_noop,
    .refine_statement = refine_statement_noop,
    .start_statement = start_statement_noop,
    .set_statement_text = set_statement_text_noop,
    .set_statement_query_id = set_statement_query_id_noop,
    .set_statement_lock_time = set_statement_lock_time_noop,
    .set_statement_rows_sent = set_statement_rows_sent_noop,
    .set_statement_rows_examined = set_statement_rows_examined_noop,
    .inc_statement_created_tmp_disk_tables = inc_statement_created_tmp_disk_tables_noop,
    .inc_statement_created_tmp_tables = inc_statement_created_tmp_tables_noop,
    .inc_statement_select_full_join = inc_statement_select_full_join_noop,
    .inc_statement_select_full_range_join = inc_statement_select_full_range_join_noop,
    .inc_statement_select_range = inc_statement_select_range_noop,
    .inc_statement_select_range_check = inc_statement_select_range_check_noop,
    .inc_statement_select_scan = inc_statement_select_scan_noop,
    .inc_statement_sort_merge_passes = inc_statement_sort_merge_passes_noop,
    .inc_statement_sort_range = inc_statement_sort_range_noop,
    .inc_statement_sort_rows = inc_statement_sort_rows_noop,
    .inc_statement_sort_scan = inc_statement_sort_scan_noop,
    .set_statement_no_index_used = set_statement_no_index_used_noop,
    .set_statement_no_good_index_used = set_statement_no_good_index_used_noop,
    .end_statement = end_statement_noop,
    .create_prepared_stmt = create_prepared_stmt_noop,
    .destroy_prepared_stmt = destroy_prepared_stmt_noop,
    .reprepare_prepared_stmt = reprepare_prepared_stmt_noop,
    .execute_prepared_stmt = execute_prepared_stmt_noop,
    .set_prepared_stmt_text = set_prepared_stmt_text_noop,
    .digest_start = digest_start_noop,
    .digest_end = digest_end_noop,
    .get_sp_share = get_sp_share_noop,
    .release_sp_share = release_sp_share_noop,
    .start_sp = start_sp_noop,
    .end_sp = end_sp_noop,
    .drop_sp = drop_sp_noop,
};

// ---- stage -----------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_stage_service_t, register_stage, nothing);
QO_PSI_NOOP(PSI_stage_service_t, start_stage, null);
QO_PSI_NOOP(PSI_stage_service_t, get_current_stage_progress, null);
QO_PSI_NOOP(PSI_stage_service_t, end_stage, nothing);

const PSI_stage_service_t psi_stage_noop = {
    .register_stage = register_stage_noop,
    .start_stage = start_stage_noop,
    .get_current_stage_progress = get_current_stage_progress_noop,
    .end_stage = end_stage_noop,
};

// ---- idle ------------------------------------------------------------------------------------

QO_PSI_NOOP(PSI_idle_service_t, start_idle_wait, null);
QO_PSI_NOOP(PSI_idle_service_t, end_idle_wait, nothing);

const PSI_idle_service_t psi_idle_noop = {
    .start_idle_wait = start_idle_wait_noop,
    .end_idle_wait = end_idle_wait_noop,
};

// ---- metadata locks --------------------------------------------------------------------------

QO_PSI_NOOP(PSI_mdl_service_t, create_metadata_lock, null);
QO_PSI_NOOP(PSI_mdl_service_t, set_metadata_lock_status, nothing);
QO_PSI_NOOP(PSI_mdl_service_t, destroy_metadata_lock, nothing);
QO_PSI_NOOP(PSI_mdl_service_t, start_metadata_wait, null);
QO_PSI_NOOP(PSI_mdl_service_t, end_metadata_wait, nothing);

const PSI_mdl_service_t psi_mdl_noop = {
    .create_metadata_lock = create_metadata_lock_noop,
    .set_metadata_lock_status = set_metadata_lock_status_noop,
    .destroy_metadata_lock = destroy_metadata_lock_noop,
    .start_metadata_wait = start_metadata_wait_noop,
    .end_metadata_wait = end_metadata_wait_noop,
};

// ---- table -----------------------------------------------------------------------------------

#define QO_PSI_TABLE(slot, behaviour) QO_PSI_NOOP(PSI_table_service_t, slot, behaviour)
QO_PSI_TABLE(get_table_share, null);
QO_PSI_TABLE(release_table_share, nothing);
QO_PSI_TABLE(drop_table_share, nothing);
QO_PSI_TABLE(open_table, null);
QO_PSI_TABLE(unbind_table, nothing);
QO_PSI_TABLE(rebind_table, null);
QO_PSI_TABLE(close_table, nothing);
QO_PSI_TABLE(start_table_io_wait, null);
QO_PSI_TABLE(end_table_io_wait, nothing);
QO_PSI_TABLE(start_table_lock_wait, null);
QO_PSI_TABLE(end_table_lock_wait, nothing);
QO_PSI_TABLE(unlock_table, nothing);
#undef QO_PSI_TABLE

const PSI_table_service_t psi_table_noop = {
    .get_table_share = get_table_share_noop,
    .release_table_share = release_table_share_noop,
    .drop_table_share = drop_table_share_noop,
    .open_table = open_table_noop,
    .unbind_table = unbind_table_noop,
    .rebind_table = rebind_table_noop,
    .close_table = close_table_noop,
    .start_table_io_wait = start_table_io_wait_noop,
    .end_table_io_wait = end_table_io_wait_noop,
    .start_table_lock_wait = start_table_lock_wait_noop,
    .end_table_lock_wait = end_table_lock_wait_noop,
    .unlock_table = unlock_table_noop,
};

// ---- socket ----------------------------------------------------------------------------------

#define QO_PSI_SOCKET(slot, behaviour) QO_PSI_NOOP(PSI_socket_service_t, slot, behaviour)
QO_PSI_SOCKET(register_socket, nothing);
QO_PSI_SOCKET(init_socket, null);
QO_PSI_SOCKET(destroy_socket, nothing);
QO_PSI_SOCKET(start_socket_wait, null);
QO_PSI_SOCKET(end_socket_wait, nothing);
QO_PSI_SOCKET(set_socket_state, nothing);
QO_PSI_SOCKET(set_socket_info, nothing);
QO_PSI_SOCKET(set_socket_thread_owner, nothing);
#undef QO_PSI_SOCKET

const PSI_socket_service_t psi_socket_noop = {
    .register_socket = register_socket_noop,
    .init_socket = init_socket_noop,
    .destroy_socket = destroy_socket_noop,
    .start_socket_wait = start_socket_wait_noop,
    .end_socket_wait = end_socket_wait_noop,
    .set_socket_state = set_socket_state_noop,
    .set_socket_info = set_socket_info_noop,
    .set_socket_thread_owner = set_socket_thread_owner_noop,
};

// ---- file ------------------------------------------------------------------------------------

#define QO_PSI_FILE(slot, behaviour) QO_PSI_NOOP(PSI_file_service_t, slot, behaviour)
QO_PSI_FILE(register_file, nothing);
QO_PSI_FILE(create_file, nothing);
QO_PSI_FILE(get_thread_file_name_locker, null);
QO_PSI_FILE(get_thread_file_stream_locker, null);
QO_PSI_FILE(get_thread_file_descriptor_locker, null);
QO_PSI_FILE(start_file_open_wait, nothing);
QO_PSI_FILE(end_file_open_wait, null);
QO_PSI_FILE(end_file_open_wait_and_bind_to_descriptor, nothing);
QO_PSI_FILE(end_temp_file_open_wait_and_bind_to_descriptor, nothing);
QO_PSI_FILE(start_file_wait, nothing);
QO_PSI_FILE(end_file_wait, nothing);
QO_PSI_FILE(start_file_close_wait, nothing);
QO_PSI_FILE(end_file_close_wait, nothing);
QO_PSI_FILE(start_file_rename_wait, nothing);
QO_PSI_FILE(end_file_rename_wait, nothing);
#undef QO_PSI_FILE

const PSI_file_service_t psi_file_noop = {
    .register_file = register_file_noop,
    .create_file = create_file_noop,
    .get_thread_file_name_locker = get_thread_file_name_locker_noop,
    .get_thread_file_stream_locker = get_thread_file_stream_locker_noop,
    .get_thread_file_descriptor_locker = get_thread_file_descriptor_locker_noop,
    .start_file_open_wait = start_file_open_wait_noop,
    .end_file_open_wait = end_file_open_wait_noop,
    .end_file_open_wait_and_bind_to_descriptor = end_file_open_wait_and_bind_to_descriptor_noop,
    .end_temp_file_open_wait_and_bind_to_descriptor =
        end_temp_file_open_wait_and_bind_to_descriptor_noop,
    .start_file_wait = start_file_wait_noop,
    .end_file_wait = end_file_wait_noop,
    .start_file_close_wait = start_file_close_wait_noop,
    .end_file_close_wait = end_file_close_wait_noop,
    .start_file_rename_wait = start_file_rename_wait_noop,
    .end_file_rename_wait = end_file_rename_wait_noop,
};

// ---- condition variables ---------------------------------------------------------------------

#define QO_PSI_COND(slot, behaviour) QO_PSI_NOOP(PSI_cond_service_t, slot, behaviour)
QO_PSI_COND(register_cond, nothing);
QO_PSI_COND(init_cond, null);
QO_PSI_COND(destroy_cond, nothing);
QO_PSI_COND(signal_cond, nothing);
QO_PSI_COND(broadcast_cond, nothing);
QO_PSI_COND(start_cond_wait, null);
QO_PSI_COND(end_cond_wait, nothing);
#undef QO_PSI_COND

const PSI_cond_service_t psi_cond_noop = {
    .register_cond = register_cond_noop,
    .init_cond = init_cond_noop,
    .destroy_cond = destroy_cond_noop,
    .signal_cond = signal_cond_noop,
    .broadcast_cond = broadcast_cond_noop,
    .start_cond_wait = start_cond_wait_noop,
    .end_cond_wait = end_cond_wait_noop,
};

// ---- read-write locks ------------------------------------------------------------------------

#define QO_PSI_RWLOCK(slot, behaviour) QO_PSI_NOOP(PSI_rwlock_service_t, slot, behaviour)
QO_PSI_RWLOCK(register_rwlock, nothing);
QO_PSI_RWLOCK(init_rwlock, null);
QO_PSI_RWLOCK(destroy_rwlock, nothing);
QO_PSI_RWLOCK(start_rwlock_rdwait, null);
QO_PSI_RWLOCK(end_rwlock_rdwait, nothing);
QO_PSI_RWLOCK(start_rwlock_wrwait, null);
QO_PSI_RWLOCK(end_rwlock_wrwait, nothing);
QO_PSI_RWLOCK(unlock_rwlock, nothing);
#undef QO_PSI_RWLOCK

const PSI_rwlock_service_t psi_rwlock_noop = {
    .register_rwlock = register_rwlock_noop,
    .init_rwlock = init_rwlock_noop,
    .destroy_rwlock = destroy_rwlock_noop,
    .start_rwlock_rdwait = start_rwlock_rdwait_noop,
    .end_rwlock_rdwait = end_rwlock_rdwait_noop,
    .start_rwlock_wrwait = start_rwlock_wrwait_noop,
    .end_rwlock_wrwait = end_rwlock_wrwait_noop,
    .unlock_rwlock = unlock_rwlock_noop,
};

// ---- mutex -----------------------------------------------------------------------------------

#define QO_PSI_MUTEX(slot, behaviour) QO_PSI_NOOP(PSI_mutex_service_t, slot, behaviour)
QO_PSI_MUTEX(register_mutex, nothing);
QO_PSI_MUTEX(init_mutex, null);
QO_PSI_MUTEX(destroy_mutex, nothing);
QO_PSI_MUTEX(start_mutex_wait, null);
QO_PSI_MUTEX(end_mutex_wait, nothing);
QO_PSI_MUTEX(unlock_mutex, nothing);
#undef QO_PSI_MUTEX

const PSI_mutex_service_t psi_mutex_noop = {
    .register_mutex = register_mutex_noop,
    .init_mutex = init_mutex_noop,
    .destroy_mutex = destroy_mutex_noop,
    .start_mutex_wait = start_mutex_wait_noop,
    .end_mutex_wait = end_mutex_wait_noop,
    .unlock_mutex = unlock_mutex_noop,
};

// ---- thread ----------------------------------------------------------------------------------

// Without a monitor the thread is simply started.
static int spawn_thread_noop(PSI_thread_key, pthread_t *thread, const pthread_attr_t *attr,
                             psi_start_routine start_routine, void *arg) {
  return qo_thread_create(thread, attr, start_routine, arg);
}

static void get_current_thread_event_id_noop(unsigned long long *thread_internal_id,
                                             unsigned long long *event_id) {
  *thread_internal_id = 0;
  *event_id = 0;
}

static void get_thread_event_id_noop(PSI_thread *, unsigned long long *thread_internal_id,
                                     unsigned long long *event_id) {
  *thread_internal_id = 0;
  *event_id = 0;
}

#define QO_PSI_THREAD(slot, behaviour) QO_PSI_NOOP(PSI_thread_service_t, slot, behaviour)
QO_PSI_THREAD(register_thread, nothing);
QO_PSI_THREAD(new_thread, null);
QO_PSI_THREAD(set_thread_id, nothing);
QO_PSI_THREAD(get_current_thread_internal_id, zero);
QO_PSI_THREAD(get_thread_internal_id, zero);
QO_PSI_THREAD(get_thread_by_id, null);
QO_PSI_THREAD(set_thread_THD, nothing);
QO_PSI_THREAD(set_thread_os_id, nothing);
QO_PSI_THREAD(get_thread, null);
QO_PSI_THREAD(set_thread_user, nothing);
QO_PSI_THREAD(set_thread_user_host, nothing);
QO_PSI_THREAD(set_thread_db, nothing);
QO_PSI_THREAD(set_thread_command, nothing);
QO_PSI_THREAD(set_connection_type, nothing);
QO_PSI_THREAD(set_thread_start_time, nothing);
QO_PSI_THREAD(set_thread_info, nothing);
QO_PSI_THREAD(set_thread_resource_group, zero);
QO_PSI_THREAD(set_thread_resource_group_by_id, zero);
QO_PSI_THREAD(set_thread, nothing);
QO_PSI_THREAD(aggregate_thread_status, nothing);
QO_PSI_THREAD(delete_current_thread, nothing);
QO_PSI_THREAD(delete_thread, nothing);
QO_PSI_THREAD(set_thread_connect_attrs, zero);
QO_PSI_THREAD(get_thread_system_attrs, zero);
QO_PSI_THREAD(get_thread_system_attrs_by_id, zero);
QO_PSI_THREAD(register_notification, zero);
QO_PSI_THREAD(unregister_notification, zero);
QO_PSI_THREAD(notify_session_connect, nothing);
QO_PSI_THREAD(notify_session_disconnect, nothing);
QO_PSI_THREAD(notify_session_change_user, nothing);
#undef QO_PSI_THREAD

const PSI_thread_service_t psi_thread_noop = {
    .register_thread = register_thread_noop,
    .spawn_thread = spawn_thread_noop,
    .new_thread = new_thread_noop,
    .set_thread_id = set_thread_id_noop,
    .get_current_thread_internal_id = get_current_thread_internal_id_noop,
    .get_thread_internal_id = get_thread_internal_id_noop,
    .get_thread_by_id = get_thread_by_id_noop,
    .set_thread_THD = set_thread_THD_noop,
    .set_thread_os_id = set_thread_os_id_noop,
    .get_thread = get_thread_noop,
    .set_thread_user = set_thread_user_noop,
    .set_thread_user_host = set_thread_user_host_noop,
    .set_thread_db = set_thread_db_noop,
    .set_thread_command = set_thread_command_noop,
    .set_connection_type = set_connection_type_noop,
    .set_thread_start_time = set_thread_start_time_noop,
    .set_thread_info = set_thread_info_noop,
    .set_thread_resource_group = set_thread_resource_group_noop,
    .set_thread_resource_group_by_id = set_thread_resource_group_by_id_noop,
    .set_thread = set_thread_noop,
    .aggregate_thread_status = aggregate_thread_status_noop,
    .delete_current_thread = delete_current_thread_noop,
    .delete_thread = delete_thread_noop,
    .set_thread_connect_attrs = set_thread_connect_attrs_noop,
    .get_current_thread_event_id = get_current_thread_event_id_noop,
    .get_thread_event_id = get_thread_event_id_noop,
    .get_thread_system_attrs = get_thread_system_attrs_noop,
    .get_thread_system_attrs_by_id = get_thread_system_attrs_by_id_noop,
    .register_notification = register_notification_noop,
    .unregister_notification = unregister_notification_noop,
    .notify_session_connect = notify_session_connect_noop,
    .notify_session_disconnect = notify_session_disconnect_noop,
    .notify_session_change_user = notify_session_change_user_noop,
};

#undef QO_PSI_NOOP

// ---- the services in use ---------------------------------------------------------------------

// Constant-initialised, so they point at the no-op tables before any
// constructor or main runs.
const PSI_system_service_t *psi_system_service = &psi_system_noop;
const PSI_data_lock_service_t *psi_data_lock_service = &psi_data_lock_noop;
const PSI_memory_service_t *psi_memory_service = &psi_memory_noop;
const PSI_error_service_t *psi_error_service = &psi_error_noop;
const PSI_transaction_service_t *psi_transaction_service = &psi_transaction_noop;
const PSI_statement_service_t *psi_statement_service = &psi_statement_noop;
const PSI_stage_service_t *psi_stage_service = &psi_stage_noop;
const PSI_idle_service_t *psi_idle_service = &psi_idle_noop;
const PSI_mdl_service_t *psi_mdl_service = &psi_mdl_noop;
const PSI_table_service_t *psi_table_service = &psi_table_noop;
const PSI_socket_service_t *psi_socket_service = &psi_socket_noop;
const PSI_file_service_t *psi_file_service = &psi_file_noop;
const PSI_cond_service_t *psi_cond_service = &psi_cond_noop;
const PSI_rwlock_service_t *psi_rwlock_service = &psi_rwlock_noop;
const PSI_mutex_service_t *psi_mutex_service = &psi_mutex_noop;
const PSI_thread_service_t *psi_thread_service = &psi_thread_noop;

void set_psi_system_service(void *table) {
  psi_system_service = static_cast<const PSI_system_service_t *>(table);
}
void set_psi_data_lock_service(void *table) {
  psi_data_lock_service = static_cast<const PSI_data_lock_service_t *>(table);
}
void set_psi_memory_service(void *table) {
  psi_memory_service = static_cast<const PSI_memory_service_t *>(table);
}
void set_psi_error_service(void *table) {
  psi_error_service = static_cast<const PSI_error_service_t *>(table);
}
void set_psi_transaction_service(void *table) {
  psi_transaction_service = static_cast<const PSI_transaction_service_t *>(table);
}
void set_psi_statement_service(void *table) {
  psi_statement_service = static_cast<const PSI_statement_service_t *>(table);
}
void set_psi_stage_service(void *table) {
  psi_stage_service = static_cast<const PSI_stage_service_t *>(table);
}
void set_psi_idle_service(void *table) {
  psi_idle_service = static_cast<const PSI_idle_service_t *>(table);
}
void set_psi_mdl_service(void *table) {
  psi_mdl_service = static_cast<const PSI_mdl_service_t *>(table);
}
void set_psi_table_service(void *table) {
  psi_table_service = static_cast<const PSI_table_service_t *>(table);
}
void set_psi_socket_service(void *table) {
  psi_socket_service = static_cast<const PSI_socket_service_t *>(table);
}
void set_psi_file_service(void *table) {
  psi_file_service = static_cast<const PSI_file_service_t *>(table);
}
void set_psi_cond_service(void *table) {
  psi_cond_service = static_cast<const PSI_cond_service_t *>(table);
}
void set_psi_rwlock_service(void *table) {
  psi_rwlock_service = static_cast<const PSI_rwlock_service_t *>(table);
}
void set_psi_mutex_service(void *table) {
  psi_mutex_service = static_cast<const PSI_mutex_service_t *>(table);
}
void set_psi_thread_service(void *table) {
  psi_thread_service = static_cast<const PSI_thread_service_t *>(table);
}
