// CZorvMIPTextGraphic: the part that holds a text with a font name, a size and an alignment and stands for
// it with an image of its own, drawn the way the graphic part draws its image (crop, UV rectangle, turns
// about x and y, an optional mask). "QV_ZorvMIPTextGraphic" to scripts.
//
// Every new text or alignment gives the part a new, empty text image; nothing renders the text into it
// yet, so an image without a size draws nothing (the draw never waits for one).
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

struct qvImage;

class CZorvMIPTextGraphic : public QV::CLuaClass<CZorvMIPTextGraphic>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPTextGraphic";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPTextGraphic> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPTextGraphic();
    ~CZorvMIPTextGraphic() override;

    // ---- Part operations ----
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Draw(const CZorvDrawState& state) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // A copy of the text (a text held elsewhere is copied too, so it may go); then a new text image.
    void SetText(const std::u16string& text);
    void SetTextAlignment(std::int32_t alignment);
    // A name with '*' preloads its images and sets no mask; any other name becomes the mask.
    void SetTextMask(const char* name);
    // The quad the part would queue; false when it draws nothing (no text image, one without a size, a
    // mask not ready, a turn that leaves no quad). Marks the mask used this frame.
    bool BuildTextQuad(const CZorvDrawState& state, CZorvGraphicQuad& out);

    // ---- Fields ----
    bool HasText() const { return m_hasText; }
    const std::u16string& GetText() const { return m_text; }
    const std::u16string& GetFontName() const { return m_fontName; }
    float GetFontSize() const { return m_fontSize; }
    std::int32_t GetTextAlignment() const { return m_alignment; }
    qvImage* GetTextImage() const { return m_textImage; }
    CZorvImageEntry* GetTextMask() const { return m_mask; }

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the part's own.
    int set_text(IStack& stack);
    int get_text(IStack& stack);
    int set_font(IStack& stack);
    int get_font(IStack& stack);
    int set_font_size(IStack& stack);
    int set_text_alignment(IStack& stack);
    int set_mask(IStack& stack);
    int set_crop(IStack& stack);
    int get_crop(IStack& stack);
    int is_cropping(IStack& stack);
    int set_uv(IStack& stack);
    int get_uv(IStack& stack);
    int is_uv_changing(IStack& stack);
    int set_rotation_x(IStack& stack);
    int set_rotation_y(IStack& stack);

private:
    // Releases the text image and, with a text, allocates a new empty one.
    void ReplaceTextImage();

    std::u16string m_text;
    bool m_hasText = false;
    std::int32_t m_alignment = 0;
    std::u16string m_fontName;
    float m_fontSize = 0.0f;
    float m_uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_crop[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    qvImage* m_textImage = nullptr;  // one reference
    CZorvImageEntry* m_mask = nullptr;  // one reference
    float m_rotationX = 0.0f;
    float m_rotationY = 0.0f;
};
