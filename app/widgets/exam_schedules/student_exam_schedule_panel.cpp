/*
 * Shows a student the timetables published for their class, either as a list of cards or as the
 * exams of one opened timetable. The live watch feeds take(), which filters and sorts the
 * documents and picks one to open the first time; render() then rebuilds the whole content from
 * the stored state. Opening a card that has an id and going back change just the selected id and
 * render again, so no widget has to be kept in step by hand. The details view is built once from
 * one schedule object and is replaced, not updated, when new data comes.
 */
#include "widgets/exam_schedules/student_exam_schedule_panel.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/exam_schedules/exam_schedule_rules.h"
#include "services/exam_schedules/exam_schedule_service.h"
#include "shell/routes/exam_schedules_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/student_subject_badge.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using ExamScheduleParts::label;

namespace {

// Trimmed, so stray spaces around a school id or grade name reach neither the watch query nor the
// lines on the cards.
QString profileText(const QJsonObject &profile, const char *key)
{
    return json::text(profile.value(QLatin1String(key))).trimmed();
}

// The fallback title stands in for an absent or null title; a title that is present but empty does
// not get it.
QString titleOf(const QJsonObject &schedule)
{
    const QJsonValue v = schedule.value(QStringLiteral("title"));
    return v.isUndefined() || v.isNull() ? QStringLiteral("جدول الامتحانات") : json::text(v);
}

// A label that shows at most two lines of its text.
QLabel *twoLines(const QString &text, int size, QFont::Weight weight)
{
    QLabel *l = label(text, size, weight);
    // The limit is measured from the label's own font, so the label has to exist first. With a
    // line spacing of 20 pixels the maximum is 20 * 2 + 4 = 44. Text that needs more room is cut
    // off without an ellipsis.
    l->setMaximumHeight(QFontMetrics(l->font()).lineSpacing() * 2 + 4);
    return l;
}

} // namespace

// ----------------------------------------------------------------------------------------------------------------
// One timetable

