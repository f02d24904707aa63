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

constexpr float kPrimitiveTiny = kQvEpsilon;
constexpr float kPrimitivePi = 3.1415927f;
constexpr float kPrimitiveHalfPi = 1.5707964f;

// Texture data of a vertex while tessellating: both coordinate sets.
struct TexelData {
    float uv[4];
};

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
    if (std::fabs(z) > std::fabs(a) * kQvEpsilonSquared) {
        float angle = qv_ATan(a / z);
        if (z < 0.0f) angle = angle > 0.0f ? angle - kPrimitivePi : angle + kPrimitivePi;
        return angle;
    }
    return ((a >= 0.0f) != (z >= 0.0f)) ? -kPrimitiveHalfPi : kPrimitiveHalfPi;
}

float AngleToUnit(float angle) { return angle * 57.29578f * 0.0027777778f + 0.5f; }

// Brings the three corners of a face onto one side of the texture seam: whenever two corners lie more than
// half the texture apart, the smaller value is raised by one. The pairs are taken A-B, B-C, A-C.
void RepairSeam(QV::ModelAppFace& face) {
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
    if (length < 1.1920929e-7f) {
        *x = 0.0f;
        *z = 1.0f;
        return;
    }
    *x = p.x / length;
    *z = p.z / length;
}

