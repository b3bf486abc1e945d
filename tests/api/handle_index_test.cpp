// The handle index against a plain map of the same keys: whatever order
// addresses come and go in, and however their homes collide, it finds
// exactly the keys present, with their holders.
#include "api/handle_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace zarndsnd {
namespace {

const void* At(std::uintptr_t address) { return reinterpret_cast<const void*>(address); }

TEST(HandleIndex, FindsExactlyWhatIsPresentThroughAnyOrderOfInsertsAndErases) {
    auto index = std::make_unique<HandleIndex>();
    std::map<const void*, const void*> model;
    // Heap-like addresses 16 bytes apart, a few thousand of them, so that
    // runs form and erases in their middle must shift what follows.
    std::vector<const void*> keys;
    for (std::uintptr_t i = 1; i <= 3000; ++i) keys.push_back(At(0x7f0000000000u + i * 16));
    std::mt19937 random(26);
    for (int step = 0; step < 40000; ++step) {
        const void* key = keys[random() % keys.size()];
        if (model.count(key) != 0) {
            index->Erase(key);
            model.erase(key);
        } else if (model.size() < 2000) {
            const void* holder = At(0x1000 + (random() % 33) * 8);
            index->Insert(key, holder);
            model[key] = holder;
        }
        if (step % 997 == 0) {
            for (const void* probe : keys) {
                const auto found = model.find(probe);
                ASSERT_EQ(index->HolderOf(probe), found == model.end() ? nullptr : found->second) << step;
            }
        }
    }
}

TEST(HandleIndex, NullAndUnknownKeysAreNotFoundAndErasingThemChangesNothing) {
    auto index = std::make_unique<HandleIndex>();
    index->Insert(At(0x5000), At(0x10));
    index->Erase(At(0x6000));
    index->Erase(nullptr);
    EXPECT_EQ(index->HolderOf(nullptr), nullptr);
    EXPECT_EQ(index->HolderOf(At(0x6000)), nullptr);
    EXPECT_EQ(index->HolderOf(At(0x5000)), At(0x10));
    index->Erase(At(0x5000));
    EXPECT_EQ(index->HolderOf(At(0x5000)), nullptr);
}

}  // namespace
}  // namespace zarndsnd
