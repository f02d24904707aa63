/*
 * Turns the facts of a hit into bonus tags, kinds and conditions, without showing or paying
 * anything itself. Pedestrian hits go through the piledriver, combo and kill style rules, hits
 * between vehicles through a separate set. The rules read the packed motion codes byte by byte and
 * mostly work as chains in which the first match wins, so the order of the tests is part of the
 * result. Just the combo carries something from one hit to the next, in a state the caller owns
 * and passes in again.
 */
#include "game/players/PlayerKillBonuses.h"

#include <algorithm>
#include <cmath>
#include "engine/system/diag/qv_Assert.h"

namespace {

// About the cosine of 45 degrees: a component of a unit direction beyond it means the direction
// lies within 45 degrees of that axis.
constexpr float kAxisCos = 0.707f;

// Subtracting as unsigned lets the clock wrap without signed overflow: from 2147483640 to
// -2147483640 the gap comes out as 16 ms. An earlier time gives a negative gap.
std::int32_t GapMs(std::int32_t now, std::int32_t before) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(before));
}

}  // namespace

const char* PlayerBonus_Piledriver(const PedImpactFacts& facts) {
    if (!facts.hasRecord) return nullptr;
    const std::uint8_t f = MotionCode_Byte(facts.attacker, 0);
    // For an attacker that is not a vehicle the zero direction fails all three tests below, so the
    // result is null.
    const qvV3 d = facts.attackerIsVehicle ? facts.hitDirection : qvV3{0.0f, 0.0f, 0.0f};
    const bool level = std::fabs(d.y) < kAxisCos;
    // With a side bit set as well, the hit must lie within 45 degrees of the z axis to count as
    // tail or front; without one the sign of z is enough. At z = -0.5, byte 0x10 gives the tail
    // ram and 0x12 does not.
    const bool sideBits = (f & 0x06) != 0;
    if ((f & 0x10) && level && (d.z < -kAxisCos || (!sideBits && d.z < 0.0f))) return "UI_IG_BONUS_PILEDRIVER_TAIL_RAM_UCASE";
    if ((f & 0x08) && level && (d.z > kAxisCos || (!sideBits && d.z > 0.0f))) return "UI_IG_BONUS_PILEDRIVER_BONUS_UCASE";
    if ((f & 0x01) && level && (((f & 0x02) && d.x < -kAxisCos) || ((f & 0x04) && d.x > kAxisCos)))
        return "UI_IG_BONUS_SMEAR_TEST_UCASE";
    return nullptr;
}

