# assetgen: the renderer's system textures and unit meshes, described in
# data/system/assets.json and written into the resource tree.
add_executable(assetgen ${CMAKE_SOURCE_DIR}/tools/assetgen/main.cpp ${CMAKE_SOURCE_DIR}/tools/assetgen/hudPaint.cpp)
target_link_libraries(assetgen PRIVATE modelgen_kinds)

set(QE_SYSTEM_ASSETS)
foreach(name default_white default_black default_normal default_reflection default_grid default_env default_env_water)
  list(APPEND QE_SYSTEM_ASSETS ${QE_RUNTIME_DIR}/resource/system/texture/${name}.dds)
endforeach()
# The HUD's textures, painted from the same description and data/hud/.
foreach(name Number_font combo_Number_font A_Score nanido scorebonus skillbonus skillicons skillicon_frame
        balloonDefault balloonIcon/face_sefra balloonIcon/face_Vobbi balloonIcon/face_Tavila balloonIcon/face_Ruk
        balloonIcon/face_Pirra balloonIcon/face_Ossel balloonIcon/face_Merrow miniMap/playerCursor miniMap/demoStage)
  list(APPEND QE_SYSTEM_ASSETS ${QE_RUNTIME_DIR}/resource/hud/${name}.dds)
endforeach()
foreach(name sphere cylinder cone box ringX ringY ringZ)
  list(APPEND QE_SYSTEM_ASSETS ${QE_RUNTIME_DIR}/resource/system/xfile/${name}.x)
endforeach()
add_custom_command(OUTPUT ${QE_SYSTEM_ASSETS}
  COMMAND assetgen ${CMAKE_SOURCE_DIR}/data/system/assets.json ${QE_RUNTIME_DIR}/resource
  DEPENDS assetgen ${CMAKE_SOURCE_DIR}/data/system/assets.json ${CMAKE_SOURCE_DIR}/data/hud/pixelFont.txt
  COMMENT "Building the system textures and unit meshes"
  VERBATIM)
add_custom_target(resource_system ALL DEPENDS ${QE_SYSTEM_ASSETS})

# The textures of the game's resident effect slots, listed in
# data/effect/textures.json.
set(QE_EFFECT_TEXTURES_SOURCE ${CMAKE_SOURCE_DIR}/data/effect/textures.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QE_EFFECT_TEXTURES_SOURCE})
file(READ ${QE_EFFECT_TEXTURES_SOURCE} effect_textures_json)
string(JSON effect_texture_count LENGTH "${effect_textures_json}" textures)
set(QE_EFFECT_TEXTURES)
math(EXPR effect_texture_last "${effect_texture_count} - 1")
foreach(index RANGE ${effect_texture_last})
  string(JSON file GET "${effect_textures_json}" textures ${index} file)
  list(APPEND QE_EFFECT_TEXTURES ${QE_RUNTIME_DIR}/resource/${file})
endforeach()
add_custom_command(OUTPUT ${QE_EFFECT_TEXTURES}
  COMMAND assetgen ${QE_EFFECT_TEXTURES_SOURCE} ${QE_RUNTIME_DIR}/resource
  DEPENDS assetgen ${QE_EFFECT_TEXTURES_SOURCE}
  COMMENT "Building the effect slot textures"
  VERBATIM)
add_custom_target(resource_effect_content ALL DEPENDS ${QE_EFFECT_TEXTURES})
