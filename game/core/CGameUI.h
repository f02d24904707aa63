// CGameUI: the game's handle on the menu library. The application owns exactly one.
//
// It makes the menu system with one menu stack and the thread-safe wrapper around it (Start), boots the
// menus' scripts and publishes the game's enumeration tables into the menus' Lua state (Boot), runs the
// per-frame passes and forwards the game's calls to the wrapper or to the menus' Lua context. Every part
// of the game that sets a menu property, runs a menu script or clears a Lua global it published goes
// through it (lower game libraries through IGameApplication::GetGameUI and the GameUI_ functions).
//
// Threads: called from the main thread and the start-up loader thread. The wrapper takes its own lock for
// each forwarded call; the host takes the menus' Lua state lock when it publishes tables or clears a
// global. The direct property accessors take no lock of the host's (the properties guard themselves).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

class CConfig;
class CZorv;
class CZorvMenu;
class CZorvPlatformEMU;
class CZorvProperties;
namespace QV {
class CLua;
class CMenuSystemWrapper;
}  // namespace QV

class CGameUI {
public:
    // The CRC-32-keyed UI property that tells the menus to tint invalid texture windows.
    static constexpr const char* kInvalidUvColouredProperty = "invalidUVcoloured";
    static constexpr const char* kValidateEventsFile = "validate_events";

    CGameUI();
    CGameUI(const CGameUI&) = delete;
    CGameUI& operator=(const CGameUI&) = delete;
    // Deletes the menus (DeleteMenus).
    ~CGameUI();
    // The menu system, its wrapper and the platform emulation go, and with the menu system its Lua state:
    // whatever still holds that state (GetLuaContext) must let go of it now. The host stays, without menus.
    void DeleteMenus();

    // Reads "debugging.ui_debugging.enabled" and "debugging.ui_debugging.guides".
    void ReadDebugSettings(CConfig& config);
    // Makes the menu system (one stack, guides as configured), its wrapper and the platform emulation
    // (published as "platform_emu"), and registers the tool port test widget's class; nothing when started.
    void Start();
    // Runs the boot script "ui_boot", sets "invalidUVcoloured" to 0 and publishes the enumeration
    // tables as globals of the menus' Lua state.
    void Boot();

    // The per-frame update. Leaving job mode first waits for the menu jobs still running.
    void Update(bool jobMode);
    void PostUpdate();
    void Draw();
    // A start-up loading frame's menu passes: once the menus are started, the menu jobs still running in
    // job mode are waited for, then the update, post-update and draw passes run.
    void LoadingFramePasses();
    // Waits for both shared menu task groups (running what is still queued; 1 ms polls); a group that
    // does not exist is skipped.
    void WaitForUITasks();
    // Margins of half the horizontal and half the vertical border on each side.
    void SetSafeBorder(float horizontal, float vertical);
    // Sets the named global of the menus' Lua state to nil.
    void ClearLuaGlobal(const char* name);

    // ---- Forwarders to the wrapper ----
    // Loads a menu package ("frontend.start_screen") unless it is loaded; 0, or 20 on failure.
    int LoadPackage(const char* name);
    void CallScriptFunction(const char* module, const char* function);
    void PushMenu(const char* name);
    // The popped menu, or null when the stack was empty or there are no menus.
    CZorvMenu* PopMenu();
    void PopAllMenus();
    // Empties every menu stack; the host remembers that it did (AreStacksEmptied).
    void PopAllMenuStacks();
    void PopAllMenusOfStack(std::uint32_t stack);
    void DeleteHudMenu();
    // The menus' pointer item shown while the game is paused, hidden again when it resumes.
    void ShowPointer();
    void HidePointer();
    void SetEnableFlag(bool on);
    // The menus' root visibility (see CZorv::SetDrawingEnabled); shown before Start.
    void SetDrawingEnabled(bool on);
    bool IsDrawingEnabled() const;
    std::int32_t GetInputSourceType();
    void AddPropertyChangeListener(IPropertyChangeListener* listener);
    void RemovePropertyChangeListener(IPropertyChangeListener* listener);

