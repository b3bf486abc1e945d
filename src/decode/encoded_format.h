// The WAVE encodings a sound decodes at load, and what their format records
// say about the data: G.711 µ-law and A-law (plain or WAVE_FORMAT_EXTENSIBLE),
// IMA ADPCM and Microsoft ADPCM (to 16-bit PCM); 64-bit float (plain or
// extensible, to 32-bit float); and plain PCM whose samples have fewer bits
// than their container, such as 12 in 16 or 20 in 24 (to PCM of the
// container's width, the unused low bits cleared).
#pragma once

#include <cstdint>

#include "platform/audio.h"
#include "platform/types.h"

namespace zarndsnd::decode {

enum class Encoding : std::uint8_t { MuLaw, ALaw, ImaAdpcm, MsAdpcm, Float64, PaddedPcm };

inline constexpr WORD kTagPcm = 0x0001;
inline constexpr WORD kTagMsAdpcm = 0x0002;
inline constexpr WORD kTagFloat = 0x0003;
inline constexpr WORD kTagALaw = 0x0006;
inline constexpr WORD kTagMuLaw = 0x0007;
inline constexpr WORD kTagImaAdpcm = 0x0011;
inline constexpr WORD kTagExtensible = 0xFFFE;

// The most channels a decoded sound may have, as many as a buffer takes.
inline constexpr WORD kMaxChannels = 8;

struct EncodedFormat {
    Encoding encoding = Encoding::MuLaw;
    WORD channels = 0;
    DWORD rate = 0;
    // Bytes of one block: for G.711, 64-bit float and padded PCM one frame,
    // for ADPCM a header per channel and the coded samples after them.
    DWORD block_bytes = 0;
    DWORD frames_per_block = 0;
    // Padded PCM only: the bits of a sample, at the top of its container.
    WORD valid_bits = 0;
    // WAVE_FORMAT_EXTENSIBLE only: its channel mask, kept for the decoded
    // record.
    bool extensible = false;
    DWORD channel_mask = 0;
    // Microsoft ADPCM only: the coefficient pairs (two little-endian 16-bit
    // values each) inside the record they were read from, which must outlive
    // this.
    const BYTE* coefficients = nullptr;
    WORD coefficient_count = 0;
};

// Whether `record` carries one of the encodings decoded at load. Reads the
// 18 bytes and, for WAVE_FORMAT_EXTENSIBLE with a cbSize of 22 or more, the
// sub-format in its extension; `record_bytes` is what the record holds.
bool IsEncoded(const WAVEFORMATEX* record, DWORD record_bytes);

// For a record IsEncoded accepts: fills `format` and returns null, or
// returns why the record cannot be decoded (Refusal). Never reads past
// `record_bytes`.
const char* ReadEncodedFormat(const WAVEFORMATEX* record, DWORD record_bytes, EncodedFormat* format);

// The frames an ADPCM block cut to `bytes` (fewer than its own) still
// holds whole: its headers, then as many samples as its bytes carry for
// every channel. 0 for the encodings whose block is one frame.
DWORD FramesInCutBlock(const EncodedFormat& format, DWORD bytes);

// Bytes of one decoded sample: 2 for 16-bit PCM, 4 for 32-bit float, the
// container's for padded PCM.
DWORD DecodedSampleBytes(const EncodedFormat& format);

// The record a decoded sound keeps, describing its buffer: 16-bit PCM, 32-bit
// float or PCM of the padded container's width, at the source's rate and
// channels; WAVE_FORMAT_EXTENSIBLE with the source's channel mask for an
// extensible source (kDecodedExtensibleBytes), a plain record otherwise (18
// bytes).
inline constexpr DWORD kDecodedExtensibleBytes = sizeof(WAVEFORMATEX) + 22;
DWORD DecodedFormatBytes(const EncodedFormat& format);
// `out` holds DecodedFormatBytes(format) bytes.
void WriteDecodedFormat(const EncodedFormat& format, void* out);

}  // namespace zarndsnd::decode
