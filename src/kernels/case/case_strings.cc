// The string CASE families on the selection loop of case_body.h and the string-column policies
// of kernel_framework/varlen_rows.h.
//
// vxlmpr_case_vlen: both operands are read row by row in order (a column's cursor walks past
// every row, chosen or not), the chosen row goes to the result through VarlenResult: a NULL
// (an all-ones length of the operand's width, or a NULL constant) becomes the result width's
// marker, and a length the result's width or data area cannot hold follows the shared result
// rule. The NULL axes only say whether an operand may hold the marker; a marker is NULL either
// way, so cells that differ in them share their kernel.
//
// vxlmpr_case_pvar: the chosen operand's whole slot is copied into the row's result slot. Slot
// widths come from the three columns' encoding stacks, once per call; an operand slot wider
// than the result's is refused with ERROR before any byte is written. Cells whose THEN or ELSE
// length type differs from the result's would copy a prefix that readers misread: ERROR stubs.
#include "kernel_framework/varlen_rows.h"
#include "kernels/case/case_body.h"
#include "types/encoding.h"

namespace {

using namespace vxlmpr_loop;

template <class Lout, class ThenRows, class ElseRows>
ub1 CaseVarlen(vxlmqx_col_t *cond, vxlmqx_col_t *then, vxlmqx_col_t *other, vxlmqx_col_t *out,
               ub4 nrows) {
  ThenRows t(then);
  ElseRows e(other);
  VarlenResult<Lout> w(out);
  vxlmpr_case::ForEachChoice(cond->data_vxlmqx_col, nrows, [&](ub4 i, bool take_then) {
    const VarlenRow a = t.Next(i), b = e.Next(i);
    const VarlenRow &r = take_then ? a : b;
    if (r.null)
      w.Null(i);
    else
      w.Copy(i, r);
  });
  return w.Status();
}

struct VarlenCaseFamily {
  VXLMPR_FAMILY_NAMES(case_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_out_vxlmpr_case_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_case_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_case_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_case_vlen_ctx, vxlmpr_case::kClauses},
      vxlmpr_fw::Axis{&Record::idx1_vxlmpr_case_vlen_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::idx2_vxlmpr_case_vlen_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::nulls1_vxlmpr_case_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::nulls2_vxlmpr_case_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kOut, vxlmpr_dtype kThen, vxlmpr_dtype kElse, vxloqc_opt_type,
            vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3, ub4, ub4>
  static constexpr Fn Kernel() {
    using vxlmpr_fw::LengthType;
    return &CaseVarlen<LengthType<kOut>,
                       VarlenRows<LengthType<kThen>, kKind2 == VXLMPR_OPN_TYPE_CONST>,
                       VarlenRows<LengthType<kElse>, kKind3 == VXLMPR_OPN_TYPE_CONST>>;
  }
};

// A column's slot width in bytes from its encoding stack; 0 when it has none.
ub8 SlotWidth(const vxlmqx_col_t *col) {
  const vxlotp_ehs *e = col->encstack_vxlmqx_col;
  return e != nullptr ? (static_cast<ub8>(e->width_vxlotp_ehs) + 7) / 8 : 0;
}

// One slot source: a column's slot i, or a constant's one slot.
template <vxlmpr_opn_type kKind>
struct Slots {
  const ub1 *data;
  ub8 width;
  const ub1 *At(ub4 i) const {
    return kKind == VXLMPR_OPN_TYPE_CONST ? data : data + static_cast<size_t>(i) * width;
  }
};

template <vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3>
ub1 CasePadded(vxlmqx_col_t *cond, vxlmqx_col_t *then, vxlmqx_col_t *other, vxlmqx_col_t *out,
               ub4 nrows) {
  const ub8 w_out = SlotWidth(out);
  const Slots<kKind2> t{then->data_vxlmqx_col, SlotWidth(then)};
  const Slots<kKind3> e{other->data_vxlmqx_col, SlotWidth(other)};
  // A wider operand slot would be written past the result's slot (past the buffer on the
  // last row); a stack without a width has no slot to copy.
  if (w_out == 0 || t.width == 0 || e.width == 0 || t.width > w_out || e.width > w_out)
    return VXLMPR_DTYPE_RET_ERROR;
  ub1 *o = out->data_vxlmqx_col;
  vxlmpr_case::ForEachChoice(cond->data_vxlmqx_col, nrows, [&](ub4 i, bool take_then) {
    ub1 *slot = o + static_cast<size_t>(i) * w_out;
    if (take_then)
      memcpy(slot, t.At(i), t.width);
    else
      memcpy(slot, e.At(i), e.width);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct PaddedCaseFamily {
  VXLMPR_FAMILY_NAMES(case_pvar)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_out_vxlmpr_case_pvar_ctx, vxlmpr_fw::kPaddedLengthTypes},
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_case_pvar_ctx, vxlmpr_fw::kPaddedLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_case_pvar_ctx, vxlmpr_fw::kPaddedLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_case_pvar_ctx, vxlmpr_case::kClauses},
      vxlmpr_fw::Axis{&Record::col1_vxlmpr_case_pvar_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::col2_vxlmpr_case_pvar_ctx, vxlmpr_case::kKinds}};
  template <vxlmpr_dtype kOut, vxlmpr_dtype kThen, vxlmpr_dtype kElse, vxloqc_opt_type,
            vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3>
  static constexpr Fn Kernel() {
    if constexpr (kThen != kOut || kElse != kOut)
      return vxlmpr_fw::kErrorStub<Fn>;
    else
      return &CasePadded<kKind2, kKind3>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(case_vlen, VarlenCaseFamily, 1024)
VXLMPR_FAMILY_ENTRY_POINTS(case_pvar, PaddedCaseFamily, 256)

vxlmpr_case_vlen_fp vxlmpr_case_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype_out,
                                            vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                            vxloqc_opt_type clause, vxlmpr_opn_type idx1,
                                            vxlmpr_opn_type idx2, ub4 nulls1, ub4 nulls2) {
  return vxlmpr_fw::Get<VarlenCaseFamily>(pr_ctx, latype_out, latype1, latype2, clause, idx1, idx2,
                                          nulls1, nulls2);
}

vxlmpr_case_pvar_fp vxlmpr_case_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype_out,
                                            vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                            vxloqc_opt_type clause, vxlmpr_opn_type col1,
                                            vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<PaddedCaseFamily>(pr_ctx, latype_out, latype1, latype2, clause, col1, col2);
}
