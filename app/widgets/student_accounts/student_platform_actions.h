#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcorotask.h>

class QWidget;
class SeftaModal;

// The student-account actions of a page that lists students (the manager's register): adding a student to the
// platform, showing a student's login data and changing the username. Made as a child of the page, it holds the
// page's in-progress set and shows its dialogs and messages on that page, and only while the page is still there.
class SEFTA_APP_EXPORT StudentPlatformActions : public QObject
{
    Q_OBJECT
public:
    explicit StudentPlatformActions(QWidget *page);

    // The creation for this student is running (the card's "إضافة للمنصة" entry is disabled meanwhile).
    bool isInProgress(const QString &studentId) const { return m_inProgress.contains(studentId); }

    QCoro::Task<> addStudentToPlatform(QString studentId, QJsonObject student);
    QCoro::Task<> showStudentLogin(QString studentId, QJsonObject student, QString name);
    QCoro::Task<> changeStudentUsername(QString studentId, QJsonObject student);

    // The dialogs, opened on the page (tests close them through the returned modal).
    static SeftaModal *openCreatedDialog(QWidget *context, const QString &text);
    static SeftaModal *openLoginDialog(QWidget *context, const QString &name, const QString &text);
    static SeftaModal *openRenameDialog(QWidget *context, const QString &name, const QString &current);

signals:
    void inProgressChanged(const QString &studentId, bool running);
    void message(const QString &text);   // every message bar the actions show

private:
    void say(const QString &text);

    QPointer<QWidget> m_page;
    QSet<QString> m_inProgress;
};
