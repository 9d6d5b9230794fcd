#include "control/destinations.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <unordered_map>

#include "base/logging.h"
#include "base/memory.h"

vxlgrtnw_ctx_t *vxlcrtnw_gl_nwnm_tbl = nullptr;
vxlgrtnw_clid_map_t *vxlgrtnw_gl_clid_tbl = nullptr;

// ---- Destination setters ----

void vxlgrtnw_set_dpu_phy_destaddr(vxlgrtnw_destaddr_t *d, ub2 domain, ub2 node) {
  memset(d, 0, sizeof(*d));
  d->type_vxlgrtnw_destaddr = VXLGRTNW_DESTADDR_TYPE_DPU_PHY;
  d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr = domain;
  d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr = node;
}

void vxlgrtnw_set_rdbms_destaddr(vxlgrtnw_destaddr_t *d, ub8 fg, ub2 inst, ub2 frag, ub4 listener) {
  memset(d, 0, sizeof(*d));
  d->type_vxlgrtnw_destaddr = VXLGRTNW_DESTADDR_TYPE_RDBMS;
  d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr = fg;
  d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.inst_vxlgrtnw_destaddr = inst;
  d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.frag_vxlgrtnw_destaddr = frag;
  d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.listener_vxlgrtnw_destaddr = listener;
}

ub4 vxlgrtnw_answer_listener(const fipc_qname_t *name) {
  // An address and port do not fit the destination's 4 bytes, so each gets a number. A node
  // keeps one entry per listener it was ever named (a few dozen bytes each).
  static std::mutex lock;
  static std::unordered_map<ub8, ub4> numbers;
  const ub8 key = static_cast<ub8>(name->ipaddr_fipc_qname) << 16 | name->port_fipc_qname;
  std::lock_guard<std::mutex> g(lock);
  auto it = numbers.find(key);
  if (it != numbers.end()) return it->second;
  const ub4 n = static_cast<ub4>(numbers.size()) + 1;
  numbers.emplace(key, n);
  return n;
}

void vxlgrtnw_set_dpu_log_destaddr(vxlgrtnw_destaddr_t *d, ub2 logical_id) {
  memset(d, 0, sizeof(*d));
  d->type_vxlgrtnw_destaddr = VXLGRTNW_DESTADDR_TYPE_DPU_LOG;
  d->vxlgrtnw_destaddr_val.dpu_logical_vxlgrtnw_destaddr = logical_id;
}

void vxlgrtnw_cpy_destaddr(vxlgrtnw_destaddr_t *dst, const vxlgrtnw_destaddr_t *src) {
  memcpy(dst, src, sizeof(*dst));
}

// ---- Destination map ----

namespace {

// The map's own memory comes from the node heap like its keys and records.
void *map_malloc(vxlocot_size_t size) {
  return vxlmrtm_malloc(size);
}
void *map_calloc(vxlocot_size_t nmemb, vxlocot_size_t esize) {
  return vxlmrtm_calloc(nmemb, esize);
}
void map_free(void *buf) {
  vxlmrtm_free(buf);
}

}  // namespace

rt_error_t vxlgrtnw_create_ctx(vxlgrtnw_ctx_t **ctx) {
  *ctx = nullptr;
  auto *c = static_cast<vxlgrtnw_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_ctx_t)));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxloutm_args args = {map_malloc, map_calloc, map_free};
  if (vxloutm_init(&c->destaddr_to_nw_vxlgrtnw_ctx, sizeof(vxlgrtnw_destaddr_t),
                   VXLGRTNW_NUM_BUCKETS, &args) != OK_VXLOCOT_RET) {
    vxlmrtm_free(c);
    return RT_ERR_MEM_ALLOCATION;
  }
  *ctx = c;
  return RT_OK;
}

void vxlgrtnw_destroy_ctx(vxlgrtnw_ctx_t *ctx) {
  if (ctx == nullptr) return;
  vxloutm_iter it;
  vxloutm_iter_init(&it, &ctx->destaddr_to_nw_vxlgrtnw_ctx);
  for (;;) {
    vxloutm_pair p = vxloutm_rem_next(&it);
    if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) break;
    vxlmrtm_free(p.key_vxlmutm_pair);
    vxlmrtm_free(p.pay_vxlmutm_pair);
  }
  vxloutm_free(&ctx->destaddr_to_nw_vxlgrtnw_ctx);
  vxlmrtm_free(ctx);
}

