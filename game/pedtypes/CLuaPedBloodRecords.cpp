/*
 * Gives Lua scripts keyed access to a ped type's blood settings and named effects, and totals the
 * bleeding of a body that has lost limbs. In each record the Lua entry points take a key off the
 * stack, turn it into a member or map entry, and then push that value or read a new one into it;
 * nested records pass the stack on to their own readers. Script assignments to the effects map
 * store only file names, and Load later turns those names into effects the map owns. Copies of the
 * map start without effects, so Load has to run on the copy as well.
 */
#include "game/pedtypes/CLuaPedBloodRecords.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/pedtypes/PedRecordFields.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// Both tables are indexed by the Limb enum, as are Rates and the masks given to BleedRate, so a
// new or reordered limb must change in all of them together.
constexpr const char* kLimbKeys[CLuaLostLimbs::kLimbs] = {"right_arm", "left_arm", "right_leg", "left_leg", "head"};
constexpr const char* kLimbDumpLabels[CLuaLostLimbs::kLimbs] = {"\t\tright_arm\t\t\t= ", "\t\tleft_arm\t\t\t= ",
                                                                "\t\tright_leg\t\t\t= ", "\t\tleft_leg\t\t\t= ",
                                                                "\t\thead\t\t\t\t= "};

// Returns the index into Rates, or -1 for a key that names no limb. Case is ignored, so "Left_Leg"
// gives 3, the value of kLeftLeg.
int LimbOfKey(const std::string& key) {
    for (int i = 0; i < CLuaLostLimbs::kLimbs; ++i)
        if (PedRecord_KeyIs(key, kLimbKeys[i])) return i;
    return -1;
}

std::string Number(float value) { return PedRecord_NumberText(static_cast<double>(value)); }

}  // namespace

// ---- CLuaLostLimbs ---------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaLostLimbs> CLuaLostLimbs::LuaMethods[] = {
    {"__index", &CLuaLostLimbs::Index},
    {"__newindex", &CLuaLostLimbs::NewIndex},
    {"__gc", &CLuaLostLimbs::Gc},
    {"__tostring", &CLuaLostLimbs::ToString},
    {nullptr, nullptr},
};

// One attached bone is enough to keep a limb from bleeding. With masks 0x3 and 0xC for the arms,
// rates 0.5 and 0.25, and attached = 0x4, the right arm has no bits in common and adds 0.5, while
// the left arm still shares 0x4 and adds nothing.
float CLuaLostLimbs::BleedRate(const std::array<std::uint64_t, kLimbs>& limbMasks, std::uint64_t attached) const {
    float rate = 0.0f;
    for (int i = 0; i < kLimbs; ++i)
        if ((limbMasks[static_cast<std::size_t>(i)] & attached) == 0) rate += Rates[static_cast<std::size_t>(i)];
    return rate;
}

std::string CLuaLostLimbs::Dump() const {
    std::string text;
    for (int i = 0; i < kLimbs; ++i) text += kLimbDumpLabels[i] + Number(Rates[static_cast<std::size_t>(i)]) + "\r";
    return text;
}

void CLuaLostLimbs::Read(IStack& stack) {
    PedRecord_Read(*this, stack, [this](const CLuaLostLimbs& other) { Rates = other.Rates; });
}

int CLuaLostLimbs::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    const int limb = LimbOfKey(key);
    // An unknown key reads as nil, and still counts as one result.
    if (limb < 0) {
        stack.return_nil();
        return 1;
    }
    stack.push_qvScalar(Rates[static_cast<std::size_t>(limb)]);
    return 1;
}

int CLuaLostLimbs::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    const int limb = LimbOfKey(key);
    if (limb < 0) {
        // The value is still on the stack after the key is taken, so an ignored assignment has to
        // drop it, just as a known key consumes it by reading.
        stack.popFront(1);
        return 0;
    }
    stack.get_qvScalar(Rates[static_cast<std::size_t>(limb)]);
    return 0;
}

int CLuaLostLimbs::Gc(IStack&) { return 0; }

int CLuaLostLimbs::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaBloodLoss ---------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaBloodLoss> CLuaBloodLoss::LuaMethods[] = {
    {"__index", &CLuaBloodLoss::Index},
    {"__newindex", &CLuaBloodLoss::NewIndex},
    {"__gc", &CLuaBloodLoss::Gc},
    {"__tostring", &CLuaBloodLoss::ToString},
    {nullptr, nullptr},
};

// The rates' own lines carry two tabs, which sets them one level below the heading printed here.
std::string CLuaBloodLoss::Dump() const {
    return "\tTotalBlood\t\t\t= " + Number(TotalBlood) + "\r" + "\tWhenHit\t\t\t= " + Number(WhenHit) + "\r" +
           "\tLostLimbsRates = \r" + LostLimbsRates.Dump();
}

