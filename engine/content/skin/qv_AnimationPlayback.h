// Playing clips on a skinned lump: making a clip current, setting the time (looping or clamped), showing a
// frame, laying an overlay on top, and moving the lump by the clip's root motion so that a walking figure
// walks.
//
// Callers own their clock: every operation takes the time or frame to show. The operations only record
// the frame, fraction and flags in the lump's skinned model (and, for root motion, set the lump's local
// matrix); the pose is evaluated on demand (qv_Pose.h). A lump whose object is not a skinned model is
// left alone.
//
// Looping banks the finished loop's root motion in the lump (RM(last) x baseTransform becomes the lump's
// matrix, and the clip is attached again from there), so that the next loop continues where the last one
// ended. Once kQvSkin_RootMotionOff is set, attaching captures nothing and resets and wraps leave the lump
// alone; per-frame root motion is still applied whenever the caller asks for it.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvAnimation;

namespace QV {
class Lump;
class SkinnedModel;
}  // namespace QV

// Wrap tolerance (frames), rounding bias (added before the floor and taken off the fraction) and the
// fractions that snap to a whole frame.
inline constexpr float kQvPlaybackWrapTolerance = 0.0001f;
inline constexpr float kQvPlaybackRoundingBias = 0.0005f;
inline constexpr float kQvPlaybackSnapUp = 0.999f;
inline constexpr float kQvPlaybackSnapDown = 0.001f;

// Makes clip current; with capture the lump's local matrix becomes baseTransform (made upright with
// upright), after the previous clip's root motion was reset.
void qv_Animation_Attach(QV::Lump* lump, const qvAnimation* clip, bool capture, bool upright);
// Makes clip current so that its first root-motion frame lands exactly on the lump.
void qv_Animation_AttachAtStart(QV::Lump* lump, const qvAnimation* clip, bool upright);
// As qv_Animation_Attach for playing backwards: the last frame continues where frame 0 was.
void qv_Animation_AttachReversed(QV::Lump* lump, const qvAnimation* clip, bool capture, bool upright);
// Frame, overlay frame and fraction 0; with apply (and root motion on) undoes the first root-motion frame
// on the lump; clears the current clip. The lump's skinned model, or null.
QV::SkinnedModel* qv_Animation_ResetRootMotion(QV::Lump* lump, bool apply, bool keepPosition);
void qv_Animation_Detach(QV::Lump* lump);
// Stores baseTransform; without a current clip the lump takes it as its local matrix too.
void qv_Animation_SetBaseTransform(QV::Lump* lump, const qvM34& matrix);
// Wraps *time into the clip (banking finished loops with applyRootMotion) and returns the frame it shows;
// the pose is not touched.
int qv_Animation_WrapTime(const qvAnimation* clip, QV::Lump* lump, float* time, bool applyRootMotion);
void qv_Animation_DisableRootMotion(QV::Lump* lump);
// Poses the figure from the frame at once (and places the lump by its root motion with applyRootMotion).
void qv_Animation_ApplyFrame(QV::Lump* lump, const qvAnimation* clip, int frame, bool applyRootMotion);
// Looping playback with the normalised linear blend between frames; the time used, 0 when clip is not the
// current clip (nothing changed then).
float qv_Animation_SetTime(QV::Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion);
// Looping (loop) or clamped playback with the spherical blend; the time (unchanged when clamped).
float qv_Animation_SetTimeSlerp(QV::Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion, bool loop);
// qv_Animation_SetTime with an overlay; with a target and applyRootMotion the lump's matrix is blended
// towards the target by the weight (the Height form blends only the height of the translation).
float qv_Animation_SetTimeWithOverlay(QV::Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion,
                                      const qvAnimation* overlay, int overlayFrame, float weight, const qvM34* target);
float qv_Animation_SetTimeWithOverlayHeight(QV::Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion,
                                            const qvAnimation* overlay, int overlayFrame, float weight, const qvM34* target);
// Ends playback on the last (or first) frame's root motion, then resets.
void qv_Animation_FinishAtEnd(QV::Lump* lump, const qvAnimation* clip, bool apply);
void qv_Animation_FinishAtStart(QV::Lump* lump, const qvAnimation* clip);
