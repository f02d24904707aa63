// The menu item's script methods ("QV_ZorvMenuItem"): moving, scaling, colouring, showing and selecting an
// item through its root part, and creating, finding, ordering and removing the parts of its tree.
#include <cmath>
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/parts/qv_ZorvMIPBar.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPLineEdit.h"
#include "engine/ui/qv_ZorvMIPPane.h"
#include "engine/ui/parts/qv_ZorvMIPPoly.h"
#include "engine/ui/parts/qv_ZorvMIPPosition.h"
#include "engine/ui/parts/qv_ZorvMIPScene.h"
#include "engine/ui/parts/qv_ZorvMIPStage.h"
#include "engine/ui/parts/qv_ZorvMIPStageLump.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMIPTextGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPTimer.h"
#include "engine/ui/parts/qv_ZorvMIPVideo.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"
#include "engine/ui/qv_ZorvItemList.h"
#include "engine/ui/qv_ZorvMenu.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

// Binds the methods that menu scripts call on an item to code that works on the item and its root
// part. A script call reaches a handler through the table at the end: CallMethod runs a function
// defined here, CallRoot runs a shared part method on the root part. Handlers follow one pattern:
// read the arguments off the front of the stack in order, clear the rest with Done, act, push the
// results and return how many were pushed. Anything needed from the arguments must therefore be
// read before Done, and results pushed after it. Selection goes through the menu, which an item
// may not have, so handlers that use it test for null first.
template <CZorvPartMethod Method>
int CZorvMenuItem::CallRoot(IStack& stack) {
    // The body stands here and not in the header because it needs the full CZorvMIPBase type,
    // which the header only forward declares. The table below is what instantiates it. The root
    // part is dereferenced without a test, so an item must have one before scripts can reach it.
    return Method(*m_root, stack);
}

