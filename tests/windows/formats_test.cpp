// The formats the system's DirectSound plays, through the library: a sound
// hands buffer creation its whole format record (18 bytes saying no
// extension for plain PCM and float), so extensible and multichannel files
// play, an unknown sub-format is refused, and no record declaring more than
// it holds is read past. Files written by sox and libsndfile come from the
// build (sox_files.cmake); the rest are built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using WindowsFormats = RegistryTest;

// Plays `sound` looped for a few polls and stops it; true when the playback
// ran and ended cleanly.
::testing::AssertionResult PlaysAndStops(DSNDSOUND sound) {
    if (DSoundPlay(sound, 1) != 1) return ::testing::AssertionFailure() << "DSoundPlay failed";
    Sleep(150);
    if (DSoundIsPlaying(sound) != 1) return ::testing::AssertionFailure() << "not playing after 150 ms";
    DSoundStop(sound, 0);
    for (int i = 0; i < 100 && DSoundIsPlaying(sound) == 1; ++i) Sleep(20);
    if (DSoundIsPlaying(sound) != 0) return ::testing::AssertionFailure() << "still playing after the stop";
    return ::testing::AssertionSuccess();
}

struct ImageCase {
    const char* what;
    Bytes image;
    bool plays;
};

Bytes Wave(const FormatFields& format, std::size_t bytes = 4800) {
    return WaveBuilder().Format(format).Data(Pattern(bytes)).Build();
}

std::vector<ImageCase> Images() {
    FormatFields unknown = Extensible(2, 44100, 16, 16, 0x3, 1);
    unknown.extension[6 + 15] ^= 1;  // the GUID's last byte
    FormatFields huge = Float(1, 22050, 32);
    huge.extension_size = 0xFFFF;  // and nothing after it
    FormatFields sixteen = Float(2, 44100, 32);
    sixteen.length = 16;
    return {
        {"extensible 24-bit stereo", Wave(Extensible(2, 44100, 24, 24, 0x3, 1), 4800), true},
        {"extensible 16-bit 5.1", Wave(Extensible(6, 48000, 16, 16, 0x3F, 1), 4800), true},
        {"extensible float quad", Wave(Extensible(4, 48000, 32, 32, 0x33, 3), 4800), true},
        {"extensible 24 in 32", Wave(Extensible(2, 44100, 32, 24, 0x3, 1), 4800), true},
        {"float declaring 0xFFFF extension bytes", Wave(huge), true},
        {"float, 16-byte chunk then fact",
         WaveBuilder().Format(sixteen).Chunk("fact", Bytes{100, 0, 0, 0}).Data(Pattern(800)).Build(), true},
        {"extensible, unknown sub-format", Wave(unknown), false},
        {"extensible ADPCM sub-format", Wave(Extensible(2, 44100, 16, 16, 0x3, 2)), false},
    };
}

TEST_F(WindowsFormats, ImagesPlayOrAreRefusedThroughFileAndMemory) {
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(device, nullptr);
    for (const ImageCase& c : Images()) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.image);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            DSNDSOUND sound = from_memory ? DSoundOpenMem(device, c.image.data(), static_cast<int>(c.image.size()))
                                          : DSoundOpen(device, file.path().c_str());
            EXPECT_EQ(sound != nullptr, c.plays);
            if (sound == nullptr) continue;
            EXPECT_TRUE(PlaysAndStops(sound));
            DSoundClose(sound);
        }
    }
    DSoundTerminate(device);
}

#if defined(ZARNDSND_WINDOWS_SOX_DIR)
TEST_F(WindowsFormats, FilesWrittenBySoxAndLibsndfilePlay) {
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(device, nullptr);
    for (const char* name : {"sox-s24-stereo.wav", "sox-s16-5.1.wav", "sox-s32-default.wav", "sox-f32-quad.wav",
                             "sndfile-f32-stereo.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZARNDSND_WINDOWS_SOX_DIR) + "/" + name;
        DSNDSOUND sound = DSoundOpen(device, path.c_str());
        ASSERT_NE(sound, nullptr) << path;
        EXPECT_TRUE(PlaysAndStops(sound));
        DSoundClose(sound);
    }
    DSoundTerminate(device);
}
#endif

}  // namespace
}  // namespace zarndsnd::testing
