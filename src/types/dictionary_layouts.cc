#include "types/dictionary_layouts.h"

#include <bit>
#include <cstring>

// Records are read and written byte for byte: the column data is
// little-endian, and so must the host be.
static_assert(std::endian::native == std::endian::little);

// The packed records and the size tables describe the same layouts.
#define VXLOTPDT_CHECK_LAYOUT(W)                                                          \
  static_assert(sizeof(vxlotpdt_dict_##W) == vxlotpdt_dictwt_bytes[VXLOTPDT_DICTWT_##W]); \
  static_assert(sizeof(vxlotpdt_dict_##W::code) ==                                        \
                vxlotpdt_dictwt_code_size[VXLOTPDT_DICTWT_##W]);                          \
  static_assert(vxlotpdt_dictwt_bytes[VXLOTPDT_DICTWT_##W] ==                             \
                vxlotpdt_dictwt_code_size[VXLOTPDT_DICTWT_##W] +                          \
                    vxlotpdt_dictwt_subcode_size[VXLOTPDT_DICTWT_##W]);

VXLOTPDT_CHECK_LAYOUT(1_0)
VXLOTPDT_CHECK_LAYOUT(2_0)
VXLOTPDT_CHECK_LAYOUT(1_1)
VXLOTPDT_CHECK_LAYOUT(4_0)
VXLOTPDT_CHECK_LAYOUT(2_1)
VXLOTPDT_CHECK_LAYOUT(2_2)
VXLOTPDT_CHECK_LAYOUT(4_1)
VXLOTPDT_CHECK_LAYOUT(8_0)
VXLOTPDT_CHECK_LAYOUT(4_2)
VXLOTPDT_CHECK_LAYOUT(4_4)
VXLOTPDT_CHECK_LAYOUT(8_1)
VXLOTPDT_CHECK_LAYOUT(8_2)
VXLOTPDT_CHECK_LAYOUT(8_4)
#undef VXLOTPDT_CHECK_LAYOUT

namespace {

// Column data carries no alignment guarantee: records are packed back to
// back, so codes are moved with memcpy.
template <typename Code>
vxlocot_rid_t get_rid(const void *buffer) {
  Code code;
  memcpy(&code, buffer, sizeof(code));
  return static_cast<vxlocot_rid_t>(code) - 1u;
}

template <typename Code>
void set_code(void *dicttype, const void *code) {
  memcpy(dicttype, code, sizeof(Code));
}

}  // namespace

#define VXLOTPDT_DEFINE_CODE_CALLS(W, CODE)                                 \
  vxlocot_rid_t vxlotpdt_dictw_get_rid_dict_##W(const void *buffer) {       \
    return get_rid<CODE>(buffer);                                           \
  }                                                                         \
  void vxlotpdt_dictw_set_code_dict_##W(void *dicttype, const void *code) { \
    set_code<CODE>(dicttype, code);                                         \
  }

VXLOTPDT_DEFINE_CODE_CALLS(1_0, ub1)
VXLOTPDT_DEFINE_CODE_CALLS(2_0, ub2)
VXLOTPDT_DEFINE_CODE_CALLS(1_1, ub1)
VXLOTPDT_DEFINE_CODE_CALLS(4_0, ub4)
VXLOTPDT_DEFINE_CODE_CALLS(2_1, ub2)
VXLOTPDT_DEFINE_CODE_CALLS(2_2, ub2)
VXLOTPDT_DEFINE_CODE_CALLS(4_1, ub4)
VXLOTPDT_DEFINE_CODE_CALLS(8_0, ub8)
VXLOTPDT_DEFINE_CODE_CALLS(4_2, ub4)
VXLOTPDT_DEFINE_CODE_CALLS(4_4, ub4)
VXLOTPDT_DEFINE_CODE_CALLS(8_1, ub8)
VXLOTPDT_DEFINE_CODE_CALLS(8_2, ub8)
VXLOTPDT_DEFINE_CODE_CALLS(8_4, ub8)
#undef VXLOTPDT_DEFINE_CODE_CALLS

// In layout-value order: 8 is 8_0 and 9 is 4_2.
const vxlotpdt_dictw_get_rid_fp vxlotpdt_dictw_get_rid_fps[VXLOTPDT_DICTWT_MAX] = {
    nullptr,
    vxlotpdt_dictw_get_rid_dict_1_0,
    vxlotpdt_dictw_get_rid_dict_2_0,
    vxlotpdt_dictw_get_rid_dict_1_1,
    vxlotpdt_dictw_get_rid_dict_4_0,
    vxlotpdt_dictw_get_rid_dict_2_1,
    vxlotpdt_dictw_get_rid_dict_2_2,
    vxlotpdt_dictw_get_rid_dict_4_1,
    vxlotpdt_dictw_get_rid_dict_8_0,
    vxlotpdt_dictw_get_rid_dict_4_2,
    vxlotpdt_dictw_get_rid_dict_4_4,
    vxlotpdt_dictw_get_rid_dict_8_1,
    vxlotpdt_dictw_get_rid_dict_8_2,
    vxlotpdt_dictw_get_rid_dict_8_4,
};

const vxlotpdt_dictw_set_code_fp vxlotpdt_dictw_set_code_fps[VXLOTPDT_DICTWT_MAX] = {
    nullptr,
    vxlotpdt_dictw_set_code_dict_1_0,
    vxlotpdt_dictw_set_code_dict_2_0,
    vxlotpdt_dictw_set_code_dict_1_1,
    vxlotpdt_dictw_set_code_dict_4_0,
    vxlotpdt_dictw_set_code_dict_2_1,
    vxlotpdt_dictw_set_code_dict_2_2,
    vxlotpdt_dictw_set_code_dict_4_1,
    vxlotpdt_dictw_set_code_dict_8_0,
    vxlotpdt_dictw_set_code_dict_4_2,
    vxlotpdt_dictw_set_code_dict_4_4,
    vxlotpdt_dictw_set_code_dict_8_1,
    vxlotpdt_dictw_set_code_dict_8_2,
    vxlotpdt_dictw_set_code_dict_8_4,
};

namespace {

ub8 ones_of(ub4 bytes) {
  return bytes >= 8 ? ~ub8{0} : (ub8{1} << (8 * bytes)) - 1;
}

ub8 read_part(const ub1 *p, ub4 bytes) {
  ub8 v = 0;
  memcpy(&v, p, bytes);
  return v;
}

// A part of sw bytes (value v) as one of dw bytes: *out, false where dw bytes cannot hold it.
bool convert_part(ub8 v, ub4 sw, ub4 dw, ub8 *out) {
  if (v == ones_of(sw)) {
    *out = ones_of(dw);
    return true;
  }
  if (dw < sw && v >= ones_of(dw)) return false;
  *out = v;
  return true;
}

}  // namespace

bool vxlotpdt_convert_record(ub1 *dst, ub4 dst_code, ub4 dst_sub, const ub1 *src, ub4 src_code,
                             ub4 src_sub) {
  if (dst_code == 0 || dst_code > 8 || src_code == 0 || src_code > 8 || dst_sub > 4 || src_sub > 4)
    return false;
  const ub8 code = read_part(src, src_code);
  const bool null_code = code == ones_of(src_code);
  ub8 c = 0, s = 0;
  if (!convert_part(code, src_code, dst_code, &c)) return false;
  if (src_sub == 0) {
    s = null_code ? ones_of(dst_sub) : 0;
  } else if (dst_sub == 0) {
    // A record without subcode holds only the subcode 0 (the NULL record any).
    if (!null_code && read_part(src + src_code, src_sub) != 0) return false;
  } else if (!convert_part(read_part(src + src_code, src_sub), src_sub, dst_sub, &s)) {
    return false;
  }
  memcpy(dst, &c, dst_code);
  memcpy(dst + dst_code, &s, dst_sub);
  return true;
}
