// The drawing back end: EGL set-up, GL mirrors of the device's objects, and draws.
#include "platform/d3d11/qvGL_Backend.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <functional>
#include <mutex>
#include <thread>
#include <strings.h>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvGL_Formats.h"

// ---- The back-end request -------------------------------------------------------------------------

namespace qvGLInternal {

struct BackendChoice {
    std::mutex lock;
    std::string request;        // guarded by lock; empty until first read
    std::string fallbackReason; // guarded by lock
};

BackendChoice& Choice() {
    static BackendChoice choice;
    return choice;
}

bool KnownBackend(const char* name) {
    return name && (std::strcmp(name, "record") == 0 || std::strcmp(name, "gl") == 0 || std::strcmp(name, "auto") == 0);
}

// The process's one EGL display: opened once (Mesa's surfaceless platform, else the default display),
// never closed while the process runs, since contexts of several devices live on it.
struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool haveConfig = false;
    std::string failure;
};

Display& OpenDisplay() {
    static Display opened = [] {
        Display d;
        // Keep the software rasteriser's worker threads few: the machine is shared, and sanitizer builds
        // pay for every thread. A value the caller set wins.
        setenv("LP_NUM_THREADS", "2", 0);
        const auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (getPlatformDisplay && clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless"))
            d.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d.display == EGL_NO_DISPLAY) d.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d.display == EGL_NO_DISPLAY) {
            d.failure = "no EGL display";
            return d;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d.display, &major, &minor)) {
            d.failure = "EGL did not initialise (error 0x" + std::to_string(eglGetError()) + ")";
            d.display = EGL_NO_DISPLAY;
            return d;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            d.failure = "EGL offers no desktop OpenGL";
            d.display = EGL_NO_DISPLAY;
            return d;
        }
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        d.haveConfig = eglChooseConfig(d.display, attributes, &d.config, 1, &count) && count > 0;
        return d;
    }();
    return opened;
}

EGLContext MakeContext(const Display& d, EGLContext share) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    eglBindAPI(EGL_OPENGL_API);
    return eglCreateContext(d.display, d.haveConfig ? d.config : EGL_NO_CONFIG_KHR, share, attributes);
}

}  // namespace qvGLInternal

// The back end's own records; a named namespace, since the back end's private state holds them.
using namespace qvGLInternal;

bool qvD3D11_RequestBackend(const char* name) {
    if (!KnownBackend(name)) return false;
    BackendChoice& choice = Choice();
    std::lock_guard<std::mutex> guard(choice.lock);
    choice.request = name;
    return true;
}

std::string qvD3D11_GetBackendRequest() {
    BackendChoice& choice = Choice();
    std::lock_guard<std::mutex> guard(choice.lock);
    if (choice.request.empty()) {
        const char* fromEnvironment = std::getenv("QV_RENDER_BACKEND");
        choice.request = KnownBackend(fromEnvironment) ? fromEnvironment : "record";
    }
    return choice.request;
}

std::string qvD3D11_GetBackendFallbackReason() {
    BackendChoice& choice = Choice();
    std::lock_guard<std::mutex> guard(choice.lock);
    return choice.fallbackReason;
}

void qvD3D11_SetBackendFallbackReason(std::string reason) {
    BackendChoice& choice = Choice();
    std::lock_guard<std::mutex> guard(choice.lock);
    choice.fallbackReason = std::move(reason);
}

namespace qvGLInternal {
std::atomic<qvD3D11MessageHook> g_messageHook{nullptr};
}

void qvD3D11_SetMessageHook(qvD3D11MessageHook hook) { g_messageHook.store(hook); }

void qvD3D11_Report(const std::string& line) {
    if (qvD3D11MessageHook hook = g_messageHook.load()) hook(line.c_str());
    else std::fprintf(stderr, "%s\n", line.c_str());
}

bool qvGL_IsAvailable(std::string* why) {
    static const std::string failure = [] {
        Display& d = OpenDisplay();
        if (d.display == EGL_NO_DISPLAY) return d.failure;
        EGLContext probe = MakeContext(d, EGL_NO_CONTEXT);
        if (probe == EGL_NO_CONTEXT) return std::string("no OpenGL 4.5 core context on the EGL display");
        eglDestroyContext(d.display, probe);
        return std::string();
    }();
    if (why) *why = failure;
    return failure.empty();
}

// ---- Mirrors ------------------------------------------------------------------------------------------

namespace qvGLInternal {

enum class Copy : std::uint8_t { Sync, CpuNewer, GpuNewer };

struct TextureMirror {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    qvGLFormat storage;
    std::vector<Copy> copies;  // per subresource
    std::uint64_t bytes = 0;   // the storage GL holds for it (counted in g_textureStorage)
};

struct BufferMirror {
    GLuint name = 0;
    bool cpuNewer = true;
    std::uint64_t bytes = 0;  // counted in g_bufferStorage
    // A dynamic buffer read as vertices: a discard map since its storage was last renewed, and the byte
    // ranges sent up since (draws send up only what they read; see VertexBuffer).
    bool discarded = true;
    std::vector<std::pair<std::size_t, std::size_t>> sent;
};

// The GL storage of every back end's textures and buffers, for the process's memory figures.
std::atomic<std::uint64_t> g_textureStorage{0};
std::atomic<std::uint64_t> g_bufferStorage{0};

struct ProgramMirror {
    GLuint program = 0;  // 0: the shader has no body
    // Texture unit and the sampler register it samples with, per texture the program reads.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> textures;
};

// What one thread's context owns: objects GL does not share between contexts.
struct ThreadContext {
    std::uint64_t serial = 0;
    EGLContext context = EGL_NO_CONTEXT;
    std::map<std::array<std::uint32_t, 9>, GLuint> framebuffers;     // by target ids
    std::map<std::pair<std::uint32_t, std::uint32_t>, GLuint> arrays;  // by (layout id, vertex program id)
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, GLuint> pipelines;
    // The states applied last, so a run of draws with one state applies it once.
    std::uint32_t blend = ~0u, depthState = ~0u, rasterizer = ~0u, stencilRef = ~0u;
    float blendFactor[4] = {-1, -1, -1, -1};
    // What is bound now, so that draws of one set-up make no GL call for it again. GL names can come
    // back after a deletion, so every deletion anywhere (kDeletions) empties these.
    std::uint64_t deletionsSeen = 0;
    GLuint framebuffer = ~0u, pipeline = ~0u, array = ~0u, elements = ~0u;
    int srgbWrites = -1;  // GL_FRAMEBUFFER_SRGB: 0 off, 1 on, -1 not known
    float viewport[6] = {-1, -1, -1, -1, -1, -1};
    std::int32_t scissor[4] = {-1, -1, -1, -1};
    GLuint uniformBuffers[kQvD3D11StageCount * QVD3D11_CONSTANT_BUFFER_SLOTS] = {};
    struct VertexBinding {
        GLuint buffer = 0;
        std::uint32_t offset = 0, stride = 0;
    } vertexBuffers[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
    void ForgetBindings() {
        framebuffer = pipeline = array = elements = ~0u;
        srgbWrites = -1;
        std::fill(std::begin(viewport), std::end(viewport), -1.0f);
        std::fill(std::begin(scissor), std::end(scissor), -1);
        std::fill(std::begin(uniformBuffers), std::end(uniformBuffers), ~0u);
        std::fill(std::begin(vertexBuffers), std::end(vertexBuffers), VertexBinding{~0u, 0, 0});
    }
    // Writes to sRGB targets are encoded, as the target's format asks; the switch stays off for other
    // targets, where the software rasteriser would pay for it on every fragment.
    void SetSrgbWrites(bool on) {
        if (srgbWrites == int(on)) return;
        srgbWrites = on;
        if (on) glEnable(GL_FRAMEBUFFER_SRGB);
        else glDisable(GL_FRAMEBUFFER_SRGB);
    }
    void BindFramebuffer(GLuint name) {
        if (name == framebuffer) return;
        framebuffer = name;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    }
};

// Framebuffers, vertex arrays and pipelines are rebuilt from scratch past this many (ids never repeat,
// so stale entries are never hit, only kept).
constexpr std::size_t kMostCachedContainers = 512;

std::atomic<std::uint64_t> g_nextSerial{1};
// GL objects deleted so far by any back end (see ThreadContext::ForgetBindings).
std::atomic<std::uint64_t> g_deletions{0};

thread_local std::vector<ThreadContext> t_contexts;
thread_local std::uint64_t t_current = 0;

// A thread that made a context current lets it go when it ends: EGL destroys a context current on another
// thread only when that thread lets it go, and the objects the contexts share live as long as any of them
// does, so a loader thread's context left current would keep every texture of the back end to the end.
struct ThreadContextRelease {
    bool entered = false;
    ~ThreadContextRelease() {
        if (entered) eglReleaseThread();
    }
};
thread_local ThreadContextRelease t_release;

constexpr std::uint32_t kQvUnitsPerStage = 16;

GLenum Comparison(std::uint32_t f) {
    static constexpr GLenum kMap[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? kMap[f] : GL_ALWAYS;
}

GLenum StencilOp(std::uint32_t op) {
    static constexpr GLenum kMap[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? kMap[op] : GL_KEEP;
}

GLenum BlendFactor(std::uint32_t f) {
    switch (f) {
        case 1: return GL_ZERO;
        case 2: return GL_ONE;
        case 3: return GL_SRC_COLOR;
        case 4: return GL_ONE_MINUS_SRC_COLOR;
        case 5: return GL_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7: return GL_DST_ALPHA;
        case 8: return GL_ONE_MINUS_DST_ALPHA;
        case 9: return GL_DST_COLOR;
        case 10: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        case 14: return GL_CONSTANT_COLOR;
        case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
        case 16: return GL_SRC1_COLOR;
        case 17: return GL_ONE_MINUS_SRC1_COLOR;
        case 18: return GL_SRC1_ALPHA;
        case 19: return GL_ONE_MINUS_SRC1_ALPHA;
        default: return GL_ONE;
    }
}

GLenum BlendOp(std::uint32_t op) {
    static constexpr GLenum kMap[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op <= 5 ? kMap[op] : GL_FUNC_ADD;
}

GLenum AddressMode(std::uint32_t mode) {
    static constexpr GLenum kMap[] = {GL_REPEAT, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                      GL_MIRROR_CLAMP_TO_EDGE};
    return mode <= 5 ? kMap[mode] : GL_REPEAT;
}

GLenum Topology(std::uint32_t topology) {
    switch (topology) {
        case 1: return GL_POINTS;
        case 2: return GL_LINES;
        case 3: return GL_LINE_STRIP;
        case 5: return GL_TRIANGLE_STRIP;
        case 10: return GL_LINES_ADJACENCY;
        case 11: return GL_LINE_STRIP_ADJACENCY;
        case 12: return GL_TRIANGLES_ADJACENCY;
        case 13: return GL_TRIANGLE_STRIP_ADJACENCY;
        default: return GL_TRIANGLES;
    }
}

// D24S8 words: the device keeps depth in the low 24 bits and stencil above; GL packs depth high.
void SwapDepthStencilWords(std::uint8_t* bytes, std::size_t count, bool toGl) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        w = toGl ? (w << 8) | (w >> 24) : (w >> 8) | (w << 24);
        std::memcpy(bytes + 4 * i, &w, 4);
    }
}

}  // namespace qvGLInternal

struct qvGLBackend::Impl {
    std::uint64_t serial = g_nextSerial.fetch_add(1);
    Display* display = nullptr;
    EGLContext root = EGL_NO_CONTEXT;  // the first context; every thread's context shares with it
    bool rootTaken = false;            // guarded by lock: a thread uses the root context
    std::string renderer;
    std::mutex lock;  // every GL call below is made under it
    std::vector<EGLContext> threadContexts;  // guarded by lock; destroyed with the back end
    std::unordered_map<std::uint32_t, TextureMirror> textures;  // guarded by lock
    std::unordered_map<std::uint32_t, GLuint> views;            // texture views of shader-resource and target views
    std::unordered_map<std::uint32_t, BufferMirror> buffers;
    std::unordered_map<std::uint32_t, GLuint> samplers;
    std::unordered_map<std::uint32_t, ProgramMirror> programs;
    struct TimestampQuery {
        EGLContext context;  // the context it was made in: only there can it be read
        GLuint name;
    };
    std::unordered_map<std::uint32_t, TimestampQuery> timestamps;
    std::mutex forgetLock;
    std::vector<std::uint32_t> forgotten;  // guarded by forgetLock
    // GPU-only textures made with data whose bytes have not gone up yet. Held while they go up, so that a
    // texture's destructor (ForgetUpload) waits for its upload to end before its bytes go.
    std::mutex uploadLock;
    std::vector<qvD3D11Texture2D*> uploads;  // guarded by uploadLock
    std::atomic<std::uint64_t> draws{0};
    std::atomic<std::uint64_t> skipped{0};
    // The thread that draws (the one that made the back end). GPU-only work asked for on other threads (a texture
    // filled, copied or cleared where it is loaded) is queued for it and runs, in the order asked, at its
    // next call, so that GL is worked from one context; a thread that needs a result back runs the queue
    // first, on its own context.
    bool haveDrawer = false;   // guarded by lock
    std::thread::id drawer;    // guarded by lock
    std::vector<std::function<void(ThreadContext&)>> deferred;  // guarded by lock
    ThreadContext* running = nullptr;  // guarded by lock: the context RunOnContext's work runs on
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> pausedDraws{0};

