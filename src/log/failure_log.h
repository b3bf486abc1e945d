// The opt-in log of why a call failed. ZARNDSND_LOG names where lines go:
// "stderr", a file path (appended to), or on Windows "debug" (the debugger's
// output). Unset or empty, nothing is recorded and nothing is written, and
// every entry point below costs one relaxed load and a branch.
//
// The site where a failure happens (the reader, the loader, the engine, a
// DirectSound call) says why with Why...(); the exported function, which
// knows its name and its handles, writes the line with Fail. The reason
// is kept per thread, so a playback thread's failure and a caller's call
// never see each other's. The last-error codes are recorded as before; this
// only adds words beside them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zarndsnd::log {

namespace detail {
// 0 once ZARNDSND_LOG has been read and is unset, 1 when it is set, and
// kUnread before: off, the one state that matters, is the only one that
// takes the first branch.
inline constexpr int kUnread = 2;
extern std::atomic<int> state;
bool ReadSetting() noexcept;
}  // namespace detail

// Whether the log is on; reads ZARNDSND_LOG at the first call of the process.
inline bool On() noexcept {
    const int known = detail::state.load(std::memory_order_relaxed);
    if (known == 0) [[likely]]
        return false;
    return known == 1 || detail::ReadSetting();
}

// Reads ZARNDSND_LOG again. For tests, which change it in a running process.
void ReadSettingAgain() noexcept;

// Records why the current call fails, printf-style. The first reason of a
// call stands: the innermost site fails first and knows the most, and the
// sites around it that see the failure only pass it on.
void Why(const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// `what` followed by the system's own words for its last error (errno, or
// GetLastError on Windows), taken before anything else can change it.
void WhySystem(const char* what) noexcept;
// "cannot open (the system's words)" for a file `path` that would not open.
void WhyCannotOpen(const char* path) noexcept;
// A DirectSound (or engine) call that returned `result`, in words:
// "Lock: DSERR_BUFFERLOST (the buffer's memory was lost)".
void WhyCall(const char* call, std::int32_t result) noexcept;
// Whether a reason stands for the current call.
bool Noted() noexcept;

// DirectSound's name for `result` and what it means; for a result DirectSound
// does not define, "0x8000FFFF" and an empty meaning.
struct ResultWords {
    char name[32];
    const char* meaning;
};
ResultWords DescribeResult(std::int32_t result) noexcept;

// A format tag's common name ("MPEG Layer 3"), or null when none is known.
const char* FormatTagName(std::uint16_t tag) noexcept;

// What a line names between the function and the reason: a handle, a path
// (quoted), or a memory image (its address and size). Kept as given and put
// into words only when a line is written.
struct Subject {
    enum class Kind : std::uint8_t { Nothing, Handle, Path, Image };
    Kind kind = Kind::Nothing;
    const void* pointer = nullptr;
    std::int32_t size = 0;

    static Subject Handle(const void* handle) noexcept { return {Kind::Handle, handle, 0}; }
    static Subject Path(const char* path) noexcept { return {Kind::Path, path, 0}; }
    static Subject Image(const void* image, std::int32_t size) noexcept { return {Kind::Image, image, size}; }
};

namespace detail {
void Forget() noexcept;
void WriteLine(const char* function, Subject::Kind kind, const void* pointer, std::int32_t size,
               const char* reason) noexcept;
}  // namespace detail

// The exported layer's two calls. Begin comes first in every exported
// function, so that a reason left over on the thread is dropped; Fail on a
// failure path writes the line "function: subject: reason" when a reason
// stands, `reason` if no deeper site gave one (null: none), and clears it.
// A call that returns 0 without failing (a getter's 0, a stop without fade)
// records no reason, so Fail may be called on every 0 result. Both are
// inline, and the subject goes as plain values, so that with the log off
// each is one load and a branch the processor predicts.
inline void Begin() noexcept {
    if (On()) [[unlikely]]
        detail::Forget();
}
inline void Fail(const char* function, const Subject& subject, const char* reason = nullptr) noexcept {
    if (On()) [[unlikely]]
        detail::WriteLine(function, subject.kind, subject.pointer, subject.size, reason);
}

}  // namespace zarndsnd::log
