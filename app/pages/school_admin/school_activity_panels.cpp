#include "pages/school_admin/school_activity_panels.h"

#include "style/sefta_look.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/lessons/lesson_cards.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "pages/school_admin/school_settings_panel.h"
#include "widgets/staff_attendance/staff_date_picker.h"
#include "widgets/common/student_page_parts.h"
#include "services/lessons/lesson_entries.h"
#include "services/school_runtime/manager_subjects_activity.h"
#include "services/school_runtime/school_daily_activity.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_attendance_pdf.h"
#include "shell/routes/school_routes.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_card_list.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_time_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kGrey = SeftaTheme::css(QColor::fromRgba(SeftaTheme::fieldLabel));

// A card of a list that runs an action when tapped outside its buttons.
class TapCard : public QWidget
{
public:
    TapCard(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAttribute(Qt::WA_StyledBackground, true);
        setObjectName(QStringLiteral("activityCard"));
        SeftaLook::set(this, SeftaSheet()
            .rule(QStringLiteral("#activityCard"), SeftaBox().ground(SeftaTone::white)
                .border(SeftaTheme::colorScheme().outlineVariant).radius(SeftaRadius::panel)));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

QLabel *markIcon(bool on, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(on ? QStringLiteral("markOn") : QStringLiteral("markOff"));
    l->setPixmap(SeftaIcons::pixmap(on ? SeftaIcon::CheckCircle : SeftaIcon::Error, 26, on ? SeftaTheme::success() : SeftaTheme::danger()));
    l->setFixedSize(28, 28);
    return l;
}

QToolButton *iconButton(SeftaIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(SeftaIcons::icon(icon, QColor::fromRgba(SeftaTheme::nearBlack)));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(40, 40);
    return b;
}

QString localText(const std::optional<QDateTime> &t)
{
    return t ? t->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("—");
}

} // namespace

// --- SchoolDailyPanel ---------------------------------------------------------------------------------------------

SchoolDailyPanel::SchoolDailyPanel(QString schoolId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_date(SeftaTeacherAttendanceService::today())
{
    setObjectName(QStringLiteral("schoolDailyPanel"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *top = new QHBoxLayout;
    m_dateButton = new QPushButton(this);
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    m_dateButton->setIcon(SeftaIcons::icon(SeftaIcon::Calendar, QColor::fromRgba(SeftaTheme::nearBlack)));
    m_dateButton->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    m_dateButton->setMinimumHeight(40);
    m_dateButton->setCursor(Qt::PointingHandCursor);
    m_dateButton->setLayoutDirection(Qt::LeftToRight);
    top->addWidget(m_dateButton);
    top->addStretch(1);
    QToolButton *refresh = iconButton(SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"), this);
    QToolButton *pdf = iconButton(SeftaIcon::Pdf, QStringLiteral("تقرير الملاحظات PDF"), QStringLiteral("notesPdf"), this);
    top->addWidget(refresh);
    top->addWidget(pdf);
    layout->addLayout(top);

    m_list = new SeftaCardList(this, QMargins(0, 0, 0, 0));
    layout->addWidget(m_list);

    connect(m_dateButton, &QPushButton::clicked, this,
            [this] { SeftaPageTask::run(seftaPanelPage(this), m_dateButton, [this]() { return chooseDate(); }); });
    connect(refresh, &QToolButton::clicked, this, [this] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this]() { return load(); }); });
    connect(pdf, &QToolButton::clicked, this,
            [this, pdf] { SeftaPageTask::run(seftaPanelPage(this), pdf, [this]() { return printNotes(); }); });
    m_dateButton->setText(SeftaTeacherAttendanceService::dateKey(m_date));
    SeftaPageTask::run(this, nullptr, [this]() { return load(); });
}

void SchoolDailyPanel::setDate(const QDate &date)
{
    m_date = date;
    m_dateButton->setText(SeftaTeacherAttendanceService::dateKey(m_date));
}

QCoro::Task<> SchoolDailyPanel::load()
{
    QPointer<SchoolDailyPanel> self(this);
    const QString school = m_schoolId;
    const QDate day = m_date;
    auto rows = std::make_shared<QList<QJsonObject>>();
    SeftaStateView::Work work = [school, day, rows]() -> QCoro::Task<> { *rows = co_await SchoolDailyActivity::load(school, day); };
    const bool ok = co_await m_list->load(std::move(work));
    if (!self || !ok)
        co_return;
    m_rows = *rows;
    render();
    emit loaded();
}

void SchoolDailyPanel::render()
{
    m_list->showCards(m_rows.size(), [this](qsizetype i) -> QWidget * {
        const QJsonObject row = m_rows.at(i);
        auto *card = new TapCard([this, row] { SeftaPageTask::run(seftaPanelPage(this), nullptr, [this, row]() { return showDailyActivity(row); }); },
                                 m_list->cardParent());
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(14, 10, 14, 10);
        line->addWidget(markIcon(SchoolDailyActivity::mark(row, QStringLiteral("sentActivity")), card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(json::text(row.value(QStringLiteral("teacherName"))), card, SeftaTextSize::field, QFont::Bold));
        texts->addWidget(seftaTextLabel(SchoolDailyActivity::subtitle(row), card, SeftaTextSize::body, QFont::Normal, kGrey));
        line->addLayout(texts, 1);
        QToolButton *edit = iconButton(SeftaIcon::Edit, QStringLiteral("ملاحظات اليوم والوقت اليدوي"), QStringLiteral("edit"), card);
        connect(edit, &QToolButton::clicked, this, [this, row, edit] {
            SeftaPageTask::run(seftaPanelPage(this), edit, [this, row]() { return this->edit(row); });
        });
        line->addWidget(edit, 0, Qt::AlignTop);
        return card;
    }, SchoolDailyActivity::noLessonsText);
}

QCoro::Task<> SchoolDailyPanel::chooseDate()
{
    QPointer<SchoolDailyPanel> self(this);
    const std::optional<QDate> picked = co_await StaffDatePicker::pickDay(this, m_date, QString());
    if (!self || !picked)
        co_return;
    setDate(*picked);
    co_await load();
}

QCoro::Task<> SchoolDailyPanel::showDailyActivity(QJsonObject row)
{
    QPointer<SchoolDailyPanel> self(this);
    auto *card = new SeftaDialogCard(json::text(row.value(QStringLiteral("teacherName"))));
    card->setLayoutDirection(Qt::RightToLeft);
    const QList<QPair<QString, QString>> marks{{QStringLiteral("توثيق"), QStringLiteral("sentDocumentation")},
                                               {QStringLiteral("تحضير"), QStringLiteral("sentPreparation")},
                                               {QStringLiteral("تبليغ"), QStringLiteral("sentNotice")},
                                               {QStringLiteral("كوز"), QStringLiteral("sentQuiz")}};
    for (const auto &[label, key] : marks) {
        auto *line = new QHBoxLayout;
        line->addWidget(markIcon(SchoolDailyActivity::mark(row, key), card));
        line->addWidget(seftaTextLabel(label, card, SeftaTextSize::field), 1);
        card->body()->addLayout(line);
    }
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    close->setObjectName(QStringLiteral("cancel"));
    QPushButton *history = card->addButton(QStringLiteral("سجل التحاضير"), QStringLiteral("filled"));
    history->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("dailyActivityDialog"));
    connect(close, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    connect(history, &QPushButton::clicked, modal, [modal] { modal->done(true); });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    if (!self || !answer.toBool())
        co_return;
    SeftaRoutes::open(this, SeftaSchoolRoutes::preparationHistory,
                      {m_schoolId, json::text(row.value(QStringLiteral("teacherId"))), QString(), QString()});
}

QCoro::Task<> SchoolDailyPanel::edit(QJsonObject row)
{
    QPointer<SchoolDailyPanel> self(this);
    const QJsonObject attendance = row.value(QStringLiteral("attendance")).toObject();
    struct Times {
        std::optional<QDateTime> in;
        std::optional<QDateTime> out;
    };
    auto times = std::make_shared<Times>();
    times->in = iso::dateTimeOfValue(attendance.value(QStringLiteral("checkInAt")));
    times->out = iso::dateTimeOfValue(attendance.value(QStringLiteral("checkOutAt")));

    auto *card = new SeftaDialogCard(json::text(row.value(QStringLiteral("teacherName"))));
    card->setLayoutDirection(Qt::RightToLeft);
    card->body()->addWidget(seftaTextLabel(QStringLiteral("ملاحظات اليوم"), card, SeftaTextSize::body));
    auto *notes = new QPlainTextEdit(json::text(attendance.value(QStringLiteral("notes"))), card);
    notes->setObjectName(QStringLiteral("notes"));
    StudentPageParts::setMultiLineHeight(notes, 3);
    card->body()->addWidget(notes);
    const QString inLabel = QStringLiteral("تحديد وقت الدخول يدوياً: ");
    const QString outLabel = QStringLiteral("تحديد وقت الخروج يدوياً: ");
    auto *inButton = new QPushButton(inLabel + localText(times->in), card);
    inButton->setObjectName(QStringLiteral("checkIn"));
    auto *outButton = new QPushButton(outLabel + localText(times->out), card);
    outButton->setObjectName(QStringLiteral("checkOut"));
    for (QPushButton *b : {inButton, outButton}) {
        b->setMinimumHeight(38);
        b->setFont(SeftaTheme::font(SeftaTextSize::body));
        card->body()->addWidget(b);
    }
    const QDate day = m_date;
    auto pick = [card, times, day](bool checkIn, QPushButton *button, QString label) {
        QPointer<QPushButton> guard(button);
        SeftaPageTask::run(card, button, [card, times, day, checkIn, guard, label]() -> QCoro::Task<> {
            const QTime now = QTime::currentTime();
            SeftaModal *picker = SeftaTimePicker::open(card, now.hour() * 60 + now.minute(), label.trimmed());
            const QVariant result = co_await picker->waitForResult();
            const std::optional<int> minutes = SeftaTimePicker::minutesOf(result);
            if (!guard || !minutes)
                co_return;
            const QDateTime at(day, QTime(*minutes / 60, *minutes % 60), Qt::LocalTime);
            (checkIn ? times->in : times->out) = at;
            guard->setText(label + localText(at));
        });
    };
    connect(inButton, &QPushButton::clicked, card, [pick, inButton, inLabel] { pick(true, inButton, inLabel); });
    connect(outButton, &QPushButton::clicked, card, [pick, outButton, outLabel] { pick(false, outButton, outLabel); });
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("dailyEditDialog"));
    modal->setMaximumContentWidth(520);
    auto typed = std::make_shared<QString>();
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    connect(save, &QPushButton::clicked, modal, [modal, notes, typed] {
        *typed = notes->toPlainText();
        modal->done(true);
    });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    if (!self || !answer.toBool())
        co_return;
    // Only what the dialog changed goes, with what it read: a change someone made since the list was read is
    // never written over (the server refuses the save and says to reload).
    const OstrelTeacherAttendanceService::Details edited{*typed, times->in, times->out};
    const QString teacherId = json::text(row.value(QStringLiteral("teacherId")));
    const bool sent = co_await OstrelTeacherAttendanceService::saveChanges(attendance, edited, day, m_schoolId, teacherId);
    if (self && sent)
        co_await load();
}

QCoro::Task<> SchoolDailyPanel::printNotes()
{
    QPointer<SchoolDailyPanel> self(this);
    const StaffReportPeriod today{m_date, m_date};
    const std::optional<StaffReportPeriod> period = co_await StaffDatePicker::pickRange(this, today, QString());
    if (!self || !period)
        co_return;
    try {
        co_await SchoolDailyActivity::printNotes(m_schoolId, period->start, period->end);
    } catch (...) {
        // The report leaves the panel as it was; a failed read or print is only logged.
        qDebug("Teachers' notes report: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
}

// --- SchoolSubjectPanel -------------------------------------------------------------------------------------------

SchoolSubjectPanel::SchoolSubjectPanel(QString schoolId, QWidget *parent) : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("schoolSubjectPanel"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new SeftaCardList(this, QMargins(0, 0, 0, 0));
    layout->addWidget(m_list);
    SeftaPageTask::run(this, nullptr, [this]() { return load(); });
}

QCoro::Task<> SchoolSubjectPanel::load()
{
    QPointer<SchoolSubjectPanel> self(this);
    const QString school = m_schoolId;
    auto data = std::make_shared<ManagerSubjectsActivity::Data>();
    SeftaStateView::Work work = [school, data]() -> QCoro::Task<> { *data = co_await ManagerSubjectsActivity::load(school, QString()); };
    const bool ok = co_await m_list->load(std::move(work));
    if (!self || !ok)
        co_return;
    m_list->showCards(data->rows.size(), [this, data](qsizetype i) -> QWidget * {
        const ManagerTeacherSubject &row = data->rows.at(i);
        const ManagerSubjectsActivity::Counts counts = ManagerSubjectsActivity::countsOf(row, data->plans, data->examSchedules);
        auto *card = new TapCard({}, m_list->cardParent());
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(14, 10, 14, 10);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(row.teacherName + QStringLiteral(" — ") + row.subject, card, SeftaTextSize::field, QFont::Bold));
        texts->addWidget(seftaTextLabel(row.gradeName + QStringLiteral(" • الكوزات: ") + QString::number(counts.quizzes), card, SeftaTextSize::body,
                                        QFont::Normal, kGrey));
        line->addLayout(texts, 1);
        auto *preparations = new QPushButton(QStringLiteral("التحاضير: ") + QString::number(counts.preparations), card);
        preparations->setObjectName(QStringLiteral("preparations"));
        preparations->setFlat(true);
        preparations->setCursor(Qt::PointingHandCursor);
        preparations->setFont(SeftaTheme::font(SeftaTextSize::body, QFont::DemiBold));
        const SeftaSchoolRoutes::PreparationHistoryArgs args{m_schoolId, row.teacherId, row.subject, row.gradeName};
        connect(preparations, &QPushButton::clicked, this, [this, args] { SeftaRoutes::open(this, SeftaSchoolRoutes::preparationHistory, args); });
        line->addWidget(preparations, 0, Qt::AlignVCenter);
        return card;
    }, emptyText);
    emit loaded();
}

// --- TeacherPreparationHistoryPage ----------------------------------------------------------------------------------

QString TeacherPreparationHistoryPage::titleFor(const QString &subject)
{
    return subject.isEmpty() ? QStringLiteral("آخر التحاضير") : subject;
}

QJsonObject TeacherPreparationHistoryPage::filtersFor(const QString &schoolId, const QString &teacherId, const QString &subject,
                                                      const QString &gradeName)
{
    QJsonObject equals{{QStringLiteral("entryType"), QStringLiteral("preparation")},
                       {QStringLiteral("schoolId"), schoolId},
                       {QStringLiteral("ownerId"), teacherId}};
    if (!subject.isEmpty())
        equals.insert(QStringLiteral("subject"), subject);
    if (!gradeName.isEmpty())
        equals.insert(QStringLiteral("gradeName"), gradeName);
    return equals;
}

TeacherPreparationHistoryPage::TeacherPreparationHistoryPage(QString schoolId, QString teacherId, QString subject, QString gradeName,
                                                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("teacherPreparationHistoryPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, titleFor(subject));
    QVBoxLayout *column = lessonPageColumn(frame, this);
    LessonFeedView::Settings settings;
    settings.equals = filtersFor(schoolId, teacherId, subject, gradeName);
    settings.collectionPaths = {LessonEntries::collection};
    m_feed = new LessonFeedView(settings, {}, [](const QJsonObject &row) -> QWidget * { return new PreparationHistoryCard(row); }, this);
    // The history is already one teacher's (and one subject's when given): no subject filter over it.
    if (m_feed->filterButton())
        m_feed->filterButton()->hide();
    column->addWidget(m_feed);
}

// --- AbsentTeachersPage -------------------------------------------------------------------------------------------

AbsentTeachersPage::AbsentTeachersPage(QString schoolId, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("absentTeachersPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("متابعة المدرسين الغائبين"));
    frame.column->setContentsMargins(16, 12, 16, 12);
    m_panel = new SchoolDailyPanel(std::move(schoolId), this);
    frame.column->addWidget(m_panel);
    frame.column->addStretch(1);
}

SeftaStateView *SchoolDailyPanel::stateView() const { return m_list; }
QList<QWidget *> SchoolDailyPanel::cards() const { return m_list->cards(); }
SeftaStateView *SchoolSubjectPanel::stateView() const { return m_list; }
QList<QWidget *> SchoolSubjectPanel::cards() const { return m_list->cards(); }

#include "moc_school_activity_panels.cpp"
