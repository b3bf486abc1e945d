// Fuzz target: a sequence of interface calls on one device, chosen by the
// input's bytes: open (from memory or a file), play once or looped, stop
// with any fade, set and get, close, and calls with stale and foreign
// handles. A model of every sound it opened says what each call must
// answer; at the end every sound is closed and everything must be given back.
//
// Foreign handles come from a fixed list, never from the input's bytes: the
// fuzzer learns compared values and could otherwise hand back the live
// device's own address.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/sound_device.h"
#include "fuzz_support.h"
#include "platform/linux/engine/device_ids.h"
#include "support/wave_builder.h"

namespace {

using namespace zarndsnd;
using fuzz::Check;
using testing::Bytes;
using testing::Pcm;
using testing::WaveBuilder;

struct Image {
    Bytes bytes;
    bool loads;      // opens at all
    bool loopable;   // its data alone makes a buffer (a looped play)
    DWORD rate = 0;  // its samples per second
};

struct Model {
    DSNDSOUND handle;
    const Image* image;
    std::int32_t looping = 0;
    // Looped, and no stop asked for since it started: it cannot have ended.
    bool surely_playing = false;
};

std::vector<Image> images;
std::string image_path;  // a file holding images[1]
DSNDDEVICE stale_device = nullptr;

Image Wave(const testing::FormatFields& format, std::size_t data_bytes, bool loopable) {
    return Image{WaveBuilder().Format(format).Data(testing::Pattern(data_bytes)).Build(), true, loopable,
                 format.samples_per_sec};
}

void MakeImages() {
    images.push_back(Wave(Pcm(1, 8000, 8), 64, true));
    images.push_back(Wave(Pcm(2, 22050, 16), 1024, true));
    images.push_back(Wave(testing::Float(2, 44100, 32), 512, true));
    images.push_back(Wave(Pcm(1, 11025, 24), 300, true));
    images.push_back(Wave(Pcm(1, 48000, 16), 9600, true));
    images.push_back(Wave(Pcm(1, 8000, 8), 3, false));  // fewer bytes than the smallest buffer
    const std::string text = "RIFF, but not a WAVE";
    images.push_back(Image{Bytes(text.begin(), text.end()), false, false, 0});
}

void WriteImageFile() {
    const char* directory = std::getenv("TMPDIR");
    std::string name = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                       "/zarndsnd-fuzz-XXXXXX.wav";
    const int fd = mkstemps(name.data(), 4);
    Check(fd >= 0, "temporary file");
    const Bytes& bytes = images[1].bytes;
    Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
    close(fd);
    image_path = name;
    std::atexit([] { unlink(image_path.c_str()); });
}

SoundDevice& TheDevice() { return *reinterpret_cast<SoundDevice*>(fuzz::Device()); }

bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// Every sound function turns `sound` away and changes nothing.
void CheckRejected(DSNDSOUND sound) {
    Check(DSoundPlay(sound, 0) == 0 && DSoundPlay(sound, 1) == 0, "play rejected");
    Check(DSoundStop(sound, 100) == 0 && DSoundIsPlaying(sound) == 0, "stop rejected");
    Check(DSoundSetVolume(sound, -100) == 0 && DSoundSetPan(sound, 100) == 0 &&
              DSoundSetFrequency(sound, 22050) == 0,
          "setters rejected");
    Check(DSoundGetVolume(sound) == 0 && DSoundGetPan(sound) == 0 && DSoundGetFrequency(sound) == 0,
          "getters rejected");
}

std::int32_t Fade(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0: return 0;
    case 1: return input.ConsumeIntegralInRange(1, 200);
    case 2: return -1;
    case 3: return 70000;
    case 4: return 65535;
    default: return input.ConsumeIntegral<std::int32_t>();
    }
}

class Run {
public:
    explicit Run(FuzzedDataProvider& input) : input_(input) {}

    void Step() {
        switch (input_.ConsumeIntegralInRange(0, 12)) {
        case 0: Open(); break;
        case 1: Play(); break;
        case 2: Stop(); break;
        case 3: IsPlaying(); break;
        case 4: Volume(); break;
        case 5: Pan(); break;
        case 6: Frequency(); break;
        case 7: Getters(); break;
        case 8: Close(); break;
        case 9: Stale(); break;
        case 10: ForeignSound(); break;
        case 11: ForeignDevice(); break;
        default: Check(DSoundInitialize(reinterpret_cast<void*>(0x5A4E), nullptr) == fuzz::Device(), "same window");
        }
    }

