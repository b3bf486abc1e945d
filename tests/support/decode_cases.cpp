#include "support/decode_cases.h"

namespace zarndsnd::testing {

namespace {

// Small blocks: 36 bytes a channel hold 65 IMA ADPCM samples, 38 bytes 64
// Microsoft ADPCM samples.
constexpr std::uint16_t kImaAlign = 36;
// A mono block is a 4-byte header, which holds the first sample, and 32 bytes of codes at two
// samples a byte: 1 + 64 = 65. A claim of 66 is thus past the block, and 57 leaves one 4-byte
// word, eight samples, uncounted; the table has a refused row for each.
constexpr std::uint16_t kImaSamples = 65;
// Seven header bytes a channel and 31 bytes of codes.
constexpr std::uint16_t kMsAlign = 38;
// Two samples stand in the header and 62 in the codes: 2 + 31 * 2 = 64.
constexpr std::uint16_t kMsSamples = 64;

// `count` IMA ADPCM blocks; block `bad` gets step index `index` in its
// first channel's header.
Bytes ImaBlocks(std::uint16_t channels, std::size_t count, std::size_t bad = SIZE_MAX, std::uint8_t index = 89) {
    // With `bad` left at SIZE_MAX no block number matches, so every header is sound for the small
    // counts used here.
    Bytes out;
    for (std::size_t b = 0; b < count; ++b) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // The header's first sample differs by channel, 1000 for the first and 2000 for the
            // second, so swapped channels would show.
            Put16(out, static_cast<std::uint16_t>(1000 * (c + 1)));
            // Step indices run from 0 to 88, so 10 + b stays in range up to block 78, and the
            // default bad index of 89 is the first value past the end.
            out.push_back(b == bad && c == 0 ? index : static_cast<std::uint8_t>(10 + b));
            // The fourth header byte is reserved and stays 0.
            out.push_back(0);
        }
        // The codes of all channels follow the last header: 32 bytes for mono, 64 for stereo.
        const Bytes codes = Pattern((kImaAlign - 4) * channels, static_cast<std::uint8_t>(b));
        out.insert(out.end(), codes.begin(), codes.end());
    }
    return out;
}

// `count` Microsoft ADPCM blocks; block `bad` gets predictor `predictor` in
// its first channel.
Bytes MsBlocks(std::uint16_t channels, std::size_t count, std::size_t bad = SIZE_MAX, std::uint8_t predictor = 7) {
    // The header is grouped by field, not by channel: all predictors, all deltas, all first
    // samples, then all second samples. For stereo that makes 2 + 4 + 4 + 4 = 14 bytes.
    Bytes out;
    for (std::size_t b = 0; b < count; ++b) {
        // The remainder keeps the predictor within 0 to 6, the seven standard coefficient pairs; 7
        // is the first that names no pair.
        for (std::uint16_t c = 0; c < channels; ++c)
            out.push_back(b == bad && c == 0 ? predictor : static_cast<std::uint8_t>((b + c) % 7));
        for (std::uint16_t c = 0; c < channels; ++c) Put16(out, 40);
        for (std::uint16_t c = 0; c < channels; ++c) Put16(out, static_cast<std::uint16_t>(300 * (c + 1)));
        // The cast stores the negative sample as two's complement: -200 becomes 0xFF38.
        for (std::uint16_t c = 0; c < channels; ++c) Put16(out, static_cast<std::uint16_t>(-200 * (c + 1)));
        const Bytes codes = Pattern((kMsAlign - 7) * channels, static_cast<std::uint8_t>(b));
        out.insert(out.end(), codes.begin(), codes.end());
    }
    return out;
}

// IMA ADPCM blocks of `channels`, the last cut: mono keeps 31 of its 36
// bytes (1 + 48 samples), stereo 26 of its 72 (its headers, two rows of
// words and a piece of a third: 1 + 16 samples).
Bytes CutIma(std::uint16_t channels = 1) {
    Bytes d = ImaBlocks(channels, channels == 1 ? 4 : 3);
    d.resize(d.size() - (channels == 1 ? 5 : 2 * kImaAlign - 26));
    return d;
}

