#pragma once
// Dropped on a form, makes Enter move to the next control as Tab does; on a button Enter still
// presses it. It shows nothing at run time.
#include <QObject>
#include <QPointer>

class QWidget;

namespace vrn {

class TvrnEnterAsTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool EnterAsTab READ EnterAsTab WRITE SetEnterAsTab)
public:
    explicit TvrnEnterAsTab(QWidget* AOwner);
    ~TvrnEnterAsTab() override;

    bool EnterAsTab() const { return FEnterAsTab; }
    void SetEnterAsTab(bool value) { FEnterAsTab = value; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FForma;
    bool FEnterAsTab = true;
};

} // namespace vrn
