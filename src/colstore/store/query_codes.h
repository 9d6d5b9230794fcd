// The status codes of the data layer's readers and of the transaction tables' metadata, which
// they share; every function that answers one returns it as a plain int.
#pragma once

typedef enum vxlmdlq_ret_val {
  VXLMDLQOK = 0,
  VXLMDLQEOC = 1,  // end of chunk (or no visible row in it)
  VXLMDLQEOP = 2,  // end of partition
  VXLMDLQEOR = 3,  // end of relation
  VXLMDLQEOF = 4,
  VXLMDLQBADINPUT = 5,
  VXLMDLQFILEOPEN = 6,
  VXLMDLQEARLYTERMINATION = 7,
  VXLMDLQERRMEM = 8,
  VXLMDLQERREMPTYOBJ = 9,  // a required argument is NULL
  VXLMDLQERREXISTINGOBJ = 10,
  VXLMDLQERROBJNOTFOUND = 11,
  VXLMDLQERRBADPARAM = 12,
  VXLMDLQERRBADFLOW = 13,
  VXLMDLQERRLOCK = 14,
  VXLMDLQOUTOFSPACE = 15,
  VXLMDLQUNINIT = 16,
  VXLMDLQERRCOLLECTED = 17,  // the view lies below the snapshot the table was collected at
} vxlmdlq_ret_val_t;
