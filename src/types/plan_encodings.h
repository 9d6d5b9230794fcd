// Column encodings as the plan compiler writes them into the plan image.
// Read only on this side: the records are used in place inside the plan and
// hold no pointers. Each kind's record begins with the 8-byte base.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "types/dictionary_layouts.h"

typedef enum vxloqc_enc_type : ub4 {
  VXLOQC_ENC_TYPE_NO_ENC = 1,
  VXLOQC_ENC_TYPE_DATE = 2,
  VXLOQC_ENC_TYPE_GDICT = 3,
  VXLOQC_ENC_TYPE_DSB = 4,
  VXLOQC_ENC_TYPE_FIXLEN = 5,
  VXLOQC_ENC_TYPE_PVARLEN = 6,
  VXLOQC_ENC_TYPE_VARLEN = 7,
  VXLOQC_ENC_TYPE_INTEGER = 8,
  VXLOQC_ENC_TYPE_FLOATING = 9,
  VXLOQC_ENC_TYPE_BITS = 10,
  VXLOQC_ENC_TYPE_END = 11,
} vxloqc_enc_type;

typedef enum vxlocoty_metadata_type : ub4 {
  VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY = 1,
  VXLOCOTY_METADATA_TYPE_PREFIX_LENGTH_ARRAY = 2,
  VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA = 3,
  VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE = 4,
  VXLOCOTY_METADATA_TYPE_END = 5,
} vxlocoty_metadata_type;

typedef struct vxloqc_enc {
  vxloqc_enc_type type_vxloqc_enc_t;
  boolean is_throughout_vxloqc_enc_t;
  boolean has_nulls_vxloqc_enc_t;
} vxloqc_enc_t;

typedef struct vxloqc_date_enc {
  vxloqc_enc_t base_vxloqc_date_enc_t;
  ub4 width_vxloqc_date_enc_t;  // bytes
  boolean has_time_encoded_t;
} vxloqc_date_enc_t;

typedef struct vxloqc_dict_enc {
  vxloqc_enc_t base_vxloqc_dict_enc_t;
  ub2 dictid_vxloqc_dict_enc_t;
  vxlotpdt_dictwt dictwt_vxloqc_dict_enc_t;
} vxloqc_dict_enc_t;

typedef struct vxloqc_dsb_enc {
  vxloqc_enc_t base_vxloqc_dsb_enc_t;
  ub4 width_vxloqc_dsb_enc_t;  // bytes
  sb1 exp_vxloqc_dsb_enc_t;
} vxloqc_dsb_enc_t;

typedef struct vxloqc_inum_enc {
  vxloqc_enc_t base_vxloqc_inum_enc_t;
  ub4 width_vxloqc_inum_enc_t;  // bytes
  boolean signed_vxloqc_inum_enc_t;
} vxloqc_inum_enc_t;

typedef struct vxloqc_real_enc {
  vxloqc_enc_t base_vxloqc_real_enc_t;
  ub4 width_vxloqc_real_enc_t;  // bytes
  boolean signed_vxloqc_real_enc_t;
} vxloqc_real_enc_t;

typedef struct vxloqc_pvar_enc {
  vxloqc_enc_t base_vxloqc_pvar_enc_t;
  ub4 max_defined_width_vxloqc_pvar_enc_t;
  ub4 metadata_width_vxloqc_pvar_enc_t;
  ub4 charset_id_vxloqc_pvar_enc_t;
} vxloqc_pvar_enc_t;

typedef struct vxloqc_var_enc {
  vxloqc_enc_t base_vxloqc_var_enc_t;
  vxlocoty_metadata_type metadata_type_vxloqc_var_enc_t;
  ub4 metadata_width_vxloqc_var_enc_t;
  ub4 max_defined_width_vxloqc_var_enc_t;
  ub4 max_stats_width_vxloqc_var_enc_t;
  ub4 min_stats_width_vxloqc_var_enc_t;
  ub4 avg_stats_width_vxloqc_var_enc_t;
  ub4 charset_id_vxloqc_var_enc_t;
} vxloqc_var_enc_t;

static_assert(sizeof(vxloqc_enc_t) == 8);
static_assert(offsetof(vxloqc_enc_t, is_throughout_vxloqc_enc_t) == 4);
static_assert(offsetof(vxloqc_enc_t, has_nulls_vxloqc_enc_t) == 5);
static_assert(sizeof(vxloqc_date_enc_t) == 16);
static_assert(offsetof(vxloqc_date_enc_t, width_vxloqc_date_enc_t) == 8);
static_assert(offsetof(vxloqc_date_enc_t, has_time_encoded_t) == 12);
static_assert(sizeof(vxloqc_dict_enc_t) == 16);
static_assert(offsetof(vxloqc_dict_enc_t, dictid_vxloqc_dict_enc_t) == 8);
static_assert(offsetof(vxloqc_dict_enc_t, dictwt_vxloqc_dict_enc_t) == 12);
static_assert(sizeof(vxloqc_dsb_enc_t) == 16);
static_assert(offsetof(vxloqc_dsb_enc_t, width_vxloqc_dsb_enc_t) == 8);
static_assert(offsetof(vxloqc_dsb_enc_t, exp_vxloqc_dsb_enc_t) == 12);
static_assert(sizeof(vxloqc_inum_enc_t) == 16);
static_assert(offsetof(vxloqc_inum_enc_t, width_vxloqc_inum_enc_t) == 8);
static_assert(offsetof(vxloqc_inum_enc_t, signed_vxloqc_inum_enc_t) == 12);
static_assert(sizeof(vxloqc_real_enc_t) == 16);
static_assert(offsetof(vxloqc_real_enc_t, width_vxloqc_real_enc_t) == 8);
static_assert(offsetof(vxloqc_real_enc_t, signed_vxloqc_real_enc_t) == 12);
static_assert(sizeof(vxloqc_pvar_enc_t) == 20);
static_assert(offsetof(vxloqc_pvar_enc_t, max_defined_width_vxloqc_pvar_enc_t) == 8);
static_assert(offsetof(vxloqc_pvar_enc_t, metadata_width_vxloqc_pvar_enc_t) == 12);
static_assert(offsetof(vxloqc_pvar_enc_t, charset_id_vxloqc_pvar_enc_t) == 16);
static_assert(sizeof(vxloqc_var_enc_t) == 36);
static_assert(offsetof(vxloqc_var_enc_t, metadata_type_vxloqc_var_enc_t) == 8);
static_assert(offsetof(vxloqc_var_enc_t, metadata_width_vxloqc_var_enc_t) == 12);
static_assert(offsetof(vxloqc_var_enc_t, max_defined_width_vxloqc_var_enc_t) == 16);
static_assert(offsetof(vxloqc_var_enc_t, max_stats_width_vxloqc_var_enc_t) == 20);
static_assert(offsetof(vxloqc_var_enc_t, min_stats_width_vxloqc_var_enc_t) == 24);
static_assert(offsetof(vxloqc_var_enc_t, avg_stats_width_vxloqc_var_enc_t) == 28);
static_assert(offsetof(vxloqc_var_enc_t, charset_id_vxloqc_var_enc_t) == 32);
