#pragma once

#include "core/sefta_export.h"
#include "services/lessons/teacher_submission_control_service.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The sections chosen for a send, in the order chosen: section key ("section:" + id + ":" + name) and name.
using LessonSectionChoice = QList<QPair<QString, QString>>;

// What the composer holds when "حفظ" is pressed.
struct SEFTA_APP_EXPORT LessonComposerInput
{
    bool proxy = false;            // a manager sending on the teacher's behalf
    QString teacherUid;            // the effective teacher
    QString teacherName;
    QString schoolId;
    QString schoolName;
    QString gradeName;
    QString subjectId;
    QString subjectText;
    LessonSectionChoice sections;
    QString firstSectionKey;
    QString sectionNamesText;
    QString entryType = QStringLiteral("preparation");
    std::optional<QDate> quizDate;
    QString note;
    QString fromPageText;
    QString toPageText;
    QString reason;
};

// How a send ended, with the message the page shows.
struct SEFTA_APP_EXPORT LessonSendOutcome
{
    enum class Kind {
        Invalid,     // a check refused; nothing written
        Sent,        // every section written
        Duplicate,   // the server refused a duplicate preparation; the feed should reload
        Failed,      // a write or request failed; the sections written so far are remembered
    };
    Kind kind = Kind::Invalid;
    QString message;
    bool pending = false;
};

// The send of the lesson composer: checks in a fixed order, then one lesson entry per chosen section, published at
// once or waiting for approval while the school's direct sending is paused. A send that fails part-way can be
// repeated with the same content: the sections written are skipped and the others keep the ids they were first
// given, so no section ever gets a second entry. One composer lives for one opening of the dialog.
class SEFTA_APP_EXPORT LessonComposer
{
public:
    // The seams of the send (the real ones unless a test gives its own).
    struct Seams {
        std::function<QCoro::Task<QJsonObject>(QString schoolId)> readSettings;
        std::function<QCoro::Task<bool>(QString schoolId)> sendingOpen;
        std::function<QCoro::Task<QJsonObject>(QString uid)> readTeacher;
        std::function<QCoro::Task<>(QString id, QJsonObject record)> writeEntry;
        std::function<QCoro::Task<>(QString id)> deleteEntry;
        std::function<QCoro::Task<>(ContentApprovalRequest)> fileRequest;
        std::function<void(QString id)> notify;   // started without waiting
        std::function<QString()> newId;
    };

    explicit LessonComposer(Seams seams = {});

    // Runs the send. Errors of the settings and assignment reads are not caught (the page shows "تعذر الإرسال: ").
    QCoro::Task<LessonSendOutcome> send(LessonComposerInput input);

    // The record of one section (without the server-time fields resolved: they are the writer's clock).
    static QJsonObject entryRecord(const LessonComposerInput &in, const QString &sectionKey, const QString &sectionName,
                                   bool pending, std::optional<int> fromPage, std::optional<int> toPage, const QString &now);
    static QString fingerprintOf(const LessonComposerInput &in, std::optional<int> fromPage, std::optional<int> toPage);
    // A page field's whole number, or nothing.
    static std::optional<int> pageNumber(const QString &text);

    const QSet<QString> &writtenKeys() const { return m_written; }
    QString idOf(const QString &sectionKey) const { return m_ids.value(sectionKey); }

private:
    Seams m_seams;
    QHash<QString, QString> m_ids;
    QSet<QString> m_written;
    QString m_fingerprint;
};
