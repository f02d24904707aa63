// Reading dynamics record files: the header loop, the record readers and the loading operations.
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordInternal.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/memory/qv_Memory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Stands in when an object body has no name line or an empty one, so the lump still gets a name
// and the rest of the body is read.
constexpr const char* kQvUnknownObject = "unknown_object";
constexpr const char* kQvExtraData = "extra_data";
// Compared with case by QvSetVolumeName: "null" means no name, while "NULL" is kept as a name like
// any other.
constexpr const char* kQvNoName = "null";
// Volume names longer than this are not kept.
constexpr std::size_t kQvVolumeNameMax = 255;

// One record's result: the object, or for substances and pools its number.
struct qvRecordValue {
    // A record that leaves both fields at these defaults counts as empty, and qv_DynIO_ReadRecords
    // answers 216 for it. Substances and pools are numbered from 1 here, so 0 is free to mean
    // nothing.
    void* object = nullptr;
    std::int32_t number = 0;
};

// Gives back one reference, not the shape itself: a volume or body that took its own reference
// keeps the shape alive after the reader's pointer goes out of scope.
struct qvRecordShapeRelease {
    void operator()(qvShape* shape) const { shape->Release(); }
};
using qvRecordShapePtr = std::unique_ptr<qvShape, qvRecordShapeRelease>;
struct qvJointRelease {
    void operator()(qvPhysicsJoint* joint) const { qv_PhysicsJoint_Release(joint); }
};
using qvJointPtr = std::unique_ptr<qvPhysicsJoint, qvJointRelease>;
// Goes through the collection's own destruction, so a lump dropped halfway through a read is torn
// down with its body exactly as a listed one would be.
struct qvObjectLumpDelete {
    void operator()(QV::Lump* lump) const { qv_DynIO_DestroyRecordObject(kQvRecordObject, lump, 0); }
};
using qvObjectLumpPtr = std::unique_ptr<QV::Lump, qvObjectLumpDelete>;
// Destroys through the same path as a listed volume. The readers rely on it to take down a
// half-built volume with the children already attached to it.
struct qvVolumeDestroy {
    void operator()(qvDynVolume* volume) const { qv_DynIO_DestroyRecordObject(kQvRecordVolume, volume, 0); }
};
using qvVolumePtr = std::unique_ptr<qvDynVolume, qvVolumeDestroy>;

// ---- Value lines ---------------------------------------------------------------------------------------
// Every reader below takes one value line: a header, an entry or the end is no value, and the cursor stays
// before it so that the header loop still sees it.

bool QvIsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// The first n numbers of the next value line; false when there is none or it holds fewer.
bool QvReadFloats(qvScript* script, float* out, int n) {
    // The whole line is taken before any number is parsed, so a line with too few numbers is still
    // used up and the next reader starts on the line after it.
    const char* p = qv_Scripting_ReadValueLine(script);
    if (!p) return false;
    for (int i = 0; i < n; ++i) {
        while (QvIsSeparator(*p)) ++p;
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // No number starts here, either because the line ran out or because other text stands in
        // its place. Entries of out before this one are already written, so callers use out only
        // on true. "1, 2" read for three numbers fails at the third.
        if (end == p) return false;
        out[i] = value;
        p = end;
    }
    return true;
}

// Takes a line of its own, so values read one after another through this must stand on separate
// lines; further numbers on the same line are ignored.
bool QvReadFloat(qvScript* script, float* out) { return QvReadFloats(script, out, 1); }

bool QvRecordReadV3(qvScript* script, qvV3* out) {
    float v[3];
    // Goes through a local array so that *out keeps its old value when the line is missing or
    // short.
    if (!QvReadFloats(script, v, 3)) return false;
    *out = {v[0], v[1], v[2]};
    return true;
}

// The first token of the next value line as a whole number within [low, high].
bool QvReadWhole(qvScript* script, long long low, long long high, long long* out) {
    const char* p = qv_Scripting_ReadValueLine(script);
    if (!p) return false;
    while (QvIsSeparator(*p)) ++p;
    // The range test below already refuses "-5" for an unsigned value; what this adds is "-0",
    // which would parse as 0 and pass.
    if (*p == '-' && low >= 0) return false;  // strtoll would take it; an unsigned value has no sign
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE from an earlier call
    // would make a good number fail.
    errno = 0;
    const long long value = std::strtoll(p, &end, 10);
    // The number must end at the line's end or at a separator: "12, 5" gives 12, while "12abc" and
    // "1.5" fail. An overflowing number is clamped by strtoll to a long long limit, so ERANGE is
    // tested as well as the range.
    if (end == p || errno == ERANGE || (*end && !QvIsSeparator(*end)) || value < low || value > high) return false;
    *out = value;
    return true;
}

