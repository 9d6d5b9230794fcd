#include "colstore/data_layer_actor.h"

void vxlmdla_drop_msg(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
}

vxlocot_ret_t vxlmdla_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmdla_drop_msg(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdla_prmt_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmdla_drop_msg(msg);
  return OK_VXLOCOT_RET;
}
