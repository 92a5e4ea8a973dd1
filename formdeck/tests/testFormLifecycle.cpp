// The open-form list and the update pass: one form per object, forms that end
// with their object (killed or released), rebuilds on the object's request,
// closed windows, the callback and current-Locater entries.
#include "formFixture.h"

#include <QPointer>

namespace {

using formtest::FormTest;
using formtest::Inspected;
using qe::gui::FormInfo;

qe::u32 g_flag = 0;

void oneCheckBox(FormInfo* form) { qe::gui::addElemBool(form, &g_flag, "flag", 0); }

TEST_F(FormTest, OneFormPerObjectUntilTheClosedOneIsRemoved)
{
    Inspected* task = makeTask(oneCheckBox);
    EXPECT_FALSE(qe::gui::createForm(static_cast<qe::Object*>(nullptr), nullptr));
    QPointer<qe::gui::FormWindow> window = open(task);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(task->getTypeName()));
    EXPECT_FALSE(qe::gui::createForm(task, nullptr));

    // Closed by the user: still listed (and blocking) until the next pass.
    window->close();
    formtest::settle();
    EXPECT_FALSE(window);
    EXPECT_FALSE(qe::gui::createForm(task, nullptr));
    qe::gui::update();
    EXPECT_TRUE(qe::gui::createForm(task, nullptr));
    EXPECT_EQ(formtest::formWindows().size(), 1u);
}

TEST_F(FormTest, ObjectsWithoutAFormGetNone)
{
    Inspected* task = makeTask();
    task->noForm = true;
    EXPECT_FALSE(qe::gui::createForm(task, nullptr));
    EXPECT_TRUE(formtest::formWindows().empty());
    auto* plain = new qe::task::TaskBase;  // a task's own form is two flag rows
    EXPECT_TRUE(qe::gui::createForm(plain, nullptr));
    qe::gui::term();
    plain->release();
}

TEST_F(FormTest, FormEndsWhenItsTaskIsKilledOrReleased)
{
    struct Fields {
        int value = 5;
    };
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "killed");
        auto* task = new Inspected;
        auto* fields = new Fields;
        task->rows = [fields](FormInfo* form) { qe::gui::addElemValue<int>(form, &fields->value, "v", 0); };
        QPointer<qe::gui::FormWindow> window = open(task);
        ASSERT_TRUE(window);
        qe::gui::update();
        EXPECT_TRUE(window);
        if (released) {
            // Never killed: its isAlive would still say yes, but its memory is gone.
            task->release();
            delete fields;
        } else {
            task->kill();
        }
        qe::gui::update();
        EXPECT_FALSE(window);
        EXPECT_TRUE(formtest::formWindows().empty());
        if (!released) {
            task->release();
            delete fields;
        }
    }
}

TEST_F(FormTest, RebuildOnTheFlagGivesANewWindowAtTheNextPlace)
{
    int rowCount = 1;
    Inspected* task = makeTask([&rowCount](FormInfo* form) {
        for (int i = 0; i < rowCount; ++i) qe::gui::addElemBool(form, &g_flag, "flag", 0);
    });
    QPointer<qe::gui::FormWindow> first = open(task);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    EXPECT_EQ(formtest::rowWidgets(first).size(), 1u);

    rowCount = 3;
    qe::gui::update();
    EXPECT_TRUE(first);  // nothing asked
    task->formRebuild = 1;
    qe::gui::update();
    EXPECT_FALSE(first);
    EXPECT_EQ(task->formRebuild, 0u);
    const std::vector<qe::gui::FormWindow*> windows = formtest::formWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(formtest::rowWidgets(windows[0]).size(), 3u);
    EXPECT_EQ(windows[0]->pos(), QPoint(20, 20));

    // No description this time: the window stays, the flag is cleared.
    task->noForm = true;
    task->formRebuild = 1;
    qe::gui::update();
    EXPECT_EQ(task->formRebuild, 0u);
    EXPECT_EQ(formtest::formWindows(), windows);
}

