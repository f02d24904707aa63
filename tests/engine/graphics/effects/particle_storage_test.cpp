// The emitter table's slot life and the particle set's sizing and removal, the particle lumps and the
// render lists a slot's lumps go to.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/graphics/effects/qv_VFXRenderKernels.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// An instance that only holds its emitter map.
class PlainInstance : public QV::VFXInstance {
public:
    void Update(float) override {}
    void ProcessRequest(std::uint32_t) override {}
    void ResetEmitterRecords() override {}
    void Stop(int) override {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
};

// A set of n live particles whose every copied array holds 100 * index + a per-array offset.
QV::VFXParticleSet Filled(int n) {
    QV::VFXParticleSet set(8);
    set.Resize(8);
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const float v = 100.0f * static_cast<float>(i);
        set.seed[at] = static_cast<std::uint32_t>(v) + 1;
        set.position[at] = qvV3{v, v + 1, v + 2};
        set.spawnTransform[at].translation = qvV3{v, 0.0f, 0.0f};
        set.particleId[at] = static_cast<std::uint32_t>(i) + 10;
        set.replayParent[at] = &set;
        set.age[at] = v + 3;
        set.sizeFactor[at] = v + 4;
        set.size[at] = static_cast<float>(i) + 1.0f;
        set.colour[at] = static_cast<std::uint32_t>(i);
        set.aspect[at] = qvV2{v, v};
    }
    set.count = n;
    return set;
}

TEST(ParticleSet, RemovalMovesTheLastParticleAndLeavesTheFrameArrays) {
    QV::VFXParticleSet set = Filled(5);
    set.coverage = 5.0f;
    set.Remove(2);
    EXPECT_EQ(set.count, 4);
    EXPECT_EQ(set.seed[2], 401u);
    EXPECT_EQ(set.position[2].x, 400.0f);
    EXPECT_EQ(set.spawnTransform[2].translation.x, 400.0f);
    EXPECT_EQ(set.particleId[2], 14u);
    EXPECT_EQ(set.age[2], 403.0f);
    EXPECT_EQ(set.sizeFactor[2], 404.0f);
    // Recomputed every frame: not copied.
    EXPECT_EQ(set.size[2], 3.0f);
    EXPECT_EQ(set.colour[2], 2u);
    EXPECT_EQ(set.aspect[2].x, 200.0f);
    // The old last entry forgets its id and replay parent.
    EXPECT_EQ(set.particleId[4], 0u);
    EXPECT_EQ(set.replayParent[4], nullptr);
    EXPECT_EQ(set.coverage, 0.0f);  // 5 - 3^2, floored at 0

    QV::VFXParticleSet wide = Filled(5);
    wide.coverage = 20.0f;
    wide.Remove(1);
    EXPECT_EQ(wide.coverage, 16.0f);  // 20 - 2^2

    // The last live particle: nothing is copied, its id and parent are cleared.
    QV::VFXParticleSet last = Filled(3);
    last.coverage = 7.0f;
    last.Remove(2);
    EXPECT_EQ(last.count, 2);
    EXPECT_EQ(last.seed[2], 201u);
    EXPECT_EQ(last.particleId[2], 0u);
    EXPECT_EQ(last.coverage, 7.0f);
}

TEST(ParticleSet, RemovingFromAnEmptySetTouchesNothing) {
    QV::VFXParticleSet set = Filled(0);
    set.particleId[0] = 9;
    set.Remove(0);
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.particleId[0], 9u);
}

TEST(ParticleSet, SizingKeepsEveryArrayAtTheCapacity) {
    QV::VFXParticleSet set(4);
    EXPECT_EQ(set.capacity, 4);
    EXPECT_EQ(set.seed.size(), 4u);
    EXPECT_TRUE(set.spawnFrame.empty());  // sized by the first resize
    EXPECT_EQ(set.lumps, nullptr);
    set.lumpWeights.assign(3, 1.0f);
    set.Resize(16);
    EXPECT_EQ(set.capacity, 16);
    for (std::size_t n : {set.size.size(), set.position.size(), set.spawnFrame.size(), set.replayParent.size(),
                          set.uvScroll.size(), set.flipBook.size(), set.dragFactor.size()})
        EXPECT_EQ(n, 16u);
    EXPECT_EQ(set.lumpWeights.size(), 3u);  // the owner's
    set.count = 12;
    set.Resize(5);
    EXPECT_EQ(set.count, 5);
    EXPECT_EQ(set.age.size(), 5u);

    QV::VFXParticleSet copy(2);
    copy.count = 2;
    copy.Assign(set);
    EXPECT_EQ(copy.capacity, 5);
    EXPECT_EQ(copy.count, 0);
    EXPECT_EQ(copy.lifeFraction.size(), 5u);
}

