/*
 * Two parts that measure frame time and report to a content event handler: a timer that fires once
 * after an interval, and a countdown that reports each change of its whole seconds and then its
 * end. Update only counts and raises flags; DispatchEvents later turns the flags into events, so
 * no handler runs while time is being counted. Flags are cleared before a handler is called, so
 * that it can start the part again. With a null handler the events are dropped.
 */
#include "engine/ui/parts/qv_ZorvMIPTimer.h"

#include <limits>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"

using namespace qv_zorv_args;

const QV::LuaClassMethod<CZorvMIPTimer> CZorvMIPTimer::kLuaMethods[] = {
    {"set", &CZorvMIPTimer::set},
    {"cancel", &CZorvMIPTimer::cancel},
    {nullptr, nullptr},
};

// Of the methods shared by parts, the countdown offers scripts only get_part_id; the timer offers
// none.
const QV::LuaClassMethod<CZorvMIPCountdown> CZorvMIPCountdown::kLuaMethods[] = {
    {"start_countdown", &CZorvMIPCountdown::start_countdown},
    {"stop_countdown", &CZorvMIPCountdown::stop_countdown},
    {"add_time", &CZorvMIPCountdown::add_time},
    {"set_pause", &CZorvMIPCountdown::set_pause},
    {"get_time_left", &CZorvMIPCountdown::get_time_left},
    {"get_part_id", &CZorvMIPCountdown::CallShared<qv_ZorvPart_GetPartId>},
    {nullptr, nullptr},
};

namespace {

CZorvMenuItemPart* ReadTimer(QV::CLuaStack& stack) { return CZorvMIPTimer::Read(stack); }
CZorvMenuItemPart* ReadCountdown(QV::CLuaStack& stack) { return CZorvMIPCountdown::Read(stack); }

constexpr const char* kQvTimerEvent = "timer";
constexpr const char* kQvCountdownChangeEvent = "countdown_time_change";
constexpr const char* kQvCountdownExpiredEvent = "countdown_expired";

// Adds in 64 bits, as signed 32-bit overflow is undefined: 2147483000 + 1000 gives 2147483647. The
// lower limit is -2147483647, one above the type's minimum, so a result can always be negated.
std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (sum < -std::numeric_limits<std::int32_t>::max()) return -std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(sum);
}

// The frame time as a signed count; a frame longer than the count can hold counts as the longest.
std::int32_t FrameMs(const CZorvFrameInfo& frame) {
    // The result lies in 0 .. 2147483647, so the countdown can negate it without overflow.
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(frame.elapsedMs > kMax ? kMax : frame.elapsedMs);
}

}  // namespace

// ---- Timer --------------------------------------------------------------------------------------------

void CZorvMIPTimer::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadTimer);
}

void CZorvMIPTimer::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPTimer::Set(std::int32_t intervalMs, const char* text) {
    m_fired = false;
    // An interval of 0 means "off" to Update, so 0 and negative values become 1 and fire at the
    // first update that brings any time.
    m_interval = intervalMs < 1 ? 1 : intervalMs;
    m_elapsed = 0;
    m_text = text ? text : "";
    MarkActive();
}

void CZorvMIPTimer::Cancel() {
    m_interval = 0;
    m_elapsed = 0;
    // Also withdraws a firing that Update has noted but DispatchEvents has not yet sent.
    m_fired = false;
}

void CZorvMIPTimer::Update(const CZorvFrameInfo& frame) {
    if (m_interval == 0) return;
    MarkActive();
    m_elapsed = SaturatedAdd(m_elapsed, FrameMs(frame));
    // With an interval of 100 and frames of 40 the sum goes 40, 80, 120 and the third update
    // fires; the extra 20 is not carried over.
    if (m_elapsed >= m_interval) m_fired = true;
}

