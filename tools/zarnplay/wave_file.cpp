#include "wave_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnplay {
namespace {

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened before the shift, as shifting it as an int could overflow into the
// sign.
std::uint32_t Get32(const unsigned char* p) { return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16; }
bool IsTag(const unsigned char* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }
void Put32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool IsAdpcm(std::uint16_t tag) { return tag == kTagMsAdpcm || tag == kTagImaAdpcm; }
bool IsG711(std::uint16_t tag) { return tag == kTagALaw || tag == kTagMuLaw; }

// The extension of an extensible `fmt ` chunk at `chunk`, as far as the
// file (`held` bytes from the chunk's body on) holds it. The library reads
// cbSize and the extension it declares whatever the chunk's own size, and
// zeros stand in for what the file does not hold: a sub-format cut off is
// an unknown one.
void ReadExtension(WaveFormat& f, const unsigned char* chunk, std::size_t held) {
    // Offsets here count from the chunk's 8-byte header, held from the body: the size field at
    // chunk + 24 ends at body byte 18, and the sub-format GUID at body byte 40.
    if (held < 18) return;
    f.extension_size = Get16(chunk + 24);
    if (f.extension_size < 22 || held < 40) return;
    f.valid_bits = Get16(chunk + 26);
    f.channel_mask = Get32(chunk + 28);
    static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The GUID's first two bytes are a format tag only if the other fourteen match; otherwise
    // sub_format is left alone.
    if (std::memcmp(chunk + 34, kGuidTail, sizeof kGuidTail) == 0) f.sub_format = Get16(chunk + 32);
}

}  // namespace

// An empty file and a failed read both return no bytes; only error tells them apart, and it is not
// touched on success.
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

// Leaves the stream open for its owner to close.
std::vector<unsigned char> ReadWholeStream(std::FILE* stream, std::string& error) {
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 at the end and on failure alike. After a failure the part already read is
    // dropped, so no caller plays a truncated sound as whole.
    if (std::ferror(stream)) {
        error = std::strerror(errno);
        bytes.clear();
    }
    return bytes;
}

std::uint16_t WaveFormat::SampleTag() const { return tag == kTagExtensible ? sub_format : tag; }

bool IsRiffWave(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 12 && IsTag(bytes.data(), "RIFF") && IsTag(bytes.data() + 8, "WAVE");
}

std::uint64_t WaveFile::Frames() const {
    if (format.block_align == 0) return 0;
    // Integer division leaves out an incomplete block at the end.
    const std::uint64_t blocks = data_size / format.block_align;
    const std::uint16_t tag = format.SampleTag();
    if (!IsAdpcm(tag) && !IsG711(tag)) return blocks;
    const std::uint64_t frames = IsAdpcm(tag) ? blocks * format.samples_per_block : blocks;
    // The fact count can shorten the result but not lengthen it: 10 blocks of 505 samples hold
    // 5050 frames, and a fact of 5000 gives 5000.
    return fact_frames ? std::min<std::uint64_t>(frames, *fact_frames) : frames;
}

namespace {

// The data chunk of a RIFF WAVE, found by the bytes that came: the RIFF
// size may be as much a placeholder as the data size.
struct DataChunk {
    std::uint64_t header = 0;  // where its 8-byte header starts
    std::uint64_t claimed = 0;
    std::uint64_t held = 0;    // what follows its header
    std::uint64_t block_align = 1;
};

std::optional<DataChunk> FindDataChunk(const std::vector<unsigned char>& bytes) {
    if (!IsRiffWave(bytes)) return std::nullopt;
    const unsigned char* p = bytes.data();
    const std::uint64_t size = bytes.size();
    std::uint64_t block_align = 1;
    for (std::uint64_t position = 12; position + 8 <= size;) {
        const unsigned char* chunk = p + position;
        const std::uint64_t chunk_size = Get32(chunk + 4);
        const std::uint64_t body = position + 8;
        if (IsTag(chunk, "fmt ") && chunk_size >= 16 && body + 16 <= size) {
            block_align = std::max<std::uint16_t>(Get16(chunk + 20), 1);
        } else if (IsTag(chunk, "data")) {
            return DataChunk{position, chunk_size, size - body, block_align};
        }
        position = body + chunk_size + (chunk_size & 1);
    }
    return std::nullopt;
}

// The sizes a writer that cannot go back puts in a header: sox's and
// espeak-ng's 0x7FFFF000, and 0 or 0xFFFFFFFF of others.
bool IsPlaceholder(std::uint64_t size) { return size == 0 || size == 0x7FFFF000u || size == 0xFFFFFFFFu; }

}  // namespace

bool MendStreamedSizes(std::vector<unsigned char>& bytes) {
    const std::optional<DataChunk> data = FindDataChunk(bytes);
    if (!data) return false;
    unsigned char* p = bytes.data();
    if (data->claimed != 0 && data->claimed <= data->held) {
        // Only the RIFF size was left unwritten; the reader goes no further
        // than a RIFF chunk of 0 bytes.
        if (Get32(p + 4) != 0) return false;
        Put32(p + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes.size() - 8, 0xFFFFFFF0u)));
        return true;
    }
    const std::uint64_t held = data->held;
    const std::uint64_t mended = std::min<std::uint64_t>(held - held % data->block_align, 0xFFFFFFF0u);
    if (mended == 0) return false;
    const std::uint64_t body = data->header + 8;
    Put32(p + data->header + 4, static_cast<std::uint32_t>(mended));
    Put32(p + 4, static_cast<std::uint32_t>(body + mended + (mended & 1) - 8));
    return true;
}

bool HasPlaceholderSize(const std::vector<unsigned char>& bytes) {
    const std::optional<DataChunk> data = FindDataChunk(bytes);
    if (!data || data->held < data->block_align) return false;
    if (IsPlaceholder(data->claimed) && (data->claimed == 0 || data->claimed > data->held)) return true;
    return Get32(bytes.data() + 4) == 0;
}

WaveFile InspectWave(std::vector<unsigned char> bytes) {
    WaveFile wave;
    wave.bytes = std::move(bytes);
    // Taken from wave.bytes, because the move has emptied the parameter.
    const unsigned char* p = wave.bytes.data();
    const std::size_t size = wave.bytes.size();
    if (!IsRiffWave(wave.bytes)) return wave;
    // Chunks are looked for only up to the declared RIFF end, while their contents are checked
    // against the bytes really held.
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
            if (IsAdpcm(f.tag) && chunk_size >= 20 && body + 20 <= size) f.samples_per_block = Get16(chunk + 26);
            have_format = true;
        } else if (IsTag(chunk, "fact") && have_format && chunk_size >= 4 && body + 4 <= size) {
            wave.fact_frames = Get32(chunk + 8);
        } else if (IsTag(chunk, "data") && have_format) {
            // Returning here leaves the data fields unset but keeps the bytes and the format
            // already read.
            if (chunk_size == 0 || body + chunk_size > size) return wave;
            wave.data_offset = body;
            wave.data_size = chunk_size;
            have_data = true;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte that it does not
        // count.
        position = body + chunk_size + (chunk_size & 1);
    }
    return wave;
}

}  // namespace zarnplay
