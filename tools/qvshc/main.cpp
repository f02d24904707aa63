// qvshc: the project's shader compiler on the host.
//
//   qvshc -T <profile> [-E <entry>] [-D <name>[=<value>]]... [-I <folder>] -o <container> <source>
//       compiles one source into its container file.
//   qvshc --embed <file.cpp> --table <name> [-D ...] [-I <folder>] (<shader> <profile> <source>)...
//       compiles each source for its profile and writes one C++ source holding every container as a
//       byte array, in a table of qvEmbeddedShader records named <name> (see qvD3DEmbeddedShader.h).
//
// Exit status: 0 done, 1 a source failed to compile or a file could not be written (the compiler's
// messages on standard error), 2 the arguments are wrong.
#include "tools/qvshc/qv_ShaderTool.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "qvshc: %s\n"
                 "usage: qvshc -T <profile> [-E <entry>] [-D <name>[=<value>]]... [-I <folder>] -o <container> <source>\n"
                 "       qvshc --embed <file.cpp> --table <name> [-D ...] [-I <folder>] (<shader> <profile> <source>)...\n",
                 why);
    return 2;
}

bool WriteFile(const std::string& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::pair<std::string, std::string> Define(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return {text, "1"};
    return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace

int main(int argc, char** argv) {
    qvShaderToolJob single;
    std::vector<std::pair<std::string, std::string>> defines;
    std::filesystem::path includeFolder;
    std::string output;
    std::string embed;
    std::string table;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-T" && hasValue) {
            single.profile = argv[++i];
        } else if (arg == "-E" && hasValue) {
            single.entry = argv[++i];
        } else if (arg == "-D" && hasValue) {
            defines.push_back(Define(argv[++i]));
        } else if (arg == "-I" && hasValue) {
            includeFolder = argv[++i];
        } else if (arg == "-o" && hasValue) {
            output = argv[++i];
        } else if (arg == "--embed" && hasValue) {
            embed = argv[++i];
        } else if (arg == "--table" && hasValue) {
            table = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown or incomplete option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    std::string error;
    if (embed.empty()) {
        if (single.profile.empty() || output.empty() || positional.size() != 1) return Usage("one source, -T and -o are needed");
        single.source = positional[0];
        single.defines = defines;
        const std::vector<std::uint8_t> bytes = qv_ShaderTool_Compile(single, includeFolder, &error);
        if (bytes.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (!WriteFile(output, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "qvshc: cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }
    if (table.empty() || positional.size() % 3 != 0) return Usage("--embed needs --table and (shader profile source) triples");
    std::vector<qvShaderToolEmbedded> shaders;
    for (std::size_t i = 0; i < positional.size(); i += 3) {
        qvShaderToolJob job;
        job.profile = positional[i + 1];
        job.source = positional[i + 2];
        job.defines = defines;
        qvShaderToolEmbedded shader{positional[i], job.profile, qv_ShaderTool_Compile(job, includeFolder, &error)};
        if (shader.bytes.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        shaders.push_back(std::move(shader));
    }
    const std::string source = qv_ShaderTool_EmbedSource(table, shaders, &error);
    if (source.empty()) {
        std::fprintf(stderr, "qvshc: %s\n", error.c_str());
        return 1;
    }
    if (!WriteFile(embed, source.data(), source.size())) {
        std::fprintf(stderr, "qvshc: cannot write %s\n", embed.c_str());
        return 1;
    }
    return 0;
}
