// The declaration helpers of parameter classes: one row per property, in declaration order.
//
// A parameter class declares its value members as plain public fields named like the properties
// (native code reads them directly) and, in its source, one constant array of rows made with the macros
// below, in the order the methods, clear operations and scripts are to see them:
//
//   class CExampleParameters : public CParameterObject {
//   public:
//       CExampleParameters() : CParameterObject(kClassInfo) { Construct(); }
//       static const PropertyClassInfo kClassInfo;
//       float Grip{};                        // Set_Grip / Get_Grip, cleared to its default
//       QvParamList_Text Parts;              // Add_Parts / Get_Parts(index), emptied
//   };
//
//   constexpr PropertyRow kRows[] = {
//       QV_PROPERTY_FLOAT(CExampleParameters, Grip, 1.5),
//       QV_PROPERTY_CONTAINER(CExampleParameters, Parts, kGet, kQvParamListCodec_Text),
//   };
//   const PropertyClassInfo CExampleParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CExampleParameters, false, kRows);
//
// Each macro names the member once, so a row cannot reach another property's member; the method names
// are "Set_" (or "Add_" for containers), "Get_" or "Test_" followed by the member's name. The getter
// token is one of kGet, kNone (no getter), kNameOnly (a getter name without a method) and kTest (a map's
// "Test_").
#pragma once

#include <iterator>
#include <tuple>
#include <utility>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

namespace qv_property_internal {

template <class C, class T>
C ClassOf(T C::*);

}  // namespace qv_property_internal

// The finder of a value member in an object of the member's class.
template <auto Member>
void* PropertyMember(CParameterObject& object) {
    using Class = decltype(qv_property_internal::ClassOf(Member));
    return static_cast<void*>(&(static_cast<Class&>(object).*Member));
}

// The getter name of a row: "Get_X" or "Test_X" as the getter asks, "" for none.
constexpr const char* PropertyGetterName(PropertyGetter getter, const char* get_name, const char* test_name) {
    return getter == PropertyGetter::kTest ? test_name : getter == PropertyGetter::kNone ? "" : get_name;
}

