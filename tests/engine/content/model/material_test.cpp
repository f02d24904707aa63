// The material object: construction, names, references, copies, layers, binding tables, constants, the
// effect binding and the per-frame upload of its GPU constants.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_ShaderConstantTypes.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/scripting/state/qv_Lua.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace material_test {

using QV::Material;
using qv_device_test::HeadlessSystem;

// A texture stand-in: a counted GPU resource.
QV::Graphics::GpuResource* NewResource() { return new QV::Graphics::GpuResource(); }

// Registers an effect under name in the graphics system's effect library.
void RegisterEffect(const char* name) {
    // The effect library belongs to the graphics system, so a HeadlessSystem must exist before
    // this is called. The name goes between single quotes in a Lua chunk and must not contain one
    // itself. A failed ASSERT here leaves this helper, not the calling test.
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->EnsureRegistered();
    ASSERT_EQ(library->GetLua().parseStream((std::string("register_effect('") + name + "')").c_str()), 0);
}

// Binds the material's effect by asking for any technique.
void BindEffect(Material* material) { material->GetTechnique(QV::Graphics::TechniqueKey{1, 0}); }

// Runs without a graphics system, which is why no state bit is set yet. A new material starts with
// one reference, so the single release after each group of checks ends it.
TEST(Material, ConstructionValues) {
    Material* unnamed = Material::MaterialEmpty();
    EXPECT_TRUE(unnamed->GetName().empty());
    EXPECT_TRUE(unnamed->GetShortName().empty());
    EXPECT_EQ(unnamed->GetNameHash(), 0u);
    EXPECT_EQ(unnamed->mFlags, 0x80u);
    EXPECT_EQ(unnamed->mPackedWord, 0xBFFC);
    EXPECT_EQ(unnamed->GetLightingTechniqueHash(), 0xCF54D667u);
    EXPECT_EQ(unnamed->GetDeferredTechniqueHash(), 0x4235CE38u);
    EXPECT_EQ(unnamed->mSubstance2, -1);
    EXPECT_EQ(unnamed->mExtraFactor, 0.5f);
    EXPECT_EQ(unnamed->mState, 0u) << "no graphics system: no buffers yet";
    qv_Material_Release(unnamed);

    // The last extension is cut off and the one before it stays, so "rock.tga.mt2" becomes
    // "rock.tga". The short name is what follows the last backslash of that result.
    Material* rock = new Material("Folder\\Sub\\rock.tga.mt2");
    EXPECT_EQ(rock->GetName(), "Folder\\Sub\\rock.tga");
    EXPECT_EQ(rock->GetShortName(), "rock.tga");
    EXPECT_EQ(rock->GetNameHash(), 0xD7A381FCu);
    qv_Material_Release(rock);

    // The colour is packed as alpha, red, green, blue from the top byte down. Alpha 0x80 is 128,
    // and 128 / 255 gives 0.50196; red 0xFF gives 1.
    Material* red = Material::MaterialWithColour("red", 0x80FF0000u);
    EXPECT_EQ(red->mDiffuseColour[0], 1.0f);
    EXPECT_EQ(red->mDiffuseColour[1], 0.0f);
    EXPECT_EQ(red->mDiffuseColour[2], 0.0f);
    EXPECT_NEAR(red->mDiffuseColour[3], 0.50196f, 1e-5f);
    qv_Material_Release(red);

    // Modes 0 to 10 have names; -1 and 11 are the nearest values outside that range on either
    // side.
    EXPECT_STREQ(qv_BlendMode_GetName(-1), "QV_BLEND_MODE_INVALID");
    EXPECT_STREQ(qv_BlendMode_GetName(11), "QV_BLEND_MODE_INVALID");
    EXPECT_STREQ(qv_BlendMode_GetName(0), "QV_BLEND_MODE_NORMAL");
    EXPECT_STREQ(qv_BlendMode_GetName(10), "QV_BLEND_MODE_PREMULTALPHA");
}

// Tries to take a reference while the last one is being released.
class DyingMaterial : public Material {
public:
    using Material::Material;
    // This and the next field start with values a refusal would not give, so a null or false
    // result must come from the calls made in OnRelease.
    QV::Material* addRefAtZero = reinterpret_cast<QV::Material*>(1);
    bool tryAddRefAtZero = true;
    // Points at a variable of the test and must be set before the last release, because OnRelease
    // writes through it when the count reaches 0.
    bool* listedAtZero = nullptr;

protected:
    // Called for each release with the count that is left. The base class goes first, so the
    // lookup that follows sees the library as the base hook leaves it, while the object itself
    // still exists.
    void OnRelease(std::int32_t newCount) override {
        Material::OnRelease(newCount);
        // With one extra reference the first release arrives here with 1 and stops; the checks run
        // at the second.
        if (newCount != 0) return;
        *listedAtZero = qv_Material_Find("dying") != nullptr;
        // Both ways of taking a reference are tried at count 0. Either one succeeding would hand
        // out a pointer to an object that is about to be destroyed.
        addRefAtZero = qv_Material_AddRef(this);
        tryAddRefAtZero = TryAddRef();
        results[0] = addRefAtZero;
        results[1] = tryAddRefAtZero ? this : nullptr;
    }

public:
    // Static because the object is gone once the last release returns; the test reads the outcome
    // from here afterwards.
    static inline Material* results[2] = {};
};

TEST(Material, TheLastReleaseLeavesTheLibraryAndRefusesNewReferences) {
    bool listed = true;
    auto* material = new DyingMaterial("dying");
    material->listedAtZero = &listed;
    // The lookup takes no reference of its own. The count goes from 1 to 2 with the AddRef below,
    // and two releases bring it to 0, the second returning null.
    EXPECT_EQ(qv_Material_Find("dying"), material);
    EXPECT_EQ(qv_Material_AddRef(material), material);
    EXPECT_EQ(qv_Material_Release(material), material);
    EXPECT_EQ(qv_Material_Release(material), nullptr);
    EXPECT_FALSE(listed) << "out of the library before the destructor";
    EXPECT_EQ(DyingMaterial::results[0], nullptr) << "qv_Material_AddRef at 0";
    EXPECT_EQ(DyingMaterial::results[1], nullptr) << "TryAddRef at 0";
    EXPECT_EQ(qv_Material_Find("dying"), nullptr);
    EXPECT_EQ(qv_Material_AddRef(nullptr), nullptr);
}

