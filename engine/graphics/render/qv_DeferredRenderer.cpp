// The deferred light renderer: its device resources, the light records and the lighting passes.
#include "engine/graphics/render/qv_DeferredRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthBoundsExt.h"
#include "engine/graphics/render/qv_SphereDepthBounds.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_DrawCommands.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

namespace {

constexpr const char* kEffectName = "deferred";
constexpr const char* kScreenShadowsName = "SS shadows";
constexpr std::uint32_t kScreenShadowFlags = 0x82;  // render target, no mips
// Only a starting capacity; the record lists grow past it when a view has more lights.
constexpr std::size_t kRecordReserve = 32;
// A full-screen pass is a strip of four vertices drawn with format 0, and no vertex buffer is set
// for it here.
constexpr std::uint32_t kFullScreenVertices = 4;
constexpr std::uint32_t kFullScreenFormat = 0;
// Four matrices of 64 bytes fill bytes 32 to 287 of a directional light's block, ahead of the
// shadow strength at 304.
constexpr std::uint32_t kCascadeMatrices = 4;
// One tint per cascade, written into the resolve block when a light asks for split debugging;
// otherwise white is written.
constexpr float kSplitDebugTint[5][4] = {
    {1.0f, 0.2f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}, {0.2f, 0.2f, 1.0f, 1.0f},
    {1.0f, 0.2f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.2f, 1.0f}};
constexpr float kPi = 3.14159265358979f;
// The point volume: a level-6 sphere a little larger than the unit sphere, so that its flat faces still
// enclose it.
constexpr const char* kSphereName = "point light sphere";
constexpr std::uint32_t kSphereLevel = 6;
constexpr float kSphereRadius = 1.01f;
// The last permutation byte of the point and spot light keys.
constexpr std::uint8_t kVolumeByte = 1;
// The spot volume: ten rings of 36 vertices on the base disc at z = 1, its centre and the apex.
constexpr const char* kConeName = "SpotLightCone";
constexpr int kConeRings = 10;
constexpr int kConeSegments = 36;
constexpr int kConeCentre = kConeRings * kConeSegments;
constexpr int kConeApex = kConeCentre + 1;
constexpr int kConeVertices = kConeApex + 1;
// Nine bands of 36 quads give 648 triangles; the fan round the centre and the one to the apex add
// 36 each, 720 in all.
constexpr int kConeTriangles = (kConeRings - 1) * kConeSegments * 2 + 2 * kConeSegments;
static_assert(kConeVertices == 362 && kConeTriangles == 720);

// Builds a cone of length 1 along Z with its apex at the origin, so that a light's matrix alone
// can place and scale it. The counts given to BeginBuild have to match the vertices and faces
// written below.
Model* MakeSpotCone() {
    Model* model = qv_Model_BeginBuild(kConeName, kConeVertices, kConeTriangles);
    // Without build data the model goes back as it is; its users check for geometry before they
    // draw it.
    if (!model || !model->appData) return model;
    ModelAppData& app = *model->appData;
    for (int ring = 0; ring < kConeRings; ++ring) {
        // Ring 0 is the rim with radius 1.0, and ring 9 the innermost with 0.1.
        const float radius = 1.0f - 0.1f * static_cast<float>(ring);
        for (int j = 0; j < kConeSegments; ++j) {
            const float angle = static_cast<float>(j) * 10.0f * kPi / 180.0f;
            app.vertices[static_cast<std::size_t>(ring * kConeSegments + j)].position = {std::sin(angle) * radius,
                                                                                         std::cos(angle) * radius, 1.0f};
        }
    }
    app.vertices[kConeCentre].position = {0.0f, 0.0f, 1.0f};
    app.vertices[kConeApex].position = {0.0f, 0.0f, 0.0f};
    std::size_t next = 0;
    // Appends one face; next ends at kConeTriangles once the three groups of loops below have run.
    auto add = [&](int a, int b, int c) {
        ModelAppFace& face = app.faces[next++];
        face.vertices[0] = a;
        face.vertices[1] = b;
        face.vertices[2] = c;
        face.material = nullptr;
        face.flags = 0;
    };
    // The segment wraps, so segment 36 is segment 0 again and the last quad of a ring joins the
    // first.
    auto at = [](int ring, int j) { return ring * kConeSegments + j % kConeSegments; };
    for (int ring = 0; ring + 1 < kConeRings; ++ring)
        for (int j = 0; j < kConeSegments; ++j) {
            // Two triangles for each quad between neighbouring rings. These, the centre fan and
            // the sides are all wound the same way seen from outside, which front-face culling of
            // the volume relies on.
            add(at(ring, j), at(ring + 1, j), at(ring, j + 1));
            add(at(ring, j + 1), at(ring + 1, j), at(ring + 1, j + 1));
        }
    // Closes the disc from the innermost ring to its centre.
    for (int j = 0; j < kConeSegments; ++j) add(at(kConeRings - 1, j), kConeCentre, at(kConeRings - 1, j + 1));
    // The sides, one triangle for each rim segment up to the apex. The rim vertices come in the
    // opposite order to the disc's, because this surface faces away from the base.
    for (int j = 0; j < kConeSegments; ++j) add(at(0, j), at(0, j + 1), kConeApex);
    return qv_Model_FinishBuild(model);
}

// The key of a technique with permutation bytes folded in after the state hash, in order.
TechniqueKey KeyWithBytes(const char* name, std::uint32_t word, std::initializer_list<std::uint8_t> bytes) {
    TechniqueKey key = MakeTechniqueKey(name, word);
    // Multiply first, then xor, once per byte. The order counts: bytes 1, 0 give another key than
    // 0, 1, so callers have to list them in the order the technique was keyed with.
    for (const std::uint8_t byte : bytes) key.hash = key.hash * 16777619u ^ byte;
    return key;
}

// The offset is in bytes and moves on by 4 per value; the caller keeps the last value inside the
// block. The copy goes through memcpy because the block is a plain byte array.
void PutFloats(std::uint8_t* block, std::size_t offset, std::initializer_list<float> values) {
    for (const float value : values) {
        std::memcpy(block + offset, &value, sizeof value);
        offset += sizeof value;
    }
}

// The 4 x 4 of an affine matrix (rows X, Y, Z, T; last column 0, 0, 0, 1), transposed for the shaders.
void PutTransposed(std::uint8_t* block, std::size_t offset, const float rows[4][4]) {
    float transposed[16];
    // Element (r, c) goes to (c, r), so the translation in row 3 ends up in the last column, at
    // floats 3, 7 and 11.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[c * 4 + r] = rows[r][c];
    std::memcpy(block + offset, transposed, sizeof transposed);
}

// The volume's nearest and farthest points along the camera's Z axis, projected.
void DepthRange(const LightingCamera& camera, const qvV3& position, float range, float* nearDepth, float* farDepth) {
    const qvV3 axis{camera.world.m[2][0], camera.world.m[2][1], camera.world.m[2][2]};
    const qvDepthBounds bounds = qv_SphereDepthBounds(axis, position, range, camera.viewProjection);
    *nearDepth = bounds.nearDepth;
    *farDepth = bounds.farDepth;
}

// Null for an entry without a lump, a lump without an object, or an object that is not a light, so
// the caller needs a single check.
Light* LightOf(const LightListEntry& entry) {
    LumpObject* object = entry.lump ? entry.lump->GetObject() : nullptr;
    return object ? object->AsLight() : nullptr;
}

qvV3 Row(const qvM34& matrix, int row) { return {matrix.m[row][0], matrix.m[row][1], matrix.m[row][2]}; }

// A buffer the device did not create makes this return false without an update.
bool Upload(CommandProcessor& processor, const ConstantBuffer& buffer, const void* bytes, std::uint32_t size) {
    return buffer.IsValid() && processor.UpdateBuffer(buffer, bytes, size);
}

// The vendor depth-bounds switch of the render device, or null without one.
Graphic::DepthBoundsExt* DepthBounds() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    return use ? use->GetRenderDevice()->GetDepthBoundsExt() : nullptr;
}

