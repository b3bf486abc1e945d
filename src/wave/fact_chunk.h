// The `fact` chunk of a RIFF WAVE source: how many frames an encoded sound
// holds, where its last block is padded. Read beside the WaveReader, which
// does not look at it.
#pragma once

#include "platform/chunk_io.h"
#include "platform/types.h"

namespace zarndsnd {

// The frame count in the first `fact` chunk of the RIFF WAVE source `file`
// is open on, searched from the start of the source; 0 when there is none or
// it is shorter than its count. Leaves the position anywhere: the caller
// seeks back to where it reads next.
DWORD ReadFactFrames(HMMIO file);

}  // namespace zarndsnd
