// The part base: life, the sub-part tree, the walks and the setters.
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

namespace {

// Shared by every part: fetch_add hands each value out once, so serials stay distinct whichever
// thread constructs a part. Relaxed order is enough because no other data is published through the
// counter.
std::atomic<std::int32_t> g_nextSerial{CZorvMenuItemPart::kFirstSerial};

constexpr const char* kQvResizeEvent = "resize";
constexpr float kQvFullChannel = 255.0f;
// Script rates are per second, transitions per millisecond.
constexpr float kQvPerSecondToPerMs = 0.001f;

// Takes ownership and destroys the part, which destroys its own sub-parts in turn. It does not
// unlink, so callers take the part out of its list first.
void DeletePart(CZorvMenuItemPart* part) { std::unique_ptr<CZorvMenuItemPart> gone(part); }

}  // namespace

CZorvMenuItemPart::CZorvMenuItemPart()
    : m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {
    // The id starts out equal to the serial, so a new part can be told apart by FindPart before it
    // is given another id.
    m_partId = static_cast<std::uint32_t>(m_serial);
    ResetDefaults();
}

// The list is emptied before the sub-parts die, so nothing that runs in their destructors can walk
// it. Detached sub-parts go too, unlike in DeleteSubParts. Anchor links are cleared last because a
// dying sub-part anchored here still erases itself from m_anchoredHere.
CZorvMenuItemPart::~CZorvMenuItemPart() {
    std::vector<CZorvMenuItemPart*> subParts;
    subParts.swap(m_subParts);
    for (CZorvMenuItemPart* part : subParts) DeletePart(part);
    ReleaseMask();
    ClearAnchorLinks();
}

void CZorvMenuItemPart::ClearAnchorLinks() {
    SetAnchorPart(nullptr);
    // Writes the pointers directly: SetAnchorPart would erase from m_anchoredHere while this loop
    // walks it.
    for (CZorvMenuItemPart* anchored : m_anchoredHere) anchored->m_anchorPart = nullptr;
    m_anchoredHere.clear();
}

// Writes the fields past the public setters, so the locks cannot refuse the defaults and no resize
// is announced. The sub-parts, the parent and the mask are left as they are.
void CZorvMenuItemPart::ResetDefaults() {
    const auto atOnce = [this](float* field, float value) { TransitionTo(field, value, kNone, 0); };
    atOnce(&m_scaleX, 1.0f);
    atOnce(&m_scaleY, 1.0f);
    atOnce(&m_originX, 0.0f);
    atOnce(&m_originY, 0.0f);
    atOnce(&m_partOriginX, 0.0f);
    atOnce(&m_partOriginY, 0.0f);
    atOnce(&m_x, 0.0f);
    atOnce(&m_y, 0.0f);
    atOnce(&m_width, kDefaultSize);
    atOnce(&m_height, kDefaultSize);
    atOnce(&m_skewX, 0.0f);
    atOnce(&m_skewY, 0.0f);
    atOnce(&m_rotation, 0.0f);
    m_blendMode = kQvZorvBlendNone;
    m_drawState.Initialise(nullptr);
    m_resizePending = false;
    SetAnchorPart(nullptr);
    atOnce(&m_red, kQvFullChannel);
    atOnce(&m_green, kQvFullChannel);
    atOnce(&m_blue, kQvFullChannel);
    atOnce(&m_alpha, kQvFullChannel);
    // The packed colour is derived from the four channels, so it is rebuilt once all of them are
    // set.
    RepackColour();
    m_visible = true;
    m_debug = false;
    m_detached = false;
    m_autoScale = true;
    m_screenAnchorRelative = false;
    m_positionLocked = m_rotationLocked = m_sizeLocked = false;
    m_anchor = kAnchorNone;
    m_registration = 0;
    m_origination = 0;
    m_pixelShader = 0;
    m_autoWidth = m_autoHeight = false;
    m_maxWidth = m_maxHeight = -1.0f;
    m_sizeSet = false;
    m_flags = 0;
}

