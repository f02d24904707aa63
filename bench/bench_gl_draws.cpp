// The render device's cost per draw: a frame of 2,000 boxes, each with its own constant block (a
// write-discard map of 64 bytes, then one indexed draw of 36 indices), into a 256 x 256 colour and depth
// target, cleared first:
//   Engine:       the device on the drawing back end (validation, recording, the GL mirrors and state);
//   EngineRecord: the same calls on the recording back end (nothing drawn: the layer's own bookkeeping);
//   HandGL:       a hand-written OpenGL 4.5 program on its own EGL context doing the same state changes
//                 (one buffer update into new storage, the way a discard map works, one uniform-block bind
//                 and one draw per box) with the same shaders.
// Each frame ends with the centre pixel read back, which waits for the rasteriser; both drawing sides check
// that pixel against the same value, the recording side that every draw was counted.
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"

#include <benchmark/benchmark.h>

// This must stand before glcorearb.h is included: with it the header declares the GL functions
// themselves and not just their pointer types, and the hand-written side calls them directly.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include "bench/qv_BenchCheck.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Block lays the boxes out 50 to a row in 40 rows, which is exactly 2,000. With more boxes the
// rows would wrap and start again from the bottom of the grid.
constexpr int kBoxes = 2000;
constexpr std::uint32_t kSide = 256;

// Each box: its offset and colour in a 64-byte block (four vec4, the last two unused).
struct BoxBlock {
    float offset[4];
    float colour[4];
    float pad[8];
};
// The shaders' std140 block holds four vec4 at offsets 0, 16, 32 and 48, so the struct must match
// it byte for byte. It is copied whole into the constant buffer on both sides, without any
// conversion.
static_assert(sizeof(BoxBlock) == 64);

const char* const kVertex = R"(
layout(std140) uniform Box { vec4 offset; vec4 colour; vec4 pad0; vec4 pad1; };
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position * 0.05 + offset.xyz, 1.0); }
)";
const char* const kPixel = R"(
layout(std140) uniform Box { vec4 offset; vec4 colour; vec4 pad0; vec4 pad1; };
layout(location = 0) out vec4 result;
void main() { result = colour; }
)";

// A unit box: 8 corners, 12 triangles wound clockwise seen from outside.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
// Two triangles a side, six sides. The 16-bit type has to agree with QVDXGI_FORMAT_R16_UINT on the
// device side and GL_UNSIGNED_SHORT on the other, and the clockwise winding with GL_CW in
// BM_DrawBoxes_HandGL.
const std::uint16_t kIndices[36] = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                    3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};

// Box i: on a grid across the target, nearer ones later; the last one drawn covers the centre.
BoxBlock Block(int i) {
    // Zeroing the whole block gives the unused pad and offset[3] a defined value; the shaders read
    // neither.
    BoxBlock b{};
    const int column = i % 50, row = (i / 50) % 40;
    // Columns run from -0.98 to 0.98 and rows from -0.98 to 0.97. The last box, 1999, would fall
    // in the top corner (column 49, row 39), so it is moved to the origin, where the centre pixel
    // that both checks read lies.
    b.offset[0] = i == kBoxes - 1 ? 0.0f : -0.98f + 0.04f * column;
    b.offset[1] = i == kBoxes - 1 ? 0.0f : -0.98f + 0.05f * row;
    // Depth falls from 0.5 for box 0 to 0.1002 for box 1999. With 0.05 added on either side, all
    // boxes stay within 0.05 to 0.55, so none is clipped by the 0 to 1 depth range, and each later
    // box passes a LESS test against those under it.
    b.offset[2] = 0.5f - 0.0002f * static_cast<float>(i);
    b.colour[0] = static_cast<float>(i % 7) / 7.0f;
    b.colour[1] = static_cast<float>(i % 11) / 11.0f;
    b.colour[2] = 1.0f;
    b.colour[3] = 1.0f;
    return b;
}

// The colour the last box leaves at the centre, in 8-bit channels.
std::uint32_t ExpectedCentre() {
    const BoxBlock b = Block(kBoxes - 1);
    std::uint32_t texel = 0;
    // Red goes into the lowest byte, which is how an RGBA8 pixel reads as a 32-bit value on a
    // little-endian machine. For box 1999 red is 1999 % 7 = 4, so 4/7 * 255 + 0.5 gives 146
    // (0x92), and green is 1999 % 11 = 8, giving 185 (0xB9). With blue and alpha at 255 the texel
    // is 0xFFFFB992.
    for (int c = 0; c < 4; ++c)
        texel |= static_cast<std::uint32_t>(b.colour[c] * 255.0f + 0.5f) << (8 * c);
    return texel;
}

