// The context's pipeline binds (stage tables, shaders, input assembly, viewport and scissor), its
// clears of target storage, its draws, and the per-call counters tests read.
//
// Bound objects hold one reference each while bound; what a bind replaces is released after the
// context's lock is let go, so a destructor that runs then never waits on this context.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/qvD3D_Calls.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

// Spells an object as its id for the log, for example "#12", so lines that speak of the same
// object can be matched; an empty bind reads "null".
std::string PipelineId(const qvD3D11DeviceChild* object) { return object ? "#" + std::to_string(object->GetObjectId()) : "null"; }


// Releases what a bind replaced, after the lock (at most one table's worth).
template <typename Object, std::size_t N>
struct ReleaseList {
    // Entries from count on are not initialised; only the first count may be read.
    Object* objects[N];
    std::size_t count = 0;
    void Add(Object* object) {
        // Empty slots are dropped here, so the destructor can release without a null check. There
        // is no bounds check: a caller must not add more than N objects.
        if (object) objects[count++] = object;
    }
    ~ReleaseList() {
        for (std::size_t i = 0; i < count; ++i) objects[i]->Release();
    }
};

// Converts by moving the exponent from bias 127 to bias 15 and cutting the mantissa from 23 bits
// to 10, without rounding. 1.0f has the stored exponent 127, which becomes 15, and mantissa 0, so
// the result is 0x3C00.
std::uint16_t HalfFromFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 127 + 15;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Infinity and NaN share the all-ones exponent. A NaN gets one mantissa bit set explicitly,
    // since shifting its mantissa down could leave 0 and turn it into infinity.
    if (((bits >> 23) & 0xFFu) == 0xFFu) return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Too large for a half becomes infinity with the same sign: 65536.0f is 2^16, so its exponent
    // is 16 + 15 = 31.
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) return sign;  // tiny values clear to zero: clears use ordinary colours
    return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

std::uint8_t Unorm8(float value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // Rounds to the nearest byte with halves going up: 0.5 gives 127.5 and is stored as 128.
    // Values outside 0 to 1 are clamped first, so the cast cannot wrap.
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

// The bytes of one texel of the colour in the format; 0 for a format clears do not fill here.
std::uint32_t EncodeColour(std::uint32_t format, const float colour[4], std::uint8_t* out) {
    // The output must have room for 16 bytes, the largest texel written here. The returned size is
    // also the caller's step from one texel to the next.
    switch (format) {
        case QVDXGI_FORMAT_R8G8B8A8_UNORM:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
            for (int c = 0; c < 4; ++c) out[c] = Unorm8(colour[c]);
            return 4;
        case QVDXGI_FORMAT_B8G8R8A8_UNORM:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
            // The colour arrives as R, G, B, A, while these formats store blue first, so the first
            // and third channels change places.
            out[0] = Unorm8(colour[2]);
            out[1] = Unorm8(colour[1]);
            out[2] = Unorm8(colour[0]);
            out[3] = Unorm8(colour[3]);
            return 4;
        case QVDXGI_FORMAT_R32G32B32A32_FLOAT: std::memcpy(out, colour, 16); return 16;
        case QVDXGI_FORMAT_R32G32_FLOAT: std::memcpy(out, colour, 8); return 8;
        case QVDXGI_FORMAT_R32_FLOAT: std::memcpy(out, colour, 4); return 4;
        case QVDXGI_FORMAT_R16G16B16A16_FLOAT:
        case QVDXGI_FORMAT_R16G16_FLOAT:
        case QVDXGI_FORMAT_R16_FLOAT: {
            // The three half formats differ only in how many leading channels they keep, so one
            // loop serves them all.
            const int channels = format == QVDXGI_FORMAT_R16_FLOAT ? 1 : format == QVDXGI_FORMAT_R16G16_FLOAT ? 2 : 4;
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t half = HalfFromFloat(colour[c]);
                std::memcpy(out + 2 * c, &half, 2);
            }
            return static_cast<std::uint32_t>(2 * channels);
        }
        default: return 0;
    }
}

}  // namespace

void qvD3D11DeviceContext::Count(std::uint32_t call) {
    // Counted without the context's lock. Relaxed order is enough because no other data is read on
    // the strength of a count; an index past the table is ignored.
    if (call < kCallKinds) m_calls[call].fetch_add(1, std::memory_order_relaxed);
}

