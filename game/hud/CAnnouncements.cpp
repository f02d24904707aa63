/*
 * Maps announcement kinds to HUD names and queues, and puts announcements on screen by writing
 * settings properties. An announcement has no direct link to the interface: its name is appended
 * to prefixes such as "change_text_", and the resulting string is hashed to find the property to
 * write. Queues own their entries, and their Update decides when an entry is shown and when it is
 * dropped. Plain queues empty at once, enqueued ones release one entry per call, and accumulating
 * ones keep the front entry while it is on display. Timing comes from the mechanics clock, in
 * milliseconds.
 */
#include "game/hud/CAnnouncements.h"

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/audio/CGameAudio.h"
#include "game/core/settings/SettingKey.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The kind table: Lua name, call-out variant, queue, format.
constexpr HudKindInfo kQvHudKinds[kQvHudKindCount] = {
    {"major_announcement", nullptr, 0, 0},
    {nullptr, nullptr, 0, 0},
    {"credits_announcement", nullptr, 4, 0},
    {"costs_announcement", nullptr, 4, 0},
    {"costs_announcement", nullptr, 4, 0},
    {"costs_announcement", nullptr, 4, 0},
    {"time_announcement", nullptr, 2, 1},
    {"minor_announcement", nullptr, 1, 0},
    {"minor_announcement", "call_out_minor_endcap_smash", 1, 0},
    {"minor_announcement", "call_out_minor_endcap_stunt", 1, 0},
    {"minor_announcement", "call_out_minor_endcap_style", 1, 0},
    {"minor_announcement", "call_out_minor_endcap_splats", 1, 0},
    {"combo_announcement", nullptr, 3, 0},
    {"major_announcement", "major_callout_icon_1", 5, 0},
    {"major_announcement", "major_callout_icon_2", 5, 0},
    {"car_stolen_announcement", nullptr, 5, 0},
    {"major_announcement", "major_callout_icon_4", 5, 0},
    {"major_announcement", "major_callout_icon_5", 5, 0},
    {"major_announcement", "major_callout_icon_6", 5, 0},
    {"major_announcement", "major_callout_icon_7", 5, 0},
    {"major_announcement", "major_callout_icon_8", 5, 0},
    {"major_announcement", "major_callout_icon_9", 5, 0},
    {"major_announcement", "major_callout_icon_10", 5, 0},
    {"wasted_announcement", nullptr, 6, 0},
    {"count_down_announcement", nullptr, 7, 0},
    {"recovery_timer", nullptr, 8, 0},
    {"suicide_recovery_timer", nullptr, 9, 0},
    {"jump_start_announcement", nullptr, 10, 0},
    {"minor_announcement", nullptr, 1, 0},
    {"time_loss_announcement", nullptr, 11, 1},
    {"powerup_gifting_announcement", "call_out_minor_endcap_style", 12, 0},
    {"collectible_found_announcement", nullptr, 13, 0},
    {"upgrade_token_found_announcement", nullptr, 14, 0},
    {"wrecked_message_multiplayer", nullptr, 15, 0},
    {"major_suicide_multiplayer", "major_callout_icon_1", 15, 0},
    {"major_fox_announcement_multiplayer", nullptr, 15, 0},
    {"major_ped_splatted_multiplayer", "major_callout_icon_10", 15, 0},
    {"major_checkpoint_multiplayer", "major_callout_icon_2", 15, 0},
    {"challenge_hud_notification", nullptr, 16, 0},
    {"challenge_hud_notification_with_unlock", nullptr, 16, 0},
    {"major_announcement", "major_callout_icon_12", 5, 0},
    {"major_announcement", "major_callout_icon_13", 5, 0},
    {"major_announcement", "major_callout_icon_11", 5, 0},
};
constexpr HudKindInfo kQvHudOtherKind = {nullptr, nullptr, 0, 0};

// Widens byte by byte without decoding UTF-8. The cast through unsigned char keeps a byte above
// 0x7F in the range U+0080 to U+00FF, where a signed char would extend to 0xFFxx. The text must
// not be null.
std::u16string Widen(const char* text) {
    std::u16string wide;
    for (const char* c = text; *c; ++c) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return wide;
}

