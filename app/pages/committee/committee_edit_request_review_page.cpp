/*
 * Shows one teacher's request to open a monthly plan and lets the committee approve or reject it.
 * The constructor starts load() through the state view; load() reads the document into m_request
 * and calls show(), which builds the card and, while the status is pending, the two buttons. Both
 * buttons lead to review(), which asks for a note on rejection, sends the decision through
 * ExamCommitteeService and then leaves the page. m_busy keeps a second decision from being sent
 * while one is under way. load() and review() hold a QPointer to the page, because it can be
 * destroyed while they are suspended.
 */
#include "pages/committee/committee_edit_request_review_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/student_page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kEditRequests = QStringLiteral("exam_monthly_plan_edit_requests");

// A field whose text is blank after trimming counts as missing: "  Math " gives "Math", while "
// " gives the fallback.
QString fieldOr(const QJsonObject &r, const char *key, const QString &fallback)
{
    const QString t = json::text(r.value(QLatin1String(key))).trimmed();
    return t.isEmpty() ? fallback : t;
}

// One "label: value" row under the card's divider.
QWidget *infoLine(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    QLabel *name = seftaTextLabel(label, row, SeftaTextSize::body, QFont::DemiBold);
    SeftaLook::ink(name, SeftaTheme::colorScheme().onSurfaceVariant);
    name->setWordWrap(false);
    line->addWidget(name, 0, Qt::AlignTop);
    QLabel *text = seftaTextLabel(value, row, SeftaTextSize::body, QFont::Bold);
    seftaFitLongText(text);
    // The value takes all the width the label leaves; the label stays at the top, level with the
    // first line of a value that wraps.
    line->addWidget(text, 1);
    return row;
}

// The note of a rejection, asked in a dialog: none when it is closed without "تأكيد الرفض".
QCoro::Task<std::optional<QString>> askRejectionNote(QWidget *page)
{
    auto *card = new SeftaDialogCard(QStringLiteral("رفض طلب فتح الخطة"));
    card->setObjectName(QStringLiteral("RejectEditRequestDialog"));
    auto *note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("note"));
    note->setPlaceholderText(QStringLiteral("ملاحظة الرفض (اختياري)"));
    StudentPageParts::setMultiLineHeight(note, 3);
    card->body()->addWidget(note);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("تأكيد الرفض"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    modal->setDismissOnOutsideTap(true);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // An empty note is still passed to done(), so confirming without typing yields a valid
    // QVariant, unlike the cancel button's done() without a value.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, note] { modal->done(note->toPlainText().trimmed()); });
    SeftaModal::open(page, modal);
    const QVariant answer = co_await modal->waitForResult();
    // Validity, not emptiness, tells the two outcomes apart: nullopt stops the rejection, while an
    // empty string goes on as a rejection without a note.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

} // namespace

