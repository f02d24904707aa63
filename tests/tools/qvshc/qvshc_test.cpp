// The host shader compiler: the table the build embeds matches what the compiler makes at run time, its
// include rule, the embedded source's refusals, and the command line's exit status.
#include "platform/d3dcompiler/qvD3DCompiler.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"
#include "tools/qvshc/qv_ShaderTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared outside the unnamed namespace, since inside it these names would mean different,
// internal objects. The explicit extern matters as well, because a const at namespace scope has
// internal linkage by default. The count's name is the table's name with Count added, the form
// that qv_ShaderTool_EmbedSource writes.
extern const qvEmbeddedShader kQvFixtureShaders[];
extern const std::size_t kQvFixtureShadersCount;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QV_QVSHC_FIXTURES;

// The resources a container binds, by name: their bind points.
std::map<std::string, std::uint32_t> Bindings(const void* bytes, std::size_t size) {
    std::map<std::string, std::uint32_t> out;
    qvD3D11ShaderReflection* reflection = nullptr;
    // A container that cannot be reflected gives an empty map, so a comparison with the expected
    // bindings fails with a readable difference.
    if (qvD3D_Failed(qvD3DReflect(bytes, size, &reflection))) return out;
    qvD3D11ShaderDesc desc;
    reflection->GetDesc(&desc);
    // Constant buffers, textures and samplers all count as bound resources. Their register numbers
    // may overlap between kinds, which does no harm because the map is keyed by name.
    for (std::uint32_t i = 0; i < desc.BoundResources; ++i) {
        qvD3D11ShaderInputBindDesc bind;
        // The key is a copy of the name, so the map stays valid after the reflection object is
        // released.
        if (reflection->GetResourceBindingDesc(i, &bind) == QV_S_OK) out[bind.Name] = bind.BindPoint;
    }
    reflection->Release();
    return out;
}

// Only the source and the profile are filled in. Everything else keeps its default, so a job made
// here carries no define.
qvShaderToolJob Job(const char* source, const char* profile) {
    qvShaderToolJob job;
    job.source = kFixtures / source;
    job.profile = profile;
    return job;
}

TEST(Qvshc, TheEmbeddedTableHoldsWhatTheCompilerMakesAtRunTime) {
    // The count is asserted first because the lines below index entries 0 and 1 directly.
    ASSERT_EQ(kQvFixtureShadersCount, 2u);
    EXPECT_STREQ(kQvFixtureShaders[0].name, "fixture_copy_fx");
    EXPECT_STREQ(kQvFixtureShaders[0].profile, "ps_4_1");
    EXPECT_STREQ(kQvFixtureShaders[1].name, "fixture_quad_vx");
    EXPECT_STREQ(kQvFixtureShaders[1].profile, "vs_4_1");

    const auto copy = Bindings(kQvFixtureShaders[0].bytes, kQvFixtureShaders[0].size);
    EXPECT_EQ(copy, (std::map<std::string, std::uint32_t>{{"DiffuseMap", 3}, {"Diffuse_Sampler", 1}, {"FixtureValues", 2}}))
        << "the include was found and the registers kept";
    const auto quad = Bindings(kQvFixtureShaders[1].bytes, kQvFixtureShaders[1].size);
    EXPECT_EQ(quad, (std::map<std::string, std::uint32_t>{{"FixtureValues", 2}, {"ObjectValues", 4}}))
        << "the build's define reached the source";

    std::string error;
    // Same source, profile and include folder as the embedded entry, so the bytes must be
    // identical and not merely bind the same resources.
    qvShaderToolJob job = Job("copy_fx.hlsl", "ps_4_1");
    const std::vector<std::uint8_t> now = qv_ShaderTool_Compile(job, kFixtures / "include", &error);
    ASSERT_FALSE(now.empty()) << error;
    EXPECT_EQ(now, std::vector<std::uint8_t>(kQvFixtureShaders[0].bytes, kQvFixtureShaders[0].bytes + kQvFixtureShaders[0].size));

    // The embedded build of this source binds ObjectValues at 4. Compiled here without the define,
    // the block must be absent, which shows that the define alone brings it in.
    job = Job("quad_vx.hlsl", "vs_4_1");
    const std::vector<std::uint8_t> plain = qv_ShaderTool_Compile(job, kFixtures / "include", &error);
    EXPECT_EQ(Bindings(plain.data(), plain.size()).count("ObjectValues"), 0u) << "without the define";
}

TEST(Qvshc, IncludesStayBelowTheirFolderAndErrorsNameTheSource) {
    std::string error;
    EXPECT_TRUE(qv_ShaderTool_Compile(Job("escape_fx.hlsl", "ps_4_1"), kFixtures / "include", &error).empty());
    EXPECT_FALSE(error.empty());
    // Cleared between compiles so that a message left by one failure cannot satisfy the check on
    // the next.
    error.clear();
    EXPECT_TRUE(qv_ShaderTool_Compile(Job("copy_fx.hlsl", "ps_4_1"), fs::path(), &error).empty()) << "no include folder";
    error.clear();
    EXPECT_TRUE(qv_ShaderTool_Compile(Job("missing_fx.hlsl", "ps_4_1"), kFixtures, &error).empty());
    EXPECT_NE(error.find("missing_fx.hlsl"), std::string::npos) << error;

    qvFolderInclude include(kFixtures / "include");
    const void* data = nullptr;
    std::uint32_t bytes = 0;
    // A name is judged by where it ends up: a/../../copy_fx.hlsl goes one folder down and two up,
    // which lands one above the include folder, and is refused.
    for (const char* name : {"../copy_fx.hlsl", "/etc/passwd", "", "a/../../copy_fx.hlsl"}) {
        EXPECT_EQ(include.Open(QVD3D_INCLUDE_LOCAL, name, nullptr, &data, &bytes), QV_E_FAIL) << name;
    }
    // This name also contains "..", but it goes one down and one up and so stays in the include
    // folder. Refusing every name with dots in it would break this case.
    ASSERT_EQ(include.Open(QVD3D_INCLUDE_LOCAL, "sub/../common.hlsl", nullptr, &data, &bytes), QV_S_OK);
    EXPECT_GT(bytes, 0u);
    // Data handed out by a successful Open goes back through Close on the same include object.
    include.Close(data);
}

