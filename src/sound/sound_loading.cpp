#include <cstdio>
#include <cstring>
#include <new>

#include "decode/decoder.h"
#include "decode/encoded_format.h"
#include "decode/refusal.h"
#include "log/failure_log.h"
#include "platform/chunk_io.h"
#include "platform/memory.h"
#include "sound/sound.h"
#include "wave/fact_chunk.h"
#include "wave/wave_reader.h"
#include "zarndsnd.h"

namespace zarndsnd {

// Where a sound's WAVE comes from: a path, or a memory image.
struct Sound::Source {
    const char* path = nullptr;
    const void* image = nullptr;
    std::int32_t size = 0;
    bool in_memory = false;
};

namespace {

// Why DirectSound would not make a buffer, with the format it was given: the
// system's DirectSound says no more than its result.
void NoteRefusedBuffer(HRESULT status, const WAVEFORMATEX* format, DWORD bytes) {
    if (format == nullptr) return log::WhyCall("CreateSoundBuffer", status);
    const char* name = log::FormatTagName(format->wFormatTag);
    char call[160];
    std::snprintf(call, sizeof call, "CreateSoundBuffer (%u bytes, format tag 0x%04X%s%s%s, %u channels, %u Hz, %u bits)",
                  static_cast<unsigned>(bytes), static_cast<unsigned>(format->wFormatTag), name ? " (" : "",
                  name ? name : "", name ? ")" : "", static_cast<unsigned>(format->nChannels),
                  static_cast<unsigned>(format->nSamplesPerSec), static_cast<unsigned>(format->wBitsPerSample));
    log::WhyCall(call, status);
}

}  // namespace

int Sound::LoadFile(LPDIRECTSOUND device_sound, const char* path) {
    Source source;
    source.path = path;
    return Load(device_sound, source);
}

int Sound::LoadMemory(LPDIRECTSOUND device_sound, const void* image, std::int32_t size) {
    Source source;
    source.image = image;
    source.size = size;
    source.in_memory = true;
    return Load(device_sound, source);
}

int Sound::Load(LPDIRECTSOUND device_sound, const Source& source) {
    if (!ReadWave(source)) {
        last_error = DSND_ERR_FAILED;
        Unload();
        return 0;
    }
    tail_size = TailSize(*format);
    buffer = CreateBuffer(device_sound, format, data_size + tail_size);
    if (buffer == nullptr) {
        last_error = DSND_ERR_FAILED;
        Unload();
        return 0;
    }
    direct_sound = device_sound;
    last_error = DSND_OK;
    return 1;
}

int Sound::ReadWave(const Source& source) {
    WaveReader reader;
    std::int32_t code = DSND_OK;
    load_failure = nullptr;
    decode::EncodedFormat encoded;
    bool decodes = false;
    DWORD fact_frames = 0;
    do {
        // The reader refuses an image that is not there before reading it.
        const bool opened =
            source.in_memory ? reader.OpenMemory(source.image, source.size) : reader.OpenFile(source.path);
        if (!opened) {
            code = DSND_ERR_FAILED;
            break;
        }
        // The whole record, extension and all: buffers are made from it, and
        // DirectSound reads as much of it as its cbSize declares.
        const DWORD format_size = reader.FormatSize();
        if (format_size >= sizeof(WAVEFORMATEX))
            format = static_cast<WAVEFORMATEX*>(::operator new(format_size, std::nothrow));
        if (format == nullptr) {
            log::Why("no memory for a format record of %u bytes", static_cast<unsigned>(format_size));
            code = DSND_ERR_NOMEMORY;
            break;
        }
        std::memcpy(format, reader.format, format_size);
        // DirectSound documents no buffer outside these rates, and Wine's
        // makes one for a rate of 0xFFFFFFFF that divides by zero once it
        // plays; no format gets that far with one.
        if (format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX) {
            load_failure = decode::Refusal("sample rate %u Hz is outside %u to %u Hz",
                                           unsigned{format->nSamplesPerSec}, unsigned{DSBFREQUENCY_MIN},
                                           unsigned{DSBFREQUENCY_MAX});
            code = DSND_ERR_FAILED;
            break;
        }
        // An encoded record is refused before its data are read.
        decodes = decode::IsEncoded(format, format_size);
        if (decodes) {
            load_failure = decode::ReadEncodedFormat(format, format_size, &encoded);
            if (load_failure != nullptr) {
                code = DSND_ERR_FAILED;
                break;
            }
            fact_frames = ReadFactFrames(reader.file);
        }
        // A data chunk that claims more than the source holds cannot be read
        // whole; refusing it here keeps a forged size from reserving
        // gigabytes first.
        const LONG source_end = mmioSeek(reader.file, 0, SEEK_END);
        if (source_end < 0 || mmioSeek(reader.file, reader.data_offset, SEEK_SET) != reader.data_offset ||
            static_cast<DWORD>(source_end - reader.data_offset) < reader.data_size) {
            log::Why("the data chunk claims %u bytes, and %ld follow its header", static_cast<unsigned>(reader.data_size),
                     static_cast<long>(source_end < reader.data_offset ? 0 : source_end - reader.data_offset));
            code = DSND_ERR_FAILED;
            break;
        }
        data_size = reader.data_size;
        data = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, data_size));
        if (data == nullptr) {
            log::Why("no memory for %u bytes of samples", static_cast<unsigned>(data_size));
            code = DSND_ERR_NOMEMORY;
            break;
        }
        if (const LONG read = reader.Read(data, static_cast<std::int32_t>(data_size));
            read != static_cast<std::int32_t>(data_size)) {
            log::Why("reading the samples gave %ld of %u bytes", static_cast<long>(read), static_cast<unsigned>(data_size));
            code = DSND_ERR_FAILED;
            break;
        }
        if (decodes) code = DecodeData(encoded, fact_frames);
    } while (false);

    reader.Close();
    if (code != DSND_OK) {
        // The rate check and the decoders say why in load_failure.
        if (load_failure != nullptr) log::Why("%s", load_failure);
        last_error = code;
        FreeFormat();
        if (data != nullptr) GlobalFree(data);
        data = nullptr;
        data_size = 0;
        return 0;
    }
    last_error = DSND_OK;
    return 1;
}

