/*
 * Holds one typed value in a fixed byte buffer, m_value, with m_type saying how to read it. Most
 * writers compare first and return when type and value are equal; otherwise they call clearValue,
 * which zeroes the buffer and raises the change flag, then set the type and store. Readers convert
 * between types where they can and fall back to zero, false or empty text. The flags go from
 * changed to notifying to clear, driven by the walks over a set, and a container property passes
 * those calls to its nested set. Writers call clearValue with m_lock already held, so the lock
 * must allow nested write locking.
 */
#include "engine/ui/properties/qv_ZorvProperty.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/ui/properties/qv_PropertyWalks.h"

namespace {

// Float to integer, truncated toward zero; NaN and values beyond the 64-bit range give 0 (the conversion
// itself would be undefined there).
std::int64_t QvPropertyTruncS64(float value) {
    // Written as a negated less-than so that NaN, for which each comparison is false, also ends
    // here. The limit is 2^63, so -2^63 itself gives 0 too.
    if (!(std::fabs(value) < 9.2233720368547758e18f)) return 0;
    return static_cast<std::int64_t>(value);
}

std::uint64_t QvPropertyTruncU64(float value) {
    // Values from 2^63 up to 2^64 do not fit the signed path and convert directly, 1e19 for
    // example. The rest goes through the signed conversion: -1.0 becomes 2^64 - 1, and 2^64 or
    // more becomes 0.
    if (value >= 9.2233720368547758e18f && value < 1.8446744073709552e19f) return static_cast<std::uint64_t>(value);
    return static_cast<std::uint64_t>(QvPropertyTruncS64(value));
}

// Static storage, so getWideString can return it and the pointer stays valid after the call.
const char16_t kQvPropertyEmptyWide[1] = {0};

// Tests the limit before it reads a unit, so text without a terminator is never read past limit
// units.
std::size_t QvPropertyWideLength(const char16_t* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    return length;
}

}  // namespace

CZorvProperty::CZorvProperty(const CZorvProperty& other) { assign(other); }

CZorvProperty& CZorvProperty::operator=(const CZorvProperty& other) {
    if (this != &other) assign(other);
    return *this;
}

// Copies bytes instead of casting the buffer, which avoids alignment and aliasing trouble. The
// caller must have checked m_type, since the bytes are taken as a T whatever they hold.
template <typename T>
T CZorvProperty::Load() const {
    T value;
    std::memcpy(&value, m_value, sizeof value);
    return value;
}

// Overwrites only the first sizeof(T) bytes; the rest keeps what it held, which is why writers
// clear the buffer first.
template <typename T>
void CZorvProperty::Store(const T& value) {
    std::memcpy(m_value, &value, sizeof value);
}

// The type is part of the comparison: writing U32 5 over S32 5 is a change. For floats, writing
// -0.0 over 0.0 is no change, while writing NaN is one each time, because NaN never equals itself.
template <typename T>
void CZorvProperty::WriteScalar(std::int32_t type, T value) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_type == type && Load<T>() == value) return;
    // Must come before Store, since it zeroes the whole buffer.
    clearValue();
    m_type = type;
    Store(value);
}

// ---- Writers ------------------------------------------------------------------------------------

void CZorvProperty::setU64(std::uint64_t value) { WriteScalar(kQvPropertyType_U64, value); }
void CZorvProperty::setS64(std::int64_t value) { WriteScalar(kQvPropertyType_S64, value); }
void CZorvProperty::setU32(std::uint32_t value) { WriteScalar(kQvPropertyType_U32, value); }
void CZorvProperty::setS32(std::int32_t value) { WriteScalar(kQvPropertyType_S32, value); }
void CZorvProperty::setFloat(float value) { WriteScalar(kQvPropertyType_Float, value); }
void CZorvProperty::setPointer(void* pointer) { WriteScalar(kQvPropertyType_Pointer, pointer); }

void CZorvProperty::setBool(bool value) {
    qvRWSpinLockWriteGuard guard(m_lock);
    if (m_type == kQvPropertyType_Bool && (m_value[0] != 0) == value) return;
    clearValue();
    m_type = kQvPropertyType_Bool;
    m_value[0] = value ? 1 : 0;
}

