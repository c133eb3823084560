#include "pages/side_ledgers/sefta_file_fees_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"
#include "style/sefta_theme.h"

#include "core/sefta_error.h"
#include "pages/side_ledgers/sefta_file_fee_dialog.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/documents/sefta_document_store.h"
#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "services/side_ledgers/sefta_file_fees_model.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kAccent = QColor::fromRgba(SeftaTheme::seed);

QPushButton *textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    SeftaLook::set(b, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::blue42).clear().noBorder().padding(4, 8))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ink(SeftaTone::slate66v2)));
    return b;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return seftaTextLabel(text, parent, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35)));
}

} // namespace

SeftaFileFeesPage::SeftaFileFeesPage(QString investorKey, const QList<QJsonObject> &schools, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey))
{
    setObjectName(QStringLiteral("fileFeesPage"));
    setLayoutDirection(Qt::RightToLeft);
    for (const QJsonObject &s : schools) {
        const QJsonValue name = s.value(QLatin1String("name"));
        m_schools << School{SeftaFileFeesModel::textOf(s.value(QLatin1String("_documentId"))),
                            name.isUndefined() || name.isNull() ? QStringLiteral("مدرسة") : SeftaFileFeesModel::textOf(name)};
    }

    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("فتح فايل"));
    m_refresh = tuitionBarAction(frame.appBar, SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"));
    QPointer<SeftaFileFeesPage> self(this);
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (self)
            self->load();
    });

    auto *row = new QHBoxLayout;
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("fileFeesContent"));
    content->setMaximumWidth(1320);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    row->addWidget(content, 1);
    frame.column->addLayout(row);
    frame.column->addStretch(1);

    auto *top = new QWidget(content);
    m_top = new QVBoxLayout(top);
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setSpacing(12);
    column->addWidget(top);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("بحث باسم الطالب داخل الشعبة"));
    m_search->setMinimumHeight(42);
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text.trimmed();
        rebuildStudents();
    });

    auto *bottom = new QWidget(content);
    m_bottom = new QVBoxLayout(bottom);
    m_bottom->setContentsMargins(0, 0, 0, 0);
    m_bottom->setSpacing(10);
    column->addWidget(bottom);
    rebuild();
}

QString SeftaFileFeesPage::schoolName() const
{
    if (!m_schoolId)
        return {};
    for (const School &s : m_schools)
        if (s.id == *m_schoolId)
            return s.name;
    return {};
}

QCoro::Task<> SeftaFileFeesPage::load()
{
    if (!m_schoolId)
        co_return;
    QPointer<SeftaFileFeesPage> self(this);
    const QString schoolId = *m_schoolId;
    m_loading = true;
    m_error.reset();
    rebuild();
    try {
        const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
        const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), equals);
        const QList<QJsonObject> fees = co_await SeftaFileFeeLedger::forSchool(schoolId);
        if (self && m_schoolId == schoolId) {
            m_students = students;
            m_fees = fees;
        }
    } catch (...) {
        const QString text = SeftaFileFeeLedger::shownError(seftaErrorMessage(std::current_exception()));
        if (self && m_schoolId == schoolId)
            m_error = text;
    }
    if (!self || m_schoolId != schoolId)
        co_return;
    m_loading = false;
    rebuild();
}

void SeftaFileFeesPage::setData(const QList<QJsonObject> &students, const QList<QJsonObject> &fees)
{
    m_students = students;
    m_fees = fees;
    m_loading = false;
    m_error.reset();
    rebuild();
}

void SeftaFileFeesPage::clearSearch()
{
    m_query.clear();
    const QSignalBlocker block(m_search);
    m_search->clear();
}

void SeftaFileFeesPage::chooseSchool(const std::optional<QString> &schoolId)
{
    m_schoolId = schoolId;
    m_grade.reset();
    m_section.reset();
    m_students.clear();
    m_fees.clear();
    m_error.reset();
    m_loading = false;
    clearSearch();
    rebuild();
    if (schoolId)
        load();
}

void SeftaFileFeesPage::chooseGrade(const QString &grade)
{
    m_grade = grade;
    m_section.reset();
    clearSearch();
    rebuild();
}

void SeftaFileFeesPage::chooseSection(const QString &section)
{
    m_section = section;
    clearSearch();
    rebuild();
}