// Two digits is a minimum: 5 gives "05", while 100 stays "100".
std::u16string TwoDigits(std::int64_t n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(n));
    return Widen(digits);
}

}  // namespace

// The result can be null, and the callers here test it before writing.
CZorvProperty* Hud_Property(const std::string& name) {
    return GameSetup_GetProperty(SettingKey_Compute(name.c_str(), name.size()));
}

// A kind outside the table, negative ones included, gets the fallback entry with no name and queue
// 0. Both have static storage, so the reference stays valid.
const HudKindInfo& Hud_GetKindInfo(std::int32_t kind) {
    return kind >= 0 && kind < kQvHudKindCount ? kQvHudKinds[kind] : kQvHudOtherKind;
}

// Takes the queue number from the kind table, not the kind itself: kind 3 has queue 4 and so
// accumulates. Numbers not listed, such as 0, 1 and 5, fall to Enqueued.
HudQueueClass Hud_GetQueueClass(std::int32_t queue) {
    switch (queue) {
        case 2:
        case 4:
        case 11:
            return HudQueueClass::Accumulate;
        case 3:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
            return HudQueueClass::Plain;
        default:
            return HudQueueClass::Enqueued;
    }
}

// Format 1 ignores the text and reads the value as seconds: 75 gives 75 / 60 = 1 and 75 % 60 = 15,
// shown as "+01:15". Other formats put the plain number in place of each "%0", so "%0 of %0" with
// 5 becomes "5 of 5". The value is widened before taking its magnitude because the lowest 32-bit
// integer has no positive counterpart in 32 bits.
std::u16string Hud_FormatAnnouncementText(const std::u16string& text, std::int32_t value, std::int32_t format) {
    if (format == 1) {
        // The magnitude's digits: a negative time shows "-01:15", never "-0-1:0-15".
        const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(value));
        return std::u16string(value > 0 ? u"+" : u"-") + TwoDigits(magnitude / 60) + u":" + TwoDigits(magnitude % 60);
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    const std::u16string number = Widen(digits);
    std::u16string shown = text;
    // The search resumes after the inserted number, so replaced text is not scanned again.
    for (std::size_t at = shown.find(u"%0"); at != std::u16string::npos; at = shown.find(u"%0", at + number.size()))
        shown.replace(at, 2, number);
    return shown;
}

// ---- One announcement -------------------------------------------------------------------------------------

CAnnouncementLUABasic::CAnnouncementLUABasic(std::u16string text, std::int32_t kind, const std::int32_t* value,
                                             std::string name, std::int32_t format, std::string variant,
                                             const char* soundName)
    : m_name(std::move(name)),
      m_kind(kind),
      m_text(std::move(text)),
      m_hasValue(value != nullptr),
      m_value(value ? *value : 0),
      m_format(format),
      m_variant(std::move(variant)),
      m_soundName(soundName ? soundName : "") {}

// Value and variant are stored first because Show builds the text and icon from them. The display
// time then restarts, so a changed value gets a full showing.
void CAnnouncementLUABasic::SetValue(std::int32_t value, const std::string& variant) {
    m_value = value;
    m_variant = variant;
    Show();
    ResetDisplayTime();
}

void Hud_QueueInterfaceSound(const char* name, int variation, bool clearWhenBusy) {
    CGameAudio* audio = CGameAudio::Get();
    // The request is dropped, not postponed, while the resimulation mode is non-zero.
    if (!audio || !name || qv_Physics_GetResimulationMode() != 0) return;
    qvAudioEmitter& emitter = audio->GetAnnouncer();
    if (clearWhenBusy && qv_AudioEmitter_IsBusy(&emitter)) qv_AudioEmitter_Clear(&emitter);
    qv_AudioEmitter_QueueByName(&emitter, name, variation, 0);
}

bool Hud_IsInterfaceEmitterBusy() {
    CGameAudio* audio = CGameAudio::Get();
    return audio && qv_AudioEmitter_IsBusy(&audio->GetAnnouncer());
}

void CAnnouncementLUABasic::PlaySound() {
    // Nothing in the HUD asks for an announcement's sound: this waits for a caller.
    if (m_soundName.empty() || Hud_IsInterfaceEmitterBusy()) return;
    Hud_QueueInterfaceSound(m_soundName.c_str(), -1);
}

