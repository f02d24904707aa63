/*
 * Builds a part tree from a menu animation file and moves its parts along precomputed tracks,
 * where an instruction player would step through a timeline. Loading runs the set-up block and
 * then the opening instructions of the default section, while a CTweenAnimation built from the
 * same file holds the timed keys of each section. Playing a section starts the tracks of the
 * matching sub-parts, and Update advances them until all are done. The end is only noted there;
 * DispatchEvents reports it later as "animation_stop". Tracks are matched to direct sub-parts by
 * part id, so changing an id changes which track drives the part.
 */
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/ui/parts/qv_ZorvAnimationInstructions.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/parts/qv_ZorvTweenData.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"

// Binds a script name to a free function common to the part classes, with CallShared as the member
// wrapper the table needs.
#define QV_TWEENER_SHARED(name, method) {name, &CZorvMIPZorvAnimationTweener::CallShared<method>}
// Uses the member's own name as the script name, so renaming such a method also renames it for
// scripts.
#define QV_TWEENER_OWN(name) {#name, &CZorvMIPZorvAnimationTweener::name}

// The position of a row matters beyond this table: GetMethodIdMap stores row numbers and
// InvokeMethod indexes the table with them. The null row marks the end and must stay last.
const QV::LuaClassMethod<CZorvMIPZorvAnimationTweener> CZorvMIPZorvAnimationTweener::kLuaMethods[] = {
    QV_TWEENER_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_TWEENER_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_TWEENER_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_TWEENER_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_TWEENER_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_TWEENER_SHARED("move", qv_ZorvPart_Move),
    QV_TWEENER_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_TWEENER_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_TWEENER_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_TWEENER_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_TWEENER_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_TWEENER_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_TWEENER_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_TWEENER_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_TWEENER_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_TWEENER_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_TWEENER_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_TWEENER_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_TWEENER_OWN(set_size),
    QV_TWEENER_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_TWEENER_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_TWEENER_OWN(get_authored_size),
    QV_TWEENER_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_TWEENER_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_TWEENER_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_TWEENER_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_TWEENER_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_TWEENER_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_TWEENER_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_TWEENER_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_TWEENER_SHARED("hide", qv_ZorvPart_Hide),
    QV_TWEENER_SHARED("show", qv_ZorvPart_Show),
    QV_TWEENER_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_TWEENER_OWN(load),
    QV_TWEENER_OWN(play),
    QV_TWEENER_OWN(get_animation),
    QV_TWEENER_OWN(get_section),
    QV_TWEENER_OWN(get_screen_position),
    QV_TWEENER_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_TWEENER_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_TWEENER_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_TWEENER_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_TWEENER_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_TWEENER_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_TWEENER_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_TWEENER_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_TWEENER_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_TWEENER_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_TWEENER_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_TWEENER_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_TWEENER_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_TWEENER_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_TWEENER_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_TWEENER_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_TWEENER_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_TWEENER_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_TWEENER_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_TWEENER_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_TWEENER_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_TWEENER_OWN(get_part_by_name),
    QV_TWEENER_OWN(get_part_by_name_recursive),
    QV_TWEENER_OWN(get_part_by_index),
    QV_TWEENER_OWN(get_all_parts_by_name_recursive),
    QV_TWEENER_OWN(dump),
    QV_TWEENER_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_TWEENER_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_TWEENER_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_TWEENER_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_TWEENER_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_TWEENER_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_TWEENER_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_TWEENER_OWN(query_section),
    {nullptr, nullptr},
};

#undef QV_TWEENER_SHARED
#undef QV_TWEENER_OWN

using namespace qv_zorv_args;

