// The dynamics controller's change propagation: dependencies, flushing, subscribers, locks and flush
// points.
#include "engine/dyncontroller/qv_DynDependency.h"

#include "engine/dyncontroller/qv_DynControllerState.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <atomic>

namespace {
using namespace qv_dyncontroller_internal;


// Pushes the new node at the front of the list, so propagation meets the newest dependency first.
// Null means the pool gave no record, and the list is then unchanged.
qvDynDependencyNode* MakeNode(qvDynDependencyView* view, qvDynDependency* dependency, qvDynDependencyNode** head) {
    auto* node = static_cast<qvDynDependencyNode*>(qv_MemPool_Alloc(ControllerPools().node, QV_MEM_ZERO));
    if (!node) return nullptr;
    node->view = view;
    node->dependency = dependency;
    node->next = *head;
    if (*head) (*head)->back = &node->next;
    // back holds the address of whichever pointer names this node: the list head now, or the next
    // field of a later node once one is pushed in front. FreeNode can therefore unlink without
    // knowing the list.
    node->back = head;
    *head = node;
    return node;
}

// Null is accepted because AddDependency's failure path passes both nodes, of which either may not
// have been made.
void FreeNode(qvDynDependencyNode* node) {
    if (!node) return;
    if (node->back) *node->back = node->next;
    if (node->next) node->next->back = node->back;
    qv_MemPool_Free(ControllerPools().node, node);
}

// The list a dependency's target node goes in, and the list its influencer node goes in.
qvDynDependencyNode** TargetList(const qvDynDependency* d) {
    // A class takes precedence: the holder is looked up only when the view has no class. Null
    // comes back when that holder has no element, and AddDependency then gives up.
    if (d->target.cls) return &d->target.cls->targeting;
    qvDynElement* element = ElementOf(d->target.holder);
    return element ? &element->targeting : nullptr;
}

// Chooses in the same way as TargetList, but the list returned is the one PropagateList walks when
// the influencer changes.
qvDynDependencyNode** InfluencerList(const qvDynDependency* d) {
    if (d->influencer.cls) return &d->influencer.cls->influenced;
    qvDynElement* element = ElementOf(d->influencer.holder);
    return element ? &element->influenced : nullptr;
}

// The atomic exchange lets one caller see false and log; later cycles pass silently for as long as
// the flag stays set.
void ReportCycle(int index) {
    if (!ControllerState().cycleReported.exchange(true, std::memory_order_relaxed)) {
        qv_Log("Dynamics controller: a dependency cycle leads back to attribute %d; it is not followed again", index);
    }
}

// Carries a change of the bits in set across one influencer list. Each dependent attribute that
// may be requested gets a request record naming the cause, and its own change is then followed
// depth first through qv_DynController_Propagate.
void PropagateList(qvDynElement* changed, qvDynDependencyNode* list, std::uint32_t set) {
    for (qvDynDependencyNode* node = list; node;) {
        qvDynDependencyNode* next = node->next;
        const qvDynDependencyView* view = node->view;
        // Only the changed bits this dependency listens to count, and they are kept as the
        // request's bits. With influencing 0x6 and set 0x2, m is 0x2; with set 0x1 it is 0 and the
        // node is passed over.
        const std::uint32_t m = view->influencing & set;
        if (node->disabled || !m) {
            node = next;
            continue;
        }
        // A class-level dependency acts within the element that changed.
        void* target_holder = view->cls ? changed->holder : view->holder;
        qvDynElement* target = ElementOf(target_holder);
        if (!target) {
            node = next;
            continue;
        }
        const qvDynControllerClass* cls = target->cls;
        // The lower bound is clamped so that a negative lowest cannot become a bit number or an
        // index into the class's attributes.
        for (int i = std::max<int>(cls->lowest, 0); i <= cls->highest; ++i) {
            const std::uint32_t bit = Bit(i);
            if (!(view->dependent & bit)) continue;
            const qvDynControlledAttribute* attribute = AttributeOf(cls, i);
            if (!attribute) continue;
            void* place = PlaceOf(attribute, target_holder);
            // Recording comes before the requestable and lock tests below, so it does not depend
            // on whether the attribute can take a request. During playback nothing is recorded.
            if ((target->flags & kQvDynElementRecorded) && attribute->replay && place && !qv_AR_IsPlayingBack()) {
                RecordAttribute(target, i, attribute, place);
            }
            // Requestable bits come from the class and from the element's own extras, which
            // AddDependency adds for a target without a class. A locked attribute gets no request,
            // and the change does not travel on through it.
            if (!((cls->requestable | target->extra_requestable) & bit) || (target->locked & bit)) continue;
            qvDynRequest* record = TakeRequest(target, i);
            // Without a record the attribute is left unmarked and the change is not carried
            // further through it; the other dependent indices are still tried.
            if (!record) continue;
            if (attribute->change && place) attribute->change(target->cls, i, target_holder, attribute->size, place, 0);
            record->cause = target_holder;
            record->bits = m;
            record->dependency = node->dependency;
            record->state = 0;
            target->changed |= bit;
            // The bit moves from requested to changed, so a later flush reports it to subscribers
            // among the flushed bits but not among the requested ones.
            target->requested &= ~bit;
            // The test comes after the request is filled in, so a cycle's last step still leaves
            // its request and only the onward walk is cut. If attribute 1 of A feeds attribute 2
            // of B, which feeds attribute 1 of A again, A gets a request for 1 and the walk stops
            // there. This also bounds the recursion, since each deeper level adds a bit that its
            // element was not yet propagating.
            if (target->propagating & bit) {
                ReportCycle(i);
                continue;
            }
            qv_DynController_Propagate(target, bit);
        }
        node = next;
    }
}

// Flushes the class's own elements, then those of every class derived from it, since an element
// hangs only in the list of its exact class.
void FlushClassRecursive(qvDynControllerClass* cls, std::uint32_t set) {
    for (qvDynElement* element = cls->elements; element;) {
        // Read before the flush, because the flush runs callbacks and the walk should not depend
        // on this element afterwards.
        qvDynElement* next = element->next;
        if (!(element->flags & kQvDynElementDisabled)) qv_DynController_FlushElement(element->holder, set, 0);
        element = next;
    }
    for (qvDynControllerClass* d = cls->first_derived; d; d = d->next_sibling) FlushClassRecursive(d, set);
}

void NotifyClassRecursive(qvDynControllerClass* cls, std::uint32_t bit) {
    for (qvDynElement* element = cls->elements; element; element = element->next) {
        // Propagate does not look at the disabled flag itself, so disabled elements have to be
        // left out here.
        if (!(element->flags & kQvDynElementDisabled)) qv_DynController_Propagate(element, bit);
    }
    for (qvDynControllerClass* d = cls->first_derived; d; d = d->next_sibling) NotifyClassRecursive(d, bit);
}

// Clears the two masks and leaves the request records alone. FlushElement tests changed before
// anything else is delivered, so a set with no changed bit left calls nobody.
void ClearClassRecursive(qvDynControllerClass* cls) {
    for (qvDynElement* element = cls->elements; element; element = element->next) {
        element->changed = 0;
        element->requested = 0;
    }
    for (qvDynControllerClass* d = cls->first_derived; d; d = d->next_sibling) ClearClassRecursive(d);
}

// Flushes only the influencing bits of the source side, for a whole class tree when the view names
// a class and otherwise for the one element.
void FlushInfluencer(const qvDynDependency* d) {
    if (d->influencer.cls) {
        qv_DynController_FlushClass(d->influencer.cls, d->influencer.influencing);
    } else if (d->influencer.holder) {
        qv_DynController_FlushElement(d->influencer.holder, d->influencer.influencing, 0);
    }
}

// Flushes what a new lock covers, and the influencers of everything that feeds it.
void FlushThroughLock(qvDynElement* element, std::uint32_t set) {
    // Callbacks run by the flushes below may lock the same element and come back here. Bits
    // already being flushed are dropped: with set 0x6 while 0x2 is under way, fresh is 0x4, and
    // with nothing fresh the call ends, which stops endless re-entry.
    const std::uint32_t fresh = set & ~element->flushing_through_lock;
    if (!fresh) return;
    element->flushing_through_lock |= fresh;
    qv_DynController_FlushElement(element->holder, fresh, 0);
    for (qvDynDependencyNode* node = element->targeting; node; node = node->next) {
        if (node->dependency->target.dependent & fresh) FlushInfluencer(node->dependency);
    }
    // Dependencies aimed at a class hang on that class and not on its elements, so the element's
    // class and all its parents are searched too.
    for (qvDynControllerClass* c = element->cls; c; c = c->parent) {
        for (qvDynDependencyNode* node = c->targeting; node; node = node->next) {
            if (node->dependency->target.dependent & fresh) FlushInfluencer(node->dependency);
        }
    }
    // Only this call's bits are taken out; those of an enclosing call stay marked until that call
    // ends.
    element->flushing_through_lock &= ~fresh;
}

// Works for the first event as for a later one, since back is either the point's events field or
// the previous event's next.
void FreeEvent(qvDynFlushEvent* event) {
    if (event->back) *event->back = event->next;
    if (event->next) event->next->back = event->back;
    qv_MemPool_Free(ControllerPools().flush_event, event);
}

// kind must match what target really points at, because FlushEvent casts the untyped pointer on
// the strength of kind alone. A missing point, a missing target or an empty pool gives null.
qvDynFlushEvent* AddEvent(qvDynFlushPoint* point, void* target, std::uint8_t kind, std::uint32_t set, bool one_shot) {
    if (!point || !target) return nullptr;
    auto* event = static_cast<qvDynFlushEvent*>(qv_MemPool_Alloc(ControllerPools().flush_event, QV_MEM_ZERO));
    if (!event) return nullptr;
    event->point = point;
    event->set = set;
    event->kind = kind;
    event->one_shot = one_shot ? 1 : 0;
    event->target = target;
    // Appended, so the point flushes its events in the order they were added.
    qvDynFlushEvent** at = &point->events;
    while (*at) at = &(*at)->next;
    // at has stopped at the null link that ends the list, either the point's head or the last
    // event's next. The event's own next is already null from the zeroed allocation.
    event->back = at;
    *at = event;
    return event;
}

}  // namespace

