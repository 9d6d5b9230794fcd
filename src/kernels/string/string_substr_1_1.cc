// vxlmpr_substr: the 512 entries of a string with 2-byte lengths and signed positions.
#include "kernels/string/string_cut_body.h"

const vxlmpr_cut::SubstrPart kSubstrPart1_1 = vxlmpr_fw::BuildRow<vxlmpr_cut::SubstrFamily, 1, 1>();
