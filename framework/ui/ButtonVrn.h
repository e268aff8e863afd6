/*
 * Adds two context-menu switches and a help number to QPushButton and exposes them as Qt
 * properties, so they can also be read and set by name.
 */
#pragma once
// The framework's button: its default size, and the help menu as its context menu.
#include <QPushButton>

namespace vrn {

class TvrnButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool PopupMenuStd READ PopupMenuStd WRITE SetPopupMenuStd)
    Q_PROPERTY(bool PopupMenuCtx READ PopupMenuCtx WRITE SetPopupMenuCtx)
    Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
public:
    explicit TvrnButton(QWidget* AOwner = nullptr);

    bool PopupMenuStd() const { return FPopupMenuStd; }
    // Only stores the flag: no signal is emitted and nothing is repainted, as with the other two
    // setters.
    void SetPopupMenuStd(bool value) { FPopupMenuStd = value; }
    bool PopupMenuCtx() const { return FPopupMenuCtx; }
    void SetPopupMenuCtx(bool value) { FPopupMenuCtx = value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int value) { FHelpContext = value; }

private:
    bool FPopupMenuStd = true;
    bool FPopupMenuCtx = true;
    int FHelpContext = 0;
};

} // namespace vrn