// Looks the name up by comparing it with each entry of the table, so it must be spelt exactly as
// the log spells it. An unknown or null name gives 0, the same as a call that was never made.
std::uint32_t qvD3D11DeviceContext::GetCallCount(const char* name) const {
    if (!name) return 0;
    for (std::uint32_t i = 0; i < kQvD3D11Call_Count; ++i)
        if (std::strcmp(kQvD3D11CallNames[i], name) == 0) return m_calls[i].load(std::memory_order_relaxed);
    return 0;
}

// The counters are read one by one, so calls made on another thread during the sum may or may not
// be in it.
std::uint64_t qvD3D11DeviceContext::GetTotalCallCount() const {
    std::uint64_t total = 0;
    for (const auto& calls : m_calls) total += calls.load(std::memory_order_relaxed);
    return total;
}

void qvD3D11DeviceContext::ResetCallCounts() {
    for (auto& calls : m_calls) calls.store(0, std::memory_order_relaxed);
}

template <typename Object>
void qvD3D11DeviceContext::BindRange(Object** table, std::uint32_t limit, std::uint32_t first, std::uint32_t count,
                                     Object* const* objects, std::uint32_t call, const char* name) {
    // Counted before the range check, so a dropped bind still shows up in the counts.
    Count(call);
    // Declared before the guard so that it is destroyed after it: the lock is let go first, then
    // the old objects are released. Swapping the two lines would run destructors under the lock.
    // Its capacity must cover the largest table bound through here.
    ReleaseList<Object, QVD3D11_SHADER_RESOURCE_SLOTS> old;
    std::lock_guard<std::mutex> guard(m_lock);
    // Written as a subtraction so that it cannot overflow: first 3 with count 0xFFFFFFFF would
    // wrap to 2 if added. A range that does not fit is dropped whole, and the table keeps what it
    // held.
    if (first >= limit || count > limit - first) {
        if (m_logging) LogLocked(std::string(name) + " first=" + std::to_string(first) + " n=" + std::to_string(count) + " dropped");
        return;
    }
    std::string line;
    if (m_logging) line = std::string(name) + " first=" + std::to_string(first) + " n=" + std::to_string(count) + " [";
    for (std::uint32_t i = 0; i < count; ++i) {
        // A null array unbinds the whole range, just as a null entry unbinds its one slot.
        Object* object = objects ? objects[i] : nullptr;
        // The new reference is taken before the old one is given up, so binding an object again to
        // the slot it already occupies cannot destroy it.
        if (object) object->AddRef();
        old.Add(table[first + i]);
        table[first + i] = object;
        if (m_logging) line += (i ? " " : "") + PipelineId(object);
    }
    if (m_logging) LogLocked(line + "]");
}

void qvD3D11DeviceContext::SetShaderResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                              qvD3D11ShaderResourceView* const* views) {
    // The stage is checked before it indexes the stage table and the call kinds; a stage out of
    // range is neither counted nor logged.
    if (stage >= kQvD3D11StageCount) return;
    BindRange(m_stages[stage].resources, QVD3D11_SHADER_RESOURCE_SLOTS, first, count, views,
              kQvD3D11Call_VSSetShaderResources + stage, kQvD3D11CallNames[kQvD3D11Call_VSSetShaderResources + stage]);
}

void qvD3D11DeviceContext::SetSamplers(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                       qvD3D11SamplerState* const* samplers) {
    if (stage >= kQvD3D11StageCount) return;
    BindRange(m_stages[stage].samplers, QVD3D11_SAMPLER_SLOTS, first, count, samplers, kQvD3D11Call_VSSetSamplers + stage,
              kQvD3D11CallNames[kQvD3D11Call_VSSetSamplers + stage]);
}

void qvD3D11DeviceContext::SetConstantBuffers(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                              qvD3D11Buffer* const* buffers) {
    if (stage >= kQvD3D11StageCount) return;
    BindRange(m_stages[stage].constantBuffers, QVD3D11_CONSTANT_BUFFER_SLOTS, first, count, buffers,
              kQvD3D11Call_VSSetConstantBuffers + stage, kQvD3D11CallNames[kQvD3D11Call_VSSetConstantBuffers + stage]);
}

