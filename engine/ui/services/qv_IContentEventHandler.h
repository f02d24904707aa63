// IContentEventHandler: what menus and items implement to hear the events their parts raise ("resize",
// and the part kinds' own, such as "image_load").
#pragma once

class CZorvMenuItemPart;

class IContentEventHandler {
public:
    // The part that raised the event, the event's name and its detail text (may be empty).
    virtual void OnContentEvent(CZorvMenuItemPart* part, const char* name, const char* detail) = 0;
    virtual ~IContentEventHandler() = default;
};