// ---- The operations part kinds replace -----------------------------------------------------------

void CZorvMenuItemPart::DrawDebug(std::uint32_t, bool) {}

// Returns true when the change is accepted, false when the size is locked or the width held now
// already equals the request. An accepted change, timed or not, leaves a resize event pending for
// DispatchEvents and applies the registration again.
bool CZorvMenuItemPart::SetWidth(float width, std::uint32_t durationMs, std::uint32_t transition) {
    if (m_sizeLocked || width == m_width) return false;
    m_sizeSet = true;
    TransitionTo(&m_width, width, transition, durationMs);
    m_resizePending = true;
    ApplyRegistration();
    return true;
}

bool CZorvMenuItemPart::SetHeight(float height, std::uint32_t durationMs, std::uint32_t transition) {
    if (m_sizeLocked || height == m_height) return false;
    m_sizeSet = true;
    TransitionTo(&m_height, height, transition, durationMs);
    m_resizePending = true;
    ApplyRegistration();
    return true;
}

void CZorvMenuItemPart::FindPartsByName(const char*, bool, std::vector<CZorvMenuItemPart*>&) {}

void CZorvMenuItemPart::InvokeMethod(std::uint32_t, IStack&) {}

void CZorvMenuItemPart::Update(const CZorvFrameInfo&) {}

void CZorvMenuItemPart::Draw(const CZorvDrawState&) {}

bool CZorvMenuItemPart::HandleInput(CZorvInput*) { return false; }

bool CZorvMenuItemPart::HandleGlobalInput(CZorvInput*) { return false; }

bool CZorvMenuItemPart::HandlePointer(float, float, CZorvInput*) { return false; }

// A size set at once gives one event. A size or scale in transition gives one on each call for as
// long as it moves, so a listener can follow the animation.
void CZorvMenuItemPart::DispatchEvents(IContentEventHandler* handler) {
    if (!m_resizePending && !IsAnimating(&m_width) && !IsAnimating(&m_height) && !IsAnimating(&m_scaleX) &&
        !IsAnimating(&m_scaleY)) {
        return;
    }
    if (handler) handler->OnContentEvent(this, kQvResizeEvent, "");
    // Cleared after the handler has run, so a size the handler sets at once in reply does not
    // announce itself again on the next call. Without a handler the pending event is dropped.
    m_resizePending = false;
}

// Asks the sub-parts in list order and returns the first tip that is not null; an empty string
// counts as a tip. The base part has none of its own.
const char* CZorvMenuItemPart::GetToolTip() {
    for (CZorvMenuItemPart* part : m_subParts) {
        if (const char* tip = part->GetToolTip()) return tip;
    }
    return nullptr;
}

CZorvMenuItem* CZorvMenuItemPart::GetItemAt(float, float, CZorvInput*) { return nullptr; }

void CZorvMenuItemPart::OnControlEvent(const CZorvControlEvent&) {}

void CZorvMenuItemPart::OnFocusChanged(bool) {}

void CZorvMenuItemPart::OnInputDeviceChanged(std::int32_t, std::int32_t) {}

void CZorvMenuItemPart::ReleaseImages() {}

void CZorvMenuItemPart::RestoreImages() {}

void CZorvMenuItemPart::Refresh() {}

void CZorvMenuItemPart::SetPointerCaptured(bool captured) {
    if (m_subParts.empty() || HasFlag(kPartFlag_InputToSubParts)) return;
    for (CZorvMenuItemPart* part : m_subParts) part->SetPointerCaptured(captured);
}

void CZorvMenuItemPart::GetDescription(PartDescription& out) { out.kind = "Part ROOT"; }

void CZorvMenuItemPart::PushToLua(IStack& stack) { stack.push_lightUserData(this); }

// ---- Walks ------------------------------------------------------------------------------------------

