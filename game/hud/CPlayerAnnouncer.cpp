/*
 * Turns a player's announcement requests into queued entries and drives the count-down and the
 * timed hints. Announce is the way in for callers, hints and running count-down numbers; an entry
 * then waits in its kind's queue until UpdateQueues runs. ShowCountDown and FadeOutCountDown go
 * round the queues and write the menu properties at once. Both paths address the menu by a name
 * plus the index suffix, which the constructor sets up.
 */
#include "game/hud/CPlayerAnnouncer.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/RaceActivity.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kQvCountDownName = "count_down_announcement";
// The sound set whose variations say the count-down's numbers, 1 first.
constexpr const char* kQvCountSoundName = "ann_count";
constexpr const char* kQvCountDownGoTag = "HUD_ANNOUNCE_COUNT_DOWN_GO_UCASE";
constexpr const char* kQvLapsTag = "HUD_LAPS_TEXT";

std::u16string Localised(const char* tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table ? table->GetStringFromLocTag(tag) : std::u16string();
}

std::u16string Decimal(std::int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    std::u16string wide;
    for (const char* c = digits; *c; ++c) wide.push_back(static_cast<char16_t>(*c));
    return wide;
}

bool Resimulating() { return qv_Physics_GetResimulationMode() != 0; }

}  // namespace

CPlayerAnnouncer::CPlayerAnnouncer(std::int32_t index) : m_index(index), m_indexSuffix("[" + std::to_string(index) + "]") {
    for (std::int32_t kind = 0; kind < kQvHudKindCount; ++kind) {
        const HudKindInfo& info = Hud_GetKindInfo(kind);
        // A kind without a name gets no entry, so the resets skip it and NameOf returns the suffix
        // alone.
        if (info.name) m_kindNames[kind] = info.name;
        if (info.variant) m_kindVariants[kind].push_back(info.variant);
    }
    // Every slot gets its queue here; later code dereferences them without a null check.
    for (std::int32_t queue = 0; queue < kQvHudQueueCount; ++queue)
        m_queues[static_cast<std::size_t>(queue)] = CAnnouncements::Make(Hud_GetQueueClass(queue));
}

HudHint CPlayerAnnouncer::UpdateHints(const HudHintConditions& c) {
    if (!c.eligible) return HudHint::kNone;
    struct Hint {
        HudHint hint;
        bool holds;
        float& timer;
        float interval;
        const char* tag;
    };
    // The rows stand in order of priority and refer to the member timers, so counting down and
    // restarting through a row changes the members themselves.
    const Hint hints[] = {
        {HudHint::kRecovery,
         !(c.lessonsLeft && c.recoverSuppressed) && c.canRecoverNow && !c.wrecked && c.recoveryHintsLeft > 0 &&
             m_recoveryHintsOn,
         m_recoveryHintTimer, c.recoveryInterval, "UI_IG_RECOVERY_HINT_UCASE"},
        {HudHint::kRepair,
         !(c.lessonsLeft && c.repairSuppressed) && c.showingDamage && !c.wrecked && c.repairHintsLeft > 0 &&
             m_repairHintsOn,
         m_repairHintTimer, c.repairInterval, "UI_IG_REPAIR_HINT_UCASE"},
    };
    for (const Hint& h : hints) {
        if (!h.holds) continue;
        // With 0.01 s left and a 0.02 s frame the timer falls to -0.01 and the hint is shown;
        // exactly 0 still waits. A recovery hint returns before the repair row is reached, so the
        // repair timer stands still in that frame.
        h.timer -= c.frameSeconds;
        if (h.timer >= 0.0f) continue;
        QV::StringTable* table = QV::StringTable::GetInstance();
        // Without a table entry the tag itself is shown, widened character by character, which
        // suits its plain ASCII letters.
        const std::u16string text = table && table->HasTag(h.tag) ? table->GetStringFromLocTag(h.tag)
                                                                  : std::u16string(h.tag, h.tag + std::strlen(h.tag));
        Announce(text, kQvHudKindHint, nullptr, nullptr);
        h.timer = h.interval;
        return h.hint;
    }
    return HudHint::kNone;
}

std::string CPlayerAnnouncer::NameOf(std::int32_t kind) const {
    const auto found = m_kindNames.find(kind);
    return (found == m_kindNames.end() ? std::string() : found->second) + m_indexSuffix;
}

void CPlayerAnnouncer::Announce(const std::u16string& text, std::int32_t kind, const std::int32_t* value,
                                const char* soundName) {
    // Leaves before the random draw and the queue lookup, so a re-run step neither uses up a draw
    // nor adds its value a second time.
    if (Resimulating()) return;
    std::string variant;
    if (const auto found = m_kindVariants.find(kind); found != m_kindVariants.end() && !found->second.empty()) {
        const std::int32_t count = static_cast<std::int32_t>(found->second.size());
        variant = found->second[static_cast<std::size_t>(qv_RandomInt(0, count - 1))];
    }
    const HudKindInfo& info = Hud_GetKindInfo(kind);
    CAnnouncements& queue = *m_queues[static_cast<std::size_t>(info.queue)];
    const bool valued = value && *value != 0;
    // A non-zero value adds to the waiting entry of its kind: 50 onto a waiting 100 makes 150. A
    // null or zero value looks for the same text and adds 0, so that entry is shown again instead
    // of being queued twice.
    if (IAnnouncement* waiting = valued ? queue.FindKind(kind) : queue.FindText(text)) {
        waiting->SetValue(waiting->GetValue() + (value ? *value : 0), variant);
    } else {
        queue.Append(std::make_unique<CAnnouncementLUABasic>(text, kind, value, NameOf(kind), info.format, variant, soundName));
    }
    // A non-zero value restarts the queue's timing, whether merged or new; a request without one
    // leaves it running.
    if (valued) queue.Touch();
    RaceActivity_Note(kRaceActivity_HudAnnouncement);
}

