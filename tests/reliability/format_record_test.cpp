// A sound's copy of its format record and what buffer creation is handed,
// on a stand-in for DirectSound that reads the record as DirectSound does
// (18 bytes and, for any tag but PCM, the cbSize bytes after them). Under
// ASan a record shorter than it declares is caught in the stand-in's read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "support/fake_direct_sound.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"

namespace zarndsnd::testing {
namespace {

Bytes Record(const Bytes& fmt_body) {
    Bytes record = fmt_body;
    if (record.size() < 18) record.resize(18, 0);
    return record;
}

struct RecordCase {
    const char* what;
    Bytes image;
    Bytes copy;    // what the sound keeps: 18 bytes and the declared extension
    Bytes handed;  // what CreateSoundBuffer reads
};

FormatFields WithExtension(FormatFields fields, std::uint16_t declared, Bytes present) {
    fields.extension_size = declared;
    fields.extension = std::move(present);
    return fields;
}

Bytes WithCbSize(Bytes record, std::uint16_t size) {
    record[16] = static_cast<std::uint8_t>(size);
    record[17] = static_cast<std::uint8_t>(size >> 8);
    return record;
}

std::vector<RecordCase> Cases() {
    std::vector<RecordCase> cases;
    const Bytes samples = Pattern(96);
    auto add = [&](const char* what, const FormatFields& fields, Bytes copy, Bytes handed) {
        cases.push_back({what, WaveBuilder().Format(fields).Data(samples).Build(), std::move(copy), std::move(handed)});
    };

    const FormatFields pcm = Pcm(2, 22050, 16);  // a 16-byte chunk
    add("PCM, 16-byte chunk", pcm, Record(pcm.Encode()), Record(pcm.Encode()));

    const FormatFields float18 = Float(1, 22050, 32);
    add("float, 18-byte chunk", float18, float18.Encode(), float18.Encode());

    // libsndfile's float file: a 16-byte `fmt `, then `fact`. Its "cbSize" is
    // "fa", 24934, and the copy holds that many bytes from the image (the
    // `fact` chunk, the data, zeros past the end); DirectSound gets none.
    {
        FormatFields sixteen = Float(2, 44100, 32);
        sixteen.length = 16;
        const Bytes fact = {4, 0, 0, 0};
        const Bytes image = WaveBuilder().Format(sixteen).Chunk("fact", fact).Data(samples).Build();
        Bytes copy(image.begin() + 20, image.begin() + 36);
        copy.insert(copy.end(), image.begin() + 36, image.end());
        copy.resize(18 + 0x6166, 0);
        Bytes handed = WithCbSize(Bytes(copy.begin(), copy.begin() + 18), 0);
        cases.push_back({"float, 16-byte chunk then fact", image, copy, handed});
    }

    // A float record declaring 0xFFFF extension bytes it does not have.
    {
        const FormatFields huge = WithExtension(Float(1, 8000, 32), 0xFFFF, {});
        const Bytes image = WaveBuilder().Format(huge).Data(samples).Build();
        Bytes copy(image.begin() + 20, image.begin() + 38);
        copy.insert(copy.end(), image.begin() + 38, image.end());
        copy.resize(18 + 0xFFFF, 0);
        cases.push_back({"float declaring 0xFFFF", image, copy, WithCbSize(Bytes(copy.begin(), copy.begin() + 18), 0)});
    }

    const FormatFields extensible = Extensible(6, 48000, 16, 16, 0x3F, 1);
    add("extensible 5.1", extensible, extensible.Encode(), extensible.Encode());

    // A tag the sound does not decode (MPEG layer 3) goes to the buffer as
    // it stands.
    const FormatFields mp3 = WithExtension(WithTag(Pcm(1, 8000, 4), 0x55), 12, Pattern(12, 9));
    add("MPEG layer 3 with its extension", mp3, mp3.Encode(), mp3.Encode());

    // An extension the chunk and the image cut short: zeros stand in.
    {
        FormatFields cut = Extensible(2, 44100, 24, 24, 3, 1);
        cut.length = 30;
        const Bytes image = WaveBuilder().Format(cut).Data(samples).Build();
        // The reader reads 22 extension bytes whatever the chunk's size: the
        // 12 in it, then the next 10 of the image (the data chunk's header
        // and samples).
        Bytes copy(image.begin() + 20, image.begin() + 20 + 40);
        cases.push_back({"extensible cut inside its extension", image, copy, copy});
    }
    return cases;
}

TEST(FormatRecord, TheSoundKeepsTheWholeRecordAndHandsOverWhatItsTagDefines) {
    for (const RecordCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.image);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            FakeDirectSound ds;
            Sound sound;
            const int loaded = from_memory ? sound.LoadMemory(&ds, c.image.data(), static_cast<std::int32_t>(c.image.size()))
                                           : sound.LoadFile(&ds, file.path().c_str());
            ASSERT_EQ(loaded, 1);
            ASSERT_NE(sound.format, nullptr);
            const BYTE* copy = reinterpret_cast<const BYTE*>(sound.format);
            EXPECT_EQ(18u + sound.format->cbSize, c.copy.size());
            EXPECT_TRUE(std::equal(c.copy.begin(), c.copy.end(), copy)) << "the copy differs from the image";
            ASSERT_NE(ds.last(), nullptr);
            EXPECT_EQ(ds.last()->record, c.handed);
            EXPECT_EQ(ds.last()->format.wBitsPerSample, sound.format->wBitsPerSample);

            // A buffer made again for looped play gets the same record.
            ASSERT_EQ(sound.Play(1), 1);
            sound.Stop(0);
            // A thread asleep when the stop came is let go of, to leave at its
            // own time.
            ASSERT_EQ(WaitForSingleObject(sound.handle != nullptr ? sound.handle : sound.leaving, 10000), WAIT_OBJECT_0);
            EXPECT_EQ(ds.last()->record, c.handed);
        }
    }
}

}  // namespace
}  // namespace zarndsnd::testing
