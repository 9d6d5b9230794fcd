#include "control/ha_module.h"

#include <errno.h>
#include <time.h>

#include <cstring>

#include "base/assertions.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "control/monotonic_clock.h"
#include "control/network_send.h"
#include "runtime/jobs.h"
#include "runtime/mailbox.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"
#include "runtime/platform.h"
#include "runtime/timer.h"

namespace {

boolean ha_bind = FALSE;
ub4 ha_core = 0xFFFFFFFFu;

// The heartbeat thread's platform slot is the third service slot: worker
// cores + 2.
constexpr ub4 kHeartbeatSlotOffset = 2;
// Heartbeat payload without child ids: event, vxloha_heartbeat, own id.
constexpr ub4 kHeartbeatBase = VXLOHA_HEARTBEAT_MSG_SIZE - VXLOMSG_HDR_SIZE;
// num_nodes is one byte and counts this node too.
constexpr ub4 kMaxListedChildren = 254;

boolean is_active(const vxlmha_ctx_t *ctx) {
  return __atomic_load_n(&ctx->vxlmhab_ha_active, __ATOMIC_ACQUIRE);
}

void set_active(vxlmha_ctx_t *ctx, boolean on) {
  __atomic_store_n(&ctx->vxlmhab_ha_active, on, __ATOMIC_RELEASE);
}

vxlmha_ctx_t *ctx_of(void **args) {
  if (args != nullptr && *args != nullptr) return static_cast<vxlmha_ctx_t *>(*args);
  return vxlmha_get_ctx();
}

ub4 read_u4(const ub1 *p) {
  ub4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

ub2 read_u2(const ub1 *p) {
  ub2 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

void release(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
}

// Writes a 40-byte event from this node into pay.
void fill_event(ub1 *pay, ub4 type, ub4 node, ub4 domain, ub4 state) {
  vxloha_HA_event_t ev;
  memset(&ev, 0, sizeof(ev));
  ev.event_type_vxloha_HA_event = type;
  ev.send_node_config_vxloha_HA_event.node_id = node;
  ev.send_node_config_vxloha_HA_event.domain_id = domain;
  ev.send_node_config_vxloha_HA_event.state = state;
  memcpy(pay, &ev, sizeof(ev));
}

void print_children(const vxlmha_ctx_t *ctx) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "Children heartbeat status list:");
  for (const vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx; c != nullptr;
       c = c->next)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "%hu: %s", c->child_node_id,
                c->heartbeat_received == VXLMHA_HEARTBEAT_RECEIVED ? "RECEIVED" : "CLEARED");
}

void free_children(vxlmha_ctx_t *ctx) {
  vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx;
  while (c != nullptr) {
    vxlmha_child_entry_t *next = c->next;
    vxlmrtm_free(c);
    c = next;
  }
  ctx->children_heartbeats_vxlmha_ctx = nullptr;
}

// A DOMAIN node's heartbeat to the VISK: 0, or 2 without a send buffer.
int send_domain_heartbeat(vxlmha_ctx_t *ctx) {
  ub4 node = vxlmrt_get_node_id();
  ub4 domain = vxlmrt_get_domain_id();
  ub4 k = 0;
  for (const vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx; c != nullptr;
       c = c->next)
    if (c->heartbeat_received == VXLMHA_HEARTBEAT_RECEIVED && k < kMaxListedChildren) ++k;
  ub4 len = kHeartbeatBase + 2 * k;
  void *nw_msg;
  void *payload;
  vxlmrtnw_get_snd_buf(len, &nw_msg, &payload);
  if (payload == nullptr) return 2;
  auto *pay = static_cast<ub1 *>(payload);
  fill_event(pay, VXLON_HA_HEARTBEAT, node, domain, VXLON_STATE_ACTV);
  vxloha_heartbeat_t hb;
  hb.domain_id_vxloha_heartbeat = static_cast<ub2>(domain);
  hb.flag_vxloha_heartbeat = VXLOHA_POS_LIST;
  hb.num_nodes_vxloha_heartbeat = static_cast<ub1>(k + 1);
  memcpy(pay + VXLOHA_EVENT_PAYLOAD, &hb, sizeof(hb));
  ub4 at = VXLOHA_EVENT_PAYLOAD + sizeof(hb);
  ub2 self = static_cast<ub2>(node);
  memcpy(pay + at, &self, sizeof(self));
  at += sizeof(self);
  ub4 listed = 0;
  for (const vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx;
       c != nullptr && listed < k; c = c->next) {
    if (c->heartbeat_received != VXLMHA_HEARTBEAT_RECEIVED) continue;
    memcpy(pay + at, &c->child_node_id, sizeof(c->child_node_id));
    at += sizeof(c->child_node_id);
    ++listed;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HAB: %s: %u,%hu", "POSITIVE", domain,
                c->child_node_id);
  }
  if (vxlmha_send_to_visk(nw_msg, len) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "Could not send heartbeat to VISK");
    vxlmrtm_free_nw(nw_msg);
  }
  if (ctx->children_heartbeats_vxlmha_ctx != nullptr) {
    for (vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx; c != nullptr; c = c->next)
      c->heartbeat_received = VXLMHA_HEARTBEAT_CLEARED;
    print_children(ctx);
  }
  return 0;
}

