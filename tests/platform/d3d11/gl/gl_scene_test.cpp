// The drawing back end: fixed scenes drawn through the device, read back the way the engine reads a
// frame (a copy into a staging texture, then a map), checked at chosen pixels and compared with the
// reviewed reference pictures (a small per-pixel tolerance: software rasterisers differ in the last bit
// between versions). QV_REGENERATE_IMAGES=1 writes the pictures instead (scripts/regen-image-refs.sh).
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"

#include <gtest/gtest.h>

#include "tests/support/images/reference_picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace gl_scene_test {

constexpr std::uint32_t kSide = 64;

using qv_test::Picture;

// ---- Shaders: containers written here, with their GLSL bodies ------------------------------------------

std::vector<std::uint8_t> Container(std::uint32_t kind, std::string glsl, std::vector<qvShaderInput> inputs = {},
                                    std::vector<qvShaderResource> resources = {}) {
    qvShaderContainer c;
    c.programKind = kind;
    c.sourceName = kind == kQvD3D11ProgramVertex ? "test_vx" : "test_fx";
    c.inputs = std::move(inputs);
    c.resources = std::move(resources);
    c.glsl = std::move(glsl);
    return qvD3D11_WriteShaderContainer(c);
}

// Transforms by a row-major matrix (the engine's row-vector convention) and passes the normal and a colour.
const char* const kLitVertex = R"(
layout(std140, row_major) uniform Scene { mat4 viewProjection; vec4 lightDirection; vec4 tint; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 offset;
layout(location = 0) out vec3 vNormal;
void main() {
    gl_Position = vec4(position + offset.xyz, 1.0) * viewProjection;
    vNormal = normal;
}
)";

const char* const kLitPixel = R"(
layout(std140, row_major) uniform Scene { mat4 viewProjection; vec4 lightDirection; vec4 tint; };
layout(location = 0) in vec3 vNormal;
layout(location = 0) out vec4 colour;
void main() {
    float lit = 0.25 + 0.75 * max(dot(normalize(vNormal), -lightDirection.xyz), 0.0);
    colour = vec4(tint.rgb * lit, tint.a);
}
)";

const char* const kTexturedVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 vUv;
void main() { gl_Position = vec4(position, 1.0); vUv = uv; }
)";

const char* const kTexturedPixel = R"(
uniform sampler2D PanelMap;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(PanelMap, vUv); }
)";

// The lit pipeline with the light's view of the scene: the point's place in the light's depth image,
// compared there (a comparison sampler) to darken what something nearer the light hides.
const char* const kShadowedVertex = R"(
layout(std140, row_major) uniform Shadowed { mat4 viewProjection; mat4 lightViewProjection; vec4 lightDirection; vec4 tint; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 offset;
layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vLight;
void main() {
    vec4 world = vec4(position + offset.xyz, 1.0);
    gl_Position = world * viewProjection;
    vLight = (world * lightViewProjection).xyz;
    vNormal = normal;
}
)";

const char* const kShadowedPixel = R"(
layout(std140, row_major) uniform Shadowed { mat4 viewProjection; mat4 lightViewProjection; vec4 lightDirection; vec4 tint; };
uniform sampler2DShadow ShadowMap;
layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec3 vLight;
layout(location = 0) out vec4 colour;
void main() {
    float lit = texture(ShadowMap, vec3(0.5 + 0.5 * vLight.x, 0.5 - 0.5 * vLight.y, vLight.z - 0.01));
    float light = 0.25 + 0.75 * lit * max(dot(normalize(vNormal), -lightDirection.xyz), 0.0);
    colour = vec4(tint.rgb * light, tint.a);
}
)";

std::vector<qvShaderInput> LitInputs() { return {{"POSITION", 0, 3, 3}, {"NORMAL", 0, 3, 3}, {"TEXCOORD", 1, 3, 4}}; }
std::vector<qvShaderResource> SceneBlock() { return {{"Scene", QVD3D_SIT_CBUFFER, 0, 1}}; }

// ---- The fixture ----------------------------------------------------------------------------------------

struct SceneConstants {
    float viewProjection[16];
    float lightDirection[4];
    float tint[4];
};

