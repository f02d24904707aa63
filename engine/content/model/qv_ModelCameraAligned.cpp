// The camera-aligned model adapter and its object-file chunk.
#include "engine/content/model/qv_ModelCameraAligned.h"

#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <new>

namespace QV {

void ModelCameraAligned::Serialise(Lump* lump, LumpWriter& out) {
    static constexpr char kTag[4] = {'A', 'L', 'N', '1'};
    out.Write(kTag, sizeof kTag);
    if (adaptee) adaptee->Serialise(lump, out);
}

void ModelCameraAligned::Draw(Graphics::RenderContext*, Graphics::DrawItem*, Graphics::RenderParameters*) {}
void ModelCameraAligned::DrawDepth(Graphics::RenderContext*, Graphics::DrawItem*, Graphics::RenderParameters*) {}

}  // namespace QV

QV::LumpObject* qv_ModelCameraAligned_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                                std::uint16_t fileVersion, const QV::LumpContext& context) {
    std::uint32_t tag = 0;
    if (!cursor.ReadU32(&tag)) return nullptr;
    QV::LumpObject* object = AllocateUsingSaveType(cursor, folder, tag, lump, fileVersion, context).object;
    if (!object) return nullptr;
    QV::ModelCameraAligned* adapter = nullptr;
    try {
        adapter = new QV::ModelCameraAligned(object);
    } catch (const std::bad_alloc&) {
        adapter = nullptr;
    }
    // The adapter took its own reference: the reader's goes either way.
    object->Release();
    return adapter;
}

namespace {

qvV3 Row(const qvM34& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
qvV3 Scaled(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
void SetRow(qvM34* m, int i, const qvV3& v) {
    m->m[i][0] = v.x;
    m->m[i][1] = v.y;
    m->m[i][2] = v.z;
}

}  // namespace

void qv_ModelCameraAligned_FaceCamera(const qvM34& world, const qvV3& camera, qvM34* out) {
    QV_ASSERT_MSG(out, "qv_ModelCameraAligned_FaceCamera needs its matrix");
    *out = world;
    const qvV3 up = Row(world, 1);
    const float upLength = Length(up);
    if (!(upLength > 0.0f)) return;
    const qvV3 axis = Scaled(up, 1.0f / upLength);
    // The line of sight from the camera to the lump, without its part along the up axis.
    qvV3 sight{world.m[3][0] - camera.x, world.m[3][1] - camera.y, world.m[3][2] - camera.z};
    const float along = sight.x * axis.x + sight.y * axis.y + sight.z * axis.z;
    sight = {sight.x - axis.x * along, sight.y - axis.y * along, sight.z - axis.z * along};
    const float sightLength = Length(sight);
    if (!(sightLength > 1e-6f)) return;
    const qvV3 forward = Scaled(sight, 1.0f / sightLength);
    // X = Y x Z for axes with X x Y = Z; a mirrored lump's X points the other way, and stays mirrored.
    const qvV3 side{axis.y * forward.z - axis.z * forward.y, axis.z * forward.x - axis.x * forward.z,
                    axis.x * forward.y - axis.y * forward.x};
    const qvV3 x = Row(world, 0), z = Row(world, 2);
    const float handedness = (x.y * up.z - x.z * up.y) * z.x + (x.z * up.x - x.x * up.z) * z.y + (x.x * up.y - x.y * up.x) * z.z;
    SetRow(out, 0, Scaled(side, handedness < 0.0f ? -Length(x) : Length(x)));
    SetRow(out, 2, Scaled(forward, Length(z)));
}

const QV::ModelCameraAligned* qv_ModelCameraAligned_Of(const QV::LumpObject* object) {
    return dynamic_cast<const QV::ModelCameraAligned*>(object);
}
