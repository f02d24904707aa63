// Fuzzes the salad reader with arbitrary bytes taken as salad text. A salad that parses is written out
// and, when its text is plain characters and finite numbers, parsed again, which must write the same
// text; it is also read through paths taken from the input.
// Properties checked: a failed parse says why; every parse releases its store, so the stores never run
// out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/system/text/qv_Salad.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr std::size_t kQvFuzzSaladTextChars = 1 << 16;

// The salad written to text, or empty when it does not fit the buffer.
std::string QvFuzzSaladText(qvSalad* salad) {
    static std::vector<char> buffer(kQvFuzzSaladTextChars);
    const std::size_t written = qv_Salad_WriteToBuffer(salad, buffer.data(), buffer.size());
    if (written + 1 >= buffer.size()) return std::string();
    return std::string(buffer.data(), written);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({"speed = 3.5\nname = \"car one\"\nwheels = { 1, 2, 3, 4 }\n",
                                "a.b.c = 1, a.b.d = two // comment\n{ x = 1 } { y = { z = \"q\" } }\n",
                                "list = { { 1, 2 }, { 3 }, {} }\n}\nafter the end\n", "\"open string\n"});
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzSaladTextChars) return 0;
    qvSalad* salad = qv_Salad_ParseRange(reinterpret_cast<const char*>(data), size, "fuzz");
    if (!salad) {
        if (!qv_Salad_GetLastError()) qv_fuzz::Fail("a failed parse left no message");
        return 0;
    }
    // Paths and values taken from the input's own words.
    qv_fuzz::InputReader words(data, size);
    for (int i = 0; i < 4 && words.Left(); ++i) {
        const std::string path = words.Text(32);
        float number = 0.0f;
        float xyz[3] = {};
        const char* strings[4] = {};
        qv_Salad_GetNumber(salad, path.c_str(), &number);
        qv_Salad_Exists(salad, path.c_str());
        qv_Salad_ReadVector3(salad, path.c_str(), xyz);
        qv_Salad_ReadStrings(salad, path.c_str(), strings, 4);
    }
    const std::string text = QvFuzzSaladText(salad);
    // The reader stops at a byte above 127 and takes no "inf" or "nan", while the writer writes strings
    // and numbers as they are: only text of plain characters and finite numbers is asked to read back.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
                           return c == '\n' || c == '\t' || (c >= 0x20 && c <= 0x7E);
                       }) &&
                       text.find("inf") == std::string::npos && text.find("nan") == std::string::npos;
    if (!text.empty() && plain) {
        qvSalad* again = qv_Salad_ParseText(text.c_str());
        if (!again) qv_fuzz::Fail("a salad written out does not parse");
        if (QvFuzzSaladText(again) != text) qv_fuzz::Fail("a salad written out parses to another text");
        qv_Salad_Free(again);
    }
    qv_Salad_Free(salad);
    return 0;
}
