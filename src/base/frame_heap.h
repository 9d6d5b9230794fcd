// Frame heaps: where large received frames live.
//
// A loaded chunk lives in the frame it arrived in, so every byte a load brings
// needs memory that nobody touched before. Fresh memory from the C allocator is
// faulted in 4 KiB at a time, a fault and a page clear each; done on the one
// thread that owns the sockets, that limited how fast a node took a table. Two
// heaps of the same kind split the work:
//   - the receive heap, small and faulted in when it is set up, is where the
//     socket thread reads large frames; its blocks come back as soon as their
//     frames are consumed or kept elsewhere, so it is reused warm;
//   - the keep heap, as large as the configured network heap, is where a worker
//     core copies a frame that stays for long (vxlmrtnw_keep_frame), so that the
//     faults of new memory are taken on the worker cores, in parallel. A frame
//     the full receive heap cannot take (a load outpacing the cores) is read
//     into the keep heap at once: there a loaded chunk stays without a copy, on
//     large pages (from the C heap's small pages every later scan of it read
//     slower).
// A third heap of the same kind holds the value buffers of the relations queries
// write into this node's memory: the C allocator deletes a thread arena's whole
// free 64 MiB heaps at once, so a query writing hundreds of megabytes faulted
// them all in again at every run. Its free blocks all stay faulted in until the
// node is quiet (vxlmrtm_frame_heap_release_warm).
//
// Each heap is one address range, reserved once and cut into blocks of
// kFrameHeapBlockBytes that the kernel may back with large pages (a fault then
// serves 2 MiB). Allocations are cut from the current block one after the other;
// a block whose allocations have all been freed joins a list of free blocks that
// stay faulted in and are reused first, up to the heap's warm count; past it a
// freed block's memory goes back to the system.
//
// A request a heap cannot serve (too small, too large, the range used up)
// returns null and the caller uses the C allocator, so a full heap costs speed,
// never a frame. The node heap's free functions (vxlmrtm_free, vxlmrtm_free_nw)
// recognise memory of both heaps and give it back here, so a frame is released
// the same way wherever it came from.
//
// Thread-safety: any thread may allocate and free. Allocation takes the heap's
// short lock; a free takes it only when it empties a block.
#pragma once

#include "base/base_types.h"

typedef enum vxlmrtm_frame_heap_id {
  VXLMRTM_FRAME_HEAP_RECEIVE = 0,
  VXLMRTM_FRAME_HEAP_KEEP = 1,
  VXLMRTM_FRAME_HEAP_RELATION = 2,
  VXLMRTM_FRAME_HEAP_COUNT = 3,
} vxlmrtm_frame_heap_id_t;

constexpr vxlocot_size_t kFrameHeapBlockBytes = 4u * 1024u * 1024u;
// Smaller requests come from the C allocator, which reuses small blocks well.
constexpr vxlocot_size_t kFrameHeapMinBytes = 16u * 1024u;
// The receive heap: frames in flight between the socket thread and the cores.
constexpr vxlocot_size_t kReceiveHeapBytes = 32u * 1024u * 1024u;
// Free blocks of the keep heap held faulted in for the next load.
constexpr ub4 kKeepHeapWarmBlocks = 8;

// Reserves heap id's range: bytes rounded down to whole blocks, at least one.
// Up to warm_blocks free blocks stay faulted in; with prefault every block is
// faulted in now. The first call for a heap decides; later calls return what it
// returned. FALSE when the range cannot be reserved: every request then goes to
// the C allocator.
boolean vxlmrtm_frame_heap_setup(vxlmrtm_frame_heap_id_t id, vxlocot_size_t bytes, ub4 warm_blocks,
                                 boolean prefault);

// size bytes of heap id, 64-byte aligned, or null when size is below
// kFrameHeapMinBytes or above kFrameHeapBlockBytes, or the heap is not set up or
// has no free block left.
void *vxlmrtm_frame_heap_alloc(vxlmrtm_frame_heap_id_t id, vxlocot_size_t size);

// A received frame of size bytes: from the receive heap, else from the keep heap
// (vxlmrtm_frame_heap_alloc's rules); null when neither can serve it.
void *vxlmrtm_frame_heap_alloc_received(vxlocot_size_t size);

// Whether p points into heap id's range.
boolean vxlmrtm_frame_heap_in(vxlmrtm_frame_heap_id_t id, const void *p);
// Whether p points into either heap.
boolean vxlmrtm_frame_heap_owns(const void *p);

// Frees what vxlmrtm_frame_heap_alloc returned (p owned, as above).
void vxlmrtm_frame_heap_free(void *p);

// Gives the memory of heap id's free blocks held faulted in back to the system
// (their addresses stay reserved and are handed out again); returns their count.
ub4 vxlmrtm_frame_heap_release_warm(vxlmrtm_frame_heap_id_t id);

typedef struct vxlmrtm_frame_heap_stats {
  ub4 blocks_total;    // blocks in the range
  ub4 blocks_touched;  // blocks ever handed out
  ub4 blocks_warm;     // free blocks held faulted in
  ub8 live_allocs;     // allocations not yet freed
} vxlmrtm_frame_heap_stats_t;

// All zero before set-up.
vxlmrtm_frame_heap_stats_t vxlmrtm_frame_heap_get_stats(vxlmrtm_frame_heap_id_t id);
