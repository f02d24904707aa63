// The camera set-up preset: value rules, text and Lua class.
#include "game/cameras/setup/CLuaCameraSetupPreset.h"

#include <strings.h>

#include <cstring>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/setup/CCameraSetupManager.h"

namespace {

// The index of a name is its plane kind, 0 to 3 in the order of the kCameraPlane values. Lookups
// in both directions use this array, so moving a name would change which plane a script key
// reaches.
constexpr const char* kQvPlaneNames[4] = {"near_front_plane_definition", "far_front_plane_definition",
                                          "near_reverse_plane_definition", "far_reverse_plane_definition"};

}  // namespace

// The match respects letter case, unlike the number keys: "Fov" finds fov, but
// "Near_Front_Plane_Definition" is kind 4. Null and every unlisted key also give kind 4 and so
// share one slot in a preset.
std::uint32_t qv_CameraPlane_KindOf(const char* key) {
    if (!key) return kCameraPlaneOther;
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
        if (std::strcmp(key, kQvPlaneNames[kind]) == 0) return kind;
    }
    return kCameraPlaneOther;
}

// The range check keeps the index inside the four names. Kind 4 and above give an empty string,
// not null, so the result can be appended to a std::string directly.
const char* qv_CameraPlane_NameOf(std::uint32_t kind) { return kind < 4 ? kQvPlaneNames[kind] : ""; }

// Registers the address as live; ResolvePlane asks for that mark before it touches a preset. Every
// constructor has to do this, and the destructor takes the mark back.
CLuaCameraSetupPreset::CLuaCameraSetupPreset() { qv_CameraSetup_MarkLive(this); }

CLuaCameraSetupPreset::CLuaCameraSetupPreset(const CLuaCameraSetupPreset& other)
    : min_aspect_ratio(other.min_aspect_ratio),
      max_aspect_ratio(other.max_aspect_ratio),
      fov(other.fov),
      height_half_life(other.height_half_life),
      interpolation(other.interpolation) {
    // The planes are held by unique_ptr, so each needs an object of its own. Stored pointers are
    // dereferenced without a check here, in the assignment and in AppendText: the map must never
    // hold a null.
    for (const auto& [kind, plane] : other.m_planes) m_planes[kind] = std::make_unique<CLuaCameraPlaneSetup>(*plane);
    qv_CameraSetup_MarkLive(this);
}

// With kinds 0 and 1 in the source and only kind 0 here, this preset keeps its own kind 0 and
// gains a copy of kind 1. The five numbers are overwritten in any case, even by zeros. The address
// stays the same, so no live mark is needed.
CLuaCameraSetupPreset& CLuaCameraSetupPreset::operator=(const CLuaCameraSetupPreset& other) {
    if (this == &other) return *this;
    min_aspect_ratio = other.min_aspect_ratio;
    max_aspect_ratio = other.max_aspect_ratio;
    fov = other.fov;
    height_half_life = other.height_half_life;
    interpolation = other.interpolation;
    for (const auto& [kind, plane] : other.m_planes) {
        if (m_planes.count(kind) == 0) m_planes[kind] = std::make_unique<CLuaCameraPlaneSetup>(*plane);
    }
    return *this;
}

// The body runs before the members are destroyed, so the preset already counts as dead while its
// planes are being freed.
CLuaCameraSetupPreset::~CLuaCameraSetupPreset() { qv_CameraSetup_MarkDead(this); }

// Dropping the planes needs this call: assigning an empty preset would zero the numbers but leave
// every plane in place. Listeners are not told.
void CLuaCameraSetupPreset::Clear() {
    min_aspect_ratio = max_aspect_ratio = fov = height_half_life = interpolation = 0.0f;
    m_planes.clear();
}

// Uses find, because operator[] would insert a null entry for a missing kind. The pointer is
// borrowed and ends when that kind is replaced or the preset is cleared or destroyed.
CLuaCameraPlaneSetup* CLuaCameraSetupPreset::GetPlane(std::uint32_t kind) const {
    const auto found = m_planes.find(kind);
    return found == m_planes.end() ? nullptr : found->second.get();
}

// Unlike AssignKey this sends no notification, so a caller that needs listeners to hear of the
// change must send one.
void CLuaCameraSetupPreset::SetPlane(std::uint32_t kind, std::unique_ptr<CLuaCameraPlaneSetup> plane) {
    QV_ASSERT(plane != nullptr);
    m_planes[kind] = std::move(plane);
}

