#include "platform/linux/engine/buffer_format.h"

#include <cstring>

namespace zarndsnd::engine {

std::optional<BufferFormat> ReadBufferFormat(const WAVEFORMATEX& record) {
    WAVEFORMATEX format;
    std::memcpy(&format, &record, sizeof format);
    BufferFormat result{};
    switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        switch (format.wBitsPerSample) {
        case 8: result.kind = SampleKind::U8; break;
        case 16: result.kind = SampleKind::S16; break;
        case 24: result.kind = SampleKind::S24; break;
        case 32: result.kind = SampleKind::S32; break;
        default: return std::nullopt;
        }
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        if (format.wBitsPerSample != 32) return std::nullopt;
        result.kind = SampleKind::F32;
        break;
    default:
        return std::nullopt;
    }
    if (format.nChannels != 1 && format.nChannels != 2) return std::nullopt;
    if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX)
        return std::nullopt;
    const std::uint32_t block_align = format.nChannels * (format.wBitsPerSample / 8u);
    if (format.nBlockAlign != block_align) return std::nullopt;
    if (format.nAvgBytesPerSec != format.nSamplesPerSec * block_align) return std::nullopt;
    result.channels = format.nChannels;
    result.rate = format.nSamplesPerSec;
    result.block_align = block_align;
    return result;
}

std::optional<SecondaryLayout> ReadSecondaryDescription(const DSBUFFERDESC& description) {
    if ((description.dwFlags & ~kSecondaryControls) != 0) return std::nullopt;
    if (description.dwBufferBytes < DSBSIZE_MIN || description.dwBufferBytes > DSBSIZE_MAX)
        return std::nullopt;
    if (description.dwReserved != 0 || description.lpwfxFormat == nullptr) return std::nullopt;
    std::optional<BufferFormat> format = ReadBufferFormat(*description.lpwfxFormat);
    if (!format) return std::nullopt;
    // A buffer too small for one frame would have nothing to play.
    if (description.dwBufferBytes < format->block_align) return std::nullopt;
    return SecondaryLayout{*format, description.dwFlags, description.dwBufferBytes};
}

}  // namespace zarndsnd::engine