void SeftaFileFeesPage::setCardMode(bool cards)
{
    m_cardMode = cards;
    rebuild();
}

QWidget *SeftaFileFeesPage::headerCard(QWidget *parent)
{
    QVBoxLayout *c = nullptr;
    QWidget *card = seftaCard(parent, &c, QStringLiteral("headerCard"));
    QString title;
    if (!m_cardMode)
        title = QStringLiteral("اختيار سريع");
    else if (!m_schoolId)
        title = QStringLiteral("اختر المدرسة");
    else if (!m_grade)
        title = QStringLiteral("اختر الصف");
    else if (!m_section)
        title = QStringLiteral("اختر الشعبة");
    else
        title = *m_grade + QStringLiteral(" • ") + *m_section;
    QLabel *t = seftaTextLabel(title, card, SeftaTextSize::emphasis, QFont::Bold);
    t->setObjectName(QStringLiteral("headerTitle"));
    c->addWidget(t);
    QLabel *s = seftaTextLabel(m_schoolId ? schoolName() + QStringLiteral(" • اختر الصف ثم الشعبة")
                                          : QStringLiteral("اختر المدرسة ثم الصف ثم الشعبة"),
                               card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate47)));
    s->setObjectName(QStringLiteral("headerSubtitle"));
    c->addWidget(s);
    auto *mode = new QPushButton(m_cardMode ? QStringLiteral("اختيار بالقوائم") : QStringLiteral("عرض البطاقات"), card);
    mode->setObjectName(QStringLiteral("modeSwitch"));
    mode->setIcon(SeftaIcons::icon(m_cardMode ? SeftaIcon::Tune : SeftaIcon::Dashboard, kAccent));
    mode->setCursor(Qt::PointingHandCursor);
    mode->setMinimumHeight(36);
    SeftaLook::set(mode, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::purple31).ground(SeftaTone::violet96)
            .border(SeftaTone::indigo87).radius(SeftaRadius::chip).padding(6, 14)));
    QPointer<SeftaFileFeesPage> self(this);
    connect(mode, &QPushButton::clicked, this, [self] {
        if (self)
            self->setCardMode(!self->m_cardMode);
    });
    c->addWidget(mode, 0, Qt::AlignRight);
    return card;
}

QWidget *SeftaFileFeesPage::breadcrumbs(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("breadcrumbs"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    QPointer<SeftaFileFeesPage> self(this);
    QPushButton *all = textButton(QStringLiteral("المدارس"), QStringLiteral("crumbSchools"), box);
    all->setEnabled(!m_loading);
    connect(all, &QPushButton::clicked, this, [self] {
        if (self)
            self->chooseSchool(std::nullopt);
    });
    row->addWidget(all);
    auto separator = [box, row] { row->addWidget(seftaTextLabel(QStringLiteral("‹"), box, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate66v2)))); };
    separator();
    QPushButton *school = textButton(schoolName(), QStringLiteral("crumbSchool"), box);
    school->setEnabled(!m_loading);
    connect(school, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        self->m_grade.reset();
        self->m_section.reset();
        self->clearSearch();
        self->rebuild();
    });
    row->addWidget(school);
    if (m_grade) {
        separator();
        QPushButton *grade = textButton(*m_grade, QStringLiteral("crumbGrade"), box);
        connect(grade, &QPushButton::clicked, this, [self] {
            if (!self)
                return;
            self->m_section.reset();
            self->clearSearch();
            self->rebuild();
        });
        row->addWidget(grade);
    }
    if (m_section) {
        separator();
        QLabel *section = seftaTextLabel(*m_section, box, SeftaTextSize::text, QFont::DemiBold);
        section->setObjectName(QStringLiteral("crumbSection"));
        section->setWordWrap(false);
        row->addWidget(section);
    }
    row->addStretch(1);
    return box;
}

