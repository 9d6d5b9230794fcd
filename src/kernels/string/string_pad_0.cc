// vxlmpr_pad_vlen: the 2,048 entries of a string with 1-byte lengths.
#include "kernels/string/string_pad_body.h"

const vxlmpr_pad::RowOf kPadRow0 = vxlmpr_fw::BuildRow<vxlmpr_pad::PadFamily, 0>();
