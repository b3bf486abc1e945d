// zarndsnd.dll as programs load it: found beside the program, driven through
// the names it exports, and let go of by FreeLibrary.
#include <gtest/gtest.h>

#include "platform/types.h"
#include "support/registry_fixture.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

class Module {
public:
    Module() : handle_(LoadLibraryA("zarndsnd.dll")) {}
    ~Module() { Free(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    template <typename F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
    }
    BOOL Free() {
        BOOL freed = handle_ != nullptr ? FreeLibrary(handle_) : FALSE;
        handle_ = nullptr;
        return freed;
    }

private:
    HMODULE handle_;
};

// The module pins itself: FreeLibrary with devices open returns at once and
// leaves them as they were, and loading it again finds them. This process
// then ends with them still open, which the module leaves to the system (a
// hang there fails the test program by its timeout).
TEST(Module, FreeLibraryWithDevicesOpenReturnsAndKeepsThem) {
    Module module;
    ASSERT_TRUE(module.Loaded()) << GetLastError();
    auto initialize = module.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
    ASSERT_NE(initialize, nullptr);
    DSNDDEVICE first = initialize(Window(0), nullptr);
    DSNDDEVICE second = initialize(Window(1), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_TRUE(module.Free());
    EXPECT_NE(GetModuleHandleA("zarndsnd.dll"), nullptr);

    Module again;
    ASSERT_TRUE(again.Loaded());
    initialize = again.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
    EXPECT_EQ(initialize(Window(0), nullptr), first);
    EXPECT_EQ(initialize(Window(1), nullptr), second);
}

// The same with a sound playing: its playback thread runs on in the module,
// which is still there, and the sound is still the module's to stop and
// close.
TEST(Module, FreeLibraryWhileASoundPlaysReturnsAndTheSoundPlaysOn) {
    Module module;
    ASSERT_TRUE(module.Loaded()) << GetLastError();
    auto initialize = module.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
    auto open_memory = module.Get<decltype(&DSoundOpenMem)>("DSoundOpenMem");
    auto play = module.Get<decltype(&DSoundPlay)>("DSoundPlay");
    DSNDDEVICE device = initialize(Window(2), nullptr);
    ASSERT_NE(device, nullptr);
    const Bytes image = WaveBuilder().Format(Pcm(1, 22050, 16)).Data(Pattern(4410)).Build();
    DSNDSOUND sound = open_memory(device, image.data(), static_cast<int>(image.size()));
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(play(sound, 1), 1);

    EXPECT_TRUE(module.Free());

    Module again;
    ASSERT_TRUE(again.Loaded());
    auto is_playing = again.Get<decltype(&DSoundIsPlaying)>("DSoundIsPlaying");
    auto stop = again.Get<decltype(&DSoundStop)>("DSoundStop");
    auto close = again.Get<decltype(&DSoundClose)>("DSoundClose");
    auto terminate = again.Get<decltype(&DSoundTerminate)>("DSoundTerminate");
    EXPECT_EQ(is_playing(sound), 1);
    EXPECT_EQ(stop(sound, 100), 100);
    for (int waited = 0; is_playing(sound) == 1 && waited < 10000; waited += 50) Sleep(50);
    EXPECT_EQ(is_playing(sound), 0);
    close(sound);
    EXPECT_EQ(is_playing(sound), 0);
    terminate(device);
}

}  // namespace
}  // namespace zarndsnd::testing
