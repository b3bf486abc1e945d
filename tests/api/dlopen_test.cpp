// Loads the shared library the way a program does and drives it through the
// names it exports.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "zarndsnd.h"

namespace {

struct Library {
    Library() : handle(dlopen(ZARNDSND_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

void* Window(std::uintptr_t index) { return reinterpret_cast<void*>(0x20000 + index * 16); }

TEST(SharedLibrary, ThirtyTwoWindowsGetDevicesAndAFreedSlotIsTakenAgain) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto initialize = library.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
    auto terminate = library.Get<decltype(&DSoundTerminate)>("DSoundTerminate");
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(terminate, nullptr);

    std::vector<DSNDDEVICE> devices;
    for (int i = 0; i < 33; ++i) devices.push_back(initialize(Window(i), nullptr));
    EXPECT_EQ(devices[32], nullptr);
    devices.pop_back();
    EXPECT_EQ(std::set<DSNDDEVICE>(devices.begin(), devices.end()).size(), 32u);
    EXPECT_EQ(std::set<DSNDDEVICE>(devices.begin(), devices.end()).count(nullptr), 0u);

    // The freed slot, and only that one, is taken again. (Which slot it is
    // the registry's own tests check; the allocator decides the address.)
    terminate(devices[9]);
    DSNDDEVICE again = initialize(Window(40), nullptr);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(initialize(Window(41), nullptr), nullptr);
    EXPECT_EQ(initialize(Window(40), nullptr), again);
    // The devices still open are destroyed when the library is unloaded.
}

// Each round plays a sound to its end first, so that its playback thread's
// system thread waits to be reused when the library goes: unloading lets it
// end before the code it waits in is unmapped.
TEST(SharedLibrary, LoadsAndUnloadsRepeatedly) {
    // 20 ms of 8-bit mono at 8 kHz.
    std::vector<unsigned char> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
                                        1, 0, 8, 0, 'd', 'a', 't', 'a', 160, 0, 0, 0};
    image.resize(image.size() + 160, 0x80);
    image[4] = static_cast<unsigned char>(image.size() - 8);
    for (int round = 0; round < 3; ++round) {
        Library library;
        ASSERT_NE(library.handle, nullptr) << dlerror();
        auto initialize = library.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
        auto open = library.Get<decltype(&DSoundOpenMem)>("DSoundOpenMem");
        auto play = library.Get<decltype(&DSoundPlay)>("DSoundPlay");
        auto playing = library.Get<decltype(&DSoundIsPlaying)>("DSoundIsPlaying");
        DSNDDEVICE device = initialize(Window(1), nullptr);
        ASSERT_NE(device, nullptr);
        DSNDSOUND sound = open(device, image.data(), static_cast<int>(image.size()));
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(play(sound, 0), 1);
        for (int waited = 0; waited < 10000 && playing(sound) != 0; ++waited) usleep(1000);
        EXPECT_EQ(playing(sound), 0);
    }
}

}  // namespace
