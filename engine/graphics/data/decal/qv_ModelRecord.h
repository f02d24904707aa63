// ModelRecord: the action replay's record of edits to the decal array models (qv_ArrayModels.h).
//
// Decals rewrite model geometry while a race is recorded, and the replay must show those edits again,
// forwards and backwards. Every array model is a ModelRecord: its edits are written into the replay as
// small records holding the value before and after the change, and the playback routines apply the one
// that fits the direction the replay moves in. Two session types, both named "ModelRecord", are
// registered once per process: the edit record and the state record that saves a trail decal's
// counters when it is recycled.
//
// Edit record, 44 bytes, little-endian:
//   offset size  field
//   0      4     type (i32): 0 position, 1 normal, 2 colour, 3 the first part's first drawn triangle,
//                4 the first part's index count, 5 a quad's face coordinates (kept, not played back)
//   4      4     vertex index (i32; the quad for type 5)
//   8      12    old value: three f32 (types 0, 1 and 5), or one u32 in the first word (types 2 to 4)
//   20     4     reserved (0)
//   24     12    new value, the same form
//   36     4     reserved (0)
//   40     4     the model: its handle in the table of live array models (u32; 0 none)
// Records outlive their models (the ring keeps them until it drops them), so the model is named by a
// handle that dies with it: playing a record of a model that is gone does nothing.
//
// State record, 20 bytes, little-endian: usedCount (i32), boundRadius (f32), boundCentre (three f32). Its
// owner is the trail decal, given to the recorder as the trail's handle (qvDecal::LiveHandle) for the same
// reason.
//
// The index count of a part is the number of its list indices drawn: three for each triangle of the
// range that starts at its first drawn triangle (ModelPart firstFace, faceCount).
//
// Threads: recording and the setters may run on any thread (the recorder takes its own locks); the
// handles' table has its own lock. Playback runs on the main thread while nothing records or destroys.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_HandleTable.h"

#include <cstddef>
#include <cstdint>

namespace QV {
class Lump;
class Model;
}  // namespace QV
struct qvARSessionType;
struct qvARBlendContext;

// Edit record types.
inline constexpr std::int32_t kModelEdit_Position = 0;
inline constexpr std::int32_t kModelEdit_Normal = 1;
inline constexpr std::int32_t kModelEdit_Colour = 2;
inline constexpr std::int32_t kModelEdit_PartWord = 3;
inline constexpr std::int32_t kModelEdit_IndexCount = 4;
inline constexpr std::int32_t kModelEdit_QuadFaceUVs = 5;

inline constexpr std::size_t kModelEditRecordBytes = 44;
inline constexpr std::size_t kModelStateRecordBytes = 20;
// The replay keeps at most this many items of each type.
inline constexpr std::int32_t kModelRecordItemLimit = 500000;
// The render-geometry flag that asks for the GPU data to be rebuilt (set before an edit's first write).
inline constexpr std::uint32_t kModelGeometry_Rebuild = 0x4000;

// An edit record as the code holds it; Encode and Decode give the bytes above. Values are kept as their
// 32-bit words (floats by bit pattern).
struct ModelEditRecord {
    std::int32_t type = 0;
    std::int32_t index = 0;
    std::uint32_t oldValue[3] = {};
    std::uint32_t newValue[3] = {};
    std::uint32_t model = 0;

    void Encode(std::uint8_t out[kModelEditRecordBytes]) const;
    static ModelEditRecord Decode(const void* bytes);
};

struct ModelStateRecord {
    std::int32_t usedCount = 0;
    float radius = 0.0f;
    qvV3 centre{};

    void Encode(std::uint8_t out[kModelStateRecordBytes]) const;
    static ModelStateRecord Decode(const void* bytes);
};

// The base of the array models: the model's handle and the lump that carries it.
class ModelRecord {
public:
    // Lists the model in the table of live models that record edits.
    explicit ModelRecord(QV::Model* model);
    virtual ~ModelRecord();
    ModelRecord(const ModelRecord&) = delete;
    ModelRecord& operator=(const ModelRecord&) = delete;

    std::uint32_t RecordHandle() const { return m_handle; }
    // The lump the model was last attached to (null once that lump let go of it).
    QV::Lump* CarrierLump() const { return m_carrier; }
    void SetCarrierLump(QV::Lump* lump) { m_carrier = lump; }

    // The live array model of a handle; null once it is gone.
    static QV::Model* FindModel(std::uint32_t handle);

    // The two session types, registered with the replay when it is set up and not yet registered (each
    // registration happens once per process, until ResetTypes).
    static qvARSessionType* RegisterEditType();
    static qvARSessionType* RegisterStateType();
    static qvARSessionType* GetEditType();
    static qvARSessionType* GetStateType();
    // Forgets both types (the replay frees its types when it shuts down; engine start-up and shut-down
    // call this with it).
    static void ResetTypes();

    // Hands one edit record to the replay with an owner lump (may be null): the recorder's result (0; 253
    // while it does not record; 258 without a staging buffer). Nothing without a registered type (30).
    static int RecordEdit(const ModelEditRecord& record, QV::Lump* ownerLump);
    // Records the state record with the owner token (the trail decal's handle as a pointer-sized word).
    static int RecordState(const ModelStateRecord& record, void* owner);

    // The recording setters: each builds an edit record with the current value as the old value, records
    // it and then writes the new value, whatever the recorder answered. A stream the geometry lacks is
    // neither read nor written (its old value is 0, for the colour -1). The array models' edits call them
    // the position, normal, colour, part-word and index-count setters; the longer names keep them apart
    // from the model's own SetPosition-style members in the classes that derive from both.
    static void SetArrayVertexPosition(QV::Model* model, int vertex, const qvV3& position, QV::Lump* ownerLump);
    static void SetArrayVertexNormal(QV::Model* model, int vertex, const qvV3& normal);
    static void SetArrayVertexColour(QV::Model* model, int vertex, std::uint32_t colour);
    static void SetArrayWordA(QV::Model* model, std::uint32_t value);
    static void SetArrayWordB(QV::Model* model, std::uint32_t count);
    // The first texture coordinates of quad q's four vertices: (u0, v0), (u1, v0), (u1, v1), (u0, v1).
    static void SetQuadTextureRect(QV::Model* model, int quad, float u0, float v0, float u1, float v1);

    // Playback of an edit record: the new value while the replay plays forwards, the old value in every
    // other case (rewinding, a backward step, not replaying). A position edit marks the lump carrying
    // the model dirty (when one was recorded as owner) and updates the bounds: vertex 0 restarts the
    // sphere there with radius 0, any other vertex grows it to reach the vertex; the box follows the
    // sphere. Types 5 and above change nothing; every record ends with qv_Model_FlushEdits.
    static void PlayEdit(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* owner,
                         float direction);
    // Playback of a state record (owner: the trail decal's handle). Rewinding over a record of a trail
    // that held quads restores them: index count 0, usedCount, the bounding sphere and box, the trail's
    // lump marked dirty. Every other case empties the model (index count and usedCount 0). Nothing for a
    // trail that is gone.
    static void PlayState(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* owner,
                          float direction);

private:
    QV::Model* m_model;
    std::uint32_t m_handle;
    QV::Lump* m_carrier = nullptr;
};

// Whether a playback routine called with this direction shows the edit (the replay is set up for playback,
// plays back, and moves forwards).
bool qv_ModelRecord_PlaysForwards(float direction);
