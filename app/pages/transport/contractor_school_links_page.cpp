/*
 * Lists the contractor records and lets the set of schools of one record be edited in a dialog.
 * reload fills m_load, and rebuild draws from it a loading note, a failure with a retry button, an
 * empty note or one line per record. A tap starts link, which fetches the schools, opens the
 * dialog with the record's schools ticked, waits for the answer, sends the ids and reloads, so the
 * list shows fetched data and not a local edit. The page may be destroyed during these waits, so
 * link tests a guarded pointer before using the page again.
 */
#include "pages/transport/contractor_school_links_page.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_services.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

// Used for the line, the dialog heading and m_titles alike, so a record without a name gets the
// same fallback in all three.
QString nameOf(const QJsonObject &record)
{
    const QString n = txt(record, "fullName");
    return n.isEmpty() ? QStringLiteral("المتعهد") : n;
}

// One contractor line: the name, the school names under it, a link sign; a tap runs the action.
class LinkLine : public TransportCard
{
public:
    // The line takes ownership of the action. An empty schools text adds no second label, so the
    // name stands alone.
    LinkLine(const QString &name, const QString &schools, std::function<void()> onTap, QWidget *parent)
        : TransportCard(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("contractorLine"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        row->addWidget(new TransportLocalPhotoAvatar(QStringLiteral("contractors"), QString(), SeftaIcon::Person, 22, this));
        auto *texts = new QVBoxLayout;
        texts->addWidget(TransportTheme::label(name, SeftaTextSize::title, QFont::Bold, SeftaTransportPalette::ink, this));
        if (!schools.isEmpty()) {
            QLabel *s = TransportTheme::label(schools, SeftaTextSize::body, QFont::Normal, SeftaTransportPalette::muted, this);
            s->setWordWrap(true);
            texts->addWidget(s);
        }
        row->addLayout(texts, 1);
        auto *sign = new QLabel(this);
        sign->setPixmap(SeftaIcons::pixmap(SeftaIcon::Link, 22, QColor::fromRgba(SeftaTransportPalette::teal)));
        row->addWidget(sign);
        body()->addLayout(row);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The action runs on release and only inside the card, so sliding off before letting go
        // cancels the tap. m_onTap is tested because calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

ContractorSchoolLinksPage::ContractorSchoolLinksPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ContractorSchoolLinksPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    m_column = new QVBoxLayout;
    m_column->setSpacing(10);
    frame.column->addLayout(m_column);
    frame.column->addStretch(1);
    // Draws the loading note first. The task from reload is then dropped on purpose: a QCoro task
    // starts at once and carries on without its handle.
    rebuild();
    reload();
}

QStringList ContractorSchoolLinksPage::initialChoice(const QJsonObject &record)
{
    QStringList chosen;
    const QJsonValue ids = record.value(QStringLiteral("schoolIds"));
    // Anything but a list is ignored, leaving only schoolId. For schoolIds A, B, A and schoolId C
    // the result is A, B, C; with schoolId B it is A, B.
    if (ids.isArray()) {
        for (const QJsonValue &v : ids.toArray()) {
            const QString id = json::text(v);
            if (!chosen.contains(id))
                chosen << id;
        }
    }
    const QString first = txt(record, "schoolId");
    if (!first.isEmpty() && !chosen.contains(first))
        chosen << first;
    return chosen;
}

QString ContractorSchoolLinksPage::contractorIdOf(const QJsonObject &record)
{
    const QString id = txt(record, "contractorId");
    return id.isEmpty() ? txt(record, "_documentId") : id;
}

QString ContractorSchoolLinksPage::schoolNamesOf(const QJsonObject &record)
{
    const QJsonValue names = record.value(QStringLiteral("schoolNames"));
    // Blank names are dropped before joining, and a list with nothing left falls through to
    // schoolName. A schoolNames value that is plain text is used trimmed, as a single name.
    if (names.isArray()) {
        QStringList parts;
        for (const QJsonValue &v : names.toArray()) {
            const QString n = json::text(v).trimmed();
            if (!n.isEmpty())
                parts << n;
        }
        if (!parts.isEmpty())
            return parts.join(QStringLiteral("، "));
    } else if (!json::text(names).trimmed().isEmpty()) {
        return json::text(names).trimmed();
    }
    return txt(record, "schoolName");
}

QCoro::Task<> ContractorSchoolLinksPage::reload()
{
    // The redraw is handed over as a callback, so m_load decides when it happens and rebuild only
    // reads the state it finds there.
    co_await m_load.run(this, SeftaDocumentStore::where(QStringLiteral("transport_contractors"), {}), [this] { rebuild(); });
}

void ContractorSchoolLinksPage::rebuild()
{
    m_titles.clear();
    // Comes before the branches because each of them adds its widgets to this column and parents
    // them to m_content.
    QVBoxLayout *col = TransportRowsLoad::freshColumn(m_column, m_content);
    // loaded is tested before error, so a failure appears only once loaded is set as well.
    if (!m_load.loaded) {
        m_state = TransportRowsLoad::loadingText;
        col->addWidget(transportNote(m_state, m_content));
    } else if (m_load.error) {
        m_state = loadFailed;
        col->addWidget(transportNote(m_state, m_content));
        QPushButton *retry = TransportTheme::button(QStringLiteral("إعادة المحاولة"), SeftaTransportPalette::primary, false, m_content);
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        col->addWidget(retry, 0, Qt::AlignHCenter);
    } else if (m_load.rows.isEmpty()) {
        m_state = emptyText;
        col->addWidget(transportNote(m_state, m_content));
    } else {
        m_state.clear();
        for (const QJsonObject &record : std::as_const(m_load.rows)) {
            m_titles << nameOf(record);
            // The handler holds its own copy of the record, so it does not depend on m_load.rows,
            // which a reload can replace.
            col->addWidget(new LinkLine(nameOf(record), schoolNamesOf(record), [this, record] { link(record); }, m_content));
        }
    }
    // No branch returns early, so the signal follows all four outcomes.
    emit rebuilt();
}

SeftaModal *ContractorSchoolLinksPage::openDialog(const QJsonObject &record, const TransportRows &schools, const QStringList &chosen)
{
    auto *card = new SeftaDialogCard(QStringLiteral("مدارس ") + nameOf(record));
    card->setObjectName(QStringLiteral("schoolLinksDialog"));
    card->addText(hint);
    // The choice in the order the ids entered it; ids of schools not listed here stay in it.
    auto picked = std::make_shared<QStringList>(chosen);
    auto *list = new QWidget;
    auto *boxes = new QVBoxLayout(list);
    boxes->setContentsMargins(0, 0, 0, 0);
    for (const QJsonObject &school : schools) {
        const QString id = txt(school, "_documentId");
        const QString name = TransportProfile::firstText(school, {QStringLiteral("name"), QStringLiteral("schoolName")}, QString());
        auto *box = new QCheckBox(name, list);
        box->setObjectName(QStringLiteral("school_") + id);
        // Ticked before the handler is connected, so the initial ticks do not run it and the order
        // in picked stays as it came.
        box->setChecked(picked->contains(id));
        box->setFont(SeftaTheme::font(SeftaTextSize::text));
        box->setMinimumHeight(36);
        // Removing first keeps an id from appearing twice and puts a reticked school last: from A,
        // B, unticking and reticking A gives B, A. The list is shared by these handlers and the
        // save button, and lives on after this function returns.
        connect(box, &QCheckBox::toggled, box, [picked, id](bool on) {
            picked->removeAll(id);
            if (on)
                picked->append(id);
        });
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // Grows with the number of schools up to a limit: 3 schools give 128, 7 give 288, and 8 would
    // give 328 but are held at 320, after which the list scrolls.
    scroll->setMinimumHeight(std::min(320, 40 * int(schools.size()) + 8));
    card->body()->addWidget(scroll);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ الربط"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("save"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(440 + 48);
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // Saving hands over the list even when it is empty, while cancelling passes no value. link
    // depends on that difference to tell an empty choice from a cancelled dialog.
    connect(save, &QPushButton::clicked, modal, [modal, picked] { modal->done(*picked); });
    SeftaModal::open(this, modal);
    return modal;
}

// The record is taken by value because the coroutine outlives the call that started it; a
// reference could dangle once the tapped line is rebuilt.
QCoro::Task<> ContractorSchoolLinksPage::link(QJsonObject record)
{
    QPointer<ContractorSchoolLinksPage> self(this);
    TransportRows schools;
    try {
        schools = co_await SeftaDocumentStore::where(QStringLiteral("schools"), {});
    } catch (const std::exception &e) {
        qWarning() << "Schools for the contractor links not loaded:" << e.what();
        // The save message also serves when the schools cannot be fetched, and no dialog is opened
        // in that case.
        if (self)
            SeftaMessageBar::show(this, saveFailed);
        co_return;
    }
    if (!self)
        co_return;
    m_dialog = openDialog(record, schools, initialChoice(record));
    const QVariant answer = co_await m_dialog->waitForResult();
    // An invalid answer means the dialog ended without a choice, so the flow stops silently.
    if (!self || !answer.isValid())
        co_return;
    const QStringList chosen = answer.toStringList();
    // The dialog has already ended here, so an empty choice brings only a message and nothing is
    // sent; the user taps the line again to retry.
    if (chosen.isEmpty()) {
        SeftaMessageBar::show(this, chooseOne);
        co_return;
    }
    try {
        co_await ContractorFollowupService::linkSchools(contractorIdOf(record), chosen);
    } catch (const std::exception &e) {
        qWarning() << "Contractor schools not linked:" << e.what();
        if (self)
            SeftaMessageBar::show(this, saveFailed);
        co_return;
    }
    // Reached only after the server call succeeded. A failed save returns earlier and leaves the
    // list as it was.
    if (self)
        co_await reload();
}

#include "moc_contractor_school_links_page.cpp"
