// Small physics scenes built through the engine's public operations, shared by the scene tests and the
// scene benchmark: a level (a root lump whose child holds a triangle-mesh model), boxes and spheres with
// gravity whose collision caches gather that level, the fixed tick, and a hash of every body's state.
//
// The caller starts the physics module (and the controller, callback pools and request pools) first; the
// scene's Clear() (or its destructor) takes down what it made.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv_scene {

inline constexpr float kSceneGravity = 9.80665f;
inline constexpr std::int32_t kSceneStepMs = 40;

inline qvM34 SceneAt(const qvV3& p) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    return m;
}

inline qvV3 ScenePosition(const qvPhysicsObject* body) {
    return {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
}

// A model of the given triangles (three corners each, in the model's frame), every face of the material
// given (the model holds no reference of its own on it).
inline QV::Model* SceneMesh(const std::vector<qvV3>& corners, QV::Material* material = nullptr) {
    const int faces = static_cast<int>(corners.size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "scene mesh", 0);
    for (int i = 0; i < faces * 3; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = corners[static_cast<std::size_t>(i)];
    for (int f = 0; f < faces; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
        face.smoothing = 1;
        face.material = material;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

// The triangles of a flat square floor at height y: n x n cells of the given size centred on the origin,
// two triangles each, facing up.
inline std::vector<qvV3> SceneFloor(int n, float cell, float y = 0.0f) {
    std::vector<qvV3> corners;
    const float lo = -0.5f * static_cast<float>(n) * cell;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            const float x0 = lo + static_cast<float>(i) * cell, z0 = lo + static_cast<float>(k) * cell;
            const float x1 = x0 + cell, z1 = z0 + cell;
            corners.insert(corners.end(), {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}});
            corners.insert(corners.end(), {{x1, y, z0}, {x0, y, z1}, {x1, y, z1}});
        }
    }
    return corners;
}

// A walled pen: a flat floor at y = 0 of n x n cells of the given size centred on the origin, facing up,
// and four upright walls of the height given along its sides, each facing the inside (two triangles a cell
// along the side, so that the walls meet the floor at the floor cells' corners).
inline std::vector<qvV3> ScenePen(int n, float cell, float height) {
    std::vector<qvV3> corners = SceneFloor(n, cell);
    const float half = 0.5f * static_cast<float>(n) * cell;
    for (int side = 0; side < 4; ++side) {
        // The wall's foot runs from a to b with the inside on its left seen from above.
        const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sz[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
        const qvV3 from{sx[side] * half, 0.0f, sz[side] * half};
        const qvV3 to{sx[(side + 1) % 4] * half, 0.0f, sz[(side + 1) % 4] * half};
        for (int i = 0; i < n; ++i) {
            const float t0 = static_cast<float>(i) / static_cast<float>(n), t1 = static_cast<float>(i + 1) / static_cast<float>(n);
            const qvV3 a{from.x + (to.x - from.x) * t0, 0.0f, from.z + (to.z - from.z) * t0};
            const qvV3 b{from.x + (to.x - from.x) * t1, 0.0f, from.z + (to.z - from.z) * t1};
            const qvV3 a_top{a.x, height, a.z}, b_top{b.x, height, b.z};
            corners.insert(corners.end(), {a, b, a_top, b, b_top, a_top});
        }
    }
    return corners;
}

// A ramp falling along +x from height `height` at x = 0 to 0 at x = length (width 4 about z = 0), followed by
// a flat run of `run` metres at height 0.
inline std::vector<qvV3> SceneRamp(float height, float length, float run) {
    const float w = 2.0f;
    return {{0, height, -w},     {0, height, w},      {length, 0, -w}, {length, 0, -w}, {0, height, w},
            {length, 0, w},      {length, 0, -w},     {length, 0, w},  {length + run, 0, -w},
            {length + run, 0, -w}, {length, 0, w},    {length + run, 0, w}};
}

// A bumpy terrain of n x n cells of the given size from the origin along +x and +z, two triangles a cell,
// heights in [0, bump) from a fixed sequence (the same terrain on every run and in every process).
inline std::vector<qvV3> SceneTerrain(int n, float cell, float bump, std::uint32_t seed = 12345u) {
    std::vector<float> h(static_cast<std::size_t>((n + 1) * (n + 1)));
    for (float& v : h) {
        seed = seed * 1664525u + 1013904223u;
        v = bump * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }
    const auto p = [&](int i, int k) {
        return qvV3{static_cast<float>(i) * cell, h[static_cast<std::size_t>(k * (n + 1) + i)], static_cast<float>(k) * cell};
    };
    std::vector<qvV3> corners;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            corners.insert(corners.end(), {p(i, k), p(i, k + 1), p(i + 1, k), p(i + 1, k), p(i, k + 1), p(i + 1, k + 1)});
        }
    }
    return corners;
}

