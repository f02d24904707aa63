// CZorvMenuItemPart: the base of every menu part kind. A part is a node of a tree with a geometry
// (position, size, origin, part origin, scale, skew, rotation), a colour with alpha, a blend mode,
// visibility, locks, anchoring and an ordered list of sub-parts that it owns. Its numeric fields are
// animated through its CTransitionManager base, whose parent link ties it to its parent part.
//
// Ownership: a part deletes all its sub-parts when it goes, detached ones included; "detached" only
// exempts a sub-part from DeleteSubPart(s) and from the visibility a parent hands down. An anchor part is
// only referred to: each part keeps the list of the parts anchored to it, and whichever of the two goes
// first clears the other's link, so no part is left pointing at a deleted one.
//
// Drawing: Render composes the part's draw state from its parent's (colour and alpha multiplied, blend
// mode inherited while the ancestors are at "none"), culls, draws the part through its kind's Draw and
// then its sub-parts, later ones on top. Part kinds draw their box (0, 0)-(width, height) in part space.
//
// The per-frame walk (UpdateTree) visits only subtrees that something marked active (a running
// transition, a new sub-part, a kind that must run every frame).
//
// Threads: the thread that runs the menu passes only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/parts/qv_ZorvDrawState.h"
#include "engine/ui/services/qv_TransitionManager.h"

class CZorvMenuItem;
struct CZorvImageEntry;
class CZorvInput;
class IContentEventHandler;
struct CZorvFrameInfo;
struct CZorvControlEvent;
class IStack;
namespace QV {
class Compositor;
}  // namespace QV

// The flag word of a part: which walks are handed on to its sub-parts.
enum PartFlags : std::uint32_t {
    kPartFlag_PauseHidden = 1u << 0,       // while hidden, the sub-parts are not updated
    kPartFlag_InputToSubParts = 1u << 1,   // input and pointer walks offer input to the sub-parts
    kPartFlag_ControlToSubParts = 1u << 2, // control events are passed to the sub-parts
    kPartFlag_FocusToSubParts = 1u << 3,   // focus and device changes are passed to the sub-parts
};
// The menu item sets these on its root part.
inline constexpr std::uint32_t kPartFlags_ItemRoot =
    kPartFlag_InputToSubParts | kPartFlag_ControlToSubParts | kPartFlag_FocusToSubParts;

// What a part says of itself in listings: "Part <kind>" and a detail line.
struct PartDescription {
    std::string kind = "NONE";
    std::string detail;
};

class CZorvMenuItemPart : public CTransitionManager {
public:
    // The serial of the first part a process makes.
    static constexpr std::int32_t kFirstSerial = 100;
    static constexpr float kDefaultSize = 10.0f;
    static constexpr std::uint32_t kAnchorNone = 0;

    CZorvMenuItemPart();
    CZorvMenuItemPart(const CZorvMenuItemPart&) = delete;
    CZorvMenuItemPart& operator=(const CZorvMenuItemPart&) = delete;

    // ---- The operations part kinds replace, in slot order ----
    // Deletes every sub-part, releases the mask, frees the transitions, and clears anchor links both ways.
    virtual ~CZorvMenuItemPart();
    virtual void DrawDebug(std::uint32_t colour, bool on);
    // Nothing when size locked or the value is the current one; else sets the size flag, writes the width
    // at once or by a transition, marks a resize and re-derives registration; true when it changed.
    virtual bool SetWidth(float width, std::uint32_t durationMs, std::uint32_t transition);
    virtual bool SetHeight(float height, std::uint32_t durationMs, std::uint32_t transition);
    virtual void FindPartsByName(const char* name, bool recursive, std::vector<CZorvMenuItemPart*>& out);
    virtual void SetBlendMode(std::int32_t mode) { m_blendMode = mode; }
    virtual std::int32_t GetBlendMode() const { return m_blendMode; }
    virtual void InvokeMethod(std::uint32_t methodId, IStack& stack);
    virtual void Update(const CZorvFrameInfo& frame);
    virtual void Draw(const CZorvDrawState& state);
    virtual bool HandleInput(CZorvInput* input);
    virtual bool HandleGlobalInput(CZorvInput* input);
    virtual bool HandlePointer(float x, float y, CZorvInput* input);
    // "resize" while a resize is pending or the width, height or a scale is animating.
    virtual void DispatchEvents(IContentEventHandler* handler);
    // The first tool tip of the sub-parts, in order; null without one.
    virtual const char* GetToolTip();
    virtual CZorvMenuItem* GetItemAt(float x, float y, CZorvInput* input);
    virtual void OnControlEvent(const CZorvControlEvent& event);
    virtual void OnFocusChanged(bool focused);
    virtual void OnInputDeviceChanged(std::int32_t previous, std::int32_t current);
    virtual void ReleaseImages();
    virtual void RestoreImages();
    virtual void Refresh();
    // Passes the value on to the sub-parts unless their input is their parent's (flag bit 1).
    virtual void SetPointerCaptured(bool captured);
    virtual void GetDescription(PartDescription& out);
    // The base pushes the part as a light userdata.
    virtual void PushToLua(IStack& stack);

