// Windows-style names from the script and the scene files, found on a case-sensitive file
// system under the data root.
#include "platform/FileResolver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zel {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool entryExists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The entry of dir whose name equals component ignoring case; the exact name wins, and among
// several case variants the smallest name, so the answer never depends on directory order.
// Without either, trailing blanks and dots are dropped, as the show's own platform dropped
// them from every name ("red.png " is red.png).
std::optional<std::string> findComponent(const fs::path& dir, const std::string& component) {
    if (entryExists(dir / component)) return component;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (equalIgnoringCase(name, component) && (!best || name < *best)) best = name;
    }
    if (best) return best;
    const size_t kept = component.find_last_not_of(" .");
    if (kept == std::string::npos || kept + 1 == component.size()) return std::nullopt;
    return findComponent(dir, component.substr(0, kept + 1));
}

// Resolves components one by one below base. ".." may climb back only as far as base, so a
// name from a script can never reach outside the data root.
std::optional<std::string> resolveBelow(const fs::path& base, std::string_view rel) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        if (slash == std::string_view::npos) slash = rel.size();
        std::string component(rel.substr(pos, slash - pos));
        pos = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (parts.empty()) {
                errno = EACCES;
                return std::nullopt;
            }
            parts.pop_back();
            continue;
        }
        fs::path dir = base;
        for (const auto& p : parts) dir /= p;
        auto found = findComponent(dir, component);
        if (!found) {
            errno = ENOENT;
            return std::nullopt;
        }
        parts.push_back(*found);
    }
    if (parts.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    fs::path out = base;
    for (const auto& p : parts) out /= p;
    return out.string();
}

}  // namespace

FileResolver::FileResolver(std::string dataRoot)
    : root_(dataRoot.empty() ? std::string(1, '.') : std::move(dataRoot)) {}

std::optional<std::string> FileResolver::resolve(std::string_view name) const {
    std::optional<std::string> found = resolveName(name);
    if (found && recording_) recorded_.insert(*found);
    return found;
}

std::optional<std::string> FileResolver::resolveName(std::string_view name) const {
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';

    // "C:\..." and "C:..." both lose the drive: the data root stands in for every drive.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);

    if (!path.empty() && path[0] == '/') {
        // A host path that already lies inside the root (a name resolved once before) is
        // taken as it stands; any other absolute path is retried under the root.
        std::error_code ec;
        fs::path root = fs::absolute(root_, ec).lexically_normal();
        fs::path host = fs::path(path).lexically_normal();
        if (!ec) {
            auto rel = host.lexically_relative(root);
            if (!rel.empty() && *rel.begin() != "..") {
                if (auto found = resolveBelow(root_, rel.generic_string())) return found;
            }
        }
    }
    return resolveBelow(root_, path);
}

std::FILE* FileResolver::open(std::string_view name, const char* mode) const {
    auto path = resolve(name);
    if (!path) return nullptr;
    // Only plain files: a pipe would block the read for ever and a device such as /dev/zero
    // never ends, whatever a data folder links its names to.
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) {
        errno = ec ? ENOENT : EINVAL;
        return nullptr;
    }
    return std::fopen(path->c_str(), mode);
}

bool FileResolver::readAll(std::string_view name, std::vector<uint8_t>& out) const {
    out.clear();
    std::FILE* f = open(name, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}

std::string FileResolver::whyUnreadable(std::string_view name) const {
    const std::optional<std::string> found = resolveName(name);
    std::error_code ec;
    if (!found) {
        std::string root = std::filesystem::absolute(root_, ec).lexically_normal().string();
        if (ec) root = root_;
        if (root.size() > 1 && root.back() == '/') root.pop_back();
        return "no such file under " + root + missingHint_;
    }
    if (std::filesystem::is_directory(*found, ec)) return "a folder, not a file";
    if (std::FILE* f = std::fopen(found->c_str(), "rb")) {
        std::fclose(f);
        return "cannot be read";
    }
    return std::strerror(errno);
}

}  // namespace zel
