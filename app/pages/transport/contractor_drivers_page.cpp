/*
 * Lists the drivers of one school for a contractor and runs the dialogs that add, describe and
 * delete them. The constructor builds the search field, the add button and an empty list layout;
 * rebuild() refills that layout from m_load and m_search. The add, delete and transfer flows are
 * coroutines that go from dialog to dialog and then to one service call, and they hold a QPointer
 * to notice when the page is destroyed during a wait. After a success they start reload() without
 * waiting and tell the user the result.
 */
#include "pages/transport/contractor_drivers_page.h"

#include "core/sefta_error.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_profile.h"
#include "shell/routes/transport_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_text_field.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString txt(const QJsonObject &row, const char *key)
{
    return TransportProfile::text(row, QString::fromLatin1(key));
}

// A name made only of spaces counts as missing, because it is trimmed before the test.
QString nameOr(const QJsonObject &row, const QString &fallback)
{
    const QString n = txt(row, "fullName").trimmed();
    return n.isEmpty() ? fallback : n;
}

} // namespace

ContractorDriversPage::ContractorDriversPage(QString contractorId, QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_contractorId(std::move(contractorId)), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("ContractorDriversPage"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setPlaceholderText(QStringLiteral("ابحث باسم السائق أو رقم المركبة"));
    m_searchField->setMinimumHeight(44);
    m_searchField->addAction(SeftaIcons::icon(SeftaIcon::Visibility, QColor::fromRgba(SeftaTransportPalette::muted)), QLineEdit::LeadingPosition);
    connect(m_searchField, &QLineEdit::textChanged, this, &ContractorDriversPage::setSearch);
    frame.column->addWidget(m_searchField);
    QPushButton *addButton = TransportTheme::button(QStringLiteral("إضافة سائق"), SeftaTransportPalette::primary, true);
    addButton->setObjectName(QStringLiteral("addDriver"));
    addButton->setIcon(SeftaIcons::icon(SeftaIcon::Add, QColor::fromRgba(SeftaTone::white)));
    connect(addButton, &QPushButton::clicked, this, [this] { add(); });
    frame.column->addWidget(addButton);
    // The cards get a layout of their own above the stretch. Whatever rebuild() puts into it
    // therefore stays packed at the top of the page, and the search field and add button are left
    // alone, so typing does not lose the focus.
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    frame.column->addLayout(m_list);
    frame.column->addStretch(1);
    rebuild();
    reload();
}

TransportRows ContractorDriversPage::shown(const TransportRows &rows, const QString &search)
{
    // The test is a case-sensitive substring search, and an empty needle keeps all rows. The name
    // "Sami" and the vehicle number "1234" form "Sami 1234", so "Sami 12" finds the row although
    // neither value contains it alone.
    const QString needle = search.trimmed();
    TransportRows out;
    for (const QJsonObject &row : rows) {
        if ((txt(row, "fullName") + QLatin1Char(' ') + txt(row, "vehicleNumber")).contains(needle))
            out << row;
    }
    return out;
}

QString ContractorDriversPage::vehicleLine(const QJsonObject &row)
{
    return TransportProfile::joined({txt(row, "vehicleType"), txt(row, "vehicleNumber")}, QStringLiteral(" • "));
}

// The row must belong to the given school and must not list more than one. For school A, a row
// with schoolId A passes with schoolIds [A] or without that array, and fails with [A, B]. A value
// that is not an array is treated like a missing one, so schoolId alone decides then.
bool ContractorDriversPage::deletableHere(const QJsonObject &row, const QString &schoolId)
{
    if (txt(row, "schoolId") != schoolId)
        return false;
    const QJsonValue ids = row.value(QStringLiteral("schoolIds"));
    return !(ids.isArray() && ids.toArray().size() > 1);
}

QCoro::Task<> ContractorDriversPage::reload()
{
    // The request always names both the contractor and the school; the search is applied later, on
    // the loaded rows, and needs no new request.
    co_await m_load.run(this, TransportService::contractorDrivers(m_contractorId, m_schoolId), [this] { rebuild(); });
}

void ContractorDriversPage::setSearch(const QString &text)
{
    m_search = text;
    rebuild();
}

void ContractorDriversPage::rebuild()
{
    // The card pointers are dropped before their content widget is replaced, so cards() does not
    // hand out cards of an earlier drawing.
    m_cards.clear();
    QVBoxLayout *col = TransportRowsLoad::freshColumn(m_list, m_content);
    // A returned text means that the load has something of its own to show in place of the cards.
    // It is kept for stateText() and the drawing ends here.
    if (const std::optional<QString> state = m_load.showState(col, m_content, loadError)) {
        m_stateText = *state;
        return;
    }
    const TransportRows rows = shownRows();
    if (rows.isEmpty()) {
        m_stateText = emptyText;
        col->addWidget(transportNote(m_stateText, m_content));
        return;
    }
    m_stateText.clear();
    // The number is the place in the filtered list, starting at 1, and not a property of the
    // driver: the third driver becomes number 1 when the search hides the first two.
    int number = 0;
    for (const QJsonObject &row : rows) {
        ++number;
        auto *menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("driverMenu"));
        menuButton->setToolTip(QStringLiteral("خيارات الصورة"));
        menuButton->setIcon(SeftaIcons::icon(SeftaIcon::Tune, QColor::fromRgba(SeftaTransportPalette::ink)));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        // QToolButton::setMenu() does not take ownership, so the menu is made a child of the
        // button and is deleted with it.
        auto *menu = new QMenu(menuButton);
        // The handlers of the menu and the buttons copy the row, because they run long after this
        // loop and m_load may hold other rows by then.
        menu->addAction(QStringLiteral("تفاصيل السائق"), this, [this, row] { showDriverDetails(row); });
        menu->addSeparator();
        // The driver photo entries only close the menu: drivers have no photo in this system.
        menu->addAction(QStringLiteral("تغيير الصورة"));
        menu->addAction(QStringLiteral("معاينة الصورة"));
        menu->addAction(QStringLiteral("حذف الصورة"));
        menu->addSeparator();
        menu->addAction(QStringLiteral("نقل الطلاب ثم حذف السائق"), this, [this, row] { transferStudentsThenDeleteDriver(row); });
        menu->addAction(QStringLiteral("حذف السائق"), this, [this, row] { deleteDriverWithChoice(row); });
        menuButton->setMenu(menu);

        QList<QWidget *> badges;
        const QString phone = txt(row, "phone").trimmed();
        // A missing or blank phone gives no badge at all, rather than a label without a number.
        if (!phone.isEmpty())
            badges << new TransportBadge(QStringLiteral("هاتف: ") + phone, SeftaTransportPalette::slate, SeftaIcon::Phone);

        auto *footer = new QWidget;
        auto *buttons = new QHBoxLayout(footer);
        buttons->setContentsMargins(0, 0, 0, 0);
        QPushButton *students = TransportTheme::button(QStringLiteral("إدارة الطلاب"), SeftaTransportPalette::primary, false, footer);
        students->setObjectName(QStringLiteral("manageStudents"));
        QPushButton *details = TransportTheme::button(QStringLiteral("بيانات السائق"), SeftaTransportPalette::ink, false, footer);
        details->setObjectName(QStringLiteral("driverDetails"));
        buttons->addWidget(students, 1);
        buttons->addWidget(details, 1);
        connect(students, &QPushButton::clicked, this, [this, row] { openStudents(row); });
        connect(details, &QPushButton::clicked, this, [this, row] { showDriverDetails(row); });

        // Two different ids are in use here: the avatar gets "_documentId", while the flows and
        // the property set below work with "driverId". The callback given to the card opens the
        // same page as the students button.
        auto *card = new TransportStudentCard(nameOr(row, QStringLiteral("السائق")), vehicleLine(row),
                                              new TransportNumberedPhotoAvatar(QStringLiteral("drivers"), TransportProfile::text(row, QStringLiteral("_documentId")),
                                                                                 nameOr(row, QStringLiteral("السائق")), SeftaIcon::Verified, number, 23), menuButton,
                                              badges, footer, [this, row] { openStudents(row); }, m_content);
        // The id on the card ties it to its driver, since names and vehicle lines need not be
        // unique.
        card->setProperty("driverId", txt(row, "driverId"));
        col->addWidget(card);
        m_cards << card;
    }
}

