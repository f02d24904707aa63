// The declaration compiler: packing, registers, the preprocessor, the input signature, errors with
// their lines, reflection over what it wrote, and the library's presence switch.
#include "platform/d3dcompiler/qvD3DCompiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Includes from a table of names; counts what it opened and closed.
class TableInclude final : public qvD3DInclude {
public:
    // Open hands out pointers into these strings, so an entry must not be changed or erased while
    // the compiler has it open. Adding other entries is harmless, since a std::map does not move
    // its elements.
    std::map<std::string, std::string> files;
    // Counts successful opens alone. A name that is not in the table leaves it as it was, so it
    // can still be compared with `closed` after a failed include.
    int opened = 0;
    int closed = 0;
    // Looks the name up exactly as written in the directive and ignores the include kind and the
    // parent. The size excludes the string's terminator. On failure the output arguments are left
    // untouched.
    qvHRESULT Open(std::uint32_t, const char* name, const void*, const void** data, std::uint32_t* bytes) override {
        auto found = files.find(name);
        if (found == files.end()) return QV_E_FAIL;
        ++opened;
        *data = found->second.data();
        *bytes = static_cast<std::uint32_t>(found->second.size());
        return QV_S_OK;
    }
    // There is nothing to free, as the table owns the text; the call is just counted.
    qvHRESULT Close(const void*) override {
        ++closed;
        return QV_S_OK;
    }
};

// Holds copies, so it stays valid after the compiler's blobs are released. The container is filled
// only when code came out and is otherwise empty.
struct Result {
    qvHRESULT hr = QV_E_FAIL;
    qvShaderContainer container;
    std::string errors;
};

// The source name test.hlsl and the entry point shadermain are fixed here, and the expected error
// messages below rely on both.
Result Compile(const std::string& source, const char* target = "ps_4_1", const qvD3DShaderMacro* defines = nullptr,
               qvD3DInclude* include = nullptr) {
    Result r;
    qvD3DBlob* code = nullptr;
    qvD3DBlob* errors = nullptr;
    r.hr = qvD3DCompile(source.data(), source.size(), "test.hlsl", defines, include, "shadermain", target,
                        QVD3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (errors) {
        // The error text is read as a C string, so the blob has to end in a zero byte.
        r.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (code) {
        // The tests look at what can be read back from the written bytes, not at the compiler's
        // own state. This is EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which does not compile in a function that returns one.
        EXPECT_TRUE(qvD3D11_ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &r.container));
        code->Release();
    }
    return r;
}

// The pointer leads into the container passed in and lives no longer than it does. Null means that
// no resource has the name, which some tests expect.
const qvShaderResource* FindResource(const qvShaderContainer& c, const std::string& name) {
    for (const qvShaderResource& r : c.resources)
        if (r.name == name) return &r;
    return nullptr;
}

// The smallest entry point that compiles for the default target. Tests append it after their own
// declarations, so it does not shift the line numbers of the text under test.
constexpr const char* kMain = "float4 shadermain(float4 p : SV_Position) : SV_Target { return p; }\n";

}  // namespace

