// The device's information answer ("?cmd=info").
// Promises: no exception; an answer of three lines or more is valid, fewer is not; no field
// spans a line; the firmware number is -1 or the number the version text spells.
// Fuzzed with coverage: src/comm/WebDeviceInfo.cpp
#include "FuzzCheck.h"
#include "comm/WebDeviceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TWebDeviceInfo info(QStringLiteral("127.0.0.1"), 80);
    info.Parse(FuzzBytes(data, size));
    FUZZ_CHECK(info.Valid == (SplitTextLines(info.Answer).size() > 2));
    for (const QString* field : {&info.DeviceName, &info.MacAddress, &info.SerialNumber, &info.HVersion,
                                 &info.SVersion, &info.FreeMemory, &info.TotalMemory}) {
        FUZZ_CHECK(info.Valid || field->isEmpty());
        FUZZ_CHECK(!field->contains(QLatin1Char('\n')) && !field->contains(QLatin1Char('\r')));
    }
    const int firmware = info.FirmwareNumber();
    FUZZ_CHECK(firmware >= -1);
    FUZZ_CHECK(firmware == TWebDeviceInfo::FirmwareNumberOf(info.Valid ? info.SVersion : QString()));
    if (firmware >= 0) {
        // "/ 5.01.3" -> 50103: the last four digits are the two minor parts.
        FUZZ_CHECK(TWebDeviceInfo::FirmwareNumberOf(QStringLiteral("/ %1.%2.%3")
                                                        .arg(firmware / 10000)
                                                        .arg(firmware / 100 % 100, 2, 10, QLatin1Char('0'))
                                                        .arg(firmware % 100)) == firmware);
    }
    return 0;
}
