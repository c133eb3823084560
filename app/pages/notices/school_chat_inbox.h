#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QVBoxLayout;

// The chat partners of one school as the school chat page shows them: newest conversation first, unread badges, and
// on the teacher's side a choice of grade. It shows the rows it is given and calls back to open a conversation or
// to reload the rows; it loads nothing itself.
class SEFTA_APP_EXPORT SchoolChatInbox : public QWidget
{
    Q_OBJECT
public:
    static inline const QString allGradesText = QStringLiteral("كل الصفوف");
    static inline const QString emptyText = QStringLiteral("لا توجد محادثات لهذا الاختيار");
    static inline const QString startText = QStringLiteral("ابدأ المحادثة");

    using OpenAction = std::function<void(const QJsonObject &row)>;
    using RefreshAction = std::function<QCoro::Task<>()>;

    SchoolChatInbox(QList<QJsonObject> rows, bool isTeacher, OpenAction open, RefreshAction refresh, QWidget *parent = nullptr);

    // The rows in display order: newest lastMessageAt first (missing or unreadable ones last), then name, then uid.
    static QList<QJsonObject> newestFirst(QList<QJsonObject> rows);
    // The short time of a lastMessageAt value on the schools' clock (UTC+3): "HH:mm" on the same day as now, else
    // "d/M/yyyy"; empty when the value is no date-time.
    static QString timeLabel(const QJsonValue &value, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // The distinct non-empty grade names of the rows, sorted.
    static QStringList grades(const QList<QJsonObject> &rows);
    // The tags line of a row: grade and section on the teacher's side, the subjects on the student's, joined by " • ".
    static QString tags(const QJsonObject &row, bool isTeacher);

    // Replaces the rows (after a refresh); a chosen grade that is gone falls back to every grade.
    void setRows(QList<QJsonObject> rows);
    void chooseGrade(const std::optional<QString> &grade);
    std::optional<QString> effectiveGrade() const;
    // The uids of the rows shown, in order.
    QStringList shownUids() const;
    QCoro::Task<> refresh();

private:
    void rebuild();
    QWidget *rowWidget(const QJsonObject &row);

    QList<QJsonObject> m_rows;
    bool m_isTeacher;
    OpenAction m_open;
    RefreshAction m_refresh;
    std::optional<QString> m_grade;
    QStringList m_shown;
    QComboBox *m_gradeBox = nullptr;
    QWidget *m_gradeRow = nullptr;
    QVBoxLayout *m_list = nullptr;
    bool m_filling = false;
};
