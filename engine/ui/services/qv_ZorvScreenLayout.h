// CZorvScreenLayout: how one screen maps the authored (layout) coordinates of menus to its pixels. It
// holds eighteen named 2D transforms, the safe border and the colour substitutions of that screen.
//
// Transforms are qvM23 on row vectors: (x, y) -> (x·a + y·c + tx, x·b + y·d + ty), stored as rows
// (a, b), (c, d), (tx, ty); "M then N" is M·N.
//
//   index  name                 after a refresh
//   0, 1   none / identity      identity
//   2, 3   isomorphic, inverse  authored units to pixels (scale, origin, centring) and back
//   4      anamorphic           identity
//   5, 6   translation, inverse by the origin
//   7, 8   scale, inverse       the scale part of 2
//   9..17  anchors              translations to the nine safe-border anchor points (also the part
//                               anchor values top_left 9 .. bottom_right 17)
//
// On screens wider than the authored aspect the anchor columns are pillarboxed: they lie inside the
// authored aspect's width, centred; rows span the full height. The display's aspect factor k corrects
// for non-square pixels (the horizontal scale is s / k).
//
// The layouts of all screens form one process-wide vector that the menu system sizes (one per screen)
// and that parts reach through their drawing state.
//
// Threads: the thread that runs the menu passes only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CZorvDisplayInfo;

// A screen's render area as the layout sees it: its size in pixels and the aspect value it reports.
struct CZorvViewport {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float aspect = 0.0f;
};

// The four safe-border fractions: left and right of the fitted width, top and bottom of the height.
struct CZorvSafeBorder {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// The safe border in pixels.
struct CZorvSafeRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class CZorvScreenLayout {
public:
    static constexpr std::uint32_t kTransformCount = 18;
    enum Transform : std::uint32_t {
        kNone = 0,
        kIdentity = 1,
        kIsomorphic = 2,
        kInverseIsomorphic = 3,
        kAnamorphic = 4,
        kTranslation = 5,
        kInverseTranslation = 6,
        kScale = 7,
        kInverseScale = 8,
        kTopLeft = 9,
        kTop = 10,
        kTopRight = 11,
        kLeft = 12,
        kCentre = 13,
        kRight = 14,
        kBottomLeft = 15,
        kBottom = 16,
        kBottomRight = 17,
    };

    CZorvScreenLayout();

    // Autoscale from the display record (when one exists), origin (0, 0), the platform's safe border
    // defaults, every transform the identity and no substitutions.
    void Init();
    // True when the viewport size or aspect differs from the display record's (which then takes the new
    // values), or this layout's origin, autoscale flag or authored resolution differs from what is given or
    // recorded (a boot script may set the authored resolution after the first frames were laid out).
    // Always true on the first check (the display's visible size starts at 0). False without a display
    // record.
    bool NeedsRefresh(const std::array<float, 2>& origin, const CZorvViewport& viewport);
    // Recomputes every transform for the viewport. Without autoscale the origin becomes the screen
    // centre and is written back into origin. Nothing without a display record.
    void Refresh(std::array<float, 2>& origin, const CZorvViewport& viewport, bool fitWidth, bool fitHeight);
    // The nine anchor translations from the safe border; kept as they are while the size is 0 (a
    // minimised window), which has no sensible anchor.
    void RefreshAnchors();

    void SetSafeBorder(float left, float top, float right, float bottom);
    void SetSafeBorderAll(float border);
    void SetSafeBorderRect(const CZorvSafeBorder& border);
    CZorvSafeBorder GetSafeBorder() const { return m_safeBorder; }
    // The border in pixels: left and right of the fitted width plus the pillar offset, top and bottom of
    // the height.
    CZorvSafeRect GetSafeRect() const;

    // Stores the replacement under the colour with its alpha forced to 0xFF.
    void SetSubstituteColour(std::uint32_t colour, std::uint32_t replacement);
    // The replacement's RGB with the colour's own alpha when a substitution exists; else the colour.
    std::uint32_t SubstituteColour(std::uint32_t colour) const;
    const std::map<std::uint32_t, std::uint32_t>& GetSubstitutions() const { return m_substitutions; }

    // The transform's name padded to 23 characters; "UNKNOWN!" for any other index.
    static const char* GetTransformName(std::uint32_t index);

    // The transform of the index (the identity for one out of range).
    const qvM23& GetTransform(std::uint32_t index) const;
    bool GetAutoscale() const { return m_autoscale; }
    std::array<float, 2> GetOrigin() const { return {m_originX, m_originY}; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }

private:
    // The fitted width and pillar offset of the anchors for an integer screen size.
    void Fitting(std::int32_t width, std::int32_t height, std::int32_t* fitted, std::int32_t* offset) const;

    bool m_autoscale = true;
    float m_authoredWidth = 0.0f;  // the display's authored resolution at the last refresh
    float m_authoredHeight = 0.0f;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;
    std::array<qvM23, kTransformCount> m_transforms{};
    std::map<std::uint32_t, std::uint32_t> m_substitutions;
    CZorvSafeBorder m_safeBorder;
};

// ---- The process-wide layout vector ------------------------------------------------------------------

// Makes count layouts, each initialised; any earlier ones are dropped.
void qv_ZorvLayouts_Create(std::uint32_t count);
// Drops every layout.
void qv_ZorvLayouts_Clear();
std::uint32_t qv_ZorvLayouts_Count();
// The layout of a screen; null for one at or above the count.
CZorvScreenLayout* qv_ZorvLayouts_Get(std::uint32_t screen);

// The safe border fraction a platform code starts with; false for a code that keeps the values as they
// are (codes outside 0..7).
bool qv_ZorvLayout_DefaultSafeBorder(std::int32_t platformCode, float* border);
