/*
 * Runs animation data as a small instruction stream that creates and changes the player's
 * sub-parts. Loading runs the data's set-up block once; playing selects a section, hides the
 * sub-parts and runs the first frame at once. After that, each update adds its time and, when the
 * current wait is over, runs instructions until one ends the frame. That last instruction decides
 * whether the section goes on, repeats or stops. Triggers and stops are only noted while
 * instructions run, and reach the script in the later dispatch pass. Sub-parts are found by id
 * through a cache that must be emptied whenever they are deleted.
 */
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/ui/parts/qv_ZorvAnimationInstructions.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"

// The own form uses the member's name as the script name, so the two cannot differ.
#define QV_PLAYER_SHARED(name, method) {name, &CZorvMIPZorvAnimationPlayer::CallShared<method>}
#define QV_PLAYER_OWN(name) {#name, &CZorvMIPZorvAnimationPlayer::name}

// Size queries use the player's own methods because its size is the authored size times its scale.
// The id map is built from these rows, so InvokeMethod reaches the same functions as scripts do.
const QV::LuaClassMethod<CZorvMIPZorvAnimationPlayer> CZorvMIPZorvAnimationPlayer::kLuaMethods[] = {
    QV_PLAYER_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_PLAYER_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_PLAYER_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_PLAYER_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_PLAYER_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_PLAYER_SHARED("move", qv_ZorvPart_Move),
    QV_PLAYER_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_PLAYER_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_PLAYER_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_PLAYER_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_PLAYER_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_PLAYER_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_PLAYER_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_PLAYER_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_PLAYER_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_PLAYER_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_PLAYER_OWN(get_size),
    QV_PLAYER_OWN(get_width),
    QV_PLAYER_OWN(get_height),
    QV_PLAYER_OWN(is_sizing),
    QV_PLAYER_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_PLAYER_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_PLAYER_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_PLAYER_OWN(get_authored_size),
    QV_PLAYER_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_PLAYER_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_PLAYER_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_PLAYER_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_PLAYER_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_PLAYER_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_PLAYER_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_PLAYER_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_PLAYER_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_PLAYER_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_PLAYER_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_PLAYER_SHARED("hide", qv_ZorvPart_Hide),
    QV_PLAYER_SHARED("show", qv_ZorvPart_Show),
    QV_PLAYER_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_PLAYER_OWN(load),
    QV_PLAYER_OWN(unload),
    QV_PLAYER_OWN(play),
    QV_PLAYER_OWN(play_default),
    QV_PLAYER_OWN(play_sub_anim),
    QV_PLAYER_OWN(stop),
    QV_PLAYER_OWN(get_status),
    QV_PLAYER_OWN(get_animation),
    QV_PLAYER_OWN(get_section),
    QV_PLAYER_OWN(get_screen_position),
    QV_PLAYER_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_PLAYER_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_PLAYER_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_PLAYER_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_PLAYER_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_PLAYER_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_PLAYER_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_PLAYER_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_PLAYER_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_PLAYER_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_PLAYER_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_PLAYER_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_PLAYER_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_PLAYER_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_PLAYER_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_PLAYER_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_PLAYER_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_PLAYER_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_PLAYER_OWN(get_part_by_name),
    QV_PLAYER_OWN(get_part_by_name_recursive),
    QV_PLAYER_OWN(get_all_parts_by_name_recursive),
    QV_PLAYER_OWN(get_part_by_index),
    QV_PLAYER_OWN(dump),
    QV_PLAYER_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_PLAYER_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_PLAYER_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_PLAYER_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_PLAYER_OWN(get_child_graphic),
    QV_PLAYER_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_PLAYER_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_PLAYER_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_PLAYER_OWN(pause),
    QV_PLAYER_OWN(resume),
    QV_PLAYER_OWN(query_section),
    QV_PLAYER_OWN(set_unload_on_stop),
    {nullptr, nullptr},
};

