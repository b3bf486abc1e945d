#include "decode/refusal.h"

#include <cstdarg>
#include <cstdio>

namespace zarndsnd::decode {

const char* Refusal(const char* format, ...) {
    // Per thread: two devices may load on two threads at once.
    static thread_local char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace zarndsnd::decode
