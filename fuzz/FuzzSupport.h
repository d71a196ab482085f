// What the fuzz targets share: a data root of their own for the files a reader opens, and
// contract checks that stop the run like a crash, so libFuzzer keeps the input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zel::fuzz {

// A broken contract is a finding: say which one and abort, so the input is saved.
[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "contract broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}
#define ZEL_REQUIRE(cond) \
    ((cond) ? (void)0 : ::zel::fuzz::broken(#cond, __FILE__, __LINE__))

// One folder per process, in memory when /dev/shm exists, reused for every input and removed
// when the process ends normally. Readers open their files through a FileResolver on it.
class DataRoot {
public:
    explicit DataRoot(const char* target) {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
        path_ = base / ("zel_fuzz_" + std::string(target) + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot make the fuzz data folder\n", path_.c_str());
            std::abort();
        }
    }
    ~DataRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    std::string path() const { return path_.string(); }
    std::string host(std::string_view name) const { return (path_ / name).string(); }

    // Writes (or replaces) one file below the root; the host path comes back.
    std::string write(std::string_view name, const void* data, size_t size) const {
        const auto file = path_ / name;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write fuzz input\n", file.c_str());
            std::abort();
        }
        return file.string();
    }
    std::string write(std::string_view name, std::string_view text) const {
        return write(name, text.data(), text.size());
    }
    void remove(std::string_view name) const {
        std::error_code ec;
        std::filesystem::remove(path_ / name, ec);
    }

private:
    std::filesystem::path path_;
};

// strnlen that states the buffer's size: a name buffer must hold its terminating zero.
template <size_t N>
bool terminated(const char (&buffer)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (buffer[i] == '\0') return true;
    return false;
}

}  // namespace zel::fuzz