std::vector<std::uint8_t> Container(std::uint32_t kind, const char* glsl, std::vector<qvShaderInput> inputs) {
    qvShaderContainer c;
    c.programKind = kind;
    c.sourceName = "bench";
    c.inputs = std::move(inputs);
    c.resources = {{"Box", QVD3D_SIT_CBUFFER, 0, 1}};
    c.glsl = glsl;
    return qvD3D11_WriteShaderContainer(c);
}

// The device side: the same calls on either back end.
void DeviceFrames(benchmark::State& state, const char* backend) {
    // Only the drawing side needs OpenGL, so the recording side still runs on a machine without
    // it. The name is wrapped in a std::string because comparing two char pointers would compare
    // addresses.
    if (std::string(backend) == "gl" && !qvGL_IsAvailable(nullptr)) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    // The request has to come before the device is created. It is put back to "record" straight
    // afterwards, so that this choice is meant for this one device.
    qvD3D11_RequestBackend(backend);
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context);
    qvD3D11_RequestBackend("record");
    // The checks after the loop follow the back end the device reports, not the name that was
    // asked for.
    const bool drawing = device->GetBackend() == qvD3D11Backend::GL;
    const qvD3D11Texture2DDesc colourDesc{kSide, kSide, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                          QVD3D11_BIND_RENDER_TARGET, 0, 0};
    const qvD3D11Texture2DDesc depthDesc{kSide, kSide, 1, 1, QVDXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                         QVD3D11_BIND_DEPTH_STENCIL, 0, 0};
    // One pixel is all that is read back, so the staging texture is 1 x 1 and the copy stays small
    // beside the 2,000 draws.
    const qvD3D11Texture2DDesc readDesc{1, 1, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_STAGING, 0,
                                        QVD3D11_CPU_ACCESS_READ, 0};
    qvD3D11Texture2D *colour = nullptr, *depth = nullptr, *readback = nullptr;
    device->CreateTexture2D(&colourDesc, nullptr, &colour);
    device->CreateTexture2D(&depthDesc, nullptr, &depth);
    device->CreateTexture2D(&readDesc, nullptr, &readback);
    qvD3D11RenderTargetView* rtv = nullptr;
    qvD3D11DepthStencilView* dsv = nullptr;
    device->CreateRenderTargetView(colour, nullptr, &rtv);
    device->CreateDepthStencilView(depth, nullptr, &dsv);
    // The same container bytes serve the vertex shader and the input layout below, so the POSITION
    // entry here and the one in element must go on naming the same input.
    const auto vs = Container(kQvD3D11ProgramVertex, kVertex, {{"POSITION", 0, 3, 3}});
    const auto ps = Container(kQvD3D11ProgramPixel, kPixel, {});
    qvD3D11VertexShader* vertex = nullptr;
    qvD3D11PixelShader* pixel = nullptr;
    device->CreateVertexShader(vs.data(), vs.size(), &vertex);
    device->CreatePixelShader(ps.data(), ps.size(), &pixel);
    const qvD3D11InputElementDesc element{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0, 0, QVD3D11_INPUT_PER_VERTEX_DATA, 0};
    qvD3D11InputLayout* layout = nullptr;
    device->CreateInputLayout(&element, 1, vs.data(), vs.size(), &layout);
    const qvD3D11BufferDesc vbDesc{sizeof kCorners, QVD3D11_USAGE_IMMUTABLE, QVD3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const qvD3D11BufferDesc ibDesc{sizeof kIndices, QVD3D11_USAGE_IMMUTABLE, QVD3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    // Unlike the two immutable buffers, which get their contents at creation, this one starts
    // without data and is filled through Map before each draw. That takes both the dynamic usage
    // and the CPU write access.
    const qvD3D11BufferDesc cbDesc{sizeof(BoxBlock), QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, 0, 0};
    const qvD3D11SubresourceData vbData{kCorners, 0, 0}, ibData{kIndices, 0, 0};
    qvD3D11Buffer *vb = nullptr, *ib = nullptr, *cb = nullptr;
    device->CreateBuffer(&vbDesc, &vbData, &vb);
    device->CreateBuffer(&ibDesc, &ibData, &ib);
    device->CreateBuffer(&cbDesc, nullptr, &cb);
    std::vector<BoxBlock> blocks;
    // The blocks are worked out before timing starts, so the loop pays for copying them but not
    // for the arithmetic in Block.
    for (int i = 0; i < kBoxes; ++i) blocks.push_back(Block(i));
    const std::uint32_t stride = 12, offset = 0;
    const qvD3D11Viewport viewport{0, 0, kSide, kSide, 0, 1};
    const float clear[4] = {0, 0, 0, 1};
    std::uint32_t centre = 0;
    for (auto _ : state) {
        // All state is set again in each frame, as in the hand-written loop. The depth clear
        // matters from the second frame on: the boxes come back at the same depths, and against
        // the old values a LESS test would reject every one of them.
        context->OMSetRenderTargets(1, &rtv, dsv);
        context->RSSetViewports(1, &viewport);
        context->ClearRenderTargetView(rtv, clear);
        context->ClearDepthStencilView(dsv, QVD3D11_CLEAR_DEPTH, 1.0f, 0);
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        context->IASetIndexBuffer(ib, QVDXGI_FORMAT_R16_UINT, 0);
        context->IASetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertex);
        context->PSSetShader(pixel);
        context->SetConstantBuffers(kQvD3D11StageVertex, 0, 1, &cb);
        context->SetConstantBuffers(kQvD3D11StagePixel, 0, 1, &cb);
        for (const BoxBlock& block : blocks) {
            qvD3D11MappedSubresource mapped{};
            // A discard map leaves the old contents undefined, so the whole block has to be
            // written, not just the fields that changed. The buffer bound before the loop stays
            // bound, and the draws need no new SetConstantBuffers.
            context->Map(cb, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped);
            std::memcpy(mapped.pData, &block, sizeof block);
            context->Unmap(cb, 0);
            context->DrawIndexed(36, 0, 0);
        }
        // The right, bottom and back edges are exclusive: 128 to 129 both ways selects the single
        // pixel (128, 128), well inside the last box.
        const qvD3D11Box middle{kSide / 2, kSide / 2, 0, kSide / 2 + 1, kSide / 2 + 1, 1};
        context->CopySubresourceRegion(readback, 0, 0, 0, 0, colour, 0, &middle);
        qvD3D11MappedSubresource mapped{};
        context->Map(readback, 0, QVD3D11_MAP_READ, 0, &mapped);
        std::memcpy(&centre, mapped.pData, 4);
        context->Unmap(readback, 0);
    }
    // The recording back end draws nothing, so its centre value means nothing and the draw calls
    // are counted instead. The context is created anew on each run of this function, so its count
    // covers just this run's iterations.
    if (drawing) {
        QV_BENCH_CHECK_EQ(centre, ExpectedCentre(), "the centre pixel");
        QV_BENCH_CHECK_EQ(device->GetGLBackend()->GetSkippedDrawCount(), 0u, "draws skipped");
    } else {
        QV_BENCH_CHECK_EQ(context->GetCallCount("DrawIndexed"), static_cast<std::uint32_t>(state.iterations() * kBoxes),
                          "draws counted");
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    // The casts give the list one element type, without which the loop could not deduce it. The
    // benchmark's own references go first, then ClearState drops the bindings the last frame left,
    // and the context and device go last.
    for (qvD3D11DeviceChild* object : {static_cast<qvD3D11DeviceChild*>(cb), static_cast<qvD3D11DeviceChild*>(ib),
                                       static_cast<qvD3D11DeviceChild*>(vb), static_cast<qvD3D11DeviceChild*>(layout),
                                       static_cast<qvD3D11DeviceChild*>(pixel), static_cast<qvD3D11DeviceChild*>(vertex),
                                       static_cast<qvD3D11DeviceChild*>(dsv), static_cast<qvD3D11DeviceChild*>(rtv),
                                       static_cast<qvD3D11DeviceChild*>(readback), static_cast<qvD3D11DeviceChild*>(depth),
                                       static_cast<qvD3D11DeviceChild*>(colour)})
        object->Release();
    context->ClearState();
    context->Release();
    device->Release();
}

void BM_DrawBoxes_Engine(benchmark::State& state) { DeviceFrames(state, "gl"); }
void BM_DrawBoxes_EngineRecord(benchmark::State& state) { DeviceFrames(state, "record"); }

// The hand-written program: its own context on the surfaceless display.
GLuint Program(GLenum type, const char* body) {
    // GLSL wants #version ahead of everything but comments and white space, hence the prefix. The
    // vertex stage also redeclares gl_PerVertex, as a separable program needs when it is linked on
    // its own and joined to another in a pipeline.
    const std::string text = std::string("#version 450 core\n") +
                             (type == GL_VERTEX_SHADER ? "out gl_PerVertex { vec4 gl_Position; };\n" : "") + body;
    const char* source = text.c_str();
    return glCreateShaderProgramv(type, 1, &source);
}

void BM_DrawBoxes_HandGL(benchmark::State& state) {
    if (!qvGL_IsAvailable(nullptr)) {
        state.SkipWithError("no OpenGL here");
        return;
    }
    const auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    eglInitialize(display, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No surface is ever made, so the context needs no config. It also has no default framebuffer
    // to draw to, and all output goes to the framebuffer object below.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    // This takes over Direct3D's clip space, with depth from 0 to 1 and the origin at the upper
    // left. With GL's default range a z of 0.5 would be stored as 0.75.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    GLuint colour = 0, depth = 0, framebuffer = 0, vb = 0, ib = 0, cb = 0, array = 0, pipeline = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &colour);
    glTextureStorage2D(colour, 1, GL_RGBA8, kSide, kSide);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, kSide, kSide);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
    glCreateBuffers(1, &vb);
    glNamedBufferStorage(vb, sizeof kCorners, kCorners, 0);
    glCreateBuffers(1, &ib);
    glNamedBufferStorage(ib, sizeof kIndices, kIndices, 0);
    glCreateBuffers(1, &cb);
    // The loop gives this buffer new storage for each box, which GL refuses for one made with
    // glNamedBufferStorage, so it alone is created with glNamedBufferData.
    glNamedBufferData(cb, sizeof(BoxBlock), nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &array);
    glEnableVertexArrayAttrib(array, 0);
    glVertexArrayAttribFormat(array, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(array, 0, 0);
    glVertexArrayVertexBuffer(array, 0, vb, 0, 12);
    // The index buffer belongs to the vertex array, so binding the array is enough, and the
    // nullptr in glDrawElements means offset 0 in this buffer.
    glVertexArrayElementBuffer(array, ib);
    const GLuint vertex = Program(GL_VERTEX_SHADER, kVertex), pixel = Program(GL_FRAGMENT_SHADER, kPixel);
    // Each stage is a program of its own with its own Box block. The points 0 and 28 must be the
    // same two that the loop binds cb to.
    glUniformBlockBinding(vertex, glGetUniformBlockIndex(vertex, "Box"), 0);
    glUniformBlockBinding(pixel, glGetUniformBlockIndex(pixel, "Box"), 28);
    glCreateProgramPipelines(1, &pipeline);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);
    std::vector<BoxBlock> blocks;
    for (int i = 0; i < kBoxes; ++i) blocks.push_back(Block(i));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::uint32_t centre = 0;
    const float clear[4] = {0, 0, 0, 1};
    const float far = 1.0f;
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kSide, kSide);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &far);
        // Direct3D 11 has these settings by default (LESS depth test, back faces culled, clockwise
        // in front); GL has to be told, or the two sides would not rasterise the same triangles.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glBindProgramPipeline(pipeline);
        glBindVertexArray(array);
        for (const BoxBlock& block : blocks) {
            glNamedBufferData(cb, sizeof block, &block, GL_STREAM_DRAW);  // new storage: no wait on the last draw
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, cb);
            glBindBufferBase(GL_UNIFORM_BUFFER, 28, cb);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        // The 4 is the size of the destination in bytes, one RGBA8 pixel, so the read cannot run
        // past centre.
        glGetTextureSubImage(colour, 0, kSide / 2, kSide / 2, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &centre);
    }
    QV_BENCH_CHECK_EQ(centre, ExpectedCentre(), "the centre pixel");
    state.SetItemsProcessed(state.iterations() * kBoxes);
    // The GL objects are deleted while their context is still current, since the calls act on the
    // current context. It is then released before being destroyed, as EGL puts off destroying a
    // context that is current.
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vertex);
    glDeleteProgram(pixel);
    glDeleteVertexArrays(1, &array);
    const GLuint buffers[3] = {vb, ib, cb};
    glDeleteBuffers(3, buffers);
    glDeleteFramebuffers(1, &framebuffer);
    const GLuint textures[2] = {colour, depth};
    glDeleteTextures(2, textures);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

BENCHMARK(BM_DrawBoxes_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBoxes_EngineRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBoxes_HandGL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
