// Keys pressed one after another on the X server, each held until the game
// answers in its log. Include after the headers that the X headers would
// disturb (it brings them in through fakeKeyboard.h). Needs QE_GALLERY_DIR
// for the pictures a step asks for.
#pragma once

#include "QeBase.h"
#include "qeDebug.h"
#include "windowWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakeKeyboard.h"

namespace qetest {

// A key to press, and the log line that shows the game took it.
struct KeyStep {
    KeySym key;
    const char* answer;
    const char* shot = nullptr;  // a gallery picture of the window after the answer
};

// Lines of the log that contain the text.
inline std::size_t countLines(const qe::diag::Capture& capture, const std::string& text)
{
    const auto lines = capture.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Presses each key in turn, holding it until the game answers once more,
// then lets it go for a few frames before the next, so that the game sees
// every press as new; `done` runs after the last answer or when one does not
// come.
inline void pressKeys(CQeBaseApp& app, FakeKeyboard& keyboard, const qe::diag::Capture& capture,
                      const std::vector<KeyStep>& keys, std::size_t index, const std::function<void()>& done)
{
    if (index == keys.size()) {
        done();
        return;
    }
    const KeyStep step = keys[index];
    const std::size_t answersBefore = countLines(capture, step.answer);
    keyboard.press(step.key);
    whenReady(
        step.answer, [&capture, step, answersBefore] { return countLines(capture, step.answer) > answersBefore; },
        [&app, &keyboard, &capture, &keys, index, done, step] {
            keyboard.release(step.key);
            if (step.shot) {
                std::filesystem::create_directories(QE_GALLERY_DIR);
                const QWidget* window = QApplication::activeWindow();
                if (window) QGuiApplication::primaryScreen()->grabWindow(window->winId()).save(step.shot);
            }
            const qe::u64 released = app.frameCount();
            whenReady(
                "the key let go", [&app, released] { return app.frameCount() >= released + 4; },
                [&app, &keyboard, &capture, &keys, index, done] {
                    pressKeys(app, keyboard, capture, keys, index + 1, done);
                },
                done);
        },
        [&keyboard, done, step] {
            keyboard.release(step.key);
            done();
        });
}

}  // namespace qetest