// Named, because the table below is read in the item's scope, where SetSize and the like are members.
namespace qv_item_script {
namespace {

using namespace qv_zorv_args;

// A float, so that the timer's whole milliseconds divide into fractions of a second.
constexpr float kQvMsPerSecond = 1000.0f;
// Watch kinds of set_property_watch and set_network_property_watch.
constexpr std::int32_t kQvWatchLocal = 1;
// Both kinds must stay different from 0, because HasPropertyWatch takes kind 0 to mean that the
// item watches nothing.
constexpr std::int32_t kQvWatchNetwork = 2;

// Answers with two numbers. They arrive by value, so callers may compute them from arguments they
// have already read; clearing the stack first leaves just these two as results.
int PushScalars(IStack& stack, float a, float b) {
    Done(stack);
    stack.push_qvScalar(a).push_qvScalar(b);
    return 2;
}

// Answers with one part. There is one result in either case: a null part becomes an explicit nil,
// so scripts can test the value directly.
int PushPart(IStack& stack, CZorvMenuItemPart* part) {
    Done(stack);
    if (part) {
        part->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

// The optional part argument: nil (removed) or no argument is none, and so is a value that is no part.
CZorvMenuItemPart* OptionalPart(IStack& stack) {
    if (stack.size() < 1) return nullptr;
    if (stack.isNil(1)) {
        // The nil is taken off as well, so that a further read would start at the argument after
        // it.
        stack.popFront(1);
        return nullptr;
    }
    return qv_ZorvPart_Read(Lua(stack));
}

// A part named by its id (found on the root part) or given as its object; null for nil, an unknown id or
// no part.
CZorvMenuItemPart* PartByIdOrObject(CZorvMenuItem& item, IStack& stack) {
    if (stack.size() < 1) return nullptr;
    // The number test comes first, since an id has to be looked up while anything else is treated
    // as an object. The lookup starts at this item's root part, so an id reaches parts of this
    // item only.
    if (stack.isNumber(1)) return item.GetRoot()->FindPart(U32(stack));
    return OptionalPart(stack);
}

// ---- Creation -------------------------------------------------------------------------------------------

template <class Part>
int Create(CZorvMenuItem& item, IStack& stack) {
    // The parent has to be read before Done, which drops the argument it comes from. A null parent
    // is fine: the new part then hangs below the root part.
    CZorvMenuItemPart* parent = OptionalPart(stack);
    Done(stack);
    // CreatePart attaches the part to the tree before it is pushed, so the script receives a part
    // that already has its place and its owner.
    item.CreatePart<Part>(parent)->PushToLua(stack);
    return 1;
}

// A pane knows the item that made it and the menu holding that item.
int CreatePane(CZorvMenuItem& item, IStack& stack) {
    // Same argument rule as Create, but it calls the item's own CreatePane, because the generic
    // CreatePart would construct the pane without telling it about the item and its menu.
    CZorvMenuItemPart* parent = OptionalPart(stack);
    Done(stack);
    item.CreatePane(parent)->PushToLua(stack);
    return 1;
}

int CreateAudio(CZorvMenuItem& item, IStack& stack) {
    Done(stack);  // the argument is dropped: audio parts always hang below the root part
    item.CreateAudio()->PushToLua(stack);
    return 1;
}

// Video chat graphics and models create nothing and answer nothing.
int CreateNothing(CZorvMenuItem&, IStack& stack) { return Done(stack); }

// ---- Parts of the tree ----------------------------------------------------------------------------------

int RemovePart(CZorvMenuItem& item, IStack& stack) {
    // Read while the argument is still on the stack. With nil or no argument this is null and is
    // passed on as it is, so DeleteSubPart has to keep accepting null.
    CZorvMenuItemPart* part = OptionalPart(stack);
    Done(stack);
    // Only a part of this item's tree is removed; the root part never is.
    item.GetRoot()->DeleteSubPart(part);
    return 0;
}

int RemovePartById(CZorvMenuItem& item, IStack& stack) {
    // The id is looked up first and the result handed on untested, so an unknown id takes the same
    // path as remove_part with nil.
    CZorvMenuItemPart* part = item.GetRoot()->FindPart(U32(stack));
    Done(stack);
    item.GetRoot()->DeleteSubPart(part);
    return 0;
}

// Deletes what hangs below the root part but keeps the root part itself, since the item's geometry
// lives there and the other methods go on using it.
int RemoveAllParts(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    item.GetRoot()->DeleteSubParts();
    return 0;
}

int GetPartById(CZorvMenuItem& item, IStack& stack) { return PushPart(stack, item.GetRoot()->FindPart(U32(stack))); }

// A part moves to the front or back of the root part's list only when it is in the item's own tree: a
// part of another item's tree would otherwise be owned twice.
void Reorder(CZorvMenuItem& item, IStack& stack, bool front) {
    CZorvMenuItemPart* part = PartByIdOrObject(item, stack);
    Done(stack);
    CZorvMenuItemPart* root = item.GetRoot();
    // RemoveSubPart both tests and detaches: when it fails the part is not in this tree and
    // nothing has changed. When it succeeds the part is out of the tree for a moment, so each path
    // after this line must add it again or it would be left without an owner.
    if (!part || !root->RemoveSubPart(part)) return;
    if (front) {
        // The script's front and the list's front are opposite ends: bringing to the front uses
        // AddSubPart, sending to the back uses AddSubPartFront. Swapping the two calls would
        // reverse both script methods. Either way the part ends up directly below the root part.
        root->AddSubPart(part);
    } else {
        root->AddSubPartFront(part);
    }
}

int BringPartToFront(CZorvMenuItem& item, IStack& stack) {
    Reorder(item, stack, true);
    return 0;
}

int SendPartToBack(CZorvMenuItem& item, IStack& stack) {
    Reorder(item, stack, false);
    return 0;
}

int HideAllParts(CZorvMenuItem& item, IStack& stack) {
    item.GetRoot()->SetVisibleAll(false);
    return Done(stack);
}

int ShowAllParts(CZorvMenuItem& item, IStack& stack) {
    item.GetRoot()->SetVisibleAll(true);
    return Done(stack);
}

int HidePart(CZorvMenuItem& item, IStack& stack) {
    // An id that matches no part is ignored, and the call still ends with no results.
    if (CZorvMenuItemPart* part = item.GetRoot()->FindPart(U32(stack))) part->SetVisible(false);
    return Done(stack);
}

int ShowPart(CZorvMenuItem& item, IStack& stack) {
    if (CZorvMenuItemPart* part = item.GetRoot()->FindPart(U32(stack))) part->SetVisible(true);
    return Done(stack);
}

// No part, no bounds: nothing is returned, which scripts read as nil.
int GetPartBounds(CZorvMenuItem& item, IStack& stack) {
    CZorvMenuItemPart* part = PartByIdOrObject(item, stack);
    Done(stack);
    if (!part) return 0;
    // The first two results are the corner, found by taking the part's origin from its position: a
    // part at x 100 with origin x 20 starts at 80. Width and height follow, which makes the four
    // results counted below.
    stack.push_qvScalar(part->GetX() - part->GetOriginX())
        .push_qvScalar(part->GetY() - part->GetOriginY())
        .push_qvScalar(part->GetWidth())
        .push_qvScalar(part->GetHeight());
    return 4;
}

int SetPartDebug(CZorvMenuItem& item, IStack& stack) {
    const bool on = Bool(stack);
    // Sets the flag on the parts that the root part lists, not on the root part itself; set_debug
    // is the method for that one.
    for (CZorvMenuItemPart* part : item.GetRoot()->GetSubParts()) part->SetDebug(on);
    return Done(stack);
}

int GetRootPart(CZorvMenuItem& item, IStack& stack) { return PushPart(stack, item.GetRoot()); }

// ---- Geometry -------------------------------------------------------------------------------------------

int GetPositionX(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    stack.push_qvScalar(item.GetRoot()->GetX());
    return 1;
}

int GetPositionY(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    stack.push_qvScalar(item.GetRoot()->GetY());
    return 1;
}

int SetScale(CZorvMenuItem& item, IStack& stack) {
    // Each read takes the next argument off the stack, so x and y are read in separate statements.
    // As two arguments of a single call their order would be unspecified and the axes could be
    // swapped.
    const float sx = Scalar(stack);
    const float sy = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    // Both values start at 0 and the duration and curve are optional, so a call with just the two
    // factors scales at once.
    ReadTransitionArgs(stack, &durationMs, &transition);
    CZorvMenuItemPart* root = item.GetRoot();
    // The size lock covers scaling too. The arguments have been read by then and are simply
    // discarded, so a locked item gives the script no error and no result.
    if (!root->IsSizeLocked()) {
        root->SetScaleX(sx, durationMs, transition);
        root->SetScaleY(sy, durationMs, transition);
    }
    return Done(stack);
}

int IsScaling(CZorvMenuItem& item, IStack& stack) {
    CZorvMenuItemPart* root = item.GetRoot();
    // The two axes are separate fields and can be animated one at a time, for example by
    // set_scale_x, so either one running counts as scaling.
    return PushBool(stack, root->IsAnimating(root->ScaleXField()) || root->IsAnimating(root->ScaleYField()));
}

int SetSize(CZorvMenuItem& item, IStack& stack) {
    const float w = Scalar(stack);
    const float h = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    // Calls the item's SetSize and not the root part's, because the item's form is the one that
    // raises "on_size" when the size changed.
    if (!item.GetRoot()->IsSizeLocked()) item.SetSize(w, h, durationMs, transition);
    return Done(stack);
}

int SetWidth(CZorvMenuItem& item, IStack& stack) {
    const float w = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    // Goes through the item for the same reason as SetSize: a changed width has to raise
    // "on_size".
    item.SetWidth(w, durationMs, transition);
    return Done(stack);
}

int SetHeight(CZorvMenuItem& item, IStack& stack) {
    const float h = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    item.SetHeight(h, durationMs, transition);
    return Done(stack);
}

int GetWidth(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    stack.push_qvScalar(item.GetRoot()->GetWidth());
    return 1;
}

int GetHeight(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    stack.push_qvScalar(item.GetRoot()->GetHeight());
    return 1;
}

int GetCentre(CZorvMenuItem& item, IStack& stack) {
    // The centre is relative to the item's own box and leaves its position out: an item 200 wide
    // and 50 high gives 100 and 25 wherever it stands.
    return PushScalars(stack, item.GetRoot()->GetWidth() * 0.5f, item.GetRoot()->GetHeight() * 0.5f);
}

int GetScreenSize(CZorvMenuItem& item, IStack& stack) {
    const CZorvMenuItemPart* root = item.GetRoot();
    const qvM23& screen = root->GetDrawState().screenTransform;
    // Scales each side by the matching diagonal term of the root part's screen transform: a width
    // of 200 with a term of 1.5 gives 300.
    return PushScalars(stack, root->GetWidth() * screen.m[0][0], root->GetHeight() * screen.m[1][1]);
}

int SetNavigation(CZorvMenuItem& item, IStack& stack) {
    if (stack.size() >= 1 && stack.isTable(1)) {
        QV::CLuaTable table(Lua(stack));
        Lua(stack).get_CLuaTable(table);
        // The order must match the Direction enum, since the loop index is used directly as the
        // direction: "left" is entry 2 and so sets kLeft.
        static const char* const kDirections[] = {"up", "down", "left", "right"};
        for (int direction = 0; direction < 4; ++direction) {
            QV::CLuaTableIterator entry = table[kDirections[direction]];
            // A key that is missing or not a number leaves that direction as it was, so a table
            // like {left = 12} changes one neighbour and keeps three. To remove a neighbour a
            // script passes kNoNavigation, which is -2.
            if (entry.Exists() && entry.IsNumber()) item.SetNavigation(direction, entry.GetS32());
        }
    }
    return Done(stack);
}

int TransformPoint(CZorvMenuItem& item, IStack& stack) {
    qvV2 point{Scalar(stack), 0.0f};
    point.y = Scalar(stack);
    // Starts as a copy of the input, so the result is defined even if the conversion writes
    // nothing; the script then gets its own point back.
    qvV2 local = point;
    item.GetRoot()->ScreenToLocal(&local, point);
    return PushScalars(stack, local.x, local.y);
}

int SetScreenAnchor(CZorvMenuItem& item, IStack& stack) {
    const std::uint32_t anchor = U32(stack);
    // An anchor of 0 is ignored, so this method cannot be used to clear an anchor that was set
    // earlier.
    if (anchor != 0) item.GetRoot()->SetAnchor(anchor);
    return Done(stack);
}

int SetAnchorPart(CZorvMenuItem& item, IStack& stack) {
    CZorvMenuItemPart* part = OptionalPart(stack);
    Done(stack);
    // Null is passed on here, so nil or no argument replaces the current anchor part with none.
    item.GetRoot()->SetAnchorPart(part);
    return 0;
}

int GetAnchorPart(CZorvMenuItem& item, IStack& stack) { return PushPart(stack, item.GetRoot()->GetAnchorPart()); }

int SetAnchorItem(CZorvMenuItem& item, IStack& stack) {
    CZorvMenuItem* other = nullptr;
    if (stack.size() >= 1 && !stack.isNil(1)) other = CZorvMenuItem::Read(Lua(stack));
    Done(stack);
    // Anchors to the other item's root part, which carries that item's geometry. Unlike
    // set_anchor_part, nil or no argument leaves the present anchor in place.
    if (other) item.GetRoot()->SetAnchorPart(other->GetRoot());
    return 0;
}

int SetGlobalMask(CZorvMenuItem& item, IStack& stack) {
    std::string name;
    const bool named = stack.size() >= 1 && stack.isString(1);
    if (named) stack.get_textAsString(name);
    Done(stack);
    // Anything but a string passes null, while an empty string is passed as an empty name. The
    // text was copied into a local string beforehand, so it outlives the clearing of the stack.
    item.GetRoot()->SetMask(named ? name.c_str() : nullptr);
    return 0;
}

// ---- Timer, state and selection -------------------------------------------------------------------------

int GetTimerSeconds(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    // A timer of 1500 ms is answered as 1.5.
    stack.push_qvScalar(static_cast<float>(item.GetTimer()) / kQvMsPerSecond);
    return 1;
}

// Exactly one argument sets the timer; none or more reset it (the surplus is dropped).
int ResetTimer(CZorvMenuItem& item, IStack& stack) {
    std::uint32_t ms = 0;
    if (stack.size() == 1) ms = U32(stack);
    item.SetTimer(ms);
    return Done(stack);
}

int Enable(CZorvMenuItem& item, IStack& stack) {
    item.Enable();
    return Done(stack);
}

int Disable(CZorvMenuItem& item, IStack& stack) {
    item.Disable();
    return Done(stack);
}

int IsEnabled(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.IsEnabled()); }

int IsSelected(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.IsSelected()); }

int SetSelectable(CZorvMenuItem& item, IStack& stack) {
    item.SetSelectable(Bool(stack));
    return Done(stack);
}

// Answers whether the item can be selected now, not the bare flag: after set_selectable(true) the
// result is still false while the item is disabled or its root part hidden.
int IsSelectable(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.IsUsable()); }

int Select(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    // A disabled item is never selected and raises nothing.
    if (item.GetMenu() && item.IsEnabled()) item.GetMenu()->SelectItem(&item, false);
    return 0;
}

int Deselect(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    // The menu drops its selection as a whole; DropSelection is told nothing about the item that
    // made the call.
    if (item.GetMenu()) item.GetMenu()->DropSelection();
    return 0;
}

int IsHighlighted(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.IsHighlighted()); }