#undef QV_PLAYER_SHARED
#undef QV_PLAYER_OWN

using namespace qv_zorv_args;

namespace qv_animation_player {
namespace {

constexpr const char* kQvTriggerEvent = "animation_trigger";
constexpr const char* kQvStopEvent = "animation_stop";
constexpr const char* kQvSimpleTrigger = "simple_trigger";
constexpr const char* kQvDefaultSection = "default";
constexpr const char* kQvNone = "none";
constexpr std::uint32_t kQvSetupLabel = 0;

// Instructions the player reads its own way (the rest: qv_ZorvAnimationInstructions.h).
enum : std::uint8_t {
    // These numbers are compared with opcode bytes in the animation data, so they cannot be
    // changed here alone.
    kOpSetAuthoredSize = 1,
    kOpCreateAndLoadSubAnim = 55,
    kOpWait = 60,
    kOpTriggerPoint = 95,
    kOpTriggerPointSimple = 96,
    kOpCreatePart = 116,
};

// How deep nested players are loading on this thread.
thread_local int t_nesting = 0;

// Converting a float outside the target's range is undefined in C++, so the limits are tested
// first. 3.9 gives 3, -3.9 gives -3, 3e9 gives 2147483647, and a value that is not a number gives
// 0.
std::int32_t Truncate(float value) {
    if (std::isnan(value)) return 0;
    // The nearest float to this limit is 2147483648, one more than fits, so the test must include
    // equality.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return static_cast<std::int32_t>(-2147483647 - 1);
    return static_cast<std::int32_t>(value);
}

CZorvMenuItemPart* ReadPlayer(QV::CLuaStack& stack) { return CZorvMIPZorvAnimationPlayer::Read(stack); }

// The arguments are finished with before the push, so the part or nil is the one result. The part
// pushes itself, so the script gets an object of its real class.
int PushPartOrNil(IStack& stack, CZorvMenuItemPart* part) {
    Done(stack);
    if (part) {
        part->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

int PushScalars(IStack& stack, float a, float b) {
    Done(stack);
    stack.push_qvScalar(a);
    stack.push_qvScalar(b);
    return 2;
}

// The text argument, copied into the caller's buffer (no allocation: a script error may follow); empty when
// there is none.
void ReadName(IStack& stack, char* out, std::size_t size) {
    // Written first, so the buffer is a valid string on every path. A longer text is cut to fit: a
    // buffer of 512 keeps 511 characters.
    out[0] = '\0';
    if (stack.size() < 1) return;
    const char* text = nullptr;
    stack.get_qvText(text);
    if (text) std::snprintf(out, size, "%s", text);
}

}  // namespace
}  // namespace qv_animation_player

using namespace qv_animation_player;

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPZorvAnimationPlayer::CZorvMIPZorvAnimationPlayer() : m_data(std::make_unique<CZorvMIPDataPlayer>()) {
    SetFlags(kPartFlag_PauseHidden);
}

CZorvMIPZorvAnimationPlayer::~CZorvMIPZorvAnimationPlayer() {
    // Comes before the data player is destroyed, because unloading also releases the data through
    // it.
    Unload();
    m_data.reset();
    m_partsById.clear();
}

const CZorvMethodIdMap& CZorvMIPZorvAnimationPlayer::GetMethodIdMap() {
    // One map for all players, built on first use; Register makes that first call early.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPZorvAnimationPlayer::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadPlayer);
    GetMethodIdMap();
}

// ---- Part operations ------------------------------------------------------------------------------------

bool CZorvMIPZorvAnimationPlayer::SetWidth(float width, std::uint32_t durationMs, std::uint32_t transition) {
    // Without an authored size there is no scale that gives the width.
    if (IsSizeLocked() || m_authoredWidth == 0.0f) return false;
    // The width is reached by scaling: with an authored width of 200, asking for 300 sets a scale
    // of 1.5. The duration and transition then apply to the scale.
    return SetScaleX(width / m_authoredWidth, durationMs, transition);
}

bool CZorvMIPZorvAnimationPlayer::SetHeight(float height, std::uint32_t durationMs, std::uint32_t transition) {
    if (IsSizeLocked() || m_authoredHeight == 0.0f) return false;
    return SetScaleY(height / m_authoredHeight, durationMs, transition);
}

// Goes from name to ids through the data, then from ids to live parts. Matches are added to what
// the list already holds, which lets the recursion collect into one list, with this player's own
// matches ahead of those from deeper parts.
void CZorvMIPZorvAnimationPlayer::FindPartsByName(const char* name, bool recursive, std::vector<CZorvMenuItemPart*>& out) {
    if (!name) return;
    std::vector<std::uint8_t> ids;
    m_data->GetNamedPartValuesOf(name, ids);
    for (std::uint8_t id : ids) {
        // The data can name an id whose part does not exist at the moment; such ids are skipped.
        if (CZorvMenuItemPart* part = FindPartById(id)) out.push_back(part);
    }
    if (!recursive) return;
    for (CZorvMenuItemPart* part : GetSubParts()) part->FindPartsByName(name, true, out);
}

void CZorvMIPZorvAnimationPlayer::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // Unknown ids and ids without a row are ignored without a message.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row >= 0) (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPZorvAnimationPlayer::Update(const CZorvFrameInfo& frame) {
    // PlaySection leaves this set after running the first frame itself. Using it up here keeps the
    // time of this update from being added to a section that has only just begun.
    if (m_started != 0) {
        // The play ran this frame already.
        m_started = 0;
        MarkActive();
        return;
    }
    // No time is added during a pause, so a resumed section goes on from the same point in its
    // wait.
    if (m_paused) return;
    const float step = static_cast<float>(frame.elapsedMs);
    switch (m_state) {
    case kOnce:
    case kLooping: {
        // An update with no elapsed time skips the wait test and runs a frame straight away, which
        // is how a new section shows its first frame.
        if (step > 0.0f) {
            m_elapsedMs += step;
            // The wait must be exceeded, not just reached. With a wait of 100 ms and updates of 40
            // ms, the sums 40 and 80 wait and 120 runs the frame.
            if (!(m_elapsedMs > m_frameTimeMs)) break;
        }
        // Subtracting keeps the overshoot: 120 - 100 leaves 20 ms towards the next wait. Only one
        // frame runs per update, however much time has built up.
        m_elapsedMs -= m_frameTimeMs;
        const std::uint8_t result = RunFrame();
        if (result == kOpTimelineEnd) {
            m_elapsedMs = m_frameTimeMs = 0.0f;
            if (m_state == kOnce) {
                m_state = kStopped;
                ReportStop();
            } else {
                // Only the position goes back; the first frame of the repeat runs on a later
                // update.
                m_data->RewindSection();
            }
        } else if (result == kOpTimelineHalt) {
            m_elapsedMs = m_frameTimeMs = 0.0f;
            // PlaySection refuses a halted player until Stop has set it back to stopped. RunFrame
            // also gives the halt result when there is no data, so a player unloaded while it
            // loops ends up here.
            m_state = kHalted;
            ReportStop();
        }
        break;
    }
    case kTimed: {
        // The time running out stops nothing by itself: the section under way runs to its end, which
        // reports the stop (else a play whose time ran out during a wait would never end).
        if (m_timedEnded) break;
        if (step > 0.0f) {
            // The subtraction is done in 64 bits so that it cannot overflow, and is then held at
            // zero: 10 ms left minus a 16 ms update gives 0.
            const std::int64_t left = static_cast<std::int64_t>(m_remainingMs) - frame.elapsedMs;
            m_remainingMs = left > 0 ? static_cast<std::int32_t>(left) : 0;
            m_elapsedMs += step;
            if (!(m_elapsedMs > m_frameTimeMs)) break;
        }
        m_elapsedMs -= m_frameTimeMs;
        const std::uint8_t result = RunFrame();
        if (result == kOpTimelineEnd) {
            m_elapsedMs = m_frameTimeMs = 0.0f;
            // The time is looked at only when the section ends. A 300 ms section played for 1000
            // ms repeats until the pass that crosses 1000 is over, at roughly 1200 ms.
            if (m_remainingMs > 0) {
                m_data->RewindSection();
            } else {
                m_remainingMs = 0;
                // The state stays kTimed, so this flag is what marks the play as over; the test at
                // the top of the case then keeps further frames from running.
                m_timedEnded = true;
                ReportStop();
            }
        } else if (result == kOpTimelineHalt) {
            m_remainingMs = 0;
            m_timedEnded = true;
        }
        break;
    }
    default:
        return;
    }
    // The state is read again because the frame may have changed it: a single play that just ended
    // is no longer marked active.
    if (m_state == kOnce || m_state == kLooping || m_state == kTimed) MarkActive();
}

void CZorvMIPZorvAnimationPlayer::Draw(const CZorvDrawState& state) {
    // The player draws nothing itself. It keeps the translation of its screen transform, so
    // get_screen_position answers with the place of the last draw.
    m_screenPosition = {state.screenTransform.m[2][0], state.screenTransform.m[2][1]};
}

void CZorvMIPZorvAnimationPlayer::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    if (m_triggerPending) {
        // Flag and text are taken before the call, so a handler that starts another section can
        // record a new trigger. There is one flag, so several triggers since the last dispatch
        // arrive as one event.
        m_triggerPending = false;
        const std::string text = std::move(m_triggerText);
        m_triggerText.clear();
        if (handler) handler->OnContentEvent(this, kQvTriggerEvent, text.c_str());
    }
    if (m_stopPending) {
        m_stopPending = false;
        // A section past the names has no name: the event carries an empty text (handlers take none).
        const std::string text = std::move(m_stopText);
        // A string that was moved from has no promised content, so it is emptied explicitly.
        m_stopText.clear();
        if (handler) handler->OnContentEvent(this, kQvStopEvent, text.c_str());
        // Done after the handler, which can therefore still ask for the animation and section that
        // stopped. It happens without a handler too.
        if (m_unloadOnStop) Unload();
    }
}

