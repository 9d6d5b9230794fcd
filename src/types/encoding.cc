// Encoding stacks, relation encodings, their printing and wire forms, and
// the mapping from plan encodings to execution stacks.
#include "types/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/assertions.h"

// Headers go onto the wire as their bytes in memory; the wire is
// little-endian, and so must the host be.
static_assert(std::endian::native == std::endian::little);

namespace {

// Wire records follow each other without alignment: every field is moved
// through a byte copy.
ub2 load_ub2(const ub1 *p) {
  ub2 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

ub4 load_ub4(const ub1 *p) {
  ub4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

void store_ub2(ub1 *p, ub2 v) {
  memcpy(p, &v, sizeof(v));
}
void store_ub4(ub1 *p, ub4 v) {
  memcpy(p, &v, sizeof(v));
}

constexpr vxlocot_size_t kNehsHead = offsetof(vxlotp_nehs_t, encs_vxlotp_nehs);
constexpr vxlocot_size_t kNrehHead = offsetof(vxlotp_nreh_t, com_enc_vxlotp_nreh);

vxlocot_size_t ehs_alloc_size(ub2 nenc) {
  return offsetof(vxlotp_ehs, encs_vxlotp_ehs) + nenc * sizeof(vxlotp_eh *);
}

// Bytes of the wire form of ehs.
vxlocot_size_t nehs_size(const vxlotp_ehs *ehs) {
  vxlocot_size_t size = kNehsHead + 4 * static_cast<vxlocot_size_t>(ehs->nenc_vxlotp_ehs);
  for (ub2 i = 0; i < ehs->nenc_vxlotp_ehs; i++) {
    size += vxlotp_eh_size(ehs->encs_vxlotp_ehs[i]->type_vxlotp_eh);
  }
  return size;
}

// Kinds that a wire stack may carry: every implemented one.
bool wire_kind_known(ub4 kind) {
  return kind < VXLOTP_ETYPE_MAX && kind != VXLOTP_ETYPE_ARLE && kind != VXLOTP_ETYPE_CONST;
}

// Checks of a received header beyond its kind and size: fields that later
// index fixed tables or divide.
bool wire_header_sane(const vxlotp_eh *eh) {
  switch (eh->type_vxlotp_eh) {
    case VXLOTP_ETYPE_VAR: {
      const auto *var = reinterpret_cast<const vxlotp_eh_var *>(eh);
      if (var->nbuf_vxlotp_eh_var > VXLOTP_VAR_LEN_VB_MAX) return false;
      return var->nprows_vxlotp_eh_var == 0 || var->vbsize_vxlotp_eh_var != 0;
    }
    case VXLOTP_ETYPE_DICT:
      return reinterpret_cast<const vxlotp_eh_dict *>(eh)->dictwt_vxlotp_eh_dict <
             VXLOTPDT_DICTWT_MAX;
    default:
      return true;
  }
}

void set_ret(vxlocot_ret_t *ret, vxlocot_ret_t value) {
  if (ret != nullptr) *ret = value;
}

const char *nulls_word(const vxlotp_eh *eh) {
  return eh->has_nulls_vxlotp_eh ? "are" : "are not";
}

}  // namespace

// ---- Stacks ----

vxlocot_ret_t vxlotp_ehs_create(vxlotp_ehs **ehs, ub2 nenc, vxlodlma_t *ma) {
  void *block = nullptr;
  *ehs = nullptr;
  if (vxlodlma_alloc(&block, ehs_alloc_size(nenc), ma, FALSE) != OK_VXLOCOT_RET ||
      block == nullptr) {
    return FNOMEM_VXLOCOT_RET;
  }
  auto *s = static_cast<vxlotp_ehs *>(block);
  s->nenc_vxlotp_ehs = nenc;
  s->padding_vxlotp_ehs = 0;
  s->width_vxlotp_ehs = 0;
  for (ub2 i = 0; i < nenc; i++) s->encs_vxlotp_ehs[i] = nullptr;
  *ehs = s;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_ehs_cpy(vxlotp_ehs **dest, const vxlotp_ehs *src, vxlodlma_t *ma) {
  vxlotp_ehs *copy = nullptr;
  *dest = nullptr;
  if (vxlotp_ehs_create(&copy, src->nenc_vxlotp_ehs, ma) != OK_VXLOCOT_RET) {
    return FNOMEM_VXLOCOT_RET;
  }
  copy->width_vxlotp_ehs = src->width_vxlotp_ehs;
  for (ub2 i = 0; i < src->nenc_vxlotp_ehs; i++) {
    if (vxlotp_eh_cpy(&copy->encs_vxlotp_ehs[i], src->encs_vxlotp_ehs[i], ma) != OK_VXLOCOT_RET) {
      vxlotp_ehs_destroy(copy, ma);
      return FNOMEM_VXLOCOT_RET;
    }
  }
  *dest = copy;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_ehs_eq(boolean *eq, const vxlotp_ehs *a, const vxlotp_ehs *b) {
  *eq = FALSE;
  if (a == nullptr || b == nullptr || a->nenc_vxlotp_ehs != b->nenc_vxlotp_ehs ||
      a->width_vxlotp_ehs != b->width_vxlotp_ehs) {
    return OK_VXLOCOT_RET;
  }
  for (ub2 i = 0; i < a->nenc_vxlotp_ehs; i++) {
    const vxlotp_eh *l = a->encs_vxlotp_ehs[i];
    const vxlotp_eh *r = b->encs_vxlotp_ehs[i];
    if (l->type_vxlotp_eh != r->type_vxlotp_eh) return OK_VXLOCOT_RET;
    boolean same = FALSE;
    vxlocot_ret_t ret = vxlotp_eh_eq(l->type_vxlotp_eh, &same, l, r);
    if (ret != OK_VXLOCOT_RET) return ret;
    if (!same) return OK_VXLOCOT_RET;
  }
  *eq = TRUE;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_ehs_eq_nulls(boolean *eq, const vxlotp_ehs *a, const vxlotp_ehs *b) {
  vxlocot_ret_t ret = vxlotp_ehs_eq(eq, a, b);
  if (ret != OK_VXLOCOT_RET || !*eq) return ret;
  for (ub2 i = 0; i < a->nenc_vxlotp_ehs; i++) {
    if ((a->encs_vxlotp_ehs[i]->has_nulls_vxlotp_eh != FALSE) !=
        (b->encs_vxlotp_ehs[i]->has_nulls_vxlotp_eh != FALSE)) {
      *eq = FALSE;
      break;
    }
  }
  return OK_VXLOCOT_RET;
}

bool vxlotp_ehs_same_stack(const vxlotp_ehs *a, const vxlotp_ehs *b) {
  if (a == nullptr || b == nullptr) return a == b;
  boolean eq = FALSE;
  return vxlotp_ehs_eq_nulls(&eq, a, b) == OK_VXLOCOT_RET && eq != FALSE;
}

bool vxlotp_ehs_same_stacks(const vxlotp_ehs *const *a, const vxlotp_ehs *const *b, ub4 n) {
  if (a == nullptr || b == nullptr) return false;
  for (ub4 i = 0; i < n; i++)
    if (!vxlotp_ehs_same_stack(a[i], b[i])) return false;
  return true;
}

void vxlotp_ehs_free(vxlotp_ehs *ehs, vxlodlma_t *ma) {
  if (ehs == nullptr) return;
  for (ub2 i = 0; i < ehs->nenc_vxlotp_ehs; i++) {
    vxlotp_eh *eh = ehs->encs_vxlotp_ehs[i];
    if (eh == nullptr) continue;
    vxlotp_eh_free(eh->type_vxlotp_eh, eh, ma);
    ehs->encs_vxlotp_ehs[i] = nullptr;
  }
}

void vxlotp_ehs_destroy(vxlotp_ehs *ehs, vxlodlma_t *ma) {
  if (ehs == nullptr) return;
  vxlotp_ehs_free(ehs, ma);
  vxlodlma_free(ehs, ma);
}

// ---- Printing ----

vxlocot_ret_t vxlotp_eh_print(FILE *out, const vxlotp_eh *eh) {
  switch (eh->type_vxlotp_eh) {
    case VXLOTP_ETYPE_DSB: {
      const auto *h = reinterpret_cast<const vxlotp_eh_dsb *>(eh);
      fprintf(out, "\nDSB Encoding Header:\n");
      fprintf(out, "Width:\t%d\n", static_cast<int>(h->width_vxlotp_eh_dsb));
      fprintf(out, "Exp:\t%d\n", static_cast<int>(h->exp_vxlotp_eh_dsb));
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    }
    case VXLOTP_ETYPE_VAR:
      fprintf(out, "\nVariable Width Encoding Header:\n");
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    case VXLOTP_ETYPE_PVAR:
      fprintf(out, "\nPadded Variable Width Encoding Header:\n");
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    case VXLOTP_ETYPE_FIX:
      fprintf(out, "\nFixed Width Encoding Header:\n");
      fprintf(out, "Width:\t%d\n",
              static_cast<int>(reinterpret_cast<const vxlotp_eh_fix *>(eh)->width_vxlotp_eh_fix));
      break;
    case VXLOTP_ETYPE_DATE: {
      const auto *h = reinterpret_cast<const vxlotp_eh_date *>(eh);
      fprintf(out, "\nDate Encoding Header:\n");
      fprintf(out, "Type:\t%d\n", static_cast<int>(h->type_vxlotp_eh_date));
      fprintf(out, "Width:\t%d\n", static_cast<int>(h->width_vxlotp_eh_date));
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    }
    case VXLOTP_ETYPE_DICT: {
      const auto *h = reinterpret_cast<const vxlotp_eh_dict *>(eh);
      fprintf(out, "\nDictionary Encoding Header:\n");
      fprintf(out, "DID:\t%llu\n", static_cast<unsigned long long>(h->did_vxlotp_eh_dict));
      fprintf(out, "Width:\t%d\n", static_cast<int>(h->dictwt_vxlotp_eh_dict));
      fprintf(out, "Global?:\t%s\n", h->is_global_vxlotp_eh_dict ? "True" : "False");
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    }
    case VXLOTP_ETYPE_BV:
      fprintf(out, "\nBit Vector Encoding Header: (No additional data)\n");
      break;
    case VXLOTP_ETYPE_ROWID:
      fprintf(out, "\nRowid Encoding Header:\n");
      fprintf(
          out, "width:\t%d\n",
          static_cast<int>(reinterpret_cast<const vxlotp_eh_rowid *>(eh)->width_vxlotp_eh_rowid));
      break;
    case VXLOTP_ETYPE_INTEGER: {
      const auto *h = reinterpret_cast<const vxlotp_eh_inum *>(eh);
      fprintf(out, "\nInteger Encoding Header:\n");
      fprintf(out, "width:\t%d\n", static_cast<int>(h->width_vxlotp_eh_inum));
      fprintf(out, "sign:\t%d\n", static_cast<int>(h->sign_vxlotp_eh_inum));
      break;
    }
    case VXLOTP_ETYPE_FLOATING:
      fprintf(out, "\nFloating Point Encoding Header:\n");
      fprintf(out, "width:\t%d\n",
              static_cast<int>(reinterpret_cast<const vxlotp_eh_fnum *>(eh)->width_vxlotp_eh_fnum));
      break;
    case VXLOTP_ETYPE_BITS:
      fprintf(out, "\nBITS Encoding Header:\n");
      fprintf(
          out, "Width-bits:\t%d\n",
          static_cast<int>(reinterpret_cast<const vxlotp_eh_bits *>(eh)->numbits_vxlotp_eh_bits));
      fprintf(out, "NULLs:\t%s present\n", nulls_word(eh));
      break;
    default:  // run-length, constant and unknown kinds print nothing
      break;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlotp_ehs_print(FILE *out, const vxlotp_ehs *ehs) {
  fprintf(out, "NEnc:\t\t%d\n", static_cast<int>(ehs->nenc_vxlotp_ehs));
  fprintf(out, "Row Width (bits):\t%d\n", static_cast<int>(ehs->width_vxlotp_ehs));
  for (ub2 i = 0; i < ehs->nenc_vxlotp_ehs; i++) vxlotp_eh_print(out, ehs->encs_vxlotp_ehs[i]);
  return OK_VXLOCOT_RET;
}

// ---- Relation encodings ----

vxlotp_reh_t *vxlotp_reh_create(ub2 nvec_com, ub2 nvec_out, vxlodlma_t *ma) {
  void *block = nullptr;
  if (vxlodlma_alloc(&block, sizeof(vxlotp_reh_t), ma, FALSE) != OK_VXLOCOT_RET ||
      block == nullptr) {
    return nullptr;
  }
  auto *reh = static_cast<vxlotp_reh_t *>(block);
  reh->com_nvec_vxlotp_reh = nvec_com;
  reh->com_enc_vxlotp_reh = nullptr;
  reh->out_nvec_vxlotp_reh = nvec_out;
  reh->out_enc_vxlotp_reh = nullptr;
  // Entries start NULL so that a partly filled encoding can be destroyed.
  auto make_array = [ma](ub2 n, vxlotp_ehs ***array) {
    if (n == 0) return true;
    void *b = nullptr;
    if (vxlodlma_alloc(&b, n * sizeof(vxlotp_ehs *), ma, FALSE) != OK_VXLOCOT_RET || b == nullptr) {
      return false;
    }
    *array = static_cast<vxlotp_ehs **>(b);
    for (ub2 i = 0; i < n; i++) (*array)[i] = nullptr;
    return true;
  };
  if (!make_array(nvec_com, &reh->com_enc_vxlotp_reh) ||
      !make_array(nvec_out, &reh->out_enc_vxlotp_reh)) {
    if (reh->com_enc_vxlotp_reh != nullptr) vxlodlma_free(reh->com_enc_vxlotp_reh, ma);
    vxlodlma_free(reh, ma);
    return nullptr;
  }
  return reh;
}

void vxlotp_reh_destroy(vxlotp_reh_t *reh, vxlodlma_t *ma) {
  if (reh == nullptr) return;
  if (reh->com_enc_vxlotp_reh != nullptr) {
    for (ub2 i = 0; i < reh->com_nvec_vxlotp_reh; i++) {
      vxlotp_ehs_destroy(reh->com_enc_vxlotp_reh[i], ma);
    }
    vxlodlma_free(reh->com_enc_vxlotp_reh, ma);
  }
  if (reh->out_nvec_vxlotp_reh != 0 && reh->out_enc_vxlotp_reh != nullptr) {
    for (ub2 i = 0; i < reh->out_nvec_vxlotp_reh; i++) {
      vxlotp_ehs_destroy(reh->out_enc_vxlotp_reh[i], ma);
    }
    vxlodlma_free(reh->out_enc_vxlotp_reh, ma);
  }
  vxlodlma_free(reh, ma);
}

vxlocot_ret_t vxlotp_reh_print(FILE *out, const vxlotp_reh_t *reh) {
  fprintf(out, "Common NVec: %d\n", static_cast<int>(reh->com_nvec_vxlotp_reh));
  for (ub2 i = 0; i < reh->com_nvec_vxlotp_reh; i++) {
    fprintf(out, "\nVec: %d\n", static_cast<int>(i));
    vxlotp_ehs_print(out, reh->com_enc_vxlotp_reh[i]);
  }
  fprintf(out, "\nOutlier NVec: %d\n", static_cast<int>(reh->out_nvec_vxlotp_reh));
  for (ub2 i = 0; i < reh->out_nvec_vxlotp_reh; i++) {
    fprintf(out, "\nVec: %d\n", static_cast<int>(i));
    vxlotp_ehs_print(out, reh->out_enc_vxlotp_reh[i]);
  }
  return OK_VXLOCOT_RET;
}

// ---- Wire stacks ----

vxlocot_ret_t vxlotp_ehs_to_nehs(ub1 **nehsp, vxlocot_size_t *buf_rem, const vxlotp_ehs *ehs) {
  // All or nothing: a stack that does not fit leaves the buffer untouched.
  vxlocot_size_t total = nehs_size(ehs);
  if (*buf_rem < total) return FNOMEM_VXLOCOT_RET;

  ub1 *base = *nehsp;
  ub2 nenc = ehs->nenc_vxlotp_ehs;
  store_ub2(base + offsetof(vxlotp_nehs_t, nenc_vxlotp_nehs), nenc);
  store_ub4(base + offsetof(vxlotp_nehs_t, width_vxlotp_nehs), ehs->width_vxlotp_ehs);
  vxlocot_size_t pos = kNehsHead + 4 * static_cast<vxlocot_size_t>(nenc);
  for (ub2 i = 0; i < nenc; i++) {
    const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[i];
    vxlocot_size_t size = vxlotp_eh_size(eh->type_vxlotp_eh);
    store_ub4(base + kNehsHead + 4 * static_cast<vxlocot_size_t>(i), static_cast<ub4>(pos));
    memcpy(base + pos, eh, size);
    if (eh->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
      // Buffer addresses of this process mean nothing to the reader.
      memset(base + pos + offsetof(vxlotp_eh_var, vbs_vxlotp_eh_var), 0,
             sizeof(vxlotp_eh_var::vbs_vxlotp_eh_var));
    }
    pos += size;
  }
  *nehsp = base + pos;
  *buf_rem -= pos;
  return OK_VXLOCOT_RET;
}

vxlotp_ehs *vxlotp_nehs_to_ehs(const void *nehs, vxlocot_size_t nehs_len, vxlodlma_t *ma,
                               vxlocot_ret_t *ret) {
  const auto *p = static_cast<const ub1 *>(nehs);
  if (nehs_len < kNehsHead) {
    set_ret(ret, ERANGE_VXLOCOT_RET);
    return nullptr;
  }
  ub2 nenc = load_ub2(p + offsetof(vxlotp_nehs_t, nenc_vxlotp_nehs));
  vxlocot_size_t headers_start = kNehsHead + 4 * static_cast<vxlocot_size_t>(nenc);
  if (headers_start > nehs_len) {
    set_ret(ret, ERANGE_VXLOCOT_RET);
    return nullptr;
  }

  vxlotp_ehs *ehs = nullptr;
  if (vxlotp_ehs_create(&ehs, nenc, ma) != OK_VXLOCOT_RET) {
    set_ret(ret, FNOMEM_VXLOCOT_RET);
    return nullptr;
  }
  ehs->width_vxlotp_ehs = load_ub4(p + offsetof(vxlotp_nehs_t, width_vxlotp_nehs));

  vxlocot_ret_t status = OK_VXLOCOT_RET;
  for (ub2 i = 0; i < nenc && status == OK_VXLOCOT_RET; i++) {
    vxlocot_size_t off = load_ub4(p + kNehsHead + 4 * static_cast<vxlocot_size_t>(i));
    if (off < headers_start || off > nehs_len || nehs_len - off < sizeof(vxlotp_eh)) {
      status = ERANGE_VXLOCOT_RET;
      break;
    }
    ub4 kind = load_ub4(p + off + offsetof(vxlotp_eh, type_vxlotp_eh));
    if (!wire_kind_known(kind)) {
      status = FUNKNOWN_VXLOCOT_RET;
      break;
    }
    auto type = static_cast<vxlotp_etype>(kind);
    vxlocot_size_t size = vxlotp_eh_size(type);
    if (nehs_len - off < size) {
      status = ERANGE_VXLOCOT_RET;
      break;
    }
    vxlotp_eh *eh = vxlotp_eh_alloc(type, ma);
    if (eh == nullptr) {
      status = FNOMEM_VXLOCOT_RET;
      break;
    }
    memcpy(eh, p + off, size);
    ehs->encs_vxlotp_ehs[i] = eh;
    if (!wire_header_sane(eh)) {
      status = ERANGE_VXLOCOT_RET;
      break;
    }
    if (type == VXLOTP_ETYPE_VAR) {
      auto *var = reinterpret_cast<vxlotp_eh_var *>(eh);
      for (ub4 b = 0; b < VXLOTP_VAR_LEN_VB_MAX; b++) var->vbs_vxlotp_eh_var[b] = nullptr;
    }
  }
  if (status != OK_VXLOCOT_RET) {
    vxlotp_ehs_destroy(ehs, ma);
    set_ret(ret, status);
    return nullptr;
  }
  set_ret(ret, OK_VXLOCOT_RET);
  return ehs;
}

// ---- Wire relation encodings ----

vxlocot_ret_t vxlotp_reh_to_nreh(ub1 **nreh, vxlocot_size_t *buf_rem, const vxlotp_reh_t *reh) {
  ub2 com = reh->com_nvec_vxlotp_reh;
  ub2 out = reh->out_nvec_vxlotp_reh;
  vxlocot_size_t head = kNrehHead + 4 * (static_cast<vxlocot_size_t>(com) + out);
  vxlocot_size_t total = head;
  for (ub2 i = 0; i < com; i++) total += nehs_size(reh->com_enc_vxlotp_reh[i]);
  for (ub2 j = 0; j < out; j++) total += nehs_size(reh->out_enc_vxlotp_reh[j]);
  if (*buf_rem < total) return FNOMEM_VXLOCOT_RET;
  // Offsets are 32-bit on the wire.
  if (total > UINT32_MAX) return ERANGE_VXLOCOT_RET;

  ub1 *base = *nreh;
  store_ub2(base + offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh), com);
  store_ub2(base + offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh), out);
  ub1 *cursor = base + head;
  vxlocot_size_t rem = total - head;
  for (ub4 idx = 0; idx < static_cast<ub4>(com) + out; idx++) {
    const vxlotp_ehs *ehs =
        idx < com ? reh->com_enc_vxlotp_reh[idx] : reh->out_enc_vxlotp_reh[idx - com];
    store_ub4(base + kNrehHead + 4 * static_cast<vxlocot_size_t>(idx),
              static_cast<ub4>(cursor - base));
    // Cannot fail: the room for every stack was counted above.
    if (vxlotp_ehs_to_nehs(&cursor, &rem, ehs) != OK_VXLOCOT_RET) VXL_UNREACHABLE();
  }
  *nreh = cursor;
  *buf_rem -= total;
  return OK_VXLOCOT_RET;
}

vxlotp_reh_t *vxlotp_nreh_to_reh(const void *nreh, vxlocot_size_t nreh_len, vxlodlma_t *ma,
                                 vxlocot_ret_t *ret) {
  const auto *p = static_cast<const ub1 *>(nreh);
  if (nreh_len < kNrehHead) {
    set_ret(ret, ERANGE_VXLOCOT_RET);
    return nullptr;
  }
  ub2 com = load_ub2(p + offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh));
  ub2 out = load_ub2(p + offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh));
  vxlocot_size_t head = kNrehHead + 4 * (static_cast<vxlocot_size_t>(com) + out);
  if (head > nreh_len) {
    set_ret(ret, ERANGE_VXLOCOT_RET);
    return nullptr;
  }
  vxlotp_reh_t *reh = vxlotp_reh_create(com, out, ma);
  if (reh == nullptr) {
    set_ret(ret, FNOMEM_VXLOCOT_RET);
    return nullptr;
  }
  vxlocot_ret_t status = OK_VXLOCOT_RET;
  for (ub4 idx = 0; idx < static_cast<ub4>(com) + out; idx++) {
    vxlocot_size_t off = load_ub4(p + kNrehHead + 4 * static_cast<vxlocot_size_t>(idx));
    if (off < head || off > nreh_len) {
      status = ERANGE_VXLOCOT_RET;
      break;
    }
    vxlotp_ehs *ehs = vxlotp_nehs_to_ehs(p + off, nreh_len - off, ma, &status);
    if (ehs == nullptr) break;
    if (idx < com) {
      reh->com_enc_vxlotp_reh[idx] = ehs;
    } else {
      reh->out_enc_vxlotp_reh[idx - com] = ehs;
    }
  }
  if (status != OK_VXLOCOT_RET) {
    vxlotp_reh_destroy(reh, ma);
    set_ret(ret, status);
    return nullptr;
  }
  set_ret(ret, OK_VXLOCOT_RET);
  return reh;
}

namespace {

// Stack number idx of the record (common ones first), or NULL when the
// record does not hold it.
const ub1 *nreh_stack_at(const void *nreh, vxlocot_size_t nreh_len, ub4 idx) {
  const auto *p = static_cast<const ub1 *>(nreh);
  if (nreh_len < kNrehHead) return nullptr;
  ub2 com = load_ub2(p + offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh));
  ub2 out = load_ub2(p + offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh));
  vxlocot_size_t head = kNrehHead + 4 * (static_cast<vxlocot_size_t>(com) + out);
  if (head > nreh_len) return nullptr;
  vxlocot_size_t off = load_ub4(p + kNrehHead + 4 * static_cast<vxlocot_size_t>(idx));
  if (off < head || off >= nreh_len) return nullptr;
  return p + off;
}

}  // namespace

const ub1 *vxlotp_nreh_get_com_ehs(const void *nreh, vxlocot_size_t nreh_len, ub2 vecx) {
  if (nreh_len < kNrehHead) return nullptr;
  ub2 com =
      load_ub2(static_cast<const ub1 *>(nreh) + offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh));
  if (vecx >= com) return nullptr;
  return nreh_stack_at(nreh, nreh_len, vecx);
}

