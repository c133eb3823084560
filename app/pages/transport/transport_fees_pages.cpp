#include "pages/transport/transport_fees_pages.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/side_ledgers/owner_ledger_widgets.h"
#include "widgets/transport/transport_kit.h"
#include "services/documents/sefta_document_store.h"
#include "services/transport/transport_fee_service.h"
#include "services/transport/transport_profile.h"
#include "shell/routes/transport_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

// The frame of the three pages: the centred title over a scrolling column on the brand backdrop (mark opacity
// 0.035, scale 0.92); answers the content column, centred and at most 760 wide.
QVBoxLayout *feesFrame(QWidget *page, const QString &title)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    SeftaPageFrame::wrap(page, new SeftaAppBar(title), new SeftaScreenBackground(scroll, 0.035, 0.92), SeftaPageFrame::Ground::Plain);
    return OwnerLedgerWidgets::centredColumn(column, content, 24);
}

OwnerLedgerWidgets::RowCard *chevronCard(SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> tap,
                                         QWidget *parent)
{
    auto *card = new OwnerLedgerWidgets::RowCard(icon, title, subtitle, parent);
    auto *chevron = new QLabel;
    chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
    card->addTrailing(chevron);
    card->setTap(std::move(tap));
    return card;
}

// One subscriber: the position in its group in a circle, the name, the fee line (grey while no fee is stored, blue
// otherwise) and an edit sign; a tap opens the fee dialog.
class FeeStudentCard : public TransportCard
{
public:
    FeeStudentCard(int number, const QString &name, const QString &feeLine, bool feeStored, std::function<void()> tap, QWidget *parent)
        : TransportCard(parent), m_tap(std::move(tap))
    {
        setObjectName(QStringLiteral("feeStudentCard"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        auto *circle = new QLabel(QString::number(number), this);
        circle->setObjectName(QStringLiteral("position"));
        circle->setFixedSize(36, 36);
        circle->setAlignment(Qt::AlignCenter);
        circle->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::Bold));
        SeftaLook::set(circle, SeftaSheet()
            .rule(QStringLiteral("QLabel"), SeftaBox()
                .ground(TransportTheme::tint(QColor::fromRgba(SeftaTransportPalette::primary)))
                .ink(QColor::fromRgba(SeftaTransportPalette::primary)).radius(SeftaRadius::large)));
        row->addWidget(circle);
        auto *texts = new QVBoxLayout;
        texts->addWidget(TransportTheme::label(name, SeftaTextSize::title, QFont::ExtraBold, SeftaTransportPalette::ink, this));
        QLabel *fee = TransportTheme::label(feeLine, SeftaTextSize::body, QFont::DemiBold, feeStored ? SeftaTransportPalette::primary : SeftaTransportPalette::slate, this);
        fee->setObjectName(QStringLiteral("feeLine"));
        texts->addWidget(fee);
        row->addLayout(texts, 1);
        auto *edit = new QLabel(this);
        edit->setPixmap(SeftaIcons::pixmap(SeftaIcon::Edit, 20, QColor::fromRgba(SeftaTransportPalette::primary)));
        row->addWidget(edit);
        body()->addLayout(row);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tap)
            m_tap();
    }

private:
    std::function<void()> m_tap;
};

} // namespace

// --- schools ---

TransportFeesPage::TransportFeesPage(const QList<QJsonObject> &schools, QWidget *parent) : QWidget(parent), m_schools(schools)
{
    setObjectName(QStringLiteral("TransportFeesPage"));
    QVBoxLayout *col = feesFrame(this, QStringLiteral("أجور النقل"));
    if (m_schools.isEmpty()) {
        col->addWidget(OwnerLedgerWidgets::emptyBox(SeftaIcon::School, noSchools, this));
        return;
    }
    for (int i = 0; i < m_schools.size(); ++i) {
        const QString name = txt(m_schools.at(i), "name").isEmpty() ? QStringLiteral("مدرسة") : txt(m_schools.at(i), "name");
        m_titles << name;
        col->addWidget(chevronCard(SeftaIcon::Bus, name, QStringLiteral("طلاب النقل المشتركين وتحديد الأجور لكل طالب"),
                                   [this, i] { openSchool(i); }, this));
    }
}

void TransportFeesPage::openSchool(int index)
{
    if (index < 0 || index >= m_schools.size())
        return;
    SeftaRoutes::open(this, SeftaTransportRoutes::feeGrades, SeftaSchoolArgs{txt(m_schools.at(index), "_documentId"), m_titles.value(index)});
}

// --- the live list of one school ---

