#include "pages/students/manager_students_manage_page.h"

#include "shell/routes/student_routes.h"

#include "pages/students/add_edit_student_page.h"
#include "pages/students/student_import_flow.h"
#include "pages/students/student_page_parts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_shell_settings.h"
#include "platform/sefta_url_opener.h"
#include "services/students/student_name_keys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {


QString idOf(const QJsonObject &doc)
{
    return doc.value(QLatin1String("_documentId")).toString();
}

QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

// The destination dialog: optionally a tick row per student, then the destination drop-down.
struct MoveChoice
{
    QStringList ids;
    QJsonObject destination;
};

QCoro::Task<std::optional<MoveChoice>> chooseMove(QWidget *context, QString title, QList<QJsonObject> destinations,
                                                  QList<QJsonObject> students, QString yesText)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("moveDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(title));
    QList<QCheckBox *> ticks;
    if (!students.isEmpty()) {
        auto *listBox = new QWidget;
        auto *listLayout = new QVBoxLayout(listBox);
        for (const QJsonObject &s : std::as_const(students)) {
            auto *tick = new QCheckBox(text(s, "fullName"));
            ticks << tick;
            listLayout->addWidget(tick);
        }
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(listBox);
        scroll->setFixedWidth(450);
        scroll->setMaximumHeight(320);
        layout->addWidget(scroll);
    }
    layout->addWidget(new QLabel(QStringLiteral("الوجهة الجديدة")));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("destination"));
    combo->addItem(QString());
    for (const QJsonObject &d : std::as_const(destinations))
        combo->addItem(ManagerStudentsManagePage::_destinationName(d));
    layout->addWidget(combo);
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(yesText);
    yes->setObjectName(QStringLiteral("moveYes"));
    no->setObjectName(QStringLiteral("moveNo"));
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    auto update = [combo, yes, ticks] {
        const bool ticked = ticks.isEmpty() || std::any_of(ticks.cbegin(), ticks.cend(), [](QCheckBox *t) { return t->isChecked(); });
        yes->setEnabled(combo->currentIndex() > 0 && ticked);
    };
    QObject::connect(combo, &QComboBox::currentIndexChanged, box, update);
    for (QCheckBox *t : std::as_const(ticks))
        QObject::connect(t, &QCheckBox::toggled, box, update);
    update();
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(480);
    QObject::connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(yes, &QPushButton::clicked, modal, [modal, combo, ticks] {
        QStringList picked;
        for (int i = 0; i < ticks.size(); ++i)
            if (ticks[i]->isChecked())
                picked << QString::number(i);
        modal->done(QVariantList{combo->currentIndex() - 1, picked});
    });
    SeftaModal::open(context, modal);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.isValid())
        co_return std::nullopt;
    const QVariantList parts = answer.toList();
    MoveChoice choice;
    choice.destination = destinations.value(parts.value(0).toInt());
    if (students.isEmpty())
        co_return choice;
    for (const QString &i : parts.value(1).toStringList())
        choice.ids << idOf(students.value(i.toInt()));
    co_return choice;
}

} // namespace


ManagerStudentsManagePage::ManagerStudentsManagePage(QString sectionId, QString sectionTitle, QJsonObject section,
                                                     QWidget *parent)
    : QWidget(parent), _sectionId(std::move(sectionId)), _title(std::move(sectionTitle)), _section(std::move(section))
{
    const auto frame = SeftaPageFrame::build(this, _title);
    auto *top = new QHBoxLayout;
    _moveManyButton = new QPushButton(QStringLiteral("نقل الطلاب"));
    _import = new QPushButton(QStringLiteral("استيراد PDF / Excel"));
    _add = new QPushButton(QStringLiteral("إضافة طالب"));
    _moveManyButton->setEnabled(false);
    connect(_moveManyButton, &QPushButton::clicked, this, [this] { _moveMany(); });
    connect(_import, &QPushButton::clicked, this, [this] { _importList(); });
    connect(_add, &QPushButton::clicked, this, [this] { _openForm({}, {}); });
    top->addWidget(_moveManyButton);
    top->addWidget(_import);
    top->addStretch(1);
    top->addWidget(_add);
    frame.column->addLayout(top);
    _state = new QLabel;
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    _state->setText(QStringLiteral("جاري التحميل..."));
    frame.column->addWidget(_state);
    _cards = new QVBoxLayout;
    _cards->setSpacing(8);
    frame.column->addLayout(_cards);
    frame.column->addStretch(1);

    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("sectionId"), _sectionId}};
    _subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                        .listen(this, [this](const QList<QJsonObject> &rows) { _show(rows); },
                                [this](const std::exception_ptr &e) { _showError(StudentPageParts::errorText(e)); });
}

