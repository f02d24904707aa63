/*
 * Moves single values between menu properties, the Lua stack and data-object nodes, picking the
 * conversion by type code on the way out and by Lua type on the way in. Nothing is kept between
 * calls. A container goes out as an object whose field reads and writes come back through the
 * first two functions here.
 */
#include "engine/ui/properties/qv_ZorvPropertyLua.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/properties/qv_ZorvPropertyManager.h"

#include <string>

int qv_Lua_PushZorvProperty(QV::CLuaStack& stack, const CZorvProperty& property) {
    switch (property.getType()) {
        case kQvPropertyType_U64: stack.push_qvU64(property.getU64()); return 1;
        case kQvPropertyType_S64: stack.push_qvS64(property.getS64()); return 1;
        case kQvPropertyType_U32: stack.push_qvU32(property.getU32()); return 1;
        case kQvPropertyType_S32: stack.push_qvS32(property.getS32()); return 1;
        case kQvPropertyType_Float: stack.push_qvScalar(property.getFloat()); return 1;
        case kQvPropertyType_Text: {
            // The game's update writes the HUD's texts while the menus' scripts read them: the text is copied
            // under the property's lock (getString's pointer may be freed by the next write).
            std::string text;
            property.appendValueText(text);
            stack.push_qvText(text.c_str());
            return 1;
        }
        case kQvPropertyType_WideText: stack.push_wideText(property.getWideString()); return 1;
        case kQvPropertyType_Bool: stack.push_qvBool(property.getBool()); return 1;
        // Nothing is on the stack in this case, so a caller that owes Lua a result pushes its own
        // nil, as PropertiesIndex does.
        case kQvPropertyType_Pointer: return 0;
        // A null container still counts as one value, because the helper pushes nil for it.
        case kQvPropertyType_Container: qv_Lua_PushZorvProperties(stack.getState(), property.getContainer()); return 1;
        default: stack.return_nil(); return 1;
    }
}

void qv_Lua_GetZorvProperty(QV::CLuaStack& stack, CZorvProperty& property) {
    if (stack.size() < 1) {
        property.assign(CZorvProperty());
        return;
    }
    bool flag = false;
    float number = 0.0f;
    const char* text = nullptr;
    const char16_t* wide = nullptr;
    // type and isWidestr count from 1, the tryGet calls from 0: slot 1 and argument 0 are the same
    // value.
    switch (stack.type(1)) {
        case LUA_TBOOLEAN:
            stack.tryGet_qvBool(0, &flag);
            property.setBool(flag);
            break;
        case LUA_TNUMBER:
            stack.tryGet_qvScalar(0, &number);
            // A float holds whole numbers exactly only up to 16777216, so a script's 16777217 is
            // stored as 16777216.
            property.setFloat(number);
            break;
        case LUA_TSTRING:
            stack.tryGet_qvText(0, &text);
            property.setString(text);
            break;
        default:
            if (stack.isWidestr(1) && stack.tryGet_widestr(0, &wide)) {
                property.setWideString(wide);
            } else {
                property.assign(CZorvProperty());
            }
            break;
    }
    // Removed last, since Lua guarantees a string's pointer only while the string is on the stack;
    // setString has copied the text by now.
    stack.popFront(1);
}

void qv_DataObject_SetFromProperty(QV::CDataObject& node, const CZorvProperty& property) {
    // A copy: the node is filled from one consistent reading of the value.
    const CZorvProperty copy(property);
    switch (copy.getType()) {
        case kQvPropertyType_U32:
        case kQvPropertyType_S32: node.SetInt(copy.getS32()); break;
        case kQvPropertyType_Float: node.SetDouble(copy.getFloat()); break;
        // The pointer leads into the local copy, so a write to the source property cannot change
        // the text during this call.
        case kQvPropertyType_Text: node.SetText(copy.getString()); break;
        case kQvPropertyType_WideText: node.SetString(qv_WideToUTF8(copy.getWideString())); break;
        case kQvPropertyType_Bool: node.SetBool(copy.getBool()); break;
        default: break;
    }
}
