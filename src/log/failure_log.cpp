#include "log/failure_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/log_system.h"

namespace zarndsnd::log {

namespace {
// Whether standard error has been told that the destination would not open:
// once for each setting, however many lines it loses.
std::atomic<int> told{0};
}  // namespace

namespace detail {
std::atomic<int> state{kUnread};

bool ReadSetting() noexcept {
    const bool on = system::Configure();
    told.store(0, std::memory_order_relaxed);
    state.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
}
}  // namespace detail

void ReadSettingAgain() noexcept { detail::ReadSetting(); }

namespace {

// Longer reasons are cut; a line stays one line whatever a path holds.
constexpr std::size_t kReasonBytes = 512;
// Leaves about 1000 bytes for the function and subject beside the longest reason; a very long path
// can still fill the line, and its end is then cut.
constexpr std::size_t kLineBytes = 1536;

// The reason recorded on this thread since its current call began.
struct Note {
    char text[kReasonBytes];
    bool set;
};
thread_local Note note{};

void Record(const char* format, std::va_list arguments) {
    if (note.set) return;
    std::vsnprintf(note.text, sizeof note.text, format, arguments);
    note.set = true;
}

// Appends to a line under construction, never past its end.
struct LineWriter {
    char text[kLineBytes];
    std::size_t used = 0;

    void Append(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        if (used >= sizeof text) return;
        std::va_list arguments;
        va_start(arguments, format);
        const int wrote = std::vsnprintf(text + used, sizeof text - used, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length the text would have had uncut. With used at 1530 and 20
        // characters to add, 5 fit and 20 comes back, so used stops at 1535, the place of the
        // terminator.
        if (wrote > 0) used = std::min(used + static_cast<std::size_t>(wrote), sizeof text - 1);
    }

    // `name` between quotes, with quotes and control characters written as
    // \xNN, so that a name can neither end the line nor its quotes. A
    // backslash stays as it is: Windows paths are full of them.
    void Quoted(const char* name) {
        Append("\"");
        // Read as unsigned, since bytes from 0x80 up would be negative in a signed char and be
        // escaped as control characters. The name a"b comes out as "a\x22b".
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
            if (*c == '"' || *c < 0x20 || *c == 0x7F)
                Append("\\x%02X", *c);
            else
                Append("%c", *c);
        }
        Append("\"");
    }

