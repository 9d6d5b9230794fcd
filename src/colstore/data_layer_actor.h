// The data-layer actor (receiver of the load protocol's network messages)
// and the promote actor. Both live as long as the data-layer context. Until
// the load path comes, they accept and drop every message.
#pragma once

#include "runtime/actors.h"

vxlocot_ret_t vxlmdla_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
vxlocot_ret_t vxlmdla_prmt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// Drops one message: a network message's payload is freed with it.
void vxlmdla_drop_msg(vxlmrtsa_msg_t *msg);
