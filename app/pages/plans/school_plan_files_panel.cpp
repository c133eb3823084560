/*
 * Shows one school's received plan files as cards that can be opened, deleted or handed to
 * ChatGPT. Rows arrive from the backend in pages of twenty, are appended to one list, and the
 * whole column is redrawn from that list after each change. Deleting and handing over each record
 * the id of the plan they work on; while either id is set the panel is not idle and those two
 * buttons are disabled on every card. Work after a co_await may resume once the widget is gone, so
 * a QPointer taken beforehand is tested before the panel is used again. A static entry point
 * chooses the school first and then opens the panel through its route.
 */
#include "pages/plans/school_plan_files_panel.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/backend/backend_client.h"
#include "services/committee/exam_committee_service.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/plans/plan_chat_handoff.h"
#include "shell/routes/plans_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Only the exact value "monthly" gives the monthly word; a missing or different planType reads as
// annual.
QString typeWord(const QJsonObject &row)
{
    return json::text(row.value(QStringLiteral("planType"))) == QLatin1String("monthly") ? QStringLiteral("شهرية") : QStringLiteral("سنوية");
}

// Judges by file name alone, ignoring case: "Plan.PDF" counts as a PDF, while an empty name, as
// with a plan typed in as text, does not. The card icon and the way handOff treats the file bytes
// both depend on this answer.
bool isPdf(const QJsonObject &row)
{
    return json::text(row.value(QStringLiteral("fileName"))).toLower().endsWith(QLatin1String(".pdf"));
}

} // namespace

// The arguments are moved into the members, so the body must read m_planType and m_schoolName; the
// parameters no longer hold their values. The first load starts from here.
SchoolPlanFilesPanel::SchoolPlanFilesPanel(QString schoolId, QString schoolName, QString planType, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_planType(std::move(planType))
{
    setObjectName(QStringLiteral("SchoolPlanFilesPanel"));
    setLayoutDirection(Qt::RightToLeft);
    const QString title = (m_planType == QLatin1String("monthly") ? QStringLiteral("ملفات الخطط الشهرية - ") : QStringLiteral("ملفات الخطط السنوية - "))
                        + m_schoolName;
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // Retry reloads from the first page, even when the failure came while fetching a later one.
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await load(true); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await load(true); });
}

// Ends silently when there is no school, when no option comes back, when the chooser is dismissed
// or when the calling widget has gone. With exactly one option the dialog is skipped and index
// stays 0.
QCoro::Task<> SchoolPlanFilesPanel::openForSchools(QWidget *context, QStringList schoolIds, QString planType)
{
    QPointer<QWidget> guard(context);
    if (schoolIds.isEmpty())
        co_return;
    // The lookup takes a profile, so a minimal one holding just the school ids is built for it.
    QJsonObject profile{{QStringLiteral("schoolIds"), QJsonArray::fromStringList(schoolIds)}};
    const QList<CommitteeSchoolOption> options = co_await ExamCommitteeService::schoolOptionsForProfile(profile);
    if (!guard || options.isEmpty())
        co_return;
    int index = 0;
    if (options.size() > 1) {
        SeftaChoiceDialogSpec spec;
        spec.title = planType == QLatin1String("monthly") ? QStringLiteral("ملفات الخطط الشهرية وتحليلها") : QStringLiteral("ملفات الخطط السنوية وتحليلها");
        spec.objectName = QStringLiteral("planSchoolChooser");
        for (const CommitteeSchoolOption &o : options)
            spec.choices << SeftaChoice{o.name.isEmpty() ? o.id : o.name, SeftaIcon::School};
        // The answer is a position in spec.choices, which was filled in the order of options, so
        // the same index picks the school. Filtering or sorting the choices alone would open the
        // wrong one.
        const std::optional<int> chosen = co_await SeftaChoiceDialog::ask(context, spec);
        if (!guard || !chosen)
            co_return;
        index = *chosen;
    }
    const CommitteeSchoolOption &o = options.at(index);
    // A school without a name is shown under its id, here as in the chooser, so the panel title is
    // not left blank.
    SeftaRoutes::open(context, SeftaPlanRoutes::schoolPlanFiles, {o.id, o.name.isEmpty() ? o.id : o.name, planType});
}