int GetIndex(CZorvMenuItem& item, IStack& stack) {
    // An item without a menu has no place in a list and answers -1.
    return PushS32(stack, item.GetMenu() ? item.GetMenu()->GetItems().IndexOf(&item) : -1);
}

int GetItemId(CZorvMenuItem& item, IStack& stack) { return PushS32(stack, item.GetId()); }

int SetItemId(CZorvMenuItem& item, IStack& stack) {
    item.SetId(S32(stack));
    return Done(stack);
}

int GetRootId(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    stack.push_qvU32(item.GetRoot()->GetPartId());
    return 1;
}

// Scripts count user indices from 1.
int SetUserIndex(CZorvMenuItem& item, IStack& stack) {
    // Script index 1 is stored as 0. The subtraction is unsigned, so script index 0 wraps round
    // and is stored as -1 instead of overflowing.
    item.SetUserIndex(static_cast<std::int32_t>(U32(stack) - 1u));
    return Done(stack);
}

int GetUserIndex(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    // Undoes the shift in SetUserIndex, so a script reads back what it wrote: a stored 0 gives 1
    // and a stored -1 gives 0.
    stack.push_qvU32(static_cast<qvU32>(item.GetUserIndex() + 1));
    return 1;
}

int GetGroup(CZorvMenuItem& item, IStack& stack) { return PushS32(stack, item.GetGroup()); }

