#include "engine/files/io/qv_ValueIO.h"

#include <bit>
#include <cstring>

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

// Values are stored in the machine's order, which is the little-endian order of the records.
static_assert(std::endian::native == std::endian::little, "value records are little-endian");

namespace {

template <typename T>
std::size_t QvValueIOPut(std::uint8_t** cursor, const T& value) {
    QV_ASSERT_MSG(cursor && *cursor, "a cursor into a record being written");
    std::memcpy(*cursor, &value, sizeof value);
    *cursor += sizeof value;
    return sizeof value;
}

template <typename T>
T QvValueIOTake(const std::uint8_t** cursor) {
    QV_ASSERT_MSG(cursor && *cursor, "a cursor into a record being read");
    T value;
    std::memcpy(&value, *cursor, sizeof value);
    *cursor += sizeof value;
    return value;
}

std::size_t QvValueIOPutBlock(std::uint8_t** cursor, const void* source, std::size_t bytes) {
    QV_ASSERT_MSG(cursor && *cursor, "a cursor into a record being written");
    QV_ASSERT_MSG(bytes == 0 || source, "the values written are given with their count");
    if (bytes != 0) qv_Mem_Copy(*cursor, source, bytes);
    *cursor += bytes;
    return bytes;
}

void QvValueIOTakeBlock(const std::uint8_t** cursor, void* destination, std::size_t bytes) {
    QV_ASSERT_MSG(cursor && *cursor, "a cursor into a record being read");
    QV_ASSERT_MSG(bytes == 0 || destination, "the values read have room for their count");
    if (bytes != 0) qv_Mem_Copy(destination, *cursor, bytes);
    *cursor += bytes;
}

// True when bytes more can be read before end (no pointer arithmetic past end).
bool QvValueIORoom(const std::uint8_t* cursor, const std::uint8_t* end, std::size_t bytes) {
    return cursor && end && cursor <= end && static_cast<std::size_t>(end - cursor) >= bytes;
}

// Stores the string that the taken bytes hold (terminator included in `taken`) cut to n - 1 characters.
void QvValueIOStoreString(char* buffer, std::size_t n, const std::uint8_t* bytes, std::size_t taken) {
    if (!buffer || n == 0) return;
    const std::size_t characters = taken == 0 ? 0 : taken - 1;
    const std::size_t stored = characters < n - 1 ? characters : n - 1;
    if (stored != 0) std::memcpy(buffer, bytes, stored);
    buffer[stored] = '\0';
}

// One float per file call, in memory order.
void QvValueIOWriteFloats(qvFileHandle* file, const float* values, std::size_t count) {
    QV_ASSERT_MSG(count == 0 || values, "the values written are given with their count");
    for (std::size_t i = 0; i < count; ++i) qv_FWrite(file, &values[i], sizeof(float));
}

void QvValueIOReadFloats(qvFileHandle* file, float* values, std::size_t count) {
    QV_ASSERT_MSG(count == 0 || values, "the values read have room for their count");
    for (std::size_t i = 0; i < count; ++i) values[i] = qv_FReadFloat(file);
}

template <typename T>
T QvValueIOReadScalar(qvFileHandle* file) {
    T value{};  // a read past the end leaves 0
    if (qv_FRead(file, &value, sizeof value, true) != sizeof value) value = T{};
    return value;
}

}  // namespace

// ---- Memory cursor: writes ----------------------------------------------------------------------

std::size_t qv_MemWriteString(std::uint8_t** cursor, const char* string) {
    if (!string) string = "";
    return QvValueIOPutBlock(cursor, string, std::strlen(string) + 1);
}

std::size_t qv_MemWriteInt32s(std::uint8_t** cursor, const std::int32_t* source, std::size_t count) {
    return QvValueIOPutBlock(cursor, source, count * sizeof(std::int32_t));
}

std::size_t qv_MemWriteInt16s(std::uint8_t** cursor, const std::int16_t* source, std::size_t count) {
    return QvValueIOPutBlock(cursor, source, count * sizeof(std::int16_t));
}

std::size_t qv_MemWriteMatrix34(std::uint8_t** cursor, const qvM34& matrix) {
    std::size_t total = 0;
    for (const auto& row : matrix.m) total += QvValueIOPutBlock(cursor, row, sizeof row);
    return total;
}

