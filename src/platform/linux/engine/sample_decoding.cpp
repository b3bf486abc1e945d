#include "platform/linux/engine/sample_decoding.h"

#include <algorithm>

namespace zarndsnd::engine {

namespace {

// Sample `index` (counted over all channels) of the samples at `base`. The
// buffer's memory is aligned and holds whole frames from its start, so
// every sample wider than a byte (but 24-bit ones) lies aligned and is read
// as its own type, which lets the compiler vectorize the loops below.
template <SampleKind K>
inline float Load(const std::uint8_t* base, std::size_t index) {
    if constexpr (K == SampleKind::U8) {
        return static_cast<float>(static_cast<int>(base[index]) - 128) * (1.0f / 128.0f);
    } else if constexpr (K == SampleKind::S16) {
        return static_cast<float>(reinterpret_cast<const std::int16_t*>(base)[index]) * (1.0f / 32768.0f);
    } else if constexpr (K == SampleKind::S24) {
        const std::uint8_t* p = base + 3 * index;
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16);
        return static_cast<float>(static_cast<std::int32_t>(bits << 8) >> 8) * (1.0f / 8388608.0f);
    } else if constexpr (K == SampleKind::S32) {
        return static_cast<float>(reinterpret_cast<const std::int32_t*>(base)[index]) * (1.0f / 2147483648.0f);
    } else {
        // Float data may hold anything; keep NaN and infinities out of the mix.
        const float v = reinterpret_cast<const float*>(base)[index];
        return std::min(std::max(v - v == 0.0f ? v : 0.0f, -16.0f), 16.0f);
    }
}

template <SampleKind K, std::uint32_t C>
void Decode(const std::uint8_t* __restrict source, std::uint32_t frames, float* __restrict left,
            float* __restrict right) {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = Load<K>(source, C * i);
        if constexpr (C == 2) right[i] = Load<K>(source, 2 * i + 1);
    }
}

template <SampleKind K, std::uint32_t C>
void Mix(const std::uint8_t* __restrict source, std::uint32_t frames, float gain_left, float gain_right,
         float* __restrict mix) {
    if constexpr (C == 2) {
        for (std::size_t i = 0; i < 2 * std::size_t{frames}; i += 2) {
            mix[i] += gain_left * Load<K>(source, i);
            mix[i + 1] += gain_right * Load<K>(source, i + 1);
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            const float value = Load<K>(source, i);
            mix[2 * i] += gain_left * value;
            mix[2 * i + 1] += gain_right * value;
        }
    }
}

// Calls `F<kind, channels>::Run(args...)` for the format's kind and channels.
template <template <SampleKind, std::uint32_t> class F, typename... Args>
void Dispatch(const BufferFormat& format, Args... args) {
    const bool stereo = format.channels == 2;
    switch (format.kind) {
    case SampleKind::U8:
        return stereo ? F<SampleKind::U8, 2>::Run(args...) : F<SampleKind::U8, 1>::Run(args...);
    case SampleKind::S16:
        return stereo ? F<SampleKind::S16, 2>::Run(args...) : F<SampleKind::S16, 1>::Run(args...);
    case SampleKind::S24:
        return stereo ? F<SampleKind::S24, 2>::Run(args...) : F<SampleKind::S24, 1>::Run(args...);
    case SampleKind::S32:
        return stereo ? F<SampleKind::S32, 2>::Run(args...) : F<SampleKind::S32, 1>::Run(args...);
    case SampleKind::F32:
        return stereo ? F<SampleKind::F32, 2>::Run(args...) : F<SampleKind::F32, 1>::Run(args...);
    }
}

template <SampleKind K, std::uint32_t C>
struct DecodeRun {
    static void Run(const std::uint8_t* source, std::uint32_t frames, float* left, float* right) {
        Decode<K, C>(source, frames, left, right);
    }
};

template <SampleKind K, std::uint32_t C>
struct MixRun {
    static void Run(const std::uint8_t* source, std::uint32_t frames, float gain_left, float gain_right,
                    float* mix) {
        Mix<K, C>(source, frames, gain_left, gain_right, mix);
    }
};

}  // namespace

void DecodeFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
                  float* left, float* right) {
    Dispatch<DecodeRun>(format, source, frames, left, right);
}

void MixFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
               float gain_left, float gain_right, float* mix) {
    Dispatch<MixRun>(format, source, frames, gain_left, gain_right, mix);
}

void LastFrame(const BufferFormat& format, const std::uint8_t* frame, float* left, float* right) {
    DecodeFrames(format, frame, 1, left, right);
    if (format.channels == 1) *right = *left;
}

}  // namespace zarndsnd::engine
