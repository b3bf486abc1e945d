// zarndsnd.dll as programs load it: found beside the program, driven through
// the names it exports, and let go of by FreeLibrary.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zarndsnd::testing
