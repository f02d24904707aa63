// CBreakable: the game's breakable accessories. A body hit hard enough is replaced by one of several
// replacement accessories, chosen by the direction of the hit, with a break sound, the replacement's
// particle effects started on request and its lighter pieces handed to the race's debris manager; through
// IDebrisItem those pieces are later parked below the level or brought back by a rewind.
//
// Description lines (lower-cased before reading):
//   replace <type>        a non-directional replacement (list 0)
//   replace <s><a> <type> a replacement for a hit along sign s ('+' or '-') of axis a ('x', 'y', 'z')
//   sound <name>          the break sound ("default_break")
//   trigger_particles, prioritise_object_forces    switches, by presence
// Every other line goes on to the engine's replace behaviour (break impulse, explode force, ...).
//
// Lists: 0 non-directional, 1 +x, 2 -x, 3 +y, 4 -y, 5 +z, 6 -z. A hit pushing the body along +X came from
// the minus-x side, so it takes list 2. With no non-directional list and a directional list empty, a hit
// along an axis without replacements does not break the body at all.
//
// The engine asks ShouldBreak and then calls Break with no contact rows; the forces of the last positive
// answer for the lump are kept for that Break, so the directional choice sees the hit that broke it.
//
// Ownership: the replacement types are counted references; the debris pieces adopted from the debris
// manager are owned and deleted with the breakable. One breakable serves every body of its type.
//
// Threads: created on the loading thread; everything else on the dynamics step of the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/core/rules/IDebrisItem.h"

class qvDynAccessoryType;
class qvIDynAccessoryActivation;

// Initialise's answer when a replacement type could not be loaded (the other lines still apply).
inline constexpr int kQvBreakableMissingReplacement = 299;
// The number of replacement lists: one non-directional and one per signed axis.
inline constexpr int kQvBreakableListCount = 7;
// Direction flags: which kinds of "replace" line were read.
inline constexpr std::uint32_t kQvBreakableLineX = 0x1;
inline constexpr std::uint32_t kQvBreakableLineY = 0x2;
inline constexpr std::uint32_t kQvBreakableLineZ = 0x4;
inline constexpr std::uint32_t kQvBreakableLineAny = 0x8;

class CBreakable final : public qvDynBreakableReplace, public IDebrisItem {
public:
    // The class-factory names the race registers it under.
    static constexpr const char* kClassName = "Breakable";
    static constexpr const char* kParticleClassName = "BreakableReplaceParticleMunge";
    static constexpr const char* kDefaultSound = "default_break";
    // How far a disposed piece is moved below the level.
    static constexpr float kDisposeDrop = 900000.0f;

    // The two force vectors of a hit: what other objects pushed, and everything together.
    struct BreakForces {
        qvV3 object{};
        qvV3 total{};
    };
    // Type -> count, as the level sizes its pools.
    using TypeCounts = std::unordered_map<qvDynAccessoryType*, int>;

    // The activation becomes every replacement type's (null: the engine's default).
    explicit CBreakable(qvIDynAccessoryActivation* activation = nullptr);
    ~CBreakable() override;

    // Reads the description (a qvDynCreationParameters); 299 when a replacement failed to load.
    int Initialise(void* parameters) override;
    bool ShouldBreak(QV::Lump* lump, float force, void* rows, int row_count, float* ratio) override;
    // Breaks with the forces kept from the lump's last ShouldBreak (none: no report).
    void Break(QV::Lump* lump, void* rows) override;
    // The break itself, with the hit's forces or without a report (an expiring managed instance).
    // The replacement the lump broke into, or null when it only disappeared.
    QV::Lump* BreakWith(QV::Lump* lump, const BreakForces* report);
    // Deletes every adopted debris piece.
    void ClearDebris();
    // Whether the breakable leaves dynamic pieces behind (true without replacements).
    bool HasDynamicPieces() const;
    // A type without a custom type gets the standard accessory behaviour.
    static void PrepareReplacementType(qvDynAccessoryType* type);
    // Enters every replacement type (and, on a second sighting, its own breakable's types) into the counts.
    void CollectReplacementTypes(TypeCounts& counts) const;

    // ---- IDebrisItem: the debris manager's handling of the pieces ----
    void Release(DebrisKey key) override;  // adopts the piece
    bool MayRemove(DebrisKey key) override;
    void Restore(DebrisKey key) override;
    const float* GetPosition(DebrisKey key) override;
    bool Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) override;
    void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) override;
    void ReplayBackwards(DebrisKey key) override;

    // The class counts references through its engine base.
    using qvDynBreakableDisappear::Release;

    // ---- Queries ----
    qvIDynAccessoryActivation* GetActivation() const { return m_activation; }
    const std::vector<qvDynAccessoryType*>& GetList(int index) const {
        QV_ASSERT(index >= 0 && index < kQvBreakableListCount);
        return m_lists[static_cast<std::size_t>(index)];
    }
    bool TriggersParticles() const { return m_triggerParticles; }
    bool PrioritisesObjectForces() const { return m_prioritiseObjectForces; }
    bool ChecksDirection() const { return m_checkDirection; }
    const std::string& GetSound() const { return m_sound; }
    std::uint32_t GetDirectionFlags() const { return m_directionFlags; }
    QV::Lump* GetBreakParent() const { return m_breakParent; }
    const std::vector<QV::Lump*>& GetDebris() const { return m_debris; }
    // The pass-through text the engine behaviour was given.
    const std::string& GetPassThroughText() const { return m_passThrough; }
    // The list a hit with these forces picks while ShouldBreak decides (the dominant axis of the object
    // force, or of the total one when object forces are weak and prioritised).
    int ChooseDirectionalList(const BreakForces& forces) const;
    // The list Break takes: with a report as ChooseDirectionalList over the flagged axes, falling back to
    // list 0; without one the first non-empty list.
    int ChooseBreakList(const BreakForces* report) const;

private:
    bool ReadReplaceLine(const std::vector<std::string>& tokens, void* context);
    void CollectInto(TypeCounts& counts, std::unordered_set<const CBreakable*>& active) const;
    void FileDebris(QV::Lump* broken, QV::Lump* replacement);
    static qvDynAccessoryType* PickFrom(const std::vector<qvDynAccessoryType*>& list);

    qvIDynAccessoryActivation* m_activation;
    std::array<std::vector<qvDynAccessoryType*>, kQvBreakableListCount> m_lists;  // counted references
    bool m_triggerParticles = false;
    bool m_prioritiseObjectForces = false;
    bool m_checkDirection = false;
    std::string m_sound = kDefaultSound;
    std::uint32_t m_directionFlags = 0;
    QV::Lump* m_breakParent = nullptr;       // borrowed: the parent of the last broken lump
    std::vector<QV::Lump*> m_debris;         // owned
    // Let-go pieces a replay played back to before their removal: under the level's tree, the tree's to
    // delete until the replay takes them out again (compared by address only).
    std::unordered_set<const QV::Lump*> m_lent;
    std::string m_passThrough;
    bool m_loadFailed = false;
    std::unordered_map<const QV::Lump*, BreakForces> m_lastForces;
};
