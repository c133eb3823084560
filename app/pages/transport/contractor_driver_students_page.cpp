/*
 * Shows the students of one driver as a column of cards with a search field, two counters and a
 * button on the cards to take a student off. The constructor builds the search row once; rebuild()
 * replaces everything below it from m_load, m_search and m_removing, so a handler changes one of
 * these and then redraws. reload() fetches the roster through m_load and hands it rebuild() as the
 * callback. remove() is a coroutine that asks, calls the service, reloads and then reports, and it
 * checks after each wait that the page still exists.
 */
#include "pages/transport/contractor_driver_students_page.h"

#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_profile.h"
#include "shell/routes/transport_routes.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QLabel>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

} // namespace

ContractorDriverStudentsPage::ContractorDriverStudentsPage(QString contractorId, QString driverId, QString driverName, QWidget *parent)
    : QWidget(parent), m_contractorId(std::move(contractorId)), m_driverId(std::move(driverId)), m_driverName(std::move(driverName))
{
    setObjectName(QStringLiteral("ContractorDriverStudentsPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("طلاب ") + m_driverName, SeftaPageFrame::Body::Scrolling,
                                                       SeftaPageFrame::Ground::Plain);
    auto *top = new QHBoxLayout;
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("ابحث باسم الطالب أو المدرسة"));
    search->setMinimumHeight(44);
    connect(search, &QLineEdit::textChanged, this, &ContractorDriverStudentsPage::setSearch);
    top->addWidget(search, 1);
    QPushButton *history = TransportTheme::button(QStringLiteral("سجل الرحلات"), SeftaTransportPalette::primary, false);
    history->setObjectName(QStringLiteral("history"));
    connect(history, &QPushButton::clicked, this, [this] {
        // The driver id belongs in the sixth place of the route arguments, so the places in
        // between are filled with empty values and false.
        SeftaRoutes::open(this, SeftaTransportRoutes::contractorFollowup, {m_contractorId, {}, {}, {}, false, m_driverId});
    });
    top->addWidget(history);
    QPushButton *refresh = TransportTheme::button(QStringLiteral("تحديث"), SeftaTransportPalette::ink, false);
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    top->addWidget(refresh);
    frame.column->addLayout(top);
    // m_column has to be set before the first rebuild(), which puts its content widget there.
    // reload() only starts the request here; the constructor does not wait for the answer.
    m_column = frame.column;
    rebuild();
    reload();
}

TransportRows ContractorDriverStudentsPage::matching(const TransportRows &rows, const QString &search)
{
    // An empty or blank search becomes an empty needle, which every text contains, so all rows
    // stay. The comparison is case-sensitive. Because name and school are joined by one space, a
    // search may span both: "Sami North" finds the student "Sami" of the school "North East".
    const QString needle = search.trimmed();
    TransportRows out;
    for (const QJsonObject &row : rows) {
        if ((txt(row, "studentName") + QLatin1Char(' ') + txt(row, "schoolName")).contains(needle))
            out << row;
    }
    return out;
}

QCoro::Task<> ContractorDriverStudentsPage::reload()
{
    // The task ends after the load has run, which lets remove() wait for the fresh list before it
    // shows its message.
    co_await m_load.run(this, TransportService::contractorDriverRoster(m_contractorId, m_driverId), [this] { rebuild(); });
}

void ContractorDriverStudentsPage::setSearch(const QString &text)
{
    m_search = text;
    rebuild();
}

