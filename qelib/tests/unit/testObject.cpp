// qe::Object reference counting and deletion check; qe::Singleton's instance
// pointer through duplicate and foreign destruction.
#include "qeDebug.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qetest {

// Records the destructor and onFinalRelease in call order, so the tests can check both the
// sequence and what ran.
std::vector<std::string> g_events;

class Tracked : public qe::Object {
public:
    ~Tracked() override { g_events.push_back("destroyed"); }
    void onFinalRelease() override { g_events.push_back("final release"); }
};

class Registry : public qe::system::SystemBase, public qe::Singleton<Registry> {};

}  // namespace qetest

namespace {

using qetest::g_events;

// A new object starts with one reference. A release that leaves a count above zero does nothing.
// The last release calls onFinalRelease and then the destructor, with no failed check.
TEST(Object, LastReleaseEndsThenDestroysOnce)
{
    g_events.clear();
    qe::diag::Capture capture;
    auto* object = new qetest::Tracked();
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_TRUE(object->isAlive());
    EXPECT_STREQ(object->getTypeName(), "class qetest::Tracked");
    EXPECT_EQ(object->createFormInfo(), nullptr);
    EXPECT_FALSE(object->setResource(nullptr));
    EXPECT_EQ(object->formRebuild, 0u);

    object->addRef();
    object->release();  // leaves 1: nothing ends
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(object->getRefCount(), 1);

    object->release();
    EXPECT_EQ(g_events, (std::vector<std::string>{"final release", "destroyed"}));
    EXPECT_TRUE(capture.failedChecks().empty());
}

// IDs are nonzero and differ between two live objects.
TEST(Object, IdsAreDistinctSerials)
{
    auto* a = new qetest::Tracked();
    auto* b = new qetest::Tracked();
    EXPECT_NE(a->getID(), b->getID());
    EXPECT_NE(a->getID(), 0u);
    a->release();
    b->release();
}

// Deleting directly while a reference remains raises a failed check. The destructor still runs,
// but onFinalRelease is skipped.
TEST(Object, DeletingWithReferencesLeftIsReportedAndStillDestroys)
{
    g_events.clear();
    qe::diag::Capture capture;
    auto* object = new qetest::Tracked();
    object->addRef();
    delete object;
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"参照カウンタが残っている状態で開放されました"});
    EXPECT_EQ(g_events, std::vector<std::string>{"destroyed"});  // no final release on this path
}

// The instance must start null, so no earlier test may leave a Registry alive. A second
// construction is reported and re-points the instance at the newest object. Deleting one that is
// not the registered object is reported and leaves the pointer alone, and deleting the registered
// one clears it silently.
TEST(Singleton, DuplicateAndForeignDestructionKeepThePointerOnTheLiveObject)
{
    qe::diag::Capture capture;
    ASSERT_EQ(qetest::Registry::getInstance(), nullptr);
    auto* first = new qetest::Registry();
    EXPECT_EQ(qetest::Registry::getInstance(), first);
    EXPECT_TRUE(capture.failedChecks().empty());

    auto* second = new qetest::Registry();
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"シングルトンオブジェクトが複数作られようとしました"});
    EXPECT_EQ(qetest::Registry::getInstance(), second);

    capture.clear();
    delete first;  // not the registered one: reported, the live second stays reachable
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"シングルトンオブジェクトが不正です"});
    EXPECT_EQ(qetest::Registry::getInstance(), second);

    capture.clear();
    delete second;
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_EQ(qetest::Registry::getInstance(), nullptr);
}

// initialized is 0 until the base init sets it to 1.
TEST(SystemBase, BaseInitMarksInitialised)
{
    qetest::Registry system;
    EXPECT_EQ(system.initialized, 0u);
    EXPECT_TRUE(system.init(nullptr));
    EXPECT_EQ(system.initialized, 1u);
}

}  // namespace