class GLScene : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!qvGL_IsAvailable(&why)) GTEST_SKIP() << "no OpenGL here: " << why;
        ASSERT_TRUE(qvD3D11_RequestBackend("gl"));
        ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
        qvD3D11_RequestBackend("record");
        ASSERT_EQ(device->GetBackend(), qvD3D11Backend::GL);
        const qvD3D11Texture2DDesc colour{kSide, kSide, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                          QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
        ASSERT_EQ(device->CreateTexture2D(&colour, nullptr, &target), QV_S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), QV_S_OK);
        const qvD3D11Texture2DDesc depth{kSide, kSide, 1, 1, QVDXGI_FORMAT_R24G8_TYPELESS, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                         QVD3D11_BIND_DEPTH_STENCIL | QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
        ASSERT_EQ(device->CreateTexture2D(&depth, nullptr, &depthTexture), QV_S_OK);
        const qvD3D11DepthStencilViewDesc dsv{QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
        ASSERT_EQ(device->CreateDepthStencilView(depthTexture, &dsv, &depthView), QV_S_OK);
        context->OMSetRenderTargets(1, &targetView, depthView);
        const qvD3D11Viewport viewport{0, 0, kSide, kSide, 0, 1};
        context->RSSetViewports(1, &viewport);
        const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        context->ClearRenderTargetView(targetView, clear);
        context->ClearDepthStencilView(depthView, QVD3D11_CLEAR_DEPTH | QVD3D11_CLEAR_STENCIL, 1.0f, 0);
    }

    void TearDown() override {
        for (qvD3D11DeviceChild* object : owned) object->Release();
        if (context) context->ClearState();
        for (qvD3D11DeviceChild* object : {static_cast<qvD3D11DeviceChild*>(depthView), static_cast<qvD3D11DeviceChild*>(depthTexture),
                                           static_cast<qvD3D11DeviceChild*>(targetView), static_cast<qvD3D11DeviceChild*>(target)})
            if (object) object->Release();
        if (context) context->Release();
        if (device) {
            EXPECT_EQ(device->GetLiveObjectCount(), 0);  // nothing leaked
            device->Release();
        }
    }

    template <typename T>
    T* Own(T* object) {
        owned.push_back(object);
        return object;
    }

    qvD3D11Buffer* MakeBuffer(std::uint32_t bind, const void* data, std::uint32_t bytes, std::uint32_t usage = QVD3D11_USAGE_IMMUTABLE) {
        const qvD3D11BufferDesc desc{bytes, usage, bind, usage == QVD3D11_USAGE_DYNAMIC ? QVD3D11_CPU_ACCESS_WRITE : 0u, 0, 0};
        const qvD3D11SubresourceData initial{data, 0, 0};
        qvD3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, &buffer), QV_S_OK);
        return Own(buffer);
    }

    // The lit pipeline: a unit box (positions, normals), its indices, the per-instance offsets.
    void BindLitPipeline(const SceneConstants& constants, std::uint32_t instances, const float* offsets) {
        const auto vs = Container(kQvD3D11ProgramVertex, kLitVertex, LitInputs(), SceneBlock());
        const auto ps = Container(kQvD3D11ProgramPixel, kLitPixel, {}, SceneBlock());
        qvD3D11VertexShader* vertex = nullptr;
        qvD3D11PixelShader* pixel = nullptr;
        ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &vertex), QV_S_OK);
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &pixel), QV_S_OK);
        Own(vertex);
        Own(pixel);
        const qvD3D11InputElementDesc elements[] = {
            {"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0, 0, QVD3D11_INPUT_PER_VERTEX_DATA, 0},
            {"NORMAL", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0, 12, QVD3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 1, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, QVD3D11_INPUT_PER_INSTANCE_DATA, 1},
        };
        qvD3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout), QV_S_OK);
        Own(layout);
        // A box of 24 vertices (4 per face, outward normals) wound clockwise seen from outside, the
        // front faces of the default rasterizer state.
        std::vector<float> vertices;
        std::vector<std::uint16_t> indices;
        const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& n : faces) {
            // Two axes across the face; the corners run counter-clockwise seen from outside, so the
            // triangles take them in the other order.
            float u[3] = {n[1], n[2], n[0]};
            float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
            const auto base = static_cast<std::uint16_t>(vertices.size() / 6);
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            for (const auto& c : corners) {
                for (int k = 0; k < 3; ++k) vertices.push_back(0.5f * (n[k] + c[0] * u[k] + c[1] * v[k]));
                for (int k = 0; k < 3; ++k) vertices.push_back(n[k]);
            }
            for (std::uint16_t i : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(base + i));
        }
        qvD3D11Buffer* vb = MakeBuffer(QVD3D11_BIND_VERTEX_BUFFER, vertices.data(), static_cast<std::uint32_t>(vertices.size() * 4));
        qvD3D11Buffer* ib = MakeBuffer(QVD3D11_BIND_INDEX_BUFFER, indices.data(), static_cast<std::uint32_t>(indices.size() * 2));
        qvD3D11Buffer* ob = MakeBuffer(QVD3D11_BIND_VERTEX_BUFFER, offsets, instances * 16);
        qvD3D11Buffer* cb = MakeBuffer(QVD3D11_BIND_CONSTANT_BUFFER, nullptr, sizeof(SceneConstants), QVD3D11_USAGE_DYNAMIC);
        qvD3D11MappedSubresource mapped{};
        ASSERT_EQ(context->Map(cb, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped), QV_S_OK);
        std::memcpy(mapped.pData, &constants, sizeof constants);
        context->Unmap(cb, 0);
        qvD3D11Buffer* buffers[2] = {vb, ob};
        const std::uint32_t strides[2] = {24, 16}, starts[2] = {0, 0};
        context->IASetVertexBuffers(0, 2, buffers, strides, starts);
        context->IASetIndexBuffer(ib, QVDXGI_FORMAT_R16_UINT, 0);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertex);
        context->PSSetShader(pixel);
        context->SetConstantBuffers(kQvD3D11StageVertex, 0, 1, &cb);
        context->SetConstantBuffers(kQvD3D11StagePixel, 0, 1, &cb);
    }

    // The colour target as the engine reads a frame back: copied into a staging texture and mapped.
    Picture ReadBack() { return ReadBack(target); }
    Picture ReadBack(qvD3D11Texture2D* source) {
        const qvD3D11Texture2DDesc desc{kSide, kSide, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_STAGING, 0,
                                        QVD3D11_CPU_ACCESS_READ, 0};
        qvD3D11Texture2D* staging = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), QV_S_OK);
        context->CopyResource(staging, source);
        qvD3D11MappedSubresource mapped{};
        Picture picture;
        picture.width = picture.height = kSide;
        if (context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
            for (std::uint32_t y = 0; y < kSide; ++y)
                picture.rgba.insert(picture.rgba.end(), static_cast<std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                                    static_cast<std::uint8_t*>(mapped.pData) + y * mapped.RowPitch + 4 * kSide);
            context->Unmap(staging, 0);
        }
        staging->Release();
        return picture;
    }

    // Compares with images/<name>.png, or writes it when regenerating.
    void ExpectMatchesReference(const Picture& picture, const std::string& name) {
        qv_test::ExpectMatchesReference(picture, QV_GL_IMAGES_DIR, name);
    }

    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    qvD3D11Texture2D* target = nullptr;
    qvD3D11RenderTargetView* targetView = nullptr;
    qvD3D11Texture2D* depthTexture = nullptr;
    qvD3D11DepthStencilView* depthView = nullptr;
    std::vector<qvD3D11DeviceChild*> owned;
};

