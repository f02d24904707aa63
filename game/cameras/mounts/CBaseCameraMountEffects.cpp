// The camera mounts' shared effects: shake, the desaturation pulse, the post-process colour, the screen
// blood splats, motion blur in replays and the screen wobble.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/cameras/mounts/CameraMountEffects.h"
#include "game/core/CGameUI.h"

namespace camera_effects {

namespace {

// The write path: it goes through getProperty, where FoundUiProperty goes through findProperty.
// Without a property service it gives null, and the setters then drop their value silently.
CZorvProperty* UiProperty(const char* name) {
    CZorvProperties* properties = qv_Cameras_GetServices().uiProperties;
    return properties ? properties->getProperty(UiKey(name)) : nullptr;
}

}  // namespace

// Hashes the name's bytes without the terminator, so name must not be null and its case matters.
// OnPropertyChanged compares the same hash with a property's getIndex().
std::uint32_t UiKey(const char* name) { return qv_CRC32(0, name, std::strlen(name)); }

bool IsMenusMouseSource() { return GameUI_GetInputSourceType() == kMenusMouseSource; }

void SetUiBool(const char* name, bool value) {
    if (CZorvProperty* property = UiProperty(name)) property->setBool(value);
}
void SetUiBoolByKey(std::uint32_t key, bool value) {
    CZorvProperties* properties = qv_Cameras_GetServices().uiProperties;
    if (CZorvProperty* property = properties ? properties->getProperty(key) : nullptr) property->setBool(value);
}
void SetUiS32(const char* name, std::int32_t value) {
    if (CZorvProperty* property = UiProperty(name)) property->setS32(value);
}
void SetUiS32ByKey(std::uint32_t key, std::int32_t value) {
    CZorvProperties* properties = qv_Cameras_GetServices().uiProperties;
    if (CZorvProperty* property = properties ? properties->getProperty(key) : nullptr) property->setS32(value);
}
// Hashed at the first call and kept for the rest of the run, so the splat send does not hash the
// name again.
std::uint32_t PropKey_ScreenBloodSplats() {
    static const std::uint32_t key = UiKey("screen_blood_splats");
    return key;
}
void SetUiU32(const char* name, std::uint32_t value) {
    if (CZorvProperty* property = UiProperty(name)) property->setU32(value);
}
void SetUiFloat(const char* name, float value) {
    if (CZorvProperty* property = UiProperty(name)) property->setFloat(value);
}

namespace {

// Reads never create a property.
const CZorvProperty* FoundUiProperty(const char* name) {
    CZorvProperties* properties = qv_Cameras_GetServices().uiProperties;
    return properties ? properties->findProperty(UiKey(name)) : nullptr;
}

}  // namespace

// A property that does not exist reads as false, so callers cannot tell it from one that was set
// to false.
bool GetUiBool(const char* name) {
    const CZorvProperty* property = FoundUiProperty(name);
    return property && property->getBool();
}
bool GetUiBoolByKey(std::uint32_t key) {
    CZorvProperties* properties = qv_Cameras_GetServices().uiProperties;
    const CZorvProperty* property = properties ? properties->findProperty(key) : nullptr;
    return property && property->getBool();
}
float GetUiFloat(const char* name) {
    const CZorvProperty* property = FoundUiProperty(name);
    return property ? property->getFloat() : 0.0f;
}
// Returns a copy, so the text stays valid whatever later happens to the property. A missing
// property and a null string both give an empty result.
std::string GetUiString(const char* name) {
    const CZorvProperty* property = FoundUiProperty(name);
    const char* text = property ? property->getString() : nullptr;
    return text ? text : "";
}

}  // namespace camera_effects

