// The id of a query run: the host's query number, the fragment and the execution count, as the
// QUERY command and every message about the query carry it.
#pragma once

#include <cstddef>

#include "base/base_types.h"

typedef struct vxloqxq_rqid {
  ub8 qid_vxloqxq_rqid_t;    // the host's query number
  ub2 fr_vxloqxq_rqid_t;     // fragment number
  ub2 pad_vxloqxq_rqid_t;    // ignored by comparisons
  ub4 excnt_vxloqxq_rqid_t;  // execution count
} vxloqxq_rqid_t;
static_assert(sizeof(vxloqxq_rqid_t) == 16);
static_assert(offsetof(vxloqxq_rqid_t, excnt_vxloqxq_rqid_t) == 12);

// Equal qid, fr and excnt (the padding is ignored); true for one object.
bool vxloqxq_rqid_equals(const vxloqxq_rqid_t *a, const vxloqxq_rqid_t *b);
void vxloqxq_rqid_cpy(vxloqxq_rqid_t *dst, const vxloqxq_rqid_t *src);
