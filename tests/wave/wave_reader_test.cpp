// WaveReader over images made by WaveBuilder, each run through both the file
// path (a temporary file) and the memory path (an exactly sized heap copy,
// so that the sanitizers see any read past the image).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include "platform/linux/seams.h"
#endif
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "wave/wave_reader.h"

namespace zarndsnd::testing {
namespace {

#if !defined(_WIN32)
namespace seams = platform::seams;
#endif

// As a test parameter this sends the same image through OpenFile or OpenMemory, with the same
// results expected of both.
enum class Source { File, Memory };

// Keeps the source of one open alive for as long as the reader uses it.
class SourceHolder {
public:
    // A second call replaces the source of the first one, so a holder serves one open reader at a
    // time.
    int Open(WaveReader& reader, Source source, const Bytes& image) {
        if (source == Source::File) {
            file_ = std::make_unique<TempFile>(image);
            return reader.OpenFile(file_->path().c_str());
        }
        // An empty image still gives a non-null pointer here, so the reader is tested with size 0
        // and not with a null image. The copy is skipped because data() of an empty vector may be
        // null.
        memory_ = std::make_unique<std::uint8_t[]>(image.size());
        if (!image.empty()) std::memcpy(memory_.get(), image.data(), image.size());
        return reader.OpenMemory(memory_.get(), static_cast<LONG>(image.size()));
    }

private:
    // Whoever owns the holder must let it outlive the reader. Tests do so by declaring it before
    // the reader or, in the fixture, by keeping it as a member while the reader is a local.
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<std::uint8_t[]> memory_;
};

std::string SourceName(Source source) { return source == Source::File ? "File" : "Memory"; }
void PrintTo(Source source, std::ostream* out) { *out << SourceName(source); }

// The 18 bytes GetFormat hands out for these fields and extension size.
Bytes Record(const FormatFields& fields, std::uint16_t extension_size) {
    // Works on a copy: setting the extension size makes the record 18 bytes instead of 16, while
    // clearing the extension and the length override keeps Encode from adding bytes or cutting the
    // record short.
    FormatFields fixed = fields;
    fixed.extension_size = extension_size;
    fixed.extension.clear();
    fixed.length.reset();
    return fixed.Encode();
}

struct Opened {
    Bytes record;  // what GetFormat(out, 18) gives
    // Counted from the start of the source, not from the RIFF chunk that holds the data.
    std::int32_t data_offset;
    // The size the chunk header declares, which may be more than the source really holds.
    std::uint32_t data_size;
    // Read(buffer, read_count) right after opening, and what it transfers.
    LONG read_count;
    // May be less than `read_count` when the source is cut short, or -1 when the read is refused;
    // `read_bytes` is compared only when this is positive.
    LONG read_result;
    Bytes read_bytes;
};

struct ReaderCase {
    std::string name;
    Bytes image;
    std::optional<Opened> opened;  // unset: the open fails
};

// A source whose data are all there: the first read takes them whole.
Opened Whole(const WaveBuilder& builder, const FormatFields& fields, std::uint16_t extension_size,
             const Bytes& data) {
    // The builder is asked for the offset, so every chunk ahead of the data must have been added
    // before this call.
    return Opened{Record(fields, extension_size),
                  static_cast<std::int32_t>(builder.BodyOffset("data")),
                  static_cast<std::uint32_t>(data.size()),
                  static_cast<LONG>(data.size()),
                  static_cast<LONG>(data.size()),
                  data};
}

std::vector<ReaderCase> Cases() {
    std::vector<ReaderCase> cases;
    const FormatFields pcm = Pcm(1, 22050, 16);
    const Bytes data = Pattern(100);
    auto add = [&cases](std::string name, Bytes image, std::optional<Opened> opened) {
        cases.push_back(ReaderCase{std::move(name), std::move(image), std::move(opened)});
    };

    {
        // The plain layout that many later cases vary: 12 bytes of RIFF header, 8 + 16 of `fmt `
        // and 8 of data header put the samples at offset 44.
        WaveBuilder b;
        b.Format(pcm).Data(data);
        add("Pcm16Mono", b.Build(), Whole(b, pcm, 0, data));
    }
    {
        const FormatFields stereo = Pcm(2, 44100, 8);
        WaveBuilder b;
        // The LIST and `fact` chunks take 12 bytes each, which moves the samples from offset 44 to
        // 68.
        b.Chunk("LIST", Bytes{'I', 'N', 'F', 'O'}).Format(stereo).Chunk("fact", Pattern(4)).Data(data).Chunk(
            "LIST", Pattern(9));
        add("OtherChunksAroundData", b.Build(), Whole(b, stereo, 0, data));
    }
    {
        FormatFields old = pcm;
        // 14 bytes stop short of the bits per sample, and the reader accepts no format below 16
        // bytes.
        old.length = 14;
        add("Fmt14Rejected", WaveBuilder().Format(old).Data(data).Build(), std::nullopt);
    }
    {
        FormatFields pcm18 = pcm;
        // For PCM the reader reports an extension size of 0 whatever the file says, which is why
        // Record is expected with 0 and not 0x1234.
        pcm18.extension_size = 0x1234;
        WaveBuilder b;
        b.Format(pcm18).Data(data);
        add("Pcm18ExtensionSizeNotRead", b.Build(), Whole(b, pcm, 0, data));
    }
    {
        // The extension size comes from "da" of the next chunk's id.
        const FormatFields adpcm = WithTag(Pcm(1, 22050, 4), 2);
        // The chunk is only 16 bytes long, yet the reader takes the two bytes behind it as the
        // size: 'd' is 0x64 and 'a' is 0x61, giving 0x6164 in little-endian order. The data chunk
        // must still be found, so the search has to start from the end of `fmt ` and not from
        // where the extension read stopped.
        WaveBuilder b;
        b.Format(adpcm).Data(data);
        add("NonPcm16TakesExtensionSizeFromNextId", b.Build(),
            Whole(b, adpcm, static_cast<std::uint16_t>('d' | ('a' << 8)), data));
    }
    {
        FormatFields adpcm = WithTag(Pcm(1, 22050, 4), 2);
        adpcm.extension_size = 2;
        adpcm.extension = {0xAB, 0xCD};
        WaveBuilder b;
        b.Format(adpcm).Data(data);
        add("NonPcmExtension2", b.Build(), Whole(b, adpcm, 2, data));
    }
    {
        // Float with its extension size at the end of the source: nothing
        // follows the 16 bytes to read it from.
        const FormatFields bare = WithTag(Pcm(1, 22050, 32), 3);
        add("NonPcm16AtSourceEnd", WaveBuilder().Format(bare).Build(), std::nullopt);
    }
    {
        FormatFields big = WithTag(pcm, 0x55);
        // 256 bytes are claimed, but behind the size field the source holds only 4 of extension, 8
        // of data header and 100 of samples, 112 in all.
        big.extension_size = 0x100;
        big.extension = Pattern(4);
        WaveBuilder b;
        b.Format(big).Data(data);
        // The extension read runs on past the chunk, short, and that is no failure.
        add("ExtensionLongerThanSource", b.Build(), Whole(b, big, 0x100, data));
    }
    // Order matters: a data chunk that comes before `fmt ` does not count, even though both are
    // present.
    add("DataBeforeFmt", WaveBuilder().Data(data).Format(pcm).Build(), std::nullopt);
    // A data size of 0 fails the open, so a reader that opened has at least one declared byte of
    // data.
    add("EmptyData", WaveBuilder().Format(pcm).Data({}).Build(), std::nullopt);
    add("NoFmt", WaveBuilder().Chunk("fact", Pattern(4)).Data(data).Build(), std::nullopt);
    add("NoData", WaveBuilder().Format(pcm).Chunk("fact", Pattern(4)).Build(), std::nullopt);
    add("FormAvi", WaveBuilder().FormType("AVI ").Format(pcm).Data(data).Build(), std::nullopt);
    add("RifxId", WaveBuilder().RiffId("RIFX").Format(pcm).Data(data).Build(), std::nullopt);
    add("NotRiff", Pattern(64), std::nullopt);
    add("Empty", Bytes{}, std::nullopt);
    {
        // The WAVE form is found after a RIFF chunk of another form.
        WaveBuilder wave;
        wave.Format(pcm).Data(data);
        // This first form takes 12 + 8 + 8 = 28 bytes, so the samples of the second land at 28 +
        // 44 = 72.
        Bytes image = WaveBuilder().FormType("AVI ").Chunk("avih", Pattern(8)).Build();
        const std::size_t first = image.size();
        const Bytes second = wave.Build();
        image.insert(image.end(), second.begin(), second.end());
        Opened opened = Whole(wave, pcm, 0, data);
        opened.data_offset += static_cast<std::int32_t>(first);
        add("WaveAfterAnotherForm", std::move(image), opened);
    }
    {
        WaveBuilder b;
        // Three bytes of junk and one of padding keep the data header on an even offset; the
        // samples start at 36 + 8 + 4 + 8 = 56.
        b.Format(pcm).Chunk("junk", Pattern(3)).Data(data);
        add("OddChunkPadded", b.Build(), Whole(b, pcm, 0, data));
    }
    {
        // A writer that left out the pad byte: the search steps one byte past
        // the data header and never finds it.
        WaveBuilder b;
        b.Format(pcm).Chunk("junk", Pattern(3)).WithoutPad().Data(data);
        // The data header starts at 36 + 8 + 3 = 47, but the odd size is rounded up and the search
        // looks at 48.
        add("OddChunkUnpadded", b.Build(), std::nullopt);
    }
    {
        WaveBuilder b;
        b.Format(pcm);
        // The data end up 800000 bytes further on. A search that recursed for each chunk, or gave
        // up after some number of them, would show here.
        for (int i = 0; i < 100000; ++i) b.Chunk("junk", {});
        b.Data(data);
        add("ManyEmptyChunksBeforeData", b.Build(), Whole(b, pcm, 0, data));
    }
    {
        WaveBuilder b;
        b.Format(pcm).Data(data);
        const std::size_t body = b.BodyOffset("data");
        Opened opened = Whole(b, pcm, 0, data);
        // The read asks for the declared 100 bytes and gets the 40 that are left. The open does
        // not fail over this, and `data_size` stays at 100.
        opened.read_result = 40;
        opened.read_bytes.resize(40);
        add("CutInsideData", b.BuildTruncated(body + 40), opened);
        // Even with no sample present the data header is enough to open; the first read then
        // transfers 0 bytes.
        add("CutAfterDataHeader", b.BuildTruncated(body),
            Opened{Record(pcm, 0), static_cast<std::int32_t>(body), 100, 100, 0, {}});
        // From here on the cuts fall before the end of the data header, at offsets 42, 36, 28, 17,
        // 12 and 6, and each one makes the open fail.
        add("CutInsideDataHeader", b.BuildTruncated(body - 2), std::nullopt);
        add("CutAfterFmt", b.BuildTruncated(b.HeaderOffset("data")), std::nullopt);
        add("CutInsideFmt", b.BuildTruncated(b.BodyOffset("fmt ") + 8), std::nullopt);
        add("CutInsideFmtHeader", b.BuildTruncated(b.BodyOffset("fmt ") - 3), std::nullopt);
        add("CutAfterRiffHeader", b.BuildTruncated(12), std::nullopt);
        add("CutInsideRiffHeader", b.BuildTruncated(6), std::nullopt);
    }
    {
        // The ascent lands far past the source, where no data chunk can be.
        add("FmtSizeNear4GiB", WaveBuilder().Format(pcm).DeclaredSize(0xFFFFFFF0).Data(data).Build(),
            std::nullopt);
    }
    {
        // data_offset + data_size wraps in 32 bits, to below the data start:
        // every read is refused.
        WaveBuilder b;
        // 44 + 0xFFFFFFF0 wraps to 28, which lies below the data start at 44, so the bytes left
        // come out negative. The read asks for 4096 because a buffer of the declared size is out
        // of the question.
        b.Format(pcm).Data(data).DeclaredSize(0xFFFFFFF0);
        add("DataSizeNear4GiB", b.Build(),
            Opened{Record(pcm, 0), static_cast<std::int32_t>(b.BodyOffset("data")), 0xFFFFFFF0, 4096, -1, {}});
    }
    {
        WaveBuilder b;
        // 44 + 0x7FFF0000 still fits a signed 32-bit position, so this size is accepted and the
        // read ends where the source does, after 100 bytes.
        b.Format(pcm).Data(data).DeclaredSize(0x7FFF0000);
        add("DataClaims2GiB", b.Build(),
            Opened{Record(pcm, 0), static_cast<std::int32_t>(b.BodyOffset("data")), 0x7FFF0000, 4096, 100, data});
    }
    {
        // The RIFF chunk ends after `fmt `: the data chunk behind it is not searched.
        const std::size_t fmt_chunk = 8 + 16;
        // The RIFF size counts the 4 bytes of form type and the 24 of the `fmt ` chunk, so the
        // RIFF chunk ends at offset 36, right where the data header begins.
        add("RiffEndsBeforeData",
            WaveBuilder().Format(pcm).Data(data).RiffSize(static_cast<std::uint32_t>(4 + fmt_chunk)).Build(),
            std::nullopt);
#if !defined(ZARNDSND_UNDER_WINE)
        // Wine's multimedia I/O finds no chunk inside a RIFF chunk whose end
        // lies past 4 GiB.
        WaveBuilder b;
        b.Format(pcm).Data(data).RiffSize(0xFFFFFFFF);
        // An overlong RIFF size does no harm elsewhere: the data chunk lies inside both the
        // claimed range and the source.
        add("RiffSizeNear4GiB", b.Build(), Whole(b, pcm, 0, data));
#endif
    }
    // The junk chunk claims 4096 bytes but holds 8, so stepping over it leads past the real data
    // header and beyond the end of the source.
    add("ChunkRunsPastRiff",
        WaveBuilder().Format(pcm).Chunk("junk", Pattern(8)).DeclaredSize(0x1000).Data(data).Build(),
        std::nullopt);
    return cases;
}

// Prints the name alone; gtest's default for such a struct would be a dump of its bytes.
void PrintTo(const ReaderCase& test, std::ostream* out) { *out << test.name; }

class WaveReaderCases : public ::testing::TestWithParam<std::tuple<ReaderCase, Source>> {};

TEST_P(WaveReaderCases, OpensAndReadsAsStated) {
    const auto& [test, source] = GetParam();
    // Declared before the reader and therefore destroyed after it, so the file or memory is still
    // there when the reader closes.
    SourceHolder holder;
    WaveReader reader;
    const int opened = holder.Open(reader, source, test.image);
    // A failed open has to leave the reader just as Close does, with nothing held and no
    // half-filled fields, wherever in the image it gave up.
    if (!test.opened) {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(reader.file, nullptr);
        EXPECT_EQ(reader.format, nullptr);
        EXPECT_EQ(reader.state, -1);
        EXPECT_EQ(reader.data_offset, -1);
        EXPECT_EQ(reader.data_size, 0u);
        return;
    }
    const Opened& expected = *test.opened;
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(reader.state, 0);
    EXPECT_EQ(reader.data_offset, expected.data_offset);
    EXPECT_EQ(reader.data_size, expected.data_size);

    Bytes record(18);
    ASSERT_EQ(reader.GetFormat(record.data(), 18), 1);
    EXPECT_EQ(record, expected.record);

    Bytes buffer(static_cast<std::size_t>(expected.read_count));
    const LONG read = reader.Read(buffer.data(), expected.read_count);
    EXPECT_EQ(read, expected.read_result);
    // On 0 or -1 the buffer has no defined content to compare. Otherwise it is cut to the bytes
    // transferred, since 4096 may have been asked for and 100 delivered.
    if (read > 0) {
        buffer.resize(static_cast<std::size_t>(read));
        EXPECT_EQ(buffer, expected.read_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, WaveReaderCases,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Source::File, Source::Memory)),
                         [](const auto& info) {
                             // gtest needs unique names made of letters, digits or underscores,
                             // which the names given in Cases() must respect.
                             return std::get<0>(info.param).name + SourceName(std::get<1>(info.param));
                         });

// The rest runs on one well-formed image per source.
class WaveReaderTest : public ::testing::TestWithParam<Source> {
protected:
#if !defined(_WIN32)
    // Failures are cleared on both sides of a test, so one armed but not used up cannot reach the
    // next.
    void SetUp() override { seams::ClearFailures(); }
    void TearDown() override { seams::ClearFailures(); }
#endif