void CZorvMenuItemPart::UpdateTree(const CZorvFrameInfo& frame) {
    // Idle parts are skipped together with everything below them, so a change deep in the tree is
    // reached only if the parts above it also have records or are active.
    if (GetRecordCount() == 0 && !IsActive()) return;
    // Cleared before the work, not after, so that a mark made during this update survives and
    // brings the part back next frame.
    SetActive(false);
    if (UpdateAll(frame.elapsedMs)) {
        // The fields that moved may include colour channels, which reach m_colour only by
        // repacking.
        RepackColour();
        MarkActive();
    }
    Update(frame);
    // With the pause flag, a hidden part still runs its own transitions and Update; only its
    // sub-parts stand still.
    if (m_subParts.empty() || (!m_visible && HasFlag(kPartFlag_PauseHidden))) return;
    // By index: an update may add sub-parts (they wait for the next frame's walk).
    const std::size_t count = m_subParts.size();
    // The second test covers an update that removes sub-parts: if five shrink to three, the walk
    // ends at index 3 instead of reading past the list.
    for (std::size_t i = 0; i < count && i < m_subParts.size(); ++i) {
        CZorvMenuItemPart* part = m_subParts[i];
        if (part->GetRecordCount() != 0 || part->IsActive()) part->UpdateTree(frame);
    }
}

// The part's own events go out before those of its sub-parts. skipSelf affects the starting part
// alone, since the recursion passes false.
void CZorvMenuItemPart::DispatchEventsTree(IContentEventHandler* handler, bool skipSelf) {
    if (!skipSelf) DispatchEvents(handler);
    for (CZorvMenuItemPart* part : m_subParts) part->DispatchEventsTree(handler, false);
}

// Offers the input depth first: what lies below a sub-part is asked before the sub-part itself,
// and the first taker ends the walk. The starting part is not asked, so its caller has to do that.
// A part without the flag shuts off its sub-parts but is still asked by its parent.
bool CZorvMenuItemPart::GlobalInputTree(CZorvInput* input) {
    if (m_subParts.empty() || !HasFlag(kPartFlag_InputToSubParts)) return false;
    for (CZorvMenuItemPart* part : m_subParts) {
        if (part->GlobalInputTree(input) || part->HandleGlobalInput(input)) return true;
    }
    return false;
}

// Same order and same stop as GlobalInputTree, but through HandleInput.
bool CZorvMenuItemPart::FocusedInputTree(CZorvInput* input) {
    if (m_subParts.empty() || !HasFlag(kPartFlag_InputToSubParts)) return false;
    for (CZorvMenuItemPart* part : m_subParts) {
        if (part->FocusedInputTree(input) || part->HandleInput(input)) return true;
    }
    return false;
}

bool CZorvMenuItemPart::PointerTree(float x, float y, CZorvInput* input) {
    if (m_subParts.empty() || !HasFlag(kPartFlag_InputToSubParts)) return false;
    // The part drawn on top first.
    for (auto it = m_subParts.rbegin(); it != m_subParts.rend(); ++it) {
        // The coordinates go down unchanged; a handler gets the same x and y at every depth.
        if ((*it)->PointerTree(x, y, input) || (*it)->HandlePointer(x, y, input)) return true;
    }
    return false;
}

// Searches from the top of the drawing order and prefers the deepest item. Unlike PointerTree it
// does not test the input flag, so items are found below parts that keep input from their
// sub-parts.
CZorvMenuItem* CZorvMenuItemPart::ItemAtTree(float x, float y, CZorvInput* input) {
    for (auto it = m_subParts.rbegin(); it != m_subParts.rend(); ++it) {
        CZorvMenuItem* item = (*it)->ItemAtTree(x, y, input);
        if (!item) item = (*it)->GetItemAt(x, y, input);
        if (item) return item;
    }
    return nullptr;
}

// Unlike input, a control event cannot be consumed: the part hears it first, then every sub-part
// if the flag lets it through.
void CZorvMenuItemPart::ControlEventTree(const CZorvControlEvent& event) {
    OnControlEvent(event);
    if (!HasFlag(kPartFlag_ControlToSubParts)) return;
    for (CZorvMenuItemPart* part : m_subParts) part->ControlEventTree(event);
}

