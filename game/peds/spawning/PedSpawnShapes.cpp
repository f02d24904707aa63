/*
 * Draws candidate points inside the shapes of spawn specs and finds the ground for points on the
 * navigation map. For each spec a caller takes the number of tries, draws one candidate per try,
 * tests its spacing against the peds already made and then puts it on the ground. The drawing
 * functions keep no state and only step the generator they are given, so the order of their draws
 * decides the result. The ground search relies on a height offset held by the navigation code,
 * which has to be reset before the regions are searched and read afterwards.
 */
#include "game/peds/spawning/PedSpawnShapes.h"

#include <cmath>
#include <cstdio>

#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "game/pedtypes/CPedSpawnSpec.h"

float PedSpawn_Fraction(QV::Random& random) { return static_cast<float>(random.Next()) / 32767.0f; }

qvM34 PedSpawn_HeadingMatrix(const qvV3& point, float degrees) {
    // The Z axis (the facing) points along the heading: 0 degrees faces +Z, 90 degrees +X.
    const float s = std::sin(degrees * 3.14159265358979f / 180.0f);
    const float c = std::cos(degrees * 3.14159265358979f / 180.0f);
    // The rows are the X, Y and Z axes, then the translation. At 90 degrees s is 1 and c is 0, so
    // the X axis is (0, 0, -1) and the Z axis (1, 0, 0).
    return qvM34{{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {point.x, point.y, point.z}}};
}

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

float Fraction(QV::Random& random) { return PedSpawn_Fraction(random); }

// The offset of a disc or ring candidate: with even, drawn in the square of side 2 outer until it lies
// between the radii (bounded); else an angle and a distance from inner to outer.
bool DrawInRing(QV::Random& random, bool even, float inner, float outer, float* dx, float* dz) {
    // Rejection from a square covers the ring's area evenly. The angle and distance way below is
    // cheaper but crowds the peds towards the inner edge.
    if (even) {
        for (int draw = 0; draw < kMaxRejectionDraws; ++draw) {
            // Maps a fraction from 0 to 1 onto -outer to outer: with outer 4, a fraction of 0.75
            // gives 2. X and Z are separate statements, which fixes the order of the two steps.
            const float x = Fraction(random) * 2.0f * outer - outer;
            const float z = Fraction(random) * 2.0f * outer - outer;
            const float d2 = x * x + z * z;
            // Squares are compared, so no root is needed, and both edges count as inside. A NaN
            // radius fails each comparison and runs into the draw limit.
            if (d2 <= outer * outer && d2 >= inner * inner) {
                *dx = x;
                *dz = z;
                return true;
            }
        }
        // The offsets have not been written at this point, so the caller must not use them.
        return false;
    }
    const float angle = Fraction(random) * 360.0f * kDegreesToRadians;
    // With inner 2 and outer 6, a fraction of 0.5 gives a distance of 4. Every distance is equally
    // likely although the outer circles are longer, hence the crowding inwards.
    const float distance = Fraction(random) * (outer - inner) + inner;
    *dx = std::sin(angle) * distance;
    *dz = std::cos(angle) * distance;
    return true;
}

// Finds a point at the fraction t of the way from Location_0 to Location_1. Without even spacing t
// is a plain random fraction. With it, t is the slot of this try plus a random shift along the
// line, and the point may then also move sideways.
bool DrawOnLine(const CPedSpawnSpec& spec, QV::Random& random, std::int64_t tryIndex, std::int32_t count,
                qvV3* out) {
    const qvV3 a = spec.Location_0;
    const qvV3 d{spec.Location_1.x - a.x, spec.Location_1.y - a.y, spec.Location_1.z - a.z};
    float t = 0.0f;
    if (!spec.EvenlySpaced) {
        t = Fraction(random);
    } else {
        const float along = spec.RandomSpacing.x;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The shift is in world units and is divided by the length to become a fraction. On a line
        // of length 10 with along 1, a draw of 0.75 shifts by 0.5, or 0.05 of the line. Try 2 of 5
        // peds adds 2 / 4, so t is 0.55. At the first and last slots the shift can carry the point
        // past the ends.
        const float shift = Fraction(random) * 2.0f * along - along;
        // A line of no length has nowhere to shift along; a single ped has no step to take.
        t = (length > 0.0f ? shift / length : 0.0f) +
            (count > 1 ? static_cast<float>(tryIndex) / static_cast<float>(count - 1) : 0.0f);
    }
    *out = {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
    const float across = spec.RandomSpacing.y;
    // The sideways draw is made only when there is a sideways range, so that setting also changes
    // how far the generator steps.
    if (spec.EvenlySpaced && across != 0.0f) {
        const float shift = Fraction(random) * 2.0f * across - across;
        const float flat = std::sqrt(d.x * d.x + d.z * d.z);
        // (d.z, -d.x) is at right angles to the line seen from above. For d of (3, 0, 4) flat is 5
        // and the direction is (0.8, -0.6). A vertical line, or one of no length, has no such
        // direction and uses the X axis.
        const float px = flat > 0.0f ? d.z / flat : 1.0f;
        const float pz = flat > 0.0f ? -d.x / flat : 0.0f;
        out->x += shift * px;
        out->z += shift * pz;
    }
    return true;
}

}  // namespace