QWidget *SeftaFileFeesPage::totalsCard(QWidget *parent)
{
    const QList<QJsonObject> rows = SeftaFileFeesModel::rows(m_students, m_fees);
    QVBoxLayout *c = nullptr;
    QWidget *card = seftaCard(parent, &c, QStringLiteral("totalsCard"), SeftaTheme::css(QColor::fromRgba(SeftaTone::violet96)), SeftaTheme::css(QColor::fromRgba(SeftaTone::indigo87)));
    QLabel *total = seftaTextLabel(QStringLiteral("مجموع فتح الفايل للمدرسة: ")
                                       + SeftaFileFeeLedger::money(SeftaFileFeesModel::schoolTotal(m_fees)),
                                   card, SeftaTextSize::notice, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::violet24)));
    total->setObjectName(QStringLiteral("schoolTotal"));
    c->addWidget(total);
    QLabel *payers = seftaTextLabel(QStringLiteral("الدافعون: ") + QString::number(m_fees.size()), card);
    payers->setObjectName(QStringLiteral("payers"));
    c->addWidget(payers);
    QLabel *names = seftaTextLabel(QStringLiteral("عدد الأسماء: ") + QString::number(rows.size()), card);
    names->setObjectName(QStringLiteral("names"));
    c->addWidget(names);
    if (m_grade && m_section) {
        const QList<QJsonObject> sectionRows =
            SeftaFileFeesModel::sectionRows(SeftaFileFeesModel::gradeRows(rows, *m_grade), *m_section);
        QLabel *section = seftaTextLabel(QStringLiteral("مجموع الشعبة: ")
                                             + SeftaFileFeeLedger::money(SeftaFileFeesModel::sectionTotal(
                                                 sectionRows, SeftaFileFeesModel::feeByStudent(m_fees))),
                                         card, SeftaTextSize::field, QFont::DemiBold);
        section->setObjectName(QStringLiteral("sectionTotal"));
        c->addWidget(section);
    }
    return card;
}

QWidget *SeftaFileFeesPage::listsCard(QWidget *parent)
{
    const QList<QJsonObject> rows = SeftaFileFeesModel::rows(m_students, m_fees);
    QVBoxLayout *c = nullptr;
    QWidget *card = seftaCard(parent, &c, QStringLiteral("listsCard"));
    QPointer<SeftaFileFeesPage> self(this);

    auto addBox = [card, c](const QString &label, SeftaIcon icon, const QString &name) {
        auto *line = new QHBoxLayout;
        auto *mark = new QLabel(card);
        mark->setPixmap(SeftaIcons::pixmap(icon, 18, kAccent));
        line->addWidget(mark);
        line->addWidget(caption(label, card), 1);
        c->addLayout(line);
        auto *box = new QComboBox(card);
        box->setObjectName(name);
        box->setMinimumHeight(40);
        c->addWidget(box);
        return box;
    };

    QComboBox *schools = addBox(QStringLiteral("المدرسة"), SeftaIcon::School, QStringLiteral("schoolList"));
    for (const School &s : std::as_const(m_schools))
        schools->addItem(s.name, s.id);
    schools->setCurrentIndex(m_schoolId ? schools->findData(*m_schoolId) : -1);
    schools->setEnabled(!m_loading);
    connect(schools, &QComboBox::activated, this, [self, schools](int index) {
        if (self && index >= 0)
            self->chooseSchool(schools->itemData(index).toString());
    });

    QComboBox *grades = addBox(QStringLiteral("الصف"), SeftaIcon::Checklist, QStringLiteral("gradeList"));
    for (const QString &g : SeftaFileFeesModel::grades(rows))
        grades->addItem(g + QStringLiteral(" (") + QString::number(SeftaFileFeesModel::countIn(rows, g)) + QLatin1Char(')'), g);
    grades->setCurrentIndex(m_grade ? grades->findData(*m_grade) : -1);
    grades->setEnabled(!m_loading && m_schoolId.has_value());
    connect(grades, &QComboBox::activated, this, [self, grades](int index) {
        if (self && index >= 0)
            self->chooseGrade(grades->itemData(index).toString());
    });

    QComboBox *sections = addBox(QStringLiteral("الشعبة"), SeftaIcon::Tree, QStringLiteral("sectionList"));
    if (m_grade) {
        const QList<QJsonObject> gradeRows = SeftaFileFeesModel::gradeRows(rows, *m_grade);
        for (const QString &s : SeftaFileFeesModel::sections(gradeRows))
            sections->addItem(s + QStringLiteral(" (") + QString::number(SeftaFileFeesModel::countIn(gradeRows, *m_grade, s))
                                  + QLatin1Char(')'),
                              s);
    }
    sections->setCurrentIndex(m_section ? sections->findData(*m_section) : -1);
    sections->setEnabled(!m_loading && m_grade.has_value());
    connect(sections, &QComboBox::activated, this, [self, sections](int index) {
        if (self && index >= 0)
            self->chooseSection(sections->itemData(index).toString());
    });
    return card;
}

