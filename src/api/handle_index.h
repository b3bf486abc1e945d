// Where every live handle stands, found in constant time: the address of
// each device and each sound, mapped to the object whose table holds it (the
// registry for a device, its device for a sound). The tables keep it: an
// address goes in when a table stores it and out before the table destroys
// its object, so an address that no table holds (closed, foreign, or never
// made) is never found, and one that a new object took over names that new
// object, as the tables themselves answer.
//
// Keys are compared, never dereferenced. Open addressing with linear probing;
// an erase moves later entries of the same run back, so lookups never meet a
// tombstone. Not thread-safe: the caller's thread only, as the tables.
#pragma once

#include <cstdint>

namespace zarndsnd {

class HandleIndex {
public:
    // Over twice the most handles that can live at once (32 devices and 32
    // sounds on each), so that runs stay short.
    static constexpr std::uint32_t kSlots = 4096;

    HandleIndex() = default;
    HandleIndex(const HandleIndex&) = delete;
    HandleIndex& operator=(const HandleIndex&) = delete;

    // `key` is not in the index yet; the tables store each address once.
    void Insert(const void* key, const void* holder) {
        std::uint32_t at = Home(key);
        while (entries_[at].key != nullptr) at = (at + 1) & kMask;
        entries_[at] = Entry{key, holder};
    }

    // Ignores a key that is not there.
    void Erase(const void* key) {
        std::uint32_t at = Home(key);
        while (entries_[at].key != key) {
            if (entries_[at].key == nullptr) return;
            at = (at + 1) & kMask;
        }
        // Backward shift: each later entry of the run whose home does not lie
        // between the hole and itself moves into the hole.
        std::uint32_t hole = at;
        for (std::uint32_t next = (hole + 1) & kMask; entries_[next].key != nullptr; next = (next + 1) & kMask) {
            const std::uint32_t home = Home(entries_[next].key);
            if (((next - home) & kMask) >= ((next - hole) & kMask)) {
                entries_[hole] = entries_[next];
                hole = next;
            }
        }
        entries_[hole] = Entry{};
    }

    // The holder of `key`, or null when no table holds it.
    const void* HolderOf(const void* key) const {
        if (key == nullptr) return nullptr;
        for (std::uint32_t at = Home(key);; at = (at + 1) & kMask) {
            if (entries_[at].key == key) return entries_[at].holder;
            if (entries_[at].key == nullptr) return nullptr;
        }
    }

private:
    static constexpr std::uint32_t kMask = kSlots - 1;
    struct Entry {
        const void* key = nullptr;
        const void* holder = nullptr;
    };

    // Heap addresses share their low bits; a multiplicative hash spreads the
    // rest over the slots.
    static std::uint32_t Home(const void* key) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> 52) & kMask;
    }

    Entry entries_[kSlots] = {};
};

}  // namespace zarndsnd