// Null counts as empty text, and longer text is cut silently at kMaxTextLength. The comparison
// uses the cut length, so setting the same overlong text twice is one change.
void CZorvProperty::setString(const char* value) {
    if (!value) value = "";
    const std::size_t length = strnlen(value, kMaxTextLength);
    qvRWSpinLockWriteGuard guard(m_lock);
    const char* stored = reinterpret_cast<const char*>(m_value);
    // The type test must stay first: only for text is the buffer known to hold a terminator for
    // strlen to find.
    if (m_type == kQvPropertyType_Text && std::strlen(stored) == length && std::memcmp(stored, value, length) == 0)
        return;
    clearValue();
    m_type = kQvPropertyType_Text;
    std::memcpy(m_value, value, length);
    m_value[length] = 0;
}

// Works like setString, but counts in 16-bit units; the byte sizes are therefore length times
// sizeof(char16_t). The cut may fall between the two halves of a surrogate pair.
void CZorvProperty::setWideString(const char16_t* value) {
    if (!value) value = kQvPropertyEmptyWide;
    const std::size_t length = QvPropertyWideLength(value, kMaxWideTextLength);
    qvRWSpinLockWriteGuard guard(m_lock);
    char16_t stored[kMaxWideTextLength + 1];
    std::memcpy(stored, m_value, sizeof stored);
    if (m_type == kQvPropertyType_WideText && QvPropertyWideLength(stored, kMaxWideTextLength) == length &&
        std::memcmp(stored, value, length * sizeof(char16_t)) == 0)
        return;
    clearValue();
    m_type = kQvPropertyType_WideText;
    std::memcpy(m_value, value, length * sizeof(char16_t));
    const char16_t zero = 0;
    std::memcpy(m_value + length * sizeof(char16_t), &zero, sizeof zero);
}

// Stores the bare pointer without taking ownership, so the container must outlive this reference.
// There is no equality test here.
void CZorvProperty::setContainer(CZorvProperties* container) {
    qvRWSpinLockWriteGuard guard(m_lock);
    clearValue();
    m_type = kQvPropertyType_Container;
    Store(container);
}

// Takes over type and value but does not touch the key. Each value is read from other before the
// writer locks this property, so the two locks are never held together, and two threads assigning
// a to b and b to a cannot deadlock.
void CZorvProperty::assign(const CZorvProperty& other) {
    if (&other == this) return;
    switch (other.getType()) {
        // There is no comparison here, so assigning none to a property that is already none still
        // passes through clearValue.
        case kQvPropertyType_None: {
            qvRWSpinLockWriteGuard guard(m_lock);
            clearValue();
            m_type = kQvPropertyType_None;
            return;
        }
        case kQvPropertyType_U64: setU64(other.getU64()); return;
        case kQvPropertyType_S64: setS64(other.getS64()); return;
        case kQvPropertyType_U32: setU32(other.getU32()); return;
        case kQvPropertyType_S32: setS32(other.getS32()); return;
        case kQvPropertyType_Float: setFloat(other.getFloat()); return;
        case kQvPropertyType_Text: {
            // A local copy is made under the other's lock, because the pointer from getString
            // would lead into a buffer that another thread may be rewriting.
            char text[kValueBytes];
            {
                qvRWSpinLockReadGuard guard(other.m_lock);
                std::memcpy(text, other.m_value, sizeof text);
            }
            text[kMaxTextLength] = '\0';
            // The type is asked again because other may have changed since the switch; bytes of
            // another type must not be stored as text.
            setString(other.getType() == kQvPropertyType_Text ? text : "");
            return;
        }
        case kQvPropertyType_WideText: {
            char16_t text[kMaxWideTextLength + 1];
            {
                qvRWSpinLockReadGuard guard(other.m_lock);
                std::memcpy(text, other.m_value, sizeof text);
            }
            text[kMaxWideTextLength] = 0;
            setWideString(text);
            return;
        }
        case kQvPropertyType_Bool: setBool(other.getBool()); return;
        case kQvPropertyType_Container: setContainer(other.getContainer()); return;
        // The target keeps its old type and value in this case.
        default: return;  // pointers are not copied
    }
}

// Zeroing all bytes also supplies the terminator for text that is stored or read in afterwards.
// m_type is left alone, so the caller sets it.
void CZorvProperty::clearValue() {
    {
        qvRWSpinLockWriteGuard guard(m_lock);
        std::memset(m_value, 0, sizeof m_value);
    }
    setChangedFlag();
}