// A view-projection (row vectors) seen from above and in front (-z), orthographic so that it reads
// easily: x to the right, farther and higher things up the screen, depth from 0 (near) to 1 (far), the
// tops of things nearer than their feet.
SceneConstants LookDown(float tintR, float tintG, float tintB, float alpha = 1.0f) {
    const float c = std::cos(0.6f), s = std::sin(0.6f);  // the tilt about x
    const float scale = 0.35f;
    SceneConstants k{};
    const float m[16] = {scale, 0, 0, 0,
                         0, scale * c, -s / 8, 0,
                         0, scale * s, c / 8, 0,
                         0, 0, 0.5f, 1};
    std::memcpy(k.viewProjection, m, sizeof m);
    const float light[4] = {-0.4f, -0.8f, 0.45f, 0};
    std::memcpy(k.lightDirection, light, sizeof light);
    k.tint[0] = tintR;
    k.tint[1] = tintG;
    k.tint[2] = tintB;
    k.tint[3] = alpha;
    return k;
}

const std::uint8_t* Pixel(const Picture& p, std::uint32_t x, std::uint32_t y) { return p.At(x, y); }

TEST_F(GLScene, LitBoxOnTheGround) {
    // A wide flat box (the ground) and a unit box standing on it: depth test, culling, per-instance data
    // and the constant block's layout all show in the picture.
    const float offsets[8] = {0, 0.5f, 0, 0, 0, 0, 0, 0};
    BindLitPipeline(LookDown(0.9f, 0.6f, 0.2f), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    // The ground: six boxes side by side below it, drawn as instances.
    const float tiles[24] = {-2, -0.55f, -1, 0, -1, -0.55f, -1, 0, 0, -0.55f, -1, 0, 1, -0.55f, -1, 0, 2, -0.55f, -1, 0, -2, -0.55f, 0, 0};
    BindLitPipeline(LookDown(0.3f, 0.7f, 0.3f), 6, tiles);
    context->DrawIndexedInstanced(36, 6, 0, 0, 0);
    const Picture picture = ReadBack();
    ASSERT_EQ(picture.rgba.size(), kSide * kSide * 4u);
    // The corner keeps the clear colour; the box's centre is orange (red over green), not the ground.
    EXPECT_EQ(Pixel(picture, 0, 0)[0], 26);
    EXPECT_EQ(Pixel(picture, 0, 0)[2], 77);
    const std::uint8_t* centre = Pixel(picture, kSide / 2, kSide / 2 - 4);
    EXPECT_GT(centre[0], centre[1]) << "the box is hidden: depth test or culling";
    EXPECT_GT(centre[0], 60);
    EXPECT_EQ(device->GetGLBackend()->GetSkippedDrawCount(), 0u);
    ExpectMatchesReference(picture, "lit_box");
}

TEST_F(GLScene, ShadowedObject) {
    // The box on a ground of 5 x 3 tiles, lit from the upper left. First the light's view: depth only
    // (an oblique projection along the light, so the box's shadow falls to its right), into a depth image
    // of its own; then the camera's view, the ground reading that image through a comparison sampler.
    const float c = 1.5f, scale = 0.2f;  // the shadow's slant (x per unit of height) and the light's scale
    const float lightViewProjection[16] = {scale, 0, 0, 0,
                                           scale * c, 0, -0.25f, 0,
                                           0, scale, 0, 0,
                                           0, 0, 0.5f, 1};
    const float box[4] = {0, 0.5f, 0, 0};
    std::vector<float> tiles;
    for (int z = -1; z <= 1; ++z)
        for (int x = -2; x <= 2; ++x) tiles.insert(tiles.end(), {float(x), -0.55f, float(z), 0});
    const auto tileCount = static_cast<std::uint32_t>(tiles.size() / 4);

    const qvD3D11Texture2DDesc depthDesc{kSide, kSide, 1, 1, QVDXGI_FORMAT_R24G8_TYPELESS, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                         QVD3D11_BIND_DEPTH_STENCIL | QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* shadowTexture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &shadowTexture), QV_S_OK);
    Own(shadowTexture);
    const qvD3D11DepthStencilViewDesc dsv{QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    qvD3D11DepthStencilView* shadowDepth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(shadowTexture, &dsv, &shadowDepth), QV_S_OK);
    Own(shadowDepth);
    const qvD3D11ViewDesc srv{QVDXGI_FORMAT_R24_UNORM_X8_TYPELESS, QVD3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 1};
    qvD3D11ShaderResourceView* shadowView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(shadowTexture, &srv, &shadowView), QV_S_OK);
    Own(shadowView);
    // The light's pass writes colour too (nobody reads it), so that it runs the same pipeline.
    const qvD3D11Texture2DDesc scratchDesc{kSide, kSide, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                           QVD3D11_BIND_RENDER_TARGET, 0, 0};
    qvD3D11Texture2D* scratch = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&scratchDesc, nullptr, &scratch), QV_S_OK);
    Own(scratch);
    qvD3D11RenderTargetView* scratchView = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(scratch, nullptr, &scratchView), QV_S_OK);
    Own(scratchView);

    context->OMSetRenderTargets(1, &scratchView, shadowDepth);
    context->ClearDepthStencilView(shadowDepth, QVD3D11_CLEAR_DEPTH | QVD3D11_CLEAR_STENCIL, 1.0f, 0);
    SceneConstants fromLight = LookDown(1, 1, 1);
    std::memcpy(fromLight.viewProjection, lightViewProjection, sizeof lightViewProjection);
    BindLitPipeline(fromLight, 1, box);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    BindLitPipeline(fromLight, tileCount, tiles.data());
    context->DrawIndexedInstanced(36, tileCount, 0, 0, 0);

    // The camera's view: the box lit as before, the ground through the shadowed pipeline (the lit
    // pipeline's buffers, other shaders and constants).
    context->OMSetRenderTargets(1, &targetView, depthView);
    BindLitPipeline(LookDown(0.9f, 0.6f, 0.2f), 1, box);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    BindLitPipeline(LookDown(0.3f, 0.7f, 0.3f), tileCount, tiles.data());
    struct ShadowedConstants {
        float viewProjection[16];
        float lightViewProjection[16];
        float lightDirection[4];
        float tint[4];
    } shadowed{};
    const SceneConstants camera = LookDown(0.3f, 0.7f, 0.3f);
    std::memcpy(shadowed.viewProjection, camera.viewProjection, sizeof shadowed.viewProjection);
    std::memcpy(shadowed.lightViewProjection, lightViewProjection, sizeof lightViewProjection);
    std::memcpy(shadowed.lightDirection, camera.lightDirection, sizeof shadowed.lightDirection);
    std::memcpy(shadowed.tint, camera.tint, sizeof shadowed.tint);
    qvD3D11Buffer* cb = MakeBuffer(QVD3D11_BIND_CONSTANT_BUFFER, &shadowed, sizeof shadowed, QVD3D11_USAGE_IMMUTABLE);
    const std::vector<qvShaderResource> block = {{"Shadowed", QVD3D_SIT_CBUFFER, 0, 1}};
    const auto vs = Container(kQvD3D11ProgramVertex, kShadowedVertex, LitInputs(), block);
    std::vector<qvShaderResource> pixelResources = block;
    pixelResources.push_back({"ShadowMap", QVD3D_SIT_TEXTURE, 0, 1});
    pixelResources.push_back({"Shadow_Sampler", QVD3D_SIT_SAMPLER, 0, 1});
    const auto ps = Container(kQvD3D11ProgramPixel, kShadowedPixel, {}, pixelResources);
    qvD3D11VertexShader* vertex = nullptr;
    qvD3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &vertex), QV_S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &pixel), QV_S_OK);
    Own(vertex);
    Own(pixel);
    // Point comparison (less or equal), clamped: 1 where the ground is the nearest thing to the light.
    const qvD3D11SamplerDesc compare{0x80, 3, 3, 3, 0, 1, QVD3D11_COMPARISON_LESS_EQUAL, {0, 0, 0, 0}, 0, 1000};
    qvD3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&compare, &sampler), QV_S_OK);
    Own(sampler);
    context->VSSetShader(vertex);
    context->PSSetShader(pixel);
    context->SetConstantBuffers(kQvD3D11StageVertex, 0, 1, &cb);
    context->SetConstantBuffers(kQvD3D11StagePixel, 0, 1, &cb);
    context->PSSetShaderResources(0, 1, &shadowView);
    context->SetSamplers(kQvD3D11StagePixel, 0, 1, &sampler);
    context->DrawIndexedInstanced(36, tileCount, 0, 0, 0);

    const Picture picture = ReadBack();
    ASSERT_EQ(picture.rgba.size(), kSide * kSide * 4u);
    EXPECT_EQ(device->GetGLBackend()->GetSkippedDrawCount(), 0u);
    // The ground right of the box (x = 1.5) lies in its shadow; left of it (x = -1.5) it is lit. Both are
    // the ground's green, the shadowed one much darker: a wrong depth image, comparison or projection
    // leaves both alike.
    const std::uint8_t* shade = Pixel(picture, 48, 32);
    const std::uint8_t* lit = Pixel(picture, 15, 32);
    EXPECT_GT(lit[1], lit[0]) << "not the ground";
    EXPECT_GT(shade[1], shade[0]) << "not the ground";
    EXPECT_GT(lit[1], shade[1] + 60) << "no shadow: " << int(lit[1]) << " and " << int(shade[1]);
    ExpectMatchesReference(picture, "shadowed_object");
}