// The single-slot form of BindRange: take a reference, swap under the lock, release the old object
// afterwards. The line is passed by value and moved into the log, and callers build it only while
// logging is on, which spares other binds the string work.
template <typename Object>
void qvD3D11DeviceContext::BindOne(Object*& slot, Object* object, std::uint32_t call, std::string line) {
    Count(call);
    if (object) object->AddRef();
    Object* old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = slot;
        slot = object;
        if (m_logging) LogLocked(std::move(line));
    }
    if (old) old->Release();
}

void qvD3D11DeviceContext::VSSetShader(qvD3D11VertexShader* shader) {
    // The cast gives slot and argument the same type, which the template needs to deduce Object;
    // the three shader stages share one slot type.
    BindOne(m_stages[kQvD3D11StageVertex].shader, static_cast<qvD3D11Shader*>(shader), kQvD3D11Call_VSSetShader,
            m_logging ? "VSSetShader " + PipelineId(shader) : std::string());
}

void qvD3D11DeviceContext::GSSetShader(qvD3D11GeometryShader* shader) {
    BindOne(m_stages[kQvD3D11StageGeometry].shader, static_cast<qvD3D11Shader*>(shader), kQvD3D11Call_GSSetShader,
            m_logging ? "GSSetShader " + PipelineId(shader) : std::string());
}

void qvD3D11DeviceContext::PSSetShader(qvD3D11PixelShader* shader) {
    BindOne(m_stages[kQvD3D11StagePixel].shader, static_cast<qvD3D11Shader*>(shader), kQvD3D11Call_PSSetShader,
            m_logging ? "PSSetShader " + PipelineId(shader) : std::string());
}

void qvD3D11DeviceContext::IASetPrimitiveTopology(std::uint32_t topology) {
    Count(kQvD3D11Call_IASetPrimitiveTopology);
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored as given, without a check against the known topologies.
    m_topology = topology;
    if (m_logging) LogLocked("IASetPrimitiveTopology " + std::to_string(topology));
}

void qvD3D11DeviceContext::IASetInputLayout(qvD3D11InputLayout* layout) {
    BindOne(m_inputLayout, layout, kQvD3D11Call_IASetInputLayout,
            m_logging ? "IASetInputLayout " + PipelineId(layout) : std::string());
}

void qvD3D11DeviceContext::IASetIndexBuffer(qvD3D11Buffer* buffer, std::uint32_t format, std::uint32_t offset) {
    // Only 16-bit and 32-bit indices are accepted. A buffer with another format is counted and
    // logged as dropped, and the earlier binding stays with its format and offset. A null buffer
    // passes whatever its format is, because it unbinds.
    if (buffer && format != QVDXGI_FORMAT_R16_UINT && format != QVDXGI_FORMAT_R32_UINT) {
        Count(kQvD3D11Call_IASetIndexBuffer);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_logging) LogLocked("IASetIndexBuffer " + PipelineId(buffer) + " fmt=" + std::to_string(format) + " dropped");
        return;
    }
    BindOne(m_indexBuffer, buffer, kQvD3D11Call_IASetIndexBuffer,
            m_logging ? "IASetIndexBuffer " + PipelineId(buffer) + " fmt=" + std::to_string(format) + " off=" +
                            std::to_string(offset)
                      : std::string());
    std::lock_guard<std::mutex> guard(m_lock);
    // Unbinding clears the format and offset too, so an empty slot reads back as 0 and 0.
    m_indexFormat = buffer ? format : 0;
    m_indexOffset = buffer ? offset : 0;
}

void qvD3D11DeviceContext::IASetVertexBuffers(std::uint32_t first, std::uint32_t count, qvD3D11Buffer* const* buffers,
                                              const std::uint32_t* strides, const std::uint32_t* offsets) {
    BindRange(m_vertexBuffers, QVD3D11_VERTEX_BUFFER_SLOTS, first, count, buffers, kQvD3D11Call_IASetVertexBuffers,
              "IASetVertexBuffers");
    // BindRange does not report whether it dropped the bind, so its range test is repeated here.
    // Without it, strides and offsets would be written past their arrays or changed for buffers
    // that were not bound.
    if (first >= QVD3D11_VERTEX_BUFFER_SLOTS || count > QVD3D11_VERTEX_BUFFER_SLOTS - first) return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A missing stride or offset array counts as zeros.
        m_vertexStrides[first + i] = strides ? strides[i] : 0;
        m_vertexOffsets[first + i] = offsets ? offsets[i] : 0;
    }
    if (!m_logging || !strides || !offsets) return;
    std::string line = "  strides/offsets";
    for (std::uint32_t i = 0; i < count; ++i) line += " " + std::to_string(strides[i]) + "/" + std::to_string(offsets[i]);
    LogLocked(std::move(line));
}

