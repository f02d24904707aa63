// qvDecal: a trail decal, a smear left on surfaces by something moving over them (the pedestrian
// dynamics feeds it with the contacts of a pedestrian's body). It is a strip of quads in the
// qvQuadArrayModel of a lump (named "Smear" by the game's decal manager) and belongs to one owner at a
// time (an ISmearOwner). The owner feeds it contact points with their surface normals; the trail fixes a
// point whenever the contact has moved far enough from the last fixed one, breaks the strip when the
// contact jumps or changes source, and rewrites the last strip piece and a fading cap after every point.
// Every geometry write is recorded for the action replay (ModelRecord).
//
// Points and pieces. pointCount points are in use; the last is the head, which moves until it is more
// than minSpacing from the point before it. Strip piece k joins points k and k + 1 and is quad k of the
// model; the cap after the head is always quad pointCount - 1, so fixing the head overwrites the cap with
// the real piece. A run is a sequence of points joined into one strip; runs start at attachment, after a
// break (a source change or a jump of more than 3.0) and after SetOwner. The first point of a run is
// transparent, so strips fade in; the texture repeats every 8 pieces (uvRing).
//
// Ownership: the trail owns its lump (and through it the model) from Attach on and deletes it when it is
// destroyed. Records of the replay name the trail by its handle, which dies with it.
//
// Threads: the owner's thread; the replay plays back on the main thread while nothing is fed.
#pragma once

#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <vector>

namespace QV {
class Lump;
}  // namespace QV
class qvDecal;

// What a trail tells its owner: the only operation, called when the trail leaves it.
class ISmearOwner {
public:
    virtual void OnSmearReleased(qvDecal* trail) = 0;

protected:
    ~ISmearOwner() = default;
};

// A trail point: where and how it was laid, its colour (0xAARRGGBB; alpha 0 for the first point of a run)
// and the time it was last written (seconds: the replay's clock while a replay plays, else the game clock).
struct qvDecalPoint {
    qvV3 position;
    qvV3 normal;
    std::uint32_t colour;
    float time;
};

inline constexpr int kDecalUvRingSize = 8;
// Farther than this from the last fixed point, the head has jumped: the point is dropped and a run
// breaks.
inline constexpr float kDecalBreakDistance = 3.0f;
// The strip lies this far off the surface, along each point's normal.
inline constexpr float kDecalLift = 0.04f;

class qvDecal {
public:
    qvDecal();
    // Frees the points and deletes the lump.
    ~qvDecal();
    qvDecal(const qvDecal&) = delete;
    qvDecal& operator=(const qvDecal&) = delete;

    // Binds the trail to a lump carrying a qvQuadArrayModel (the trail takes the lump over), makes room
    // for as many points as the model has quads, fills uvRing (record k: u 0 .. 1, v k/8 .. (k+1)/8) and
    // sets halfWidth to 0.6. False, with nothing changed, for a lump without a quad array model or when the
    // trail is attached already.
    bool Attach(QV::Lump* lump);
    // Adds a point or moves the head (see the header comment). reserved is not used.
    void AddPoint(const qvV3& position, const qvV3& normal, std::uint32_t reserved, std::int32_t sourceId);
    // When the trail has an owner, records its state (RecordState) and tells that owner it leaves; then
    // empties the trail (a new run begins), empties the model, detaches the lump from the scene and
    // stores the new owner (may be null).
    void SetOwner(ISmearOwner* newOwner);
    // Records the state record of the trail's model (usedCount, bounding sphere) with the trail as owner.
    int RecordState();

    // The trail's handle as the replay's owner word, and the live trail of such a word (null once gone).
    void* LiveHandle() const;
    static qvDecal* FindLive(void* handle);

    std::int32_t lastSourceId = 0;
    QV::Lump* lump = nullptr;
    qvQuadArrayModel* model = nullptr;
    std::int32_t capacity = 0;
    std::int32_t pointCount = 0;
    float minSpacing = 1.0f;
    float halfWidth = 0.5f;
    bool breakPending = true;
    std::int32_t breakCount = -1;
    std::int32_t lastBreakIndex = 0;
    bool newRun = false;
    std::vector<qvDecalPoint> points;
    std::int32_t uvRingCount = kDecalUvRingSize;
    qvTextureTile uvRing[kDecalUvRingSize] = {};
    ISmearOwner* owner = nullptr;

private:
    // The replay's time, or the game clock's.
    static float PointTime();
    void BuildPieces(int i);

    std::uint32_t m_handle;
};