TEST_F(GLScene, TranslucentOverOpaque) {
    const float near[4] = {0, 0, -0.6f, 0}, far[4] = {0, 0, 0, 0};
    // The opaque box first, then a translucent one in front, blended by source alpha.
    BindLitPipeline(LookDown(0.0f, 0.0f, 1.0f), 1, far);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    qvD3D11BlendDesc blend{};
    blend.RenderTarget[0] = {true, 5, 6, 1, 1, 2, 1, 0xF};  // colour by source alpha; the target keeps its alpha
    qvD3D11BlendState* state = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blend, &state), QV_S_OK);
    Own(state);
    context->OMSetBlendState(state, nullptr, 0xFFFFFFFF);
    qvD3D11DepthStencilDesc noWrite{true, QVD3D11_DEPTH_WRITE_MASK_ZERO, 2, false, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
    qvD3D11DepthStencilState* depthState = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&noWrite, &depthState), QV_S_OK);
    Own(depthState);
    context->OMSetDepthStencilState(depthState, 0);
    BindLitPipeline(LookDown(1.0f, 0.0f, 0.0f, 0.3f), 1, near);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    const Picture picture = ReadBack();
    ASSERT_EQ(picture.rgba.size(), kSide * kSide * 4u);
    // Where both cover, 30% of the red one over 70% of the blue one: blending by source alpha, not
    // replacing, dropping or weighing both alike.
    const std::uint8_t* mixed = Pixel(picture, kSide / 2, kSide / 2);
    EXPECT_GT(mixed[0], 30);
    EXPECT_GT(mixed[2], mixed[0] + 20);
    ExpectMatchesReference(picture, "translucent_over_opaque");
}

