/*
 * Cuts one section out of a script as a byte range, from the end of its heading to the next
 * heading or the end of the data, and hands a copy to the salad parser; a failed parse can be
 * replaced by an empty salad.
 */
#include "engine/files/textscript/qv_SaladSection.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/text/qv_Salad.h"

#include <cstdint>
#include <vector>

qvSalad* qv_Salad_ParseSection(qvScript* script, const char* heading) {
    if (!script || !qv_Scripting_FindSection(script, heading ? heading : "")) {
        qv_Salad_SetError("heading not found in script");
        return nullptr;
    }
    const std::int32_t start = qv_Scripting_GetPosition(script);
    // The scan for the next heading moves section_start to that heading, so the found section's
    // value is kept here and put back afterwards.
    const std::int32_t section = script->section_start;
    std::int32_t end = script->size;
    if (qv_Scripting_NextSectionMark(script)) end = qv_Scripting_GetPosition(script);
    script->section_start = section;
    qv_Scripting_SetPosition(script, start);
    std::vector<std::uint8_t> body(static_cast<std::size_t>(end > start ? end - start : 0));
    const std::int32_t read = body.empty() ? 0 : qv_Scripting_ReadBytes(script, body.data(), end - start);
    return qv_Salad_ParseRange(reinterpret_cast<const char*>(body.data()), static_cast<std::size_t>(read),
                               heading ? heading : "");
}

qvSalad* qv_Salad_LoadSectionOrCreate(qvScript* script, const char* heading) {
    if (qvSalad* salad = qv_Salad_ParseSection(script, heading)) return salad;
    return qv_Salad_Create(heading ? heading : "");
}