using namespace qv_dyncontroller_internal;

namespace qv_dyncontroller_internal {

// Every dependency that names the element's holder (as target or influencer) or the class goes, each
// once; the global list also finds those without a node in the owner's lists.
void RemoveElementDependencies(qvDynElement* element) {
    // Walks all dependencies of the controller, so the cost grows with their total number. next is
    // read first because d may be freed.
    for (qvDynDependency* d = ControllerState().dependencies; d;) {
        qvDynDependency* next = d->next;
        // A view's holder counts only when the view has no class, matching the way TargetList and
        // InfluencerList read it. One test covers both ends, so a dependency from the holder to
        // itself is removed once.
        if ((!d->target.cls && d->target.holder == element->holder) ||
            (!d->influencer.cls && d->influencer.holder == element->holder)) {
            qv_DynController_RemoveDependency(d);
        }
        d = next;
    }
}

void RemoveClassDependencies(qvDynControllerClass* cls) {
    for (qvDynDependency* d = ControllerState().dependencies; d;) {
        qvDynDependency* next = d->next;
        if (d->target.cls == cls || d->influencer.cls == cls) qv_DynController_RemoveDependency(d);
        d = next;
    }
}

// Compares bare pointers, so one function serves classes and holders alike; both kinds of event
// keep their subject in target.
void RemoveFlushEventsOf(const void* target) {
    for (qvDynFlushPoint* point = FlushPointList(); point; point = point->next) {
        for (qvDynFlushEvent* event = point->events; event;) {
            qvDynFlushEvent* next = event->next;
            if (event->target == target) FreeEvent(event);
            event = next;
        }
    }
}

// Pops locks from the front without mending back links, which is enough because the whole list
// goes. Lock pointers still held by callers are dead afterwards.
void FreeLocks(qvDynElement* element) {
    QV_ASSERT_MSG(element, "FreeLocks needs its element");
    while (qvDynAttributeLock* lock = element->locks) {
        element->locks = lock->next;
        qv_MemPool_Free(ControllerPools().lock, lock);
    }
    element->locked = 0;
}

}  // namespace qv_dyncontroller_internal

