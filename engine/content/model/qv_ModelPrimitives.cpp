// Procedural models (diamond, sphere, card, half-space card, capsule, cone), the tessellation that grows the
// sphere, and their lump wrappers.
#include "engine/content/model/qv_ModelPrimitives.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Builders here follow one path: qv_Model_BeginBuild allocates a model with fixed vertex and face
// counts, the builder fills in positions, face indices and per-corner texture data, and
// qv_Model_FinishBuild colours the faces and finalises. Texture data lives in the faces rather
// than the vertices, so corners meeting at one vertex may differ and welding loses none of it. The
// sphere is a diamond that is tessellated, pushed out to unit length, mapped and then scaled. A
// builder that fails sets the last error and returns null. The lump wrappers pass the finished
// model to qv_Lump_CarryingModel, which gives the builder's reference up to the lump.
constexpr float kPrimitiveTiny = kQvEpsilon;
constexpr float kPrimitivePi = 3.1415927f;
constexpr float kPrimitiveHalfPi = 1.5707964f;
// More capsule segments than this would overflow the 32-bit vertex and face counts.
constexpr int kTicTacMaxSegments = 30000;
// Fans, rings, cylinders and cones of more segments would overflow their 32-bit counts.
constexpr int kFanMaxSegments = (INT_MAX - 4) / 4;
// The highlight arrow's shaft and head go round in this many steps.
constexpr int kHighlightArrowSegments = 7;

// Texture data of a vertex while tessellating: both coordinate sets.
struct TexelData {
    // Same order as a corner's block in ModelAppFace::uv: first set u, v, then second set u, v.
    // The struct is copied to and from the face with memcpy, so it must stay exactly four floats.
    float uv[4];
};

// At t = 0 this gives a exactly, but at t = 1 the sum a + (b - a) can round away from b. Callers
// that need the far end exactly store it themselves, as the tessellation does.
qvV3 LerpV3(const qvV3& a, const qvV3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

TexelData LerpTexel(const TexelData& a, const TexelData& b, float t) {
    TexelData out;
    for (int i = 0; i < 4; ++i) out.uv[i] = a.uv[i] + (b.uv[i] - a.uv[i]) * t;
    return out;
}

TexelData CornerTexel(const QV::ModelAppFace& face, int corner) {
    TexelData out;
    std::memcpy(out.uv, face.uv + corner * 4, sizeof out.uv);
    return out;
}

// A face keeps twelve floats of texture data, four per corner, so corner 2 starts at uv[8]. Both
// sets are written, hence the explicit zeros from shapes without a second mapping.
void SetCorner(QV::ModelAppFace& face, int corner, int vertex, float u, float v, float u2, float v2) {
    face.vertices[corner] = vertex;
    float* uv = face.uv + corner * 4;
    uv[0] = u;
    uv[1] = v;
    uv[2] = u2;
    uv[3] = v2;
}

QV::Model* FinishPrimitive(QV::Model* model) { return qv_Model_FinishBuild(model); }
QV::Model* NewPrimitive(const char* name, int vertexCount, int faceCount) { return qv_Model_BeginBuild(name, vertexCount, faceCount); }

// The angle of (a, z) about the Y axis as the sphere's texture mapping measures it, in -pi .. pi.
float AxisAngle(float a, float z) {
    // Guards the division: a z that is negligible against a, or both being zero, goes to the fixed
    // quarter-turn answer below.
    if (std::fabs(z) > std::fabs(a) * kQvEpsilonSquared) {
        float angle = qv_ATan(a / z);
        // The arctangent covers just the half circle with positive z, so a negative z moves the
        // result by half a turn towards the proper side. For a = 1, z = -1 it gives -45 degrees,
        // corrected to 135; for a = -1, z = -1 it gives 45, corrected to -135.
        if (z < 0.0f) angle = angle > 0.0f ? angle - kPrimitivePi : angle + kPrimitivePi;
        return angle;
    }
    // Equal signs give plus a quarter turn, differing signs minus, with zero counted as positive.
    // A point on the axis (0, 0) therefore gets +90 degrees, which AngleToUnit turns into 0.75.
    return ((a >= 0.0f) != (z >= 0.0f)) ? -kPrimitiveHalfPi : kPrimitiveHalfPi;
}

// Radians to degrees, then to turns, then shifted by half: -pi becomes 0, zero becomes 0.5 and pi
// becomes 1.
float AngleToUnit(float angle) { return angle * 57.29578f * 0.0027777778f + 0.5f; }

// Brings the three corners of a face onto one side of the texture seam: whenever two corners lie more than
// half the texture apart, the smaller value is raised by one. The pairs are taken A-B, B-C, A-C.
void RepairSeam(QV::ModelAppFace& face) {
    // p and q refer into the face, so a later pair sees what an earlier one raised. With u values
    // 0.05, 0.95, 0.1 the pair 0-1 lifts the first to 1.05, 1-2 lifts the third to 1.1, and 0-2
    // then finds nothing to do. Results may exceed 1, so the mapping counts on a repeating
    // texture. One call cannot raise both values: after the first raise the gap is below a half.
    const auto pair = [&face](int first, int second, int axis) {
        float& p = face.uv[first * 4 + axis];
        float& q = face.uv[second * 4 + axis];
        if (p - q > 0.5f) q += 1.0f;
        if (q - p > 0.5f) p += 1.0f;
    };
    pair(0, 1, 0);
    pair(0, 1, 1);
    pair(1, 2, 0);
    pair(1, 2, 1);
    pair(0, 2, 0);
    pair(0, 2, 1);
}

// The flat mapping of a cap's rim vertex: its direction in the XZ plane, +Z for a vertex on the axis.
void RimDirection(const qvV3& p, float* x, float* z) {
    const float length = std::sqrt(p.x * p.x + p.z * p.z);
    // A zero radius puts the rim on the axis, where dividing by the length would give NaN texture
    // coordinates.
    if (length < 1.1920929e-7f) {
        *x = 0.0f;
        *z = 1.0f;
        return;
    }
    *x = p.x / length;
    *z = p.z / length;
}

// A new model of a shape of n segments round its axis; null (last error 30) for fewer than 1 segment or
// more than the counts can hold.
QV::Model* NewSegmented(const char* name, int n, int vertexCount, int faceCount) {
    // The upper limit leaves room for the largest user, the cylinder, with 4n faces and 2n + 4
    // vertices.
    if (n < 1 || n > kFanMaxSegments) {
        qv_Error_Set(30);
        return nullptr;
    }
    // May still be null, with last error 14 from qv_Model_BeginBuild, so callers test the result
    // in either case.
    return NewPrimitive(name, vertexCount, faceCount);
}

// The faces 0 .. 2n - 1 of a band between the vertex pairs (2k, 2k + 1), k = 0 .. n: for each step d = 2i + 2
// the faces (d - 2, d - 1, d) and (d, d - 1, d + 1), smoothing group 1, each corner with its vertex's
// texture data.
void WriteBandFaces(QV::ModelAppData& app, const std::vector<TexelData>& texels, int n, QV::Material* material) {
    for (int i = 0; i < n; ++i) {
        // d is the first vertex of the step's far pair. Step 0 gives the faces (0, 1, 2) and (2,
        // 1, 3): the second runs the shared edge 1-2 the other way, which makes both wind alike.
        // The last step reads vertex and texel 2n + 1, so both arrays need at least 2n + 2
        // entries.
        const int d = 2 * i + 2;
        const int faces[2][3] = {{d - 2, d - 1, d}, {d, d - 1, d + 1}};
        for (int f = 0; f < 2; ++f) {
            QV::ModelAppFace& face = app.faces[static_cast<std::size_t>(2 * i + f)];
            for (int corner = 0; corner < 3; ++corner) {
                const TexelData& texel = texels[static_cast<std::size_t>(faces[f][corner])];
                SetCorner(face, corner, faces[f][corner], texel.uv[0], texel.uv[1], texel.uv[2], texel.uv[3]);
            }
            face.material = material;
            face.smoothing = 1;
        }
    }
}

// Writes the capsule's vertex positions (and, for a new model, their texture data) for c segments.
void WriteTicTacVertices(QV::ModelAppData& app, int c, float radius, float hi, float lo, std::vector<TexelData>* texels) {
    // The cap angle uses the same step as the angle round the axis, so c / 2 steps span half a
    // turn when c is even.
    const int rows = c / 2;
    // Number of vertices in one half: c + 1 lines round the axis of rows + 1 vertices each. The
    // second half repeats the layout from this offset, and the face loop of qv_Model_CreateTicTac
    // counts on exactly this order.
    const int half = (c + 1) * (rows + 1);
    const float step = 360.0f / static_cast<float>(c);
    for (int i = 0; i <= c; ++i) {
        const float phi = static_cast<float>(i) * step * kQvDegToRad;
        const float cosPhi = std::cos(phi);
        const float sinPhi = std::sin(phi);
        for (int j = 0; j <= rows; ++j) {
            // Row 0 is the pole, where the ring radius is zero. With c = 16 the step is 22.5
            // degrees and row 4 reaches 90, the rim where the cap meets the straight wall.
            const float theta = static_cast<float>(j) * step * kQvDegToRad;
            const float along = radius * std::cos(theta);
            const float ring = radius * std::sin(theta);
            const int index = i * (rows + 1) + j;
            // The capsule lies along X: this half bulges past hi and the mirrored one past lo, so
            // the whole length is hi - lo plus twice the radius.
            app.vertices[static_cast<std::size_t>(index)].position = {along + hi, ring * cosPhi, ring * sinPhi};
            app.vertices[static_cast<std::size_t>(half + index)].position = {lo - along, ring * cosPhi, ring * sinPhi};
            // Null when an existing model is reshaped: its faces already hold their texture data,
            // which does not depend on the radius or the ends.
            if (texels) {
                const float u = static_cast<float>(j) * 0.5f / static_cast<float>(c);
                const float v = static_cast<float>(i) / static_cast<float>(c);
                (*texels)[static_cast<std::size_t>(index)] = {{u, v, 0.0f, 0.0f}};
                (*texels)[static_cast<std::size_t>(half + index)] = {{1.0f - u, v, 0.0f, 0.0f}};
            }
        }
    }
}

}  // namespace

