// Procedural solids and their lump wrappers.
#include "engine/content/model/qv_ModelSolids.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cmath>

using QV::Material;
using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;

namespace {

// Builds small fixed meshes by writing positions and faces straight into a model's application
// data. A builder asks qv_Model_BeginBuild for exact vertex and face counts, returns null when it
// gets no model, fills both arrays through the helpers below and closes with qv_Model_FinishBuild;
// the prism runs the finalisation itself instead. The Lump methods at the end pass a built model
// on to qv_Lump_CarryingModel. In the closed solids, corners are ordered so that (second - first)
// x (third - first) points outwards, which edits to the face tables have to preserve.
constexpr int kBoxFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {5, 7, 4}, {5, 6, 7}, {4, 3, 0}, {4, 7, 3},
                                  {1, 6, 5}, {1, 2, 6}, {4, 1, 5}, {4, 0, 1}, {3, 6, 2}, {3, 7, 6}};

// Fills vertices 0 to 7 and leaves later ones alone, so the array must already hold at least 8.
// kBoxFaces indexes these corners by number: changing the order here means changing that table
// too.
void SolidBoxVertices(ModelAppData& app, const qvBox& b) {
    const qvV3 corners[8] = {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.min.z},
                             {b.min.x, b.max.y, b.min.z}, {b.min.x, b.min.y, b.max.z}, {b.max.x, b.min.y, b.max.z},
                             {b.max.x, b.max.y, b.max.z}, {b.min.x, b.max.y, b.max.z}};
    for (int i = 0; i < 8; ++i) app.vertices[static_cast<std::size_t>(i)].position = corners[i];
}

// A face's corners and their two texture sets (u, v, u2, v2 per corner).
void SolidSetFace(ModelAppFace& face, const int corners[3], const float uv[12], Material* material, std::uint32_t smoothing) {
    for (int c = 0; c < 3; ++c) face.vertices[c] = corners[c];
    for (int k = 0; k < 12; ++k) face.uv[k] = uv[k];
    face.material = material;
    face.smoothing = smoothing;
}

void SolidSetPositions(ModelAppData& app, const qvV3* points, int count) {
    for (int i = 0; i < count; ++i) app.vertices[static_cast<std::size_t>(i)].position = points[i];
}

}  // namespace

// Returns null only when the build cannot start; the result of the tessellation is deliberately
// not consulted. Tessellation comes before FinishBuild so that the finishing step sees the final
// faces.
Model* qv_Model_CreateBox(const char* name, const qvBox& bounds, std::uint32_t n, Material* material) {
    Model* model = qv_Model_BeginBuild(name, 8, 12);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    SolidBoxVertices(app, bounds);
    // The even and odd faces of a side agree along their shared diagonal. Face 0 (0,2,1) gives
    // vertex 0 (0,0), vertex 2 (1,1) and vertex 1 (0,1); face 1 (0,3,2) gives vertices 0 and 2 the
    // same values and vertex 3 (1,0). This works because kBoxFaces lists the two faces of a side
    // next to each other, each starting at the same vertex.
    static const float kEven[12] = {0, 0, 0, 0, 1, 1, 5, 5, 0, 1, 0, 5};
    static const float kOdd[12] = {0, 0, 0, 0, 1, 0, 5, 0, 1, 1, 5, 5};
    for (int f = 0; f < 12; ++f) SolidSetFace(app.faces[static_cast<std::size_t>(f)], kBoxFaces[f], f % 2 ? kOdd : kEven, material, 0);
    // A box that cannot be tessellated is still a box.
    if (n >= 1) qv_Model_Tessellate(model, n);
    return qv_Model_FinishBuild(model);
}

Model* qv_Model_CreateCube(const char* name, float s) {
    const float h = s * 0.5f;
    return qv_Model_CreateBox(name, {{-h, -h, -h}, {h, h, h}}, 0, nullptr);
}

