// The family vxlmpr_hash_varlen_crc32: variable-length values folded into a 4-byte CRC-32C
// hash; datatype positions 0 to 3 read 1-, 2-, 4- and 8-byte lengths.
#include "kernel_framework/hash_kernels_body.h"

VXLMPR_HASH_VARLEN_FAMILY(hash_varlen_crc32, vxlmpr_hash::Crc32Hash)