TEST(D3DCompiler, ConstantBuffersArePackedInSixteenByteRows) {
    const Result r = Compile(R"(
cbuffer Values : register(b2) {
    float a;        // 0
    float3 b;       // 4, fits the row
    float2 c;       // 16: would cross the row
    float4x4 m;     // 32, starts a row, 64 bytes
    float d[3];     // 96, each element a row: 16 * 2 + 4
    row_major float3x2 r;  // 144: three rows of two
};
float g;
float3 h;
static float notAConstant = 2;
)" + std::string(kMain));
    ASSERT_EQ(r.hr, QV_S_OK) << r.errors;
    ASSERT_EQ(r.container.constantBuffers.size(), 2u);
    // $Globals comes first although its variables are declared after the cbuffer in the source.
    const qvShaderConstantBuffer& globals = r.container.constantBuffers[0];
    EXPECT_EQ(globals.name, "$Globals");
    ASSERT_EQ(globals.variables.size(), 2u) << "a static global is no constant";
    // `g` takes bytes 0 to 3 and `h` the 12 bytes from 4 to 15, which just fits the first row.
    EXPECT_EQ(globals.variables[1].offset, 4u);
    EXPECT_EQ(globals.variables[1].size, 12u);
    const qvShaderConstantBuffer& values = r.container.constantBuffers[1];
    struct Expect {
        const char* name;
        std::uint32_t offset, size, variableClass, columns;
    } expected[] = {{"a", 0, 4, QVD3D_SVC_SCALAR, 1},          {"b", 4, 12, QVD3D_SVC_VECTOR, 3},
                    {"c", 16, 8, QVD3D_SVC_VECTOR, 2},         {"m", 32, 64, QVD3D_SVC_MATRIX_COLUMNS, 4},
                    {"d", 96, 36, QVD3D_SVC_SCALAR, 1},        {"r", 144, 40, QVD3D_SVC_MATRIX_ROWS, 2}};
    // Must be fatal, since the loop indexes the variables by the length of the expected table.
    ASSERT_EQ(values.variables.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const qvShaderVariable& v = values.variables[i];
        EXPECT_EQ(v.name, expected[i].name);
        EXPECT_EQ(v.offset, expected[i].offset) << v.name;
        EXPECT_EQ(v.size, expected[i].size) << v.name;
        EXPECT_EQ(v.variableClass, expected[i].variableClass) << v.name;
        EXPECT_EQ(v.columns, expected[i].columns) << v.name;
    }
    // The last variable starts at 144 and takes two full rows and 8 bytes, 40 in all. It ends at
    // 184, and the buffer size is rounded up to a whole row of 16: 192.
    EXPECT_EQ(values.size, 192u);
    ASSERT_NE(FindResource(r.container, "Values"), nullptr);
    EXPECT_EQ(FindResource(r.container, "Values")->bindPoint, 2u);
    ASSERT_NE(FindResource(r.container, "$Globals"), nullptr);
    EXPECT_EQ(FindResource(r.container, "$Globals")->bindPoint, 0u) << "the lowest free buffer register";
}

TEST(D3DCompiler, ResourcesKeepTheirRegistersAndTheOthersTakeTheLowestFree) {
    // Textures and the structured buffer share the t registers, of which 0, 2 and 9 are claimed.
    // `Free` therefore gets 1, and `Layers`, which needs two in a row, gets 3 and 4. Samplers are
    // numbered on their own: with 1 claimed, `Shadow` gets 0.
    const Result r = Compile(R"(
Texture2D DiffuseMap : register(t0);
Texture2D<float4> Free;
TextureCube Cubemap : register(t2);
Texture2DArray Layers[2];
SamplerState Diffuse_Sampler : register(s1);
SamplerComparisonState Shadow;
StructuredBuffer<float4> Lights : register(t9);
)" + std::string(kMain));
    ASSERT_EQ(r.hr, QV_S_OK) << r.errors;
    struct Expect {
        const char* name;
        std::uint32_t type, bindPoint, count;
    } expected[] = {{"DiffuseMap", QVD3D_SIT_TEXTURE, 0, 1}, {"Free", QVD3D_SIT_TEXTURE, 1, 1},
                    {"Cubemap", QVD3D_SIT_TEXTURE, 2, 1},    {"Layers", QVD3D_SIT_TEXTURE, 3, 2},
                    {"Diffuse_Sampler", QVD3D_SIT_SAMPLER, 1, 1}, {"Shadow", QVD3D_SIT_SAMPLER, 0, 1},
                    {"Lights", QVD3D_SIT_STRUCTURED, 9, 1}};
    for (const Expect& e : expected) {
        const qvShaderResource* res = FindResource(r.container, e.name);
        ASSERT_NE(res, nullptr) << e.name;
        EXPECT_EQ(res->type, e.type) << e.name;
        EXPECT_EQ(res->bindPoint, e.bindPoint) << e.name;
        EXPECT_EQ(res->bindCount, e.count) << e.name;
    }
}

