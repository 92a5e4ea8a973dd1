// One frame of 100 scripted enemies against the 16.67 ms frame (goal: at most
// 10%). Each enemy runs "updateAI" (player search, action circle, a target
// on the player line, the walk) and "updateMotionState" from its script, then
// the character's motion table, physics and late update.
#include "ResScript.h"
#include "SquirrelBind.h"
#include "SysCharacter.h"
#include "TaskEnemy.h"
#include "TaskEnemyScript.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Number of TaskScriptEnemy tasks Setup pushes; it also fixes how far round the ring the crowd
// reaches, since each enemy's angle is its index times 0.0628 radians.
constexpr int kEnemies = 100;

// When the player is inside both the search and the action range, the target is set from the
// player with 80.0 and walking goes on only while that target is more than 100.0 away; otherwise
// an enemy that is not walking is sent to its action position. updateMotionState asks for state 0
// again on every frame of walking.
const char* const kEnemyScript =
    "function setupProc(self) { self.addMotionInfo(10, 0.0, true); self.setMotionState(0, true); }\n"
    "function updateAI(self) {\n"
    "    if (self.isInPlayerSearchRange() && self.isInActionRange()) {\n"
    "        self.setTargetPlayerBefore(80.0, false);\n"
    "        self.setGoingToTarget(self.getTargetDist() > 100.0);\n"
    "    } else if (!self.isGoingToTarget()) {\n"
    "        self.setTargetPos(self.getActionPos(), false);\n"
    "        self.setGoingToTarget(true);\n"
    "    }\n"
    "}\n"
    "function updateMotionState(self) {\n"
    "    if (self.isGoingToTarget()) self.setMotionState(0, false);\n"
    "}\n";

// Compiles the source on the VM from SquirrelVM::GetVMPtr and writes the compiled closure as
// bytecode to path, the file ResScript::loadFromPath reads back; the stack top is saved and
// restored so the closure sq_compilebuffer pushes does not stay on the VM stack.
void compileTo(const std::string& path, const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The write callback gets the FILE* as its user pointer and returns the count of bytes fwrite
    // wrote.
    sq_writeclosure(vm, [](SQUserPointer f, SQUserPointer data, SQInteger size) -> SQInteger {
        return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(f)));
    }, file);
    std::fclose(file);
    sq_settop(vm, top);
}

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / "qe_bench_enemy";
        std::filesystem::create_directories(folder);
        resources.initWithRoot((folder.string() + "/").c_str());
        // script.init runs before compileTo, which compiles on the VM from SquirrelVM::GetVMPtr.
        script.init(nullptr);
        tasks.init(nullptr);
        compileTo((folder / "enemy.bnt").string(), kEnemyScript);
        enemyScript = ResScript::loadFromPath((folder / "enemy.bnt").string().c_str());
        pack = new qe::resource::MotionPack();
        auto* motion = new qe::module::Motion();
        // Number 10 is the motion setupProc registers with addMotionInfo(10, ...).
        motion->number = 10;
        motion->allocate(0, 60, 0);
        pack->addMotion(motion, false);
        motion->release();
        player = new TaskCharacter();
        characters.setPlayer(player);
        for (int i = 0; i < kEnemies; ++i) {
            auto* enemy = new TaskScriptEnemy();
            enemy->setMotionPack(pack);
            qe::b32 attached = false;
            enemy->attachScript(attached, enemyScript);
            // A ring round the player: every enemy sees it and walks.
            const float angle = static_cast<float>(i) * 0.0628f;
            enemy->setPos(qe::math::Vector3(600.0f * std::sin(angle), 0.0f, 600.0f * std::cos(angle)));
            enemy->gravityEnabled = 0;
            tasks.push(enemy, 2);
            // crowd only keeps pointers for main's check after the run; the task system holds the
            // enemies and clearAll removes them.
            crowd.push_back(enemy);
        }
    }
    // The tasks are cleared first, while the pack, player and script they were given still exist;
    // script.term comes before resources.term, and the folder holding enemy.bnt is removed last.
    ~Setup()
    {
        tasks.clearAll();
        characters.setPlayer(nullptr);
        player->release();
        pack->release();
        enemyScript->release();
        script.term();
        resources.term();
        std::filesystem::remove_all(folder);
    }

    // One frame is these three passes in this order over all pushed tasks.
    void frame()
    {
        tasks.update();
        tasks.postUpdate();
        tasks.lateUpdateTasks();
    }

    std::filesystem::path folder;
    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    SysCharacter characters;
    ResScript* enemyScript = nullptr;
    qe::resource::MotionPack* pack = nullptr;
    TaskCharacter* player = nullptr;
    std::vector<TaskScriptEnemy*> crowd;
};

// Set by main before the run and cleared after it, because the benchmark function receives only
// its State.
Setup* g_setup = nullptr;

void enemyFrame(benchmark::State& state)
{
    // The scene is not reset between iterations, so the enemies keep the positions and targets the
    // earlier frames gave them.
    for (auto _ : state) g_setup->frame();
}

}  // namespace

// Nine repetitions of at least 0.05 s each; only the aggregates are reported, and the reporter's
// median is in microseconds.
BENCHMARK(enemyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        // The median is in microseconds, so 16667 stands for the 16.67 ms frame: for example a
        // 1000 µs median prints 6.00%.
        const double frame = reporter.median("enemyFrame");
        if (frame <= 0) return 1;
        // The scripts sent the crowd walking: the frames ran them.
        if (!g_setup->crowd.front()->goingToTarget) {
            std::printf("the enemies' scripts did not run\n");
            return 1;
        }
        std::printf("100 scripted enemies, one frame: %.2f%% of the 16.67 ms frame (target <= 10%%)\n",
                    100.0 * frame / 16667.0);
        return 0;
    });
    // Cleared before setup goes out of scope so no dangling pointer is left.
    g_setup = nullptr;
    return status;
}