std::uint32_t Id(const char* name) { return qv_ShaderParam_GetId(name); }
std::uint32_t BufferId(const char* name) { return qv_ShaderParam_GetConstantBufferId(name); }

}  // namespace

DeferredRenderer::DeferredRenderer() {
    m_points.reserve(kRecordReserve);
    m_spots.reserve(kRecordReserve);
    m_directionals.reserve(kRecordReserve);
}

DeferredRenderer::~DeferredRenderer() { ReleaseResources(); }

// Each pointer is cleared after its release, so the call can be repeated and the destructor may
// follow an earlier one.
void DeferredRenderer::ReleaseResources() {
    for (ConstantBuffer& buffer : m_pointBuffers) buffer.Release();
    for (ConstantBuffer& buffer : m_spotBuffers) buffer.Release();
    m_lightingResolve.Release();
    m_shadowResolve.Release();
    // The loops go over the addresses of the members, so that the members themselves are set to
    // null and not copies of them.
    for (qvD3D11RasterizerState** state : {&m_noCull, &m_cullFront}) {
        if (*state) (*state)->Release();
        *state = nullptr;
    }
    for (qvD3D11SamplerState** state : {&m_linearSampler, &m_shadowSampler}) {
        if (*state) (*state)->Release();
        *state = nullptr;
    }
    if (m_screenShadows) qv_Image_Release(m_screenShadows);
    m_screenShadows = nullptr;
    for (Model** volume : {&m_sphere, &m_cone}) {
        if (*volume) qv_Model_Release(*volume);
        *volume = nullptr;
    }
    // The effect is shared with the library and may outlive this renderer, while its bindings
    // point at the buffers held here; they are cleared before the reference is dropped.
    if (m_effect) m_effect->ClearBindings();
    m_effect.reset();
    // Lets CreateResources make everything again.
    m_resources = false;
}

