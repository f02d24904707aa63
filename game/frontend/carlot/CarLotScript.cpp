/*
 * Binds the lot, its cars, their skins and their wheel sets to Lua. Each class has a table of
 * rows, and a row's function takes the object out of its handle box, reads the arguments, calls
 * the object, pushes the results and returns their number. Live stands in front of every row but
 * "__gc" and turns away a value without an object, so the functions behind it use theirs untested.
 * Objects reach a script either through the CarLot_Push functions, which give it no ownership, or
 * through a script's constructor, which enters them in ScriptMade; Collect deletes only what it
 * finds there.
 */
#include "game/frontend/carlot/CarLotScript.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotCarWheel.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"

#include <lua.hpp>

namespace {

using QV::LuaMethodEntry;

// ---- The shared class machinery ------------------------------------------------------------------------

// The objects that a script's constructor made: their values own them. Lot-made objects are never in it.
template <class T>
struct ScriptMade {
    // Each class T has a set of its own, made on first use, so no order of static construction
    // matters. The function does not lock: whoever touches the set must hold Lock(), as Add and
    // Take do.
    static std::set<T*>& Objects() {
        static std::set<T*> objects;
        return objects;
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static void Add(T* object) {
        std::lock_guard<std::mutex> hold(Lock());
        Objects().insert(object);
    }
    // True when the object was script-made (it is forgotten then).
    static bool Take(T* object) {
        // The test and the removal happen under one hold of the lock, so an object can be claimed
        // once only. The caller that gets true has to delete it, since nothing here remembers it
        // any more.
        std::lock_guard<std::mutex> hold(Lock());
        return Objects().erase(object) != 0;
    }
};

// Null for a null box and for a box whose object is gone alike. The object is kept as a plain void
// pointer, so T must be the very class that was stored: a wrong T compiles and reads the wrong
// memory.
template <class T>
T* Self(void* box) {
    return box ? static_cast<T*>(static_cast<qvLuaHandleBox*>(box)->object) : nullptr;
}

// A row of an object that may have gone: a value whose object the lot destroyed reports it instead of
// reaching freed memory.
template <class T, int (*Method)(void*, IStack&)>
int Live(void* box, IStack& stack) {
    // The methods behind this row dereference Self without a test of their own, so a row entered
    // in a table without Live would crash on a value whose object has gone. Method is a template
    // argument because a row holds a bare function pointer and has no room for extra data.
    if (!Self<T>(box)) stack.error("Invalid object reference passed to C++");
    return Method(box, stack);
}

// The cast is not checked at run time: the rows work on a CLuaStack only. They need the raw state
// for what they do with lua_type, with tables and with the CarLot_Push functions.
lua_State* StateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// Runs for a constructor call in a script. The object is default-made and tied to no lot here,
// which is why CarIsDlc tests GetLot before using it.
template <class T>
void CreateScriptObject(IStack&, void* box) {
    T* made = new T();
    // This entry makes the value the owner. Without it Collect would take the object for one of
    // the lot's and never delete it.
    ScriptMade<T>::Add(made);
    static_cast<qvLuaHandleBox*>(box)->object = made;
}

// "__gc": a script-made object goes with its value; the lot's objects stay.
template <class T>
int Collect(void* box, IStack& stack) {
    // The row is entered without Live, because a value whose object has gone is still collected,
    // and that has to end quietly and not in an error.
    stack.clear();
    T* object = Self<T>(box);
    if (object && ScriptMade<T>::Take(object)) {
        // Emptied before the delete, so that a later use of the value is caught by Live, and a
        // second "__gc" call finds null and does nothing.
        static_cast<qvLuaHandleBox*>(box)->object = nullptr;
        delete object;
    }
    return 0;
}

// Leaves one new table on top of the stack, its items numbered from 1. With two cars, items[0]
// goes to key 1 and items[1] to key 2; an empty list gives an empty table, not nil. The push
// function must leave exactly one value, since the table is expected right below it.
template <class T>
int PushArray(IStack& stack, const std::vector<T*>& items, void (*push)(lua_State*, T*)) {
    lua_State* L = StateOf(stack);
    lua_createtable(L, static_cast<int>(items.size()), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        push(L, items[i]);
        // Takes the pushed item off again, so the table is back on top for the next round and the
        // stack does not grow with the list.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// The text at a stack position, when it is one.
bool TextAt(lua_State* L, int position, std::string* out) {
    // The type is compared exactly because lua_isstring also accepts numbers, and lua_tostring
    // would turn such a number into a string in place. When this answers false, the output text is
    // left as it was.
    if (lua_type(L, position) != LUA_TSTRING) return false;
    *out = lua_tostring(L, position);
    return true;
}

// Declared ahead of their definitions, which follow the row tables they point to. Without extern
// these would be definitions of constants that lack a value.
extern const QV::LuaValueType kLotType;
extern const QV::LuaValueType kCarType;
extern const QV::LuaValueType kSkinType;
extern const QV::LuaValueType kWheelType;

// Fits CarLot_PushCar to the callback that LuaIndex takes, which is handed the stack wrapper and
// not the raw state.
void PushCarStack(QV::CLuaStack& stack, CLuaCarLotCar* car) { CarLot_PushCar(stack.getState(), car); }

// ---- "CLuaCarLotManager" ------------------------------------------------------------------------------

CLuaCarLotManager* Lot(void* box) { return Self<CLuaCarLotManager>(box); }

int LotIndex(void* box, IStack& stack) { return Lot(box)->LuaIndex(static_cast<QV::CLuaStack&>(stack), &PushCarStack); }
// The arguments are cleared first, so the name is the one value left. Every lot gives the same
// text, so it cannot tell two of them apart.
int LotToString(void*, IStack& stack) {
    stack.clear();
    stack.push_qvText("CLuaCarLotManager");
    return 1;
}
int LotLength(void* box, IStack& stack) { return Lot(box)->LuaLength(static_cast<QV::CLuaStack&>(stack)); }
int LotAllCars(void* box, IStack& stack) { return PushArray(stack, Lot(box)->GetAllCars(), &CarLot_PushCar); }
int LotUsableCars(void* box, IStack& stack) {
    std::string mode;
    stack.get_textAsString(mode);
    return PushArray(stack, Lot(box)->GetUsableCars(mode), &CarLot_PushCar);
}
int LotSeenCars(void* box, IStack& stack) { return PushArray(stack, Lot(box)->GetSeenCars(), &CarLot_PushCar); }
int LotViableAiCars(void* box, IStack& stack) { return PushArray(stack, Lot(box)->GetViableAiCars(), &CarLot_PushCar); }
// The criteria are copied into the filter and the sort flag before the clear, which drops the
// argument they are read from.
int LotSetOfCars(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    bool sort = false;
    const CarLotFilter filter = CLuaCarLotManager::ReadCriteria(L, 1, &sort);
    stack.clear();
    return PushArray(stack, Lot(box)->GetSetOfCars(filter, sort), &CarLot_PushCar);
}
// The getters take each value off the front of the stack, so what follows moves down to position
// 1. For get_grid(8, 0, "a", "b") the three reads take 8, 0 and "a", and "b" is then at position 1
// as the tier set. The second argument is read only to get past it.
int LotGrid(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    qvU32 count = 0, ignored = 0;
    std::string playerCar;
    stack.get_qvU32(count).get_qvU32(ignored).get_textAsString(playerCar);
    std::string tierSet;
    // A fourth argument that is absent or no string gives the lot a null pointer, which keeps "no
    // set named" apart from a set whose name is empty.
    const bool hasSet = TextAt(L, 1, &tierSet);
    stack.clear();
    // The draw reseeds the scripts' generator from the clock; the race's own generator is never touched.
    qv_ScriptRandom_Reseed();
    return PushArray(stack, Lot(box)->GetGrid(count, playerCar, hasSet ? &tierSet : nullptr, *qv_ScriptRandom_Get()),
                     &CarLot_PushSkin);
}
// Once the player's car has been taken off, the grid's table is at position 1, where
// CarLot_ReadSkins needs it. It must be read before the clear, which removes the table.
int LotCheckCareerGrid(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    std::string playerCar;
    stack.get_textAsString(playerCar);
    const std::vector<CLuaCarLotCarSkinned*> grid = CarLot_ReadSkins(L, 1);
    stack.clear();
    qv_ScriptRandom_Reseed();
    return PushArray(stack, Lot(box)->CheckCareerGrid(playerCar, grid), &CarLot_PushSkin);
}
// Gives exactly one value in every case: the skin, or nil when either argument is not a string or
// the car has no such skin. The names are copied out before the clear, as Lua may free a string
// that is no longer on the stack.
int LotSkin(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    std::string car, skin;
    const bool named = TextAt(L, 1, &car) && TextAt(L, 2, &skin);
    stack.clear();
    CarLot_PushSkin(L, named ? Lot(box)->FindCarSkin(car, skin) : nullptr);
    return 1;
}
int LotWheel(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    std::string car, wheel;
    const bool named = TextAt(L, 1, &car) && TextAt(L, 2, &wheel);
    stack.clear();
    CarLot_PushWheel(L, named ? Lot(box)->FindCarWheel(car, wheel) : nullptr);
    return 1;
}
// The names pushed through here need nothing from the lot, yet their rows still pass through Live,
// so asking a lot that has gone raises the error all the same.
int PushFixedText(IStack& stack, const char* text) {
    stack.push_qvText(text);
    return 1;
}
int LotDefaultImage(void*, IStack& stack) { return PushFixedText(stack, "default_car_1"); }
int LotDefaultImageTiny(void*, IStack& stack) { return PushFixedText(stack, "default_side"); }
int LotDefaultDriverImage(void*, IStack& stack) { return PushFixedText(stack, CLuaCarLotCar::kGenericDriverImage); }
int LotMysteryImage(void*, IStack& stack) { return PushFixedText(stack, "random_car"); }
int LotDefaultCar(void* box, IStack& stack) {
    CarLot_PushCar(StateOf(stack), Lot(box)->GetDefaultCar());
    return 1;
}
int LotDefaultCarDevName(void* box, IStack& stack) {
    stack.push_qvString(Lot(box)->GetDefaultCarDevName());
    return 1;
}
int LotDefaultSkinDevName(void* box, IStack& stack) {
    stack.push_qvString(Lot(box)->GetDefaultSkinDevName());
    return 1;
}
// The level is read to reach the difficulty behind it; only the difficulty is passed on.
int LotLevelUnlocked(void* box, IStack& stack) {
    qvS32 level = 0;
    std::string difficulty;
    stack.get_qvS32(level).get_textAsString(difficulty);
    Lot(box)->LevelUnlocked(difficulty);
    return 0;
}
int LotSetPlayerCar(void* box, IStack& stack) {
    qvS32 player = 0, mode = 0;
    std::string car, paintJob, wheel;
    stack.get_qvS32(player).get_qvS32(mode).get_textAsString(car).get_textAsString(paintJob).get_textAsString(wheel);
    // The choice is remembered unless the caller says otherwise: a sixth argument that is no boolean (or
    // none) leaves it on.
    bool remember = true;
    // The five reads above have removed their values, so the sixth argument is now at position 1.
    // The test for a boolean comes before the read, so nil or a number cannot overwrite the
    // default.
    if (stack.size() >= 1 && lua_isboolean(StateOf(stack), 1)) stack.get_qvBool(remember);
    Lot(box)->SetPlayerCar(player, mode, car, paintJob, wheel, remember);
    return 0;
}
int LotPlayerCar(void* box, IStack& stack) {
    qvS32 player = 0, mode = 0, slot = 0;
    stack.get_qvS32(player).get_qvS32(mode);
    // After two reads the third argument is at position 1. It counts only as a real number: a
    // string such as "2" is passed over and the slot stays 0.
    if (stack.size() >= 1 && lua_type(StateOf(stack), 1) == LUA_TNUMBER) stack.get_qvS32(slot);
    const CarLotPlayerCar chosen = Lot(box)->GetPlayerCar(player, mode, slot);
    // Three separate results, not a table; a script takes them in the order car, paint job, wheel.
    stack.push_qvString(chosen.car).push_qvString(chosen.paintJob).push_qvString(chosen.wheel);
    return 3;
}
int LotSetGarageCar(void* box, IStack& stack) {
    std::string car;
    stack.get_textAsString(car);
    Lot(box)->SetGarageCar(car);
    return 0;
}
int LotGarageCar(void* box, IStack& stack) {
    stack.push_qvString(Lot(box)->GetGarageCar());
    return 1;
}
// Four values, as many as "get_stats" gives, so a script can unpack either call in the same way.
int LotDefaultStats(void*, IStack& stack) {
    stack.push_widestr(std::u16string(u"???")).push_widestr(std::u16string(u"?.?"));
    stack.push_widestr(std::u16string(u"?")).push_widestr(std::u16string(u"?"));
    return 4;
}
int LotSetEarlyAccess(void* box, IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    Lot(box)->SetEarlyAccess(on);
    return 0;
}
int LotLeaderboardCar(void* box, IStack& stack) {
    qvU32 id = 0;
    stack.get_qvU32(id);
    stack.push_qvString(Lot(box)->GetLeaderboardCar(id));
    return 1;
}
int LotUnlockAllSkins(void* box, IStack&) {
    Lot(box)->UnlockAllSkins();
    return 0;
}
int LotUnlockAllRims(void* box, IStack&) {
    Lot(box)->UnlockAllRims();
    return 0;
}
// An unknown name gives no value at all, where "get_skin" and "get_wheel" give nil. In an
// assignment that reads as nil too, but as the last argument of another call it is simply missing.
int LotCarByDevName(void* box, IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    CLuaCarLotCar* car = Lot(box)->GetCarByDevName(name);
    if (!car) return 0;
    CarLot_PushCar(StateOf(stack), car);
    return 1;
}

// The class named in Live must be the class of the table, as the box carries no type that would be
// checked. The pair of nulls closes the list, so new rows go above it.
const LuaMethodEntry kLotRows[] = {
    {"__index", &Live<CLuaCarLotManager, &LotIndex>},
    {"__tostring", &Live<CLuaCarLotManager, &LotToString>},
    {"__len", &Live<CLuaCarLotManager, &LotLength>},
    {"__gc", &Collect<CLuaCarLotManager>},
    {"get_all_cars", &Live<CLuaCarLotManager, &LotAllCars>},
    {"get_usable_cars", &Live<CLuaCarLotManager, &LotUsableCars>},
    {"get_seen_cars", &Live<CLuaCarLotManager, &LotSeenCars>},
    {"get_viable_ai_cars", &Live<CLuaCarLotManager, &LotViableAiCars>},
    {"get_set_of_cars", &Live<CLuaCarLotManager, &LotSetOfCars>},
    {"get_grid", &Live<CLuaCarLotManager, &LotGrid>},
    {"check_career_grid", &Live<CLuaCarLotManager, &LotCheckCareerGrid>},
    {"get_skin", &Live<CLuaCarLotManager, &LotSkin>},
    {"get_wheel", &Live<CLuaCarLotManager, &LotWheel>},
    {"get_default_image", &Live<CLuaCarLotManager, &LotDefaultImage>},
    {"get_default_image_tiny", &Live<CLuaCarLotManager, &LotDefaultImageTiny>},
    {"get_default_driver_image", &Live<CLuaCarLotManager, &LotDefaultDriverImage>},
    {"get_default_car", &Live<CLuaCarLotManager, &LotDefaultCar>},
    {"get_default_car_dev_name", &Live<CLuaCarLotManager, &LotDefaultCarDevName>},
    {"get_default_skin_dev_name", &Live<CLuaCarLotManager, &LotDefaultSkinDevName>},
    {"get_mystery_image", &Live<CLuaCarLotManager, &LotMysteryImage>},
    {"level_unlocked", &Live<CLuaCarLotManager, &LotLevelUnlocked>},
    {"set_player_car", &Live<CLuaCarLotManager, &LotSetPlayerCar>},
    {"get_player_car", &Live<CLuaCarLotManager, &LotPlayerCar>},
    {"set_garage_car", &Live<CLuaCarLotManager, &LotSetGarageCar>},
    {"get_garage_car", &Live<CLuaCarLotManager, &LotGarageCar>},
    {"get_default_stats", &Live<CLuaCarLotManager, &LotDefaultStats>},
    {"set_early_access", &Live<CLuaCarLotManager, &LotSetEarlyAccess>},
    {"get_leaderboard_car", &Live<CLuaCarLotManager, &LotLeaderboardCar>},
    {"unlock_all_skins", &Live<CLuaCarLotManager, &LotUnlockAllSkins>},
    {"unlock_all_rims", &Live<CLuaCarLotManager, &LotUnlockAllRims>},
    {"get_car_by_dev_name", &Live<CLuaCarLotManager, &LotCarByDevName>},
    {nullptr, nullptr},
};

// ---- "CLuaCarLotCar" ----------------------------------------------------------------------------------

CLuaCarLotCar* Car(void* box) { return Self<CLuaCarLotCar>(box); }

// A number picks a skin by its place in the car's container, counted from 1; a string picks it by
// name. A key of any other type, or a name that is not found, gives nil, while a number out of
// range raises an error.
int CarIndex(void* box, IStack& stack) {
    lua_State* L = StateOf(stack);
    const CLuaCarLotCar* car = Car(box);
    const int key = lua_gettop(L);
    CLuaCarLotCarSkinned* skin = nullptr;
    if (key >= 1 && lua_type(L, key) == LUA_TNUMBER) {
        const double n = lua_tonumber(L, key);
        const auto& skins = car->GetSkins();
        // Written as a negated range so that NaN, which fails every comparison, is refused as
        // well. A car without skins refuses every number, so begin() is not dereferenced on an
        // empty container.
        if (!(n >= 1.0 && n <= static_cast<double>(skins.size()))) stack.error("bad index");
        auto it = skins.begin();
        // The cast drops the fraction: 2.7 becomes 2, the iterator moves on by 1, and the second
        // skin is the answer.
        std::advance(it, static_cast<std::ptrdiff_t>(n) - 1);
        skin = it->second.get();
    } else if (key >= 1 && lua_type(L, key) == LUA_TSTRING) {
        const std::string name = lua_tostring(L, key);
        skin = car->FindSkin(name);
        // Reached only when no skin is really called "default": the word then stands for the first
        // skin in the container's order. That need not be the one "get_default_skin" gives, which
        // asks GetDefaultSkin.
        if (!skin && name == "default" && !car->GetSkins().empty()) skin = car->GetSkins().begin()->second.get();
    }
    stack.clear();
    CarLot_PushSkin(L, skin);
    return 1;
}
int CarToString(void*, IStack& stack) {
    stack.clear();
    stack.push_qvText("CLuaCarLotCar");
    return 1;
}
int CarLength(void* box, IStack& stack) {
    stack.clear();
    stack.push_qvU32(static_cast<qvU32>(Car(box)->GetSkins().size()));
    return 1;
}
// The flag of GetSkinList and GetWheelList asks for the locked items: false lists the unlocked
// ones, true the locked ones.
int CarUnlockedSkins(void* box, IStack& stack) { return PushArray(stack, Car(box)->GetSkinList(false), &CarLot_PushSkin); }
int CarLockedSkins(void* box, IStack& stack) { return PushArray(stack, Car(box)->GetSkinList(true), &CarLot_PushSkin); }
int CarUnlockedWheels(void* box, IStack& stack) { return PushArray(stack, Car(box)->GetWheelList(false), &CarLot_PushWheel); }
int CarLockedWheels(void* box, IStack& stack) { return PushArray(stack, Car(box)->GetWheelList(true), &CarLot_PushWheel); }
int CarAllSkins(void* box, IStack& stack) { return PushArray(stack, Car(box)->GetAllSkins(), &CarLot_PushSkin); }
// Serves the rows "get_all_wheels" and "Lock": the call is accepted, changes nothing and gives no
// value. Through Live it still raises the error for a car that has gone.
int Nothing(void*, IStack&) { return 0; }
int CarPlayerSkin(void* box, IStack& stack) {
    stack.push_qvString(Car(box)->GetPlayerSkin());
    return 1;
}
int CarPlayerWheel(void* box, IStack& stack) {
    stack.push_qvString(Car(box)->GetPlayerWheel());
    return 1;
}
// Gives one result per folder and not a table, so their number varies: two folders come back as
// two values, an empty list as none. A script that wants them together has to gather them in a
// table itself.
int CarPlayerWheels(void* box, IStack& stack) {
    const std::vector<std::string> folders = Car(box)->GetPlayerWheels();
    for (const std::string& folder : folders) stack.push_qvString(folder);
    return static_cast<int>(folders.size());
}
int CarDevName(void* box, IStack& stack) {
    stack.push_qvString(Car(box)->GetName());
    return 1;
}
// Answers without looking at the car, so "is_car_downloaded" is true for every live car.
int True(void*, IStack& stack) {
    stack.push_qvBool(true);
    return 1;
}
int PushWide(IStack& stack, const std::u16string& text) {
    stack.push_widestr(text);
    return 1;
}
int CarName(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetVehicleName()); }
int CarBio(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetBio()); }
int CarAiDriverName(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetDriverName()); }
int CarToughness(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetToughnessText()); }
int CarT060(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetT060Text()); }
int CarWeight(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetWeightText()); }
int CarTopSpeed(void* box, IStack& stack) { return PushWide(stack, Car(box)->GetTopSpeedText()); }
// The order is top speed, weight, T060, toughness. Scripts unpack by position, so changing it
// would swap their figures without an error.
int CarStats(void* box, IStack& stack) {
    const CLuaCarLotCar* car = Car(box);
    stack.push_widestr(car->GetTopSpeedText()).push_widestr(car->GetWeightText());
    stack.push_widestr(car->GetT060Text()).push_widestr(car->GetToughnessText());
    return 4;
}
int CarDefaultSkin(void* box, IStack& stack) {
    CarLot_PushSkin(StateOf(stack), Car(box)->GetDefaultSkin());
    return 1;
}
int CarDefaultWheel(void* box, IStack& stack) {
    CarLot_PushWheel(StateOf(stack), Car(box)->GetDefaultWheel());
    return 1;
}
int CarPortrait(void* box, IStack& stack) {
    stack.push_qvString(Car(box)->GetPortrait());
    return 1;
}
int CarUnlockNode(void* box, IStack& stack) {
    stack.push_qvS32(Car(box)->GetUnlockNode());
    return 1;
}

