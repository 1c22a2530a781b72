#pragma once
#include "comm/DownloadU.h"
#include "comm/ZorbitURLCreator.h"
#include <QString>

// Shared by the parts of the download (Download*.cpp); not for other units.

// A raw file of a group: its request, and whether a file that is there is fetched again.
struct TDownloadThr::TFetchJob {
    TZorbitRequest Request;
    bool Force = true;
};

namespace Download {

// The path as the platform writes it, for the event log and the window.
QString Native(const QString& path);

}  // namespace Download
