#include "pages/teachers/teacher_group_notification_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_submission_guard.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/confirm_school_send.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

using ExamScheduleParts::combo;
using ExamScheduleParts::label;
namespace Notice = TeacherGroupNotice;

namespace {

QString nameOf(const QJsonObject &school)
{
    return json::text(school.value(QStringLiteral("name")));
}

} // namespace

TeacherGroupNotificationPage::TeacherGroupNotificationPage(QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_allowed(Notice::allowedSchoolIds(m_profile))
{
    setObjectName(QStringLiteral("teacherGroupNotificationPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = lessonPageColumn(frame, this);

    auto *infoBody = new QWidget;
    auto *info = new QHBoxLayout(infoBody);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(12);
    info->addWidget(new SeftaIconBadge(SeftaIcon::Info, scheme.primary, 40, infoBody), 0, Qt::AlignTop);
    auto *infoTexts = new QVBoxLayout;
    infoTexts->addWidget(label(QStringLiteral("الإشعار يصل إلى جميع طلاب الصف أو الشعبة المختارة"), SeftaTextSize::text, QFont::Bold));
    infoTexts->addWidget(label(QStringLiteral("المدرس لا يرسل إشعاراً إلى طالب واحد من هذه الصفحة."), SeftaTextSize::body));
    info->addLayout(infoTexts, 1);
    column->addWidget(StudentPageParts::card(infoBody));

    auto *formBody = new QWidget;
    auto *form = new QVBoxLayout(formBody);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    m_schoolField = combo(QStringLiteral("schoolField"));
    m_schoolsBar = new LessonLoadingBar(formBody);
    connect(m_schoolField, &QComboBox::activated, this, [this](int i) {
        const QString id = m_schoolField->itemData(i).toString();
        SeftaPageTask::run(this, nullptr, [this, id] { return chooseSchool(id); });
    });
    form->addWidget(ExamScheduleParts::fieldBlock(QStringLiteral("المدرسة"), m_schoolField, m_schoolsBar));
    m_gradeField = combo(QStringLiteral("gradeField"));
    m_targetsBar = new LessonLoadingBar(formBody);
    connect(m_gradeField, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeField->itemData(i).toString()); });
    m_gradeBlock = ExamScheduleParts::fieldBlock(QStringLiteral("الصف"), m_gradeField, m_targetsBar);
    form->addWidget(m_gradeBlock);
    m_destinationField = combo(QStringLiteral("destinationField"));
    connect(m_destinationField, &QComboBox::activated, this,
            [this](int i) { chooseDestination(m_destinationField->itemData(i).toString()); });
    m_destinationBlock = ExamScheduleParts::fieldBlock(QStringLiteral("جهة الإرسال"), m_destinationField, nullptr);
    form->addWidget(m_destinationBlock);

    m_title = new QLineEdit(formBody);
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setPlaceholderText(QStringLiteral("مثال: تنبيه للطلاب"));
    m_title->setMaxLength(200);
    form->addWidget(ExamScheduleParts::fieldBlock(QStringLiteral("عنوان الإشعار"), m_title, nullptr));
    m_message = new QPlainTextEdit(formBody);
    m_message->setObjectName(QStringLiteral("noticeMessage"));
    m_message->setPlaceholderText(QStringLiteral("اكتب الرسالة التي ستظهر للطلاب"));
    StudentPageParts::setMultiLineHeight(m_message, 6);
    form->addWidget(ExamScheduleParts::fieldBlock(QStringLiteral("نص الإشعار"), m_message, nullptr));
    m_send = new QPushButton(SeftaIcons::icon(SeftaIcon::Send, scheme.onPrimary), QStringLiteral("إرسال الإشعار"), formBody);
    m_send->setObjectName(QStringLiteral("sendNotice"));
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return sendNotification(); }); });
    form->addWidget(m_send);
    column->addWidget(StudentPageParts::card(formBody));
    column->addStretch(1);

    // The teacher's schools as they are stored, followed live (no school link: none is offered).
    if (!m_allowed.isEmpty()) {
        SeftaStreamFilters filters;
        filters.documentIds = m_allowed;
        try {
            m_schoolsSub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters)
                               .listen(
                                   this, [this](const QList<QJsonObject> &rows) { showSchools(rows); },
                                   [this](const std::exception_ptr &e) {
                                       // The list keeps what it had; the reason is said.
                                       say(QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(e));
                                   });
        } catch (...) {
            say(QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(std::current_exception()));
        }
    } else {
        m_schoolsArrived = true;
    }
    auto *refresh = new QTimer(this);
    refresh->setInterval(refreshIntervalMs);
    connect(refresh, &QTimer::timeout, this, [this] {
        if (isVisible() && !m_schoolId.isEmpty() && !m_targetsLoading && !m_refreshing)
            SeftaPageTask::run(this, nullptr, [this] { return refreshTargets(); });
    });
    refresh->start();
    render();
}

