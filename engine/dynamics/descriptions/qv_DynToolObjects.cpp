// Tool breakables and tool collision delegates: descriptions kept as text and written back unchanged.
#include "engine/dynamics/descriptions/qv_DynToolObjects.h"

#include "engine/dynamics/descriptions/qv_DynTextOut.h"
#include "engine/files/textscript/qv_Scripting.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace {

// "<tag>\r\n" then the text, or 0 when the text does not fit after the tag line.
int QvWriteTagged(const char* tag, const std::string& text, char* buffer, int room) {
    qvDynTextOut out(buffer, room);
    if (!out.Print("<%s>\r\n", tag)) return 0;
    // On failure the terminated tag line stays in the buffer although the answer is 0, so go by
    // the count, not the buffer.
    if (!out.Append(text.c_str(), static_cast<int>(text.size()))) return 0;
    return out.Result();
}

bool QvIsEntryStart(std::uint8_t c) { return c == '<' || c == '[' || c == '}'; }

}  // namespace

// Copies bytes up to the next line that begins an entry and leaves the cursor on that character:
// "glass\r\n<mass>" gives "glass\r\n" with the cursor at '<'. A '<' further along a line, even
// after a space, is kept as text.
std::string qv_DynIO_ReadRawEntryText(qvScript* script) {
    std::string text;
    bool line_start = true;
    for (;;) {
        const std::uint8_t c = qv_Scripting_ByteAt(script, 0);
        // The end is judged by position, not by a zero byte, so a zero inside the script is copied
        // like other text.
        if (qv_Scripting_GetPosition(script) >= script->size) break;
        if (line_start && QvIsEntryStart(c)) break;
        text.push_back(static_cast<char>(c));
        line_start = c == '\n' || c == '\r';
        qv_Scripting_SetPosition(script, qv_Scripting_GetPosition(script) + 1);
    }
    return text;
}

ToolBreakable* ToolBreakable::Create(const char* class_name) {
    auto* tool = new (std::nothrow) ToolBreakable();
    if (tool && class_name) tool->text = class_name;
    return tool;
}

qvIClassFactoryBase* ToolBreakableSubFactory::Create(std::string_view class_name) {
    // A string_view need not end in a zero, hence the temporary string; it outlives the call, and
    // Create copies the name.
    return ToolBreakable::Create(std::string(class_name).c_str());
}

qvIDynBreakableObject* ToolBreakable::AddRef() {
    QV::ReferenceCount::AddRef();
    return this;
}

void ToolBreakable::Release() { QV::ReferenceCount::Release(); }

int ToolBreakable::WriteDescription(char* buffer, int room) { return QvWriteTagged("breakable", text, buffer, room); }

// Replaces the class name that Create stored.
void ToolBreakable::ReadDescription(qvScript* script) { text = qv_DynIO_ReadRawEntryText(script); }

int ToolCollision::WriteDescription(char* buffer, int room) { return QvWriteTagged("collision", text, buffer, room); }

void ToolCollision::ReadDescription(qvScript* script) { text = qv_DynIO_ReadRawEntryText(script); }