// The device objects are made once, but the effect is fetched and bound on every call, so calling
// again picks up the library's present effect.
void DeferredRenderer::CreateResources(RenderDevice& device) {
    if (!m_resources && device.HasDevice()) {
        for (ConstantBuffer& buffer : m_pointBuffers) buffer = device.CreateConstantBuffer(kQvPointLightBytes);
        for (ConstantBuffer& buffer : m_spotBuffers) buffer = device.CreateConstantBuffer(kQvSpotLightBytes);
        m_lightingResolve = device.CreateConstantBuffer(kQvLightingResolveBytes);
        m_shadowResolve = device.CreateConstantBuffer(kQvShadowResolveBytes);
        m_sphere = qv_Model_CreateSphere(kSphereName, kSphereLevel, kSphereRadius);
        // The vertex buffer is made only if building the model has not already done so.
        if (m_sphere && m_sphere->geometry && m_sphere->geometry->vertexBuffer.IsEmpty())
            qv_Model_CreateVertexBuffer(m_sphere);
        m_cone = MakeSpotCone();
        if (m_cone && m_cone->geometry && m_cone->geometry->vertexBuffer.IsEmpty()) qv_Model_CreateVertexBuffer(m_cone);
        qvD3D11RasterizerDesc raster{};
        raster.FillMode = QVD3D11_FILL_SOLID;
        // With depth clipping off, the parts of a light volume in front of the near plane or
        // behind the far plane are still rasterised.
        raster.DepthClipEnable = false;
        raster.ScissorEnable = true;
        raster.CullMode = QVD3D11_CULL_NONE;
        m_noCull = device.CreateRasterizerState(raster);
        // The same description is used again with only the cull mode changed, so both states share
        // the clip and scissor settings.
        raster.CullMode = QVD3D11_CULL_FRONT;
        m_cullFront = device.CreateRasterizerState(raster);
        SamplerDesc sampler;
        sampler.addressU = sampler.addressV = 3;  // clamp
        sampler.addressW = 1;                     // wrap
        m_linearSampler = device.CreateSamplerState(sampler);
        // The shadow sampler keeps the addressing set above and adds the comparison, so it passes
        // where the reference depth is at most the stored one.
        sampler.comparison = QVD3D11_COMPARISON_LESS_EQUAL;
        m_shadowSampler = device.CreateSamplerState(sampler);
        m_resources = true;
    }
    BindEffect();
}

void DeferredRenderer::BindEffect() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // Without the graphics system the effect bound earlier stays in place.
    if (!use) return;
    LuaEffectContext* library = use->GetEffectLibrary();
    std::shared_ptr<Effect> effect;
    if (library) library->GetEffect(effect, kEffectName);
    // Also taken when the library gave nothing: the member is then null and RenderLighting draws
    // nothing.
    m_effect = std::move(effect);
    if (!m_effect) return;
    Effect& fx = *m_effect;
    // The image may still be null at this point; ResizeScreenShadows sets it again once it has
    // made one.
    fx.SetImage(Id("ResolvedShadowMap"), m_screenShadows);
    for (const char* name : {"SAMPLER_Env", "samLinear", "SAMPLER_gobo0"}) fx.SetSampler(Id(name), m_linearSampler);
    fx.SetSampler(Id("shadow_samplers"), m_shadowSampler);
    fx.SetConstantBuffer(BufferId("ShadowResolveData"), &m_shadowResolve);
    fx.SetConstantBuffer(BufferId("LightingResolveData"), &m_lightingResolve);
    // Light buffer 0 is only the starting value; the draw loops point this slot at each light's
    // own buffer.
    fx.SetConstantBuffer(BufferId("PointLightData"), &m_pointBuffers[0]);
    fx.SetConstantBuffer(BufferId("SpotLightData"), &m_spotBuffers[0]);
}

void DeferredRenderer::ResizeScreenShadows(std::uint32_t width, std::uint32_t height) {
    // An image of the right size is kept, so calling this every frame costs nothing until the size
    // changes.
    if (m_screenShadows && static_cast<std::uint32_t>(m_screenShadows->width.load()) == width &&
        static_cast<std::uint32_t>(m_screenShadows->height.load()) == height)
        return;
    if (m_screenShadows) qv_Image_Release(m_screenShadows);
    m_screenShadows = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_8888,
                                      kScreenShadowFlags, kScreenShadowsName, nullptr);
    // The effect still refers to the image just released, so it has to be given the new one before
    // the next pass.
    if (m_effect) m_effect->SetImage(Id("ResolvedShadowMap"), m_screenShadows);
}

// ---- Collection --------------------------------------------------------------------------------------