// The slot is a template argument, so each one gets a function of its own that fits the plain
// pointer of a row. The same pair of templates serves the equipped and the owned slots.
template <CarLotUpgradeSlot Slot>
int GetSlot(void* box, IStack& stack) {
    stack.push_qvS32(Car(box)->GetUpgradeSlot(Slot));
    return 1;
}
template <CarLotUpgradeSlot Slot>
int SetSlot(void* box, IStack& stack) {
    qvS32 value = 0;
    stack.get_qvS32(value);
    Car(box)->SetUpgradeSlot(Slot, value);
    return 0;
}

// Turns a const getter that takes nothing and returns bool into a row, with the member pointer
// fixed at compile time. A query that alters the car does not fit here, as Flag must be const.
template <bool (CLuaCarLotCar::*Flag)() const>
int CarFlag(void* box, IStack& stack) {
    stack.push_qvBool((Car(box)->*Flag)());
    return 1;
}
int CarSee(void* box, IStack&) {
    Car(box)->See();
    return 0;
}
int CarUnlock(void* box, IStack&) {
    Car(box)->Unlock();
    return 0;
}
int CarIsNew(void* box, IStack& stack) {
    stack.push_qvBool(Car(box)->TakeNew());
    return 1;
}
// The answer comes from the car that the lot lists under this name, which need not be this very
// object. A car without a lot, a name the lot does not list and a product id of 0 all give false.
int CarIsDlc(void* box, IStack& stack) {
    const CLuaCarLotCar* car = Car(box);
    const CLuaCarLotCar* listed = car->GetLot() ? car->GetLot()->FindCar(car->GetName()) : nullptr;
    stack.push_qvBool(listed && listed->GetProductId() != 0);
    return 1;
}
int CarLeaderboardId(void* box, IStack& stack) {
    stack.push_qvU32(Car(box)->GetLeaderboardId());
    return 1;
}
int CarTier(void* box, IStack& stack) {
    stack.push_qvS32(Car(box)->GetTier());
    return 1;
}
int CarSetNagged(void* box, IStack& stack) {
    bool nagged = false;
    stack.get_qvBool(nagged);
    Car(box)->SetNagged(nagged);
    return 0;
}

