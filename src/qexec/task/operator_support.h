// Helpers every operator of this layer shares: the operator allocator handed to the encoding
// library, zeroed blocks with a size cap, the plan encodings the encoding library can turn
// into stacks, the names of plan operations, and the read loop over a version-2 input.
#ifndef VXL_QEXEC_OPERATOR_SUPPORT_H
#define VXL_QEXEC_OPERATOR_SUPPORT_H

#include <cstddef>

#include "base/allocator_interface.h"
#include "base/base_types.h"
#include "qexec/access/read_accessor.h"
#include "qexec/task/operator.h"
#include "runtime/scratch_alloc.h"
#include "types/encoding.h"
#include "types/plan_encodings.h"

// The largest block an operator asks for. Allocators take a 32-bit size and add the 8 spare
// bytes and their alignment to it; under this cap none of those sums passes 32 bits, so an
// oversized request gets null instead of a truncated block or an out-of-memory stop.
constexpr ub8 kVxlmqxopMaxBlock = 0xFFFFFF00u;

// The operator allocator (passed as `args`) as the encoding library's allocator interface:
// blocks live as long as that allocator, which is reset as a whole, so free gives nothing back.
vxlocot_ret_t vxlmqxop_ma_alloc(void **buf, size_t size, vxlodlma_args_t args, boolean);
vxlocot_ret_t vxlmqxop_ma_free(void *buf, vxlodlma_args_t args);

// A zeroed block of `size` bytes and 8 spare ones (readers of a whole last word stay inside),
// or null when the allocator has none or `size` is over the cap.
void *vxlmqxop_zalloc(vxlmrtms_t *al, ub8 size, const char *tag, ub1 align = 8);

// The record of input ref's column of plan column id colid (the first with that id), or null
// when ref does not carry it; vxlmqxop_input_slot: its tile slot, or kVxlmqxopNoSlot. Every
// operator finds an input column so; the task's wiring settles the slots (a DMEM ring's reader
// shows its writer's columns at them).
const vxlmqxop_args_in_col_t *vxlmqxop_input_col(const vxlmqxop_args_ra_t *ref, ub4 colid);
constexpr ub4 kVxlmqxopNoSlot = ~0u;
ub4 vxlmqxop_input_slot(const vxlmqxop_args_ra_t *ref, ub4 colid);

// The collation a key of plan encoding e hashes and compares under: 0 for bytes (no encoding,
// not variable-length, or binary), else the collation id the encoding names. False, with that
// id in *coll, when this node does not know the collation.
bool vxlmqxop_plan_key_collation(const vxloqc_enc_t *e, ub4 *coll);

// Whether the encoding library can turn this plan encoding into a stack (it stops the process
// on the others): the typed encodings and a dictionary of a known width.
bool vxlmqxop_plan_enc_convertible(const vxloqc_enc_t *e);

// Whether the task of plan operator op reads its inputs partition by partition (a hash join's
// table is one partition's). False, with one line naming `what` and the task's granularity, when
// it does not.
bool vxlmqxop_task_reads_partitions(const vxloqc_phyopt_t *op, const char *what);

// The status bits of a kernel's result (vxlmqxop_status_from_kernel). A result that ends the
// query with ERROR also writes one line, through the rate-limited log: "<op> (operator <id>):
// <what> <item> failed (kernel result <r>)", so that no query ends with ERROR unexplained.
vxlmqxop_status_t vxlmqxop_kernel_status(const vxlmqxop_args_t *a, const char *op, const char *what,
                                         ub4 item, ub4 kernel_result);

// Whether a string column whose chunk stack is `actual` is read under the collation the plan's
// stack `planned` names. The kernels compare, hash and order a string under the collation of
// each tile's own header, so a chunk of another collation would be answered under that one:
// every reader of a string asks this at each new chunk encoding. True when the plan names no
// collation this node knows (a reader that needs the plan's refuses an unknown one at set-up),
// the chunk names the same id, or an id the registry maps to the same collation.
bool vxlmqxop_is_collation_planned(const vxlotp_ehs *planned, const vxlotp_ehs *actual);
// The same for a planned collation id (0: none).
bool vxlmqxop_is_collation_id_planned(ub4 want, const vxlotp_ehs *actual);

// The stack of a plan encoding, or null when there is no encoding or the encoding library
// cannot build one for it. bits_ok: a plan's NO_ENC (a bit column) counts as convertible.
// Every operator turns plan encodings into stacks through this, never the library directly;
// a string encoding's collation is loaded then, before any kernel reads it.
vxlotp_ehs *vxlmqxop_plan_enc_stack(const vxloqc_enc_t *e, vxlodlma_t *ma, bool bits_ok = false);

