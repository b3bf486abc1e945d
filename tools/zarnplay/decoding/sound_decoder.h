// The player's own decoder, for what the library does not read: sound files
// other than RIFF WAVE (FLAC, Ogg Vorbis and Opus, AIFF, CAF, W64, RF64, MP3
// and the rest libsndfile reads), and WAVE files in an encoding the library
// does not decode. Each is decoded whole into a WAVE image in memory, which
// the player opens with DSoundOpenMem. Built with libsndfile where the
// configure finds it, and without a decoder otherwise (then only WAVE plays):
// one of the two implementations is linked in.
#pragma once

#include <string>
#include <vector>

namespace zarnplay {

struct DecodedSound {
    // A RIFF WAVE image: 16-bit PCM for sources of 16 bits or fewer
    // (including the 8-bit and companded encodings), 32-bit float for the
    // rest (24 and 32-bit PCM, float, and the lossy codecs, which decode to
    // float). Empty when the file could not be decoded.
    std::vector<unsigned char> image;
    std::string encoding;  // what the file holds: "FLAC, 16-bit", "Ogg Vorbis", "AIFF, 24-bit PCM"
    std::string problem;   // why it could not be decoded
};

// Whether this build has a decoder.
bool HasDecoder();

// What the player plays besides the WAVE the library reads, as --help says it.
std::string DecoderNote();

// Decodes a whole file's `bytes`. Without a decoder, always a problem: the
// reason a file that is not RIFF WAVE cannot be played.
DecodedSound DecodeSound(const std::vector<unsigned char>& bytes);

}  // namespace zarnplay