namespace qv_animation_tweener {
namespace {

constexpr const char* kQvTweenStopEvent = "animation_stop";
constexpr const char* kQvTweenDefaultSection = "default";
constexpr const char* kQvTweenNone = "none";
// FindSectionLabel results are compared with this same 0 to mean "no section", so the set-up block
// can't be played by mistake as a named section.
constexpr std::uint32_t kQvTweenSetupLabel = 0;
// The low seven bits of a section id are its index in the file's strings: id 0x83 gives 0x83 &
// 0x7F = 3, so string 3 is the name.
constexpr std::uint32_t kQvTweenSectionIndexMask = 0x7Fu;

// Instructions the tweener reads its own way while it loads (the rest: qv_ZorvAnimationInstructions.h).
enum : std::uint8_t {
    kTweenOpSetAuthoredSize = 1,
    kTweenOpHide = 9,
    kTweenOpCreateAndLoadSubAnim = 55,
    kTweenOpWait = 60,
    kTweenOpCreatePart = 116,
};

CZorvMenuItemPart* ReadTweener(QV::CLuaStack& stack) { return CZorvMIPZorvAnimationTweener::Read(stack); }

// Leaves exactly one result, the part or nil. Callers read their arguments first, because Done
// finishes with them here.
int PushFoundPart(IStack& stack, CZorvMenuItemPart* part) {
    Done(stack);
    if (part) {
        part->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

int PushTwoScalars(IStack& stack, float a, float b) {
    Done(stack);
    stack.push_qvScalar(a);
    stack.push_qvScalar(b);
    return 2;
}

// A missing or nil first argument gives an empty text. The size is tested first so that index 1 is
// looked at only when it exists.
std::string ReadOptionalText(IStack& stack) {
    std::string text;
    if (stack.size() >= 1 && !stack.isNil(1)) stack.get_textAsString(text);
    return text;
}

}  // namespace
}  // namespace qv_animation_tweener

using namespace qv_animation_tweener;

// ---- Life -----------------------------------------------------------------------------------------------

CZorvMIPZorvAnimationTweener::CZorvMIPZorvAnimationTweener() : m_data(std::make_unique<CZorvMIPDataPlayer>()) {}

// Sub-parts and the tween go first, while the file's data is still there; the data player is
// released last.
CZorvMIPZorvAnimationTweener::~CZorvMIPZorvAnimationTweener() {
    Reset();
    m_data.reset();
}

// Built once, on the first call, and shared by all instances; the initialisation of a local static
// runs only once even with several threads.
const CZorvMethodIdMap& CZorvMIPZorvAnimationTweener::GetMethodIdMap() {
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPZorvAnimationTweener::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadTweener);
    // The result is dropped on purpose: the call builds the map at registration, not at the first
    // method invoked by id.
    GetMethodIdMap();
}

// Clears every pointer along with what it points to: the id map and the last-part shortcut refer
// to the deleted sub-parts, and m_current refers into m_tween. Leaving one of them set would let
// the next lookup or Update use freed memory. The data player and m_currentId are left to the
// caller.
void CZorvMIPZorvAnimationTweener::Reset() {
    DeleteSubParts();
    m_partsById.clear();
    m_lastId = -1;
    m_lastPart = nullptr;
    m_current = nullptr;
    m_tween.reset();
}

// ---- Part operations ------------------------------------------------------------------------------------

void CZorvMIPZorvAnimationTweener::FindPartsByName(const char* name, bool recursive,
                                                   std::vector<CZorvMenuItemPart*>& out) {
    if (!name) return;
    std::vector<std::uint8_t> ids;
    // One name can stand for several ids in the file. An id whose part no longer exists is passed
    // over.
    m_data->GetNamedPartValuesOf(name, ids);
    for (std::uint8_t id : ids) {
        if (CZorvMenuItemPart* part = FindPartById(id)) out.push_back(part);
    }
    if (!recursive) return;
    // Matches of this level are already in the list, and each sub-part then appends its own. That
    // order is why get_part_by_name_recursive, which takes the first entry, prefers a part of this
    // level to a nested one.
    for (CZorvMenuItemPart* part : GetSubParts()) part->FindPartsByName(name, true, out);
}

void CZorvMIPZorvAnimationTweener::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // Ids beyond the map are ignored, as are ids whose row is negative, meaning this class has no
    // such method. The method's result count is dropped; results stay on the stack.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row >= 0) (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPZorvAnimationTweener::Update(const CZorvFrameInfo&) {
    if (!m_current) return;
    MarkActive();
    // Stays true unless some track still has work. A playing section with no track for any present
    // sub-part therefore ends on its first Update.
    bool finished = true;
    for (CZorvMenuItemPart* part : GetSubParts()) {
        CTweenPartTracks* tracks = m_current->FindTimed(part->GetPartId());
        // The loop has no early exit: each track must advance in this pass even after one has
        // reported that it is unfinished.
        if (tracks && !tracks->Update(*part)) finished = false;
    }
    if (!finished) return;
    m_stopPending = true;
    const char* name = GetSectionName();
    // A copy, since a load before DispatchEvents would replace the file that owns the name. A null
    // name becomes an empty text.
    m_stopText = name ? name : "";
    // Clearing this lets PlaySection start the same section again. m_currentId stays, so
    // get_section still names the section that ended.
    m_current = nullptr;
}

