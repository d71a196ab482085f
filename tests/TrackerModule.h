// A tracker module made in the test: a ProTracker file of one pattern played at one tick a row,
// so 64 rows of 20 ms, 1.28 s of music, with one note at the start so there is sound.
#pragma once

#include <string>

namespace zel::test {

inline std::string shortModule() {
    std::string mod(20 + 31 * 30, '\0');  // title, then 31 sample headers
    const int sampleWords = 500;
    mod[20 + 22] = char(sampleWords >> 8);
    mod[20 + 23] = char(sampleWords & 0xFF);
    mod[20 + 25] = 64;  // volume
    mod[20 + 29] = 1;   // repeat length 1: no loop
    mod += char(1);     // song length
    mod += char(127);
    mod += std::string(128, '\0');  // the order: pattern 0 once
    mod += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    pattern[0] = 0x01;  // sample 1, period 428
    pattern[1] = char(428 & 0xFF);
    pattern[2] = 0x1F;  // effect F: one tick a row
    pattern[3] = 0x01;
    mod += pattern;
    for (int i = 0; i < sampleWords * 2; ++i) mod += char((i / 16) % 2 ? 100 : -100);
    return mod;
}

}  // namespace zel::test
