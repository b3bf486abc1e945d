#include "platform/linux/engine/sample_decoding.h"

#include <algorithm>

namespace zarndsnd::engine {

namespace {

// Sample `index` (counted over all channels) of the samples at `base`. The
// buffer's memory is aligned and holds whole frames from its start, so
// every sample wider than a byte (but 24-bit ones) lies aligned and is read
// as its own type, which lets the compiler vectorize the loops below. With
// `Masked`, only the bits of `mask` (a container's valid bits) are kept.
template <SampleKind K, bool Masked>
inline float Load(const std::uint8_t* base, std::size_t index, std::uint32_t mask) {
    if constexpr (K == SampleKind::U8) {
        const std::uint8_t bits = Masked ? static_cast<std::uint8_t>(base[index] & mask) : base[index];
        return static_cast<float>(static_cast<int>(bits) - 128) * (1.0f / 128.0f);
    } else if constexpr (K == SampleKind::S16) {
        std::int16_t value = reinterpret_cast<const std::int16_t*>(base)[index];
        if constexpr (Masked) value = static_cast<std::int16_t>(value & static_cast<std::int16_t>(mask));
        return static_cast<float>(value) * (1.0f / 32768.0f);
    } else if constexpr (K == SampleKind::S24) {
        const std::uint8_t* p = base + 3 * index;
        std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                             (static_cast<std::uint32_t>(p[2]) << 16);
        if constexpr (Masked) bits &= mask;
        return static_cast<float>(static_cast<std::int32_t>(bits << 8) >> 8) * (1.0f / 8388608.0f);
    } else if constexpr (K == SampleKind::S32) {
        std::int32_t value = reinterpret_cast<const std::int32_t*>(base)[index];
        if constexpr (Masked) value &= static_cast<std::int32_t>(mask);
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    } else {
        // Float data may hold anything; keep NaN and infinities out of the mix.
        const float v = reinterpret_cast<const float*>(base)[index];
        return std::min(std::max(v - v == 0.0f ? v : 0.0f, -16.0f), 16.0f);
    }
}

// How a buffer decodes: mono (1), plain stereo (2), or, for `Downmix`
// channels (2 to 8, a constant so that the loop over them unrolls), mixed
// down to stereo by its format's weights.
constexpr std::uint32_t Downmix(std::uint32_t channels) { return 0x100 | channels; }
constexpr std::uint32_t ChannelsOf(std::uint32_t shape) { return shape & 0xFF; }
constexpr bool IsDownmix(std::uint32_t shape) { return (shape & 0x100) != 0; }

// A format's weights for C channels, held where the compiler keeps them in
// registers through a loop.
template <std::uint32_t C>
struct Weights {
    explicit Weights(const BufferFormat& format) {
        for (std::uint32_t c = 0; c < C; ++c) {
            left[c] = format.to_left[c];
            right[c] = format.to_right[c];
        }
    }
    float left[C];
    float right[C];
};

// Frame `i` of C channels mixed down by `weights`.
template <SampleKind K, std::uint32_t C, bool Masked>
inline void LoadDownmixed(const Weights<C>& weights, std::uint32_t mask, const std::uint8_t* source, std::size_t i,
                          float& left, float& right) {
    float l = 0.0f;
    float r = 0.0f;
    for (std::uint32_t c = 0; c < C; ++c) {
        const float value = Load<K, Masked>(source, C * i + c, mask);
        l += value * weights.left[c];
        r += value * weights.right[c];
    }
    left = l;
    right = r;
}

template <SampleKind K, std::uint32_t S, bool Masked>
void Decode(const BufferFormat& format, const std::uint8_t* __restrict source, std::uint32_t frames,
            float* __restrict left, float* __restrict right) {
    const std::uint32_t mask = format.sample_mask;
    if constexpr (IsDownmix(S)) {
        const Weights<ChannelsOf(S)> weights(format);
        for (std::size_t i = 0; i < frames; ++i)
            LoadDownmixed<K, ChannelsOf(S), Masked>(weights, mask, source, i, left[i], right[i]);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        if constexpr (S == 2) {
            left[i] = Load<K, Masked>(source, 2 * i, mask);
            right[i] = Load<K, Masked>(source, 2 * i + 1, mask);
        } else {
            left[i] = Load<K, Masked>(source, i, mask);
        }
    }
}

template <SampleKind K, std::uint32_t S, bool Masked>
void Mix(const BufferFormat& format, const std::uint8_t* __restrict source, std::uint32_t frames,
         float gain_left, float gain_right, float* __restrict mix) {
    const std::uint32_t mask = format.sample_mask;
    if constexpr (IsDownmix(S)) {
        const Weights<ChannelsOf(S)> weights(format);
        for (std::size_t i = 0; i < frames; ++i) {
            float left, right;
            LoadDownmixed<K, ChannelsOf(S), Masked>(weights, mask, source, i, left, right);
            mix[2 * i] += gain_left * left;
            mix[2 * i + 1] += gain_right * right;
        }
    } else if constexpr (S == 2) {
        for (std::size_t i = 0; i < 2 * std::size_t{frames}; i += 2) {
            mix[i] += gain_left * Load<K, Masked>(source, i, mask);
            mix[i + 1] += gain_right * Load<K, Masked>(source, i + 1, mask);
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            const float value = Load<K, Masked>(source, i, mask);
            mix[2 * i] += gain_left * value;
            mix[2 * i + 1] += gain_right * value;
        }
    }
}

template <SampleKind K, bool Masked, typename Run>
void WithShape(const BufferFormat& format, Run& run) {
    if (!format.downmix) {
        if (format.channels == 2) return run.template operator()<K, 2, Masked>();
        return run.template operator()<K, 1, Masked>();
    }
    switch (format.channels) {
    case 2: return run.template operator()<K, Downmix(2), Masked>();
    case 3: return run.template operator()<K, Downmix(3), Masked>();
    case 4: return run.template operator()<K, Downmix(4), Masked>();
    case 5: return run.template operator()<K, Downmix(5), Masked>();
    case 6: return run.template operator()<K, Downmix(6), Masked>();
    case 7: return run.template operator()<K, Downmix(7), Masked>();
    default: return run.template operator()<K, Downmix(8), Masked>();
    }
}

// Calls `run.operator()<kind, shape, masked>()` for the format. Float
// samples have no bits to ignore.
template <typename Run>
void Dispatch(const BufferFormat& format, Run run) {
    const bool masked = format.sample_mask != ~0u;
    switch (format.kind) {
    case SampleKind::U8:
        return masked ? WithShape<SampleKind::U8, true>(format, run) : WithShape<SampleKind::U8, false>(format, run);
    case SampleKind::S16:
        return masked ? WithShape<SampleKind::S16, true>(format, run) : WithShape<SampleKind::S16, false>(format, run);
    case SampleKind::S24:
        return masked ? WithShape<SampleKind::S24, true>(format, run) : WithShape<SampleKind::S24, false>(format, run);
    case SampleKind::S32:
        return masked ? WithShape<SampleKind::S32, true>(format, run) : WithShape<SampleKind::S32, false>(format, run);
    case SampleKind::F32:
        return WithShape<SampleKind::F32, false>(format, run);
    }
}

}  // namespace

void DecodeFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
                  float* left, float* right) {
    Dispatch(format, [&]<SampleKind K, std::uint32_t S, bool Masked>() {
        Decode<K, S, Masked>(format, source, frames, left, right);
    });
}

void MixFrames(const BufferFormat& format, const std::uint8_t* source, std::uint32_t frames,
               float gain_left, float gain_right, float* mix) {
    Dispatch(format, [&]<SampleKind K, std::uint32_t S, bool Masked>() {
        Mix<K, S, Masked>(format, source, frames, gain_left, gain_right, mix);
    });
}

void LastFrame(const BufferFormat& format, const std::uint8_t* frame, float* left, float* right) {
    DecodeFrames(format, frame, 1, left, right);
    if (format.channels == 1) *right = *left;
}

}  // namespace zarndsnd::engine
