// CNavigationData: moves, traces and placements of an agent on the navigation map.
#include "game/ai/navigation/CNavigationData.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"

#include <cmath>

namespace {

// How far a placement may lie from the height of the triangle it lands on.
constexpr float kMaxPlacementHeight = 2.0f;
constexpr int kPlacementDetailMode = 1;

// Results that refuse a move: avoided regions, precipices, obstacles, bodies, bars and failures.
bool Refused(int result) { return result >= kQvNavMove_Avoided || result < kQvNavMove_Stayed; }

}  // namespace

// The owner's matrix gives the position from its fourth row and the heading from its third.
// Without an owner the agent starts at the origin, facing along +Z.
CNavigationData::CNavigationData(qvNavMap* map, QV::Lump* owner) : m_map(map), m_owner(owner) {
    qv_Nav_InitPosition(&m_place);
    const qvM34* m = owner ? &owner->localMatrix : nullptr;
    m_position = m ? qvV3{m->m[3][0], m->m[3][1], m->m[3][2]} : qvV3{};
    m_heading = m ? qvV3{m->m[2][0], m->m[2][1], m->m[2][2]} : qvV3{0.0f, 0.0f, 1.0f};
}

CNavigationData::~CNavigationData() { qv_Nav_ReleasePosition(&m_place); }

// Only the place on the map is given up; m_position keeps its value, and the next Place has to
// search afresh.
void CNavigationData::Reset() {
    qv_Nav_ReleasePosition(&m_place);
    m_place.valid = 0;
}

int CNavigationData::MoveBy(const qvV3& d, int mode, bool testObstacles, qvNavMoveResult* result, qvNavMoveInfo* info) {
    // Only the horizontal length counts, so a purely vertical move is also answered with Stayed,
    // and result is then left unfilled. An invalid place skips this shortcut, because it still has
    // to be found on the map.
    if (m_place.valid && std::sqrt(d.x * d.x + d.z * d.z) < kQvNavMinMove) return kQvNavMove_Stayed;
    return qv_Nav_Move(m_map, &m_place, m_radius, m_position, d, testObstacles, result, m_owner, info, mode);
}

void CNavigationData::TakeResult(const qvNavMoveResult& result) {
    m_place.region = result.region;
    m_place.face = result.face;
    m_place.triangle = result.triangle;
    qv_Nav_RefreshPosition(&m_place, m_map, false);
}

void CNavigationData::FollowGround(const qvV3& point) {
    m_position.x = point.x;
    m_position.z = point.z;
    // X and Z must be stored first, since GetGroundHeight reads m_position. The point's own Y is
    // ignored.
    m_position.y = GetGroundHeight();
}

bool CNavigationData::Move(const qvV3& point, int mode, bool testObstacles, int* out) {
    const qvV3 d = {point.x - m_position.x, point.y - m_position.y, point.z - m_position.z};
    qvNavMoveResult result{};
    const int r = MoveBy(d, mode, testObstacles, &result, nullptr);
    if (out) *out = r;
    // Stayed is not a refusal: the triangle is kept, yet the position below still takes the
    // point's X and Z. On a refusal the position is untouched, while out has already received the
    // code.
    if (r == kQvNavMove_SameRegion || r == kQvNavMove_NewRegion) TakeResult(result);
    if (Refused(r)) return false;
    FollowGround(point);
    return true;
}

// A trial move: the result is not taken over and m_position stays put. The direction goes in and
// comes back as the move left it. Only results from Avoided to Bar count as blocked, a narrower
// test than Move's.
bool CNavigationData::Trace(const qvV3& point, qvV3* direction, int mode, bool testObstacles) {
    const qvV3 d = {point.x - m_position.x, point.y - m_position.y, point.z - m_position.z};
    qvNavMoveResult result{};
    qvNavMoveInfo info{};
    if (direction) info.direction = *direction;
    const int r = MoveBy(d, mode, testObstacles, &result, &info);
    if (direction) *direction = info.direction;
    return !(r >= kQvNavMove_Avoided && r <= kQvNavMove_Bar);
}

bool CNavigationData::Place(const qvV3& point, bool testObstacles) {
    // Walking there from the current place is tried first. Only if that is refused, or there is no
    // valid place, is the point looked up from scratch with a zero move.
    if (m_place.valid && Move(point, 0, testObstacles, nullptr)) return true;
    m_place.valid = 0;
    qvNavMoveResult result{};
    const int r = qv_Nav_Move(m_map, &m_place, m_radius, point, {0.0f, 0.0f, 0.0f}, testObstacles, &result, m_owner,
                              nullptr, kPlacementDetailMode);
    if (Refused(r)) return false;
    if (r == kQvNavMove_SameRegion || r == kQvNavMove_NewRegion) TakeResult(result);
    // A point at height 2.5 over a triangle of mean height 5 is 2.5 off and rejected, while one
    // exactly 2 off passes. Rejection leaves the place invalid but m_position as it was.
    if (std::fabs(m_place.meanHeight - point.y) > kMaxPlacementHeight) {
        m_place.valid = 0;
        return false;
    }
    FollowGround(point);
    return true;
}

bool CNavigationData::GetSurfaceNormal(const qvV3& point, qvV3* normal) {
    const qvV3 d = {point.x - m_position.x, point.y - m_position.y, point.z - m_position.z};
    qvNavMoveResult result{};
    qvNavMoveInfo info{};
    // The map is asked directly rather than through MoveBy, whose shortcut for short moves would
    // return without filling the result that the lines below need.
    const int r = qv_Nav_Move(m_map, &m_place, m_radius, m_position, d, false, &result, m_owner, &info, 1);
    // Avoided is accepted here, though Move refuses it, so a normal can also be read inside an
    // avoided region.
    if (r < kQvNavMove_SameRegion || r > kQvNavMove_Avoided) return false;
    const qvNavTriangle* t = qv_Nav_GetTriangle(m_map, result.region, result.face, result.triangle, nullptr, nullptr, nullptr);
    const QV::Model* model = result.sourceLump && result.sourceLump->object ? result.sourceLump->object->AsModel() : nullptr;
    if (!t || !model) return false;
    qvPlane plane;
    qv_Model_GetFacePlane(model, static_cast<int>(t->modelTriangle & kQvNavTriangle_IndexMask), &plane, result.sourceLump);
    if (normal) *normal = plane.n;
    return true;
}

float CNavigationData::GetGroundHeight() const {
    if (m_place.region < 0) return 0.0f;
    // A face upright in X and Z has no height under a point: its reference (mean) height stands in.
    const qvV3& e1 = m_place.edge1;
    const qvV3& e2 = m_place.edge2;
    // This is the Y part of the edges' cross product. Edges (1,0,0) and (0,0,1) give 1 and a
    // height is worked out; (0,1,0) and (1,0,0) give 0 and the mean height is used.
    if (e1.x * e2.z - e1.z * e2.x == 0.0f) return m_place.meanHeight;
    return qv_Nav_GetHeightOnPosition(&m_place, m_position);
}

std::uint32_t CNavigationData::GetRegionFlags() const { return qv_Nav_GetRegionFlags(m_map, m_place.region); }

// The return value is the mask in force, which is 0 whatever was asked for while avoidance is
// ignored.
std::uint32_t CNavigationData::SetAvoidMask(std::uint32_t mask) {
    m_place.avoidMask = m_ignoreAvoidance ? 0u : mask;
    return m_place.avoidMask;
}
