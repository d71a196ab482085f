// Writing the whole data set: scenes, objects, pictures, textures and the soundtrack.
#pragma once

#include <string>

namespace zel::showgen {

// Writes everything under outDir/data/ (folders made as needed). Runs the soundtrack on its
// own thread beside the rest; false, with one line on stderr per fault, when anything fails.
bool writeDataSet(const std::string& outDir);

}  // namespace zel::showgen