// "get_unlock_level" and "get_unlock_node" share one function, so they give the same number, and a
// change to CarUnlockNode reaches both.
const LuaMethodEntry kCarRows[] = {
    {"__index", &Live<CLuaCarLotCar, &CarIndex>},
    {"__tostring", &Live<CLuaCarLotCar, &CarToString>},
    {"__len", &Live<CLuaCarLotCar, &CarLength>},
    {"__gc", &Collect<CLuaCarLotCar>},
    {"get_unlocked_skins", &Live<CLuaCarLotCar, &CarUnlockedSkins>},
    {"get_locked_skins", &Live<CLuaCarLotCar, &CarLockedSkins>},
    {"get_unlocked_wheels", &Live<CLuaCarLotCar, &CarUnlockedWheels>},
    {"get_locked_wheels", &Live<CLuaCarLotCar, &CarLockedWheels>},
    {"get_all_skins", &Live<CLuaCarLotCar, &CarAllSkins>},
    {"get_all_wheels", &Live<CLuaCarLotCar, &Nothing>},
    {"get_player_skin", &Live<CLuaCarLotCar, &CarPlayerSkin>},
    {"get_player_wheel", &Live<CLuaCarLotCar, &CarPlayerWheel>},
    {"get_player_wheels", &Live<CLuaCarLotCar, &CarPlayerWheels>},
    {"get_dev_name", &Live<CLuaCarLotCar, &CarDevName>},
    {"is_car_downloaded", &Live<CLuaCarLotCar, &True>},
    {"get_name", &Live<CLuaCarLotCar, &CarName>},
    {"get_bio", &Live<CLuaCarLotCar, &CarBio>},
    {"get_ai_driver_name", &Live<CLuaCarLotCar, &CarAiDriverName>},
    {"is_owned", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsOwned>>},
    {"get_toughness", &Live<CLuaCarLotCar, &CarToughness>},
    {"get_t060", &Live<CLuaCarLotCar, &CarT060>},
    {"get_weight", &Live<CLuaCarLotCar, &CarWeight>},
    {"get_top_speed", &Live<CLuaCarLotCar, &CarTopSpeed>},
    {"get_stats", &Live<CLuaCarLotCar, &CarStats>},
    {"get_default_skin", &Live<CLuaCarLotCar, &CarDefaultSkin>},
    {"get_default_wheel", &Live<CLuaCarLotCar, &CarDefaultWheel>},
    {"get_portrait", &Live<CLuaCarLotCar, &CarPortrait>},
    {"get_unlock_node", &Live<CLuaCarLotCar, &CarUnlockNode>},
    {"get_equipped_armour", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kEquippedArmour>>},
    {"get_equipped_power", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kEquippedPower>>},
    {"get_equipped_offensive", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kEquippedOffensive>>},
    {"set_equipped_armour", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kEquippedArmour>>},
    {"set_equipped_power", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kEquippedPower>>},
    {"set_equipped_offensive", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kEquippedOffensive>>},
    {"get_owned_armour", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kOwnedArmour>>},
    {"get_owned_power", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kOwnedPower>>},
    {"get_owned_offensive", &Live<CLuaCarLotCar, &GetSlot<CarLotUpgradeSlot::kOwnedOffensive>>},
    {"set_owned_armour", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kOwnedArmour>>},
    {"set_owned_power", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kOwnedPower>>},
    {"set_owned_offensive", &Live<CLuaCarLotCar, &SetSlot<CarLotUpgradeSlot::kOwnedOffensive>>},
    {"is_vanguard", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsVanguard>>},
    {"was_stolen", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsStolen>>},
    {"See", &Live<CLuaCarLotCar, &CarSee>},
    {"Unlock", &Live<CLuaCarLotCar, &CarUnlock>},
    {"Lock", &Live<CLuaCarLotCar, &Nothing>},
    {"is_new", &Live<CLuaCarLotCar, &CarIsNew>},
    {"is_cop", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsCop>>},
    {"is_dlc", &Live<CLuaCarLotCar, &CarIsDlc>},
    {"get_leaderboard_id", &Live<CLuaCarLotCar, &CarLeaderboardId>},
    {"get_tier", &Live<CLuaCarLotCar, &CarTier>},
    {"is_seen", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsSeen>>},
    {"get_unlock_level", &Live<CLuaCarLotCar, &CarUnlockNode>},
    {"get_class_rounded", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsClassRounded>>},
    {"get_class_speedy", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsClassSpeedy>>},
    {"get_class_smashy", &Live<CLuaCarLotCar, &CarFlag<&CLuaCarLotCar::IsClassSmashy>>},
    {"set_nagged", &Live<CLuaCarLotCar, &CarSetNagged>},
    {nullptr, nullptr},
};