TransportFeesListPage::TransportFeesListPage(const QString &title, QString schoolId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId))
{
    m_host = feesFrame(this, title);
    QVBoxLayout *col = freshColumn();
    m_state = TransportRowsLoad::loadingText;
    auto *bar = new QProgressBar(m_content);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    col->addWidget(bar);
}

QVBoxLayout *TransportFeesListPage::freshColumn()
{
    m_titles.clear();
    return TransportRowsLoad::freshColumn(m_host, m_content, 12, 0);
}

void TransportFeesListPage::follow()
{
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), m_schoolId}};
    m_sub = SeftaDocumentStore::streamCollection(TransportFeeService::collection, filters)
                .listen(
                    this, [this](const QList<QJsonObject> &rows) { showAssignments(rows); },
                    [this](const std::exception_ptr &e) { showError(loadError + seftaErrorMessage(e)); });
}

void TransportFeesListPage::showAssignments(const QList<QJsonObject> &assignments)
{
    QVBoxLayout *col = freshColumn();
    m_state.clear();
    fill(col, m_content, assignments);
    emit rebuilt();
}

void TransportFeesListPage::showError(const QString &text)
{
    QVBoxLayout *col = freshColumn();
    m_state = text;
    col->addWidget(OwnerLedgerWidgets::emptyBox(SeftaIcon::Error, text, m_content));
    emit rebuilt();
}

// --- grades ---

TransportStudentsFeesPage::TransportStudentsFeesPage(QString schoolId, QString schoolName, QWidget *parent)
    : TransportFeesListPage(QStringLiteral("أجور النقل - ") + schoolName, std::move(schoolId), parent)
{
    setObjectName(QStringLiteral("TransportStudentsFeesPage"));
    follow();
}

void TransportStudentsFeesPage::fill(QVBoxLayout *column, QWidget *content, const QList<QJsonObject> &assignments)
{
    m_grades.clear();
    const auto groups = TransportFeeService::byGrade(assignments);
    if (groups.isEmpty()) {
        m_state = noSubscribers;
        column->addWidget(OwnerLedgerWidgets::emptyBox(SeftaIcon::Bus, noSubscribers, content));
        return;
    }
    for (const auto &g : groups) {
        m_grades << g.first;
        m_titles << g.first;
        const QString grade = g.first;
        column->addWidget(chevronCard(SeftaIcon::School, grade, QString::number(g.second.size()) + QStringLiteral(" طالب مشترك بالنقل"),
                                      [this, grade] { openGrade(grade); }, content));
    }
}

void TransportStudentsFeesPage::openGrade(const QString &grade)
{
    SeftaRoutes::open(this, SeftaTransportRoutes::feeGradeStudents, TransportFeeGradeArgs{m_schoolId, grade});
}

// --- one grade ---

TransportGradeStudentsFeesPage::TransportGradeStudentsFeesPage(QString schoolId, QString grade, QWidget *parent)
    : TransportFeesListPage(grade + QStringLiteral(" - أجور النقل"), std::move(schoolId), parent), m_grade(std::move(grade))
{
    setObjectName(QStringLiteral("TransportGradeStudentsFeesPage"));
    follow();
}

void TransportGradeStudentsFeesPage::fill(QVBoxLayout *column, QWidget *content, const QList<QJsonObject> &assignments)
{
    m_headings.clear();
    m_lines.clear();
    m_shown.clear();
    const auto groups = TransportFeeService::bySection(assignments, m_grade);
    if (groups.isEmpty()) {
        m_state = noStudents;
        column->addWidget(OwnerLedgerWidgets::emptyBox(SeftaIcon::People, noStudents, content));
        return;
    }
    // Headings are left out only when the one group is the one without a section.
    const bool headings = !(groups.size() == 1 && groups.first().first == TransportFeeService::noSection);
    for (const auto &g : groups) {
        if (headings) {
            const QString text = g.first == TransportFeeService::noSection ? g.first : QStringLiteral("الشعبة ") + g.first;
            m_headings << text;
            auto *row = new QHBoxLayout;
            auto *icon = new QLabel(content);
            icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Tree, 20, QColor::fromRgba(SeftaTransportPalette::primary)));
            row->addWidget(icon);
            row->addWidget(OwnerLedgerWidgets::heading(text, content), 1);
            column->addLayout(row);
        }
        int number = 0;
        for (const QJsonObject &a : g.second) {
            ++number;
            const QString name = txt(a, "studentName").isEmpty() ? QStringLiteral("طالب") : txt(a, "studentName");
            const QJsonValue fee = a.value(QStringLiteral("ostrelTransportFee"));
            const QString feeLine = QStringLiteral("أجور النقل: ") + TransportFeeService::money(fee);
            m_titles << name;
            m_lines << QStringLiteral("%1. %2 — %3").arg(number).arg(name, feeLine);
            m_shown << a;
            const QString id = txt(a, "_documentId");
            column->addWidget(new FeeStudentCard(number, name, feeLine, !fee.isUndefined() && !fee.isNull(), [this, id] { openStudent(id); }, content));
        }
    }
}

