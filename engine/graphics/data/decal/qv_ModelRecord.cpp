// ModelRecord: the edit and state records of the array models, their registration, the recording setters
// and the playback routines.
#include "engine/graphics/data/decal/qv_ModelRecord.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalStreams.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/graphics/data/qv_GraphicsDataState.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <bit>
#include <cmath>
#include <vector>

namespace {

using qv_decal::Read;
using qv_decal::Write;

// Reverse mode of both types: undone by playing the record backwards.
constexpr int kModelRecordReverseMode = 1;
// The colour recorded as the old value of a model without a colour stream.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

// The bits are kept, not the rounded number, so a float comes back from a record exactly as it
// went in: 1.0f travels as 0x3F800000.
std::uint32_t Word(float value) { return std::bit_cast<std::uint32_t>(value); }
float Float(std::uint32_t word) { return std::bit_cast<float>(word); }

void PutVector(std::uint32_t out[3], const qvV3& v) {
    out[0] = Word(v.x);
    out[1] = Word(v.y);
    out[2] = Word(v.z);
}
qvV3 VectorOf(const std::uint32_t words[3]) { return {Float(words[0]), Float(words[1]), Float(words[2])}; }

// Word i lands at byte 4 * i in little-endian order whatever the machine, so out needs room for 4
// * count bytes.
void PutWords(std::uint8_t* out, const std::uint32_t* words, int count) {
    for (int i = 0; i < count; ++i) QV::LittleEndian::WriteU32(out + 4 * i, words[i]);
}
void GetWords(const std::uint8_t* in, std::uint32_t* words, int count) {
    for (int i = 0; i < count; ++i) words[i] = QV::LittleEndian::ReadU32(in + 4 * i);
}

// The record names its model by handle, because it can be played after the model is gone. A model
// that is not a ModelRecord has no handle and is recorded as 0.
ModelEditRecord NewRecord(QV::Model* model, std::int32_t type, std::int32_t index) {
    ModelEditRecord record;
    record.type = type;
    record.index = index;
    const auto* owner = dynamic_cast<const ModelRecord*>(model);
    record.model = owner ? owner->RecordHandle() : 0;
    return record;
}

// An edit past the model's vertices would record a change that never happens (and play it back into
// nothing): it is refused whole, with one line. A model without geometry has nothing to refuse.
bool EditFits(const QV::Model* model, int first, int count, const char* what) {
    // True here does not promise geometry: the setters still test for it before they read or write
    // a stream.
    if (!model->geometry) return true;
    const std::int64_t vertices = static_cast<std::int64_t>(model->geometry->positions.size());
    // The sum is made in 64 bits so that a large first cannot wrap round and pass. With 8
    // vertices, first 4 and count 4 just fit (8 <= 8), while first 5 is refused.
    if (first >= 0 && std::int64_t{first} + count <= vertices) return true;
    qv_Log("array model edit refused: %s %d lies outside the model's %lld vertices\n", what, first,
           static_cast<long long>(vertices));
    return false;
}

// The box follows the bounding sphere.
void BoxFromSphere(QV::Model& model) {
    // The box is the cube round the sphere: centre (1, 2, 3) and radius 2 give (-1, 0, 1) to (3,
    // 4, 5).
    const float r = model.boundRadius;
    const qvV3& c = model.boundCentre;
    model.boundMin = {c.x - r, c.y - r, c.z - r};
    model.boundMax = {c.x + r, c.y + r, c.z + r};
}

// A moved vertex 0 restarts the sphere on it; any other vertex grows it to reach the vertex.
void GrowBoundsTo(QV::Model& model, int vertex, const qvV3& position) {
    // The radius only grows until vertex 0 is played again. Vertices played at distances 3 and
    // then 1 from the centre leave it at 3, so after vertices have moved inwards the sphere may be
    // larger than the model needs.
    if (vertex == 0) {
        model.boundCentre = position;
        model.boundRadius = 0.0f;
    } else {
        model.boundRadius = std::fmax(model.boundRadius, qv_V3_Distance(model.boundCentre, position));
    }
    BoxFromSphere(model);
}

}  // namespace

// Type is at byte 0, index at 4, the old value at 8 to 19, the new one at 24 to 35 and the model
// handle at 40. The words at 20 and 36 are written as 0 because RecordEdit passes an uninitialised
// buffer, and each byte of this range should be determined. Decode must change together with this
// layout.
void ModelEditRecord::Encode(std::uint8_t out[kModelEditRecordBytes]) const {
    QV::LittleEndian::WriteU32(out + 0, static_cast<std::uint32_t>(type));
    QV::LittleEndian::WriteU32(out + 4, static_cast<std::uint32_t>(index));
    PutWords(out + 8, oldValue, 3);
    QV::LittleEndian::WriteU32(out + 20, 0);
    PutWords(out + 24, newValue, 3);
    QV::LittleEndian::WriteU32(out + 36, 0);
    QV::LittleEndian::WriteU32(out + 40, model);
}

