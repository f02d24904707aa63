// CZorvMIPZorvAnimationPlayer: the part that plays a menu animation data file. Loading runs the file's
// set-up block, which builds the animation's part tree below the player (graphics, frames, text parts,
// animation parts and nested players); playing a section then runs its timeline one frame at a time, each
// instruction handled by the player or sent to the part whose id it names, with its arguments read through
// the data stack exactly as the same script method reads them. Timeline events reach the item as
// "animation_trigger" and "animation_stop". "QV_ZorvMIPZorvAnimationPlayer" to scripts.
//
// The player's size is its authored size times its scale: setting a width or height sets the scale.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

class CZorvMIPDataPlayer;

class CZorvMIPZorvAnimationPlayer : public QV::CLuaClass<CZorvMIPZorvAnimationPlayer>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPZorvAnimationPlayer";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPZorvAnimationPlayer> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    enum State : std::int32_t { kStopped = 1, kOnce = 2, kLooping = 3, kTimed = 4, kHalted = 5 };
    // Nested players load inside each other's set-up: a file that names itself, directly or through
    // others, stops nesting at this depth.
    static constexpr int kMaxNesting = 8;

    static constexpr std::uint8_t kOpTimelineEnd = 101;
    static constexpr std::uint8_t kOpTimelineHalt = 102;

    CZorvMIPZorvAnimationPlayer();
    ~CZorvMIPZorvAnimationPlayer() override;

    // ---- Part operations ----
    bool SetWidth(float width, std::uint32_t durationMs, std::uint32_t transition) override;
    bool SetHeight(float height, std::uint32_t durationMs, std::uint32_t transition) override;
    void FindPartsByName(const char* name, bool recursive, std::vector<CZorvMenuItemPart*>& out) override;
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void Refresh() override {}
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // Resets the player, loads the file and runs its set-up block; false (player left reset) on failure.
    bool LoadAnimation(const char* name);
    void Unload();
    // Plays the section (a negative length loops, 0 plays once, a positive one repeats for that many ms);
    // true when a section of exactly that name (case ignored) started.
    bool PlaySection(const char* name, std::int32_t lengthMs);
    void Stop();
    // Runs instructions until one ends the frame; the last opcode run (102 with nothing to run).
    std::uint8_t RunFrame();
    // The part of the id: the last one looked up, else the id map, else a direct sub-part (then mapped).
    CZorvMenuItemPart* FindPartById(std::uint32_t id);

    // ---- Fields ----
    CZorvMIPDataPlayer* GetDataPlayer() const { return m_data.get(); }
    std::int32_t GetState() const { return m_state; }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    std::int32_t GetRemainingMs() const { return m_remainingMs; }
    float GetFrameTimeMs() const { return m_frameTimeMs; }
    float GetAuthoredWidth() const { return m_authoredWidth; }
    float GetAuthoredHeight() const { return m_authoredHeight; }
    qvV2 GetScreenPosition() const { return m_screenPosition; }
    bool GetUnloadOnStop() const { return m_unloadOnStop; }
    void SetUnloadOnStop(bool on) { m_unloadOnStop = on; }
    // The loaded file's name, "none" without one.
    const char* GetAnimationName() const;
    // The current section's name: "none" without a file, null past the strings.
    const char* GetSectionName() const;

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the player's own.
    int get_width(IStack& stack);
    int get_height(IStack& stack);
    int get_size(IStack& stack);
    int is_sizing(IStack& stack);
    int get_authored_size(IStack& stack);
    int load(IStack& stack);
    int unload(IStack& stack);
    int play(IStack& stack);
    int play_default(IStack& stack);
    int play_sub_anim(IStack& stack);
    int stop(IStack& stack);
    int get_status(IStack& stack);
    int get_animation(IStack& stack);
    int get_section(IStack& stack);
    int get_screen_position(IStack& stack);
    int get_part_by_name(IStack& stack);
    int get_part_by_name_recursive(IStack& stack);
    int get_all_parts_by_name_recursive(IStack& stack);
    int get_part_by_index(IStack& stack);
    int dump(IStack& stack);
    int get_child_graphic(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int query_section(IStack& stack);
    int set_unload_on_stop(IStack& stack);

private:
    // Runs one instruction; false when it ends the frame.
    bool Execute(std::uint8_t opcode, std::uint8_t target);
    void ReportStop();
    void ResetTimes();

    std::unique_ptr<CZorvMIPDataPlayer> m_data;
    float m_elapsedMs = 0.0f;
    float m_frameTimeMs = 0.0f;
    std::int32_t m_playLengthMs = 0;
    std::int32_t m_remainingMs = 0;
    bool m_timedEnded = false;  // a timed play reported its stop (or halted)
    std::int32_t m_state = kStopped;
    std::int32_t m_started = 0;
    qvV2 m_screenPosition{0.0f, 0.0f};
    bool m_stopPending = false;
    bool m_triggerPending = false;
    // Copies: the texts they come from go with the file or the next section.
    std::string m_stopText;
    std::string m_triggerText;
    std::int32_t m_lastId = -1;
    CZorvMenuItemPart* m_lastPart = nullptr;
    std::map<std::uint32_t, CZorvMenuItemPart*> m_partsById;
    float m_authoredWidth = 0.0f;
    float m_authoredHeight = 0.0f;
    bool m_paused = false;
    bool m_unloadOnStop = false;
    bool m_runningFrame = false;
};
