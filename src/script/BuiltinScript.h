// The show's script text as compiled into the program (CR LF lines, zero-terminated).
#pragma once

#include <cstddef>

namespace zel {

constexpr size_t kBuiltinScriptLength = 2957;  // bytes, without the terminating zero
extern const char kBuiltinScript[kBuiltinScriptLength + 1];

}  // namespace zel
