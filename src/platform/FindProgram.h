// Finding an installed program (ffmpeg, ffprobe) the way a shell would, without running one.
#pragma once

#include <string>

namespace zel {

// The absolute path of an executable program: name itself when it holds a slash, else the
// first match along PATH. Empty when there is none.
std::string findProgram(const std::string& name);

}  // namespace zel