// Any other level: the bare event to the parent node; 0, or 1 without a buffer.
int send_parent_heartbeat(vxlmha_ctx_t *ctx) {
  ub4 node = vxlmrt_get_node_id();
  ub4 domain = vxlmrt_get_domain_id();
  void *nw_msg;
  void *payload;
  vxlmrtnw_get_snd_buf(VXLOHA_EVENT_SIZE, &nw_msg, &payload);
  if (payload == nullptr) return 1;
  fill_event(static_cast<ub1 *>(payload), VXLON_HA_HEARTBEAT, node, domain, VXLON_STATE_ACTV);
  ub2 parent = ctx->parent_node_id_vxlmha_ctx;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "EP: send my heartbeat to %hu,%hu",
              static_cast<ub2>(domain), parent);
  if (vxlmha_send_to_vexal_node(nw_msg, VXLOHA_EVENT_SIZE, static_cast<ub2>(domain), parent) !=
      RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "Could not send heartbeat to parent Vexal node");
    vxlmrtm_free_nw(nw_msg);
  }
  return 0;
}

int send_heartbeat(vxlmha_ctx_t *ctx) {
  return vxlmrt_get_level() == VXLON_LEVEL_DOMAIN ? send_domain_heartbeat(ctx)
                                                  : send_parent_heartbeat(ctx);
}