using QV::Material;
using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelAppVertex;

// The caller owns the returned reference and must pass the model on or release it. Null, with last
// error 14, when it could not be created.
Model* qv_Model_BeginBuild(const char* name, int vertexCount, int faceCount) {
    const QV::LumpContext context;
    Model* model = qv_Model_Create(vertexCount, faceCount, &context, name, 0);
    if (!model) qv_Error_Set(14);
    return model;
}

// Call this last, once positions, indices, materials and smoothing are in place, because the
// colours and the finalised data are derived from them. A null model passes through as null.
Model* qv_Model_FinishBuild(Model* model) {
    if (!model) return nullptr;
    qv_Model_SetFaceColoursFromMaterials(model);
    // The finalisation's result is not the builder's: a built model is returned as it is.
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
    return model;
}

// Cuts each face into m * m smaller ones, m = n + 1, by laying rows of points from corner 0
// towards the edge 1-2. For n = 1 a face gets 6 vertices and 4 faces. Points are built per face
// without sharing, and the weld at the end joins neighbours. New arrays are filled on the side and
// moved in once complete, so an error return leaves the model as it was. The model is not
// finalised here; builders do that afterwards.
int qv_Model_Tessellate(Model* model, std::uint32_t n) {
    if (!model) return 72;
    if (!model->appData) return 76;
    ModelAppData& app = *model->appData;
    const std::size_t faceCount = app.faces.size();
    const std::size_t m = static_cast<std::size_t>(n) + 1;
    const std::size_t perFaceVertices = (m + 1) * (m + 2) / 2;
    // The counts of the new arrays must stay within the 32-bit counts (and their products within size_t).
    constexpr std::size_t kCountLimit = 0x7FFFFFFF;
    // Dividing the limit rather than multiplying the counts keeps the test itself from
    // overflowing. For the diamond's 8 faces the limit per face is 268435455, so m may be at most
    // 16383, since 16384 squared is one more than that. The bound on m comes first and keeps m * m
    // in range.
    if (m > 0xFFFF || (faceCount != 0 && (m * m > kCountLimit / faceCount || perFaceVertices > kCountLimit / faceCount))) {
        return 30;
    }
    // A face naming a vertex the model lacks (a damaged file) has no corners to cut: nothing is changed.
    for (const ModelAppFace& face : app.faces) {
        for (const std::int32_t v : face.vertices) {
            if (v < 0 || v >= app.VertexCount()) return 30;
        }
    }
    std::vector<ModelAppVertex> vertices;
    std::vector<ModelAppFace> faces;
    try {
        vertices.assign(faceCount * perFaceVertices, ModelAppVertex{});
        faces.assign(faceCount * m * m, ModelAppFace{});
    } catch (const std::bad_alloc&) {
        return 14;
    }
    // Runs parallel to vertices: texel i belongs to new vertex i. It is read by that index further
    // down, so it holds good just until the weld renumbers the vertices.
    QV::CScratchBuffer texelBlock(vertices.size() * sizeof(TexelData));
    auto* texels = static_cast<TexelData*>(texelBlock.Data());
    // A model without faces asks for zero bytes, and a null block is then no failure.
    if (!texels && !vertices.empty()) return 14;

    const float rowStep = 1.0f / static_cast<float>(m);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const ModelAppFace& source = app.faces[f];
        const qvV3 p[3] = {app.vertices[static_cast<std::size_t>(source.vertices[0])].position,
                           app.vertices[static_cast<std::size_t>(source.vertices[1])].position,
                           app.vertices[static_cast<std::size_t>(source.vertices[2])].position};
        const TexelData c[3] = {CornerTexel(source, 0), CornerTexel(source, 1), CornerTexel(source, 2)};
        // First vertex of this face's block. Row r begins at k + r(r + 1) / 2 and holds r + 1
        // vertices, row 0 being corner 0 and row m the edge from corner 1 to corner 2.
        const std::size_t k = f * perFaceVertices;
        ModelAppFace* out = &faces[f * m * m];
        std::size_t written = 0;
        // Copying the whole source face hands material, smoothing and other per-face data to the
        // pieces; the vertex indices and texture data are overwritten afterwards.
        for (std::size_t i = 0; i < m * m; ++i) out[i] = source;
        // Row r emits 2r + 1 faces, so rows 0 to m - 1 fill the m * m slots exactly; for m = 3
        // that is 1 + 3 + 5 = 9.
        const auto emit = [&](std::size_t a, std::size_t b, std::size_t d) {
            ModelAppFace& face = out[written++];
            face.vertices[0] = static_cast<std::int32_t>(a);
            face.vertices[1] = static_cast<std::int32_t>(b);
            face.vertices[2] = static_cast<std::int32_t>(d);
        };

        vertices[k].position = p[0];
        texels[k] = c[0];
        // The first triangle names vertices of row 1, which are positioned later. Faces store
        // indices alone at this stage, so that order is harmless. With n = 0 this is the one face
        // emitted and the source triangle is reproduced.
        emit(k, k + 1, k + 2);
        for (std::size_t r = 1; r < m; ++r) {
            const float s = static_cast<float>(r) * rowStep;
            const qvV3 a = LerpV3(p[0], p[1], s);
            const qvV3 b = LerpV3(p[0], p[2], s);
            const TexelData ca = LerpTexel(c[0], c[1], s);
            const TexelData cb = LerpTexel(c[0], c[2], s);
            const std::size_t l0 = k + r * (r + 1) / 2;
            // r starts at 1 in this loop, so the division is always defined; row 0 was written by
            // hand above.
            const float step = 1.0f / static_cast<float>(r);
            for (std::size_t q = 0; q < r; ++q) {
                const float t = static_cast<float>(q) * step;
                vertices[l0 + q].position = LerpV3(a, b, t);
                texels[l0 + q] = LerpTexel(ca, cb, t);
            }
            // The row's end is stored directly rather than interpolated at t = 1, avoiding a
            // rounding error on an edge that a neighbouring face builds as well.
            vertices[l0 + r].position = b;
            texels[l0 + r] = cb;
            // Start of the next row. Between two rows each step q adds a triangle pointing to
            // corner 0 and an inverted one beside it; the triangle after the loop closes the row
            // at its far end.
            const std::size_t next = l0 + r + 1;
            for (std::size_t q = 0; q < r; ++q) {
                emit(l0 + q, next + q, next + q + 1);
                emit(l0 + q, next + q + 1, l0 + q + 1);
            }
            emit(l0 + r, next + r, next + r + 1);
        }
        // The last row is laid straight between corners 1 and 2, because m * rowStep need not be
        // exactly 1. Both corners therefore come out unchanged.
        const std::size_t last = k + m * (m + 1) / 2;
        for (std::size_t o = 0; o < m; ++o) {
            const float t = static_cast<float>(o) * rowStep;
            vertices[last + o].position = LerpV3(p[1], p[2], t);
            texels[last + o] = LerpTexel(c[1], c[2], t);
        }
        vertices[last + m].position = p[2];
        texels[last + m] = c[2];
    }
    // Texture data must reach the faces before the weld: afterwards vertex numbers no longer match
    // the texel block.
    for (ModelAppFace& face : faces) {
        for (int corner = 0; corner < 3; ++corner) {
            std::memcpy(face.uv + corner * 4, texels[static_cast<std::size_t>(face.vertices[corner])].uv, sizeof(TexelData));
        }
    }
    texelBlock.Release();
    app.vertices = std::move(vertices);
    app.faces = std::move(faces);
    // Merges the points that neighbouring faces built separately along shared edges. Corners keep
    // their own texture data, so a seam in the mapping survives.
    qv_Model_WeldVertices(model);
    return 0;
}

