// The ped manager's random ped picks and the debug views of the selected ped.
#include <cmath>
#include <limits>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/navigation/qv_NavNodes.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Debug.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/race/ICurrentRace.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedRandom.h"
#include "game/pedtypes/PedAnimTypes.h"

namespace {

// The first line of the selected ped's text.
constexpr std::int32_t kSelectedPedFirstLine = 9;

// The distance of a point to the segment of a route link (its nodes' positions).
float DistanceToLink(const AILink& link, const qvV3& p) {
    // A link that lacks either node counts as infinitely far, so it can never pass the "near
    // enough" test of the crowd pick.
    if (!link.from || !link.to) return std::numeric_limits<float>::max();
    const qvV3 a = link.from->position, b = link.to->position;
    const qvV3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const float length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    // The projection onto the link is clamped to its ends, and a link of zero length uses t = 0,
    // which avoids a division by zero and gives the distance to the first node. With a = (0,0,0),
    // b = (10,0,0) and p = (14,0,3), 140 / 100 = 1.4 becomes 1, the remainder is (4,0,3) and the
    // distance is 5.
    const float t = length2 > 0.0f ? std::fmax(0.0f, std::fmin(1.0f, (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / length2)) : 0.0f;
    const qvV3 d{ap.x - ab.x * t, ap.y - ab.y * t, ap.z - ab.z * t};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The sketch's screen frame: the triangle's bounding rectangle scaled to 500 units, its corner at
// (400, 600), z upwards on the screen.
constexpr float kSketchSize = 500.0f;
// Left and bottom edges: with a size of 500 the triangle stays within x 400 to 900 and y 100 to
// 600.
constexpr float kSketchLeft = 400.0f;
constexpr float kSketchBottom = 600.0f;
constexpr float kSketchCross = 10.0f;   // half the ped's cross
constexpr float kSketchFacing = 20.0f;  // the facing line's length
constexpr std::uint32_t kSketchEdgeColour = 0xff00ff00u;
constexpr std::uint32_t kSketchCrossColour = 0xffffffffu;
constexpr std::uint32_t kSketchFacingColour = 0xffff00ffu;

// A top-down view of the ped on its navigation triangle.
void DrawSketch(const qvV3 (&triangle)[3], const qvV3& at, const qvV3& heading) {
    float minX = triangle[0].x, maxX = minX, minZ = triangle[0].z, maxZ = minZ;
    for (const qvV3& v : triangle) {
        minX = std::fmin(minX, v.x), maxX = std::fmax(maxX, v.x);
        minZ = std::fmin(minZ, v.z), maxZ = std::fmax(maxZ, v.z);
    }
    // The longer side sets one scale for both axes, so the triangle keeps its shape; height (y)
    // plays no part.
    const float side = std::fmax(maxX - minX, maxZ - minZ);
    // Points that coincide in x and z leave nothing to scale by and would divide by zero below.
    if (!(side > 0.0f)) return;
    // A triangle 4 wide and 2 deep gets s = 125: its largest x lands at 900 and its largest z at
    // 600 - 250 = 350.
    const float s = kSketchSize / side;
    const auto x = [&](float wx) { return s * (wx - minX) + kSketchLeft; };
    const auto y = [&](float wz) { return -s * (wz - minZ) + kSketchBottom; };
    for (int i = 0; i < 3; ++i) {
        const qvV3& a = triangle[i];
        // The modulo closes the outline: edges 0-1, 1-2 and 2-0.
        const qvV3& b = triangle[(i + 1) % 3];
        qv_2D_DrawLine(kSketchEdgeColour, 0, x(a.x), y(a.z), x(b.x), y(b.z));
    }
    const float px = x(at.x), py = y(at.z);
    qv_2D_DrawLine(kSketchCrossColour, 0, px - kSketchCross, py, px + kSketchCross, py);
    qv_2D_DrawLine(kSketchCrossColour, 0, px, py - kSketchCross, px, py + kSketchCross);
    const float length = std::sqrt(heading.x * heading.x + heading.z * heading.z);
    if (length > 0.0f) {
        // The heading is normalised in the ground plane, so the line has the same length whatever
        // the heading's size or slope. A heading without a ground part draws none.
        const float fx = heading.x / length * kSketchFacing, fz = heading.z / length * kSketchFacing;
        // z is subtracted because the screen's y grows downwards, matching the flip in the y
        // mapping.
        qv_2D_DrawLine(kSketchFacingColour, 0, px, py, px + fx, py - fz);
    }
}

}  // namespace

// Draws nothing unless the ped has navigation data with a valid place, since the triangle comes
// from that place.
void CPedManager::DrawNavigationSketch(CPed& ped) {
    INavigationData* navigation = ped.GetNavigationData();
    const qvNavPosition* place = navigation ? navigation->GetPlace() : nullptr;
    if (!place || !place->valid) return;
    DrawSketch(place->vertices, *navigation->GetPosition(), *navigation->GetHeading());
}

// Returns null without stepping the generator when the counter reports nobody left. Otherwise each
// round of the pick takes at most one step, so adding an early exit or a further draw here would
// change later random choices.
CPed* CPedManager::PickPed(const AINodeGraph* graph) {
    const std::int32_t live = GetRemaining();
    if (live <= 0) return nullptr;
    // Borrowed pointers in the order of m_peds. The random skip counts along this order, so
    // reordering the list changes which ped a given draw selects.
    std::vector<CPed*> peds;
    peds.reserve(m_peds.size());
    for (const auto& ped : m_peds) peds.push_back(ped.get());
    // The null test has to stay first, as the list is copied without filtering.
    const auto counts = [](const CPed* ped) { return ped && ped->IsAliveState() && !ped->IsDormantPed(); };
    const auto distance = [graph](const CPed* ped) {
        qvV3 at{};
        ped->GetPosition(&at);
        const AILink* link = AINodeGraph_FindNearestLink(graph, at, ~0u);
        // A ped with no link found gets the largest distance: it can be returned only as the
        // remembered nearest, not for being close.
        return link ? DistanceToLink(*link, at) : std::numeric_limits<float>::max();
    };
    // Without a graph the null functor makes the pick return the first counted ped after the skip,
    // and no distance is measured.
    return PedRandom_PickFromCrowd(GetRandom(), peds, live, counts, graph ? &distance : nullptr);
}

void CPedManager::PrintSelectedPed() {
    if (m_selectedPedIndex < 0 || static_cast<std::size_t>(m_selectedPedIndex) >= m_peds.size()) return;
    CPed* ped = m_peds[static_cast<std::size_t>(m_selectedPedIndex)].get();
    if (!ped) return;
    m_debugTextLine = kSelectedPedFirstLine;
    const auto line = [this](const char* format, auto... values) {
        qv_DebugPrintf(format, values...);
        ++m_debugTextLine;
    };
    line("PedID is %d ( Index ID = %d ) %s", ped->GetUid(), m_selectedPedIndex, ped->IsCullingActive() ? "ACTIVE" : "DISABLED");
    line("Current Ped Low level State is %s", CPed::GetLowLevelStateName(ped->GetLowLevelState()));
    line("Current Ped high level State is %s", ped->GetHighLevelStateName());
    const CLowLevelAnimation* lowLevel = ped->GetLowLevelAnimation();
    const char* state = lowLevel ? lowLevel->GetStateName() : nullptr;
    // A missing name is replaced by text because %s must not receive a null pointer.
    line("Current Ped low level animation state is %s", state ? state : "NO LOW LEVEL ANIMATION STATE SPECIFIED");
    const char* kind = lowLevel ? lowLevel->GetCurrentKindName() : nullptr;
    const qvAnimation* animation = lowLevel ? lowLevel->GetCurrentAnimation() : nullptr;
    const QV::SkinnedModel* skin = ped->GetLump() && ped->GetLump()->GetObject() ? ped->GetLump()->GetObject()->AsSkinnedModel() : nullptr;
    // The elapsed value is divided by 1000 for display, so 1500 prints as 1.500000, while the
    // duration is printed as stored.
    line("Current Ped %s mode is %s      %3d  %f   :: %f  %s", qv_AR_IsPlayingBack() ? "REPLAY" : "PHYSIC",
         kind ? kind : "NO CURRENT ANIMATION MODE SPECIFIED", skin ? static_cast<int>(skin->frame) : 0,
         lowLevel ? static_cast<double>(lowLevel->GetElapsed()) / 1000.0 : 0.0, animation ? static_cast<double>(animation->duration) : 0.0,
         animation ? animation->name.c_str() : "");
    // One line more for each present component: navigation data, low-level animation, dynamics instance and
    // the two body states.
    if (ped->GetNavigationData()) ++m_debugTextLine;
    if (lowLevel) ++m_debugTextLine;
    if (ped->GetDynamics()) m_debugTextLine += 3;
}

// When any condition fails, the text state is reset and nothing is drawn; otherwise the text comes
// first and the sketch follows if navigation debugging is on.
void CPedManager::DrawSelectedPed() {
    // Only a developer's ped camera on the first view follows a selected ped.
    const ICurrentRace* race = ICurrentRace::Get();
    const CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
    const bool valid = m_selectedPedIndex >= 0 && static_cast<std::size_t>(m_selectedPedIndex) < m_peds.size();
    // The grip is tested for null before its camera is asked, which also covers having no current
    // race.
    if (!m_debugEnabled || !valid || !grip || !grip->IsPedCamera()) {
        m_debugTextShown = false;
        m_debugTextLine = 8;
        m_debugTextSecond = 0;
        return;
    }
    m_debugTextShown = true;
    PrintSelectedPed();
    // The index was range-checked above, and that check is what permits this direct access.
    if (m_navigationDebug) DrawNavigationSketch(*m_peds[static_cast<std::size_t>(m_selectedPedIndex)]);
}