void qvD3D11DeviceContext::RSSetViewports(std::uint32_t count, const qvD3D11Viewport* viewports) {
    Count(kQvD3D11Call_RSSetViewports);
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the first viewport is kept. A count of 0 or a null array resets it to the default, and
    // the log line shows the value kept rather than the arguments.
    m_viewport = count && viewports ? viewports[0] : qvD3D11Viewport{};
    if (m_logging)
        LogLocked("RSSetViewports " + std::to_string(m_viewport.TopLeftX) + " " + std::to_string(m_viewport.TopLeftY) +
                  " " + std::to_string(m_viewport.Width) + " " + std::to_string(m_viewport.Height));
}

void qvD3D11DeviceContext::RSSetScissorRects(std::uint32_t count, const qvD3D11Rect* rects) {
    Count(kQvD3D11Call_RSSetScissorRects);
    std::lock_guard<std::mutex> guard(m_lock);
    // As with the viewport, the first rectangle is kept and an empty call resets it.
    m_scissor = count && rects ? rects[0] : qvD3D11Rect{};
    if (m_logging)
        LogLocked("RSSetScissorRects " + std::to_string(m_scissor.left) + " " + std::to_string(m_scissor.top) + " " +
                  std::to_string(m_scissor.right) + " " + std::to_string(m_scissor.bottom));
}

void qvD3D11DeviceContext::ClearRenderTargetView(qvD3D11RenderTargetView* view, const float colour[4]) {
    Count(kQvD3D11Call_ClearRenderTargetView);
    if (!view || !colour) return;
    qvD3D11Texture2D* texture = view->GetTexture();
    qvD3D11ViewDesc desc{};
    view->GetDesc(&desc);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging) LogLocked("ClearRenderTargetView " + PipelineId(view));
    if (!texture) return;
    // Sixteen bytes hold the largest texel EncodeColour writes, four 32-bit floats.
    std::uint8_t texel[16];
    const std::uint32_t bytes = EncodeColour(desc.Format, colour, texel);
    // Where GL holds the clear, writing the CPU copy as well would only be overwritten by the next
    // read-back (and cost a pass over the target's bytes each frame). An 8-bit channel is cleared to the
    // byte the CPU's clear writes (GL rounds some halves the other way).
    float snapped[4] = {colour[0], colour[1], colour[2], colour[3]};
    const bool bgra = desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    if (bgra || desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
        for (int c = 0; c < 4; ++c) snapped[c] = static_cast<float>(texel[bgra && c != 3 ? 2 - c : c]) / 255.0f;
    // Recorded before the GL attempt, because a successful GL clear returns early and would
    // otherwise be missing from the recording.
    if (m_recording) {
        qvD3D11RecordedCall clear;
        clear.kind = qvD3D11RecordedCall::Kind::ClearTarget;
        std::copy(std::begin(snapped), std::end(snapped), clear.clear);
        clear.cleared = qvD3D11_Hold(view);
        RecordLocked(std::move(clear));
    }
    // When there is no backend, or it declines this view, control falls through to the CPU copy
    // below.
    if (qvGLBackend* gl = Drawing(); gl && gl->ClearTarget(*this, view, snapped)) return;
    // A size of 0 marks a format with no encoding here, and it would also be the divisor in the
    // row calculation below.
    if (bytes == 0 || texture->m_gpuOnly) return;
    // An array size of 0 is taken as one slice, so that a view without an array still clears its
    // texture.
    const std::uint32_t slices = std::max<std::uint32_t>(desc.ArraySize, 1);
    for (std::uint32_t slice = desc.FirstArraySlice; slice < desc.FirstArraySlice + slices; ++slice) {
        const std::uint32_t index = qvD3D11_CalcSubresource(desc.MostDetailedMip, slice, texture->m_desc.MipLevels);
        // Subresource numbers grow with the slice, so once one lies past the end the later ones do
        // too.
        if (index >= texture->SubresourceCount()) break;
        auto& sub = texture->m_subresources[index];
        // One row of the texel, copied down the subresource.
        const std::uint32_t texels = std::min(sub.width, sub.rowPitch / bytes);
        std::vector<std::uint8_t> line(static_cast<std::size_t>(texels) * bytes);
        for (std::uint32_t x = 0; x < texels; ++x) std::memcpy(line.data() + static_cast<std::size_t>(x) * bytes, texel, bytes);
        for (std::uint32_t y = 0; y < sub.height; ++y)
            std::memcpy(sub.bytes.data() + static_cast<std::size_t>(y) * sub.rowPitch, line.data(), line.size());
    }
}

