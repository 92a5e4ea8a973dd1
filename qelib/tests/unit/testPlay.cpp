// Play files (round trip, damaged files), the play system's roots (handles,
// job windows, loops, kill, release, attach, long sessions) and the engine's
// job types on their tasks.
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qePlayJob.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qe;
using namespace qe::play;
using qetest::TempFolder;

namespace {

// Appends the raw bytes of value in host byte order, so each field takes exactly sizeof(T) bytes
// with no padding or length prefix.
template <class T>
void put(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Fills reserved space with zero bytes; the counts passed to it keep each block at the size the
// reader steps over.
void zeros(std::string& bytes, size_t count) { bytes.append(count, '\0'); }

// Packs three floats into the first 12 bytes of a Value, the layout used here for Float3
// properties such as Position and ScaleXYZ.
Value floats3(f32 x, f32 y, f32 z)
{
    const f32 parts[3] = {x, y, z};
    Value value;
    std::memcpy(value.bytes, parts, sizeof(parts));
    return value;
}

// Writes play files block by block, for files the engine's writer would
// never make.
struct PlyWriter {
    // The play body only: loadBytes puts the engine's 256-byte resource header in front of it.
    std::string bytes;

    // Writes the 64-byte play header: job count, loop count and total length, a fixed 1, then 48
    // zero bytes. The counts are written as given, so they can disagree with the blocks that
    // follow.
    void playHeader(u32 jobs, u32 loops, s32 total)
    {
        put(bytes, jobs), put(bytes, loops), put(bytes, total), put(bytes, u32(1)), zeros(bytes, 48);
    }
    // Writes a 64-byte job header: eight 4-byte fields, a fixed 1 and 0, then 24 zero bytes.
    // initials, timeLines and paths say how many blocks of each kind the reader expects to follow
    // for this job.
    void jobHeader(s32 number, s32 parent, u32 typeHash, u32 initials, s32 start, s32 length, u32 timeLines,
                   u32 paths)
    {
        put(bytes, number), put(bytes, parent), put(bytes, typeHash), put(bytes, initials), put(bytes, start);
        put(bytes, length), put(bytes, timeLines), put(bytes, paths), put(bytes, u32(1)), put(bytes, u32(0));
        zeros(bytes, 24);
    }
    // A 32-byte initial value: key hash, index, 8 zero bytes, then all 16 bytes of the Value.
    void initial(u32 keyHash, s32 index, const Value& value)
    {
        put(bytes, keyHash), put(bytes, index), zeros(bytes, 8);
        bytes.append(reinterpret_cast<const char*>(value.bytes), 16);
    }
    // A 32-byte timeline header. Exactly 8 tag bytes are copied, so a 7-letter tag such as
    // "headtln" brings its terminating NUL along as the eighth byte.
    void timeLine(const char* tag, u32 keyHash, s32 type, s32 index, u32 keys)
    {
        bytes.append(tag, 8);
        put(bytes, keyHash), put(bytes, type), put(bytes, index), put(bytes, keys), zeros(bytes, 8);
    }
    // A 32-byte key: the frame, 12 zero bytes and the 16-byte value.
    void key(s32 frame, const Value& value)
    {
        put(bytes, frame), zeros(bytes, 12);
        bytes.append(reinterpret_cast<const char*>(value.bytes), 16);
    }
    // The length counts the text only, but the text is written with its NUL, so a path takes 4 +
    // size + 1 bytes.
    void path(const std::string& text)
    {
        put(bytes, u32(text.size()));
        bytes.append(text.c_str(), text.size() + 1);
    }
    // A 16-byte loop record: zero, length, zero, end frame, in the field order of LoopRecord.
    void loop(s32 length, s32 end) { put(bytes, s32(0)), put(bytes, length), put(bytes, s32(0)), put(bytes, end); }
};

// Each test gets a fresh resource system rooted in its own temporary folder, a task system and an
// initialized play system.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resource system is rooted in the temporary folder, so relative paths in loaded plays
        // resolve inside it.
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(folder.root().c_str()));
        tasks = new system::Task();
        plays = new system::Play();
        ASSERT_TRUE(plays->init(nullptr));
    }
    void TearDown() override
    {
        // Teardown runs in reverse: the play system ends before the task lists are cleared, and
        // resources go last.
        plays->term();
        tasks->clearAll();
        delete plays;
        delete tasks;
        resources->term();
        delete resources;
    }

    // The resource header of a play file, taken from the engine's own writer.
    std::string resourceHeader()
    {
        // An empty play saved by the engine yields a valid resource header, so hand-written bodies
        // need no copy of the header format.
        auto* empty = new resource::Play();
        const std::string path = folder / "empty.ply";
        EXPECT_TRUE(empty->saveFile(path.c_str()));
        empty->release();
        const std::string bytes = qetest::readFile(path);
        // 320 bytes are the 256-byte resource header plus the 64-byte play header; the substring
        // keeps only the former.
        EXPECT_EQ(bytes.size(), 320u);  // header and play header only
        return bytes.substr(0, 256);
    }

    // Writes the engine's header plus the given body under name and loads it; a refused file gives
    // null.
    resource::Play* loadBytes(const std::string& name, const std::string& body)
    {
        const std::string path = folder.write(name, resourceHeader() + body);
        return resource::load<resource::Play>(path.c_str());
    }

    // The type is stored by pointer, so it must outlive the job. The tests hand every job to a
    // play and never delete one themselves.
    static JobData* makeJob(s32 number, s32 parent, JobTypeInfoAdapter& type, s32 start, s32 length)
    {
        auto* job = new JobData();
        job->number = number;
        job->parentNumber = parent;
        job->type = &type;
        job->start = start;
        job->length = length;
        return job;
    }

    static TimeLine* addTimeLine(JobData& job, const char* key)
    {
        // The property is looked up by hashed name on the job's own type; the timeline is appended
        // in call order, which is the order that saving and the round trip compare.
        auto* line = new TimeLine(job.type, job.type->getTypeInfo()->findProperty(hashName(key)), 0);
        job.timeLines.push_back(line);
        return line;
    }

    // A play registered under id 1 from jobs made in code.
    resource::Play* registerPlay(s32 total, std::initializer_list<JobData*> jobs,
                                 std::initializer_list<LoopRecord> loops = {})
    {
        // Jobs and loops are added one by one and the tree is rebuilt before registering. The
        // local reference is dropped right after, and the callers here never use the returned
        // pointer.
        auto* play = new resource::Play();
        play->totalLength = total;
        for (JobData* job : jobs) EXPECT_TRUE(play->addJob(job));
        for (const LoopRecord& loop : loops) EXPECT_TRUE(play->addLoop(loop));
        EXPECT_TRUE(play->rebuildTree());
        EXPECT_TRUE(plays->registerPlay(1, play));
        play->release();
        return play;
    }

    // One frame: the task update and then the late update.
    void frame()
    {
        tasks->update();
        tasks->lateUpdateTasks();
    }

    TempFolder folder;
    system::Resource* resources = nullptr;
    system::Task* tasks = nullptr;
    system::Play* plays = nullptr;
};