// ---- Dependencies ----------------------------------------------------------------------------------------

qvDynDependency* qv_DynController_AddDependency(qvDynControllerClass* target_class, void* target_holder,
                                                std::uint32_t dependent, qvDynControllerClass* influencing_class,
                                                void* influencing_holder, std::uint32_t influencing,
                                                qvDynDependencyCallback callback) {
    auto* d = static_cast<qvDynDependency*>(qv_MemPool_Alloc(ControllerPools().dependency, QV_MEM_ZERO));
    if (!d) return nullptr;
    // Both views carry the same two masks and differ only in whose class and holder they name.
    d->influencer = {influencing_class, influencing_holder, influencing, dependent};
    d->target = {target_class, target_holder, influencing, dependent};
    d->callback = callback;

    qvDynDependencyNode** target_list = TargetList(d);
    // Without a callback there is no influencer node, so propagation does not meet this
    // dependency. It still sits in the target's list, where taking a lock finds it and flushes its
    // influencer.
    qvDynDependencyNode** influencer_list = callback ? InfluencerList(d) : nullptr;
    if (!target_list || (callback && !influencer_list)) {
        qv_MemPool_Free(ControllerPools().dependency, d);
        return nullptr;
    }
    // The views are crossed: the node in the target's list shows the influencer, and the node in
    // the influencer's list shows the target, so a walk from either end reads the far side
    // directly.
    d->target_node = MakeNode(&d->influencer, d, target_list);
    if (callback) d->influencer_node = MakeNode(&d->target, d, influencer_list);
    // Either node may be the one that failed; FreeNode unlinks the one that was made, so no list
    // keeps a pointer into the returned record.
    if (!d->target_node || (callback && !d->influencer_node)) {
        FreeNode(d->target_node);
        FreeNode(d->influencer_node);
        qv_MemPool_Free(ControllerPools().dependency, d);
        return nullptr;
    }
    // Opens the dependent bits, without which PropagateList would skip them and FlushElement would
    // return early. RemoveDependency leaves these masks as they are, since other dependencies and
    // subscribers may rely on the same bits.
    if (target_class) {
        target_class->requestable |= dependent;
    } else if (qvDynElement* element = ElementOf(target_holder)) {
        element->extra_requestable |= dependent;
    }
    if (influencing_class) influencing_class->requestable |= influencing;

    // Joined to the global list last, after every failure exit, so that list holds only complete
    // dependencies.
    d->next = ControllerState().dependencies;
    if (ControllerState().dependencies) ControllerState().dependencies->back = &d->next;
    d->back = &ControllerState().dependencies;
    ControllerState().dependencies = d;
    return d;
}

