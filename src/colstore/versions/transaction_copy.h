// Row copies between data chunks and temporary column arrays, for the
// change paths and garbage collection of transaction tables.
//
// A temporary array of a vector holds rows of its width back to back; a
// vector whose first encoding may hold NULLs also has a NULL bitmap that
// grows backwards from its base (row i's bit is bit i & 7 of the byte at
// base - i / 8 - 1). Chunk vectors are written in their own layout: with
// NULLs a buffer holds floor(8 * vb_size / (8 * width + 1)) rows and the
// bitmap at its end.
//
// Only fixed-width vectors are copied (widths of whole bytes). Runs on the
// table's owner core.
#pragma once

#include "base/base_types.h"
#include "colstore/chunks/chunk.h"

// Temporary arrays of the vectors of a chunk shape, rows rows each.
typedef struct vxlmdlqt_tmp {
  ub4 nvec;
  ub4 rows;      // capacity
  ub4 *width;    // bytes per vector
  ub4 *lw;       // per vector: vxlmdlqt_stack_part_width of its values
  ub1 *nulls;    // 1 when the vector has a NULL bitmap
  ub1 **data;    // per vector
  ub1 **nullbv;  // per vector: the bitmap's base (its end), or NULL
} vxlmdlqt_tmp_t;

// Arrays for the first nvec vectors of cnk; FNOMEM_VXLOCOT_RET (nothing
// kept), or ERANGE_VXLOCOT_RET for a vector that is not of whole bytes.
vxlocot_ret_t vxlmdlqt_tmp_create(vxlmdlqt_tmp_t *tmp, const vxlodl_cnk *cnk, ub4 nvec, ub4 rows);
void vxlmdlqt_tmp_destroy(vxlmdlqt_tmp_t *tmp);
inline bool vxlmdlqt_tmp_is_null(const vxlmdlqt_tmp_t *t, ub4 v, ub4 r) {
  return t->nullbv[v] != nullptr && ((*(t->nullbv[v] - (r >> 3) - 1) >> (r & 7)) & 1) != 0;
}
void vxlmdlqt_tmp_set_null(vxlmdlqt_tmp_t *t, ub4 v, ub4 r, bool is_null);
inline ub1 *vxlmdlqt_tmp_row(const vxlmdlqt_tmp_t *t, ub4 v, ub4 r) {
  return t->data[v] + static_cast<size_t>(r) * t->width[v];
}
// Makes the (still empty) array of vector v hold values of `bytes` bytes, at least its width,
// and for padded slots (lw not 0) lengths of lw bytes, for dictionary records subcodes of lw
// bytes (0: none): the copies from a chunk widen that vector's values to it.
// FNOMEM_VXLOCOT_RET (the array as it was) when memory runs out.
vxlocot_ret_t vxlmdlqt_tmp_widen(vxlmdlqt_tmp_t *t, ub4 v, ub4 bytes, ub4 lw = 0);

// How a column's values widen. Integers are little-endian, signed or not. A decimal of up to 8
// bytes is a signed little-endian integer, one of 16 or 32 bytes is signed base-10^9 limbs, least
// significant first: its bytes are no integer. A dictionary code (of a layout without subcode) is
// unsigned, the all-ones code the NULL record; its subcode, if any, unsigned too. A padded
// string's slot is its length and bytes, the rest of the slot never read.
enum class vxlmdlqt_widen_kind : ub1 { kSigned, kUnsigned, kDecimal, kDictCode, kPadded };
// The kind of values whose only header is of type and, for integers, sign: decimals, unsigned
// integers, dictionary codes, padded strings, and signed for every other (kinds that never widen).
vxlmdlqt_widen_kind vxlmdlqt_widen_kind_of(vxlotp_etype type, vxlotp_inum_sign sign);
// The kind of the values of a stack, by its top header.
vxlmdlqt_widen_kind vxlmdlqt_stack_widen_kind(const vxlotp_ehs *e);
// The bytes of the length in front of each slot of a one-header padded-string stack (1, 2, 4 or
// 8), 0 for any other stack.
ub4 vxlmdlqt_stack_length_width(const vxlotp_ehs *e);
// The bytes of a value's part besides its main one, which the copies need to widen it: of a
// one-header padded-string stack its length's (vxlmdlqt_stack_length_width), of a one-header
// dictionary stack its records' subcode's (0 without one), 0 for any other stack.
ub4 vxlmdlqt_stack_part_width(const vxlotp_ehs *e);
// The fewest bytes (1, 2, 4 or 8) of a length that tells every length up to value_bytes from the
// all-ones NULL: where slots of one column come behind lengths of several widths, the change
// path keeps them behind this one.
ub4 vxlmdlqt_slot_length_width_for(ub8 value_bytes);
// Writes a value of src_bytes as one of dst_bytes (not fewer) of the same kind, keeping its value:
// an integer's high bytes extend its sign when it is signed, else they are 0; a decimal going
// wide takes the limbs of its value; a dictionary record's code and subcode widen apart (dst_lw
// and src_lw its subcode's bytes, 0 for none), a missing subcode as 0 and the all-ones NULL
// record staying all ones; a padded slot keeps its length and bytes, the rest 0, its length
// rewritten in dst_lw bytes when src_lw differs (both given: the slots' length widths), an
// all-ones length (NULL) as all ones. A padded destination holds at least the source's value
// bytes.
void vxlmdlqt_widen_value(ub1 *dst, ub4 dst_bytes, const ub1 *src, ub4 src_bytes,
                          vxlmdlqt_widen_kind kind, ub4 dst_lw = 0, ub4 src_lw = 0);
