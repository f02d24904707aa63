// The triangle and quad array models: placeholder geometry, copies, in-place edits and the refresh after
// them.
#include "engine/graphics/data/decal/qv_ArrayModels.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/decal/qv_DecalStreams.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using qv_decal::Read;
using qv_decal::Write;
using qv_decal::WriteTexturePairs;

// SetSegment's bounds: a sphere this large round the piece's start.
constexpr float kSegmentBoundRadius = 50.0f;
// A recorded strip piece's end sphere: its radius per unit of half width.
constexpr float kPieceRadiusPerHalfWidth = 1.41f;
constexpr std::uint32_t kPlaceholderColour = 0xFFFFFFFFu;

QV::ModelPart* FirstPart(QV::Model* model) {
    return model && model->geometry && !model->geometry->parts.empty() ? &model->geometry->parts.front() : nullptr;
}
const QV::ModelPart* FirstPart(const QV::Model* model) {
    return model && model->geometry && !model->geometry->parts.empty() ? &model->geometry->parts.front() : nullptr;
}

// The unit direction of a x b, or (1, 0, 0) where it has none.
qvV3 SideOf(const qvV3& a, const qvV3& b) { return qv_decal::Normalised(qv_V3_CrossOf(a, b), {1.0f, 0.0f, 0.0f}); }

// Each corner owns four floats of face.uv, so corner 2 starts at uv[8]. The first pair takes the
// coordinates given and the second pair is zeroed.
void SetCorner(QV::ModelAppFace& face, int corner, int vertex, float u, float v) {
    face.vertices[corner] = vertex;
    float* uv = face.uv + corner * 4;
    uv[0] = u;
    uv[1] = v;
    uv[2] = 0.0f;
    uv[3] = 0.0f;
    face.colours[corner] = kPlaceholderColour;
}

// A copy starts with the source's render streams, bounds and pending packed vertices: the base duplication
// rebuilt the copy's render geometry from the placeholders, and the source may have been edited since.
void CopyEditedState(QV::Model& copy, const QV::Model& source) {
    copy.boundCentre = source.boundCentre;
    copy.boundRadius = source.boundRadius;
    copy.boundMin = source.boundMin;
    copy.boundMax = source.boundMax;
    // The streams are copied whole, so they must describe the same number of vertices; otherwise
    // the copy keeps the ones it has.
    if (copy.geometry && source.geometry && copy.geometry->VertexCount() == source.geometry->VertexCount()) {
        QV::ModelGeometry& to = *copy.geometry;
        const QV::ModelGeometry& from = *source.geometry;
        to.positions = from.positions;
        to.normals = from.normals;
        to.colours = from.colours;
        to.uv0 = from.uv0;
        to.uv1 = from.uv1;
    }
    // The copy gets a block of its own, so the two models never share pending vertices. If the
    // allocation fails, the copy simply goes without one and the cloning still succeeds.
    if (source.pendingVertices && !copy.pendingVertices && source.geometry) {
        const std::size_t bytes = static_cast<std::size_t>(source.geometry->vertexStride) * source.geometry->VertexCount();
        auto* own = bytes ? static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0)) : nullptr;
        if (own) {
            std::memcpy(own, source.pendingVertices, bytes);
            copy.pendingVertices = own;
        }
    }
}

template <class ArrayModel>
QV::Model* CloneArray(ArrayModel& source, const QV::ModelContext* context) {
    // Starts from an empty model and lets CopyFrom fill it. A failed allocation and a failed copy
    // both end in error 14 and null, and a half-filled copy is released first.
    ArrayModel* copy = nullptr;
    try {
        copy = new ArrayModel();
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return nullptr;
    }
    if (!copy->CopyFrom(&source, context)) {
        copy->Release();
        qv_Error_Set(14);
        return nullptr;
    }
    return copy;
}

}  // namespace

std::uint32_t qv_ArrayModel_GetIndexCount(const QV::Model* model) {
    const QV::ModelPart* part = FirstPart(model);
    return part ? part->faceCount * 3 : 0;
}

