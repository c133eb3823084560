#include "pages/timetables/student_schedule_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/student_exam_schedule_panel.h"
#include "widgets/common/student_page_parts.h"
#include "widgets/common/schedule_motion.h"
#include "pages/timetables/timetable_page_parts.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/timetables/lesson_times.h"
#include "services/timetables/student_week.h"
#include "services/timetables/timetable_service.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_page_frame.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

using TimetableParts::clearLayout;
using TimetableParts::restyle;
using TimetableParts::wrapped;

QString profileText(const QJsonObject &profile, const char *key)
{
    return json::text(profile.value(QLatin1String(key))).trimmed();
}

// A card of an icon beside a title and a body.
QWidget *iconCard(SeftaIcon icon, const QColor &colour, const QString &title, const QString &body, const QString &name)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(icon, colour, 40));
    auto *texts = new QVBoxLayout;
    auto *t = wrapped(title, SeftaTextSize::title, QFont::Bold);
    t->setObjectName(QStringLiteral("title"));
    texts->addWidget(t);
    if (!body.isEmpty())
        texts->addWidget(wrapped(body, SeftaTextSize::body));
    row->addLayout(texts, 1);
    QWidget *card = StudentPageParts::card(box);
    card->setObjectName(name);
    return card;
}

} // namespace

StudentSchedulePage::StudentSchedulePage(QJsonObject profile, QString examScheduleId, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_examScheduleId(std::move(examScheduleId).trimmed())
{
    setObjectName(QStringLiteral("studentSchedulePage"));
    m_day = StudentWeek::todayIndex(QDate::currentDate());
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("جدولي الدراسي"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *modes = new QHBoxLayout;
    const QStringList labels{QStringLiteral("الجدول الأسبوعي"), QStringLiteral("جدول الامتحانات"), QStringLiteral("الكوزات")};
    const QStringList values{QStringLiteral("weekly"), QStringLiteral("exam"), QStringLiteral("quiz")};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(labels.at(i));
        b->setObjectName(QStringLiteral("mode_") + values.at(i));
        connect(b, &QPushButton::clicked, this, [this, v = values.at(i)] { setMode(v); });
        modes->addWidget(b, 1);
        m_modeButtons << b;
    }
    frame.column->addLayout(modes);

    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    m_headerIcon = new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 44);
    m_headerIcon->setObjectName(QStringLiteral("headerIcon"));
    headerRow->addWidget(m_headerIcon);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->addWidget(wrapped(QStringLiteral("جدول صفك المرسل من الإدارة"), SeftaTextSize::title, QFont::Bold));
    m_headerClass = wrapped(QString(), SeftaTextSize::body);
    m_headerClass->setObjectName(QStringLiteral("classLine"));
    headerTexts->addWidget(m_headerClass);
    headerRow->addLayout(headerTexts, 1);
    m_header = StudentPageParts::card(headerBox);
    m_header->setObjectName(QStringLiteral("headerCard"));
    m_header->hide();
    frame.column->addWidget(m_header);

    m_chipsBox = new QWidget;
    auto *chips = new QGridLayout(m_chipsBox);
    chips->setContentsMargins(0, 0, 0, 0);
    for (int d = 0; d < 6; ++d) {
        auto *chip = new QPushButton(LessonTimes::schoolDays().at(d));
        chip->setObjectName(QStringLiteral("day%1").arg(d));
        connect(chip, &QPushButton::clicked, this, [this, d] { selectDay(d); });
        chips->addWidget(chip, d / 3, d % 3);
        m_dayChips << chip;
    }
    frame.column->addWidget(m_chipsBox);

    m_contentBox = new QWidget;
    m_contentBox->setObjectName(QStringLiteral("dayContent"));
    m_content = new QVBoxLayout(m_contentBox);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    m_state = new SeftaStateView(m_contentBox, this);
    m_state->setObjectName(QStringLiteral("state"));
    frame.column->addWidget(m_state);
    m_examBox = new QWidget;
    m_examBox->setObjectName(QStringLiteral("examModes"));
    auto *examBox = new QVBoxLayout(m_examBox);
    examBox->setContentsMargins(0, 0, 0, 0);
    m_examBox->hide();
    frame.column->addWidget(m_examBox);
    frame.column->addStretch(1);
    m_mode = m_examScheduleId.isEmpty() ? QStringLiteral("weekly") : QStringLiteral("exam");
    // The header's icon breathes for as long as the page is open.
    ScheduleMotion::pulse(m_headerIcon, 1350, 0.97, 1.03);
    render();
    start();
}

