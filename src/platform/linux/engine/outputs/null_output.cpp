/*
 * Accepts and drops every block at a nominal 48000 frames per second, leaving the caller to wait
 * out each period because PacedByClock is true.
 */
#include "platform/linux/engine/outputs/null_output.h"

#include <new>

namespace zarndsnd::engine {

namespace {

constexpr std::uint32_t kNullRate = 48000;

class NullOutput final : public Output {
public:
    NullOutput() : Output(kNullRate) {}
    WriteResult Write(const float*, std::uint32_t, const std::atomic<bool>&) override {
        return WriteResult::Written;
    }
    bool Recover() override { return true; }
    bool PacedByClock() const override { return true; }
};

}  // namespace

// Null only when memory runs out.
std::unique_ptr<Output> OpenNullOutput(const std::string&) {
    return std::unique_ptr<Output>(new (std::nothrow) NullOutput);
}

}  // namespace zarndsnd::engine
