/*
 * Builds devices and buffers for the engine tests, turns float samples into bytes and advances
 * playback by hand. Samples go through Encode, MakeBuffer and Fill, which MakeFilledBuffer chains;
 * once the test has called Play, Render pulls mixed output that LargestStep can measure. Nothing
 * is kept between calls, and the caller owns each device and buffer returned. Failures are
 * reported through gtest but do not end the calling test, so a pointer may need a check before
 * use.
 */
#include "engine_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {

Device MakeDevice(const OutputChoice& choice) {
    LPDIRECTSOUND device = nullptr;
    EXPECT_EQ(CreateDirectSound(choice, &device), DS_OK);
    return Device(device);
}

WAVEFORMATEX Format(SampleKind kind, WORD channels, DWORD rate) {
    // S32 and F32 both come out as 32 bits, so only the format tag below tells them apart.
    const WORD bits = kind == SampleKind::U8 ? 8 : kind == SampleKind::S16 ? 16 : kind == SampleKind::S24 ? 24 : 32;
    WAVEFORMATEX format{};
    format.wFormatTag = kind == SampleKind::F32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    // Bytes per frame: stereo S24 gives 2 * 24 / 8 = 6, and at 48000 Hz the byte rate is then
    // 288000.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = bits;
    return format;
}

Buffer MakeBuffer(IDirectSound* device, const WAVEFORMATEX& format, DWORD bytes) {
    // The description takes a non-const pointer, so it gets a local copy and the caller's format
    // stays untouched.
    WAVEFORMATEX copy = format;
    DSBUFFERDESC description{};
    description.dwSize = 20;
    description.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &copy;
    LPDIRECTSOUNDBUFFER buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
    return Buffer(buffer);
}

std::vector<std::uint8_t> Encode(const std::vector<float>& samples, SampleKind kind) {
    std::vector<std::uint8_t> bytes;
    // Writes the low `width` bytes, lowest first. A negative sample arrives in two's complement,
    // so cutting it to width keeps its value: -1 as S24 becomes FF FF FF.
    auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (float sample : samples) {
        // Double, because a float cannot hold the S32 limit 2147483647 exactly.
        const double v = std::clamp<double>(sample, -1.0, 1.0);
        switch (kind) {
        // Unsigned with silence at 128: -1.0 gives 0 and +1.0 is capped at 127 + 128 = 255.
        case SampleKind::U8: put(static_cast<std::uint32_t>(std::lround(std::min(v * 128.0, 127.0) + 128)), 1); break;
        // +1.0 scales to 32768, one more than the type holds, hence the cap; -1.0 fits exactly as
        // -32768.
        case SampleKind::S16: put(static_cast<std::uint32_t>(std::lround(std::min(v * 32768.0, 32767.0))), 2); break;
        case SampleKind::S24: put(static_cast<std::uint32_t>(std::lround(std::min(v * 8388608.0, 8388607.0))), 3); break;
        case SampleKind::S32:
            put(static_cast<std::uint32_t>(std::llround(std::min(v * 2147483648.0, 2147483647.0))), 4);
            break;
        case SampleKind::F32: {
            std::uint32_t bits;
            // Takes the raw `sample`, not the clamped `v`, so floats beyond full scale reach the
            // mixer unchanged.
            std::memcpy(&bits, &sample, 4);
            put(bits, 4);
            break;
        }
        }
    }
    return bytes;
}

void Fill(IDirectSoundBuffer* buffer, const std::vector<std::uint8_t>& bytes) {
    void* first = nullptr;
    void* second = nullptr;
    DWORD first_bytes = 0;
    DWORD second_bytes = 0;
    // A fatal assertion leaves only this function; the caller carries on with whatever the buffer
    // held.
    ASSERT_EQ(buffer->Lock(0, static_cast<DWORD>(bytes.size()), &first, &first_bytes, &second, &second_bytes, 0),
              DS_OK);
    // A lock from offset 0 that fits the buffer does not wrap, so there is one region to copy.
    ASSERT_EQ(second, nullptr);
    std::memcpy(first, bytes.data(), first_bytes);
    ASSERT_EQ(buffer->Unlock(first, first_bytes, second, second_bytes), DS_OK);
}

Buffer MakeFilledBuffer(IDirectSound* device, SampleKind kind, WORD channels, DWORD rate,
                        const std::vector<float>& samples) {
    const std::vector<std::uint8_t> bytes = Encode(samples, kind);
    // Sized to exactly the encoded bytes, so a looping buffer wraps straight from the last sample
    // to the first.
    Buffer buffer = MakeBuffer(device, Format(kind, channels, rate), static_cast<DWORD>(bytes.size()));
    if (buffer) Fill(buffer.get(), bytes);
    return buffer;
}

std::vector<std::int16_t> Render(IDirectSound* device, std::uint32_t frames) {
    std::vector<std::int16_t> out(2 * std::size_t{frames});
    EXPECT_TRUE(seams::RenderDevice(device, out.data(), frames));
    return out;
}

std::vector<float> Sine(double hz, double rate, double amplitude, std::uint32_t frames, int channels) {
    std::vector<float> samples;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The phase comes from the frame index instead of a running sum, so rounding errors do not
        // build up over long signals.
        const float value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

DWORD PlayCursor(IDirectSoundBuffer* buffer) {
    // Preset to an impossible position, so that a call which leaves it unset is not taken for a
    // cursor at 0. The result is in bytes, not frames.
    DWORD play = 0xFFFFFFFF;
    DWORD write = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    return play;
}

DWORD Status(IDirectSoundBuffer* buffer) {
    DWORD status = 0xFFFFFFFF;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    return status;
}

int LargestStep(const std::vector<std::int16_t>& frames, int channel, std::size_t from) {
    int largest = 0;
    // The first pair compared is `from` and `from + 1`. The subtraction is done in int, so a swing
    // from -32768 to 32767 does not overflow; fewer than two frames give 0.
    for (std::size_t i = from + 1; 2 * i + 1 < frames.size(); ++i)
        largest = std::max(largest, std::abs(frames[2 * i + channel] - frames[2 * (i - 1) + channel]));
    return largest;
}

}  // namespace zarndsnd::engine::testing
