// Test helper: run a statement in a child process and expect it to raise a fatal error.
//
// qv_FatalError reports only the first error of a process, so each expected error runs in its own child
// (a death test). The child prints the raised text to standard error and exits with 42; the text is
// matched against `regex` (gtest's death-test regular expressions).
#pragma once

#include "engine/system/diag/qv_Debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#define QV_EXPECT_FATAL_ERROR(statement, regex)                                          \
    EXPECT_EXIT(                                                                         \
        {                                                                                \
            try {                                                                        \
                statement;                                                               \
            } catch (const QV::FatalErrorException& qv_fatal_error_caught) {             \
                std::fprintf(stderr, "FATAL[%s]\n", qv_fatal_error_caught.what());        \
                std::fflush(stderr);                                                     \
                std::_Exit(42);                                                          \
            }                                                                            \
            std::_Exit(0);                                                               \
        },                                                                               \
        ::testing::ExitedWithCode(42), regex)
