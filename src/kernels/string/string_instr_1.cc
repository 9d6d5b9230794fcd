// vxlmpr_instr_vlen: the 1,024 entries of a str with 4- and 8-byte lengths.
#include "kernels/string/string_search_body.h"

const vxlmpr_search::InstrRow kInstrRow2 = vxlmpr_fw::BuildRow<vxlmpr_search::InstrFamily, 2>();
const vxlmpr_search::InstrRow kInstrRow3 = vxlmpr_fw::BuildRow<vxlmpr_search::InstrFamily, 3>();