void CZorvMIPZorvAnimationPlayer::GetDescription(PartDescription& out) {
    out.kind = "Part Animation";
    out.detail = GetAnimationName();
}

void CZorvMIPZorvAnimationPlayer::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- Operations ---------------------------------------------------------------------------------------

const char* CZorvMIPZorvAnimationPlayer::GetAnimationName() const {
    const CZorvAnimationData* data = m_data ? m_data->GetData() : nullptr;
    return data ? data->GetName().c_str() : kQvNone;
}

const char* CZorvMIPZorvAnimationPlayer::GetSectionName() const {
    const CZorvAnimationData* data = m_data ? m_data->GetData() : nullptr;
    if (!data) return kQvNone;
    // The low seven bits of the label index the strings: a label of 0x83 means string 3. An index
    // past the table gives null, while missing data gives "none", so callers must allow for both.
    const std::uint32_t index = m_data->GetSectionLabel() & 0x7Fu;
    return index < data->StringCount() ? data->GetString(index) : nullptr;
}

void CZorvMIPZorvAnimationPlayer::ResetTimes() {
    m_elapsedMs = 0.0f;
    m_frameTimeMs = 0.0f;
    m_playLengthMs = 0;
    m_remainingMs = 0;
}

void CZorvMIPZorvAnimationPlayer::Unload() {
    // The id map and the last-part cache point to these parts without owning them, so both must be
    // emptied in the same step. The data player itself stays, ready for the next load.
    DeleteSubParts();
    m_partsById.clear();
    m_lastId = -1;
    m_lastPart = nullptr;
    ResetTimes();
    if (m_data) m_data->Release();
}

