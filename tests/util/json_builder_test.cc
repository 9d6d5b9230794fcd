#include "util/json_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/file_capture.h"

namespace util_json_builder_test {

namespace {

// Counts live blocks so that a test can see every byte went through the
// allocator it handed over and came back through it.
struct CountingHeap {
  long live = 0;
  long total = 0;
};

vxlocot_ret_t CountingAlloc(void **buf, size_t size, vxloutma_args_t args) {
  auto *heap = static_cast<CountingHeap *>(args);
  *buf = malloc(size == 0 ? 1 : size);
  heap->live++;
  heap->total++;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t CountingFree(void *buf, vxloutma_args_t args) {
  static_cast<CountingHeap *>(args)->live--;
  free(buf);
  return OK_VXLOCOT_RET;
}

const sb1 *S(const char *s) {
  return reinterpret_cast<const sb1 *>(s);
}

class JsonBuilder : public ::testing::Test {
 protected:
  JsonBuilder() : ma_{CountingAlloc, CountingFree, nullptr, &heap_} {}

  void TearDown() override { EXPECT_EQ(heap_.live, 0) << "blocks not returned to the allocator"; }

  // Prints obj in one form and returns the exact bytes written.
  std::string Print(vxloutjs_object_t *obj, bool tpx) {
    return vxltest::CapturePrinted([&](FILE *f) {
      if (tpx) {
        vxloutjs_to_json_tpx(obj, f, &ma_);
      } else {
        vxloutjs_to_json(obj, f, &ma_);
      }
    });
  }

  vxloutjs_object_t *Object() {
    vxloutjs_object_t *o = nullptr;
    vxloutjs_create_object(&o, &ma_);
    return o;
  }

  vxloutjs_object_t *Array() {
    vxloutjs_object_t *a = nullptr;
    vxloutjs_create_array(&a, &ma_);
    return a;
  }

  void AddU4(vxloutjs_object_t *o, const char *key, ub4 v) {
    vxloutjs_add_number(o, S(key), reinterpret_cast<ub1 *>(&v), sizeof v, &ma_);
  }

  CountingHeap heap_;
  vxloutma_t ma_;
};

TEST_F(JsonBuilder, NestedObjectInBothForms) {
  vxloutjs_object_t *root = Object();
  vxloutjs_object_t *inner = Object();
  AddU4(inner, "n", 2);
  AddU4(root, "a", 1);
  vxloutjs_add_object(root, S("o"), inner, &ma_);

  EXPECT_EQ(Print(root, false),
            "{\n"
            "\t\"a\" : 1,\n"
            "\t\"o\" : \n"
            "\t{\n"
            "\t\t\"n\" : 2\n"
            "\t}\n"
            "}\n");
  EXPECT_EQ(Print(root, true), "{\\\"a\\\":1,\\\"o\\\":{\\\"n\\\":2}}");
  vxloutjs_destroy(root, &ma_);
}

TEST_F(JsonBuilder, EmptyNodes) {
  vxloutjs_object_t *o = Object();
  vxloutjs_object_t *a = Array();
  EXPECT_EQ(Print(o, false), "{\n}\n");
  EXPECT_EQ(Print(o, true), "{}");
  EXPECT_EQ(Print(a, false), "[\n]\n");
  EXPECT_EQ(Print(a, true), "[]");
  EXPECT_EQ(o->type_vxloutjs_object, VXLOUTJS_OBJECT_TYPE_OBJ);
  EXPECT_EQ(a->type_vxloutjs_object, VXLOUTJS_OBJECT_TYPE_ARRAY);
  vxloutjs_destroy(o, &ma_);
  vxloutjs_destroy(a, &ma_);
}

TEST_F(JsonBuilder, EscapesKeysAndStrings) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\tb", "a\\tb"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      // Other control characters and bytes from 0x80 pass unchanged.
      {"\x01\x1f\x7f", "\x01\x1f\x7f"},
      {"\xc3\xa9\xff", "\xc3\xa9\xff"},
      {"", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxltest::CapturePrinted([&](FILE *f) { vxloutjs_printf_escaped_string(c.in, f); }),
              c.out)
        << "input " << ::testing::PrintToString(c.in);
  }

