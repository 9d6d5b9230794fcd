// Start-up and shut-down of the host support library. The node initialises it
// once from its entry point and ends it last in the tear-down.
#pragma once

// The program name (argv[0]), set by the caller before qo_init.
extern const char *qo_progname;
extern bool qo_init_done;

// Returns true on failure, as the library's calls do.
bool qo_init();
void qo_end(int end_flags);

#define QO_CHECK_ERROR 1
#define QO_GIVE_INFO 2