QCoro::Task<> TeacherGroupNotificationPage::refreshTargets()
{
    QPointer<TeacherGroupNotificationPage> self(this);
    const QString schoolId = m_schoolId;
    if (schoolId.isEmpty() || m_refreshing)
        co_return;
    m_refreshing = true;
    QList<Notice::Target> targets;
    try {
        targets = co_await Notice::loadTargets(schoolId);
    } catch (...) {
        // The lists keep what they had; the next round tries again.
        qDebug().noquote() << "Teacher notice targets not refreshed: " + seftaErrorMessage(std::current_exception());
        if (self)
            self->m_refreshing = false;
        co_return;
    }
    if (!self)
        co_return;
    m_refreshing = false;
    if (m_schoolId != schoolId || m_targetsLoading || targets == m_targets)
        co_return;
    m_targets = targets;
    // A destination that is gone falls back to the whole grade.
    bool kept = false;
    for (const auto &[k, l] : Notice::destinations(m_targets, m_gradeName))
        kept = kept || k == m_destinationKey;
    if (!kept) {
        m_destinationKey = Notice::allGradeKey;
        m_destinationLabel = Notice::allGradeLabel;
    }
    render();
    emit targetsLoaded();
}

void TeacherGroupNotificationPage::say(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

void TeacherGroupNotificationPage::showSchools(const QList<QJsonObject> &rows)
{
    m_schools.clear();
    for (const QJsonObject &s : rows)
        if (m_allowed.contains(json::text(s.value(QStringLiteral("_documentId")))))
            m_schools << s;
    std::stable_sort(m_schools.begin(), m_schools.end(), [](const QJsonObject &a, const QJsonObject &b) { return nameOf(a) < nameOf(b); });
    m_schoolsArrived = true;
    render();
}

QCoro::Task<> TeacherGroupNotificationPage::chooseSchool(QString schoolId)
{
    QPointer<TeacherGroupNotificationPage> self(this);
    m_schoolId = schoolId;
    m_schoolName.clear();
    for (const QJsonObject &s : m_schools)
        if (json::text(s.value(QStringLiteral("_documentId"))) == schoolId)
            m_schoolName = nameOf(s);
    m_gradeName.clear();
    m_destinationKey = Notice::allGradeKey;
    m_destinationLabel = Notice::allGradeLabel;
    m_targets.clear();
    m_targetsLoading = true;
    render();
    QList<Notice::Target> targets;
    QString failure;
    try {
        targets = co_await Notice::loadTargets(schoolId);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self || m_schoolId != schoolId)
        co_return;
    m_targetsLoading = false;
    m_targets = targets;
    if (!failure.isEmpty())
        say(QStringLiteral("تعذر تحميل الصفوف: ") + failure);
    render();
    emit targetsLoaded();
}

void TeacherGroupNotificationPage::chooseGrade(const QString &grade)
{
    m_gradeName = grade;
    m_destinationKey = Notice::allGradeKey;
    m_destinationLabel = Notice::allGradeLabel;
    render();
}

void TeacherGroupNotificationPage::chooseDestination(const QString &key)
{
    for (const auto &[k, l] : Notice::destinations(m_targets, m_gradeName))
        if (k == key) {
            m_destinationKey = k;
            m_destinationLabel = l;
        }
    render();
}

void TeacherGroupNotificationPage::render()
{
    {
        const QSignalBlocker b(m_schoolField);
        m_schoolField->clear();
        for (const QJsonObject &s : m_schools)
            m_schoolField->addItem(nameOf(s), json::text(s.value(QStringLiteral("_documentId"))));
        m_schoolField->setCurrentIndex(m_schoolId.isEmpty() ? -1 : m_schoolField->findData(m_schoolId));
    }
    m_schoolsBar->setVisible(!m_schoolsArrived);
    m_gradeBlock->setVisible(!m_schoolId.isEmpty());
    m_targetsBar->setVisible(m_targetsLoading);
    {
        const QSignalBlocker b(m_gradeField);
        m_gradeField->clear();
        for (const QString &g : Notice::grades(m_targets))
            m_gradeField->addItem(g, g);
        m_gradeField->setCurrentIndex(m_gradeName.isEmpty() ? -1 : m_gradeField->findData(m_gradeName));
    }
    m_destinationBlock->setVisible(!m_gradeName.isEmpty());
    {
        const QSignalBlocker b(m_destinationField);
        m_destinationField->clear();
        for (const auto &[key, text] : Notice::destinations(m_targets, m_gradeName))
            m_destinationField->addItem(SeftaIcons::icon(SeftaIcon::Groups, SeftaTheme::colorScheme().primary), text, key);
        const int at = m_destinationField->findData(m_destinationKey);
        m_destinationField->setCurrentIndex(at < 0 ? 0 : at);
    }
    m_send->setEnabled(!m_sending);
    m_send->setText(m_sending ? QStringLiteral("جاري الإرسال...") : QStringLiteral("إرسال الإشعار"));
}

QCoro::Task<> TeacherGroupNotificationPage::sendNotification()
{
    QPointer<TeacherGroupNotificationPage> self(this);
    if (!LessonSubmissionGuard::enter(this))
        co_return;
    const QString titleText = m_title->text().trimmed();
    const QString messageText = m_message->toPlainText().trimmed();
    auto leave = [self] {
        if (self) {
            self->m_sending = false;
            self->render();
            LessonSubmissionGuard::leave(self);
        }
    };
    if (m_schoolId.isEmpty()) {
        say(QStringLiteral("اختر المدرسة"));
        LessonSubmissionGuard::leave(this);
        co_return;
    }
    if (m_gradeName.isEmpty()) {
        say(QStringLiteral("اختر الصف"));
        LessonSubmissionGuard::leave(this);
        co_return;
    }
    if (titleText.isEmpty() || messageText.isEmpty()) {
        say(QStringLiteral("اكتب عنوان الإشعار ونص الرسالة"));
        LessonSubmissionGuard::leave(this);
        co_return;
    }
    m_sending = true;
    render();
    const bool yes = co_await ConfirmSchoolSend::show(this, QStringLiteral("إرسال الإشعار إلى الصف والشعبة المحددين؟"));
    if (!self)
        co_return;
    if (!yes) {
        leave();
        co_return;
    }
    const QString eventId = Notice::newEventId();
    const QString school = m_schoolId, grade = m_gradeName, key = m_destinationKey;
    QString failure;
    int recipients = 0;
    try {
        const Notice::Sent sent = co_await Notice::send(eventId, school, grade, key, titleText, messageText);
        recipients = sent.recipients;
        if (recipients > 0) {
            // The notices are stored: a push that fails is said, and the texts stay for another try.
            const bool pushed = co_await Notice::push(sent, eventId, school, grade);
            if (!pushed)
                failure = QStringLiteral("تعذر إرسال التنبيه إلى أجهزة الطلاب، وحُفظ الإشعار في تطبيقاتهم.");
        }
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        say(errorPrefix + failure);
    else if (recipients == 0)
        say(QStringLiteral("لا يوجد طلاب ضمن الصف أو الشعبة المختارة"));
    else {
        m_title->clear();
        m_message->clear();
        say(QStringLiteral("تم إرسال الإشعار إلى ") + QString::number(recipients) + QStringLiteral(" طالب"));
    }
    leave();
}

#include "moc_teacher_group_notification_page.cpp"
