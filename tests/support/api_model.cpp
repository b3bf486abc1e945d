#include "support/api_model.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "api/device_registry.h"
#include "device/sound_device.h"
#include "sound/sound.h"

namespace zarndsnd::testing {

namespace {

// Open expects a refusal at this count and FillTables fills up to it, so it has to match the room
// a device really has.
constexpr std::size_t kSoundsPerDevice = 32;
// Bounds the stale lists, and with them the work of Sweep, which tries all the stale sounds.
constexpr std::size_t kStaleKept = 64;
// Index into images_ of an image that loads on a live device, so when an open with it is refused,
// the handle is the reason.
constexpr int kLoopableImage = 0;

// 64 bits hold both signed and unsigned 32-bit values unchanged: a frequency of 4294967295 stays
// large instead of turning into -1.
bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// Reads straight through the handle, so it may be used only on a device that is still live.
SoundDevice& Device(DSNDDEVICE handle) { return *reinterpret_cast<SoundDevice*>(handle); }

template <typename T>
void Remember(std::vector<T>& list, T handle) {
    // Drops the oldest first: a 65th handle pushes out the first. The newest is at the back, where
    // ForeignHandle looks for it.
    if (list.size() == kStaleKept) list.erase(list.begin());
    list.push_back(handle);
}

}  // namespace

ApiModel::ApiModel(Choices& choices, std::function<void(const std::string&)> fail, const Options& options)
    : choices_(choices), fail_(std::move(fail)), options_(options) {
    // With all weights zero Step would have nothing to draw from, so every call gets the same
    // chance instead.
    if (std::all_of(options_.weights.begin(), options_.weights.end(), [](std::uint32_t w) { return w == 0; }))
        options_.weights.fill(1);
    for (std::uint32_t weight : options_.weights) weight_total_ += weight;
    const FadeWeights& f = options_.fades;
    fade_total_ = f.immediate + f.short_fade + f.out_of_range + f.longest + f.any;

    auto wave = [](const FormatFields& format, std::size_t bytes, bool loopable) {
        return Image{WaveBuilder().Format(format).Data(Pattern(bytes)).Build(), true, loopable,
                     format.samples_per_sec};
    };
    // The order counts: FillTables cycles through images 0 to 4 as ones that load, image 1 is also
    // written to disk for DSoundOpen, and kLoopableImage names image 0.
    images_.push_back(wave(Pcm(1, 8000, 8), 64, true));
    images_.push_back(wave(Pcm(2, 22050, 16), 1024, true));
    images_.push_back(wave(Float(2, 44100, 32), 512, true));
    images_.push_back(wave(Pcm(1, 11025, 24), 300, true));
    images_.push_back(wave(Pcm(1, 48000, 16), 9600, true));
    // It still opens and plays once; Play expects just the switch to looping to fail.
    images_.push_back(wave(Pcm(1, 8000, 8), 3, false));  // fewer bytes than the smallest buffer
    const std::string text = "RIFF, but not a WAVE";
    images_.push_back(Image{Bytes(text.begin(), text.end()), false, false, 0});
    file_ = std::make_unique<TempFile>(images_[1].bytes);

    // A device that is gone, to be offered where a device is expected.
    DSNDDEVICE gone = DSoundInitialize(reinterpret_cast<void*>(0x5AFF0), options_.device_id);
    Expect(gone != nullptr, "a device for a new window");
    DSoundTerminate(gone);
    // Listed before the real devices are made, so that MakeDevice can strike it out if one of them
    // gets the same address.
    Remember(stale_devices_, gone);

    devices_.resize(static_cast<std::size_t>(options_.devices));
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // Each device needs a window of its own, because the same window gives back the same
        // device. Device 0 gets 0x5A000, device 1 0x5A010; index 255 would be the first to meet
        // the 0x5AFF0 used above.
        devices_[i].window = reinterpret_cast<void*>(0x5A000 + 16 * i);
        MakeDevice(devices_[i]);
    }
}

// The checks in TerminateAll still report through fail_, so whatever it refers to must outlive the
// model, and it must not throw out of a destructor.
ApiModel::~ApiModel() { TerminateAll(); }

