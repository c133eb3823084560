#pragma once

#include "core/sefta_export.h"

#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QProgressBar;
class QToolButton;
class SeftaMessageBar;

// The heading of a marks sheet as the user gives it (each text trimmed, possibly empty).
struct SEFTA_APP_EXPORT ReportHeading {
    QString school;
    QString subject;
    QString className;
};

// "بيانات التقرير": school, subject and class; "تصدير" (or the confirm key in the last field) closes it with the three
// trimmed texts, "إلغاء" with nothing. Clicks outside it do not close it.
class SEFTA_APP_EXPORT ReportDataDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportDataDialog(QWidget *parent = nullptr);
    std::optional<ReportHeading> heading() const { return m_heading; }
    QLineEdit *schoolEdit() const { return m_school; }
    QLineEdit *subjectEdit() const { return m_subject; }
    QLineEdit *classEdit() const { return m_class; }
    void submit();

private:
    QLineEdit *m_school = nullptr;
    QLineEdit *m_subject = nullptr;
    QLineEdit *m_class = nullptr;
    std::optional<ReportHeading> m_heading;
};

// The students' marks sheet of one section and subject: the page asks for the heading, finds each student's marks
// document and hands a landscape A4 table to the PDF output as "كشف_درجات_الطلاب.pdf".
class SEFTA_APP_EXPORT ReportsPage : public QWidget
{
    Q_OBJECT
public:
    // Asks for the heading; nothing when cancelled. The dialog above by default.
    using HeadingAsker = std::function<QCoro::Task<std::optional<ReportHeading>>(QWidget *parent)>;

    ReportsPage(QList<QJsonObject> students, QString sectionId, QString subjectId, QString subjectName, QWidget *parent = nullptr);

    void setHeadingAsker(HeadingAsker asker) { m_asker = std::move(asker); }

    QCoro::Task<> showExportDialog();
    QCoro::Task<> exportPdf(QString className, QString school, QString subject);

    // The marks map of each student (by student id) found in the marks documents, one student after the other; a
    // student with no document of this subject and section gets none (never another subject's marks).
    static QCoro::Task<QHash<QString, QJsonObject>> loadMarks(QList<QJsonObject> students, QString sectionId, QString subjectId,
                                                                QString subjectName);
    // The students sorted by studentNumber read as a whole number (missing or not a number: 0), equal keys in order.
    static QList<QJsonObject> sortedByNumber(const QList<QJsonObject> &students);
    // The 13 cells of each student's row, right to left.
    static QList<QStringList> sheetRows(const QList<QJsonObject> &sortedStudents, const QHash<QString, QJsonObject> &marks);
    // A mark as printed: "" when missing, a whole number without decimals, any other number with two, text trimmed.
    static QString markText(const QJsonValue &value);
    // The sheet itself.
    static QByteArray sheetPdf(const QList<QStringList> &rows, const QString &school, const QString &subject, const QString &className);

    static inline const QString fileName = QStringLiteral("كشف_درجات_الطلاب.pdf");

    QToolButton *exportEntry() const { return m_entry; }
    SeftaMessageBar *messageBar() const { return m_messages; }
    bool isBusy() const { return m_busy; }

signals:
    void exportFinished();

private:
    void setBusy(bool busy);

    QList<QJsonObject> m_students;
    QString m_sectionId;
    QString m_subjectId;
    QString m_subjectName;
    bool m_busy = false;
    HeadingAsker m_asker;
    QToolButton *m_entry = nullptr;
    QProgressBar *m_busyIndicator = nullptr;
    SeftaMessageBar *m_messages = nullptr;
};
