// The engine's device object: what DirectSoundCreate returns on Linux. It
// owns the output, the mixer its buffers are mixed by, and the mixing thread,
// which the primary buffer's Play starts and the last Release ends, once the
// ramps of the buffers released before it have been played out.
//
// Every buffer holds a reference to its device object, as in DirectSound, so
// the device lives until its last buffer is released too.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/linux/engine/limiter.h"
#include "platform/linux/engine/mixer.h"
#include "platform/linux/engine/output_choice.h"
#include "platform/linux/engine/outputs/output.h"
#include "platform/linux/engine/outputs/output_thread.h"

namespace zarndsnd::engine {

class DirectSoundDevice final : public IDirectSound, private FrameSource {
public:
    explicit DirectSoundDevice(std::unique_ptr<Output> output);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                              LPUNKNOWN outer) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

    Mixer& mixer() { return mixer_; }
    // Starts the mixing thread (the primary buffer's Play); once.
    HRESULT StartMixing();
    // Any thread: a buffer of this device started or moved while playing,
    // so an idle mixing thread mixes again.
    void Wake() { thread_.Wake(); }
    // Test seams: one period mixed on the caller's thread, as a 16-bit
    // output takes it (through its limiter) or as a float output does;
    // false while the mixing thread runs.
    bool RenderOnDemand(std::int16_t* frames, std::uint32_t count);
    bool RenderOnDemandFloat(float* frames, std::uint32_t count);

private:
    ~DirectSoundDevice();
    void Render(float* frames, std::uint32_t count) override;
    void Taken(std::uint32_t unheard) override;
    bool Idle() const override;

    std::atomic<ULONG> references_{1};
    const std::unique_ptr<Output> output_;
    Mixer mixer_;
    std::vector<float> on_demand_;  // RenderOnDemand's mix; the caller's thread only
    Limiter on_demand_limiter_;     // the 16-bit stream RenderOnDemand stands in for
    OutputThread thread_;  // last: ends before the mixer and the output go
};

// Makes a device object mixing into the output `choice` names; DS_OK, or
// DSERR_NODRIVER when that output cannot be opened.
HRESULT CreateDirectSound(const OutputChoice& choice, LPDIRECTSOUND* result);

}  // namespace zarndsnd::engine
