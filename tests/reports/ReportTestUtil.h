#pragma once
#include "fixtures/DeviceFolderBuilder.h"
#include "storage/SampleQueries.h"

// The sample-query view of a log the fixture built: part i is "part<i>.db".
inline TSampleLog SampleLogOf(const TBuiltLog& log, int channels)
{
    TSampleLog s;
    s.LogDir = log.dir;
    s.ChannelCount = channels;
    for (int p = 0; p < log.partStart.size(); ++p)
        s.Parts.append(TSamplePart{p, log.partStart[p], log.partEnd[p]});
    return s;
}
