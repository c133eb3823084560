/*
 * Loads a school's payment counts in a coroutine and redraws one student's row from the answer.
 * Construction and each revision signal go through rebuild, which raises m_generation, shows the
 * loading text and starts loadCounts. Only the load that still carries the current number may
 * replace the row, so a late answer cannot overwrite a newer one. Whatever is drawn, clear runs
 * first and m_shown is filled again to match the row.
 */
#include "pages/tuition/paid_installment_badges.h"

#include "core/sefta_error.h"
#include "services/tuition/paid_installment_counts.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

PaidInstallmentBadges::PaidInstallmentBadges(const QString &schoolId, const QString &studentId, QWidget *parent)
    : QWidget(parent), m_schoolId(schoolId), m_studentId(studentId)
{
    setObjectName(QStringLiteral("paidInstallmentBadges"));
    setLayoutDirection(Qt::RightToLeft);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (!m_schoolId.isEmpty())
        connect(PaidInstallmentCounts::revision(m_schoolId), &PaidInstallmentRevision::changed, this, [this] { rebuild(); });
    rebuild();
}

QString PaidInstallmentBadges::chipText(int n)
{
    // The range test keeps the index inside the list: 2 takes the word at index 1, while 0 and 5
    // are written as digits.
    static const QStringList ordinals{QStringLiteral("الأولى"), QStringLiteral("الثانية"), QStringLiteral("الثالثة"), QStringLiteral("الرابعة")};
    return QStringLiteral("الدفعة ") + (n >= 1 && n <= 4 ? ordinals[n - 1] : QString::number(n));
}

void PaidInstallmentBadges::clear()
{
    // takeAt gives up the item but not its widget, so both are disposed of here. deleteLater lets
    // a reload button finish its own click if that click leads back to this call.
    while (QLayoutItem *item = layout()->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_shown.clear();
}

void PaidInstallmentBadges::showText(const QString &text, bool grey)
{
    clear();
    auto *l = new QLabel(text, this);
    l->setObjectName(QStringLiteral("badgesText"));
    l->setFont(SeftaTheme::font(SeftaTextSize::small));
    if (grey)
        SeftaLook::ink(l, SeftaTuitionPalette::mutedInk);
    layout()->addWidget(l);
    m_shown = {text};
}

void PaidInstallmentBadges::rebuild()
{
    const int generation = ++m_generation;
    showText(loadingText, true);
    loadCounts(generation);
}

QCoro::Task<> PaidInstallmentBadges::loadCounts(int generation)
{
    QPointer<PaidInstallmentBadges> self(this);
    const QString school = m_schoolId;
    const QString student = m_studentId;
    QHash<QString, int> counts;
    bool failed = false;
    try {
        counts = co_await PaidInstallmentCounts::load(school);
    } catch (...) {
        failed = true;
    }
    // With loads 1 and 2 running, load 1 finds 2 in m_generation and leaves. self is tested first
    // because it is null once the widget was destroyed during the wait.
    if (!self || self->m_generation != generation)
        co_return;
    if (failed) {
        self->clear();
        auto *reload = new QPushButton(reloadText, self);
        reload->setObjectName(QStringLiteral("reloadBadges"));
        reload->setFlat(true);
        reload->setCursor(Qt::PointingHandCursor);
        QObject::connect(reload, &QPushButton::clicked, self, [school] { PaidInstallmentCounts::invalidate(school); });
        self->layout()->addWidget(reload);
        self->m_shown = {reloadText};
        co_return;
    }
    // A student absent from the hash counts as 0 and gets the same text as one without payments.
    const int n = counts.value(student);
    if (n <= 0) {
        self->showText(noneText, true);
        co_return;
    }
    self->clear();
    for (int i = 1; i <= n; ++i) {
        auto *chip = new QLabel(QStringLiteral("✔ ") + chipText(i), self);
        chip->setObjectName(QStringLiteral("paidChip"));
        SeftaLook::set(chip, SeftaBox().ground(SeftaTuitionPalette::paidGround).ink(SeftaTuitionPalette::paidInk).radius(SeftaRadius::chip).padding(2, 8));
        self->layout()->addWidget(chip);
        self->m_shown << chipText(i);
    }
    static_cast<QHBoxLayout *>(self->layout())->addStretch(1);
}

#include "moc_paid_installment_badges.cpp"
