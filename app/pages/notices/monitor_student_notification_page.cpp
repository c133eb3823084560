#include "pages/notices/monitor_student_notification_page.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "pages/notices/notice_form_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/notices/monitor_notices.h"
#include "services/push/sefta_push_sender.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_confirm_dialog.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace MN = ManagerNotices;
namespace MoN = MonitorNotices;

MonitorStudentNotificationPage::Sources MonitorStudentNotificationPage::Sources::documents()
{
    Sources s;
    s.schools = NoticeFormParts::schoolsStream;
    s.students = NoticeFormParts::schoolStudentsStream;
    s.gradeStudents = [](QString schoolId, QString grade) -> QCoro::Task<QList<QJsonObject>> {
        QJsonObject equals;
        equals.insert(QStringLiteral("schoolId"), schoolId);
        equals.insert(QStringLiteral("gradeName"), grade);
        co_return co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
    };
    // Notice ids are decided before the first attempt, so a retry inserts only what the last attempt did not store.
    s.commit = [](QList<SeftaDocumentWrite> writes) -> QCoro::Task<> { co_await SeftaDocumentStore::insertNew(std::move(writes)); };
    s.push = [](QStringList uids, QString title, QString message, QJsonObject data) -> QCoro::Task<bool> {
        co_return co_await SeftaPushSender::send(std::move(uids), std::move(title), std::move(message), std::move(data),
                                                 QStringLiteral("Monitor notice push error: "));
    };
    s.currentUid = [] { return SeftaDocumentStore::currentUserId(); };
    s.nowMicros = [] { return Clock::currentMicros(); };
    return s;
}

MonitorStudentNotificationPage::MonitorStudentNotificationPage(const QStringList &schoolIds, const QString &senderName, QWidget *parent)
    : MonitorStudentNotificationPage(schoolIds, senderName, Sources::documents(), parent)
{
}

MonitorStudentNotificationPage::MonitorStudentNotificationPage(const QStringList &schoolIds, const QString &senderName, Sources sources,
                                                               QWidget *parent)
    : QWidget(parent), m_schoolIds(schoolIds), m_senderName(senderName), m_sources(std::move(sources)),
      m_destinationKey(MN::allGradeKey), m_destinationLabel(MoN::allGradeLabel)
{
    using NoticeFormParts::selector;
    setObjectName(QStringLiteral("MonitorStudentNotificationPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QVBoxLayout *column = NoticeFormParts::centredColumn(frame.column);
    QWidget *holder = column->parentWidget();

    QVBoxLayout *infoColumn = nullptr;
    QWidget *info = seftaCard(holder, &infoColumn, QStringLiteral("monitorNoticeInfo"), SeftaTheme::css(SeftaTheme::status(SeftaStatus::Info).container),
                              SeftaTheme::css(SeftaTheme::status(SeftaStatus::Info).container));
    infoColumn->addWidget(seftaTextLabel(QStringLiteral("الإرسال ضمن مدارس المتابعة فقط"), info, SeftaTextSize::field, QFont::Bold));
    infoColumn->addWidget(seftaTextLabel(QStringLiteral("يمكن الإرسال إلى صف كامل أو شعبة أو طالب محدد."), info, SeftaTextSize::body));
    column->addWidget(info);

    QVBoxLayout *formColumn = nullptr;
    QWidget *form = seftaCard(holder, &formColumn, QStringLiteral("noticeForm"));
    formColumn->setSpacing(10);
    m_groupButton = new QPushButton(QStringLiteral("صف / شعبة"), form);
    m_groupButton->setObjectName(QStringLiteral("targetGroup"));
    m_oneButton = new QPushButton(QStringLiteral("طالب محدد"), form);
    m_oneButton->setObjectName(QStringLiteral("targetOne"));
    QHBoxLayout *segments = NoticeFormParts::segments(this, m_groupButton, m_oneButton);
    m_groupButton->setChecked(true);
    connect(m_groupButton, &QPushButton::clicked, this, [this] { setTarget(Target::Group); });
    connect(m_oneButton, &QPushButton::clicked, this, [this] { setTarget(Target::OneStudent); });
    formColumn->addLayout(segments);

    formColumn->addWidget(selector(form, QStringLiteral("المدرسة"), QStringLiteral("schoolBox"), &m_schoolBox, &m_schoolsLoading));
    m_gradeRow = selector(form, QStringLiteral("الصف"), QStringLiteral("gradeBox"), &m_gradeBox, &m_studentsLoading);
    formColumn->addWidget(m_gradeRow);
    m_destinationRow = selector(form, QStringLiteral("جهة الإرسال"), QStringLiteral("destinationBox"), &m_destinationBox);
    formColumn->addWidget(m_destinationRow);
    m_studentRow = selector(form, QStringLiteral("الطالب"), QStringLiteral("studentBox"), &m_studentBox);
    formColumn->addWidget(m_studentRow);
    connect(m_schoolBox, &QComboBox::activated, this, [this](int i) { chooseSchool(m_schoolBox->itemData(i).toString()); });
    connect(m_gradeBox, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeBox->itemData(i).toString()); });
    connect(m_destinationBox, &QComboBox::activated, this, [this](int i) { chooseDestination(m_destinationBox->itemData(i).toString()); });
    connect(m_studentBox, &QComboBox::activated, this, [this](int i) { chooseStudent(m_studentBox->itemData(i).toString()); });

    const NoticeFormParts::MessageFields fields = NoticeFormParts::messageFields(form, formColumn, sendText);
    m_title = fields.title;
    m_body = fields.body;
    m_send = fields.send;
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return send(); }); });
    column->addWidget(form);

    m_schoolsSub = m_sources.schools(m_schoolIds).listen(this, [this](const QList<QJsonObject> &docs) {
        m_schoolDocs = docs;
        refresh();
    });
    refresh();
}

