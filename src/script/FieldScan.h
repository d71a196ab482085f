// Field reads over zero-terminated script text that convert like the C scanf conversions
// %s, %d, %lf and %x but never write past a buffer. Used by the script readers only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/Names.h"

namespace zel::scan {

// isspace in the C locale: the separators scanf skips before a conversion.
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
// A line ends at CR LF; a lone LF or CR also ends one, so scripts written on any system read.
inline bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// ASCII comparison ignoring case, independent of the locale.
bool equalsIgnoringCase(const char* a, const char* b);

// Copies src into a name buffer, keeping at most kNameSize - 1 characters.
void copyName(char (&out)[kNameSize], const char* src, size_t length);

// Position of the next CR or LF at or after p, or of the terminating zero.
const char* findLineEnd(const char* p);
// Steps over one line end (CR LF, CR or LF); p must point at CR or LF.
const char* stepOverLineEnd(const char* p);

// A read position. Each read skips separators (line ends too, as scanf does) and reports
// whether its field converted; on failure the caller stops reading fields, as scanf stops.
struct FieldScan {
    const char* p;
    // Set by a read that kept less than it found: a word cut to kNameSize - 1 characters, a
    // number saturated at its type's range.
    bool clipped = false;

    // %s: one word; the first kNameSize - 1 characters are kept, the rest of the word skipped.
    bool word(char (&out)[kNameSize]);
    // %d: optional sign and decimal digits; values beyond int32 saturate.
    bool integer(int32_t& out);
    // %lf: a decimal (or hexadecimal, inf, nan) floating-point number.
    bool real(double& out);
    // %x: optional sign, optional 0x, hexadecimal digits; values beyond 32 bits saturate.
    bool hex(uint32_t& out);
};

}  // namespace zel::scan
