/*
 * Connects a menu part to a content object supplied by game code, forwarding updates, drawing,
 * input and event dispatch to it and skipping those calls when there is none. The link is kept
 * from both ends: SetContent changes the part's pointer and the content's list together, and each
 * side's destructor undoes it. A script attaches content through set_content, which looks the
 * object's class up among the registered ones and lets that class's reader extract it, so a
 * content class must be registered first. Events that the content posts are queued, then handed to
 * the menu's handler in DispatchEvents.
 */
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"

#include <algorithm>
#include <mutex>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_IZorvInput.h"

#define QV_CUSTOM_SHARED(name, method) {name, &CZorvMIPCustomContainer::CallShared<method>}
#define QV_CUSTOM_OWN(name) {#name, &CZorvMIPCustomContainer::name}

// InvokeMethod also calls through this table, by row numbers that GetMethodIdMap derives from
// these same rows. The null row marks the end and has to stay last.
const QV::LuaClassMethod<CZorvMIPCustomContainer> CZorvMIPCustomContainer::kLuaMethods[] = {
    QV_CUSTOM_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_CUSTOM_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_CUSTOM_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_CUSTOM_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_CUSTOM_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_CUSTOM_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_CUSTOM_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_CUSTOM_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_CUSTOM_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_CUSTOM_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_CUSTOM_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_CUSTOM_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_CUSTOM_OWN(set_centred),
    QV_CUSTOM_SHARED("move", qv_ZorvPart_Move),
    QV_CUSTOM_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_CUSTOM_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_CUSTOM_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_CUSTOM_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_CUSTOM_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_CUSTOM_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_CUSTOM_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_CUSTOM_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_CUSTOM_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_CUSTOM_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_CUSTOM_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_CUSTOM_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_CUSTOM_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_CUSTOM_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_CUSTOM_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_CUSTOM_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_CUSTOM_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_CUSTOM_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_CUSTOM_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_CUSTOM_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_CUSTOM_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_CUSTOM_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_CUSTOM_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_CUSTOM_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_CUSTOM_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_CUSTOM_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_CUSTOM_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_CUSTOM_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_CUSTOM_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_CUSTOM_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_CUSTOM_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_CUSTOM_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_CUSTOM_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_CUSTOM_SHARED("hide", qv_ZorvPart_Hide),
    QV_CUSTOM_SHARED("show", qv_ZorvPart_Show),
    QV_CUSTOM_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_CUSTOM_OWN(set_content),
    QV_CUSTOM_OWN(get_content),
    QV_CUSTOM_SHARED("set_pixel_shader", qv_ZorvPart_SetPixelShader),
    QV_CUSTOM_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_CUSTOM_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_CUSTOM_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_CUSTOM_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_CUSTOM_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_CUSTOM_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_CUSTOM_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_CUSTOM_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_CUSTOM_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_CUSTOM_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_CUSTOM_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    {nullptr, nullptr},
};

#undef QV_CUSTOM_SHARED
#undef QV_CUSTOM_OWN

using namespace qv_zorv_args;

namespace qv_custom_container {
namespace {

struct ContentClass {
    std::string luaName;
    CZorvCustomContentReader read;
};

struct ContentClasses {
    std::mutex lock;
    std::vector<ContentClass> rows;
};

// A local static is built on first use, so a class can register even while other globals are still
// being initialised.
ContentClasses& Classes() {
    static ContentClasses classes;
    return classes;
}

CZorvMenuItemPart* ReadContainer(QV::CLuaStack& stack) { return CZorvMIPCustomContainer::Read(stack); }

}  // namespace
}  // namespace qv_custom_container

using namespace qv_custom_container;

// ---- Content classes ------------------------------------------------------------------------------------

IZorvMIPCustomCallbacks::~IZorvMIPCustomCallbacks() {
    // Writes each pointer directly instead of calling SetContent(nullptr), which would erase from
    // the list this loop is walking.
    for (CZorvMIPCustomContainer* container : m_containers) container->m_content = nullptr;
    m_containers.clear();
}

void qv_ZorvCustom_RegisterClass(const char* luaName, CZorvCustomContentReader read) {
    if (!luaName || !read) return;
    ContentClasses& classes = Classes();
    std::lock_guard<std::mutex> hold(classes.lock);
    for (const ContentClass& row : classes.rows) {
        // A second registration under the same name is ignored and the first reader stays, so
        // registering again, for instance for another Lua state, adds no duplicate row.
        if (row.luaName == luaName) return;
    }
    classes.rows.push_back({luaName, read});
}