// Does not itself stop the caller: code that goes on to use a handle has to test it again and
// return.
void ApiModel::Expect(bool condition, const char* what) {
    if (!condition) fail_(what);
}

void ApiModel::MakeDevice(DeviceState& device) {
    device.handle = DSoundInitialize(device.window, options_.device_id);
    Expect(device.handle != nullptr, "a device for a new window");
    Expect(DeviceRegistry::Instance().last_error == DSND_OK, "the registry's code after a new device");
    // The new device may sit at a terminated one's address. Left in the list, it would be
    // terminated by Stale while the model counts it as live.
    std::erase(stale_devices_, device.handle);
}

// Tops up what is already open, starting from image 0 on each device: one with 30 sounds gets
// images 0 and 1.
void ApiModel::FillTables() {
    for (DeviceState& device : devices_) {
        for (int image = 0; device.sounds.size() < kSoundsPerDevice; ++image) {
            const Image& chosen = images_[static_cast<std::size_t>(image) % 5];  // the ones that load
            DSNDSOUND sound =
                DSoundOpenMem(device.handle, chosen.bytes.data(), static_cast<int>(chosen.bytes.size()));
            Expect(sound != nullptr, "a sound while there is room");
            // A refused open adds nothing to the list, so without this return the loop would never
            // reach its end.
            if (sound == nullptr) return;
            std::erase(stale_sounds_, sound);
            device.sounds.push_back(SoundState{sound, &chosen});
        }
    }
}

void ApiModel::Step() {
    ++calls_;
    std::uint32_t pick = choices_.Below(weight_total_);
    int call = 0;
    while (pick >= options_.weights[call]) pick -= options_.weights[call++];
    switch (static_cast<ApiCall>(call)) {
    case ApiCall::Open: Open(PickDevice()); break;
    case ApiCall::Play: Play(); break;
    case ApiCall::Stop: Stop(); break;
    case ApiCall::IsPlaying: IsPlaying(); break;
    case ApiCall::Volume: Volume(); break;
    case ApiCall::Pan: Pan(); break;
    case ApiCall::Frequency: Frequency(); break;
    case ApiCall::Getters: Getters(); break;
    case ApiCall::Close: Close(); break;
    case ApiCall::Stale: Stale(); break;
    case ApiCall::Foreign: Foreign(); break;
    case ApiCall::SameWindow: SameWindow(); break;
    case ApiCall::Renew: Renew(); break;
    case ApiCall::Sweep: Sweep(); break;
    case ApiCall::Idle: Idle(); break;
    case ApiCall::Count: break;
    }
}

// Leaves the devices standing; with the model's lists emptied, CheckTables then demands empty
// tables.
void ApiModel::CloseAll() {
    for (DeviceState& device : devices_) {
        for (const SoundState& sound : device.sounds) {
            DSoundClose(sound.handle);
            Remember(stale_sounds_, sound.handle);
        }
        device.sounds.clear();
    }
    CheckTables();
    stale_sounds_.clear();
}

// Can run twice, as null handles are skipped. No Step may follow it, since Open reads the error
// code through the device's handle.
void ApiModel::TerminateAll() {
    for (DeviceState& device : devices_) {
        if (device.handle == nullptr) continue;
        DSoundTerminate(device.handle);
        Expect(!DeviceRegistry::Instance().IsDevice(device.handle), "a terminated device is gone");
        // These sounds were never closed one by one: ending the device must have ended them too.
        for (const SoundState& sound : device.sounds) CheckRejected(sound.handle);
        device.sounds.clear();
        device.handle = nullptr;
    }
}

ApiModel::DeviceState& ApiModel::PickDevice() { return devices_[choices_.Below(static_cast<std::uint32_t>(devices_.size()))]; }

// Falls back to the first device that has sounds when the drawn one has none, so null means that
// no sound is open at all. The pointer goes into the device's list and is good only until that
// list changes.
ApiModel::SoundState* ApiModel::PickSound() {
    DeviceState* device = &PickDevice();
    if (device->sounds.empty()) {
        auto with_sounds = std::find_if(devices_.begin(), devices_.end(), [](const DeviceState& d) { return !d.sounds.empty(); });
        if (with_sounds == devices_.end()) return nullptr;
        device = &*with_sounds;
    }
    return &device->sounds[choices_.Below(static_cast<std::uint32_t>(device->sounds.size()))];
}

