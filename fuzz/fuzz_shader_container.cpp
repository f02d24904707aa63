// Fuzzes the compiled-shader container reader and reflection over it: whatever the bytes, the read either
// refuses them or gives a container that writes back to bytes which read again to the same description.
// Seeds are written by the container writer, so the fuzzer starts from well-formed chunks (its checksum
// check is what it must learn to pass: the seeds carry valid ones).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3dcompiler/qvD3DCompiler.h"

namespace {

// Offers two sample containers as seeds, then puts each input through the reader, the writer and
// reflection. Bytes the reader refuses must be refused by reflection too. Bytes it accepts are
// written out and read again for comparison, and then the input itself, not the rewritten copy, is
// reflected and walked. The walk goes one index past the end of each list it visits, so the
// lookups also meet an index that names nothing.
std::string QvFuzzShaderSeed(std::uint32_t kind, bool full) {
    qvShaderContainer c;
    c.programKind = kind;
    c.profile = "vs_4_1";
    c.entry = "shadermain";
    if (full) {
        c.inputs = {{"POSITION", 0, 3, 3}, {"TEXCOORD", 0, 3, 2}};
        c.resources = {{"DiffuseMap", QVD3D_SIT_TEXTURE, 3, 1}, {"$Globals", QVD3D_SIT_CBUFFER, 0, 1}};
        c.constantBuffers = {{"$Globals", 16, {{"a", QVD3D_SVC_SCALAR, QVD3D_SVT_FLOAT, 1, 1, 0, 4}}}};
    }
    const std::vector<std::uint8_t> bytes = qvD3D11_WriteShaderContainer(c);
    return std::string(bytes.begin(), bytes.end());
}

// The counts are compared first, which lets the loops index b by a's sizes. Inputs are matched by
// number alone, resources by name and bind point, and constant buffers by how many variables they
// hold.
bool QvFuzzSameContainer(const qvShaderContainer& a, const qvShaderContainer& b) {
    if (a.programKind != b.programKind || a.model != b.model || a.profile != b.profile || a.entry != b.entry ||
        a.sourceName != b.sourceName || a.inputs.size() != b.inputs.size() || a.resources.size() != b.resources.size() ||
        a.constantBuffers.size() != b.constantBuffers.size())
        return false;
    for (std::size_t i = 0; i < a.resources.size(); ++i)
        if (a.resources[i].name != b.resources[i].name || a.resources[i].bindPoint != b.resources[i].bindPoint) return false;
    for (std::size_t i = 0; i < a.constantBuffers.size(); ++i)
        if (a.constantBuffers[i].variables.size() != b.constantBuffers[i].variables.size()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static local is initialised on the first call and not again, so the seeds are offered
    // once, ahead of the first read.
    static const bool ready = [] {
        qv_fuzz::WriteSeedsIfAsked({QvFuzzShaderSeed(kQvD3D11ProgramVertex, true), QvFuzzShaderSeed(kQvD3D11ProgramPixel, false)});
        return true;
    }();
    (void)ready;
    qvShaderContainer c;
    if (!qvD3D11_ReadShaderContainer(data, size, &c)) {
        // Starting from null lets the check below notice a pointer set by a call that failed.
        qvD3D11ShaderReflection* reflection = nullptr;
        if (qvD3DReflect(data, size, &reflection) == QV_S_OK || reflection) qv_fuzz::Fail("reflection of refused bytes");
        return 0;
    }
    const std::vector<std::uint8_t> again = qvD3D11_WriteShaderContainer(c);
    qvShaderContainer reread;
    if (!qvD3D11_ReadShaderContainer(again.data(), again.size(), &reread) || !QvFuzzSameContainer(c, reread))
        qv_fuzz::Fail("a container read does not write back to itself");
    qvD3D11ShaderReflection* reflection = nullptr;
    if (qvD3DReflect(data, size, &reflection) != QV_S_OK) qv_fuzz::Fail("reflection of a readable container failed");
    qvD3D11ShaderDesc desc;
    reflection->GetDesc(&desc);
    // With two bound resources this asks for 0, 1 and 2; with none it still asks for 0. The status
    // is ignored.
    for (std::uint32_t i = 0; i <= desc.BoundResources; ++i) {
        qvD3D11ShaderInputBindDesc bind;
        reflection->GetResourceBindingDesc(i, &bind);
    }
    for (std::uint32_t i = 0; i <= desc.ConstantBuffers; ++i) {
        // The pointer is used without a null test, so even the index past the end must yield an
        // object that GetDesc can be called on.
        qvD3D11ShaderReflectionConstantBuffer* buffer = reflection->GetConstantBufferByIndex(i);
        qvD3D11ShaderBufferDesc bufferDesc{};
        if (buffer->GetDesc(&bufferDesc) != QV_S_OK) continue;
        for (std::uint32_t v = 0; v <= bufferDesc.Variables; ++v) {
            qvD3D11ShaderVariableDesc variable;
            qvD3D11ShaderTypeDesc type;
            buffer->GetVariableByIndex(v)->GetDesc(&variable);
            buffer->GetVariableByIndex(v)->GetType()->GetDesc(&type);
        }
    }
    reflection->Release();
    return 0;
}
