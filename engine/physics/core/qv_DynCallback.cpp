// Pending dynamics callbacks: queueing, running and releasing records, and their descriptors.
#include "engine/physics/core/qv_DynCallback.h"

#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <initializer_list>

namespace {

// Every list that has records, so that tearing down the pools can release what is still queued.
constexpr int kKnownLists = kQvDynKnownLists;

constexpr int kErrPoolCreate = 14;
constexpr int kErrPoolGrow = 101;

// The target's first word is read as a pointer to its dynamics element, so anything passed as a
// target has to begin with that pointer. A null target and a target whose element is null both
// give null, and callers that treat the two differently test the target themselves.
qvDynElement* ElementOfTarget(void* target) {
    return target ? *static_cast<qvDynElement**>(target) : nullptr;
}

// The whole table is scanned before a free slot is taken, because ForgetList leaves holes and the
// list may sit beyond one. With slots {A, null, B}, remembering B passes the hole at 1 and returns
// at 2 instead of entering B twice.
void RememberList(qvDynPendingList* list) {
    qvCallbackState& callbacksState = qv_Physics_State().own.callbacks;
    int free_slot = -1;
    for (int i = 0; i < kKnownLists; ++i) {
        if (callbacksState.knownLists[i] == list) return;
        if (!callbacksState.knownLists[i] && free_slot < 0) free_slot = i;
    }
    if (free_slot >= 0) callbacksState.knownLists[free_slot] = list;
}

// Clears the slot without closing the gap; readers of the table have to skip null entries.
void ForgetList(qvDynPendingList* list) {
    for (qvDynPendingList*& known : qv_Physics_State().own.callbacks.knownLists) {
        if (known == list) known = nullptr;
    }
}

// A parameter: a zero-filled block when the descriptor owns blocks, else the slot itself.
bool MakeParameter(bool owns_block, std::int32_t size, void** slot) {
    *slot = nullptr;
    // Without a block, the pointer-sized slot in the record holds the value, and null here is its
    // zero start, not a failure.
    if (!owns_block) return true;
    *slot = qv_Mem_Alloc(static_cast<std::size_t>(size), QV_MEM_ZERO);
    return *slot != nullptr;
}

// Gives the address to write to: the block itself, or the slot inside the record. The run, filter
// and finish hooks later receive the slot's content instead, so a small parameter reaches them as
// the word itself and a large one as a pointer to its block.
void* PlaceOf(bool owns_block, void** slot) { return owns_block ? *slot : static_cast<void*>(slot); }

// A descriptor's own fill takes over completely and is called even when data is null. Without one,
// size bytes are copied, and null data leaves the parameter zero.
void FillParameter(void* target, qvDynCallbackClass* cls, qvDynPendingList* list, qvDynCallbackFill fill,
                   std::int32_t size, const void* data, void* place) {
    if (fill) {
        fill(target, cls, list, data, place);
    } else if (data && size > 0) {
        std::memcpy(place, data, static_cast<std::size_t>(size));
    }
}

// Each link field holds the address of the pointer that leads to this node, either the head or the
// previous node's next, so removal needs no search and no special case for the head. In A, B, C,
// removing B writes C into A's next and points C's link at A's next. The target fields do the same
// for the element's chain and stay null for a record without a target.
void UnlinkNode(qvDynCallback* node) {
    if (node->link) *node->link = node->next;
    if (node->next) node->next->link = node->link;
    if (node->target_link) *node->target_link = node->target_next;
    if (node->target_next) node->target_next->target_link = node->target_link;
    node->link = node->target_link = nullptr;
    node->next = node->target_next = nullptr;
}

// The loop always takes the head again, and it ends because each release unlinks that head through
// its target_link.
void ReleaseElementRecords(qvDynElement* element) {
    while (qvDynCallback* node = element->pending_callbacks) qv_DynCallback_Release(node->record);
}

}  // namespace

