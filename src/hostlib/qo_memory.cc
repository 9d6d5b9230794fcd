#include "hostlib/qo_memory.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <cstdarg>

#include "hostlib/library.h"

namespace {

// The out-of-memory message counts bytes with %u: a need beyond that is shown as the largest
// count rather than a small wrapped one.
unsigned int message_size(size_t size) {
  return size > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(size);
}

}  // namespace

// ---- headed blocks ---------------------------------------------------------------------------

void *qo_malloc(PSI_memory_key key, size_t size, int flags) {
  void *raw = nullptr;
  size_t raw_size;
  if (size > SIZE_MAX - QO_MEMORY_HEADER_SIZE) {
    // The header would not fit in a size_t: no platform call could serve this.
    raw_size = SIZE_MAX;
    errno = ENOMEM;
  } else {
    raw_size = size + QO_MEMORY_HEADER_SIZE;
    raw = (flags & QO_ZEROFILL) ? calloc(raw_size, 1) : malloc(raw_size);
  }

  if (raw == nullptr) {
    set_qo_errno(errno);
    if (flags & QO_FAE) {
      error_handler_hook = fatal_error_handler_hook;
      qo_error(EE_OUTOFMEMORY, ME_ERRORLOG | ME_FATALERROR, message_size(raw_size));
      exit(1);
    }
    if (flags & QO_WME) {
      qo_error(EE_OUTOFMEMORY, ME_ERRORLOG | ME_FATALERROR, message_size(raw_size));
    }
    return nullptr;
  }

  qo_memory_header *mh = static_cast<qo_memory_header *>(raw);
  mh->m_size = size;
  mh->m_magic = QO_MEMORY_MAGIC;
  mh->m_key = psi_memory_service->memory_alloc(key, size, &mh->m_owner);
  return static_cast<char *>(raw) + QO_MEMORY_HEADER_SIZE;
}

void *qo_realloc(PSI_memory_key key, void *p, size_t size, int flags) {
  if (p == nullptr) return qo_malloc(key, size, flags);
  const size_t old_size = qo_memory_header_of(p)->m_size;
  if (old_size == size) return p;
  void *new_p = qo_malloc(key, size, flags);
  if (new_p == nullptr) return nullptr;  // p stays valid
  memcpy(new_p, p, std::min(old_size, size));
  qo_free(p);
  return new_p;
}

void qo_free(void *p) {
  if (p == nullptr) return;
  qo_memory_header *mh = qo_memory_header_of(p);
  psi_memory_service->memory_free(mh->m_key, mh->m_size, mh->m_owner);
  mh->m_magic = QO_MEMORY_FREED;
  free(mh);
}

void qo_claim(const void *p) {
  if (p == nullptr) return;
  qo_memory_header *mh = qo_memory_header_of(const_cast<void *>(p));
  mh->m_key = psi_memory_service->memory_claim(mh->m_key, mh->m_size, &mh->m_owner, true);
}

void *qo_memdup(PSI_memory_key key, const void *from, size_t length, int flags) {
  void *ptr = qo_malloc(key, length, flags);
  if (ptr != nullptr && length > 0) memcpy(ptr, from, length);
  return ptr;
}

char *qo_strdup(PSI_memory_key key, const char *from, int flags) {
  const size_t length = strlen(from) + 1;
  return static_cast<char *>(qo_memdup(key, from, length, flags));
}

char *qo_strndup(PSI_memory_key key, const char *from, size_t length, int flags) {
  if (length == SIZE_MAX) {
    set_qo_errno(ENOMEM);
    if (flags & (QO_WME | QO_FAE)) qo_error(EE_OUTOFMEMORY, ME_FATALERROR, UINT_MAX);
    if (flags & QO_FAE) exit(1);
    return nullptr;
  }
  char *ptr = static_cast<char *>(qo_malloc(key, length + 1, flags));
  if (ptr != nullptr) {
    if (length > 0) memcpy(ptr, from, length);
    ptr[length] = '\0';
  }
  return ptr;
}

// ---- the never-freed arena -------------------------------------------------------------------

USED_MEM *qo_once_root_block = nullptr;
const unsigned int qo_once_extra = 4088;

