#include "colstore/query_metadata.h"

#include "runtime/memory.h"

int vxlmdlq_meta_create(vxlmdlq_meta_t **meta, struct vxlmdl_rel *rel, ub4 tabid) {
  if (meta == nullptr) return 1;
  *meta = nullptr;
  if (rel == nullptr) return 1;
  auto *m = static_cast<vxlmdlq_meta_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_meta_t)));
  if (m == nullptr) return 2;
  m->rel_vxlmdlq_meta = rel;
  m->tabid_vxlmdlq_meta = tabid;
  *meta = m;
  return 0;
}

int vxlmdlq_meta_destroy(vxlmdlq_meta_t *meta) {
  vxlmrtm_free(meta);
  return 0;
}
