// The HUD's announcements: the short texts (awards, costs, call-outs, hints, count-downs) a player's HUD
// pops up. One announcement is shown by writing a few menu properties named after its Lua name (the
// kind's name and the announcer's index suffix, "major_announcement[1]"); the Lua HUD menu animates them:
//   "change_text_<name>"      the text shown (wide), "%0" replaced by the value
//   "start_animation_<name>"  "default"
//   "custom_icon_<name>"      the variant, when there is one
//   "<name>"                  true: the invalidation that makes the menu redraw it
// and hidden by "hide_<name>" = true, then "<name>" = true.
//
// Each announcer keeps 17 queues of three classes: a plain queue shows everything at its next update, an
// enqueued queue one entry per update, an accumulating queue keeps its first entry collecting for 1.5 s of
// the mechanics clock. The kind table (kinds 0 to 42) gives each kind its Lua name, call-out variants,
// queue and format; any other kind uses queue 0.
//
// Threads: the thread running the race's game update (one at a time); no locks of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The number of announcement kinds with a row in the kind table, and of queues.
inline constexpr std::int32_t kQvHudKindCount = 43;
inline constexpr std::int32_t kQvHudQueueCount = 17;
// How long an accumulating queue keeps collecting into its first entry, in mechanics milliseconds.
inline constexpr std::int32_t kQvHudAccumulateMs = 1500;
// The display time SetDisplayTime gives, in seconds.
inline constexpr float kQvHudDisplaySeconds = 2.9f;

// One row of the kind table.
struct HudKindInfo {
    const char* name;     // the Lua name; null for kind 1, which has none
    const char* variant;  // the call-out icon; null for none
    std::int32_t queue;
    std::int32_t format;  // 0: a plain number; 1: a time in seconds
};
// The kind's row; kinds outside 0 to 42 give a row without name or variant, in queue 0, format 0.
const HudKindInfo& Hud_GetKindInfo(std::int32_t kind);
class CZorvProperty;
// The menu property of the name (made when absent), or null without a settings store.
CZorvProperty* Hud_Property(const std::string& name);

// The queue classes.
enum class HudQueueClass { Plain, Enqueued, Accumulate };
HudQueueClass Hud_GetQueueClass(std::int32_t queue);

// The text a value is shown as: format 0 replaces every "%0" of the text with the decimal value; format 1
// replaces the text with a signed time, "+01:15" for 75, "-00:00" for 0 (the sign, then the minutes and
// seconds of the magnitude: a negative value never shows negative digits).
std::u16string Hud_FormatAnnouncementText(const std::u16string& text, std::int32_t value, std::int32_t format);

class IAnnouncement {
public:
    virtual ~IAnnouncement() = default;
    virtual std::int32_t GetKind() const = 0;
    virtual const std::u16string& GetText() const = 0;
    virtual std::int32_t GetValue() const = 0;
    // Stores the value and variant, shows the announcement again, then resets its display time.
    virtual void SetValue(std::int32_t value, const std::string& variant) = 0;
    virtual void ResetDisplayTime() = 0;
    virtual void SetDisplayTime() = 0;
    virtual void PlaySound() = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
};

class CAnnouncementLUABasic : public IAnnouncement {
public:
    // value: null for none (then it has no value).
    CAnnouncementLUABasic(std::u16string text, std::int32_t kind, const std::int32_t* value, std::string name,
                          std::int32_t format, std::string variant, const char* soundName);

    std::int32_t GetKind() const override { return m_kind; }
    const std::u16string& GetText() const override { return m_text; }
    std::int32_t GetValue() const override { return m_value; }
    void SetValue(std::int32_t value, const std::string& variant) override;
    void ResetDisplayTime() override { m_displayTime = 0.0f; }
    void SetDisplayTime() override { m_displayTime = kQvHudDisplaySeconds; }
    void PlaySound() override;
    void Hide() override;
    void Show() override;

    const std::string& GetName() const { return m_name; }
    const std::u16string& GetShownText() const { return m_shownText; }
    bool HasValue() const { return m_hasValue; }
    float GetDisplayTime() const { return m_displayTime; }
    const std::string& GetVariant() const { return m_variant; }

private:
    std::string m_name;
    std::int32_t m_kind;
    std::u16string m_text;
    std::u16string m_shownText;
    bool m_hasValue;
    std::int32_t m_value = 0;
    float m_displayTime = 0.0f;
    std::int32_t m_format;
    std::string m_variant;
    std::string m_soundName;
};

// A queue of owned announcements, oldest first. The plain queue shows and deletes every entry at its
// update.
class CAnnouncements {
public:
    CAnnouncements() = default;
    virtual ~CAnnouncements() = default;
    CAnnouncements(const CAnnouncements&) = delete;
    CAnnouncements& operator=(const CAnnouncements&) = delete;

    virtual void Update();
    // Restarts the queue's timing.
    virtual void Touch() {}

    void Append(std::unique_ptr<IAnnouncement> announcement) { m_entries.push_back(std::move(announcement)); }
    // Drops every entry unshown; the queue's timing starts again.
    void Clear() {
        m_entries.clear();
        Touch();
    }
    // The first entry of the kind, or of exactly the text; null when none.
    IAnnouncement* FindKind(std::int32_t kind) const;
    IAnnouncement* FindText(const std::u16string& text) const;
    std::size_t Size() const { return m_entries.size(); }
    const std::vector<std::unique_ptr<IAnnouncement>>& Entries() const { return m_entries; }

    static std::unique_ptr<CAnnouncements> Make(HudQueueClass kind);

protected:
    // Shows the first entry and deletes it.
    void ShowAndDropFirst();

    std::vector<std::unique_ptr<IAnnouncement>> m_entries;
};

// One entry per update.
class CEnquedAnnouncements : public CAnnouncements {
public:
    CEnquedAnnouncements();
    void Update() override;
    void Touch() override;

private:
    std::int32_t m_lastShown;
};

// The first entry keeps collecting until it is kQvHudAccumulateMs old; then it goes and the rest are shown
// and emptied in the same update.
class CAccumulateAnnouncements : public CAnnouncements {
public:
    CAccumulateAnnouncements();
    void Update() override;
    void Touch() override;

private:
    std::int32_t m_shownAt;
};
