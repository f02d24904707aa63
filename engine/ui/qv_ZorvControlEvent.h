// CZorvControlEvent: the notice the menu system hands down the menu tree when a property container
// changed: the container and its watch kind (QV_PROPERTY_WATCH_NORMAL for the menu system's own
// containers, QV_PROPERTY_WATCH_NETWORK for a networked property set's).
#pragma once

#include <cstdint>

class CZorvProperties;

struct CZorvControlEvent {
    std::int32_t kind = 0;
    CZorvProperties* properties = nullptr;
};
