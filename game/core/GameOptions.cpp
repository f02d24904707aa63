// The game's command-line options and environment variables, and the help made from them.
#include "game/core/GameOptions.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "game/core/CConfig.h"

namespace {

// Kept row for row as docs/options.md shows them (a test compares the two).
constexpr GameOptionRow kCommandLine[] = {
    {"-help, -h, --help",
     "prints these options and variables and exits, without any game data"},
    {"-use_zads 0",
     "mounts the loose folders instead of the archives of `ZAD` and turns saving off; `-use_zads 2` and above preloads the archives ([data.md](data.md))"},
    {"-wrakkmods",
     "also mounts the archives listed in `WrakkMods\\wrakkmods.lua`; saving off"},
    {"-use_config NAME",
     "the user configuration file `NAME.lua` instead of `config.lua`"},
    {"-disable_saving",
     "no profile is saved"},
    {"-disable_cloud",
     "the profile is kept in the save-game folder, not the platform's cloud"},
    {"-import_local_save",
     "profiles load from the local save-game folder even when the cloud is in use"},
    {"-dumplogs [FOLDER]",
     "the session and script logs in FOLDER (a dated folder without one)"},
    {"-log_file_use",
     "switches file logging on"},
    {"-headless",
     "no real window, even on a desktop"},
    {"-renderer gl|record|auto",
     "the render device's back end ([platform.md](platform.md))"},
    {"-screenshot FILE.png",
     "writes one frame to FILE.png: the last one presented, when the game ends or its window closes"},
    {"-screenshot_frame N",
     "with `-screenshot`, the N-th presented frame (1 the first) instead, written as it is presented"},
    {"-audio_capture FILE.wav",
     "writes the run's sound mix to a 16-bit WAV file"},
    {"-override_vram MB",
     "the video memory the display settings assume"},
    {"-process_tasks FILE.lua",
     "an unattended run of a task script ([startup.md](startup.md#unattended-runs))"},
    {"-bench LEVEL:RACE",
     "the benchmark race and its report ([startup.md](startup.md#unattended-runs))"},
    {"-bench_replay",
     "with `-bench`, the race's recording is then played back through the action replay and must give the race's state hashes, crossings and finishes; a difference fails the run (exit code 1)"},
    {"-noasserts",
     "script errors never open the script debugger's window"},
    {"-nocrashdialog",
     "no system error box for a failing disk, a crash or a missing file"},
    {"-disable_game_threading",
     "the game's own threads off (they are on with more than 3 processors)"},
    {"-lan",
     "network sessions on the machine's first interface, found and joined from other machines; without it, loop-back only ([network.md](network.md#what-a-host-binds-to-and-whom-it-listens-to))"},
    {"-netopt N",
     "the controls lag: this machine's controls go out N x 40 ms ahead of the step they drive (0 to 10, default 1)"},
    {"-netdiagnostics [TEXT]",
     "the network diagnostics a hosted session carries (\"dv\" without a value); shows the desync icon"},
    {"-desync_icon_enabled",
     "shows the network desync icon"},
    {"-netpartialrewind [off]",
     "partial rewind in network play (off by default: a car re-run alone takes another pose than the world's step gives it)"},
    {"-MULTIPLAYER_PEDS",
     "lets pedestrians into multiplayer races"},
    {"-pedsubstitution FILE",
     "the pedestrian name substitution table `[SCRIPTS]\\FILE`"},
    {"-dont_cull_physicing_peds",
     "pedestrians that are down are never culled"},
    {"-force_upgrade_pups_on",
     "upgrade pickups as in single play, in network play too"},
    {"-noautowheelspin",
     "a game pad's gesture does not turn wheel spin on, only its button does"},
    {"-dump_car_art_stats [NAME]",
     "read and kept at start-up; nothing acts on it yet"},
};

// A row may list several variables, and their names are read back from the usage text, so its form
// matters: a word that starts with an upper-case letter counts as a name. A value's placeholder
// therefore follows "=" without a blank. In "QV_FIXED_FRAME_MS=N" the N is passed over, but
// "QV_FIXED_FRAME_MS N" would make N a listed variable.
constexpr GameOptionRow kEnvironment[] = {
    {"QV_HEADLESS=1",
     "headless even on a desktop (as `-headless`)"},
    {"QV_CLOSE_AFTER_RACE_FRAMES=N",
     "the window closes itself after N racing frames of the run's race (the tests' short races)"},
    {"QV_CLOSE_AFTER_FRAMES=N",
     "the window closes itself after N frames in all, a bound for a run that never races (`scripts/run.sh` sets 30000 headless)"},
    {"QV_CLOSE_AFTER_RESULTS_FRAMES=N",
     "the window closes itself N frames after the race's results are in (every car has finished, or the race stopped after its win screen), the results screen showing meanwhile (`scripts/run.sh` sets 100 headless)"},
    {"QV_FIXED_FRAME_MS=N",
     "a virtual clock: each main-loop pass moves time by N ms and nothing else moves it, so two runs make the same race ([startup.md](startup.md#unattended-runs))"},
    {"QV_FRAME_INTERVAL_MS=N",
     "every frame at least N ms of the clock after the one before, whatever the game would pace (a test of the steps against the frames that run them)"},
    {"QV_STATE_HASH_STEPS=N",
     "the race's state hash every N steps (1: every step), in any run ([startup.md](startup.md#unattended-runs))"},
    {"QV_DOCTOR_REPLAY_STEP=N",
     "with `-bench_replay`, the recording of the first car's body at racing step N is moved a metre before it plays back, so that the replay check fails (its own test)"},
    {"QV_PART_AT_STEP=N",
     "in a network race, this program's own car gets a push at racing step N that no other machine sees: its copy of the race parts there, for a test of the host's repair ([network.md](network.md))"},
    {"QV_PART_STEPS=N",
     "with `QV_PART_AT_STEP`, the N racing steps from that one on each get the push, until a full recovery starts: a copy that keeps parting, for a test of the full recovery ([network.md](network.md))"},
    {"QV_COMPUTER_DRIVERS=1",
     "this program's local humans get computer drivers (their controls travel as a player's would), so that a network race runs unattended ([network.md](network.md))"},
    {"QV_SCRIPTED_CONSOLE",
     "developer commands as `TEXT@FRAME` (or `TEXT@race+N`, N racing updates into the race) items separated by `;`: at that main-loop frame TEXT runs once as a race command (`DIAGNOSTICS_NEXT`) or a console line (`qv_GPUMon 1`), with a session-log line ([startup.md](startup.md#the-main-loop))"},
    {"QV_SCRIPTED_KEYS",
     "key presses as `KEY@FRAME` or `KEY@FROM-TO` items ([startup.md](startup.md#the-main-loop))"},
    {"QV_HEADLESS_DISPLAY=WIDTHxHEIGHT",
     "the size of the monitor a headless run has (default 1920x1080; `scripts/run.sh` sets 1280x720): its display modes are the usual ones that fit, then its own"},
    {"QV_RENDER_BACKEND",
     "the render back end when neither `-renderer` nor \"display.renderer\" gives one (the tests set `record`)"},
    {"LP_NUM_THREADS",
     "the software rasteriser's threads (default 2)"},
    {"QV_ASSERT_POLICY",
     "what a failed engine assert answers: `ignore` (default), `ignore-always`, `copy` or `quit`"},
    {"QV_GALAXY_USER, QV_GALAXY_HOME, QV_GALAXY_LANGUAGE, QV_GALAXY_SIGNIN, QV_GALAXY_BROKER",
     "the local platform client ([network.md](network.md#the-platform-client))"},
    {"QV_NET_ADAPTERS",
     "the network interfaces tests give the socket layer ([network.md](network.md#the-layers))"},
    {"DISPLAY, WAYLAND_DISPLAY",
     "a desktop run in a real window through SDL2 ([platform.md](platform.md#playing-on-a-linux-desktop))"},
    {"XDG_RUNTIME_DIR",
     "where the single-instance lock is (else a private folder in `$TMPDIR` or `/tmp`)"},
    {"XDG_CONFIG_HOME",
     "the registry's folder `ferrowood/registry/` (default `~/.config`)"},
    {"XDG_DATA_HOME",
     "the local platform client's default home (default `~/.local/share`)"},
    {"XDG_DOCUMENTS_DIR",
     "the documents folder of the save games (default `~/Documents`)"},
    {"LC_ALL, LC_MESSAGES, LANG",
     "the user's interface language"},
};

// Where the help's texts start, and the width its lines keep to (a terminal's usual 100 columns).
constexpr std::size_t kHelpUsageColumn = 34;
constexpr std::size_t kHelpWidth = 100;

// The cast matters where char is signed: isalnum is defined only for unsigned char values and EOF,
// so a negative byte must not reach it. A minus sign is no name character, so a name ends before
// one.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Both tables go through this one search, their lengths taken from the array type. Names are
// parsed from the usages anew at each call, so no second list of names has to be kept in step with
// the rows. The option flag has to fit the table, as it decides which words count as names.
template <std::size_t N>
bool Lists(const GameOptionRow (&rows)[N], const char* name, bool option) {
    if (!name) return false;
    for (const GameOptionRow& row : rows)
        for (const std::string& listed : GameOptions_NamesOf(row, option))
            if (listed == name) return true;
    return false;
}

// Each row's usage, then its text from the usage column on, wrapped at the help's width.
void PrintRows(std::FILE* out, const GameOptionRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string usage = GameOptions_PlainText(rows[i].usage);
        // Two blanks and a field of 32 bring the text to column 34. The width pads a short usage
        // but never cuts a long one, which the next line deals with.
        std::fprintf(out, "  %-*s", static_cast<int>(kHelpUsageColumn - 2), usage.c_str());
        // A usage of 31 characters still leaves one blank before the text; one of 32 or more would
        // touch it or run past it, so the text moves to the next line. The empty string printed at
        // width 34 is the indent.
        if (usage.size() > kHelpUsageColumn - 3) std::fprintf(out, "\n%*s", static_cast<int>(kHelpUsageColumn), "");
        std::string text = GameOptions_PlainText(rows[i].what);
        while (text.size() > kHelpWidth - kHelpUsageColumn) {
            // The search starts at index 66 (100 - 34), one past the last character that fits, so
            // a blank standing just there lets the line use all 66 characters.
            std::size_t cut = text.rfind(' ', kHelpWidth - kHelpUsageColumn);
            // With no blank to break at, or only a leading one, the text is cut at 66. A cut of 0
            // would print an empty line.
            if (cut == std::string::npos || cut == 0) cut = kHelpWidth - kHelpUsageColumn;
            std::fprintf(out, "%s\n%*s", text.substr(0, cut).c_str(), static_cast<int>(kHelpUsageColumn), "");
            // The blank at the break is dropped so that the next line does not start with it; a
            // word cut in the middle loses nothing. Either way the text gets shorter, so the loop
            // ends.
            text.erase(0, text[cut] == ' ' ? cut + 1 : cut);
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
}

}  // namespace

const GameOptionRow* GameOptions_CommandLine(std::size_t* count) {
    // A null count is accepted for a caller that wants only the rows. The rows are static, so the
    // pointer stays valid for the whole run.
    if (count) *count = std::size(kCommandLine);
    return kCommandLine;
}

const GameOptionRow* GameOptions_Environment(std::size_t* count) {
    if (count) *count = std::size(kEnvironment);
    return kEnvironment;
}

// Walks the usage once and tries a name only where a word starts. "-help, -h, --help" gives
// "help", "h" and "-help"; "-screenshot FILE.png" read as an option gives "screenshot" alone,
// because FILE has no minus sign. A null usage gives no names.
std::vector<std::string> GameOptions_NamesOf(const GameOptionRow& row, bool option) {
    std::vector<std::string> names;
    const std::string usage = row.usage ? row.usage : "";
    for (std::size_t p = 0; p < usage.size();) {
        // A word starts after a blank or a comma.
        if (p > 0 && usage[p - 1] != ' ' && usage[p - 1] != ',') {
            ++p;
            continue;
        }
        if (option && usage[p] == '-') {
            // "--help" is the option "-help" (the command line's minus sign, then the name).
            std::size_t end = p + 1;
            if (end < usage.size() && usage[end] == '-') ++end;
            while (end < usage.size() && IsNameChar(usage[end])) ++end;
            // The first minus sign is left out and a second one kept: for "--help", p is 0 and end
            // is 6, so the name is the five characters from index 1. A minus sign with nothing
            // after it gives no name.
            if (end > p + 1) names.push_back(usage.substr(p + 1, end - p - 1));
            p = end;
        } else if (!option && std::isupper(static_cast<unsigned char>(usage[p]))) {
            std::size_t end = p;
            while (end < usage.size() && IsNameChar(usage[end])) ++end;
            // The first character passed isupper and so is a name character too, which makes the
            // name at least one character long and moves p forward.
            names.push_back(usage.substr(p, end - p));
            p = end;
        } else {
            ++p;
        }
    }
    return names;
}

// The name must be in the form the usage parser returns: "dumplogs" is found and "-dumplogs" is
// not, while "-help" is, from the "--help" form.
bool GameOptions_IsOption(const char* name) { return Lists(kCommandLine, name, true); }
bool GameOptions_IsEnvironmentVariable(const char* name) { return Lists(kEnvironment, name, false); }

std::string GameOptions_PlainText(const char* markdown) {
    std::string plain;
    const std::string text = markdown ? markdown : "";
    for (std::size_t p = 0; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '`') continue;
        // Only a backslash right before a bar is dropped, and the bar is copied on the next turn.
        // Other backslashes stay, as in "WrakkMods\wrakkmods.lua".
        if (c == '\\' && p + 1 < text.size() && text[p + 1] == '|') continue;
        if (c == '[') {
            // "[text](link)": the text alone.
            const std::size_t close = text.find("](", p);
            // Without a "](" end stays npos, and the bracket is then copied as it is, which keeps
            // usages such as "-dumplogs [FOLDER]" whole.
            const std::size_t end = close == std::string::npos ? close : text.find(')', close);
            if (end != std::string::npos) {
                // The link's text goes through the same function, so code marks inside it go too:
                // "[`a`](b.md)" gives "a".
                plain += GameOptions_PlainText(text.substr(p + 1, close - p - 1).c_str());
                // Lands on the closing parenthesis, which the loop's own step then passes.
                p = end;
                continue;
            }
        }
        plain += c;
    }
    return plain;
}

