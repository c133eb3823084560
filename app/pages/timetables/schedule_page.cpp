/*
 * Shows one teacher's weekly lessons as a read-only board and exports them as a PDF. The
 * constructor builds the fixed widgets once, draws the first state and then listens to the
 * teacher's rows. Each result or error from that listener is stored in members, and render()
 * redraws the page from them, so a handler changes state first and calls render() last. The export
 * works on a copy of the same rows and uses render() to lock and release its button.
 */
#include "pages/timetables/schedule_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "pages/timetables/timetable_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/timetables/teacher_week.h"
#include "services/timetables/timetable_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using TimetableParts::clearLayout;
using TimetableParts::wrapped;

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

SchedulePage::SchedulePage(QWidget *parent) : QWidget(parent), m_ownerId(SeftaDocumentStore::currentUserId())
{
    setObjectName(QStringLiteral("teacherSchedulePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("جدول المدرس"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    m_export = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, scheme.onPrimary), QStringLiteral("تصدير PDF"));
    m_export->setObjectName(QStringLiteral("exportPdf"));
    m_export->setToolTip(QStringLiteral("تصدير PDF"));
    m_export->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(m_export, &QPushButton::clicked, this, [this] { exportPdf(); });
    top->addWidget(m_export);
    frame.column->addLayout(top);

    auto *heroBox = new QWidget;
    auto *hero = new QVBoxLayout(heroBox);
    hero->setContentsMargins(0, 0, 0, 0);
    auto *heroHead = new QHBoxLayout;
    heroHead->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 44));
    auto *heroTexts = new QVBoxLayout;
    heroTexts->addWidget(wrapped(QStringLiteral("جدولك الأسبوعي"), SeftaTextSize::emphasis, QFont::Bold));
    m_summary = wrapped(QString(), SeftaTextSize::body);
    m_summary->setObjectName(QStringLiteral("summary"));
    heroTexts->addWidget(m_summary);
    heroHead->addLayout(heroTexts, 1);
    hero->addLayout(heroHead);
    auto *pills = new QHBoxLayout;
    // The order of these labels fixes the indexes of m_figures: 0 is lessons, 1 is days and 2 is
    // schools. render() writes the numbers by index, so a reordered label would sit under another
    // figure.
    for (const QString &label : {QStringLiteral("درس"), QStringLiteral("أيام"), QStringLiteral("مدارس")}) {
        auto *pill = new QWidget;
        auto *p = new QVBoxLayout(pill);
        p->setContentsMargins(8, 4, 8, 4);
        auto *figure = wrapped(QStringLiteral("0"), SeftaTextSize::notice, QFont::Bold);
        figure->setAlignment(Qt::AlignCenter);
        auto *caption = wrapped(label, SeftaTextSize::small);
        caption->setAlignment(Qt::AlignCenter);
        p->addWidget(figure);
        p->addWidget(caption);
        pills->addWidget(pill, 1);
        m_figures << figure;
    }
    hero->addLayout(pills);
    frame.column->addWidget(StudentPageParts::card(heroBox));

    auto *boardBox = new QWidget;
    auto *board = new QVBoxLayout(boardBox);
    board->setContentsMargins(0, 0, 0, 0);
    auto *boardHead = new QHBoxLayout;
    boardHead->addWidget(wrapped(QStringLiteral("الخطة الأسبوعية"), SeftaTextSize::title, QFont::Bold), 1);
    boardHead->addWidget(wrapped(QStringLiteral("كل الأيام"), SeftaTextSize::small));
    board->addLayout(boardHead);
    m_days = new QVBoxLayout;
    m_days->setSpacing(8);
    board->addLayout(m_days);
    m_board = StudentPageParts::card(boardBox);
    m_state = new SeftaStateView(m_board, this);
    m_state->setObjectName(QStringLiteral("state"));
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    // Draws the loading state, as no result has come yet and m_error is empty. It has to follow
    // the building of the button, figures, summary, state view and day layout, because render()
    // uses them without null checks.
    render();
    m_sub = TimetableService::watchTeacherRows(m_ownerId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_rows = rows;
            // Tells an empty answer from no answer: after an empty list the board shows its days
            // with no lessons instead of staying on loading.
            m_hasResult = true;
            // render() tests the error first, so an old message left here would keep hiding the
            // new rows.
            m_error.clear();
            render();
        },
        [this](const std::exception_ptr &e) {
            // m_rows is left as it was, so after an error the figures and the export button still
            // work from the last rows received while the board gives way to the message.
            m_error = seftaErrorMessage(e);
            render();
        });
}

