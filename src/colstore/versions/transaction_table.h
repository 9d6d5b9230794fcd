// A transaction table's versions as a whole: its record, made and freed with every part the
// change check and the collection keep in it, and the registration of a loaded partition's
// chunks.
#pragma once

#include "colstore/versions/transaction_meta.h"

// Allocates the transaction record for a relation of the transaction pool
// with its tries and the update-unit relation; VXLMDLQERRMEM (nothing kept).
int vxlmdlqt_meta_alloc(vxlmdlqt_meta_t **meta, vxlmdl_rel *rel);
// Destroys the update-unit relation, tears down every trie, frees the trees and the shape.
void vxlmdlqt_meta_destroy(vxlmdlqt_meta_t *meta);

// Registers the update units of every chunk of a partition of the table as
// the table's next change: readers see none of them until the caller, once
// every partition of the load or append is registered, ends the change
// (vxlmdlqt_publish_seq), and then all of them. FUNKNOWN_VXLOCOT_RET (logged) when the table's
// primary key cannot be ordered (too wide, or a column type without key kernels), FNOMEM when
// memory runs out.
vxlocot_ret_t vxlmdlqt_meta_part_append_cnks(vxlmdlqt_meta_t *meta, vxlmdl_part *part);
