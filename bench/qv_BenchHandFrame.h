#pragma once
// The sample race's frame drawn by a hand-written OpenGL 4.5 program on its own EGL context, for the race
// frame's benchmark to set beside the engine's: the same meshes (the level's ground and track pieces as
// tools/datagen builds them, two cars' chassis, bodies and parts), the same sample shaders (the GLSL
// bodies of data/sample/Shaders, with the prelude the drawing back end puts before them) and the same
// passes at 1280 x 720: the sun's 2048 x 2048 shadow map, the G-buffer (five targets and depth), the
// linear depth, the global term, the sun's shadow resolve and directional pass, the four lamps' volumes,
// the sky box and the clear of G-buffer image 2's blue and alpha. Each object has its own blocks, as the
// engine's draws have. What the engine's frame draws besides (the wheels, smoke, the HUD, the
// post-processing and the present into the window) is not drawn here.
//
// A frame ends with one pixel of the lighting target read back, which waits for the rasteriser. With
// `timed` set, each pass is finished on its own and its wall time added up, for the split by pass.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graphics/data/texture/qv_Tdx.h"
#include "tools/datagen/qv_SampleCar.h"
#include "tools/datagen/qv_SampleLevel.h"
#include "tools/datagen/qv_SampleTextures.h"
#include "tools/datagen/qv_SampleTrack.h"
#include "tools/qvshc/qv_ShaderTool.h"

namespace qv_bench {

class HandFrame {
public:
    static constexpr int kWidth = 1280, kHeight = 720, kShadowSide = 2048;
    enum Pass { kShadowPass, kGBufferPass, kLinearDepthPass, kLightingPass, kSkyPass, kPassCount };
    static constexpr const char* kPassNames[kPassCount] = {"shadow_map", "gbuffer", "linear_depth", "lighting", "sky"};

    // False (with why) when no EGL context can be had or a shader does not compile.
    bool Open(std::string* why) {
        const auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) return Fail(why, "no eglGetPlatformDisplayEXT");
        m_display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (!m_display || !eglInitialize(m_display, nullptr, nullptr)) return Fail(why, "no surfaceless EGL display");
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (!m_context || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return Fail(why, "no GL 4.5 context");
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glFrontFace(GL_CW);  // front faces wound clockwise, as the engine's meshes are
        return MakePrograms(why) && (MakeTargets(), MakeMeshes(), MakeTextures(), MakeBlocks(), true);
    }

    ~HandFrame() {
        if (!m_context) return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }

    // One frame; the lighting target's centre pixel (half floats) comes back in *centre.
    void Frame(bool timed, std::array<double, kPassCount>* seconds, std::uint64_t* centre) {
        const auto run = [&](Pass pass, void (HandFrame::*draw)()) {
            const auto start = std::chrono::steady_clock::now();
            (this->*draw)();
            if (timed) {
                glFinish();
                (*seconds)[pass] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        };
        run(kShadowPass, &HandFrame::DrawShadowMap);
        run(kGBufferPass, &HandFrame::DrawGBuffer);
        run(kLinearDepthPass, &HandFrame::DrawLinearDepth);
        run(kLightingPass, &HandFrame::DrawLighting);
        run(kSkyPass, &HandFrame::DrawSky);
        glGetTextureSubImage(m_hdr, 0, kWidth / 2, kHeight / 2, 0, 1, 1, 1, GL_RGBA, GL_HALF_FLOAT, 8, centre);
    }

    std::size_t Objects() const { return m_objects.size(); }

private:
    struct Mesh {
        GLuint array = 0, vertices = 0, indices = 0;
        GLsizei count = 0;
    };
    struct Object {
        Mesh mesh;
        GLuint texture = 0;
        GLuint instance = 0;  // its world rows and colour
    };
    struct Vertex {
        float position[3], normal[3], uv[2];
    };
    // The view's block as the renderer lays it out (608 bytes): matrices as the shaders read them.
    struct ViewBlock {
        float ambient[4];
        float projection[16], inverseProjection[16], viewProjection[16], inverseViewProjection[16], camera[16];
        float viewRows[12];
        float cameraPosition[4];
        float viewportRow[4];
        float rest[48];
    };
    static_assert(sizeof(ViewBlock) == 608);

    static bool Fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return false;
    }

