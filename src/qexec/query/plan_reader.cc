#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "qexec/query/plan_image.h"

size_t vxlmqc_phyopt_record_size(ub4 type) {
  switch (type) {
    case VXLOQC_PHYOPT_TYPE_BVFLT:
      return sizeof(vxloqc_fltr_t);
    case VXLOQC_PHYOPT_TYPE_HAGG:
      return sizeof(vxloqc_hagg_t);
    case VXLOQC_PHYOPT_TYPE_JBUILD:
      return sizeof(vxloqc_jbuild_t);
    case VXLOQC_PHYOPT_TYPE_JPROBE:
      return sizeof(vxloqc_jprobe_t);
    case VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT:
      return sizeof(vxloqc_local_rcrc32part_t);
    case VXLOQC_PHYOPT_TYPE_SENDRSLT:
      return sizeof(vxloqc_send_res_t);
    case VXLOQC_PHYOPT_TYPE_TRNSCD:
      return sizeof(vxloqc_transcode_t);
    case VXLOQC_PHYOPT_TYPE_EXPR:
      return sizeof(vxloqc_expr_t);
    case VXLOQC_PHYOPT_TYPE_BFBUILD:
      return sizeof(vxloqc_bfbuild_t);
    case VXLOQC_PHYOPT_TYPE_BFAPPLY:
      return sizeof(vxloqc_bfapply_t);
    case VXLOQC_PHYOPT_TYPE_HSTOPK:
      return sizeof(vxloqc_heapselect_topk_t);
    case VXLOQC_PHYOPT_TYPE_FTAG:
      return sizeof(vxloqc_ftag_t);
    default:
      return 0;
  }
}

namespace {

// Bounds of the walks: a plan tree or operand tree deeper than this, or a
// walk that visits more records than the image could hold without sharing,
// is refused (a cycle ends here rather than in a stack overflow or a loop).
// An operation record is walked once: reached again (an execution order names
// every node of its trees), only its height is checked against the depth.
constexpr ub4 kMaxDepth = 256;

size_t enc_record_size(ub4 type) {
  switch (type) {
    case VXLOQC_ENC_TYPE_DATE:
      return sizeof(vxloqc_date_enc_t);
    case VXLOQC_ENC_TYPE_GDICT:
      return sizeof(vxloqc_dict_enc_t);
    case VXLOQC_ENC_TYPE_DSB:
      return sizeof(vxloqc_dsb_enc_t);
    case VXLOQC_ENC_TYPE_INTEGER:
      return sizeof(vxloqc_inum_enc_t);
    case VXLOQC_ENC_TYPE_FLOATING:
      return sizeof(vxloqc_real_enc_t);
    case VXLOQC_ENC_TYPE_PVARLEN:
      return sizeof(vxloqc_pvar_enc_t);
    case VXLOQC_ENC_TYPE_VARLEN:
      return sizeof(vxloqc_var_enc_t);
    default:
      return sizeof(vxloqc_enc_t);
  }
}

// One relocation of one image. Every pointer field goes through field():
// the field must lie in the image, it is relocated at most once (a bit per
// 8-byte slot), and the record or array it designates must lie in the image
// at the alignment its fields need. A failed check records the first reason
// and makes every later step a no-op.
class Relocator {
 public:
  Relocator(ub1 *image, size_t size, ub8 obase, char *reason)
      : image_(image), size_(size), obase_(obase), reason_(reason) {
    max_visits_ = size / 8 + 1024;
  }
  ~Relocator() { vxlmrtm_free(done_); }

  bool init() {
    done_ = static_cast<ub1 *>(vxlmrtm_calloc(3 * (size_ / 64 + 1), 1));
    if (done_ == nullptr) return fail(VXLMQC_READ_NO_MEMORY, "no memory for the relocation map");
    ops_ = done_ + size_ / 64 + 1;
    tasks_ = ops_ + size_ / 64 + 1;
    return true;
  }

  // One bit per 8-byte slot of the image.
  static bool marked(const ub1 *map, size_t off) { return (map[off / 64] >> ((off / 8) % 8)) & 1; }
  static void mark(ub1 *map, size_t off) {
    map[off / 64] = static_cast<ub1>(map[off / 64] | (1u << ((off / 8) % 8)));
  }

  vxlmqc_read_status status() const { return status_; }

  // The reason names the operator whose records the walk was in, when it was in one.
  bool fail(vxlmqc_read_status st, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (status_ == VXLMQC_READ_OK) {
      status_ = st;
      int at = 0;
      if (op_ != nullptr)
        at =
            snprintf(reason_, VXLMQC_REASON_SIZE,
                     "operator %u (kind %u): ", op_->id_vxloqc_phyopt_t, op_->type_vxloqc_phyopt_t);
      if (at < 0 || at >= static_cast<int>(VXLMQC_REASON_SIZE)) at = 0;
      va_list ap;
      va_start(ap, fmt);
      vsnprintf(reason_ + at, VXLMQC_REASON_SIZE - at, fmt, ap);
      va_end(ap);
    }
    return false;
  }
  bool ok() const { return status_ == VXLMQC_READ_OK; }

