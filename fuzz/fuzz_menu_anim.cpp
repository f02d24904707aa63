// Fuzzes the menu animation data reader with arbitrary bytes: the string table from the front of the
// input, the code from what follows it, then the whole listing (to a debug output that keeps nothing).
// Properties: a refused read changes nothing; compiled code has exactly the words it counted, and every
// section points inside them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/services/qv_MenuAnimData.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

class Discard : public qvIMenuAnimDebugOutput {
public:
    void Print(const char* text) override { m_characters += std::char_traits<char>::length(text); }

private:
    std::size_t m_characters = 0;
};

std::string Seed() {
    std::string out;
    out.push_back(2);
    for (const char* s : {"intro", "car.IMG"}) {
        out.push_back(static_cast<char>(std::char_traits<char>::length(s) + 1));
        out.append(s, std::char_traits<char>::length(s) + 1);
    }
    // Section 0: show, wait 12.0 (inline), content_end; section 0x81: create_part with string 1, a move
    // by a float and a reference 300.0, timeline_end; a last byte the walk stops before.
    const unsigned char code[] = {0, 8, 0, 1, 60, 1, 0, 0, 0, 0, 0x40, 0x41, 100, 0, 0,
                                  0x81, 116, 1, 4, 0x81, 4, 0x82, 0, 0, 0, 0, 0x20, 0x40, 0, 0, 0, 0x96, 0x43, 101, 0, 0, 0xAA};
    out.append(reinterpret_cast<const char*>(code), sizeof code);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({Seed()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    qvMenuAnimData object;
    object.fileName = "fuzz.anm";
    object.animationId = 3;
    object.partNames = {"part"};
    const std::uint8_t* code = qv_MenuAnim_ReadStrings(&object, copy.data(), copy.size());
    if (!code) {
        if (object.StringCount() != 0) qv_fuzz::Fail("a refused string table left strings");
        code = copy.data();
    }
    const std::size_t left = static_cast<std::size_t>(copy.data() + copy.size() - code);
    if (qv_MenuAnim_CompileOpcodes(&object, code, left)) {
        if (object.opcodeWordCount != object.opcodes.size()) qv_fuzz::Fail("the word count differs from the words");
        for (const auto& [key, first] : object.sections) {
            if (first < object.opcodes.data() || first > object.opcodes.data() + object.opcodes.size())
                qv_fuzz::Fail("a section points outside the words");
        }
    } else if (!object.opcodes.empty() || !object.sections.empty()) {
        qv_fuzz::Fail("refused code left words or sections");
    }
    // Words as they come, without sections or counts to stop the listing early.
    if (object.opcodes.empty() && left >= 4) {
        for (std::size_t i = 0; i + 4 <= left && object.opcodes.size() < 64; i += 4) {
            object.opcodes.push_back(static_cast<std::uint32_t>(code[i]) | (static_cast<std::uint32_t>(code[i + 1]) << 8) |
                                     (static_cast<std::uint32_t>(code[i + 2]) << 16) | (static_cast<std::uint32_t>(code[i + 3]) << 24));
        }
        object.opcodeWordCount = static_cast<std::uint32_t>(object.opcodes.size()) + (code[0] & 3u);
        object.sections[0] = object.opcodes.data();
        object.sections[1] = object.opcodes.data();
    }
    Discard discard;
    qv_MenuAnim_SetDebugOutput(&discard);
    qv_MenuAnim_List(&object, 0);
    qv_MenuAnim_SetDebugOutput(nullptr);
    return 0;
}