bool GameOptions_WantsHelp(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Whole arguments are compared, so "-helpme" does not count, but "-h" does wherever it
        // stands, even where another option's value would be. Null entries are passed over.
        if (argument && (!std::strcmp(argument, "-h") || !std::strcmp(argument, "-help") || !std::strcmp(argument, "--help")))
            return true;
    }
    return false;
}

void GameOptions_PrintHelp(std::FILE* out) {
    // This text is the format string itself, so a percent sign added to it must be doubled.
    std::fprintf(out,
                 "Usage: wrakkmonger [-OPTION [VALUE]]...\n"
                 "A car-combat racing game. It starts in its data folder (data/sample in the source tree): the\n"
                 "working folder must hold Data_Core and Data_Misc. Without a display it runs headless.\n\n"
                 "Options (the last of an option given twice counts):\n");
    // One count serves both tables, so each PrintRows call has to follow the accessor that filled
    // it.
    std::size_t count = 0;
    const GameOptionRow* rows = GameOptions_CommandLine(&count);
    PrintRows(out, rows, count);
    std::fprintf(out, "\nEnvironment variables:\n");
    rows = GameOptions_Environment(&count);
    PrintRows(out, rows, count);
}

std::vector<std::string> GameOptions_UnknownOptions(const char* commandLine) {
    CConfig parsed;
    // The splitting into names is left to CConfig, so this check has no parsing rules of its own
    // to keep in step. The object is local, and the result holds its own copies of the names.
    parsed.ParseCommandLine(commandLine, true);
    std::vector<std::string> unknown;
    for (const auto& [name, value] : parsed.GetOptions())
        if (!GameOptions_IsOption(name.c_str())) unknown.push_back(name);
    return unknown;
}