  // Relocates the pointer field at *field (a field of a record that is known
  // to lie in the image) and returns the relocated pointer, or null when it
  // is null or a check failed. The pointer must designate count elements of
  // elem bytes at the given alignment; a null pointer is kept when null_ok.
  template <class T>
  T *field(T **fieldp, size_t elem, ub8 count, size_t align, bool null_ok, const char *what) {
    if (!ok()) return nullptr;
    auto *fb = reinterpret_cast<ub1 *>(fieldp);
    const size_t foff = static_cast<size_t>(fb - image_);
    if (fb < image_ || foff > size_ || size_ - foff < 8 || foff % 8 != 0) {
      fail(VXLMQC_READ_BAD_IMAGE, "pointer field of %s outside the image", what);
      return nullptr;
    }
    ub8 v;
    memcpy(&v, fb, 8);
    const bool relocated = marked(done_, foff);
    if (v == 0 && !relocated) {
      // Null stays null where nothing is read through it.
      if (null_ok || count == 0) return nullptr;
      fail(VXLMQC_READ_BAD_IMAGE, "null %s", what);
      return nullptr;
    }
    const ub8 from = relocated ? reinterpret_cast<uintptr_t>(image_) : obase_;
    if (relocated && v == 0) return nullptr;
    const ub8 off = v - from;
    if (v < from || off > size_) {
      fail(VXLMQC_READ_BAD_IMAGE, "%s points outside the image", what);
      return nullptr;
    }
    if (count > (size_ - off) / (elem == 0 ? 1 : elem)) {
      fail(VXLMQC_READ_BAD_IMAGE, "%s: %" PRIu64 " entries of %zu bytes pass the image's end", what,
           static_cast<uint64_t>(count), elem);
      return nullptr;
    }
    if (count > 0 && off % align != 0) {
      fail(VXLMQC_READ_BAD_IMAGE, "%s misaligned at image offset %" PRIu64, what,
           static_cast<uint64_t>(off));
      return nullptr;
    }
    ub1 *target = image_ + off;
    if (!relocated) {
      memcpy(fb, &target, 8);
      mark(done_, foff);
    }
    return reinterpret_cast<T *>(target);
  }

  bool visit(const char *what) {
    if (++visits_ > max_visits_)
      return fail(VXLMQC_READ_TOO_DEEP, "the walk of %s visits more records than the image holds",
                  what);
    return ok();
  }

  void enc(vxloqc_enc_t **f, const char *what) {
    vxloqc_enc_t *e = field(f, sizeof(vxloqc_enc_t), 1, 4, true, what);
    if (e == nullptr) return;
    if (e->type_vxloqc_enc_t < VXLOQC_ENC_TYPE_NO_ENC ||
        e->type_vxloqc_enc_t >= VXLOQC_ENC_TYPE_END) {
      fail(VXLMQC_READ_BAD_IMAGE, "%s of unknown kind %u", what,
           static_cast<ub4>(e->type_vxloqc_enc_t));
      return;
    }
    // The encoding's kind decides how much of it its readers use.
    const size_t need = enc_record_size(e->type_vxloqc_enc_t);
    const size_t off = static_cast<size_t>(reinterpret_cast<ub1 *>(e) - image_);
    if (size_ - off < need) {
      fail(VXLMQC_READ_BAD_IMAGE, "%s passes the image's end", what);
      return;
    }
    // A padded string's slot is held in bits in a 32-bit width, and its readers add the prefix
    // to the value bytes in 32 bits: wider slots would wrap to a few bytes.
    if (e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_PVARLEN) {
      const auto *p = reinterpret_cast<const vxloqc_pvar_enc_t *>(e);
      const ub8 slot = static_cast<ub8>(p->max_defined_width_vxloqc_pvar_enc_t) +
                       p->metadata_width_vxloqc_pvar_enc_t;
      if (slot * 8 + 16 > 0xFFFFFFFFull)
        fail(VXLMQC_READ_BAD_IMAGE, "%s has padded slots of %llu bytes, wider than a slot can be",
             what, static_cast<unsigned long long>(slot));
    }
  }

  // A column reference: the column it names is relocated and so is that column's encoding,
  // which its readers take from it (a reference aimed at a record of another kind then meets
  // the encoding checks rather than reaching a reader with an unrelocated pointer).
  void colref_ref(vxloqc_colref_t *c) {
    vxloqc_col_t *col =
        field(&c->ref_vxloqc_colref_t, sizeof(vxloqc_col_t), 1, 8, true, "column reference");
    if (col != nullptr) enc(&col->enc_vxloqc_col_t, "referenced column encoding");
  }

