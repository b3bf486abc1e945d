// Fixed global memory on Linux: a GMEM_FIXED block is a plain heap block, and
// its handle is its address.
#include "platform/memory.h"

#include <cstdlib>

#include "platform/linux/seams.h"

namespace seams = zarndsnd::platform::seams;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (flags != GMEM_FIXED) return nullptr;
    if (seams::GlobalAllocFails()) return nullptr;
    // A zero-byte request still yields a distinct block, as on Windows.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) seams::CountBlockAllocated();
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block != nullptr) {
        seams::CountBlockFreed();
        std::free(block);
    }
    return nullptr;
}