// Sub-parts hear of the change before the part itself, so OnFocusChanged here can rely on theirs
// having run. Without the flag only this part is told.
void CZorvMenuItemPart::FocusTree(bool focused) {
    if (HasFlag(kPartFlag_FocusToSubParts)) {
        for (CZorvMenuItemPart* part : m_subParts) part->FocusTree(focused);
    }
    OnFocusChanged(focused);
}

// Uses the focus flag as well, and the same order: sub-parts first.
void CZorvMenuItemPart::InputDeviceTree(std::int32_t previous, std::int32_t current) {
    if (HasFlag(kPartFlag_FocusToSubParts)) {
        for (CZorvMenuItemPart* part : m_subParts) part->InputDeviceTree(previous, current);
    }
    OnInputDeviceChanged(previous, current);
}

void CZorvMenuItemPart::RefreshTree() {
    Refresh();
    for (CZorvMenuItemPart* part : m_subParts) part->RefreshTree();
}

void CZorvMenuItemPart::ReleaseImagesInTree() {
    // Only the release of the entry is requested; m_mask keeps pointing at it so that
    // RestoreImagesInTree can reload the same entry.
    if (m_mask) CZorvGFXInterface::RequestEntryRelease(m_mask);
    ReleaseImages();
    for (CZorvMenuItemPart* part : m_subParts) part->ReleaseImagesInTree();
}

void CZorvMenuItemPart::RestoreImagesInTree() {
    if (m_mask) CZorvGFXInterface::ReloadEntry(m_mask);
    RestoreImages();
    for (CZorvMenuItemPart* part : m_subParts) part->RestoreImagesInTree();
}

// ---- The sub-part tree ------------------------------------------------------------------------------

std::vector<CZorvMenuItemPart*>* CZorvMenuItemPart::FindHolder(const CZorvMenuItemPart* part) {
    // Direct sub-parts are checked before any branch is entered. Only pointers are compared, so
    // the part sought is not read. The result points at the list of this part or of one below it,
    // and lasts only as long as that part.
    for (CZorvMenuItemPart* sub : m_subParts) {
        if (sub == part) return &m_subParts;
    }
    for (CZorvMenuItemPart* sub : m_subParts) {
        if (std::vector<CZorvMenuItemPart*>* holder = sub->FindHolder(part)) return holder;
    }
    return nullptr;
}

void CZorvMenuItemPart::Link(CZorvMenuItemPart* part) {
    QV_ASSERT_MSG(part, "Link needs its part");
    part->SetParentManager(this);
    // Marked active so that UpdateTree visits the newcomer even though it may have no transition
    // records.
    part->MarkActive();
}

// The part is first taken out of wherever it sits below this one, so adding it again moves it to
// the end, on top in drawing order, instead of listing it twice. A part held by another tree is
// not found by that search and must be removed there beforehand.
void CZorvMenuItemPart::AddSubPart(CZorvMenuItemPart* part) {
    if (!part || part == this) return;
    RemoveSubPart(part);
    m_subParts.push_back(part);
    Link(part);
}

void CZorvMenuItemPart::AddSubPartFront(CZorvMenuItemPart* part) {
    if (!part || part == this) return;
    RemoveSubPart(part);
    // The front of the list is the bottom of the drawing order, and the last place asked by the
    // pointer walks.
    m_subParts.insert(m_subParts.begin(), part);
    Link(part);
}

// Skips the search that AddSubPart makes. The caller must know that the part is not yet in the
// tree: listed twice, it would be deleted twice.
void CZorvMenuItemPart::AppendSubPart(CZorvMenuItemPart* part) {
    if (!part || part == this) return;
    m_subParts.push_back(part);
    Link(part);
}

