/*
 * Turns a list of students and their stored marks into a printable Arabic marks sheet. A click on
 * the page's button runs showExportDialog, which gets a heading, marks the page busy and awaits
 * exportPdf. That sorts the students, loads their marks one by one, turns them into rows of text
 * and lays the rows out as a PDF for the output service. The sorting, loading, row and layout
 * steps are static and work on their arguments alone. The two page coroutines can outlive the
 * page, so they check a QPointer after waiting and before using members again.
 */
#include "pages/pdf/reports_page.h"

#include "style/sefta_tones.h"

#include "style/sefta_look.h"

#include "core/coro_copy.h"

#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_output.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <cmath>

namespace {

QString trimmedText(const QJsonValue &v) { return json::text(v).trimmed(); }

// A cell value of the student record: its text, empty when missing.
QString fieldText(const QJsonObject &o, const QString &key) { return json::text(o.value(key)); }

// Gives the sort key of a student. A number loses its fraction (12.9 gives 12), and text must be a
// whole number once trimmed: " 12 " gives 12, while "12a" and "12.5" give 0. A missing or null
// value also gives 0, so such students come before those numbered from 1.
qint64 studentNumberOf(const QJsonObject &student)
{
    const QJsonValue v = student.value(QStringLiteral("studentNumber"));
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return qint64(std::trunc(v.toDouble()));
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The value of a mark with its fallback key, used when the first is missing or null.
QJsonValue markValue(const QJsonObject &marks, const QString &key, const QString &fallback = {})
{
    // An absent key reads as undefined, and a stored null is treated the same way. A stored 0 or
    // empty text counts as present and does not go on to the fallback key.
    const QJsonValue v = marks.value(key);
    if ((v.isUndefined() || v.isNull()) && !fallback.isEmpty())
        return marks.value(fallback);
    return v;
}

// The first four colours are used both in the legend and in the column headers of the table, which
// is how a reader links the two. The last three appear in the headers only.
const QColor kFirstTerm = QColor::fromRgba(SeftaTone::indigo82);
const QColor kMidYear = QColor::fromRgba(SeftaTone::violet81);
const QColor kSecondTerm = QColor::fromRgba(SeftaTone::green88);
const QColor kResults = QColor::fromRgba(SeftaTone::amber91);
const QColor kFinalExam = QColor::fromRgba(SeftaTone::red87);
const QColor kFinalResult = QColor::fromRgba(SeftaTone::amber94);
const QColor kGrey = QColor::fromRgba(SeftaTone::grey89);

} // namespace

// ----- heading dialog --------------------------------------------------------------------------------------------

ReportDataDialog::ReportDataDialog(QWidget *parent) : QDialog(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("بيانات التقرير"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("بيانات التقرير"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    m_school = new QLineEdit(this);
    m_subject = new QLineEdit(this);
    m_class = new QLineEdit(this);
    form->addRow(QStringLiteral("اسم المدرسة"), m_school);
    form->addRow(QStringLiteral("اسم المادة"), m_subject);
    form->addRow(QStringLiteral("الصف / الشعبة"), m_class);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancel = buttons->addButton(QStringLiteral("إلغاء"), QDialogButtonBox::RejectRole);
    QPushButton *exportButton = buttons->addButton(QStringLiteral("تصدير"), QDialogButtonBox::AcceptRole);
    cancel->setAutoDefault(false);
    exportButton->setAutoDefault(false);
    layout->addWidget(buttons);
    // Cancelling never reaches submit, so the heading stays unset and the caller can tell a cancel
    // from a confirmed form with three empty fields.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &ReportDataDialog::submit);
    connect(m_class, &QLineEdit::returnPressed, this, &ReportDataDialog::submit);
}

void ReportDataDialog::submit()
{
    // Stored before accept, because accept emits the finished signal and showExportDialog reads
    // the heading once that signal resumes it.
    m_heading = ReportHeading{m_school->text().trimmed(), m_subject->text().trimmed(), m_class->text().trimmed()};
    accept();
}

// ----- page ------------------------------------------------------------------------------------------------------

ReportsPage::ReportsPage(QList<QJsonObject> students, QString sectionId, QString subjectId, QString subjectName, QWidget *parent)
    : QWidget(parent), m_students(std::move(students)), m_sectionId(std::move(sectionId)), m_subjectId(std::move(subjectId)),
      m_subjectName(std::move(subjectName))
{
    setLayoutDirection(Qt::RightToLeft);
    setObjectName(QStringLiteral("reportsPage"));

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    auto *row = new QHBoxLayout;
    m_entry = new QToolButton(content);
    m_entry->setObjectName(QStringLiteral("reportEntry"));
    m_entry->setIcon(SeftaPdfIcons::pdf());
    m_entry->setIconSize(QSize(32, 32));
    m_entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_entry->setMinimumHeight(72);
    m_entry->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(m_entry, SeftaSheet()
        .rule(QStringLiteral("#reportEntry"), SeftaBox().ground(SeftaTone::white)
            .border(SeftaTheme::colorScheme().outlineVariant).radius(SeftaRadius::chip).padding(10)
            .textAlign(Qt::AlignRight))
        .rule(QStringLiteral("#reportEntry:disabled"), SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant)));
    m_busyIndicator = new QProgressBar(content);
    // An equal minimum and maximum of 0 make Qt show a moving busy bar instead of a percentage.
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setFixedSize(32, 6);
    m_busyIndicator->hide();
    row->addWidget(m_busyIndicator);
    row->addWidget(m_entry, 1);
    column->addLayout(row);
    column->addStretch(1);

    m_messages = SeftaPageFrame::wrap(this, new SeftaAppBar(QStringLiteral("التقارير"), this), content).messages;

    // The returned task is dropped and the coroutine carries on by itself. Nobody awaits it here,
    // so export errors have to be turned into a message inside showExportDialog.
    connect(m_entry, &QToolButton::clicked, this, [this] { showExportDialog(); });
    // Gives the button its first text as well as its state. It must come after both the button and
    // the busy bar exist, since setBusy uses the two without a check.
    setBusy(false);
}

void ReportsPage::setBusy(bool busy)
{
    // The flag, the button and the bar change together here, so isBusy agrees with what the user
    // sees. The bar takes the place of the icon while an export runs.
    m_busy = busy;
    m_entry->setEnabled(!busy);
    m_entry->setIcon(busy ? QIcon() : SeftaPdfIcons::pdf());
    m_busyIndicator->setVisible(busy);
    m_entry->setText(QStringLiteral("تصدير PDF عربي\n") + (busy ? QStringLiteral("جاري تجهيز التقرير...") : QStringLiteral("كشف درجات الطلاب")));
}

QCoro::Task<> ReportsPage::showExportDialog()
{
    // The disabled button already stops clicks during an export; this also covers direct calls, as
    // the method is public.
    if (m_busy)
        co_return;
    // The page may be deleted while the coroutine is suspended, and a plain this would then
    // dangle. The pointer turns null instead and is tested after the waits below.
    QPointer<ReportsPage> self(this);
    std::optional<ReportHeading> heading;
    if (m_asker) {
        heading = co_await m_asker(this);
    } else {
        QPointer<ReportDataDialog> dialog = new ReportDataDialog(this);
        dialog->open();
        co_await qCoro(dialog.data(), &QDialog::finished);
        // The dialog is a child of the page and is deleted along with it, so it may be gone by
        // now. The heading is then left unset and the method ends below.
        if (dialog) {
            heading = dialog->heading();
            dialog->deleteLater();
        }
    }
    // A cancel ends here, before the page turns busy, and exportFinished is not emitted.
    if (!self || !heading)
        co_return;
    setBusy(true);
    // Goes back to the event loop for a moment so that the busy state can be painted. Building the
    // PDF later runs on this same thread without a pause and would hold the painting up.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!self)
        co_return;
    // Affects the printed heading only. The marks are looked up with the page's own subject id and
    // name, whatever the user typed.
    const QString subject = heading->subject.isEmpty() ? m_subjectName : heading->subject;
    QString failure;
    try {
        co_await exportPdf(heading->className, heading->school, subject);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // Checked on both the success and the failure path, because the lines below touch members of
    // the page.
    if (!self)
        co_return;
    if (!failure.isNull())
        m_messages->queue(QStringLiteral("تعذر تصدير ملف PDF: ") + failure);
    // The page is idle again before the signal goes out, so a listener sees isBusy as false and
    // may start another export at once.
    setBusy(false);
    emit exportFinished();
}

QList<QJsonObject> ReportsPage::sortedByNumber(const QList<QJsonObject> &students)
{
    QList<QJsonObject> sorted = students;
    // The sort is stable so that students sharing a number, or all having none, keep the order
    // they came in. Numbers 3, missing, 1 come out as missing, 1, 3.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return studentNumberOf(a) < studentNumberOf(b); });
    return sorted;
}

// The arguments are taken by value because the coroutine is suspended at each lookup and may
// outlast the caller's own copies. Each student is tried by document id first, and the query over
// the student's documents runs only when that finds nothing.
QCoro::Task<QHash<QString, QJsonObject>> ReportsPage::loadMarks(QList<QJsonObject> students, QString sectionId, QString subjectId,
                                                                  QString subjectName)
{
    const QString sectionTrimmed = sectionId.trimmed();
    const QString subjectIdTrimmed = subjectId.trimmed();
    const QString subjectNameTrimmed = subjectName.trimmed();
    // The subject id is preferred in the document id, and the name stands in when there is no id.
    const QString subjectKey = subjectIdTrimmed.isEmpty() ? subjectNameTrimmed : subjectIdTrimmed;
    QHash<QString, QJsonObject> out;
    for (const QJsonObject &student : students) {
        const QString studentId = trimmedText(student.value(QStringLiteral("_documentId")));
        // Without an id no document can be addressed, so the student gets no entry and the row is
        // printed with blank marks.
        if (studentId.isEmpty())
            continue;
        // Section "s1", subject "math" and student "77" give "s1_math_77".
        const QString firstId = sectionId + QLatin1Char('_') + subjectKey + QLatin1Char('_') + studentId;
        std::optional<QJsonObject> found = co_await SeftaDocumentStore::get(QStringLiteral("marks"), firstId);
        if (!found && !subjectNameTrimmed.isEmpty()) {
            const QString secondId = sectionId + QLatin1Char('_') + subjectNameTrimmed + QLatin1Char('_') + studentId;
            // Without a subject id the first key was already built from the name, so both ids are
            // equal and a second read would ask for the same document.
            if (secondId != firstId)
                found = co_await SeftaDocumentStore::get(QStringLiteral("marks"), secondId);
        }
        if (!found) {
            QJsonObject byStudent;
            byStudent.insert(QStringLiteral("studentId"), studentId);
            const QList<QJsonObject> all = co_await SeftaDocumentStore::where(QStringLiteral("marks"), byStudent);
            for (const QJsonObject &doc : all) {
                // subjectSectionId is read only when sectionId is missing or null. An empty
                // sectionId is kept as it is and then counts as naming no section.
                const QJsonValue section = doc.contains(QStringLiteral("sectionId")) && !doc.value(QStringLiteral("sectionId")).isNull()
                    ? doc.value(QStringLiteral("sectionId"))
                    : doc.value(QStringLiteral("subjectSectionId"));
                const QString docSection = trimmedText(section);
                // A document that names no section is accepted for any section, but it still has
                // to match the subject.
                const bool sectionMatches = docSection.isEmpty() || docSection == sectionTrimmed;
                // When a subject id is given only the ids are compared, so a document with the
                // right name but another id or none does not match. Names decide only when the
                // page has no subject id.
                const bool subjectMatches = !subjectIdTrimmed.isEmpty()
                    ? subjectIdTrimmed == trimmedText(doc.value(QStringLiteral("subjectId")))
                    : (!subjectNameTrimmed.isEmpty() && subjectNameTrimmed == trimmedText(doc.value(QStringLiteral("subjectName"))));
                if (sectionMatches && subjectMatches) {
                    found = doc;
                    break;
                }
            }
            // A lone document is taken only when it names neither a subject nor a section (a record of before
            // those fields); one of another subject or section is never printed under this subject.
            if (!found && all.size() == 1) {
                const QJsonObject &only = all.first();
                bool named = false;
                for (const char *key : {"subjectId", "subjectName", "sectionId", "subjectSectionId"})
                    named = named || !trimmedText(only.value(QLatin1String(key))).isEmpty();
                if (!named)
                    found = only;
            }
        }
        // A document whose marks field is not an object is ignored, and no further document is
        // tried for that student.
        if (found && found->value(QStringLiteral("marks")).isObject())
            out.insert(studentId, found->value(QStringLiteral("marks")).toObject());
    }
    co_return out;
}

QString ReportsPage::markText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers lose their decimals and others are rounded to two: 85.0 gives "85", 72.5
        // gives "72.50" and 66.666 gives "66.67". Marks stored as text skip this and are only
        // trimmed.
        if (std::isfinite(d) && d == std::floor(d))
            return QString::number(qint64(d));
        return QString::number(d, 'f', 2);
    }
    return json::text(value).trimmed();
}

QList<QStringList> ReportsPage::sheetRows(const QList<QJsonObject> &sortedStudents, const QHash<QString, QJsonObject> &marks)
{
    QList<QStringList> rows;
    for (const QJsonObject &s : sortedStudents) {
        // The key must be formed just as in loadMarks, from the trimmed document id. A student
        // with no entry gets an empty object here, so the row stays in the sheet with its mark
        // cells blank.
        const QJsonObject m = marks.value(trimmedText(s.value(QStringLiteral("_documentId"))));
        // The order of these 13 cells must match the 13 columns set up in sheetPdf, as nothing but
        // position ties a value to its header. Only the four monthly marks have a fallback key.
        rows.append({fieldText(s, QStringLiteral("studentNumber")),
                     fieldText(s, QStringLiteral("fullName")),
                     markText(markValue(m, QStringLiteral("f1Month1"), QStringLiteral("f1Month1Total"))),
                     markText(markValue(m, QStringLiteral("f1Month2"), QStringLiteral("f1Month2Total"))),
                     markText(markValue(m, QStringLiteral("firstSemesterAverage"))),
                     markText(markValue(m, QStringLiteral("midYear"))),
                     markText(markValue(m, QStringLiteral("f2Month1"), QStringLiteral("f2Month1Total"))),
                     markText(markValue(m, QStringLiteral("f2Month2"), QStringLiteral("f2Month2Total"))),
                     markText(markValue(m, QStringLiteral("secondSemesterAverage"))),
                     markText(markValue(m, QStringLiteral("annualPursuit"))),
                     markText(markValue(m, QStringLiteral("finalExam"))),
                     markText(markValue(m, QStringLiteral("finalAverage"))),
                     fieldText(s, QStringLiteral("note"))});
    }
    return rows;
}

QByteArray ReportsPage::sheetPdf(const QList<QStringList> &rows, const QString &school, const QString &subject, const QString &className)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().landscape());
    // An empty school name is replaced by the general title of the sheet, so the top line is never
    // blank.
    doc.addParagraph(school.isEmpty() ? QStringLiteral("كشف درجات الطلاب") : school, SeftaPdfTextStyle::of(22, true, SeftaPdfAlign::Center));
    doc.addSpace(10);
    const QString dots = QStringLiteral("................");
    doc.addTwoEnds(QStringLiteral("اسم المادة: ") + (subject.isEmpty() ? dots : subject),
                   QStringLiteral("الصف / الشعبة: ") + (className.isEmpty() ? dots : className), SeftaPdfTextStyle::of(12, true), 0.5, 8);
    doc.addSpace(15);

    SeftaPdfTable legend;
    legend.showHeader = false;
    legend.borderWidth = 0;
    legend.cellSpacing = 2;
    legend.cornerRadius = 4;
    legend.paddingV = 6;
    legend.bodySize = 10;
    // One column for each of the four legend cells added below; a new legend entry needs another
    // column here.
    for (int i = 0; i < 4; ++i)
        legend.columns.append(SeftaPdfColumn{});
    auto legendCell = [](const QString &text, const QColor &fill) {
        SeftaPdfCell c(text);
        c.fill = fill;
        c.bold = true;
        return c;
    };
    legend.rows.append({legendCell(QStringLiteral("الفصل الأول"), kFirstTerm), legendCell(QStringLiteral("نصف السنة"), kMidYear),
                        legendCell(QStringLiteral("الفصل الثاني"), kSecondTerm), legendCell(QStringLiteral("النتائج"), kResults)});
    doc.addTable(legend);
    doc.addSpace(7);

    SeftaPdfTable table;
    table.repeatHeader = false;
    table.headerSize = 7;
    table.bodySize = 6.5;
    table.borderWidth = 0.5;
    table.paddingH = 3;
    table.paddingV = 6;
    auto column = [](const QString &header, double width, const QColor &fill) {
        SeftaPdfColumn c;
        c.header = header;
        c.width = width;
        c.headerFill = fill;
        return c;
    };
    // Same order as the cells made by sheetRows. The two month headers occur twice with equal
    // text, and only their colour tells the first term from the second. The first twelve widths
    // add up to 702, and the notes column is given 0.
    table.columns = {column(QStringLiteral("التسلسل"), 32, kGrey),
                     column(QStringLiteral("اسم الطالب"), 120, kGrey),
                     column(QStringLiteral("الشهر الأول"), 52, kFirstTerm),
                     column(QStringLiteral("الشهر الثاني"), 52, kFirstTerm),
                     column(QStringLiteral("معدل الفصل الأول"), 58, kFirstTerm),
                     column(QStringLiteral("نصف السنة"), 55, kMidYear),
                     column(QStringLiteral("الشهر الأول"), 52, kSecondTerm),
                     column(QStringLiteral("الشهر الثاني"), 52, kSecondTerm),
                     column(QStringLiteral("معدل الفصل الثاني"), 58, kSecondTerm),
                     column(QStringLiteral("السعي السنوي"), 55, kResults),
                     column(QStringLiteral("الامتحان النهائي"), 58, kFinalExam),
                     column(QStringLiteral("النتيجة النهائية"), 58, kFinalResult),
                     column(QStringLiteral("الملاحظات"), 0, kGrey)};
    for (const QStringList &r : rows) {
        QList<SeftaPdfCell> cells;
        // Empty texts are added as cells too, since leaving one out would shift later marks under
        // the wrong header.
        for (const QString &text : r)
            cells.append(SeftaPdfCell(text));
        table.rows.append(cells);
    }
    doc.addTable(table);
    return doc.toPdf();
}

QCoro::Task<> ReportsPage::exportPdf(QString className, QString school, QString subject)
{
    QPointer<ReportsPage> self(this);
    const QList<QJsonObject> sorted = sortedByNumber(m_students);
    // The members are copied into the call, so loading does not depend on the page staying alive.
    // An exception from a lookup passes through here to showExportDialog, and no sheet is made.
    const QHash<QString, QJsonObject> marks = co_await loadMarks(sorted, m_sectionId, m_subjectId, m_subjectName);
    const QByteArray pdf = sheetPdf(sheetRows(sorted, marks), school, subject, className);
    // The rows and the PDF were made from local data and need no page, but a sheet whose page has
    // been closed is not sent to the output.
    if (!self)
        co_return;
    // The requested page format is ignored, because the sheet is already laid out as landscape A4.
    // The bytes are captured by value, so the callback does not rely on this function's local
    // variable.
    SeftaPdfOutput::LayoutOperation layout = [pdf](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(pdf); };
    // Awaited, so the page stays busy until the output service is done, and its errors reach the
    // same message as those from loading.
    co_await SeftaPdfOutput::layoutPdf(fileName, std::move(layout));
}

#include "moc_reports_page.cpp"
