#include "platform/linux/engine/buffer_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "log/failure_log.h"

namespace zarndsnd::engine {

namespace {

constexpr WORD kTagExtensible = 0xFFFE;
// Valid bits (2), channel mask (4), sub-format GUID (16).
constexpr WORD kExtensibleBytes = 22;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT are the tag in the GUID's first
// two bytes followed by these fourteen.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Speaker positions of a channel mask.
enum : DWORD {
    // Each position is one bit, and a frame carries its channels in ascending bit order, which
    // lets SetDownmix pair channel 0 with the lowest bit set, channel 1 with the next.
    kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCenter = 0x4, kLowFrequency = 0x8,
    kBackLeft = 0x10, kBackRight = 0x20, kFrontLeftOfCenter = 0x40, kFrontRightOfCenter = 0x80,
    kBackCenter = 0x100, kSideLeft = 0x200, kSideRight = 0x400, kTopCenter = 0x800,
    kTopFrontLeft = 0x1000, kTopFrontCenter = 0x2000, kTopFrontRight = 0x4000,
    kTopBackLeft = 0x8000, kTopBackCenter = 0x10000, kTopBackRight = 0x20000,
};

// The usual order for each channel count: mono; stereo; 2.1; quad; 5.0;
// 5.1; 6.1; 7.1.
constexpr DWORD kUsualMasks[kMaxChannels + 1] = {
    0,
    kFrontCenter,
    kFrontLeft | kFrontRight,
    kFrontLeft | kFrontRight | kLowFrequency,
    kFrontLeft | kFrontRight | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCenter | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackCenter | kSideLeft | kSideRight,
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackLeft | kBackRight | kSideLeft | kSideRight,
};

// One over the square root of two halves the power, so a centre sent to both sides keeps its total
// power.
constexpr float kMinus3dB = 0.70710678f;
constexpr float kMinus6dB = 0.5f;

// Where one speaker is heard in the stereo mix, at the levels of the
// standard two-channel downmix (ITU-R BS.775): the fronts as they are, the
// centre and the surrounds 3 dB down; a back centre goes to both sides 6 dB
// down, the same power as one surround.
void Weights(DWORD speaker, float& left, float& right) {
    switch (speaker) {
    case kFrontLeft: case kFrontLeftOfCenter: left = 1.0f; right = 0.0f; return;
    case kFrontRight: case kFrontRightOfCenter: left = 0.0f; right = 1.0f; return;
    // The low-frequency channel is left out of the mix, so it adds nothing to the sums SetDownmix
    // scales by.
    case kLowFrequency: left = right = 0.0f; return;
    case kBackLeft: case kSideLeft: case kTopFrontLeft: case kTopBackLeft: left = kMinus3dB; right = 0.0f; return;
    case kBackRight: case kSideRight: case kTopFrontRight: case kTopBackRight: left = 0.0f; right = kMinus3dB; return;
    case kBackCenter: case kTopBackCenter: left = right = kMinus6dB; return;
    // The centres, and positions no mask defines: heard on both sides alike.
    default: left = right = kMinus3dB; return;
    }
}

// The fixed downmix of `format` to stereo, from its channel mask (0 for a
// plain record). A mask naming fewer speakers than there are channels says
// nothing usable, and the usual order stands in for it. The weights are not
// scaled down to keep their sum within full scale: every channel loud at
// once goes beyond it in the float mix, and an integer output's limiter
// deals with that, as with any other loud mix.
void SetDownmix(BufferFormat& format, DWORD mask) {
    const std::uint32_t channels = format.channels;
    if (channels == 1) return;  // mono plays on both sides as it is
    if (static_cast<std::uint32_t>(std::popcount(mask)) < channels) mask = kUsualMasks[channels];
    for (std::uint32_t c = 0; c < channels; ++c) {
        const DWORD speaker = mask & (~mask + 1);  // the lowest position left
        mask &= mask - 1;
        Weights(speaker, format.to_left[c], format.to_right[c]);
    }
    format.downmix = !(channels == 2 && format.to_left[0] == 1.0f && format.to_right[0] == 0.0f &&
                       format.to_left[1] == 0.0f && format.to_right[1] == 1.0f);
}

// Goes by the container width, not the valid bits: 20 valid bits in 24 are still S24. `kind` is
// left alone on false.
bool IntegerKind(WORD bits, SampleKind& kind) {
    switch (bits) {
    case 8: kind = SampleKind::U8; return true;
    case 16: kind = SampleKind::S16; return true;
    case 24: kind = SampleKind::S24; return true;
    case 32: kind = SampleKind::S32; return true;
    default: return false;
    }
}

}  // namespace

std::optional<BufferFormat> ReadBufferFormat(const WAVEFORMATEX& record) {
    WAVEFORMATEX format;
    // The copy makes the fields readable whatever the alignment of the caller's record.
    std::memcpy(&format, &record, sizeof format);
    BufferFormat result{};
    WORD tag = format.wFormatTag;
    WORD valid_bits = format.wBitsPerSample;
    DWORD mask = 0;
    if (tag == kTagExtensible) {
        // This has to come before the extension is read: a smaller cbSize means those bytes may
        // not exist.
        if (format.cbSize < kExtensibleBytes) {
            log::Why("an extensible format record of %u extension bytes, fewer than %u", static_cast<unsigned>(format.cbSize),
                     static_cast<unsigned>(kExtensibleBytes));
            return std::nullopt;
        }
        std::uint8_t extension[kExtensibleBytes];
        std::memcpy(extension, reinterpret_cast<const std::uint8_t*>(&record) + sizeof format, sizeof extension);
        std::memcpy(&valid_bits, extension, sizeof valid_bits);
        std::memcpy(&mask, extension + 2, sizeof mask);
        // The GUID's leading tag replaces the extensible one, so the switch below treats both
        // sorts of record alike; a sub-format that again says 0xFFFE ends in its default case.
        std::memcpy(&tag, extension + 6, sizeof tag);
        if (std::memcmp(extension + 8, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            log::Why("an extensible format whose sub-format is no wave format tag");
            return std::nullopt;
        }
        // The sample mask below is shifted by the container width less the valid bits; this keeps
        // that difference from 0 to 31 for the widths accepted.
        if (valid_bits == 0 || valid_bits > format.wBitsPerSample) {
            log::Why("%u valid bits in a %u-bit sample", static_cast<unsigned>(valid_bits),
                     static_cast<unsigned>(format.wBitsPerSample));
            return std::nullopt;
        }
    }
    switch (tag) {
    case WAVE_FORMAT_PCM:
        if (!IntegerKind(format.wBitsPerSample, result.kind)) {
            log::Why("PCM of %u bits per sample is not played (8, 16, 24 and 32 are)",
                     static_cast<unsigned>(format.wBitsPerSample));
            return std::nullopt;
        }
        if (valid_bits < format.wBitsPerSample) {
            // 20 valid bits in 24 give 0xFFFFFF & ~0xF = 0xFFFFF0. The 32-bit container is spelled
            // out because shifting a 32-bit value by 32 is undefined.
            const std::uint32_t container = format.wBitsPerSample == 32 ? ~0u : (1u << format.wBitsPerSample) - 1;
            result.sample_mask = container & ~((1u << (format.wBitsPerSample - valid_bits)) - 1);
        }
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (format.wBitsPerSample != 32) {
            log::Why("IEEE float of %u bits per sample is not played (32 is)", static_cast<unsigned>(format.wBitsPerSample));
            return std::nullopt;
        }
        // Fewer valid bits in an extensible float record change nothing: sample_mask keeps its
        // default of all ones.
        result.kind = SampleKind::F32;
        break;
    default:
        if (const char* name = log::FormatTagName(tag))
            log::Why("format tag 0x%04X (%s) is not played", static_cast<unsigned>(tag), name);
        else
            log::Why("format tag 0x%04X is not played", static_cast<unsigned>(tag));
        return std::nullopt;
    }
    if (format.nChannels < 1 || format.nChannels > kMaxChannels) {
        log::Why("%u channels are not played (1 to %u are)", static_cast<unsigned>(format.nChannels),
                 static_cast<unsigned>(kMaxChannels));
        return std::nullopt;
    }
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) {
        log::Why("a rate of %u Hz is not played (%u to %u Hz are)", static_cast<unsigned>(format.nSamplesPerSec),
                 static_cast<unsigned>(DSBFREQUENCY_MIN), static_cast<unsigned>(DSBFREQUENCY_MAX));
        return std::nullopt;
    }
    // Six channels of 24 bits take 6 * 3 = 18 bytes. With at least one channel and one byte per
    // sample the result is never 0, and BufferState divides by it.
    const std::uint32_t block_align = format.nChannels * (format.wBitsPerSample / 8u);
    if (format.nBlockAlign != block_align) {
        log::Why("a block alignment of %u bytes, where %u channels of %u bits take %u",
                 static_cast<unsigned>(format.nBlockAlign), static_cast<unsigned>(format.nChannels),
                 static_cast<unsigned>(format.wBitsPerSample), static_cast<unsigned>(block_align));
        return std::nullopt;
    }
    // The byte rate plays no part in playback; DirectSound takes a record
    // whose byte rate disagrees with its rate and alignment, and so does this.
    result.channels = format.nChannels;
    result.rate = format.nSamplesPerSec;
    result.block_align = block_align;
    SetDownmix(result, mask);
    return result;
}

HRESULT ReadSecondaryDescription(const DSBUFFERDESC& description, SecondaryLayout* layout) {
    if ((description.dwFlags & ~kSecondaryControls) != 0) return DSERR_INVALIDPARAM;
    if (description.dwBufferBytes < DSBSIZE_MIN || description.dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    if (description.dwReserved != 0 || description.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
    std::optional<BufferFormat> format = ReadBufferFormat(*description.lpwfxFormat);
    if (!format) return DSERR_BADFORMAT;
    // A buffer too small for one frame would have nothing to play.
    if (description.dwBufferBytes < format->block_align) return DSERR_INVALIDPARAM;
    *layout = SecondaryLayout{*format, description.dwFlags, description.dwBufferBytes};
    return DS_OK;
}

}  // namespace zarndsnd::engine
