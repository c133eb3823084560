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
class SEFTA_APP_EXPORT _ReportDataDialog : public QDialog
{
    Q_OBJECT
public:
    explicit _ReportDataDialog(QWidget *parent = nullptr);
    std::optional<ReportHeading> heading() const { return _heading; }
    QLineEdit *schoolEdit() const { return _school; }
    QLineEdit *subjectEdit() const { return _subject; }
    QLineEdit *classEdit() const { return _class; }
    void _submit();

private:
    QLineEdit *_school = nullptr;
    QLineEdit *_subject = nullptr;
    QLineEdit *_class = nullptr;
    std::optional<ReportHeading> _heading;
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

    void setHeadingAsker(HeadingAsker asker) { _asker = std::move(asker); }

    QCoro::Task<> _showExportDialog();
    QCoro::Task<> _exportPdf(QString className, QString school, QString subject);

    // The marks map of each student (by student id) found in the marks documents, one student after the other.
    static QCoro::Task<QHash<QString, QJsonObject>> _loadMarks(QList<QJsonObject> students, QString sectionId, QString subjectId,
                                                                QString subjectName);
    // The students sorted by studentNumber read as a whole number (missing or not a number: 0), equal keys in order.
    static QList<QJsonObject> _sorted(const QList<QJsonObject> &students);
    // The 13 cells of each student's row, right to left.
    static QList<QStringList> _rows(const QList<QJsonObject> &sortedStudents, const QHash<QString, QJsonObject> &marks);
    // A mark as printed: "" when missing, a whole number without decimals, any other number with two, text trimmed.
    static QString _markText(const QJsonValue &value);
    // The sheet itself.
    static QByteArray _sheetPdf(const QList<QStringList> &rows, const QString &school, const QString &subject, const QString &className);

    static inline const QString fileName = QStringLiteral("كشف_درجات_الطلاب.pdf");

    QToolButton *exportEntry() const { return _entry; }
    SeftaMessageBar *messageBar() const { return _messages; }
    bool isBusy() const { return _busy; }

signals:
    void exportFinished();

private:
    void setBusy(bool busy);

    QList<QJsonObject> _students;
    QString _sectionId;
    QString _subjectId;
    QString _subjectName;
    bool _busy = false;
    HeadingAsker _asker;
    QToolButton *_entry = nullptr;
    QProgressBar *_busyIndicator = nullptr;
    SeftaMessageBar *_messages = nullptr;
};
