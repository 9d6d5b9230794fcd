// Garbage collection of transaction tables.
#pragma once

#include "colstore/versions/transaction_meta.h"

// A pass drops the chunk pairs no reader's view (held, or still to be taken: the snapshot at or
// above gc_scn) sees, and compacts current versions into copies, as the table's next change:
// readers whose views are older read the originals throughout, newer ones the copies only. An
// older db_scn rolls the table back (readers' views from then on read at most at db_scn) and
// stops change processing.
int vxlmdlqt_meta_basic_gc(vxlmdlqt_meta_t *meta, vxlocot_scn_t gc_scn, vxlocot_scn_t db_scn,
                           vxlocot_pid_t pid, vxlodl_gc_stats *gc_stats);
