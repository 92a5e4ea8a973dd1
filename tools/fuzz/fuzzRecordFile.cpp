// libFuzzer target: the input is a record file, read both as a save file and
// as a ranking file; the name of every record read is walked as the ranking
// table draws it.
#include "RecordFile.h"
#include "qeDebug.h"
#include "qeStream.h"

#include <cstring>

namespace {

// A memory stream over a copy of the input.
bool openStream(qe::MemoryStream& stream, const uint8_t* data, size_t size)
{
    auto* block = new qe::MemoryBlockT<0>();
    const bool ok = block->allocate(static_cast<qe::u32>(size)) || size == 0;
    if (ok && size > 0) std::memcpy(block->getData(), data, size);
    if (ok) stream.open(block, qe::eStreamRead, "fuzz");
    block->release();
    return ok;
}

qe::s32 walkName(const StageRecord& record)
{
    qe::s32 sum = 0;
    const qe::s32 count = record.getNameCount();
    for (qe::s32 i = 0; i < count; ++i) sum += record.getName(i);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    qe::diag::Capture quiet;
    volatile qe::s32 sink = 0;
    {
        qe::MemoryStream stream;
        StageRecordMap map;
        if (openStream(stream, data, size) && loadStageRecords(stream, map)) {
            for (const auto& [id, record] : map) sink = sink + walkName(record);
        }
    }
    {
        qe::MemoryStream stream;
        std::vector<StageRecord> list;
        if (openStream(stream, data, size) && readRankingFile(stream, list)) {
            for (const StageRecord& record : list) sink = sink + walkName(record);
        }
    }
    return 0;
}