    // Every field back to its initial value (transitions of the animated ones cancelled first).
    void ResetDefaults();

    // ---- Walks ----
    void UpdateTree(const CZorvFrameInfo& frame);
    void DispatchEventsTree(IContentEventHandler* handler, bool skipSelf);
    bool GlobalInputTree(CZorvInput* input);
    bool FocusedInputTree(CZorvInput* input);
    bool PointerTree(float x, float y, CZorvInput* input);
    CZorvMenuItem* ItemAtTree(float x, float y, CZorvInput* input);
    void ControlEventTree(const CZorvControlEvent& event);
    void FocusTree(bool focused);
    void InputDeviceTree(std::int32_t previous, std::int32_t current);
    void RefreshTree();
    void ReleaseImagesInTree();
    void RestoreImagesInTree();

    // ---- The sub-part tree ----
    // Moves the part (from wherever it is in this sub-tree) to the end, links the managers and marks it
    // active; null is ignored.
    void AddSubPart(CZorvMenuItemPart* part);
    void AddSubPartFront(CZorvMenuItemPart* part);
    // Appends without looking for the part first.
    void AppendSubPart(CZorvMenuItemPart* part);
    // Takes the part out of the first list of this sub-tree that holds it; false when none does (and then
    // nothing changes).
    bool RemoveSubPart(CZorvMenuItemPart* part);
    // Removes and deletes a part of the sub-tree unless it is null or detached.
    void DeleteSubPart(CZorvMenuItemPart* part);
    // Deletes every sub-part that is not detached.
    void DeleteSubParts();
    // A direct sub-part with the id, else this part when the id is its own, else null.
    CZorvMenuItemPart* FindPart(std::uint32_t id);
    CZorvMenuItemPart* GetSubPart(std::uint32_t index) const;
    std::uint32_t GetSubPartCount() const { return static_cast<std::uint32_t>(m_subParts.size()); }
    const std::vector<CZorvMenuItemPart*>& GetSubParts() const { return m_subParts; }
    void SetVisibleAll(bool visible);
    void SetDebugAll(bool debug);

