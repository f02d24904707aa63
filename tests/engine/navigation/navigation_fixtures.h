// Small navigation levels made in code: a world root holding level models (owner type 16) of flat quads,
// slopes and roofs, with walkable, covering and pass-through materials.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv_nav_test {

// A map that is destroyed with its holder.
struct MapDeleter {
    void operator()(qvNavMap* map) const { qv_Nav_Destroy(map); }
};
using MapPtr = std::unique_ptr<qvNavMap, MapDeleter>;

inline constexpr std::uint32_t kWalkable = 0x1;  // an eligible material bit (the game's eligible bits are 29)
inline constexpr std::uint8_t kLevelOwner = 16;

// Two triangles of a horizontal rectangle at height y, both facing up.
inline std::vector<qvV3> Quad(float x0, float z0, float x1, float z1, float y) {
    return {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}};
}

// A grid of n x m unit quads at height y from (x0, z0), as one connected mesh.
inline std::vector<qvV3> Grid(float x0, float z0, int n, int m, float y) {
    std::vector<qvV3> corners;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < m; ++k) {
            const std::vector<qvV3> q = Quad(x0 + static_cast<float>(i), z0 + static_cast<float>(k), x0 + static_cast<float>(i + 1),
                                             z0 + static_cast<float>(k + 1), y);
            corners.insert(corners.end(), q.begin(), q.end());
        }
    }
    return corners;
}

class NavWorld {
public:
    NavWorld() : root(new QV::Lump("world")) {
        root->ownerType = kLevelOwner;
        params = kQvNavGameBuildParams;
    }
    ~NavWorld() {
        delete root;
        for (QV::Material* m : materials) m->Release();
    }
    NavWorld(const NavWorld&) = delete;
    NavWorld& operator=(const NavWorld&) = delete;

    QV::Material* Material(const char* name, std::uint32_t surfaceFlags, int substance = 0) {
        auto* material = new QV::Material(name);
        material->mSurfaceFlags = surfaceFlags;
        material->mSubstance = substance;
        materials.push_back(material);
        return material;
    }
    QV::Material* Ground() {
        if (!ground) ground = Material("ground", kWalkable);
        return ground;
    }
    // A level model of the triangles under the root.
    QV::Lump* Add(const char* name, const std::vector<qvV3>& corners, QV::Material* material = nullptr,
                  const qvM34& matrix = qv_test::At(0, 0, 0)) {
        qv_test::MeshOptions options;
        options.material = material ? material : Ground();
        options.name = name;
        QV::Lump* lump = qv_test::Holder(root, name, qv_test::Mesh(corners, options), matrix);
        lump->ownerType = kLevelOwner;
        return lump;
    }

    QV::Lump* root;
    qvNavBuildParams params;
    QV::Material* ground = nullptr;
    std::vector<QV::Material*> materials;
};

// The file layer, the substance table and the navigation's pools, for every navigation test.
class NavTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_Substance_Init(), 0);
        ASSERT_EQ(qv_Nav_StartUp(), 0);
    }
    void TearDown() override {
        qv_Nav_ShutDown();
        qv_NavState_Reset();
        qv_Substance_Shutdown();
    }
    // A substance with the flags (1: covers ground, 2: passed through).
    static int Substance(int flags) {
        qvSubstanceDesc description{};
        description.density = 1.0f;
        description.flags = flags;
        return qv_Substance_Add(description);
    }
};

// The world's map as the level loads it (world matrices current, grid made).
inline MapPtr BuildMap(NavWorld& world) {
    qv_Nav_RefreshWorldMatrices(world.root);
    MapPtr map(qv_Nav_Build(world.root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &world.params));
    qv_Nav_Finalise(map.get());
    return map;
}

}  // namespace qv_nav_test