int ManagerStudentsManagePage::_compareNames(const QString &a, const QString &b)
{
    const int byKey = studentRosterNameKey(a).compare(studentRosterNameKey(b));
    return byKey != 0 ? byKey : a.compare(b);
}

QString ManagerStudentsManagePage::_destinationName(const QJsonObject &section)
{
    const QString name = text(section, "name").trimmed();
    if (section.value(QLatin1String("isNoSection")) != QJsonValue(true) && !name.isEmpty())
        return QStringLiteral("الشعبة ") + name;
    return QStringLiteral("الشعبة الرئيسية");
}

QString ManagerStudentsManagePage::_iraqWhatsappNumber(const QString &phone)
{
    return StudentRegisterService::whatsappNumber(phone);
}

QWidget *ManagerStudentsManagePage::cardAt(int index) const
{
    return _cardWidgets.value(index);
}

void ManagerStudentsManagePage::_showError(const QString &error)
{
    _hasList = false;
    _state->setText(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + error);
    _state->show();
}

void ManagerStudentsManagePage::_show(const QList<QJsonObject> &rows)
{
    _students = rows;
    std::stable_sort(_students.begin(), _students.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return _compareNames(text(a, "fullName"), text(b, "fullName")) < 0;
    });
    _hasList = true;
    _moveManyButton->setEnabled(!_students.isEmpty());
    for (QWidget *w : std::as_const(_cardWidgets))
        w->deleteLater();
    _cardWidgets.clear();
    _state->setVisible(_students.isEmpty());
    _state->setText(QStringLiteral("لا يوجد طلاب بعد"));
    for (int i = 0; i < _students.size(); ++i) {
        QWidget *c = _studentCard(_students.at(i), i + 1);
        _cards->addWidget(c);
        _cardWidgets << c;
    }
}

QWidget *ManagerStudentsManagePage::_studentCard(const QJsonObject &student, int place)
{
    const StudentRecord record(student);
    const QString id = record.id();
    const QString shownName = student.contains(QLatin1String("fullName")) ? record.fullName() : QStringLiteral("طالب بدون اسم");
    const QString phone = record.guardianPhone();

    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    QLabel *badge = StudentPageParts::placeBadge(place);
    head->addWidget(badge);
    auto *names = new QVBoxLayout;
    names->addWidget(StudentPageParts::boldLabel(shownName));
    auto *note = new QLabel(record.note().trimmed().isEmpty() ? QStringLiteral("لا توجد ملاحظات") : record.note());
    note->setObjectName(QStringLiteral("studentNote"));
    names->addWidget(note);
    head->addLayout(names, 1);
    auto *menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    menu->addAction(QStringLiteral("نقل الطالب"), this, [this, student] { _moveOne(student); });
    menu->addAction(QStringLiteral("حذف الطالب"), this, [this, id, shownName] { _deleteStudent(id, shownName); });
    menuButton->setMenu(menu);
    head->addWidget(menuButton);
    layout->addLayout(head);
    auto *actions = new QHBoxLayout;
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Phone, QStringLiteral("اتصال بولي الأمر"), SeftaTheme::info(),
                                                      !phone.isEmpty(), [this, phone] { _callGuardian(phone); }));
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Chat, QStringLiteral("واتساب ولي الأمر"), SeftaTheme::success(),
                                                      !phone.isEmpty(), [this, phone] { _whatsappGuardian(phone); }));
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::Person, phone.isEmpty() ? QStringLiteral("إضافة رقم ولي الأمر") : QStringLiteral("تعديل رقم ولي الأمر"),
        phone.isEmpty() ? SeftaTheme::danger() : SeftaTheme::success(), true, [this, id, student] { _openForm(id, student); }));
    actions->addStretch(1);
    layout->addLayout(actions);
    return StudentPageParts::card(box, [this, id, shownName] {
        SeftaRoutes::open(this, SeftaStudentRoutes::managerStudentDetails, {id, shownName});
    });
}

QCoro::Task<> ManagerStudentsManagePage::_openForm(QString studentId, QJsonObject data)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    auto *page = studentId.isEmpty()
        ? new AddEditStudentPage(_sectionId, _title, _section)
        : new AddEditStudentPage(_sectionId, _title, _section, studentId, data);
    nav->push(page);
}

QCoro::Task<> ManagerStudentsManagePage::_callGuardian(QString phone)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QString digits = StudentRegisterService::dialDigits(phone);
    if (digits.isEmpty())
        co_return;
    const bool opened = co_await SeftaUrlOpener::instance().open(QUrl(QStringLiteral("tel:") + digits));
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح تطبيق الاتصال"));
}

QCoro::Task<> ManagerStudentsManagePage::_whatsappGuardian(QString phone)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QString number = _iraqWhatsappNumber(phone);
    if (number.isEmpty())
        co_return;
    const QUrl url = StudentRegisterService::whatsappUrl(SeftaShellSettings::current().whatsappUrl, number, false);
    const bool opened = co_await SeftaUrlOpener::instance().open(url);
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح واتساب"));
}