void CZorvMIPZorvAnimationTweener::Draw(const CZorvDrawState& state) {
    // Keeps the translation of the transform for get_screen_position, which thus answers with the
    // position of the last Draw.
    m_screenPosition = {state.screenTransform.m[2][0], state.screenTransform.m[2][1]};
}

void CZorvMIPZorvAnimationTweener::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    if (!m_stopPending) return;
    // The flag and text are taken before the handler runs, because the handler may call back into
    // this object, play a section or load another file. The local text stays valid throughout, and
    // the event can't be sent twice. With no handler the event is dropped.
    m_stopPending = false;
    const std::string text = std::move(m_stopText);
    m_stopText.clear();
    if (handler) handler->OnContentEvent(this, kQvTweenStopEvent, text.c_str());
}

void CZorvMIPZorvAnimationTweener::GetDescription(PartDescription& out) {
    out.kind = "Part Tweener";
    out.detail = GetAnimationName();
}

void CZorvMIPZorvAnimationTweener::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- Operations -----------------------------------------------------------------------------------------

const char* CZorvMIPZorvAnimationTweener::GetAnimationName() const {
    const CZorvAnimationData* data = m_data ? m_data->GetData() : nullptr;
    return data ? data->GetName().c_str() : kQvTweenNone;
}

const char* CZorvMIPZorvAnimationTweener::GetSectionName() const {
    const CZorvAnimationData* data = m_data ? m_data->GetData() : nullptr;
    if (!data) return kQvTweenNone;
    // Only the index part of the id is used, and it is checked against the string count; an index
    // past the end gives null, which callers must handle.
    const std::uint32_t index = m_currentId & kQvTweenSectionIndexMask;
    return index < data->StringCount() ? data->GetString(index) : nullptr;
}

// The old tree goes before the new file is read, so a failed load leaves no sub-parts and no
// tween. The return value covers only the file itself: a file without a default section still
// loads.
bool CZorvMIPZorvAnimationTweener::LoadAnimation(const char* name) {
    Reset();
    m_currentId = 0;
    if (!name || !m_data->Load(name)) {
        m_data->Release();
        return false;
    }
    m_tween = CTweenAnimation::Build(*m_data);
    MarkActive();
    // Set-up has to run before the default section, whose instructions act on the parts that
    // set-up creates.
    if (m_data->SelectLabel(kQvTweenSetupLabel)) RunSection();
    const std::uint32_t defaultLabel = m_data->FindSectionLabel(kQvTweenDefaultSection);
    // Runs the section's instructions only up to its first wait, which gives the parts their
    // opening state. No tracks start here; that takes a PlaySection call.
    if (defaultLabel != 0 && m_data->SelectLabel(defaultLabel)) RunSection();
    return true;
}

void CZorvMIPZorvAnimationTweener::PlaySection(const char* name) {
    if (!m_data->GetData() || !m_tween) return;
    const std::uint32_t id = m_data->FindSectionLabel(name ? name : kQvTweenDefaultSection);
    CTweenSection* section = m_tween->Find(id);
    // A section without timed keys is ignored, and so is the one already playing, which carries on
    // without restarting. Both leave the current section untouched.
    if (!section || !section->HasTimedKeys() || section == m_current) return;
    MarkActive();
    // Replaces a section still in progress without noting a stop, so only a section that runs to
    // its end produces the event.
    m_current = section;
    m_currentId = id;
    // Only sub-parts present now are started. The rest of the section's tracks have no part to
    // move.
    for (CZorvMenuItemPart* part : GetSubParts()) {
        if (CTweenPartTracks* tracks = section->FindTimed(part->GetPartId())) tracks->Start(*part);
    }
}

