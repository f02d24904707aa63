// Fuzzes the path text helpers with arbitrary bytes, as data and mods can name paths:
//   - the canonical form (Normalise) and ".." resolution (CollapseDots), narrow and wide, on engine
//     strings and standard strings;
//   - the joins into small buffers, and the file-name part of wide paths.
// Properties checked: no result is longer than its input or holds a "/"; the narrow and the wide
// forms agree on the same bytes; resolving ".." twice changes nothing more; a join either fits its
// buffer exactly as "a\b" or leaves an empty text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/paths/qv_PathHelpers.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

[[noreturn]] void QvFuzzPathsFail(const char* what, const std::string& input) {
    std::fprintf(stderr, "%s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

std::u16string QvFuzzPathsWiden(const std::string& text) {
    std::u16string wide;
    for (unsigned char c : text) wide += static_cast<char16_t>(c);
    return wide;
}

void QvFuzzPathsForms(const std::string& input) {
    std::string normal = input;
    qv_Path_Normalise(normal);
    std::string collapsed = input;
    qv_Path_CollapseDots(collapsed);
    for (const std::string* result : {&normal, &collapsed}) {
        if (result->size() > input.size()) QvFuzzPathsFail("a canonical form grew", input);
        if (result->find('/') != std::string::npos) QvFuzzPathsFail("a canonical form kept a slash", input);
    }
    std::string again = collapsed;
    qv_Path_CollapseDots(again);
    if (again != collapsed) QvFuzzPathsFail("resolving \"..\" twice changed the path again", input);

    // Engine strings, narrow and wide, give the same characters. (A zero byte ends an engine string.)
    const std::string c_text = input.substr(0, std::strlen(input.c_str()));
    QV::SStringNTemplate<char, 260> narrow(c_text.c_str());
    qv_Path_Normalise(narrow);
    QV::SStringNTemplate<char16_t, 256> wide(QvFuzzPathsWiden(c_text).c_str());
    qv_Path_NormaliseW(wide);
    if (QvFuzzPathsWiden(narrow.CStr()) != std::u16string(wide.CStr()))
        QvFuzzPathsFail("the narrow and wide canonical forms differ", input);
    qv_Path_CollapseDots(narrow);
    qv_Path_CollapseDotsW(wide);
    if (QvFuzzPathsWiden(narrow.CStr()) != std::u16string(wide.CStr()))
        QvFuzzPathsFail("the narrow and wide \"..\" resolutions differ", input);

    const char16_t* name = qv_Path_FileNameW(wide.CStr());
    if (name < wide.CStr() || name > wide.CStr() + wide.Length()) QvFuzzPathsFail("the file name lies outside the path", input);
}

void QvFuzzPathsJoins(const std::string& input) {
    const std::string c_text = input.substr(0, std::strlen(input.c_str()));
    const std::size_t cut = c_text.size() / 2;
    const std::string a = c_text.substr(0, cut);
    const std::string b = c_text.substr(cut);
    char out[64];
    const bool fitted = qv_Path_Join2(out, sizeof out, a.c_str(), b.c_str());
    const std::string expected = a + "\\" + b;
    if (fitted ? expected != out : out[0] != '\0') QvFuzzPathsFail("a join was cut or left text behind", input);
    char big[600];
    qv_Path_Join4(big, sizeof big, a.c_str(), b.c_str(), a.c_str(), b.c_str());
    qv_Path_Join3(out, sizeof out, nullptr, a.c_str(), b.c_str());
}

std::vector<std::string> QvFuzzPathsSeeds() {
    return {".\\data\\\\textures\\", "../../a/b/../c", "\\\\server\\share//x", "a\\..\\b\\.\\c",
            "C:\\x\\..\\..\\y", "name.tga  ", "a/b/../../../c/./d//"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzPathsSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    QvFuzzPathsForms(input);
    QvFuzzPathsJoins(input);
    return 0;
}