// ------------------------------------------------------------ play files

TEST_F(PlayTest, SavedPlayLoadsBackFieldByField)
{
    // Builds a play that uses each kind of block: initials, timelines, words, a resource path, a
    // child job and two loops.
    auto* play = new resource::Play();
    play->totalLength = 90;
    JobData* locater = makeJob(1, 0, locaterJobType(), 0, 60);
    locater->initialValues.push_back({locaterJobType().getTypeInfo()->findProperty(hashName("Position")), 0,
                                      floats3(1, 2, 3)});
    // Index -1 is stored as given and must survive the round trip unchanged.
    locater->initialValues.push_back({locaterJobType().getTypeInfo()->findProperty(hashName("ScaleXYZ")), -1,
                                      floats3(2, 2, 2)});
    addTimeLine(*locater, "RotationXYZ")->setKey(0, floats3(0, 0, 0), false);
    locater->wordA = 7;
    locater->wordB = 9;
    JobData* model = makeJob(2, 1, modelJobType(), 5, 20);
    TimeLine* alpha = addTimeLine(*model, "AlphaGlobal");
    alpha->setKey(0, Value::of(0.0f), false);
    alpha->setKey(10, Value::of(1.0f), false);
    addTimeLine(*model, "MotionInfo")->setKey(3, floats3(2, 0, 0.25f), false);
    // The model file does not exist; the load reports it once but keeps the path.
    model->resources[&resource::Model::TypeInfo::instance()] = {"model/missing.mdl", nullptr};
    ASSERT_TRUE(play->addJob(locater));
    ASSERT_TRUE(play->addJob(model));
    // LoopRecord fields are reserved0, length, reserved8 and end; the nonzero reserved values
    // check that they are kept too.
    ASSERT_TRUE(play->addLoop({11, 10, 12, 30}));
    ASSERT_TRUE(play->addLoop({0, 5, 0, 35}));
    ASSERT_TRUE(play->rebuildTree());
    const std::string path = folder / "play/0001.ply";
    // The save goes into a subfolder, which is made first.
    std::filesystem::create_directories(folder / "play");
    ASSERT_TRUE(play->saveFile(path.c_str()));

    diag::Capture capture;
    auto* loaded = resource::load<resource::Play>(path.c_str());
    ASSERT_NE(loaded, nullptr);
    // The missing model is the only report; its path stays with the job.
    EXPECT_TRUE(capture.failedChecks().empty());
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_NE(capture.boxes()[0].text.find("model/missing.mdl"), std::string::npos);

    EXPECT_EQ(loaded->totalLength, 90);
    ASSERT_EQ(loaded->jobs.size(), 2u);
    // Every original job is matched to its loaded copy by number, so the comparison does not
    // depend on the map's order.
    for (const auto& [number, original] : play->jobs) {
        SCOPED_TRACE(number);
        const JobData* copy = loaded->findJob(number);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->parentNumber, original->parentNumber);
        EXPECT_EQ(copy->type, original->type);
        EXPECT_EQ(copy->start, original->start);
        EXPECT_EQ(copy->length, original->length);
        EXPECT_EQ(copy->wordA, original->wordA);
        EXPECT_EQ(copy->wordB, original->wordB);
        ASSERT_EQ(copy->timeLines.size(), original->timeLines.size());
        for (size_t i = 0; i < copy->timeLines.size(); ++i) {
            EXPECT_EQ(copy->timeLines[i]->property, original->timeLines[i]->property);
            ASSERT_EQ(copy->timeLines[i]->getKeyCount(), original->timeLines[i]->getKeyCount());
            for (u32 k = 0; k < copy->timeLines[i]->getKeyCount(); ++k) {
                EXPECT_EQ(copy->timeLines[i]->getKeys()[k].frame, original->timeLines[i]->getKeys()[k].frame);
                EXPECT_EQ(copy->timeLines[i]->getKeys()[k].value, original->timeLines[i]->getKeys()[k].value);
            }
        }
        ASSERT_EQ(copy->resources.size(), original->resources.size());
        for (const auto& [type, entry] : original->resources) EXPECT_EQ(copy->resources.at(type).path, entry.path);
    }
    // Initial values come back in property order, with defaults filled in
    // from a fresh task for the ones the file did not name.
    const JobData* locaterCopy = loaded->findJob(1);
    // The file names Position then ScaleXYZ, yet ScaleXYZ comes first, following the order of the
    // type's properties.
    ASSERT_EQ(locaterCopy->initialValues.size(), 2u);
    EXPECT_STREQ(locaterCopy->initialValues[0].property->key, "ScaleXYZ");
    EXPECT_EQ(locaterCopy->initialValues[0].index, -1);
    EXPECT_EQ(locaterCopy->initialValues[0].value, floats3(2, 2, 2));
    EXPECT_STREQ(locaterCopy->initialValues[1].property->key, "Position");
    EXPECT_EQ(locaterCopy->initialValues[1].value, floats3(1, 2, 3));
    const JobData* modelCopy = loaded->findJob(2);
    // The model job named no initial values, so all four come from a fresh task's defaults,
    // ScaleXYZ at (1, 1, 1).
    ASSERT_EQ(modelCopy->initialValues.size(), 4u);  // ScaleXYZ, EnableRender, EnableMotionTrans, KeepFront
    EXPECT_STREQ(modelCopy->initialValues[0].property->key, "ScaleXYZ");
    EXPECT_EQ(modelCopy->initialValues[0].value, floats3(1, 1, 1));
    EXPECT_EQ(modelCopy->initialValues[1].value, Value::of(b32(1)));  // EnableRender of a fresh task
    ASSERT_EQ(loaded->loops.size(), 2u);
    // Loops are keyed by their end frame: the record {11, 10, 12, 30} is found under 30.
    EXPECT_EQ(loaded->loops.at(30).reserved0, 11);
    EXPECT_EQ(loaded->loops.at(30).length, 10);
    EXPECT_EQ(loaded->loops.at(30).reserved8, 12);
    EXPECT_EQ(loaded->loops.at(35).length, 5);
    // Job 2 names job 1 as parent, so the rebuilt tree gives job 1 one child.
    EXPECT_EQ(loaded->findJob(1)->children.size(), 1u);

    // Saved again, the file is the same byte for byte once the defaults are in.
    const std::string again = folder / "again.ply";
    // The first load added defaults that the original play lacked, so only a second save and a
    // third are compared.
    ASSERT_TRUE(loaded->saveFile(again.c_str()));
    auto* reloaded = resource::load<resource::Play>(again.c_str());
    ASSERT_NE(reloaded, nullptr);
    const std::string third = folder / "third.ply";
    ASSERT_TRUE(reloaded->saveFile(third.c_str()));
    // Byte 256 on is compared, past the resource header, so only the play body must match.
    EXPECT_EQ(qetest::readFile(again).substr(256), qetest::readFile(third).substr(256));
    reloaded->release();
    loaded->release();
    play->release();
}

