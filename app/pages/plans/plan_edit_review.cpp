#include "pages/plans/plan_edit_review.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/committee_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString orElse(const QJsonValue &v, const QString &fallback)
{
    const QString t = json::text(v).trimmed();
    return t.isEmpty() ? fallback : t;
}

} // namespace

namespace {

SeftaModal *openReviewDialog(QWidget *page, const QJsonObject &editRequest)
{
    auto *card = new SeftaDialogCard(QStringLiteral("طلب فتح الخطة الشهرية"));
    card->setObjectName(QStringLiteral("EditReviewDialog"));
    QLabel *who = card->addText(orElse(editRequest.value(QStringLiteral("teacherName")), QStringLiteral("مدرس")) + QStringLiteral(" • ")
                                + orElse(editRequest.value(QStringLiteral("subjectName")), QStringLiteral("مادة")));
    who->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Black));
    QLabel *reason = card->addText(QStringLiteral("سبب طلب فتح الخطة: ") + orElse(editRequest.value(QStringLiteral("reason")), QStringLiteral("غير مذكور")));
    reason->setObjectName(QStringLiteral("reason"));
    const SeftaStatusColors green = SeftaTheme::status(SeftaStatus::Success);
    SeftaLook::set(reason, SeftaBox().ground(green.container).ink(green.onContainer).radius(SeftaRadius::chip)
            .padding(8));
    auto *note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("note"));
    note->setPlaceholderText(QStringLiteral("ملاحظة للمدرس (اختياري)"));
    note->setMaximumHeight(130);
    card->body()->addWidget(note);
    QPushButton *reject = card->addButton(QStringLiteral("رفض"), QStringLiteral("outlined"));
    reject->setObjectName(QStringLiteral("reject"));
    reject->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Close, 18, SeftaTheme::danger())));
    QPushButton *approve = card->addButton(QStringLiteral("موافقة"), QStringLiteral("filled"));
    approve->setObjectName(QStringLiteral("approve"));
    approve->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Check, 18, QColor::fromRgba(SeftaTone::white))));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(reject, &QPushButton::clicked, modal, [modal, note] {
        modal->done(QVariantMap{{QStringLiteral("approved"), false}, {QStringLiteral("note"), note->toPlainText()}});
    });
    QObject::connect(approve, &QPushButton::clicked, modal, [modal, note] {
        modal->done(QVariantMap{{QStringLiteral("approved"), true}, {QStringLiteral("note"), note->toPlainText()}});
    });
    return SeftaModal::open(page, modal);
}

} // namespace

QCoro::Task<bool> SeftaPlanParts::reviewEditRequest(QWidget *page, QJsonObject editRequest)
{
    QPointer<QWidget> guard(page);
    SeftaModal *modal = openReviewDialog(page, editRequest);
    const QVariant answer = co_await modal->waitForResult();
    if (!guard || !answer.isValid())
        co_return false;
    const bool approved = answer.toMap().value(QStringLiteral("approved")).toBool();
    const QString noteText = answer.toMap().value(QStringLiteral("note")).toString();
    try {
        co_await ExamCommitteeService::reviewMonthlyPlanEditRequest(approved, json::text(editRequest.value(QStringLiteral("_documentId"))),
                                                                    noteText);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(guard, QStringLiteral("تعذر معالجة طلب فتح الخطة: ") + seftaErrorMessage(std::current_exception()));
        co_return false;
    }
    if (guard)
        SeftaMessageBar::show(guard, approved ? QStringLiteral("تمت الموافقة، يستطيع المدرس فتح الخطة لمرة واحدة")
                                              : QStringLiteral("تم رفض طلب فتح الخطة"));
    co_return true;
}

CommitteeMonthlyEditRequestsInboxPage::CommitteeMonthlyEditRequestsInboxPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommitteeMonthlyEditRequestsInboxPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    auto *box = new QWidget;
    m_list = new QVBoxLayout(box);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_column->addWidget(box);
    m_column->addStretch();
    m_state->showLoading();
    m_subscription = ExamCommitteeService::committeeEditRequests(SeftaDocumentStore::currentUserId())
                         .listen(this, [this](const QList<QJsonObject> &rows) { show(pendingNewestFirst(rows)); },
                                 [this](const std::exception_ptr &e) { m_state->showError(seftaErrorMessage(e)); });
}

QList<QJsonObject> CommitteeMonthlyEditRequestsInboxPage::pendingNewestFirst(const QList<QJsonObject> &requests)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : requests)
        if (json::text(r.value(QStringLiteral("status"))) == QLatin1String("pending"))
            out << r;
    auto time = [](const QJsonObject &r) {
        const auto d = ExamCommitteeService::dateOf(r.value(QStringLiteral("createdAt")));
        return d ? d->toMSecsSinceEpoch() : 0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const QJsonObject &a, const QJsonObject &b) { return time(a) > time(b); });
    return out;
}

void CommitteeMonthlyEditRequestsInboxPage::show(const QList<QJsonObject> &pending)
{
    seftaClearLayout(m_list);
    m_state->showContent();
    if (pending.isEmpty()) {
        QLabel *empty = seftaTextLabel(emptyText, this, SeftaTextSize::title);
        empty->setObjectName(QStringLiteral("emptyInbox"));
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
        return;
    }
    const SeftaStatusColors orange = SeftaTheme::status(SeftaStatus::Warning);
    for (const QJsonObject &r : pending) {
        QVBoxLayout *col = nullptr;
        QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("edit_") + json::text(r.value(QStringLiteral("_documentId"))));
        SeftaPlanParts::line(col, orElse(r.value(QStringLiteral("teacherName")), QStringLiteral("مدرس")), SeftaTextSize::title, true);
        QStringList sub;
        for (const char *key : {"schoolName", "subjectName"})
            if (!json::text(r.value(QLatin1String(key))).trimmed().isEmpty())
                sub << json::text(r.value(QLatin1String(key))).trimmed();
        if (!sub.isEmpty())
            SeftaPlanParts::line(col, sub.join(QStringLiteral(" • ")), SeftaTextSize::body, false, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        QLabel *reason = SeftaPlanParts::line(col, QStringLiteral("سبب طلب فتح الخطة: ") + orElse(r.value(QStringLiteral("reason")), QStringLiteral("غير مذكور")));
        SeftaLook::set(reason, SeftaBox().ground(orange.container).ink(orange.onContainer).radius(SeftaRadius::chip)
                .padding(8));
        auto *open = new QPushButton(QStringLiteral("مراجعة الطلب"), card);
        open->setObjectName(QStringLiteral("review"));
        col->addWidget(open, 0, Qt::AlignLeading);
        const QString id = json::text(r.value(QStringLiteral("_documentId")));
        QObject::connect(open, &QPushButton::clicked, this,
                         [this, id] { SeftaRoutes::open(this, SeftaCommitteeRoutes::monthlyEditRequestReview, {id}); });
        m_list->addWidget(card);
    }
}

#include "moc_plan_edit_review.cpp"
