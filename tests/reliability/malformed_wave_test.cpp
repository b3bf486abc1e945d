// One image per kind of damage that has broken WAVE readers, each opened
// from memory and from a file: it is refused with DSND_ERR_FAILED, or, where
// the reader's rules make it a sound after all, it opens and plays. Either
// way nothing is left held, and no image takes long.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/device_registry.h"
#include "support/ledger.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

enum class Outcome { Refused, Opens };

struct Case {
    std::string name;
    Bytes image;
    Outcome outcome;
    DWORD rate = 0;  // for images that open: the rate they must play at
};

FormatFields WithLength(FormatFields fields, std::size_t length) {
    fields.length = length;
    return fields;
}

FormatFields FloatWithExtension(std::uint16_t extension_size, Bytes extension = {}) {
    FormatFields fields = Float(1, 8000, 32);
    fields.extension_size = extension_size;
    fields.extension = std::move(extension);
    return fields;
}

Bytes Wave(const FormatFields& format, Bytes samples = Pattern(64)) {
    return WaveBuilder().Format(format).Data(std::move(samples)).Build();
}

std::vector<Case> Cases() {
    const FormatFields pcm = Pcm(1, 8000, 16);
    FormatFields extensible = WithTag(Pcm(2, 8000, 16), 0xFFFE);
    extensible.extension_size = 22;
    extensible.extension = Bytes(22, 0);
    FormatFields no_channels = pcm;
    no_channels.channels = 0;
    FormatFields no_alignment = pcm;
    no_alignment.block_align = 0;
    FormatFields no_rate = pcm;
    no_rate.samples_per_sec = 0;
    FormatFields huge_rate = pcm;
    huge_rate.samples_per_sec = 0xFFFFFFFF;
    huge_rate.avg_bytes_per_sec = 0xFFFFFFFE;

    std::vector<Case> cases = {
        {"fmt of 0 bytes", WaveBuilder().Chunk("fmt ", {}).Data(Pattern(64)).Build(), Outcome::Refused},
        {"fmt of 14 bytes", Wave(WithLength(pcm, 14)), Outcome::Refused},
        {"fmt of 15 bytes", Wave(WithLength(pcm, 15)), Outcome::Refused},
        // At least 16 bytes is all the reader asks; the pad byte follows.
        {"fmt of 17 bytes", Wave(WithLength(pcm, 17)), Outcome::Opens, 8000},
        {"fmt claiming 0xFFFFFFFF bytes",
         WaveBuilder().Format(pcm).DeclaredSize(0xFFFFFFFF).Data(Pattern(64)).Build(), Outcome::Refused},
        {"extension size 0", Wave(FloatWithExtension(0)), Outcome::Opens, 8000},
        // Read whole, but a format the engine cannot take from 18 bytes.
        {"extension size 22", Wave(extensible), Outcome::Refused},
        // The extension runs past the chunk and the image: a short read.
        {"extension size 0xFFFF", Wave(FloatWithExtension(0xFFFF)), Outcome::Opens, 8000},
        {"two fmt chunks, the first one counts",
         WaveBuilder().Format(pcm).Format(Pcm(2, 44100, 16)).Data(Pattern(64)).Build(), Outcome::Opens, 8000},
        {"two fmt chunks, the first one short",
         WaveBuilder().Format(WithLength(pcm, 14)).Format(pcm).Data(Pattern(64)).Build(), Outcome::Refused},
        {"data before fmt", WaveBuilder().Data(Pattern(64)).Format(pcm).Build(), Outcome::Refused},
        {"0 channels", Wave(no_channels), Outcome::Refused},
        {"0 block alignment", Wave(no_alignment), Outcome::Refused},
        {"0 samples per second", Wave(no_rate), Outcome::Refused},
        {"0xFFFFFFFF samples per second", Wave(huge_rate), Outcome::Refused},
        {"data of 0 bytes", Wave(pcm, {}), Outcome::Refused},
        {"data claiming 0x7FFFFFFF bytes",
         WaveBuilder().Format(pcm).Data(Pattern(64)).DeclaredSize(0x7FFFFFFF).Build(), Outcome::Refused},
        {"data claiming 0xFFFFFFFF bytes",
         WaveBuilder().Format(pcm).Data(Pattern(64)).DeclaredSize(0xFFFFFFFF).Build(), Outcome::Refused},
        {"data claiming one byte more than the image",
         WaveBuilder().Format(pcm).Data(Pattern(64)).DeclaredSize(65).Build(), Outcome::Refused},
        {"odd chunk with its pad byte",
         WaveBuilder().Format(pcm).Chunk("fact", {1, 2, 3}).Data(Pattern(64)).Build(), Outcome::Opens, 8000},
        // Without the pad the search lands inside the data chunk's header.
        {"odd chunk without its pad byte",
         WaveBuilder().Format(pcm).Chunk("fact", {1, 2, 3}).WithoutPad().Data(Pattern(64)).Build(),
         Outcome::Refused},
        {"odd data with its pad byte", Wave(Pcm(1, 8000, 8), Pattern(63)), Outcome::Opens, 8000},
        {"odd data without its pad byte",
         WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(63)).WithoutPad().Build(), Outcome::Opens, 8000},
    };
    WaveBuilder many;
    many.Format(pcm);
    for (int i = 0; i < 100000; ++i) many.Chunk("junk", {});
    WaveBuilder many_without_data = many;
    many.Data(Pattern(64));
    cases.push_back({"100000 empty chunks before data", many.Build(), Outcome::Opens, 8000});
    cases.push_back({"100000 empty chunks and no data", many_without_data.Build(), Outcome::Refused});
    return cases;
}