IZorvMIPCustomCallbacks* qv_ZorvCustom_Read(QV::CLuaStack& stack) {
    if (stack.size() < 1) return nullptr;
    // The reader is copied out so that it runs after the lock is released; a reader that
    // registered a class while the lock was held would lock the same mutex twice.
    CZorvCustomContentReader read = nullptr;
    {
        ContentClasses& classes = Classes();
        std::lock_guard<std::mutex> hold(classes.lock);
        for (const ContentClass& row : classes.rows) {
            if (stack.isClass(row.luaName.c_str(), 1)) {
                read = row.read;
                break;
            }
        }
    }
    if (read) return read(stack);
    // No class matched: the argument is removed here, as a reader would have done, so that the
    // caller finds the stack in the same state either way.
    stack.popFront(1);
    return nullptr;
}

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPCustomContainer::~CZorvMIPCustomContainer() { SetContent(nullptr); }

const CZorvMethodIdMap& CZorvMIPCustomContainer::GetMethodIdMap() {
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPCustomContainer::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadContainer);
    // The result is dropped: the call is there to build the map now, not during the first
    // InvokeMethod.
    GetMethodIdMap();
}

// Leaves the old content's list before joining the new one's, so a container stands in no list but
// its current content's. Setting the same content again returns early and adds no second entry.
void CZorvMIPCustomContainer::SetContent(IZorvMIPCustomCallbacks* content) {
    if (content == m_content) return;
    if (m_content) {
        auto& list = m_content->m_containers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_content = content;
    if (m_content) m_content->m_containers.push_back(this);
}

// ---- Part operations ------------------------------------------------------------------------------------

void CZorvMIPCustomContainer::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // The id is checked before it indexes the map. A negative row marks an id that has no method
    // in this class; the call is then ignored and the stack left untouched.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row >= 0) (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPCustomContainer::Update(const CZorvFrameInfo&) {
    if (m_content) m_content->Update();
}

void CZorvMIPCustomContainer::Draw(const CZorvDrawState& state) {
    if (!m_content) return;
    // With an offscreen target the content has to draw in the target's space, so the transform is
    // chosen to match the target passed along with it.
    const qvM23& transform = state.offscreenTarget ? state.targetTransform : state.screenTransform;
    // Alpha is the top byte of the packed colour: 0x80FFFFFF gives 128. The content gets no other
    // part of the colour.
    m_content->Draw(transform, GetWidth(), GetHeight(), static_cast<std::uint8_t>(state.colour >> 24),
                    state.offscreenTarget);
}

bool CZorvMIPCustomContainer::HandleInput(CZorvInput* input) {
    return m_content ? m_content->HandleInput(qv_ZorvInput_Face(input)) : false;
}

bool CZorvMIPCustomContainer::HandlePointer(float x, float y, CZorvInput* input) {
    if (!m_content) return false;
    qvV2 local{};
    // A collapsed or mirrored screen transform has no local point: the event is not passed on.
    if (!ScreenToLocal(&local, qvV2{x, y})) return false;
    return m_content->HandlePointer(local.x, local.y, qv_ZorvInput_Face(input));
}

void CZorvMIPCustomContainer::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    // The content posts back through PostEvent on this container, so what it posts here joins the
    // queue and goes out in this same pass, after events posted earlier.
    if (m_content) m_content->DispatchEvents(*this);
    // Taken first: a handler may post again (for the next dispatch).
    std::vector<std::string> events;
    events.swap(m_pendingEvents);
    // By now the queue is already empty, so without a handler the events are discarded and do not
    // pile up for a later pass.
    if (!handler) return;
    for (const std::string& name : events) handler->OnContentEvent(this, name.c_str(), "");
}

void CZorvMIPCustomContainer::GetDescription(PartDescription& out) { out.kind = "Part Custom Container"; }

void CZorvMIPCustomContainer::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPCustomContainer::PostEvent(const char* name) {
    if (name) m_pendingEvents.emplace_back(name);
}

// The duration and transition apply to the size; origin and position are set with a duration of 0.
// For 200 by 100 both are set to (100, 50), computed from the target size and not from the size
// the part has at that moment. A locked position is left alone.
void CZorvMIPCustomContainer::SetCentred(float width, float height, std::uint32_t durationMs, std::uint32_t transition) {
    SetSize(width, height, durationMs, transition);
    SetOrigin(width / 2.0f, height / 2.0f, 0, kNone);
    if (!IsPositionLocked()) SetPosition(width / 2.0f, height / 2.0f, 0, kNone);
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPCustomContainer::set_content(IStack& stack) {
    IZorvMIPCustomCallbacks* content = nullptr;
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    // No argument, nil and an object of an unregistered class all leave content null, so each of
    // them detaches the current content.
    if (lua && stack.size() >= 1 && !stack.isNil(1)) content = qv_ZorvCustom_Read(*lua);
    SetContent(content);
    return Done(stack);
}

int CZorvMIPCustomContainer::get_content(IStack& stack) {
    Done(stack);
    if (m_content) {
        m_content->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPCustomContainer::set_centred(IStack& stack) {
    const float width = Scalar(stack);
    const float height = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    SetCentred(width, height, durationMs, transition);
    return Done(stack);
}
