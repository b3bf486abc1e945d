// Why a decoder refused a sound, in words, for whoever reports the failure.
#pragma once

namespace zarndsnd::decode {

// Formats the reason into a buffer of the calling thread's own and returns
// it. The text stays as it is until the next refusal on the same thread, so
// it outlives the sound that was refused.
const char* Refusal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace zarndsnd::decode