QWidget *SeftaFileFeesPage::choiceGrid(QWidget *parent)
{
    auto *grid = new TuitionCardGrid([](int width) { return SeftaFileFeesModel::columnsFor(width); }, parent);
    grid->setObjectName(QStringLiteral("choiceGrid"));
    QPointer<SeftaFileFeesPage> self(this);
    if (!m_schoolId) {
        for (const School &s : std::as_const(m_schools)) {
            const QString id = s.id;
            grid->addCard(new TuitionChoiceCard(kAccent, SeftaIcon::School, s.name, QStringLiteral("اضغط لاختيار الصف ثم الشعبة"),
                                                [self, id] { if (self) self->chooseSchool(id); }, 96, grid));
        }
        return grid;
    }
    const QList<QJsonObject> rows = SeftaFileFeesModel::rows(m_students, m_fees);
    if (!m_grade) {
        for (const QString &g : SeftaFileFeesModel::grades(rows)) {
            const QString subtitle = QString::number(SeftaFileFeesModel::countIn(rows, g)) + QStringLiteral(" طالب • اضغط لاختيار الشعبة");
            grid->addCard(new TuitionChoiceCard(QColor::fromRgba(SeftaTone::amber72), SeftaIcon::Checklist, g, subtitle,
                                                [self, g] { if (self) self->chooseGrade(g); }, 96, grid));
        }
        return grid;
    }
    const QList<QJsonObject> gradeRows = SeftaFileFeesModel::gradeRows(rows, *m_grade);
    for (const QString &s : SeftaFileFeesModel::sections(gradeRows)) {
        const QString subtitle =
            QString::number(SeftaFileFeesModel::countIn(gradeRows, *m_grade, s)) + QStringLiteral(" طالب • عرض فتح الفايل");
        grid->addCard(new TuitionChoiceCard(QColor::fromRgba(SeftaTone::sky48), SeftaIcon::Groups, s, subtitle,
                                            [self, s] { if (self) self->chooseSection(s); }, 96, grid));
    }
    return grid;
}

QWidget *SeftaFileFeesPage::studentCard(const QJsonObject &row, QWidget *parent)
{
    const QHash<QString, QJsonObject> fees = SeftaFileFeesModel::feeByStudent(m_fees);
    const QString studentId = SeftaFileFeesModel::studentIdOf(row);
    const auto fee = fees.constFind(studentId);
    const bool hasFee = fee != fees.constEnd();
    const qint64 amount = hasFee ? SeftaFileFeeLedger::amountOf(*fee) : 0;

    QVBoxLayout *c = nullptr;
    QWidget *card = seftaCard(parent, &c, QStringLiteral("studentCard"));
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    auto *mark = new QLabel(card);
    mark->setObjectName(amount < 1 ? QStringLiteral("unpaidMark") : QStringLiteral("paidMark"));
    mark->setPixmap(amount < 1 ? SeftaIcons::pixmap(SeftaIcon::Pdf, 26, QColor::fromRgba(SeftaTone::slate66v2))
                               : SeftaIcons::pixmap(SeftaIcon::CheckCircle, 26, QColor::fromRgba(SeftaTone::teal54)));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QJsonValue name = row.value(QLatin1String("fullName"));
    const QString shownName = name.isUndefined() || name.isNull() ? QStringLiteral("طالب") : SeftaFileFeesModel::textOf(name);
    QLabel *title = seftaTextLabel(shownName, card, SeftaTextSize::field, QFont::Bold);
    title->setObjectName(QStringLiteral("studentName"));
    texts->addWidget(title);
    QLabel *subtitle = seftaTextLabel(SeftaFileFeesModel::cardSubtitle(row, amount), card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate47)));
    subtitle->setObjectName(QStringLiteral("studentLine"));
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    QString action;
    if (hasFee)
        action = QStringLiteral("عرض / استرجاع");
    else if (SeftaFileFeesModel::canTakeFee(row))
        action = QStringLiteral("فتح فايل");
    if (!action.isEmpty()) {
        auto *button = new QPushButton(action, card);
        button->setObjectName(QStringLiteral("feeAction"));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(36);
        SeftaLook::set(button, hasFee ? SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::red40v2).ground(SeftaTone::white)
                .border(SeftaTone::red76).radius(SeftaRadius::chip).padding(6, 12)) : SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::white).ground(SeftaTheme::seed).noBorder()
                .radius(SeftaRadius::chip).padding(6, 12)));
        const QString studentName = name.isUndefined() || name.isNull() ? QString() : SeftaFileFeesModel::textOf(name);
        QPointer<SeftaFileFeesPage> self(this);
        connect(button, &QPushButton::clicked, this, [self, studentId, studentName] {
            if (self)
                self->openDialog(studentId, studentName);
        });
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    c->addLayout(line);
    return card;
}

