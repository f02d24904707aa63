/*
 * Turns a command script into a list of timed items and runs them from the main loop. Parsing
 * works without shared state; setting a script swaps the parsed list and its run flags in together
 * under one lock, so both vectors keep the same length and index. The per-frame call picks the due
 * items under that lock, then runs them after releasing it and logs how each one went.
 */
#include "game/debug/automation/ScriptedConsole.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceSessionLog.h"

namespace {

std::mutex g_lock;
std::vector<ScriptedConsoleItem> g_items;  // guarded by g_lock
std::vector<bool> g_ran;                   // each item's run; guarded by g_lock

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool ScriptedConsole_Parse(const char* script, std::vector<ScriptedConsoleItem>* items) {
    QV_ASSERT_MSG(items, "the parsed items are written to a list");
    std::vector<ScriptedConsoleItem> read;
    const std::string text = script ? script : "";
    std::size_t at = 0;
    // For "A@5;" the first pass ends at index 3 and the next starts at 4, the text's size, reading
    // an empty item that is skipped. Without a ";" left, the end becomes the size, so the
    // following start lies past it and the loop stops.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string item = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (item.empty()) continue;
        // The last "@" splits the item, so a command may hold one itself: "say a@b@30" gives "say
        // a@b" at frame 30.
        const std::size_t mark = item.rfind('@');
        if (mark == std::string::npos || mark == 0) return false;
        std::string frame = Trimmed(item.substr(mark + 1));
        const bool racing = frame.rfind("race+", 0) == 0;
        if (racing) frame = frame.substr(5);
        char* stop = nullptr;
        const unsigned long value = std::strtoul(frame.c_str(), &stop, 10);
        // strtoul accepts a minus sign and wraps the number, hence the separate test for it.
        if (frame.empty() || *stop != '\0' || frame[0] == '-' || value > UINT32_MAX) return false;
        const std::string command = Trimmed(item.substr(0, mark));
        if (command.empty()) return false;
        read.push_back({command, static_cast<std::uint32_t>(value), racing});
    }
    *items = std::move(read);
    return true;
}

bool ScriptedConsole_Set(const char* script) {
    std::vector<ScriptedConsoleItem> items;
    if (!ScriptedConsole_Parse(script, &items)) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    // The size must be read before the items are moved away.
    g_ran.assign(items.size(), false);
    g_items = std::move(items);
    return true;
}

void ScriptedConsole_RunDue(std::uint32_t frame) {
    CGameRace* race = CGameRace::GetCurrent();
    // Without a started race the count is -1, below even "race+0", so racing items wait.
    const std::int64_t updates = race && race->GetProgressLog().IsStarted() ? race->GetProgressLog().GetRacingUpdates() : -1;
    std::vector<ScriptedConsoleItem> due;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (std::size_t i = 0; i < g_items.size(); ++i) {
            const ScriptedConsoleItem& item = g_items[i];
            if (g_ran[i] || (item.racing ? updates < static_cast<std::int64_t>(item.frame) : frame < item.frame)) continue;
            // Marked before it runs, so a command that does nothing is not tried again next frame.
            g_ran[i] = true;
            due.push_back(item);
        }
    }
    for (const ScriptedConsoleItem& item : due) {
        // A race command first (its names are upper case and no console command has one), then the console.
        auto* cheats = race ? dynamic_cast<CCheatManager*>(race->GetCheats()) : nullptr;
        const char* how = "did nothing (no race command or console line of that name)";
        if (cheats && cheats->RunCheat(item.text)) {
            how = "ran as a race command";
        } else if (qv_Console_ExecuteLine(item.text.c_str())) {
            how = "ran as a console line";
        }
        const std::string at = item.racing ? "racing update " + std::to_string(updates) : "frame " + std::to_string(frame);
        const std::string line = "Scripted console: " + at + ": \"" + item.text + "\" " + how;
        RaceSessionLog(line.c_str(), false);
    }
}
