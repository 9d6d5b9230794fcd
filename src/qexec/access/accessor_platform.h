// The accessors' platform layer on POSIX, and key hashing.
//
// The accessors are written against a platform with per-core scratch memory and data-movement
// engines: tiles are prepared, filled while the accessor waits, written out, and hardware
// engines may partition by key. On POSIX, tiles point into chunks or are filled by plain copies,
// the data-movement hooks are empty, and there is no hardware partitioning: its hooks stop the
// process (no plan reaches them: setting the extension up is refused).
//
// Key hashing fills the HASH column of a READ accessor's tile: per row, the hash of the key
// columns folded in key order (CRC-32C, a 64-bit wyhash-style mix, or nothing).
// Threads: per accessor, on the task actor's core.
#pragma once

#include "qexec/access/relation_accessor.h"

void vxlmqxrp2_setup();
void vxlmqxrp2_dms_cleanup();
void vxlmqxrp2_master_config_memtransfer(vxlmqxrm2_t *master, boolean is_varlen);
void vxlmqxrp2_read_trigger_memtransfer_cnkv(vxlmqxra2_t *ra, boolean is_varlen);
void vxlmqxrp2_read_length_array(vxlmqxra2_t *ra);
void vxlmqxrp2_release_length_array(vxlmqxra2_t *ra);
void vxlmqxrp2_write_prepare_tiles(vxlmqxra2_t *ra);
// A free tile from the accessor's ring, null when none is free.
vxlmqxra2_tile_t *vxlmqxrp2_get_columns(vxlmqxra2_t *ra);
void vxlmqxrp2_write_data(vxlmqxra2_t *ra, const void *dmem_addr, void *dram_addr, ub8 sz);
// As vxlmqxrp2_write_data for values a later task reads, not this one: past a few KiB the bytes
// go to memory with streaming stores, which do not read the destination's lines first, and are
// fenced before the call returns.
void vxlmqxrp2_write_data_stream(vxlmqxra2_t *ra, const void *dmem_addr, void *dram_addr, ub8 sz);
void vxlmqxrp2_write_enqueue_tile(vxlmqxra2_t *ra, vxlmqxra2_tile_t *tile);
void vxlmqxrp2_write_cleanup(vxlmqxra2_t *ra);
void vxlmqxrp2_write_wait_for_done(vxlmqxra2_t *ra);
void vxlmqxrp2_clear_event(vxlmqxra2_t *ra, vxlmqxra2_tile_t *tile);
// Hardware partitioning: each stops the process (UNIMPLEMENTED panic). Guards only.
[[noreturn]] void vxlmqxrp2_hwpart_init(vxlmqxra2_t *ra);
[[noreturn]] void vxlmqxrp2_hwpart_read_get_tiles(vxlmqxra2_t *ra);
[[noreturn]] void vxlmqxrp2_hwpart_read_commit(vxlmqxra2_t *ra);
[[noreturn]] void vxlmqxrp2_hwpart_config_memtransfer(vxlmqxra2_t *ra);
[[noreturn]] void vxlmqxrp2_hwpart_finalize(vxlmqxra2_t *ra);
[[noreturn]] void vxlmqxrp2_hwpart_get_next_part_p(vxlmqxra2_t *ra);

// ---- Key hashing ----

// Bits of one hash value of a function: 64 for the functions whose fold writes 64-bit hashes
// (WYHASH64 and MOD), 32 for CRC32 and NOHASH.
ub4 vxlmqxra2_hash_width_bits(vxloqc_hash_fn_type hash_fn);

typedef int (*vxlmqxra2_utils_calculate_hash_fptr_t)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,
                                                     ub4 n_rows, ub4 column_width_bits,
                                                     const vxlotp_eh *eh, ub1 *wstrbuf,
                                                     ub8 wstrbuf_size);
// Fold one key column into the hash column. RT_OK, or RT_ERR_NOTIMPLEMENTED (logged, hash
// column untouched) for a key no hash kernel takes: an invalid dictionary layout, a fixed width
// without kernel, variable-length lengths of a width other than 1, 2, 4 or 8 bytes, an unknown
// character set.
int vxlmqxra2_utils_calculate_crc32(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows,
                                    ub4 column_width_bits, const vxlotp_eh *eh, ub1 *wstrbuf,
                                    ub8 wstrbuf_size);
int vxlmqxra2_utils_calculate_wyhash64(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows,
                                       ub4 column_width_bits, const vxlotp_eh *eh, ub1 *wstrbuf,
                                       ub8 wstrbuf_size);
