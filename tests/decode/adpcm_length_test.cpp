// How many frames the library keeps of ADPCM files that sox and libsndfile
// write, beside how many those two decode of them. Both decode every block,
// padding and all, and read no fact chunk; the library keeps the frames a
// fact chunk counts where that count ends in the last block, and every
// whole block where it does not (libsndfile counts half the frames of a
// stereo IMA file). The files are made here, at test time, from a tone sox
// synthesizes; a cut copy of each ends inside its last block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/sound_device.h"
#include "sound/sound.h"
#include "support/registry_fixture.h"
#include "support/sox_decodes.h"
#include "support/temp_file.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

constexpr std::uint32_t kFrames = 3000;

bool HasTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Where a chunk's size field stands in a RIFF WAVE file; 0 when it has none.
std::size_t ChunkSizeAt(const std::vector<std::uint8_t>& bytes, const char* id) {
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((Get32(bytes, at + 4) + 1) & ~1u))
        if (std::equal(id, id + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at))) return at + 4;
    return 0;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A copy of the file whose data chunk ends `cut` bytes early: its last
// block cut, its fact chunk as it was.
void WriteCut(const std::string& from, const std::string& to, std::uint32_t cut) {
    std::vector<std::uint8_t> bytes = ReadBytes(from);
    const std::size_t size_at = ChunkSizeAt(bytes, "data");
    ASSERT_NE(size_at, 0u) << from;
    const std::uint32_t size = Get32(bytes, size_at) - cut;
    for (int i = 0; i < 4; ++i) bytes[size_at + i] = static_cast<std::uint8_t>(size >> (8 * i));
    bytes.resize(size_at + 4 + size);
    const auto riff = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    WriteBytes(to, bytes);
}

// The frames a 16-bit PCM WAVE file holds, by its data chunk.
std::uint32_t PcmFrames(const std::string& path, std::uint16_t channels) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::size_t size_at = ChunkSizeAt(bytes, "data");
    return size_at == 0 ? 0 : Get32(bytes, size_at) / (2u * channels);
}

struct Facts {
    std::uint32_t fact = 0;  // 0: none
    std::uint32_t block_align = 0;
    std::uint32_t samples_per_block = 0;
};

Facts Read(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    Facts facts;
    if (const std::size_t at = ChunkSizeAt(bytes, "fact"); at != 0) facts.fact = Get32(bytes, at + 4);
    if (const std::size_t at = ChunkSizeAt(bytes, "fmt "); at != 0) {
        facts.block_align = bytes[at + 16] | (bytes[at + 17] << 8);
        facts.samples_per_block = bytes[at + 22] | (bytes[at + 23] << 8);
    }
    return facts;
}

class AdpcmLength : public RegistryTest {};

TEST_F(AdpcmLength, SoxAndLibsndfileFilesBesideTheirOwnDecodes) {
    if (!HasTool("sox") || !HasTool("sndfile-convert")) GTEST_SKIP() << "needs sox and sndfile-convert";
    DSNDDEVICE device = DSoundInitialize(Window(5), nullptr);
    ASSERT_NE(device, nullptr);
    LPDIRECTSOUND direct_sound = reinterpret_cast<SoundDevice*>(device)->direct_sound;
    const TempDirectory dir;
    std::printf("    %-28s %6s %6s %7s %6s %9s %9s\n", "file", "align", "fact", "library", "sox", "libsndfile",
                "before");
    for (const char* writer : {"sox", "libsndfile"}) {
        for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
            for (std::uint16_t channels : {1, 2}) {
                const std::string pcm = dir.File("pcm.wav");
                ASSERT_TRUE(Shell("sox -r 22050 -c " + std::to_string(channels) + " -n -b 16 " + pcm + " synth " +
                                  std::to_string(kFrames) + "s sine 440 vol 0.5"));
                const std::string name = std::string(writer) + "-" + encoding + "-" + std::to_string(channels);
                const std::string whole = dir.File(name + ".wav");
                ASSERT_TRUE(std::string(writer) == "sox" ? Shell("sox " + pcm + " -e " + encoding + " " + whole)
                                                         : Shell("sndfile-convert -" + std::string(encoding) + " " +
                                                                 pcm + " " + whole))
                    << name;
                const Facts facts = Read(whole);
                // Cut a third of the last block's bytes off.
                const std::string cut = dir.File(name + "-cut.wav");
                WriteCut(whole, cut, facts.block_align / 3);
                for (const std::string& path : {whole, cut}) {
                    SCOPED_TRACE(path);
                    const bool is_cut = path == cut;
                    Sound sound;
                    ASSERT_EQ(sound.LoadFile(direct_sound, path.c_str()), 1);
                    const std::uint32_t kept = sound.data_size / (2u * channels);
                    const std::string sox_raw = dir.File("sox.raw");
                    ASSERT_TRUE(Shell("sox " + path + " -t raw -e signed-integer -b 16 " + sox_raw));
                    const auto sox_frames = static_cast<std::uint32_t>(ReadBytes(sox_raw).size() / (2u * channels));
                    const std::string sndfile_pcm = dir.File("sndfile.wav");
                    ASSERT_TRUE(Shell("sndfile-convert -pcm16 " + path + " " + sndfile_pcm));
                    const std::uint32_t sndfile_frames = PcmFrames(sndfile_pcm, channels);

                    // What the library kept before: every whole block, no
                    // more than any fact count.
                    const std::uint32_t data_bytes = static_cast<std::uint32_t>(
                        Get32(ReadBytes(path), ChunkSizeAt(ReadBytes(path), "data")));
                    const std::uint32_t whole_blocks = data_bytes / facts.block_align;
                    std::uint32_t before = whole_blocks * facts.samples_per_block;
                    if (facts.fact != 0 && facts.fact < before) before = facts.fact;
                    std::printf("    %-28s %6u %6u %7u %6u %9u %9u\n", (name + (is_cut ? " cut" : "")).c_str(),
                                facts.block_align, facts.fact, kept, sox_frames, sndfile_frames, before);

                    // Within the last block the fact count stands; past it,
                    // the samples a cut block holds, as sox decodes them.
                    const std::uint32_t blocks = (sox_frames + facts.samples_per_block - 1) / facts.samples_per_block;
                    const bool fact_fits = facts.fact > (blocks - 1) * facts.samples_per_block &&
                                           facts.fact <= blocks * facts.samples_per_block;
                    if (fact_fits) EXPECT_EQ(kept, std::min(facts.fact, sox_frames));
                    else EXPECT_EQ(kept, whole_blocks * facts.samples_per_block);
                    // Whole files: every frame of the tone, and no frame the
                    // writers did not write.
                    if (!is_cut) {
                        EXPECT_GE(kept, kFrames);
                        EXPECT_LE(kept, sox_frames);
                        EXPECT_EQ(sox_frames, sndfile_frames);
                    }
                }
            }
        }
    }
    DSoundTerminate(device);
}

}  // namespace
}  // namespace zarndsnd::testing
