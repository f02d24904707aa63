// The plane definition's values, text and Lua class.
#include "game/cameras/setup/CLuaCameraPlaneSetup.h"

#include <sstream>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/setup/CCameraSetupManager.h"

// Gives scripts a plane definition as three floats behind a boxed Lua value. The handlers reach
// the plane through PlaneOf, which resolves the box on each use, while PlaneCollect goes to the
// box directly. An assignment runs through ReadFromStack and then notifies the set-up manager's
// listeners. AppendText writes the numbers through the stream helper here, so 30 appears as "30"
// and 1234567 as "1.23457e+06".
void qv_CameraSetup_AppendNumber(std::string& out, float value) {
    std::ostringstream text;
    text << value;
    out += text.str();
}

void CLuaCameraPlaneSetup::ReadFromStack(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    QV::CLuaTable table(lua);
    lua.get_CLuaTable(table);
    // Starts from the current numbers, so a short table changes only the front: {5} over {1, 2, 3}
    // gives {5, 2, 3}, and an empty table changes nothing. The members are written only after the
    // reading is done.
    float read[3] = {values[0], values[1], values[2]};
    int taken = 0;
    for (QV::CLuaTableIterator element = table.Begin(); element != table.End() && taken < 3; element.Next()) {
        read[taken++] = element.GetScalar();
    }
    for (int i = 0; i < 3; ++i) values[i] = read[i];
}

void CLuaCameraPlaneSetup::AppendText(std::string& out) const {
    out += "{";
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += ", ";
        qv_CameraSetup_AppendNumber(out, values[i]);
    }
    out += "}";
}

namespace {

CLuaCameraPlaneSetup& PlaneOf(void* box, IStack& stack) {
    void* target = qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(box));
    // The raise must not return, since the next line dereferences the target.
    if (!target) QV::qv_LuaRaiseInvalidReference(stack);
    return *static_cast<CLuaCameraPlaneSetup*>(target);
}

// Any key gives the three numbers.
int PlaneIndex(void* box, IStack& stack) {
    CLuaCameraPlaneSetup& plane = PlaneOf(box, stack);
    stack.popFront(stack.size());
    for (float value : plane.values) stack.push_qvScalar(value);
    return 3;
}

int PlaneNewIndex(void* box, IStack& stack) {
    CLuaCameraPlaneSetup& plane = PlaneOf(box, stack);
    // Drops the key, which brings the assigned value to position 1, where ReadFromStack expects
    // it. Anything but a table raises there, so listeners hear only of completed reads.
    stack.popFront(1);
    plane.ReadFromStack(stack);
    qv_CameraSetup_NotifyChanged();
    return 0;
}

int PlaneCollect(void* box, IStack&) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    // Only a plane its Lua value owns is deleted; one that belongs to a preset is left alone.
    // Pointer and flag are cleared first, so a second collection finds nothing to free.
    if (object_box->flags & kQvLuaCellOwned) {
        auto* plane = static_cast<CLuaCameraPlaneSetup*>(object_box->object);
        object_box->object = nullptr;
        object_box->flags = 0;
        delete plane;
    }
    return 0;
}

int PlaneToString(void* box, IStack& stack) {
    std::string text;
    PlaneOf(box, stack).AppendText(text);
    text += "\n";
    stack.popFront(stack.size());
    stack.push_qvString(text);
    return 1;
}

// The constructor global: a new plane (zero numbers) owned by its Lua value; arguments are not read.
void PlaneCreate(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) =
        qvLuaObjectBox{new CLuaCameraPlaneSetup(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

// The null pair ends the list, so a new handler goes before it and the array size grows with it.
const QV::LuaMethodEntry kPlaneRows[5] = {{"__index", &PlaneIndex},
                                          {"__newindex", &PlaneNewIndex},
                                          {"__gc", &PlaneCollect},
                                          {"__tostring", &PlaneToString},
                                          {nullptr, nullptr}};

}  // namespace

// The class description the binding walks (external linkage: the binding template takes its address).
extern const QV::LuaValueType kQvCameraPlaneSetupType;
// The Lua value is the size of a box, not of a plane, which lets owned planes and a preset's
// planes share the same handlers.
const QV::LuaValueType kQvCameraPlaneSetupType = {CLuaCameraPlaneSetup::kLuaTypeName, kPlaneRows,
                                                  sizeof(qvLuaObjectBox), &PlaneCreate, nullptr};

void CLuaCameraPlaneSetup::LuaRegister(lua_State* L) { QV::LuaValueBinding<kQvCameraPlaneSetupType>::Register(L); }