// Searches the whole tree below this part, not just the direct sub-parts. The part is not deleted:
// once true is returned it belongs to the caller.
bool CZorvMenuItemPart::RemoveSubPart(CZorvMenuItemPart* part) {
    // Found first, then unlinked: the parts searched on the way keep their links.
    std::vector<CZorvMenuItemPart*>* holder = part ? FindHolder(part) : nullptr;
    if (!holder) return false;
    // The find cannot miss, because FindHolder returns only a list that contains the part.
    holder->erase(std::find(holder->begin(), holder->end(), part));
    part->SetParentManager(nullptr);
    part->SetActive(true);
    return true;
}

// Deletes only what is found below this part, so a pointer to a part elsewhere is left alone.
// Detached parts are refused; the flag is read from the part, which must therefore still be alive.
void CZorvMenuItemPart::DeleteSubPart(CZorvMenuItemPart* part) {
    if (!part || part->m_detached) return;
    if (RemoveSubPart(part)) DeletePart(part);
}

// Detached sub-parts stay, in their order: from A, B (detached), C only B is left. The list is
// swapped before anything is deleted, so it never holds a part that is being destroyed.
void CZorvMenuItemPart::DeleteSubParts() {
    std::vector<CZorvMenuItemPart*> kept;
    std::vector<CZorvMenuItemPart*> gone;
    for (CZorvMenuItemPart* part : m_subParts) (part->m_detached ? kept : gone).push_back(part);
    m_subParts.swap(kept);
    for (CZorvMenuItemPart* part : gone) DeletePart(part);
}

// Looks at direct sub-parts only, then at this part. With equal ids the earliest sub-part wins,
// and any sub-part wins over this part.
CZorvMenuItemPart* CZorvMenuItemPart::FindPart(std::uint32_t id) {
    for (CZorvMenuItemPart* part : m_subParts) {
        if (part->m_partId == id) return part;
    }
    return m_partId == id ? this : nullptr;
}

CZorvMenuItemPart* CZorvMenuItemPart::GetSubPart(std::uint32_t index) const {
    return index < m_subParts.size() ? m_subParts[index] : nullptr;
}

// Reaches direct sub-parts only and passes over detached ones, which keep their own visibility;
// SetDebugAll makes no such exception.
void CZorvMenuItemPart::SetVisibleAll(bool visible) {
    for (CZorvMenuItemPart* part : m_subParts) {
        if (!part->m_detached) part->m_visible = visible;
    }
}

void CZorvMenuItemPart::SetDebugAll(bool debug) {
    for (CZorvMenuItemPart* part : m_subParts) part->m_debug = debug;
}

// ---- Setters ----------------------------------------------------------------------------------------

bool CZorvMenuItemPart::SetSize(float width, float height, std::uint32_t durationMs, std::uint32_t transition) {
    // Both results are stored before they are combined: joining the calls with || would skip the
    // height whenever the width changed.
    const bool widthChanged = SetWidth(width, durationMs, transition);
    const bool heightChanged = SetHeight(height, durationMs, transition);
    m_sizeSet = widthChanged || heightChanged;
    return m_sizeSet;
}

// The size lock covers the scale too, and a scale change is announced as a resize. Unlike
// SetWidth, it neither sets m_sizeSet nor applies the registration.
bool CZorvMenuItemPart::SetScaleField(float* field, float value, std::uint32_t durationMs, std::uint32_t transition) {
    if (m_sizeLocked || *field == value) return false;
    TransitionTo(field, value, transition, durationMs);
    m_resizePending = true;
    return true;
}

bool CZorvMenuItemPart::SetScaleX(float scale, std::uint32_t durationMs, std::uint32_t transition) {
    return SetScaleField(&m_scaleX, scale, durationMs, transition);
}

bool CZorvMenuItemPart::SetScaleY(float scale, std::uint32_t durationMs, std::uint32_t transition) {
    return SetScaleField(&m_scaleY, scale, durationMs, transition);
}

bool CZorvMenuItemPart::SetScale(float scale, std::uint32_t durationMs, std::uint32_t transition) {
    const bool x = SetScaleX(scale, durationMs, transition);
    const bool y = SetScaleY(scale, durationMs, transition);
    return x || y;
}