void ContractorDriversPage::openStudents(const QJsonObject &row)
{
    // The arguments stand in the order of the students page's constructor: contractor, driver,
    // name. That page puts the name into its title, so a driver without one is sent with the
    // fallback word.
    SeftaRoutes::open(this, SeftaTransportRoutes::contractorDriverStudents,
                      {m_contractorId, txt(row, "driverId"), nameOr(row, QStringLiteral("السائق"))});
}

// Builds and opens the form and returns the modal at once; the caller waits for its result.
// Confirming finishes the modal with a JSON object of the trimmed inputs, cancelling finishes it
// without one. No input is checked here: add() decides what a blank name means.
SeftaModal *ContractorDriversPage::openAddDialog(QWidget *context)
{
    auto *card = new SeftaDialogCard(QStringLiteral("إضافة سائق"));
    card->setObjectName(QStringLiteral("addDriverDialog"));
    const QList<QPair<QString, QString>> fields{{QStringLiteral("fullName"), QStringLiteral("الاسم الثلاثي")},
                                               {QStringLiteral("phone"), QStringLiteral("رقم الهاتف")},
                                               {QStringLiteral("vehicleType"), QStringLiteral("نوع المركبة")},
                                               {QStringLiteral("vehicleNumber"), QStringLiteral("رقم المركبة")}};
    QList<SeftaTextField *> inputs;
    for (const auto &f : fields) {
        auto *field = new SeftaTextField(f.second, SeftaTextField::Kind::Text, card);
        // The object name is also the key of the value in the answer, so these four names must
        // stay the same as the keys add() reads.
        field->setObjectName(f.first);
        // The full name may have 200 characters, each of the other three values 60.
        field->input()->setMaxLength(f.first == QLatin1String("fullName") ? 200 : 60);
        card->body()->addWidget(field);
        inputs << field;
    }
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("إضافة"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(480);
    // Without this a tap beside the card would close the form and lose what has been typed.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The list of inputs is copied, as the local one is gone when the button is clicked. With the
    // modal as context object the connection ends together with it.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, inputs] {
        QJsonObject answer;
        for (SeftaTextField *f : inputs)
            answer.insert(f->objectName(), f->text().trimmed());
        modal->done(answer);
    });
    SeftaModal::open(context, modal);
    inputs.first()->input()->setFocus();
    return modal;
}

