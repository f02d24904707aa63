// The drawing back end of the render device: the device's work executed on OpenGL 4.5 core through EGL.
//
// The device (qvD3D_Device.h) stays what it is: it creates, validates, reference-counts and records every
// object and call, and keeps every resource's bytes in CPU memory. This back end sits behind it and mirrors
// what draws need into GL objects, made when a draw first needs them:
//   textures  -> immutable GL textures (2D, 2D array, cube, cube array); typeless families stored as one of
//                their members, so views can reinterpret them (GL texture views)
//   views     -> GL texture views (shader resources) or attachments of a cached framebuffer (targets)
//   buffers   -> GL buffers; constant buffers bind as uniform blocks
//   states    -> applied at each draw; samplers -> GL sampler objects
//   shaders   -> separable GL programs compiled from the GLSL body the shader container carries beside its
//                reflection, linked per draw through a cached program pipeline
//   layouts   -> vertex-array objects per (layout, vertex program)
// Clip space is set to Direct3D's (upper-left origin, depth 0..1), so texture rows, viewports, scissors and
// read-backs need no flip.
//
// CPU and GPU copies. Each mirrored subresource is in sync, newer on the CPU (a map, update, copy or a
// clear GL could not follow) or newer on the GPU (a draw wrote it). The device calls PullToCpu before it
// reads or partly writes a resource's bytes and MarkCpuWritten after it wrote them; draws upload what is
// newer on the CPU first. So the recording back end's byte-exact behaviour holds on this one too.
// A GPU-only texture (qvD3D11Texture2D::IsGpuOnly) has no CPU copy to keep in step: its bytes, when it
// was made with some, go up at the back end's next call (QueueUpload) and are given back; made without,
// its GL copy starts zero-filled; its copies, updates and read-backs run here (CopyRegion, UpdateRegion,
// ReadSubresource, WriteSubresource).
//
// Bindings the shaders see. Per stage s (vertex 0, geometry 1, pixel 2): constant buffer register bN binds
// at uniform-block point s*14+N; texture register tN at texture unit s*16+N, sampled with the sampler at
// register sN of the stage when the program declares one there, else with its lowest sampler. The GLSL body
// names its blocks and samplers as the reflection does; its vertex inputs take locations in the order of the
// input signature; stage outputs and inputs match by explicit location.
//
// Threads: one lock guards every GL call. A thread that calls in gets its own context, sharing objects with
// the others (framebuffers, vertex arrays and pipelines are per context and cached per thread). Only the
// immediate context executes; deferred contexts record as before. The thread that makes the back end is
// the one that draws: the GPU-only work other threads ask for without needing a result (a loaded
// texture's copies and updates, clears) is queued for it and runs, in order, at its next call, so GL is
// worked from one context and a loader thread makes none of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class qvD3D11DeviceChild;
class qvD3D11Resource;
class qvD3D11Texture2D;
class qvD3D11Shader;
struct qvD3D11Box;
class qvD3D11DeviceContext;
class qvD3D11RenderTargetView;
class qvD3D11DepthStencilView;
struct qvShaderContainer;

// The back ends a device can run on.
enum class qvD3D11Backend : std::uint32_t {
    Record = 0,  // validate and record only; nothing is drawn
    GL = 1,      // the same, and every draw executed on OpenGL
};

// The back end devices made from now on ask for: "record", "gl" or "auto" (gl when an EGL display opens).
// False, and nothing changed, for any other name. Before any call the request is the QV_RENDER_BACKEND
// environment variable's value, else "record", so test processes record unless asked otherwise.
bool qvD3D11_RequestBackend(const char* name);
std::string qvD3D11_GetBackendRequest();
// Why the last device that asked for "gl" (or "auto") got "record": one line, empty when it got "gl".
std::string qvD3D11_GetBackendFallbackReason();
// Whether an EGL display with an OpenGL 4.5 core context can be opened here (tried once per process); the
// reason in why when not.
bool qvGL_IsAvailable(std::string* why);
// The bytes of GL storage every drawing back end holds now: its textures' and its buffers'.
std::uint64_t qvGL_GetTextureStorageBytes();
std::uint64_t qvGL_GetBufferStorageBytes();

// Where the layer's one-line reports go (a shader body that does not compile): the engine's log once
// start-up sets it, standard error before. Any thread.
using qvD3D11MessageHook = void (*)(const char* line);
void qvD3D11_SetMessageHook(qvD3D11MessageHook hook);
void qvD3D11_Report(const std::string& line);

// What one draw call asks for.
struct qvGLDrawCall {
    enum Kind : std::uint32_t { kArrays, kIndexed } kind = kArrays;
    std::uint32_t count = 0;
    std::uint32_t instances = 1;
    std::uint32_t first = 0;  // first vertex or first index
    std::int32_t baseVertex = 0;
    std::uint32_t firstInstance = 0;
};

class qvGLBackend {
public:
    // A back end on its own GL context; null with the reason in why when EGL or the context fails.
    static std::unique_ptr<qvGLBackend> Create(std::string* why);
    ~qvGLBackend();
    qvGLBackend(const qvGLBackend&) = delete;
    qvGLBackend& operator=(const qvGLBackend&) = delete;

