// Death tests of code that logs before it dies: the child enables every log
// cell and sends standard output to standard error, where the death test
// looks, so that both the printed and the logged lines can be matched.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/logging.h"

#define EXPECT_DEATH_LOGGED(statement, regex) \
  EXPECT_DEATH(                               \
      {                                       \
        dup2(STDERR_FILENO, STDOUT_FILENO);   \
        vxlglog_enable_all_loggingtargets();  \
        statement;                            \
      },                                      \
      regex)
