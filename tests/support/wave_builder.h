// Builds RIFF WAVE images byte by byte, well-formed or broken on purpose:
// chunks in any order and with any declared size, pad bytes present or
// missing, `fmt ` chunks of any length, extension sizes, and images cut off
// at any point. For loader tests and fuzz seeds; no binary fixtures needed.
//
//     // 16-bit mono PCM at 22050 Hz with 100 sample bytes:
//     Bytes image = WaveBuilder().Format(Pcm(1, 22050, 16)).Data(Pattern(100)).Build();
//
//     // A `fact` chunk of odd size before the data, its pad byte left out:
//     Bytes broken = WaveBuilder()
//                        .Format(Pcm(2, 44100, 16))
//                        .Chunk("fact", {1, 2, 3}).WithoutPad()
//                        .Data(Pattern(64))
//                        .Build();
//
//     // A data chunk that claims more than the image holds:
//     Bytes cut = WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(64)).DeclaredSize(4096).Build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarndsnd::testing {

using Bytes = std::vector<std::uint8_t>;

// The contents of a `fmt ` chunk. Encode() lays them out little-endian: the 16
// fixed bytes, then `extension_size` when it is set, then `extension`; a set
// `length` finally cuts the result short or pads it with zeros.
struct FormatFields {
    std::uint16_t format_tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t samples_per_sec = 22050;
    std::uint32_t avg_bytes_per_sec = 44100;
    std::uint16_t block_align = 2;
    std::uint16_t bits_per_sample = 16;
    std::optional<std::uint16_t> extension_size;
    Bytes extension;
    std::optional<std::size_t> length;

    Bytes Encode() const;
};

// Consistent fields (block alignment and byte rate worked out) for a tag.
FormatFields Pcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample);
FormatFields Float(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample);
// A WAVE_FORMAT_EXTENSIBLE record: container bits, valid bits, channel mask,
// and the sub-format GUID that stands for `sub_tag` (1 PCM, 3 IEEE float).
FormatFields Extensible(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t container_bits,
                        std::uint16_t valid_bits, std::uint32_t channel_mask, std::uint16_t sub_tag);
// G.711 (tag 7 µ-law, 6 A-law), 8 bits a sample.
FormatFields G711(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t samples_per_sec);
// IMA ADPCM (tag 0x11) and Microsoft ADPCM (tag 2) records, 4 bits a sample,
// with the block align and samples per block given, consistent or not. The
// Microsoft record stores the standard seven coefficient pairs and declares
// `declared_pairs` of them.
FormatFields ImaAdpcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t block_align,
                      std::uint16_t samples_per_block);
FormatFields MsAdpcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t block_align,
                     std::uint16_t samples_per_block, std::uint16_t declared_pairs = 7);
// The same fields with another tag, for non-PCM formats.
FormatFields WithTag(FormatFields fields, std::uint16_t format_tag);

// Little-endian values appended to `out`.
void Put16(Bytes& out, std::uint16_t value);
void Put32(Bytes& out, std::uint32_t value);

// `count` bytes of a pattern that repeats only every 251 bytes, so that a
// misplaced or shifted read shows. `seed` shifts the pattern.
Bytes Pattern(std::size_t count, std::uint8_t seed = 0);

class WaveBuilder {
public:
    // An image whose outer chunk is "RIFF" of form "WAVE", with no chunks yet.
    WaveBuilder() = default;

    // Appends a chunk inside the RIFF chunk: header with the body's size,
    // the body, and a zero pad byte when the body's length is odd. `id` must
    // have four characters.
    WaveBuilder& Chunk(std::string_view id, Bytes body);
    WaveBuilder& Format(const FormatFields& fields) { return Chunk("fmt ", fields.Encode()); }
    WaveBuilder& Data(Bytes samples) { return Chunk("data", std::move(samples)); }
    // Appends bytes inside the RIFF chunk as they stand, no header of their own.
    WaveBuilder& Raw(Bytes bytes);

    // Change the chunk appended last.
    // The size its header declares, whatever its body holds.
    WaveBuilder& DeclaredSize(std::uint32_t size);
    // No pad byte after an odd-sized body.
    WaveBuilder& WithoutPad();

    // Change the outer chunk.
    WaveBuilder& RiffId(std::string_view id);
    WaveBuilder& FormType(std::string_view type);
    // The size the RIFF header declares; otherwise what its contents take.
    WaveBuilder& RiffSize(std::uint32_t size);

    Bytes Build() const;
    // Build() cut to its first `length` bytes.
    Bytes BuildTruncated(std::size_t length) const;

    // Where, in Build()'s output, the first chunk named `id` starts (its
    // header) and where its body starts. For cutting an image at a chosen
    // point and for expected data offsets. The chunk must exist.
    std::size_t HeaderOffset(std::string_view id) const;
    std::size_t BodyOffset(std::string_view id) const { return HeaderOffset(id) + 8; }

private:
    struct Piece {
        std::string id;  // empty for raw bytes
        Bytes body;
        std::optional<std::uint32_t> declared_size;
        bool pad = true;
    };

    std::size_t PieceLength(const Piece& piece) const;
    Piece& Last();

    std::string riff_id_ = "RIFF";
    std::string form_type_ = "WAVE";
    std::optional<std::uint32_t> riff_size_;
    std::vector<Piece> pieces_;
};

}  // namespace zarndsnd::testing
