#include "pages/grades/sections_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/students/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/section_service.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/student_routes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &o)
{
    return o.value(QLatin1String("_documentId")).toString();
}

} // namespace

SectionsPage::SectionsPage(QString gradeId, QString gradeName, bool managerMode, QWidget *parent)
    : QWidget(parent), _gradeId(std::move(gradeId)), _gradeName(std::move(gradeName)), _managerMode(managerMode)
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("شعب ") + _gradeName);
    setObjectName(QStringLiteral("sectionsPage"));
    _bar = frame.appBar;
    _add = new QPushButton(SeftaIcons::icon(SeftaIcon::PersonAdd, SeftaTheme::colorScheme().onPrimary), QStringLiteral("إضافة شعبة"));
    _add->setObjectName(QStringLiteral("addSection"));
    _add->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(_add, &QPushButton::clicked, this, [this] {
        SeftaPageTask::run(this, _add, [this] { return _openAddSectionPage(); });
    });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(_add);
    frame.column->addLayout(top);

    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Groups, SeftaTheme::colorScheme().primary, 44));
    _header = new QLabel;
    _header->setObjectName(QStringLiteral("header"));
    _header->setWordWrap(true);
    headerRow->addWidget(_header, 1);
    _headerCard = StudentPageParts::card(headerBox);
    frame.column->addWidget(_headerCard);

    _state = new QLabel;
    _state->setObjectName(QStringLiteral("state"));
    _state->setAlignment(Qt::AlignCenter);
    _state->setWordWrap(true);
    frame.column->addWidget(_state);
    _list = new QVBoxLayout;
    _list->setSpacing(10);
    frame.column->addLayout(_list);
    frame.column->addStretch(1);
    _render();
    _loadGradeData();
}

QCoro::Task<> SectionsPage::_loadGradeData()
{
    QPointer<SectionsPage> self(this);
    QJsonObject grade;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("grades"), _gradeId);
        if (doc)
            grade = *doc;
    } catch (...) {
        // A grade that cannot be read is shown as a grade without subject.
    }
    if (!self)
        co_return;
    _grade = grade;
    _subjectView = !textOf(_grade, "subject").trimmed().isEmpty();
    if (_subjectView && _bar)
        _bar->setTitle(_gradeName + QStringLiteral(" - ") + textOf(_grade, "subject"));
    _follow();
}

void SectionsPage::_follow()
{
    const QJsonObject equals = _subjectView ? QJsonObject{{QStringLiteral("schoolId"), textOf(_grade, "schoolId")}}
                                            : QJsonObject{{QStringLiteral("gradeId"), _gradeId}};
    _subscription = SectionService::watchSections(equals).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            _rows = rows;
            _hasList = true;
            _error.clear();
            _render();
        },
        [this](const std::exception_ptr &e) {
            _error = seftaErrorMessage(e);
            _render();
        });
}

QString SectionsPage::_cardSubject(const QJsonObject &section) const
{
    return _subjectView ? textOf(_grade, "subject") : textOf(section, "subject");
}

QString SectionsPage::_cardLabel(const QJsonObject &section) const
{
    QString grade = section.contains(QLatin1String("gradeName")) ? textOf(section, "gradeName") : _gradeName;
    QString label = grade + QStringLiteral(" / ") + textOf(section, "name");
    const QString subject = _cardSubject(section);
    if (!subject.isEmpty())
        label += QStringLiteral(" / ") + subject;
    return label;
}

void SectionsPage::_render()
{
    for (QWidget *w : std::as_const(_cards))
        w->deleteLater();
    _cards.clear();
    _menus.clear();
    const QString subject = textOf(_grade, "subject");
    _add->setVisible(_managerMode && !_subjectView);
    _listed = SectionService::listedSections(_rows, _subjectView, _gradeName);
    _headerCard->hide();
    if (!_error.isEmpty()) {
        _state->setText(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + _error);
        _state->show();
        return;
    }
    if (!_hasList) {
        _state->setText(QStringLiteral("جاري التحميل..."));
        _state->show();
        return;
    }
    if (_listed.isEmpty()) {
        _state->setText(QStringLiteral("لا توجد شعب لهذا الصف. ارجع إلى حقل الطلاب وأضف شعبة أولاً."));
        _state->show();
        return;
    }
    _state->hide();
    QStringList header{_gradeName};
    if (!subject.trimmed().isEmpty())
        header << QStringLiteral("المادة: ") + subject;
    if (const QString school = textOf(_grade, "schoolName"); !school.isEmpty())
        header << school;
    header << QStringLiteral("عدد الشعب: ") + QString::number(_listed.size());
    _header->setText(header.join(QLatin1Char('\n')));
    _headerCard->show();
    for (int i = 0; i < _listed.size(); ++i) {
        QWidget *card = _sectionCard(_listed.at(i), i);
        _list->addWidget(card);
        _cards << card;
    }
}