// Counts hits that follow each other closely and decides whether this one shows a strike, a combo
// text or nothing. The strike's centre and count are updated before the strike is tested, because
// the test needs to know whether this hit joined the group.
ComboOutcome PlayerBonus_Combo(ComboState& state, const ComboParameters& parameters, std::int32_t timeMs,
                               bool byVehicle, const qvV3& position, bool detached, bool k0) {
    ComboOutcome out;
    const std::int32_t gap = GapMs(timeMs, state.previousMs);
    // The limit is in seconds and inclusive: 1.5 allows a gap of 1500 ms.
    if (state.hasPrevious && gap <= static_cast<std::int32_t>(parameters.maxComboTimeGap * 1000.0f)) {
        out.continued = true;
        if (state.comboCount < parameters.maxComboMultiplier) ++state.comboCount;
        const qvV3 p{position.x, detached ? position.y + ComboState::kNoStrikeHeight : position.y, position.z};
        bool joined = false;
        if (!state.strikeStarted) {
            state.strikeStarted = true;
            state.strikeCentre = p;
            state.strikeCount = 1;
            joined = true;
        } else {
            const float dx = p.x - state.strikeCentre.x, dy = p.y - state.strikeCentre.y, dz = p.z - state.strikeCentre.z;
            // The distance is taken to the centre of the earlier hits, before this one moves it.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= parameters.strikePedDistance) {
                ++state.strikeCount;
                const float n = static_cast<float>(state.strikeCount);
                // A running mean that needs no list of positions. With x values 0, 4 and 5 the
                // centre goes from 0 to 2 and then to 2 + (5 - 2) / 3 = 3, their average.
                state.strikeCentre.x += (p.x - state.strikeCentre.x) / n;
                state.strikeCentre.y += (p.y - state.strikeCentre.y) / n;
                state.strikeCentre.z += (p.z - state.strikeCentre.z) / n;
                joined = true;
            } else {
                state.strikeCentre = qvV3{0.0f, ComboState::kNoStrikeHeight, 0.0f};
                state.strikeCount = 0;
            }
        }
        // The combo count, not strikeCount, is compared with the requirement. Equality ties the
        // strike to the hit that reaches that number: if the cap is higher, the next hit in the
        // combo has already passed it and gets the combo text.
        if (gap <= static_cast<std::int32_t>(parameters.maxStrikeTimeGap * 1000.0f) &&
            state.comboCount == parameters.strikeCountRequired && byVehicle && joined && !k0) {
            out.strike = true;
            state.strikeStarted = false;
            state.strikeCentre = qvV3{0.0f, ComboState::kNoStrikeHeight, 0.0f};
            state.strikeCount = 0;
        } else {
            out.comboText = true;
            // Set for each hit that gets the combo text while the count stands at its cap,
            // whatever number the cap is.
            out.recordTimesTen = state.comboCount == parameters.maxComboMultiplier;
        }
    } else {
        // A first or late hit starts again at 1 and earns neither strike nor combo text. The start
        // time is kept for a vehicle's hit and is 0 otherwise.
        state.comboCount = 1;
        state.comboStartMs = byVehicle ? timeMs : 0;
    }
    out.comboCount = state.comboCount;
    state.hasPrevious = true;
    // Stored on both paths, so the gap runs from the latest hit and not from the combo's start:
    // with a limit of 1.5 s, hits at 0, 1000 and 2000 ms make a combo of 3.
    state.previousMs = timeMs;
    return out;
}

// ---- The style rules of a kill ------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kK1Stitch = 0x01;
constexpr std::uint8_t kK1OutstandingShot = 0x02;
constexpr std::uint8_t kAtHitBits = kMotion_SpinningAtHit | kMotion_RollingAtHit | kMotion_TumblingAtHit;
constexpr std::uint8_t kTurningNowBits = kMotion_SpinningNow | kMotion_RollingNow | kMotion_TumblingNow;
constexpr std::uint8_t kHitFromBehindFlag = 0x10;  // byte 0 of the attacker's summary
constexpr int kBrainStateSilenced = 11;
constexpr int kBrainStateIdle = 0;
constexpr float kMphToMetres = 0.44704f;

BonusAward Now(const char* tag, int kind) {
    BonusAward award;
    award.tag = tag;
    award.kind = kind;
    return award;
}

// Describes a bonus whose condition still has to hold for a while. The threshold matters to the
// speed mode, where callers pass the speed to be kept; for turning and falling they pass 0.
BonusAward Delayed(const char* tag, int kind, int mode, float threshold, bool forVictim) {
    BonusAward award = Now(tag, kind);
    award.delayed = true;
    award.mode = mode;
    award.threshold = threshold;
    award.forVictim = forVictim;
    return award;
}

// Turning now without having been thrown into it by the hit.
bool StillTurning(MotionCode code) {
    // One at-hit bit of the three rules the bonus out, even for another axis: something rolling at
    // the hit and spinning now does not count.
    return (MotionCode_Byte(code, 2) & kTurningNowBits) != 0 && (MotionCode_Byte(code, 1) & kAtHitBits) == 0;
}