TEST(D3DCompiler, BadSourcesFailWithTheirLineAndNoCode) {
    // The message is matched as a part of the error text, so a row states just what matters to it.
    // Unterminated constructs are reported at the line that opened them and not at the end of the
    // source: the open cbuffer starts on the second line, hence test.hlsl(2).
    struct Case {
        const char* what;
        std::string source;
        const char* message;
    } cases[] = {
        {"unterminated cbuffer", "float x;\ncbuffer Open {\n float a;\n", "test.hlsl(2): error: unterminated cbuffer 'Open'"},
        {"no entry point", "float4 other() : SV_Target { return 0; }\n", "entry point 'shadermain' not found"},
        {"texture register past 127", "Texture2D t : register(t128);\n" + std::string(kMain), "test.hlsl(1)"},
        {"sampler register past 15", "SamplerState s : register(s16);\n" + std::string(kMain), "past the stage"},
        {"buffer register past 13", "cbuffer B : register(b14) { float a; };\n" + std::string(kMain), "past the stage"},
        {"register of the wrong kind", "Texture2D t : register(s0);\n" + std::string(kMain), "not a t register"},
        {"unterminated body", "float4 shadermain() : SV_Target {\n if (1) {\n", "test.hlsl(1): error: unterminated body"},
        {"unknown constant type", "cbuffer B { wobble a; };\n" + std::string(kMain), "unknown type 'wobble'"},
        {"#if without #endif", "#if 1\n" + std::string(kMain), "test.hlsl(1): error: #if without #endif"},
        {"input without semantic", "float4 shadermain(float4 p) : SV_Target { return p; }\n", "has no semantic"},
        // Signed overflow in #if is an error of the line, never a trap or an undefined result.
        {"#if quotient overflows", "#if (-9223372036854775807 - 1) / -1\n#endif\n" + std::string(kMain),
         "test.hlsl(1): error: integer overflow in #if"},
        {"#if remainder overflows", "#if (-9223372036854775807 - 1) % -1\n#endif\n" + std::string(kMain),
         "integer overflow in #if"},
        {"#if product overflows", "#if 4611686018427387904 * 2\n#endif\n" + std::string(kMain), "integer overflow in #if"},
        {"#if sum overflows", "#if 9223372036854775807 + 1\n#endif\n" + std::string(kMain), "integer overflow in #if"},
        {"#if difference overflows", "#if -2 - 9223372036854775807\n#endif\n" + std::string(kMain),
         "integer overflow in #if"},
        {"#if literal past the range", "#if 9223372036854775808 > 0\n#endif\n" + std::string(kMain), "integer overflow in #if"},
        {"#if negation overflows", "#if -(-9223372036854775807 - 1)\n#endif\n" + std::string(kMain),
         "integer overflow in #if"},
    };
    // The arithmetic in #if is signed 64-bit, with 9223372036854775807 as its maximum.
    // 4611686018427387904 * 2 is one past it. The minimum has to be written as
    // -9223372036854775807 - 1, because the literal 9223372036854775808 is refused before any
    // minus sign could apply.
    for (const Case& c : cases) {
        const Result r = Compile(c.source);
        EXPECT_TRUE(qvD3D_Failed(r.hr)) << c.what;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
        EXPECT_TRUE(r.container.resources.empty()) << c.what;
    }
    // The same source compiles for the default pixel target, so the target name alone causes this
    // failure.
    EXPECT_TRUE(qvD3D_Failed(Compile(kMain, "cs_5_0").hr)) << "only the three stages";
}

TEST(D3DCompiler, PreprocessorTakesDefinesConditionalsAndIncludes) {
    TableInclude include;
    // Includes inner.h in turn, so the macro defined there must reach the main source through two
    // levels of include.
    include.files["common.h"] = "#include \"inner.h\"\ncbuffer ViewportValues : register(b1) { float4 v; };\n";
    include.files["inner.h"] = "#define INNER 1\n";
    // The list has no length; the pair of null pointers ends it.
    const qvD3DShaderMacro defines[] = {{"USE_SHADOW", "1"}, {"COUNT", "3"}, {nullptr, nullptr}};
    // The first condition needs the caller's defines and the nested include at once: 1, defined,
    // and 3 > 2. The #elif that follows is true as well but must be skipped, since a branch was
    // already taken.
    const std::string source = R"(#include "common.h"
/* a comment
   over lines */
#if USE_SHADOW && defined(INNER) && COUNT > 2
Texture2D tex_shadow0 : register(t4);
#elif 1
Texture2D wrong;
#else
Texture2D wrong2;
#endif
#ifndef MISSING
float ok[COUNT];
#endif
#ifdef MISSING
Texture2D never;
#endif
)" + std::string(kMain);
    const Result r = Compile(source, "ps_4_1", defines, &include);
    ASSERT_EQ(r.hr, QV_S_OK) << r.errors;
    EXPECT_NE(FindResource(r.container, "ViewportValues"), nullptr);
    EXPECT_NE(FindResource(r.container, "tex_shadow0"), nullptr);
    EXPECT_EQ(FindResource(r.container, "wrong"), nullptr);
    EXPECT_EQ(FindResource(r.container, "wrong2"), nullptr);
    EXPECT_EQ(FindResource(r.container, "never"), nullptr);
    ASSERT_EQ(r.container.constantBuffers.size(), 2u);
    // `ok` has COUNT elements, here 3. Each starts a row of 16 bytes and the last takes 4: 16 * 2
    // + 4 = 36.
    EXPECT_EQ(r.container.constantBuffers[0].variables[0].size, 36u) << "the define gave the array size";
    // One open for common.h and one for inner.h, each closed again.
    EXPECT_EQ(include.opened, 2);
    EXPECT_EQ(include.closed, 2);

    const Result missing = Compile("#include \"absent.h\"\n" + std::string(kMain), "ps_4_1", nullptr, &include);
    EXPECT_TRUE(qvD3D_Failed(missing.hr));
    EXPECT_NE(missing.errors.find("test.hlsl(1): error: cannot open include file 'absent.h'"), std::string::npos);
    include.files["bad.h"] = "\nTexture2D t : register(t999);\n";
    const Result bad = Compile("#include \"bad.h\"\n" + std::string(kMain), "ps_4_1", nullptr, &include);
    EXPECT_NE(bad.errors.find("bad.h(2): error"), std::string::npos) << "the error names the included file";
    // Each opened file is closed even when the compile fails inside it. The absent file was not
    // opened and so needs no close.
    EXPECT_EQ(include.opened, include.closed);
}