// Tries the last part found, then the id map, then FindPart, and remembers what it finds. A failed
// lookup isn't remembered, so a part added later under that id is found by the next call.
CZorvMenuItemPart* CZorvMIPZorvAnimationTweener::FindPartById(std::uint32_t id) {
    CZorvMenuItemPart* found = nullptr;
    // An id above 0x7FFFFFFF turns negative when stored in m_lastId, so it never takes this
    // shortcut and goes through the map.
    if (m_lastPart && m_lastId >= 0 && static_cast<std::uint32_t>(m_lastId) == id) {
        found = m_lastPart;
    } else if (const auto it = m_partsById.find(id); it != m_partsById.end()) {
        found = it->second;
    }
    // Scripts remove and reorder sub-parts behind the cache's back: an entry counts only while the part
    // is still a direct sub-part (compared by address, never read before), and still bears the id.
    if (found && found != this) {
        // The address test must come first: || stops there for a removed part, so GetPartId is
        // never called through a dangling pointer. The tweener itself is exempt, as it isn't in
        // its own list.
        const auto& parts = GetSubParts();
        if (std::find(parts.begin(), parts.end(), found) == parts.end() || found->GetPartId() != id) {
            m_partsById.erase(id);
            if (m_lastPart == found) m_lastPart = nullptr;
            found = nullptr;
        }
    }
    if (!found) {
        found = FindPart(id);
        if (found) m_partsById[id] = found;
    }
    if (found) {
        m_lastId = static_cast<std::int32_t>(id);
        m_lastPart = found;
    }
    return found;
}

// Resizes by scaling against the authored size: with 200 x 100 authored, asking for 300 x 50 sets
// the scales to 1.5 and 0.5. Returns false, with nothing changed, when the size is locked or no
// authored size is known.
bool CZorvMIPZorvAnimationTweener::SetSizeAsScale(float width, float height, std::uint32_t durationMs,
                                                  std::uint32_t transition) {
    if (IsSizeLocked()) return false;
    // A file that never said its size gives no scale: a division by it would make the part vanish.
    if (!(m_authoredWidth > 0.0f) || !(m_authoredHeight > 0.0f)) {
        // The negated comparisons above also catch NaN, which a plain "<= 0" test would let
        // through.
        qv_Log("CZorvMIPZorvAnimationTweener: set_size without an authored size (%g x %g); the scale stays",
               m_authoredWidth, m_authoredHeight);
        return false;
    }
    SetScaleX(width / m_authoredWidth, durationMs, transition);
    SetScaleY(height / m_authoredHeight, durationMs, transition);
    return true;
}

void CZorvMIPZorvAnimationTweener::RunSection() {
    while (m_data->IsReady()) {
        const bool more = Execute(m_data->GetOpcode(), m_data->GetExtra());
        // Advances even after an instruction that ends the run, so the reader is left past the
        // wait and not on it.
        m_data->NextInstruction();
        if (!more) break;
    }
}

