// zarnplay's reasons come from the library's failure log: what it reads back
// for each kind of broken or unplayable file, and how it finds the reason in
// a line.
#include "library_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "wave_images.h"
#include "zarndsnd.h"

namespace zarnplay {
namespace {

// A log line is the function, then perhaps a quoted path, an address with a size, or null, then
// the reason. The path in the first line holds a colon and a space itself, so the reason has to be
// sought after the closing quote, not at the next colon.
TEST(LibraryLog, FindsTheReasonAfterTheFunctionAndWhatItNames) {
    EXPECT_EQ(ReasonOf("DSoundOpen: \"C:\\a\\x22: b.wav\": cannot open (x)", "DSoundOpen"), "cannot open (x)");
    EXPECT_EQ(ReasonOf("DSoundOpenMem: 0x5500 (12 bytes): the data chunk is empty", "DSoundOpenMem"),
              "the data chunk is empty");
    EXPECT_EQ(ReasonOf("DSoundPlay: null: not a sound of any open device", "DSoundPlay"),
              "not a sound of any open device");
    // Nothing is named here, so the text after the function is the reason as a whole, its own
    // colon included.
    EXPECT_EQ(ReasonOf("DSoundInitialize: SetCooperativeLevel: DSERR_GENERIC", "DSoundInitialize"),
              "SetCooperativeLevel: DSERR_GENERIC");
    // DSoundOpen is a prefix of DSoundOpenMem; the whole function name must match, or the reason
    // of another call would be returned.
    EXPECT_EQ(ReasonOf("DSoundOpenMem: 0x5500 (12 bytes): x", "DSoundOpen"), "");
    // A quote that never closes leaves no place for a reason to start, and the result is empty.
    EXPECT_EQ(ReasonOf("DSoundOpen: \"unterminated", "DSoundOpen"), "");
}

// The cases zarnplay once told by parsing each file itself; the library says
// the same now from where it fails.
TEST(LibraryLog, GivesTheLibrarysReasonForEachRefusedFile) {
    if (const char* set = std::getenv("ZARNDSND_LOG"); set != nullptr && *set != '\0')
        GTEST_SKIP() << "ZARNDSND_LOG is set outside the test";
    LibraryLog log;
    setenv("ZARNDSND_OUTPUT", "null", 1);
    static char window;
    DSNDDEVICE device = DSoundInitialize(&window, nullptr);
    ASSERT_NE(device, nullptr);

    struct Case {
        const char* name;
        chime::SampleFormat format;
        std::function<void(Image&)> spoil;
        const char* reason;
    };
    const chime::SampleFormat pcm16{16, false, 2, 44100, false};
    const chime::SampleFormat extensible{24, false, 2, 48000, true};
    const Case cases[] = {
        {"text", pcm16, [](Image& i) { i.assign({'h', 'e', 'l', 'l', 'o', '\n'}); },
         "not a WAVE image: no RIFF chunk of form type WAVE"},
        {"riff of another form", pcm16, [](Image& i) { i[8] = 'A'; }, "not a WAVE image"},
        {"extensible ADPCM", extensible, [](Image& i) { Put16(i, kSubFormat, 2); },
         "format tag 0x0002 (Microsoft ADPCM) is not played"},
        {"unknown sub-format", extensible, [](Image& i) { i[kSubFormat + 15] ^= 1; },
         "an extensible format whose sub-format is no wave format tag"},
        {"short extension", extensible, [](Image& i) { Put16(i, kExtensionSize, 10); },
         "an extensible format record of 10 extension bytes, fewer than 22"},
        {"valid bits above the container", extensible, [](Image& i) { Put16(i, kValidBits, 25); },
         "25 valid bits in a 24-bit sample"},
        {"no valid bits", extensible, [](Image& i) { Put16(i, kValidBits, 0); }, "0 valid bits in a 24-bit sample"},
        {"64-bit float extensible", {32, true, 1, 8000, true}, [](Image& i) { Put16(i, kBits, 64); },
         "64-bit float with 32 valid bits (64 expected)"},
        {"nine channels extensible", {16, false, 9, 44100, true}, nullptr, "9 channels are not played (1 to 8 are)"},
        {"40-bit", pcm16, [](Image& i) { Put16(i, kBits, 40); }, "PCM of 40 bits per sample is not played"},
        {"64-bit float in 32-bit frames", {32, true, 1, 8000, false}, [](Image& i) { Put16(i, kBits, 64); },
         "64-bit float block align 4 for 1 channel(s) (8 expected)"},
        {"ADPCM", pcm16, [](Image& i) { Put16(i, kTag, 2); }, "MS ADPCM with 16 bits per sample (4 expected)"},
        {"unknown tag", pcm16, [](Image& i) { Put16(i, kTag, 0x1234); }, "format tag 0x1234 is not played"},
        {"nine channels", {16, false, 9, 44100, false}, nullptr, "9 channels are not played (1 to 8 are)"},
        {"99 Hz", pcm16, [](Image& i) { Put32(i, kRate, 99); }, "sample rate 99 Hz is outside 100 to 200000 Hz"},
        {"200001 Hz", pcm16, [](Image& i) { Put32(i, kRate, 200001); }, "sample rate 200001 Hz is outside"},
        {"no channels", pcm16, [](Image& i) { Put16(i, kChannels, 0); }, "0 channels are not played"},
        {"short format chunk", pcm16, [](Image& i) { Put32(i, kFmtSize, 14); }, "the fmt chunk holds 14 bytes, fewer than 16"},
        {"no format chunk", pcm16, [](Image& i) { i[12] = 'X'; }, "no fmt chunk in the RIFF chunk"},
        {"no data chunk", pcm16, [](Image& i) { i.resize(36); }, "no data chunk after the fmt chunk"},
        {"empty data", pcm16, [](Image& i) { Put32(i, kDataSize, 0); }, "the data chunk is empty"},
        {"cut short", pcm16, [](Image& i) { i.resize(i.size() - 10); },
         "the data chunk claims 400 bytes, and 390 follow its header"},
    };
    for (const Case& c : cases) {
        Image image = Encode(c.format);
        if (c.spoil) c.spoil(image);
        EXPECT_EQ(DSoundOpenMem(device, image.data(), static_cast<int>(image.size())), nullptr) << c.name;
        const std::string reason = log.Reason("DSoundOpenMem");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    DSoundTerminate(device);
}

}  // namespace
}  // namespace zarnplay