// ---- "CLuaCarLotCarSkinned" and "CLuaCarLotCarWheel" ----------------------------------------------------

CLuaCarLotCarSkinned* Skin(void* box) { return Self<CLuaCarLotCarSkinned>(box); }
CLuaCarLotCarWheel* Wheel(void* box) { return Self<CLuaCarLotCarWheel>(box); }

// In Lua an empty string counts as true, so nil is pushed instead, and a script can test for a
// missing ticker text with a plain "if".
int PushWideOrNil(IStack& stack, const std::u16string& text) {
    if (text.empty())
        lua_pushnil(StateOf(stack));
    else
        stack.push_widestr(text);
    return 1;
}
int SkinToString(void*, IStack& stack) {
    stack.clear();
    stack.push_qvText("CLuaCarLotCarSkinned");
    return 1;
}
// The internal name, the same GetName key by which a script can tell skins apart whatever the
// language; "get_name" gives the display text.
int SkinDevName(void* box, IStack& stack) {
    stack.push_qvString(Skin(box)->GetName());
    return 1;
}
int SkinName(void* box, IStack& stack) { return PushWide(stack, Skin(box)->GetDisplayName()); }
int SkinTicker(void* box, IStack& stack) { return PushWideOrNil(stack, Skin(box)->GetTickerText()); }
int SkinImage(void* box, IStack& stack) {
    stack.push_qvString(Skin(box)->GetImage());
    return 1;
}
int SkinTinyImage(void* box, IStack& stack) {
    stack.push_qvString(Skin(box)->GetTinyImage());
    return 1;
}
int SkinMinimapImage(void* box, IStack& stack) {
    stack.push_qvString(Skin(box)->GetMinimapImage());
    return 1;
}
// A skin that has no car gives nil, through the null test in PushTracked.
int SkinCar(void* box, IStack& stack) {
    CarLot_PushCar(StateOf(stack), Skin(box)->GetCar());
    return 1;
}