    // Spelled out in hex because the form %p gives differs between C libraries.
    void Pointer(const void* handle) {
        if (handle == nullptr)
            Append("null");
        else
            Append("0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
    }

    // Ends the line with its newline, cutting the text if it must.
    void Finish() {
        // Keeps two bytes for the newline and the terminator. A full line with used at 1535 drops
        // to 1534, gets its newline there and ends with used at 1535, which counts the newline but
        // not the terminator.
        if (used > sizeof text - 2) used = sizeof text - 2;
        text[used++] = '\n';
        text[used] = '\0';
    }
};

struct ResultEntry {
    std::uint32_t value;
    const char* name;
    const char* meaning;
};

// DirectSound's results, and the system's that DirectSound hands on. The
// library's own engine returns the same values.
constexpr ResultEntry kResults[] = {
    {0x00000000u, "DS_OK", "no error"},
    {0x8878000Au, "DSERR_ALLOCATED", "the resource is in use by another caller"},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL", "the buffer was not made with that control"},
    {0x80070057u, "DSERR_INVALIDPARAM", "an argument is out of range or invalid"},
    {0x88780032u, "DSERR_INVALIDCALL", "the call is not valid in the object's state"},
    {0x80004005u, "DSERR_GENERIC", "an undetermined error inside DirectSound"},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED", "the call needs a higher cooperative level"},
    {0x8007000Eu, "DSERR_OUTOFMEMORY", "not enough memory"},
    {0x88780064u, "DSERR_BADFORMAT", "the wave format is not supported"},
    {0x80004001u, "DSERR_UNSUPPORTED", "the function is not supported"},
    {0x88780078u, "DSERR_NODRIVER", "no sound driver is available"},
    {0x88780082u, "DSERR_ALREADYINITIALIZED", "the object is already initialised"},
    {0x80040110u, "DSERR_NOAGGREGATION", "the object does not support aggregation"},
    {0x88780096u, "DSERR_BUFFERLOST", "the buffer's memory was lost"},
    {0x887800A0u, "DSERR_OTHERAPPHASPRIO", "another program has a higher priority level"},
    {0x887800AAu, "DSERR_UNINITIALIZED", "the object is not initialised"},
    {0x80004002u, "DSERR_NOINTERFACE", "the interface is not supported"},
    {0x80070005u, "DSERR_ACCESSDENIED", "access was denied"},
    {0x800401F0u, "CO_E_NOTINITIALIZED", "COM is not initialised on this thread"},
};

struct TagEntry {
    std::uint16_t tag;
    const char* name;
};

// The tags a WAVE file is most likely to carry, with the names their
// registrations give them.
constexpr TagEntry kTags[] = {
    {0x0001, "PCM"},
    {0x0002, "Microsoft ADPCM"},
    {0x0003, "IEEE float"},
    {0x0006, "A-law"},
    {0x0007, "mu-law"},
    {0x0011, "IMA ADPCM"},
    {0x0031, "GSM 6.10"},
    {0x0050, "MPEG"},
    {0x0055, "MPEG Layer 3"},
    {0x0092, "Dolby AC-3 S/PDIF"},
    {0x0161, "Windows Media Audio"},
    {0x0162, "Windows Media Audio Professional"},
    {0x0163, "Windows Media Audio Lossless"},
    {0x1610, "MPEG-2/4 AAC"},
    {0x2000, "Dolby AC-3"},
    {0x674F, "Ogg Vorbis"},
    {0xF1AC, "FLAC"},
    {0xFFFE, "extensible"},
};

}  // namespace

void Why(const char* format, ...) noexcept {
    if (!On()) return;
    std::va_list arguments;
    va_start(arguments, format);
    Record(format, arguments);
    va_end(arguments);
}

void WhySystem(const char* what) noexcept {
    // A reason that already stands would win anyway, so the system is not asked for words that
    // would be dropped.
    if (!On() || note.set) return;
    char words[256];
    system::DescribeLastError(words, sizeof words);
    Why("%s (%s)", what, words);
}

void WhyCannotOpen(const char* path) noexcept {
    if (!On() || note.set) return;
    char words[256];
    system::DescribeOpenFailure(path, words, sizeof words);
    Why("cannot open (%s)", words);
}

ResultWords DescribeResult(std::int32_t result) noexcept {
    ResultWords words{};
    // Failures are negative as signed values, while the table holds their unsigned form:
    // -2005401450 becomes 0x88780096, DSERR_BUFFERLOST.
    const auto value = static_cast<std::uint32_t>(result);
    for (const ResultEntry& entry : kResults) {
        if (entry.value == value) {
            std::snprintf(words.name, sizeof words.name, "%s", entry.name);
            words.meaning = entry.meaning;
            return words;
        }
    }
    // The name is copied into the struct, so an unknown value can be formatted there; the meaning
    // only points at a constant string, which stays valid for the whole run.
    std::snprintf(words.name, sizeof words.name, "0x%08" PRIX32, value);
    words.meaning = "";
    return words;
}

void WhyCall(const char* call, std::int32_t result) noexcept {
    if (!On()) return;
    const ResultWords words = DescribeResult(result);
    // An unknown result has an empty meaning, and the parentheses are left out with it.
    if (*words.meaning != '\0')
        Why("%s: %s (%s)", call, words.name, words.meaning);
    else
        Why("%s: %s", call, words.name);
}

bool Noted() noexcept { return On() && note.set; }

const char* FormatTagName(std::uint16_t tag) noexcept {
    for (const TagEntry& entry : kTags) {
        if (entry.tag == tag) return entry.name;
    }
    return nullptr;
}

namespace detail {

// Dropping the flag is enough: the old text is not used again before Record overwrites it.
void Forget() noexcept { note.set = false; }

void WriteLine(const char* function, Subject::Kind kind, const void* pointer, std::int32_t size,
               const char* reason) noexcept {
    const Subject subject{kind, pointer, size};
    if (!note.set) {
        if (reason == nullptr) return;
        Why("%s", reason);
    }
    note.set = false;
    LineWriter line;
    line.Append("%s: ", function);
    switch (subject.kind) {
    case Subject::Kind::Nothing:
        break;
    case Subject::Kind::Handle:
        line.Pointer(subject.pointer);
        line.Append(": ");
        break;
    case Subject::Kind::Path:
        if (subject.pointer != nullptr)
            line.Quoted(static_cast<const char*>(subject.pointer));
        else
            line.Append("null");
        line.Append(": ");
        break;
    case Subject::Kind::Image:
        line.Pointer(subject.pointer);
        line.Append(" (%" PRId32 " bytes): ", subject.size);
        break;
    }
    line.Append("%s", note.text);
    line.Finish();
    system::OpenFailure failure;
    if (system::Write(line.text, line.used, failure) || told.exchange(1, std::memory_order_relaxed) != 0) return;
    LineWriter notice;
    // The name comes last: one too long for the line is cut, not the reason.
    notice.Append("zarndsnd: the log cannot be opened (%s), its lines are dropped until it opens: ", failure.words);
    notice.Quoted(failure.path);
    notice.Finish();
    system::WriteStandardError(notice.text, notice.used);
}

}  // namespace detail

}  // namespace zarndsnd::log
