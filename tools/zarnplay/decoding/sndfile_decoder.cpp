#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "decoding/sound_decoder.h"
#include "wave_writer.h"

namespace zarnplay {
namespace {

// libsndfile reads the bytes the player already holds: a file and standard
// input alike.
struct Memory {
    // Held by reference: the vector must outlive the open file and keep its contents until
    // sf_close.
    const std::vector<unsigned char>& bytes;
    sf_count_t at = 0;
    sf_count_t size() const { return static_cast<sf_count_t>(bytes.size()); }
};

sf_count_t MemoryLength(void* memory) { return static_cast<Memory*>(memory)->size(); }

// Clamping keeps `at` within 0..size, which MemoryRead relies on. In 1000 bytes, -100 from
// SEEK_END lands on 900 and +50 from SEEK_END on 1000; the position reached is returned, not the
// one asked for.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* data) {
    Memory& memory = *static_cast<Memory*>(data);
    const sf_count_t from = whence == SEEK_CUR ? memory.at : whence == SEEK_END ? memory.size() : 0;
    memory.at = std::clamp<sf_count_t>(from + offset, 0, memory.size());
    return memory.at;
}

sf_count_t MemoryRead(void* to, sf_count_t count, void* data) {
    Memory& memory = *static_cast<Memory*>(data);
    // A read past the end is cut to what is left: 200 bytes asked for at 900 of 1000 give 100, and
    // the next read gives 0, which libsndfile takes as the end.
    const sf_count_t got = std::clamp<sf_count_t>(count, 0, memory.size() - memory.at);
    if (got > 0) std::memcpy(to, memory.bytes.data() + memory.at, static_cast<std::size_t>(got));
    memory.at += got;
    return got;
}

// Fills the write slot of SF_VIRTUAL_IO; the file is opened with SFM_READ, so there is nothing to
// write.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* memory) { return static_cast<Memory*>(memory)->at; }

// Sources whose samples 16 bits hold without loss.
bool FitsSixteenBits(int subformat) {
    switch (subformat) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: case SF_FORMAT_IMA_ADPCM: case SF_FORMAT_MS_ADPCM: case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM: case SF_FORMAT_G721_32: case SF_FORMAT_G723_24: case SF_FORMAT_G723_40:
        case SF_FORMAT_DWVW_12: case SF_FORMAT_DWVW_16: case SF_FORMAT_DPCM_8: case SF_FORMAT_DPCM_16:
        case SF_FORMAT_NMS_ADPCM_16: case SF_FORMAT_NMS_ADPCM_24: case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_ALAC_16:
            return true;
        // Everything else is decoded to 32-bit float, among it 24-bit PCM, which a float holds
        // exactly, and Vorbis. An encoding not listed above lands here too, so a new one needs no
        // entry to be decoded.
        default:
            return false;
    }
}

// libsndfile's own name of a format or an encoding, without what it adds in
// brackets: "SD2 (Sound Designer II)" is "SD2".
std::string LibraryName(int format) {
    SF_FORMAT_INFO info = {};
    info.format = format;
    // This query concerns the library and not an open file, so it takes a null handle; 0 means
    // success.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    const std::string name = info.name;
    // Without a bracket find gives npos, and substr then keeps the whole name.
    return name.substr(0, name.find(" ("));
}

// The width of PCM samples, or 0 for any other encoding.
int PcmBits(int subformat) {
    switch (subformat) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        case SF_FORMAT_PCM_32: return 32;
        default: return 0;
    }
}

std::string EncodingName(int subformat) {
    // Plain PCM of each width is answered here, so the switch below has no cases for it.
    if (const int bits = PcmBits(subformat)) return std::to_string(bits) + "-bit PCM";
    switch (subformat) {
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_ULAW: return "\u00B5-law";
        case SF_FORMAT_ALAW: return "A-law";
        case SF_FORMAT_IMA_ADPCM: return "IMA ADPCM";
        case SF_FORMAT_MS_ADPCM: return "MS ADPCM";
        case SF_FORMAT_GSM610: return "GSM 6.10";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        case SF_FORMAT_ALAC_16: return "ALAC, 16-bit";
        case SF_FORMAT_ALAC_20: return "ALAC, 20-bit";
        case SF_FORMAT_ALAC_24: return "ALAC, 24-bit";
        case SF_FORMAT_ALAC_32: return "ALAC, 32-bit";
        default: return LibraryName(subformat);
    }
}