Model* qv_Model_CreateDiamond(const char* name, Material* material, float width, float height, float depth) {
    Model* model = NewPrimitive(name, 6, 8);
    if (!model) return nullptr;
    const float hx = width * 0.5f, hy = height * 0.5f, hz = depth * 0.5f;
    const qvV3 points[6] = {{0, hy, 0}, {-hx, 0, -hz}, {hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, hz}, {0, -hy, 0}};
    // Four faces round the top vertex 0, four round the bottom vertex 5. The corner order makes
    // the cross product of edges 0-1 and 0-2 point outwards; changing it turns a face inside out.
    static const int kDiamondFaces[8][3] = {{0, 2, 1}, {0, 4, 2}, {0, 3, 4}, {0, 1, 3},
                                            {5, 1, 2}, {5, 2, 4}, {5, 4, 3}, {5, 3, 1}};
    ModelAppData& app = *model->appData;
    for (int i = 0; i < 6; ++i) app.vertices[static_cast<std::size_t>(i)].position = points[i];
    for (int f = 0; f < 8; ++f) {
        ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        SetCorner(face, 0, kDiamondFaces[f][0], 0.5f, 0.0f, -5.0f, -2.0f);
        SetCorner(face, 1, kDiamondFaces[f][1], 1.0f, 1.0f, 5.0f, 5.0f);
        SetCorner(face, 2, kDiamondFaces[f][2], 0.0f, 1.0f, 0.0f, 5.0f);
        face.material = material;
        face.smoothing = 0;
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateSphere(const char* name, std::uint32_t n, float radius) {
    // The size 10 is arbitrary for the result, since the vertices are normalised below. It does
    // mean that the weld during tessellation works at the same scale for any requested radius.
    Model* model = qv_Model_CreateDiamond(name, nullptr, 10.0f, 10.0f, 10.0f);
    if (n >= 1) {
        // A null model from the diamond builder is let through: the tessellation answers 72, which
        // becomes the last error. With n = 0 the null test below handles it and sets 14.
        if (const int result = qv_Model_Tessellate(model, n)) {
            qv_Error_Set(result);
            if (model) model->Release();
            return nullptr;
        }
    }
    if (!model) {
        qv_Error_Set(14);
        return nullptr;
    }
    qv_Model_SetName(model, name);
    ModelAppData& app = *model->appData;
    for (ModelAppVertex& vertex : app.vertices) {
        qvV3& p = vertex.position;
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Pushes the point out to the unit sphere; the fallback to +Z avoids dividing by zero at
        // the centre.
        p = length < kPrimitiveTiny ? qvV3{0, 0, 1} : qvV3{p.x / length, p.y / length, p.z / length};
    }
    for (ModelAppFace& face : app.faces) {
        face.smoothing = 1;
        for (int corner = 0; corner < 3; ++corner) {
            const qvV3& p = app.vertices[static_cast<std::size_t>(face.vertices[corner])].position;
            // u comes from the direction in the XZ plane and v from the one in the YZ plane. Both
            // are taken per corner, so RepairSeam can shift one face's values without touching its
            // neighbours.
            face.uv[corner * 4 + 0] = AngleToUnit(AxisAngle(p.x, p.z));
            face.uv[corner * 4 + 1] = AngleToUnit(AxisAngle(p.y, p.z));
        }
        RepairSeam(face);
    }
    for (ModelAppVertex& vertex : app.vertices) {
        // Scaling comes after the mapping, so that even a tiny or zero radius gets proper texture
        // angles.
        vertex.position = {vertex.position.x * radius, vertex.position.y * radius, vertex.position.z * radius};
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateQuad(const char* name, std::uint32_t n, float repeat, float width, float depth, Material* material) {
    Model* model = NewPrimitive(name, 4, 2);
    if (!model) return nullptr;
    const float hw = width * 0.5f, hd = depth * 0.5f;
    ModelAppData& app = *model->appData;
    app.vertices[0].position = {-hw, 0, hd};
    app.vertices[1].position = {hw, 0, hd};
    app.vertices[2].position = {hw, 0, -hd};
    app.vertices[3].position = {-hw, 0, -hd};
    // Pulls the mapping in from the texture's border by t on both sides: with t = 0.01 and repeat
    // = 3 the coordinates run from 0.01 to 2.99. The second set is twice the first.
    const float t = qv_Material_HalfTexel(material);
    const float r = repeat - t;
    static const int kQuadFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const float corners[2][3][2] = {{{t, t}, {r, t}, {r, r}}, {{t, t}, {r, r}, {t, r}}};
    for (int f = 0; f < 2; ++f) {
        ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        for (int corner = 0; corner < 3; ++corner) {
            const float u = corners[f][corner][0], v = corners[f][corner][1];
            SetCorner(face, corner, kQuadFaces[f][corner], u, v, u * 2.0f, v * 2.0f);
        }
        face.material = material;
        face.smoothing = 1;
    }
    // Cutting happens before finalising, so that finalised data describes the fine mesh. The new
    // points take their texture data from the corners set above.
    if (n >= 1) {
        if (const int result = qv_Model_Tessellate(model, n)) {
            qv_Error_Set(result);
            model->Release();
            return nullptr;
        }
    }
    return FinishPrimitive(model);
}

namespace {

// The two cards: vertices 0 to 3 at top left, top right, bottom right and bottom left in z = 0, from
// the top edge's height down to the bottom edge's.
Model* CardBetween(const char* name, Material* material, float width, float top, float bottom, const float cornerUV[8]) {
    // cornerUV must hold eight floats, a u, v pair for vertices 0 to 3 in that order. Vertices 0
    // and 2 belong to both faces and use the same pair in each. The second set ignores cornerUV
    // and runs from 0 to 5 across the card.
    Model* model = NewPrimitive(name, 4, 2);
    if (!model) return nullptr;
    const float hw = width * 0.5f;
    ModelAppData& app = *model->appData;
    app.vertices[0].position = {-hw, top, 0};
    app.vertices[1].position = {hw, top, 0};
    app.vertices[2].position = {hw, bottom, 0};
    app.vertices[3].position = {-hw, bottom, 0};
    static const int kCardFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    static const float kCardSecondSet[2][3][2] = {{{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 5}, {0, 5}}};
    for (int f = 0; f < 2; ++f) {
        ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        for (int corner = 0; corner < 3; ++corner) {
            const int vertex = kCardFaces[f][corner];
            SetCorner(face, corner, vertex, cornerUV[vertex * 2], cornerUV[vertex * 2 + 1], kCardSecondSet[f][corner][0],
                      kCardSecondSet[f][corner][1]);
            face.colours[corner] = 0xFFFFFFFFu;
        }
        face.material = material;
        face.smoothing = 0;
    }
    return FinishPrimitive(model);
}

}  // namespace

Model* qv_Model_CreateCard(const char* name, Material* material, float width, float height, const float cornerUV[8]) {
    return CardBetween(name, material, width, height * 0.5f, -height * 0.5f, cornerUV);
}

Model* qv_Model_CreateStandingCard(const char* name, Material* material, float width, float height, const float cornerUV[8]) {
    // Keeps the bottom edge at y = 0, so the lump's origin is at the card's foot instead of its
    // middle.
    return CardBetween(name, material, width, height, 0.0f, cornerUV);
}

Model* qv_Model_CreateHalfSpace() {
    static const float kHalfSpaceUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    return qv_Model_CreateCard("half_space", nullptr, 5.0f, 5.0f, kHalfSpaceUV);
}

Model* qv_Model_CreateDisc(const char* name, int n, float radius, Material* material) {
    Model* model = NewSegmented(name, n, n + 2, n);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    app.vertices[0].position = {0, 0, 0};
    const float step = 360.0f / static_cast<float>(n);
    float angle = 360.0f;
    // Lays n + 1 rim points, the last falling on the first again up to rounding, so that the final
    // face can use i + 2 without wrapping round.
    for (int k = 1; k <= n + 1; ++k) {
        const float a = angle * kQvDegToRad;
        app.vertices[static_cast<std::size_t>(k)].position = {std::sin(a) * radius, 0.0f, std::cos(a) * radius};
        angle -= step;
    }
    // Every face shows the same triangle of the texture, inset by 1/64 from its edges.
    for (int i = 0; i < n; ++i) {
        ModelAppFace& face = app.faces[static_cast<std::size_t>(i)];
        SetCorner(face, 0, 0, 0.5f, 0.984375f, 0.0f, 0.0f);
        // The rim angle falls with the index, so i + 2 comes before i + 1 to make the face look
        // towards +Y.
        SetCorner(face, 1, i + 2, 0.015625f, 0.015625f, 0.0f, 0.0f);
        SetCorner(face, 2, i + 1, 0.984375f, 0.015625f, 0.0f, 0.0f);
        face.material = material;
        face.smoothing = 1;
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateRing(const char* name, int n, float radiusA, float radiusB, Material* material) {
    Model* model = NewSegmented(name, n, 2 * n + 2, 2 * n);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    const float t = qv_Material_HalfTexel(material);
    std::vector<TexelData> texels(static_cast<std::size_t>(2 * n + 2));
    // Equals 360 / n, the angle between neighbouring pairs.
    const float step = 720.0f / static_cast<float>(2 * n);
    float angle = 360.0f;
    for (int k = 0; k <= n; ++k) {
        const float a = angle * kQvDegToRad;
        const float s = std::sin(a), c = std::cos(a);
        const auto outer = static_cast<std::size_t>(2 * k);
        // radiusA goes to the even vertices whatever its size. Together with the falling angle
        // this makes the ring face +Y when radiusA is the larger radius, and -Y when radiusB is.
        app.vertices[outer].position = {s * radiusA, 0.0f, c * radiusA};
        app.vertices[outer + 1].position = {s * radiusB, 0.0f, c * radiusB};
        // u alternates 0, 1, 0, 1 from pair to pair, so the texture spans one segment and is
        // mirrored in the next. The extra pair n closes the ring with its own u, which lets an odd
        // n work too.
        const float u = static_cast<float>(k % 2);
        texels[outer] = {{u, t, u, t}};
        texels[outer + 1] = {{u, 1.0f - t, u, 1.0f - t}};
        angle -= step;
    }
    WriteBandFaces(app, texels, n, material);
    return FinishPrimitive(model);
}

// Two modes. With a null model it builds a capsule of c segments and returns it. With a model it
// moves that model's vertices in place and returns null on success as well as on refusal, so a
// caller cannot tell the outcome from the result. The ends a and b may come in either order.
Model* qv_Model_CreateTicTac(int c, Model* model, float radius, float a, float b) {
    const float hi = a > b ? a : b;
    const float lo = a > b ? b : a;
    if (model) {
        // Reshaping: the segment count is the one the model was built with. A count that would write past
        // the model's vertices is refused rather than trusted.
        const int vertexCount = model->appData ? model->appData->VertexCount() : 0;
        // For an even c the vertex count is (c + 1)(c + 2), and this solves it for c: 306 vertices
        // give the square root of 1225 = 35, less 3, halved = 16.
        if (c < 0) c = static_cast<int>((std::sqrt(4.0f * static_cast<float>(vertexCount) + 1.0f) - 3.0f) * 0.5f);
        // The limit on c is tested before the product, which therefore stays within 32 bits.
        if (c < 2 || c > kTicTacMaxSegments || 2 * (c + 1) * (c / 2 + 1) > vertexCount) {
            qv_Error_Set(30);
            return nullptr;
        }
        WriteTicTacVertices(*model->appData, c, radius, hi, lo, nullptr);
        // The faces are untouched, but colours and finalised data have to be derived again from
        // the moved vertices.
        FinishPrimitive(model);
        return nullptr;
    }
    if (c < 2 || c > kTicTacMaxSegments) {
        qv_Error_Set(30);
        return nullptr;
    }
    const int rows = c / 2;
    // The row at which a cap ends and the straight wall begins, at least 1 so that a small c still
    // has a cap. For c = 16 it is 4.
    const int quarter = rows / 2 > 1 ? rows / 2 : 1;
    const int half = (c + 1) * (rows + 1);
    // The face loop below writes 4 * quarter faces per segment, which fits the c + 2 reserved for
    // it: 16 of 18 for c = 16, and 4 of 4 for c = 2.
    Model* created = NewPrimitive(nullptr, 2 * half, c * (c + 2));
    if (!created) return nullptr;
    ModelAppData& app = *created->appData;
    std::vector<TexelData> texels(static_cast<std::size_t>(2 * half));
    WriteTicTacVertices(app, c, radius, hi, lo, &texels);

    std::size_t written = 0;
    const auto emit = [&](int v0, int v1, int v2) {
        ModelAppFace& face = app.faces[written++];
        const int corners[3] = {v0, v1, v2};
        for (int corner = 0; corner < 3; ++corner) {
            const TexelData& t = texels[static_cast<std::size_t>(corners[corner])];
            SetCorner(face, corner, corners[corner], t.uv[0], t.uv[1], 0.0f, 0.0f);
        }
    };
    for (int i = 0; i < c; ++i) {
        const int s = i * (rows + 1);   // this ring's first vertex
        const int t = s + rows + 1;     // the next ring's
        // The cap at hi closes with a single triangle, because row 0 is the pole and a quad there
        // would collapse.
        emit(t, s + 1, t + 1);
        // Quads between rows 1 and quarter, two triangles each; the loop does not run when quarter
        // is 1.
        for (int m = 0; m + 2 <= quarter; ++m) {
            emit(t + 1 + m, s + 1 + m, s + 2 + m);
            emit(t + 1 + m, s + 2 + m, t + 2 + m);
        }
        // The straight wall: two triangles joining row quarter of both halves.
        emit(half + s + quarter, half + t + quarter, s + quarter);
        emit(half + t + quarter, t + quarter, s + quarter);
        // From here the cap at lo, a mirror image in X of the other. Its corners run in the
        // opposite order so that its faces still look outwards.
        emit(half + t, half + t + 1, half + s + 1);
        for (int m = 0; m + 2 <= quarter; ++m) {
            emit(half + t + 1 + m, half + s + 2 + m, half + s + 1 + m);
            emit(half + t + 1 + m, half + t + 2 + m, half + s + 2 + m);
        }
    }
    return FinishPrimitive(created);
}

Model* qv_Model_CreateCone(const char* name, int n, float radius, float height, Material* material, bool apexAtOrigin,
                          bool radialMapping) {
    // Tested here instead of in NewSegmented because this shape needs 2n + 3 vertices and 2n
    // faces, which allows a different limit.
    if (n < 1 || n > (INT_MAX - 3) / 2) {
        qv_Error_Set(30);
        return nullptr;
    }
    Model* model = NewPrimitive(name, 2 * n + 3, 2 * n);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    // Either the tip is at the origin with the base hanging below it, or the base is at y = 0 with
    // the tip above.
    const float baseY = apexAtOrigin ? -height : 0.0f;
    const float apexY = apexAtOrigin ? 0.0f : height;
    const int centre = 2 * n + 2;
    app.vertices[0].position = {0.0f, apexY, 0.0f};
    // The angle accumulates in single precision, so the second walk of the circle drifts as the first
    // would; only the first n + 1 rim vertices carry faces.
    const float step = 360.0f / static_cast<float>(n);
    float angle = 360.0f;
    for (int k = 1; k <= 2 * n + 1; ++k) {
        const float a = angle * kQvDegToRad;
        app.vertices[static_cast<std::size_t>(k)].position = {std::sin(a) * radius, baseY, std::cos(a) * radius};
        angle -= step;
    }
    app.vertices[static_cast<std::size_t>(centre)].position = {0.0f, baseY, 0.0f};

    const float t = qv_Material_HalfTexel(material);
    // The step in radians, used by the radial mapping alone.
    const float g = step * kQvDegToRad;
    const auto vertex = [&app](int index) -> const qvV3& { return app.vertices[static_cast<std::size_t>(index)].position; };
    for (int k = 0; k < n; ++k) {
        ModelAppFace& side = app.faces[static_cast<std::size_t>(k)];
        if (radialMapping) {
            // The angle here is counted upwards from 0 while the rim positions count down from
            // 360. Rim vertex k + 1 therefore gets a u that follows its z and a v that follows its
            // negated x, like a view straight down the axis with the tip at the middle of the
            // texture.
            const float next = static_cast<float>(k + 1) * g;
            const float here = static_cast<float>(k) * g;
            SetCorner(side, 0, 0, 0.5f, 0.5f, 0.0f, 0.0f);
            SetCorner(side, 1, k + 2, (std::cos(next) + 1.0f) * 0.5f, (std::sin(next) + 1.0f) * 0.5f, 0.0f, 0.0f);
            SetCorner(side, 2, k + 1, (std::cos(here) + 1.0f) * 0.5f, (std::sin(here) + 1.0f) * 0.5f, 0.0f, 0.0f);
        } else {
            const qvV3& p1 = vertex(k + 2);
            const qvV3& p2 = vertex(k + 1);
            float u1 = AngleToUnit(AxisAngle(p1.x, p1.z));
            float u2 = AngleToUnit(AxisAngle(p2.x, p2.z));
            // The same seam rule as RepairSeam, applied to the two rim corners. The tip stays at
            // 0.5 and takes no part in it.
            if (u1 - u2 > 0.5f) u2 += 1.0f;
            if (u2 - u1 > 0.5f) u1 += 1.0f;
            SetCorner(side, 0, 0, 0.5f, t, 0.0f, 0.0f);
            SetCorner(side, 1, k + 2, u1, 1.0f - t, 0.0f, 0.0f);
            SetCorner(side, 2, k + 1, u2, 1.0f - t, 0.0f, 0.0f);
        }
        side.material = material;
        side.smoothing = 1;

        ModelAppFace& base = app.faces[static_cast<std::size_t>(n + k)];
        SetCorner(base, 0, centre, 0.5f, 0.5f, 0.0f, 0.0f);
        // Opposite order to the side faces, which makes the base look down, away from the tip.
        const int rim[2] = {k + 1, k + 2};
        for (int corner = 1; corner <= 2; ++corner) {
            float x = 0.0f, z = 0.0f;
            RimDirection(vertex(rim[corner - 1]), &x, &z);
            SetCorner(base, corner, rim[corner - 1], x * 0.5f + 0.5f, z * 0.5f + 0.5f, 0.0f, 0.0f);
        }
        base.material = material;
        base.smoothing = 2;
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateCylinder(const char* name, int n, float radius, float height, Material* material) {
    Model* model = NewSegmented(name, n, 2 * n + 4, 4 * n);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    const float h = height * 0.5f;
    const float t = qv_Material_HalfTexel(material);
    std::vector<TexelData> texels(static_cast<std::size_t>(2 * n + 4));
    // The first set wraps the texture twice around the side, the second half a time.
    const float step = 360.0f / static_cast<float>(n);
    float angle = 0.0f;
    // Writes n + 2 pairs, one more than the band uses. The pair at s = n + 1 falls into slots 2n +
    // 2 and 2n + 3, which the cap centres take over below, so the centres have to be set after
    // this loop.
    for (int s = 0; s <= n + 1; ++s) {
        const float a = angle * kQvDegToRad;
        const float x = std::sin(a) * radius, z = std::cos(a) * radius;
        const float u = (360.0f - angle) * 0.0055555557f;
        const float u2 = (360.0f - angle) * 0.0013888889f;
        const auto top = static_cast<std::size_t>(2 * s);
        app.vertices[top].position = {x, h, z};
        app.vertices[top + 1].position = {x, -h, z};
        texels[top] = {{u, t, u2, t}};
        texels[top + 1] = {{u, 1.0f - t, u2, 1.0f - t}};
        angle += step;
    }
    const int topCentre = 2 * n + 2, bottomCentre = 2 * n + 3;
    app.vertices[static_cast<std::size_t>(topCentre)].position = {0.0f, h, 0.0f};
    app.vertices[static_cast<std::size_t>(bottomCentre)].position = {0.0f, -h, 0.0f};
    const auto vertex = [&app](int index) -> const qvV3& { return app.vertices[static_cast<std::size_t>(index)].position; };
    WriteBandFaces(app, texels, n, material);
    // The caps map the texture flat from the rim's direction; the top is seen from above, so its v runs
    // the other way.
    for (int m = 0; m < n; ++m) {
        // The band filled faces 0 to 2n - 1; the caps follow from 2n, top and bottom alternating.
        ModelAppFace& top = app.faces[static_cast<std::size_t>(2 * n + 2 * m)];
        ModelAppFace& bottom = app.faces[static_cast<std::size_t>(2 * n + 2 * m + 1)];
        SetCorner(top, 0, topCentre, 0.5f, 0.5f, 0.0f, 0.0f);
        SetCorner(bottom, 0, bottomCentre, 0.5f, 0.5f, 0.0f, 0.0f);
        const int topRim[2] = {2 * m, 2 * m + 2};
        // Odd vertices are the lower rim. They run the other way round than topRim so that the
        // bottom cap looks down.
        const int bottomRim[2] = {2 * m + 3, 2 * m + 1};
        for (int corner = 1; corner <= 2; ++corner) {
            float x = 0.0f, z = 0.0f;
            RimDirection(vertex(topRim[corner - 1]), &x, &z);
            SetCorner(top, corner, topRim[corner - 1], x * 0.5f + 0.5f, 1.0f - (z * 0.5f + 0.5f), 0.0f, 0.0f);
            RimDirection(vertex(bottomRim[corner - 1]), &x, &z);
            SetCorner(bottom, corner, bottomRim[corner - 1], x * 0.5f + 0.5f, z * 0.5f + 0.5f, 0.0f, 0.0f);
        }
        top.material = material;
        top.smoothing = 2;
        bottom.material = material;
        bottom.smoothing = 4;
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateTorus(const char* name, int ringSegments, float ringRadius, float tubeRadius, int tubeSegments,
                            Material* material) {
    const int a = ringSegments, b = tubeSegments;
    // Dividing first keeps the test from overflowing and guarantees that 2ab, the face count, fits
    // an int.
    if (a < 1 || b < 1 || a > INT_MAX / 2 / b) {
        qv_Error_Set(30);
        return nullptr;
    }
    const int count = a * b;
    Model* model = NewPrimitive(name, count, 2 * count);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    const float ringStep = 360.0f / static_cast<float>(a);
    const float tubeStep = 360.0f / static_cast<float>(b);
    const float du = tubeStep * 0.0027777778f;
    // v advances by the ring step in units of the tube's texture width: the texture keeps its aspect.
    const float duR = du * ringRadius;
    const float stepRatio = ringStep / tubeStep;
    // Works out to ringRadius / (tubeRadius * a). For radii 3 and 1 with 10 ring segments v grows
    // by 0.3 per ring, however finely the tube is cut. The floor under the tube radius prevents a
    // division by zero.
    const float dv = static_cast<float>(static_cast<double>(duR) / static_cast<double>(std::fmax(tubeRadius, 1e-6f)) *
                                        static_cast<double>(stepRatio));
    float rho = 0.0f;
    float tau = 0.0f;  // never reset between rings
    float v = 0.0f;
    for (int i = 0; i < a; ++i) {
        const float sr = std::sin(rho * kQvDegToRad), cr = std::cos(rho * kQvDegToRad);
        float u = 0.0f;
        for (int j = 0; j < b; ++j) {
            const int k = i * b + j;
            // Distance from the Y axis: tau runs round the tube and rho round the ring. A full
            // tube adds 360 degrees to tau, so the next ring starts at the same place up to
            // rounding.
            const float reach = ringRadius + tubeRadius * std::cos(tau * kQvDegToRad);
            app.vertices[static_cast<std::size_t>(k)].position = {sr * reach, tubeRadius * std::sin(tau * kQvDegToRad), cr * reach};
            // No vertices are doubled at the seams, so the indices wrap in both directions. With a
            // = 4, b = 3 the last vertex k = 11 has next = 9, up = 2 and up2 = 0. The texture
            // coordinates do not wrap with them: the closing faces still use u + du and v + dv.
            const int next = j + 1 < b ? k + 1 : k - j;
            const int up = k + b < count ? k + b : j;
            const int up2 = next + b < count ? next + b : next + b - count;
            ModelAppFace& lower = app.faces[static_cast<std::size_t>(2 * k)];
            ModelAppFace& upper = app.faces[static_cast<std::size_t>(2 * k + 1)];
            const auto corner = [](ModelAppFace& face, int at, int index, float cu, float cv) {
                SetCorner(face, at, index, cu, cv, cu * 2.0f, cv * 2.0f);
            };
            corner(lower, 0, k, u, v);
            corner(lower, 1, next, u + du, v);
            corner(lower, 2, up, u, v + dv);
            corner(upper, 0, next, u + du, v);
            corner(upper, 1, up2, u + du, v + dv);
            corner(upper, 2, up, u, v + dv);
            for (ModelAppFace* face : {&lower, &upper}) {
                face->material = material;
                face->smoothing = 1;
            }
            u += du;
            tau += tubeStep;
        }
        const float advanced = v + dv;
        // Starts again at 0 when the following ring would run past 1, so v stays within one repeat
        // as long as dv itself does. With dv = 0.3 the rings take 0, 0.3, 0.6, then 0 again.
        v = advanced + dv > 1.0f ? 0.0f : advanced;
        rho += ringStep;
    }
    return FinishPrimitive(model);
}

// Takes over the caller's reference to the model, which must not be released again. The caller's
// reference to the material is left alone.
QV::Lump* qv_Lump_CarryingModel(const char* text, Model* model, Material* material) {
    auto* lump = new QV::Lump(text);
    if (model) {
        lump->SetObject(model);
        // Drops the builder's reference once the lump has the model, leaving the lump to keep it
        // alive.
        model->Release();
    }
    lump->SetMaterial(material);
    return lump;
}

namespace QV {

// The lump wrappers: the lump is returned even when its model could not be built (it then carries none).

Lump* Lump::CreateSphere(const char* text, std::uint32_t level, float radius) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateSphere(text, level, radius), nullptr);
}

Lump* Lump::CreateHalfSpace() { return qv_Lump_CarryingModel("half_space", qv_Model_CreateHalfSpace(), nullptr); }

Lump* Lump::CreateTicTac(float radius, float length) {
    // 0 and length are the centres of the round ends, so the shape reaches from -radius to length
    // + radius along X.
    Model* model = qv_Model_CreateTicTac(16, nullptr, radius, 0.0f, length);
    // The builder creates its model without a name, so it is given here, provided there is a
    // model.
    if (model) qv_Model_SetName(model, "tic_tac");
    return qv_Lump_CarryingModel("Tic Tac", model, nullptr);
}

Lump* Lump::CreateCone(const char* text, int segments, float radius, float height, Material* material, bool apexAtOrigin,
                       bool radialMapping) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateCone(text, segments, radius, height, material, apexAtOrigin, radialMapping), material);
}

Lump* Lump::CreateQuad(const char* text, std::uint32_t n, float repeat, float width, float depth, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateQuad(text, n, repeat, width, depth, material), material);
}

Lump* Lump::CreateCard(const char* text, Material* material, float width, float height, const float cornerUV[8]) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateCard(text, material, width, height, cornerUV), material);
}

Lump* Lump::CreateStandingCard(const char* text, Material* material, float width, float height, const float cornerUV[8]) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateStandingCard(text, material, width, height, cornerUV), material);
}

Lump* Lump::CreateDisc(const char* text, int segments, float radius, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateDisc(text, segments, radius, material), material);
}

Lump* Lump::CreateRing(const char* text, int segments, float radiusA, float radiusB, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateRing(text, segments, radiusA, radiusB, material), material);
}

