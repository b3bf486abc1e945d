/*
 * Turns an output choice into an open output by looking its kind up in a table of open functions,
 * whose ALSA and PulseAudio rows depend on build switches. A named kind gets one attempt, with no
 * fallback; the automatic choice tries a fixed order until one opens.
 */
#include "platform/linux/engine/outputs/output.h"

#include "platform/linux/engine/outputs/null_output.h"
#include "platform/linux/engine/outputs/wav_output.h"
#if ZARNDSND_HAVE_ALSA
#include "platform/linux/engine/outputs/alsa_output.h"
#endif
#if ZARNDSND_HAVE_PULSE
#include "platform/linux/engine/outputs/pulse_output.h"
#endif

namespace zarndsnd::engine {

namespace {

constexpr OutputKind kOutputs[] = {
    {OutputChoice::Kind::Null, &OpenNullOutput},
    {OutputChoice::Kind::Wav, &OpenWavOutput},
    {OutputChoice::Kind::WavFloat, &OpenWavFloatOutput},
#if ZARNDSND_HAVE_ALSA
    {OutputChoice::Kind::Alsa, &OpenAlsaOutput},
#endif
#if ZARNDSND_HAVE_PULSE
    {OutputChoice::Kind::Pulse, &OpenPulseOutput},
#endif
};

// Unchosen, the device plays where a desktop's sound goes: its sound server
// if one answers, else ALSA's default device, else nowhere, on the clock.
constexpr OutputChoice::Kind kAutomaticOrder[] = {
    OutputChoice::Kind::Pulse,
    OutputChoice::Kind::Alsa,
    OutputChoice::Kind::Null,
};

// Null means either no row for the kind or an opener that failed. The automatic loop treats both
// alike, so a build without PulseAudio just moves on to ALSA.
std::unique_ptr<Output> OpenKind(OutputChoice::Kind kind, const std::string& argument) {
    for (const OutputKind& output : kOutputs) {
        if (output.kind == kind) return output.open(argument);
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Output> OpenOutput(const OutputChoice& choice) {
    if (choice.kind != OutputChoice::Kind::Automatic) return OpenKind(choice.kind, choice.argument);
    for (OutputChoice::Kind kind : kAutomaticOrder) {
        if (std::unique_ptr<Output> output = OpenKind(kind, {})) return output;
    }
    // Reached only if the null output failed too.
    return nullptr;
}

}  // namespace zarndsnd::engine