// A loop covers (end - length, end). It must lie within the total length, its end frame must be
// unique, and it must not overlap an accepted loop.
TEST_F(PlayTest, LoopRecordsThatDoNotFitAreDropped)
{
    auto* play = new resource::Play();
    play->totalLength = 60;
    EXPECT_TRUE(play->addLoop({0, 10, 0, 30}));
    EXPECT_FALSE(play->addLoop({0, 4, 0, 30}));   // same end frame
    EXPECT_FALSE(play->addLoop({0, 10, 0, 35}));  // (25, 35) overlaps (20, 30)
    EXPECT_TRUE(play->addLoop({0, 5, 0, 35}));    // (30, 35) touches only
    EXPECT_TRUE(play->addLoop({0, 0, 0, 20}));    // covers (19, 20)
    EXPECT_FALSE(play->addLoop({0, 1, 0, 61}));   // past the end
    // Only the loops ending at 30, 35 and 20 are kept.
    EXPECT_EQ(play->loops.size(), 3u);
    play->release();
}

// A valid file of one Locater job with one initial value, one timeline and
// one loop; each case damages one part.
struct Damage {
    // Used as the scoped trace and, for names starting with "cut", to require exactly one report.
    const char* name;
    std::function<void(PlyWriter&)> write;
    const char* report;  // a failed check the load must raise (null: any)
};

// With the default arguments the body is valid (240 bytes: 64 + 64 + 3 × 32 + 16); each argument
// changes one field or adds a path block.
void writeFile(PlyWriter& w, u32 jobCount = 1, u32 typeHash = hashName("Locater"), const char* tag = "headtln",
               s32 valueType = TypeFloat3, u32 keyCount = 1, const char* path = nullptr, s32 parent = 0)
{
    w.playHeader(jobCount, 1, 60);
    // The path count follows the path argument, so the job header matches what is written below
    // it.
    w.jobHeader(1, parent, typeHash, 1, 0, 30, 1, path ? 1 : 0);
    w.initial(hashName("Position"), 0, floats3(1, 2, 3));
    w.timeLine(tag, hashName("Position"), valueType, 0, keyCount);
    w.key(0, floats3(0, 0, 0));
    if (path) w.path(path);
    w.loop(10, 30);
}