// The count is in indices, but the part stores whole triangles, so a remainder is dropped: 7
// indices give 2 triangles. This changes only how much is drawn; the vertices and the index list
// stay as they are.
void qv_ArrayModel_SetIndexCount(QV::Model* model, std::uint32_t count) {
    QV::ModelPart* part = FirstPart(model);
    if (!part) return;
    // No more than the part's triangles are ever drawn.
    const auto triangles = static_cast<std::uint32_t>(part->list.indices.size() / 3);
    part->faceCount = std::min(count / 3, triangles);
}

// The word is the part's firstFace. A model without parts also gives 0, so the result alone does
// not tell the two cases apart.
std::uint32_t qv_ArrayModel_GetPartWord(const QV::Model* model) {
    const QV::ModelPart* part = FirstPart(model);
    return part ? part->firstFace : 0;
}

void qv_ArrayModel_SetPartWord(QV::Model* model, std::uint32_t value) {
    if (QV::ModelPart* part = FirstPart(model)) part->firstFace = value;
}

// Handles the packed vertices first and the render buffers second, and returns the buffer hook's
// result, with 0 for success or nothing to do. The pending block stays in place, so later calls
// process it again.
int qv_Model_FlushEdits(QV::Model* model) {
    if (!model || !model->geometry) return 0;
    QV::ModelGeometry& g = *model->geometry;
    if (model->pendingVertices) {
        qv_Model_WritePackedVertices(model->pendingVertices, g, g.VertexCount());
        model->modelFlags2 |= QV::kModelFlag2_VerticesDirty;
    }
    if (!(g.flags & kModelGeometry_Rebuild)) return 0;
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    const int result = hooks.createRenderBuffers ? hooks.createRenderBuffers(model) : 0;
    // The rebuild flag is cleared only on success, so a failed creation is tried again at the next
    // flush. With no hook installed the result is 0 and the flag is cleared too.
    if (result == 0) g.flags &= ~kModelGeometry_Rebuild;
    return result;
}

// ---- Both array models --------------------------------------------------------------------------------

qvArrayModel::qvArrayModel() : QV::Model(nullptr), ModelRecord(this) {}
qvArrayModel::~qvArrayModel() = default;

// Copies nothing and reports success. The real copying runs through CopyArrayFrom, which has to
// name the base class's DuplicateFrom explicitly to get past this one.
bool qvArrayModel::DuplicateFrom(QV::Model* /*source*/, const QV::ModelContext* /*context*/, std::uint32_t /*flags*/) {
    return true;
}

void qvArrayModel::OnAttach(QV::Lump* lump) { SetCarrierLump(lump); }

void qvArrayModel::OnDetach(QV::Lump* lump) {
    // Only the lump on record clears the record: after attaching to A and then B, detaching A
    // leaves B as the carrier.
    if (CarrierLump() == lump) SetCarrierLump(nullptr);
}

// Empties the array without touching capacity or vertex data, so the next append starts again at
// slot 0.
void qvArrayModel::Reset() {
    qv_ArrayModel_SetIndexCount(this, 0);
    usedCount = 0;
}

// Moves the append position but draws nothing until the next append, which sets the drawn count
// from usedCount. After SetUsedCount(5) on a quad array, AddQuad fills slot 5 and 36 indices are
// drawn.
void qvArrayModel::SetUsedCount(int n) {
    usedCount = n;
    qv_ArrayModel_SetIndexCount(this, 0);
}

// Also fails once capacity is set, so an array can be initialised only once. Either refusal sets
// error 30.
bool qvArrayModel::CountFits(int count, int most) const {
    if (count >= 1 && count <= most && capacity == 0) return true;
    qv_Error_Set(30);
    return false;
}

// A name set beforehand is kept. The index count comes last because it acts on the first part and
// is cut to that part's index list, so the geometry must be there by then.
void qvArrayModel::FinishInitialise(const char* defaultName, std::uint32_t indexCount) {
    if (!name) qv_Model_SetName(this, defaultName);
    const QV::ModelContext fresh;
    qv_Model_Finalise(this, kModelPrimitiveFinalise, &fresh);
    qv_ArrayModel_SetIndexCount(this, indexCount);
}

// The base duplication runs first, and the edited state is laid over its result; the other way
// round, the rebuilt placeholders would replace the edits. If the duplication fails, capacity and
// usedCount are left alone.
bool qvArrayModel::CopyArrayFrom(qvArrayModel* source, const QV::ModelContext* context) {
    if (!QV::Model::DuplicateFrom(source, context, kModelPrimitiveFinalise)) return false;
    capacity = source->capacity;
    usedCount = source->usedCount;
    CopyEditedState(*this, *source);
    return true;
}