void DeferredRenderer::CollectLights(CommandProcessor& processor, std::uint32_t viewFlags,
                                     const LightingCamera& camera, const LightListEntry* lights, std::size_t count) {
    // Clearing keeps the capacity, so later frames seldom allocate.
    m_points.clear();
    m_spots.clear();
    m_directionals.clear();
    m_leadingDirectionals = 0;
    // True until the first point, spot or other light. For the order directional, directional,
    // point, directional, only the first two are collected.
    bool leading = true;
    // Secondary views get no shadow sets, so their lights are all recorded as unshadowed.
    const bool secondary = (viewFlags & kQvViewSecondary) != 0;
    for (std::size_t i = 0; i < count; ++i) {
        Light* light = LightOf(lights[i]);
        if (!light) continue;  // an entry without a light is skipped, not the end of the leading run
        const ShadowMapSet* shadowSet = secondary ? nullptr : lights[i].shadowSet;
        // The cached world matrix: the frame's render walk has brought it up to date.
        const qvM34& world = lights[i].lump->worldMatrix;
        const qvV4 colour = light->GetColour();
        const float intensity = light->GetIntensity();
        const float range = light->GetRange();
        const qvV3 position = Row(world, 3);
        const std::uint32_t flags = light->GetFlags();
        switch (light->GetKind()) {
            case kLightDirectional: {
                // Leaves the switch only: a directional light after the leading run is dropped,
                // and the loop goes on with the next entry.
                if (!leading) break;
                DirectionalLightRecord record;
                std::uint8_t* block = record.constants.data();
                const qvV3 z = Row(world, 2);
                // The block starts with the light's Z axis at 0 and its colour times intensity at
                // 16; the cascade matrices follow from 32.
                PutFloats(block, 0, {z.x, z.y, z.z, 0.0f});
                PutFloats(block, 16, {colour.x * intensity, colour.y * intensity, colour.z * intensity, 0.0f});
                if (shadowSet) {
                    // The cascades' shadow matrices as the set stores them, at most four.
                    const std::vector<qvM44>& matrices = shadowSet->GetTextureMatrices();
                    // Extra cascades are cut off so that the copy stays within the space for four
                    // matrices. This count hides the light count inside this block only.
                    const std::size_t count = std::min<std::size_t>(matrices.size(), kCascadeMatrices);
                    for (std::size_t c = 0; c < count; ++c) std::memcpy(block + 32 + 64 * c, matrices[c].m, 64);
                }
                PutFloats(block, 304, {light->GetShadowParams().strength});
                const std::int32_t splitDebug = (flags & kQvLightSplitDebug) ? 1 : 0;
                std::memcpy(block + 308, &splitDebug, sizeof splitDebug);
                // Both the light's flag and a set are needed, so a record that casts shadows has a
                // set to resolve from.
                record.castsShadows = (flags & kQvLightCastsShadows) != 0 && shadowSet;
                record.shadowSet = shadowSet;
                record.filtering = light->GetShadowFiltering();
                record.splitDebug = splitDebug != 0;
                record.shadowMapCount = light->GetCascadeCount();
                m_directionals.push_back(record);
                // Grows together with the list, so records 0 up to this count are the ones
                // RenderLighting draws.
                ++m_leadingDirectionals;
                break;
            }
            case kLightPoint: {
                leading = false;
                // A light without range lights nothing, and leaving here also keeps 1 / range
                // finite below. The leading run has ended all the same.
                if (range <= 0.0f) break;
                PointLightRecord record;
                // Position and range fill the first 16 bytes, colour times intensity and 1 / range
                // the next; a range of 5 stores 0.2.
                PutFloats(record.constants.data(), 0,
                          {position.x, position.y, position.z, range, colour.x * intensity, colour.y * intensity,
                           colour.z * intensity, 1.0f / range});
                DepthRange(camera, position, range, &record.nearDepth, &record.farDepth);
                m_points.push_back(record);
                // A light with a buffer of its own is uploaded here, once. Those past the last
                // buffer keep their bytes in the record and are uploaded when drawn.
                if (m_points.size() <= kQvDeferredLightBuffers)
                    Upload(processor, m_pointBuffers[m_points.size() - 1], record.constants.data(), kQvPointLightBytes);
                break;
            }
            case kLightSpot: {
                leading = false;
                SpotLightRecord record;
                std::uint8_t* block = record.constants.data();
                float volume[4][4] = {};
                // The axis rows are scaled by the range and the translation is not: for a light
                // with unit axes and range 10, the cone's base at z = 1 lands 10 units in front of
                // it.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) volume[r][c] = world.m[r][c] * range;
                for (int c = 0; c < 3; ++c) volume[3][c] = world.m[3][c];
                volume[3][3] = 1.0f;
                PutTransposed(block, 0, volume);
                // The view count is tested because matrix 0 is read next, and a set without views
                // has none to offer.
                if (shadowSet && (flags & kQvLightCastsShadows) && shadowSet->GetViewCount() > 0) {
                    PutTransposed(block, 64, shadowSet->GetTextureMatrices()[0].m);
                    // These two images also choose the shader permutation: DrawSpotLights reads
                    // the shadow kind from which of them are set.
                    record.shadowImage = shadowSet->GetDepthAtlas();
                    record.translucentImage = shadowSet->GetColourAtlas();
                }
                if ((flags & kQvLightUsesGobo) != 0) {
                    const qvM44& gobo = light->GetGoboMatrix();
                    PutTransposed(block, 128, gobo.m);
                    // A gobo is sampled straight from its texture; one that lives inside the virtual texture
                    // (an atlas view: its texels are pages, not a texture of its own) cannot be, so the light is
                    // lit without it.
                    qvImage* goboImage = light->GetGoboImage();
                    if (goboImage && goboImage->GetAtlasRectangle()) {
                        qv_Log("Gobos don't support VT. Now you know. Please inform an artist. Texture %s",
                               goboImage->name ? goboImage->name : "");
                    } else {
                        record.goboImage = goboImage;
                    }
                }
                const qvV3 z = Row(world, 2);
                // Half the outer angle in radians: an outer angle of 60 degrees gives 30, whose
                // sine of 0.5 is stored at 240.
                const float halfOuter = light->GetOuterAngle() * 0.5f * kPi / 180.0f;
                // The falloff base and scale ride in the fourth component behind the position and
                // the axis.
                PutFloats(block, 192, {position.x, position.y, position.z, light->GetFalloffBase()});
                PutFloats(block, 208, {z.x, z.y, z.z, light->GetFalloffScale()});
                // Unlike a point light, a spot without range is kept, so its 1 / range is stored
                // as 0 instead of dividing by zero.
                PutFloats(block, 224, {colour.x * intensity, colour.y * intensity, colour.z * intensity,
                                       range > 0.0f ? 1.0f / range : 0.0f});
                PutFloats(block, 240, {std::sin(halfOuter), 0.0f, 0.0f, 0.0f});
                DepthRange(camera, position, range, &record.nearDepth, &record.farDepth);
                m_spots.push_back(record);
                // As for the point lights, only lights with their own buffer are uploaded while
                // collecting.
                if (m_spots.size() <= kQvDeferredLightBuffers)
                    Upload(processor, m_spotBuffers[m_spots.size() - 1], block, kQvSpotLightBytes);
                break;
            }
            default:
                leading = false;  // another type is ignored, but it is not directional either
                break;
        }
    }
}

