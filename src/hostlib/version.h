// The version banner printed by the entry point after the library starts.
// The texts are compile-time constants; the functions read qo_progname, which
// is set before qo_init and not changed afterwards.
#pragma once

#include <string>

// The release and edition texts of this build.
extern const char *const QO_SERVER_VERSION;
extern const char *const QO_COMPILATION_COMMENT;

// "%s  Ver %s for %s on %s (%s)\n" to standard output: program name as
// given (directory kept), version, "Linux", "x86_64", edition.
void print_version();
// The same with "-debug" after the version.
void print_version_debug();
// The banner of print_version with the given version text.
void print_explicit_version(const char *version);
// The banner of print_version for progname, without the newline, into
// *destination (replacing its contents).
void build_version(const std::string &progname, std::string *destination);
