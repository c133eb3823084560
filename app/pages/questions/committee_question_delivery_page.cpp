/*
 * Shows the committee's question delivery requests as cards and lets it create, open and delete
 * them. The constructor subscribes to the current user's requests; each batch of rows is sorted
 * and passed to showRequests, which has requestCard build the cards. Creating and deleting only
 * call the service and tell the outcome: neither redraws the list, which follows from the live
 * rows. Both are coroutines that wait on dialogs and on the service, so they hold a QPointer to
 * the page and check it after each wait. The request dialog hands its input over in a shared
 * NewRequest, which counts only when the dialog ends with true.
 */
#include "pages/questions/committee_question_delivery_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "pages/questions/question_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/question_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScrollArea>

#include <algorithm>
#include <memory>

namespace {

using S = ExamCommitteeService;

// The teacher's subjects in one school, each once, for the request dialog.
QString subjectsText(const QJsonObject &teacher, const QString &schoolId)
{
    QStringList names;
    for (const QJsonObject &a : S::assignmentsForTeacher(teacher, {schoolId})) {
        QString name = json::text(a.value(QStringLiteral("subject"))).trimmed();
        // The name comes from subject, then from subjectName, and last from a generic word, so an
        // assignment without a name still shows up.
        if (name.isEmpty())
            name = json::text(a.value(QStringLiteral("subjectName"))).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("مادة");
        // Repeats are dropped after the fallback, so several nameless assignments also shrink to
        // one entry: names A, empty, A, empty give A and the generic word once.
        if (!names.contains(name))
            names << name;
    }
    // A teacher without assignments in this school gets a fixed text instead of a blank row.
    return names.isEmpty() ? QStringLiteral("لا توجد مواد") : names.join(QStringLiteral("، "));
}

// What the dialog collects. The dialog's handlers and the waiting coroutine share one instance;
// chosen follows every change of the selection, while year and note are written only when the send
// button is pressed.
struct NewRequest
{
    // Teacher ids, in the form SeftaPlanParts::teacherId gives them; newRequest turns them back
    // into teacher records.
    QStringList chosen;
    // Trimmed, and possibly empty: the dialog does not check it, newRequest does.
    QString year;
    // The text as typed, untrimmed; empty when no message was written.
    QString note;
};

// The request dialog: the school's teachers (nobody chosen at first) with their subjects there, the academic year and
// an optional message. "إرسال" stays disabled while no teacher is chosen.
SeftaModal *openRequestDialog(QWidget *context, const QList<QJsonObject> &teachers, const QString &schoolId, const QString &schoolName,
                              const QString &year, std::shared_ptr<NewRequest> state)
{
    auto *card = new SeftaDialogCard(QStringLiteral("طلب تسليم الأسئلة - ") + schoolName);
    card->setObjectName(QStringLiteral("QuestionRequestDialog"));
    // The row callback keeps schoolId by reference. It refers to askRequest's own parameter, which
    // stays alive in the coroutine frame while the dialog is open; a caller passing a temporary
    // would break that.
    const SeftaPlanParts::TeacherChecklist checklist =
        SeftaPlanParts::teacherChecklist(card->body(), teachers, 310, [&schoolId](const QJsonObject &t, QWidget *listBox) {
            QLabel *subjects = seftaTextLabel(subjectsText(t, schoolId), listBox, SeftaTextSize::small, QFont::Normal,
                                              SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
            subjects->setContentsMargins(26, 0, 0, 6);
            return subjects;
        });
    // font() gives a read-only reference, so bold is set on a copy that keeps the heading's family
    // and size.
    QFont bold = checklist.heading->font();
    bold.setBold(true);
    checklist.heading->setFont(bold);
    checklist.scroll->setObjectName(QStringLiteral("teacherList"));
    checklist.scroll->setFrameShape(QFrame::StyledPanel);
    auto *yearField = new SeftaTextField(QStringLiteral("السنة الدراسية"));
    yearField->setObjectName(QStringLiteral("academicYear"));
    yearField->input()->setPlaceholderText(QStringLiteral("مثال: 2026-2027"));
    yearField->input()->addAction(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, SeftaTheme::info())), QLineEdit::LeadingPosition);
    yearField->setText(year);
    card->body()->addWidget(yearField);
    card->body()->addWidget(seftaTextLabel(QStringLiteral("رسالة إضافية (اختياري)"), card, SeftaTextSize::body));
    auto *note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("note"));
    // The message box is sized in text lines, so it grows with the font: a line spacing of 20
    // gives a height between 20 * 2 + 14 = 54 and 20 * 4 + 14 = 94.
    const int line = note->fontMetrics().lineSpacing();
    note->setMinimumHeight(line * 2 + 14);
    note->setMaximumHeight(line * 4 + 14);
    card->body()->addWidget(note);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *send = card->addButton(QStringLiteral("إرسال"), QStringLiteral("filled"));
    send->setObjectName(QStringLiteral("send"));
    send->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::NotificationAdd, 18, SeftaTheme::colorScheme().onPrimary)));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(620);
    // A stray click beside the card must not throw away a half-filled request; the dialog's own
    // buttons end it.
    modal->setDismissOnOutsideTap(false);
    // The lambdas copy the shared pointer, so the state lives as long as any handler that may
    // still write to it. This callback is also the one place in this function that sets whether
    // the send button is enabled.
    checklist.follow(modal, [=](const QStringList &chosen) {
        state->chosen = chosen;
        send->setEnabled(!chosen.isEmpty());
    });
    // Reads the fields at the moment it is called, not when it is created. It copies the widget
    // pointers, since the handlers run after this function has returned.
    auto keep = [=] {
        state->year = yearField->text().trimmed();
        state->note = note->toPlainText();
    };
    QObject::connect(cancel, &QPushButton::clicked, modal, [=] {
        cancel->setFocus();
        modal->done(false);
    });
    QObject::connect(send, &QPushButton::clicked, modal, [=] {
        // A click does not give a button the focus on every platform, so the focus is moved by
        // hand before the fields are read and the dialog closes.
        send->setFocus();
        // The fields must be stored before done: the coroutine waiting for the result copies the
        // state once the dialog has ended.
        keep();
        modal->done(true);
    });
    return SeftaModal::open(context, modal);
}

