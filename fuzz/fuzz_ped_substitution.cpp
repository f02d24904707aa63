// Fuzzes the ped substitution table, the "[section]" text file the "pedsubstitution" option names: the input
// is the file's text, read as the ped manager reads it ("[default]" names the ped that replaces every other,
// "[specifics]" pairs of an original and its replacement).
// Properties checked: the read never crashes or hangs; every key of the table is in upper case, and every
// replacement is found again as a key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/textscript/qv_Scripting.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/peds/ped/CPedManager.h"

namespace {

constexpr std::size_t kQvFuzzSubstitutionBytes = 1 << 16;

std::vector<std::string> QvFuzzSubstitutionSeeds() {
    return {
        "[default]\nsample_walker\n[specifics]\ndriver_standard, sample_onlooker\nsample_onlooker,sample_walker\n",
        "// only a default\n[DEFAULT]\n   spaced name   \n",
        "[specifics]\na, b\n[default]\n",
        "[default]\nx\n[specifics]\n" + std::string(300, 'a') + ", " + std::string(300, 'b') + "\n,\n a ,\t b \n\"q\", \"r\"\n",
    };
}

bool QvFuzzUpper(const std::string& text) {
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') return false;
    }
    return true;
}

std::string QvFuzzToUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSubstitutionSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzSubstitutionBytes) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    const auto table = CPedManager::ReadSubstitutionTable(script, "fuzz.txt");
    qv_Scripting_Close(script);
    if (!table) return 0;
    for (const auto& [original, replacement] : table->names) {
        if (!QvFuzzUpper(original)) qv_fuzz::Fail("a key of the table is not in upper case");
        if (!table->names.count(QvFuzzToUpper(replacement))) qv_fuzz::Fail("a replacement is not a key itself");
    }
    return 0;
}
