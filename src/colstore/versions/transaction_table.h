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

// The registration of the update units of every chunk of parts[0..nparts) of a load or append,
// in two steps, for a change that lands whole or not at all: vxlmdlqt_register_prepare takes
// every allocation, files the units in the tries, trees and shape and stamps their versions with
// the change's order, still invisible to readers (no chunk joins the update-unit relation); when
// anything fails it undoes all of that and returns the status (as vxlmdlqt_meta_part_append_cnks
// does), leaving the table as it was. vxlmdlqt_register_commit, which cannot fail, then appends
// the chunks to the update-unit relation and frees the record; the caller ends the change
// (vxlmdlqt_publish_seq). On the owner core, with no change of the table in between.
typedef struct vxlmdlqt_register vxlmdlqt_register_t;
vxlocot_ret_t vxlmdlqt_register_prepare(vxlmdlqt_meta_t *meta, vxlmdl_part *const *parts,
                                        ub4 nparts, vxlmdlqt_register_t **reg);
void vxlmdlqt_register_commit(vxlmdlqt_meta_t *meta, vxlmdlqt_register_t *reg);

// A table changed by row id names its update units itself. A load or append that names a unit
// twice, or one the table holds already (a host's retry of an append it got no answer to),
// would leave two current versions under one id, and the changes that name the unit would reach
// only one of them. A table with a primary key hands the ids out itself: there a unit is named
// by its smallest key, and one that starts at a key the table holds, or at the one another unit
// of rel starts at, would leave the key stored twice. Looks at the units of rel's chunks not yet
// registered with meta's table, before anything of them is: OK when every one is new; EEXISTS
// (logged as an ERROR naming table oid and the unit) when one is not; FNOMEM when memory runs out.
// A table with a primary key sets its keys up from the widest of the chunks when it has none
// yet, and widens them to a chunk's wider key columns (vxlmdlqt_meta__widen_keys); a chunk whose
// keys do not read as the table's (see vxlmdlqt_meta__keys_readable) refuses the rows, FUNKNOWN
// with an ERROR line, as does a key the table cannot widen to, and a chunk whose row ids (its
// last column) are not 8 bytes.
vxlocot_ret_t vxlmdlqt_meta_units_are_new(vxlmdlqt_meta_t *meta, vxlmdl_rel *rel,
                                          vxlocot_oid_t oid);
