// Fuzzes the declaration compiler with arbitrary source text: the input is the source, and also the one
// file every #include opens (so includes nest until the depth limit). Whatever the text, compiling ends
// with code or with an error text, every included file is closed, and the code it gives is a container
// that the reader accepts, of the stage asked for, whose registers lie inside the stage's register files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/d3dcompiler/qvD3DCompiler.h"

namespace {

class QvFuzzSelfInclude final : public qvD3DInclude {
public:
    explicit QvFuzzSelfInclude(const std::string& text) : m_text(text) {}
    qvHRESULT Open(std::uint32_t, const char*, const void*, const void** data, std::uint32_t* bytes) override {
        ++open;
        *data = m_text.data();
        *bytes = static_cast<std::uint32_t>(m_text.size());
        return QV_S_OK;
    }
    qvHRESULT Close(const void*) override {
        --open;
        return QV_S_OK;
    }
    int open = 0;

private:
    const std::string& m_text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qv_fuzz::WriteSeedsIfAsked({
            "cbuffer ViewportValues : register(b1) { float4x4 m; float a; float3 b; };\n"
            "Texture2D DiffuseMap : register(t3);\nSamplerState Diffuse_Sampler : register(s1);\n"
            "float4 shadermain(float4 p : SV_Position) : SV_Target { return p; }\n",
            "#define N 2\n#if N > 1 && defined(N)\nfloat g[N];\n#else\nfloat h;\n#endif\n"
            "struct VS_IN { float3 p : POSITION; float2 uv : TEXCOORD0; };\n"
            "float4 shadermain(VS_IN i) : SV_Position { return 0; }\n",
        });
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QvFuzzSelfInclude include(text);
    const qvD3DShaderMacro defines[] = {{"USE_SHADOW", "1"}, {nullptr, nullptr}};
    qvD3DBlob* code = nullptr;
    qvD3DBlob* errors = nullptr;
    const qvHRESULT hr = qvD3DCompile(text.data(), text.size(), "fuzz.hlsl", defines, &include, "shadermain", "vs_4_1",
                                      QVD3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (include.open != 0) qv_fuzz::Fail("an included file was left open");
    if (qvD3D_Failed(hr) != (code == nullptr) || qvD3D_Failed(hr) != (errors != nullptr))
        qv_fuzz::Fail("a result without its code or its error text");
    if (errors) errors->Release();
    if (!code) return 0;
    qvShaderContainer c;
    if (!qvD3D11_ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &c) ||
        c.programKind != kQvD3D11ProgramVertex)
        qv_fuzz::Fail("the compiler wrote a container its reader refuses");
    for (const qvShaderResource& r : c.resources) {
        const std::uint32_t limit = r.type == QVD3D_SIT_CBUFFER ? 14 : r.type == QVD3D_SIT_SAMPLER ? 16 : 128;
        if (r.bindPoint + r.bindCount > limit) qv_fuzz::Fail("a register past the stage's registers");
    }
    code->Release();
    return 0;
}