QWidget *SectionsPage::_sectionCard(const QJsonObject &section, int index)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(SeftaIcon::Groups, SeftaTheme::colorScheme().primary, 40));
    auto *col = new QVBoxLayout;
    col->addWidget(StudentPageParts::boldLabel(QStringLiteral("الشعبة ") + textOf(section, "name")));
    QStringList lines;
    if (const QString s = _cardSubject(section); !s.isEmpty())
        lines << QStringLiteral("المادة: ") + s;
    if (const QString t = textOf(section, "teacherName"); !t.isEmpty())
        lines << QStringLiteral("المدرس: ") + t;
    QString school = textOf(section, "schoolName");
    if (school.isEmpty())
        school = textOf(_grade, "schoolName");
    if (!school.isEmpty())
        lines << QStringLiteral("المدرسة: ") + school;
    if (!lines.isEmpty()) {
        auto *sub = new QLabel(lines.join(QLatin1Char('\n')));
        sub->setWordWrap(true);
        col->addWidget(sub);
    }
    row->addLayout(col, 1);
    QToolButton *menuButton = nullptr;
    if (_managerMode && !_subjectView) {
        menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("sectionMenu"));
        menuButton->setText(QStringLiteral("⋮"));
        menuButton->setToolTip(QStringLiteral("خيارات الشعبة"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto *menu = new QMenu(menuButton);
        menu->setLayoutDirection(Qt::RightToLeft);
        const QString id = idOf(section);
        const QString name = textOf(section, "name");
        QAction *open = menu->addAction(QStringLiteral("فتح الطلاب"));
        open->setData(QStringLiteral("open"));
        connect(open, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return _openSection(index); }); });
        QAction *up = menu->addAction(QStringLiteral("رفع الشعبة"));
        up->setData(QStringLiteral("up"));
        up->setEnabled(index > 0);
        connect(up, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return _moveSection(index, -1); }, QStringLiteral("تعذر نقل الشعبة: ")); });
        QAction *down = menu->addAction(QStringLiteral("خفض الشعبة"));
        down->setData(QStringLiteral("down"));
        down->setEnabled(index < _listed.size() - 1);
        connect(down, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return _moveSection(index, 1); }, QStringLiteral("تعذر نقل الشعبة: ")); });
        QAction *edit = menu->addAction(QStringLiteral("تعديل الشعبة"));
        edit->setData(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this, name, id] { SeftaPageTask::run(this, nullptr, [this, name, id] { return _openEditSectionPage(name, id); }); });
        QAction *del = menu->addAction(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::status(SeftaStatus::Danger).color),
                                       QStringLiteral("حذف الشعبة"));
        del->setData(QStringLiteral("delete"));
        connect(del, &QAction::triggered, this, [this, id, name] { SeftaPageTask::run(this, nullptr, [this, id, name] { return _deleteSection(id, name); }); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
    } else {
        auto *arrow = new QLabel;
        arrow->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
        row->addWidget(arrow);
    }
    _menus << menuButton;
    return StudentPageParts::card(box, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return _openSection(index); }, QStringLiteral("تعذر فتح الشعبة: ")); });
}

QCoro::Task<> SectionsPage::_openSection(int index)
{
    if (index < 0 || index >= _listed.size())
        co_return;
    const QJsonObject section = _listed.at(index);
    const QString label = _cardLabel(section);
    if (!_subjectView) {
        SeftaRoutes::open(this, SeftaGradeRoutes::sectionRoster, {idOf(section), label, section});
        co_return;
    }
    QPointer<SectionsPage> self(this);
    const QString subjectSection = co_await SectionService::ensureManagerSubjectSection(_grade, _gradeId, _gradeName, section);
    if (!self)
        co_return;
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionStudents, {subjectSection, idOf(section), label});
}

QCoro::Task<> SectionsPage::_moveSection(int index, int delta)
{
    if (_working)
        co_return;
    QPointer<SectionsPage> self(this);
    _working = true;
    try {
        co_await SectionService::moveSection(_listed, index, delta);
    } catch (...) {
        if (self)
            _working = false;
        throw;
    }
    if (self)
        _working = false;
}

QCoro::Task<> SectionsPage::_deleteSection(QString sectionId, QString sectionName)
{
    if (!_managerMode || _working)
        co_return;
    QPointer<SectionsPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الشعبة");
    spec.message = QStringLiteral("هل تريد حذف شعبة \"") + sectionName + QStringLiteral("\"؟\n\n") +
                   QStringLiteral("سيتم حذف الطلاب والدرجات والحضور والسلوك المرتبط بهذه الشعبة.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.confirmIcon = SeftaIcon::Close;
    spec.destructive = true;
    spec.objectName = QStringLiteral("deleteSection");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!yes || !self)
        co_return;
    _working = true;
    try {
        co_await SectionService::deleteSection(sectionId);
    } catch (...) {
        if (self) {
            _working = false;
            SeftaMessageBar::show(self, QStringLiteral("حدث خطأ أثناء الحذف: ") + seftaErrorMessage(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    _working = false;
    SeftaMessageBar::show(this, QStringLiteral("تم حذف الشعبة والبيانات المرتبطة بها"));
}

QCoro::Task<> SectionsPage::_openAddSectionPage()
{
    if (!_managerMode)
        co_return;
    QPointer<SectionsPage> self(this);
    SeftaRoutes::open(this, SeftaGradeRoutes::addSection, {_gradeId, _gradeName, QString(), true});
}

QCoro::Task<> SectionsPage::_openEditSectionPage(QString name, QString sectionId)
{
    if (!_managerMode)
        co_return;
    SeftaRoutes::open(this, SeftaGradeRoutes::editSection, {sectionId, name});
}
