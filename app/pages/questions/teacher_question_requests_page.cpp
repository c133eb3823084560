#include "pages/questions/teacher_question_requests_page.h"

#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_card_list.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

TeacherQuestionRequestsPage::TeacherQuestionRequestsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TeacherQuestionRequestsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_list = new SeftaCardList(this);
    frame.column->addWidget(m_list, 1);
    reload();
}

QString TeacherQuestionRequestsPage::progressText(const TeacherQuestionRequest &request)
{
    if (request.subjects.isEmpty())
        return request.deliveredWhole ? QStringLiteral("كل المواد مستلمة") : QStringLiteral("لا توجد مواد ضمن هذا الطلب");
    if (request.allDelivered())
        return QStringLiteral("كل المواد مستلمة");
    return QStringLiteral("المستلم ") + QString::number(request.deliveredCount()) + QStringLiteral(" من ") +
           QString::number(request.subjects.size());
}

QCoro::Task<> TeacherQuestionRequestsPage::reload()
{
    QPointer<TeacherQuestionRequestsPage> self(this);
    const SeftaStateView::Work work = [self]() -> QCoro::Task<> {
        QList<TeacherQuestionRequest> loaded = co_await TeacherQuestionRequests::load();
        if (!self)
            co_return;
        self->m_requests = loaded;
        self->m_list->showCards(self->m_requests.size(), [self](qsizetype i) { return self->card(self->m_requests.at(i)); }, emptyText);
    };
    co_await m_list->load(work, QStringLiteral("تعذر تحميل الطلبات: "));
}

QWidget *TeacherQuestionRequestsPage::card(const TeacherQuestionRequest &request)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = seftaCard(m_list->cardParent(), &column, QStringLiteral("request_") + request.requestId);
    card->setProperty("requestId", request.requestId);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const QString grey = SeftaTheme::css(scheme.onSurfaceVariant);

    auto *head = new QHBoxLayout;
    const bool done = request.allDelivered();
    const bool none = !request.deliveredWhole && request.deliveredCount() == 0;
    const QColor state = done ? SeftaTheme::success() : none ? SeftaTheme::danger() : SeftaTheme::warning();
    head->addWidget(new SeftaIconBadge(done ? SeftaIcon::CheckCircle : SeftaIcon::Checklist, state, 44, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QString heading = QStringLiteral("تسليم الأسئلة");
    if (!request.academicYear.isEmpty())
        heading += QStringLiteral(" — ") + request.academicYear;
    texts->addWidget(seftaTextLabel(heading, card, SeftaTextSize::title, QFont::Bold));
    QStringList lines;
    if (!request.schoolName.isEmpty())
        lines << QStringLiteral("المدرسة: ") + request.schoolName;
    if (!request.committeeName.isEmpty())
        lines << QStringLiteral("اللجنة: ") + request.committeeName;
    if (!lines.isEmpty())
        texts->addWidget(seftaTextLabel(lines.join(QLatin1Char('\n')), card, SeftaTextSize::body, QFont::Normal, grey));
    QLabel *progress = seftaTextLabel(progressText(request), card, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(state));
    progress->setObjectName(QStringLiteral("progress"));
    texts->addWidget(progress);
    head->addLayout(texts, 1);
    column->addLayout(head);

    for (const TeacherQuestionRequest::Subject &s : request.subjects) {
        const bool received = s.delivered || request.deliveredWhole;
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("subject"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *icon = new QLabel(row);
        icon->setPixmap(SeftaIcons::pixmap(received ? SeftaIcon::CheckCircle : SeftaIcon::Pdf, 20,
                                           received ? SeftaTheme::success() : scheme.outline));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(seftaTextLabel(s.subjectName.isEmpty() ? QStringLiteral("مادة") : s.subjectName, row, SeftaTextSize::text, QFont::Bold));
        if (!s.schoolName.isEmpty())
            names->addWidget(seftaTextLabel(s.schoolName, row, SeftaTextSize::small, QFont::Normal, grey));
        line->addLayout(names, 1);
        QLabel *status = seftaTextLabel(received ? QStringLiteral("مستلمة") : QStringLiteral("بانتظار التسليم"), row, SeftaTextSize::small, QFont::DemiBold,
                                        SeftaTheme::css(received ? SeftaTheme::success() : SeftaTheme::warning()));
        status->setObjectName(QStringLiteral("status"));
        line->addWidget(status, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    if (!request.note.isEmpty())
        column->addWidget(seftaTextLabel(QStringLiteral("ملاحظة اللجنة: ") + request.note, card, SeftaTextSize::body, QFont::Normal, grey));
    return card;
}

#include "moc_teacher_question_requests_page.cpp"
