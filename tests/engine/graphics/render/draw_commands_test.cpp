// A view's draw commands on the headless device: batching of compatible neighbours into instanced
// commands (instance records read back from the ring), the sub-run cap, single commands with their
// "InstanceData" block, the lost-item count when the ring gives nothing, the shadow-view compatibility
// rule; the instance constant-buffer pool, the forward-light cache and pooled 16-bit index lists.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_DrawCommands.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_IndexList.h"
#include "engine/graphics/render/qv_InstanceBufferPool.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_VertexInputElements.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/graphics/render/drawing_backend_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_draw_commands_test {

using qv_image_test::HeadlessGraphics;

float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

class DrawCommands : public ::testing::Test {
protected:
    DrawCommands() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        context.SetViewRecord(&record);  // an ordinary view
        // The slot table is made at the first frame start.
        renderer->BeginFrame();
        materials[0] = new QV::Material("first");
        materials[1] = new QV::Material("second");
        // One model whose two parts draw the same index ranges of one vertex stream (so items of either
        // part batch together, in sub-runs of one part each).
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
        model = new QV::Model("batched");
        model->geometry = new QV::ModelGeometry();
        model->geometry->vertexFormat = 0x1;
        model->geometry->vertexBuffer.Reset(device->CreateVertexBuffer(32, 64, 0x1, "batched vertices"));
        model->geometry->parts.resize(2);
        QV::ModelPart& a = model->geometry->parts[0];
        a.renderItem.first.Reset(device->CreateIndexBuffer(2, 12, "strip"));
        a.renderItem.second.Reset(device->CreateIndexBuffer(2, 30, "list"));
        a.list.baseVertex = 4;
        QV::ModelPart& b = model->geometry->parts[1];
        b.renderItem.first.slice = a.renderItem.first.slice;  // shared, not owned: forgotten before the model goes
        b.renderItem.second.slice = a.renderItem.second.slice;
        b.list.baseVertex = 4;
    }
    ~DrawCommands() override {
        model->geometry->parts[1].renderItem.first.slice = {};
        model->geometry->parts[1].renderItem.second.slice = {};
        for (auto& lump : lumps) {
            renderer->ReleaseSlot(lump.get());
            lump->SetObject(nullptr);
        }
        model->Release();
        for (QV::Material* material : materials) qv_Material_Release(material);
        renderer.reset();
    }
    QV::Lump* AddItem(int bucket, int part, QV::Material* material) {
        lumps.push_back(std::make_unique<QV::Lump>("item"));
        QV::Lump* lump = lumps.back().get();
        lump->SetObject(model);
        renderer->AssignSlot(lump);
        QV::Graphics::BucketItem item;
        item.material = material;
        item.part = &model->geometry->parts[static_cast<std::size_t>(part)];
        item.lump = lump;
        context.Add(bucket, item);
        return lump;
    }
    // The commands of the context, built with the renderer's pools mapping (as a view's preparation does).
    void Build(bool batching, bool map = true) {
        qvGraphicsLockScope lock;
        renderer->GetInstanceStreamPool().SetMapOnAllocate(map);
        QV::Graphics::BuildCommands(*renderer, renderer->GetInstanceStreamPool(), renderer->GetBonePool(), context, batching,
                                    commands);
        renderer->GetInstanceStreamPool().Submit();
    }
    std::vector<std::string> Draws() const {
        std::vector<std::string> out;
        for (const std::string& line : graphics.Context()->GetCommandLog())
            if (line.rfind("DrawIndexedInstanced", 0) == 0) out.push_back(line.substr(0, line.find(" |")));
        return out;
    }
    void Execute(int bucket) {
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        for (const QV::Graphics::DrawCommand& command : commands.buckets[static_cast<std::size_t>(bucket)])
            QV::Graphics::ExecuteCommand(processor, command, commands);
    }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    QV::Graphics::ViewCommands commands;
    QV::Material* materials[2] = {};
    QV::Model* model = nullptr;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
};

// Two neighbours of one material and geometry become one command of two instances (one strip and one list
// draw); a third item of another material starts a new run, here of one, so a single command. Without
// batching every item is its own command.
TEST_F(DrawCommands, CompatibleNeighboursShareOneInstancedCommand) {
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[1]);
    renderer->BeginFrame();

    Build(true);
    const auto& built = commands.buckets[QV::Graphics::kBucketOpaques];
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].instanceCount, 2u);
    EXPECT_FALSE(built[0].instances.IsEmpty()) << "an instanced command reads stream 1";
    EXPECT_EQ(built[1].instanceCount, 1u);
    EXPECT_TRUE(built[1].instances.IsEmpty()) << "a single command draws with its InstanceData block";
    EXPECT_TRUE(built[1].instanceData.IsValid());
    EXPECT_EQ(commands.itemCommands[QV::Graphics::kBucketOpaques],
              (std::vector<std::int32_t>{0, QV::Graphics::kQvItemCovered, 1}));
    Execute(QV::Graphics::kBucketOpaques);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedInstanced i=12 n=2 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=2 first=0 base=4 inst=0",
                                                 "DrawIndexedInstanced i=12 n=1 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=1 first=0 base=4 inst=0"}));

    Build(false);
    EXPECT_EQ(commands.buckets[QV::Graphics::kBucketOpaques].size(), 3u) << "batching off: one command per item";
    for (const QV::Graphics::DrawCommand& command : commands.buckets[QV::Graphics::kBucketOpaques])
        EXPECT_EQ(command.instanceCount, 1u);
}

