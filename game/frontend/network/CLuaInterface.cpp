/*
 * Gives menu scripts one global object through which they reach the platform's overlay and
 * services, the localised error texts and the session log. Methods take their arguments from the
 * Lua stack, clear it where they read or ignore arguments, and return the number of results they
 * pushed. The multiplayer and leaderboard requests don't answer directly: Confirm locks input,
 * asks the profile manager for access, and the answer comes back as a call into the script table
 * "call_backs". Register must have stored the application first, since without it those requests
 * and the log do nothing.
 */
#include "game/frontend/network/CLuaInterface.h"

#include <cstdint>
#include <string>

#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CProfileManager.h"

// Pairs the names scripts call with the methods that serve them; a new method needs its row before
// the closing null pair.
const QV::LuaClassMethod<CLuaInterface> CLuaInterface::kLuaMethods[] = {
    {"open_achievements", &CLuaInterface::open_achievements},
    {"translate_network_error", &CLuaInterface::translate_network_error},
    {"get_error_title", &CLuaInterface::get_error_title},
    {"write_session_log", &CLuaInterface::write_session_log},
    {"is_logged_in", &CLuaInterface::is_logged_in},
    {"is_online", &CLuaInterface::is_online},
    {"is_subscribed", &CLuaInterface::is_subscribed},
    {"open_browser", &CLuaInterface::open_browser},
    {"get_user_id", &CLuaInterface::get_user_id},
    {"show_player_info", &CLuaInterface::show_player_info},
    {"get_gamer_tag", &CLuaInterface::get_gamer_tag},
    {"show_help", &CLuaInterface::show_help},
    {"get_controller_disconnect_msg", &CLuaInterface::get_controller_disconnect_msg},
    {"start_multiplayer", &CLuaInterface::start_multiplayer},
    {"join_multiplayer", &CLuaInterface::join_multiplayer},
    {"create_multiplayer", &CLuaInterface::create_multiplayer},
    {"show_leaderboards", &CLuaInterface::show_leaderboards},
    {"enable_voice_chat", &CLuaInterface::enable_voice_chat},
    {"initialise_party_status", &CLuaInterface::initialise_party_status},
    {nullptr, nullptr},
};

namespace {

using QV::PlatformDependentServices::MultiplayerService;
using QV::PlatformDependentServices::OverlayService;
using QV::PlatformDependentServices::ServicesProvider;

// The one numeric code with neither message nor title: both key lookups return null for it, and
// the script receives no value.
constexpr std::uint32_t kNoText = 169;

// Null both when there is no provider and when the provider has no overlay to give, so callers
// need a single test.
OverlayService* Overlay() {
    ServicesProvider* services = ServicesProvider::GetInstance();
    OverlayService* overlay = nullptr;
    return services && services->GetOverlayService(&overlay) ? overlay : nullptr;
}

// Without a string table the key itself is shown, widened character by character; that is right
// for plain ASCII keys such as the ones used here.
std::u16string Localise(const char* key) {
    if (QV::StringTable* table = QV::StringTable::GetInstance()) return table->GetStringFromLocTag(key);
    return std::u16string(key, key + std::char_traits<char>::length(key));
}

// The code argument: whether it is a number, and its value as an unsigned 32-bit code.
bool CodeArgument(QV::CLuaStack& stack, std::uint32_t& code) {
    lua_State* L = stack.getState();
    // The type is tested strictly: the text "197" is not a number here, although Lua would convert
    // it, and ends in the generic message.
    const bool number = stack.size() >= 1 && lua_type(L, 1) == LUA_TNUMBER;
    // Going through a signed 64-bit integer keeps negative codes defined: -1 becomes 4294967295,
    // where a direct cast from a negative floating-point value to unsigned would be undefined. A
    // fraction is cut, so 197.9 gives 197.
    code = number ? static_cast<std::uint32_t>(static_cast<std::int64_t>(lua_tonumber(L, 1))) : 0;
    // Cleared only after the read, so that a text pushed later is the sole value on the stack.
    stack.clear();
    return number;
}

// Returns the count of results for Lua; a null key pushes nothing and gives 0, which a script sees
// as no value.
int PushText(IStack& stack, const char* key) {
    if (!key) return 0;
    stack.push_widestr(Localise(key));
    return 1;
}

}  // namespace

