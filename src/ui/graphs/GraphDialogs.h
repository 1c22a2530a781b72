#pragma once
#include "ui/graphs/GraphFrm.h"

// The real picture save dialog (QFileDialog) and shell call of a graph window; parent (not
// owned) is the window the dialog belongs to.
class TGraphDialogs : public IGraphDialogs {
public:
    explicit TGraphDialogs(QWidget* parent) : m_parent(parent) {}
    QString AskSavePicture(const QString& folder, const QString& fileName, const QStringList& filters,
                           int& filterIndex) override;
    bool OpenWithDefaultProgram(const QString& file) override;

private:
    QWidget* m_parent;
};