// Frees both nodes before the record itself, because their view pointers point inside it. Null is
// ignored.
void qv_DynController_RemoveDependency(qvDynDependency* dependency) {
    if (!dependency) return;
    FreeNode(dependency->target_node);
    FreeNode(dependency->influencer_node);
    dependency->target_node = dependency->influencer_node = nullptr;
    if (dependency->back) *dependency->back = dependency->next;
    if (dependency->next) dependency->next->back = dependency->back;
    qv_MemPool_Free(ControllerPools().dependency, dependency);
}

void qv_DynController_DestroyDependency(qvDynDependency* dependency) { qv_DynController_RemoveDependency(dependency); }

// Affects later propagation only: a change that passed while the dependency was disabled is not
// made up for.
void qv_DynController_EnableDependency(qvDynDependency* dependency) {
    if (!dependency) return;
    if (dependency->target_node) dependency->target_node->disabled = 0;
    if (dependency->influencer_node) dependency->influencer_node->disabled = 0;
}

// PropagateList passes over a disabled node. Requests already left through the dependency stay and
// are still delivered at the next flush, which does not look at this flag.
void qv_DynController_DisableDependency(qvDynDependency* dependency) {
    if (!dependency) return;
    if (dependency->target_node) dependency->target_node->disabled = 1;
    if (dependency->influencer_node) dependency->influencer_node->disabled = 1;
}

