// The character classes the type rows of a location file make.
#include "charaTypeFactories.h"

#include "ResCharaLocation.h"
#include "TaskEnemyMultiCollision.h"
#include "TaskGimmick.h"
#include "TaskYosei.h"
#include "TaskZako.h"

namespace {

template <class T>
TaskCharacter* makeOfClass()
{
    return new T();
}

// One factory per type row: the class each row's characters are made of.
constexpr CharaTypeFactory kTypeFactories[kCharaTypeCount] = {
    &makeOfClass<TaskYosei>,               // 0 妖精
    &makeOfClass<TaskCrowLand>,            // 1 カラス(地上)
    &makeOfClass<TaskCrowAir>,             // 2 カラス(空中)
    &makeOfClass<TaskHima>,                // 3 ひまわり妖精
    &makeOfClass<TaskGimmick>,             // 4 壷A
    &makeOfClass<TaskGimmick>,             // 5 壷B
    &makeOfClass<TaskGimmick>,             // 6 壷C
    &makeOfClass<TaskKinoko>,              // 7 きのこ
    &makeOfClass<TaskKinoko>,              // 8 きのこ(発光)
    &makeOfClass<TaskAmagaeru>,            // 9 アマガエル
    &makeOfClass<TaskYoseiW>,              // 10 妖精弱
    &makeOfClass<TaskTourou>,              // 11 灯篭A
    &makeOfClass<TaskRoboArm>,             // 12 ロボアーム
    &makeOfClass<TaskGimmick>,             // 13 汎用スクリプト敵
    &makeOfClass<TaskAmagaeru>,            // 14 ツチノコ
    &makeOfClass<TaskHima>,                // 15 ひまわり(強)
    &makeOfClass<TaskAmagaeru>,            // 16 アマガエル(近)
    &makeOfClass<TaskTourou>,              // 17 甲冑置物
    &makeOfClass<TaskTourou>,              // 18 燭台
    &makeOfClass<TaskZakoBase>,            // 19 つる敵
    &makeOfClass<TaskEnemyMultiCollision>, // 20 ムカデ
    &makeOfClass<TaskTourou>,              // 21 灯篭(竹林)
    &makeOfClass<TaskGimmick>,             // 22 竹ミニ
};
static_assert(sizeof(kTypeFactories) / sizeof(kTypeFactories[0]) == kCharaTypeCount);

}  // namespace

std::span<const CharaTypeFactory> charaTypeFactories() { return kTypeFactories; }
