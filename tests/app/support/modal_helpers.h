// Driving dialogs that a call opens with exec(): the step runs on the modal
// window once it is up, while the caller is blocked inside exec().
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void onNextModal(std::function<void(QWidget*)> step, QWidget* previous = nullptr) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QPointer<QWidget> before(previous);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, before] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == before.data() || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}