bool CZorvMIPZorvAnimationPlayer::LoadAnimation(const char* name) {
    // The old animation goes first, so a failed load leaves the player empty and not showing its
    // former content.
    Unload();
    if (!name || !m_data->Load(name)) {
        Unload();
        return false;
    }
    m_data->SelectSection(nullptr);  // label 0: the set-up block
    m_data->RestartSection();
    // Runs the set-up block up to the instruction that ends its frame. This creates the sub-parts
    // and sets the authored size before any section is played.
    RunFrame();
    return true;
}

void CZorvMIPZorvAnimationPlayer::Stop() {
    // No stop event is marked, so a script that stops a player hears nothing back for it. The
    // sub-parts keep the look they had. This also releases a halted player for a new play.
    m_state = kStopped;
    m_elapsedMs = m_frameTimeMs = 0.0f;
    m_remainingMs = 0;
}

bool CZorvMIPZorvAnimationPlayer::PlaySection(const char* name, std::int32_t lengthMs) {
    // An instruction of the frame being run that plays this player again would run itself for ever.
    if (!m_data || !m_data->GetData() || m_runningFrame) return false;
    // The section is selected even when the play is then refused: a null name moves the selection
    // to the set-up block and returns false.
    const std::uint32_t label = m_data->SelectSection(name);
    if (!name || m_state == kHalted || !m_data->IsReady()) return false;
    // A length of 0 plays once, a negative one loops, and 2500 repeats the section for about 2500
    // ms.
    m_state = lengthMs == 0 ? kOnce : (lengthMs < 0 ? kLooping : kTimed);
    m_playLengthMs = m_remainingMs = m_state == kTimed ? lengthMs : 0;
    m_timedEnded = false;
    m_elapsedMs = m_frameTimeMs = 0.0f;
    // Sub-parts left from the previous section would otherwise stay on screen; each one stays
    // hidden until something shows it again.
    for (CZorvMenuItemPart* part : GetSubParts()) part->SetVisible(false);
    m_data->RestartSection();
    // The first frame runs at once.
    m_started = 0;
    CZorvFrameInfo now;
    // Needs m_started cleared first, or the update would return without running anything. On a
    // paused player it does nothing, and the section begins after the resume.
    Update(now);
    m_started = m_state;
    MarkActive();
    const char* resolved = m_data->GetString(label & 0x7Fu);
    // The selection may settle on a section other than the one asked for, and that section still
    // plays. False here therefore means that the name did not match, ignoring case, not that
    // nothing is playing.
    return resolved && strcasecmp(resolved, name) == 0;
}