// Batching asks the parts' render items whether they name the same buffers: a part whose index ranges
// match the first part's offsets and counts but lie in other buffers starts a command of its own, while
// the part sharing the first part's buffers joins its run.
TEST_F(DrawCommands, ItemsWhoseRenderItemsNameOtherBuffersNeverShareARun) {
    model->geometry->parts.resize(3);
    const QV::Graphics::MeshRenderItem& shared = model->geometry->parts[0].renderItem;
    QV::Graphics::BufferPool other(QVD3D11_BIND_INDEX_BUFFER);
    const QV::Graphics::GpuBufferSlice elsewhere = qv_BufferPool_Allocate(other, graphics.Device(), 2, 64, "elsewhere");
    ASSERT_FALSE(elsewhere.IsEmpty());
    QV::ModelPart& c = model->geometry->parts[2];
    c.renderItem.first.slice = {elsewhere.buffer, shared.first.slice.offset, shared.first.slice.count, 2};
    c.renderItem.second.slice = {elsewhere.buffer, shared.second.slice.offset, shared.second.slice.count, 2};
    qv_PooledBuffer_AddReference(elsewhere);  // the two slices hold one reference each
    c.list.baseVertex = 4;
    ASSERT_FALSE(QV::Graphics::MeshRenderItem::SameGeometryBuffers(shared, c.renderItem));
    for (int part : {0, 1, 2, 0, 2}) AddItem(QV::Graphics::kBucketOpaques, part, materials[0]);
    renderer->BeginFrame();

    Build(true);
    const auto& built = commands.buckets[QV::Graphics::kBucketOpaques];
    ASSERT_EQ(built.size(), 4u);
    EXPECT_EQ(built[0].instanceCount, 2u) << "parts 0 and 1 share their buffers";
    for (std::size_t i = 1; i < built.size(); ++i) EXPECT_EQ(built[i].instanceCount, 1u) << "command " << i;
    EXPECT_EQ(built[1].strip.buffer, elsewhere.buffer);
    EXPECT_EQ(built[2].strip.buffer, shared.first.slice.buffer);
    EXPECT_EQ(commands.itemCommands[QV::Graphics::kBucketOpaques],
              (std::vector<std::int32_t>{0, QV::Graphics::kQvItemCovered, 1, 2, 3}));
    commands.Clear();
    c.renderItem.Release();  // the buffers are no block of the device's pools: only the references go
}

// A command holds its own references on the index buffers it draws (and on the instance rows of a run):
// copying it adds one per slice, dropping it takes them back, and a command built before the mesh's
// ranges went back to the pool still names a live buffer.
TEST_F(DrawCommands, CommandsReferenceTheBuffersTheyDraw) {
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    renderer->BeginFrame();
    QV::Graphics::MeshRenderItem& mesh = model->geometry->parts[0].renderItem;
    qvD3D11Buffer* indices = mesh.first.slice.buffer;
    ASSERT_EQ(indices, mesh.second.slice.buffer) << "strip and list share the index block";
    const std::uint32_t idle = indices->GetReferenceCount();

    Build(true);
    const auto& built = commands.buckets[QV::Graphics::kBucketOpaques];
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(indices->GetReferenceCount(), idle + 2) << "the command's strip and list";
    qvD3D11Buffer* rows = built[0].instances.buffer;
    ASSERT_NE(rows, nullptr);
    const std::uint32_t rowReferences = rows->GetReferenceCount();
    {
        const QV::Graphics::DrawCommand copy = built[0];
        EXPECT_EQ(indices->GetReferenceCount(), idle + 4);
        EXPECT_EQ(rows->GetReferenceCount(), rowReferences + 1);
    }
    EXPECT_EQ(indices->GetReferenceCount(), idle + 2);
    EXPECT_EQ(rows->GetReferenceCount(), rowReferences);

    // The mesh lets its ranges go (part 1 only borrowed them): the command keeps the buffer alive.
    model->geometry->parts[1].renderItem.first.slice = {};
    model->geometry->parts[1].renderItem.second.slice = {};
    mesh.Release();
    EXPECT_TRUE(mesh.IsEmpty());
    EXPECT_EQ(built[0].strip.buffer, indices);
    EXPECT_GE(indices->GetReferenceCount(), 2u);
    commands.Clear();
}

// A view's preparation builds its commands, batched because the device resources turned deferred shading
// on, and leaves the ring submitted; with instancing off the same view gets single commands.
// Preparing a view's draws gives each forward-lit model its lights from the view's list: in list order, or
// the nearest first in the renderer's distance mode. The opaques choose lights only while no deferred pass
// lights them; unlit materials and the shadow views choose none.
TEST_F(DrawCommands, PreparationGivesForwardLitModelsTheViewsLightsInTheSelectionMode) {
    if (qv_System_GetFrameCount() == 0) qv_System_FrameTick();  // frame 0 is the stamp of a lump never drawn
    qv_Light_InstallHooks();  // what a model asks of a light: its kind and reach
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV::Lump far("far"), near("near");
    for (QV::Lump* lamp : {&far, &near}) {
        QV::Light* light = QV::qv_Light_Create(1, white, 100.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
        lamp->SetObject(light);
        light->Release();
        lamp->worldMatrix = {};
        lamp->worldMatrix.m[0][0] = lamp->worldMatrix.m[1][1] = lamp->worldMatrix.m[2][2] = 1.0f;
    }
    far.worldMatrix.m[3][0] = 50.0f;
    near.worldMatrix.m[3][0] = 10.0f;
    const QV::Graphics::LightListEntry viewLights[] = {{&far, nullptr}, {&near, nullptr}};
    record.lights = viewLights;
    record.lightCount = 2;
    materials[0]->mFlags |= QV::kMaterialFlag_Lit;
    materials[1]->mFlags &= ~QV::kMaterialFlag_Lit;

    struct Case {
        const char* what;
        int bucket;
        QV::Material* material;
        bool deferred, byDistance;
        std::vector<const QV::Lump*> lights;
        bool aligned = false;  // the lump carries the model in a camera-aligned adapter
    };
    const Case cases[] = {
        {"translucent, list order", QV::Graphics::kBucketTranslucentFirst, materials[0], true, false, {&far, &near}},
        {"translucent, nearest first", QV::Graphics::kBucketTranslucentFirst, materials[0], true, true, {&near, &far}},
        {"unlit material", QV::Graphics::kBucketTranslucentFirst, materials[1], true, false, {}},
        {"opaque, lit by the deferred pass", QV::Graphics::kBucketOpaques, materials[0], true, false, {}},
        {"opaque, shaded forward", QV::Graphics::kBucketOpaques, materials[0], false, true, {&near, &far}},
        // The adapted model chooses; by distance it asks the lump's own object, which no light reaches.
        {"camera-aligned, list order", QV::Graphics::kBucketTranslucentFirst, materials[0], true, false, {&far, &near}, true},
        {"camera-aligned, nearest first", QV::Graphics::kBucketTranslucentFirst, materials[0], true, true, {}, true},
    };
    for (const Case& c : cases) {
        {
            qvGraphicsLockScope lock;
            context.Reset();
        }
        context.SetViewRecord(&record);
        renderer->SetRenderingMode(c.deferred);
        renderer->SetForwardLightSelectMode(c.byDistance);
        QV::Lump* lump = AddItem(c.bucket, 0, c.material);
        if (c.aligned) {
            auto* adapter = new QV::ModelCameraAligned(model);
            lump->SetObject(adapter);
            adapter->Release();
        }
        Build(false);
        std::vector<const QV::Lump*> chosen;
        for (int i = 0; lump->lightList && i < lump->lightList->count; ++i) chosen.push_back(lump->lightList->entries[i].lightLump);
        EXPECT_EQ(chosen, c.lights) << c.what;
    }
    record.lights = nullptr;
    record.lightCount = 0;
    far.SetObject(nullptr);
    near.SetObject(nullptr);
}

TEST_F(DrawCommands, ViewPreparationBuildsTheContextsCommands) {
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaques, 1, materials[0]);
    renderer->BeginFrame();
    ASSERT_TRUE(renderer->IsDeferredShading());
    EXPECT_EQ(renderer->GetViewCommands(context), nullptr) << "nothing built yet";
    renderer->PrepareViewDraws(context);
    const QV::Graphics::ViewCommands* built = renderer->GetViewCommands(context);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->buckets[QV::Graphics::kBucketOpaques].size(), 1u);
    EXPECT_EQ(built->buckets[QV::Graphics::kBucketOpaques][0].instanceCount, 2u);
    EXPECT_FALSE(renderer->GetInstanceStreamPool().GetMapOnAllocate());
    renderer->SetInstancing(false);
    renderer->PrepareViewDraws(context);
    EXPECT_EQ(renderer->GetViewCommands(context)->buckets[QV::Graphics::kBucketOpaques].size(), 2u);
}

