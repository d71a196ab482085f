// Only absolute PATH entries are searched: a relative one would depend on where we run.
#include "platform/FindProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zel {

namespace {

// Tests candidate paths with stat and access and returns the first that passes as an absolute
// path, or an empty string. Directories can carry execute permission too, so only regular files
// count.
bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) {
        if (!executable(name)) return {};
        std::error_code ec;
        // A name such as "./ffmpeg" depends on the current directory, so it is made absolute here.
        std::filesystem::path p = std::filesystem::absolute(name, ec);
        return ec ? name : p.string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t pos = 0;
    // For "/a:/b" pos goes 0, 3, 6 and passes the size of 5, which ends the loop.
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (executable(candidate)) return candidate;
        }
        pos = end + 1;
    }
    return {};
}

}  // namespace zel
