/*
 * Loads one student's profile, lays it out as a scrolling column of cards and exports the same
 * data as a PDF. The constructor, the refresh button and the state view's retry all go through
 * loadCompleteProfile(), whose outcome lands in m_profile or m_error. On success showProfile()
 * builds a new widget tree from m_profile and hands it to the scroll area. m_generation decides
 * which of several overlapping loads may write these members. exportPdf() works from m_profile, so
 * it does nothing until a load has succeeded.
 */
#include "pages/student_reports/manager_student_details_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"

#include "core/coro_copy.h"

#include "pages/student_reports/student_report_marks.h"
#include "pages/student_reports/student_report_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    frame->setProperty("seftaCard", true);  // the theme's card
    return frame;
}

// Selectable text lets the user copy names and notes from the page. px and bold go through
// SeftaBox, so the size and weight are set in one look.
QLabel *label(const QString &text, QWidget *parent, int px = SeftaTextSize::text, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SeftaBox look;
    look.textSize(px);
    if (bold)
        look.bold();
    SeftaLook::set(l, look);
    return l;
}

} // namespace

ManagerStudentDetailsPage::ManagerStudentDetailsPage(QString studentId, QString studentName, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName))
{
    setObjectName(QStringLiteral("ManagerStudentDetailsPage"));
    // The chrome must exist before the load at the end of the constructor: a QCoro task starts
    // running at once, and its first steps already use m_state.
    const StudentReportParts::Chrome chrome = StudentReportParts::addChrome(this, m_studentName);
    m_bar = chrome.bar;
    m_scroll = chrome.scroll;
    m_state = chrome.state;
    m_state->setRetry([this] { loadCompleteProfile(); });
    connect(chrome.refresh, &QToolButton::clicked, this, [this] { loadCompleteProfile(); });
    loadCompleteProfile();
}

