// qv_DynDependency: the change-propagation half of the dynamics controller. A change of a requestable
// attribute leaves a request on the element; dependencies carry the change on to the attributes that
// depend on it (on the same element for a class-level dependency, else on the target element);
// flushing delivers the pending requests to the dependency callbacks and the class's subscribers and
// clears them; flush points group flush events; locks keep attributes from being set while held.
//
// A dependency has a node in its target's list (class or element) pointing at its influencer view, and,
// when it has a callback, a node in its influencer's list (class or element) pointing at its target
// view; propagation walks the influencer lists.
//
// Dependency cycles: an element keeps the set of indices whose change it is propagating; a dependency
// that leads back into that set is not followed again, and the first such cycle is logged once.
#pragma once

#include "engine/dyncontroller/qv_DynController.h"

// Called when the target element is flushed for an index requested through this dependency.
using qvDynDependencyCallback = void (*)(void* holder, int index, void* cause, std::uint32_t bits,
                                         qvDynDependency* dependency);
// (holder, subscriber, flushed bits, flushed bits that were requested, last dependency called).
using qvDynSubscriberCallback = void (*)(void* holder, qvDynSubscriber* subscriber, std::uint32_t flushed,
                                         std::uint32_t requested, qvDynDependency* last);

struct qvDynDependencyView {
    qvDynControllerClass* cls;   // or null
    void* holder;
    std::uint32_t influencing;
    std::uint32_t dependent;
};

struct qvDynDependency {
    qvDynDependencyView influencer;
    qvDynDependencyView target;
    qvDynDependencyNode* target_node;
    qvDynDependencyNode* influencer_node;   // null without callback
    qvDynDependency* next;
    qvDynDependency** back;
    qvDynDependencyCallback callback;
};

struct qvDynDependencyNode {
    qvDynDependencyView* view;
    qvDynDependency* dependency;
    qvDynDependencyNode* next;
    qvDynDependencyNode** back;
    std::uint8_t disabled;
};

struct qvDynSubscriber {
    qvDynSubscriber* next;
    std::uint32_t set;
    qvDynSubscriberCallback callback;
    qvDynControllerClass* cls;
};

struct qvDynAttributeLock {
    std::uint32_t set;
    qvDynAttributeLock* next;
    qvDynAttributeLock** back;
};

struct qvDynFlushEvent;
struct qvDynFlushPoint {
    qvDynFlushEvent* events;
    qvDynFlushPoint* next;
    qvDynFlushPoint** back;
};

struct qvDynFlushEvent {
    qvDynFlushPoint* point;
    std::uint32_t set;
    std::uint8_t kind;           // 0 class, 1 element
    std::uint8_t one_shot;
    void* target;                // the class, or the element's holder
    qvDynFlushEvent* next;
    qvDynFlushEvent** back;
};

// ---- Dependencies ----------------------------------------------------------------------------------

// Null when a record cannot be had (223 is the memory manager's error then, 101).
qvDynDependency* qv_DynController_AddDependency(qvDynControllerClass* target_class, void* target_holder,
                                                std::uint32_t dependent, qvDynControllerClass* influencing_class,
                                                void* influencing_holder, std::uint32_t influencing,
                                                qvDynDependencyCallback callback);
void qv_DynController_RemoveDependency(qvDynDependency* dependency);
void qv_DynController_EnableDependency(qvDynDependency* dependency);
void qv_DynController_DisableDependency(qvDynDependency* dependency);
void qv_DynController_DestroyDependency(qvDynDependency* dependency);
void qv_DynController_GetDependencyInfo(const qvDynDependency* dependency, std::uint32_t* dependent,
                                        std::uint32_t* influencing, qvDynDependencyCallback* callback);

// ---- Requests and flushing ----------------------------------------------------------------------------

// 0, or 230 when the element is disabled (0 without element).
int qv_DynController_FlushElement(void* holder, std::uint32_t set, std::uint32_t excluded);
void qv_DynController_FlushClass(qvDynControllerClass* cls, std::uint32_t set);
void qv_DynController_NotifyChange(void* holder, int index);
void qv_DynController_NotifyClassChange(qvDynControllerClass* cls, int index);
void qv_DynController_ClearChangedFlags(void* holder);
void qv_DynController_ClearClassChangedFlags(qvDynControllerClass* cls);
// Propagates the changed set of an element through its own and its class's influenced dependencies.
void qv_DynController_Propagate(qvDynElement* element, std::uint32_t changed);

// ---- Subscribers and locks ------------------------------------------------------------------------------

int qv_DynController_AddSubscriber(qvDynControllerClass* cls, std::uint32_t set, qvDynSubscriberCallback callback,
                                   qvDynSubscriber** out = nullptr);
int qv_DynController_RemoveSubscriber(qvDynSubscriber* subscriber);
// Up to max of the class's subscribers; returns how many were written.
int qv_DynController_GetSubscribers(const qvDynControllerClass* cls, qvDynSubscriber** out, int max);
qvDynAttributeLock* qv_DynController_Lock(void* holder, std::uint32_t set, std::uint32_t flush_set);
int qv_DynController_Unlock(void* holder, qvDynAttributeLock* lock, std::uint32_t mark);

// ---- Flush points ----------------------------------------------------------------------------------------

qvDynFlushPoint* qv_DynController_CreateFlushPoint();
void qv_DynController_DestroyFlushPoint(qvDynFlushPoint* point);
qvDynFlushPoint* qv_DynController_GetFlushPoint(int n);   // the nine of set-up
qvDynFlushEvent* qv_DynController_AddElementFlushEvent(qvDynFlushPoint* point, void* holder, std::uint32_t set,
                                                       bool one_shot);
qvDynFlushEvent* qv_DynController_AddClassFlushEvent(qvDynFlushPoint* point, qvDynControllerClass* cls,
                                                     std::uint32_t set, bool one_shot);
void qv_DynController_RemoveFlushEvent(qvDynFlushEvent* event);
int qv_DynController_Flush(qvDynFlushPoint* point);
void qv_DynController_FlushEvent(qvDynFlushEvent* event);