CZorvMenuItemPart* CZorvMIPZorvAnimationPlayer::FindPartById(std::uint32_t id) {
    CZorvMenuItemPart* found = nullptr;
    // The last part found is tried first, since runs of instructions often aim at the same part;
    // the map comes next and the full search last.
    if (m_lastPart && m_lastId >= 0 && static_cast<std::uint32_t>(m_lastId) == id) {
        found = m_lastPart;
    } else if (const auto it = m_partsById.find(id); it != m_partsById.end()) {
        found = it->second;
    }
    // A cached part that scripts deleted or moved since is no longer a sub-part: look it up again.
    if (found && found != this) {
        const auto& parts = GetSubParts();
        // The cached pointer is only compared here, not followed, because its part may be gone.
        // The player itself is let through, as it is never in its own list.
        if (std::find(parts.begin(), parts.end(), found) == parts.end()) {
            m_partsById.erase(id);
            found = nullptr;
        }
    }
    if (!found) {
        found = FindPart(id);
        // Only hits are stored, so a part created later under a missing id will be found.
        if (found) m_partsById[id] = found;
    }
    if (found) {
        m_lastId = static_cast<std::int32_t>(id);
        m_lastPart = found;
    }
    return found;
}

void CZorvMIPZorvAnimationPlayer::ReportStop() {
    m_stopPending = true;
    const char* name = GetSectionName();
    // The name is taken now because another section may be selected, or the data unloaded, before
    // the event is posted.
    m_stopText = name ? name : "";
}