float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Adds the awards for how the attacker struck. One branch of the chain runs at most, so a detached
// part is judged before any spinning. It must run before the tail ram test in
// PlayerBonus_PedKillStyle, which reads the collateral flag set here.
void AttackerStyle(const PedKillFacts& facts, const PedKillParameters& parameters, int comboCount, PedKillStyle* style) {
    QV_ASSERT_MSG(style, "the attacker's style is written to a place");
    const PedImpactFacts& impact = facts.impact;
    const std::uint8_t a1 = MotionCode_Byte(impact.attacker, 1);
    const std::uint8_t a2 = MotionCode_Byte(impact.attacker, 2);
    const float hitSpeed = static_cast<float>(MotionCode_GetHitSpeed(impact.attacker));
    const PedKillAttacker kind = facts.attackerKind;
    const bool accessory = kind == PedKillAttacker::Accessory;
    const bool pedestrian = kind == PedKillAttacker::Pedestrian;
    auto& out = style->awards;
    if (kind == PedKillAttacker::DetachedPart && impact.attackerIsVehicle) {
        out.push_back(Now(facts.partIsPowerup ? "UI_IG_BONUS_SUCK_MY_PARTS_UCASE" : "UI_IG_BONUS_COLLATERAL_DAMAGE_UCASE",
                          kBonusKindPed));
        // Remembered so that the same kill does not also earn a tail ram.
        style->collateral = true;
    } else if (accessory && parameters.cleanShotSpeed <= hitSpeed) {
        out.push_back(Now((impact.k1 & kK1OutstandingShot) ? "UI_IG_BONUS_AWARD_FOR_OUTSTANDING_ACHIEVEMENT_UCASE"
                                                           : "UI_IG_BONUS_CLEAN_SHOT_UCASE",
                          kBonusKindPed));
    } else if (kind == PedKillAttacker::OwnPart && facts.partFlapsOut) {
        out.push_back(Now("UI_IG_BONUS_PED_FLAPS_OUT_UCASE", kBonusKindPed));
    } else if (a1 & kMotion_SpinningAtHit) {
        out.push_back(Now("UI_IG_BONUS_LIQUIDIZER_BONUS_UCASE", kBonusKindPed));
    } else if (a1 & kMotion_RollingAtHit) {
        out.push_back(Now("UI_IG_BONUS_MINCEMEAT_UCASE", kBonusKindPed));
    } else if (a1 & kMotion_TumblingAtHit) {
        out.push_back(Now("UI_IG_BONUS_THAT_HAD_TO_HURT_UCASE", kBonusKindPed));
    } else if (!pedestrian && !accessory && !impact.k0) {
        // The one branch that can add several awards: sliding, one of upside down or on its side,
        // and nose up are tested separately.
        if (a2 & kMotion_SlidingAtHit) out.push_back(Now("UI_IG_BONUS_SLIDE_IT_IN_UCASE", kBonusKindPed));
        if (a1 & kMotion_UpsideDown) {
            out.push_back(Now("UI_IG_BONUS_FOR_STYLE_POINTS_UCASE", kBonusKindPed));
        } else if (a1 & kMotion_OnSide) {
            out.push_back(Now("UI_IG_BONUS_EXTRA_STYLE_BONUS_UCASE", kBonusKindPed));
        }
        if (a1 & kMotion_NoseUp) out.push_back(Now("UI_IG_BONUS_THATS_PURE_CLASS_UCASE", kBonusKindPed));
    } else if (pedestrian && parameters.cleanShotSpeed <= hitSpeed && comboCount <= 1) {
        const char* tag = "UI_IG_BONUS_PED_ON_PED_ACTION_UCASE";
        // The pairing of two females comes first, then the animal, then the elderly. The last two
        // look at the attacking pedestrian, not at the victim.
        if (facts.female && facts.attackerFemale) {
            tag = "UI_IG_BONUS_GIRL_ON_GIRL_ACTION_UCASE";
        } else if (facts.attackerAnimal) {
            tag = "UI_IG_BONUS_ANIMAL_ACTION_UCASE";
        } else if (facts.attackerElderly) {
            tag = "UI_IG_BONUS_GREY_HAIR_ACTION_UCASE";
        }
        out.push_back(Now(tag, kBonusKindPed));
    }
}

}  // namespace

