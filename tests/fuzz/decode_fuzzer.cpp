// Fuzz target: encoded sounds built from the input's choices — µ-law, A-law
// (plain or extensible), IMA or Microsoft ADPCM, 0 to 9 channels, any block
// align, samples per block, coefficient table and fact count, then blocks of
// raw bytes, whole or cut short. The decoder reads the record and the data
// from heap blocks of exactly their size, so that a read past either is
// caught; what it decodes must be as many frames as the blocks and the fact
// count allow. The same image then goes through DSoundOpenMem, which must
// give back everything, loaded or not (playing is the memory target's).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/decoder.h"
#include "decode/encoded_format.h"
#include "fuzz_support.h"
#include "sound/sound.h"
#include "support/wave_builder.h"

namespace {

using namespace zarndsnd;
using testing::Bytes;
using testing::FormatFields;

FormatFields ChooseFormat(FuzzedDataProvider& input) {
    const std::uint16_t channels = input.ConsumeIntegralInRange<std::uint16_t>(0, 9);
    const std::uint32_t rate = input.ConsumeBool() ? 8000 : input.ConsumeIntegral<std::uint32_t>();
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: return testing::G711(input.ConsumeBool() ? 6 : 7, channels, rate);
    case 1: {
        FormatFields f = testing::Extensible(channels, rate, 8, 8, input.ConsumeIntegral<std::uint32_t>(),
                                             input.ConsumeBool() ? 6 : 7);
        f.block_align = input.ConsumeBool() ? channels : input.ConsumeIntegral<std::uint16_t>();
        return f;
    }
    case 2: {
        const std::uint16_t align = input.ConsumeIntegralInRange<std::uint16_t>(0, 1200);
        return testing::ImaAdpcm(channels, rate, align, input.ConsumeIntegral<std::uint16_t>());
    }
    default: {
        const std::uint16_t align = input.ConsumeIntegralInRange<std::uint16_t>(0, 1200);
        FormatFields f = testing::MsAdpcm(channels, rate, align, input.ConsumeIntegral<std::uint16_t>(),
                                          input.ConsumeIntegralInRange<std::uint16_t>(0, 9));
        // A table of any length, the declared count then right or not.
        if (input.ConsumeBool()) {
            const std::size_t pairs = input.ConsumeIntegralInRange<std::size_t>(0, 12);
            f.extension.resize(4);
            const Bytes table = input.ConsumeBytes<std::uint8_t>(4 * pairs);
            f.extension.insert(f.extension.end(), table.begin(), table.end());
            f.extension_size = static_cast<std::uint16_t>(f.extension.size());
        }
        return f;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FormatFields fields = ChooseFormat(input);
    if (input.ConsumeBool()) fields.bits_per_sample = input.ConsumeIntegral<std::uint16_t>();
    const bool fact = input.ConsumeBool();
    const std::uint32_t fact_frames = input.ConsumeIntegralInRange<std::uint32_t>(0, 20000);
    const Bytes samples = input.ConsumeRemainingBytes<std::uint8_t>();

    // The decoder alone, on exact heap blocks.
    Bytes record = fields.Encode();
    if (record.size() >= sizeof(WAVEFORMATEX)) {
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[record.size()]);
        std::memcpy(exact.get(), record.data(), record.size());
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(exact.get());
        const DWORD record_bytes = static_cast<DWORD>(std::min<std::size_t>(record.size(), 18 + format->cbSize));
        decode::EncodedFormat encoded;
        if (decode::IsEncoded(format, record_bytes) &&
            decode::ReadEncodedFormat(format, record_bytes, &encoded) == nullptr) {
            decode::DecodedSize decoded;
            if (decode::SizeOfDecoded(encoded, static_cast<DWORD>(samples.size()), fact ? fact_frames : 0,
                                      &decoded) == nullptr) {
                // A cut last block adds at most one block's frames, and only
                // where a fact count is believed, which it then does not pass.
                const std::uint64_t whole = samples.size() / encoded.block_bytes * std::uint64_t{encoded.frames_per_block};
                fuzz::Check(decoded.frames >= 1 && decoded.frames <= whole + encoded.frames_per_block,
                            "frames within the blocks the data hold");
                fuzz::Check(decoded.frames <= whole || (fact && decoded.frames <= fact_frames),
                            "frames of a cut block within the fact count");
                std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[samples.size()]);
                std::memcpy(in.get(), samples.data(), samples.size());
                std::vector<std::int16_t> out(decoded.bytes / 2);
                decode::Decode(encoded, in.get(), decoded.frames, out.data());
            }
        }
    }

    // And the whole road through the library.
    testing::WaveBuilder builder;
    builder.Format(fields);
    if (fact) {
        Bytes count;
        testing::Put32(count, fact_frames);
        builder.Chunk("fact", count);
    }
    const Bytes image = builder.Data(samples).Build();
    DSNDDEVICE device = fuzz::Device();
    const testing::Ledger ledger;
    DSNDSOUND sound = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    if (sound != nullptr) {
        const Sound& loaded = *reinterpret_cast<const Sound*>(sound);
        fuzz::Check(loaded.format->wBitsPerSample == 16, "a decoded sound holds 16-bit PCM");
        fuzz::Check(loaded.data_size % loaded.format->nBlockAlign == 0, "whole frames");
        DSoundClose(sound);
    }
    fuzz::CheckNothingHeld(ledger);
    return 0;
}
