// The check of a change message against its transaction table, and the table's shape it reads.
#pragma once

#include <vector>

#include "colstore/versions/transaction_meta.h"

// ---- The table's shape ----

// What the change check needs of the stored data chunks, kept as they come and go rather than
// read from every chunk per message: how many chunks have each column count and, per column,
// each distinct stack (kind, widths, character sets, NULL flags) with how many chunks hold it.
// A removal undoes the addition of the same chunk.

// Counts data chunk c in. False (logged, VXLMDLQT_META_STATUS_CP_ERROR set) when memory runs out:
// the shape no longer covers every chunk, so change processing stops.
bool vxlmdlqt_shape_add(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c);
// As vxlmdlqt_shape_add, but running out of memory leaves the shape as it was (and usable):
// for a change that is refused whole then.
bool vxlmdlqt_shape_try_add(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c);
// Counts data chunk c out; it must have been counted in and be unchanged since.
void vxlmdlqt_shape_remove(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c);
// Data chunks counted in.
ub8 vxlmdlqt_shape_chunks(const vxlmdlqt_meta_t *meta);
// Frees the shape (vxlmdlqt_meta_destroy does).
void vxlmdlqt_shape_destroy(vxlmdlqt_meta_t *meta);

// Whether two stacks hold values alike: well formed, the same headers (kind, width, decimal
// exponent, sign, dictionary) and character sets. NULL flags are a chunk's own and not compared.
bool vxlmdlqt_stacks_alike(const vxlotp_ehs *a, const vxlotp_ehs *b);

// ---- The check ----

// Checks a change message (change chunk u_cnk, by primary key or by row id) against every
// stored chunk of the table, through the table's shape (in time independent of the number of
// chunks), before anything of it is applied: the column count; each column's kind, width,
// decimal exponent, sign, dictionary and character set; NULL bits in a key or row-id column
// only where stored chunks have them too (a key column by key: every one; the row ids by row id:
// never; none while no chunk is stored), in other columns anywhere (a host flags NULLs chunk by
// chunk); a change-type column of one byte a row holding only known change types; every
// column's rows within its buffers, of at most 32 KiB; snapshots in order; no row id named twice in
// one record. Both ways, an integer column of one sign, a decimal one of one exponent, codes of
// one dictionary without subcode and padded strings of one length width and character set (the
// row ids aside; key columns too, their trees widening) may have any width in the message and in
// each stored chunk. True when it fits; *nulls
// then tells, per table column, whether the new versions keep NULL bits (the change's or any stored
// chunk's), and *bytes (may be NULL) the widest width in bytes of each column among the message and
// the stored chunks (for deletes by row id, of each table column among the stored chunks); of
// padded slots, the longest length and the most value bytes of any, the length's bytes in *lws
// (may be NULL; 0 for other kinds).
// Otherwise false, the table untouched, a log line, and VXLMDLQT_META_STATUS_CP_ERROR set, which
// stops later changes and is what the next collection answers.
bool vxlmdlqt_check_change_message(vxlmdlqt_meta_t *meta, const vxlodl_cnk *u_cnk,
                                   const vxlodl_nvhdr *nvhdr, bool by_key, std::vector<ub1> *nulls,
                                   std::vector<ub4> *bytes = nullptr,
                                   std::vector<ub4> *lws = nullptr);
// The finest exponent of table column v's stored chunks when every one of them holds it as a
// lone decimal header; false otherwise. New versions of such a column take it.
bool vxlmdlqt_stored_finest_exponent(const vxlmdlqt_meta_t *meta, ub4 v, sb4 *exp);
// Brings the decimal row images of change message u_cnk (by primary key or by row id) that come
// at another exponent than the table's stored chunks (all at one exponent) to that exponent,
// exactly: a host encodes each chunk and message at its own. Values of up to 8 bytes are
// rescaled where they lie, or in a copy of the message whose column is as wide as they need:
// *taken is then that copy (the caller destroys it, vxlodl_cnk_destroy with vxlmdl_dl_ma()), else
// NULL, u_cnk taken as it is. Columns of other kinds or forms are left to the check. False when a
// value cannot be held at the stored exponent in 8 bytes, or memory runs out: refused as the
// check refuses (vxlmdlqt_refuse_change).
bool vxlmdlqt_take_change_exponents(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                    const vxlodl_nvhdr *nvhdr, bool by_key, vxlodl_cnk **taken);
// Why a message whose records go back below the newest applied snapshot is refused; logged as
// it is, the line operators know.
extern const char vxlmdlqt_changes_in_the_past[];
// Refuses a change message: VXLMDLQT_META_STATUS_CP_ERROR and a WARNING line with why.
void vxlmdlqt_refuse_change(vxlmdlqt_meta_t *meta, const vxlodl_nvhdr *nvhdr, const char *why);
// Gives the vectors of an empty output chunk NULL bits where nulls marks them, and takes them
// from the others (a message's column may flag NULLs it does not hold).
void vxlmdlqt_cnk_keep_nulls(vxlodl_cnk *o_cnk, const std::vector<ub1> &nulls);
