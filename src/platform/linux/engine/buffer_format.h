// What a secondary buffer may be made of: the sample formats the mixer reads
// and the description CreateSoundBuffer accepts for a secondary buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio.h"

namespace zarndsnd::engine {

enum class SampleKind : std::uint8_t { U8, S16, S24, S32, F32 };

struct BufferFormat {
    SampleKind kind;
    std::uint32_t channels;     // 1 or 2
    std::uint32_t rate;         // frames per second
    std::uint32_t block_align;  // bytes per frame
};

// The controls a secondary buffer may be made with.
inline constexpr DWORD kSecondaryControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

// Reads the 18 bytes of `record` and nothing past them: an extension size
// other than 0 is ignored and the record taken by its tag alone.
std::optional<BufferFormat> ReadBufferFormat(const WAVEFORMATEX& record);

struct SecondaryLayout {
    BufferFormat format;
    DWORD controls;  // a subset of kSecondaryControls
    DWORD bytes;     // at least one frame
};

// The layout a secondary buffer description asks for, or nothing when the
// engine cannot make such a buffer.
std::optional<SecondaryLayout> ReadSecondaryDescription(const DSBUFFERDESC& description);

}  // namespace zarndsnd::engine
