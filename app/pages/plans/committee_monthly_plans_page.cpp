#include "pages/plans/committee_monthly_plans_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "pages/plans/school_plan_files_panel.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/plans_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// A card that opens something when tapped outside its buttons.
class TapCard : public QWidget
{
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

struct NewRequest
{
    QDate start, end;
    QStringList chosen;
    QString note;
};

QString periodText(QDate start, QDate end)
{
    return ExamCommitteeService::shortDate(SeftaPlanParts::dayStart(start)) + QStringLiteral(" - ")
         + ExamCommitteeService::shortDate(SeftaPlanParts::dayStart(end));
}

// Picks a period into the dialog's state and shows it on its button.
QCoro::Task<> pickInto(QPointer<QPushButton> button, std::shared_ptr<NewRequest> s, QWidget *ctx, QDate first, QDate last,
                       std::function<void()> done)
{
    const auto picked = co_await SeftaPlanParts::pickPeriod(ctx, s->start, s->end, first, last);
    if (!button || !picked)
        co_return;
    s->start = picked->first;
    s->end = picked->second;
    button->setText(periodText(s->start, s->end));
    if (done)
        done();
}

// The new-request dialog: the period, the teachers (nobody chosen at first) and a note. The dialog stays until the
// period and at least one teacher are chosen.
SeftaModal *openNewRequestDialog(QWidget *context, const QList<QJsonObject> &teachers, const QString &schoolName,
                                 std::shared_ptr<NewRequest> state)
{
    auto *card = new SeftaDialogCard(QStringLiteral("إرسال طلب خطة شهرية - ") + schoolName);
    card->setObjectName(QStringLiteral("MonthlyRequestDialog"));
    auto *period = new QPushButton(QStringLiteral("حدد فترة الخطة"));
    period->setObjectName(QStringLiteral("period"));
    period->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, SeftaTheme::info())));
    card->body()->addWidget(period);
    const SeftaPlanParts::TeacherChecklist checklist = SeftaPlanParts::teacherChecklist(card->body(), teachers, 290);
    auto *note = new QPlainTextEdit;
    note->setObjectName(QStringLiteral("note"));
    note->setPlaceholderText(QStringLiteral("ملاحظة للمدرسين (اختياري)"));
    note->setMaximumHeight(130);
    card->body()->addWidget(note);
    QLabel *error = SeftaPlanParts::dialogError(card);
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *send = card->addButton(QStringLiteral("إرسال الطلب"), QStringLiteral("filled"));
    send->setObjectName(QStringLiteral("sendRequest"));
    send->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Send, 18, QColor::fromRgba(SeftaTone::white))));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(620);
    modal->setDismissOnOutsideTap(false);
    auto clearError = [error] { error->hide(); };
    checklist.follow(modal, [=](const QStringList &chosen) {
        state->chosen = chosen;
        clearError();
    });
    QPointer<QPushButton> periodGuard(period);
    QObject::connect(period, &QPushButton::clicked, modal, [=] {
        const int year = QDate::currentDate().year();
        pickInto(periodGuard, state, card, QDate(year - 1, 1, 1), QDate(year + 2, 1, 1), clearError);
    });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(send, &QPushButton::clicked, modal, [=] {
        if (!state->start.isValid()) {
            error->setText(QStringLiteral("حدد فترة الخطة الشهرية"));
            error->show();
            return;
        }
        if (state->chosen.isEmpty()) {
            error->setText(QStringLiteral("اختر مدرساً واحداً على الأقل"));
            error->show();
            return;
        }
        state->note = note->toPlainText().trimmed();
        modal->done(true);
    });
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<NewRequest>> askNewRequest(QWidget *context, QList<QJsonObject> teachers, QString schoolName)
{
    auto state = std::make_shared<NewRequest>();
    SeftaModal *modal = openNewRequestDialog(context, teachers, schoolName, state);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.toBool())
        co_return std::nullopt;
    co_return *state;
}

// The edit dialog: the period and the note of an earlier request; school and teachers stay.
SeftaModal *openEditDialog(QWidget *context, const QString &schoolName, std::shared_ptr<NewRequest> state, int teachers)
{
    const QDate start = state->start, end = state->end;
    const QString oldNote = state->note;
    auto *card = new SeftaDialogCard(QStringLiteral("تعديل الخطة الشهرية السابقة"));
    card->setObjectName(QStringLiteral("MonthlyRequestEditDialog"));
    card->addText(schoolName + QStringLiteral(" • ") + QString::number(teachers) + QStringLiteral(" مدرس"));
    card->addText(QStringLiteral("فترة الخطة"));
    auto *period = new QPushButton(periodText(start, end));
    period->setObjectName(QStringLiteral("period"));
    period->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, SeftaTheme::info())));
    card->body()->addWidget(period);
    auto *note = new QPlainTextEdit(oldNote);
    note->setObjectName(QStringLiteral("note"));
    note->setPlaceholderText(QStringLiteral("ملاحظة الطلب"));
    note->setMaximumHeight(130);
    card->body()->addWidget(note);
    card->addText(QStringLiteral("المدرسة والمدرسون يبقون كما هم حتى لا تنفصل الخطط التي سبق أن أرسلها المدرسون عن الطلب الأصلي."));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ التعديل"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("saveEdit"));
    save->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Save, 18, QColor::fromRgba(SeftaTone::white))));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(600);
    modal->setDismissOnOutsideTap(false);
    QPointer<QPushButton> periodGuard(period);
    QObject::connect(period, &QPushButton::clicked, modal, [=] {
        const int year = QDate::currentDate().year();
        pickInto(periodGuard, state, card, QDate(year - 5, 1, 1), QDate(year + 3, 1, 1), {});
    });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, [=] {
        state->note = note->toPlainText().trimmed();
        modal->done(true);
    });
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<NewRequest>> askEdit(QWidget *context, QString schoolName, QDate start, QDate end, QString oldNote, int teachers)
{
    auto state = std::make_shared<NewRequest>(NewRequest{start, end, {}, oldNote});
    SeftaModal *modal = openEditDialog(context, schoolName, state, teachers);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.toBool())
        co_return std::nullopt;
    co_return *state;
}

} // namespace