TEST_F(FormTest, TermDestroysEveryFormAndNewOnesCanFollow)
{
    qe::gui::term();  // nothing open: nothing happens
    Inspected* first = makeTask(oneCheckBox);
    Inspected* second = makeTask(oneCheckBox);
    open(first);
    open(second);
    EXPECT_EQ(formtest::formWindows().size(), 2u);
    qe::gui::term();
    EXPECT_TRUE(formtest::formWindows().empty());
    EXPECT_TRUE(qe::gui::createForm(first, nullptr));
}

qe::task::Locater* g_current = nullptr;
qe::gui::FormSubject* currentLocater() { return g_current; }

TEST_F(FormTest, CurrentLocaterFormNeedsTheCallbackAndAnObject)
{
    EXPECT_FALSE(qe::gui::createFormByCurrentLocater());  // no callback yet
    EXPECT_TRUE(qe::gui::init(&currentLocater));
    EXPECT_FALSE(qe::gui::createFormByCurrentLocater());  // callback answers null
    auto* locater = new qe::task::Locater;
    g_current = locater;
    EXPECT_TRUE(qe::gui::createFormByCurrentLocater());
    // Two flags, two vectors of eight widgets, a value row, a button, a flag.
    EXPECT_EQ(formtest::rowWidgets(formtest::formWindows().at(0)).size(), 22u);
    qe::gui::term();
    g_current = nullptr;
    qe::gui::init(nullptr);
    locater->release();
}

class Maker {
public:
    explicit Maker(Inspected* task) : task_(task) {}
    FormInfo* make() { return task_->createFormInfo(); }

private:
    Inspected* task_;
};

TEST_F(FormTest, CallbackFormsRefuseEmptyCallbacksAndShownOwners)
{
    EXPECT_FALSE(qe::gui::createForm(qe::gui::CreateFormCallBack{}, nullptr));
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{"空のコールバックが設定されています"});

    Inspected* task = makeTask(oneCheckBox);
    Maker maker(task);
    const auto callback = qe::gui::CreateFormCallBack::make(&maker, &Maker::make);
    EXPECT_TRUE(qe::gui::createForm(callback, nullptr));
    EXPECT_FALSE(qe::gui::createForm(callback, nullptr));  // same owner
    EXPECT_FALSE(qe::gui::createForm(task, nullptr));
    EXPECT_EQ(task->formRequests, 2);  // the refused description was asked for and deleted
}

// A description the game fills by hand, without owner or liveness link.
class Ownerless : public qe::Object {
public:
    FormInfo* createFormInfo() override
    {
        auto* form = new FormInfo;
        qe::gui::addElemBool(form, &g_flag, "flag", 0);
        return form;
    }
};

TEST_F(FormTest, FormsWithoutOwnerWarnOnceAndStayUntilClosed)
{
    auto* ownerless = new Ownerless;
    struct Source {
        Ownerless* object;
        FormInfo* make() { return object->createFormInfo(); }
    } source{ownerless};
    const auto callback = qe::gui::CreateFormCallBack::make(&source, &Source::make);
    EXPECT_TRUE(qe::gui::createForm(callback, nullptr));
    EXPECT_TRUE(qe::gui::createForm(callback, nullptr));  // owners that are null are never compared
    const std::string noCheck = "生存確認コールバックが無いフォームが生成されました";
    EXPECT_EQ(capture.warnings(), (std::vector<std::string>{noCheck, noCheck}));
    std::vector<qe::gui::FormWindow*> windows = formtest::formWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Dialog"));

    // Only this test makes such forms, so its first pass is the process's first.
    capture.clear();
    qe::gui::update();
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{"注意：オーナータスク未設定のフォームがあります。"});
    capture.clear();
    qe::gui::update();
    EXPECT_TRUE(capture.warnings().empty());
    EXPECT_EQ(formtest::formWindows().size(), 2u);

    windows[0]->close();
    formtest::settle();
    qe::gui::update();
    EXPECT_EQ(formtest::formWindows().size(), 1u);
    qe::gui::term();
    ownerless->release();
}

}  // namespace
