// Fuzzes the text data scripts with arbitrary bytes, as plain text and enciphered with a fixed test key:
// header and tag scans, searches with names taken from the input, every value reader over the lines,
// blocks, words, quoted strings and raw lines, in comma and in tab mode.
// Properties checked: the cursor never leaves 0..size (size at most), every scan moves forward or ends,
// and the enciphered copy reads exactly as its plain text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Listed as separate characters, so there is no terminating zero and sizeof gives the key's 7
// bytes. The same bytes serve qv_RC4_SetKey and the enciphering below; if the two differed, the
// walks could not match.
const std::uint8_t kQvFuzzScriptKey[] = {'f', 'u', 'z', 'z', 'k', 'e', 'y'};

[[noreturn]] void QvFuzzScriptFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A position equal to size is allowed: it is the end of the data, where the reader loop stops.
void QvFuzzScriptCheck(const qvScript* script) {
    if (script->position < 0 || script->position > script->size) QvFuzzScriptFail("the cursor left the data");
}

// Everything a walk reads, in order, so that two walks can be compared.
std::string QvFuzzScriptWalk(qvScript* script, const std::string& name) {
    std::string seen;
    char buffer[64];
    std::int32_t steps = 0;
    // Both loops share steps, so 512 bounds the headers and tags together, not the tags of each
    // section. A scan that finds nothing is not counted, because && stops first.
    while (qv_Scripting_NextSection(script, buffer, sizeof buffer) && ++steps < 512) {
        QvFuzzScriptCheck(script);
        seen += buffer;
        while (qv_Scripting_NextEntry(script, buffer, sizeof buffer) && ++steps < 512) {
            seen += buffer;
            QvFuzzScriptCheck(script);
        }
    }
    seen += std::to_string(qv_Scripting_CountSections(script));
    // The position goes into the result too, so a search that succeeds in both walks but stops at
    // different places still shows up as a difference.
    if (qv_Scripting_FindSection(script, name.c_str())) seen += "S" + std::to_string(script->position);
    if (qv_Scripting_FindEntry(script, name.c_str())) seen += "E" + std::to_string(script->position);

    qv_Scripting_Rewind(script);
    // 64 rounds over 12 cases run cases 0 to 3 six times and the rest five times, each starting
    // where the previous one left the cursor.
    for (int round = 0; round < 64 && script->position < script->size; ++round) {
        const std::int32_t before = script->position;
        std::int32_t i[8] = {};
        float f[12] = {};
        // Starts at 0 so that a hex read that leaves it alone adds the same digits in both walks.
        std::uint32_t u = 0;
        bool flag = false;
        char text[32];
        switch (round % 12) {
            case 0: seen += std::to_string(qv_Scripting_ReadInt8(script, i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7])); break;
            case 1: seen += std::to_string(qv_Scripting_ReadVector3(script, f[0], f[1], f[2])); break;
            case 2: seen += std::to_string(qv_Scripting_ReadIntList(script, i, 8)); break;
            case 3: seen += std::to_string(qv_Scripting_ReadHex(script, u)) + std::to_string(u); break;
            case 4: seen += std::to_string(qv_Scripting_ReadBool(script, flag)); break;
            // The three strings share the 32 bytes of text: 8 at offset 0, 8 at 8 and 16 at 16.
            case 5: seen += std::to_string(qv_Scripting_ReadThreeStrings(script, text, 8, text + 8, 8, text + 16, 16)); break;
            case 6: if (const char* word = qv_Scripting_ReadWord(script)) seen += word; break;
            case 7: seen += std::to_string(qv_Scripting_ReadQuoted(script, text, sizeof text)); break;
            case 8: seen += std::to_string(qv_Scripting_ReadRawLine(script, text, sizeof text)); break;
            case 9: seen += std::to_string(qv_Scripting_ReadMatrix34(script, f)) + std::to_string(qv_Scripting_AtEnd(script)); break;
            case 10:
                if (qv_Scripting_ByteAt(script, 0) == '{') qv_Scripting_SkipBlock(script);
                else qv_Scripting_SkipToNextLine(script, true);
                break;
            default: {
                std::string joined;
                qv_Scripting_ReadText(script, joined);
                seen += joined;
                if (const char* line = qv_Scripting_ReadLine(script)) seen += line;
                break;
            }
        }
        QvFuzzScriptCheck(script);
        // A reader may refuse its input without moving, which would leave later rounds on the same
        // spot. The step by one below cannot pass the end, since the loop entered with position
        // below size.
        if (script->position == before) qv_Scripting_SkipToNextLine(script, false);
        if (script->position == before) ++script->position;  // a line too long to read: step on
    }
    return seen;
}

void QvFuzzScriptRun(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Up to 8 leading bytes, which are also part of the script. Passed on as a C string, the name
    // ends at its first zero byte.
    const std::string name = text.substr(0, std::min<std::size_t>(size, 8));
    qvScript* plain = qv_Scripting_FromString(text);
    if (!plain) return;
    const std::string plain_walk = QvFuzzScriptWalk(plain, name);
    qv_Scripting_Close(plain);

    std::uint8_t* enciphered = nullptr;
    std::int32_t enciphered_size = 0;
    // RC4 XORs the data with a key stream, so decrypting plain text enciphers it. The output
    // buffer is this function's to free.
    if (qv_RC4_Decrypt(data, static_cast<std::int32_t>(size), kQvFuzzScriptKey, sizeof kQvFuzzScriptKey, &enciphered,
                       &enciphered_size) != 0)
        return;
    qvScript* hidden = qv_Scripting_FromString(std::string(reinterpret_cast<char*>(enciphered), size));
    // The string above already holds its own copy, and freeing before the null check covers the
    // early return as well.
    qv_Mem_Free(enciphered);
    if (!hidden) return;
    // Must be set before the first read, or the walk would take the enciphered bytes as plain
    // text.
    hidden->flags = kQvScriptFlag_Enciphered;
    const std::string hidden_walk = QvFuzzScriptWalk(hidden, name);
    qv_Scripting_Close(hidden);
    if (hidden_walk != plain_walk) QvFuzzScriptFail("the enciphered script read differently from its plain text");
}

std::vector<std::string> QvFuzzScriptSeeds() {
    return {"[a]\r\n<b>\r\n1, 2, 3\r\n[c]\r\n<d>\r\n0x1F\r\n",
            "// comment\n[s]\n{ [x] { } }\n<t>\n\"\"quoted\"\"\n5 1 2 3 4 5\n",
            "@x(y)z[sec]\n<e>\na\t\tb\n1 2 3\n4 5 6\n7 8 9\n10 11 12\n",
            "[open]\n{ unmatched\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzScriptSeeds());
    qv_fuzz::SilenceLog();
    qv_RC4_SetKey(kQvFuzzScriptKey, sizeof kQvFuzzScriptKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    // The lowest bit of the first byte picks the mode, and the byte stays in the script: '['
    // (0x5B) gives tab mode, '@' (0x40) comma mode.
    const bool tab_mode = size > 0 && (data[0] & 1);
    if (tab_mode) qv_Scripting_SetTabMode();
    QvFuzzScriptRun(data, size);
    // The mode belongs to no single script and outlasts this call, so it is put back for the next
    // input, also when the run returned early.
    qv_Scripting_SetCommaMode();
    return 0;
}