TEST(EmitterTable, SlotsBindReleaseAndFreeOnTheNextFrame) {
    QV::VFXEmitterTable table;
    table.Resize(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table.emitterState[i], -1.0f);
        EXPECT_EQ(table.instance[i], nullptr);
        EXPECT_EQ(table.transform[i], nullptr);
        EXPECT_EQ(table.bounds[i], nullptr);
        EXPECT_EQ(table.frameMarker[i], -1);
    }
    PlainInstance owner;
    owner.emitters[3] = 2;
    QV::VFXTransform where;
    QV::VFXEmitterBounds box;
    QV::VFXEmitterBinding binding;
    binding.transform = &where;
    binding.bounds = &box;
    binding.attractorCount = 2;
    table.AttachEmitter(2, &owner, 3, binding);
    EXPECT_EQ(table.emissionAccumulator[2], 1.0f);
    EXPECT_EQ(table.emitterState[2], 1.0f);
    EXPECT_EQ(table.componentIndex[2], 3);
    EXPECT_EQ(table.transform[2], &where);
    EXPECT_EQ(table.activeCount, 1);

    table.ReleaseSlot(2);
    table.ReleaseSlot(2);
    EXPECT_EQ(table.emitterState[2], -2.0f);
    EXPECT_EQ(table.activeCount, 0);
    EXPECT_EQ(table.instance[2], nullptr);
    EXPECT_EQ(table.transform[2], nullptr);
    EXPECT_EQ(table.attractorCount[2], 0);
    EXPECT_TRUE(owner.emitters.empty());  // the instance heard its emitter is gone

    table.ReleaseSlot(-1);  // a negative or unknown slot does nothing
    table.ReleaseSlot(9);
    table.ClearStopped();
    EXPECT_EQ(table.emitterState[2], -1.0f);

    table.frameMarker[1] = 7;
    table.matrix[1].m[3][0] = 5.0f;
    table.ResetFrame();
    EXPECT_EQ(table.frameMarker[1], -1);
    EXPECT_EQ(table.matrix[1].m[3][0], 0.0f);
    EXPECT_EQ(table.matrix[1].m[0][0], 1.0f);

    table.AttachEmitter(0, &owner, 0, binding);
    table.AttachEmitter(1, &owner, 1, binding);
    table.Resize(1);
    EXPECT_EQ(table.slotCount, 1u);
    EXPECT_EQ(table.activeCount, 1);
}

}  // namespace

namespace {

TEST(ParticleLumps, PicksFollowTheWeights) {
    QV::Random random(12345);
    const std::vector<std::uint32_t> rockThenTree = {3, 4};  // running sums of {rock 3, tree 1}
    int rocks = 0;
    constexpr int kPicks = 10000;
    for (int i = 0; i < kPicks; ++i) rocks += QV::qv_VFX_PickWeighted(rockThenTree, random) == 0 ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(rocks) / kPicks, 0.75, 0.03);

    // Totals below 2 always pick the first entry and leave the generator alone.
    for (const std::vector<std::uint32_t>& sums : {std::vector<std::uint32_t>{0, 0}, std::vector<std::uint32_t>{0, 1},
                                                   std::vector<std::uint32_t>{}}) {
        const std::uint32_t seed = random.GetSeed();
        EXPECT_EQ(QV::qv_VFX_PickWeighted(sums, random), 0u);
        EXPECT_EQ(random.GetSeed(), seed);
    }
}

