// "game_rules_player" (GameRulesPlayerObject.h).
#include "game/race/rules/GameRulesPlayerObject.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/rules/IGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/profile/CGameStats.h"
#include "game/race/rules/CGameRules.h"
#include "game/race/rules/GameRulesArguments.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// What a method works on: the player found again by the value's id.
struct RulesPlayer {
    // Keeps the player's recorded properties and id. Both references are good for one call only,
    // since the next call looks the player up again.
    CGameRulesPlayerState& state;
    IGameRulesPlayer& player;
};
using PlayerMethod = int (*)(RulesPlayer& self, IStack& stack);

// The box holds an id and no pointer, so each use searches for the player anew; one that has been
// deleted gives null here instead of a stale address.
CGameRulesPlayerState* StateOfBox(void* box) {
    return GameRulesPlayer_Find(static_cast<const GameRulesPlayerBox*>(box)->playerId);
}

// A method of a player that is gone does nothing and returns nil.
template <PlayerMethod Method>
int Bound(void* box, IStack& stack) {
    CGameRulesPlayerState* state = StateOfBox(box);
    // A state may be without its player object, and that counts as a player that is gone.
    IGameRulesPlayer* player = state ? state->GetPlayer() : nullptr;
    if (!player) {
        // The unread arguments go first, so that nil is the only value left.
        stack.clear();
        stack.return_nil();
        return 1;
    }
    RulesPlayer self{*state, *player};
    return Method(self, stack);
}

// ---- Arguments ----

// An optional matrix into *out; false when there is none.
bool TakeOptionalMatrix(IStack& stack, qvM34* out) {
    // Without an argument *out stays as the caller set it, so callers go by the result and not by
    // the matrix.
    if (!RulesArg_Has(stack)) return false;
    stack.get_qvM34(*out);
    return true;
}

// ---- The vehicle ----

CVehicle* VehicleOf(RulesPlayer& self) { return self.player.GetVehicle(); }

// The vehicle body's world position; false without a vehicle or body.
bool BodyPosition(CVehicle* vehicle, qvV3* out) {
    // Row 3 of the body's world matrix is its position. A missing vehicle falls through as a
    // missing body.
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    if (!body) return false;
    *out = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    return true;
}

// The point a recovery would use now, with its heading in degrees: in a networked race the vehicle's own
// record, otherwise the newest point of the recovery system (the vehicle's start pose while it has none).
void LastRecoveryPoint(CVehicle& vehicle, qvV3* position, float* heading) {
    // No race object counts as not networked and leads on to the recovery points.
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) {
        vehicle.GetLastRecoveryPosition(position, heading);
        return;
    }
    const auto& points = vehicle.GetRecoveryController().GetPoints();
    // back() may only be called on a filled list, and the newest point is the last one.
    if (!points.empty()) {
        *position = points.back().position;
        *heading = points.back().heading;
        return;
    }
    // Row 3 of the start matrix gives the position; row 2, its forward direction, is turned into
    // the heading.
    const qvM34& start = vehicle.GetStartMatrix();
    *position = {start.m[3][0], start.m[3][1], start.m[3][2]};
    *heading = RecoveryPoint_HeadingOf({start.m[2][0], start.m[2][1], start.m[2][2]});
}

// ---- Properties ----

const std::uint32_t& CountDownKey() {
    // Worked out from the name on the first call and kept, so later calls skip that step.
    static const std::uint32_t key = RecordedProperties_Key("count_down_time");
    return key;
}

const std::uint32_t& CreditsKey() {
    static const std::uint32_t key = RecordedProperties_Key("credits");
    return key;
}

