// The filter's plain loops, which any processor runs, and the choice of a
// loop for each call (resampler_x86.cpp holds the vector ones, upsampler.h
// the way up, downsampler.h the way down by a fractional step).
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

template <bool Stereo>
void SpreadPlain(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
                 float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const std::int64_t inverse = InverseStep(step);
    for (std::uint32_t done = 0; done < frames; done += kSpreadBlock) {
        const SpreadBlock block = BlockAt(scale, position, step, done, frames);
        float sum_left[kSpreadBlock] = {};
        float sum_right[kSpreadBlock] = {};
        std::int64_t distance = block.distance;
        for (std::uint64_t a = block.first; a < block.end; ++a, distance += inverse) {
            const Spread spread = SpreadAt(table, distance);
            for (std::uint32_t i = 0; i < kSpreadBlock; ++i) {
                const float tap = spread.value[i] + spread.between * (spread.next[i] - spread.value[i]);
                sum_left[i] += tap * source_left[a];
                if constexpr (Stereo) sum_right[i] += tap * source_right[a];
            }
        }
        for (std::uint32_t i = 0; i < block.count; ++i) {
            left[done + i] = sum_left[i] * scale.factor;
            if constexpr (Stereo) right[done + i] = sum_right[i] * scale.factor;
        }
    }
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

// Whether `step` goes the way down in two stages: a source faster than
// the output, up to the widest stretch. A whole step from 2 on keeps the
// one-stage loop, which works its taps out once a call and costs as
// little; past the widest stretch the kernel stops widening.
bool TwoStagesDown(std::uint64_t step) {
    return step > kPositionOne && step <= kMaxStretch * kPositionOne &&
           (step < 2 * kPositionOne || (step & (kPositionOne - 1)) != 0);
}

template <bool Stereo>
Kernel ChoosePlain(std::uint64_t step) {
    if (step <= kPositionOne) return UpPlain<Stereo>;
    if (TwoStagesDown(step))
        return down::WithFront(down::FrontFor(step), [](auto f) -> Kernel { return DownPlain<Stereo, f.value>; });
    return SpreadPlain<Stereo>;
}

template <bool Stereo>
Kernel Choose(Vector vector, std::uint64_t step) {
    if (step > kMaxStretch * kPositionOne) return CappedPlain<Stereo>;
    switch (vector) {
#if defined(ZARNDSND_X86_VECTORS)
    case Vector::Avx2:
    case Vector::Sse2:
        if (step <= kPositionOne) return VectorUpKernel(vector, Stereo);
        if (TwoStagesDown(step)) return VectorDownKernel(vector, Stereo, step);
        return VectorKernel(vector, Stereo);
#endif
    default: return ChoosePlain<Stereo>(step);
    }
}

}  // namespace

SincReach ReachAt(std::uint64_t step) {
    if (step <= kPositionOne) return {up::kBefore, up::kAfter};
    if (TwoStagesDown(step)) return down::ReachAt(step);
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