    int Open(WaveReader& reader, const Bytes& image) { return holder_.Open(reader, GetParam(), image); }
    int OpenStandard(WaveReader& reader) { return Open(reader, WaveBuilder().Format(format_).Data(data_).Build()); }

    const FormatFields format_ = Pcm(2, 11025, 16);
    const Bytes data_ = Pattern(100, 7);

private:
    // A member, so it outlives the readers that the test bodies declare as locals.
    SourceHolder holder_;
};

TEST_P(WaveReaderTest, ReadAtTheEndTransfersNothingAndRewinds) {
    WaveReader reader;
    ASSERT_EQ(OpenStandard(reader), 1);
    Bytes buffer(100);
    EXPECT_EQ(reader.Read(buffer.data(), 100), 100);
    EXPECT_EQ(buffer, data_);
    // At the end of the data a read returns 0 and moves the position back to the data start, so
    // the next one begins again with the first byte.
    EXPECT_EQ(reader.Read(buffer.data(), 100), 0);
    // Wiped so that the bytes left over from the first read cannot pass for the second.
    buffer.assign(100, 0);
    EXPECT_EQ(reader.Read(buffer.data(), 100), 100);
    EXPECT_EQ(buffer, data_);
}

TEST_P(WaveReaderTest, PiecewiseReadsStopAtTheDataEnd) {
    WaveReader reader;
    ASSERT_EQ(OpenStandard(reader), 1);
    Bytes all;
    // 30 is no multiple of the 4-byte frame of 16-bit stereo: the reader counts bytes and does not
    // round to frames. The last piece is 100 - 90 = 10.
    for (LONG expected : {30, 30, 30, 10}) {
        Bytes piece(30);
        ASSERT_EQ(reader.Read(piece.data(), 30), expected);
        all.insert(all.end(), piece.begin(), piece.begin() + expected);
    }
    EXPECT_EQ(all, data_);
    Bytes piece(30);
    EXPECT_EQ(reader.Read(piece.data(), 30), 0);
    EXPECT_EQ(reader.Read(piece.data(), 30), 30);
    EXPECT_EQ(piece, Bytes(data_.begin(), data_.begin() + 30));
}

TEST_P(WaveReaderTest, SeekIsRelativeToTheData) {
    WaveReader reader;
    ASSERT_EQ(OpenStandard(reader), 1);
    // Origin 0 counts from the data start, 1 from the current position and 2 backwards from the
    // data end, so Seek(1, 2) gives 100 - 1 = 99. Results are relative to the data start as well.
    EXPECT_EQ(reader.Seek(10, 0), 10);
    EXPECT_EQ(reader.Seek(5, 1), 15);
    EXPECT_EQ(reader.Seek(-15, 1), 0);
    EXPECT_EQ(reader.Seek(0, 2), 100);  // the data end itself is a valid position
    EXPECT_EQ(reader.Seek(1, 2), 99);
    // Checks that the source itself moved and not just the number returned: the one byte left is
    // the last sample byte.
    Bytes byte(1);
    EXPECT_EQ(reader.Read(byte.data(), 1), 1);
    EXPECT_EQ(byte[0], data_[99]);
    EXPECT_EQ(reader.Seek(0, 3), -1);
    EXPECT_EQ(reader.Seek(-1, 0), -1);
    // Backwards from the end by -1 means position 101, one past the last valid one.
    EXPECT_EQ(reader.Seek(-1, 2), -1);
    // Landing outside is not undone. Past the end, the next read asks for a
    // negative count, which fails, and rewinds.
    EXPECT_EQ(reader.Seek(101, 0), -1);
    Bytes buffer(100);
#if defined(ZARNDSND_UNDER_WINE)
    // Wine's memory files refuse a seek past their end and stay where they were.
    if (GetParam() == Source::File)
#endif
    {
        // At position 101 the bytes left are 100 - 101 = -1. The read fails but still rewinds, so
        // the one after it gets all 100.
        EXPECT_EQ(reader.Read(buffer.data(), 100), -1);
        EXPECT_EQ(reader.Read(buffer.data(), 100), 100);
    }
    // Offsets that no LONG position can reach.
    EXPECT_EQ(reader.Seek(0x7FFFFFFF, 0), -1);
    // The lowest LONG is spelled as a subtraction because the literal 0x80000000 would be
    // unsigned. Taking it away from the data end adds 2^31, which is out of range.
    EXPECT_EQ(reader.Seek(-0x7FFFFFFF - 1, 2), -1);
    EXPECT_EQ(reader.Seek(0x7FFFFFFF, 1), -1);
}

TEST_P(WaveReaderTest, ReadCountsThatOverflowStayWithinTheData) {
    WaveReader reader;
    // The LIST chunk puts more bytes behind the data, so a read that is not held to the data size
    // would return more than 100.
    ASSERT_EQ(Open(reader, WaveBuilder().Format(format_).Data(data_).Chunk("LIST", Pattern(64)).Build()), 1);
    Bytes buffer(100);
    // Position plus count overflows 32 bits here; the limit has to come out as the 100 bytes left
    // all the same.
    EXPECT_EQ(reader.Read(buffer.data(), 0x7FFFFFFF), 100);
    EXPECT_EQ(reader.Read(buffer.data(), -1), -1);
}

TEST_P(WaveReaderTest, GetFormatClearsTheRestAndNeedsEighteenBytes) {
    WaveReader reader;
    // The tag must not be PCM, because for PCM the reader does not take an extension.
    FormatFields extended = WithTag(format_, 0x11);
    extended.extension_size = 4;
    extended.extension = {1, 2, 3, 4};
    ASSERT_EQ(Open(reader, WaveBuilder().Format(extended).Data(data_).Build()), 1);
    ASSERT_NE(reader.format, nullptr);
    EXPECT_EQ(reader.format->cbSize, 4);
    // The reader's own block keeps the extension right behind the 18 fixed bytes, although
    // GetFormat does not hand it out.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(reader.format) + 18, extended.extension.data(), 4),
              0);

