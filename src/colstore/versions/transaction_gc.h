// Garbage collection of transaction tables.
#pragma once

#include "colstore/versions/transaction_meta.h"

// A pass compacts versions into copies that become visible at one snapshot, above every snapshot
// a reader may be reading at, while the originals expire at that same snapshot: a reader that
// started before the pass, or runs beside it, sees the originals throughout and never the copies;
// one that starts at a later snapshot sees the copies only. When the read snapshot has already
// reached db_scn, that switch lies at the read snapshot + 1 and waits for the next change message
// above it; until then every reader reads the originals.
int vxlmdlqt_meta_basic_gc(vxlmdlqt_meta_t *meta, vxlocot_scn_t gc_scn, vxlocot_scn_t db_scn,
                           vxlocot_pid_t pid, vxlodl_gc_stats *gc_stats);
// The version a change at scn replaces when ref is its unit's current version: ref, or, while ref
// is a collection's copy not yet visible at scn, the original that still is.
ub8 vxlmdlqt_gc_original(const vxlmdlqt_meta_t *meta, ub8 ref, vxlocot_scn_t scn);
// The copy ref is no longer its unit's current version (a change replaced it).
void vxlmdlqt_gc_settle(vxlmdlqt_meta_t *meta, ub8 ref);
// Frees the collection's record of copies not yet visible (vxlmdlqt_meta_destroy does).
void vxlmdlqt_gc_pending_destroy(vxlmdlqt_meta_t *meta);