// Takes an untyped pointer so that a device's handle can be looked up among the sounds as well.
bool ApiModel::IsLiveSound(const void* handle) const {
    for (const DeviceState& device : devices_)
        for (const SoundState& sound : device.sounds)
            if (sound.handle == handle) return true;
    return false;
}

bool ApiModel::IsLiveDevice(const void* handle) const {
    return std::any_of(devices_.begin(), devices_.end(), [&](const DeviceState& d) { return d.handle == handle; });
}

// The arguments are all in range, so a refusal can come only from the handle: a live sound would
// answer 100 to the stop. Of the getters only the frequency is telling, since 0 is a valid volume
// and pan. Must not be given a live sound, which it would start and change.
void ApiModel::CheckRejected(DSNDSOUND sound) {
    Expect(DSoundPlay(sound, 0) == 0 && DSoundPlay(sound, 1) == 0, "play turns a non-sound away");
    Expect(DSoundStop(sound, 100) == 0, "stop turns a non-sound away");
    Expect(DSoundIsPlaying(sound) == 0, "a non-sound does not play");
    Expect(DSoundSetVolume(sound, -100) == 0 && DSoundSetPan(sound, 100) == 0 &&
               DSoundSetFrequency(sound, 22050) == 0,
           "setters turn a non-sound away");
    Expect(DSoundGetVolume(sound) == 0 && DSoundGetPan(sound) == 0 && DSoundGetFrequency(sound) == 0,
           "getters answer 0 for a non-sound");
}

// Each device's table holds exactly the sounds the model has open on it.
void ApiModel::CheckTables() {
    for (const DeviceState& device : devices_) {
        if (device.handle == nullptr) continue;
        Expect(DeviceRegistry::Instance().IsDevice(device.handle), "the device stands");
        const HandleTable<Sound>& table = Device(device.handle).sounds;
        std::size_t held = 0;
        // Counting the filled slots catches sounds the model does not know; the lookup below
        // catches missing ones. As open handles are distinct, both together prove the two sets
        // equal.
        for (std::int32_t i = 0; i < table.capacity; ++i) held += table.At(i) != nullptr;
        Expect(held == device.sounds.size(), "the table holds the open sounds");
        for (const SoundState& sound : device.sounds) Expect(table.Contains(sound.handle), "an open sound stands");
    }
}

std::int32_t ApiModel::Fade() {
    const FadeWeights& f = options_.fades;
    // Drawn like the call in Step. With immediate 2 and short_fade 3, a pick of 4 becomes 2 and
    // gives a short fade of 1 to 200 ms; what remains after the named shares is any value at all.
    std::uint32_t pick = choices_.Below(fade_total_);
    if (pick < f.immediate) return 0;
    pick -= f.immediate;
    if (pick < f.short_fade) return 1 + static_cast<std::int32_t>(choices_.Below(200));
    pick -= f.short_fade;
    // One value from each side of the range that Stop accepts.
    if (pick < f.out_of_range) return choices_.Below(2) == 0 ? -1 : 70000;
    pick -= f.out_of_range;
    if (pick < f.longest) return 65535;
    return static_cast<std::int32_t>(choices_.Any());
}

// Mostly inside [low, high], sometimes anything at all.
std::int32_t ApiModel::Either(std::int32_t low, std::int32_t high) {
    // Three draws in four stay inside, both ends included: for -10000 to 0 the draw is 0 to 10000.
    // The free draw may land inside too, so callers judge the value itself.
    if (choices_.Below(4) != 0)
        return low + static_cast<std::int32_t>(choices_.Below(static_cast<std::uint32_t>(high - low) + 1));
    return static_cast<std::int32_t>(choices_.Any());
}

