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

// What one reader of a relation reads: snapshot scn, and of a transaction table only the changes
// this node had applied when the reader took the view (the order numbers up to seq; see
// vxlmdlqt_take_view). Other pools ignore seq.
typedef struct vxlmdlq_view {
  vxlocot_scn_t scn_vxlmdlq_view;
  ub8 seq_vxlmdlq_view;
} vxlmdlq_view_t;
#define VXLMDLQ_SEQ_ALL (~0ull)  // a view of every change applied, whenever
inline vxlmdlq_view_t vxlmdlq_view_at(vxlocot_scn_t scn) {
  return vxlmdlq_view_t{scn, VXLMDLQ_SEQ_ALL};
}

typedef struct vxlmdlq_meta {
  vxlocot_oid_t tabid_vxlmdlq_meta;
  vxlmdl_rel *rel_vxlmdlq_meta;
  vxlmrtc_mutex_id_t rellock_vxlmdlq_meta;
  struct vxlmdlq_meta_prvt *private_vxlmdlq_meta;
} vxlmdlq_meta_t;
