#include "hostlib/version.h"

#include <cstdio>

#include "hostlib/library.h"

const char *const QO_SERVER_VERSION = "8.0.1-vxl";
const char *const QO_COMPILATION_COMMENT = "vxlserver accelerator node";

namespace {

constexpr const char *kSystemType = "Linux";
constexpr const char *kMachineType = "x86_64";

// The name as given: unlike messages, the banner keeps the directory.
const char *banner_progname() {
  return qo_progname != nullptr ? qo_progname : "";
}

}  // namespace

void print_version() {
  print_explicit_version(QO_SERVER_VERSION);
}

void print_version_debug() {
  printf("%s  Ver %s-debug for %s on %s (%s)\n", banner_progname(), QO_SERVER_VERSION, kSystemType,
         kMachineType, QO_COMPILATION_COMMENT);
}

void print_explicit_version(const char *version) {
  printf("%s  Ver %s for %s on %s (%s)\n", banner_progname(), version != nullptr ? version : "",
         kSystemType, kMachineType, QO_COMPILATION_COMMENT);
}

void build_version(const std::string &progname, std::string *destination) {
  destination->assign(progname);
  destination->append("  Ver ").append(QO_SERVER_VERSION);
  destination->append(" for ").append(kSystemType);
  destination->append(" on ").append(kMachineType);
  destination->append(" (").append(QO_COMPILATION_COMMENT).append(")");
}