void *qo_once_alloc(size_t size, int flags) {
  // Blocks count their bytes in 32 bits.
  const size_t max_request = UINT32_MAX - QO_ONCE_HEADER_SIZE - 7;
  if (size > max_request) {
    set_qo_errno(ENOMEM);
    if (flags & (QO_WME | QO_FAE)) qo_error(EE_OUTOFMEMORY, ME_FATALERROR, message_size(size));
    return nullptr;
  }
  size = qo_align_size(size);

  USED_MEM **prev = &qo_once_root_block;
  USED_MEM *next = qo_once_root_block;
  size_t max_left = 0;
  for (; next != nullptr && next->left < size; next = next->next) {
    max_left = std::max<size_t>(max_left, next->left);
    prev = &next->next;
  }

  if (next == nullptr) {
    size_t get_size = size + QO_ONCE_HEADER_SIZE;
    // Keep big remnants in use: a fresh normal block only when the free tails are small.
    if (max_left * 4 < qo_once_extra && get_size < qo_once_extra) get_size = qo_once_extra;
    next = static_cast<USED_MEM *>(malloc(get_size));
    if (next == nullptr) {
      set_qo_errno(errno);
      if (flags & (QO_WME | QO_FAE)) {
        qo_error(EE_OUTOFMEMORY, ME_FATALERROR, message_size(get_size));
      }
      return nullptr;
    }
    next->next = nullptr;
    next->size = static_cast<uint32_t>(get_size);
    next->left = static_cast<uint32_t>(get_size - QO_ONCE_HEADER_SIZE);
    *prev = next;
  }

  char *point = reinterpret_cast<char *>(next) + (next->size - next->left);
  next->left -= static_cast<uint32_t>(size);
  if (flags & QO_ZEROFILL) memset(point, 0, size);
  return point;
}

char *qo_once_strdup(const char *src, int flags) {
  const size_t len = strlen(src) + 1;
  char *dst = static_cast<char *>(qo_once_alloc(len, flags));
  if (dst != nullptr) memcpy(dst, src, len);
  return dst;
}

void *qo_once_memdup(const void *src, size_t len, int flags) {
  void *dst = qo_once_alloc(len, flags);
  if (dst != nullptr && len > 0) memcpy(dst, src, len);
  return dst;
}

void qo_once_free() {
  for (USED_MEM *next = qo_once_root_block; next != nullptr;) {
    USED_MEM *old = next;
    next = next->next;
    free(old);
  }
  qo_once_root_block = nullptr;
}

// ---- memory roots ----------------------------------------------------------------------------

namespace {

// Where the free pointers of an empty root point, so that the fast path sees no room.
char s_dummy_target;

constexpr size_t kBlockHeader = sizeof(MEM_ROOT::Block);
static_assert(kBlockHeader == 8);

}  // namespace

MEM_ROOT::MEM_ROOT(PSI_memory_key key, size_t block_size)
    : m_current_free_start(&s_dummy_target),
      m_current_free_end(&s_dummy_target),
      m_block_size(block_size),
      m_orig_block_size(block_size),
      m_psi_key(key) {}

MEM_ROOT::Block *MEM_ROOT::AllocBlock(size_t length) {
  if (m_max_capacity != 0 &&
      (length > m_max_capacity || m_allocated_size > m_max_capacity - length)) {
    if (!m_error_for_capacity_exceeded) return nullptr;
    qo_error(EE_CAPACITY_EXCEEDED, 0, static_cast<unsigned long long>(m_max_capacity));
    // The caller asked to be told, not refused: the allocation goes on.
  }
  if (length > SIZE_MAX - kBlockHeader) {
    set_qo_errno(ENOMEM);
    if (m_error_handler != nullptr) m_error_handler();
    return nullptr;
  }
  Block *new_block = static_cast<Block *>(qo_malloc(m_psi_key, length + kBlockHeader, QO_WME));
  if (new_block == nullptr) {
    if (m_error_handler != nullptr) m_error_handler();
    return nullptr;
  }
  m_allocated_size += length;
  // Grow by half for the next block, saturating rather than wrapping.
  const size_t growth = m_block_size / 2;
  m_block_size = m_block_size > SIZE_MAX - growth ? SIZE_MAX : m_block_size + growth;
  return new_block;
}

