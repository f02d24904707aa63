// CZorvMIPPoly and CZorvMIPPolyShape: outlines and filled shapes from points in the part's local space.
//
// The poly line draws an open line through its points, or a triangle or box outline, in 2D lines; the
// poly shape fills a triangle, a box or (with an image) a textured triangle strip. Both can draw their
// triangle and box from a poly width and height instead of points; those corners contain the part's
// position and are then placed by the part's transform, so they sit at the position once more.
// "QV_ZorvMIPPoly" and "QV_ZorvMIPPolyShape" to scripts.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

struct CZorvImageEntry;

// The shape settings both kinds share.
struct CZorvPolyShapeSettings {
    std::uint32_t valueCount = 0;  // coordinates in use, two per point
    bool triangle = false;
    bool box = false;
    float polyWidth = 0.0f;   // animated
    float polyHeight = 0.0f;  // animated
    std::vector<qvV2> points;
};

class CZorvMIPPoly : public QV::CLuaClass<CZorvMIPPoly>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPPoly";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPPoly> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPPoly() = default;
    ~CZorvMIPPoly() override = default;

    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Poly line 2D"; }
    void PushToLua(IStack& stack) override;

    CZorvPolyShapeSettings& Settings() { return m_shape; }

    static void Register(lua_State* L);

    int set_poly(IStack& stack);
    int set_numPoints(IStack& stack);
    int set_poly_width(IStack& stack);
    int set_poly_height(IStack& stack);
    int set_tri(IStack& stack);
    int set_box(IStack& stack);

private:
    CZorvPolyShapeSettings m_shape;
    // The transformed line end points: two per line, six for a triangle.
    std::vector<qvV2> m_linePoints;
};

class CZorvMIPPolyShape : public QV::CLuaClass<CZorvMIPPolyShape>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPPolyShape";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPPolyShape> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPPolyShape() = default;
    ~CZorvMIPPolyShape() override;

    void Draw(const CZorvDrawState& state) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Poly shape 2D"; }
    void PushToLua(IStack& stack) override;

    CZorvPolyShapeSettings& Settings() { return m_shape; }
    void SetTextureCoordinates(std::vector<qvV2> uvs) { m_uvs = std::move(uvs); }
    bool GetDebugPoly() const { return m_debugPoly; }
    CZorvImageEntry* GetImage() const { return m_image; }

    static void Register(lua_State* L);

    int set_image(IStack& stack);
    int set_poly(IStack& stack);
    int set_numPoints(IStack& stack);
    int set_poly_width(IStack& stack);
    int set_poly_height(IStack& stack);
    int set_tri(IStack& stack);
    int set_box(IStack& stack);
    int set_uv(IStack& stack);
    int set_debug_poly(IStack& stack);

private:
    // The i-th texture coordinate, (0, 0) beyond those given.
    qvV2 UV(std::size_t i) const { return i < m_uvs.size() ? m_uvs[i] : qvV2{0.0f, 0.0f}; }

    CZorvPolyShapeSettings m_shape;
    std::vector<qvV2> m_uvs;
    std::vector<qvV2> m_screenPoints;
    bool m_debugPoly = false;
    CZorvImageEntry* m_image = nullptr;  // one reference
};