void ApiModel::Open(DeviceState& device) {
    const Image& image = images_[choices_.Below(static_cast<std::uint32_t>(images_.size()))];
    // Only image 1 has a copy on disk; half of its opens go through the path.
    const bool from_file = &image == &images_[1] && choices_.Below(2) == 0;
    DSNDSOUND sound = from_file ? DSoundOpen(device.handle, file_->path().c_str())
                                : DSoundOpenMem(device.handle, image.bytes.data(), static_cast<int>(image.bytes.size()));
    const std::int32_t code = Device(device.handle).last_error;
    // Comes before the look at the image: on a full device even the text that is no WAVE must be
    // refused for the slot, not for its content.
    if (device.sounds.size() == kSoundsPerDevice) {
        Expect(sound == nullptr && code == DSND_ERR_NOSLOT, "a 33rd sound is refused for want of a slot");
        return;
    }
    if (!image.loads) {
        Expect(sound == nullptr && code == DSND_ERR_FAILED, "no WAVE, no sound");
        return;
    }
    Expect(sound != nullptr && code == DSND_OK, "a sound opens");
    if (sound == nullptr) return;
    Expect(!IsLiveSound(sound), "a new sound has a handle of its own");
    std::erase(stale_sounds_, sound);  // a freed sound's address may name the new one
    Expect(DSoundGetFrequency(sound) == image.rate, "a new sound plays at its file's rate");
    Expect(DSoundIsPlaying(sound) == 0, "a new sound is idle");
    // Keeps a pointer into images_, which therefore has to stay as the constructor left it.
    device.sounds.push_back(SoundState{sound, &image});
}

void ApiModel::Play() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    // Mostly 0, 1 or 2, where 2 shows that any non-zero value means looped.
    const std::int32_t loop = choices_.Below(4) != 0 ? static_cast<std::int32_t>(choices_.Below(3))
                                                     : static_cast<std::int32_t>(choices_.Any());
    // Going from 0 to 2 remakes the buffer; from 2 to 1 does not, as both loop.
    const bool remade = (loop != 0) != (sound->looping != 0);  // looped or not is all that counts
    const bool startable = loop == 0 || !remade || sound->image->loopable;
    const int started = DSoundPlay(sound->handle, loop);
    Expect(started == (startable ? 1 : 0), "play starts exactly what can start");
    if (started == 0) {
        Expect(DSoundIsPlaying(sound->handle) == 0, "a failed play leaves nothing playing");
        Expect(reinterpret_cast<Sound*>(sound->handle)->last_error == DSND_ERR_FAILED, "a failed play's code");
        // looping keeps its old value, since the refused play did not change the kind of buffer
        // the model expects.
        sound->surely_playing = false;
        return;
    }
    sound->looping = loop;
    // A one-shot may run out at any moment, so only a loop allows a firm claim.
    sound->surely_playing = loop != 0;
    if (sound->surely_playing) Expect(DSoundIsPlaying(sound->handle) == 1, "a looped sound plays");
    if (remade) {
        Expect(DSoundGetPan(sound->handle) == 0, "a remade buffer starts centred");
        Expect(DSoundGetFrequency(sound->handle) == sound->image->rate, "a remade buffer starts at the file's rate");
    }
}

void ApiModel::Stop() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    const std::int32_t fade = Fade();
    // The answer is the fade itself: 200 gives 200, while 70000 and -1 give 0, the same as an
    // immediate stop.
    Expect(DSoundStop(sound->handle, fade) == (InRange(fade, 0, 65535) ? fade : 0), "stop takes 0 to 65535 ms");
    // False means unknown, not silent. That also fits a refused fade, after which a loop may go
    // on.
    sound->surely_playing = false;
}

void ApiModel::IsPlaying() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    const int playing = DSoundIsPlaying(sound->handle);
    Expect(playing == 0 || playing == 1, "playing is 0 or 1");
    if (sound->surely_playing) Expect(playing == 1, "a looped sound plays until stopped");
}

void ApiModel::Volume() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    const std::int32_t volume = Either(-10000, 0);
    // Only a playback thread changes the buffer's volume behind the caller,
    // and one that was still fading as the volume was set may step on it.
    const bool idle = DSoundIsPlaying(sound->handle) == 0;
    const int set = DSoundSetVolume(sound->handle, volume);
    Expect(set == (InRange(volume, -10000, 0) ? 1 : 0), "volume takes -10000 to 0");
    if (set == 1 && idle)
        Expect(DSoundGetVolume(sound->handle) == volume, "the volume set is read back");
}