void ContractorDriverStudentsPage::rebuild()
{
    // Both lists are emptied before the early returns below, so titles() and summaryTexts() do not
    // keep values of an earlier drawing while a load state is shown.
    m_titles.clear();
    m_summary.clear();
    QVBoxLayout *col = TransportRowsLoad::freshColumn(m_column, m_content);
    if (const std::optional<QString> state =
            m_load.showState(col, m_content, QStringLiteral("تعذر تحميل الطلاب. إعادة المحاولة"), [this] { reload(); })) {
        m_state = *state;
        return;
    }
    // The set counts each school once: rows with the school ids A, A and B give 3 students and 2
    // schools. Both counters use the whole roster, so typing in the search field does not change
    // them.
    QSet<QString> schools;
    for (const QJsonObject &row : std::as_const(m_load.rows))
        schools.insert(txt(row, "schoolId"));
    auto *summary = new TransportSummary({{SeftaTransportPalette::primary, int(m_load.rows.size()), QStringLiteral("طلاب السائق")},
                                          {SeftaTransportPalette::secondary, int(schools.size()), QStringLiteral("المدارس")}},
                                         m_content);
    m_summary = summary->texts();
    col->addWidget(summary);
    const TransportRows shown = matching(m_load.rows, m_search);
    if (shown.isEmpty()) {
        m_state = noMatch;
        col->addWidget(transportNote(m_state, m_content));
        return;
    }
    m_state.clear();
    for (const QJsonObject &row : shown) {
        const QString id = txt(row, "studentId");
        m_titles << txt(row, "studentName");
        QWidget *trailing = nullptr;
        // While a removal is running, the card carries a note instead of the button, so it cannot
        // be started again from there.
        if (m_removing.contains(id)) {
            trailing = transportNote(QStringLiteral("…"));
        } else {
            QPushButton *remove = TransportTheme::button(QStringLiteral("إزالة"), SeftaTransportPalette::danger, false);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setToolTip(QStringLiteral("إزالة من السائق"));
            // The row is copied into the handler because the button outlives this loop. "this->"
            // is needed since the local button hides the method of the same name.
            connect(remove, &QPushButton::clicked, this, [this, row] { this->remove(row); });
            trailing = remove;
        }
        col->addWidget(new TransportStudentCard(txt(row, "studentName"),
                                                TransportProfile::joined({txt(row, "schoolName"), txt(row, "gradeName"), txt(row, "sectionName")},
                                                                         QStringLiteral(" • ")),
                                                nullptr, trailing, {}, nullptr, {}, m_content));
    }
}

// The row is taken by value: the coroutine keeps its own copy across the waits, while a reference
// could dangle once the caller has returned.
QCoro::Task<> ContractorDriverStudentsPage::remove(QJsonObject row, bool confirmed)
{
    QPointer<ContractorDriverStudentsPage> self(this);
    const QString id = txt(row, "studentId");
    if (m_removing.contains(id))
        co_return;
    if (!confirmed) {
        SeftaConfirmDialogSpec spec;
        spec.title = QStringLiteral("إزالة الطالب من السائق");
        spec.message = QStringLiteral("هل تريد إزالة ") + txt(row, "studentName") +
                       QStringLiteral(" من هذا السائق؟ يبقى حساب الطالب وسجل رحلاته محفوظين.");
        spec.cancelText = QStringLiteral("إلغاء");
        spec.confirmText = QStringLiteral("إزالة");
        spec.destructive = true;
        spec.objectName = QStringLiteral("removeConfirm");
        // The answer is awaited first and the page checked second, since the page may be destroyed
        // while the dialog is open. Nothing has been changed up to this point, so cancelling needs
        // no undoing.
        if (!co_await SeftaConfirmDialog::ask(this, spec) || !self)
            co_return;
    }
    // The id goes in before the redraw, which is what turns the button into the waiting note.
    m_removing.insert(id);
    rebuild();
    // The outcome is kept in a flag because a coroutine may not wait inside a catch handler.
    // Success and failure both go on to the reload below.
    bool done = false;
    try {
        co_await TransportService::unassignStudent(m_contractorId, txt(row, "schoolId"), id, m_driverId);
        done = true;
    } catch (const std::exception &e) {
        qWarning() << "Student not taken off the driver:" << e.what();
    }
    if (!self)
        co_return;
    // The id is taken out before the reload, so a student who is still on the roster gets the
    // button back. The message comes last, when the list has been read again.
    m_removing.remove(id);
    co_await reload();
    if (self)
        SeftaMessageBar::show(this, done ? removed : removeFailed);
}

#include "moc_contractor_driver_students_page.cpp"
