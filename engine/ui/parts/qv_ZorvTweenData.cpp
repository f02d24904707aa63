/*
 * Turns an animation file's instructions into keyframe tracks and plays those tracks on menu
 * parts. Build walks the player through the labelled sections; a SectionBuilder keeps running
 * values per sub-part, so an untimed instruction only shifts where the next keyframe begins, while
 * a timed one can append a keyframe. Playing needs Start first, which picks a keyframe from the
 * part's present value and sets its transition going, then repeated Update calls until one returns
 * true. The played value lives in the part itself; a track remembers only its keyframe index.
 */
#include "engine/ui/parts/qv_ZorvTweenData.h"

#include <array>
#include <cmath>

#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"

namespace qv_tween_data {
namespace {

// How close a property must come to a keyframe's end to count as there: transitions land on their end
// value, but tints pass through bytes and floats drift.
constexpr float kQvArrived = 0.001f;
// Labels from this value up carry a string index on top of it: 0x82 names its section with string
// 2.
constexpr std::uint32_t kQvStringLabel = 0x80u;

// The numbers are those stored in the file, so they cannot be renumbered. Instruction passes over
// an opcode it has no case for, and the three end codes stop BuildSection before they get there.
enum : std::uint8_t {
    kOpSetSize = 2,
    kOpSetPosition = 3,
    kOpSetRotation = 5,
    kOpRotate = 6,
    kOpMoveX = 13,
    kOpMoveY = 14,
    kOpSetPositionX = 17,
    kOpSetPositionY = 18,
    kOpSetSkewX = 21,
    kOpSetSkewY = 22,
    kOpSetScaleX = 23,
    kOpSetScaleY = 24,
    kOpSetAlpha = 46,
    kOpSetBrightness = 85,
    kOpSetTint = 86,
    kOpContentEnd = 100,
    kOpTimelineEnd = 101,
    kOpTimelineHalt = 102,
};

// Truncation towards zero that a file's floats cannot overflow.
std::uint32_t Milliseconds(float seconds) {
    const float ms = seconds * 1000.0f;
    // A negated test, so that NaN ends here too, along with zero and negative times.
    if (!(ms > 0.0f)) return 0;
    // As a float this limit rounds up to 2^32. The largest float below it still fits the cast,
    // which would be undefined for anything bigger.
    if (ms >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(ms);
}

// The same clamping in double, where the limit is exact. A share below one millisecond becomes 0,
// which Start treats as no time left.
std::uint32_t MillisecondsOf(double ms) {
    if (!(ms > 0.0)) return 0;
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(ms);
}

// The instruction's next operand, or the default once its operands are used up: an instruction that
// carries fewer operands than its opcode reads never reads into the next one.
float NextFloat(CZorvMIPDataPlayer& player, float fallback = 0.0f) {
    return player.ArgumentsDone() ? fallback : player.ReadFloat();
}

// A negative operand wraps to a large number: a tint selector of -1 becomes 4294967295 and matches
// no channel.
std::uint32_t NextUnsigned(CZorvMIPDataPlayer& player) {
    return player.ArgumentsDone() ? 0u : static_cast<std::uint32_t>(player.ReadInt());
}

// The build's running values of one sub-part: slot target - 1.
using SlotTable = std::array<CTweenKey, kQvTweenTargetCount>;

// Builds the tracks of one section. BuildSection makes a new builder each time, so running values
// do not carry over from one section to the next.
class SectionBuilder {
public:
    SectionBuilder(CZorvMIPDataPlayer& player, CTweenSection& section) : m_player(player), m_section(section) {}

    void Instruction(std::uint8_t opcode, std::uint8_t partId, bool timed) {
        switch (opcode) {
        case kOpSetSize: {
            SlotTable& slots = Slots(partId);
            Slot(slots, twnr_size_x).start = NextFloat(m_player);
            Slot(slots, twnr_size_y).start = NextFloat(m_player);
            return;
        }
        // Gives later keyframes their starting point: after a position of 10, 20, a timed kOpMoveX
        // of 5 appends a keyframe from 10 to 15.
        case kOpSetPosition: {
            SlotTable& slots = Slots(partId);
            Slot(slots, twnr_position_x).start = NextFloat(m_player);
            Slot(slots, twnr_position_y).start = NextFloat(m_player);
            return;
        }
        case kOpSetRotation: return Replace(partId, twnr_rotation, timed, false);
        case kOpRotate: return Replace(partId, twnr_rotation, timed, true);
        case kOpMoveX: return Replace(partId, twnr_position_x, timed, true);
        case kOpMoveY: return Replace(partId, twnr_position_y, timed, true);
        case kOpSetPositionX: return Replace(partId, twnr_position_x, timed, false);
        case kOpSetPositionY: return Replace(partId, twnr_position_y, timed, false);
        case kOpSetSkewX: return Replace(partId, twnr_skew_x, timed, false);
        case kOpSetSkewY: return Replace(partId, twnr_skew_y, timed, false);
        case kOpSetScaleX: return Replace(partId, twnr_scale_x, timed, false);
        case kOpSetScaleY: return Replace(partId, twnr_scale_y, timed, false);
        case kOpSetAlpha: return Replace(partId, twnr_alpha, timed, false);
        case kOpSetBrightness: {
            const float b = NextFloat(m_player);
            // Brightening leaves the tint as it is; darkening scales all three channels.
            const float factor = b < 0.0f ? 1.0f + b : 1.0f;
            // A brightness of -0.25 scales each channel by 0.75. One of 0.4 gives the factor 1,
            // which still appends keyframes when the instruction is timed.
            const TweenTarget targets[] = {twnr_tint_red, twnr_tint_green, twnr_tint_blue};
            const float factors[] = {factor, factor, factor};
            return Multiply(partId, targets, factors, 3, timed);
        }
        case kOpSetTint: {
            const std::uint32_t selector = NextUnsigned(m_player);
            // Selectors 0, 1 and 2 rely on the red, green and blue target ids being consecutive.
            // Selector 4 takes one factor per channel, and other selectors change nothing. A
            // factor left out counts as 1.
            if (selector <= 2) {
                const TweenTarget target[] = {static_cast<TweenTarget>(twnr_tint_red + selector)};
                const float factor[] = {NextFloat(m_player, 1.0f)};
                return Multiply(partId, target, factor, 1, timed);
            }
            if (selector == 4) {
                const TweenTarget targets[] = {twnr_tint_red, twnr_tint_green, twnr_tint_blue};
                float factors[3];
                for (float& f : factors) f = NextFloat(m_player, 1.0f);
                return Multiply(partId, targets, factors, 3, timed);
            }
            return;
        }
        default:
            return;
        }
    }

private:
    // A sub-part's slots appear on first use with CTweenKey's defaults, start and end 1, so tint
    // factors multiply from full colour.
    SlotTable& Slots(std::uint8_t partId) { return m_slots[partId]; }
    // Target ids begin at 1. twnr_none must not be passed, as it would index outside the array.
    static CTweenKey& Slot(SlotTable& slots, TweenTarget target) { return slots[target - 1]; }

    // Duration comes before kind, and each read uses up an operand, so the order must stay. A
    // duration of 0.25 becomes 250 ms; a missing one becomes 0.
    void ReadTiming(CTweenKey& slot) {
        slot.durationMs = Milliseconds(NextFloat(m_player));
        slot.kind = NextUnsigned(m_player);
    }

    // The track gets a copy of the slot. Moving the start to the end afterwards makes the next
    // keyframe continue where this one stops.
    void Append(std::uint8_t partId, TweenTarget target, CTweenKey& slot) {
        m_section.PartTracksFor(partId).TrackFor(target).Keys().push_back(slot);
        slot.start = slot.end;
    }

    // An absolute value, or one relative to the value so far.
    void Replace(std::uint8_t partId, TweenTarget target, bool timed, bool relative) {
        CTweenKey& slot = Slot(Slots(partId), target);
        const float operand = NextFloat(m_player);
        // With a running start of 10, a relative operand of 5 gives 15. Timed, it appends a
        // keyframe from 10 to 15; untimed, it only makes the start 15.
        const float value = relative ? slot.start + operand : operand;
        if (!timed) {
            slot.start = value;
            return;
        }
        slot.end = value;
        ReadTiming(slot);
        Append(partId, target, slot);
    }

    // Tints multiply: the factors scale what the channels were.
    void Multiply(std::uint8_t partId, const TweenTarget* targets, const float* factors, int count, bool timed) {
        SlotTable& slots = Slots(partId);
        if (!timed) {
            for (int i = 0; i < count; ++i) Slot(slots, targets[i]).start *= factors[i];
            return;
        }
        // The timing operands occur once for all channels, after the factors. Reading them inside
        // the loop would use up operands again for each channel.
        CTweenKey timing;
        ReadTiming(timing);
        for (int i = 0; i < count; ++i) {
            CTweenKey& slot = Slot(slots, targets[i]);
            // The end carries the product from one keyframe to the next: two timed factors of 0.5
            // give 1 to 0.5, then 0.5 to 0.25.
            slot.end *= factors[i];
            slot.durationMs = timing.durationMs;
            slot.kind = timing.kind;
            Append(partId, targets[i], slot);
        }
    }

    CZorvMIPDataPlayer& m_player;
    CTweenSection& m_section;
    std::map<std::uint8_t, SlotTable> m_slots;
};

}  // namespace
}  // namespace qv_tween_data

using namespace qv_tween_data;

// ---- Keyframes ------------------------------------------------------------------------------------------

CTweenTrack::Progress CTweenTrack::ProgressOf(const CTweenKey& key, float value) {
    // Worked out in double, so that scaling by a long duration does not lose milliseconds to float
    // rounding.
    const double s = key.start;
    const double e = key.end;
    const double v = value;
    Progress out;
    if (e > s) {
        // Passing the end counts as arrival: for a keyframe from 10 to 20, both 19.9995 and 25 are
        // reached, while 5 has not started.
        if (e - v < kQvArrived) return out;
        if (v < s) {
            out.state = Progress::kNotStarted;
            return out;
        }
        out.state = Progress::kRemaining;
        // The share of the distance left times the full duration: at 15 in a keyframe from 10 to
        // 20 lasting 1000 ms, 500 ms remain. The branch condition keeps the divisor above zero.
        out.remainingMs = MillisecondsOf((e - v) / (e - s) * key.durationMs);
        return out;
    }
    // Falling and level keyframes come here. A level one at 5 is reached for values up to about
    // 5.001 and not started above that.
    if (v - e < kQvArrived) return out;
    if (v > s) {
        out.state = Progress::kNotStarted;
        return out;
    }
    // e < s here: e == s means v - e < 0.001 or v > s held.
    out.state = Progress::kRemaining;
    // The mirrored share: at 12.5 in a keyframe from 20 to 10 lasting 1000 ms, 250 ms remain.
    out.remainingMs = MillisecondsOf((v - e) / (s - e) * key.durationMs);
    return out;
}

// Has to read the property in the same unit as a keyframe's end, because Update compares the two
// to decide whether to move on. A target added here needs its counterpart in Apply.
float CTweenTrack::ReadValue(const CZorvMenuItemPart& part, TweenTarget target) {
    const std::uint32_t colour = part.GetColour();
    switch (target) {
    case twnr_size_x: return part.GetWidth();
    case twnr_size_y: return part.GetHeight();
    case twnr_position_x: return part.GetX();
    case twnr_position_y: return part.GetY();
    case twnr_skew_x: return part.GetSkewX();
    case twnr_skew_y: return part.GetSkewY();
    case twnr_rotation: return part.GetRotation();
    case twnr_scale_x: return part.GetScaleX();
    case twnr_scale_y: return part.GetScaleY();
    // Red sits in bits 16 to 23 of the colour, green in 8 to 15 and blue in 0 to 7. A byte of 51
    // reads as 0.2.
    case twnr_tint_red: return static_cast<float>((colour >> 16) & 0xFFu) / 255.0f;
    case twnr_tint_green: return static_cast<float>((colour >> 8) & 0xFFu) / 255.0f;
    case twnr_tint_blue: return static_cast<float>(colour & 0xFFu) / 255.0f;
    case twnr_alpha: return part.GetAlpha();
    default: return 0.0f;
    }
}

void CTweenTrack::Apply(CZorvMenuItemPart& part, TweenTarget target, const CTweenKey& key, std::uint32_t durationMs) {
    const float end = key.end;
    const std::uint32_t kind = key.kind;
    switch (target) {
    case twnr_size_x: part.SetWidth(end, durationMs, kind); break;
    case twnr_size_y: part.SetHeight(end, durationMs, kind); break;
    case twnr_position_x: part.SetPositionX(end, durationMs, kind); break;
    case twnr_position_y: part.SetPositionY(end, durationMs, kind); break;
    case twnr_skew_x: part.SetSkewX(end, durationMs, kind); break;
    case twnr_skew_y: part.SetSkewY(end, durationMs, kind); break;
    // The second argument follows the sign of the end value: 1 for zero and above, -1 below.
    case twnr_rotation: part.SetRotation(end, end >= 0.0f ? 1 : -1, durationMs, kind); break;
    case twnr_scale_x: part.SetScaleX(end, durationMs, kind); break;
    case twnr_scale_y: part.SetScaleY(end, durationMs, kind); break;
    case twnr_tint_red: part.SetRed(end * 255.0f, durationMs, kind); break;
    case twnr_tint_green: part.SetGreen(end * 255.0f, durationMs, kind); break;
    case twnr_tint_blue: part.SetBlue(end * 255.0f, durationMs, kind); break;
    case twnr_alpha: part.SetAlpha(end, durationMs, kind); break;
    default: break;
    }
}

// A track whose keyframes all last 0 ms counts as untimed, and CTweenPartTracks neither starts nor
// updates it.
bool CTweenTrack::HasTimedKeys() const {
    for (const CTweenKey& key : m_keys)
        if (key.durationMs != 0) return true;
    return false;
}

void CTweenTrack::Start(CZorvMenuItemPart& part) {
    if (m_keys.empty()) return;
    const float value = ReadValue(part, m_target);
    m_index = 0;
    for (const CTweenKey& key : m_keys) {
        // With 0 to 10 and 10 to 20 at 1000 ms each and a value of 12.5, the first keyframe is
        // reached and the second resumes with 750 ms left. Keyframes of 0 ms have nothing left and
        // are passed over.
        const Progress progress = ProgressOf(key, value);
        if (progress.state == Progress::kRemaining && progress.remainingMs > 0) {
            Apply(part, m_target, key, progress.remainingMs);
            return;
        }
        ++m_index;
    }
    // The loop has left the index at the keyframe count, which Update would take as finished, so
    // it goes back to 0 here.
    m_index = 0;
    Apply(part, m_target, m_keys.front(), m_keys.front().durationMs);
}

// Moves on by at most one keyframe per call and keeps returning true after the last until Start
// runs again. Without Start no transition is under way for the first keyframe.
bool CTweenTrack::Update(CZorvMenuItemPart& part) {
    if (m_index >= m_keys.size()) return true;
    // A value that has not started waits here as well, since Apply has already sent it towards the
    // end.
    if (ProgressOf(m_keys[m_index], ReadValue(part, m_target)).state != Progress::kReached) return false;
    ++m_index;
    if (m_index >= m_keys.size()) return true;
    // Unlike a resumed keyframe in Start, a following one gets its full duration.
    Apply(part, m_target, m_keys[m_index], m_keys[m_index].durationMs);
    return false;
}

// ---- Per part and per section ---------------------------------------------------------------------------

CTweenTrack& CTweenPartTracks::TrackFor(TweenTarget target) {
    // A new target first inserts a null pointer, which is filled at once, so the loops over this
    // map can dereference without a test.
    std::unique_ptr<CTweenTrack>& track = m_tracks[target];
    if (!track) track = std::make_unique<CTweenTrack>(target);
    return *track;
}

const CTweenTrack* CTweenPartTracks::Find(TweenTarget target) const {
    const auto it = m_tracks.find(target);
    return it == m_tracks.end() ? nullptr : it->second.get();
}

bool CTweenPartTracks::HasTimedKeys() const {
    for (const auto& [target, track] : m_tracks)
        if (track->HasTimedKeys()) return true;
    return false;
}

void CTweenPartTracks::Start(CZorvMenuItemPart& part) {
    for (const auto& [target, track] : m_tracks)
        if (track->HasTimedKeys()) track->Start(part);
}

bool CTweenPartTracks::Update(CZorvMenuItemPart& part) {
    // There is no early exit below: each timed track must get its update in this pass, even after
    // another has reported that it is unfinished. With no timed track the result is true at once.
    bool finished = true;
    for (const auto& [target, track] : m_tracks) {
        if (!track->HasTimedKeys()) continue;
        if (!track->Update(part)) finished = false;
    }
    return finished;
}

CTweenPartTracks& CTweenSection::PartTracksFor(std::uint8_t partId) {
    std::unique_ptr<CTweenPartTracks>& tracks = m_parts[partId];
    if (!tracks) tracks = std::make_unique<CTweenPartTracks>();
    return *tracks;
}

CTweenPartTracks* CTweenSection::FindTimed(std::uint32_t partId) {
    // Tested before the narrowing cast, which would turn 257 into 1 and find another part's
    // tracks.
    if (partId > 0xFFu) return nullptr;
    const auto it = m_parts.find(static_cast<std::uint8_t>(partId));
    return it != m_parts.end() && it->second->HasTimedKeys() ? it->second.get() : nullptr;
}

const CTweenPartTracks* CTweenSection::Find(std::uint32_t partId) const {
    if (partId > 0xFFu) return nullptr;
    const auto it = m_parts.find(static_cast<std::uint8_t>(partId));
    return it == m_parts.end() ? nullptr : it->second.get();
}

bool CTweenSection::HasTimedKeys() const {
    for (const auto& [id, tracks] : m_parts)
        if (tracks->HasTimedKeys()) return true;
    return false;
}

// ---- Building -------------------------------------------------------------------------------------------

CTweenSection* CTweenAnimation::Find(std::uint32_t sectionId) {
    const auto it = m_sections.find(sectionId);
    return it == m_sections.end() ? nullptr : it->second.get();
}

std::unique_ptr<CTweenAnimation> CTweenAnimation::Build(CZorvMIPDataPlayer& player) {
    const CZorvAnimationData* data = player.GetData();
    if (!data) return nullptr;
    auto animation = std::make_unique<CTweenAnimation>();
    // The labels first: selecting a section moves the player's cursor, not the file's map.
    std::vector<std::uint32_t> labels;
    for (const auto& [key, start] : data->sections)
        if (key != 0) labels.push_back(key);
    for (const std::uint32_t label : labels) {
        // A label whose name index lies past the strings is an unnamed section.
        const std::uint32_t index = label - kQvStringLabel;
        // The subtraction above wraps for a label below 0x80, so the label itself is tested first
        // and such a section stays unnamed.
        const bool named = label >= kQvStringLabel && index < data->StringCount();
        animation->BuildSection(player, label, named ? data->strings[index] : std::string());
    }
    return animation;
}

void CTweenAnimation::BuildSection(CZorvMIPDataPlayer& player, std::uint32_t id, std::string name) {
    // A label the player cannot select leaves no entry, so Find returns null for it.
    if (!player.SelectLabel(id)) return;
    auto section = std::make_unique<CTweenSection>(id, std::move(name));
    // The builder writes through a reference to the section. Moving the unique_ptr into the map
    // later does not move the section itself.
    SectionBuilder builder(player, *section);
    // A stream cut short ends where the player's program ends.
    while (player.IsReady()) {
        const std::uint8_t opcode = player.GetOpcode();
        if (opcode == kOpContentEnd || opcode == kOpTimelineEnd || opcode == kOpTimelineHalt) break;
        const std::uint8_t partId = player.GetExtra();
        // Instructions for id 0 build nothing, yet the step below still runs for them; skipping it
        // would leave the loop on the same instruction.
        if (partId != 0) builder.Instruction(opcode, partId, player.HasTransitionArgument());
        player.NextInstruction();
    }
    m_sections[id] = std::move(section);
}
