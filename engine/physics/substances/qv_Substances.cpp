// The substance table, its names and its pair overrides.
#include "engine/physics/substances/qv_Substances.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <cmath>
#include <cstring>
#include <map>
#include <strings.h>

namespace {

// One row of the built-in table. The id is separate from the row's position: CARBON_FIBRE stands
// at position 10 but has id 14, and it is the id that picks the label.
struct qvSubstanceBuiltIn {
    const char* name;
    std::uint16_t id;
    float density, staticFriction, dynamicFriction, restitution;
    float bumpMagnitude, bumpWavelength, bumpIrregularity, parameter1, parameter2;
};

// In table order: the table position is the slot each takes at start-up.
constexpr qvSubstanceBuiltIn kQvSubstanceTable[kQvSubstanceBuiltIns] = {
    {"DEFAULT", 1, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.5f, 0},
    {"SOFT_WOOD", 2, 600, 0.58f, 0.46f, 0.45f, 0, 0, 0, 0.5f, 0},
    {"PAINTED_SOFT_WOOD", 3, 600, 0.5f, 0.42f, 0.45f, 0, 0, 0, 0.5f, 0},
    {"HARD_WOOD", 4, 720, 0.55f, 0.5f, 0.46f, 0, 0, 0, 0.5f, 0},
    {"CARPETED_FLOOR", 5, 700, 0.38f, 0.29f, 0.14f, 0, 0, 0, 0.2f, 0},
    {"PLANT", 6, 800, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0},
    {"FLESH", 7, 900, 0.5f, 0.5f, -1, 0, 0, 0, 0, 0},
    {"RUBBER", 8, 1000, 0.63f, 0.58f, 0.5f, 0, 0, 0, 0.1f, 0},
    {"TEXTILE_LOOSE", 9, 300, 0.42f, 0.42f, 0, 0, 0, 0, 0.05f, 0},
    {"TEXTILE_TAUT", 10, 300, 0.25f, 0.25f, 0.71f, 0, 0, 0, 0.05f, 0},
    {"CARBON_FIBRE", 14, 1500, 0.25f, 0.21f, 0.77f, 0, 0, 0, 1, 0},
    {"PLASTIC", 16, 950, 0.25f, 0.21f, 0.63f, 0, 0, 0, 0.5f, 0.8f},
    {"GLASS", 17, 2500, 0.33f, 0.33f, 0.89f, 0, 0, 0, 0.1f, 1},
    {"BRICKS", 19, 1650, 0.33f, 0.33f, 0.77f, 0, 0, 0, 0.9f, 0},
    {"SMOOTH_CONCRETE", 20, 2300, 0.33f, 0.33f, 0.77f, 0, 0, 0, 0.9f, 0},
    {"ROUGH_CONCRETE", 21, 2300, 0.67f, 0.5f, 0.77f, 0.005f, 0.02f, 80, 0.9f, 0},
    {"STONE", 22, 3750, 0.67f, 0.5f, 0.89f, 0.02f, 0.05f, 100, 0.9f, 0},
    {"WATER", 23, 1000, 0, 0, 0, 0, 0, 0, 0, 0},
    {"OIL", 24, 750, 0, 0, 0, 0, 0, 0, 0, 0},
    {"GREASE", 26, 750, 0, 0, 0.5f, 0, 0, 0, 0, 0},
    {"STAIRS", 40, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.8f, 0},
    {"STICKY", 41, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.5f, 0},
    {"ASTROTURF", 38, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.2f, 0},
    {"LONG_GRASS", 36, 2000, 0.92f, 0.92f, 0.14f, 0.1f, 0.5f, 100, 0.2f, 0},
    {"SOFT_MUD", 34, 2000, 0.92f, 0.92f, 0, 0.03f, 2, 100, 0.2f, 0},
    {"SOFT_TARMAC", 39, 1000, 0.3f, 0.3f, 0, 0, 0, 0, 0.8f, 0},
    {"GOLD", 11, 19000, 0.21f, 0.21f, 0.14f, 0, 0, 0, 0.7f, 0},
    {"STEEL", 12, 7700, 0.25f, 0.25f, 0.32f, 0, 0, 0, 0.8f, 0},
    {"FIBRE_GLASS", 15, 2000, 0.25f, 0.21f, 0.55f, 0, 0, 0, 0.2f, 0.5f},
    {"PERSPEX", 18, 1200, 0.63f, 0.25f, 0.25f, 0, 0, 0, 0.2f, 0},
    {"ALUMINIUM", 13, 2700, 0.29f, 0.29f, 0.24f, 0, 0, 0, 0.4f, 0},
    {"GOOP", 27, 750, 0.5f, 0.25f, 0, 0, 0, 0, 0.5f, 2},
    {"ROAD_TARMAC", 28, 2100, 0.77f, 0.71f, 0.58f, 0, 0, 0, 0.8f, 0},
    {"RACE_TARMAC", 29, 2100, 0.84f, 0.79f, 0.67f, 0, 0, 0, 0.8f, 0},
    {"SAND", 30, 3750, 0.25f, 0.17f, 0, 0.05f, 1, 50, 0.6f, 0},
    {"ROCK", 31, 3750, 0.89f, 0.67f, 0.5f, 0.2f, 1, 100, 0.9f, 0},
    {"DIRT_TRACK", 32, 3000, 0.58f, 0.58f, 0.14f, 0.05f, 0.5f, 100, 0.8f, 0},
    {"MUD", 33, 2500, 0.25f, 0.25f, 0.1f, 0.03f, 2, 100, 0.8f, 0},
    {"SHORT_GRASS", 35, 2000, 0.83f, 0.83f, 0.24f, 0.05f, 0.5f, 100, 0.7f, 0},
    {"GRAVEL_TRAP", 37, 3000, 1, 1, 0, 0.05f, 0.02f, 20, 0.9f, 0},
    {"ICE", 25, 950, 0, 0, 0.5f, 0, 0, 0, 0, 1},
    {"METAL_GRID", 43, 7700, 0.25f, 0.25f, 0.32f, 0, 0, 0, 0.8f, 0},
    {"SHALLOW_WATER", 44, 3750, 0.25f, 0.17f, 0, 0.05f, 1, 50, 0.6f, 0},
    {"WET_SAND", 45, 3750, 0.25f, 0.17f, 0, 0.05f, 1, 50, 0.6f, 0},
};

// Indexed by substance id, not by slot or table position. The 46 entries cover ids 0 to 45; ids 0
// and 42 have a label but no built-in row.
constexpr const char* kQvSubstanceLabels[46] = {
    "(default label)", "Default", "SoftWood", "PaintedSoftWood", "HardWood", "CarpetedFloor", "Plant", "Flesh",
    "Rubber", "TextileLoose", "TextileTaut", "Gold", "Steel", "Aluminium", "CarbonFibre", "FibreGlass", "Plastic",
    "Glass", "Perspex", "Bricks", "SmoothConcrete", "RoughConcrete", "Stone", "Water", "Oil", "Ice", "Grease", "Goop",
    "RoadTarmac", "RaceTarmac", "Sand", "Rock", "DirtTrack", "Mud", "SoftMud", "ShortGrass", "LongGrass",
    "GravelTrap", "AstroTurf(tm)", "Soft Tarmac", "Stairs", "Sticky", "Default medium volume tree", "Metal grid",
    "Shallow water", "Wet sand",
};

// The fixed starting values. The shared block and each newly made surface block are copied from
// it, so tuning the shared block never changes these.
constexpr qvSubstanceSurface kQvDefaultSurface{{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}};

// The block every substance without its own reads; the track tool may tune it, and the table's
// shut-down puts its values back.
qvSubstanceSurface& qvSharedDefaultSurface() {
    static qvSubstanceSurface shared = kQvDefaultSurface;
    return shared;
}

// All state of the substance table. The slots and the pairs own their records, and a null slot is
// free; the name map only borrows pointers to records in the slots, so an entry must go before its
// record does.
struct qvSubstanceTables {
    qvSubstance* slots[kQvSubstanceSlots] = {};
    // The slot each built-in row was given, in table order. The values mean something only while
    // builtInsRecorded is true.
    int builtInSlots[kQvSubstanceBuiltIns] = {};
    bool builtInsRecorded = false;
    int overrideSlot = -1;  // qv_Substance_SetOverrideExtras's copy of DEFAULT, once made
    std::map<std::string, qvSubstance*> names;
    // pairIndex[a][b]: 0 or the pair record's index 1..128.
    std::uint8_t pairIndex[kQvSubstanceSlots][kQvSubstanceSlots] = {};
    // One entry more than the number of pairs, because index 0 in pairIndex means "no pair" and
    // entry 0 is therefore never filled.
    qvSubstance* pairs[kQvSubstancePairs + 1] = {};
};

qvSubstanceTables& qvSubstanceState() {
    // Made on first use and never deleted, so the table stays usable until the process ends,
    // whatever order other static objects are destroyed in.
    static qvSubstanceTables* tables = new qvSubstanceTables;  // 1 MiB pair table: kept off the image
    return *tables;
}

bool qvSubstanceInRange(int slot) { return slot >= 0 && slot < kQvSubstanceSlots; }

// The checked way into the slots: an index outside the table gives null, just as a free slot does,
// so callers need only one test.
qvSubstance* qvSubstanceAt(int slot) { return qvSubstanceInRange(slot) ? qvSubstanceState().slots[slot] : nullptr; }

// The record a value is read from: the slot's, else DEFAULT's (a bad or empty index reads as DEFAULT).
const qvSubstance& qvSubstanceOrDefault(int slot) {
    // The last resort when even slot 0 is empty, as before start-up, so that callers always get a
    // record they can read. A reference to a slot's record holds only until that slot is removed.
    static const qvSubstance empty{};
    if (const qvSubstance* s = qvSubstanceAt(slot)) return *s;
    if (const qvSubstance* s = qvSubstanceAt(0)) return *s;
    return empty;
}

// Pairs are ordered: an override stored for (a, b) is not found under (b, a). Both indexes are
// checked before they reach the two-dimensional table.
const qvSubstance* qvSubstancePair(int a, int b) {
    if (!qvSubstanceInRange(a) || !qvSubstanceInRange(b)) return nullptr;
    qvSubstanceTables& t = qvSubstanceState();
    const int index = t.pairIndex[a][b];
    return index ? t.pairs[index] : nullptr;
}

// The surface block belongs to the record and is freed with it. User data and the medium volume
// are untyped pointers that are not freed here; whoever set them must deal with them first.
void qvSubstanceFree(qvSubstance* record) {
    if (!record) return;
    delete record->surface;
    delete record;
}

// The caller must pass indexes within the table, as there is no check here. Clearing both the pair
// entry and its index lets a later qv_Substance_SetPair use the entry again.
void qvSubstanceFreePairAt(int a, int b) {
    qvSubstanceTables& t = qvSubstanceState();
    const int index = t.pairIndex[a][b];
    if (!index) return;
    qvSubstanceFree(t.pairs[index]);
    t.pairs[index] = nullptr;
    t.pairIndex[a][b] = 0;
}

qvSubstanceDesc qvSubstanceBuiltInDescription(const qvSubstanceBuiltIn& b) {
    qvSubstanceDesc d{};
    d.density = b.density;
    d.staticFriction = b.staticFriction;
    d.dynamicFriction = b.dynamicFriction;
    d.restitution = b.restitution;
    // WATER is the one row with flags, the two lowest bits; the other rows start with none.
    d.flags = std::strcmp(b.name, "WATER") == 0 ? 3 : 0;
    d.bumpMagnitude = b.bumpMagnitude;
    d.bumpWavelength = b.bumpWavelength;
    d.bumpIrregularity = b.bumpIrregularity;
    d.parameter1 = b.parameter1;
    d.parameter2 = b.parameter2;
    d.id = b.id;
    d.name = b.name;
    return d;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------------------------------------

void qv_Substance_DescriptionToRecord(qvSubstance* record, const qvSubstanceDesc& d) {
    // Copies the physical values only. Surface, user data and medium volume stay as they are, so a
    // live substance can be described anew without losing what hangs on it. The name is not kept
    // in the record either; qv_Substance_Add files it in the name map.
    QV_ASSERT_MSG(record, "qv_Substance_DescriptionToRecord needs its record");
    record->density = d.density;
    record->staticFriction = d.staticFriction;
    record->dynamicFriction = d.dynamicFriction;
    record->restitution = d.restitution;
    record->noClamp = d.noClamp;
    record->flags = static_cast<std::uint8_t>(d.flags);
    record->bumpMagnitude = d.bumpMagnitude;
    record->bumpWavelength = d.bumpWavelength;
    record->bumpIrregularity = d.bumpIrregularity;
    record->parameter1 = d.parameter1;
    record->parameter2 = d.parameter2;
    record->callBack = d.callBack;
    record->callBack2 = d.callBack2;
    record->id = d.id;
}

int qv_Substance_Init() {
    qvSubstanceTables& t = qvSubstanceState();
    // Without this a second start would add all the built-ins again in new slots and forget the
    // old ones.
    if (t.builtInsRecorded) return 0;  // started already
    for (int i = 0; i < kQvSubstanceBuiltIns; ++i) {
        // Add takes the lowest free slot, so row i lands in slot i when the table starts empty.
        // The answer is recorded because shut-down and qv_Substance_IsBuiltIn work from the actual
        // slots.
        t.builtInSlots[i] = qv_Substance_Add(qvSubstanceBuiltInDescription(kQvSubstanceTable[i]));
    }
    t.builtInsRecorded = true;
    return 0;
}

int qv_Substance_Shutdown() {
    qvSubstanceTables& t = qvSubstanceState();
    // The surface-effect records scripts hung on the slots go with them (a game that quits from inside a
    // race never runs the race's tear-down, which frees them otherwise).
    SurfaceEffects_DeleteAll();
    if (t.builtInsRecorded) {
        for (int slot : t.builtInSlots) qv_Substance_Remove(slot);
    }
    if (t.overrideSlot >= 0) qv_Substance_Remove(t.overrideSlot);
    // Lets qv_Substance_Init fill the table again after a shut-down.
    t.builtInsRecorded = false;
    t.names.clear();
    qvSharedDefaultSurface() = kQvDefaultSurface;
    return 0;
}

int qv_Substance_Add(const qvSubstanceDesc& description) {
    qvSubstanceTables& t = qvSubstanceState();
    // The lowest free slot wins, so a removed substance's slot is handed out again. An index kept
    // after a removal may then mean another substance.
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        if (t.slots[slot]) continue;
        auto* record = new qvSubstance{};
        qv_Substance_DescriptionToRecord(record, description);
        t.slots[slot] = record;
        // emplace does not replace an entry: a second substance with the same name gets its own
        // slot, but the name goes on finding the first.
        if (description.name) t.names.emplace(description.name, record);
        return slot;
    }
    return 0;
}

int qv_Substance_Remove(int slot) {
    qvSubstance* record = qvSubstanceAt(slot);
    if (!record) return 0;
    qvSubstanceTables& t = qvSubstanceState();
    // A name left pointing at a freed record would hand it out again: its entries go with it.
    for (auto it = t.names.begin(); it != t.names.end();) {
        it = it->second == record ? t.names.erase(it) : std::next(it);
    }
    qvSubstanceFree(record);
    t.slots[slot] = nullptr;
    if (slot == t.overrideSlot) t.overrideSlot = -1;  // a later substance in the slot is not the copy
    // Overrides are stored by order, so both (slot, other) and (other, slot) are swept. Otherwise
    // a later substance in this slot would inherit them. When other equals slot, the second call
    // finds the index already cleared and does nothing.
    for (int other = 0; other < kQvSubstanceSlots; ++other) {
        qvSubstanceFreePairAt(slot, other);
        qvSubstanceFreePairAt(other, slot);
    }
    return 0;
}

// An unused slot is ignored, and the answer is 0 either way. Pair overrides are separate records
// and do not follow the change.
int qv_Substance_SetDescription(int slot, const qvSubstanceDesc& description) {
    if (qvSubstance* record = qvSubstanceAt(slot)) qv_Substance_DescriptionToRecord(record, description);
    return 0;
}

// The inverse of qv_Substance_DescriptionToRecord, except for the name, which the record does not
// hold. A description made here and passed to qv_Substance_Add therefore makes a substance without
// a name.
void qv_Substance_RecordToDesc(const qvSubstance& s, qvSubstanceDesc* d) {
    QV_ASSERT_MSG(d, "qv_Substance_RecordToDesc needs its substance desc");
    *d = {};
    d->density = s.density;
    d->staticFriction = s.staticFriction;
    d->dynamicFriction = s.dynamicFriction;
    d->restitution = s.restitution;
    d->noClamp = s.noClamp;
    d->flags = s.flags;
    d->bumpMagnitude = s.bumpMagnitude;
    d->bumpWavelength = s.bumpWavelength;
    d->bumpIrregularity = s.bumpIrregularity;
    d->parameter1 = s.parameter1;
    d->parameter2 = s.parameter2;
    d->callBack = s.callBack;
    d->callBack2 = s.callBack2;
    d->id = s.id;
    d->name = nullptr;
}

int qv_Substance_GetDescription(qvSubstanceDesc* d, int slot) {
    qv_Substance_RecordToDesc(qvSubstanceOrDefault(slot), d);
    return 0;
}

// Reads the whole description, changes one value and writes it all back, so the other values
// survive. The description may start unset because qv_Substance_RecordToDesc clears it before
// filling it.
int qv_Substance_SetRestitution(int slot, float value) {
    if (!qvSubstanceAt(slot)) return 0;
    qvSubstanceDesc d;
    qv_Substance_GetDescription(&d, slot);
    d.restitution = value;
    return qv_Substance_SetDescription(slot, d);
}

// A walk over the used slots, where 0 is the end mark: with slots 0, 1 and 5 in use, 1 gives 5 and
// 5 gives 0. Start from slot 0 and stop when 0 comes back. -1 answers 0 at once.
int qv_Substance_NextUsed(int slot) {
    if (slot == -1) return 0;
    for (int next = (slot < 0 ? 0 : slot + 1); next < kQvSubstanceSlots; ++next) {
        if (qvSubstanceState().slots[next]) return next;
    }
    return 0;
}

// Compares with the recorded slots, so the answer is false for every slot before start-up and
// after shut-down.
bool qv_Substance_IsBuiltIn(int slot) {
    const qvSubstanceTables& t = qvSubstanceState();
    if (!t.builtInsRecorded) return false;
    for (int s : t.builtInSlots) {
        if (s == slot) return true;
    }
    return false;
}

bool qv_Substance_IsUsed(int slot) { return qvSubstanceAt(slot) != nullptr; }
const qvSubstance* qv_Substance_Get(int slot) { return qvSubstanceAt(slot); }
// Falls back to DEFAULT for a bad or empty slot, as qv_Substance_GetFlags does, while
// qv_Substance_Get and qv_Substance_IsUsed report such a slot as empty.
std::uint16_t qv_Substance_GetId(int slot) { return qvSubstanceOrDefault(slot).id; }

void* qv_Substance_GetUserData(int slot) {
    const qvSubstance* s = qvSubstanceAt(slot);
    return s ? s->userData : nullptr;
}
// Replaces the pointer without freeing the old one, and ignores an unused slot. An owner must
// fetch and free its earlier data itself.
void qv_Substance_SetUserData(int slot, void* data) {
    if (qvSubstance* s = qvSubstanceAt(slot)) s->userData = data;
}
void* qv_Substance_GetMediumVolume(int slot) {
    const qvSubstance* s = qvSubstanceAt(slot);
    return s ? s->mediumVolume : nullptr;
}
void qv_Substance_SetMediumVolume(int slot, void* data) {
    if (qvSubstance* s = qvSubstanceAt(slot)) s->mediumVolume = data;
}

// Null for a used slot means it has no block of its own and reads the shared default; an unused
// slot gives null too.
qvSubstanceSurface* qv_Substance_GetSurface(int slot) {
    const qvSubstance* s = qvSubstanceAt(slot);
    return s ? s->surface : nullptr;
}

void qv_Substance_SetSurface(int slot, const qvSubstanceSurface& surface) {
    if (qvSubstanceSurface* block = qv_Substance_NewSurface(slot)) *block = surface;
}

// Makes a block only when there is none, so a second call returns the existing one with its values
// kept. A new block starts from the fixed defaults, not from the shared block as tuned.
qvSubstanceSurface* qv_Substance_NewSurface(int slot) {
    qvSubstance* s = qvSubstanceAt(slot);
    if (!s) return nullptr;
    if (!s->surface) s->surface = new qvSubstanceSurface(kQvDefaultSurface);
    return s->surface;
}

void qv_Substance_FreeSurface(int slot) {
    if (qvSubstance* s = qvSubstanceAt(slot)) {
        delete s->surface;
        // Must be cleared: qvSubstanceFree deletes this pointer again when the record goes, and a
        // null here is what sends readers back to the shared default.
        s->surface = nullptr;
    }
}

// The copy of DEFAULT is made on the first call and reused after that; later calls change only its
// surface, so later changes to DEFAULT's friction or density do not reach it. Answers the copy's
// slot.
int qv_Substance_SetOverrideExtras(const qvSubstanceSurface& values) {
    qvSubstanceTables& t = qvSubstanceState();
    if (t.overrideSlot < 0) {
        qvSubstanceDesc copy{};
        qv_Substance_RecordToDesc(qvSubstanceOrDefault(0), &copy);
        copy.name = nullptr;
        // Add answers 0 when every slot is taken as well as when it filled slot 0.
        const bool slotZeroFree = !qvSubstanceAt(0);
        const int slot = qv_Substance_Add(copy);
        // The copy was not made. overrideSlot stays negative, so the next call tries again.
        if (slot == 0 && !slotZeroFree) return -1;
        t.overrideSlot = slot;
    }
    qv_Substance_SetSurface(t.overrideSlot, values);
    return t.overrideSlot;
}

const qvSubstanceSurface& qv_Substance_DefaultSurface() { return qvSharedDefaultSurface(); }
qvSubstanceSurface& qv_Substance_EditDefaultSurface() { return qvSharedDefaultSurface(); }

void qv_Substance_SetFlagBit1(int slot) {
    // Adds the bit to the flags already there. A later qv_Substance_SetDescription replaces all
    // flags, and the bit goes unless the description carries it.
    if (qvSubstance* s = qvSubstanceAt(slot)) s->flags |= kQvSubstanceMediumFlag;
}

std::uint8_t qv_Substance_GetFlags(int slot) { return qvSubstanceOrDefault(slot).flags; }

void qv_Lump_SetSubstance(QV::Lump* lump, std::int32_t index) {
    // Without a physics object there is nothing to hold the substance, so the call does nothing;
    // qv_Lump_GetSubstance answers 0, the default, for such a lump.
    if (!lump || !lump->physicsObject) return;
    qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrSubstance, &index, 0, 0, nullptr);
}

