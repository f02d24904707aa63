/*
 * Turns a property row into working script operations: the row's kind selects the C++ type to
 * read, push or reset, and the row locates the member inside the object. Describe picks the
 * functions once and puts them in a descriptor, and each of them receives the row again when it is
 * called. Plain values are handled by switches here, while containers and records are passed on to
 * the codec their row points to. The integer a script operation returns is the number of values it
 * pushed.
 */
#include "game/tuning/PropertyCodecs.h"

#include <strings.h>

#include <array>
#include <string>

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CParameterObject.h"

namespace {

// The most floats a several-floats property holds.
constexpr int kQvMaxPropertyFloats = 8;

// The cast is unchecked: the row yields an untyped address, so T must be exactly the type the
// member was declared with. The switches below keep this by tying each kind to one type.
template <class T>
T& MemberOf(CParameterObject& object, const PropertyRow& row) {
    return *static_cast<T*>(row.member(object));
}

qvV2 DefaultV2(const PropertyRow& row) {
    return {static_cast<float>(row.value.number[0]), static_cast<float>(row.value.number[1])};
}
// Takes three consecutive numbers starting at first; the callers here leave it at 0 and so use
// numbers 0 to 2.
qvV3 DefaultV3(const PropertyRow& row, int first = 0) {
    return {static_cast<float>(row.value.number[first]), static_cast<float>(row.value.number[first + 1]),
            static_cast<float>(row.value.number[first + 2])};
}
qvColour DefaultColour(const PropertyRow& row) {
    return {static_cast<float>(row.value.number[0]), static_cast<float>(row.value.number[1]),
            static_cast<float>(row.value.number[2]), static_cast<float>(row.value.number[3])};
}

// A several-floats member: `count` consecutive floats (a std::array<float, count>).
float* FloatsOf(CParameterObject& object, const PropertyRow& row) { return static_cast<float*>(row.member(object)); }

// Reads the row's value into a temporary and stores it only when every read succeeded. False when nothing
// was stored although the reads succeeded (a name that is not in a named property's table).
bool ReadAndStore(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    // No read reports its outcome here. The stack's mismatch error has to leave the function
    // before the store that follows, which is why each case finishes reading before it touches the
    // member.
    switch (row.kind) {
        case PropertyKind::kFloat: {
            float value = 0.0f;
            stack.get_qvScalar(value);
            MemberOf<float>(object, row) = value;
            return true;
        }
        case PropertyKind::kS32: {
            qvS32 value = 0;
            stack.get_qvS32(value);
            MemberOf<qvS32>(object, row) = value;
            return true;
        }
        case PropertyKind::kU32: {
            qvU32 value = 0;
            stack.get_qvU32(value);
            MemberOf<qvU32>(object, row) = value;
            return true;
        }
        case PropertyKind::kBool: {
            bool value = false;
            stack.get_qvBool(value);
            MemberOf<bool>(object, row) = value;
            return true;
        }
        case PropertyKind::kText: {
            std::string value;
            stack.get_textAsString(value);
            MemberOf<std::string>(object, row) = std::move(value);
            return true;
        }
        case PropertyKind::kWideText: {
            std::u16string value;
            stack.get_qvString(value);
            MemberOf<std::u16string>(object, row) = std::move(value);
            return true;
        }
        case PropertyKind::kV2: {
            qvV2 value{};
            stack.get_qvV2(value);
            MemberOf<qvV2>(object, row) = value;
            return true;
        }
        case PropertyKind::kV3: {
            qvV3 value{};
            stack.get_qvV3(value);
            MemberOf<qvV3>(object, row) = value;
            return true;
        }
        case PropertyKind::kV3Pair: {
            qvV3 pair[2]{};
            stack.get_qvV3Pair(pair);
            // The row gives the address of the first vector only; the member must be two qvV3
            // lying next to each other.
            qvV3* member = &MemberOf<qvV3>(object, row);
            member[0] = pair[0];
            member[1] = pair[1];
            return true;
        }
        case PropertyKind::kColour: {
            qvColour value{};
            stack.get_qvColour(value);
            MemberOf<qvColour>(object, row) = value;
            return true;
        }
        case PropertyKind::kFloats: {
            // The temporary has room for kQvMaxPropertyFloats values, so a row's count may not
            // exceed that.
            QV_ASSERT(row.count <= kQvMaxPropertyFloats);
            float values[kQvMaxPropertyFloats] = {};
            // Reading and storing are separate loops: with a count of 4 and a bad third argument,
            // none of the four stored floats has changed.
            for (int i = 0; i < row.count; ++i) stack.get_qvScalar(values[i]);
            float* member = FloatsOf(object, row);
            for (int i = 0; i < row.count; ++i) member[i] = values[i];
            return true;
        }
        case PropertyKind::kNamed: {
            std::string name;
            stack.get_textAsString(name);
            // A name that is not in the table leaves the property as it is, without a message.
            const int position = PropertyCodec_FindName(*row.names, name.c_str());
            if (position < 0) return false;
            // What is stored is the position in the table, not the text, so reordering a name
            // table changes what stored and default numbers mean.
            MemberOf<qvS32>(object, row) = position;
            return true;
        }
        case PropertyKind::kContainer:
        case PropertyKind::kRecord:
            break;
    }
    // Containers and records end here; their descriptors use PropertyCodec_Add as the setter
    // instead.
    QV_ASSERT_MSG(false, "a container property has no one-value setter");
    return false;
}

}  // namespace