TEST_F(PlayTest, DamagedFilesAreRefusedWithAReport)
{
    {
        // The undamaged body must load with no failed check, so each case below fails on its
        // damage alone.
        PlyWriter valid;
        writeFile(valid);
        diag::Capture capture;
        auto* play = loadBytes("valid.ply", valid.bytes);
        ASSERT_NE(play, nullptr);
        EXPECT_TRUE(capture.failedChecks().empty());
        play->release();
    }
    // Each case's report is one failed check the load must raise; a null report accepts any failed
    // check.
    const Damage damages[] = {
        {"unknown job type", [](PlyWriter& w) { writeFile(w, 1, hashName("Billboard")); }, "タスクタイプが特定できない"},
        {"bad timeline tag", [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtlX"); }, "シグネチャ不一致"},
        {"value type differs", [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeF32); },
         "プリミティブ型の不一致"},
        {"key count past the end",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 0x10000000); }, nullptr},
        {"job count past the end", [](PlyWriter& w) { writeFile(w, 0x7FFFFFFF); }, nullptr},
        {"job count one too many", [](PlyWriter& w) { writeFile(w, 2); }, nullptr},
        {"one extra byte", [](PlyWriter& w) { writeFile(w), w.bytes += '\0'; }, "ロード終端に達して無い"},
        {"cut in the loop record", [](PlyWriter& w) { writeFile(w), w.bytes.resize(w.bytes.size() - 3); }, nullptr},
        {"cut in the play header", [](PlyWriter& w) { writeFile(w), w.bytes.resize(10); }, nullptr},
        {"cut after a child job",
         [](PlyWriter& w) {
             // Two jobs with no inner blocks, then a loop, with its last 3 bytes cut off.
             w.playHeader(2, 1, 60);
             w.jobHeader(1, 0, hashName("Locater"), 0, 0, 30, 0, 0);
             w.jobHeader(2, 1, hashName("Locater"), 0, 0, 30, 0, 0);
             w.loop(10, 30);
             w.bytes.resize(w.bytes.size() - 3);
         },
         "データ数がファイルの大きさを超えている"},
        {"path leaves the root",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 1, "../outside.mdl"); },
         nullptr},
        {"absolute path",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 1, "/etc/passwd.mdl"); },
         nullptr},
        {"play naming itself",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 1, "damaged11.ply"); },
         nullptr},
        {"path of no resource type",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 1, "notes.txt"); },
         "型情報が特定できない"},
        {"parent missing",
         [](PlyWriter& w) { writeFile(w, 1, hashName("Locater"), "headtln", TypeFloat3, 1, nullptr, 5); },
         "親階層がおかしい"},
        {"duplicate job numbers",
         [](PlyWriter& w) {
             // Both headers use job number 1, so the second cannot be stored beside the first.
             w.playHeader(2, 0, 60);
             for (int i = 0; i < 2; ++i) w.jobHeader(1, 0, hashName("Locater"), 0, 0, 30, 0, 0);
         },
         "ジョブマップへの格納に失敗(ジョブ番号の重複?)"},
        {"cycle of parents",
         [](PlyWriter& w) {
             // Jobs 1 and 2 name each other as parents, so no job is a root.
             w.playHeader(2, 0, 60);
             w.jobHeader(1, 2, hashName("Locater"), 0, 0, 30, 0, 0);
             w.jobHeader(2, 1, hashName("Locater"), 0, 0, 30, 0, 0);
         },
         "数が合わない"},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        PlyWriter writer;
        damage.write(writer);
        diag::Capture capture;
        // Each case gets its own file name from its place in the array, so no case reads an
        // earlier file.
        resource::Play* play = loadBytes("damaged" + std::to_string(index++) + ".ply", writer.bytes);
        EXPECT_EQ(play, nullptr);
        if (play) play->release();
        const auto checks = capture.failedChecks();
        EXPECT_FALSE(checks.empty());
        if (damage.report) {
            EXPECT_NE(std::find(checks.begin(), checks.end(), damage.report), checks.end()) << capture.text();
        }
        // The refused play's release adds no report of a tree it never had.
        EXPECT_EQ(std::count(checks.begin(), checks.end(), "子階層がおかしい"), 0) << capture.text();
        // rfind from position 0 is a prefix test on the case name.
        if (std::string(damage.name).rfind("cut", 0) == 0) {
            EXPECT_EQ(checks.size(), 1u) << capture.text();
        }
    }
}

// kVersion 1 is the only version there is: an older number is a damaged header.
TEST_F(PlayTest, PlayOfVersionZeroIsRefused)
{
    PlyWriter writer;
    writeFile(writer);
    std::string header = resourceHeader();
    const u32 zero = 0;
    // Only the 4-byte version field is set to 0; the rest of the header and body stay valid.
    std::memcpy(&header[resource::kHeaderVersionOffset], &zero, 4);
    diag::Capture capture;
    resource::Play* play = resource::load<resource::Play>(folder.write("old.ply", header + writer.bytes).c_str());
    EXPECT_EQ(play, nullptr);
    if (play) play->release();
    EXPECT_TRUE(capture.contains("play file of version 0")) << capture.text();
}

