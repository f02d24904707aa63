// CZorvMIPZorvAnimationTweener: a part that uses a menu animation file as a set of keyframed property
// changes rather than as a timeline. Loading builds the sub-parts of the file's set-up block and runs its
// "default" section up to the first wait, as the animation player does; every other section becomes
// keyframe tracks per sub-part and property (qv_ZorvTweenData.h). Playing a section drives each track
// from the values the sub-parts hold now, so a highlight can be reversed halfway through. When every track
// has arrived the item hears "animation_stop" with the section's name. "QV_ZorvMIPZorvAnimationTweener"
// to scripts.
//
// Its size is set as a scale of the authored size.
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
class CTweenAnimation;
class CTweenSection;

class CZorvMIPZorvAnimationTweener : public QV::CLuaClass<CZorvMIPZorvAnimationTweener>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPZorvAnimationTweener";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPZorvAnimationTweener> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPZorvAnimationTweener();
    ~CZorvMIPZorvAnimationTweener() override;

    // ---- Part operations ----
    void FindPartsByName(const char* name, bool recursive, std::vector<CZorvMenuItemPart*>& out) override;
    // An instruction's opcode to the script method of its row (the opcode map).
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // Drops the sub-parts and keyframes, loads the file, builds its keyframes and runs the set-up block
    // and "default" up to their first wait; false when the file does not load (nothing is built).
    bool LoadAnimation(const char* name);
    // Starts the named section ("default" for a name the file lacks) unless it is the one playing or
    // has no timed keyframes.
    void PlaySection(const char* name);
    // The sub-part of the id: the last one looked up, else the id map, else a direct sub-part (then
    // mapped); cached entries are checked against the sub-part list, which scripts may change.
    CZorvMenuItemPart* FindPartById(std::uint32_t id);
    // Sets the scale that gives the size from the authored size; false when the size is locked or there
    // is no authored size.
    bool SetSizeAsScale(float width, float height, std::uint32_t durationMs, std::uint32_t transition);

    // ---- Fields ----
    CZorvMIPDataPlayer* GetDataPlayer() const { return m_data.get(); }
    const CTweenAnimation* GetTweenData() const { return m_tween.get(); }
    const CTweenSection* GetCurrentSection() const { return m_current; }
    float GetAuthoredWidth() const { return m_authoredWidth; }
    float GetAuthoredHeight() const { return m_authoredHeight; }
    qvV2 GetScreenPosition() const { return m_screenPosition; }
    // The loaded file's name, "none" without one.
    const char* GetAnimationName() const;
    // The name of the current section id: "none" without a file, null when the id names no string.
    const char* GetSectionName() const;

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the tweener's own.
    int set_size(IStack& stack);
    int get_authored_size(IStack& stack);
    int load(IStack& stack);
    int play(IStack& stack);
    int get_animation(IStack& stack);
    int get_section(IStack& stack);
    int get_screen_position(IStack& stack);
    int get_part_by_name(IStack& stack);
    int get_part_by_name_recursive(IStack& stack);
    int get_part_by_index(IStack& stack);
    int get_all_parts_by_name_recursive(IStack& stack);
    int dump(IStack& stack);
    int query_section(IStack& stack);

private:
    void Reset();
    // Runs the selected section's instructions until one stops the run.
    void RunSection();
    // One instruction at load; false when it stops the run.
    bool Execute(std::uint8_t opcode, std::uint8_t target);

    std::unique_ptr<CZorvMIPDataPlayer> m_data;
    std::unique_ptr<CTweenAnimation> m_tween;
    CTweenSection* m_current = nullptr;  // in m_tween
    std::uint32_t m_currentId = 0;
    float m_authoredWidth = 0.0f;
    float m_authoredHeight = 0.0f;
    qvV2 m_screenPosition{0.0f, 0.0f};
    bool m_stopPending = false;
    std::string m_stopText;  // a copy: the file may go before the event does
    std::int32_t m_lastId = -1;
    CZorvMenuItemPart* m_lastPart = nullptr;
    std::map<std::uint32_t, CZorvMenuItemPart*> m_partsById;
};
