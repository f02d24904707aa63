// Input elements from vertex-format words and the vertex shader + input layout pair.
#include "engine/graphics/device/qv_VertexInputElements.h"

#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace {

constexpr std::uint32_t kOnePosition = 0x5;  // bit 0 or bit 2
constexpr std::uint32_t kTwoPositions = 0x8;
constexpr std::uint32_t kOneColour = 0x800;
constexpr std::uint32_t kTwoColours = 0x1000;
constexpr std::uint32_t kPackedFrame = 1;

// Appends elements for vertex slot 0 and keeps the running byte offset, so the order of Add calls
// is the order of the fields in the vertex. It writes through the caller's array and count, which
// must outlive it.
class ElementWriter {
public:
    ElementWriter(qvD3D11InputElementDesc* elements, std::uint32_t& count) : m_elements(elements), m_count(count) {
        m_count = 0;
    }
    void Add(const char* name, std::uint32_t index, std::uint32_t format, std::uint32_t bytes) {
        // A full array drops the element without an error and leaves the offset alone, which keeps
        // writes inside kQvMaxInputElements entries.
        if (m_count >= kQvMaxInputElements) return;
        m_elements[m_count++] = {name, index, format, 0, m_offset, QVD3D11_INPUT_PER_VERTEX_DATA, 0};
        m_offset += bytes;
    }

private:
    qvD3D11InputElementDesc* m_elements;
    std::uint32_t& m_count;
    std::uint32_t m_offset = 0;
};

}  // namespace

// The elements array must have room for kQvMaxInputElements entries; count is reset, not added to.
// For format 0x2284 this gives POSITION at offset 0, NORMAL at 12 and TEXCOORD at 16.
void qv_VertexFormat_BuildInputElements(std::uint32_t format, qvD3D11InputElementDesc* elements, std::uint32_t& count) {
    ElementWriter out(elements, count);
    if (format & kTwoPositions) {
        out.Add("POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 12);
        out.Add("POSITION", 1, QVDXGI_FORMAT_R32G32B32_FLOAT, 12);
    } else if (format & kOnePosition) {
        out.Add("POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 12);
    }
    const std::uint32_t blend = qv_VertexFormat_Blend(format);
    if (blend >= 1 && blend <= 4) out.Add("BLENDWEIGHT", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 4);
    if (blend == 3 || blend == 4) out.Add("BLENDINDICES", 0, QVDXGI_FORMAT_R8G8B8A8_UINT, 4);
    const std::uint32_t frame = qv_VertexFormat_Frame(format);
    const bool packed = qv_VertexFormat_FramePacking(format) == kPackedFrame;
    if (frame >= 1)
        out.Add("NORMAL", 0, packed ? QVDXGI_FORMAT_R8G8B8A8_UNORM : QVDXGI_FORMAT_R32G32B32_FLOAT, packed ? 4 : 12);
    if (frame >= 2)
        out.Add("TANGENT", 0, packed ? QVDXGI_FORMAT_R8G8B8A8_UNORM : QVDXGI_FORMAT_R32G32B32A32_FLOAT,
                packed ? 4 : 16);
    // A colour count of two sets only 0x1000, so COLOR 0 has to test both masks; otherwise such a
    // vertex would lose its first colour and the second would be read 4 bytes too early.
    if (format & (kOneColour | kTwoColours)) out.Add("COLOR", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 4);
    if (format & kTwoColours) out.Add("COLOR", 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 4);
    const bool half = (format & kQvVertexFormat_HalfTexCoords) != 0;
    const std::uint32_t sets = qv_VertexFormat_TexCoordSets(format);
    // The byte count is 0 because the coordinates come last and no later offset depends on it.
    if (sets == 1) out.Add("TEXCOORD", 0, half ? QVDXGI_FORMAT_R16G16_FLOAT : QVDXGI_FORMAT_R32G32_FLOAT, 0);
    // Two sets share one four-component element, the first in xy and the second in zw, so no
    // TEXCOORD 1 is declared.
    if (sets == 2)
        out.Add("TEXCOORD", 0, half ? QVDXGI_FORMAT_R16G16B16A16_FLOAT : QVDXGI_FORMAT_R32G32B32A32_FLOAT, 0);
}

// Returns a shader whose reference belongs to the caller, or null when the device is null or when
// creating the shader or its layout fails. The layout is not returned: it is stored in the
// registry under the format word, so one layout serves later shaders of the same format.
qvD3D11VertexShader* qv_CreateVertexShaderWithLayout(qvD3D11Device* device, const void* bytecode, std::size_t size,
                                                     std::uint32_t format) {
    if (!device) return nullptr;
    qvD3D11VertexShader* shader = nullptr;
    if (device->CreateVertexShader(bytecode, size, &shader) < 0 || !shader) return nullptr;
    QV::Graphics::VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
    if (!layouts) return shader;  // no graphics system: nothing keeps a layout
    bool cached = false;
    (void)layouts->FindInputLayout(format, &cached);
    // The separate flag decides here, not the returned layout, so an entry can count as cached
    // whatever its pointer is.
    if (cached) return shader;

    qvD3D11InputElementDesc elements[kQvMaxInputElements];
    std::uint32_t count = 0;
    qv_VertexFormat_BuildInputElements(format, elements, count);
    // The instance elements must be in the array before CreateInputLayout, which takes the
    // complete list at once.
    layouts->AppendInstanceInputElements(format, elements, count);
    qvD3D11InputLayout* layout = nullptr;
    // Direct3D checks the elements against the input signature in the bytecode, so this must be
    // the same bytecode the shader was made from. With no elements the call is skipped and layout
    // stays null.
    if (count > 0 && device->CreateInputLayout(elements, count, bytecode, size, &layout) < 0) {
        // The shader already exists at this point, so it has to be released here or its reference
        // would leak.
        shader->Release();
        return nullptr;
    }
    // A null layout is registered as well when the format yields no elements.
    layouts->AddInputLayout(format, layout);
    if (layout) layout->Release();  // the cache holds it now
    return shader;
}
