// CPrimStats: the scene inspector behind the diagnostics object's "samplePrimStats", "getPrimStats" and
// "updatePrimStats". A sample walks the game graphics' whole scene and records one line per lump (its
// place in the hierarchy, owner, model counts and size); a tool pulls the lines in chunks of 1024 and picks
// one lump by its identity, which the game then marks with a highlight box.
//
// Identities are numbers given out per sample (1, 2, ... in walk order; 0 is "no parent"), so they fit
// the 32 bits a tool reads and never name a lump of another sample.
//
// Threads: the caller's (the diagnostics script interface and the race), one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/lump/qv_Lump.h"

class CGameCameraGrip;

namespace QV {
class Material;
}  // namespace QV

// A lump destroyed while sampled (the level unloading) leaves its record without a lump, so selecting it
// selects nothing; the marker is taken off a selected lump that goes, and survives it.
class CPrimStats : private QV::LumpLifeCycleListener {
public:
    static constexpr std::size_t kChunkRecords = 1024;
    // A chunk's text stops short of this, ending before the record that would not fit.
    static constexpr std::size_t kChunkBytes = 1u << 20;
    static constexpr std::size_t kPathChars = 255;

    struct Record {
        QV::Lump* lump = nullptr;
        std::uint32_t identity = 0;
        std::uint32_t parentIdentity = 0;
        const char* ownerName = "NONE";
        std::string path;  // the names from the root down, each followed by "\"
        std::string name;
        std::uint32_t counts[3] = {};  // the model's vertices, triangles and parts
        std::uint32_t textureBytes = 0;
        std::uint32_t textureCountSum = 0;
        float radius = 0.0f;
    };

    CPrimStats();
    ~CPrimStats();
    CPrimStats(const CPrimStats&) = delete;
    CPrimStats& operator=(const CPrimStats&) = delete;

    // Records the scene under root (null: the game graphics' scene root); the chunks start again.
    void Sample(QV::Lump* root = nullptr);
    // The next chunk of up to 1024 records, each "%d,%d,%s,%s,%s,%d,%d,%d,%d,%d,%.2f*"; empty once all
    // were fetched.
    std::string GetChunk();
    // Selects the record of the identity (none matches: no selection) and applies the highlight.
    void Select(std::uint32_t identity);
    void SetHighlight(bool on) { m_highlight = on; }
    void SetFocus(bool on) { m_focus = on; }
    // Where the focus switch finds the camera holder of the race's first player (none: the camera stays).
    void SetCameraSource(std::function<CGameCameraGrip*()> source) { m_camera = std::move(source); }

    const std::vector<Record>& GetRecords() const { return m_records; }
    std::size_t GetRecordCount() const { return m_records.size(); }
    QV::Lump* GetSelected() const { return m_selected; }
    QV::Lump* GetMarker() const { return m_marker; }

private:
    void Append(QV::Lump* lump, std::uint32_t parentIdentity);
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override;

    std::vector<Record> m_records;
    std::unordered_map<const QV::Lump*, std::size_t> m_recordOf;
    QV::Lump* m_selected = nullptr;
    QV::Lump* m_marker = nullptr;
    QV::Material* m_material = nullptr;
    bool m_highlight = true;
    bool m_focus = true;
    std::size_t m_cursor = 0;
    std::function<CGameCameraGrip*()> m_camera;
};
