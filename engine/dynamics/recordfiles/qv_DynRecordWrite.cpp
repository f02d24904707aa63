// Writing dynamics record files, and saving the engine's physics tables, volume trees and hierarchy bodies.
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordInternal.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The first room the block writers get, as the format's own writers had; a block that needs more gets more.
constexpr int kQvBlockRoom = 10000;
// Joints start with a smaller buffer; growing fourfold, it lands exactly on kQvBlockRoomMax at the
// ninth try (1024 * 4^8 = 2^26).
constexpr int kQvJointRoom = 1024;
// Upper limit for the growth in Block. From 10000 the tries go up to 40960000; the next size,
// 163840000, is over the limit but still fits an int, so the loop ends without overflow.
constexpr int kQvBlockRoomMax = 1 << 26;

// The whole file's text, built in memory and written once.
class qvRecordText {
public:
    explicit qvRecordText(int flags) : m_flags(flags) {}

    // Formats into a stack buffer first and repeats the work on the heap only when the text proves
    // longer. A negative result from vsnprintf appends nothing.
    void Print(const char* format, ...) QV_PRINTF_FORMAT(2, 3) {
        va_list args;
        va_start(args, format);
        // The first vsnprintf uses up args, so a second attempt needs its own copy.
        va_list again;
        va_copy(again, args);
        char small[256];
        const int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        // n does not count the terminator: 255 characters still fit the 256 bytes, while 256 take
        // the heap branch.
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
            m_text.append(small, static_cast<std::size_t>(n));
        } else if (n > 0) {
            // One byte more for the terminator vsnprintf writes; the append leaves it out again.
            std::string big(static_cast<std::size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, again);
            m_text.append(big.data(), static_cast<std::size_t>(n));
        }
        va_end(again);
    }
    // The text goes through "%s", so a percent sign in a name is printed as it stands.
    void Line(const char* text) { Print("%s\r\n", text); }
    void V3(const qvV3& v) { Print("%f,%f,%f\r\n", v.x, v.y, v.z); }
    // Header lines end in a bare "\n" while value lines end in "\r\n". QvSaveCollection opens its
    // file in binary mode, so both are meant to arrive unchanged.
    void Header(int kind) {
        const char* name = qv_DynIO_RecordName(kind);
        Print("\n[%s]\n", name ? name : "");
    }

    // A block writer's output, given more room until it fits; false when it never does.
    template <class Writer>
    bool Block(int room, Writer write) {
        // A negative result is taken as too little room: the block is then written afresh into a
        // buffer four times as large, so no partial text reaches m_text. A result of 0 counts as
        // success and adds nothing.
        for (; room <= kQvBlockRoomMax; room *= 4) {
            std::string buffer(static_cast<std::size_t>(room), '\0');
            const int n = write(buffer.data(), room);
            if (n >= 0) {
                m_text.append(buffer.data(), static_cast<std::size_t>(n));
                return true;
            }
        }
        // Stays set even if later blocks succeed, and qv_DynIO_WriteRecords then writes nothing.
        // That is why Shape, Form and Joint can ignore the returned bool.
        m_failed = true;
        return false;
    }
    void Shape(const qvShape* shape) {
        Block(kQvBlockRoom, [&](char* buffer, int room) { return qv_DynIO_WriteShapeAs(buffer, room, shape, m_flags); });
    }
    void Form(const qvForm* form) {
        Block(kQvBlockRoom, [&](char* buffer, int room) { return qv_DynIO_WriteFormAs(form, m_flags, buffer, room); });
    }
    void Joint(const qvPhysicsJoint* joint) {
        Block(kQvJointRoom, [&](char* buffer, int room) { return qv_DynIO_WriteJoint(buffer, room, joint); });
    }

    const std::string& Text() const { return m_text; }
    bool Failed() const { return m_failed; }

