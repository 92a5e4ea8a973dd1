// A form with every element kind on a real X display, loaded the way the game
// loads the library; its picture goes to the gallery for review.
#include "qeDebug.h"
#include "qeFormdeck.h"
#include "showcase.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(FormGallery, EveryKindOnScreen)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    static int argc = 1;
    static char name[] = "formdeck_gallery";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    qe::gui::FormLibrary library;
    ASSERT_TRUE(qe::gui::loadFormLibraryFrom(FORMDECK_FOLDER, library));
    auto* task = new formtest::Showcase;
    task->setPos(qe::math::Vector3(120.0f, 0.0f, -35.5f));
    ASSERT_TRUE(library.createForm(task, nullptr));
    library.update();

    QDialog* form = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget)) form = dialog;
    }
    ASSERT_NE(form, nullptr);
    // Its rows stand where the library put them; the form is laid out when
    // it holds them all.
    QRect rows;
    for (QObject* child : form->children()) {
        auto* row = qobject_cast<QWidget*>(child);
        if (row && !row->inherits("QSizeGrip")) rows |= row->geometry();
    }
    ASSERT_FALSE(rows.isEmpty());

    // The window is shown before the library sizes it, and the X server's
    // answers to both come later, a loaded machine's much later: until then
    // the form or the server's window may still have the first size. So:
    // until the server shows the form at its laid-out size, twice in a row
    // (the last answers handled and painted). The limit is generous.
    const auto grab = [form] {
        QPixmap picture = form->screen()->grabWindow(form->winId());
        return picture.isNull() ? form->grab() : picture;
    };
    const auto onScreen = [&](const QPixmap& picture) {
        return form->windowHandle() && form->windowHandle()->isExposed() && form->isVisible() &&
               form->rect().contains(rows) && picture.size() == form->size();
    };
    QPixmap picture;
    int settled = 0;
    QElapsedTimer waited;
    waited.start();
    while (settled < 2 && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
        picture = grab();
        settled = onScreen(picture) ? settled + 1 : 0;
    }
    EXPECT_TRUE(form->rect().contains(rows)) << "the form is " << form->width() << " x " << form->height();
    EXPECT_EQ(picture.size(), form->size());
    ASSERT_EQ(settled, 2) << "the form never stood on screen at its laid-out size";

    std::filesystem::create_directories(GALLERY_FOLDER);
    const std::string file = std::string(GALLERY_FOLDER) + "/formdeck_form.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file)));

    library.term();
    task->release();
}

}  // namespace
