// The operator table: which operator record serves a plan operator kind under each accessor
// version. Kinds whose operators have not been built yet keep a null slot; the task object
// refuses a plan naming one.
#include "qexec/task/operator.h"

const vxlmqxop_t *const vxlmqxol_ops[vxlmqxol_n_ops][2] = {
    {nullptr, nullptr},                       // 0 (none)
    {nullptr, &vxlmqxop_expr_2},              // 1 BVFLT
    {nullptr, nullptr},                       // 2 RIDFLT
    {nullptr, &vxlmqxop_groupby2},            // 3 HAGG
    {nullptr, nullptr},                       // 4 SORT
    {nullptr, &vxlmqxop_ibc_build2},          // 5 JBUILD
    {nullptr, &vxlmqxop_ibc_probe2},          // 6 JPROBE
    {nullptr, nullptr},                       // 7 JMERGE
    {nullptr, &vxlmqxop_swpart2},             // 8 LRCRC32SWPRT
    {nullptr, nullptr},                       // 9 PLAT
    {&vxlmqxop_sndrslt, &vxlmqxop_sndrslt2},  // 10 SENDRSLT
    {nullptr, nullptr},                       // 11 NWSEND
    {nullptr, nullptr},                       // 12 NWRCV
    {nullptr, &vxlmqxop_transcode2},          // 13 TRNSCD
    {nullptr, nullptr},                       // 14 NWTNSCD
    {nullptr, &vxlmqxop_expr_2},              // 15 EXPR
    {&vxlmqxop_bf_build, nullptr},            // 16 BFBUILD
    {&vxlmqxop_bf_apply, nullptr},            // 17 BFAPPLY
    {nullptr, &vxlmqxop_topkheap_op2},        // 18 HSTOPK
    {nullptr, &vxlmqxop_ftag},                // 19 FTAG
};

const vxlmqxop_t *vxlmqxol_get(ub4 plan_type, ub4 version) {
  if (plan_type >= vxlmqxol_n_ops || version < 1 || version > 2) return nullptr;
  return vxlmqxol_ops[plan_type][version - 1];
}
