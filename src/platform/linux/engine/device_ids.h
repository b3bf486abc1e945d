// The device identifiers DirectSoundCreate knows on Linux, and the output
// each one names.
#pragma once

#include <optional>

#include "platform/linux/engine/output_choice.h"
#include "platform/types.h"

namespace zarndsnd::engine {

// DirectSound's own name for the default playback device: the same as none.
inline constexpr GUID kDefaultPlaybackDevice = {
    0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The engine's null output, whatever ZARNDSND_OUTPUT says.
inline constexpr GUID kNullOutputDevice = {
    0x5A41524E, 0x0000, 0x4E55, {0x4C, 0x4C, 0x4F, 0x55, 0x54, 0x50, 0x55, 0x54}};
// ALSA's default PCM, whatever ZARNDSND_OUTPUT says.
inline constexpr GUID kAlsaDefaultDevice = {
    0x5A41524E, 0x0001, 0x414C, {0x53, 0x41, 0x44, 0x45, 0x46, 0x41, 0x55, 0x54}};

// The output `device` names; null and kDefaultPlaybackDevice name the
// default output, which ZARNDSND_OUTPUT chooses. Nothing for an identifier
// or a ZARNDSND_OUTPUT value that names no output.
std::optional<OutputChoice> OutputForDevice(LPCGUID device);

}  // namespace zarndsnd::engine
