// loadtext's resource: the whole file plus a terminating zero, under its script name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileResolver.h"
#include "script/TextResource.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Writes a file with mixed case in its name, loads it through a resolver by a lower-case path with
// a backslash, and then checks that a failed load reports the path and leaves earlier contents
// alone.
TEST(TextResource, HoldsTheWholeFileUnderItsName) {
    const fs::path root = fs::temp_directory_path() / ("zel-text-" + std::to_string(::getpid()));
    fs::create_directories(root / "texts");
    // The length is given because the text holds a zero, at which a plain C string would end: 10 +
    // 13 + 6 = 29 bytes.
    const std::string body("line one\r\nzero\0inside\r\nno end", 29);
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // load. Binary mode keeps them unchanged.
    std::ofstream(root / "texts" / "Credits.TXT", std::ios::binary) << body;
    FileResolver files(root.string());

    TextResource t;
    t.setName("credits");
    ASSERT_TRUE(t.load(files, "texts\\credits.txt"));
    EXPECT_EQ(std::string(t.text(), t.size()), body);
    EXPECT_EQ(t.text()[t.size()], '\0');
    EXPECT_STREQ(t.name(), "credits");

    testing::internal::CaptureStderr();
    TextResource missing;
    EXPECT_FALSE(missing.load(files, "texts\\gone.txt"));
    EXPECT_FALSE(t.load(files, "texts\\gone.txt"));  // keeps what it held
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("texts\\gone.txt"), std::string::npos) << err;
    EXPECT_STREQ(missing.text(), "");
    EXPECT_EQ(std::string(t.text(), t.size()), body);
    fs::remove_all(root);
}

}  // namespace
}  // namespace zel
