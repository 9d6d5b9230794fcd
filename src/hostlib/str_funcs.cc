#include "hostlib/str_funcs.h"

#include <cstdarg>
#include <cstdlib>

char *strmake(char *dst, const char *src, size_t length) {
  while (length-- != 0 && (*dst = *src++) != '\0') dst++;
  *dst = '\0';
  return dst;
}

char *strxmov(char *dst, const char *src, ...) {
  va_list args;
  va_start(args, src);
  while (src != nullptr) {
    while ((*dst = *src++) != '\0') dst++;
    src = va_arg(args, const char *);
  }
  va_end(args);
  *dst = '\0';
  return dst;
}

void *qo_str_malloc_default(size_t size) {
  // Its callers (a query's Thai comparison among them) go on without the buffer: no memory is
  // theirs to meet, not a reason to end the node.
  return malloc(size);
}

void *qo_str_realloc_default(void *ptr, size_t size) {
  return realloc(ptr, size);
}

void qo_str_free_default(void *ptr) {
  free(ptr);
}

void *(*qo_str_malloc)(size_t size) = &qo_str_malloc_default;
void *(*qo_str_realloc)(void *ptr, size_t size) = &qo_str_realloc_default;
void (*qo_str_free)(void *ptr) = &qo_str_free_default;