    void CloseAll() {
        for (const Model& sound : live_) DSoundClose(sound.handle);
        live_.clear();
        for (std::int32_t i = 0; i < TheDevice().sounds.capacity; ++i)
            Check(TheDevice().sounds.At(i) == nullptr, "every sound closed");
    }

private:
    Model* Pick() {
        if (live_.empty()) return nullptr;
        return &live_[input_.ConsumeIntegralInRange<std::size_t>(0, live_.size() - 1)];
    }

    void Open() {
        const Image& image = images[input_.ConsumeIntegralInRange<std::size_t>(0, images.size() - 1)];
        const bool from_file = &image == &images[1] && input_.ConsumeBool();
        DSNDSOUND sound = from_file ? DSoundOpen(fuzz::Device(), image_path.c_str())
                                    : DSoundOpenMem(fuzz::Device(), image.bytes.data(),
                                                    static_cast<int>(image.bytes.size()));
        if (live_.size() == 32) {
            Check(sound == nullptr && TheDevice().last_error == DSND_ERR_NOSLOT, "33rd sound refused");
            return;
        }
        if (!image.loads) {
            Check(sound == nullptr && TheDevice().last_error == DSND_ERR_FAILED, "no WAVE, no sound");
            return;
        }
        Check(sound != nullptr && TheDevice().last_error == DSND_OK, "sound opened");
        for (const Model& other : live_) Check(other.handle != sound, "a new handle");
        // A freed sound's address may name the new one.
        std::erase(stale_, sound);
        Check(DSoundGetFrequency(sound) == image.rate, "the file's rate");
        live_.push_back(Model{sound, &image});
    }