  // Keys are escaped like values, in both forms.
  vxloutjs_object_t *o = Object();
  vxloutjs_add_string(o, S("k\"\t"), S("v\\\"\t"), &ma_);
  EXPECT_EQ(Print(o, false), "{\n\t\"k\\\"\\t\" : \"v\\\\\\\"\\t\"\n}\n");
  EXPECT_EQ(Print(o, true), "{\\\"k\\\"\\t\\\":\\\"v\\\\\\\"\\t\\\"}");
  vxloutjs_destroy(o, &ma_);
}

TEST_F(JsonBuilder, NumberWidthsAndBooleans) {
  vxloutjs_object_t *o = Object();
  ub1 u1 = 255;
  ub2 u2 = 65535;
  ub4 u4 = 4294967295u;
  ub8 u8 = UINT64_MAX;
  vxloutjs_add_number(o, S("b"), &u1, 1, &ma_);
  vxloutjs_add_number(o, S("w"), reinterpret_cast<ub1 *>(&u2), 2, &ma_);
  vxloutjs_add_number(o, S("d"), reinterpret_cast<ub1 *>(&u4), 4, &ma_);
  vxloutjs_add_number(o, S("q"), reinterpret_cast<ub1 *>(&u8), 8, &ma_);
  vxloutjs_add_boolean(o, S("t"), 2, &ma_);
  vxloutjs_add_boolean(o, S("f"), FALSE, &ma_);
  // The values were copied: changing the sources afterwards changes nothing.
  u1 = 0;
  u8 = 0;

  EXPECT_EQ(Print(o, false),
            "{\n"
            "\t\"b\" : 255,\n"
            "\t\"w\" : 65535,\n"
            "\t\"d\" : 4294967295,\n"
            "\t\"q\" : 18446744073709551615,\n"
            "\t\"t\" : true,\n"
            "\t\"f\" : false\n"
            "}\n");
  EXPECT_EQ(Print(o, true),
            "{\\\"b\\\":255,\\\"w\\\":65535,\\\"d\\\":4294967295,"
            "\\\"q\\\":18446744073709551615,\\\"t\\\":true,\\\"f\\\":false}");
  vxloutjs_destroy(o, &ma_);
}

TEST_F(JsonBuilder, MembersRecordKeysSizesAndOrder) {
  vxloutjs_object_t *o = Object();
  vxloutjs_object_t *inner = Array();
  vxloutjs_add_string(o, S("zeta"), S("hello"), &ma_);
  AddU4(o, "alpha", 7);
  vxloutjs_add_array(o, S("mid"), inner, &ma_);

  struct Want {
    const char *key;
    vxloutjs_type_t type;
    ub4 sz_value;
  };
  const Want want[] = {{"zeta", VXLOUTJS_TYPE_STRING, 5},
                       {"alpha", VXLOUTJS_TYPE_NUMBER, 4},
                       {"mid", VXLOUTJS_TYPE_ARRAY, sizeof(vxloutjs_object_t)}};
  auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(&o->elems_vxloutjs_object));
  for (const Want &w : want) {
    ASSERT_NE(kv, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(kv->key_vxloutjs_kv), w.key);
    EXPECT_EQ(kv->sz_key_vxloutjs_kv, strlen(w.key));
    EXPECT_EQ(kv->type_vxloutjs_kv, w.type);
    EXPECT_EQ(kv->sz_value_vxloutjs_kv, w.sz_value);
    kv = static_cast<vxloutjs_kv_t *>(vxloutl_next(&o->elems_vxloutjs_object, kv));
  }
  EXPECT_EQ(kv, nullptr);
  EXPECT_EQ(Print(o, true), "{\\\"zeta\\\":\\\"hello\\\",\\\"alpha\\\":7,\\\"mid\\\":[]}");
  vxloutjs_destroy(o, &ma_);
}