// There is no "__index" or "__len" row here, nor for the wheel sets: only the lot and the car
// answer to a key or to a length.
const LuaMethodEntry kSkinRows[] = {
    {"__tostring", &Live<CLuaCarLotCarSkinned, &SkinToString>},
    {"__gc", &Collect<CLuaCarLotCarSkinned>},
    {"get_dev_name", &Live<CLuaCarLotCarSkinned, &SkinDevName>},
    {"get_name", &Live<CLuaCarLotCarSkinned, &SkinName>},
    {"get_ticker_text", &Live<CLuaCarLotCarSkinned, &SkinTicker>},
    {"get_image_path", &Live<CLuaCarLotCarSkinned, &SkinImage>},
    {"get_image_path_tiny", &Live<CLuaCarLotCarSkinned, &SkinTinyImage>},
    {"get_image_path_minimap", &Live<CLuaCarLotCarSkinned, &SkinMinimapImage>},
    {"get_car_of_skin", &Live<CLuaCarLotCarSkinned, &SkinCar>},
    {nullptr, nullptr},
};

int WheelToString(void*, IStack& stack) {
    stack.clear();
    stack.push_qvText("CLuaCarLotCarWheel");
    return 1;
}
int WheelTicker(void* box, IStack& stack) { return PushWideOrNil(stack, Wheel(box)->GetTickerText()); }
// The wheel set's internal name under the script name "get_group_name", while "get_name" below
// gives the display text.
int WheelGroupName(void* box, IStack& stack) {
    stack.push_qvString(Wheel(box)->GetName());
    return 1;
}
int WheelName(void* box, IStack& stack) { return PushWide(stack, Wheel(box)->GetDisplayName()); }

