/*
 * Turns an error code into a fixed English text by indexing an array that is filled at compile
 * time. A sparse list of code and text pairs is expanded into a dense table with one pointer per
 * code, so a lookup is a range check and an index, with no search. The last-error functions take
 * their code from the process-wide error state, and the string form feeds it to that same lookup.
 * The table is never written at run time, so lookups need no set-up and no lock.
 */
#include "engine/system/diag/qv_ErrorString.h"

#include <array>
#include <cstddef>

#include "engine/system/diag/qv_Error.h"

namespace {

// The lowest and highest code the table covers.
constexpr int kQvFirstErrorCode = -1;
// Has to move up when a higher code is listed. With the first code it sizes the table: 281 - (-1)
// + 1 = 283 entries. A listed code outside the two bounds would index past the array, which fails
// the build because the table is a constant expression.
constexpr int kQvLastErrorCode = 281;

// One listed code with its text. The text points to a string literal, so the pointer can be copied
// into the table and handed out for the whole run.
struct ErrorText {
    int code;
    const char* text;
};

// The codes the vocabulary lists, ascending; every other code in the range has the default text.
constexpr ErrorText kQvErrorTexts[] = {
    {-1, "No indirect errors"},
    {0, "No error reported"},
    {2, "Could not start DirectDraw"},
    {3, "No DirectDraw interface"},
    {4, "Could not set EXCLUSIVE screen access"},
    {5, "No D3D interface"},
    {6, "Problem with sound buffer"},
    {7, "Could not start Windows Interface"},
    {8, "Video mode greater than those listed"},
    {9, "Unsupported Video mode"},
    {10, "Sorry - unknown error"},
    {11, "Could not create texture"},
    {12, "Could not get pixel-address of QV_IMGMAP"},
    {13, "qv_IMGMAP * is already locked"},
    {14, "Out of memory for operation"},
    {16, "qv_IMGMAP incorrect pixel format"},
    {17, "Could not perform blit operation"},
    {18, "No Clipper interface"},
    {19, "Unable to start Timer system"},
    {20, "file not found"},
    {21, "Parameter out of range"},
    {22, "qv_IMGMAPS must be different"},
    {23, "qv_IMGMAP cannot be clipped"},
    {24, "qv_IMGMAP is void"},
    {25, "No DINPUT Interface"},
    {26, "No DINPUT2 Interface"},
    {27, "Invalid control character"},
    {28, "Cannot be used for windowed mode"},
    {29, "Cannot initialise 3D mode"},
    {30, "Invalid parameter/object"},
    {31, "Could not create Z-Buffer"},
    {32, "Incompatible WAVE format"},
    {33, "Sound not initialised"},
    {34, "Invalid handle"},
    {35, "Invalid material"},
    {36, "Problem with scene"},
    {37, "Not enough room for Object"},
    {38, "Only allowed to call that once"},
    {39, "Image must be a sprite"},
    {40, "Image must be a texture"},
    {41, "Wrong size"},
    {42, "Not a model"},
    {43, "Not a light"},
    {44, "Not a camera"},
    {45, "Not a material"},
    {46, "Only works in Windowed mode"},
    {47, "Previous search still operating"},
    {48, "Not currently doing a search"},
    {49, "Unsupported picture format"},
    {50, "Bad memory alignment"},
    {51, "No parent"},
    {52, "Invalid viewport"},
    {53, "Too many models"},
    {54, "Not a lump"},
    {55, "model is already split"},
    {56, "Physics system inactive"},
    {57, "Requested object not found"},
    {58, "Localisation not initialised"},
    {59, "Outdated version"},
    {60, "Bad data format"},
    {61, "Bad Pool-Memory"},
    {62, "Network: Generic failure"},
    {63, "Network: Not initialised"},
    {64, "Network: No active service provider"},
    {65, "Network: Invalid message size"},
    {66, "SoundEvents: Invalid event specified"},
    {67, "No model-hull for shadow"},
    {68, "DirectInput error"},
    {69, "Function is unsupported on this platform"},
    {70, "De-compression of a texture failed"},
    {71, "Compression of a texture failed"},
    {72, "No model."},
    {73, "Object is already a texture."},
    {74, "Palette not found"},
    {75, "Passed model has no model hull"},
    {106, "Memory: Pad pointer"},
    {107, "Bone contains corrupt data"},
    {108, "Contact list is corrupt"},
    {109, "No animation"},
    {110, "Skeleton data does not match"},
    {111, "Attempting to go backwards in time"},
    {112, "Animation queue is corrupt"},
    {113, "No more objects of this type may be allocated"},
    {114, "Character has not been initialised: call SetState()"},
    {115, "Animation blend data is corrupt"},
    {117, "Reflections not allowed"},
    {118, "model has been optimised"},
    {119, "Quark has no emitter data"},
    {120, "Quark has an invalid emission data"},
    {122, "Bad control ID or similar"},
    {123, "NAL: Generic error"},
    {126, "NAL: Invalid service"},
    {127, "NAL: Invalid state"},
    {128, "NAL: Invalid address"},
    {129, "NAL: Out of clusters"},
    {193, "DD: Generic failure"},
    {194, "DD: Invalid run-level"},
    {195, "DD: Invalid message class"},
    {196, "DD: Invalid session descriptor"},
    {197, "DD: Session is full"},
    {198, "DD: Session is closed"},
    {200, "DD: Out of bundles"},
    {201, "DD: Invalid player"},
    {202, "DD: Invalid member"},
    {206, "dynamics: Form not in list"},
    {207, "dynamics: Attempt to resize rolling cache"},
    {208, "dynamics: Copy faces too big"},
    {209, "dynamics: Copy vertices too big"},
    {210, "dynamics: No models in lump hierarchy"},
    {211, "dynamics: Face list full"},
    {213, "dynamics: Invalid convex hull"},
    {214, "dynamics: Object has no cache"},
    {215, "dynamics: Unknown spring or damper"},
    {216, "dynamics: Bad read/write data"},
    {281, "Fonts: Bad font data"},
};

// One pointer per code from the first to the last, built once at compile time.
constexpr std::array<const char*, kQvLastErrorCode - kQvFirstErrorCode + 1> BuildTable() {
    std::array<const char*, kQvLastErrorCode - kQvFirstErrorCode + 1> table{};
    // The default goes in first so that unlisted codes never hold null: 1, 15 and 76 to 105 are
    // among those that keep it. Run after the next loop, it would wipe out the listed texts.
    for (const char*& text : table) text = kQvInvalidErrorCodeText;
    // Subtracting the first code shifts -1 to slot 0, 0 to slot 1 and 281 to slot 282. A code
    // listed twice would silently take the later text.
    for (const ErrorText& entry : kQvErrorTexts)
        table[static_cast<std::size_t>(entry.code - kQvFirstErrorCode)] = entry.text;
    return table;
}

// Being constexpr, the table is complete before any code runs, so static initialisers can look up
// texts too.
constexpr auto kQvErrorTable = BuildTable();

}  // namespace

const char* qv_GetErrorString(int code) {
    // Has to come before the subtraction and cast: -2 would give -1, which becomes a huge unsigned
    // index.
    if (code < kQvFirstErrorCode || code > kQvLastErrorCode) return kQvInvalidErrorCodeText;
    // Code 20 reads slot 21, "file not found"; code 15 reads slot 16, which still holds the
    // default.
    return kQvErrorTable[static_cast<std::size_t>(code - kQvFirstErrorCode)];
}

int qv_GetLastErrorCode() { return qv_Error_GetLast(); }

// Reads the last error afresh, so after a separate qv_GetLastErrorCode call it may describe a
// newer failure from another thread. To keep number and text matched, fetch the code once and pass
// it to qv_GetErrorString. Before any failure the code is 0 and the text is "No error reported".
const char* qv_GetLastErrorString() { return qv_GetErrorString(qv_Error_GetLast()); }
