// The version banner printed by the entry point after the library starts.
#pragma once

// The release and edition texts of this build.
extern const char *const QO_SERVER_VERSION;
extern const char *const QO_COMPILATION_COMMENT;

// "%s  Ver %s for %s on %s (%s)\n" to standard output: program name as
// given, version, "Linux", "x86_64", edition.
void print_version();
