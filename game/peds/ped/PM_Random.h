// PM_Random: the ped manager's random generator, the one source of every draw of the pedestrian code
// that must come out alike on every machine of a network race and in every action replay.
//
// It is the engine's generator made a recorded object: it registers in the engine's list of recorded
// objects when it is made and takes itself out when it goes, so the recording and rollback machinery
// knows it. In a network race the seed it had at each mechanics time is kept for 120 steps, and
// GetSeedAt answers it for a past time.
//
// Seeding: SetSeed fixes both the seed and the base. At the end of every simulation step Reseed turns the
// base and the mechanics time into the next step's seed (FNV-1a from 0x050C5D1F over the four bytes of
// base + offset, least significant first, then the four bytes of the time), so every step draws from a
// seed that depends on the base and the time alone.
//
// Threads: seeded and reseeded on the race-update thread. The peds' draws (Step) come from the jobs that
// step the peds' bodies side by side, so each draw holds the generator's lock: a draw never tears the
// state, though which ped gets which number then follows the jobs' order.
#pragma once

#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/pedtypes/IPedRandom.h"

#include <cstdint>
#include <map>

class PM_Random : public QV::IRecordedObject, public QV::Random, public IPedRandom {
public:
    static constexpr int kRecordId = 32;
    // How many mechanics steps of seed history a network race keeps.
    static constexpr std::int32_t kHistorySteps = 120;

    // Seeds itself as every engine generator does, base 0, history empty; registers as a recorded object.
    PM_Random();
    // Takes itself out of the recorded-object list (nothing when it is not in it).
    ~PM_Random() override;
    PM_Random(const PM_Random&) = delete;
    PM_Random& operator=(const PM_Random&) = delete;

    // ---- Recorded object ----
    // The generator's state travels as its seed history, which the manager fills itself.
    void StoreState(std::int32_t) override {}
    void RestoreState(std::int32_t) override {}
    // It takes no part in the machines' check values.
    std::uint32_t GetCheckValue(std::int32_t) override { return 0; }
    void ReportMismatch(int, std::int32_t) override {}
    int GetCheckBits() override { return 32; }
    int GetRecordId() const { return kRecordId; }
    // The seed stored under exactly that time; 0 when there is none (indistinguishable from a stored 0).
    std::int32_t GetSeedAt(std::int32_t time) const;
    // Set or clear bit (n AND 31) of the engine's global record mask.
    void SetRecordFlag(int n);
    void ClearRecordFlag(int n);

    // ---- Seeding ----
    // seed = base = value.
    void SetSeed(std::uint32_t value);
    // seed = FNV-1a(base + offset, mechanics time) (see above).
    void Reseed(std::uint32_t offset);
    // The seed Reseed makes from a base, an offset and a time.
    static std::uint32_t SeedFor(std::uint32_t base, std::uint32_t offset, std::int32_t time);
    // Drops the history older than time - 120 steps (of the mechanics step length), then history[time] =
    // seed.
    void StoreSeed(std::int32_t time, std::int32_t seed);
    // In a network race: StoreSeed(now, current seed). Outside one: nothing.
    void RecordSeed();

    std::uint32_t GetBase() const { return m_base; }
    const std::map<std::int32_t, std::int32_t>& GetHistory() const { return m_history; }

    // ---- Draws ----
    std::uint32_t Step() override {
        qvLockGuard<qvMutex> hold(m_drawLock);
        return Next();
    }
    // QV::Random::GetFloat's draw between min and max, under the same lock.
    float Between(float min, float max) {
        qvLockGuard<qvMutex> hold(m_drawLock);
        return QV::Random::GetFloat(this, min, max);
    }

private:
    qvMutex m_drawLock;
    std::uint32_t m_base = 0;
    std::map<std::int32_t, std::int32_t> m_history;
};