// ---- Drawing -----------------------------------------------------------------------------------------

void DeferredRenderer::DrawFullScreen(CommandProcessor& processor, const char* technique,
                                      std::uint32_t permutationByte, bool withByte) {
    // withByte chooses the form of the key: global_lights is looked up with a byte of 0 or 1, the
    // other full-screen techniques without one.
    const TechniqueKey key = withByte ? MakeTechniqueKey(technique, kFullScreenFormat,
                                                         static_cast<std::uint8_t>(permutationByte))
                                      : MakeTechniqueKey(technique, kFullScreenFormat);
    const Effect::PassRange passes = m_effect->GetTechnique(key);
    // An unknown technique returns before the processor's layout and topology are touched.
    if (passes.first == passes.second) return;
    processor.SetInputLayout(kFullScreenFormat);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // A pass that cannot be applied is skipped and the remaining ones still run.
    for (const Pass* pass = passes.first; pass != passes.second; ++pass)
        if (Pass::Apply(pass, processor, m_effect.get(), 0)) processor.Draw(kFullScreenVertices, 0);
}

void DeferredRenderer::DrawVolume(CommandProcessor& processor, const Model& model) {
    const ModelGeometry* geometry = model.geometry;
    // Volumes whose vertex buffer could not be made are passed over quietly.
    if (!geometry || geometry->vertexBuffer.IsEmpty()) return;
    for (const ModelPart& part : geometry->parts) DrawMesh(processor, *geometry, part);
}

