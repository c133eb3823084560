#pragma once

#include "core/sefta_export.h"
#include "services/tuition/accounting_reminder_check.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

// Sits at the top of the investor home and takes no room. Once per instance, right after it is first shown, it looks
// for the latest earlier day on which money of the owner's schools (the active accounting school alone when there is
// one) was left open; if there is one it asks whether it was handed over and, on yes, records the hand-over of that
// day through the server (which re-checks the amount). One question per check at most.
class SEFTA_APP_EXPORT SeftaAccountingReminder : public QWidget
{
    Q_OBJECT
public:
    struct Sources {
        std::function<QCoro::Task<SeftaDayRegister::Records>(QString)> records;
        std::function<QCoro::Task<bool>(QWidget *, QString)> ask;
        std::function<QCoro::Task<double>(QString, QDate, double, QString)> handOver;
        std::function<QDate()> today;
    };
    SeftaAccountingReminder(QList<QJsonObject> schools, QString activeSchoolId, QString investorKey, QWidget *parent = nullptr);
    SeftaAccountingReminder(QList<QJsonObject> schools, QString activeSchoolId, QString investorKey, Sources sources,
                            QWidget *parent = nullptr);

    // The owner's schools as the home learns them; a check that has not started yet uses the newest list.
    void setSchools(QList<QJsonObject> schools);
    bool started() const { return m_started; }
    // How many checks ran (0 or 1).
    int checks() const { return m_checks; }
    // The day asked about by the last check (invalid when none).
    QDate askedDay() const { return m_asked; }
    QSize sizeHint() const override { return QSize(0, 0); }

    QCoro::Task<> check();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<QJsonObject> m_schools;
    QString m_activeSchoolId;
    QString m_investorKey;
    Sources m_sources;
    bool m_started = false;
    int m_checks = 0;
    QDate m_asked;
};