void CLuaBloodLoss::Read(IStack& stack) {
    PedRecord_Read(*this, stack, [this](const CLuaBloodLoss& other) { *this = other; });
}

int CLuaBloodLoss::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "TotalBlood")) {
        stack.push_qvScalar(TotalBlood);
    } else if (PedRecord_KeyIs(key, "WhenHit")) {
        stack.push_qvScalar(WhenHit);
    } else if (PedRecord_KeyIs(key, "LostLimbsRates")) {
        // The address of the member itself is passed, with no temporary made here, so the binding
        // works from this record's own rates.
        CLuaTypeBinding<CLuaLostLimbs>::Push(stack, &LostLimbsRates);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaBloodLoss::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "TotalBlood")) {
        stack.get_qvScalar(TotalBlood);
    } else if (PedRecord_KeyIs(key, "WhenHit")) {
        stack.get_qvScalar(WhenHit);
    } else if (PedRecord_KeyIs(key, "LostLimbsRates")) {
        // The nested record reads the value itself, so it takes whatever forms CLuaLostLimbs::Read
        // accepts.
        LostLimbsRates.Read(stack);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaBloodLoss::Gc(IStack&) { return 0; }

int CLuaBloodLoss::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedBloodSpurtPair -------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedBloodSpurtPair> CLuaPedBloodSpurtPair::LuaMethods[] = {
    {"__index", &CLuaPedBloodSpurtPair::Index},
    {"__newindex", &CLuaPedBloodSpurtPair::NewIndex},
    {"__gc", &CLuaPedBloodSpurtPair::Gc},
    {"__tostring", &CLuaPedBloodSpurtPair::ToString},
    {nullptr, nullptr},
};

// Both lists start with one entry, so a new CLuaPedBloodSpurt, with four pairs of two lists,
// begins with eight default names.
CLuaPedBloodSpurtPair::CLuaPedBloodSpurtPair() {
    Torso.Items.push_back(kDefaultSpurt);
    Limb.Items.push_back(kDefaultSpurt);
}

std::string CLuaPedBloodSpurtPair::Dump() const {
    return "\t{\r\t\tTorso={\r" + Torso.Dump() + "\t\t},\r\t\tLimb={\r" + Limb.Dump() + "\t\t},\r\t},\r";
}

void CLuaPedBloodSpurtPair::Read(IStack& stack) {
    PedRecord_Read(*this, stack, [this](const CLuaPedBloodSpurtPair& other) { *this = other; });
}

int CLuaPedBloodSpurtPair::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "torso")) {
        CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Torso);
    } else if (PedRecord_KeyIs(key, "limb")) {
        CLuaTypeBinding<CLuaQVStringArray>::Push(stack, &Limb);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedBloodSpurtPair::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (PedRecord_KeyIs(key, "torso")) {
        Torso.Read(stack);
    } else if (PedRecord_KeyIs(key, "limb")) {
        Limb.Read(stack);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedBloodSpurtPair::Gc(IStack&) { return 0; }

int CLuaPedBloodSpurtPair::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaPedBloodSpurt -----------------------------------------------------------------------------------

const LuaMethodEntry<CLuaPedBloodSpurt> CLuaPedBloodSpurt::LuaMethods[] = {
    {"__index", &CLuaPedBloodSpurt::Index},
    {"__newindex", &CLuaPedBloodSpurt::NewIndex},
    {"__gc", &CLuaPedBloodSpurt::Gc},
    {"__tostring", &CLuaPedBloodSpurt::ToString},
    {nullptr, nullptr},
};

namespace {

// Shared by Index and NewIndex, so a key that can be read can also be assigned. The result points
// into the given record and lasts only as long as it does; null means an unknown key.
CLuaPedBloodSpurtPair* PairOfKey(CLuaPedBloodSpurt& spurt, const std::string& key) {
    if (PedRecord_KeyIs(key, "Head")) return &spurt.Head;
    if (PedRecord_KeyIs(key, "Arms")) return &spurt.Arms;
    if (PedRecord_KeyIs(key, "Legs")) return &spurt.Legs;
    if (PedRecord_KeyIs(key, "Split")) return &spurt.Split;
    return nullptr;
}

}  // namespace

std::string CLuaPedBloodSpurt::Dump() const {
    return "\t{\r\t\tHead={\r" + Head.Dump() + "\t\t},\r\t\tArms={\r" + Arms.Dump() + "\t\t},\r\t\tLegs={\r" + Legs.Dump() +
           "\t\t},\r\t},\r";
}

void CLuaPedBloodSpurt::Read(IStack& stack) {
    PedRecord_Read(*this, stack, [this](const CLuaPedBloodSpurt& other) { *this = other; });
}

int CLuaPedBloodSpurt::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (CLuaPedBloodSpurtPair* pair = PairOfKey(*this, key)) {
        CLuaTypeBinding<CLuaPedBloodSpurtPair>::Push(stack, pair);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CLuaPedBloodSpurt::NewIndex(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (CLuaPedBloodSpurtPair* pair = PairOfKey(*this, key)) {
        pair->Read(stack);
    } else {
        stack.popFront(1);
    }
    return 0;
}

int CLuaPedBloodSpurt::Gc(IStack&) { return 0; }

int CLuaPedBloodSpurt::ToString(IStack& stack) {
    stack.push_qvString(Dump());
    return 1;
}

// ---- CLuaEffectsMap --------------------------------------------------------------------------------------

const LuaMethodEntry<CLuaEffectsMap> CLuaEffectsMap::LuaMethods[] = {
    {"__index", &CLuaEffectsMap::Index},
    {"__newindex", &CLuaEffectsMap::NewIndex},
    {"__gc", &CLuaEffectsMap::Gc},
    {"__tostring", &CLuaEffectsMap::ToString},
    {nullptr, nullptr},
};

// Copying the pointers too would leave two maps deleting the same effect, so each copied entry
// starts with null.
CLuaEffectsMap::CLuaEffectsMap(const CLuaEffectsMap& other) {
    for (const auto& [key, entry] : other.m_entries) m_entries[key] = Entry{entry.file, nullptr};
}

CLuaEffectsMap& CLuaEffectsMap::operator=(const CLuaEffectsMap& other) {
    // Without this test, assigning a map to itself would clear the very entries about to be
    // copied.
    if (this == &other) return *this;
    Clear();
    for (const auto& [key, entry] : other.m_entries) m_entries[key] = Entry{entry.file, nullptr};
    return *this;
}

CLuaEffectsMap::~CLuaEffectsMap() { DropEffects(); }

// Keeps the entries and their file names. Nulling each pointer makes a further delete of the same
// entry harmless.
void CLuaEffectsMap::DropEffects() {
    for (auto& [key, entry] : m_entries) {
        delete entry.effect;
        entry.effect = nullptr;
    }
}

// A new key gets an entry with a null effect, for which the delete does nothing. For an existing
// key the old effect must be deleted before the entry is overwritten, since the map holds the
// owning pointer.
void CLuaEffectsMap::Set(const std::string& key, const std::string& file) {
    Entry& entry = m_entries[key];
    delete entry.effect;
    entry = Entry{file, nullptr};
}

// The pointer stays good while other keys are added, because map nodes do not move; Clear or an
// assignment to the map ends it.
const CLuaEffectsMap::Entry* CLuaEffectsMap::Find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void CLuaEffectsMap::Load() {
    for (auto& [key, entry] : m_entries) {
        // On a repeated Load the previous effect goes first, so pointers to it obtained earlier
        // are no longer valid. The result is stored even when null, which replaces the deleted
        // pointer, and the loop goes on to the next entry.
        delete entry.effect;
        const QV::LumpContext context;
        entry.effect = QV::Lump::LoadFromFile(entry.file.c_str(), context);
        if (entry.effect) {
            PedType_Report("Effects loaded %s =(%s) ", key.c_str(), entry.file.c_str());
        } else {
            PedType_Report("Effects cannot load %s (%s) , it will not be available in game", key.c_str(), entry.file.c_str());
        }
    }
}

// The effects must go before the entries, because an Entry does not delete its effect when it is
// erased.
void CLuaEffectsMap::Clear() {
    DropEffects();
    m_entries.clear();
}

void CLuaEffectsMap::Read(IStack& stack) {
    // Copying from another map goes through the assignment operator, so this map's loaded effects
    // are deleted and its entries replaced by names alone.
    PedRecord_Read(*this, stack, [this](const CLuaEffectsMap& other) { *this = other; });
}

int CLuaEffectsMap::Index(IStack& stack) {
    std::string key;
    stack.get_textAsString(key);
    if (const Entry* entry = Find(key)) {
        // Light user data is a bare pointer that Lua does not manage, so the map remains the
        // owner. A key that has been set but not loaded, or whose file failed to load, passes null
        // here, unlike an unknown key, which gives nil.
        stack.push_lightUserData(entry->effect);
    } else {
        stack.return_nil();
    }
    return 1;
}

// Any key is accepted, so there is no branch that drops the value. Assigning to a key already
// loaded discards its effect until the next Load.
int CLuaEffectsMap::NewIndex(IStack& stack) {
    std::string key;
    std::string file;
    stack.get_textAsString(key);
    stack.get_textAsString(file);
    Set(key, file);
    return 0;
}

// Leaves the effects alone; they are released by the destructor, Clear, Set and Load.
int CLuaEffectsMap::Gc(IStack&) { return 0; }

// The map prints nothing.
int CLuaEffectsMap::ToString(IStack&) { return 0; }
