// Fixed global memory, as the core takes it for sample data and formats. On
// Windows the system's GlobalAlloc; elsewhere platform/linux/memory.cpp.
#pragma once

#include "platform/types.h"

#if !defined(_WIN32)
inline constexpr UINT GMEM_FIXED = 0x0000;

// Only GMEM_FIXED is supported: the handle is the block's address. Null on
// failure.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success, as on Windows.
HGLOBAL GlobalFree(HGLOBAL block);
#endif
