/*
 * Fills a content section with the candidate folders that suit the current display. One pass over
 * the candidates appends density matches at once and sets height and default entries aside,
 * because the winning height is known only after the last candidate. Both groups are appended
 * afterwards, and asset and layout folders go through the same steps.
 */
#include "engine/ui/qv_ZorvFolderMacros.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

namespace {

// The last component of a folder path (after the last "\" or "/").
const char* LastComponent(const char* path) {
    const char* last = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/') last = at + 1;
    return last;
}

}  // namespace

void RefreshFolderMacro(const char* target, const char* source, const CZorvDisplayInfo& display) {
    // A section is a few kilobytes: kept off the stack.
    auto candidates = std::make_unique<QV::SectionList::Section>();
    // Looked up before the target is removed, so a missing source leaves the old target as it was.
    if (!qv_Content_FindSection(source, candidates.get())) return;
    qv_Content_RemoveSection(target);
    qv_Content_GetOrAddSection(target);

    const char* density = display.GetDensityClass();
    // Signed and 64 bits wide, so the subtraction below can go negative instead of wrapping.
    const auto visible = static_cast<std::int64_t>(static_cast<std::int32_t>(display.GetVisibleHeight()));
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t best = 0;
    std::uint32_t nearest = kNone;
    std::uint32_t smallest = kNone;
    // These pointers point into the candidates copy, which lives until the function returns.
    std::vector<std::pair<std::uint32_t, const QV::SectionList::Entry*>> heights;
    std::vector<const QV::SectionList::Entry*> defaults;
    for (std::uint32_t i = 0; i < candidates->count; ++i) {
        const QV::SectionList::Entry& entry = candidates->entries[i];
        const char* key = LastComponent(entry.path);
        if (strcasecmp(entry.name, "resolution") == 0 && key[0] == 'h') {
            const auto height = static_cast<std::uint32_t>(std::atoi(key + 1));
            const std::int64_t below = visible - height;  // negative: the candidate is taller than the screen
            // With 1000 visible lines, h720 leaves 280 and becomes best, h960 leaves 40 and
            // replaces it, and h1080 gives -80 and is passed over.
            if (below >= 0 && static_cast<std::uint32_t>(below) < nearest) {
                nearest = static_cast<std::uint32_t>(below);
                best = height;
            }
            if (height < smallest) smallest = height;
            heights.emplace_back(height, &entry);
        } else if (strcasecmp(entry.name, "ppi") == 0 && strcasecmp(key, density) == 0) {
            qv_Content_AddSectionRecord(target, entry);
        } else if (strcasecmp(entry.name, "default") == 0) {
            defaults.push_back(&entry);
        }
    }
    if (candidates->count == 0) {
        best = kNone;
    } else if (best == 0) {
        // No candidate fitted: on a 600-line screen, h720 and h1080 leave best at 0 and h720 is
        // taken.
        best = smallest;
    }
    for (const auto& [height, entry] : heights)
        if (height == best) qv_Content_AddSectionRecord(target, *entry);
    // Every entry appended takes the next sequence number, so the target keeps this order.
    for (const QV::SectionList::Entry* entry : defaults) qv_Content_AddSectionRecord(target, *entry);
}

void RefreshFolderMacros(const CZorvDisplayInfo& display) {
    RefreshFolderMacro(kQvZorvAssetFolders, kQvZorvAssetSource, display);
    RefreshFolderMacro(kQvZorvLayoutFolders, kQvZorvLayoutSource, display);
}
