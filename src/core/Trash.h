#pragma once
#include <QString>

class IUserPrompt;

// Deleting into the user's trash (recycle bin). DeleteToRecycleBin(Path) of FormatU.h is the
// short form of the first one.

// Moves a file or a whole folder to the trash. False on any failure, and then the path stays
// untouched; reason (when given) gets the system's reason. Where no trash folder can be had
// for the path, nothing is tried (the platform's move would fill the working folder instead).
bool DeleteToRecycleBin(const QString& Path, QString* reason);
// Moves the path to the trash; where that is impossible (a removable drive without a trash
// folder), asks through prompt whether to delete it permanently ("No" preselected) and does
// so on "Yes". True when the path is gone (or never was); false with *error naming the path
// and the system's reason.
bool DeleteToTrashOrPermanently(const QString& Path, IUserPrompt& prompt, QString* error = nullptr);