// ---- Triangle arrays ----------------------------------------------------------------------------------

qvTriArrayModel::qvTriArrayModel() = default;
qvTriArrayModel::~qvTriArrayModel() = default;

// Lays out unit right triangles two units apart along x: triangle 2 has vertices 6, 7 and 8 at x
// 4, 5 and 4. No vertex is shared, so each triangle can be rewritten without disturbing its
// neighbours. The index count ends at 0, so the placeholders are not drawn.
bool qvTriArrayModel::Initialise(int count, const QV::ModelContext* context) {
    if (!CountFits(count, kArrayModelMaxTriangles)) return false;
    if (!Init(3 * count, count, context)) return false;
    QV::ModelAppData& app = *appData;
    for (int t = 0; t < count; ++t) {
        const float x = static_cast<float>(2 * t);
        app.vertices[static_cast<std::size_t>(3 * t)].position = {x, 0.0f, 0.0f};
        app.vertices[static_cast<std::size_t>(3 * t + 1)].position = {x + 1.0f, 0.0f, 0.0f};
        app.vertices[static_cast<std::size_t>(3 * t + 2)].position = {x, 1.0f, 0.0f};
        QV::ModelAppFace& face = app.faces[static_cast<std::size_t>(t)];
        SetCorner(face, 0, 3 * t, 0.0f, 0.0f);
        SetCorner(face, 1, 3 * t + 1, 1.0f, 0.0f);
        SetCorner(face, 2, 3 * t + 2, 1.0f, 1.0f);
    }
    capacity = count;
    FinishInitialise("qvTriArrayModel - qvDecal", 0);
    return true;
}

QV::Model* qvTriArrayModel::Clone(const QV::ModelContext* context, std::uint32_t /*options*/) {
    return CloneArray(*this, context);
}

bool qvTriArrayModel::CopyFrom(qvTriArrayModel* source, const QV::ModelContext* context) {
    if (!CopyArrayFrom(source, context)) return false;
    // The drawn count follows usedCount here, not the source's own index count.
    qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(usedCount) * 3);
    return true;
}

// Returns the slot filled, or -1 when the array is full or has no geometry. Only positions and
// texture pairs are written; normals, colours and bounds keep their earlier values.
int qvTriArrayModel::AppendTriangle(const qvV3 corners[3], const float uvs[3][4]) {
    if (usedCount >= capacity || !geometry) return -1;
    const int n = usedCount;
    for (int k = 0; k < 3; ++k) {
        Write(geometry->positions, 3 * n + k, corners[k]);
        WriteTexturePairs(*geometry, 3 * n + k, uvs[k]);
    }
    ++usedCount;
    qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(usedCount) * 3);
    return n;
}

// Counts the triangles being drawn, which after SetUsedCount is 0 whatever usedCount holds.
int qvTriArrayModel::GetTriangleCount() const { return static_cast<int>(qv_ArrayModel_GetIndexCount(this) / 3); }
int qvTriArrayModel::GetFreeTriangles() const { return capacity - GetTriangleCount(); }

// Sets the drawn count and the append position together: with capacity 10, asking for 12 gives 10
// triangles and 30 indices. Raising the count shows slots with whatever vertices they already
// hold.
void qvTriArrayModel::SetTriangleCount(int n) {
    n = std::clamp(n, 0, capacity);
    qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(n) * 3);
    usedCount = n;
}

// ---- Quad arrays --------------------------------------------------------------------------------------

qvQuadArrayModel::qvQuadArrayModel() = default;
qvQuadArrayModel::~qvQuadArrayModel() = default;

