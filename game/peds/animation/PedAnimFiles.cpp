// The ped manager's animation file list and the fitting of an animation to a body form.
#include "game/peds/animation/PedAnimFiles.h"

#include <algorithm>

#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"

namespace {

// The error the fitting gives when the body form has none of its reference bones.
constexpr int kPedAnimLoadMissing = -1;

}  // namespace

// Frees the animations whatever their holder counts say, so a pointer handed out by
// PedAnimFiles_FindOrLoad dangles afterwards; the destructor comes through here too.
void PedAnimFiles::Clear() {
    for (auto& entry : m_entries) qv_Animation_Destroy(entry->animation);
    m_entries.clear();
}

// Compares addresses, not names. Entries sit behind unique_ptr, so the result stays put while the
// list grows and lasts until its entry is erased.
const PedAnimFileEntry* PedAnimFiles::Find(const qvAnimation* animation) const {
    for (const auto& entry : m_entries)
        if (entry->animation == animation) return entry.get();
    return nullptr;
}

bool PedAnimFiles_FindOrLoad(CPedManager& manager, const char* path, const CPedType& type, float speed, std::uint32_t flags,
                             qvAnimation** out) {
    if (!path || !out) return false;
    PedAnimFiles& files = manager.GetAnimationFiles();
    PedAnimFileEntry wanted;
    wanted.bodyForm = type.GetBodyForm();
    wanted.speed = speed;
    wanted.originalSpeed = speed;
    // Just the low 16 bits take part: flags of 0x10002 are stored and matched as 0x0002.
    wanted.flags = static_cast<std::uint16_t>(flags);
    for (auto& entry : files.m_entries) {
        // Matching goes by the entry's present speed. A file loaded at 2 and changed to 3 by
        // PedAnimFiles_SetSpeed is shared with a request for 3, while a request for 2 no longer
        // finds it.
        if (CPedManager::MatchAnimationEntry(wanted, *entry, path)) {
            ++entry->holders;
            *out = entry->animation;
            return true;
        }
    }
    // The entry joins the list once its load has succeeded, so a failure drops it here and leaves
    // the list as it was.
    auto entry = std::make_unique<PedAnimFileEntry>(wanted);
    if (manager.LoadPedAnimation(*entry, path) != 0 || !entry->animation) return false;
    entry->holders = 1;
    *out = entry->animation;
    files.m_entries.push_back(std::move(entry));
    return true;
}

void PedAnimFiles_Release(CPedManager& manager, qvAnimation** holder) {
    if (!holder || !*holder) return;
    auto& entries = manager.GetAnimationFiles().m_entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->animation == *holder; });
    if (it == entries.end()) return;
    *holder = nullptr;
    if (--(*it)->holders > 0) return;
    // The entry's destructor does not free its raw pointer, so the animation must go before the
    // erase loses it.
    qv_Animation_Destroy((*it)->animation);
    entries.erase(it);
}

void PedAnimation_FitRoot(qvAnimation* animation, float speed, std::uint16_t flags) {
    if (!animation) return;
    // The travel lives in the root motion once fitted; a clip without it keeps it in the root track.
    std::vector<qvV3>& keys = animation->HasRootMotion() ? animation->rootMotionPositions : animation->rootTranslations;
    if (!keys.empty()) {
        // Copied by value because the loop starts with the first key itself; a reference would
        // read 0 after that step and leave the other keys unmoved.
        const float x = keys.front().x, z = keys.front().z;
        for (qvV3& key : keys) {
            key.x -= x;
            key.z -= z;
        }
    }
    animation->flags = static_cast<std::uint16_t>(animation->flags | flags);
    PedAnimation_ApplyDrift(animation, speed);
}

// With speed 2 and 4 keys, Z gains 0, 0.5, 1 and 1.5; the step to 2 falls to the next cycle's
// first key. Keys accumulate over calls while rootVelocity is overwritten, so an old drift has to
// come off before another goes on.
void PedAnimation_ApplyDrift(qvAnimation* animation, float speed) {
    if (!animation) return;
    std::vector<qvV3>& keys = animation->HasRootMotion() ? animation->rootMotionPositions : animation->rootTranslations;
    if (speed == 0.0f || keys.empty()) return;
    animation->rootVelocity = {0.0f, 0.0f, speed};
    const float count = static_cast<float>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i].z += speed * static_cast<float>(i) / count;
}

bool PedAnimFiles_SetSpeed(CPedManager& manager, const qvAnimation* animation, float speed) {
    auto& entries = manager.GetAnimationFiles().m_entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->animation == animation; });
    if (it == entries.end() || !(*it)->animation) return false;
    PedAnimFileEntry& entry = **it;
    // Leaves rootVelocity at minus the old speed. A non-zero new speed overwrites it in the next
    // call, but for 0 that call returns early, hence the reset at the end.
    PedAnimation_ApplyDrift(entry.animation, -entry.speed);
    entry.speed = speed;
    PedAnimation_ApplyDrift(entry.animation, speed);
    // A speed of 0 leaves no drift, so the displacement goes too.
    if (speed == 0.0f) entry.animation->rootVelocity = {};
    return true;
}

// ---- The manager's side ------------------------------------------------------------------------------------

int CPedManager::LoadPedAnimation(PedAnimFileEntry& entry, const char* path) {
    // Cleared first, so that each error return leaves the entry without an animation.
    entry.animation = nullptr;
    qvAnimation* animation = qv_Animation_Load(path);
    if (!animation) return kPedAnimLoadMissing;
    // Shared entries are found by the name they were asked for, whatever file it resolved to.
    animation->name = path;
    const CPedBodyForm* form = entry.bodyForm;
    const QV::Model* model = form ? form->GetModel() : nullptr;
    if (model) {
        const auto& names = form->GetSlotNames();
        const auto& offsets = form->GetFrameOffsets();
        const int error = qv_Animation_ExtractRootMotionFromBones(
            animation, model, {0.0f, 0.0f, 1.0f}, names[CPedBodyForm::kTorsoSlots[0]].c_str(),
            names[CPedBodyForm::kTorsoSlots[1]].c_str(), names[CPedBodyForm::kTorsoSlots[2]].c_str(), offsets.data());
        if (error != 0) {
            // The entry does not own the clip yet, so nothing else would free it.
            qv_Animation_Destroy(animation);
            return error;
        }
    }
    // Comes after the extraction because the fitting picks its keys by HasRootMotion().
    PedAnimation_FitRoot(animation, entry.speed, entry.flags);
    entry.animation = animation;
    return 0;
}

// Here entry is the wanted one and other the loaded one. Speeds must be exactly equal, and names
// match regardless of case but not of path spelling: "a/b" and "a\b" differ.
bool CPedManager::MatchAnimationEntry(const PedAnimFileEntry& entry, const PedAnimFileEntry& other, const char* name) {
    if (!other.animation || entry.kind != other.kind || entry.speed != other.speed || entry.bodyForm != other.bodyForm ||
        entry.flags != other.flags || !name)
        return false;
    const std::string& loaded = other.animation->name;
    const std::size_t n = std::char_traits<char>::length(name);
    if (loaded.size() != n) return false;
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(loaded[i])) != std::tolower(static_cast<unsigned char>(name[i]))) return false;
    return true;
}
