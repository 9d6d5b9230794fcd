// Start and end of the host support library for the process.
//
// Called on the main thread only: vxlqoapi_init first thing at start-up, before any worker runs,
// and vxlqoapi_end last thing before the program returns.
#pragma once

// Records program_name as the library's program name (kept, not copied) and starts the library.
// Returns 0, or 1 when the library could not start.
int vxlqoapi_init(const char *program_name);
// Ends the library; end_flags are the library's end flags (0 for none).
void vxlqoapi_end(int end_flags);