// Sets the first nvec columns of cnk, a new chunk without rows, to bytes[v] bytes a value, so
// that rows of narrower chunks can be written into it widened; a column already that wide stays.
// With lws, a padded-string column v takes lengths of lws[v] bytes (0: its own), a dictionary
// column subcodes of lws[v] bytes (without lws: none). False when one is wider (a dictionary
// column's code or subcode), or not of a single integer, decimal, dictionary or padded-string
// header.
bool vxlmdlqt_cnk_widen_columns(vxlodl_cnk *cnk, const ub4 *bytes, ub4 nvec,
                                const ub4 *lws = nullptr);

// Positions the writer of a vector without NULLs at row vec_nrows: the
// rows left in its last buffer (a new buffer taken when it is full; 0 when
// that fails), *row the row's address.
ub4 vxlmdlq_pos_out_vb(vxlodlma_t *ma, vxlodl_vec *vec, ub4 vec_nrows, ub4 rwidth, ub1 **row);
// The same for a vector with NULLs: *nullbv the buffer's end and
// *nullbv_offset the row's index in the buffer.
ub4 vxlmdlq_pos_out_vb_null(vxlodlma_t *ma, vxlodl_vec *vec, ub4 vec_nrows, ub4 rwidth, ub1 **row,
                            ub1 **nullbv, ub4 *nullbv_offset);

// The temporary arrays of the copies below are a vxlmdlqt_tmp_t's data
// (values of each vector) and nullbv (bitmap bases, NULL for a vector
// without NULL bits); the chunk named with them gives the vectors' widths
// and NULL flags, so the arrays must have been made for that shape.

// Appends temporary rows tmp_offset .. tmp_offset + nrows - 1 (values and
// NULL bits) to every vector of o_cnk; its row count grows by nrows.
vxlocot_ret_t vxlmdlqt_meta__copy_tmp_to_cnk(vxlodl_cnk *o_cnk, ub4 nrows, ub1 *const *tmp,
                                             ub1 *const *tmp_nullbv, ub4 tmp_offset,
                                             vxlodlma_t *ma);
// Copies rows i_start .. i_start + n_i - 1 of every vector of i_cnk except
// the rows listed in skip (ascending chunk rows) into the arrays of out (made
// for i_cnk's shape, a vector perhaps widened: its values are widened as
// vxlmdlqt_widen_value does) from out_start on; the rows written. With a layout (the chunk the
// rows go to at last), decimals are brought to its exponents (vxlmdlqt_decimal_shift).
ub4 vxlmdlqt_meta__copy_cnk_to_tmp(const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i, const ub4 *skip,
                                   ub4 n_skip, const vxlmdlqt_tmp_t *out, ub4 out_start,
                                   const vxlodl_cnk *layout = nullptr);
// Whether rows of the first nvec vectors of a copy into b with their values
// and NULL bits: the same widths, and NULL bits in b wherever a has them
// (both chunks having that many vectors). A vector v with narrower[v] set may
// be narrower in a, padded slots also of shorter lengths, dictionary records
// of narrower codes or subcodes (its values are widened on the way, see
// above). Dictionary records as wide are of the same layout in both.
bool vxlmdlqt_cnk_rows_fit(const vxlodl_cnk *a, const vxlodl_cnk *b, ub4 nvec,
                           const ub1 *narrower = nullptr);
// Appends rows i_start .. i_start + n_i - 1 of every vector to o_cnk, as vxlmdlqt_cnk_copy_rows.
vxlocot_ret_t vxlmdlqt_meta__copy_cnk_to_cnk(const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i,
                                             vxlodl_cnk *o_cnk, vxlodlma_t *ma);
