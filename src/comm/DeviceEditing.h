#pragma once
#include "core/DateTimeU.h"
#include <QString>

class TCommonDevice;
class TDevice;
class TDevices;
class TGroupLog;

// What the device settings page and `corvanectl devices` do to the device registry without a
// window: adding a device, storing the edits of the device page, testing a device's network
// connection and deleting devices and logs. The page and the CLI call exactly these.
//
// Thread: main thread (they change the configuration model), except TestDeviceConnection,
// which only talks to the network and may run on any thread.

// --- adding ---
// The network defaults of a new device (the program settings).
struct TNewDeviceDefaults {
    QString domain;
    QString firstIP = QStringLiteral("127.0.0.1");
    int port = 80;
};

// "Net" + t formatted "yymmddhhnnsszzz": the provisional serial number of a device added by
// hand, replaced by the real one at the first device check.
QString NewDeviceSerial(TDateTime t);
// The address of a device added after one at lastIP: lastIP with its fourth number increased
// (carrying into the third when it wraps); firstIP when lastIP is empty, "127.0.0.1" or not
// an IPv4 address.
QString NextDeviceIP(const QString& lastIP, const QString& firstIP);
// Creates a device the way "Add" does, stores it, reads it back from main.db and puts it at
// the end of the list, ready for scheduling. On an error nothing is left in the list and the
// error is raised (the row may exist; it is not read back into the model then).
TDevice* AddNewDevice(TDevices& devices, const TNewDeviceDefaults& defaults, TDateTime now);

// --- the device page ---
// The fields of a device the page edits.
struct TDeviceEdit {
    QString name;
    bool netSrvAct = false;
    bool askDomain = false;
    QString domain;
    QString ip;
    int port = 0;
    bool autoLDL = false;
    QString plan;
    bool cmAct = true;
};
TDeviceEdit DeviceEditOf(const TCommonDevice& device);

// An IPv4 address in dotted form (four numbers 0..255).
bool IsIPv4Address(const QString& text);
// A host name the request URLs can carry as it is: letters, digits, '-' and '.', 1..253 long.
bool IsHostName(const QString& text);
// Why the address fields of a network device cannot be stored; empty when they can (and
// always for a device without network service).
QString DeviceAddressError(const TDeviceEdit& edit);

// Stores the edit: name, network fields and current-measurement flag as given, the plan only
// when it validates (otherwise the stored plan stays and false is returned), the automatic
// download flag, the device's plan event brought in line, and the row saved in main.db
// (database errors raise). The address is not checked here: see DeviceAddressError.
bool ApplyDeviceEdit(TDevice& device, const TDeviceEdit& edit);

// --- the connection test ---
enum class TDeviceTestOutcome { ConnectionError, Incompatible, Ok };
struct TDeviceTestResult {
    TDeviceTestOutcome outcome = TDeviceTestOutcome::ConnectionError;
    QString serial;  // the serial number the device answered
    QString hint;    // the error text, or the answer with every tab shown as ": "
};
// Asks the device at host:port for its information (blocking; any thread). A device whose
// configured serial number is a real one (not containing "NET") must answer that number.
TDeviceTestResult TestDeviceConnection(const QString& host, int port, const QString& configuredSerial);
// "Connection error!", "Incompatible device!", "OK" (translated).
QString DeviceTestText(TDeviceTestOutcome outcome);
QString DeviceTestConnectingText();  // "Connecting..."

// --- deleting ---
QString DeleteWhileDownloadingText();  // "You can not delete this device during data downloading!"
// Marks the device's row deleted in main.db, removes its plan event and takes it out of the
// list (the list keeps the object alive). With fromDisk the device folder goes to the trash;
// false when it exists and could not be moved there (it is left as it was; *error says why).
// Database errors raise before the model changes.
bool DeleteDevice(TDevices& devices, TDevice* device, bool fromDisk, QString* error = nullptr);
// Deletes the log's row from its device's main_log.db and moves the log folder to the trash;
// false when the folder exists and could not be moved (*error says why). The log stays in
// the model: the caller takes it out of its views and then of its group's list.
// Database errors raise.
bool DeleteLogData(TGroupLog* log, QString* error = nullptr);