// Four threads each make and release a material under their own name 2000 times while another
// thread keeps looking the names up. The finder may meet a material at any point of its life,
// including its last release.
TEST(Material, FindersRaceWithLastReleasesSafely) {
    const int before = qv_MaterialLibrary_Count();
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    std::thread finder([&] {
        while (!stop.load()) {
            for (int i = 0; i < 4; ++i) {
                // Finding and counting have to be one step. With a plain find, the maker could
                // release the last reference before the finder had taken its own, and the name
                // read below would touch a destroyed object.
                Material* material = qv_Material_FindAndAddRef(("stress_" + std::to_string(i)).c_str());
                if (!material) continue;
                EXPECT_EQ(material->GetShortName(), "stress_" + std::to_string(i));
                found.fetch_add(1);
                // This can be the last release if the maker has already given up its reference, so
                // the destructor may run on either thread.
                qv_Material_Release(material);
            }
        }
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t) {
        makers.emplace_back([t] {
            const std::string name = "stress_" + std::to_string(t);
            for (int round = 0; round < 2000; ++round) qv_Material_Release(new Material(name.c_str()));
        });
    }
    // The makers finish before the finder is told to stop, so lookups go on through all the
    // rounds. The count is compared after both joins, when no thread holds a material any more.
    for (std::thread& maker : makers) maker.join();
    stop.store(true);
    finder.join();
    EXPECT_EQ(qv_MaterialLibrary_Count(), before);
}

// The library's guards: a thread holding the write guard adds and finds materials (re-entrant), and
// another thread's walk waits for the last release and then sees what was added.
TEST(Material, TheWriteGuardLetsItsThreadChangeAndReadTheLibrary) {
    const int before = qv_MaterialLibrary_Count();
    // Taken twice on purpose: the guard counts its holds, and the first release further down must
    // still leave the library closed to other threads.
    qv_MaterialLibrary_AcquireWriteGuard();
    qv_MaterialLibrary_AcquireWriteGuard();
    // The constructor adds the material to the library, so it needs the write side that this
    // thread already holds. A guard that was not re-entrant would block here for good.
    Material* guarded = new Material("guarded");
    qv_MaterialLibrary_AcquireReadGuard();
    EXPECT_EQ(qv_Material_Find("guarded"), guarded) << "a walk inside the guards";
    qv_MaterialLibrary_ReleaseReadGuard();
    qv_MaterialLibrary_ReleaseWriteGuard();
    std::atomic<int> seen{-1};
    // Started while one hold is left, so its walk has to wait. The final release must come before
    // the join, or the two threads would wait for each other.
    std::thread walker([&] { seen.store(qv_MaterialLibrary_Count()); });
    qv_MaterialLibrary_ReleaseWriteGuard();
    walker.join();
    // The walker's count includes the guarded material, which shows that it did not read the
    // library before the change was complete.
    EXPECT_EQ(seen.load(), before + 1);
    qv_Material_Release(guarded);
    EXPECT_EQ(qv_MaterialLibrary_Count(), before);
}

TEST(Material, CopiesTakeTheDefinitionWithTheirOwnReferences) {
    // The system is declared first and so outlives the materials and the sampler taken from the
    // cache.
    HeadlessSystem system;
    Material* source = new Material("source");
    QV::Graphics::GpuResource* texture = NewResource();
    qvD3D11SamplerState* sampler = qv_GetCachedSamplerState(8);
    ASSERT_NE(sampler, nullptr);
    source->SetTextureSlot(0, texture);
    source->SetSamplerSlot(42, sampler);
    // Row 15 lies outside the material's own block, so this makes a user buffer record and gives
    // the copy below something to duplicate.
    source->SetConstantFromText(15, 1, "3.5");
    source->mDirectionAngle = 45.0f;
    source->SetExtraFactor(0.9f);
    source->mSubstance = 7;
    source->mDiffuseColour[1] = 0.25f;

    source->CopyFrom(*source);  // onto itself: nothing changes
    // One reference is the test's own and one belongs to the slot in source. A self-copy that
    // dropped its references before taking new ones would disturb this count.
    EXPECT_EQ(texture->GetRefCount(), 2);
    EXPECT_EQ(source->GetName(), "source");

    Material* copy = new Material("copy");
    // The copy gets its own angle and extra factor first. With true as the second argument
    // CopyFrom leaves these two alone, while substance and colour come from the source.
    copy->mDirectionAngle = 10.0f;
    copy->SetExtraFactor(0.1f);
    // The uploaded bits are set by hand so that the copy has something to clear. If they survived,
    // the new values would count as already sent and would not reach the GPU.
    copy->SetStateBits(QV::kMaterialState_DataUploaded | QV::kMaterialState_VirtualUploaded);
    copy->CopyFrom(*source, true);
    EXPECT_EQ(copy->mDirectionAngle, 10.0f);
    EXPECT_EQ(copy->mExtraFactor, 0.1f);
    EXPECT_EQ(copy->mSubstance, 7);
    EXPECT_EQ(copy->mDiffuseColour[1], 0.25f);
    EXPECT_EQ(copy->GetName(), "copy") << "kept its own name";
    EXPECT_TRUE(copy->TestStateBits(QV::kMaterialState_AlwaysTransforms));
    EXPECT_FALSE(copy->TestStateBits(QV::kMaterialState_DataUploaded | QV::kMaterialState_VirtualUploaded));
    EXPECT_EQ(texture->GetRefCount(), 3) << "one more reference per bound texture";
    ASSERT_EQ(copy->GetConstantBuffers().size(), 1u);
    const QV::MaterialConstantBuffer& own = copy->GetConstantBuffers()[0];
    EXPECT_FALSE(own.handle.IsValid()) << "the GPU buffer comes with the next update";
    // The bytes are equal but stored separately, so a later constant write to one material does
    // not show up in the other.
    EXPECT_NE(own.data.data(), source->GetConstantBuffers()[0].data.data());
    EXPECT_EQ(own.data, source->GetConstantBuffers()[0].data);

    // Two passes make two blend modes, the first left at 0, which gives the {0, 3} expected of the
    // clone.
    source->SetPassCount(2);
    source->mPassBlendModes[1] = 3;
    source->mSoftParticleDistance = 0.75f;
    source->SetParticleConstant(12, 0x01020400u);
    source->SetParticleConstant(13, 1u);  // past the block: ignored
    Material* clone = Material::Clone(source, "n");
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(clone->GetName(), "n");
    // The references are now the test's, the source's, the copy's and the clone's.
    EXPECT_EQ(texture->GetRefCount(), 4);
    EXPECT_EQ(clone->mPassBlendModes, (std::vector<std::uint8_t>{0, 3}));
    EXPECT_EQ(clone->mSoftParticleDistance, 0.75f);
    EXPECT_EQ(clone->GetParticleConstant(12), 0x01020400u);
    EXPECT_EQ(clone->mParticleConstantsChanged, 1);

    qv_Material_Release(clone);
    qv_Material_Release(copy);
    qv_Material_Release(source);
    EXPECT_EQ(texture->GetRefCount(), 1) << "every material gave its references back";
    texture->Release();
}

TEST(Material, OldStyleLayers) {
    Material* material = new Material("layers");
    QV::Graphics::GpuResource* image = NewResource();
    // Asking for layers turns the old-style flag on, and a count of 0 further down turns it off
    // again. The option2 value alternates with the index: 0, 1, 0.
    material->SetLayerCount(3);
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_OldStyle);
    ASSERT_EQ(material->GetLayers().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const QV::MaterialLayer& layer = material->GetLayers()[i];
        EXPECT_EQ(layer.addressU, 1);
        EXPECT_EQ(layer.addressV, 1);
        EXPECT_EQ(layer.factor, 1.0f);
        EXPECT_EQ(layer.option2, i & 1);
    }
    material->GetLayers()[0].SetImage(image);
    material->GetLayers()[0].SetImage(image);
    EXPECT_EQ(image->GetRefCount(), 2) << "setting the same image again takes no second reference";
    // Dropping the layers gives back the image reference held by layer 0, which leaves the test's
    // own.
    material->SetLayerCount(0);
    EXPECT_FALSE(material->mFlags & QV::kMaterialFlag_OldStyle);
    EXPECT_EQ(image->GetRefCount(), 1);
    // Asking for the second layer of a material without layers makes room for it, so the list
    // grows from 0 to 2.
    material->GetSecondLayer().factor = 2.0f;
    EXPECT_EQ(material->GetLayers().size(), 2u);
    qv_Material_Release(material);
    image->Release();
}