private:
    // Reaches the shape and form writers only; joints and plain lines do not depend on it.
    int m_flags;
    std::string m_text;
    bool m_failed = false;
};

const char* QvLabelName(std::uint16_t label, const char* unnamed) {
    const char* name = qv_DynLabel_GetName(label);
    return name ? name : unnamed;
}

// Pool numbers count from 1, the array from 0: pool 1 is element 0. Null comes back both for a
// number out of range and for a pool that does not exist, so callers need one test.
const qvDynBodyPool* QvBodyPool(std::int32_t n) {
    if (n < 1 || n > kQvBodyPools) return nullptr;
    return qv_Dynamics_PoolState().bodyPools[static_cast<std::size_t>(n - 1)].get();
}

// Writes the volume and then its descendants depth first; the volume must not be null. Siblings of
// the starting volume are left to the caller, so a tree's root brings in just its own branch.
void QvWriteVolume(qvRecordText& out, const qvDynVolume* volume) {
    // Internal flags are masked out before anything else, and the choice between name and number
    // below uses the same masked word that was printed.
    const std::uint32_t flags = volume->flags & ~kQvRecordVolumeInternalFlags;
    out.Line(QvLabelName(volume->label, "unnamed_volume"));
    out.Print("%u\r\n", flags);
    // One line either way; the flag printed just above tells whether it holds a name or a number.
    if (flags & kQvVolumeNamedValue) out.Line(volume->userName ? volume->userName : "null");
    else out.Print("%u\r\n", volume->userValue);
    const qvM34& placement = qv_DynVolume_GetPlacement(volume);
    for (const auto& row : placement.m) out.Print("%f,%f,%f\r\n", row[0], row[1], row[2]);
    out.Shape(volume->shape);
    // The children are counted in a pass of their own because their number has to stand before
    // them: it is what marks where this volume's list ends, there being no closing line.
    int children = 0;
    for (const qvDynVolume* c = qv_DynVolume_FirstChild(volume); c; c = qv_DynVolume_NextSibling(c)) ++children;
    out.Print("%i\r\n", children);
    for (const qvDynVolume* c = qv_DynVolume_FirstChild(volume); c; c = qv_DynVolume_NextSibling(c)) QvWriteVolume(out, c);
}

// A missing lump or body still gives the mass, density and vector lines, filled with zeros, and
// the shape and joint writers are called with null. The order of the lines is the file layout.
void QvWriteObjectBody(qvRecordText& out, const QV::Lump* lump) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    out.Line(lump && lump->GetName() ? lump->GetName() : "(unnamed_object)");
    out.Print("%f\r\n%f\r\n", body ? body->mass : 0.0f, body ? body->density : 0.0f);
    out.V3(body ? body->centreOfMass : qvV3{});
    out.V3(body ? body->inertia : qvV3{});
    out.Shape(body ? body->shape : nullptr);
    out.Joint(body ? body->joint : nullptr);
    out.Joint(body ? body->storedJoint : nullptr);
}

void QvWriteSubstance(qvRecordText& out, std::int32_t slot) {
    const qvSubstance* s = qv_Substance_Get(slot);
    // The section header is already in the text by now, so an empty slot leaves a header with no
    // lines under it.
    if (!s) return;
    out.Line(QvLabelName(s->id, "unnamed_substance"));
    // The array fixes the order of the seven values in the file; moving an entry changes the
    // format.
    const float values[7] = {s->density,       s->staticFriction, s->dynamicFriction, s->restitution,
                             s->bumpMagnitude, s->bumpWavelength, s->bumpIrregularity};
    for (float value : values) out.Print("%f\r\n", value);
    // The marker line tells whether four more values follow, so one of the two must be written.
    if (s->surface) {
        out.Line("extra_data");
        for (int i = 0; i < 4; ++i) out.Print("%f\r\n", s->surface->values[i]);
    } else {
        out.Line("no_extra_data");
    }
}