Model* qv_Model_CreateBrokenBox(Material* material) {
    Model* model = qv_Model_BeginBuild("Broken box", 13, 18);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    SolidBoxVertices(app, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    // The first extra point becomes vertex 8 and repeats the position of vertex 7; vertices 9 to
    // 12 are used by no face.
    const qvV3 extra[5] = {{-0.5f, 0.5f, 0.5f}, {-1.5f, -1.5f, -1.5f}, {1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, -1.5f}, {-1.5f, 1.5f, -1.5f}};
    for (int i = 0; i < 5; ++i) app.vertices[static_cast<std::size_t>(8 + i)].position = extra[i];
    int faces[18][3];
    for (int f = 0; f < 12; ++f) {
        for (int c = 0; c < 3; ++c) faces[f][c] = kBoxFaces[f][c];
    }
    // Face 3 was (5,6,7). With 8 in place of 7 the surface looks unchanged, but its edges no
    // longer share an index with the neighbouring faces.
    faces[3][0] = 5, faces[3][1] = 6, faces[3][2] = 8;
    // These become faces 12 to 17: face 8 reversed, face 9 repeated as it is, faces 10 and 11
    // reversed, then two faces that name one vertex twice and so have no area.
    static const int kFaults[6][3] = {{1, 4, 5}, {4, 0, 1}, {2, 6, 3}, {7, 3, 6}, {0, 1, 0}, {7, 7, 4}};
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 3; ++c) faces[12 + f][c] = kFaults[f][c];
    }
    static const float kEven[12] = {0, 1, -1, 2, 1, 0, 2, -1, 1, 1, 2, 2};
    static const float kOdd[12] = {0, 1, -1, 2, 0, 0, -1, 0, 1, 0, 2, -1};
    for (int f = 0; f < 18; ++f) SolidSetFace(app.faces[static_cast<std::size_t>(f)], faces[f], f % 2 ? kOdd : kEven, material, 0);
    return qv_Model_FinishBuild(model);
}

Model* qv_Model_CreatePyramid(const char* name, Material* material) {
    Model* model = qv_Model_BeginBuild(name, 5, 6);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    const qvV3 points[5] = {{0, 0.25f, 0}, {0, 0, 0.7f}, {-0.3f, 0, 0}, {0, 0, -0.3f}, {0.3f, 0, 0}};
    SolidSetPositions(app, points, 5);
    static const int kFaces[6][3] = {{0, 2, 1}, {3, 2, 0}, {4, 3, 0}, {4, 0, 1}, {1, 2, 4}, {4, 2, 3}};
    for (int f = 0; f < 6; ++f) {
        float uv[12] = {};
        for (int c = 0; c < 3; ++c) {
            const qvV3& p = points[kFaces[f][c]];
            // Texture coordinates are the position seen from above, so the tip at z = 0.7 gets (0,
            // 0.7) and the left corner (-0.3, 0). The second set stays 0.
            uv[c * 4 + 0] = p.x;
            uv[c * 4 + 1] = p.z;
        }
        SolidSetFace(app.faces[static_cast<std::size_t>(f)], kFaces[f], uv, material, 0);
    }
    return qv_Model_FinishBuild(model);
}