TEST(Material, BindingTablesKeepOneReferencePerEntry) {
    HeadlessSystem system;
    RegisterEffect("tables");
    Material* material = new Material("tables");
    material->SetEffect("tables");
    QV::Graphics::GpuResource* image = NewResource();
    // No effect is bound yet, so the entry waits in the material's table. The effect receives it
    // when BindEffect asks for a technique.
    EXPECT_FALSE(material->SetTextureSlot(5, image));
    EXPECT_FALSE(material->SetTextureSlot(5, image));
    EXPECT_EQ(material->GetTextures().entries.size(), 1u);
    EXPECT_EQ(image->GetRefCount(), 2) << "the same image twice: one entry, one reference";

    BindEffect(material);
    const std::shared_ptr<QV::Graphics::Effect>& effect = material->GetEffect();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetImage(5), image);

    EXPECT_FALSE(material->SetTextureSlot(9, nullptr)) << "removing an absent id";
    EXPECT_EQ(effect->GetImage(5), image) << "the effect is untouched";
    // Setting null removes the entry, returns its reference and clears the image in the bound
    // effect, so the effect does not keep pointing at an image the material has let go.
    material->SetTexture(5, nullptr);
    EXPECT_TRUE(material->GetTextures().entries.empty());
    EXPECT_EQ(effect->GetImage(5), nullptr) << "a removal clears the effect's binding";
    EXPECT_EQ(image->GetRefCount(), 1);
    qv_Material_Release(material);
    image->Release();
}

// Runs the two binding tables through 3000 random sets and removals and then checks what must hold
// whatever the order: equal lengths, matching ids, strictly rising ids and no empty entries.
TEST(Material, RandomBindingOperationsKeepTheTablesSortedAndParallel) {
    Material* material = new Material("random");
    std::vector<QV::Graphics::GpuResource*> objects;
    for (int i = 0; i < 4; ++i) objects.push_back(NewResource());
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random(102);
    for (int step = 0; step < 3000; ++step) {
        // Ids run from -4 to 19. So small a range makes most steps hit an id used before, which
        // exercises replacing and removing as well as adding.
        const std::int32_t id = static_cast<std::int32_t>(random() % 24) - 4;
        // About one step in three passes null and so asks for a removal, often of an id that is
        // not there.
        QV::Graphics::GpuResource* object = (random() % 3 == 0) ? nullptr : objects[random() % objects.size()];
        if (random() % 2)
            material->SetTextureSlot(id, object);
        else
            material->SetResourceSlot(id, object);
    }
    for (const auto* table : {&material->GetTextures(), &material->GetResources()}) {
        ASSERT_EQ(table->entries.size(), table->cache.size());
        for (std::size_t i = 0; i < table->entries.size(); ++i) {
            EXPECT_NE(table->entries[i].object, nullptr);
            // The cache holds ids unsigned, so the signed id is converted before comparing: -4
            // would be 4294967292 there.
            EXPECT_EQ(table->cache[i].id, static_cast<std::uint32_t>(table->entries[i].id));
            if (i) {
                // Strictly less, so this checks for duplicate ids as well as for order.
                EXPECT_LT(table->entries[i - 1].id, table->entries[i].id);
            }
        }
    }
    // Each entry holding the object, in either table, accounts for one reference, and the test's
    // own makes one more. A replacement that forgot to release would push the count above this
    // sum.
    int held = 0;
    for (const auto* table : {&material->GetTextures(), &material->GetResources()})
        for (const auto& entry : table->entries) held += entry.object == objects[0];
    EXPECT_EQ(objects[0]->GetRefCount(), 1 + held);
    qv_Material_Release(material);
    for (QV::Graphics::GpuResource* object : objects) {
        EXPECT_EQ(object->GetRefCount(), 1);
        object->Release();
    }
}