TEST_F(GLScene, TexturedPanel) {
    // A 2D panel: a 4x4 checker texture sampled with point filtering over a screen quad, without depth.
    std::uint8_t texels[16 * 4];
    for (int i = 0; i < 16; ++i) {
        const bool light = ((i % 4) + (i / 4)) % 2 == 0;
        const std::uint8_t texel[4] = {static_cast<std::uint8_t>(light ? 240 : 20), static_cast<std::uint8_t>(light ? 200 : 40),
                                       static_cast<std::uint8_t>(light ? 40 : 160), 255};
        std::memcpy(texels + 4 * i, texel, 4);
    }
    const qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_IMMUTABLE,
                                    QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    const qvD3D11SubresourceData initial{texels, 16, 64};
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &initial, &texture), QV_S_OK);
    Own(texture);
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
    Own(view);
    const qvD3D11SamplerDesc point{0, 3, 3, 3, 0, 1, QVD3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, 1000};
    qvD3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&point, &sampler), QV_S_OK);
    Own(sampler);
    const auto vs = Container(kQvD3D11ProgramVertex, kTexturedVertex, {{"POSITION", 0, 3, 3}, {"TEXCOORD", 0, 3, 2}});
    const auto ps = Container(kQvD3D11ProgramPixel, kTexturedPixel, {},
                              {{"PanelMap", QVD3D_SIT_TEXTURE, 0, 1}, {"Panel_Sampler", QVD3D_SIT_SAMPLER, 0, 1}});
    qvD3D11VertexShader* vertex = nullptr;
    qvD3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), &vertex), QV_S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), &pixel), QV_S_OK);
    Own(vertex);
    Own(pixel);
    const qvD3D11InputElementDesc elements[] = {
        {"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0, 0, QVD3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, QVDXGI_FORMAT_R32G32_FLOAT, 0, 12, QVD3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    qvD3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout), QV_S_OK);
    Own(layout);
    // The panel covers the middle half of the target; a strip, top-left corner first, clockwise.
    const float quad[4][5] = {{-0.5f, 0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0.5f, 0, 1}, {0.5f, -0.5f, 0.5f, 1, 1}};
    qvD3D11Buffer* vb = MakeBuffer(QVD3D11_BIND_VERTEX_BUFFER, quad, sizeof quad);
    const std::uint32_t stride = 20, start = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &start);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(vertex);
    context->PSSetShader(pixel);
    context->PSSetShaderResources(0, 1, &view);
    context->SetSamplers(kQvD3D11StagePixel, 0, 1, &sampler);
    context->Draw(4, 0);
    const Picture picture = ReadBack();
    ASSERT_EQ(picture.rgba.size(), kSide * kSide * 4u);
    // The panel's top-left cell is the light colour, the next cell the dark one: the texture is bound,
    // sampled unfiltered and not upside down.
    const std::uint8_t* first = Pixel(picture, 16 + 4, 16 + 4);
    const std::uint8_t* second = Pixel(picture, 16 + 12, 16 + 4);
    EXPECT_EQ(first[0], 240);
    EXPECT_EQ(first[2], 40);
    EXPECT_EQ(second[0], 20);
    EXPECT_EQ(second[2], 160);
    EXPECT_EQ(Pixel(picture, 8, 8)[0], 26) << "outside the panel stays cleared";
    ExpectMatchesReference(picture, "textured_panel");
}

TEST_F(GLScene, ClearsAndCopiesAgreeWithTheRecordingDevice) {
    // What the CPU wrote reaches GL before a draw and what GL wrote comes back before the CPU reads: a
    // texture updated on the CPU, drawn over in part, then read back, holds both.
    const Picture cleared = ReadBack();
    ASSERT_EQ(cleared.rgba.size(), kSide * kSide * 4u);
    EXPECT_EQ(cleared.At(5, 5)[0], 26);
    EXPECT_EQ(cleared.At(5, 5)[1], 51);
    std::vector<std::uint8_t> row(4 * kSide, 255);
    const qvD3D11Box band{0, 0, 0, kSide, 1, 1};
    context->UpdateSubresource(target, 0, &band, row.data(), 4 * kSide, 0);
    const float offsets[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 1, 1), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    const Picture drawn = ReadBack();
    ASSERT_EQ(drawn.rgba.size(), kSide * kSide * 4u);
    EXPECT_EQ(drawn.At(3, 0)[2], 255) << "the CPU's row was lost";
    EXPECT_EQ(drawn.At(3, 5)[2], 77) << "the clear was lost";
    EXPECT_GT(drawn.At(kSide / 2, kSide / 2)[1], 100) << "the draw was lost";
}