int SetGroup(CZorvMenuItem& item, IStack& stack) {
    item.SetGroup(S32(stack));
    return Done(stack);
}

// First and last are separate bits, so an item can answer true to both.
int IsFirstItem(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.HasOrderFlags(CZorvMenuItem::kOrderFirst)); }

int IsLastItem(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.HasOrderFlags(CZorvMenuItem::kOrderLast)); }

int SetDragTarget(CZorvMenuItem& item, IStack& stack) {
    item.SetDragTarget(Bool(stack));
    return Done(stack);
}

int IsDragTarget(CZorvMenuItem& item, IStack& stack) { return PushBool(stack, item.IsDragTarget()); }

// The handler's results are the method's.
int SendMessage(CZorvMenuItem& item, IStack& stack) {
    // The remaining arguments are left in place on purpose, since CallScript hands them to the
    // handler; calling Done first would send an empty message. Afterwards the stack holds just the
    // handler's results, so its size is the count to return. With no handler it has been cleared
    // and the count is 0.
    item.CallScript(stack, CZorvMenuItem::kEventMessage);
    return stack.size();
}

int Refresh(CZorvMenuItem& item, IStack& stack) {
    // Only marks the refresh as pending; the event is raised later by RaiseRefresh, which clears
    // the mark. Several requests before that lead to one event.
    item.RequestRefresh();
    return Done(stack);
}

