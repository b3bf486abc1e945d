// The chunk I/O the reader stands on, over files and memory images alike.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "platform/chunk_io.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"

namespace zarndsnd::testing {
namespace {

// Where a test's bytes come from. Each parameterized test runs once for each value, so both
// sources must behave alike.
enum class Source { File, Memory };
std::string SourceName(Source source) { return source == Source::File ? "File" : "Memory"; }
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw value.
void PrintTo(Source source, std::ostream* out) { *out << SourceName(source); }

// The first character goes into the lowest byte, as a little-endian read of the four bytes gives
// it: "WAVE" becomes 0x45564157.
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kJunk = mmioFOURCC('j', 'u', 'n', 'k');

class ChunkIoTest : public ::testing::TestWithParam<Source> {
protected:
    // Runs before the members are destroyed, so the source is closed while the temporary file or
    // the memory behind it still exists. Tests therefore leave closing to the fixture.
    void TearDown() override {
        if (file_ != nullptr) {
            EXPECT_EQ(mmioClose(file_, 0), MMSYSERR_NOERROR);
        }
    }

    // Opens `image`, a file copy or an exactly sized memory copy.
    HMMIO Open(const Bytes& image) {
        if (GetParam() == Source::File) {
            temp_ = std::make_unique<TempFile>(image);
            file_ = mmioOpenA(const_cast<char*>(temp_->path().c_str()), nullptr, MMIO_READ);
        } else {
            // Exactly as large as the image, with no slack, so a read past the end leaves the
            // allocation and a memory checker can catch it.
            memory_ = std::make_unique<char[]>(image.size());
            std::memcpy(memory_.get(), image.data(), image.size());
            MMIOINFO info{};
            info.fccIOProc = FOURCC_MEM;
            info.pchBuffer = memory_.get();
            info.cchBuffer = static_cast<LONG>(image.size());
            file_ = mmioOpenA(nullptr, &info, MMIO_READ);
        }
        return file_;
    }

    // Descends into the RIFF chunk of form WAVE at the start of the source.
    static ::testing::AssertionResult EnterWave(HMMIO file, MMCKINFO* riff) {
        // A failed Open is reported here, so callers may pass its result on unchecked.
        if (file == nullptr) return ::testing::AssertionFailure() << "not open";
        *riff = MMCKINFO{};
        // MMIO_FINDRIFF looks for the form type given here, so it is set after the record is
        // cleared. Clearing also lets callers pass an uninitialised record.
        riff->fccType = kWave;
        const MMRESULT result = mmioDescend(file, riff, nullptr, MMIO_FINDRIFF);
        if (result != MMSYSERR_NOERROR) return ::testing::AssertionFailure() << "descend: " << result;
        return ::testing::AssertionSuccess();
    }

    HMMIO file_ = nullptr;

private:
    // These own what `file_` reads from and must outlive it; only the one that matches the
    // parameter is filled.
    std::unique_ptr<TempFile> temp_;
    std::unique_ptr<char[]> memory_;
};

TEST_P(ChunkIoTest, DescendFillsTheChunkRecord) {
    WaveBuilder builder;
    // The layout: `fmt ` header at 12 and body at 20 to 36, LIST header at 36 and body at 44, its
    // 7 bytes end at 51, one pad byte, then the data header at 52 and 10 bytes from 60 to 70.
    builder.Format(Pcm(1, 8000, 8)).Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 1, 2, 3}).Data(Pattern(10));
    HMMIO file = Open(builder.Build());
    ASSERT_NE(file, nullptr);