// Without an answer the form is shown and its result converted; with one the flow starts directly
// at the name check. Both ways then share the creation, the reload and the credentials dialog.
QCoro::Task<> ContractorDriversPage::add(std::optional<TransportNewDriver> answer)
{
    QPointer<ContractorDriversPage> self(this);
    if (!answer) {
        const QVariant result = co_await openAddDialog(this)->waitForResult();
        // An invalid variant is the result of a form closed without an answer, and it ends the
        // flow quietly.
        if (!self || !result.isValid())
            co_return;
        const QJsonObject o = result.toJsonObject();
        answer = TransportNewDriver{txt(o, "fullName"), txt(o, "phone"), txt(o, "vehicleType"), txt(o, "vehicleNumber")};
    }
    // A blank name closes the dialog and creates nothing.
    if (answer->fullName.trimmed().isEmpty())
        co_return;
    // Declared outside the try block because the credentials are read from it after the block has
    // ended.
    QJsonObject created;
    try {
        created = co_await TransportService::createDriver(m_contractorId, answer->fullName, answer->phone, m_schoolId,
                                                          answer->vehicleNumber, answer->vehicleType);
    } catch (const std::exception &e) {
        if (self) {
            // A SeftaError brings its own message for the user; for other exceptions there is only
            // what(), read as UTF-8. The delete and transfer flows pick their error text in the
            // same way.
            const auto *s = dynamic_cast<const SeftaError *>(&e);
            SeftaMessageBar::show(this, QStringLiteral("تعذر إضافة السائق: ") + (s ? s->message() : QString::fromUtf8(e.what())));
        }
        co_return;
    }
    if (!self)
        co_return;
    // The reload is not awaited, so the credentials appear at once while the list is read again
    // behind them. A key missing from the service's answer would show as an empty text.
    reload();
    transportShowCredentials(this, QStringLiteral("تم إنشاء حساب السائق"), QStringLiteral("driverCredentials"),
                             created.value(QStringLiteral("username")).toString(), created.value(QStringLiteral("password")).toString());
}

