// vxlmpr_instr_vlen: the 1,024 entries of a str with 1- and 2-byte lengths.
#include "kernels/string/string_search_body.h"

const vxlmpr_search::InstrRow kInstrRow0 = vxlmpr_fw::BuildRow<vxlmpr_search::InstrFamily, 0>();
const vxlmpr_search::InstrRow kInstrRow1 = vxlmpr_fw::BuildRow<vxlmpr_search::InstrFamily, 1>();
