/*
 * Builds one student's result card in a single pass: the constructor copies the data, lays the
 * widgets out and offers no later update, so a changed result needs a new card. The column runs
 * from the identity row and its buttons, through one line per subject, to the result chips and the
 * failed subjects, and is then wrapped in a watermark card. The small helpers turn optional marks
 * into chips; finalChipText() gives the plain text that subjectLine() replaces with rich text for
 * a decided subject. Clicks leave through the Actions callbacks, and the card changes no result
 * itself.
 */
#include "pages/results/exam_result_visual_card.h"

#include "style/sefta_look.h"

#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using ExamScheduleParts::label;

namespace {

// An absent mark reads "-", while a mark of 0 is present and reads "0", so a missing entry cannot
// be taken for a zero.
QString valueText(const std::optional<int> &v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

// Matches two exact words. Any other text gives false, even one that is no verdict at all, so a
// caller has to test ExamResults::isVerdict first.
bool isBadWord(const QString &word)
{
    return word == ExamResults::supplementary || word == ExamResults::failed;
}

// A small rounded chip of text on a container colour.
QLabel *chip(const QString &text, const SeftaStatusColors &colours, const QString &name = {})
{
    // Made without a parent; the layout it is added to gives it one.
    auto *l = new QLabel(text);
    l->setObjectName(name);
    // Plain text keeps characters such as "<" literal instead of letting QLabel guess at markup;
    // subjectLine() changes this for the one chip that needs tags.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(false);
    l->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::DemiBold));
    SeftaLook::set(l, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(colours.container).ink(colours.onContainer)
            .radius(SeftaRadius::small).padding(3, 8)));
    // Maximum stops the chip growing wider than its text, so spare width goes to the stretch at
    // the end of the row.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

// A run of chips that wraps onto more rows when the line is too narrow (one row per three chips at most).
QWidget *chipRows(const QList<QLabel *> &chips)
{
    auto *box = new QWidget;
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    QHBoxLayout *row = nullptr;
    for (int i = 0; i < chips.size(); ++i) {
        // The break depends on the index alone, not on the measured width: 0, 3 and 6 open a row,
        // so a subject's six chips make two rows of three.
        if (i % 3 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(4);
            rows->addLayout(row);
        }
        row->addWidget(chips.at(i));
        // Closes a full row or a short last one, which keeps the chips at the leading edge. With
        // four chips, index 2 closes the first row and index 3 the second.
        if (i % 3 == 2 || i == chips.size() - 1)
            row->addStretch(1);
    }
    return box;
}

QWidget *subjectLine(const ExamResultSubjectRow &row)
{
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("subjectLine"));
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 4, 0, 4);
    QLabel *name = label(row.subjectName, SeftaTextSize::body, QFont::Bold);
    // One fixed width for each name makes the chips start at the same place in every subject line.
    name->setFixedWidth(96);
    SeftaLook::set(name, SeftaBox().ink(SeftaTheme::colorScheme().primary));
    h->addWidget(name, 0, Qt::AlignTop);
    const SeftaStatusColors info = SeftaTheme::status(SeftaStatus::Info);
    QList<QLabel *> chips;
    chips << chip(QStringLiteral("ف1 ") + valueText(row.firstSemesterAverage), info)
          << chip(QStringLiteral("نصف ") + valueText(row.midYear), info)
          << chip(QStringLiteral("ف2 ") + valueText(row.secondSemesterAverage), info)
          << chip(QStringLiteral("سعي ") + valueText(row.annualPursuit), info)
          << chip(QStringLiteral("نهائي ") + valueText(row.finalExam), info);
    QLabel *final = chip(ExamResultVisualCard::finalChipText(row),
                         SeftaTheme::status(row.decisionApplied ? SeftaStatus::Danger : SeftaStatus::Info),
                         QStringLiteral("finalChip"));
    if (row.decisionApplied) {
        // Before the decision struck through in red, the decided value in green.
        final->setTextFormat(Qt::RichText);
        // A mark of 45 raised to 50 shows 45 struck through, an arrow and a bold 50; with no
        // earlier mark only the bold 50 remains. Just numbers, the dash and theme colours enter
        // this markup, so nothing is escaped; free text would have to be.
        QString html;
        if (row.originalFinalAverage)
            html += QStringLiteral("<s style='color:%1'>%2</s> → ")
                        .arg(SeftaTheme::css(SeftaTheme::danger()), QString::number(*row.originalFinalAverage));
        html += QStringLiteral("<b style='color:%1'>%2</b>").arg(SeftaTheme::css(SeftaTheme::success()), valueText(row.finalAverage));
        final->setText(html);
    }
    chips << final;
    h->addWidget(chipRows(chips), 1);
    return line;
}

} // namespace

