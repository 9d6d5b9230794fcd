// The boot module "Primitive Framework" is the kernel registry's; this name is kept for the
// boot table's include.
#pragma once

#include "operators/kernel_registry.h"
