#include "tools/datagen/qv_SampleTrack.h"

#include "tools/datagen/qv_DatagenLevel.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kQvTrackPi = 3.14159265358979f;

// The loop, piece by piece from the start straight's first point: a straight of `length`, or a quarter
// turn of radius `radius` towards the inside.
struct TrackPiece {
    float length;
    float radius;  // 0 for a straight
};
constexpr float kQvCornerRadius = 80.0f;
constexpr float kQvLongStraight = 200.0f;
constexpr float kQvShortStraight = 60.0f;
const TrackPiece kQvTrackPieces[] = {
    {kQvLongStraight, 0.0f},  {0.0f, kQvCornerRadius}, {kQvShortStraight, 0.0f}, {0.0f, kQvCornerRadius},
    {kQvLongStraight, 0.0f},  {0.0f, kQvCornerRadius}, {kQvShortStraight, 0.0f}, {0.0f, kQvCornerRadius},
};
const qvV3 kQvTrackStart{-110.0f, 0.0f, -60.0f};
const qvV3 kQvTrackStartHeading{1.0f, 0.0f, 0.0f};

// The checkpoint gates, in the order they are passed: each on a piece of the loop, at a share of its length
// and this much further. Every corner has three gates, at its quarters, and the straights one to three, so
// that the straight line from a gate to the next keeps to the middle of the road (the computer drivers race
// towards their next gate); the last is the finish line.
struct GatePlace {
    int piece;
    float share;
    float along;
};
const GatePlace kQvGatePlaces[kQvTrackGates] = {
    {0, 0.0f, 170.0f}, {1, 0.25f, 0.0f}, {1, 0.5f, 0.0f}, {1, 0.75f, 0.0f}, {2, 0.0f, 30.0f},
    {3, 0.25f, 0.0f},  {3, 0.5f, 0.0f},  {3, 0.75f, 0.0f}, {4, 0.0f, 20.0f}, {4, 0.0f, 100.0f},
    {4, 0.0f, 160.0f}, {5, 0.25f, 0.0f}, {5, 0.5f, 0.0f}, {5, 0.75f, 0.0f}, {6, 0.0f, 30.0f},
    {7, 0.25f, 0.0f},  {7, 0.5f, 0.0f},  {7, 0.75f, 0.0f}, {0, 0.0f, kQvTrackFinishDistance},
};

float PieceLength(const TrackPiece& piece) { return piece.radius > 0.0f ? piece.radius * kQvTrackPi * 0.5f : piece.length; }

// The walkway outside the start straight, past the grid (the sample's pedestrians are placed there), and
// the ramp and the jump on the back straight (its fifth piece), each between two gates, the jump's lip 62
// before the corner so that a car lands well before it.
constexpr float kQvWalkwayFrom = 100.0f;
constexpr float kQvWalkwayTo = 180.0f;
constexpr int kQvBackStraight = 4;
constexpr float kQvRampFrom = 40.0f;
constexpr float kQvRampTo = 74.0f;
constexpr float kQvJumpFrom = 130.0f;
constexpr float kQvJumpTo = 138.0f;

float PieceStart(int piece) {
    float start = 0.0f;
    for (int i = 0; i < piece; ++i) start += PieceLength(kQvTrackPieces[i]);
    return start;
}

SampleTrackSpan OnBackStraight(float from, float to) {
    const float start = PieceStart(kQvBackStraight);
    return {start + from, start + to};
}

// The way to the inside of a heading: a quarter turn towards the loop's middle.
qvV3 InsideOf(const qvV3& forward) { return {-forward.z, 0.0f, forward.x}; }

std::string Triple(const qvV3& v) { return qv_Datagen_Triple(v); }
std::string LuaVector(const qvV3& v) { return "{ " + Triple(v) + " }"; }

// A placement facing along the loop: its X axis to the outside, Y up, Z forward, as the grid and the gates
// are set.
std::string LuaTransform(const SampleTrackPoint& p) {
    const qvV3 outside{-p.inside.x, 0.0f, -p.inside.z};
    return "{ " + LuaVector(outside) + ", { 0, 1, 0 }, " + LuaVector(p.forward) + ", " + LuaVector(p.at) + " }";
}

}  // namespace

float qv_SampleTrack_Length() {
    float length = 0.0f;
    for (const TrackPiece& piece : kQvTrackPieces) length += PieceLength(piece);
    return length;
}