// Each property is looked up and tested separately, so a missing one does not stop the others. The
// property with the bare name is set last, once text, animation and icon are in place.
void CAnnouncementLUABasic::Show() {
    m_shownText = m_hasValue ? Hud_FormatAnnouncementText(m_text, m_value, m_format) : m_text;
    if (CZorvProperty* text = Hud_Property("change_text_" + m_name)) text->setWideString(m_shownText.c_str());
    if (CZorvProperty* animation = Hud_Property("start_animation_" + m_name)) animation->setString("default");
    // With an empty variant the icon property is left as it was.
    if (!m_variant.empty())
        if (CZorvProperty* icon = Hud_Property("custom_icon_" + m_name)) icon->setString(m_variant.c_str());
    if (CZorvProperty* invalidate = Hud_Property(m_name)) invalidate->setBool(true);
}

void CAnnouncementLUABasic::Hide() {
    if (CZorvProperty* hide = Hud_Property("hide_" + m_name)) hide->setBool(true);
    if (CZorvProperty* invalidate = Hud_Property(m_name)) invalidate->setBool(true);
}

// ---- Queues -------------------------------------------------------------------------------------------------

std::unique_ptr<CAnnouncements> CAnnouncements::Make(HudQueueClass kind) {
    // Plain uses the base class itself, so it leaves the switch for the return below.
    switch (kind) {
        case HudQueueClass::Enqueued:
            return std::make_unique<CEnquedAnnouncements>();
        case HudQueueClass::Accumulate:
            return std::make_unique<CAccumulateAnnouncements>();
        case HudQueueClass::Plain:
            break;
    }
    return std::make_unique<CAnnouncements>();
}

// Gives the first match in queue order. The queue keeps ownership, so the pointer is good only
// until that entry is dropped.
IAnnouncement* CAnnouncements::FindKind(std::int32_t kind) const {
    for (const auto& entry : m_entries)
        if (entry->GetKind() == kind) return entry.get();
    return nullptr;
}

IAnnouncement* CAnnouncements::FindText(const std::u16string& text) const {
    for (const auto& entry : m_entries)
        if (entry->GetText() == text) return entry.get();
    return nullptr;
}

// The queue must not be empty. The entry is moved out and erased before Show runs, and is
// destroyed when this method returns.
void CAnnouncements::ShowAndDropFirst() {
    std::unique_ptr<IAnnouncement> first = std::move(m_entries.front());
    m_entries.erase(m_entries.begin());
    first->Show();
}

// Entries with the same name write the same properties, so after one call the last one's values
// remain.
void CAnnouncements::Update() {
    while (!m_entries.empty()) ShowAndDropFirst();
}

CEnquedAnnouncements::CEnquedAnnouncements() : m_lastShown(qv_Time_GetMechanicsMs()) {}

// Shows at most one entry per call, so several waiting entries are spread over successive updates.
void CEnquedAnnouncements::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (m_entries.empty() || now - m_lastShown < 0) return;
    ShowAndDropFirst();
    m_lastShown = now;
}

// Only restamps the time; unlike the accumulating queue's Touch, it shows nothing.
void CEnquedAnnouncements::Touch() { m_lastShown = qv_Time_GetMechanicsMs(); }

CAccumulateAnnouncements::CAccumulateAnnouncements() : m_shownAt(qv_Time_GetMechanicsMs()) {}

// The front entry is the one on display and stays queued until its time is up, so FindKind and
// FindText can still reach it meanwhile.
void CAccumulateAnnouncements::Update() {
    const std::int64_t now = qv_Time_GetMechanicsMs();
    // The sum is made in 64 bits so that a late clock reading plus the display time cannot
    // overflow.
    while (!m_entries.empty() && now >= static_cast<std::int64_t>(m_shownAt) + kQvHudAccumulateMs) {
        // The first entry expired: it goes, and the one after it (if any) is shown and expires at once too.
        m_shownAt = 0;
        m_entries.erase(m_entries.begin());
        if (!m_entries.empty()) m_entries.front()->Show();
    }
}

// Restarts the front entry's display time and shows it again without removing it; an empty queue
// only takes the new time.
void CAccumulateAnnouncements::Touch() {
    m_shownAt = qv_Time_GetMechanicsMs();
    if (!m_entries.empty()) m_entries.front()->Show();
}