const LuaMethodEntry kWheelRows[] = {
    {"__tostring", &Live<CLuaCarLotCarWheel, &WheelToString>},
    {"__gc", &Collect<CLuaCarLotCarWheel>},
    {"get_ticker_text", &Live<CLuaCarLotCarWheel, &WheelTicker>},
    {"get_group_name", &Live<CLuaCarLotCarWheel, &WheelGroupName>},
    {"get_name", &Live<CLuaCarLotCarWheel, &WheelName>},
    {nullptr, nullptr},
};

// The size is that of the box, not of the object: a script's value holds just a pointer, whoever
// owns what it points to. The class name given here is also the key by which PushTracked and
// CarLot_ReadSkins find the type again, so both must go on taking it from this constant.
const QV::LuaValueType kLotType = {"CLuaCarLotManager", kLotRows, sizeof(qvLuaHandleBox),
                                   &CreateScriptObject<CLuaCarLotManager>, nullptr};
const QV::LuaValueType kCarType = {"CLuaCarLotCar", kCarRows, sizeof(qvLuaHandleBox), &CreateScriptObject<CLuaCarLotCar>,
                                   nullptr};
const QV::LuaValueType kSkinType = {"CLuaCarLotCarSkinned", kSkinRows, sizeof(qvLuaHandleBox),
                                    &CreateScriptObject<CLuaCarLotCarSkinned>, nullptr};
