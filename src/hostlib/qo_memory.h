// The host library's three allocation schemes.
//
// - qo_malloc and its family: heap blocks behind a 32-byte header that carries the
//   instrumentation key, a live marker, the requested size and the owning thread. As thread-safe
//   as the platform allocator.
// - qo_once_alloc: a process-wide arena whose memory lives until qo_end (qo_once_free). It takes
//   no lock: callers hold THR_LOCK_charset or run before other threads start.
// - MEM_ROOT: a block arena owned by one user at a time and freed at once.
//
// Allocation failures return null (qo_malloc with QO_FAE ends the process with status 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostlib/psi_noop.h"

// ---- headed blocks ---------------------------------------------------------------------------

// Lies in front of every block qo_malloc returns.
struct qo_memory_header {
  uint32_t m_key;       // instrumentation key from the memory service
  uint32_t m_magic;     // QO_MEMORY_MAGIC while live, QO_MEMORY_FREED after qo_free
  uint64_t m_size;      // size the caller asked for
  PSI_thread *m_owner;  // owning instrumented thread
  char m_padding[8];
};

#define QO_MEMORY_HEADER_SIZE 32
#define QO_MEMORY_MAGIC 1234
#define QO_MEMORY_FREED 0xDEAD
static_assert(sizeof(qo_memory_header) == QO_MEMORY_HEADER_SIZE);

// The header of a block returned by qo_malloc.
inline qo_memory_header *qo_memory_header_of(void *p) {
  return reinterpret_cast<qo_memory_header *>(static_cast<char *>(p) - QO_MEMORY_HEADER_SIZE);
}

void *qo_malloc(PSI_memory_key key, size_t size, int flags);
void *qo_realloc(PSI_memory_key key, void *p, size_t size, int flags);
void qo_free(void *p);
void qo_claim(const void *p);
void *qo_memdup(PSI_memory_key key, const void *from, size_t length, int flags);
char *qo_strdup(PSI_memory_key key, const char *from, int flags);
char *qo_strndup(PSI_memory_key key, const char *from, size_t length, int flags);

// ---- the never-freed arena -------------------------------------------------------------------

struct USED_MEM {
  USED_MEM *next;
  uint32_t left;  // bytes still free
  uint32_t size;  // whole block, header included
};

#define QO_ONCE_HEADER_SIZE 16
static_assert(sizeof(USED_MEM) == QO_ONCE_HEADER_SIZE);

extern USED_MEM *qo_once_root_block;
extern const unsigned int qo_once_extra;  // 4088, the normal block size

void *qo_once_alloc(size_t size, int flags);
char *qo_once_strdup(const char *src, int flags);
void *qo_once_memdup(const void *src, size_t len, int flags);
void qo_once_free();

// ---- memory roots ----------------------------------------------------------------------------

#define QO_KEEP_PREALLOC 1
#define QO_MARK_BLOCKS_FREE 2

inline size_t qo_align_size(size_t n) {
  return (n + 7) & ~static_cast<size_t>(7);
}

struct MEM_ROOT {
  // Each block starts with a pointer to the block before it.
  struct Block {
    Block *prev;
  };

  MEM_ROOT(PSI_memory_key key, size_t block_size);
  ~MEM_ROOT() { Clear(); }
  MEM_ROOT(const MEM_ROOT &) = delete;
  MEM_ROOT &operator=(const MEM_ROOT &) = delete;

  // length bytes rounded up to 8, from the current block while they fit.
  void *Alloc(size_t length) {
    if (length > SIZE_MAX - 7) return nullptr;
    length = qo_align_size(length);
    if (length <= static_cast<size_t>(m_current_free_end - m_current_free_start)) {
      char *ret = m_current_free_start;
      m_current_free_start += length;
      return ret;
    }
    return AllocSlow(length);
  }

  void *AllocSlow(size_t length);
  Block *AllocBlock(size_t length);
  void Clear();
  void ClearForReuse();
  void Claim();

  void set_max_capacity(size_t capacity) { m_max_capacity = capacity; }
  void set_error_for_capacity_exceeded(bool report) { m_error_for_capacity_exceeded = report; }
  void set_error_handler(void (*handler)()) { m_error_handler = handler; }
  size_t allocated_size() const { return m_allocated_size; }
  size_t block_size() const { return m_block_size; }

  Block *m_current_block = nullptr;
  char *m_current_free_start;
  char *m_current_free_end;
  size_t m_block_size;
  size_t m_orig_block_size;
  size_t m_max_capacity = 0;  // 0 = unlimited
  size_t m_allocated_size = 0;
  bool m_error_for_capacity_exceeded = false;
  void (*m_error_handler)() = nullptr;
  PSI_memory_key m_psi_key;
};

void free_root(MEM_ROOT *root, int flags);
char *strmake_root(MEM_ROOT *root, const char *str, size_t len);
char *strdup_root(MEM_ROOT *root, const char *str);
char *safe_strdup_root(MEM_ROOT *root, const char *str);
void *memdup_root(MEM_ROOT *root, const void *str, size_t len);
// Pairs of (char **pointer, size_t length) ended by a null pointer: one area for all pieces
// (each rounded up to 8), each piece's address stored through its pointer; returns the first.
void *multi_alloc_root(MEM_ROOT *root, ...);
