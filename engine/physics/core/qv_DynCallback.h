// qv_DynCallback: pending dynamics callbacks (deferred work attached to a dynamics element), which the
// bodies queue, run and release as they move, wake and rest; the fixed registry of classes, lists and
// bindings that fills the lists sits above the bodies (engine/physics/callbacks), since its classes act on
// them. The records: A record joins a class (what it does: fill, run, finish) and a list
// (when it runs: fill, filter, finish), each with a small parameter: a zero-filled engine-heap block of
// the descriptor's size when that is above 4 bytes, otherwise the value itself in the record's slot.
//
// A record sits in two doubly linked lists through its node: its list's and its target's (the target
// element's pending-callback head). New records go to the front of both. The target is the element's
// holder (the address of its controller word): 231 when it has no element, 230 when that element is
// disabled ("dead"); such records are not run and not released. Runs over a list take the next node
// before running a record, so a record may release itself.
//
// Threads: used by the thread that runs the dynamics tick. The pools take their own locks; the lists
// do not.
#pragma once

#include <cstddef>
#include <cstdint>

// The registry's table sizes: its lists, the classes of its stage slots, its value classes and bindings.
inline constexpr int kQvDynLists = 22;
inline constexpr int kQvDynStageSlots = 17;     // classes 4-7 and 9-16; 0-3 the step's handler lists
inline constexpr int kQvDynValueClasses = 42;   // C0-C41
inline constexpr int kQvDynBindingClasses = 50;  // 9-16 and C0-C41
inline constexpr int kQvDynOwnerClasses = 11;   // O0-O10: classes that write the record they run on

struct qvDynCallbackClass;
struct qvDynPendingList;
struct qvDynCallbackBinding;
struct qvDynPendingCallback;
struct qvDynCallback;         // a record's node in its list and its target's list
struct qvDynBindingNode;

// Fill: builds the parameter at `place` (the block, or the record's slot) from the caller's data.
using qvDynCallbackFill = void (*)(void* target, qvDynCallbackClass* cls, qvDynPendingList* list, const void* data,
                                   void* place);
// Finish, run and filter receive the parameter: the block, or the value held in the slot.
using qvDynCallbackFinish = void (*)(void* target, qvDynCallbackClass* cls, qvDynPendingList* list, void* parameter);
using qvDynCallbackRun = bool (*)(void* target, qvDynCallbackClass* cls, qvDynPendingList* list, void* parameter);
using qvDynCallbackFilter = bool (*)(void* target, qvDynCallbackClass* cls, qvDynPendingList* list, void* parameter);

struct qvDynCallbackClass {
    std::int32_t size;
    std::uint8_t owns_block;
    qvDynCallbackFill fill;
    qvDynCallbackFinish finish;
    qvDynCallbackRun run;
};

struct qvDynPendingList {
    std::int32_t size;
    std::int32_t owns_block;
    qvDynCallbackFill fill;
    qvDynCallbackFinish finish;
    qvDynCallbackFilter filter;
    qvDynCallback* first;
};

struct qvDynCallbackBinding {
    qvDynCallbackClass* cls;
    qvDynPendingList* list;
    std::uint8_t release_when_done;
    qvDynBindingNode* first;
};

struct qvDynPendingCallback {
    void* target;
    qvDynCallbackBinding* binding;
    qvDynCallbackClass* cls;
    qvDynPendingList* list;
    std::uint8_t release_when_done;
    void* class_parameter;
    void* list_parameter;
    qvDynCallback* node;
    qvDynBindingNode* binding_node;
};

struct qvDynCallback {
    qvDynPendingCallback* record;
    qvDynCallback* next;
    qvDynCallback** link;
    qvDynCallback* target_next;
    qvDynCallback** target_link;
};

struct qvDynBindingNode {
    qvDynPendingCallback* record;
    qvDynCallbackBinding* binding;
    qvDynBindingNode* next;
    qvDynBindingNode** link;
};

