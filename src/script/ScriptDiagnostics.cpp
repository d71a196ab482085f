// Script diagnostics: numbered lines on stderr, and the nearest command for a misspelling.
#include "script/ScriptDiagnostics.h"

#include <algorithm>
#include <cstring>

namespace zel {

ScriptDiagnostics::ScriptDiagnostics(std::string file, std::FILE* out)
    : file_(std::move(file)), out_(out) {}

void ScriptDiagnostics::report(int32_t line, const std::string& message) {
    ++count_;
    if (lines_.size() >= kShownLimit) return;
    std::string text = file_;
    if (line > 0) text += ':' + std::to_string(line);
    text += ": " + message;
    if (out_) std::fprintf(out_, "zelvanor: %s\n", text.c_str());
    lines_.push_back(std::move(text));
}

void ScriptDiagnostics::finish() {
    if (count_ <= lines_.size() || !out_) return;
    std::fprintf(out_, "zelvanor: %s: %zu more problems not shown\n", file_.c_str(),
                 count_ - lines_.size());
}

int32_t ScriptDiagnostics::lineOf(const char* text, const char* p) {
    if (countedText_ != text) {
        countedText_ = text;
        countedTo_ = text;
        countedLine_ = 1;
    }
    // CR LF is one line end: the LF after a CR is not counted again.
    auto endsLine = [text](const char* c) {
        return *c == '\r' || (*c == '\n' && !(c > text && c[-1] == '\r'));
    };
    // From the last position asked about, forwards or back (repeat passes go back a block).
    for (const char* c = countedTo_; c < p; ++c) countedLine_ += endsLine(c);
    for (const char* c = p; c < countedTo_; ++c) countedLine_ -= endsLine(c);
    countedTo_ = p;
    return countedLine_;
}

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Optimal string alignment distance (Damerau-Levenshtein without overlapping edits). Words
// longer than any command are never close, so the table stays small.
size_t editDistance(const char* a, size_t n, const char* b, size_t m) {
    constexpr size_t kMax = 32;
    size_t d[kMax + 1][kMax + 1];
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

const char* nearestWord(const char* word, const char* const* candidates, size_t count) {
    const size_t n = std::strlen(word);
    if (n == 0 || n > 32) return nullptr;
    // Two edits away, but never more than a third of the word: "exif" is exit, "fade" is not
    // anything in particular.
    const size_t limit = std::min<size_t>(2, std::max<size_t>(1, n / 3));
    const char* best = nullptr;
    size_t bestDistance = limit + 1;
    for (size_t i = 0; i < count; ++i) {
        const size_t m = std::strlen(candidates[i]);
        if (m > 32 || (n > m ? n - m : m - n) > limit) continue;
        const size_t d = editDistance(word, n, candidates[i], m);
        if (d < bestDistance) {
            best = candidates[i];
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace zel