CommitteeMonthlyEditRequestReviewPage::CommitteeMonthlyEditRequestReviewPage(QString editRequestId, QWidget *parent)
    : QWidget(parent), m_id(editRequestId.trimmed())
{
    setObjectName(QStringLiteral("CommitteeMonthlyEditRequestReviewPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    // Fills m_state and m_column, so it has to run before the load below, which ends in one of
    // them.
    seftaCentredStateContent(frame, this, &m_state, &m_column, QMargins(16, 12, 16, 24), 12);
    QPointer<CommitteeMonthlyEditRequestReviewPage> self(this);
    // The task captures a QPointer rather than this, so a page destroyed before the task starts is
    // not touched.
    m_state->load([self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

// A status other than the two decided ones is returned unchanged, so its raw text appears on the
// chip.
QString CommitteeMonthlyEditRequestReviewPage::statusChip(const QString &status)
{
    if (status == QLatin1String("approved"))
        return QStringLiteral("تمت الموافقة");
    if (status == QLatin1String("rejected"))
        return QStringLiteral("مرفوض");
    return status;
}

// The one read of the request; a request that is not there (or not this committee's to read) is the missing text.
QCoro::Task<> CommitteeMonthlyEditRequestReviewPage::load()
{
    QPointer<CommitteeMonthlyEditRequestReviewPage> self(this);
    std::optional<QJsonObject> read;
    // An empty id or one containing a slash is not looked up; read stays empty and the page ends
    // in the same missing text as for a document that does not exist.
    if (!m_id.isEmpty() && !m_id.contains(QLatin1Char('/'))) {
        const QString id = m_id;
        // An exception from the read is not caught here: it passes to the task given to
        // m_state->load(), with m_loaded unset and loaded() not emitted.
        read = co_await SeftaDocumentStore::get(kEditRequests, id);
    }
    if (!self)
        co_return;
    // Set for a missing request as well as a found one; both branches also emit loaded(), after
    // the state view has been switched.
    m_loaded = true;
    if (!read) {
        m_state->showEmpty(missingText);
        emit loaded();
        co_return;
    }
    m_request = *read;
    // Adds the id to the kept copy under "_documentId", replacing a field of that name if the
    // document has one.
    m_request.insert(QStringLiteral("_documentId"), m_id);
    show();
    emit loaded();
}

// Builds the content from m_request; within this class the name hides QWidget::show(), so the
// plain call in load() comes here. It appends to m_column and clears nothing, so it must run once
// per page, after m_request is set.
void CommitteeMonthlyEditRequestReviewPage::show()
{
    const QJsonObject &r = m_request;
    const QString status = json::text(r.value(QStringLiteral("status"))).trimmed();
    const SeftaStatusColors green = SeftaTheme::status(SeftaStatus::Success);
    const SeftaStatusColors red = SeftaTheme::status(SeftaStatus::Danger);

    QVBoxLayout *col = nullptr;
    QWidget *card = seftaCard(this, &col, QStringLiteral("editRequestCard"));
    auto *head = new QHBoxLayout;
    head->addWidget(new SeftaIconBadge(SeftaIcon::LockOpen, green.color, 40, card), 0, Qt::AlignTop);
    QLabel *teacher = seftaTextLabel(fieldOr(r, "teacherName", QStringLiteral("مدرس")), card, SeftaTextSize::title, QFont::Black);
    teacher->setObjectName(QStringLiteral("teacherName"));
    seftaFitLongText(teacher);
    head->addWidget(teacher, 1);
    // The chip and the buttons exclude each other: a pending request gets the buttons further
    // down, any other status gets the chip. An unknown status is drawn in the Info tone.
    if (status != QLatin1String("pending")) {
        QLabel *chip = seftaTextLabel(statusChip(status), card, SeftaTextSize::small, QFont::Bold);
        chip->setObjectName(QStringLiteral("statusChip"));
        chip->setWordWrap(false);
        const SeftaStatusColors tone = status == QLatin1String("approved") ? green
            : status == QLatin1String("rejected")                        ? red
                                                                         : SeftaTheme::status(SeftaStatus::Info);
        SeftaLook::set(chip, SeftaBox().ground(tone.container).ink(tone.onContainer).radius(SeftaRadius::chip).padding(3, 10));
        head->addWidget(chip, 0, Qt::AlignTop);
    }
    col->addLayout(head);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    col->addWidget(infoLine(QStringLiteral("المدرسة"), fieldOr(r, "schoolName", QStringLiteral("-")), card));
    col->addWidget(infoLine(QStringLiteral("المادة"), fieldOr(r, "subjectName", QStringLiteral("-")), card));
    col->addWidget(infoLine(QStringLiteral("الصف / الشعبة"),
                            fieldOr(r, "gradeName", QStringLiteral("-")) + QStringLiteral(" / ") + fieldOr(r, "sectionName", QStringLiteral("-")),
                            card));
    auto *reasonBox = new QWidget(card);
    reasonBox->setObjectName(QStringLiteral("reasonBox"));
    auto *reasonCol = new QVBoxLayout(reasonBox);
    reasonCol->setContentsMargins(12, 10, 12, 10);
    reasonCol->addWidget(seftaTextLabel(QStringLiteral("سبب طلب فتح الخطة"), reasonBox, SeftaTextSize::body, QFont::Bold));
    QLabel *reason = seftaTextLabel(fieldOr(r, "reason", QStringLiteral("لم يذكر المدرس سبباً")), reasonBox, SeftaTextSize::text);
    reason->setObjectName(QStringLiteral("reason"));
    seftaFitLongText(reason, 2000);
    reasonCol->addWidget(reason);
    // The object name in the selector limits the ground to the box itself; a bare QWidget rule
    // would also match the labels inside, since QLabel is a QWidget.
    SeftaLook::set(reasonBox, SeftaSheet()
                                  .rule(QStringLiteral("QWidget#reasonBox"), SeftaBox().ground(green.container).radius(SeftaRadius::chip))
                                  .rule(QStringLiteral("QLabel"), SeftaBox().ink(green.onContainer).clear()));
    col->addWidget(reasonBox);
    m_column->addWidget(card);

    // m_reject and m_approve are created just here, so for a request already decided review()
    // finds no m_approve and returns at once.
    if (status == QLatin1String("pending")) {
        auto *buttons = new QHBoxLayout;
        m_reject = new QPushButton(QStringLiteral("رفض"), this);
        m_reject->setObjectName(QStringLiteral("reject"));
        m_reject->setProperty("seftaVariant", QStringLiteral("outlined"));
        m_reject->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Close, 18, red.color)));
        SeftaLook::ink(m_reject, red.color);
        m_approve = new QPushButton(QStringLiteral("موافقة وفتح الخطة"), this);
        m_approve->setObjectName(QStringLiteral("approve"));
        m_approve->setProperty("seftaVariant", QStringLiteral("filled"));
        m_approve->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Check, 18, green.onColor)));
        SeftaLook::set(m_approve, SeftaSheet().rule(QStringLiteral("QPushButton"), SeftaBox().ground(green.color).ink(green.onColor)
                                                                                     .radius(SeftaRadius::control).padding(8, 14)));
        // Equal stretch gives both buttons the same width; under the page's right-to-left
        // direction the first one added, the rejection, stands on the right.
        for (QPushButton *b : {m_reject, m_approve}) {
            b->setMinimumHeight(44);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            buttons->addWidget(b, 1);
        }
        // The click only starts a task; review() runs as a coroutine in it, so the event loop goes
        // on while the dialog or the service is awaited.
        connect(m_reject, &QPushButton::clicked, this, [this] {
            SeftaPageTask::run(this, nullptr, [self = QPointer<CommitteeMonthlyEditRequestReviewPage>(this)]() -> QCoro::Task<> {
                if (self)
                    co_await self->review(false);
            });
        });
        connect(m_approve, &QPushButton::clicked, this, [this] {
            SeftaPageTask::run(this, nullptr, [self = QPointer<CommitteeMonthlyEditRequestReviewPage>(this)]() -> QCoro::Task<> {
                if (self)
                    co_await self->review(true);
            });
        });
        m_column->addLayout(buttons);
    }
    // Takes up the spare height so that the card and the buttons stay at the top.
    m_column->addStretch(1);
    m_state->showContent();
}

