// IPropertyChangeListener: what game code implements to hear about changed menu properties.
//
// The menu system tells every registered listener of each changed property of its game-wide container,
// once per change, from its post-update pass (CZorv::DispatchPropertyChanges). A listener may write other
// properties; those are reported in a further pass of the same dispatch.
#pragma once

class CZorvProperty;

class IPropertyChangeListener {
public:
    virtual ~IPropertyChangeListener() = default;
    virtual void OnPropertyChanged(CZorvProperty* property) = 0;
};