    // A sample shader's body with its includes expanded, as the sample's shader archive carries it.
    static std::string Body(const char* file) {
        const std::string folder = std::string(QV_SAMPLE_DATA_DIR) + "/Shaders/";
        std::ifstream in(folder + file);
        std::stringstream text;
        text << in.rdbuf();
        std::string body, error;
        qv_ShaderTool_ExpandIncludes(text.str(), folder + "include", &body, &error);
        return body;
    }

    // A separable program from a GLSL body, with the prelude the drawing back end puts before the bodies.
    static GLuint Compile(GLenum type, const std::string& body, std::string* why) {
        std::string text = "#version 450 core\n";
        if (type == GL_VERTEX_SHADER) text += "out gl_PerVertex { vec4 gl_Position; };\n";
        text += "#line 1\n" + body;
        const char* source = text.c_str();
        const GLuint program = glCreateShaderProgramv(type, 1, &source);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            Fail(why, log);
            return 0;
        }
        // Blocks and images by their names, at fixed points and units.
        const char* blocks[] = {"ViewportValues", "InstanceData", "MaterialData", "LightingResolveData", "ShadowResolveData",
                                "PointLightData"};
        for (GLuint i = 0; i < 6; ++i)
            if (const GLuint index = glGetUniformBlockIndex(program, blocks[i]); index != GL_INVALID_INDEX)
                glUniformBlockBinding(program, index, i);
        const char* images[] = {"Gbuffer0", "Gbuffer1", "Gbuffer2", "Gbuffer3", "z_LinearBuffer", "ResolvedShadowMap",
                                "tex_shadow0", "DiffuseMap", "z_Buffer"};
        for (GLint i = 0; i < 9; ++i)
            if (const GLint at = glGetUniformLocation(program, images[i]); at >= 0) glProgramUniform1i(program, at, i);
        return program;
    }

