// Integer and status types shared by every layer of the node.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t ub1;
typedef uint16_t ub2;
typedef uint32_t ub4;
typedef uint64_t ub8;
typedef int8_t sb1;
typedef int16_t sb2;
typedef int32_t sb4;
typedef int64_t sb8;

// One signed byte, as the wire and tile formats store it.
typedef sb1 boolean;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef size_t vxlocot_size_t;
typedef ub2 vxlocot_lpid_t;  // logical partition id

// Return codes of the common code (containers, allocators, formats).
typedef enum vxlocot_ret {
  OK_VXLOCOT_RET = 0,
  FUNKNOWN_VXLOCOT_RET = 1,
  FNOMEM_VXLOCOT_RET = 2,
  EEXISTS_VXLOCOT_RET = 3,
  ENEXIST_VXLOCOT_RET = 4,
  ERANGE_VXLOCOT_RET = 5,
} vxlocot_ret_t;