// ---- Pools ------------------------------------------------------------------------------------------

int qv_DynCallback_CreatePools() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    // A non-zero record pool handle stands for all three pools, so a repeated call changes nothing
    // and succeeds.
    if (callbacks.recordPool) return 0;
    callbacks.recordPool = qv_MemPool_Create(sizeof(qvDynPendingCallback), 16, 4);
    callbacks.nodePool = qv_MemPool_Create(sizeof(qvDynCallback), 16, 3);
    callbacks.bindingNodePool = qv_MemPool_Create(sizeof(qvDynBindingNode), 16, 2);
    if (!callbacks.recordPool || !callbacks.nodePool || !callbacks.bindingNodePool) {
        // Some pools may exist at this point; the teardown destroys those and resets every handle
        // to 0, so a later call starts afresh.
        qv_DynCallback_DestroyPools();
        return kErrPoolCreate;
    }
    // Installed only once all the pools exist, since releasing a record gives memory back to them.
    qv_DynController_GetHooks().releaseElementCallbacks = ReleaseElementRecords;
    return 0;
}

void qv_DynCallback_DestroyPools() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    // Records still queued keep owned parameter blocks: release them properly first.
    for (qvDynPendingList* list : qv_Physics_State().own.callbacks.knownLists) {
        while (list && list->first) qv_DynCallback_Release(list->first->record);
    }
    // The hook is cleared only while it still holds this function, so one installed by other code
    // stays in place.
    if (qv_DynController_GetHooks().releaseElementCallbacks == ReleaseElementRecords) {
        qv_DynController_GetHooks().releaseElementCallbacks = nullptr;
    }
    // This comes after the release loop, which still returns records and nodes to these pools.
    for (int* pool : {&callbacks.recordPool, &callbacks.nodePool, &callbacks.bindingNodePool}) {
        if (*pool) qv_MemPool_Destroy(*pool);
        *pool = 0;
    }
}

bool qv_DynCallback_PoolsExist() { return qv_Physics_State().own.callbacks.recordPool != 0; }

// ---- Records ----------------------------------------------------------------------------------------

qvDynPendingCallback* qv_DynCallback_Queue(void* target, qvDynPendingList* list, qvDynCallbackClass* cls,
                                           bool release_when_done, const void* list_data, const void* class_data) {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    // Pools have to be created before anything is queued; until then each request returns null
    // without setting an error code.
    if (!list || !cls || !callbacks.recordPool) return nullptr;
    qvDynElement* element = nullptr;
    // A null target is allowed and makes a record that belongs to its list alone. A target that is
    // given must already have its element, because the record is also chained there.
    if (target) {
        element = ElementOfTarget(target);
        if (!element) {
            qv_Log("Pending dynamics callback refused: its target has no dynamics controller record");
            return nullptr;
        }
    }
    // Zero filling matters: the binding fields, both parameter slots and a targetless node's
    // target links count as unset until written.
    auto* record = static_cast<qvDynPendingCallback*>(qv_MemPool_Alloc(callbacks.recordPool, QV_MEM_ZERO));
    auto* node = record ? static_cast<qvDynCallback*>(qv_MemPool_Alloc(callbacks.nodePool, QV_MEM_ZERO)) : nullptr;
    if (!record || !node) {
        if (record) qv_MemPool_Free(callbacks.recordPool, record);
        qv_Error_Set(kErrPoolGrow);
        return nullptr;
    }
    record->target = target;
    record->cls = cls;
    record->list = list;
    record->release_when_done = release_when_done ? 1 : 0;
    // Nothing is linked yet, so a failure only has to return the memory. The finish hooks are not
    // called, as no fill has run.
    if (!MakeParameter(cls->owns_block, cls->size, &record->class_parameter) ||
        !MakeParameter(list->owns_block != 0, list->size, &record->list_parameter)) {
        if (cls->owns_block) qv_Mem_Free(record->class_parameter);
        if (list->owns_block) qv_Mem_Free(record->list_parameter);
        qv_MemPool_Free(callbacks.nodePool, node);
        qv_MemPool_Free(callbacks.recordPool, record);
        return nullptr;
    }
    FillParameter(target, cls, list, cls->fill, cls->size, class_data, PlaceOf(cls->owns_block, &record->class_parameter));
    FillParameter(target, cls, list, list->fill, list->size, list_data,
                  PlaceOf(list->owns_block != 0, &record->list_parameter));

    // The node goes in at the head, so the newest record runs first: queue A, B, C and RunList
    // visits C, B, A. The old head's link has to move to the new node's next, or unlinking that
    // old head later would overwrite the list's head.
    node->record = record;
    node->next = list->first;
    if (list->first) list->first->link = &node->next;
    node->link = &list->first;
    list->first = node;
    // The same node is threaded a second time through the element, which lets a target's records
    // be found or released without walking every list.
    if (element) {
        node->target_next = element->pending_callbacks;
        if (element->pending_callbacks) element->pending_callbacks->target_link = &node->target_next;
        node->target_link = &element->pending_callbacks;
        element->pending_callbacks = node;
    }
    record->node = node;
    RememberList(list);
    return record;
}

