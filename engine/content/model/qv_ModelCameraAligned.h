// QV::ModelCameraAligned: the lump object that object files use for a model turned to face the camera. It
// wraps another lump object, as a rule a model, through QV::LumpObjectAdapter: almost every operation goes
// to the wrapped object, and the adapter adds only its own chunk, its own draw entry points and its
// identity (kind word 0, the name "unknown", never lit by a light of its own: a lump that selects its
// lights by distance, which asks the lump's own object, gets only the leading lights of kind 0).
//
// "ALN1" chunk: the tag "ALN1", then the wrapped object's complete chunk (its own tag and body; for a
// model "MODL", the name's length as u32 and the name).
//
// Ownership: the adapter holds one reference on the wrapped object and releases it when it goes; copies
// of its lump share the adapter.
#pragma once

#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/platform/qv_ByteCursor.h"

#include <cstdint>

namespace QV {

class LumpContext;

class ModelCameraAligned : public LumpObjectAdapter {
public:
    // Holds one reference on the object (null allowed).
    explicit ModelCameraAligned(LumpObject* adapted) : LumpObjectAdapter(adapted) {}

    // "ALN1", then the wrapped object's own chunk.
    void Serialise(Lump* lump, LumpWriter& out) override;
    // The wrapped model draws through the items it collects (forwarded), with the matrix its lump's
    // render slot holds: the renderer turns that matrix to face the frame's camera
    // (qv_ModelCameraAligned_FaceCamera, applied where the slot takes the lump's matrix), so these two
    // entry points add nothing of their own, as a model's do not.
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    // The wrapped object as a model.
    Model* AsModel() override { return adaptee ? adaptee->AsModel() : nullptr; }
};

}  // namespace QV

// The reader of the "ALN1" chunk (after its tag): the nested object read through the save-type dispatch
// and wrapped in a new adapter, which takes over the reader's reference. Null, with nothing left
// referenced, when the nested object cannot be read.
QV::LumpObject* qv_ModelCameraAligned_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                                std::uint16_t fileVersion, const QV::LumpContext& context);

// The world matrix of a camera-aligned lump as it is drawn: turned about its own up axis (row Y, kept as
// it is) so that its forward axis (row Z) points along the camera's line of sight, away from the camera
// at `camera`, level with the up axis; the model's front (its -Z side, where a signboard's face looks)
// then faces the camera. Each axis keeps its length (the lump's scale) and the translation is kept. A
// camera straight above or below (no horizontal offset), or an up axis of no length, keeps the matrix.
void qv_ModelCameraAligned_FaceCamera(const qvM34& world, const qvV3& camera, qvM34* out);
// The lump object as a camera-aligned adapter, or null.
const QV::ModelCameraAligned* qv_ModelCameraAligned_Of(const QV::LumpObject* object);