void MonitorStudentNotificationPage::refresh()
{
    using NoticeFormParts::fill;
    m_filling = true;
    fill(m_schoolBox, MoN::schoolItems(m_schoolDocs.value_or(QList<QJsonObject>()), m_schoolIds), m_school);
    const QList<QJsonObject> all = m_studentDocs.value_or(QList<QJsonObject>());
    fill(m_gradeBox, MN::gradeItems(all), m_grade);
    const QList<QJsonObject> ofGrade = NoticeFormParts::studentsOfGrade(all, m_grade);
    const QList<MN::Item> destinations = MoN::destinationItems(ofGrade);
    bool shown = false;
    for (const MN::Item &i : destinations)
        shown = shown || i.value == m_destinationKey;
    fill(m_destinationBox, destinations, shown ? m_destinationKey : MN::allGradeKey);
    fill(m_studentBox, MoN::studentItems(ofGrade, m_destinationKey), m_studentId);
    if (m_studentId)
        m_student = NoticeFormParts::studentById(ofGrade, m_studentId);
    m_filling = false;
    m_schoolsLoading->setVisible(!m_schoolDocs);
    m_studentsLoading->setVisible(m_school && !m_studentDocs);
    m_gradeRow->setVisible(m_school.has_value());
    m_destinationRow->setVisible(m_school && m_grade);
    m_studentRow->setVisible(m_target == Target::OneStudent && m_school && m_grade);
}

void MonitorStudentNotificationPage::setTarget(Target target)
{
    m_target = target;
    m_studentId.reset();
    m_student.reset();
    m_groupButton->setChecked(target == Target::Group);
    m_oneButton->setChecked(target == Target::OneStudent);
    refresh();
}

void MonitorStudentNotificationPage::chooseSchool(const QString &schoolId)
{
    if (m_filling)
        return;
    m_school = schoolId.isEmpty() ? std::nullopt : std::optional<QString>(schoolId);
    m_schoolName = QStringLiteral("مدرسة");
    for (const MN::Item &i : MoN::schoolItems(m_schoolDocs.value_or(QList<QJsonObject>()), m_schoolIds))
        if (i.value == schoolId)
            m_schoolName = i.label;
    m_grade.reset();
    m_destinationKey = MN::allGradeKey;
    m_destinationLabel = MoN::allGradeLabel;
    m_studentId.reset();
    m_student.reset();
    m_studentsSub.cancel();
    m_studentDocs.reset();
    if (m_school)
        m_studentsSub = m_sources.students(*m_school).listen(this, [this](const QList<QJsonObject> &docs) {
            m_studentDocs = docs;
            refresh();
        });
    refresh();
}