// A drawing back end's body shares its blocks through the same include folder: each include line becomes
// the file, and a name that leaves the folder or does not exist fails naming the line.
TEST(Qvshc, BodiesIncludeFromTheSameFolderUnderTheSameRule) {
    const fs::path include = kFixtures / "include";
    std::string out, error;
    // The include line is indented on purpose: leading spaces must not hide it from the expansion.
    ASSERT_TRUE(qv_ShaderTool_ExpandIncludes("// a body\n  #include \"common.hlsl\"\nvoid main() {}", include, &out, &error))
        << error;
    std::string common;
    ASSERT_TRUE(qv_ShaderTool_ReadText(include / "common.hlsl", &common));
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text before the include line is kept in place.
    EXPECT_EQ(out.rfind("// a body\n", 0), 0u);
    EXPECT_NE(out.find(common), std::string::npos);
    // The last line is 14 characters long and has no newline after it. It must come out unchanged,
    // with nothing added at the end.
    EXPECT_EQ(out.substr(out.size() - 14), "void main() {}");
    // Three refusals: a name that leaves the folder, a file that does not exist, and angle
    // brackets, which are not accepted even for a file that does.
    for (const char* line : {"#include \"../copy_fx.hlsl\"\n", "#include \"nothing.glsl\"\n", "#include <common.hlsl>\n"}) {
        error.clear();
        EXPECT_FALSE(qv_ShaderTool_ExpandIncludes(line, include, &out, &error)) << line;
        EXPECT_NE(error.find("#include"), std::string::npos) << error;
    }
}

TEST(Qvshc, TheEmbeddedSourceRefusesNamesThatAreNoIdentifiers) {
    const std::vector<std::uint8_t> code = {1, 2, 3};
    // Each case gives a table name, its shaders, and a piece of the error expected. A table
    // without shaders is valid and gets a count of 0, while a shader name used twice is refused.
    const struct {
        const char* table;
        std::vector<qvShaderToolEmbedded> shaders;
        const char* error;  // null: made
    } cases[] = {
        {"kTable", {{"a_fx", "ps_4_1", code}, {"b_vx", "vs_4_1", code}}, nullptr},
        {"kTable", {}, nullptr},
        {"9table", {{"a_fx", "ps_4_1", code}}, "table name"},
        {"kTable", {{"a-fx", "ps_4_1", code}}, "not an identifier"},
        {"kTable", {{"a_fx", "ps_4_1", code}, {"a_fx", "ps_4_1", code}}, "twice"},
    };
    for (const auto& each : cases) {
        std::string error;
        const std::string source = qv_ShaderTool_EmbedSource(each.table, each.shaders, &error);
        if (!each.error) {
            EXPECT_FALSE(source.empty()) << error;
            // The count is searched for under the name kTableCount, so each case that succeeds has
            // to call its table kTable.
            EXPECT_NE(source.find("const std::size_t kTableCount = " + std::to_string(each.shaders.size())), std::string::npos);
        } else {
            EXPECT_TRUE(source.empty());
            EXPECT_NE(error.find(each.error), std::string::npos) << error;
        }
    }
}

TEST(Qvshc, TheCommandLineWritesOneContainerAndReportsFailures) {
    // The process id in the name keeps test runs going on at the same time from writing to one
    // file.
    const fs::path out = fs::temp_directory_path() / ("qvshc_test_" + std::to_string(::getpid()) + ".bin");
    const std::string tool = QV_QVSHC_PATH;
    auto run = [&tool](const std::string& args) {
        // std::system returns a wait status, not the exit code, so it is unpacked first. A shell
        // that did not exit normally gives -1, which matches none of the expected values.
        const int status = std::system((tool + " " + args + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string include = "-I " + (kFixtures / "include").string();
    EXPECT_EQ(run("-T ps_4_1 " + include + " -o " + out.string() + " " + (kFixtures / "copy_fx.hlsl").string()), 0);
    std::string written;
    ASSERT_TRUE(qv_ShaderTool_ReadText(out, &written));
    // The string is built from pointer and size because compiled code can hold zero bytes, where a
    // plain C string would end early.
    EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(kQvFixtureShaders[0].bytes), kQvFixtureShaders[0].size));
    // Removed before the failing run, or the check that nothing was written would find this file.
    fs::remove(out);

    // Status 1 means that the source did not compile; status 2, below, means that the command line
    // itself was wrong.
    EXPECT_EQ(run("-T ps_4_1 " + include + " -o " + out.string() + " " + (kFixtures / "escape_fx.hlsl").string()), 1);
    EXPECT_FALSE(fs::exists(out)) << "nothing is written for a source that fails";
    EXPECT_EQ(run("-T ps_4_1 " + (kFixtures / "copy_fx.hlsl").string()), 2) << "no output named";
    EXPECT_EQ(run("--embed x.cpp a_fx ps_4_1"), 2) << "no table, and not a triple";
    EXPECT_EQ(run("--bogus"), 2);
}

}  // namespace
