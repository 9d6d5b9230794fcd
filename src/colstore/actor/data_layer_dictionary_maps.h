// Dictionary maps of a load job: the map of each global dictionary, built from its map packets
// as they arrive, and its application to the codes of a chunk's dictionary vectors.
#pragma once

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/chunks/chunk.h"
#include "colstore/chunks/load_protocol.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"
#include "types/encoding.h"

// The maps container of a load job (did -> map), lock core 0.
vxlocot_ret_t vxlmdlj_maps_create(vxlmutmc_t **maps);
// Destroys every map in the container and the container; NULL accepted.
void vxlmdlj_maps_destroy(vxlmutmc_t *maps);
// A MAP packet for a dictionary this job has not seen / has seen. The
// packet is the map's (released with it) only when OK_VXLOCOT_RET is
// returned; otherwise it stays the caller's and the map is unchanged.
vxlocot_ret_t vxlmdlj_add_dmap(vxlmdlj_ctx_des_t *ctx, vxlodl_nmhdr *nhdr, vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmdlj_dmap_add(vxlmdlj_dmap_t *dmap, vxlodl_nmhdr *nmhdr, vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmdlj_dmap_create(vxlmdlj_dmap_t **dmap, vxlodl_nmhdr *first, vxlmrtsa_msg_t *orig);
vxlocot_ret_t vxlmdlj_dmap_append_ainf(vxlmdlj_dmap_t *dmap, vxlodl_cnk_ainf_t *ainf);
// Releases every packet of the map and the map; the number released.
ub4 vxlmdlj_dmap_destroy(vxlmdlj_dmap_t *dmap);
// Remaps every global-dictionary vector of cnk with a map; ERANGE_VXLOCOT_RET
// when a code has no entry in its map or the map is incomplete (the chunk
// may then be partly remapped).
vxlocot_ret_t vxlmdlj_dmap_apply(vxlmutmc_t *maps, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlj_dmap_apply_vec(vxlmdlj_dmap_t *dmap, vxlodl_vec *vec, vxlotp_eh_dict *dictw);