// Microsoft ADPCM blocks, two whole and a third cut: mono keeps 20 of its
// 38 bytes (2 + 26 samples), stereo 30 of its 76 (2 + 16).
Bytes CutMs(std::uint16_t channels = 1) {
    Bytes d = MsBlocks(channels, 3);
    d.resize(d.size() - (channels == 1 ? kMsAlign - 20 : 2 * kMsAlign - 30));
    return d;
}

Bytes Image(const FormatFields& format, const Bytes& data) { return WaveBuilder().Format(format).Data(data).Build(); }

// The fact chunk goes before the data and holds one 32-bit frame count, which may disagree with
// what the data hold.
Bytes WithFact(const FormatFields& format, std::uint32_t frames, const Bytes& data) {
    Bytes count;
    Put32(count, frames);
    return WaveBuilder().Format(format).Chunk("fact", count).Data(data).Build();
}

// Works on its own copy, so the caller's record keeps its rate.
FormatFields AtRate(FormatFields fields, std::uint32_t rate) {
    fields.samples_per_sec = rate;
    return fields;
}

}  // namespace

std::vector<DecodeCase> DecodeCases() {
    const FormatFields mulaw = G711(7, 1, 8000);
    const FormatFields alaw2 = G711(6, 2, 22050);
    const FormatFields ima1 = ImaAdpcm(1, 22050, kImaAlign, kImaSamples);
    const FormatFields ima2 = ImaAdpcm(2, 44100, 2 * kImaAlign, kImaSamples);
    const FormatFields ms1 = MsAdpcm(1, 8000, kMsAlign, kMsSamples);
    const FormatFields ms2 = MsAdpcm(2, 48000, 2 * kMsAlign, kMsSamples);
    FormatFields ima_bare = ima1;  // no samples per block: the block says
    ima_bare.extension_size = 0;
    ima_bare.extension.clear();
    FormatFields ima_bare_odd = ImaAdpcm(1, 22050, kImaAlign + 1, kImaSamples);
    ima_bare_odd.extension_size = 0;
    ima_bare_odd.extension.clear();
    FormatFields ms_short = ms1;  // samples per block, and no count after it
    ms_short.extension_size = 2;
    ms_short.extension.resize(2);
    FormatFields ms_one_pair = ms1;  // a table of one pair, stored whole
    ms_one_pair.extension_size = 8;
    ms_one_pair.extension = {kMsSamples, 0, 1, 0, 0, 1, 0, 0};
    FormatFields mulaw16 = mulaw;
    mulaw16.bits_per_sample = 16;
    mulaw16.block_align = 2;
    FormatFields mulaw_align = mulaw;
    mulaw_align.block_align = 2;

    std::vector<DecodeCase> cases = {
        {"mu-law mono", Image(mulaw, Pattern(100)), 100, 1, 8000, nullptr},
        {"A-law stereo, a partial frame dropped", Image(alaw2, Pattern(101)), 50, 2, 22050, nullptr},
        {"mu-law with a fact count it holds", WithFact(mulaw, 100, Pattern(100)), 100, 1, 8000, nullptr},
        {"mu-law, a fact count short of the data", WithFact(mulaw, 30, Pattern(100)), 100, 1, 8000, nullptr},
        {"extensible A-law 5.1", Image(Extensible(6, 8000, 8, 8, 0x3F, 6), Pattern(60)), 10, 6, 8000, nullptr},
        {"extensible mu-law stereo", Image(Extensible(2, 16000, 8, 8, 0x3, 7), Pattern(60)), 30, 2, 16000, nullptr},
        {"IMA mono, a partial block dropped",
         Image(ima1, [] { Bytes d = ImaBlocks(1, 4); d.resize(d.size() - 5); return d; }()), 3 * kImaSamples, 1,
         22050, nullptr},
        {"IMA stereo, fact inside the third block", WithFact(ima2, 150, ImaBlocks(2, 3)), 150, 2, 44100, nullptr},
        // What one widely used writer puts in the fact chunk of stereo IMA
        // ADPCM: half the frames. Every block plays.
        {"IMA stereo, fact half the frames", WithFact(ima2, 97, ImaBlocks(2, 3)), 3 * kImaSamples, 2, 44100, nullptr},
        {"IMA stereo, fact inside the second of three blocks", WithFact(ima2, 100, ImaBlocks(2, 3)), 3 * kImaSamples,
         2, 44100, nullptr},
        // 4 blocks cut by 5 bytes: the last keeps its header and 6 of its 8
        // words, 1 + 6 × 8 samples.
        {"IMA mono, a cut last block up to the fact count", WithFact(ima1, 3 * kImaSamples + 40, CutIma()),
         3 * kImaSamples + 40, 1, 22050, nullptr},
        {"IMA mono, a cut last block holds fewer than the fact count", WithFact(ima1, 4 * kImaSamples, CutIma()),
         3 * kImaSamples + 49, 1, 22050, nullptr},
        {"IMA stereo, a cut last block", WithFact(ima2, 2 * kImaSamples + 30, CutIma(2)), 2 * kImaSamples + 17, 2,
         44100, nullptr},
        {"IMA, fact 0 counts nothing", WithFact(ima1, 0, ImaBlocks(1, 2)), 2 * kImaSamples, 1, 22050, nullptr},
        {"IMA, fact beyond the blocks", WithFact(ima1, 100000, ImaBlocks(1, 2)), 2 * kImaSamples, 1, 22050, nullptr},
        {"IMA without samples per block", Image(ima_bare, ImaBlocks(1, 2)), 2 * kImaSamples, 1, 22050, nullptr},
        {"MS ADPCM mono", Image(ms1, MsBlocks(1, 2)), 2 * kMsSamples, 1, 8000, nullptr},
        {"MS ADPCM stereo with a fact count", WithFact(ms2, 70, MsBlocks(2, 2)), 70, 2, 48000, nullptr},
        {"MS ADPCM stereo, fact half the frames", WithFact(ms2, 64, MsBlocks(2, 2)), 2 * kMsSamples, 2, 48000,
         nullptr},
        // 2 blocks and 20 bytes of a third: its header and 26 codes, 2 + 26
        // samples.
        {"MS ADPCM mono, a cut last block up to the fact count", WithFact(ms1, 150, CutMs()), 150, 1, 8000, nullptr},
        {"MS ADPCM mono, a cut last block holds fewer than the fact count", WithFact(ms1, 190, CutMs()),
         2 * kMsSamples + 28, 1, 8000, nullptr},
        {"MS ADPCM mono, a cut last block without a fact count", Image(ms1, CutMs()), 2 * kMsSamples, 1, 8000,
         nullptr},
        {"MS ADPCM stereo, a cut last block", WithFact(ms2, 2 * kMsSamples + 40, CutMs(2)), 2 * kMsSamples + 18, 2,
         48000, nullptr},
        {"MS ADPCM with a table of one pair", Image(ms_one_pair, MsBlocks(1, 1, 0, 0)), kMsSamples, 1, 8000, nullptr},
        {"PCM at 100 Hz", Image(Pcm(1, 100, 16), Pattern(200)), 100, 1, 100, nullptr},

        {"PCM at 99 Hz", Image(Pcm(1, 99, 16), Pattern(200)), 0, 1, 0, "sample rate"},
        {"PCM at 200001 Hz", Image(Pcm(1, 200001, 16), Pattern(200)), 0, 1, 0, "sample rate"},
        {"PCM at 0 Hz", Image(Pcm(1, 0, 16), Pattern(200)), 0, 1, 0, "sample rate"},
        {"PCM at 0xFFFFFFFF Hz", Image(Pcm(2, 0xFFFFFFFF, 16), Pattern(400)), 0, 2, 0, "sample rate"},
        {"float at 0xFFFFFFFF Hz", Image(Float(1, 0xFFFFFFFF, 32), Pattern(400)), 0, 1, 0, "sample rate"},
        {"extensible at 0xFFFFFFFF Hz", Image(Extensible(2, 0xFFFFFFFF, 16, 16, 3, 1), Pattern(400)), 0, 2, 0,
         "sample rate"},
        {"mu-law at 1 Hz", Image(AtRate(mulaw, 1), Pattern(100)), 0, 1, 0, "sample rate"},
        {"IMA block align 0", Image(ImaAdpcm(1, 22050, 0, kImaSamples), ImaBlocks(1, 2)), 0, 1, 0, "block align 0"},
        {"IMA stereo block align 4, below its headers", Image(ImaAdpcm(2, 22050, 4, 1), ImaBlocks(2, 1)), 0, 2, 0,
         "too small"},
        {"IMA, samples per block past the block", Image(ImaAdpcm(1, 22050, kImaAlign, 66), ImaBlocks(1, 2)), 0, 1, 0,
         "do not fit"},
        {"IMA, samples per block a word short", Image(ImaAdpcm(1, 22050, kImaAlign, 57), ImaBlocks(1, 2)), 0, 1, 0,
         "do not fit"},
        {"IMA, samples per block 0", Image(ImaAdpcm(1, 22050, kImaAlign, 0), ImaBlocks(1, 2)), 0, 1, 0, "do not fit"},
        {"IMA without samples per block, block of no whole words", Image(ima_bare_odd, Pattern(2 * kImaAlign + 2)),
         0, 1, 0, "do not fit"},
        {"IMA, 3 bits a sample", Image([&] { FormatFields f = ima1; f.bits_per_sample = 3; return f; }(),
                                       ImaBlocks(1, 2)),
         0, 1, 0, "bits per sample"},
        {"IMA, step index 89 in block 0", Image(ima1, ImaBlocks(1, 3, 0, 89)), 0, 1, 0, "block 0, channel 0: step index 89"},
        {"IMA stereo, step index 200 in block 3", Image(ima2, ImaBlocks(2, 5, 3, 200)), 0, 2, 0,
         "block 3, channel 0: step index 200"},
        {"IMA, data shorter than a block", Image(ima1, Pattern(kImaAlign - 1)), 0, 1, 0, "no whole block"},
        {"MS ADPCM block align 0", Image(MsAdpcm(1, 8000, 0, kMsSamples), MsBlocks(1, 2)), 0, 1, 0, "block align 0"},
        {"MS ADPCM block align 6, below its header", Image(MsAdpcm(1, 8000, 6, 2), MsBlocks(1, 1)), 0, 1, 0,
         "too small"},
        {"MS ADPCM, samples per block past the block", Image(MsAdpcm(1, 8000, kMsAlign, 65), MsBlocks(1, 2)), 0, 1,
         0, "do not fit"},
        {"MS ADPCM stereo, samples per block short", Image(MsAdpcm(2, 8000, 2 * kMsAlign, 60), MsBlocks(2, 2)), 0, 2,
         0, "do not fit"},
        {"MS ADPCM, 8 pairs declared, 7 stored", Image(MsAdpcm(1, 8000, kMsAlign, kMsSamples, 8), MsBlocks(1, 2)), 0,
         1, 0, "longer than the extension"},
        {"MS ADPCM, 0xFFFF pairs declared", Image(MsAdpcm(1, 8000, kMsAlign, kMsSamples, 0xFFFF), MsBlocks(1, 2)),
         0, 1, 0, "longer than the extension"},
        {"MS ADPCM, no coefficient count", Image(ms_short, MsBlocks(1, 2)), 0, 1, 0, "no coefficient count"},
        {"MS ADPCM, predictor 7 of 7 in block 0", Image(ms1, MsBlocks(1, 2, 0, 7)), 0, 1, 0,
         "block 0, channel 0: predictor 7"},
        {"MS ADPCM stereo, predictor 255 in block 2", Image(ms2, MsBlocks(2, 3, 2, 255)), 0, 2, 0,
         "block 2, channel 0: predictor 255"},
        {"MS ADPCM, 9 channels", Image(MsAdpcm(9, 8000, 9 * kMsAlign, kMsSamples), Pattern(9 * kMsAlign)), 0, 9, 0,
         "channels"},
        {"mu-law, 16 bits a sample", Image(mulaw16, Pattern(100)), 0, 1, 0, "bits per sample"},
        {"mu-law mono, block align 2", Image(mulaw_align, Pattern(100)), 0, 1, 0, "block align 2"},
        {"A-law, no channels", Image(G711(6, 0, 8000), Pattern(100)), 0, 0, 0, "channels"},
    };
#if !defined(_WIN32)
    // The loader's highest rate; Wine's DirectSound makes no buffer for it.
    cases.push_back({"PCM at 200000 Hz", Image(Pcm(2, 200000, 16), Pattern(400)), 100, 2, 200000, nullptr});
#endif
    return cases;
}

}  // namespace zarndsnd::testing