bool CPlayerAnnouncer::HideAnnouncement(std::int32_t kind) {
    IAnnouncement* waiting = m_queues[static_cast<std::size_t>(Hud_GetKindInfo(kind).queue)]->FindKind(kind);
    if (!waiting) return false;
    waiting->Hide();
    return true;
}

void CPlayerAnnouncer::ResetDisplay() {
    for (const auto& queue : m_queues)
        for (const auto& entry : queue->Entries()) entry->SetDisplayTime();
    for (const auto& [kind, name] : m_kindNames)
        if (CZorvProperty* property = Hud_Property(name + m_indexSuffix)) property->setString("");
}

void CPlayerAnnouncer::ClearAnnouncements() {
    for (const auto& queue : m_queues) queue->Clear();
    for (const auto& [kind, name] : m_kindNames)
        if (CZorvProperty* property = Hud_Property(name + m_indexSuffix)) property->setString("");
}

void CPlayerAnnouncer::UpdateQueues() {
    for (const auto& queue : m_queues) queue->Update();
}

// ---- Count-downs and the laps line ----------------------------------------------------------------------------

void CPlayerAnnouncer::SetCountDown(std::int32_t value, std::int32_t kind) {
    if (value < -1) {
        qv_Log("HUD count-down %d of kind %d below -1: no count-down shown", static_cast<int>(value), static_cast<int>(kind));
        value = -1;
    }
    // The value may be passed repeatedly: 3, 3, 2 announces 3 once and then 2. As -1 is stored
    // too, a 3 after it counts as new.
    if (value == m_countDown) return;
    m_countDown = value;
    if (value == -1) return;
    if (value == 0) {
        ShowCountDown(kind);
        return;
    }
    const bool recovery = kind == kQvHudKindRecoveryTimer || kind == kQvHudKindSuicideRecoveryTimer;
    // The number goes in as text with a null value, so a 2 is not added onto a waiting 3. The
    // recovery kinds get a leading space: 5 becomes " 5".
    Announce((recovery ? u" " : u"") + Decimal(value), kind, nullptr, nullptr);
    // Count sounds are only asked for the numbers 1 to 5.
    if ((kind == kQvHudKindRaceCountDown || kind == kQvHudKindGifting) && !Resimulating() && value >= 1 && value <= 5) {
        // The number's own sound interrupts whatever the interface still says.
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) {
            if (audio->IsInterfaceBusy()) audio->ClearInterface();
            audio->PlaySoundSetNumber(kQvCountSoundName, value);
        }
    }
}

void CPlayerAnnouncer::ShowCountDown(std::int32_t kind) {
    const auto found = m_kindNames.find(kind);
    // A kind without a name falls back to the count-down's name, where NameOf would give only the
    // suffix.
    const std::string name = (found == m_kindNames.end() ? std::string(kQvCountDownName) : found->second) + m_indexSuffix;
    // Stays empty for every kind but the race count-down, so their last step blanks the number.
    std::u16string text;
    if (kind == kQvHudKindRaceCountDown) {
        if (CZorvProperty* animation = Hud_Property("start_animation_" + name)) animation->setString("default_number_fadeOut");
        text = Localised(kQvCountDownGoTag);
    } else if (kind == kQvHudKindRecoveryTimer || kind == kQvHudKindSuicideRecoveryTimer || kind == kQvHudKindGifting) {
        if (CZorvProperty* animation = Hud_Property("start_animation_" + name)) animation->setString("onPop");
    }
    if (CZorvProperty* shown = Hud_Property("change_text_" + name)) shown->setWideString(text.c_str());
    // Raised last, so that the redraw finds the new text and animation in place.
    if (CZorvProperty* invalidate = Hud_Property(name)) invalidate->setBool(true);
}

void CPlayerAnnouncer::FadeOutCountDown() {
    const std::string name = kQvCountDownName + m_indexSuffix;
    if (CZorvProperty* animation = Hud_Property("start_animation_" + name)) animation->setString("default_number_fadeOut");
    if (CZorvProperty* shown = Hud_Property("change_text_" + name)) shown->setWideString(u"");
    if (CZorvProperty* invalidate = Hud_Property(name)) invalidate->setBool(true);
}

void CPlayerAnnouncer::SetLapsText(const char16_t* text) {
    if (text) {
        m_lapsText = text;
        return;
    }
    // The lap is read at this moment: after SetLap(2) the line ends in " 2", and a later SetLap
    // does not change it until the next call with null.
    m_lapsText = Localised(kQvLapsTag) + u" " + Decimal(m_lap);
}