void *MEM_ROOT::AllocSlow(size_t length) {
  if (length < m_block_size) {
    const size_t block_size = m_block_size;
    Block *new_block = AllocBlock(block_size);
    if (new_block == nullptr) return nullptr;
    new_block->prev = m_current_block;
    m_current_block = new_block;
    char *new_mem = reinterpret_cast<char *>(new_block) + kBlockHeader;
    m_current_free_start = new_mem + length;
    m_current_free_end = new_mem + block_size;
    return new_mem;
  }

  // A big request gets a block of its own; the current block keeps its free space.
  Block *new_block = AllocBlock(length);
  if (new_block == nullptr) return nullptr;
  char *new_mem = reinterpret_cast<char *>(new_block) + kBlockHeader;
  if (m_current_block == nullptr) {
    new_block->prev = nullptr;
    m_current_block = new_block;
    m_current_free_start = new_mem + length;
    m_current_free_end = m_current_free_start;
  } else {
    new_block->prev = m_current_block->prev;
    m_current_block->prev = new_block;
  }
  return new_mem;
}

void MEM_ROOT::Clear() {
  Block *block = m_current_block;
  m_current_block = nullptr;
  m_current_free_start = &s_dummy_target;
  m_current_free_end = &s_dummy_target;
  m_block_size = m_orig_block_size;
  m_allocated_size = 0;
  while (block != nullptr) {
    Block *prev = block->prev;
    qo_free(block);
    block = prev;
  }
}

void MEM_ROOT::ClearForReuse() {
  if (m_current_block == nullptr) return;
  Block *block = m_current_block->prev;
  while (block != nullptr) {
    Block *prev = block->prev;
    qo_free(block);
    block = prev;
  }
  m_current_block->prev = nullptr;
  m_current_free_start = reinterpret_cast<char *>(m_current_block) + kBlockHeader;
  m_allocated_size = static_cast<size_t>(m_current_free_end - m_current_free_start);
}

void MEM_ROOT::Claim() {
  for (Block *block = m_current_block; block != nullptr; block = block->prev) qo_claim(block);
}

void free_root(MEM_ROOT *root, int flags) {
  if (root == nullptr) return;
  if (flags & (QO_KEEP_PREALLOC | QO_MARK_BLOCKS_FREE)) {
    root->ClearForReuse();
  } else {
    root->Clear();
  }
}

char *strmake_root(MEM_ROOT *root, const char *str, size_t len) {
  if (len == SIZE_MAX) return nullptr;
  char *pos = static_cast<char *>(root->Alloc(len + 1));
  if (pos != nullptr) {
    if (len > 0) memcpy(pos, str, len);
    pos[len] = '\0';
  }
  return pos;
}

char *strdup_root(MEM_ROOT *root, const char *str) {
  return strmake_root(root, str, strlen(str));
}

char *safe_strdup_root(MEM_ROOT *root, const char *str) {
  return str != nullptr ? strdup_root(root, str) : nullptr;
}

void *memdup_root(MEM_ROOT *root, const void *str, size_t len) {
  void *pos = root->Alloc(len);
  if (pos != nullptr && len > 0) memcpy(pos, str, len);
  return pos;
}

void *multi_alloc_root(MEM_ROOT *root, ...) {
  va_list args;
  size_t tot_length = 0;
  va_start(args, root);
  while (va_arg(args, char **) != nullptr) {
    const size_t length = va_arg(args, size_t);
    if (length > SIZE_MAX - 7 || qo_align_size(length) > SIZE_MAX - tot_length) {
      va_end(args);
      return nullptr;
    }
    tot_length += qo_align_size(length);
  }
  va_end(args);

  char *start = static_cast<char *>(root->Alloc(tot_length));
  if (start == nullptr) return nullptr;

  char *res = start;
  va_start(args, root);
  while (char **ptr = va_arg(args, char **)) {
    *ptr = res;
    res += qo_align_size(va_arg(args, size_t));
  }
  va_end(args);
  return start;
}
