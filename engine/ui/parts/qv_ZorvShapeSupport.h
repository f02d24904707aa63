// What the 2D shape parts (bar, circle, poly line, poly shape) share: the rows their method tables begin
// and end with, the reading of a table of coordinate pairs, and the name cut of their image setters.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class IStack;

// Reads a table of numbers x1, y1, x2, y2 ... at argument 1 into pairs (an odd last number is dropped).
// Every value is read before anything changes, so a non-number raises the stack's type error and leaves
// out untouched. False (out untouched) when the argument is no table of a script call.
bool qv_ZorvShape_ReadPairs(IStack& stack, std::vector<qvV2>& out);
// The name up to its first '.'.
std::string qv_ZorvShape_CutName(const std::string& name);
// The points an amount of coordinates uses, at most the points held.
inline std::size_t qv_ZorvShape_UsedPoints(std::uint32_t valueCount, std::size_t held) {
    const std::size_t wanted = valueCount / 2u;
    return wanted < held ? wanted : held;
}

// The rows every shape table begins with, from get_part_id to set_debug, in their fixed order.
#define QV_ZORV_SHAPE_HEAD_ROWS(Class)                                                   \
    {"get_part_id", &Class::CallShared<qv_ZorvPart_GetPartId>},                          \
    {"set_part_id", &Class::CallShared<qv_ZorvPart_SetPartId>},                          \
    {"set_origin", &Class::CallShared<qv_ZorvPart_SetOrigin>},                           \
    {"set_origin_x", &Class::CallShared<qv_ZorvPart_SetOriginX>},                        \
    {"set_origin_y", &Class::CallShared<qv_ZorvPart_SetOriginY>},                        \
    {"get_origin", &Class::CallShared<qv_ZorvPart_GetOrigin>},                           \
    {"set_position", &Class::CallShared<qv_ZorvPart_SetPosition>},                       \
    {"set_position_x", &Class::CallShared<qv_ZorvPart_SetPositionX>},                    \
    {"set_position_y", &Class::CallShared<qv_ZorvPart_SetPositionY>},                    \
    {"move", &Class::CallShared<qv_ZorvPart_Move>},                                      \
    {"move_x", &Class::CallShared<qv_ZorvPart_MoveX>},                                   \
    {"move_y", &Class::CallShared<qv_ZorvPart_MoveY>},                                   \
    {"get_position", &Class::CallShared<qv_ZorvPart_GetPosition>},                       \
    {"set_velocity", &Class::CallShared<qv_ZorvPart_SetVelocity>},                       \
    {"get_velocity", &Class::CallShared<qv_ZorvPart_GetVelocity>},                       \
    {"is_moving", &Class::CallShared<qv_ZorvPart_IsMoving>},                             \
    {"set_size", &Class::CallShared<qv_ZorvPart_SetSize>},                               \
    {"set_width", &Class::CallShared<qv_ZorvPart_SetWidth>},                             \
    {"set_height", &Class::CallShared<qv_ZorvPart_SetHeight>},                           \
    {"set_scale", &Class::CallShared<qv_ZorvPart_SetScale>},                             \
    {"set_scale_x", &Class::CallShared<qv_ZorvPart_SetScaleX>},                          \
    {"set_scale_y", &Class::CallShared<qv_ZorvPart_SetScaleY>},                          \
    {"get_scale", &Class::CallShared<qv_ZorvPart_GetScale>},                             \
    {"get_size", &Class::CallShared<qv_ZorvPart_GetSize>},                               \
    {"is_sizing", &Class::CallShared<qv_ZorvPart_IsSizing>},                             \
    {"set_colour", &Class::CallShared<qv_ZorvPart_SetColour>},                           \
    {"set_red", &Class::CallShared<qv_ZorvPart_SetRed>},                                 \
    {"set_green", &Class::CallShared<qv_ZorvPart_SetGreen>},                             \
    {"set_blue", &Class::CallShared<qv_ZorvPart_SetBlue>},                               \
    {"get_colour", &Class::CallShared<qv_ZorvPart_GetColour>},                           \
    {"get_red", &Class::CallShared<qv_ZorvPart_GetRed>},                                 \
    {"get_green", &Class::CallShared<qv_ZorvPart_GetGreen>},                             \
    {"get_blue", &Class::CallShared<qv_ZorvPart_GetBlue>},                               \
    {"is_colour_changing", &Class::CallShared<qv_ZorvPart_IsColourChanging>},            \
    {"set_alpha", &Class::CallShared<qv_ZorvPart_SetAlpha>},                             \
    {"get_alpha", &Class::CallShared<qv_ZorvPart_GetAlpha>},                             \
    {"is_alpha_changing", &Class::CallShared<qv_ZorvPart_IsAlphaChanging>},              \
    {"set_rotation", &Class::CallShared<qv_ZorvPart_SetRotation>},                       \
    {"rotate", &Class::CallShared<qv_ZorvPart_Rotate>},                                  \
    {"is_rotating", &Class::CallShared<qv_ZorvPart_IsRotating>},                         \
    {"get_rotation", &Class::CallShared<qv_ZorvPart_GetRotation>},                       \
    {"set_rot_velocity", &Class::CallShared<qv_ZorvPart_SetRotVelocity>},                \
    {"get_rot_velocity", &Class::CallShared<qv_ZorvPart_GetRotVelocity>},                \
    {"set_skew", &Class::CallShared<qv_ZorvPart_SetSkew>},                               \
    {"get_skew", &Class::CallShared<qv_ZorvPart_GetSkew>},                               \
    {"set_skew_x", &Class::CallShared<qv_ZorvPart_SetSkewX>},                            \
    {"get_skew_x", &Class::CallShared<qv_ZorvPart_GetSkewX>},                            \
    {"set_skew_y", &Class::CallShared<qv_ZorvPart_SetSkewY>},                            \
    {"get_skew_y", &Class::CallShared<qv_ZorvPart_GetSkewY>},                            \
    {"is_skewing", &Class::CallShared<qv_ZorvPart_IsSkewing>},                           \
    {"set_visible", &Class::CallShared<qv_ZorvPart_SetVisible>},                         \
    {"is_visible", &Class::CallShared<qv_ZorvPart_IsVisible>},                           \
    {"hide", &Class::CallShared<qv_ZorvPart_Hide>},                                      \
    {"show", &Class::CallShared<qv_ZorvPart_Show>},                                      \
    {"set_debug", &Class::CallShared<qv_ZorvPart_SetDebug>}

// The anchor and lock rows most shape tables end with.
#define QV_ZORV_SHAPE_TAIL_ROWS(Class)                                      \
    {"set_anchor_part", &Class::CallShared<qv_ZorvPart_SetAnchorPart>},     \
    {"set_anchor", &Class::CallShared<qv_ZorvPart_SetAnchor>},              \
    {"lock_position", &Class::CallShared<qv_ZorvPart_LockPosition>},        \
    {"lock_rotation", &Class::CallShared<qv_ZorvPart_LockRotation>},        \
    {"lock_size", &Class::CallShared<qv_ZorvPart_LockSize>}

#define QV_ZORV_SHAPE_BLEND_ROWS(Class)                                     \
    {"set_blend_mode", &Class::CallShared<qv_ZorvPart_SetBlendMode>},       \
    {"get_blend_mode", &Class::CallShared<qv_ZorvPart_GetBlendMode>}
