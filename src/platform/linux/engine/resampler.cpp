#include "platform/linux/engine/resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define ZARNDSND_X86_VECTORS 1
#include <immintrin.h>
#endif

#include "platform/linux/engine/sinc_table.h"

namespace zarndsnd::engine {

namespace {

constexpr std::uint32_t kZ = SincTable::kZeroCrossings;
constexpr std::uint32_t kTaps = SincTable::kTaps;
constexpr std::uint32_t kFractionBits = 32 - SincTable::kPhaseBits;  // between two phases
constexpr float kFractionScale = 1.0f / static_cast<float>(1u << kFractionBits);
// Taps of the widest kernel, a whole number of 8-wide vectors.
constexpr std::uint32_t kMaxScaledTaps = (2 * kZ * kMaxStretch + 2 + 7) / 8 * 8;

#if ZARNDSND_CUBIC_BASELINE
std::atomic<bool> cubic_baseline{false};
#endif

// ---------------------------------------------------------------------------
// Unit scale (the source's rate no higher than the output's): every tap of an
// output frame lies at the same fraction, so the taps are one phase of the
// table and its neighbour, interpolated in one multiply-add per tap.

struct Phase {
    const float* value;
    const float* next;  // the next phase's row
    float between;      // 0 to 1, toward the next phase
};

inline Phase PhaseAt(const SincTable& table, std::uint32_t fraction) {
    const std::uint32_t p = fraction >> kFractionBits;
    // The bits below the phase fit a float's mantissa exactly.
    const float between = static_cast<float>(fraction & ((1u << kFractionBits) - 1)) * kFractionScale;
    return {table.phases[p].value + SincTable::kPad, table.phases[p + 1].value + SincTable::kPad, between};
}

// What the output frame at `position` reads: its phase, and its first
// source frame of each channel.
struct Window {
    Phase phase;
    const float* left;
    const float* right;
};

inline Window WindowAt(const SincTable& table, const float* source_left, const float* source_right,
                       std::uint64_t position) {
    return {PhaseAt(table, static_cast<std::uint32_t>(position)), source_left + (position >> 32),
            source_right + (position >> 32)};
}

template <bool Stereo>
void UnitPlain(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
               float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const auto [phase, x_left, x_right] = WindowAt(table, source_left, source_right, position);
        float sum_left = 0.0f;
        float sum_right = 0.0f;
        for (std::uint32_t j = 0; j < kTaps; ++j) {
            const float tap = phase.value[j] + phase.between * (phase.next[j] - phase.value[j]);
            sum_left += tap * x_left[j];
            if constexpr (Stereo) sum_right += tap * x_right[j];
        }
        left[i] = sum_left;
        if constexpr (Stereo) right[i] = sum_right;
    }
}

// ---------------------------------------------------------------------------
// Scaled (the source faster than the output): the kernel is stretched by the
// step so that its cutoff follows the output's rate. Seen from the output,
// a source frame's weights on consecutive output frames lie one unit apart,
// that is on one phase of the unit table: so each source frame is spread over
// a block of output frames, 16 at a time, from one phase and its neighbour.

struct Scale {
    float factor;          // 1 / stretch: the kernel's scale, and its gain
    std::uint32_t before;  // as in SincReach
    std::uint32_t taps;    // before + after + 1, a whole number of vectors
};

Scale ScaleAt(std::uint64_t step) {
    const double stretch = std::min(static_cast<double>(step) / static_cast<double>(kPositionOne),
                                    static_cast<double>(kMaxStretch));
    const auto before = static_cast<std::uint32_t>(std::ceil(kZ * stretch));
    const std::uint32_t taps = (2 * before + 2 + 7) / 8 * 8;
    return {static_cast<float>(1.0 / stretch), before, taps};
}

constexpr std::uint32_t kSpreadBlock = 16;

// One block of output frames and the source frames that reach it.
struct SpreadBlock {
    std::uint32_t count;        // output frames of the block that are wanted
    std::uint64_t first;        // the first source frame that reaches it
    std::uint64_t end;          // and one past the last
    std::int64_t distance;      // the first one's distance from the block's first output, in 32.32 output frames
};

inline SpreadBlock BlockAt(const Scale& scale, std::uint64_t position, std::uint64_t step, std::uint32_t done,
                           std::uint32_t frames) {
    const std::uint32_t count = std::min(kSpreadBlock, frames - done);
    const std::uint64_t first_position = position + step * done;
    const std::uint64_t last_position = first_position + step * (count - 1);
    // Source frame a lies a - before - (the position) source frames after
    // the block's first output; divided by the stretch, that many output frames.
    const auto source_distance =
        -static_cast<double>(std::uint64_t{scale.before} << 32) - static_cast<double>(first_position & (kPositionOne - 1));
    const auto distance = static_cast<std::int64_t>(
        std::llround(source_distance * static_cast<double>(kPositionOne) / static_cast<double>(step)));
    return {count, first_position >> 32, (last_position >> 32) + scale.taps, distance};
}

// 2^64 / step: one source frame in 32.32 output frames.
inline std::int64_t InverseStep(std::uint64_t step) {
    return static_cast<std::int64_t>(std::llround(18446744073709551616.0 / static_cast<double>(step)));
}

// The weights a source frame at `distance` (32.32 output frames after the
// block's first output) puts on the block's 16 outputs: value + between ×
// (next - value), from `value` on. Outside the kernel they read the rows'
// zero pads.
struct Spread {
    const float* value;
    const float* next;
    float between;
};

inline Spread SpreadAt(const SincTable& table, std::int64_t distance) {
    const std::int64_t whole = distance >> 32;  // may be negative: rounded down
    const auto fraction = static_cast<std::uint32_t>(distance);
    const std::uint32_t p = fraction >> kFractionBits;
    // Output i of the block takes tap kZ - 1 - whole + i.
    const std::int64_t start =
        std::clamp<std::int64_t>(std::int64_t{kZ} - 1 - whole, -SincTable::kPad, kTaps) + SincTable::kPad;
    const float between = static_cast<float>(fraction & ((1u << kFractionBits) - 1)) * kFractionScale;
    return {table.phases[p].value + start, table.phases[p + 1].value + start, between};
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

// The taps of one output frame of a stretched kernel, each read from the
// fine table on its own: tap k weighs the frame `scale.before - k` frames
// before the one the position lies in, `within` (0 to 1) being where in
// that frame the position lies. Unscaled: the sum they give is multiplied
// by scale.factor.
struct StretchedTaps {
    double factor;   // 1 / stretch, in double: the kernel spans kFineCount
                     // phase steps, more than a float places to the
                     // precision the interpolation needs
    double per_tap;  // phase steps between two taps
};

StretchedTaps StretchedAt(std::uint64_t step) {
    const double factor = 1.0 / std::min(static_cast<double>(step) / static_cast<double>(kPositionOne),
                                         static_cast<double>(kMaxStretch));
    return {factor, factor * SincTable::kPhases};
}

void FillStretched(const SincTable& table, const Scale& scale, const StretchedTaps& stretched, std::uint32_t within,
                   float* taps) {
    const double first =
        (stretched.factor * (static_cast<double>(within) / static_cast<double>(kPositionOne) + scale.before) + kZ) *
        SincTable::kPhases;
    for (std::uint32_t k = 0; k < scale.taps; ++k) {
        const double at = std::clamp(first - k * stretched.per_tap, 0.0, static_cast<double>(SincTable::kFineCount));
        const auto m = static_cast<std::uint32_t>(at);
        const auto between = static_cast<float>(at - m);
        const float value = table.Fine(m);
        taps[k] = value + between * (table.Fine(m + 1) - value);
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

#if defined(ZARNDSND_X86_VECTORS)

inline __m128 Lerp(__m128 value, __m128 next, __m128 between) {
    return _mm_add_ps(value, _mm_mul_ps(between, _mm_sub_ps(next, value)));
}

inline float Sum(__m128 v) {
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pairs = _mm_add_ps(v, high);
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

template <bool Stereo>
void UnitSse2(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
              float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const auto [phase, x_left, x_right] = WindowAt(table, source_left, source_right, position);
        const __m128 between = _mm_set1_ps(phase.between);
        // Two sums per channel, so that the adds do not wait on each other.
        __m128 left_a = _mm_setzero_ps(), left_b = _mm_setzero_ps();
        __m128 right_a = _mm_setzero_ps(), right_b = _mm_setzero_ps();
        for (std::uint32_t j = 0; j < kTaps; j += 8) {
            const __m128 tap_a = Lerp(_mm_load_ps(phase.value + j), _mm_load_ps(phase.next + j), between);
            const __m128 tap_b = Lerp(_mm_load_ps(phase.value + j + 4), _mm_load_ps(phase.next + j + 4), between);
            left_a = _mm_add_ps(left_a, _mm_mul_ps(tap_a, _mm_loadu_ps(x_left + j)));
            left_b = _mm_add_ps(left_b, _mm_mul_ps(tap_b, _mm_loadu_ps(x_left + j + 4)));
            if constexpr (Stereo) {
                right_a = _mm_add_ps(right_a, _mm_mul_ps(tap_a, _mm_loadu_ps(x_right + j)));
                right_b = _mm_add_ps(right_b, _mm_mul_ps(tap_b, _mm_loadu_ps(x_right + j + 4)));
            }
        }
        left[i] = Sum(_mm_add_ps(left_a, left_b));
        if constexpr (Stereo) right[i] = Sum(_mm_add_ps(right_a, right_b));
    }
}

template <bool Stereo>
void SpreadSse2(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
                float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const std::int64_t inverse = InverseStep(step);
    static_assert(kSpreadBlock == 16);
    for (std::uint32_t done = 0; done < frames; done += kSpreadBlock) {
        const SpreadBlock block = BlockAt(scale, position, step, done, frames);
        __m128 sum_left[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        __m128 sum_right[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        std::int64_t distance = block.distance;
        for (std::uint64_t a = block.first; a < block.end; ++a, distance += inverse) {
            const Spread spread = SpreadAt(table, distance);
            const __m128 between = _mm_set1_ps(spread.between);
            const __m128 x_left = _mm_set1_ps(source_left[a]);
            const __m128 x_right = _mm_set1_ps(source_right[a]);
            for (int v = 0; v < 4; ++v) {
                const __m128 tap =
                    Lerp(_mm_loadu_ps(spread.value + 4 * v), _mm_loadu_ps(spread.next + 4 * v), between);
                sum_left[v] = _mm_add_ps(sum_left[v], _mm_mul_ps(tap, x_left));
                if constexpr (Stereo) sum_right[v] = _mm_add_ps(sum_right[v], _mm_mul_ps(tap, x_right));
            }
        }
        alignas(16) float out_left[kSpreadBlock], out_right[kSpreadBlock];
        const __m128 factor = _mm_set1_ps(scale.factor);
        for (int v = 0; v < 4; ++v) {
            _mm_store_ps(out_left + 4 * v, _mm_mul_ps(sum_left[v], factor));
            _mm_store_ps(out_right + 4 * v, _mm_mul_ps(sum_right[v], factor));
        }
        for (std::uint32_t i = 0; i < block.count; ++i) {
            left[done + i] = out_left[i];
            if constexpr (Stereo) right[done + i] = out_right[i];
        }
    }
}

// AVX2 with FMA, compiled for those instructions here only and run only
// where the processor reports them.
#define ZARNDSND_AVX2 __attribute__((target("avx2,fma")))

ZARNDSND_AVX2 inline __m256 Lerp(__m256 value, __m256 next, __m256 between) {
    return _mm256_fmadd_ps(between, _mm256_sub_ps(next, value), value);
}

ZARNDSND_AVX2 inline float Sum(__m256 v) {
    const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 high = _mm_movehl_ps(halves, halves);
    const __m128 pairs = _mm_add_ps(halves, high);
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The sums of four outputs' vectors, as one vector of four.
ZARNDSND_AVX2 inline __m128 Sum4(__m256 a, __m256 b, __m256 c, __m256 d) {
    const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
    return _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
}

// Lanes below n of eight, for the loads of a window's last vector.
constexpr std::int32_t kLanesBelow[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

template <bool Stereo>
ZARNDSND_AVX2 void UnitAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                            std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    static_assert(kTaps % 8 == 0);
    static_assert(SincTable::kPad >= 8);
    std::uint32_t i = 0;
    // Four outputs at a time, which at a step of at most one lie within
    // four source frames: they read one window of source vectors, one
    // more than a single output's, each output's taps shifted by its own
    // frame's distance from the first (into the rows' zero pads). The
    // source is loaded once for all four instead of once for each, which
    // leaves the multiply-adds (three a tap in stereo) as the bound.
    for (; i + 4 <= frames; i += 4) {
        const float* value[4];
        const float* next[4];
        __m256 between[4], sum_left[4], sum_right[4];
        const std::uint64_t first = position >> 32;
        std::uint32_t spread = 0;
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t at = position + q * step;
            const auto shift = static_cast<std::uint32_t>((at >> 32) - first);
            const Phase phase = PhaseAt(table, static_cast<std::uint32_t>(at));
            value[q] = phase.value - shift;
            next[q] = phase.next - shift;
            between[q] = _mm256_set1_ps(phase.between);
            sum_left[q] = _mm256_setzero_ps();
            sum_right[q] = _mm256_setzero_ps();
            spread = shift;
        }
        const float* x_left = source_left + first;
        const float* x_right = source_right + first;
        auto add = [&](std::uint32_t j, __m256 in_left, __m256 in_right) ZARNDSND_AVX2 {
            for (int q = 0; q < 4; ++q) {
                const __m256 tap = Lerp(_mm256_loadu_ps(value[q] + j), _mm256_loadu_ps(next[q] + j), between[q]);
                sum_left[q] = _mm256_fmadd_ps(tap, in_left, sum_left[q]);
                if constexpr (Stereo) sum_right[q] = _mm256_fmadd_ps(tap, in_right, sum_right[q]);
            }
        };
        for (std::uint32_t j = 0; j < kTaps; j += 8)
            add(j, _mm256_loadu_ps(x_left + j), Stereo ? _mm256_loadu_ps(x_right + j) : _mm256_setzero_ps());
        // The last vector: only the frames up to the last output's window
        // end are read (the caller's span ends there); the taps of the
        // lanes past them are all zero.
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanesBelow + 8 - spread));
        add(kTaps, _mm256_maskload_ps(x_left + kTaps, lanes),
            Stereo ? _mm256_maskload_ps(x_right + kTaps, lanes) : _mm256_setzero_ps());
        _mm_storeu_ps(left + i, Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]));
        if constexpr (Stereo) _mm_storeu_ps(right + i, Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]));
        position += 4 * step;
    }
    for (; i < frames; ++i, position += step) {
        const auto [phase, x_left, x_right] = WindowAt(table, source_left, source_right, position);
        const __m256 between = _mm256_set1_ps(phase.between);
        __m256 sum_left = _mm256_setzero_ps();
        __m256 sum_right = _mm256_setzero_ps();
        for (std::uint32_t j = 0; j < kTaps; j += 8) {
            const __m256 tap = Lerp(_mm256_load_ps(phase.value + j), _mm256_load_ps(phase.next + j), between);
            sum_left = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + j), sum_left);
            if constexpr (Stereo) sum_right = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + j), sum_right);
        }
        left[i] = Sum(sum_left);
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