// Collects the awards group by group: victim's turning, attacker's style, falling or airborne
// attacker, victim's flight, manner of the hit, drop, victim's behaviour, fire. Groups add to each
// other, so one kill can earn several awards, in this order.
PedKillStyle PlayerBonus_PedKillStyle(const PedKillFacts& facts, const PedKillParameters& parameters, int comboCount,
                                      bool splatter) {
    PedKillStyle style;
    auto& out = style.awards;
    const PedImpactFacts& impact = facts.impact;
    const bool k0 = impact.k0 != 0;
    if (!k0 && StillTurning(impact.victim)) {
        out.push_back(Delayed("UI_IG_BONUS_SPIN_DOCTOR_UCASE", kBonusKindPed, kDelayedModeRotation, 0.0f, true));
    }
    AttackerStyle(facts, parameters, comboCount, &style);

    const PedKillAttacker kind = facts.attackerKind;
    const bool accessoryOrPed = kind == PedKillAttacker::Accessory || kind == PedKillAttacker::Pedestrian;
    const std::uint8_t a1 = MotionCode_Byte(impact.attacker, 1);
    if (!k0 && (a1 & kMotion_FallingAtHit)) {
        out.push_back(Now("UI_IG_BONUS_ON_YER_EAD_SON_UCASE", kBonusKindPed));
    } else if ((MotionCode_Byte(impact.attacker, 2) & kMotion_MidAir) && !accessoryOrPed && !k0) {
        out.push_back(Now("UI_IG_BONUS_AERIAL_ATTACK_UCASE", kBonusKindPed));
    }

    const std::uint8_t b1 = MotionCode_Byte(impact.victim, 1);
    const std::uint8_t b2 = MotionCode_Byte(impact.victim, 2);
    // A victim falling now that was not rising at the hit goes to the falling bonus below. Any
    // other is tested for a launch: slow before, fast after. With limits of 20 before and 40
    // after, a victim hit at 5 and now at 45 qualifies, and 40 becomes the speed to keep.
    if (!(b2 & kMotion_FallingNow) || (b1 & kMotion_RisingAtHit)) {
        if (parameters.longLaunchAfterSpeed <= static_cast<float>(MotionCode_GetCurrentSpeed(impact.victim)) &&
            parameters.longLaunchBeforeSpeed > static_cast<float>(MotionCode_GetHitSpeed(impact.victim))) {
            out.push_back(Delayed("UI_IG_BONUS_LONG_LAUNCH_UCASE", kBonusKindPed, kDelayedModeSpeed,
                                  parameters.longLaunchAfterSpeed, true));
        }
    } else {
        out.push_back(Delayed("UI_IG_BONUS_TOSSED_THEM_OFF_UCASE", kBonusKindPed, kDelayedModeFalling, 0.0f, true));
    }

    // This case sets a flag instead of adding an award, and it keeps the tail ram and splatter
    // awards out.
    if (facts.impaledRecently) {
        style.piledriver = true;
    } else if (!k0 && !accessoryOrPed && !style.collateral && (MotionCode_Byte(impact.attacker, 0) & kHitFromBehindFlag) &&
               impact.hitDirection.z < -kAxisCos) {
        out.push_back(Now("UI_IG_BONUS_TAIL_RAM_BONUS_UCASE", kBonusKindPed));
    } else if (splatter) {
        out.push_back(Now("UI_IG_BONUS_SPLATTER_BONUS_UCASE", kBonusKindPed));
    }

    float drop = facts.fallLargest;
    // Counts a fall still under way: with a largest fall of 4, a highest point of 12 and a present
    // height of 3, the drop is 9. A cancelled fall or a detached victim leaves it at 4.
    if (facts.fallArmed && !facts.fallCancelled && !facts.detachedFromGround) drop = std::max(drop, facts.fallHighest - facts.height);
    if (drop >= parameters.fallToDeathDistance) {
        out.push_back(Now("UI_IG_BONUS_DROPPED_LIKE_A_STONE_UCASE", kBonusKindPed));
    }

    // One award at most describes what the victim was doing, so spam hides a silenced or idle
    // state, and these hide the hiding and chase awards.
    if (facts.spam) {
        out.push_back(Now("UI_IG_BONUS_SPAM_UCASE", kBonusKindPed));
    } else if (facts.brainState == kBrainStateSilenced) {
        out.push_back(Now("UI_IG_BONUS_SHUT_UP_UCASE", kBonusKindPed));
    } else if (facts.brainState == kBrainStateIdle) {
        // The test for a positive maximum comes first and prevents a division by zero. Hiding 3
        // out of 4 gives 75 per cent.
        out.push_back(Now("UI_IG_BONUS_DOWN_BOY_UCASE", kBonusKindPed));
    } else if (facts.hideMaximum > 0.0f && facts.hideAmount / facts.hideMaximum * 100.0f >= parameters.hideNSeekPercent) {
        out.push_back(Now("UI_IG_BONUS_HIDE_N_SEEK_BONUS_UCASE", kBonusKindPed));
    } else if (facts.chaseSeconds >= 0.0f && facts.chaseSeconds >= parameters.runRabbitDuration) {
        out.push_back(Now("UI_IG_BONUS_RUN_RABBIT_RUN_UCASE", kBonusKindPed));
    }

    if (facts.burning) out.push_back(Now("UI_IG_BONUS_FRYING_TONIGHT_UCASE", kBonusKindPed));
    return style;
}

