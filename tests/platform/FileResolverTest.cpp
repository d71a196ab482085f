// File names as the script and scene files write them, found under a data root.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "TestData.h"
#include "platform/FileResolver.h"

namespace fs = std::filesystem;
using zel::FileResolver;

namespace {

class FileResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() /
                ("zel-resolver-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        root_ = base_ / "root";
        write(root_ / "Data" / "GFX" / "TT04rot.PNG", "picture");
        write(root_ / "Data" / "scene.lws", "scene");
        write(root_ / "case" / "a.txt", "lower");
        write(root_ / "case" / "A.txt", "upper");
        write(root_ / "case" / "blank.txt ", "with its blank");
        write(base_ / "secret.txt", "outside the root");
    }
    void TearDown() override { fs::remove_all(base_); }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::string contents(const std::string& name) const {
        std::vector<uint8_t> bytes;
        if (!FileResolver(root_.string()).readAll(name, bytes)) return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path base_, root_;
};

TEST_F(FileResolverTest, FindsWindowsStyleNames) {
    struct Case {
        const char* name;
        const char* expected;  // file contents, or <missing>
    } cases[] = {
        {"data\\gfx\\tt04rot.png", "picture"},  // case differs in every component
        {"DATA/Gfx/TT04ROT.png", "picture"},
        {"C:\\data\\gfx\\tt04rot.png", "picture"},  // drive letter retried under the root
        {"c:data\\scene.lws", "scene"},
        {"\\data\\scene.lws", "scene"},     // absolute Windows path
        {"data\\\\.\\scene.lws", "scene"},  // empty and "." components
        {"data\\gfx\\..\\SCENE.lws", "scene"},
        {"case\\a.txt", "lower"},  // the exact name wins over a case twin
        {"case\\A.txt", "upper"},
        {"case\\a.TXT", "upper"},  // no exact name: smallest twin ("A" < "a")
        {"data\\gfx\\missing.png", "<missing>"},
        {"nodir\\scene.lws", "<missing>"},
        {"data\\scene.lws\\x", "<missing>"},  // a file used as a folder
        {"", "<missing>"},
        // Without the exact name, trailing blanks and dots of each component are dropped.
        {"data\\gfx\\tt04rot.png ", "picture"},
        {"data\\gfx\\TT04ROT.png. .", "picture"},
        {"data. \\gfx \\tt04rot.png", "picture"},
        {"case\\a.txt  ", "lower"},
        {"case\\blank.txt ", "with its blank"},  // the exact name still wins
        {"case\\blank.txt", "<missing>"},        // and nothing is added to a name
        {"data\\gfx\\tt04rot", "<missing>"},
        {"data\\ \\scene.lws", "<missing>"},  // nothing is left of blanks and dots alone
        {"data\\gfx\\. .", "<missing>"},
    };
    for (const auto& c : cases) EXPECT_EQ(contents(c.name), c.expected) << c.name;
}

TEST_F(FileResolverTest, NeverLeavesTheDataRoot) {
    FileResolver files(root_.string());
    for (const char* name : {"..\\secret.txt", "data\\..\\..\\secret.txt", "C:\\..\\secret.txt",
                             "/../secret.txt", "../root/../secret.txt"}) {
        errno = 0;
        EXPECT_FALSE(files.resolve(name)) << name;
        EXPECT_EQ(errno, EACCES) << name;
    }
    // Climbing back inside the root is fine.
    EXPECT_TRUE(files.resolve("data\\..\\data\\scene.lws"));
}

TEST_F(FileResolverTest, ResolvedPathsNameTheRealFile) {
    FileResolver files(root_.string());
    auto path = files.resolve("DATA\\GFX\\tt04rot.png");
    ASSERT_TRUE(path);
    EXPECT_TRUE(fs::equivalent(*path, root_ / "Data" / "GFX" / "TT04rot.PNG"));
    // A name resolved once can be resolved again: a host path inside the root stands.
    auto again = files.resolve(fs::absolute(*path).string());
    ASSERT_TRUE(again);
    EXPECT_TRUE(fs::equivalent(*again, *path));
}

TEST_F(FileResolverTest, MissingFilesReportMissing) {
    FileResolver files(root_.string());
    errno = 0;
    EXPECT_EQ(files.open("data\\nothing.lws", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(files.readAll("data\\nothing.lws", bytes));
    EXPECT_TRUE(bytes.empty());
}

// A data folder may link its names to anything: only plain files are read, so a pipe cannot
// block loading and a device without end cannot fill the memory.
TEST_F(FileResolverTest, OnlyPlainFilesAreRead) {
    ASSERT_EQ(::mkfifo((root_ / "pipe.lwo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root_ / "zero.lwo");
    fs::create_symlink(root_ / "Data" / "scene.lws", root_ / "link.lws");
    FileResolver files(root_.string());
    for (const char* name : {"pipe.lwo", "zero.lwo", "data", "case\\"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(files.open(name, "rb"), nullptr);
        EXPECT_EQ(errno, EINVAL);
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(files.readAll(name, bytes));
    }
    EXPECT_EQ(contents("link.lws"), "scene");  // a link to a plain file is read
}

TEST(FileResolverTestData, FindsTheSharedTestFilesWithoutCase) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    // The shared files are named as other tools named them; any case must find them.
    FileResolver files(ZEL_TESTDATA_DIR);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(ZEL_TESTDATA_DIR, ec)) {
        if (!entry.is_regular_file()) continue;
        std::string rel = fs::relative(entry.path(), ZEL_TESTDATA_DIR).generic_string();
        std::string windows = "C:\\";
        for (char c : rel) windows += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
        auto found = files.resolve(windows);
        ASSERT_TRUE(found) << windows;
        EXPECT_TRUE(fs::equivalent(*found, entry.path())) << windows;
    }
}

}  // namespace
