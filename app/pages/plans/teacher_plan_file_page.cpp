/*
 * Builds a form on which a teacher sends an annual or monthly plan to a school's committee, either
 * typed as text or picked as a PDF. Loading fills the schools and the teacher's record, and the
 * subject list is derived from both. The state that ties the steps together is the draft: an id
 * plus the stored reply of a finished upload. The input handlers start a new draft, which drops
 * that reply, so an upload is reused only for unchanged input. Sending first uploads the bytes and
 * then writes a row under the draft id, so a retry after a failed write repeats only the write.
 */
#include "pages/plans/teacher_plan_file_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_pdf_platform.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/school_pdf_upload.h"
#include "services/plans/plan_files.h"
#include "services/school_runtime/school_runtime_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Milliseconds times 1000, so the last three digits are 000: 1700000000123 ms gives
// "1700000000123000". That leaves room for draft() to add 1 without reaching the value of the next
// millisecond.
QString microsNow()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch() * 1000);
}

} // namespace

// Builds the widgets with their start values first, then connects the signals, then calls
// syncSource() and draft() so that visibility and the first id are set before load() begins.
// Anything other than "monthly" as planType selects the annual type.
TeacherPlanFilePage::TeacherPlanFilePage(QStringList schoolIds, QString planType, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("TeacherPlanFilePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("رفع الخطة السنوية أو الشهرية"));
    SeftaStateView *state = nullptr;
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &state, &column);
    // The form is shown at once; the school and subject lists stay empty until load() has
    // finished, and submit() refuses an empty choice.
    state->showContent();
    QVBoxLayout *form = nullptr;
    QWidget *card = seftaCard(this, &form, QStringLiteral("planFileForm"));
    auto caption = [&](const QString &text) { form->addWidget(seftaTextLabel(text, card, SeftaTextSize::body)); };
    caption(QStringLiteral("المدرسة"));
    m_school = new QComboBox(card);
    m_school->setObjectName(QStringLiteral("school"));
    form->addWidget(m_school);
    caption(QStringLiteral("المادة المرتبطة بك"));
    m_subject = new QComboBox(card);
    m_subject->setObjectName(QStringLiteral("subject"));
    form->addWidget(m_subject);
    caption(QStringLiteral("نوع الخطة"));
    m_type = new QComboBox(card);
    m_type->setObjectName(QStringLiteral("planType"));
    // The item data, not the Arabic label, is what planType() returns and what submit() passes on.
    m_type->addItem(QStringLiteral("سنوية"), QStringLiteral("annual"));
    m_type->addItem(QStringLiteral("شهرية"), QStringLiteral("monthly"));
    m_type->setCurrentIndex(planType == QLatin1String("monthly") ? 1 : 0);
    form->addWidget(m_type);
    auto *sources = new QHBoxLayout;
    m_writtenSource = new QPushButton(SeftaIcons::icon(SeftaIcon::Edit, SeftaTheme::info()), QStringLiteral("كتابة الخطة"), card);
    m_writtenSource->setObjectName(QStringLiteral("sourceWritten"));
    m_pdfSource = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::info()), QStringLiteral("رفع PDF"), card);
    m_pdfSource->setObjectName(QStringLiteral("sourcePdf"));
    for (QPushButton *b : {m_writtenSource, m_pdfSource}) {
        b->setCheckable(true);
        b->setProperty("seftaVariant", QStringLiteral("outlined"));
        sources->addWidget(b);
    }
    m_writtenSource->setChecked(true);
    form->addLayout(sources);

    m_writtenBox = new QWidget(card);
    auto *written = new QVBoxLayout(m_writtenBox);
    written->setContentsMargins(0, 0, 0, 0);
    m_multiMonth = new QCheckBox(QStringLiteral("عدة أشهر"), m_writtenBox);
    m_multiMonth->setObjectName(QStringLiteral("multiMonth"));
    written->addWidget(m_multiMonth);
    written->addWidget(seftaTextLabel(QStringLiteral("السنة"), m_writtenBox, SeftaTextSize::body));
    m_year = new QComboBox(m_writtenBox);
    m_year->setObjectName(QStringLiteral("year"));
    const int thisYear = QDate::currentDate().year();
    // Four years, from last year to two years ahead: in 2025 the list is 2024 to 2027. Index 1 is
    // therefore the current year, and changing the start of the loop means changing that index
    // too.
    for (int y = thisYear - 1; y <= thisYear + 2; ++y)
        m_year->addItem(QString::number(y), y);
    m_year->setCurrentIndex(1);
    written->addWidget(m_year);
    auto *months = new QHBoxLayout;
    auto *fromBox = new QVBoxLayout;
    fromBox->addWidget(seftaTextLabel(QStringLiteral("من شهر"), m_writtenBox, SeftaTextSize::body));
    m_from = new QComboBox(m_writtenBox);
    m_from->setObjectName(QStringLiteral("fromMonth"));
    fromBox->addWidget(m_from);
    auto *toBox = new QVBoxLayout;
    m_toLabel = seftaTextLabel(QStringLiteral("إلى شهر"), m_writtenBox, SeftaTextSize::body);
    toBox->addWidget(m_toLabel);
    m_to = new QComboBox(m_writtenBox);
    m_to->setObjectName(QStringLiteral("toMonth"));
    toBox->addWidget(m_to);
    // Months are added in order with the month number as data, so the index is the month minus
    // one. The start defaults to the current month and the end, index 5, to month 6.
    for (int m = 1; m <= 12; ++m) {
        m_from->addItem(QString::number(m) + QStringLiteral(" — ") + monthName(m), m);
        m_to->addItem(QString::number(m) + QStringLiteral(" — ") + monthName(m), m);
    }
    m_from->setCurrentIndex(QDate::currentDate().month() - 1);
    m_to->setCurrentIndex(5);
    months->addLayout(fromBox);
    months->addLayout(toBox);
    written->addLayout(months);
    written->addWidget(seftaTextLabel(QStringLiteral("محتوى الخطة"), m_writtenBox, SeftaTextSize::body));
    m_text = new QPlainTextEdit(m_writtenBox);
    m_text->setObjectName(QStringLiteral("planText"));
    m_text->setMinimumHeight(140);
    m_text->setMaximumHeight(320);
    written->addWidget(m_text);
    form->addWidget(m_writtenBox);

    m_pdfBox = new QWidget(card);
    auto *pdf = new QVBoxLayout(m_pdfBox);
    pdf->setContentsMargins(0, 0, 0, 0);
    QLabel *note = seftaTextLabel(QStringLiteral("ارفع ملف الخطة مباشرة. حقول فترة الخطة المكتوبة غير مطلوبة لملف PDF."), m_pdfBox, SeftaTextSize::body);
    note->setWordWrap(true);
    pdf->addWidget(note);
    m_pickButton = new QPushButton(SeftaIcons::icon(SeftaIcon::Download, SeftaTheme::info()), QStringLiteral("اختيار PDF"), m_pdfBox);
    m_pickButton->setObjectName(QStringLiteral("pickPdf"));
    m_pickButton->setProperty("seftaVariant", QStringLiteral("outlined"));
    pdf->addWidget(m_pickButton);
    form->addWidget(m_pdfBox);

    m_send = new QPushButton(SeftaIcons::icon(SeftaIcon::Send, QColor::fromRgba(SeftaTone::white)), QStringLiteral("إرسال الخطة للجنة"), card);
    m_send->setObjectName(QStringLiteral("sendPlanFile"));
    form->addWidget(m_send);
    column->addWidget(card);
    column->addStretch();

    // activated fires only when the user chooses an item, so the clear() and setCurrentIndex()
    // calls in load() and fillSubjects() do not start new drafts.
    connect(m_school, &QComboBox::activated, this, [this] {
        fillSubjects();
        draft();
    });
    connect(m_subject, &QComboBox::activated, this, [this] { draft(); });
    connect(m_type, &QComboBox::activated, this, [this] {
        syncSource();
        draft();
    });
    connect(m_writtenSource, &QPushButton::clicked, this, [this] {
        // A click on a checkable button toggles it, so clicking the source already in use would
        // uncheck it. Setting both states by hand keeps exactly one of the two checked, which
        // written() relies on.
        m_writtenSource->setChecked(true);
        m_pdfSource->setChecked(false);
        syncSource();
        draft();
    });
    connect(m_pdfSource, &QPushButton::clicked, this, [this] {
        m_pdfSource->setChecked(true);
        m_writtenSource->setChecked(false);
        syncSource();
        draft();
    });
    connect(m_multiMonth, &QCheckBox::toggled, this, [this] {
        syncSource();
        draft();
    });
    for (QComboBox *c : {m_year, m_from, m_to})
        connect(c, &QComboBox::activated, this, [this] { draft(); });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { draft(); });
    connect(m_pickButton, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await pick(); }); });
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await submit(); }); });
    // No signal has fired yet, so both calls are needed here: one hides the PDF box, the other
    // gives submit() an id to write under.
    syncSource();
    draft();
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await load(); }, QStringLiteral("تعذر تحميل المدارس: "));
}