std::int32_t qv_Lump_GetSubstance(const QV::Lump* lump) {
    return lump && lump->physicsObject ? qv_Physics_GetSubstance(lump->physicsObject) : 0;
}

// ---- Names ------------------------------------------------------------------------------------------------

std::int32_t qv_Substance_FindBuiltIn(const char* name, int* error) {
    // Cleared first, so the caller can test it after any outcome. An unknown name answers 0, the
    // same as "DEFAULT", and only the error tells the two apart.
    if (error) *error = 0;
    const char* text = name ? name : "";
    // "NONE" is a valid answer of its own, -1, and raises no error.
    if (strcasecmp(text, "NONE") == 0) return -1;
    for (int i = 0; i < kQvSubstanceBuiltIns; ++i) {
        if (strcasecmp(text, kQvSubstanceTable[i].name) == 0) return i;
    }
    qv_Log("Invalid substance %s", text);
    if (error) *error = kQvSubstanceErrInvalidName;
    return 0;
}

std::int32_t qv_Substance_FindBuiltIn(const std::string& name, int* error) {
    return qv_Substance_FindBuiltIn(name.c_str(), error);
}

// The quiet lookup: no log and no error, and an unknown name reads as 0. "NONE" is not special
// here and gives 0, where qv_Substance_FindBuiltIn gives -1.
std::int32_t qv_Substance_IndexOf(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < kQvSubstanceBuiltIns; ++i) {
        if (strcasecmp(name, kQvSubstanceTable[i].name) == 0) return i;
    }
    return 0;
}

