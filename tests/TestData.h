// Test files made by other tools, read where they lie beside the checkout; a checkout without
// them skips the tests that need them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

// Skips the running test in one line naming the missing folder. A macro, because GTEST_SKIP
// returns only from the function it stands in.
#define ZEL_SKIP_WITHOUT_TESTDATA()                                                 \
    do {                                                                            \
        if (!std::filesystem::is_directory(ZEL_TESTDATA_DIR))                       \
            GTEST_SKIP() << "the shared test files are not there: " ZEL_TESTDATA_DIR; \
    } while (0)
