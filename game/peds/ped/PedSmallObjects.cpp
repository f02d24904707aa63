#include "game/peds/ped/PedSmallObjects.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/pedtypes/CPedSpawnSpec.h"

void PedReplacementUidDelegate::Assign(QV::Lump* broken, QV::Lump* replacement) {
    if (!broken || broken->uid == 0 || !replacement) return;
    std::uint32_t next = broken->uid | kReplacementBit;
    // Depth first without recursion: children first, then the next sibling, climbing back through the
    // parents but never above the replacement root.
    QV::Lump* lump = replacement;
    while (lump) {
        // A lump with a pool entry takes an identifier, as the engine's own numbering has it.
        if (lump->poolIndex != 0) lump->uid = next++;
        if (lump->firstChild) {
            lump = lump->firstChild;
            continue;
        }
        while (lump && lump != replacement && !lump->nextSibling) lump = lump->parent;
        if (!lump || lump == replacement) break;
        lump = lump->nextSibling;
    }
}

PedReplacementUidDelegate& PedReplacementUidDelegate::Instance() {
    static PedReplacementUidDelegate instance;
    return instance;
}

PedSpawnSpecScript::PedSpawnSpecScript() : m_runner("CPedSpawnSpec") {}

int PedSpawnSpecScript::Run(const std::u16string& text, CPedSpawnSpec* spec) {
    if (text.empty()) return -1;
    m_text = qv_WStringToString(text);
    return m_runner.RunText(m_text, spec);
}