const QV::LuaValueType kWheelType = {"CLuaCarLotCarWheel", kWheelRows, sizeof(qvLuaHandleBox),
                                     &CreateScriptObject<CLuaCarLotCarWheel>, nullptr};

// Null is tested first because LuaWraps is called on the object. Nothing is entered in ScriptMade,
// so a push hands over no ownership, and the value's "__gc" does not delete an object of the lot.
template <class T>
void PushTracked(lua_State* L, T* object, const QV::LuaValueType& type) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    qv_LuaPushTrackedHandle(L, object, type.name, object->LuaWraps());
}

}  // namespace

void CarLot_RegisterScriptClasses(lua_State* L) {
    QV::LuaValueBinding<kLotType>::Register(L);
    QV::LuaValueBinding<kCarType>::Register(L);
    QV::LuaValueBinding<kSkinType>::Register(L);
    QV::LuaValueBinding<kWheelType>::Register(L);
}

void CarLot_PushLot(lua_State* L, CLuaCarLotManager* lot) { PushTracked(L, lot, kLotType); }
void CarLot_PushCar(lua_State* L, CLuaCarLotCar* car) { PushTracked(L, car, kCarType); }
void CarLot_PushSkin(lua_State* L, CLuaCarLotCarSkinned* skin) { PushTracked(L, skin, kSkinType); }
void CarLot_PushWheel(lua_State* L, CLuaCarLotCarWheel* wheel) { PushTracked(L, wheel, kWheelType); }

// The pointers are borrowed: the list keeps no skin alive, so it should be used at once and not
// stored. Lua promises no order for lua_next, so a caller must not rely on the places in the list.
std::vector<CLuaCarLotCarSkinned*> CarLot_ReadSkins(lua_State* L, int index) {
    std::vector<CLuaCarLotCarSkinned*> skins;
    if (!lua_istable(L, index)) return skins;
    // The nil key starts the traversal and moves everything counted from the top by one. A
    // relative index such as -1 would now mean this nil, hence the absolute index.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Two tests, as two things can be wrong: the cell is null when the value is not of the
        // skin class, and Self is null when it is a skin whose object has gone.
        if (const qvLuaCell* cell = qv_LuaToCellOf(L, -1, kSkinType.name))
            if (CLuaCarLotCarSkinned* skin = Self<CLuaCarLotCarSkinned>(cell->box)) skins.push_back(skin);
        // Removes the value and leaves the key, from which lua_next goes on. At the end lua_next
        // takes the key off too, so the stack is left as it was found.
        lua_pop(L, 1);
    }
    return skins;
}
