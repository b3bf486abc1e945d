// What a secondary buffer may be made of: the sample formats the mixer reads
// and the description CreateSoundBuffer accepts for a secondary buffer.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio.h"

namespace zarndsnd::engine {

enum class SampleKind : std::uint8_t { U8, S16, S24, S32, F32 };

inline constexpr std::uint32_t kMaxChannels = 8;

struct BufferFormat {
    SampleKind kind = SampleKind::S16;
    std::uint32_t channels = 0;     // 1 to kMaxChannels
    std::uint32_t rate = 0;         // frames per second
    std::uint32_t block_align = 0;  // bytes per frame
    // The bits of an integer sample's container that carry it (its valid
    // bits, at the top); the rest are ignored. All ones for full samples.
    std::uint32_t sample_mask = ~0u;
    // Two channels that are not front left and front right, or more than two:
    // each channel i goes to the stereo mix times to_left[i] and to_right[i],
    // at the standard downmix levels; one side's weights may add up to more
    // than 1. Fixed when the buffer is made.
    bool downmix = false;
    float to_left[kMaxChannels] = {};
    float to_right[kMaxChannels] = {};
};

// Every buffer of two channels or more decodes to both sides of the mix; a
// mono buffer to one channel that plays on both.
inline bool DecodesToStereo(const BufferFormat& f) { return f.channels > 1; }

// The controls a secondary buffer may be made with.
inline constexpr DWORD kSecondaryControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

// Reads the 18 bytes of `record` and, for WAVE_FORMAT_EXTENSIBLE only, the
// first 22 bytes of the extension its cbSize declares; nothing further, and
// no extension at all when cbSize is below 22. The plain PCM and float tags
// define no extension: theirs is never read.
std::optional<BufferFormat> ReadBufferFormat(const WAVEFORMATEX& record);

struct SecondaryLayout {
    BufferFormat format;
    DWORD controls = 0;  // a subset of kSecondaryControls
    DWORD bytes = 0;     // at least one frame
};

// The layout a secondary buffer description asks for in `layout`, and DS_OK;
// DSERR_BADFORMAT for a format the engine does not play, DSERR_INVALIDPARAM
// for anything else it cannot make.
HRESULT ReadSecondaryDescription(const DSBUFFERDESC& description, SecondaryLayout* layout);

}  // namespace zarndsnd::engine
