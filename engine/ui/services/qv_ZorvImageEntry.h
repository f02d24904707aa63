// CZorvImageEntry: one image of the menu image list, shared by every part that shows it.
//
// Its count is changed atomically and never goes below 0. The load's completion writes the size, the image,
// the status and the flags on the loader's thread while the menu thread reads them: every field is atomic,
// and the image is published after its size. An entry that goes hands its image to the postponed release
// queue; no graphics resource is freed under the list's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct qvImage;

struct CZorvImageEntry {
    CZorvImageEntry() = default;
    explicit CZorvImageEntry(std::string key) : name(std::move(key)) {}
    CZorvImageEntry(const CZorvImageEntry&) = delete;
    CZorvImageEntry& operator=(const CZorvImageEntry&) = delete;
    ~CZorvImageEntry();

    std::string name;  // the acquired name without its extension, in upper case
    std::atomic<std::int32_t> referenceCount{0};
    std::atomic<std::int32_t> width{0};
    std::atomic<std::int32_t> height{0};
    std::atomic<qvImage*> image{nullptr};
    std::atomic<bool> releaseRequested{false};
    std::atomic<bool> released{false};
    std::atomic<bool> loadFailed{false};
    std::atomic<bool> usedThisFrame{false};
    std::atomic<bool> keep{false};
    std::atomic<std::int32_t> loadStatus{0};  // AsyncStatus of the last load

    bool IsLoading() const;
    // Drops one reference, stopping at 0 (holders call it and then forget the entry).
    void DropReference();
};
