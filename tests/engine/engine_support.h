// Device objects and buffers of the Linux engine, built for tests: released
// automatically, filled from float samples in any format the engine plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/linux/engine/buffer_format.h"
#include "platform/linux/engine/output_choice.h"

namespace zarndsnd::engine::testing {

struct Releaser {
    template <typename T>
    void operator()(T* object) const {
        object->Release();
    }
};
using Device = std::unique_ptr<IDirectSound, Releaser>;
using Buffer = std::unique_ptr<IDirectSoundBuffer, Releaser>;

// A device object on `choice` (the null output by default); fails the test
// when it cannot be made.
Device MakeDevice(const OutputChoice& choice = OutputChoice{OutputChoice::Kind::Null, {}});

WAVEFORMATEX Format(SampleKind kind, WORD channels, DWORD rate);

// A secondary buffer with all three controls; null (and a test failure) when
// the engine refuses it.
Buffer MakeBuffer(IDirectSound* device, const WAVEFORMATEX& format, DWORD bytes);

// `samples` (interleaved, full scale ±1) in the sample format `kind`.
std::vector<std::uint8_t> Encode(const std::vector<float>& samples, SampleKind kind);

// Writes `bytes` into the buffer from offset 0 through Lock and Unlock.
void Fill(IDirectSoundBuffer* buffer, const std::vector<std::uint8_t>& bytes);

// A buffer holding `samples` (interleaved) in `kind`, `channels` wide.
Buffer MakeFilledBuffer(IDirectSound* device, SampleKind kind, WORD channels, DWORD rate,
                        const std::vector<float>& samples);

// Mixes `frames` frames of a device without a mixing thread.
std::vector<std::int16_t> Render(IDirectSound* device, std::uint32_t frames);

// `frames` frames of a sine, interleaved over `channels`.
std::vector<float> Sine(double hz, double rate, double amplitude, std::uint32_t frames, int channels);

DWORD PlayCursor(IDirectSoundBuffer* buffer);
DWORD Status(IDirectSoundBuffer* buffer);

// The largest difference between neighbouring frames of one channel.
int LargestStep(const std::vector<std::int16_t>& frames, int channel, std::size_t from = 0);

}  // namespace zarndsnd::engine::testing
