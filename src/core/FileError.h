#pragma once
#include <QString>
#include <stdexcept>

// A file or folder that cannot be created, opened or written. The message names it.
class EFileError : public std::runtime_error {
public:
    EFileError(const QString& message, const QString& path)
        : std::runtime_error(message.toStdString()), m_path(path) {}
    QString Text() const { return QString::fromUtf8(what()); }
    const QString& Path() const { return m_path; }
private:
    QString m_path;
};