int Sound::DecodeData(const decode::EncodedFormat& encoded, DWORD fact_frames) {
    decode::DecodedSize size;
    load_failure = decode::SizeOfDecoded(encoded, data_size, fact_frames, &size);
    if (load_failure != nullptr) return DSND_ERR_FAILED;
    const DWORD record_bytes = decode::DecodedFormatBytes(encoded);
    BYTE* samples = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size.bytes));
    auto* record = static_cast<WAVEFORMATEX*>(::operator new(record_bytes, std::nothrow));
    if (samples == nullptr || record == nullptr) {
        load_failure = "no memory for the decoded samples";
        if (samples != nullptr) GlobalFree(samples);
        ::operator delete(record);
        return DSND_ERR_NOMEMORY;
    }
    // The coefficients `encoded` points to live in the source's record, which
    // is given back only once the decoding is done.
    load_failure = decode::Decode(encoded, data, size.frames, samples);
    if (load_failure != nullptr) {
        GlobalFree(samples);
        ::operator delete(record);
        return DSND_ERR_FAILED;
    }
    decode::WriteDecodedFormat(encoded, record);
    GlobalFree(data);
    data = samples;
    data_size = size.bytes;
    FreeFormat();
    format = record;
    return DSND_OK;
}

LPDIRECTSOUNDBUFFER Sound::CreateBuffer(LPDIRECTSOUND device_sound, WAVEFORMATEX* buffer_format, DWORD bytes) {
    // Plain PCM and IEEE float define no extension: what such a record's
    // cbSize says (for a float file written without one, two letters of the
    // next chunk's name) is no length for DirectSound to read. They go as 18
    // bytes saying so; every other tag goes whole.
    WAVEFORMATEX plain;
    if (buffer_format != nullptr &&
        (buffer_format->wFormatTag == WAVE_FORMAT_PCM || buffer_format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)) {
        std::memcpy(&plain, buffer_format, sizeof plain);
        plain.cbSize = 0;
        buffer_format = &plain;
    }
    DSBUFFERDESC description{};
    description.dwSize = platform::kBufferDescriptionSize;
    const DWORD controls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    // Where a stop notice needs a flag of its own, asked for beside the
    // controls; a buffer that cannot have it is made as before, and its
    // playback looks at it instead.
    description.dwFlags = controls | platform::kStopNoticeFlag;
    description.dwBufferBytes = bytes;
    description.dwReserved = 0;
    description.lpwfxFormat = buffer_format;
    LPDIRECTSOUNDBUFFER created = nullptr;
    HRESULT status =
        device_sound != nullptr ? device_sound->CreateSoundBuffer(&description, &created, nullptr) : DSERR_INVALIDPARAM;
    if (status != DS_OK && device_sound != nullptr && description.dwFlags != controls &&
        platform::MayRefuseStopNotice(status)) {
        description.dwFlags = controls;
        created = nullptr;
        status = device_sound->CreateSoundBuffer(&description, &created, nullptr);
    }
    if (status != DS_OK) {
        if (log::On()) NoteRefusedBuffer(status, buffer_format, bytes);
        last_error = DSND_ERR_FAILED;
        return nullptr;
    }
    last_error = DSND_OK;
    return created;
}

}  // namespace zarndsnd
