// Array models: models whose geometry is a fixed number of independent triangles (qvTriArrayModel) or
// quads (qvQuadArrayModel) that the engine rewrites at run time. They carry the engine's decals: projected
// marks on triangle arrays (qv_DecalPools.h), scattered splats and trails on quad arrays
// (qv_TrailDecal.h). Each is created once with all its vertices; its render streams (positions, normals,
// colours, both texture sets) are then overwritten in place and the number of indices drawn raised or
// lowered, so placing a decal never builds a model. Every edit can be recorded for the action replay
// (ModelRecord).
//
// Layout. Triangle t owns vertices 3t .. 3t + 2. Quad q owns vertices 4q .. 4q + 3 in order round its
// outline and is drawn as the triangles (4q, 4q + 1, 4q + 2) and (4q, 4q + 2, 4q + 3), so that every quad
// the writers lay out round its outline is drawn whole; texture tiles follow the same corner order. The
// placeholder geometry of a fresh model gives each source vertex exactly one render vertex, in the same
// order, so render vertex i is element vertex i.
//
// Counts. capacity is the number of elements the geometry holds, usedCount those written so far; the
// number drawn is the first part's index count (qv_ArrayModel_GetIndexCount): 3 per triangle, 6 per quad.
// A fresh quad array draws 3 indices (one placeholder triangle, parked out of sight at z = 9999).
//
// A model holds at most kArrayModelMaxTriangles triangles or kArrayModelMaxQuads quads, so that all of
// it is one part of 16-bit indices.
//
// Threads: a model is edited by one thread at a time (its owner's); the renderer reads it after the
// edit's flush.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/decal/qv_ModelRecord.h"

#include <cstdint>

namespace QV {
class Lump;
class ModelContext;
}  // namespace QV

inline constexpr int kArrayModelMaxTriangles = 5461;
inline constexpr int kArrayModelMaxQuads = 2730;
// Where the placeholder quads are parked.
inline constexpr float kQuadArrayParkedZ = 9999.0f;

// A texture tile: four corners in vertex order, each first set (u, v) then second set (u, v).
struct qvTextureTile {
    float corners[4][4];
};

// The number of indices the model's first part draws (0 without a part), and setting it (a multiple of 3;
// the rest is dropped). The first part's first drawn triangle (its "part word") likewise.
std::uint32_t qv_ArrayModel_GetIndexCount(const QV::Model* model);
void qv_ArrayModel_SetIndexCount(QV::Model* model, std::uint32_t count);
std::uint32_t qv_ArrayModel_GetPartWord(const QV::Model* model);
void qv_ArrayModel_SetPartWord(QV::Model* model, std::uint32_t value);

// Refreshes the GPU side after edits: when the model has pending packed vertices, every vertex is packed
// into them again (and marked for upload); then, when the geometry carries kModelGeometry_Rebuild, the
// render buffers are rebuilt through the render hooks and the flag is cleared when that succeeds (a failed
// rebuild keeps it, so the next refresh retries). 0, or the rebuild's error.
int qv_Model_FlushEdits(QV::Model* model);

// What both array models share: their bases, the counters, the lump they are attached to (for the
// replay's dirty marks), the resets, and the refusal of a plain duplication.
class qvArrayModel : public QV::Model, public ModelRecord {
public:
    ~qvArrayModel() override;

    // A plain duplication never runs on an array model: Clone is the copy.
    bool DuplicateFrom(QV::Model* source, const QV::ModelContext* context, std::uint32_t finaliseFlags) override;
    void OnAttach(QV::Lump* lump) override;
    void OnDetach(QV::Lump* lump) override;

    // Index count and usedCount 0; usedCount n with index count 0.
    void Reset();
    void SetUsedCount(int n);

    std::int32_t capacity = 0;
    std::int32_t usedCount = 0;

protected:
    qvArrayModel();
    // False (last error 30) for a count outside 1 .. most or a model already initialised.
    bool CountFits(int count, int most) const;
    // The common end of Initialise: the name when the model has none, the finalisation, the index count.
    void FinishInitialise(const char* defaultName, std::uint32_t indexCount);
    // The copy's common part: the base duplication with every pass but 0x40, then the counters, the edited
    // render streams, bounds and pending packed vertices (its own copy). False when memory runs out.
    bool CopyArrayFrom(qvArrayModel* source, const QV::ModelContext* context);
};

class qvTriArrayModel : public qvArrayModel {
public:
    qvTriArrayModel();
    ~qvTriArrayModel() override;

