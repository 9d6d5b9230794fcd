// Preload list reader: reads a text file naming one recorded load-packet file
// per line and loads every named file whole into memory.
//
// Ownership: the returned record, its arrays and every buffer come from the
// allocator given to vxlgdlpp_get_preload_info; the caller returns them with
// vxlgdlpp_free_preload_info and the same allocator.
// Thread rules: none; called once at start-up.
// Invariants: an entry either has its file's size and a buffer of size + 1
// bytes holding all of the file, or size (vxlocot_size_t)-1 and no buffer.
#pragma once

#include "base/base_types.h"
#include "base/memory.h"
#include "util/list.h"

typedef struct vxlgdlpl_table {
  vxlocot_size_t size_vxlgdlpl_table;  // bytes, or (vxlocot_size_t)-1 when unreadable
  ub1 *bin_vxlgdlpl_table;             // null when unreadable
} vxlgdlpl_table_t;

typedef struct vxlgdlpl_query {
  vxlocot_size_t size_vxlgdlpl_query;
  ub1 *bin_vxlgdlpl_query;
} vxlgdlpl_query_t;

typedef struct vxlgdlpl_info {
  ub4 n_queries_vxlgdlpl_info;
  vxlgdlpl_query_t *queries_vxlgdlpl_info;
  ub4 n_data_bin_vxlgdlpl_info;
  vxlgdlpl_table_t *data_bin_vxlgdlpl_info;
  ub4 n_append_bin_vxlgdlpl_info;
  vxlgdlpl_table_t *append_bin_vxlgdlpl_info;
  ub4 n_update_bin_vxlgdlpl_info;
  vxlgdlpl_table_t *update_bin_vxlgdlpl_info;
} vxlgdlpl_info_t;

// The reader's temporary list of paths.
typedef struct vxlgdlpl_file {
  vxloutl_node_t list_vxlgdlpl_file;
  char *file_name_vxlgdlpl_file;
} vxlgdlpl_file_t;

// Every listed file becomes a table-load entry, in list order; queries,
// appends and updates stay empty. An unreadable list gives an empty record.
// Null only when the record itself cannot be allocated.
vxlgdlpl_info_t *vxlgdlpp_get_preload_info(char *input_file, vxloutma_t *ma);

// Loads path whole into a buffer of size + 1 bytes from ma (the spare byte is
// not set) and returns the size; -1 with *buffer null when the file cannot be
// opened, sized, allocated for or read completely (each logged).
sb8 vxlgdlpp_posix_load_file(char *path, ub1 **buffer, vxloutma_t *ma);

// Returns a record from vxlgdlpp_get_preload_info and all its buffers to ma.
void vxlgdlpp_free_preload_info(vxlgdlpl_info_t *info, vxloutma_t *ma);
