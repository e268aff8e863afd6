// The style hook keeps the edit boxes' meaning-bearing backgrounds through enabled changes, their
// own colour rule, a new style and a palette set from outside.
#include "EditVrn.h"
#include "RegisterStyleHookColorsVrn.h"

#include "CapturaPantalla.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace vrn;

namespace {
QColor Color(const QWidget& w, QPalette::ColorRole rol) {
    return w.style()->standardPalette().color(QPalette::Active, rol);
}
} // namespace

TEST(RegisterStyleHookColors, NonEditableKeepsTheGreyWhileEnabled) {
    QWidget ventana;
    auto* l = new QVBoxLayout(&ventana);
    auto* edit = new TvrnEdit(&ventana);
    auto* normal = new TvrnEdit(&ventana);
    auto* ajeno = new QLineEdit(&ventana);
    l->addWidget(edit);
    l->addWidget(normal);
    l->addWidget(ajeno);
    edit->setText("no editable");
    normal->setText("editable");
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));
    ASSERT_NE(StyleHookDe(edit), nullptr);
    EXPECT_EQ(StyleHookDe(ajeno), nullptr); // only the framework's boxes are hooked

    edit->SetNoEditable(true);
    // The box's own enabled rule would make it white again.
    edit->setEnabled(false);
    edit->setEnabled(true);
    EXPECT_EQ(edit->palette().color(QPalette::Base), Color(*edit, QPalette::Button));
    EXPECT_EQ(normal->palette().color(QPalette::Base), Color(*normal, QPalette::Base));

    // A palette from outside, and another style, do not take the colour away.
    edit->setPalette(QApplication::palette());
    EXPECT_EQ(edit->palette().color(QPalette::Base), Color(*edit, QPalette::Button));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ASSERT_TRUE(fusion);
    edit->setStyle(fusion.get());
    normal->setStyle(fusion.get());
    EXPECT_EQ(edit->palette().color(QPalette::Base),
              fusion->standardPalette().color(QPalette::Active, QPalette::Button));
    EXPECT_EQ(normal->palette().color(QPalette::Base),
              fusion->standardPalette().color(QPalette::Active, QPalette::Base));
    vrntest::GuardaCaptura(ventana, "RegisterStyleHookColors_noEditable");

    // Disabled boxes are grey whatever NoEditable says.
    normal->setEnabled(false);
    EXPECT_EQ(normal->palette().color(QPalette::Disabled, QPalette::Base),
              fusion->standardPalette().color(QPalette::Active, QPalette::Button));
    edit->setStyle(nullptr);
    normal->setStyle(nullptr);
}