// Source frame `a`'s share of a block's 16 outputs, added to the sums.
template <bool Stereo>
ZARNDSND_AVX2 inline void SpreadAdd(const SincTable& table, const float* source_left, const float* source_right,
                                    std::uint64_t a, std::int64_t distance, __m256* sum_left, __m256* sum_right) {
    const Spread spread = SpreadAt(table, distance);
    const __m256 between = _mm256_set1_ps(spread.between);
    const __m256 x_left = _mm256_broadcast_ss(source_left + a);
    const __m256 tap_low = Lerp(_mm256_loadu_ps(spread.value), _mm256_loadu_ps(spread.next), between);
    const __m256 tap_high = Lerp(_mm256_loadu_ps(spread.value + 8), _mm256_loadu_ps(spread.next + 8), between);
    sum_left[0] = _mm256_fmadd_ps(tap_low, x_left, sum_left[0]);
    sum_left[1] = _mm256_fmadd_ps(tap_high, x_left, sum_left[1]);
    if constexpr (Stereo) {
        const __m256 x_right = _mm256_broadcast_ss(source_right + a);
        sum_right[0] = _mm256_fmadd_ps(tap_low, x_right, sum_right[0]);
        sum_right[1] = _mm256_fmadd_ps(tap_high, x_right, sum_right[1]);
    }
}

