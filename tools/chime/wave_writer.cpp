/*
 * Builds a WAVE image in memory and writes it to disk. EncodeWave works out the size of the sample
 * data, takes the header from WaveHeader, then appends the samples one by one through PutSample.
 * The Put helpers append at the end of the vector, low byte first, so the order of the calls is
 * the layout of the file. The sizes go in before the samples do, so they must agree with what
 * PutSample appends.
 */
#include "wave_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace chime {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

void Put16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void PutTag(std::vector<unsigned char>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

void PutSample(std::vector<unsigned char>& out, const SampleFormat& format, float sample) {
    const double clipped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    if (format.is_float) {
        const float value = static_cast<float>(clipped);
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Put32(out, bits);
        return;
    }
    if (format.bits == 8) {
        // 8-bit WAVE samples are unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes
        // 255.
        out.push_back(static_cast<unsigned char>(std::lround(clipped * 127.0) + 128));
        return;
    }
    // The largest positive value scales both signs, so 1 cannot overflow: with 16 bits it is
    // 32767, 0.5 becomes 16384 (bytes 00 40) and -1 becomes -32767 (bytes 01 80).
    const double full_scale = std::ldexp(1.0, format.bits - 1) - 1.0;
    const auto value = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::llround(clipped * full_scale)));
    for (int byte = 0; byte < format.bits / 8; ++byte) out.push_back(static_cast<unsigned char>(value >> (8 * byte)));
}

}  // namespace

std::vector<unsigned char> WaveHeader(const SampleFormat& format, std::uint32_t data_bytes) {
    const std::uint16_t tag = format.is_float ? kTagFloat : kTagPcm;
    const std::uint32_t block_align = static_cast<std::uint32_t>(format.channels * format.bits / 8);
    const std::uint32_t fmt_bytes = format.extensible ? 40 : (tag == kTagPcm ? 16 : 18);

    std::vector<unsigned char> out;
    out.reserve(28 + fmt_bytes);
    PutTag(out, "RIFF");
    // This size leaves out the 8 bytes of tag and size before it but counts the pad byte, which
    // the data chunk's own size does not: 9 data bytes after a 16-byte fmt chunk give 4 + 24 + 17
    // + 1 = 46, in a file of 54.
    Put32(out, 4 + (8 + fmt_bytes) + (8 + data_bytes) + (data_bytes & 1));
    PutTag(out, "WAVE");

    PutTag(out, "fmt ");
    Put32(out, fmt_bytes);
    Put16(out, format.extensible ? kTagExtensible : tag);
    Put16(out, static_cast<std::uint32_t>(format.channels));
    Put32(out, format.rate);
    Put32(out, format.rate * block_align);
    Put16(out, block_align);
    Put16(out, static_cast<std::uint32_t>(format.bits));
    if (format.extensible) {
        Put16(out, 22);                                             // extension size
        Put16(out, static_cast<std::uint32_t>(format.bits));        // valid bits
        Put32(out, format.channels == 1 ? 0x4 : 0x3);               // speaker mask: centre, or left+right
        Put32(out, tag);                                            // sub-format GUID, from the tag...
        const unsigned char guid_tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        for (unsigned char byte : guid_tail) out.push_back(byte);  // ...and the fixed rest
    } else if (tag != kTagPcm) {
        Put16(out, 0);
    }

    PutTag(out, "data");
    Put32(out, data_bytes);
    return out;
}

std::vector<unsigned char> EncodeWave(const SampleFormat& format, const std::vector<float>& samples) {
    const std::uint32_t block_align = static_cast<std::uint32_t>(format.channels * format.bits / 8);
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() / format.channels) * block_align;
    std::vector<unsigned char> out = WaveHeader(format, data_bytes);
    out.reserve(out.size() + data_bytes + 1);
    // `samples` must hold whole frames: data_bytes counts only those, while this loop writes every
    // sample.
    for (float sample : samples) PutSample(out, format, sample);
    if (data_bytes & 1) out.push_back(0);  // chunks are padded to an even length
    return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

}  // namespace chime
