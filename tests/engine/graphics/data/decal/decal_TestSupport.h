// Shared by the decal tests: the render hooks that give models render geometry, small scenes of floors and
// walls, and measures of written quads.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/maths/vector/qv_Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qv_decal_test {

// Models finalised while it lives get render geometry (the renderer's model code installs the same hooks
// at start-up).
class RenderHooks {
public:
    RenderHooks() { qv_ModelRenderBuffers_Install(); }
    ~RenderHooks() { qv_ModelRenderBuffers_Uninstall(); }
    RenderHooks(const RenderHooks&) = delete;
    RenderHooks& operator=(const RenderHooks&) = delete;
};

struct ModelReleaser {
    void operator()(QV::Model* model) const {
        if (model) model->Release();
    }
};
template <class T>
using Held = std::unique_ptr<T, ModelReleaser>;

template <class ArrayModel>
Held<ArrayModel> NewArray(int count) {
    Held<ArrayModel> model(new ArrayModel());
    EXPECT_TRUE(model->Initialise(count, nullptr));
    return model;
}

// A scene root with children carrying models, each placed by a matrix (the root owns them).
class Scene {
public:
    Scene() : root(std::make_unique<QV::Lump>("scene")) {}

    // Adds a lump carrying the model (its creation reference passes to the lump) at the placement.
    QV::Lump* Add(QV::Model* model, const qvM34& placement) {
        auto* lump = new QV::Lump("piece");
        lump->SetObject(model);
        model->Release();
        lump->SetMatrix(placement);
        root->AppendChild(lump);
        return lump;
    }
    // A floor of side size in y = height centred over (x, z), facing up; tessellated n times.
    QV::Lump* Floor(float size, float height, float x = 0.0f, float z = 0.0f, std::uint32_t n = 0) {
        return Add(qv_Model_CreateQuad("floor", n, 1.0f, size, size, nullptr), Translation({x, height, z}));
    }
    // A wall: a card width x height standing in the plane z = at, facing -Z, its middle at (0, y, at).
    QV::Lump* Wall(float width, float height, float y, float at) {
        static const float kTable[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        return Add(qv_Model_CreateCard("wall", nullptr, width, height, kTable), Translation({0.0f, y, at}));
    }

    static qvM34 Translation(const qvV3& t) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {t.x, t.y, t.z}}}; }

    std::unique_ptr<QV::Lump> root;
};

inline qvV3 PositionOf(const QV::Model* model, int vertex) { return model->geometry->positions[static_cast<std::size_t>(vertex)]; }
inline qvV2 UVOf(const QV::Model* model, int vertex) { return model->geometry->uv0[static_cast<std::size_t>(vertex)]; }

// Twice the signed area of the triangle seen along the normal.
inline float TwiceArea(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& normal) {
    qvV3 ab, ac;
    qv_V3_SubTo(&ab, b, a);
    qv_V3_SubTo(&ac, c, a);
    return qv_V3_Dot(qv_V3_CrossOf(ab, ac), normal);
}

// Whether the quad's two drawn triangles, read from its first part's index list, cover its outline: both
// wound alike along the normal, their areas adding up to the area of the outline 0-1-2-3.
inline ::testing::AssertionResult DrawsWhole(const QV::Model* model, int quad, const qvV3& normal) {
    const QV::ModelPart& part = model->geometry->parts.front();
    const auto corner = [&](int triangle, int k) {
        return model->geometry->positions[part.list.baseVertex + part.list.indices[static_cast<std::size_t>(3 * triangle + k)]];
    };
    const float first = TwiceArea(corner(2 * quad, 0), corner(2 * quad, 1), corner(2 * quad, 2), normal);
    const float second = TwiceArea(corner(2 * quad + 1, 0), corner(2 * quad + 1, 1), corner(2 * quad + 1, 2), normal);
    // The outline's area by the shoelace over its edges 0-1, 1-2, 2-3, 3-0.
    float outline = 0.0f;
    for (int k = 0; k < 4; ++k) {
        outline += qv_V3_Dot(qv_V3_CrossOf(PositionOf(model, 4 * quad + k), PositionOf(model, 4 * quad + (k + 1) % 4)), normal);
    }
    const float tolerance = 1e-4f * std::fmax(1.0f, std::fabs(outline));
    if ((first > 0.0f) != (second > 0.0f)) return ::testing::AssertionFailure() << "the two triangles overlap (wound apart)";
    if (std::fabs(first + second - outline) > tolerance || std::fabs(outline) < tolerance) {
        return ::testing::AssertionFailure() << "triangles " << first << " + " << second << " for an outline of " << outline;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qv_decal_test
