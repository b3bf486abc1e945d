#include "platform/linux/engine/sample_decoding.h"

#include <algorithm>
#include <cstring>

namespace zarndsnd::engine {

namespace {

template <SampleKind K>
constexpr std::uint32_t kWidth = K == SampleKind::U8 ? 1 : K == SampleKind::S16 ? 2 : K == SampleKind::S24 ? 3 : 4;

template <SampleKind K>
inline float Sample(const std::uint8_t* p) {
    if constexpr (K == SampleKind::U8) {
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    } else if constexpr (K == SampleKind::S16) {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    } else if constexpr (K == SampleKind::S24) {
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16);
        const std::int32_t v = static_cast<std::int32_t>(bits << 8) >> 8;
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    } else if constexpr (K == SampleKind::S32) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    } else {
        float v;
        std::memcpy(&v, p, sizeof v);
        // Float data may hold anything; keep NaN and infinities out of the mix.
        return v == v ? std::clamp(v, -16.0f, 16.0f) : 0.0f;
    }
}

template <SampleKind K, std::uint32_t C>
void Decode(const std::uint8_t* source, std::uint32_t frames, float* left, float* right) {
    constexpr std::uint32_t stride = kWidth<K> * C;
    for (std::uint32_t i = 0; i < frames; ++i) {
        left[i] = Sample<K>(source + i * stride);
        if constexpr (C == 2) right[i] = Sample<K>(source + i * stride + kWidth<K>);
    }
}

template <SampleKind K, std::uint32_t C>
void Mix(const std::uint8_t* source, std::uint32_t frames, float gain_left, float gain_right, float* mix) {
    constexpr std::uint32_t stride = kWidth<K> * C;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float l = Sample<K>(source + i * stride);
        const float r = C == 2 ? Sample<K>(source + i * stride + kWidth<K> * (C - 1)) : l;
        mix[2 * i] += gain_left * l;
        mix[2 * i + 1] += gain_right * r;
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