    MMCKINFO riff{};
    riff.fccType = kWave;
    ASSERT_EQ(mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    // The declared size leaves out the 8 header bytes: 70 - 8 = 62.
    EXPECT_EQ(riff.cksize, builder.Build().size() - 8);
    EXPECT_EQ(riff.fccType, kWave);
    EXPECT_EQ(riff.dwDataOffset, 8u);  // the form type counts as data
    // Descending into a RIFF or LIST chunk also passes the form type, so the position is 4 beyond
    // dwDataOffset, ready for the first inner chunk.
    EXPECT_EQ(mmioSeek(file, 0, SEEK_CUR), 12);

    // Without a flag the next chunk is taken, whatever it is.
    MMCKINFO chunk{};
    ASSERT_EQ(mmioDescend(file, &chunk, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.ckid, kFmt);
    EXPECT_EQ(chunk.cksize, 16u);
    EXPECT_EQ(chunk.dwDataOffset, 20u);
    // Moves from wherever the position is to the chunk's end, 20 + 16 = 36, where the next descend
    // finds the LIST header.
    ASSERT_EQ(mmioAscend(file, &chunk, 0), MMSYSERR_NOERROR);

    MMCKINFO list{};
    ASSERT_EQ(mmioDescend(file, &list, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(list.ckid, FOURCC_LIST);
    EXPECT_EQ(list.cksize, 7u);
    EXPECT_EQ(list.fccType, mmioFOURCC('I', 'N', 'F', 'O'));
    EXPECT_EQ(list.dwDataOffset, builder.BodyOffset("LIST"));
    EXPECT_EQ(mmioSeek(file, 0, SEEK_CUR), static_cast<LONG>(builder.BodyOffset("LIST") + 4));

    // Ascending passes the pad byte of the odd-sized list.
    ASSERT_EQ(mmioAscend(file, &list, 0), MMSYSERR_NOERROR);
    // The list ends at 44 + 7 = 51, and the pad byte moves the position on to 52.
    EXPECT_EQ(mmioSeek(file, 0, SEEK_CUR), static_cast<LONG>(builder.HeaderOffset("data")));
}

TEST_P(ChunkIoTest, SearchStaysInsideItsParent) {
    // data sits behind the list, not inside it.
    const Bytes list_body = [] {
        Bytes body{'a', 'd', 't', 'l'};
        const Bytes inner = Pattern(6);
        body.insert(body.end(), {'j', 'u', 'n', 'k', 6, 0, 0, 0});
        body.insert(body.end(), inner.begin(), inner.end());
        return body;
    }();
    // The list body takes 4 + 8 + 6 = 18 bytes, an even number, so no pad byte follows. It starts
    // at 20, which puts the data header at 38, exactly where the seek below goes.
    HMMIO file = Open(WaveBuilder().Chunk("LIST", list_body).Data(Pattern(4)).Build());
    MMCKINFO riff;
    ASSERT_TRUE(EnterWave(file, &riff));
    MMCKINFO list{};
    list.fccType = mmioFOURCC('a', 'd', 't', 'l');
    ASSERT_EQ(mmioDescend(file, &list, &riff, MMIO_FINDLIST), MMSYSERR_NOERROR);
    MMCKINFO chunk{};
    chunk.ckid = kData;
    // The list holds only a junk chunk. The search must stop at the list's end at 38 and not run
    // on into the data chunk that starts there.
    EXPECT_EQ(mmioDescend(file, &chunk, &list, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // Inside the RIFF chunk, from after the list, it is there.
    ASSERT_EQ(mmioSeek(file, static_cast<LONG>(list.dwDataOffset + list.cksize), SEEK_SET),
              static_cast<LONG>(list.dwDataOffset + list.cksize));
    ASSERT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 4u);
}

TEST_P(ChunkIoTest, SearchOverManyEmptyChunksFindsTheLast) {
    WaveBuilder builder;
    // Each empty chunk is a bare 8-byte header, so the data body starts at 12 + 800000 + 8 =
    // 800020. A search that went one call deeper for each chunk would nest 100000 levels here.
    for (int i = 0; i < 100000; ++i) builder.Chunk("junk", {});
    builder.Data(Pattern(4));
    HMMIO file = Open(builder.Build());
    MMCKINFO riff;
    ASSERT_TRUE(EnterWave(file, &riff));
    MMCKINFO chunk{};
    chunk.ckid = kData;
    ASSERT_EQ(mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.dwDataOffset, builder.BodyOffset("data"));
}

TEST_P(ChunkIoTest, ChunksClaimingMoreThanTheSourceAreEnteredButNotReadPast) {
    WaveBuilder builder;
    builder.Chunk("junk", Pattern(10)).DeclaredSize(0xFFFFFFFF);
    const Bytes image = builder.Build();
    HMMIO file = Open(image);
    MMCKINFO riff;
    ASSERT_TRUE(EnterWave(file, &riff));
    MMCKINFO junk{};
    junk.ckid = kJunk;
    ASSERT_EQ(mmioDescend(file, &junk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    // The size is passed on as declared, not trimmed to the 10 bytes present, so callers must not
    // size a buffer by it unchecked.
    EXPECT_EQ(junk.cksize, 0xFFFFFFFFu);
    char buffer[64];
    // Reads are bounded by the source and not by the declared size: 64 bytes are asked for, 10 are
    // there, and then none.
    EXPECT_EQ(mmioRead(file, buffer, sizeof buffer), 10);
    EXPECT_EQ(mmioRead(file, buffer, sizeof buffer), 0);
    // Its end lies beyond any LONG position; what follows it is nothing.
    ASSERT_EQ(mmioAscend(file, &junk, 0), MMSYSERR_NOERROR);
    // The end works out to 20 + 4294967295, far above the largest LONG, 2147483647. Ascending
    // still succeeds, but the position cannot be reported and comes back as -1.
    EXPECT_EQ(mmioSeek(file, 0, SEEK_CUR), -1);
    EXPECT_EQ(mmioRead(file, buffer, sizeof buffer), 0);
    MMCKINFO next{};
    // With no parent given, only the end of the source limits the search.
    EXPECT_EQ(mmioDescend(file, &next, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
    // A seek from the end does not depend on the current position, so it brings the source back
    // into range, at 12 + 8 + 10 = 30.
    EXPECT_EQ(mmioSeek(file, 0, SEEK_END), static_cast<LONG>(image.size()));
}

TEST_P(ChunkIoTest, SeekReportsAbsolutePositions) {
    const Bytes image = Pattern(100);
    HMMIO file = Open(image);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(mmioSeek(file, 10, SEEK_SET), 10);
    EXPECT_EQ(mmioSeek(file, 5, SEEK_CUR), 15);
    EXPECT_EQ(mmioSeek(file, -10, SEEK_END), 90);
    char byte = 0;
    EXPECT_EQ(mmioRead(file, &byte, 1), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(byte), image[90]);
    EXPECT_EQ(mmioSeek(file, -1, SEEK_SET), -1);
    // Still 91: the seek to 90 plus the one byte read.
    EXPECT_EQ(mmioSeek(file, 0, SEEK_CUR), 91);  // a failed seek does not move
    // 100 + 2147483647 does not fit a LONG; it must be refused, not wrapped round to a negative
    // position.
    EXPECT_EQ(mmioSeek(file, 0x7FFFFFFF, SEEK_END), -1);
    // 7 is none of the three seek origins.
    EXPECT_EQ(mmioSeek(file, 0, 7), -1);
    // Past the end is a place to be, with nothing to read.
    EXPECT_EQ(mmioSeek(file, 10, SEEK_END), 110);
    EXPECT_EQ(mmioRead(file, &byte, 1), 0);
}

TEST_P(ChunkIoTest, ReadsReturnWhatTheyTransfer) {
    // Spans several internal buffers, read in uneven pieces.
    const Bytes image = Pattern(100000, 3);
    HMMIO file = Open(image);
    ASSERT_NE(file, nullptr);
    Bytes read;
    // The first six pieces add up to 82778. The read of 20000 then gets only the remaining 17222,
    // and the last one gets 0, so short and empty reads are covered too.
    for (LONG piece : {1, 7, 16383, 16384, 50000, 3, 20000, 30000}) {
        Bytes buffer(static_cast<std::size_t>(piece));
        const LONG got = mmioRead(file, reinterpret_cast<char*>(buffer.data()), piece);
        // Checked before the insert, because a result of -1 would put the end of the copied range
        // before its start.
        ASSERT_GE(got, 0);
        read.insert(read.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(read, image);
    char buffer[8];
    EXPECT_EQ(mmioRead(file, buffer, sizeof buffer), 0);
    // A negative count is an error and gives -1, while a count of zero is a valid read that
    // transfers nothing.
    EXPECT_EQ(mmioRead(file, buffer, -1), -1);
    EXPECT_EQ(mmioRead(file, buffer, 0), 0);
    // Back into the middle: buffered bytes must follow the position.
    ASSERT_EQ(mmioSeek(file, 16380, SEEK_SET), 16380);
    // Reads 16380 to 16388, across the 16384 mark, after the source was read to its end.
    EXPECT_EQ(mmioRead(file, buffer, sizeof buffer), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(image.begin() + 16380, image.begin() + 16388));
}

INSTANTIATE_TEST_SUITE_P(Sources, ChunkIoTest, ::testing::Values(Source::File, Source::Memory),
                         [](const auto& info) { return SourceName(info.param); });

// Each refusal has a single cause: the address is missing, then the size is negative, then the
// mode is for writing. The open that succeeds afterwards uses the same record and shows that
// nothing else in it was at fault.
TEST(ChunkIoOpen, RefusesWhatItCannotReadSafely) {
    char image[16] = {};
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.cchBuffer = 16;
    EXPECT_EQ(mmioOpenA(nullptr, &info, MMIO_READ), nullptr);  // no address
    // A refused memory open also leaves an error code in the caller's record.
    EXPECT_NE(info.wErrorRet, MMSYSERR_NOERROR);
    info.pchBuffer = image;
    info.cchBuffer = -1;
    EXPECT_EQ(mmioOpenA(nullptr, &info, MMIO_READ), nullptr);
    info.cchBuffer = 16;
    EXPECT_EQ(mmioOpenA(nullptr, &info, 0x1 /* MMIO_WRITE */), nullptr);
    HMMIO file = mmioOpenA(nullptr, &info, MMIO_READ);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(mmioClose(file, 0), MMSYSERR_NOERROR);

    TempDirectory directory;
    // A directory has a valid path but no bytes to read, so it is refused like the missing file
    // below.
    EXPECT_EQ(mmioOpenA(const_cast<char*>(directory.path().c_str()), nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(mmioOpenA(const_cast<char*>(directory.File("missing.wav").c_str()), nullptr, MMIO_READ), nullptr);
    // With neither a path nor a record there is no source at all.
    EXPECT_EQ(mmioOpenA(nullptr, nullptr, MMIO_READ), nullptr);
}

}  // namespace
}  // namespace zarndsnd::testing
