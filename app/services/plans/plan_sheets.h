#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

class SeftaPdfDocument;

enum class CommitteePlanPdfMode { Annual, Monthly };

// One assignment of a teacher on the selection page: its selection key, the plan sent for it (none: not sent) and,
// for monthly plans, the timetable lessons of the plan's period.
struct SEFTA_APP_EXPORT PlanSelectionEntry
{
    QString key;
    QJsonObject assignment;
    std::optional<QJsonObject> plan;
    int lessonCount = 0;
};

// One teacher on the selection page.
struct SEFTA_APP_EXPORT PlanSelectionRow
{
    enum class Status { Complete, Incomplete, Missing };
    QString uid;
    QString name;
    Status status = Status::Missing;
    QList<PlanSelectionEntry> entries;
    int sent = 0;
    int total = 0;
};

// One plan handed to the sheets.
struct SEFTA_APP_EXPORT PlanPdfItem
{
    QString teacherName;
    QJsonObject assignment;
    QJsonObject plan;
    int lessonCount = 0;
};

// The choice of sent annual or monthly plans of a set of schools, teacher by teacher, and the printable sheets of the
// chosen ones: one A4 page per plan with the school, the plan kind, the teacher and assignment, the pages, the
// period and its lessons (monthly) or the school year (annual) and the teacher's details.
class SEFTA_APP_EXPORT PlanSheets
{
public:
    static QString modeLabel(CommitteePlanPdfMode mode);
    // The rows of the teachers (lesson counts left at 0): per teacher its assignments in the schools, each with the
    // first of its plans that has the assignment's key or matches it; plans of other schools (and, with a request
    // id, of other requests) are not offered. Rows by name.
    static QList<PlanSelectionRow> rowsOf(const QList<QJsonObject> &teachers, const QList<QJsonObject> &plans, const QStringList &schoolIds,
                                          CommitteePlanPdfMode mode, const QString &requestId);
    // Every key that has a plan.
    static QSet<QString> selectableKeys(const QList<PlanSelectionRow> &rows);
    // All selectable keys, or none when all of them are chosen already.
    static QSet<QString> toggledAll(const QList<PlanSelectionRow> &rows, const QSet<QString> &selection);
    // The chosen plans in row and entry order.
    static QList<PlanPdfItem> selectedItems(const QList<PlanSelectionRow> &rows, const QSet<QString> &selection);
    // The label/value rows of a sheet's table.
    static QList<QPair<QString, QString>> infoRows(CommitteePlanPdfMode mode, const PlanPdfItem &item);
    // "sefta_annual_plans_20250305.pdf" / "sefta_monthly_plans_…".
    static QString fileName(CommitteePlanPdfMode mode, QDate day);
    // The document: one page per item.
    static QByteArray build(CommitteePlanPdfMode mode, const QList<PlanPdfItem> &items, const QString &title);
    // The same document before it is written (tests read its laid-out pages). `mark`: the brand mark (none: the
    // sheets without it); build() loads it from the program's assets.
    static std::unique_ptr<SeftaPdfDocument> document(CommitteePlanPdfMode mode, const QList<PlanPdfItem> &items,
                                                      const QString &title, const QImage &mark);
    // The brand mark of the program's assets; a null image when it cannot be read.
    static QImage brandMark();
    // The faint watermark laid under every sheet: an A4 page with the mark fitted into 330 x 330 points at its centre
    // (drawn at 0.055 opacity by the document).
    static QImage watermark(const QImage &mark);
    static constexpr double watermarkOpacity = 0.055;
    static constexpr double watermarkSide = 330;    // points
    static constexpr double headerMarkSide = 58;    // points

    // Loads the teachers, the plans the caller may read and, in monthly mode, each sent plan's lesson count.
    static QCoro::Task<QList<PlanSelectionRow>> load(CommitteePlanPdfMode mode, QStringList schoolIds, QString requestId);
};
