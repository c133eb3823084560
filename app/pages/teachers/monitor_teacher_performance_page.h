#pragma once

#include "core/sefta_export.h"

#include <QStringList>
#include <QWidget>

// "أداء المدرسين": the monitor's way to the teachers' information and the success rates, both for the schools of the
// monitor's scope (handed on unchanged). It reads and writes nothing itself.
class SEFTA_APP_EXPORT MonitorTeacherPerformancePage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitorTeacherPerformancePage(QStringList schoolIds, QWidget *parent = nullptr);

    QStringList optionTitles() const;

private:
    QStringList m_schoolIds;
    QList<QWidget *> m_options;
};
