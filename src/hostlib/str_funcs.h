// Small string-copy functions of the host library and its string allocation
// hooks. The copy functions are reentrant and write into caller-sized
// destinations; the hooks are set before threads start and only read later.
#pragma once

#include <cstddef>

// Copies src up to its NUL but at most length bytes and always writes a NUL
// after what it copied (dst needs length + 1 bytes). Returns that NUL.
char *strmake(char *dst, const char *src, size_t length);

// Copies the NUL-terminated strings given, up to a null pointer argument, one
// after the other into dst and ends with a NUL; returns the address of that
// NUL. dst must hold them all.
char *strxmov(char *dst, const char *src, ...);

// Allocation used by the character-set definition parser and the Thai
// collation; an embedding program may replace them.
extern void *(*qo_str_malloc)(size_t size);
extern void *(*qo_str_realloc)(void *ptr, size_t size);
extern void (*qo_str_free)(void *ptr);

// malloc: NULL when memory runs out.
void *qo_str_malloc_default(size_t size);
void *qo_str_realloc_default(void *ptr, size_t size);
void qo_str_free_default(void *ptr);
