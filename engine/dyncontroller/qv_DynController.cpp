// The dynamics controller: set-up, classes, attributes, elements, values and attribute replay.
#include "engine/dyncontroller/qv_DynController.h"

#include "engine/dyncontroller/qv_DynControllerState.h"
#include "engine/dyncontroller/qv_DynControllerValidate.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>

namespace qv_dyncontroller_internal {

namespace {
qvDynControllerState g_state;
// Filled by the library above; kept across resets (qv_DynControllerState.h).
qvDynControllerHooks g_hooks = {};
}  // namespace

qvDynControllerState& ControllerState() { return g_state; }

// Destroys and rebuilds the state in the same storage, so references handed out by ControllerState
// stay usable. Whatever the state still points to must be released first, as Shutdown does.
void ResetControllerState() {
    g_state.~qvDynControllerState();
    new (&g_state) qvDynControllerState();
}

constexpr std::int32_t kReplaySearchWindowMs = 100;
constexpr int kReplayReverseMode = 6;

// Follows a chain of offsets from the holder to the value: every offset but the last leads to a
// pointer that is read and followed, the last is added to the address reached. With offsets 8 and
// 16 the pointer at holder + 8 is loaded and the value lies 16 bytes into its target. A null
// pointer on the way gives null, so callers must test the result. The chain is walked again on
// each call, so a holder may swap the inner object.
void* PlaceOf(const qvDynControlledAttribute* attribute, void* holder) {
    QV_ASSERT_MSG(attribute && holder, "an attribute and the holder it is found in");
    auto* at = static_cast<std::uint8_t*>(holder);
    const int n = attribute->offset_count;
    for (int k = 0; k + 1 < n; ++k) {
        void* next;
        std::memcpy(&next, at + attribute->offsets[k], sizeof next);
        if (!next) return nullptr;
        at = static_cast<std::uint8_t*>(next);
    }
    // A count of 0 falls back to the first offset, which the zeroed allocation leaves at 0, so the
    // value is then the holder itself.
    return at + (n > 0 ? attribute->offsets[n - 1] : attribute->offsets[0]);
}

// Writes one value to the replay under the attribute's session type. The value may be the incoming
// one, not yet stored in the holder, which is why it is passed separately from the element.
void RecordAttribute(qvDynElement* element, int index, const qvDynControlledAttribute* attribute, const void* value) {
    QV_ASSERT_MSG(element && attribute && attribute->replay, "an element and an attribute that replays");
    const qvDynAttributeReplayInfo* info = attribute->replay;
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(info->type);
    // Without a staging buffer the sample is dropped quietly; the live value is not affected.
    if (!buffer) return;
    const void* payload = value;
    if (info->encode) {
        // The destination size comes before the source size here, and the decoders are called the
        // same way round: item size then attribute size when encoding, attribute size then item
        // size when decoding.
        info->encode(element->holder, info->buffer, value, info->item_size, attribute->size);
        payload = info->buffer;
    }
    // The first four indices carry their holder with the index in its two low bits; higher ones none.
    void* object = index < 4 ? reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(element->holder) |
                                                       static_cast<std::uintptr_t>(index))
                             : nullptr;
    // Holders need an alignment of at least 4 bytes, or the index would spoil the address: holder
    // 0x1000 with index 2 becomes 0x1002.
    qv_AR_AddItem(buffer, object, payload);
    qv_AR_CommitRecord(buffer);
}

// Returns the attribute's request record, taking a zeroed one from the pool on first use. The
// record then stays with the element until FreeRequests, and null means that the pool could not
// supply one.
qvDynRequest* TakeRequest(qvDynElement* element, int index) {
    QV_ASSERT_MSG(index >= 0 && index < kQvDynAttributes, "an attribute of the element");
    if (!element->requests[index]) {
        element->requests[index] = static_cast<qvDynRequest*>(qv_MemPool_Alloc(g_state.pools.request, QV_MEM_ZERO));
    }
    return element->requests[index];
}

// Returns the records of the attributes in the bit set to the pool. The requested bits of the
// whole set are cleared, also for attributes without a record; the changed bits are left to the
// caller.
void FreeRequests(qvDynElement* element, std::uint32_t set) {
    QV_ASSERT_MSG(element, "an element whose requests are freed");
    for (int i = 0; i < kQvDynAttributes; ++i) {
        if ((set & Bit(i)) && element->requests[i]) {
            qv_MemPool_Free(g_state.pools.request, element->requests[i]);
            element->requests[i] = nullptr;
        }
    }
    element->requested &= ~set;
}

// Pushes the class onto the front of a sibling list. Its back link holds the address of the
// pointer that leads to it, either the list head or the previous sibling's next field, so
// unlinking needs no search and no knowledge of which list it is in.
void LinkClass(qvDynControllerClass* cls, qvDynControllerClass** head) {
    QV_ASSERT_MSG(cls && head && !cls->back, "a class linked into one list at a time");
    cls->next_sibling = *head;
    // The old first class must point back at the new one's next field before the head is
    // overwritten, while the head still leads to it.
    if (*head) (*head)->back = &cls->next_sibling;
    cls->back = head;
    *head = cls;
}

// A null back link means the class is in no list, which makes a second call harmless.
void UnlinkClass(qvDynControllerClass* cls) {
    if (!cls->back) return;
    QV_ASSERT_MSG(*cls->back == cls, "a class's back link leads to it");
    *cls->back = cls->next_sibling;
    // The next sibling inherits the back link, so it is now reached from wherever this class was
    // reached.
    if (cls->next_sibling) cls->next_sibling->back = cls->back;
    cls->back = nullptr;
    cls->next_sibling = nullptr;
}

