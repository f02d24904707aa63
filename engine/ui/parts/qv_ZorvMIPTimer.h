// CZorvMIPTimer and CZorvMIPCountdown: two invisible parts that let a menu script wait for time to pass
// without polling. The timer posts "timer" once its interval has passed; the countdown reports each change
// of its whole seconds ("countdown_time_change") and its expiry ("countdown_expired"). Both count the frame
// time the menu's update walk hands them, and post through the item's part events.
// "QV_ZorvMIPTimer" and "QV_ZorvMIPCountdown" to scripts.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class CZorvMIPTimer : public QV::CLuaClass<CZorvMIPTimer>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPTimer";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPTimer> kLuaMethods[];

    CZorvMIPTimer() = default;
    ~CZorvMIPTimer() override = default;

    void Update(const CZorvFrameInfo& frame) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Event timer"; }
    void PushToLua(IStack& stack) override;

    // An interval below 1 ms is raised to 1; setting a running timer starts it again.
    void Set(std::int32_t intervalMs, const char* text);
    void Cancel();
    std::int32_t GetInterval() const { return m_interval; }

    static void Register(lua_State* L);

    int set(IStack& stack);
    int cancel(IStack& stack);

private:
    std::int32_t m_interval = 0;  // 0: not running
    std::int32_t m_elapsed = 0;
    std::string m_text;
    bool m_fired = false;
};

class CZorvMIPCountdown : public QV::CLuaClass<CZorvMIPCountdown>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPCountdown";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPCountdown> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPCountdown() = default;
    ~CZorvMIPCountdown() override = default;

    void Update(const CZorvFrameInfo& frame) override;
    // Posts the time change first, then the expiry; the base part's events are not posted.
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Event Countdown"; }
    void PushToLua(IStack& stack) override;

    void Start(std::int32_t ms);
    void Stop();
    // Saturates at the limits of a signed 32-bit count instead of wrapping.
    void AddTime(std::int32_t ms);
    void SetPause(bool paused);
    bool IsRunning() const { return m_running; }
    std::int32_t GetRemaining() const { return m_remaining; }

    static void Register(lua_State* L);

    int start_countdown(IStack& stack);
    int stop_countdown(IStack& stack);
    int add_time(IStack& stack);
    int set_pause(IStack& stack);
    int get_time_left(IStack& stack);

private:
    void ShowSeconds();

    bool m_running = false;
    bool m_paused = false;
    std::int32_t m_shownSeconds = 0;
    std::int32_t m_remaining = 0;
    bool m_expired = false;
    bool m_changePending = false;
    std::string m_secondsText;
};