qvDynPendingCallback* qv_DynCallback_QueueForBinding(void* target, qvDynCallbackBinding* binding,
                                                     const void* list_data, const void* class_data) {
    if (!binding) return nullptr;
    qvDynPendingCallback* record = qv_DynCallback_Queue(target, binding->list, binding->cls,
                                                        binding->release_when_done != 0, list_data, class_data);
    if (!record) return nullptr;
    auto* bnode =
        static_cast<qvDynBindingNode*>(qv_MemPool_Alloc(qv_Physics_State().own.callbacks.bindingNodePool, QV_MEM_ZERO));
    // The record is already filled and queued here, so it is undone through the normal release,
    // which also calls its finish hooks. Its binding_node is still null, so that step is skipped.
    if (!bnode) {
        qv_DynCallback_Release(record);
        qv_Error_Set(kErrPoolGrow);
        return nullptr;
    }
    bnode->record = record;
    bnode->binding = binding;
    bnode->next = binding->first;
    if (binding->first) binding->first->link = &bnode->next;
    bnode->link = &binding->first;
    binding->first = bnode;
    record->binding = binding;
    record->binding_node = bnode;
    return record;
}

namespace {
// The by-value variants hand the data words' bit patterns on as the data pointers.
const void* WordAsData(float value) {
    // The result is a bit pattern and not an address: 1.0f becomes the pointer value 0x3F800000,
    // and 0.0f becomes null. The descriptor that receives it needs a fill that decodes the word,
    // since the plain copy in FillParameter would read memory through it.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bits));
}
}  // namespace

qvDynPendingCallback* qv_DynCallback_QueueForBindingFF(void* target, qvDynCallbackBinding* binding, float list_data,
                                                       float class_data) {
    return qv_DynCallback_QueueForBinding(target, binding, WordAsData(list_data), WordAsData(class_data));
}
qvDynPendingCallback* qv_DynCallback_QueueForBindingFP(void* target, qvDynCallbackBinding* binding, float list_data,
                                                       const void* class_data) {
    return qv_DynCallback_QueueForBinding(target, binding, WordAsData(list_data), class_data);
}
qvDynPendingCallback* qv_DynCallback_QueueForBindingPF(void* target, qvDynCallbackBinding* binding,
                                                       const void* list_data, float class_data) {
    return qv_DynCallback_QueueForBinding(target, binding, list_data, WordAsData(class_data));
}