ExamScheduleDetailsView::ExamScheduleDetailsView(const QJsonObject &schedule, std::function<void()> back, bool hideBack,
                                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("examScheduleDetails"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (!hideBack) {
        auto *link = new QPushButton(SeftaIcons::icon(SeftaIcon::Back, scheme.primary), QStringLiteral("كل الجداول"));
        link->setObjectName(QStringLiteral("allSchedules"));
        link->setProperty("seftaVariant", QStringLiteral("text"));
        // The callback is copied into the lambda and tested before the call, because calling an
        // empty std::function throws.
        connect(link, &QPushButton::clicked, this, [back] {
            if (back)
                back();
        });
        column->addWidget(link, 0, Qt::AlignLeading);
    }

    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 44), 0, Qt::AlignTop);
    auto *headerTexts = new QVBoxLayout;
    QLabel *title = label(titleOf(schedule), SeftaTextSize::heading, QFont::Bold);
    title->setObjectName(QStringLiteral("title"));
    headerTexts->addWidget(title);
    QString classLine = json::text(schedule.value(QStringLiteral("gradeName")));
    const QString sectionName = json::text(schedule.value(QStringLiteral("sectionName"))).trimmed();
    // A blank section leaves the line as the grade alone, without a dangling bullet: grade "G" and
    // section "A" give "G  •  A", grade "G" alone gives "G".
    if (!sectionName.isEmpty())
        classLine += QStringLiteral("  •  ") + sectionName;
    QLabel *classLabel = label(classLine, SeftaTextSize::body);
    classLabel->setObjectName(QStringLiteral("classLine"));
    headerTexts->addWidget(classLabel);
    headerRow->addLayout(headerTexts, 1);
    column->addWidget(StudentPageParts::card(headerBox));

    const QList<QJsonObject> items = ExamScheduleRules::detailItems(schedule);
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(label(QStringLiteral("مواعيد الامتحانات"), SeftaTextSize::title, QFont::Bold), 1);
    // The number comes from itemCount(), which the list cards use too, so a timetable shows the
    // same count in both views.
    QLabel *count = label(QString::number(ExamScheduleRules::itemCount(schedule)) + QStringLiteral(" مادة"), SeftaTextSize::body, QFont::DemiBold);
    count->setObjectName(QStringLiteral("itemCount"));
    headingRow->addWidget(count);
    column->addLayout(headingRow);

    const SeftaStatusColors info = SeftaTheme::status(SeftaStatus::Info);
    for (const QJsonObject &item : items) {
        const QString subject = json::text(item.value(QStringLiteral("subjectName")));
        const QString day = json::text(item.value(QStringLiteral("day")));
        const QString date = ExamScheduleRules::shownDate(item);
        const QString lesson = json::text(item.value(QStringLiteral("lessonName"))).trimmed();
        const QString note = json::text(item.value(QStringLiteral("note"))).trimmed();
        // All five fields are kept even when empty, so a field's position stays fixed. A maths
        // exam on Sunday with shown date D and no lesson or note gives "Math|Sunday|D||". A '|'
        // inside a text is not escaped.
        m_lines << QStringList{subject, day, date, lesson, note}.join(QLatin1Char('|'));

        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(8);
        auto *top = new QHBoxLayout;
        top->addWidget(new StudentSubjectBadge(subject, 40, box), 0, Qt::AlignTop);
        auto *names = new QVBoxLayout;
        names->addWidget(twoLines(subject, SeftaTextSize::title, QFont::Bold));
        names->addWidget(label(QStringLiteral("مادة امتحانية"), SeftaTextSize::small));
        top->addLayout(names, 1);
        auto *when = new QWidget;
        when->setObjectName(QStringLiteral("when"));
        // The first rule finds the box by the object name set just above, the second colours the
        // labels inside it; renaming the box means changing the rule as well.
        SeftaLook::set(when, SeftaSheet()
            .rule(QStringLiteral("#when"), SeftaBox().ground(scheme.primaryContainer).radius(SeftaRadius::chip))
            .rule(QStringLiteral("QLabel"), SeftaBox().ink(scheme.onPrimaryContainer)));
        auto *whenLines = new QVBoxLayout(when);
        whenLines->setContentsMargins(10, 6, 10, 6);
        QLabel *dayLabel = label(day, SeftaTextSize::body, QFont::Bold);
        dayLabel->setAlignment(Qt::AlignCenter);
        whenLines->addWidget(dayLabel);
        QLabel *dateLabel = label(date, SeftaTextSize::body);
        dateLabel->setObjectName(QStringLiteral("date"));
        dateLabel->setAlignment(Qt::AlignCenter);
        whenLines->addWidget(dateLabel);
        top->addWidget(when, 0, Qt::AlignTop);
        lines->addLayout(top);
        // Both texts were trimmed above, so a lesson or note made of spaces counts as not given,
        // and an exam with neither gets no empty coloured box.
        if (!lesson.isEmpty() || !note.isEmpty()) {
            auto *more = new QWidget;
            more->setObjectName(QStringLiteral("covered"));
            SeftaLook::set(more, SeftaSheet()
                .rule(QStringLiteral("#covered"), SeftaBox().ground(info.container).radius(SeftaRadius::chip))
                .rule(QStringLiteral("QLabel"), SeftaBox().ink(info.onContainer)));
            auto *moreLines = new QVBoxLayout(more);
            moreLines->setContentsMargins(10, 6, 10, 6);
            if (!lesson.isEmpty())
                moreLines->addWidget(label(QStringLiteral("الدرس / الحصة: ") + lesson, SeftaTextSize::body));
            if (!note.isEmpty())
                moreLines->addWidget(label(QStringLiteral("المادة الداخلة: ") + note, SeftaTextSize::body));
            lines->addWidget(more);
        }
        QWidget *card = StudentPageParts::card(box);
        card->setObjectName(QStringLiteral("examCard"));
        column->addWidget(card);
    }
}

// ----------------------------------------------------------------------------------------------------------------
// The panel