std::uint8_t CZorvMIPZorvAnimationPlayer::RunFrame() {
    if (!m_data || !m_data->GetData() || m_runningFrame) return kOpTimelineHalt;
    // Set while instructions run, so that one of them cannot start a second run on the same data
    // position through this player.
    m_runningFrame = true;
    std::uint8_t result = kOpTimelineHalt;
    while (m_data->IsReady()) {
        const std::uint8_t opcode = m_data->GetOpcode();
        const std::uint8_t target = m_data->GetExtra();
        const bool more = Execute(opcode, target);
        // A wait must be stepped over, or the next frame would meet it again. The end instruction
        // is left in place; going back to the start is up to the caller.
        if (opcode != kOpTimelineEnd) m_data->NextInstruction();
        if (!more) {
            result = opcode;
            break;
        }
    }
    m_runningFrame = false;
    return result;
}

// Returns true to go on with the next instruction of the frame and false to end the frame.
// RunFrame then hands the ending opcode to Update.
bool CZorvMIPZorvAnimationPlayer::Execute(std::uint8_t opcode, std::uint8_t target) {
    CZorvMIPDataPlayer& data = *m_data;
    switch (opcode) {
    case kOpSetAuthoredSize: {
        // Each read moves on to the next operand, so width must be read before height.
        m_authoredWidth = data.ReadFloat();
        m_authoredHeight = data.ReadFloat();
        if (!IsSizeLocked()) {
            // Calls the base version by name: this class's own SetWidth would turn the width into
            // a scale instead of storing it.
            CZorvMenuItemPart::SetWidth(m_authoredWidth, 0, kNone);
            CZorvMenuItemPart::SetHeight(m_authoredHeight, 0, kNone);
        }
        return true;
    }
    // Takes part in no event, but needs its case so that it does not reach the shared
    // instructions.
    case kOpTriggerPoint:
        return true;
    case kOpCreateAndLoadSubAnim: {
        const char* name = data.ReadString();
        if (!name) return true;
        // An animation that loads itself would otherwise recurse without end, because each nested
        // load runs its own set-up block here. Past the limit only this instruction is skipped,
        // and the frame goes on.
        if (t_nesting >= kMaxNesting) {
            qv_Log("CZorvMIPZorvAnimationPlayer: %s nests more than %d animations deep; not loaded", name, kMaxNesting);
            return true;
        }
        auto nested = std::make_unique<CZorvMIPZorvAnimationPlayer>();
        ++t_nesting;
        const bool loaded = nested->LoadAnimation(name);
        --t_nesting;
        // Ownership passes on only after a successful load; a failed one is deleted with the
        // unique_ptr.
        if (loaded) qv_ZorvAnimation_AddCreated(*this, nested.release(), target);
        return true;
    }
    case kOpWait:
        // The data gives seconds: 0.5 becomes a wait of 500 ms. Returning false ends the frame,
        // and the next one continues behind the wait.
        m_frameTimeMs = data.ReadFloat() * 1000.0f;
        return false;
    case kOpTriggerPointSimple:
        m_triggerPending = true;
        m_triggerText = kQvSimpleTrigger;
        return true;
    case kOpCreatePart: {
        // The kind is stored as a float, so 2.0 becomes 2. Kinds other than 1 and 2 create
        // nothing, and the frame continues.
        const std::int32_t kind = Truncate(data.ReadFloat());
        if (kind == 1) qv_ZorvAnimation_AddCreated(*this, new CZorvMIPCustomContainer, target);
        if (kind == 2) qv_ZorvAnimation_AddCreated(*this, new CZorvMIPText, target);
        return true;
    }
    default:
        // The end and halt instructions have no case above, so they come through here as well, and
        // the shared code's answer decides whether the frame goes on.
        return qv_ZorvAnimation_ExecuteShared(*this, data, opcode, target, "CZorvMIPZorvAnimationPlayer");
    }
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPZorvAnimationPlayer::get_width(IStack& stack) {
    Done(stack);
    // An authored width of 200 at a scale of 1.5 reports 300.
    stack.push_qvScalar(m_authoredWidth * GetScaleX());
    return 1;
}

int CZorvMIPZorvAnimationPlayer::get_height(IStack& stack) {
    Done(stack);
    stack.push_qvScalar(m_authoredHeight * GetScaleY());
    return 1;
}

int CZorvMIPZorvAnimationPlayer::get_size(IStack& stack) {
    return PushScalars(stack, m_authoredWidth * GetScaleX(), m_authoredHeight * GetScaleY());
}

int CZorvMIPZorvAnimationPlayer::is_sizing(IStack& stack) {
    // Looks at the scale because sizes are changed through it here, so a running SetWidth
    // transition shows up as a scale transition.
    return PushBool(stack, IsAnimating(ScaleXField()) || IsAnimating(ScaleYField()));
}

int CZorvMIPZorvAnimationPlayer::get_authored_size(IStack& stack) {
    return PushScalars(stack, m_authoredWidth, m_authoredHeight);
}

int CZorvMIPZorvAnimationPlayer::load(IStack& stack) {
    // A plain array has no destructor to run, which matters because a Lua error can leave the
    // function without returning normally.
    char name[512];
    ReadName(stack, name, sizeof name);
    Done(stack);
    if (!LoadAnimation(name)) stack.error("CZorvMIPZorvAnimationPlayer could not load %s", name);
    return 0;
}

int CZorvMIPZorvAnimationPlayer::unload(IStack& stack) {
    Unload();
    return Done(stack);
}

int CZorvMIPZorvAnimationPlayer::play(IStack& stack) {
    std::string name;
    const bool named = stack.size() >= 1 && !stack.isNil(1);
    if (named) stack.get_textAsString(name);
    const std::int32_t length = stack.size() >= 1 ? S32(stack) : 0;
    Done(stack);
    // Lifted before the section starts, so its first frame runs within this call.
    m_paused = false;
    return PushBool(stack, PlaySection(named ? name.c_str() : nullptr, length));
}

int CZorvMIPZorvAnimationPlayer::play_default(IStack& stack) {
    // The fraction is dropped first, so -0.5 becomes 0 and plays once instead of looping.
    const std::int32_t length = Truncate(Scalar(stack));
    Done(stack);
    // Only "play" lifts a pause: a paused player started here hides its parts and runs the section from the
    // first update after its resume.
    PlaySection(kQvDefaultSection, length);
    return 0;
}

int CZorvMIPZorvAnimationPlayer::play_sub_anim(IStack& stack) {
    const float value = Scalar(stack);
    Done(stack);
    // Only the sign counts, with no truncation: -0.5 loops here, and any value from 0 up plays
    // once.
    PlaySection(kQvDefaultSection, value >= 0.0f ? 0 : -1);
    return 0;
}

int CZorvMIPZorvAnimationPlayer::stop(IStack& stack) {
    Stop();
    return Done(stack);
}

// Answers for timed plays only; a section playing once or looping gives false.
int CZorvMIPZorvAnimationPlayer::get_status(IStack& stack) {
    // Until the section under way when the time ran out has ended.
    return PushBool(stack, m_state == kTimed && !m_timedEnded);
}

int CZorvMIPZorvAnimationPlayer::get_animation(IStack& stack) {
    Done(stack);
    stack.push_qvText(GetAnimationName());
    return 1;
}

int CZorvMIPZorvAnimationPlayer::get_section(IStack& stack) {
    Done(stack);
    if (const char* name = GetSectionName()) {
        // Without data the script gets the text "none"; nil means that data is loaded but the
        // section has no name.
        stack.push_qvText(name);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPZorvAnimationPlayer::get_screen_position(IStack& stack) {
    return PushScalars(stack, m_screenPosition.x, m_screenPosition.y);
}

int CZorvMIPZorvAnimationPlayer::get_part_by_name(IStack& stack) {
    std::string name;
    if (stack.size() >= 1) stack.get_textAsString(name);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), false, found);
    // Several parts may share the name; the first one found is returned, and nil if there is none.
    return PushPartOrNil(stack, found.empty() ? nullptr : found.front());
}

int CZorvMIPZorvAnimationPlayer::get_part_by_name_recursive(IStack& stack) {
    std::string name;
    if (stack.size() >= 1) stack.get_textAsString(name);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), true, found);
    // This player's own parts win over those of nested ones, because they are collected first.
    return PushPartOrNil(stack, found.empty() ? nullptr : found.front());
}