TEST_F(PlayTest, WithdrawnPropertiesWarnAndTheRestLoads)
{
    // Two jobs, no loops. Job 1 has two initials and two timelines that each hold something the
    // type cannot take.
    PlyWriter w;
    w.playHeader(2, 0, 60);
    // Job 1 declares 2 initials and 2 timelines, matching the blocks that follow.
    w.jobHeader(1, 0, hashName("Locater"), 2, 0, 30, 2, 0);
    w.initial(hashName("Gone"), 0, floats3(9, 9, 9));
    w.initial(hashName("RotationXYZ"), 0, floats3(9, 9, 9));  // a timeline-only property
    // A timeline for an unknown key; its two keys must still be read past so that the next block
    // lines up.
    w.timeLine("headtln", hashName("Gone"), TypeF32, 0, 2);
    w.key(0, Value::of(1.0f)), w.key(1, Value::of(2.0f));
    w.timeLine("headtln", hashName("Position"), TypeFloat3, 0, 2);
    w.key(4, floats3(1, 1, 1)), w.key(4, floats3(2, 2, 2));  // the first key at a frame stays
    w.jobHeader(2, 1, hashName("Locater"), 0, 0, 30, 0, 0);
    diag::Capture capture;
    // Withdrawn parts are warnings, not failed checks, so the play still loads.
    resource::Play* play = loadBytes("stale.ply", w.bytes);
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(capture.failedChecks().empty());
    const auto boxes = capture.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Warning);
    EXPECT_EQ(boxes[0].text, "初期化属性のある要素が削除されたか、属性が変更された");
    EXPECT_EQ(boxes[2].text, "タイムライン属性のある要素が削除されたか、属性が変更された");
    const JobData* job = play->findJob(1);
    // Only the Position timeline is left, holding its first key at frame 4.
    ASSERT_EQ(job->timeLines.size(), 1u);
    ASSERT_EQ(job->timeLines[0]->getKeyCount(), 1u);
    EXPECT_EQ(job->timeLines[0]->getKeys()[0].value, floats3(1, 1, 1));
    // The job after the skipped blocks is read at the right offset.
    EXPECT_NE(play->findJob(2), nullptr);
    play->release();
}

// ------------------------------------------------------------ play roots

TEST_F(PlayTest, HandlesCountFromOneAndEndedPlaysAnswerFalse)
{
    // A play of three frames with one Locater job.
    registerPlay(3, {makeJob(1, 0, locaterJobType(), 0, 3)});
    // An id that was never registered starts nothing and returns handle 0.
    EXPECT_EQ(plays->start(99, math::kVector3Zero), 0u);
    const PlayHandle first = plays->start(1, math::kVector3Zero);
    const PlayHandle second = plays->start(1, math::Vector3(5, 0, 0));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(plays->getRootCount(), 2u);
    EXPECT_EQ(plays->findRoot(second)->getPos()->x, 5.0f);

    auto* withoutSkeleton = new TaskModel();
    // Index 0 is not a joint of a model with no skeleton, so the root keeps no parent.
    EXPECT_FALSE(plays->attachToJoint(second, withoutSkeleton, 0));  // no such joint: nothing changes
    EXPECT_EQ(plays->findRoot(second)->parent, nullptr);
    withoutSkeleton->release();

    // A killed handle answers false to every later call, as an unknown one does.
    EXPECT_TRUE(plays->kill(first));
    EXPECT_FALSE(plays->kill(first));
    EXPECT_FALSE(plays->releaseLoop(first));
    EXPECT_FALSE(plays->attach(first, nullptr));
    EXPECT_FALSE(plays->kill(12345));

    // The second one ends by itself after its three frames.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(plays->getRootCount(), 0u);
    EXPECT_FALSE(plays->kill(second));
    // More frames run before counting, and the task lists must end up empty.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(tasks->countAllTasks(), 0u);
}

TEST_F(PlayTest, JobTasksLiveExactlyInsideTheirWindows)
{
    // Parent runs frames 2 to 7: start 2, length 6.
    JobData* parent = makeJob(1, 0, locaterJobType(), 2, 6);
    JobData* child = makeJob(2, 1, locaterJobType(), 3, 2);  // start counts from the play's beginning
    // Length 0 gives a window that no frame falls inside, so the task is never spawned.
    JobData* empty = makeJob(3, 0, locaterJobType(), 4, 0);  // whole window inside one frame
    // Timeline frames count from the job's start: x goes from 0 at job frame 0 to 20 at job frame
    // 2.
    addTimeLine(*child, "Position")->setKey(0, floats3(0, 0, 0), false);
    child->timeLines[0]->setKey(2, floats3(20, 0, 0), false);
    registerPlay(30, {parent, child, empty});
    TaskPlayRoot* root = plays->findRoot(plays->start(1, math::kVector3Zero));
    ASSERT_NE(root, nullptr);
    std::string parentAlive, childAlive, emptyAlive;
    std::vector<f32> childX;
    for (int f = 0; f < 10; ++f) {
        frame();
        // Character f tells whether the job's task existed after frame f.
        parentAlive += root->getJobTask(parent) ? 'x' : '.';
        childAlive += root->getJobTask(child) ? 'x' : '.';
        emptyAlive += root->getJobTask(empty) ? 'x' : '.';
        if (auto* task = static_cast<task::Locater*>(root->getJobTask(child))) {
            childX.push_back(task->getPos()->x);
            EXPECT_EQ(task->parent, root->getJobTask(parent));
        }
    }
    EXPECT_EQ(parentAlive, "..xxxxxx..");
    EXPECT_EQ(childAlive, "...xx.....");
    EXPECT_EQ(emptyAlive, "..........");
    // The child lives at play frames 3 and 4, i.e. job frames 0 and 1, so x is 0 and then 10,
    // halfway to the key at 20.
    EXPECT_EQ(childX, (std::vector<f32>{0.0f, 10.0f}));
}