TEST_F(GLScene, ClearsOfBoundViewsReachOnlyTheirOwnTarget) {
    // Two colour targets and the depth target bound together, each cleared on its own (the bound views
    // are cleared through the draws' framebuffer): a clear lands on its view's target and no other, and
    // a view that is not bound is cleared as well, leaving the bound ones alone.
    const qvD3D11Texture2DDesc colour{kSide, kSide, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                      QVD3D11_BIND_RENDER_TARGET, 0, 0};
    qvD3D11Texture2D* second = nullptr;
    qvD3D11Texture2D* loose = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&colour, nullptr, &second), QV_S_OK);
    ASSERT_EQ(device->CreateTexture2D(&colour, nullptr, &loose), QV_S_OK);
    Own(second);
    Own(loose);
    qvD3D11RenderTargetView* secondView = nullptr;
    qvD3D11RenderTargetView* looseView = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(second, nullptr, &secondView), QV_S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(loose, nullptr, &looseView), QV_S_OK);
    Own(secondView);
    Own(looseView);
    qvD3D11RenderTargetView* both[2] = {targetView, secondView};
    context->OMSetRenderTargets(2, both, depthView);
    // A draw first, so that every texture has its GL copy and the clears below run on GL.
    const float offsets[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 1, 1), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(looseView, blue);
    context->ClearRenderTargetView(secondView, green);
    context->ClearRenderTargetView(targetView, red);
    context->ClearDepthStencilView(depthView, QVD3D11_CLEAR_DEPTH, 1.0f, 0);
    // The box again: it passes the depth test only where the depth target was cleared, and the draw
    // leaves the GL copies newer, so the read-backs below come from GL, not from the CPU's clears.
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    const Picture first = ReadBack(target), other = ReadBack(second), alone = ReadBack(loose);
    ASSERT_EQ(first.rgba.size(), kSide * kSide * 4u);
    ASSERT_EQ(other.rgba.size(), first.rgba.size());
    ASSERT_EQ(alone.rgba.size(), first.rgba.size());
    const struct {
        const Picture& picture;
        std::uint8_t r, g, b;
    } expected[] = {{first, 255, 0, 0}, {other, 0, 255, 0}, {alone, 0, 0, 255}};
    for (const auto& e : expected)
        for (std::uint32_t at : {2u, kSide - 3}) {
            const std::uint8_t* p = e.picture.At(at, at);
            EXPECT_EQ(p[0], e.r) << "pixel " << at;
            EXPECT_EQ(p[1], e.g) << "pixel " << at;
            EXPECT_EQ(p[2], e.b) << "pixel " << at;
        }
    EXPECT_GT(first.At(kSide / 2, kSide / 2)[1], 100) << "the depth target was not cleared";
}

// The texels of one level of a 4-byte texture, read back through a staging texture as the engine reads.
std::vector<std::uint8_t> ReadLevel(qvD3D11Device* device, qvD3D11DeviceContext* context, qvD3D11Texture2D* source,
                                    std::uint32_t subresource, std::uint32_t side) {
    const qvD3D11Texture2DDesc desc{side, side, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_STAGING, 0,
                                    QVD3D11_CPU_ACCESS_READ, 0};
    qvD3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> texels;
    if (device->CreateTexture2D(&desc, nullptr, &staging) != QV_S_OK) return texels;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, subresource, nullptr);
    qvD3D11MappedSubresource mapped{};
    if (context->Map(staging, 0, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
        for (std::uint32_t y = 0; y < side; ++y)
            texels.insert(texels.end(), static_cast<std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                          static_cast<std::uint8_t*>(mapped.pData) + y * mapped.RowPitch + 4 * side);
        context->Unmap(staging, 0);
    }
    staging->Release();
    return texels;
}