int Dump(CZorvMenuItem& item, IStack& stack) {
    // Cleared before the listing, which runs the script "print" on this same stack, and again
    // afterwards so that nothing left there is taken for a result.
    Done(stack);
    item.Dump(Lua(stack));
    return Done(stack);
}

int SetTooltip(CZorvMenuItem& item, IStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    Done(stack);
    // A tooltip also switches tooltips on for the whole menu. DisableTooltip does not undo that:
    // it empties this item's text and leaves the menu's setting alone.
    if (item.GetMenu()) item.GetMenu()->SetTooltipsActive(true);
    item.SetTooltip(text.c_str());
    return 0;
}

int DisableTooltip(CZorvMenuItem& item, IStack& stack) {
    item.SetTooltip("");
    return Done(stack);
}

int SetInputListener(CZorvMenuItem& item, IStack& stack) {
    item.SetInputListener(Bool(stack));
    return Done(stack);
}

// Shared by both watch methods, which differ only in the kind. An item has one watch, so setting a
// network watch replaces a local one and the reverse. Anything but a string passes null, which
// clears the watch whatever the kind.
void Watch(CZorvMenuItem& item, IStack& stack, std::int32_t kind) {
    std::string name;
    const bool named = stack.size() >= 1 && stack.isString(1);
    if (named) stack.get_textAsString(name);
    Done(stack);
    item.SetPropertyWatch(named ? name.c_str() : nullptr, kind);
}

int SetPropertyWatch(CZorvMenuItem& item, IStack& stack) {
    Watch(item, stack, kQvWatchLocal);
    return 0;
}

int SetNetworkPropertyWatch(CZorvMenuItem& item, IStack& stack) {
    Watch(item, stack, kQvWatchNetwork);
    return 0;
}

