// Bounded scanf-like field conversions for the script readers.
#include "script/FieldScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <strings.h>

namespace zel::scan {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

}  // namespace

bool equalsIgnoringCase(const char* a, const char* b) {
    // ASCII only: the program never leaves the C locale.
    return strcasecmp(a, b) == 0;
}

void copyName(char (&out)[kNameSize], const char* src, size_t length) {
    if (length > kNameSize - 1) length = kNameSize - 1;
    std::memcpy(out, src, length);
    out[length] = '\0';
}

const char* findLineEnd(const char* p) {
    while (*p && !isLineEnd(*p)) ++p;
    return p;
}

const char* stepOverLineEnd(const char* p) {
    if (*p == '\r') {
        ++p;
        if (*p == '\n') ++p;
    } else if (*p == '\n') {
        ++p;
    }
    return p;
}

bool FieldScan::word(char (&out)[kNameSize]) {
    const char* s = skipSpace(p);
    const char* e = s;
    while (*e && !isSpace(*e)) ++e;
    p = e;
    if (e == s) return false;
    clipped = static_cast<size_t>(e - s) > kNameSize - 1;
    copyName(out, s, static_cast<size_t>(e - s));
    return true;
}

bool FieldScan::integer(int32_t& out) {
    const char* s = skipSpace(p);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!isDigit(*s)) return false;
    // Accumulate the magnitude, stopping just above the int32 range.
    int64_t magnitude = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; isDigit(*s); ++s)
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (*s - '0');
    int64_t value = negative ? -magnitude : magnitude;
    const int64_t kept = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max());
    clipped = kept != value;
    out = static_cast<int32_t>(kept);
    p = s;
    return true;
}

bool FieldScan::real(double& out) {
    const char* s = skipSpace(p);
    // strtod takes the same number forms as %lf; the program never leaves the C locale, so
    // the decimal point is '.'. It stops at the first character that cannot continue a
    // number, so it never reads past the terminating zero.
    char* end = nullptr;
    int savedErrno = errno;
    double value = std::strtod(s, &end);
    errno = savedErrno;
    if (end == s) return false;
    out = value;
    p = end;
    return true;
}

bool FieldScan::hex(uint32_t& out) {
    const char* s = skipSpace(p);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hexValue(s[2]) >= 0) s += 2;
    if (hexValue(*s) < 0) return false;
    uint64_t value = 0;
    for (; hexValue(*s) >= 0; ++s)
        if (value <= 0xFFFFFFFFu) value = value * 16 + static_cast<uint64_t>(hexValue(*s));
    clipped = value > 0xFFFFFFFFu;
    uint32_t v = clipped ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    out = negative ? 0u - v : v;
    p = s;
    return true;
}

}  // namespace zel::scan
