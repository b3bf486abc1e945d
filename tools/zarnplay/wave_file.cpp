#include "wave_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnplay {
namespace {

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const unsigned char* p) { return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16; }
bool IsTag(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The extension of an extensible `fmt ` chunk at `chunk`, as far as the
// file (`held` bytes from the chunk's body on) holds it. The library reads
// cbSize and the extension it declares whatever the chunk's own size, and
// zeros stand in for what the file does not hold: a sub-format cut off is
// an unknown one.
void ReadExtension(WaveFormat& f, const unsigned char* chunk, std::size_t held) {
    if (held < 18) return;
    f.extension_size = Get16(chunk + 24);
    if (f.extension_size < 22 || held < 40) return;
    f.valid_bits = Get16(chunk + 26);
    f.channel_mask = Get32(chunk + 28);
    static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (std::memcmp(chunk + 34, kGuidTail, sizeof kGuidTail) == 0) f.sub_format = Get16(chunk + 32);
}

}  // namespace

std::vector<unsigned char> ReadWholeFile(const std::string& path, std::string& error) {
    std::vector<unsigned char> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return bytes;
    }
    bytes = ReadWholeStream(file, error);
    std::fclose(file);
    return bytes;
}

std::vector<unsigned char> ReadWholeStream(std::FILE* stream, std::string& error) {
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(stream)) {
        error = std::strerror(errno);
        bytes.clear();
    }
    return bytes;
}

std::uint16_t WaveFormat::SampleTag() const { return tag == kTagExtensible ? sub_format : tag; }

WaveFile InspectWave(std::vector<unsigned char> bytes) {
    WaveFile wave;
    wave.bytes = std::move(bytes);
    const unsigned char* p = wave.bytes.data();
    const std::size_t size = wave.bytes.size();
    if (size < 12 || !IsTag(p, "RIFF") || !IsTag(p + 8, "WAVE")) return wave;
    const std::size_t riff_end = std::min<std::size_t>(size, 8 + static_cast<std::size_t>(Get32(p + 4)));

    bool have_format = false;
    bool have_data = false;
    std::size_t position = 12;
    while (position + 8 <= riff_end && !have_data) {
        const unsigned char* chunk = p + position;
        const std::size_t chunk_size = Get32(chunk + 4);
        const std::size_t body = position + 8;
        if (IsTag(chunk, "fmt ") && !have_format) {
            if (chunk_size < 16 || body + 16 > size) return wave;
            WaveFormat& f = wave.format;
            f.tag = Get16(chunk + 8);
            f.channels = Get16(chunk + 10);
            f.rate = Get32(chunk + 12);
            f.block_align = Get16(chunk + 20);
            f.bits = Get16(chunk + 22);
            if (f.tag == kTagExtensible) ReadExtension(f, chunk, size - body);
            have_format = true;
        } else if (IsTag(chunk, "data") && have_format) {
            if (chunk_size == 0 || body + chunk_size > size) return wave;
            wave.data_offset = body;
            wave.data_size = chunk_size;
            have_data = true;
        }
        position = body + chunk_size + (chunk_size & 1);
    }
    return wave;
}

}  // namespace zarnplay
