#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/owner/owner_students.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The owner's schools ("مدارسي"), searchable by name; each opens its students.
class SEFTA_APP_EXPORT InvestorSchoolsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مدارسي");
    static inline const QString emptyText = QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب");

    explicit InvestorSchoolsPage(QList<QJsonObject> schools, QWidget *parent = nullptr);

    QLineEdit *search() const { return m_search; }
    SeftaStateView *stateView() const { return m_state; }
    // The schools shown, in order.
    const QList<QJsonObject> &shown() const { return m_shown; }
    void openSchool(int index);

private:
    void refresh();

    QList<QJsonObject> m_schools;
    QList<QJsonObject> m_shown;
    QLineEdit *m_search = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// One school's students grouped by grade, with their tuition figures. The accounts department sends payment
// reminders (one student, a grade, the whole school), locks a student's marks or app account, records the guardian's
// phone and the address, and opens a WhatsApp chat with the guardian; read-only, each student shows the past payments.
// The list follows the school's students live; every write goes through the server's rules for the school's students.
class SEFTA_APP_EXPORT InvestorSchoolStudentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("لا يوجد طلاب في هذه المدرسة");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل الطلاب: ");

    // What the page does outside itself, replaceable in tests.
    struct Hooks {
        std::function<LiveStream<QList<QJsonObject>>(QString schoolId)> students;
        std::function<QCoro::Task<std::optional<QDate>>(QWidget *page)> pickDueDate;
        std::function<QCoro::Task<bool>(QWidget *page, QString message)> confirmBatch;
        std::function<QCoro::Task<bool>(QDate due, QString schoolId, QString schoolName, QJsonObject student, QString studentId)> send;
        // A merge of the named fields into the student's record.
        std::function<QCoro::Task<>(QString studentId, QJsonObject fields)> write;
        // The guardian's phone and the address: the fields typed, judged against the student as the card read it.
        std::function<QCoro::Task<bool>(QJsonObject read, QJsonObject fields)> saveFields;
        std::function<QCoro::Task<QJsonObject>(QString studentId)> readAgain;
        std::function<QCoro::Task<std::optional<QString>>(QWidget *page, QString title, QString label, QString hint, QString current)> askText;
        std::function<QCoro::Task<bool>(QUrl url)> openUrl;
    };

    InvestorSchoolStudentsPage(QString schoolId, QString schoolName, bool readOnly, Hooks hooks = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QLineEdit *search() const { return m_search; }
    const OwnerStudents::Listing &listing() const { return m_listing; }
    bool readOnly() const { return m_readOnly; }
    QStringList shownTexts() const;
    // The last message shown to the user (empty before any).
    QString lastMessage() const { return m_lastMessage; }

    // The actions, as the buttons start them.
    QCoro::Task<> sendStudentReminder(QJsonObject student);
    QCoro::Task<> sendReminderBatch(QString label, QList<QJsonObject> students);
    QCoro::Task<> toggleGradesLock(QJsonObject student);
    QCoro::Task<> toggleAccountLock(QJsonObject student);
    QCoro::Task<> editGuardianPhone(QJsonObject student);
    QCoro::Task<> editAddress(QJsonObject student);
    QCoro::Task<> openWhatsApp(QJsonObject student);

private:
    QCoro::Task<> toggleLock(QJsonObject student, QString key, QString failurePrefix, QString openedText,
                             QString lockedText);
    // Writes the fields to the student's record and says the done line, or the failure after its prefix.
    QCoro::Task<> writeStudent(QString studentId, QJsonObject fields, QString failurePrefix, QString done);
    // The guardian's phone and the address prompts: asked, turned into the fields to save (none: a bad phone,
    // refused), saved on the student as read; a save refused because the student changed meanwhile asks again on
    // the student read anew, with what was typed.
    struct ContactPrompt
    {
        QString shown, addTitle, editTitle, label, hint, failurePrefix;
    };
    QCoro::Task<> contactFlow(QJsonObject student, ContactPrompt prompt,
                              std::function<std::optional<QJsonObject>(const QString &typed, const QJsonObject &read)> fieldsOf,
                              std::function<QString(const QString &typed)> doneText);
    // A contact save: says `done`, or the failure; when the student changed since it was read, reads it again into
    // `student` and answers the reason, for the prompt to ask once more with what was typed.
    QCoro::Task<std::optional<QString>> saveContact(QJsonObject &student, QJsonObject fields, QString failurePrefix, QString done);
    // Asks for one text field of a student through the page's prompt, titled to add it when `current` is empty and
    // to change it otherwise; the answer trimmed, none when the prompt is closed or the page went away.
    QCoro::Task<std::optional<QString>> askField(QString current, QString addTitle, QString editTitle, QString label, QString hint);
    void rebuild();
    QWidget *studentCard(const QJsonObject &student, QWidget *host);
    void say(const QString &text);
    void setBatchRunning(bool running);

    QString m_schoolId;
    QString m_schoolName;
    bool m_readOnly = false;
    Hooks m_hooks;
    QList<QJsonObject> m_rows;
    bool m_loaded = false;
    bool m_batchRunning = false;
    OwnerStudents::Listing m_listing;
    QString m_searchForm;
    QString m_lastMessage;
    QLineEdit *m_search = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QAbstractButton *> m_batchButtons;
    StreamSubscription m_subscription;
};