std::size_t qv_MemWriteVector(std::uint8_t** cursor, const qvV3& vector) {
    QvValueIOPut(cursor, vector.x);
    QvValueIOPut(cursor, vector.y);
    QvValueIOPut(cursor, vector.z);
    return 12;
}

std::size_t qv_MemWriteFloat(std::uint8_t** cursor, float value) { return QvValueIOPut(cursor, value); }
std::size_t qv_MemWriteByte(std::uint8_t** cursor, std::uint8_t value) { return QvValueIOPut(cursor, value); }
std::size_t qv_MemWriteInt16(std::uint8_t** cursor, std::int16_t value) { return QvValueIOPut(cursor, value); }
std::size_t qv_MemWriteInt32(std::uint8_t** cursor, std::int32_t value) { return QvValueIOPut(cursor, value); }

// ---- Memory cursor: reads of trusted records ----------------------------------------------------

void qv_MemReadInt32s(const std::uint8_t** cursor, std::int32_t* destination, std::size_t count) {
    QvValueIOTakeBlock(cursor, destination, count * sizeof(std::int32_t));
}

void qv_MemReadInt16s(const std::uint8_t** cursor, std::int16_t* destination, std::size_t count) {
    QvValueIOTakeBlock(cursor, destination, count * sizeof(std::int16_t));
}

std::size_t qv_MemReadString(const std::uint8_t** cursor, char* buffer, std::size_t n) {
    QV_ASSERT_MSG(cursor && *cursor, "a cursor into a record being read");
    const std::uint8_t* start = *cursor;
    const std::size_t taken = std::strlen(reinterpret_cast<const char*>(start)) + 1;
    QvValueIOStoreString(buffer, n, start, taken);
    *cursor += taken;
    return taken;
}

void qv_MemReadVector(const std::uint8_t** cursor, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_MemReadVector needs its vector");
    out->x = QvValueIOTake<float>(cursor);
    out->y = QvValueIOTake<float>(cursor);
    out->z = QvValueIOTake<float>(cursor);
}

void qv_MemRead8Bytes(const std::uint8_t** cursor, void* destination) { QvValueIOTakeBlock(cursor, destination, 8); }
std::uint8_t qv_MemReadByte(const std::uint8_t** cursor) { return QvValueIOTake<std::uint8_t>(cursor); }
std::int64_t qv_MemReadInt64(const std::uint8_t** cursor) { return QvValueIOTake<std::int64_t>(cursor); }
std::uint16_t qv_MemReadU16(const std::uint8_t** cursor) { return QvValueIOTake<std::uint16_t>(cursor); }
std::uint32_t qv_MemReadU32(const std::uint8_t** cursor) { return QvValueIOTake<std::uint32_t>(cursor); }
float qv_MemReadFloat(const std::uint8_t** cursor) { return QvValueIOTake<float>(cursor); }

// ---- Memory cursor: bounded reads ---------------------------------------------------------------

bool qv_MemReadInt32s(const std::uint8_t** cursor, const std::uint8_t* end, std::int32_t* destination,
                      std::size_t count) {
    if (count > SIZE_MAX / sizeof(std::int32_t) || !QvValueIORoom(*cursor, end, count * sizeof(std::int32_t)))
        return false;
    qv_MemReadInt32s(cursor, destination, count);
    return true;
}

bool qv_MemReadInt16s(const std::uint8_t** cursor, const std::uint8_t* end, std::int16_t* destination,
                      std::size_t count) {
    if (count > SIZE_MAX / sizeof(std::int16_t) || !QvValueIORoom(*cursor, end, count * sizeof(std::int16_t)))
        return false;
    qv_MemReadInt16s(cursor, destination, count);
    return true;
}

bool qv_MemReadString(const std::uint8_t** cursor, const std::uint8_t* end, char* buffer, std::size_t n,
                      std::size_t* consumed) {
    if (!QvValueIORoom(*cursor, end, 0)) return false;
    const std::uint8_t* start = *cursor;
    const void* zero = std::memchr(start, 0, static_cast<std::size_t>(end - start));
    if (!zero) return false;
    const std::size_t taken = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start) + 1;
    QvValueIOStoreString(buffer, n, start, taken);
    *cursor += taken;
    if (consumed) *consumed = taken;
    return true;
}

bool qv_MemReadVector(const std::uint8_t** cursor, const std::uint8_t* end, qvV3* out) {
    if (!QvValueIORoom(*cursor, end, 12)) return false;
    qv_MemReadVector(cursor, out);
    return true;
}

