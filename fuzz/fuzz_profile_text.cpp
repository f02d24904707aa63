// Fuzzes the reading of a profile's text as data and its writing: the text (which may come from another
// machine's cloud copy or a hand edit) runs in the closed data state, its "Players" table is read into a
// tree, and the tree is written out. What was written must read back as a tree that writes the same text
// again (names, strings and numbers keep their bytes), and its change checksum must be computed without
// fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/profile/CProfileTree.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileText.h"

namespace {

// The tree the text's "Players" gives; false when the text does not run as data.
bool QvFuzzProfileRead(const std::string& text, QV::CDataObject& root) {
    QV::CLuaDataState state;
    std::string error;
    if (state.Run(text, "=profile", &error) != 0) return false;
    state.ReadGlobalTable("Players", *root.FindNamed("Players", true));
    return true;
}

std::vector<std::string> QvFuzzProfileSeeds() {
    PlayerProfile::CProfileTree tree(256);
    tree.GetPlayerNode().FindNamed("name", true)->SetString("a\"b\\c\r\n\t\x01\xC3\xA9");
    PlayerProfile_AddSkin(tree.GetPlayerNode(), "2 Fast", "end");
    tree.GetSlot(1)->GetTutorial();
    tree.GetSlot(2)->GetMiscTable("career_saves.default.max_level").SetDouble(0.30000000000000004);
    return {
        tree.GetText(),
        "Players = { P = { x = 1/0, y = 0/0, ['a.b'] = { [3] = -0, [1e9] = 2 }, Name = 1, name = 2 } }",
        "Players = { P = { s = string.rep('x', 100), t = { { { { {} } } } } } }",
        "Players = nil while true do end",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzProfileSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::CDataObject root;
    if (!QvFuzzProfileRead(std::string(reinterpret_cast<const char*>(data), size), root)) return 0;
    const std::string written = PlayerProfile_WriteText(root);
    (void)PlayerProfile_FilteredTextCrc(written);
    QV::CDataObject again;
    if (!QvFuzzProfileRead(written, again)) qv_fuzz::Fail("a written profile text does not run as data");
    if (PlayerProfile_WriteText(again) != written) qv_fuzz::Fail("a written profile text reads back differently");
    return 0;
}