// Reads the offsets Encode writes and skips its two zero words. The bytes are read one word at a
// time through ReadU32, so the payload is never treated as a ModelEditRecord in memory.
ModelEditRecord ModelEditRecord::Decode(const void* bytes) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    ModelEditRecord record;
    record.type = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(in + 0));
    record.index = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(in + 4));
    GetWords(in + 8, record.oldValue, 3);
    GetWords(in + 24, record.newValue, 3);
    record.model = QV::LittleEndian::ReadU32(in + 40);
    return record;
}

// Used count at byte 0, radius at 4, centre at 8 to 19: 20 bytes without gaps.
void ModelStateRecord::Encode(std::uint8_t out[kModelStateRecordBytes]) const {
    QV::LittleEndian::WriteU32(out + 0, static_cast<std::uint32_t>(usedCount));
    QV::LittleEndian::WriteU32(out + 4, Word(radius));
    std::uint32_t words[3];
    PutVector(words, centre);
    PutWords(out + 8, words, 3);
}

ModelStateRecord ModelStateRecord::Decode(const void* bytes) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    ModelStateRecord record;
    record.usedCount = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(in + 0));
    record.radius = Float(QV::LittleEndian::ReadU32(in + 4));
    std::uint32_t words[3];
    GetWords(in + 8, words, 3);
    record.centre = VectorOf(words);
    return record;
}

// All three conditions must hold. A direction of exactly 0 is not forwards, so PlayEdit then takes
// the old value.
bool qv_ModelRecord_PlaysForwards(float direction) {
    // The playback speed says where a running replay goes; a step taken while it is halted goes the way
    // the step does, so the direction the item is replayed in decides.
    return qv_AR_GetState() > 1 && qv_AR_IsPlayingBack() && direction > 0.0f;
}

// The handle given out here is what NewRecord stores in each edit, and the destructor withdraws
// it. PlayEdit drops an edit whose handle finds no model.
ModelRecord::ModelRecord(QV::Model* model)
    : m_model(model), m_handle(qv_GraphicsData_State().decals.liveModels.Add(model)) {}

ModelRecord::~ModelRecord() { qv_GraphicsData_State().decals.liveModels.Remove(m_handle); }

// The cast is right only because the constructor adds a QV::Model pointer; an entry of another
// pointer type must not be put into this table by way of this class.
QV::Model* ModelRecord::FindModel(std::uint32_t handle) {
    return static_cast<QV::Model*>(qv_GraphicsData_State().decals.liveModels.Find(handle));
}

qvARSessionType* ModelRecord::RegisterEditType() {
    qvModelRecordTypes& types = qv_GraphicsData_State().decals.recordTypes;
    // The type is registered once and then handed back on later calls. Before the replay system is
    // initialised the result is null and nothing is stored, so a later call tries again.
    if (!types.edit && qv_AR_IsInitialised()) {
        types.edit = qv_AR_RegisterSessionType(kModelEditRecordBytes, nullptr, nullptr, PlayEdit, 0,
                                               kModelRecordReverseMode, nullptr, "ModelRecord", kModelRecordItemLimit);
    }
    return types.edit;
}

qvARSessionType* ModelRecord::RegisterStateType() {
    qvModelRecordTypes& types = qv_GraphicsData_State().decals.recordTypes;
    // This type shares its name and item limit with the edit type, but has its own record size and
    // playback routine, so the two must be kept in separate fields.
    if (!types.state && qv_AR_IsInitialised()) {
        types.state = qv_AR_RegisterSessionType(kModelStateRecordBytes, nullptr, nullptr, PlayState, 0,
                                                kModelRecordReverseMode, nullptr, "ModelRecord", kModelRecordItemLimit);
    }
    return types.state;
}

qvARSessionType* ModelRecord::GetEditType() { return qv_GraphicsData_State().decals.recordTypes.edit; }
qvARSessionType* ModelRecord::GetStateType() { return qv_GraphicsData_State().decals.recordTypes.state; }
void ModelRecord::ResetTypes() { qv_ProcessState_Reset(qv_GraphicsData_State().decals.recordTypes); }

int ModelRecord::RecordEdit(const ModelEditRecord& record, QV::Lump* ownerLump) {
    std::uint8_t bytes[kModelEditRecordBytes];
    record.Encode(bytes);
    // The type comes from the shared state, so RegisterEditType must have succeeded before an edit
    // is recorded.
    return qv_AR_RecordEvent(qv_GraphicsData_State().decals.recordTypes.edit, ownerLump, bytes);
}