QStringList SchedulePage::figures() const
{
    QStringList out;
    for (QLabel *l : m_figures)
        out << l->text();
    return out;
}

QString SchedulePage::summaryText() const
{
    return m_summary->text();
}

// m_error only decides whether there is an error; the text returned is the one the state view
// holds, with the heading that render() puts before the message.
QString SchedulePage::errorText() const
{
    return m_error.isEmpty() ? QString() : m_state->message();
}

// Refreshes the button, figures and summary in every state, then picks one view: an error wins
// over loading, and loading over the board. An early return leaves the day sections and m_week as
// the last full drawing made them.
void SchedulePage::render()
{
    m_export->setEnabled(!m_exporting && !m_rows.isEmpty());
    m_export->setText(m_exporting ? QStringLiteral("جاري التصدير...") : QStringLiteral("تصدير PDF"));
    const TeacherWeek::Figures f = TeacherWeek::figures(m_rows);
    m_figures.at(0)->setText(QString::number(f.lessons));
    m_figures.at(1)->setText(QString::number(f.days));
    m_figures.at(2)->setText(QString::number(f.schools));
    m_summary->setText(m_rows.isEmpty() ? QStringLiteral("لم ترسل إدارة المدرسة جدولاً مرتبطاً بك بعد")
                                        : QStringLiteral("يصل جدولك مباشرة من إدارات المدارس المرتبطة بك."));
    if (!m_error.isEmpty()) {
        m_state->showError(QStringLiteral("حدث خطأ:\n") + m_error);
        return;
    }
    if (!m_hasResult) {
        m_state->showLoading();
        return;
    }
    m_state->showContent();
    // The sections and their text lines are rebuilt from nothing on each drawing; without clearing
    // both, every update would append another whole week.
    clearLayout(m_days);
    m_week.clear();
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const auto groups = TeacherWeek::groupByDay(TeacherWeek::ordered(m_rows));
    const QStringList &days = TeacherWeek::days();
    // Walks the fixed list of days rather than the groups, so a day without lessons still gets its
    // section and the order of days doesn't depend on the rows. A group is matched by its exact
    // day name.
    for (int d = 0; d < days.size(); ++d) {
        QList<QJsonObject> rows;
        for (const auto &g : groups)
            if (g.first == days.at(d))
                rows = g.second;
        auto *section = new QWidget;
        section->setObjectName(QStringLiteral("daySection%1").arg(d));
        auto *box = new QVBoxLayout(section);
        box->setContentsMargins(0, 0, 0, 0);
        auto *head = new QHBoxLayout;
        head->addWidget(new SeftaIconBadge(rows.isEmpty() ? SeftaIcon::Calendar : SeftaIcon::Checklist,
                                           rows.isEmpty() ? scheme.outline : scheme.primary, 32));
        head->addWidget(wrapped(days.at(d), SeftaTextSize::field, QFont::Bold), 1);
        head->addWidget(wrapped(QString::number(rows.size()) + QStringLiteral(" درس"), SeftaTextSize::small));
        box->addLayout(head);
        // Collects the day's content as text beside the widgets, starting with the day's name; a
        // change to what a tile shows usually needs the same change here. The note is shown on the
        // tile only.
        QStringList dayLines{days.at(d)};
        if (rows.isEmpty()) {
            auto *empty = wrapped(QStringLiteral("لا توجد دروس"), SeftaTextSize::body);
            SeftaLook::set(empty, SeftaBox().ink(scheme.outline));
            box->addWidget(empty);
            dayLines << QStringLiteral("لا توجد دروس");
        }
        for (const QJsonObject &row : rows) {
            const QString subject = textOf(row, "subject").trimmed();
            const QString school = textOf(row, "schoolName").trimmed();
            const QString label = TeacherWeek::gradeSection(row);
            const auto [start, end] = TeacherWeek::lessonTimes(row);
            auto *tile = new QWidget;
            auto *t = new QVBoxLayout(tile);
            t->setContentsMargins(8, 6, 8, 6);
            t->addWidget(wrapped(subject.isEmpty() ? QStringLiteral("مادة غير محددة") : subject, SeftaTextSize::text, QFont::Bold));
            t->addWidget(wrapped(school.isEmpty() ? QStringLiteral("مدرسة غير محددة") : school, SeftaTextSize::small));
            t->addWidget(wrapped(label.isEmpty() ? QStringLiteral("-") : label, SeftaTextSize::small));
            const QString note = textOf(row, "note").trimmed();
            if (!note.isEmpty())
                t->addWidget(wrapped(note, SeftaTextSize::small));
            auto *times = new QHBoxLayout;
            const QString shownStart = start.isEmpty() ? QStringLiteral("-") : TeacherWeek::displayTime(start);
            times->addWidget(wrapped(QStringLiteral("البدء: ") + shownStart, SeftaTextSize::small));
            if (!end.isEmpty())
                times->addWidget(wrapped(QStringLiteral("الانتهاء: ") + TeacherWeek::displayTime(end), SeftaTextSize::small));
            auto *lock = new QLabel;
            lock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Lock, 16, scheme.outline));
            lock->setToolTip(QStringLiteral("لا يمكن تعديل الدرس من هنا"));
            times->addWidget(lock);
            t->addLayout(times);
            QWidget *card = StudentPageParts::card(tile);
            card->setObjectName(QStringLiteral("lessonTile"));
            box->addWidget(card);
            // The fields are subject, school, grade and section, start and end. A missing start is
            // written as "-" but a missing end as nothing, so a lesson S at school H in section L
            // starting at T with no end gives "S|H|L|T|".
            dayLines << (subject.isEmpty() ? QStringLiteral("مادة غير محددة") : subject) + QLatin1Char('|') +
                            (school.isEmpty() ? QStringLiteral("مدرسة غير محددة") : school) + QLatin1Char('|') +
                            (label.isEmpty() ? QStringLiteral("-") : label) + QLatin1Char('|') + shownStart +
                            QLatin1Char('|') + (end.isEmpty() ? QString() : TeacherWeek::displayTime(end));
        }
        m_days->addWidget(section);
        // Rules go between days only: n days get n - 1 of them, with none after the last.
        if (d + 1 < days.size()) {
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            m_days->addWidget(rule);
        }
        m_week << dayLines.join(QStringLiteral(" / "));
    }
}