// Gives each quad four vertices of its own and two triangles, parked at kQuadArrayParkedZ. Unlike
// the triangle array it starts with an index count of 3, so one placeholder triangle counts as
// drawn while usedCount is still 0.
bool qvQuadArrayModel::Initialise(int count, const QV::ModelContext* context) {
    if (!CountFits(count, kArrayModelMaxQuads)) return false;
    if (!Init(4 * count, 2 * count, context)) return false;
    QV::ModelAppData& app = *appData;
    // Round the outline, as every writer lays its quads out, with the texture following.
    static const float kOutline[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int q = 0; q < count; ++q) {
        const float x = static_cast<float>(2 * q);
        for (int k = 0; k < 4; ++k) {
            app.vertices[static_cast<std::size_t>(4 * q + k)].position = {x + kOutline[k][0], kOutline[k][1], kQuadArrayParkedZ};
        }
        // Both triangles share the diagonal from corner 0 to corner 2: quad 3 becomes 12, 13, 14
        // and 12, 14, 15. Every function that writes a quad's corners depends on this split.
        static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int f = 0; f < 2; ++f) {
            QV::ModelAppFace& face = app.faces[static_cast<std::size_t>(2 * q + f)];
            for (int corner = 0; corner < 3; ++corner) {
                const int k = kTriangles[f][corner];
                SetCorner(face, corner, 4 * q + k, kOutline[k][0], kOutline[k][1]);
            }
        }
    }
    capacity = count;
    FinishInitialise("qvQuadArrayModel - qvDecal", 3);
    return true;
}

QV::Model* qvQuadArrayModel::Clone(const QV::ModelContext* context, std::uint32_t /*options*/) {
    return CloneArray(*this, context);
}

bool qvQuadArrayModel::CopyFrom(qvQuadArrayModel* source, const QV::ModelContext* context) {
    if (!CopyArrayFrom(source, context)) return false;
    // Takes the drawn count from the source, not from usedCount, so a fresh array's 3 indices or a
    // count set from outside carries over to the copy.
    qv_ArrayModel_SetIndexCount(this, qv_ArrayModel_GetIndexCount(source));
    return true;
}

// Goes by usedCount, not by the indices drawn, so the two can differ after SetUsedCount.
int qvQuadArrayModel::GetFaceCount() const { return usedCount * 2; }

// Does not compare the index with capacity; AddQuad does that before calling. Colours and texture
// pairs are left alone.
void qvQuadArrayModel::WriteQuad(int index, const qvV3 points[4], const qvV3& normal) {
    if (!geometry) return;
    for (int k = 0; k < 4; ++k) {
        Write(geometry->positions, 4 * index + k, points[k]);
        Write(geometry->normals, 4 * index + k, normal);
    }
}

// The axes are half diagonals, not half sides. Round the origin, axes (1, 1, 0) and (-1, 1, 0)
// give the square from -1 to 1 in x and y. Taking +A, +B, -A, -B goes round the outline, as the
// triangle split needs.
int qvQuadArrayModel::AddQuadAround(const qvV3& centre, const qvV3& axisA, const qvV3& axisB, const qvV3& normal) {
    qvV3 points[4];
    qv_V3_AddTo(&points[0], centre, axisA);
    qv_V3_AddTo(&points[1], centre, axisB);
    qv_V3_SubTo(&points[2], centre, axisA);
    qv_V3_SubTo(&points[3], centre, axisB);
    return AddQuad(points[0], points[1], points[2], points[3], normal);
}

// The points must follow the outline in either direction; a crossed order would make the two
// triangles overlap instead of forming a quad. Returns the slot, or -1 when full or without
// geometry.
int qvQuadArrayModel::AddQuad(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p3, const qvV3& normal) {
    if (usedCount >= capacity || !geometry) return -1;
    const int n = usedCount;
    const qvV3 points[4] = {p0, p1, p2, p3};
    WriteQuad(n, points, normal);
    ++usedCount;
    qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(usedCount) * 6);
    return n;
}