QCoro::Task<> SeftaFileFeesPage::openDialog(QString studentId, QString studentName)
{
    if (!m_schoolId)
        co_return;
    QPointer<SeftaFileFeesPage> self(this);
    co_await showSeftaFileFeeDialog(this, m_investorKey, false, *m_schoolId, studentId, studentName);
    if (self)
        self->load();
}

void SeftaFileFeesPage::rebuild()
{
    seftaClearLayout(m_top);
    QWidget *top = m_top->parentWidget();
    m_refresh->setEnabled(m_schoolId.has_value() && !m_loading);

    m_top->addWidget(headerCard(top));
    if (m_schoolId) {
        m_top->addWidget(breadcrumbs(top));
        m_top->addWidget(totalsCard(top));
    }
    if (!m_cardMode)
        m_top->addWidget(listsCard(top));
    if (m_loading) {
        auto *spinner = new QProgressBar(top);
        spinner->setObjectName(QStringLiteral("loading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 6);
        m_top->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (m_error) {
        QLabel *error = seftaTextLabel(*m_error, top, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::red40v2)));
        error->setObjectName(QStringLiteral("loadError"));
        m_top->addWidget(error);
        auto *retry = new QPushButton(QStringLiteral("إعادة المحاولة"), top);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setMinimumHeight(36);
        QPointer<SeftaFileFeesPage> self(this);
        connect(retry, &QPushButton::clicked, this, [self] {
            if (self)
                self->load();
        });
        m_top->addWidget(retry, 0, Qt::AlignRight);
    } else if (m_cardMode && !m_section) {
        m_top->addWidget(choiceGrid(top));
    }
    m_search->setVisible(!m_loading && !m_error && m_section.has_value());
    rebuildStudents();
}

void SeftaFileFeesPage::rebuildStudents()
{
    seftaClearLayout(m_bottom);
    QWidget *bottom = m_bottom->parentWidget();
    const QList<QJsonObject> rows = SeftaFileFeesModel::rows(m_students, m_fees);
    auto notice = [bottom, this](const QString &text, const QString &name) {
        QLabel *label = seftaTextLabel(text, bottom, SeftaTextSize::field, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate47)));
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        m_bottom->addWidget(label);
    };
    if (!m_loading && !m_error && m_grade && m_section) {
        const QList<QJsonObject> visible =
            SeftaFileFeesModel::visibleRows(SeftaFileFeesModel::sectionRows(SeftaFileFeesModel::gradeRows(rows, *m_grade), *m_section), m_query);
        if (visible.isEmpty())
            notice(QStringLiteral("لا توجد أسماء"), QStringLiteral("noNames"));
        for (const QJsonObject &row : visible)
            m_bottom->addWidget(studentCard(row, bottom));
    }
    if (!m_loading && !m_schoolId && m_schools.isEmpty())
        notice(QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب"), QStringLiteral("noSchools"));
    if (!m_loading && m_schoolId && rows.isEmpty() && !m_error)
        notice(QStringLiteral("لا توجد أسماء لهذه المدرسة"), QStringLiteral("noSchoolNames"));
    emit rebuilt();
}

#include "moc_sefta_file_fees_page.cpp"
