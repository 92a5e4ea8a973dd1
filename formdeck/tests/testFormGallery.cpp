// A form with every element kind on a real X display, loaded the way the game
// loads the library; its picture goes to the gallery for review.
#include "qeDebug.h"
#include "qeFormdeck.h"
#include "showcase.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScreen>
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
    // Until the X server has mapped it: the expose paints it. The limit is
    // generous; a loaded machine only takes longer.
    auto exposed = [form] { return form->windowHandle() && form->windowHandle()->isExposed(); };
    QElapsedTimer waited;
    waited.start();
    while (!exposed() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(exposed());
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isVisible());

    QPixmap picture = form->screen()->grabWindow(form->winId());
    if (picture.isNull()) picture = form->grab();
    std::filesystem::create_directories(GALLERY_FOLDER);
    const std::string file = std::string(GALLERY_FOLDER) + "/formdeck_form.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file)));
    EXPECT_EQ(picture.size(), form->size());

    library.term();
    task->release();
}

}  // namespace
