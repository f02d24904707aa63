/*
 * Stores, shares and reads back a tagged value whose payload is either one 32-bit word or a
 * pointer to a counted buffer. The tag alone decides which union member is live, so each access
 * tests it first. Scalar setters release the old payload before writing theirs, while text and
 * vectors go through SetBytes, which puts them in a fresh buffer. Readers answer zero, null, empty
 * or false when the tag does not suit them.
 */
#include "engine/scripting/binding/qv_AccessorValue.h"

#include <cstring>
#include <vector>

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/containers/qv_Buffer8.h"

Buffer8* qv_Buffer8_Create(std::uint32_t size, const void* data) {
    if (data || size == 0) return new Buffer8(size, data);
    // The buffer copies size bytes from its source, so a null source needs real zeros to read:
    // size 12 gives twelve zero bytes.
    const std::vector<std::uint8_t> zeros(size);
    return new Buffer8(size, zeros.data());
}

void qv_Value_Release(qvAccessorValue* value) {
    if (value) value->Release();
}

void qvAccessorValue::Release() {
    if (m_tag > kFloat && m_buffer) m_buffer->Release();
    m_word = 0;
    m_tag = kEmpty;
}

qvAccessorValue& qvAccessorValue::SetEmpty() {
    Release();
    return *this;
}

qvAccessorValue& qvAccessorValue::Copy(const qvAccessorValue& source) {
    // Without this test, Release below would empty the source before its tag and payload are read.
    if (this == &source) return *this;
    if (source.m_tag > kFloat && source.m_buffer) source.m_buffer->AddRef();  // first: they may share it
    Release();
    m_tag = source.m_tag;
    if (m_tag > kFloat) {
        m_buffer = source.m_buffer;
    } else {
        m_word = source.m_word;
    }
    return *this;
}

qvAccessorValue& qvAccessorValue::FromText(const char* text) {
    SetString(text ? std::string_view(text) : std::string_view());
    return *this;
}

void qvAccessorValue::SetBool(bool value) {
    Release();
    m_word = value ? 1u : 0u;
    m_tag = kBool;
}

void qvAccessorValue::SetUnsigned(std::uint32_t value) {
    Release();
    m_word = value;
    m_tag = kUnsigned;
}

void qvAccessorValue::SetInt(std::int32_t value) {
    Release();
    m_word = static_cast<std::uint32_t>(value);
    m_tag = kInt;
}

void qvAccessorValue::SetFloat(float value) {
    Release();
    // Keeps the bit pattern, not the number: 1.0f is held as 0x3F800000, which payload() returns
    // as is.
    std::memcpy(&m_word, &value, sizeof value);
    m_tag = kFloat;
}

void qvAccessorValue::SetBytes(std::int32_t tag, const void* data, std::uint32_t size) {
    // Built before the release, so a failed allocation leaves the old value intact.
    Buffer8* buffer = qv_Buffer8_Create(size, data);
    Release();
    m_buffer = buffer;
    m_tag = tag;
}

void qvAccessorValue::SetString(std::string_view text) {
    // The characters and their terminator (the buffer copies exactly what it is given).
    const std::string terminated(text);
    SetBytes(kText, terminated.c_str(), static_cast<std::uint32_t>(terminated.size() + 1));
}

void qvAccessorValue::SetVector2(const qvV2& value) {
    const float f[2] = {value.x, value.y};
    SetBytes(kBytes8, f, sizeof f);
}

void qvAccessorValue::SetVector3(const qvV3& value) {
    const float f[3] = {value.x, value.y, value.z};
    SetBytes(kBytes12, f, sizeof f);
}

void qvAccessorValue::SetVector4(const float (&value)[4]) { SetBytes(kBytes16, value, sizeof value); }

float qvAccessorValue::AsFloat() const {
    if (m_tag > kFloat) return 0.0f;  // a buffer's address is no number
    if (m_tag == kFloat) {
        float value = 0.0f;
        std::memcpy(&value, &m_word, sizeof value);
        return value;
    }
    // Unsigned payloads are read as signed too: 0xFFFFFFFF gives -1.0. Bool gives 0 or 1, and
    // empty gives 0.
    return static_cast<float>(static_cast<std::int32_t>(m_word));
}

const char* qvAccessorValue::GetText() const {
    return m_tag == kText && m_buffer ? reinterpret_cast<const char*>(m_buffer->GetData()) : nullptr;
}

const void* qvAccessorValue::GetData() const { return m_tag > kFloat && m_buffer ? m_buffer->GetData() : nullptr; }

std::uint32_t qvAccessorValue::GetSize() const { return m_tag > kFloat && m_buffer ? m_buffer->GetSize() : 0u; }

std::size_t qvAccessorValue::TextSize() const {
    const std::uint32_t size = GetSize();
    // Callers check for kText first, because GetText is null for the vector tags while GetSize is
    // not 0. The count ends at the first zero: "abc" fills 4 bytes and gives 3.
    return size > 0 ? ::strnlen(GetText(), size) : 0;
}

std::string qvAccessorValue::GetString() const {
    return m_tag == kText && m_buffer ? std::string(GetText(), TextSize()) : std::string();
}

bool qvAccessorValue::CopyBytesTo(void* target, std::int32_t tag, std::uint32_t max_size) const {
    // Tags must match exactly, so a kBytes12 value is refused for kBytes16 although it would fit.
    if (m_tag != tag || m_tag <= kText || !m_buffer || m_buffer->GetSize() > max_size) return false;
    qv_Mem_Copy(target, m_buffer->GetData(), m_buffer->GetSize());
    return true;
}
