// CPedSpawnSpec: one place where a level puts pedestrians when a race starts (a point, a disc, a
// rectangle, a line, a ring, or every level surface of one material), how many or how densely, and which
// pedestrian type or group to make there.
//
// A reflected parameter class under "CPedSpawnSpec": scripts fill it through "Set_"/"Get_" methods while a
// spawn spec script runs with the object bound to the global "CPedSpawnSpec". "Set_Type" takes a
// shape name (without regard to case; an unknown name changes nothing and refreshes nothing), "Get_Type"
// answers the code. The native typed setter of Type stores any code unchecked: the spawner ignores codes
// it does not know.
//
// Every setter refreshes the derived members (Refresh, guarded by the change flag so that a setter called
// from inside a refresh only stores). They are also computed once at construction, so a spawn spec no
// setter touched reads AreaPerPed +infinity and an empty GroupOrTypeUpper.
//
// CPedSpawnSpecs: the pedestrian manager's two lists of copies, the MATERIAL ones apart.
//
// Threads: made, filled and read on the race set-up thread, scripts under the Lua state's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/CParameterObject.h"

// The shapes (the codes of Type); the names "Set_Type" accepts are these in code order.
enum PedSpawnShape : std::int32_t {
    kPedSpawnMaterial = 0,   // "MATERIAL": every level triangle of MaterialName
    kPedSpawnPoint = 1,      // "POINT": one pedestrian at Location
    kPedSpawnRadius = 2,     // "RADIUS": a horizontal disc of Radius around Location
    kPedSpawnRectangle = 3,  // "RECTANGLE": between Location_0 and Location_1 at their mean height
    kPedSpawnLine = 4,       // "LINE": from Location_0 to Location_1
    kPedSpawnTorus = 5,      // "TORUS": the ring between InnerRadius and Radius around Location
};

// Square metres of matching surface per pedestrian at a Density of 1 (Density counts pedestrians per
// hectare).
inline constexpr float kQvPedSpawnAreaPerDensity = 10000.0f;

namespace QV {
class Lump;
class Material;
}  // namespace QV

class CPedSpawnSpec : public CParameterObject {
public:
    static constexpr const char* kClassName = "CPedSpawnSpec";

    CPedSpawnSpec();
    static const PropertyClassInfo kClassInfo;

    // ---- Properties, in declaration order -----------------------------------------------------------------
    std::int32_t Type{};  // a PedSpawnShape
    std::string MaterialName;
    float Density{};  // pedestrians per 10 000 square metres
    qvV3 Location{};
    float Radius{};
    bool Homogeneous{};
    bool EvenlySpaced{};
    bool TextureFacing{};
    std::int32_t Count{};
    qvV3 Location_0{};
    qvV3 Location_1{};
    qvV2 RandomSpacing{};  // x along the line, y across it; metres
    std::string GroupOrType;
    float Depth{};
    float Direction{};  // degrees; negative: a random facing
    float InnerRadius{};
    float OuterRadius{};  // kept for scripts; no shape reads it
    std::string InitialMode;

    // ---- Derived (not visible to scripts) ---------------------------------------------------------------
    std::string GroupOrTypeUpper;  // GroupOrType in upper case
    std::int32_t MaterialId{};     // the level's id of MaterialName, set by the spawner
    float AreaPerPed{};            // square metres per pedestrian; +infinity for a Density of 0 or less
    float AreaAccumulator{};       // the spawner's running sum of matching area

    // Recomputes the derived members unless a refresh is already running (the change flag).
    void Refresh() { Changed(); }

protected:
    void OnChanged() override;
};

// The spawn specs of a level, as the pedestrian manager keeps them.
class CPedSpawnSpecs {
public:
    // Files a copy of spec: MATERIAL spawn specs in the material list, every other code in the shape
    // list.
    void Add(const CPedSpawnSpec& spec);
    void Clear();

    const std::vector<CPedSpawnSpec>& MaterialSpecs() const { return m_material; }
    const std::vector<CPedSpawnSpec>& ShapeSpecs() const { return m_shapes; }
    std::vector<CPedSpawnSpec>& MaterialSpecs() { return m_material; }
    std::vector<CPedSpawnSpec>& ShapeSpecs() { return m_shapes; }

    // The display of the spawn areas: the lump "CPedSpawnSpecs_Spawn" and the material
    // "CPedSpawnSpecs_Material", made on first use by the ped manager and kept here; the lump (with its
    // markers, wherever it hangs) is deleted and the material released with the container. A lump it hangs
    // under that is deleted first takes the display with it, and the container lets go of it then.
    QV::Lump* GetDebugLump() const { return m_debugLump; }
    QV::Material* GetDebugMaterial() const { return m_debugMaterial; }
    // Takes ownership of both (either may be null); any held before goes.
    void SetDebugDisplay(QV::Lump* lump, QV::Material* material);

    CPedSpawnSpecs() = default;
    ~CPedSpawnSpecs();
    CPedSpawnSpecs(const CPedSpawnSpecs&) = delete;
    CPedSpawnSpecs& operator=(const CPedSpawnSpecs&) = delete;

private:
    std::vector<CPedSpawnSpec> m_material;
    std::vector<CPedSpawnSpec> m_shapes;
    QV::Lump* m_debugLump = nullptr;          // owned
    // Hears of the display's lump going with the lump it hangs under; listening while there is one.
    class DebugLumpWatch : public QV::LumpLifeCycleListener {
    public:
        explicit DebugLumpWatch(CPedSpawnSpecs& owner) : m_owner(owner) {}
        void OnLumpCreated(QV::Lump*) override {}
        void OnLumpDestroyed(QV::Lump* lump) override {
            if (lump == m_owner.m_debugLump) m_owner.m_debugLump = nullptr;
        }

    private:
        CPedSpawnSpecs& m_owner;
    };
    DebugLumpWatch m_debugWatch{*this};
    bool m_watching = false;
    QV::Material* m_debugMaterial = nullptr;  // one reference held
};