// The owner must be the decal itself and not its lump, since PlayState looks this pointer up with
// qvDecal::FindLive.
int ModelRecord::RecordState(const ModelStateRecord& record, void* owner) {
    std::uint8_t bytes[kModelStateRecordBytes];
    record.Encode(bytes);
    return qv_AR_RecordEvent(qv_GraphicsData_State().decals.recordTypes.state, owner, bytes);
}

namespace {

// The vector setters: the old value from the stream (0 without it), recorded, then the new one written.
void SetRecordedVector(QV::Model* model, std::int32_t type, int vertex, const qvV3& value,
                       std::vector<qvV3> QV::ModelGeometry::*stream, QV::Lump* ownerLump) {
    // A refused edit leaves neither a record nor a change, so the replay and the model stay in
    // step.
    if (!model || !EditFits(model, vertex, 1, "vertex")) return;
    ModelEditRecord record = NewRecord(model, type, vertex);
    qvV3 old{};
    // The old value must be read before the write at the end, or rewinding would put back the new
    // one. EditFits measures the positions only; a shorter or absent stream is caught by Read,
    // which leaves old at zero, and by Write, which then does nothing.
    if (model->geometry) Read(model->geometry->*stream, vertex, &old);
    PutVector(record.oldValue, old);
    PutVector(record.newValue, value);
    ModelRecord::RecordEdit(record, ownerLump);
    if (model->geometry) Write(model->geometry->*stream, vertex, value);
}

}  // namespace

void ModelRecord::SetArrayVertexPosition(QV::Model* model, int vertex, const qvV3& position, QV::Lump* ownerLump) {
    // The lump is passed on because PlayEdit marks the carrier's matrix dirty only for an event
    // that has an owner. Playback also regrows the bounds, which this setter leaves alone.
    SetRecordedVector(model, kModelEdit_Position, vertex, position, &QV::ModelGeometry::positions, ownerLump);
}

void ModelRecord::SetArrayVertexNormal(QV::Model* model, int vertex, const qvV3& normal) {
    SetRecordedVector(model, kModelEdit_Normal, vertex, normal, &QV::ModelGeometry::normals, nullptr);
}

void ModelRecord::SetArrayVertexColour(QV::Model* model, int vertex, std::uint32_t colour) {
    if (!model || !EditFits(model, vertex, 1, "vertex")) return;
    ModelEditRecord record = NewRecord(model, kModelEdit_Colour, vertex);
    std::uint32_t old = kNoColour;
    // A colour fills only word 0 of each value. Without a colour stream old stays kNoColour, and
    // Write leaves such a model unchanged both here and in playback.
    if (model->geometry) Read(model->geometry->colours, vertex, &old);
    record.oldValue[0] = old;
    record.newValue[0] = colour;
    RecordEdit(record, nullptr);
    if (model->geometry) Write(model->geometry->colours, vertex, colour);
}

namespace {

// The first part's words: the old value read, recorded with the new one, the new one written.
void SetRecordedPartWord(QV::Model* model, std::int32_t type, std::uint32_t value, std::uint32_t (*get)(const QV::Model*),
                         void (*set)(QV::Model*, std::uint32_t)) {
    // There is no vertex range to check, as the word belongs to the part. The getter and setter
    // must serve the same word, and type must lead PlayEdit to that same setter, or rewinding
    // would restore the wrong one.
    if (!model) return;
    ModelEditRecord record = NewRecord(model, type, 0);
    record.oldValue[0] = get(model);
    record.newValue[0] = value;
    ModelRecord::RecordEdit(record, nullptr);
    set(model, value);
}

}  // namespace

void ModelRecord::SetArrayWordA(QV::Model* model, std::uint32_t value) {
    SetRecordedPartWord(model, kModelEdit_PartWord, value, qv_ArrayModel_GetPartWord, qv_ArrayModel_SetPartWord);
}

void ModelRecord::SetArrayWordB(QV::Model* model, std::uint32_t count) {
    // The count is in indices, not triangles: 4 triangles are 12.
    SetRecordedPartWord(model, kModelEdit_IndexCount, count, qv_ArrayModel_GetIndexCount, qv_ArrayModel_SetIndexCount);
}