// Months count from 1, so 1 is the first name and 12 the last; a number outside that range gives
// an empty string instead of an index error.
QString TeacherPlanFilePage::monthName(int month)
{
    static const QStringList names{QStringLiteral("كانون الثاني"), QStringLiteral("شباط"),        QStringLiteral("آذار"),
                                   QStringLiteral("نيسان"),        QStringLiteral("أيار"),        QStringLiteral("حزيران"),
                                   QStringLiteral("تموز"),         QStringLiteral("آب"),          QStringLiteral("أيلول"),
                                   QStringLiteral("تشرين الأول"),  QStringLiteral("تشرين الثاني"), QStringLiteral("كانون الأول")};
    return month >= 1 && month <= 12 ? names.at(month - 1) : QString();
}

// Reads the schools and the teacher's record before touching a widget, because the page may be
// deleted while either read is pending; the guard is checked once both are in.
QCoro::Task<> TeacherPlanFilePage::load()
{
    QPointer<TeacherPlanFilePage> guard(this);
    const QString first = m_schoolIds.value(0);
    QList<QJsonObject> schools;
    // With no school ids the query is skipped and the school list stays empty.
    if (!m_schoolIds.isEmpty()) {
        SeftaDocumentQuery query;
        query.documentIds = m_schoolIds;
        schools = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
    }
    const std::optional<QJsonObject> teacher = co_await SeftaDocumentStore::get(QStringLiteral("users"), SeftaDocumentStore::currentUserId());
    if (!guard)
        co_return;
    // A missing user record becomes an empty object, so fillSubjects() still has something to work
    // on.
    m_teacher = teacher.value_or(QJsonObject());
    m_school->clear();
    for (const QJsonObject &s : schools)
        m_school->addItem(json::text(s.value(QStringLiteral("name"))), json::text(s.value(QStringLiteral("_documentId"))));
    // The first id given to the page is preselected wherever it stands in the result. If it was
    // not returned, findData gives -1 and the combo box keeps its own selection.
    const int index = m_school->findData(first);
    if (index >= 0)
        m_school->setCurrentIndex(index);
    fillSubjects();
}

