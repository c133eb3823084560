/*
 * Builds one PDF of a teacher's mark reports once the page is shown, then hands it to the preview.
 * The constructor lays out the widgets a single time; after that render() turns m_busy and m_error
 * into the icon, the bar, the error text and the buttons. The first show event queues generate(),
 * which reads the assignments, fetches the school names, builds the bytes and waits for the
 * preview. Both buttons take the same path again after clearing m_done.
 */
#include "pages/marks/teacher_all_marks_pdf_page.h"

#include "core/coro_copy.h"

#include "core/sefta_error.h"
#include "style/sefta_look.h"
#include "style/sefta_marks_palettes.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/student_page_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TeacherAllMarksPdfPage::TeacherAllMarksPdfPage(QJsonObject profile, QWidget *parent)
    : TeacherAllMarksPdfPage(std::move(profile), GradeRegister::Reader::store(), GradeRegister::schoolTemplates(), parent)
{
}

TeacherAllMarksPdfPage::TeacherAllMarksPdfPage(QJsonObject profile, GradeRegister::Reader reader,
                                               GradeRegister::BackgroundLoader backgrounds, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_reader(std::move(reader)), m_backgrounds(std::move(backgrounds))
{
    setObjectName(QStringLiteral("teacherAllMarksPdfPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("كل موادي PDF"));
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setSpacing(12);
    m_icon = new QLabel(box);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    const auto centred = [box](const QString &text, int size, bool bold) {
        auto *label = new QLabel(text, box);
        label->setWordWrap(true);
        // Plain text keeps any markup inside an error message literal instead of rendering it.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(SeftaTheme::font(size, bold ? QFont::Bold : QFont::Normal));
        return label;
    };
    m_status = centred(QStringLiteral("جاري تجهيز تقارير كل المواد..."), SeftaTextSize::title, true);
    m_status->setObjectName(QStringLiteral("status"));
    column->addWidget(m_status);
    column->addWidget(centred(QStringLiteral("كل مادة وصف وشعبة تبدأ في صفحة مستقلة، وإذا زاد عدد الطلاب يكمل التقرير تلقائياً بصفحات "
                                             "إضافية داخل نفس ملف PDF."),
                              SeftaTextSize::body, false));
    m_progress = new QProgressBar(box);
    // A range of 0 to 0 makes Qt draw a busy bar with no percentage; the k of n progress goes into
    // the status text.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress);
    m_errorLabel = centred(QString(), SeftaTextSize::body, false);
    SeftaLook::ink(m_errorLabel, SeftaMarksPalette::errorInk);
    column->addWidget(m_errorLabel);
    m_retry = new QPushButton(QStringLiteral("إعادة المحاولة"), box);
    m_again = new QPushButton(QStringLiteral("فتح PDF مرة أخرى"), box);
    for (QPushButton *b : {m_retry, m_again}) {
        b->setMinimumHeight(40);
        column->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this] {
            // m_done is set before the preview opens, so it is true after a finished file and also
            // after a preview that failed. Without this reset generate() would return at once.
            m_done = false;
            generate();
        });
    }
    auto *card = StudentPageParts::card(box);
    card->setMaximumWidth(480);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(card, 4);
    centre->addStretch(1);
    frame.column->addStretch(1);
    frame.column->addLayout(centre);
    frame.column->addStretch(2);
    // m_busy starts as true, so this first pass shows the bar and hides both buttons before any
    // work has begun.
    render();
}

QString TeacherAllMarksPdfPage::statusText() const { return m_status->text(); }

void TeacherAllMarksPdfPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page reappears; only the first one may start a build by
    // itself.
    if (m_started)
        return;
    m_started = true;
    // After the first frame has been shown.
    QTimer::singleShot(0, this, [this] { generate(); });
}

void TeacherAllMarksPdfPage::render()
{
    const bool failed = !m_error.isEmpty();
    m_icon->setPixmap(SeftaIcons::pixmap(failed ? SeftaIcon::Error : SeftaIcon::Pdf, 56,
                                         QColor(failed ? SeftaMarksPalette::errorInk : SeftaMarksPalette::pdfIcon)));
    m_progress->setVisible(m_busy);
    m_errorLabel->setVisible(failed);
    m_errorLabel->setText(m_error);
    // While busy neither button shows. Afterwards exactly one does: retry when m_error has text,
    // open again when it is empty.
    m_retry->setVisible(failed && !m_busy);
    m_again->setVisible(!failed && !m_busy);
}

QCoro::Task<> TeacherAllMarksPdfPage::generate()
{
    // m_running covers the whole run including the open preview, while m_busy ends as soon as the
    // bytes exist. Testing m_busy here would allow a second run during the preview.
    if (m_done || m_running)
        co_return;
    QPointer<TeacherAllMarksPdfPage> self(this);
    m_running = true;
    m_busy = true;
    m_error.clear();
    render();
    QString failure;
    try {
        const QList<QJsonObject> assignments = GradeRegister::teacherAssignments(m_profile);
        // Thrown rather than handled here, so that a teacher without assignments ends in the same
        // error display as a failed read.
        if (assignments.isEmpty())
            throw SeftaError::state(GradeRegister::noTeacherAssignmentsError);
        const QHash<QString, QString> names = co_await GradeRegister::schoolNamesOf(assignments);
        // The callback holds the label weakly and not the page, because the build can outlive
        // both.
        const QPointer<QLabel> status = m_status;
        // A named object: g++ 12 destroys a lambda written inside a co_await expression twice.
        GradeRegister::Progress progress = [status](int k, int n) {
            if (status)
                status->setText(GradeRegister::progressText(k, n));
        };
        const QByteArray bytes =
            co_await GradeRegister::buildTeacherFile(m_reader, m_backgrounds, assignments, names, std::move(progress));
        if (self) {
            m_done = true;
            m_busy = false;
            m_status->setText(QStringLiteral("تم تجهيز الملف"));
            render();
            // The bytes are captured by value, and the requested page format is ignored: every
            // layout request gets the same file.
            SeftaPdfOutput::LayoutOperation layout = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
            co_await SeftaPdfOutput::layoutPdf(GradeRegister::teacherFileName, std::move(layout));
        }
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // The page may have been deleted during an await. No member may be touched before this test,
    // and no signal is sent in that case.
    if (!self)
        co_return;
    m_running = false;
    // A null string means nothing was thrown. A build that failed left m_busy true, so it is
    // cleared here.
    if (!failure.isNull()) {
        m_busy = false;
        m_error = failure;
        m_status->setText(QStringLiteral("تعذر إنشاء الملف"));
        render();
    }
    emit generateFinished();
}

#include "moc_teacher_all_marks_pdf_page.cpp"