void ModelRecord::SetQuadTextureRect(QV::Model* model, int quad, float u0, float v0, float u1, float v1) {
    // A quad owns four vertices in a row: quad 2 has 8 to 11 and needs a model of at least 12. The
    // sign is tested here because EditFits accepts any index when there is no geometry.
    if (!model || quad < 0 || !EditFits(model, 4 * quad, 4, "quad vertex")) return;
    ModelEditRecord record = NewRecord(model, kModelEdit_QuadFaceUVs, quad);
    QV::ModelGeometry* g = model->geometry;
    qvV2 first{}, third{};
    if (g) {
        Read(g->uv0, 4 * quad, &first);
        Read(g->uv0, 4 * quad + 2, &third);
    }
    PutVector(record.oldValue, {first.x, first.y, third.x});
    PutVector(record.newValue, {u0, v0, u1});
    RecordEdit(record, nullptr);
    if (!g) return;
    // The corners run round the quad, so vertices 0 and 2 are opposite; that is why u1 of the old
    // rectangle is read from vertex 4 * quad + 2.
    const qvV2 corners[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (int k = 0; k < 4; ++k) Write(g->uv0, 4 * quad + k, corners[k]);
}

void ModelRecord::PlayEdit(qvARSessionType* /*type*/, const void* payload, const qvARBlendContext* /*blend*/, void* owner,
                           float direction) {
    if (!payload) return;
    const ModelEditRecord record = ModelEditRecord::Decode(payload);
    QV::Model* model = FindModel(record.model);
    if (!model) return;
    QV::ModelGeometry* g = model->geometry;
    // The flag is set before the type is looked at, so each edit that finds its model and geometry
    // asks for a rebuild, whichever stream it touches.
    if (g) g->flags |= kModelGeometry_Rebuild;
    // Each record holds both ends of its change, so one record serves both ways. An index count
    // edited from 6 to 12 is set to 12 when played forwards and to 6 otherwise.
    const std::uint32_t* value = qv_ModelRecord_PlaysForwards(direction) ? record.newValue : record.oldValue;
    switch (record.type) {
    case kModelEdit_Position: {
        const qvV3 position = VectorOf(value);
        // A position that could not be written must not move the bounds, so the rest of the case
        // is left out; the flush after the switch still runs.
        if (!g || !Write(g->positions, record.index, position)) break;
        // The recorded owner is the lump carrying the model; the model's own record of it is used, since the
        // recorded pointer may be gone.
        const auto* edited = dynamic_cast<ModelRecord*>(model);
        // The owner is only tested for null and never followed.
        if (owner && edited && edited->CarrierLump()) edited->CarrierLump()->MarkMatrixDirty();
        GrowBoundsTo(*model, record.index, position);
        break;
    }
    case kModelEdit_Normal:
        if (g) Write(g->normals, record.index, VectorOf(value));
        break;
    case kModelEdit_Colour:
        if (g) Write(g->colours, record.index, value[0]);
        break;
    case kModelEdit_PartWord:
        qv_ArrayModel_SetPartWord(model, value[0]);
        break;
    case kModelEdit_IndexCount:
        qv_ArrayModel_SetIndexCount(model, value[0]);
        break;
    default:
        break;
    }
    // The flush comes after the switch so that it follows the stream writes of whichever case ran.
    qv_Model_FlushEdits(model);
}

void ModelRecord::PlayState(qvARSessionType* /*type*/, const void* payload, const qvARBlendContext* /*blend*/, void* owner,
                            float direction) {
    // The owner is looked up among the decals instead of being cast, since the trail may have gone
    // since the recording. A null payload, an unknown trail and a trail without a model all end
    // the same way, with nothing changed.
    qvDecal* trail = payload ? qvDecal::FindLive(owner) : nullptr;
    qvQuadArrayModel* model = trail ? trail->model : nullptr;
    if (!model) return;
    const ModelStateRecord record = ModelStateRecord::Decode(payload);
    // The index count is cleared whichever way the replay runs. The restoring path below brings
    // back the used count and the bounds but not this count, which an index count edit sets
    // through PlayEdit.
    qv_ArrayModel_SetIndexCount(model, 0);
    // This is not the opposite of qv_ModelRecord_PlaysForwards: a direction of 0, or a replay that
    // is not playing back, is neither forwards nor rewinding.
    const bool rewinding = qv_AR_GetState() > 1 && qv_AR_IsPlayingBack() && direction < 0.0f;
    // Only rewinding brings a trail back. A record with a used count of 5 gives 5 when direction
    // is -1, but leaves the trail empty when direction is 1.
    if (!rewinding || record.usedCount == 0) {
        model->usedCount = 0;
        return;
    }
    model->usedCount = record.usedCount;
    if (trail->lump) trail->lump->MarkMatrixDirty();
    model->boundCentre = record.centre;
    model->boundRadius = record.radius;
    // The box is derived from the sphere, so centre and radius must both be restored before this
    // call.
    BoxFromSphere(*model);
}