bool qv_MemRead8Bytes(const std::uint8_t** cursor, const std::uint8_t* end, void* destination) {
    if (!QvValueIORoom(*cursor, end, 8)) return false;
    qv_MemRead8Bytes(cursor, destination);
    return true;
}

bool qv_MemReadByte(const std::uint8_t** cursor, const std::uint8_t* end, std::uint8_t* out) {
    QV_ASSERT_MSG(out, "qv_MemReadByte needs its bytes");
    if (!QvValueIORoom(*cursor, end, 1)) return false;
    *out = qv_MemReadByte(cursor);
    return true;
}

bool qv_MemReadInt64(const std::uint8_t** cursor, const std::uint8_t* end, std::int64_t* out) {
    QV_ASSERT_MSG(out, "qv_MemReadInt64 needs its numbers");
    if (!QvValueIORoom(*cursor, end, 8)) return false;
    *out = qv_MemReadInt64(cursor);
    return true;
}

// ---- Engine file: writes ------------------------------------------------------------------------

std::size_t qv_FWriteInt32s(qvFileHandle* file, const std::int32_t* source, std::size_t count) {
    if (count == 0) return 0;
    QV_ASSERT_MSG(source, "the values written are given with their count");
    return qv_FWrite(file, source, count * sizeof(std::int32_t));
}

std::size_t qv_FWriteInt16s(qvFileHandle* file, const std::int16_t* source, std::size_t count) {
    if (count == 0) return 0;
    QV_ASSERT_MSG(source, "the values written are given with their count");
    return qv_FWrite(file, source, count * sizeof(std::int16_t));
}

std::size_t qv_FWriteString(qvFileHandle* file, const char* string) {
    if (!string) string = "";
    const std::size_t bytes = std::strlen(string) + 1;
    qv_FWrite(file, string, bytes);
    return bytes;
}

std::size_t qv_FWriteMatrix33(qvFileHandle* file, const qvM33& matrix) {
    QvValueIOWriteFloats(file, &matrix.m[0][0], 9);
    return 36;
}

std::size_t qv_FWriteVector(qvFileHandle* file, const qvV3& vector) {
    const float values[3] = {vector.x, vector.y, vector.z};
    QvValueIOWriteFloats(file, values, 3);
    return 12;
}

std::size_t qv_FWriteVector2(qvFileHandle* file, const qvV2& vector) {
    const float values[2] = {vector.x, vector.y};
    QvValueIOWriteFloats(file, values, 2);
    return 8;
}

std::size_t qv_FWriteByte(qvFileHandle* file, std::uint8_t value) {
    qv_FWrite(file, &value, 1);
    return 1;
}

std::size_t qv_FWriteInt16(qvFileHandle* file, std::int16_t value) {
    qv_FWrite(file, &value, 2);
    return 2;
}

std::size_t qv_FWriteInt64(qvFileHandle* file, std::int64_t value) {
    qv_FWrite(file, &value, 8);
    return 8;
}

std::size_t qv_FWriteU8(qvFileHandle* file, std::uint8_t value) { return qv_FWriteByte(file, value); }

std::size_t qv_FWriteU16(qvFileHandle* file, std::uint16_t value) {
    qv_FWrite(file, &value, 2);
    return 2;
}

std::size_t qv_FWriteU32(qvFileHandle* file, std::uint32_t value) {
    qv_FWrite(file, &value, 4);
    return 4;
}

std::size_t qv_FWriteFloat(qvFileHandle* file, float value) {
    QvValueIOWriteFloats(file, &value, 1);
    return 4;
}

// ---- Engine file: reads -------------------------------------------------------------------------

std::size_t qv_FReadInt32s(qvFileHandle* file, std::int32_t* destination, std::size_t count) {
    if (count == 0) return 0;
    QV_ASSERT_MSG(destination, "the values read have room for their count");
    return qv_FRead(file, destination, count * sizeof(std::int32_t), true);
}

std::size_t qv_FReadInt16s(qvFileHandle* file, std::int16_t* destination, std::size_t count) {
    if (count == 0) return 0;
    QV_ASSERT_MSG(destination, "the values read have room for their count");
    return qv_FRead(file, destination, count * sizeof(std::int16_t), true);
}

