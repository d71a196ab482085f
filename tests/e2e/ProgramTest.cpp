// The program as a user starts it: help, version and command-line errors.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs the program without a shell and collects both streams.
Outcome runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), ZEL_PROGRAM);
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

TEST(Program, HelpAndVersionGoToStandardOutput) {
    Outcome help = runProgram({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: zelvanor", 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty());
    Outcome version = runProgram({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("zelvanor ", 0), 0u) << version.out;
}

TEST(Program, BadCommandLinesSayWhatAndShowTheUsage) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--frobnicate"},
                                          {"x", "640", "480", "--fps", "fast", "--headless"},
                                          {"x", "-1", "480"}}) {
        Outcome o = runProgram(args);
        EXPECT_EQ(o.code, 2) << args[0];
        // One line naming the fault, then the usage.
        std::string first = o.err.substr(0, o.err.find('\n'));
        EXPECT_EQ(first.rfind("zelvanor: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find("usage: zelvanor"), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty());
    }
    EXPECT_NE(runProgram({"--frobnicate"}).err.find("--frobnicate"), std::string::npos);
}

}  // namespace