// Vertices 0 to 2 form the near triangle and 3 to 5 the same triangle moved by a. With a =
// (0,0,2), b = (0,1,0) and t = 0.5, n is (-1,0,0) and h is (0,0,-1), giving (0.5,0,-1),
// (-0.5,0,-1) and (0,1,-1), with the far end at z = 1.
Model* qv_Model_CreatePrism(const char* name, const qvV3& a, float t, const qvV3& b, Material* material) {
    Model* model = qv_Model_BeginBuild(name, 6, 8);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    qvV3 n = qv_V3_CrossOf(a, b);
    // a and b must be non-zero and not parallel, or the length here is zero and n has no
    // direction.
    qv_V3_ScaleTo(&n, n, 1.0f / std::sqrt(qv_V3_LengthSquared(n)));
    const qvV3 h{-a.x * 0.5f, -a.y * 0.5f, -a.z * 0.5f};
    // t is laid off to both sides of h, so the edge from p0 to p1 is 2t long. A negative t swaps
    // the two points and turns the faces inwards.
    const qvV3 p0{h.x - t * n.x, h.y - t * n.y, h.z - t * n.z};
    const qvV3 p1{h.x + t * n.x, h.y + t * n.y, h.z + t * n.z};
    const qvV3 p2{h.x + b.x, h.y + b.y, h.z + b.z};
    const qvV3 points[6] = {p0, p1, p2, {p0.x + a.x, p0.y + a.y, p0.z + a.z}, {p1.x + a.x, p1.y + a.y, p1.z + a.z},
                            {p2.x + a.x, p2.y + a.y, p2.z + a.z}};
    SolidSetPositions(app, points, 6);
    static const int kFaces[8][3] = {{0, 1, 2}, {3, 5, 4}, {0, 2, 3}, {2, 5, 3}, {1, 4, 2}, {2, 4, 5}, {0, 4, 1}, {0, 3, 4}};
    for (int f = 0; f < 8; ++f) {
        float uv[12] = {};
        // u runs from 0 at the near end to 1 at the far end; v and the second set stay 0.
        for (int c = 0; c < 3; ++c) uv[c * 4] = kFaces[f][c] >= 3 ? 1.0f : 0.0f;
        SolidSetFace(app.faces[static_cast<std::size_t>(f)], kFaces[f], uv, material, 0);
    }
    // The prism keeps its corner colours at 0: no colour refresh, only the finalisation.
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
    return model;
}

Model* qv_Model_CreateFlatArrow(const char* name, Material* material, float s) {
    Model* model = qv_Model_BeginBuild(name, 7, 4);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    // The notch of the tail sits at the origin, its corners reach back to z = -0.2s and the tip
    // lies at z = s. The head starts at vertex 2, inside the outline.
    const qvV3 points[7] = {{0, 0, 0}, {-0.2f * s, 0, -0.2f * s}, {0, 0, 0.8f * s}, {0.2f * s, 0, -0.2f * s},
                            {-0.15f * s, 0, 0.7f * s}, {0.15f * s, 0, 0.7f * s}, {0, 0, s}};
    SolidSetPositions(app, points, 7);
    static const int kFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 4, 6}, {2, 6, 5}};
    static const float kNoUV[12] = {};
    // The four faces turn towards +Y and there is no underside. They share smoothing value 1,
    // where the other solids here use 0.
    for (int f = 0; f < 4; ++f) SolidSetFace(app.faces[static_cast<std::size_t>(f)], kFaces[f], kNoUV, material, 1);
    return qv_Model_FinishBuild(model);
}

namespace QV {

Lump* Lump::CreateBox(const char* text, const qvBox& bounds, std::uint32_t n, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateBox(text, bounds, n, material), material);
}

// Builds the box directly, without a name or material, and matches qv_Model_CreateCube in size: s
// = 2 spans -1 to 1 on each axis.
Lump* Lump::CreateCube(float s) {
    const float h = s * 0.5f;
    return qv_Lump_CarryingModel(nullptr, qv_Model_CreateBox(nullptr, {{-h, -h, -h}, {h, h, h}}, 0, nullptr), nullptr);
}

Lump* Lump::CreateDiamond(const char* text, Material* material, float width, float height, float depth) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateDiamond(text, material, width, height, depth), material);
}

Lump* Lump::CreatePyramid(const char* text, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreatePyramid(text, material), material);
}

Lump* Lump::CreatePrism(const char* text, const qvV3& a, float t, const qvV3& b, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreatePrism(text, a, t, b, material), material);
}

Lump* Lump::CreateFlatArrow(const char* text, Material* material, float s) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateFlatArrow(text, material, s), material);
}

}  // namespace QV
