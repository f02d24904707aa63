// CZorvMIPAnimation: the part that plays a frame animation over its box (a grid of one image, a list of
// images, or placed flip-book frames; see qv_ZorvAnimations.h), once, a number of runs or in a loop.
// "QV_ZorvMIPAnimation" to scripts, "Flipbook Animation" in listings.
//
// The part marks itself active while it plays or has runs left, so the per-frame walk keeps visiting it
// without anything else touching its subtree. Hidden by an animation data file it stops; shown, it plays.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvAnimations.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

class CZorvMIPAnimation : public QV::CLuaClass<CZorvMIPAnimation>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPAnimation";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPAnimation> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The two instructions widened for data files: hiding stops first, showing plays afterwards.
    static constexpr std::uint32_t kHideId = 9;
    static constexpr std::uint32_t kShowId = 8;
    static constexpr std::uint32_t kStopId = 110;
    static constexpr std::uint32_t kPlayId = 111;

    CZorvMIPAnimation() = default;
    ~CZorvMIPAnimation() override = default;

    // ---- Part operations ----
    void SetBlendMode(std::int32_t mode) override;
    std::int32_t GetBlendMode() const override;
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Fields ----
    CAnimation* GetAnimation() const { return m_animation.get(); }
    // Replaces the animation (the old one goes with its images).
    void SetAnimation(std::unique_ptr<CAnimation> animation) { m_animation = std::move(animation); }
    std::int32_t GetRunsLeft() const { return m_runsLeft; }
    bool IsLooping() const { return m_looping; }
    bool IsPaused() const { return m_paused; }

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the part's own.
    int set_image_sequence(IStack& stack);
    int set_frame_time(IStack& stack);
    int get_frame_time(IStack& stack);
    int play(IStack& stack);
    int play_loop(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int stop(IStack& stack);
    int is_playing(IStack& stack);
    int set_current_frame(IStack& stack);
    int get_current_frame(IStack& stack);
    int advance_frame(IStack& stack);
    int set_uv(IStack& stack);
    int set_fb2_image(IStack& stack);
    int set_fb2_set_num_frames(IStack& stack);
    int set_fb2_set_frame_image(IStack& stack);
    int set_fb2_set_frame_uv(IStack& stack);
    int set_fb2_set_frame_size(IStack& stack);
    int set_fb2_set_frame_page(IStack& stack);
    int set_fb2_set_looping(IStack& stack);

private:
    // A run from frame 0 with runs further runs after it.
    void Start(std::int32_t runs);
    // The flip book that replaces the animation.
    CAnimation& NewFlipBook();

    std::unique_ptr<CAnimation> m_animation;
    std::int32_t m_runsLeft = 0;  // negative: endless
    bool m_looping = false;
    bool m_paused = false;
};