  void projections(vxloqc_proj_obj_t **f, ub8 n, const char *what) {
    vxloqc_proj_obj_t *p = field(f, sizeof(vxloqc_proj_obj_t), n, 8, false, what);
    for (ub8 i = 0; p != nullptr && i < n && ok(); ++i) {
      enc(&p[i].op_vxloqc_proj_obj_t.enc_vxloqc_col_t, "projection encoding");
      enc(&p[i].pcol_vxloqc_proj_obj_t.opn_vxloqc_colref_t.enc_vxloqc_opn_t,
          "projection source encoding");
      colref_ref(&p[i].pcol_vxloqc_proj_obj_t);
    }
  }

  template <class T>
  T **pointer_array(T ***f, ub8 n, size_t elem, size_t align, const char *what) {
    T **a = field(f, 8, n, 8, false, what);
    for (ub8 i = 0; a != nullptr && i < n && ok(); ++i) field(&a[i], elem, 1, align, false, what);
    return a;
  }

  // An array of operation nodes (an execution order): each one is walked as an operand of
  // kind operation, so that every field its reader follows is relocated and checked.
  void operation_array(vxloqc_opt_t ***f, ub8 n, ub4 depth, const char *what) {
    vxloqc_opt_t **a = field(f, 8, n, 8, false, what);
    for (ub8 i = 0; a != nullptr && i < n && ok(); ++i) {
      vxloqc_opt_t *o = field(&a[i], sizeof(vxloqc_opt_t), 1, 8, false, what);
      if (o == nullptr) continue;
      if (o->opn_vxloqc_opt_t.type_vxloqc_opn_t != VXLOQC_OPN_TYPE_OPT) {
        fail(VXLMQC_READ_BAD_IMAGE,
             "%s: entry %" PRIu64 " is an operand of kind %u, not an operation", what,
             static_cast<uint64_t>(i), o->opn_vxloqc_opt_t.type_vxloqc_opn_t);
        return;
      }
      operand(&o->opn_vxloqc_opt_t, depth + 1);
    }
  }

  // The height of the tallest operand below the array's owner (0 for none).
  ub4 operand_array(vxloqc_opn_t ***f, ub8 n, ub4 depth, const char *what) {
    vxloqc_opn_t **a = field(f, 8, n, 8, false, what);
    ub4 height = 0;
    for (ub8 i = 0; a != nullptr && i < n && ok(); ++i) {
      vxloqc_opn_t *o = field(&a[i], sizeof(vxloqc_opn_t), 1, 8, false, what);
      if (o != nullptr) height = std::max(height, operand(o, depth + 1) + 1);
    }
    return height;
  }

  // Walks one operand at this depth; returns the height of its tree (0 for a leaf).
  ub4 operand(vxloqc_opn_t *o, ub4 depth) {
    if (!visit("an operand tree")) return 0;
    if (depth > kMaxDepth) {
      fail(VXLMQC_READ_TOO_DEEP, "operand tree deeper than %u (or a cycle)", kMaxDepth);
      return 0;
    }
    const size_t off = static_cast<size_t>(reinterpret_cast<ub1 *>(o) - image_);
    ub4 height = 0;
    // Read once: a pointer field relocated during the walk may overlap the record's kind.
    const bool is_opt = o->type_vxloqc_opn_t == VXLOQC_OPN_TYPE_OPT;
    switch (o->type_vxloqc_opn_t) {
      case VXLOQC_OPN_TYPE_OPT: {
        if (size_ - off < sizeof(vxloqc_opt_t)) {
          fail(VXLMQC_READ_BAD_IMAGE, "operation record passes the image's end");
          return 0;
        }
        // Walked before: its fields are relocated and checked. Still in its own walk (a cycle),
        // it is not in the map yet and the walk goes on to the depth bound.
        const auto seen = walked_.find(off);
        if (seen != walked_.end()) {
          if (depth + seen->second > kMaxDepth)
            fail(VXLMQC_READ_TOO_DEEP, "operand tree deeper than %u (or a cycle)", kMaxDepth);
          return seen->second;
        }
        auto *opt = reinterpret_cast<vxloqc_opt_t *>(o);
        height = operand_array(&opt->args_vxloqc_opt_t, opt->nargs_vxloqc_opt_t, depth,
                               "operation arguments");
        // The result is a column reference (the column the operation produces); its readers take
        // the referenced column from it, so an operand of another kind would hand them one of
        // its own fields as that column.
        vxloqc_opn_t *r =
            field(&opt->op_vxloqc_opt_t, sizeof(vxloqc_opn_t), 1, 8, true, "operation result");
        if (r != nullptr && r->type_vxloqc_opn_t != VXLOQC_OPN_TYPE_COL) {
          fail(VXLMQC_READ_BAD_IMAGE,
               "operation result is an operand of kind %u, not a column reference",
               r->type_vxloqc_opn_t);
          return 0;
        }
        if (r != nullptr) height = std::max(height, operand(r, depth + 1) + 1);
        break;
      }
      case VXLOQC_OPN_TYPE_CONST: {
        if (size_ - off < sizeof(vxloqc_const_t)) {
          fail(VXLMQC_READ_BAD_IMAGE, "constant record passes the image's end");
          return 0;
        }
        auto *c = reinterpret_cast<vxloqc_const_t *>(o);
        field(reinterpret_cast<ub1 **>(&c->val_vxloqc_const_t), 1, c->len_vxloqc_const_t, 1, true,
              "constant value");
        break;
      }
      case VXLOQC_OPN_TYPE_COL: {
        if (size_ - off < sizeof(vxloqc_colref_t)) {
          fail(VXLMQC_READ_BAD_IMAGE, "column reference passes the image's end");
          return 0;
        }
        colref_ref(reinterpret_cast<vxloqc_colref_t *>(o));
        break;
      }
      default:
        fail(VXLMQC_READ_BAD_IMAGE, "operand of unknown kind %u", o->type_vxloqc_opn_t);
        return 0;
    }
    enc(&o->enc_vxloqc_opn_t, "operand encoding");
    if (is_opt && ok()) walked_.emplace(off, height);
    return height;
  }

