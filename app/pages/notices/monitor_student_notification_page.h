#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/documents/sefta_document_store.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// A monitor's notice to students of a followed school ("إرسال إشعار للطلاب"): a whole grade, one section or one
// student. Each recipient gets a notice in the app; those with an app account get a push too.
class SEFTA_APP_EXPORT MonitorStudentNotificationPage : public QWidget
{
    Q_OBJECT
public:
    enum class Target { Group, OneStudent };
    static inline const QString title = QStringLiteral("إرسال إشعار للطلاب");
    static inline const QString sendText = QStringLiteral("إرسال الإشعار");
    static inline const QString sendingText = QStringLiteral("جاري الإرسال...");
    static inline const QString failedPrefix = QStringLiteral("حدث خطأ أثناء الإرسال: ");
    static inline const QString noStudentsText = QStringLiteral("لا يوجد طلاب ضمن الصف أو الشعبة المختارة");

    struct Sources
    {
        std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds)> schools;
        std::function<LiveStream<QList<QJsonObject>>(QString schoolId)> students;
        // One read of the grade's students at send time.
        std::function<QCoro::Task<QList<QJsonObject>>(QString schoolId, QString grade)> gradeStudents;
        std::function<QCoro::Task<>(QList<SeftaDocumentWrite> writes)> commit;
        // The push (awaited); its failure is only logged, the notices stay sent.
        std::function<QCoro::Task<bool>(QStringList uids, QString title, QString message, QJsonObject data)> push;
        std::function<QString()> currentUid;
        std::function<qint64()> nowMicros;
        static Sources documents();
    };

    MonitorStudentNotificationPage(const QStringList &schoolIds, const QString &senderName, QWidget *parent = nullptr);
    MonitorStudentNotificationPage(const QStringList &schoolIds, const QString &senderName, Sources sources, QWidget *parent = nullptr);

    void setTarget(Target target);
    void chooseSchool(const QString &schoolId);
    void chooseGrade(const QString &grade);
    void chooseDestination(const QString &key);
    void chooseStudent(const QString &studentId);
    QCoro::Task<> send();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QPushButton *sendButton() const { return m_send; }
    QComboBox *schoolBox() const { return m_schoolBox; }
    QComboBox *destinationBox() const { return m_destinationBox; }
    QComboBox *studentBox() const { return m_studentBox; }
    bool isSending() const { return m_sending; }

private:
    QCoro::Task<> sendGroup(QString titleText, QString bodyText);
    QCoro::Task<> sendOne(QString titleText, QString bodyText);
    void refresh();
    void setSending(bool sending);

    QStringList m_schoolIds;
    QString m_senderName;
    Sources m_sources;
    Target m_target = Target::Group;
    std::optional<QString> m_school, m_grade, m_studentId;
    QString m_schoolName;
    QString m_destinationKey;
    QString m_destinationLabel;
    std::optional<QJsonObject> m_student;
    std::optional<QList<QJsonObject>> m_schoolDocs, m_studentDocs;
    bool m_sending = false;
    bool m_filling = false;
    // The send that failed last (its content, event id and time): sending the same content again reuses them.
    struct PendingSend
    {
        QString content;
        QString eventId;
        QString createdAt;
    };
    std::optional<PendingSend> m_pending;

    QPushButton *m_groupButton = nullptr;
    QPushButton *m_oneButton = nullptr;
    QComboBox *m_schoolBox = nullptr;
    QComboBox *m_gradeBox = nullptr;
    QComboBox *m_destinationBox = nullptr;
    QComboBox *m_studentBox = nullptr;
    QProgressBar *m_schoolsLoading = nullptr;
    QProgressBar *m_studentsLoading = nullptr;
    QWidget *m_gradeRow = nullptr;
    QWidget *m_destinationRow = nullptr;
    QWidget *m_studentRow = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QPushButton *m_send = nullptr;
    StreamSubscription m_schoolsSub, m_studentsSub;
};