void DeferredRenderer::DrawPointLights(CommandProcessor& processor) {
    if (m_points.empty()) return;
    // One technique for every point light: the sphere's format and the volume byte.
    const std::uint32_t format = m_sphere && m_sphere->geometry ? m_sphere->geometry->vertexFormat : 0;
    // The key is the same for every point light, so it is looked up once ahead of the loop.
    const Effect::PassRange passes = m_effect->GetTechnique(MakeTechniqueKey("point_lights", format, kVolumeByte));
    if (m_sphere) processor.SetInputLayout(format);
    Graphic::DepthBoundsExt* bounds = DepthBounds();
    const std::uint32_t id = BufferId("PointLightData");
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        if (i < kQvDeferredLightBuffers) {
            // The effect takes a pointer to the buffer, so this has to be set before Apply binds
            // the pass for this light.
            m_effect->SetConstantBuffer(id, &m_pointBuffers[i]);
        } else {
            // The per-light buffers end at 128: buffer 0 is filled again right before this light's draw.
            m_effect->SetConstantBuffer(id, &m_pointBuffers[0]);
            // Light 128 and those after it take turns in buffer 0. Light 0 has been drawn by then,
            // so its contents are no longer needed.
            Upload(processor, m_pointBuffers[0], m_points[i].constants.data(), kQvPointLightBytes);
        }
        // The depths were worked out while collecting; RenderLighting puts the range back to 0 to
        // 1 after the volumes.
        if (bounds) bounds->SetDepthBounds(false, m_points[i].nearDepth, m_points[i].farDepth);
        for (const Pass* pass = passes.first; pass != passes.second; ++pass)
            if (m_sphere && Pass::Apply(pass, processor, m_effect.get(), 0)) DrawVolume(processor, *m_sphere);
    }
}

void DeferredRenderer::DrawSpotLights(CommandProcessor& processor, const Inputs& inputs) {
    if (m_spots.empty()) return;
    Graphic::DepthBoundsExt* bounds = DepthBounds();
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const std::uint32_t id = BufferId("SpotLightData");
    for (std::size_t i = 0; i < m_spots.size(); ++i) {
        const SpotLightRecord& record = m_spots[i];
        if (i < kQvDeferredLightBuffers) {
            m_effect->SetConstantBuffer(id, &m_spotBuffers[i]);
        } else {
            // Past the last buffer the lights share buffer 0, filled between one light's draw and
            // the next.
            m_effect->SetConstantBuffer(id, &m_spotBuffers[0]);
            Upload(processor, m_spotBuffers[0], record.constants.data(), kQvSpotLightBytes);
        }
        // Set for every light, null included, so that the images of the light before do not stay
        // bound.
        m_effect->SetImage(Id("tex_shadow0"), record.shadowImage);
        m_effect->SetImage(Id("tex_translucent_shadow0"), record.translucentImage);
        m_effect->SetImage(Id("tex_gobo0"), record.goboImage);
        if (bounds && inputs.depthBoundTest) bounds->SetDepthBounds(false, record.nearDepth, record.farDepth);
        if (!m_cone || !m_cone->geometry) continue;
        // 0 without a shadow, 1 with the depth atlas only, 2 with the colour atlas as well.
        const std::uint8_t shadowKind = record.shadowImage ? (record.translucentImage ? 2 : 1) : 0;
        // Looked up per light, since gobo and shadow kind vary: a light with a gobo and a plain
        // shadow uses the bytes 1, 1, 1.
        const Effect::PassRange passes = m_effect->GetTechnique(
            KeyWithBytes("spot_lights", m_cone->geometry->vertexFormat,
                         {static_cast<std::uint8_t>(record.goboImage ? 1 : 0), shadowKind, kVolumeByte}));
        // The layout has to suit the cone's own format, which also went into the key.
        processor.SetInputLayout(m_cone->geometry->vertexFormat);
        for (const Pass* pass = passes.first; pass != passes.second; ++pass)
            if (Pass::Apply(pass, processor, m_effect.get(), 0)) DrawVolume(processor, *m_cone);
    }
}

namespace {

// The camera's world matrix (as 4 x 4) times a shadow matrix, transposed, at the offset.
void PutCameraToShadow(std::uint8_t* block, std::size_t offset, const qvM34& camera, const qvM44& shadow) {
    float rows[4][4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The camera matrix has an unwritten last column of 0, 0, 0, 1, so the shadow matrix's
            // row 3 counts only for the translation row.
            float sum = r == 3 ? shadow.m[3][c] : 0.0f;
            for (int k = 0; k < 3; ++k) sum += camera.m[r][k] * shadow.m[k][c];
            rows[r][c] = sum;
        }
    // The product takes a point straight from camera space to shadow space, which saves the shader
    // a step through the world.
    PutTransposed(block, offset, rows);
}

// A split distance in post-projection depth for the view's planes.
float ProjectedDepth(const View& view, float split) {
    const float nearDistance = view.GetNear();
    const float farDistance = view.GetFar();
    // Equal planes or a split of 0 would divide by zero; both give depth 0.
    if (farDistance == nearDistance || split == 0.0f) return 0.0f;
    // The near plane maps to 0 and the far plane to 1: with near 1 and far 100, a split at 10
    // gives 100 / 99 x 0.9, about 0.909.
    return farDistance / (farDistance - nearDistance) * (1.0f - nearDistance / split);
}

// The value is repeated in all four components of a 16-byte vector, so the shader may read any of
// them.
void PutInteger(std::uint8_t* block, std::size_t offset, std::int32_t value) {
    for (int i = 0; i < 4; ++i) std::memcpy(block + offset + 4 * static_cast<std::size_t>(i), &value, sizeof value);
}

}  // namespace

