// Finding a program by name along PATH, or by a path of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FindProgram.h"

namespace fs = std::filesystem;

namespace {

class FindProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zel-find-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "folder");
        std::ofstream(dir_ / "tool") << "#!/bin/sh\n";
        std::ofstream(dir_ / "plain") << "not a program\n";
        ::chmod((dir_ / "tool").c_str(), 0755);
        ::chmod((dir_ / "plain").c_str(), 0644);
        ::chmod((dir_ / "folder").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        oldDir_ = fs::current_path();
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        fs::current_path(oldDir_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string oldPath_;
    fs::path oldDir_;
};

TEST_F(FindProgramTest, AlongPathOrByItsOwnPath) {
    const std::string d = dir_.string();
    struct Case {
        std::string path, name, found;
    } cases[] = {
        {"/nowhere:" + d, "tool", d + "/tool"},  // the first folder that has it
        {d, "plain", ""},                        // not executable
        {d, "folder", ""},                       // a folder is no program
        {d, "missing", ""},
        {".", "tool", ""},  // a relative PATH entry depends on where we run: never searched
        {"/nowhere", d + "/tool", d + "/tool"},  // a name with a slash is its own path
        {d, d + "/plain", ""},
        {d, "", ""},
    };
    ASSERT_EQ(::chdir(d.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(zel::findProgram(c.name), c.found);
    }
}

}  // namespace