SampleTrackPoint qv_SampleTrack_At(float distance) {
    const float length = qv_SampleTrack_Length();
    float left = std::fmod(distance, length);
    if (left < 0.0f) left += length;
    SampleTrackPoint point;
    point.distance = left;
    qvV3 at = kQvTrackStart;
    qvV3 heading = kQvTrackStartHeading;
    for (const TrackPiece& piece : kQvTrackPieces) {
        const float along = std::fmin(left, PieceLength(piece));
        const qvV3 inside = InsideOf(heading);
        if (piece.radius > 0.0f) {
            // Round the corner's centre, which lies `radius` to the inside.
            const float angle = along / piece.radius;
            const float c = std::cos(angle), s = std::sin(angle);
            const qvV3 centre{at.x + inside.x * piece.radius, 0.0f, at.z + inside.z * piece.radius};
            const qvV3 forward{heading.x * c + inside.x * s, 0.0f, heading.z * c + inside.z * s};
            const qvV3 towardsCentre = InsideOf(forward);
            at = {centre.x - towardsCentre.x * piece.radius, 0.0f, centre.z - towardsCentre.z * piece.radius};
            // Whole quarter turns land exactly on the axes.
            heading = along >= PieceLength(piece) ? qvV3{std::round(forward.x), 0.0f, std::round(forward.z)} : forward;
            if (along >= PieceLength(piece)) at = {std::round(at.x), 0.0f, std::round(at.z)};
        } else {
            at = {at.x + heading.x * along, 0.0f, at.z + heading.z * along};
        }
        left -= along;
        if (left <= 0.0f) break;
    }
    point.at = at;
    point.forward = heading;
    point.inside = InsideOf(heading);
    return point;
}

std::vector<SampleTrackPoint> qv_SampleTrack_Sections(float step) {
    const float length = qv_SampleTrack_Length();
    const int count = static_cast<int>(std::ceil(length / step));
    std::vector<SampleTrackPoint> points;
    for (int i = 0; i < count; ++i) points.push_back(qv_SampleTrack_At(length * static_cast<float>(i) / static_cast<float>(count)));
    SampleTrackPoint closing = points.front();
    closing.distance = length;
    points.push_back(closing);
    return points;
}

std::vector<SampleTrackPoint> qv_SampleTrack_SurfaceSections(float step) {
    std::vector<float> distances;
    float start = 0.0f;
    for (const TrackPiece& piece : kQvTrackPieces) {
        const float length = PieceLength(piece);
        if (piece.radius > 0.0f) {
            const int strips = static_cast<int>(std::ceil(length / step));
            for (int i = 0; i < strips; ++i) distances.push_back(start + length * static_cast<float>(i) / static_cast<float>(strips));
        } else {
            distances.push_back(start);
            for (const float edge : {kQvWalkwayFrom, kQvWalkwayTo})
                if (edge > start && edge < start + length) distances.push_back(edge);
        }
        start += length;
    }
    std::vector<SampleTrackPoint> points;
    for (const float d : distances) points.push_back(qv_SampleTrack_At(d));
    SampleTrackPoint closing = points.front();
    closing.distance = start;
    points.push_back(closing);
    return points;
}

float qv_SampleTrack_GateDistance(int number) {
    const GatePlace& place = kQvGatePlaces[(number - 1) % kQvTrackGates];
    return PieceStart(place.piece) + PieceLength(kQvTrackPieces[place.piece]) * place.share + place.along;
}

float qv_SampleTrack_SurfaceHeight(float distance) {
    const float d = std::fmod(distance, qv_SampleTrack_Length());
    const SampleTrackSpan ramp = qv_SampleTrack_Ramp();
    const SampleTrackSpan jump = qv_SampleTrack_Jump();
    if (d > ramp.from && d < ramp.to) {
        // Eased up to the deck and down from it, so that a car rides over rather than being thrown.
        const float slope = (ramp.to - ramp.from - kQvTrackRampDeck) * 0.5f;
        const float along = std::fmin(d - ramp.from, ramp.to - d);
        if (along >= slope) return kQvTrackRampHeight;
        return kQvTrackRampHeight * 0.5f * (1.0f - std::cos(kQvTrackPi * along / slope));
    }
    // The jump rises straight to its lip.
    if (d > jump.from && d < jump.to) return kQvTrackJumpHeight * (d - jump.from) / (jump.to - jump.from);
    return 0.0f;
}

