// The sword-and-shield boss's skeleton as its model has it, for tests and
// benches that run him without a render device: root (999), body, sword
// arm, and the sword joint the trail follows.
#pragma once

#include "TaskTarren.h"
#include "qeModel.h"

inline qe::module::Skeleton* makeTarrenSkeleton()
{
    using qe::math::Vector3;
    auto* skeleton = new qe::module::Skeleton();
    auto joint = [&](qe::s32 number, const Vector3& at, qe::module::Joint* parent) {
        auto* j = new qe::module::Joint();
        j->number = number;
        j->transform.translation = at;
        j->parent = parent;
        if (parent) parent->addChild(j);
        skeleton->addJoint(j, parent == nullptr);
        return j;
    };
    qe::module::Joint* root = joint(999, Vector3(0.0f, 0.0f, 0.0f), nullptr);
    qe::module::Joint* body = joint(1, Vector3(0.0f, 95.0f, 0.0f), root);
    qe::module::Joint* arm = joint(3, Vector3(50.0f, 50.0f, 0.0f), body);
    joint(TaskTarren::kSwordJoint, Vector3(0.0f, -20.0f, 30.0f), arm);
    skeleton->updateJointMatrices();
    return skeleton;
}