// Marks an attribute as present in the class and in the whole tree derived from it, so classes
// derived before the attribute was added have it as well. Later ones copy the set in DeriveClass.
void AddToAttributeSets(qvDynControllerClass* cls, std::uint32_t bit) {
    QV_ASSERT_MSG(cls, "AddToAttributeSets needs its cls");
    cls->attribute_set |= bit;
    for (qvDynControllerClass* d = cls->first_derived; d; d = d->next_sibling) AddToAttributeSets(d, bit);
}

void FreeAttribute(qvDynControlledAttribute* attribute) {
    if (!attribute) return;
    if (qvDynAttributeReplayInfo* info = attribute->replay) {
        // The session type goes first, since its callbacks decode into the buffer freed next.
        if (info->type) qv_AR_UnregisterSessionType(info->type);
        qv_Mem_Free(info->buffer);
        qv_Mem_Free(info);
    }
    qv_Mem_Free(attribute);
}

// Callbacks from the class up through its parents: element class first on attach and enable, class
// first on detach and disable.
void RunAttachCallbacks(void* holder, qvDynControllerClass* cls) {
    for (qvDynControllerClass* c = cls; c; c = c->parent) {
        if (c->element_class && c->element_class->attach) c->element_class->attach(holder, c);
        if (c->attach) c->attach(holder);
    }
}

void RunDetachCallbacks(void* holder, qvDynControllerClass* cls) {
    for (qvDynControllerClass* c = cls; c; c = c->parent) {
        if (c->detach) c->detach(holder);
        if (c->element_class && c->element_class->detach) c->element_class->detach(holder, c);
    }
}

// ---- Attribute replay callbacks ------------------------------------------------------------------------

struct UnpackedItem {
    void* holder;
    int index;
    qvDynControlledAttribute* attribute;
};

// Reverses the packing done by RecordAttribute: 0x1002 gives holder 0x1000 and index 2. It fails
// when the holder no longer has an element, or when the attribute or its replay set-up is gone,
// and the item is then skipped.
bool Unpack(void* object, UnpackedItem* out) {
    if (!object) return false;  // higher indices carry no holder: nothing to write back
    const auto bits = reinterpret_cast<std::uintptr_t>(object);
    out->holder = reinterpret_cast<void*>(bits & ~std::uintptr_t{3});
    out->index = static_cast<int>(bits & 3);
    const qvDynElement* element = ElementOf(out->holder);
    out->attribute = element ? AttributeOf(element->cls, out->index) : nullptr;
    return out->attribute && out->attribute->replay;
}

// Played-back values go through the same path as a direct set, so change callbacks and propagation
// run for them too. SetImpl does not record while the replay plays back, which keeps the value
// from being recorded again. A decoder that returned null leaves the stored value alone and the
// attribute is just marked changed.
void WriteBack(const UnpackedItem& item, const void* value) {
    if (value) {
        qv_DynController_SetAttribute(item.holder, item.index, value, 0, 0, nullptr);
    } else {
        qv_DynController_MarkChanged(item.holder, item.index, 0, nullptr);
    }
}

// Replays one item forwards. The payload is decoded when there is a forward decoder and the flags
// enable it; otherwise the payload is taken as the value.
void ApplyAttributeItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    UnpackedItem item;
    if (!Unpack(object, &item)) return;
    const qvDynAttributeReplayInfo* info = item.attribute->replay;
    const void* value = payload;
    if (info->forward && (info->flags & kQvDynReplayDecodeForward)) {
        value = info->forward(item.holder, info->buffer, payload, item.attribute->size, info->item_size);
    }
    WriteBack(item, value);
}

// Undoing a change goes back to the attribute's previous recorded value, when there is one.
void BlendAttributeItem(qvARSessionType*, const void*, const qvARBlendContext* blend, void* object, float) {
    // Without a previous item there is nothing to go back to, and the attribute keeps its present
    // value.
    UnpackedItem item;
    if (!blend || !blend->previous || !Unpack(object, &item)) return;
    const qvDynAttributeReplayInfo* info = item.attribute->replay;
    const void* value = blend->previous;
    // The blend decoder has precedence; if it is missing or not enabled, the forward decoder is
    // tried under its own flag, and failing that the raw payload is used.
    if (info->blend && (info->flags & kQvDynReplayDecodeBlend)) {
        value = info->blend(item.holder, info->buffer, blend->previous, item.attribute->size, info->item_size);
    } else if (info->forward && (info->flags & kQvDynReplayDecodeForward)) {
        value = info->forward(item.holder, info->buffer, blend->previous, item.attribute->size, info->item_size);
    }
    WriteBack(item, value);
}

// Variable-size items carry their byte count in their first four bytes.
int VariableItemSize(const void*, const void* payload) {
    if (!payload) return 0;
    std::int32_t size;
    std::memcpy(&size, payload, sizeof size);
    // The count field itself takes four bytes, so smaller counts are raised: a stored 0 or a
    // negative number gives 4.
    return std::max<std::int32_t>(size, 4);
}

// Carries the caller's two callbacks and their context through the single user pointer of the
// replay walk.
struct HistoryWalk {
    void* holder;
    const qvDynControlledAttribute* attribute;
    qvDynHistoryItemCallback item;
    qvDynHistoryFrameCallback frame;
    void* user;
};

bool HistoryItem(qvARSessionType*, void*, const void* payload, std::int32_t time_ms, void* user) {
    auto* walk = static_cast<HistoryWalk*>(user);
    if (!walk->item) return false;
    const qvDynAttributeReplayInfo* info = walk->attribute->replay;
    const void* value = payload;
    // Here the forward decoder runs whenever it exists, whatever the decode flags say. It is given
    // the attribute's shared buffer, so a callback that wants to keep the value should copy it
    // before the next item is decoded.
    if (info->forward) value = info->forward(walk->holder, info->buffer, payload, walk->attribute->size, info->item_size);
    return walk->item(walk->holder, value, time_ms, walk->user);
}

bool HistoryFrame(std::int32_t time_ms, int frames, void* user) {
    auto* walk = static_cast<HistoryWalk*>(user);
    return walk->frame ? walk->frame(time_ms, frames, walk->user) : false;
}