// Unlike clearValue, this raises no change flag, so the reset by itself is not reported.
void CZorvProperty::setTypeNone() {
    qvRWSpinLockWriteGuard guard(m_lock);
    std::memset(m_value, 0, sizeof m_value);
    m_type = kQvPropertyType_None;
}

// ---- Wire form ----------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kQvWireTypeBits = 8;
constexpr std::uint32_t kQvWireLengthBits = 16;
// Types above this one, containers and pointers, hold addresses that mean nothing on another
// machine.
constexpr std::int32_t kQvWireLastType = kQvPropertyType_Bool;

}  // namespace

// Writes a type byte and then the payload. Type none is the byte alone. Text "ab" takes 8 + 16 + 2
// * 8 = 40 bits, and the same wide text 8 + 16 + 2 * 16 = 56. A bool takes 9 bits, so whatever
// follows it does not start on a byte boundary. A type above kQvWireLastType writes nothing, not
// even the type byte.
void CZorvProperty::writeToBitStream(qvBitStream& stream) const {
    qvRWSpinLockReadGuard guard(m_lock);
    if (m_type < kQvPropertyType_None || m_type > kQvWireLastType) return;
    // After the first field that does not fit nothing more is written: a later, smaller field would fit
    // and make the stream look like a value.
    if (!qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(m_type), kQvWireTypeBits)) return;
    switch (m_type) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: {
            const std::uint64_t value = Load<std::uint64_t>();
            std::uint8_t bytes[8];
            // Shifts put the low byte first whatever the machine's byte order, which matches the
            // reader's low half, then high half.
            for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
            qv_BitStream_WriteBuffer(&stream, bytes, 64);
            break;
        }
        case kQvPropertyType_U32:
        case kQvPropertyType_S32:
        // The three types share one path because only their 32 raw bits travel; the float 1.0 goes
        // out as 0x3F800000.
        case kQvPropertyType_Float: qv_BitStream_WriteBits(&stream, Load<std::uint32_t>(), 32); break;
        case kQvPropertyType_Text: {
            const char* text = reinterpret_cast<const char*>(m_value);
            const std::uint32_t length = static_cast<std::uint32_t>(strnlen(text, kMaxTextLength));
            if (!qv_BitStream_WriteBits(&stream, length, kQvWireLengthBits)) return;
            for (std::uint32_t i = 0; i < length; ++i)
                if (!qv_BitStream_WriteBits(&stream, static_cast<std::uint8_t>(text[i]), 8)) return;
            break;
        }
        case kQvPropertyType_WideText: {
            char16_t text[kMaxWideTextLength + 1];
            std::memcpy(text, m_value, sizeof text);
            const std::uint32_t length = static_cast<std::uint32_t>(QvPropertyWideLength(text, kMaxWideTextLength));
            if (!qv_BitStream_WriteBits(&stream, length, kQvWireLengthBits)) return;
            for (std::uint32_t i = 0; i < length; ++i)
                if (!qv_BitStream_WriteBits(&stream, text[i], 16)) return;
            break;
        }
        case kQvPropertyType_Bool: qv_BitStream_WriteBit(&stream, m_value[0] != 0); break;
        default: break;
    }
}

