// ffmpeg and ffprobe run without a shell, every name handed over as one argument with the
// file: prefix; the concat demuxer reads the segment names from a list we write.
#include "app/SegmentJoin.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/App.h"
#include "app/VideoExport.h"
#include "platform/FindProgram.h"
#include "platform/InterruptGuard.h"

// Joins the segment files of one export into a single video without encoding the picture again.
// joinSegments finds both helper programs and checks the output folder, then has ffprobe read each
// file's tag, and only when every tag fits its place lets ffmpeg write a partial file, which is
// renamed to the final name on success. runProgram runs both helpers, and its separate negative
// results let the caller tell an interrupt from a failure.
extern char** environ;

namespace zel {

namespace fs = std::filesystem;

namespace {

// Runs a program to its end with stdin from /dev/null; its standard output goes to out when
// given. The exit status, -1 when it could not run or did not exit, -2 when an interrupt
// stopped it.
int runProgram(std::vector<std::string> args, std::string* out, const InterruptGuard& interrupts) {
    int pipeFd[2] = {-1, -1};
    // Close-on-exec keeps the two original pipe ends out of the helper. The copy that dup2 makes
    // on its standard output does not carry the flag, so that is the one write end it holds.
    if (out && ::pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out) posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawnattr_t attr;
    initHelperAttributes(attr);
    std::vector<char*> argv;
    // The pointers lead into args, which is this function's own copy, so they stay valid until the
    // spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must already be a path. It returns the error
    // number itself.
    const int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The read below sees the end of the output only once no write end is open, so the parent's
    // must be closed first or the loop would never finish.
    if (out) ::close(pipeFd[1]);
    if (err != 0) {
        if (out) ::close(pipeFd[0]);
        return -1;
    }
    if (out) {
        // ffprobe's answers are a few lines; reading them to the end never waits long.
        char buf[4096];
        for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) != 0;) {
            if (n > 0)
                out->append(buf, size_t(n));
            else if (errno != EINTR)
                break;
        }
        ::close(pipeFd[0]);
    }
    int status = 0;
    for (;;) {
        // Polled with WNOHANG instead of a blocking wait, so a pending interrupt is noticed within
        // about 20 ms while the helper still runs.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (interrupts.pending()) {
            ::kill(pid, SIGKILL);
            // Waiting after the kill reaps the process, and it can no longer be writing when the
            // caller removes its partial file.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A helper ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A name as the concat demuxer's list takes it: quoted, a quote written as '\''.
std::string quotedForList(const std::string& path) {
    // Inside single quotes a backslash is an ordinary character, so a quote has to close the
    // string, stand escaped and open it again: it's.mp4 becomes 'file:it'\''s.mp4'.
    std::string q = "'file:";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// ffprobe ends its answer with a newline, which would make the exact comparison with the expected
// tag fail.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

int fail(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "zelvanor: %s: %s\n", file.c_str(), why.c_str());
    return kExitFailure;
}

}  // namespace

int joinSegments(const std::string& out, const std::vector<std::string>& segments,
                 const std::string& program) {
    const std::string ffmpeg = findProgram(program);
    if (ffmpeg.empty())
        return fail(out,
                    "joining needs the ffmpeg command, which is not installed (apt-get "
                    "install ffmpeg)");
    std::string ffprobe = (fs::path(ffmpeg).parent_path() / "ffprobe").string();
    if (findProgram(ffprobe).empty()) ffprobe = findProgram("ffprobe");
    if (ffprobe.empty())
        return fail(out,
                    "joining needs the ffprobe command, which is not installed (apt-get "
                    "install ffmpeg)");
    std::error_code ec;
    if (fs::is_directory(out, ec)) return fail(out, "is a folder, not a video file name");
    // A bare name such as show.mp4 has an empty parent path, which stands for the current folder.
    const fs::path dir =
        fs::path(out).parent_path().empty() ? fs::path(".") : fs::path(out).parent_path();
    if (!fs::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0)
        return fail(out, "the folder " + dir.string() + " does not exist or cannot be written");

    // Lives until the function returns, so the same guard covers each probe and the long ffmpeg
    // run.
    InterruptGuard interrupts;
    // Every file must be the segment its place says, of one export: a missing, doubled or
    // misplaced segment would give a video that looks whole and is not.
    const size_t n = segments.size();
    std::vector<std::string> absolute;
    for (size_t i = 0; i < n; ++i) {
        const std::string& file = segments[i];
        if (!fs::is_regular_file(file, ec) || ::access(file.c_str(), R_OK) != 0)
            return fail(file, "cannot read the segment file");
        std::string tag;
        const int status = runProgram(
            {ffprobe, "-v", "error", "-show_entries", std::string("format_tags=") + kSegmentTag,
             "-of", "default=noprint_wrappers=1:nokey=1", "file:" + file},
            &tag, interrupts);
        if (status == -2) return kExitInterrupted;
        tag = trimmed(tag);
        // The third of four files must say 3/4.
        const std::string expected = std::to_string(i + 1) + "/" + std::to_string(n);
        if (status != 0 || tag.empty())
            return fail(file, "not a segment of an export (made with --segment K/N)");
        if (tag != expected) {
            // Tells two mistakes apart. With four files given, a tag 2/5 has the wrong count, so
            // files are missing or from another export; a tag 2/4 in third place has the right
            // count and is out of order.
            const size_t slash = tag.find('/');
            if (slash != std::string::npos && tag.substr(slash + 1) != std::to_string(n))
                return fail(file, "is segment " + tag + ", but " + std::to_string(n) +
                                      " segment files were given");
            return fail(file, "is segment " + tag + " but stands at place " + expected +
                                  " (give the segments in order)");
        }
        // Absolute, so the entries name the same files wherever the list itself lies.
        absolute.push_back(fs::absolute(file, ec).string());
    }

    const std::string partial = partialVideoName(out, long(::getpid()));
    const std::string list = partial + ".txt";
    {
        std::ofstream listFile(list, std::ios::binary | std::ios::trunc);
        listFile << "ffconcat version 1.0\n";
        for (const std::string& a : absolute) listFile << "file " << quotedForList(a) << "\n";
        // Flushing brings a write error, such as a full disk, to light here. The end of the block
        // then closes the file before ffmpeg opens it.
        if (!listFile.flush()) {
            fs::remove(list, ec);
            return fail(out, "cannot write the list of segments " + list);
        }
    }
    // The picture is copied packet by packet, while the sound, given no codec option, goes through
    // ffmpeg's default encoder for the output format. Without -safe 0 the concat demuxer refuses
    // absolute names. Both maps are required, so input without a sound stream makes the run fail.
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     "-f", "concat", "-safe", "0", "-i", "file:" + list, "-map",
                                     "0:v:0", "-map", "0:a:0", "-c:v", "copy",
                                     // The segments' tags say what each was, not what OUT is.
                                     "-map_metadata", "-1"};
    const std::string ext = fs::path(out).extension().string();
    // These containers normally get their index at the end; faststart moves it to the front, so
    // playback can begin before the whole file has arrived.
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.push_back("file:" + partial);
    const int status = runProgram(args, nullptr, interrupts);
    fs::remove(list, ec);
    if (status != 0) {
        fs::remove(partial, ec);
        if (status == -2) {
            std::fprintf(stderr, "zelvanor: interrupted; nothing was written to %s\n", out.c_str());
            return kExitInterrupted;
        }
        return fail(out, status < 0 ? "ffmpeg did not finish"
                                    : "ffmpeg failed (exit status " + std::to_string(status) + ")");
    }
    // The final name is touched only here, so a run that fails or is interrupted earlier leaves an
    // existing video as it was.
    fs::rename(partial, out, ec);
    if (ec) {
        fs::remove(partial, ec);
        return fail(out, "cannot rename " + partial + " to it");
    }
    std::fprintf(stderr, "zelvanor: %zu segments joined into %s\n", n,
                 fs::absolute(out, ec).string().c_str());
    return kExitOk;
}

}  // namespace zel