TEST(D3DCompiler, EntryParametersBecomeTheInputSignature) {
    // Expected inputs are POSITION, TEXCOORD, four rows of WORLD_MATRIX and SV_VertexID, seven in
    // all. The parameter of `helper` must not show up, as it is not the entry point, nor may the
    // `out` parameter.
    const Result vs = Compile(R"(
struct VS_IN {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float4x4 world : WORLD_MATRIX;
};
float4 helper(float4 x : COLOR) { return x; }
float4 shadermain(VS_IN input, uint id : SV_VertexID, out float4 o : TEXCOORD5) : SV_Position { return 0; }
)", "vs_4_1");
    ASSERT_EQ(vs.hr, QV_S_OK) << vs.errors;
    EXPECT_EQ(vs.container.programKind, kQvD3D11ProgramVertex);
    // The major version sits in the high four bits and the minor in the low four, so 4_1 reads
    // 0x41.
    EXPECT_EQ(vs.container.model, 0x41u);
    EXPECT_EQ(vs.container.profile, "vs_4_1");
    ASSERT_EQ(vs.container.inputs.size(), 7u) << "a matrix takes one input per row; outputs are not inputs";
    EXPECT_EQ(vs.container.inputs[0].semantic, "POSITION");
    EXPECT_EQ(vs.container.inputs[0].components, 3u);
    EXPECT_EQ(vs.container.inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(vs.container.inputs[1].index, 0u);
    // The matrix rows fill inputs 2 to 5 under one semantic with rising indices, so input 4 is the
    // row with index 2.
    EXPECT_EQ(vs.container.inputs[4].semantic, "WORLD_MATRIX");
    EXPECT_EQ(vs.container.inputs[4].index, 2u);
    EXPECT_EQ(vs.container.inputs[6].semantic, "SV_VertexID");
    EXPECT_EQ(vs.container.inputs[6].componentType, 1u);

    // The three-vertex array counts as one input, for the signature describes a single vertex. The
    // stream is declared inout, yet it is an output and adds nothing.
    const Result gs = Compile(R"(
struct V { float4 p : SV_Position; };
[maxvertexcount(3)]
void shadermain(triangle V input[3], inout TriangleStream<V> stream) { stream.Append(input[0]); }
)", "gs_4_1");
    ASSERT_EQ(gs.hr, QV_S_OK) << gs.errors;
    EXPECT_EQ(gs.container.programKind, kQvD3D11ProgramGeometry);
    EXPECT_EQ(gs.container.inputs.size(), 1u);
}

TEST(D3DCompiler, ReflectionReadsWhatTheCompilerWroteAndRefusesOtherBytes) {
    const std::string source = "Texture2D DiffuseMap : register(t3);\nfloat a;\nfloat3 b;\n" + std::string(kMain);
    qvD3DBlob* code = nullptr;
    // The source name and the error blob are both optional: null is passed for each and the
    // compile still succeeds.
    ASSERT_EQ(qvD3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, "shadermain", "ps_4_1", 0, 0, &code, nullptr),
              QV_S_OK);
    qvD3D11ShaderReflection* reflection = nullptr;
    ASSERT_EQ(qvD3DReflect(code->GetBufferPointer(), code->GetBufferSize(), &reflection), QV_S_OK);
    qvD3D11ShaderDesc desc;
    ASSERT_EQ(reflection->GetDesc(&desc), QV_S_OK);
    // The constant buffer made for `a` and `b` counts as a bound resource next to the texture.
    // Valid binding indices are thus 0 and 1, and 2 is refused below.
    EXPECT_EQ(desc.BoundResources, 2u);
    qvD3D11ShaderInputBindDesc bind;
    ASSERT_EQ(reflection->GetResourceBindingDesc(0, &bind), QV_S_OK);
    EXPECT_STREQ(bind.Name, "DiffuseMap");
    EXPECT_EQ(bind.BindPoint, 3u);
    EXPECT_EQ(reflection->GetResourceBindingDesc(2, &bind), QV_E_INVALIDARG);
    qvD3D11ShaderReflectionConstantBuffer* globals = reflection->GetConstantBufferByName("$Globals");
    qvD3D11ShaderBufferDesc buffer;
    ASSERT_EQ(globals->GetDesc(&buffer), QV_S_OK);
    EXPECT_EQ(buffer.Variables, 2u);
    qvD3D11ShaderVariableDesc variable;
    qvD3D11ShaderTypeDesc type;
    ASSERT_EQ(globals->GetVariableByIndex(1)->GetDesc(&variable), QV_S_OK);
    ASSERT_EQ(globals->GetVariableByIndex(1)->GetType()->GetDesc(&type), QV_S_OK);
    EXPECT_STREQ(variable.Name, "b");
    EXPECT_EQ(variable.StartOffset, 4u);
    EXPECT_EQ(type.Class, QVD3D_SVC_VECTOR);
    EXPECT_EQ(type.Columns, 3u);
    // A lookup that finds nothing does not return null. It gives an object whose GetDesc fails, so
    // calls can be chained and checked once at the end.
    EXPECT_TRUE(qvD3D_Failed(globals->GetVariableByIndex(2)->GetDesc(&variable)));
    EXPECT_TRUE(qvD3D_Failed(reflection->GetConstantBufferByName("none")->GetDesc(&buffer)));
    // The test holds the sole reference, so this destroys the reflection. The buffer, variable and
    // type objects obtained from it are not released separately and must not be used afterwards.
    EXPECT_EQ(reflection->Release(), 0u);

    // The bytes are copied out before the blob is released, since its pointer is not valid after
    // that.
    std::vector<std::uint8_t> corrupt(static_cast<std::uint8_t*>(code->GetBufferPointer()),
                                      static_cast<std::uint8_t*>(code->GetBufferPointer()) + code->GetBufferSize());
    code->Release();
    // Flips a single bit in the middle. The length and the start of the data stay as they were, so
    // looking at those alone would not reveal the change.
    corrupt[corrupt.size() / 2] ^= 0x40;
    EXPECT_EQ(qvD3DReflect(corrupt.data(), corrupt.size(), &reflection), QV_E_INVALIDARG);
    // The variable still held the address of the destroyed reflection, so the refused call has to
    // reset it to null itself.
    EXPECT_EQ(reflection, nullptr);
}