// The common path of SetAttribute and MarkChanged. It records the value if the element is being
// recorded, writes it directly if nobody can react to the attribute, and otherwise tells the
// change callback, stores the value, notes the change in a request record and propagates it. The
// loop runs at most twice: the second pass follows a flush of an earlier undelivered change.
int SetImpl(void* holder, int index, const void* value, int request, std::uint32_t bits, qvDynDependency* source,
            bool mark_only) {
    bool flushed_once = false;
    for (;;) {
        // Looked up again after a flush, because the code run by the flush may have detached the
        // element or altered what the attribute leads to.
        qvDynElement* element = ElementOf(holder);
        if (!element) return kQvDynErrNoElement;
        const qvDynControlledAttribute* attribute = AttributeOf(element->cls, index);
        if (!attribute) return kQvDynErrNoElement;
        void* place = PlaceOf(attribute, holder);
        if (!place) return kQvDynErrNoElement;
        const std::uint32_t m = Bit(index);

        // Playback is excluded so that replayed values do not feed the recording. Attribute 0 is
        // not recorded on this path; TouchAttribute and RecordAllAttributes have no such
        // exception. When no value is passed, the stored one is recorded.
        if ((element->flags & kQvDynElementRecorded) && attribute->replay && !qv_AR_IsPlayingBack() && index != 0) {
            RecordAttribute(element, index, attribute, value ? value : place);
        }
        // An attribute is requestable through its class or through the element's own extra set.
        // Without either there is no callback, record or propagation: the value is simply stored,
        // and a bare mark does nothing more.
        if (!((element->cls->requestable | element->extra_requestable) & m)) {
            // The caller may pass the attribute's own storage as the value; copying it onto itself
            // is skipped because memcpy does not allow overlapping ranges.
            if (!mark_only && value && value != place) std::memcpy(place, value, attribute->size);
            return 0;
        }
        if (element->locked & m) return kQvDynErrLocked;

        qvDynRequest* record = element->requests[index];
        // State 0 means that the record holds a direct change. A new request would turn it into
        // state 1, so the earlier change is flushed first. The flag limits this to one flush,
        // since the record may still be there with state 0 afterwards and the loop would not end.
        if (record && request && record->state == 0 && !mark_only && !flushed_once) {
            // A request must not overwrite a change that has not been delivered yet.
            flushed_once = true;
            qv_DynController_FlushElement(holder, m, 0);
            continue;
        }
        record = TakeRequest(element, index);
        // Nothing has been written to the holder at this point, so running out of records leaves
        // the value as it was.
        if (!record) return kQvDynErrOutOfMemory;

        // Called before the copy, so the place still holds the old value when the callback sees
        // it.
        if (attribute->change) attribute->change(element->cls, index, holder, attribute->size, place, 0);
        if (!mark_only && value) {
            if (value != place) std::memcpy(place, value, attribute->size);
        } else if (source) {
            // Reached when no new value was given: the record then remembers which holder and
            // dependency caused the change instead.
            record->cause = holder;
            record->bits = bits;
            record->dependency = source;
        }
        const bool requested = request && !mark_only;
        // State 1 is a request still to be decided, state 0 a change that already counts. A direct
        // set therefore takes over a waiting request on the same attribute, and its requested bit
        // is cleared below.
        record->state = requested ? 1 : 0;
        element->changed |= m;
        if (requested) {
            element->requested |= m;
        } else {
            element->requested &= ~m;
        }
        // Comes last, so that the value, the record and the changed bit are in place when the
        // change is passed on.
        qv_DynController_Propagate(element, m);
        return 0;
    }
}

}  // namespace qv_dyncontroller_internal

using namespace qv_dyncontroller_internal;

qvDynControllerHooks& qv_DynController_GetHooks() { return g_hooks; }

// ---- Set-up ----------------------------------------------------------------------------------------------

int qv_DynController_Setup() {
    // A second call succeeds without creating anything, so callers need not check IsSetUp first.
    if (g_state.setUp) return 0;
    struct PoolPlan {
        int* index;
        std::size_t size;
        int perBunch, bunches;
    };
    const PoolPlan plans[] = {
        {&g_state.pools.element, sizeof(qvDynElement), 512, 4},
        {&g_state.pools.request, sizeof(qvDynRequest), 16, 12},
        {&g_state.pools.dependency, sizeof(qvDynDependency), 16, 1},
        {&g_state.pools.node, sizeof(qvDynDependencyNode), 16, 2},
        {&g_state.pools.flush_point, sizeof(qvDynFlushPoint), 16, 1},
        {&g_state.pools.flush_event, sizeof(qvDynFlushEvent), 16, 1},
        {&g_state.pools.lock, sizeof(qvDynAttributeLock), 32, 8},
    };
    // The pools come before the classes and flush points. Index 0 stands for a failed creation,
    // and on failure the pools made so far are destroyed and their indices zeroed, so a later
    // Setup can start again.
    for (const PoolPlan& plan : plans) {
        *plan.index = qv_MemPool_Create(plan.size, plan.perBunch, plan.bunches);
        if (*plan.index == 0) {
            for (const PoolPlan& made : plans) {
                if (*made.index) qv_MemPool_Destroy(*made.index);
                *made.index = 0;
            }
            return kQvDynErrPoolCreate;
        }
    }
    g_state.setUp = true;
    // Element classes come first because root class n is created on element class n.
    for (qvDynElementClass*& element_class : g_state.setupElementClasses) element_class = qv_DynController_CreateElementClass();
    for (int n = 0; n < kQvDynRootClasses; ++n) {
        g_state.setupRoots[n] = qv_DynController_CreateClass(g_state.setupElementClasses[n]);
        // Root class 0 alone receives the body attributes. The hook must be installed before
        // Setup, as it is not called again later.
        if (n == 0 && g_hooks.registerBodyAttributes && g_state.setupRoots[0]) g_hooks.registerBodyAttributes(g_state.setupRoots[0]);
    }
    for (qvDynFlushPoint*& point : g_state.setupFlushPoints) point = qv_DynController_CreateFlushPoint();
    return 0;
}