  void intrels(vxloqc_intrel_t **f, ub8 n, const char *what) {
    vxloqc_intrel_t *r = field(f, sizeof(vxloqc_intrel_t), n, 8, false, what);
    for (ub8 i = 0; r != nullptr && i < n && ok(); ++i) {
      vxloqc_colref_t *c = field(&r[i].col_vxloqc_intrel_t, sizeof(vxloqc_colref_t),
                                 r[i].ncols_vxloqc_intrel_t, 8, false, "output relation columns");
      for (ub4 k = 0; c != nullptr && k < r[i].ncols_vxloqc_intrel_t && ok(); ++k)
        colref_ref(&c[k]);
    }
  }

  void base(vxloqc_phyopt_t *op) {
    vxloqc_relcol_t **old = field(&op->old_ip_vxloqc_phyopt_t, 8, op->old_nip_vxloqc_phyopt_t, 8,
                                  false, "input column list");
    for (ub4 i = 0; old != nullptr && i < op->old_nip_vxloqc_phyopt_t && ok(); ++i) {
      vxloqc_relcol_t *c = field(&old[i], sizeof(vxloqc_relcol_t), 1, 8, false, "input column");
      if (c != nullptr) enc(&c->col_vxloqc_relcol_t.enc_vxloqc_col_t, "input column encoding");
    }
    vxloqc_vrel_t *ip = field(&op->ip_vxloqc_phyopt_t, sizeof(vxloqc_vrel_t),
                              op->nip_vxloqc_phyopt_t, 8, false, "input relation descriptions");
    for (ub4 i = 0; ip != nullptr && i < op->nip_vxloqc_phyopt_t && ok(); ++i)
      field(&ip[i].relcol_vxloqc_vrel_t, sizeof(vxloqc_relcol_t), ip[i].ncols_vxloqc_vrel_t, 8,
            false, "input relation columns");
    intrels(&op->op_vxloqc_phyopt_t, op->nop_vxloqc_phyopt_t, "output relations");
    // Its fields are relocated by the task list's walk: checked against that list at the end.
    vxloqc_task_t *t =
        field(&op->tsk_vxloqc_phyopt_t, sizeof(vxloqc_task_t), 1, 8, true, "operator task");
    if (t != nullptr) op_tasks_.push_back(reinterpret_cast<ub1 *>(t) - image_);
  }

  // The records of a group-by: keys, aggregates, their operations and the overflow relation.
  void group_by(vxloqc_hagg_t *h, ub4 depth) {
    projections(&h->kcol_vxloqc_hagg_t, h->nkeys_vxloqc_hagg_t, "group-by keys");
    operand_array(&h->agg_expr_vxloqc_hagg_t, h->naggs_vxloqc_hagg_t, depth, "aggregates");
    operation_array(&h->opt_execordr_vxloqc_hagg_t, h->optn_vxloqc_hagg_t, depth,
                    "group-by operations");
    field(&h->root_opts_vxloqc_hagg_t, 2, 0, 2, true, "group-by root operations");
    // Always read: every group-by carries its overflow relation.
    vxloqc_intrel_t *ov = field(&h->ovrel_vxloqc_hagg_t, sizeof(vxloqc_intrel_t), 1, 8, false,
                                "group-by overflow relation");
    if (ov != nullptr) {
      vxloqc_colref_t *c = field(&ov->col_vxloqc_intrel_t, sizeof(vxloqc_colref_t),
                                 ov->ncols_vxloqc_intrel_t, 8, false, "overflow relation columns");
      for (ub4 k = 0; c != nullptr && k < ov->ncols_vxloqc_intrel_t && ok(); ++k) colref_ref(&c[k]);
    }
  }