enum class Source { Memory, File };

class MalformedWave : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        device = DSoundInitialize(Window(1), nullptr);
        ASSERT_NE(device, nullptr);
    }

    // Opens `image` and checks the outcome; a sound that opens is played and
    // closed. Nothing may stay held, and no image may take long: a reader
    // that rescans or copies per chunk shows here.
    void Check(const Bytes& image, Source source, Outcome outcome, DWORD rate) {
        SCOPED_TRACE(source == Source::Memory ? "from memory" : "from a file");
        std::optional<TempFile> file;
        if (source == Source::File) file.emplace(image);
        const Ledger ledger;
        const auto start = std::chrono::steady_clock::now();
        DSNDSOUND sound = source == Source::Memory
                              ? DSoundOpenMem(device, image.data(), static_cast<int>(image.size()))
                              : DSoundOpen(device, file->path().c_str());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        const std::int32_t code = reinterpret_cast<SoundDevice*>(device)->last_error;
        if (outcome == Outcome::Refused) {
            EXPECT_EQ(sound, nullptr);
            EXPECT_EQ(code, DSND_ERR_FAILED);
        } else {
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(code, DSND_OK);
            EXPECT_EQ(DSoundGetFrequency(sound), rate);
            EXPECT_EQ(DSoundPlay(sound, 0), 1);
            DSoundClose(sound);
        }
        EXPECT_EQ(ledger.Since(), Outstanding{});
    }

    DSNDDEVICE device = nullptr;
};

TEST_F(MalformedWave, EachKindOfDamageIsRefusedOrReadAsTheRulesSay) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (Source source : {Source::Memory, Source::File}) Check(c.image, source, c.outcome, c.rate);
    }
}

TEST_F(MalformedWave, AValidFileCutAtEveryByteIsRefusedUntilItsDataAreWhole) {
    // An odd chunk before the data and a chunk after them: a cut anywhere
    // before the data's last byte is refused, a cut in the trailing chunk
    // still leaves a whole sound.
    WaveBuilder builder;
    builder.Format(Pcm(2, 11025, 16)).Chunk("fact", {1, 2, 3}).Data(Pattern(40)).Chunk("LIST", Pattern(12));
    const std::size_t data_end = builder.BodyOffset("data") + 40;
    const std::size_t length = builder.Build().size();
    for (std::size_t cut = 0; cut <= length; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Outcome outcome = cut < data_end ? Outcome::Refused : Outcome::Opens;
        for (Source source : {Source::Memory, Source::File})
            Check(builder.BuildTruncated(cut), source, outcome, 11025);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace zarndsnd::testing
