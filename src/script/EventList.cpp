// The owning record list with its cursor.
#include "script/EventList.h"

#include <cstring>

namespace zel {

// Deletion, appending and both lookups follow the same next chain from head; only the index lookup
// moves the shared cursor.
EventList::~EventList() {
    TimelineEvent* e = head;
    while (e) {
        TimelineEvent* after = e->next;
        delete e;
        e = after;
    }
}

void EventList::append(TimelineEvent* record) {
    record->next = nullptr;
    if (tail)
        tail->next = record;
    else
        head = record;
    tail = record;
    ++count;
}

TimelineEvent* EventList::at(int32_t i) {
    if (i < 0 || i >= count) return nullptr;
    // After at(5), at(7) takes two more steps, while at(3) starts over and takes three. The range
    // check above keeps the walk from running past the last record.
    if (!cursor || i < cursorIndex) {
        cursor = head;
        cursorIndex = 0;
    }
    while (cursorIndex < i) {
        cursor = cursor->next;
        ++cursorIndex;
    }
    return cursor;
}

TimelineEvent* EventList::find(const char* name) const {
    if (!name) return nullptr;
    for (TimelineEvent* e = head; e; e = e->next) {
        const char* n = e->name();
        if (n && std::strcmp(n, name) == 0) return e;
    }
    return nullptr;
}

}  // namespace zel