// Takes everything down from the users to what they use: flush points, then classes with their
// elements, then element classes, then the pools. The loops work because a destroyed class or
// element class unlinks itself from the list head. The hooks are kept, so Setup can be called
// again.
int qv_DynController_Shutdown() {
    if (!g_state.setUp) return 0;
    for (qvDynFlushPoint*& point : g_state.setupFlushPoints) {
        qv_DynController_DestroyFlushPoint(point);
        point = nullptr;
    }
    while (g_state.flushPoints) qv_DynController_DestroyFlushPoint(g_state.flushPoints);
    while (g_state.rootClasses) qv_DynController_DestroyClass(g_state.rootClasses);
    while (g_state.elementClasses) qv_DynController_DestroyElementClass(g_state.elementClasses);
    qv_DynController_Validate();  // every record went back to its pool with its class
    const Pools& pools = g_state.pools;
    for (int index : {pools.element, pools.request, pools.dependency, pools.node, pools.flush_point, pools.flush_event,
                      pools.lock}) {
        if (index) qv_MemPool_Destroy(index);
    }
    ResetControllerState();
    return 0;
}

bool qv_DynController_IsSetUp() { return g_state.setUp; }

qvDynControllerClass* qv_DynController_GetRootClass(int n) {
    return n >= 0 && n < kQvDynRootClasses ? g_state.setupRoots[n] : nullptr;
}
qvDynElementClass* qv_DynController_GetElementClass(int n) {
    return n >= 0 && n < kQvDynRootClasses ? g_state.setupElementClasses[n] : nullptr;
}
qvDynFlushPoint* qv_DynController_GetFlushPoint(int n) {
    return n >= 0 && n < kQvDynFlushPoints ? g_state.setupFlushPoints[n] : nullptr;
}

// ---- Classes ---------------------------------------------------------------------------------------------

qvDynElementClass* qv_DynController_CreateElementClass() {
    auto* element_class = static_cast<qvDynElementClass*>(qv_Mem_Alloc(sizeof(qvDynElementClass), QV_MEM_ZERO));
    if (!element_class) return nullptr;
    element_class->next = g_state.elementClasses;
    if (g_state.elementClasses) g_state.elementClasses->back = &element_class->next;
    element_class->back = &g_state.elementClasses;
    g_state.elementClasses = element_class;
    return element_class;
}

// Replaces the four callbacks together; a null one is skipped when its turn comes. The callbacks
// are shared by the root classes made with this element class and by the classes derived from
// them.
void qv_DynController_SetElementClassCallbacks(qvDynElementClass* element_class, qvDynElementCallback attach,
                                               qvDynElementCallback detach, qvDynElementCallback disable,
                                               qvDynElementCallback enable) {
    if (!element_class) return;
    element_class->attach = attach;
    element_class->detach = detach;
    element_class->disable = disable;
    element_class->enable = enable;
}

// Controller classes keep a plain pointer to their element class, so those using it must be
// destroyed first, in the order Shutdown follows.
void qv_DynController_DestroyElementClass(qvDynElementClass* element_class) {
    if (!element_class) return;
    if (element_class->back) *element_class->back = element_class->next;
    if (element_class->next) element_class->next->back = element_class->back;
    qv_Mem_Free(element_class);
}

// Makes the root of a new class tree. The element class may be null, in which case just the
// classes' own callbacks run.
qvDynControllerClass* qv_DynController_CreateClass(qvDynElementClass* element_class) {
    auto* cls = static_cast<qvDynControllerClass*>(qv_Mem_Alloc(sizeof(qvDynControllerClass), QV_MEM_ZERO));
    if (!cls) return nullptr;
    cls->element_class = element_class;
    // A root is its own base, and its table holds the attributes of the whole tree.
    cls->base = cls;
    // An index of -1 marks a class without attributes; adding the first one sets both ends of the
    // range.
    cls->lowest = cls->highest = -1;
    LinkClass(cls, &g_state.rootClasses);
    return cls;
}

// Makes a class that starts with a copy of its parent's attribute sets and index range and shares
// the attribute table of the tree's base. The parent's callbacks are not copied: they are reached
// by walking up the parent links.
qvDynControllerClass* qv_DynController_DeriveClass(qvDynControllerClass* parent, qvDynHolderCallback attach,
                                                   qvDynHolderCallback detach, qvDynHolderCallback disable,
                                                   qvDynHolderCallback enable) {
    if (!parent) return nullptr;
    auto* cls = static_cast<qvDynControllerClass*>(qv_Mem_Alloc(sizeof(qvDynControllerClass), QV_MEM_ZERO));
    if (!cls) return nullptr;
    cls->element_class = parent->element_class;
    cls->attach = attach;
    cls->detach = detach;
    cls->disable = disable;
    cls->enable = enable;
    cls->base = parent->base;
    cls->parent = parent;
    cls->lowest = parent->lowest;
    cls->highest = parent->highest;
    cls->attribute_set = parent->attribute_set;
    cls->requestable = parent->requestable;
    LinkClass(cls, &parent->first_derived);
    return cls;
}

