/*
 * Builds the bytes of RIFF wave files for tests, well formed or deliberately wrong. Functions such
 * as Pcm and MsAdpcm fill in format fields, and Encode turns these into a chunk body. The builder
 * collects chunks and raw bytes in order, with overrides for declared sizes and padding, and Build
 * lays them out and works out any size not overridden. Contradictory values are written as given,
 * so a test can describe a damaged file.
 */
#include "support/wave_builder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zarndsnd::testing {

// Low byte first, as RIFF files store numbers: 0x1234 becomes 34 12. Put32 keeps that order by
// writing its low half first.
void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

namespace {

// Shorter names need their trailing space, as in "fmt ".
void CheckId(std::string_view id) {
    if (id.size() != 4) throw std::invalid_argument("a chunk id has four characters");
}

void PutId(Bytes& out, std::string_view id) {
    CheckId(id);
    out.insert(out.end(), id.begin(), id.end());
}

}  // namespace

// Without an extension size the record is the plain 16 bytes. The size is written as set, even
// where it differs from the extension bytes that follow. The length comes last, so it cuts or
// zero-pads the finished record.
Bytes FormatFields::Encode() const {
    Bytes out;
    Put16(out, format_tag);
    Put16(out, channels);
    Put32(out, samples_per_sec);
    Put32(out, avg_bytes_per_sec);
    Put16(out, block_align);
    Put16(out, bits_per_sample);
    if (extension_size) Put16(out, *extension_size);
    out.insert(out.end(), extension.begin(), extension.end());
    if (length) out.resize(*length, 0);
    return out;
}

FormatFields Pcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample) {
    FormatFields fields;
    fields.channels = channels;
    fields.samples_per_sec = samples_per_sec;
    fields.bits_per_sample = bits_per_sample;
    // Bits round up to whole bytes per sample: 20-bit stereo takes 2 * 3 = 6 bytes a frame.
    fields.block_align = static_cast<std::uint16_t>(channels * ((bits_per_sample + 7) / 8));
    fields.avg_bytes_per_sec = samples_per_sec * fields.block_align;
    return fields;
}

// The container bits set the frame size, while the valid bits go only into the extension. Its 22
// bytes are 2 for the valid bits, 4 for the mask and 16 for the GUID, which begins with sub_tag.
FormatFields Extensible(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t container_bits,
                        std::uint16_t valid_bits, std::uint32_t channel_mask, std::uint16_t sub_tag) {
    FormatFields fields = WithTag(Pcm(channels, samples_per_sec, container_bits), 0xFFFE);
    fields.extension_size = 22;
    Put16(fields.extension, valid_bits);
    Put32(fields.extension, channel_mask);
    Put16(fields.extension, sub_tag);
    const Bytes rest = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fields.extension.insert(fields.extension.end(), rest.begin(), rest.end());
    return fields;
}

FormatFields Float(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t bits_per_sample) {
    FormatFields fields = WithTag(Pcm(channels, samples_per_sec, bits_per_sample), 3);
    fields.extension_size = 0;
    return fields;
}

FormatFields G711(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t samples_per_sec) {
    FormatFields fields = WithTag(Pcm(channels, samples_per_sec, 8), format_tag);
    fields.extension_size = 0;
    return fields;
}

FormatFields ImaAdpcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t block_align,
                      std::uint16_t samples_per_block) {
    FormatFields fields = WithTag(Pcm(channels, samples_per_sec, 4), 0x11);
    fields.block_align = block_align;
    // Replaces the rate Pcm worked out from single samples with one based on blocks: 22050 * 512 /
    // 1017 gives 11100. Zero samples per block gives 0 instead of a division by zero.
    fields.avg_bytes_per_sec = samples_per_block != 0 ? samples_per_sec * block_align / samples_per_block : 0;
    fields.extension_size = 2;
    Put16(fields.extension, samples_per_block);
    return fields;
}

FormatFields MsAdpcm(std::uint16_t channels, std::uint32_t samples_per_sec, std::uint16_t block_align,
                     std::uint16_t samples_per_block, std::uint16_t declared_pairs) {
    static const std::int16_t kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    FormatFields fields = WithTag(Pcm(channels, samples_per_sec, 4), 2);
    fields.block_align = block_align;
    fields.avg_bytes_per_sec = samples_per_block != 0 ? samples_per_sec * block_align / samples_per_block : 0;
    // Two 16-bit counts, then seven pairs of two 16-bit values, 32 bytes in all. The seven pairs
    // are written whatever declared_pairs says.
    fields.extension_size = 4 + 7 * 4;
    Put16(fields.extension, samples_per_block);
    Put16(fields.extension, declared_pairs);
    for (const auto& pair : kPairs) {
        Put16(fields.extension, static_cast<std::uint16_t>(pair[0]));
        Put16(fields.extension, static_cast<std::uint16_t>(pair[1]));
    }
    return fields;
}

