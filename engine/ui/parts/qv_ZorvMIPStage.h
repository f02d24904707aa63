// CZorvMIPStage: a menu part that gives a menu a small 3D stage: a private world "zorv_stage_" + its part
// id with its own lights and camera, rendered each frame at the part's on-screen size into a render target
// borrowed from the renderer's pool and drawn as the part's quad. The stage holds no model: stage lump
// parts (qv_ZorvMIPStageLump.h) below it in the part tree hang their models under its root lump at the
// place of their 2D boxes. "QV_ZorvMIPStage" to scripts (create_stage).
//
// The contract with the parts drawn inside it: while drawing, the stage writes its root lump and its
// stage transform (its screen transform moved by origin + part origin) into its draw state, which its
// sub-parts' states copy. With the default orthographic camera, whose scale follows set_size, one stage
// unit is one part unit.
//
// Threads: the thread that updates and draws the menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

namespace QV {
class Compositor;
class Lump;
class Viewport;
class World;
}  // namespace QV

class CZorvMIPStage : public QV::CLuaClass<CZorvMIPStage>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPStage";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPStage> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    static constexpr const char* kWorldPrefix = "zorv_stage_";
    static constexpr std::int32_t kRenderOrder = 200;

    CZorvMIPStage();
    ~CZorvMIPStage() override;

    // ---- Part operations ----
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // The part's size (unless locked) and, in every case, the orthographic scale.
    void SetStageSize(float width, float height, std::uint32_t durationMs, std::uint32_t transition);
    // Game code's camera and projection setters, as the script methods of the same meaning.
    void SetCameraFov(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetCameraPosition(const qvV3& position, std::uint32_t durationMs, std::uint32_t transition);
    void SetOrthographic(bool on) { m_orthographic = on; }
    void SetOrthographicScale(float width, float height, std::uint32_t durationMs, std::uint32_t transition);
    // The render size for the layout's scale: the part's whole width and height.
    void RenderSize(const CZorvDrawState& state, std::uint32_t* width, std::uint32_t* height) const;
    // The transform published to the parts inside: the screen transform moved by origin + part origin.
    static qvM23 StageTransform(const qvM23& screen, float ox, float oy);

    // ---- Fields ----
    QV::World* GetWorld() const { return m_world; }
    const std::string& GetWorldName() const { return m_worldName; }
    QV::Lump* GetRootLump() const { return m_root; }
    QV::Lump* GetCameraLump() const { return m_camera; }
    QV::Viewport* GetViewport() const { return m_viewport.get(); }
    CZorv3DLights& GetLights() { return *m_lights; }
    bool IsOrthographic() const { return m_orthographic; }
    const float* GetOrthographicScale() const { return m_orthographicScale; }
    float GetFov() const { return m_fov; }
    std::uint32_t GetAmbient() const { return m_ambient; }
    Zorv3DDraw GetLastDraw() const { return m_lastDraw; }
    // The compositor whose pool the stage draws from (the renderer's; tests may give their own).
    void SetCompositor(QV::Compositor* compositor) { m_compositor = compositor; }

    static void Register(lua_State* L);

    int set_size(IStack& stack);
    int set_lit(IStack& stack);
    int set_light(IStack& stack);
    int clear_light(IStack& stack);
    int set_camera_fov(IStack& stack);
    int set_camera_pos(IStack& stack);
    int set_camera_up(IStack& stack);
    int set_camera_lookat(IStack& stack);
    int set_viewport_ambient(IStack& stack);
    int set_viewport_ambient_rgb(IStack& stack);
    int load_sh(IStack& stack);
    int set_sh_from_world(IStack& stack);
    int set_sh_scale(IStack& stack);
    int set_orthographic(IStack& stack);
    int set_orthographic_scale(IStack& stack);

private:
    void SetUp();
    void UpdateCamera();

    QV::World* m_world = nullptr;  // owned
    std::unique_ptr<CZorv3DLights> m_lights;
    std::unique_ptr<QV::Viewport> m_viewport;
    QV::Compositor* m_compositor = nullptr;  // not owned; null: the renderer's
    Zorv3DDraw m_lastDraw = Zorv3DDraw::kNothing;
    QV::Lump* m_root = nullptr;    // owned
    QV::Lump* m_camera = nullptr;  // owned
    bool m_setUp = false;
    std::string m_worldName;
    float m_fov = 8.0f;                                // animated
    float m_cameraPosition[3] = {0.0f, 0.0f, -16.0f}; // animated
    qvV3 m_cameraUp{0.0f, 1.0f, 0.0f};
    qvV3 m_cameraLookAt{0.0f, 0.0f, 0.0f};
    bool m_orthographic = true;
    float m_orthographicScale[2] = {1.0f, 1.0f};      // animated
    std::uint32_t m_ambient = 0xFFFFFFFFu;
};
