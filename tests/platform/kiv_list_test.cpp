// KIV lists: the order entries come back in by kind, walks, and handles.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kiv/kiv.h"

namespace {

// Entries are the numbers 1..n cast to pointers; 0 is "nothing".
void* P(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t N(void* p) { return reinterpret_cast<intptr_t>(p); }

// A case is a line of steps: "+K:V" pushes V of kind K, ">K:V" pushes it last, "-K:V" pops
// kind K and expects V (0: nothing), "*:V" pops the first entry of any kind and expects V,
// "?A/B:V" pops the first of kind A, else of kind B, and expects V.
TEST(KivListTest, PopOrderByKind) {
    struct Case {
        const char* name;
        const char* steps;
    } cases[] = {
        {"push comes back newest first", "+2:1 +2:2 +2:3 -2:3 -2:2 -2:1 -2:0"},
        {"push-last comes back oldest first", ">1:1 >1:2 >1:3 -1:1 -1:2 -1:3 -1:0"},
        {"pop takes only its kind", ">1:1 +2:2 >1:3 +3:4 -1:1 -2:2 -2:0 -1:3 -3:4 -1:0"},
        {"return channels before the display queue",
         ">1:10 >1:11 +2:20 +3:30 +2:21 -3:30 -2:21 -2:20 -1:10 -1:11"},
        {"pop-first takes the front of any kind", ">1:1 +2:2 >3:3 *:2 *:1 *:3 *:0"},
        {"mixed push and push-last of one kind", "+5:1 >5:2 +5:3 -5:3 -5:1 -5:2"},
        {"either: the first kind wherever it lies, then the second",
         "+2:1 +2:2 >3:3 +4:4 ?3/2:3 ?3/2:2 ?3/2:1 ?3/2:0 -4:4"},
    };
    for (const Case& c : cases) {
        KivHandle list = KivListCreate();
        ASSERT_NE(list, 0u);
        std::istringstream steps(c.steps);
        std::string step;
        while (steps >> step) {
            char op = step[0];
            unsigned kind = 0;
            long value = 0;
            if (op == '*') {
                std::sscanf(step.c_str(), "*:%ld", &value);
                EXPECT_EQ(N(KivListPopFirst(list)), value) << c.name << ": " << step;
                continue;
            }
            if (op == '?') {
                unsigned second = 0;
                ASSERT_EQ(std::sscanf(step.c_str(), "?%u/%u:%ld", &kind, &second, &value), 3);
                uint32_t taken = 0;
                EXPECT_EQ(N(KivListPopEither(list, kind, second, &taken)), value)
                    << c.name << ": " << step;
                if (value) {
                    EXPECT_EQ(taken, value == 3 ? kind : second) << c.name << ": " << step;
                }
                continue;
            }
            ASSERT_EQ(std::sscanf(step.c_str() + 1, "%u:%ld", &kind, &value), 2) << step;
            if (op == '+') {
                EXPECT_EQ(KivListPush(list, P(value), kind), 1);
            }
            if (op == '>') {
                EXPECT_EQ(KivListPushLast(list, P(value), kind), 1);
            }
            if (op == '-') {
                EXPECT_EQ(N(KivListPop(list, kind)), value) << c.name << ": " << step;
            }
        }
        KivListRelease(list);
    }
}

TEST(KivListTest, CountGetFindAndDelete) {
    KivHandle list = KivListCreate();
    KivListPushLast(list, P(1), 1);
    KivListPushLast(list, P(2), 2);
    KivListPushLast(list, P(3), 1);
    KivListPush(list, P(4), 1);  // front: 4 1 2 3
    EXPECT_EQ(KivListGetDataCount(list, 1), 3u);
    EXPECT_EQ(KivListGetDataCount(list, 2), 1u);
    EXPECT_EQ(KivListGetDataCount(list, 9), 0u);
    EXPECT_EQ(N(KivListGetData(list, 1, 0)), 4);
    EXPECT_EQ(N(KivListGetData(list, 1, 2)), 3);
    EXPECT_EQ(N(KivListGetData(list, 1, 3)), 0);

    // A walk visits every kind, and survives deleting the entry it would visit next.
    std::vector<intptr_t> seen = {N(KivListFind(list))};
    EXPECT_EQ(KivListDelete(list, P(1)), 1);
    while (void* p = KivListFindNext(list)) seen.push_back(N(p));
    EXPECT_EQ(seen, (std::vector<intptr_t>{4, 2, 3}));
    EXPECT_EQ(KivListDelete(list, P(1)), 0);
    EXPECT_EQ(N(KivListFindNext(list)), 0);
    KivListRelease(list);
}

TEST(KivListTest, DeadHandlesDoNothing) {
    KivHandle old = KivListCreate();
    KivListPush(old, P(1), 1);
    KivListRelease(old);
    KivHandle fresh = KivListCreate();  // may reuse the slot
    ASSERT_NE(fresh, old);
    KivListPush(fresh, P(2), 1);
    for (KivHandle dead : {old, KivHandle(0), KivHandle(0xFFFFFFFF)}) {
        EXPECT_EQ(KivListPush(dead, P(5), 1), 0);
        EXPECT_EQ(KivListPushLast(dead, P(5), 1), 0);
        EXPECT_EQ(KivListPop(dead, 1), nullptr);
        EXPECT_EQ(KivListPopFirst(dead), nullptr);
        uint32_t kind = 0;
        EXPECT_EQ(KivListPopEither(dead, 1, 2, &kind), nullptr);
        EXPECT_EQ(KivListGetDataCount(dead, 1), 0u);
        EXPECT_EQ(KivListFind(dead), nullptr);
        EXPECT_EQ(KivListDelete(dead, P(2)), 0);
        KivListRelease(dead);
    }
    EXPECT_EQ(N(KivListPop(fresh, 1)), 2);
    KivListRelease(fresh);
}

}  // namespace
