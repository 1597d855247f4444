// Looking into the modal box or dialog a call opens, while the call waits for it.
#pragma once

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace tobrik::test {

// Runs inspect on the modal box the call opens, while the call waits for it.
template <typename Call> auto withModal(std::function<void(QWidget*)> inspect, Call call) {
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        inspect(modal);
    });
    return call();
}

// The texts of the box's visible push buttons, from left to right.
inline QStringList buttonTexts(QWidget* box) {
    QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QStringList texts;
    for (QPushButton* b : buttons)
        if (b->isVisible())
            texts << b->text();
    return texts;
}

} // namespace tobrik::test
