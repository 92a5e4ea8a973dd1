/*
 * Guards a stage record's fixed-size name array and its stored length with QE_CHECK: a bad index
 * reads 0 and writes nothing, and a bad count is not stored.
 */
#include "SysStageRecord.h"

#include "qeDebug.h"

namespace {

bool isNameIndex(qe::s32 index) { return index >= 0 && index < StageRecord::NameLength; }
bool isNameCount(qe::s32 count) { return count >= 0 && count <= StageRecord::NameLength; }

}  // namespace

qe::s32 StageRecord::getName(qe::s32 index) const
{
    if (!QE_CHECK(isNameIndex(index), "over index")) return 0;
    return name[index];
}

void StageRecord::setName(qe::s32 index, qe::s32 code)
{
    if (!QE_CHECK(isNameIndex(index), "over index")) return;
    // Zero cells ahead of the written index become spaces, so writing index 3 into an all-zero
    // name leaves three spaces before it.
    for (qe::s32 i = 0; i < index; ++i) {
        if (name[i] == 0) name[i] = ' ';
    }
    name[index] = code;
}

qe::s32 StageRecord::getNameCount() const
{
    // An out-of-range stored count is clamped for the reader: below 0 reads 0, above NameLength
    // reads NameLength.
    if (!QE_CHECK(isNameCount(nameCount), "size over")) return nameCount < 0 ? 0 : NameLength;
    return nameCount;
}

void StageRecord::setNameCount(qe::s32 count)
{
    if (!QE_CHECK(isNameCount(count), "size over")) return;
    nameCount = count;
}
