// Menu animation data: string table, compiled code, look-ups and the debug listing.
#include "engine/ui/services/qv_MenuAnimData.h"

#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/ui/services/qv_MenuAnimOpcodes.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// At four bytes a word this is 2^32 bytes, so the byte size of an accepted count fits in 32 bits.
constexpr std::uint32_t kMaxWords = 0x40000000u;
constexpr std::size_t kLineSize = 256;

// Not owned: nothing here deletes the output, so it must live for as long as it is installed.
std::atomic<qvIMenuAnimDebugOutput*> g_debugOutput{nullptr};

// One pass over the code: section keys and their blocks, up to the data's last byte.
bool CompilePass(const qvMenuAnimData& object, const std::uint8_t* data, std::size_t size, CZorvWordWriter& writer,
                 std::map<std::uint8_t, const std::uint32_t*>* sections) {
    QV::ByteCursor cursor(data, size);
    // A single remaining byte is never taken as a key. Data of zero or one byte therefore compiles
    // to no sections and still succeeds.
    while (cursor.Left() > 1) {
        std::uint8_t key = 0;
        // The read cannot fail, since at least two bytes are left. The key is mapped before its
        // block is decoded, while the writer still stands at the block's first word; a key that
        // occurs twice keeps the later block.
        cursor.ReadU8(&key);
        (*sections)[key] = writer.GetCursor();
        if (!qv_MenuAnim_ReadOpcode(object.animationId, cursor, writer)) return false;
        if (writer.GetCount() >= kMaxWords) return false;
    }
    return true;
}

// Formats one line into the listing's 256-character buffer (longer lines are cut).
class Line {
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_length >= kLineSize - 1) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_text + m_length, kLineSize - m_length, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it wrote, hence the clamp: at length
        // 250 a 20-character piece would give 270, is held at 255, and later calls add nothing.
        if (n > 0) m_length = std::min(kLineSize - 1, m_length + static_cast<std::size_t>(n));
    }
    void PrintTo(int mode) {
        qv_MenuAnim_Print(m_text, mode);
        m_text[0] = '\0';
        m_length = 0;
    }

private:
    char m_text[kLineSize] = {};
    std::size_t m_length = 0;
};

void PrintLine(int mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintLine(int mode, const char* format, ...) {
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qv_MenuAnim_Print(text, mode);
}

// Indices come from section keys and instruction words that were not checked against the table, so
// one outside it reads as an empty string.
const char* StringAt(const qvMenuAnimData& object, std::uint32_t index) {
    return index < object.strings.size() ? object.strings[index].c_str() : "";
}

float FloatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// One opcode line and its arguments; the index of the next opcode word, or the word count when the
// arguments would run past the words.
std::uint32_t ListOpcode(const qvMenuAnimData& object, std::uint32_t at, int mode) {
    // The smaller of the stored count and the real size bounds every read below; the caller must
    // pass an index under it.
    const std::uint32_t count = std::min<std::uint32_t>(object.opcodeWordCount, static_cast<std::uint32_t>(object.opcodes.size()));
    const std::uint32_t word = object.opcodes[at];
    const std::uint32_t opcode = word & 0xFFu;
    const std::uint32_t flags = (word >> 16) & 0xFFu;
    const std::uint32_t arguments = flags & kQvMenuAnimCountMask;
    const std::uint32_t top = word >> 24;
    Line line;
    line.Add("%03d OpCode %s{%d}, %d, %d", static_cast<int>(at), qv_MenuAnim_OpcodeName(opcode), static_cast<int>(opcode),
             static_cast<int>(arguments), static_cast<int>((word >> 8) & 0xFFu));
    std::uint32_t next = at + 1;
    if (flags != 0 && !(flags & kQvMenuAnimInline) && arguments != 0) {
        for (std::uint32_t i = 0; i < arguments; ++i) {
            // Returning the count ends the caller's loop; the line gathered so far is not printed.
            if (next >= count) return count;
            const std::uint32_t type = object.opcodes[next++];
            if (type == 0 || type == 1) {
                if (next >= count) return count;
                const std::uint32_t value = object.opcodes[next++];
                if (type == 0) line.Add(", %d, %.2ff", 0, static_cast<double>(FloatOf(value)));
                else line.Add(", %d, %d", 1, static_cast<int>(value));
            } else {
                line.Add(", %.2ff", static_cast<double>(FloatOf(type)));
            }
        }
    }
    // Tested first because such words carry the inline bit too. The decoder kept only the
    // operand's low seven bits; putting 0x80 back makes the number match the string lists, so
    // operand byte 0x83 has top byte 3 and shows string 3 as {131}.
    if (flags & kQvMenuAnimInlineString) line.Add(", %s{%d}", StringAt(object, top), static_cast<int>(top | 0x80u));
    else if (flags & kQvMenuAnimInline) line.Add(", 0, %d", static_cast<int>(top));
    line.PrintTo(mode);
    if (qv_MenuAnim_IsBlockEnd(opcode)) qv_MenuAnim_Print("", mode);
    return next;
}

}  // namespace

void qv_MenuAnim_SetDebugOutput(qvIMenuAnimDebugOutput* output) { g_debugOutput.store(output, std::memory_order_release); }

