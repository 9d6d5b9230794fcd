// The timer driver: a timer thread ticks at the base period and posts the
// tick to the timer actor, which sends each registered client a timer event
// on every tick whose number the client's multiple divides.
//
// Only the timer actor, on its core, touches the client lists and the tick
// counter; the thread shares only its run flag and the tick it posts.
#pragma once

#include "runtime/actors.h"
#include "runtime/bootstrap.h"

#define VXLMTIM_MAX_MUL 200u

typedef enum vxlmtim_msg_types {
  VXLMTIM_MSG_TYPES_INVALID = 0x06000000,
  VXLMTIM_MSG_TYPES_REGISTER = 0x06000001,
  VXLMTIM_MSG_TYPES_UNREGISTER = 0x06000002,
  VXLMTIM_MSG_TYPES_TIMER_EVENT = 0x06000003,
  VXLMTIM_MSG_TYPES_END = 0x07000000,
} vxlmtim_msg_types;

typedef struct vxlmtim_ctx {
  vxlmrtsa_id_t timer_actor_vxlmtim_ctx;
  ub4 timer_period_vxlmtim_ctx;  // microseconds
  boolean core_binding_flag_ctx;
  ub4 core_id_ctx;
} vxlmtim_ctx_t;

typedef struct vxlmtim_timer_client {
  vxlmrtsa_id_t client_id;
  struct vxlmtim_timer_client *next_vxlmtim_timer_client;
} vxlmtim_timer_client;

extern ub4 vxlmtim_timer_period;
extern boolean vxlmtim_core_binding_flag;
extern ub4 vxlmtim_core_id;
extern vxlgrtb_module_t vxlmtim_module;

void vxlmtim_bootstrap(ub4 timer_period, boolean bind_flag, ub4 *core_list, ub4 core_list_length);
rt_error_t vxlmtim_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmtim_module_shutdown(void *ctx);
vxlmrtsa_id_t vxlmtim_get_timer_actor();
ub4 vxlmtim_get_base_period();
vxlocot_ret_t vxlmtim_timer_actor(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
rt_error_t vxlmtim_register_callback(vxlmrtsa_id_t client_id, ub4 timer_period);
rt_error_t vxlmtim_unregister_callback(vxlmrtsa_id_t client_id, ub4 timer_period);
void vxlmtim_notify_clients(vxlmrtsa_id_t timer_actor_id);
rt_error_t vxlmtimi_start_timer(ub4 timer_period, vxlmrtsa_id_t timer_actor_id,
                                boolean core_binding_flag, ub4 core_id);
rt_error_t vxlmtimi_stop_timer();
rt_error_t vxlmtimp_platform_start_timer(ub4 timer_period, vxlmrtsa_id_t timer_actor_id,
                                         boolean core_binding_flag, ub4 core_id);
rt_error_t vxlmtimp_platform_stop_timer();
void *vxlmtimp_timer_thread(void *arg);