void CZorvMIPTimer::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    if (!m_fired) return;
    // Has to come before the handler call: done afterwards, it would wipe out a timer the handler
    // had just set. It leaves m_text alone, which is still needed below.
    Cancel();
    // Copied first: the script's handler may set the timer again.
    const std::string text = m_text;
    if (handler) handler->OnContentEvent(this, kQvTimerEvent, text.c_str());
}

int CZorvMIPTimer::set(IStack& stack) {
    const std::int32_t ms = S32(stack);
    std::string text;
    // S32 has already taken the interval, so the size now tells whether a text follows it.
    if (stack.size() >= 1) stack.get_textAsString(text);
    Set(ms, text.c_str());
    return Done(stack);
}

int CZorvMIPTimer::cancel(IStack& stack) {
    Cancel();
    return Done(stack);
}

// ---- Countdown ----------------------------------------------------------------------------------------

void CZorvMIPCountdown::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadCountdown);
}

void CZorvMIPCountdown::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPCountdown::ShowSeconds() {
    // Only the latest text is kept, so several changes before one dispatch give one event.
    m_changePending = true;
    m_secondsText = std::to_string(m_shownSeconds);
}

void CZorvMIPCountdown::Start(std::int32_t ms) {
    m_running = true;
    m_paused = false;
    m_expired = false;
    ShowSeconds();
    m_remaining = ms;
    MarkActive();
}

void CZorvMIPCountdown::Stop() {
    m_running = false;
    m_paused = false;
    m_remaining = 0;
    m_shownSeconds = 0;
    m_expired = false;
    // A change of seconds not yet sent is dropped as well.
    m_changePending = false;
}

// A negative value shortens the countdown. Expiry and the seconds are checked at the next Update
// that counts, not here.
void CZorvMIPCountdown::AddTime(std::int32_t ms) { m_remaining = SaturatedAdd(m_remaining, ms); }

void CZorvMIPCountdown::SetPause(bool paused) {
    m_paused = paused;
    // Update returns before its own MarkActive while paused, so resuming has to call it.
    if (!paused) MarkActive();
}

void CZorvMIPCountdown::Update(const CZorvFrameInfo& frame) {
    if (!m_running || m_paused) return;
    MarkActive();
    m_remaining = SaturatedAdd(m_remaining, -FrameMs(frame));
    if (m_remaining <= 0) m_expired = true;
    // The division drops the fraction: 2999 gives 2, and 999 already gives 0, before the countdown
    // has expired.
    const std::int32_t seconds = m_remaining / 1000;
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        ShowSeconds();
    }
}

void CZorvMIPCountdown::DispatchEvents(IContentEventHandler* handler) {
    if (m_changePending) {
        m_changePending = false;
        // Copied because the handler may start the countdown again, which rewrites m_secondsText
        // while its characters are in use.
        const std::string text = m_secondsText;
        if (handler) handler->OnContentEvent(this, kQvCountdownChangeEvent, text.c_str());
    }
    // Read after the first handler returns, so a stop or restart made there also cancels the
    // expiry.
    if (m_expired) {
        Stop();
        if (handler) handler->OnContentEvent(this, kQvCountdownExpiredEvent, "");
    }
}

int CZorvMIPCountdown::start_countdown(IStack& stack) {
    Start(S32(stack));
    return Done(stack);
}

int CZorvMIPCountdown::stop_countdown(IStack& stack) {
    Stop();
    return Done(stack);
}

int CZorvMIPCountdown::add_time(IStack& stack) {
    AddTime(S32(stack));
    return Done(stack);
}

int CZorvMIPCountdown::set_pause(IStack& stack) {
    SetPause(Bool(stack));
    return Done(stack);
}

int CZorvMIPCountdown::get_time_left(IStack& stack) {
    Done(stack);
    // A paused countdown is still running and reports its milliseconds; nil means stopped or never
    // started.
    if (m_running) {
        stack.push_qvS32(m_remaining);
    } else {
        stack.return_nil();
    }
    return 1;
}