TEST_F(GLScene, GpuOnlyTexturesLiveInGlAlone) {
    // Targets and textures the CPU never maps keep no bytes on the device: one made with data holds them
    // until GL has them, one made without has none; their copies, updates and mip filtering run on GL and
    // read back as the recording device computes them.
    EXPECT_TRUE(target->IsGpuOnly());
    EXPECT_TRUE(depthTexture->IsGpuOnly());
    (void)ReadBack();  // every texture made so far is in GL
    const qvD3D11HeldBytes before = qvD3D11_GetHeldBytes();
    EXPECT_EQ(before.targets, 0u) << "a render or depth target kept a CPU copy";
    EXPECT_GE(before.driverTextures, 2u * kSide * kSide * 4) << "GL's copies of the fixture's targets are counted";
    // A 4 x 4 texture with its two mips: level 0 from data, the others filtered from it.
    std::vector<std::uint8_t> texels(4 * 4 * 4);
    for (std::uint32_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + (i / 16) * 3);
    const std::vector<std::uint8_t> smaller(2 * 2 * 4, 0), smallest(4, 0);
    const qvD3D11SubresourceData levels[3] = {{texels.data(), 16, 0}, {smaller.data(), 8, 0}, {smallest.data(), 4, 0}};
    const qvD3D11Texture2DDesc mipped{4, 4, 3, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                      QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE, 0, QVD3D11_RESOURCE_MISC_GENERATE_MIPS};
    qvD3D11Texture2D* texture = Own([&] {
        qvD3D11Texture2D* made = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&mipped, levels, &made), QV_S_OK);
        return made;
    }());
    ASSERT_NE(texture, nullptr);
    EXPECT_GT(qvD3D11_GetHeldBytes().targets, 0u) << "its data is held until GL has it";
    EXPECT_EQ(ReadLevel(device, context, texture, 0, 4), texels) << "read from the bytes it still holds";
    (void)ReadBack();  // the back end's next call takes them up
    EXPECT_EQ(qvD3D11_GetHeldBytes().targets, 0u) << "its bytes were not given back once GL had them";
    EXPECT_EQ(ReadLevel(device, context, texture, 0, 4), texels) << "read back from GL";
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
    Own(view);
    context->GenerateMips(view);
    std::vector<std::uint8_t> filtered(2 * 2 * 4);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x)
            for (std::uint32_t c = 0; c < 4; ++c) {
                std::uint32_t sum = 0;
                for (std::uint32_t k = 0; k < 4; ++k) sum += texels[((2 * y + k / 2) * 4 + 2 * x + k % 2) * 4 + c];
                filtered[(y * 2 + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    EXPECT_EQ(ReadLevel(device, context, texture, 1, 2), filtered) << "the mips are the device's box filter";
    // An update of a box, then a copy of a box into another GPU-only texture.
    const std::uint8_t white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const qvD3D11Box corner{2, 2, 0, 4, 4, 1};
    context->UpdateSubresource(texture, 0, &corner, white, 8, 0);
    std::vector<std::uint8_t> updated = texels;
    for (std::uint32_t y = 2; y < 4; ++y) std::fill_n(updated.begin() + (y * 4 + 2) * 4, 8, 255);
    EXPECT_EQ(ReadLevel(device, context, texture, 0, 4), updated);
    const qvD3D11Texture2DDesc plain{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                     QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* copy = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &copy), QV_S_OK);
    Own(copy);
    EXPECT_EQ(ReadLevel(device, context, copy, 0, 4), std::vector<std::uint8_t>(64, 0)) << "made without data: zero-filled";
    const qvD3D11Box top{0, 0, 0, 4, 2, 1};
    context->CopySubresourceRegion(copy, 0, 0, 2, 0, texture, 0, &top);
    std::vector<std::uint8_t> moved(64, 0);
    std::copy(updated.begin(), updated.begin() + 32, moved.begin() + 32);
    EXPECT_EQ(ReadLevel(device, context, copy, 0, 4), moved);
    EXPECT_EQ(qvD3D11_GetHeldBytes().targets, 0u);
}

TEST_F(GLScene, GpuOnlyWorkOfOtherThreadsRunsOnTheDrawingThread) {
    // Once this thread has drawn, a loader thread's update, copy and clear of GPU-only textures are queued
    // for it: they land in order, and the loader makes no GL context of its own.
    const float offsets[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 1, 1), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    const qvD3D11Texture2DDesc plain{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                     QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* first = nullptr;
    qvD3D11Texture2D* second = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &first), QV_S_OK);
    ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &second), QV_S_OK);
    Own(first);
    Own(second);
    qvD3D11RenderTargetView* secondView = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(second, nullptr, &secondView), QV_S_OK);
    Own(secondView);
    const std::uint32_t contexts = device->GetGLBackend()->GetContextCount();
    std::vector<std::uint8_t> texels(64);
    for (std::uint32_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(3 * i);
    std::thread loader([&] {
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        context->ClearRenderTargetView(secondView, grey);
        context->UpdateSubresource(first, 0, nullptr, texels.data(), 16, 0);
        const qvD3D11Box half{0, 0, 0, 4, 2, 1};
        context->CopySubresourceRegion(second, 0, 0, 2, 0, first, 0, &half);
        texels.assign(texels.size(), 0);  // the update took its rows when it was asked for
    });
    loader.join();
    EXPECT_EQ(device->GetGLBackend()->GetContextCount(), contexts) << "the loader thread made a GL context";
    // Rows 0 and 1 the clear's grey, rows 2 and 3 the update's first two rows.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t i = 0; i < 8; ++i) expected.insert(expected.end(), {128, 128, 128, 255});
    for (std::uint32_t i = 0; i < 32; ++i) expected.push_back(static_cast<std::uint8_t>(3 * i));
    EXPECT_EQ(ReadLevel(device, context, second, 0, 4), expected);
}

TEST_F(GLScene, AThreadThatDrewLetsItsContextGoWhenItEnds) {
    // A second thread that draws gets a context of its own, sharing the objects. When it ends it lets the
    // context go, so the device's release destroys it and the objects the contexts share with it: under
    // the leak checker, a context left current on an ended thread keeps every texture to the process's end.
    const std::uint32_t contexts = device->GetGLBackend()->GetContextCount();
    std::thread drawer([&] {
        const float offsets[4] = {0, 0, 0, 0};
        BindLitPipeline(LookDown(1, 1, 1), 1, offsets);
        context->DrawIndexedInstanced(36, 1, 0, 0, 0);
        EXPECT_EQ(ReadLevel(device, context, target, 0, kSide).size(), std::size_t(kSide) * kSide * 4);
    });
    drawer.join();
    EXPECT_EQ(device->GetGLBackend()->GetContextCount(), contexts + 1) << "the drawing thread had a context of its own";
}

TEST_F(GLScene, DynamicVerticesAreSentAsDrawsReadThem) {
    // A ring of per-instance offsets in a dynamic buffer, as the engine's frame rings use one: a discard
    // map, then no-overwrite maps that append and, once the GPU is done with a region, write it again.
    // Each draw sees the offsets its map wrote there, never what an earlier map left in GL.
    const float none[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 1, 1), 1, none);
    const qvD3D11BufferDesc desc{256, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_VERTEX_BUFFER, QVD3D11_CPU_ACCESS_WRITE, 0, 0};
    qvD3D11Buffer* ring = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &ring), QV_S_OK);
    Own(ring);
    const std::uint32_t stride = 16, start = 0;
    context->IASetVertexBuffers(1, 1, &ring, &stride, &start);
    const auto write = [&](std::uint32_t mapType, std::uint32_t instance, float x) {
        qvD3D11MappedSubresource mapped{};
        ASSERT_EQ(context->Map(ring, 0, mapType, 0, &mapped), QV_S_OK);
        const float offset[4] = {x, 0, 0, 0};
        std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + instance * stride, offset, sizeof offset);
        context->Unmap(ring, 0);
    };
    const auto boxAt = [&](float x) {  // whether the box covers the column its offset puts it at
        const Picture picture = ReadBack();
        const auto column = static_cast<std::uint32_t>(kSide / 2 + x * 0.35f * kSide / 2);
        return picture.At(column, kSide / 2)[1] > 100;
    };
    const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    write(QVD3D11_MAP_WRITE_DISCARD, 0, -1.5f);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    EXPECT_TRUE(boxAt(-1.5f));
    context->ClearRenderTargetView(targetView, clear);
    context->ClearDepthStencilView(depthView, QVD3D11_CLEAR_DEPTH, 1.0f, 0);
    write(QVD3D11_MAP_WRITE_NO_OVERWRITE, 1, 1.5f);  // appended
    context->DrawIndexedInstanced(36, 1, 0, 0, 1);
    EXPECT_TRUE(boxAt(1.5f)) << "an appended instance";
    EXPECT_FALSE(boxAt(-1.5f));
    context->ClearRenderTargetView(targetView, clear);
    context->ClearDepthStencilView(depthView, QVD3D11_CLEAR_DEPTH, 1.0f, 0);
    write(QVD3D11_MAP_WRITE_NO_OVERWRITE, 0, 0.0f);  // the first region written again
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    EXPECT_TRUE(boxAt(0.0f)) << "a region written again drew what an earlier map left";
    EXPECT_FALSE(boxAt(-1.5f));
}