bool QvReadUnsigned(qvScript* script, std::uint32_t* out) {
    long long value = 0;
    // Parsed as long long so that the full unsigned range up to 4294967295 fits before the cast;
    // 4294967296 is refused rather than wrapped to 0.
    if (!QvReadWhole(script, 0, UINT_MAX, &value)) return false;
    *out = static_cast<std::uint32_t>(value);
    return true;
}

bool QvReadSigned(qvScript* script, std::int32_t* out) {
    long long value = 0;
    if (!QvReadWhole(script, INT_MIN, INT_MAX, &value)) return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool QvReadLabel(qvScript* script, std::uint16_t* out) {
    const char* line = qv_Scripting_ReadValueLine(script);
    // A missing line is tested first, so the label parser is not handed a null pointer.
    return line && qv_DynLabel_FromLine(line, out);
}

// ---- Blocks ---------------------------------------------------------------------------------------------

// A shape block; an optional one may be absent (no value line follows), leaving *out null.
int QvReadShapeBlock(qvScript* script, bool optional, qvRecordShapePtr* out) {
    out->reset();
    // Absence is success with a null shape. Without this test an object record that stops after
    // its numbers would fail in the block reader instead of giving a body without a shape.
    if (optional && qv_Scripting_AtEnd(script)) return 0;
    qvShape* shape = nullptr;
    if (const int code = qv_DynIO_ReadShape(script, &shape)) return code;
    out->reset(shape);
    return 0;
}

int QvReadJointBlock(qvScript* script, qvJointPtr* out) {
    out->reset();
    // A joint block may be missing in any object body. Since the two joints are read in turn, a
    // single block present is taken as the child joint, and the world joint stays null.
    if (qv_Scripting_AtEnd(script)) return 0;
    qvPhysicsJoint* joint = nullptr;
    if (const int code = qv_DynIO_ReadJoint(script, &joint)) return code;
    out->reset(joint);
    return 0;
}

// The volume's name as a block that is freed with the volume.
void QvSetVolumeName(qvDynVolume* volume, const char* name) {
    const std::size_t length = std::strlen(name);
    // A name of 255 characters is kept, one of 256 is dropped whole rather than cut. Dropping a
    // name is not an error: the volume is read on without it.
    if (length == 0 || length > kQvVolumeNameMax || std::strcmp(name, kQvNoName) == 0) return;
    auto* block = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
    if (!block) return;
    std::memcpy(block, name, length + 1);
    // Tying the block to the volume's memory is what frees it later. If that fails nothing would
    // own the block, so it is freed here and userName is not set.
    if (qv_Mem_AddChild(volume, block) != 0) {
        qv_Mem_Free(block);
        return;
    }
    volume->userName = block;
}

int QvReadVolume(qvScript* script, int depth, qvVolumePtr* out) {
    out->reset();
    // The root is depth 0, so depth 64 is still read and 65 fails. The limit keeps a deeply nested
    // file from exhausting the stack, as each level is one recursive call.
    if (depth > kQvRecordMaxVolumeDepth) return kQvRecordErrBadFormat;
    std::uint16_t label = 0;
    std::uint32_t flags = 0;
    if (!QvReadLabel(script, &label) || !QvReadUnsigned(script, &flags)) return kQvRecordErrBadFormat;
    std::string name;
    std::uint32_t user_value = 0;
    if (flags & kQvVolumeNamedValue) {
        const char* line = qv_Scripting_ReadValueLine(script);
        if (!line) return kQvRecordErrBadFormat;
        // Copied because the readers share one line buffer, and the placement and shape lines read
        // next would overwrite the name before the volume exists to receive it.
        name = line;
    } else if (!QvReadUnsigned(script, &user_value)) {
        return kQvRecordErrBadFormat;
    }
    qvM34 placement{};
    for (auto& row : placement.m) {
        // Each row is its own value line with three numbers, so the placement takes four lines.
        if (!QvReadFloats(script, row, 3)) return kQvRecordErrBadFormat;
    }
    qvRecordShapePtr shape;
    if (const int code = QvReadShapeBlock(script, false, &shape)) return code;
    std::int32_t children = 0;
    // The count needs no upper limit of its own: every child has to supply its own lines, so an
    // inflated count fails at the first child whose label is missing, before anything is made for
    // it.
    if (!QvReadSigned(script, &children) || children < 0) return kQvRecordErrBadFormat;

    // Made after all of the volume's own lines have parsed, so a malformed one leaves no volume to
    // undo. The children follow because they need a parent to be attached to.
    qvVolumePtr volume(qv_DynVolume_CreateVolume(nullptr, &placement, shape.get()));  // it takes its own reference
    if (!volume) return kQvRecordErrNoMemory;
    // Or-ed in, so flags set by the creation survive. The mask keeps a file from marking a volume
    // as a tree root or as living in borrowed memory, which describe how this volume was really
    // made.
    volume->flags |= flags & ~kQvRecordVolumeInternalFlags;
    volume->label = label;
    volume->userValue = user_value;
    if (flags & kQvVolumeNamedValue) QvSetVolumeName(volume.get(), name.c_str());
    for (std::int32_t i = 0; i < children; ++i) {
        qvVolumePtr child;
        // On failure the unique_ptr destroys this volume with the children added so far, and each
        // outer level does the same, so the whole partial hierarchy is undone from the inside out.
        if (const int code = QvReadVolume(script, depth + 1, &child)) return code;
        qv_DynVolume_AddChild(volume.get(), child.release());  // at the front: children come back reversed
    }
    *out = std::move(volume);
    return 0;
}

// An object body: a new lump with a body. Missing values leave the body's defaults; a malformed block fails.
int QvReadObjectBody(qvScript* script, qvObjectLumpPtr* out) {
    out->reset();
    const char* line = qv_Scripting_ReadValueLine(script);
    // The name is used at once, before the next value line is read into the shared buffer.
    qvObjectLumpPtr lump(new QV::Lump(line && *line ? line : kQvUnknownObject));
    float mass = 0.0f, density = 0.0f;
    // Each number is optional, but the lines are positional. After a name and a mass followed by a
    // header, the cursor stays at the header, so density, centre and moments all read false and
    // the three blocks are absent. An unreadable line in the middle merely leaves its own value at
    // the default.
    const bool has_mass = QvReadFloat(script, &mass);
    const bool has_density = QvReadFloat(script, &density);
    qvV3 centre{}, moments{};
    const bool has_centre = QvRecordReadV3(script, &centre);
    const bool has_moments = QvRecordReadV3(script, &moments);
    qvRecordShapePtr shape;
    qvJointPtr child_joint, world_joint;
    if (const int code = QvReadShapeBlock(script, true, &shape)) return code;
    if (const int code = QvReadJointBlock(script, &child_joint)) return code;
    if (const int code = QvReadJointBlock(script, &world_joint)) return code;

    // Comes after all the blocks have been read, so a malformed shape or joint fails before a body
    // is made; the lump and any joint read so far are released by their pointers.
    qv_Lump_CreatePhysics(lump.get(), shape.get(), nullptr);  // the body takes its own reference
    qvPhysicsObject* body = lump->physicsObject;
    if (!body) return kQvRecordErrNoMemory;
    // Written over the new body's own values, so these assignments have to follow its creation.
    if (has_mass) body->mass = mass;
    if (has_density) body->density = density;
    if (has_centre) body->centreOfMass = centre;
    if (has_moments) body->inertia = moments;
    // The body takes over the joint references here. They are released from their pointers last,
    // when no return that could fail is left.
    body->joint = child_joint.release();
    body->storedJoint = world_joint.release();
    *out = std::move(lump);
    return 0;
}

// The body pool in use whose label is the given one (the first such), or 0.
int QvPoolOfLabel(std::uint16_t label) {
    const auto& pools = qv_Dynamics_PoolState().bodyPools;
    for (int n = 1; n <= kQvBodyPools; ++n) {
        const qvDynBodyPool* pool = pools[static_cast<std::size_t>(n - 1)].get();
        // Labels reach a pool as signed 16-bit values, so 40000 is handed over as -25536. Casting
        // back to unsigned makes it equal to 40000 again; comparing without the cast would miss
        // labels above 32767.
        if (pool && static_cast<std::uint16_t>(pool->value) == label) return n;
    }
    return 0;
}

// ---- Record readers -------------------------------------------------------------------------------------

int QvReadFormRecord(qvScript* script, qvRecordValue* out) {
    qvForm* form = nullptr;
    const int code = qv_DynIO_ReadForm(script, &form);
    // Stored without a test: a null form with code 0 is caught by the empty-record check in
    // qv_DynIO_ReadRecords.
    out->object = form;
    return code;
}

int QvReadShapeRecord(qvScript* script, qvRecordValue* out) {
    qvShape* shape = nullptr;
    const int code = qv_DynIO_ReadShape(script, &shape);
    out->object = shape;
    return code;
}

int QvReadJointRecord(qvScript* script, qvRecordValue* out) {
    qvPhysicsJoint* joint = nullptr;
    const int code = qv_DynIO_ReadJoint(script, &joint);
    out->object = joint;
    return code;
}

int QvReadVolumeRecord(qvScript* script, qvRecordValue* out) {
    qvVolumePtr volume;
    const int code = QvReadVolume(script, 0, &volume);
    // Null after a failure, since QvReadVolume fills its result just on success, so a failed
    // record hands out no partial volume.
    out->object = volume.release();
    return code;
}

int QvReadVolumeTreeRecord(qvScript* script, qvRecordValue* out) {
    std::uint16_t label = 0;
    if (!QvReadLabel(script, &label)) return kQvRecordErrBadFormat;
    // Tested before the root is read, so a full table is reported without first building a whole
    // volume hierarchy and destroying it again.
    if (qv_DynVolume_CountFreeTrees() == 0) return kQvRecordErrNoMemory;
    qvVolumePtr root;
    if (const int code = QvReadVolume(script, 0, &root)) return code;
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, false, nullptr, nullptr, nullptr, label);
    // The root is still held by its pointer here and is destroyed on this return; ownership passes
    // to the tree on the next line.
    if (!tree) return kQvRecordErrNoMemory;
    qv_DynVolume_SetTreeRoot(tree, root.release());  // and every volume below it joins the tree
    out->object = tree;
    return 0;
}