void DeferredRenderer::ResolveDirectionalShadows(CommandProcessor& processor, const View& view,
                                                 const DirectionalLightRecord& record) {
    const ShadowMapSet* set = record.shadowSet;
    // Returning without a draw leaves the mask as RenderLighting cleared it, at 1 everywhere.
    if (!set || set->GetViewCount() == 0) return;
    m_effect->SetImage(Id("tex_shadow0"), set->GetDepthAtlas());
    m_effect->SetImage(Id("tex_translucent_shadow0"), set->GetColourAtlas());
    // Starts at zero, so unused views read as 0. The layout is matrices from 0, projected splits
    // from 320, plain splits from 400, tints from 480 and the view count at 560.
    std::array<std::uint8_t, kQvShadowResolveBytes> block{};
    const std::vector<qvM44>& matrices = set->GetTextureMatrices();
    const std::vector<float>& splits = set->GetSplitDistances();
    // Five matrices of 64 bytes end at 320, right where the projected splits begin.
    const std::size_t views = std::min<std::size_t>(matrices.size(), 5);
    for (std::size_t i = 0; i < views; ++i) {
        PutCameraToShadow(block.data(), 64 * i, view.GetCameraMatrix(), matrices[i]);
        // View i takes entry i + 1. With four entries, views 0 to 2 take entries 1 to 3, and view
        // 3 gets 0, which ProjectedDepth also turns into 0.
        const float split = i + 1 < splits.size() ? splits[i + 1] : 0.0f;
        PutFloats(block.data(), 320 + 16 * i, {ProjectedDepth(view, split)});
        PutFloats(block.data(), 400 + 16 * i, {split});
    }
    // All five tints are written whatever the number of views, so none is left at zero.
    for (std::size_t i = 0; i < 5; ++i) {
        const float* tint = kSplitDebugTint[i];
        if (record.splitDebug)
            PutFloats(block.data(), 480 + 16 * i, {tint[0], tint[1], tint[2], tint[3]});
        else
            PutFloats(block.data(), 480 + 16 * i, {1.0f, 1.0f, 1.0f, 1.0f});
    }
    // With a single map the count stays 0 from the cleared block.
    if (record.shadowMapCount > 1) PutInteger(block.data(), 560, static_cast<std::int32_t>(set->GetActiveViewCount()));
    Upload(processor, m_shadowResolve, block.data(), kQvShadowResolveBytes);
    processor.SetInputLayout(kFullScreenFormat);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    processor.SetRasterizerState(m_noCull);
    // Filterings other than 1 and 2 share permutation 0, so an unexpected value still finds a
    // technique keyed with a known byte.
    const std::uint8_t filtering = static_cast<std::uint8_t>(record.filtering == 1 || record.filtering == 2 ? record.filtering : 0);
    // The number of views is part of the key: filtering 1 with four views and no colour atlas
    // looks up the bytes 1, 4, 0, 0.
    const Effect::PassRange passes = m_effect->GetTechnique(KeyWithBytes(
        "directional_shadowmap", kFullScreenFormat,
        {filtering, static_cast<std::uint8_t>(set->GetViewCount()), static_cast<std::uint8_t>(set->GetColourAtlas() ? 1 : 0), 0}));
    for (const Pass* pass = passes.first; pass != passes.second; ++pass)
        if (Pass::Apply(pass, processor, m_effect.get(), 0)) processor.Draw(kFullScreenVertices, 0);
}

void DeferredRenderer::ResolveGlobalShadows(CommandProcessor& processor, const View& view, const ShadowMapSet& set) {
    if (set.GetViewCount() == 0) return;
    std::array<std::uint8_t, kQvShadowResolveBytes> block{};
    // Only the set's first matrix is used, in slot 0; the other four slots stay zero.
    PutCameraToShadow(block.data(), 0, view.GetCameraMatrix(), set.GetTextureMatrices()[0]);
    m_effect->SetImage(Id("tex_shadow0"), set.GetDepthAtlas());
    const std::vector<float>& splits = set.GetSplitDistances();
    // The last split is the one that belongs to the whole set; an empty list gives 0.
    const float split = splits.empty() ? 0.0f : splits.back();
    PutFloats(block.data(), 400, {split});
    PutFloats(block.data(), 320, {ProjectedDepth(view, split)});
    // White in slot 0, so the global shadow gets no debug tint.
    PutFloats(block.data(), 480, {1.0f, 1.0f, 1.0f, 1.0f});
    PutInteger(block.data(), 560, static_cast<std::int32_t>(set.GetActiveViewCount()));
    // Refills the buffer the directional resolve used, which works because that draw has already
    // been issued.
    Upload(processor, m_shadowResolve, block.data(), kQvShadowResolveBytes);
    DrawFullScreen(processor, "global_shadowmap", 0, false);
}