TEST(Material, EffectNameChangesDropTheEffectAndItsSlots) {
    HeadlessSystem system;
    RegisterEffect("water");
    Material* material = new Material("surface");
    QV::Graphics::GpuResource* image = NewResource();
    material->SetTextureSlot(0, image);
    // The effect name is stored in lower case, so "Water" finds the effect registered as "water",
    // and "WATER" further down counts as no change.
    material->SetEffect("Water");
    EXPECT_EQ(material->GetEffectName(), "water");
    BindEffect(material);
    ASSERT_TRUE(material->GetEffect());
    // Slots are looked up when the effect is bound and are valid for that effect alone. That is
    // why the change to "lava" must reset them together with the effect.
    EXPECT_NE(material->GetTextures().cache[0].slot, QV::kMaterialNoSlot);
    EXPECT_NE(material->GetFixedSlot(0).slot, QV::kMaterialNoSlot);

    material->SetEffect("WATER");
    EXPECT_TRUE(material->GetEffect()) << "the same name keeps the effect";
    EXPECT_NE(material->GetTextures().cache[0].slot, QV::kMaterialNoSlot);

    material->SetEffect("lava");
    EXPECT_FALSE(material->GetEffect());
    EXPECT_EQ(material->GetTextures().cache[0].slot, QV::kMaterialNoSlot);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(material->GetFixedSlot(i).slot, QV::kMaterialNoSlot);
    std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*> passes = material->GetTechnique({1, 0});
    // The passes come back as a first and an end pointer; equal pointers mean there is nothing to
    // draw, so a loop over them does not run.
    EXPECT_EQ(passes.first, passes.second) << "no effect \"lava\": the empty pass list";
    qv_Material_Release(material);
    image->Release();
}

// Materials drawn one after another share their effect's images: one without a diffuse map must put the
// default texture in the slot the one before filled, or it draws with that one's map.
TEST(Material, AMaterialWithoutADiffuseMapBindsTheDefaultTextureOverThePreviousMaterialsMap) {
    HeadlessSystem system;
    RegisterEffect("paintwork");
    QV::Graphics::GpuResource* white = NewResource();
    // Stands in for the system's default image, which a material without a diffuse map is expected
    // to bind.
    QV::GraphicSystem::Instance()->SetDefaultTexture(white);
    QV::Graphics::GpuResource* paint = NewResource();
    Material* painted = new Material("painted");
    painted->SetTextureSlot(QV::Graphics::kQvTexId_DiffuseColour, paint);
    painted->SetEffect("paintwork");
    Material* plain = new Material("plain");
    plain->SetEffect("paintwork");
    BindEffect(painted);
    ASSERT_TRUE(painted->GetEffect());
    // The reference stays good because the material keeps its shared pointer to the effect
    // throughout the test.
    QV::Graphics::Effect& effect = *painted->GetEffect();
    EXPECT_EQ(effect.GetImage(QV::Graphics::kQvTexId_DiffuseColour), paint);
    BindEffect(plain);
    ASSERT_EQ(plain->GetEffect().get(), &effect) << "one effect for both";
    EXPECT_EQ(effect.GetImage(QV::Graphics::kQvTexId_DiffuseColour), white);
    // Going back to the first material shows that its map is bound again at each request for a
    // technique, not just the first time.
    BindEffect(painted);
    EXPECT_EQ(effect.GetImage(QV::Graphics::kQvTexId_DiffuseColour), paint);
    qv_Material_Release(plain);
    qv_Material_Release(painted);
    // The default is taken back before white is released, so the system is not left with an image
    // the test has given up.
    QV::GraphicSystem::Instance()->SetDefaultTexture(nullptr);
    paint->Release();
    white->Release();
}

