// READ and DMEM_READ accessors (version 2).
//
// A READ accessor hands an operator its input as tiles that point straight into the chunk
// windows its master positions: nothing is copied unless rows are gathered through a selection
// bit vector (the gather extension), and then only the selected rows. A DMEM_READ accessor hands
// out the tiles another accessor of the same task released to it through the sharing rings.
//
// Threads: used by its task actor only, on that actor's core.
// Errors: a value that fits no tile (a variable-length one, or a gathered one whose window
// encoding is wider than the plan sized its column buffer for: gathered tiles then take as many
// rows as fit), or a key the hashing cannot take, stops the accessor (no further rows from the
// window) and records the error on the master.
#pragma once

#include "qexec/access/relation_accessor.h"

// A column slot whose reader's kernels take a width the window may not have: length entries
// of a VAR column, or the values of an integer or decimal column stored narrower. The
// window's lengths are converted, or its values sign-extended (zero-extended when unsigned),
// tile by tile, into `buf`, and
// the operator is given `shown`, the window's stack with the planned width in its header. A
// new stack is made at each change of the window's encodings and never changed: readers and
// writers keep stacks they were given and compare them with later ones.
typedef struct vxlmqxra2_read_unfit {
  ub4 count;
  ub4 width;
  const ub1 *values;
  sb4 exp;  // the decimal exponent of `values` (0 for other numbers)
} vxlmqxra2_read_unfit_t;

typedef struct vxlmqxra2_read_conv {
  ub1 *buf;           // n_buffers x n_rows entries of the planned width, a tile's run each
  vxlotp_ehs *shown;  // for the current window
  boolean on;         // the current window's lengths or values are converted
  // A padded window of a slot planned with lengths (unpadded): its values packed here, a tile's
  // run of vals_run bytes each (n_buffers runs), its lengths in buf. A window of lengths of a
  // slot planned padded (padded): its slots in buf, their NULL bits here.
  ub1 *vals;
  ub8 vals_run;
  boolean unpadded;
  boolean padded;
  // The plan's column holds no NULLs where the window's header flags them: the window's rows are
  // checked for a NULL bit and shown without the flag (shown_enc is a copy with it clear).
  boolean unflagged;
  // A slot that marks unfit values (plan_marks_unfit): per tile buffer, a byte per row (1: the
  // value did not fit, 0 written), how many rows are marked, and the window's own values the
  // tile was narrowed from with their width.
  ub1 *unfit;
  vxlmqxra2_read_unfit_t *unfit_tiles;
} vxlmqxra2_read_conv_t;

typedef struct vxlmqxra2_read_progress {
  boolean fast_path;
  sb4 rows_togo;
  ub4 max_tile_size;
  ub4 cur_tile_size;
  vxlotp_ehs **cur_enc;
  boolean is_new_part;
  boolean end_of_data;
  vxlmqxra2_metadata_enc_t *enc_metadata;
  ub4 *col_width;
  boolean is_varlen;
  ub4 n_rows;
  ub4 *byte_offset;
  ub4 row_offset;
  vxlmdlq_cnkv_t *cur_cnkv;
  vxlotp_ehs **prev_ehs;  // the window encodings the tiles were last set up for
  boolean window_taken;   // stepping by windows: this pass has had its window
  // Reading by chunk windows, a chunk began in a window that gave this reader no rows: its
  // first tile still asks for the encodings to be looked at again.
  boolean chunk_unseen;
  // Reading by partitions, the unit's partition end has been given: later passes of the unit
  // yield without rows or bounds, so that a reader whose partition has fewer windows than
  // another's does not begin the partition again.
  boolean part_ended;
  vxlotp_ehs **shown_enc;  // per slot, the stack the tiles are given: cur_enc's, or conv's shown
  vxlmqxra2_read_conv_t *conv;  // per slot
  boolean any_conv;             // some slot of the current window is converted
  boolean any_widened;    // some slot of the current window has values widened or slots re-laid
  boolean any_unflagged;  // some slot of the current window is unflagged (conv's unflagged)
  boolean any_unpadded;   // some slot of the current window is padded and unpacked (conv's)
} vxlmqxra2_read_progress_t;