// Destroys the class with everything under it. Derived classes go first, while the base table they
// share still exists, and each one unlinks itself, which moves the loop on.
void qv_DynController_DestroyClass(qvDynControllerClass* cls) {
    if (!cls) return;
    while (cls->first_derived) qv_DynController_DestroyClass(cls->first_derived);
    // Elements still attached would point at freed memory: they are detached first.
    while (cls->elements) DetachRecord(cls->elements);
    RemoveClassDependencies(cls);
    while (qvDynSubscriber* subscriber = cls->subscribers) {
        cls->subscribers = subscriber->next;
        qv_Mem_Free(subscriber);
    }
    // A derived class frees just the attributes it added itself: with a parent set of binary 0011
    // and a class set of 0111, slot 2 is freed and slots 0 and 1 stay with the parent. A root
    // frees what is left.
    const std::uint32_t own = cls->parent ? cls->attribute_set & ~cls->parent->attribute_set : cls->attribute_set;
    for (int i = 0; i < kQvDynAttributes; ++i) {
        if ((own & Bit(i)) && cls->base->table[i]) {
            FreeAttribute(cls->base->table[i]);
            // An emptied slot is free again, and the next attribute added anywhere in this tree
            // may take its index.
            cls->base->table[i] = nullptr;
        }
    }
    RemoveFlushEventsOf(cls);
    UnlinkClass(cls);
    qv_Mem_Free(cls);
}

// Adds an attribute to the class and returns its index, which is the first free slot of the base's
// table. Indices are therefore unique across the tree: if the root holds 0 and 1, one derived
// class gets 2 and its sibling gets 3. A null class, a full table, an allocation failure or an
// offset that does not fit gives -1.
int qv_DynController_AddAttributeOffsets(qvDynControllerClass* cls, std::uint32_t type_word,
                                         qvDynChangeCallback change, const char*, int offset_count,
                                         const int* offsets) {
    if (!cls) return -1;
    if (offset_count > kQvDynMaxOffsets) return kQvDynErrTooManyOffsets;
    qvDynControllerClass* base = cls->base;
    int index = -1;
    for (int i = 0; i < kQvDynAttributes; ++i) {
        if (!base->table[i]) {
            index = i;
            break;
        }
    }
    if (index < 0) return -1;
    auto* attribute = static_cast<qvDynControlledAttribute*>(
        qv_Mem_Alloc(sizeof(qvDynControlledAttribute), QV_MEM_ZERO | QV_MEM_NAME, "Controlled attribute"));
    if (!attribute) return -1;
    // The type word carries the type in its top byte and the size in the lower 24 bits: 0x03000004
    // is type 3 with 4 bytes.
    attribute->type = static_cast<std::uint8_t>(type_word >> 24);
    attribute->size = type_word & 0xFFFFFFu;
    attribute->offset_count = static_cast<std::uint8_t>(std::max(offset_count, 0));
    for (int k = 0; k < offset_count; ++k) {
        // Offsets are stored in 16 bits: a layout that does not fit is a programming error.
        if (offsets[k] < std::numeric_limits<std::int16_t>::min() || offsets[k] > std::numeric_limits<std::int16_t>::max()) {
            qv_Mem_Free(attribute);
            return -1;
        }
        attribute->offsets[k] = static_cast<std::int16_t>(offsets[k]);
    }
    attribute->change = change;
    base->table[index] = attribute;
    const std::uint32_t bit = Bit(index);
    // An attribute with a change callback becomes requestable. Without one, SetImpl stores values
    // directly unless the element itself asks for requests.
    if (change) cls->requestable |= bit;
    // Slots are not always handed out in rising order, since a freed one is reused, so both ends
    // of the range have to be checked.
    if (cls->lowest < 0 || index < cls->lowest) cls->lowest = static_cast<std::int16_t>(index);
    if (index > cls->highest) cls->highest = static_cast<std::int16_t>(index);
    AddToAttributeSets(cls, bit);
    return index;
}

// Collects the offsets from the argument list, which must hold offset_count values of type int,
// and passes them on as an array.
int qv_DynController_AddAttribute(qvDynControllerClass* cls, std::uint32_t type_word, qvDynChangeCallback change,
                                  const char* name, int offset_count, ...) {
    // Tested before the arguments are read, because the local array has room for no more than the
    // maximum.
    if (offset_count > kQvDynMaxOffsets) return kQvDynErrTooManyOffsets;
    int offsets[kQvDynMaxOffsets] = {};
    va_list args;
    va_start(args, offset_count);
    for (int k = 0; k < offset_count; ++k) offsets[k] = va_arg(args, int);
    va_end(args);
    return qv_DynController_AddAttributeOffsets(cls, type_word, change, name, offset_count, offsets);
}

int qv_DynController_AddInt32Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                       const char* name, int offset) {
    return qv_DynController_AddAttribute(cls, qv_DynTypeWord(type, 4), change, name, 1, offset);
}
int qv_DynController_AddInt16Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                       const char* name, int offset) {
    return qv_DynController_AddAttribute(cls, qv_DynTypeWord(type, 2), change, name, 1, offset);
}
int qv_DynController_AddInt8Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                      const char* name, int offset) {
    return qv_DynController_AddAttribute(cls, qv_DynTypeWord(type, 1), change, name, 1, offset);
}
int qv_DynController_AddBlockAttribute(qvDynControllerClass* cls, std::uint32_t size, qvDynChangeCallback change,
                                       const char* name, int offset) {
    return qv_DynController_AddAttribute(cls, qv_DynTypeWord(kQvDynTypeBlock, size), change, name, 1, offset);
}
// For a block that lies in another object: the first offset finds a pointer in the holder, the
// second the field in the object it points to. While that pointer is null the attribute has no
// place, and reads and writes of it fail.
int qv_DynController_AddIndirectBlockAttribute(qvDynControllerClass* cls, std::uint32_t size,
                                               qvDynChangeCallback change, const char* name, int pointer_offset,
                                               int field_offset) {
    return qv_DynController_AddAttribute(cls, qv_DynTypeWord(kQvDynTypeBlock, size), change, name, 2, pointer_offset,
                                         field_offset);
}

const qvDynControlledAttribute* qv_DynController_GetAttributeRecord(const qvDynControllerClass* cls, int index) {
    return AttributeOf(cls, index);
}

// ---- Elements --------------------------------------------------------------------------------------------

