/*
 * Turns script names into content paths and hands them to Lua. Every bound method pushes exactly
 * one value and returns 1, so a path that cannot be found reaches the script as empty text and not
 * as a missing result. The three static path functions start from ResolveScript and differ in how
 * they trim its answer: at the script's name, at the level marker, or past the data folder.
 * Nothing is cached here, so each call searches the content again.
 */
#include "game/race/debug/CGameSetupImp.h"

#include "engine/content/context/qv_SectionList.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/paths/qv_ParsedPath.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "game/core/race/ICurrentRace.h"
#include "game/players/CGamePlayer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

// The header declares this array without a bound, so the null row has to stay last as its end
// mark.
const QV::LuaClassMethod<CGameSetupImp> CGameSetupImp::kLuaMethods[] = {
    {"querySupport", &CGameSetupImp::querySupport},
    {"getGamePath", &CGameSetupImp::getGamePath},
    {"getContentPath", &CGameSetupImp::getContentPath},
    {"getSetupPath", &CGameSetupImp::getSetupPath},
    {"getCarPath", &CGameSetupImp::getCarPath},
    {"getLevelPath", &CGameSetupImp::getLevelPath},
    {"getModulePath", &CGameSetupImp::getModulePath},
    {nullptr, nullptr},
};

namespace {

constexpr const char* kQvScriptFolder = "#LUASCRIPT";
constexpr const char* kQvDataFolder = "#DATA";
constexpr const char* kQvScriptExtensions[] = {"LOL", ""};
constexpr const char* kQvLevelMarker = "\\level.";

// The script's resolved content path (without its extension when asked), or empty when none is found.
std::string ResolveScript(const std::string& name, bool stripExtension) {
    std::string path;
    if (!qv_Content_FindFileConfined(kQvScriptFolder, kQvScriptExtensions, name, path, stripExtension, nullptr)) return {};
    return path;
}

// Where needle first occurs in text, letter case ignored; npos when nowhere.
std::size_t FindNoCase(const std::string& text, const std::string& needle, std::size_t from = 0) {
    // An empty needle matches at from itself: in a text of 3 characters, from 3 gives 3 and from 4
    // gives npos.
    if (needle.empty()) return from <= text.size() ? from : std::string::npos;
    // Limiting from to the text size keeps the start iterator from passing the end; a larger from
    // searches an empty range and gives npos.
    const auto at = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                needle.begin(), needle.end(), [](char a, char b) {
                                    // Without the cast a byte above 127 could reach tolower as a
                                    // negative value, which is undefined behaviour.
                                    return std::tolower(static_cast<unsigned char>(a)) ==
                                           std::tolower(static_cast<unsigned char>(b));
                                });
    return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.begin());
}

// The last component of a folder path ("a\b\c\" gives "c").
std::string LastComponent(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // Trailing separators are already gone, so the last one left stands just before the final
    // component.
    const std::size_t separator = folder.find_last_of("\\/");
    return separator == std::string::npos ? folder : folder.substr(separator + 1);
}

// The optional name argument: taken only when it is a string.
std::string TakeModuleName(IStack& stack) {
    std::string name = CGameSetupImp::kDefaultModule;
    // Only a real string replaces the default: the number 5 is not turned into "5", it leaves
    // "level".
    if (stack.type(1) == LUA_TSTRING) stack.get_textAsString(name);
    return name;
}

}  // namespace

std::string CGameSetupImp::ContentPathOf(const std::string& name) {
    const std::string path = ResolveScript(name, false);
    // The search is case-sensitive and takes the first occurrence. A path that does not contain
    // the name is returned whole.
    const std::size_t at = path.find(name);
    if (at == std::string::npos) return path;
    // The cut also drops the separator before the name: "Tracks\x\level.lol" with "level" gives
    // "Tracks\x". A name at position 0 gives empty text.
    return path.substr(0, at > 0 ? at - 1 : 0);
}

std::string CGameSetupImp::LevelPath() {
    // The extension is kept because the marker ends in a dot; a stripped path that ends in
    // "\level" would not match it.
    std::string path = ResolveScript(kDefaultModule, false);
    if (path.empty()) return path;
    const std::size_t marker = path.find(kQvLevelMarker);
    // "\Tracks\x\level.lol" becomes "\Tracks\x" here and "Tracks\x" after the next step.
    if (marker != std::string::npos) path.erase(marker);
    if (!path.empty() && path.front() == '\\') path.erase(0, 1);
    return path;
}

std::string CGameSetupImp::ModulePathOf(const std::string& name) {
    std::string path = ResolveScript(name, true);
    if (path.empty()) return path;
    // Relative to the data folder: for each folder "#DATA" stands for, its last component and what comes
    // before it go, then everything up to the next separator.
    QV::SectionList::Section section{};
    if (qv_Content_FindSection(kQvDataFolder, &section)) {
        for (std::uint32_t i = 0; i < section.count && i < QV::SectionList::kMaxEntries; ++i) {
            const std::string component = LastComponent(section.entries[i].path);
            // An empty component would match at position 0 and cost the path its first folder.
            if (component.empty()) continue;
            const std::size_t at = FindNoCase(path, component);
            if (at == std::string::npos) continue;
            // Each entry works on what the earlier ones left. With component "data_core",
            // "\Data_Core\Tracks\x\level" is first cut to "Data_Core\Tracks\x\level" and then to
            // "Tracks\x\level".
            path.erase(0, at);
            const std::size_t separator = path.find_first_of("\\/");
            path.erase(0, separator == std::string::npos ? path.size() : separator + 1);
        }
    }
    return QV::ParsedPath(path).GetDottedFileName();
}

int CGameSetupImp::querySupport(IStack& stack) {
    stack.push_qvBool(IsSupported());
    return 1;
}

int CGameSetupImp::getGamePath(IStack& stack) {
    const char* root = qv_Content_GetRootPath();
    stack.push_qvText(root ? root : "");
    return 1;
}

int CGameSetupImp::getContentPath(IStack& stack) {
    const std::string name = TakeModuleName(stack);
    stack.push_qvString(ContentPathOf(name));
    return 1;
}

int CGameSetupImp::getSetupPath(IStack& stack) {
    stack.push_qvText(kSetupPath);
    return 1;
}

int CGameSetupImp::getCarPath(IStack& stack) {
    // The first player's car found as a data file; empty text outside a race or in one without players.
    const ICurrentRace* race = ICurrentRace::Get();
    const CGamePlayer* first = race ? race->GetFirstPlayer() : nullptr;
    std::string path;
    // The path is emptied on a failed search too, so no partial result can reach the script.
    if (!first || !qv_Content_FindDataFile(first->GetSetup().car, path, nullptr)) path.clear();
    stack.push_qvString(path);
    return 1;
}

int CGameSetupImp::getLevelPath(IStack& stack) {
    stack.push_qvString(LevelPath());
    return 1;
}

int CGameSetupImp::getModulePath(IStack& stack) {
    const std::string name = TakeModuleName(stack);
    stack.push_qvString(ModulePathOf(name));
    return 1;
}
