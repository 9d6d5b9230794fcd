#include "util/json_builder.h"

#include <cstddef>
#include <cstring>

#include "base/assertions.h"

namespace {

void *jsalloc(size_t size, vxloutma_t *ma) {
  void *p = nullptr;
  vxloutma_alloc(&p, size, ma);
  return p;
}

void create_node(vxloutjs_object_t **obj, vxloutjs_object_type_t type, vxloutma_t *ma) {
  auto *node = static_cast<vxloutjs_object_t *>(jsalloc(sizeof(vxloutjs_object_t), ma));
  node->type_vxloutjs_object = type;
  vxloutl_create(&node->elems_vxloutjs_object, sizeof(vxloutjs_kv_t),
                 offsetof(vxloutjs_kv_t, list_vxloutjs_kv));
  *obj = node;
}

// Appends a member whose key is copied; the caller fills in the value.
vxloutjs_kv_t *append_member(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_type_t type,
                             vxloutma_t *ma) {
  auto *kv = static_cast<vxloutjs_kv_t *>(jsalloc(sizeof(vxloutjs_kv_t), ma));
  size_t len = strlen(reinterpret_cast<const char *>(key));
  kv->key_vxloutjs_kv = static_cast<sb1 *>(jsalloc(len + 1, ma));
  memcpy(kv->key_vxloutjs_kv, key, len + 1);
  kv->sz_key_vxloutjs_kv = static_cast<ub4>(len);
  kv->value_vxloutjs_kv = nullptr;
  kv->sz_value_vxloutjs_kv = 0;
  kv->type_vxloutjs_kv = type;
  vxloutl_insert_tail(&obj->elems_vxloutjs_object, kv);
  return kv;
}

void add_string(vxloutjs_object_t *obj, const sb1 *key, const sb1 *value, vxloutma_t *ma) {
  vxloutjs_kv_t *kv = append_member(obj, key, VXLOUTJS_TYPE_STRING, ma);
  size_t len = strlen(reinterpret_cast<const char *>(value));
  kv->value_vxloutjs_kv = jsalloc(len + 1, ma);
  memcpy(kv->value_vxloutjs_kv, value, len + 1);
  kv->sz_value_vxloutjs_kv = static_cast<ub4>(len);
}

void add_number(vxloutjs_object_t *obj, const sb1 *key, const ub1 *value, ub4 sz_value,
                vxloutma_t *ma) {
  vxloutjs_kv_t *kv = append_member(obj, key, VXLOUTJS_TYPE_NUMBER, ma);
  kv->value_vxloutjs_kv = jsalloc(sz_value, ma);
  memcpy(kv->value_vxloutjs_kv, value, sz_value);
  kv->sz_value_vxloutjs_kv = sz_value;
}

void add_node(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_type_t type, vxloutjs_object_t *node,
              vxloutma_t *ma) {
  vxloutjs_kv_t *kv = append_member(obj, key, type, ma);
  kv->value_vxloutjs_kv = node;
  kv->sz_value_vxloutjs_kv = sizeof(vxloutjs_object_t);
}

const sb1 *literal(const char *s) {
  return reinterpret_cast<const sb1 *>(s);
}

// Reads a NUMBER member; false when its width is not one the printers know.
bool read_number(const vxloutjs_kv_t *kv, ub8 *out) {
  switch (kv->sz_value_vxloutjs_kv) {
    case 1: {
      ub1 v;
      memcpy(&v, kv->value_vxloutjs_kv, 1);
      *out = v;
      return true;
    }
    case 2: {
      ub2 v;
      memcpy(&v, kv->value_vxloutjs_kv, 2);
      *out = v;
      return true;
    }
    case 4: {
      ub4 v;
      memcpy(&v, kv->value_vxloutjs_kv, 4);
      *out = v;
      return true;
    }
    case 8: {
      ub8 v;
      memcpy(&v, kv->value_vxloutjs_kv, 8);
      *out = v;
      return true;
    }
    default:
      return false;
  }
}

void print_number_value(const vxloutjs_kv_t *kv, ub8 v, FILE *stream) {
  if (kv->sz_value_vxloutjs_kv == 8) {
    fprintf(stream, "%llu", static_cast<unsigned long long>(v));
  } else {
    fprintf(stream, "%u", static_cast<unsigned>(v));
  }
}

void indent(FILE *stream, ub4 level) {
  for (ub4 i = 0; i < level; i++) fputc('\t', stream);
}

const char *text(const void *p) {
  return static_cast<const char *>(p);
}

const char *boolean_text(const vxloutjs_kv_t *kv) {
  return *static_cast<const ub1 *>(kv->value_vxloutjs_kv) != 0 ? "true" : "false";
}

void print_key(const vxloutjs_kv_t *kv, FILE *stream) {
  fputc('"', stream);
  vxloutjs_printf_escaped_string(text(kv->key_vxloutjs_kv), stream);
  fputs("\" : ", stream);
}

void print_tpx_key(const vxloutjs_kv_t *kv, FILE *stream) {
  fputs("\\\"", stream);
  vxloutjs_printf_escaped_string(text(kv->key_vxloutjs_kv), stream);
  fputs("\\\":", stream);
}

}  // namespace

