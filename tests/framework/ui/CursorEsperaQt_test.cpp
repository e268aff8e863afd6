// The desktop's database-wait cursor behind the logic layers' wait guard: shown while a guard
// lives, nested waits undone one by one, and the previous cursor back after an exception.
#include "CursorEsperaQt.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vrn;

namespace {
Qt::CursorShape Forma() {
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}
} // namespace

TEST(CursorEsperaQt, EachGuardShowsTheWaitCursorAndPutsThePreviousOneBack) {
    InstalaCursorEsperaQt();
    QApplication::setOverrideCursor(Qt::IBeamCursor);
    {
        TvrnEsperaSQL espera;
        EXPECT_EQ(Forma(), Qt::BusyCursor);
        {
            TvrnEsperaSQL interior;
            EXPECT_EQ(Forma(), Qt::BusyCursor);
            interior.Restaura();
            EXPECT_EQ(Forma(), Qt::BusyCursor);
        }
        EXPECT_EQ(Forma(), Qt::BusyCursor);
    }
    EXPECT_EQ(Forma(), Qt::IBeamCursor);
    try {
        TvrnEsperaSQL espera;
        throw std::runtime_error("falla la consulta");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Forma(), Qt::IBeamCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    SetCursorEspera(nullptr);
}