// A locked position ignores the request without telling the caller; the move functions follow the
// same rule.
void CZorvMenuItemPart::SetPositionX(float x, std::uint32_t durationMs, std::uint32_t transition) {
    if (!m_positionLocked) TransitionTo(&m_x, x, transition, durationMs);
}

void CZorvMenuItemPart::SetPositionY(float y, std::uint32_t durationMs, std::uint32_t transition) {
    if (!m_positionLocked) TransitionTo(&m_y, y, transition, durationMs);
}

void CZorvMenuItemPart::SetPosition(float x, float y, std::uint32_t durationMs, std::uint32_t transition) {
    SetPositionX(x, durationMs, transition);
    SetPositionY(y, durationMs, transition);
}

// StartTransition takes the change, TransitionTo the end value. From x = 100, MoveX(30) ends at
// 130 while SetPositionX(30) ends at 30.
void CZorvMenuItemPart::MoveX(float dx, std::uint32_t durationMs, std::uint32_t transition) {
    if (!m_positionLocked) StartTransition(&m_x, dx, transition, durationMs);
}

void CZorvMenuItemPart::MoveY(float dy, std::uint32_t durationMs, std::uint32_t transition) {
    if (!m_positionLocked) StartTransition(&m_y, dy, transition, durationMs);
}

void CZorvMenuItemPart::Move(float dx, float dy, std::uint32_t durationMs, std::uint32_t transition) {
    MoveX(dx, durationMs, transition);
    MoveY(dy, durationMs, transition);
}

void CZorvMenuItemPart::SetOriginX(float x, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_originX, x, transition, durationMs);
}

void CZorvMenuItemPart::SetOriginY(float y, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_originY, y, transition, durationMs);
}

void CZorvMenuItemPart::SetOrigin(float x, float y, std::uint32_t durationMs, std::uint32_t transition) {
    SetOriginX(x, durationMs, transition);
    SetOriginY(y, durationMs, transition);
}

void CZorvMenuItemPart::SetPartOrigin(float x, float y) {
    TransitionTo(&m_partOriginX, x, kNone, 0);
    TransitionTo(&m_partOriginY, y, kNone, 0);
}

// Turns a fraction of the size into an origin, less the part origin: width 200, nx 0.5 and a part
// origin of 10 give 100 - 10 = 90. It uses the size held now, so a later resize needs a new call.
void CZorvMenuItemPart::SetNormalisedOrigin(float nx, float ny) {
    SetOrigin(m_width * nx - m_partOriginX, m_height * ny - m_partOriginY, 0, kNone);
}

void CZorvMenuItemPart::SetSkewX(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_skewX, degrees, transition, durationMs);
}

void CZorvMenuItemPart::SetSkewY(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_skewY, degrees, transition, durationMs);
}

void CZorvMenuItemPart::SetSkew(float x, float y, std::uint32_t durationMs, std::uint32_t transition) {
    SetSkewX(x, durationMs, transition);
    SetSkewY(y, durationMs, transition);
}

// The stored angle may leave 0 to 360 so that the transition runs the wanted way round. From 350
// to 10, up is 370 and down is 10; direction 0 compares 20 with 340 degrees and picks 370. The two
// angles are taken to be less than a turn apart.
void CZorvMenuItemPart::SetRotation(float degrees, std::int32_t direction, std::uint32_t durationMs,
                                    std::uint32_t transition) {
    if (m_rotationLocked) return;
    const float current = m_rotation;
    const float up = current > degrees ? degrees + 360.0f : degrees;
    const float down = current > degrees ? degrees : degrees - 360.0f;
    float chosen;
    if (direction > 0) {
        chosen = up;
    } else if (direction < 0) {
        chosen = down;
    } else {
        // A tie goes down: from 0 to 180 both ways are 180 degrees, and -180 is chosen.
        chosen = std::fabs(current - down) > std::fabs(up - current) ? up : down;
    }
    TransitionTo(&m_rotation, chosen, transition, durationMs);
}

