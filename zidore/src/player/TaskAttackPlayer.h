// The main player's own attacks: the cone (a beam laid along the player's
// facing that lengthens and thickens while it lasts) and the first hit of the
// special attack (a sphere carried by the player that deals no damage but
// pulls what it strikes in front of the player). The player's makers set
// every field of their records.
#pragma once

#include "TaskAttack.h"

class TaskAttackCone : public TaskAttackBase {
public:
    static constexpr qe::s32 kPlay = 6;     // the beam's look
    static constexpr qe::s32 kHitPlay = 1;  // a hit on a many-bodied enemy

    qe::b32 setup() override;
    void postUpdate() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    float length = 10.0f;
    float lengthFactor = 1.01f;  // per 1/60 s
    float lengthAdd = 10.0f;     // per 1/60 s
    float radius = 50.0f;
    float radiusFactor = 1.0f;  // per 1/60 s
    float radiusAdd = 0.0f;     // per 1/60 s
    float radiusWait = 0.2f;    // seconds from the start before the radius changes
    float lastLength = 10.0f;
    float lastRadius = 50.0f;

private:
    void startPlay();
    void layCollisionAlongFacing();
    void grow();
};

class TaskAttackSpFirst : public TaskAttackFollowing {
public:
    static constexpr qe::s32 kHitPlay = 1;
    // The pull: how long, how far in front of the player, and the share of
    // the remaining way covered per 1/60 s.
    static constexpr float kPullTime = 0.41666669f;
    static constexpr float kPullDistance = 25.0f;
    static constexpr float kPullRate = 0.15f;

    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
};

// Pirra, whom the player's attacks treat apart, recognised by her class name.
bool isPirra(const TaskCharacter* character);
