#include "pages/grades/sections_page.h"

#include "style/sefta_look.h"

#include "widgets/common/sefta_layout_kit.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/grades/grade_page_parts.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/student_page_parts.h"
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

using GradePageParts::textOf;
using GradePageParts::showListState;
using GradePageParts::stateList;
using GradePageParts::idOf;

} // namespace

SectionsPage::SectionsPage(QString gradeId, QString gradeName, bool managerMode, QWidget *parent)
    : QWidget(parent), m_gradeId(std::move(gradeId)), m_gradeName(std::move(gradeName)), m_managerMode(managerMode)
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("شعب ") + m_gradeName);
    setObjectName(QStringLiteral("sectionsPage"));
    m_bar = frame.appBar;
    m_add = GradePageParts::addButton(frame, this, QStringLiteral("إضافة شعبة"), QStringLiteral("addSection"),
                                      [this] { return openAddSectionPage(); });

    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Groups, SeftaTheme::colorScheme().primary, 44));
    m_header = new QLabel;
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setWordWrap(true);
    headerRow->addWidget(m_header, 1);
    m_headerCard = StudentPageParts::card(headerBox);
    frame.column->addWidget(m_headerCard);

    m_state = stateList(&m_list, 10);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    renderContent();
    loadGradeData();
}

QCoro::Task<> SectionsPage::loadGradeData()
{
    QPointer<SectionsPage> self(this);
    const QJsonObject grade = co_await GradePageParts::readGrade(m_gradeId);
    if (!self)
        co_return;
    m_grade = grade;
    m_subjectView = !textOf(m_grade, "subject").trimmed().isEmpty();
    if (m_subjectView && m_bar)
        m_bar->setTitle(m_gradeName + QStringLiteral(" - ") + textOf(m_grade, "subject"));
    follow();
}

void SectionsPage::follow()
{
    const QJsonObject equals = m_subjectView ? QJsonObject{{QStringLiteral("schoolId"), textOf(m_grade, "schoolId")}}
                                            : QJsonObject{{QStringLiteral("gradeId"), m_gradeId}};
    m_subscription = SectionService::watchSections(equals).listen(
        this,
        [this](const QList<QJsonObject> &rows) {
            m_rows = rows;
            m_hasList = true;
            m_error.clear();
            renderContent();
        },
        [this](const std::exception_ptr &e) {
            m_error = seftaErrorMessage(e);
            renderContent();
        });
}

QString SectionsPage::cardSubject(const QJsonObject &section) const
{
    return m_subjectView ? textOf(m_grade, "subject") : textOf(section, "subject");
}

QString SectionsPage::cardLabel(const QJsonObject &section) const
{
    QString grade = section.contains(QLatin1String("gradeName")) ? textOf(section, "gradeName") : m_gradeName;
    QString label = grade + QStringLiteral(" / ") + textOf(section, "name");
    const QString subject = cardSubject(section);
    if (!subject.isEmpty())
        label += QStringLiteral(" / ") + subject;
    return label;
}

void SectionsPage::renderContent()
{
    for (QWidget *w : std::as_const(m_cards))
        w->deleteLater();
    m_cards.clear();
    m_menus.clear();
    const QString subject = textOf(m_grade, "subject");
    m_add->setVisible(m_managerMode && !m_subjectView);
    m_listed = SectionService::listedSections(m_rows, m_subjectView, m_gradeName);
    m_headerCard->hide();
    if (showListState(m_state, m_error, QStringLiteral("حدث خطأ:") + QLatin1Char('\n'), !m_hasList, m_listed.isEmpty(),
                      QStringLiteral("لا توجد شعب لهذا الصف. ارجع إلى حقل الطلاب وأضف شعبة أولاً.")))
        return;
    QStringList header{m_gradeName};
    if (!subject.trimmed().isEmpty())
        header << QStringLiteral("المادة: ") + subject;
    if (const QString school = textOf(m_grade, "schoolName"); !school.isEmpty())
        header << school;
    header << QStringLiteral("عدد الشعب: ") + QString::number(m_listed.size());
    m_header->setText(header.join(QLatin1Char('\n')));
    seftaFitLongText(m_header);
    m_headerCard->show();
    for (int i = 0; i < m_listed.size(); ++i) {
        QWidget *card = sectionCard(m_listed.at(i), i);
        m_list->addWidget(card);
        m_cards << card;
    }
}

