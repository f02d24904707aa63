// CDefaultDebrisItem: the debris manager's item for pieces whose maker brings none, the parts torn off
// vehicles among them. Its key is the piece's lump (a QV::Lump*): releasing the piece takes the lump out
// of the scene, a rewind parks it back under the dynamics' pool root, and its position is the lump's world
// position. It may always go and has nothing to describe for the replay beyond the removal itself. It
// also keeps the objects its pieces' makers hand it (Adopt) and deletes them when it goes.
//
// Threads: the game-update thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/rules/IDebrisItem.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace QV {
class Lump;
}

// An object a piece's maker hands to the default item to keep, because nothing else outlives the piece
// to delete it (the item lives as long as the race's debris manager).
class CDebrisAdopted {
public:
    virtual ~CDebrisAdopted() = default;
};

class CDefaultDebrisItem final : public IDebrisItem {
public:
    CDefaultDebrisItem() = default;
    // Deletes every adopted object, in the order they were adopted.
    ~CDefaultDebrisItem() override;

    // Keeps the object until the item goes; null is ignored.
    void Adopt(std::unique_ptr<CDebrisAdopted> object);
    std::size_t GetAdoptedCount() const { return m_adopted.size(); }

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
    std::vector<std::unique_ptr<CDebrisAdopted>> m_adopted;
};