rt_error_t vxlgrtnw_add_destaddr_to_nw(vxlgrtnw_ctx_t *ctx, vxlgrtnw_destaddr_t *dest,
                                       vxlcrtnw_conn_info_t *conn) {
  if (ctx == nullptr || dest == nullptr || conn == nullptr) return RT_ERR_NULLPARAM;
  vxloutm_pair orig = {nullptr, nullptr};
  if (vxloutm_put(&orig, &ctx->destaddr_to_nw_vxlgrtnw_ctx, {dest, conn}) != OK_VXLOCOT_RET)
    return RT_ERR_MEM_ALLOCATION;
  // Filing the very same key or record again must not free what is now stored.
  if (orig.key_vxlmutm_pair != nullptr && orig.key_vxlmutm_pair != dest)
    vxlmrtm_free(orig.key_vxlmutm_pair);
  if (orig.pay_vxlmutm_pair != nullptr && orig.pay_vxlmutm_pair != conn)
    vxlmrtm_free(orig.pay_vxlmutm_pair);
  return RT_OK;
}

vxlcrtnw_conn_info_t *vxlgrtnw_get_nwname(vxlgrtnw_ctx_t *ctx, const vxlgrtnw_destaddr_t *dest) {
  if (ctx == nullptr || dest == nullptr) return nullptr;
  vxloutm_pair p =
      vxloutm_get(&ctx->destaddr_to_nw_vxlgrtnw_ctx, const_cast<vxlgrtnw_destaddr_t *>(dest));
  return static_cast<vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
}

vxlcrtnw_conn_info_t *vxlgrtnw_del_nwname(vxlgrtnw_ctx_t *ctx, const vxlgrtnw_destaddr_t *dest) {
  if (ctx == nullptr || dest == nullptr) return nullptr;
  vxloutm_pair p =
      vxloutm_rem(&ctx->destaddr_to_nw_vxlgrtnw_ctx, const_cast<vxlgrtnw_destaddr_t *>(dest));
  if (p.key_vxlmutm_pair != nullptr) vxlmrtm_free(p.key_vxlmutm_pair);
  return static_cast<vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
}

boolean vxlgrtnw_find_by_queue(vxlgrtnw_ctx_t *ctx, const fipc_sq_t *sq,
                               vxlgrtnw_destaddr_type_t type, vxlgrtnw_destaddr_t *found) {
  if (ctx == nullptr || sq == nullptr) return FALSE;
  vxloutm_iter it;
  if (vxloutm_iter_init(&it, &ctx->destaddr_to_nw_vxlgrtnw_ctx) != OK_VXLOCOT_RET) return FALSE;
  for (;;) {
    vxloutm_pair p = vxloutm_get_next(&it);
    if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) return FALSE;
    auto *key = static_cast<const vxlgrtnw_destaddr_t *>(p.key_vxlmutm_pair);
    auto *rec = static_cast<const vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
    if (key != nullptr && rec != nullptr && rec->rque_vxlcrtnw_conn_info == sq &&
        key->type_vxlgrtnw_destaddr == type) {
      if (found != nullptr) vxlgrtnw_cpy_destaddr(found, key);
      return TRUE;
    }
  }
}

ub4 vxlgrtnw_del_by_queue(vxlgrtnw_ctx_t *ctx, const fipc_sq_t *sq) {
  ub4 removed = 0;
  // One entry per pass: the map is not changed while it is walked.
  for (;;) {
    vxlgrtnw_destaddr_t d;
    boolean any = FALSE;
    for (vxlgrtnw_destaddr_type_t t : {VXLGRTNW_DESTADDR_TYPE_DPU_PHY, VXLGRTNW_DESTADDR_TYPE_RDBMS,
                                       VXLGRTNW_DESTADDR_TYPE_DPU_LOG})
      if (!any && vxlgrtnw_find_by_queue(ctx, sq, t, &d)) any = TRUE;
    if (!any) return removed;
    vxlmrtm_free(vxlgrtnw_del_nwname(ctx, &d));
    removed++;
  }
}