TEST_F(PlayTest, LoopsWrapHoldAndRelease)
{
    // Frames 0..7, then back to 4 at every crossing of 8 until released.
    JobData* inside = makeJob(1, 0, locaterJobType(), 5, 2);
    JobData* ending = makeJob(2, 0, locaterJobType(), 0, 6);
    // The loop {0, 4, 0, 8} ends at 8 with length 4, so it covers frames 4 to 8.
    registerPlay(12, {inside, ending}, {{0, 4, 0, 8}});
    const PlayHandle handle = plays->start(1, math::kVector3Zero);
    TaskPlayRoot* root = plays->findRoot(handle);
    std::vector<s64> frames;
    std::string insideAlive, endingAlive;
    for (int f = 0; f < 14; ++f) {
        frame();
        // Released at the step showing frame 6, so the next crossing of 8 goes on to 8 and 9.
        if (f == 10) { EXPECT_TRUE(plays->releaseLoop(handle)); }
        if (!plays->findRoot(handle)) break;
        // The clock is in microseconds; dividing by the frame length gives whole frames.
        frames.push_back(root->getPreviousTime() / kFrameMicroseconds);
        insideAlive += root->getJobTask(inside) ? 'x' : '.';
        endingAlive += root->getJobTask(ending) ? 'x' : '.';
    }
    EXPECT_EQ(frames, (std::vector<s64>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9}));
    // The job inside the loop is killed at the wrap and spawned again; the
    // one that ended inside it comes back for the loop's frames.
    EXPECT_EQ(insideAlive, ".....xx..xx...");
    EXPECT_EQ(endingAlive, "xxxxxx..xx....");
    // Frames 10 and 11 remain of the 12; the step after them ends the play.
    frame(), frame();
    EXPECT_NE(plays->findRoot(handle), nullptr);
    frame();
    EXPECT_EQ(plays->findRoot(handle), nullptr);  // ran on to its end
}

TEST_F(PlayTest, LoopOfLengthZeroHoldsUntilReleased)
{
    JobData* job = makeJob(1, 0, locaterJobType(), 0, 20);
    addTimeLine(*job, "Position")->setKey(0, floats3(0, 0, 0), false);
    job->timeLines[0]->setKey(10, floats3(10, 0, 0), false);
    // A loop of length 0 ending at 3 holds the clock at frame 3.
    registerPlay(20, {job}, {{0, 0, 0, 3}});
    const PlayHandle handle = plays->start(1, math::kVector3Zero);
    TaskPlayRoot* root = plays->findRoot(handle);
    EXPECT_TRUE(plays->releaseLoop(handle));
    // A release before the clock reaches the loop stays pending to it...
    for (int f = 0; f < 6; ++f) frame();
    // A release made at the start is kept, so this first run passes frame 3 without holding.
    EXPECT_GT(root->getCurrentTime(), 3 * kFrameMicroseconds);
    plays->kill(handle);

    // The second start has no release, so it stops at the loop.
    const PlayHandle held = plays->start(1, math::kVector3Zero);
    root = plays->findRoot(held);
    for (int f = 0; f < 8; ++f) frame();
    EXPECT_EQ(root->getCurrentTime(), 3 * kFrameMicroseconds);  // held at the loop end
    auto* task = static_cast<task::Locater*>(root->getJobTask(job));
    ASSERT_NE(task, nullptr);
    // The timeline goes from 0 at frame 0 to 10 at frame 10, so frame 2 gives x = 2.
    EXPECT_FLOAT_EQ(task->getPos()->x, 2.0f);  // frame 2, the last one before the hold
    EXPECT_TRUE(plays->releaseLoop(held));
    frame(), frame();
    // After the release the clock moves on from the hold, and x follows the timeline: 4 at frame
    // 4.
    EXPECT_EQ(root->getPreviousTime(), 4 * kFrameMicroseconds);
    EXPECT_FLOAT_EQ(task->getPos()->x, 4.0f);
}

TEST_F(PlayTest, PlayOfLengthZeroEndsBeforeAnyJob)
{
    // The total length is 0, although the job asks for 5 frames.
    registerPlay(0, {makeJob(1, 0, locaterJobType(), 0, 5)});
    const PlayHandle handle = plays->start(1, math::kVector3Zero);
    frame();
    // The root ends on its first frame, before any job is spawned.
    EXPECT_EQ(plays->findRoot(handle), nullptr);
    EXPECT_EQ(tasks->countTasks(7), 0u);
}

TEST_F(PlayTest, PlayTimeDoesNotWrapInLongSessions)
{
    // 250,000 frames are about 69 minutes, past the 35.8 of 32-bit microseconds.
    JobData* late = makeJob(1, 0, locaterJobType(), 200000, 5000);
    // The late job starts at frame 200,000, which is reached only if the clock gets past 2^31
    // microseconds without wrapping.
    registerPlay(250000, {late});
    TaskPlayRoot* root = plays->findRoot(plays->start(1, math::kVector3Zero));
    // Each step moves 1000 frames, so 200 steps reach the late job and 240 steps stay short of the
    // play's 250,000.
    root->timeScale = 1000.0f;  // 1000 frames per step
    s64 last = -1;
    bool spawned = false;
    for (int f = 0; f < 240 && plays->getRootCount(); ++f) {
        frame();
        if (!plays->getRootCount()) break;
        // Previous time must rise at every step; a wrap would make it fall.
        EXPECT_GT(root->getPreviousTime(), last);
        last = root->getPreviousTime();
        spawned = spawned || root->getJobTask(late);
    }
    EXPECT_GT(last, s64(1) << 31);
    EXPECT_TRUE(spawned);
}

