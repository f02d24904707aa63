/*
 * Registers a pooled string as its owner's child, with a callback that deletes it.
 */
#include "engine/files/xml/qv_XmlKeptString.h"

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_WStringPool.h"

namespace {

void ReleasePooledString(void* text) { qv_WString_Delete(static_cast<std::u16string*>(text)); }

}  // namespace

std::u16string* qv_Xml_KeepWith(void* owner, std::u16string* text) {
    if (!text) return nullptr;
    if (qv_Mem_AddChild(owner, text, 0, ReleasePooledString) != 0) {
        // The caller's own pointer dangles after this, so only the returned one may be used.
        qv_WString_Delete(text);
        return nullptr;
    }
    return text;
}
