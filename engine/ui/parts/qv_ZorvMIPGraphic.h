// CZorvMIPGraphic: the part that shows an image of the menu image list in its box, or a plain rectangle
// in its colour without one. It may show part of the image (a crop rectangle in fractions of the box, a
// UV rectangle in texture coordinates), mirror it and turn it about its horizontal and vertical axes in
// perspective. "QV_ZorvMIPGraphic" to scripts.
//
// Images set by name send "image_load" once, in the first event walk after the texture is ready, and then
// size the part to the image unless a size was set since.
//
// Drawing is split in two: BuildGraphicQuad computes the quad (the part of the work worth testing), Draw
// queues it as one 2D quad.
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

// One quad as the graphic queues it: corners top-left, top-right, bottom-left, bottom-right on screen
// (or on the offscreen target), their texture coordinates (the same for both coordinate sets), the
// colour, the blend mode handed to the 2D drawing and the images.
struct CZorvGraphicQuad {
    qvV2 points[4]{};
    qvV2 uvs[4]{};
    std::uint32_t colour = 0;
    std::uint32_t blend = 0;
    qvImage* image = nullptr;
    qvImage* effectImage = nullptr;
    qvImage* target = nullptr;  // the mask pass's offscreen target, or null for the list's
};

// The quad of an image over a box of width x height in part space, as the graphic draws it: the crop
// (fractions of the box, limited to it), the UV rectangle, flips, and the turns about x and y in
// perspective about the origin. False when the turn leaves no quad. The points are not yet transformed.
bool qv_ZorvBuildImageQuad(float width, float height, float originX, float originY, const float crop[4], const float uv[4],
                           bool flipX, bool flipY, float rotationX, float rotationY, qvV2 points[4], qvV2 uvs[4]);

class CZorvMIPGraphic : public QV::CLuaClass<CZorvMIPGraphic>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPGraphic";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPGraphic> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // Draw flag bits.
    static constexpr std::uint8_t kFlipX = 1u << 0;
    static constexpr std::uint8_t kFlipY = 1u << 1;
    static constexpr std::uint8_t kFolly = 1u << 2;  // draws nothing of its own; sub-parts still drawn

    // Below this the perspective divisor would flip or blow up the quad: nothing is drawn.
    static constexpr float kMinPerspectiveDivisor = 1e-3f;

    CZorvMIPGraphic();
    ~CZorvMIPGraphic() override;

    // ---- Part operations ----
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Draw(const CZorvDrawState& state) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // Null or "" removes the image. A pattern ('*') preloads its images and shows none. Any other name
    // becomes the image (sized at once when already ready); "image_load" follows once it is ready.
    void SetImageByName(const char* name);
    // The list's entry for the engine image; the part neither resizes nor sends "image_load" again. Null
    // changes nothing.
    void SetImageObject(qvImage* image);
    void SetUV(float uA, float vA, float uB, float vB, std::uint32_t transition, std::uint32_t durationMs);
    void SetCrop(float left, float top, float right, float bottom, std::uint32_t transition, std::uint32_t durationMs);
    void SetRotationX(float degrees, std::uint32_t transition, std::uint32_t durationMs);
    void SetRotationY(float degrees, std::uint32_t transition, std::uint32_t durationMs);
    void SetDrawFlags(bool on, std::uint8_t mask);
    void UnloadImage() { ReleaseSlot(m_image); }

    // The quad the part would queue with this draw state; false when it draws nothing (folly, an image or
    // effect image not ready, a perspective that leaves no quad). Marks its images used this frame.
    bool BuildGraphicQuad(const CZorvDrawState& state, CZorvGraphicQuad& out);

    // ---- Fields ----
    std::uint8_t GetDrawFlags() const { return m_drawFlags; }
    CZorvImageEntry* GetImage() const { return m_image; }

    // The class's method id map (built on first use; Register builds it).
    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the graphic's own.
    int set_image(IStack& stack);
    int set_mask(IStack& stack);
    int unload_image(IStack& stack);
    int unload_mask(IStack& stack);
    int unload(IStack& stack);
    int set_uv(IStack& stack);
    int get_uv(IStack& stack);
    int is_uv_changing(IStack& stack);
    int set_crop(IStack& stack);
    int get_crop(IStack& stack);
    int is_cropping(IStack& stack);
    int set_rotation_x(IStack& stack);
    int set_rotation_y(IStack& stack);
    int set_flip_x(IStack& stack);
    int set_flip_y(IStack& stack);
    int set_as_folly(IStack& stack);

private:
    static void ReleaseSlot(CZorvImageEntry*& slot);

    std::uint8_t m_drawFlags = 0;
    float m_uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_crop[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    CZorvImageEntry* m_image = nullptr;        // one reference
    bool m_loaded = false;
    CZorvImageEntry* m_effectImage = nullptr;  // one reference; nothing sets it yet
    float m_rotationX = 0.0f;
    float m_rotationY = 0.0f;
};
