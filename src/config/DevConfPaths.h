#pragma once
#include <QString>

// Shared by the parts of the configuration model (DevConf*.cpp); not for other units.
namespace DevConf {

// parent/name, or empty when there is no parent or the name may not be a folder name.
QString ChildDir(const QString& parent, const QString& name, bool allowed);

}  // namespace DevConf
