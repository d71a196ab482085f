// Timeline records and the list that owns them: singly linked through each record's next,
// appended at the tail, walked with a forward-moving cursor.
#pragma once

#include <cstdint>

namespace zel {

// Base of every record that lives in an EventList.
class TimelineEvent {
public:
    TimelineEvent() = default;
    TimelineEvent(const TimelineEvent&) = delete;
    TimelineEvent& operator=(const TimelineEvent&) = delete;
    virtual ~TimelineEvent() = default;
    // The lookup name for EventList::find; timeline records have none.
    virtual const char* name() const { return nullptr; }

    TimelineEvent* next = nullptr;
    int32_t scriptLine = 0;  // the script line it was read from; 0 when made elsewhere
};

// Owns its records and deletes them with itself.
class EventList {
public:
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    virtual ~EventList();

    TimelineEvent* head = nullptr;
    TimelineEvent* tail = nullptr;
    TimelineEvent* cursor = nullptr;
    int32_t cursorIndex = 0;
    int32_t count = 0;

    void append(TimelineEvent* record);
    // Null outside 0..count-1. Walking at(0), at(1), ... costs one step per call; going
    // back restarts the cursor at the head.
    TimelineEvent* at(int32_t i);
    // First record whose name() equals name byte for byte, or null.
    TimelineEvent* find(const char* name) const;

    template <class T>
    T* get(int32_t i) {
        return static_cast<T*>(at(i));
    }
};

}  // namespace zel
