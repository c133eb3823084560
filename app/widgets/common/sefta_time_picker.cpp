#include "widgets/common/sefta_time_picker.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Two digits as on a clock ("08", "05").
class ClockSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

QSpinBox *clockField(int minimum, int maximum, const QString &name, const QString &label)
{
    auto *field = new ClockSpinBox;
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setRange(minimum, maximum);
    field->setWrapping(true);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(SeftaTheme::font(26, QFont::Bold));
    field->setMinimumSize(96, 56);
    field->setLayoutDirection(Qt::LeftToRight);
    return field;
}

} // namespace

SeftaTimePicker::SeftaTimePicker(int minutesOfDay, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timePicker"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Hours read left to right as on a clock face: "08 : 30".
    auto *clockRow = new QWidget;
    clockRow->setLayoutDirection(Qt::LeftToRight);
    auto *clock = new QHBoxLayout(clockRow);
    clock->setContentsMargins(0, 0, 0, 0);
    clock->addStretch(1);
    m_hour = clockField(1, 12, QStringLiteral("hour"), QStringLiteral("الساعة"));
    m_minute = clockField(0, 59, QStringLiteral("minute"), QStringLiteral("الدقيقة"));
    m_minute->setSingleStep(5);
    clock->addWidget(m_hour);
    auto *colon = new QLabel(QStringLiteral(":"));
    colon->setFont(SeftaTheme::font(26, QFont::Bold));
    clock->addWidget(colon);
    clock->addWidget(m_minute);
    clock->addStretch(1);
    layout->addWidget(clockRow);

    auto *halves = new QHBoxLayout;
    m_morning = new QPushButton(QStringLiteral("ص"));
    m_morning->setObjectName(QStringLiteral("morning"));
    m_morning->setCheckable(true);
    m_morning->setMinimumSize(72, 40);
    m_evening = new QPushButton(QStringLiteral("م"));
    m_evening->setObjectName(QStringLiteral("evening"));
    m_evening->setCheckable(true);
    m_evening->setMinimumSize(72, 40);
    connect(m_morning, &QPushButton::clicked, this, [this] { setEvening(false); });
    connect(m_evening, &QPushButton::clicked, this, [this] { setEvening(true); });
    halves->addStretch(1);
    halves->addWidget(m_morning);
    halves->addWidget(m_evening);
    halves->addStretch(1);
    layout->addLayout(halves);
    setMinutesOfDay(minutesOfDay);
}

int SeftaTimePicker::minutesOfDay() const
{
    // 12 ص is midnight's hour, 12 م noon's.
    const int hour12 = m_hour->value() % 12;
    return (hour12 + (m_isEvening ? 12 : 0)) * 60 + m_minute->value();
}

void SeftaTimePicker::setMinutesOfDay(int minutes)
{
    minutes = ((minutes % 1440) + 1440) % 1440;
    const int hour = minutes / 60;
    m_hour->setValue(hour % 12 == 0 ? 12 : hour % 12);
    m_minute->setValue(minutes % 60);
    setEvening(hour >= 12);
}

void SeftaTimePicker::setEvening(bool evening)
{
    m_isEvening = evening;
    for (QPushButton *b : {m_morning, m_evening}) {
        const bool on = (b == m_evening) == evening;
        b->setChecked(on);
        b->setProperty("seftaVariant", on ? QStringLiteral("filled") : QStringLiteral("outlined"));
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

SeftaModal *SeftaTimePicker::open(QWidget *context, int minutesOfDay, const QString &title, SeftaTimePicker **picker)
{
    auto *card = new SeftaDialogCard(title);
    card->setLayoutDirection(Qt::RightToLeft);
    auto *body = new SeftaTimePicker(minutesOfDay);
    card->body()->addWidget(body);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *done = card->addButton(QStringLiteral("تم"), QStringLiteral("filled"));
    done->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(360);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(done, &QPushButton::clicked, modal, [modal, body] { modal->done(body->minutesOfDay()); });
    if (picker)
        *picker = body;
    return SeftaModal::open(context, modal);
}

std::optional<int> SeftaTimePicker::minutesOf(const QVariant &result)
{
    if (!result.isValid() || result.typeId() != QMetaType::Int)
        return std::nullopt;
    return result.toInt();
}

#include "moc_sefta_time_picker.cpp"
