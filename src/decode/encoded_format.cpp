#include "decode/encoded_format.h"

#include <cstring>

#include "decode/refusal.h"

namespace zarndsnd::decode {

namespace {

// Valid bits (2), channel mask (4), sub-format GUID (16).
constexpr WORD kExtensibleBytes = 22;
// The sub-format GUIDs of the WAVE tags: the tag in the first two bytes,
// then these fourteen.
constexpr BYTE kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bytes of an IMA ADPCM block header per channel: first sample (16 bits),
// step index, a reserved byte. The samples after it come in words of four
// bytes, eight samples of one channel each, the channels taking turns.
constexpr DWORD kImaHeaderBytes = 4;
constexpr DWORD kImaWordBytes = 4;
constexpr DWORD kImaWordSamples = 8;
// Microsoft ADPCM: predictor (8 bits), delta, two samples (16 bits each) per
// channel; then one nibble per sample, the channels taking turns.
constexpr DWORD kMsHeaderBytes = 7;

// The extension of an ADPCM record starts with its samples per block;
// Microsoft ADPCM's goes on with the number of coefficient pairs and the
// pairs.
constexpr WORD kSamplesPerBlockBytes = 2;
constexpr WORD kCoefficientCountBytes = 2;
constexpr WORD kCoefficientPairBytes = 4;

WORD Word(const BYTE* at) { return static_cast<WORD>(at[0] | (at[1] << 8)); }
DWORD Dword(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
           (static_cast<DWORD>(at[3]) << 24);
}

const BYTE* Extension(const WAVEFORMATEX* record) { return reinterpret_cast<const BYTE*>(record) + sizeof *record; }

// The tag a record stands for: its own, or an extensible record's sub-format
// where that is a WAVE tag's GUID; 0 when the extension cannot say.
WORD EffectiveTag(const WAVEFORMATEX* record, DWORD record_bytes) {
    if (record->wFormatTag != kTagExtensible) return record->wFormatTag;
    if (record->cbSize < kExtensibleBytes || record_bytes < sizeof *record + kExtensibleBytes) return 0;
    const BYTE* extension = Extension(record);
    if (std::memcmp(extension + 8, kSubFormatTail, sizeof kSubFormatTail) != 0) return 0;
    return Word(extension + 6);
}

const char* Name(Encoding encoding) {
    switch (encoding) {
    case Encoding::MuLaw: return "mu-law";
    case Encoding::ALaw: return "A-law";
    case Encoding::ImaAdpcm: return "IMA ADPCM";
    case Encoding::MsAdpcm: return "MS ADPCM";
    case Encoding::Float64: return "64-bit float";
    case Encoding::PaddedPcm: return "PCM";
    }
    return "?";
}

// The block bytes that `samples` per block take, the last word or byte
// filled up; 0 when a block cannot hold so few.
DWORD ImaBlockBytes(DWORD channels, DWORD samples) {
    if (samples < 1) return 0;
    const DWORD words = (samples - 1 + kImaWordSamples - 1) / kImaWordSamples;
    return channels * (kImaHeaderBytes + words * kImaWordBytes);
}
DWORD MsBlockBytes(DWORD channels, DWORD samples) {
    if (samples < 2) return 0;
    return channels * kMsHeaderBytes + ((samples - 2) * channels + 1) / 2;
}

// An extensible source's channel mask, for the decoded record. IsEncoded
// made sure the extension is there.
void KeepChannelMask(const WAVEFORMATEX* record, EncodedFormat* format) {
    if (record->wFormatTag != kTagExtensible) return;
    format->extensible = true;
    format->channel_mask = Dword(Extension(record) + 2);
}

const char* ReadAdpcm(const WAVEFORMATEX* record, DWORD record_bytes, EncodedFormat* format) {
    const char* name = Name(format->encoding);
    const bool ima = format->encoding == Encoding::ImaAdpcm;
    if (record->wBitsPerSample != 4)
        return Refusal("%s with %u bits per sample (4 expected)", name, unsigned{record->wBitsPerSample});
    const DWORD channels = format->channels;
    const DWORD header_bytes = channels * (ima ? kImaHeaderBytes : kMsHeaderBytes);
    if (format->block_bytes < header_bytes)
        return Refusal("%s block align %u is too small for the headers of %u channel(s) (%u bytes)", name,
                       unsigned{format->block_bytes}, unsigned{channels}, unsigned{header_bytes});

    // The copy holds 18 bytes and its whole cbSize extension.
    const DWORD extension_bytes = record_bytes - sizeof *record < record->cbSize ? record_bytes - sizeof *record
                                                                                 : record->cbSize;
    const BYTE* extension = Extension(record);
    DWORD samples = 0;
    if (extension_bytes >= kSamplesPerBlockBytes) {
        samples = Word(extension);
    } else if (ima) {
        // Without the field, as many as the block holds in whole words.
        const DWORD word_row = channels * kImaWordBytes;
        if ((format->block_bytes - header_bytes) % word_row == 0)
            samples = (format->block_bytes - header_bytes) / word_row * kImaWordSamples + 1;
    } else {
        return Refusal("MS ADPCM record without its extension (cbSize %u)", unsigned{record->cbSize});
    }
    const DWORD needed = ima ? ImaBlockBytes(channels, samples) : MsBlockBytes(channels, samples);
    if (needed != format->block_bytes)
        return Refusal("%s: %u samples per block do not fit block align %u for %u channel(s)", name,
                       unsigned{samples}, unsigned{format->block_bytes}, unsigned{channels});
    format->frames_per_block = samples;

    if (!ima) {
        if (extension_bytes < kSamplesPerBlockBytes + kCoefficientCountBytes)
            return Refusal("MS ADPCM extension of %u bytes holds no coefficient count", unsigned{extension_bytes});
        const DWORD count = Word(extension + kSamplesPerBlockBytes);
        const DWORD table_bytes = count * kCoefficientPairBytes;
        if (count == 0) return Refusal("MS ADPCM coefficient table is empty");
        if (kSamplesPerBlockBytes + kCoefficientCountBytes + table_bytes > extension_bytes)
            return Refusal("MS ADPCM coefficient table of %u pairs is longer than the extension of %u bytes holds",
                           unsigned{count}, unsigned{extension_bytes});
        format->coefficients = extension + kSamplesPerBlockBytes + kCoefficientCountBytes;
        format->coefficient_count = static_cast<WORD>(count);
    }
    return nullptr;
}

}  // namespace

bool IsEncoded(const WAVEFORMATEX* record, DWORD record_bytes) {
    if (record == nullptr || record_bytes < sizeof *record) return false;
    const WORD tag = EffectiveTag(record, record_bytes);
    // A float record of 64 bits is what a DirectSound buffer does not take;
    // a PCM record whose bits fill no whole bytes, the same. Extensible PCM
    // says its valid bits apart from its container, which buffers take.
    const bool float64 = tag == kTagFloat && record->wBitsPerSample == 64;
    if (record->wFormatTag == kTagExtensible) return tag == kTagMuLaw || tag == kTagALaw || float64;
    const bool padded = tag == kTagPcm && record->wBitsPerSample % 8 != 0;
    return tag == kTagMuLaw || tag == kTagALaw || tag == kTagImaAdpcm || tag == kTagMsAdpcm || float64 || padded;
}

const char* ReadEncodedFormat(const WAVEFORMATEX* record, DWORD record_bytes, EncodedFormat* format) {
    *format = EncodedFormat{};
    switch (EffectiveTag(record, record_bytes)) {
    case kTagMuLaw: format->encoding = Encoding::MuLaw; break;
    case kTagALaw: format->encoding = Encoding::ALaw; break;
    case kTagImaAdpcm: format->encoding = Encoding::ImaAdpcm; break;
    case kTagFloat: format->encoding = Encoding::Float64; break;
    case kTagPcm: format->encoding = Encoding::PaddedPcm; break;
    default: format->encoding = Encoding::MsAdpcm; break;
    }
    format->channels = record->nChannels;
    format->rate = record->nSamplesPerSec;
    format->block_bytes = record->nBlockAlign;
    const char* name = Name(format->encoding);
    if (format->channels < 1 || format->channels > kMaxChannels)
        return Refusal("%s with %u channels (1 to %u are played)", name, unsigned{format->channels},
                       unsigned{kMaxChannels});

    if (format->encoding == Encoding::MuLaw || format->encoding == Encoding::ALaw) {
        if (record->wBitsPerSample != 8)
            return Refusal("%s with %u bits per sample (8 expected)", name, unsigned{record->wBitsPerSample});
        if (format->block_bytes != format->channels)
            return Refusal("%s block align %u for %u channel(s) (%u expected)", name, unsigned{format->block_bytes},
                           unsigned{format->channels}, unsigned{format->channels});
        format->frames_per_block = 1;
        KeepChannelMask(record, format);
        return nullptr;
    }
    if (format->encoding == Encoding::Float64) {
        // IsEncoded saw 64 bits; an extensible record's valid bits must say
        // the same, as for any other float.
        if (record->wFormatTag == kTagExtensible && Word(Extension(record)) != 64)
            return Refusal("%s with %u valid bits (64 expected)", name, unsigned{Word(Extension(record))});
        if (format->block_bytes != 8u * format->channels)
            return Refusal("%s block align %u for %u channel(s) (%u expected)", name, unsigned{format->block_bytes},
                           unsigned{format->channels}, 8u * format->channels);
        format->frames_per_block = 1;
        KeepChannelMask(record, format);
        return nullptr;
    }
    if (format->encoding == Encoding::PaddedPcm) {
        const DWORD bits = record->wBitsPerSample;
        const DWORD container = (bits + 7) / 8;
        if (bits > 32)
            return Refusal("%s with %u bits per sample (at most 32)", name, unsigned{bits});
        if (format->block_bytes != container * format->channels)
            return Refusal("%s block align %u for %u channel(s) of %u bits (%u expected: packed samples are not played)",
                           name, unsigned{format->block_bytes}, unsigned{format->channels}, unsigned{bits},
                           unsigned{container * format->channels});
        format->valid_bits = static_cast<WORD>(bits);
        format->frames_per_block = 1;
        return nullptr;
    }
    return ReadAdpcm(record, record_bytes, format);
}

DWORD FramesInCutBlock(const EncodedFormat& format, DWORD bytes) {
    const DWORD channels = format.channels;
    DWORD frames = 0;
    switch (format.encoding) {
    case Encoding::ImaAdpcm:
        if (bytes < channels * kImaHeaderBytes) return 0;
        // A row of words cut short would give some channels samples the
        // others lack: only whole rows count.
        frames = 1 + (bytes - channels * kImaHeaderBytes) / (channels * kImaWordBytes) * kImaWordSamples;
        break;
    case Encoding::MsAdpcm:
        if (bytes < channels * kMsHeaderBytes) return 0;
        // Two samples of each channel in the header, then a code a sample.
        frames = 2 + 2 * (bytes - channels * kMsHeaderBytes) / channels;
        break;
    default: return 0;
    }
    return frames < format.frames_per_block ? frames : format.frames_per_block;
}

DWORD DecodedSampleBytes(const EncodedFormat& format) {
    switch (format.encoding) {
    case Encoding::Float64: return 4;
    case Encoding::PaddedPcm: return (format.valid_bits + 7u) / 8u;
    default: return 2;
    }
}

DWORD DecodedFormatBytes(const EncodedFormat& format) {
    return format.extensible ? kDecodedExtensibleBytes : sizeof(WAVEFORMATEX);
}

void WriteDecodedFormat(const EncodedFormat& format, void* out) {
    const WORD tag = format.encoding == Encoding::Float64 ? kTagFloat : kTagPcm;
    const WORD bits = static_cast<WORD>(8 * DecodedSampleBytes(format));
    WAVEFORMATEX record{};
    record.wFormatTag = format.extensible ? kTagExtensible : tag;
    record.nChannels = format.channels;
    record.nSamplesPerSec = format.rate;
    record.nBlockAlign = static_cast<WORD>(format.channels * (bits / 8));
    record.nAvgBytesPerSec = format.rate * record.nBlockAlign;
    record.wBitsPerSample = bits;
    record.cbSize = format.extensible ? kExtensibleBytes : 0;
    std::memcpy(out, &record, sizeof record);
    if (!format.extensible) return;
    BYTE* extension = static_cast<BYTE*>(out) + sizeof record;
    std::memcpy(extension, &bits, 2);  // every bit valid
    std::memcpy(extension + 2, &format.channel_mask, 4);
    std::memcpy(extension + 6, &tag, 2);
    std::memcpy(extension + 8, kSubFormatTail, sizeof kSubFormatTail);
}

}  // namespace zarndsnd::decode