// Through the pass visitor: a view's prepared commands draw after each applied pass, an instanced run once
// for all its items (the covered item draws nothing of its own), and a single item with its lump's
// "InstanceData" block bound on the effect.
TEST_F(DrawCommands, ThePassesDrawTheViewsCommands) {
    const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
    qvD3D11VertexShader* shader = nullptr;
    ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
    auto effect = std::make_shared<QV::Graphics::Effect>("batched");
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "batched");
    for (QV::Material* material : materials) {
        material->SetEffect("batched");
        // The plain technique and the instanced one (without which nothing is batched).
        for (const std::uint32_t word : {0u, 1u << 24}) {
            QV::Graphics::Technique technique;
            QV::Graphics::Pass pass;
            pass.vertexShader = shader;
            technique.passes.Append(pass);
            technique.hash = qv_Graphics_HashStateBits(word, material->GetDeferredTechniqueHash()) * 16777619u;
            technique.built = true;
            effect->GetTechniqueList().map.emplace(technique.hash, technique);
        }
    }
    AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[0]);
    QV::Lump* single = AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[1]);
    // A see-through material samples the renderer's refraction copy.
    renderer->SetScreenSize(16, 8);
    materials[1]->mFlags |= QV::kMaterialFlag_Translucent;
    renderer->BeginFrame();
    std::unique_ptr<QV::Graphics::View> view = std::make_unique<QV::Graphics::View>(
        QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, nullptr);
    context.SetCommandProcessor(&processor);
    context.SetView(view.get());
    renderer->PrepareViewDraws(context);

    graphics.Context()->SetCommandLogging(true);
    graphics.Context()->ClearCommandLog();
    renderer->VisitOpaquesUnlit(context, QV::Graphics::VisitMode::Draw, 0);
    EXPECT_EQ(renderer->GetAppliedPassCount(), 2u) << "one pass for the run, one for the single item";
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedInstanced i=12 n=2 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=2 first=0 base=4 inst=0",
                                                 "DrawIndexedInstanced i=12 n=1 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=1 first=0 base=4 inst=0"}));
    const QV::Graphics::ConstantBuffer* bound = effect->GetConstantBuffer(QV::Graphics::kQvCBufferId_InstanceData);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->buffer, renderer->GetCurrentInstanceBuffer(single).buffer);
    // Each material drawn made and filled its constant blocks before its first draw of the frame.
    for (QV::Material* material : {materials[0], materials[1]}) {
        EXPECT_TRUE(material->GetMaterialDataBuffer().IsValid()) << material->GetName();
        EXPECT_TRUE(material->mState & QV::kMaterialState_DataUploaded) << material->GetName();
    }
    const auto scaled = [](const QV::Material* material) -> const QV::Graphics::GpuResource* {
        for (const auto& entry : material->GetResources().entries)
            if (entry.id == QV::Graphics::kQvTexId_ScaledRT) return entry.object;
        return nullptr;
    };
    ASSERT_NE(renderer->GetRefractionCopy(), nullptr);
    EXPECT_EQ(scaled(materials[1]), renderer->GetRefractionCopy());
    EXPECT_EQ(scaled(materials[0]), nullptr) << "an opaque material binds none";
    graphics.Context()->SetCommandLogging(false);
    view.reset();
    effect->GetTechniqueList().map.clear();
    for (QV::Material* material : materials) material->SetEffect("");
    shader->Release();
}