// ---- The rules of a hit between two vehicles --------------------------------------------------------------

namespace {

bool HeadOn(const VehicleImpactFacts& f, const VehicleImpactParameters& p, float aSpeed, float bSpeed) {
    // The attacker needs the full speed, the victim half of it: for 40, at least 40 and 20.
    if (!(p.headOnSpeed <= aSpeed && bSpeed >= p.headOnSpeed * 0.5f)) return false;
    const qvV3 back{-f.hitDirection.x, -f.hitDirection.y, -f.hitDirection.z};
    // The same half speed in metres per second, for the velocity tests: 40 mph gives 20 x 0.44704
    // = 8.94.
    const float closing = p.headOnSpeed * 0.5f * kMphToMetres;
    // Speed alone is not enough: the vehicles must face each other, each must point along its own
    // side of the hit, and both must be moving into it.
    return Dot(f.attackerForward, f.victimForward) < -p.headOnCos && Dot(f.attackerForward, f.hitDirection) >= p.headOnCos &&
           Dot(f.victimForward, back) >= p.headOnCos && Dot(f.victimVelocity, back) >= closing &&
           Dot(f.attackerVelocity, f.hitDirection) >= closing;
}

bool TailRam(const VehicleImpactFacts& f, const VehicleImpactParameters& p, float aSpeed, float bSpeed) {
    // The difference is required on top of both minimums. With 50, 10 and a differential of 30, a
    // hit at 60 against 20 passes, while 60 against 40 fails.
    if (!(p.tailRamCulpritSpeed <= aSpeed && p.tailRamVictimMinSpeed <= bSpeed &&
          aSpeed - bSpeed >= p.tailRamSpeedDifferential)) {
        return false;
    }
    // Here both vehicles must point and move along the hit direction, each at half its own minimum
    // speed or more, converted to metres per second.
    return Dot(f.attackerForward, f.victimForward) >= p.tailRamCos && Dot(f.attackerForward, f.hitDirection) >= p.tailRamCos &&
           Dot(f.victimForward, f.hitDirection) >= p.tailRamCos &&
           Dot(f.victimVelocity, f.hitDirection) >= p.tailRamVictimMinSpeed * 0.5f * kMphToMetres &&
           Dot(f.attackerVelocity, f.hitDirection) >= p.tailRamCulpritSpeed * 0.5f * kMphToMetres;
}

}  // namespace