// Each output may be null, but the dependency itself must not be. The masks are read from the
// target view; the influencer view holds the same values.
void qv_DynController_GetDependencyInfo(const qvDynDependency* dependency, std::uint32_t* dependent,
                                        std::uint32_t* influencing, qvDynDependencyCallback* callback) {
    if (dependent) *dependent = dependency->target.dependent;
    if (influencing) *influencing = dependency->target.influencing;
    if (callback) *callback = dependency->callback;
}

// ---- Propagation and flushing ----------------------------------------------------------------------------

void qv_DynController_Propagate(qvDynElement* element, std::uint32_t changed) {
    QV_ASSERT_MSG(element, "qv_DynController_Propagate needs its element");
    // The old mask is restored instead of clearing the changed bits, since an enclosing call may
    // have marked the same ones. With outer 0x1 and changed 0x4 the mask is 0x5 during the walk
    // and 0x1 after it.
    const std::uint32_t outer = element->propagating;
    element->propagating |= changed;
    PropagateList(element, element->influenced, changed);
    PropagateList(element, element->cls->influenced, changed);
    element->propagating = outer;
}

// Delivers in a fixed order: dependency callbacks by rising index, then subscribers, and only then
// are the requests freed, because both earlier steps read them or the requested mask.
int qv_DynController_FlushElement(void* holder, std::uint32_t set, std::uint32_t excluded) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return 0;
    if (element->flags & kQvDynElementDisabled) return kQvDynErrDisabled;
    const qvDynControllerClass* cls = element->cls;
    if (!(set & (cls->requestable | element->extra_requestable))) return 0;
    // At least one changed bit outside excluded is needed. With set 0x6, excluded 0x2 and changed
    // 0x2 nothing remains and nobody is called; with changed 0x4 the flush goes on.
    if (!(set & ~excluded & element->changed)) return 0;

    const int low = std::max<int>(cls->lowest, 0);
    qvDynDependency* last = nullptr;
    for (int i = low; i <= cls->highest; ++i) {
        const qvDynRequest* record = element->requests[i];
        if (!(set & Bit(i)) || !record || !record->dependency || !record->dependency->callback) continue;
        // A request that the holder caused on itself through an excluded attribute ends the flush
        // here, before the subscribers are called and before any request is freed.
        if ((record->bits & excluded) && record->cause == holder) return 0;
        last = record->dependency;
        last->callback(holder, i, record->cause, record->bits, last);
    }
    // Subscribers of the element's own class come first, then those of each parent up to the root.
    // last is null when no dependency callback ran.
    for (const qvDynControllerClass* c = cls; c; c = c->parent) {
        for (qvDynSubscriber* subscriber = c->subscribers; subscriber; subscriber = subscriber->next) {
            const std::uint32_t overlap = subscriber->set & set;
            if (overlap && subscriber->callback) {
                subscriber->callback(holder, subscriber, overlap, overlap & element->requested, last);
            }
        }
    }
    // Keeps FreeRequests to indices the class covers, whatever other bits the caller passed: a
    // class from 2 to 4 allows bits 2, 3 and 4 only.
    std::uint32_t in_range = 0;
    for (int i = low; i <= cls->highest; ++i) in_range |= Bit(i);
    FreeRequests(element, set & in_range);
    element->requested &= ~set;
    return 0;
}

void qv_DynController_FlushClass(qvDynControllerClass* cls, std::uint32_t set) {
    if (cls) FlushClassRecursive(cls, set);
}

// Tells the dependents only; no request is put on the holder itself. A holder without an element
// is ignored.
void qv_DynController_NotifyChange(void* holder, int index) {
    if (qvDynElement* element = ElementOf(holder)) qv_DynController_Propagate(element, Bit(index));
}

