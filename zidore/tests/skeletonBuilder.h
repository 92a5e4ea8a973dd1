// Skeletons for tests and benches that run characters without their model
// files, built joint by joint.
#pragma once

#include "qeModel.h"

namespace bosstest {

using qe::s32;
using qe::math::Vector3;

// Builds a skeleton joint by joint; the first joint made is the root.
class SkeletonBuilder {
public:
    SkeletonBuilder() : skeleton_(new qe::module::Skeleton()) {}
    ~SkeletonBuilder()
    {
        if (skeleton_) skeleton_->release();
    }
    SkeletonBuilder(const SkeletonBuilder&) = delete;
    SkeletonBuilder& operator=(const SkeletonBuilder&) = delete;

    // The joint numbered `number` at `at` from its parent (none: the root).
    qe::module::Joint* joint(s32 number, const Vector3& at, qe::module::Joint* parent = nullptr)
    {
        auto* made = new qe::module::Joint();
        made->number = number;
        made->transform.translation = at;
        made->parent = parent;
        if (parent) parent->addChild(made);
        skeleton_->addJoint(made, parent == nullptr);
        return made;
    }

    // The skeleton with its matrices worked out; the caller owns it.
    qe::module::Skeleton* finish()
    {
        skeleton_->updateJointMatrices();
        qe::module::Skeleton* done = skeleton_;
        skeleton_ = nullptr;
        return done;
    }

private:
    qe::module::Skeleton* skeleton_;
};

}  // namespace bosstest