typedef struct vxlmqxra2_read {
  vxlmqxra2_t base_vxlmqxra2_read;
  ub4 cnkv_size_vxlmqxra2_read;
  vxlocot_oid_t oid_vxlmqxra2_read;
  vxlmqxrm2_read_ctx_t *master_ctx_vxlmqxra2_read;
  vxlmqxra2_read_progress_t *progress_vxlmqxra2_read;
  // The master's progress of its input, set when the master takes the reader: asked every tile.
  vxlmqxrm2_read_progress_t *mprogress_vxlmqxra2_read;
  vxlmqxra2_ext_hashing_t hash_vxlmqxra2_read;
  vxlmqxra2_ext_keys_t keys_vxlmqxra2_read;
  vxlmqxra2_ext_hwpart_t hwpart_vxlmqxra2_read;
  // Hashing: a tile's worth of one key's values. The fixed-width hash kernels zero the values
  // of NULL rows in place, and a tile's values lie in published chunks that other cores read:
  // nullable keys are hashed from this copy instead.
  ub1 *key_copy_vxlmqxra2_read;
  vxlmqxra2_read_info_t spare_info_vxlmqxra2_read;  // returned when no tile can be given
  // A filter's reader of a relation a group-by of its task spills into an overflow relation:
  // the overflow chunks hold the group-by's columns, rows its gather already selected, and give
  // this reader no rows (vxlmqxra2_read_skip_overflow).
  boolean skips_overflow_vxlmqxra2_read;
  // In a task that steps by windows, this reader reads one chunk window a pass: a reader that
  // gathers by a filter's bits, or the filter's (vxlmqxra2_read_step_by_window). Other readers
  // read their whole partition in the first pass: a join's table is then whole before its first
  // probe row.
  boolean steps_by_window_vxlmqxra2_read;
  // Its reader takes nothing of the tiles but their row counts (vxlmqxra2_read_rows_only).
  boolean rows_only_vxlmqxra2_read;
} vxlmqxra2_read_t;

typedef struct vxlmqxra2_dmem_read {
  vxlmqxra2_t base_vxlmqxra2_dmem_read;
  vxlmqxra2_read_info_t spare_info_vxlmqxra2_dmem_read;
  vxlocot_pid_t cur_pid_vxlmqxra2_dmem_read;
  boolean flush_sent_vxlmqxra2_dmem_read;
  boolean end_of_data_vxlmqxra2_dmem_read;  // the master's last unit was the end of the data
  // Reads the rows its writer writes for every partition as one run (set at wiring).
  boolean across_parts_vxlmqxra2_dmem_read;
  // The writer's tile slot of each of this reader's column slots, when they differ (set at
  // wiring, vxlmqxra2_dmem_read_map_slots); null when reader slot i is writer slot i. The
  // writer's tiles are then handed out through a view of them in the reader's order: its
  // columns, its read info and that info's per-column encodings, made once per tile.
  ub2 *writer_slot_vxlmqxra2_dmem_read;
  vxlmqx_col_t *view_cols_vxlmqxra2_dmem_read;
  vxlotp_ehs **view_enc_vxlmqxra2_dmem_read;
  vxlmqxra2_metadata_enc_t *view_enc_md_vxlmqxra2_dmem_read;
  vxlmqxra2_read_info_t view_info_vxlmqxra2_dmem_read;
  const vxlmqxra2_tile_t *view_of_vxlmqxra2_dmem_read;  // the tile the view shows, or null
} vxlmqxra2_dmem_read_t;