int qv_DynController_AttachElement(void* holder, qvDynControllerClass* cls) {
    if (!holder || !cls) return kQvDynErrNoElement;
    if (ElementOf(holder)) return kQvDynErrAlreadyAttached;
    auto* element = static_cast<qvDynElement*>(qv_MemPool_Alloc(g_state.pools.element, QV_MEM_ZERO));
    if (!element) return kQvDynErrOutOfMemory;
    // The holder and the class list are complete before the attach callbacks run, so a callback
    // can already use the element through its holder.
    SetElementOf(holder, element);
    element->holder = holder;
    element->cls = cls;
    element->next = cls->elements;
    if (cls->elements) cls->elements->back = &element->next;
    element->back = &cls->elements;
    cls->elements = element;
    RunAttachCallbacks(holder, cls);
    return 0;
}

namespace qv_dyncontroller_internal {
// Takes an element apart in a fixed order: pending work is dropped, the holder is cut loose, the
// callbacks run, and then everything that refers to the element goes before its memory does.
// DetachElement and DestroyClass both end up here.
void DetachRecord(qvDynElement* element) {
    QV_ASSERT_MSG(element, "DetachRecord needs its element");
    void* holder = element->holder;
    element->changed = 0;
    element->requested = 0;
    // The pending callbacks belong to the library that installed the hook, so they are released
    // through it while the element is still whole.
    if (element->pending_callbacks && g_hooks.releaseElementCallbacks) g_hooks.releaseElementCallbacks(element);
    element->pending_callbacks = nullptr;
    // Done before the detach callbacks, so an attribute set from one of them finds no element and
    // returns an error instead of making new requests on a dying element.
    if (ElementOf(holder) == element) SetElementOf(holder, nullptr);
    RunDetachCallbacks(holder, element->cls);
    RemoveElementDependencies(element);
    RemoveFlushEventsOf(holder);
    // Unlinking moves the class's list head on, which is what ends the loop in DestroyClass.
    if (element->back) *element->back = element->next;
    if (element->next) element->next->back = element->back;
    // The full bit set returns the request records of every attribute.
    FreeRequests(element, ~0u);
    FreeLocks(element);
    qv_MemPool_Free(g_state.pools.element, element);
}
}  // namespace qv_dyncontroller_internal

int qv_DynController_DetachElement(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return kQvDynErrNotAttached;
    DetachRecord(element);
    return 0;
}

// Sets the flag before the callbacks, so a callback that asks for the element's state already gets
// 2. A holder without an element counts as success, and repeated calls run the callbacks again.
int qv_DynController_DisableElement(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return 0;
    element->flags |= kQvDynElementDisabled;
    for (qvDynControllerClass* c = element->cls; c; c = c->parent) {
        if (c->disable) c->disable(holder);
        if (c->element_class && c->element_class->disable) c->element_class->disable(holder, c);
    }
    return 0;
}

// Clears the flag first, so the enable callbacks see the element as enabled. As with disabling,
// there is no test for a repeated call.
int qv_DynController_EnableElement(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return 0;
    element->flags &= static_cast<std::uint8_t>(~kQvDynElementDisabled);
    for (qvDynControllerClass* c = element->cls; c; c = c->parent) {
        if (c->element_class && c->element_class->enable) c->element_class->enable(holder, c);
        if (c->enable) c->enable(holder);
    }
    return 0;
}

namespace qv_dyncontroller_internal {
// Records the present value of every replaying attribute of the element, attribute 0 included. It
// does nothing during playback.
void RecordAllAttributes(qvDynElement* element) {
    if (qv_AR_IsPlayingBack()) return;
    const qvDynControllerClass* cls = element->cls;
    // A class without attributes has both ends at -1, so the loop starts at 0 and does not run.
    for (int i = std::max<int>(cls->lowest, 0); i <= cls->highest; ++i) {
        const qvDynControlledAttribute* attribute = AttributeOf(cls, i);
        // The table is shared by the tree, so a slot inside the range can belong to a sibling
        // class; with a range of 0 to 4, slot 3 may be one. The class's own set rules those out.
        if (!attribute || !attribute->replay || !(cls->attribute_set & Bit(i))) continue;
        if (void* place = PlaceOf(attribute, element->holder)) RecordAttribute(element, i, attribute, place);
    }
}
}  // namespace qv_dyncontroller_internal

// Starts with a full set of values, so the replay has a starting point for attributes that do not
// change afterwards. An element already being recorded is not sampled again.
int qv_DynController_StartRecordingElement(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return kQvDynErrReplaySetup;
    if (!(element->flags & kQvDynElementRecorded)) {
        RecordAllAttributes(element);
        element->flags |= kQvDynElementRecorded;
    }
    return 0;
}

// Clears just the flag; what has been recorded so far stays in the replay.
int qv_DynController_StopRecordingElement(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return kQvDynErrReplaySetup;
    element->flags &= static_cast<std::uint8_t>(~kQvDynElementRecorded);
    return 0;
}

// Takes another full sample of an element that is being recorded. One that is not recorded is left
// alone, and that is no error.
int qv_DynController_RecordElementIfFlagged(void* holder) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return kQvDynErrReplaySetup;
    if (element->flags & kQvDynElementRecorded) RecordAllAttributes(element);
    return 0;
}

// Returns 0 for no element, 1 for an enabled one and 2 for a disabled one.
int qv_DynController_GetElementState(const void* holder) {
    const qvDynElement* element = ElementOf(holder);
    if (!element) return 0;
    return (element->flags & kQvDynElementDisabled) ? 2 : 1;
}

qvDynElement* qv_DynController_GetElement(const void* holder) { return ElementOf(holder); }

qvDynControllerClass* qv_DynController_GetElementClassOf(const void* holder) {
    const qvDynElement* element = ElementOf(holder);
    return element ? element->cls : nullptr;
}