    // ---- Setters (a duration of 0 means at once) ----
    bool SetSize(float width, float height, std::uint32_t durationMs, std::uint32_t transition);
    bool SetScaleX(float scale, std::uint32_t durationMs, std::uint32_t transition);
    bool SetScaleY(float scale, std::uint32_t durationMs, std::uint32_t transition);
    bool SetScale(float scale, std::uint32_t durationMs, std::uint32_t transition);
    void SetPositionX(float x, std::uint32_t durationMs, std::uint32_t transition);
    void SetPositionY(float y, std::uint32_t durationMs, std::uint32_t transition);
    void SetPosition(float x, float y, std::uint32_t durationMs, std::uint32_t transition);
    void MoveX(float dx, std::uint32_t durationMs, std::uint32_t transition);
    void MoveY(float dy, std::uint32_t durationMs, std::uint32_t transition);
    void Move(float dx, float dy, std::uint32_t durationMs, std::uint32_t transition);
    void SetOriginX(float x, std::uint32_t durationMs, std::uint32_t transition);
    void SetOriginY(float y, std::uint32_t durationMs, std::uint32_t transition);
    void SetOrigin(float x, float y, std::uint32_t durationMs, std::uint32_t transition);
    void SetPartOrigin(float x, float y);
    void SetNormalisedOrigin(float nx, float ny);
    void SetSkewX(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetSkewY(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetSkew(float x, float y, std::uint32_t durationMs, std::uint32_t transition);
    // direction +1 turns up, -1 down, 0 the shorter way (a tie goes down); never wraps the value.
    void SetRotation(float degrees, std::int32_t direction, std::uint32_t durationMs, std::uint32_t transition);
    void Rotate(float delta, std::uint32_t durationMs, std::uint32_t transition);
    void SetRed(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetGreen(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetBlue(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetAlpha(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetColourRGB(float red, float green, float blue, std::uint32_t durationMs, std::uint32_t transition);
    // r, g, b from 0..1, through screen 0's colour substitutions.
    void SetTintRGB(float r, float g, float b, std::uint32_t durationMs, std::uint32_t transition);
    // Channel 0, 1, 2: red, green, blue from 0..1; other channels do nothing.
    void SetTintChannel(std::int32_t channel, float value, std::uint32_t durationMs, std::uint32_t transition);
    // 255 for 0 and above, 255 · (1 + value) below.
    void SetBrightness(float value, std::uint32_t durationMs, std::uint32_t transition);
    // Units per second; a duration of 0 sets an endless rate, a duration d moves value · d over d.
    void SetVelocity(float vx, float vy, std::uint32_t durationMs);
    void SetRotationVelocity(float degreesPerSecond, std::uint32_t durationMs);
    void SetRegistration(std::uint32_t anchor);
    void SetOrigination(std::uint32_t anchor);
    void SetAnchor(std::uint32_t anchor) { m_anchor = anchor; }
    // Refers to the part (null clears); keeps the back-links of both sides in step.
    void SetAnchorPart(CZorvMenuItemPart* part);
    // Gives back the current mask's reference; then a pattern ('*') preloads its images and sets no mask,
    // any other name acquires its menu image entry as the mask (null: no mask).
    void SetMask(const char* name);
    CZorvImageEntry* GetMask() const { return m_mask; }
    // Packs the four channels, each clamped to 0..255 and truncated.
    void RepackColour();

    // ---- Geometry and drawing ----
    void ApplyRegistration();
    void ComputeLocalMatrix(qvM23* out, const qvM23& parent, const CZorvScreenLayout* layout, bool screenRelative);
    // This part's state from its parent's.
    void ComposeState(CZorvDrawState& state, const CZorvDrawState& parent);
    void Render(const CZorvDrawState& parent, bool skipSelf);
    void RenderWithState(CZorvDrawState& state);
    void DrawSelf();
    void DrawSubParts();
    // The mask pass around the part's drawing: with a mask, the part and its sub-parts are drawn into a
    // pooled offscreen target of the part's size, which EndMask then draws through the mask into the
    // target the part would have drawn into. True when a target was taken; without one (a request for
    // one is queued) the part draws unmasked this frame.
    bool BeginMask();
    void EndMask();
    // The part's size in whole pixels, as the mask pass's target needs it (0 for a side that is not positive).
    void MaskTargetSize(std::uint32_t* width, std::uint32_t* height) const;
    // Marks the mask used this frame; true when its image has a ready texture and the entry is held.
    bool MaskReady() const;
    void ReleaseMask();
    bool IsOnScreen(const CZorvDrawState& state) const;
    // The point in the parent's layout space lies on the box, edges included.
    bool HitTest(float px, float py) const;
    // The screen point in part space; false (out untouched) when the screen transform has no inverse.
    bool ScreenToLocal(qvV2* out, const qvV2& screen) const;
    // The five points of an outline of a width x height box through the transform.
    static void BuildOutline(const qvM23& transform, float width, float height, qvV2 points[5]);
    static void DrawOutline(const qvM23& transform, std::uint32_t colour, float width, float height);
    // The listing through the script's "print", one call per line; the stack must hold nothing else.
    void ListToLua(IStack& stack);
    // The geometry line of the listing.
    std::string FormatGeometry() const;
    const char* GetBlendModeName() const { return qv_ZorvBlend_GetName(GetBlendMode()); }

    // ---- Fields ----
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    float GetOriginX() const { return m_originX; }
    float GetOriginY() const { return m_originY; }
    float GetPartOriginX() const { return m_partOriginX; }
    float GetPartOriginY() const { return m_partOriginY; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetSkewX() const { return m_skewX; }
    float GetSkewY() const { return m_skewY; }
    float GetRotation() const { return m_rotation; }
    std::uint32_t GetColour() const { return m_colour; }
    float GetRed() const { return m_red; }
    float GetGreen() const { return m_green; }
    float GetBlue() const { return m_blue; }
    float GetAlpha() const { return m_alpha; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsDebug() const { return m_debug; }
    void SetDebug(bool debug) { m_debug = debug; }
    bool IsDetached() const { return m_detached; }
    void SetDetached(bool detached) { m_detached = detached; }
    bool GetAutoScale() const { return m_autoScale; }
    void SetAutoScale(bool on) { m_autoScale = on; }
    bool GetScreenAnchorRelative() const { return m_screenAnchorRelative; }
    void SetScreenAnchorRelative(bool on) { m_screenAnchorRelative = on; }
    bool IsPositionLocked() const { return m_positionLocked; }
    bool IsRotationLocked() const { return m_rotationLocked; }
    bool IsSizeLocked() const { return m_sizeLocked; }
    void LockPosition(bool on) { m_positionLocked = on; }
    void LockRotation(bool on) { m_rotationLocked = on; }
    void LockSize(bool on) { m_sizeLocked = on; }
    std::uint32_t GetAnchor() const { return m_anchor; }
    CZorvMenuItemPart* GetAnchorPart() const { return m_anchorPart; }
    std::uint32_t GetRegistration() const { return m_registration; }
    std::uint32_t GetOrigination() const { return m_origination; }
    std::uint32_t GetPartId() const { return m_partId; }
    void SetPartId(std::uint32_t id) { m_partId = id; }
    std::int32_t GetSerial() const { return m_serial; }
    std::int32_t GetPixelShader() const { return m_pixelShader; }
    void SetPixelShader(std::int32_t shader) { m_pixelShader = shader; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    bool HasFlag(std::uint32_t mask) const { return (m_flags & mask) != 0; }
    bool IsSizeSet() const { return m_sizeSet; }
    void SetSizeSet(bool on) { m_sizeSet = on; }
    bool IsResizePending() const { return m_resizePending; }
    bool GetAutoWidth() const { return m_autoWidth; }
    bool GetAutoHeight() const { return m_autoHeight; }
    void SetAutoWidth(bool on) { m_autoWidth = on; }
    void SetAutoHeight(bool on) { m_autoHeight = on; }
    float GetMaxWidth() const { return m_maxWidth; }
    float GetMaxHeight() const { return m_maxHeight; }
    void SetMaxSize(float width, float height) {
        m_maxWidth = width;
        m_maxHeight = height;
    }
    const CZorvDrawState& GetDrawState() const { return m_drawState; }
    CZorvDrawState& GetDrawState() { return m_drawState; }
    // The box in the parent's space.
    float BoxLeft() const { return m_x - m_originX; }
    float BoxRight() const { return m_x + m_width - m_originX; }
    float BoxTop() const { return m_y - m_originY; }
    float BoxBottom() const { return m_y + m_height - m_originY; }

    // Fields the script methods animate by address.
    float* ScaleXField() { return &m_scaleX; }
    float* XField() { return &m_x; }
    float* WidthField() { return &m_width; }
    float* RotationField() { return &m_rotation; }
    float* RedField() { return &m_red; }
    float* AlphaField() { return &m_alpha; }
    float* SkewXField() { return &m_skewX; }
    float* YField() { return &m_y; }
    float* HeightField() { return &m_height; }
    float* ScaleYField() { return &m_scaleY; }
    float* SkewYField() { return &m_skewY; }
    float* GreenField() { return &m_green; }
    float* BlueField() { return &m_blue; }

protected:
    // The part's own state, composed by Render.
    CZorvDrawState m_drawState;

private:
    // The list of this sub-tree that holds the part directly, or null; changes nothing.
    std::vector<CZorvMenuItemPart*>* FindHolder(const CZorvMenuItemPart* part);
    void Link(CZorvMenuItemPart* part);
    void ClearAnchorLinks();
    bool SetScaleField(float* field, float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetChannel(float* field, float value, std::uint32_t durationMs, std::uint32_t transition);

    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_partOriginX = 0.0f;
    float m_partOriginY = 0.0f;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = kDefaultSize;
    float m_height = kDefaultSize;
    float m_skewX = 0.0f;
    float m_skewY = 0.0f;
    float m_rotation = 0.0f;
    std::int32_t m_blendMode = kQvZorvBlendNone;
    bool m_resizePending = false;
    CZorvMenuItemPart* m_anchorPart = nullptr;            // not owned
    CZorvImageEntry* m_mask = nullptr;                    // one reference of the menu image list's entry
    // The mask pass in progress (between BeginMask and EndMask, under the graphics lock): the target
    // taken, with its compositor, and the state the part had before it drew into that target.
    qvImage* m_maskTarget = nullptr;
    QV::Compositor* m_maskCompositor = nullptr;
    CZorvDrawState m_maskOuterState;
    std::vector<CZorvMenuItemPart*> m_anchoredHere;       // parts whose anchor part this is (not owned)
    std::uint32_t m_colour = 0xFFFFFFFFu;
    // Channels and alpha, 0..255, as set and animated; m_colour follows them. Kept together so that
    // one range covers the three colour channels.
    float m_red = 255.0f;
    float m_green = 255.0f;
    float m_blue = 255.0f;
    float m_alpha = 255.0f;
    bool m_visible = true;
    bool m_debug = false;
    bool m_detached = false;
    bool m_autoScale = true;
    bool m_screenAnchorRelative = false;
    bool m_positionLocked = false;
    bool m_rotationLocked = false;
    bool m_sizeLocked = false;
    std::uint32_t m_anchor = kAnchorNone;
    std::uint32_t m_registration = 0;
    std::uint32_t m_origination = 0;
    std::uint32_t m_partId;
    std::int32_t m_serial;
    std::int32_t m_pixelShader = 0;
    bool m_autoWidth = false;
    bool m_autoHeight = false;
    float m_maxWidth = -1.0f;
    float m_maxHeight = -1.0f;
    std::vector<CZorvMenuItemPart*> m_subParts;  // owned, drawing order
    bool m_sizeSet = false;
    std::uint32_t m_flags = 0;
};
