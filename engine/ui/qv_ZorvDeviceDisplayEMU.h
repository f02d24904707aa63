// CZorvDeviceDisplayEMU: an optional debugging object that switches the display between named device
// modes (width, height, pixel density). An embedding program makes one, registers it, sets its mode-change
// listener and drives it through the debug callback's SetValue (the value names a mode index); applying a
// mode sets the display record's density, asks the menu system to reload every menu at the next layout
// change and tells the listener. Nothing in the engine makes one.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/debugging/qv_IDbgCallBack.h"
#include "engine/scripting/binding/qv_LuaClass.h"

class CZorv;

// One device mode.
struct CZorvDisplayMode {
    std::string name = "NONE";
    std::string label;
    std::int32_t index = 0;
    std::int32_t ppi = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // "<label> w<width>h<height>p<ppi>".
    std::string Describe() const;
};

// Told of the mode applied.
class IZorvDisplayModeListener {
public:
    virtual void OnDisplayMode(std::int32_t width, std::int32_t height, std::int32_t ppi) = 0;
    virtual ~IZorvDisplayModeListener() = default;
};

class CZorvDeviceDisplayEMU : public QV::CLuaClass<CZorvDeviceDisplayEMU>, public QV::IDbgCallBack {
public:
    static constexpr const char* kLuaClassName = "ZORVDeviceDisplayEMU";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvDeviceDisplayEMU> kLuaMethods[];

    CZorvDeviceDisplayEMU() = default;

    // Keeps the menu system, registers the class in the menus context and sets its "device_emu" global.
    void Register(CZorv* system);
    // The mode whose name equals the label is reused; otherwise a new one takes the next index. Answers
    // the mode's index.
    std::int32_t AddMode(const char* name, const char* label, std::int32_t width, std::int32_t height, std::int32_t ppi);
    std::int32_t AddMode(const char* name, std::int32_t width, std::int32_t height, std::int32_t ppi) {
        return AddMode(name, name, width, height, ppi);
    }
    // The first mode, in index order, of that name; null when none.
    CZorvDisplayMode* FindMode(const char* name);
    void RemoveAll();
    std::int32_t GetNextIndex() const { return m_nextIndex; }
    std::size_t GetModeCount() const { return m_modes.size(); }
    void SetListener(IZorvDisplayModeListener* listener) { m_listener = listener; }
    void SetSystem(CZorv* system) { m_system = system; }

    // The key is ignored; the value is the index of the mode to apply (an unknown one does nothing).
    void SetValue(const char* key, const char* value) override;
    void OnNotify1() override {}
    void OnNotify2() override {}
    void ApplyMode(const CZorvDisplayMode& mode);

    int add_device(IStack& stack);
    int remove_all(IStack& stack);

private:
    CZorv* m_system = nullptr;  // not owned
    std::map<std::int32_t, std::unique_ptr<CZorvDisplayMode>> m_modes;
    std::int32_t m_nextIndex = 0;
    IZorvDisplayModeListener* m_listener = nullptr;  // not owned
};
