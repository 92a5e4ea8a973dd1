1,locator_orbit,a locator circling with a scaled child
2,model_walk_fade,a walking model that fades out