std::string ContainerName(int major, const std::vector<unsigned char>& bytes) {
    switch (major) {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: return "WAVE";
        case SF_FORMAT_AIFF:
            // An AIFF file begins with "FORM" and a 4-byte size; the form type at offset 8 tells
            // the two kinds apart. The length is checked first so that short input is not read
            // past its end.
            return bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "AIFC", 4) == 0 ? "AIFF-C" : "AIFF";
        case SF_FORMAT_W64: return "Wave64";
        default: return LibraryName(major);
    }
}

// "FLAC, 16-bit", "Ogg Vorbis", "MP3", "AIFF, 24-bit PCM", "CAF, ALAC, 16-bit".
std::string EncodingText(int format, const std::vector<unsigned char>& bytes) {
    // libsndfile packs the container and the encoding into one int. The two masks separate them
    // and also drop the byte-order bits, which would otherwise match no case.
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subformat = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_FLAC && PcmBits(subformat) != 0)
        return "FLAC, " + std::to_string(PcmBits(subformat)) + "-bit";
    if (major == SF_FORMAT_OGG) return "Ogg " + EncodingName(subformat);
    if (major == SF_FORMAT_MPEG) {
        if (subformat == SF_FORMAT_MPEG_LAYER_III) return "MP3";
        if (subformat == SF_FORMAT_MPEG_LAYER_II) return "MP2";
        if (subformat == SF_FORMAT_MPEG_LAYER_I) return "MP1";
    }
    // Also reached by an MPEG file whose layer is none of the three above.
    return ContainerName(major, bytes) + ", " + EncodingName(subformat);
}

// libsndfile's reason as part of a sentence: "Format not recognised." is
// "format not recognised".
std::string Reason(const char* text) {
    std::string reason = text != nullptr && *text != '\0' ? text : "it gives no reason";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    // Lowercase only when the second letter is lowercase too, so that an abbreviation such as
    // "WAV" keeps its capitals. The casts matter because the cctype functions are undefined for
    // negative char values.
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

// WAVE samples are little-endian; libsndfile gives the machine's order.
template <typename Sample>
void ToLittleEndian(unsigned char* data, std::size_t count) {
    // Does nothing on a little-endian machine. On a big-endian one each sample is reversed in
    // place: a short 0x1234, stored as 12 34, becomes 34 12.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i)
            std::reverse(data + i * sizeof(Sample), data + (i + 1) * sizeof(Sample));
    }
}

}  // namespace

bool HasDecoder() { return true; }

std::string DecoderNote() {
    return std::string("Any other file libsndfile reads (FLAC, Ogg Vorbis and Opus, AIFF, CAF, W64,\n"
                       "RF64, MP3...), and a WAVE the library refuses that libsndfile reads, is\n"
                       "decoded by zarnplay itself, through ") +
           sf_version_string() + ", and opened from memory.\n";
}