void qvD3D11DeviceContext::ClearDepthStencilView(qvD3D11DepthStencilView* view, std::uint32_t flags, float depth,
                                                 std::uint8_t stencil) {
    Count(kQvD3D11Call_ClearDepthStencilView);
    if (!view) return;
    qvD3D11Texture2D* texture = view->GetTexture();
    qvD3D11ViewDesc desc{};
    view->GetDesc(&desc);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging) LogLocked("ClearDepthStencilView " + PipelineId(view) + " flags=" + std::to_string(flags));
    if (!texture) return;
    // The view's mip level picks the subresource; one outside the texture ends the call before it
    // is recorded or passed to GL.
    const std::uint32_t index = qvD3D11_CalcSubresource(desc.MostDetailedMip, 0, texture->m_desc.MipLevels);
    if (index >= texture->SubresourceCount()) return;
    auto& sub = texture->m_subresources[index];
    const bool clearDepth = (flags & QVD3D11_CLEAR_DEPTH) != 0;
    const bool clearStencil = (flags & QVD3D11_CLEAR_STENCIL) != 0;
    // Depth is stored in the range 0 to 1, and the integer formats below rely on the clamp to stay
    // within their bits.
    const float d = std::clamp(depth, 0.0f, 1.0f);
    if (m_recording) {
        qvD3D11RecordedCall clear;
        clear.kind = qvD3D11RecordedCall::Kind::ClearDepth;
        clear.clear[0] = d;
        clear.clearFlags = flags;
        clear.clearStencil = stencil;
        clear.cleared = qvD3D11_Hold(view);
        RecordLocked(std::move(clear));
    }
    if (qvGLBackend* gl = Drawing(); gl && gl->ClearDepth(*this, view, flags, depth, stencil)) return;
    if (texture->m_gpuOnly) return;  // only GL holds it
    // The cleared values are worked out once; the rows then take them texel by texel.
    const auto rows = [&sub](auto&& texel) {
        // Walks by row pitch rather than by width, since rows may be padded; the padding is left
        // alone. Each format supplies only the step that writes texel x of a row.
        for (std::uint32_t y = 0; y < sub.height; ++y) {
            std::uint8_t* row = sub.bytes.data() + static_cast<std::size_t>(y) * sub.rowPitch;
            for (std::uint32_t x = 0; x < sub.width; ++x) texel(row, x);
        }
    };
    switch (desc.Format) {
        case QVDXGI_FORMAT_D24_UNORM_S8_UINT: {
            // Depth takes the low 24 bits and stencil the high 8. The first mask keeps the part
            // that is not being cleared, and the second value supplies the rest. Clearing only
            // stencil to 0x80 turns 0x12ABCDEF into 0x80ABCDEF; clearing only depth to 1.0 would
            // give 0x12FFFFFF.
            const std::uint32_t keep = (clearDepth ? 0u : 0x00FFFFFFu) | (clearStencil ? 0u : 0xFF000000u);
            const std::uint32_t set = (clearDepth ? static_cast<std::uint32_t>(std::lround(d * 16777215.0f)) : 0u) |
                                      (clearStencil ? static_cast<std::uint32_t>(stencil) << 24 : 0u);
            rows([keep, set](std::uint8_t* row, std::uint32_t x) {
                std::uint32_t word;
                // The storage is plain bytes, so the word is copied out and back instead of being
                // reached through a cast pointer.
                std::memcpy(&word, row + 4 * x, 4);
                word = (word & keep) | set;
                std::memcpy(row + 4 * x, &word, 4);
            });
            break;
        }
        case QVDXGI_FORMAT_D32_FLOAT:
            // This format has no stencil, so a clear that asks only for stencil leaves it as it
            // is.
            if (clearDepth) rows([d](std::uint8_t* row, std::uint32_t x) { std::memcpy(row + 4 * x, &d, 4); });
            break;
        case QVDXGI_FORMAT_D32_FLOAT_S8X24_UINT:
            rows([&](std::uint8_t* row, std::uint32_t x) {
                // A texel is 8 bytes here: the float depth in bytes 0 to 3 and stencil in byte 4.
                // The last three bytes are not written.
                if (clearDepth) std::memcpy(row + 8 * x, &d, 4);
                if (clearStencil) row[8 * x + 4] = stencil;
            });
            break;
        case QVDXGI_FORMAT_D16_UNORM:
            if (clearDepth) {
                // The clamped depth is scaled to 16 bits, so 1.0 is stored as 65535.
                const auto value = static_cast<std::uint16_t>(std::lround(d * 65535.0f));
                rows([value](std::uint8_t* row, std::uint32_t x) { std::memcpy(row + 2 * x, &value, 2); });
            }
            break;
        default:
            break;
    }
}

