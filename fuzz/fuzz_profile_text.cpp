// Fuzzes the reading of a stored profile and the writing of its tree: the input is a profile file as the
// local folder holds it (which may be a hand edit, or another machine's cloud copy), its line ends folded,
// its digest line split off and checked, and its text applied to a profile as data whatever its digest
// (in the state without libraries, read whole or refused). A profile that took the text writes a text that must load again into
// a profile that writes the same text (names, strings and numbers keep their bytes), and its change
// checksum and digest must be computed without fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CProfileTree.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileFile.h"
#include "game/profile/PlayerProfileText.h"

namespace {

// The profile of id 256: the one a fresh start makes, "PK10B30R600".
constexpr std::int32_t kQvFuzzProfileId = 256;

std::string QvFuzzStored(const std::string& text) { return PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(text)); }

std::vector<std::string> QvFuzzProfileSeeds() {
    PlayerProfile::CProfileTree tree(kQvFuzzProfileId);
    tree.GetPlayerNode().FindNamed("name", true)->SetString("a\"b\\c\r\n\t\x01\xC3\xA9");
    PlayerProfile_AddSkin(tree.GetPlayerNode(), "2 Fast", "end");
    tree.GetSlot(1)->GetTutorial();
    tree.GetSlot(2)->GetMiscTable("career_saves.default.max_level").SetDouble(0.30000000000000004);
    return {
        QvFuzzStored(tree.GetText()),
        QvFuzzStored("Players = { PK10B30R600 = { x = 1/0, y = 0/0, ['a.b'] = { [3] = -0, [1e9] = 2 }, Name = 1, name = 2 } }"),
        QvFuzzStored("Players = { PK10B30R600 = { Slot_1 = { stats = { k = 1 }, interactive_tutorial = "
                     "{ next_sequence_lesson = 19 } }, active_slot = 9 } }"),
        QvFuzzStored("local t = {} t.t = t Players = { PK10B30R600 = t }"),
        QvFuzzStored("Players = nil while true do end"),
        "--0000000\nPlayers = {}",
        "Players = { PK10B30R600 = { name = 'no digest line' } }",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzProfileSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string stored = PlayerProfile_FromLocalLineEnds(std::string(reinterpret_cast<const char*>(data), size));
    std::string text;
    const bool digestValid = PlayerProfile_SplitStoredText(stored, text);
    const bool digestLine = stored.starts_with("--") && stored.find('\n') == 2 + kPlayerProfileDigestLength;
    if (digestValid != (digestLine && PlayerProfile_FileDigest(text) == stored.substr(2, kPlayerProfileDigestLength)))
        qv_fuzz::Fail("a digest line checks differently from the digest of its text");
    PlayerProfile::CPDManager manager;
    PlayerProfile::CProfile profile(kQvFuzzProfileId, manager);
    // The digest is a checksum anyone can recompute, no guard: the text is read as if it matched.
    if (!profile.ApplyStoredData(text, true)) return 0;
    const std::string written = profile.GetTree().GetText();
    if (profile.GetActiveSlotIndex() < 1 || profile.GetActiveSlotIndex() > PlayerProfile::CSaveSlot::kSlotCount)
        qv_fuzz::Fail("a loaded profile has no valid active slot");
    std::string again;
    if (!PlayerProfile_SplitStoredText(PlayerProfile_MakeStoredText(written), again) || again != written)
        qv_fuzz::Fail("a written profile's digest line does not check");
    PlayerProfile::CProfile reread(kQvFuzzProfileId, manager);
    if (!reread.ApplyStoredData(written, true)) qv_fuzz::Fail("a written profile text does not load as data");
    if (reread.GetTree().GetText() != written) qv_fuzz::Fail("a written profile text reads back differently");
    // What was written is what the profile now holds: it does not count as a change.
    if (reread.GetChangeChecksum() != PlayerProfile_FilteredTextCrc(written))
        qv_fuzz::Fail("a reloaded profile's change checksum is not its text's");
    return 0;
}