// Depends on both m_teacher and the current school, so it has to run after either changes.
void TeacherPlanFilePage::fillSubjects()
{
    m_subject->clear();
    for (const QString &s : PlanFileService::subjectsOf(m_teacher, m_school->currentData().toString()))
        m_subject->addItem(s, s);
    // A combo box selects the first item added to it when empty. Clearing the selection makes the
    // teacher choose a subject, and submit() treats index -1 as none chosen.
    m_subject->setCurrentIndex(-1);
}

QString TeacherPlanFilePage::planType() const
{
    return m_type->currentData().toString();
}

bool TeacherPlanFilePage::written() const
{
    return m_writtenSource->isChecked();
}

// Matches the visible fields to the source and type. The end month shows for an annual plan and
// for a monthly one with the multi-month box ticked. That box keeps its tick while hidden, so the
// type has to be tested along with it.
void TeacherPlanFilePage::syncSource()
{
    m_writtenBox->setVisible(written());
    m_pdfBox->setVisible(!written());
    const bool monthly = planType() == QLatin1String("monthly");
    m_multiMonth->setVisible(monthly);
    const bool range = !monthly || m_multiMonth->isChecked();
    m_to->setVisible(range);
    m_toLabel->setVisible(range);
}

// Must run after every change to what would be sent: a stored reply belongs to the old content,
// and keeping it would make submit() skip the upload and point to the earlier file.
void TeacherPlanFilePage::draft()
{
    m_reply.reset();
    QString id = microsNow();
    if (id == m_draftId)   // two drafts in one millisecond still get two ids
        id = QString::number(id.toLongLong() + 1);
    m_draftId = id;
}

// Locks the inputs so that they cannot be edited while a file is prepared or a plan is sent. The
// flag is tested by pick() and submit(), and each path that leaves the page alive has to call this
// again with false.
void TeacherPlanFilePage::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : std::initializer_list<QWidget *>{m_school, m_subject, m_type, m_writtenSource, m_pdfSource, m_multiMonth, m_year, m_from,
                                                       m_to, m_text, m_pickButton, m_send})
        w->setEnabled(!busy);
    m_send->setText(busy ? QStringLiteral("جاري الرفع…") : QStringLiteral("إرسال الخطة للجنة"));
}