bool CZorvMIPZorvAnimationTweener::Execute(std::uint8_t opcode, std::uint8_t target) {
    CZorvMIPDataPlayer& data = *m_data;
    switch (opcode) {
    case kTweenOpSetAuthoredSize:
        // The two reads consume arguments in file order, width then height, and can't be swapped
        // or merged into one call's argument list, where C++ leaves the order open.
        m_authoredWidth = data.ReadFloat();
        m_authoredHeight = data.ReadFloat();
        // The qualified calls bypass virtual dispatch and set the base size at once, with no
        // transition. set_size later works on the scale and leaves this size as the reference.
        CZorvMenuItemPart::SetWidth(m_authoredWidth, 0, kNone);
        CZorvMenuItemPart::SetHeight(m_authoredHeight, 0, kNone);
        return true;
    // Skipped and reported as handled, so it doesn't reach the shared instructions.
    case kTweenOpHide:
        return true;
    case kTweenOpCreateAndLoadSubAnim: {
        const char* name = data.ReadString();
        if (!name) return true;
        auto player = std::make_unique<CZorvMIPZorvAnimationPlayer>();
        // A nested file that can't be loaded is skipped: the unique_ptr deletes the player and the
        // rest of the section still runs.
        if (!player->LoadAnimation(name)) return true;
        // Ownership leaves the unique_ptr here, just before the player is handed to the tree; the
        // raw pointer is kept only to start it.
        CZorvMIPZorvAnimationPlayer* added = player.release();
        qv_ZorvAnimation_AddCreated(*this, added, target);
        // Started after it joins the tree. Length 0 plays the section once, without looping.
        added->PlaySection(kQvTweenDefaultSection, 0);
        return true;
    }
    // Ends the instruction run. What follows in time is left to the tracks.
    case kTweenOpWait:
        return false;
    case kTweenOpCreatePart: {
        // Rounding makes the exact comparisons below reliable: 1.9 becomes 2 and creates a text
        // part. Any kind other than 1 or 2 creates nothing.
        const float kind = std::round(data.ReadFloat());
        if (kind == 1.0f) qv_ZorvAnimation_AddCreated(*this, new CZorvMIPCustomContainer, target);
        if (kind == 2.0f) qv_ZorvAnimation_AddCreated(*this, new CZorvMIPText, target);
        return true;
    }
    default:
        // The shared code's result decides whether RunSection goes on.
        return qv_ZorvAnimation_ExecuteShared(*this, data, opcode, target, "CZorvMIPZorvAnimationTweener");
    }
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPZorvAnimationTweener::set_size(IStack& stack) {
    const float width = Scalar(stack);
    const float height = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    SetSizeAsScale(width, height, durationMs, transition);
    return Done(stack);
}

int CZorvMIPZorvAnimationTweener::get_authored_size(IStack& stack) {
    return PushTwoScalars(stack, m_authoredWidth, m_authoredHeight);
}

int CZorvMIPZorvAnimationTweener::load(IStack& stack) {
    // A copy on the C stack: the error below leaves the method without running destructors.
    char name[512];
    name[0] = '\0';
    if (stack.size() >= 1) {
        const char* text = nullptr;
        stack.get_qvText(text);
        // Cuts a longer name to 511 characters plus the terminator. The copy is made before Done,
        // after which the text on the stack is no longer relied on.
        if (text) std::snprintf(name, sizeof name, "%s", text);
    }
    Done(stack);
    if (!LoadAnimation(name)) stack.error("Could not load %s", name);
    return 0;
}

int CZorvMIPZorvAnimationTweener::play(IStack& stack) {
    const std::string name = ReadOptionalText(stack);
    Done(stack);
    // PlaySection gives no result, so a script isn't told when its request is turned down.
    PlaySection(name.c_str());
    return 0;
}

int CZorvMIPZorvAnimationTweener::get_animation(IStack& stack) {
    Done(stack);
    stack.push_qvText(GetAnimationName());
    return 1;
}

int CZorvMIPZorvAnimationTweener::get_section(IStack& stack) {
    Done(stack);
    if (const char* name = GetSectionName()) {
        stack.push_qvText(name);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPZorvAnimationTweener::get_screen_position(IStack& stack) {
    return PushTwoScalars(stack, m_screenPosition.x, m_screenPosition.y);
}

int CZorvMIPZorvAnimationTweener::get_part_by_name(IStack& stack) {
    const std::string name = ReadOptionalText(stack);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), false, found);
    return PushFoundPart(stack, found.empty() ? nullptr : found.front());
}

int CZorvMIPZorvAnimationTweener::get_part_by_name_recursive(IStack& stack) {
    const std::string name = ReadOptionalText(stack);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), true, found);
    return PushFoundPart(stack, found.empty() ? nullptr : found.front());
}

int CZorvMIPZorvAnimationTweener::get_part_by_index(IStack& stack) {
    const std::int32_t index = S32(stack);
    // Scripts count from 1: index 1 is sub-part 0. Zero and negative numbers give nil, and the
    // test keeps them from wrapping to huge unsigned values.
    return PushFoundPart(stack, index >= 1 ? GetSubPart(static_cast<std::uint32_t>(index - 1)) : nullptr);
}

int CZorvMIPZorvAnimationTweener::get_all_parts_by_name_recursive(IStack& stack) {
    const std::string name = ReadOptionalText(stack);
    std::vector<CZorvMenuItemPart*> found;
    FindPartsByName(name.c_str(), true, found);
    Done(stack);
    lua_State* L = Lua(stack).getState();
    // The table is created even when nothing matches, so scripts get an empty table and not nil.
    lua_createtable(L, static_cast<int>(found.size()), 0);
    int index = 1;
    for (CZorvMenuItemPart* part : found) {
        part->PushToLua(stack);
        // The pushed part is on top and the table just below it, hence -2. lua_rawseti pops the
        // part, so the table is back on top for the next round.
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CZorvMIPZorvAnimationTweener::dump(IStack& stack) {
    Done(stack);
    ListToLua(stack);
    stack.push_qvText("Animation details:");
    stack.callGlobal("print");
    if (const CZorvAnimationData* data = m_data->GetData()) {
        // The cast gives null for a stack that isn't a Lua one, and the data listing is then left
        // out.
        if (auto* lua = dynamic_cast<QV::CLuaStack*>(&stack)) data->PrintToScript(*lua);
    }
    return Done(stack);
}

int CZorvMIPZorvAnimationTweener::query_section(IStack& stack) {
    const std::string name = ReadOptionalText(stack);
    return PushBool(stack, m_data->HasString(name.c_str()));
}