TEST_F(GLScene, ARecordingHoldsEachCallWithWhatItRead) {
    // Recorded draws and clears carry the state they ran with and the bytes of their blocks as they were
    // then; a marker sits where it was put; the recording's references keep the objects alive.
    std::vector<qvD3D11RecordedCall> recorded;
    context->SetRecording(&recorded);
    const float clear[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    context->ClearRenderTargetView(targetView, clear);
    context->RecordMarker(7);
    const float offsets[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 0, 0), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    BindLitPipeline(LookDown(0, 0, 1), 1, offsets);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    context->SetRecording(nullptr);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);  // not recorded
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].kind, qvD3D11RecordedCall::Kind::ClearTarget);
    EXPECT_EQ(recorded[0].cleared.get(), targetView);
    EXPECT_FLOAT_EQ(recorded[0].clear[1], 64.0f / 255.0f) << "the colour as the clear wrote it";
    EXPECT_EQ(recorded[1].kind, qvD3D11RecordedCall::Kind::Marker);
    EXPECT_EQ(recorded[1].marker, 7u);
    for (std::size_t i : {2u, 3u}) {
        const qvD3D11RecordedCall& draw = recorded[i];
        EXPECT_EQ(draw.kind, qvD3D11RecordedCall::Kind::Draw);
        EXPECT_EQ(draw.draw.count, 36u);
        EXPECT_EQ(draw.targets[0].get(), targetView);
        EXPECT_EQ(draw.depth.get(), depthView);
        ASSERT_NE(draw.shaders[kQvD3D11StageVertex], nullptr);
        ASSERT_FALSE(draw.blocks.empty());
        ASSERT_EQ(draw.vertices.size(), 2u);
        EXPECT_NE(draw.indices, nullptr);
    }
    // The tint's red and blue, at the block's tint (after the matrix and the light).
    const auto tint = [](const qvD3D11RecordedCall& draw, int channel) {
        float value;
        std::memcpy(&value, draw.blocks[0].bytes.data() + 80 + 4 * channel, 4);
        return value;
    };
    EXPECT_FLOAT_EQ(tint(recorded[2], 0), 1.0f);
    EXPECT_FLOAT_EQ(tint(recorded[3], 0), 0.0f) << "each draw keeps the bytes it read";
    EXPECT_FLOAT_EQ(tint(recorded[3], 2), 1.0f);
}

TEST_F(GLScene, ShaderBodiesThatDoNotCompileAreRefusedAndMissingOnesSkipDraws) {
    static std::vector<std::string> reports;
    reports.clear();
    qvD3D11_SetMessageHook([](const char* line) { reports.emplace_back(line); });
    const auto broken = Container(kQvD3D11ProgramPixel, "void main() { this is not glsl; }");
    qvD3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreatePixelShader(broken.data(), broken.size(), &pixel), QV_E_INVALIDARG);
    EXPECT_EQ(pixel, nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("test_fx"), std::string::npos) << reports[0];
    qvD3D11_SetMessageHook(nullptr);

    // A container without a body makes a shader that records; its draws are skipped and counted.
    const auto bare = Container(kQvD3D11ProgramPixel, "");
    ASSERT_EQ(device->CreatePixelShader(bare.data(), bare.size(), &pixel), QV_S_OK);
    Own(pixel);
    const float offsets[4] = {0, 0, 0, 0};
    BindLitPipeline(LookDown(1, 1, 1), 1, offsets);
    context->PSSetShader(pixel);
    context->DrawIndexedInstanced(36, 1, 0, 0, 0);
    EXPECT_EQ(device->GetGLBackend()->GetSkippedDrawCount(), 1u);
    EXPECT_EQ(context->GetCallCount("DrawIndexedInstanced"), 1u);
}

TEST(GLBackendChoice, NamesAndFallback) {
    EXPECT_FALSE(qvD3D11_RequestBackend("vulkan"));
    EXPECT_FALSE(qvD3D11_RequestBackend(nullptr));
    ASSERT_TRUE(qvD3D11_RequestBackend("record"));
    qvD3D11Device* device = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, nullptr), QV_S_OK);
    EXPECT_EQ(device->GetBackend(), qvD3D11Backend::Record);
    EXPECT_EQ(device->GetGLBackend(), nullptr);
    device->Release();
    // "auto" draws wherever GL opens, and says why not where it does not.
    ASSERT_TRUE(qvD3D11_RequestBackend("auto"));
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, nullptr), QV_S_OK);
    std::string why;
    const bool available = qvGL_IsAvailable(&why);
    EXPECT_EQ(device->GetBackend(), available ? qvD3D11Backend::GL : qvD3D11Backend::Record);
    EXPECT_EQ(qvD3D11_GetBackendFallbackReason().empty(), available);
    device->Release();
    qvD3D11_RequestBackend("record");
}

}  // namespace gl_scene_test