  // The records of a join build: the hash table's keys and projections.
  void join_build(vxloqc_jbuild_t *j) {
    vxloqc_jbuild_ht_t *ht = &j->htout_vxloqc_jbuild_t;
    vxloqc_colref_t *k = field(&ht->kcol_vxloqc_jbuild_ht_t, sizeof(vxloqc_colref_t),
                               ht->kcount_vxloqc_jbuild_ht_t, 8, false, "join build keys");
    for (ub4 i = 0; k != nullptr && i < ht->kcount_vxloqc_jbuild_ht_t && ok(); ++i)
      colref_ref(&k[i]);
    projections(&ht->projcol_vxloqc_jbuild_ht_t, ht->projcount_vxloqc_jbuild_ht_t,
                "join build projections");
  }

  // The records of a join probe: key pairs, projections and the arrays indexed by them.
  void join_probe(vxloqc_jprobe_t *j) {
    vxloqc_jkey_obj_t *kp = field(&j->keypair_vxloqc_jprobe_t, sizeof(vxloqc_jkey_obj_t),
                                  j->keycount_vxloqc_jprobe_t, 8, false, "join key pairs");
    for (ub4 i = 0; kp != nullptr && i < j->keycount_vxloqc_jprobe_t && ok(); ++i) {
      colref_ref(&kp[i].key_vxloqc_jkey_obj_t[0]);
      colref_ref(&kp[i].key_vxloqc_jkey_obj_t[1]);
    }
    projections(&j->projcol_vxloqc_jprobe_t, j->projcount_vxloqc_jprobe_t,
                "join probe projections");
    field(&j->htcol_idx_vxloqc_jprobe_t, 2, j->nhtcols_vxloqc_jprobe_t, 2, false,
          "hash-table column indexes");
    field(&j->keycmp_optyp_vxloqc_jprobe_t, 4, j->keycount_vxloqc_jprobe_t, 4, false,
          "key comparisons");
    if (j->is_semijoin_vxloqc_jprobe_t == 2)
      field(&j->rightsemiouter_projcols_vxloqc_jprobe_t, 2,
            j->rightsemiouter_numprojcols_vxloqc_jprobe_t, 2, false, "right semi-join projections");
  }

  // The records of a local partitioning: its keys and projections.
  void partitioning(vxloqc_local_rcrc32part_t *p) {
    vxloqc_proj_obj_t *k =
        field(&p->key_vxloqc_local_rcrc32part_t, sizeof(vxloqc_proj_obj_t),
              p->kcount_vxloqc_local_rcrc32part_t, 8, false, "partitioning keys");
    for (ub4 i = 0; k != nullptr && i < p->kcount_vxloqc_local_rcrc32part_t && ok(); ++i)
      colref_ref(&k[i].pcol_vxloqc_proj_obj_t);
    projections(&p->proj_vxloqc_local_rcrc32part_t, p->pcount_vxloqc_local_rcrc32part_t,
                "partitioning projections");
  }

  // The records of a transcode: each pair's column, kind and target encoding.
  void transcode(vxloqc_transcode_t *t) {
    vxloqc_ip_target_pair_t *a = field(&t->arg_vxloqc_transcode_t, sizeof(vxloqc_ip_target_pair_t),
                                       t->args_vxloqc_transcode_t, 8, false, "transcode pairs");
    for (ub4 i = 0; a != nullptr && i < t->args_vxloqc_transcode_t && ok(); ++i) {
      colref_ref(&a[i].col_vxloqc_ip_target_pair_t);
      field(&a[i].trans_info_vxloqc_ip_target_pair_t, sizeof(vxloqc_trans_info_t), 1, 4, true,
            "transcode kind");
      enc(&a[i].op_vxloqc_ip_target_pair_t.enc_vxloqc_col_t, "transcode encoding");
    }
  }

  // The records of an expression operator: its trees, operations and projections.
  void expression(vxloqc_phyopt_t *op, ub4 depth) {
    auto *e = reinterpret_cast<vxloqc_expr_t *>(op);
    field(&e->nopts_vxloqc_expr_t, 2, e->ntrees_vxloqc_expr_t, 2, false,
          "expression operation counts");
    operand_array(&e->expr_trees_vxloqc_expr_t, e->ntrees_vxloqc_expr_t, depth, "expression trees");
    operation_array(&e->optarray_execordr_vxloqc_expr_t, e->num_opts_vxloqc_expr_t, depth,
                    "expression operations");
    // One projection per column of the first output relation (relocated by base()).
    // Read through field() again: it answers for a relocated field too.
    ub8 n = 0;
    vxloqc_intrel_t *outs = field(&op->op_vxloqc_phyopt_t, sizeof(vxloqc_intrel_t),
                                  op->nop_vxloqc_phyopt_t, 8, false, "output relations");
    if (outs != nullptr && op->nop_vxloqc_phyopt_t > 0) n = outs[0].ncols_vxloqc_intrel_t;
    projections(&e->opmap_vxloqc_expr_t, n, "expression projections");
  }