    void Play() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const std::int32_t loop = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(0, 2)
                                                       : input_.ConsumeIntegral<std::int32_t>();
        const bool remade = loop != sound->looping;
        const bool startable = loop == 0 || sound->image->loopable;
        const int started = DSoundPlay(sound->handle, loop);
        Check(started == (startable ? 1 : 0), "play result");
        if (!started) {
            Check(DSoundIsPlaying(sound->handle) == 0, "a failed play plays nothing");
            Check(reinterpret_cast<Sound*>(sound->handle)->last_error == DSND_ERR_FAILED, "failed play's code");
            sound->surely_playing = false;
            return;
        }
        sound->looping = loop;
        sound->surely_playing = loop != 0;
        if (sound->surely_playing) Check(DSoundIsPlaying(sound->handle) == 1, "looped sound plays");
        if (remade) {
            Check(DSoundGetPan(sound->handle) == 0, "a new buffer's pan");
            Check(DSoundGetFrequency(sound->handle) == sound->image->rate, "a new buffer's rate");
        }
    }

    void Stop() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const std::int32_t fade = Fade(input_);
        Check(DSoundStop(sound->handle, fade) == (InRange(fade, 0, 65535) ? fade : 0), "fade taken");
        sound->surely_playing = false;
    }

    void IsPlaying() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const int playing = DSoundIsPlaying(sound->handle);
        Check(playing == 0 || playing == 1, "0 or 1");
        if (sound->surely_playing) Check(playing == 1, "looped sound plays on");
    }

    void Volume() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const std::int32_t volume = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(-10000, 0)
                                                         : input_.ConsumeIntegral<std::int32_t>();
        const int set = DSoundSetVolume(sound->handle, volume);
        Check(set == (InRange(volume, -10000, 0) ? 1 : 0), "volume result");
        // Only a playback thread changes the buffer's volume behind the caller.
        if (set && DSoundIsPlaying(sound->handle) == 0) Check(DSoundGetVolume(sound->handle) == volume, "volume kept");
    }

    void Pan() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const std::int32_t pan = input_.ConsumeBool() ? input_.ConsumeIntegralInRange(-10000, 10000)
                                                      : input_.ConsumeIntegral<std::int32_t>();
        const int set = DSoundSetPan(sound->handle, pan);
        Check(set == (InRange(pan, -10000, 10000) ? 1 : 0), "pan result");
        if (set) Check(DSoundGetPan(sound->handle) == pan, "pan kept");
    }

    void Frequency() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const std::uint32_t hz = input_.ConsumeBool() ? input_.ConsumeIntegralInRange<std::uint32_t>(0, 200000)
                                                      : input_.ConsumeIntegral<std::uint32_t>();
        const int set = DSoundSetFrequency(sound->handle, hz);
        Check(set == (hz == 0 || InRange(hz, 100, 200000) ? 1 : 0), "frequency result");
        if (set) Check(DSoundGetFrequency(sound->handle) == (hz == 0 ? sound->image->rate : hz), "frequency kept");
    }

    void Getters() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        Check(InRange(DSoundGetVolume(sound->handle), -10000, 0), "volume in range");
        Check(InRange(DSoundGetPan(sound->handle), -10000, 10000), "pan in range");
        Check(InRange(DSoundGetFrequency(sound->handle), 100, 200000), "frequency in range");
    }

    void Close() {
        Model* sound = Pick();
        if (sound == nullptr) return;
        const DSNDSOUND handle = sound->handle;
        DSoundClose(handle);
        live_.erase(live_.begin() + (sound - live_.data()));
        CheckRejected(handle);
        stale_.push_back(handle);
    }

    void Stale() {
        if (stale_.empty()) return;
        const DSNDSOUND handle = stale_[input_.ConsumeIntegralInRange<std::size_t>(0, stale_.size() - 1)];
        CheckRejected(handle);
        DSoundClose(handle);
        Check(DSoundOpenMem(reinterpret_cast<DSNDDEVICE>(handle), images[0].bytes.data(),
                            static_cast<int>(images[0].bytes.size())) == nullptr,
              "a stale sound is no device");
        CheckLiveCount();
    }

    // Handles that never named a sound: null, the device, a device that is
    // gone, a sound's address plus one, a local's address.
    DSNDSOUND Foreign() {
        int local = 0;
        switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0: return nullptr;
        case 1: return reinterpret_cast<DSNDSOUND>(fuzz::Device());
        case 2:
            // The gone device's memory may since hold a sound.
            for (const Model& sound : live_)
                if (reinterpret_cast<const void*>(sound.handle) == reinterpret_cast<const void*>(stale_device))
                    return nullptr;
            return reinterpret_cast<DSNDSOUND>(stale_device);
        case 3:
            if (!live_.empty()) return reinterpret_cast<DSNDSOUND>(reinterpret_cast<char*>(Pick()->handle) + 1);
            return reinterpret_cast<DSNDSOUND>(std::uintptr_t{1});
        default: return reinterpret_cast<DSNDSOUND>(&local);  // compared, never followed
        }
    }

    void ForeignSound() {
        const DSNDSOUND handle = Foreign();
        CheckRejected(handle);
        DSoundClose(handle);
        CheckLiveCount();
    }

    void ForeignDevice() {
        DSNDDEVICE device = reinterpret_cast<DSNDDEVICE>(Foreign());
        if (device == fuzz::Device()) device = stale_device;
        if (input_.ConsumeBool() && !live_.empty()) device = reinterpret_cast<DSNDDEVICE>(Pick()->handle);
        Check(DSoundOpenMem(device, images[0].bytes.data(), static_cast<int>(images[0].bytes.size())) == nullptr,
              "no device, no sound");
        Check(DSoundOpen(device, image_path.c_str()) == nullptr, "no device, no file sound");
        DSoundTerminate(device);
        Check(reinterpret_cast<const void*>(DSoundInitialize(reinterpret_cast<void*>(0x5A4E), nullptr)) ==
                  reinterpret_cast<const void*>(fuzz::Device()),
              "the device stays");
        CheckLiveCount();
    }

    void CheckLiveCount() {
        std::size_t count = 0;
        for (std::int32_t i = 0; i < TheDevice().sounds.capacity; ++i) count += TheDevice().sounds.At(i) != nullptr;
        Check(count == live_.size(), "the table holds the live sounds");
    }

    FuzzedDataProvider& input_;
    std::vector<Model> live_;
    std::vector<DSNDSOUND> stale_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeImages();
    WriteImageFile();
    fuzz::Device();
    stale_device = DSoundInitialize(reinterpret_cast<void*>(0x5A4F), &engine::kNullOutputDevice);
    Check(stale_device != nullptr, "second device");
    DSoundTerminate(stale_device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const testing::Ledger ledger;
    {
        FuzzedDataProvider input(data, size);
        Run run(input);
        for (int step = 0; step < 256 && input.remaining_bytes() > 0; ++step) run.Step();
        run.CloseAll();
    }
    fuzz::CheckNothingHeld(ledger);
    return 0;
}