// Acts on one HA event of avail readable bytes (at least 40), CONN_ACTIVE
// aside; the caller releases the message.
void handle_event(vxlmha_ctx_t *ctx, const ub1 *ev, ub4 avail) {
  ub4 type = read_u4(ev);
  ub4 sender_node = read_u4(ev + offsetof(vxloha_HA_event_t, send_node_config_vxloha_HA_event));
  ub2 value = read_u2(ev + offsetof(vxloha_HA_event_t, send_node_config_vxloha_HA_event));
  vxlon_level level = vxlmrt_get_level();
  switch (type) {
    case VXLON_HA_HEARTBEAT:
      if (level == VXLON_LEVEL_DOMAIN) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HAB: Got heartbeat from %u", sender_node);
        for (vxlmha_child_entry_t *c = ctx->children_heartbeats_vxlmha_ctx; c != nullptr;
             c = c->next)
          if (c->child_node_id == sender_node) c->heartbeat_received = VXLMHA_HEARTBEAT_RECEIVED;
        print_children(ctx);
      } else {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                    "HA: Received HB at EP. Might not be a right configuration.");
      }
      break;
    case VXLON_HA_PEER_NW_ACT: {
      vxlmrtsa_id_t query = vxlgrtnc_get_module_actor(VXLGRTB_MODULE_QX);
      if (query == 0) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "Query actor cannot be NULL");
        break;
      }
      // The count comes from outside: the ids read are bounded by the bytes
      // at hand and by what an internal notice can carry.
      ub4 count = avail >= VXLOHA_NOTICE_IDS_OFFSET ? read_u4(ev + VXLOHA_EVENT_PAYLOAD) : 0;
      ub4 fit = avail >= VXLOHA_NOTICE_IDS_OFFSET ? (avail - VXLOHA_NOTICE_IDS_OFFSET) / 2 : 0;
      if (fit > VXLOHA_NOTICE_MAX_IDS) fit = VXLOHA_NOTICE_MAX_IDS;
      if (count > fit) count = fit;
      for (ub4 i = 0; i < count; ++i)
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "fence of lid got at ha actor is %d",
                    static_cast<int>(read_u2(ev + VXLOHA_NOTICE_IDS_OFFSET + 2 * i)));
      vxlmrtsa_msg_t down;
      vxlmrtsa_msg_init(&down, VXLMQXQ_MSG_TYPE_NODES_DOWN, nullptr, nullptr, nullptr);
      vxlmrtsa_msg_send(ctx->heartbeat_actor_vxlmha_ctx, query, &down);
      break;
    }
    case VXLON_HA_SHUTDOWN:
      // Not taken by the cores, it becomes the control thread's stop request, which sends it
      // again until they take it.
      if (vxlmrtj_send_shutdown_msg() != RT_OK) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                    "The cluster manager's shut-down could not be handed to the cores: it is "
                    "sent again");
        vxlcrt_request_stop();
      }
      vxlmrtpa_send_to_control(VXLGRTT_MBOX_SHUTDOWNA9, 0, nullptr);
      break;
    case VXLON_HA_PARENT_NODE_ID:
      if (level == VXLON_LEVEL_LEAF) {
        ctx->parent_node_id_vxlmha_ctx = value;
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HAB: got parent node id %hu", value);
      } else {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                    "HAB: I am a domain node. I cannot handle PARENT_NODE_ID msg");
      }
      break;
    case VXLON_HA_EP_NODE_IDS:
      if (level == VXLON_LEVEL_DOMAIN) {
        auto *child =
            static_cast<vxlmha_child_entry_t *>(vxlmrtm_calloc(1, sizeof(vxlmha_child_entry_t)));
        if (child == nullptr) {
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: No memory to manage node %u", value);
          break;
        }
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HAB: Got node to manage: %u", value);
        child->child_node_id = value;
        child->heartbeat_received = VXLMHA_HEARTBEAT_CLEARED;
        child->next = ctx->children_heartbeats_vxlmha_ctx;
        ctx->children_heartbeats_vxlmha_ctx = child;
      }
      break;
    case VXLON_HA_CLID:
      // The control thread sets the id when the peer list names this node; the same id again
      // is no change.
      if (vxlmrtnw_get_clid() != value && vxlmrtnw_set_clid(value) == RT_ERR_INCONSISTENT)
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_HA_COMP,
                    "HAB: Attempt to change the clid to %u without rebooting", value);
      break;
    case VXLON_HA_REQ_HWINFO: {
      vxlgrthw_hwinfo_t info;
      memset(&info, 0, sizeof(info));
      info.dram_bw = vxlmrt_get_dram_bandwidth();
      info.dbcore_clock_speed = vxlmrt_get_dbcore_frequency();
      info.dram_heap_size = vxlmrtm_get_heap_size();
      info.nw_heap_size = vxlmrtm_get_heap_nw_size();
      info.dmem_size = vxlmrtm_get_user_dmem_size();
      // The advertisement has one byte for the core count: a larger node
      // advertises 255 rather than a wrapped-around count.
      ub4 cores = vxlmrt_get_num_cores();
      if (cores > 255) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP,
                    "HAB: node has %u worker cores; it advertises 255", cores);
        cores = 255;
      }
      info.nr_cores = static_cast<ub1>(cores);
      if (vxlmrtpa_send_to_control(VXLGRTT_MBOX_HW_INFO, sizeof(info), &info) != RT_OK)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: Could not send the hardware information");
      break;
    }
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "MA: Unknown HA event.");
      break;
  }
}

void sleep_step() {
  vxlmrtpt_nsleep(VXLMHAB_THREAD_STEP_US * 1000u);
}

// The heartbeat period is kept by this clock, not by counting steps: time
// spent on messages does not stretch it, and clock changes do not bend it.
ub8 monotonic_ns() {
  return vxlcrt_monotonic_us() * 1000u;
}

ub8 period_ns(const vxlmha_ctx_t *ctx) {
  return static_cast<ub8>(__atomic_load_n(&ctx->timer_period_vxlmha_ctx, __ATOMIC_RELAXED)) * 1000u;
}

// Runs the heartbeat actor on what waits in its mailbox, at most
// VXLMHAB_DRAIN_MAX messages; returns how many it took.
ub4 drain(vxlmrtsa_t *actor) {
  ub4 taken = 0;
  while (taken < VXLMHAB_DRAIN_MAX) {
    vxlmrtsa_msg_t *msg = nullptr;
    vxlmrtsa_msg_rcv(&msg, actor);
    if (msg == nullptr) break;
    ++taken;
    if (vxlmhab_heartbeat(actor->id_vxlmrtsa, msg, &actor->args_vxlmrtsa) != OK_VXLOCOT_RET)
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: Failure in processing received HA message");
  }
  return taken;
}

