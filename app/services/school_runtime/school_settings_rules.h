#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

#include <qcorotask.h>

// What the school settings panel edits and how: the map it starts from, the sending modes, the page exemptions of a
// grade's subjects, the Instagram link, the plan deadline and the checks of a result-card template. The panel holds
// no rule of its own; everything it changes in the settings map is done here.
class SEFTA_APP_EXPORT SchoolSettingsRules
{
public:
    enum class Sending { Open, ClosedNow, DailyPause };

    static inline const QString instagramProfilePrefix = QStringLiteral("https://www.instagram.com/");
    static inline const QString daysMessage = QStringLiteral("المدة بين يوم و365 يوماً");
    static inline const QString templateTooLargeMessage = QStringLiteral("اختر PDF بحجم لا يتجاوز5MB");
    static inline const QString templateOnePageMessage = QStringLiteral("القالب صفحة واحدة فقط");
    static inline const QString templateA4Message = QStringLiteral("القالب A4 عمودي فقط");
    static inline const QString templateDamagedMessage = QStringLiteral("تعذر قراءة ملف القالب؛ الملف تالف أو ليس PDF");
    static inline const QString templateEncryptedMessage = QStringLiteral("ملف القالب محمي بكلمة مرور ولا يمكن استخدامه");
    static constexpr qint64 maxTemplateBytes = 5242880;
    // The longest Instagram invitation text the server keeps (its check refuses more).
    static constexpr int maxInstagramTextLength = 1000;
    static inline const QString saveFailedMessage = QStringLiteral("تعذر الحفظ. تحقق من الاتصال والصلاحيات وأعد المحاولة.");

    // Whether the school is closed now as the panel loads it: never in the daily-pause mode; otherwise closed when the
    // school record says teacherLessonSubmissionEnabled is exactly false, else the settings' own manualClosed.
    static bool loadedManualClosed(const QJsonObject &settings, const std::optional<QJsonObject> &school);
    // The map the panel edits: the three times' defaults, overlaid with everything read, manualClosed as loaded.
    static QJsonObject editedSettings(const QJsonObject &settings, const std::optional<QJsonObject> &school);

    static Sending sending(const QJsonObject &settings);
    static void setSending(QJsonObject &settings, Sending mode);

    // "HH:mm" of a settings key as minutes after midnight (13:00 when absent; a part that is no number: 13 or 0).
    static int minutesOf(const QJsonValue &value);
    static QString timeText(int minutesOfDay);

    // The subject rows' grade names (gradeName, else grade), without blanks or repeats, sorted.
    static QStringList gradeNames(const QList<QJsonObject> &rows);
    // The subjects (subjectName, else subject, else name) of the rows of one grade, without blanks, repeats or names
    // that are grade names themselves, sorted.
    static QStringList subjectsOf(const QList<QJsonObject> &rows, const QString &grade);
    static bool exempt(const QJsonObject &settings, const QString &grade, const QString &subject);
    // Every entry of the grade and subject removed, then one added when on.
    static void setExempt(QJsonObject &settings, const QString &grade, const QString &subject, bool on);

    // The link field as saved: trimmed; a user name ("@name" or "name") becomes the profile address with a "/".
    static QString instagramLink(const QString &typed);
    // Whether the role edits the Instagram invitation and the page exemptions.
    static bool editsSchoolContent(const QString &role);
    // The map a save sends: the edited settings with, for the managers and the administrator, the typed Instagram link
    // and text.
    static QJsonObject saveData(const QJsonObject &edited, const QString &role, const QString &typedLink, const QString &typedText);
    // The keys of a save whose values differ from the map as it was loaded (only these are sent, so a save never
    // writes back a value somebody else changed meanwhile; the keys of one setting — the sending mode, the plan
    // deadline — go together), and the stored values read then for those keys (a key the stored map did not hold is
    // left out).
    static QJsonObject changedKeys(const QJsonObject &loaded, const QJsonObject &data);
    // What a setting the stored map does not hold stands for (the server's defaults); undefined for unknown keys.
    static QJsonValue defaultValue(const QString &key);
    static QJsonObject readValues(const QJsonObject &stored, const QJsonObject &changed);

    // What a failed save says: the server's own reason when the settings procedure refused the save (an invalid
    // Instagram link, a text too long, a setting the role may not change), the fixed failure text when no answer came
    // (no connection), the service failed, or the answer carries no reason of ours (the REST layer's own errors).
    static QString saveFailureText(const std::exception_ptr &error);

    // The days field as a period of 1 to 365 days, or nothing.
    static std::optional<int> deadlineDays(const QString &typed);
    // planPublishedAt = now, planClosesAt = now + days × 24 hours, both UTC ISO-8601.
    static void setDeadline(QJsonObject &settings, int days, const QDateTime &nowUtc);

    // Refuses (state errors above) a template larger than 5 MiB, with other than one page, or whose page is not A4
    // portrait within 3 points.
    static void checkTemplate(const QByteArray &bytes);
    // The settings value of an uploaded template: the service's reply, the file's name and the storage.
    static QJsonObject templateValue(const QJsonObject &uploadReply, const QString &fileName);
    // The name shown for the school's template ("القالب الافتراضي" when there is none).
    static QString templateName(const QJsonObject &settings);
    static bool hasTemplate(const QJsonObject &settings);

    // What the panel loads: the settings it edits, the caller's role and (for the pages section) the subject rows:
    // the school's subject rows of its grades and its subject sections.
    struct Loaded {
        QJsonObject settings;
        QJsonObject stored;  // the settings document as read (meta keys removed): what a later save compares to
        QString role;
        QList<QJsonObject> subjectRows;
    };
    static QCoro::Task<Loaded> load(QString schoolId, bool withSubjects);
};