// A run draws through its material's technique for the instanced word (the instance format in the top byte),
// whose shaders read the rows from the instance stream; the single item keeps the technique of its own word.
// Here the instanced technique has two passes, the plain one one, so the passes applied tell which was used.
TEST_F(DrawCommands, ARunDrawsWithTheInstancedTechniqueWhenTheEffectHasOne) {
    const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
    qvD3D11VertexShader* shader = nullptr;
    ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
    auto effect = std::make_shared<QV::Graphics::Effect>("instanced");
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "instanced");
    for (QV::Material* material : materials) {
        material->SetEffect("instanced");
        for (const std::uint32_t word : {0u, 1u << 24}) {
            QV::Graphics::Technique technique;
            QV::Graphics::Pass pass;
            pass.vertexShader = shader;
            technique.passes.Append(pass);
            if (word != 0) technique.passes.Append(pass);
            technique.hash = qv_Graphics_HashStateBits(word, material->GetDeferredTechniqueHash()) * 16777619u;
            technique.built = true;
            effect->GetTechniqueList().map.emplace(technique.hash, technique);
        }
    }
    AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaquesUnlit, 0, materials[1]);
    renderer->BeginFrame();
    std::unique_ptr<QV::Graphics::View> view = std::make_unique<QV::Graphics::View>(
        QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, nullptr);
    context.SetCommandProcessor(&processor);
    context.SetView(view.get());
    renderer->PrepareViewDraws(context);

    graphics.Context()->SetCommandLogging(true);
    graphics.Context()->ClearCommandLog();
    renderer->VisitOpaquesUnlit(context, QV::Graphics::VisitMode::Draw, 0);
    EXPECT_EQ(renderer->GetAppliedPassCount(), 3u) << "two passes of the instanced technique for the run, one for the single";
    EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedInstanced i=12 n=2 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=2 first=0 base=4 inst=0",
                                                 "DrawIndexedInstanced i=12 n=2 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=2 first=0 base=4 inst=0",
                                                 "DrawIndexedInstanced i=12 n=1 first=0 base=0 inst=0",
                                                 "DrawIndexedInstanced i=30 n=1 first=0 base=4 inst=0"}));
    graphics.Context()->SetCommandLogging(false);
    view.reset();
    effect->GetTechniqueList().map.clear();
    for (QV::Material* material : materials) material->SetEffect("");
    shader->Release();
}

// Only effects with a technique for the instanced word get runs: the plain shaders read the rows from the
// object block, which a run does not bind, so a batched run of them would draw every instance where the
// last single command's block says. Without one each item is a single command with its own block. Shadow
// captures ask the renderer's "shadows" effect; a material without an effect (drawn by nothing) still batches.
TEST_F(DrawCommands, OnlyEffectsWithAnInstancedTechniqueBatch) {
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->AddEffect(std::make_shared<QV::Graphics::Effect>("shadows"), "shadows");
    // The renderer takes the shadow effect with its device resources.
    renderer->ReleaseDeviceResources();
    renderer->InitDeviceResources();
    QV::Graphics::Effect* shadows = renderer->GetShadowsEffect();
    ASSERT_NE(shadows, nullptr);
    auto effect = std::make_shared<QV::Graphics::Effect>("plain");
    library->AddEffect(effect, "plain");
    materials[0]->SetEffect("plain");
    const auto add = [](QV::Graphics::Effect& target, std::uint32_t hash) {
        QV::Graphics::Technique technique;
        technique.passes.Append(QV::Graphics::Pass());
        technique.hash = hash;
        technique.built = true;
        target.GetTechniqueList().map.emplace(hash, technique);
    };
    const auto materialHash = [&](std::uint32_t word) {
        return qv_Graphics_HashStateBits(word, materials[0]->GetDeferredTechniqueHash()) * 16777619u;
    };
    add(*effect, materialHash(0));
    add(*shadows, QV::Graphics::MakeTechniqueKey("Shadow", 0).hash);
    for (int i = 0; i < 3; ++i) AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    renderer->BeginFrame();

    struct Case {
        const char* what;
        bool shadowView;
        std::size_t commands;
    };
    const auto check = [&](const Case& c) {
        context.SetViewRecord(c.shadowView ? nullptr : &record);
        Build(true);
        const auto& built = commands.buckets[QV::Graphics::kBucketOpaques];
        ASSERT_EQ(built.size(), c.commands) << c.what;
        if (c.commands != 3) return;
        EXPECT_EQ(commands.itemCommands[QV::Graphics::kBucketOpaques], (std::vector<std::int32_t>{0, 1, 2})) << c.what;
        for (std::size_t i = 0; i < built.size(); ++i) {
            EXPECT_TRUE(built[i].instances.IsEmpty()) << c.what;
            EXPECT_EQ(built[i].lump, lumps[i].get()) << c.what << ": each item draws with its own block";
            EXPECT_TRUE(built[i].instanceData.IsValid()) << c.what;
        }
    };
    for (const Case& c : {Case{"view, plain technique only", false, 3}, Case{"shadow, plain technique only", true, 3}})
        check(c);
    add(*effect, materialHash(1u << 24));
    add(*shadows, QV::Graphics::MakeTechniqueKey("Shadow", 1u << 24).hash);
    for (const Case& c : {Case{"view, instanced technique", false, 1}, Case{"shadow, instanced technique", true, 1}})
        check(c);
    materials[0]->SetEffect("");
    shadows->GetTechniqueList().map.clear();
    for (const Case& c : {Case{"view, no effect", false, 1}, Case{"shadow, no technique of the shadow effect", true, 3}})
        check(c);
    effect->GetTechniqueList().map.clear();
}

