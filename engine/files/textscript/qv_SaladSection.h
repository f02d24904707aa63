// Salads read from one headed section of a text script: the salad library (engine/system/text) reads
// whole texts and files; the text scripts it would need for a section sit above it, so the section
// loaders live here, beside the scripts.
//
// A section's body runs from the end of its "[heading]" line to the next heading (a "[" header line of
// the script, found as the scripts' own header scan finds it) or to the end of the script; braces inside
// it belong to the salad (nested salads), not to the script. The body is read deciphered, as every read
// of an enciphered script is.
//
// Threads: as the salads and the scripts, one thread at a time.
#pragma once

struct qvSalad;
struct qvScript;

// Finds "[heading]" in the script (from its start) and parses the section's body into the root salad of a
// new store named after the heading. Null when the heading is missing ("heading not found in script") or
// the body does not parse (the parser's message). The script's cursor ends where the next heading begins
// (or at the end); its section start stays on the section found.
qvSalad* qv_Salad_ParseSection(qvScript* script, const char* heading);
// As qv_Salad_ParseSection; when that fails, an empty salad in a new store named after the heading (null
// only when no store is free).
qvSalad* qv_Salad_LoadSectionOrCreate(qvScript* script, const char* heading);
