// The formats the system's DirectSound plays, through zarndsnd.dll: a sound
// hands buffer creation its whole format record (18 bytes saying no
// extension for plain PCM and float), so extensible and multichannel files
// play, an unknown sub-format is refused, and no record declaring more than
// it holds is read past. Files written by sox and libsndfile come from the
// build (sox_files.cmake); the rest are built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decode_cases.h"
#include "support/format_cases.h"
#include "support/sox_decodes.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
extern "C" {
#include "c_client.h"
}

namespace zarndsnd::testing {
namespace {

class WindowsFormats : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadZarndsnd(&dll_);
        ASSERT_NE(module_, nullptr);
        window_ = MakeWindow("formats");
        ASSERT_NE(window_, nullptr);
        device_ = dll_.Initialize(window_, nullptr);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_ != nullptr) dll_.Terminate(device_);
        if (window_ != nullptr) DestroyWindow(window_);
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Plays `sound` looped for a few polls and stops it; true when the
    // playback ran and ended.
    ::testing::AssertionResult PlaysAndStops(DSNDSOUND sound) {
        if (dll_.Play(sound, 1) != 1) return ::testing::AssertionFailure() << "DSoundPlay failed";
        Sleep(150);
        if (dll_.IsPlaying(sound) != 1) return ::testing::AssertionFailure() << "not playing after 150 ms";
        dll_.Stop(sound, 0);
        for (int i = 0; i < 100 && dll_.IsPlaying(sound) == 1; ++i) Sleep(20);
        if (dll_.IsPlaying(sound) != 0) return ::testing::AssertionFailure() << "still playing after the stop";
        return ::testing::AssertionSuccess();
    }

    ZarndsndFunctions dll_{};
    HMODULE module_ = nullptr;
    HWND window_ = nullptr;
    DSNDDEVICE device_ = nullptr;
};

struct ImageCase {
    const char* what;
    Bytes image;
    bool plays;
    DWORD rate = 0;  // when set, what DSoundGetFrequency reports
};

Bytes Wave(const FormatFields& format, std::size_t bytes = 4800) {
    return WaveBuilder().Format(format).Data(Pattern(bytes)).Build();
}

std::vector<ImageCase> Images() {
    FormatFields huge = Float(1, 22050, 32);
    huge.extension_size = 0xFFFF;  // and nothing after it
    FormatFields sixteen = Float(2, 44100, 32);
    sixteen.length = 16;
    std::vector<ImageCase> cases = {
        {"float declaring 0xFFFF extension bytes", Wave(huge), true},
        {"float, 16-byte chunk then fact",
         WaveBuilder().Format(sixteen).Chunk("fact", Bytes{100, 0, 0, 0}).Data(Pattern(800)).Build(), true},
    };
    for (const FormatCase& c : SharedFormatCases()) cases.push_back({c.what, Wave(c.fields, 48 * 64), c.plays});
    // Encoded images: decoded at load and played as 16-bit PCM at their own
    // rate, or refused before DirectSound is given a buffer to make.
    for (const DecodeCase& c : DecodeCases()) cases.push_back({c.what, c.image, c.reason == nullptr, c.rate});
    return cases;
}

TEST_F(WindowsFormats, ImagesPlayOrAreRefusedThroughFileAndMemory) {
    for (const ImageCase& c : Images()) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.image);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            DSNDSOUND sound = from_memory ? dll_.OpenMem(device_, c.image.data(), static_cast<int>(c.image.size()))
                                          : dll_.Open(device_, file.path().c_str());
            EXPECT_EQ(sound != nullptr, c.plays);
            if (sound == nullptr) continue;
            if (c.rate != 0) EXPECT_EQ(dll_.GetFrequency(sound), c.rate);
            EXPECT_TRUE(PlaysAndStops(sound));
            dll_.Close(sound);
        }
    }
}

#if defined(ZARNDSND_DECODE_SOX_DIR)
TEST_F(WindowsFormats, EncodedFilesWrittenBySoxPlay) {
    for (const SoxDecode& sox : SoxDecodes()) {
        SCOPED_TRACE(sox.Name());
        const std::string path = std::string(ZARNDSND_DECODE_SOX_DIR) + "/" + sox.Name() + ".wav";
        const std::vector<std::uint8_t> image = ReadBytes(path);
        ASSERT_FALSE(image.empty()) << path;
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            DSNDSOUND sound = from_memory ? dll_.OpenMem(device_, image.data(), static_cast<int>(image.size()))
                                          : dll_.Open(device_, path.c_str());
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(dll_.GetFrequency(sound), sox.rate);
            EXPECT_TRUE(PlaysAndStops(sound));
            dll_.Close(sound);
        }
    }
}
#endif

#if defined(ZARNDSND_WINDOWS_SOX_DIR)
TEST_F(WindowsFormats, FilesWrittenBySoxAndLibsndfilePlay) {
    for (const char* name : {"sox-s24-stereo.wav", "sox-s16-5.1.wav", "sox-s32-default.wav", "sox-f32-quad.wav",
                             "sndfile-f32-stereo.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZARNDSND_WINDOWS_SOX_DIR) + "/" + name;
        DSNDSOUND sound = dll_.Open(device_, path.c_str());
        ASSERT_NE(sound, nullptr) << path;
        EXPECT_TRUE(PlaysAndStops(sound));
        dll_.Close(sound);
    }
}
#endif

}  // namespace
}  // namespace zarndsnd::testing