// The instance rows of a run, read back from the ring: the current rows at 0, the colour at 48, (cube-map
// id, light-probe list, palette base, user word) at 64 and the previous rows at 80.
TEST_F(DrawCommands, InstanceRecordsCarryTheSlotsRows) {
    QV::Lump* first = AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    QV::Lump* second = AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    renderer->BeginFrame();
    qvM34 moved{};
    moved.m[0][0] = moved.m[1][1] = moved.m[2][2] = 1.0f;
    moved.m[3][0] = 7.0f;  // translation x
    renderer->SetSlotTransform(second, moved);
    second->colour = {0.25f, 0.5f, 0.75f, 1.0f};
    second->userWord = 99;
    // Neighbours with different cube-map ids do not batch; both take 6.
    ASSERT_TRUE(renderer->SetLumpCubeMapId(second, 6));
    Build(true);
    EXPECT_EQ(commands.buckets[QV::Graphics::kBucketOpaques].size(), 2u);
    ASSERT_TRUE(renderer->SetLumpCubeMapId(first, 6));
    ASSERT_TRUE(renderer->SetLumpLightList(second, 3));

    Build(true);
    const QV::Graphics::DrawCommand& command = commands.buckets[QV::Graphics::kBucketOpaques].at(0);
    ASSERT_EQ(command.instanceCount, 2u);
    const std::vector<std::uint8_t>& bytes = command.instances.buffer->GetBytes();
    const std::uint32_t startInstance = commands.records.at(command.firstRecord).startInstance;
    const std::size_t at = (startInstance + 1) * QV::Graphics::kQvInstanceRecordBytes;  // the second instance
    ASSERT_GE(bytes.size(), at + QV::Graphics::kQvInstanceRecordBytes);
    EXPECT_EQ(FloatAt(bytes, at + 12), 7.0f) << "row 0 ends with the x translation";
    EXPECT_EQ(FloatAt(bytes, at + 0), 1.0f);
    EXPECT_EQ(FloatAt(bytes, at + 48), 0.25f);
    EXPECT_EQ(FloatAt(bytes, at + 56), 0.75f);
    EXPECT_EQ(WordAt(bytes, at + 64), 6u);
    EXPECT_EQ(WordAt(bytes, at + 68), 3u);
    EXPECT_EQ(WordAt(bytes, at + 72), 0u);
    EXPECT_EQ(WordAt(bytes, at + 76), 99u);
    EXPECT_EQ(FloatAt(bytes, at + 80 + 12), 0.0f) << "the previous rows: the identity it had";
    EXPECT_EQ(FloatAt(bytes, at + 80), 1.0f);
}

// 40 compatible items alternating between two parts: each part change starts a sub-run, and a command holds
// at most 32, so the run needs two commands (32 and 8 instances) and every item is drawn once.
TEST_F(DrawCommands, AlternatingPartsAreCutAtThirtyTwoSubRuns) {
    for (int i = 0; i < 40; ++i) AddItem(QV::Graphics::kBucketOpaques, i % 2, materials[0]);
    renderer->BeginFrame();
    Build(true);
    const auto& built = commands.buckets[QV::Graphics::kBucketOpaques];
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0].instanceCount, 32u);
    EXPECT_EQ(built[0].stripRecords, 32u);
    EXPECT_EQ(built[0].listRecords, 32u);
    EXPECT_EQ(built[1].instanceCount, 8u);
    std::uint32_t next = commands.records.at(built[0].firstRecord).startInstance;
    for (std::uint32_t i = 0; i < built[0].stripRecords; ++i, ++next) {
        const QV::Graphics::DrawRecord& r = commands.records.at(built[0].firstRecord + i);
        EXPECT_EQ(r.instanceCount, 1u);
        EXPECT_EQ(r.startInstance, next) << "sub-runs follow each other in the instance stream";
    }
    EXPECT_EQ(commands.lostItems, 0u);
}

// A ring that gives no writable space loses the run's items for this frame: not drawn, but counted.
TEST_F(DrawCommands, ItemsTheRingCannotHoldAreCountedAsLost) {
    for (int i = 0; i < 3; ++i) AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    renderer->BeginFrame();
    Build(true, /*map=*/false);
    EXPECT_TRUE(commands.buckets[QV::Graphics::kBucketOpaques].empty());
    EXPECT_EQ(commands.lostItems, 3u);
    EXPECT_EQ(commands.itemCommands[QV::Graphics::kBucketOpaques],
              (std::vector<std::int32_t>(3, QV::Graphics::kQvItemCovered)))
        << "lost items are not drawn one by one either";
}

// Shadow captures (a context without a view record) batch different materials unless one carries a flag of 0x00F00002 or
// their bit 0 differs; other views need the same material.
TEST_F(DrawCommands, ShadowViewsBatchAcrossPlainMaterials) {
    struct Case {
        std::uint32_t secondFlags;
        bool shadowView;
        std::size_t commands;
    } cases[] = {
        {0, true, 1}, {0x2, true, 2}, {0x00100000, true, 2}, {0x1, true, 2}, {0, false, 2},
    };
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[0]);
    AddItem(QV::Graphics::kBucketOpaques, 0, materials[1]);
    renderer->BeginFrame();
    materials[0]->mFlags = 0;
    for (const Case& c : cases) {
        materials[1]->mFlags = c.secondFlags;
        context.SetViewRecord(c.shadowView ? nullptr : &record);
        Build(true);
        EXPECT_EQ(commands.buckets[QV::Graphics::kBucketOpaques].size(), c.commands) << c.secondFlags << " " << c.shadowView;
    }
}

// A lump drawn every frame keeps its block, and an unchanged lump is not uploaded again: one write-discard
// map for its first frame, none for the next, one more when it moves.
TEST_F(DrawCommands, SingleCommandsKeepTheirBlockAndUploadOnlyChanges) {
    QV::Lump* lump = AddItem(QV::Graphics::kBucketNoSortAlpha, 0, materials[0]);
    renderer->BeginFrame();
    Build(true);
    const QV::Graphics::ConstantBuffer block = commands.buckets[QV::Graphics::kBucketNoSortAlpha].at(0).instanceData;
    ASSERT_TRUE(block.IsValid());
    // Three uploads bring the counter from 1 round to 0; afterwards the unchanged lump is current.
    for (int frame = 0; frame < 3; ++frame) {
        renderer->BeginFrame();
        Build(true);
    }
    const std::uint32_t maps = block.buffer->GetDiscardMapCount();
    renderer->BeginFrame();
    Build(true);
    EXPECT_EQ(commands.buckets[QV::Graphics::kBucketNoSortAlpha].at(0).instanceData.buffer, block.buffer) << "the same slot";
    EXPECT_EQ(block.buffer->GetDiscardMapCount(), maps) << "nothing changed: no upload";
    lump->flags |= QV::Lump::MATRIX_CHANGED;
    renderer->BeginFrame();
    Build(true);
    EXPECT_EQ(block.buffer->GetDiscardMapCount(), maps + 1) << "a moving lump is written again";
}

