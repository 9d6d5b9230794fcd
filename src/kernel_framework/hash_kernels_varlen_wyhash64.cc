// The family vxlmpr_hash_varlen_wyhash64: variable-length values folded into an 8-byte wyhash64
// hash; datatype positions 0 to 3 read 1-, 2-, 4- and 8-byte lengths.
#include "kernel_framework/hash_kernels_body.h"

VXLMPR_HASH_VARLEN_FAMILY(hash_varlen_wyhash64, vxlmpr_hash::WyHash)