int qv_DynCallback_Run(qvDynPendingCallback* record) {
    QV_ASSERT_MSG(record, "qv_DynCallback_Run needs its record");
    // The element is looked up at run time, not remembered from queueing. When it is missing or
    // disabled the record is not run and stays queued.
    if (record->target) {
        const qvDynElement* element = ElementOfTarget(record->target);
        if (!element) return kQvDynCallbackNoElement;
        if (element->flags & kQvDynElementDisabled) return kQvDynCallbackDead;
    }
    qvDynPendingList* list = record->list;
    qvDynCallbackClass* cls = record->cls;
    // The filter sees the list's parameter, while run below gets the class's. A refusal keeps the
    // record queued and still returns 0.
    if (list->filter && !list->filter(record->target, cls, list, record->list_parameter)) return 0;
    // The record goes only if run returns non-zero and the record was queued with
    // release_when_done; a zero result keeps it for the next pass. The return value is 0 either
    // way, so a caller must not touch such a record after this call.
    if (cls->run && cls->run(record->target, cls, list, record->class_parameter) && record->release_when_done) {
        qv_DynCallback_Release(record);
    }
    return 0;
}

void qv_DynCallback_Release(qvDynPendingCallback* record) {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    if (!record) return;
    qvDynCallbackClass* cls = record->cls;
    qvDynPendingList* list = record->list;
    // Both finish hooks are called on every release, whether or not the callback ever ran. They
    // come before the unlinking and freeing, so they still see valid parameters, the class's first
    // and then the list's.
    if (cls->finish) cls->finish(record->target, cls, list, record->class_parameter);
    if (list->finish) list->finish(record->target, cls, list, record->list_parameter);
    if (record->node) UnlinkNode(record->node);
    if (qvDynBindingNode* bnode = record->binding_node) {
        if (bnode->link) *bnode->link = bnode->next;
        if (bnode->next) bnode->next->link = bnode->link;
        qv_MemPool_Free(callbacks.bindingNodePool, bnode);
    }
    if (cls->owns_block) qv_Mem_Free(record->class_parameter);
    if (list->owns_block) qv_Mem_Free(record->list_parameter);
    if (record->node) qv_MemPool_Free(callbacks.nodePool, record->node);
    qv_MemPool_Free(callbacks.recordPool, record);
}

void qv_DynCallback_RunList(qvDynPendingList* list) {
    if (!list) return;
    for (qvDynCallback* node = list->first; node;) {
        // Read before the run, which may release this node and clear its next.
        qvDynCallback* next = node->next;
        qv_DynCallback_Run(node->record);
        node = next;
    }
}

int qv_DynCallback_RunForTarget(void* target, qvDynPendingList* list) {
    // Without a target the whole list runs, including records that belong to targets.
    if (!target) {
        qv_DynCallback_RunList(list);
        return 0;
    }
    qvDynElement* element = ElementOfTarget(target);
    if (!element) return -1;
    for (qvDynCallback* node = element->pending_callbacks; node;) {
        qvDynCallback* next = node->target_next;
        // The element's chain mixes records from different lists, hence the test.
        if (node->record->list == list) qv_DynCallback_Run(node->record);
        node = next;
    }
    return 0;
}

// Takes the target's records out of every list they are in; a null target does nothing, so
// targetless records stay.
void qv_DynCallback_ReleaseAllForTarget(void* target) {
    if (qvDynElement* element = ElementOfTarget(target)) ReleaseElementRecords(element);
}

void qv_DynCallbackBinding_RunAll(qvDynCallbackBinding* binding) {
    if (!binding) return;
    for (qvDynBindingNode* bnode = binding->first; bnode;) {
        // Saved first, because a release inside the run frees the binding node as well.
        qvDynBindingNode* next = bnode->next;
        qv_DynCallback_Run(bnode->record);
        bnode = next;
    }
}

int qv_DynCallback_CountList(const qvDynPendingList* list) {
    int n = 0;
    for (const qvDynCallback* node = list ? list->first : nullptr; node; node = node->next) ++n;
    return n;
}

