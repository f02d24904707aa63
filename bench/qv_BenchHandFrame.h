#pragma once
// The race frame drawn by a hand-written OpenGL 4.5 program beside the engine's, for the race frame's
// benchmark: the same work as one frame the engine drew, drawn again pass by pass with GL calls written
// here, so that the two take the same time only when the engine adds nothing to the work itself.
//
// The same work: one frame of the sample race as the render device ran it (its recording,
// qvD3D11RecordedCall, with the engine's pass markers): the same meshes (the engine's vertex and index
// buffers), the same textures and samplers, the same compiled shader programs, the blocks those read as
// they were at each draw, each draw's states, targets, viewport and clears. It runs on the drawing back
// end's own GL context (qvGLBackend::RunOnContext), so the two sides share every GL object, and it draws
// into the engine's own targets, which the engine's next frame draws again anyway.
//
// What the peer does its own way, as a program written by hand for this frame would: its pipelines and
// vertex arrays made once; every block of the frame in one uniform buffer written once a frame with one
// call, and the frame's dynamic vertices in one vertex buffer the same way; a framebuffer per target set
// made once; each GL state set only where it changes from the draw before; a clear through the
// framebuffer the next draws use; no copies and no read-back but the present's (the back buffer read for
// the window, as the engine's swap chain reads it).
//
// Frame(timed): with timed, each pass is bracketed as the engine's pass timer brackets its own when it
// finishes each pass (what came before finished, then the clock) and its time added to its counter: the
// split by pass measured the same way on both sides.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include <strings.h>

#include "engine/graphics/device/qv_PassTimer.h"
#include "qv_BenchHandOperation.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "platform/d3d11/qvGL_Formats.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/win32/qvWin_WindowSystem.h"

namespace qv_bench {

class HandFrame {
public:
    // The engine's passes, then the work outside every pass.
    static constexpr int kPassCount = QV::Graphics::kRenderPassCount + 1;
    static constexpr int kOtherPass = kHandOtherPass;
    static const char* PassName(int pass) { return pass == kOtherPass ? "other" : QV::Graphics::kRenderPassNames[pass]; }

    // The frame's draws made from the recording (on the back end's context), in place of those of an
    // earlier recording; false, with why, when it holds no draw or names what GL cannot hold.
    bool Build(qvGLBackend& gl, const std::vector<qvD3D11RecordedCall>& calls, qvWinHWND window, std::string* why) {
        m_gl = &gl;
        m_window = window;
        bool built = false;
        gl.RunOnContext([&] { built = BuildOnContext(calls, why); });
        return built;
    }

    // One frame; with timed, each pass finished and its wall time added to seconds[pass].
    void Frame(bool timed, std::array<double, kPassCount>* seconds) {
        m_gl->RunOnContext([&] { FrameOnContext(timed, seconds); });
    }

    // The back buffer as the last frame presented it (its bytes, width, height, row pitch; BGRA or RGBA).
    const std::vector<std::uint8_t>& Presented() const { return m_presented; }
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    bool PresentedBgra() const { return m_bgra; }

    // The back buffer's bytes now, read on the back end's context (for the engine's side of the check).
    std::vector<std::uint8_t> ReadBackBuffer() {
        std::vector<std::uint8_t> bytes;
        m_gl->RunOnContext([&] { ReadBack(&bytes); });
        return bytes;
    }

    std::size_t DrawCount() const { return m_draws; }
    std::size_t OperationCount() const { return m_ops.size(); }

    ~HandFrame() {
        if (!m_gl) return;
        m_gl->RunOnContext([&] {
            for (auto& [key, name] : m_pipelines) glDeleteProgramPipelines(1, &name);
            for (auto& [key, name] : m_arrays) glDeleteVertexArrays(1, &name);
            for (auto& [key, name] : m_framebuffers) glDeleteFramebuffers(1, &name);
            if (m_blockBuffer) glDeleteBuffers(1, &m_blockBuffer);
            if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
        });
    }

private:
    using Held = qvD3D11RecordedCall::Held;
    using Operation = HandOperation;

    struct Blend {
        qvD3D11BlendDesc desc{};
        bool operator==(const Blend& o) const { return std::memcmp(&desc, &o.desc, sizeof desc) == 0; }
    };

    static bool Fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return false;
    }

    GLuint Name(const Held& object) { return object ? m_gl->GetGLName(object.get()) : 0; }

