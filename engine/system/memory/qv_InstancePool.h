// qv_InstancePool: a page-based pool of fixed-size objects with a free-slot stack per page.
//
// A page holds 1000 object slots, a stack of 1000 free-slot pointers and the index of its top free slot
// (999 when the page is new, -1 when it is full). A new page's stack holds slot 0 at position 0 up to
// slot 999 at position 999, so slot 999 is handed out first. The first page is static storage of the
// program (its constructor is constant, so it is ready before any code runs); further pages come from
// the engine heap, are linked behind it and never removed. Allocation and release are constant time
// within a page; release walks the pages to find the object's owner. No lock: one owner thread at a
// time. The playing-sound instances of the audio system are pooled this way.
#pragma once

#include <cstddef>
#include <new>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

inline constexpr int QV_INSTANCE_POOL_PAGE_SLOTS = 1000;

template <typename T>
struct qvInstancePoolPage {
    static constexpr int kSlots = QV_INSTANCE_POOL_PAGE_SLOTS;
    struct Slot {
        alignas(T) unsigned char bytes[sizeof(T)];
    };

    Slot slots[kSlots];
    void* free_slots[kSlots];
    int top;
    qvInstancePoolPage* next;

    constexpr qvInstancePoolPage() : slots{}, free_slots{}, top(kSlots - 1), next(nullptr) {
        for (int i = 0; i < kSlots; ++i) free_slots[i] = slots[i].bytes;
    }

    bool Holds(const void* object) const {
        const auto* p = static_cast<const unsigned char*>(object);
        return p >= slots[0].bytes && p < slots[0].bytes + sizeof(slots);
    }
};

// A slot for one object (raw storage of sizeof(T) bytes), taken from the first page with a free slot;
// a new page is added behind the last one when all are full (qv_Mem_New: never null, it throws when
// even the new-handler cannot help).
template <typename T>
void* qv_SoundInstancePool_Alloc(qvInstancePoolPage<T>* first) {
    qvInstancePoolPage<T>* page = first;
    while (page->top < 0) {
        if (!page->next) page->next = new (qv_Mem_New(sizeof(qvInstancePoolPage<T>), 0)) qvInstancePoolPage<T>();
        page = page->next;
    }
    return page->free_slots[page->top--];
}

// Returns an object's slot to the page that holds it: true; false (nothing changed) when no page of the
// pool holds the object.
template <typename T>
bool qv_SoundInstancePool_Free(qvInstancePoolPage<T>* first, void* object) {
    for (qvInstancePoolPage<T>* page = first; page; page = page->next) {
        if (page->Holds(object)) {
            QV_ASSERT_MSG((static_cast<const unsigned char*>(object) - page->slots[0].bytes) % sizeof(page->slots[0]) == 0,
                          "an object starts on a slot of its page");
            // The stack has room for every slot: a full one means an object is given back twice.
            QV_ASSERT_MSG(page->top < qvInstancePoolPage<T>::kSlots - 1, "an object is freed once");
            page->free_slots[++page->top] = object;
            return true;
        }
    }
    return false;
}
