// InGamePicker: the race's in-game picker. It casts a ray through a screen position into the scene,
// reports what it hit (an object that moves, the static level, nothing, or something beyond the pick
// range) and marks the spot with a blinking placeholder, the model "blob" under the level lump.
//
// Scripts compare a pick's answer with the global table "mouse_raycast_result" ("dynamic" 0, "static" 1,
// "empty" 2, "far_away" 3), which the picker publishes when it is made.
//
// Blinking: StartBlinking arms six steps of 0.166666 s; each step hides (odd count) or shows (even count)
// the placeholder, and the last one leaves it shown.
//
// The pick range and the blink switch are the game's picker settings (PickerSettings); without them the
// picker does not blink and every hit is in range.
//
// The placeholder is the picker's; when the level it hangs under is deleted with it, the picker hears of
// it (a lump life-cycle listener) and forgets it, as it forgets a hit lump that goes.
//
// Threads: the race's main-thread frame and its command scripts.
#pragma once

#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class CLua;
class Viewport;
}  // namespace QV

// The game's picker settings.
struct PickerSettings {
    bool blinkEnabled = false;
    float pickRange = 3.4028235e38f;
};

// The render view a pick goes through: its size in pixels, its camera's field-of-view factor (multiplied
// by width / height when the camera's aspect flag is set), the camera's world matrix (rows X, Y, forward,
// position) and the root of the view's world.
struct InGamePickerView {
    float width = 0.0f;
    float height = 0.0f;
    float fieldOfViewFactor = 1.0f;
    bool aspectFlag = false;
    qvM34 camera{};
    QV::Lump* root = nullptr;
};

// The pick view of a viewport: its size, its camera's angle and world matrix, and the root of the world
// it shows (the default world when it names none); false without a camera.
bool InGamePicker_ViewOf(const QV::Viewport* viewport, InGamePickerView* out);
// The pick view of the game's first viewport (the camera services' first view); false without one.
bool InGamePicker_FirstView(InGamePickerView* out);
// The ray through pixel (x, y) of the view into its world: the first lump it meets that a pick takes, the
// point met and its distance from the camera. False when it meets nothing, or for a view without size or
// world.
bool InGamePicker_Cast(float x, float y, const InGamePickerView& view, QV::Lump** lump, qvV3* point, float* distance);

enum InGamePickResult : std::int32_t {
    kPickDynamic = 0,
    kPickStatic = 1,
    kPickEmpty = 2,
    kPickFarAway = 3,
};

class InGamePicker final : public QV::LumpLifeCycleListener {
public:
    static constexpr const char* kResultGlobal = "mouse_raycast_result";
    static constexpr const char* kPlaceholderModel = "blob";
    static constexpr const char* kPlaceholderName = "ingame_picker_placeholder";
    static constexpr std::int32_t kBlinkSteps = 6;
    static constexpr float kBlinkPeriod = 0.166666f;

    // Publishes "mouse_raycast_result" in the state (none: nothing published).
    explicit InGamePicker(QV::CLua* lua);
    InGamePicker(const InGamePicker&) = delete;
    InGamePicker& operator=(const InGamePicker&) = delete;
    // Deletes the placeholder.
    ~InGamePicker() override;

    // The placeholder from the model "blob" (none when it does not load: the picker works without it).
    void CreatePlaceholder();
    // Casts through pixel (x, y) of the first render view (the game's first viewport, its camera and its
    // world); 2 without one.
    std::int32_t Pick(float x, float y);
    // The same through the given view; 2 for a view without size.
    std::int32_t PickThrough(float x, float y, const InGamePickerView& view);
    void GetPickResult(QV::Lump** lump, qvV3* position) const;

    void StartBlinking();
    // One frame of blinking: frameSeconds of the blink timer.
    void UpdateBlink(float frameSeconds);
    void ShowPlaceholder();
    void ShowPlaceholderAndStop();
    void HidePlaceholder();
    void SetCameraMatrix(const qvM34& matrix) { m_cameraMatrix = matrix; }

    // The level lump the placeholder hangs under (the track's; null: it is not shown).
    void SetLevelLump(QV::Lump* level) { m_levelLump = level; }
    void SetSettings(const PickerSettings& settings) { m_settings = settings; }
    // The placeholder is adopted (tests and tools that make their own).
    void SetPlaceholder(QV::Lump* placeholder);

    QV::Lump* GetPlaceholder() const { return m_placeholder; }
    QV::Lump* GetHitLump() const { return m_hitLump; }
    const qvV3& GetHitPosition() const { return m_hitPosition; }
    const qvM34& GetCameraMatrix() const { return m_cameraMatrix; }
    std::int32_t GetBlinkCount() const { return m_blinkCount; }
    bool IsBlinking() const { return m_blinking; }
    // Whether the placeholder hangs under the level lump.
    bool IsPlaceholderShown() const;
    // Forgets the hit (the hovered lump and its point).
    void ClearHit();

    // ---- LumpLifeCycleListener ----
    void OnLumpCreated(QV::Lump* lump) override { (void)lump; }
    void OnLumpDestroyed(QV::Lump* lump) override;

private:
    QV::Lump* m_placeholder = nullptr;  // owned
    QV::Lump* m_hitLump = nullptr;
    qvV3 m_hitPosition{};
    qvM34 m_cameraMatrix{};
    std::int32_t m_blinkCount = kBlinkSteps;
    bool m_blinking = false;
    float m_blinkTimer = 0.0f;
    QV::Lump* m_levelLump = nullptr;
    PickerSettings m_settings;
};
