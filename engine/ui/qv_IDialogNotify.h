// IDialogNotify: told by a menu stack after each change of its lists (the menu system listens to its
// dialog stack through it).
#pragma once

class IDialogNotify {
public:
    virtual void OnDialogStackChanged() = 0;
    virtual ~IDialogNotify() = default;
};