// The width (1, 2, 4 or 8 bytes) of the length entries the kernels reading VAR column slot
// `slot` were chosen for. A window of lengths of another width has them converted into the
// tile, and the tile's and its read info's stack say the planned width; a length too long for
// it stops the accessor with RT_ERR_OUTOFRANGE (logged). Gathered tiles have their selected
// rows' lengths converted; hashed keys are hashed from the converted ones. Nothing for an
// accessor that is not a READ one. RT_ERR_BADPARAM (logged) for another slot or width. A window
// of padded slots is unpacked into values behind lengths of the planned width.
int vxlmqxra2_read_plan_la_width(vxlmqxra2_t *ra, ub4 slot, ub4 lw);
// The stack the kernels reading column slot `slot` were chosen for: a VAR one names its length
// width (vxlmqxra2_read_plan_la_width); a decimal or integer one (vxlmqxra2_widenable_width)
// its value width, to which a window of narrower values of the slot is sign-extended (an unsigned
// one zero-extended), tile by tile,
// its NULL bits as they are, the tile's and its read info's stack saying the planned width. A
// window of wider values (wide decimals of 16 or 32 bytes among them) is narrowed so; a value the
// planned width cannot hold (a NULL row's bytes aside) stops the accessor with RT_ERR_OUTOFRANGE
// (logged). A FLOAT or DOUBLE one names its width too: a window of the other floating width is
// converted by value (every FLOAT widened exactly; a DOUBLE that no FLOAT holds, NaNs aside,
// stops the accessor so), and a window of integers or decimals keeps its form, as a floating
// window does under an integer or decimal plan. Hashed keys are hashed converted. A padded-string
// one names its slot (1 byte to 64 KiB; others are not planned) and length prefix: a window whose
// prefix is of another width, its slot no larger and its every length below the planned prefix's
// all-ones, has its slots re-laid into the planned ones (NULL bits as they are; a length past its
// slot stops the accessor with RT_ERR_OUTOFRANGE, logged), else it keeps its form. A dictionary one
// names its layout, into which a window of records of another code and subcode layout is
// converted (vxlmqxra2_dict_convert: each part widened or narrowed apart, a missing subcode 0, the
// all-ones NULL record all ones), a code or subcode the planned layout cannot hold stopping the
// accessor with RT_ERR_OUTOFRANGE (logged), its stack the window's dictionary with the planned
// layout. A window of lengths under a padded plan has its values laid into the planned slots
// (vxlmqxra2_read_plan_string_layout). Any other stack: nothing. RT_ERR_BADPARAM
// (logged) for another slot, or a width other than the one planned before.
int vxlmqxra2_read_plan_stack(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned);
// As vxlmqxra2_read_plan_stack, for a reader that compares or keeps whole values (grouping and
// join keys, minimums and maximums, a hash table's kept columns, a top-k's kept rows): a padded
// window whose slot is smaller than the planned one is re-laid into it also where its length
// prefix is the planned one's.
int vxlmqxra2_read_plan_whole_stack(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned);
// For a reader of string column slot `slot` whose kernels take each window's length width: a
// window of the other layout than the planned stack's is converted into it, tile by tile (padded
// slots unpacked into values behind the planned stack's length entries, values with lengths laid
// into the planned padded slots, NULLs kept), a value the planned form cannot hold stopping the
// accessor with RT_ERR_OUTOFRANGE (logged); windows of lengths keep their width. A padded plan
// is as vxlmqxra2_read_plan_stack. Any other stack: nothing. A slot another reader planned keeps
// that plan.
int vxlmqxra2_read_plan_string_layout(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned);
// For a reader of integer column slot `slot` whose kernels take each window's width (a sum's
// argument): a window of whole decimals (exponent 0 or above), which a host may send for
// integer values, is rescaled to exponent 0 at the planned value width (a value past the width
// stops the accessor with RT_ERR_OUTOFRANGE, logged); other windows keep their form. A slot
// another reader planned keeps that plan. Any other stack: nothing.
int vxlmqxra2_read_plan_number_kind(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned);
// For a reader of column slot `slot` planned with a narrower value width of integers or
// FLOATs, or with decimals at another exponent (vxlmqxra2_read_plan_stack): a value of a window
// the planned width and exponent cannot hold does not stop the accessor; it is written as 0 and
// marked for vxlmqxra2_read_unfit_rows. NULLs are never marked. RT_ERR_BADPARAM for another slot.
int vxlmqxra2_read_mark_unfit(vxlmqxra2_t *ra, ub4 slot);
// The marks of the current tile's slot `slot` (1 per row that did not fit its planned width),
// null when none is marked; *values, *width and *exp then give the window's own values of the
// tile's rows, their bytes and their decimal exponent (0 for other numbers).
const ub1 *vxlmqxra2_read_unfit_rows(vxlmqxra2_t *ra, ub4 slot, const ub1 **values, ub4 *width,
                                     sb4 *exp);
