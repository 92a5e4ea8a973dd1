// Window tests act when a condition holds (frames drawn, a log line), checked
// from inside the program's own loop, never after a fixed time: a loaded
// machine only makes them slower.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace qetest {

// Generous: a machine under load (or under a sanitizer) is many times slower.
constexpr int kConditionLimitMs = 90000;

// Polls `ready` every 10 ms in the running event loop; once it holds, `then`
// runs. After `limitMs` without it the test fails naming `what`, and
// `otherwise` runs (it should end the run).
inline void whenReady(std::string what, std::function<bool()> ready, std::function<void()> then,
                      std::function<void()> otherwise, int limitMs = kConditionLimitMs)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (ready()) {
            timer->stop();
            then();
        } else if (clock->elapsed() > limitMs) {
            timer->stop();
            ADD_FAILURE() << "no " << what << " within " << limitMs << " ms";
            otherwise();
        }
    });
    timer->start(10);
}

}  // namespace qetest
