#pragma once
// Keeps the meaning-bearing backgrounds of the framework's edit boxes (white when editable,
// button-face grey when disabled or not editable) whatever the application's style or palette
// does to them. Registration runs once per process when the application object is created; the
// edit boxes call it as well, so that a program that has them always has it.
#include <QObject>

class QWidget;

namespace vrn {

void RegisterStyleHookColors();

// Watches one control and gives it back its colour after every change of style, palette,
// enabled state or properties.
class TvrnEditStyleHookColor : public QObject {
    Q_OBJECT
public:
    explicit TvrnEditStyleHookColor(QWidget* AControl);
    // Enabled: white, or grey when the control publishes NoEditable set; disabled: grey.
    void AplicaColor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FControl;
};

// The hook watching a control, when it has one.
TvrnEditStyleHookColor* StyleHookDe(const QWidget* control);

} // namespace vrn
