// The mission records the game saved under a test's data folder.
#pragma once

#include "RecordFile.h"
#include "qeFile.h"

#include <filesystem>

namespace qetest {

// The records of the save file under `dataHome`; none when there is no file
// or it cannot be read.
inline StageRecordMap savedRecords(const std::filesystem::path& dataHome)
{
    StageRecordMap records;
    const std::filesystem::path saved = dataHome / "TolvikHouse/Zidore/save.dat";
    qe::File file;
    if (!std::filesystem::exists(saved) || !file.open(saved.c_str(), qe::eStreamRead)) return records;
    if (!loadStageRecords(file, records)) records.clear();
    return records;
}

}  // namespace qetest