// Takes the global away so that scripts can't reach a destroyed object. The state provider is only
// borrowed, so it must outlive this object once registered.
CLuaInterface::~CLuaInterface() {
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

// Without an application, a UI or a Lua context this registers nothing and leaves m_application as
// it was.
void CLuaInterface::Register(IGameApplication* application) {
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    if (QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr) Register(application, *lua);
}

void CLuaInterface::Register(IGameApplication* application, QV::ILuaStateProvider& lua) {
    m_application = application;
    SetGlobal(lua, kGlobalName, this);
    m_registeredIn = &lua;
}

// Codes without a case of their own share the generic text with arguments that are no number; 197,
// for example, selects the "full" message, while 198 falls to the default.
const char* CLuaInterface::NetworkErrorKey(bool isNumber, std::uint32_t code) {
    if (!isNumber) return "FE_JOIN_LOBBY_ERROR_GENERIC";
    switch (code) {
        case 136: return "FE_JOIN_LOBBY_ERROR_NO_LONGER_AVAILABLE";
        case 146: return "FE_LOBBY_JOIN_ERROR_JOIN_FAILURE";
        case kNoText: return nullptr;
        case 197: return "FE_LOBBY_JOIN_ERROR_FULL";
        case 199: return "FE_JOIN_LOBBY_ERROR_GAME_IN_PROGRESS";
        case 204: return "FE_LOBBY_ZAD_MISMATCH";
        case 205: return "FE_LOBBY_JOIN_ERROR_NO_PUBLIC_SLOTS";
        default: return "FE_JOIN_LOBBY_ERROR_GENERIC";
    }
}

// Follows NetworkErrorKey so that title and body agree: the no-text code has neither, and 199 is
// the one code with a title of its own.
const char* CLuaInterface::ErrorTitleKey(bool isNumber, std::uint32_t code) {
    if (isNumber && code == kNoText) return nullptr;
    if (isNumber && code == 199) return "UI_FE_ERROR_UCASE";
    return "UI_FE_NETWORK_ERROR_UCASE";
}

// Removes just the empty pair, so "{0}" would stay. The search resumes where the pair stood:
// "P{}Q{}" becomes "PQ{}" with the search at 1, finds the next pair at 2 and ends as "PQ".
std::u16string CLuaInterface::RemoveBraces(std::u16string text) {
    for (std::size_t at = text.find(u"{}"); at != std::u16string::npos; at = text.find(u"{}", at)) text.erase(at, 2);
    return text;
}

void CLuaInterface::CallBack(const char* function) {
    CGameUI* ui = m_application ? m_application->GetGameUI() : nullptr;
    if (ui) ui->CallScriptFunction("call_backs", function);
}

// The answer may come after this returns, and the callback keeps the raw function pointer and
// this. The name must therefore be a string literal or live as long, and the object must still
// exist when the answer arrives.
void CLuaInterface::Confirm(const char* function, bool sessionStart) {
    PlayerProfile::CManager* profiles = m_application ? m_application->GetProfileManager() : nullptr;
    // Leaving before the lock matters: with no manager to ask, no answer would ever come to unlock
    // the slots.
    if (!profiles) return;
    // No input reaches the menus while the question is open: every slot is locked until the answer.
    for (int slot = 0; slot < kQvControlSlots; ++slot) qv_Control_LockDevice(slot);
    const PlayerProfile::CManager::AccessCallback answered = [this, function, sessionStart](int allowed) {
        // Input is released before the script runs and on either answer, so a refusal doesn't
        // leave the menus locked. After a refusal only a session start tells the script; the other
        // requests end silently.
        for (int slot = 0; slot < kQvControlSlots; ++slot) qv_Control_UnlockDevice(slot);
        if (allowed)
            CallBack(function);
        else if (sessionStart)
            CallBack("reset_emergency_exit");
    };
    // Asked only after the slots are locked, so even an answer given during the request unlocks
    // after the lock.
    if (sessionStart)
        profiles->RequestMultiplayerAccess(answered);
    else
        profiles->RequestOnlineAccess(answered);
}

int CLuaInterface::open_achievements(IStack& stack) {
    stack.clear();
    if (OverlayService* overlay = Overlay()) overlay->ShowOverlayPage(OverlayService::kPageAchievements);
    return 0;
}

int CLuaInterface::translate_network_error(IStack& stack) {
    std::uint32_t code = 0;
    // The downcast relies on each IStack handed to these methods being a CLuaStack, which alone
    // gives access to the lua_State.
    const bool number = CodeArgument(static_cast<QV::CLuaStack&>(stack), code);
    return PushText(stack, NetworkErrorKey(number, code));
}

int CLuaInterface::get_error_title(IStack& stack) {
    std::uint32_t code = 0;
    const bool number = CodeArgument(static_cast<QV::CLuaStack&>(stack), code);
    return PushText(stack, ErrorTitleKey(number, code));
}

int CLuaInterface::write_session_log(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    std::string line;
    const char16_t* wide = nullptr;
    // Index 1 of the Lua calls and index 0 of tryGet_widestr name the same first argument.
    // Userdata that yields no wide text goes on to the tostring branch.
    if (stack.size() >= 1 && lua_type(L, 1) == LUA_TBOOLEAN) {
        line = lua_toboolean(L, 1) ? "true" : "false";
    } else if (stack.size() >= 1 && lua_type(L, 1) == LUA_TUSERDATA && lua.tryGet_widestr(0, &wide) && wide) {
        qv_WideToString(line, wide);
    } else if (stack.size() < 1 || lua_isnil(L, 1)) {
        line = "nil";
    } else {
        // The argument's text form as Lua converts it.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        // Copied into line before the stack is cleared, because the pointer belongs to a Lua
        // string that the stack keeps alive.
        line = text ? text : "";
    }
    stack.clear();
    if (m_application) m_application->SessionLog(line.c_str(), false, false);
    return 0;
}

int CLuaInterface::is_logged_in(IStack& stack) {
    ServicesProvider* services = ServicesProvider::GetInstance();
    stack.push_qvBool(services && services->IsLoggedOn());
    return 1;
}

int CLuaInterface::is_online(IStack& stack) {
    stack.push_qvBool(false);
    return 1;
}

int CLuaInterface::is_subscribed(IStack& stack) {
    // The platform's provider always answers yes.
    stack.push_qvBool(ServicesProvider::GetInstance() != nullptr);
    return 1;
}

int CLuaInterface::open_browser(IStack& stack) {
    const char* url = nullptr;
    if (stack.size() >= 1) static_cast<QV::CLuaStack&>(stack).tryGet_qvText(0, &url);
    // Copied before the clear, as the text may belong to the stack's value. A missing argument
    // becomes an empty address, and the overlay is still called.
    const std::string address = url ? url : "";
    stack.clear();
    if (OverlayService* overlay = Overlay()) overlay->OpenWebPage(address);
    return 0;
}

int CLuaInterface::get_user_id(IStack& stack) {
    ServicesProvider* services = ServicesProvider::GetInstance();
    // The script gets 32 bits at most: an id of 4294967297 would arrive as 1. Without a provider
    // the id is 0.
    stack.push_qvU32(services ? static_cast<std::uint32_t>(services->GetLocalUserId()) : 0u);
    return 1;
}

int CLuaInterface::show_player_info(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // No argument, or one that Lua can't convert to a number, gives id 0, and the overlay is asked
    // all the same.
    const auto id = stack.size() >= 1 ? static_cast<std::uint64_t>(lua_tonumber(L, 1)) : 0u;
    stack.clear();
    if (OverlayService* overlay = Overlay()) overlay->ShowPlayerInfo(id, 0);
    return 0;
}

int CLuaInterface::get_gamer_tag(IStack& stack) {
    stack.push_widestr(std::u16string());
    return 1;
}

int CLuaInterface::show_help(IStack& stack) {
    stack.clear();
    if (OverlayService* overlay = Overlay()) overlay->ShowHelp();
    return 0;
}

int CLuaInterface::get_controller_disconnect_msg(IStack& stack) {
    // The localised text may hold "{}" placeholders; nothing is filled in here, so they are taken
    // out before the script shows it.
    stack.push_widestr(RemoveBraces(Localise("UI_FE_CONTROLLER_DISCONNECT_BODY_UCASE")));
    return 1;
}

int CLuaInterface::start_multiplayer(IStack& stack) {
    stack.clear();
    // The true flag asks for multiplayer access instead of online access, and makes a refusal call
    // "reset_emergency_exit".
    Confirm("start_multiplayer", true);
    return 0;
}

int CLuaInterface::join_multiplayer(IStack& stack) {
    stack.clear();
    Confirm("join_multiplayer", false);
    return 0;
}

int CLuaInterface::create_multiplayer(IStack& stack) {
    stack.clear();
    Confirm("create_multiplayer", false);
    return 0;
}

int CLuaInterface::show_leaderboards(IStack& stack) {
    stack.clear();
    // The script's own "show_leaderboards" callback does the showing, once online access is
    // granted.
    Confirm("show_leaderboards", false);
    return 0;
}

int CLuaInterface::enable_voice_chat(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    return 0;
}

int CLuaInterface::initialise_party_status(IStack& stack) {
    stack.clear();
    ServicesProvider* services = ServicesProvider::GetInstance();
    MultiplayerService* multiplayer = nullptr;
    if (services && services->GetMultiplayerService(&multiplayer) && multiplayer) multiplayer->InitialisePartyStatus();
    return 0;
}
