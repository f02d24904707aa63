// CZorvMIPBar and CZorvMIPCircle: thick, optionally textured lines drawn with the 2D bar strip.
//
// The bar runs along a list of points in its local space (a progress bar, a gauge track, a route line),
// filled from its first point to a fraction of its length, and sizes itself to the points' box so that
// it can be placed like any other part. The circle draws an arc of a polygon that approximates a circle
// round its local origin, always fully filled; angles run from the local -y direction towards -x, so 90
// is to the left. "QV_ZorvMIPBar" and "QV_ZorvMIPCircle" to scripts.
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

// What a bar and a circle draw their line with.
struct CZorvBarLook {
    float barWidth = 0.0f;  // animated; 0 takes the texture's height
    std::int32_t fillWidth = 0;
    std::int32_t startCap = 0;
    std::int32_t endCap = 0;
    float barSkew = 0.0f;  // animated
};

class CZorvMIPBar : public QV::CLuaClass<CZorvMIPBar>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPBar";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPBar> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPBar() = default;
    ~CZorvMIPBar() override;

    // Sizes the part to the box of the points in use and places its box on them.
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Bar"; }
    void PushToLua(IStack& stack) override;

    void SetPoints(std::vector<qvV2> points);
    // Twice the number of points to draw.
    void SetValueCount(std::uint32_t count);
    void SetFillAmount(float amount, std::uint32_t durationMs, std::uint32_t transition);
    void SetBarWidth(float width, std::uint32_t durationMs, std::uint32_t transition);
    CZorvBarLook& Look() { return m_look; }
    float GetFillAmount() const { return m_fillAmount; }
    CZorvImageEntry* GetImage() const { return m_image; }

    static void Register(lua_State* L);

    int set_image(IStack& stack);
    int set_bar(IStack& stack);
    int set_point(IStack& stack);
    int get_point(IStack& stack);
    int set_point_x(IStack& stack);
    int get_point_x(IStack& stack);
    int set_point_y(IStack& stack);
    int get_point_y(IStack& stack);
    int set_bar_width(IStack& stack);
    int set_fill_width(IStack& stack);
    int set_fill_amount(IStack& stack);
    int set_numPoints(IStack& stack);
    int set_start_cap(IStack& stack);
    int set_end_cap(IStack& stack);
    int set_bar_skew(IStack& stack);

private:
    std::uint32_t m_valueCount = 0;
    std::vector<qvV2> m_points;
    std::vector<qvV2> m_screenPoints;
    CZorvBarLook m_look;
    float m_fillAmount = 0.0f;  // animated
    CZorvImageEntry* m_image = nullptr;  // one reference
};

class CZorvMIPCircle : public QV::CLuaClass<CZorvMIPCircle>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPCircle";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPCircle> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The most corners a circle may have.
    static constexpr std::uint32_t kMaxPoints = 4096;
    // Just under a full turn, so that the default ring's caps meet at the top.
    static constexpr float kDefaultEndAngle = 359.99991f;

    CZorvMIPCircle() = default;
    ~CZorvMIPCircle() override;

    void Draw(const CZorvDrawState& state) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Circle"; }
    void PushToLua(IStack& stack) override;

    // The arc's points in local space, from the start angle to the end angle.
    void BuildArc(std::vector<qvV2>& out);
    void SetAngles(float start, float end) {
        m_startAngle = start;
        m_endAngle = end;
    }
    void SetRadius(float radius);
    void SetPointCount(std::uint32_t count);
    CZorvBarLook& Look() { return m_look; }

    static void Register(lua_State* L);

    int set_image(IStack& stack);
    int set_bar_width(IStack& stack);
    int set_fill_width(IStack& stack);
    int set_start_angle(IStack& stack);
    int set_end_angle(IStack& stack);
    int set_num_points(IStack& stack);
    int set_radius(IStack& stack);
    int set_start_cap(IStack& stack);
    int set_end_cap(IStack& stack);
    int set_bar_skew(IStack& stack);
    int set_mask_async(IStack& stack);

private:
    void RebuildTable();
    qvV2 PointAt(float degrees) const;

    float m_startAngle = 0.0f;
    float m_endAngle = kDefaultEndAngle;
    std::uint32_t m_pointCount = 16;
    float m_radius = 1.0f;
    bool m_rebuild = true;
    std::vector<qvV2> m_table;
    std::vector<qvV2> m_arc;
    CZorvBarLook m_look;
    CZorvImageEntry* m_image = nullptr;  // one reference
};