    GLuint Pipeline(const std::string& vertex, const std::string& pixel, std::string* why) {
        const GLuint v = Compile(GL_VERTEX_SHADER, Body(vertex.c_str()), why);
        const GLuint p = Compile(GL_FRAGMENT_SHADER, pixel.empty() ? std::string() : Body(pixel.c_str()), why);
        if (!v || (!pixel.empty() && !p)) return 0;
        GLuint pipeline = 0;
        glCreateProgramPipelines(1, &pipeline);
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, v);
        if (!pixel.empty()) glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, p);
        return pipeline;
    }

    bool MakePrograms(std::string* why) {
        m_shadow = Pipeline("shadow_vx.glsl", "shadow_fx.glsl", why);
        m_gbuffer = Pipeline("default_gbuffer_vx.glsl", "default_gbuffer_fx.glsl", why);
        m_global = Pipeline("fullscreen_vx.glsl", "deferred_global_lights_fx.glsl", why);
        m_resolve = Pipeline("fullscreen_vx.glsl", "deferred_directional_shadowmap_fx.glsl", why);
        m_directional = Pipeline("fullscreen_vx.glsl", "deferred_directional_lights_fx.glsl", why);
        m_point = Pipeline("deferred_point_lights_vx.glsl", "deferred_point_lights_fx.glsl", why);
        m_clearBA = Pipeline("fullscreen_vx.glsl", "clear_channels_fx.glsl", why);
        m_sky = Pipeline("sky_vx.glsl", "sky_fx.glsl", why);
        // The linear depth, as the renderer's 2D program writes it from the depth buffer.
        const GLuint v = Compile(GL_VERTEX_SHADER, Body("fullscreen_vx.glsl"), why);
        const GLuint p = Compile(GL_FRAGMENT_SHADER,
                                 "layout(std140) uniform ViewportValues { vec4 a; mat4 m[5]; vec4 r[3]; vec4 c; vec4 vr; "
                                 "vec4 vs; vec4 fc; vec4 fr; vec4 t; vec4 info[3]; };\n"
                                 "uniform sampler2D z_Buffer;\nlayout(location = 0) out vec4 colour;\n"
                                 "void main() { float z = texelFetch(z_Buffer, ivec2(gl_FragCoord.xy), 0).r;\n"
                                 "  colour = vec4(1.0 / (z * info[2].z + info[1].z)); }\n",
                                 why);
        if (!v || !p) return false;
        glCreateProgramPipelines(1, &m_linear);
        glUseProgramStages(m_linear, GL_VERTEX_SHADER_BIT, v);
        glUseProgramStages(m_linear, GL_FRAGMENT_SHADER_BIT, p);
        return m_shadow && m_gbuffer && m_global && m_resolve && m_directional && m_point && m_clearBA && m_sky;
    }

    static GLuint Texture(GLenum format, int width, int height) {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, width, height);
        return texture;
    }

    void MakeTargets() {
        const GLenum formats[5] = {GL_RGBA8, GL_RGBA8, GL_RGBA8, GL_RGB10_A2, GL_RGBA8};
        for (int i = 0; i < 5; ++i) m_targets[i] = Texture(formats[i], kWidth, kHeight);
        m_depth = Texture(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        m_linearDepth = Texture(GL_R32F, kWidth, kHeight);
        m_hdr = Texture(GL_RGBA16F, kWidth, kHeight);
        m_mask = Texture(GL_RGBA8, kWidth, kHeight);
        m_shadowMap = Texture(GL_DEPTH24_STENCIL8, kShadowSide, kShadowSide);
        glCreateFramebuffers(1, &m_gbufferFbo);
        const GLenum buffers[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                                   GL_COLOR_ATTACHMENT4};
        for (int i = 0; i < 5; ++i) glNamedFramebufferTexture(m_gbufferFbo, buffers[i], m_targets[i], 0);
        glNamedFramebufferTexture(m_gbufferFbo, GL_DEPTH_STENCIL_ATTACHMENT, m_depth, 0);
        glNamedFramebufferDrawBuffers(m_gbufferFbo, 5, buffers);
        m_linearFbo = Target(m_linearDepth, 0);
        m_hdrFbo = Target(m_hdr, m_depth);
        m_maskFbo = Target(m_mask, m_depth);
        m_albedo2Fbo = Target(m_targets[2], 0);
        glCreateFramebuffers(1, &m_shadowFbo);
        glNamedFramebufferTexture(m_shadowFbo, GL_DEPTH_STENCIL_ATTACHMENT, m_shadowMap, 0);
        glNamedFramebufferDrawBuffer(m_shadowFbo, GL_NONE);
        glCreateSamplers(1, &m_linearSampler);
        glSamplerParameteri(m_linearSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_linearSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glCreateSamplers(1, &m_shadowSampler);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(m_shadowSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glCreateVertexArrays(1, &m_empty);
    }

    static GLuint Target(GLuint colour, GLuint depth) {
        GLuint fbo = 0;
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colour, 0);
        if (depth) glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        return fbo;
    }

    // A mesh's vertices in the program's layout: position, normal, texture coordinates at 0, 1, 2 (the sky
    // reads its coordinates at 1).
    static Mesh Upload(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices, bool sky = false) {
        Mesh mesh;
        glCreateBuffers(1, &mesh.vertices);
        glNamedBufferStorage(mesh.vertices, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
        glCreateBuffers(1, &mesh.indices);
        glNamedBufferStorage(mesh.indices, GLsizeiptr(indices.size() * 4), indices.data(), 0);
        glCreateVertexArrays(1, &mesh.array);
        const GLuint offsets[3] = {0, 12, 24};
        const GLint sizes[3] = {3, 3, 2};
        for (GLuint a = 0; a < 3; ++a) {
            if (sky && a == 1) continue;
            const GLuint location = sky && a == 2 ? 1 : a;
            glEnableVertexArrayAttrib(mesh.array, location);
            glVertexArrayAttribFormat(mesh.array, location, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
            glVertexArrayAttribBinding(mesh.array, location, 0);
        }
        glVertexArrayVertexBuffer(mesh.array, 0, mesh.vertices, 0, sizeof(Vertex));
        glVertexArrayElementBuffer(mesh.array, mesh.indices);
        mesh.count = GLsizei(indices.size());
        return mesh;
    }

    static Mesh Upload(const DatagenMesh& source, const qvV3& offset) {
        std::vector<Vertex> vertices;
        for (const qvModelFileVertex& v : source.VertexList())
            vertices.push_back({{v.position.x + offset.x, v.position.y + offset.y, v.position.z + offset.z},
                                {v.normal.x, v.normal.y, v.normal.z},
                                {v.uv0.x, v.uv0.y}});
        return Upload(vertices, source.IndexList());
    }

    // An object's block: identity world rows (the meshes are placed already), white.
    static GLuint InstanceBlock() {
        const float block[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1};
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, sizeof block, block, 0);
        return buffer;
    }

    void MakeMeshes() {
        for (const SampleLevelMesh& piece : qv_Datagen_SampleLevelMeshes()) {
            const std::string material = piece.material;
            Object object{Upload(piece.mesh, {0, 0, 0}), 0, InstanceBlock()};
            object.texture = material == "sample_tarmac" ? 1 : material == "sample_verge" ? 2 : material == "sample_barrier" ? 3 : 0;
            m_objects.push_back(object);
        }
        // Two cars on the grid's first pair of slots.
        for (const qvV3& at : {qvV3{-20.0f, 0.0f, -62.0f}, qvV3{-20.0f, 0.0f, -58.0f}})
            for (const DatagenMesh& part : qv_Datagen_SampleCarMeshes()) m_objects.push_back({Upload(part, at), 4, InstanceBlock()});
        m_sphere = Sphere();
        m_skyBox = SkyBox();
    }

    // The lamp's volume: a sphere of 24 x 16 quads, radius 1.01 (its flat faces still round the unit sphere).
    static Mesh Sphere() {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        constexpr int kAround = 24, kUp = 16;
        for (int j = 0; j <= kUp; ++j)
            for (int i = 0; i <= kAround; ++i) {
                const float a = 6.2831853f * float(i) / kAround, b = 3.1415927f * float(j) / kUp;
                const float p[3] = {std::sin(b) * std::cos(a) * 1.01f, std::cos(b) * 1.01f, std::sin(b) * std::sin(a) * 1.01f};
                vertices.push_back({{p[0], p[1], p[2]}, {p[0], p[1], p[2]}, {0, 0}});
            }
        for (int j = 0; j < kUp; ++j)
            for (int i = 0; i < kAround; ++i) {
                const std::uint32_t k = std::uint32_t(j * (kAround + 1) + i);
                indices.insert(indices.end(), {k, k + kAround + 1, k + 1, k + 1, k + kAround + 1, k + kAround + 2});
            }
        return Upload(vertices, indices);
    }

    // The sky box: six sides of 5 x 5 quads each (as the engine's skybox is tessellated), half-size 500.
    static Mesh SkyBox() {
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        for (int side = 0; side < 6; ++side) {
            const int axis = side / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float sign = side % 2 ? 1.0f : -1.0f;
            const std::uint32_t first = std::uint32_t(vertices.size());
            for (int j = 0; j <= 5; ++j)
                for (int i = 0; i <= 5; ++i) {
                    float p[3];
                    p[axis] = 500.0f * sign;
                    p[u] = -500.0f + 200.0f * float(i);
                    p[v] = -500.0f + 200.0f * float(j);
                    vertices.push_back({{p[0], p[1], p[2]}, {0, 0, 0}, {float(i) / 5.0f, float(j) / 5.0f}});
                }
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    const std::uint32_t k = first + std::uint32_t(j * 6 + i);
                    indices.insert(indices.end(), {k, k + 1, k + 7, k, k + 7, k + 6});
                }
        }
        return Upload(vertices, indices, true);
    }

    // A TDX file of the generator's (R, G, B, A texels, the whole chain) as a texture.
    static GLuint TdxTexture(const std::vector<std::uint8_t>& bytes) {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, kQvSampleSurfaceLevels, GL_RGBA8, kQvSampleSurfaceSide, kQvSampleSurfaceSide);
        std::size_t at = kQvTdxHeaderSize;
        for (int level = 0, side = kQvSampleSurfaceSide; level < kQvSampleSurfaceLevels; ++level, side = std::max(1, side / 2)) {
            glTextureSubImage2D(texture, level, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data() + at);
            at += std::size_t(side) * side * 4;
        }
        return texture;
    }

    void MakeTextures() {
        m_textures[0] = TdxTexture(qv_Datagen_SampleSkyTop());  // the walkway's white stands in as a plain texture
        m_textures[1] = TdxTexture(qv_Datagen_SampleRoad());
        m_textures[2] = TdxTexture(qv_Datagen_SampleVerge());
        m_textures[3] = TdxTexture(qv_Datagen_SampleBarrier());
        m_textures[4] = TdxTexture(qv_Datagen_SampleSkyTop());  // the paint's place: a 64 x 64 texture as well
        m_skyTexture = TdxTexture(qv_Datagen_SampleSkySide());
    }

    static void Put(float* at, std::initializer_list<float> values) {
        for (const float value : values) *at++ = value;
    }
    static GLuint Block(const void* bytes, std::size_t size) {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, GLsizeiptr(size), bytes, 0);
        return buffer;
    }

    // Column-major 4 x 4 products.
    static void Multiply(const float* a, const float* b, float* out) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
                out[c * 4 + r] = sum;
            }
    }
    static qvV3 Norm(qvV3 v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return {v.x / l, v.y / l, v.z / l};
    }
    static qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    // The world-to-frame matrix of a frame at `at` whose Z axis is `forward` and whose X axis stays level.
    static void LookAlong(const qvV3& at, const qvV3& forward, float* out, qvV3 axes[3]) {
        const qvV3 z = Norm(forward), x = Norm(Cross({0, 1, 0}, z)), y = Cross(z, x);
        axes[0] = x, axes[1] = y, axes[2] = z;
        const float m[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                             -(x.x * at.x + x.y * at.y + x.z * at.z), -(y.x * at.x + y.y * at.y + y.z * at.z),
                             -(z.x * at.x + z.y * at.y + z.z * at.z), 1};
        std::memcpy(out, m, sizeof m);
    }

    void MakeBlocks() {
        // The race start's chase view: behind the grid, looking down the start straight (+x).
        const qvV3 eye{-30.0f, 2.5f, -60.0f};
        const float nearZ = 0.5f, farZ = 1000.0f, yScale = 1.0f / std::tan(0.5f * 60.0f * 3.1415927f / 180.0f);
        const float xScale = yScale * float(kHeight) / float(kWidth);
        qvV3 axes[3];
        float view[16], projection[16] = {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, farZ / (farZ - nearZ), 1,
                                          0, 0, -nearZ * farZ / (farZ - nearZ), 0};
        LookAlong(eye, {1.0f, -0.08f, 0.0f}, view, axes);
        ViewBlock block{};
        Put(block.ambient, {0.45f, 0.45f, 0.5f, 1});
        std::memcpy(block.projection, projection, sizeof projection);
        Multiply(projection, view, block.viewProjection);
        // The camera's rotation as the shaders read it: mat3(CameraMatrix) takes world to camera axes.
        for (int c = 0; c < 3; ++c) Put(block.camera + 4 * c, {(&axes[0].x)[c], (&axes[1].x)[c], (&axes[2].x)[c], 0});
        Put(block.camera + 12, {eye.x, eye.y, eye.z, 1});
        Put(block.cameraPosition, {eye.x, eye.y, eye.z, 1});
        Put(block.viewportRow, {0, 0, float(kWidth), float(kHeight)});
        // ViewportInfo[1].z = 1 / near, ViewportInfo[2].z = 1 / far - 1 / near (the linear depth's terms).
        Put(block.rest + 20, {1.0f / kWidth, 1.0f / kHeight, 1.0f / nearZ, 1.0f / farZ});
        Put(block.rest + 24, {0, 0, 1.0f / farZ - 1.0f / nearZ, 0});
        m_view = Block(&block, sizeof block);

        // The sun: its frame half its reach back from the level's middle, an orthographic square 500 across.
        const qvV3 forward = Norm({-0.45f, -0.77f, 0.45f});
        const qvV3 sunAt{-10.0f - forward.x * 250.0f, -forward.y * 250.0f, 50.0f - forward.z * 250.0f};
        float sunView[16], sunProjection[16] = {2.0f / 500, 0, 0, 0, 0, 2.0f / 500, 0, 0, 0, 0, 1.0f / 499, 0, 0, 0, -1.0f / 499, 1};
        qvV3 sunAxes[3];
        LookAlong(sunAt, forward, sunView, sunAxes);
        ViewBlock shadowBlock{};
        Multiply(sunProjection, sunView, shadowBlock.viewProjection);
        m_shadowView = Block(&shadowBlock, sizeof shadowBlock);
        // The resolve's camera-to-shadow: the texture's bias and scale, the sun's view-projection, the camera's
        // frame; stored so that a row position multiplies it from the left (rows of the product).
        const float bias[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        float cameraWorld[16] = {axes[0].x, axes[0].y, axes[0].z, 0, axes[1].x, axes[1].y, axes[1].z, 0,
                                 axes[2].x, axes[2].y, axes[2].z, 0, eye.x, eye.y, eye.z, 1};
        float texture[16], toShadow[16];
        Multiply(bias, shadowBlock.viewProjection, texture);
        Multiply(texture, cameraWorld, toShadow);
        float resolve[144] = {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) resolve[r * 4 + c] = toShadow[c * 4 + r];
        m_shadowResolve = Block(resolve, sizeof resolve);
        const float lighting[80] = {forward.x, forward.y, forward.z, 0, 0.5f, 0.5f, 0.5f, 0};
        m_lighting = Block(lighting, sizeof lighting);
        const float material[28] = {1, 1, 1, 1};
        m_material = Block(material, sizeof material);
        // The four lamps as the level places them.
        const float distances[4] = {kQvTrackGridDistance + 12.0f, qv_SampleTrack_GateDistance(3), qv_SampleTrack_GateDistance(13),
                                    qv_SampleTrack_GateDistance(10)};
        for (int i = 0; i < 4; ++i) {
            const SampleTrackPoint p = qv_SampleTrack_At(distances[i]);
            const float outside = kQvTrackRoadHalfWidth + 2.0f;
            const float lamp[8] = {p.at.x - p.inside.x * outside, 6.0f, p.at.z - p.inside.z * outside, 20.0f, 3.0f, 1.8f, 0.9f, 0.05f};
            m_lamps[i] = Block(lamp, sizeof lamp);
        }
    }

    void DrawObjects(bool textured) {
        for (const Object& object : m_objects) {
            glBindBufferBase(GL_UNIFORM_BUFFER, 1, object.instance);
            if (textured) glBindTextureUnit(7, m_textures[object.texture]);
            glBindVertexArray(object.mesh.array);
            glDrawElements(GL_TRIANGLES, object.mesh.count, GL_UNSIGNED_INT, nullptr);
        }
    }

    void DrawShadowMap() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_shadowFbo);
        glViewport(0, 0, kShadowSide, kShadowSide);
        const float far = 1.0f;
        glClearNamedFramebufferfv(m_shadowFbo, GL_DEPTH, 0, &far);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glBindProgramPipeline(m_shadow);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_shadowView);
        DrawObjects(false);
    }

    void DrawGBuffer() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gbufferFbo);
        glViewport(0, 0, kWidth, kHeight);
        const float zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1}, far = 1.0f;
        glClearNamedFramebufferfv(m_gbufferFbo, GL_COLOR, 3, zero);
        glClearNamedFramebufferfv(m_gbufferFbo, GL_COLOR, 4, one);
        glClearNamedFramebufferfv(m_gbufferFbo, GL_DEPTH, 0, &far);
        glBindProgramPipeline(m_gbuffer);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_view);
        glBindBufferBase(GL_UNIFORM_BUFFER, 2, m_material);
        glBindSampler(7, m_linearSampler);
        DrawObjects(true);
    }

    void FullScreen(GLuint pipeline) {
        glBindProgramPipeline(pipeline);
        glBindVertexArray(m_empty);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    void DrawLinearDepth() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_linearFbo);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindTextureUnit(8, m_depth);
        FullScreen(m_linear);
    }

    void DrawLighting() {
        for (int i = 0; i < 4; ++i) glBindTextureUnit(GLuint(i), m_targets[i]);
        glBindTextureUnit(4, m_linearDepth);
        glBindTextureUnit(6, m_shadowMap);
        glBindSampler(6, m_shadowSampler);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_view);
        glBindBufferBase(GL_UNIFORM_BUFFER, 3, m_lighting);
        glBindBufferBase(GL_UNIFORM_BUFFER, 4, m_shadowResolve);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_hdrFbo);
        glDepthMask(GL_FALSE);
        FullScreen(m_global);
        // The sun's mask, then its pass added over the global term.
        const float white[4] = {1, 1, 1, 1};
        glClearNamedFramebufferfv(m_maskFbo, GL_COLOR, 0, white);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_maskFbo);
        FullScreen(m_resolve);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_hdrFbo);
        glBindTextureUnit(5, m_mask);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        FullScreen(m_directional);
        // The lamps' volumes, their front faces culled.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glBindProgramPipeline(m_point);
        glBindVertexArray(m_sphere.array);
        for (GLuint lamp : m_lamps) {
            glBindBufferBase(GL_UNIFORM_BUFFER, 5, lamp);
            glDrawElements(GL_TRIANGLES, m_sphere.count, GL_UNSIGNED_INT, nullptr);
        }
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        // Blue and alpha of G-buffer image 2 cleared.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_albedo2Fbo);
        glColorMaski(0, GL_FALSE, GL_FALSE, GL_TRUE, GL_TRUE);
        glDisable(GL_CULL_FACE);
        FullScreen(m_clearBA);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    void DrawSky() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_hdrFbo);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glBindProgramPipeline(m_sky);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_view);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_objects.front().instance);
        glBindTextureUnit(7, m_skyTexture);
        glBindVertexArray(m_skyBox.array);
        glDrawElements(GL_TRIANGLES, m_skyBox.count, GL_UNSIGNED_INT, nullptr);
        glDepthMask(GL_TRUE);
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_shadow = 0, m_gbuffer = 0, m_global = 0, m_resolve = 0, m_directional = 0, m_point = 0, m_clearBA = 0, m_sky = 0,
           m_linear = 0;
    GLuint m_targets[5] = {}, m_depth = 0, m_linearDepth = 0, m_hdr = 0, m_mask = 0, m_shadowMap = 0;
    GLuint m_gbufferFbo = 0, m_linearFbo = 0, m_hdrFbo = 0, m_maskFbo = 0, m_albedo2Fbo = 0, m_shadowFbo = 0;
    GLuint m_linearSampler = 0, m_shadowSampler = 0, m_empty = 0;
    GLuint m_textures[5] = {}, m_skyTexture = 0;
    GLuint m_view = 0, m_shadowView = 0, m_shadowResolve = 0, m_lighting = 0, m_material = 0, m_lamps[4] = {};
    std::vector<Object> m_objects;
    Mesh m_sphere, m_skyBox;
};

}  // namespace qv_bench