// The counterpart of writeToBitStream, reading the fields in the same order and widths; a change
// to one needs the same change in the other.
void CZorvProperty::readFromBitStream(qvBitStream& stream) {
    qvRWSpinLockWriteGuard guard(m_lock);
    // Runs before anything is read and without comparing, so an incoming value equal to the old
    // one goes through the change flag as well.
    clearValue();
    if (qv_BitStream_BitsLeft(&stream) < kQvWireTypeBits) {
        // Marking the overflow and moving to the end leaves no bits, so a caller that reads
        // properties while bits remain stops here.
        stream.overflow = true;
        qv_BitStream_MoveToEnd(&stream);
        m_type = kQvPropertyType_None;
        return;
    }
    const auto type = static_cast<std::int32_t>(qv_BitStream_ReadBits(&stream, kQvWireTypeBits));
    if (type > kQvWireLastType) return;
    m_type = type;
    switch (type) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: {
            const std::uint64_t low = qv_BitStream_ReadBits(&stream, 32);
            const std::uint64_t high = qv_BitStream_ReadBits(&stream, 32);
            // For example, low 2 and high 1 give 0x100000002. high is already 64 bits wide, as the
            // shift by 32 requires.
            Store<std::uint64_t>(low | (high << 32));
            break;
        }
        case kQvPropertyType_U32:
        case kQvPropertyType_S32:
        case kQvPropertyType_Float: Store<std::uint32_t>(qv_BitStream_ReadBits(&stream, 32)); break;
        case kQvPropertyType_Text:
        case kQvPropertyType_WideText: {
            const bool wide = type == kQvPropertyType_WideText;
            const std::uint32_t length = qv_BitStream_ReadBits(&stream, kQvWireLengthBits);
            // This check bounds the loop below: without it a length of up to 65535 from the
            // message would write past m_value.
            if (length > (wide ? kMaxWideTextLength : kMaxTextLength)) {
                // Never sent by a writer: the rest of the message cannot be trusted.
                m_type = kQvPropertyType_None;
                stream.overflow = true;
                qv_BitStream_MoveToEnd(&stream);
                return;
            }
            for (std::uint32_t i = 0; i < length; ++i) {
                if (wide) {
                    const auto unit = static_cast<char16_t>(qv_BitStream_ReadBits(&stream, 16));
                    // i counts units, so unit 3 goes to byte offset 6.
                    std::memcpy(m_value + i * sizeof(char16_t), &unit, sizeof unit);
                } else {
                    m_value[i] = static_cast<unsigned char>(qv_BitStream_ReadBits(&stream, 8));
                }
            }
            break;  // the terminator is already there: the value was cleared
        }
        case kQvPropertyType_Bool: m_value[0] = qv_BitStream_ReadBit(&stream) ? 1 : 0; break;
        default: break;
    }
}

// ---- Readers ------------------------------------------------------------------------------------

std::uint64_t CZorvProperty::getU64() const {
    qvRWSpinLockReadGuard guard(m_lock);
    switch (m_type) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: return Load<std::uint64_t>();
        case kQvPropertyType_U32: return Load<std::uint32_t>();
        // Widens through the signed type so that the sign is kept: -1 becomes 2^64 - 1, not
        // 4294967295.
        case kQvPropertyType_S32: return static_cast<std::uint64_t>(static_cast<std::int64_t>(Load<std::int32_t>()));
        case kQvPropertyType_Float: return QvPropertyTruncU64(Load<float>());
        case kQvPropertyType_Text:
            // The number passes through 32 unsigned bits, so the text "-1" reads as 4294967295
            // here, and in getS64 as well. Text that does not start with a number gives 0.
            return static_cast<std::uint32_t>(std::atoi(reinterpret_cast<const char*>(m_value)));
        case kQvPropertyType_Bool: return m_value[0] != 0 ? 1 : 0;
        default: return 0;
    }
}

std::int64_t CZorvProperty::getS64() const {
    qvRWSpinLockReadGuard guard(m_lock);
    switch (m_type) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: return Load<std::int64_t>();
        case kQvPropertyType_U32: return Load<std::uint32_t>();
        case kQvPropertyType_S32: return Load<std::int32_t>();
        case kQvPropertyType_Float: return QvPropertyTruncS64(Load<float>());
        case kQvPropertyType_Text:
            return static_cast<std::uint32_t>(std::atoi(reinterpret_cast<const char*>(m_value)));
        case kQvPropertyType_Bool: return m_value[0] != 0 ? 1 : 0;
        default: return 0;
    }
}

std::uint32_t CZorvProperty::getU32() const {
    qvRWSpinLockReadGuard guard(m_lock);
    switch (m_type) {
        case kQvPropertyType_U64:
        // Keeps the low 32 bits: 0x100000005 reads as 5.
        case kQvPropertyType_S64: return static_cast<std::uint32_t>(Load<std::uint64_t>());
        case kQvPropertyType_U32:
        case kQvPropertyType_S32: return Load<std::uint32_t>();
        case kQvPropertyType_Float: return static_cast<std::uint32_t>(QvPropertyTruncS64(Load<float>()));
        case kQvPropertyType_Text: return static_cast<std::uint32_t>(std::atoi(reinterpret_cast<const char*>(m_value)));
        case kQvPropertyType_Bool: return m_value[0] != 0 ? 1 : 0;
        default: return 0;
    }
}