Lump* Lump::CreateCylinder(const char* text, int segments, float radius, float height, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateCylinder(text, segments, radius, height, material), material);
}

Lump* Lump::CreateTorus(const char* text, int ringSegments, float ringRadius, float tubeRadius, int tubeSegments, Material* material) {
    return qv_Lump_CarryingModel(text, qv_Model_CreateTorus(text, ringSegments, ringRadius, tubeRadius, tubeSegments, material), material);
}

Lump* Lump::CreateHighlightArrow(const char* text, std::uint32_t argb, float length, float shaftRadius, float headRadius) {
    Material* material = Material::MaterialWithColour("ArrowMat", argb);
    material->SetEffect("Debug_Highlight");
    material->SetFlag(kMaterialFlag_Marked, true);
    auto* arrow = new Lump(text);
    // Both pieces are built about Y and turned a quarter turn about X, so that they point along +Z.
    const float c = std::cos(kPrimitiveHalfPi), s = std::sin(kPrimitiveHalfPi);
    const auto place = [c, s](Lump* piece, float z) {
        // Rows are the images of the axes, with the offset in the fourth: Y goes to (0, c, s),
        // practically +Z, and Z goes to -Y.
        const qvM34 matrix = {{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}, {0.0f, 0.0f, z}}};
        piece->MarkMatrixDirty();
        piece->SetMatrix(matrix);
    };
    Lump* shaft = CreateCylinder(text, kHighlightArrowSegments, shaftRadius, 0.75f * length, material);
    // The cylinder is centred on its origin, so moving it by half its length lets the shaft run
    // from 0 to 0.75 of the arrow's length.
    place(shaft, 0.375f * length);
    // Built with its base at the origin, so a shift of 0.75 sets the base on the shaft's end and
    // the tip at exactly the full length.
    Lump* head = CreateCone(text, kHighlightArrowSegments, headRadius, 0.25f * length, material, false, false);
    place(head, 0.75f * length);
    arrow->AttachChild(shaft);
    arrow->AttachChild(head);
    // The pieces hold their own references; the parent shows no material of its own.
    material->Release();
    return arrow;
}

void Lump::ReshapeTicTac(Lump* lump, float radius, float a, float b) {
    Model* model = lump && lump->object ? lump->object->AsModel() : nullptr;
    // The -1 makes the builder read the segment count back from the vertex count, so the lump must
    // carry a model made by the capsule builder. The model itself changes, and other lumps that
    // hold it change with it. A null lump, or one without a model, is ignored.
    if (model) qv_Model_CreateTicTac(-1, model, radius, a, b);
}

}  // namespace QV
