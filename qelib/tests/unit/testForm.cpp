// The form description as the game builds it: typed callables for buttons and
// resource buttons, weak links that learn of a release.
#include "qeForm.h"
#include "qeTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qe::gui::FormInfo;

// record stores each call as a * 100 + b, so the call with 3 and 4 shows up as 304.
class Counter : public qe::task::TaskBase {
public:
    void record(int a, int b) { calls.push_back(a * 100 + b); }
    // The form from createFormInfo has this task as its owner, as the second test checks.
    FormInfo* makeForm() { return createFormInfo(); }
    std::vector<int> calls;
};

// A plain struct rather than a task: the button still calls its member, and 5 + 6 gives the sum
// 11.
struct Plain {
    void record(int a, int b) { sum += a + b; }
    int sum = 0;
};

TEST(FormButtons, CallTheMemberOnItsObjectUntilTheObjectIsReleased)
{
    auto* counter = new Counter;
    Plain plain;
    FormInfo form;
    qe::gui::addElemClassCallBack(&form, counter, &Counter::record, 3, 4, "a");
    qe::gui::addElemClassCallBack(&form, &plain, &Plain::record, 5, 6, "b");
    // With a null object the element gets no method, and calling it does nothing.
    qe::gui::addElemClassCallBack<Counter>(&form, nullptr, &Counter::record, 1, 1, "c");
    ASSERT_EQ(form.elements.size(), 3u);
    const auto* onTask = dynamic_cast<qe::gui::ElemClassCallBack*>(form.elements[0]);
    const auto* onPlain = dynamic_cast<qe::gui::ElemClassCallBack*>(form.elements[1]);
    const auto* empty = dynamic_cast<qe::gui::ElemClassCallBack*>(form.elements[2]);
    ASSERT_TRUE(onTask && onPlain && empty);
    EXPECT_EQ(onTask->readOnly, 1u);

    onTask->call();
    onPlain->call();
    EXPECT_EQ(counter->calls, std::vector<int>{304});
    EXPECT_EQ(plain.sum, 11);
    EXPECT_FALSE(empty->method);
    empty->call();

    // Releasing the task clears the button's weak link to it, so the next call finds no object.
    counter->release();
    onTask->call();  // the task is gone: nothing is called on freed memory
}

TEST(FormButtons, CreateFormCallBackMakesTheObjectsDescription)
{
    auto* counter = new Counter;
    const auto callback = qe::gui::CreateFormCallBack::make(counter, &Counter::makeForm);
    ASSERT_FALSE(callback.empty());
    FormInfo* form = callback.call();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->owner.get(), counter);
    delete form;
    // A null object or a null member each give an empty callable, and calling a
    // default-constructed one returns null instead of a form.
    EXPECT_TRUE(qe::gui::CreateFormCallBack::make<Counter>(nullptr, &Counter::makeForm).empty());
    EXPECT_TRUE(qe::gui::CreateFormCallBack::make<Counter>(counter, nullptr).empty());
    EXPECT_EQ(qe::gui::CreateFormCallBack{}.call(), nullptr);
    counter->release();
}

// A minimal resource type. Its Extension is what the resource button reports, and
// loadResourceByPath<Picture> is the loader the button takes by default.
class Picture : public qe::resource::ResourceT<Picture> {
public:
    static constexpr const char* Extension = "dds";
    static constexpr const char* TypeName = "Picture";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = true;
};

class Holder : public qe::task::TaskBase {
public:
    Picture* picture = nullptr;
};

// A loader returning no resource. Passing it selects the other form of addElemResLoad, which keeps
// this loader and its own fixed label.
qe::resource::ResourceBase* loadNothing(const char*) { return nullptr; }

TEST(FormResourceButtons, BindExtensionLoaderOwnerAndCurrentResource)
{
    auto* holder = new Holder;
    FormInfo form;
    qe::gui::addElemResLoad(&form, holder, &holder->picture, "テクスチャ");
    qe::gui::addElemResLoad(&form, holder, &holder->picture, &loadNothing);
    ASSERT_EQ(form.elements.size(), 2u);
    const auto* texture = dynamic_cast<qe::gui::ElemResLoad*>(form.elements[0]);
    const auto* script = dynamic_cast<qe::gui::ElemResLoad*>(form.elements[1]);
    ASSERT_TRUE(texture && script);

    EXPECT_STREQ(texture->label, "テクスチャ");
    EXPECT_STREQ(texture->extension(), "dds");
    EXPECT_EQ(texture->loader, &qe::gui::loadResourceByPath<Picture>);
    EXPECT_EQ(texture->readOnly, 1u);
    EXPECT_STREQ(script->label, "タスクスクリプト");
    EXPECT_EQ(script->loader, &loadNothing);

    // The current resource's path is read through the owner's slot when asked.
    EXPECT_EQ(texture->currentPath(), nullptr);
    auto* picture = new Picture;
    picture->setPath("texture/wall.dds");
    holder->picture = picture;
    EXPECT_STREQ(texture->currentPath(), "texture/wall.dds");
    holder->picture = nullptr;
    picture->release();

    EXPECT_EQ(texture->owner.get(), holder);
    holder->release();
    // The owner is a weak link: releasing the holder leaves it null.
    EXPECT_EQ(texture->owner.get(), nullptr);
}

}  // namespace
