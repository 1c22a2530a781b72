/*
 * Creates and frees a reference record's channel list.
 */
#include "storage/RefRecord.h"
#include "config/DevConfLst.h"

TRefRecord::TRefRecord() : m_channels(std::make_unique<TChannels>()) {}

// Must stay here: deleting m_channels needs the complete TChannels.
TRefRecord::~TRefRecord() = default;
