// Fuzzes the user configuration file, config.lua, which the player edits by hand (or a tool writes): the
// input is the file, read into a store that holds the sample's tuning tables (its graphics profiles), as
// the start-up reads it. Properties checked: the read never fails on what the file holds, and a damaged
// file is moved aside instead of being left for the write at exit; the text the store writes back reads
// again into a store that writes the same text (the configuration survives a start and an exit).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/core/CConfig.h"

namespace {

// A configuration is a few kilobytes; the Lua state bounds the rest.
constexpr std::size_t kQvFuzzConfigBytes = 1 << 16;

std::string QvFuzzWrittenConfig() {
    CConfig config;
    config.LoadTuningTables();
    config.ReadUserConfig("/nonexistent/qv_fuzz_config.lua");
    return config.BuildUserConfigText();
}

std::vector<std::string> QvFuzzConfigSeeds() {
    // What the game writes at its first exit, the sample's own tuning file (Lua data of the same form),
    // and the damage a hand edit brings: sections of the wrong type, a missing table, values that are
    // not finite, shared tables.
    const std::string written = QvFuzzWrittenConfig();
    return {
        written,
        qv_fuzz::SampleFile("Data_Misc/config/graphics_profiles.lua"),
        "config = { display = 5, graphics = 'high', localisation = { language = {} }, settings_version = 1e300 }",
        "config = { display = { vsync = 1/0, fullscreen = { width = -1, height = 0/0 }, gamma = '220' } }",
        "config = nil",
        "local t = {} for i = 1, 20 do t = { t, t } end config = { debugging = t, controller = t }",
        "config = { ['command line options'] = '-windowed -use_config x', settings_version = 3 }",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_File_Init();
    qv_fuzz::SilenceLog();
#ifdef QV_FUZZ_SAMPLE_DIR
    // The tuning tables are read from the working folder, as the game reads them from its own.
    if (::chdir(QV_FUZZ_SAMPLE_DIR) != 0) std::perror(QV_FUZZ_SAMPLE_DIR);
#endif
    qv_fuzz::WriteSeedsIfAsked(QvFuzzConfigSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzConfigBytes) return 0;
    static const qv_fuzz::ScratchFile file(".lua");
    const std::string aside = std::string(file.Path()) + kQvDamagedConfigSuffix;
    std::remove(aside.c_str());
    if (!file.Write(data, size)) return 0;
    std::string first;
    {
        CConfig config;
        config.LoadTuningTables();
        const bool read = config.ReadUserConfig(file.Path());
        if (!read && qv_FileExists(file.Path())) qv_fuzz::Fail("a file that did not run was left where the write goes");
        first = config.BuildUserConfigText();
    }
    std::remove(aside.c_str());
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())) return 0;
    CConfig again;
    again.LoadTuningTables();
    if (!again.ReadUserConfig(file.Path())) qv_fuzz::Fail("the written configuration does not read again");
    if (again.BuildUserConfigText() != first) qv_fuzz::Fail("the written configuration reads back as another");
    return 0;
}