    Bytes out(17, 0xEE);
    // One byte short of the record is refused, and the caller's buffer is left untouched.
    EXPECT_EQ(reader.GetFormat(out.data(), 17), 0);
    EXPECT_EQ(out, Bytes(17, 0xEE));
    out.assign(24, 0xEE);
    ASSERT_EQ(reader.GetFormat(out.data(), 24), 1);
    // The extension size still says 4 although the six bytes behind the record are zero, so
    // callers cannot rely on it to find extension bytes in the copy.
    Bytes expected = Record(extended, 4);
    expected.resize(24, 0);  // never the extension bytes
    EXPECT_EQ(out, expected);
}

// The counts and the failed allocation come from the Linux platform layer's
// seams; on Windows the system's calls are neither counted nor failed.
TEST_P(WaveReaderTest, CloseResetsEverythingAndRepeats) {
#if !defined(_WIN32)
    // The counters keep running across tests, so only differences between two snapshots mean
    // anything.
    const seams::Counts before = seams::GetCounts();
#endif
    {
        // The block ends the reader's life before the second snapshot, so the destructor's work is
        // counted too.
        WaveReader reader;
        ASSERT_EQ(OpenStandard(reader), 1);
        EXPECT_EQ(reader.Close(), 1);
        EXPECT_EQ(reader.file, nullptr);
        EXPECT_EQ(reader.format, nullptr);
        EXPECT_EQ(reader.state, -1);
        EXPECT_EQ(reader.data_offset, -1);
        EXPECT_EQ(reader.data_size, 0u);
        // Closing again succeeds and does nothing; the counts below would be 2 if it, or the
        // destructor, released something twice.
        EXPECT_EQ(reader.Close(), 1);
        Bytes buffer(10);
        EXPECT_EQ(reader.Read(buffer.data(), 10), -1);
        EXPECT_EQ(reader.GetFormat(buffer.data(), 10), 0);
    }
#if !defined(_WIN32)
    const seams::Counts after = seams::GetCounts();
    // This holds for the memory source as well, since opening an image counts as one opened file.
    EXPECT_EQ(after.files_opened - before.files_opened, 1);
    EXPECT_EQ(after.files_closed - before.files_closed, 1);
    EXPECT_EQ(after.blocks_allocated - before.blocks_allocated, 1);
    EXPECT_EQ(after.blocks_freed - before.blocks_freed, 1);
#endif
}

#if !defined(_WIN32)
TEST_P(WaveReaderTest, FailuresBeforeTheFormatFreeNothing) {
    const seams::Counts before = seams::GetCounts();
    {
        WaveReader reader;
        // With no `fmt ` chunk the open gives up before it allocates the format block, so there is
        // nothing to free, but the source must still be closed.
        EXPECT_EQ(Open(reader, WaveBuilder().Data(data_).Build()), 0);
    }
    const seams::Counts after = seams::GetCounts();
    EXPECT_EQ(after.blocks_allocated, before.blocks_allocated);
    EXPECT_EQ(after.blocks_freed, before.blocks_freed);
    EXPECT_EQ(after.files_closed - before.files_closed, after.files_opened - before.files_opened);
}

TEST_P(WaveReaderTest, FailuresAfterTheFormatFreeIt) {
    const seams::Counts before = seams::GetCounts();
    {
        WaveReader reader;
        // Empty data is found out only after the format was read, so by then one block exists that
        // the failed open has to give back.
        EXPECT_EQ(Open(reader, WaveBuilder().Format(format_).Data({}).Build()), 0);
        EXPECT_EQ(reader.format, nullptr);
    }
    const seams::Counts after = seams::GetCounts();
    EXPECT_EQ(after.blocks_allocated - before.blocks_allocated, 1);
    EXPECT_EQ(after.blocks_freed - before.blocks_freed, 1);
    EXPECT_EQ(after.files_closed - before.files_closed, 1);
}

TEST_P(WaveReaderTest, NoMemoryForTheFormatFailsTheOpen) {
    const seams::Counts before = seams::GetCounts();
    // Armed after the snapshot and before the open, so the allocation it hits is the one for the
    // format block.
    seams::FailGlobalAlloc();
    {
        WaveReader reader;
        EXPECT_EQ(OpenStandard(reader), 0);
        EXPECT_EQ(reader.file, nullptr);
    }
    const seams::Counts after = seams::GetCounts();
    // The refused allocation is not counted as a block, but the source was already open by then
    // and has to be closed once.
    EXPECT_EQ(after.blocks_allocated, before.blocks_allocated);
    EXPECT_EQ(after.files_closed - before.files_closed, 1);
}
#endif

INSTANTIATE_TEST_SUITE_P(Sources, WaveReaderTest, ::testing::Values(Source::File, Source::Memory),
                         [](const auto& info) { return SourceName(info.param); });

TEST(WaveReaderOpen, BadPathsFailWithoutOpeningAnything) {
#if !defined(_WIN32)
    const seams::Counts before = seams::GetCounts();
#endif
    TempDirectory directory;
    // The cast gives every element the type const char*; a bare nullptr among them would keep the
    // list's type from being deduced.
    for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/zarndsnd.wav",
                             directory.path().c_str()}) {
        WaveReader reader;
        // A null char pointer must not be streamed, hence the substitute text.
        EXPECT_EQ(reader.OpenFile(path), 0) << (path ? path : "(null)");
        EXPECT_EQ(reader.file, nullptr);
    }