std::size_t qv_FReadString(qvFileHandle* file, char* buffer, std::size_t n) {
    std::size_t read = 0;
    std::size_t stored = 0;
    while (read < n) {
        char byte = 0;
        if (qv_FRead(file, &byte, 1, true) != 1) break;
        ++read;
        if (byte == '\0') break;
        if (buffer && stored + 1 < n) buffer[stored++] = byte;
    }
    if (buffer && n != 0) buffer[stored] = '\0';
    return read;
}

float qv_FReadFloat(qvFileHandle* file) { return QvValueIOReadScalar<float>(file); }
std::uint8_t qv_FReadByte(qvFileHandle* file) { return QvValueIOReadScalar<std::uint8_t>(file); }
std::int16_t qv_FReadInt16(qvFileHandle* file) { return QvValueIOReadScalar<std::int16_t>(file); }
std::int32_t qv_FReadInt32(qvFileHandle* file) { return QvValueIOReadScalar<std::int32_t>(file); }
std::uint16_t qv_FReadU16(qvFileHandle* file) { return QvValueIOReadScalar<std::uint16_t>(file); }
std::uint32_t qv_FReadU32(qvFileHandle* file) { return QvValueIOReadScalar<std::uint32_t>(file); }

void qv_FReadMatrix33(qvFileHandle* file, qvM33* out) { QvValueIOReadFloats(file, &out->m[0][0], 9); }
void qv_FReadMatrix34(qvFileHandle* file, qvM34* out) { QvValueIOReadFloats(file, &out->m[0][0], 12); }

void qv_FReadVector(qvFileHandle* file, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_FReadVector needs its vector");
    out->x = qv_FReadFloat(file);
    out->y = qv_FReadFloat(file);
    out->z = qv_FReadFloat(file);
}

// ---- Matrices and variable-length integers ------------------------------------------------------

std::size_t qv_FWriteM34(qvFileHandle* file, const qvM34& matrix) {
    QvValueIOWriteFloats(file, &matrix.m[0][0], 12);
    return 48;
}

void qv_MemReadM34(const std::uint8_t** cursor, qvM34* out) {
    QV_ASSERT_MSG(out, "qv_MemReadM34 needs its matrix");
    for (auto& row : out->m) QvValueIOTakeBlock(cursor, row, sizeof row);
}

int qv_VarU32_Encode(std::uint32_t value, std::uint8_t* out) {
    QV_ASSERT_MSG(out, "qv_VarU32_Encode needs its bytes");
    int n = 1;
    while (n < kQvVarU32MaxBytes && (value >> (7 * n)) != 0) ++n;
    for (int k = n - 1; k >= 1; --k) *out++ = static_cast<std::uint8_t>(0x80u | ((value >> (7 * k)) & 0x7Fu));
    *out = static_cast<std::uint8_t>(value & 0x7Fu);
    return n;
}

std::size_t qv_FWriteVarU32(qvFileHandle* file, std::uint32_t value) {
    std::uint8_t bytes[kQvVarU32MaxBytes];
    const int n = qv_VarU32_Encode(value, bytes);
    for (int i = 0; i < n; ++i) qv_FWrite(file, &bytes[i], 1);
    return static_cast<std::size_t>(n);
}

std::uint32_t qv_MemReadVarU32(const std::uint8_t** cursor) {
    std::uint32_t result = 0;
    for (int i = 0; i < kQvVarU32MaxBytes; ++i) {
        const std::uint8_t byte = *(*cursor)++;
        result = (result << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80u)) break;
    }
    return result;
}

bool qv_MemReadVarU32(const std::uint8_t** cursor, const std::uint8_t* end, std::uint32_t* out) {
    std::uint32_t result = 0;
    const std::uint8_t* at = *cursor;
    for (int i = 0; i < kQvVarU32MaxBytes; ++i) {
        if (at >= end) return false;
        const std::uint8_t byte = *at++;
        result = (result << 7) | (byte & 0x7Fu);
        if (!(byte & 0x80u)) {
            *cursor = at;
            *out = result;
            return true;
        }
    }
    return false;
}

// ---- Stream-shaped forms ------------------------------------------------------------------------

std::size_t qv_FWriteCounted(const void* data, std::size_t element_size, std::size_t count, qvFileHandle* file) {
    return qv_FWriteElements(data, element_size, count, file);
}

std::size_t qv_FReadChecked(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* file) {
    if (element_size == 0) return 0;
    return qv_FReadElements(buffer, element_size, count, file) / element_size;
}