// Builds one strip piece as a quad whose ends are widened along normal x direction. From (0, 0, 0)
// to (10, 0, 0) with normals (0, 0, 1) and half width 2, the side is (0, 1, 0) and the corners are
// (0, 2, 0), (0, -2, 0), (10, -2, 0) and (10, 2, 0).
void qvQuadArrayModel::SetSegment(int index, const qvV3& start, const qvV3& end, const qvV3& startNormal,
                                  const qvV3& endNormal, float halfWidth) {
    if (index < 0 || index >= capacity || !geometry) return;
    qvV3 d;
    qv_V3_SubTo(&d, end, start);
    // A normal parallel to the piece, or a piece of no length, has no cross product to use, and
    // the side falls back to the x axis.
    const qvV3 sideStart = SideOf(startNormal, d);
    const qvV3 sideEnd = SideOf(endNormal, d);
    qvV3 p[4];
    qv_V3_AddScaledTo(&p[0], start, sideStart, halfWidth);
    qv_V3_SubScaledTo(&p[1], start, sideStart, halfWidth);
    qv_V3_SubScaledTo(&p[2], end, sideEnd, halfWidth);
    qv_V3_AddScaledTo(&p[3], end, sideEnd, halfWidth);
    const qvV3 normals[4] = {startNormal, startNormal, endNormal, endNormal};
    for (int k = 0; k < 4; ++k) {
        Write(geometry->positions, 4 * index + k, p[k]);
        Write(geometry->normals, 4 * index + k, normals[k]);
    }
    // Writing past the used range takes in the slots between as well, so any that were skipped are
    // drawn with what they hold. Rewriting a used slot leaves the drawn count alone.
    if (index >= usedCount) {
        usedCount = index + 1;
        qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(usedCount) * 6);
    }
    // Each call replaces the bounds outright, whereas SetSegmentRecorded grows them.
    boundCentre = start;
    boundRadius = kSegmentBoundRadius;
    boundMin = {start.x - kSegmentBoundRadius, start.y - kSegmentBoundRadius, start.z - kSegmentBoundRadius};
    boundMax = {start.x + kSegmentBoundRadius, start.y + kSegmentBoundRadius, start.z + kSegmentBoundRadius};
}

void qvQuadArrayModel::SetSegmentRecorded(int index, const qvV3& start, const qvV3& end, const qvV3& startNormal,
                                          const qvV3& endNormal, std::uint32_t startColour, std::uint32_t endColour,
                                          float halfWidth, bool join, const qvTextureTile* tile, QV::Lump* ownerLump) {
    // An index out of range, or a model without geometry, is ignored before anything is written or
    // recorded.
    if (index < 0 || index >= capacity || !geometry) return;
    qvV3 d;
    qv_V3_SubTo(&d, end, start);
    const int v = 4 * index;
    // 1. The start edge: shared with the previous piece when joined.
    qvV3 first, second;
    // Corners 3 and 2 of the previous piece become corners 0 and 1 of this one: piece 3 starts at
    // vertex 12 and reads 11 and 10. The previous piece must therefore be written first. Piece 0,
    // or a failed read, falls back to an edge of its own.
    const bool joined = join && index > 0 && Read(geometry->positions, v - 1, &first) && Read(geometry->positions, v - 2, &second);
    if (!joined) {
        const qvV3 side = SideOf(startNormal, d);
        qv_V3_AddScaledTo(&first, start, side, halfWidth);
        qv_V3_SubScaledTo(&second, start, side, halfWidth);
    }
    ModelRecord::SetArrayVertexPosition(this, v, first, ownerLump);
    ModelRecord::SetArrayVertexPosition(this, v + 1, second, ownerLump);
    // 2. - 4. Start colours, the end edge, end colours and the normals.
    ModelRecord::SetArrayVertexColour(this, v, startColour);
    ModelRecord::SetArrayVertexColour(this, v + 1, startColour);
    const qvV3 sideEnd = SideOf(endNormal, d);
    qvV3 far;
    // Corner 3 lies on the plus side and corner 2 on the minus side, matching corners 0 and 1.
    // Swapping them would twist this piece and any piece joined to it.
    qv_V3_AddScaledTo(&far, end, sideEnd, halfWidth);
    ModelRecord::SetArrayVertexPosition(this, v + 3, far, ownerLump);
    qv_V3_SubScaledTo(&far, end, sideEnd, halfWidth);
    ModelRecord::SetArrayVertexPosition(this, v + 2, far, ownerLump);
    ModelRecord::SetArrayVertexColour(this, v + 2, endColour);
    ModelRecord::SetArrayVertexColour(this, v + 3, endColour);
    ModelRecord::SetArrayVertexNormal(this, v, startNormal);
    ModelRecord::SetArrayVertexNormal(this, v + 1, startNormal);
    ModelRecord::SetArrayVertexNormal(this, v + 3, endNormal);
    ModelRecord::SetArrayVertexNormal(this, v + 2, endNormal);
    // 5. The texture tile, not recorded.
    if (tile) {
        // Without a tile, the quad keeps the texture coordinates it already has.
        for (int k = 0; k < 4; ++k) WriteTexturePairs(*geometry, v + k, tile->corners[k]);
    }
    // 6. The count, not recorded.
    if (index >= usedCount) {
        usedCount = index + 1;
        qv_ArrayModel_SetIndexCount(this, static_cast<std::uint32_t>(usedCount) * 6);
    }
    // 7. The bounds grow just enough to enclose the piece's end sphere.
    const float r = kPieceRadiusPerHalfWidth * halfWidth;
    // Piece 0 starts the bounds afresh, so a strip rewritten from its beginning does not inherit
    // the old extent.
    if (index == 0) {
        boundCentre = end;
        boundRadius = r;
    } else {
        const float reach = qv_V3_Distance(boundCentre, end);
        const float x = r + reach;
        // With radius 2, an end 10 away and r 2, x is 12 and g is 5: the centre moves 5 towards
        // the end and the radius becomes 7. The new sphere spans -2 to 12 along that line,
        // touching the far sides of both spheres. A sphere already large enough is left alone.
        if (boundRadius < x) {
            if (reach > 0.0f) {
                const float g = (x - boundRadius) * 0.5f;
                qvV3 towards;
                qv_V3_SubTo(&towards, end, boundCentre);
                qv_V3_AddScaled(&boundCentre, towards, g / reach);
                boundRadius += g;
            } else {
                // An end on the centre gives no direction to move towards: the sphere grows round it.
                boundRadius = x;
            }
        }
    }
    // The box is always derived from the sphere, so it has to follow every change of centre or
    // radius above.
    boundMin = {boundCentre.x - boundRadius, boundCentre.y - boundRadius, boundCentre.z - boundRadius};
    boundMax = {boundCentre.x + boundRadius, boundCentre.y + boundRadius, boundCentre.z + boundRadius};
}

