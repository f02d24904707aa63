// qv_HeldRecords: the one-line operations that sit beside the lump-level freeze operations: a flag word
// with a companion value, a slot holding an object whose use its holder ends, and a read of an object's
// first 32-bit word. Nothing else in the physics module reads these records; they are the holders' own.
#pragma once

#include <cstdint>

// A flag word and its companion value; setting the value sets the word's bit 0x800.
struct qvFlaggedValue {
    std::uint32_t flags;
    std::int32_t value;
};
inline constexpr std::uint32_t kQvFlaggedValueSet = 0x800;
void qv_FlaggedValue_Set(qvFlaggedValue* record, std::int32_t value);

// An object whose holder ends its use with one call (taking no arguments).
class qvIHeldObject {
public:
    virtual ~qvIHeldObject() = default;
    virtual void EndUse() = 0;
};
struct qvHeldObjectSlot {
    qvIHeldObject* object;
};
// Ends the use of the object the slot holds (when it holds one), then holds the new one (or none).
void qv_HeldObject_Replace(qvHeldObjectSlot* slot, qvIHeldObject* object);

// The first 32-bit word of an object (read whatever its alignment).
std::uint32_t qv_Object_ReadFirstWord(const void* object);
