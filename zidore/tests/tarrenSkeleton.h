// The sword-and-shield boss's skeleton as its model has it, for tests and
// benches that run him without a render device: root (999), body, sword
// arm, and the sword joint the trail follows.
#pragma once

#include "TaskTarren.h"
#include "skeletonBuilder.h"

inline qe::module::Skeleton* makeTarrenSkeleton()
{
    using qe::math::Vector3;
    bosstest::SkeletonBuilder tarren;
    qe::module::Joint* root = tarren.joint(999, Vector3(0.0f, 0.0f, 0.0f));
    qe::module::Joint* body = tarren.joint(1, Vector3(0.0f, 95.0f, 0.0f), root);
    qe::module::Joint* arm = tarren.joint(3, Vector3(50.0f, 50.0f, 0.0f), body);
    tarren.joint(TaskTarren::kSwordJoint, Vector3(0.0f, -20.0f, 30.0f), arm);
    return tarren.finish();
}