// Received messages refused because the mailbox was full: one line at most
// once per heartbeat period, with the number dropped since the last one.
struct DropReport {
  ub8 reported = 0;
  ub8 last_ns = 0;
  bool any = false;
};

void report_drops(const vxlmha_ctx_t *ctx, const vxlmrtsa_t *actor, DropReport *r, ub8 now) {
  ub8 dropped = vxlmrtsa_frames_dropped(actor);
  if (dropped == r->reported) return;
  if (r->any && now - r->last_ns < period_ns(ctx)) return;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
              "HA: HA message queue full (%u received messages waiting): %llu dropped",
              VXLMHAB_QUEUE_MAX_FRAMES, static_cast<unsigned long long>(dropped - r->reported));
  r->reported = dropped;
  r->last_ns = now;
  r->any = true;
}

// The clock (VXLMQXQ_MSG_TYPE_CLOCK) of a module's actor; nothing before the actor exists.
void send_clock(vxlmrtsa_id_t self, ub4 module) {
  const vxlmrtsa_id_t to = vxlgrtnc_get_module_actor(module);
  if (to == 0) return;
  vxlmrtsa_msg_t clock;
  vxlmrtsa_msg_init(&clock, VXLMQXQ_MSG_TYPE_CLOCK, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(self, to, &clock);
}

void *vxlmhab_thread(void *arg) {
  auto *ctx = static_cast<vxlmha_ctx_t *>(arg);
  rt_platform_init_thread(kHeartbeatSlotOffset);
  while (is_active(ctx) && vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_HA) != ctx) sleep_step();
  vxlmrtsa_t *actor = nullptr;
  if (is_active(ctx)) {
    actor = vxlmrtsa_id_to_act(ctx->heartbeat_actor_vxlmha_ctx);
    ctx->vxlmhab_ha_actor = actor;
    if (actor == nullptr)
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: heartbeat actor 0x%llx not found",
                  static_cast<unsigned long long>(ctx->heartbeat_actor_vxlmha_ctx));
  }
  DropReport drops;
  ub8 last_tick = monotonic_ns();
  ub8 last_clock = last_tick;
  ub8 last_load_clock = last_tick;
  while (actor != nullptr && is_active(ctx)) {
    ub4 taken = drain(actor);
    ub8 now = monotonic_ns();
    report_drops(ctx, actor, &drops, now);
    ub8 period = period_ns(ctx);
    if (now - last_tick >= period) {
      vxlmrtsa_msg_t tick;
      memset(&tick, 0, sizeof(tick));
      vxlmrtsa_msg_init(&tick, VXLMTIM_MSG_TYPES_TIMER_EVENT, nullptr, nullptr, nullptr);
      if (vxlmhab_heartbeat(actor->id_vxlmrtsa, &tick, &actor->args_vxlmrtsa) != OK_VXLOCOT_RET)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: Failure in sending Heartbeat");
      last_tick = now;
    }
    if (now - last_clock >= static_cast<ub8>(VXLMQXQ_CLOCK_PERIOD_US) * 1000u) {
      send_clock(actor->id_vxlmrtsa, VXLGRTB_MODULE_QX);
      last_clock = now;
    }
    if (now - last_load_clock >= static_cast<ub8>(VXLMDL_CLOCK_PERIOD_US) * 1000u) {
      if (vxlgrt_get_load_idle_wait_s() != 0) send_clock(actor->id_vxlmrtsa, VXLGRTB_MODULE_DL);
      last_load_clock = now;
    }
    // A full batch means more may wait: look again at once.
    if (taken == VXLMHAB_DRAIN_MAX) continue;
    ub8 wait_ns = static_cast<ub8>(VXLMHAB_THREAD_STEP_US) * 1000u;
    ub8 due = last_tick + period;
    now = monotonic_ns();
    if (due > now && due - now < wait_ns) wait_ns = due - now;
    // At least a millisecond, so that a zero period cannot spin.
    if (wait_ns < 1000000u) wait_ns = 1000000u;
    vxlmrtpt_nsleep(static_cast<ub4>(wait_ns));
  }
  rt_platform_cleanup_thread();
  return nullptr;
}

}  // namespace

// ---- Boot module ----

vxlgrtb_module_t vxlmha_module = {vxlmhab_module_startup, vxlmhab_module_shutdown,
                                  VXLGRTB_MODULE_HA, "High Availability (HA) Framework"};

