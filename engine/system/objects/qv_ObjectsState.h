// The object registries' part of the system library's record (qvSystemState::objects): the named
// call-backs, the class factory's maps and the record mask, reached through qv_Objects_State. Only the
// sources of engine/system/objects use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_RecordMask.h"

struct qvNamedCallbackEntry {
    qvNamedCallback callback;
    char* name;
    qvNamedCallbackEntry* next;
};

// The registry's state: the list of named call-backs and the pool its entries come from
// (made with the first entry). Main thread only.
struct qvCallbackRegistryState {
    qvNamedCallbackEntry* head = nullptr;
    int pool = 0;
};

// The owner record of the two maps. Keys are compared as standard strings.
struct qvClassFactoryRegistries {
    std::map<std::string, qvIClassSubFactory*, std::less<>> subFactories;
    std::map<std::string, void*, std::less<>> namedObjects;
};

// The record mask. Atomic only so that threads reading it are well defined; updates are
// not ordered against each other.
struct qvRecordMaskState {
    std::atomic<std::uint32_t> mask{0};
};

struct qvObjectsState {
    qvCallbackRegistryState callbacks;
    // Created by engine start-up (or by the first registration) and never freed: sub-factories live until
    // the process ends.
    qvClassFactoryRegistries* classFactory = nullptr;
    qvRecordMaskState recordMask;
};

qvObjectsState& qv_Objects_State();