// Gives the address of the element's list head, so the caller can change the list in place. It
// must not be kept past a detach, which returns the element to its pool.
qvDynCallback** qv_DynController_PendingCallbacks(void* holder) {
    qvDynElement* element = ElementOf(holder);
    return element ? &element->pending_callbacks : nullptr;
}

// ---- Values ----------------------------------------------------------------------------------------------

int qv_DynController_SetAttribute(void* holder, int index, const void* value, int request, std::uint32_t bits,
                                  qvDynDependency* source) {
    return SetImpl(holder, index, value, request, bits, source, false);
}

// Reports a change that was already made in the holder's memory: the callback, the record and the
// propagation run as for a set, but nothing is copied.
int qv_DynController_MarkChanged(void* holder, int index, std::uint32_t bits, qvDynDependency* source) {
    return SetImpl(holder, index, nullptr, 0, bits, source, true);
}

// Returns the live storage of the value, so a write through it bypasses recording, locks and
// propagation. The size is filled in even when a null inner pointer makes the returned place null.
void* qv_DynController_GetAttributeAndSize(void* holder, int index, std::uint32_t* size) {
    const qvDynElement* element = ElementOf(holder);
    const qvDynControlledAttribute* attribute = element ? AttributeOf(element->cls, index) : nullptr;
    if (!attribute) return nullptr;
    if (size) *size = attribute->size;
    return PlaceOf(attribute, holder);
}

void* qv_DynController_GetAttribute(void* holder, int index) {
    return qv_DynController_GetAttributeAndSize(holder, index, nullptr);
}

// The destination needs room for the attribute's full size, and it is left untouched on failure.
int qv_DynController_ReadAttribute(void* holder, int index, void* destination) {
    std::uint32_t size = 0;
    const void* place = qv_DynController_GetAttributeAndSize(holder, index, &size);
    if (!place) return kQvDynErrNoElement;
    std::memcpy(destination, place, size);
    return 0;
}

// Overwrites the value without a change callback, recording, lock test or propagation, so
// dependents do not hear of it. MarkChanged can report the change afterwards.
int qv_DynController_PokeAttribute(void* holder, int index, const void* source) {
    std::uint32_t size = 0;
    void* place = qv_DynController_GetAttributeAndSize(holder, index, &size);
    if (!place) return kQvDynErrNoElement;
    if (place != source) std::memcpy(place, source, size);
    return 0;
}

// Same as ReadAttribute, but with the peek error code on failure.
int qv_DynController_PeekAttribute(void* holder, int index, void* destination) {
    return qv_DynController_ReadAttribute(holder, index, destination) ? kQvDynErrPeek : 0;
}

// Records the present value once more without marking it changed. It returns 0 even if the element
// is not being recorded or the value has no place at the moment.
int qv_DynController_TouchAttribute(void* holder, int index) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return kQvDynErrNoElement;
    const qvDynControlledAttribute* attribute = AttributeOf(element->cls, index);
    if (!attribute) return kQvDynErrNoElement;
    if ((element->flags & kQvDynElementRecorded) && attribute->replay && !qv_AR_IsPlayingBack()) {
        if (void* place = PlaceOf(attribute, holder)) RecordAttribute(element, index, attribute, place);
    }
    return 0;
}

// SetImpl copies as many bytes as the attribute's size from this local value, so the attribute
// must not be larger than 4 bytes. Any failure, a lock included, comes back as the same no-element
// code; callers who need the reason use SetAttribute.
int qv_DynController_SetInt(void* holder, int index, std::int32_t value, int request) {
    return qv_DynController_SetAttribute(holder, index, &value, request, 0, nullptr) ? kQvDynErrNoElement : 0;
}
int qv_DynController_SetFloat(void* holder, int index, float value, int request) {
    return qv_DynController_SetAttribute(holder, index, &value, request, 0, nullptr) ? kQvDynErrNoElement : 0;
}
// The pointer itself is the value that is stored, hence the address of the parameter; the
// attribute should be of pointer size.
int qv_DynController_SetPointer(void* holder, int index, void* value, int request) {
    return qv_DynController_SetAttribute(holder, index, &value, request, 0, nullptr) ? kQvDynErrNoElement : 0;
}

namespace qv_dyncontroller_internal {
// Returns zero or null when the attribute cannot be found. The copy is as long as T, not as long
// as the attribute, so the getter used must match the attribute's size.
template <class T>
T ReadAs(void* holder, int index) {
    T value{};
    if (const void* place = qv_DynController_GetAttribute(holder, index)) std::memcpy(&value, place, sizeof value);
    return value;
}
}  // namespace qv_dyncontroller_internal

std::int32_t qv_DynController_GetInt(void* holder, int index) { return ReadAs<std::int32_t>(holder, index); }
void* qv_DynController_GetPointer(void* holder, int index) { return ReadAs<void*>(holder, index); }
std::int16_t qv_DynController_GetInt16(void* holder, int index) { return ReadAs<std::int16_t>(holder, index); }
std::int8_t qv_DynController_GetInt8(void* holder, int index) { return ReadAs<std::int8_t>(holder, index); }

// Demands a size of exactly 4 bytes, unlike GetInt, and so can tell a missing value from a stored
// 0. The output is not written on failure.
int qv_DynController_PeekInt(void* holder, int index, std::int32_t* value) {
    std::uint32_t size = 0;
    const void* place = qv_DynController_GetAttributeAndSize(holder, index, &size);
    if (!place || size != sizeof(std::int32_t)) return kQvDynErrPeek;
    std::memcpy(value, place, sizeof *value);
    return 0;
}

// Has the same size test as PeekInt and, like PokeAttribute, stores the value without telling
// anyone.
int qv_DynController_PokeInt(void* holder, int index, std::int32_t value) {
    std::uint32_t size = 0;
    void* place = qv_DynController_GetAttributeAndSize(holder, index, &size);
    if (!place || size != sizeof(std::int32_t)) return kQvDynErrNoElement;
    std::memcpy(place, &value, sizeof value);
    return 0;
}

