// CZorvMIPFrame: the part that draws a scalable frame from one image cut in nine: corners that keep their
// pixel size, edges stretched along one axis, a centre stretched along both. The cut is given by the
// left and top borders and the centre size in image pixels (set_tile_size). "QV_ZorvMIPFrame" to
// scripts.
//
// Drawing is split in two: BuildFrameGrid computes the 4 x 4 grid, Draw queues it as one grid mesh.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

class qvImage;

// The grid a frame queues: 16 points row by row from the top (index row x 4 + column), on screen (or
// on the offscreen target), their texture coordinates and colours, the blend mode handed to the 2D
// drawing and the images.
struct CZorvFrameGrid {
    qvV2 points[16]{};
    qvV2 uvs[16]{};
    std::uint32_t colours[16]{};
    std::uint32_t blend = 0;
    qvImage* image = nullptr;
    qvImage* effectImage = nullptr;
    qvImage* target = nullptr;  // the mask pass's offscreen target, or null for the list's
};

class CZorvMIPFrame : public QV::CLuaClass<CZorvMIPFrame>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPFrame";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPFrame> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The pixel shader whose vertex colours carry the screen position instead of the draw colour.
    static constexpr std::int32_t kPositionShader = 23;

    CZorvMIPFrame();
    ~CZorvMIPFrame() override;

    // ---- Part operations ----
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Draw(const CZorvDrawState& state) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // The fill image by name (a pattern preloads and leaves it empty); true when the slot is filled.
    bool SetFill(const char* name);
    bool SetEffectFill(const char* name);
    // 1 value: both borders, the centre the rest of the image; 2 values: left and top border, the centre
    // likewise; 4 values: left, top, centre width, centre height. Any other count changes nothing. A centre
    // that is the rest of the image follows the fill image's size whenever it is ready (0 until then).
    void SetTileSize(const float* values, int count);
    // The splits from the borders (and a centre left to the image, from its size) while the fill image
    // is ready, else 0, 0, 1, 1.
    void RecomputeSplits();

    // The grid the part would queue with this draw state and display width; false when it draws nothing
    // (a fill image that is not ready). Marks its images used this frame.
    bool BuildFrameGrid(const CZorvDrawState& state, float displayWidth, CZorvFrameGrid& out);

    // ---- Fields ----
    float GetLeftBorder() const { return m_leftBorder; }
    float GetTopBorder() const { return m_topBorder; }
    float GetCentreWidth() const { return m_centreWidth; }
    float GetCentreHeight() const { return m_centreHeight; }
    const float* GetColumnSplits() const { return m_columnSplits; }
    const float* GetRowSplits() const { return m_rowSplits; }
    CZorvImageEntry* GetFill() const { return m_fill; }

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the frame's own.
    int set_fill(IStack& stack);
    int set_effect_fill(IStack& stack);
    int set_tile_size(IStack& stack);
    int get_tile_size(IStack& stack);
    int get_image_size(IStack& stack);
    int set_uv(IStack& stack);
    int set_kill_glow(IStack& stack);
    int get_kill_glow(IStack& stack);

private:
    float m_centreWidth = 0.0f;
    float m_centreHeight = 0.0f;
    float m_leftBorder = 0.0f;
    float m_topBorder = 0.0f;
    bool m_centreFromImage = false;  // the centre is what the borders leave of the fill image
    float m_imageSize[2] = {10.0f, 10.0f};
    float m_columnSplits[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_rowSplits[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    CZorvImageEntry* m_fill = nullptr;        // one reference
    CZorvImageEntry* m_effectFill = nullptr;  // one reference
};