int GetPropertyWatch(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    if (item.HasPropertyWatch()) {
        // Answers the name alone, so a script cannot tell from it whether the watch is local or
        // network.
        stack.push_qvString(item.GetWatchName());
    } else {
        stack.return_nil();
    }
    return 1;
}

// Each component limited to 0..1 (a negative one would be an undefined conversion), packed as A R G B
// from the high byte down.
int SetBoundingColour(CZorvMenuItem& item, IStack& stack) {
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Two forms are accepted: four separate numbers, or one vector value. The type of the first
    // argument decides, and both fill the array in the order red, green, blue, alpha.
    if (stack.size() >= 1 && stack.isNumber(1)) {
        for (float& value : rgba) value = Scalar(stack);
    } else {
        qvV4 colour{};
        stack.get_qvV4(colour);
        rgba[0] = colour.x;
        rgba[1] = colour.y;
        rgba[2] = colour.z;
        rgba[3] = colour.w;
    }
    const auto byte = [](float v) -> std::uint32_t {
        // Written as a negated comparison so that NaN gives 0 too; every comparison with NaN is
        // false, and a plain test for v <= 0 would let it through to the conversion.
        if (!(v > 0.0f)) return 0;
        // The fraction is cut off, not rounded: 0.5 becomes 127.5 and then 127. Limiting to 1
        // first keeps the result within 255, so it cannot spill into the neighbouring channel when
        // shifted.
        return static_cast<std::uint32_t>((v < 1.0f ? v : 1.0f) * 255.0f);
    };
    // Alpha is read last but goes into the highest byte. Red 1, green 0.5, blue 0 and alpha 1 give
    // 0xFFFF7F00.
    item.SetBoundingColour(byte(rgba[3]) << 24 | byte(rgba[0]) << 16 | byte(rgba[1]) << 8 | byte(rgba[2]));
    return Done(stack);
}

int SetDebug(CZorvMenuItem& item, IStack& stack) {
    item.GetRoot()->SetDebug(Bool(stack));
    return Done(stack);
}

int GetMenu(CZorvMenuItem& item, IStack& stack) {
    Done(stack);
    // An item without a menu answers nil, still as one result.
    CZorvMenu::PushOrNil(stack, item.GetMenu());
    return 1;
}

}  // namespace
}  // namespace qv_item_script

// The handler is a template argument, so each row gets its own CallMethod instance. A handler name
// containing a comma, such as a template with two arguments, would be split by the preprocessor
// and needs another way in.
#define QV_ITEM(name, method) {name, &CZorvMenuItem::CallMethod<qv_item_script::method>}
// For the shared part methods, which are named without the namespace prefix. They act on the root
// part and never see the item, so a method that must raise an item event or ask the menu belongs
// under QV_ITEM.
#define QV_ITEM_ROOT(name, method) {name, &CZorvMenuItem::CallRoot<method>}

