#pragma once
// Drives a modal window from inside its own loop: `accion` runs on the window once it is up (the
// test's call that opens it blocks until it closes). A window the action leaves open fails the test
// and is closed, so a fault never hangs the run.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vrntest {

template <class TVentana>
void AlAparecerModal(std::function<void(TVentana&)> accion) {
    // Long enough for a loaded machine to bring the window up; only a window that never comes
    // stops the polling.
    constexpr qint64 kEsperaVentanaMs = 30000;
    constexpr int kEsperaCierreMs = 1000;
    auto* t = new QTimer;
    QElapsedTimer reloj;
    reloj.start();
    QObject::connect(t, &QTimer::timeout, [t, reloj, accion] {
        auto* v = qobject_cast<TVentana*>(QApplication::activeModalWidget());
        if (v && v->isVisible()) {
            t->stop();
            t->deleteLater();
            accion(*v);
            QPointer<TVentana> ventana(v);
            QTimer::singleShot(kEsperaCierreMs, v, [ventana] {
                if (ventana && ventana->isVisible()) {
                    ADD_FAILURE() << "a modal window stayed open";
                    ventana->done(-1);
                }
            });
        } else if (reloj.elapsed() > kEsperaVentanaMs) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start(5);
}

} // namespace vrntest
