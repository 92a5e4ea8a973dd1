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
//
//   zidore_record_saver hold
//
// A game that hangs while it saves: takes the record folder's lock, says
// "ready", and keeps it until a byte (or the end) comes on standard input.
#include "RecordFile.h"
#include "SysRecord.h"
#include "winDebug.h"
#include "zidore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int holdTheLock()
{
    std::string folder;
    if (!prepareRecordFolder(folder)) return 102;
    const RecordFolderLock lock(folder);
    if (!lock.held()) return 102;
    std::printf("ready\n");
    std::fflush(stdout);
    char byte = 0;
    (void)::read(STDIN_FILENO, &byte, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0) return holdTheLock();
    if (argc != 5) return 101;
    const qe::s32 firstId = std::atoi(argv[1]);
    const qe::s32 missions = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const qe::s64 rankingOffset = std::atoi(argv[4]);
    if (firstId < 1 || missions < 1 || rounds < 0) return 101;

    win::setMessageBoxesHeadless(true);
    setTitleCode(SysRecord::kTitleCodeWithRecords);
    auto* records = new SysRecord();
    // Saves one after another as fast as it can: each waits its turn,
    // however slow the machine (the tests count records lost, not waits).
    constexpr int kPatientLockWaitMilliseconds = 60000;
    records->setLockWait(kPatientLockWaitMilliseconds);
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
