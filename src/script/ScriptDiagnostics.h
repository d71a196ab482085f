// What a show maker is told about a script: one line per problem, "zelvanor: FILE:LINE: ...",
// and the nearest command word for a misspelled one. Reading never changes for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel {

class ScriptDiagnostics {
public:
    // file names the script in every line; out is where the lines go as they are found
    // (null: only kept, for tests and fuzzers).
    explicit ScriptDiagnostics(std::string file, std::FILE* out = stderr);

    // line 0: about the script as a whole ("zelvanor: FILE: message").
    void report(int32_t line, const std::string& message);
    // The line of a position in text (1 for the first), counted as the readers count lines:
    // CR LF, a lone CR or a lone LF each end one.
    int32_t lineOf(const char* text, const char* p);

    size_t count() const { return count_; }
    // Each as printed, without "zelvanor: " and the line end.
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& file() const { return file_; }

    // Printed lines stop here; the rest are counted and summed up in one line by finish().
    static constexpr size_t kShownLimit = 100;
    // Says how many were not shown, if any.
    void finish();

private:
    std::string file_;
    std::FILE* out_;
    size_t count_ = 0;
    std::vector<std::string> lines_;
    // lineOf walks on from the last position it was asked about.
    const char* countedText_ = nullptr;
    const char* countedTo_ = nullptr;
    int32_t countedLine_ = 1;
};

// The candidate within a small edit distance of word (a transposition counts as one edit),
// ignoring case; null when none is close. Ties go to the earlier candidate.
const char* nearestWord(const char* word, const char* const* candidates, size_t count);

}  // namespace zel
