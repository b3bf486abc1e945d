/*
 * Settles a sound's decoded size first, then fills a buffer of that size. The frame count from
 * SizeOfDecoded bounds what Decode reads and writes, so Decode relies on it unchecked. G.711 goes
 * through in one run; ADPCM goes block by block, each block restarting from its own header.
 */
#include "decode/decoder.h"

#include "decode/g711.h"
#include "decode/ima_adpcm.h"
#include "decode/ms_adpcm.h"
#include "decode/refusal.h"

namespace zarndsnd::decode {

const char* SizeOfDecoded(const EncodedFormat& format, DWORD data_bytes, DWORD fact_frames, DecodedSize* size) {
    const DWORD blocks = data_bytes / format.block_bytes;
    if (blocks == 0)
        return Refusal("the data chunk of %u bytes holds no whole block of %u", unsigned{data_bytes},
                       unsigned{format.block_bytes});
    std::uint64_t frames = std::uint64_t{blocks} * format.frames_per_block;
    // The fact count can only shorten: 2 blocks of 505 frames give 1010, and a count of 800 cuts
    // the tail.
    if (fact_frames != 0 && fact_frames < frames) frames = fact_frames;
    const std::uint64_t bytes = frames * format.channels * 2;
    // A frame takes at least two bytes, so this limit also keeps the frame count within 32 bits.
    if (bytes > UINT32_MAX) return Refusal("decoded, the sound would take more than 4 GiB");
    size->frames = static_cast<DWORD>(frames);
    size->bytes = static_cast<DWORD>(bytes);
    return nullptr;
}

const char* Decode(const EncodedFormat& format, const std::uint8_t* data, DWORD frames, std::int16_t* out) {
    const DWORD channels = format.channels;
    if (format.encoding == Encoding::MuLaw || format.encoding == Encoding::ALaw) {
        DecodeG711(format.encoding, data, std::size_t{frames} * channels, out);
        return nullptr;
    }
    const DWORD per_block = format.frames_per_block;
    for (DWORD block = 0, done = 0; done < frames; ++block, done += per_block) {
        // 1200 frames at 505 a block decode as 505, 505 and 190.
        const DWORD count = frames - done < per_block ? frames - done : per_block;
        const std::uint8_t* bytes = data + std::size_t{block} * format.block_bytes;
        std::int16_t* samples = out + std::size_t{done} * channels;
        const char* refused =
            format.encoding == Encoding::ImaAdpcm
                ? DecodeImaBlock(bytes, channels, count, block, samples)
                : DecodeMsBlock(bytes, channels, count, format.coefficients, format.coefficient_count, block, samples);
        // Samples of earlier blocks are already in `out` by now.
        if (refused != nullptr) return refused;
    }
    return nullptr;
}

}  // namespace zarndsnd::decode