// The header goes out before the item is looked at, so a volume, tree, pool or template that
// cannot be resolved leaves an empty section. Depending on the kind, the item carries its data in
// object or in number.
void QvWriteRecord(qvRecordText& out, int kind, const qvDynRecordItem& item) {
    out.Header(kind);
    switch (kind) {
        case kQvRecordForm:
            out.Form(static_cast<const qvForm*>(item.object));
            break;
        case kQvRecordShape:
            out.Shape(static_cast<const qvShape*>(item.object));
            break;
        case kQvRecordVolume:
            if (item.object) QvWriteVolume(out, static_cast<const qvDynVolume*>(item.object));
            break;
        case kQvRecordVolumeTree: {
            const auto* tree = static_cast<const qvDynVolumeTree*>(item.object);
            if (!tree || !tree->root) break;
            out.Line(QvLabelName(tree->label, "unnamed_volume_tree"));
            QvWriteVolume(out, tree->root);
            break;
        }
        case kQvRecordObject:
            QvWriteObjectBody(out, static_cast<const QV::Lump*>(item.object));
            break;
        case kQvRecordSubstance:
            QvWriteSubstance(out, item.number);
            break;
        case kQvRecordJoint:
            out.Joint(static_cast<const qvPhysicsJoint*>(item.object));
            break;
        case kQvRecordPool: {
            const qvDynBodyPool* pool = QvBodyPool(item.number);
            if (!pool) break;
            // Labels are 16 bits wide, so only the low half of the pool's value is looked up.
            out.Line(QvLabelName(static_cast<std::uint16_t>(pool->value), "unnamed_pool"));
            QvWriteObjectBody(out, pool->templateLump);
            out.Print("%u\r\n%u\r\n", pool->initialCount, pool->cloneOptions);
            break;
        }
        case kQvRecordTemplate: {
            const auto* record = static_cast<const qvDynPoolTemplateRecord*>(item.object);
            // The template record names its pool by number, resolved here because the pool's label
            // is part of the section.
            const qvDynBodyPool* pool = record ? QvBodyPool(record->pool) : nullptr;
            if (!pool) break;
            QvWriteObjectBody(out, record->object);
            out.Line(QvLabelName(static_cast<std::uint16_t>(pool->value), "unnamed_pool"));
            for (std::uint32_t value : record->values) out.Print("%u\r\n", value);
            break;
        }
        default:
            break;
    }
}

// The order in which the lists are written; substance pairs never are.
constexpr int kQvWriteOrder[] = {
    kQvRecordForm,   kQvRecordShape,     kQvRecordVolume, kQvRecordVolumeTree, kQvRecordObject,
    kQvRecordSubstance, kQvRecordJoint, kQvRecordPool,   kQvRecordTemplate,
};

// Writes the collection to a new file and frees the collection (its objects stay).
int QvSaveCollection(const char* path, qvDynRecordCollection* collection) {
    // A null or empty path is treated like a file that could not be opened. The collection is
    // freed on that way out too, so callers must not touch it after this call.
    qvFileHandle* file = path && *path ? qv_FOpen(path, "wb") : nullptr;
    if (!file) {
        qv_DynIO_FreeCollection(collection, true, false);
        return kQvRecordErrFile;
    }
    const int code = qv_DynIO_WriteRecords(file, collection, kQvDynIOText);
    const int closed = qv_FClose(file);
    qv_DynIO_FreeCollection(collection, true, false);
    // The write's error takes precedence; a failed close is reported when the write itself went
    // well.
    return code != 0 ? code : (closed != 0 ? kQvRecordErrFile : 0);
}

// Carries the collection and the outcome through the walk's untyped user pointer.
struct qvHierarchyCollect {
    qvDynRecordCollection* collection;
    bool failed;
};

