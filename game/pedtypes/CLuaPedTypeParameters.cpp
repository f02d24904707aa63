/*
 * Connects a ped type's tuning record to Lua, checks it and prints it. Index and NewIndex take the
 * key off the stack, try the plain fields in LuaFields first and then kParameterFields, whose
 * entries carry their own read and write functions. Read sends a whole table through NewIndex, so
 * a table and single assignments follow the same rules, including the setters that keep derived
 * values in step. TakeBaseCopies has to run before FindTunable can hand out meaningful base
 * values, since these start at 0.
 */
#include "game/pedtypes/CLuaPedTypeParameters.h"

#include <strings.h>

#include <cstdio>

#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/CGameParameters.h"

const LuaMethodEntry<CLuaPedTypeParameters> CLuaPedTypeParameters::LuaMethods[] = {
    {"__index", &CLuaPedTypeParameters::Index},
    {"__newindex", &CLuaPedTypeParameters::NewIndex},
    {"__gc", &CLuaPedTypeParameters::Gc},
    {"__tostring", &CLuaPedTypeParameters::ToString},
    {nullptr, nullptr},
};

namespace {

using Params = CLuaPedTypeParameters;

// A ped is scared for at least this long, in seconds.
constexpr float kMinScaredDuration = 2.0f;

// One field as Lua reads and writes it: the write takes the value from the stack, the read pushes it.
struct ParameterField {
    // Compared through PedRecord_KeyIs; FindField returns the first row that matches, so a key
    // belongs in one row only.
    const char* key;
    // Plain function pointers, so a row can hold only lambdas without captures.
    void (*write)(Params& p, IStack& stack);
    void (*read)(const Params& p, IStack& stack);
};

// The member pointer is a template argument rather than a function argument. The lambdas can then
// use it without capturing it, which lets them convert to the plain function pointers of
// ParameterField.
template <float Params::*F>
constexpr ParameterField Float(const char* key) {
    return {key, [](Params& p, IStack& s) { s.get_qvScalar(p.*F); }, [](const Params& p, IStack& s) { s.push_qvScalar(p.*F); }};
}
template <bool Params::*F>
constexpr ParameterField Bool(const char* key) {
    return {key, [](Params& p, IStack& s) { s.get_qvBool(p.*F); }, [](const Params& p, IStack& s) { s.push_qvBool(p.*F); }};
}
template <std::string Params::*F>
constexpr ParameterField Text(const char* key) {
    return {key, [](Params& p, IStack& s) { s.get_textAsString(p.*F); }, [](const Params& p, IStack& s) { s.push_qvString(p.*F); }};
}
template <qvV2 Params::*F>
constexpr ParameterField Pair(const char* key) {
    return {key, [](Params& p, IStack& s) { s.get_qvV2(p.*F); }, [](const Params& p, IStack& s) { s.push_qvV2(p.*F); }};
}
// The list does its own reading. Push takes a non-const pointer while the read function gets a
// const record, hence the const_cast.
template <CLuaQVStringArray Params::*F>
constexpr ParameterField List(const char* key) {
    return {key, [](Params& p, IStack& s) { (p.*F).Read(s); },
            [](const Params& p, IStack& s) { CLuaTypeBinding<CLuaQVStringArray>::Push(s, const_cast<CLuaQVStringArray*>(&(p.*F))); }};
}

// A record field: read with the record's reader, pushed as its object.
template <class R, R Params::*F>
constexpr ParameterField Record(const char* key) {
    return {key, [](Params& p, IStack& s) { (p.*F).Read(s); },
            [](const Params& p, IStack& s) { CLuaTypeBinding<R>::Push(s, const_cast<R*>(&(p.*F))); }};
}

// A field belongs here when LuaFields has no fitting kind for it or when its write must do more
// than store. LuaFields is searched first, so a key present in both tables would never reach its
// row here.
const ParameterField kParameterFields[] = {
    {"Category", [](Params& p, IStack& s) { p.Category.ReadUnique(s); },
     [](const Params& p, IStack& s) {
         CLuaTypeBinding<CLuaPedVector<CLuaCategoryWeight>>::Push(s, const_cast<CLuaPedVector<CLuaCategoryWeight>*>(&p.Category));
     }},
    {"TimeBetweenSplats",
     [](Params& p, IStack& s) {
         // Goes through the setter because a direct store into TimeBetweenSplats would leave
         // SplatIntervalMs at its old value. Reading the key returns the seconds as they were
         // written, not the clamped milliseconds.
         float seconds = 0.0f;
         s.get_qvScalar(seconds);
         p.SetTimeBetweenSplats(seconds);
     },
     [](const Params& p, IStack& s) { s.push_qvScalar(p.TimeBetweenSplats); }},
    Pair<&Params::BreakableTorso_RandomRotation>("BreakableTorso_RandomRotation"),
    {"BreakableTorso_Replacement",
     [](Params& p, IStack& s) {
         // Lua reads back the completed path, not the text it wrote: after writing gibs\organs it
         // gets [#PEDS]\gibs\organs.
         std::string path;
         s.get_textAsString(path);
         p.SetBreakableTorsoReplacement(path);
     },
     [](const Params& p, IStack& s) { s.push_qvString(p.BreakableTorso_Replacement); }},
    {"SoundName", [](Params& p, IStack& s) { p.SoundName.Read(s); },
     [](const Params& p, IStack& s) { CLuaTypeBinding<CLuaSoundName>::Push(s, const_cast<CLuaSoundName*>(&p.SoundName)); }},
    List<&Params::Attribute>("Attribute"),
    {"KillBonus",
     [](Params& p, IStack& s) { s.get_qvString(p.KillBonus); },
     [](const Params& p, IStack& s) { s.push_widestr(p.KillBonus); }},
    Pair<&Params::HeightRange>("HeightRange"),
    Record<CLuaPedDamageMaterials, &Params::DamageMaterials>("DamageMaterials"),
    List<&Params::BloodImpact>("BloodImpact"),
    List<&Params::BloodSurfing>("BloodSurfing"),
    List<&Params::Immolate>("Immolate"),
    Record<CLuaBloodLoss, &Params::BloodLoss>("BloodLoss"),
    Record<CLuaPedBloodSpurt, &Params::BloodSpurt>("BloodSpurt"),
    Record<CLuaEffectsMap, &Params::Effects>("Effects"),
};

// Null means the key is in neither table when called after the PedFields functions. The pointer
// refers to the static table and stays valid.
const ParameterField* FindField(const std::string& key) {
    for (const ParameterField& field : kParameterFields)
        if (PedRecord_KeyIs(key, field.key)) return &field;
    return nullptr;
}

// The format must hold exactly one floating-point conversion, so integers are cast to double by
// the caller. The largest float prints 39 digits, a point and 6 decimals, which fits the buffer
// together with the longest label used here; longer text would be cut, not overrun.
std::string Line(const char* format, double value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

}  // namespace

// The parameters that are plain numbers, switches and texts; the others (records, lists, pairs, and the
// ones whose assignment does more than store) are the table above.
const PedField<CLuaPedTypeParameters> CLuaPedTypeParameters::LuaFields[] = {
    PedScalar("LimbRippingOmega", &CLuaPedTypeParameters::LimbRippingOmega),
    PedScalar("KillForce", &CLuaPedTypeParameters::KillForce),
    PedScalar("SplatForce", &CLuaPedTypeParameters::SplatForce),
    PedScalar("JointWeakness_Head", &CLuaPedTypeParameters::JointWeakness_Head),
    PedScalar("JointWeakness_Arms", &CLuaPedTypeParameters::JointWeakness_Arms),
    PedScalar("JointWeakness_Legs", &CLuaPedTypeParameters::JointWeakness_Legs),
    PedBool("LoseLimbSoStayScared", &CLuaPedTypeParameters::LoseLimbSoStayScared),
    PedScalar("Version", &CLuaPedTypeParameters::Version),
    PedText("BodyformName", &CLuaPedTypeParameters::BodyformName),
    PedScalar("SplatSize", &CLuaPedTypeParameters::SplatSize),
    PedScalar("BreakableTorso_Impulse", &CLuaPedTypeParameters::BreakableTorso_Impulse),
    PedScalar("BreakableTorso_Force", &CLuaPedTypeParameters::BreakableTorso_Force),
    PedBool("StoodUp", &CLuaPedTypeParameters::StoodUp),
    PedBool("isFlipped", &CLuaPedTypeParameters::isFlipped),
    PedScalar("PedMass", &CLuaPedTypeParameters::PedMass),
    PedBool("MakeNoLegs", &CLuaPedTypeParameters::MakeNoLegs),
    PedScalar("Scared_Duration", &CLuaPedTypeParameters::Scared_Duration),
    PedScalar("Scared_CarSeenRangeScalerFromBehind", &CLuaPedTypeParameters::Scared_CarSeenRangeScalerFromBehind),
    PedScalar("Scared_CarSeenRange", &CLuaPedTypeParameters::Scared_CarSeenRange),
    PedScalar("Scared_CarHeardRange", &CLuaPedTypeParameters::Scared_CarHeardRange),
    PedScalar("Scared_DeadPedRange", &CLuaPedTypeParameters::Scared_DeadPedRange),
    PedScalar("Scared_HurtPedRange", &CLuaPedTypeParameters::Scared_HurtPedRange),
    PedScalar("Scared_FlapsRange", &CLuaPedTypeParameters::Scared_FlapsRange),
    PedScalar("Scared_IdleRange", &CLuaPedTypeParameters::Scared_IdleRange),
    PedScalar("Scared_IdleSpeed", &CLuaPedTypeParameters::Scared_IdleSpeed),
    PedScalar("Scared_IdleRevs", &CLuaPedTypeParameters::Scared_IdleRevs),
    PedScalar("Scared_BlockedFallOverChance", &CLuaPedTypeParameters::Scared_BlockedFallOverChance),
    PedBool("IgnorePanicGround", &CLuaPedTypeParameters::IgnorePanicGround),
    PedBool("DieWhenFallOver", &CLuaPedTypeParameters::DieWhenFallOver),
    PedScalar("CreditsForKill", &CLuaPedTypeParameters::CreditsForKill),
    PedScalar("KillBonusPercentageChange", &CLuaPedTypeParameters::KillBonusPercentageChange),
    PedScalar("TurnSpeed", &CLuaPedTypeParameters::TurnSpeed),
    PedScalar("TurnRange", &CLuaPedTypeParameters::TurnRange),
    PedBool("FollowIncline", &CLuaPedTypeParameters::FollowIncline),
    PedScalar("Radius", &CLuaPedTypeParameters::Radius),
    PedText("AudioFile", &CLuaPedTypeParameters::AudioFile),
    PedText("LoopingFile", &CLuaPedTypeParameters::LoopingFile),
    PedScalar("DamagePerSecond", &CLuaPedTypeParameters::DamagePerSecond),
    PedS32("BloodIndex", &CLuaPedTypeParameters::BloodIndex),
    {},
};

// The other defaults come from the member initialisers in the class. The tuning value is copied
// once, at construction, so a later change of the game parameters does not reach existing records.
// Without current parameters LimbRippingOmega stays 0.
CLuaPedTypeParameters::CLuaPedTypeParameters() {
    if (const CGameParameters* parameters = CGameParameters::Current())
        LimbRippingOmega = parameters->Ped_LimbRippingOmega;
    // "CreditsForKill" stays 0 here: the balancing table is the race's, and the ped manager gives its
    // defaults record (the one every type definition starts from) the balancing's value when it is made.
}

// Keeps the seconds as given and derives the whole milliseconds from them. For example 0.5 gives
// 500, 0.0999 gives 99 because the fraction is cut off, and 0.01 gives 10, which is raised to 40.
// Negative input and NaN also end at 40, as neither comparison below is true for them.
void CLuaPedTypeParameters::SetTimeBetweenSplats(float seconds) {
    TimeBetweenSplats = seconds;
    const float ms = seconds * 1000.0f;
    // Saturated: a script's huge or negative value must not overflow the conversion.
    std::int32_t whole = kMinSplatIntervalMs;
    // 2147483520 is the largest float below 2^31. The int32 maximum itself would round up to
    // 2147483648 as a float, and converting that to int32 is undefined.
    if (ms >= 2147483520.0f) whole = 2147483520;
    else if (ms > static_cast<float>(kMinSplatIntervalMs)) whole = static_cast<std::int32_t>(ms);
    SplatIntervalMs = whole < kMinSplatIntervalMs ? kMinSplatIntervalMs : whole;
}

void CLuaPedTypeParameters::SetBreakableTorsoReplacement(const std::string& path) {
    const std::string prefix = kPedsFolderPrefix;
    // The comparison is case-sensitive and covers only the first characters of the path. A path
    // shorter than the prefix cannot match and gets it in front, so an empty path becomes the bare
    // prefix.
    BreakableTorso_Replacement = path.compare(0, prefix.size(), prefix) == 0 ? path : prefix + path;
}

// Call it once the record has its final values: whatever the five tunables hold now is what
// FindTunable returns with base set. Later writes to the tunables leave these copies alone.
void CLuaPedTypeParameters::TakeBaseCopies() {
    BaseKillForce = KillForce;
    BaseSplatForce = SplatForce;
    BaseJointWeakness_Head = JointWeakness_Head;
    BaseJointWeakness_Arms = JointWeakness_Arms;
    BaseJointWeakness_Legs = JointWeakness_Legs;
}

// Returns a pointer into this record, so a write through it changes the record at once with no
// check, and the pointer is good only as long as the record lives.
float* CLuaPedTypeParameters::FindTunable(const char* name, bool base) {
    // strcasecmp must not be given a null pointer.
    if (!name) return nullptr;
    struct Tunable {
        const char* name;
        float CLuaPedTypeParameters::*current;
        float CLuaPedTypeParameters::*copy;
    };
    // Each row pairs a tunable with its base copy. A new tunable needs a row here and a line in
    // TakeBaseCopies, or its base value stays at the initial 0.
    static constexpr Tunable kTunables[] = {
        {"KillForce", &CLuaPedTypeParameters::KillForce, &CLuaPedTypeParameters::BaseKillForce},
        {"SplatForce", &CLuaPedTypeParameters::SplatForce, &CLuaPedTypeParameters::BaseSplatForce},
        {"JointWeakness_Head", &CLuaPedTypeParameters::JointWeakness_Head, &CLuaPedTypeParameters::BaseJointWeakness_Head},
        {"JointWeakness_Arms", &CLuaPedTypeParameters::JointWeakness_Arms, &CLuaPedTypeParameters::BaseJointWeakness_Arms},
        {"JointWeakness_Legs", &CLuaPedTypeParameters::JointWeakness_Legs, &CLuaPedTypeParameters::BaseJointWeakness_Legs},
    };
    for (const Tunable& t : kTunables)
        if (strcasecmp(t.name, name) == 0) return &(this->*(base ? t.copy : t.current));
    return nullptr;
}

// A failure does not end the check; ok only remembers it, so one run reports every problem in the
// record.
bool CLuaPedTypeParameters::Validate() {
    bool ok = true;
    // The built-in default is an empty name, so a record that was never given one fails here.
    if (BodyformName.empty()) {
        PedType_Report("Parameters BoyformName is empty ...");
        ok = false;
    }
    // Both ends are allowed: 0, the default, and 1 pass, while 1.5 fails.
    if (Scared_CarSeenRangeScalerFromBehind < 0.0f || Scared_CarSeenRangeScalerFromBehind > 1.0f) {
        PedType_Report("Parameters RangeScaredScalerFromBehind must be between 0 and 1...");
        ok = false;
    }
    // Exactly 2 seconds passes; 1.9 fails.
    if (Scared_Duration < kMinScaredDuration) {
        PedType_Report("Parameters DurationToBeScared must be greater or equal to 2 seconds");
        ok = false;
    }
    // Leaves ok alone, because a type without sounds is still usable.
    if (SoundName.Samples.empty()) PedType_Report("Parameters SoundName is empty - NO SOUNDS will be played");
    // The effects load and report themselves; none fails the check.
    Effects.Load();
    return ok;
}

// ---- Lua -------------------------------------------------------------------------------------------------

void CLuaPedTypeParameters::Read(IStack& stack) {
    // Works on the Lua state directly because the kind of the first argument decides how it is
    // taken. With no argument the record stays as it is.
    lua_State* L = qv_PedType_State(stack);
    if (lua_gettop(L) < 1) return;
    if (lua_istable(L, 1)) {
        // Fields the table does not name keep their present values, so a table lays changes over
        // the record instead of resetting it to the defaults.
        PedRecord_ForEachTextField(L, 1, [this](IStack& s) { NewIndex(s); });
        lua_remove(L, 1);
    } else if (CLuaTypeBinding<CLuaPedTypeParameters>::IsObject(L, 1)) {
        CLuaPedTypeParameters* other = nullptr;
        CLuaTypeBinding<CLuaPedTypeParameters>::Read(stack, other);
        // Assigns the whole record, so the base copies and SplatIntervalMs come along with the
        // fields scripts can name. The test skips assigning a record to itself.
        if (other && other != this) *this = *other;
    } else {
        // Nil or any other kind of value is dropped with the record unchanged, which brings the
        // next argument to the front.
        lua_remove(L, 1);
    }
}

int CLuaPedTypeParameters::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // True means the key was found among the plain fields and its value is already pushed.
    if (PedFields_Read(*this, stack, key)) return 1;
    if (const ParameterField* field = FindField(key)) {
        field->read(*this, stack);
    } else {
        // An unknown key still produces one result, nil, which is why the method returns 1 on
        // every path.
        stack.return_nil();
    }
    return 1;
}

