// Not a test: a second game process for the record tests. It starts the
// record system as the game does (the record files are read), says "ready"
// on standard output, waits for one byte on standard input, and then plays
// and saves its own missions over and over, each save of the mission file
// followed by a ranking entry and a save of the ranking file.
//
//   zidore_record_saver <first mission id> <missions> <rounds> <ranking score offset>
//
// Round i keeps mission first + i % missions with the score i, and pushes a
// ranking entry for mission first with the score 2 * i + offset. The exit
// status is the number of saves that failed (at most 100); 101 for bad
// arguments.
#include "SysRecord.h"
#include "winDebug.h"
#include "zidore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) return 101;
    const qe::s32 firstId = std::atoi(argv[1]);
    const qe::s32 missions = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const qe::s64 rankingOffset = std::atoi(argv[4]);
    if (firstId < 1 || missions < 1 || rounds < 0) return 101;

    win::setMessageBoxesHeadless(true);
    setTitleCode(SysRecord::kTitleCodeWithRecords);
    auto* records = new SysRecord();
    static_cast<qe::system::SystemBase*>(records)->init(nullptr);

    std::printf("ready\n");
    std::fflush(stdout);
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1) return 101;

    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
        records->beginStageRecord(firstId + i % missions);
        records->current.score = i;
        records->endRecord(true);
        if (!records->saveRecordFile(false)) ++failed;

        StageRecord entry;
        entry.missionID = firstId;
        entry.score = 2 * static_cast<qe::s64>(i) + rankingOffset;
        records->insertRanking(entry);
        if (!records->saveRankingFile()) ++failed;
    }
    delete records;
    return std::min(failed, 100);
}