SampleTrackSpan qv_SampleTrack_Walkway() { return {kQvWalkwayFrom, kQvWalkwayTo}; }
SampleTrackSpan qv_SampleTrack_OpenInfield() { return {0.0f, PieceLength(kQvTrackPieces[0])}; }
SampleTrackSpan qv_SampleTrack_Ramp() { return OnBackStraight(kQvRampFrom, kQvRampTo); }
SampleTrackSpan qv_SampleTrack_Jump() { return OnBackStraight(kQvJumpFrom, kQvJumpTo); }

std::string qv_SampleTrack_RoutesText() {
    std::string text = "[RACES]\nrace_lap\n";
    std::vector<SampleTrackPoint> nodes = qv_SampleTrack_Sections(kQvTrackNodeSpacing);
    nodes.pop_back();  // the closing point is the first node again
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const qvV3 at{nodes[i].at.x, qv_SampleTrack_SurfaceHeight(nodes[i].distance), nodes[i].at.z};
        text += "[AINODE]\n<index>\n" + std::to_string(i) + "\n<pos>\n" + Triple(at) + "\n";
    }
    // One link from each node to the next, the last back to the first; both ways of every link are of the
    // race's kind.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        text += "[AILINK]\n<nodes>\n" + std::to_string(i) + ", " + std::to_string((i + 1) % nodes.size()) + "\n<type>\n1\n1\n";
    // Text data files end their lines as the other level files do: carriage return, line feed.
    return qv_Datagen_CrLf(text);
}

std::string qv_SampleTrack_AccessoriesText() {
    std::string text =
        "-- Written by tools/datagen: the sample level's accessories, laid out along its loop (the AI route,\n"
        "-- \"routes.txt\", follows the same centre line). The starting grid stands on the start straight and\n"
        "-- faces along it; its cars line up behind it in pairs. The checkpoint gates are spread evenly round\n"
        "-- the loop, passed in the order of their names, the last one the finish line behind the grid's last\n"
        "-- pair. Each transform is the X, Y and Z axes and the position; the grid and every gate face along\n"
        "-- the loop with their Z axis. The level's lights (its sun and the lamps) are one accessory at the\n"
        "-- origin. Three nitro pick-ups lie side by side across the racing line a little way past the grid,\n"
        "-- the middle one on the centre line. Four crates (the arena's) stand on the inside verge at the start\n"
        "-- of the back straight, by the power-up pick-ups that break what stands near them.\n"
        "module(\"levels.sample.level\", level_accessory_setup)\n"
        "\n"
        "accessories = {\n"
        "\tlights = { type = \"sample_lights\", name = \"lights\", layer = \"Level\",\n"
        "\t\ttransform = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } } },\n";
    text += "\tgrid = { type = \"starting_grid\", name = \"grid\", layer = \"Level\",\n\t\ttransform = " +
            LuaTransform(qv_SampleTrack_At(kQvTrackGridDistance)) + " },\n";
    for (int gate = 1; gate <= kQvTrackGates; ++gate) {
        const std::string number = std::to_string(gate);
        text += "\tcheckpoint_" + number + " = { type = \"checkpoint\", name = \"" + number + "\", layer = \"Level\", race_index = " +
                number + ",\n\t\ttransform = " + LuaTransform(qv_SampleTrack_At(qv_SampleTrack_GateDistance(gate))) + " },\n";
    }
    for (int pickup = 1; pickup <= kQvTrackPickups; ++pickup) {
        const std::string number = std::to_string(pickup);
        // Side by side across the road, the middle one on the centre line.
        SampleTrackPoint at = qv_SampleTrack_At(kQvTrackPickupDistance);
        const float offset = static_cast<float>(pickup - (kQvTrackPickups + 1) / 2) * kQvTrackPickupSpacing;
        at.at.x += at.inside.x * offset;
        at.at.z += at.inside.z * offset;
        text += "\tnitro_" + number + " = { type = \"pup_nitro\", name = \"nitro_" + number + "\", layer = \"Level\",\n\t\ttransform = " +
                LuaTransform(at) + " },\n";
    }
    for (int crate = 0; crate < kQvTrackCrates; ++crate) {
        const std::string number = std::to_string(crate + 1);
        SampleTrackPoint at = qv_SampleTrack_At(kQvTrackCrateDistance + kQvTrackCrateSpacing * static_cast<float>(crate));
        at.at.x += at.inside.x * kQvTrackCrateOffset;
        at.at.z += at.inside.z * kQvTrackCrateOffset;
        text += "\tcrate_" + number + " = { type = \"arena_crate\", name = \"crate_" + number + "\", layer = \"Level\",\n\t\ttransform = " +
                LuaTransform(at) + " },\n";
    }
    return text + "}\n";
}