// How vxlmqxop_op_name names an operation.
typedef enum vxlmqxop_op_words {
  VXLMQXOP_OP_WORDS_CODE,       // the plan's code: "SM", "COSTR", "LIKE", "CAST_INT"
  VXLMQXOP_OP_WORDS_AGGREGATE,  // the five aggregates in words: "SUM", "COUNT of strings"
} vxlmqxop_op_words;

// The name of plan operation op in log lines, in the given words; an operation without such
// words by its code, and "an unknown operation" for a code past the last.
const char *vxlmqxop_op_name(ub4 op, vxlmqxop_op_words words = VXLMQXOP_OP_WORDS_CODE);

struct vxlmqxra2;

// Whether output column pos of a version-2 writer holds values of stack e as its tiles were laid
// out from the plan: NULL bits where e has NULLs, at least e's width where e is of fixed width.
// When it does not, one line names the operator (`what`, id from args) and the column.
bool vxlmqxop_out_col_holds(const vxlmqxop_args_t *args, const char *what,
                            const struct vxlmqxra2 *out, ub4 pos, const vxlotp_ehs *e);

// Rows of a copy of `in` (from its current row, at most nrows) into tile column `out` whose
// values fit out's value buffer. A fixed-width column's tiles hold their rows, so nrows; a
// variable-length one brings its input's bytes, which the plan's widths of the two sides need
// not bound alike: the rows before the first whose bytes pass out's len_data_vxlmqx_col. 0
// when not even the first row fits, or no kernel reads in's lengths: one line names the
// operator (`what`, id from args) and output column pos.
ub4 vxlmqxop_rows_that_fit(const vxlmqxop_args_t *args, const char *what, const vxlmqx_col_t *in,
                           const vxlmqx_col_t *out, ub4 pos, ub4 nrows);

// Whether inputs paired row by row are out of step when one of them yields the end of its
// unit: another still holding rows (pending, one count per input) would have them sent unpaired
// or lost. True with one line naming the operator (`what`, id from args) and the counts.
bool vxlmqxop_inputs_out_of_step(const vxlmqxop_args_t *args, const char *what, const ub4 *pending,
                                 ub4 nin);

// The read loop of an operator's produce over its version-2 input `in`: tiles are taken until
// one says yield, and the call returns the status its steps gathered. Each tile:
//   - its flags, when set, go to on_flags first: a partition's end (flush_out), new encodings
//     and a new partition (reset_state), in the order and under the guards the operator keeps;
//   - a yield tile goes to on_yield, any other to on_rows. on_yield decides what becomes of the
//     yield tile: left uncommitted, the next call reads it again. An operator that takes the
//     yield tile's rows (and the flush after them) passes its on_rows there too;
//   - once the operator has failed, every tile adds ERROR to the status: its steps skip their
//     work, but the loop still reads on to the yield, which ends the call;
//   - every tile but the yield is committed.
// tile (and info, when not null) is where the current tile's columns (and read info) are kept,
// for an operator whose steps find them in its state. on_flags, on_yield and on_rows are
// called as f(vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status); failed() says whether
// the operator has failed.
template <typename OnFlags, typename OnYield, typename OnRows, typename Failed>
vxlmqxop_status_t vxlmqxop_read_loop(vxlmqxra2_t *in, vxlmqx_col_t **tile,
                                     vxlmqxra2_read_info_t **info, OnFlags &&on_flags,
                                     OnYield &&on_yield, OnRows &&on_rows, Failed &&failed) {
  vxlmqxop_status_t status = VXLMQXOP_STATUS_HAS_MORE;
  for (;;) {
    vxlmqxra2_read_info_t *i = vxlmqxra2_read_get_tiles(in, tile);
    if (info != nullptr) *info = i;
    if (i->flags_set_vxlmqxra2_read_info) on_flags(i, &status);
    // Read before on_yield: a commit there recycles the read info with its tile.
    const bool yield = i->yield_vxlmqxra2_read_info;
    if (yield)
      on_yield(i, &status);
    else
      on_rows(i, &status);
    if (failed()) status |= VXLMQXOP_STATUS_ERROR;
    if (yield) return status;
    vxlmqxra2_read_commit(in);
  }
}

// The on_yield of an operator that leaves the yield tile uncommitted, for its next call to read
// again.
inline void vxlmqxop_read_keep_yield_tile(vxlmqxra2_read_info_t *, vxlmqxop_status_t *) {}

// A partition's start for an operator that holds what it gathers until a flush (a table of
// groups, aggregated values): start() runs and *held is set, unless something is held already.
// Reading by chunk windows reports partition bounds without a flush, and starting again there
// would drop what was gathered so far (the flush at the end writes it all).
template <typename Start>
void vxlmqxop_read_start_unless_held(boolean *held, Start &&start) {
  if (*held) return;
  start();
  *held = TRUE;
}

#endif  // VXL_QEXEC_OPERATOR_SUPPORT_H