// Clamps a 64-bit count to the 32-bit range a property holds: 2147483648 becomes 2147483647
// instead of wrapping to a negative number.
std::int32_t Saturate(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// ---- Metamethods ----

// __index(key): a key that is no method name.
int PlayerIndex(void* box, IStack& stack) {
    CGameRulesPlayerState* state = StateOfBox(box);
    QV::CLuaStack& lua = static_cast<QV::CLuaStack&>(stack);
    // The 1 is the stack index of the key. Without a state nothing is pushed, and the read ends as
    // nil like that of an unknown property.
    const int pushed = state ? RecordedProperties_PushToLua(state->GetProperties(), lua, 1) : 0;
    // The key lies below the pushed value; removing it leaves the value as the only one.
    if (pushed) lua_remove(RulesArg_State(stack), 1);
    else {
        stack.clear();
        stack.return_nil();
    }
    return 1;
}

// __newindex(key, value)
int PlayerNewIndex(void* box, IStack& stack) {
    lua_State* L = RulesArg_State(stack);
    // Tested before the player is looked up, so a bad key raises an error even when the player is
    // gone. A number is refused too, although Lua could turn it into text.
    if (lua_type(L, 1) != LUA_TSTRING) stack.error("a player property needs a text key");
    CGameRulesPlayerState* state = StateOfBox(box);
    // An assignment to a player that is gone is dropped silently.
    if (state) {
        const std::string key = lua_tostring(L, 1);
        // The value is at index 2, above the key.
        RecordedProperties_SetFromLua(state->GetProperties(), static_cast<QV::CLuaStack&>(stack), key.c_str(), 2);
    }
    stack.clear();
    return 0;
}

// __gc: the value owns nothing.
int PlayerCollect(void*, IStack& stack) {
    stack.clear();
    return 0;
}

// __eq(other)
int PlayerEquals(void* box, IStack& stack) {
    std::int32_t other = kGameRulesNoPlayer;
    // Only ids are compared and no player is looked up, so two values of the same player stay
    // equal after that player is gone. A value that is no player compares as false.
    const bool player = stack.size() > 0 && GameRulesPlayer_ReadId(RulesArg_State(stack), 1, &other);
    // The other id must be read before this, because clearing removes the argument it comes from.
    stack.clear();
    stack.push_qvBool(player && other == static_cast<const GameRulesPlayerBox*>(box)->playerId);
    return 1;
}

// ---- Methods ----

int SetEndGameMessage(RulesPlayer& self, IStack& stack) {
    self.player.SetEndGameMessage(RulesArg_S32(stack));
    return 0;
}

int HudMessage(RulesPlayer& self, IStack& stack) {
    // Arguments are taken one statement at a time, because C++ does not fix the order in which the
    // arguments of a single call are evaluated, and the stack has to be read from the front.
    const std::string id = RulesArg_Text(stack);
    const std::int32_t value = RulesArg_OptionalS32(stack, 0);
    self.player.HudMessage(id.c_str(), value);
    return 0;
}

// The first argument is the text itself, read as UTF-16, where hud_message takes an id.
int HudMessageLocalised(RulesPlayer& self, IStack& stack) {
    std::u16string text;
    stack.get_qvString(text);
    const std::int32_t value = RulesArg_OptionalS32(stack, 0);
    self.player.HudMessageLocalised(text.c_str(), value);
    return 0;
}

// The time is read as a whole number and only then made a float, so a fraction of a second does
// not reach the HUD.
int HudAwardTime(RulesPlayer& self, IStack& stack) {
    self.player.HudAwardTime(static_cast<float>(RulesArg_S32(stack)));
    return 0;
}

int Respawn(RulesPlayer& self, IStack& stack) {
    qvM34 matrix{};
    const bool placed = TakeOptionalMatrix(stack, &matrix);
    const float raise = RulesArg_OptionalScalar(stack, 0.0f);
    // Without a matrix the player gets a null pointer, not the zeroed one above, which would be no
    // usable pose.
    self.player.Respawn(placed ? &matrix : nullptr, raise, true);
    return 0;
}

int PositionIsClear(RulesPlayer& self, IStack& stack) {
    qvM34 matrix{};
    const bool placed = TakeOptionalMatrix(stack, &matrix);
    const float radius = RulesArg_OptionalScalar(stack, 0.0f);
    // Without a matrix the answer is false and the player is not asked.
    stack.push_qvBool(placed && self.player.IsPositionClear(matrix, radius));
    return 1;
}

int SetPosition(RulesPlayer& self, IStack& stack) {
    qvM34 matrix{};
    const bool placed = TakeOptionalMatrix(stack, &matrix);
    // The same call as in Respawn, but with no raise and with the last flag false.
    self.player.Respawn(placed ? &matrix : nullptr, 0.0f, false);
    return 0;
}

int GetPosition(RulesPlayer& self, IStack& stack) {
    // Noted before the vehicle is tested, so the call counts even when the result is nil.
    self.player.NoteVehicleInteraction();
    CVehicle* vehicle = VehicleOf(self);
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    // The comma expression pushes nil and then returns 1, the number of results.
    if (!body) return stack.return_nil(), 1;
    stack.push_qvM34(body->worldMatrix);
    return 1;
}

int GetLastRecoveryPosition(RulesPlayer& self, IStack& stack) {
    CVehicle* vehicle = VehicleOf(self);
    if (!vehicle) return stack.return_nil(), 1;
    qvV3 point{};
    float heading = 0.0f;
    LastRecoveryPoint(*vehicle, &point, &heading);
    float sine = 0.0f;
    float cosine = 1.0f;
    qv_SinCosDegrees(heading, &sine, &cosine);
    qvM34 matrix{};
    // Builds an upright pose from the heading alone; pitch and roll are not kept. Heading 0 (sine
    // 0, cosine 1) gives row 0 = (0, 0, -1) and row 2 = (1, 0, 0), so forward is along x. Heading
    // 90 (sine 1, cosine 0) gives the unit matrix, with forward along z.
    matrix.m[0][0] = sine;
    matrix.m[0][2] = -cosine;
    matrix.m[1][1] = 1.0f;
    matrix.m[2][0] = cosine;
    matrix.m[2][2] = sine;
    matrix.m[3][0] = point.x;
    matrix.m[3][1] = point.y;
    matrix.m[3][2] = point.z;
    stack.push_qvM34(matrix);
    return 1;
}

int InstantRepair(RulesPlayer& self, IStack&) {
    self.player.InstantRepair();
    return 0;
}

int IsWasted(RulesPlayer& self, IStack& stack) {
    const CVehicle* vehicle = VehicleOf(self);
    // A player without a vehicle is not wasted.
    stack.push_qvBool(vehicle && vehicle->IsWrecked());
    return 1;
}

int GetVehicle(RulesPlayer& self, IStack& stack) {
    CVehicle::PushOrNil(stack, VehicleOf(self));
    return 1;
}

int GetId(RulesPlayer& self, IStack& stack) {
    stack.push_qvU32(static_cast<qvU32>(self.state.GetPlayerId()));
    return 1;
}

int DistanceTo(RulesPlayer& self, IStack& stack) {
    std::int32_t otherId = kGameRulesNoPlayer;
    // The size is tested first, so that index 1 is only read when there is an argument.
    const bool player = stack.size() > 0 && GameRulesPlayer_ReadId(RulesArg_State(stack), 1, &otherId);
    stack.clear();
    CGameRulesPlayerState* other = player ? GameRulesPlayer_Find(otherId) : nullptr;
    IGameRulesPlayer* otherPlayer = other ? other->GetPlayer() : nullptr;
    // Returns no value at all, rather than nil or 0, when the other is no player, is gone or,
    // further down, when either vehicle has no body.
    if (!otherPlayer) return 0;
    // Both players are noted once they are known to exist, before it is clear whether a distance
    // can be given.
    self.player.NoteVehicleInteraction();
    otherPlayer->NoteVehicleInteraction();
    qvV3 here{};
    qvV3 there{};
    if (!BodyPosition(VehicleOf(self), &here) || !BodyPosition(otherPlayer->GetVehicle(), &there)) return 0;
    stack.push_qvScalar(qv_V3_Distance(here, there));
    return 1;
}

int DistanceToCheckpoint(RulesPlayer& self, IStack& stack) {
    // Only a missing argument gives no result; from here on the script gets a number.
    if (!RulesArg_Has(stack)) return 0;
    const std::int32_t number = RulesArg_S32(stack);
    self.player.NoteVehicleInteraction();
    CGameRules* rules = CGameRules::GetCurrent();
    IGameRules* race = rules ? rules->GetRace() : nullptr;
    std::vector<qvV3> positions;
    // Without rules or a race the list stays empty, so any number fails the range test below.
    if (race) race->GetCheckpointPositions(&positions);
    qvV3 here{};
    // Checkpoint numbers start at 1. With 3 checkpoints, 3 reads index 2 while 0 and 4 give 0.0.
    // The test for less than 1 comes first, since a negative number would turn into a huge one in
    // the cast to size_t.
    if (number < 1 || static_cast<std::size_t>(number) > positions.size() || !BodyPosition(VehicleOf(self), &here)) {
        stack.push_qvScalar(0.0f);
        return 1;
    }
    stack.push_qvScalar(qv_V3_Distance(here, positions[static_cast<std::size_t>(number) - 1]));
    return 1;
}

int GetIsAI(RulesPlayer& self, IStack& stack) {
    stack.push_qvBool(self.player.IsAI(false));
    return 1;
}

int GetIsCop(RulesPlayer& self, IStack& stack) {
    stack.push_qvBool(self.player.IsCop());
    return 1;
}

int GetIsPassive(RulesPlayer& self, IStack& stack) {
    stack.push_qvBool(self.player.IsPassive());
    return 1;
}

// Stores the moment the count-down ends on the mechanics clock, not the time left: 30 seconds set
// when the clock reads 12000 ms gives 30 * 1000 + 12000 = 42000.
int SetCountDownTimer(RulesPlayer& self, IStack& stack) {
    double seconds = 0.0;
    stack.get_qvDouble(seconds);
    // In doubles: a script's count of seconds may be far outside what 32-bit milliseconds hold.
    const double due = seconds * 1000.0 + qv_Time_GetMechanicsMs();
    // A due time outside the 32-bit range is held at its limit instead of overflowing in the
    // conversion.
    RecordedProperties_SetS32(self.state.GetProperties(), CountDownKey(), qv_LuaNumberToS32Saturated(due));
    return 0;
}

int AwardCredits(RulesPlayer& self, IStack& stack) {
    self.player.AwardCredits(RulesArg_S32(stack));
    return 0;
}

// Counts the holders of a flag in a property of that name, so that several parts of a script can
// set it independently. Two sets and one clear leave 1, and the flag still reads true.
int SetRefCountedBool(RulesPlayer& self, IStack& stack) {
    const std::uint32_t key = RecordedProperties_Key(RulesArg_Text(stack).c_str());
    RecordedPropertySet& set = self.state.GetProperties();
    // Added in 64 bits, as one more on a full 32-bit count would overflow before Saturate could
    // clamp it. An absent property starts at 1.
    const std::int64_t count = set.Find(key) ? static_cast<std::int64_t>(set.GetS32(key, 0)) + 1 : 1;
    RecordedProperties_SetS32(set, key, Saturate(count));
    return 0;
}

int ClearRefCountedBool(RulesPlayer& self, IStack& stack) {
    const std::uint32_t key = RecordedProperties_Key(RulesArg_Text(stack).c_str());
    RecordedPropertySet& set = self.state.GetProperties();
    const std::int32_t count = set.GetS32(key, 0);
    // Stops at 0 and does not create the property, so a clear without a set changes nothing and
    // cannot cancel a later set.
    if (set.Find(key) && count > 0) RecordedProperties_SetS32(set, key, count - 1);
    return 0;
}

int GetRefCountedBool(RulesPlayer& self, IStack& stack) {
    const std::uint32_t key = RecordedProperties_Key(RulesArg_Text(stack).c_str());
    const RecordedPropertySet& set = self.state.GetProperties();
    // An absent property reads false, the same as a count of 0.
    stack.push_qvBool(set.Find(key) && set.GetS32(key, 0) >= 1);
    return 1;
}

// The announcer's line: only when the first argument is a text; everything after the value is dropped.
int Announce(RulesPlayer& self, IStack& stack, void (IGameRulesPlayer::*say)(const char*, std::int32_t)) {
    // The size is checked before the type, and a number is not accepted as text. A refused call
    // does nothing and raises no error.
    if (stack.size() == 0 || stack.type(1) != LUA_TSTRING) {
        stack.clear();
        return 0;
    }
    // Copied into a string because the stack is cleared before the text is used.
    const std::string text = RulesArg_Text(stack);
    // A missing value is passed as -1 here, where the HUD messages use 0.
    const std::int32_t value = RulesArg_OptionalS32(stack, -1);
    stack.clear();
    (self.player.*say)(text.c_str(), value);
    return 0;
}

// The member pointer chooses the player's function; argument handling is the same for say and
// force.
int AnnouncerSay(RulesPlayer& self, IStack& stack) { return Announce(self, stack, &IGameRulesPlayer::AnnouncerSay); }
int AnnouncerForce(RulesPlayer& self, IStack& stack) { return Announce(self, stack, &IGameRulesPlayer::AnnouncerForce); }

int GetLump(RulesPlayer& self, IStack& stack) {
    CVehicle* vehicle = VehicleOf(self);
    // A vehicle without a root lump gives nil, just as no vehicle does.
    if (!vehicle || !vehicle->GetRootLump()) return stack.return_nil(), 1;
    stack.push_qvLump(vehicle->GetRootLump());
    return 1;
}

int SetRecoverDelay(RulesPlayer& self, IStack& stack) {
    CVehicle* vehicle = VehicleOf(self);
    // The vehicle reads the argument from the stack itself, and its return value is passed on as
    // the number of results.
    if (vehicle) return vehicle->ScriptSetParameter(stack, kVehicleParam_RecoverDelay);
    float ignored = 0.0f;
    // Without a vehicle the argument is still read, and its value is dropped.
    stack.get_qvScalar(ignored);
    return 0;
}

int ForceEndCountDown(RulesPlayer& self, IStack& stack) {
    self.player.ForceEndCountDown(RulesArg_S32(stack));
    return 0;
}

// Takes the checkpoint's number, then its state. The number is converted to an index while the
// state goes through as given, in the values of the script's "checkpointstate" table: 1 is
// "current".
int SetCheckpointState(RulesPlayer& self, IStack& stack) {
    const std::int32_t number = RulesArg_S32(stack);
    const std::int32_t state = RulesArg_S32(stack);
    self.player.SetCheckpointState(RulesArg_IndexFromNumber(number), state);
    return 0;
}

int GetPlayerName(RulesPlayer& self, IStack& stack) {
    stack.push_widestr(self.player.GetPlayerName());
    return 1;
}

int DropAllPowerups(RulesPlayer& self, IStack& stack) {
    // A call without an argument drops all of them; the script must pass false to ask for anything
    // else.
    bool all = true;
    if (RulesArg_Has(stack)) stack.get_qvBool(all);
    self.player.DropAllPowerups(all);
    return 0;
}

int SetStatusPanePendingAnimation(RulesPlayer& self, IStack& stack) {
    // Both texts are held in local strings, so the pointers passed below stay good for the whole
    // call.
    const std::string pane = RulesArg_Text(stack);
    const std::string animation = RulesArg_Text(stack);
    self.player.SetStatusPanePendingAnimation(pane.c_str(), animation.c_str());
    return 0;
}

// The last two arguments are optional but go by position: a script that wants to give the text has
// to give the second value before it.
int HudMessageWithValue(RulesPlayer& self, IStack& stack) {
    const std::string id = RulesArg_Text(stack);
    const std::int32_t value = RulesArg_S32(stack);
    const std::int32_t second = RulesArg_OptionalS32(stack, 0);
    const std::string text = RulesArg_Has(stack) ? RulesArg_Text(stack) : std::string();
    self.player.HudMessageWithValue(id.c_str(), value, second, text.c_str());
    return 0;
}

int LogEvent(RulesPlayer& self, IStack& stack) {
    const std::int32_t event = RulesArg_S32(stack);
    // The event goes on the local human's time line of the results' credit graph; a minimal level keeps no
    // results.
    const ICurrentRace* race = ICurrentRace::Get();
    if (race && race->IsMinimal()) return 0;
    // Events of AI or remote players are left out, as the graph follows the local human.
    if (!self.player.IsLocalHuman()) return 0;
    // With no statistics object the event is dropped.
    if (CGameStats* stats = GameStats_Get()) stats->AddGraphEvent(event);
    return 0;
}

int GetShortPlayerName(RulesPlayer& self, IStack& stack) {
    stack.push_widestr(self.player.GetShortPlayerName());
    return 1;
}

// Overwrites the recorded "credits" property directly, while award_credits goes through the player
// object.
int SetCredits(RulesPlayer& self, IStack& stack) {
    RecordedProperties_SetS32(self.state.GetProperties(), CreditsKey(), RulesArg_S32(stack));
    return 0;
}

int IsBoy(RulesPlayer& self, IStack& stack) {
    stack.push_qvBool(self.player.IsBoy());
    return 1;
}

// A script's constructor call: a value of no player.
void PlayerCreate(IStack& stack, void* box) {
    stack.clear();
    // The id must be set here, as every later use of the value starts from it.
    static_cast<GameRulesPlayerBox*>(box)->playerId = kGameRulesNoPlayer;
}

// The four metamethods take the box directly, since equality and property access have their own
// answers for a player that is gone. The rest go through Bound, which does the lookup and returns
// nil on failure, so a new method only has to handle a live player. The names are what scripts
// call, including the mixed case of the three RefCountedBool entries.
const QV::LuaMethodEntry kQvPlayerMethods[] = {
    {"__index", PlayerIndex},
    {"__newindex", PlayerNewIndex},
    {"__gc", PlayerCollect},
    {"__eq", PlayerEquals},
    {"set_end_game_message", Bound<SetEndGameMessage>},
    {"hud_message", Bound<HudMessage>},
    {"hud_message_localised", Bound<HudMessageLocalised>},
    {"hud_award_time", Bound<HudAwardTime>},
    {"respawn", Bound<Respawn>},
    {"position_is_clear", Bound<PositionIsClear>},
    {"set_position", Bound<SetPosition>},
    {"get_position", Bound<GetPosition>},
    {"get_last_recovery_position", Bound<GetLastRecoveryPosition>},
    {"instant_repair", Bound<InstantRepair>},
    {"is_wasted", Bound<IsWasted>},
    {"get_vehicle", Bound<GetVehicle>},
    {"get_id", Bound<GetId>},
    {"distance_to", Bound<DistanceTo>},
    {"distance_to_checkpoint", Bound<DistanceToCheckpoint>},
    {"get_is_ai", Bound<GetIsAI>},
    {"get_is_cop", Bound<GetIsCop>},
    {"get_is_passive", Bound<GetIsPassive>},
    {"set_count_down_timer", Bound<SetCountDownTimer>},
    {"award_credits", Bound<AwardCredits>},
    {"Set_RefCountedBool", Bound<SetRefCountedBool>},
    {"Clear_RefCountedBool", Bound<ClearRefCountedBool>},
    {"Get_RefCountedBool", Bound<GetRefCountedBool>},
    {"announcer_say", Bound<AnnouncerSay>},
    {"announcer_force", Bound<AnnouncerForce>},
    {"get_lump", Bound<GetLump>},
    {"set_recover_delay", Bound<SetRecoverDelay>},
    {"force_end_count_down", Bound<ForceEndCountDown>},
    {"set_checkpoint_state", Bound<SetCheckpointState>},
    {"get_player_name", Bound<GetPlayerName>},
    {"drop_all_powerups", Bound<DropAllPowerups>},
    {"set_status_pane_pending_animation", Bound<SetStatusPanePendingAnimation>},
    {"hud_message_with_value", Bound<HudMessageWithValue>},
    {"log_event", Bound<LogEvent>},
    {"get_short_player_name", Bound<GetShortPlayerName>},
    {"set_credits", Bound<SetCredits>},
    {"is_boy", Bound<IsBoy>},
    {nullptr, nullptr},
};

}  // namespace

// The size must match GameRulesPlayerBox, the type StateOfBox and the metamethods cast the box to.
const QV::LuaValueType kGameRulesPlayerType = {kGameRulesPlayerClassName, kQvPlayerMethods, sizeof(GameRulesPlayerBox),
                                               PlayerCreate, nullptr};

void GameRulesPlayer_Register(lua_State* L) { QV::LuaValueBinding<kGameRulesPlayerType>::Register(L); }