TEST_F(PlayTest, AttachedPlayFollowsItsParentAndStaysWhenTheParentIsGone)
{
    registerPlay(100, {makeJob(1, 0, locaterJobType(), 0, 100)});
    // The parent is released by the test, not killed through a task list.
    auto* parent = new task::Locater();  // owned here, not by a task list
    parent->setPos(math::Vector3(100, 0, 0));
    const PlayHandle handle = plays->start(1, math::Vector3(1, 0, 0));
    EXPECT_TRUE(plays->attach(handle, parent));
    TaskPlayRoot* root = plays->findRoot(handle);
    frame();
    // The world x is the parent's 100 plus the root's own 1.
    EXPECT_FLOAT_EQ(root->worldMatrix._41, 101.0f);
    parent->setPos(math::Vector3(200, 0, 0));
    frame();
    EXPECT_FLOAT_EQ(root->worldMatrix._41, 201.0f);

    parent->release();  // destroyed while the play still names it
    frame();
    frame();
    // With the parent gone, the root drops it and keeps its last world position as its own: 201,
    // not 1.
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_FLOAT_EQ(root->getPos()->x, 201.0f);
    EXPECT_FLOAT_EQ(root->worldMatrix._41, 201.0f);
    EXPECT_TRUE(plays->kill(handle));
}

TEST_F(PlayTest, ClearAllKillsEveryRootAndItsJobs)
{
    // Three roots, each with a Locater job and a Model job beneath it, give six counted tasks.
    registerPlay(100, {makeJob(1, 0, locaterJobType(), 0, 100), makeJob(2, 1, modelJobType(), 0, 100)});
    for (int i = 0; i < 3; ++i) plays->start(1, math::kVector3Zero);
    frame();
    EXPECT_EQ(tasks->countTasks(7), 6u);
    diag::Capture capture;
    plays->clearAll();
    // clearAll removes the roots at once; their tasks are gone after the next frames.
    EXPECT_EQ(plays->getRootCount(), 0u);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(tasks->countAllTasks(), 0u);
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST_F(PlayTest, UnknownJobTypeNamesAreRefusedAtRegistrationToo)
{
    diag::Capture capture;
    // Adding a type whose name is already registered fails with exactly the one failed check
    // below.
    EXPECT_FALSE(plays->addJobType(locaterJobType()));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"登録失敗（タイプ名の重複？)"});
    EXPECT_EQ(plays->findJobType(hashName("Model")), &modelJobType());
    EXPECT_EQ(plays->findJobType(hashName("Billboard")), nullptr);
}

TEST(PlaySystemSlot, TheSystemStartsWithTheEngineJobTypes)
{
    // Creating the slot sets the singleton and destroying it clears it; init must run after create
    // and term before destroy.
    const engine::SystemSlotEntry entry = engine::makeSystemSlot<system::Play>();
    entry.create();
    ASSERT_NE(system::Play::getInstance(), nullptr);
    EXPECT_TRUE(entry.getInstance()->init(nullptr));
    EXPECT_EQ(system::Play::getInstance()->findJobType(hashName("Locater")), &locaterJobType());
    entry.getInstance()->term();
    entry.destroy();
    EXPECT_EQ(system::Play::getInstance(), nullptr);
}

// ------------------------------------------------------------ engine job types

class PlayModelJob : public ::testing::Test {
protected:
    // The task is made by the Model job type. The model has two identical materials: diffuse (0.5,
    // 0.4, 0.2, 1), emissive (0.1, 0.2, 0.3, 1), blendOp 0 and flags 0xFF.
    void SetUp() override
    {
        task = static_cast<TaskModel*>(modelJobType().createTask());
        model = new resource::Model();
        for (int i = 0; i < 2; ++i) {
            auto* material = new module::Material();
            material->param.diffuse = {0.5f, 0.4f, 0.2f, 1.0f};
            material->param.emissive = {0.1f, 0.2f, 0.3f, 1.0f};
            material->param.blendOp = 0;
            material->param.flags = 0xFF;
            model->materials.push_back(material);
        }
    }
    void TearDown() override
    {
        task->release();
        model->release();
    }
    // Goes through the job type's setter at index 0, the same path a timeline or initial value
    // takes.
    void set(const char* key, const Value& value)
    {
        const TypeInfo::Property* property = modelJobType().getTypeInfo()->findProperty(hashName(key));
        ASSERT_NE(property, nullptr);
        property->setter(task, 0, &value, *property);
    }
    void useModel()
    {
        // The task gets its own reference, since TearDown still releases the fixture's.
        model->addRef();
        task->model = model;
    }

    TaskModel* task = nullptr;
    resource::Model* model = nullptr;
};

