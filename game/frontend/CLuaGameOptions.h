// CLuaGameOptions: the options menus' face, the global "options" of the menus' state. It keeps no settings:
// the chosen values live in the menus' properties ("resolution", "refresh_rate", "aspect_ratio",
// "full_screen", "vsync") and the configuration store. It lists the display modes the graphics object
// found, gives the default safe border, unmutes the background music, and posts the two messages that make
// changed settings take effect (11: the display mode, applied by the front end; 10: a running race's
// graphics settings), so that no display change ever runs inside a script call.
//
// Threads: main thread, inside a script call with the menus' Lua state locked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/scripting/binding/qv_LuaClass.h"

class IGameApplication;
class IStack;
namespace QV {
class ILuaStateProvider;
}

// Splits the text at the first character of separators and reads each half as an unsigned decimal number
// (leading blanks skipped, digits up to the first other character). Without a separator both halves are
// the whole text. A half that does not begin with a number leaves its output as it was.
void SplitAndParsePair(const std::string& text, const char* separators, std::uint32_t* first, std::uint32_t* second);

class CLuaGameOptions : public QV::CLuaClass<CLuaGameOptions> {
public:
    static constexpr const char* kLuaClassName = "CLuaGameOptions";
    static constexpr const char* kGlobalName = "options";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaGameOptions> kLuaMethods[];

    CLuaGameOptions() = default;
    // "options" becomes nil in the state it was published in (which must outlive the object).
    ~CLuaGameOptions() override;
    CLuaGameOptions(const CLuaGameOptions&) = delete;
    CLuaGameOptions& operator=(const CLuaGameOptions&) = delete;

    // The global in the menus' state of the application's UI host; the application gives the graphics
    // object's mode list and takes the messages.
    void Register(IGameApplication* application);
    void Register(IGameApplication* application, QV::ILuaStateProvider& lua);

    // One mode per distinct width and height, in the order of first appearance.
    static std::vector<qvDisplayMode> DistinctResolutions(const std::vector<qvDisplayMode>& modes);
    // Every mode of that width and height, in list order, repeats kept.
    static std::vector<qvDisplayMode> ModesOf(const std::vector<qvDisplayMode>& modes, std::uint32_t width,
                                              std::uint32_t height);

    int get_resolutions(IStack& stack);
    int get_refresh_rates(IStack& stack);
    int apply_changes(IStack& stack);
    int unblock_music(IStack& stack);
    int visual_changes_made(IStack& stack);
    int get_safe_border_default(IStack& stack);

private:
    const std::vector<qvDisplayMode>& Modes() const;

    IGameApplication* m_application = nullptr;
    QV::ILuaStateProvider* m_registeredIn = nullptr;
};
