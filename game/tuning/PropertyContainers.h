// The list, map and set types of parameter properties, and the one codec of each.
//
// A property's container type and its codec come from the same tokens (QV_PROPERTY_MAP(Name, S32, Float)
// declares a QvParamMap_S32_Float member and uses kQvParamMapCodec_S32_Float), so a member and its codec
// cannot disagree. Maps and sets are unordered with unique keys; lists keep their order.
//
// Keys: S32, U32, Float, Text (std::string), Wide (std::u16string). Map values: Float, S32, Colour (and Text,
// for a Float key only). List
// elements: Float, S32, Text, V3, V4, Colour, and records: a record type R gives `static void Read(IStack&, R&)` (its
// fields in argument order) and `static void Push(IStack&, const R&)`, declares
// `using QvParamList_R = std::vector<R>` and defines `kQvParamListCodec_R = PropertyListCodec<QvParamList_R>()` in its
// own source (PropertyContainerCodecs.h), so adding a record touches no file here.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "game/tuning/PropertyRow.h"

// The C++ type of each token.
using QvParamType_S32 = qvS32;
using QvParamType_U32 = qvU32;
using QvParamType_Float = float;
using QvParamType_Text = std::string;
using QvParamType_Wide = std::u16string;
using QvParamType_Colour = qvColour;
using QvParamType_V3 = qvV3;
using QvParamType_V4 = qvV4;

// Maps from every key type to every value type.
#define QV_PARAM_MAP_TYPE(K, V)                                                              \
    using QvParamMap_##K##_##V = std::unordered_map<QvParamType_##K, QvParamType_##V>; \
    extern const PropertyContainerCodec kQvParamMapCodec_##K##_##V;
#define QV_PARAM_MAP_TYPES(K) QV_PARAM_MAP_TYPE(K, Float) QV_PARAM_MAP_TYPE(K, S32) QV_PARAM_MAP_TYPE(K, Colour)
QV_PARAM_MAP_TYPES(S32)
QV_PARAM_MAP_TYPES(U32)
QV_PARAM_MAP_TYPES(Float)
QV_PARAM_MAP_TYPES(Text)
QV_PARAM_MAP_TYPES(Wide)
// Text by a float key (a wheel's puncture stages).
QV_PARAM_MAP_TYPE(Float, Text)
#undef QV_PARAM_MAP_TYPES
#undef QV_PARAM_MAP_TYPE

// Sets of every key type.
#define QV_PARAM_SET_TYPE(K)                                                \
    using QvParamSet_##K = std::unordered_set<QvParamType_##K>; \
    extern const PropertyContainerCodec kQvParamSetCodec_##K;
QV_PARAM_SET_TYPE(S32)
QV_PARAM_SET_TYPE(U32)
QV_PARAM_SET_TYPE(Float)
QV_PARAM_SET_TYPE(Text)
QV_PARAM_SET_TYPE(Wide)
#undef QV_PARAM_SET_TYPE

// Lists of plain elements.
#define QV_PARAM_LIST_TYPE(E)                                        \
    using QvParamList_##E = std::vector<QvParamType_##E>; \
    extern const PropertyContainerCodec kQvParamListCodec_##E;
QV_PARAM_LIST_TYPE(Float)
QV_PARAM_LIST_TYPE(S32)
QV_PARAM_LIST_TYPE(Text)
QV_PARAM_LIST_TYPE(V3)
QV_PARAM_LIST_TYPE(V4)
QV_PARAM_LIST_TYPE(Colour)
#undef QV_PARAM_LIST_TYPE