void vxloutjs_create_object(vxloutjs_object_t **obj, vxloutma_t *ma) {
  create_node(obj, VXLOUTJS_OBJECT_TYPE_OBJ, ma);
}

void vxloutjs_create_array(vxloutjs_object_t **obj, vxloutma_t *ma) {
  create_node(obj, VXLOUTJS_OBJECT_TYPE_ARRAY, ma);
}

void vxloutjs_add_string(vxloutjs_object_t *obj, const sb1 *key, const sb1 *value, vxloutma_t *ma) {
  add_string(obj, key, value, ma);
}

void vxloutjs_add_number(vxloutjs_object_t *obj, const sb1 *key, const ub1 *value, ub4 sz_value,
                         vxloutma_t *ma) {
  add_number(obj, key, value, sz_value, ma);
}

void vxloutjs_add_boolean(vxloutjs_object_t *obj, const sb1 *key, boolean value, vxloutma_t *ma) {
  vxloutjs_kv_t *kv = append_member(obj, key, VXLOUTJS_TYPE_BOOLEAN, ma);
  kv->value_vxloutjs_kv = jsalloc(1, ma);
  *static_cast<ub1 *>(kv->value_vxloutjs_kv) = static_cast<ub1>(value);
  kv->sz_value_vxloutjs_kv = 1;
}

void vxloutjs_add_object(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_object_t *new_obj,
                         vxloutma_t *ma) {
  add_node(obj, key, VXLOUTJS_TYPE_OBJECT, new_obj, ma);
}

void vxloutjs_add_array(vxloutjs_object_t *obj, const sb1 *key, vxloutjs_object_t *array,
                        vxloutma_t *ma) {
  add_node(obj, key, VXLOUTJS_TYPE_ARRAY, array, ma);
}

void vxloutjs_add_string_to_array(vxloutjs_object_t *obj, const sb1 *value, vxloutma_t *ma) {
  add_string(obj, literal("s"), value, ma);
}

void vxloutjs_add_number_to_array(vxloutjs_object_t *obj, const ub1 *value, ub4 sz_value,
                                  vxloutma_t *ma) {
  add_number(obj, literal("n"), value, sz_value, ma);
}

void vxloutjs_add_object_to_array(vxloutjs_object_t *obj, vxloutjs_object_t *new_obj,
                                  vxloutma_t *ma) {
  add_node(obj, literal("o"), VXLOUTJS_TYPE_OBJECT, new_obj, ma);
}

void vxloutjs_add_array_to_array(vxloutjs_object_t *obj, vxloutjs_object_t *array, vxloutma_t *ma) {
  add_node(obj, literal("a"), VXLOUTJS_TYPE_ARRAY, array, ma);
}

void vxloutjs_destroy(vxloutjs_object_t *obj, vxloutma_t *ma) {
  vxloutl_t *elems = &obj->elems_vxloutjs_object;
  auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(elems));
  while (kv != nullptr) {
    auto *next = static_cast<vxloutjs_kv_t *>(vxloutl_next(elems, kv));
    switch (kv->type_vxloutjs_kv) {
      case VXLOUTJS_TYPE_STRING:
      case VXLOUTJS_TYPE_NUMBER:
      case VXLOUTJS_TYPE_BOOLEAN:
        vxloutma_free(kv->value_vxloutjs_kv, ma);
        break;
      case VXLOUTJS_TYPE_OBJECT:
      case VXLOUTJS_TYPE_ARRAY:
        vxloutjs_destroy(static_cast<vxloutjs_object_t *>(kv->value_vxloutjs_kv), ma);
        break;
      default:
        VXL_UNREACHABLE();
    }
    vxloutma_free(kv->key_vxloutjs_kv, ma);
    vxloutl_remove(elems, kv);
    vxloutma_free(kv, ma);
    kv = next;
  }
  vxloutl_destroy(elems);
  vxloutma_free(obj, ma);
}

void vxloutjs_printf_escaped_string(const char *string, FILE *stream) {
  for (const char *p = string; *p != '\0'; p++) {
    switch (*p) {
      case '\b':
        fputs("\\b", stream);
        break;
      case '\t':
        fputs("\\t", stream);
        break;
      case '\n':
        fputs("\\n", stream);
        break;
      case '\f':
        fputs("\\f", stream);
        break;
      case '\r':
        fputs("\\r", stream);
        break;
      case '"':
        fputs("\\\"", stream);
        break;
      case '\\':
        fputs("\\\\", stream);
        break;
      default:
        fputc(*p, stream);
    }
  }
}

void vxloutjs_printf_number(vxloutjs_kv_t *kv, FILE *stream) {
  ub8 v;
  if (!read_number(kv, &v)) VXL_UNREACHABLE();
  print_key(kv, stream);
  print_number_value(kv, v, stream);
}