TEST(Material, ConstantRows) {
    // Each case writes a text to a row and names the field it should land in. One number with
    // count 1 spreads over all three components, and two numbers with count 3 leave the third at
    // 1.
    struct Case {
        std::int32_t row, count;
        const char* text;
        float expected[3];
        const float* (*field)(const Material&);
    } cases[] = {
        {6, 1, "0.5", {0.5f, 0.5f, 0.5f}, [](const Material& m) { return static_cast<const float*>(m.mMultiplier); }},
        {6, 3, "0.25 0.75", {0.25f, 0.75f, 1.0f}, [](const Material& m) { return static_cast<const float*>(m.mMultiplier); }},
        {1, 3, "0.1 0.2 0.3", {0.1f, 0.2f, 0.3f}, [](const Material& m) { return static_cast<const float*>(m.mDiffuseColour); }},
        {4, 3, "1 2 3", {1.0f, 2.0f, 3.0f}, [](const Material& m) { return static_cast<const float*>(m.mSpecularColour); }},
    };
    for (const Case& c : cases) {
        Material* material = new Material("rows");
        // Set by hand so that the write has to clear it; otherwise the changed value would not be
        // sent at the next update.
        material->SetStateBits(QV::kMaterialState_DataUploaded);
        material->SetConstantFromText(c.row, c.count, c.text);
        const float* field = c.field(*material);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(field[i], c.expected[i]) << c.row << " " << c.text << " " << i;
        EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_DataUploaded)) << c.row;
        qv_Material_Release(material);
    }

    Material* material = new Material("rows");
    material->SetConstantFromText(3, 3, "0.5 0.5 0.5");
    // Emissive colour is stored linear: 0.5 to the power 2.2 is 0.21763764. The diffuse and
    // specular rows above keep their numbers as written.
    EXPECT_NEAR(material->mEmissiveColour[0], 0.21763764f, 1e-7f);
    material->SetConstantFromText(5, 1, "16");
    EXPECT_EQ(material->mSpecPower, 16.0f);
    material->SetConstantFromText(14, 1, "0.3");
    EXPECT_EQ(material->mFalloff, 0.3f);

    // Bad rows and counts set nothing.
    material->SetConstantFromText(5, 0, "99");
    material->SetConstantFromText(5, 5, "99");
    material->SetConstantFromText(40, 1, "99");
    EXPECT_EQ(material->mSpecPower, 16.0f);
    // The refused writes must not leave a user buffer record behind either.
    EXPECT_TRUE(material->GetConstantBuffers().empty());

    // A row of another buffer makes that buffer's user record.
    material->SetConstantFromText(15, 1, "7.5");
    ASSERT_EQ(material->GetConstantBuffers().size(), 1u);
    const QV::MaterialConstantBuffer& sea = material->GetConstantBuffers()[0];
    EXPECT_EQ(sea.id, 9);
    // The record is one full row of four floats, and row 15 writes the first of them.
    ASSERT_EQ(sea.data.size(), 16u);
    float value = 0.0f;
    std::memcpy(&value, sea.data.data(), 4);
    EXPECT_EQ(value, 7.5f);
    qv_Material_Release(material);
}

TEST(Material, UpdateUploadsTheBlocksOncePerFrame) {
    HeadlessSystem system;
    Material* material = Material::MaterialWithColour("upload", 0xFF336699u);
    // With a graphics system present the buffers are made during construction, unlike in
    // ConstructionValues.
    ASSERT_TRUE(material->TestStateBits(QV::kMaterialState_BuffersMade));
    material->SetConstantFromText(4, 3, "0.1 0.2 0.3");
    material->SetConstantFromText(5, 1, "8");
    material->SetConstantFromText(8, 1, "2");
    material->SetConstantFromText(7, 1, "0.4");
    material->SetConstantFromText(13, 1, "0.6");
    material->SetConstantFromText(9, 1, "1");
    material->SetConstantFromText(12, 1, "0.7");
    material->SetExtraFactor(0.25f);

    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context;
    // The material remembers the frame it was last updated in, so the frame id decides whether an
    // update does any work.
    context.frameId = 5;
    context.commandProcessor = &processor;
    material->Update(context);

    const float* d = material->mDiffuseColour;
    // Seven rows of four floats. Specular fills floats 4 to 6 with the power 8 behind it, row 8
    // lands at float 11, row 7 at 15, row 13 at 16, the extra factor at 19 and row 12 at 24.
    const float expected[28] = {d[0], d[1], d[2], d[3], 0.1f, 0.2f, 0.3f, 8.0f, 0.0f, 0.0f, 0.0f, 2.0f,
                                1.0f, 1.0f, 1.0f, 0.4f, 0.6f, 1.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.7f, 0.0f, 0.0f, 0.0f};
    qvD3D11Buffer* data = material->GetMaterialDataBuffer().buffer;
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetBytes().size(), 112u);
    // The comparison is byte by byte, so order, padding and the unused zeros all have to match,
    // not just the values.
    EXPECT_EQ(std::memcmp(data->GetBytes().data(), expected, sizeof(expected)), 0);
    // Each upload maps the buffer once with discard, so this counter tells how many uploads there
    // were.
    EXPECT_EQ(data->GetDiscardMapCount(), 1u);

    qvD3D11Buffer* transforms = material->GetTextureTransformBuffer().buffer;
    ASSERT_NE(transforms, nullptr);
    // Each texture slot takes 32 bytes, two rows of four floats, and a material without layers
    // sends the identity for all four slots.
    for (int slot = 0; slot < 4; ++slot) {
        float rows[8];
        std::memcpy(rows, transforms->GetBytes().data() + slot * 32, sizeof(rows));
        const float identity[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i], identity[i]) << slot << " " << i;
    }
    const std::uint32_t transformUploads = transforms->GetDiscardMapCount();
    EXPECT_EQ(transformUploads, 1u);
    EXPECT_TRUE(material->TestStateBits(QV::kMaterialState_DataUploaded | QV::kMaterialState_VirtualUploaded));
    // Frame resources: the page-table sampler is bound even without virtual texturing.
    EXPECT_EQ(material->GetSampler(47), qv_GetCachedSamplerState(1));

    material->Update(context);
    EXPECT_EQ(data->GetDiscardMapCount(), 1u) << "a second update in the frame uploads nothing";
    EXPECT_EQ(transforms->GetDiscardMapCount(), transformUploads);

    // A new frame opens the update again. The two blocks then part ways: the constants go out when
    // marked as changed, the transforms in any case.
    context.frameId = 6;
    material->Update(context);
    EXPECT_EQ(data->GetDiscardMapCount(), 1u) << "unchanged constants are not sent again";
    EXPECT_EQ(transforms->GetDiscardMapCount(), transformUploads + 1) << "transforms go every frame";
    qv_Material_Release(material);
}

TEST(Material, UserConstantBuffersAreMadeAndWrittenAtTheUpdate) {
    HeadlessSystem system;
    Material* material = new Material("sea");
    // Setting the constant writes to the material's own bytes; the GPU buffer is made and filled
    // by Update. Row 16 is the second float of the buffer, hence the offset of 4 below.
    material->SetConstantFromText(16, 1, "12");
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context{1, &processor, nullptr, nullptr};
    material->Update(context);
    const QV::MaterialConstantBuffer& sea = material->GetConstantBuffers()[0];
    ASSERT_TRUE(sea.handle.IsValid());
    float value = 0.0f;
    std::memcpy(&value, sea.handle.buffer->GetBytes().data() + 4, 4);
    EXPECT_EQ(value, 12.0f);
    // The update clears the changed flag once the bytes are written, so the buffer is not marked
    // for sending again.
    EXPECT_FALSE(sea.handle.flags & QV::Graphics::kQvConstantBufferChanged);
    qv_Material_Release(material);
}