void CZorvMenuItemPart::Rotate(float delta, std::uint32_t durationMs, std::uint32_t transition) {
    // A zero delta must count as upward: SetRotation then keeps the current angle, whereas
    // direction -1 would give a full turn down.
    SetRotation(m_rotation + delta, delta >= 0.0f ? 1 : -1, durationMs, transition);
}

void CZorvMenuItemPart::SetChannel(float* field, float value, std::uint32_t durationMs, std::uint32_t transition) {
    // Repacks at once only when TransitionTo returns true; channels moved by a running transition
    // are packed by UpdateTree as they change.
    if (TransitionTo(field, value, transition, durationMs)) RepackColour();
}

void CZorvMenuItemPart::SetRed(float value, std::uint32_t durationMs, std::uint32_t transition) {
    SetChannel(&m_red, value, durationMs, transition);
}

void CZorvMenuItemPart::SetGreen(float value, std::uint32_t durationMs, std::uint32_t transition) {
    SetChannel(&m_green, value, durationMs, transition);
}

void CZorvMenuItemPart::SetBlue(float value, std::uint32_t durationMs, std::uint32_t transition) {
    SetChannel(&m_blue, value, durationMs, transition);
}

void CZorvMenuItemPart::SetAlpha(float value, std::uint32_t durationMs, std::uint32_t transition) {
    SetChannel(&m_alpha, value, durationMs, transition);
}

void CZorvMenuItemPart::SetColourRGB(float red, float green, float blue, std::uint32_t durationMs,
                                     std::uint32_t transition) {
    SetRed(red, durationMs, transition);
    SetGreen(green, durationMs, transition);
    SetBlue(blue, durationMs, transition);
}

void CZorvMenuItemPart::SetTintRGB(float r, float g, float b, std::uint32_t durationMs, std::uint32_t transition) {
    // Truncates, so 0.5 becomes 127. The mask keeps a value outside 0 to 1 from spilling into the
    // neighbouring channels.
    const auto byte = [](float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 255.0f)) & 0xFFu; };
    std::uint32_t colour = 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
    // The layout works on whole packed colours, so the three channels are joined for it and split
    // again afterwards. The alpha byte of the result is not used, and the part's own alpha stays
    // as it was.
    if (const CZorvScreenLayout* layout = qv_ZorvLayouts_Get(0)) colour = layout->SubstituteColour(colour);
    SetColourRGB(static_cast<float>((colour >> 16) & 0xFFu), static_cast<float>((colour >> 8) & 0xFFu),
                 static_cast<float>(colour & 0xFFu), durationMs, transition);
}

// Channels 0, 1 and 2 are red, green and blue; other numbers do nothing. A single channel is not a
// whole colour, so the layout's substitution is not applied, and 0.5 stays 127.5 instead of being
// cut to 127.
void CZorvMenuItemPart::SetTintChannel(std::int32_t channel, float value, std::uint32_t durationMs,
                                       std::uint32_t transition) {
    switch (channel) {
        case 0:
            SetRed(value * kQvFullChannel, durationMs, transition);
            break;
        case 1:
            SetGreen(value * kQvFullChannel, durationMs, transition);
            break;
        case 2:
            SetBlue(value * kQvFullChannel, durationMs, transition);
            break;
        default:
            break;
    }
}

void CZorvMenuItemPart::SetBrightness(float value, std::uint32_t durationMs, std::uint32_t transition) {
    // Only negative values darken: -0.25 gives 191.25 in each channel and -1 gives black, while
    // zero and above give full white. The three channels are overwritten, so an earlier tint is
    // lost.
    const float level = value >= 0.0f ? kQvFullChannel : kQvFullChannel * (1.0f + value);
    SetColourRGB(level, level, level, durationMs, transition);
}