// Gives the address of the field in this preset, which AssignKey writes through. Null means the
// key is no number key, and AssignKey then treats it as a plane key.
float* CLuaCameraSetupPreset::NumberFor(const char* key) {
    struct Row {
        const char* name;
        float CLuaCameraSetupPreset::*member;
    };
    // Pointers to members rather than addresses, so one constant table serves every preset; the
    // match below applies the row to this object.
    static constexpr Row kRows[] = {{"min_aspect_ratio", &CLuaCameraSetupPreset::min_aspect_ratio},
                                    {"max_aspect_ratio", &CLuaCameraSetupPreset::max_aspect_ratio},
                                    {"fov", &CLuaCameraSetupPreset::fov},
                                    {"height_half_life", &CLuaCameraSetupPreset::height_half_life},
                                    {"interpolation", &CLuaCameraSetupPreset::interpolation}};
    if (!key) return nullptr;
    for (const Row& row : kRows) {
        if (strcasecmp(key, row.name) == 0) return &(this->*row.member);
    }
    return nullptr;
}

void CLuaCameraSetupPreset::AssignKey(const char* key, IStack& stack) {
    if (float* number = NumberFor(key)) {
        float value = 0.0f;
        stack.get_qvScalar(value);  // raises for a non-number; the preset keeps its value
        *number = value;
    } else {
        // Read first, store after: a wrong value raises before anything changed.
        auto plane = std::make_unique<CLuaCameraPlaneSetup>();
        plane->ReadFromStack(stack);
        // Replaces the plane outright, where operator= would keep the old one. That is how a list
        // entry overrides an inherited plane. The new plane started from its defaults, so fields
        // its table leaves out are not taken from the plane it replaces.
        m_planes[qv_CameraPlane_KindOf(key)] = std::move(plane);
        qv_CameraSetup_NotifyChanged();  // what the plane's own assignment reports
    }
    qv_CameraSetup_NotifyChanged();
}

void CLuaCameraSetupPreset::ReadFromStack(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    if (lua.isTable(1)) {
        QV::CLuaTable table(lua);
        lua.get_CLuaTable(table);
        for (QV::CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
            // Array entries and other non-string keys are skipped. Keys that differ only in case,
            // such as "fov" and "FOV", reach the same number, and the one visited later wins.
            if (element.GetKeyKind() != QV::CLuaTableIterator::kString) continue;
            // The key's characters belong to the table, which the handle keeps alive.
            const std::string key = element.GetKeyString();
            // AssignKey takes its value from position 1, so the element's value has to be brought
            // there first.
            QV::qv_LuaTableElementToFront(element);
            AssignKey(key.c_str(), lua);
        }
        return;
    }
    // The box is looked up while the value is still at position 1, then the value is popped
    // whether or not its object lives. The assignment keeps planes this preset already has, and
    // this branch sends no notification, whereas each table key does.
    if (lua.isClass(kLuaTypeName, 1)) {
        qvLuaCell* cell = qv_LuaToCell(lua.getState(), 1);
        void* source = cell ? qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(cell->box)) : nullptr;
        lua.popFront(1);
        // A preset value whose object is gone is a value of nothing: it is dropped, this preset unchanged.
        if (source) *this = *static_cast<CLuaCameraSetupPreset*>(source);
        return;
    }
    // Values of other types are removed too, so a caller can rely on position 1 having been
    // consumed.
    lua.popFront(1);
}

void CLuaCameraSetupPreset::AppendText(std::string& out, int indent) const {
    // A negative indent becomes 0 before the cast; as a size_t, -1 would turn into an enormous tab
    // count.
    const std::string tabs(static_cast<std::size_t>(indent < 0 ? 0 : indent), '\t');
    out += "\n" + tabs + "{\n";
    const std::pair<const char*, float> numbers[] = {{"min_aspect_ratio", min_aspect_ratio},
                                                     {"max_aspect_ratio", max_aspect_ratio},
                                                     {"fov", fov},
                                                     {"height_half_life", height_half_life},
                                                     {"interpolation", interpolation}};
    for (const auto& [name, value] : numbers) {
        out += tabs + "\t" + name + " = ";
        qv_CameraSetup_AppendNumber(out, value);
        out += ",\n";
    }
    // The map is ordered by kind, so planes are written near front first, whatever order they were
    // assigned in.
    for (const auto& [kind, plane] : m_planes) {
        out += std::string("\t") + qv_CameraPlane_NameOf(kind) + " = ";
        plane->AppendText(out);
        out += ",\n";
    }
    out += "},\n";
}

// ---- Lua class -------------------------------------------------------------------------------------------