// Runs a draw and then records it; the caller must hold the context's lock. The backend is used
// without a null check, so m_executes may be true only while Drawing() returns one.
void qvD3D11DeviceContext::ExecuteLocked(const qvGLDrawCall& call) {
    if (m_executes) Drawing()->Draw(*this, call);
    if (m_recording) {
        qvD3D11RecordedCall made;
        made.draw = call;
        RecordLocked(std::move(made));
    }
}

void qvD3D11DeviceContext::SetRecording(std::vector<qvD3D11RecordedCall>* into) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The vector is borrowed: it must outlive the recording, which ends with a call that passes
    // null. It grows under this context's lock, so it should be read only after the recording has
    // stopped.
    m_recording = into;
}

void qvD3D11DeviceContext::RecordMarker(std::uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A marker goes straight into the list instead of through RecordLocked, so it carries no
    // pipeline state.
    if (!m_recording) return;
    qvD3D11RecordedCall marker;
    marker.kind = qvD3D11RecordedCall::Kind::Marker;
    marker.marker = value;
    m_recording->push_back(std::move(marker));
}

// Completes a recorded call with a snapshot of the pipeline as it is now and appends it; the
// caller holds the lock and has checked that a recording is running. Objects are held so that they
// outlive a later unbind, while contents that may change before a replay are copied.
void qvD3D11DeviceContext::RecordLocked(qvD3D11RecordedCall call) {
    for (std::uint32_t i = 0; i < 8; ++i) call.targets[i] = qvD3D11_Hold(m_targets[i]);
    call.depth = qvD3D11_Hold(m_depth);
    for (std::uint32_t stage = 0; stage < kQvD3D11StageCount; ++stage) {
        const Stage& bound = m_stages[stage];
        call.shaders[stage] = qvD3D11_Hold(bound.shader);
        // The bytes of a constant buffer are copied along with the reference, since the same
        // buffer can be filled again for the next draw.
        for (std::uint32_t slot = 0; slot < QVD3D11_CONSTANT_BUFFER_SLOTS; ++slot)
            if (qvD3D11Buffer* buffer = bound.constantBuffers[slot])
                call.blocks.push_back({stage, slot, qvD3D11_Hold(buffer), buffer->m_bytes});
        for (std::uint32_t slot = 0; slot < QVD3D11_SHADER_RESOURCE_SLOTS; ++slot)
            if (bound.resources[slot]) call.resources.push_back({stage, slot, qvD3D11_Hold(bound.resources[slot])});
        for (std::uint32_t slot = 0; slot < QVD3D11_SAMPLER_SLOTS; ++slot)
            if (bound.samplers[slot]) call.samplers.push_back({stage, slot, qvD3D11_Hold(bound.samplers[slot])});
    }
    // Clears do not read the input assembly, so vertices, indices, layout and topology are
    // gathered for draws alone.
    if (call.kind == qvD3D11RecordedCall::Kind::Draw) {
        for (std::uint32_t slot = 0; slot < QVD3D11_VERTEX_BUFFER_SLOTS; ++slot) {
            qvD3D11Buffer* buffer = m_vertexBuffers[slot];
            if (!buffer) continue;
            qvD3D11RecordedCall::Vertices vertices{slot, m_vertexStrides[slot], m_vertexOffsets[slot], qvD3D11_Hold(buffer), 0, {}};
            // Only dynamic buffers are copied, because their contents are expected to change
            // between draws. For others the reference stands alone and the byte list stays empty.
            if (buffer->m_desc.Usage == QVD3D11_USAGE_DYNAMIC) {
                // What the draw reads of it: its vertices' range without indices, else all of it.
                std::size_t from = 0, to = buffer->m_bytes.size();
                // The range is known only for a plain, non-instanced draw with a stride. An
                // indexed draw may reach other vertices through its indices, which are not
                // examined here.
                if (call.draw.kind == qvGLDrawCall::kArrays && call.draw.instances == 1 && vertices.stride) {
                    // Both ends are limited to the buffer. With offset 32, stride 16, first vertex
                    // 4 and 3 vertices, it copies bytes 96 to 144; a draw that starts past the end
                    // copies nothing.
                    from = std::min<std::size_t>(to, vertices.offset + std::size_t{call.draw.first} * vertices.stride);
                    to = std::min<std::size_t>(to, from + std::size_t{call.draw.count} * vertices.stride);
                }
                // Where the copy begins in the buffer, so that a reader can map the vertex offsets
                // onto the shorter copy.
                vertices.copiedFrom = static_cast<std::uint32_t>(from);
                vertices.bytes.assign(buffer->m_bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                      buffer->m_bytes.begin() + static_cast<std::ptrdiff_t>(to));
            }
            call.vertices.push_back(std::move(vertices));
        }
        call.indices = qvD3D11_Hold(m_indexBuffer);
        call.indexFormat = m_indexFormat;
        call.indexOffset = m_indexOffset;
        call.layout = qvD3D11_Hold(m_inputLayout);
        call.topology = m_topology;
    }
    call.blend = qvD3D11_Hold(m_blend);
    call.depthState = qvD3D11_Hold(m_depthState);
    call.rasterizer = qvD3D11_Hold(m_rasterizer);
    std::copy(std::begin(m_blendFactor), std::end(m_blendFactor), call.blendFactor);
    call.stencilRef = m_stencilRef;
    call.viewport = m_viewport;
    call.scissor = m_scissor;
    m_recording->push_back(std::move(call));
}

