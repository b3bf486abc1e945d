// The library's one container: 32 owning slots. Because handles are plain
// object addresses, standing in a table is also what makes a handle valid, so
// lookups compare addresses and never dereference what they are given.
//
// The slots live inside the table and the table inside its owner, so making a
// table cannot fail. Not thread-safe: the single cursor allows one walk at a
// time, and only the caller's thread uses a table.
#pragma once

#include <cstdint>

#include "api/handle_index.h"

namespace zarndsnd {

// How a table lets go of an object: deleted, unless its type has a Discard
// of its own (a sound whose playback thread may outlive the slot).
template <typename T>
void DiscardObject(T* object) {
    if constexpr (requires { T::Discard(object); })
        T::Discard(object);
    else
        delete object;
}

template <typename T>
class HandleTable {
public:
    static constexpr std::int32_t kCapacity = 32;

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable() { Clear(); }

    // Stores what `make()` returns (a new object, or null when it could not
    // be allocated) in the lowest free slot. Null when the table is full, and
    // then `make` is not called.
    template <typename Make>
    T* Add(Make&& make) {
        for (std::int32_t i = 0; i < capacity; ++i) {
            if (slots[i] == nullptr) {
                T* object = make();
                slots[i] = object;
                if (object != nullptr && index != nullptr) index->Insert(object, holder);
                return object;
            }
        }
        return nullptr;
    }

    bool Contains(const void* p) const {
        if (p == nullptr) return false;
        for (std::int32_t i = 0; i < capacity; ++i) {
            if (slots[i] == p) return true;
        }
        return false;
    }

    // Destroys the object `p` names, if it stands here; anything else is
    // ignored. The slot is emptied before the object is destroyed, so the
    // handle is already invalid while its teardown runs.
    void Remove(const void* p) {
        if (p == nullptr) return;
        for (std::int32_t i = 0; i < capacity; ++i) {
            if (slots[i] == p) {
                T* object = slots[i];
                slots[i] = nullptr;
                if (index != nullptr) index->Erase(object);
                DiscardObject(object);
                return;
            }
        }
    }

    T* First() {
        cursor = 0;
        return Next();
    }

    T* Next() {
        while (cursor < capacity) {
            T* object = slots[cursor];
            ++cursor;
            if (object != nullptr) return object;
        }
        return nullptr;
    }

    // Destroys every object, in slot order 0 to 31.
    void Clear() {
        for (std::int32_t i = 0; i < capacity; ++i) {
            T* object = slots[i];
            slots[i] = nullptr;
            if (object != nullptr && index != nullptr) index->Erase(object);
            DiscardObject(object);
        }
    }

    // From now on every address this table stores is kept in `into`, with
    // `table_holder` as its holder. Given while the table is still empty.
    void KeepIndex(HandleIndex* into, const void* table_holder) {
        index = into;
        holder = table_holder;
    }

    // The object in slot `index`, or null.
    T* At(std::int32_t index) const { return index >= 0 && index < capacity ? slots[index] : nullptr; }

    const std::int32_t capacity = kCapacity;
    std::int32_t cursor = 0;
    T* slots[kCapacity] = {};
    HandleIndex* index = nullptr;
    const void* holder = nullptr;
};

}  // namespace zarndsnd