// Gives a decided chip's content without markup: 45 before and 50 after make "45→50". When the
// mark before the decision is absent the arrow goes too, leaving "50".
QString ExamResultVisualCard::finalChipText(const ExamResultSubjectRow &row)
{
    if (row.decisionApplied)
        return (row.originalFinalAverage ? QString::number(*row.originalFinalAverage) + QStringLiteral("→") : QString())
               + valueText(row.finalAverage);
    return QStringLiteral("النتيجة ") + valueText(row.finalAverage);
}

ExamResultVisualCard::ExamResultVisualCard(const ExamResultCardData &card, bool singleMode, bool selected, Actions actions,
                                           QWidget *parent)
    : QWidget(parent), m_card(card)
{
    setObjectName(QStringLiteral("resultCard"));
    // Every card carries the same print (and choice) buttons; readers tell whose they are by the card's name.
    setAccessibleName(card.studentName);
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Top row: mark, identity, decision summary and actions.
    auto *top = new QHBoxLayout;
    const QPixmap mark = SeftaBrandAssets::splashMark();
    // Without the image the logo label is left out entirely, so the identity column takes its
    // place instead of standing beside an empty square.
    if (!mark.isNull()) {
        auto *logo = new QLabel;
        logo->setPixmap(mark.scaled(52, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setFixedSize(52, 52);
        top->addWidget(logo, 0, Qt::AlignTop);
    }
    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    // A name of blanks alone falls back to the general word; any other name is shown as given,
    // untrimmed.
    const QString school = card.schoolName.trimmed().isEmpty() ? QStringLiteral("المدرسة") : card.schoolName;
    identity->addWidget(label(school, SeftaTextSize::small));
    QLabel *name = label(card.studentName, SeftaTextSize::field, QFont::Bold);
    name->setObjectName(QStringLiteral("studentName"));
    identity->addWidget(name);
    // The characters U+2066 and U+2069 isolate the year as left-to-right text. Without them a year
    // written as two numbers could show its halves swapped inside the Arabic line. They must stay
    // paired.
    QLabel *classLine = label(card.gradeName + QStringLiteral(" • شعبة ") + card.sectionName + QStringLiteral(" • ") + QChar(0x2066)
                              + card.academicYear + QChar(0x2069),
                          SeftaTextSize::small);
    SeftaLook::set(classLine, SeftaBox().ink(scheme.onSurfaceVariant));
    identity->addWidget(classLine);
    top->addLayout(identity, 1);

    auto *side = new QVBoxLayout;
    side->setSpacing(6);
    if (card.hasDecision()) {
        QLabel *summary = label(card.decisionSummary().join(QStringLiteral(" • ")), SeftaTextSize::small);
        summary->setObjectName(QStringLiteral("decisionSummary"));
        SeftaLook::set(summary, SeftaSheet()
            .rule(QStringLiteral("QLabel"), SeftaBox().ground(scheme.primary).ink(scheme.onPrimary)
                .radius(SeftaRadius::small).padding(4, 8)));
        // Keeps a long summary from squeezing the identity column, which holds the stretch of this
        // row.
        summary->setMaximumWidth(160);
        side->addWidget(summary);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    // The callback's presence is the whole test for showing this button. Without it m_edit stays
    // null, so users of editDecisionButton() must check; the same holds for selectButton() outside
    // single mode.
    if (actions.editDecision) {
        m_edit = new QToolButton;
        m_edit->setObjectName(QStringLiteral("editDecision"));
        m_edit->setIcon(SeftaIcons::icon(SeftaIcon::Edit, SeftaTheme::warning()));
        m_edit->setToolTip(QStringLiteral("تعديل توزيع القرار"));
        m_edit->setAccessibleName(QStringLiteral("تعديل توزيع القرار"));
        // The lambda holds its own copy of the callback, because actions is a parameter and ends
        // with the constructor.
        connect(m_edit, &QToolButton::clicked, this, [f = actions.editDecision] { f(); });
        buttons->addWidget(m_edit);
    }
    m_print = new QToolButton;
    m_print->setObjectName(QStringLiteral("printCard"));
    m_print->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, scheme.primary));
    m_print->setToolTip(card.hasDecision() ? QStringLiteral("طباعة النتيجة بعد القرار") : QStringLiteral("طباعة النتيجة"));
    m_print->setAccessibleName(m_print->toolTip());
    if (actions.print)
        connect(m_print, &QToolButton::clicked, this, [f = actions.print] { f(); });
    buttons->addWidget(m_print);
    if (singleMode) {
        m_select = new QRadioButton;
        m_select->setObjectName(QStringLiteral("selectStudent"));
        m_select->setAccessibleName(QStringLiteral("اختيار الطالب"));
        // Set before the signal is connected, so showing the initial choice does not call select.
        m_select->setChecked(selected);
        if (actions.select)
            connect(m_select, &QRadioButton::toggled, this, [f = actions.select](bool on) {
                // toggled also fires when the button is cleared, and only turning on counts as a
                // choice. Each card's radio button has its own parent, so Qt's automatic exclusion
                // does not reach the other cards; clearing them is left to the owner of the
                // callback.
                if (on)
                    f();
            });
        buttons->addWidget(m_select);
    }
    side->addLayout(buttons);
    top->addLayout(side);
    column->addLayout(top);

    // Subject lines.
    for (int i = 0; i < card.subjects.size(); ++i) {
        // Rules go between lines only: three subjects give two rules.
        if (i > 0) {
            auto *rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            SeftaLook::set(rule, SeftaBox().ink(scheme.outlineVariant));
            column->addWidget(rule);
        }
        column->addWidget(subjectLine(card.subjects.at(i)));
    }
    if (card.subjects.isEmpty())
        column->addWidget(label(QStringLiteral("لا توجد درجات مسجلة لهذا الطالب."), SeftaTextSize::body));

    // Bottom row: the result, the decision chip and the subjects still failed.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    // The verdict test comes first because isBadWord() is false for a non-verdict too, which would
    // otherwise be coloured as a success.
    QLabel *result = chip(card.result, SeftaTheme::status(!ExamResults::isVerdict(card.result) ? SeftaStatus::Info
                                                          : isBadWord(card.result)              ? SeftaStatus::Danger
                                                                                                : SeftaStatus::Success),
                          QStringLiteral("resultChip"));
    bottom->addWidget(result);
    if (card.hasDecision())
        bottom->addWidget(chip(QStringLiteral("استفاد من القرار"), SeftaTheme::status(SeftaStatus::Warning),
                               QStringLiteral("decisionChip")));
    bottom->addStretch(1);
    column->addLayout(bottom);
    // Asked of the card's subjects, not of the result word, so the line appears whenever the list
    // has entries, whatever the chip says.
    const QStringList failedNow = card.failedSubjects();
    if (!failedNow.isEmpty()) {
        QLabel *failed = label(QStringLiteral("مكمل: ") + failedNow.join(QStringLiteral("، ")), SeftaTextSize::body, QFont::Bold);
        failed->setObjectName(QStringLiteral("failedSubjects"));
        SeftaLook::set(failed, SeftaBox().ink(SeftaTheme::danger()));
        column->addWidget(failed);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Follows the constructor's selected flag. A later toggle moves the radio button but not this
    // border.
    std::optional<QColor> border;
    if (selected)
        border = SeftaTheme::warning();
    // In single mode select is handed over directly, without the radio button's turn-on test.
    // Otherwise an empty function goes in, even if the caller supplied select.
    outer->addWidget(new SeftaWatermarkCard(content, QMargins(14, 14, 14, 14), scheme.surface, border, 24,
                                            singleMode ? actions.select : std::function<void()>()));
}

#include "moc_exam_result_visual_card.cpp"