int QvReadSubstanceRecord(qvScript* script, qvRecordValue* out) {
    std::uint16_t label = 0;
    float values[7];
    if (!QvReadLabel(script, &label)) return kQvRecordErrBadFormat;
    for (float& value : values) {
        if (!QvReadFloat(script, &value)) return kQvRecordErrBadFormat;
    }
    // Anything but "extra_data" in this place means no extra block.
    const char* line = qv_Scripting_ReadValueLine(script);
    const bool extra = line && strcasecmp(line, kQvExtraData) == 0;
    float surface[4] = {};
    for (int i = 0; extra && i < 4; ++i) {
        // Once "extra_data" is announced its four values are required, each on its own line; a
        // missing one fails the record instead of dropping the block.
        if (!QvReadFloat(script, &surface[i])) return kQvRecordErrBadFormat;
    }
    qvSubstanceDesc description{};
    description.density = values[0];
    description.staticFriction = values[1];
    description.dynamicFriction = values[2];
    description.restitution = values[3];
    description.bumpMagnitude = values[4];
    description.bumpWavelength = values[5];
    description.bumpIrregularity = values[6];
    description.id = label;
    // The substance table is changed here for the first time, after every line has parsed, so a
    // malformed record leaves no entry behind.
    const int slot = qv_Substance_Add(description);
    if (slot == 0) return kQvRecordErrNoMemory;  // slot 0 is the default substance's: the table is full
    if (extra) {
        qvSubstanceSurface* block = qv_Substance_NewSurface(slot);
        for (int i = 0; i < 4; ++i) block->values[i] = surface[i];
        // The file carries four surface values; the fifth is set explicitly so that it does not
        // depend on what the new block held.
        block->values[4] = 0.0f;
    }
    out->number = slot;
    return 0;
}