// Every column slot of ra that reads column id cid (a key may be read in several), as
// vxlmqxra2_read_plan_whole_stack when whole, else as vxlmqxra2_read_plan_stack: the first
// status that is not RT_OK, else RT_OK.
int vxlmqxra2_read_plan_cid_stack(vxlmqxra2_t *ra, ub4 cid, const vxlotp_ehs *planned,
                                  boolean whole);
// Every column slot of ra that reads column id cid as vxlmqxra2_read_plan_string_layout: the
// first status that is not RT_OK, else RT_OK.
int vxlmqxra2_read_plan_cid_string_layout(vxlmqxra2_t *ra, ub4 cid, const vxlotp_ehs *planned);

// Creates check the plan's sizes (vxlmqxra2_check_sizes) and return that status; *ra is null
// on refusal.
int vxlmqxra2_read_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, vxlocot_oid_t oid, ub2 n_cols,
                          ub4 n_buffers, ub4 n_rows, ub8 total_tile_size, ub4 cnkv_size,
                          vxlmrtms_t *allocator);

// The reader's windows of overflow chunks hold no rows (set at wiring).
void vxlmqxra2_read_skip_overflow(vxlmqxra2_t *ra);

int vxlmqxra2_dmem_read_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                               ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator);
int vxlmqxra2_read_start(vxlmqxra2_t *ra);
int vxlmqxra2_dmem_read_start(vxlmqxra2_t *ra);
// A ring's reader in a task that reads by partitions takes its writer's rows of every
// partition as one run: no flush at a partition's end, one at the end of the data, where the
// task's loop gives it one more call (vxlmqxra2_dmem_read_one_run).
void vxlmqxra2_dmem_read_across_parts(vxlmqxra2_t *ra);
// A READ accessor that goes one chunk window a pass when its task steps by windows (set at
// wiring: the gathering readers and their filters' readers); nothing for another accessor.
void vxlmqxra2_read_step_by_window(vxlmqxra2_t *ra);
// A READ accessor whose reader takes only each tile's row count, never a value, NULL bit or
// length (an aggregation of COUNT(*) alone): under a filter's bits a tile is then the count of
// the window's selected rows, its columns neither described nor gathered. Nothing for another
// accessor. Set at open, before the first tile.
void vxlmqxra2_read_rows_only(vxlmqxra2_t *ra);
// A ring's reader whose column slot i is the writer's tile slot writer_slot[i] (n entries, one
// per reader slot): its tiles show the writer's columns in the reader's order. Nothing is kept
// when every slot is the writer's own. RT_ERR_BADPARAM for another accessor or count,
// RT_ERR_MEM when the view cannot be had.
int vxlmqxra2_dmem_read_map_slots(vxlmqxra2_t *ra, const ub2 *writer_slot, ub4 n,
                                  vxlmrtms_t *allocator);