    // The GL renderer's name ("llvmpipe ..."), for the start-up log.
    const std::string& RendererName() const;

    // An object of the device died: its GL mirrors go at the next GL call. Any thread.
    void Forget(std::uint32_t objectId);
    // Before the CPU reads (or partly overwrites) the resource's bytes: brings back what draws wrote.
    void PullToCpu(qvD3D11Resource* resource);
    // After the CPU wrote the resource's bytes (subresource -1: all of them).
    void MarkCpuWritten(qvD3D11Resource* resource, std::int32_t subresource);
    // Compiles the shader's GLSL body. True without a body (such a shader records; draws with it are
    // skipped and counted); false, with the compiler's log in error, when the body does not compile.
    bool CompileShader(qvD3D11Shader* shader, const qvShaderContainer& container, std::string* error);
    // Clears on the GL side once the texture has a GL copy: true then, and the CPU copy is left as it was
    // (marked older: it is brought back when read); false when only the CPU copy can take the clear. The
    // context (its lock held by the caller) says what is bound: a bound view is cleared through the
    // framebuffer the draws use.
    bool ClearTarget(const qvD3D11DeviceContext& context, qvD3D11RenderTargetView* view, const float colour[4]);
    bool ClearDepth(const qvD3D11DeviceContext& context, qvD3D11DepthStencilView* view, std::uint32_t flags, float depth,
                    std::uint8_t stencil);
    // Executes a draw with the context's bound state; the context's lock is held by the caller.
    void Draw(const qvD3D11DeviceContext& context, const qvGLDrawCall& call);
    // Waits until GL has finished everything issued.
    void Finish();
    // Puts a GL timestamp query for the object after the commands issued so far (the calling thread's GL
    // context). ReadTimestamp: true with the GPU clock in nanoseconds once GL has it; false while it is
    // pending, never put, or put from another thread's context (GL queries are not shared).
    void PutTimestamp(std::uint32_t objectId);
    bool ReadTimestamp(std::uint32_t objectId, std::uint64_t* nanoseconds);

    // A GPU-only texture made with data: its bytes go up to GL at the next call and are given back. The
    // texture's destructor calls ForgetUpload (any thread) before its bytes go.
    void QueueUpload(qvD3D11Texture2D* texture);
    void ForgetUpload(qvD3D11Texture2D* texture);
    // A box of one subresource copied to (x, y) of another on GL, at least one of the two GPU-only (the
    // caller has checked the box against both); a staging destination takes the texels when it is read.
    // False when GL cannot hold one of the textures.
    bool CopyRegion(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x, std::uint32_t y,
                    qvD3D11Texture2D* source, std::uint32_t sourceSubresource, const qvD3D11Box& box);
    // Rows of rowPitch bytes written into a box of a GPU-only texture's subresource (checked by the caller).
    bool UpdateRegion(qvD3D11Texture2D* texture, std::uint32_t subresource, const qvD3D11Box& box, const void* data,
                      std::uint32_t rowPitch);
    // A GPU-only texture's subresource in the device's layout (its row and slice pitch), read from GL; the
    // whole subresource written back. False when GL cannot hold the texture.
    bool ReadSubresource(qvD3D11Texture2D* texture, std::uint32_t subresource, std::vector<std::uint8_t>* bytes);
    bool WriteSubresource(qvD3D11Texture2D* texture, std::uint32_t subresource, const std::uint8_t* bytes);
    // Runs read while a GPU-only texture still holds every byte it was made with (its upload not run yet),
    // so that they can be read on the CPU; false, read not run, once they went up.
    bool ReadPendingBytes(qvD3D11Texture2D* texture, const std::function<void()>& read);

    // For a benchmark or a test that draws with GL calls of its own beside the device's: runs work on this
    // back end's context (the calling thread's), under its lock, and forgets afterwards what the back end
    // had bound, so that its next draw binds everything again. The GL name of what a device object is
    // here (a texture, a shader-resource or render-target view (a texture view), a buffer, a sampler, a
    // shader's program), made when missing;
    // 0 for other objects. Both only inside such work.
    void RunOnContext(const std::function<void()>& work);
    std::uint32_t GetGLName(qvD3D11DeviceChild* object);

    // The GL contexts made so far (one per thread that has called GL here).
    std::uint32_t GetContextCount() const;

    // Draws executed, and draws skipped (no target, or a program without a body).
    std::uint64_t GetDrawCount() const;
    std::uint64_t GetSkippedDrawCount() const;

    // A frame nobody will see (a headless run keeps only some frames): while paused, draws and clears do
    // nothing (a clear reports itself done, so the device does not clear the CPU copy either) and nothing
    // is brought back to the CPU (a read sees what the CPU copy last held). Resources, uploads and copies
    // carry on, so the first frame drawn again starts from the same objects. Any thread.
    void SetDrawsPaused(bool paused);
    bool AreDrawsPaused() const;
    // Draws that a pause left out.
    std::uint64_t GetPausedDrawCount() const;

private:
    struct Impl;
    explicit qvGLBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