TEST(Material, WithoutADeviceBuffersStayEmptyAndUpdatesStillSettle) {
    Material* material = new Material("headless");
    // There is no graphics system and no command processor here. The update still has to set its
    // state bits, and it leaves the buffer handles invalid instead of failing.
    QV::Graphics::ViewContext context{3, nullptr, nullptr, nullptr};
    material->Update(context);
    EXPECT_FALSE(material->GetMaterialDataBuffer().IsValid());
    EXPECT_TRUE(material->TestStateBits(QV::kMaterialState_BuffersMade | QV::kMaterialState_DataUploaded));
    std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*> passes = material->GetTechnique({1, 0});
    EXPECT_EQ(passes.first, passes.second);
    qv_Material_Release(material);
}

TEST(Material, SeeThroughMaterialsBindTheViewTargets) {
    HeadlessSystem system;
    QV::Graphics::GpuResource* scaled = NewResource();
    QV::Graphics::GpuResource* brdf = NewResource();
    Material* glass = new Material("glass");
    // Translucency is what makes the update bind the two view images.
    glass->SetFlag(QV::kMaterialFlag_Translucent, true);
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context{1, &processor, scaled, brdf};
    glass->Update(context);
    // The table is sorted by id, so the image with id 25 comes first whatever the order of
    // binding, and the scaled image has the higher id.
    ASSERT_EQ(glass->GetResources().entries.size(), 2u);
    EXPECT_EQ(glass->GetResources().entries[0].id, 25);
    EXPECT_EQ(glass->GetResources().entries[0].object, brdf);
    EXPECT_EQ(glass->GetResources().entries[1].object, scaled);
    EXPECT_EQ(glass->GetSampler(55), qv_GetCachedSamplerState(15));
    qv_Material_Release(glass);
    EXPECT_EQ(scaled->GetRefCount(), 1);
    scaled->Release();
    brdf->Release();
}

// A material of the decal bucket (a projected decal) takes the view's linear depth at "z_LinearBuffer" at its
// upload, and again at a later upload when the view's image has changed; other materials never bind it.
TEST(Material, ProjectedDecalsBindTheViewsLinearDepth) {
    HeadlessSystem system;
    QV::Graphics::GpuResource* depth = NewResource();
    QV::Graphics::GpuResource* resized = NewResource();
    Material* decal = new Material("decal");
    decal->SetFlag(QV::kMaterialFlag_Bucket1000000, true);
    Material* opaque = new Material("opaque");
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context{1, &processor, nullptr, nullptr, depth};
    decal->Update(context);
    opaque->Update(context);
    ASSERT_EQ(decal->GetResources().entries.size(), 1u);
    EXPECT_EQ(decal->GetResources().entries[0].id, QV::Graphics::kQvTexId_LinearDepth);
    EXPECT_EQ(decal->GetResources().entries[0].object, depth);
    EXPECT_TRUE(opaque->GetResources().entries.empty());
    // Both steps are needed for a second binding: the new frame id lets Update run, and marking
    // the constants as changed makes it upload, which is when the depth image is bound.
    context.frameId = 2;
    context.linearDepth = resized;
    decal->MarkConstantsChanged();
    decal->Update(context);
    // The new image replaces the old one under the same id, and the old one's reference goes back,
    // as the count of 1 at the end shows.
    ASSERT_EQ(decal->GetResources().entries.size(), 1u);
    EXPECT_EQ(decal->GetResources().entries[0].object, resized);
    qv_Material_Release(decal);
    qv_Material_Release(opaque);
    EXPECT_EQ(depth->GetRefCount(), 1);
    depth->Release();
    resized->Release();
}

// A texture stand-in that is a window into a page of the virtual texture (or, without a page, an atlas
// rectangle of its own), with the size and name the block reads.
class AtlasView : public QV::Graphics::GpuResource {
public:
    // The rectangle is eight consecutive numbers from first, so each float found later in the
    // block tells which texture and which component it came from.
    AtlasView(QV::Graphics::GpuResource* page, const char* name, int width, int height, float first)
        : m_page(page), m_name(name), m_width(width), m_height(height) {
        for (int i = 0; i < 8; ++i) m_rectangle[i] = first + static_cast<float>(i);
    }
    // With a page, the page is the resource to bind and this object supplies the rectangle;
    // without one it is bound itself.
    QV::Graphics::GpuResource* GetBindingResource() override { return m_page ? m_page : this; }
    const float* GetAtlasRectangle() const override { return m_rectangle; }
    const char* GetResourceName() const override { return m_name; }
    int GetImageWidth() const override { return m_width; }
    int GetImageHeight() const override { return m_height; }

private:
    QV::Graphics::GpuResource* m_page;
    const char* m_name;
    int m_width, m_height;
    float m_rectangle[8];
};

// A page-table image that is still loading until something waits for it.
class LoadingPageTable : public QV::Graphics::GpuResource {
public:
    bool IsReadyForUse() const override { return m_ready; }
    void WaitUntilReadyForUse() override {
        ++waits;
        m_ready = true;
    }
    // Width and height are 0 until the wait has happened, so finding 64 and 32 in the block shows
    // that the update waited before it read them.
    int GetImageWidth() const override { return m_ready ? 64 : 0; }
    int GetImageHeight() const override { return m_ready ? 32 : 0; }
    int waits = 0;

private:
    bool m_ready = false;
};

// The hook below is a plain function without a context argument, so the test hands it the page
// table through this global.
LoadingPageTable* gPageTable = nullptr;