// Runs as a coroutine whose task the button's click handler drops; a QCoro task goes on to its end
// without being held.
QCoro::Task<> SchedulePage::exportPdf()
{
    // m_exporting is set before the first suspension, so a second call during an export returns
    // here.
    if (m_exporting || m_rows.isEmpty())
        co_return;
    // The page can be destroyed while the export is suspended, so members are touched after the
    // await only once this pointer is checked.
    QPointer<SchedulePage> self(this);
    m_exporting = true;
    render();
    // A live update may replace m_rows during the export; the copy keeps the document on the rows
    // present when it began.
    const QList<QJsonObject> rows = m_rows;
    // The captured rows belong to the lambda object, not to the coroutine's frame. The body has no
    // co_await, so it finishes within the call that starts it; one added before the rows are read
    // would need them to outlive the lambda.
    SeftaPdfOutput::LayoutOperation producer = [rows](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
        co_return TeacherWeek::pdf(rows);
    };
    try {
        co_await SeftaPdfOutput::layoutPdf(TeacherWeek::pdfFileName, std::move(producer));
    } catch (...) {
        // The message is taken inside the handler, where the current exception is available.
        // Nothing is rethrown, so a failure also reaches the reset below and the button doesn't
        // stay locked.
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("فشل تصدير جدول المدرس: ") + message);
    }
    if (!self)
        co_return;
    m_exporting = false;
    render();
}

#include "moc_schedule_page.cpp"
