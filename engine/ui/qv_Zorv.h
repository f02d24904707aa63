// CZorv: the menu library's system object, which the game creates once and reaches through the
// thread-safe wrapper (QV::CMenuSystemWrapper).
//
// So far it holds what exists of the library: the two Lua contexts menu scripts run in (a root context
// with its own state, and the menus context on a thread of the same state, sharing its lock, whose globals
// fall back to the root's), the game-wide property container with its change listeners, the number of
// menu stacks, the guide switch, screen 0's safe border and the input switch.
// left out(ui): menus, stacks, input, layouts and drawing arrive with their own parts of the library; until
// then the input and draw passes do nothing and the post-update pass reports property changes.
//
// Property changes: DispatchPropertyChanges latches the changed properties of the game-wide container,
// tells each listener of each of them (key order), and clears them, as long as anything is changed; a
// listener's writes to other properties are reported in the next pass. A property written again while
// its own change is being reported is not reported again (see CZorvProperty), so the passes end.
//
// Threads: no lock of its own. Game code calls it through the wrapper, whose lock serialises the passes
// and everything that runs scripts; the property container and properties guard themselves. The two Lua
// contexts share one lock, which every script call takes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ui/qv_PropertyChangeListener.h"
#include "engine/ui/qv_ZorvProperties.h"

namespace QV {
class CLua;
}

class CZorv {
public:
    CZorv();
    CZorv(const CZorv&) = delete;
    CZorv& operator=(const CZorv&) = delete;
    virtual ~CZorv();

    // ---- Set-up ----
    // Sets up the game-wide container: its "tooltip" container with "active" false and "tag" "No tip",
    // read-only for scripts. (The script globals come with the script binding.)
    void Initialise();
    // Makes n menu stacks (n = 0 is taken as 1) and focuses stack 0.
    void InitialiseStacks(std::uint32_t n);
    std::uint32_t GetStackCount() const { return m_stackCount; }
    // Runs the boot script in the menus context; 0, or 20 when it failed.
    int SetAssetFolders(const char* script);
    // Loads a menu package: requires its module in the menus context unless it is loaded; 0, or 20 when
    // the module failed.
    int LoadPackage(const char* name);
    // Calls module.function in the menus context (no arguments; a missing module or function does
    // nothing, a script error is reported by the Lua layer).
    void CallScriptFunction(const char* module, const char* function);

    // ---- Script contexts ----
    QV::CLua* GetRootScriptContext() const { return m_root.get(); }
    QV::CLua* GetMenuScriptContext() const { return m_menus.get(); }

    // ---- Per-frame passes ----
    // The input pass; true when the menus consumed input (never, until menu input exists).
    bool Update();
    // Layout, focus and menu updates come with their parts; the property reports run here.
    void PostUpdate();
    void Draw();
    void DispatchPropertyChanges();

    // ---- Properties ----
    CZorvProperties* GetProperties() { return &m_properties; }
    CZorvProperty* GetProperty(CZorvPropertyIndex key) { return m_properties.getProperty(key); }
    CZorvProperty* CreateProperty(CZorvPropertyIndex key) { return m_properties.createProperty(key); }
    void RemoveProperty(CZorvPropertyIndex key) { m_properties.removeProperty(key); }
    // Adds the listener once (a second add changes nothing); null is ignored.
    void AddPropertyChangeListener(IPropertyChangeListener* listener);
    void RemovePropertyChangeListener(IPropertyChangeListener* listener);
    // Turning notification back on first forgets the changes that were being reported.
    void EnablePropertyNotification(bool on);
    bool IsPropertyNotificationEnabled() const { return m_propertyNotification; }
    // A second container whose changes are latched and cleared once per pass; listeners are not told.
    void SetExtraProperties(CZorvProperties* extra) { m_extraProperties = extra; }

    // ---- Switches and screen 0 ----
    bool IsGuideOn() const { return m_guide; }
    void SetGuide(bool on) { m_guide = on; }
    // Inverts the guide switch; the new value.
    bool ToggleGuide() { return m_guide = !m_guide; }
    // The current input source: 0 until the input pass has detected one, then 1 controller, 2 keyboard,
    // 3 mouse, 4 touch. The detection sets it.
    std::int32_t GetInputSourceType() const { return m_inputSource; }
    void SetInputSourceType(std::int32_t source) { m_inputSource = source; }
    bool IsInputEnabled() const { return m_inputEnabled; }
    void EnableInput(bool on) { m_inputEnabled = on; }
    // A switch of the library that starts on; the game turns it off while an emergency exit is pending.
    bool GetEnableFlag() const { return m_enableFlag; }
    void SetEnableFlag(bool on) { m_enableFlag = on; }
    // A byte the game keeps with the library for its own mode.
    std::uint8_t GetModeFlag() const { return m_modeFlag; }
    void SetModeFlag(std::uint8_t mode) { m_modeFlag = mode; }
    // Screen 0's safe border, as fractions of its size: left, top, right, bottom.
    void SetSafeBorder(float left, float top, float right, float bottom);
    const float* GetSafeBorder() const { return m_safeBorder; }

private:
    // The root context first: the menus context runs on its state and goes first.
    std::unique_ptr<QV::CLua> m_root;
    std::unique_ptr<QV::CLua> m_menus;
    std::uint32_t m_stackCount = 0;
    std::uint32_t m_focusStack = 0;
    bool m_guide = false;
    CZorvProperties m_properties;
    CZorvProperties m_tooltipProperties;
    bool m_propertyNotification = true;
    std::vector<IPropertyChangeListener*> m_propertyListeners;  // registration order, no duplicates
    CZorvProperties* m_extraProperties = nullptr;
    float m_safeBorder[4] = {};
    bool m_inputEnabled = true;
    std::int32_t m_inputSource = 0;
    bool m_enableFlag = true;
    std::uint8_t m_modeFlag = 0;
};
