/*
 * Moves the image references of drawing parts between their slots and the list behind
 * CZorvGFXInterface: taken by name, given back by the entry's own name. A null entry is accepted
 * throughout.
 */
#include "engine/ui/parts/qv_ZorvPartImages.h"

#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

bool qv_ZorvImage_IsReady(const CZorvImageEntry* entry) {
    if (!entry) return false;
    // Loaded once, so all the tests below look at the same image even if the loader stores another
    // meanwhile.
    const qvImage* image = entry->image.load(std::memory_order_acquire);
    return image && image->texture && qv_Image_IsReady(image) &&
           entry->referenceCount.load(std::memory_order_acquire) > 0;
}

void qv_ZorvImage_MarkUsed(CZorvImageEntry* entry) {
    if (entry) entry->usedThisFrame.store(true, std::memory_order_relaxed);
}

void qv_ZorvImageSlot_Release(CZorvImageEntry*& slot) {
    CZorvImageEntry* entry = slot;
    // Emptied before the list is called, so the slot no longer points at an entry being given
    // back.
    slot = nullptr;
    // Once the list is gone its entries are too: there is nothing left to give back.
    if (entry && CZorvGFXInterface::Exists()) CZorvGFXInterface::ReleaseImage(entry->name.c_str());
}

bool qv_ZorvImageSlot_AcquireName(CZorvImageEntry*& slot, const char* name) {
    // A null or empty name acquires nothing, which simply clears the slot.
    CZorvImageEntry* previous = slot;
    slot = nullptr;
    if (name && *name) {
        if (std::strchr(name, '*')) {
            CZorvGFXInterface::AcquireImages(name);
        } else {
            slot = CZorvGFXInterface::AcquireImage(name);
        }
    }
    qv_ZorvImageSlot_Release(previous);
    return slot != nullptr;
}

void qv_ZorvImageSlot_RequestRelease(CZorvImageEntry* slot) {
    if (slot) CZorvGFXInterface::RequestEntryRelease(slot);
}

void qv_ZorvImageSlot_Restore(CZorvImageEntry* slot) {
    if (slot) CZorvGFXInterface::ReloadEntry(slot);
}
