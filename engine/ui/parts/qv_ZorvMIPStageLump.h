// CZorvMIPStageLump: puts one model onto a stage (qv_ZorvMIPStage.h). It is an ordinary 2D part placed
// below a stage in the part tree: each frame it is drawn inside a stage it hangs its root lump under the
// stage's root at the place of its own 2D box, scaled so that the model's box fits the part's box, and
// turned by its own 3D rotation and spin. Outside a stage its model shows nowhere. "QV_ZorvMIPStageLump"
// to scripts (create_stage_lump).
//
//   stage root lump
//     mipStageRoot     placement (drawn frames) times rotation, spin and the part's scale
//       the user lump  the model, centred on its box (owned copy "mipStageUser", or borrowed)
//
// Update keeps the rotation, spin and scale matrix and unlinks the root; Draw stores that matrix times
// the placement and hangs the root again, so a part that is hidden or leaves its stage leaves the stage
// at the next update. The part keeps itself marked while it is on a stage, while a spin runs and when
// its lump changed (a fresh fit scale).
//
// Threads: the thread that updates and draws the menus.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV

class CZorvMIPStageLump : public QV::CLuaClass<CZorvMIPStageLump>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPStageLump";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPStageLump> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The lump flag set on the user hierarchy while it is drawn on a stage.
    static constexpr std::uint32_t kStageDrawnFlag = 0x20;

    CZorvMIPStageLump();
    ~CZorvMIPStageLump() override;

    // ---- Part operations ----
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Operations ----
    // Replaces the user lump by a centred copy of the lump (copy) or by the lump itself; null: none.
    void SetLump(QV::Lump* lump, bool copy);
    void ClearLump();
    // min(width / box width, height / box height); 1 for a flat box.
    void UpdateFitScale();
    // Game code's setters of the model's rotations about X, Y and Z (degrees), as the script methods.
    void SetRotationX(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetRotationY(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    void SetRotationZ(float degrees, std::uint32_t durationMs, std::uint32_t transition);
    // The rotation, spin and 2D scale of this update; advances the spin by dt ms.
    void UpdateTransform(float dtMs);
    // The placement of Draw: the part's axes and part origin carried onto the stage (y up), scaled by k.
    static void Placement(qvM34* out, const qvM23& current, const qvM23& stage, float partOriginX, float partOriginY, float k);

    // ---- Fields ----
    QV::Lump* GetRootLump() const { return m_root; }
    QV::Lump* GetUserLump() const { return m_user; }
    bool OwnsUserLump() const { return m_ownsUser; }
    float GetFitScale() const { return m_fitScale; }
    float GetScaleModifier() const { return m_scaleModifier; }
    const float* GetRotation3D() const { return m_rotation; }
    const qvBox& GetBounds() const { return m_bounds; }
    bool IsSpinning() const { return m_spinForever || m_spinLeftMs > 0; }

    static void Register(lua_State* L);

    int get_lump(IStack& stack);
    int set_lump(IStack& stack);
    int clear_lump(IStack& stack);
    int set_rotation(IStack& stack);
    int get_rotation(IStack& stack);
    int set_spin(IStack& stack);
    int reset_spin(IStack& stack);
    int rotateX(IStack& stack);
    int rotateY(IStack& stack);
    int rotateZ(IStack& stack);
    int is_rotating(IStack& stack);
    int set_shader_material(IStack& stack);
    int set_shader_value(IStack& stack);
    int set_texture(IStack& stack);
    int set_scale_modifier(IStack& stack);
    int get_scale_modifier(IStack& stack);

private:
    QV::Lump* m_root = nullptr;  // owned
    QV::Lump* m_user = nullptr;  // owned when m_ownsUser
    bool m_ownsUser = false;
    qvBox m_bounds{};
    float m_fitScale = 1.0f;
    float m_scaleModifier = 1.0f;
    float m_rotation[3] = {0.0f, 180.0f, 0.0f};  // degrees about X, Y, Z; animated
    qvM34 m_spinStep{};
    qvM34 m_spinAccumulated{};
    qvM34 m_turned{};                             // the last update's rotation, spin and scale
    std::int32_t m_spinLeftMs = 0;
    bool m_spinForever = false;
    float m_shaderValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // animated
    std::vector<QV::Material*> m_shaderMaterials;        // one reference each
};