void ApiModel::Pan() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    const std::int32_t pan = Either(-10000, 10000);
    const int set = DSoundSetPan(sound->handle, pan);
    Expect(set == (InRange(pan, -10000, 10000) ? 1 : 0), "pan takes -10000 to 10000");
    // Holds during playback too, so there is no idle condition as in Volume.
    if (set == 1) Expect(DSoundGetPan(sound->handle) == pan, "the pan set is read back");
}

void ApiModel::Frequency() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    // A negative draw turns into a huge unsigned value and must be refused, as must 1 to 99. Zero
    // is accepted and brings back the file's rate, 22050 for image 1.
    const auto hz = static_cast<std::uint32_t>(Either(0, 200000));
    const int set = DSoundSetFrequency(sound->handle, hz);
    Expect(set == (hz == 0 || InRange(hz, 100, 200000) ? 1 : 0), "frequency takes 0 or 100 to 200000");
    if (set == 1)
        Expect(DSoundGetFrequency(sound->handle) == (hz == 0 ? sound->image->rate : hz), "the frequency set is read back");
}

void ApiModel::Getters() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    Expect(InRange(DSoundGetVolume(sound->handle), -10000, 0), "volume within its range");
    Expect(InRange(DSoundGetPan(sound->handle), -10000, 10000), "pan within its range");
    Expect(InRange(DSoundGetFrequency(sound->handle), 100, 200000), "frequency within its range");
}

void ApiModel::Close() {
    SoundState* sound = PickSound();
    if (sound == nullptr) return;
    // Copied first, because erasing the entry below invalidates the pointer from PickSound.
    const DSNDSOUND handle = sound->handle;
    for (DeviceState& device : devices_) std::erase_if(device.sounds, [&](const SoundState& s) { return s.handle == handle; });
    DSoundClose(handle);
    // Tried at once, before a new sound can take over the freed address.
    CheckRejected(handle);
    Remember(stale_sounds_, handle);
    CheckTables();
}

void ApiModel::Stale() {
    if (!stale_devices_.empty()) {
        const DSNDDEVICE device = stale_devices_[choices_.Below(static_cast<std::uint32_t>(stale_devices_.size()))];
        Expect(DSoundOpenMem(device, images_[kLoopableImage].bytes.data(),
                             static_cast<int>(images_[kLoopableImage].bytes.size())) == nullptr,
               "a terminated device opens nothing");
        Expect(DSoundOpen(device, file_->path().c_str()) == nullptr, "a terminated device opens no file");
        // Ending a device twice must change nothing; CheckTables below confirms that the live ones
        // kept their sounds.
        DSoundTerminate(device);
    }
    if (!stale_sounds_.empty()) {
        const DSNDSOUND sound = stale_sounds_[choices_.Below(static_cast<std::uint32_t>(stale_sounds_.size()))];
        CheckRejected(sound);
        DSoundClose(sound);
        // A live device may now occupy the closed sound's address; an open there would succeed and
        // leave a sound the model does not know.
        if (!IsLiveDevice(sound)) {
            Expect(DSoundOpenMem(reinterpret_cast<DSNDDEVICE>(sound), images_[kLoopableImage].bytes.data(),
                                 static_cast<int>(images_[kLoopableImage].bytes.size())) == nullptr,
                   "a closed sound is no device");
        }
    }
    CheckTables();
}

