#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/teachers/teacher_group_notice.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class LessonLoadingBar;

// "إرسال إشعار للطلاب": a teacher sends one notice to every student of a grade of one of the teacher's schools, or
// to one section of it; never to a single student. The server picks the recipients and stores one notice per
// account; then the students' devices are told.
class SEFTA_APP_EXPORT TeacherGroupNotificationPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إرسال إشعار للطلاب");
    static inline const QString errorPrefix = QStringLiteral("حدث خطأ أثناء إرسال الإشعار: ");

    explicit TeacherGroupNotificationPage(QJsonObject profile, QWidget *parent = nullptr);

    QStringList allowedSchoolIds() const { return m_allowed; }
    QString teacherName() const { return TeacherGroupNotice::teacherName(m_profile); }
    QString schoolId() const { return m_schoolId; }
    QString gradeName() const { return m_gradeName; }
    QString destinationKey() const { return m_destinationKey; }
    QString destinationLabel() const { return m_destinationLabel; }
    bool isSending() const { return m_sending; }
    QLineEdit *titleInput() const { return m_title; }
    QPlainTextEdit *messageInput() const { return m_message; }
    QPushButton *sendButton() const { return m_send; }
    QComboBox *destinationField() const { return m_destinationField; }

    QCoro::Task<> chooseSchool(QString schoolId);
    // Reads the chosen school's grades and sections again, keeping the choices; the lists change only when they did.
    // Runs by itself every refreshIntervalMs while the page is shown, so that new students, grades and sections are
    // offered without reopening the page (a teacher may not follow the whole school's students live).
    QCoro::Task<> refreshTargets();
    static constexpr int refreshIntervalMs = 15000;
    void chooseGrade(const QString &grade);
    void chooseDestination(const QString &key);
    QCoro::Task<> sendNotification();

signals:
    // The school's grades and sections have been read (after a choice of school).
    void targetsLoaded();

private:
    void showSchools(const QList<QJsonObject> &rows);
    void render();
    void say(const QString &text);

    QJsonObject m_profile;
    QStringList m_allowed;
    QList<QJsonObject> m_schools;
    bool m_schoolsArrived = false;
    QString m_schoolId, m_schoolName, m_gradeName;
    QString m_destinationKey = TeacherGroupNotice::allGradeKey;
    QString m_destinationLabel = TeacherGroupNotice::allGradeLabel;
    QList<TeacherGroupNotice::Target> m_targets;
    bool m_targetsLoading = false;
    bool m_refreshing = false;
    bool m_sending = false;
    StreamSubscription m_schoolsSub;

    QComboBox *m_schoolField = nullptr;
    LessonLoadingBar *m_schoolsBar = nullptr;
    QWidget *m_gradeBlock = nullptr;
    QComboBox *m_gradeField = nullptr;
    LessonLoadingBar *m_targetsBar = nullptr;
    QWidget *m_destinationBlock = nullptr;
    QComboBox *m_destinationField = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QPushButton *m_send = nullptr;
};
