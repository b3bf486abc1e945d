#include "platform/linux/engine/outputs/output.h"

#include "platform/linux/engine/outputs/null_output.h"
#include "platform/linux/engine/outputs/wav_output.h"
#if ZARNDSND_HAVE_ALSA
#include "platform/linux/engine/outputs/alsa_output.h"
#endif

namespace zarndsnd::engine {

namespace {

constexpr OutputKind kOutputs[] = {
    {OutputChoice::Kind::Null, &OpenNullOutput},
    {OutputChoice::Kind::Wav, &OpenWavOutput},
#if ZARNDSND_HAVE_ALSA
    {OutputChoice::Kind::Alsa, &OpenAlsaOutput},
#endif
};

}  // namespace

std::unique_ptr<Output> OpenOutput(const OutputChoice& choice) {
    for (const OutputKind& output : kOutputs) {
        if (output.kind == choice.kind) return output.open(choice.argument);
    }
    return nullptr;
}

}  // namespace zarndsnd::engine
