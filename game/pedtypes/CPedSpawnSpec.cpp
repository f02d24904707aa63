/*
 * Describes a spawn spec to the script property system, computes its derived values and files a
 * level's copies into two lists. The property rows reach the base constructor through the class
 * info, and a refresh ends in OnChanged, which rebuilds the values scripts cannot see. The
 * container also owns the debug lump and one material reference.
 */
#include "game/pedtypes/CPedSpawnSpec.h"

#include <cctype>
#include <iterator>
#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// The index is the stored code, so "LINE" at index 4 must stay equal to kPedSpawnLine.
constexpr const char* kShapeNames[] = {"MATERIAL", "POINT", "RADIUS", "RECTANGLE", "LINE", "TORUS"};
constexpr PropertyNameTable kShapes = {kShapeNames, static_cast<int>(std::size(kShapeNames))};

constexpr PropertyRow kSpawnSpecRows[] = {
    QV_PROPERTY_NAMED(CPedSpawnSpec, Type, kShapes, kPedSpawnMaterial),
    QV_PROPERTY_TEXT_KEPT(CPedSpawnSpec, MaterialName),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, Density, 0),
    QV_PROPERTY_V3(CPedSpawnSpec, Location, 0, 0, 0),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, Radius, 0),
    QV_PROPERTY_BOOL(CPedSpawnSpec, Homogeneous, 0),
    QV_PROPERTY_BOOL(CPedSpawnSpec, EvenlySpaced, 0),
    QV_PROPERTY_BOOL(CPedSpawnSpec, TextureFacing, 0),
    QV_PROPERTY_S32(CPedSpawnSpec, Count, 0),
    QV_PROPERTY_V3(CPedSpawnSpec, Location_0, 0, 0, 0),
    QV_PROPERTY_V3(CPedSpawnSpec, Location_1, 0, 0, 0),
    QV_PROPERTY_V2(CPedSpawnSpec, RandomSpacing, 0, 0),
    QV_PROPERTY_TEXT_KEPT(CPedSpawnSpec, GroupOrType),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, Depth, 0),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, Direction, -1),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, InnerRadius, 0),
    QV_PROPERTY_FLOAT(CPedSpawnSpec, OuterRadius, 0),
    QV_PROPERTY_TEXT(CPedSpawnSpec, InitialMode, ""),
};
static_assert(std::size(kSpawnSpecRows) == 18, "a spawn spec has 18 properties");

}  // namespace

const PropertyClassInfo CPedSpawnSpec::kClassInfo = QV_PARAMETER_CLASS_INFO(CPedSpawnSpec, false, kSpawnSpecRows);

// Refresh comes last because it derives from the values set before it; the virtual OnChanged
// already resolves to this class here.
CPedSpawnSpec::CPedSpawnSpec() : CParameterObject(kClassInfo) {
    Construct();
    MaterialId = 0;
    Refresh();
}

// With a Density of 50, AreaPerPed becomes 10000 / 50 = 200 square metres.
void CPedSpawnSpec::OnChanged() {
    // A density of zero or less places nobody: a negative quotient would place a pedestrian at every
    // matching triangle.
    AreaPerPed = Density > 0.0f ? kQvPedSpawnAreaPerDensity / Density : std::numeric_limits<float>::infinity();
    GroupOrTypeUpper = GroupOrType;
    // The unsigned char cast matters: toupper is undefined for negative values other than EOF,
    // which a signed char above 127 would give.
    for (char& c : GroupOrTypeUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CPedSpawnSpecs::Add(const CPedSpawnSpec& spec) {
    (spec.Type == kPedSpawnMaterial ? m_material : m_shapes).push_back(spec);
}

void CPedSpawnSpecs::Clear() {
    m_material.clear();
    m_shapes.clear();
}

// Passing null for both also unregisters m_debugWatch before that member is destroyed.
CPedSpawnSpecs::~CPedSpawnSpecs() { SetDebugDisplay(nullptr, nullptr); }

void CPedSpawnSpecs::SetDebugDisplay(QV::Lump* lump, QV::Material* material) {
    // If the watch nulls m_debugLump during this delete, nothing is lost, as the next statement
    // overwrites it.
    if (lump != m_debugLump) delete m_debugLump;
    m_debugLump = lump;
    // Listening only while there is a display keeps the other lumps' deaths cheap.
    if (m_debugLump && !m_watching) QV::Lump::AddLifeCycleListener(&m_debugWatch);
    if (!m_debugLump && m_watching) QV::Lump::RemoveLifeCycleListener(&m_debugWatch);
    m_watching = m_debugLump != nullptr;
    // Passing the material already held keeps its reference instead of releasing it.
    if (material != m_debugMaterial && m_debugMaterial) m_debugMaterial->Release();
    m_debugMaterial = material;
}