// Something that never named a sound: null, a device, a device that is
// gone, an address inside a sound, a local's address. Taken from this list,
// never made from the choices' bits: a fuzzer learns compared values and
// would hand back a live handle.
DSNDSOUND ApiModel::ForeignHandle() {
    // Static, so that its address stays valid after the return.
    static int local = 0;
    switch (choices_.Below(5)) {
    case 0: return nullptr;
    case 1: return reinterpret_cast<DSNDSOUND>(PickDevice().handle);
    case 2:
        // A gone device's memory may hold a sound by now.
        if (!stale_devices_.empty() && !IsLiveSound(stale_devices_.back()))
            return reinterpret_cast<DSNDSOUND>(stale_devices_.back());
        return nullptr;
    case 3:
        // One byte past a live handle, so a lookup has to match the exact address to refuse it.
        if (SoundState* sound = PickSound()) return reinterpret_cast<DSNDSOUND>(reinterpret_cast<char*>(sound->handle) + 1);
        return reinterpret_cast<DSNDSOUND>(std::uintptr_t{1});
    default: return reinterpret_cast<DSNDSOUND>(&local);
    }
}

void ApiModel::Foreign() {
    const DSNDSOUND sound = ForeignHandle();
    CheckRejected(sound);
    DSoundClose(sound);
    // As a device: a sound's handle, or any of the above but a live device.
    DSNDDEVICE device = reinterpret_cast<DSNDDEVICE>(sound);
    if (SoundState* live = PickSound(); live != nullptr && choices_.Below(2) == 0)
        device = reinterpret_cast<DSNDDEVICE>(live->handle);
    // ForeignHandle can return a live device, on which the open would work and the terminate would
    // destroy what the model still holds.
    if (!IsLiveDevice(device)) {
        Expect(DSoundOpenMem(device, images_[kLoopableImage].bytes.data(),
                             static_cast<int>(images_[kLoopableImage].bytes.size())) == nullptr,
               "a non-device opens nothing");
        Expect(DSoundOpen(device, file_->path().c_str()) == nullptr, "a non-device opens no file");
        DSoundTerminate(device);
    }
    CheckTables();
}

void ApiModel::SameWindow() {
    DeviceState& device = PickDevice();
    const std::int32_t before = DeviceRegistry::Instance().last_error;
    // Passes no device id, unlike MakeDevice: the window alone has to find the device.
    Expect(DSoundInitialize(device.window, nullptr) == device.handle, "the same window, the same device");
    Expect(DeviceRegistry::Instance().last_error == before, "finding a device leaves the registry's code");
}

void ApiModel::Renew() {
    DeviceState& device = PickDevice();
    const DSNDDEVICE old = device.handle;
    DSoundTerminate(old);
    // The old handles are tried before MakeDevice, whose new device may reuse their memory.
    for (const SoundState& sound : device.sounds) {
        CheckRejected(sound.handle);
        Remember(stale_sounds_, sound.handle);
    }
    device.sounds.clear();
    Expect(DSoundOpenMem(old, images_[kLoopableImage].bytes.data(),
                         static_cast<int>(images_[kLoopableImage].bytes.size())) == nullptr,
           "a terminated device opens nothing");
    // Has to precede MakeDevice, which takes the handle out again if the new device gets the old
    // address.
    Remember(stale_devices_, old);
    MakeDevice(device);
    CheckTables();
}

void ApiModel::Sweep() {
    for (const DeviceState& device : devices_) {
        for (const SoundState& sound : device.sounds) {
            const int playing = DSoundIsPlaying(sound.handle);
            // Without a firm claim the value is compared with itself and passes; a sound that
            // surely plays must answer 1.
            Expect(playing == (sound.surely_playing ? 1 : playing), "a looped sound plays until stopped");
            Expect(InRange(DSoundGetFrequency(sound.handle), 100, 200000), "frequency within its range");
        }
    }
    for (DSNDSOUND sound : stale_sounds_) {
        // CheckRejected plays and alters what it is given, so a handle that is live again must be
        // passed over.
        if (!IsLiveSound(sound)) CheckRejected(sound);
    }
    CheckTables();
}

// Nothing is called for a while, as in a program between scenes: threads
// that ended meanwhile are gone from under the handles that named them. A
// loop runs on through it.
void ApiModel::Idle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.idle_ms));
    for (const DeviceState& device : devices_) {
        for (const SoundState& sound : device.sounds) {
            if (sound.surely_playing) Expect(DSoundIsPlaying(sound.handle) == 1, "a looped sound plays on while idle");
        }
    }
}

}  // namespace zarndsnd::testing