int CLuaPedTypeParameters::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    // The key is already off the stack, so the value is now at the front, where both kinds of
    // writer expect it.
    if (PedFields_Write(*this, stack, key)) return 0;
    if (const ParameterField* field = FindField(key)) {
        field->write(*this, stack);
    } else {
        // Removes the value that no writer took, so an unknown key leaves nothing behind for the
        // next read from the stack.
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedTypeParameters::Gc(IStack&) { return 0; }

int CLuaPedTypeParameters::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// Builds the text in a fixed order, with a carriage return rather than a newline ending the lines
// written here. It is a selection: TurnRange, HeightRange, DamagePerSecond, Effects and the base
// copies, among others, are not shown.
std::string CLuaPedTypeParameters::Dump() const {
    std::string text;
    char buffer[512];
    // Version is kept as a float but printed as a whole number, so 1.5 shows as 1. The buffer
    // bounds this piece, so a very long body form name is cut; texts joined with += further down
    // have no such limit.
    std::snprintf(buffer, sizeof buffer, "Version = %d\rBodyformName = %s\rCategory = \r", static_cast<int>(Version),
                  BodyformName.c_str());
    text += buffer;
    text += Category.Dump();
    text += DamageMaterials.Dump();
    // The rows copy the values at the time of the call, and their order is the order of the
    // output.
    const struct {
        const char* format;
        float value;
    } floats[] = {
        {"KillForce = %f\r", KillForce},         {"SplatForce = %f\r", SplatForce},
        {"LimbRippingOmega = %f\r", LimbRippingOmega}, {"TimeBetweenSplats = %f\r", TimeBetweenSplats},
        {"SplatSize = %f\r", SplatSize},
    };
    for (const auto& f : floats) text += Line(f.format, f.value);
    text += std::string("LoseLimbSoStayScared = ") + TrueFalse(LoseLimbSoStayScared) + "\r";
    text += std::string("MakeNoLegs = ") + TrueFalse(MakeNoLegs) + "\r";
    const struct {
        const char* format;
        float value;
    } more[] = {
        {"JointWeakness_Head = %f\r", JointWeakness_Head},
        {"JointWeakness_Arms = %f\r", JointWeakness_Arms},
        {"JointWeakness_Legs = %f\r", JointWeakness_Legs},
        {"BreakableTorso_Impulse = %f\r", BreakableTorso_Impulse},
        {"BreakableTorso_Force = %f\r", BreakableTorso_Force},
    };
    for (const auto& f : more) text += Line(f.format, f.value);
    std::snprintf(buffer, sizeof buffer, "BreakableTorso_RandomRotation = {%f %f }\r", BreakableTorso_RandomRotation.x,
                  BreakableTorso_RandomRotation.y);
    text += buffer;
    text += "BreakableTorso_Replacement = " + BreakableTorso_Replacement + "\r";
    const struct {
        const char* format;
        float value;
    } scared[] = {
        {"Scared_CarSeenRange = %f\r", Scared_CarSeenRange},
        {"Scared_CarSeenRangeScalerFromBehind = %f\r", Scared_CarSeenRangeScalerFromBehind},
        {"Scared_CarHeardRange = %f\r", Scared_CarHeardRange},
        {"Scared_DeadPedRange = %f\r", Scared_DeadPedRange},
        {"Scared_HurtPedRange = %f\r", Scared_HurtPedRange},
        {"ScaredBlockedFallOverChance = %f\r", Scared_BlockedFallOverChance},
        {"Scared_FlapsRange = %f\r", Scared_FlapsRange},
        {"Scared_IdleRange  = %f\r", Scared_IdleRange},
        {"Scared_IdleRevs   = %f\r", Scared_IdleRevs},
        {"Scared_IdleSpeed  = %f\r", Scared_IdleSpeed},
        {"Scared_Duration = %f\r", Scared_Duration},
    };
    for (const auto& f : scared) text += Line(f.format, f.value);
    // These switches print as 1 or 0, unlike the ones that go through TrueFalse.
    std::snprintf(buffer, sizeof buffer, "IgnorePanicGround = %d\rFollowIncline = %d\rRadius = %f\rTurnSpeed = %f\rAttribute =\r",
                  IgnorePanicGround ? 1 : 0, FollowIncline ? 1 : 0, Radius, TurnSpeed);
    text += buffer;
    text += Attribute.Dump();
    text += "Bloodspurts =\r" + BloodSpurt.Dump();
    text += "BloodImpact =\r" + BloodImpact.Dump();
    text += "BloodSurfing =\r" + BloodSurfing.Dump();
    text += "BloodLoss =\r" + BloodLoss.Dump();
    text += "Immolate =\r" + Immolate.Dump();
    std::string bonus;
    // Narrows UTF-16 to one byte per unit: units below 256 keep their value, so U+00E9 becomes the
    // single byte 0xE9 and not UTF-8, and others become a question mark. A character stored as a
    // surrogate pair gives two question marks. Only the dump is affected; KillBonus keeps its full
    // text.
    for (const char16_t unit : KillBonus) bonus.push_back(unit < 256 ? static_cast<char>(unit) : '?');
    text += Line("CreditsForKill = %f\r", CreditsForKill);
    text += "KillBonus = " + bonus + "\r";
    // The cast matches the floating-point conversion in the format, so index 3 prints as 3.000000.
    text += Line("BloodIndex = %f\r", static_cast<double>(BloodIndex));
    text += Line("KillBonusPercentageChange = %f\r", KillBonusPercentageChange);
    std::snprintf(buffer, sizeof buffer, "DieWhenFallOver = %d\rPedMass = %f\r", DieWhenFallOver ? 1 : 0, PedMass);
    text += buffer;
    text += std::string("StoodUp = ") + TrueFalse(StoodUp) + "\r";
    text += std::string("isFlipped = ") + TrueFalse(isFlipped) + "\r";
    text += "AudioFile = " + AudioFile + "\rLoopingFile = " + LoopingFile + "\rSoundName = \r";
    text += SoundName.Dump();
    return text;
}