bool FakeVirtualTexturing(qvVirtualTexturingFacts* out) {
    out->sizeValue = 256;
    out->dimensions[0] = 4096;
    out->dimensions[1] = 2048;
    out->mipCount = 3;
    out->parameter = 0.75f;
    out->pageTableImage = gPageTable;
    return true;
}

TEST(Material, VirtualTexturesFillTheirLayersAndTheLayerWord) {
    HeadlessSystem system;
    LoadingPageTable pageTable;
    gPageTable = &pageTable;
    qvMaterialRenderHooks hooks;
    hooks.virtualTexturing = FakeVirtualTexturing;
    qv_Graphics_SetMaterialRenderHooks(hooks);

    QV::Graphics::GpuResource* page = NewResource();
    // Ids 0, 1, 2 (layers 0-2), 18 (layer 6) and 19 (layer 7) are virtual; the largest side, 4096 over
    // a size value of 256, would need four halvings and is held at the system's three.
    const std::int32_t ids[5] = {0, 1, 2, 18, 19};
    const int widths[5] = {128, 512, 4096, 256, 1024};
    std::vector<AtlasView*> views;
    Material* material = new Material("terrain");
    for (int i = 0; i < 5; ++i) {
        // Texture i carries the numbers 10 * i to 10 * i + 7; texture 3, for example, has 30 to
        // 37.
        views.push_back(new AtlasView(page, "tile", widths[i], 64, static_cast<float>(10 * i)));
        material->SetTexture(ids[i], views.back());
    }
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context{1, &processor, nullptr, nullptr};
    material->Update(context);

    qvD3D11Buffer* buffer = material->GetVirtualTexturingBuffer().buffer;
    ASSERT_NE(buffer, nullptr);
    // That is 80 floats: eight layers with four floats each for the first half of the rectangle,
    // the same again for the second half, and the common facts from float 64 on.
    ASSERT_EQ(buffer->GetBytes().size(), 320u);
    float f[80];
    std::memcpy(f, buffer->GetBytes().data(), sizeof(f));
    const int layers[5] = {0, 1, 2, 6, 7};
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Traced for texture 3, which has id 18 and layer 6: floats 24 to 27 hold 30 to 33,
            // and floats 56 to 59 hold 34 to 37.
            EXPECT_EQ(f[layers[i] * 4 + k], 10.0f * i + k) << "first half, texture " << i;
            EXPECT_EQ(f[(8 + layers[i]) * 4 + k], 10.0f * i + 4 + k) << "second half, texture " << i;
        }
    }
    // Layers without a virtual texture keep (0, 0, 1, 1).
    EXPECT_EQ(f[3 * 4 + 0], 0.0f);
    EXPECT_EQ(f[3 * 4 + 2], 1.0f);
    EXPECT_EQ(f[(8 + 5) * 4 + 3], 1.0f);
    // The size value appears twice, followed by the dimensions 4096 and 2048, the page table's 64
    // by 32, the limited count of 3, and at index 8 the parameter 0.75.
    const float facts[12] = {256, 256, 4096, 2048, 64, 32, 3, 0, 0.75f, 5, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f[64 + i], facts[i]) << "fact " << i;
    EXPECT_EQ(pageTable.waits, 1) << "the page table is waited for once it is needed";
    std::uint32_t layerWord = 0;
    // Byte 304 is float 76, right after the twelve facts. It is copied as an integer because it
    // holds packed bits, not a float.
    std::memcpy(&layerWord, buffer->GetBytes().data() + 304, 4);
    // Three bits for each virtual texture, in the order of their ids: 0 + 8 + 128 + 3072 + 28672 =
    // 31880. Five textures use 15 bits, so the rest stays 0.
    EXPECT_EQ(layerWord, 0u | (1u << 3) | (2u << 6) | (6u << 9) | (7u << 12)) << "bits 0-14, lowest first";
    EXPECT_EQ(layerWord >> 15, 0u);
    qv_Material_Release(material);

    // A virtual texture on the page-table id has no layer: it is reported and left out of the block.
    {
        // The capture lives for this block alone, so messages from the first material are not
        // counted.
        qv_test::LogCapture log;
        Material* other = new Material("stone");
        AtlasView* stray = new AtlasView(page, "x", 64, 64, 0.0f);
        other->SetTexture(QV::Graphics::kQvTexId_PageTable, stray);
        other->Update(context);
        EXPECT_EQ(qv_test::LogCapture::Count("Texture x used in material stone is inside the virtual texture table, "
                                             "but on a material that don't allow VT."),
                  1);
        // The variable still holds the first material's layer word, so the 0 must come from this
        // block.
        std::memcpy(&layerWord, other->GetVirtualTexturingBuffer().buffer->GetBytes().data() + 304, 4);
        EXPECT_EQ(layerWord, 0u);
        qv_Material_Release(other);
        stray->Release();
    }
    // Hooks and global are shared by the whole process. They are cleared before the page table on
    // this stack goes away, so later tests do not call into it.
    qv_Graphics_SetMaterialRenderHooks(qvMaterialRenderHooks{});
    gPageTable = nullptr;
    // The material that bound these views was released further up, so the test's own references
    // are the ones given back here.
    for (AtlasView* view : views) view->Release();
    page->Release();
}

}  // namespace material_test