const std::uint8_t* qv_MenuAnim_ReadStrings(qvMenuAnimData* object, const std::uint8_t* data, std::size_t size) {
    QV_ASSERT_MSG(object, "qv_MenuAnim_ReadStrings needs its object");
    QV::ByteCursor cursor(data, size);
    std::uint8_t count = 0;
    if (!cursor.ReadU8(&count)) return nullptr;
    // Filled apart from the object and moved in only after the last entry, so a failure halfway
    // leaves the old table in place.
    std::vector<std::string> strings;
    strings.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::uint8_t length = 0;
        // The length is checked against the bytes left before any of them are touched.
        if (!cursor.ReadU8(&length) || length > cursor.Left()) return nullptr;
        // Built by length, so a terminator among the bytes counts in size(), while readers through
        // c_str() stop at it.
        strings.emplace_back(reinterpret_cast<const char*>(cursor.Here()), length);
        cursor.Skip(length);
    }
    object->strings = std::move(strings);
    return cursor.Here();
}

// As an example, the bytes 5, 100, 0, 0, 0 give key 5, one instruction word of value 100 that ends
// the block, and a last byte the walk leaves alone: one word, with section 5 pointing at it.
bool qv_MenuAnim_CompileOpcodes(qvMenuAnimData* object, const std::uint8_t* data, std::size_t size) {
    CZorvWordWriter writer;
    std::map<std::uint8_t, const std::uint32_t*> sections;
    if (!CompilePass(*object, data, size, writer, &sections)) return false;
    // Sized once and never grown, because the section map holds raw pointers into this block. For
    // the same reason a copied qvMenuAnimData would have maps pointing into the source's words,
    // and changing opcodes later can invalidate them.
    std::vector<std::uint32_t> words(writer.GetCount());
    writer.Attach(words.data(), static_cast<std::uint32_t>(words.size()));
    // The first pass had no array, so it mapped each key to null; the second pass enters the real
    // positions.
    sections.clear();
    if (!CompilePass(*object, data, size, writer, &sections) || writer.GetCount() != words.size()) return false;
    object->opcodes = std::move(words);  // the vector's block moves with it: the positions stay valid
    object->opcodeWordCount = writer.GetCount();
    object->sections = std::move(sections);
    return true;
}

const std::uint32_t* qv_MenuAnim_FindSection(const qvMenuAnimData* object, std::uint16_t id) {
    QV_ASSERT_MSG(object, "qv_MenuAnim_FindSection needs its object");
    const auto found = object->sectionsById.find(id);
    return found == object->sectionsById.end() ? nullptr : found->second;
}

const char* qv_MenuAnim_GetPartName(const qvMenuAnimData* object, std::uint32_t index) {
    QV_ASSERT_MSG(object, "an animation's data");
    // The pointer belongs to the table and holds only while partNames is unchanged.
    return index < object->partNames.size() ? object->partNames[index].c_str() : nullptr;
}

std::uint32_t qv_MenuAnim_GetPartNameCount(const qvMenuAnimData* object) { return object->PartNameCount(); }

void qv_MenuAnim_Print(const char* text, int mode) {
    if (mode == 0) {
        // Loaded once into a local, so clearing the output meanwhile cannot turn the tested
        // pointer into null before the call.
        if (qvIMenuAnimDebugOutput* output = g_debugOutput.load(std::memory_order_acquire)) output->Print(text);
    } else if (mode == 2) {
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
    }
}

void qv_MenuAnim_List(const qvMenuAnimData* object, int mode) {
    const qvMenuAnimData& data = *object;
    PrintLine(mode, "\nAnimation file data : %s", data.fileName.c_str());
    std::set<std::uint32_t> listed;
    qv_MenuAnim_Print("\nNamedSections: ", mode);
    for (const auto& [key, first] : data.sections) {
        // Section 0 gets no name line, but its instructions still appear in the opcode listing.
        if (key == 0) continue;
        PrintLine(mode, "%d: %s", key, StringAt(data, key & 0x7Fu));
        listed.insert(key);
    }
    if (!data.strings.empty()) {
        qv_MenuAnim_Print("\nImages: ", mode);
        for (std::uint32_t i = 0; i < data.StringCount(); ++i) {
            const char* text = data.strings[i].c_str();
            // The match is anywhere in the text and only for all-lower or all-upper case; a string
            // with ".Img" falls through to the sub-animations.
            if (listed.count(i) || (!std::strstr(text, ".img") && !std::strstr(text, ".IMG"))) continue;
            PrintLine(mode, "%d: %s", static_cast<int>(i | 0x80u), text);
            listed.insert(i);
        }
        qv_MenuAnim_Print("\nSubAnimations: ", mode);
        // Sub-animations are found by elimination: strings that no earlier step marked as listed.
        for (std::uint32_t i = 0; i < data.StringCount(); ++i) {
            if (listed.count(i)) continue;
            PrintLine(mode, "%d: %s", static_cast<int>(i | 0x80u), data.strings[i].c_str());
            listed.insert(i);
        }
    }
    if (!data.partNames.empty()) {
        qv_MenuAnim_Print("\nNamed parts: ", mode);
        for (std::uint32_t i = 0; i < data.PartNameCount(); ++i) PrintLine(mode, "%d: %s", static_cast<int>(i), data.partNames[i].c_str());
    }
    qv_MenuAnim_Print("\nOpcodes: ", mode);
    const std::uint32_t count = std::min<std::uint32_t>(data.opcodeWordCount, static_cast<std::uint32_t>(data.opcodes.size()));
    std::size_t ends = 0;
    // ListOpcode returns an index past the one it was given, so the loop ends even when block ends
    // are lacking. With no sections nothing is listed.
    for (std::uint32_t at = 0; at < count && ends < data.sections.size();) {
        if (qv_MenuAnim_IsBlockEnd(data.opcodes[at] & 0xFFu)) ++ends;
        at = ListOpcode(data, at, mode);
    }
}
