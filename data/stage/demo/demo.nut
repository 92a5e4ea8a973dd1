// The demo stage's own script, loaded with the stage: the places its
// gimmicks and areas are laid out around.

::demoStage <- {
    liftDownBase = Vec3(600.0, 30.0, 0.0),
    liftFloatBase = Vec3(600.0, 150.0, 600.0),
    liftRollCentre = Vec3(-600.0, 200.0, 600.0),
    goal = Vec3(0.0, 0.0, 1500.0),
};

// The sinking lifts' speeds by task id: each step hands back the next one.
::demoLiftSpeeds <- {};