FormatFields WithTag(FormatFields fields, std::uint16_t format_tag) {
    fields.format_tag = format_tag;
    return fields;
}

// Repeats every 251 bytes, so data shifted by a power of two does not match itself: with seed 0,
// byte 256 is 5, not 0.
Bytes Pattern(std::size_t count, std::uint8_t seed) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((i + seed) % 251);
    return out;
}

// The id is checked at the call. As it cannot be empty, an empty id is free to mark raw pieces.
WaveBuilder& WaveBuilder::Chunk(std::string_view id, Bytes body) {
    CheckId(id);
    pieces_.push_back(Piece{std::string(id), std::move(body), std::nullopt, true});
    return *this;
}

WaveBuilder& WaveBuilder::Raw(Bytes bytes) {
    pieces_.push_back(Piece{std::string(), std::move(bytes), std::nullopt, false});
    return *this;
}

// Size and pad changes apply to the piece added last, so they must come after Chunk and before any
// Raw.
WaveBuilder::Piece& WaveBuilder::Last() {
    if (pieces_.empty() || pieces_.back().id.empty()) throw std::logic_error("no chunk to change");
    return pieces_.back();
}

WaveBuilder& WaveBuilder::DeclaredSize(std::uint32_t size) {
    Last().declared_size = size;
    return *this;
}

WaveBuilder& WaveBuilder::WithoutPad() {
    Last().pad = false;
    return *this;
}

// Not checked here: an id of the wrong length throws in Build, and so does a wrong form type.
WaveBuilder& WaveBuilder::RiffId(std::string_view id) {
    riff_id_ = std::string(id);
    return *this;
}

WaveBuilder& WaveBuilder::FormType(std::string_view type) {
    form_type_ = std::string(type);
    return *this;
}

WaveBuilder& WaveBuilder::RiffSize(std::uint32_t size) {
    riff_size_ = size;
    return *this;
}

// Counts the bytes really written, whatever size is declared. A chunk with a 5-byte body takes 8 +
// 5 + 1 = 14, or 13 without its pad.
std::size_t WaveBuilder::PieceLength(const Piece& piece) const {
    if (piece.id.empty()) return piece.body.size();
    return 8 + piece.body.size() + (piece.pad && piece.body.size() % 2 != 0 ? 1 : 0);
}

Bytes WaveBuilder::Build() const {
    // The RIFF size covers the 4-byte form type and the pieces, but not its own 8-byte header.
    // Chunks of 16 and 5 bytes give 4 + 24 + 14 = 42, in a file of 50 bytes.
    std::size_t contents = 4;
    for (const Piece& piece : pieces_) contents += PieceLength(piece);
    Bytes out;
    out.reserve(8 + contents);
    PutId(out, riff_id_);
    Put32(out, riff_size_.value_or(static_cast<std::uint32_t>(contents)));
    PutId(out, form_type_);
    for (const Piece& piece : pieces_) {
        if (!piece.id.empty()) {
            PutId(out, piece.id);
            Put32(out, piece.declared_size.value_or(static_cast<std::uint32_t>(piece.body.size())));
        }
        out.insert(out.end(), piece.body.begin(), piece.body.end());
        // A raw piece's length has no header in it, so this holds for padded chunks alone.
        if (PieceLength(piece) > 8 + piece.body.size()) out.push_back(0);
    }
    return out;
}

// The sizes in the headers still describe the whole file. A length past the end changes nothing.
Bytes WaveBuilder::BuildTruncated(std::size_t length) const {
    Bytes out = Build();
    out.resize(std::min(length, out.size()));
    return out;
}

// Gives the offset of the first match's header; its body starts 8 bytes later. Pieces begin at 12,
// so after a 16-byte format chunk the next one is at 36.
std::size_t WaveBuilder::HeaderOffset(std::string_view id) const {
    std::size_t offset = 12;
    for (const Piece& piece : pieces_) {
        if (piece.id == id) return offset;
        offset += PieceLength(piece);
    }
    throw std::invalid_argument("no chunk with that id");
}

}  // namespace zarndsnd::testing