QCoro::Task<> ManagerStudentDetailsPage::loadCompleteProfile()
{
    // The page shows the state of the most recent load only.
    const quint64 generation = ++m_generation;
    // Guards against the page being destroyed during the await. It is tested before m_generation
    // below, because reading a member of a destroyed page would be invalid.
    QPointer<ManagerStudentDetailsPage> self(this);
    m_loading = true;
    m_state->showLoading();
    std::optional<CompleteStudentProfile> profile;
    QString error;
    try {
        profile = co_await StudentProfileData::load(m_studentId, m_studentName);
    } catch (const SeftaError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // With load 1 still waiting, a refresh starts load 2 and m_generation becomes 2. When load 1
    // returns, 1 != 2, so it leaves without touching the members or emitting loaded(); m_loading
    // stays true until load 2 ends.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    // A failed load also clears the earlier profile, because profile is then empty. Until this
    // point m_profile still holds the previous result, so an export during a reload uses that one.
    m_profile = profile;
    m_error = error;
    if (m_profile)
        showProfile();
    else
        m_state->showError(QStringLiteral("حدث خطأ:\n") + m_error);
    // Emitted after success and failure alike; a listener tells them apart by whether profile()
    // holds a value.
    emit loaded();
}

// Requires m_profile to hold a value, which loadCompleteProfile() checks before calling. The whole
// column is rebuilt each time, so subjects the user had expanded are collapsed again after a
// refresh.
void ManagerStudentDetailsPage::showProfile()
{
    const CompleteStudentProfile &p = *m_profile;
    // Created without a parent because the scroll area takes ownership in setWidget() at the end.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    QFrame *info = card(content);
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(label(QStringLiteral("معلومات الطالب"), info, SeftaTextSize::title, true));
    auto *divider = new QFrame(info);
    divider->setFrameShape(QFrame::HLine);
    infoLayout->addWidget(divider);
    // A blank section is replaced by a placeholder, so its row survives the blank test in the loop
    // below. The other rows are left out when their value is empty or just spaces.
    const QString section = p.sectionName.trimmed().isEmpty() ? QStringLiteral("شعبة غير محددة") : p.sectionName;
    for (const auto &[key, value] : QList<QPair<QString, QString>>{{QStringLiteral("الاسم"), p.fullName},
                                                                   {QStringLiteral("المدرسة"), p.schoolName},
                                                                   {QStringLiteral("الصف"), p.gradeName},
                                                                   {QStringLiteral("الشعبة"), section},
                                                                   {QStringLiteral("الملاحظات"), p.note}})
        if (!value.trimmed().isEmpty())
            infoLayout->addWidget(label(key + QStringLiteral(": ") + value, info));
    column->addWidget(info);

    auto *exportButton = new QPushButton(QStringLiteral("تصدير التقرير الكامل PDF"), content);
    exportButton->setObjectName(QStringLiteral("export"));
    connect(exportButton, &QPushButton::clicked, this, [this] { exportPdf(); });
    column->addWidget(exportButton);

    auto *heading = new QHBoxLayout;
    heading->addWidget(label(QStringLiteral("ملخص المواد"), content, SeftaTextSize::title, true));
    heading->addStretch(1);
    heading->addWidget(label(QString::number(p.subjects.size()) + QStringLiteral(" مادة"), content, SeftaTextSize::body));
    column->addLayout(heading);

    if (p.subjects.isEmpty()) {
        QFrame *none = card(content);
        auto *l = new QVBoxLayout(none);
        l->addWidget(label(QStringLiteral("لا توجد مواد مرتبطة بهذا الطالب"), none));
        column->addWidget(none);
    }
    // One card per subject: a checkable button as its heading and a body that the button shows or
    // hides.
    for (const StudentSubjectProfile &s : p.subjects) {
        QFrame *subject = card(content);
        auto *l = new QVBoxLayout(subject);
        auto *toggle = new QToolButton(subject);
        toggle->setText(s.name);
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        SeftaLook::set(toggle, SeftaBox().textSize(SeftaTextSize::field).bold().noBorder());
        l->addWidget(toggle);
        auto *body = new QWidget(subject);
        auto *bl = new QVBoxLayout(body);
        bl->setContentsMargins(0, 0, 0, 0);
        // Joined into one line of text: lessons 12 and present 10 give "الدروس: 12", three spaces,
        // then "حاضر: 10". Zero counts are printed too.
        const QList<QPair<QString, int>> chips{{QStringLiteral("الدروس"), s.lessons}, {QStringLiteral("حاضر"), s.present},
                                               {QStringLiteral("غائب"), s.absent},    {QStringLiteral("مجاز"), s.excused},
                                               {QStringLiteral("محضّر"), s.prepared}, {QStringLiteral("غير محضّر"), s.notPrepared}};
        QStringList chipTexts;
        for (const auto &[name, n] : chips)
            chipTexts.append(name + QStringLiteral(": ") + QString::number(n));
        bl->addWidget(label(chipTexts.join(QStringLiteral("   ")), body, SeftaTextSize::body));
        // The marks are reduced to label and value rows by the shared helper; an empty result gets
        // a message in place of rows.
        const auto rows = StudentReportMarks::buildSimpleMarksRows(s.marks);
        if (rows.isEmpty())
            bl->addWidget(label(QStringLiteral("لا توجد درجات مسجلة"), body));
        for (const auto &r : rows)
            bl->addWidget(label(r.label + QStringLiteral(": ") + r.value, body));
        if (!s.behaviour.isEmpty()) {
            auto *line = new QFrame(body);
            line->setFrameShape(QFrame::HLine);
            bl->addWidget(line);
            bl->addWidget(label(QStringLiteral("السلوك والملاحظات"), body, SeftaTextSize::text, true));
            // Takes the first five entries in the order the profile holds them, without sorting
            // here; mid() returns the whole list when it is shorter. A blank date or note gets its
            // own placeholder.
            for (const StudentBehaviorEntry &e : s.behaviour.mid(0, 5))
                bl->addWidget(label((e.date.trimmed().isEmpty() ? QStringLiteral("تاريخ غير محدد") : e.date) + QStringLiteral("\n")
                                        + (e.note.trimmed().isEmpty() ? QStringLiteral("لا توجد ملاحظة") : e.note),
                                    body, SeftaTextSize::body));
        }
        // The button starts unchecked, so the body must start hidden to match it. An explicit
        // hide() also keeps the body hidden when its parents are shown later.
        body->hide();
        connect(toggle, &QToolButton::toggled, body, &QWidget::setVisible);
        l->addWidget(body);
        column->addWidget(subject);
    }
    column->addStretch(1);
    // QScrollArea deletes the widget it held before, so the previous column and its connections go
    // with it.
    m_scroll->setWidget(content);
    m_state->showContent();
}

QCoro::Task<> ManagerStudentDetailsPage::exportPdf()
{
    if (!m_profile)
        co_return;
    QPointer<ManagerStudentDetailsPage> self(this);
    // A copy, so the bytes and the file name come from one profile even if a reload replaces
    // m_profile meanwhile.
    const CompleteStudentProfile profile = *m_profile;
    try {
        const QByteArray bytes = StudentProfileData::buildPdf(profile);
        // The document is already built, so the producer ignores the page format it is given and
        // returns the same bytes on each call. bytes is captured by value because the producer is
        // moved away from this function.
        SeftaPdfOutput::LayoutOperation producer = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
        co_await SeftaPdfOutput::layoutPdf(StudentProfileData::pdfName(profile), std::move(producer));
    } catch (const SeftaError &e) {
        // The page may have been closed while the output was pending, and then there is nothing to
        // show the message on.
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("حدث خطأ أثناء تصدير التقرير: ") + e.message());
    }
}

#include "moc_manager_student_details_page.cpp"
