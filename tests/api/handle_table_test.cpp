#include "api/handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarndsnd {
namespace {

// Records the order in which objects are destroyed.
struct Tracked {
    explicit Tracked(int id_, std::vector<int>* log_) : id(id_), log(log_) {}
    ~Tracked() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

class HandleTableTest : public ::testing::Test {
protected:
    Tracked* AddNext() {
        const int id = next_id++;
        return table.Add([&] { return new Tracked(id, &destroyed); });
    }
    void Fill() {
        for (int i = 0; i < 32; ++i) ASSERT_NE(AddNext(), nullptr);
    }
    std::vector<int> destroyed;
    int next_id = 0;
    HandleTable<Tracked> table;
};

TEST_F(HandleTableTest, FullTableMakesNothingAndFreedSlotIsReusedExactly) {
    Fill();
    bool made = false;
    EXPECT_EQ(table.Add([&] {
        made = true;
        return new Tracked(99, &destroyed);
    }),
              nullptr);
    EXPECT_FALSE(made);

    Tracked* in_slot_7 = table.At(7);
    table.Remove(in_slot_7);
    EXPECT_EQ(destroyed, std::vector<int>{7});
    Tracked* added = AddNext();
    EXPECT_EQ(table.At(7), added);
}

TEST_F(HandleTableTest, LowestFreeSlotWinsWhicheverOrderSlotsWereFreed) {
    for (bool five_first : {true, false}) {
        table.Clear();
        Fill();
        if (five_first) {
            table.Remove(table.At(5));
            table.Remove(table.At(2));
        } else {
            table.Remove(table.At(2));
            table.Remove(table.At(5));
        }
        Tracked* first = AddNext();
        Tracked* second = AddNext();
        EXPECT_EQ(table.At(2), first);
        EXPECT_EQ(table.At(5), second);
    }
}

TEST_F(HandleTableTest, FailedAllocationLeavesTheSlotEmpty) {
    EXPECT_EQ(table.Add([] { return static_cast<Tracked*>(nullptr); }), nullptr);
    EXPECT_EQ(table.At(0), nullptr);
    EXPECT_EQ(table.First(), nullptr);
    Tracked* added = AddNext();
    EXPECT_EQ(table.At(0), added);
}

TEST_F(HandleTableTest, WalkReachesSlot31AndThenStaysEnded) {
    EXPECT_EQ(table.First(), nullptr);  // empty table

    Fill();
    for (int i = 0; i < 31; ++i) table.Remove(table.At(i));
    Tracked* last = table.At(31);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(table.First(), last);
    EXPECT_EQ(table.Next(), nullptr);
    EXPECT_EQ(table.Next(), nullptr);
    EXPECT_EQ(table.cursor, table.capacity);

    table.Clear();
    Fill();
    int seen = 0;
    for (Tracked* t = table.First(); t != nullptr; t = table.Next()) EXPECT_EQ(t, table.At(seen++));
    EXPECT_EQ(seen, 32);
    EXPECT_EQ(table.Next(), nullptr);
}

TEST_F(HandleTableTest, UnknownAndNullAddressesChangeNothing) {
    Fill();
    auto outsider = std::make_unique<Tracked>(1000, &destroyed);
    EXPECT_FALSE(table.Contains(nullptr));
    EXPECT_FALSE(table.Contains(outsider.get()));
    table.Remove(outsider.get());
    table.Remove(nullptr);
    EXPECT_TRUE(destroyed.empty());
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(table.Contains(table.At(i)));

    HandleTable<Tracked> empty;
    EXPECT_FALSE(empty.Contains(nullptr));
}

TEST_F(HandleTableTest, AddRemoveAndContainsLeaveTheCursorAlone) {
    Fill();
    table.First();
    table.Next();
    const auto cursor = table.cursor;
    table.Remove(table.At(20));
    AddNext();
    table.Contains(table.At(3));
    EXPECT_EQ(table.cursor, cursor);
}

TEST_F(HandleTableTest, DestructionDestroysInSlotOrder) {
    {
        HandleTable<Tracked> local;
        for (int id : {0, 1, 2, 3}) local.Add([&] { return new Tracked(id, &destroyed); });
        local.Remove(local.At(1));
        local.Add([&] { return new Tracked(9, &destroyed); });  // lands in slot 1
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 0, 9, 2, 3}));
}

}  // namespace
}  // namespace zarndsnd