QWidget *SectionsPage::sectionCard(const QJsonObject &section, int index)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SeftaIconBadge(SeftaIcon::Groups, SeftaTheme::colorScheme().primary, 40));
    auto *col = new QVBoxLayout;
    col->addWidget(StudentPageParts::boldLabel(QStringLiteral("الشعبة ") + textOf(section, "name")));
    QStringList lines;
    if (const QString s = cardSubject(section); !s.isEmpty())
        lines << QStringLiteral("المادة: ") + s;
    if (const QString t = textOf(section, "teacherName"); !t.isEmpty())
        lines << QStringLiteral("المدرس: ") + t;
    QString school = textOf(section, "schoolName");
    if (school.isEmpty())
        school = textOf(m_grade, "schoolName");
    if (!school.isEmpty())
        lines << QStringLiteral("المدرسة: ") + school;
    if (!lines.isEmpty()) {
        auto *sub = new QLabel(lines.join(QLatin1Char('\n')));
        sub->setTextFormat(Qt::PlainText);
        seftaFitLongText(sub);
        col->addWidget(sub);
    }
    row->addLayout(col, 1);
    QToolButton *menuButton = nullptr;
    if (m_managerMode && !m_subjectView) {
        menuButton = new QToolButton;
        menuButton->setObjectName(QStringLiteral("sectionMenu"));
        menuButton->setText(QStringLiteral("⋮"));
        menuButton->setToolTip(QStringLiteral("خيارات الشعبة"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        SeftaLook::hideMenuArrow(menuButton);
        auto *menu = new QMenu(menuButton);
        menu->setLayoutDirection(Qt::RightToLeft);
        const QString id = idOf(section);
        const QString name = textOf(section, "name");
        QAction *open = menu->addAction(QStringLiteral("فتح الطلاب"));
        open->setData(QStringLiteral("open"));
        connect(open, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return openSection(index); }); });
        QAction *up = menu->addAction(QStringLiteral("رفع الشعبة"));
        up->setData(QStringLiteral("up"));
        up->setEnabled(index > 0);
        connect(up, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return moveSection(index, -1); }, QStringLiteral("تعذر نقل الشعبة: ")); });
        QAction *down = menu->addAction(QStringLiteral("خفض الشعبة"));
        down->setData(QStringLiteral("down"));
        down->setEnabled(index < m_listed.size() - 1);
        connect(down, &QAction::triggered, this, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return moveSection(index, 1); }, QStringLiteral("تعذر نقل الشعبة: ")); });
        QAction *edit = menu->addAction(QStringLiteral("تعديل الشعبة"));
        edit->setData(QStringLiteral("edit"));
        connect(edit, &QAction::triggered, this, [this, name, id] { SeftaPageTask::run(this, nullptr, [this, name, id] { return openEditSectionPage(name, id); }); });
        QAction *del = menu->addAction(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::status(SeftaStatus::Danger).color),
                                       QStringLiteral("حذف الشعبة"));
        del->setData(QStringLiteral("delete"));
        connect(del, &QAction::triggered, this, [this, id, name] { SeftaPageTask::run(this, nullptr, [this, id, name] { return deleteSection(id, name); }); });
        menuButton->setMenu(menu);
        row->addWidget(menuButton);
    } else {
        auto *arrow = new QLabel;
        arrow->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
        row->addWidget(arrow);
    }
    m_menus << menuButton;
    return StudentPageParts::card(box, [this, index] { SeftaPageTask::run(this, nullptr, [this, index] { return openSection(index); }, QStringLiteral("تعذر فتح الشعبة: ")); });
}

QCoro::Task<> SectionsPage::openSection(int index)
{
    if (index < 0 || index >= m_listed.size())
        co_return;
    const QJsonObject section = m_listed.at(index);
    const QString label = cardLabel(section);
    if (!m_subjectView) {
        SeftaRoutes::open(this, SeftaGradeRoutes::sectionRoster, {idOf(section), label, section});
        co_return;
    }
    QPointer<SectionsPage> self(this);
    const QString subjectSection = co_await SectionService::ensureManagerSubjectSection(m_grade, m_gradeId, m_gradeName, section);
    if (!self)
        co_return;
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionStudents, {subjectSection, idOf(section), label});
}

QCoro::Task<> SectionsPage::moveSection(int index, int delta)
{
    if (m_working)
        co_return;
    QPointer<SectionsPage> self(this);
    m_working = true;
    try {
        co_await SectionService::moveSection(m_listed, index, delta);
    } catch (...) {
        if (self)
            m_working = false;
        throw;
    }
    if (self)
        m_working = false;
}

QCoro::Task<> SectionsPage::deleteSection(QString sectionId, QString sectionName)
{
    if (!m_managerMode || m_working)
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
    m_working = true;
    try {
        co_await SectionService::deleteSection(sectionId);
    } catch (...) {
        if (self) {
            m_working = false;
            SeftaMessageBar::show(self, QStringLiteral("حدث خطأ أثناء الحذف: ") + seftaErrorMessage(std::current_exception()));
        }
        co_return;
    }
    if (!self)
        co_return;
    m_working = false;
    SeftaMessageBar::show(this, QStringLiteral("تم حذف الشعبة والبيانات المرتبطة بها"));
}

QCoro::Task<> SectionsPage::openAddSectionPage()
{
    if (!m_managerMode)
        co_return;
    QPointer<SectionsPage> self(this);
    SeftaRoutes::open(this, SeftaGradeRoutes::addSection, {m_gradeId, m_gradeName, QString(), true});
}

QCoro::Task<> SectionsPage::openEditSectionPage(QString name, QString sectionId)
{
    if (!m_managerMode)
        co_return;
    SeftaRoutes::open(this, SeftaGradeRoutes::editSection, {sectionId, name});
}

#include "moc_sections_page.cpp"