const char* PedSpawnSpec_ShapeName(std::int32_t type) {
    switch (type) {
        case kPedSpawnPoint: return "PED_SPAWN_SPEC_POINT";
        case kPedSpawnRadius: return "PED_SPAWN_SPEC_RADIUS";
        case kPedSpawnRectangle: return "PED_SPAWN_SPEC_RECTANGLE";
        case kPedSpawnLine: return "PED_SPAWN_SPEC_LINE";
        case kPedSpawnTorus: return "PED_SPAWN_SPEC_TORUS";
        default: return "unknown spawn";
    }
}

// The range test needs the five placed types to have consecutive values, with the material type
// outside them.
bool PedSpawnSpec_IsPlacedShape(std::int32_t type) { return type >= kPedSpawnPoint && type <= kPedSpawnTorus; }

std::int64_t PedSpawnSpec_Tries(const CPedSpawnSpec& spec, std::int32_t count) {
    if (!PedSpawnSpec_IsPlacedShape(spec.Type) || count <= 0) return 0;
    if (spec.Type == kPedSpawnPoint) return 1;
    const bool perPed = spec.EvenlySpaced && (spec.Type == kPedSpawnRectangle || spec.Type == kPedSpawnLine);
    // The count is widened before the multiplication: 300 million times 10 does not fit in 32
    // bits.
    return perPed ? count : static_cast<std::int64_t>(count) * 10;
}

bool PedSpawnSpec_DrawCandidate(const CPedSpawnSpec& spec, QV::Random& random, std::int64_t tryIndex,
                                std::int32_t count, qvV3* out) {
    float dx = 0.0f, dz = 0.0f;
    switch (spec.Type) {
        case kPedSpawnRadius:
        case kPedSpawnTorus: {
            // A disc is treated as a ring with an inner radius of 0, so both shapes share one
            // drawing function.
            const float inner = spec.Type == kPedSpawnTorus ? spec.InnerRadius : 0.0f;
            if (!DrawInRing(random, spec.Homogeneous, inner, spec.Radius, &dx, &dz)) return false;
            *out = {spec.Location.x + dx, spec.Location.y, spec.Location.z + dz};
            return true;
        }
        case kPedSpawnRectangle: {
            const qvV3& a = spec.Location_0;
            const qvV3& b = spec.Location_1;
            // The corners may come in any order, since a negative difference simply runs the other
            // way. X is drawn before Z, and the height is the mean of the two corners.
            const float x = Fraction(random) * (b.x - a.x) + a.x;
            const float z = Fraction(random) * (b.z - a.z) + a.z;
            *out = {x, (a.y + b.y) * 0.5f, z};
            return true;
        }
        case kPedSpawnLine: return DrawOnLine(spec, random, tryIndex, count, out);
        default: return false;
    }
}

bool PedSpawnSpec_KeepsSpacing(const qvV3& candidate, const qvV3& made) {
    const float x = candidate.x - made.x, y = candidate.y - made.y, z = candidate.z - made.z;
    // Height counts too. Offsets of 0.5 in X and Z give 0.5, below 0.5625, and are refused; 0.6
    // and 0.5 give 0.61 and pass.
    return !(x * x + y * y + z * z < kPedSpawnSpacing * kPedSpawnSpacing);
}

