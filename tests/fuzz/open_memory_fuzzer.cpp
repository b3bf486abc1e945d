// Fuzz target: a WAVE image through DSoundOpenMem. The image lives in a heap
// block of exactly its size, freed right after the call, so that a read past
// its end or a late read of it is caught. A sound that loads is played
// briefly and closed; every input must give back all it took.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarndsnd;
    DSNDDEVICE device = fuzz::Device();
    const testing::Ledger ledger;
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[size]);
    if (size != 0) std::memcpy(image.get(), data, size);
    DSNDSOUND sound = DSoundOpenMem(device, image.get(), static_cast<int>(size));
    image.reset();
    if (sound != nullptr) fuzz::PlayBrieflyAndClose(sound);
    fuzz::CheckNothingHeld(ledger);
    return 0;
}
