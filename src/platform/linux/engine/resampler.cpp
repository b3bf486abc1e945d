// The choice of a loop for each call (upsampler.h has the way up,
// downsampler.h the way down up to the widest stretch), and the plain loop
// past it, which any processor runs.
#include "platform/linux/engine/resampler.h"

#include "platform/linux/engine/downsampler.h"
#include "platform/linux/engine/resampler_kernels.h"
#include "platform/linux/engine/upsampler.h"

namespace zarndsnd::engine {

namespace {

using namespace filter;

template <bool Stereo>
void UpPlain(const float* source_left, const float* source_right, std::uint64_t fraction, std::uint64_t step,
             float* left, float* right, std::uint32_t frames) {
    up::Upsample<Stereo>(up::DoublePlain, up::InterpolatePlain<Stereo>, source_left, source_right, fraction, step,
                         left, right, frames);
}

template <bool Stereo, down::Front F>
void DownPlain(const float* source_left, const float* source_right, std::uint64_t fraction, std::uint64_t step,
               float* left, float* right, std::uint32_t frames) {
    down::Downsample<Stereo>(down::ReadPlain<Stereo, F>, down::DecimatePlain, source_left, source_right,
                             fraction, step, left, right, frames);
}

// Past kMaxStretch the kernel stops widening, so a source frame's weights
// no longer lie one output frame apart: each output's taps are worked out
// on their own. Only outputs far below the source's rate come here.
template <bool Stereo>
void CappedPlain(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
                 float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const StretchedTaps stretched = StretchedAt(step);
    alignas(32) float taps[kMaxScaledTaps];
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        FillStretched(table, scale, stretched, static_cast<std::uint32_t>(position), taps);
        const float* x_left = source_left + (position >> 32);
        const float* x_right = source_right + (position >> 32);
        float sum_left = 0.0f;
        float sum_right = 0.0f;
        for (std::uint32_t k = 0; k < scale.taps; ++k) {
            sum_left += taps[k] * x_left[k];
            if constexpr (Stereo) sum_right += taps[k] * x_right[k];
        }
        left[i] = sum_left * scale.factor;
        if constexpr (Stereo) right[i] = sum_right * scale.factor;
    }
}

Vector Detect() {
#if defined(ZARNDSND_X86_VECTORS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Vector::Avx2;
    return Vector::Sse2;
#else
    return Vector::Plain;
#endif
}

template <bool Stereo>
Kernel ChoosePlain(std::uint64_t step) {
    if (step <= kPositionOne) return UpPlain<Stereo>;
    return down::WithFront(down::FrontFor(step), [](auto f) -> Kernel { return DownPlain<Stereo, f.value>; });
}

template <bool Stereo>
Kernel Choose(Vector vector, std::uint64_t step) {
    if (step > kMaxStretch * kPositionOne) return CappedPlain<Stereo>;
    switch (vector) {
#if defined(ZARNDSND_X86_VECTORS)
    case Vector::Avx2:
    case Vector::Sse2:
        if (step <= kPositionOne) return VectorUpKernel(vector, Stereo);
        return VectorDownKernel(vector, Stereo, step);
#endif
    default: return ChoosePlain<Stereo>(step);
    }
}

}  // namespace

SincReach ReachAt(std::uint64_t step) {
    if (step <= kPositionOne) return {up::kBefore, up::kAfter};
    if (step <= kMaxStretch * kPositionOne) return down::ReachAt(step);
    const Scale scale = ScaleAt(step);
    return {scale.before, scale.taps - scale.before - 1};
}

Vector BestVector() {
    static const Vector best = Detect();
    return best;
}

bool Runs(Vector vector) {
    return vector == Vector::Plain || (vector == Vector::Sse2 && BestVector() != Vector::Plain) ||
           BestVector() == vector;
}

void ResampleSinc(const float* source_left, const float* source_right, std::uint64_t fraction, std::uint64_t step,
                  float* left, float* right, std::uint32_t frames, Vector vector) {
    if (!Runs(vector)) vector = BestVector();
    if (source_right == nullptr) Choose<false>(vector, step)(source_left, source_left, fraction, step, left, left, frames);
    else Choose<true>(vector, step)(source_left, source_right, fraction, step, left, right, frames);
}

}  // namespace zarndsnd::engine
