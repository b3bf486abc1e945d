#include "platform/linux/engine/seams.h"

#include <atomic>

namespace zarndsnd::engine::seams {

namespace {

constexpr int kCalls = static_cast<int>(Call::Count);

struct Failure {
    std::atomic<std::int64_t> countdown{-1};  // calls to let through; -1 when disarmed
    std::atomic<HRESULT> status{DS_OK};
};

constinit Failure failures[kCalls];
constinit std::atomic<std::int64_t> devices_created{0};
constinit std::atomic<std::int64_t> devices_released{0};
constinit std::atomic<std::int64_t> buffers_created{0};
constinit std::atomic<std::int64_t> buffers_released{0};

}  // namespace

void FailCall(Call call, HRESULT status, std::uint32_t skip) {
    Failure& failure = failures[static_cast<int>(call)];
    failure.status.store(status);
    failure.countdown.store(status == DS_OK ? -1 : static_cast<std::int64_t>(skip));
}

void ClearFailures() {
    for (Failure& failure : failures) failure.countdown.store(-1);
}

HRESULT Injected(Call call) {
    Failure& failure = failures[static_cast<int>(call)];
    std::int64_t left = failure.countdown.load();
    while (left >= 0) {
        if (failure.countdown.compare_exchange_weak(left, left - 1)) {
            return left == 0 ? failure.status.load() : DS_OK;
        }
    }
    return DS_OK;
}

Counts GetCounts() {
    return Counts{devices_created.load(), devices_released.load(), buffers_created.load(),
                  buffers_released.load()};
}

void CountDeviceCreated() { devices_created.fetch_add(1); }
void CountDeviceReleased() { devices_released.fetch_add(1); }
void CountBufferCreated() { buffers_created.fetch_add(1); }
void CountBufferReleased() { buffers_released.fetch_add(1); }

}  // namespace zarndsnd::engine::seams