// The centres of a pile of boxes (half size h): a stepped pyramid over an n x n grid, each layer one box
// fewer a side and offset by half a pitch, so that every box of an upper layer rests on four below and
// the whole pile is one island; the last layer is filled row by row until there are count boxes. Boxes of
// a layer are `side_gap` apart, and each starts `drop` above where it rests (the pile settles onto the
// floor at y = 0).
inline std::vector<qvV3> ScenePile(int count, int n, float h, float side_gap, float drop) {
    std::vector<qvV3> boxes;
    const float pitch = 2.0f * h + side_gap;
    for (int layer = 0; layer < n && static_cast<int>(boxes.size()) < count; ++layer) {
        const int per_side = n - layer;
        const float first = -0.5f * static_cast<float>(per_side - 1) * pitch;
        const float y = h + static_cast<float>(layer) * (2.0f * h + drop) + drop;
        for (int k = 0; k < per_side && static_cast<int>(boxes.size()) < count; ++k) {
            for (int i = 0; i < per_side && static_cast<int>(boxes.size()) < count; ++i) {
                boxes.push_back({first + static_cast<float>(i) * pitch, y, first + static_cast<float>(k) * pitch});
            }
        }
    }
    return boxes;
}

// The grid of a pile of count boxes: the smallest n whose first seven layers hold them.
inline int ScenePileGrid(int count) {
    int n = 1;
    const auto holds = [](int side) {
        int total = 0;
        for (int layer = 0; layer < 7 && side - layer > 0; ++layer) total += (side - layer) * (side - layer);
        return total;
    };
    while (holds(n) < count) ++n;
    return n;
}

// A box released in the air: its centre and its turn (rows: where the box's own x, y and z axes point).
struct SceneDropBox {
    qvV3 centre;
    qvV3 axes[3];
};

// A rotation from a unit quaternion (x, y, z, w), as the rows of a pose.
inline void SceneAxesFromQuat(qvV3 axes[3], float x, float y, float z, float w) {
    axes[0] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)};
    axes[1] = {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)};
    axes[2] = {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
}

// Unit boxes released in the air, as a crash scatters debris: layers of n x n boxes (n the smallest that
// holds count in the layers given), 2 m apart each way, the lowest layer's centres 1.5 m above the floor,
// each box moved up to 10 cm from its place and turned every way at random (a fixed sequence: the same pile
// on every run). A box turned any way reaches at most 0.87 m from its centre, so no two start touching.
inline std::vector<SceneDropBox> SceneDroppedPile(int count, int layers = 4, std::uint32_t seed = 2027u) {
    constexpr float kPitch = 2.0f, kJitter = 0.1f, kLowest = 1.5f;
    int n = 1;
    while (n * n * layers < count) ++n;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<SceneDropBox> boxes;
    const float first = -0.5f * static_cast<float>(n - 1) * kPitch;
    for (int layer = 0; static_cast<int>(boxes.size()) < count; ++layer) {
        for (int k = 0; k < n && static_cast<int>(boxes.size()) < count; ++k) {
            for (int i = 0; i < n && static_cast<int>(boxes.size()) < count; ++i) {
                SceneDropBox box{};
                box.centre = {first + static_cast<float>(i) * kPitch + kJitter * (2.0f * next() - 1.0f),
                              kLowest + static_cast<float>(layer) * kPitch + kJitter * (2.0f * next() - 1.0f),
                              first + static_cast<float>(k) * kPitch + kJitter * (2.0f * next() - 1.0f)};
                float q[4];
                float length = 0.0f;
                do {
                    length = 0.0f;
                    for (float& c : q) {
                        c = 2.0f * next() - 1.0f;
                        length += c * c;
                    }
                } while (length > 1.0f || length < 0.01f);
                length = std::sqrt(length);
                SceneAxesFromQuat(box.axes, q[0] / length, q[1] / length, q[2] / length, q[3] / length);
                boxes.push_back(box);
            }
        }
    }
    return boxes;
}

