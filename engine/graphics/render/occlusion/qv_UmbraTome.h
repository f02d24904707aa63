// The occlusion tome record: the resolved path of the level's tome and the occlusion kit's handle made
// from its bytes; loading, releasing, the description written to the visibility trace, and the object
// keys that tie the level's static lumps to the tome's objects.
//
// The tome is found as "[UMBRA_TOME]\$TOME_SET$" under "#DATA" (extension "tome"). A tome the kit does
// not accept (any status but 0) is described, released and reported as 60: the record then holds no
// handle, and the capture set-up falls back to the frustum filter.
//
// Object keys: the 32-bit FNV-1 hash of the text "%s_%s_%d_%.1f%.1f%.1f_..." of the lump's name, its
// object's name, a duplicate counter (42 for the first lump with that text, 43, 44 ... in tree order)
// and the twelve values of its world matrix (values below 1.1920929e-7 in magnitude written as 0). The
// tome writer uses the same routine, so keys match by construction.
//
// Threads: a record is loaded and released on the main thread; the trace may be written from any thread.
#pragma once

#include <cstdint>
#include <string>

struct qvOccTome;

namespace QV {

class Lump;

inline constexpr int kQvTomeNotFound = 20;
inline constexpr int kQvTomeNoHandle = 30;
inline constexpr int kQvTomeBadFormat = 60;
inline constexpr const char* kQvTomePath = "[UMBRA_TOME]\\$TOME_SET$";
inline constexpr int kQvObjectKeyFirstInstance = 42;
// The longest key text (longer texts are cut).
inline constexpr std::size_t kQvObjectKeyTextChars = 1023;

struct UmbraTome {
    std::string path;
    qvOccTome* handle = nullptr;

    // Finds, reads and hands the tome to the kit: 0, 20 not found (or unreadable), 60 refused by the kit.
    static int Load(const char* path, UmbraTome* tome);
    // 30 without a handle, else the handle is freed and 0.
    static int Release(UmbraTome* tome);
    // The description lines, to the visibility trace.
    static void Describe(const UmbraTome& tome);
};

// The diagnostic text of a kit status (empty for an unknown one).
const char* qv_UmbraTome_StatusText(int status);

// The key text of a lump with a duplicate counter, and its key.
std::string qv_Occlusion_ObjectKeyText(const Lump* lump, int instance);
std::uint32_t qv_Occlusion_ObjectKey(const Lump* lump, int instance);
// FNV-1 of a text (offset basis 0x811c9dc5, prime 16777619, multiply then XOR).
std::uint32_t qv_Occlusion_HashKeyText(const char* text);

}  // namespace QV

// The visibility trace: each line formatted into at most 511 characters and passed to the sink, when one
// is installed (tests), else discarded.
void qv_VisibilityTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
using qvVisibilityTraceSink = void (*)(const char* line, void* user);
void qv_VisibilityTrace_SetSink(qvVisibilityTraceSink sink, void* user);