// A camera-aligned model's lump draws with its matrix turned about its up axis toward the frame's facing
// camera: a lump at the origin with a camera to its +x side takes Z = -x (pointing away from the camera)
// and X = +z, so the board's front (-Z) looks at the camera; its translation and up axis stay. When the
// camera walks round to +z the lump's block is written again with the new turn; with no facing camera the
// lump draws as it stands.
TEST_F(DrawCommands, CameraAlignedModelsFaceTheFramesCamera) {
    auto* aligned = new QV::ModelCameraAligned(model);
    lumps.push_back(std::make_unique<QV::Lump>("sign"));
    QV::Lump* lump = lumps.back().get();
    lump->SetObject(aligned);
    aligned->Release();
    lump->worldMatrix.m[3][1] = 2.0f;  // standing on a rim: its height is kept
    renderer->AssignSlot(lump);
    QV::Graphics::BucketItem item;
    item.material = materials[0];
    item.part = &model->geometry->parts[0];
    item.lump = lump;
    context.Add(QV::Graphics::kBucketNoSortAlpha, item);
    const auto rows = [&] { return renderer->GetInstanceSlots().Get(lump).current; };

    const qvV3 side{10.0f, 5.0f, 0.0f};  // above it too: only the level part of the sight counts
    renderer->SetFacingCamera(&side);
    renderer->BeginFrame();
    Build(true);
    // Column form: row i holds (X_i, Y_i, Z_i, T_i).
    const qvM34Columns faced = rows();
    EXPECT_FLOAT_EQ(faced.m[0][2], -1.0f) << "Z.x: the forward axis points away from the camera";
    EXPECT_FLOAT_EQ(faced.m[2][0], 1.0f) << "X.z";
    EXPECT_FLOAT_EQ(faced.m[1][1], 1.0f) << "Y.y: the up axis is kept";
    EXPECT_FLOAT_EQ(faced.m[1][3], 2.0f) << "the translation is kept";
    const QV::Graphics::ConstantBuffer block = commands.buckets[QV::Graphics::kBucketNoSortAlpha].at(0).instanceData;
    ASSERT_TRUE(block.IsValid());
    for (int frame = 0; frame < 3; ++frame) {
        renderer->BeginFrame();
        Build(true);
    }
    const std::uint32_t maps = block.buffer->GetDiscardMapCount();
    renderer->BeginFrame();
    Build(true);
    EXPECT_EQ(block.buffer->GetDiscardMapCount(), maps) << "camera and lump stood still: no upload";

    const qvV3 behind{0.0f, 0.0f, 10.0f};
    renderer->SetFacingCamera(&behind);
    renderer->BeginFrame();
    Build(true);
    EXPECT_FLOAT_EQ(rows().m[2][2], -1.0f) << "Z.z: turned to the camera's new place";
    EXPECT_FLOAT_EQ(rows().m[0][0], -1.0f) << "X.x";
    EXPECT_EQ(block.buffer->GetDiscardMapCount(), maps + 1) << "the turned rows are written again";

    renderer->SetFacingCamera(nullptr);
    renderer->BeginFrame();
    Build(true);
    EXPECT_FLOAT_EQ(rows().m[2][2], 1.0f) << "no facing camera: the lump's own rows again";
    EXPECT_FLOAT_EQ(rows().m[0][0], 1.0f);
}

// Pool slots: an owner keeps its slot; a slot used this frame is not handed to another owner; with every
// slot used this frame the pool grows by the golden ratio and the first new slot is taken.
// A wireframe draw of a mesh part is the plain draw (its strip and its list) under a rasterizer state of
// wireframe fill, no culling, depth clip and scissor on, made once and kept for later draws.
TEST_F(DrawCommands, AWireframeMeshDrawIsThePlainDrawUnderOneKeptWireframeState) {
    graphics.Context()->SetCommandLogging(true);
    graphics.Context()->ClearCommandLog();
    QV::Graphics::DrawMeshWireframe(processor, *renderer, *model->geometry, model->geometry->parts[0]);
    qvD3D11RasterizerState* state = processor.GetRasterizerState();
    ASSERT_NE(state, nullptr);
    qvD3D11RasterizerDesc desc{};
    state->GetDesc(&desc);
    EXPECT_EQ(desc.FillMode, QVD3D11_FILL_WIREFRAME);
    EXPECT_EQ(desc.CullMode, QVD3D11_CULL_NONE);
    EXPECT_TRUE(desc.DepthClipEnable);
    EXPECT_TRUE(desc.ScissorEnable);
    std::vector<std::string> draws;
    for (const std::string& line : graphics.Context()->GetCommandLog())
        if (line.rfind("DrawIndexed ", 0) == 0) draws.push_back(line.substr(0, line.find(" first")));
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexed i=12", "DrawIndexed i=30"}));

    processor.SetRasterizerState(nullptr);
    QV::Graphics::DrawMeshWireframe(processor, *renderer, *model->geometry, model->geometry->parts[1]);
    EXPECT_EQ(processor.GetRasterizerState(), state) << "the state is made once";
}