// With reset the list is emptied and read from the start; without it the next page is appended
// below the rows already shown.
QCoro::Task<> SchoolPlanFilesPanel::load(bool reset)
{
    QPointer<SchoolPlanFilesPanel> guard(this);
    if (reset) {
        m_rows.clear();
        m_hasMore = true;
        m_state->showLoading();
    }
    QJsonValue answer;
    try {
        // The number of rows held is the offset of the next page: 0 after a reset, 20 after one
        // full page, 40 after two. Dropping rows from m_rows locally would therefore shift the
        // next page.
        const QJsonObject params{
            {QStringLiteral("p_school_id"), m_schoolId}, {QStringLiteral("p_offset"), int(m_rows.size())}, {QStringLiteral("p_plan_type"), m_planType}};
        answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_committee_plan_catalog_v2"), params);
    } catch (...) {
        // The error view takes the place of the list; rows loaded before stay in m_rows until a
        // retry resets them.
        if (guard)
            m_state->showError(seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    int got = 0;
    for (const QJsonValue &v : answer.toArray()) {
        if (!v.isObject())
            continue;
        m_rows << v.toObject();
        ++got;
    }
    // A full page suggests there is more. With 45 plans the pages give 20, 20 and 5, and the
    // button goes away after the third; with exactly 40 it takes one more, empty page to find the
    // end. The 20 must agree with the page size of the backend function.
    m_hasMore = got == 20;
    m_loaded = true;
    draw();
}

// Rebuilds every card from m_rows and the two busy ids, so a change to either shows only after
// another call.
void SchoolPlanFilesPanel::draw()
{
    seftaClearLayout(m_column);
    m_state->showContent();
    if (m_rows.isEmpty())
        m_column->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا توجد خطط مستلمة لهذه المدرسة بعد"), QStringLiteral("noPlanFiles")));
    for (const QJsonObject &row : m_rows) {
        const QString id = json::text(row.value(QStringLiteral("_documentId")));
        QVBoxLayout *col = nullptr;
        QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("planFile_") + id);
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(SeftaIcons::pixmap(isPdf(row) ? SeftaIcon::Pdf : SeftaIcon::Edit, 22, SeftaTheme::info()));
        head->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(json::text(row.value(QStringLiteral("teacherName"))) + QStringLiteral(" — ")
                                            + json::text(row.value(QStringLiteral("subject"))),
                                        card, SeftaTextSize::field, QFont::Bold));
        const QString file = json::text(row.value(QStringLiteral("fileName"))).trimmed();
        texts->addWidget(seftaTextLabel(typeWord(row) + QStringLiteral(" — ") + (file.isEmpty() ? QStringLiteral("خطة مكتوبة") : file), card, SeftaTextSize::body));
        head->addLayout(texts, 1);
        col->addLayout(head);
        // An absent or null percentage means no earlier analysis result, and the card points to
        // ChatGPT instead. A value of 0 is a result and is shown as 0%.
        const QJsonValue progress = row.value(QStringLiteral("progressPercent"));
        SeftaPlanParts::line(col,
                             progress.isUndefined() || progress.isNull() ? QStringLiteral("التحليل والمناقشة في ChatGPT")
                                                                         : QStringLiteral("نتيجة التحليل السابق داخل المنصة: ") + json::text(progress) + QStringLiteral("%"),
                             SeftaTextSize::body);
        auto *buttons = new QGridLayout;
        auto *open = new QPushButton(QStringLiteral("فتح الخطة"), card);
        open->setObjectName(QStringLiteral("openPlan"));
        // The row is captured by value in both lambdas, because a reload may clear m_rows while
        // the task is still running.
        connect(open, &QPushButton::clicked, this, [this, row] {
            SeftaPageTask::run(this, nullptr, [this, row]() -> QCoro::Task<> { co_await SeftaPlanParts::openPlan(this, row); });
        });
        buttons->addWidget(open, 0, 0);
        // Only the card whose plan is being handed over shows the "preparing" text, though this
        // button is disabled on all cards meanwhile.
        auto *hand = new QPushButton(m_handingOff == id ? QStringLiteral("جارٍ تجهيز التحويل") : QStringLiteral("تحويل إلى ChatGPT"), card);
        hand->setObjectName(QStringLiteral("handOff"));
        hand->setProperty("seftaVariant", QStringLiteral("outlined"));
        hand->setEnabled(idle());
        connect(hand, &QPushButton::clicked, this, [this, row] {
            SeftaPageTask::run(this, nullptr, [this, row]() -> QCoro::Task<> { co_await handOff(row); });
        });
        buttons->addWidget(hand, 0, 1);
        if (m_loaded) {
            auto *del = new QPushButton(SeftaIcons::icon(SeftaIcon::Delete, SeftaTheme::danger()), QStringLiteral("حذف الخطة"), card);
            del->setObjectName(QStringLiteral("removePlan"));
            del->setProperty("seftaVariant", QStringLiteral("outlined"));
            del->setEnabled(idle());
            connect(del, &QPushButton::clicked, this, [this, row] {
                SeftaPageTask::run(this, nullptr, [this, row]() -> QCoro::Task<> { co_await remove(row); });
            });
            buttons->addWidget(del, 1, 0, 1, 2);
        }
        col->addLayout(buttons);
        SeftaPlanParts::line(col, QStringLiteral("ينسخ طلب التحليل للمناقشة في ChatGPT. أكمل اللصق أو إرفاق الملف والإرسال داخله."), SeftaTextSize::caption, false,
                             SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        m_column->addWidget(card);
    }
    // An empty list offers no further page, whatever m_hasMore says.
    if (m_hasMore && !m_rows.isEmpty()) {
        auto *more = new QPushButton(QStringLiteral("تحميل 20 خطة أقدم"), this);
        more->setObjectName(QStringLiteral("loadMore"));
        connect(more, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await load(false); }); });
        m_column->addWidget(more);
    }
    m_column->addStretch();
}

