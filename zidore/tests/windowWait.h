// Window tests act when a condition holds (frames drawn, a log line), checked
// from inside the program's own loop, never after a fixed time: a loaded
// machine only makes them slower.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace qetest {

// Generous: a machine under load is many times slower, and a sanitizer
// tree slower still, by the factor its build gives every test's time limit.
inline int conditionLimitMs()
{
    constexpr int kLimitMs = 90000;
    const char* factor = std::getenv("QE_TEST_TIME_FACTOR");
    return kLimitMs * std::max(1, factor ? std::atoi(factor) : 1);
}

// Polls `ready` every 10 ms in the running event loop; once it holds, `then`
// runs. After `limitMs` (by default the generous limit) without it the test
// fails naming `what`, and
// `otherwise` runs (it should end the run).
inline void whenReady(std::string what, std::function<bool()> ready, std::function<void()> then,
                      std::function<void()> otherwise, int limitMs = 0)
{
    if (limitMs <= 0) limitMs = conditionLimitMs();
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
