// Fuzz target: a sequence of interface calls on one device, each chosen by
// the input's bytes (tests/support/api_model.h): open from memory or a file,
// play once or looped, stop with any fade, set and get, close, and calls
// with stale and foreign handles, every answer checked against the model.
// Each input ends with every sound closed and everything given back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/linux/engine/device_ids.h"
#include "support/api_model.h"

namespace {

using namespace zarndsnd;

class InputChoices final : public testing::Choices {
public:
    std::uint32_t Below(std::uint32_t count) override { return input->ConsumeIntegralInRange<std::uint32_t>(0, count - 1); }
    std::uint32_t Any() override { return input->ConsumeIntegral<std::uint32_t>(); }
    FuzzedDataProvider* input = nullptr;
};

InputChoices choices;
// Made once: a device costs a mixing thread, too slow to make per input.
std::unique_ptr<testing::ApiModel> model;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::ApiModel::Options options;
    options.weights.fill(1);
    options.weights[static_cast<int>(testing::ApiCall::Renew)] = 0;
    options.weights[static_cast<int>(testing::ApiCall::Idle)] = 0;
    options.device_id = &engine::kNullOutputDevice;
    model = std::make_unique<testing::ApiModel>(
        choices, [](const std::string& what) { fuzz::Check(false, what.c_str()); }, options);
    // Ended before the library's own teardown at exit.
    std::atexit([] { model.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const testing::Ledger ledger;
    FuzzedDataProvider input(data, size);
    choices.input = &input;
    for (int step = 0; step < 256 && input.remaining_bytes() > 0; ++step) model->Step();
    model->CloseAll();
    choices.input = nullptr;
    fuzz::CheckNothingHeld(ledger);
    return 0;
}