TEST(D3DCompiler, TheLibraryIsFoundByNameUnlessATestTakesItAway) {
    // The letter case differs from the name used further down, and both are found: the name is
    // matched without regard to case.
    qvD3DCompilerModule* module = qvD3DCompiler_LoadLibrary("d3dcompiler_46.DLL");
    ASSERT_NE(module, nullptr);
    // The looked-up addresses must be those of the functions linked into the program, so a caller
    // going through the library reaches the same compiler.
    EXPECT_EQ(reinterpret_cast<qvD3DCompileFn>(qvD3DCompiler_GetProcAddress(module, "D3DCompile")), &qvD3DCompile);
    EXPECT_EQ(reinterpret_cast<qvD3DReflectFn>(qvD3DCompiler_GetProcAddress(module, "D3DReflect")), &qvD3DReflect);
    EXPECT_EQ(qvD3DCompiler_GetProcAddress(module, "D3DDisassemble"), nullptr);
    qvD3DCompiler_FreeLibrary(module);
    // The version in the name counts: 47 is not found even while the library is present.
    EXPECT_EQ(qvD3DCompiler_LoadLibrary("D3DCompiler_47.dll"), nullptr);
    qvD3DCompiler_SetLibraryPresent(false);
    EXPECT_EQ(qvD3DCompiler_LoadLibrary("D3DCompiler_46.dll"), nullptr);
    // The switch outlives this test, so it has to be turned on again for whatever runs later in
    // the same process.
    qvD3DCompiler_SetLibraryPresent(true);
    EXPECT_NE(qvD3DCompiler_LoadLibrary("D3DCompiler_46.dll"), nullptr);
}