// Asks for confirmation, marks the plan as being removed, calls the backend and then reloads. A
// call while another removal or handover is running returns at once.
QCoro::Task<> SchoolPlanFilesPanel::remove(QJsonObject row)
{
    if (!m_loaded || !idle())
        co_return;
    QPointer<SchoolPlanFilesPanel> guard(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الخطة");
    spec.message = QStringLiteral("إزالة ")
                 + (json::text(row.value(QStringLiteral("planType"))) == QLatin1String("monthly") ? QStringLiteral("الخطة الشهرية") : QStringLiteral("الخطة السنوية"))
                 + QStringLiteral(" للمدرس ") + json::text(row.value(QStringLiteral("teacherName")))
                 + QStringLiteral("؟ يستطيع المدرس رفع بديل إذا كان إرسال الخطط مفتوحاً. يبقى سجل الحذف محفوظاً.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("تأكيد الحذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("removePlanDialog");
    if (!co_await SeftaConfirmDialog::ask(this, spec) || !guard)
        co_return;
    // Set before the redraw, so the new buttons come up disabled for the length of the backend
    // call.
    m_removing = json::text(row.value(QStringLiteral("_documentId")));
    draw();
    // A row that doesn't name its source collection is taken to come from the annual plan files.
    QString collection = json::text(row.value(QStringLiteral("sourceCollection")));
    if (collection.isEmpty())
        collection = QStringLiteral("teacher_annual_plan_files");
    bool done = false;
    try {
        const QJsonObject params{
            {QStringLiteral("p_school_id"), m_schoolId}, {QStringLiteral("p_collection"), collection}, {QStringLiteral("p_document_id"), m_removing}};
        co_await SeftaBackend::client().rpc(QStringLiteral("sefta_committee_plan_remove_v1"), params);
        // Reached only if the call did not throw; the empty catch leaves done false, and the
        // failure message is shown further down, after the guard test.
        done = true;
    } catch (...) {
    }
    if (!guard)
        co_return;
    // Cleared before either redraw, otherwise idle() would stay false and the buttons would remain
    // disabled.
    m_removing.clear();
    if (!done) {
        draw();
        SeftaMessageBar::show(this, QStringLiteral("تعذر حذف الخطة. تحقق من الاتصال والصلاحية وأعد المحاولة."));
        co_return;
    }
    SeftaMessageBar::show(this, QStringLiteral("تم حذف الخطة؛ يمكن رفع خطة بديلة ضمن فترة الإرسال"));
    // Starts again from offset 0 rather than dropping one row, so the offsets of later pages match
    // the backend's list again.
    co_await load(true);
}

// Collects the plan as a PDF or as text, has the request text composed, and passes both to the
// transfer. Success and failure both end in the same clean-up, which clears the busy id, redraws
// and shows one message.
QCoro::Task<> SchoolPlanFilesPanel::handOff(QJsonObject row)
{
    if (!idle())
        co_return;
    QPointer<SchoolPlanFilesPanel> guard(this);
    m_handingOff = json::text(row.value(QStringLiteral("_documentId")));
    draw();
    QString message;
    try {
        // The stored text is only the starting value. When a file key exists the file wins: a PDF
        // is kept as bytes and the text is emptied, and other files are read as UTF-8 text.
        QString text = json::text(row.value(QStringLiteral("planText")));
        std::optional<QByteArray> pdf;
        const QString key = json::text(row.value(QStringLiteral("fileKey"))).trimmed();
        if (!key.isEmpty()) {
            const QByteArray bytes = co_await CloudflareSchoolFiles::read(key);
            if (isPdf(row)) {
                pdf = bytes;
                text.clear();
            } else {
                text = QString::fromUtf8(bytes);
            }
        }
        // A file that is empty or only blanks counts as nothing to send. The throw lands in the
        // handler below, which shows the general failure message instead of this text.
        if (!pdf && text.trimmed().isEmpty())
            throw SeftaError::state(QStringLiteral("لا يوجد نص أو ملف متاح لهذه الخطة"));
        const QString schoolId = m_schoolId;
        // With a PDF no text is passed, since the plan travels as the file itself; otherwise the
        // plan text goes into the prompt.
        const QString prompt = co_await ChatGptPlanHandoff::compose(row, pdf ? std::nullopt : std::optional<QString>(text),
                                                                     [row, schoolId] { return ChatGptPlanHandoff::preparationsOf(row, schoolId); });
        if (!guard)
            co_return;
        const QString result = co_await ChatGptPlanHandoff::transfer(pdf, prompt);
        // The message follows what the transfer reports, not whether a PDF was supplied, because
        // the user's next step differs: attach the saved file and paste, or just paste.
        message = result == QLatin1String("pdf") ? QStringLiteral("حُفظ ملف الخطة ونُسخ طلب التحليل؛ أرفق الملف في ChatGPT والصق الطلب ثم أرسل")
                                                 : QStringLiteral("تم نسخ الخطة وطلب التحليل؛ الصقهما في ChatGPT واضغط إرسال");
    } catch (const SeftaError &e) {
        // A missing chat address is a setting to fix, not a failure of the plan: say so plainly.
        message = e.message() == ChatGptPlanHandoff::notConfiguredMessage
                    ? ChatGptPlanHandoff::notConfiguredMessage
                    : QStringLiteral("تعذر التحويل إلى ChatGPT. تحقق من الاتصال والملف ثم أعد المحاولة.");
    } catch (...) {
        message = QStringLiteral("تعذر التحويل إلى ChatGPT. تحقق من الاتصال والملف ثم أعد المحاولة.");
    }
    if (!guard)
        co_return;
    m_handingOff.clear();
    draw();
    SeftaMessageBar::show(this, message);
}

#include "moc_school_plan_files_panel.cpp"