    // count triangles of placeholder geometry: triangle t at (2t, 0, 0), (2t + 1, 0, 0), (2t, 1, 0) with
    // texture coordinates (0, 0), (1, 0), (1, 1) and no material; named "qvTriArrayModel - qvDecal" when
    // it has no name; finalised; nothing drawn. False (last error 30) for a count outside 1 ..
    // kArrayModelMaxTriangles or a model already initialised, 14 when memory runs out.
    bool Initialise(int count, const QV::ModelContext* context);

    // A new triangle array of the same name that is a copy of this one: geometry, counters, index count
    // and pending packed vertices (its own copy). The options are not used. Null (last error 14) when
    // memory runs out.
    QV::Model* Clone(const QV::ModelContext* context, std::uint32_t options) override;
    // Makes this fresh model a copy of source (Clone's work); the index count follows usedCount.
    bool CopyFrom(qvTriArrayModel* source, const QV::ModelContext* context);

    // Writes triangle usedCount: corners (three positions) and, per corner, first u, v and second u, v
    // (each set the geometry has); raises usedCount and the index count with it. -1 (nothing changed) when
    // the model is full, else the triangle's index.
    int AppendTriangle(const qvV3 corners[3], const float uvs[3][4]);
    // Triangles drawn (index count / 3), those left (capacity less that), and setting both counters.
    int GetTriangleCount() const;
    int GetFreeTriangles() const;
    void SetTriangleCount(int n);
    void ResetTriangleCount() { SetTriangleCount(0); }
};

class qvQuadArrayModel : public qvArrayModel {
public:
    qvQuadArrayModel();
    ~qvQuadArrayModel() override;

    // count quads of placeholder geometry parked at z = 9999 (quad q at x 2q .. 2q + 1, y 0 .. 1, texture
    // coordinates round its outline from (0, 0)); named "qvQuadArrayModel - qvDecal" when it has no name;
    // finalised; the index count 3. Failures as for the triangle array (kArrayModelMaxQuads).
    bool Initialise(int count, const QV::ModelContext* context);

    QV::Model* Clone(const QV::ModelContext* context, std::uint32_t options) override;
    // As the triangle array's; the index count is the source's.
    bool CopyFrom(qvQuadArrayModel* source, const QV::ModelContext* context);
    // usedCount x 2.
    int GetFaceCount() const override;

    // Writes quad usedCount round its outline: centre + a, centre + b, centre - a, centre - b, all with
    // the normal; raises usedCount and the index count. -1 (nothing changed) when full, else the quad.
    int AddQuadAround(const qvV3& centre, const qvV3& axisA, const qvV3& axisB, const qvV3& normal);
    // The same with the four positions given in vertex order.
    int AddQuad(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p3, const qvV3& normal);
    // Quad index as a strip piece from start to end, half the width wide (vertices 0 and 1 across the
    // start, 3 and 2 across the end, the side direction normal x (end - start), (1, 0, 0) where that
    // vanishes), not recorded; usedCount (and the index count) raised to index + 1 when below; the
    // bounds a sphere of radius 50 round start. Nothing for an index outside the model.
    void SetSegment(int index, const qvV3& start, const qvV3& end, const qvV3& startNormal, const qvV3& endNormal,
                    float halfWidth);
    // The strip piece of a trail, every position, colour and normal written through the recording
    // setters (with the owner lump for positions). With join, vertices 0 and 1 take the previous quad's
    // vertices 3 and 2. With a tile, each vertex gets its texture pairs (not recorded). usedCount (and the
    // index count) raised to index + 1 when below. Bounds: for index 0 the sphere round end of radius
    // 1.41 x halfWidth; later pieces grow the sphere just enough to enclose theirs. Nothing for an index
    // outside the model.
    void SetSegmentRecorded(int index, const qvV3& start, const qvV3& end, const qvV3& startNormal, const qvV3& endNormal,
                            std::uint32_t startColour, std::uint32_t endColour, float halfWidth, bool join,
                            const qvTextureTile* tile, QV::Lump* ownerLump);
    // Every quad of the model gets both texture pairs of a tile of a columns x rows atlas (tiles numbered
    // row by row), firstTile + a random index below tileCount drawn from the engine's generator (none drawn
    // for tileCount 1). Nothing when the tiles asked for lie outside the atlas.
    void AssignRandomTiles(int columns, int rows, int firstTile, int tileCount);
    // The colour of the far end of a strip piece (vertices 4 index + 2 and + 3).
    void SetEndColour(int index, std::uint32_t colour);

private:
    // Writes the four positions and the normal of quad index.
    void WriteQuad(int index, const qvV3 points[4], const qvV3& normal);
};
