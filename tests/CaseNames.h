// Readable names for the cases of parameterised tests, made from each case's own description,
// so a test list says "Motion.X/oneKeyAfterIt" rather than a dump of the case's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace zel::test {

// "one key, after it" -> "oneKeyAfterIt", "SURF at ..." -> "SURFAt...": letters and digits
// only, which test names allow.
inline std::string caseIdentifier(const std::string& text) {
    std::string out;
    bool upper = false;
    for (unsigned char c : text) {
        if (!std::isalnum(c)) {
            upper = !out.empty();
            continue;
        }
        // The first letter is made small unless it starts an acronym.
        const bool acronym = out.empty() && text.size() > 1 && std::isupper((unsigned char)text[1]);
        out += char(upper ? std::toupper(c) : out.empty() && !acronym ? std::tolower(c) : c);
        upper = false;
    }
    return out.empty() ? "case" : out;
}

// Names each case after its `what`, `file` or `name` field, the first it has.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        const P& p = info.param;
        if constexpr (requires { p.what; })
            return caseIdentifier(p.what);
        else if constexpr (requires { p.file; })
            return caseIdentifier(p.file);
        else
            return caseIdentifier(p.name);
    }
};

}  // namespace zel::test
