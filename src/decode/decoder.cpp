#include "decode/decoder.h"

#include <cstring>
#include <limits>

#include "decode/g711.h"
#include "decode/ima_adpcm.h"
#include "decode/ms_adpcm.h"
#include "decode/refusal.h"

namespace zarndsnd::decode {

namespace {

// 64-bit little-endian floats to 32-bit ones, rounded to nearest. What a
// float cannot hold (magnitudes past its range, NaN) becomes an infinity or
// a NaN of its own, which the mixer keeps out of the mix as it does those of
// a 32-bit file; a cast would be undefined for them.
void DecodeFloat64(const std::uint8_t* data, std::size_t samples, float* out) {
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = (bits << 8) | data[8 * i + b];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (value != value) out[i] = std::numeric_limits<float>::quiet_NaN();
        else if (value > std::numeric_limits<float>::max()) out[i] = std::numeric_limits<float>::infinity();
        else if (value < -std::numeric_limits<float>::max()) out[i] = -std::numeric_limits<float>::infinity();
        else out[i] = static_cast<float>(value);
    }
}

// Samples of `valid_bits` at the top of containers of `bytes` bytes, copied
// with the bits below them cleared: what the source leaves there is no part
// of the sound.
void DecodePadded(const std::uint8_t* data, std::size_t samples, DWORD bytes, DWORD valid_bits, std::uint8_t* out) {
    const DWORD unused = 8 * bytes - valid_bits;
    std::memcpy(out, data, samples * bytes);
    // The unused bits lie in the lowest byte (fewer than 8 of them).
    const auto keep = static_cast<std::uint8_t>(0xFF << unused);
    for (std::size_t i = 0; i < samples; ++i) out[i * bytes] &= keep;
}

}  // namespace

const char* SizeOfDecoded(const EncodedFormat& format, DWORD data_bytes, DWORD fact_frames, DecodedSize* size) {
    const DWORD blocks = data_bytes / format.block_bytes;
    const DWORD per_block = format.frames_per_block;
    const std::uint64_t whole = std::uint64_t{blocks} * per_block;
    const DWORD cut = FramesInCutBlock(format, data_bytes % format.block_bytes);
    const std::uint64_t held = whole + cut;
    std::uint64_t frames = whole;
    // A fact count is believed only where it ends inside the last block the
    // data hold (cut or whole): there it tells the padding of that block
    // from sound. Anything else (a count a writer got wrong, such as half
    // the frames) says nothing usable, and every whole block plays. PCM has
    // no padding to tell.
    const bool counted = format.encoding != Encoding::Float64 && format.encoding != Encoding::PaddedPcm;
    const std::uint64_t last_block_start = (cut > 0 ? whole : whole - (blocks > 0 ? per_block : 0));
    if (counted && fact_frames != 0 && held > 0 && fact_frames > last_block_start &&
        fact_frames <= last_block_start + per_block)
        frames = fact_frames < held ? fact_frames : held;
    if (frames == 0)
        return Refusal("the data chunk of %u bytes holds no whole block of %u", unsigned{data_bytes},
                       unsigned{format.block_bytes});
    const std::uint64_t bytes = frames * format.channels * DecodedSampleBytes(format);
    if (bytes > UINT32_MAX) return Refusal("decoded, the sound would take more than 4 GiB");
    size->frames = static_cast<DWORD>(frames);
    size->bytes = static_cast<DWORD>(bytes);
    return nullptr;
}

const char* Decode(const EncodedFormat& format, const std::uint8_t* data, DWORD frames, void* out) {
    const DWORD channels = format.channels;
    const std::size_t samples = std::size_t{frames} * channels;
    switch (format.encoding) {
    case Encoding::MuLaw:
    case Encoding::ALaw: DecodeG711(format.encoding, data, samples, static_cast<std::int16_t*>(out)); return nullptr;
    case Encoding::Float64: DecodeFloat64(data, samples, static_cast<float*>(out)); return nullptr;
    case Encoding::PaddedPcm:
        DecodePadded(data, samples, DecodedSampleBytes(format), format.valid_bits, static_cast<std::uint8_t*>(out));
        return nullptr;
    default: break;
    }
    const DWORD per_block = format.frames_per_block;
    for (DWORD block = 0, done = 0; done < frames; ++block, done += per_block) {
        const DWORD count = frames - done < per_block ? frames - done : per_block;
        const std::uint8_t* bytes = data + std::size_t{block} * format.block_bytes;
        std::int16_t* decoded = static_cast<std::int16_t*>(out) + std::size_t{done} * channels;
        const char* refused =
            format.encoding == Encoding::ImaAdpcm
                ? DecodeImaBlock(bytes, channels, count, block, decoded)
                : DecodeMsBlock(bytes, channels, count, format.coefficients, format.coefficient_count, block, decoded);
        if (refused != nullptr) return refused;
    }
    return nullptr;
}

}  // namespace zarndsnd::decode
