#include "pages/plans/plan_pdf_selection_page.h"

#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/pdf/sefta_pdf_output.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using S = ExamCommitteeService;

PlanTeacherStatus statusOf(PlanSelectionRow::Status s)
{
    switch (s) {
    case PlanSelectionRow::Status::Complete: return PlanTeacherStatus::Complete;
    case PlanSelectionRow::Status::Incomplete: return PlanTeacherStatus::Incomplete;
    case PlanSelectionRow::Status::Missing: break;
    }
    return PlanTeacherStatus::Missing;
}

QString statusWord(PlanSelectionRow::Status s)
{
    switch (s) {
    case PlanSelectionRow::Status::Complete: return QStringLiteral("مكتمل");
    case PlanSelectionRow::Status::Incomplete: return QStringLiteral("غير مكتمل");
    case PlanSelectionRow::Status::Missing: break;
    }
    return QStringLiteral("غير مرسل");
}

} // namespace

CommitteePlanPdfSelectionPage::CommitteePlanPdfSelectionPage(CommitteePlanPdfMode mode, QStringList schoolIds, QString requestId, QString title,
                                                             QWidget *parent)
    : QWidget(parent), m_mode(mode), m_schoolIds(std::move(schoolIds)), m_requestId(std::move(requestId)), m_title(std::move(title))
{
    setObjectName(QStringLiteral("CommitteePlanPdfSelectionPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("اختيار ") + PlanSheets::modeLabel(m_mode) + QStringLiteral(" للطباعة"));
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    auto *bottom = new QWidget(this);
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(16, 8, 16, 8);
    m_preview = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, QColor::fromRgba(SeftaTone::white)), QString(), bottom);
    m_preview->setObjectName(QStringLiteral("previewPdf"));
    bar->addWidget(m_preview);
    frame.layout->addWidget(bottom);
    connect(m_preview, &QPushButton::clicked, this, [this] {
        SeftaPageTask::run(this, m_preview, [this]() -> QCoro::Task<> { co_await openPreview(); }, QStringLiteral("تعذر إعداد ملف PDF: "));
    });
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    sync();
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

QCoro::Task<> CommitteePlanPdfSelectionPage::reload()
{
    QPointer<CommitteePlanPdfSelectionPage> guard(this);
    m_state->showLoading();
    QList<PlanSelectionRow> rows;
    try {
        rows = co_await PlanSheets::load(m_mode, m_schoolIds, m_requestId);
    } catch (...) {
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل الخطط: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    m_rows = rows;
    m_loaded = true;
    draw();
}

void CommitteePlanPdfSelectionPage::draw()
{
    seftaClearLayout(m_column);
    m_state->showContent();
    QVBoxLayout *col = nullptr;
    QWidget *banner = SeftaPlanParts::card(this, &col, QStringLiteral("selectionBanner"));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(banner);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Pdf, 26, SeftaTheme::info()));
    head->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->addWidget(seftaTextLabel(PlanSheets::modeLabel(m_mode), banner, SeftaTextSize::title, QFont::Bold));
    QLabel *hint = seftaTextLabel(QStringLiteral("اضغط على المدرس، ثم اختر الخطة أو الخطط المرسلة فعلياً."), banner, SeftaTextSize::body);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    head->addLayout(texts, 1);
    auto *countBox = new QVBoxLayout;
    m_count = seftaTextLabel(QString(), banner, SeftaTextSize::headline, QFont::Bold);
    m_count->setObjectName(QStringLiteral("selectedCount"));
    m_count->setAlignment(Qt::AlignCenter);
    countBox->addWidget(m_count);
    QLabel *word = seftaTextLabel(QStringLiteral("محددة"), banner, SeftaTextSize::small);
    word->setAlignment(Qt::AlignCenter);
    countBox->addWidget(word);
    head->addLayout(countBox);
    col->addLayout(head);
    m_column->addWidget(banner);
    m_all = new QPushButton(this);
    m_all->setObjectName(QStringLiteral("toggleAll"));
    m_all->setProperty("seftaVariant", QStringLiteral("outlined"));
    connect(m_all, &QPushButton::clicked, this, [this] { toggleAll(); });
    m_column->addWidget(m_all);
    for (const PlanSelectionRow &row : m_rows) {
        const PlanTeacherStatus status = statusOf(row.status);
        const SeftaIcon icon = status == PlanTeacherStatus::Complete ? SeftaIcon::CheckCircle
                             : status == PlanTeacherStatus::Incomplete ? SeftaIcon::Info : SeftaIcon::Close;
        auto *card = new SeftaExpandableCard(icon, row.name,
                                             statusWord(row.status) + QStringLiteral(" • ") + QString::number(row.sent) + QStringLiteral(" من ")
                                                 + QString::number(row.total),
                                             false, this);
        card->setObjectName(QStringLiteral("teacher_") + row.uid);
        if (row.sent > 0) {
            auto *all = new QCheckBox(QStringLiteral("كل خطط المدرس"), card);
            all->setObjectName(QStringLiteral("teacherAll"));
            QStringList keys;
            for (const PlanSelectionEntry &e : row.entries)
                if (e.plan)
                    keys << e.key;
            all->setProperty("keys", keys);
            connect(all, &QCheckBox::clicked, this, [this, keys](bool on) {
                for (const QString &k : keys)
                    on ? void(m_selection.insert(k)) : void(m_selection.remove(k));
                sync();
            });
            card->rows()->addWidget(all);
        }
        for (const PlanSelectionEntry &e : row.entries) {
            if (!e.plan) {
                QVBoxLayout *line = nullptr;
                QWidget *none = seftaCard(card, &line, QStringLiteral("notSent"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
                SeftaPlanParts::line(line, S::assignmentLabel(e.assignment), SeftaTextSize::body, true);
                SeftaPlanParts::line(line, QStringLiteral("لم تُرسل هذه الخطة • غير مرسلة"), SeftaTextSize::small, false, SeftaTheme::css(SeftaTheme::danger()));
                card->rows()->addWidget(none);
                continue;
            }
            QString sub = QStringLiteral("مرسلة • من صفحة ") + QString::number(S::planFromPage(*e.plan)) + QStringLiteral(" إلى صفحة ")
                        + QString::number(S::planToPage(*e.plan));
            if (m_mode == CommitteePlanPdfMode::Monthly)
                sub += QStringLiteral(" • ") + QString::number(e.lessonCount) + QStringLiteral(" حصة");
            auto *box = new QCheckBox(S::assignmentLabel(e.assignment) + QLatin1Char('\n') + sub, card);
            box->setObjectName(QStringLiteral("entry"));
            box->setProperty("key", e.key);
            const QString key = e.key;
            connect(box, &QCheckBox::clicked, this, [this, key](bool on) { setSelected(key, on); });
            card->rows()->addWidget(box);
        }
        m_column->addWidget(card);
    }
    if (m_rows.isEmpty())
        m_column->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا يوجد مدرسون ضمن هذه المدارس."), QStringLiteral("noTeachers")));
    m_column->addStretch();
    sync();
}

void CommitteePlanPdfSelectionPage::toggleAll()
{
    m_selection = PlanSheets::toggledAll(m_rows, m_selection);
    sync();
}

void CommitteePlanPdfSelectionPage::setSelected(const QString &key, bool on)
{
    if (on)
        m_selection.insert(key);
    else
        m_selection.remove(key);
    sync();
}

// Brings every box, the count and the buttons in line with the selection.
void CommitteePlanPdfSelectionPage::sync()
{
    const int n = int(m_selection.size());
    m_preview->setText(QStringLiteral("معاينة PDF (") + QString::number(n) + QStringLiteral(")"));
    m_preview->setEnabled(m_loaded && n > 0);
    if (m_count)
        m_count->setText(QString::number(n));
    if (m_all) {
        const int selectable = int(PlanSheets::selectableKeys(m_rows).size());
        m_all->setText(selectable > 0 && selectable == n ? QStringLiteral("إلغاء تحديد الكل") : QStringLiteral("تحديد كل الخطط المرسلة"));
        m_all->setEnabled(selectable > 0);
    }
    for (QCheckBox *box : findChildren<QCheckBox *>(QStringLiteral("entry"))) {
        const QSignalBlocker block(box);
        box->setChecked(m_selection.contains(box->property("key").toString()));
    }
    for (QCheckBox *box : findChildren<QCheckBox *>(QStringLiteral("teacherAll"))) {
        const QSignalBlocker block(box);
        const QStringList keys = box->property("keys").toStringList();
        box->setChecked(std::all_of(keys.begin(), keys.end(), [this](const QString &k) { return m_selection.contains(k); }));
    }
}

QCoro::Task<> CommitteePlanPdfSelectionPage::openPreview()
{
    const QList<PlanPdfItem> items = PlanSheets::selectedItems(m_rows, m_selection);
    if (items.isEmpty())
        co_return;
    const CommitteePlanPdfMode mode = m_mode;
    const QString title = m_title;
    co_await SeftaPdfOutput::layoutPdf(PlanSheets::fileName(mode, QDate::currentDate()),
                                       [mode, items, title](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return PlanSheets::build(mode, items, title); });
}

#include "moc_plan_pdf_selection_page.cpp"