inline constexpr int kQvDynCallbackNoElement = 231;
inline constexpr int kQvDynCallbackDead = 230;

// ---- Pools ----------------------------------------------------------------------------------------

// Creates the record and node pools and installs the controller's release of a detached element's
// records. 0, or 14 when a pool cannot be made.
int qv_DynCallback_CreatePools();
// Releases every record still queued (their finish functions run, owned blocks are freed), then
// destroys the pools.
void qv_DynCallback_DestroyPools();
bool qv_DynCallback_PoolsExist();

// ---- Records --------------------------------------------------------------------------------------

// Null when a record or node cannot be had (last error 101), or when a target is given without a
// controller element (logged). Callers build their class and list data as records of their own, which the
// queue copies or fills from at once: no shared packing block is kept for them (one block overwritten by
// every next call is a hazard as soon as two callers interleave, and the fill reads the data before the
// call returns either way).
qvDynPendingCallback* qv_DynCallback_Queue(void* target, qvDynPendingList* list, qvDynCallbackClass* cls,
                                           bool release_when_done, const void* list_data, const void* class_data);
qvDynPendingCallback* qv_DynCallback_QueueForBinding(void* target, qvDynCallbackBinding* binding,
                                                     const void* list_data, const void* class_data);
// The by-value variants pass the 32-bit patterns of their two data words on as the data words.
qvDynPendingCallback* qv_DynCallback_QueueForBindingFF(void* target, qvDynCallbackBinding* binding, float list_data,
                                                       float class_data);
qvDynPendingCallback* qv_DynCallback_QueueForBindingFP(void* target, qvDynCallbackBinding* binding, float list_data,
                                                       const void* class_data);
qvDynPendingCallback* qv_DynCallback_QueueForBindingPF(void* target, qvDynCallbackBinding* binding,
                                                       const void* list_data, float class_data);
// 0, 230 or 231.
int qv_DynCallback_Run(qvDynPendingCallback* record);
void qv_DynCallback_Release(qvDynPendingCallback* record);
void qv_DynCallback_RunList(qvDynPendingList* list);
// With a target: its records on the list (-1 when it has no element); without: every record of the list.
int qv_DynCallback_RunForTarget(void* target, qvDynPendingList* list);
void qv_DynCallback_ReleaseAllForTarget(void* target);
void qv_DynCallbackBinding_RunAll(qvDynCallbackBinding* binding);
int qv_DynCallback_CountList(const qvDynPendingList* list);

// ---- Descriptors ----------------------------------------------------------------------------------

// The block flag is set when the size is above 4.
qvDynCallbackClass* qv_DynCallbackClass_Create(qvDynCallbackFill fill, qvDynCallbackFinish finish, qvDynCallbackRun run,
                                               std::int32_t size);
void qv_DynCallbackClass_Destroy(qvDynCallbackClass* cls);
qvDynPendingList* qv_DynPendingList_Create(qvDynCallbackFill fill, qvDynCallbackFinish finish,
                                           qvDynCallbackFilter filter, std::int32_t size);
void qv_DynPendingList_Destroy(qvDynPendingList* list);
qvDynCallbackBinding* qv_DynCallbackBinding_Create(qvDynCallbackClass* cls, qvDynPendingList* list,
                                                   bool release_when_done);
void qv_DynCallbackBinding_Destroy(qvDynCallbackBinding* binding);

// ---- The registry's lists and stage classes --------------------------------------------------------

// The descriptors the registry made (null outside start-up and shut-down): list n (0 .. kQvDynLists - 1)
// and the class of stage slot n (0 .. kQvDynStageSlots - 1).
qvDynPendingList* qv_DynCallbackRegistry_List(int n);
qvDynCallbackClass* qv_DynCallbackRegistry_StageClass(int n);
// Releases, for each class of stage slots 4-16, the first record of that class queued on the target.
void qv_DynCallbackRegistry_ReleaseFirstOfEachStageClass(void* target);