QCoro::Task<> ManagerStudentsManagePage::_deleteStudent(QString studentId, QString name)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const bool yes = co_await StudentPageParts::confirm(
        this, QStringLiteral("حذف الطالب"),
        QStringLiteral("هل تريد إخفاء الطالب \"") + name + QStringLiteral("\" من الإدارة؟\n\nسيبقى سجله المالي محفوظاً في الحسابات."),
        QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!yes || !self)
        co_return;
    QString error;
    try {
        co_await StudentRegisterService::hideStudent(studentId, true);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    StudentPageParts::message(self, error.isEmpty() ? QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي")
                                                    : QStringLiteral("تعذر حذف الطالب: ") + error);
}

QCoro::Task<QList<QJsonObject>> ManagerStudentsManagePage::_destinations()
{
    QString gradeId = text(_section, "gradeId");
    QString schoolId = text(_section, "schoolId");
    if (gradeId.isEmpty() || schoolId.isEmpty()) {
        const std::optional<QJsonObject> own = co_await SeftaDocumentStore::get(QStringLiteral("sections"), _sectionId);
        if (own) {
            if (gradeId.isEmpty())
                gradeId = text(*own, "gradeId");
            if (schoolId.isEmpty())
                schoolId = text(*own, "schoolId");
        }
    }
    if (gradeId.isEmpty())
        co_return QList<QJsonObject>{};
    QJsonObject equals{{QStringLiteral("gradeId"), gradeId}};
    if (!schoolId.isEmpty())
        equals.insert(QStringLiteral("schoolId"), schoolId);
    QList<QJsonObject> all = co_await SeftaDocumentStore::where(QStringLiteral("sections"), equals);
    QList<QJsonObject> out;
    for (const QJsonObject &s : std::as_const(all))
        if (idOf(s) != _sectionId)
            out << s;
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const bool an = a.value(QLatin1String("isNoSection")) == QJsonValue(true);
        const bool bn = b.value(QLatin1String("isNoSection")) == QJsonValue(true);
        if (an != bn)
            return an;
        return _compareNames(text(a, "name"), text(b, "name")) < 0;
    });
    co_return out;
}

QCoro::Task<> ManagerStudentsManagePage::_moveTo(QStringList ids, QJsonObject destination, QString done)
{
    QPointer<ManagerStudentsManagePage> self(this);
    QString error;
    try {
        co_await StudentRegisterService::moveStudents(ids, idOf(destination), destination);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (self)
        StudentPageParts::message(self, error.isEmpty() ? done : QStringLiteral("تعذر نقل الطلاب: ") + error);
}

QCoro::Task<QList<QJsonObject>> ManagerStudentsManagePage::_destinationsOrSay()
{
    QPointer<ManagerStudentsManagePage> self(this);
    QList<QJsonObject> destinations;
    QString error;
    try {
        destinations = co_await _destinations();
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return QList<QJsonObject>{};
    if (!error.isEmpty())
        StudentPageParts::message(this, QStringLiteral("تعذر نقل الطلاب: ") + error);
    else if (destinations.isEmpty())
        StudentPageParts::message(this, QStringLiteral("لا توجد شعبة أخرى داخل هذا الصف"));
    co_return destinations;
}

QCoro::Task<> ManagerStudentsManagePage::_moveOne(QJsonObject student)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QList<QJsonObject> destinations = co_await _destinationsOrSay();
    if (!self || destinations.isEmpty())
        co_return;
    const QList<QJsonObject> noTicks;
    const std::optional<MoveChoice> choice =
        co_await chooseMove(this, QStringLiteral("نقل الطالب"), destinations, noTicks, QStringLiteral("نقل"));
    if (!choice || !self)
        co_return;
    const QStringList ids{idOf(student)};
    co_await _moveTo(ids, choice->destination, QStringLiteral("تم نقل الطالب بنجاح"));
}

QCoro::Task<> ManagerStudentsManagePage::_moveMany()
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QList<QJsonObject> shown = _students;
    const QList<QJsonObject> destinations = co_await _destinationsOrSay();
    if (!self || destinations.isEmpty())
        co_return;
    const std::optional<MoveChoice> choice =
        co_await chooseMove(this, QStringLiteral("نقل الطلاب"), destinations, shown, QStringLiteral("نقل المحددين"));
    if (!choice || !self || choice->ids.isEmpty())
        co_return;
    const QString done = QStringLiteral("تم نقل ") + QString::number(choice->ids.size()) + QStringLiteral(" طالب بنجاح");
    co_await _moveTo(choice->ids, choice->destination, done);
}

QCoro::Task<> ManagerStudentsManagePage::_importList()
{
    co_await StudentImportFlow::importStudents(this, _section, _sectionId);
}
