// Record collections: the item pool, adding items and freeing a collection with or without its objects.
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"
#include "engine/dynamics/recordfiles/qv_DynRecordInternal.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Items are small and a file holds tens to thousands of them.
constexpr int kQvRecordItemsPerBunch = 256;

// The pool handle lives outside this code and is reached by reference; 0 means that no pool
// exists.
int& QvItemPool() { return qv_Dynamics_RecordFilePool(); }

// A volume and everything below it (a listed volume is no tree's, so nothing else frees its children).
void QvDestroyVolume(qvDynVolume* volume) {
    while (qvDynVolume* child = qv_DynVolume_FirstChild(volume)) QvDestroyVolume(child);
    // Has no children left by now. Destroying a child must also unlink it from its parent, since
    // the loop above ends only when FirstChild gives null.
    qv_DynVolume_Destroy(volume);
}

// Takes the physics down while the lump still exists, then deletes the lump; null is accepted.
void QvDeleteObjectLump(QV::Lump* lump) {
    if (!lump) return;
    if (lump->physicsObject) qv_Lump_DestroyPhysics(lump, true);
    delete lump;
}

// Indexed by kind - 1, so the order must follow the kind numbers.
constexpr const char* kQvRecordNames[kQvRecordKinds] = {
    "QVDForm", "QVDShape", "QVDVolume", "QVDVolumeTree", "QVDSubstance",
    "QVDSubstancePair", "QVDObject", "QVDJoint", "QVDPool", "QVDTemplate",
};

}  // namespace

const char* qv_DynIO_RecordName(int kind) { return kind >= 1 && kind <= kQvRecordKinds ? kQvRecordNames[kind - 1] : nullptr; }

// Undoes one record according to its kind. Substances and pools are found by number and ignore the
// object pointer; the other kinds use the pointer and ignore the number. An unknown kind does
// nothing.
void qv_DynIO_DestroyRecordObject(int kind, void* object, std::int32_t number) {
    const qvDynRecordItem item = {nullptr, object, number};
    switch (kind) {
        case kQvRecordForm:
            if (item.object) static_cast<qvForm*>(item.object)->Release();
            break;
        case kQvRecordShape:
            if (item.object) static_cast<qvShape*>(item.object)->Release();
            break;
        case kQvRecordVolume:
            if (item.object) QvDestroyVolume(static_cast<qvDynVolume*>(item.object));
            break;
        case kQvRecordVolumeTree:
            if (item.object) qv_DynVolume_DestroyTree(static_cast<qvDynVolumeTree*>(item.object));
            break;
        case kQvRecordSubstance:
            qv_Substance_Remove(item.number);
            break;
        case kQvRecordSubstancePair:
            qv_Mem_Free(item.object);
            break;
        case kQvRecordObject:
            QvDeleteObjectLump(static_cast<QV::Lump*>(item.object));
            break;
        case kQvRecordJoint:
            if (item.object) qv_PhysicsJoint_Release(static_cast<qvPhysicsJoint*>(item.object));
            break;
        case kQvRecordPool: {
            // Pool numbers start at 1, so number 1 is entry 0. The range is checked before
            // indexing, and a number outside it yields no template lump.
            const qvDynBodyPool* pool = item.number >= 1 && item.number <= kQvBodyPools
                                            ? qv_Dynamics_PoolState().bodyPools[static_cast<std::size_t>(item.number - 1)].get()
                                            : nullptr;
            // Picked up before the release, because it is reached through the pool that the next
            // call lets go.
            QV::Lump* template_lump = pool ? pool->templateLump : nullptr;
            qv_DynPool_ReleaseBodyPool(item.number);
            QvDeleteObjectLump(template_lump);
            break;
        }
        case kQvRecordTemplate:
            if (auto* record = static_cast<qvDynPoolTemplateRecord*>(item.object)) {
                // The lump goes first, as its pointer is stored in the record freed next.
                QvDeleteObjectLump(record->object);
                qv_Mem_Free(record);
            }
            break;
        default:
            break;
    }
}

// May be called again: an existing pool is kept and counts as success.
int qv_DynIO_CreateRecordPool() {
    if (QvItemPool()) return 0;
    QvItemPool() = qv_MemPool_Create(sizeof(qvDynRecordItem), kQvRecordItemsPerBunch, 1);
    return QvItemPool() ? 0 : kQvRecordErrNoMemory;
}

// Free the collections before this, since qv_DynIO_FreeCollection returns their items to this
// pool. Zeroing the handle lets a later create call make a new one.
void qv_DynIO_DestroyRecordPool() {
    if (QvItemPool()) qv_MemPool_Destroy(QvItemPool());
    QvItemPool() = 0;
}

qvDynRecordCollection* qv_DynIO_NewCollection() {
    // Zeroed memory is what makes the new collection valid: empty lists and counts of 0.
    return static_cast<qvDynRecordCollection*>(qv_Mem_Alloc(sizeof(qvDynRecordCollection), QV_MEM_ZERO));
}

// Puts the item at the head of its kind's list, so adding A, B and C reads back as C, B, A. On
// failure it sets the error, returns null and leaves the collection unchanged; the object is not
// destroyed, so it remains the caller's to deal with.
qvDynRecordItem* qv_DynIO_AddRecord(qvDynRecordCollection* collection, void* object, std::int32_t number, int kind,
                                    qvDynRecordCallBack callback) {
    if (!collection || kind < 1 || kind > kQvRecordKinds) {
        qv_Error_Set(kQvRecordErrBadFormat);
        return nullptr;
    }
    // A pool that was never created is reported as lack of memory too.
    auto* item = QvItemPool() ? static_cast<qvDynRecordItem*>(qv_MemPool_Alloc(QvItemPool(), QV_MEM_ZERO)) : nullptr;
    if (!item) {
        qv_Error_Set(kQvRecordErrNoMemory);
        return nullptr;
    }
    item->object = object;
    item->number = number;
    item->next = collection->lists[kind - 1];
    collection->lists[kind - 1] = item;
    ++collection->counts[kind - 1];
    // Called once the item is linked and counted, so the callback sees a complete collection.
    if (callback) callback(kind, item);
    return item;
}

// Empties the lists in order of kind number, newest item first within each. With destroy false
// only the items go and the objects live on, so something else must hold them by then.
int qv_DynIO_FreeCollection(qvDynRecordCollection* collection, bool free_collection, bool destroy) {
    if (!collection) return 0;
    for (int kind = 1; kind <= kQvRecordKinds; ++kind) {
        qvDynRecordItem* item = collection->lists[kind - 1];
        while (item) {
            // Read before the item goes back to the pool, after which its fields must not be used.
            qvDynRecordItem* next = item->next;
            if (destroy) qv_DynIO_DestroyRecordObject(kind, item->object, item->number);
            qv_MemPool_Free(QvItemPool(), item);
            item = next;
        }
        // Leaves an empty collection that can be filled again when free_collection is false.
        collection->lists[kind - 1] = nullptr;
        collection->counts[kind - 1] = 0;
    }
    if (free_collection) qv_Mem_Free(collection);
    return 0;
}