void DeferredRenderer::RenderLighting(CommandProcessor& processor, const Inputs& inputs) {
    if (!m_effect || !inputs.view || !inputs.gbuffer) return;
    Effect& fx = *m_effect;
    const GBuffer& gbuffer = *inputs.gbuffer;
    // 1. What every pass reads.
    fx.SetConstantBuffer(BufferId("ViewportValues"), &inputs.view->GetConstantBuffer());
    const char* gbufferNames[4] = {"Gbuffer0", "Gbuffer1", "Gbuffer2", "Gbuffer3"};
    for (int i = 0; i < 4; ++i) fx.SetImage(Id(gbufferNames[i]), gbuffer.GetTarget(i));
    fx.SetImage(Id("z_LinearBuffer"), inputs.linearDepth);
    // Without an occlusion image the white one takes the slot, so the shaders can sample it
    // without a special case.
    fx.SetImage(Id("SSAO_Buffer"), inputs.ambientOcclusion ? inputs.ambientOcclusion : inputs.whiteImage);
    const char* environmentNames[3] = {"EnvMap0", "EnvMap1", "EnvMap2"};
    // Each missing environment map is replaced on its own, so one or two maps can be given without
    // the third.
    for (int i = 0; i < 3; ++i)
        fx.SetImage(Id(environmentNames[i]), inputs.environmentMaps[i] ? inputs.environmentMaps[i] : inputs.blackImage);
    fx.SetImage(Id("spherical_harmonics_buffer"), inputs.lightProbes);
    fx.SetImage(Id("Env_BRDF"), inputs.environmentBrdf);
    // 2. The HDR target over the G-buffer's depth, at the view's viewport.
    auto bindHdr = [&] {
        GpuResource* target = inputs.hdrTarget;
        processor.SetRenderTargetImages(1, &target, gbuffer.GetDepthStencil(), 0);
        std::int32_t rect[4] = {};
        inputs.view->GetViewport(rect);
        processor.SetViewport(static_cast<float>(rect[0]), static_cast<float>(rect[1]), static_cast<float>(rect[2]),
                              static_cast<float>(rect[3]));
    };
    bindHdr();
    processor.SetRasterizerState(m_noCull);
    // 3. The global term.
    DrawFullScreen(processor, "global_lights", (inputs.viewFlags & kQvViewGlobalLightsVariant) ? 1 : 0, true);
    // 4. The leading directional lights, each with its own resolve block.
    constexpr float kNoShadow[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Runs light by light from start to finish, because the mask and the resolve buffer are shared
    // by all directional lights.
    for (std::uint32_t i = 0; i < m_leadingDirectionals; ++i) {
        const DirectionalLightRecord& record = m_directionals[i];
        // Cleared to 1 even for a light that casts no shadow; the lighting pass would otherwise
        // read the mask of the light before it.
        if (m_screenShadows) processor.ClearRenderTargets(m_screenShadows, kNoShadow, -1);
        if (record.castsShadows && m_screenShadows) {
            // The light's shadowing resolved into "SS shadows" over the G-buffer's depth.
            GpuResource* mask = m_screenShadows;
            processor.SetRenderTargetImages(1, &mask, gbuffer.GetDepthStencil(), 0);
            ResolveDirectionalShadows(processor, *inputs.view, record);
            // Resolved into the same mask, after the light's own cascades, and only for lights
            // that cast shadows.
            if (inputs.globalShadows) ResolveGlobalShadows(processor, *inputs.view, *inputs.globalShadows);
            // The mask has to stop being the render target before the lighting pass samples it,
            // since Direct3D 11 does not let a resource be written and read at once.
            bindHdr();
        }
        // One buffer serves every directional light, so it is filled right before the draw that
        // uses it.
        Upload(processor, m_lightingResolve, record.constants.data(), kQvLightingResolveBytes);
        DrawFullScreen(processor, "directional_lights", 0, false);
    }
    // 5. The volumes, culled front faces so that a camera inside one still lights its pixels.
    processor.SetRasterizerState(m_cullFront);
    // The volumes come after the directional lights, since their rasterizer state would cull
    // differently for the full-screen strips above.
    DrawPointLights(processor);
    DrawSpotLights(processor, inputs);
    // Back to the full range, so the last light's narrow bounds do not carry over into later
    // draws.
    if (Graphic::DepthBoundsExt* bounds = DepthBounds()) bounds->SetDepthBounds(false, 0.0f, 1.0f);
    // 6. Blue and alpha of G-buffer image 2 cleared by the pass's own blend state.
    GpuResource* albedo = gbuffer.GetTarget(2);
    // Replaces the HDR target and unbinds the depth, so the pass below touches only this one
    // image.
    processor.SetRenderTargetImages(1, &albedo, nullptr, 0);
    // The volumes left front-face culling set, and the full-screen strip must not depend on its
    // winding.
    processor.SetRasterizerState(m_noCull);
    DrawFullScreen(processor, "clear_BA_channels", 0, false);
}

}  // namespace QV::Graphics
