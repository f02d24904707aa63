// QV::SkidMarks: the tyre marks of one vehicle, one track per wheel, each a fixed ring of mark points
// (two edge positions and a colour per point) laid segment by segment while the wheel slides. The
// vehicle's skid-marks module decides where points go; this object keeps the rings: adding a point
// (with the fade-in over a segment's first points), moving the newest one, fading a track out, ending
// segments and clearing tracks. When a ring is full the oldest point is dropped, so nothing is allocated
// while driving.
//
// Ring: points [tail, head) in ring order; head == tail is an empty track (one slot always stays free).
// A point's state is 1 when it starts a segment and 2 when it continues the one before it.
//
// The object is a lump object on a world-absolute lump named "Skids", so marks stay where they were laid
// while the car drives on. It is reference counted; the module holds one reference, the lump another.
// It draws with its own material, "Skid material" on the "decal_over" effect: the mark image (the
// renderer's default texture without one) sampled through cached sampler state 8 (linear, no mips, wrap).
//
// Threads: one vehicle's module updates it from the non-peer pre-render task; commands arrive on the
// game-update thread outside the rig passes. The tracks take no lock: the frame runs the game update
// before the render step, which builds the strips (the first view's collection, under the object's build
// lock) and draws them; a write while the strips are being built is asserted against.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

class qvImage;

// Flags of the skid-marks object's flag word.
inline constexpr std::uint32_t kQvSkidMarksLaying = 0x1;      // some track is laying a segment
inline constexpr std::uint32_t kQvSkidMarksOnlyTrails = 0x8;  // only always-lay tracks mark
// Flags of one track.
inline constexpr std::uint8_t kQvSkidTrackLaying = 0x1;
inline constexpr std::uint8_t kQvSkidTrackAlwaysLay = 0x2;    // lays with no slip test (trails)
inline constexpr std::uint8_t kQvSkidTrackDisabled = 0x4;
inline constexpr std::uint8_t kQvSkidTrackSliding = 0x8;
inline constexpr std::uint8_t kQvSkidTrackNoFadeIn = 0x10;
// Point states.
inline constexpr std::uint8_t kQvSkidPointStart = 1;
inline constexpr std::uint8_t kQvSkidPointContinue = 2;

inline constexpr int kQvSkidTrackCount = 4;
inline constexpr int kQvSkidTrackCapacity = 1000;
// Black at half alpha: the colour of a track until the game sets its own.
inline constexpr std::uint32_t kQvSkidDefaultColour = 0x7F000000u;

struct qvSkidMarkPoint {
    qvV3 left{};
    qvV3 right{};
    std::uint32_t colour = 0;  // ARGB, alpha in the top byte
    std::uint8_t state = 0;    // 0 never written, kQvSkidPoint*
};

struct qvSkidTrack {
    std::vector<qvSkidMarkPoint> points;  // kQvSkidTrackCapacity, made once
    int head = 0;
    int tail = 0;
    int segmentPoints = 0;  // points of the current segment
    int last = -1;          // the point written last, or -1
    std::uint32_t colour = kQvSkidDefaultColour;
    std::uint8_t flags = 0;
    qvV3 lastContact{};
    qvV3 lastDirection{};
    float intensity = 0.0f;
    float offset = 0.0f;  // sideways offset of the mark from the wheel

    bool IsEmpty() const { return head == tail; }
    int Count() const;
};

// A strip vertex as the renderer reads vertex format 0x2804 (24 bytes): the position, the colour with red
// and blue exchanged (alpha, blue, green, red from the high byte), u (0 on the left edge, 1 on the right)
// and v (the vertex's running number in its strip).
struct qvSkidVertex {
    float position[3];
    std::uint32_t colour;
    float u;
    float v;
};
static_assert(sizeof(qvSkidVertex) == 24, "the strip vertex is 24 bytes");
inline constexpr std::uint32_t kQvSkidVertexFormat = 0x2804;

struct qvDynamicVertexRange;

// The action replay's item of one point write ("Skid", 36 bytes as recorded; the track is the item's
// object): the changes of the written point's edges and colour, of the ring's tail and head, of the written
// point's state, and of the tail point's state and alpha. Forward: tail and head move (modulo the
// capacity), the point before the new head takes the changes, the point at the new tail its state and
// alpha change; backward undoes that in reverse order.
#pragma pack(push, 1)
struct qvSkidReplayRecord {
    float left[3];
    float right[3];
    std::int32_t colour;  // wrapping difference
    std::int16_t tail;
    std::int16_t head;
    std::int8_t state;
    std::int8_t tailState;
    std::int8_t tailAlpha;  // applied to the tail point's alpha byte
    std::uint8_t pad;
};
#pragma pack(pop)
static_assert(sizeof(qvSkidReplayRecord) == 36, "the skid record is 36 bytes");

// The "Skid" session type: registered the first time (payload 36 bytes, backward through its second
// callback), and again when the recorder freed its types; null without the action replay.
struct qvARSessionType;
qvARSessionType* qv_SkidMarks_GetSessionType();
// Replays a record on a track forwards or backwards.
void qv_SkidMarks_ReplayRedo(const qvSkidReplayRecord& record, qvSkidTrack& track);
void qv_SkidMarks_ReplayUndo(const qvSkidReplayRecord& record, qvSkidTrack& track);