void qvD3D11DeviceContext::Draw(std::uint32_t vertexCount, std::uint32_t startVertex) {
    Count(kQvD3D11Call_Draw);
    // The call is already counted; with no log to write and nothing to run, the lock is not taken.
    if (!m_logging && !m_executes) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging) LogLocked("Draw v=" + std::to_string(vertexCount) + " first=" + std::to_string(startVertex));
    // A plain draw is passed on as one instance, with base vertex and first instance 0.
    ExecuteLocked({qvGLDrawCall::kArrays, vertexCount, 1, startVertex, 0, 0});
}

void qvD3D11DeviceContext::DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex) {
    Count(kQvD3D11Call_DrawIndexed);
    if (!m_logging && !m_executes) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging)
        LogLocked("DrawIndexed i=" + std::to_string(indexCount) + " first=" + std::to_string(startIndex) +
                  " base=" + std::to_string(baseVertex));
    // The same form as the instanced draw with one instance, so the backend sees a single kind of
    // indexed call.
    ExecuteLocked({qvGLDrawCall::kIndexed, indexCount, 1, startIndex, baseVertex, 0});
}

void qvD3D11DeviceContext::DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                                std::uint32_t startIndex, std::int32_t baseVertex,
                                                std::uint32_t startInstance) {
    Count(kQvD3D11Call_DrawIndexedInstanced);
    if (!m_logging && !m_executes) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging)
        LogLocked("DrawIndexedInstanced i=" + std::to_string(indexCountPerInstance) + " n=" + std::to_string(instanceCount) +
                  " first=" + std::to_string(startIndex) + " base=" + std::to_string(baseVertex) +
                  " inst=" + std::to_string(startInstance));
    // Counts are passed on unchecked, an instance count of 0 included.
    ExecuteLocked({qvGLDrawCall::kIndexed, indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance});
}