// Lists the awards of one hit, each kind telling whether it goes under the attacker or the victim.
// A protected victim yields an empty list before any rule is tried.
std::vector<BonusAward> PlayerBonus_VehicleImpact(const VehicleImpactFacts& f, const VehicleImpactParameters& p) {
    std::vector<BonusAward> out;
    if (f.victimProtected) return out;
    const std::uint8_t a1 = MotionCode_Byte(f.attacker, 1), a2 = MotionCode_Byte(f.attacker, 2);
    const std::uint8_t b1 = MotionCode_Byte(f.victim, 1), b2 = MotionCode_Byte(f.victim, 2);
    const float aSpeed = static_cast<float>(MotionCode_GetHitSpeed(f.attacker));
    const float bSpeed = static_cast<float>(MotionCode_GetHitSpeed(f.victim));
    const int attacker = kBonusKindVehicleAttacker, victim = kBonusKindVehicleVictim;
    if (a1 & kMotion_FallingAtHit) {
        out.push_back(Now("UI_IG_BONUS_FALLING_FOR_YOU_UCASE", victim));
    } else if (p.midAirBeforeSpeed <= aSpeed) {
        const bool aAir = (a2 & kMotion_MidAir) != 0, bAir = (b2 & kMotion_MidAir) != 0;
        if (aAir && bAir) {
            out.push_back(Now("UI_IG_BONUS_MID_AIR_COLLISION_UCASE", attacker));
        } else if (aAir) {
            out.push_back(Now("UI_IG_BONUS_INCOMING_UCASE", attacker));
        } else if (bAir) {
            out.push_back(Now("UI_IG_BONUS_TAKEN_DOWN_UCASE", attacker));
        }
    }
    if ((a2 & kMotion_SlidingAtHit) || (b2 & kMotion_SlidingAtHit)) out.push_back(Now("UI_IG_BONUS_BALLET_BONUS_UCASE", attacker));
    if (StillTurning(f.attacker)) out.push_back(Delayed("UI_IG_BONUS_VOMIT_BONUS_UCASE", attacker, kDelayedModeRotation, 0.0f, false));
    if (StillTurning(f.victim)) out.push_back(Delayed("UI_IG_BONUS_DIZZY_TART_UCASE", victim, kDelayedModeRotation, 0.0f, true));
    // Needs a victim that was slow at the hit and is fast now. One that stayed slow can still earn
    // the headbanger award below, if the attacker was fast enough.
    if (p.sideSwipeAfterSpeed <= static_cast<float>(MotionCode_GetCurrentSpeed(f.victim)) && p.sideSwipeBeforeSpeed > bSpeed) {
        out.push_back(Delayed("UI_IG_BONUS_SIDE_SWIPED_YOU_UCASE", victim, kDelayedModeSpeed, p.sideSwipeAfterSpeed, true));
    } else if (p.headbangerCulpritSpeed <= aSpeed && bSpeed < p.headbangerVictimSpeed) {
        out.push_back(Now("UI_IG_BONUS_HEADBANGER_BONUS_UCASE", victim));
    }
    // A byte above 31 has at least one of its top three bits set.
    if (a1 > 31 || b1 > 31) out.push_back(Now("UI_IG_BONUS_TWATTED_THEM_UCASE", victim));
    // Combining the two bytes gives one award whichever vehicle is overturned, and upside down
    // wins over lying on a side.
    if ((a1 | b1) & kMotion_UpsideDown) {
        out.push_back(Now("UI_IG_BONUS_FOR_STYLE_POINTS_UCASE", victim));
    } else if ((a1 | b1) & kMotion_OnSide) {
        out.push_back(Now("UI_IG_BONUS_EXTRA_STYLE_BONUS_UCASE", victim));
    }
    if ((a1 | b1) & kMotion_NoseUp) out.push_back(Now("UI_IG_BONUS_IMPRESSIVE_UCASE", victim));
    if (HeadOn(f, p, aSpeed, bSpeed)) {
        out.push_back(Now("UI_IG_BONUS_HEAD_ON_BONUS_UCASE", victim));
        // A head-on hit ends the list, so the tail ram is not tested.
        return out;
    }
    if (TailRam(f, p, aSpeed, bSpeed)) out.push_back(Now("UI_IG_BONUS_TOOK_IT_TAIL_RAM_UCASE", victim));
    return out;
}