namespace material_constants_test {

using QV::Material;

// Finds a constant's row by name, so the tests below do not depend on the row numbers; the cast
// matches the signed row the setters take.
std::int32_t Row(const char* name) {
    return static_cast<std::int32_t>(qv_ShaderParam_Registry().FindMaterialConstant(name));
}

TEST(MaterialConstants, TypedWritesMakeSortedZeroFilledEntriesOnlyForTheirOwnWidth) {
    qv_device_test::HeadlessSystem system;
    Material* material = new Material("sea");
    const float distance = 7.5f;
    material->SetConstantFloat(Row("Min_distance"), &distance);
    ASSERT_EQ(material->GetConstantBuffers().size(), 1u);
    const QV::MaterialConstantBuffer& sea = material->GetConstantBuffers()[0];
    EXPECT_EQ(sea.id, 9);
    EXPECT_EQ(sea.slot, QV::kMaterialNoSlot) << "no effect, no slot";
    ASSERT_EQ(sea.data.size(), 16u);
    float stored = 0.0f;
    std::memcpy(&stored, sea.data.data(), 4);
    EXPECT_EQ(stored, 7.5f);
    EXPECT_TRUE(std::all_of(sea.data.begin() + 4, sea.data.end(), [](std::uint8_t b) { return b == 0; }));
    // The flag stays set until an update writes the bytes to the GPU, and nothing has updated this
    // material yet.
    EXPECT_TRUE(sea.handle.flags & QV::Graphics::kQvConstantBufferChanged);

    // The wrong width, row 0 and a row of a buffer without a fixed size change nothing.
    const float pair[2] = {1.0f, 2.0f};
    // Min_distance is a single float, so a two-float write is refused as a whole instead of
    // storing the first number or running into the next constant.
    material->SetConstantFloat2(Row("Min_distance"), pair);
    material->SetConstantFloat(0, &distance);
    std::memcpy(&stored, material->GetConstantBuffers()[0].data.data(), 4);
    EXPECT_EQ(stored, 7.5f);
    EXPECT_EQ(material->GetConstantBuffers().size(), 1u);

    // A later buffer with a higher id goes after, a lower one before.
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    Material* layered = new Material("layers");
    // The buffer with id 10 is written first and the one with id 9 second, yet 9 is listed first:
    // records are inserted by id, not appended.
    layered->SetConstantFloat4(Row("ColourLayer1"), colour);
    layered->SetConstantFloat(Row("Max_distance"), &distance);
    ASSERT_EQ(layered->GetConstantBuffers().size(), 2u);
    EXPECT_EQ(layered->GetConstantBuffers()[0].id, 9);
    EXPECT_EQ(layered->GetConstantBuffers()[1].id, 10);
    float read[4] = {};
    // ColourLayer1 starts at byte 16 of its buffer, the second row of four floats.
    std::memcpy(read, layered->GetConstantBuffers()[1].data.data() + 16, 16);
    EXPECT_EQ(std::vector<float>(read, read + 4), std::vector<float>(colour, colour + 4));
    qv_Material_Release(layered);
    qv_Material_Release(material);
}

TEST(MaterialConstants, AnExplicitSlotMatrixIsWhatTheTransformBlockCarries) {
    qv_device_test::HeadlessSystem system;
    Material* material = Material::MaterialWithColour("scrolled", 0xFFFFFFFFu);
    // A scale of 2 and 3 with an offset of 0.5 and -0.25, kept as six floats with the offset last.
    const float moved[6] = {2, 0, 0, 3, 0.5f, -0.25f};
    material->SetLayerCount(2);
    // The layer owns this array of six floats; once it is set, its contents are sent in place of
    // the identity.
    material->GetLayers()[1].transform = std::make_unique<float[]>(6);
    std::copy(moved, moved + 6, material->GetLayers()[1].transform.get());
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    QV::Graphics::ViewContext context;
    context.frameId = 1;
    context.commandProcessor = &processor;
    material->Update(context);
    qvD3D11Buffer* transforms = material->GetTextureTransformBuffer().buffer;
    ASSERT_NE(transforms, nullptr);
    float rows[8];
    // Layer 1 begins at byte 32, since each slot takes two rows of 16 bytes. In the block the
    // offset moves to the third float of each row and the fourth is 0.
    std::memcpy(rows, transforms->GetBytes().data() + 32, sizeof(rows));
    const float expected[8] = {2, 0, 0.5f, 0, 0, 3, -0.25f, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i], expected[i]) << i;

    // While the renderer suppresses texture transforms the block keeps what it holds.
    material->GetLayers()[1].transform[0] = 5.0f;
    qv_SuppressTexCoordTransforms(true);
    context.frameId = 2;
    material->Update(context);
    // The switch is global, so it is turned off as soon as the update has run; the update for
    // frame 3 and those of later tests depend on it being off.
    qv_SuppressTexCoordTransforms(false);
    std::memcpy(rows, transforms->GetBytes().data() + 32, sizeof(rows));
    EXPECT_EQ(rows[0], 2.0f) << "uploaded while suppressed";
    // Frame 2 is used up although its transforms were held back, so a further frame id is needed
    // before the new value can go out.
    context.frameId = 3;
    material->Update(context);
    std::memcpy(rows, transforms->GetBytes().data() + 32, sizeof(rows));
    EXPECT_EQ(rows[0], 5.0f);
    qv_Material_Release(material);
}

TEST(MaterialConstants, TheConstantTypesSizeNameAndPadToTheirRow) {
    // Types 1 to 4 are valid, and 0 and 5 lie just outside. Each valid type aligns to a 16-byte
    // row whatever its own size, so from offset 20 the next row at 32 is 12 bytes away.
    const struct {
        std::int32_t type;
        std::uint32_t size;
        const char* name;
        std::uint32_t alignment;
        std::uint32_t paddingAt20;
    } cases[] = {{0, 0, "INVALID", 0, 0}, {1, 4, "float", 16, 12}, {2, 8, "float2", 16, 12},
                 {3, 12, "float3", 16, 12}, {4, 16, "float4", 16, 12}, {5, 0, "INVALID", 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(qv_ConstantType_GetSize(c.type), c.size) << c.type;
        EXPECT_STREQ(qv_ConstantType_GetName(c.type), c.name);
        EXPECT_EQ(qv_ConstantType_GetAlignment(c.type), c.alignment);
        EXPECT_EQ(qv_ConstantType_GetPadding(c.type, 20), c.paddingAt20);
    }
    // An offset already on a row boundary needs no padding; the result is 0 and not a whole extra
    // row of 16.
    EXPECT_EQ(qv_ConstantType_GetPadding(4, 32), 0u);
}

}  // namespace material_constants_test
