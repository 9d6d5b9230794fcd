// The query metadata of a relation: what the query side keeps per relation
// (tracker managers and the transaction part come with the query side).
// Created with the relation and destroyed with it; touched by the relation's
// owner and by query setup.
#pragma once

#include "util/base_types.h"

struct vxlmdl_rel;

typedef struct vxlmdlq_meta {
  struct vxlmdl_rel *rel_vxlmdlq_meta;
  ub4 tabid_vxlmdlq_meta;
} vxlmdlq_meta_t;

// 0, or non-zero when meta or rel is NULL or the record cannot be allocated
// (nothing kept).
int vxlmdlq_meta_create(vxlmdlq_meta_t **meta, struct vxlmdl_rel *rel, ub4 tabid);
// NULL is accepted; 0.
int vxlmdlq_meta_destroy(vxlmdlq_meta_t *meta);