void vxlmhab_bootstrap(boolean bind, ub4 *core_list, ub4 core_list_length) {
  ha_bind = bind;
  ha_core = bind && core_list != nullptr && core_list_length >= 2 ? core_list[core_list_length - 2]
                                                                  : 0xFFFFFFFFu;
}

rt_error_t vxlmhab_module_startup(void **ctx_out, vxlgrtb_params_t *) {
  if (ctx_out != nullptr) *ctx_out = nullptr;
  auto *ctx = static_cast<vxlmha_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmha_ctx_t)));
  if (ctx == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: Could not allocate the HA context");
    return RT_ERR_UNKNOWN;
  }
  ctx->vxlmhab_logging_component = vxlglog_get_component_byid(VXLGLOG_HA_COMP);
  if (ctx->vxlmhab_logging_component == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "HAB: The HA log component does not exist");
    vxlmrtm_free(ctx);
    return RT_ERR_UNKNOWN;
  }
  // HA lines are kept at INFO whatever the command line asked for.
  vxlglog_set_severity(VXLGLOG_NOTE, ctx->vxlmhab_logging_component);
  ctx->state_vxlmha_ctx = VXLON_STATE_OFF;
  ctx->parent_node_id_vxlmha_ctx = 0;
  ctx->children_heartbeats_vxlmha_ctx = nullptr;
  ctx->vxlmhab_heartbeat_status = VXLMHA_HEARTBEAT_DISABLED;

  if (vxlmrtsa_add(&ctx->heartbeat_actor_vxlmha_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                   VXLMRTSA_HA_HEARTBEAT_ACTOR_TYPE, vxlmhab_heartbeat, ctx) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: Could not create the heartbeat actor");
    vxlmrtm_free(ctx);
    return RT_ERR_UNKNOWN;
  }
  // Bounded before anything can reach it: the thread takes its messages in
  // steps, and what comes from the network could pile up meanwhile.
  bool ok = vxlmrtsa_set_frame_limit(ctx->heartbeat_actor_vxlmha_ctx, VXLMHAB_QUEUE_MAX_FRAMES) ==
            OK_VXLOCOT_RET;
  ok = ok &&
       vxlmrtj_add_msg_actor(ctx->heartbeat_actor_vxlmha_ctx, VXLOMSG_MSG_TYPES_HAEVENT) == RT_OK;
  ok = ok && vxlmrtsa_add(&ctx->ha_cmd_actor_vxlmha_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                          VXLMRTSA_HA_CMD_ACTOR_TYPE, vxlmha_cmd_act, ctx) == OK_VXLOCOT_RET;
  ok = ok && vxlmrtj_add_msg_actor(ctx->ha_cmd_actor_vxlmha_ctx, VXLOMSG_MSG_TYPES_HA) == RT_OK;
  if (ok) {
    ctx->timer_period_vxlmha_ctx = vxlmrt_get_level() == VXLON_LEVEL_DOMAIN
                                       ? VXLOHACF_HA_TIMER_PERIOD_DMA_TO_VISK
                                       : VXLOHACF_HA_TIMER_PERIOD_MA_TO_DMA;
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_HA, ctx);
    vxlgrtnc_set_module_actor(VXLGRTB_MODULE_HA, vxlmha_get_ha_actor);
    set_active(ctx, TRUE);
    int rc = rt_platform_create_thread(&ctx->vxlmhab_haactor_thread_id, vxlmhab_thread, ctx,
                                       ha_bind, ha_bind ? ha_core : VXLMRT_MAX_PINNABLE_CPU);
    if (rc == 0) {
      if (ctx_out != nullptr) *ctx_out = ctx;
      return RT_OK;
    }
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: Could not create HA Actor thread");
    set_active(ctx, FALSE);
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_HA, nullptr);
  } else {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HAB: Could not set up the HA actors");
  }
  // Nothing may stay behind: the failed row is not shut down. Stale ids in
  // the dispatcher's table find no actor.
  if (ctx->ha_cmd_actor_vxlmha_ctx != 0) vxlmrtsa_kill(ctx->ha_cmd_actor_vxlmha_ctx);
  if (vxlmrtsa_t *hb = vxlmrtsa_id_to_act(ctx->heartbeat_actor_vxlmha_ctx)) vxlmrtsa_destroy(hb);
  vxlmrtm_free(ctx);
  return ok ? RT_ERR_THREAD_CREATE : RT_ERR_UNKNOWN;
}

