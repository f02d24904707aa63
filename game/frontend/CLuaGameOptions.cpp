/*
 * Answers the options menus' questions about display modes and passes their requests on to the
 * application and the audio set-up. Register stores the application and publishes the object; the
 * mode queries then start from Modes(), which reads the graphics object's list anew on each call,
 * and filter it by size. Requests for a display change are only posted as messages, so the script
 * call returns before anything is applied here. With no application the lists are empty and the
 * messages are dropped.
 */
#include "game/frontend/CLuaGameOptions.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/graphics/CGraphics.h"

const QV::LuaClassMethod<CLuaGameOptions> CLuaGameOptions::kLuaMethods[] = {
    {"get_resolutions", &CLuaGameOptions::get_resolutions},
    {"get_refresh_rates", &CLuaGameOptions::get_refresh_rates},
    {"apply_changes", &CLuaGameOptions::apply_changes},
    {"unblock_music", &CLuaGameOptions::unblock_music},
    {"visual_changes_made", &CLuaGameOptions::visual_changes_made},
    {"get_safe_border_default", &CLuaGameOptions::get_safe_border_default},
    {nullptr, nullptr},
};

namespace {

// The default safe border, as fractions of the screen's width and height.
constexpr double kSafeBorderDefault = 0.1;

void ReadUnsigned(const std::string& text, std::uint32_t* out) {
    std::istringstream in(text);
    std::uint32_t value = 0;
    // Reading goes through a local because a failed extraction overwrites its target. Text without
    // a number, or one too large for 32 bits such as 4294967296, therefore leaves the caller's
    // value as it was.
    if (in >> value) *out = value;
}

}  // namespace

void SplitAndParsePair(const std::string& text, const char* separators, std::uint32_t* first, std::uint32_t* second) {
    // Null separators count as an empty set, which matches nothing, so both outputs come from the
    // whole text. With "." the text "1920.1080" splits at index 4 into 1920 and 1080, while "60"
    // gives 60 twice.
    const std::size_t at = text.find_first_of(separators ? separators : "");
    if (at == std::string::npos) {
        ReadUnsigned(text, first);
        ReadUnsigned(text, second);
        return;
    }
    ReadUnsigned(text.substr(0, at), first);
    ReadUnsigned(text.substr(at + 1), second);
}

CLuaGameOptions::~CLuaGameOptions() {
    // An object that was never registered has no state to clean up.
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

void CLuaGameOptions::Register(IGameApplication* application) {
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    // If the application, its UI or the Lua context is missing, nothing is registered and the
    // object keeps its earlier members.
    if (QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr) Register(application, *lua);
}

void CLuaGameOptions::Register(IGameApplication* application, QV::ILuaStateProvider& lua) {
    m_application = application;
    SetGlobal(lua, kGlobalName, this);
    m_registeredIn = &lua;
}

std::vector<qvDisplayMode> CLuaGameOptions::DistinctResolutions(const std::vector<qvDisplayMode>& modes) {
    std::vector<qvDisplayMode> kept;
    for (const qvDisplayMode& mode : modes) {
        bool seen = false;
        // Only the size is compared, so modes that differ just in refresh rate collapse into the
        // first: 1920 by 1080 at 60 and at 50, then 1280 by 720, leave two entries.
        for (const qvDisplayMode& k : kept) seen = seen || (k.width == mode.width && k.height == mode.height);
        if (!seen) kept.push_back(mode);
    }
    return kept;
}

std::vector<qvDisplayMode> CLuaGameOptions::ModesOf(const std::vector<qvDisplayMode>& modes, std::uint32_t width,
                                                    std::uint32_t height) {
    std::vector<qvDisplayMode> matching;
    for (const qvDisplayMode& mode : modes)
        if (mode.width == width && mode.height == height) matching.push_back(mode);
    return matching;
}

const std::vector<qvDisplayMode>& CLuaGameOptions::Modes() const {
    // The method returns a reference, so the empty list must outlive the call; a local vector
    // would leave the caller with a dangling one.
    static const std::vector<qvDisplayMode> kNone;
    const CGraphics* graphics = m_application ? m_application->GetGraphics() : nullptr;
    return graphics ? graphics->GetDisplayModes() : kNone;
}

int CLuaGameOptions::get_resolutions(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    int index = 0;
    for (const qvDisplayMode& mode : DistinctResolutions(Modes())) {
        lua_newtable(L);
        lua_pushnumber(L, mode.width);
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, mode.height);
        lua_setfield(L, -2, "height");
        // The increment comes before the store, so the rows are numbered from 1 as Lua arrays are.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int CLuaGameOptions::get_refresh_rates(IStack& stack) {
    std::string resolution;
    // The resolution argument is optional; without it the stored setting is used.
    if (stack.size() >= 1) {
        stack.get_textAsString(resolution);
    } else {
        resolution = GameSetup_ReadText(SettingKeys::resolution());
    }
    // Both start at 0 because the parser leaves them alone on unreadable text; the filter then
    // looks for a mode of size 0 by 0 and normally returns an empty table.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SplitAndParsePair(resolution, ".", &width, &height);
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_newtable(L);
    int index = 0;
    for (const qvDisplayMode& mode : ModesOf(Modes(), width, height)) {
        lua_newtable(L);
        // The rate is handed over as an undivided fraction, so one like 60000/1001 (about 59.94)
        // is not rounded.
        lua_pushnumber(L, mode.refreshNumerator);
        lua_setfield(L, -2, "numerator");
        lua_pushnumber(L, mode.refreshDenominator);
        lua_setfield(L, -2, "denominator");
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int CLuaGameOptions::apply_changes(IStack&) {
    if (m_application) m_application->PostMessage(kGameMessageApplyDisplay);
    return 0;
}

int CLuaGameOptions::unblock_music(IStack&) {
    // The group's mute goes through the audio thread's queue of deferred calls.
    qvGameAudioSetup* audio = qv_GameAudioSetup_Get();
    // Either the audio set-up or the music group may be absent, and the call then does nothing.
    if (qvSoundGroup* group = audio ? audio->GetMusicPlayer().GetMusicGroup() : nullptr) qv_SoundGroup_Unmute(group);
    return 0;
}

int CLuaGameOptions::visual_changes_made(IStack&) {
    if (m_application) m_application->PostMessage(kGameMessageVisualChanges);
    return 0;
}

int CLuaGameOptions::get_safe_border_default(IStack& stack) {
    // Two results are pushed, the width's fraction and then the height's, and the returned count
    // must match. On a 1920 by 1080 screen they stand for 192 and 108 pixels.
    stack.push_qvDouble(kSafeBorderDefault).push_qvDouble(kSafeBorderDefault);
    return 2;
}