// ---- Logical-id table ----

namespace {

constexpr ub4 kClidEntries = VXLGRTNW_NUM_VXL_DPUS + 1;

bool clid_in_range(ub4 clid) {
  return clid <= VXLGRTNW_NUM_VXL_DPUS;
}

}  // namespace

rt_error_t vxlgrtnw_clid_map_init() {
  if (vxlgrtnw_gl_clid_tbl == nullptr) {
    vxlgrtnw_gl_clid_tbl = static_cast<vxlgrtnw_clid_map_t *>(
        vxlmrtm_malloc(kClidEntries * sizeof(vxlgrtnw_clid_map_t)));
    if (vxlgrtnw_gl_clid_tbl == nullptr) return RT_ERR_MEM_ALLOCATION;
  }
  memset(vxlgrtnw_gl_clid_tbl, 0xFF, kClidEntries * sizeof(vxlgrtnw_clid_map_t));
  return RT_OK;
}

boolean vxlgrtnw_physical_id_ok(ub4 id) {
  return id < VXLGRTNW_CLID_UNKNOWN ? TRUE : FALSE;
}

rt_error_t vxlgrtnw_set_clid_map(ub2 clid, ub2 domain, ub2 node) {
  if (!clid_in_range(clid)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NET_COMP,
                "Logical id %u out of range (at most %u): not stored", clid, VXLGRTNW_NUM_VXL_DPUS);
    return RT_ERR_OUTOFRANGE;
  }
  if (vxlgrtnw_gl_clid_tbl == nullptr) return RT_ERR_INITVAL;
  vxlgrtnw_clid_map_t e;
  e.domain_vxlgrtnw_clid_map = domain;
  e.node_vxlgrtnw_clid_map = node;
  std::atomic_ref<vxlgrtnw_clid_map_t>(vxlgrtnw_gl_clid_tbl[clid])
      .store(e, std::memory_order_release);
  return RT_OK;
}

rt_error_t vxlgrtnw_set_clid_from_destaddr(const vxlgrtnw_destaddr_t *d, ub2 clid) {
  if (d->type_vxlgrtnw_destaddr != VXLGRTNW_DESTADDR_TYPE_DPU_PHY) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NET_COMP,
                "Logical id %u: destination of type %u is not a physical node", clid,
                d->type_vxlgrtnw_destaddr);
    return RT_ERR_BADPARAM;
  }
  return vxlgrtnw_set_clid_map(
      clid, d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr,
      d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr);
}

boolean vxlgrtnw_get_clid_map(ub2 clid, ub2 *domain, ub2 *node) {
  *domain = VXLGRTNW_CLID_UNKNOWN;
  *node = VXLGRTNW_CLID_UNKNOWN;
  if (!clid_in_range(clid) || vxlgrtnw_gl_clid_tbl == nullptr) return FALSE;
  const vxlgrtnw_clid_map_t e = std::atomic_ref<vxlgrtnw_clid_map_t>(vxlgrtnw_gl_clid_tbl[clid])
                                    .load(std::memory_order_acquire);
  *domain = e.domain_vxlgrtnw_clid_map;
  *node = e.node_vxlgrtnw_clid_map;
  return *domain != VXLGRTNW_CLID_UNKNOWN && *node != VXLGRTNW_CLID_UNKNOWN ? TRUE : FALSE;
}

boolean vxlgrtnw_set_destaddr_from_clid(vxlgrtnw_destaddr_t *d, ub2 clid) {
  ub2 domain;
  ub2 node;
  boolean known = vxlgrtnw_get_clid_map(clid, &domain, &node);
  vxlgrtnw_set_dpu_phy_destaddr(d, domain, node);
  return known;
}

void vxlgrtnw_clid_map_free() {
  vxlmrtm_free(vxlgrtnw_gl_clid_tbl);
  vxlgrtnw_gl_clid_tbl = nullptr;
}