rt_error_t vxlmhab_module_shutdown(void *p) {
  auto *ctx = static_cast<vxlmha_ctx_t *>(p);
  if (ctx == nullptr) return RT_OK;
  set_active(ctx, FALSE);
  int rc = pthread_join(ctx->vxlmhab_haactor_thread_id, nullptr);
  if (rc != 0 && rc != ESRCH) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: HA thread did not join successfully");
    return RT_ERR_THREAD_JOIN;
  }
  // The schedulers never held the heartbeat actor: its messages, mailbox and
  // record go here. The HA command actor went with its scheduler.
  vxlmrtsa_t *actor = ctx->vxlmhab_ha_actor;
  if (actor == nullptr) actor = vxlmrtsa_id_to_act(ctx->heartbeat_actor_vxlmha_ctx);
  if (actor != nullptr) vxlmrtsa_destroy(actor);
  free_children(ctx);
  // Events still waiting for a hand-off buffer go with the node.
  for (ub4 i = 0; i < ctx->held_count_vxlmha_ctx; i++)
    release(ctx->held_vxlmha_ctx[(ctx->held_first_vxlmha_ctx + i) % VXLMHA_HELD_EVENTS_MAX]);
  ctx->held_count_vxlmha_ctx = 0;
  if (vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_HA) == ctx)
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_HA, nullptr);
  vxlmrtm_free(ctx);
  return RT_OK;
}

vxlmha_ctx_t *vxlmha_get_ctx() {
  return static_cast<vxlmha_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_HA));
}

vxlmrtsa_id_t vxlmha_get_ha_actor() {
  vxlmha_ctx_t *ctx = vxlmha_get_ctx();
  return ctx == nullptr ? static_cast<vxlmrtsa_id_t>(VXLMRTSA_NULL_ACTOR)
                        : ctx->heartbeat_actor_vxlmha_ctx;
}

// ---- Sending ----

rt_error_t vxlmha_send_to_visk(void *nw_msg, ub4 len) {
  vxlgrtnw_destaddr_t dest;
  vxlgrtnw_set_rdbms_destaddr(&dest, 0, 0, 0);
  return vxlmrtnw_send(&dest, nw_msg, len, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL);
}

rt_error_t vxlmha_send_to_vexal_node(void *nw_msg, ub4 len, ub2 domain, ub2 node) {
  vxlgrtnw_destaddr_t dest;
  vxlgrtnw_set_dpu_phy_destaddr(&dest, domain, node);
  rt_error_t rc = vxlmrtnw_send(&dest, nw_msg, len, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL);
  if (rc != RT_OK) vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: Problem sending message");
  return rc;
}

int vxlmha_reset_dpu(ub2 domain, ub2 node, ub4 state) {
  void *nw_msg;
  void *payload;
  vxlmrtnw_get_snd_buf(VXLOHA_EVENT_SIZE, &nw_msg, &payload);
  if (payload == nullptr) return 2;
  fill_event(static_cast<ub1 *>(payload), VXLON_HA_RESET_NODE, node, domain, state);
  rt_error_t rc = vxlmha_send_to_visk(nw_msg, VXLOHA_EVENT_SIZE);
  if (rc != RT_OK) vxlmrtm_free_nw(nw_msg);
  return rc;
}

// ---- Heartbeat actor ----

vxlocot_ret_t vxlmhab_heartbeat(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **args) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  vxlmha_ctx_t *ctx = ctx_of(args);
  switch (msg->type_vxlmrtsa_msg) {
    case VXLMRT_MSG_TYPES_HA: {
      // A received message carries its length; an internal event is the
      // dispatcher's zero-padded copy.
      ub4 avail = msg->len_vxlmrtsa_msg != 0 ? msg->len_vxlmrtsa_msg : VXLOHA_INTERNAL_EVENT_MAX;
      const auto *ev = static_cast<const ub1 *>(msg->pay_vxlmrtsa_msg);
      if (ev == nullptr || avail < VXLOHA_EVENT_SIZE) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: HA event of %u bytes dropped",
                    ev == nullptr ? 0 : avail);
        break;
      }
      if (read_u4(ev) == VXLON_HA_CONN_ACTIVE) {
        ctx->vxlmhab_heartbeat_status = VXLMHAB_HEARTBEAT_ENABLED;
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HAB: Node %u domain %u now ACTIVE!",
                    vxlmrt_get_node_id(), vxlmrt_get_domain_id());
        int rc = send_heartbeat(ctx);
        release(msg);
        return static_cast<vxlocot_ret_t>(rc);
      }
      handle_event(ctx, ev, avail);
      break;
    }
    case VXLMRT_MSG_TYPES_MEMORY_CORRUPTION:
      ctx->vxlmhab_heartbeat_status = VXLMHA_HEARTBEAT_DISABLED;
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: Received MEMORY CORRUPTION notification");
      break;
    case VXLMTIM_MSG_TYPES_TIMER_EVENT: {
      // The tick belongs to the heartbeat thread: it is not released here.
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "Received TIMER EVENT");
      int rc = 0;
      if (ctx->vxlmhab_heartbeat_status == VXLMHAB_HEARTBEAT_ENABLED) {
        rc = send_heartbeat(ctx);
        if (rc != 0)
          vxlglog_log(VXLGLOG_WARNING, VXLGLOG_HA_COMP, "HA: Heartbeat message could not be sent.");
      }
      return static_cast<vxlocot_ret_t>(rc);
    }
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: Received an unknown message type: %u",
                  msg->type_vxlmrtsa_msg);
      break;
  }
  release(msg);
  return OK_VXLOCOT_RET;
}

