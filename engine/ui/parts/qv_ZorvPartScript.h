// The script methods every part kind offers (get_part_id, set_position, set_tint, dump ...), written once
// over the part base. A part class declares QV_ZORV_PART_SHARED_METHODS in its body and names them in its
// method table, in the row order of its own table:
//
//     {"set_position", &CZorvMIPThing::CallShared<qv_ZorvPart_SetPosition>},
//
// (the member is the class's own, so the table's member pointers need no conversion from a base). Each takes its arguments from the front of the call's stack, then
// the optional duration (seconds) and transition type of ReadTransitionArgs, drops whatever is left, and
// leaves exactly its results.
//
// Part objects that scripts pass in (set_anchor_part) are recognised by their Lua class: every part class
// registers a reader with qv_ZorvPart_RegisterClass when it registers itself.
//
// Threads: under the menus' Lua state lock, on the thread that runs the menu passes.
#pragma once

#include <cstdint>

class CZorvMenuItemPart;
class IStack;
namespace QV {
class CLuaStack;
}

// The duration and transition after a setter's own arguments: none left is 0, 0 (at once); one is
// seconds, truncated to whole ms, with type 1 (linear); a second is the type.
void ReadTransitionArgs(IStack& stack, std::uint32_t* durationMs, std::uint32_t* transition);

// The part base of the part object at argument 1 (removed), or null when it is no part object (the
// argument is removed all the same).
CZorvMenuItemPart* qv_ZorvPart_Read(QV::CLuaStack& stack);
// Makes a part class known to qv_ZorvPart_Read: its Lua class name and how to read one of its objects.
void qv_ZorvPart_RegisterClass(const char* luaName, CZorvMenuItemPart* (*read)(QV::CLuaStack& stack));

using CZorvPartMethod = int (*)(CZorvMenuItemPart& part, IStack& stack);

// Inside a part class: the member that runs a shared script method on the part.
#define QV_ZORV_PART_SHARED_METHODS                        \
    template <CZorvPartMethod Method>                      \
    int CallShared(IStack& stack) {                        \
        return Method(*this, stack);                       \
    }

#define QV_ZORV_PART_METHOD(name) int name(CZorvMenuItemPart& part, IStack& stack)
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPartId);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPartId);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPosition);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPositionX);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPositionY);
QV_ZORV_PART_METHOD(qv_ZorvPart_Move);
QV_ZORV_PART_METHOD(qv_ZorvPart_MoveX);
QV_ZORV_PART_METHOD(qv_ZorvPart_MoveY);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPosition);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPositionX);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPositionY);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetVelocity);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetVelocity);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsMoving);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetSize);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetWidth);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetHeight);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetSize);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsSizing);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetScale);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetScaleX);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetScaleY);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetScale);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetOrigin);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetOriginX);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetOriginY);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetOrigin);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPartOrigin);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPartOrigin);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetNormalisedOrigin);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetRegistration);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetOrigination);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetSkew);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetSkewX);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetSkewY);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetSkew);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetSkewX);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetSkewY);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsSkewing);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetRotation);
QV_ZORV_PART_METHOD(qv_ZorvPart_Rotate);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetRotation);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsRotating);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetRotVelocity);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetRotVelocity);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetColour);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetRed);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetGreen);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetBlue);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAlpha);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetColour);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetRed);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetGreen);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetBlue);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetAlpha);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsColourChanging);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsAlphaChanging);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetTint);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetBrightness);
QV_ZORV_PART_METHOD(qv_ZorvPart_Show);
QV_ZORV_PART_METHOD(qv_ZorvPart_Hide);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetVisible);
QV_ZORV_PART_METHOD(qv_ZorvPart_IsVisible);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetDebug);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetBlendMode);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetBlendMode);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetPixelShader);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetMask);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAnchor);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAnchorPart);
QV_ZORV_PART_METHOD(qv_ZorvPart_LockPosition);
QV_ZORV_PART_METHOD(qv_ZorvPart_LockRotation);
QV_ZORV_PART_METHOD(qv_ZorvPart_LockSize);
QV_ZORV_PART_METHOD(qv_ZorvPart_Dump);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPartByIndex);
QV_ZORV_PART_METHOD(qv_ZorvPart_GetPartById);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetCentred);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetMaxSize);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAutoWidth);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAutoHeight);
QV_ZORV_PART_METHOD(qv_ZorvPart_SetAutoResizing);
#undef QV_ZORV_PART_METHOD
