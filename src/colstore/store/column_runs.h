// Column runs: where a loaded table's value data lives once the load is complete.
//
// A load packet carries one chunk with all its columns side by side, and its chunk is read in
// place: a scan of one column then reads short runs scattered over the table's memory, one per
// chunk, with the other columns' data between them. Before a loaded table is published, its
// chunks read from packets are moved into column runs: per partition and column, the data of
// that column of the partition's chunks back to back, in blocks of at most a frame-heap block
// (base/frame_heap.h), and each chunk's packet is released once the chunk is moved.
//
// Chunks are moved in the order of their packets' addresses, so that the frame-heap blocks
// holding the packets empty and go back while the moves run: the memory added meanwhile stays
// within the runs being filled and the few packet blocks still partly in use.
//
// A run is shared by the chunks it holds and counted: a moved chunk's allocation record keeps
// its network type, and its release function drops one reference of each of its runs, the last
// freeing the run, on whichever core the chunk is given back.
//
// Threads: for a relation no reader or writer sees yet (the load's end, before publishing).
#pragma once

#include "colstore/store/relations.h"

// Moves every chunk of rel that still lives in its packet. Status FNOMEM_VXLOCOT_RET when
// memory ran out: the chunks not moved stay in their packets, as readable as the moved ones.
vxlocot_ret_t vxlmdl_rel_gather_columns(vxlmdl_rel *rel);
