// The ped manager's list of loaded animation files: each file fitted to a body form at a speed with the
// list's flags, shared by every ped type of that body form, speed and flags.
//
// Entries are counted: a load adds a holder, a release takes one away, and the animation is freed with its
// last holder, so that a type going away never takes an animation another type still plays.
//
// Threads: the thread that builds the ped types.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CPedBodyForm;
class CPedManager;
class CPedType;
struct qvAnimation;

struct PedAnimFileEntry {
    std::int32_t kind = 1;                   // a loaded animation file
    const CPedBodyForm* bodyForm = nullptr;  // the body form of the type that loaded it
    float speed = 0.0f;          // the drift now in the animation (the ped tool may change it)
    float originalSpeed = 0.0f;  // the speed it was loaded with
    std::uint16_t flags = 0;
    qvAnimation* animation = nullptr;  // owned
    std::int32_t holders = 0;
};

class PedAnimFiles {
public:
    PedAnimFiles() = default;
    ~PedAnimFiles() { Clear(); }
    PedAnimFiles(const PedAnimFiles&) = delete;
    PedAnimFiles& operator=(const PedAnimFiles&) = delete;

    // Frees every animation and forgets every entry.
    void Clear();
    std::size_t Size() const { return m_entries.size(); }
    const PedAnimFileEntry* Find(const qvAnimation* animation) const;

    std::vector<std::unique_ptr<PedAnimFileEntry>> m_entries;
};

// The animation file at path for the type at the speed and flags: an entry's that matches (one holder more),
// else one loaded and fitted now and entered with one holder. False, *out untouched, when it cannot load.
bool PedAnimFiles_FindOrLoad(CPedManager& manager, const char* path, const CPedType& type, float speed, std::uint32_t flags,
                             qvAnimation** out);
// One holder less for the entry of *holder, freed with the last; *holder is cleared. An animation no entry
// holds changes nothing.
void PedAnimFiles_Release(CPedManager& manager, qvAnimation** holder);

// After fitting: the root keys moved so that the first has X = Z = 0 (Y kept), the flags ORed in, and with
// a speed the drift below.
void PedAnimation_FitRoot(qvAnimation* animation, float speed, std::uint16_t flags);
// The drift of a speed: the root displacement (0, 0, speed) and key i of the root keys moved by
// (0, 0, speed) x i / keys, so that the root advances by the speed over one cycle. Nothing for speed 0.
void PedAnimation_ApplyDrift(qvAnimation* animation, float speed);
// The entry holding the animation drifts at the new speed: its current drift is taken off (applied with
// the negated speed), then the new one applied; every type sharing the file sees the change. False when no
// entry holds the animation.
bool PedAnimFiles_SetSpeed(CPedManager& manager, const qvAnimation* animation, float speed);
