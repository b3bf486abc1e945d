// zarndsnd.dll as programs load it: found beside the program, driven through
// the names it exports, and let go of by FreeLibrary.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/types.h"
#include "support/registry_fixture.h"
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
    std::vector<DSNDDEVICE> devices;
    for (int i = 0; i < 33; ++i) devices.push_back(initialize(Window(i), nullptr));
    EXPECT_EQ(devices[32], nullptr);
    devices.pop_back();
    EXPECT_EQ(std::set<DSNDDEVICE>(devices.begin(), devices.end()).size(), 32u);
    EXPECT_EQ(std::set<DSNDDEVICE>(devices.begin(), devices.end()).count(nullptr), 0u);

    EXPECT_TRUE(module.Free());
    EXPECT_NE(GetModuleHandleA("zarndsnd.dll"), nullptr);

    Module again;
    ASSERT_TRUE(again.Loaded());
    initialize = again.Get<decltype(&DSoundInitialize)>("DSoundInitialize");
    EXPECT_EQ(initialize(Window(0), nullptr), devices[0]);
    EXPECT_EQ(initialize(Window(40), nullptr), nullptr);
}

}  // namespace
}  // namespace zarndsnd::testing