namespace {

// The reference returned is never null: a box whose object is gone raises here, and the handlers
// rely on that raise not returning.
CLuaCameraSetupPreset& PresetOf(void* box, IStack& stack) {
    void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    if (!target) QV::qv_LuaRaiseInvalidReference(stack);
    return *static_cast<CLuaCameraSetupPreset*>(target);
}

// A plane handed to a script is found again through its preset on every use, so a value kept after the
// plane was replaced (or the preset freed) is an invalid reference rather than a dangling one.
void* ResolvePlane(void* owner, std::uint32_t kind) {
    // The owner may be the address of a freed preset, so it must pass the life test before it is
    // cast and read.
    if (!qv_CameraSetup_IsLive(owner)) return nullptr;
    return static_cast<CLuaCameraSetupPreset*>(owner)->GetPlane(kind);
}

int PresetIndex(void* box, IStack& stack) {
    CLuaCameraSetupPreset& preset = PresetOf(box, stack);
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    std::string key;
    // A key that is not a string leaves this empty, which matches no number and ends as kind 4.
    if (lua.isString(1)) lua.toString(key, 1);
    // The key has been copied by now, so the stack can be emptied and the result becomes the only
    // value on it.
    lua.popFront(lua.size());
    const struct {
        const char* name;
        float value;
    } numbers[] = {{"min_aspect_ratio", preset.min_aspect_ratio},
                   {"max_aspect_ratio", preset.max_aspect_ratio},
                   {"fov", preset.fov},
                   {"height_half_life", preset.height_half_life},
                   {"interpolation", preset.interpolation}};
    for (const auto& number : numbers) {
        if (strcasecmp(key.c_str(), number.name) == 0) {
            lua.push_qvScalar(number.value);
            return 1;
        }
    }
    const std::uint32_t kind = qv_CameraPlane_KindOf(key.c_str());
    // A plane that was never set reads as nil, and so does an unknown key unless the preset holds
    // a kind 4 plane.
    if (!preset.GetPlane(kind)) {
        lua.return_nil();
        return 1;
    }
    qv_LuaValue_PushReceiver(lua.getState());
    // Same form as a collection element, with the kind in place of the item index: the value
    // carries the preset and the kind, not the plane's address.
    qv_LuaPushObjectElement(lua.getState(), &ResolvePlane, &preset, kind, CLuaCameraPlaneSetup::kLuaTypeName);
    return 1;
}

int PresetNewIndex(void* box, IStack& stack) {
    CLuaCameraSetupPreset& preset = PresetOf(box, stack);
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    std::string key;
    if (lua.isString(1)) lua.toString(key, 1);
    // Popping the key moves the assigned value to position 1, where AssignKey expects it.
    lua.popFront(1);
    preset.AssignKey(key.c_str(), lua);
    return 0;
}

int PresetCollect(void* box, IStack&) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    // Only a box that owns its preset, as PresetCreate fills it, may delete it. A reference leaves
    // the object to its owner.
    if (object_box->flags & kQvLuaCellOwned) {
        auto* preset = static_cast<CLuaCameraSetupPreset*>(object_box->object);
        // The box is emptied before the delete, so collecting it a second time finds no owned flag
        // and does nothing.
        object_box->object = nullptr;
        object_box->flags = 0;
        delete preset;
    }
    return 0;
}

int PresetToString(void* box, IStack& stack) {
    std::string text;
    PresetOf(box, stack).AppendText(text, 0);
    text += "\n";
    stack.popFront(stack.size());
    stack.push_qvString(text);
    return 1;
}

// Allocates the preset with new and sets the owned flag, which pairs it with the delete in
// PresetCollect; without the flag the preset would never be freed.
void PresetCreate(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) =
        qvLuaObjectBox{new CLuaCameraSetupPreset(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

// Four handlers and the null row that ends the list; a new handler goes before that row and raises
// the size.
const QV::LuaMethodEntry kPresetRows[5] = {{"__index", &PresetIndex},
                                           {"__newindex", &PresetNewIndex},
                                           {"__gc", &PresetCollect},
                                           {"__tostring", &PresetToString},
                                           {nullptr, nullptr}};

}  // namespace

// A const object at namespace scope has internal linkage by default. Declaring it extern first
// gives it external linkage, so the binding template that takes it as an argument names one object
// program-wide.
extern const QV::LuaValueType kQvCameraSetupPresetType;
const QV::LuaValueType kQvCameraSetupPresetType = {CLuaCameraSetupPreset::kLuaTypeName, kPresetRows,
                                                   sizeof(qvLuaObjectBox), &PresetCreate, nullptr};

void CLuaCameraSetupPreset::LuaRegister(lua_State* L) {
    QV::LuaValueBinding<kQvCameraSetupPresetType>::Register(L);
}

void CLuaCameraSetupPreset::Push(lua_State* L, CLuaCameraSetupPreset* preset) {
    if (!preset) {
        lua_pushnil(L);
        return;
    }
    qv_LuaPushObject(L, preset, kLuaTypeName);
}