SeftaModal *TransportGradeStudentsFeesPage::openStudent(const QString &studentId)
{
    for (const QJsonObject &a : std::as_const(m_shown)) {
        if (txt(a, "_documentId") != studentId)
            continue;
        const QString name = txt(a, "studentName").isEmpty() ? QStringLiteral("طالب") : txt(a, "studentName");
        return TransportFeeEditDialog::open(this, studentId, name, a.value(QStringLiteral("ostrelTransportFee")));
    }
    return nullptr;
}

// --- the fee dialog ---

TransportFeeEditDialog::TransportFeeEditDialog(QString studentId, const QString &studentName, const QJsonValue &currentFee, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId))
{
    setObjectName(QStringLiteral("transportFeeDialog"));
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SeftaDialogCard(QStringLiteral("أجور نقل ") + studentName, this);
    outer->addWidget(card);
    card->body()->addWidget(TransportTheme::label(QStringLiteral("قيمة أجور النقل"), SeftaTextSize::body, QFont::DemiBold, SeftaTransportPalette::muted, card));
    auto *row = new QHBoxLayout;
    m_amount = new QLineEdit(card);
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setPlaceholderText(QStringLiteral("مثال: 500000"));
    m_amount->setLayoutDirection(Qt::LeftToRight);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amount->setMinimumHeight(44);
    m_amount->setMaxLength(40);
    m_amount->addAction(SeftaIcons::icon(SeftaIcon::Bus, QColor::fromRgba(SeftaTransportPalette::primary)), QLineEdit::LeadingPosition);
    const QString current = json::text(currentFee).trimmed();
    m_amount->setText(current);
    row->addWidget(m_amount, 1);
    row->addWidget(TransportTheme::label(QStringLiteral("د.ع"), SeftaTextSize::text, QFont::Bold, SeftaTransportPalette::ink, card));
    card->body()->addLayout(row);
    m_message = TransportTheme::label(QString(), SeftaTextSize::body, QFont::Bold, SeftaTransportPalette::danger, card);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->hide();
    card->body()->addWidget(m_message);
    m_spinner = new QProgressBar(card);
    static_cast<QProgressBar *>(m_spinner)->setRange(0, 0);
    static_cast<QProgressBar *>(m_spinner)->setTextVisible(false);
    m_spinner->setMaximumHeight(6);
    m_spinner->hide();
    card->body()->addWidget(m_spinner);
    m_cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_amount, &QLineEdit::returnPressed, this, [this] {
        if (!m_saving)
            save();
    });
}

QString TransportFeeEditDialog::messageText() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

void TransportFeeEditDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("…") : QStringLiteral("حفظ"));
    m_spinner->setVisible(saving);
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *modal = qobject_cast<SeftaModal *>(w)) {
            modal->setDismissOnBack(!saving);
            break;
        }
    }
}

QCoro::Task<> TransportFeeEditDialog::save()
{
    if (m_saving)
        co_return;
    QPointer<TransportFeeEditDialog> self(this);
    const std::optional<double> fee = TransportFeeService::parseAmount(m_amount->text());
    if (!fee) {
        m_message->setText(invalidAmount);
        m_message->show();
        SeftaMessageBar::show(window(), invalidAmount);
        co_return;
    }
    m_message->hide();
    setSaving(true);
    try {
        co_await TransportFeeService::setFee(m_studentId, *fee);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        setSaving(false);
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        const QString text = saveFailed + (s ? s->message() : QString::fromUtf8(e.what()));
        m_message->setText(text);
        m_message->show();
        co_return;
    }
    if (self)
        emit saved();
}

SeftaModal *TransportFeeEditDialog::open(QWidget *context, const QString &studentId, const QString &studentName, const QJsonValue &currentFee)
{
    auto *dialog = new TransportFeeEditDialog(studentId, studentName, currentFee);
    auto *modal = new SeftaModal(dialog);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QPointer<TransportFeeEditDialog> guard(dialog);
    // Nothing closes the dialog while a save runs.
    connect(dialog->m_cancel, &QPushButton::clicked, modal, [modal, guard] {
        if (guard && !guard->saving())
            modal->done();
    });
    connect(dialog, &TransportFeeEditDialog::saved, modal, [modal] { modal->done(true); });
    SeftaModal::open(context, modal);
    dialog->m_amount->setFocus();
    return modal;
}

#include "moc_transport_fees_pages.cpp"