template <bool Stereo>
ZARNDSND_AVX2 void SpreadAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                              std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const std::int64_t inverse = InverseStep(step);
    for (std::uint32_t done = 0; done < frames; done += kSpreadBlock) {
        const SpreadBlock block = BlockAt(scale, position, step, done, frames);
        // Two sets of sums, for even and odd source frames, so that the
        // multiply-adds do not wait on each other.
        __m256 left_a[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 left_b[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 right_a[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 right_b[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        std::int64_t distance = block.distance;
        std::uint64_t a = block.first;
        for (; a + 2 <= block.end; a += 2, distance += 2 * inverse) {
            SpreadAdd<Stereo>(table, source_left, source_right, a, distance, left_a, right_a);
            SpreadAdd<Stereo>(table, source_left, source_right, a + 1, distance + inverse, left_b, right_b);
        }
        if (a < block.end) SpreadAdd<Stereo>(table, source_left, source_right, a, distance, left_a, right_a);
        alignas(32) float out_left[kSpreadBlock], out_right[kSpreadBlock];
        const __m256 factor = _mm256_set1_ps(scale.factor);
        for (int v = 0; v < 2; ++v) {
            _mm256_store_ps(out_left + 8 * v, _mm256_mul_ps(_mm256_add_ps(left_a[v], left_b[v]), factor));
            _mm256_store_ps(out_right + 8 * v, _mm256_mul_ps(_mm256_add_ps(right_a[v], right_b[v]), factor));
        }
        for (std::uint32_t i = 0; i < block.count; ++i) {
            left[done + i] = out_left[i];
            if constexpr (Stereo) right[done + i] = out_right[i];
        }
    }
}

// A whole number of source frames per output frame (96000 or 192000 Hz to
// 48000): every output lies at the same fraction of its frame, so one set
// of taps, worked out once a call, serves them all, and the loop is the
// multiply-adds alone. Four outputs share each load of the taps.
template <bool Stereo>
ZARNDSND_AVX2 void WholeStepAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                                 std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const Scale scale = ScaleAt(step);
    alignas(32) float taps[kMaxScaledTaps];
    FillStretched(Sinc(), scale, StretchedAt(step), static_cast<std::uint32_t>(position), taps);
    const __m256 factor = _mm256_set1_ps(scale.factor);
    const std::uint64_t whole = step >> 32;
    const float* x_left = source_left + (position >> 32);
    const float* x_right = source_right + (position >> 32);
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4, x_left += 4 * whole, x_right += 4 * whole) {
        __m256 sum_left[4], sum_right[4];
        for (int q = 0; q < 4; ++q) sum_left[q] = sum_right[q] = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < scale.taps; k += 8) {
            const __m256 tap = _mm256_load_ps(taps + k);
            for (int q = 0; q < 4; ++q) {
                sum_left[q] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + q * whole + k), sum_left[q]);
                if constexpr (Stereo)
                    sum_right[q] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + q * whole + k), sum_right[q]);
            }
        }
        _mm_storeu_ps(left + i, _mm_mul_ps(Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]),
                                           _mm256_castps256_ps128(factor)));
        if constexpr (Stereo)
            _mm_storeu_ps(right + i, _mm_mul_ps(Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]),
                                                _mm256_castps256_ps128(factor)));
    }
    for (; i < frames; ++i, x_left += whole, x_right += whole) {
        __m256 sum_left = _mm256_setzero_ps();
        __m256 sum_right = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < scale.taps; k += 8) {
            const __m256 tap = _mm256_load_ps(taps + k);
            sum_left = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + k), sum_left);
            if constexpr (Stereo) sum_right = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + k), sum_right);
        }
        left[i] = Sum(sum_left) * scale.factor;
        if constexpr (Stereo) right[i] = Sum(sum_right) * scale.factor;
    }
}

