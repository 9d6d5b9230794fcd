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
// vxlmdlqt_take_view). A table rolled back is read as it was at the rollback's snapshot: the
// versions of the changes up to cut_seq at cut_scn at most, those of later appends at scn. Other
// pools ignore seq and the cut.
typedef struct vxlmdlq_view {
  vxlocot_scn_t scn_vxlmdlq_view;
  ub8 seq_vxlmdlq_view;
  vxlocot_scn_t cut_scn_vxlmdlq_view;  // all ones: no rollback
  ub8 cut_seq_vxlmdlq_view;
} vxlmdlq_view_t;
#define VXLMDLQ_SEQ_ALL (~0ull)  // a view of every change applied, whenever
inline vxlmdlq_view_t vxlmdlq_view_at(vxlocot_scn_t scn) {
  return vxlmdlq_view_t{scn, VXLMDLQ_SEQ_ALL, ~0ull, 0};
}
// The snapshot the view reads a version born by change order born at.
inline vxlocot_scn_t vxlmdlq_view_scn_of(const vxlmdlq_view_t &v, ub8 born) {
  return born <= v.cut_seq_vxlmdlq_view && v.cut_scn_vxlmdlq_view < v.scn_vxlmdlq_view
             ? v.cut_scn_vxlmdlq_view
             : v.scn_vxlmdlq_view;
}
// The lowest snapshot the view reads any version at.
inline vxlocot_scn_t vxlmdlq_view_low_scn(const vxlmdlq_view_t &v) {
  return v.cut_scn_vxlmdlq_view < v.scn_vxlmdlq_view ? v.cut_scn_vxlmdlq_view : v.scn_vxlmdlq_view;
}
inline bool vxlmdlq_view_same(const vxlmdlq_view_t &a, const vxlmdlq_view_t &b) {
  return a.scn_vxlmdlq_view == b.scn_vxlmdlq_view && a.seq_vxlmdlq_view == b.seq_vxlmdlq_view &&
         a.cut_scn_vxlmdlq_view == b.cut_scn_vxlmdlq_view &&
         a.cut_seq_vxlmdlq_view == b.cut_seq_vxlmdlq_view;
}

typedef struct vxlmdlq_meta {
  vxlocot_oid_t tabid_vxlmdlq_meta;
  vxlmdl_rel *rel_vxlmdlq_meta;
  vxlmrtc_mutex_id_t rellock_vxlmdlq_meta;
  struct vxlmdlq_meta_prvt *private_vxlmdlq_meta;
} vxlmdlq_meta_t;
