/*
 * Replays Direct3D 11 style draw and clear descriptions as OpenGL calls while keeping a shadow of
 * what the context last received. An operation is plain data (GL names, copied state descriptions,
 * offsets) that is filled in beforehand and only read here. For a frame the caller sets the block
 * buffer, calls Forget and then hands the operations to Run in order; skipping a call is right
 * only while nothing else changes the same GL state in between. Clears change masks and switches
 * behind the shadow's back, so they mark it stale and the next draw applies its states again.
 */
#pragma once
// One recorded operation of the hand-written race frame (a clear or a draw with everything it binds), and
// the runner that sends operations to GL as a program written for the frame would: each binding and state
// set only where it differs from the operation before, which the runner remembers between operations.
// The frame (qv_BenchHandFrame.h) builds the operations from the engine's recording and runs them in order.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_PassTimer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"

namespace qv_bench {

// The operations outside every engine pass count under this pass (after the engine's own).
inline constexpr int kHandOtherPass = QV::Graphics::kRenderPassCount;

// The kind decides which group of fields counts; the others keep their defaults. The GL names are
// borrowed: copying or destroying an operation creates and deletes nothing in GL, so the objects
// must outlive every run of it.
struct HandOperation {
    enum Kind { kDraw, kClearColour, kClearDepth } kind = kDraw;
    int pass = kHandOtherPass;
    // Needed beside the pass number, since two brackets of the same pass can follow each other and
    // the number alone would not show the boundary.
    bool opensBracket = false;  // the engine's pass timer put a stamp before it
    GLuint framebuffer = 0;
    bool srgb = false;
    // Clears: the draw buffer (colour) and the values.
    GLint drawBuffer = 0;
    // A colour clear uses all four values; a depth clear reads its depth from the first one only.
    float clear[4] = {};
    std::uint32_t clearFlags = 0;
    GLint stencil = 0;
    bool clearStencilToo = false;
    // Draws.
    GLuint pipeline = 0, array = 0;
    std::vector<std::tuple<GLuint, GLintptr, GLsizeiptr>> blocks;    // binding point, offset, size in the frame's blocks
    std::vector<std::tuple<GLuint, GLuint, GLuint>> textures;        // unit, texture, sampler
    // The zero lasts only while the frame is being built: its vertex buffer is created after all
    // operations are collected, and the zeros are then replaced by that buffer's name.
    std::vector<std::tuple<GLuint, GLuint, GLintptr, GLsizei>> vertices;  // slot, buffer (0: the frame's), offset, stride
    GLuint elements = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
    // In bytes from the start of the element buffer, not in indices; Run adds the draw's first
    // index to it, scaled by the index size.
    std::uintptr_t indexOffset = 0;
    // The three ids are only compared, never followed, to tell whether the state object changed.
    // Null means the draw had none bound, in which case the descriptions below hold the defaults.
    const qvD3D11DeviceChild* blendId = nullptr;
    const qvD3D11DeviceChild* depthId = nullptr;
    const qvD3D11DeviceChild* rasterId = nullptr;
    qvD3D11BlendDesc blend{};
    qvD3D11DepthStencilDesc depth{};
    qvD3D11RasterizerDesc raster{};
    float blendFactor[4] = {1, 1, 1, 1};
    std::uint32_t stencilRef = 0;
    // Left, top, width, height, then minimum and maximum depth.
    float viewport[6] = {};
    // Left, top, width and height, with the last two never below zero when the frame fills them
    // from a rectangle's edges.
    GLint scissor[4] = {};
    GLenum mode = GL_TRIANGLES;
    qvGLDrawCall call;
};

// The engine's state values as GL names.
inline GLenum GlComparison(std::uint32_t f) {
    // Indexed by the D3D11 comparison value, which starts at 1, so entry 0 is only a filler: 4
    // (less or equal) gives GL_LEQUAL. Values above 8 fall back to GL_ALWAYS.
    static constexpr GLenum kMap[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? kMap[f] : GL_ALWAYS;
}
inline GLenum GlStencilOp(std::uint32_t op) {
    // D3D11 values 4 and 5 saturate and 7 and 8 wrap, which is why GL_INCR and GL_INCR_WRAP sit
    // apart.
    static constexpr GLenum kMap[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? kMap[op] : GL_KEEP;
}
inline GLenum GlFactor(std::uint32_t f) {
    // D3D11 has no blend values 0, 12 and 13, so those places hold GL_ONE to keep the later
    // entries at their own index: 14, the blend factor, must land on GL_CONSTANT_COLOR.
    static constexpr GLenum kMap[] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
                                      GL_ONE, GL_ONE, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_SRC1_COLOR,
                                      GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA};
    return f < std::size(kMap) ? kMap[f] : GL_ONE;
}
inline GLenum GlEquation(std::uint32_t op) {
    static constexpr GLenum kMap[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op <= 5 ? kMap[op] : GL_FUNC_ADD;
}


// Works on the GL context that is current when it is called and must be used on the same one
// throughout a frame, since its members describe that context's bindings.
class HandOperationRunner {
public:
    // The uniform buffer that holds every block of the frame (the operations give offsets into it).
    void SetBlockBuffer(GLuint buffer) { m_blockBuffer = buffer; }

    // One clear or draw, with only the bindings and states that differ from the operation before.
    void Run(const HandOperation& op) {
        if (op.kind == HandOperation::kClearColour) {
            BindFramebuffer(op);
            // GL clears obey the scissor test and the write masks, while a D3D11 clear covers the
            // whole view, so both are opened up first.
            glDisable(GL_SCISSOR_TEST);
            // The clear colour must reach an sRGB target without conversion. BindFramebuffer has
            // just made the switch match op.srgb, so after this line it is off in both cases and
            // the shadow can be 0; the next sRGB draw turns it on again.
            if (op.srgb) glDisable(GL_FRAMEBUFFER_SRGB);
            m_srgb = 0;
            glColorMaski(static_cast<GLuint>(op.drawBuffer), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearBufferfv(GL_COLOR, op.drawBuffer, op.clear);
            m_haveStates = false;  // the write mask and the scissor switch
            return;
        }
        if (op.kind == HandOperation::kClearDepth) {
            BindFramebuffer(op);
            glDisable(GL_SCISSOR_TEST);
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            const bool depth = (op.clearFlags & QVD3D11_CLEAR_DEPTH) != 0, stencil = (op.clearFlags & QVD3D11_CLEAR_STENCIL) != 0;
            // A combined clear takes one call for both values. With neither flag set nothing is
            // cleared, though the masks have still changed.
            if (depth && stencil) glClearBufferfi(GL_DEPTH_STENCIL, 0, op.clear[0], op.stencil);
            else if (depth) glClearBufferfv(GL_DEPTH, 0, op.clear);
            else if (stencil) glClearBufferiv(GL_STENCIL, 0, &op.stencil);
            m_haveStates = false;
            return;
        }
        BindFramebuffer(op);
        // The whole set of six is compared, so a change of depth range alone also sends the
        // rectangle again.
        if (!std::equal(std::begin(op.viewport), std::end(op.viewport), m_viewport)) {
            std::copy(std::begin(op.viewport), std::end(op.viewport), m_viewport);
            glViewportIndexedf(0, op.viewport[0], op.viewport[1], op.viewport[2], op.viewport[3]);
            glDepthRangef(op.viewport[4], op.viewport[5]);
        }
        if (!std::equal(std::begin(op.scissor), std::end(op.scissor), m_scissor)) {
            std::copy(std::begin(op.scissor), std::end(op.scissor), m_scissor);
            glScissor(op.scissor[0], op.scissor[1], op.scissor[2], op.scissor[3]);
        }
        // The rectangle above is set even for draws that do not use it; whether it cuts anything
        // is decided by the rasterizer state applied here.
        ApplyStates(op);
        if (op.pipeline != m_pipeline) {
            glBindProgramPipeline(op.pipeline);
            m_pipeline = op.pipeline;
        }
        for (const auto& [point, offset, size] : op.blocks) {
            const auto found = m_blocks.find(point);
            // Offset and size must both match. The buffer itself needs no check, because one
            // buffer serves the whole frame and Forget empties this map before the next.
            if (found != m_blocks.end() && found->second.first == offset && found->second.second == size) continue;
            m_blocks[point] = {offset, size};
            glBindBufferRange(GL_UNIFORM_BUFFER, point, m_blockBuffer, offset, size);
        }
        for (const auto& [unit, texture, sampler] : op.textures) {
            // Texture and sampler are tested apart, so a new texture with the same sampler costs
            // one call. The entry is written only after both tests, which read the old values
            // through the iterator.
            const auto found = m_textures.find(unit);
            if (found == m_textures.end() || found->second.first != texture) glBindTextureUnit(unit, texture);
            if (found == m_textures.end() || found->second.second != sampler) glBindSampler(unit, sampler);
            m_textures[unit] = {texture, sampler};
        }
        if (op.array != m_array) {
            glBindVertexArray(op.array);
            m_array = op.array;
        }
        // Vertex and element buffers belong to the vertex array object, not to the context. Draws
        // with the same layout and vertex shader share one array, so the buffers are set for each
        // draw rather than tracked.
        for (const auto& [slot, buffer, offset, stride] : op.vertices) glVertexArrayVertexBuffer(op.array, slot, buffer, offset, stride);
        if (op.call.kind == qvGLDrawCall::kIndexed) {
            glVertexArrayElementBuffer(op.array, op.elements);
            // GL wants a byte position here: with an index offset of 12 and first index 6, 16-bit
            // indices start at 12 + 6 * 2 = 24 and 32-bit ones at 12 + 6 * 4 = 36.
            const std::uintptr_t at = op.indexOffset + std::uintptr_t{op.call.first} * (op.indexType == GL_UNSIGNED_INT ? 4u : 2u);
            if (op.call.instances == 1 && op.call.firstInstance == 0)
                glDrawElementsBaseVertex(op.mode, static_cast<GLsizei>(op.call.count), op.indexType, reinterpret_cast<const void*>(at),
                                         op.call.baseVertex);
            else
                glDrawElementsInstancedBaseVertexBaseInstance(op.mode, static_cast<GLsizei>(op.call.count), op.indexType,
                                                              reinterpret_cast<const void*>(at), static_cast<GLsizei>(op.call.instances),
                                                              op.call.baseVertex, op.call.firstInstance);
        } else {
            glDrawArraysInstancedBaseInstance(op.mode, static_cast<GLint>(op.call.first), static_cast<GLsizei>(op.call.count),
                                              static_cast<GLsizei>(op.call.instances), op.call.firstInstance);
        }
    }

    // Forgets what was bound, so that the next operation sets everything (a frame starts so).
    void Forget() {
        // Zero is a name that can really be bound, so all bits set stands for unknown and makes
        // the first comparison fail.
        m_framebuffer = m_pipeline = m_array = ~0u;
        m_srgb = -1;
        // This also covers the blend, depth and rasterizer ids, the blend factor and the stencil
        // reference, which are left as they are: ApplyStates ignores a match while the flag is
        // false.
        m_haveStates = false;
        // No usable viewport or scissor has a negative width, so the first draw's values cannot
        // equal these.
        std::fill(std::begin(m_viewport), std::end(m_viewport), -1.0f);
        std::fill(std::begin(m_scissor), std::end(m_scissor), -1);
        m_blocks.clear();
        m_textures.clear();
    }

private:
    // The GL state a draw asks for, set only where it differs from the draw before.
    void ApplyStates(const HandOperation& op) {
        // The flag is needed beside the id: a null id on the first draw would otherwise match the
        // null held at the start, and the default state would never be sent.
        if (op.blendId != m_blend || !m_haveStates) {
            const qvD3D11BlendDesc& d = op.blend;
            for (GLuint i = 0; i < 8; ++i) {
                // Without independent blending, entry 0 governs all eight targets.
                const qvD3D11RenderTargetBlendDesc& t = d.RenderTarget[d.IndependentBlendEnable ? i : 0];
                if (t.BlendEnable) {
                    glEnablei(GL_BLEND, i);
                    glBlendFuncSeparatei(i, GlFactor(t.SrcBlend), GlFactor(t.DestBlend), GlFactor(t.SrcBlendAlpha), GlFactor(t.DestBlendAlpha));
                    glBlendEquationSeparatei(i, GlEquation(t.BlendOp), GlEquation(t.BlendOpAlpha));
                } else {
                    glDisablei(GL_BLEND, i);
                }
                // Bits 0 to 3 are red, green, blue and alpha: a mask of 7 writes the colour and
                // leaves alpha alone.
                glColorMaski(i, t.RenderTargetWriteMask & 1, (t.RenderTargetWriteMask >> 1) & 1, (t.RenderTargetWriteMask >> 2) & 1,
                             (t.RenderTargetWriteMask >> 3) & 1);
            }
            m_blend = op.blendId;
        }
        if (!std::equal(std::begin(op.blendFactor), std::end(op.blendFactor), m_blendFactor) || !m_haveStates) {
            std::copy(std::begin(op.blendFactor), std::end(op.blendFactor), m_blendFactor);
            glBlendColor(op.blendFactor[0], op.blendFactor[1], op.blendFactor[2], op.blendFactor[3]);
        }
        // The reference value takes part because GL passes it together with the stencil function,
        // whereas D3D11 binds it beside the state object; the same object with a new reference
        // must be sent again.
        if (op.depthId != m_depth || op.stencilRef != m_stencilRef || !m_haveStates) {
            const qvD3D11DepthStencilDesc& d = op.depth;
            if (d.DepthEnable) glEnable(GL_DEPTH_TEST);
            else glDisable(GL_DEPTH_TEST);
            glDepthFunc(GlComparison(d.DepthFunc));
            glDepthMask(d.DepthEnable && d.DepthWriteMask ? GL_TRUE : GL_FALSE);
            if (d.StencilEnable) {
                glEnable(GL_STENCIL_TEST);
                const auto ref = static_cast<GLint>(op.stencilRef);
                glStencilFuncSeparate(GL_FRONT, GlComparison(d.FrontFace.StencilFunc), ref, d.StencilReadMask);
                glStencilFuncSeparate(GL_BACK, GlComparison(d.BackFace.StencilFunc), ref, d.StencilReadMask);
                glStencilOpSeparate(GL_FRONT, GlStencilOp(d.FrontFace.StencilFailOp), GlStencilOp(d.FrontFace.StencilDepthFailOp),
                                    GlStencilOp(d.FrontFace.StencilPassOp));
                glStencilOpSeparate(GL_BACK, GlStencilOp(d.BackFace.StencilFailOp), GlStencilOp(d.BackFace.StencilDepthFailOp),
                                    GlStencilOp(d.BackFace.StencilPassOp));
                glStencilMask(d.StencilWriteMask);
            } else {
                glDisable(GL_STENCIL_TEST);
            }
            m_depth = op.depthId;
            m_stencilRef = op.stencilRef;
        }
        if (op.rasterId != m_raster || !m_haveStates) {
            const qvD3D11RasterizerDesc& d = op.raster;
            glPolygonMode(GL_FRONT_AND_BACK, d.FillMode == QVD3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
            if (d.CullMode == QVD3D11_CULL_NONE) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(d.CullMode == QVD3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
            }
            glFrontFace(d.FrontCounterClockwise ? GL_CCW : GL_CW);
            if (d.DepthBias || d.SlopeScaledDepthBias != 0.0f) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                // GL takes the slope factor first and the constant units second.
                glPolygonOffset(d.SlopeScaledDepthBias, static_cast<float>(d.DepthBias));
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
            }
            // The sense is reversed: GL turns clipping at the near and far planes off by enabling
            // depth clamp.
            if (d.DepthClipEnable) glDisable(GL_DEPTH_CLAMP);
            else glEnable(GL_DEPTH_CLAMP);
            // A clear switches the scissor test off, so this must run again after one even when
            // the rasterizer object is the same.
            if (d.ScissorEnable) glEnable(GL_SCISSOR_TEST);
            else glDisable(GL_SCISSOR_TEST);
            m_raster = op.rasterId;
        }
        m_haveStates = true;
    }

    void BindFramebuffer(const HandOperation& op) {
        if (op.framebuffer != m_framebuffer) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, op.framebuffer);
            m_framebuffer = op.framebuffer;
        }
        // Tracked apart from the framebuffer, because a clear turns the conversion off while its
        // framebuffer stays bound for the next draw. The comparison is between integers so that
        // -1, unknown, matches neither state.
        if (int(op.srgb) != m_srgb) {
            if (op.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
            else glDisable(GL_FRAMEBUFFER_SRGB);
            m_srgb = op.srgb;
        }
    }

    GLuint m_blockBuffer = 0;
    // What the frame bound last.
    GLuint m_framebuffer = ~0u, m_pipeline = ~0u, m_array = ~0u;
    int m_srgb = -1;
    bool m_haveStates = false;
    const qvD3D11DeviceChild* m_blend = nullptr;
    const qvD3D11DeviceChild* m_depth = nullptr;
    const qvD3D11DeviceChild* m_raster = nullptr;
    float m_blendFactor[4] = {};
    std::uint32_t m_stencilRef = 0;
    float m_viewport[6] = {};
    GLint m_scissor[4] = {};
    std::map<GLuint, std::pair<GLintptr, GLsizeiptr>> m_blocks;
    std::map<GLuint, std::pair<GLuint, GLuint>> m_textures;
};

}  // namespace qv_bench
