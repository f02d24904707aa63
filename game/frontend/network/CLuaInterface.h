// CLuaInterface: the front end's one way to the platform client and the multiplayer entry points, the
// global "interface" of the menus' state. It keeps no state: each method answers at once, or (the four
// confirmation flows) asks the profile manager and then calls the named function of the scripts' module
// "call_backs". Absent services make their methods do nothing.
//
// The overlay calls go to the platform's overlay service, which only records them (never a shell, never a
// browser started from here).
//
// Threads: main thread, inside a script call with the menus' Lua state locked.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class IGameApplication;
class IStack;
namespace QV {
class ILuaStateProvider;
}

class CLuaInterface : public QV::CLuaClass<CLuaInterface> {
public:
    static constexpr const char* kLuaClassName = "CLuaInterface";
    static constexpr const char* kGlobalName = "interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaInterface> kLuaMethods[];

    CLuaInterface() = default;
    // "interface" becomes nil in the state it was published in (which must outlive the object).
    ~CLuaInterface() override;
    CLuaInterface(const CLuaInterface&) = delete;
    CLuaInterface& operator=(const CLuaInterface&) = delete;

    // The global in the menus' state of the application's UI host; the application answers the session
    // log, the profile manager and the scripts' call-backs.
    void Register(IGameApplication* application);
    void Register(IGameApplication* application, QV::ILuaStateProvider& lua);

    // The texts' keys (null: no text).
    static const char* NetworkErrorKey(bool isNumber, std::uint32_t code);
    static const char* ErrorTitleKey(bool isNumber, std::uint32_t code);
    // The text with every "{}" removed.
    static std::u16string RemoveBraces(std::u16string text);

    int open_achievements(IStack& stack);
    int translate_network_error(IStack& stack);
    int get_error_title(IStack& stack);
    int write_session_log(IStack& stack);
    int is_logged_in(IStack& stack);
    int is_online(IStack& stack);
    int is_subscribed(IStack& stack);
    int open_browser(IStack& stack);
    int get_user_id(IStack& stack);
    int show_player_info(IStack& stack);
    int get_gamer_tag(IStack& stack);
    int show_help(IStack& stack);
    int get_controller_disconnect_msg(IStack& stack);
    int start_multiplayer(IStack& stack);
    int join_multiplayer(IStack& stack);
    int create_multiplayer(IStack& stack);
    int show_leaderboards(IStack& stack);
    int enable_voice_chat(IStack& stack);
    int initialise_party_status(IStack& stack);

private:
    // The confirmation flow: online access (or the session start), then the call-back of that name when
    // allowed; a refused session start calls "reset_emergency_exit".
    void Confirm(const char* function, bool sessionStart);
    void CallBack(const char* function);

    IGameApplication* m_application = nullptr;
    QV::ILuaStateProvider* m_registeredIn = nullptr;
};