void qv_DynController_NotifyClassChange(qvDynControllerClass* cls, int index) {
    if (cls) NotifyClassRecursive(cls, Bit(index));
}

void qv_DynController_ClearChangedFlags(void* holder) {
    if (qvDynElement* element = ElementOf(holder)) {
        element->changed = 0;
        element->requested = 0;
    }
}

void qv_DynController_ClearClassChangedFlags(qvDynControllerClass* cls) {
    if (cls) ClearClassRecursive(cls);
}

// ---- Subscribers and locks --------------------------------------------------------------------------------

int qv_DynController_AddSubscriber(qvDynControllerClass* cls, std::uint32_t set, qvDynSubscriberCallback callback,
                                   qvDynSubscriber** out) {
    if (!cls) return kQvDynErrNoSubscriber;
    auto* subscriber =
        static_cast<qvDynSubscriber*>(qv_Mem_Alloc(sizeof(qvDynSubscriber), QV_MEM_ZERO | QV_MEM_NAME, "Subscriber"));
    if (!subscriber) return kQvDynErrOutOfMemory;
    subscriber->set = set;
    subscriber->callback = callback;
    subscriber->cls = cls;
    // Makes the subscribed bits requestable on this class, since FlushElement returns before
    // reaching subscribers when none of the flushed bits is.
    cls->requestable |= set;
    // Appended at the end, so FlushElement calls the subscribers of a class in the order they were
    // added.
    qvDynSubscriber** at = &cls->subscribers;
    while (*at) at = &(*at)->next;
    *at = subscriber;
    if (out) *out = subscriber;
    return 0;
}

// The subscriber's class is read before the list is searched, so the pointer must still name a
// live subscriber. The list links one way only, hence the search for the link to mend.
int qv_DynController_RemoveSubscriber(qvDynSubscriber* subscriber) {
    if (!subscriber || !subscriber->cls) return kQvDynErrNoSubscriber;
    for (qvDynSubscriber** at = &subscriber->cls->subscribers; *at; at = &(*at)->next) {
        if (*at == subscriber) {
            *at = subscriber->next;
            qv_Mem_Free(subscriber);
            return 0;
        }
    }
    return kQvDynErrNoSubscriber;
}

// Lists the class's own subscribers, not those of its parents. With three subscribers and max 2 it
// writes two and returns 2, so a result equal to max may mean there are more. A null class gives
// 0.
int qv_DynController_GetSubscribers(const qvDynControllerClass* cls, qvDynSubscriber** out, int max) {
    int n = 0;
    for (qvDynSubscriber* s = cls ? cls->subscribers : nullptr; s && n < max; s = s->next) out[n++] = s;
    return n;
}

qvDynAttributeLock* qv_DynController_Lock(void* holder, std::uint32_t set, std::uint32_t flush_set) {
    qvDynElement* element = ElementOf(holder);
    if (!element) return nullptr;
    // Bits that cannot be requested are dropped silently: asking for 0x7 where 0x5 is requestable
    // locks 0x5. With nothing left there is no lock and null is returned.
    const std::uint32_t s = set & (element->cls->requestable | element->extra_requestable);
    if (!s) return nullptr;
    // One shared bit refuses the whole lock, so no two locks of an element overlap. Unlock relies
    // on this when it clears the lock's bits without looking at the other locks.
    for (const qvDynAttributeLock* lock = element->locks; lock; lock = lock->next) {
        if (lock->set & s) return nullptr;
    }
    auto* lock = static_cast<qvDynAttributeLock*>(qv_MemPool_Alloc(ControllerPools().lock, QV_MEM_ZERO));
    if (!lock) return nullptr;
    lock->set = s;
    lock->next = element->locks;
    if (element->locks) element->locks->back = &lock->next;
    lock->back = &element->locks;
    element->locks = lock;
    element->locked |= s;
    // Any nonzero flush_set also flushes the locked bits themselves; zero means no flush. The lock
    // is already in force here, so changes propagated by the callbacks leave no request on the
    // locked attributes.
    if (flush_set) FlushThroughLock(element, s | flush_set);
    return lock;
}