StudentExamSchedulePanel::StudentExamSchedulePanel(QJsonObject profile, QString scheduleId, QString scheduleType, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_type(std::move(scheduleType))
{
    setObjectName(QStringLiteral("studentExamSchedulePanel"));
    setLayoutDirection(Qt::RightToLeft);
    const QString requested = scheduleId.trimmed();
    // A blank id leaves m_selected unset, and take() then opens the newest timetable. A given id
    // is just a wish at this point: it is checked against the first list that holds something.
    if (!requested.isEmpty())
        m_selected = requested;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    // The state view and the content layout must both exist before the first render(), which uses
    // them without a null check.
    m_state = new SeftaStateView(content, this);
    outer->addWidget(m_state);
    // m_hasList is still false here, so this shows the loading state until the watch below
    // delivers a list or an error.
    render();
    // The watch is asked for by school and grade alone. What arrives is narrowed in take(), which
    // hands matchesStudent() the whole profile and the panel's type.
    m_sub = ExamScheduleService::watchGrade(profileText(m_profile, "schoolId"), profileText(m_profile, "gradeName"))
                .listen(
                    this, [this](const QList<QJsonObject> &docs) { take(docs); },
                    [this](const std::exception_ptr &e) {
                        m_error = seftaErrorMessage(e);
                        // An error also ends the loading state; without this render() would stop
                        // at its first check and the message would not appear. m_kept is left as
                        // it was, and the next list that arrives replaces it.
                        m_hasList = true;
                        render();
                    });
}

// Takes in a complete new list: it replaces the kept timetables and does not merge with them, so
// one that has been withdrawn disappears.
void StudentExamSchedulePanel::take(const QList<QJsonObject> &docs)
{
    m_hasList = true;
    // render() tests the error before the list, so an old error left here would hide the new data.
    m_error.clear();
    QList<QJsonObject> kept;
    for (const QJsonObject &doc : docs)
        if (ExamScheduleRules::matchesStudent(doc, m_profile, m_type))
            kept << doc;
    m_kept = ExamScheduleRules::newestFirst(kept);
    // The automatic opening happens once, on the first list with a match; an empty list does not
    // use it up. If the lists are [], then [A, B], A opens on the second. After the student goes
    // back, a later [C, A, B] leaves them on the list.
    if (!m_kept.isEmpty() && !m_firstList) {
        m_firstList = true;
        bool found = false;
        if (m_selected)
            for (const QJsonObject &doc : std::as_const(m_kept))
                found = found || json::text(doc.value(QStringLiteral("_documentId"))) == *m_selected;
        // The requested timetable is not among the matches, or none was requested: the first entry
        // is the newest after the sort above.
        if (!found)
            m_selected = json::text(m_kept.first().value(QStringLiteral("_documentId")));
    }
    render();
}

void StudentExamSchedulePanel::openTimetable(const QJsonObject &schedule)
{
    const QString id = json::text(schedule.value(QStringLiteral("_documentId")));
    // render() finds the open timetable by its id, so one without an id cannot be selected in
    // place. It goes to the details route, which receives the object itself and its title.
    if (id.isEmpty()) {
        SeftaRoutes::open(this, SeftaExamScheduleRoutes::details, {schedule, titleOf(schedule)});
        return;
    }
    m_selected = id;
    render();
}

void StudentExamSchedulePanel::showAll()
{
    // m_firstList stays true, so the next live update does not pull the student back into a
    // timetable.
    m_selected.reset();
    render();
}

// Reads the cards back from the layout, which keeps them in the order of m_kept. The pointers hold
// until the next render() clears the content.
QList<QWidget *> StudentExamSchedulePanel::listCards() const
{
    QList<QWidget *> cards;
    if (m_view != View::List)
        return cards;
    // The heading card sits in the same layout and is passed over because it lacks the
    // "scheduleCard" name.
    for (int i = 0; i < m_content->count(); ++i)
        if (QWidget *w = m_content->itemAt(i)->widget(); w && w->objectName() == QLatin1String("scheduleCard"))
            cards << w;
    return cards;
}

// Rebuilds the view from the state alone. The order of the checks matters: loading, then error,
// then empty, then the selected timetable, and the list when nothing before it applied.
void StudentExamSchedulePanel::render()
{
    ExamScheduleParts::clearLayout(m_content);
    // The old details view went with the cleared layout, so details() must not hand out its
    // pointer in the other views.
    m_details = nullptr;
    m_listLines.clear();
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    if (!m_hasList) {
        m_view = View::Loading;
        m_state->showLoading();
        return;
    }
    // An error takes the place of timetables that were already shown; they come back with the next
    // list.
    if (!m_error.isEmpty()) {
        m_view = View::Error;
        m_state->showError(loadFailedPrefix + m_error);
        return;
    }
    m_state->showContent();
    if (m_kept.isEmpty()) {
        m_view = View::Empty;
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 56), 0, Qt::AlignHCenter);
        QLabel *title = label(QStringLiteral("لا يوجد جدول امتحانات حالياً"), SeftaTextSize::heading, QFont::Bold);
        title->setObjectName(QStringLiteral("title"));
        title->setAlignment(Qt::AlignCenter);
        lines->addWidget(title);
        QLabel *body = label(QStringLiteral("سيظهر هنا عندما ترسله إدارة المدرسة."), SeftaTextSize::text);
        body->setAlignment(Qt::AlignCenter);
        lines->addWidget(body);
        QWidget *card = StudentPageParts::card(box);
        card->setObjectName(QStringLiteral("emptyExamState"));
        m_content->addWidget(card);
        return;
    }
    // When the selected id is no longer in the list, the loop ends without a match and the list
    // view is drawn. m_selected keeps its value, so the timetable opens again if a later update
    // brings it back.
    if (m_selected) {
        for (const QJsonObject &doc : std::as_const(m_kept)) {
            if (json::text(doc.value(QStringLiteral("_documentId"))) != *m_selected)
                continue;
            m_view = View::Details;
            m_details = new ExamScheduleDetailsView(doc, [this] { showAll(); }, false);
            m_content->addWidget(m_details);
            return;
        }
    }
    m_view = View::List;
    auto *headerBox = new QWidget;
    auto *header = new QVBoxLayout(headerBox);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(label(QStringLiteral("جداول الامتحانات"), SeftaTextSize::heading, QFont::Bold));
    header->addWidget(label(QStringLiteral("اختر الشهر أو الفصل لعرض مواعيد المواد."), SeftaTextSize::body));
    m_content->addWidget(StudentPageParts::card(headerBox));
    // The cards take grade and section from the student's profile, while the details view reads
    // them from the timetable.
    const QString grade = profileText(m_profile, "gradeName");
    const QString sectionName = profileText(m_profile, "sectionName");
    for (const QJsonObject &doc : std::as_const(m_kept)) {
        const QString title = titleOf(doc);
        // Five exams for grade "G" and section "A" give "5 مادة  •  G • A"; with no section the
        // line ends after the grade and a space.
        QString line = QString::number(ExamScheduleRules::itemCount(doc)) + QStringLiteral(" مادة  •  ") + grade + QLatin1Char(' ');
        if (!sectionName.isEmpty())
            line += QStringLiteral("• ") + sectionName;
        m_listLines << title + QLatin1Char('|') + line;
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 40), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        QLabel *t = twoLines(title, SeftaTextSize::title, QFont::Bold);
        t->setObjectName(QStringLiteral("title"));
        texts->addWidget(t);
        texts->addWidget(label(line, SeftaTextSize::body));
        row->addLayout(texts, 1);
        // The document is captured by value: the loop variable refers into m_kept, which take()
        // replaces while cards may still be on screen.
        QWidget *card = StudentPageParts::card(box, [this, doc] { openTimetable(doc); });
        // listCards() looks for exactly this name.
        card->setObjectName(QStringLiteral("scheduleCard"));
        m_content->addWidget(card);
    }
}

#include "moc_student_exam_schedule_panel.cpp"
