// Messages without a display become one readable line on stderr.
#include <gtest/gtest.h>

#include "platform/MessageBox.h"

using namespace zel;

TEST(MessageBox, FallsBackToOneStderrLine) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(showMessageBox("Incorrect BASS.DLL", "BASS version 2.0 was not loaded",
                                MessageBoxMode::StderrOnly));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Incorrect BASS.DLL: BASS version 2.0 was not loaded\n");
    // Each \r and each \n becomes one space, so the pair leaves two. Title and text are joined by
    // a colon and a space, with no newline at the end.
    EXPECT_EQ(messageLine("two\r\nlines", "and\nmore"), "two  lines: and more");
}