// ---- HA command actor ----

namespace {

// A hand-off buffer for an event of len bytes (header not counted) and its size in *size; null
// when none is free. The one large buffer stays the control thread's until it has handled the
// event in it; an event that fits a small buffer takes one then.
ub1 *take_handoff_buffer(ub4 type, ub4 len, ub4 *size) {
  bool small = type == VXLON_HA_CONN_TO_CHILD || type == VXLON_HA_PEER_NW_ACT;
  auto *buf = static_cast<ub1 *>(vxlmrtshm_get_buf(small ? VXLMRTSHM_SM_BUF : VXLMRTSHM_LG_BUF));
  if (buf == nullptr && !small && len <= VXLMRTSHM_SM_BUF_SIZE - VXLOMSG_HDR_SIZE) {
    small = true;
    buf = static_cast<ub1 *>(vxlmrtshm_get_buf(VXLMRTSHM_SM_BUF));
  }
  *size = small ? VXLMRTSHM_SM_BUF_SIZE : VXLMRTSHM_LG_BUF_SIZE;
  return buf;
}

// Copies a received event (checked: at least an event's bytes, a type a handler takes) into a
// hand-off buffer and sends it to the control thread; the message is released. False, the
// message untouched, when no buffer of its size is free.
bool hand_off(vxlmrtsa_msg_t *msg) {
  const auto *ev = static_cast<const ub1 *>(msg->pay_vxlmrtsa_msg);
  const ub4 len = msg->len_vxlmrtsa_msg;
  const ub4 type = read_u4(ev);
  ub4 size = 0;
  auto *buf = take_handoff_buffer(type, len, &size);
  if (buf == nullptr) return false;
  // The control thread finds the event right behind a 16-byte header,
  // whatever offset the sender used.
  vxlomsg_msghdr_t hdr = {VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_MSG_TYPES_HA, VXLOMSG_HDR_SIZE};
  if (msg->pay_free_ctx_vxlmrtsa_msg != nullptr)
    memcpy(&hdr, msg->pay_free_ctx_vxlmrtsa_msg, sizeof(hdr));
  hdr.typ_vxlomsg_msghdr = VXLOMSG_MSG_TYPES_HAEVENT;
  hdr.data_vxlomsg_msghdr = VXLOMSG_HDR_SIZE;
  ub4 copied = len < size - VXLOMSG_HDR_SIZE ? len : size - VXLOMSG_HDR_SIZE;
  memcpy(buf, &hdr, sizeof(hdr));
  memcpy(buf + VXLOMSG_HDR_SIZE, ev, copied);
  release(msg);
  vxlmha_handoff_t handoff;
  memset(&handoff, 0, sizeof(handoff));
  handoff.buf_vxlmha_handoff = buf;
  handoff.len_vxlmha_handoff = VXLOMSG_HDR_SIZE + copied;
  if (vxlmrtpa_send_to_control(VXLGRTT_MBOX_HAEVENT, sizeof(handoff), &handoff) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                "HA: HA event %u dropped: the control thread is unreachable", type);
    vxlmrtshm_put_buf(buf);
  }
  return true;
}

