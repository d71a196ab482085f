// The program as a user starts it: help, version, command-line errors, and checking a show.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs a command without a shell and collects both streams.
Outcome runCommand(std::vector<std::string> args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    Outcome o;
    if (rc == 0) {
        // Outputs here are small, so reading one stream after the other cannot block.
        char buf[4096];
        for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;) o.out.append(buf, n);
        for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) o.err.append(buf, n);
        int status = 0;
        waitpid(pid, &status, 0);
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return o;
}

Outcome runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), ZEL_PROGRAM);
    return runCommand(std::move(args));
}

// The program with its address space limited to kilobytes, as `ulimit -v` limits it.
Outcome runProgramInKilobytes(long kilobytes, std::vector<std::string> args) {
    args.insert(args.begin(),
                {"/bin/sh", "-c",
                 "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", ZEL_PROGRAM});
    return runCommand(std::move(args));
}

TEST(Program, HelpAndVersionGoToStandardOutput) {
    Outcome help = runProgram({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: zelvanor", 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty());
    Outcome version = runProgram({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("zelvanor ", 0), 0u) << version.out;
}

TEST(Program, BadCommandLinesSayWhatInOneLine) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--frobnicate"},
                                          {"x", "640", "480", "--fps", "fast", "--headless"},
                                          {"x", "-1", "480"},
                                          {"-v"}}) {
        Outcome o = runProgram(args);
        EXPECT_EQ(o.code, 2) << args[0];
        // One line naming the fault and where the options are told.
        EXPECT_EQ(o.err.rfind("zelvanor: ", 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_NE(o.err.find("zelvanor --help"), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
    EXPECT_NE(runProgram({"--frobnicate"}).err.find("--frobnicate"), std::string::npos);
}

// Sanitizers reserve far more address space than any limit a test could set.
#if defined(__SANITIZE_ADDRESS__)
#define ZEL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_UNDER_SANITIZER 1
#endif
#endif

TEST(Program, RunningOutOfMemoryIsAFailureNotACrash) {
#ifdef ZEL_UNDER_SANITIZER
    GTEST_SKIP() << "address limits do not apply under the sanitizers";
#endif
    // Back and depth buffers of 16000 x 16000 do not fit in 600 MB: the set-up fails as any
    // failed set-up does.
    Outcome o = runProgramInKilobytes(
        600000, {"--data", ZEL_BINARY_DIR, "--headless", "x", "16000", "16000", "32", "window"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "zelvanor: cannot set up the graphics device for 16000x16000\n");
}

// The shipped show checks clean: every file there, every name loaded, nothing said.
TEST(Program, CheckOfTheShippedShowSaysNothing) {
    Outcome o = runProgram({"--data", ZEL_BINARY_DIR, "--check"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
}

// A show of one's own with faults of four kinds: all are told, not only the first, and
// nothing is played (no display is needed).
TEST(Program, CheckTellsEveryProblemOfABrokenShow) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zel-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "data");
    // The scene names two objects that are not there.
    std::ofstream(dir / "data" / "intro.lws")
        << "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\nLoadObject data\\objects\\pillar.lwo\n"
           "ShowObject 8 7\n\nLoadObject data\\objects\\gate.lwo\nShowObject 8 7\n\n"
           "AmbientColor 255 255 255\nAmbIntensity 1\n\nAddLight\nShadowType 1\n\n"
           "ShowCamera 1 7\n";
    std::ofstream(dir / "myshow.txt", std::ios::binary)
        << "loadscene intro data\\intro.lws\r\n"
           "loadpic logo data\\gfx\\logo.png\r\n"  // no such picture file
           "plyascene intro 0 0.5\r\n"             // misspelled
           "playscene intro 0 0.5\r\n"
           "showpic logoo 0 100 0.5 0.5 1 1 1\r\n";  // no such picture name
    const std::string script = (dir / "myshow.txt").string();
    Outcome o = runProgram({"--data", dir.string(), "--script", script, "--check"});
    fs::remove_all(dir);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "");
    for (const std::string& fault :
         {std::string("pillar.lwo"), std::string("gate.lwo"), std::string("logo.png"),
          "zelvanor: " + script + ":3: plyascene is not a command (did you mean playscene?)",
          "zelvanor: " + script + ":5: showpic: no picture \"logoo\" was loaded"})
        EXPECT_NE(o.err.find(fault), std::string::npos) << fault << " in:\n" << o.err;
    // One line each, the scene's second missing object too.
    size_t lines = 0;
    for (char c : o.err) lines += c == '\n';
    EXPECT_EQ(lines, 5u) << o.err;
}

// The README's own example, as a reader would copy it, plays on the shipped data with exit 0
// and nothing to report.
TEST(Program, ReadmeExamplePlaysAsWritten) {
    namespace fs = std::filesystem;
    std::ifstream in(fs::path(ZEL_SOURCE_DIR) / "README.md");
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const size_t section = readme.find("## Your own show");
    ASSERT_NE(section, std::string::npos);
    const size_t open = readme.find("```\n", section) + 4;
    const size_t close = readme.find("```\n", open);
    ASSERT_NE(close, std::string::npos);
    const fs::path script =
        fs::temp_directory_path() / ("zel-readme-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(script, std::ios::binary) << readme.substr(open, close - open);
    Outcome check = runProgram({"--data", ZEL_BINARY_DIR, "--script", script.string(), "--check"});
    Outcome play = runProgram({"--data", ZEL_BINARY_DIR, "--script", script.string(), "--headless",
                               "--until", "400", "x", "160", "100"});
    fs::remove(script);
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(play.code, 0) << play.err;
    EXPECT_EQ(play.err, "");
}

}  // namespace