// The names are what scripts call, so renaming one breaks its callers. Some handlers appear under
// two names, such as is_focus beside is_selected and set_border beside set_bounding_colour, and a
// change to one affects both. The array carries no count, so the row of nulls marks its end and
// has to stay last.
const QV::LuaClassMethod<CZorvMenuItem> CZorvMenuItem::kLuaMethods[] = {
    QV_ITEM("create_animation", Create<CZorvMIPAnimation>),
    QV_ITEM("create_graphic", Create<CZorvMIPGraphic>),
    QV_ITEM("create_text_graphic", Create<CZorvMIPTextGraphic>),
    QV_ITEM("create_video_chat_graphic", CreateNothing),
    QV_ITEM("create_model", CreateNothing),
    QV_ITEM("create_scene", Create<CZorvMIPScene>),
    QV_ITEM("create_text", Create<CZorvMIPText>),
    QV_ITEM("create_frame", Create<CZorvMIPFrame>),
    QV_ITEM("create_video", Create<CZorvMIPVideo>),
    QV_ITEM("create_audio", CreateAudio),
    QV_ITEM("create_position_reporter", Create<CZorvMIPPosition>),
    QV_ITEM("create_menu_pane", CreatePane),
    QV_ITEM("create_bar", Create<CZorvMIPBar>),
    QV_ITEM("create_circle", Create<CZorvMIPCircle>),
    QV_ITEM("create_poly", Create<CZorvMIPPoly>),
    QV_ITEM("create_poly_shape", Create<CZorvMIPPolyShape>),
    QV_ITEM("create_line_edit", Create<CZorvMIPLineEdit>),
    QV_ITEM("create_zorv_animation_player", Create<CZorvMIPZorvAnimationPlayer>),
    QV_ITEM("create_zorv_animation_tweener", Create<CZorvMIPZorvAnimationTweener>),
    QV_ITEM("create_custom_container", Create<CZorvMIPCustomContainer>),
    QV_ITEM("create_timer", Create<CZorvMIPTimer>),
    QV_ITEM("create_countdown", Create<CZorvMIPCountdown>),
    QV_ITEM("create_stage", Create<CZorvMIPStage>),
    QV_ITEM("create_stage_lump", Create<CZorvMIPStageLump>),
    QV_ITEM("remove_part", RemovePart),
    QV_ITEM("remove_part_by_id", RemovePartById),
    QV_ITEM("remove_all_parts", RemoveAllParts),
    QV_ITEM_ROOT("get_origin", qv_ZorvPart_GetOrigin),
    QV_ITEM_ROOT("set_origin", qv_ZorvPart_SetOrigin),
    QV_ITEM_ROOT("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_ITEM_ROOT("set_menu_origin", qv_ZorvPart_SetOrigin),
    QV_ITEM_ROOT("get_menu_origin", qv_ZorvPart_GetOrigin),
    QV_ITEM_ROOT("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_ITEM_ROOT("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_ITEM_ROOT("set_registration", qv_ZorvPart_SetRegistration),
    QV_ITEM("set_navigation", SetNavigation),
    QV_ITEM_ROOT("set_origination", qv_ZorvPart_SetOrigination),
    QV_ITEM_ROOT("set_position", qv_ZorvPart_SetPosition),
    QV_ITEM_ROOT("set_position_x", qv_ZorvPart_SetPositionX),
    QV_ITEM_ROOT("set_position_y", qv_ZorvPart_SetPositionY),
    QV_ITEM_ROOT("move", qv_ZorvPart_Move),
    QV_ITEM_ROOT("move_x", qv_ZorvPart_MoveX),
    QV_ITEM_ROOT("move_y", qv_ZorvPart_MoveY),
    QV_ITEM_ROOT("is_moving", qv_ZorvPart_IsMoving),
    QV_ITEM_ROOT("get_position", qv_ZorvPart_GetPosition),
    QV_ITEM("get_position_x", GetPositionX),
    QV_ITEM("get_position_y", GetPositionY),
    QV_ITEM_ROOT("set_velocity", qv_ZorvPart_SetVelocity),
    QV_ITEM("set_scale", SetScale),
    QV_ITEM_ROOT("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_ITEM_ROOT("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_ITEM_ROOT("get_scale", qv_ZorvPart_GetScale),
    QV_ITEM("is_scaling", IsScaling),
    QV_ITEM("set_size", SetSize),
    QV_ITEM("set_width", SetWidth),
    QV_ITEM("set_height", SetHeight),
    QV_ITEM_ROOT("get_size", qv_ZorvPart_GetSize),
    QV_ITEM("get_width", GetWidth),
    QV_ITEM("get_height", GetHeight),
    QV_ITEM("get_centre", GetCentre),
    QV_ITEM("get_screen_size", GetScreenSize),
    QV_ITEM_ROOT("set_rotation", qv_ZorvPart_SetRotation),
    QV_ITEM_ROOT("rotate", qv_ZorvPart_Rotate),
    QV_ITEM_ROOT("is_rotating", qv_ZorvPart_IsRotating),
    QV_ITEM_ROOT("get_rotation", qv_ZorvPart_GetRotation),
    QV_ITEM_ROOT("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_ITEM_ROOT("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_ITEM_ROOT("set_skew", qv_ZorvPart_SetSkew),
    QV_ITEM_ROOT("get_skew", qv_ZorvPart_GetSkew),
    QV_ITEM_ROOT("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_ITEM_ROOT("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_ITEM_ROOT("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_ITEM_ROOT("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_ITEM_ROOT("is_skewing", qv_ZorvPart_IsSkewing),
    QV_ITEM("get_timer_seconds", GetTimerSeconds),
    QV_ITEM("reset_timer", ResetTimer),
    QV_ITEM_ROOT("set_visible", qv_ZorvPart_SetVisible),
    QV_ITEM_ROOT("is_visible", qv_ZorvPart_IsVisible),
    QV_ITEM_ROOT("hide", qv_ZorvPart_Hide),
    QV_ITEM_ROOT("show", qv_ZorvPart_Show),
    QV_ITEM("enable", Enable),
    QV_ITEM("disable", Disable),
    QV_ITEM("is_enabled", IsEnabled),
    QV_ITEM_ROOT("set_alpha", qv_ZorvPart_SetAlpha),
    QV_ITEM_ROOT("get_alpha", qv_ZorvPart_GetAlpha),
    QV_ITEM_ROOT("set_colour", qv_ZorvPart_SetColour),
    QV_ITEM_ROOT("set_red", qv_ZorvPart_SetRed),
    QV_ITEM_ROOT("set_green", qv_ZorvPart_SetGreen),
    QV_ITEM_ROOT("set_blue", qv_ZorvPart_SetBlue),
    QV_ITEM_ROOT("get_colour", qv_ZorvPart_GetColour),
    QV_ITEM_ROOT("get_red", qv_ZorvPart_GetRed),
    QV_ITEM_ROOT("get_green", qv_ZorvPart_GetGreen),
    QV_ITEM_ROOT("get_blue", qv_ZorvPart_GetBlue),
    QV_ITEM_ROOT("set_tint", qv_ZorvPart_SetTint),
    QV_ITEM_ROOT("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_ITEM_ROOT("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_ITEM_ROOT("set_brightness", qv_ZorvPart_SetBrightness),
    QV_ITEM("is_selected", IsSelected),
    QV_ITEM("is_focus", IsSelected),
    QV_ITEM("set_selectable", SetSelectable),
    QV_ITEM("is_selectable", IsSelectable),
    QV_ITEM("deselect", Deselect),
    QV_ITEM("select", Select),
    QV_ITEM("is_highlighted", IsHighlighted),
    QV_ITEM("get_index", GetIndex),
    QV_ITEM("get_itemID", GetItemId),
    QV_ITEM("get_part_by_id", GetPartById),
    QV_ITEM_ROOT("get_part_by_index", qv_ZorvPart_GetPartByIndex),
    QV_ITEM("get_item_id", GetItemId),
    QV_ITEM("set_item_id", SetItemId),
    QV_ITEM("get_root_id", GetRootId),
    QV_ITEM("set_user_index", SetUserIndex),
    QV_ITEM("get_user_index", GetUserIndex),
    QV_ITEM("get_group", GetGroup),
    QV_ITEM("set_group", SetGroup),
    QV_ITEM("set_debug", SetDebug),
    QV_ITEM("set_part_debug", SetPartDebug),
    QV_ITEM("bring_part_to_front", BringPartToFront),
    QV_ITEM("send_part_to_back", SendPartToBack),
    QV_ITEM("is_first_item", IsFirstItem),
    QV_ITEM("is_last_item", IsLastItem),
    QV_ITEM("hide_all_parts", HideAllParts),
    QV_ITEM("show_all_parts", ShowAllParts),
    QV_ITEM("hide_part", HidePart),
    QV_ITEM("show_part", ShowPart),
    QV_ITEM("get_part_bounds", GetPartBounds),
    QV_ITEM("set_drag_target", SetDragTarget),
    QV_ITEM("is_drag_target", IsDragTarget),
    QV_ITEM("send_message", SendMessage),
    QV_ITEM("refresh", Refresh),
    QV_ITEM("dump", Dump),
    QV_ITEM("set_tooltip", SetTooltip),
    QV_ITEM("disable_tooltip", DisableTooltip),
    QV_ITEM("setInputListener", SetInputListener),
    QV_ITEM("set_input_listener", SetInputListener),
    QV_ITEM("set_property_watch", SetPropertyWatch),
    QV_ITEM("get_property_watch", GetPropertyWatch),
    QV_ITEM("set_network_property_watch", SetNetworkPropertyWatch),
    QV_ITEM("transform_point", TransformPoint),
    QV_ITEM("set_bounding_colour", SetBoundingColour),
    QV_ITEM("set_border", SetBoundingColour),
    QV_ITEM("set_screen_anchor", SetScreenAnchor),
    QV_ITEM("set_anchor_part", SetAnchorPart),
    QV_ITEM("get_anchor_part", GetAnchorPart),
    QV_ITEM("set_anchor_item", SetAnchorItem),
    QV_ITEM("set_global_mask", SetGlobalMask),
    QV_ITEM("get_root_part", GetRootPart),
    QV_ITEM("get_menu", GetMenu),
    {nullptr, nullptr},
};

#undef QV_ITEM
#undef QV_ITEM_ROOT