  // The records of a bloom-filter build or apply (same layout): keys and hash functions. The
  // apply's hash-function entries are relocated too (once, when the list is shared with its
  // build), so that they are valid whether or not it is shared.
  void bloom_filter(vxloqc_bfbuild_t *b) {
    vxloqc_colref_t *k = field(&b->keycol_vxloqc_bfbuild_t, sizeof(vxloqc_colref_t),
                               b->keycount_vxloqc_bfbuild_t, 8, false, "bloom-filter keys");
    for (ub4 i = 0; k != nullptr && i < b->keycount_vxloqc_bfbuild_t && ok(); ++i)
      colref_ref(&k[i]);
    pointer_array(&b->hashfn_list_vxloqc_bfbuild_t, b->num_hashfn_vxloqc_bfbuild_t,
                  sizeof(vxloqc_crc32_hash_fn_t), 8, "hash functions");
  }

  // The records an operator of each kind points to, past those every operator has (base()).
  void by_type(vxloqc_phyopt_t *op, ub4 depth) {
    if (!ok()) return;
    switch (op->type_vxloqc_phyopt_t) {
      case VXLOQC_PHYOPT_TYPE_BVFLT: {
        auto *f = reinterpret_cast<vxloqc_fltr_t *>(op);
        vxloqc_opn_t *o =
            field(&f->fltr_vxloqc_fltr_t, sizeof(vxloqc_opn_t), 1, 8, true, "filter predicate");
        if (o != nullptr) operand(o, depth + 1);
        operation_array(&f->optarray_execordr_vxloqc_fltr_t, f->nopts_vxloqc_fltr_t, depth,
                        "filter operations");
        break;
      }
      case VXLOQC_PHYOPT_TYPE_HAGG:
        group_by(reinterpret_cast<vxloqc_hagg_t *>(op), depth);
        break;
      case VXLOQC_PHYOPT_TYPE_JBUILD:
        join_build(reinterpret_cast<vxloqc_jbuild_t *>(op));
        break;
      case VXLOQC_PHYOPT_TYPE_JPROBE:
        join_probe(reinterpret_cast<vxloqc_jprobe_t *>(op));
        break;
      case VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT:
        partitioning(reinterpret_cast<vxloqc_local_rcrc32part_t *>(op));
        break;
      case VXLOQC_PHYOPT_TYPE_SENDRSLT: {
        auto *s = reinterpret_cast<vxloqc_send_res_t *>(op);
        projections(&s->pcol_vxloqc_send_res_t, s->nproj_vxloqc_send_res_t, "result projections");
        break;
      }
      case VXLOQC_PHYOPT_TYPE_TRNSCD:
        transcode(reinterpret_cast<vxloqc_transcode_t *>(op));
        break;
      case VXLOQC_PHYOPT_TYPE_EXPR:
        expression(op, depth);
        break;
      case VXLOQC_PHYOPT_TYPE_BFBUILD:
      case VXLOQC_PHYOPT_TYPE_BFAPPLY:
        bloom_filter(reinterpret_cast<vxloqc_bfbuild_t *>(op));
        break;
      case VXLOQC_PHYOPT_TYPE_HSTOPK: {
        auto *t = reinterpret_cast<vxloqc_heapselect_topk_t *>(op);
        field(&t->type_vxloqc_heapselect_topk_t, 4, t->nkeys_vxloqc_heapselect_topk_t, 4, false,
              "top-k orders");
        projections(&t->kcol_vxloqc_heapselect_topk_t, t->nkeys_vxloqc_heapselect_topk_t,
                    "top-k keys");
        projections(&t->pcol_vxloqc_heapselect_topk_t, t->nproj_vxloqc_heapselect_topk_t,
                    "top-k projections");
        break;
      }
      case VXLOQC_PHYOPT_TYPE_FTAG: {
        auto *f = reinterpret_cast<vxloqc_ftag_t *>(op);
        operand_array(&f->agg_expr_vxloqc_ftag_t, f->naggs_vxloqc_ftag_t, depth, "aggregates");
        operation_array(&f->opt_execordr_vxloqc_ftag_t, f->optn_vxloqc_ftag_t, depth,
                        "aggregate operations");
        field(&f->root_opts_vxloqc_ftag_t, 2, 0, 2, true, "aggregate root operations");
        break;
      }
      default:
        break;
    }
  }

