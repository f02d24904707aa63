#include "game/levels/lua/CAccessoryPicker.h"

#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"

namespace {

void CreateSwitch(IStack&, void* box) {
    *static_cast<qvLuaObjectBox*>(box) = qvLuaObjectBox{new CAccessoryPicker(), nullptr, nullptr, 0, kQvLuaCellOwned};
}

void ReleaseSwitch(void* box) {
    auto* object_box = static_cast<qvLuaObjectBox*>(box);
    if (!(object_box->flags & kQvLuaCellOwned)) return;
    auto* picker = static_cast<CAccessoryPicker*>(object_box->object);
    object_box->object = nullptr;
    object_box->flags = 0;
    delete picker;
}

// left out(game/frontend): the level set-up's property operations of the switch ("__index", "__newindex":
// "PickingEnabled" with the mouse cursor change; "__tostring": "Accessories"); until they are installed
// their rows raise "not available".
const QV::LuaMethodEntry kQvPickerRows[] = {
    {"__index", nullptr}, {"__newindex", nullptr}, {"__tostring", nullptr}, {nullptr, nullptr}};
const QV::LuaValueType kQvPickerType = {kQvLuaClassAccessoryManager, kQvPickerRows, sizeof(qvLuaObjectBox),
                                        &CreateSwitch, &ReleaseSwitch};

}  // namespace

void LuaAccessoryManager_Register(lua_State* L) { QV::LuaValueBinding<kQvPickerType>::Register(L); }
