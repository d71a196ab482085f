// The owning record list: cursor walk, lookup by name, ownership.
#include <gtest/gtest.h>

#include <string>

#include "script/EventList.h"

namespace zel {
namespace {

class Named : public TimelineEvent {
public:
    Named(std::string n, int* deaths = nullptr) : label(std::move(n)), deaths_(deaths) {}
    ~Named() override {
        if (deaths_) ++*deaths_;
    }
    const char* name() const override { return label.c_str(); }
    std::string label;

private:
    int* deaths_;
};

const char* labelAt(EventList& list, int32_t i) {
    TimelineEvent* e = list.at(i);
    return e ? e->name() : "(null)";
}

TEST(EventList, AtFollowsTheCursorAndRestartsGoingBack) {
    EventList list;
    for (const char* n : {"a", "b", "c", "d"}) list.append(new Named(n));
    struct Step {
        int32_t i;
        const char* expected;
    };
    // Forward steps, a jump ahead, a step back, out of range on both sides, and the cursor
    // still usable after a miss.
    const Step steps[] = {{0, "a"},       {1, "b"}, {3, "d"}, {2, "c"}, {0, "a"}, {4, "(null)"},
                          {-1, "(null)"}, {2, "c"}, {2, "c"}, {1, "b"}, {3, "d"}};
    for (const Step& s : steps) EXPECT_STREQ(labelAt(list, s.i), s.expected) << "at(" << s.i << ")";
    EXPECT_EQ(list.tail, list.at(3));
}

TEST(EventList, AppendedRecordLosesItsOldLink) {
    EventList first, second;
    auto* a = new Named("a");
    auto* b = new Named("b");
    first.append(a);
    first.append(b);
    // Moving the tail of one list into another must not drag a stale link along.
    auto* c = new Named("c");
    c->next = a;
    second.append(c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(second.at(1), nullptr);
}

TEST(EventList, FindMatchesNamesExactlyAndSkipsNamelessRecords) {
    EventList list;
    list.append(new TimelineEvent);  // timeline records have no name
    list.append(new Named("Intro"));
    list.append(new Named("intro"));
    list.append(new Named("intro"));
    EXPECT_EQ(list.find("intro"), list.at(2));  // first of equals, case counts
    EXPECT_EQ(list.find("Intro"), list.at(1));
    EXPECT_EQ(list.find("INTRO"), nullptr);
    EXPECT_EQ(list.find("intr"), nullptr);
    EXPECT_EQ(list.find(nullptr), nullptr);
}

TEST(EventList, DeletesItsRecords) {
    int deaths = 0;
    {
        EventList list;
        for (int i = 0; i < 3; ++i) list.append(new Named("x", &deaths));
    }
    EXPECT_EQ(deaths, 3);
}

}  // namespace
}  // namespace zel
