// Triangle records of render geometry.
#include "engine/graphics/data/qv_ModelTriangles.h"

#include "engine/content/model/qv_Model.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <vector>

// The count comes from FaceCount() and the records from the faces themselves; the two must agree
// for the output to be readable.
void qv_Model_WriteTriangles(const QV::Model* model, std::string& out) {
    QV::ByteWriter<std::string> w(out);
    const QV::ModelGeometry* g = model ? model->geometry : nullptr;
    w.U32(g ? g->FaceCount() : 0);
    if (!g) return;
    for (const QV::ModelRenderFace& face : g->faces) {
        for (std::uint32_t vertex : face.vertices) w.U32(vertex);
        w.U16(face.part);
        w.U16(face.flags);
    }
}

// On success the cursor ends just past the last record.
bool qv_Model_ReadTriangles(QV::Model* model, QV::ByteCursor& cursor) {
    QV::ModelGeometry* g = model ? model->geometry : nullptr;
    std::uint32_t count = 0;
    const std::size_t start = cursor.Position();
    if (!g || !cursor.ReadU32(&count)) return false;
    // Dividing the bytes left avoids overflow in a multiplication and bounds the allocation below:
    // with 40 bytes left, a count of 3 is refused.
    if (count > cursor.Left() / kQvTriangleRecordBytes) {
        qv_Log("Model '%s': %u triangle records run past their data", model->GetName(), count);
        cursor.Seek(start);
        return false;
    }
    // Records go into a local list first, so a bad one halfway through leaves the model's faces
    // untouched.
    std::vector<QV::ModelRenderFace> faces(count);
    for (QV::ModelRenderFace& face : faces) {
        for (std::uint32_t& vertex : face.vertices) cursor.ReadU32(&vertex);
        cursor.ReadU16(&face.part);
        cursor.ReadU16(&face.flags);
        for (std::uint32_t vertex : face.vertices) {
            // Indices run from 0 to the vertex count minus one; one equal to the count is already
            // refused.
            if (vertex >= g->VertexCount()) {
                qv_Log("Model '%s': a triangle record names vertex %u of %u", model->GetName(), vertex, g->VertexCount());
                cursor.Seek(start);
                return false;
            }
        }
    }
    g->faces = std::move(faces);
    return true;
}