int QvReadSubstancePairRecord(qvScript* script, qvRecordValue* out) {
    std::uint16_t label = 0;
    float values[7];
    if (!QvReadLabel(script, &label)) return kQvRecordErrBadFormat;
    for (float& value : values) {
        if (!QvReadFloat(script, &value)) return kQvRecordErrBadFormat;
    }
    // Allocated after all the values are in, so the error returns above have nothing to free. The
    // record then belongs to the collection, which frees it when destroying.
    auto* record = static_cast<qvDynSubstancePairRecord*>(qv_Mem_Alloc(sizeof(qvDynSubstancePairRecord), QV_MEM_ZERO));
    if (!record) return kQvRecordErrNoMemory;
    record->label = label;
    std::memcpy(record->values, values, sizeof values);
    out->object = record;
    return 0;
}

int QvReadObjectRecord(qvScript* script, qvRecordValue* out) {
    qvObjectLumpPtr lump;
    if (const int code = QvReadObjectBody(script, &lump)) return code;
    out->object = lump.release();
    return 0;
}

int QvReadPoolRecord(qvScript* script, qvRecordValue* out) {
    std::uint16_t label = 0;
    if (!QvReadLabel(script, &label)) return kQvRecordErrBadFormat;
    qvObjectLumpPtr lump;
    if (const int code = QvReadObjectBody(script, &lump)) return code;
    std::uint32_t count = 0, creation = 0;
    // Unlike the object's own numbers these have no defaults, so a missing or unreadable one is
    // 249. The template lump is deleted by its pointer on this and the next return.
    if (!QvReadUnsigned(script, &count) || !QvReadUnsigned(script, &creation)) return kQvRecordErrMissingValue;
    // Every body is made at once, so the count is checked before the pool is created: 65535
    // passes, 65536 is a malformed record.
    if (count > kQvRecordMaxPoolBodies) return kQvRecordErrBadFormat;
    const int pool = qv_DynPool_CreateBodyPool(lump.get(), count, creation, static_cast<std::int16_t>(label));
    if (pool < 1 || pool > kQvBodyPools) return pool;  // its error: every slot used, or no template body
    lump.release();  // the pool's template now; it goes with the pool
    out->number = pool;
    return 0;
}