// Reinterpreting the 32 bits restores negative values: the text "-5" is 4294967291 in getU32 and
// -5 again here, and the float -2.7 is cut to -2. Values from 2^31 up come out negative.
std::int32_t CZorvProperty::getS32() const { return static_cast<std::int32_t>(getU32()); }

// A float has 24 significant bits, so larger integers are rounded: 16777217 reads as 16777216.
float CZorvProperty::getFloat() const {
    qvRWSpinLockReadGuard guard(m_lock);
    switch (m_type) {
        case kQvPropertyType_U64: return static_cast<float>(Load<std::uint64_t>());
        case kQvPropertyType_S64: return static_cast<float>(Load<std::int64_t>());
        case kQvPropertyType_U32: return static_cast<float>(Load<std::uint32_t>());
        case kQvPropertyType_S32: return static_cast<float>(Load<std::int32_t>());
        case kQvPropertyType_Float: return Load<float>();
        case kQvPropertyType_Text:
            return static_cast<float>(static_cast<std::uint32_t>(std::atoi(reinterpret_cast<const char*>(m_value))));
        case kQvPropertyType_Bool: return m_value[0] != 0 ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

// Numbers are true when not zero. Text, wide text, containers and pointers read as false whatever
// they hold, even the text "true".
bool CZorvProperty::getBool() const {
    qvRWSpinLockReadGuard guard(m_lock);
    switch (m_type) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: return Load<std::uint64_t>() != 0;
        case kQvPropertyType_U32:
        case kQvPropertyType_S32: return Load<std::uint32_t>() != 0;
        case kQvPropertyType_Float: return Load<float>() != 0.0f;  // a NaN is true
        case kQvPropertyType_Bool: return m_value[0] != 0;
        default: return false;
    }
}

// Never null. The lock covers only the type test; the pointer leads into the live buffer, so later
// writes show through it and it ends with the property. Copy the text if it must last.
const char* CZorvProperty::getString() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_type == kQvPropertyType_Text ? reinterpret_cast<const char*>(m_value) : "";
}

const char16_t* CZorvProperty::getWideString() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_type == kQvPropertyType_WideText ? reinterpret_cast<const char16_t*>(m_value) : kQvPropertyEmptyWide;
}

// Does not test the type, unlike getPointer: ask getType first, as the flag methods below do,
// because another type's bytes would be taken as an address.
CZorvProperties* CZorvProperty::getContainer() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return Load<CZorvProperties*>();
}

void* CZorvProperty::getPointer() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_type == kQvPropertyType_Pointer ? Load<void*>() : nullptr;
}

std::int32_t CZorvProperty::getType() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_type;
}

// ---- Comparison ---------------------------------------------------------------------------------

bool CZorvProperty::equals(const CZorvProperty& other) const {
    // Types must match exactly, so U32 5 and S32 5 are not equal although the readers give the
    // same number. Each getter locks by itself, so the comparison is not one atomic step.
    const std::int32_t type = getType();
    if (type != other.getType()) return false;
    switch (type) {
        case kQvPropertyType_None: return true;
        case kQvPropertyType_U64:
        case kQvPropertyType_S64: return getU64() == other.getU64();
        case kQvPropertyType_U32:
        case kQvPropertyType_S32: return getU32() == other.getU32();
        // A NaN is not equal even to itself.
        case kQvPropertyType_Float: return getFloat() == other.getFloat();
        case kQvPropertyType_Text: return std::strcmp(getString(), other.getString()) == 0;
        case kQvPropertyType_WideText: {
            const char16_t* a = getWideString();
            const char16_t* b = other.getWideString();
            while (*a && *a == *b) ++a, ++b;
            // The loop stops at the first difference or at the end of a. For "ab" and "abc" it
            // compares the terminator with c and gives false.
            return *a == *b;
        }
        case kQvPropertyType_Bool: return getBool() == other.getBool();
        default: return false;  // containers and pointers
    }
}

// ---- Change flags -------------------------------------------------------------------------------

bool CZorvProperty::isChanged() const {
    // A container property answers only from its nested set, and a null container counts as
    // unchanged. getType and getContainer have released this property's lock before the nested
    // walk begins.
    if (getType() == kQvPropertyType_Container) {
        const CZorvProperties* nested = getContainer();
        return nested && qv_PropertySet_AnyChanged(*nested);
    }
    qvRWSpinLockReadGuard guard(m_lock);
    return m_changed != 0;
}