TEST(InstanceBufferPool, OwnersKeepSlotsAndAFullFrameGrowsThePool) {
    HeadlessGraphics graphics;
    QV::Graphics::InstanceBufferPool pool;
    pool.Create(QV::GraphicSystem::Instance()->GetRenderDevice());
    ASSERT_EQ(pool.GetCapacity(), 10000u);
    int a = 0, b = 0;
    std::int32_t slotA = -1, slotB = -1;
    pool.AcquireInstanceBuffer(&a, slotA, 1);
    pool.AcquireInstanceBuffer(&b, slotB, 1);
    EXPECT_NE(slotA, slotB);
    const std::int32_t first = slotA;
    pool.AcquireInstanceBuffer(&a, slotA, 2);
    EXPECT_EQ(slotA, first) << "drawn again: the same slot";
    EXPECT_TRUE(pool.TouchInstanceBuffer(&a, slotA, 3));
    EXPECT_FALSE(pool.TouchInstanceBuffer(&b, slotA, 3)) << "not b's slot";

    std::vector<int> owners(10000);
    std::vector<std::int32_t> slots(10000, -1);
    for (std::size_t i = 0; i < owners.size(); ++i) pool.AcquireInstanceBuffer(&owners[i], slots[i], 9);
    int late = 0;
    std::int32_t lateSlot = -1;
    const QV::Graphics::ConstantBuffer& grown = pool.AcquireInstanceBuffer(&late, lateSlot, 9);
    EXPECT_EQ(pool.GetCapacity(), 16180u);
    EXPECT_EQ(lateSlot, 10000);
    EXPECT_TRUE(grown.IsValid()) << "new slots get their own buffers";
}

// Forward-light keys order word by word unsigned (-1 last). A new key in a frame that used every entry
// adds one; otherwise the oldest entry below the frame (the first in key order on a tie) gives its buffers.
TEST(ForwardLightCache, NewKeysRecycleTheOldestEntryNotUsedThisFrame) {
    HeadlessGraphics graphics;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    QV::Graphics::ForwardLightCache cache;
    const QV::Graphics::ForwardLightKey none{-1, -1, -1, -1, 4};
    const QV::Graphics::ForwardLightKey five{5, -1, -1, -1, 4};
    const QV::Graphics::ForwardLightKey six{6, -1, -1, -1, 4};
    cache.FindOrRecycle(none, 1).lights = device->CreateConstantBuffer(464);
    cache.FindOrRecycle(five, 1).lights = device->CreateConstantBuffer(464);
    cache.FindOrRecycle(six, 1);
    EXPECT_EQ(cache.GetSize(), 3u) << "every entry was used in frame 1: the map grows";

    qvD3D11Buffer* fives = cache.Find(five)->lights.buffer;
    const QV::Graphics::ForwardLightKey seven{7, -1, -1, -1, 4};
    QV::Graphics::ForwardLightEntry& recycled = cache.FindOrRecycle(seven, 2);
    EXPECT_EQ(cache.GetSize(), 3u);
    EXPECT_EQ(recycled.lights.buffer, fives) << "5 sorts before -1: its entry goes first";
    EXPECT_EQ(cache.Find(five), nullptr);
    EXPECT_NE(cache.Find(none), nullptr);
    EXPECT_EQ(recycled.age, 2u);
}

// Index lists: Resize fills with 0xFFFF and Resize(0) frees; the range uploads the list's bytes at its
// offset, binds once while it stays bound, and gives its bytes back once. A range without CPU data uploads
// nothing.
TEST(IndexLists, ResizeUploadBindAndRelease) {
    HeadlessGraphics graphics;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    QV::Graphics::CommandProcessor processor(graphics.Context());
    QV::IndexList list;
    EXPECT_EQ(list.Resize(3), 6u);
    EXPECT_EQ(list.indices[2], 0xFFFF);
    list.indices[0] = 1;
    list.indices[1] = 2;
    list.values[1] = 42;
    QV::IndexList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.count, 3u);
    EXPECT_EQ(copy.values[1], 42u);
    EXPECT_EQ(copy.indices[1], 2);
    EXPECT_EQ(copy.Resize(0), 0u);
    EXPECT_EQ(copy.indices, nullptr);

    QV::IndexRange empty;
    EXPECT_FALSE(empty.Upload(processor)) << "no CPU data, no range";
    EXPECT_EQ(empty.Release(*device), 0u);

    QV::IndexRange range;
    ASSERT_EQ(range.Allocate(*device, list, "list"), 6u);
    EXPECT_TRUE(range.Upload(processor));
    const std::vector<std::uint8_t>& bytes = range.Slice().buffer->GetBytes();
    const std::uint32_t at = range.Slice().offset;
    EXPECT_EQ(bytes[at], 1);
    EXPECT_EQ(bytes[at + 2], 2);
    EXPECT_EQ(bytes[at + 4], 0xFF);
    graphics.Context()->ResetCallCounts();
    range.Bind(processor);
    range.Bind(processor);
    EXPECT_EQ(graphics.Context()->GetCallCount("IASetIndexBuffer"), 1u);
    processor.Reset();
    EXPECT_EQ(range.Release(*device), 6u);
    EXPECT_EQ(range.Release(*device), 0u) << "released once";
    EXPECT_TRUE(device->GetIndexPool().blocks.empty()) << "the last range gone takes its block";
}

}  // namespace qv_draw_commands_test