// Sets the flag that review() tests and disables the buttons to match.
void CommitteeMonthlyEditRequestReviewPage::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton *b : {m_reject, m_approve})
        if (b)
            b->setEnabled(!busy);
}

// Sends one decision. Approval goes straight to the service with an empty note; rejection first
// waits for the dialog, and closing it without confirming leaves the request and the buttons as
// they were.
QCoro::Task<> CommitteeMonthlyEditRequestReviewPage::review(bool approved)
{
    if (m_busy || !m_approve)
        co_return;
    QPointer<CommitteeMonthlyEditRequestReviewPage> self(this);
    QString note;
    if (!approved) {
        const std::optional<QString> asked = co_await askRejectionNote(this);
        if (!self || !asked)
            co_return;
        note = *asked;
    }
    // Tested again because m_busy is not set while the dialog is open, so another decision may
    // have started in the meantime.
    if (m_busy)
        co_return;
    setBusy(true);
    // The copy lives in the coroutine's frame and so outlasts the page if that is destroyed during
    // the call.
    const QString id = m_id;
    QString failure;
    try {
        co_await ExamCommitteeService::reviewMonthlyPlanEditRequest(approved, id, note);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // A null string means that nothing was thrown; an error message that is empty but not null
    // still counts as a failure. The buttons are enabled again so that the decision can be
    // retried.
    if (!failure.isNull()) {
        setBusy(false);
        SeftaMessageBar::show(this, QStringLiteral("تعذر معالجة الطلب: ") + failure);
        co_return;
    }
    const QString done = approved ? QStringLiteral("تمت الموافقة على فتح الخطة لمرة واحدة") : QStringLiteral("تم رفض طلب فتح الخطة");
    SeftaAppNavigator *navigator = SeftaAppNavigator::of(this);
    // Pops only while this page is on top, so that another page opened over it is not closed
    // instead. The message then goes to the page beneath, since this one is leaving.
    if (navigator && navigator->currentPage() == this && navigator->pop(true)) {
        if (QWidget *beneath = navigator->currentPage())
            SeftaMessageBar::show(beneath, done);
        co_return;
    }
    // Reached when the page was not popped. m_busy stays true and the buttons stay disabled, so
    // the decided request cannot be sent again from here.
    SeftaMessageBar::show(this, done);
}

#include "moc_committee_edit_request_review_page.cpp"