// ---- Descriptors ------------------------------------------------------------------------------------

qvDynCallbackClass* qv_DynCallbackClass_Create(qvDynCallbackFill fill, qvDynCallbackFinish finish, qvDynCallbackRun run,
                                               std::int32_t size) {
    auto* cls = static_cast<qvDynCallbackClass*>(qv_Mem_Alloc(sizeof(qvDynCallbackClass), QV_MEM_ZERO));
    if (!cls) return nullptr;
    cls->size = size;
    // Parameters of up to 4 bytes live in the record's slot and larger ones get a block: size 4
    // allocates nothing, size 12 allocates 12 zeroed bytes for each record.
    cls->owns_block = size > 4 ? 1 : 0;
    cls->fill = fill;
    cls->finish = finish;
    cls->run = run;
    return cls;
}

// Release reads the class's hooks and owns_block, so the class has to outlive every record queued
// with it.
void qv_DynCallbackClass_Destroy(qvDynCallbackClass* cls) { qv_Mem_Free(cls); }

qvDynPendingList* qv_DynPendingList_Create(qvDynCallbackFill fill, qvDynCallbackFinish finish,
                                           qvDynCallbackFilter filter, std::int32_t size) {
    auto* list = static_cast<qvDynPendingList*>(qv_Mem_Alloc(sizeof(qvDynPendingList), QV_MEM_ZERO));
    if (!list) return nullptr;
    list->size = size;
    list->owns_block = size > 4 ? 1 : 0;
    list->fill = fill;
    list->finish = finish;
    list->filter = filter;
    return list;
}

void qv_DynPendingList_Destroy(qvDynPendingList* list) {
    if (!list) return;
    // Forgotten before the memory goes, because the pool teardown reads the first pointer of every
    // known list.
    ForgetList(list);
    qv_Mem_Free(list);
}

qvDynCallbackBinding* qv_DynCallbackBinding_Create(qvDynCallbackClass* cls, qvDynPendingList* list,
                                                   bool release_when_done) {
    auto* binding = static_cast<qvDynCallbackBinding*>(qv_Mem_Alloc(sizeof(qvDynCallbackBinding), QV_MEM_ZERO));
    if (!binding) return nullptr;
    binding->cls = cls;
    binding->list = list;
    binding->release_when_done = release_when_done ? 1 : 0;
    return binding;
}

// Binding nodes point back into the binding's head, so its records have to be released before it
// is destroyed.
void qv_DynCallbackBinding_Destroy(qvDynCallbackBinding* binding) { qv_Mem_Free(binding); }

// ---- The registry's lists and stage classes ----------------------------------------------------------

qvDynPendingList* qv_DynCallbackRegistry_List(int n) { return qv_Physics_State().own.callbacks.lists[n]; }
// The index is used unchecked, and a slot may hold null, which the release pass below allows for.
qvDynCallbackClass* qv_DynCallbackRegistry_StageClass(int n) {
    return qv_Physics_State().own.callbacks.stageClasses[n];
}

void qv_DynCallbackRegistry_ReleaseFirstOfEachStageClass(void* target) {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    const qvDynElement* element = target ? *static_cast<qvDynElement* const*>(target) : nullptr;
    if (!element || !callbacks.registryExists) return;
    // Slots 0 to 3 are left alone. For each later slot the chain is searched from its head, and
    // the first match is the newest record of that class: with two records of slot 5's class and
    // one of slot 6's, the older slot 5 record remains.
    for (int slot = 4; slot < kQvDynStageSlots; ++slot) {
        const qvDynCallbackClass* cls = callbacks.stageClasses[slot];
        for (qvDynCallback* node = element->pending_callbacks; node && cls; node = node->target_next) {
            if (node->record->cls == cls) {
                qv_DynCallback_Release(node->record);
                // The release has just freed this node, so the loop must stop before it reads
                // target_next.
                break;
            }
        }
    }
}