void vxloutjs_printf_number_array(vxloutjs_kv_t *kv, FILE *stream) {
  ub8 v;
  if (!read_number(kv, &v)) VXL_UNREACHABLE();
  print_number_value(kv, v, stream);
}

void vxloutjs_printf_tpx_number(vxloutjs_kv_t *kv, FILE *stream) {
  ub8 v;
  if (!read_number(kv, &v)) VXL_UNREACHABLE();
  print_tpx_key(kv, stream);
  print_number_value(kv, v, stream);
}

void vxloutjs_printf_tpx_number_array(vxloutjs_kv_t *kv, FILE *stream) {
  ub8 v;
  if (!read_number(kv, &v)) VXL_UNREACHABLE();
  print_number_value(kv, v, stream);
}

void vxloutjs_printf(vxloutjs_object_t *obj, FILE *stream, ub4 level) {
  const bool is_array = obj->type_vxloutjs_object == VXLOUTJS_OBJECT_TYPE_ARRAY;
  vxloutl_t *elems = &obj->elems_vxloutjs_object;
  indent(stream, level);
  fputs(is_array ? "[\n" : "{\n", stream);
  for (auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(elems)); kv != nullptr;) {
    auto *next = static_cast<vxloutjs_kv_t *>(vxloutl_next(elems, kv));
    switch (kv->type_vxloutjs_kv) {
      case VXLOUTJS_TYPE_STRING:
        indent(stream, level + 1);
        if (!is_array) print_key(kv, stream);
        fputc('"', stream);
        vxloutjs_printf_escaped_string(text(kv->value_vxloutjs_kv), stream);
        fputc('"', stream);
        break;
      case VXLOUTJS_TYPE_NUMBER:
        indent(stream, level + 1);
        if (is_array) {
          vxloutjs_printf_number_array(kv, stream);
        } else {
          vxloutjs_printf_number(kv, stream);
        }
        break;
      case VXLOUTJS_TYPE_BOOLEAN:
        indent(stream, level + 1);
        if (!is_array) print_key(kv, stream);
        fputs(boolean_text(kv), stream);
        break;
      case VXLOUTJS_TYPE_OBJECT:
      case VXLOUTJS_TYPE_ARRAY:
        // A nested node indents its own bracket lines to level + 1.
        if (!is_array) {
          indent(stream, level + 1);
          print_key(kv, stream);
          fputc('\n', stream);
        }
        vxloutjs_printf(static_cast<vxloutjs_object_t *>(kv->value_vxloutjs_kv), stream, level + 1);
        break;
      default:
        VXL_UNREACHABLE();
    }
    if (next != nullptr) fputc(',', stream);
    fputc('\n', stream);
    kv = next;
  }
  indent(stream, level);
  fputc(is_array ? ']' : '}', stream);
}

void vxloutjs_printf_tpx(vxloutjs_object_t *obj, FILE *stream) {
  const bool is_array = obj->type_vxloutjs_object == VXLOUTJS_OBJECT_TYPE_ARRAY;
  vxloutl_t *elems = &obj->elems_vxloutjs_object;
  fputc(is_array ? '[' : '{', stream);
  for (auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(elems)); kv != nullptr;) {
    auto *next = static_cast<vxloutjs_kv_t *>(vxloutl_next(elems, kv));
    switch (kv->type_vxloutjs_kv) {
      case VXLOUTJS_TYPE_STRING:
        if (!is_array) print_tpx_key(kv, stream);
        fputs("\\\"", stream);
        vxloutjs_printf_escaped_string(text(kv->value_vxloutjs_kv), stream);
        fputs("\\\"", stream);
        break;
      case VXLOUTJS_TYPE_NUMBER:
        if (is_array) {
          vxloutjs_printf_tpx_number_array(kv, stream);
        } else {
          vxloutjs_printf_tpx_number(kv, stream);
        }
        break;
      case VXLOUTJS_TYPE_BOOLEAN:
        if (!is_array) print_tpx_key(kv, stream);
        fputs(boolean_text(kv), stream);
        break;
      case VXLOUTJS_TYPE_OBJECT:
      case VXLOUTJS_TYPE_ARRAY:
        if (!is_array) print_tpx_key(kv, stream);
        vxloutjs_printf_tpx(static_cast<vxloutjs_object_t *>(kv->value_vxloutjs_kv), stream);
        break;
      default:
        VXL_UNREACHABLE();
    }
    if (next != nullptr) fputc(',', stream);
    kv = next;
  }
  fputc(is_array ? ']' : '}', stream);
}

void vxloutjs_to_json(vxloutjs_object_t *obj, FILE *stream, vxloutma_t *) {
  vxloutjs_printf(obj, stream, 0);
  fputc('\n', stream);
}

void vxloutjs_to_json_tpx(vxloutjs_object_t *obj, FILE *stream, vxloutma_t *) {
  vxloutjs_printf_tpx(obj, stream);
}
