// The game camera's frame against the 16.67 ms frame (goal: at most 0.5%):
// its update and late update (shake, the automatic distance over 8 moving
// targets, the eased look-at point, the orbit and its matrices).
#include "GameZo.h"
#include "TaskCameraGame.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kTargets = 8;

struct Setup {
    Setup()
    {
        camera = new TaskCameraGame();
        camera->autoDistance = 1;
        camera->startShake(1.0e9f, 20.0f, 1.0f, 0);
        for (int i = 0; i < kTargets; ++i) {
            auto* target = new qe::task::Locater();
            target->cullingRadius = 60.0f;
            targets.push_back(target);
            camera->addTarget(target);
        }
    }
    ~Setup()
    {
        camera->release();
        for (qe::task::Locater* target : targets) target->release();
    }

    // The targets walk circles round the look-at point, each its own.
    void moveTargets(int frame)
    {
        for (int i = 0; i < kTargets; ++i) {
            const float angle = 0.01f * static_cast<float>(frame) + 0.785f * static_cast<float>(i);
            const float radius = 300.0f + 150.0f * static_cast<float>(i % 3);
            targets[i]->setPos(qe::math::Vector3(radius * std::cos(angle), 0.0f, radius * std::sin(angle)));
        }
    }

    qe::system::GameZo game;
    TaskCameraGame* camera = nullptr;
    std::vector<qe::task::Locater*> targets;
};

void BM_GameCameraFrameWith8Targets(benchmark::State& state)
{
    Setup setup;
    int frame = 0;
    for (auto _ : state) {
        setup.moveTargets(frame++);
        setup.camera->followGoal = qe::math::Vector3(0.0f, 75.0f, static_cast<float>(frame % 200));
        setup.camera->update();
        setup.camera->lateUpdate();
        benchmark::DoNotOptimize(setup.camera->view);
    }
    if (setup.camera->getTargetCount() != kTargets) state.SkipWithError("a target was dropped");
}
BENCHMARK(BM_GameCameraFrameWith8Targets)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBudget(argc, argv, "goal at most 0.5%"); }
