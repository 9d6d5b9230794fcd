// The query metadata record every relation carries (qmeta_vxlmdl_rel).
//
// Its tracker managers hang off the private part, which the query side
// keeps; a relation of the transaction pool carries the larger
// vxlmdlqt_meta (transaction_meta.h), which begins with this record.
#pragma once

#include "colstore/chunks/load_protocol.h"
#include "colstore/store/relations.h"
#include "runtime/serialized.h"

struct vxlmdlq_meta_prvt;

typedef struct vxlmdlq_meta {
  vxlocot_oid_t tabid_vxlmdlq_meta;
  vxlmdl_rel *rel_vxlmdlq_meta;
  vxlmrtc_mutex_id_t rellock_vxlmdlq_meta;
  struct vxlmdlq_meta_prvt *private_vxlmdlq_meta;
} vxlmdlq_meta_t;