// Whether the reader ra (any type) is a ring's that takes its writer's rows as one run, flushed
// only at the end of the data: every ring's reader in a task that reads by chunk windows, and
// one set to read across partitions.
bool vxlmqxra2_dmem_read_one_run(const vxlmqxra2_t *ra);
// Whether the reader ra (any type) is a ring's that reads partition by partition and has not
// flushed the partition it reads: at the end of the data no next partition comes to flush it,
// and the task's loop gives it one more call, which flushes it.
bool vxlmqxra2_dmem_read_flush_due(const vxlmqxra2_t *ra);
// Whether the ring's reader ra, in a task stepping by windows, has no tile of its writer yet: a
// writer whose reader steps hands over what it holds for a partition only in the pass after its
// last window. False for another accessor or task.
bool vxlmqxra2_dmem_read_waits(const vxlmqxra2_t *ra);
void vxlmqxra2_read_config(vxlmqxra2_t *ra);
boolean vxlmqxra2_read_memtransfer_cnkv(vxlmqxra2_t *ra, vxlotp_ehs **prev_ehs);
boolean vxlmqxra2_read_update_encoding_info(vxlmqxra2_t *ra, boolean *is_varlen);
// The next input tile: *tile_ptr its columns (null when no tile is given).
vxlmqxra2_read_info_t *vxlmqxra2_read_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr);
void vxlmqxra2_read_commit(vxlmqxra2_t *ra);
// Whether every tile of the accessor describes its chunk window's values where they are stored
// (a READ accessor without a gather): they stay valid, unchanged, while the query holds its
// epoch, after the tile is committed too. Lengths converted to the plan's width are the tile's
// own (vxlmqxra2_read_plan_la_width); values of a fixed width are where they are stored unless
// the current window has values widened (vxlmqxra2_read_plan_stack): then FALSE.
boolean vxlmqxra2_read_describes_chunks(const vxlmqxra2_t *ra);
void vxlmqxra2_read_set_info_flags(vxlmqxra2_t *ra);
// The most rows an operator is handed between two partition bounds of the task's first input:
// its largest partition read by chunk window or by partition; every partition's rows together
// read whole, when the relation is one partition to the operator; every partition's rows for a
// DMEM ring, whose writer (an expression) gives one row per row read, a group-by at most one
// per row read. 0 when there is no such count: a ring read across partitions (a join's rows,
// which keys repeated on both sides multiply), and other kinds.
ub8 vxlmqxra2_read_get_total_rows(vxlmqxra2_t *ra);
void *vxlmqxra2_read_get_shared_data(vxlmqxra2_t *ra);
void vxlmqxra2_read_destroy(vxlmqxra2_t *ra);
// Resets the per-window position after the master advanced (get_data); a DMEM_READ accessor
// only notes whether the data has ended.
void vxlmqxra2_read_reset_progress(vxlmqxra2_t *ra, boolean end_of_data);
inline vxlmqxra2_read_t *vxlmqxra2_as_read(vxlmqxra2_t *ra) {
  return reinterpret_cast<vxlmqxra2_read_t *>(ra);
}

// Key hashing (read accessors).
int vxlmqxra2_ext_setup_hashing(vxlmqxra2_t *ra, vxloqc_hash_fn_type hash_fn);
// While deferred, tiles are loaded without their hash column, which holds nothing until
// vxlmqxra2_read_hash_tile fills it: for a reader that may not need the hashes of the tiles
// to come. Takes effect from the next tile loaded.
void vxlmqxra2_ext_hashing_defer(vxlmqxra2_t *ra, boolean defer);
// Hashes the keys of the tile the last vxlmqxra2_read_get_tiles gave, when it was loaded
// without; call before the next get_tiles. RT_OK, or the hash calculation's error.
int vxlmqxra2_read_hash_tile(vxlmqxra2_t *ra);

// ---- POSIX read path ----

// Sets the reader up for window cnkv's rows; a window it skips (vxlmqxra2_read_skip_overflow)
// gives it none.
void vxlmqxrp2_read_config_memtransfer(vxlmqxra2_t *ra, vxlmdlq_cnkv_t *cnkv, boolean skipped);
int vxlmqxrp2_read_prepare_tiles(vxlmqxra2_t *ra);
ub4 vxlmqxrp2_read_wait_for_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *progress,
                                 vxlmqxra2_tile_t *tile);
void vxlmqxrp2_read_release_tile(vxlmqxra2_t *ra, vxlmqxra2_tile_t *tile);
ub4 vxlmqxrp2_get_nrows(vxlmqxra2_t *ra, vxlotp_ehs **ehs, ub4 row_offset, ub4 la_rows_togo);
ub1 *vxlmqxrp2_get_length_array(vxlmqxra2_ctx_t *ctx, ub4 p_idx, ub4 col);