void qvQuadArrayModel::AssignRandomTiles(int columns, int rows, int firstTile, int tileCount) {
    if (columns < 1 || rows < 1 || tileCount < 1 || firstTile < 0 || !geometry) return;
    // Worked out in 64 bits so that large column and row counts cannot overflow before the range
    // check. A tile range reaching past the sheet changes nothing.
    const std::int64_t tiles = static_cast<std::int64_t>(columns) * rows;
    if (static_cast<std::int64_t>(firstTile) + tileCount > tiles) return;
    QV::CScratchBuffer table(static_cast<std::size_t>(tiles) * sizeof(qvTextureTile));
    auto* tile = static_cast<qvTextureTile*>(table.Data());
    if (!tile) return;
    const float cw = static_cast<float>(columns), rh = static_cast<float>(rows);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            // Tiles are numbered row by row: on a sheet of 4 columns and 2 rows, tile 5 is column
            // 1 of row 1, covering u 0.25 to 0.5 and v 0.5 to 1.
            const float u0 = static_cast<float>(j) / cw, u1 = static_cast<float>(j + 1) / cw;
            const float v0 = static_cast<float>(i) / rh, v1 = static_cast<float>(i + 1) / rh;
            tile[i * columns + j] = {{{u0, v0, 0, 0}, {u1, v0, 0, 0}, {u1, v1, 0, 0}, {u0, v1, 0, 0}}};
        }
    }
    // Covers the whole capacity, not just the used quads, so quads added later already have their
    // tile; AddQuad does not write texture pairs.
    for (int q = 0; q < capacity; ++q) {
        std::int64_t k = 0;
        // Scales a 15-bit random value to the tile range: with 4 tiles, a raw value of 20000 gives
        // 80000 >> 15 = 2. Raw values below 32768 keep k under tileCount. A single tile draws no
        // random number, so the sequence does not advance.
        if (tileCount != 1) k = (static_cast<std::int64_t>(tileCount) * qv_RandomRaw()) >> 15;
        const qvTextureTile& chosen = tile[firstTile + k];
        for (int c = 0; c < 4; ++c) WriteTexturePairs(*geometry, 4 * q + c, chosen.corners[c]);
    }
    table.Release();
}

// Corners 2 and 3 are the piece's end edge. A joined next piece has vertices of its own at the
// same place, so its start colour must be set separately.
void qvQuadArrayModel::SetEndColour(int index, std::uint32_t colour) {
    if (!geometry) return;
    Write(geometry->colours, 4 * index + 2, colour);
    Write(geometry->colours, 4 * index + 3, colour);
}