const ub1 *vxlotp_nreh_get_out_ehs(const void *nreh, vxlocot_size_t nreh_len, ub2 vecx) {
  if (nreh_len < kNrehHead) return nullptr;
  const auto *p = static_cast<const ub1 *>(nreh);
  ub2 com = load_ub2(p + offsetof(vxlotp_nreh_t, com_nvec_vxlotp_nreh));
  ub2 out = load_ub2(p + offsetof(vxlotp_nreh_t, out_nvec_vxlotp_nreh));
  if (vecx >= out) return nullptr;
  return nreh_stack_at(nreh, nreh_len, static_cast<ub4>(com) + vecx);
}

// ---- Plan encodings ----

vxlotp_ehs *vxlotp_qcpenc_to_qexenc(const vxloqc_enc_t *qcomp_enc, vxlodlma_t *ma) {
  vxlotp_ehs *ehs = nullptr;
  if (vxlotp_ehs_create(&ehs, 1, ma) != OK_VXLOCOT_RET) return nullptr;

  vxlotp_etype kind;
  switch (qcomp_enc->type_vxloqc_enc_t) {
    case VXLOQC_ENC_TYPE_NO_ENC:
      kind = VXLOTP_ETYPE_BV;
      break;
    case VXLOQC_ENC_TYPE_DATE:
      kind = VXLOTP_ETYPE_DATE;
      break;
    case VXLOQC_ENC_TYPE_GDICT:
      kind = VXLOTP_ETYPE_DICT;
      break;
    case VXLOQC_ENC_TYPE_DSB:
      kind = VXLOTP_ETYPE_DSB;
      break;
    case VXLOQC_ENC_TYPE_PVARLEN:
      kind = VXLOTP_ETYPE_PVAR;
      break;
    case VXLOQC_ENC_TYPE_VARLEN:
      kind = VXLOTP_ETYPE_VAR;
      break;
    case VXLOQC_ENC_TYPE_INTEGER:
      kind = VXLOTP_ETYPE_INTEGER;
      break;
    case VXLOQC_ENC_TYPE_FLOATING:
      kind = VXLOTP_ETYPE_FLOATING;
      break;
    default:
      VXL_UNREACHABLE();  // FIXLEN, BITS and values outside the plan's set
  }
  vxlotp_eh *eh = vxlotp_eh_alloc(kind, ma);
  if (eh == nullptr) {
    vxlotp_ehs_destroy(ehs, ma);
    return nullptr;
  }
  eh->type_vxlotp_eh = kind;
  eh->has_nulls_vxlotp_eh = FALSE;
  ub4 width = 0;

  switch (kind) {
    case VXLOTP_ETYPE_BV:
      width = 8;
      break;
    case VXLOTP_ETYPE_DATE: {
      const auto *q = reinterpret_cast<const vxloqc_date_enc_t *>(qcomp_enc);
      auto *h = reinterpret_cast<vxlotp_eh_date *>(eh);
      ub4 plan_width = q->width_vxloqc_date_enc_t;
      h->width_vxlotp_eh_date = static_cast<ub2>(plan_width);
      if (plan_width == 4) {
        h->type_vxlotp_eh_date = VXLOTP_DATE;
      } else if (plan_width == 1) {
        h->type_vxlotp_eh_date = VXLOTP_YEAR;
      } else {
        h->type_vxlotp_eh_date = q->has_time_encoded_t ? VXLOTP_TIME : VXLOTP_DATE_TIME;
      }
      width = 8u * h->width_vxlotp_eh_date;
      break;
    }
    case VXLOTP_ETYPE_DICT: {
      const auto *q = reinterpret_cast<const vxloqc_dict_enc_t *>(qcomp_enc);
      auto *h = reinterpret_cast<vxlotp_eh_dict *>(eh);
      vxlotpdt_dictwt dictwt = q->dictwt_vxloqc_dict_enc_t;
      if (dictwt == VXLOTPDT_DICTWT_INVAL || dictwt >= VXLOTPDT_DICTWT_MAX) VXL_UNREACHABLE();
      h->is_global_vxlotp_eh_dict = TRUE;
      h->did_vxlotp_eh_dict = q->dictid_vxloqc_dict_enc_t;
      h->dictwt_vxlotp_eh_dict = dictwt;
      width = 8u * static_cast<ub4>(vxlotpdt_dictwt_bytes[dictwt]);
      break;
    }
    case VXLOTP_ETYPE_DSB: {
      const auto *q = reinterpret_cast<const vxloqc_dsb_enc_t *>(qcomp_enc);
      auto *h = reinterpret_cast<vxlotp_eh_dsb *>(eh);
      h->width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(q->width_vxloqc_dsb_enc_t);
      h->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(q->exp_vxloqc_dsb_enc_t);
      width = 8u * q->width_vxloqc_dsb_enc_t;
      break;
    }
    case VXLOTP_ETYPE_PVAR: {
      const auto *q = reinterpret_cast<const vxloqc_pvar_enc_t *>(qcomp_enc);
      vxlotp_eh_pvar_init(reinterpret_cast<vxlotp_eh_pvar *>(eh),
                          q->max_defined_width_vxloqc_pvar_enc_t, VXLOTP_LWIDTH_TWO,
                          q->charset_id_vxloqc_pvar_enc_t);
      width = 8u * q->max_defined_width_vxloqc_pvar_enc_t + 16u;
      break;
    }
    case VXLOTP_ETYPE_VAR: {
      const auto *q = reinterpret_cast<const vxloqc_var_enc_t *>(qcomp_enc);
      vxlotp_eh_var_init(reinterpret_cast<vxlotp_eh_var *>(eh), VXLOTP_RAW_INV, 0,
                         q->max_defined_width_vxloqc_var_enc_t, VXLOTP_LAW_TWO, 0,
                         q->charset_id_vxloqc_var_enc_t);
      width = 0;
      break;
    }
    case VXLOTP_ETYPE_INTEGER: {
      const auto *q = reinterpret_cast<const vxloqc_inum_enc_t *>(qcomp_enc);
      auto *h = reinterpret_cast<vxlotp_eh_inum *>(eh);
      h->width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(q->width_vxloqc_inum_enc_t);
      h->sign_vxlotp_eh_inum =
          q->signed_vxloqc_inum_enc_t ? VXLOTP_INUM_SIGNED : VXLOTP_INUM_UNSIGNED;
      width = 8u * q->width_vxloqc_inum_enc_t;
      break;
    }
    case VXLOTP_ETYPE_FLOATING: {
      const auto *q = reinterpret_cast<const vxloqc_real_enc_t *>(qcomp_enc);
      reinterpret_cast<vxlotp_eh_fnum *>(eh)->width_vxlotp_eh_fnum =
          static_cast<vxlotp_fnumw>(q->width_vxloqc_real_enc_t);
      width = 8u * q->width_vxloqc_real_enc_t;
      break;
    }
    default:
      VXL_UNREACHABLE();
  }
  eh->has_nulls_vxlotp_eh = qcomp_enc->has_nulls_vxloqc_enc_t;
  ehs->encs_vxlotp_ehs[0] = eh;
  ehs->width_vxlotp_ehs = width;
  return ehs;
}