    // ---- The core, without the wrapper's lock ----
    CZorvProperties* GetProperties();
    // The property of the key, made when absent; null before Start.
    CZorvProperty* GetProperty(CZorvPropertyIndex key);
    CZorv* GetCore() const;
    std::uint8_t GetModeFlag() const;
    void SetModeFlag(std::uint8_t mode);

    // ---- The menus' Lua context (0 on success, 20 on failure; 20 before Start) ----
    QV::CLua* GetLuaContext() const { return m_lua; }
    int Require(const char* module);
    int RequireOptional(const char* module);
    int DoFile(const char* file);
    void Unload(const char* module);
    // Unloads a loaded module first, so its file runs again.
    int RequireAfresh(const char* module);
    int ValidateEvents();

    QV::CMenuSystemWrapper* GetWrapper() const { return m_wrapper.get(); }
    CZorvPlatformEMU* GetPlatformEmulation() const { return m_platformEmu.get(); }
    bool IsDebuggingEnabled() const { return m_debugging; }
    bool AreGuidesEnabled() const { return m_guides; }
    bool AreSettingsRead() const { return m_settingsRead; }
    bool AreStacksEmptied() const { return m_stacksEmptied; }

private:
    void PublishEnumerationTables();

    std::unique_ptr<QV::CMenuSystemWrapper> m_wrapper;
    std::unique_ptr<CZorvPlatformEMU> m_platformEmu;  // made with the menu system, published as "platform_emu"
    bool m_debugging = false;
    bool m_guides = false;
    bool m_settingsRead = false;
    bool m_started = true;
    QV::CLua* m_lua = nullptr;  // the core's menus context, owned by the core
    CZorv* m_core = nullptr;    // the menu system, owned by the wrapper
    bool m_stacksEmptied = false;
};

// The answer of the UI host's input-mode query (GameUI_GetInputSourceType) that the game's input step and
// cameras take as the mouse being the player's pointer.
inline constexpr std::int32_t kGameUIMouseInputMode = 1;

// The application's UI host (through IGameApplication), or null.
CGameUI* GameUI_Get();
// Sets the named global of the menus' Lua state to nil; nothing without a started UI host.
void GameUI_ClearLuaGlobal(const char* name);
// Sets the bool UI property of that name; nothing without a started UI host.
void GameUI_SetPropertyBool(const char* name, bool value);
// Shows or hides every menu (see CGameUI::SetDrawingEnabled); nothing without a started UI host.
void GameUI_SetDrawingEnabled(bool on);
// The menus' margins from the settings' safe border (see CGameUI::SetSafeBorder).
void GameUI_SetSafeBorder(float horizontal, float vertical);
// The menus' current input source (see CGameUI::GetInputSourceType); 0 without a started UI host.
std::int32_t GameUI_GetInputSourceType();

// A place in the UI host's property change listeners for the life of this object: each changed property
// the menu pass reports goes to the handler. It joins the application's UI host when it is made (nothing
// without one, or before the host started) and leaves that host when it goes, unless the host went first.
//
// Threads: the handler runs where the menu pass runs (the main thread, or a menu job in job mode).
class GameUIPropertyListener : public IPropertyChangeListener {
public:
    using Handler = std::function<void(const CZorvProperty&)>;
    explicit GameUIPropertyListener(Handler handler);
    ~GameUIPropertyListener() override;
    GameUIPropertyListener(const GameUIPropertyListener&) = delete;
    GameUIPropertyListener& operator=(const GameUIPropertyListener&) = delete;

    void OnPropertyChanged(CZorvProperty* property) override;
    // Whether it joined a UI host.
    bool IsListening() const { return m_host != nullptr; }

private:
    Handler m_handler;
    CGameUI* m_host = nullptr;
};