QCoro::Task<> StudentSchedulePage::start()
{
    QPointer<StudentSchedulePage> self(this);
    if (m_profile.isEmpty()) {
        std::optional<QJsonObject> profile;
        try {
            profile = co_await AuthService::myProfile();
        } catch (...) {
            m_error = seftaErrorMessage(std::current_exception());
        }
        if (!self)
            co_return;
        if (profile)
            m_profile = *profile;
    }
    // A profile that does not name the class: the student's own record does (the server's rule reads it too).
    const QString studentId = profileText(m_profile, "studentId");
    if (!studentId.isEmpty() && (profileText(m_profile, "gradeName").isEmpty() || profileText(m_profile, "schoolId").isEmpty())) {
        std::optional<QJsonObject> record;
        try {
            record = co_await SeftaDocumentStore::get(QStringLiteral("students"), studentId);
        } catch (...) {
            m_error = seftaErrorMessage(std::current_exception());
        }
        if (!self)
            co_return;
        if (record)
            for (const char *key : {"schoolId", "gradeName", "sectionId", "sectionName"})
                if (profileText(m_profile, key).isEmpty())
                    m_profile.insert(QLatin1String(key), json::text(record->value(QLatin1String(key))));
    }
    m_profileReady = true;
    if (!m_error.isEmpty()) {
        // Without the student's class there is nothing to follow: the reason is shown instead.
        m_hasList = true;
        render();
        co_return;
    }
    render();
    follow();
}

void StudentSchedulePage::follow()
{
    m_sub = TimetableService::watchClassTimetables(profileText(m_profile, "schoolId"), profileText(m_profile, "gradeName"))
                .listen(
                    this,
                    [this](const QList<QJsonObject> &rows) {
                        m_documents = rows;
                        m_hasList = true;
                        m_error.clear();
                        render();
                    },
                    [this](const std::exception_ptr &e) {
                        m_error = seftaErrorMessage(e);
                        m_hasList = true;
                        render();
                    });
}

void StudentSchedulePage::setMode(const QString &mode)
{
    if (mode != m_mode)
        m_animateNext = true;
    m_mode = mode;
    render();
}

void StudentSchedulePage::selectDay(int day)
{
    const int next = std::clamp(day, 0, 5);
    if (next != m_day) {
        // The new day slides in from the side the chip row moved towards.
        m_slideFrom = next > m_day ? -24 : 24;
        m_animateNext = true;
    }
    m_day = next;
    render();
}

QStringList StudentSchedulePage::shownLessons() const
{
    return m_lessonTexts;
}

QString StudentSchedulePage::restTitle() const
{
    return m_restTitle;
}

QString StudentSchedulePage::messageTitle() const
{
    return m_messageTitle;
}

