// Fuzzes the value readers with arbitrary bytes, as a record from a file or the wire would arrive.
// The first byte of each step picks what to read next; the bounded memory readers must stop cleanly at
// the end (never reading past it, never moving the cursor on a failure), and a value that was read must
// write back to the same bytes. The same input is then read as an engine file with the file readers,
// whose reads past the end give 0 without raising.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_ValueIO.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Turns each input into a run of typed reads, first from memory and then from a scratch file
// holding the same bytes. In both passes one byte picks the reader and, for arrays, the element
// count. The memory pass writes each value back and compares bytes, stopping at the first read
// that fails. The file pass has no such stop and checks only string bounds. A broken rule prints
// its message and aborts, so the fuzzer keeps the input.
[[noreturn]] void QvFuzzValueFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Checks that writing a value back gives the bytes it was read from.
void QvFuzzValueSame(const std::uint8_t* from, const std::uint8_t* written, std::size_t bytes) {
    if (std::memcmp(from, written, bytes) != 0) QvFuzzValueFail("value does not write back to its bytes");
}

// Each round uses up at least its pick byte, so the loop ends even when an array count is 0.
void QvFuzzValueMemory(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* cursor = data;
    const std::uint8_t* const end = data + size;
    std::uint8_t out[600];
    while (cursor < end) {
        const std::uint8_t pick = *cursor++;
        // Taken after the pick byte: the start of the value's own bytes, and where the cursor must
        // still stand if the read fails.
        const std::uint8_t* const before = cursor;
        std::uint8_t* write = out;
        bool ok = false;
        switch (pick % 7) {
            case 0: {
                char text[512];
                std::size_t consumed = 0;
                ok = qv_MemReadString(&cursor, end, text, sizeof text, &consumed);
                if (ok && (consumed == 0 || std::strlen(text) >= sizeof text)) QvFuzzValueFail("string overrun");
                // A string that took more than 512 bytes cannot be rebuilt from text, which holds
                // at most 511 characters and the terminator, so only shorter ones are compared.
                if (ok && consumed <= sizeof text) QvFuzzValueSame(before, out, qv_MemWriteString(&write, text));
                break;
            }
            case 1: {
                std::int32_t values[8];
                // Gives 0 to 8, the size of values. A pick of 57 selects this case (57 % 7 = 1)
                // and asks for 57 / 7 = 8 integers, 32 bytes.
                const std::size_t count = pick / 7 % 9;
                ok = qv_MemReadInt32s(&cursor, end, values, count);
                if (ok) QvFuzzValueSame(before, out, qv_MemWriteInt32s(&write, values, count));
                break;
            }
            case 2: {
                std::int16_t values[8];
                const std::size_t count = pick / 7 % 9;
                ok = qv_MemReadInt16s(&cursor, end, values, count);
                if (ok) QvFuzzValueSame(before, out, qv_MemWriteInt16s(&write, values, count));
                break;
            }
            case 3: {
                qvV3 vector;
                ok = qv_MemReadVector(&cursor, end, &vector);
                if (ok) QvFuzzValueSame(before, out, qv_MemWriteVector(&write, vector));
                break;
            }
            case 4: {
                std::uint8_t bytes[8];
                ok = qv_MemRead8Bytes(&cursor, end, bytes);
                // There is no writer here: the bytes read are compared directly with their source.
                if (ok) QvFuzzValueSame(before, bytes, 8);
                break;
            }
            case 5: {
                std::uint8_t byte = 0;
                ok = qv_MemReadByte(&cursor, end, &byte);
                if (ok) QvFuzzValueSame(before, out, qv_MemWriteByte(&write, byte));
                break;
            }
            default: {
                std::int64_t value = 0;
                ok = qv_MemReadInt64(&cursor, end, &value);
                // Compares the integer as it lies in memory, so the stream must hold it in the
                // machine's own byte order.
                if (ok) QvFuzzValueSame(before, reinterpret_cast<const std::uint8_t*>(&value), 8);
                break;
            }
        }
        if (cursor > end) QvFuzzValueFail("cursor past the end");
        if (!ok) {
            if (cursor != before) QvFuzzValueFail("failed read moved the cursor");
            // The rest of the input is dropped, since a failed read gives no point from which to
            // go on.
            return;
        }
    }
}

// The values read are not compared with anything; apart from the string check, the readers only
// have to get through the input.
void QvFuzzValueFile(const qv_fuzz::ScratchFile& scratch, const std::uint8_t* data, std::size_t size) {
    if (!scratch.Write(data, size)) return;
    qvFileHandle* file = qv_FOpen(scratch.Path(), "rb");
    if (!file) return;
    char text[16];
    std::int32_t ints[4];
    std::int16_t shorts[4];
    qvV3 vector;
    qvM33 m33;
    qvM34 m34;
    // The position is tested only before the pick byte, so a read may start at or cross the end.
    // The 64 rounds bound the work on long inputs.
    for (int round = 0; round < 64 && qv_FTell(file) < size; ++round) {
        const std::uint8_t pick = qv_FReadByte(file);
        switch (pick % 8) {
            case 0:
                if (qv_FReadString(file, text, sizeof text) > sizeof text || std::strlen(text) >= sizeof text)
                    QvFuzzValueFail("file string overrun");
                break;
            // Gives 0 to 4, the size of both arrays: a pick of 33 selects this case (33 % 8 = 1)
            // and reads 33 / 8 = 4 integers.
            case 1: qv_FReadInt32s(file, ints, pick / 8 % 5); break;
            case 2: qv_FReadInt16s(file, shorts, pick / 8 % 5); break;
            case 3: qv_FReadVector(file, &vector); break;
            case 4: qv_FReadMatrix33(file, &m33); break;
            case 5: qv_FReadMatrix34(file, &m34); break;
            // Elements of 4 bytes, at most 4 of them, so the 16 bytes of ints are never exceeded.
            case 6: qv_FReadChecked(ints, 4, pick / 8 % 5, file); break;
            default:
                qv_FReadInt16(file);
                qv_FReadInt32(file);
                qv_FReadFloat(file);
                break;
        }
    }
    qv_FClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once, on the first input, so the file system is set up before the first qv_FOpen.
    static const bool ready = [] {
        std::vector<std::string> seeds;
        // The length is given because the text holds zero bytes. Pick 0 reads "name", then pick 3
        // reads a vector from the twelve bytes that follow.
        seeds.push_back(std::string("\x00name\x00\x03", 7) + std::string(12, '\x01'));
        seeds.push_back(std::string("\x08\x01\x02\x03\x04\x05\x06\x07\x08\x0f\x7f\x7f\x7f\x7f", 14));
        // Pick 0 with twelve characters and no terminator, to reach the failing string read.
        seeds.push_back(std::string("\x00unterminated", 13));
        qv_fuzz::WriteSeedsIfAsked(seeds);
        qv_File_Init();
        qv_fuzz::SilenceLog();
        return true;
    }();
    (void)ready;
    // One scratch file serves the whole process and is written again for each input.
    static const qv_fuzz::ScratchFile scratch(".bin");
    QvFuzzValueMemory(data, size);
    QvFuzzValueFile(scratch, data, size);
    return 0;
}
