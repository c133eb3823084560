#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;

// The system administrator's switch for the mobile app's update notice: on for every account of the app, for the
// students of one grade and section of one school, or for one test student of a school; resent; or off. The page
// only reads and writes the notice's state through sefta_mobile_update_admin_v1, which checks the caller and the
// scope on the server.
class SEFTA_APP_EXPORT SeftaMobileUpdatePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تنبيه تحديث سفتا");
    static inline const QString procedure = QStringLiteral("sefta_mobile_update_admin_v1");
    static inline const QString incompleteScopeText = QStringLiteral("أكمل اختيار المدرسة والصف والشعبة أو الطالب حسب جهة الإرسال");

    using StudentList = std::function<QCoro::Task<QList<QJsonObject>>()>;
    struct Services
    {
        std::function<QCoro::Task<QList<QJsonObject>>()> loadSchools;                       // every school
        std::function<QCoro::Task<QJsonValue>(QJsonObject params)> call;                    // the procedure
        std::function<QCoro::Task<QList<QJsonObject>>(QString schoolId)> loadRoster;        // a school's students
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString studentId)> readStudent;
        std::function<QCoro::Task<std::optional<QJsonObject>>(QWidget *page, StudentList list)> searchStudent;
        std::function<QCoro::Task<bool>(QWidget *page, QString title, QString text)> confirm;  // true: send
    };

    explicit SeftaMobileUpdatePage(QWidget *parent = nullptr);
    explicit SeftaMobileUpdatePage(Services services, QWidget *parent = nullptr);

    // State, as the page shows it.
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    bool isActive() const { return m_active; }
    bool isBusy() const { return m_busy; }
    bool allAccounts() const { return m_allAccounts; }
    bool oneStudent() const { return m_oneStudent; }
    QString schoolId() const { return m_schoolId; }
    QString gradeName() const { return m_gradeName; }
    QString sectionId() const { return m_sectionId; }
    QString testStudentId() const { return m_studentId; }
    QString testStudentName() const { return m_studentName; }
    QList<QJsonObject> schools() const { return m_schools; }
    bool rosterLoading() const { return m_rosterLoading; }
    bool rosterFailed() const { return m_rosterFailed; }
    QString stateLine() const;
    QString sendLabel() const;

    // The choices the roster offers: the distinct non-empty grade names in text order; the sections of a grade as
    // (id, label) in the order the ids first occur, labelled by the last such student's section name (or the id).
    static QStringList gradeNames(const QList<QJsonObject> &roster);
    static QList<QPair<QString, QString>> sections(const QList<QJsonObject> &roster, const QString &grade);
    QStringList gradeChoices() const { return gradeNames(m_roster); }
    QList<QPair<QString, QString>> sectionChoices() const { return sections(m_roster, m_gradeName); }

    // What the administrator sees for a refusal of the procedure (its message), or for any other failure.
    static QString refusalText(const QString &code, const QString &message);
    static QString failureText(const std::exception_ptr &error);

    // The page's actions.
    QCoro::Task<> load();
    QCoro::Task<> reloadRoster();
    void setAllAccounts(bool on);
    void setOneStudent(bool on);
    void chooseSchool(const QString &schoolId);
    void chooseGrade(const QString &grade);
    void chooseSection(const QString &sectionId);
    QCoro::Task<> pickStudent();
    // publish = true: the send button; false: "إيقاف التنبيه".
    QCoro::Task<> send(bool publish);

signals:
    void changed();

private:
    void rebuild();
    void startRoster();

    Services m_services;
    QVBoxLayout *m_column = nullptr;
    bool m_loading = true;
    bool m_loadFailed = false;
    QList<QJsonObject> m_schools;
    bool m_allAccounts = true;
    bool m_oneStudent = false;
    QString m_schoolId;
    QString m_gradeName;
    QString m_sectionId;
    QString m_studentId;
    QString m_studentName;
    QList<QJsonObject> m_roster;
    bool m_rosterLoading = false;
    bool m_rosterFailed = false;
    int m_rosterGeneration = 0;
    bool m_active = false;
    bool m_busy = false;
};