TEST(ParticleLumps, AnEntryThatDoesNotLoadGivesParticlesWithoutLumps) {
    QV::VFXParticleRuntime runtime(2, 4);
    QV::CLuaCollection<VFXLumpRecord> list;
    list.Append(qv_VFX_MakeLumpRecord("no_such_lump", 1));
    EXPECT_FALSE(runtime.RebuildParticleLumps(list, 77));
    EXPECT_EQ(runtime.lumpSignature, 77u);
    EXPECT_EQ(runtime.lightsFlag, 0);
    ASSERT_EQ(runtime.GetTemplates().size(), 1u);
    EXPECT_EQ(runtime.GetTemplates()[0], nullptr);
    ASSERT_EQ(runtime.GetParticleLumps(1).size(), 4u);
    for (QV::Lump* lump : runtime.GetParticleLumps(1)) EXPECT_EQ(lump, nullptr);
    EXPECT_EQ(runtime.GetParticleSet(1)->lumps, runtime.GetParticleLumps(1).data());
    // A resize rebuilds the particle lumps for the new shape and keeps the signature.
    runtime.Resize(3, 6);
    EXPECT_EQ(runtime.GetParticleLumps(2).size(), 6u);
    EXPECT_EQ(runtime.lumpSignature, 77u);
    EXPECT_TRUE(runtime.GetParticleLumps(-1).empty());
}

}  // namespace

namespace {

// The particle bucket holds the slot's draw entry first, then the lump of every live particle (its lump
// slot's), and nothing of the particles past the live count.
TEST(ParticleLumps, ASlotsLumpsFollowItsDrawEntryInTheParticleBucket) {
    qv_test::TempFolder dir;
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    {
        QV::Lump rock("rock");
        ASSERT_EQ(rock.SaveFile((dir.Path() + "/rock").c_str(), 16, 0), 0);
    }
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    {
        QV::VFXParticleRuntime runtime(2, 4);
        QV::CLuaCollection<VFXLumpRecord> list;
        list.Append(qv_VFX_MakeLumpRecord("rock", 1));
        ASSERT_TRUE(runtime.RebuildParticleLumps(list, 5));
        const std::vector<QV::Lump*>& lumps = runtime.GetParticleLumps(1);
        ASSERT_EQ(lumps.size(), 4u);
        for (QV::Lump* lump : lumps) ASSERT_NE(lump, nullptr);

        QV::VFXParticleSet& set = *runtime.GetParticleSet(1);
        set.count = 2;
        set.lumpSlot[0] = 3;
        set.lumpSlot[1] = 1;
        set.lumpSlot[2] = 2;  // past the live count
        QV::VFXBehaviour behaviour("lumps");
        QV::Lump drawLump("adapter");
        QV::Graphics::DrawList draws;
        runtime.QueueParticleLumps(behaviour, 1, &drawLump, &draws);
        const auto& entries = draws.buckets[kQvBucketParticles];
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].lump, &drawLump);
        EXPECT_EQ(entries[1].lump, lumps[3]);
        EXPECT_EQ(entries[2].lump, lumps[1]);
        for (const auto& entry : entries) EXPECT_EQ(entry.material, behaviour.resources.GetMaterial());

        // Placed for the frame: world-absolute at the spawn transform's point (a world-space behaviour),
        // scaled by the size, tinted with the particle's colour.
        behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
        set.position[0] = {1.0f, 0.0f, 0.0f};
        set.spawnTransform[0].translation = {0.0f, 5.0f, 0.0f};
        set.size[0] = 2.0f;
        set.colour[0] = 0xFF0000FFu;
        qv_VFX_PlaceParticleLumps(behaviour, set, nullptr);
        QV::Lump* placed = lumps[3];
        EXPECT_TRUE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
        EXPECT_EQ(placed->localMatrix.m[3][0], 1.0f);
        EXPECT_EQ(placed->localMatrix.m[3][1], 5.0f);
        EXPECT_EQ(placed->localMatrix.m[0][0], 2.0f);
        EXPECT_EQ(placed->GetColour()->b, 1.0f);
        EXPECT_EQ(placed->GetColour()->r, 0.0f);
        EXPECT_EQ(lumps[2]->localMatrix.m[3][1], 0.0f) << "past the live count: untouched";

        // A slot without live particles, one out of range or no list: nothing.
        draws.Clear();
        runtime.QueueParticleLumps(behaviour, 0, &drawLump, &draws);
        runtime.QueueParticleLumps(behaviour, 7, &drawLump, &draws);
        runtime.QueueParticleLumps(behaviour, 1, &drawLump, nullptr);
        EXPECT_TRUE(draws.IsEmpty());
    }
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace
