// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) as the node hashes
// map keys with it.
//
// The register starts at 0 and the result is not inverted, so a run of zero
// bytes hashes to 0 and the values differ from the iSCSI/ext4 convention.
// Pure functions: any thread may call them at any time.
#pragma once

#include "base/base_types.h"

// Uses the SSE4.2 crc32 instruction when the CPU has it, the table-driven
// form otherwise; both give the same result.
ub4 vxlout_crc32(const void *buf, ub4 size);

// The table-driven form (slicing by 8), available on any CPU.
ub4 vxlout_crc32_portable(const void *buf, ub4 size);