  // The plan tree: children recursively (bounded), siblings in a loop.
  void tree(vxloqc_tree_t *node, ub4 depth) {
    if (depth > kMaxDepth) {
      fail(VXLMQC_READ_TOO_DEEP, "plan tree deeper than %u (or a cycle)", kMaxDepth);
      return;
    }
    while (node != nullptr && ok()) {
      if (!visit("the plan tree")) return;
      auto *op = reinterpret_cast<vxloqc_phyopt_t *>(node);
      const size_t off = static_cast<size_t>(reinterpret_cast<ub1 *>(node) - image_);
      const size_t rec = vxlmqc_phyopt_record_size(op->type_vxloqc_phyopt_t);
      mark(ops_, off);
      if (rec == 0) {
        // A kind without a record: the record stays as it is and the walk
        // goes on; a task that names it is refused at setup.
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QCOMP_COMP, "Invalid operator type");
      } else if (size_ - off < rec) {
        fail(VXLMQC_READ_BAD_IMAGE, "operator record of type %u passes the image's end",
             op->type_vxloqc_phyopt_t);
        return;
      } else {
        op_ = op;
        base(op);
        by_type(op, depth);
        op_ = nullptr;
      }
      if (node->child_vxloqc_tree_t != nullptr) {
        vxloqc_tree_t *c = field(&node->child_vxloqc_tree_t, sizeof(vxloqc_phyopt_t), 1, 8, true,
                                 "child operator");
        if (c != nullptr) tree(c, depth + 1);
      }
      if (node->sib_vxloqc_tree_t == nullptr) break;
      node =
          field(&node->sib_vxloqc_tree_t, sizeof(vxloqc_phyopt_t), 1, 8, true, "sibling operator");
    }
  }

  void tasks(vxloqc_rqep_desc_t *root) {
    const ub4 n = root->task_count_vxloqc_rqep_desc_t & 0xFFFFu;
    vxloqc_task_t **list =
        field(&root->execordr_tasklist_vxloqc_rqep_desc_t, 8, n, 8, false, "task list");
    for (ub4 i = 0; list != nullptr && i < n && ok(); ++i) {
      vxloqc_task_t *t = field(&list[i], sizeof(vxloqc_task_t), 1, 8, false, "task");
      if (t == nullptr) return;
      mark(tasks_, static_cast<size_t>(reinterpret_cast<ub1 *>(t) - image_));
      field(&t->root_vxloqc_task_t, sizeof(vxloqc_phyopt_t), 1, 8, true, "task root operator");
      vxloqc_phyopt_t **ops = field(&t->execordr_optlist_vxloqc_task_t, 8,
                                    t->opt_count_vxloqc_task_t, 8, false, "task operator list");
      for (ub4 k = 0; ops != nullptr && k < t->opt_count_vxloqc_task_t && ok(); ++k) {
        vxloqc_phyopt_t *op = field(&ops[k], sizeof(vxloqc_phyopt_t), 1, 8, false, "task operator");
        if (op == nullptr) return;
        // Setup reads an operator through the fields the tree walk relocated:
        // one the walk never reached would hand it the writer's addresses.
        const size_t off = static_cast<size_t>(reinterpret_cast<ub1 *>(op) - image_);
        if (!marked(ops_, off)) {
          fail(VXLMQC_READ_BAD_IMAGE, "task %u names an operator outside the plan tree", i);
          return;
        }
      }
    }
    for (size_t off : op_tasks_)
      if (!marked(tasks_, off)) {
        fail(VXLMQC_READ_BAD_IMAGE,
             "an operator's task at image offset %zu is not in the task list", off);
        return;
      }
  }

  void rest(vxloqc_rqep_desc_t *root) {
    vxloqcc_cost_t *cost =
        field(&root->cost_vxloqc_rqep_desc_t, sizeof(vxloqcc_cost_t), 1, 8, true, "plan cost");
    if (cost != nullptr)
      field(&cost->cost_elems_vxloqcc_cost_t, sizeof(vxloqcc_cost_elem_t),
            cost->ncost_elem_vxloqcc_cost_t, 8, false, "cost elements");
    vxloqc_rqep_actlist *al = &root->actlist_vxloqc_rqep_desc_t;
    if (al->len_vxloqc_rqep_actlist > VXLOQC_RQEP_MAX_ACTIONS) {
      fail(VXLMQC_READ_BAD_IMAGE, "%u post-query actions (at most %u)", al->len_vxloqc_rqep_actlist,
           VXLOQC_RQEP_MAX_ACTIONS);
      return;
    }
    for (ub4 i = 0; i < al->len_vxloqc_rqep_actlist && ok(); ++i)
      field(&al->actions_vxloqc_rqep_actlist[i], sizeof(vxloqc_rqep_actdesc_promo), 1, 4, false,
            "post-query action");
  }

  ub1 *image_;
  size_t size_;
  ub8 obase_;
  char *reason_;
  ub1 *done_ = nullptr;                     // pointer fields relocated
  ub1 *ops_ = nullptr;                      // operator records the tree walk reached
  ub1 *tasks_ = nullptr;                    // task records of the plan's task list
  std::vector<size_t> op_tasks_;            // image offsets of the tasks operators name
  const vxloqc_phyopt_t *op_ = nullptr;     // the operator whose records the walk is in
  std::unordered_map<size_t, ub4> walked_;  // operation records walked: image offset to height
  ub8 visits_ = 0;
  ub8 max_visits_;
  vxlmqc_read_status status_ = VXLMQC_READ_OK;
};

