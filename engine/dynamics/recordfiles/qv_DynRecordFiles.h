// qv_DynRecordFiles: dynamics record files, the tool side's save and load of dynamics data. A record file
// is a text file of records, each a header line and the record's value lines in the conventions of the
// "[DYNAMICS]" description blocks (qv_DynBlocks.h):
//
//   [QVDForm]          a form block
//   [QVDShape]         a shape block
//   [QVDVolume]        a volume block (below)
//   [QVDVolumeTree]    the tree's label; its root volume block
//   [QVDSubstance]     label; density, static and dynamic friction, restitution, bump magnitude,
//                      wavelength and irregularity; "extra_data" and four surface values, or "no_extra_data"
//   [QVDSubstancePair] label; seven values (kept in the collection only: nothing registers them)
//   [QVDObject]        lump name; mass; density; centre of mass; moments; shape block; child joint block;
//                      world joint block
//   [QVDJoint]         a joint block
//   [QVDPool]          label; the template as an object body; body count; creation value (clone options)
//   [QVDTemplate]      an object body; the pool's label; three unsigned values
//
//   volume block: label; flag word; the name when flag 8 is set ("null" for none), else the user value;
//                 the four rows of the placement; a shape block; the child count and that many volume
//                 blocks (each child goes to the front of its parent's list, so children read back in
//                 reverse order, as forms do)
//
// Headers are written "\n[%s]\n", value lines end "\r\n". A header name is letters, digits and "_" (at most
// 63), closed by "]"; the first header that is not ends the reading, and what came before stays. Names
// compare in any case; records of other names are passed over with their lines.
//
// A collection is ten lists, one per record kind, each item at the front of its list (so a list holds its
// items newest first and is written in that order). Items come from the record-file pool that the dynamics
// start-up makes. A collection owns what it lists: freeing it with destruction destroys every listed object
// (forms, shapes and joints lose the collection's reference, volumes and trees are destroyed, object lumps
// deleted with their bodies, substances removed, pools released with their template lumps, pair and
// template records freed); freeing it without destruction hands the objects to the caller.
//
// The file is outside input: a malformed record answers its error (216 for a malformed block or an empty
// record, 249 for a missing pool value, 14 when memory or slots run out), and a failed read destroys
// everything it made and hands out nothing. Counts are bounded (body pools, volume nesting).
//
// Threads: the loading thread (the block readers share the script line buffer; volumes, pools and
// substances are the simulation thread's).
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}
struct qvFileHandle;
struct qvScript;

enum qvDynRecordKind : int {
    kQvRecordForm = 1,
    kQvRecordShape = 2,
    kQvRecordVolume = 3,
    kQvRecordVolumeTree = 4,
    kQvRecordSubstance = 5,
    kQvRecordSubstancePair = 6,
    kQvRecordObject = 7,
    kQvRecordJoint = 8,
    kQvRecordPool = 9,
    kQvRecordTemplate = 10,
};
inline constexpr int kQvRecordKinds = 10;

inline constexpr int kQvRecordErrNoMemory = 14;
inline constexpr int kQvRecordErrBadFormat = 216;
inline constexpr int kQvRecordErrFile = 217;
inline constexpr int kQvRecordErrTreeSlots = 241;
inline constexpr int kQvRecordErrMissingValue = 249;
// The longest record name a header may carry.
inline constexpr int kQvRecordNameMax = 63;
// The most bodies a pool record may ask for: every body is made at once.
inline constexpr std::uint32_t kQvRecordMaxPoolBodies = 65535;
// The deepest nesting of volume blocks a file may hold.
inline constexpr int kQvRecordMaxVolumeDepth = 64;

// One list item: a pointer to the object, or for substances and pools its number.
struct qvDynRecordItem {
    qvDynRecordItem* next;
    void* object;
    std::int32_t number;
};

struct qvDynRecordCollection {
    qvDynRecordItem* lists[kQvRecordKinds];  // by kind - 1
    std::int32_t counts[kQvRecordKinds];
};

// A "QVDSubstancePair" record: its label and seven values.
struct qvDynSubstancePairRecord {
    std::uint16_t label;
    float values[7];
};

// A "QVDTemplate" record: the template object, the body pool it refers to (1..50) and three values.
struct qvDynPoolTemplateRecord {
    QV::Lump* object;
    std::int32_t pool;
    std::uint32_t values[3];
};

// Told of every item added while a file is read (the caller picks the objects up as they come; a failed
// read destroys them afterwards, so a caller keeps none of a read that fails).
using qvDynRecordCallBack = void (*)(int kind, qvDynRecordItem* item);

// ---- The item pool (dynamics start-up and shut-down) -----------------------------------------------------

// 0, or 14 when the pool cannot be made.
int qv_DynIO_CreateRecordPool();
void qv_DynIO_DestroyRecordPool();

// ---- Collections -----------------------------------------------------------------------------------------

// A zeroed collection (engine heap), or null.
qvDynRecordCollection* qv_DynIO_NewCollection();
// The item at the front of the kind's list (kinds 1..10): object for pointer kinds, number for substances
// and pools. Null with the engine's last error 14 when no item can be had (or 216 for a bad kind).
qvDynRecordItem* qv_DynIO_AddRecord(qvDynRecordCollection* collection, void* object, std::int32_t number, int kind,
                                    qvDynRecordCallBack callback = nullptr);
// Gives every item back; destroys the listed objects when asked; frees the collection when asked. 0.
int qv_DynIO_FreeCollection(qvDynRecordCollection* collection, bool free_collection, bool destroy);

// ---- Reading ---------------------------------------------------------------------------------------------

// The records of an open script from its cursor: 0 with *out the collection; 14 when the collection cannot
// be had; the first failing record's error (216 for a record that yields nothing). On failure *out is null
// and everything read is destroyed.
int qv_DynIO_ReadRecords(qvScript* script, qvDynRecordCollection** out, qvDynRecordCallBack callback = nullptr);
// Loads the file and reads it: 0 with *out the collection; 217 when the file cannot be loaded; a reader's
// error; 241 when the file held more volume trees than there were free slots.
int qv_DynIO_LoadRecordFile(const char* path, qvDynRecordCollection** out, qvDynRecordCallBack callback = nullptr);
// The same without the slot check: the collection, or null on any failure.
qvDynRecordCollection* qv_DynIO_LoadRecordCollection(const char* path, qvDynRecordCallBack callback = nullptr);

// ---- Writing ---------------------------------------------------------------------------------------------

// Writes the collection's records to an open file: forms, shapes, volumes, volume trees, objects,
// substances, joints, pools, templates (pair records never), each list from its front. The text flag
// (kQvDynIOText) selects the text form of shape and form blocks, else their compact binary form. 0, or 217
// when the file takes fewer bytes than written.
int qv_DynIO_WriteRecords(qvFileHandle* file, const qvDynRecordCollection* collection, int flags);
// Every volume tree in use but the default one, written to a new file ("wb"): 0, 14, or 217.
int qv_DynIO_SaveVolumeTrees(const char* path);
// Every substance that is not built in and every body pool in use, written to a new file: 0, 14, or 217.
int qv_DynIO_SavePhysicsTables(const char* path);
// Every lump of the hierarchy that carries a body (root first, depth first; the file lists them in
// reverse) as object records to an open file: the result of writing, or 14.
int qv_DynIO_SaveHierarchyObjects(QV::Lump* root, qvFileHandle* file, int flags);

// This field of the dynamics record (qv_Dynamics_State() made on first use).
int& qv_Dynamics_RecordFilePool();
