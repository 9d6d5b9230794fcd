// Data-layer jobs: the two long-lived jobs of the data-layer context, cleanup and change receive
// (a troupe of one actor per worker core each, the data-layer actor as parent), the load jobs (a
// troupe of deserializers, one per worker core, that turn a relation's data packets into chunks
// and collect dictionary maps) and the re-encode job (one actor that rewrites global-dictionary
// codes through those maps).
//
// What every job shares is in data_layer_job_support.h; the jobs and the dictionary maps have a
// file each: data_layer_cleanup, data_layer_change_receive, data_layer_deserializers,
// data_layer_dictionary_maps and data_layer_re_encode. This file starts the context's jobs when
// the data layer boots and frees what its jobs hold when it stops.
#pragma once

#include "colstore/actor/data_layer_change_receive.h"
#include "colstore/actor/data_layer_cleanup.h"
#include "colstore/actor/data_layer_deserializers.h"
#include "colstore/actor/data_layer_dictionary_maps.h"
#include "colstore/actor/data_layer_job_support.h"
#include "colstore/actor/data_layer_re_encode.h"
#include "colstore/store/data_layer_state.h"

// Starts the context's cleanup and change-receive jobs, parented by its data-layer actor. On
// failure the job made first is gone too (its actors killed), both are NULL and the failing
// step's status is returned.
vxlocot_ret_t vxlmdlj_ctx_jobs_start(vxlmdl_ctx *ctx);
// At shut-down, before the context goes: frees the loads and remaps still running (each with the
// relation it was building and its maps), the change-propagation job and the two long-lived jobs.
// Their actors went with the runtime's.
void vxlmdlj_ctx_jobs_destroy(vxlmdl_ctx *ctx);