bool CZorvProperty::isNotifying() const {
    if (getType() == kQvPropertyType_Container) {
        const CZorvProperties* nested = getContainer();
        return nested && qv_PropertySet_AnySeen(*nested);
    }
    qvRWSpinLockReadGuard guard(m_lock);
    return m_notifying != 0;
}

void CZorvProperty::latchIfChanged() {
    if (getType() == kQvPropertyType_Container) {
        if (CZorvProperties* nested = getContainer()) qv_PropertySet_MarkSeen(*nested);
        return;
    }
    qvRWSpinLockWriteGuard guard(m_lock);
    // m_changed stays set beside m_notifying until clearIfNotified resets both.
    if (m_changed) m_notifying = 1;
}

void CZorvProperty::clearIfNotified() {
    if (getType() == kQvPropertyType_Container) {
        if (CZorvProperties* nested = getContainer()) qv_PropertySet_ClearSeen(*nested);
        return;
    }
    qvRWSpinLockWriteGuard guard(m_lock);
    // Only latched properties are cleared. One first changed after the latch has m_changed 1 and
    // m_notifying 0, so it keeps its flag for the next pass.
    if (m_notifying) m_changed = m_notifying = 0;
}

void CZorvProperty::setChangedFlag() {
    qvRWSpinLockWriteGuard guard(m_lock);
    // For containers isChanged asks the nested set, so no flag is kept here.
    if (m_type == kQvPropertyType_Container) return;
    m_changed = m_notifying ? 0 : 1;
}

namespace {

// The type names of the text description, padded as listings expect (indexed by type code).
constexpr const char* kQvPropertyTypeNames[] = {
    "NONE",           "qvU64         ", "qvS64         ", "qvU32         ", "qvS32         ", "qvScalar      ",
    "qvText        ", "QV::qvWText    ", "qvBool        ", "CZorvPropeties", "CZorvPointer",
};
// The formatting buffer of one number.
constexpr std::size_t kQvPropertyNumberChars = 128;

}  // namespace

// Replaces out with the type name and appends the value with no separator, as the padding in the
// name already parts them. None gives just "NONE", and a type code outside the table gives an
// empty name.
void CZorvProperty::toText(std::string& out) const {
    {
        qvRWSpinLockReadGuard guard(m_lock);
        const bool known = m_type >= 0 && m_type < static_cast<std::int32_t>(std::size(kQvPropertyTypeNames));
        out = known ? kQvPropertyTypeNames[m_type] : "";
    }
    appendValueText(out);
}

// Appends to out without clearing it. Numbers are formatted in the local buffer and added at the
// end; text and bool go straight to out, and none, containers and pointers add nothing.
void CZorvProperty::appendValueText(std::string& out) const {
    qvRWSpinLockReadGuard guard(m_lock);
    char number[kQvPropertyNumberChars] = {};
    switch (m_type) {
        case kQvPropertyType_U64:
            // The cast matches %llu on platforms where std::uint64_t is a different type of the
            // same width.
            std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(Load<std::uint64_t>()));
            break;
        case kQvPropertyType_S64:
            std::snprintf(number, sizeof(number), "%lld", static_cast<long long>(Load<std::int64_t>()));
            break;
        case kQvPropertyType_U32: std::snprintf(number, sizeof(number), "%u", Load<std::uint32_t>()); break;
        case kQvPropertyType_S32: std::snprintf(number, sizeof(number), "%d", Load<std::int32_t>()); break;
        // The longest result is the lowest float: a sign, 39 digits, the point and 6 decimals make
        // 47 characters, well within the buffer.
        case kQvPropertyType_Float: std::snprintf(number, sizeof(number), "%f", static_cast<double>(Load<float>())); break;
        case kQvPropertyType_Text: out += reinterpret_cast<const char*>(m_value); return;
        case kQvPropertyType_WideText: {
            std::string narrow;
            qv_WideToString(narrow, reinterpret_cast<const char16_t*>(m_value));
            out += narrow;
            return;
        }
        case kQvPropertyType_Bool: out += m_value[0] != 0 ? "true" : "false"; return;
        default: return;
    }
    out += number;
}

std::string CZorvProperty::describe() const {
    std::string text;
    toText(text);
    return text;
}
