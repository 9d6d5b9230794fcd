#include "hostlib/psi_noop.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hostlib/library.h"
#include "types/qoapi.h"

namespace hostlib_psi_noop_test {

namespace {

// A service table viewed as its array of slots.
template <typename T>
void expect_every_slot_set(const T &table, size_t slots, const char *name) {
  typedef void (*any_slot)();
  ASSERT_EQ(sizeof(T), slots * sizeof(any_slot)) << name;
  for (size_t i = 0; i < slots; i++) {
    any_slot slot;
    memcpy(&slot, reinterpret_cast<const char *>(&table) + i * sizeof(any_slot), sizeof(slot));
    EXPECT_NE(slot, nullptr) << name << " slot " << i;
  }
}

void expect_services_are_the_noop_tables() {
  EXPECT_EQ(psi_system_service, &psi_system_noop);
  EXPECT_EQ(psi_data_lock_service, &psi_data_lock_noop);
  EXPECT_EQ(psi_memory_service, &psi_memory_noop);
  EXPECT_EQ(psi_error_service, &psi_error_noop);
  EXPECT_EQ(psi_transaction_service, &psi_transaction_noop);
  EXPECT_EQ(psi_statement_service, &psi_statement_noop);
  EXPECT_EQ(psi_stage_service, &psi_stage_noop);
  EXPECT_EQ(psi_idle_service, &psi_idle_noop);
  EXPECT_EQ(psi_mdl_service, &psi_mdl_noop);
  EXPECT_EQ(psi_table_service, &psi_table_noop);
  EXPECT_EQ(psi_socket_service, &psi_socket_noop);
  EXPECT_EQ(psi_file_service, &psi_file_noop);
  EXPECT_EQ(psi_cond_service, &psi_cond_noop);
  EXPECT_EQ(psi_rwlock_service, &psi_rwlock_noop);
  EXPECT_EQ(psi_mutex_service, &psi_mutex_noop);
  EXPECT_EQ(psi_thread_service, &psi_thread_noop);
}

TEST(PsiNoop, EveryServiceStartsAtItsNoopTableAndStaysThereThroughLibraryStartUp) {
  expect_services_are_the_noop_tables();
  ASSERT_EQ(vxlqoapi_init("psi_noop_test"), 0);
  expect_services_are_the_noop_tables();
  vxlqoapi_end(0);
  expect_services_are_the_noop_tables();
}

TEST(PsiNoop, EveryTableFillsEverySlot) {
  expect_every_slot_set(psi_system_noop, 1, "system");
  expect_every_slot_set(psi_data_lock_noop, 2, "data_lock");
  expect_every_slot_set(psi_memory_noop, 5, "memory");
  expect_every_slot_set(psi_error_noop, 1, "error");
  expect_every_slot_set(psi_transaction_noop, 10, "transaction");
  expect_every_slot_set(psi_statement_noop, 35, "statement");
  expect_every_slot_set(psi_stage_noop, 4, "stage");
  expect_every_slot_set(psi_idle_noop, 2, "idle");
  expect_every_slot_set(psi_mdl_noop, 5, "mdl");
  expect_every_slot_set(psi_table_noop, 12, "table");
  expect_every_slot_set(psi_socket_noop, 8, "socket");
  expect_every_slot_set(psi_file_noop, 15, "file");
  expect_every_slot_set(psi_cond_noop, 7, "cond");
  expect_every_slot_set(psi_rwlock_noop, 8, "rwlock");
  expect_every_slot_set(psi_mutex_noop, 6, "mutex");
  expect_every_slot_set(psi_thread_noop, 33, "thread");
}

TEST(PsiNoop, MemorySlotsStoreANullOwnerAndReturnKey0) {
  PSI_thread *owner = reinterpret_cast<PSI_thread *>(0x1234);
  EXPECT_EQ(psi_memory_service->memory_alloc(7, 100, &owner), 0u);
  EXPECT_EQ(owner, nullptr);
  owner = reinterpret_cast<PSI_thread *>(0x1234);
  EXPECT_EQ(psi_memory_service->memory_realloc(7, 100, 200, &owner), 0u);
  EXPECT_EQ(owner, nullptr);
  owner = reinterpret_cast<PSI_thread *>(0x1234);
  EXPECT_EQ(psi_memory_service->memory_claim(7, 200, &owner, true), 0u);
  EXPECT_EQ(owner, nullptr);
  psi_memory_service->memory_free(7, 200, nullptr);
}

TEST(PsiNoop, EventIdSlotsStore0InBothOutputs) {
  unsigned long long thread_id = 11, event_id = 12;
  psi_thread_service->get_current_thread_event_id(&thread_id, &event_id);
  EXPECT_EQ(thread_id, 0u);
  EXPECT_EQ(event_id, 0u);
  thread_id = 11;
  event_id = 12;
  psi_thread_service->get_thread_event_id(nullptr, &thread_id, &event_id);
  EXPECT_EQ(thread_id, 0u);
  EXPECT_EQ(event_id, 0u);
}

void *mark_and_return(void *arg) {
  *static_cast<int *>(arg) = 42;
  return arg;
}

TEST(PsiNoop, SpawnThreadStartsTheThread) {
  int mark = 0;
  pthread_t thread;
  ASSERT_EQ(psi_thread_service->spawn_thread(0, &thread, nullptr, mark_and_return, &mark), 0);
  void *result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, &mark);
  EXPECT_EQ(mark, 42);
}

TEST(PsiNoop, PlainSlotsReturnNullOr0) {
  EXPECT_EQ(psi_mutex_service->init_mutex(3, nullptr), nullptr);
  EXPECT_EQ(psi_file_service->get_thread_file_descriptor_locker(nullptr, 5, 1), nullptr);
  EXPECT_EQ(psi_stage_service->start_stage(1, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(psi_stage_service->get_current_stage_progress(), nullptr);
  EXPECT_EQ(psi_thread_service->get_thread(), nullptr);
  EXPECT_EQ(psi_thread_service->get_current_thread_internal_id(), 0u);
  EXPECT_EQ(psi_thread_service->set_thread_connect_attrs("a", 1, nullptr), 0);
  psi_thread_service->delete_current_thread();
  psi_mutex_service->destroy_mutex(nullptr);
}

int g_register_calls = 0;
void counting_register_mutex(const char *, PSI_mutex_info *, int) {
  g_register_calls++;
}

TEST(PsiNoop, SetterInstallsAnotherTable) {
  PSI_mutex_service_t monitor = psi_mutex_noop;
  monitor.register_mutex = counting_register_mutex;
  set_psi_mutex_service(&monitor);
  EXPECT_EQ(psi_mutex_service, &monitor);
  psi_mutex_service->register_mutex("qosys", nullptr, 0);
  set_psi_mutex_service(const_cast<PSI_mutex_service_t *>(&psi_mutex_noop));
  EXPECT_EQ(psi_mutex_service, &psi_mutex_noop);
  EXPECT_EQ(g_register_calls, 1);
}

}  // namespace

}  // namespace hostlib_psi_noop_test