// Returns 0 when the attribute has no request record, 1 when the record holds a direct change and
// 2 when it holds a request.
int qv_DynController_GetRequestState(const void* holder, int index) {
    const qvDynElement* element = ElementOf(holder);
    if (!element || index < 0 || index >= kQvDynAttributes || !element->requests[index]) return 0;
    return element->requests[index]->state ? 2 : 1;
}

// Gives the same three answers from two bit sets. With first 0110 and second 0100 in binary, index
// 0 gives 0, index 1 gives 1 and index 2 gives 2.
int qv_DynController_StateFromSets(std::uint32_t first, std::uint32_t second, int index) {
    const std::uint32_t m = Bit(index);
    if (!(first & m)) return 0;
    return (second & m) ? 2 : 1;
}

int qv_DynController_GetLowestIndex(const qvDynControllerClass* cls) { return cls ? cls->lowest : -1; }
int qv_DynController_GetHighestIndex(const qvDynControllerClass* cls) { return cls ? cls->highest : -1; }

// ---- Attribute replay --------------------------------------------------------------------------------------

int qv_DynController_SetAttributeReplay(qvDynControllerClass* base, int index, std::uint32_t item_size, bool variable,
                                        qvDynReplayEncode encode, std::uint32_t decode_flags,
                                        qvDynReplayDecode forward, qvDynReplayDecode blend, void* user) {
    qvDynControlledAttribute* attribute = AttributeOf(base, index);
    if (!attribute) return kQvDynErrReplaySetup;
    // Zero means that an item is as large as the value. For a 12-byte attribute, items of 4 bytes
    // then need a forward decoder and items of 16 bytes an encoder; the test below rejects them
    // otherwise.
    if (item_size == 0) item_size = attribute->size;
    // Without an encoder the value itself is the payload; without a decoder the payload is the value.
    if ((!encode && (variable || item_size > attribute->size)) || (!forward && item_size < attribute->size)) {
        return kQvDynErrReplaySetup;
    }
    // The old set-up is dropped after the checks, so a rejected call leaves it working. If an
    // allocation or the registration fails later on, the attribute is left without replay.
    if (attribute->replay) qv_DynController_ClearAttributeReplay(base, index);

    auto* info = static_cast<qvDynAttributeReplayInfo*>(
        qv_Mem_Alloc(sizeof(qvDynAttributeReplayInfo), QV_MEM_ZERO | QV_MEM_NAME, "Action replay info"));
    if (!info) return kQvDynErrReplaySetup;
    // One buffer serves both the encoder and the decoders, so it must hold an item as well as a
    // value: 12-byte values with 16-byte items get 24 bytes, with 40-byte items they get 40.
    info->buffer = static_cast<std::uint8_t*>(qv_Mem_Alloc(std::max(2 * attribute->size, item_size), QV_MEM_ZERO));
    // Variable items are registered with size 0 and a callback that reads the size from the
    // payload; fixed ones give their size and no callback.
    info->type = qv_AR_RegisterSessionType(variable ? 0 : item_size, variable ? VariableItemSize : nullptr, nullptr,
                                           ApplyAttributeItem, 0, kReplayReverseMode, BlendAttributeItem, "QVD",
                                           kReplaySearchWindowMs);
    // Either part can fail alone, so whichever was made is undone before returning.
    if (!info->buffer || !info->type) {
        if (info->type) qv_AR_UnregisterSessionType(info->type);
        qv_Mem_Free(info->buffer);
        qv_Mem_Free(info);
        return kQvDynErrReplaySetup;
    }
    info->item_size = item_size;
    info->variable = variable;
    info->encode = encode;
    info->forward = forward;
    info->blend = blend;
    info->flags = decode_flags;
    info->user = user;
    // Attached when it is complete, because a non-null pointer here is what makes SetImpl and the
    // replay callbacks use it.
    attribute->replay = info;
    return 0;
}

// Elements may stay flagged as recorded; they pass over this attribute from now on.
int qv_DynController_ClearAttributeReplay(qvDynControllerClass* base, int index) {
    qvDynControlledAttribute* attribute = AttributeOf(base, index);
    if (!attribute || !attribute->replay) return kQvDynErrNoReplayInfo;
    qvDynAttributeReplayInfo* info = attribute->replay;
    // Taken off the attribute before the type and the buffer go, so Unpack turns down any item
    // that arrives after this point.
    attribute->replay = nullptr;
    if (info->type) qv_AR_UnregisterSessionType(info->type);
    qv_Mem_Free(info->buffer);
    qv_Mem_Free(info);
    return 0;
}

// Walks the recorded values of one attribute through the two callbacks, either of which may be
// null. It returns false when the holder has no such attribute or the attribute has no replay
// set-up.
bool qv_DynController_WalkAttributeHistory(void* holder, int index, std::uint32_t walk_flags,
                                           qvDynHistoryItemCallback item_callback, std::int32_t time_limit_ms,
                                           qvDynHistoryFrameCallback frame_callback, void* user) {
    const qvDynElement* element = ElementOf(holder);
    const qvDynControlledAttribute* attribute = element ? AttributeOf(element->cls, index) : nullptr;
    if (!attribute || !attribute->replay) return false;
    // Must build the same key as RecordAttribute, or the holder's items would not be matched. From
    // index 4 on the key is null, so it does not tell one holder from another.
    void* object = index < 4 ? reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(holder) |
                                                       static_cast<std::uintptr_t>(index))
                             : nullptr;
    HistoryWalk walk{holder, attribute, item_callback, frame_callback, user};
    return qv_AR_Walk(attribute->replay->type, object, walk_flags, HistoryItem, time_limit_ms, HistoryFrame, &walk, 0,
                      nullptr, nullptr);
}
