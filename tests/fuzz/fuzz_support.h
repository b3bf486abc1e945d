// What the fuzz targets share: the device every input plays on, a check that
// turns a broken promise into a crash the fuzzer keeps, and playing a loaded
// sound briefly before closing it.
#pragma once

#include <cstdint>

#include "support/ledger.h"
#include "zarndsnd.h"

namespace zarndsnd::fuzz {

// Prints `what` and aborts when `condition` does not hold.
void Check(bool condition, const char* what);

// A device on the engine's null output, made at the first call and kept for
// the life of the process (the library's teardown at exit ends it).
DSNDDEVICE Device();

// Plays `sound` once and looped, asks for a short fade and closes it, all
// without waiting, so that its playback threads run every step while they
// are being stopped. Also mixes its samples on a device object of the engine
// that is rendered on demand, so the mixer sees every format a load accepts.
void PlayBrieflyAndClose(DSNDSOUND sound);

// Aborts unless everything taken since `ledger` was opened has been given
// back (memory blocks, files, buffers, device objects, threads).
void CheckNothingHeld(const testing::Ledger& ledger);

}  // namespace zarndsnd::fuzz
