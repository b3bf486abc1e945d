// Loads the shared library the way a program does and drives it through the
// names it exports.
#include <dlfcn.h>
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

TEST(SharedLibrary, LoadsAndUnloadsRepeatedly) {
    for (int round = 0; round < 3; ++round) {
        Library library;
        ASSERT_NE(library.handle, nullptr) << dlerror();
        auto initialize = library.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
        ASSERT_NE(initialize(Window(1), nullptr), nullptr);
    }
}

}  // namespace
