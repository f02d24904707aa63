// The camera-aligned model adapter and its object-file chunk.
#include "engine/content/model/qv_ModelCameraAligned.h"

#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"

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