// Null entries are skipped but still count as positions: in a table of "low", null, "High", the
// name "high" gives 2. With duplicates the first match wins. The name itself must not be null.
int PropertyCodec_FindName(const PropertyNameTable& table, const char* name) {
    for (int i = 0; i < table.count; ++i) {
        if (table.names[i] && ::strcasecmp(table.names[i], name) == 0) return i;
    }
    return -1;
}

// The hook runs after the store, so it sees the new value.
int PropertyCodec_Set(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    // A name that changed nothing runs no change hook either.
    if (ReadAndStore(object, stack, row)) object.Changed();
    return 0;
}

int PropertyCodec_Get(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    switch (row.kind) {
        case PropertyKind::kFloat:
            stack.push_qvScalar(MemberOf<float>(object, row));
            return 1;
        case PropertyKind::kS32:
        // A named property is set by name but read back as its position: setting the third name of
        // a table makes the getter push 2.
        case PropertyKind::kNamed:
            stack.push_qvS32(MemberOf<qvS32>(object, row));
            return 1;
        case PropertyKind::kU32:
            stack.push_qvU32(MemberOf<qvU32>(object, row));
            return 1;
        case PropertyKind::kBool:
            stack.push_qvBool(MemberOf<bool>(object, row));
            return 1;
        case PropertyKind::kText:
            stack.push_qvString(MemberOf<std::string>(object, row));
            return 1;
        case PropertyKind::kWideText:
            stack.push_widestr(MemberOf<std::u16string>(object, row));
            return 1;
        case PropertyKind::kV2:
            stack.push_qvV2(MemberOf<qvV2>(object, row));
            return 1;
        case PropertyKind::kV3:
            stack.push_qvV3(MemberOf<qvV3>(object, row));
            return 1;
        case PropertyKind::kV3Pair:
            stack.push_qvV3Pair(&MemberOf<qvV3>(object, row));
            // The pair goes out as two values, so the count differs from the other kinds.
            return 2;
        case PropertyKind::kColour:
            stack.push_qvColour(MemberOf<qvColour>(object, row));
            return 1;
        case PropertyKind::kFloats:
        case PropertyKind::kContainer:
        case PropertyKind::kRecord:
            break;
    }
    // A several-floats property can be set and cleared but not read back, so its row must not ask
    // for kGet.
    QV_ASSERT_MSG(false, "the property has no value getter");
    return 0;
}

// Serves containers and records alike. The hook runs even when the codec changed nothing: adding
// key 1 with 2.0 and then key 1 with 3.0 to a map keeps 2.0, yet both calls run it.
int PropertyCodec_Add(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    row.container->add(row.member(object), stack);
    object.Changed();
    return 0;
}

// This can modify the container: a map's getter inserts a missing key. Asking an empty S32 to
// Float map for key 5 pushes 0 and leaves one entry, so a later test for 5 answers true. No change
// hook runs for that insertion.
int PropertyCodec_ContainerGet(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    return row.container->get(row.member(object), stack);
}

int PropertyCodec_Test(CParameterObject& object, IStack& stack, const PropertyRow& row) {
    return row.container->test(row.member(object), stack);
}

