/*
 * Builds the one-line description of a sound from its format record and frame count. FormatText
 * puts it together from the sample format, the channels, the rate and the duration, and a
 * non-empty `encoding` replaces the text that SampleFormatText would derive from the record.
 */
#include "format_text.h"

#include <cstdio>

#include "status.h"

namespace zarnplay {
namespace {

// The encodings whose samples have no width worth naming.
const char* CodecName(std::uint16_t tag) {
    switch (tag) {
        case kTagImaAdpcm: return "IMA ADPCM";
        case kTagMsAdpcm: return "MS ADPCM";
        case kTagALaw: return "A-law";
        case kTagMuLaw: return "\u00B5-law";
        default: return nullptr;
    }
}

// Any other tag is shown as four hex digits, so 85 gives "format 0x0055".
std::string KindOf(std::uint16_t tag) {
    if (tag == kTagPcm) return "PCM";
    if (tag == kTagFloat) return "float";
    char text[32];
    std::snprintf(text, sizeof text, "format 0x%04X", tag);
    return text;
}

}  // namespace

std::string SampleFormatText(const WaveFormat& f) {
    // The codec test comes first because a null from CodecName is what sends PCM, float and
    // unknown tags on to the wording with a bit width.
    if (const char* codec = CodecName(f.SampleTag()))
        return f.tag == kTagExtensible ? codec + std::string(" (extensible)") : codec;
    const std::string bits = std::to_string(f.bits) + "-bit ";
    if (f.tag != kTagExtensible) return bits + KindOf(f.tag);
    // An extensible header without a readable sub-format says nothing of
    // its samples but their width.
    if (f.sub_format == 0) return bits + "(extensible)";
    return bits + KindOf(f.sub_format) + " (extensible)";
}

std::string ChannelText(std::uint16_t channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

std::string FormatText(const WaveFormat& f, std::uint64_t frames, bool compact, const std::string& encoding) {
    const char* between = compact ? " " : ", ";
    std::string samples = encoding.empty() ? SampleFormatText(f) : encoding;
    if (compact) {
        // Only the comma goes and its space stays: "FLAC, 16-bit" becomes "FLAC 16-bit".
        for (std::size_t comma; (comma = samples.find(", ")) != std::string::npos;) samples.erase(comma, 1);
    }
    std::string text = samples + between +
                       (compact ? std::to_string(f.channels) + "ch" : ChannelText(f.channels)) + between +
                       std::to_string(f.rate) + (compact ? "Hz" : " Hz");
    // A zero rate leaves the duration out, as there is nothing to divide by; 66150 frames at 44100
    // Hz last 1.5 seconds.
    if (f.rate != 0) text += between + ClockText(static_cast<double>(frames) / f.rate);
    return text;
}

}  // namespace zarnplay
