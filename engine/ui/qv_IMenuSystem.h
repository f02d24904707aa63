// IMenuSystem: the menu library's system interface, the one face the game-side wrapper
// (QV::CMenuSystemWrapper) calls; CZorv implements it. IMenu is the face of one menu that lookups hand
// out.
//
// The operations keep a fixed order (the wrapper and test doubles rely on nothing else), and every one
// is described where CZorv implements it. Indices at or above the stack or screen count are ignored by
// every operation that takes one; names that no menu and no loadable module provide do nothing.
//
// Threads: not thread-safe by itself; the wrapper's lock serialises callers.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

namespace QV {
class CLua;
}
class CZorvMenu;
class CZorvMenuItemPart;
// A render target of the renderer; the menus only pass it on to drawing.
class qvRenderTarget;

// One named transform of a screen layout (24 bytes): a, b, c, d, tx, ty, mapping a row vector (x, y) to
// (x·a + y·c + tx, x·b + y·d + ty).
struct CZorvScreenRegion {
    float m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

class IMenu {
public:
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual ~IMenu() = default;
};

// One entry of the table DefineScriptEnum takes; a null name ends the table.
struct CZorvScriptEnumEntry {
    const char* name;
    std::int32_t value;
};

class IMenuSystem {
public:
    virtual void Initialise() = 0;
    virtual void Shutdown() = 0;
    virtual void DestroyAllMenus() = 0;
    virtual void CollectGarbage() = 0;
    virtual int SetAssetFolders(const char* script) = 0;
    virtual void DefineScriptEnum(const char* name, const CZorvScriptEnumEntry* entries) = 0;
    virtual void DefineScriptNumber(const char* path, std::int32_t value) = 0;
    virtual void SetAuthoredResolution(std::int32_t width, std::int32_t height) = 0;
    virtual void SetScreenOrigin(std::uint32_t screen, std::uint32_t x, std::uint32_t y) = 0;
    virtual void SetScreens(qvRenderTarget* const* targets, std::uint32_t count) = 0;
    virtual void SetFitHeight(bool on) = 0;
    virtual void SetFitWidth(bool on) = 0;
    virtual void SetSafeBorder(float left, float top, float right, float bottom) = 0;
    virtual const char* GetLocale() = 0;
    virtual std::int32_t GetLanguage() = 0;
    virtual std::int32_t SetPlatformName(const char* name) = 0;
    virtual const char* GetPlatformName() = 0;
    virtual void SetFallbackDevice(std::int32_t device) = 0;
    virtual void SetControllerIndex(std::int32_t index) = 0;
    virtual void ClearActiveControllers() = 0;
    virtual void AddActiveController(std::int32_t slot) = 0;
    virtual std::int32_t GetFallbackDevice() = 0;
    virtual std::int32_t GetInputSourceType() = 0;
    virtual void PostUpdate() = 0;
    virtual void Draw() = 0;
    virtual bool Update() = 0;
    virtual bool IsInputEnabled() = 0;
    virtual void EnableInput(bool on) = 0;
    virtual bool IsFocusStackShowing() = 0;
    virtual bool HasFocusMenu() = 0;
    virtual bool IsDialogShowing() = 0;
    virtual bool IsPopInProgress() = 0;
    virtual bool IsPointerActive() = 0;
    virtual void SetFocusStackIndex(std::uint32_t index) = 0;
    virtual std::int32_t GetFocusStackIndex() = 0;
    virtual bool IsMenuOnTop(const char* name) = 0;
    virtual const char* GetFocusMenuName() = 0;
    virtual const char* GetLastFocusMenuName() = 0;
    virtual IMenu* FindMenu(const char* name) = 0;
    virtual void PushMenuOnStack(const char* name, std::uint32_t stack) = 0;
    virtual void PushMenu(const char* name) = 0;
    // The registered menu (as its IMenu), else the status of requiring its module (0 or 20).
    struct LoadResult {
        IMenu* menu = nullptr;
        int status = 0;
    };
    virtual LoadResult LoadMenu(const char* name) = 0;
    virtual void ShowDialog(const char* name) = 0;
    virtual void PopAllMenuStacks() = 0;
    virtual void PopAllDialogs() = 0;
    virtual void PopAllMenusOfStack(std::uint32_t stack) = 0;
    virtual void RefreshAllMenus() = 0;
    virtual void PopAllMenus() = 0;
    virtual QV::CLua* GetMenuScriptContext() = 0;
    virtual void CallScriptFunction(const char* module, const char* function) = 0;
    virtual void CallScriptPath(const char* path) = 0;
    virtual CZorvProperties* GetProperties() = 0;
    virtual CZorvProperty* CreateProperty(CZorvPropertyIndex key) = 0;
    virtual void RemoveProperty(CZorvPropertyIndex key) = 0;
    virtual CZorvProperty* GetProperty(CZorvPropertyIndex key) = 0;
    virtual void AddPropertyChangeListener(IPropertyChangeListener* listener) = 0;
    virtual void RemovePropertyChangeListener(IPropertyChangeListener* listener) = 0;
    virtual void EnablePropertyNotification(bool on) = 0;
    virtual void SetExtraProperties(CZorvProperties* extra) = 0;
    virtual void SetScriptOwnerThread(std::thread::id owner) = 0;
    virtual std::thread::id GetScriptOwnerThread() = 0;
    virtual bool ToggleGuide() = 0;
    virtual void EnableEditMode() = 0;
    virtual void DisableEditMode() = 0;
    virtual bool IsEditMode() = 0;
    virtual void ShowPointer() = 0;
    virtual void HidePointer() = 0;
    virtual void RequestImageUnload() = 0;
    virtual void RequestImagePurge() = 0;
    virtual void RequestImageReload() = 0;
    virtual void SetImageAutoReload(bool on) = 0;
    virtual CZorvMenu* PopMenu() = 0;
    virtual void AddFloatingPart(std::int32_t key, CZorvMenuItemPart* part) = 0;
    virtual void RemoveFloatingParts(std::int32_t key, std::vector<CZorvMenuItemPart*>& out) = 0;
    virtual CZorvMenu* MarkMenuForDeletion(const char* name) = 0;
    // A pane lets go of a menu marked to go with it: the menu is deleted once no walk of the menus
    // holds it (never inside the call).
    virtual void ReleasePaneMenu(CZorvMenu* menu) = 0;
    virtual CZorvScreenRegion GetScreenRegion(std::uint32_t screen, std::uint32_t region) = 0;
    virtual void RunPartHooks() = 0;
    virtual ~IMenuSystem() = default;
};
