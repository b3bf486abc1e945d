/*
 * Creates device objects on a chosen output and fills sound buffers on them with repeatable noise
 * for the benchmarks. The null device goes through the same path as a named one, and the buffers
 * are created, locked, written and unlocked in turn on the device passed in. Nothing is released
 * here: the caller owns the device and the buffers returned.
 */
#include "engine_buffers.h"

#include <cstring>
#include <optional>
#include <random>

#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/output_choice.h"

namespace zarndsnd::bench {

IDirectSound* MakeNullDevice() { return MakeDevice("null"); }

IDirectSound* MakeDevice(const char* output) {
    const std::optional<engine::OutputChoice> choice = engine::ParseOutputChoice(output);
    LPDIRECTSOUND device = nullptr;
    if (choice) engine::CreateDirectSound(*choice, &device);
    return device;
}

// The generator's seed is fixed, so equal arguments give equal noise on each run.
std::vector<IDirectSoundBuffer*> MakeNoiseBuffers(IDirectSound* device, int count, DWORD rate, std::uint32_t frames,
                                                  std::vector<std::vector<float>>* samples) {
    std::vector<IDirectSoundBuffer*> buffers;
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    for (int b = 0; b < count; ++b) {
        DSBUFFERDESC description{20, 0xE0, frames * 4, 0, &format};
        LPDIRECTSOUNDBUFFER buffer = nullptr;
        // A refused buffer ends the loop, so the result can hold fewer than `count`.
        if (device->CreateSoundBuffer(&description, &buffer, nullptr) != DS_OK) break;
        void* data = nullptr;
        DWORD bytes = 0;
        buffer->Lock(0, frames * 4, &data, &bytes, nullptr, nullptr, 0);
        std::vector<std::int16_t> values(2 * std::size_t{frames});
        for (std::int16_t& value : values) value = static_cast<std::int16_t>(noise(random));
        std::memcpy(data, values.data(), bytes);
        buffer->Unlock(data, bytes, nullptr, 0);
        if (samples != nullptr) {
            std::vector<float>& copy = samples->emplace_back();
            // 8000 becomes about 0.244.
            for (std::int16_t value : values) copy.push_back(value / 32768.0f);
        }
        buffers.push_back(buffer);
    }
    return buffers;
}

}  // namespace zarndsnd::bench
