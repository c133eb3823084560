#include "pages/timetables/lesson_organizer_dialog.h"

#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_time_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

LessonOrganizerDialog::LessonOrganizerDialog(const LessonTimeSet &times, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lessonOrganizer"));
    setLayoutDirection(Qt::RightToLeft);
    const QList<int> active = LessonTimes::activeLessonIndexes(times);
    m_count = active.isEmpty() ? 1 : int(active.size());
    for (int i = 0; i < 6; ++i) {
        m_starts << (times.starts[size_t(i)] ? LessonTimes::clockLabel(*times.starts[size_t(i)]) : QString());
        m_ends << (times.ends[size_t(i)] ? LessonTimes::clockLabel(*times.ends[size_t(i)]) : QString());
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(QStringLiteral("اختر عدد الدروس ثم حدّد وقت البداية والنهاية"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *counts = new QGridLayout;
    for (int n = 1; n <= 6; ++n) {
        auto *b = new QPushButton(QString::number(n));
        b->setObjectName(QStringLiteral("count%1").arg(n));
        b->setCheckable(true);
        b->setMinimumWidth(44);
        connect(b, &QPushButton::clicked, this, [this, n] { setCount(n); });
        counts->addWidget(b, 0, n - 1);
        m_countButtons << b;
    }
    layout->addLayout(counts);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(8);
    layout->addLayout(m_cards);
    rebuild();
}

void LessonOrganizerDialog::setCount(int count)
{
    m_count = std::clamp(count, 1, 6);
    rebuild();
}

void LessonOrganizerDialog::rebuild()
{
    for (int n = 0; n < m_countButtons.size(); ++n) {
        m_countButtons.at(n)->setChecked(n + 1 == m_count);
        m_countButtons.at(n)->setProperty("seftaVariant", n + 1 == m_count ? QStringLiteral("filled") : QStringLiteral("outlined"));
        m_countButtons.at(n)->style()->unpolish(m_countButtons.at(n));
        m_countButtons.at(n)->style()->polish(m_countButtons.at(n));
    }
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_startFields.clear();
    m_endFields.clear();
    m_clearButtons.clear();
    for (int i = 0; i < m_count; ++i) {
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("lessonCard%1").arg(i));
        auto *box = new QVBoxLayout(card);
        box->setContentsMargins(0, 4, 0, 4);
        auto *head = new QHBoxLayout;
        auto *name = new QLabel(LessonTimes::lessonName(i));
        name->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
        head->addWidget(name, 1);
        auto *clear = new QToolButton;
        clear->setObjectName(QStringLiteral("clear%1").arg(i));
        clear->setToolTip(QStringLiteral("إفراغ الدرس"));
        // Every lesson has the same three controls: readers hear which lesson each one is for.
        clear->setAccessibleName(QStringLiteral("إفراغ ") + LessonTimes::lessonName(i));
        clear->setIcon(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::colorScheme().error));
        head->addWidget(clear);
        box->addLayout(head);
        auto *times = new QHBoxLayout;
        auto *start = new QPushButton;
        start->setObjectName(QStringLiteral("start%1").arg(i));
        start->setProperty("seftaVariant", QStringLiteral("outlined"));
        start->setMinimumWidth(90);
        auto *end = new QPushButton;
        end->setObjectName(QStringLiteral("end%1").arg(i));
        end->setProperty("seftaVariant", QStringLiteral("outlined"));
        end->setMinimumWidth(90);
        QPointer<LessonOrganizerDialog> self(this);
        connect(start, &QPushButton::clicked, this, [self, i] {
            if (self)
                self->pickTime(i, true);
        });
        connect(end, &QPushButton::clicked, this, [self, i] {
            if (self)
                self->pickTime(i, false);
        });
        connect(clear, &QToolButton::clicked, this, [this, i] {
            setStartText(i, QString());
            setEndText(i, QString());
        });
        times->addWidget(start, 1);
        times->addWidget(end, 1);
        box->addLayout(times);
        m_cards->addWidget(card);
        m_startFields << start;
        m_endFields << end;
        m_clearButtons << clear;
        showTexts(i);
    }
    followReadingOrder();
}

void LessonOrganizerDialog::followReadingOrder()
{
    // The lessons are made again on each count, after the dialog's own buttons: Tab goes from the counts through each
    // lesson (its clear, start and end) to the dialog's buttons, as they read.
    QList<QWidget *> order;
    for (QPushButton *b : std::as_const(m_countButtons))
        order << b;
    for (int i = 0; i < m_startFields.size(); ++i)
        order << m_clearButtons.at(i) << m_startFields.at(i) << m_endFields.at(i);
    if (m_cancel && m_save)
        order << m_cancel << m_save;
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void LessonOrganizerDialog::showTexts(int index)
{
    // A time button shows the time alone once it is set; readers hear the lesson, which end it is and the time.
    const auto show = [index](QPushButton *button, const QString &caption, const QString &time) {
        if (!button)
            return;
        button->setText(time.isEmpty() ? caption : time);
        button->setAccessibleName(LessonTimes::lessonName(index) + QStringLiteral(" - ") + caption +
                                  (time.isEmpty() ? QString() : QStringLiteral(": ") + time));
    };
    show(m_startFields.value(index), QStringLiteral("وقت البداية"), m_starts.at(index));
    show(m_endFields.value(index), QStringLiteral("وقت النهاية"), m_ends.at(index));
}

void LessonOrganizerDialog::setStartText(int index, const QString &text)
{
    if (index < 0 || index >= m_starts.size())
        return;
    m_starts[index] = text;
    showTexts(index);
}

void LessonOrganizerDialog::setEndText(int index, const QString &text)
{
    if (index < 0 || index >= m_ends.size())
        return;
    m_ends[index] = text;
    showTexts(index);
}

QCoro::Task<> LessonOrganizerDialog::pickTime(int index, bool start)
{
    if (index < 0 || index >= m_starts.size())
        co_return;
    QPointer<LessonOrganizerDialog> self(this);
    const QString text = start ? m_starts.at(index) : m_ends.at(index);
    const std::optional<LessonClock> current = LessonTimes::parseClock(text.trimmed());
    const int initial = current ? current->minutes() : (start ? 8 * 60 : 9 * 60);
    const QString title = LessonTimes::lessonName(index) + (start ? QStringLiteral(" - وقت البداية") : QStringLiteral(" - وقت النهاية"));
    SeftaModal *modal = SeftaTimePicker::open(this, initial, title);
    const QVariant result = co_await modal->waitForResult();
    if (!self)
        co_return;
    const std::optional<int> picked = SeftaTimePicker::minutesOf(result);
    if (!picked)
        co_return;
    const QString label = LessonTimes::clockLabel(LessonClock::fromMinutes(*picked));
    if (start)
        setStartText(index, label);
    else
        setEndText(index, label);
}

SeftaModal *LessonOrganizerDialog::open(QWidget *context, const LessonTimeSet &times, LessonOrganizerDialog **dialog)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تنظيم اليوم الدراسي"));
    card->setLayoutDirection(Qt::RightToLeft);
    auto *organizer = new LessonOrganizerDialog(times);
    card->body()->addWidget(organizer);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ التنظيم"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    save->setIcon(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().onPrimary));
    organizer->m_save = save;
    organizer->m_cancel = cancel;
    organizer->followReadingOrder();
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(520);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, [modal, organizer] {
        QVariantMap m;
        m.insert(QStringLiteral("count"), organizer->count());
        m.insert(QStringLiteral("starts"), organizer->startTexts());
        m.insert(QStringLiteral("ends"), organizer->endTexts());
        modal->done(m);
    });
    if (dialog)
        *dialog = organizer;
    return SeftaModal::open(context, modal);
}

std::optional<LessonOrganizerDialog::Choice> LessonOrganizerDialog::choiceOf(const QVariant &result)
{
    if (!result.isValid() || result.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = result.toMap();
    return Choice{m.value(QStringLiteral("count")).toInt(), m.value(QStringLiteral("starts")).toStringList(),
                  m.value(QStringLiteral("ends")).toStringList()};
}

#include "moc_lesson_organizer_dialog.cpp"