int QvReadTemplateRecord(qvScript* script, qvRecordValue* out) {
    qvObjectLumpPtr lump;
    if (const int code = QvReadObjectBody(script, &lump)) return code;
    std::uint16_t label = 0;
    if (!QvReadLabel(script, &label)) return kQvRecordErrMissingValue;
    // Resolved while reading, so the pool has to exist already: its record must come earlier in
    // the file, or the pool be in use beforehand. The writer puts pools before templates for the
    // same order. With duplicate labels the lowest pool number wins.
    const int pool = QvPoolOfLabel(label);
    if (pool == 0) return kQvRecordErrMissingValue;
    std::uint32_t values[3];
    for (std::uint32_t& value : values) {
        if (!QvReadUnsigned(script, &value)) return kQvRecordErrMissingValue;
    }
    auto* record = static_cast<qvDynPoolTemplateRecord*>(qv_Mem_Alloc(sizeof(qvDynPoolTemplateRecord), QV_MEM_ZERO));
    if (!record) return kQvRecordErrNoMemory;
    // Released after the allocation has succeeded; until then an error return still deletes the
    // lump.
    record->object = lump.release();
    record->pool = pool;
    std::memcpy(record->values, values, sizeof values);
    out->object = record;
    return 0;
}

using qvRecordReader = int (*)(qvScript* script, qvRecordValue* out);

// By kind - 1.
constexpr qvRecordReader kQvRecordReaders[kQvRecordKinds] = {
    QvReadFormRecord,          QvReadShapeRecord,  QvReadVolumeRecord, QvReadVolumeTreeRecord, QvReadSubstanceRecord,
    QvReadSubstancePairRecord, QvReadObjectRecord, QvReadJointRecord,  QvReadPoolRecord,       QvReadTemplateRecord,
};

// The kind of a record name (any case), 0 for another name.
int QvKindOfName(const char* name) {
    for (int kind = 1; kind <= kQvRecordKinds; ++kind) {
        // Relies on qv_DynIO_RecordName giving a name for each kind from 1 to kQvRecordKinds, as
        // strcasecmp cannot take null. A new kind needs its name there and its reader in the table
        // above at the same position.
        if (strcasecmp(name, qv_DynIO_RecordName(kind)) == 0) return kind;
    }
    return 0;
}