    static const qvShaderContainer* Container(const Held& shader, std::map<const void*, qvShaderContainer>& cache) {
        if (!shader) return nullptr;
        auto found = cache.find(shader.get());
        if (found != cache.end()) return &found->second;
        const auto& code = static_cast<qvD3D11Shader*>(shader.get())->GetBytecode();
        qvShaderContainer container;
        if (!qvD3D11_ReadShaderContainer(code.data(), code.size(), &container)) return nullptr;
        return &cache.emplace(shader.get(), std::move(container)).first->second;
    }

    // The vertex array of a layout read by a vertex program: each input of the program's signature reads
    // the layout's element of its semantic, at the input's place in the signature.
    GLuint Array(const Held& layoutHeld, const Held& shader, const qvShaderContainer* vertex) {
        auto* layout = static_cast<qvD3D11InputLayout*>(layoutHeld.get());
        // By the objects' numbers, which the device never gives twice (addresses come back after a release).
        const auto key = std::make_pair(layout ? layout->GetObjectId() : 0u, shader ? shader->GetObjectId() : 0u);
        if (auto found = m_arrays.find(key); found != m_arrays.end()) return found->second;
        GLuint array = 0;
        glCreateVertexArrays(1, &array);
        if (layout && vertex) {
            std::vector<std::uint32_t> offsets;
            std::uint32_t appended[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
            for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i) {
                const qvD3D11InputElementDesc& e = layout->GetElement(i);
                const std::uint32_t offset = e.AlignedByteOffset == ~0u ? appended[e.InputSlot] : e.AlignedByteOffset;
                appended[e.InputSlot] = offset + qvDXGI_BitsPerPixel(e.Format) / 8;
                offsets.push_back(offset);
            }
            GLuint location = 0;
            for (const qvShaderInput& input : vertex->inputs) {
                const GLuint at = location++;
                if (strncasecmp(input.semantic.c_str(), "SV_", 3) == 0) continue;
                for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i) {
                    const qvD3D11InputElementDesc& e = layout->GetElement(i);
                    if (e.SemanticIndex != input.index || strcasecmp(e.SemanticName, input.semantic.c_str()) != 0) continue;
                    const qvGLVertexFormat f = qvGL_VertexFormat(e.Format);
                    if (!f.size) break;
                    glEnableVertexArrayAttrib(array, at);
                    if (f.integer) glVertexArrayAttribIFormat(array, at, f.size, f.type, offsets[i]);
                    else glVertexArrayAttribFormat(array, at, f.size, f.type, f.normalized ? GL_TRUE : GL_FALSE, offsets[i]);
                    glVertexArrayAttribBinding(array, at, e.InputSlot);
                    glVertexArrayBindingDivisor(array, e.InputSlot,
                                                e.InputSlotClass == QVD3D11_INPUT_PER_INSTANCE_DATA ? std::max(1u, e.InstanceDataStepRate) : 0);
                    break;
                }
            }
        }
        m_arrays.emplace(key, array);
        return array;
    }

    // A framebuffer of the target views: a level of a texture in its own format attached directly, any
    // other view through its texture view.
    GLuint Framebuffer(const Held (&targets)[8], const Held& depth, bool* srgb) {
        std::array<std::uint32_t, 9> key{};
        for (int i = 0; i < 8; ++i) key[static_cast<std::size_t>(i)] = targets[i] ? targets[i]->GetObjectId() : 0u;
        key[8] = depth ? depth->GetObjectId() : 0u;
        *srgb = false;
        for (const Held& target : targets)
            if (target) {
                qvD3D11ViewDesc d{};
                static_cast<qvD3D11View*>(target.get())->GetDesc(&d);
                *srgb |= qvDXGI_IsSRGB(d.Format);
            }
        if (auto found = m_framebuffers.find(key); found != m_framebuffers.end()) return found->second;
        GLuint framebuffer = 0;
        glCreateFramebuffers(1, &framebuffer);
        GLenum buffers[8];
        GLsizei count = 0;
        for (GLenum i = 0; i < 8; ++i) {
            buffers[i] = GL_NONE;
            auto* view = static_cast<qvD3D11View*>(targets[i].get());
            if (!view) continue;
            qvD3D11Texture2D* texture = view->GetTexture();
            qvD3D11ViewDesc d{};
            view->GetDesc(&d);
            qvD3D11Texture2DDesc t{};
            texture->GetDesc(&t);
            const qvGLFormat storage = qvGL_TextureFormat(t.Format, t.BindFlags);
            const bool plain = t.ArraySize == 1 && qvGL_ViewFormat(d.Format, storage).internalFormat == storage.internalFormat;
            if (plain)
                glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, m_gl->GetGLName(texture), static_cast<GLint>(d.MostDetailedMip));
            else
                glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0 + i, m_gl->GetGLName(view), 0, 0);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            count = static_cast<GLsizei>(i + 1);
        }
        glNamedFramebufferDrawBuffers(framebuffer, std::max<GLsizei>(count, 1), buffers);
        if (auto* view = static_cast<qvD3D11View*>(depth.get())) {
            qvD3D11Texture2D* texture = view->GetTexture();
            qvD3D11ViewDesc d{};
            view->GetDesc(&d);
            qvD3D11Texture2DDesc t{};
            texture->GetDesc(&t);
            const qvGLFormat storage = qvGL_TextureFormat(t.Format, t.BindFlags);
            const GLenum attachment = storage.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            if (t.ArraySize == 1)
                glNamedFramebufferTexture(framebuffer, attachment, m_gl->GetGLName(texture), static_cast<GLint>(d.MostDetailedMip));
            else
                glNamedFramebufferTextureLayer(framebuffer, attachment, m_gl->GetGLName(texture), static_cast<GLint>(d.MostDetailedMip),
                                               static_cast<GLint>(d.FirstArraySlice));
        }
        m_framebuffers.emplace(key, framebuffer);
        return framebuffer;
    }

    // Bytes appended to one of the frame's buffers at an offset aligned as binding ranges must be; a run of
    // the same bytes as the last ones appended is the same range.
    static GLintptr Append(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& bytes, std::size_t alignment,
                           std::vector<std::uint8_t>* last, GLintptr* lastAt) {
        if (last && *last == bytes && *lastAt >= 0) return *lastAt;
        const std::size_t at = (into.size() + alignment - 1) / alignment * alignment;
        into.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
        if (last) {
            *last = bytes;
            *lastAt = static_cast<GLintptr>(at);
        }
        return static_cast<GLintptr>(at);
    }

    static GLenum Topology(std::uint32_t topology) {
        switch (topology) {
            case 1: return GL_POINTS;
            case 2: return GL_LINES;
            case 3: return GL_LINE_STRIP;
            case 5: return GL_TRIANGLE_STRIP;
            default: return GL_TRIANGLES;
        }
    }

    bool BuildOnContext(const std::vector<qvD3D11RecordedCall>& calls, std::string* why) {
        // A frame built again keeps its pipelines, vertex arrays and framebuffers.
        m_ops.clear();
        m_clearViews.clear();
        m_draws = 0;
        m_blockBytes.clear();
        m_vertexBytes.clear();
        m_backBuffer.reset();
        if (m_blockBuffer) glDeleteBuffers(1, &m_blockBuffer);
        if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
        m_blockBuffer = m_vertexBuffer = 0;
        GLint alignment = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        std::map<const void*, qvShaderContainer> containers;
        // The bytes each buffer's binding took last, and where they went: a block drawn again unchanged
        // reads the same range.
        struct LastBytes {
            std::vector<std::uint8_t> bytes;
            GLintptr at = -1;
        };
        std::map<std::pair<const void*, std::uint32_t>, LastBytes> lastBlock;
        std::vector<int> passes;
        bool bracket = true;
        for (const qvD3D11RecordedCall& call : calls) {
            const int pass = passes.empty() ? kOtherPass : passes.back();
            if (call.kind == qvD3D11RecordedCall::Kind::Marker) {
                const int which = static_cast<int>(call.marker & 0xFF);
                if (call.marker & QV::Graphics::kPassMarkerBegin) passes.push_back(which);
                else if (!passes.empty()) passes.pop_back();
                bracket = true;
                continue;
            }
            Operation op;
            op.pass = pass;
            op.opensBracket = bracket;
            bracket = false;
            if (call.kind == qvD3D11RecordedCall::Kind::ClearTarget || call.kind == qvD3D11RecordedCall::Kind::ClearDepth) {
                op.kind = call.kind == qvD3D11RecordedCall::Kind::ClearTarget ? Operation::kClearColour : Operation::kClearDepth;
                std::copy(std::begin(call.clear), std::end(call.clear), op.clear);
                op.clearFlags = call.clearFlags;
                op.stencil = call.clearStencil;
                m_clearViews.push_back(call.cleared);
                m_ops.push_back(std::move(op));
                continue;
            }
            ++m_draws;
            op.framebuffer = Framebuffer(call.targets, call.depth, &op.srgb);
            // The back buffer: the target of the 2D pass's draws, which the present reads.
            if (pass == static_cast<int>(QV::Graphics::RenderPass::TwoD) && call.targets[0]) m_backBuffer = call.targets[0];
            const qvShaderContainer* stages[kQvD3D11StageCount];
            GLuint programs[kQvD3D11StageCount];
            for (std::uint32_t s = 0; s < kQvD3D11StageCount; ++s) {
                stages[s] = Container(call.shaders[s], containers);
                programs[s] = Name(call.shaders[s]);
            }
            const auto pipelineKey = std::make_tuple(programs[0], programs[1], programs[2]);
            if (auto found = m_pipelines.find(pipelineKey); found != m_pipelines.end()) {
                op.pipeline = found->second;
            } else {
                glCreateProgramPipelines(1, &op.pipeline);
                static constexpr GLbitfield kBits[] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
                for (std::uint32_t s = 0; s < kQvD3D11StageCount; ++s)
                    if (programs[s]) glUseProgramStages(op.pipeline, kBits[s], programs[s]);
                m_pipelines.emplace(pipelineKey, op.pipeline);
            }
            op.array = Array(call.layout, call.shaders[0], stages[0]);
            // Blocks at the stage's binding points; textures at its units, each with the sampler of its own
            // register when the program declares one there, else its lowest.
            for (const auto& block : call.blocks) {
                if (!stages[block.stage]) continue;
                LastBytes& last = lastBlock[{block.buffer.get(), block.stage * QVD3D11_CONSTANT_BUFFER_SLOTS + block.slot}];
                const GLintptr at = Append(m_blockBytes, block.bytes, static_cast<std::size_t>(alignment), &last.bytes, &last.at);
                op.blocks.emplace_back(block.stage * QVD3D11_CONSTANT_BUFFER_SLOTS + block.slot, at,
                                       static_cast<GLsizeiptr>(block.bytes.size()));
            }
            for (std::uint32_t s = 0; s < kQvD3D11StageCount; ++s) {
                if (!stages[s]) continue;
                std::uint32_t lowest = ~0u;
                for (const qvShaderResource& r : stages[s]->resources)
                    if (r.type == QVD3D_SIT_SAMPLER) lowest = std::min(lowest, r.bindPoint);
                for (const qvShaderResource& r : stages[s]->resources) {
                    if (r.type != QVD3D_SIT_TEXTURE || r.bindPoint >= 16) continue;
                    bool own = false;
                    for (const qvShaderResource& sampler : stages[s]->resources)
                        own |= sampler.type == QVD3D_SIT_SAMPLER && sampler.bindPoint == r.bindPoint;
                    const std::uint32_t samplerSlot = own ? r.bindPoint : (lowest == ~0u ? 0 : lowest);
                    GLuint texture = 0, sampler = 0;
                    for (const auto& bound : call.resources)
                        if (bound.stage == s && bound.slot == r.bindPoint) texture = Name(bound.object);
                    for (const auto& bound : call.samplers)
                        if (bound.stage == s && bound.slot == samplerSlot) sampler = Name(bound.object);
                    op.textures.emplace_back(s * 16 + r.bindPoint, texture, sampler);
                }
            }
            op.call = call.draw;
            for (const auto& vertices : call.vertices) {
                GLuint buffer = 0;  // 0: the frame's own vertex buffer (filled in below)
                GLintptr offset = vertices.offset;
                if (!vertices.bytes.empty()) {
                    // The frame's copy of the dynamic vertices the draw reads: a copy of the vertices' range
                    // starts at the draw's first vertex, a whole copy at the buffer's start.
                    const GLintptr at = Append(m_vertexBytes, vertices.bytes, 16, nullptr, nullptr);
                    const bool range = vertices.copiedFrom != 0 || (call.draw.kind == qvGLDrawCall::kArrays && call.draw.instances == 1);
                    offset = range ? at : at + static_cast<GLintptr>(vertices.offset);
                    if (range) op.call.first = 0;
                } else {
                    buffer = Name(vertices.buffer);
                }
                op.vertices.emplace_back(vertices.slot, buffer, offset, static_cast<GLsizei>(vertices.stride));
            }
            if (call.indices) {
                op.elements = Name(call.indices);
                const bool wide = call.indexFormat == QVDXGI_FORMAT_R32_UINT;
                op.indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
                op.indexOffset = call.indexOffset;
            }
            op.blendId = call.blend.get();
            op.depthId = call.depthState.get();
            op.rasterId = call.rasterizer.get();
            if (call.blend) {
                static_cast<qvD3D11BlendState*>(call.blend.get())->GetDesc(&op.blend);
            } else {
                for (auto& t : op.blend.RenderTarget) t.RenderTargetWriteMask = 0xF;
            }
            op.depth = {true, QVD3D11_DEPTH_WRITE_MASK_ALL, 2, false, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
            if (call.depthState) static_cast<qvD3D11DepthStencilState*>(call.depthState.get())->GetDesc(&op.depth);
            op.raster = {QVD3D11_FILL_SOLID, QVD3D11_CULL_BACK, false, 0, 0, 0, true, false, false, false};
            if (call.rasterizer) static_cast<qvD3D11RasterizerState*>(call.rasterizer.get())->GetDesc(&op.raster);
            std::copy(std::begin(call.blendFactor), std::end(call.blendFactor), op.blendFactor);
            op.stencilRef = call.stencilRef;
            const qvD3D11Viewport& v = call.viewport;
            const float viewport[6] = {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth};
            std::copy(std::begin(viewport), std::end(viewport), op.viewport);
            op.scissor[0] = call.scissor.left;
            op.scissor[1] = call.scissor.top;
            op.scissor[2] = std::max(0, call.scissor.right - call.scissor.left);
            op.scissor[3] = std::max(0, call.scissor.bottom - call.scissor.top);
            op.mode = Topology(call.topology);
            m_ops.push_back(std::move(op));
        }
        if (std::getenv("QV_BENCH_DUMP_FRAME")) {
            int last = -2; std::size_t n = 0; std::string what;
            for (const Operation& o : m_ops) {
                if (o.pass != last) { if (last != -2) std::fprintf(stderr, "PASS %s: %zu ops %s\n", PassName(last), n, what.c_str()); last = o.pass; n = 0; what.clear(); }
                ++n; what += o.kind == Operation::kDraw ? "d" : (o.kind == Operation::kClearColour ? "C" : "Z");
            }
            std::fprintf(stderr, "PASS %s: %zu ops %s\n", PassName(last), n, what.c_str());
        }
        if (m_draws == 0) return Fail(why, "the recording holds no draw");
        if (!m_backBuffer) return Fail(why, "the recording's 2D pass drew into no target");
        // A clear goes through the framebuffer the next draw of its pass uses when its view is among that
        // draw's targets, else through a framebuffer of its own.
        std::size_t clearIndex = 0;
        for (std::size_t i = 0; i < m_ops.size(); ++i) {
            Operation& op = m_ops[i];
            if (op.kind == Operation::kDraw) continue;
            const Held& view = m_clearViews[clearIndex++];
            Held alone[8];
            Held none;
            if (op.kind == Operation::kClearColour) alone[0] = view;
            else none = view;
            const std::size_t recordedIndex = NextDrawRecord(calls, i);
            bool placed = false;
            if (recordedIndex < calls.size()) {
                const qvD3D11RecordedCall& next = calls[recordedIndex];
                for (GLint t = 0; t < 8 && op.kind == Operation::kClearColour; ++t)
                    if (next.targets[t] == view) {
                        op.framebuffer = Framebuffer(next.targets, next.depth, &op.srgb);
                        op.drawBuffer = t;
                        placed = true;
                    }
                if (op.kind == Operation::kClearDepth && next.depth == view) {
                    op.framebuffer = Framebuffer(next.targets, next.depth, &op.srgb);
                    placed = true;
                }
            }
            if (!placed) op.framebuffer = Framebuffer(alone, none, &op.srgb);
        }
        // The back buffer the present reads.
        auto* back = static_cast<qvD3D11View*>(m_backBuffer.get());
        qvD3D11Texture2DDesc desc{};
        back->GetTexture()->GetDesc(&desc);
        m_width = desc.Width;
        m_height = desc.Height;
        m_bgra = desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                 desc.Format == QVDXGI_FORMAT_B8G8R8X8_UNORM;
        m_backTexture = m_gl->GetGLName(back->GetTexture());
        glCreateBuffers(1, &m_blockBuffer);
        glNamedBufferData(m_blockBuffer, static_cast<GLsizeiptr>(std::max<std::size_t>(m_blockBytes.size(), 16)), nullptr, GL_STREAM_DRAW);
        glCreateBuffers(1, &m_vertexBuffer);
        glNamedBufferData(m_vertexBuffer, static_cast<GLsizeiptr>(std::max<std::size_t>(m_vertexBytes.size(), 16)), nullptr, GL_STREAM_DRAW);
        for (Operation& op : m_ops)
            for (auto& [slot, buffer, offset, stride] : op.vertices)
                if (!buffer) buffer = m_vertexBuffer;
        return true;
    }

    // The index in the recording of the first draw at or after the i-th operation's call.
    std::size_t NextDrawRecord(const std::vector<qvD3D11RecordedCall>& calls, std::size_t operation) const {
        std::size_t seen = 0;
        for (std::size_t r = 0; r < calls.size(); ++r) {
            if (calls[r].kind == qvD3D11RecordedCall::Kind::Marker) continue;
            if (seen++ < operation) continue;
            if (calls[r].kind == qvD3D11RecordedCall::Kind::Draw) return r;
        }
        return calls.size();
    }

    void ReadBack(std::vector<std::uint8_t>* bytes) {
        bytes->resize(std::size_t{m_width} * m_height * 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTextureSubImage(m_backTexture, 0, 0, 0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height), 1,
                             m_bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes->size()), bytes->data());
    }

    void FrameOnContext(bool timed, std::array<double, kPassCount>* seconds) {
        m_runner.SetBlockBuffer(m_blockBuffer);
        m_runner.Forget();
        // Timed, each pass is bracketed as the engine's pass timer brackets its passes: what came before
        // finished, then the clock.
        const auto now = [] { return std::chrono::steady_clock::now(); };
        auto start = now();
        int pass = m_ops.empty() ? kOtherPass : m_ops.front().pass;
        const auto close = [&](int next) {
            if (!timed) return;
            glFinish();
            const auto end = now();
            (*seconds)[static_cast<std::size_t>(pass)] += std::chrono::duration<double>(end - start).count();
            start = end;
            pass = next;
        };
        // The frame's blocks and dynamic vertices, each written with one call.
        glNamedBufferSubData(m_blockBuffer, 0, static_cast<GLsizeiptr>(m_blockBytes.size()), m_blockBytes.data());
        glNamedBufferSubData(m_vertexBuffer, 0, static_cast<GLsizeiptr>(m_vertexBytes.size()), m_vertexBytes.data());
        // The passes are bracketed where the engine's timer bracketed them (a pass drawn for several
        // views or shadow maps is several brackets).
        for (const Operation& op : m_ops) {
            if (op.pass != pass || op.opensBracket) close(op.pass);
            m_runner.Run(op);
        }
        close(static_cast<int>(QV::Graphics::RenderPass::Present));
        // The present: the back buffer read for the window, as the engine's swap chain reads it.
        ReadBack(&m_presented);
        if (m_window && qvWin_IsRealWindow(m_window))
            qvWin_PresentToWindow(m_window, m_presented.data(), static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_height),
                                  static_cast<std::int32_t>(m_width * 4), m_bgra, 0);
        close(kOtherPass);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindProgramPipeline(0);
        glBindVertexArray(0);
        glDisable(GL_FRAMEBUFFER_SRGB);
    }

    qvGLBackend* m_gl = nullptr;
    qvWinHWND m_window = nullptr;
    std::vector<Operation> m_ops;
    std::vector<Held> m_clearViews;
    std::size_t m_draws = 0;
    std::map<std::tuple<GLuint, GLuint, GLuint>, GLuint> m_pipelines;
    std::map<std::pair<std::uint32_t, std::uint32_t>, GLuint> m_arrays;
    std::map<std::array<std::uint32_t, 9>, GLuint> m_framebuffers;
    std::vector<std::uint8_t> m_blockBytes, m_vertexBytes;
    GLuint m_blockBuffer = 0, m_vertexBuffer = 0;
    Held m_backBuffer;
    GLuint m_backTexture = 0;
    std::uint32_t m_width = 0, m_height = 0;
    bool m_bgra = false;
    std::vector<std::uint8_t> m_presented;
    HandOperationRunner m_runner;
};

}  // namespace qv_bench