#endif  // ZARNDSND_X86_VECTORS

Vector Detect() {
#if defined(ZARNDSND_X86_VECTORS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Vector::Avx2;
    return Vector::Sse2;
#else
    return Vector::Plain;
#endif
}

using Kernel = void (*)(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*, std::uint32_t);

template <bool Stereo>
Kernel Choose(Vector vector, std::uint64_t step) {
    if (step > kMaxStretch * kPositionOne) return CappedPlain<Stereo>;
    const bool scaled = step > kPositionOne;
    switch (vector) {
#if defined(ZARNDSND_X86_VECTORS)
    case Vector::Avx2:
        if (scaled && (step & (kPositionOne - 1)) == 0) return WholeStepAvx2<Stereo>;
        return scaled ? SpreadAvx2<Stereo> : UnitAvx2<Stereo>;
    case Vector::Sse2: return scaled ? SpreadSse2<Stereo> : UnitSse2<Stereo>;
#endif
    default: return scaled ? SpreadPlain<Stereo> : UnitPlain<Stereo>;
    }
}

#if ZARNDSND_CUBIC_BASELINE
// ---------------------------------------------------------------------------
// Catmull-Rom, as the mixer resampled before the filter.

constexpr std::uint32_t kBlock = 256;

// The Catmull-Rom weights of the four neighbours of each output frame of a
// block. Only the low 32 bits of a position hold its fraction, so this runs
// in 32-bit integers and floats, and vectorizes; the gathering pass that
// follows cannot.
void Weigh(std::uint32_t fraction, std::uint32_t step, std::uint32_t frames, float* __restrict w0,
           float* __restrict w1, float* __restrict w2, float* __restrict w3) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        // 24 bits of the fraction are all a float holds.
        const std::uint32_t bits = (fraction + i * step) >> 8;
        const float t = static_cast<float>(static_cast<std::int32_t>(bits)) * (1.0f / 16777216.0f);
        const float t2 = t * t;
        const float t3 = t2 * t;
        w0[i] = -0.5f * t3 + t2 - 0.5f * t;
        w1[i] = 1.5f * t3 - 2.5f * t2 + 1.0f;
        w2[i] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
        w3[i] = 0.5f * t3 - 0.5f * t2;
    }
}

