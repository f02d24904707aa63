// PropertyRow: one property of a parameter class, as its declaration list states it, and the descriptor
// that the class's registry entry keeps for it.
//
// A parameter class declares its properties once, as rows in declaration order (PropertyDeclare.h makes
// each row from the member it names). A row is plain constant data: the codec kind, the
// method names, the default, the getter and clear behaviour, and a small function that finds the value
// member in an object. The generic codecs (PropertyCodecs.h) read, store, push and clear every kind from
// the row alone, so a class adds no template code of its own: its cost is its member declarations and
// one such finder per property.
//
// Descriptors are what the registry keeps per property (the setter, getter and clear operations and the
// row they work from). They are appended while the class's entry is not exposed and never move after
// that: the Lua methods address them directly.
#pragma once

#include <cstdint>

class CParameterObject;
class IStack;
struct PropertyClassEntry;

// The value kinds the generic codecs know.
enum class PropertyKind : std::uint8_t {
    kFloat,      // float: get_qvScalar / push_qvScalar
    kS32,        // qvS32
    kU32,        // qvU32 (pushed as a signed 32-bit number, as every integer push)
    kBool,       // bool
    kText,       // std::string: get_textAsString / push_qvString
    kWideText,   // std::u16string: get_qvString / push_widestr
    kV2,         // qvV2
    kV3,         // qvV3 (a box, three numbers or a table)
    kV3Pair,     // qvV3[2]: two vector arguments, two results
    kColour,     // qvColour
    kFloats,     // std::array<float, count>: Set_ only, count numbers read in argument order
    kNamed,      // qvS32 set from a name of a fixed table (position), read back as the number
    kContainer,  // a list, map or set, through its container codec
    kRecord,     // one record of several fields, Set_ only, read whole through its container codec's add
};

// Which getter a property has.
enum class PropertyGetter : std::uint8_t {
    kNone,      // no getter name at all
    kNameOnly,  // a getter name without an operation: still no Get_ method
    kGet,       // Get_: the value (a list by index, a map by key)
    kTest,      // Test_: whether a map holds a key
};

// What the clear operation of a property does.
enum class PropertyClear : std::uint8_t {
    kDefault,  // stores the default (containers and texts: empty them, or the text default)
    kLeave,    // leaves the value alone (several-floats properties; the defaults step sets them)
};

// A fixed table of names; a property of kind kNamed stores the position of the name it was given.
struct PropertyNameTable {
    const char* const* names;
    int count;
};

// The operations of a list, map or set type. A container codec is defined once per container type
// (PropertyContainers.h) and shared by every property of that type.
struct PropertyContainerCodec {
    // Add_: reads the element (a list) or the key and then the value (a map), or the key (a set), and
    // inserts it; a map or set keeps the value it had for a key already present. Nothing is inserted when
    // a read fails. Returns 0.
    int (*add)(void* container, IStack& stack);
    // Get_: reads a 0-based index (a list; out of range raises) or a key (a map, which inserts a missing
    // key with a zero value), pushes the element or value; returns the number of values pushed.
    int (*get)(void* container, IStack& stack);
    // Test_: reads a key and pushes whether the map holds it; inserts nothing. Returns 1.
    int (*test)(void* container, IStack& stack);
    // Empties the container.
    void (*clear)(void* container);
};

// A property's default: numbers (one per component), or a text.
struct PropertyDefault {
    double number[4];
    const char* text;
    const char16_t* wide;
};

struct PropertyRow {
    PropertyKind kind;
    PropertyGetter getter;
    PropertyClear clear;
    std::uint8_t count;  // the floats of a kFloats property
    const char* setter_name;  // "Set_X" or "Add_X"
    const char* getter_name;  // "Get_X", "Test_X" or ""
    PropertyDefault value;
    const PropertyContainerCodec* container;  // kContainer only
    const PropertyNameTable* names;           // kNamed only
    // The value member of the property in an object of the row's class.
    void* (*member)(CParameterObject& object);
};

// The operations a descriptor holds. Each works on the object from the descriptor's row.
using PropertyOperation = int (*)(CParameterObject& object, IStack& stack, const PropertyRow& row);
using PropertyClearOperation = void (*)(CParameterObject& object, const PropertyRow& row);

struct PropertyDescriptor;

// One Lua method of a property: its name and operation. The method's Lua closure addresses this pair.
struct PropertyMethod {
    const char* name;             // "" for a property without this method
    PropertyOperation operation;  // null: no method
    const PropertyDescriptor* descriptor;
};

struct PropertyDescriptor {
    PropertyMethod setter;
    PropertyMethod getter;
    PropertyClearOperation clear;
    const PropertyRow* row;
    const PropertyClassEntry* entry;
};

// What a parameter class tells the machinery about itself.
struct PropertyClassInfo {
    const char* name;          // the class name: registry key, metatable, script global and script file
    bool run_script;           // the class has a parameter script run at every construction
    const char* script_folder; // where that script lies (null: the class name alone is the path)
    const PropertyRow* rows;   // the declaration list, in declaration order
    int row_count;
};