// The row is needed only while the card is being built, so a reference is enough here, unlike in
// the coroutines. Nothing is loaded: the values are those of the last reload.
void ContractorDriversPage::showDriverDetails(const QJsonObject &row)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تفاصيل السائق"));
    card->setObjectName(QStringLiteral("driverDetailsDialog"));
    const QList<QPair<QString, QString>> lines{{QStringLiteral("الاسم الثلاثي"), nameOr(row, QStringLiteral("سائق"))},
                                              {QStringLiteral("رقم الهاتف"), txt(row, "phone").trimmed()},
                                              {QStringLiteral("نوع المركبة"), txt(row, "vehicleType").trimmed()},
                                              {QStringLiteral("رقم المركبة"), txt(row, "vehicleNumber").trimmed()},
                                              {QStringLiteral("اسم المستخدم"), txt(row, "username").trimmed()}};
    for (const auto &l : lines) {
        // A value that is empty after trimming is shown as not registered, so each line keeps its
        // label and the dialog has the same five lines for each driver.
        QLabel *label = card->addText(l.first + QStringLiteral(": ") + (l.second.isEmpty() ? QStringLiteral("غير مسجل") : l.second));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(this, modal);
}

// Returns the driverId of the chosen driver, or nothing when the dialog is cancelled, the index is
// out of range or the chosen row has no id. After the wait it uses only its own copy of the rows
// and no member, so the callers are the ones who check whether the page still exists.
QCoro::Task<std::optional<QString>> ContractorDriversPage::chooseTarget(QString dialogTitle, TransportRows others)
{
    SeftaChoiceDialogSpec spec;
    spec.title = dialogTitle;
    spec.objectName = QStringLiteral("targetDriver");
    for (const QJsonObject &o : others) {
        // The choices are added in the order of the rows, which lets the picked index be used on
        // the rows below. The name "Sami" with "Bus" and "12" reads "Sami — Bus • 12"; without
        // vehicle data the dash is left out too.
        const QString line = vehicleLine(o);
        spec.choices << SeftaChoice{nameOr(o, QStringLiteral("سائق")) + (line.isEmpty() ? QString() : QStringLiteral(" — ") + line),
                                    SeftaIcon::Verified};
    }
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(this, spec);
    if (!picked || *picked < 0 || *picked >= others.size())
        co_return std::nullopt;
    const QString id = txt(others[*picked], "driverId");
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

// Goes through up to three dialogs: the way of deleting, the new driver if students are to be
// moved, and the confirmation. Leaving any of them ends the flow before the service is called, so
// a cancelled deletion changes nothing.
QCoro::Task<> ContractorDriversPage::deleteDriverWithChoice(QJsonObject row)
{
    QPointer<ContractorDriversPage> self(this);
    // Checked before the first dialog, so the user is not led through choices for a driver this
    // page may not delete.
    if (!deletableHere(row, m_schoolId)) {
        SeftaMessageBar::show(this, multiSchool);
        co_return;
    }
    const QString driverId = txt(row, "driverId");
    const QString name = nameOr(row, QStringLiteral("السائق"));
    if (driverId.isEmpty())
        co_return;
    // The driver is left out by id and not by name, as two drivers may share a name.
    TransportRows others;
    for (const QJsonObject &o : shownRows()) {
        if (txt(o, "driverId") != driverId)
            others << o;
    }
    SeftaChoiceDialogSpec choice;
    choice.title = QStringLiteral("حذف السائق ") + name;
    choice.message = QStringLiteral("اختر طريقة الحذف.\n\nحذف فقط: يتم حذف السائق وإلغاء ربط الطلاب الموجودين عنده.\n\n"
                                    "نقل الطلاب ثم الحذف: يتم نقل جميع طلابه إلى سائق آخر ثم حذف السائق.");
    choice.objectName = QStringLiteral("deleteChoice");
    // The order of the choices matters: index 0 is deleting only, and index 1 is tested below as
    // the transfer. The second choice is offered only if there is another driver, so index 1
    // cannot come back without a possible target.
    choice.choices << SeftaChoice{QStringLiteral("حذف فقط"), SeftaIcon::Delete, true, true};
    if (!others.isEmpty())
        choice.choices << SeftaChoice{QStringLiteral("نقل الطلاب ثم الحذف"), SeftaIcon::People};
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(this, choice);
    if (!self || !picked)
        co_return;
    const bool transfer = *picked == 1;
    QString targetId, targetName;
    if (transfer) {
        const std::optional<QString> target = co_await chooseTarget(QStringLiteral("اختر السائق الجديد"), others);
        if (!self || !target)
            co_return;
        targetId = *target;
        // The dialog returns only the id, so the name for the confirmation is looked up again
        // among the candidates. The general wording stays if that driver has no name.
        targetName = QStringLiteral("السائق الجديد");
        for (const QJsonObject &o : others) {
            if (txt(o, "driverId") == targetId)
                targetName = nameOr(o, QStringLiteral("السائق الجديد"));
        }
    }
    SeftaConfirmDialogSpec confirm;
    confirm.title = QStringLiteral("تأكيد العملية");
    // The two wordings differ in what happens to the students: with a transfer they go to the
    // named driver, otherwise they are left without this one. The same flag selects the service
    // call below, so text and action agree.
    confirm.message = transfer ? QStringLiteral("سيتم نقل جميع الطلاب المرتبطين بـ ") + name + QStringLiteral(" إلى ") + targetName +
                                     QStringLiteral(" ثم حذف حساب السائق نهائيًا.")
                               : QStringLiteral("سيتم حذف ") + name +
                                     QStringLiteral(" نهائيًا وإلغاء ربط جميع الطلاب الموجودين عنده. لن يتم حذف الطلاب من المدرسة.");
    confirm.cancelText = QStringLiteral("إلغاء");
    confirm.confirmText = transfer ? QStringLiteral("نقل الطلاب وحذف السائق") : QStringLiteral("حذف السائق");
    confirm.confirmIcon = SeftaIcon::Delete;
    confirm.destructive = true;
    confirm.objectName = QStringLiteral("deleteConfirm");
    // This is the last point at which the flow can be left without effect.
    if (!co_await SeftaConfirmDialog::ask(this, confirm) || !self)
        co_return;
    try {
        // Both calls identify the driver by contractor, driver and school; the transfer adds the
        // target id. Both results are read through "affectedStudents", which counts the moved
        // students in one case and the unlinked ones in the other.
        const QJsonObject result = transfer
            ? co_await TransportDriverManagementService::transferStudentsAndDeleteDriver(m_contractorId, driverId, m_schoolId, targetId)
            : co_await TransportDriverManagementService::deleteDriver(m_contractorId, driverId, m_schoolId);
        if (!self)
            co_return;
        const int count = TransportResults::wholeNumber(result.value(QStringLiteral("affectedStudents")));
        // Started without waiting, so the message does not depend on how long the list takes to
        // load.
        reload();
        SeftaMessageBar::show(this, transfer ? QStringLiteral("تم نقل %1 طالب وحذف السائق بنجاح.").arg(count)
                                             : QStringLiteral("تم حذف السائق وإلغاء ربط %1 طالب.").arg(count));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        SeftaMessageBar::show(this, QStringLiteral("تعذر حذف السائق: ") + (s ? s->message() : QString::fromUtf8(e.what())));
    }
}

// The shorter way from the menu: the transfer is already decided, so there is no choice of method,
// only the new driver and the confirmation. It uses a service of its own, which answers with the
// number of moved students instead of a JSON result.
QCoro::Task<> ContractorDriversPage::transferStudentsThenDeleteDriver(QJsonObject row)
{
    QPointer<ContractorDriversPage> self(this);
    const QString driverId = txt(row, "driverId");
    const QString name = nameOr(row, QStringLiteral("السائق"));
    TransportRows others;
    for (const QJsonObject &o : shownRows()) {
        if (txt(o, "driverId") != driverId)
            others << o;
    }
    // Without another driver there is no target to pick, so the flow ends with an explanation
    // instead of opening an empty choice dialog.
    if (others.isEmpty()) {
        SeftaMessageBar::show(this, noOtherDriver);
        co_return;
    }
    const std::optional<QString> target = co_await chooseTarget(QStringLiteral("نقل الطلاب إلى سائق آخر"), others);
    if (!self || !target)
        co_return;
    QString targetName = QStringLiteral("السائق الجديد");
    for (const QJsonObject &o : others) {
        if (txt(o, "driverId") == *target)
            targetName = nameOr(o, QStringLiteral("السائق الجديد"));
    }
    SeftaConfirmDialogSpec confirm;
    confirm.title = QStringLiteral("تأكيد النقل والحذف");
    // The text promises that the students are moved first and the driver is deleted only after
    // that. The page makes a single call for both steps, so that order is kept by the service and
    // not here.
    confirm.message = QStringLiteral("سيتم أولًا نقل جميع الطلاب المرتبطين بالسائق ") + name + QStringLiteral(" إلى السائق ") + targetName +
                      QStringLiteral(".\n\nبعد نجاح نقل الطلاب فقط سيتم حذف السائق ") + name +
                      QStringLiteral(" نهائيًا.\n\nلن يتم حذف أي طالب من المدرسة.");
    confirm.cancelText = QStringLiteral("إلغاء");
    confirm.confirmText = QStringLiteral("نقل الطلاب ثم حذف السائق");
    confirm.objectName = QStringLiteral("transferConfirm");
    if (!co_await SeftaConfirmDialog::ask(this, confirm) || !self)
        co_return;
    try {
        const int moved = co_await TransportDriverTransferService::transferStudentsThenDeleteDriver(m_contractorId, m_schoolId, driverId, *target);
        if (!self)
            co_return;
        reload();
        // The number fills %1 first; the two names are then put in by one call, so a name that
        // itself contains "%3" is not replaced again. With 5 students, target B and driver A the
        // text reports 5 moved to B and A deleted.
        SeftaMessageBar::show(this, QStringLiteral("تم نقل %1 طالب إلى %2 ثم حذف %3 بنجاح.").arg(moved).arg(targetName, name));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        SeftaMessageBar::show(this, QStringLiteral("لم يتم حذف السائق لأن عملية نقل الطلاب لم تكتمل: ") +
                                        (s ? s->message() : QString::fromUtf8(e.what())));
    }
}

#include "moc_contractor_drivers_page.cpp"