#if !defined(_WIN32)
    const seams::Counts after = seams::GetCounts();
    // A directory is in the list too, so it must be turned down without being counted as an opened
    // file.
    EXPECT_EQ(after.files_opened, before.files_opened);
    EXPECT_EQ(after.blocks_freed, before.blocks_freed);
#endif
}

TEST(WaveReaderOpen, BadMemoryImagesFail) {
    const Bytes image = WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(8)).Build();
    WaveReader null_image;
    // A positive size does not make up for a null pointer.
    EXPECT_EQ(null_image.OpenMemory(nullptr, 100), 0);
    WaveReader negative;
    EXPECT_EQ(negative.OpenMemory(image.data(), -1), 0);
    WaveReader empty;
    EXPECT_EQ(empty.OpenMemory(image.data(), 0), 0);
    // The image size given, not the buffer behind it, bounds the source.
    WaveReader shorter;
    // The image is 44 + 8 = 52 bytes, so 44 are announced: the header is complete and the open
    // succeeds. The 8 sample bytes do exist in the buffer, so a read returning them would have
    // gone past the given size.
    EXPECT_EQ(shorter.OpenMemory(image.data(), static_cast<LONG>(image.size() - 8)), 1);
    Bytes buffer(8);
    EXPECT_EQ(shorter.Read(buffer.data(), 8), 0);
}

}  // namespace
}  // namespace zarndsnd::testing
