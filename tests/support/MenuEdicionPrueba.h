#pragma once
// Chooses an item of the framework's edit menu on a control as a user does: a right click on the
// control, then a click on the item. Both go through the windows, so the platform itself makes
// the context-menu request and moves the focus to the menu and back, as on a real screen.
#include "PopupMenuVrn.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vrntest {

inline void EligeDelMenuEdicion(QWidget* control, QAction* (vrn::TvrnEditPopupMenu::*item)() const) {
    QWidget* ventana = control->window();
    QTest::mouseClick(ventana->windowHandle(), Qt::RightButton, {},
                      control->mapTo(ventana, QPoint(5, control->height() / 2)));
    QApplication::processEvents();
    auto* menu = qobject_cast<vrn::TvrnEditPopupMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the edit menu did not open";
    QAction* a = (menu->*item)();
    ASSERT_TRUE(a->isEnabled()) << a->text().toStdString();
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QApplication::processEvents();
    ASSERT_FALSE(menu->isVisible()) << "the edit menu stayed open";
}

} // namespace vrntest
