// Fuzzes the mod list, wrakkmods.lua, a file the player (or a downloaded mod's installer) writes beside
// the game: the input is the list's text, read as the start-up reads it. Properties checked: the read ends
// (the text runs as untrusted data, within its bounds) and never fails on what the list holds; every mod
// it names goes to one of the three kinds' folders; a name the registration takes builds an archive path
// of exactly "WrakkMods\<kind>\<name>.zip" and a content folder of exactly "<base folder>\<name>", with no
// step of either path leaving its folder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "game/core/content/CContent.h"

namespace {

constexpr std::size_t kQvFuzzModListBytes = 1 << 16;

const char* const kQvFuzzKindFolders[] = {"Levels", "Vehicles", "Wheels"};

// The steps of a path between its "\" and "/" separators.
std::vector<std::string> QvFuzzSteps(const std::string& path) {
    std::vector<std::string> steps(1);
    for (const char c : path) {
        if (c == '\\' || c == '/') steps.emplace_back();
        else steps.back() += c;
    }
    return steps;
}

std::vector<std::string> QvFuzzModListSeeds() {
    return {
        "wrakkmods = {\n  level_mods = { { base_name = \"Rustport_docks\" } },\n"
        "  vehicle_mods = { { base_name = \"vanguard_x\" }, { base_name = \"ratmobile\" } },\n"
        "  wheel_mods = { { base_name = \"spikes\" } },\n}\n",
        "wrakkmods = { level_mods = { [1] = { base_name = '..' }, [3] = { base_name = 'a\\\\b' },"
        " [2] = { base_name = 'c:d' }, { base_name = '' } }, vehicle_mods = 5, wheel_mods = { 'x', { base_name = 7 } } }",
        "wrakkmods = { vehicle_mods = { { base_name = '.' }, { base_name = 'x\\0y' }, { base_name = '\\127' } } }",
        "local t = { base_name = 'shared' } local l = { t, t } for i = 1, 20 do l = { l, l } end"
        " wrakkmods = { level_mods = l, vehicle_mods = { t, t, t } }",
        "wrakkmods = nil",
        "while true do end",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::SilenceLog();
    qv_fuzz::WriteSeedsIfAsked(QvFuzzModListSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzModListBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const ModListEntry& entry : ContentMods_ReadList(text, "@wrakkmods\\wrakkmods.lua")) {
        bool known = false;
        for (const char* kind : kQvFuzzKindFolders) known = known || std::strcmp(entry.kindFolder, kind) == 0;
        if (!known || !entry.baseFolder) qv_fuzz::Fail("a mod of no kind");
        if (!ContentMods_IsSafeName(entry.name)) continue;
        const std::string archive = std::string(kQvModFolder) + "\\" + entry.kindFolder + "\\" + entry.name + ".zip";
        const std::vector<std::string> archiveSteps = QvFuzzSteps(archive);
        if (archiveSteps.size() != 3 || archiveSteps[2] != entry.name + ".zip")
            qv_fuzz::Fail("a mod name takes its archive out of its kind's folder");
        const std::string folder = std::string(entry.baseFolder) + "\\" + entry.name;
        const std::vector<std::string> folderSteps = QvFuzzSteps(folder);
        if (folderSteps.size() != QvFuzzSteps(entry.baseFolder).size() + 1 || folderSteps.back() != entry.name)
            qv_fuzz::Fail("a mod name takes its content folder out of its base folder");
        for (const std::string& step : folderSteps) {
            if (step.empty() || step == "." || step == "..") qv_fuzz::Fail("a mod's content folder has an empty, . or .. step");
            for (const char c : step) {
                if (static_cast<unsigned char>(c) < 0x20) qv_fuzz::Fail("a mod's content folder holds a control byte");
            }
        }
    }
    return 0;
}