// A one-value property of any kind with numeric default components (missing components are 0).
#define QV_PROPERTY_VALUE(Kind, Class, Name, Getter, ...)                                                     \
    PropertyRow {                                                                                             \
        PropertyKind::Kind, PropertyGetter::Getter, PropertyClear::kDefault, 0, "Set_" #Name,                 \
            PropertyGetterName(PropertyGetter::Getter, "Get_" #Name, "Test_" #Name),                          \
            PropertyDefault{{__VA_ARGS__}, nullptr, nullptr}, nullptr, nullptr, &PropertyMember<&Class::Name> \
    }

// The same with a clear operation that leaves the value alone (the class gives it its first value at
// member construction, or its SetDefaults sets it).
#define QV_PROPERTY_VALUE_KEPT(Kind, Class, Name)                                                             \
    PropertyRow {                                                                                             \
        PropertyKind::Kind, PropertyGetter::kGet, PropertyClear::kLeave, 0, "Set_" #Name, "Get_" #Name,       \
            PropertyDefault{}, nullptr, nullptr, &PropertyMember<&Class::Name>                                \
    }

#define QV_PROPERTY_FLOAT(Class, Name, Default) QV_PROPERTY_VALUE(kFloat, Class, Name, kGet, Default)
#define QV_PROPERTY_S32(Class, Name, Default) QV_PROPERTY_VALUE(kS32, Class, Name, kGet, Default)
#define QV_PROPERTY_U32(Class, Name, Default) QV_PROPERTY_VALUE(kU32, Class, Name, kGet, Default)
#define QV_PROPERTY_BOOL(Class, Name, Default) QV_PROPERTY_VALUE(kBool, Class, Name, kGet, Default)
// qvV2, qvV3, a pair of qvV3 (both vectors take the default) and qvColour, their components given.
#define QV_PROPERTY_V2(Class, Name, ...) QV_PROPERTY_VALUE(kV2, Class, Name, kGet, __VA_ARGS__)
#define QV_PROPERTY_V3(Class, Name, ...) QV_PROPERTY_VALUE(kV3, Class, Name, kGet, __VA_ARGS__)
#define QV_PROPERTY_V3_PAIR(Class, Name, ...) QV_PROPERTY_VALUE(kV3Pair, Class, Name, kGet, __VA_ARGS__)
#define QV_PROPERTY_COLOUR(Class, Name, ...) QV_PROPERTY_VALUE(kColour, Class, Name, kGet, __VA_ARGS__)

// A text (std::string) whose clear operation stores the default text ("" to empty it); the _KEPT form
// has a clear operation that leaves the text alone.
#define QV_PROPERTY_TEXT_ROW(Class, Name, Default, Clear)                                                        \
    PropertyRow {                                                                                                \
        PropertyKind::kText, PropertyGetter::kGet, PropertyClear::Clear, 0, "Set_" #Name, "Get_" #Name,          \
            PropertyDefault{{}, Default, nullptr}, nullptr, nullptr, &PropertyMember<&Class::Name>               \
    }
#define QV_PROPERTY_TEXT(Class, Name, Default) QV_PROPERTY_TEXT_ROW(Class, Name, Default, kDefault)
#define QV_PROPERTY_TEXT_KEPT(Class, Name) QV_PROPERTY_TEXT_ROW(Class, Name, "", kLeave)

// A wide text (std::u16string) cleared to its default (u"" to empty it).
#define QV_PROPERTY_WIDE_TEXT(Class, Name, Default)                                                       \
    PropertyRow {                                                                                         \
        PropertyKind::kWideText, PropertyGetter::kGet, PropertyClear::kDefault, 0, "Set_" #Name,          \
            "Get_" #Name, PropertyDefault{{}, nullptr, Default}, nullptr, nullptr,                        \
            &PropertyMember<&Class::Name>                                                                 \
    }

// Several floats (a std::array<float, N> member), Set_ only: N numbers in argument order. The clear
// operation leaves them; the class's SetDefaults resets them through its typed setter.
#define QV_PROPERTY_FLOATS(Class, Name)                                                                      \
    PropertyRow {                                                                                            \
        PropertyKind::kFloats, PropertyGetter::kNone, PropertyClear::kLeave,                                 \
            static_cast<std::uint8_t>(std::tuple_size_v<decltype(Class::Name)>), "Set_" #Name, "",           \
            PropertyDefault{}, nullptr, nullptr, &PropertyMember<&Class::Name>                               \
    }

// A qvS32 set from a name of a fixed table (compared without regard to case; an unknown name leaves the
// value as it is), read back as the number, cleared to Default.
#define QV_PROPERTY_NAMED(Class, Name, Table, Default)                                                       \
    PropertyRow {                                                                                            \
        PropertyKind::kNamed, PropertyGetter::kGet, PropertyClear::kDefault, 0, "Set_" #Name, "Get_" #Name,  \
            PropertyDefault{{Default}, nullptr, nullptr}, nullptr, &Table, &PropertyMember<&Class::Name>     \
    }

// A list, map or set (Add_), emptied by its clear operation, with the getter token and the container
// type's codec (PropertyContainers.h).
#define QV_PROPERTY_CONTAINER(Class, Name, Getter, Codec)                                                   \
    PropertyRow {                                                                                           \
        PropertyKind::kContainer, PropertyGetter::Getter, PropertyClear::kDefault, 0, "Add_" #Name,         \
            PropertyGetterName(PropertyGetter::Getter, "Get_" #Name, "Test_" #Name), PropertyDefault{},     \
            &Codec, nullptr, &PropertyMember<&Class::Name>                                                  \
    }

// A record (a struct of several fields), Set_ only: its codec (PropertyRecordCodec, PropertyContainerCodecs.h)
// reads every field in argument order and replaces the whole record only when every read succeeded. Its
// clear operation leaves it; the class's SetDefaults, or its member initialisers, give its first value.
#define QV_PROPERTY_RECORD(Class, Name, Codec)                                                               \
    PropertyRow {                                                                                            \
        PropertyKind::kRecord, PropertyGetter::kNone, PropertyClear::kLeave, 0, "Set_" #Name, "",            \
            PropertyDefault{}, &Codec, nullptr, &PropertyMember<&Class::Name>                                \
    }

// The class information from its rows: the class name is the C++ class name.
#define QV_PARAMETER_CLASS_INFO(Class, RunScript, Rows) \
    PropertyClassInfo { #Class, RunScript, nullptr, Rows, static_cast<int>(std::size(Rows)) }