QCoro::Task<> TeacherPlanFilePage::pick()
{
    if (m_busy)
        co_return;
    QPointer<TeacherPlanFilePage> guard(this);
    const std::optional<QString> path = co_await SeftaPdfPlatform::fileChooser().choosePdf(this);
    // A cancelled chooser returns no path and leaves an earlier picked PDF in place.
    if (!guard || !path)
        co_return;
    setBusy(true);
    QString failure;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw SeftaError::format(SchoolPdfUpload::unreadableMessage);
        // The size is tested before readAll(), so an oversized file is never loaded into memory.
        if (file.size() > SchoolPdfUpload::maxInputBytes)
            throw SeftaError::format(SchoolPdfUpload::tooLargeMessage);
        // The result is held in a local until the guard is checked. If preparing throws, the
        // previous bytes, name and button text stay together unchanged.
        QByteArray prepared = co_await SchoolPdfUpload::prepare(file.readAll());
        if (!guard)
            co_return;
        m_pdfBytes = std::move(prepared);
        m_pdfName = QFileInfo(*path).fileName();
        m_pickButton->setText(m_pdfName);
        // Picking a file changes the content without any of the connected input signals, so the
        // new draft is started by hand.
        draft();
    } catch (const std::exception &e) {
        failure = SchoolPdfUpload::messageFor(e);
    } catch (...) {
        failure = SchoolPdfUpload::unreadableMessage;
    }
    if (!guard)
        co_return;
    setBusy(false);
    if (!failure.isEmpty())
        SeftaMessageBar::show(this, failure);
}

// Checks the input, copies all that is to be sent, then runs three steps in order: is sending open
// for the school, upload, write the row. An exception in one skips the rest and ends in the
// general failure message.
QCoro::Task<> TeacherPlanFilePage::submit()
{
    if (m_busy)
        co_return;
    const QString school = m_school->currentData().toString();
    const QString subject = m_subject->currentIndex() >= 0 ? m_subject->currentData().toString() : QString();
    if (school.isEmpty() || subject.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر المدرسة والمادة"));
        co_return;
    }
    const QString text = m_text->toPlainText().trimmed();
    if ((written() && text.isEmpty()) || (!written() && m_pdfBytes.isEmpty())) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب الخطة أو اختر ملفها"));
        co_return;
    }
    // From here the values come from locals taken before the first await, and the guard is checked
    // after a wait before members are used again.
    QPointer<TeacherPlanFilePage> guard(this);
    setBusy(true);
    const QString type = planType();
    const QString id = m_draftId;
    // The last argument is true only for a monthly plan without the multi-month tick. The end
    // month is passed even then, though its field is hidden: March alone may arrive as 3 and 6
    // with true.
    const SchoolPlanPeriod period = SchoolPlanPeriod::of(m_year->currentData().toInt(), m_from->currentData().toInt(), m_to->currentData().toInt(),
                                                         type == QLatin1String("monthly") && !m_multiMonth->isChecked());
    const QString name = written() ? PlanFileService::writtenFileName(type) : m_pdfName;
    const QByteArray bytes = written() ? text.toUtf8() : m_pdfBytes;
    const QString source = written() ? QStringLiteral("written") : QStringLiteral("pdf");
    bool sent = false;
    try {
        co_await SchoolRuntimeService::ensureSendingOpen(school);
        if (!guard)
            co_return;
        // A stored reply means this draft's bytes were uploaded by an earlier attempt whose later
        // step may have failed, so only the write is repeated, with the same id and key.
        if (!m_reply) {
            const QJsonObject reply = co_await PlanFileService::upload(bytes, name, school);
            if (!guard)
                co_return;
            ++m_uploads;
            // The reply is kept only while the draft it was uploaded for is still current, so it
            // cannot be taken for the upload of newer content.
            if (id == m_draftId)
                m_reply = reply;
        }
        const QString key = json::text(m_reply ? m_reply->value(QStringLiteral("key")) : QJsonValue());
        co_await PlanFileService::write(id, PlanFileService::rowData(school, subject, type, source, key, name, period));
        sent = true;
    } catch (...) {
        // The actual cause goes to the log only; the teacher sees the general message shown below.
        qDebug().noquote() << "Plan file upload error: " + seftaErrorMessage(std::current_exception());
    }
    if (!guard)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, sent ? QStringLiteral("تم رفع الخطة للجنة الامتحانية") : PlanFileService::failedMessage);
}

#include "moc_teacher_plan_file_page.cpp"