// Undoes qv_Substance_FindBuiltIn: -1 becomes "NONE" again. The index is a table position, so
// anything past the built-ins reads as "DEFAULT", even if a substance was added in that slot.
std::string qv_Substance_NameOf(int index) {
    if (index < 0) return "NONE";
    if (index >= kQvSubstanceBuiltIns) return "DEFAULT";
    return kQvSubstanceTable[index].name;
}

// Takes an id, not a slot: 11 gives "Gold", though GOLD stands at table position 26. The bound 46
// must follow the length of the label table.
const char* qv_Substance_LabelOfId(int id) { return id >= 0 && id < 46 ? kQvSubstanceLabels[id] : nullptr; }

// Goes from each row through its id to the label, and answers the row's position: "Gold" gives 26.
// A label that no row uses, such as "Default medium volume tree", gives 0.
std::int32_t qv_Substance_FindByLabel(const char* label) {
    if (!label) return 0;
    for (int i = 0; i < kQvSubstanceBuiltIns; ++i) {
        if (strcasecmp(label, kQvSubstanceLabels[kQvSubstanceTable[i].id]) == 0) return i;
    }
    return 0;
}

// Looks among the names given to qv_Substance_Add, so it also finds substances beyond the
// built-ins. The match is exact in case, unlike the table lookups above.
const qvSubstance* qv_Substance_FindRecord(const std::string& name) {
    const auto& names = qvSubstanceState().names;
    const auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

// Null has two meanings here: no substance has the name, or the one that has it owns no surface
// block.
qvSubstanceSurface* qv_Substance_FindByName(const std::string& name) {
    const qvSubstance* record = qv_Substance_FindRecord(name);
    return record ? record->surface : nullptr;
}

// ---- Pairs --------------------------------------------------------------------------------------------------

int qv_Substance_SetPair(int a, int b, const qvSubstanceDesc& description) {
    // Slots outside the table are refused with the same code as a full pair table.
    if (!qvSubstanceInRange(a) || !qvSubstanceInRange(b)) return kQvSubstanceErrPairsFull;
    qvSubstanceTables& t = qvSubstanceState();
    // An existing override keeps its index, so it can be replaced even when all pair entries are
    // taken; only a new pair needs a free one.
    int index = t.pairIndex[a][b];
    if (!index) {
        for (int i = 1; i <= kQvSubstancePairs && !index; ++i) {
            if (!t.pairs[i]) index = i;
        }
        if (!index) return kQvSubstanceErrPairsFull;
        t.pairIndex[a][b] = static_cast<std::uint8_t>(index);
    }
    // Frees the record being replaced; for a new pair the entry is null and nothing happens.
    qvSubstanceFree(t.pairs[index]);
    t.pairs[index] = new qvSubstance{};
    qv_Substance_DescriptionToRecord(t.pairs[index], description);
    return 0;
}

// Removes the override for this order only; one set for (b, a) stays.
int qv_Substance_RemovePair(int a, int b) {
    if (!qvSubstancePair(a, b)) return kQvSubstanceErrNoPair;
    qvSubstanceFreePairAt(a, b);
    return 0;
}

bool qv_Substance_HasPair(int a, int b) { return qvSubstancePair(a, b) != nullptr; }
const qvSubstance* qv_Substance_GetPair(int a, int b) { return qvSubstancePair(a, b); }

float qv_Substance_CombineStaticFriction(const qvSubstance* a, const qvSubstance* b) {
    QV_ASSERT_MSG(a && b, "qv_Substance_CombineStaticFriction needs its substance a and substance b");
    // The geometric mean: ROAD_TARMAC at 0.77 against RUBBER at 0.63 gives about 0.70. A
    // frictionless side, such as ICE at 0, makes the result 0 whatever the other is, which an
    // ordinary mean would not.
    return std::sqrt(a->staticFriction * b->staticFriction);
}

float qv_Substance_CombineDynamicFriction(const qvSubstance* a, const qvSubstance* b) {
    QV_ASSERT_MSG(a && b, "qv_Substance_CombineDynamicFriction needs its substance a and substance b");
    return std::sqrt(a->dynamicFriction * b->dynamicFriction);
}

float qv_Substance_CombineRestitution(const qvSubstance* a, const qvSubstance* b) {
    // With no second substance the first one's own value is returned as it stands, without the
    // limits below.
    if (!b) return a ? a->restitution : 0.0f;
    float r = (a->restitution + b->restitution) * 0.5f;
    // FLESH at -1 with GLASS at 0.89 averages to -0.055 and becomes 0. Written as a negated test
    // so that a NaN also ends as 0.
    if (!(r > 0.0f)) r = 0.0f;
    // The upper limit of 1 holds unless either substance lifts it; the lower limit of 0 has no
    // such exception.
    if (!a->noClamp && !b->noClamp && !(r < 1.0f)) r = 1.0f;
    return r;
}

int qv_Substance_CombineBumpiness(const qvSubstance* a, const qvSubstance* b, float* wavelength, float* irregularity) {
    QV_ASSERT_MSG(a, "qv_Substance_CombineBumpiness needs its substance");
    // Only two bumpy surfaces are averaged: ROUGH_CONCRETE (0.02, 80) with STONE (0.05, 100) gives
    // 0.035 and 90. Against a smooth surface such as GLASS, the bumpy one's values are used whole,
    // since averaging with zeros would halve them.
    if (a->bumpMagnitude != 0.0f && b->bumpMagnitude != 0.0f) {
        *wavelength = (a->bumpWavelength + b->bumpWavelength) * 0.5f;
        *irregularity = (a->bumpIrregularity + b->bumpIrregularity) * 0.5f;
    } else {
        const qvSubstance* from = a->bumpMagnitude == 0.0f ? b : a;
        *wavelength = from->bumpWavelength;
        *irregularity = from->bumpIrregularity;
    }
    return 0;
}

// A pair override wins outright and nothing is combined. The order of a and b matters only for
// finding it, as the mean is the same both ways.
float qv_Substance_GetStaticFriction(int a, int b) {
    if (const qvSubstance* p = qvSubstancePair(a, b)) return p->staticFriction;
    return qv_Substance_CombineStaticFriction(&qvSubstanceOrDefault(a), &qvSubstanceOrDefault(b));
}

float qv_Substance_GetDynamicFriction(int a, int b) {
    if (const qvSubstance* p = qvSubstancePair(a, b)) return p->dynamicFriction;
    return qv_Substance_CombineDynamicFriction(&qvSubstanceOrDefault(a), &qvSubstanceOrDefault(b));
}

float qv_Substance_GetRestitution(int a, int b) {
    if (const qvSubstance* p = qvSubstancePair(a, b)) return p->restitution;
    // Looked up without the DEFAULT fallback, to tell an empty second slot apart. With b used and
    // a empty, a reads as DEFAULT: against RUBBER at 0.5 that gives (0 + 0.5) / 2 = 0.25.
    const qvSubstance* sb = qvSubstanceAt(b);
    // Without a second substance the first reads as itself only when its slot is used.
    return qv_Substance_CombineRestitution(sb ? &qvSubstanceOrDefault(a) : qvSubstanceAt(a), sb);
}

int qv_Substance_GetBumpiness(int a, int b, float* magnitude, float* wavelength, float* irregularity) {
    QV_ASSERT_MSG(magnitude, "qv_Substance_GetBumpiness needs its magnitude");
    if (const qvSubstance* p = qvSubstancePair(a, b)) {
        *magnitude = p->bumpMagnitude;
        *wavelength = p->bumpWavelength;
        *irregularity = p->bumpIrregularity;
        return 0;
    }
    const qvSubstance& sa = qvSubstanceOrDefault(a);
    const qvSubstance& sb = qvSubstanceOrDefault(b);
    // Magnitudes add up where wavelength and irregularity are averaged: ROUGH_CONCRETE at 0.005 on
    // STONE at 0.02 gives 0.025.
    const float sum = sa.bumpMagnitude + sb.bumpMagnitude;
    // A smooth contact writes the magnitude only; wavelength and irregularity keep the caller's
    // values, so test the magnitude before using them.
    if (!(sum > 0.0f)) {
        *magnitude = 0.0f;
        return 0;
    }
    *magnitude = sum;
    return qv_Substance_CombineBumpiness(&sa, &sb, wavelength, irregularity);
}

int qv_Substance_GetContactCallbacks(int a, int b, qvSubstanceCallBack* out_a, qvSubstanceCallBack* out_b) {
    QV_ASSERT_MSG(out_a && out_b, "qv_Substance_GetContactCallbacks needs its out a and out b");
    // A pair record holds the callbacks for both sides, callBack for a and callBack2 for b.
    // Without one, each substance gives its own callBack, and its callBack2 plays no part.
    if (const qvSubstance* p = qvSubstancePair(a, b)) {
        *out_a = p->callBack;
        *out_b = p->callBack2;
        return 0;
    }
    *out_a = qvSubstanceOrDefault(a).callBack;
    *out_b = qvSubstanceOrDefault(b).callBack;
    return 0;
}

int qv_Substance_GetPairDescription(int a, int b, qvSubstanceDesc* out) {
    QV_ASSERT_MSG(out, "qv_Substance_GetPairDescription needs its substance desc");
    if (const qvSubstance* p = qvSubstancePair(a, b)) {
        qv_Substance_RecordToDesc(*p, out);
        return 0;
    }
    const qvSubstance& sa = qvSubstanceOrDefault(a);
    const qvSubstance& sb = qvSubstanceOrDefault(b);
    // Density is a plain mean, so STEEL at 7700 with WATER at 1000 gives 4350. The values below
    // come from the same getters a contact query uses, so the two cannot disagree.
    out->density = (sa.density + sb.density) / 2.0f;
    out->staticFriction = qv_Substance_GetStaticFriction(a, b);
    out->dynamicFriction = qv_Substance_GetDynamicFriction(a, b);
    out->restitution = qv_Substance_GetRestitution(a, b);
    qv_Substance_GetBumpiness(a, b, &out->bumpMagnitude, &out->bumpWavelength, &out->bumpIrregularity);
    qv_Substance_GetContactCallbacks(a, b, &out->callBack, &out->callBack2);
    return 0;
}
