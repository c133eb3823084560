#include "pages/committee/committee_chat_pages.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_tap_area.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using S = ExamCommitteeService;

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString displayName(const QJsonObject &o, const QString &fallback)
{
    for (const char *key : {"fullName", "name"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return json::text(v);
    }
    return fallback;
}

QWidget *conversationCard(QWidget *parent, SeftaIcon icon, const QString &heading, const QString &subtitle, std::function<void()> open)
{
    auto *card = new SeftaTapArea(std::move(open), parent);
    card->setObjectName(QStringLiteral("conversationCard"));
    SeftaLook::set(card, SeftaSheet()
        .rule(QStringLiteral("#conversationCard"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::tile)
            .border(QColor::fromRgba(SeftaTheme::cardBorder))));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *iconLabel = new QLabel(card);
    iconLabel->setPixmap(SeftaIcons::pixmap(icon, 24, SeftaTheme::colorScheme().primary));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(seftaTextLabel(heading, card, SeftaTextSize::field, QFont::DemiBold));
    texts->addWidget(seftaTextLabel(subtitle, card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(card);
    arrow->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 18, SeftaTheme::colorScheme().outline));
    row->addWidget(arrow);
    return card;
}

void openThread(QWidget *context, const CommitteeChatRow &row, const QString &senderRole, const QString &senderName)
{
    SeftaRoutes::open(context, SeftaCommitteeRoutes::chatThread,
                      {row.teacherUid, row.teacherName, row.committeeUid, row.committeeName, row.schoolId, row.schoolName, senderRole,
                       senderName});
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The committee's list

CommitteeTeacherInboxPage::CommitteeTeacherInboxPage(QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_committeeName(displayName(m_profile, S::defaultName))
{
    setObjectName(QStringLiteral("CommitteeTeacherInboxPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await m_state->load([this] { return load(); }); });
}

QList<CommitteeChatRow> CommitteeTeacherInboxPage::rowsOf(const QList<CommitteeSchoolOption> &schools, const QList<QList<QJsonObject>> &teachers)
{
    QList<CommitteeChatRow> rows;
    for (qsizetype i = 0; i < schools.size() && i < teachers.size(); ++i) {
        const CommitteeSchoolOption &school = schools.at(i);
        for (const QJsonObject &t : teachers.at(i)) {
            QString uid = textOf(t, "uid");
            if (uid.isEmpty())
                uid = textOf(t, "_documentId");
            if (uid.isEmpty())
                continue;
            rows.append({school.id, school.name.isEmpty() ? school.id : school.name, uid, displayName(t, QStringLiteral("مدرس")), {}, {}});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CommitteeChatRow &a, const CommitteeChatRow &b) {
        if (a.schoolName != b.schoolName)
            return a.schoolName < b.schoolName;
        return a.teacherName < b.teacherName;
    });
    return rows;
}

QCoro::Task<> CommitteeTeacherInboxPage::load()
{
    QPointer<CommitteeTeacherInboxPage> self(this);
    const QList<CommitteeSchoolOption> schools = co_await S::schoolOptionsForProfile(m_profile);
    QList<QList<QJsonObject>> teachers;
    for (const CommitteeSchoolOption &school : schools) {
        const QStringList one{school.id};
        QList<QJsonObject> ofSchool = co_await S::teachersForSchoolIds(one);
        teachers.append(ofSchool);
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    m_rows = rowsOf(schools, teachers);
    showRows();
}

void CommitteeTeacherInboxPage::open(const CommitteeChatRow &row)
{
    CommitteeChatRow full = row;
    full.committeeUid = S::currentUid();
    full.committeeName = m_committeeName;
    openThread(this, full, S::committeeRole, m_committeeName);
}

void CommitteeTeacherInboxPage::showRows()
{
    seftaClearLayout(m_column);
    if (m_rows.isEmpty()) {
        m_state->showEmpty(emptyText);
        return;
    }
    QWidget *host = m_column->parentWidget();
    QString lastSchool;
    bool first = true;
    for (const CommitteeChatRow &row : std::as_const(m_rows)) {
        if (first || row.schoolName != lastSchool) {
            QLabel *heading = seftaTextLabel(row.schoolName, host, SeftaTextSize::emphasis, QFont::Bold);
            heading->setObjectName(QStringLiteral("schoolHeading"));
            m_column->addWidget(heading);
            lastSchool = row.schoolName;
            first = false;
        }
        m_column->addWidget(conversationCard(host, SeftaIcon::Person, row.teacherName, QStringLiteral("فتح المحادثة"), [this, row] { open(row); }));
    }
    m_column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------------------------
// The teacher's list

TeacherCommitteeInboxPage::TeacherCommitteeInboxPage(QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_teacherName(displayName(m_profile, QStringLiteral("مدرس")))
{
    setObjectName(QStringLiteral("TeacherCommitteeInboxPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await m_state->load([this] { return load(); }); });
}

QList<CommitteeChatRow> TeacherCommitteeInboxPage::rowsOf(const QList<QJsonObject> &links)
{
    QList<CommitteeChatRow> rows;
    for (const QJsonObject &link : links) {
        const QJsonValue committees = link.value(QStringLiteral("committees"));
        if (!committees.isArray())
            continue;
        const QString schoolId = textOf(link, "schoolId");
        QString schoolName = textOf(link, "schoolName");
        if (schoolName.isEmpty())
            schoolName = schoolId;
        for (const QJsonValue &c : committees.toArray()) {
            if (!c.isObject())
                continue;
            const QJsonObject committee = c.toObject();
            QString name = textOf(committee, "name");
            rows.append({schoolId, schoolName, {}, {}, textOf(committee, "uid"), name.isEmpty() ? S::defaultName : name});
        }
    }
    return rows;
}

QCoro::Task<> TeacherCommitteeInboxPage::load()
{
    QPointer<TeacherCommitteeInboxPage> self(this);
    const QList<QJsonObject> links = co_await S::committeeLinksForTeacher(S::currentUid());
    if (!self)
        co_return;
    m_rows = rowsOf(links);
    seftaClearLayout(m_column);
    if (links.isEmpty()) {
        m_state->showEmpty(emptyText);
        co_return;
    }
    QWidget *host = m_column->parentWidget();
    for (CommitteeChatRow row : std::as_const(m_rows)) {
        row.teacherUid = S::currentUid();
        row.teacherName = m_teacherName;
        m_column->addWidget(conversationCard(host, SeftaIcon::Chat, row.schoolName, QStringLiteral("اللجنة: ") + row.committeeName,
                                             [this, row] { openThread(this, row, QStringLiteral("teacher"), m_teacherName); }));
    }
    m_column->addStretch(1);
}

// ---------------------------------------------------------------------------------------------------------------
// The conversation

ExamCommitteeChatThreadPage::ExamCommitteeChatThreadPage(SeftaCommitteeRoutes::ChatThreadArgs args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("ExamCommitteeChatThreadPage"));
    setLayoutDirection(Qt::RightToLeft);
    const bool teacherSide = m_args.senderRole != S::committeeRole;
    const SeftaPageFrame frame = SeftaPageFrame::build(this, teacherSide ? m_args.committeeName : m_args.teacherName,
                                                       SeftaPageFrame::Body::Fixed);
    QLabel *school = seftaTextLabel(m_args.schoolName, this, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().outline));
    school->setObjectName(QStringLiteral("threadSchool"));
    school->setAlignment(Qt::AlignCenter);
    frame.column->addWidget(school);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("timelineHost"));
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(16, 8, 16, 8);
    m_list->setSpacing(8);
    m_scroll->setWidget(host);
    frame.column->addWidget(m_scroll, 1);

    auto *composer = new QWidget(this);
    auto *row = new QHBoxLayout(composer);
    row->setContentsMargins(12, 8, 12, 8);
    m_field = new QPlainTextEdit(composer);
    m_field->setObjectName(QStringLiteral("committeeMessageField"));
    m_field->setPlaceholderText(QStringLiteral("اكتب رسالة..."));
    m_field->setAccessibleName(QStringLiteral("الرسالة"));
    StudentPageParts::setMultiLineHeight(m_field, 2);
    row->addWidget(m_field, 1);
    m_send = new QToolButton(composer);
    m_send->setObjectName(QStringLiteral("sendCommitteeMessage"));
    m_send->setToolTip(QStringLiteral("إرسال"));
    m_send->setIcon(SeftaIcons::icon(SeftaIcon::Send, SeftaTheme::colorScheme().onPrimary));
    m_send->setIconSize(QSize(22, 22));
    m_send->setFixedSize(48, 48);
    SeftaLook::set(m_send, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTheme::colorScheme().primary)
            .radius(SeftaRadius::sheet).noBorder())
        .rule(QStringLiteral("QToolButton:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outline)));
    row->addWidget(m_send, 0, Qt::AlignBottom);
    frame.layout->addWidget(composer);
    connect(m_send, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return send(); }); });

    const QString thread = threadId();
    m_chatSubscription = S::committeeChatMessages(thread).listen(this, [this](const QList<QJsonObject> &rows) {
        m_chat = rows;
        rebuild();
    });
    m_noticeSubscription = S::teacherMessages(m_args.teacherUid).listen(this, [this](const QList<QJsonObject> &rows) {
        m_notices = rows;
        rebuild();
    });
    m_presenceTimer.setInterval(kPresenceMs);
    connect(&m_presenceTimer, &QTimer::timeout, this, [this] {
        if (m_windowActive)
            presence(true);
    });
    m_presenceTimer.start();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            m_windowActive = true;
            presence(true);
            markRead();
            scrollToEnd(false);
        } else {
            m_windowActive = false;
            presence(false);
        }
    });
    QTimer::singleShot(0, this, [this] {
        presence(true);
        rebuild();
    });
}

ExamCommitteeChatThreadPage::~ExamCommitteeChatThreadPage()
{
    m_presenceTimer.stop();
    presence(false);
}

QString ExamCommitteeChatThreadPage::threadId() const
{
    return S::committeeChatThreadId(m_args.teacherUid, m_args.committeeUid, m_args.schoolId);
}

QString ExamCommitteeChatThreadPage::timeText(const QJsonObject &item)
{
    const std::optional<QDateTime> d = S::dateOf(item.value(QStringLiteral("createdAt")));
    return d ? d->toString(QStringLiteral("HH:mm")) : QString();
}

void ExamCommitteeChatThreadPage::presence(bool active)
{
    S::setCommitteeChatPresence(active, m_args.schoolId, threadId());
}

void ExamCommitteeChatThreadPage::markRead()
{
    const QString thread = threadId();
    const bool teacherSide = m_args.senderRole != S::committeeRole;
    const QString committee = m_args.committeeUid, school = m_args.schoolId, teacher = m_args.teacherUid;
    [](QString t) -> QCoro::Task<> {
        try {
            co_await S::markCommitteeChatThreadRead(t);
        } catch (...) {
            qInfo() << "Committee chat read mark not written";
        }
    }(thread);
    if (teacherSide) {
        [](QString c, QString s, QString t) -> QCoro::Task<> {
            try {
                co_await S::markTeacherCommitteeSystemMessagesRead(c, s, t);
            } catch (...) {
                qInfo() << "Committee notices read mark not written";
            }
        }(committee, school, teacher);
    }
}

void ExamCommitteeChatThreadPage::rebuild()
{
    m_items = S::committeeChatTimeline(m_chat, m_notices, m_args.teacherUid, m_args.committeeUid, m_args.schoolId);
    seftaClearLayout(m_list);
    QWidget *host = m_scroll->widget();
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const QString uid = S::currentUid();
    if (m_items.isEmpty()) {
        m_list->addStretch(1);
        QLabel *empty = seftaTextLabel(startText, host, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(scheme.onSurfaceVariant));
        empty->setObjectName(QStringLiteral("timelineEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
        m_list->addStretch(1);
    } else {
        m_list->addStretch(1);
        for (const QJsonObject &item : std::as_const(m_items)) {
            QVBoxLayout *column = nullptr;
            if (!item.value(QStringLiteral("_chatItem")).toBool()) {
                QWidget *card = seftaCard(host, &column, QStringLiteral("noticeItem"), SeftaTheme::css(scheme.secondaryContainer));
                QString heading = textOf(item, "title");
                column->addWidget(seftaTextLabel((heading.isEmpty() ? QStringLiteral("إشعار اللجنة") : heading), card, SeftaTextSize::text, QFont::Bold));
                column->addWidget(seftaTextLabel(textOf(item, "message"), card, SeftaTextSize::text));
                m_list->addWidget(card);
                continue;
            }
            const bool own = !uid.isEmpty() && textOf(item, "senderUid") == uid;
            auto *line = new QWidget(host);
            line->setObjectName(QStringLiteral("chatItem"));
            line->setProperty("own", own);
            auto *h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            QWidget *bubble = seftaCard(line, &column, QStringLiteral("chatBubble"), own ? SeftaTheme::css(scheme.primary) : QStringLiteral("white"),
                                        own ? SeftaTheme::css(scheme.primary) : SeftaTheme::css(scheme.primaryContainer));
            bubble->setMaximumWidth(560);
            const QString ink = own ? SeftaTheme::css(scheme.onPrimary) : QString();
            column->addWidget(seftaTextLabel(textOf(item, "senderName"), bubble, SeftaTextSize::small, QFont::Bold, ink));
            QLabel *body = seftaTextLabel(textOf(item, "message"), bubble, SeftaTextSize::text, QFont::Normal, ink);
            body->setObjectName(QStringLiteral("chatText"));
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(body);
            column->addWidget(seftaTextLabel(timeText(item), bubble, SeftaTextSize::caption, QFont::Normal, ink.isEmpty() ? SeftaTheme::css(scheme.outline) : ink));
            // Right to left: one's own messages at the left edge, the other side's at the right.
            if (own)
                h->addStretch(1);
            h->addWidget(bubble, 4);
            if (!own)
                h->addStretch(1);
            m_list->addWidget(line);
        }
    }
    const int count = int(m_items.size());
    if (count != m_lastCount) {
        m_lastCount = count;
        markRead();
        scrollToEnd(count > 1);
    }
}

void ExamCommitteeChatThreadPage::scrollToEnd(bool animated)
{
    QPointer<ExamCommitteeChatThreadPage> self(this);
    QTimer::singleShot(0, this, [this, animated] {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(240);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<> ExamCommitteeChatThreadPage::send()
{
    const QString text = m_field->toPlainText().trimmed();
    if (text.isEmpty() || m_sending)
        co_return;
    QPointer<ExamCommitteeChatThreadPage> self(this);
    m_sending = true;
    m_send->setEnabled(false);
    QString failure;
    try {
        co_await S::sendCommitteeChatMessage(m_args.committeeName, m_args.committeeUid, m_args.schoolId, m_args.schoolName, m_args.senderName,
                                             m_args.senderRole, m_args.teacherName, m_args.teacherUid, text);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        m_field->clear();
        scrollToEnd(true);
    } else {
        SeftaMessageBar::show(this, sendFailedPrefix + failure);
    }
    m_sending = false;
    m_send->setEnabled(true);
}

#include "moc_committee_chat_pages.cpp"
