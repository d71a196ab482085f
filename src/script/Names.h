// The fixed size of every name and path the script gives.
#pragma once

namespace zel {

constexpr int kNameSize = 256;  // names and paths keep at most 255 characters

}  // namespace zel
