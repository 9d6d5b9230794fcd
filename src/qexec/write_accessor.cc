#include "qexec/write_accessor.h"

#include "base/assertions.h"

int vxlmqxra2_write_start(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_start(ra);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_config(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_config_impl(ra);
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return;
  VXL_UNREACHABLE();
}

vxlmqxra2_write_info_t *vxlmqxra2_write_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr, vxlocot_pid_t) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_get_tiles_impl(ra, tile_ptr);
  VXL_UNREACHABLE();
}

int vxlmqxra2_write_set_encoding(vxlmqxra2_t *ra, vxlotp_ehs **vec_ehs, vxlocot_pid_t) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) {
    vxlmqxra2_dmem_write_set_encoding_impl(ra, vec_ehs);
    return RT_OK;
  }
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_commit(vxlmqxra2_t *ra, ub4 n_rows, vxlocot_pid_t) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_commit_impl(ra, n_rows);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_publish_data(vxlmqxra2_t *ra, boolean) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return;
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_stop(vxlmqxra2_t *ra, boolean) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return;
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_destroy(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE && ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_WRITE) VXL_UNREACHABLE();
  vxlmqxra2_cleanup(ra);
}
