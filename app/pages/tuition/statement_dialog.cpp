/*
 * Asks for the grade and period of a school statement in a modal and turns the answer back into a
 * TuitionStatementChoices. open fills the card from the defaults for the given day, ties the
 * period list to the boxes it shows or hides, and returns the modal for the caller to wait on.
 * Confirming closes the modal with the choices packed in a QVariant, and choicesOf unpacks that
 * variant, so both must agree on the type.
 */
#include "pages/tuition/statement_dialog.h"

#include "shell/sefta_modal.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    return l;
}

QDateEdit *dateField(const QString &name, const QDate &value, QWidget *parent)
{
    auto *d = new QDateEdit(value, parent);
    d->setObjectName(name);
    d->setCalendarPopup(true);
    // Qt pulls a value outside this range to the nearer end: a start day of 2019/12/31 would show
    // as 2020/01/01.
    d->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // Keeps year, month and day in the order of the display format when the application lays out
    // from right to left.
    d->setLayoutDirection(Qt::LeftToRight);
    d->setMinimumHeight(40);
    return d;
}

QTimeEdit *timeField(const QString &name, const QTime &value, QWidget *parent)
{
    auto *t = new QTimeEdit(value, parent);
    t->setObjectName(name);
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    t->setLayoutDirection(Qt::LeftToRight);
    t->setMinimumHeight(40);
    return t;
}

} // namespace

SeftaModal *TuitionStatementDialog::open(QWidget *context, const QStringList &grades, const QDate &today)
{
    const TuitionStatementChoices start = TuitionStatementChoices::defaults(today);
    auto *card = new SeftaDialogCard(QStringLiteral("كشف حسابات المدرسة"));
    card->setObjectName(objectName);
    card->setMaximumWidth(560);

    card->body()->addWidget(caption(QStringLiteral("المرحلة"), card));
    auto *grade = new QComboBox(card);
    grade->setObjectName(QStringLiteral("statementGrade"));
    grade->setMinimumHeight(40);
    // Confirming reads the item's data, not its shown text. The first item added becomes the
    // current one, so the dialog starts on the whole school.
    grade->addItem(QStringLiteral("كل المراحل"), TuitionStatementChoices::allGrades);
    for (const QString &g : grades)
        grade->addItem(g, g);
    card->body()->addWidget(grade);

    card->body()->addWidget(caption(QStringLiteral("الفترة"), card));
    auto *period = new QComboBox(card);
    period->setObjectName(QStringLiteral("statementPeriod"));
    period->setMinimumHeight(40);
    // The data words "all", "day" and "range" become periodType, and sync compares two of them, so
    // a changed word has to change there too.
    period->addItem(QStringLiteral("كشف كامل للحسابات"), QStringLiteral("all"));
    period->addItem(QStringLiteral("يوم محدد"), QStringLiteral("day"));
    period->addItem(QStringLiteral("من تاريخ ووقت إلى تاريخ ووقت"), QStringLiteral("range"));
    card->body()->addWidget(period);

    auto *dayBox = new QWidget(card);
    auto *dayColumn = new QVBoxLayout(dayBox);
    dayColumn->setContentsMargins(0, 0, 0, 0);
    dayColumn->addWidget(caption(QStringLiteral("اليوم المحدد"), dayBox));
    QDateEdit *day = dateField(QStringLiteral("statementDay"), start.day, dayBox);
    dayColumn->addWidget(day);
    card->body()->addWidget(dayBox);

    auto *rangeBox = new QWidget(card);
    auto *grid = new QGridLayout(rangeBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption(QStringLiteral("من تاريخ"), rangeBox), 0, 0);
    grid->addWidget(caption(QStringLiteral("من الساعة"), rangeBox), 0, 1);
    QDateEdit *fromDate = dateField(QStringLiteral("statementFromDate"), start.fromDate, rangeBox);
    QTimeEdit *fromTime = timeField(QStringLiteral("statementFromTime"), start.fromTime, rangeBox);
    grid->addWidget(fromDate, 1, 0);
    grid->addWidget(fromTime, 1, 1);
    grid->addWidget(caption(QStringLiteral("إلى تاريخ"), rangeBox), 2, 0);
    grid->addWidget(caption(QStringLiteral("إلى الساعة"), rangeBox), 2, 1);
    QDateEdit *toDate = dateField(QStringLiteral("statementToDate"), start.toDate, rangeBox);
    QTimeEdit *toTime = timeField(QStringLiteral("statementToTime"), start.toTime, rangeBox);
    grid->addWidget(toDate, 3, 0);
    grid->addWidget(toTime, 3, 1);
    card->body()->addWidget(rangeBox);

    QLabel *note = card->addText(QStringLiteral("عند اختيار كل المراحل سيظهر كل صف بقسم مستقل، وفي النهاية المجموع الكلي للمدرسة."));
    SeftaLook::set(note, SeftaBox().ink(SeftaTuitionPalette::mutedInk).textSize(SeftaTextSize::body));

    // Shows the box that belongs to the chosen period. For "all" neither comparison holds and both
    // boxes are hidden.
    auto sync = [period, dayBox, rangeBox] {
        const QString type = period->currentData().toString();
        dayBox->setVisible(type == QLatin1String("day"));
        rangeBox->setVisible(type == QLatin1String("range"));
    };
    // Called once by hand because the signal comes only on a change: "all" is already current, and
    // both boxes would otherwise stay visible.
    sync();
    QObject::connect(period, &QComboBox::currentIndexChanged, card, sync);

    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("معاينة وطباعة"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The lambda copies the widget pointers, not their values, so the fields are read at the
    // moment of the click.
    QObject::connect(confirm, &QPushButton::clicked, modal, [=] {
        // Hidden fields are read as well: with "day" chosen, the from and to values still hold
        // what their editors had. A reader of the result has to go by periodType to know which of
        // them count.
        TuitionStatementChoices c = start;
        c.grade = grade->currentData().toString();
        c.periodType = period->currentData().toString();
        c.day = day->date();
        c.fromDate = fromDate->date();
        c.toDate = toDate->date();
        c.fromTime = fromTime->time();
        c.toTime = toTime->time();
        modal->done(QVariant::fromValue(c));
    });
    return SeftaModal::open(context, modal);
}

std::optional<TuitionStatementChoices> TuitionStatementDialog::choicesOf(const QVariant &result)
{
    // value() on a variant of another type would give a default-made object that looks like a real
    // choice, so the type is checked first and a modal closed without choices gives nullopt.
    if (!result.isValid() || !result.canConvert<TuitionStatementChoices>())
        return std::nullopt;
    return result.value<TuitionStatementChoices>();
}
