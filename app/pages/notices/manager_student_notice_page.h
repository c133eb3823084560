/*
 * Declares the form from which a manager sends notices, together with the functions it draws on.
 * The choices run from school to grade, section and student and are kept apart from the combo
 * boxes, so a call to a choose method and a pick in a box end in the same state. setTarget()
 * decides who is addressed, and send() works from that and the choices. The pending event id and
 * the last key carry a failed send over to its retry.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/notices/manager_notices.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ManagerNoticeHistory;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// A manager's notice to one student or to all students of the manager's schools ("إشعارات الطلاب"): the server
// stores it for every recipient and the push follows; a failed send can be retried with the same content without
// the notice being stored twice. The history of sent notices is below the form.
class SEFTA_APP_EXPORT ManagerStudentNoticePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إشعارات الطلاب");
    static inline const QString oneStudentText = QStringLiteral("طالب واحد");
    static inline const QString allStudentsText = QStringLiteral("جميع الطلاب");
    static inline const QString allStudentsNote = QStringLiteral("سيصل الإشعار إلى جميع طلاب المدارس المرتبطة بحسابك فقط.");
    static inline const QString sendOneText = QStringLiteral("إرسال إلى الطالب");
    static inline const QString sendAllText = QStringLiteral("إرسال إلى جميع الطلاب");
    static inline const QString sendingText = QStringLiteral("جاري الإرسال...");
    static inline const QString missingTextsText = QStringLiteral("اكتب العنوان والمحتوى");
    static inline const QString chooseStudentText = QStringLiteral("اختر الطالب");
    static inline const QString chooseSchoolText = QStringLiteral("اختر مدرسة مرتبطة بحسابك.");
    static inline const QString failedText = QStringLiteral("تعذر تأكيد الإرسال. أعد المحاولة بنفس المحتوى؛ لن يتكرر التبليغ.");

    // Passed in as a set, so the page can run on other streams, another backend or another clock.
    // The constructor calls schools, a chosen school calls students, and a new event id needs
    // nowMicros, so these must hold a function.
    struct Sources
    {
        std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds)> schools;
        std::function<LiveStream<QList<QJsonObject>>(QString schoolId)> students;
        ManagerNotices::Backend backend;
        std::function<qint64()> nowMicros;
        static Sources documents();
    };

    explicit ManagerStudentNoticePage(const QStringList &schoolIds, QWidget *parent = nullptr);
    ManagerStudentNoticePage(const QStringList &schoolIds, Sources sources, QWidget *parent = nullptr);

    // Ignored while a send is running.
    void setTarget(ManagerNotices::Target target);
    ManagerNotices::Target target() const { return m_target; }
    // The selectors' choices (an empty text clears one).
    void chooseSchool(const QString &schoolId);
    void chooseGrade(const QString &grade);
    void chooseSection(const QString &key);
    void chooseStudent(const QString &studentId);
    // Can be called without the button. It returns early with a message if the title, the text or
    // the single student is missing.
    QCoro::Task<> send();

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *bodyField() const { return m_body; }
    QPushButton *sendButton() const { return m_send; }
    QComboBox *schoolBox() const { return m_schoolBox; }
    QComboBox *gradeBox() const { return m_gradeBox; }
    QComboBox *sectionBox() const { return m_sectionBox; }
    QComboBox *studentBox() const { return m_studentBox; }
    ManagerNoticeHistory *history() const { return m_history; }
    // Empty before the first send and after one that worked. After sendNotice() has failed, it is
    // the id that an unchanged retry will use.
    QString pendingEventId() const { return m_pendingEventId.value_or(QString()); }
    bool isSending() const { return m_sending; }

private:
    void rebuildTargetArea();
    void fillSchools();
    void fillStudentChoices();
    void followStudents();
    void setSending(bool sending);
    void newHistory();

    QStringList m_schoolIds;
    Sources m_sources;
    ManagerNotices::Target m_target = ManagerNotices::Target::OneStudent;
    // No value means not chosen. Changing one of these clears those to its right.
    std::optional<QString> m_school, m_grade, m_section, m_studentId;
    // The document that belongs to m_studentId, looked up again when the live list changes.
    std::optional<QJsonObject> m_student;
    bool m_sending = false;
    std::optional<QString> m_pendingEventId;
    // The key for which m_pendingEventId was made; a different key makes that id unusable for the
    // next send.
    QString m_lastKey;
    int m_historyVersion = 0;
    // No value until the stream first delivers, which is not the same as an empty list.
    std::optional<QList<QJsonObject>> m_schoolDocs, m_studentDocs;
    // True while the boxes are being refilled; the choose methods then do nothing.
    bool m_filling = false;

    QPushButton *m_oneButton = nullptr;
    QPushButton *m_allButton = nullptr;
    QWidget *m_allNote = nullptr;
    QWidget *m_selectors = nullptr;
    QComboBox *m_schoolBox = nullptr;
    QComboBox *m_gradeBox = nullptr;
    QComboBox *m_sectionBox = nullptr;
    QComboBox *m_studentBox = nullptr;
    QProgressBar *m_schoolsLoading = nullptr;
    QProgressBar *m_studentsLoading = nullptr;
    QWidget *m_gradeRow = nullptr;
    QWidget *m_sectionRow = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QPushButton *m_send = nullptr;
    QVBoxLayout *m_historySlot = nullptr;
    // Replaced after each successful send, so a pointer taken from history() must not be kept
    // across one.
    ManagerNoticeHistory *m_history = nullptr;
    // The school stream runs for the page's schools from the start, while the student stream is
    // cancelled and set anew as the school changes.
    StreamSubscription m_schoolsSub, m_studentsSub;
};
