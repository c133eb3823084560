#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

// The class-list import as a page runs it: pick a file, read it (on a worker), let the manager review the names,
// write the new students in chunks while a progress dialog says how far it got, renumber the section, and tell the
// manager the outcome. One import at a time per page.
class SEFTA_APP_EXPORT StudentImportFlow
{
public:
    // The number of students created (0 when nothing was). Every outcome is shown on the page.
    static QCoro::Task<int> importStudents(QWidget *context, QJsonObject section, QString sectionId);
    static bool isBusy(const QWidget *context);
};
