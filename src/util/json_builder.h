// vxloutjs: small JSON documents built in memory and printed to a stream,
// either tab-indented (trace files) or compact with escaped quotes (to sit
// inside a JSON string value of a TPX line).
//
// Ownership: every node, member, key copy and value copy comes from the
// allocator handed to each call; the same allocator must serve building and
// destroying. A nested node added to a parent is adopted: the parent owns it
// from then on and destroying the root frees the whole tree.
// Thread rules: none; a document belongs to one actor.
// Invariants: members keep insertion order; a NUMBER member holds 1, 2, 4 or
// 8 bytes; any other size or an unknown member type aborts the printer.
#pragma once

#include <cstdio>

#include "base/base_types.h"
#include "base/memory.h"
#include "util/list.h"

typedef enum vxloutjs_object_type {
  VXLOUTJS_OBJECT_TYPE_RES = 0,
  VXLOUTJS_OBJECT_TYPE_OBJ = 1,
  VXLOUTJS_OBJECT_TYPE_ARRAY = 2,
} vxloutjs_object_type_t;

typedef enum vxloutjs_type {
  VXLOUTJS_TYPE_RES = 0,
  VXLOUTJS_TYPE_OBJECT = 1,
  VXLOUTJS_TYPE_STRING = 2,
  VXLOUTJS_TYPE_NUMBER = 3,
  VXLOUTJS_TYPE_BOOLEAN = 4,
  VXLOUTJS_TYPE_ARRAY = 5,
} vxloutjs_type_t;

typedef struct vxloutjs_object {
  vxloutjs_object_type_t type_vxloutjs_object;
  vxloutl_t elems_vxloutjs_object;  // of vxloutjs_kv_t, link at offset 0
} vxloutjs_object_t;

typedef struct vxloutjs_kv {
  vxloutl_node_t list_vxloutjs_kv;
  sb1 *key_vxloutjs_kv;      // terminated copy
  ub4 sz_key_vxloutjs_kv;    // without the terminator
  void *value_vxloutjs_kv;   // copy of the scalar, or the adopted nested node
  ub4 sz_value_vxloutjs_kv;  // string length, number width, 1, or node size
  vxloutjs_type_t type_vxloutjs_kv;
} vxloutjs_kv_t;

// ---- Building (allocation results are not checked) ----

void vxloutjs_create_object(vxloutjs_object_t **obj, vxloutma_t *ma);
void vxloutjs_create_array(vxloutjs_object_t **obj, vxloutma_t *ma);

void vxloutjs_add_string(vxloutjs_object_t *obj, const sb1 *key, const sb1 *value, vxloutma_t *ma);
// value points to an unsigned integer of sz_value bytes (1, 2, 4 or 8).
void vxloutjs_add_number(vxloutjs_object_t *obj, const sb1 *key, const ub1 *value, ub4 sz_value,
                         vxloutma_t *ma);
void vxloutjs_add_boolean(vxloutjs_object_t *obj, const sb1 *key, boolean value, vxloutma_t *ma);
void vxloutjs_add_object(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_object_t *new_obj,
                         vxloutma_t *ma);
void vxloutjs_add_array(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_object_t *array,
                        vxloutma_t *ma);

// Array elements carry the keys "s", "n", "o" and "a"; arrays never print them.
void vxloutjs_add_string_to_array(vxloutjs_object_t *obj, const sb1 *value, vxloutma_t *ma);
void vxloutjs_add_number_to_array(vxloutjs_object_t *obj, const ub1 *value, ub4 sz_value,
                                  vxloutma_t *ma);
void vxloutjs_add_object_to_array(vxloutjs_object_t *obj, vxloutjs_object_t *new_obj,
                                  vxloutma_t *ma);
void vxloutjs_add_array_to_array(vxloutjs_object_t *obj, vxloutjs_object_t *array, vxloutma_t *ma);

void vxloutjs_destroy(vxloutjs_object_t *obj, vxloutma_t *ma);

// ---- Printing (ma is not used) ----

// Indented form followed by a line feed.
void vxloutjs_to_json(vxloutjs_object_t *obj, FILE *stream, vxloutma_t *ma);
// Compact form, quotes written as \", no line feed.
void vxloutjs_to_json_tpx(vxloutjs_object_t *obj, FILE *stream, vxloutma_t *ma);
void vxloutjs_printf_escaped_string(const char *string, FILE *stream);

// The printers behind the two forms; level is the indentation in tabs.
void vxloutjs_printf(vxloutjs_object_t *obj, FILE *stream, ub4 level);
void vxloutjs_printf_number(vxloutjs_kv_t *kv, FILE *stream);
void vxloutjs_printf_number_array(vxloutjs_kv_t *kv, FILE *stream);
void vxloutjs_printf_tpx(vxloutjs_object_t *obj, FILE *stream);
void vxloutjs_printf_tpx_number(vxloutjs_kv_t *kv, FILE *stream);
void vxloutjs_printf_tpx_number_array(vxloutjs_kv_t *kv, FILE *stream);