std::string PedSpawnSpec_ShortfallWarning(const CPedSpawnSpec& spec, std::int32_t made, std::int32_t requested) {
    const char* shape = PedSpawnSpec_ShapeName(spec.Type);
    const char* name = spec.GroupOrTypeUpper.c_str();  // the spawn name
    const auto format = [](const char* pattern, auto... values) {
        // The first call only measures the text and the second writes it. The extra 1 in the
        // second size is for the terminator, for which a string keeps room after its last
        // character. A formatting error gives an empty string.
        const int size = std::snprintf(nullptr, 0, pattern, values...);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
        if (size > 0) std::snprintf(text.data(), text.size() + 1, pattern, values...);
        return text;
    };
    if (spec.Type == kPedSpawnRectangle) {
        const qvV3& a = spec.Location_0;
        const qvV3& b = spec.Location_1;
        return format("Warning! Only spawned %d of %d for '%s' Ped (%s) (%.3f, %.3f, %.3f :: %.3f, %.3f, %.3f)", made,
                      requested, shape, name, static_cast<double>(a.x), static_cast<double>(a.y),
                      static_cast<double>(a.z), static_cast<double>(b.x), static_cast<double>(b.y),
                      static_cast<double>(b.z));
    }
    const qvV3& l = spec.Location;
    return format("Warning! Only spawned %d of %d for '%s' Ped (%s) (%.3f, %.3f, %.3f)", made, requested, shape, name,
                  static_cast<double>(l.x), static_cast<double>(l.y), static_cast<double>(l.z));
}

namespace {

// The best vertical distance (ground height minus the point's) over every region, and the region of the
// last improvement; false when no face of any region holds the point.
bool SearchGround(const qvNavMap* map, const qvV3& point, float* distance, int* region, float* heading = nullptr) {
    // The best offset lives in the navigation code and carries over from region to region. Without
    // the reset, a close hit of an earlier search could beat all the ground of this one.
    qv_Nav_ResetHeightOffset();
    bool found = false;
    const int regions = static_cast<int>(map->regions.size());
    for (int r = 0; r < regions; ++r) {
        int face = -1, triangle = -1;
        float direction = 0.0f;
        if (qv_Nav_SearchRegion(map, r, point, &face, &triangle, &direction)) {
            // Each later hit overwrites the region and heading, so they end up belonging to the
            // same face as the offset read after the loop.
            found = true;
            *region = r;
            if (heading) *heading = direction;
        }
    }
    *distance = qv_Nav_GetLastHeightOffset();
    return found;
}

// With a yRange of 2 and a depth of 3, distances from -5 to 2 pass, both ends included. Ground 4
// below the point is accepted and ground 3 above it is refused.
bool WithinRange(float distance, float yRange, float depth) {
    return !(distance > yRange) && !(distance < -(yRange + depth));
}

}  // namespace

// Applies neither a height limit nor the no-peds flag; that is left to the caller. Each output may
// be null, and none is written when the result is false.
bool PedSpawn_FindGround(const qvNavMap* map, const qvV3& point, float* distance, std::uint32_t* regionFlags,
                         float* heading) {
    if (!map) return false;
    int region = -1;
    float found = 0.0f, direction = 0.0f;
    if (!SearchGround(map, point, &found, &region, &direction)) return false;
    if (distance) *distance = found;
    if (regionFlags) *regionFlags = qv_Nav_GetRegionFlags(map, region);
    if (heading) *heading = direction;
    return true;
}

// The caller's point and flags are written only after every test has passed, so a refused point
// keeps its height.
bool PedSpawn_PutOnGround(const qvNavMap* map, float yRange, float depth, qvV3* point, std::uint32_t* regionFlags) {
    if (!map) return false;
    float distance = 0.0f;
    int region = -1;
    if (!SearchGround(map, *point, &distance, &region) || !WithinRange(distance, yRange, depth)) return false;
    // The distance is ground minus point: a point at height 10 over ground at 8.5 has -1.5 and
    // moves down to 8.5.
    const qvV3 grounded{point->x, point->y + distance, point->z};
    if (!SearchGround(map, grounded, &distance, &region)) return false;
    const std::uint32_t flags = qv_Nav_GetRegionFlags(map, region);
    // The flags come from the second search, so they belong to the region found at the final
    // height.
    if ((flags & kPedNoPedsRegionFlag) != 0 || !WithinRange(distance, yRange, depth)) return false;
    *point = grounded;
    if (regionFlags) *regionFlags = flags;
    return true;
}