// One track's draw: its vertices placed in the renderer's transient memory, drawn as one triangle strip.
struct qvSkidRenderItem {
    qvDynamicVertexRange* range = nullptr;
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
};

// Writes a track's vertices from its tail to its head, at most room - 4 of them before the last point
// (room is 6 x the capacity for a whole ring): each point gives its left then its right edge; a point that
// starts a mark, after the first two vertices, is preceded by a copy of the vertex before it and its left
// vertex is written twice, so each mark is a band of its own within one strip. The vertex count, 0 for a
// track of fewer than two usable points.
std::uint32_t qv_SkidMarks_WriteStripVertices(const qvSkidTrack& track, qvSkidVertex* out, std::uint32_t room);
// The track's vertices written into a transient block and handed to the renderer; an empty item for a
// track of fewer than two usable points or when no block could be had.
qvSkidRenderItem qv_SkidMarks_BuildStripVertices(const qvSkidTrack& track);

namespace QV {

class Material;

class SkidMarks : public LumpObject {
public:
    // Takes over the caller's reference on the image (null: the default texture); the material keeps
    // its own.
    explicit SkidMarks(qvImage* image = nullptr);
    ~SkidMarks() override;
    static SkidMarks* Create(qvImage* image = nullptr) { return new SkidMarks(image); }

    void Serialise(Lump* lump, LumpWriter& out) override;
    SkidMarks* AsSkidMarks() override { return this; }
    // The render pass's submission: the marks' one entry (the lump, the skid material) in the no-sort
    // alpha bucket (3) of a pass that is not a shadow pass; nothing without a material.
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    // The marks are laid over the whole level: always possibly seen.
    int TestVisibility(const qvPlane*, Lump*, std::uint32_t) override { return 2; }
    // The per-frame update before drawing: the render items built afresh.
    void PreRender(Graphics::RenderParameters*) override { RebuildRenderItems(); }
    // Empties the render items, then builds every track's, from the last track to the first, keeping the
    // non-empty ones. A frame's first collection does it; Draw draws only the strips of the current frame.
    void RebuildRenderItems();
    const std::vector<qvSkidRenderItem>& GetRenderItems() const { return m_renderItems; }
    Material* GetMaterial() const { return m_material; }

    int GetTrackCount() const { return kQvSkidTrackCount; }
    qvSkidTrack& GetTrack(int track) {
        QV_ASSERT_MSG(track >= 0 && track < kQvSkidTrackCount, "a track of the skid marks");
        return m_tracks[static_cast<std::size_t>(track)];
    }
    const qvSkidTrack& GetTrack(int track) const {
        QV_ASSERT_MSG(track >= 0 && track < kQvSkidTrackCount, "a track of the skid marks");
        return m_tracks[static_cast<std::size_t>(track)];
    }

    // Adds a point (point +- side: its two edges are point + side and point - side). A start reuses the
    // newest point when it already starts a segment. Fades the colour in over the segment's first points
    // unless the track has kQvSkidTrackNoFadeIn.
    void AddPoint(int track, const qvV3& point, const qvV3& side, bool start);
    // Moves the newest point's edges to point +- side.
    void MoveLastPoint(int track, const qvV3& point, const qvV3& side);
    // Adds or moves a point in one track (clamped to the last) or in all (-1), then gives the newest point
    // the colour. False when some point was moved rather than added.
    bool AddMark(const qvV3& point, const qvV3& side, int track, std::uint32_t colour);
    // Lowers every point's alpha by amount, dropping from the tail the points that would vanish.
    void FadeTrack(int track, std::uint32_t amount);
    // Every track empty.
    void ClearTracks();
    // Every laying track stops, dropping its newest point.
    void EndSegments();
    // Sets or clears the track's kQvSkidTrackDisabled bit (a wheel that lays no marks); nothing for a track
    // out of range.
    void SetStripFlag(int track, bool on);
    // Squared distance from the track's newest point (its left edge) to point; huge for an empty track.
    float DistanceToLastPoint(int track, const qvV3& point) const;
    // Records the write for the action replay (when the "Skid" type exists: while it records), then stores
    // the point's edges and colour. The changes are those the caller made to the ring and the states.
    void WriteSegment(int track, int point, const qvV3& left, const qvV3& right, std::uint32_t colour, int headChange,
                      int tailChange, int stateChange, int tailStateChange, int tailAlphaChange);

    float minimumSegmentFactor = 0.25f;
    float slipThreshold = 0.5f;
    std::uint32_t flags = 0;

private:
    int Advance(int index) const { return index + 1 == kQvSkidTrackCapacity ? 0 : index + 1; }
    void ClearTrack(qvSkidTrack& track);
    // AddPoint with the colour to give the point (null: the track's, faded in).
    void AddColouredPoint(int track, const qvV3& point, const qvV3& side, bool start, const std::uint32_t* colour);
    void MoveColouredPoint(int track, const qvV3& point, const qvV3& side, const std::uint32_t* colour);

    void RebuildRenderItemsLocked();

    std::array<qvSkidTrack, kQvSkidTrackCount> m_tracks;
    Material* m_material = nullptr;
    // Views collect and draw on the render workers: the first collection of a frame builds the strips.
    std::mutex m_buildLock;
    std::vector<qvSkidRenderItem> m_renderItems;
    std::uint32_t m_builtFrame = 0;  // the frame number (from 1) the items were built for; 0 never
    std::atomic<bool> m_rebuilding{false};
};

}  // namespace QV
