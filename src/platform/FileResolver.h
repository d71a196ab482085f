// Turns the show's Windows-style file names into host paths under the data root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class FileResolver {
public:
    explicit FileResolver(std::string dataRoot = ".");
    const std::string& dataRoot() const { return root_; }

    // Backslashes become slashes; each component is matched without regard to case when the
    // exact name does not exist; relative paths are taken under the data root; a drive letter
    // or absolute Windows path is retried under the data root. nullopt when nothing exists.
    std::optional<std::string> resolve(std::string_view name) const;

    // resolve + fopen; null (and errno set) when the file is missing.
    std::FILE* open(std::string_view name, const char* mode) const;
    // Whole file into memory; false when it is missing or unreadable.
    bool readAll(std::string_view name, std::vector<uint8_t>& out) const;

    // Why name cannot be read, to follow "FILE: " in a message: "no such file under ROOT"
    // (ROOT made absolute, then the hint when one is set), "a folder, not a file", or the
    // system's reason.
    std::string whyUnreadable(std::string_view name) const;
    // Follows "no such file under ROOT" where the user may not know a data root is in play
    // (the built-in show run without --data).
    void setMissingHint(std::string hint) { missingHint_ = std::move(hint); }

    // While recording, every path resolve() finds is kept, so a preview knows which files
    // the show read and can watch them.
    void setRecording(bool on) const { recording_ = on; }
    const std::set<std::string>& recorded() const { return recorded_; }
    void clearRecorded() const { recorded_.clear(); }

private:
    std::optional<std::string> resolveName(std::string_view name) const;

    std::string root_;
    std::string missingHint_;
    mutable bool recording_ = false;
    mutable std::set<std::string> recorded_;
};

}  // namespace zel