// Whether [off, off + len) lies in [0, limit), for a signed offset from outside.
bool span_inside(sb8 off, ub8 len, size_t limit) {
  return off >= 0 && static_cast<ub8>(off) <= limit && len <= limit - static_cast<ub8>(off);
}

}  // namespace

vxlmqc_read_status vxlmqc_read_query(void *cmdp, size_t frame_len, vxloqc_rqep_desc_t **root,
                                     char *reason) {
  *root = nullptr;
  reason[0] = '\0';
  auto put = [&](vxlmqc_read_status st, const char *text) {
    snprintf(reason, VXLMQC_REASON_SIZE, "%s", text);
    return st;
  };
  if (cmdp == nullptr || frame_len < sizeof(vxloqxq_query_t))
    return put(VXLMQC_READ_BAD_COMMAND, "frame too short for the query command");
  if (reinterpret_cast<uintptr_t>(cmdp) % 8 != 0)
    return put(VXLMQC_READ_BAD_COMMAND, "misaligned query command");
  auto *cmd = static_cast<vxloqxq_query_t *>(cmdp);
  if (!span_inside(cmd->off_deplst_vxloqxq_query_t,
                   static_cast<ub8>(cmd->cnt_deplst_vxloqxq_query_t) * 32, frame_len))
    return put(VXLMQC_READ_BAD_COMMAND, "dependency list outside the frame");
  const ub8 sz = cmd->sz_qdag_vxloqxq_query_t;
  if (!span_inside(cmd->off_qdag_vxloqxq_query_t, sz, frame_len))
    return put(VXLMQC_READ_BAD_COMMAND, "plan image outside the frame");
  if (sz < VXLOQC_IMAGE_HEAD_SIZE + sizeof(vxloqc_rqep_desc_t))
    return put(VXLMQC_READ_BAD_IMAGE, "plan image smaller than its head and root");
  ub1 *image = static_cast<ub1 *>(cmdp) + cmd->off_qdag_vxloqxq_query_t;
  if (reinterpret_cast<uintptr_t>(image) % 8 != 0)
    return put(VXLMQC_READ_BAD_IMAGE, "misaligned plan image");

  vxlmqc_deser_desc_t desc;
  memcpy(&desc.obase_vxlmqc_deser_desc_t, image, 8);
  desc.buffsize_vxlmqc_deser_desc_t = sz;
  desc.nbase_vxlmqc_deser_desc_t = static_cast<sb8>(reinterpret_cast<uintptr_t>(image));

  Relocator r(image, sz, static_cast<ub8>(desc.obase_vxlmqc_deser_desc_t), reason);
  if (!r.init()) return r.status();
  auto *plan = reinterpret_cast<vxloqc_rqep_desc_t *>(image + VXLOQC_IMAGE_HEAD_SIZE);
  if (plan->root_vxloqc_rqep_desc_t != nullptr) {
    vxloqc_tree_t *t =
        r.field(&plan->root_vxloqc_rqep_desc_t, sizeof(vxloqc_phyopt_t), 1, 8, true, "plan root");
    if (t != nullptr) r.tree(t, 0);
  }
  if (r.ok()) r.tasks(plan);
  if (r.ok()) r.rest(plan);
  if (!r.ok()) return r.status();
  *root = plan;
  return VXLMQC_READ_OK;
}

vxloqc_rqep_desc_t *vxlmqxqs_deserialize_qdag(vxloqxq_query_t *cmd, size_t frame_len,
                                              vxlmqc_read_status *status) {
  char reason[VXLMQC_REASON_SIZE];
  vxloqc_rqep_desc_t *root = nullptr;
  vxlmqc_read_status st = vxlmqc_read_query(cmd, frame_len, &root, reason);
  if (st != VXLMQC_READ_BAD_COMMAND) {
    // The dependency list lies in the frame once the command passed.
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Query's deplist: sz %u (count %u)",
                cmd->sz_deplst_vxloqxq_query_t, cmd->cnt_deplst_vxloqxq_query_t);
    const ub1 *dep = reinterpret_cast<const ub1 *>(cmd) + cmd->off_deplst_vxloqxq_query_t;
    for (ub4 i = 0; i < cmd->cnt_deplst_vxloqxq_query_t; ++i) {
      vxlocot_jobid j;
      memcpy(&j, dep + static_cast<size_t>(i) * sizeof(j), sizeof(j));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "deplist[%u]: (inst %u, type %u, rdbmsid %llu, spec %u, cnt %u, scn %llu)", i,
                  j.rinstid, j.jobtyp, static_cast<unsigned long long>(j.rid), j.spec, j.cnt,
                  static_cast<unsigned long long>(j.scn));
    }
  }
  if (st != VXLMQC_READ_OK)
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0, "Query plan refused: %s", reason);
  if (status != nullptr) *status = st;
  return root;
}