void StudentSchedulePage::render()
{
    const QStringList values{QStringLiteral("weekly"), QStringLiteral("exam"), QStringLiteral("quiz")};
    for (int i = 0; i < m_modeButtons.size(); ++i)
        restyle(m_modeButtons.at(i), values.at(i) == m_mode);
    clearLayout(m_content);
    m_lessonTexts.clear();
    m_restTitle.clear();
    m_messageTitle.clear();
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const bool animate = m_animateNext;
    m_animateNext = false;
    const int slideFrom = m_slideFrom;
    m_slideFrom = 0;
    auto message = [&](SeftaIcon icon, const QString &title, const QString &body) {
        m_messageTitle = title;
        QWidget *card = iconCard(icon, scheme.primary, title, body, QStringLiteral("message"));
        m_content->addWidget(card);
        if (animate)
            ScheduleMotion::grow(card, 650, 0.85);
    };
    m_state->showContent();
    const bool weekly = m_mode == QLatin1String("weekly");
    if (!weekly && m_profileReady && m_error.isEmpty()) {
        // The exam and quiz timetables: a new panel whenever the mode changes.
        m_header->hide();
        m_chipsBox->hide();
        m_examBox->show();
        if (!m_examPanel || m_examPanelType != m_mode) {
            delete m_examPanel;
            m_examPanel = new StudentExamSchedulePanel(m_profile, m_examScheduleId, m_mode);
            m_examPanelType = m_mode;
            m_examBox->layout()->addWidget(m_examPanel);
        }
        return;
    }
    m_examBox->hide();
    if (m_examPanel) {
        delete m_examPanel;
        m_examPanel = nullptr;
        m_examPanelType.clear();
    }
    if (!weekly && !m_profileReady) {
        m_header->hide();
        m_chipsBox->hide();
        m_state->showLoading();
        m_animateNext = animate;  // the entrance waits for the content
        return;
    }
    if (!m_hasList) {
        m_header->hide();
        m_chipsBox->hide();
        m_state->showLoading();
        m_animateNext = animate;  // the entrance waits for the content
        return;
    }
    if (!m_error.isEmpty()) {
        m_header->hide();
        m_chipsBox->hide();
        message(SeftaIcon::CloudOff, QStringLiteral("تعذر تحميل الجدول"), m_error);
        return;
    }
    m_document = StudentWeek::latestMatching(m_profile, m_documents);
    if (!m_document) {
        m_header->hide();
        m_chipsBox->hide();
        message(SeftaIcon::Calendar, QStringLiteral("لم يُرسل الجدول بعد"),
                QStringLiteral("سيظهر هنا مباشرةً عندما يحفظ المدير جدول صفك وشعبتك."));
        return;
    }
    QStringList classParts;
    for (const char *key : {"gradeName", "sectionName"})
        if (!profileText(m_profile, key).isEmpty())
            classParts << profileText(m_profile, key);
    m_headerClass->setText(classParts.join(QStringLiteral(" • ")));
    if (m_header->isHidden()) {
        m_header->show();
        ScheduleMotion::rise(m_header, 650, 22);
    }
    m_chipsBox->show();
    if (animate && slideFrom != 0)
        ScheduleMotion::slideIn(m_contentBox, 350, slideFrom);
    for (int d = 0; d < m_dayChips.size(); ++d) {
        restyle(m_dayChips.at(d), d == m_day);
        m_dayChips.at(d)->setIcon(d == m_day ? SeftaIcons::icon(SeftaIcon::Check, scheme.onPrimary) : QIcon());
    }
    const QString day = LessonTimes::schoolDays().at(m_day);
    if (StudentWeek::isRest(*m_document, day)) {
        m_restTitle = day + QStringLiteral(" يوم استراحة للشعبة");
        m_content->addWidget(iconCard(SeftaIcon::Calendar, SeftaTheme::status(SeftaStatus::Success).color, m_restTitle,
                                      QStringLiteral("تم تحديده من إدارة المدرسة"), QStringLiteral("restCard")));
        return;
    }
    const QStringList times = StudentWeek::timesFor(*m_document);
    const QStringList lessons = StudentWeek::lessonsFor(*m_document, day);
    for (int slot : StudentWeek::activeLessonIndexes(*m_document, times)) {
        const QString lesson = lessons.value(slot);
        m_lessonTexts << QString::number(slot + 1) + QLatin1Char('|') + lesson + QLatin1Char('|') + times.value(slot);
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto *number = new QLabel(QString::number(slot + 1));
        number->setObjectName(QStringLiteral("number"));
        number->setAlignment(Qt::AlignCenter);
        number->setFixedSize(40, 40);
        number->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
        SeftaLook::set(number, SeftaBox().ground(scheme.primaryContainer).ink(scheme.onPrimaryContainer).radius(SeftaRadius::chip));
        row->addWidget(number, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        QLabel *title = wrapped(lesson.isEmpty() ? QStringLiteral("لا توجد مادة") : lesson, SeftaTextSize::field,
                                lesson.isEmpty() ? QFont::Normal : QFont::Bold);
        if (lesson.isEmpty())
            SeftaLook::set(title, SeftaBox().ink(scheme.outline));
        texts->addWidget(title);
        if (!times.value(slot).isEmpty())
            texts->addWidget(wrapped(times.value(slot), SeftaTextSize::body));
        row->addLayout(texts, 1);
        QWidget *card = StudentPageParts::card(box);
        card->setObjectName(QStringLiteral("lessonCard%1").arg(slot));
        m_content->addWidget(card);
        // The cards arrive one after another: each takes 90 ms longer than the one before it.
        if (animate)
            ScheduleMotion::rise(card, 460 + 90 * (int(m_lessonTexts.size()) - 1), 18);
    }
}

StudentSchedulePreviewPage::StudentSchedulePreviewPage(QString schoolId, QString gradeName, QString sectionId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_gradeName(std::move(gradeName)), m_sectionId(std::move(sectionId))
{
    setObjectName(QStringLiteral("studentSchedulePreviewPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("جدولي الأسبوعي"));
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    frame.column->addLayout(m_content);
    frame.column->addStretch(1);
    render();
    m_sub = TimetableService::watchSchoolTimetables(m_schoolId).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_documents = rows;
            m_hasList = true;
            render();
        },
        [](const std::exception_ptr &) {
            // The preview keeps what it shows; the editor has told the manager that the save went through.
        });
}

void StudentSchedulePreviewPage::render()
{
    clearLayout(m_content);
    m_week.clear();
    if (!m_hasList) {
        auto *wait = wrapped(QStringLiteral("جاري التحميل..."));
        wait->setAlignment(Qt::AlignCenter);
        m_content->addWidget(wait);
        return;
    }
    const std::optional<QJsonObject> doc = StudentWeek::previewDocument(m_documents, m_gradeName, m_sectionId);
    if (!doc) {
        auto *none = wrapped(QStringLiteral("لم تُرسل الإدارة جدول هذه الشعبة بعد"));
        none->setObjectName(QStringLiteral("none"));
        none->setAlignment(Qt::AlignCenter);
        m_content->addWidget(none);
        m_week << none->text();
        return;
    }
    const QStringList times = StudentWeek::previewTimes(*doc);
    const QList<int> active = StudentWeek::previewActive(*doc, times);
    QStringList rest;
    for (const QJsonValue &v : doc->value(QStringLiteral("restDays")).toArray())
        rest << json::text(v);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    for (const QString &day : LessonTimes::schoolDays()) {
        auto *box = new QWidget;
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(wrapped(day, SeftaTextSize::title, QFont::Bold));
        auto *rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        lines->addWidget(rule);
        QStringList dayLines{day};
        if (rest.contains(day)) {
            auto *title = wrapped(QStringLiteral("يوم استراحة"), SeftaTextSize::text, QFont::Bold);
            SeftaLook::set(title, SeftaBox().ink(SeftaTheme::success()));
            lines->addWidget(title);
            lines->addWidget(wrapped(QStringLiteral("لا توجد دروس مقررة لهذا اليوم"), SeftaTextSize::body));
            dayLines << QStringLiteral("يوم استراحة");
        } else {
            for (int slot : active) {
                const QString title = StudentWeek::previewLesson(*doc, day, slot);
                QString subtitle = LessonTimes::lessonName(slot);
                if (!times.value(slot).isEmpty())
                    subtitle += QStringLiteral(" - ") + times.value(slot);
                auto *row = new QHBoxLayout;
                auto *number = new QLabel(QString::number(slot + 1));
                number->setAlignment(Qt::AlignCenter);
                number->setFixedSize(32, 32);
                SeftaLook::set(number, SeftaBox().ground(scheme.primaryContainer).ink(scheme.onPrimaryContainer)
                    .radius(SeftaRadius::round(32)));
                row->addWidget(number, 0, Qt::AlignTop);
                auto *texts = new QVBoxLayout;
                texts->addWidget(wrapped(title, SeftaTextSize::text, QFont::Bold));
                texts->addWidget(wrapped(subtitle, SeftaTextSize::small));
                row->addLayout(texts, 1);
                lines->addLayout(row);
                dayLines << QString::number(slot + 1) + QLatin1Char('|') + title + QLatin1Char('|') + subtitle;
            }
        }
        QWidget *card = StudentPageParts::card(box);
        card->setObjectName(QStringLiteral("dayCard"));
        m_content->addWidget(card);
        m_week << dayLines.join(QStringLiteral(" / "));
    }
}

#include "moc_student_schedule_page.cpp"