DecodedSound DecodeSound(const std::vector<unsigned char>& bytes) {
    DecodedSound decoded;
    Memory memory{bytes};
    // The callbacks are matched by position: length, seek, read, write, tell. `io` and `memory`
    // must stay alive until sf_close, since libsndfile calls back into them during every read.
    SF_VIRTUAL_IO io = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    // Zeroed because libsndfile expects a format of 0 when it is to detect the format itself.
    SF_INFO info = {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr) {
        // There is no handle after a failed open; a null one asks for the error of that last
        // attempt.
        decoded.problem = "not a RIFF WAVE file, nor one libsndfile reads (" + Reason(sf_strerror(nullptr)) + ")";
        return decoded;
    }
    decoded.encoding = EncodingText(info.format, bytes);

    const bool shorts = FitsSixteenBits(info.format & SF_FORMAT_SUBMASK);
    // Also by position: bits, is_float, channels, rate, extensible. A change to the order of
    // SampleFormat's fields must be followed here.
    const chime::SampleFormat format = {shorts ? 16 : 32, !shorts, info.channels,
                                        static_cast<std::uint32_t>(info.samplerate), false};
    const std::size_t frame_bytes = static_cast<std::size_t>(info.channels) * (shorts ? 2 : 4);
    // The header's length depends on the format but not on the data size: 44 bytes for 16-bit PCM,
    // 46 for float. That is why it can be measured now with 0 and written later with the real
    // size. For 16-bit stereo it leaves room for (2147483647 - 44) / 4 = 536870900 frames.
    const std::size_t header_bytes = chime::WaveHeader(format, 0).size();
    // The image is handed over with an int for its size.
    const std::size_t most_frames = (static_cast<std::size_t>(INT_MAX) - header_bytes) / frame_bytes;
    constexpr sf_count_t kChunkFrames = 16384;

    std::vector<unsigned char>& image = decoded.image;
    // The frame count the file claims serves only to reserve memory, capped at the most the image
    // may hold. Reading goes on until the data ends, whatever was claimed.
    const std::size_t expected = info.frames > 0 ? static_cast<std::size_t>(std::min<sf_count_t>(
                                                       info.frames, static_cast<sf_count_t>(most_frames)))
                                                 : 0;
    image.reserve(header_bytes + expected * frame_bytes);
    image.resize(header_bytes);
    // Just one of the two buffers gets any room, the one for the chosen sample type.
    std::vector<short> short_chunk(shorts ? kChunkFrames * info.channels : 0);
    std::vector<float> float_chunk(shorts ? 0 : kChunkFrames * info.channels);
    std::size_t frames = 0;
    for (;;) {
        const sf_count_t got = shorts ? sf_readf_short(file, short_chunk.data(), kChunkFrames)
                                      : sf_readf_float(file, float_chunk.data(), kChunkFrames);
        if (got <= 0) break;
        // Tested before the chunk is appended, so the image never grows beyond INT_MAX bytes.
        if (frames + static_cast<std::size_t>(got) > most_frames) {
            decoded.problem = "too long to be decoded into memory (over 2 GiB as " +
                              std::string(shorts ? "16-bit PCM" : "32-bit float") + ")";
            break;
        }
        const std::size_t bytes_got = static_cast<std::size_t>(got) * frame_bytes;
        const auto* from = shorts ? reinterpret_cast<const unsigned char*>(short_chunk.data())
                                  : reinterpret_cast<const unsigned char*>(float_chunk.data());
        image.insert(image.end(), from, from + bytes_got);
        // Only the bytes just appended are converted; going over earlier chunks again would swap
        // them back on a big-endian machine.
        if (shorts) ToLittleEndian<std::int16_t>(image.data() + image.size() - bytes_got, bytes_got / 2);
        else ToLittleEndian<float>(image.data() + image.size() - bytes_got, bytes_got / 4);
        frames += static_cast<std::size_t>(got);
    }
    // A file damaged part of the way in plays as far as it could be decoded.
    const int error = sf_error(file);
    // The error is read before this call because the handle is gone after it.
    sf_close(file);
    // The error counts only when not one frame came out, and a "too long" problem found in the
    // loop is kept.
    if (decoded.problem.empty() && frames == 0)
        decoded.problem = error != 0 ? "libsndfile cannot decode it (" + Reason(sf_error_number(error)) + ")"
                                     : "it holds no samples";
    if (!decoded.problem.empty()) {
        // Drops samples already decoded, whose header space is still blank; `encoding` stays set.
        decoded.image.clear();
        return decoded;
    }
    // The size fits in 32 bits because most_frames bounded it. With samples of 2 or 4 bytes it is
    // always even, so no pad byte has to follow.
    const std::vector<unsigned char> header =
        chime::WaveHeader(format, static_cast<std::uint32_t>(frames * frame_bytes));
    std::copy(header.begin(), header.end(), image.begin());
    return decoded;
}

}  // namespace zarnplay