// Without a duration the rate itself is handed over per millisecond: 60 units per second becomes
// 0.06. With one, the move becomes a linear change: 60 per second for 500 ms is 30 units. In that
// case a zero rate starts nothing on its axis.
void CZorvMenuItemPart::SetVelocity(float vx, float vy, std::uint32_t durationMs) {
    if (durationMs == 0) {
        StartTransition(&m_x, vx * kQvPerSecondToPerMs, kVelocity, 0);
        StartTransition(&m_y, vy * kQvPerSecondToPerMs, kVelocity, 0);
        return;
    }
    // Units per second for the duration: the whole move is the rate times the time.
    const float seconds = static_cast<float>(durationMs) * kQvPerSecondToPerMs;
    if (vx != 0.0f) StartTransition(&m_x, vx * seconds, kLinear, durationMs);
    if (vy != 0.0f) StartTransition(&m_y, vy * seconds, kLinear, durationMs);
}

void CZorvMenuItemPart::SetRotationVelocity(float degreesPerSecond, std::uint32_t durationMs) {
    if (durationMs == 0) {
        StartTransition(&m_rotation, degreesPerSecond * kQvPerSecondToPerMs, kVelocity, 0);
        return;
    }
    const float seconds = static_cast<float>(durationMs) * kQvPerSecondToPerMs;
    // The change is added as it is, without SetRotation's choice of direction: 90 degrees per
    // second for 2000 ms turns by 180, and longer runs can pass a full turn.
    if (degreesPerSecond != 0.0f) StartTransition(&m_rotation, degreesPerSecond * seconds, kLinear, durationMs);
}

void CZorvMenuItemPart::SetRegistration(std::uint32_t anchor) {
    m_registration = anchor;
    ApplyRegistration();
}

void CZorvMenuItemPart::SetOrigination(std::uint32_t anchor) {
    m_origination = anchor;
    ApplyRegistration();
}

// Keeps both ends of the link in step: each part in m_anchoredHere points back here, which lets
// ClearAnchorLinks null those pointers when this part dies. The old link is erased first, so
// setting the same anchor twice leaves one entry. Null just unlinks; neither side owns the other.
void CZorvMenuItemPart::SetAnchorPart(CZorvMenuItemPart* part) {
    if (part == this) return;  // a part placed against itself has no place
    if (m_anchorPart) std::erase(m_anchorPart->m_anchoredHere, this);
    m_anchorPart = part;
    if (part) part->m_anchoredHere.push_back(this);
}

// The field is nulled before the image is released, so the part never points at an entry it has
// given up, and a second call does nothing.
void CZorvMenuItemPart::ReleaseMask() {
    CZorvImageEntry* mask = m_mask;
    m_mask = nullptr;
    if (mask) CZorvGFXInterface::ReleaseImage(mask->name.c_str());
}

// The old mask is released in every case, so null clears the mask and a pattern leaves the part
// without one.
void CZorvMenuItemPart::SetMask(const char* name) {
    ReleaseMask();
    if (!name) return;
    // A pattern preloads the images it names and sets no mask.
    if (std::strchr(name, '*')) {
        CZorvGFXInterface::AcquireImages(name);
        return;
    }
    m_mask = CZorvGFXInterface::AcquireImage(name);
    if (!m_mask) return;
    // Makes sure a target of the part's size exists by the time the mask pass needs one: one that fits is
    // only looked at and given back; without one, its making is requested.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    MaskTargetSize(&width, &height);
    // Held until the function returns, so the request for a target and its return happen under one
    // lock. Without a compositor the mask still stays set; only the early check for a target is
    // skipped.
    qvGraphicsLockScope lock;
    QV::Compositor* compositor = qv_Zorv3D_Compositor(nullptr);
    if (!compositor) return;
    if (qvImage* fits = compositor->RequestRenderTarget(width, height)) compositor->ReturnRenderTarget(fits);
}

// Packs as alpha, red, green, blue from the top byte down. Channels are clamped here and not in
// their fields: alpha 255, red 127.5, green -5 and blue 300 give 0xFF7F00FF.
void CZorvMenuItemPart::RepackColour() {
    const auto channel = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        return v >= kQvFullChannel ? 255u : static_cast<std::uint32_t>(v);
    };
    m_colour = channel(m_alpha) << 24 | channel(m_red) << 16 | channel(m_green) << 8 | channel(m_blue);
}
