// The engine's device object: what DirectSoundCreate returns on Linux. It
// makes the primary buffer and the secondary buffers and owns the output they
// are mixed into.
#pragma once

#include <atomic>

#include "platform/audio.h"
#include "platform/linux/engine/output_choice.h"

namespace zarndsnd::engine {

class DirectSoundDevice final : public IDirectSound {
public:
    explicit DirectSoundDevice(OutputChoice output);

    ULONG Release() override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                              LPUNKNOWN outer) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

    const OutputChoice& output() const { return output_; }

private:
    ~DirectSoundDevice();

    std::atomic<ULONG> references_{1};
    OutputChoice output_;
};

}  // namespace zarndsnd::engine
