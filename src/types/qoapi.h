// The value types' bridge to the host support library.
#pragma once

// Records program_name as the library's program name and starts the library.
int vxlqoapi_init(const char *program_name);
void vxlqoapi_end(int end_flags);