// Copies temporary rows i_start .. i_start + n_i - 1 except those in skip
// (ascending temporary rows) of the arrays data (values) and data_nullbv
// (bitmap bases) into out and out_nullbv from out_start on, for every vector
// of cnk, which gives their widths and which of them have NULL bits; the
// rows written. A vxlmdlqt_tmp_t's data and nullbv are such arrays.
ub4 vxlmdlqt_meta__copy_tmp_to_tmp(ub1 *const *data, ub1 *const *data_nullbv, const vxlodl_cnk *cnk,
                                   ub4 i_start, ub4 n_i, const ub4 *skip, ub4 n_skip,
                                   ub1 *const *out, ub1 *const *out_nullbv, ub4 out_start);

// Logs (NOTE, DATA) "Vector %d:" for every vector of cnk and then each of
// the nrows values of its temporary array tmp[v] as a signed 8-byte number
// ("%lld"; narrower values zero-extended). Formatted only when the log cell
// is on.
void vxlmdlqt_meta_print_tmp_data_vec(ub1 *const *tmp, ub4 nrows, const vxlodl_cnk *cnk);

// Reads row r of vector v of a chunk: its address and NULL flag.
const ub1 *vxlmdlqt_cnk_row(const vxlodl_cnk *cnk, ub4 v, ub4 r, bool *is_null);

// Appends one row to vector v of o_cnk at row `at` (value of the vector's
// width, NULL flag). False when a buffer cannot be had.
bool vxlmdlqt_cnk_put(vxlodl_cnk *o_cnk, ub4 v, ub4 at, const ub1 *src, bool is_null,
                      vxlodlma_t *ma);
// Appends rows from .. from + n - 1 of vector v of i_cnk to vector v of o_cnk from row `at` on,
// values and NULL bits, one memory copy for each run that lies in one buffer of both; values of
// a narrower i_cnk are widened (vxlmdlqt_widen_value). False when a buffer cannot be had or
// i_cnk's vector is the wider.
bool vxlmdlqt_cnk_copy_rows(vxlodl_cnk *o_cnk, ub4 v, ub4 at, const vxlodl_cnk *i_cnk, ub4 from,
                            ub4 n, vxlodlma_t *ma);
// Of values copied from stack `from` into stack `to`, both one decimal header of 1, 2, 4 or 8
// bytes or limbs of 16 or 32: the powers of ten they move by (from's exponent less to's), 0 for any
// other pair. The chunks of one column may each be at an exponent of their own; a change's new
// versions take the finest of them, and rows of a coarser chunk are multiplied on the way.
sb4 vxlmdlqt_decimal_shift(const vxlotp_ehs *from, const vxlotp_ehs *to);
// Decimal x moved up by shift (0 to 18) powers of ten, in an integer of `bytes` bytes (the
// minimum left out: NULL rows hold it); false when it does not fit.
bool vxlmdlqt_decimal_shifted(sb8 x, sb4 shift, ub4 bytes, sb8 *out);
// Writes decimal src (ib bytes: 1, 2, 4 or 8, or limbs of 16 or 32) into dst (b bytes, the same
// forms) moved up by shift (0 to 18) powers of ten; a NULL row's value is only widened. False
// when the value does not fit (dst then unwritten).
bool vxlmdlqt_put_decimal_shifted(ub1 *dst, ub4 b, const ub1 *src, ub4 ib, sb4 shift, bool is_null);
// Decimal src (ib bytes, the forms above) times 10^shift (shift < 0: divided, exactly) into dst
// (b bytes); false when that is not exact or does not fit (dst then unwritten).
bool vxlmdlqt_decimal_moved(ub1 *dst, ub4 b, const ub1 *src, ub4 ib, sb4 shift);
// The bytes (1, 2, 4 or 8) that hold every decimal of `bytes` bytes moved up by shift powers of
// ten, 8 when none do (the copy then checks each value); of limbs, 32 (72 digits) once they move.
ub4 vxlmdlqt_decimal_shift_bytes(ub4 bytes, sb4 shift);
// Whether the values of rows from .. from + n - 1 of the first nvec vectors of i_cnk fit o_cnk's
// where o_cnk keeps a decimal column at a finer exponent (vxlmdlqt_decimal_shift).
bool vxlmdlqt_cnk_decimals_fit(const vxlodl_cnk *i_cnk, ub4 from, ub4 n, const vxlodl_cnk *o_cnk,
                               ub4 nvec);
// Sets every vector's row counts and the chunk's to n.
void vxlmdlqt_cnk_set_rows(vxlodl_cnk *o_cnk, ub4 n);