// Opens the dialog and waits for its end, giving the collected input or nullopt when it was not
// sent. The parameters are taken by value because they must survive the suspension, whatever
// happens to the caller's objects meanwhile.
QCoro::Task<std::optional<NewRequest>> askRequest(QWidget *context, QList<QJsonObject> teachers, QString schoolId, QString schoolName,
                                                  QString year)
{
    auto state = std::make_shared<NewRequest>();
    SeftaModal *modal = openRequestDialog(context, teachers, schoolId, schoolName, year, state);
    const QVariant answer = co_await modal->waitForResult();
    // An invalid QVariant converts to false, so a dialog that ends without any answer counts as
    // cancelled, just like done(false).
    if (!answer.toBool())
        co_return std::nullopt;
    co_return *state;
}

} // namespace

CommitteeQuestionDeliveryPage::CommitteeQuestionDeliveryPage(QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("CommitteeQuestionDeliveryPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    // Fills m_state and m_list through the pointers passed in. It must run before the subscription
    // below, which needs m_state and whose rows are drawn into m_list.
    m_newButton = SeftaPlanParts::requestListBody(frame, this, &m_state, &m_list, QStringLiteral("طلب تسليم"),
                                                  [this]() -> QCoro::Task<> { co_await newRequest(); });
    // The query is passed as a function, so the current user's id is read when the query is made
    // and not captured here. The subscription is stored in a member so that it lasts beyond the
    // constructor.
    m_subscription = seftaFollowLive(
        m_state, this, [] { return S::committeeQuestionRequests(SeftaDocumentStore::currentUserId()); },
        [this](const QList<QJsonObject> &rows) { showRequests(sortedRequests(rows)); }, QStringLiteral("تعذر تحميل طلبات الأسئلة: "));
}

QString CommitteeQuestionDeliveryPage::defaultAcademicYear(QDate today)
{
    // The month alone decides: 15 January 2027 has month 1, so the start is 2027 - 1 = 2026 and
    // the result "2026-2027". The date must be valid, as nothing here checks it.
    const int start = today.month() >= 9 ? today.year() : today.year() - 1;
    return QString::number(start) + QLatin1Char('-') + QString::number(start + 1);
}

QList<QJsonObject> CommitteeQuestionDeliveryPage::sortedRequests(QList<QJsonObject> requests)
{
    // Midnight in local time, so the value is usually not zero: at UTC+3 it is -10800000. Requests
    // without a readable date share it and therefore end up below all those dated later.
    const qint64 epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    auto time = [epoch](const QJsonObject &r) {
        const auto d = S::dateOf(r.value(QStringLiteral("createdAt")));
        return d ? d->toMSecsSinceEpoch() : epoch;
    };
    // The strict comparison puts larger times first. The sort is stable, so requests with equal
    // times, including those without a date, keep the order they arrived in instead of trading
    // places.
    std::stable_sort(requests.begin(), requests.end(), [&](const QJsonObject &a, const QJsonObject &b) { return time(a) > time(b); });
    return requests;
}

QString CommitteeQuestionDeliveryPage::cardTitle(const QJsonObject &request)
{
    const qsizetype items = S::questionItemsFromRequest(request).size();
    // Without stored question items there is no total to measure against, so the title stays
    // general. With 5 items and 2 recorded keys it ends in "2 / 5".
    if (items == 0)
        return QStringLiteral("طلب تسليم أسئلة");
    const qsizetype delivered = request.value(QStringLiteral("deliveredQuestionKeys")).toArray().size();
    return QStringLiteral("المواد المستلمة ") + QString::number(delivered) + QStringLiteral(" / ") + QString::number(items);
}

QString CommitteeQuestionDeliveryPage::cardSubtitle(const QJsonObject &request)
{
    // School and year each bring their own line break and are left out when empty, while the last
    // line is always there: the note, or else the hint to tap. The text thus has one to three
    // lines and never ends in a line break of its own making.
    QString out;
    const QString school = json::text(request.value(QStringLiteral("schoolName"))).trimmed();
    if (!school.isEmpty())
        out += school + QLatin1Char('\n');
    const QString year = json::text(request.value(QStringLiteral("academicYear"))).trimmed();
    if (!year.isEmpty())
        out += QStringLiteral("السنة الدراسية: ") + year + QLatin1Char('\n');
    const QString note = json::text(request.value(QStringLiteral("note"))).trimmed();
    return out + (note.isEmpty() ? QStringLiteral("اضغط لمتابعة كل مدرس ومادة") : note);
}

void CommitteeQuestionDeliveryPage::tell(const QString &text)
{
    SeftaQuestionParts::notice(this, text);
}

void CommitteeQuestionDeliveryPage::showRequests(const QList<QJsonObject> &requests)
{
    // The card builder is passed as a callback; emptyText goes along for a list without requests.
    SeftaPlanParts::showRequests(m_state, m_list, this, requests, emptyText, [this](const QJsonObject &r) { return requestCard(r); });
}

QWidget *CommitteeQuestionDeliveryPage::requestCard(const QJsonObject &request)
{
    QVBoxLayout *col = nullptr;
    QWidget *card = seftaCard(nullptr, &col, QStringLiteral("request_") + json::text(request.value(QStringLiteral("_documentId"))));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel *icon = SeftaQuestionParts::badge(QString(), SeftaTheme::colorScheme().primaryContainer, 44, card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Checklist, 24, SeftaTheme::colorScheme().onPrimaryContainer));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *head = seftaTextLabel(cardTitle(request), card, SeftaTextSize::title, QFont::Bold);
    head->setObjectName(QStringLiteral("requestTitle"));
    texts->addWidget(head);
    // The year is isolated left to right, so "2026-2027" does not read backwards in the right-to-left line.
    QString subtitle = cardSubtitle(request);
    // Trimmed exactly as in cardSubtitle, because the replacement below searches for the label
    // followed by this very text. If the label or the trimming changes in one place only, nothing
    // is found and the year stays without its direction marks.
    const QString year = json::text(request.value(QStringLiteral("academicYear"))).trimmed();
    if (!year.isEmpty())
        subtitle.replace(QStringLiteral("السنة الدراسية: ") + year,
                         QStringLiteral("السنة الدراسية: ") + SeftaQuestionParts::leftToRight(year));
    texts->addWidget(seftaTextLabel(subtitle, card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant)));
    row->addLayout(texts, 1);
    auto *chevron = new QLabel(card);
    chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    QMenu *menu = nullptr;
    QToolButton *menuButton = SeftaPlanParts::requestMenuButton(card, &menu);
    QAction *del = menu->addAction(QIcon(SeftaIcons::pixmap(SeftaIcon::Delete, 16, SeftaTheme::danger())),
                                   QStringLiteral("حذف الطلب القديم"));
    del->setObjectName(QStringLiteral("deleteRequest"));
    row->addWidget(menuButton, 0, Qt::AlignTop);
    col->addLayout(row);
    // The request is copied into the handler, as the row it came from is gone by the time of the
    // click. The deletion runs as a task of the page and not of the card, since live rows may
    // redraw the list while the confirmation is still open.
    QObject::connect(del, &QAction::triggered, this, [this, request] {
        SeftaPageTask::run(this, nullptr, [this, request]() -> QCoro::Task<> { co_await deleteOldRequest(request); });
    });
    // The whole request is handed over, not just its id: the details page falls back on this data
    // when the live query returns no row.
    SeftaQuestionParts::onTap(card, [this, request] { SeftaRoutes::open(this, SeftaQuestionRoutes::requestDetails, {request}); });
    return card;
}