// How deep two cubes of half size h overlap, each given by its centre and its axes (rows of its pose): the
// least overlap along their 15 separating axes. Above 0 they lie inside one another by that much.
inline float SceneCubesOverlapBy(const qvV3& pa, const qvV3 a[3], const qvV3& pb, const qvV3 b[3], float h) {
    const qvV3 d{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
    const auto dot = [](const qvV3& u, const qvV3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    float least = 3.4028235e38f;
    const auto axis = [&](qvV3 l) {
        const float length = std::sqrt(dot(l, l));
        if (length < 1e-3f) return;
        l = {l.x / length, l.y / length, l.z / length};
        float reach = 0.0f;
        for (int i = 0; i < 3; ++i) reach += h * (std::fabs(dot(a[i], l)) + std::fabs(dot(b[i], l)));
        least = std::min(least, reach - std::fabs(dot(d, l)));
    };
    for (int i = 0; i < 3; ++i) {
        axis(a[i]);
        axis(b[i]);
        for (int j = 0; j < 3; ++j) {
            axis({a[i].y * b[j].z - a[i].z * b[j].y, a[i].z * b[j].x - a[i].x * b[j].z,
                  a[i].x * b[j].y - a[i].y * b[j].x});
        }
    }
    return least;
}

// The pairs of cubes (half size h, centres and axes as above) that lie inside one another deeper than by.
inline std::vector<std::pair<std::size_t, std::size_t>> SceneCubesInsideOneAnother(
    const std::vector<qvV3>& centres, const std::vector<std::array<qvV3, 3>>& axes, float h, float by) {
    std::vector<std::pair<std::size_t, std::size_t>> inside;
    const float reach = 2.0f * std::sqrt(3.0f) * h;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        for (std::size_t j = i + 1; j < centres.size(); ++j) {
            const qvV3& p = centres[i];
            const qvV3& q = centres[j];
            if (std::fabs(p.x - q.x) > reach || std::fabs(p.y - q.y) > reach || std::fabs(p.z - q.z) > reach) continue;
            if (SceneCubesOverlapBy(p, axes[i].data(), q, axes[j].data(), h) > by) inside.emplace_back(i, j);
        }
    }
    return inside;
}

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() { Clear(); }

    // The level: a root lump with one child holding the triangles, and its octree. Bodies made afterwards
    // gather it. With a substance, every face is of that substance (through a material of the scene's).
    QV::Lump* MakeLevel(const std::vector<qvV3>& corners, int substance = -1) {
        if (substance >= 0) {
            material = new QV::Material("scene level material");
            material->mSubstance = substance;
        }
        level = new QV::Lump("scene level");
        auto* holder = new QV::Lump("scene ground");
        QV::Model* model = SceneMesh(corners, material);
        holder->SetObject(model);
        model->Release();
        level->AppendChild(holder);
        // Levels carry an octree over their faces (a level file's, or one its loading builds): the bodies'
        // collision caches and the ray casts find their faces through it.
        level->BuildOctree();
        triangles = corners;
        return level;
    }

    // A dynamic body of one form, at p, with the mass given (moments of a solid box of the shape's extents,
    // or those given), falling under gravity unless told otherwise, gathering the level when there is one.
    qvPhysicsObject* AddBody(qvForm* form, const qvV3& p, float mass, const qvV3* inertia = nullptr, bool gravity = true) {
        qvShape* shape = qv_Shape_CreateFromForm(form);
        form->Release();
        shape->UpdateBounds(false);
        auto* lump = new QV::Lump("scene body");
        lump->lumpNumber = static_cast<std::uint32_t>(lumps.size() + 1);
        lump->SetMatrix(SceneAt(p));
        lumps.push_back(lump);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();
        qvPhysicsObject* body = lump->physicsObject;
        body->worldMatrix = lump->localMatrix;
        qv_Physics_SetMass(lump, 0, mass, 0.0f, nullptr, inertia, false);
        qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), lump, nullptr, nullptr, kQvPhysDynamic | kQvPhysAlwaysRunPasses);
        if (level) qv_Lump_SetCollisionCacheRoot(lump, level);
        if (gravity) qv_Physics_AddAcceleration(lump, {0.0f, -kSceneGravity, 0.0f});
        return body;
    }
    qvPhysicsObject* AddBox(const qvV3& half, const qvV3& p, float mass, bool gravity = true) {
        return AddBody(qv_Form_CreateBoxFromBounds({{-half.x, -half.y, -half.z}, {half.x, half.y, half.z}}), p, mass, nullptr,
                       gravity);
    }
    qvPhysicsObject* AddSphere(float radius, const qvV3& p, float mass, bool gravity = true) {
        qvForm* form = qv_Form_New(QV_FORM_SPHERE);
        form->sphere.radius = radius;
        qv_Form_UpdateDerived(form);
        const float moment = 0.4f * mass * radius * radius;
        const qvV3 inertia{moment, moment, moment};
        return AddBody(form, p, mass, &inertia, gravity);
    }

    // Turns a body (before its first step) about the z axis through its centre, by angle radians.
    static void TurnAboutZ(qvPhysicsObject* body, float angle) {
        qvM34 m = body->worldMatrix;
        const float c = std::cos(angle), s = std::sin(angle);
        m.m[0][0] = c;
        m.m[0][1] = s;
        m.m[1][0] = -s;
        m.m[1][1] = c;
        body->worldMatrix = m;
        body->lump->SetMatrix(m);
    }

    // Turns a body (before its first step) to the given axes about its centre.
    static void Turn(qvPhysicsObject* body, const qvV3 axes[3]) {
        qvM34 m = body->worldMatrix;
        for (int r = 0; r < 3; ++r) {
            m.m[r][0] = axes[r].x;
            m.m[r][1] = axes[r].y;
            m.m[r][2] = axes[r].z;
        }
        body->worldMatrix = m;
        body->lump->SetMatrix(m);
    }

    // Hangs a body from a world point by a ball joint (a rope without mass from the pivot to its centre).
    static void Hang(qvPhysicsObject* body, const qvV3& pivot) {
        qvPhysicsJoint* joint = nullptr;
        qv_Physics_GetOrCreateJoint(body->lump, nullptr, &joint);
        joint->type = kQvJointBall;
        body->worldAnchor = pivot;
        const qvV3 centre = ScenePosition(body);
        joint->anchorA = {pivot.x - centre.x, pivot.y - centre.y, pivot.z - centre.z};
    }

    // A stack of n boxes of half size h on the floor (y = 0), each `gap` above the one below.
    void AddStack(int n, float h, float mass, float gap = 0.0f) {
        for (int i = 0; i < n; ++i) AddBox({h, h, h}, {0.0f, h + static_cast<float>(i) * (2.0f * h + gap), 0.0f}, mass);
    }
    // A pyramid of boxes (a wall in x): rows of base, base - 1, ... boxes, each row centred on the one below,
    // `gap` apart.
    void AddPyramid(int base, float h, float mass, float gap = 0.0f) {
        for (int row = 0; row < base; ++row) {
            const int count = base - row;
            for (int i = 0; i < count; ++i) {
                const float x = (static_cast<float>(i) - 0.5f * static_cast<float>(count - 1)) * (2.0f * h + gap);
                AddBox({h, h, h}, {x, h + static_cast<float>(row) * (2.0f * h + gap), 0.0f}, mass);
            }
        }
    }

    qvPhysicsObject* Body(std::size_t i) const { return lumps[i]->physicsObject; }
    // Where a body's own axes point (the rows of its start pose).
    std::array<qvV3, 3> Axes(std::size_t i) const {
        const qvM34& m = Body(i)->worldMatrix;
        return {qvV3{m.m[0][0], m.m[0][1], m.m[0][2]}, qvV3{m.m[1][0], m.m[1][1], m.m[1][2]},
                qvV3{m.m[2][0], m.m[2][1], m.m[2][2]}};
    }
    std::size_t Count() const { return lumps.size(); }

    // One fixed tick of the default world.
    static void Step() { qv_Physics_Tick(kSceneStepMs, qv_Time_GetMechanicsMs() + kSceneStepMs); }

    // A hash of every body's start pose and velocities, in the order the bodies were made.
    std::uint32_t StateHash() const {
        std::uint32_t hash = 2166136261u;
        for (const QV::Lump* lump : lumps) {
            const qvPhysicsObject* body = lump->physicsObject;
            hash = qv_HashContinueBytes(&body->worldMatrix, sizeof body->worldMatrix, hash);
            hash = qv_HashContinue12(&body->velocity, hash);
            hash = qv_HashContinue12(&body->omega, hash);
        }
        return hash;
    }

    // Takes the bodies out of the world and frees them and the level.
    void Clear() {
        for (QV::Lump* lump : lumps) {
            if (!lump->physicsObject) continue;
            qv_Physics_RemoveAllForces(lump);
            qv_Physics_FreeRequests(lump);
            qv_Physics_RemoveFromWorld(lump, ~0u);
            if (lump->physicsObject && lump->physicsObject->parentLump) qv_Physics_Unjoin(lump);
        }
        for (auto it = lumps.rbegin(); it != lumps.rend(); ++it) {
            if ((*it)->physicsObject) qv_Lump_DestroyPhysics(*it, true);
            delete *it;
        }
        lumps.clear();
        delete level;
        level = nullptr;
        if (material) material->Release();
        material = nullptr;
    }

    QV::Lump* level = nullptr;
    QV::Material* material = nullptr;  // the level's faces', when it has a substance
    std::vector<qvV3> triangles;  // the level's, in world space (the level sits at the origin)
    std::vector<QV::Lump*> lumps;
};

}  // namespace qv_scene