    ~Impl();
    bool Defers() const { return haveDrawer && std::this_thread::get_id() != drawer; }
    void RunDeferred(ThreadContext& thread);
    void ClearColour(ThreadContext& thread, qvD3D11RenderTargetView* view, qvD3D11RenderTargetView* const* targets,
                     qvD3D11DepthStencilView* depth, GLint drawBuffer, const float colour[4]);
    void ClearDepthView(ThreadContext& thread, qvD3D11DepthStencilView* view, qvD3D11RenderTargetView* const* targets,
                        std::uint32_t flags, float depth, std::uint8_t stencil);
    // A GPU-only texture's box written from rows of rowPitch bytes (checked by the caller).
    void WriteBox(qvD3D11Texture2D* texture, std::uint32_t subresource, const qvD3D11Box& box, const std::uint8_t* bytes,
                  std::uint32_t rowPitch);
    void CopyBox(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x, std::uint32_t y,
                 qvD3D11Texture2D* source, std::uint32_t sourceSubresource, const qvD3D11Box& box);
    // Makes this back end's context current on the calling thread (one per thread); lock held.
    ThreadContext* Enter();
    void DropForgotten(ThreadContext& thread);

    TextureMirror* Texture(qvD3D11Texture2D* texture);
    void Upload(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource);
    void Download(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource);
    // One whole subresource from or to bytes in the device's layout (its row pitch).
    void UploadBytes(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource, const std::uint8_t* bytes);
    void DownloadBytes(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource, std::uint8_t* bytes,
                       std::size_t size);
    // GL's copy of a GPU-only texture's subresource made without data: zero-filled.
    void ZeroFill(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource);
    void RunUploads();
    void SyncToGpu(qvD3D11Texture2D* texture, TextureMirror& mirror);
    void SyncToCpu(qvD3D11Texture2D* texture, TextureMirror& mirror);
    GLuint Buffer(qvD3D11Buffer* buffer);
    // A buffer read as vertices, of which a draw reads the bytes [from, to).
    GLuint VertexBuffer(qvD3D11Buffer* buffer, std::size_t from, std::size_t to);
    GLuint View(qvD3D11View* view, bool renderTarget);
    GLuint Sampler(qvD3D11SamplerState* sampler);
    GLuint Framebuffer(ThreadContext& thread, qvD3D11RenderTargetView* const* targets, qvD3D11DepthStencilView* depth);
    GLuint VertexArray(ThreadContext& thread, qvD3D11InputLayout* layout, qvD3D11Shader* vertex);
    void ApplyStates(ThreadContext& thread, const qvD3D11DeviceContext& context);
    void MarkTargetsWritten(const qvD3D11DeviceContext& context);
};

qvGLBackend::Impl::~Impl() {
    if (!display) return;
    std::lock_guard<std::mutex> guard(lock);
    if (eglMakeCurrent(display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, root)) {
        for (auto& [id, t] : textures) {
            glDeleteTextures(1, &t.name);
            g_textureStorage.fetch_sub(t.bytes, std::memory_order_relaxed);
        }
        for (auto& [id, v] : views) glDeleteTextures(1, &v);
        for (auto& [id, b] : buffers) {
            glDeleteBuffers(1, &b.name);
            g_bufferStorage.fetch_sub(b.bytes, std::memory_order_relaxed);
        }
        for (auto& [id, s] : samplers) glDeleteSamplers(1, &s);
        for (auto& [id, p] : programs) glDeleteProgram(p.program);
        eglMakeCurrent(display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    t_current = 0;
    // Contexts current on other threads are destroyed by EGL when those threads let them go.
    for (EGLContext c : threadContexts) eglDestroyContext(display->display, c);
    eglDestroyContext(display->display, root);
    std::erase_if(t_contexts, [this](const ThreadContext& t) { return t.serial == serial; });
}

ThreadContext* qvGLBackend::Impl::Enter() {
    ThreadContext* thread = nullptr;
    for (ThreadContext& t : t_contexts)
        if (t.serial == serial) thread = &t;
    if (!thread) {
        // The first thread uses the root context; later threads get a context sharing its objects.
        EGLContext context = root;
        if (rootTaken) {
            context = MakeContext(*display, root);
            if (context == EGL_NO_CONTEXT) return nullptr;
            threadContexts.push_back(context);
        }
        rootTaken = true;
        t_contexts.push_back({});
        thread = &t_contexts.back();
        thread->serial = serial;
        thread->context = context;
    }
    if (t_current != serial || eglGetCurrentContext() != thread->context) {
        if (!eglMakeCurrent(display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, thread->context)) return nullptr;
        t_release.entered = true;
        t_current = serial;
        thread->ForgetBindings();
        // Direct3D's clip space: y up with row 0 at the top of every target, depth from 0 to 1.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    }
    DropForgotten(*thread);
    RunUploads();
    RunDeferred(*thread);
    if (const std::uint64_t deletions = g_deletions.load(std::memory_order_relaxed); deletions != thread->deletionsSeen) {
        thread->ForgetBindings();
        thread->deletionsSeen = deletions;
    }
    return thread;
}

void qvGLBackend::Impl::DropForgotten(ThreadContext& thread) {
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard<std::mutex> guard(forgetLock);
        ids.swap(forgotten);
    }
    if (ids.empty()) return;
    g_deletions.fetch_add(1, std::memory_order_relaxed);
    thread.ForgetBindings();
    thread.deletionsSeen = g_deletions.load(std::memory_order_relaxed);
    std::sort(ids.begin(), ids.end());
    const auto gone = [&ids](std::uint32_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
    for (std::uint32_t id : ids) {
        if (auto t = textures.find(id); t != textures.end()) {
            glDeleteTextures(1, &t->second.name);
            g_textureStorage.fetch_sub(t->second.bytes, std::memory_order_relaxed);
            textures.erase(t);
        }
        if (auto v = views.find(id); v != views.end()) {
            glDeleteTextures(1, &v->second);
            views.erase(v);
        }
        if (auto b = buffers.find(id); b != buffers.end()) {
            glDeleteBuffers(1, &b->second.name);
            g_bufferStorage.fetch_sub(b->second.bytes, std::memory_order_relaxed);
            buffers.erase(b);
        }
        if (auto s = samplers.find(id); s != samplers.end()) {
            glDeleteSamplers(1, &s->second);
            samplers.erase(s);
        }
        if (auto q = timestamps.find(id); q != timestamps.end()) {
            // A query of another thread's context goes with that context.
            if (q->second.context == thread.context) glDeleteQueries(1, &q->second.name);
            timestamps.erase(q);
        }
        if (auto p = programs.find(id); p != programs.end()) {
            glDeleteProgram(p->second.program);
            programs.erase(p);
        }
    }
    // This thread's containers that name a dead object go too; other threads' stay until their cache
    // fills (their ids are never used again).
    std::erase_if(thread.framebuffers, [&](const auto& entry) {
        const bool stale = std::any_of(entry.first.begin(), entry.first.end(), gone);
        if (stale) glDeleteFramebuffers(1, &entry.second);
        return stale;
    });
    std::erase_if(thread.arrays, [&](const auto& entry) {
        const bool stale = gone(entry.first.first) || gone(entry.first.second);
        if (stale) glDeleteVertexArrays(1, &entry.second);
        return stale;
    });
    std::erase_if(thread.pipelines, [&](const auto& entry) {
        const auto& [vs, gs, ps] = entry.first;
        const bool stale = gone(vs) || gone(gs) || gone(ps);
        if (stale) glDeleteProgramPipelines(1, &entry.second);
        return stale;
    });
    if (gone(thread.blend)) thread.blend = ~0u;
    if (gone(thread.depthState)) thread.depthState = ~0u;
    if (gone(thread.rasterizer)) thread.rasterizer = ~0u;
}

TextureMirror* qvGLBackend::Impl::Texture(qvD3D11Texture2D* texture) {
    const std::uint32_t id = texture->GetObjectId();
    if (auto found = textures.find(id); found != textures.end()) return &found->second;
    const qvD3D11Texture2DDesc& d = texture->m_desc;
    TextureMirror mirror;
    mirror.storage = qvGL_TextureFormat(d.Format, d.BindFlags);
    if (!mirror.storage.internalFormat) return nullptr;
    const bool cube = (d.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE) != 0 && d.ArraySize % 6 == 0;
    mirror.target = cube ? (d.ArraySize > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP)
                         : (d.ArraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
    glCreateTextures(mirror.target, 1, &mirror.name);
    const auto levels = static_cast<GLsizei>(d.MipLevels);
    if (mirror.target == GL_TEXTURE_2D || mirror.target == GL_TEXTURE_CUBE_MAP)
        glTextureStorage2D(mirror.name, levels, mirror.storage.internalFormat, static_cast<GLsizei>(d.Width),
                           static_cast<GLsizei>(d.Height));
    else
        glTextureStorage3D(mirror.name, levels, mirror.storage.internalFormat, static_cast<GLsizei>(d.Width),
                           static_cast<GLsizei>(d.Height), static_cast<GLsizei>(d.ArraySize));
    glTextureParameteri(mirror.name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (mirror.storage.alphaOnly) {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(mirror.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    mirror.copies.assign(texture->SubresourceCount(), Copy::CpuNewer);
    for (const auto& sub : texture->m_subresources) mirror.bytes += sub.slicePitch;
    g_textureStorage.fetch_add(mirror.bytes, std::memory_order_relaxed);
    TextureMirror& made = textures.emplace(id, std::move(mirror)).first->second;
    // A GPU-only texture's subresources without bytes were made without data: GL's copy starts as the
    // device's would, zero-filled.
    if (texture->m_gpuOnly)
        for (std::uint32_t i = 0; i < texture->SubresourceCount(); ++i)
            if (texture->m_subresources[i].bytes.empty()) {
                ZeroFill(texture, made, i);
                made.copies[i] = Copy::Sync;
            }
    return &made;
}

void qvGLBackend::Impl::ZeroFill(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource) {
    const auto& sub = texture->m_subresources[subresource];
    const auto level = static_cast<GLint>(subresource % texture->m_desc.MipLevels);
    const auto slice = static_cast<GLint>(subresource / texture->m_desc.MipLevels);
    if (mirror.storage.compressed) {
        const std::vector<std::uint8_t> zeros(sub.slicePitch, 0);
        UploadBytes(texture, mirror, subresource, zeros.data());
        return;
    }
    glClearTexSubImage(mirror.name, level, 0, 0, slice, static_cast<GLsizei>(sub.width), static_cast<GLsizei>(sub.height), 1,
                       mirror.storage.format, mirror.storage.type, nullptr);
}

void qvGLBackend::Impl::RunDeferred(ThreadContext& thread) {
    if (deferred.empty()) return;
    std::vector<std::function<void(ThreadContext&)>> work;
    work.swap(deferred);
    for (auto& run : work) run(thread);
}

void qvGLBackend::Impl::RunUploads() {
    std::lock_guard<std::mutex> guard(uploadLock);
    for (qvD3D11Texture2D* texture : uploads)
        if (TextureMirror* mirror = Texture(texture)) SyncToGpu(texture, *mirror);
    uploads.clear();
}

void qvGLBackend::Impl::Upload(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource) {
    auto& sub = texture->m_subresources[subresource];
    if (sub.bytes.size() < sub.slicePitch) return;  // a GPU-only texture's bytes went up already
    UploadBytes(texture, mirror, subresource, sub.bytes.data());
    // GL holds a GPU-only texture's texels from now on.
    if (texture->m_gpuOnly) texture->DropCpuCopy(subresource);
}

void qvGLBackend::Impl::UploadBytes(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource,
                                    const std::uint8_t* bytes) {
    const qvD3D11Texture2DDesc& d = texture->m_desc;
    const auto& sub = texture->m_subresources[subresource];
    const auto level = static_cast<GLint>(subresource % d.MipLevels);
    const auto slice = static_cast<GLint>(subresource / d.MipLevels);
    const auto w = static_cast<GLsizei>(sub.width), h = static_cast<GLsizei>(sub.height);
    const bool layered = mirror.target != GL_TEXTURE_2D;
    if (mirror.storage.compressed) {
        const auto size = static_cast<GLsizei>(sub.slicePitch);
        if (layered)
            glCompressedTextureSubImage3D(mirror.name, level, 0, 0, slice, w, h, 1, mirror.storage.internalFormat, size, bytes);
        else
            glCompressedTextureSubImage2D(mirror.name, level, 0, 0, w, h, mirror.storage.internalFormat, size, bytes);
        return;
    }
    const std::uint32_t bits = qvDXGI_BitsPerPixel(d.Format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bits >= 8 ? static_cast<GLint>(sub.rowPitch * 8 / bits) : 0);
    const std::uint8_t* data = bytes;
    std::vector<std::uint8_t> converted;
    if (mirror.storage.internalFormat == GL_DEPTH24_STENCIL8) {
        converted.assign(bytes, bytes + sub.slicePitch);
        SwapDepthStencilWords(converted.data(), converted.size() / 4, true);
        data = converted.data();
    }
    if (layered)
        glTextureSubImage3D(mirror.name, level, 0, 0, slice, w, h, 1, mirror.storage.format, mirror.storage.type, data);
    else
        glTextureSubImage2D(mirror.name, level, 0, 0, w, h, mirror.storage.format, mirror.storage.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void qvGLBackend::Impl::Download(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource) {
    if (texture->m_gpuOnly) return;  // no CPU copy to bring back
    auto& sub = texture->m_subresources[subresource];
    DownloadBytes(texture, mirror, subresource, sub.bytes.data(), sub.bytes.size());
}

void qvGLBackend::Impl::DownloadBytes(qvD3D11Texture2D* texture, TextureMirror& mirror, std::uint32_t subresource,
                                      std::uint8_t* bytes, std::size_t size) {
    const qvD3D11Texture2DDesc& d = texture->m_desc;
    const auto& sub = texture->m_subresources[subresource];
    const auto level = static_cast<GLint>(subresource % d.MipLevels);
    const auto slice = static_cast<GLint>(subresource / d.MipLevels);
    const auto w = static_cast<GLsizei>(sub.width), h = static_cast<GLsizei>(sub.height);
    if (mirror.storage.compressed) {
        // Only GL's own copies write block formats; they come back whole, block rows packed as the pitch has them.
        glGetCompressedTextureSubImage(mirror.name, level, 0, 0, slice, w, h, 1, static_cast<GLsizei>(size), bytes);
        return;
    }
    const std::uint32_t bits = qvDXGI_BitsPerPixel(d.Format);
    glPixelStorei(GL_PACK_ROW_LENGTH, bits >= 8 ? static_cast<GLint>(sub.rowPitch * 8 / bits) : 0);
    glGetTextureSubImage(mirror.name, level, 0, 0, slice, w, h, 1, mirror.storage.format, mirror.storage.type,
                         static_cast<GLsizei>(size), bytes);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (mirror.storage.internalFormat == GL_DEPTH24_STENCIL8) SwapDepthStencilWords(bytes, size / 4, false);
}

void qvGLBackend::Impl::SyncToGpu(qvD3D11Texture2D* texture, TextureMirror& mirror) {
    for (std::uint32_t i = 0; i < mirror.copies.size(); ++i)
        if (mirror.copies[i] == Copy::CpuNewer) {
            Upload(texture, mirror, i);
            mirror.copies[i] = Copy::Sync;
        }
}

void qvGLBackend::Impl::SyncToCpu(qvD3D11Texture2D* texture, TextureMirror& mirror) {
    for (std::uint32_t i = 0; i < mirror.copies.size(); ++i)
        if (mirror.copies[i] == Copy::GpuNewer) {
            Download(texture, mirror, i);
            mirror.copies[i] = Copy::Sync;
        }
}

GLuint qvGLBackend::Impl::Buffer(qvD3D11Buffer* buffer) {
    auto [found, made] = buffers.try_emplace(buffer->GetObjectId());
    BufferMirror& mirror = found->second;
    if (made) {
        glCreateBuffers(1, &mirror.name);
        glNamedBufferData(mirror.name, static_cast<GLsizeiptr>(buffer->m_bytes.size()), nullptr, GL_DYNAMIC_DRAW);
        mirror.bytes = buffer->m_bytes.size();
        g_bufferStorage.fetch_add(mirror.bytes, std::memory_order_relaxed);
    }
    if (mirror.cpuNewer) {
        const auto size = static_cast<GLsizeiptr>(buffer->m_bytes.size());
        // A dynamic buffer's whole contents are new after each discard map: new storage for them, as the
        // discard promises, lets the draws that read the old contents run on instead of waiting for them.
        if (buffer->m_desc.Usage == QVD3D11_USAGE_DYNAMIC)
            glNamedBufferData(mirror.name, size, buffer->m_bytes.data(), GL_STREAM_DRAW);
        else
            glNamedBufferSubData(mirror.name, 0, size, buffer->m_bytes.data());
        mirror.cpuNewer = false;
        mirror.discarded = false;
        mirror.sent.assign(1, {0, buffer->m_bytes.size()});
    }
    return mirror.name;
}

GLuint qvGLBackend::Impl::VertexBuffer(qvD3D11Buffer* buffer, std::size_t from, std::size_t to) {
    if (buffer->m_desc.Usage != QVD3D11_USAGE_DYNAMIC) return Buffer(buffer);
    auto [found, made] = buffers.try_emplace(buffer->GetObjectId());
    BufferMirror& mirror = found->second;
    const std::size_t size = buffer->m_bytes.size();
    if (made) {
        glCreateBuffers(1, &mirror.name);
        mirror.bytes = size;
        g_bufferStorage.fetch_add(mirror.bytes, std::memory_order_relaxed);
    }
    // Dynamic vertices are written a map at a time (a discard, then no-overwrite maps that append or
    // reuse what the GPU is done with): after a discard the buffer gets new storage (the draws that read
    // the old stay as they are), and each draw sends up only the bytes it reads that have not gone up
    // since the last map, never the whole buffer for a few vertices.
    if (mirror.discarded) {
        glNamedBufferData(mirror.name, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
        mirror.sent.clear();
        mirror.discarded = false;
    }
    to = std::min(to, size);
    if (from >= to) return mirror.name;
    // The part of [from, to) not sent yet, a run at a time.
    std::sort(mirror.sent.begin(), mirror.sent.end());
    std::size_t at = from;
    std::vector<std::pair<std::size_t, std::size_t>> missing;
    for (const auto& [a, b] : mirror.sent) {
        if (b <= at) continue;
        if (a >= to) break;
        if (a > at) missing.emplace_back(at, a);
        at = std::max(at, b);
        if (at >= to) break;
    }
    if (at < to) missing.emplace_back(at, to);
    for (const auto& [a, b] : missing) {
        // Unsynchronised: no draw reads these bytes yet, so the rasteriser need not finish anything first.
        void* into = glMapNamedBufferRange(mirror.name, static_cast<GLintptr>(a), static_cast<GLsizeiptr>(b - a),
                                           GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (into) {
            std::memcpy(into, buffer->m_bytes.data() + a, b - a);
            glUnmapNamedBuffer(mirror.name);
        } else {
            glNamedBufferSubData(mirror.name, static_cast<GLintptr>(a), static_cast<GLsizeiptr>(b - a), buffer->m_bytes.data() + a);
        }
        mirror.sent.emplace_back(a, b);
    }
    mirror.cpuNewer = true;  // other uses (blocks, indices, GetGLName) still send it whole
    return mirror.name;
}

GLuint qvGLBackend::Impl::View(qvD3D11View* view, bool renderTarget) {
    qvD3D11Texture2D* texture = view->GetTexture();
    if (!texture) return 0;  // views of buffers are not drawn from here
    TextureMirror* mirror = Texture(texture);
    if (!mirror) return 0;
    SyncToGpu(texture, *mirror);
    if (auto found = views.find(view->GetObjectId()); found != views.end()) return found->second;
    qvD3D11ViewDesc d{};
    view->GetDesc(&d);
    const qvD3D11Texture2DDesc& t = texture->m_desc;
    const qvGLFormat format = qvGL_ViewFormat(d.Format, mirror->storage);
    GLenum target = GL_TEXTURE_2D;
    GLuint firstLevel = d.MostDetailedMip, levels = 1, firstLayer = 0, layers = 1;
    if (!renderTarget) levels = d.MipLevels == ~0u || d.MipLevels == 0 ? t.MipLevels - d.MostDetailedMip : d.MipLevels;
    switch (d.ViewDimension) {
        case QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            target = GL_TEXTURE_2D_ARRAY;
            firstLayer = d.FirstArraySlice;
            layers = std::max(1u, d.ArraySize);
            break;
        case QVD3D11_SRV_DIMENSION_TEXTURECUBE:
            target = renderTarget ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_CUBE_MAP;
            layers = 6;
            break;
        case QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            target = GL_TEXTURE_CUBE_MAP_ARRAY;
            firstLayer = d.FirstArraySlice;
            layers = std::max(6u, d.ArraySize * 6);
            break;
        default:  // one 2D level range; of an array texture, its first slice
            break;
    }
    if (renderTarget) {
        // Targets attach one layer of an array view, whatever the texture's kind.
        target = GL_TEXTURE_2D_ARRAY;
        if (d.ViewDimension == QVD3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
            firstLayer = d.FirstArraySlice;
            layers = std::max(1u, d.ArraySize);
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glTextureView(name, target, mirror->name, format.internalFormat, firstLevel, levels, firstLayer, layers);
    if (format.alphaOnly) {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    views.emplace(view->GetObjectId(), name);
    return name;
}

GLuint qvGLBackend::Impl::Sampler(qvD3D11SamplerState* state) {
    auto [found, made] = samplers.try_emplace(state->GetObjectId());
    if (!made) return found->second;
    qvD3D11SamplerDesc d{};
    state->GetDesc(&d);
    GLuint s = 0;
    glCreateSamplers(1, &s);
    const bool anisotropic = (d.Filter & ~0x80u) == QVD3D11_FILTER_ANISOTROPIC;
    const bool mipLinear = anisotropic || (d.Filter & 0x1u);
    const bool magLinear = anisotropic || (d.Filter & 0x4u);
    const bool minLinear = anisotropic || (d.Filter & 0x10u);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                        minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                  : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(d.AddressU)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(d.AddressV)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(d.AddressW)));
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.MipLODBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.MinLOD);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.MaxLOD);
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
    if (anisotropic) glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.MaxAnisotropy));
    if (d.Filter & 0x80u) {
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(Comparison(d.ComparisonFunc)));
    }
    found->second = s;
    return s;
}

GLuint qvGLBackend::Impl::Framebuffer(ThreadContext& thread, qvD3D11RenderTargetView* const* targets,
                                      qvD3D11DepthStencilView* depth) {
    std::array<std::uint32_t, 9> key;
    for (std::uint32_t i = 0; i < 8; ++i) key[i] = targets[i] ? targets[i]->GetObjectId() : 0;
    key[8] = depth ? depth->GetObjectId() : 0;
    if (auto found = thread.framebuffers.find(key); found != thread.framebuffers.end()) return found->second;
    if (thread.framebuffers.size() >= kMostCachedContainers) {
        for (auto& [k, f] : thread.framebuffers) glDeleteFramebuffers(1, &f);
        thread.framebuffers.clear();
        thread.ForgetBindings();
    }
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum buffers[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        buffers[i] = GL_NONE;
        if (!targets[i]) continue;
        // A level of a plain 2D texture in its own format attaches directly (the rasteriser's quickest
        // target); anything else through a view of the slice.
        qvD3D11Texture2D* texture = targets[i]->GetTexture();
        TextureMirror* mirror = texture ? Texture(texture) : nullptr;
        if (!mirror) continue;
        qvD3D11ViewDesc d{};
        targets[i]->GetDesc(&d);
        if (mirror->target == GL_TEXTURE_2D && qvGL_ViewFormat(d.Format, mirror->storage).internalFormat == mirror->storage.internalFormat) {
            SyncToGpu(texture, *mirror);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, mirror->name, static_cast<GLint>(d.MostDetailedMip));
        } else {
            const GLuint view = View(targets[i], true);
            if (!view) continue;
            glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0 + i, view, 0, 0);
        }
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    // Only up to the last bound target: the rasteriser walks every draw buffer named, bound or not.
    GLsizei count = 8;
    while (count > 0 && buffers[count - 1] == GL_NONE) --count;
    glNamedFramebufferDrawBuffers(framebuffer, std::max<GLsizei>(count, 1), buffers);
    if (depth && depth->GetTexture()) {
        qvD3D11Texture2D* texture = depth->GetTexture();
        if (TextureMirror* mirror = Texture(texture)) {
            SyncToGpu(texture, *mirror);
            qvD3D11ViewDesc d{};
            depth->GetDesc(&d);
            const GLenum attachment = mirror->storage.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            if (mirror->target == GL_TEXTURE_2D)
                glNamedFramebufferTexture(framebuffer, attachment, mirror->name, static_cast<GLint>(d.MostDetailedMip));
            else
                glNamedFramebufferTextureLayer(framebuffer, attachment, mirror->name, static_cast<GLint>(d.MostDetailedMip),
                                               static_cast<GLint>(d.FirstArraySlice));
        }
    }
    thread.framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

GLuint qvGLBackend::Impl::VertexArray(ThreadContext& thread, qvD3D11InputLayout* layout, qvD3D11Shader* vertex) {
    const auto key = std::make_pair(layout ? layout->GetObjectId() : 0u, vertex->GetObjectId());
    if (auto found = thread.arrays.find(key); found != thread.arrays.end()) return found->second;
    if (thread.arrays.size() >= kMostCachedContainers) {
        for (auto& [k, a] : thread.arrays) glDeleteVertexArrays(1, &a);
        thread.arrays.clear();
        thread.ForgetBindings();
    }
    GLuint array = 0;
    glCreateVertexArrays(1, &array);
    qvShaderContainer program;
    const auto& code = vertex->GetBytecode();
    if (layout && qvD3D11_ReadShaderContainer(code.data(), code.size(), &program)) {
        // Each input of the signature reads the element of its semantic; its location is its place in
        // the signature (the order the GLSL body declares its inputs in).
        std::uint32_t location = 0;
        std::uint32_t appended[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
        std::vector<std::uint32_t> offsets;
        for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i) {
            const qvD3D11InputElementDesc& e = layout->GetElement(i);
            // The "append" offset: right after the previous element of the slot.
            std::uint32_t offset = e.AlignedByteOffset;
            if (offset == ~0u) offset = appended[e.InputSlot];
            appended[e.InputSlot] = offset + qvDXGI_BitsPerPixel(e.Format) / 8;
            offsets.push_back(offset);
        }
        for (const qvShaderInput& input : program.inputs) {
            const std::uint32_t at = location++;
            if (strncasecmp(input.semantic.c_str(), "SV_", 3) == 0) continue;
            for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i) {
                const qvD3D11InputElementDesc& e = layout->GetElement(i);
                if (e.SemanticIndex != input.index || strcasecmp(e.SemanticName, input.semantic.c_str()) != 0) continue;
                const qvGLVertexFormat f = qvGL_VertexFormat(e.Format);
                if (!f.size) break;
                glEnableVertexArrayAttrib(array, at);
                if (f.integer)
                    glVertexArrayAttribIFormat(array, at, f.size, f.type, offsets[i]);
                else
                    glVertexArrayAttribFormat(array, at, f.size, f.type, f.normalized ? GL_TRUE : GL_FALSE, offsets[i]);
                glVertexArrayAttribBinding(array, at, e.InputSlot);
                glVertexArrayBindingDivisor(array, e.InputSlot,
                                            e.InputSlotClass == QVD3D11_INPUT_PER_INSTANCE_DATA ? std::max(1u, e.InstanceDataStepRate) : 0);
                break;
            }
        }
    }
    thread.arrays.emplace(key, array);
    return array;
}

void qvGLBackend::Impl::ApplyStates(ThreadContext& thread, const qvD3D11DeviceContext& c) {
    const std::uint32_t blendId = c.m_blend ? c.m_blend->GetObjectId() : 0;
    if (blendId != thread.blend) {
        thread.blend = blendId;
        qvD3D11BlendDesc d{};
        if (c.m_blend) {
            c.m_blend->GetDesc(&d);
        } else {
            for (auto& t : d.RenderTarget) t.RenderTargetWriteMask = 0xF;
        }
        for (GLuint i = 0; i < 8; ++i) {
            const qvD3D11RenderTargetBlendDesc& t = d.RenderTarget[d.IndependentBlendEnable ? i : 0];
            if (t.BlendEnable) {
                glEnablei(GL_BLEND, i);
                glBlendFuncSeparatei(i, BlendFactor(t.SrcBlend), BlendFactor(t.DestBlend), BlendFactor(t.SrcBlendAlpha),
                                     BlendFactor(t.DestBlendAlpha));
                glBlendEquationSeparatei(i, BlendOp(t.BlendOp), BlendOp(t.BlendOpAlpha));
            } else {
                glDisablei(GL_BLEND, i);
            }
            glColorMaski(i, t.RenderTargetWriteMask & 1, (t.RenderTargetWriteMask >> 1) & 1, (t.RenderTargetWriteMask >> 2) & 1,
                         (t.RenderTargetWriteMask >> 3) & 1);
        }
        if (d.AlphaToCoverageEnable) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    if (!std::equal(std::begin(c.m_blendFactor), std::end(c.m_blendFactor), thread.blendFactor)) {
        std::copy(std::begin(c.m_blendFactor), std::end(c.m_blendFactor), thread.blendFactor);
        glBlendColor(c.m_blendFactor[0], c.m_blendFactor[1], c.m_blendFactor[2], c.m_blendFactor[3]);
    }
    const std::uint32_t depthId = c.m_depthState ? c.m_depthState->GetObjectId() : 0;
    if (depthId != thread.depthState || c.m_stencilRef != thread.stencilRef) {
        thread.depthState = depthId;
        thread.stencilRef = c.m_stencilRef;
        qvD3D11DepthStencilDesc d{true, QVD3D11_DEPTH_WRITE_MASK_ALL, 2, false, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
        if (c.m_depthState) c.m_depthState->GetDesc(&d);
        if (d.DepthEnable) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(Comparison(d.DepthFunc));
        glDepthMask(d.DepthEnable && d.DepthWriteMask ? GL_TRUE : GL_FALSE);
        if (d.StencilEnable) {
            glEnable(GL_STENCIL_TEST);
            const auto ref = static_cast<GLint>(c.m_stencilRef);
            glStencilFuncSeparate(GL_FRONT, Comparison(d.FrontFace.StencilFunc), ref, d.StencilReadMask);
            glStencilFuncSeparate(GL_BACK, Comparison(d.BackFace.StencilFunc), ref, d.StencilReadMask);
            glStencilOpSeparate(GL_FRONT, StencilOp(d.FrontFace.StencilFailOp), StencilOp(d.FrontFace.StencilDepthFailOp),
                                StencilOp(d.FrontFace.StencilPassOp));
            glStencilOpSeparate(GL_BACK, StencilOp(d.BackFace.StencilFailOp), StencilOp(d.BackFace.StencilDepthFailOp),
                                StencilOp(d.BackFace.StencilPassOp));
            glStencilMask(d.StencilWriteMask);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }
    const std::uint32_t rasterId = c.m_rasterizer ? c.m_rasterizer->GetObjectId() : 0;
    if (rasterId != thread.rasterizer) {
        thread.rasterizer = rasterId;
        qvD3D11RasterizerDesc d{QVD3D11_FILL_SOLID, QVD3D11_CULL_BACK, false, 0, 0, 0, true, false, false, false};
        if (c.m_rasterizer) c.m_rasterizer->GetDesc(&d);
        glPolygonMode(GL_FRONT_AND_BACK, d.FillMode == QVD3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
        if (d.CullMode == QVD3D11_CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(d.CullMode == QVD3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        // The upper-left origin mirrors the winding GL sees, so Direct3D's clockwise front stays GL_CW.
        glFrontFace(d.FrontCounterClockwise ? GL_CCW : GL_CW);
        if (d.DepthBias || d.SlopeScaledDepthBias != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // The clamped offset is a 4.6 call (or an extension): taken where the driver has it.
            static const auto clamped = reinterpret_cast<PFNGLPOLYGONOFFSETCLAMPPROC>(eglGetProcAddress("glPolygonOffsetClamp"));
            if (clamped) clamped(d.SlopeScaledDepthBias, static_cast<float>(d.DepthBias), d.DepthBiasClamp);
            else glPolygonOffset(d.SlopeScaledDepthBias, static_cast<float>(d.DepthBias));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        if (d.DepthClipEnable) glDisable(GL_DEPTH_CLAMP);
        else glEnable(GL_DEPTH_CLAMP);
        if (d.ScissorEnable) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
    }
}

void qvGLBackend::Impl::MarkTargetsWritten(const qvD3D11DeviceContext& c) {
    const auto mark = [this](qvD3D11View* view) {
        qvD3D11Texture2D* texture = view ? view->GetTexture() : nullptr;
        if (!texture) return;
        auto found = textures.find(texture->GetObjectId());
        if (found == textures.end()) return;
        qvD3D11ViewDesc d{};
        view->GetDesc(&d);
        const std::uint32_t slices = std::max(1u, d.ArraySize);
        for (std::uint32_t s = d.FirstArraySlice; s < d.FirstArraySlice + slices; ++s) {
            const std::uint32_t i = qvD3D11_CalcSubresource(d.MostDetailedMip, s, texture->m_desc.MipLevels);
            if (i < found->second.copies.size()) found->second.copies[i] = Copy::GpuNewer;
        }
    };
    for (qvD3D11RenderTargetView* target : c.m_targets) mark(target);
    mark(c.m_depth);
}

// ---- The back end -------------------------------------------------------------------------------------

std::unique_ptr<qvGLBackend> qvGLBackend::Create(std::string* why) {
    std::string failure;
    if (!qvGL_IsAvailable(&failure)) {
        if (why) *why = failure;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = &OpenDisplay();
    impl->root = MakeContext(*impl->display, EGL_NO_CONTEXT);
    if (impl->root == EGL_NO_CONTEXT) {
        if (why) *why = "no OpenGL 4.5 core context on the EGL display";
        impl->display = nullptr;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        if (!impl->Enter()) {
            if (why) *why = "the OpenGL context cannot be made current";
            return nullptr;
        }
        // The thread that makes the device draws with it: the root context is its own, and the other
        // threads' GPU-only work waits for it.
        impl->haveDrawer = true;
        impl->drawer = std::this_thread::get_id();
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        impl->renderer = name ? name : "OpenGL";
    }
    return std::unique_ptr<qvGLBackend>(new qvGLBackend(std::move(impl)));
}

qvGLBackend::qvGLBackend(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
qvGLBackend::~qvGLBackend() = default;

const std::string& qvGLBackend::RendererName() const { return m_impl->renderer; }
void qvGLBackend::RunOnContext(const std::function<void()>& work) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ThreadContext* thread = m_impl->Enter();
    if (!thread) return;
    m_impl->running = thread;
    work();
    m_impl->running = nullptr;
    thread->ForgetBindings();
    thread->blend = thread->depthState = thread->rasterizer = thread->stencilRef = ~0u;
    std::fill(std::begin(thread->blendFactor), std::end(thread->blendFactor), -1.0f);
}

std::uint32_t qvGLBackend::GetGLName(qvD3D11DeviceChild* object) {
    Impl& impl = *m_impl;
    if (!object || !impl.running) return 0;
    const std::string kind = object->GetKindName();
    if (kind == "Texture2D") {
        auto* texture = static_cast<qvD3D11Texture2D*>(object);
        TextureMirror* mirror = impl.Texture(texture);
        if (!mirror) return 0;
        impl.SyncToGpu(texture, *mirror);
        return mirror->name;
    }
    if (kind == "ShaderResourceView") return impl.View(static_cast<qvD3D11View*>(object), false);
    if (kind == "RenderTargetView") return impl.View(static_cast<qvD3D11View*>(object), true);
    if (kind == "Buffer") return impl.Buffer(static_cast<qvD3D11Buffer*>(object));
    if (kind == "SamplerState") return impl.Sampler(static_cast<qvD3D11SamplerState*>(object));
    if (kind == "VertexShader" || kind == "PixelShader" || kind == "GeometryShader") {
        const auto found = impl.programs.find(object->GetObjectId());
        return found == impl.programs.end() ? 0 : found->second.program;
    }
    return 0;
}

std::uint32_t qvGLBackend::GetContextCount() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return static_cast<std::uint32_t>(m_impl->threadContexts.size()) + (m_impl->rootTaken ? 1u : 0u);
}
std::uint64_t qvGLBackend::GetDrawCount() const { return m_impl->draws.load(std::memory_order_relaxed); }
std::uint64_t qvGLBackend::GetSkippedDrawCount() const { return m_impl->skipped.load(std::memory_order_relaxed); }

void qvGLBackend::SetDrawsPaused(bool paused) { m_impl->paused.store(paused, std::memory_order_relaxed); }
bool qvGLBackend::AreDrawsPaused() const { return m_impl->paused.load(std::memory_order_relaxed); }
std::uint64_t qvGLBackend::GetPausedDrawCount() const { return m_impl->pausedDraws.load(std::memory_order_relaxed); }

void qvGLBackend::Forget(std::uint32_t objectId) {
    std::lock_guard<std::mutex> guard(m_impl->forgetLock);
    m_impl->forgotten.push_back(objectId);
}

void qvGLBackend::PullToCpu(qvD3D11Resource* resource) {
    if (!resource || resource->AsBuffer()) return;  // draws never write buffers
    if (AreDrawsPaused()) return;
    auto* texture = static_cast<qvD3D11Texture2D*>(resource);
    if (texture->m_gpuOnly) return;  // no CPU copy to bring back
    std::lock_guard<std::mutex> guard(m_impl->lock);
    auto found = m_impl->textures.find(texture->GetObjectId());
    if (found == m_impl->textures.end()) return;
    if (std::none_of(found->second.copies.begin(), found->second.copies.end(), [](Copy c) { return c == Copy::GpuNewer; }))
        return;
    if (!m_impl->Enter()) return;
    m_impl->SyncToCpu(texture, found->second);
}

void qvGLBackend::MarkCpuWritten(qvD3D11Resource* resource, std::int32_t subresource) {
    if (!resource) return;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (qvD3D11Buffer* buffer = resource->AsBuffer()) {
        if (auto found = m_impl->buffers.find(resource->GetObjectId()); found != m_impl->buffers.end()) {
            found->second.cpuNewer = true;
            // After a discard map a dynamic buffer gets new storage; after a no-overwrite map the draws that
            // read it send up their bytes again (the map may have written bytes the GPU is done with).
            if (buffer->m_desc.Usage != QVD3D11_USAGE_DYNAMIC || buffer->m_discardedSinceSent) found->second.discarded = true;
            found->second.sent.clear();
        }
        buffer->m_discardedSinceSent = false;
        return;
    }
    if (static_cast<qvD3D11Texture2D*>(resource)->m_gpuOnly) return;  // the CPU never writes one
    auto found = m_impl->textures.find(resource->GetObjectId());
    if (found == m_impl->textures.end()) return;
    auto& copies = found->second.copies;
    if (subresource < 0) std::fill(copies.begin(), copies.end(), Copy::CpuNewer);
    else if (static_cast<std::size_t>(subresource) < copies.size()) copies[static_cast<std::size_t>(subresource)] = Copy::CpuNewer;
}

bool qvGLBackend::CompileShader(qvD3D11Shader* shader, const qvShaderContainer& container, std::string* error) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ProgramMirror mirror;
    if (container.glsl.empty()) {
        m_impl->programs.emplace(shader->GetObjectId(), mirror);
        return true;
    }
    if (!m_impl->Enter()) {
        if (error) *error = "the OpenGL context cannot be made current";
        return false;
    }
    GLenum type = GL_FRAGMENT_SHADER;
    std::uint32_t stage = kQvD3D11StagePixel;
    std::string prelude = "#version 450 core\n";
    if (container.programKind == kQvD3D11ProgramVertex) {
        type = GL_VERTEX_SHADER;
        stage = kQvD3D11StageVertex;
        prelude += "out gl_PerVertex { vec4 gl_Position; };\n";
    } else if (container.programKind == kQvD3D11ProgramGeometry) {
        type = GL_GEOMETRY_SHADER;
        stage = kQvD3D11StageGeometry;
        prelude += "in gl_PerVertex { vec4 gl_Position; } gl_in[];\nout gl_PerVertex { vec4 gl_Position; };\n";
    }
    const std::string source = prelude + "#line 1\n" + container.glsl;
    const char* text = source.c_str();
    const GLuint program = glCreateShaderProgramv(type, 1, &text);
    GLint linked = GL_FALSE;
    if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::string log(4096, '\0');
        GLsizei length = 0;
        if (program) glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &length, log.data());
        log.resize(static_cast<std::size_t>(length));
        while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
        if (error) *error = "shader '" + container.sourceName + "' does not compile: " + log;
        if (program) glDeleteProgram(program);
        return false;
    }
    mirror.program = program;
    // Blocks and samplers bind where the stage's registers say (see the header).
    std::uint32_t lowestSampler = ~0u;
    for (const qvShaderResource& r : container.resources)
        if (r.type == QVD3D_SIT_SAMPLER) lowestSampler = std::min(lowestSampler, r.bindPoint);
    for (const qvShaderResource& r : container.resources) {
        if (r.type == QVD3D_SIT_CBUFFER) {
            GLuint block = glGetUniformBlockIndex(program, r.name.c_str());
            // "$Globals" is no GLSL name: a body declares that block as "Globals".
            if (block == GL_INVALID_INDEX && !r.name.empty() && r.name[0] == '$')
                block = glGetUniformBlockIndex(program, r.name.c_str() + 1);
            if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, stage * QVD3D11_CONSTANT_BUFFER_SLOTS + r.bindPoint);
        } else if (r.type == QVD3D_SIT_TEXTURE && r.bindPoint < kQvUnitsPerStage) {
            const GLint location = glGetUniformLocation(program, r.name.c_str());
            if (location < 0) continue;
            const std::uint32_t unit = stage * kQvUnitsPerStage + r.bindPoint;
            glProgramUniform1i(program, location, static_cast<GLint>(unit));
            bool ownSampler = false;
            for (const qvShaderResource& s : container.resources)
                ownSampler |= s.type == QVD3D_SIT_SAMPLER && s.bindPoint == r.bindPoint;
            mirror.textures.emplace_back(unit, ownSampler ? r.bindPoint : (lowestSampler == ~0u ? 0 : lowestSampler));
        }
    }
    m_impl->programs[shader->GetObjectId()] = std::move(mirror);
    return true;
}

namespace qvGLInternal {

// A reference on a device object for as long as work queued for the drawing thread needs it.
std::shared_ptr<qvD3D11DeviceChild> Hold(qvD3D11DeviceChild* object) {
    object->AddRef();
    return std::shared_ptr<qvD3D11DeviceChild>(object, [](qvD3D11DeviceChild* held) { held->Release(); });
}

}  // namespace qvGLInternal

void qvGLBackend::Impl::ClearColour(ThreadContext& thread, qvD3D11RenderTargetView* view, qvD3D11RenderTargetView* const* targets,
                                    qvD3D11DepthStencilView* depth, GLint drawBuffer, const float colour[4]) {
    qvD3D11Texture2D* texture = view->GetTexture();
    if (!Texture(texture)) return;
    thread.BindFramebuffer(Framebuffer(thread, targets, depth));
    // A clear writes every channel of the whole view, whatever the bound states say; the colour goes in
    // as given, as the recording clear writes it.
    glDisable(GL_SCISSOR_TEST);
    thread.SetSrgbWrites(false);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    thread.blend = thread.rasterizer = ~0u;
    glClearBufferfv(GL_COLOR, drawBuffer, colour);
    auto& mirror = textures[texture->GetObjectId()];
    qvD3D11ViewDesc d{};
    view->GetDesc(&d);
    for (std::uint32_t s = d.FirstArraySlice; s < d.FirstArraySlice + std::max(1u, d.ArraySize); ++s) {
        const std::uint32_t i = qvD3D11_CalcSubresource(d.MostDetailedMip, s, texture->m_desc.MipLevels);
        if (i < mirror.copies.size()) mirror.copies[i] = Copy::GpuNewer;
    }
}

void qvGLBackend::Impl::ClearDepthView(ThreadContext& thread, qvD3D11DepthStencilView* view, qvD3D11RenderTargetView* const* targets,
                                       std::uint32_t flags, float depth, std::uint8_t stencil) {
    qvD3D11Texture2D* texture = view->GetTexture();
    if (!Texture(texture)) return;
    thread.BindFramebuffer(Framebuffer(thread, targets, view));
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    thread.depthState = thread.rasterizer = ~0u;
    const float d = std::clamp(depth, 0.0f, 1.0f);
    const GLint s = stencil;
    auto& mirror = textures[texture->GetObjectId()];
    // A clear of depth or stencil alone keeps the other: what the CPU wrote to it goes up first (a
    // framebuffer found in the cache uploaded nothing).
    SyncToGpu(texture, mirror);
    const bool clearDepth = (flags & QVD3D11_CLEAR_DEPTH) != 0;
    const bool clearStencil = (flags & QVD3D11_CLEAR_STENCIL) != 0 && mirror.storage.stencil;
    if (clearDepth && clearStencil) glClearBufferfi(GL_DEPTH_STENCIL, 0, d, s);
    else if (clearDepth) glClearBufferfv(GL_DEPTH, 0, &d);
    else if (clearStencil) glClearBufferiv(GL_STENCIL, 0, &s);
    // The GL copy holds the clear: the CPU copy is brought back from it when something reads it.
    qvD3D11ViewDesc v{};
    view->GetDesc(&v);
    const std::uint32_t i = qvD3D11_CalcSubresource(v.MostDetailedMip, 0, texture->m_desc.MipLevels);
    if (i < mirror.copies.size()) mirror.copies[i] = Copy::GpuNewer;
}

bool qvGLBackend::ClearTarget(const qvD3D11DeviceContext& c, qvD3D11RenderTargetView* view, const float colour[4]) {
    qvD3D11Texture2D* texture = view->GetTexture();
    if (!texture) return false;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    // Before the first draw needs it, a texture has no GL copy: the CPU clear is all there is (a GPU-only
    // texture has no CPU copy: its GL copy is made for the clear).
    if (!texture->m_gpuOnly && !impl.textures.count(texture->GetObjectId())) return false;
    if (impl.Defers()) {
        // Off the drawing thread (a texture cleared where it is made): the drawing thread clears it alone,
        // paused or not (the clear makes the texture, it draws no frame).
        const std::array<float, 4> value{colour[0], colour[1], colour[2], colour[3]};
        impl.deferred.push_back([&impl, held = Hold(view), view, value](ThreadContext& thread) {
            qvD3D11RenderTargetView* alone[8] = {view};
            impl.ClearColour(thread, view, alone, nullptr, 0, value.data());
        });
        return true;
    }
    if (AreDrawsPaused()) return true;
    ThreadContext* thread = impl.Enter();
    if (!thread) return false;
    // A view among the bound targets is cleared through the framebuffer the next draws use: the
    // software rasteriser then clears in the same pass as it draws, instead of finishing a pass of its
    // own for the clear and loading the cleared pixels back for the draws.
    qvD3D11RenderTargetView* alone[8] = {view};
    if (const auto* at = std::find(std::begin(c.m_targets), std::end(c.m_targets), view); at != std::end(c.m_targets))
        impl.ClearColour(*thread, view, c.m_targets, c.m_depth, static_cast<GLint>(at - std::begin(c.m_targets)), colour);
    else
        impl.ClearColour(*thread, view, alone, nullptr, 0, colour);
    return true;
}

bool qvGLBackend::ClearDepth(const qvD3D11DeviceContext& c, qvD3D11DepthStencilView* view, std::uint32_t flags, float depth,
                             std::uint8_t stencil) {
    qvD3D11Texture2D* texture = view->GetTexture();
    if (!texture) return false;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    if (!texture->m_gpuOnly && !impl.textures.count(texture->GetObjectId())) return false;
    qvD3D11RenderTargetView* none[8] = {};
    if (impl.Defers()) {
        impl.deferred.push_back([&impl, held = Hold(view), view, flags, depth, stencil](ThreadContext& thread) {
            qvD3D11RenderTargetView* alone[8] = {};
            impl.ClearDepthView(thread, view, alone, flags, depth, stencil);
        });
        return true;
    }
    if (AreDrawsPaused()) return true;
    ThreadContext* thread = impl.Enter();
    if (!thread) return false;
    // The bound depth view is cleared through the draws' framebuffer, as ClearTarget says.
    impl.ClearDepthView(*thread, view, view == c.m_depth ? c.m_targets : none, flags, depth, stencil);
    return true;
}

std::uint64_t qvGL_GetTextureStorageBytes() { return g_textureStorage.load(std::memory_order_relaxed); }
std::uint64_t qvGL_GetBufferStorageBytes() { return g_bufferStorage.load(std::memory_order_relaxed); }

void qvGLBackend::QueueUpload(qvD3D11Texture2D* texture) {
    std::lock_guard<std::mutex> guard(m_impl->uploadLock);
    m_impl->uploads.push_back(texture);
}

void qvGLBackend::ForgetUpload(qvD3D11Texture2D* texture) {
    std::lock_guard<std::mutex> guard(m_impl->uploadLock);
    std::erase(m_impl->uploads, texture);
}

namespace qvGLInternal {

// glCopyImageSubData copies between storages of one kind and size class (colour with colour of the same
// texel size, block formats of the same block size, depth only with the same depth format).
bool CopiesOnGl(const qvGLFormat& a, std::uint32_t aFormat, const qvGLFormat& b, std::uint32_t bFormat) {
    if (a.depth || b.depth) return a.internalFormat == b.internalFormat;
    if (a.compressed != b.compressed) return false;
    if (a.compressed) return qvDXGI_BlockBytes(aFormat) == qvDXGI_BlockBytes(bFormat);
    return qvDXGI_BitsPerPixel(aFormat) == qvDXGI_BitsPerPixel(bFormat);
}

}  // namespace qvGLInternal

void qvGLBackend::Impl::CopyBox(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                                std::uint32_t y, qvD3D11Texture2D* source, std::uint32_t sourceSubresource, const qvD3D11Box& box) {
    TextureMirror* from = Texture(source);
    TextureMirror* to = from ? Texture(destination) : nullptr;
    if (!from || !to) return;
    SyncToGpu(source, *from);
    const auto& target = destination->m_subresources[destinationSubresource];
    // What the CPU wrote to the destination outside the box goes up first; a box that covers it all
    // replaces it.
    const bool whole = x == 0 && y == 0 && box.right - box.left >= target.width && box.bottom - box.top >= target.height;
    if (whole && !destination->m_gpuOnly) to->copies[destinationSubresource] = Copy::Sync;
    SyncToGpu(destination, *to);
    const std::uint32_t fromLevels = source->m_desc.MipLevels, toLevels = destination->m_desc.MipLevels;
    const auto w = static_cast<GLsizei>(box.right - box.left), h = static_cast<GLsizei>(box.bottom - box.top);
    if (CopiesOnGl(from->storage, source->m_desc.Format, to->storage, destination->m_desc.Format)) {
        glCopyImageSubData(from->name, from->target, static_cast<GLint>(sourceSubresource % fromLevels), static_cast<GLint>(box.left),
                           static_cast<GLint>(box.top), static_cast<GLint>(sourceSubresource / fromLevels), to->name, to->target,
                           static_cast<GLint>(destinationSubresource % toLevels), static_cast<GLint>(x), static_cast<GLint>(y),
                           static_cast<GLint>(destinationSubresource / toLevels), w, h, 1);
    } else {
        // Kinds GL does not copy between (a depth texture and a colour one of its family): through the CPU,
        // in the device's layout, for this copy only.
        const auto& sub = source->m_subresources[sourceSubresource];
        std::vector<std::uint8_t> bytes(sub.slicePitch);
        DownloadBytes(source, *from, sourceSubresource, bytes.data(), bytes.size());
        const std::uint32_t format = source->m_desc.Format;
        const std::uint32_t block = qvDXGI_IsBlockCompressed(format) ? 4 : 1;
        const std::uint32_t unit = block == 4 ? qvDXGI_BlockBytes(format) : std::max(1u, qvDXGI_BitsPerPixel(format) / 8);
        const qvD3D11Box into{x, y, 0, x + (box.right - box.left), y + (box.bottom - box.top), 1};
        WriteBox(destination, destinationSubresource, into,
                 bytes.data() + static_cast<std::size_t>(box.top / block) * sub.rowPitch + (box.left / block) * unit, sub.rowPitch);
    }
    // A staging destination brings the texels back when it is read.
    to->copies[destinationSubresource] = destination->m_gpuOnly ? Copy::Sync : Copy::GpuNewer;
}

void qvGLBackend::Impl::WriteBox(qvD3D11Texture2D* texture, std::uint32_t subresource, const qvD3D11Box& box,
                                 const std::uint8_t* bytes, std::uint32_t rowPitch) {
    TextureMirror* mirror = Texture(texture);
    if (!mirror) return;
    SyncToGpu(texture, *mirror);
    const qvD3D11Texture2DDesc& d = texture->m_desc;
    const auto level = static_cast<GLint>(subresource % d.MipLevels);
    const auto slice = static_cast<GLint>(subresource / d.MipLevels);
    const bool layered = mirror->target != GL_TEXTURE_2D;
    const auto w = static_cast<GLsizei>(box.right - box.left), h = static_cast<GLsizei>(box.bottom - box.top);
    std::uint32_t rowBytes = 0;
    qvDXGI_ComputePitch(d.Format, box.right - box.left, 1, &rowBytes, nullptr);
    const std::uint32_t rows = qvDXGI_RowCount(d.Format, box.bottom - box.top);
    if (mirror->storage.compressed) {
        // Block rows packed one after the other, as GL reads them.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(rowBytes) * rows);
        for (std::uint32_t row = 0; row < rows; ++row)
            std::memcpy(packed.data() + static_cast<std::size_t>(row) * rowBytes, bytes + static_cast<std::size_t>(row) * rowPitch, rowBytes);
        const auto size = static_cast<GLsizei>(packed.size());
        if (layered)
            glCompressedTextureSubImage3D(mirror->name, level, static_cast<GLint>(box.left), static_cast<GLint>(box.top), slice, w, h, 1,
                                          mirror->storage.internalFormat, size, packed.data());
        else
            glCompressedTextureSubImage2D(mirror->name, level, static_cast<GLint>(box.left), static_cast<GLint>(box.top), w, h,
                                          mirror->storage.internalFormat, size, packed.data());
        return;
    }
    const std::uint32_t bits = qvDXGI_BitsPerPixel(d.Format);
    std::vector<std::uint8_t> converted;
    if (mirror->storage.internalFormat == GL_DEPTH24_STENCIL8) {
        converted.assign(bytes, bytes + static_cast<std::size_t>(rowPitch) * (rows - 1) + rowBytes);
        for (std::uint32_t row = 0; row < rows; ++row)
            SwapDepthStencilWords(converted.data() + static_cast<std::size_t>(row) * rowPitch, rowBytes / 4, true);
        bytes = converted.data();
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bits >= 8 ? static_cast<GLint>(rowPitch * 8 / bits) : 0);
    if (layered)
        glTextureSubImage3D(mirror->name, level, static_cast<GLint>(box.left), static_cast<GLint>(box.top), slice, w, h, 1,
                            mirror->storage.format, mirror->storage.type, bytes);
    else
        glTextureSubImage2D(mirror->name, level, static_cast<GLint>(box.left), static_cast<GLint>(box.top), w, h,
                            mirror->storage.format, mirror->storage.type, bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

namespace qvGLInternal {

// The rows of a box of bytes laid out with rowPitch, kept for work queued for the drawing thread.
std::vector<std::uint8_t> BoxRows(std::uint32_t format, const qvD3D11Box& box, const std::uint8_t* bytes, std::uint32_t rowPitch) {
    std::uint32_t rowBytes = 0;
    qvDXGI_ComputePitch(format, box.right - box.left, 1, &rowBytes, nullptr);
    const std::uint32_t rows = qvDXGI_RowCount(format, box.bottom - box.top);
    return std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(rowPitch) * (rows - 1) + rowBytes);
}

}  // namespace qvGLInternal

bool qvGLBackend::CopyRegion(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                             std::uint32_t y, qvD3D11Texture2D* source, std::uint32_t sourceSubresource, const qvD3D11Box& box) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    if (impl.Defers() && destination->m_gpuOnly) {
        const auto found = impl.textures.find(source->GetObjectId());
        const bool sourceOnCpu = !source->m_gpuOnly && (found == impl.textures.end() ||
                                                         found->second.copies[sourceSubresource] != Copy::GpuNewer);
        if (sourceOnCpu) {
            // From the CPU's bytes as they are now (the source may be written again before the drawing
            // thread runs the copy).
            const auto& from = source->m_subresources[sourceSubresource];
            const std::uint32_t format = source->m_desc.Format;
            const std::uint32_t block = qvDXGI_IsBlockCompressed(format) ? 4 : 1;
            const std::uint32_t unit = block == 4 ? qvDXGI_BlockBytes(format) : std::max(1u, qvDXGI_BitsPerPixel(format) / 8);
            const std::uint8_t* first = from.bytes.data() + static_cast<std::size_t>(box.top / block) * from.rowPitch + (box.left / block) * unit;
            const qvD3D11Box into{x, y, 0, x + (box.right - box.left), y + (box.bottom - box.top), 1};
            impl.deferred.push_back([&impl, held = Hold(destination), destination, destinationSubresource, into,
                                     rows = BoxRows(format, box, first, from.rowPitch), pitch = from.rowPitch](ThreadContext&) {
                impl.WriteBox(destination, destinationSubresource, into, rows.data(), pitch);
            });
            return true;
        }
        if (source->m_gpuOnly) {
            impl.deferred.push_back([&impl, to = Hold(destination), from = Hold(source), destination, destinationSubresource, x, y,
                                     source, sourceSubresource, box](ThreadContext&) {
                impl.CopyBox(destination, destinationSubresource, x, y, source, sourceSubresource, box);
            });
            return true;
        }
    }
    // A result the caller reads back (a staging destination), or on the drawing thread: here and now.
    if (!impl.Enter()) return false;
    impl.CopyBox(destination, destinationSubresource, x, y, source, sourceSubresource, box);
    return true;
}

bool qvGLBackend::UpdateRegion(qvD3D11Texture2D* texture, std::uint32_t subresource, const qvD3D11Box& box, const void* data,
                               std::uint32_t rowPitch) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (impl.Defers()) {
        impl.deferred.push_back([&impl, held = Hold(texture), texture, subresource, box,
                                 rows = BoxRows(texture->m_desc.Format, box, bytes, rowPitch), rowPitch](ThreadContext&) {
            impl.WriteBox(texture, subresource, box, rows.data(), rowPitch);
        });
        return true;
    }
    if (!impl.Enter()) return false;
    impl.WriteBox(texture, subresource, box, bytes, rowPitch);
    return true;
}

bool qvGLBackend::ReadSubresource(qvD3D11Texture2D* texture, std::uint32_t subresource, std::vector<std::uint8_t>* bytes) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    if (!impl.Enter()) return false;
    TextureMirror* mirror = impl.Texture(texture);
    if (!mirror) return false;
    impl.SyncToGpu(texture, *mirror);
    bytes->resize(texture->m_subresources[subresource].slicePitch);
    impl.DownloadBytes(texture, *mirror, subresource, bytes->data(), bytes->size());
    return true;
}

bool qvGLBackend::ReadPendingBytes(qvD3D11Texture2D* texture, const std::function<void()>& read) {
    std::lock_guard<std::mutex> guard(m_impl->uploadLock);
    for (const auto& sub : texture->m_subresources)
        if (sub.bytes.size() < sub.slicePitch) return false;
    read();
    return true;
}

bool qvGLBackend::WriteSubresource(qvD3D11Texture2D* texture, std::uint32_t subresource, const std::uint8_t* bytes) {
    const auto& sub = texture->m_subresources[subresource];
    return UpdateRegion(texture, subresource, qvD3D11Box{0, 0, 0, sub.width, sub.height, 1}, bytes, sub.rowPitch);
}

void qvGLBackend::Finish() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (m_impl->Enter()) glFinish();
}

void qvGLBackend::PutTimestamp(std::uint32_t objectId) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ThreadContext* thread = m_impl->Enter();
    if (!thread) return;
    auto found = m_impl->timestamps.find(objectId);
    if (found != m_impl->timestamps.end() && found->second.context != thread->context) {
        m_impl->timestamps.erase(found);  // the old name stays with its own context
        found = m_impl->timestamps.end();
    }
    if (found == m_impl->timestamps.end()) {
        GLuint name = 0;
        glGenQueries(1, &name);
        if (!name) return;
        found = m_impl->timestamps.emplace(objectId, Impl::TimestampQuery{thread->context, name}).first;
    }
    glQueryCounter(found->second.name, GL_TIMESTAMP);
}

bool qvGLBackend::ReadTimestamp(std::uint32_t objectId, std::uint64_t* nanoseconds) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ThreadContext* thread = m_impl->Enter();
    const auto found = m_impl->timestamps.find(objectId);
    if (!thread || found == m_impl->timestamps.end() || found->second.context != thread->context) return false;
    GLint available = 0;
    glGetQueryObjectiv(found->second.name, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return false;
    GLuint64 value = 0;
    glGetQueryObjectui64v(found->second.name, GL_QUERY_RESULT, &value);
    if (nanoseconds) *nanoseconds = value;
    return true;
}

void qvGLBackend::Draw(const qvD3D11DeviceContext& c, const qvGLDrawCall& call) {
    if (AreDrawsPaused()) {
        m_impl->pausedDraws.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Impl& impl = *m_impl;
    qvD3D11Shader* vertex = c.m_stages[kQvD3D11StageVertex].shader;
    const auto programOf = [&impl](qvD3D11Shader* shader) -> const ProgramMirror* {
        if (!shader) return nullptr;
        auto found = impl.programs.find(shader->GetObjectId());
        return found == impl.programs.end() ? nullptr : &found->second;
    };
    const ProgramMirror* stages[kQvD3D11StageCount] = {programOf(vertex), programOf(c.m_stages[kQvD3D11StageGeometry].shader),
                                                       programOf(c.m_stages[kQvD3D11StagePixel].shader)};
    const bool anyTarget = c.m_depth || std::any_of(std::begin(c.m_targets), std::end(c.m_targets), [](auto* t) { return t; });
    bool runnable = anyTarget && stages[0] && stages[0]->program;
    for (std::uint32_t s = 1; s < kQvD3D11StageCount; ++s)
        if (c.m_stages[s].shader && (!stages[s] || !stages[s]->program)) runnable = false;
    ThreadContext* thread = runnable ? impl.Enter() : nullptr;
    if (!thread) {
        impl.skipped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    thread->BindFramebuffer(impl.Framebuffer(*thread, c.m_targets, c.m_depth));
    bool srgb = false;
    for (qvD3D11RenderTargetView* target : c.m_targets)
        if (target) {
            qvD3D11ViewDesc d{};
            target->GetDesc(&d);
            srgb |= qvDXGI_IsSRGB(d.Format);
        }
    thread->SetSrgbWrites(srgb);
    // The framebuffer is cached: what the CPU wrote to its targets since is uploaded here.
    for (qvD3D11View* view : {static_cast<qvD3D11View*>(c.m_targets[0]), static_cast<qvD3D11View*>(c.m_targets[1]),
                              static_cast<qvD3D11View*>(c.m_targets[2]), static_cast<qvD3D11View*>(c.m_targets[3]),
                              static_cast<qvD3D11View*>(c.m_targets[4]), static_cast<qvD3D11View*>(c.m_targets[5]),
                              static_cast<qvD3D11View*>(c.m_targets[6]), static_cast<qvD3D11View*>(c.m_targets[7]),
                              static_cast<qvD3D11View*>(c.m_depth)})
        if (qvD3D11Texture2D* texture = view ? view->GetTexture() : nullptr)
            if (auto found = impl.textures.find(texture->GetObjectId()); found != impl.textures.end())
                impl.SyncToGpu(texture, found->second);
    const qvD3D11Viewport& v = c.m_viewport;
    const float viewport[6] = {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth};
    if (!std::equal(std::begin(viewport), std::end(viewport), thread->viewport)) {
        std::copy(std::begin(viewport), std::end(viewport), thread->viewport);
        glViewportIndexedf(0, v.TopLeftX, v.TopLeftY, v.Width, v.Height);
        glDepthRangef(v.MinDepth, v.MaxDepth);
    }
    const std::int32_t scissor[4] = {c.m_scissor.left, c.m_scissor.top, std::max(0, c.m_scissor.right - c.m_scissor.left),
                                     std::max(0, c.m_scissor.bottom - c.m_scissor.top)};
    if (!std::equal(std::begin(scissor), std::end(scissor), thread->scissor)) {
        std::copy(std::begin(scissor), std::end(scissor), thread->scissor);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
    impl.ApplyStates(*thread, c);

    const auto pipelineKey = std::make_tuple(vertex->GetObjectId(),
                                             c.m_stages[kQvD3D11StageGeometry].shader ? c.m_stages[kQvD3D11StageGeometry].shader->GetObjectId() : 0u,
                                             c.m_stages[kQvD3D11StagePixel].shader ? c.m_stages[kQvD3D11StagePixel].shader->GetObjectId() : 0u);
    GLuint pipeline = 0;
    if (auto found = thread->pipelines.find(pipelineKey); found != thread->pipelines.end()) {
        pipeline = found->second;
    } else {
        if (thread->pipelines.size() >= kMostCachedContainers) {
            for (auto& [k, p] : thread->pipelines) glDeleteProgramPipelines(1, &p);
            thread->pipelines.clear();
            thread->ForgetBindings();
        }
        glCreateProgramPipelines(1, &pipeline);
        static constexpr GLbitfield kBits[] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
        for (std::uint32_t s = 0; s < kQvD3D11StageCount; ++s)
            if (stages[s]) glUseProgramStages(pipeline, kBits[s], stages[s]->program);
        thread->pipelines.emplace(pipelineKey, pipeline);
    }
    if (pipeline != thread->pipeline) {
        thread->pipeline = pipeline;
        glBindProgramPipeline(pipeline);
    }

    for (std::uint32_t s = 0; s < kQvD3D11StageCount; ++s) {
        if (!stages[s]) continue;
        const auto& stage = c.m_stages[s];
        for (std::uint32_t b = 0; b < QVD3D11_CONSTANT_BUFFER_SLOTS; ++b)
            if (stage.constantBuffers[b]) {
                const GLuint name = impl.Buffer(stage.constantBuffers[b]);
                GLuint& bound = thread->uniformBuffers[s * QVD3D11_CONSTANT_BUFFER_SLOTS + b];
                if (bound != name) {
                    bound = name;
                    glBindBufferBase(GL_UNIFORM_BUFFER, s * QVD3D11_CONSTANT_BUFFER_SLOTS + b, name);
                }
            }
        for (const auto& [unit, samplerSlot] : stages[s]->textures) {
            const std::uint32_t slot = unit - s * kQvUnitsPerStage;
            qvD3D11ShaderResourceView* view = stage.resources[slot];
            glBindTextureUnit(unit, view ? impl.View(view, false) : 0);
            qvD3D11SamplerState* sampler = stage.samplers[samplerSlot];
            glBindSampler(unit, sampler ? impl.Sampler(sampler) : 0);
        }
    }

    const GLuint array = impl.VertexArray(*thread, c.m_inputLayout, vertex);
    if (array != thread->array) {
        // Buffer bindings belong to the vertex array: another array has its own.
        thread->array = array;
        thread->elements = ~0u;
        std::fill(std::begin(thread->vertexBuffers), std::end(thread->vertexBuffers), ThreadContext::VertexBinding{~0u, 0, 0});
        glBindVertexArray(array);
    }
    for (std::uint32_t slot = 0; slot < QVD3D11_VERTEX_BUFFER_SLOTS; ++slot)
        if (qvD3D11Buffer* buffer = c.m_vertexBuffers[slot]) {
            // What the draw reads of the slot: its vertices or instances, all of it under indices.
            const std::size_t offset = c.m_vertexOffsets[slot], stride = c.m_vertexStrides[slot];
            std::size_t from = 0, to = buffer->m_bytes.size();
            bool perInstance = false;
            if (c.m_inputLayout)
                for (std::uint32_t e = 0; e < c.m_inputLayout->GetElementCount(); ++e) {
                    const qvD3D11InputElementDesc& element = c.m_inputLayout->GetElement(e);
                    if (element.InputSlot == slot) perInstance = element.InputSlotClass == QVD3D11_INPUT_PER_INSTANCE_DATA;
                }
            if (stride && perInstance) {
                from = offset + std::size_t{call.firstInstance} * stride;
                to = from + std::size_t{call.instances} * stride;
            } else if (stride && call.kind == qvGLDrawCall::kArrays) {
                from = offset + std::size_t{call.first} * stride;
                to = from + std::size_t{call.count} * stride;
            }
            const ThreadContext::VertexBinding binding{impl.VertexBuffer(buffer, from, to), c.m_vertexOffsets[slot], c.m_vertexStrides[slot]};
            ThreadContext::VertexBinding& bound = thread->vertexBuffers[slot];
            if (bound.buffer == binding.buffer && bound.offset == binding.offset && bound.stride == binding.stride) continue;
            bound = binding;
            glVertexArrayVertexBuffer(array, slot, binding.buffer, static_cast<GLintptr>(binding.offset),
                                      static_cast<GLsizei>(binding.stride));
        }
    const GLenum mode = Topology(c.m_topology);
    if (call.kind == qvGLDrawCall::kIndexed) {
        if (!c.m_indexBuffer) {
            impl.skipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (const GLuint elements = impl.Buffer(c.m_indexBuffer); elements != thread->elements) {
            thread->elements = elements;
            glVertexArrayElementBuffer(array, elements);
        }
        const bool wide = c.m_indexFormat == QVDXGI_FORMAT_R32_UINT;
        const std::uintptr_t offset = c.m_indexOffset + static_cast<std::uintptr_t>(call.first) * (wide ? 4u : 2u);
        const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        const auto* at = reinterpret_cast<const void*>(offset);
        // The plain call where no instancing is asked for: drivers take their shortest path for it.
        if (call.instances == 1 && call.firstInstance == 0)
            glDrawElementsBaseVertex(mode, static_cast<GLsizei>(call.count), type, at, call.baseVertex);
        else
            glDrawElementsInstancedBaseVertexBaseInstance(mode, static_cast<GLsizei>(call.count), type, at,
                                                          static_cast<GLsizei>(call.instances), call.baseVertex, call.firstInstance);
    } else {
        glDrawArraysInstancedBaseInstance(mode, static_cast<GLint>(call.first), static_cast<GLsizei>(call.count),
                                          static_cast<GLsizei>(call.instances), call.firstInstance);
    }
    impl.MarkTargetsWritten(c);
    impl.draws.fetch_add(1, std::memory_order_relaxed);
}