QCoro::Task<> CommitteeQuestionDeliveryPage::newRequest()
{
    // The page can be destroyed while the coroutine is suspended. The guard then turns null, and
    // no member may be touched after a co_await without checking it first.
    QPointer<CommitteeQuestionDeliveryPage> guard(this);
    const std::optional<SeftaPlanParts::CommitteeRequestTarget> target = co_await SeftaPlanParts::chooseRequestTarget(
        this, m_profile, QStringLiteral("لا يوجد مدرسون ضمن هذه المدرسة"), [this](const QString &text) { tell(text); });
    // Without a target the flow ends quietly here, because chooseRequestTarget was given tell for
    // its own messages.
    if (!guard || !target)
        co_return;
    const CommitteeSchoolOption school{target->schoolId, target->schoolName};
    const QString schoolName = target->schoolName;
    const QList<QJsonObject> teachers = target->teachers;
    const QString year = defaultAcademicYear(QDate::currentDate());
    const std::optional<NewRequest> answer = co_await askRequest(this, teachers, school.id, schoolName, year);
    if (!guard || !answer)
        co_return;
    // The dialog has already closed at this point, so a missing year ends the attempt and the next
    // one starts with a fresh dialog. A year of spaces only was trimmed to empty and is caught
    // here too.
    if (answer->year.isEmpty()) {
        tell(QStringLiteral("اكتب السنة الدراسية"));
        co_return;
    }
    // The dialog returns ids, but the service takes whole teacher records. Filtering the original
    // list keeps its order and drops any id that is not in it.
    QList<QJsonObject> chosen;
    for (const QJsonObject &t : teachers)
        if (answer->chosen.contains(SeftaPlanParts::teacherId(t)))
            chosen << t;
    try {
        co_await S::sendQuestionDeliveryRequest(answer->year, m_profile, answer->note, school.id, schoolName, chosen);
    } catch (...) {
        // The page may have gone while the request was being sent, so even the error is told only
        // if it still exists.
        if (guard)
            tell(QStringLiteral("تعذر الإرسال: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (guard)
        tell(QStringLiteral("تم إرسال طلب تسليم الأسئلة إلى ") + QString::number(chosen.size()) + QStringLiteral(" مدرس"));
}

// Asks for confirmation, then deletes the request and tells the result. The request is taken by
// value so that its id is still there after the dialog has been answered.
QCoro::Task<> CommitteeQuestionDeliveryPage::deleteOldRequest(QJsonObject request)
{
    QPointer<CommitteeQuestionDeliveryPage> guard(this);
    const QString school = json::text(request.value(QStringLiteral("schoolName"))).trimmed();
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف طلب الأسئلة القديم");
    // The school is named only if the request has one; otherwise the phrase is skipped as a whole
    // and the sentence still reads correctly.
    spec.message = QStringLiteral("سيتم حذف طلب تسليم الأسئلة") + (school.isEmpty() ? QString() : QStringLiteral(" الخاص بـ ") + school)
                 + QStringLiteral(" وسجل الاستلام المرتبط به. هل تريد المتابعة؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.objectName = QStringLiteral("deleteRequestDialog");
    spec.destructive = true;
    spec.confirmIcon = SeftaIcon::Delete;
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // The guard comes first, since the page may have been closed under the dialog; a refusal ends
    // without a message.
    if (!guard || !yes)
        co_return;
    try {
        co_await S::deleteQuestionDeliveryRequest(json::text(request.value(QStringLiteral("_documentId"))));
    } catch (...) {
        if (guard)
            tell(QStringLiteral("تعذر حذف الطلب: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // The card is not removed here; it leaves the list when the live query delivers the remaining
    // rows.
    if (guard)
        tell(QStringLiteral("تم حذف طلب الأسئلة القديم"));
}

#include "moc_committee_question_delivery_page.cpp"