namespace {

// Frames per second over 60 from a frame time in milliseconds (1.0 at 60 frames per second).
constexpr float kQvSixtieth = 0.016666668f;
// Shake: each unit of amount adds a fifth of a segment; amplitudes are in thousandths.
constexpr float kQvSegmentsPerAmount = 0.2f;
constexpr float kQvAmplitudeUnit = 0.001f;
// The pulse's amplitude per segment: the maximum desaturation (percent) over seven.
constexpr float kQvPulsePerSegment = 0.01f * 0.14285715f;

// The frame step in milliseconds (the replay's while one plays), at least 1: a very short frame that
// truncates to 0 would give an unbounded frame-rate scale.
std::int32_t FrameMs() {
    const std::int32_t ms = qv_Time_GetFrameDeltaMs();
    return ms < 1 ? 1 : ms;
}

// Turns a length in frames at 60 per second into frames at the current rate: a 16 ms step gives
// about 1.04, a 33 ms step about 0.51. Shake and pulse lengths are multiplied by it so that they
// last about as long at either rate.
float FrameRateScale() { return 1000.0f / static_cast<float>(FrameMs()) * kQvSixtieth; }

// Shake segments are at least one frame long: a frequency of 0 would make them empty and their
// reciprocal unbounded.
float ShakeFrequency(std::uint32_t frequency) { return frequency < 1 ? 1.0f : static_cast<float>(frequency); }

// Truncates toward zero, held within 32 bits: frame counts come from script numbers and must not
// overflow the conversion.
std::int32_t Frames(float value) {
    // Written as a negated test so that a NaN, which fails every ordered comparison, also ends
    // here and never reaches the cast.
    if (!(value > -2147483648.0f)) return INT32_MIN;
    // 2147483648 is the first float past the 32-bit range, as INT32_MAX itself has no exact float.
    if (value >= 2147483648.0f) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

bool IsPlayingHalted() {
    QV::IReplayClock* replay = qv_Time_GetReplayClock();
    return replay && replay->IsPaused();
}

}  // namespace

// Keeps the strongest request until UpdateShake takes it. With 3 pending, a request of 5 replaces
// the amount and blends its direction in, while a later 4 is dropped together with its direction.
void CBaseCameraMount::AddShake(float amount, const qvV3& direction) {
    if (!(amount > m_pendingShake)) return;
    m_pendingShake = amount;
    m_pendingDirection = qvV3{m_pendingDirection.x + direction.x, m_pendingDirection.y + direction.y,
                              m_pendingDirection.z + direction.z};
    m_pendingDirection.Normalise();
}

// Advances the shake by one frame per call: it takes or drops the pending request, starts a new
// shake if one was taken, steps the current segment, and clears everything once no segment is
// left. It must run before TriggerDesaturation, which reads justStarted and segmentsLeft.
void CBaseCameraMount::UpdateShake() {
    QV_ASSERT_MSG(m_settings, "a mount shakes once its settings are set");
    const CameraMountSettings::Shake& settings = m_settings->shake;
    const float frequency = ShakeFrequency(settings.frequency);
    const float amplitude = static_cast<float>(settings.amplitude) * kQvAmplitudeUnit;
    ShakeState& shake = m_shake;

    // Only a request stronger than the running shake restarts it; an equal or weaker one is
    // dropped. The running amount is capped, so that is what later requests are measured against.
    if (m_pendingShake > shake.currentAmount) {
        shake.currentDirection = m_pendingDirection;
        shake.currentAmount = m_pendingShake < kMaxShakeAmount ? m_pendingShake : kMaxShakeAmount;
    } else {
        m_pendingShake = 0.0f;
    }

    // Still non-zero here only when the request was accepted just above.
    if (m_pendingShake != 0.0f) {
        shake.frameRateScale = FrameRateScale();
        shake.justStarted = true;
        // The same amount twice still reads as a change to the menus.
        if (shake.currentAmount == static_cast<float>(shake.amountValue)) {
            // Two shakes of 10 in a row publish 10 and then 11; a third publishes 10 again, so the
            // property's value differs each time.
            shake.amountValue += 1;
        } else {
            shake.amountValue = static_cast<std::int32_t>(shake.currentAmount);
        }
        camera_effects::SetUiU32("shake_amount", static_cast<std::uint32_t>(shake.amountValue));
        shake.segmentStart = qvV3{};
        // With an amount of 20 and an amplitude setting of 50 this is 0.05 * 4 = 0.2, and each
        // axis is drawn from -0.2 to 0.2.
        const float m = amplitude * (shake.currentAmount * kQvSegmentsPerAmount);
        const float z = qv_RandomFloat(-m, m);
        const float y = qv_RandomFloat(-m, m);
        const float x = qv_RandomFloat(-m, m);
        shake.segmentEnd = qvV3{x, y, z};
        const float frames = frequency * shake.frameRateScale;
        shake.framesLeft = Frames(frames);
        // One segment per five units of amount plus one, truncated: 20 gives 5 segments and 4
        // gives 1. The added one means that even a faint shake has a segment to play.
        shake.segmentsLeft = static_cast<std::int32_t>(shake.currentAmount * kQvSegmentsPerAmount + 1.0f);
        shake.segmentReciprocal = 1.0f / frames;
    }

    if (shake.segmentsLeft != 0) {
        // Cleared once the shake is under way; left set, it would start the shake again on the
        // next call.
        m_pendingShake = 0.0f;
        const qvV3 delta{shake.segmentEnd.x - shake.segmentStart.x, shake.segmentEnd.y - shake.segmentStart.y,
                         shake.segmentEnd.z - shake.segmentStart.z};
        if (delta.x != 0.0f || delta.y != 0.0f || delta.z != 0.0f) {
            // Eases from the rest position toward delta over the segment.
            const float ease =
                std::sin(shake.segmentReciprocal * static_cast<float>(shake.frameInSegment + 1) * camera_effects::kQuarterTurn);
            m_shakeOffset = qvV3{delta.x * ease, delta.y * ease, delta.z * ease};
        }
        if (shake.framesLeft != 0) {
            --shake.framesLeft;
            ++shake.frameInSegment;
        } else {
            // For a shake of 5 segments the count goes 4, 3, 2, 1, 0: new random ends are drawn at
            // 4 and 3, and from 2 on the end is the rest position.
            --shake.segmentsLeft;
            shake.frameRateScale = FrameRateScale();
            shake.frameInSegment = 0;
            // The frame rate is measured again at each segment boundary, so a change of rate takes
            // effect from the next segment and not in the middle of one.
            const float frames = frequency * shake.frameRateScale;
            shake.framesLeft = Frames(frames);
            shake.segmentReciprocal = 1.0f / frames;
            shake.segmentStart = shake.segmentEnd;
            // Two segments before the end the offset heads back to rest; the last segment holds it there
            // (start and end both at rest) until the shake is over.
            if (shake.segmentsLeft >= 3) {
                ++shake.segmentIndex;
                // The range shrinks with each segment. For an amount of 20 and an amplitude of
                // 0.05 the first segment used 20 / 5 * 0.05 = 0.2; the next ones use 20 / 7 * 0.05
                // = 0.14 and 20 / 9 * 0.05 = 0.11.
                const float a =
                    shake.currentAmount / static_cast<float>(shake.segmentIndex * 2 + 5) * amplitude;
                const float x = qv_RandomFloatSigned(a);
                const float y = qv_RandomFloatSigned(a);
                const float z = qv_RandomFloatSigned(a);
                shake.segmentEnd = qvV3{x, y, z};
            } else {
                shake.segmentEnd = qvV3{};  // the last segment returns to rest
            }
        }
    }

    if (shake.segmentsLeft == 0) {
        shake.currentAmount = 0.0f;
        shake.currentDirection = qvV3{};
        m_shakeOffset = qvV3{};
        shake.segmentReciprocal = 0.0f;
        shake.framesLeft = 0;
        // This branch runs on every call while no shake is playing, so a colour offset added
        // before UpdateShake is lost then. Add it after this call and before WriteColour.
        m_colourOffset = qvV3{};
        shake.segmentStart = qvV3{};
        shake.segmentEnd = qvV3{};
        shake.segmentIndex = 0;
    }
}

// Starts or extends a desaturation pulse when a shake has just begun, then steps the pulse in the
// same call. A replay, or switching the effect off, cancels a running pulse.
void CBaseCameraMount::TriggerDesaturation(bool replay) {
    const CameraMountSettings& settings = *m_settings;
    PulseState& pulse = m_pulse;
    ShakeState& shake = m_shake;
    if (settings.desaturation.enable && settings.shake.enable && shake.justStarted && shake.segmentsLeft != 0 &&
        !replay) {
        // Consumed here, so one shake triggers or extends the pulse once and not on each of its
        // frames.
        shake.justStarted = false;
        const float s = FrameRateScale();
        // A maximum of 70 gives 0.1 per segment, so a shake of 5 segments peaks at 0.5 and one of
        // 7 reaches the full 0.7.
        const float a = static_cast<float>(settings.desaturation.maximum_desaturation) * kQvPulsePerSegment;
        const float d = settings.desaturation.time_dilatation != 0
                            ? static_cast<float>(settings.desaturation.time_dilatation)
                            : 1.0f;
        const float frequency = ShakeFrequency(settings.shake.frequency);
        // The trigger doubles as the running flag: 0 means no pulse, otherwise it is the size in
        // segments of the shake that began it.
        if (pulse.trigger == 0) {
            pulse.trigger = shake.segmentsLeft;
            pulse.step = 0;
            pulse.amplitude = static_cast<float>(shake.segmentsLeft) * a;
            // A dilatation of 2, 5 segments and a frequency of 4 at 60 frames per second give 40
            // frames.
            pulse.length = Frames(d * static_cast<float>(shake.segmentsLeft) * frequency * s);
            // The delay is a percentage of the pulse's own length: 25 on a pulse of 40 frames
            // waits 10 frames.
            pulse.delayFrames =
                Frames(static_cast<float>(settings.desaturation.time_delay) * 0.01f * static_cast<float>(pulse.length));
            pulse.holdFrames = 0;
            pulse.threshold = static_cast<float>(settings.desaturation.starting_threshold) * 0.01f;
        } else if (shake.segmentsLeft == pulse.trigger) {
            // A shake of equal size keeps the pulse at its peak for one more segment's share: 40
            // frames over 5 segments add 8. A weaker shake matches no branch and changes nothing.
            pulse.holdFrames += pulse.length / pulse.trigger;
        } else if (shake.segmentsLeft > pulse.trigger) {
            // A stronger shake during a pulse is cut to the pulse's size, which keeps its course.
            shake.segmentsLeft = pulse.trigger;
            pulse.amplitude = static_cast<float>(pulse.trigger) * a;
            pulse.length = Frames(d * static_cast<float>(pulse.trigger) * frequency * s);
        }
    }
    if (settings.desaturation.enable && pulse.trigger != 0 && !replay) {
        StepDesaturationPulse();
    } else {
        // Clearing the trigger is enough to stop the pulse; the other fields are set again when
        // the next one starts.
        pulse.trigger = 0;
        pulse.holdFrames = 0;
    }
}

// Plays one frame of the pulse: half a sine wave that rises from nothing to the amplitude and
// falls back. Only called while the trigger is non-zero.
void CBaseCameraMount::StepDesaturationPulse() {
    PulseState& pulse = m_pulse;
    // A pulse too weak for the threshold is dropped before it shows: an amplitude of 0.3 against a
    // threshold of 0.4 ends here.
    if (pulse.threshold > pulse.amplitude) {
        pulse.trigger = 0;
        return;
    }
    if (pulse.delayFrames != 0) {
        --pulse.delayFrames;
        return;
    }
    if (pulse.length <= 0) {
        // A pulse of no frames has nothing to show (and no fraction to take).
        pulse.trigger = pulse.step = pulse.length = pulse.holdFrames = 0;
        return;
    }
    ++pulse.step;
    const float p = static_cast<float>(pulse.step) / static_cast<float>(pulse.length);
    if (p >= 0.5f && pulse.holdFrames != 0) {
        --pulse.holdFrames;  // hold at the peak
        // Undoes the step taken above, so the next call computes the same fraction again. In a
        // pulse of 40 frames the step goes back from 20 to 19 until the hold is used up, while the
        // value stays at the peak.
        --pulse.step;
    }
    const float value = std::sin(p * camera_effects::kHalfTurn) * pulse.amplitude;
    // The value was computed first, so the last step still adds its share, which is practically
    // zero at the end of the half wave.
    if (pulse.step >= pulse.length) pulse.trigger = pulse.step = pulse.length = pulse.holdFrames = 0;
    // WriteColour subtracts the offset from the base, so a positive value here lowers the
    // saturation.
    m_colourOffset.y += value;
    m_settings->colourChanged = true;
}

void CBaseCameraMount::AddColourOffset(const qvV3& offset) {
    QV_ASSERT_MSG(m_settings, "a mount's colour offset needs its settings");
    m_colourOffset = qvV3{m_colourOffset.x + offset.x, m_colourOffset.y + offset.y, m_colourOffset.z + offset.z};
    m_settings->colourChanged = true;
}

// Sends the base minus the accumulated offset. The offset is not cleared here, and without a
// post-process nothing is sent.
void CBaseCameraMount::WriteColour() {
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (!views || !views->HasPostProcess()) return;
    qvAccessorValue value;
    value.SetVector3(qvV3{m_colourBase.x - m_colourOffset.x, m_colourBase.y - m_colourOffset.y,
                          m_colourBase.z - m_colourOffset.z});
    views->SetPostProcessValue(camera_effects::kColourHsb, value);
}

// Only stores the colour for SendBloodSplats; a second call before the send replaces the first.
// The bytes run alpha, red, green, blue from the top, so 0x80FF0000 is red at an alpha of 128.
void CBaseCameraMount::SetBloodSplatColour(std::uint32_t colour) {
    m_bloodColour = colour;
    m_bloodPending = true;
}

void CBaseCameraMount::SendBloodSplats() {
    // A colour that arrives while splats are disabled stays pending and goes out once they are
    // enabled.
    if (!m_settings->blood_splats.enable || !m_bloodPending) return;
    if (QV::ILuaStateProvider* ui = qv_Cameras_GetServices().uiLua) {
        QV::CStack stack(*ui);
        lua_State* L = stack.getState();
        const std::pair<const char*, std::uint32_t> channels[] = {{"red", (m_bloodColour >> 16) & 0xFFu},
                                                                  {"green", (m_bloodColour >> 8) & 0xFFu},
                                                                  {"blue", m_bloodColour & 0xFFu},
                                                                  {"alpha", (m_bloodColour >> 24) & 0xFFu}};
        lua_newtable(L);
        for (const auto& [name, channel] : channels) {
            lua_pushnumber(L, static_cast<lua_Number>(channel));
            // Pops the number and leaves the table on top for the next channel; the final
            // lua_setglobal pops the table, so the stack ends as it began.
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, "colour_ui_blood_splats");
    }
    // Raised after the colour table is stored, so a script that reacts to the property finds the
    // new colour.
    camera_effects::SetUiS32ByKey(camera_effects::PropKey_ScreenBloodSplats(), 1);
    m_bloodPending = false;
}

void CBaseCameraMount::UpdateMotionBlur(bool force) {
    QV::IReplayClock* replay = qv_Time_GetReplayClock();
    // Outside a replay, or while it is paused, the speed counts as 0, which leaves the blur on.
    const float speed =
        qv_Time_IsReplayPlaying() && replay && !IsPlayingHalted() ? replay->GetPlaybackSpeed() : 0.0f;
    if (!force && speed == m_settings->lastReplaySpeed) return;
    m_settings->lastReplaySpeed = speed;
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (!views || !views->HasPostProcess()) return;
    qvAccessorValue value;
    // Blur is on up to normal speed in either direction and off beyond it: 0.5 and -1 keep it, 2
    // and -2 do not.
    value.SetBool(!(std::fabs(speed) > 1.0f));
    views->SetPostProcessValue(camera_effects::kMotionBlurEnabled, value);
}

// Builds a near-identity screen transform whose first two rows sway on sines of different periods.
// It is sent even at a wobble of 0, because the plain identity is what removes an earlier sway.
void CBaseCameraMount::ApplyWobble() {
    // (amplitude, frequency in turns per second) of the nine elements, in row order.
    static constexpr float kWobble[9][2] = {{0.02f, 1.0f / 3.0f}, {0.07f, 1.0f / 3.0f}, {0.02f, 0.25f},
                                            {0.07f, 1.0f / 2.2f}, {0.02f, 1.0f / 3.3f}, {0.09f, 1.0f / 3.1f},
                                            {0.0f, 1.0f / 2.8f},  {0.0f, 0.4f},         {0.0f, 1.0f / 3.9f}};
    qvM34 transform{};
    transform.m[0][0] = transform.m[1][1] = transform.m[2][2] = 1.0f;
    if (m_wobble != 0.0f) {
        const float t = qv_Time_GetRealTime();
        for (int i = 0; i < 9; ++i) {
            // Reduced to one turn before the sine: at a third of a turn per second, 4 seconds give
            // 480 and then 120 degrees.
            float degrees = std::fmod(360.0f * kWobble[i][1] * t, 360.0f);
            if (degrees < 0.0f) degrees += 360.0f;
            // Element i is row i / 3, column i % 3: the sixth entry, 0.09, lands in m[1][2]. The
            // last three amplitudes are 0, so the third row stays that of the identity.
            transform.m[i / 3][i % 3] += m_wobble * kWobble[i][0] * std::sin(degrees * camera_effects::kDegreesToRadians);
        }
    }
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (views && views->GetFirstViewport()) views->SetScreenTransform(transform);
}
