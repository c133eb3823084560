#include "widgets/tuition/accounting_reminder_widget.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

SeftaAccountingReminder::SeftaAccountingReminder(QList<QJsonObject> schools, QString activeSchoolId, QString investorKey, QWidget *parent)
    : SeftaAccountingReminder(std::move(schools), std::move(activeSchoolId), std::move(investorKey), Sources{}, parent)
{
}

SeftaAccountingReminder::SeftaAccountingReminder(QList<QJsonObject> schools, QString activeSchoolId, QString investorKey, Sources sources,
                                                 QWidget *parent)
    : QWidget(parent), m_schools(std::move(schools)), m_activeSchoolId(activeSchoolId.trimmed()), m_investorKey(std::move(investorKey)),
      m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("SeftaAccountingReminder"));
    setFixedHeight(0);
    if (!m_sources.records)
        m_sources.records = [](QString id) { return SeftaDayRegister::load(id); };
    if (!m_sources.ask)
        m_sources.ask = [](QWidget *page, QString question) {
            SeftaConfirmDialogSpec spec;
            spec.title = SeftaAccountingReminderCheck::dialogTitle;
            spec.message = question;
            spec.cancelText = SeftaAccountingReminderCheck::noText;
            spec.confirmText = SeftaAccountingReminderCheck::yesText;
            spec.dismissOnOutsideTap = false;
            spec.objectName = QStringLiteral("accountingReminder");
            return SeftaConfirmDialog::ask(page, spec);
        };
    if (!m_sources.handOver)
        m_sources.handOver = [](QString id, QDate day, double amount, QString key) { return SeftaDayRegister::handOver(id, day, amount, key, true); };
    if (!m_sources.today)
        m_sources.today = [] { return QDate::currentDate(); };
}

void SeftaAccountingReminder::setSchools(QList<QJsonObject> schools)
{
    m_schools = std::move(schools);
    // The home is often on screen before its schools arrive: the check then runs when they first do.
    if (!m_started && !m_schools.isEmpty() && isVisible()) {
        QPointer<SeftaAccountingReminder> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->check();
        });
    }
}

void SeftaAccountingReminder::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    // After the first frame, so the home is on screen before the check reads anything.
    QPointer<SeftaAccountingReminder> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->check();
    });
}

QCoro::Task<> SeftaAccountingReminder::check()
{
    if (m_started || m_schools.isEmpty())
        co_return;
    m_started = true;
    ++m_checks;
    QPointer<SeftaAccountingReminder> self(this);
    // The school set: the active accounting school alone, else every school of the owner.
    QList<QPair<QString, QString>> schools;
    for (const QJsonObject &s : std::as_const(m_schools)) {
        const QString id = json::text(s.value(QLatin1String("_documentId"))).trimmed();
        if (id.isEmpty() || (!m_activeSchoolId.isEmpty() && id != m_activeSchoolId))
            continue;
        schools << qMakePair(id, json::text(s.value(QLatin1String("name"))).trimmed());
    }
    if (schools.isEmpty())
        co_return;
    QHash<QString, SeftaDayRegister::Records> records;
    try {
        for (const auto &school : std::as_const(schools)) {
            auto task = m_sources.records(school.first);
            SeftaDayRegister::Records r = co_await task;
            records.insert(school.first, std::move(r));
        }
    } catch (...) {
        // A check the user did not start: its failure is logged and it is not repeated for this opening.
        qDebug().noquote() << SeftaAccountingReminderCheck::checkErrorPrefix + seftaErrorMessage(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    const std::optional<SeftaAccountingReminderCheck::OpenDay> open =
        SeftaAccountingReminderCheck::latestOpenDay(schools, records, m_sources.today());
    if (!open)
        co_return;
    m_asked = open->day;
    // Kept here: the hand-over below may run after the home (and this widget) closed.
    const auto handOver = m_sources.handOver;
    const QString key = m_investorKey;
    bool yes = false;
    {
        auto task = m_sources.ask(window(), SeftaAccountingReminderCheck::question(open->day));
        const bool answer = co_await task;
        yes = answer;
    }
    if (!yes)
        co_return;
    // The answer is recorded even when the home closed while the question was open.
    QString error;
    for (const auto &[school, amount] : open->schools) {
        try {
            auto task = handOver(school, open->day, amount, key);
            const double recorded = co_await task;
            Q_UNUSED(recorded)
        } catch (...) {
            error = SeftaDayRegister::handOverErrorPrefix + seftaErrorMessage(std::current_exception());
        }
    }
    if (self)
        SeftaMessageBar::show(window(), error.isEmpty() ? SeftaAccountingReminderCheck::doneText : error);
}

#include "moc_accounting_reminder_widget.cpp"
