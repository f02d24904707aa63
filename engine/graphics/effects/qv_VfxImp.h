// CVfxImp: the scripts' face of the VFX system, one object per running system. Through it a script asks
// what is loaded, resolves effect names, plays effects and tendrils by name and stops or restarts them by
// the id playing returned, drives the one "current" effect instance the game gives it, and switches the
// VFX diagnostics. It holds no effect data: every method forwards to the VFX manager server, the instances
// and the content system.
//
// The game finds it in the engine's instance library under "CVfxImp" (the start-up registers it), and
// scripts find it as the Lua global "CVfxImp" of the shared Lua context (the VFX manager's Lua set-up
// publishes it), calling its 26 methods with ':'. Each method reads its arguments from the front of the
// stack while any are left, else it takes its default (empty text, 0, a zero vector, false); a value of
// the wrong kind raises the stack's parameter-mismatch error before the member runs.
//
// While an action replay plays back, plays return 0 and starts, restarts and stops do nothing.
//
// Threads: the methods run on the Lua thread; the diagnostics flag is atomic (the frame reads it); the
// content source is read under the content lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_InstanceLibraryBase.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/scripting/binding/qv_LuaCollection.h"

namespace QV {
class CLua;
class VFXInstance;
}  // namespace QV

class CVfxImp : public qvIInstanceLibraryBase, public QV::AutoLuaObject<CVfxImp> {
public:
    static constexpr const char* kLuaTypeName = "CVfxImp";
    static constexpr bool kLuaScriptConstructible = false;
    using Names = QV::CLuaCollection<QV::LuaString>;

    // The points a tendril plays between until a call gives others.
    static constexpr qvV3 kFirstTendrilStart{0.0f, 2.0f, -15.0f};
    static constexpr qvV3 kFirstTendrilEnd{0.0f, 2.0f, 5.0f};
    static constexpr qvV3 kFirstTendrilUp{0.0f, 1.0f, 0.0f};

    CVfxImp();
    ~CVfxImp() override;

    // The 26 methods, in id order.
    static void RegisterLuaMembers();

    // The instance the game gives the object (not owned; null for none).
    void SetCurrentInstance(QV::VFXInstance* instance) { m_currentInstance = instance; }
    QV::VFXInstance* GetCurrentInstance() const { return m_currentInstance; }

    // ---- The methods ----
    bool QuerySupport() { return m_supported; }
    // The root path of the current content source (nil without one).
    int GetGamePath(IStack& stack);
    const char* GetContentPath() { return "Data_Core\\Content"; }
    void Restart();
    void Activate();
    void Deactivate();
    bool SetEffect(const char* name);
    // "" without a current instance, nil when it has no effect, else its effect's module name.
    int GetEffect(IStack& stack);
    std::uint32_t PlayTendril(const char* name, float extraTime, const qvV3& start, const qvV3& end, const qvV3& up);
    // (name[, placement, duration[, parent lump]]): placement is a matrix or a position; the id or 0.
    int PlayEffect(IStack& stack);
    void StopEffect(std::uint32_t id);
    void RestartEffect(std::uint32_t id);
    bool IsEffectLoaded(const char* name);
    bool IsComponentLoaded(const char* name);
    bool IsAttractorLoaded(const char* name);
    bool IsModifierLoaded(const char* name);
    std::string GetEffectFullname(const char* name);
    std::string GetComponentFullname(const char* name);
    std::string GetAttractorFullname(const char* name);
    // The result collections are the object's own, refilled by each call.
    Names& GetLoadedEffects();
    Names& GetVisibleEffects();
    Names& GetLoadedComponents();
    void SetSimulationSpeed(float) {}
    float GetSimulationSpeed() { return 1.0f; }
    void EnableDiagnostics(bool on);
    // True while the VFX manager runs and the diagnostics are on.
    bool IsDiagnosticsEnabled();

    const qvV3& GetTendrilStart() const { return m_tendrilStart; }
    const qvV3& GetTendrilEnd() const { return m_tendrilEnd; }
    const qvV3& GetTendrilUp() const { return m_tendrilUp; }

private:
    // The start of restart (argument 1, whether playing or not) and activate (argument 0, unless playing).
    void StartCurrent(std::uint32_t argument, bool unlessPlaying);

    QV::VFXInstance* m_currentInstance = nullptr;
    bool m_supported = true;
    Names m_loadedComponents;
    Names m_loadedEffects;
    Names m_visibleEffects;
    qvV3 m_tendrilStart = kFirstTendrilStart;
    qvV3 m_tendrilEnd = kFirstTendrilEnd;
    qvV3 m_tendrilUp = kFirstTendrilUp;
};

// Sets the global "CVfxImp" of the shared Lua context to the VFX system's script object (nil for none);
// nothing without the context.
void qv_VFX_PublishScriptObject();