TEST_F(JsonBuilder, ArraysPrintValuesWithoutKeys) {
  // ["x", 5, {"k" : true}, [[], 9]]
  vxloutjs_object_t *root = Array();
  vxloutjs_object_t *obj = Object();
  vxloutjs_object_t *outer = Array();
  vxloutjs_object_t *empty = Array();
  ub8 nine = 9;
  ub2 five = 5;
  vxloutjs_add_boolean(obj, S("k"), TRUE, &ma_);
  vxloutjs_add_array_to_array(outer, empty, &ma_);
  vxloutjs_add_number_to_array(outer, reinterpret_cast<ub1 *>(&nine), 8, &ma_);
  vxloutjs_add_string_to_array(root, S("x"), &ma_);
  vxloutjs_add_number_to_array(root, reinterpret_cast<ub1 *>(&five), 2, &ma_);
  vxloutjs_add_object_to_array(root, obj, &ma_);
  vxloutjs_add_array_to_array(root, outer, &ma_);

  // Array elements carry the keys s, n, o and a, which are never printed.
  const char *keys[] = {"s", "n", "o", "a"};
  auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(&root->elems_vxloutjs_object));
  for (const char *k : keys) {
    ASSERT_NE(kv, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(kv->key_vxloutjs_kv), k);
    kv = static_cast<vxloutjs_kv_t *>(vxloutl_next(&root->elems_vxloutjs_object, kv));
  }

  EXPECT_EQ(Print(root, false),
            "[\n"
            "\t\"x\",\n"
            "\t5,\n"
            "\t{\n"
            "\t\t\"k\" : true\n"
            "\t},\n"
            "\t[\n"
            "\t\t[\n"
            "\t\t],\n"
            "\t\t9\n"
            "\t]\n"
            "]\n");
  EXPECT_EQ(Print(root, true), "[\\\"x\\\",5,{\\\"k\\\":true},[[],9]]");
  vxloutjs_destroy(root, &ma_);
}

TEST_F(JsonBuilder, DeepTreeIsFreedFromTheRoot) {
  vxloutjs_object_t *root = Object();
  vxloutjs_object_t *cur = root;
  for (int depth = 0; depth < 6; depth++) {
    vxloutjs_object_t *a = Array();
    vxloutjs_object_t *o = Object();
    vxloutjs_add_string(o, S("s"), S("v"), &ma_);
    vxloutjs_add_object_to_array(a, o, &ma_);
    vxloutjs_add_array(cur, S("arr"), a, &ma_);
    cur = o;
  }
  EXPECT_GT(heap_.live, 30);
  vxloutjs_destroy(root, &ma_);  // TearDown checks that nothing is left
}

// Broken invariants abort with the routine's name in the assertion line.
class JsonBuilderDeath : public JsonBuilder {};

TEST_F(JsonBuilderDeath, BadNumberWidthAbortsThePrinter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxloutjs_object_t *o = Object();
  vxloutjs_object_t *a = Array();
  ub4 v = 1;
  vxloutjs_add_number(o, S("x"), reinterpret_cast<ub1 *>(&v), 3, &ma_);
  vxloutjs_add_number_to_array(a, reinterpret_cast<ub1 *>(&v), 3, &ma_);
  const char *tail = " ERROR: Assertion \\(FALSE\\) failed: Unreachable code";
  FILE *sink = tmpfile();
  ASSERT_NE(sink, nullptr);
  EXPECT_DEATH(vxloutjs_to_json(o, sink, &ma_), std::string("@vxloutjs_printf_number") + tail);
  EXPECT_DEATH(vxloutjs_to_json(a, sink, &ma_),
               std::string("@vxloutjs_printf_number_array") + tail);
  EXPECT_DEATH(vxloutjs_to_json_tpx(o, sink, &ma_),
               std::string("@vxloutjs_printf_tpx_number") + tail);
  EXPECT_DEATH(vxloutjs_to_json_tpx(a, sink, &ma_),
               std::string("@vxloutjs_printf_tpx_number_array") + tail);
  fclose(sink);
  vxloutjs_destroy(o, &ma_);  // the width is not checked when freeing
  vxloutjs_destroy(a, &ma_);
}

TEST_F(JsonBuilderDeath, UnknownMemberTypeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxloutjs_object_t *o = Object();
  vxloutjs_add_boolean(o, S("b"), TRUE, &ma_);
  auto *kv = static_cast<vxloutjs_kv_t *>(vxloutl_head(&o->elems_vxloutjs_object));
  kv->type_vxloutjs_kv = VXLOUTJS_TYPE_RES;
  const char *tail = " ERROR: Assertion \\(FALSE\\) failed: Unreachable code";
  FILE *sink = tmpfile();
  ASSERT_NE(sink, nullptr);
  EXPECT_DEATH(vxloutjs_to_json(o, sink, &ma_), std::string("@vxloutjs_printf") + tail);
  EXPECT_DEATH(vxloutjs_to_json_tpx(o, sink, &ma_), std::string("@vxloutjs_printf_tpx") + tail);
  EXPECT_DEATH(vxloutjs_destroy(o, &ma_), std::string("@vxloutjs_destroy") + tail);
  fclose(sink);
  kv->type_vxloutjs_kv = VXLOUTJS_TYPE_BOOLEAN;
  vxloutjs_destroy(o, &ma_);
}

}  // namespace

}  // namespace util_json_builder_test
