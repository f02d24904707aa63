// CPlayerAnnouncer: the HUD's record of one local player (its HUD index and the "[n]" suffix of its menu
// properties), the player's 17 announcement queues, its count-down and its laps line.
//
// Announce merges a request into an equal one already waiting (by kind when it carries a non-zero value,
// else by exact text) or queues a new announcement in its kind's queue; nothing is asked while the
// mechanics re-run past steps (a network rewind).
//
// Threads: the race's game update (announcements), the main thread (construction); one at a time.
#pragma once

#include "game/hud/CAnnouncements.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "engine/system/diag/qv_Assert.h"

// The count-down kinds.
inline constexpr std::int32_t kQvHudKindRaceCountDown = 24;
inline constexpr std::int32_t kQvHudKindRecoveryTimer = 25;
inline constexpr std::int32_t kQvHudKindSuicideRecoveryTimer = 26;
inline constexpr std::int32_t kQvHudKindGifting = 30;
// The kind the recovery and repair hints are shown with.
inline constexpr std::int32_t kQvHudKindHint = 13;

// What the hint check reads of the race and the player's vehicle, gathered by the controller every frame.
struct HudHintConditions {
    // A local player with a vehicle, in a race that is not networked, at career level 1.
    bool eligible = false;
    // The race's lessons check (lessons left of any kind): the vehicle's suppression flags count only then.
    bool lessonsLeft = false;
    bool recoverSuppressed = false;
    bool repairSuppressed = false;
    bool canRecoverNow = false;
    bool wrecked = false;
    bool showingDamage = false;  // the vehicle's HUD damage flag
    std::uint32_t recoveryHintsLeft = 0;
    std::uint32_t repairHintsLeft = 0;
    float recoveryInterval = 0.0f;  // seconds between recovery hints
    float repairInterval = 0.0f;    // seconds between repair hints
    float frameSeconds = 0.0f;      // the frame's time step
};

enum class HudHint { kNone, kRecovery, kRepair };

class CPlayerAnnouncer {
public:
    explicit CPlayerAnnouncer(std::int32_t index);
    CPlayerAnnouncer(const CPlayerAnnouncer&) = delete;
    CPlayerAnnouncer& operator=(const CPlayerAnnouncer&) = delete;

    // text: already localised; it may hold "%0". value: null for none. soundName: null for none.
    void Announce(const std::u16string& text, std::int32_t kind, const std::int32_t* value, const char* soundName);
    // Hides the first waiting announcement of the kind (it stays queued); whether there was one.
    bool HideAnnouncement(std::int32_t kind);
    // Every waiting announcement gets its display time; every kind's property is emptied.
    void ResetDisplay();
    // Every queue emptied and every kind's property emptied.
    void ClearAnnouncements();
    // Update on queues 0 to 16 in order.
    void UpdateQueues();

    // A count-down value in whole seconds (-1: none) of kind 24, 25, 26 or 30: a new number is announced,
    // 0 shows the final step; the same value again writes nothing.
    void SetCountDown(std::int32_t value, std::int32_t kind);
    void ShowCountDown(std::int32_t kind);
    void FadeOutCountDown();
    // The hint timers start at their intervals, so that the first hint comes one interval after its
    // conditions begin to hold (the controller calls it right after making the announcer).
    void StartHintTimers(float recoveryInterval, float repairInterval) {
        m_recoveryHintTimer = recoveryInterval;
        m_repairHintTimer = repairInterval;
    }
    // Once per frame after the queues: the recovery hint, and only when it showed nothing the repair hint.
    // A hint's timer runs only while its conditions hold; when it drops below 0 the hint is announced (kind
    // 13) and the timer starts again at its interval. Returns the hint shown, whose count the caller lowers.
    HudHint UpdateHints(const HudHintConditions& conditions);
    float GetRecoveryHintTimer() const { return m_recoveryHintTimer; }
    float GetRepairHintTimer() const { return m_repairHintTimer; }

    // text null: the localised "HUD_LAPS_TEXT" and the lap; otherwise a copy of it.
    void SetLapsText(const char16_t* text);

    std::int32_t GetIndex() const { return m_index; }
    const std::string& GetIndexSuffix() const { return m_indexSuffix; }
    std::int32_t GetCountDown() const { return m_countDown; }
    void SetLap(std::int32_t lap) { m_lap = lap; }
    const std::u16string& GetLapsText() const { return m_lapsText; }
    // The player's place in the race (1 first; -1 none), as the race writes it every frame.
    void SetPosition(std::int32_t position) { m_position = position; }
    std::int32_t GetPosition() const { return m_position; }
    // The driving values the race writes every frame: the speed in the player's unit, the revs and gear.
    void SetDrivingValues(float speed, float revs, std::int32_t gear) {
        m_speed = speed;
        m_revs = revs;
        m_gear = gear;
    }
    float GetSpeed() const { return m_speed; }
    float GetRevs() const { return m_revs; }
    std::int32_t GetGear() const { return m_gear; }
    float GetDisplayedCredits() const { return m_displayedCredits; }
    void SetDisplayedCredits(float credits) { m_displayedCredits = credits; }
    const CAnnouncements& GetQueue(std::int32_t queue) const {
        QV_ASSERT_MSG(queue >= 0 && queue < kQvHudQueueCount, "an announcement queue is one of the player's queues");
        return *m_queues[static_cast<std::size_t>(queue)];
    }

    // The property name of a kind: its Lua name and the index suffix.
    std::string NameOf(std::int32_t kind) const;

private:
    std::int32_t m_index;
    std::string m_indexSuffix;
    std::map<std::int32_t, std::string> m_kindNames;
    std::map<std::int32_t, std::vector<std::string>> m_kindVariants;
    std::array<std::unique_ptr<CAnnouncements>, kQvHudQueueCount> m_queues;
    std::int32_t m_countDown = -1;
    std::int32_t m_lap = 0;
    std::u16string m_lapsText;
    std::int32_t m_position = -1;
    float m_displayedCredits = 0.0f;
    float m_speed = 0.0f;
    float m_revs = 0.0f;
    std::int32_t m_gear = 0;
    float m_recoveryHintTimer = 0.0f;
    float m_repairHintTimer = 0.0f;
    bool m_recoveryHintsOn = true;
    bool m_repairHintsOn = true;
};
