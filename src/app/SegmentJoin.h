// zelvanor --join OUT SEGMENT-FILES...: the segment files of an export joined, in order, into
// one video through ffmpeg: the picture copied as it is, the lossless sound of the segments
// put end to end and coded once for OUT's format.
#pragma once

#include <string>
#include <vector>

namespace zel {

// Checks that the files are segments 1/N .. N/N of one export, in order, and writes OUT under
// a hidden name that is renamed into place when complete. Returns the program's exit code:
// 0, 1 on failure (one line on stderr naming the file), 130 after an interrupt.
// program: "ffmpeg" or a path to it; ffprobe is looked for beside it, then along PATH.
int joinSegments(const std::string& out, const std::vector<std::string>& segments,
                 const std::string& program);

}  // namespace zel