void MonitorStudentNotificationPage::chooseGrade(const QString &grade)
{
    if (m_filling)
        return;
    m_grade = grade.isEmpty() ? std::nullopt : std::optional<QString>(grade);
    m_destinationKey = MN::allGradeKey;
    m_destinationLabel = MoN::allGradeLabel;
    m_studentId.reset();
    m_student.reset();
    refresh();
}

void MonitorStudentNotificationPage::chooseDestination(const QString &key)
{
    if (m_filling || key.isEmpty())
        return;
    m_destinationKey = key;
    m_destinationLabel = MoN::allGradeLabel;
    for (int i = 0; i < m_destinationBox->count(); ++i)
        if (m_destinationBox->itemData(i).toString() == key)
            m_destinationLabel = m_destinationBox->itemText(i);
    m_studentId.reset();
    m_student.reset();
    refresh();
}

void MonitorStudentNotificationPage::chooseStudent(const QString &studentId)
{
    if (m_filling)
        return;
    m_studentId = studentId.isEmpty() ? std::nullopt : std::optional<QString>(studentId);
    refresh();
}

void MonitorStudentNotificationPage::setSending(bool sending)
{
    m_sending = sending;
    m_send->setEnabled(!sending);
    m_send->setText(sending ? sendingText : sendText);
}

QCoro::Task<> MonitorStudentNotificationPage::send()
{
    if (m_sending)
        co_return;
    QPointer<MonitorStudentNotificationPage> self(this);
    const QString titleText = m_title->text().trimmed();
    const QString bodyText = m_body->toPlainText().trimmed();
    if (!m_school || m_school->isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر المدرسة"));
        co_return;
    }
    if (!m_grade || m_grade->isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اختر الصف"));
        co_return;
    }
    if (titleText.isEmpty() || bodyText.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب عنوان الإشعار ونص الرسالة"));
        co_return;
    }
    setSending(true);
    try {
        if (m_target == Target::OneStudent)
            co_await sendOne(titleText, bodyText);
        else
            co_await sendGroup(titleText, bodyText);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, failedPrefix + seftaErrorMessage(std::current_exception()));
    }
    if (self)
        setSending(false);
}