int qv_DynController_Unlock(void* holder, qvDynAttributeLock* lock, std::uint32_t mark) {
    qvDynElement* element = ElementOf(holder);
    if (!element || !lock) return kQvDynErrBadLock;
    bool held = false;
    // Compares addresses without reading the lock, so a pointer that is not in this element's list
    // is turned down before it is used.
    for (const qvDynAttributeLock* l = element->locks; l; l = l->next) held = held || l == lock;
    if (!held) return kQvDynErrBadLock;
    element->locked &= ~lock->set;
    // Worked out before the lock is freed, since it reads the lock's set. A lock on 0x6 with mark
    // 0x3 marks 0x2, provided that bit is requestable.
    const std::uint32_t to_mark = lock->set & mark & (element->cls->requestable | element->extra_requestable);
    if (lock->back) *lock->back = lock->next;
    if (lock->next) lock->next->back = lock->back;
    qv_MemPool_Free(ControllerPools().lock, lock);
    // Runs after the bits have left locked and the lock is gone, so the attributes are marked as
    // unlocked ones.
    for (int i = 0; i < kQvDynAttributes; ++i) {
        if (to_mark & Bit(i)) qv_DynController_MarkChanged(holder, i, 0, nullptr);
    }
    return 0;
}

// ---- Flush points ------------------------------------------------------------------------------------------

qvDynFlushPoint* qv_DynController_CreateFlushPoint() {
    auto* point = static_cast<qvDynFlushPoint*>(qv_MemPool_Alloc(ControllerPools().flush_point, QV_MEM_ZERO));
    if (!point) return nullptr;
    // A reference, so that back below stores the address of the list head itself and not that of a
    // local copy.
    qvDynFlushPoint*& head = FlushPointList();
    point->next = head;
    if (head) head->back = &point->next;
    point->back = &head;
    head = point;
    return point;
}

// The events go first, while the point they hang on still exists. Each FreeEvent moves the point's
// head to the next event, which is what brings the loop to its end. Event pointers kept by callers
// are dead afterwards.
void qv_DynController_DestroyFlushPoint(qvDynFlushPoint* point) {
    if (!point) return;
    while (point->events) FreeEvent(point->events);
    if (point->back) *point->back = point->next;
    if (point->next) point->next->back = point->back;
    qv_MemPool_Free(ControllerPools().flush_point, point);
}

qvDynFlushEvent* qv_DynController_AddElementFlushEvent(qvDynFlushPoint* point, void* holder, std::uint32_t set,
                                                       bool one_shot) {
    return AddEvent(point, holder, 1, set, one_shot);
}

qvDynFlushEvent* qv_DynController_AddClassFlushEvent(qvDynFlushPoint* point, qvDynControllerClass* cls,
                                                     std::uint32_t set, bool one_shot) {
    return AddEvent(point, cls, 0, set, one_shot);
}

void qv_DynController_RemoveFlushEvent(qvDynFlushEvent* event) {
    if (event) FreeEvent(event);
}

// Flushes the event's target without removing the event, even a one-shot one; only Flush does
// that. The element flush's result is dropped, so a disabled element is simply passed over.
void qv_DynController_FlushEvent(qvDynFlushEvent* event) {
    if (!event) return;
    if (event->kind == 0) {
        qv_DynController_FlushClass(static_cast<qvDynControllerClass*>(event->target), event->set);
    } else {
        qv_DynController_FlushElement(event->target, event->set, 0);
    }
}

int qv_DynController_Flush(qvDynFlushPoint* point) {
    if (!point) return 0;
    for (qvDynFlushEvent* event = point->events; event;) {
        // Read before the event is handled, because a one-shot event is freed below.
        qvDynFlushEvent* next = event->next;
        qv_DynController_FlushEvent(event);
        // A one-shot event is used up by this pass whether or not its flush had anything to
        // deliver.
        if (event->one_shot) FreeEvent(event);
        event = next;
    }
    return 0;
}