bool QvIsNameCharacter(std::uint8_t c) {
    // Spelled out as ASCII ranges so that the result does not change with the locale, as isalnum
    // could.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The header's name, the cursor on its "[": letters, digits and "_" (1 to 63 of them) closed by "]". The
// cursor moves to the next line either way.
bool QvReadHeaderName(qvScript* script, char (&name)[kQvRecordNameMax + 1]) {
    int n = 0;
    // Offset 0 is the "[", so name character n stands at offset n + 1. For "[QVDForm]" the loop
    // stores seven characters and stops with c as the "]" at offset 8.
    std::uint8_t c = qv_Scripting_ByteAt(script, 1);
    while (QvIsNameCharacter(c) && n < kQvRecordNameMax) {
        name[n++] = static_cast<char>(c);
        c = qv_Scripting_ByteAt(script, n + 1);
    }
    name[n] = '\0';
    qv_Scripting_SkipToNextLine(script, false);
    // Tests the byte that stopped the loop. With a 64-character name the loop stops at 63 and c
    // holds the last character instead of "]", so the name is refused rather than cut.
    return n > 0 && c == ']';
}

bool QvIsEmptyFile(const char* path) {
    qvFileHandle* file = path && *path ? qv_FOpen(path, "rb") : nullptr;
    // A file that cannot be opened is not empty, so QvLoadScript answers null for it and the load
    // ends in 217.
    if (!file) return false;
    const bool empty = qv_FSize(file) == 0;
    qv_FClose(file);
    return empty;
}

// The file's script: the loaded text, an empty script for an empty file, or null.
qvScript* QvLoadScript(const char* path) {
    // The emptiness test runs when loading fails, so an empty file gives an empty collection and
    // success, while other load failures stay errors.
    if (qvScript* script = qv_Scripting_Load(path)) return script;
    return QvIsEmptyFile(path) ? qv_Scripting_FromText("") : nullptr;
}

}  // namespace

int qv_DynIO_ReadRecords(qvScript* script, qvDynRecordCollection** out, qvDynRecordCallBack callback) {
    if (!out) return kQvRecordErrBadFormat;
    *out = nullptr;
    qvDynRecordCollection* collection = qv_DynIO_NewCollection();
    if (!collection) return kQvRecordErrNoMemory;
    int code = 0;
    // Searching for the next section mark also skips value lines that the last reader left unread,
    // so surplus lines in a record do no harm. A null script gives an empty collection.
    while (script && qv_Scripting_NextSectionMark(script)) {
        char name[kQvRecordNameMax + 1];
        if (!QvReadHeaderName(script, name)) break;  // not a record header: the file ends here
        const int kind = QvKindOfName(name);
        if (kind == 0) continue;  // another record's name: passed over with its lines
        qvRecordValue value;
        // The table is in the order of qvDynRecordKind, starting at kind 1; the two must change
        // together or records go to the wrong reader.
        code = kQvRecordReaders[kind - 1](script, &value);
        if (code == 0 && !value.object && value.number == 0) code = kQvRecordErrBadFormat;  // an empty record
        if (code != 0) break;
        if (!qv_DynIO_AddRecord(collection, value.object, value.number, kind, callback)) {
            // The object is not in the collection yet, so freeing the collection below would miss
            // it and it is destroyed separately.
            qv_DynIO_DestroyRecordObject(kind, value.object, value.number);
            code = kQvRecordErrNoMemory;
            break;
        }
    }
    if (code != 0) {
        // Also destroys objects already reported through the callback, so a caller must drop those
        // pointers when the read fails.
        qv_DynIO_FreeCollection(collection, true, true);
        return code;
    }
    *out = collection;
    return 0;
}

int qv_DynIO_LoadRecordFile(const char* path, qvDynRecordCollection** out, qvDynRecordCallBack callback) {
    if (!out) return kQvRecordErrBadFormat;
    *out = nullptr;
    // Counted before the read: the trees read take their slots as they come.
    const int free_trees = qv_DynVolume_CountFreeTrees();
    qvScript* script = QvLoadScript(path);
    if (!script) return kQvRecordErrFile;
    qvDynRecordCollection* collection = nullptr;
    const int code = qv_DynIO_ReadRecords(script, &collection, callback);
    // Closed before the code is looked at, so success and failure both release the script.
    qv_Scripting_Close(script);
    if (code != 0) return code;
    if (collection->counts[kQvRecordVolumeTree - 1] > free_trees) {
        qv_DynIO_FreeCollection(collection, true, true);
        return kQvRecordErrTreeSlots;
    }
    *out = collection;
    return 0;
}

qvDynRecordCollection* qv_DynIO_LoadRecordCollection(const char* path, qvDynRecordCallBack callback) {
    qvScript* script = QvLoadScript(path);
    if (!script) return nullptr;
    qvDynRecordCollection* collection = nullptr;
    // The code can be ignored because a failed read leaves the collection null, which is this
    // function's own failure answer.
    qv_DynIO_ReadRecords(script, &collection, callback);
    qv_Scripting_Close(script);
    return collection;
}