QCoro::Task<> MonitorStudentNotificationPage::sendGroup(QString titleText, QString bodyText)
{
    QPointer<MonitorStudentNotificationPage> self(this);
    const QString school = *m_school;
    const QString grade = *m_grade;
    const QString key = m_destinationKey;
    const QList<QJsonObject> read = co_await m_sources.gradeStudents(school, grade);
    if (!self)
        co_return;
    const QList<QJsonObject> kept = MoN::recipients(read, key);
    if (kept.isEmpty()) {
        SeftaMessageBar::show(this, noStudentsText);
        co_return;
    }
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("تأكيد الإرسال");
    spec.message = QStringLiteral("سيصل الإشعار إلى ") + QString::number(kept.size()) + QStringLiteral(" طالب. هل تريد المتابعة؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("إرسال");
    spec.confirmIcon = SeftaIcon::Send;
    spec.objectName = QStringLiteral("confirmMonitorSend");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    MoN::Notice n;
    // A send of the same content to the same students after a failure is a retry: it keeps the event id (and so
    // every notice's id) and its time, so the students the last attempt reached are not written to twice.
    const QString content = QStringList{QStringLiteral("group"), school, grade, key, titleText, bodyText}.join(QChar(0x1f));
    if (!m_pending || m_pending->content != content)
        m_pending = PendingSend{content, QStringLiteral("monitorNotice_") + QString::number(m_sources.nowMicros()), iso::nowUtc()};
    n.eventId = m_pending->eventId;
    n.title = MoN::displayTitle(m_senderName);
    n.message = MoN::messageOf(titleText, bodyText);
    n.originalTitle = titleText;
    n.senderUid = m_sources.currentUid ? m_sources.currentUid() : QString();
    n.senderName = m_senderName;
    n.schoolId = school;
    n.schoolName = m_schoolName;
    n.grade = grade;
    n.destinationKey = key;
    n.destinationLabel = m_destinationLabel;
    n.createdAt = m_pending->createdAt;
    int written = 0;
    // Slices of at most 450, each committed before the next one starts. Ids are the event id and the student's
    // record, so no two recipients of one send share a document.
    for (qsizetype start = 0; start < kept.size(); start += MoN::batchSize) {
        QList<SeftaDocumentWrite> writes;
        for (qsizetype i = start; i < kept.size() && i < start + MoN::batchSize; ++i) {
            const QString studentDocId = kept[i].value(QStringLiteral("_documentId")).toString();
            SeftaDocumentWrite w;
            w.collectionPath = QStringLiteral("notifications");
            w.documentId = MoN::documentId(n.eventId, studentDocId);
            w.data = MoN::document(n, kept[i], false);
            writes.append(w);
        }
        const int count = int(writes.size());
        try {
            co_await m_sources.commit(std::move(writes));
        } catch (...) {
            if (written == 0)
                throw;
            // Say that part went through, and that sending again completes it without repeating anyone.
            throw SeftaError::state(seftaErrorMessage(std::current_exception()) + QStringLiteral(" — وصل الإشعار إلى ")
                                    + QString::number(written) + QStringLiteral(" من ") + QString::number(kept.size())
                                    + QStringLiteral(" طالب؛ أعد الإرسال لإكماله دون تكرار"));
        }
        written += count;
    }
    m_pending.reset();
    const QStringList uids = MoN::pushIds(kept);
    // The notices are stored: a push that fails is logged by the sender and does not undo the send.
    if (!uids.isEmpty())
        co_await m_sources.push(uids, n.title, n.message, MoN::pushData(n, false, QString()));
    if (!self)
        co_return;
    m_title->clear();
    m_body->clear();
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال الإشعار إلى ") + QString::number(written) + QStringLiteral(" طالب"));
}

QCoro::Task<> MonitorStudentNotificationPage::sendOne(QString titleText, QString bodyText)
{
    QPointer<MonitorStudentNotificationPage> self(this);
    if (!m_student) {
        SeftaMessageBar::show(this, QStringLiteral("اختر الطالب"));
        co_return;
    }
    const QJsonObject student = *m_student;
    const QString studentDocId = student.value(QStringLiteral("_documentId")).toString();
    MoN::Notice n;
    const QString content = QStringList{QStringLiteral("one"), *m_school, *m_grade, studentDocId, titleText, bodyText}.join(QChar(0x1f));
    if (!m_pending || m_pending->content != content)
        m_pending = PendingSend{content, QStringLiteral("monitorNotice_") + QString::number(m_sources.nowMicros()) + QLatin1Char('_') + studentDocId,
                                iso::nowUtc()};
    n.eventId = m_pending->eventId;
    n.title = MoN::displayTitle(m_senderName);
    n.message = MoN::messageOf(titleText, bodyText);
    n.originalTitle = titleText;
    n.senderUid = m_sources.currentUid ? m_sources.currentUid() : QString();
    n.senderName = m_senderName;
    n.schoolId = *m_school;
    n.schoolName = m_schoolName;
    n.grade = *m_grade;
    n.createdAt = m_pending->createdAt;
    QList<SeftaDocumentWrite> writes;
    SeftaDocumentWrite one;
    one.collectionPath = QStringLiteral("notifications");
    one.documentId = MoN::documentId(n.eventId, studentDocId);
    one.data = MoN::document(n, student, true);
    writes.append(one);
    co_await m_sources.commit(std::move(writes));
    m_pending.reset();
    const QStringList uids = MoN::pushIds({student});
    if (!uids.isEmpty())
        co_await m_sources.push(uids, n.title, n.message, MoN::pushData(n, true, studentDocId));
    if (!self)
        co_return;
    m_title->clear();
    m_body->clear();
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال الإشعار إلى الطالب"));
}

#include "moc_monitor_student_notification_page.cpp"