#endif

}  // namespace

SincReach ReachAt(std::uint64_t step) {
    if (step <= kPositionOne) return {kZ - 1, kZ};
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

#if ZARNDSND_CUBIC_BASELINE
void ResampleCubic(const float* __restrict source_left, const float* __restrict source_right,
                   std::uint64_t fraction, std::uint64_t step, float* __restrict left, float* __restrict right,
                   std::uint32_t frames) {
    float w0[kBlock], w1[kBlock], w2[kBlock], w3[kBlock];
    std::uint64_t position = fraction;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t block = std::min(kBlock, frames - done);
        Weigh(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(step), block, w0, w1, w2, w3);
        auto apply = [&](const float* x, std::uint32_t i) {
            return (w0[i] * x[0] + w1[i] * x[1]) + (w2[i] * x[2] + w3[i] * x[3]);
        };
        if (source_right == nullptr) {
            for (std::uint32_t i = 0; i < block; ++i, position += step)
                left[done + i] = apply(source_left + (position >> 32), i);
        } else {
            for (std::uint32_t i = 0; i < block; ++i, position += step) {
                const std::size_t at = position >> 32;
                left[done + i] = apply(source_left + at, i);
                right[done + i] = apply(source_right + at, i);
            }
        }
        done += block;
    }
}

void SetCubicBaseline(bool cubic) { cubic_baseline.store(cubic, std::memory_order_relaxed); }

bool CubicBaseline() { return cubic_baseline.load(std::memory_order_relaxed); }
#endif

}  // namespace zarndsnd::engine