namespace qv_draw_commands_test {

// On the drawing back end an instanced run puts each instance where its lump is: three lumps of one quad
// model, a quarter of the target apart, drawn as one run whose vertex program reads the world rows from
// the instance stream, light three separate patches of the target (a run drawn with one lump's rows would
// light one).
TEST(DrawCommandsPixels, AnInstancedRunDrawsEachInstanceAtItsLump) {
    QV_SKIP_WITHOUT_DRAWING_BACKEND();
    qv_render_test::DrawingGraphics graphics;
    ASSERT_TRUE(graphics.OnDrawingBackend());
    constexpr std::uint32_t kFormat = 0x1;  // a position only
    constexpr std::uint32_t kInstancedWord = kFormat | (1u << 24);
    const char* const kVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 world0;
layout(location = 2) in vec4 world1;
layout(location = 3) in vec4 world2;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = vec4(dot(world0, p), dot(world1, p), dot(world2, p), 1.0);
}
)";
    const char* const kPixel = R"(
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)";
    {
        QV::Graphics::CommandProcessor processor(graphics.Context());
        auto renderer = std::make_unique<QV::Renderer>();
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->BeginFrame();
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();

        // The programs, the vertex one with the layout of the instanced word (stream 1's rows after the
        // position).
        qvShaderContainer vs;
        vs.programKind = kQvD3D11ProgramVertex;
        vs.sourceName = "instanced";
        vs.inputs = {{"POSITION", 0, 3, 3}, {"WORLD_MATRIX", 0, 3, 4}, {"WORLD_MATRIX", 1, 3, 4}, {"WORLD_MATRIX", 2, 3, 4}};
        vs.glsl = kVertex;
        const std::vector<std::uint8_t> vsBytes = qvD3D11_WriteShaderContainer(vs);
        qvShaderContainer ps;
        ps.programKind = kQvD3D11ProgramPixel;
        ps.sourceName = "white";
        ps.glsl = kPixel;
        const std::vector<std::uint8_t> psBytes = qvD3D11_WriteShaderContainer(ps);
        qvD3D11VertexShader* vertex = qv_CreateVertexShaderWithLayout(device->GetDevice(), vsBytes.data(), vsBytes.size(), kInstancedWord);
        ASSERT_NE(vertex, nullptr);
        qvD3D11PixelShader* pixel = nullptr;
        ASSERT_EQ(device->GetDevice()->CreatePixelShader(psBytes.data(), psBytes.size(), &pixel), QV_S_OK);

        auto effect = std::make_shared<QV::Graphics::Effect>("instanced_pixels");
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "instanced_pixels");
        QV::Material* material = new QV::Material("instanced_pixels");
        material->SetEffect("instanced_pixels");
        QV::Graphics::Technique technique;
        QV::Graphics::Pass pass;
        pass.vertexShader = vertex;
        pass.pixelShader = pixel;
        technique.passes.Append(pass);
        technique.hash = qv_Graphics_HashStateBits(kInstancedWord, material->GetDeferredTechniqueHash()) * 16777619u;
        technique.built = true;
        effect->GetTechniqueList().map.emplace(technique.hash, technique);

        // A small quad (clockwise seen from the front) and its strip.
        QV::Model* model = new QV::Model("quad");
        model->geometry = new QV::ModelGeometry();
        model->geometry->vertexFormat = kFormat;
        model->geometry->vertexBuffer.Reset(device->CreateVertexBuffer(12, 4, kFormat, "quad vertices"));
        model->geometry->parts.resize(1);
        QV::ModelPart& part = model->geometry->parts[0];
        part.renderItem.first.Reset(device->CreateIndexBuffer(2, 4, "quad strip"));
        const float corners[4][3] = {{-0.1f, -0.5f, 0.5f}, {-0.1f, 0.5f, 0.5f}, {0.1f, -0.5f, 0.5f}, {0.1f, 0.5f, 0.5f}};
        const std::uint16_t strip[4] = {0, 1, 2, 3};
        {
            qvGraphicsLockScope lock;
            const QV::Graphics::PooledVertexBuffer& vb = model->geometry->vertexBuffer.handle;
            const qvD3D11Box vbBox{vb.offset, 0, 0, vb.offset + static_cast<std::uint32_t>(sizeof corners), 1, 1};
            graphics.Context()->UpdateSubresource(vb.buffer, 0, &vbBox, corners, 0, 0);
            const QV::Graphics::GpuBufferSlice& ib = part.renderItem.first.slice;
            const qvD3D11Box ibBox{ib.offset, 0, 0, ib.offset + static_cast<std::uint32_t>(sizeof strip), 1, 1};
            graphics.Context()->UpdateSubresource(ib.buffer, 0, &ibBox, strip, 0, 0);
        }

        QV::RenderContext context;
        QV::Graphics::ViewRecord record;
        std::vector<std::unique_ptr<QV::Lump>> lumps;
        for (const float x : {-0.5f, 0.0f, 0.5f}) {
            lumps.push_back(std::make_unique<QV::Lump>("instance"));
            QV::Lump* lump = lumps.back().get();
            lump->SetObject(model);
            renderer->AssignSlot(lump);
            qvM34 placed{};
            placed.m[0][0] = placed.m[1][1] = placed.m[2][2] = 1.0f;
            placed.m[3][0] = x;
            renderer->SetSlotTransform(lump, placed);
            QV::Graphics::BucketItem item;
            item.material = material;
            item.part = &part;
            item.lump = lump;
            item.stateBits = kFormat;
            context.Add(QV::Graphics::kBucketOpaquesUnlit, item);
        }
        qvImage* target = qv_Image_Create(64, 16, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips,
                                          "instanced pixels", nullptr);
        ASSERT_NE(target, nullptr);
        auto view = std::make_unique<QV::Graphics::View>(device, target, nullptr);
        view->SetViewport(0, 0, 64, 16);
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        renderer->PrepareViewDraws(context);
        const QV::Graphics::ViewCommands* built = renderer->GetViewCommands(context);
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(built->buckets[QV::Graphics::kBucketOpaquesUnlit].size(), 1u);
        EXPECT_EQ(built->buckets[QV::Graphics::kBucketOpaquesUnlit][0].instanceCount, 3u);

        constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        processor.ClearRenderTargets(target, kBlack, -1);
        view->Bind(processor);
        renderer->VisitOpaquesUnlit(context, QV::Graphics::VisitMode::Draw, 0);
        EXPECT_EQ(renderer->GetAppliedPassCount(), 1u);

        const std::vector<std::uint8_t> pixels = qv_image_test::ReadBack(target->texture);
        ASSERT_EQ(pixels.size(), 64u * 16u * 4u);
        const auto red = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4]; };
        // Instances at x = -0.5, 0 and 0.5 (columns 16, 32, 48), nothing between them.
        for (const int x : {16, 32, 48}) EXPECT_EQ(red(x, 8), 255) << "column " << x;
        for (const int x : {4, 24, 40, 60}) EXPECT_EQ(red(x, 8), 0) << "column " << x;

        view.reset();
        qv_Image_Release(target);
        for (auto& lump : lumps) {
            renderer->ReleaseSlot(lump.get());
            lump->SetObject(nullptr);
        }
        model->Release();
        effect->GetTechniqueList().map.clear();
        material->SetEffect("");
        qv_Material_Release(material);
        vertex->Release();
        pixel->Release();
        graphics.Context()->ClearState();
        renderer.reset();
    }
}

}  // namespace qv_draw_commands_test