// This and the other getters return a borrowed pointer without adding a reference. It is good only
// while the object stays bound or the caller holds a reference of its own. A stage or slot out of
// range gives null, the same as an empty slot.
qvD3D11ShaderResourceView* qvD3D11DeviceContext::GetBoundShaderResource(std::uint32_t stage, std::uint32_t slot) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return stage < kQvD3D11StageCount && slot < QVD3D11_SHADER_RESOURCE_SLOTS ? m_stages[stage].resources[slot] : nullptr;
}

qvD3D11SamplerState* qvD3D11DeviceContext::GetBoundSampler(std::uint32_t stage, std::uint32_t slot) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return stage < kQvD3D11StageCount && slot < QVD3D11_SAMPLER_SLOTS ? m_stages[stage].samplers[slot] : nullptr;
}

qvD3D11Buffer* qvD3D11DeviceContext::GetBoundConstantBuffer(std::uint32_t stage, std::uint32_t slot) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return stage < kQvD3D11StageCount && slot < QVD3D11_CONSTANT_BUFFER_SLOTS ? m_stages[stage].constantBuffers[slot]
                                                                               : nullptr;
}

qvD3D11Shader* qvD3D11DeviceContext::GetBoundShader(std::uint32_t stage) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return stage < kQvD3D11StageCount ? m_stages[stage].shader : nullptr;
}

qvD3D11Buffer* qvD3D11DeviceContext::GetBoundIndexBuffer(std::uint32_t* format, std::uint32_t* offset) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Either output may be null; buffer, format and offset are read under one lock.
    if (format) *format = m_indexFormat;
    if (offset) *offset = m_indexOffset;
    return m_indexBuffer;
}

qvD3D11Buffer* qvD3D11DeviceContext::GetBoundVertexBuffer(std::uint32_t slot, std::uint32_t* stride,
                                                         std::uint32_t* offset) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // A slot out of range returns before the outputs are written, so the caller's stride and
    // offset keep their old values.
    if (slot >= QVD3D11_VERTEX_BUFFER_SLOTS) return nullptr;
    if (stride) *stride = m_vertexStrides[slot];
    if (offset) *offset = m_vertexOffsets[slot];
    return m_vertexBuffers[slot];
}

std::uint32_t qvD3D11DeviceContext::GetBoundTopology() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_topology;
}

qvD3D11InputLayout* qvD3D11DeviceContext::GetBoundInputLayout() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_inputLayout;
}

qvD3D11Viewport qvD3D11DeviceContext::GetBoundViewport() const {
    // Returned by value, so the caller's copy does not change with later binds.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_viewport;
}

qvD3D11Rect qvD3D11DeviceContext::GetBoundScissorRect() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_scissor;
}

// Empties the stage tables and the input assembly and resets viewport and scissor. Render targets
// and the blend, depth-stencil and rasterizer states are not touched here. It neither counts nor
// logs a call.
void qvD3D11DeviceContext::UnbindPipeline() {
    // One list of the common base class gathers objects of all types, so a single loop can release
    // them after the lock is let go.
    std::vector<qvD3D11DeviceChild*> old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto take = [&old](auto*& slot) {
            // The slot's reference moves to the list and is not released here, so the object stays
            // alive until the final loop. An object bound in several slots is listed once for
            // each, matching the references those binds took.
            if (slot) old.push_back(slot);
            slot = nullptr;
        };
        for (Stage& stage : m_stages) {
            for (auto*& view : stage.resources) take(view);
            for (auto*& sampler : stage.samplers) take(sampler);
            for (auto*& buffer : stage.constantBuffers) take(buffer);
            take(stage.shader);
        }
        take(m_indexBuffer);
        take(m_inputLayout);
        for (auto*& buffer : m_vertexBuffers) take(buffer);
        m_indexFormat = 0;
        m_indexOffset = 0;
        m_topology = QVD3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
        m_viewport = {};
        m_scissor = {};
    }
    // Runs outside the inner block, after the guard is gone, so a destructor that calls back into
    // this context can take the lock.
    for (qvD3D11DeviceChild* object : old) object->Release();
}