// An event that finds no free hand-off buffer, or earlier events still waiting for one, waits
// behind them: the cluster manager sends a peer list right behind another, and its events are
// handled in the order sent. Heartbeats, timer ticks and shutdowns do not pass through here.
void hold_or_hand_off(vxlmha_ctx_t *ctx, vxlmrtsa_msg_t *msg) {
  const ub4 type = read_u4(static_cast<const ub1 *>(msg->pay_vxlmrtsa_msg));
  if ((ctx == nullptr || ctx->held_count_vxlmha_ctx == 0) && hand_off(msg)) return;
  if (ctx == nullptr || ctx->held_count_vxlmha_ctx == VXLMHA_HELD_EVENTS_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                "HA: No free hand-off buffer and %u HA events waiting for one: HA event %u dropped",
                ctx == nullptr ? 0 : ctx->held_count_vxlmha_ctx, type);
    release(msg);
    return;
  }
  const ub4 at = (ctx->held_first_vxlmha_ctx + ctx->held_count_vxlmha_ctx) % VXLMHA_HELD_EVENTS_MAX;
  ctx->held_vxlmha_ctx[at] = msg;
  ctx->held_count_vxlmha_ctx++;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_HA_COMP, "HA: HA event %u waits for a free hand-off buffer",
              type);
}

// A buffer came back: the waiting events go, oldest first, while buffers are free.
void hand_off_held(vxlmha_ctx_t *ctx) {
  while (ctx != nullptr && ctx->held_count_vxlmha_ctx > 0) {
    vxlmrtsa_msg_t *msg = ctx->held_vxlmha_ctx[ctx->held_first_vxlmha_ctx];
    if (!hand_off(msg)) return;
    ctx->held_vxlmha_ctx[ctx->held_first_vxlmha_ctx] = nullptr;
    ctx->held_first_vxlmha_ctx = (ctx->held_first_vxlmha_ctx + 1) % VXLMHA_HELD_EVENTS_MAX;
    ctx->held_count_vxlmha_ctx--;
  }
}

}  // namespace

vxlocot_ret_t vxlmha_cmd_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  vxlmha_ctx_t *ctx = ctx_of(args);
  switch (msg->type_vxlmrtsa_msg) {
    case VXLMRT_MSG_TYPES_NW:
    case VXLMRT_MSG_TYPES_HA: {
      const auto *ev = static_cast<const ub1 *>(msg->pay_vxlmrtsa_msg);
      ub4 len = msg->len_vxlmrtsa_msg;
      if (ev == nullptr || len < VXLOHA_EVENT_SIZE) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "HA: HA message with %u event bytes dropped",
                    len);
        release(msg);
        return OK_VXLOCOT_RET;
      }
      ub4 type = read_u4(ev);
      if (type == VXLON_HA_TIMER || type == VXLON_HA_HEARTBEAT || type == VXLON_HA_SHUTDOWN) {
        // Handed over as it is: the heartbeat actor releases the network
        // buffer (the header, kept as the release context).
        msg->type_vxlmrtsa_msg = VXLMRT_MSG_TYPES_HA;
        msg->pay_free_vxlmrtsa_msg = vxlmrtnw_free_nwpckg;
        vxlocot_ret_t rc =
            ctx == nullptr ? ENEXIST_VXLOCOT_RET
                           : vxlmrtsa_msg_send_nocopy(self, ctx->heartbeat_actor_vxlmha_ctx, msg);
        if (rc != OK_VXLOCOT_RET) {
          // A full mailbox counts the drop; the heartbeat thread reports it.
          if (rc != ERANGE_VXLOCOT_RET)
            vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP,
                        "HA: HA event %u dropped: no heartbeat actor", type);
          release(msg);
        }
        return OK_VXLOCOT_RET;
      }
      // A type no handler takes is dropped here, before it holds a hand-off buffer: a flood of
      // them held every buffer while the cluster manager's own events came, and those were lost.
      if (type >= VXLON_HA_MAX) {
        vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_HA_COMP, 0, "HA: HA event of type %u dropped",
                            type);
        release(msg);
        return OK_VXLOCOT_RET;
      }
      hold_or_hand_off(ctx, msg);
      return OK_VXLOCOT_RET;
    }
    case VXLMRT_MSG_TYPES_SHM_FREE:
      // The payload is the pool's own buffer: only the message goes.
      vxlmrtshm_put_buf(msg->pay_vxlmrtsa_msg);
      vxlmrtsa_msg_destroy(msg);
      hand_off_held(ctx);
      return OK_VXLOCOT_RET;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_HA_COMP, "vxlmha_cmd_act received unknown message type %x",
                  msg->type_vxlmrtsa_msg);
      VXL_UNREACHABLE();
  }
}
