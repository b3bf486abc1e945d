/*
 * Supplies a table of wave format records, each with a label and whether a player should accept
 * it. Records come from the wave builder's constructors, and three helpers then spoil one field of
 * a copy, so a case differs from a sound record in just that respect. Accepted cases come first,
 * refused ones after.
 */
#include "support/format_cases.h"

namespace zarndsnd::testing {

namespace {

// Bits of an extensible record's channel mask. Cases that pass a plain 3 as the mask mean FL | FR.
enum : std::uint32_t { FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20 };

}  // namespace

FormatFields WithByteRate(FormatFields fields, std::uint32_t byte_rate) {
    fields.avg_bytes_per_sec = byte_rate;
    return fields;
}

// Sets the declared size and the bytes together, so the two agree. Size 21 drops the last byte of
// the 22, which leaves the sub-format GUID incomplete.
FormatFields WithExtensionSize(FormatFields fields, std::uint16_t size) {
    fields.extension_size = size;
    fields.extension.resize(size, 0);
    return fields;
}

// The GUID follows two bytes of valid bits and four of channel mask, hence the 6: byte 15 is
// extension[21], the last. The index is unchecked, so the record must still have its full
// extension.
FormatFields WithGuidByte(FormatFields fields, std::size_t at, std::uint8_t value) {
    fields.extension[6 + at] = value;
    return fields;
}

std::vector<FormatCase> SharedFormatCases() {
    return {
        {"PCM 2.1", Pcm(3, 22050, 16), true},
        {"PCM 7.1, 8-bit", Pcm(8, 22050, 8), true},
        {"float 5.1", Float(6, 48000, 32), true},
        {"PCM, byte rate off", WithByteRate(Pcm(2, 22050, 16), 12345), true},
        {"extensible 16-bit stereo", Extensible(2, 44100, 16, 16, FL | FR, 1), true},
        {"extensible 24-bit stereo", Extensible(2, 44100, 24, 24, FL | FR, 1), true},
        {"extensible 24 in 32", Extensible(2, 44100, 32, 24, FL | FR, 1), true},
        {"extensible 20 in 24", Extensible(1, 44100, 24, 20, FC, 1), true},
        {"extensible 12 in 16", Extensible(2, 8000, 16, 12, 0, 1), true},
        {"extensible 1 in 8", Extensible(1, 8000, 8, 1, 0, 1), true},
        {"extensible 5.1 16-bit", Extensible(6, 48000, 16, 16, FL | FR | FC | LFE | BL | BR, 1), true},
        {"extensible 7.1 mask 0", Extensible(8, 48000, 16, 16, 0, 1), true},
        {"extensible mask with too few bits", Extensible(6, 48000, 16, 16, FL | FR, 1), true},
        {"extensible float quad", Extensible(4, 48000, 32, 32, FL | FR | BL | BR, 3), true},
        {"extensible, byte rate off", WithByteRate(Extensible(2, 44100, 24, 24, 3, 1), 7), true},

        {"extensible, extension of 21", WithExtensionSize(Extensible(2, 44100, 16, 16, 3, 1), 21), false},
        {"extensible, no extension", WithExtensionSize(Extensible(2, 44100, 16, 16, 3, 1), 0), false},
        {"extensible ADPCM sub-format", Extensible(2, 44100, 16, 16, 3, 2), false},
        {"extensible, unknown GUID", WithGuidByte(Extensible(2, 44100, 16, 16, 3, 1), 15, 0x72), false},
        {"extensible, valid bits 17 in 16", Extensible(2, 44100, 16, 17, 3, 1), false},
        {"extensible, 20-bit container", Extensible(2, 44100, 20, 20, 3, 1), false},
    };
}

}  // namespace zarndsnd::testing