void PropertyCodec_Clear(CParameterObject& object, const PropertyRow& row) {
    // Rows marked kLeave keep their present value, whatever their kind.
    if (row.clear == PropertyClear::kLeave) return;
    switch (row.kind) {
        case PropertyKind::kFloat:
            MemberOf<float>(object, row) = static_cast<float>(row.value.number[0]);
            return;
        case PropertyKind::kS32:
        case PropertyKind::kNamed:
            // For a named property the default is a position in its name table, given as a number.
            MemberOf<qvS32>(object, row) = static_cast<qvS32>(row.value.number[0]);
            return;
        case PropertyKind::kU32:
            MemberOf<qvU32>(object, row) = static_cast<qvU32>(row.value.number[0]);
            return;
        case PropertyKind::kBool:
            MemberOf<bool>(object, row) = row.value.number[0] != 0.0;
            return;
        case PropertyKind::kText:
            // A row may have no default text; a std::string must not be assigned from a null
            // pointer, hence the test.
            MemberOf<std::string>(object, row) = row.value.text ? row.value.text : "";
            return;
        case PropertyKind::kWideText:
            MemberOf<std::u16string>(object, row) = row.value.wide ? row.value.wide : u"";
            return;
        case PropertyKind::kV2:
            MemberOf<qvV2>(object, row) = DefaultV2(row);
            return;
        case PropertyKind::kV3:
            MemberOf<qvV3>(object, row) = DefaultV3(row);
            return;
        case PropertyKind::kV3Pair: {
            // Both vectors take the default.
            qvV3* member = &MemberOf<qvV3>(object, row);
            member[0] = member[1] = DefaultV3(row);
            return;
        }
        case PropertyKind::kColour:
            MemberOf<qvColour>(object, row) = DefaultColour(row);
            return;
        case PropertyKind::kFloats: {
            float* member = FloatsOf(object, row);
            // All the floats take the first default number, unlike a vector, whose components each
            // have their own.
            for (int i = 0; i < row.count; ++i) member[i] = static_cast<float>(row.value.number[0]);
            return;
        }
        case PropertyKind::kContainer:
            // The codec's clear is called without a null test, so every container codec must
            // supply one. A record codec has none, which is why records need their own case below.
            row.container->clear(row.member(object));
            return;
        case PropertyKind::kRecord:
            // A record's clear operation leaves it (its row says kLeave); nothing to do here either.
            return;
    }
}

// The descriptor keeps the addresses of the row and the entry, so both must outlive it.
PropertyDescriptor PropertyCodec_Describe(const PropertyRow& row, const PropertyClassEntry* entry) {
    PropertyDescriptor descriptor{};
    descriptor.row = &row;
    descriptor.entry = entry;
    descriptor.clear = &PropertyCodec_Clear;
    // A record's setter reads and stores through its codec, as a container's Add_ does.
    const bool container = row.kind == PropertyKind::kContainer || row.kind == PropertyKind::kRecord;
    descriptor.setter = {row.setter_name, container ? &PropertyCodec_Add : &PropertyCodec_Set, nullptr};
    PropertyOperation getter = nullptr;
    switch (row.getter) {
        case PropertyGetter::kGet:
            // A container has a getter only if its codec does: append-only lists, test-only maps,
            // sets and records leave it null, and a kGet row for one of them trips the assertion
            // below.
            getter = container ? (row.container->get ? &PropertyCodec_ContainerGet : nullptr) : &PropertyCodec_Get;
            break;
        case PropertyGetter::kTest:
            // Only a codec with a test operation qualifies, so a plain value or a list ends with
            // null here.
            getter = container && row.container->test ? &PropertyCodec_Test : nullptr;
            break;
        case PropertyGetter::kNone:
        case PropertyGetter::kNameOnly:
            break;
    }
    QV_ASSERT_MSG(row.getter != PropertyGetter::kGet || getter, "a Get_ row whose kind has no getter");
    QV_ASSERT_MSG(row.getter != PropertyGetter::kTest || getter, "a Test_ row whose container is no map");
    // A kNameOnly row still passes on its name here, paired with a null operation.
    descriptor.getter = {row.getter_name ? row.getter_name : "", getter, nullptr};
    return descriptor;
}
