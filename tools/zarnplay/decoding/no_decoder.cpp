/*
 * Answers for a build without libsndfile: HasDecoder says no, and DecodeSound ignores the bytes
 * and reports a problem, whatever they hold.
 */
#include "decoding/sound_decoder.h"

namespace zarnplay {

bool HasDecoder() { return false; }

std::string DecoderNote() {
    return "This zarnplay plays RIFF WAVE files only: it was built without libsndfile,\n"
           "which decodes FLAC, Ogg, AIFF, MP3 and more.\n";
}

DecodedSound DecodeSound(const std::vector<unsigned char>&) {
    DecodedSound decoded;
    decoded.problem = "not a RIFF WAVE file (this zarnplay plays WAVE only: it was built without libsndfile)";
    return decoded;
}

}  // namespace zarnplay