int CZorvMIPZorvAnimationPlayer::get_all_parts_by_name_recursive(IStack& stack) {
    std::string name;
    if (stack.size() >= 1) stack.get_textAsString(name);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), true, found);
    Done(stack);
    QV::CLuaStack& lua = Lua(stack);
    lua_State* L = lua.getState();
    // The table is made even when nothing matched, so scripts can loop over the result without
    // testing for nil.
    lua_createtable(L, static_cast<int>(found.size()), 0);
    int index = 1;
    for (CZorvMenuItemPart* part : found) {
        part->PushToLua(stack);
        // Takes the part just pushed off the stack and stores it in the table beneath it, at -2.
        // Numbering starts at 1, as Lua arrays do.
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CZorvMIPZorvAnimationPlayer::get_part_by_index(IStack& stack) {
    const std::int32_t index = S32(stack);
    // Scripts count from 1. The test also keeps 0 from becoming 4294967295 in the unsigned
    // conversion.
    return PushPartOrNil(stack, index >= 1 ? GetSubPart(static_cast<std::uint32_t>(index - 1)) : nullptr);
}

int CZorvMIPZorvAnimationPlayer::dump(IStack& stack) {
    Done(stack);
    ListToLua(stack);
    stack.push_qvText("Animation details:");
    stack.callGlobal("print");
    if (const CZorvAnimationData* data = m_data->GetData()) {
        // Printing the data needs the concrete Lua stack; with another kind of stack this step is
        // skipped.
        if (auto* lua = dynamic_cast<QV::CLuaStack*>(&stack)) data->PrintToScript(*lua);
    }
    return Done(stack);
}

int CZorvMIPZorvAnimationPlayer::get_child_graphic(IStack& stack) {
    Done(stack);
    CZorvMenuItemPart* part = FindPartById(0);
    // Returns no value at all when there is no part with id 0, where the name lookups return nil.
    if (!part) return 0;
    part->PushToLua(stack);
    return 1;
}

int CZorvMIPZorvAnimationPlayer::pause(IStack& stack) {
    // The state and the clocks are left alone, so a pause is not a stop and posts no event.
    m_paused = true;
    return Done(stack);
}

int CZorvMIPZorvAnimationPlayer::resume(IStack& stack) {
    m_paused = false;
    // Otherwise a resumed player would wait for something else to wake its subtree.
    MarkActive();
    return Done(stack);
}

int CZorvMIPZorvAnimationPlayer::query_section(IStack& stack) {
    std::string name;
    if (stack.size() >= 1) stack.get_textAsString(name);
    // Searches the strings that section labels index, without changing the selected section.
    return PushBool(stack, m_data->HasString(name.c_str()));
}

int CZorvMIPZorvAnimationPlayer::set_unload_on_stop(IStack& stack) {
    // Takes effect when a stop event is dispatched, so it also covers a stop that is already
    // waiting.
    m_unloadOnStop = Bool(stack);
    return Done(stack);
}
