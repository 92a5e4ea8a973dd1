1,sefa_combo_hit,a sword hit: spark flash, sparks and a flash of light
2,hit_common,the common hit: cut flash, a few sparks and a ring
4,item_heal,a heal: green sparkles rising with trails and a following light
5,sefa_rolling_slash,the rolling slash: a swept blade trail and a ring
6,sefa_cone,the cone attack: a narrow spray of streaking sparks
40,gama_water,the frog's water: a splashing spray
51,hima_water_carried,a water shot in flight: drops shed behind it
52,hima_water_impact,a water shot lands: a splash ring and drops
55,hima_homing,a homing cushion: a glowing ball with a trail
70,frog_water_carried,the frog's water ball in flight
71,frog_water_impact,the frog's water ball bursts: ring, spray and a splash sound
88,galdor_embers,the armour's embers: rising sparks with a flickering light
89,galdor_flash,the face-laser flash: a bright flare, a screen flash and a sound
100,small_death,a small enemy vanishes: sparks, a puff and a ring
113,ossel_tirv_red,a charm bullet's glow with shed sparks
114,ossel_tirv_green,a charm bullet's glow with shed sparks
115,ossel_tirv_blue,a charm bullet's glow with shed sparks
116,ossel_cushion,the homing cushion: sparkles and a trail
150,merrow_butterfly_0,a butterfly bullet: a glow with fluttering sparkles
151,merrow_butterfly_1,a butterfly bullet: a glow with fluttering sparkles
152,merrow_butterfly_2,a butterfly bullet: a glow with fluttering sparkles
168,merrow_laser_charge,the sweeping laser's charge: a facing ring, a spray, light and sound
169,merrow_laser_sweep,the sweeping laser: a long ribbon swept through a quarter turn
174,merrow_aura,the boss aura: sparks that follow the boss and a slowly turning ring
189,pirra_shot_0,a charm shot: a glow with a short sparkling tail
190,pirra_shot_1,a charm shot: a glow with a short sparkling tail
191,pirra_shot_2,a charm shot: a glow with a short sparkling tail
195,pirra_burst_0,a charm bursts: sparks and a facing ring
196,pirra_burst_1,a charm bursts: sparks and a facing ring
197,pirra_burst_2,a charm bursts: sparks and a facing ring
1402,robo_arm_strike,the robot arm strikes: sparks, a ring and a heavy hit
2501,galdor_face_laser,the robot's face laser: a row of glowing flares along the beam and a cold light
5050,dova_slash_hit,the second player's slash hit: shock flash, sparks and light
9001,locator_orbit,a locator circling with a scaled child
9002,model_walk_fade,a walking model that fades out
1212,tavila_finish,the star sorceress falls: a burst of stars and a widening ring
1213,ossel_finish,the shrine maiden falls: a flurry of talismans and a red ring
1261,pirra_finish,the charm priestess falls: a storm of charms and a widening ring
