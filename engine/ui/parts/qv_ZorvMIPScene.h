// CZorvMIPScene: a menu part that shows a small 3D scene, a model with its own lights seen through its
// own camera, rendered each frame into a render target borrowed from the renderer's pool and drawn as the
// part's quad. Every scene owns a private world "zorv_model_world_" + its part id, so scenes in one menu
// never share models or lights. "QV_ZorvMIPScene" to scripts (create_scene).
//
// The lump tree of a scene:
//
//   world root
//     mipModelTransformLump   rotation X, Y, Z and the accumulated spin
//       the model             owned (loaded or copied) or borrowed from a script
//   camera                    world absolute; orbits the look-at point
//   lights                    owned hierarchies, in the world's light list while lit
//
// Animation records (hierarchy and character) belong to the model they were loaded for: they go with it.
// The part keeps itself marked for update while an orbit, a spin or a character animation runs.
//
// Threads: the thread that updates and draws the menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

struct qvAnimation;
struct qvHierarchyAnim;
struct qvHierarchyAnimInstance;
namespace QV {
class Compositor;
class Lump;
class Material;
class Viewport;
class World;
}  // namespace QV

class CZorvMIPScene : public QV::CLuaClass<CZorvMIPScene>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPScene";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPScene> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    static constexpr const char* kWorldPrefix = "zorv_model_world_";
    static constexpr std::int32_t kRenderOrder = 200;

    // Character animation modes.
    enum CaMode : std::int32_t { kCaStopped = 0, kCaOnce = 1, kCaLoop = 2, kCaCount = 3, kCaHold = 4 };
    struct CharacterAnimation {
        std::int32_t state = 0;
        qvAnimation* animation = nullptr;  // owned
        float speed = 1.0f;
        float lengthMs = 0.0f;
        float currentTime = 0.0f;  // seconds
        float elapsedMs = 0.0f;
        std::int32_t count = 0;
        std::int32_t mode = kCaStopped;
        float positionMs = 0.0f;
    };
    struct HierarchyAnimation {
        qvHierarchyAnim* animation = nullptr;          // owned
        qvHierarchyAnimInstance* instance = nullptr;   // owned, posing the model
    };

    CZorvMIPScene();
    ~CZorvMIPScene() override;

    // ---- Part operations ----
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    bool HandlePointer(float, float, CZorvInput*) override { return false; }
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;
    // Advances the first character animation by dt ms and poses the model.
    virtual void UpdateCharacterAnimation(float dtMs);

    // ---- Operations ----
    // Clears the model, then loads the hierarchy of the name cut at its first "."; false on failure.
    bool SetModelByName(const char* name);
    // Clears the model, then shows a centred copy of the lump (copy) or the lump itself; null: no model.
    void SetLump(QV::Lump* lump, bool copy);
    void ClearModel();
    // The render size of the viewport for the layout's scale.
    void RenderSize(const CZorvDrawState& state, std::uint32_t* width, std::uint32_t* height) const;
    // Where the camera goes this frame, and the projection; advances the orbit by dt ms.
    void UpdateCamera(float dtMs);
    // The transform lump's matrix from the rotation and spin; advances the spin by dt ms.
    void UpdateModelTransform(float dtMs);
    // Starts a spin of degrees per second about the axis through the pivot for the seconds (negative:
    // for ever), one frame's step being the frame delta of the moment.
    void SetSpin(const qvV3& axis, const qvV3& pivot, float degreesPerSecond, std::int32_t seconds);
    void SetCameraSpin(float degreesPerSecond, std::int32_t durationMs);
    void ResetCameraSpin();
    // Game code's setters and queries, as the script methods of the same meaning: the viewport size, the
    // model's rotations about X, Y and Z and the camera's field of view and position (at once or by a
    // transition), the hierarchy animations by their number from 1 (play at a rate, looped or once; pause;
    // back to the start), and the size of the world's bounding box.
    void SetViewportSize(std::int32_t width, std::int32_t height);
    void SetRotationX(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetRotationY(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetRotationZ(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetCameraFov(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetCameraPosition(const qvV3& position, std::uint32_t durationMs, std::uint32_t transition);
    void PlayHierarchyAnimation(std::int32_t index, float rate, bool looped);
    void PauseHierarchyAnimation(std::int32_t index);
    void ResetHierarchyAnimation(std::int32_t index);
    qvV3 GetWorldExtent() const;

    // ---- Fields ----
    QV::World* GetWorld() const { return m_world; }
    const std::string& GetWorldName() const { return m_worldName; }
    QV::Lump* GetModel() const { return m_model; }
    bool OwnsModel() const { return m_ownsModel; }
    QV::Lump* GetTransformLump() const { return m_transform; }
    QV::Lump* GetCameraLump() const { return m_camera; }
    QV::Viewport* GetViewport() const { return m_viewport.get(); }
    CZorv3DLights& GetLights() { return *m_lights; }
    std::uint32_t GetAmbient() const { return m_ambient; }
    float GetFov() const { return m_fov; }
    bool IsOrthographic() const { return m_orthographic; }
    float GetCameraSpinAngle() const { return m_cameraSpinAngle; }
    bool IsSpinning() const;
    const qvM34& GetSpinAccumulated() const { return m_spinAccumulated; }
    std::int32_t GetViewportWidth() const { return m_viewportSize[0]; }
    std::int32_t GetViewportHeight() const { return m_viewportSize[1]; }
    const std::vector<CharacterAnimation>& GetCharacterAnimations() const { return m_characterAnimations; }
    const std::vector<HierarchyAnimation>& GetHierarchyAnimations() const { return m_hierarchyAnimations; }
    const std::vector<QV::Material*>& GetShaderMaterials() const { return m_shaderMaterials; }
    const float* GetShaderValue() const { return m_shaderValue; }
    // The compositor whose pool the scene draws from (the renderer's; tests may give their own).
    void SetCompositor(QV::Compositor* compositor) { m_compositor = compositor; }
    // What the last Draw did with its render target.
    Zorv3DDraw GetLastDraw() const { return m_lastDraw; }

    static void Register(lua_State* L);

    // Script methods of the scene's own.
    int set_model(IStack& stack);
    int load_rba(IStack& stack);
    int set_lump(IStack& stack);
    int set_lit(IStack& stack);
    int set_light(IStack& stack);
    int clear_model(IStack& stack);
    int clear_light(IStack& stack);
    int get_bounds_midpoint(IStack& stack);
    int load_ca(IStack& stack);
    int play_ca(IStack& stack);
    int reset_ca(IStack& stack);
    int set_ca_speed(IStack& stack);
    int get_ca_length(IStack& stack);
    int set_ca_position(IStack& stack);
    int play_rba(IStack& stack);
    int play_rba_looped(IStack& stack);
    int advance_rba(IStack& stack);
    int advance_rba_looped(IStack& stack);
    int pause_rba(IStack& stack);
    int reset_rba(IStack& stack);
    int set_rotation(IStack& stack);
    int get_rotation(IStack& stack);
    int set_spin(IStack& stack);
    int reset_spin(IStack& stack);
    int rotateX(IStack& stack);
    int rotateY(IStack& stack);
    int rotateZ(IStack& stack);
    int is_rotating(IStack& stack);
    int set_camera_fov(IStack& stack);
    int set_camera_pos(IStack& stack);
    int set_camera_up(IStack& stack);
    int set_camera_spin(IStack& stack);
    int reset_camera_spin(IStack& stack);
    int set_camera_lookat(IStack& stack);
    int set_viewport_size(IStack& stack);
    int set_shader_material(IStack& stack);
    int set_shader_value(IStack& stack);
    int set_viewport_ambient(IStack& stack);
    int set_viewport_ambient_rgb(IStack& stack);
    int load_sh(IStack& stack);
    int set_sh_from_world(IStack& stack);
    int set_sh_scale(IStack& stack);
    int get_lump(IStack& stack);
    int set_texture(IStack& stack);
    int set_diffusetwo_texture(IStack& stack);
    int set_orthographic(IStack& stack);
    int set_orthographic_scale(IStack& stack);
    int post_effect_script(IStack& stack);
    int do_nothing(IStack& stack);

private:
    void SetUp();
    void AttachModel();
    void DropAnimations();
    void SetTextureSlot(IStack& stack, std::int32_t slot);
    CharacterAnimation* FindCharacterAnimation(std::int32_t index);
    HierarchyAnimation* FindHierarchyAnimation(std::int32_t index);
    void PlayHierarchyAnimationArgs(IStack& stack, bool looped);
    void AdvanceHierarchyAnimation(IStack& stack, bool looped);
    // Marks the part while time-based work runs (its update would otherwise stop with its transitions).
    void KeepMarked();

    QV::World* m_world = nullptr;                     // owned (destroyed by name registry call)
    std::unique_ptr<CZorv3DLights> m_lights;
    std::unique_ptr<QV::Viewport> m_viewport;
    QV::Compositor* m_compositor = nullptr;           // not owned; null: the renderer's
    Zorv3DDraw m_lastDraw = Zorv3DDraw::kNothing;
    QV::Lump* m_model = nullptr;                      // owned when m_ownsModel
    QV::Lump* m_transform = nullptr;                  // owned
    QV::Lump* m_camera = nullptr;                     // owned
    bool m_ownsModel = false;
    bool m_setUp = false;
    std::string m_worldName;
    float m_rotation[3] = {0.0f, 0.0f, 0.0f};        // degrees about X, Y, Z; animated
    qvM34 m_spinStep{};
    qvM34 m_spinAccumulated{};
    std::int32_t m_spinLeftMs = 0;
    bool m_spinForever = false;
    float m_cameraSpinAngle = 0.0f;
    float m_cameraSpinSpeed = 0.0f;                   // degrees per ms
    std::int32_t m_cameraSpinLeftMs = 0;
    bool m_cameraSpinForever = false;
    float m_fov = 15.0f;                              // animated
    float m_cameraPosition[3] = {0.0f, 0.0f, -5.0f}; // animated
    qvV3 m_cameraUp{0.0f, 1.0f, 0.0f};
    qvV3 m_cameraLookAt{0.0f, 0.0f, 0.0f};
    std::int32_t m_viewportSize[2] = {64, 64};
    std::vector<HierarchyAnimation> m_hierarchyAnimations;
    std::vector<CharacterAnimation> m_characterAnimations;
    float m_shaderValue[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // animated
    std::vector<QV::Material*> m_shaderMaterials;     // one reference each
    std::uint32_t m_ambient = 0xFFFFFFFFu;
    bool m_orthographic = false;
    float m_orthographicScale[2] = {1.0f, 1.0f};
};