// Writes the capsule's vertex positions (and, for a new model, their texture data) for c segments.
void WriteTicTacVertices(QV::ModelAppData& app, int c, float radius, float hi, float lo, std::vector<TexelData>* texels) {
    const int rows = c / 2;
    const int half = (c + 1) * (rows + 1);
    const float step = 360.0f / static_cast<float>(c);
    for (int i = 0; i <= c; ++i) {
        const float phi = static_cast<float>(i) * step * kQvDegToRad;
        const float cosPhi = std::cos(phi);
        const float sinPhi = std::sin(phi);
        for (int j = 0; j <= rows; ++j) {
            const float theta = static_cast<float>(j) * step * kQvDegToRad;
            const float along = radius * std::cos(theta);
            const float ring = radius * std::sin(theta);
            const int index = i * (rows + 1) + j;
            app.vertices[static_cast<std::size_t>(index)].position = {along + hi, ring * cosPhi, ring * sinPhi};
            app.vertices[static_cast<std::size_t>(half + index)].position = {lo - along, ring * cosPhi, ring * sinPhi};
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

Model* qv_Model_BeginBuild(const char* name, int vertexCount, int faceCount) {
    const QV::LumpContext context;
    Model* model = qv_Model_Create(vertexCount, faceCount, &context, name, 0);
    if (!model) qv_Error_Set(14);
    return model;
}

Model* qv_Model_FinishBuild(Model* model) {
    if (!model) return nullptr;
    qv_Model_SetFaceColoursFromMaterials(model);
    // The finalisation's result is not the builder's: a built model is returned as it is.
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
    return model;
}

int qv_Model_Tessellate(Model* model, std::uint32_t n) {
    if (!model) return 72;
    if (!model->appData) return 76;
    ModelAppData& app = *model->appData;
    const std::size_t faceCount = app.faces.size();
    const std::size_t m = static_cast<std::size_t>(n) + 1;
    const std::size_t perFaceVertices = (m + 1) * (m + 2) / 2;
    // The counts of the new arrays must stay within the 32-bit counts (and their products within size_t).
    constexpr std::size_t kCountLimit = 0x7FFFFFFF;
    if (m > 0xFFFF || (faceCount != 0 && (m * m > kCountLimit / faceCount || perFaceVertices > kCountLimit / faceCount))) {
        return 30;
    }
    std::vector<ModelAppVertex> vertices;
    std::vector<ModelAppFace> faces;
    try {
        vertices.assign(faceCount * perFaceVertices, ModelAppVertex{});
        faces.assign(faceCount * m * m, ModelAppFace{});
    } catch (const std::bad_alloc&) {
        return 14;
    }
    QV::CScratchBuffer texelBlock(vertices.size() * sizeof(TexelData));
    auto* texels = static_cast<TexelData*>(texelBlock.Data());
    if (!texels && !vertices.empty()) return 14;

    const float rowStep = 1.0f / static_cast<float>(m);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const ModelAppFace& source = app.faces[f];
        const qvV3 p[3] = {app.vertices[static_cast<std::size_t>(source.vertices[0])].position,
                           app.vertices[static_cast<std::size_t>(source.vertices[1])].position,
                           app.vertices[static_cast<std::size_t>(source.vertices[2])].position};
        const TexelData c[3] = {CornerTexel(source, 0), CornerTexel(source, 1), CornerTexel(source, 2)};
        const std::size_t k = f * perFaceVertices;
        ModelAppFace* out = &faces[f * m * m];
        std::size_t written = 0;
        for (std::size_t i = 0; i < m * m; ++i) out[i] = source;
        const auto emit = [&](std::size_t a, std::size_t b, std::size_t d) {
            ModelAppFace& face = out[written++];
            face.vertices[0] = static_cast<std::int32_t>(a);
            face.vertices[1] = static_cast<std::int32_t>(b);
            face.vertices[2] = static_cast<std::int32_t>(d);
        };

        vertices[k].position = p[0];
        texels[k] = c[0];
        emit(k, k + 1, k + 2);
        for (std::size_t r = 1; r < m; ++r) {
            const float s = static_cast<float>(r) * rowStep;
            const qvV3 a = LerpV3(p[0], p[1], s);
            const qvV3 b = LerpV3(p[0], p[2], s);
            const TexelData ca = LerpTexel(c[0], c[1], s);
            const TexelData cb = LerpTexel(c[0], c[2], s);
            const std::size_t l0 = k + r * (r + 1) / 2;
            const float step = 1.0f / static_cast<float>(r);
            for (std::size_t q = 0; q < r; ++q) {
                const float t = static_cast<float>(q) * step;
                vertices[l0 + q].position = LerpV3(a, b, t);
                texels[l0 + q] = LerpTexel(ca, cb, t);
            }
            vertices[l0 + r].position = b;
            texels[l0 + r] = cb;
            const std::size_t next = l0 + r + 1;
            for (std::size_t q = 0; q < r; ++q) {
                emit(l0 + q, next + q, next + q + 1);
                emit(l0 + q, next + q + 1, l0 + q + 1);
            }
            emit(l0 + r, next + r, next + r + 1);
        }
        const std::size_t last = k + m * (m + 1) / 2;
        for (std::size_t o = 0; o < m; ++o) {
            const float t = static_cast<float>(o) * rowStep;
            vertices[last + o].position = LerpV3(p[1], p[2], t);
            texels[last + o] = LerpTexel(c[1], c[2], t);
        }
        vertices[last + m].position = p[2];
        texels[last + m] = c[2];
    }
    for (ModelAppFace& face : faces) {
        for (int corner = 0; corner < 3; ++corner) {
            std::memcpy(face.uv + corner * 4, texels[static_cast<std::size_t>(face.vertices[corner])].uv, sizeof(TexelData));
        }
    }
    texelBlock.Release();
    app.vertices = std::move(vertices);
    app.faces = std::move(faces);
    qv_Model_WeldVertices(model);
    return 0;
}

Model* qv_Model_CreateDiamond(const char* name, Material* material, float width, float height, float depth) {
    Model* model = NewPrimitive(name, 6, 8);
    if (!model) return nullptr;
    const float hx = width * 0.5f, hy = height * 0.5f, hz = depth * 0.5f;
    const qvV3 points[6] = {{0, hy, 0}, {-hx, 0, -hz}, {hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, hz}, {0, -hy, 0}};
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
    Model* model = qv_Model_CreateDiamond(name, nullptr, 10.0f, 10.0f, 10.0f);
    if (n >= 1) {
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
        p = length < kPrimitiveTiny ? qvV3{0, 0, 1} : qvV3{p.x / length, p.y / length, p.z / length};
    }
    for (ModelAppFace& face : app.faces) {
        face.smoothing = 1;
        for (int corner = 0; corner < 3; ++corner) {
            const qvV3& p = app.vertices[static_cast<std::size_t>(face.vertices[corner])].position;
            face.uv[corner * 4 + 0] = AngleToUnit(AxisAngle(p.x, p.z));
            face.uv[corner * 4 + 1] = AngleToUnit(AxisAngle(p.y, p.z));
        }
        RepairSeam(face);
    }
    for (ModelAppVertex& vertex : app.vertices) {
        vertex.position = {vertex.position.x * radius, vertex.position.y * radius, vertex.position.z * radius};
    }
    return FinishPrimitive(model);
}

Model* qv_Model_CreateCard(const char* name, Material* material, float width, float height, const float cornerUV[8]) {
    Model* model = NewPrimitive(name, 4, 2);
    if (!model) return nullptr;
    const float hw = width * 0.5f, hh = height * 0.5f;
    ModelAppData& app = *model->appData;
    app.vertices[0].position = {-hw, hh, 0};
    app.vertices[1].position = {hw, hh, 0};
    app.vertices[2].position = {hw, -hh, 0};
    app.vertices[3].position = {-hw, -hh, 0};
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

Model* qv_Model_CreateHalfSpace() {
    static const float kHalfSpaceUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    return qv_Model_CreateCard("half_space", nullptr, 5.0f, 5.0f, kHalfSpaceUV);
}

Model* qv_Model_CreateTicTac(int c, Model* model, float radius, float a, float b) {
    const float hi = a > b ? a : b;
    const float lo = a > b ? b : a;
    if (model) {
        // Reshaping: the segment count is the one the model was built with.
        if (!model->appData) return nullptr;
        const int vertexCount = model->appData->VertexCount();
        if (c < 0) c = static_cast<int>((std::sqrt(4.0f * static_cast<float>(vertexCount) + 1.0f) - 3.0f) * 0.5f);
        if (c < 2 || 2 * (c + 1) * (c / 2 + 1) > vertexCount) return nullptr;
        WriteTicTacVertices(*model->appData, c, radius, hi, lo, nullptr);
        FinishPrimitive(model);
        return nullptr;
    }
    if (c < 2) {
        qv_Error_Set(30);
        return nullptr;
    }
    const int rows = c / 2;
    const int quarter = rows / 2 > 1 ? rows / 2 : 1;
    const int half = (c + 1) * (rows + 1);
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
        emit(t, s + 1, t + 1);
        for (int m = 0; m + 2 <= quarter; ++m) {
            emit(t + 1 + m, s + 1 + m, s + 2 + m);
            emit(t + 1 + m, s + 2 + m, t + 2 + m);
        }
        emit(half + s + quarter, half + t + quarter, s + quarter);
        emit(half + t + quarter, t + quarter, s + quarter);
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
    if (n < 1 || n > (INT_MAX - 3) / 2) {
        qv_Error_Set(30);
        return nullptr;
    }
    Model* model = NewPrimitive(name, 2 * n + 3, 2 * n);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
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
    const float g = step * kQvDegToRad;
    const auto vertex = [&app](int index) -> const qvV3& { return app.vertices[static_cast<std::size_t>(index)].position; };
    for (int k = 0; k < n; ++k) {
        ModelAppFace& side = app.faces[static_cast<std::size_t>(k)];
        if (radialMapping) {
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

namespace QV {

// The lump wrappers: the lump is returned even when its model could not be built (it then carries none).
Lump* Lump::CreateSphere(const char* text, std::uint32_t level, float radius) {
    auto* lump = new Lump(text);
    if (Model* model = qv_Model_CreateSphere(text, level, radius)) {
        lump->SetObject(model);
        model->Release();
    }
    return lump;
}

Lump* Lump::CreateHalfSpace() {
    auto* lump = new Lump("half_space");
    if (Model* model = qv_Model_CreateHalfSpace()) {
        lump->SetObject(model);
        model->Release();
    }
    return lump;
}

Lump* Lump::CreateTicTac(float radius, float length) {
    auto* lump = new Lump("Tic Tac");
    if (Model* model = qv_Model_CreateTicTac(16, nullptr, radius, 0.0f, length)) {
        qv_Model_SetName(model, "tic_tac");
        lump->SetObject(model);
        model->Release();
    }
    return lump;
}

Lump* Lump::CreateCone(const char* text, int segments, float radius, float height, Material* material, bool apexAtOrigin,
                       bool radialMapping) {
    auto* lump = new Lump(text);
    if (Model* model = qv_Model_CreateCone(text, segments, radius, height, material, apexAtOrigin, radialMapping)) {
        lump->SetObject(model);
        model->Release();
    }
    lump->SetMaterial(material);
    return lump;
}

void Lump::ReshapeTicTac(Lump* lump, float radius, float a, float b) {
    Model* model = lump && lump->object ? lump->object->AsModel() : nullptr;
    if (model) qv_Model_CreateTicTac(-1, model, radius, a, b);
}

}  // namespace QV