// Lumps without a physics object are passed over. A failed add is noted in the struct because
// qv_DynIO_SaveHierarchyObjects does not look at the walk's own result.
int QvCollectBody(QV::Lump* lump, void* user) {
    auto* collect = static_cast<qvHierarchyCollect*>(user);
    if (lump->physicsObject && !qv_DynIO_AddRecord(collect->collection, lump, 0, kQvRecordObject)) {
        collect->failed = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Builds the complete text before touching the file, so a block that fails leaves the file as it
// was. The file stays open and the collection stays with the caller.
int qv_DynIO_WriteRecords(qvFileHandle* file, const qvDynRecordCollection* collection, int flags) {
    if (!file || !collection) return kQvRecordErrFile;
    qvRecordText out(flags);
    for (int kind : kQvWriteOrder) {
        // Kinds count from 1, so kind k has its list at k - 1.
        for (const qvDynRecordItem* item = collection->lists[kind - 1]; item; item = item->next) {
            QvWriteRecord(out, kind, *item);
        }
    }
    if (out.Failed()) return kQvRecordErrNoMemory;
    const std::string& text = out.Text();
    // An empty collection is a success, and no write is attempted.
    if (text.empty()) return 0;
    return qv_FWrite(file, text.data(), text.size()) == text.size() ? 0 : kQvRecordErrFile;
}

// Saves each tree on the list except the default one. The records only point at the trees, which
// must therefore stay alive until the text is built.
int qv_DynIO_SaveVolumeTrees(const char* path) {
    qvDynRecordCollection* collection = qv_DynIO_NewCollection();
    if (!collection) return kQvRecordErrNoMemory;
    const qvDynVolumeTree* default_tree = qv_DynVolume_GetDefaultTree();
    for (qvDynVolumeTree* tree = qv_DynVolume_FirstTree(); tree; tree = qv_DynVolume_NextTree(tree)) {
        if (tree == default_tree) continue;
        if (!qv_DynIO_AddRecord(collection, tree, 0, kQvRecordVolumeTree)) {
            qv_DynIO_FreeCollection(collection, true, false);
            return kQvRecordErrNoMemory;
        }
    }
    return QvSaveCollection(path, collection);
}

int qv_DynIO_SavePhysicsTables(const char* path) {
    qvDynRecordCollection* collection = qv_DynIO_NewCollection();
    if (!collection) return kQvRecordErrNoMemory;
    bool ok = true;
    // Substance slots count from 0 and pools from 1. Both are recorded by number with a null
    // object, and are looked up again when the text is written; ok ends both loops at the first
    // failed add.
    for (int slot = 0; ok && slot < kQvSubstanceSlots; ++slot) {
        if (qv_Substance_IsUsed(slot) && !qv_Substance_IsBuiltIn(slot)) {
            ok = qv_DynIO_AddRecord(collection, nullptr, slot, kQvRecordSubstance) != nullptr;
        }
    }
    for (int n = 1; ok && n <= kQvBodyPools; ++n) {
        if (QvBodyPool(n)) ok = qv_DynIO_AddRecord(collection, nullptr, n, kQvRecordPool) != nullptr;
    }
    if (!ok) {
        qv_DynIO_FreeCollection(collection, true, false);
        return kQvRecordErrNoMemory;
    }
    return QvSaveCollection(path, collection);
}

// The caller opens and closes the file. A null root gives an empty collection and so returns 0 if
// the file is valid; if collecting failed, nothing is written, rather than part of the hierarchy.
int qv_DynIO_SaveHierarchyObjects(QV::Lump* root, qvFileHandle* file, int flags) {
    qvDynRecordCollection* collection = qv_DynIO_NewCollection();
    if (!collection) return kQvRecordErrNoMemory;
    qvHierarchyCollect collect = {collection, false};
    if (root) QV::Lump::FindInHierarchy(root, QvCollectBody, &collect);
    const int code = collect.failed ? kQvRecordErrNoMemory : qv_DynIO_WriteRecords(file, collection, flags);
    qv_DynIO_FreeCollection(collection, true, false);
    return code;
}