int vxlmqxra2_utils_calculate_fakehash(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 n_rows,
                                       ub4 column_width_bits, const vxlotp_eh *eh, ub1 *wstrbuf,
                                       ub8 wstrbuf_size);
// Floating keys hash by value, so that keys that compare equal hash alike: whether stack e holds
// FLOAT or DOUBLE values, which vxlmqxra2_canonical_floats rewrites before their bits are hashed
// (-0.0 as +0.0, every NaN as one quiet NaN), n values at data in place. Every path that hashes
// a key (the readers of both accessor versions, the operators hashing their own tiles) asks these.
bool vxlmqxra2_floating_key(const vxlotp_ehs *e);
void vxlmqxra2_canonical_floats(ub1 *data, ub4 n, const vxlotp_ehs *e);
// Folds one key of a tile (key_col, of stack e) into its hash column for n_rows rows under
// hash_fn: every hash of a tile's keys goes through here, so that the readers and the
// operators hashing their own tiles agree. A fixed-width key with NULLs (the kernels zero NULL
// rows in place) and a floating key (-0.0 as +0.0, every NaN as one) are hashed from key_copy,
// a tile's worth of the key's values (null: in place, floats as they are); a collated
// variable-length key hashes through its collation's weight strings in wstrbuf. RT_OK, or the
// refusal of the fold (logged): an unknown hash function or a key no kernel takes.
int vxlmqxra2_hash_fold_key(vxloqc_hash_fn_type hash_fn, vxlmqx_col_t *hashcol,
                            const vxlmqx_col_t *key_col, const vxlotp_ehs *e, ub4 n_rows,
                            ub1 *key_copy, boolean collated, ub1 *wstrbuf, ub8 wstrbuf_size);
// As vxlmqxra2_hash_fold_key for a tile's first key: the hash column's first n_rows entries
// become the key's hashes from 0 whatever they held (a fixed-width key's hashes are stored
// without a read of the column), so the caller need not zero them.
int vxlmqxra2_hash_first_key(vxloqc_hash_fn_type hash_fn, vxlmqx_col_t *hashcol,
                             const vxlmqx_col_t *key_col, const vxlotp_ehs *e, ub4 n_rows,
                             ub1 *key_copy, boolean collated, ub1 *wstrbuf, ub8 wstrbuf_size);
// The bytes of the unsigned integer by whose kernel vxlmqxra2_hash_fold_key folds a key of stack
// e as it stands, under either hash function: 1, 2, 4 or 8 for a fixed-width integer without
// NULLs, whose hash vxlmpr_hash_fold_key of that unsigned width gives too; 0 for a key it folds
// in any other way (NULL rows zeroed first, floats made canonical, dictionary codes, decimals,
// strings). A path that hashes a key itself asks this, so it never hashes a key the reader's
// fold would treat otherwise.
ub4 vxlmqxra2_hash_key_int_bytes(const vxlotp_ehs *e);
// Bytes of the weight-string buffer through which a padded-string key of stack e is hashed:
// room for the weight string of a whole slot under the key's character set (even, as the
// collations write weights in pairs); 0 for a key of another form or an unknown character set.
// The readers and an operator hashing its own tiles size it alike, so their hashes agree.
ub8 vxlmqxra2_padded_key_wstr_bytes(const vxlotp_ehs *e);
// Bytes of the weight-string buffer a key of stack e is hashed through, even: a padded key's as
// above; a variable-length key hashed under its collation (collated), room for the whole weight
// string of its longest value, at most 64 KiB (a buffer cut short would give every key that
// begins alike one hash, so only longer weight strings are cut, which keeps equal keys' hashes
// equal); 0 for a key without a known character set. The readers and an operator hashing its
// own tiles size it alike, so their hashes agree.
ub8 vxlmqxra2_key_wstr_bytes(const vxlotp_ehs *e, bool collated);
// The hash column (slot col) of the tile for n_selrows rows, keys in key order; ehs are the
// current window's stacks per slot. The status of the first key refused.
// The reader hands its hashing and key extensions and its key copy (see read_accessor.h).
int vxlmqxrp2_posix_hash_calculation(vxlmqxra2_t *ra, const vxlmqxra2_ext_hashing_t *hash,
                                     const vxlmqxra2_ext_keys_t *keys, ub1 *key_copy,
                                     vxlmqxra2_tile_t *tile, vxlotp_ehs **ehs, ub4 n_selrows,
                                     ub4 col);
