// CDefaultDebrisItem: the debris manager's item for pieces whose maker brings none, the parts torn off
// vehicles among them. Its key is the piece's lump (a QV::Lump*): releasing the piece takes the lump out
// of the scene, a rewind parks it back under the dynamics' pool root, and its position is the lump's world
// position. It may always go and has nothing to describe for the replay beyond the removal itself.
//
// Threads: the game-update thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/rules/IDebrisItem.h"

namespace QV {
class Lump;
}

class CDefaultDebrisItem final : public IDebrisItem {
public:
    CDefaultDebrisItem() = default;
    ~CDefaultDebrisItem() override = default;

    static DebrisKey KeyOf(QV::Lump* lump) { return reinterpret_cast<DebrisKey>(lump); }
    static QV::Lump* LumpOf(DebrisKey key) { return reinterpret_cast<QV::Lump*>(key); }

    void Release(DebrisKey key) override;
    bool MayRemove(DebrisKey /*key*/) override { return true; }
    void Restore(DebrisKey key) override;
    const float* GetPosition(DebrisKey key) override;
    bool Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) override;
    void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) override;
    void ReplayBackwards(DebrisKey key) override;

private:
    qvM34 m_world{};  // the last position asked for
};
