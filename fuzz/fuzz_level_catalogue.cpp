// Fuzzes the race catalogue's loader with arbitrary "level.txt" files: the input, cut at its zero bytes,
// gives the files of three levels of a "[LEVELS]" folder in a temporary content folder (a missing piece
// is an empty file), which a race configuration loads without a Lua state.
// Properties checked: the loader never crashes or hangs; every level gets an entry whose races end with
// "none"; no level has more races than its file has lines; every race is found again by its id; every
// level's name is an entity name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/race/config/CLuaRaceConfig.h"

namespace {

constexpr const char* kQvFuzzLevels[] = {"alpha", "beta", "gamma"};

std::vector<std::string> QvFuzzLevelSeeds() {
    const std::string town =
        "[ENVIRONMENT]\ncity\n[RACE_LAYERS]\nrace01\nother\nRACE02\n[RACE_NAMES]\ntxt.RACE_ONE\nPlain\n"
        "[RACE_IDS]\n7\n99999999999\n3\n[RACE_IMAGES]\nthumb\nrace\\one\n[RACE_BACKGROUNDS]\nbackground_list\\dusk\n"
        "[RACE_WRITEUP]\nA write-up\n[MAX_UPGRADE_PUPS]\n12\n";
    std::string seeds[] = {
        town,
        town + std::string(1, '\0') + "[ENVIRONMENT]\nCity\n[MAX_UPGRADE_PUPS]\n[RACE_LAYERS]\n" + std::string(1, '\0') +
            "{ [RACE_LAYERS] }\n@skip)\n[RACE_LAYERS]\nrace_x // comment\n",
        "[RACE_LAYERS]\nrace_a\nrace_b\n[RACE_NAMES]\n" + std::string(1100, 'n') + "\nsecond\n[RACE_IDS]\n-2147483649\n",
        "[race_layers]\r\nRACE\r\nrace\r\n[RACE_IDS]\r\n+5\r\n\t-x\r\n",
    };
    return std::vector<std::string>(std::begin(seeds), std::end(seeds));
}

// The temporary content folder: made and mounted once, removed when the process ends normally.
class QvFuzzLevelFolder {
public:
    QvFuzzLevelFolder() : m_root("/tmp/qv_fuzz_levels_" + std::to_string(static_cast<long>(::getpid()))) {
        for (const char* level : kQvFuzzLevels) {
            std::filesystem::create_directories(m_root + "/Levels/" + level);
            Write(level, "", 0);
        }
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        qv_Content_AddLooseFolder(m_root.c_str(), "Data_Core\\Content", true, 1);
        qv_Content_AddSectionEntry("LEVELS", "", "Default");
        qv_Content_AddSectionEntry("LEVELS", "Data_Core\\Content\\Levels", "levels");
    }
    ~QvFuzzLevelFolder() {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    QvFuzzLevelFolder(const QvFuzzLevelFolder&) = delete;
    QvFuzzLevelFolder& operator=(const QvFuzzLevelFolder&) = delete;

    void Write(const char* level, const char* data, std::size_t size) const {
        const std::string path = m_root + "/Levels/" + level + "/level.txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) qv_fuzz::Fail("cannot write a level file");
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }

private:
    std::string m_root;
};

QvFuzzLevelFolder* g_qvFuzzFolder = nullptr;

std::size_t QvFuzzLineCount(const std::string& text) {
    std::size_t lines = 1;
    for (char c : text)
        if (c == '\n' || c == '\r') ++lines;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzLevelSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    static QvFuzzLevelFolder folder;
    g_qvFuzzFolder = &folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<std::string> files(std::size(kQvFuzzLevels));
    std::size_t piece = 0;
    for (std::size_t i = 0; i < size && piece < files.size(); ++i) {
        if (data[i] == 0) {
            ++piece;
            continue;
        }
        files[piece].push_back(static_cast<char>(data[i]));
    }
    for (std::size_t i = 0; i < files.size(); ++i) g_qvFuzzFolder->Write(kQvFuzzLevels[i], files[i].data(), files[i].size());

    CLuaRaceConfig config;
    config.Load(nullptr);
    std::size_t levelsFound = 0;
    for (const auto& [environment, levels] : config.GetRaceTree()) {
        for (const auto& [level, races] : levels) {
            ++levelsFound;
            if (races.empty() || races.back().id != RaceEntry::kNoneId) qv_fuzz::Fail("a level's races do not end with none");
            std::size_t index = 0;
            while (index < std::size(kQvFuzzLevels) && level != kQvFuzzLevels[index]) ++index;
            if (index == std::size(kQvFuzzLevels)) qv_fuzz::Fail("a level that has no folder");
            if (races.size() - 1 > QvFuzzLineCount(files[index])) qv_fuzz::Fail("more races than lines");
            for (const RaceEntry& race : races)
                if (!config.FindRace(environment, level, race.id)) qv_fuzz::Fail("a race not found by its id");
            if (!config.FindEntityName(CLuaRaceConfig::HashEntityName(level.c_str())))
                qv_fuzz::Fail("a level without its entity name");
        }
    }
    if (levelsFound != std::size(kQvFuzzLevels)) qv_fuzz::Fail("a level folder without an entry");
    return 0;
}
