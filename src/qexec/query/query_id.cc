#include "qexec/query/query_id.h"

#include <cstring>

bool vxloqxq_rqid_equals(const vxloqxq_rqid_t *a, const vxloqxq_rqid_t *b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->qid_vxloqxq_rqid_t == b->qid_vxloqxq_rqid_t &&
         a->fr_vxloqxq_rqid_t == b->fr_vxloqxq_rqid_t &&
         a->excnt_vxloqxq_rqid_t == b->excnt_vxloqxq_rqid_t;
}

void vxloqxq_rqid_cpy(vxloqxq_rqid_t *dst, const vxloqxq_rqid_t *src) {
  memcpy(dst, src, sizeof(*dst));
}