CommitteeMonthlyPlansPage::CommitteeMonthlyPlansPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("CommitteeMonthlyPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QToolButton *files = frame.appBar->addEndAction(SeftaIcon::Storage, QStringLiteral("الملفات والتحليل"), QStringLiteral("planFiles"));
    connect(files, &QToolButton::clicked, this, [this] {
        SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> {
            co_await SchoolPlanFilesPanel::openForSchools(this, ExamCommitteeService::schoolIdsFromProfile(m_profile), QStringLiteral("monthly"));
        });
    });
    m_newButton = SeftaPlanParts::requestListBody(frame, this, &m_state, &m_list, QStringLiteral("طلب خطة"),
                                                  [this]() -> QCoro::Task<> { co_await newRequest(); });
    m_subscription = seftaFollowLive(
        m_state, this, [] { return ExamCommitteeService::committeeMonthlyRequests(SeftaDocumentStore::currentUserId()); },
        [this](const QList<QJsonObject> &rows) { showRequests(sortedRequests(rows)); }, loadErrorPrefix);
}

QList<QJsonObject> CommitteeMonthlyPlansPage::sortedRequests(QList<QJsonObject> requests)
{
    auto time = [](const QJsonObject &r) {
        const auto d = ExamCommitteeService::dateOf(r.value(QStringLiteral("createdAt")));
        return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(requests.begin(), requests.end(), [&](const QJsonObject &a, const QJsonObject &b) { return time(a) > time(b); });
    return requests;
}

void CommitteeMonthlyPlansPage::say(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

void CommitteeMonthlyPlansPage::showRequests(const QList<QJsonObject> &requests)
{
    SeftaPlanParts::showRequests(m_state, m_list, this, requests, emptyText, [this](const QJsonObject &r) { return requestCard(r); });
}

QWidget *CommitteeMonthlyPlansPage::requestCard(const QJsonObject &request)
{
    auto *tap = new TapCard;
    tap->setCursor(Qt::PointingHandCursor);
    auto *outer = new QVBoxLayout(tap);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *col = nullptr;
    QWidget *card = SeftaPlanParts::card(tap, &col, QStringLiteral("request_") + json::text(request.value(QStringLiteral("_documentId"))));
    outer->addWidget(card);
    auto *top = new QHBoxLayout;
    const QString period = SeftaPlanParts::periodLabel(request.value(QStringLiteral("startDate")), request.value(QStringLiteral("endDate")))
                               .value_or(QStringLiteral("طلب خطة شهرية"));
    auto *head = seftaTextLabel(period, card, SeftaTextSize::title, QFont::Bold);
    head->setLayoutDirection(Qt::LeftToRight);
    top->addWidget(head, 1);
    QMenu *menu = nullptr;
    QToolButton *menuButton = SeftaPlanParts::requestMenuButton(card, &menu);
    QAction *edit = menu->addAction(QIcon(SeftaIcons::pixmap(SeftaIcon::Edit, 16, SeftaTheme::info())), QStringLiteral("تعديل الطلب"));
    QAction *del = menu->addAction(QIcon(SeftaIcons::pixmap(SeftaIcon::Delete, 16, SeftaTheme::danger())), QStringLiteral("حذف الطلب"));
    top->addWidget(menuButton);
    col->addLayout(top);
    const QString school = json::text(request.value(QStringLiteral("schoolName"))).trimmed();
    if (!school.isEmpty())
        SeftaPlanParts::line(col, school);
    const int teachers = int(ExamCommitteeService::stringList(request.value(QStringLiteral("teacherIds"))).size());
    SeftaPlanParts::line(col, QStringLiteral("عدد المدرسين: ") + QString::number(teachers) + QStringLiteral("  •  خطة شهرية"), SeftaTextSize::body, false,
                         SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
    const QString note = json::text(request.value(QStringLiteral("note"))).trimmed();
    if (!note.isEmpty()) {
        QLabel *n = SeftaPlanParts::line(col, note, SeftaTextSize::body);
        n->setMaximumHeight(n->fontMetrics().lineSpacing() * 2 + 4);
    }
    QPointer<CommitteeMonthlyPlansPage> guard(this);
    QObject::connect(edit, &QAction::triggered, this, [this, request] {
        SeftaPageTask::run(this, nullptr, [this, request]() -> QCoro::Task<> { co_await editOldRequest(request); });
    });
    QObject::connect(del, &QAction::triggered, this, [this, request] {
        SeftaPageTask::run(this, nullptr, [this, request]() -> QCoro::Task<> { co_await deleteOldRequest(request); });
    });
    tap->onTap = [this, request] { SeftaRoutes::open(this, SeftaPlanRoutes::monthlyRequestDetails, {request}); };
    return tap;
}

QCoro::Task<> CommitteeMonthlyPlansPage::newRequest()
{
    QPointer<CommitteeMonthlyPlansPage> guard(this);
    const std::optional<SeftaPlanParts::CommitteeRequestTarget> target = co_await SeftaPlanParts::chooseRequestTarget(
        this, m_profile, QStringLiteral("لا يوجد مدرسون مرتبطون بهذه المدرسة"), [this](const QString &text) { say(text); });
    if (!guard || !target)
        co_return;
    const CommitteeSchoolOption school{target->schoolId, target->schoolName};
    const QString schoolName = target->schoolName;
    const QList<QJsonObject> teachers = target->teachers;
    const std::optional<NewRequest> result = co_await askNewRequest(this, teachers, schoolName);
    if (!guard || !result)
        co_return;
    QList<QJsonObject> chosen;
    for (const QJsonObject &t : teachers)
        if (result->chosen.contains(SeftaPlanParts::teacherId(t)))
            chosen << t;
    try {
        co_await ExamCommitteeService::sendMonthlyPlanRequest(m_profile, SeftaPlanParts::dayStart(result->start),
                                                              SeftaPlanParts::dayStart(result->end), result->note, school.id, schoolName,
                                                              chosen);
    } catch (...) {
        if (guard)
            say(QStringLiteral("تعذر الإرسال: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (guard)
        say(QStringLiteral("تم إرسال طلب الخطة إلى ") + QString::number(chosen.size()) + QStringLiteral(" مدرس في ") + schoolName);
}

QCoro::Task<> CommitteeMonthlyPlansPage::editOldRequest(QJsonObject request)
{
    QPointer<CommitteeMonthlyPlansPage> guard(this);
    const auto start = ExamCommitteeService::dateOf(request.value(QStringLiteral("startDate")));
    const auto end = ExamCommitteeService::dateOf(request.value(QStringLiteral("endDate")));
    if (!start || !end) {
        say(QStringLiteral("تعذر قراءة فترة الطلب القديم"));
        co_return;
    }
    QString school = json::text(request.value(QStringLiteral("schoolName")));
    if (school.isEmpty())
        school = QStringLiteral("المدرسة");
    const int teachers = int(ExamCommitteeService::stringList(request.value(QStringLiteral("teacherIds"))).size());
    const auto result = co_await askEdit(this, school, start->toLocalTime().date(), end->toLocalTime().date(),
                                         json::text(request.value(QStringLiteral("note"))), teachers);
    if (!guard || !result)
        co_return;
    try {
        co_await ExamCommitteeService::updateMonthlyPlanRequest(json::text(request.value(QStringLiteral("_documentId"))),
                                                                SeftaPlanParts::dayStart(result->start), SeftaPlanParts::dayStart(result->end),
                                                                result->note);
    } catch (...) {
        if (guard)
            say(QStringLiteral("تعذر تعديل الطلب: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (guard)
        say(QStringLiteral("تم تعديل طلب الخطة الشهرية"));
}

QCoro::Task<> CommitteeMonthlyPlansPage::deleteOldRequest(QJsonObject request)
{
    QPointer<CommitteeMonthlyPlansPage> guard(this);
    const QString label = SeftaPlanParts::periodLabel(request.value(QStringLiteral("startDate")), request.value(QStringLiteral("endDate")))
                              .value_or(QStringLiteral("هذا الطلب"));
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الخطة الشهرية السابقة");
    spec.message = QStringLiteral("سيتم حذف طلب ") + label
                 + QStringLiteral(" وكل الخطط المرسلة المرتبطة به وطلبات فتح التعديل التابعة له. هذا الإجراء لا يمكن التراجع عنه.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.objectName = QStringLiteral("deleteRequestDialog");
    spec.destructive = true;
    spec.confirmIcon = SeftaIcon::Delete;
    spec.dismissOnOutsideTap = true;
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!guard || !yes)
        co_return;
    try {
        co_await ExamCommitteeService::deleteMonthlyPlanRequest(json::text(request.value(QStringLiteral("_documentId"))));
    } catch (...) {
        if (guard)
            say(QStringLiteral("تعذر حذف الخطة: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (guard)
        say(QStringLiteral("تم حذف الخطة الشهرية السابقة"));
}

#include "moc_committee_monthly_plans_page.cpp"