TEST_F(PlayModelJob, ColourAlphaAndEmissionTintTheMaterialCopies)
{
    useModel();
    set("ColorGlobal", floats3(1.0f, 0.5f, 0.0f));
    set("ColorEmissive", floats3(2.0f, 1.0f, 0.0f));
    set("AlphaGlobal", Value::of(0.5f));
    // Copies are made per material, so the model's materials stay untouched.
    ASSERT_EQ(task->getMaterialCount(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const render::MaterialParam& copy = task->getMaterial(i)->param;
        // Diffuse is the model's value times ColorGlobal: 0.5 × 1, 0.4 × 0.5 and 0.2 × 0.
        EXPECT_FLOAT_EQ(copy.diffuse.r, 0.5f);
        EXPECT_FLOAT_EQ(copy.diffuse.g, 0.2f);
        EXPECT_FLOAT_EQ(copy.diffuse.b, 0.0f);
        EXPECT_FLOAT_EQ(copy.diffuse.a, 0.5f);
        // Emissive is the model's value times ColorEmissive: 0.1 × 2 and 0.2 × 1.
        EXPECT_FLOAT_EQ(copy.emissive.r, 0.2f);
        EXPECT_FLOAT_EQ(copy.emissive.g, 0.2f);
        // An alpha below 1 sets blendOp to 1 and clears bit 0x08 of the flags: 0xFF becomes 0xF7.
        EXPECT_EQ(copy.blendOp, 1);
        EXPECT_EQ(copy.flags, 0xF7u);
    }
    EXPECT_FLOAT_EQ(model->materials[0]->param.diffuse.r, 0.5f);  // the model's own stay
    set("AlphaGlobal", Value::of(1.0f));
    EXPECT_FLOAT_EQ(task->getMaterial(0)->param.diffuse.a, 1.0f);
    EXPECT_EQ(task->getMaterial(0)->param.blendOp, 1);  // not restored
}

// Several tints between two looks at the copies act as if each had been
// applied at once; fresh copies start from the model, not from an old tint.
TEST_F(PlayModelJob, TintsSetTogetherActInTurnAndFreshCopiesStartUntinted)
{
    useModel();
    set("AlphaGlobal", Value::of(0.5f));
    set("AlphaGlobal", Value::of(1.0f));
    set("ColorGlobal", floats3(0.5f, 0.5f, 0.5f));
    set("ColorGlobal", floats3(2.0f, 1.0f, 0.0f));
    // Each tint starts from the model's value, not from the last tint: r is 0.5 × 2 = 1.0, not 0.5
    // × 0.5 × 2.
    const render::MaterialParam& copy = task->getMaterial(1)->param;
    EXPECT_EQ(copy.blendOp, 1);  // the fade to 0.5 switched it for good
    EXPECT_EQ(copy.flags, 0xF7u);
    EXPECT_FLOAT_EQ(copy.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(copy.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(copy.diffuse.b, 0.0f);

    set("ColorEmissive", floats3(0.0f, 0.0f, 0.0f));
    // New copies are taken from the model again, so the earlier tints and blend change are gone.
    task->copyMaterial();
    const render::MaterialParam& fresh = task->getMaterial(0)->param;
    EXPECT_FLOAT_EQ(fresh.emissive.r, 0.1f);
    EXPECT_FLOAT_EQ(fresh.diffuse.r, 0.5f);
    EXPECT_EQ(fresh.blendOp, 0);
}

TEST_F(PlayModelJob, WithoutAModelOnlyTheFieldsChange)
{
    diag::Capture capture;
    set("ColorGlobal", floats3(0.1f, 0.2f, 0.3f));
    set("AlphaGlobal", Value::of(0.25f));
    // Without a model the setters only store the values, make no copies and raise no report.
    EXPECT_FLOAT_EQ(task->diffuse[2], 0.3f);
    EXPECT_FLOAT_EQ(task->alpha, 0.25f);
    EXPECT_EQ(task->getMaterialCount(), 0u);
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST_F(PlayModelJob, TintStaysInsideTheMaterialsAfterACountMismatch)
{
    useModel();
    // Two copies are made while the model still has two materials.
    task->copyMaterial();
    // The model loses a material after the task copied two.
    model->materials.back()->release();
    model->materials.pop_back();
    diag::Capture capture;
    set("ColorGlobal", floats3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"マテリアル数の不整合"});
    // Only the copies the model still has are tinted, with one failed check for the mismatch.
    EXPECT_FLOAT_EQ(task->getMaterial(0)->param.diffuse.r, 0.0f);
    EXPECT_FLOAT_EQ(task->getMaterial(1)->param.diffuse.r, 0.5f);  // beyond the model: untouched
}

TEST_F(PlayModelJob, RotationSwitchesAndMotionNumber)
{
    set("RotationXYZ", floats3(90.0f, 0.0f, 0.0f));
    math::QUATERNION quarterX;
    // 90 degrees in the setter gives the same quaternion as π/2 radians about X.
    quarterX.rotationAxis(math::AXIS_X, 1.5707963f);
    EXPECT_NEAR(task->getQuat()->x, quarterX.x, 1e-6f);
    EXPECT_NEAR(task->getQuat()->w, quarterX.w, 1e-6f);
    set("ScaleXYZ", floats3(2.0f, 3.0f, 4.0f));
    EXPECT_FLOAT_EQ(task->getScale()->y, 3.0f);
    set("EnableRender", Value::of(b32(7)));
    // Any nonzero EnableRender is stored as 1.
    EXPECT_EQ(task->showModel, 1u);
    set("EnableRender", Value::of(b32(0)));
    EXPECT_EQ(task->showModel, 0u);
    set("KeepFront", Value::of(b32(-1)));
    EXPECT_EQ(task->keepFront, 1);
    set("MotionInfo", floats3(2.7f, 0.0f, 0.0f));
    // The motion number is the first component, truncated: 2.7 gives 2.
    EXPECT_EQ(s32(task->motionInfo[0]), 2);
}

}  // namespace
